// The vowel rules of the nucleus: base targets from the data table, then each phone's context rule, the
// female tract's breathy source and bandwidths, then the phone's writer; and the guards of the four
// phone-context modules.
#include "miravel/tts/program/phonetic/vowel_context.h"
#include "miravel/tts/program/chart.h"

#include <string_view>

#include "miravel/tts/program/phonetic/consonant_targets.h"
#include "miravel/tts/program/phonetic/onset_aspiration.h"
#include "miravel/tts/program/phonetic/place_loci.h"
#include "miravel/tts/program/phonetic/track_targets.h"
#include "miravel/tts/program/phonetic/vowel_voicing.h"
#include "phone_targets.h"

namespace miravel::tts {
namespace {

using namespace phones;
using C = const Neighbours&;

// One phone's starting values. The name is the key that baseOf looks up, so it must be spelled as
// in names::kPhoneNames, including the case of the letter.
struct VowelBase {
  std::string_view name;
  // Start and end of F1, F2 and F3 in turn; applyBase lists its cells in the same order, and the
  // two must change together.
  std::int16_t f[6];
  // A 0 in any of these means no value of its own, and applyBase then leaves the cell alone.
  std::int16_t b1, b2, b3, fnp, fnz;
};

// Filled from the data file through the macro. If two rows had the same name, baseOf would find
// the first.
const VowelBase kVowelBase[] = {
#define VOWEL_BASE(name, f1s, f1e, f2s, f2e, f3s, f3e, b1, b2, b3, fnp, fnz) \
  {name, {f1s, f1e, f2s, f2e, f3s, f3e}, b1, b2, b3, fnp, fnz},
#include "../data/vowel_base_targets.inc"
#undef VOWEL_BASE
};

// A missing phone or a key outside the name table gives an empty name.
std::string_view nameOf(const Phone& x) {
  const std::int32_t k = x.key();
  return x && k >= 0 && k < static_cast<std::int32_t>(std::size(names::kPhoneNames)) ? names::kPhoneNames[k] : "";
}

// Returns null for a phone without a row; phoneContextA then skips both the base targets and the
// context rule.
const VowelBase* baseOf(std::string_view name) {
  for (const VowelBase& b : kVowelBase)
    if (b.name == name) return &b;
  return nullptr;
}

// Overwrites all six formant cells, so it must run before any context row. ruleOfA calls it a
// second time to start again from another phone's row.
void applyBase(RuleProgram& p, const VowelBase& b) {
  ShortCell* f[] = {&p.f1Start, &p.f1End, &p.f2Start, &p.f2End, &p.f3Start, &p.f3End};
  for (int i = 0; i < 6; ++i) put(*f[i], b.f[i]);
  for (auto [cell, v] : {std::pair{&p.b1Target, b.b1},
                         {&p.b2Target, b.b2},
                         {&p.b3Target, b.b3},
                         {&p.fnpTarget, b.fnp},
                         {&p.fnzTarget, b.fnz}})
    if (v != 0) put(*cell, v);
}

// Also false when there is no next phone, so rows using it need no check of their own.
bool withinWord(C c) { return c.next && !c.wordBetween(c.cur, c.next); }
bool alvPalIntd(const Phone& x) { return x.isAlveolar() || x.isPalatal() || x.isInterdental(); }
bool yOrFrontVowel(const Phone& x) { return x.is(ph<"y">) || (x.isVowel() && x.isFront()); }
bool frontVowel(const Phone& x) { return x.isVowel() && x.isFront(); }
bool backVowel(const Phone& x) { return x.isVowel() && x.isBack(); }
bool wlLabialBack(const Phone& x) { return x.isAny({ph<"w">, ph<"l">}) || x.isLabial() || x.isBack(); }

// The averaging of u: start := the middle of both ends when both are above 0, the end holds it.
void holdMiddle(ShortCell& start, ShortCell& end) {
  // With 1450 and 920 the start becomes 1185. When either value is 0 or a negative marker the
  // start is kept, but the end is still set to -1.
  if (start.value > 0 && end.value > 0) put(start, (start.value + end.value) / 2);
  put(end, -1);
}

// ---- the context rows of each nucleus phone ----
const Row kIOnset[] = {
    {[](C c) { return c.prev.is(ph<"w">); }, {{F2S, 2070}, {F3S, 2700}}},
    {[](C c) {
       // After r the start is replaced and the end lowered, provided the next phone is not
       // palatal, velar, alveolar or front.
       return c.prev.is(ph<"r">) &&
              !((c.next).isPalatal() || (c.next).isVelar() || (c.next).isAlveolar() || (c.next).isFront());
     },
     {{F2S, 2070}, {F3S, 2600}, plus(F2E, -120), plus(F3E, -100)}},
};
// Runs after the onset rows, so a relative change works on their result: after w and before r in
// the word, the F2 start goes from 2070 to 1870.
const Row kICoda[] = {
    {[](C c) { return withinWord(c) && c.next.is(ph<"r">); }, {plus(F2S, -200), {F2E, 1740}, {F3E, 2600}}},
    {[](C c) { return withinWord(c) && c.next.is(ph<"l">); }, {plus(F2S, -100), {F2E, 2090}}},
};

// A vowel marked as after h matches none of these rows and keeps the starts of its base.
const Row kLaxIOnset[] = {
    {[](C c) { return !(c.cur).isAfterH() && c.prev.is(ph<"w">); }, {{F2S, 1650}, {F3S, 2280}}},
    {[](C c) { return !(c.cur).isAfterH() && c.prev.is(ph<"l">); }, {{F2S, 1650}, {F3S, 2680}}},
    {[](C c) { return !(c.cur).isAfterH() && c.prev.is(ph<"r">); }, {{F2S, 1700}, {F3S, 2080}}},
};
// Here it is the next phone's h mark that blocks the rows, leaving the ends at their base.
const Row kLaxICoda[] = {
    {[](C c) { return !(c.next).isAfterH() && c.next.is(ph<"w">); }, {{F2E, 1550}, {F3E, 2280}}},
    {[](C c) { return !(c.next).isAfterH() && c.next.is(ph<"r">); }, {{F2E, 1600}, {F3E, 2080}}},
    {[](C c) { return !(c.next).isAfterH() && c.next.is(ph<"l">); }, {{F2E, 1500}, {F3E, 2680}}},
    {[](C c) { return !(c.next).isAfterH() && (c.next).isVelar(); }, {{F2E, 1800}, {F3E, 2380}}},
};

const Row kEOnset[] = {
    {[](C c) {
       return !(c.cur).isAfterH() && c.prev.isAny({ph<"y">, ph<"e">});
     },
     {{F2S, 2000}}},
    {[](C c) { return !(c.cur).isAfterH() && c.prev.is(ph<"l">); }, {{F2S, 1720}}},
    {[](C c) {
       return !(c.cur).isAfterH() && c.prev.isAny({ph<"r">, ph<"R">});
     },
     {{F2S, 1700}, {F3S, 2180}}},
    {[](C c) { return !(c.cur).isAfterH() && (c.prev).isVelar(); }, {{F2S, 1900}, {F3S, 2380}}},
};

// The l in the same syllable must come before the plain l row, which would otherwise take it and
// leave F1 unchanged. The w row likewise precedes the labial one.
const Row kLaxEOnset[] = {
    {[](C c) { return c.prev.is(ph<"w">); }, {{F2S, 1500}, {F3S, 2380}}},
    {[](C c) { return c.prev.is(ph<"l">) && c.sameSyllable(c.prev, c.cur); },
     {{F1S, 600}, {F1E, 600}, {F2S, 1450}, {F3S, 2680}}},
    {[](C c) { return c.prev.is(ph<"l">); }, {{F2S, 1500}, {F3S, 2680}}},
    {[](C c) { return (c.prev).isLabial(); }, {{F3S, 2380}}},
    {[](C c) {
       return c.prev.isAny({ph<"r">, ph<"R">});
     },
     {{F3S, 2180}}},
};
const Row kLaxECoda[] = {
    {[](C c) { return c.next.is(ph<"l">); }, {{F2E, 1500}, {F3E, 2680}}},
    {[](C c) { return (c.next).isVelar(); }, {{F2E, 1750}}},
    {[](C c) { return (c.next).isLabial(); }, {{F2E, 1500}, {F3E, 2380}}},
};

// The w row stands before the labial row, which sets no F3; with the order reversed, a w that
// counts as labial would lose its 2410.
const Row kAeOnset[] = {
    {[](C c) { return !(c.cur).isAfterH() && c.prev.is(ph<"w">); }, {{F2S, 1550}, {F3S, 2410}}},
    {[](C c) { return !(c.cur).isAfterH() && c.prev.is(ph<"r">); }, {{F2S, 1550}, {F3S, 2110}}},
    {[](C c) { return !(c.cur).isAfterH() && (c.prev).isLabial(); }, {{F2S, 1550}}},
    {[](C c) { return !(c.cur).isAfterH() && ((c.prev).isPalatal() || (c.prev).isVelar()); },
     {{F2S, 1700}, {F3S, 2310}}},
};
const Row kAeCoda[] = {
    {[](C c) { return c.next.is(ph<"w">); }, {{F2E, 1550}}},
    {[](C c) { return c.next.is(ph<"l">); }, {{F2E, 1450}, {F3E, 2610}}},
    {[](C c) { return (c.next).isLabial() || (c.next).isVelar(); }, {{F3E, 2310}}},
};

const Row kHOnset[] = {
    {[](C c) { return c.prev.is(ph<"w">); }, {{F2S, 1100}, {F3S, 2300}}},
    {[](C c) { return c.prev.is(ph<"l">); }, {{F2S, 1250}, {F3S, 2650}}},
    {[](C c) { return (c.prev).isLabial(); }, {{F2S, 1100}}},
};
const Row kHCoda[] = {
    {[](C c) { return c.next.is(ph<"l">); }, {{F2E, 1100}}},
    {[](C c) { return (c.next).isPalatal(); }, {{F2E, 1400}}},
    {[](C c) { return (c.next).isLabial(); }, {{F2E, 1200}}},
};

// A w in the preceding word fails the first row and is then tried against the others.
const Row kAOnset[] = {
    {[](C c) { return c.prev.is(ph<"w">) && !c.wordBetween(c.prev, c.cur); }, {{F1S, 680}, {F2S, 1030}, {F3S, 2310}}},
    {[](C c) { return (c.prev).isAlveolar(); }, {{F2S, 1250}}},
    {[](C c) { return c.prev.is(ph<"l">); }, {{F1S, 670}, {F2S, 1000}, {F3S, 2540}}},
};
// The first r row reads the F2 start that the onset rows left. After w in the same word that is
// 1030, above 1000, so it drops to 930; a start of 1000 or less is kept by the second r row. The
// -2 is a marker, not a frequency, and tests for values above 0 pass over it.
const Row kACoda[] = {
    {[](C c) { return c.next.is(ph<"w">); }, {{F2E, 1070}, {F3E, 2310}}},
    {[](C c) { return c.next.is(ph<"y">); }, {{F2E, 1350}}},
    {[](C c) { return c.next.is(ph<"l">); }, {{F2E, 1070}, {F3E, 2640}}},
    {[](C c) { return c.next.is(ph<"r">) && c.p.f2Start.value > 1000; },
     {{F1S, 700}, {F1E, 700}, plus(F2S, -100), {F2E, 1100}, {F3E, -2}}},
    {[](C c) { return c.next.is(ph<"r">); }, {{F1S, 700}, {F1E, 700}, {F2E, 1100}, {F3E, -2}}},
    {[](C c) { return (c.next).isLabial(); }, {{F2E, 1150}, {F3E, 2340}}},
    {[](C c) { return (c.next).isVelar(); }, {{F3E, 2240}}},
};

// y is asked before the palatal group, which would give it an F3 start of 2540 instead of 2590.
const Row kUOnset[] = {
    {[](C c) { return c.prev.is(ph<"y">); }, {{F2S, 1450}, {F3S, 2590}}},
    {[](C c) { return c.prev.is(ph<"r">); }, {{F3S, 2140}}},
    {[](C c) { return alvPalIntd(c.prev); }, {{F2S, 1450}, {F3S, 2540}}},
    {[](C c) { return (c.prev).isLabial() || (c.prev).isVelar(); }, {{F2S, 1100}}},
};
// Before an r the labial case must come first. Both r rows set F2 to one value at start and end,
// 820 after a labial and 960 otherwise, replacing what the onset rows gave.
const Row kUCoda[] = {
    {[](C c) { return c.next.is(ph<"w">); }, {{F2E, 870}, {F3E, 2240}}},
    {[](C c) { return c.next.is(ph<"r">) && !c.syllableFinal && (c.prev).isLabial(); },
     {{F1E, 320}, {F2S, 820}, {F2E, 820}}},
    {[](C c) { return c.next.is(ph<"r">) && !c.syllableFinal; }, {{F1E, 320}, {F2S, 960}, {F2E, 960}}},
    {[](C c) { return c.next.is(ph<"l">) && !c.syllableFinal; },
     {{F1S, 320}, {F1E, 320}, {F2S, 880}, {F2E, 880}, {F3S, 2600}, {F3E, 2600}}},
    {[](C c) {
       // A following labial leaves the F2 end to the -2 marker, unless an i or y comes after that
       // labial; then the row is passed over.
       return (c.next).isLabial() && !c.next2.isAny({ph<"i">, ph<"y">});
     },
     {{F2E, -2}}},
    {[](C c) { return c.next.isPause() || backVowel(c.next); }, {{F2E, 870}}},
    {[](C c) { return c.next.isVowel(); }, {{F2E, 920}, {F3E, 2540}}},
};

const Row kLaxUOnset[] = {
    {[](C c) { return c.prev.is(ph<"w">); }, {{F1S, 390}, {F2S, 950}}},
    {[](C c) { return c.prev.is(ph<"l">); }, {{F3S, 2600}}},
    {[](C c) { return (c.prev).isLabial(); }, {{F2S, 950}}},
};
// The relative changes work on the onset rows' result: after w, F1 starts at 350 instead of 390
// and F2 at 850 instead of 950, which makes F2 level with its end.
const Row kLaxUCoda[] = {
    {[](C c) { return c.next.is(ph<"l">); },
     {plus(F1S, -40), {F1E, 400}, plus(F2S, -100), {F2E, 850}, plus(F3S, 300), {F3E, 2600}}},
};

const Row kOOnset[] = {
    {[](C c) { return c.prev.is(ph<"w">); }, {{F2S, 1000}, {F3S, 2300}}},
    {[](C c) {
       return c.prev.isAny({ph<"i">, ph<"y">});
     },
     {{F2S, 1250}}},
    {[](C c) { return (c.prev).isAlveolar() || (c.prev).isPalatal() || (c.prev).isVelar(); }, {{F2S, 1200}}},
};
// An l in the same syllable takes 350 off the F2 start, so after an alveolar, palatal or velar it
// falls from 1200 to 850 and runs down to 780. An l in the next syllable changes only the ends.
const Row kOCoda[] = {
    {[](C c) { return c.next.is(ph<"w">); }, {{F2E, 750}, {F3E, 2300}}},
    {[](C c) { return c.next.is(ph<"l">) && c.sameSyllable(c.cur, c.next); },
     {plus(F1S, -100), {F1E, 450}, plus(F2S, -350), {F2E, 780}, {F3E, -2}}},
    {[](C c) { return c.next.is(ph<"l">); }, {{F2E, 780}, {F3E, 2500}}},
    {[](C c) { return c.next.is(ph<"r">); }, {{F2E, 950}, {F3E, -2}}},
};

// These rows set starts as well as ends, so ruleOfC has to make its change for a preceding w
// afterwards.
const Row kCCoda[] = {
    {[](C c) { return c.next.is(ph<"y">) && !c.syllableFinal; },
     {{F1S, 480}, {F1E, 480}, {F2S, 900}, {F2E, 900}, {F3S, 2440}, {F3E, 2440}}},
    {[](C c) { return c.next.is(ph<"l">) && !c.wordFinal; },
     {{F1S, 630}, {F1E, 630}, {F2S, 960}, {F2E, 960}, {F3S, 2580}, {F3E, 2650}}},
    {[](C c) { return c.next.is(ph<"r">) && !c.wordFinal; },
     {{F1S, 450}, {F1E, 450}, {F2S, 850}, {F2E, 850}, {F3S, 2500}, {F3E, 2450}}},
};

// The e before r in its morph; the vowel that starts the phrase, or follows an h, keeps its F2 start.
void eBeforeR(RuleProgram& p, C c) {
  // F3 is held level at 700 above the F2 start: a start of 1900 gives 2600 at both ends.
  if (!c.prev || (c.cur).isAfterH()) {
    put(p.f1End, 500), put(p.f2End, 1750);
    put(p.f3Start, p.f2Start.value + 700), put(p.f3End, p.f2Start.value + 700);
  } else {
    // The start is lowered before F3 is derived from it. After y the F2 start goes from 2000 to
    // 1800, and F3 then runs from 2500 down to 2300.
    put(p.f1End, 520), add(p.f2Start, -200), put(p.f2End, 1650);
    put(p.f3Start, p.f2Start.value + 700), put(p.f3End, 2300);
  }
}

// The onset rows run before the coda rows, whose relative changes need the start already settled;
// the lowering of a final i comes last and tests the result.
void ruleOfI(RuleProgram& p, C c) {
  firstMatch(p, c, kIOnset);
  firstMatch(p, c, kICoda);
  // For an unstressed i at the end of a word, unless a vowel, velar or glide precedes. A start of
  // 2070 goes to 1770 and one of 1850 to 1650, while 1800 or less stays.
  if ((c.cur).isUnstressed() && c.wordFinal && !(c.prev.isVowel() || (c.prev).isVelar() || (c.prev).isGlide())) {
    if (p.f2Start.value > 1900) add(p.f2Start, -300);
    else if (p.f2Start.value > 1800) add(p.f2Start, -200);
  }
}

// The start follows the previous phone and the end the next one. A next phone marked as after h
// leaves the end at its base.
void ruleOfE(RuleProgram& p, C c) {
  firstMatch(p, c, kEOnset);
  if ((c.next).isAfterH()) return;
  const Phone& n = c.next;
  // Asked before the l and r cases, so a phone in any of these four groups takes this end and goes
  // no further.
  if (n.isFront() || n.isPalatal() || n.isAlveolar() || n.isVelar()) put(p.f2End, 2120), put(p.f3End, 2530);
  else if (n.is(ph<"l">) && c.sameSyllable(c.cur, n)) put(p.f2End, 1900);
  else if (n.is(ph<"r">) && !Neighbours::between(c.cur, n, kStreamMorph)) eBeforeR(p, c);
}

// Also used by ruleOfA, so a change to these rules or tables shifts an a before w in the same
// syllable too.
void ruleOfAe(RuleProgram& p, C c) {
  firstMatch(p, c, kAeOnset);
  firstMatch(p, c, kAeCoda);
  // Comes after the rows so that it shifts what they set: after w the F2 start rises from 1550 to
  // 1750. G lowers the end of F1 and raises the end of F2; other nasals lower the start of F1 and
  // the end of F2.
  if (c.next.isNasal() && withinWord(c)) {
    add(p.f2Start, 200);
    if (c.next.is(ph<"G">)) add(p.f1End, -100), add(p.f2End, 200);
    else add(p.f1Start, -100), add(p.f2End, -100);
  }
}

void ruleOfA(RuleProgram& p, C c) {
  if (c.next.is(ph<"w">) && c.sameSyllable(c.cur, c.next)) {
    // Discards the base of a and starts from the row of A. The result of baseOf is used unchecked,
    // so the data table must contain a row named A.
    applyBase(p, *baseOf("A"));
    ruleOfAe(p, c);
    if (p.f1End.value > 700) add(p.f1End, -50);
    // Only positive values are shifted, which keeps the negative markers intact. Between two w the
    // F2 start and end of 1550 both become 1300.
    for (ShortCell* f : {&p.f2Start, &p.f2End})
      if (f->value > 0) add(*f, -250);
    return;
  }
  firstMatch(p, c, kAOnset);
  firstMatch(p, c, kACoda);
}

void ruleOfU(RuleProgram& p, C c) {
  firstMatch(p, c, kUOnset);
  firstMatch(p, c, kUCoda);
  // Between y or front vowels the u is held at one level. From y to i the rows give F2 1450 and
  // 920 and F3 2590 and 2540, so the held values are 1185 and 2565.
  if (yOrFrontVowel(c.prev) && yOrFrontVowel(c.next)) {
    holdMiddle(p.f2Start, p.f2End), holdMiddle(p.f3Start, p.f3End);
  } else if (p.consonantMs.value < 50 && alvPalIntd(c.prev) && alvPalIntd(c.next)) {
    // Raising the end before averaging lifts the held F2 by half as much: 1450 and 900 give 1250
    // instead of 1175.
    add(p.f2End, 150);
    holdMiddle(p.f2Start, p.f2End), holdMiddle(p.f3Start, p.f3End);
  } else if (c.prev.is(ph<"y">) && ((c.next).isAlveolar() || (c.next).isInterdental() || (c.next).isPalatal())) {
    add(p.f2End, 100);
  }
}

// The preceding w is handled last because the rows set absolute starts that would wipe out its
// change. After w and before r in the word, F1 starts at 370 instead of 450 and F2 at 750 instead
// of 850.
void ruleOfC(RuleProgram& p, C c) {
  firstMatch(p, c, kCCoda);
  if (c.prev.is(ph<"w">)) add(p.f1Start, -80), add(p.f2Start, -100);
}

void ruleOfL(RuleProgram& p, C c) {
  // The place targets come first, and the F1 values below are then written over whatever they left
  // there.
  lPlaceTargets(p);
  if (c.prev.is(ph<"w">) && !c.sylBetween(c.prev, c.cur) && c.syllableFinal) put(p.f1Start, 450), put(p.f1End, 400);
  else if (c.prev.isAny({ph<"c">, ph<"w">, ph<"y">})) put(p.f1Start, 400);
  else put(p.f1Start, 450);
  if (c.next.isVowel()) {
    // A start of 450 comes down to 400 and one of 400 stays, so before a vowel the three cases
    // above end up equal.
    if (p.f1Start.value > 400) add(p.f1Start, -50);
    put(p.f1End, 300);
  }
  if (yOrFrontVowel(c.prev) && c.next.isVowel() && !(c.next).isBack()) {
    // The range leaves out 0 and the negative markers, and caps the result below 1300: 1100
    // becomes 1200, while 1200 is not touched.
    for (ShortCell* f : {&p.f2Start, &p.f2End})
      if (f->value >= 1 && f->value <= 1199) add(*f, 100);
  }
}

// ---- X and x, for a short vowel: whether a neighbour test holds with the phone itself or with the one
// past an x or X next to the vowel ----
template <class Test>
bool eitherSide(C c, Test test) {
  // When a neighbour is no x or X, both entries of its array are the same phone and the test
  // merely repeats. With x before and t after, the pairs tried are x with t, then the phone before
  // the x with t.
  const bool prevSchwa = c.prev.isAny({ph<"x">, ph<"X">});
  const bool nextSchwa = c.next.isAny({ph<"x">, ph<"X">});
  const Phone prevs[] = {c.prev, prevSchwa ? c.prev2 : c.prev};
  const Phone nexts[] = {c.next, nextSchwa ? c.next2 : c.next};
  for (const Phone& b : prevs)
    for (const Phone& a : nexts)
      if (test(b, a)) return true;
  return false;
}

// Reached from ruleOfCapitalX when the F2 and F3 starts are still above 0; a start given the -2
// marker keeps it.
const Row kXOnset[] = {
    {[](C c) { return c.prev.is(ph<"w">); }, {{F2S, 1300}, {F3S, 2350}}},
    {[](C c) {
       return c.prev.isAny({ph<"y">, ph<"e">, ph<"i">});
     },
     {{F2S, 1800}, {F3S, 2450}}},
    {[](C c) { return (c.prev).isLabial() || (c.prev).isBack(); }, {{F2S, 1400}, {F3S, 2450}}},
    {[](C c) { return c.prev.is(ph<"l">); }, {{F2S, 1400}, {F3S, 2750}}},
    {[](C c) { return (c.prev).isPalatal(); }, {{F2S, 1700}, {F3S, 2450}}},
    {[](C c) { return c.prev.is(ph<"r">); }, {{F2S, 1400}, {F3S, 2050}}},
};
const Row kXCoda[] = {
    {[](C c) { return c.next.is(ph<"w">); }, {{F2E, 1400}, {F3E, 2350}}},
    {[](C c) { return c.next.is(ph<"y">); }, {{F2E, 1800}, {F3E, 2450}}},
    {[](C c) { return (c.next).isLabial() || (c.next).isBack(); }, {{F2E, 1400}, {F3E, 2450}}},
    {[](C c) { return c.next.is(ph<"l">); }, {{F2E, 1400}, {F3E, 2750}}},
    {[](C c) {
       // A t or d followed by a palatal is treated as if it were palatal itself.
       return (c.next).isPalatal() || (c.next.isAny({ph<"t">, ph<"d">}) && (c.next2).isPalatal());
     },
     {{F2E, 1700}, {F3E, 2450}}},
    {[](C c) { return c.next.is(ph<"r">); }, {{F2E, 1400}, {F3E, 2050}}},
};

// Works in three steps: a short phone may give up its start or end targets, the tables fill in the
// sides that still have them, and the two ends of each formant are then averaged.
void ruleOfCapitalX(RuleProgram& p, C c) {
  if (p.consonantMs.value < 100) {
    // With such phones on both sides the start keeps its real targets, so the onset table can
    // still act on it.
    const bool glideLike =
        (c.prev.isAny({ph<"w">, ph<"l">, ph<"a">, ph<"x">}) || (c.prev).isLabial() || (c.prev).isBack()) &&
        wlLabialBack(c.next);
    if (!(c.cur).isAfterH() && !glideLike && c.prev && !c.prev.isPause() && !c.next.isPause())
      put(p.f2Start, -2), put(p.f3Start, -2);
    // The end keeps its targets when both neighbours are w, l, labial or back, and also before a
    // pause.
    if (!(wlLabialBack(c.prev) && wlLabialBack(c.next)) && !c.next.isPause()) put(p.f2End, -2), put(p.f3End, -2);
  }
  // The -2 marker fails this test, so a side that was given up is not filled in again.
  if (p.f2Start.value > 0 && p.f3Start.value > 0) firstMatch(p, c, kXOnset);
  if (p.f2End.value > 0 && p.f3End.value > 0) firstMatch(p, c, kXCoda);
  // Before a pause the start and end stay apart, so the formants can still move; elsewhere
  // averageBoth works on each pair.
  if (c.next.isPause()) return;
  averageBoth(p.f1Start, p.f1End);
  averageBoth(p.f2Start, p.f2End);
  averageBoth(p.f3Start, p.f3End);
}

// w and y are asked before the labial and palatal rows, which set other values for them.
const Row kSchwaOnsetAfterConsonant[] = {
    {[](C c) { return c.prev.is(ph<"r">); }, {{F3S, 1950}}},
    {[](C c) { return c.prev.is(ph<"w">); }, {{F2S, 1000}}},
    {[](C c) { return c.prev.is(ph<"y">); }, {{F2S, 1600}, {F3S, 2350}}},
    {[](C c) { return (c.prev).isLabial(); }, {{F2S, 1200}, {F3S, 2350}}},
    {[](C c) { return (c.prev).isPalatal() || (c.prev).isAlveolar(); }, {{F2S, 1450}}},
    {[](C c) { return c.prev.is(ph<"l">); }, {{F2S, 1100}, {F3S, 2600}}},
};
// For every schwa not preceded by a consonant. e and i come before the front vowel row, which
// would give 1400 and no F3.
const Row kSchwaOnset[] = {
    {[](C c) {
       return c.prev.isAny({ph<"e">, ph<"i">});
     },
     {{F2S, 1600}, {F3S, 2350}}},
    {[](C c) { return frontVowel(c.prev); }, {{F2S, 1400}}},
    {[](C c) { return backVowel(c.prev); }, {{F2S, 1200}, {F3S, 2350}}},
    {[](C c) { return c.prev.is(ph<"R">); }, {{F3S, 1950}}},
};
// There is no row for l, because its values depend on the syllable; ruleOfSchwa sets them when no
// row here has matched.
const Row kSchwaCodaBeforeConsonant[] = {
    {[](C c) { return c.next.is(ph<"r">); }, {{F2E, 1100}, {F3E, 2050}}},
    {[](C c) { return c.next.is(ph<"w">); }, {{F2E, 1100}, {F3E, 2350}}},
    {[](C c) { return c.next.is(ph<"y">); }, {{F2E, 1600}, {F3E, 2450}}},
    {[](C c) { return (c.next).isLabial(); }, {{F2E, 1200}, {F3E, 2450}}},
    {[](C c) {
       return (c.next).isPalatal() || (c.next.isAny({ph<"t">, ph<"d">}) && (c.next2).isPalatal());
     },
     {{F1E, 450}, {F2E, 1450}, {F3E, 2450}}},
};
// Also tried when a pause or no phone follows; no row then needs to hold, and the ends keep their
// values.
const Row kSchwaCoda[] = {
    {[](C c) { return backVowel(c.next); }, {{F2E, 1200}, {F3E, 2450}}},
    {[](C c) { return frontVowel(c.next); }, {{F2E, 1500}}},
    {[](C c) { return c.next.is(ph<"R">); }, {{F2E, 1100}, {F3E, 2050}}},
};

// A short schwa's start and end that glide straight through (the first case that holds of each side).
void shortSchwa(RuleProgram& p, C c) {
  // No phone at all counts the same as a pause before the vowel.
  auto pausePrecedesOrNone = [](const Phone& b) { return !b || b.isPause(); };
  // The second argument is ignored: the l must be the direct next phone, with the schwa ending its
  // syllable, even when eitherSide offers the phone beyond.
  auto thenL = [&](const Phone& b, const Phone&) {
    return !pausePrecedesOrNone(b) && c.syllableFinal && c.next.is(ph<"l">);
  };
  // Looks one phone further back than the pair and refuses when that phone is a pause.
  auto lAfterBackOrLabial = [&](const Phone& b, const Phone& a) {
    return a.is(ph<"l">) && (b.isBack() || b.isLabial()) && !prev(p, b).isPause();
  };
  if (!(c.cur).isAfterH()) {
    // The start is given up as soon as one of the four tests holds for any pair that eitherSide
    // offers. F2 and F3 are marked together because ruleOfSchwa asks that both be above 0.
    const bool start =
        eitherSide(c,
                   [&](const Phone& b, const Phone& a) {
                     return !a.isAny({ph<"l">, ph<"#">}) && b &&
                            !b.isAny({ph<"#">, ph<"l">, ph<"i">, ph<"e">, ph<"y">}) && !c.phraseInitial;
                   }) ||
        eitherSide(c, [&](const Phone& b, const Phone& a) { return a.isPause() && b.isSonorantConsonant(); }) ||
        eitherSide(c, thenL) || eitherSide(c, lAfterBackOrLabial);
    if (start) put(p.f2Start, -2), put(p.f3Start, -2);
  }
  if (!(c.next).isAfterH()) {
    // Decided apart from the start, so a schwa can lose its targets on one side and keep them on
    // the other.
    const bool end = eitherSide(c,
                                [&](const Phone& b, const Phone& a) {
                                  return !b.is(ph<"l">) && !a.isAny({ph<"l">, ph<"#">});
                                }) ||
                     eitherSide(c, thenL) || eitherSide(c, lAfterBackOrLabial);
    if (end) put(p.f2End, -2), put(p.f3End, -2);
  }
}

// F1 at the start of a schwa by its neighbours; a change leaves the end holding it.
void schwaF1(RuleProgram& p, C c) {
  // Picks a single change from the two neighbours and applies it to the start. Inside a word
  // between t and k the change is -80, so a start of 500 becomes 420 and the end holds it.
  const Phone& b = c.prev;
  const Phone& a = c.next;
  // Neighbours that count on the left: high or front vowels, a few named phones, and consonants
  // other than l and r, which have their own case further down.
  const bool before = (b.isVowel() && (b.isHigh() || b.isFront())) || b.isAny({ph<"e">, ph<"o">, ph<"x">, ph<"X">}) ||
                      (b.isConsonant() && !b.isAny({ph<"l">, ph<"r">}));
  const bool after = (a.isVowel() && (a.isHigh() || a.isFront())) || a.isConsonant() || a.isAny({ph<"X">, ph<"x">});
  std::int32_t change = 0;
  if (before && after) {
    // Leaves without touching the end, so both F1 values stay as the rows set them.
    if (c.wordInitial && b.is(ph<"x">)) return;
    // A vowel before wins over the word position. Otherwise the schwa at a word edge loses 70
    // between two obstruents that are not nasal and 50 in other cases, and inside the word 80.
    if (b.isVowel()) change = -50;
    else if (c.wordInitial || c.wordFinal)
      change = b.obstruent() && !b.isNasal() && a.obstruent() && !a.isNasal() ? -70 : -50;
    else change = -80;
  } else if (before && a.isPause()) {
    change = -50;
  } else if (b.isAny({ph<"l">, ph<"r">, ph<"R">}) && ((a.isHigh() && a.isTense()) || a.isConsonant())) {
    // The small change is for a word-final schwa, or a word-initial one after l.
    change = c.wordFinal || (c.wordInitial && b.is(ph<"l">)) ? -20 : -70;
  } else {
    return;
  }
  add(p.f1Start, change);
  // Written just when a change was made; the early returns leave the end's own target in force.
  put(p.f1End, -1);
}

// The order matters: shortSchwa marks the sides that glide, the tables skip those sides, and
// schwaF1 comes last because some coda rows set an F1 end that its -1 must replace.
void ruleOfSchwa(RuleProgram& p, C c) {
  if (p.consonantMs.value < 100) shortSchwa(p, c);
  if (p.f2Start.value > 0 && p.f3Start.value > 0) {
    // The previous phone's class picks the table, so a missing phone or a pause goes to the second
    // one.
    if (c.prev.isConsonant()) firstMatch(p, c, kSchwaOnsetAfterConsonant);
    else firstMatch(p, c, kSchwaOnset);
  }
  if (p.f2End.value > 0 && p.f3End.value > 0) {
    if (!c.next.isConsonant()) {
      firstMatch(p, c, kSchwaCoda);
    } else if (!firstMatch(p, c, kSchwaCodaBeforeConsonant) && c.next.is(ph<"l">)) {
      // An l in the same syllable pulls F2 down to 950, and unless a vowel or nasal precedes, the
      // start is set to 950 as well, even if it held the -2 marker. An l in the next syllable
      // lowers the start by 100 and ends F2 at 1000.
      if (!c.syllableFinal) {
        put(p.f1End, 400), put(p.f2End, 950);
        if (!c.prev.isVowel() && !c.prev.isNasal()) put(p.f2Start, p.f2End.value), put(p.f3End, 2700);
      } else {
        add(p.f2Start, -100), put(p.f2End, 1000), put(p.f3End, 2950);
      }
    }
  }
  schwaF1(p, c);
}

// The intonation phrase in force (the token after its start) is a statement ".".
bool statementPhrase(const RuleProgram& p) {
  // Reads the token to the right of the phrase's start mark; with no token there the answer is
  // false.
  TokenNode* t = tokenRight(onStream(at(p, p.intonPhraseStartMark), kStreamIntonPhr), kStreamIntonPhr);
  return t &&
         fieldGet(p.stream(kStreamIntonPhr), chart::kPhraseType, t->record) == names::value<"inton_phr", "type", ".">;
}

// The context rule of the nucleus phone, after its base targets.
void contextRule(RuleProgram& p, C c, std::string_view name) {
  // Expects the base targets to be in the cells already, since many rows add to them or test them.
  // A name found in no branch leaves them as they are, and upper and lower case are different
  // phones.
  if (name == "i") {
    ruleOfI(p, c);
  } else if (name == "I") {
    firstMatch(p, c, kLaxIOnset);
    firstMatch(p, c, kLaxICoda);
  } else if (name == "e") {
    ruleOfE(p, c);
  } else if (name == "E") {
    // Before r the onset table is skipped, so the E keeps the starts of its base; the coda table
    // is still tried.
    if (!c.next.is(ph<"r">)) firstMatch(p, c, kLaxEOnset);
    firstMatch(p, c, kLaxECoda);
  } else if (name == "A") {
    ruleOfAe(p, c);
  } else if (name == "H") {
    firstMatch(p, c, kHOnset);
    firstMatch(p, c, kHCoda);
  } else if (name == "X") {
    ruleOfCapitalX(p, c);
  } else if (name == "x") {
    ruleOfSchwa(p, c);
  } else if (name == "a") {
    ruleOfA(p, c);
  } else if (name == "u") {
    ruleOfU(p, c);
  } else if (name == "U") {
    firstMatch(p, c, kLaxUOnset);
    firstMatch(p, c, kLaxUCoda);
  } else if (name == "o") {
    firstMatch(p, c, kOOnset);
    firstMatch(p, c, kOCoda);
  } else if (name == "c") {
    ruleOfC(p, c);
  } else if (name == "R") {
    if (c.prev.is(ph<"R">)) put(p.f1Start, 510);
    rPlaceTargets(p);
  } else if (name == "r") {
    if (c.prev.isAny({ph<"a">, ph<"c">})) put(p.f1Start, 520), put(p.f1End, 520);
    rPlaceTargets(p);
  } else if (name == "l") {
    ruleOfL(p, c);
  } else if (name == "y") {
    yPlaceTargets(p);
  } else if (name == "w") {
    wPlaceTargets(p);
  } else if (name == "n") {
    // An n before another n counts only inside the word; a word-final one goes on to the palatal
    // test.
    if (c.next.is(ph<"n">) && !c.wordFinal) put(p.f2End, 1600);
    else if ((c.next).isPalatal() || c.next.is(ph<"y">)) put(p.f2End, 2000);
    if (voice(p, kKlattVocalTract) == 1) put(p.b2Target, 350);
  } else if (name == "m") {
    if (voice(p, kKlattVocalTract) == 1) put(p.b2Target, 350);
  }
}

// Shared guard of the four modules below.
bool moduleOn(const RuleProgram& p) { return p.moduleSelector.value == p.module1.value; }
bool defaultVariant(const RuleProgram& p) { return p.pronunciationVariant.value == p.defaultVariant.value; }

}  // namespace

// Runs in a fixed order: base targets, context rule, breathy source, bandwidths, and last
// writePhoneTargets, so that it sees the finished cells.
int phoneContextA(RuleProgram& p) {
  return procedure(p, [&] {
    const std::string_view name = nameOf(Neighbours(p).cur);
    // A phone without a base row skips this block but still goes through the bandwidth rule and
    // the writer.
    if (const VowelBase* base = baseOf(name)) {
      // The rules of l and x look across phrase boundaries, the others stay inside the phrase.
      const Neighbours c(p, name != "l" && name != "x");
      applyBase(p, *base);
      contextRule(p, c, name);
    }
    if (voice(p, kKlattVocalTract) == 1) {
      // A breathiness of exactly 100 skips the source rule, while the floor under the first
      // bandwidth still applies.
      if (voice(p, kKlattBreathiness) != 100) setBreathySonorant(p);
      if (p.b1Target.value < 300) put(p.b1Target, 300);
    }
    // Runs after the floor of 300 because before a nasal it sets the first bandwidth afresh from
    // its default.
    adjustVowelBandwidths(p);
    writePhoneTargets(p);
    return kProcSuccess;
  });
}

// Derives the tilt and aspiration of one phone from the voice's own levels. The branches depend on
// their order: u, R and r are taken before the back phones, and c is kept out of that branch.
int setBreathySonorant(RuleProgram& p) {
  return procedure(p, [&] {
    const Neighbours c(p);
    const Phone& x = c.cur;
    const std::int32_t tilt = p.voiceTiltDb.value, breath = p.voiceAspirationDb.value;
    if (x.isAny({ph<"u">, ph<"R">, ph<"r">})) {
      // Below the threshold nothing is written and the target keeps its earlier value: a tilt of 4
      // gives 2, a tilt of 3 leaves the cell alone.
      if (tilt >= 4) put(p.tlTarget, tilt - 2);
      if (breath > 0) put(p.ahTarget, breath + 3);
    } else if (x.isBack() && !x.is(ph<"c">)) {
      if (tilt >= 2) put(p.tlTarget, tilt - 1);
      if (breath > 0) put(p.ahTarget, breath + 3);
      // This branch alone also lowers the two level cells, vowelAv and vowelEndAv.
      add(p.vowelAv, -1), add(p.vowelEndAv, -1);
    } else if (x.is(ph<"A">)) {
      if (tilt >= 0) put(p.tlTarget, tilt + 2);
      if (breath >= 11) put(p.ahTarget, breath - 11);
    } else if (x.isFront() || x.is(ph<"y">)) {
      if (tilt >= 0) put(p.tlTarget, tilt + 1);
      // The 5 comes off from 9 upwards, so the result is 4 or more, and a lower level leaves the
      // target as it was.
      if (breath >= 9) put(p.ahTarget, breath - 5);
    } else if (x.is(ph<"n">)) {
      if (tilt >= 0) put(p.tlTarget, tilt + 5);
      if (breath >= 10) put(p.ahTarget, breath - 10);
    } else {
      // The remaining phones take the voice's levels unchanged.
      put(p.ahTarget, breath), put(p.tlTarget, tilt);
    }
    // Adds to the branch's result and skips targets of 0 or less. An unstressed A in a voice of 14
    // gets 14 - 11 = 3 and then 6.
    if (x.isUnstressed() || x.isAny({ph<"X">, ph<"x">})) {
      if (p.tlTarget.value > 0) add(p.tlTarget, 1);
      if (p.ahTarget.value > 0) add(p.ahTarget, 3);
    }
    // Comes after the unstressed addition and tests its result, so that 6 becomes 2 at the end of
    // a statement; the limit of 4 keeps the target from going below 0.
    if (c.phraseFinal && statementPhrase(p) && p.ahTarget.value >= 4) add(p.ahTarget, -4);
    if (x.isFront() || x.is(ph<"y">)) {
      if (c.next.isNasal() && !c.wordBetween(x, c.next)) add(p.tlTarget, 1);
    }
    // Both flags are set even when a threshold kept the values above from being written.
    put(p.tlRuleSet, 1), put(p.ahRuleSet, 1);
    return kProcSuccess;
  });
}

// Widens the bandwidths of a phone that is no nasal before a nasal in the same word; every other
// phone leaves with its bandwidths as they were.
int adjustVowelBandwidths(RuleProgram& p) {
  return procedure(p, [&] {
    const Neighbours c(p);
    const Phone& x = c.cur;
    if (x.isNasal() || !c.next.isNasal() || c.wordBetween(x, c.next)) return kProcSuccess;
    // Starts from the default and not from the present target, so the base row's value and the
    // floor of 300 are both replaced. A default of 80 gives 230, or 280 when the vocal tract
    // setting is 1.
    put(p.b1Target, p.b1Default.value + 150 + (voice(p, kKlattVocalTract) == 1 ? 50 : 0));
    if (x.is(ph<"i">)) {
      // i keeps the first bandwidth just set and widens the third instead.
      add(p.b3Target, 150);
    } else if ((x.isVowel() && x.isFront() && !x.isLow()) || x.is(ph<"y">)) {
      // With the default of 80 the first bandwidth returns from 230 to 180 here, and the back
      // vowels below go up to 280. Low front vowels match neither case and keep 230.
      add(p.b1Target, -50), add(p.b5Target, 50);
    } else if (backVowel(x)) {
      add(p.b1Target, 50), add(p.b2Target, 100), add(p.b4Target, -50), add(p.b5Target, -50);
    }
    return kProcSuccess;
  });
}

// Reports success whether or not the module ran, and drops the module's own result. A and B need
// the default pronunciation variant as well as the selected module.
int invokePhoneContextA(RuleProgram& p) {
  return procedure(p, [&] {
    if (moduleOn(p) && defaultVariant(p)) phoneContextA(p);
    return kProcSuccess;
  });
}

int invokePhoneContextB(RuleProgram& p) {
  return procedure(p, [&] {
    if (moduleOn(p) && defaultVariant(p)) phoneContextB(p);
    return kProcSuccess;
  });
}

// The pronunciation variant is not asked here, so C runs for every variant while the module is
// selected.
int invokePhoneContextC(RuleProgram& p) {
  return procedure(p, [&] {
    if (moduleOn(p)) phoneContextC(p);
    return kProcSuccess;
  });
}

// Guarded like C, by the module alone; the caller's mark cell is handed on to the module.
int invokePhoneContextD(RuleProgram& p, MarkCell& position) {
  return procedure(p, [&] {
    if (moduleOn(p)) phoneContextD(p, position);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
