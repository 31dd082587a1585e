// The voicing amplitude of the vowel by its quality, its neighbours, stress and place in the phrase.
#include "miravel/tts/program/phonetic/vowel_voicing.h"
#include "miravel/tts/program/chart.h"

#include "miravel/tts/program/phonetic/track_targets.h"
#include "phone_targets.h"

namespace miravel::tts {
namespace {

using namespace phones;

constexpr std::int16_t kStatementClass = 13;

// The phone right after the nucleus start mark, so the mark must be set before either rule below
// runs.
Phone nucleusPhone(const RuleProgram& p) { return phoneAfter(p, at(p, p.nucleusStartMark)); }

std::int32_t syllableKey(const RuleProgram& p, TokenNode* t) { return fieldOf(p, t, chart::kSyllableKey); }

// The stress key of the syllable before the one that holds x, inside the phrase.
std::int32_t previousSyllableKey(const RuleProgram& p, const Phone& x) {
  SyncNode* start = onStream(x.start(), kStreamSyllable, false);
  // A phrase-initial syllable has no predecessor here; -1 can't equal the key 1 that schwaAv tests
  // for, so it takes the default there.
  if (!start || boundaryAt(start, kStreamIntonPhr)) return -1;
  return syllableKey(p, tokenLeft(start, kStreamSyllable));
}

std::int32_t schwaAv(const RuleProgram& p, const Phone& x, const Phone& before) {
  if (p.wordStressLevel.value < 0)  // below stressThreshold
    return 55;
  // The tests run in order, so a word-final schwa inside the phrase gets 54 even after i, e or y.
  if (boundaryAt(x.end(), kStreamWord) && !boundaryAt(x.end(), kStreamIntonPhr)) return 54;
  if (before.isAny({ph<"i">, ph<"e">, ph<"y">}) && x.is(ph<"x">)) return 49;
  if (previousSyllableKey(p, x) == 1 && p.syllableStress.value == 0) return 51;
  return 53;
}

std::int32_t vowelAvOf(const RuleProgram& p, const Phone& x) {
  Phone before = prev(p, x);
  // A neighbour across an intonation phrase boundary counts as none, so the context tests below
  // can't match it.
  if (before && boundaryBetween(before, x, kStreamIntonPhr)) before = Phone();
  Phone after = next(p, x);
  if (after && boundaryBetween(x, after, kStreamIntonPhr)) after = Phone();
  if (x.is(ph<"a">)) return 50;
  if (x.is(ph<"A">)) return 49;
  if (x.is(ph<"H">)) return 54;
  if (x.is(ph<"c">)) return after.isAny({ph<"r">, ph<"y">}) ? 56 : 52;
  if (x.is(ph<"E">)) return 54;
  if (x.isAny({ph<"i">, ph<"e">})) return 55;
  if (x.is(ph<"I">)) return 57;
  // x ends one below X in the same context: word-final inside the phrase, X gives 54 and x gives
  // 53.
  if (x.isAny({ph<"x">, ph<"X">})) return schwaAv(p, x, before) - (x.is(ph<"x">) ? 1 : 0);
  if (x.is(ph<"R">)) return 54;
  if (x.is(ph<"u">)) return 59;
  if (x.is(ph<"o">)) return 56;
  // A nasal gets its own value only when it closes the nucleus; otherwise it falls through to the
  // default 57.
  if (x.isAny({ph<"n">, ph<"m">}) && samePhonePlace(x.end(), at(p, p.nucleusEndMark)))
    return voice(p, kKlattVocalTract) == 1 ? 53 : 55;
  return 57;
}

}  // namespace

int phoneContextB(RuleProgram& p) {
  return procedure(p, [&] {
    put(p.vowelEndAv, 0);
    put(p.vowelAv, vowelAvOf(p, nucleusPhone(p)));
    adjustVowelAv(p);
    // The end value is taken after adjustVowelAv but before reduceVowelAv, which lowers the two by
    // different amounts. If the adjustment leaves E at 54, the end is 52, or 50 when the nucleus
    // closes in l or r; a phrase-final statement syllable with key 0 then gives 49 and 44.
    put(p.vowelEndAv, p.vowelAv.value - 2);
    if (phoneBefore(p, at(p, p.nucleusEndMark)).isAny({ph<"l">, ph<"r">})) add(p.vowelEndAv, -2);
    reduceVowelAv(p);
    return kProcSuccess;
  });
}

int reduceVowelAv(RuleProgram& p) {
  return procedure(p, [&] {
    const Phone x = nucleusPhone(p);
    const bool schwa = x.isAny({ph<"x">, ph<"X">, ph<"n">});
    const std::int16_t key = p.syllableStress.value, level = p.wordStressLevel.value;
    const bool inside = p.isPhraseFirstWord.value == 0;
    int av = 0, end = 0;
    // The first matching branch wins, so a statement's last syllable never also takes the
    // weak-word cut. The phrase's first word skips both and can only reach the key test.
    if (inside && p.phraseTypeClass.value == kStatementClass &&
        samePhonePlace(at(p, p.syllableEndMark), at(p, p.intonPhraseEndMark))) {
      if (schwa) av = -1, end = -3;
      else if (key == 0) av = -5, end = -6;
      else if (key == 2) av = -3, end = -4;
      else if (level > 0) av = -2, end = -4;
      else av = -4, end = -6;
    } else if (inside && level <= 0) {
      if (schwa) av = -1, end = -2;
      else if (key == 0) av = -3, end = -4;
      else av = -2, end = -3;
    } else if (key != 1) {
      if (schwa) av = -1, end = -2;
      else av = -3, end = -5;
    }
    // Both offsets are still 0 when no branch matched, as for key 1 in the phrase's first word.
    add(p.vowelAv, av), add(p.vowelEndAv, end);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
