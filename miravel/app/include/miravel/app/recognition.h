// What the recognizer reports to the player: the callbacks it calls on its engine task, the result
// record they fill, and the command codes the phrases of the command vocabulary carry.
#pragma once

#include <cstdint>

#include "compat/base/types.h"
#include "miravel/recognizer/reco.h"

class CSpeechContext;

using EsrCommandCode = std::int32_t;
constexpr EsrCommandCode kCodeNone = 99999;      // no code found; also the value before listening
constexpr EsrCommandCode kCodeRejected = 3;      // the phrase came back rejected
constexpr EsrCommandCode kCodeRecoError = 0;     // the recognition error callback ran
constexpr EsrCommandCode kCodeTryAgain = 70000;  // heard, but nothing to do

// One utterance's result.
struct RecoResult {
  EsrCommandCode code = kCodeNone;
  char phraseText[132] = {};
  std::int32_t error = 0;
};

// User data of the result and recognition error callbacks: the record being filled, and the
// dialogue whose log takes the failures.
struct CurrentResult {
  RecoResult* record = nullptr;
  CSpeechContext* log = nullptr;
};

// User data of the recognition state callback: the event the UI thread waits on, the state that
// signals it, and the state last reported.
struct InputEvent {
  HANDLE event = nullptr;
  int awaitedState = 1;
  int lastState = 0;
};

// The first of `codes` (in their order) that an integer annotation carries, else kCodeNone.
EsrCommandCode FindCommandAnnotation(const EsrAnnotation* annots, std::uint32_t count, const EsrCommandCode* codes,
                                     std::uint32_t codeCount);
// The command word of a code, or null for a code that maps to none.
const char16_t* CommandWordForCode(EsrCommandCode code);

int AppRecoResultMain(std::uint32_t engine, std::uint32_t rejected, EsrVocabSetHandle vocabSet, std::uint32_t vocabId,
                      EsrPhraseHandle phrase, void* userData);
int AppEsrRecoErrorCB(std::uint32_t engine, std::uint32_t code, void* userData);
void AppEsrRecoStateCB(std::uint32_t engine, std::uint32_t oldState, std::uint32_t newState, void* userData);

// The acoustic-baseform service's result: a copy of the baseform data (owned by the record, freed
// with std::free), or the error code with no data.
struct BaseformResult {
  std::int32_t error = 0;
  void* data = nullptr;
  std::uint32_t size = 0;
  CSpeechContext* log = nullptr;
};

int AppEsrAcbfResult(std::uint32_t engine, const void* data, std::uint32_t size, void* userData);
int AppEsrAcbfErrorCB(std::uint32_t engine, std::uint32_t code, void* userData);
// As AppEsrRecoStateCB, for the baseform service's state (user data: an InputEvent).
void AppEsrAcbfStateChange(std::uint32_t engine, std::uint32_t oldState, std::uint32_t newState, void* userData);
