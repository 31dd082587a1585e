// The program's host: the recording defaults and the host services as rule procedures call them.
#include "miravel/tts/program/host.h"

#include <cstring>

#include "miravel/tts/klatt/param_track.h"
#include "miravel/tts/program/program.h"
#include "miravel/tts/runtime/primitives.h"
#include "miravel/tts/runtime/tokentext.h"

namespace miravel::tts {
namespace {

// The number a 16-bit or 32-bit cell holds.
std::int32_t numberIn(RuleProgram& p, RuleValue& cell) {
  ValueRef r;
  ruleResolveValue(p, r, cell);
  // A cell that resolves to no address counts as 0. The number is copied into n before the cell is
  // released, so nothing reads through r afterwards.
  std::int32_t n = r.addr ? valueAsLong(r) : 0;
  ruleReleaseValue(p, cell);
  return n;
}

// Keeps the low 16 bits without a range check: 40000 comes back as -25536.
std::int16_t shortIn(RuleProgram& p, RuleValue& cell) { return static_cast<std::int16_t>(numberIn(p, cell)); }

}  // namespace

// --- the recording defaults ------------------------------------------------------------------------------

void ProgramHost::inputPosition(std::int16_t delta) { positions.push_back(delta); }

// The name need not end in a zero byte: strnlen stops at four, so a name that fills the array is
// kept whole.
void ProgramHost::phoneme(const char (&name)[4], std::int32_t samples) {
  phonemes.push_back({std::string(name, strnlen(name, 4)), samples});
}

void ProgramHost::callHostPairCallback(std::int16_t number, std::int16_t value) { pairs.push_back({number, value}); }

// The recording host changes neither mark and answers 1, which the service of the same name passes
// on to the rules as it is.
int ProgramHost::applyUserDictionary(RuleProgram&, std::int16_t, MarkCell&, MarkCell&) { return 1; }

int ProgramHost::restoreDictionaryKey(RuleProgram&, std::int16_t, MarkCell&, MarkCell&) { return 1; }

// Keeps a copy of the request and makes no sound; the 0 tells the calling rules that it went well.
int ProgramHost::synthesizeWithParameters(RuleProgram&, const SynthesisRequest& request) {
  requests.push_back(request);
  return 0;
}

void ProgramHost::clearTracks(RuleProgram&) { paramTrackClearAll(tracks); }

// --- the services ---------------------------------------------------------------------------------------

int callHostCallback(RuleProgram& p, ShortCell& value) {
  // A delta of 0 is passed on too, so the host gets a call even when the position has not moved.
  p.host->inputPosition(value.value);
  return 0;
}

int hostPhonemeEvent(RuleProgram& p, RecordCell& token, ShortCell& duration, ShortCell& rate) {
  // With reports off even a token that the checks below refuse gets 0.
  if (!p.host->phonemeReports) return 0;
  // The kind serves as the stream number in the name lookup, so it must lie within the program's
  // streams.
  if (token.kind < 0 || token.kind >= p.streams()) return 1;
  const std::string name = tokenFieldText(p, token.rec, token.kind, 0);
  // A longer name is refused, not cut, which also keeps the copy below within its four bytes.
  if (name.size() > 4) return 1;
  // Zero-filled, so "h" is followed by three zero bytes, while a name of four characters has no
  // terminator.
  char padded[4] = {};
  std::memcpy(padded, name.data(), name.size());
  // Negative factors give no length rather than a negative one.
  std::int32_t samples = static_cast<std::int32_t>(duration.value) * rate.value / 1000;
  // A duration of 50 at rate 8000 gives 400 samples; -50 would give -400 and is reported as 0.
  p.host->phoneme(padded, samples < 0 ? 0 : samples);
  return 0;
}

int setSynthesisReplayFlag(RuleProgram& p) {
  p.host->replay = true;
  return 0;
}

int selectTextStream(RuleProgram& p, const char* name) {
  if (!name || !*name) return 3;
  int s = findStream(*p.def, name);
  if (s < 0) return 3;
  // Stored before the check below, so a 3 for a stream that is not a text stream still changes the
  // selection, unlike the two returns above.
  p.host->textStream = static_cast<std::uint8_t>(s);
  return p.stream(s).textStream ? 0 : 3;
}

int callHostPairCallback(RuleProgram& p, ShortCell& number, ShortCell& value) {
  p.host->callHostPairCallback(number.value, value.value);
  return 0;
}

int applyUserDictionary(RuleProgram& p, ShortCell& volume, MarkCell& start, MarkCell& end) {
  return p.host->applyUserDictionary(p, volume.value, start, end);
}

int restoreDictionaryKey(RuleProgram& p, ShortCell& volume, MarkCell& start, MarkCell& end) {
  return p.host->restoreDictionaryKey(p, volume.value, start, end);
}

// Reads every cell into a plain number first, so the host's request holds no references to rule
// variables. Times and the hold reference keep 32 bits, the rest 16.
int synthesizeWithParameters(RuleProgram& p, RuleValue& tag, RuleValue& startMs, RuleValue& endMs, RuleValue& holdMs,
                             RuleValue& holdReference, RuleValue& sampleRate, RuleValue& frameMs,
                             RuleValue& cascadeFormants, RuleValue& overallGain, RuleValue& aspirationGain,
                             RuleValue& fricationGain, RuleValue& voicingGain, RuleValue& volume,
                             std::initializer_list<RuleValue*> parameterPairs) {
  SynthesisRequest r;
  r.tag = shortIn(p, tag);
  r.startMs = numberIn(p, startMs);
  r.endMs = numberIn(p, endMs);
  r.holdMs = numberIn(p, holdMs);
  r.holdReference = numberIn(p, holdReference);
  r.sampleRate = shortIn(p, sampleRate);
  r.frameMs = shortIn(p, frameMs);
  r.cascadeFormants = shortIn(p, cascadeFormants);
  r.overallGain = shortIn(p, overallGain);
  r.aspirationGain = shortIn(p, aspirationGain);
  r.fricationGain = shortIn(p, fricationGain);
  r.voicingGain = shortIn(p, voicingGain);
  r.volume = shortIn(p, volume);
  // Pairs up to the number 0 that ends the list; a number without its value ends it too.
  for (auto it = parameterPairs.begin(); it != parameterPairs.end(); it += 2) {
    std::int16_t number = shortIn(p, **it);
    // Cells holding 5, 70, 0 give the one pair (5, 70). In 5, 70, 9 the 9 is dropped, and stopping
    // there keeps the step of two from passing the list's end.
    if (number == 0 || it + 1 == parameterPairs.end()) break;
    r.parameters.push_back({number, shortIn(p, **(it + 1))});
  }
  return p.host->synthesizeWithParameters(p, r);
}

}  // namespace miravel::tts
