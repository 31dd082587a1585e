// The pitch model: settings from the voice, declination, target values and the F0 target writer.
#include "miravel/tts/program/phonetic/pitch_model.h"

#include "miravel/tts/program/phonetic/track_targets.h"
#include "miravel/tts/runtime/externals.h"
#include "prosody_chart.h"

namespace miravel::tts {
namespace {

using namespace phones;

// A voice field holding exactly this value counts as not set, so 0 or -1 in a voice is a real
// setting and orDefault returns it unchanged.
constexpr std::int32_t kUnset = -9999;
constexpr int kBDeclnLevel = names::field<"klatt", "BDeclnLevel">;
constexpr int kBDeclnScale = names::field<"klatt", "BDeclnScale">;
constexpr int kADeclnLevel = names::field<"klatt", "ADeclnLevel">;
constexpr int kADeclnScale = names::field<"klatt", "ADeclnScale">;

std::int16_t s16(std::int32_t v) { return static_cast<std::int16_t>(v); }

std::int32_t orDefault(const RuleProgram& p, int field, std::int32_t fallback) {
  const std::int32_t v = voice(p, field);
  return v == kUnset ? fallback : v;
}

// v declined over `index` syllables at `rate` (capped at the table's index 127).
std::int32_t decline(RuleProgram& p, std::int16_t v, std::int16_t rate, std::int32_t index) {
  // The arguments arrive by value and go into local cells, so the program's own bottom, range and
  // rate cells stay as they were for the next target.
  ShortCell value(v), k(rate), c(s16(index)), r;
  extGainScale(p, value, k, c, r);
  return r.value;
}

}  // namespace

// The range is a percentage of the midline and must be stored before the bottom is derived from
// it. With midline 120 and range 50, the range is 60, the bottom 120 - 54 = 66 and the floor 60.
// Before declination, a height of 90 therefore lands on the midline: 66 + 54 = 120.
int computeRangeAndBottom(RuleProgram& p) {
  return procedure(p, [&] {
    const std::int32_t mid = voice(p, kKlattMidline);
    p.pitchRange.value = s16(voice(p, kKlattRange) * mid / 100);
    p.pitchBottom.value = s16(mid - p.pitchRange.value * 9 / 10);
    p.pitchFloor.value = s16(mid * 5 / 10);
    return kProcSuccess;
  });
}

int computePitchSettings(RuleProgram& p) {
  return procedure(p, [&] {
    computeRangeAndBottom(p);
    const std::int32_t n = p.phraseSyllableCount.value;
    p.baselineLevel.value = s16(orDefault(p, kBDeclnLevel, -1));
    p.baselineScale.value = s16(orDefault(p, kBDeclnScale, 3 * n));
    // The cap applies to a voice's own scale as well as to the default. With 25 syllables the
    // default is 75, and a floor of 60 brings it down to 60.
    if (p.pitchFloor.value < p.baselineScale.value) p.baselineScale.value = p.pitchFloor.value;
    p.accentLevel.value = s16(orDefault(p, kADeclnLevel, 0));
    p.accentScale.value = s16(orDefault(p, kADeclnScale, 10));
    // With a range of 0 both decay rates keep their old values; pitchTargetValue returns the
    // bottom in that case before it reads them.
    if (p.pitchRange.value != 0) {
      computeDecayRate(p, p.phraseSyllableCount, p.pitchBottom, p.baselineLevel, p.baselineScale, p.baselineDecayRate);
      computeDecayRate(p, p.phraseSyllableCount, p.pitchRange, p.accentLevel, p.accentScale, p.rangeDecayRate);
    }
    return kProcSuccess;
  });
}

// A count of 0 gives the rate 0 (the runtime's division answers 0), after the v = 0 rule.
int computeDecayRate(RuleProgram& p, ShortCell& n, ShortCell& v, ShortCell& level, ShortCell& scale, ShortCell& rate) {
  return procedure(p, [&] {
    // The rate cell is left unwritten here, and computePitchSettings does not look at the result.
    if (v.value == 0) return kProcFailure;
    extLogRatioDivide(p, n, v, level, scale, rate);
    return kProcSuccess;
  });
}

// Height is a percentage of the declined range, added to the declined bottom. With bottom 66,
// range 60, no decline and height 50 the result is 96. Heights may fall below 0 or above 100; the
// floor limits the low side and nothing limits the high side.
std::int16_t pitchTargetValue(RuleProgram& p, std::int32_t height, std::int32_t index) {
  if (p.pitchRange.value == 0) return p.pitchBottom.value;
  const std::int32_t bottom = decline(p, p.pitchBottom.value, p.baselineDecayRate.value, index);
  const std::int32_t range = decline(p, p.pitchRange.value, p.rangeDecayRate.value, index);
  std::int16_t f = s16(bottom + range * height / 100);
  if (p.pitchFloor.value > f) f = p.pitchFloor.value;
  return f;
}

int isPositionInSyllable(RuleProgram& p, MarkCell& position, MarkCell& start, MarkCell& end) {
  return procedure(p, [&] {
    SyncNode* n = at(p, position);
    if (!n) return kProcFailure;
    // The syllable's end node counts as inside, although the syllable stream may already assign it
    // to the next syllable.
    if (n == at(p, end) || onStream(n, kStreamSyllable, false) == at(p, start)) return kProcSuccess;
    return kProcFailure;
  });
}

int findPitchAnchor(RuleProgram& p, MarkCell& position, MarkCell& anchorStart, MarkCell& anchorEnd, ShortCell& index) {
  return procedure(p, [&] {
    SyncNode* n = at(p, position);
    if (!n) return kProcFailure;
    // The test compares the address of the cell, not its node: a copy of the accent mark would not
    // be recognised, and the current syllable's timing span would be used.
    const bool previous = &position == &p.accentMark &&
                          isPositionInSyllable(p, position, p.syllableStartMark, p.syllableEndMark) != kProcSuccess;
    MarkCell& spanStart = previous ? p.previousTimingStartMark : p.timingStartMark;
    MarkCell& spanEnd = previous ? p.previousTimingEndMark : p.timingEndMark;
    // The index goes back to the caller, so that declination is taken for the previous syllable,
    // to which the target now belongs.
    if (previous) index.value = s16(index.value - 1);
    ChartNode* link = n->takesPart(kStreamPhone) ? n->fwd[kStreamPhone] : nullptr;
    if (link && !link->isSync && Phone(p, asToken(link)).isVowel()) {
      setMarkNode(p, anchorStart, at(p, spanStart));
      setMarkNode(p, anchorEnd, at(p, spanEnd));
      SyncNode* end = at(p, spanEnd);
      Phone after = phoneAfter(p, end);
      // A nasal that follows the span within the same syllable is added to the anchor, so
      // percentages are taken over vowel and nasal together.
      if (end && !boundaryAt(end, kStreamSyllable) && after.isNasal()) setMarkNode(p, anchorEnd, after.end());
      return kProcSuccess;
    }
    // No vowel starts at the position, so the next phone's own edges become the anchor, whatever
    // kind of phone it is.
    SyncNode* m = onStream(n, kStreamPhone, true);
    ChartNode* next = m ? m->fwd[kStreamPhone] : nullptr;
    if (!next || next->isSync) return kProcFailure;
    setMarkNode(p, anchorStart, asToken(next)->start);
    setMarkNode(p, anchorEnd, asToken(next)->end);
    return kProcSuccess;
  });
}

int checkTargetTime(RuleProgram& p, MarkCell& anchorStart, ShortCell& offset, LongCell& time) {
  return procedure(p, [&] {
    time.value = p.syllableStartMs.value + msBetween(p, p.syllableStartMark, anchorStart) + offset.value;
    const std::int32_t last = p.lastPointTime.value;
    // A target must be later than the last one written; an equal time fails. The exception is 0
    // after 0, which lets a target at the very start through while lastPointTime is still 0.
    if (time.value > last || (time.value == 0 && last == 0)) return kProcSuccess;
    return kProcFailure;
  });
}

int placePitchTarget(RuleProgram& p, MarkCell& position, std::int16_t time, std::int16_t height) {
  return procedure(p, [&] {
    // The height is recorded before the steps that can fail, so it is kept even when no point is
    // written.
    p.lastHeight.value = height;
    // Just the ends are moved inwards: 0 becomes 3 and 100 becomes 97, while 1 and 99 stay as they
    // are. On a 200 ms anchor, 0 gives an offset of 6 ms.
    const std::int32_t pct = time <= 0 ? 3 : time >= 100 ? 97 : time;
    ShortCell index(s16(p.syllableInPhrase.value - 1));
    MarkCell start, end;
    if (findPitchAnchor(p, position, start, end, index) != kProcSuccess) return kProcFailure;
    const std::int16_t f = pitchTargetValue(p, height, index.value);
    ShortCell offset(s16(pct * msBetween(p, start, end) / 100));
    LongCell t;
    // A target that comes too early is dropped and still reported as success; lastPointTime stays
    // at the last point really written.
    if (checkTargetTime(p, start, offset, t) != kProcSuccess) return kProcSuccess;
    writeTrackPointAt(p, p.trackF0.value, f, t.value, 1, position);
    p.lastPointTime.value = t.value;
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
