// A look inside the recognizer for its tools and benchmarks (the player never includes this): what
// a recognition result's rejection was decided on, and the engine's work run one step at a time
// on the caller's thread in place of the engine task. Every function returns 0 or a positive
// interface code (esr.h, reco.h).
#pragma once

#include <cstdint>

// What the recognition decoder decided the last result's rejection on: the result was accepted
// when `best`, the cost of the search's best state at the utterance's end, was at or below
// `threshold`, which is the garbage loop's lowest cost / 100 times `factor`, plus factor / 2
// (0x7FFFFFFF when nothing is rejected).
struct EsrRejectionCosts {
  std::uint32_t threshold;
  std::uint32_t best;
  std::uint32_t factor;
};

// The costs of engine hEngine's last recognition result, read under the engine lock. The decoder
// keeps them from the result until the next utterance's first speech frame: read them between
// utterances. 0; 55 bad handle; 67 null pCosts; 2 no recognition context; 48 no result kept.
std::uint32_t esrInspectRejectionCosts(std::uint32_t hEngine, EsrRejectionCosts* pCosts);

// One step of engine hEngine's work on the calling thread, for an engine whose task is not
// started: the processing module that the engine task would run next takes one step under the
// engine lock, and *pModule receives its kind (1 front end, 2 feature stage, 3 recognition
// decoder, 4 acoustic-baseform decoder), or 0 when no module has work. With pSeconds not null,
// *pSeconds receives the processor time the module's step took this thread (0 without a step),
// choosing the module and the lock left out. Results reach the application's callbacks during
// the step, as on the engine task. 0; 55 bad handle; 67 null pModule; 45 the engine task runs.
std::uint32_t esrInspectStep(std::uint32_t hEngine, std::uint32_t* pModule, double* pSeconds);

// What the engine task does after each step, for the same engine: errors raised in the step reach
// the error callbacks, a stop asked for in listening modes 1 and 2 is carried out, and the
// recognition and acoustic-baseform states follow the utterances that ended. 0; 55; 45.
std::uint32_t esrInspectPause(std::uint32_t hEngine);
