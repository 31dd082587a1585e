// What the rule program asks of the speech output front end that runs it: the parameter tracks the
// phonetic rules write, the reports of consumed input, phonemes and annotation parameters, the user
// dictionary and the synthesis request. The front end derives its host from ProgramHost; the defaults
// record what they are given (and answer as when no front end is there), so a run without a front end,
// in a tool or a test, keeps every report and request to look at.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "miravel/tts/runtime/runtime.h"

struct ParamTrackTable;

namespace miravel::tts {

struct RuleProgram;

// One synthesis request of the phonetic rules: the stretch of the tracks' time line to synthesize, the
// settings to synthesize it with, and the frame parameters to set, numbered from 1 (number n sets
// parameter n - 1 of the 62, the others keep their defaults). A sample rate, cascade count or gain
// offset of 0 keeps the synthesizer's own value; a frame length of 0 means 5 ms.
struct SynthesisRequest {
  struct Parameter {
    std::int16_t number;
    std::int16_t value;
    bool operator==(const Parameter&) const = default;
  };
  std::int16_t tag = 0;      // not used
  std::int32_t startMs = 0;  // on the time axis of the tracks
  std::int32_t endMs = 0;
  std::int32_t holdMs = 0;  // 0: the synthesizer is closed after the stretch; else it stays open
  std::int32_t holdReference = 0;
  std::int16_t sampleRate = 0;
  std::int16_t frameMs = 0;
  std::int16_t cascadeFormants = 0;
  std::int16_t overallGain = 0;  // gain offsets in dB
  std::int16_t aspirationGain = 0;
  std::int16_t fricationGain = 0;
  std::int16_t voicingGain = 0;
  std::int16_t volume = 0;
  std::vector<Parameter> parameters;
};

struct PhonemeReport {
  std::string name;
  std::int32_t samples;
};

struct AnnotationPair {
  std::int16_t number;
  std::int16_t value;
  bool operator==(const AnnotationPair&) const = default;
};

class ProgramHost {
 public:
  virtual ~ProgramHost() = default;

  // The front end's synthesis state as the program reads and writes it.
  ParamTrackTable* tracks = nullptr;  // the tracks the phonetic rules write
  bool phonemeReports = false;        // phones are reported only while this is set
  bool replay = false;                // continue the synthesizer's time line across spans
  std::uint8_t textStream = 0;        // the stream that takes the input text

  // Input characters consumed since the last report.
  virtual void inputPosition(std::int16_t delta);
  // A phone's name, zero-padded to four bytes, and its length in samples.
  virtual void phoneme(const char (&name)[4], std::int32_t samples);
  // An annotation parameter for the client's annotation callback: the annotation's number and its raw
  // value. Nothing is answered.
  virtual void callHostPairCallback(std::int16_t number, std::int16_t value);
  // The text of the inp tokens start..end as a key of user-dictionary volume `volume`: when the volume
  // holds the key, the span's tokens are replaced by the entry's text and the answer is 0; otherwise 1,
  // also for a key of more than 80 characters and when no dictionary is loaded (the default).
  virtual int applyUserDictionary(RuleProgram& p, std::int16_t volume, MarkCell& start, MarkCell& end);
  // Puts the key text kept by the last lookup in `volume` back into the span: 0 when done, 1 otherwise.
  virtual int restoreDictionaryKey(RuleProgram& p, std::int16_t volume, MarkCell& start, MarkCell& end);
  // Synthesizes the frames of the request's stretch from the tracks and delivers the samples before it
  // returns: 0, or 1 when a parameter number is below 1, the end lies before the start (or on it with a
  // hold time of 0), or the synthesizer cannot be opened or fails. The default records the request and
  // answers 0.
  virtual int synthesizeWithParameters(RuleProgram& p, const SynthesisRequest& request);
  // Empties the tracks: at set-up, and once a chunk has been spoken, when the next chunk's points start a
  // new time line at 0. A front end first finishes what it still had to synthesize from them.
  virtual void clearTracks(RuleProgram& p);

  // What the defaults were given, in order.
  std::vector<std::int16_t> positions;
  std::vector<PhonemeReport> phonemes;
  std::vector<AnnotationPair> pairs;
  std::vector<SynthesisRequest> requests;
};

// --- the host services as rule procedures call them: the program's host, values taken from cells -------

// Hands the cell's value to the host as consumed input; returns 0.
int callHostCallback(RuleProgram& p, ShortCell& value);
// Reports a token's key as text (a value name, or a number for a numeric key) and duration * rate / 1000
// samples, 0 when that is negative: 0 (also while reports are off), 1 when the record is of no stream or
// its key text is longer than 4 characters.
int hostPhonemeEvent(RuleProgram& p, RecordCell& token, ShortCell& duration, ShortCell& rate);
int setSynthesisReplayFlag(RuleProgram& p);
// 0 when the named stream exists and takes text, 3 otherwise (a stream that takes no text is still stored).
int selectTextStream(RuleProgram& p, const char* name);
// Reports an annotation parameter; always 0.
int callHostPairCallback(RuleProgram& p, ShortCell& number, ShortCell& value);
int applyUserDictionary(RuleProgram& p, ShortCell& volume, MarkCell& start, MarkCell& end);
int restoreDictionaryKey(RuleProgram& p, ShortCell& volume, MarkCell& start, MarkCell& end);
// The synthesis request: every argument a 16-bit or 32-bit number cell, then (parameter number, value)
// cells in pairs, ended by a number cell holding 0 (cells after it are not read).
int synthesizeWithParameters(RuleProgram& p, RuleValue& tag, RuleValue& startMs, RuleValue& endMs, RuleValue& holdMs,
                             RuleValue& holdReference, RuleValue& sampleRate, RuleValue& frameMs,
                             RuleValue& cascadeFormants, RuleValue& overallGain, RuleValue& aspirationGain,
                             RuleValue& fricationGain, RuleValue& voicingGain, RuleValue& volume,
                             std::initializer_list<RuleValue*> parameterPairs);

}  // namespace miravel::tts
