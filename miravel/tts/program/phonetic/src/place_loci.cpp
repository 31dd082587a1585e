// The consonant place loci: each rule sets its start values, then the first row of its start side (about the
// phone before) and of its end side (about the phone after), then its closing lines.
#include "miravel/tts/program/phonetic/place_loci.h"
#include "miravel/tts/program/chart.h"

#include "phone_targets.h"

namespace miravel::tts {
namespace {

using namespace phones;
using C = const Neighbours&;

// Pointers to members let the setting lists name a cell without having a program at hand; the
// program is supplied when the setting is applied.
constexpr ShortCell RuleProgram::*F4S = &RuleProgram::f4Start;
constexpr ShortCell RuleProgram::*F4E = &RuleProgram::f4End;
constexpr ShortCell RuleProgram::*F5S = &RuleProgram::f5Start;
constexpr ShortCell RuleProgram::*F5E = &RuleProgram::f5End;

// The next phone is n, no syllable boundary follows it and the phone after it is `l`.
bool nextThenL(C c, std::int32_t n) { return c.next.is(n) && !c.sylBetween(c.next, c.next2) && c.next2.is(ph<"l">); }
bool tenseVowel(const Phone& x) { return x.isVowel() && x.isTense(); }

// Settings are applied in order and without a condition. The place rules call this before
// firstMatch, so a matching row overwrites the start values and a cell that no row mentions keeps
// them.
void set(RuleProgram& p, std::initializer_list<Setting> settings) {
  for (const Setting& s : settings) apply(p, s);
}

// ---- labial ----
const Row kLabialStart[] = {
    {[](C c) { return (c.prev).isLabial(); }, {{F2S, -2}, {F3S, -2}}},
    {[](C c) { return c.prev.is(ph<"y">); }, {{F2S, 1300}}},
    {[](C c) { return c.prev.is(ph<"A">); }, {{F2S, 1100}}},
    {[](C c) { return (c.prev).isFront() && c.prev.isHigh(); }, {{F2S, 1300}}},
    {[](C c) { return (c.prev).isFront(); }, {{F2S, 1150}}},
    {[](C c) { return (c.prev).isBack(); }, {{F2S, 850}}},
    {[](C c) { return c.prev.is(ph<"X">); }, {{F2S, 1300}}},
    {[](C c) { return c.prev.is(ph<"l">); }, {{F2S, 700}}},
    {[](C c) { return c.prev.is(ph<"r">); }, {{F3S, -2}}},
};
// A syllable boundary between the two phones defeats the match, and so does c.weak being false;
// the plain rows further down the table then get their turn.
bool schwaBeforeR(C c) {
  return c.weak && c.next.isAny({ph<"a">, ph<"c">}) && !c.sylBetween(c.next, c.next2) && c.next2.is(ph<"r">);
}
// Narrow rows stand before wide ones, because the first match ends the search. A next "c" with "r"
// after it in a weak context gets F2E 920 and F3E 1850; without the "r" it falls to the last row
// and gets 920 and 2150. A next "a" in the same weak context changes just F3E, so F2E stays at
// 1000.
const Row kLabialEnd[] = {
    {[](C c) { return (c.next).isLabial(); }, {{F2E, -2}, {F3E, -2}}},
    {[](C c) {
       return c.next.isAny({ph<"l">, ph<"r">});
     },
     {{F2E, 850}}},
    {[](C c) { return c.next.is(ph<"y">); }, {{F2E, 1500}, {F3E, 2400}}},
    {[](C c) { return c.next.is(ph<"i">); }, {{F2E, 1400}, {F3E, 2400}}},
    {[](C c) { return (c.next).isFront(); }, {{F2E, 1250}}},
    {[](C c) { return c.next.is(ph<"X">); }, {{F2E, 1200}}},
    {[](C c) { return nextThenL(c, ph<"x">); }, {{F2E, 850}, {F3E, 2400}}},
    {[](C c) { return schwaBeforeR(c) && c.next.is(ph<"c">); }, {{F2E, 920}, {F3E, 1850}}},
    {[](C c) { return schwaBeforeR(c); }, {{F3E, 1850}}},
    {[](C c) { return c.next.is(ph<"c">); }, {{F2E, 920}, {F3E, 2150}}},
};

// ---- alveolar ----
bool glideInWord(C c, std::int32_t k) { return !c.wordInitial && (c.prev).isGlide() && (k < 0 || c.prev.is(k)); }
// The glide rows work as a group: "w" and "y" have their own values, and the row with -1 accepts
// the remaining glides with no settings, which ends the search and keeps 1500 and 2550. A glide
// before a word-initial consonant skips the group and is tested by the later rows.
const Row kAlveolarStart[] = {
    {[](C c) { return (c.prev).isAlveolar(); }, {{F2S, -2}, {F3S, -2}}},
    {[](C c) { return glideInWord(c, ph<"w">); }, {{F2S, 1300}, {F3S, 2450}}},
    {[](C c) { return glideInWord(c, ph<"y">); }, {{F2S, 1800}, {F3S, 2500}}},
    {[](C c) { return glideInWord(c, -1); }, {}},
    {[](C c) { return ((c.prev).isInterdental() || (c.prev).isVelar()) && !c.cur.isNasal(); }, {{F2S, -2}, {F3S, -2}}},
    {[](C c) { return (c.prev).isLabial(); }, {{F2S, 1350}}},
    {[](C c) { return c.prev.is(ph<"l">) && !c.cur.isNasal(); }, {{F2S, 1100}, {F3S, 2650}}},
    {[](C c) {
       // This row must stay above the separate "i" and "e" rows. Before "R" both vowels get 1700
       // and F3S keeps 2550; below them, "i" would already have taken 1800 and 2650.
       return c.prev.isAny({ph<"i">, ph<"e">}) && c.next.is(ph<"R">);
     },
     {{F2S, 1700}}},
    {[](C c) { return c.prev.is(ph<"i">); }, {{F2S, 1800}, {F3S, 2650}}},
    {[](C c) { return c.prev.is(ph<"I">); }, {{F2S, 1600}, {F3S, 2650}}},
    {[](C c) { return c.prev.is(ph<"e">); }, {{F2S, 1800}}},
    {[](C c) { return c.prev.is(ph<"E">); }, {{F2S, 1600}}},
    {[](C c) {
       // It stands above the isFront row, which has no settings and would end the search there for
       // a front phone.
       return c.prev.is(ph<"A">) && c.next.isAny({ph<"i">, ph<"y">});
     },
     {{F2S, -2}, {F2E, -2}}},
    {[](C c) { return (c.prev).isFront(); }, {}},
    {[](C c) { return c.prev.is(ph<"X">); }, {{F2S, 1600}}},
};
// The first two rows split on nasality: before an alveolar or interdental a non-nasal gets -2 in
// both end cells, while a nasal gets it in F2E and keeps 2550 in F3E. The last row looks back as
// well as ahead: before a pause, a preceding "l" or back phone leaves the start values in place.
const Row kAlveolarEnd[] = {
    {[](C c) { return !c.cur.isNasal() && ((c.next).isAlveolar() || (c.next).isInterdental()); },
     {{F2E, -2}, {F3E, -2}}},
    {[](C c) { return (c.next).isAlveolar() || (c.next).isInterdental(); }, {{F2E, -2}}},
    {[](C c) { return c.next.is(ph<"r">) && c.syllableFinal; }, {{F3E, 2250}}},
    {[](C c) { return c.next.is(ph<"r">); }, {{F3E, 2050}}},
    {[](C c) { return c.next.is(ph<"w">); }, {{F2E, 1350}}},
    {[](C c) { return c.next.is(ph<"y">); }, {{F2E, 1800}}},
    {[](C c) { return c.next.is(ph<"i">); }, {{F2E, 1750}, {F3E, 2750}}},
    {[](C c) {
       // These two get 1650 where the isFront row below would give a front phone 1600; "i" has
       // been taken by the row above.
       return c.next.isAny({ph<"I">, ph<"e">});
     },
     {{F2E, 1650}}},
    {[](C c) { return (c.next).isFront(); }, {{F2E, 1600}}},
    {[](C c) { return c.next.is(ph<"R">); }, {{F3E, 2450}}},
    {[](C c) { return c.next.isPause() && !c.prev.is(ph<"l">) && !(c.prev).isBack(); }, {{F2E, 1700}, {F3E, 2650}}},
};

// ---- interdental ----
const Row kInterdentalStart[] = {
    {[](C c) { return (c.prev).isInterdental() || (c.prev).isAlveolar(); }, {{F2S, -2}, {F3S, -2}}},
    {[](C c) {
       return c.prev.isAny({ph<"o">, ph<"c">});
     },
     {{F2S, 1150}}},
    {[](C c) {
       return c.prev.isAny({ph<"i">, ph<"e">});
     },
     {{F2S, 1800}}},
    {[](C c) { return (c.prev).isFront(); }, {{F2S, 1600}}},
    {[](C c) { return c.prev.is(ph<"H">); }, {{F2S, 1350}}},
};
// The end side is searched after the start side has been applied, so a row here can read or shift
// a start cell. The "i" row must precede the isFront row, or its 1850 would give way to 1550.
const Row kInterdentalEnd[] = {
    {[](C c) { return (c.next).isInterdental() || (c.next).isAlveolar(); }, {{F2E, -2}, {F3E, -2}}},
    {[](C c) { return c.next.is(ph<"r">) && c.p.f3Start.value > 2600; }, {plus(F3S, -100), {F3E, 2500}}},
    {[](C c) { return c.next.is(ph<"r">); }, {{F3E, 2500}}},
    {[](C c) { return c.next.is(ph<"i">); }, {{F2E, 1850}}},
    {[](C c) { return (c.next).isFront(); }, {{F2E, 1550}}},
    {[](C c) { return c.next.is(ph<"X">); }, {{F2E, 1350}}},
};

// ---- palatal ----
const Row kPalatalStart[] = {
    {[](C c) { return c.prev.is(ph<"y">); }, {{F2S, 1950}}},
    {[](C c) { return ((c.prev).isPalatal() || (c.prev).isAlveolar()) && !c.next.is(ph<"r">); },
     {{F2S, -2}, {F3S, -2}}},
    {[](C c) { return c.prev.is(ph<"w">); }, {{F2S, 1450}, {F3S, 2300}}},
    {[](C c) {
       // The front phones are graded from here down: 1950 for these two, 1900 for "I" and 1800 for
       // the rest. F3S keeps 2400 in these rows.
       return c.prev.isAny({ph<"i">, ph<"e">});
     },
     {{F2S, 1950}}},
    {[](C c) { return c.prev.is(ph<"I">); }, {{F2S, 1900}}},
    {[](C c) { return (c.prev).isFront(); }, {{F2S, 1800}}},
};
// The rows cover F2 and F3; the F4 and F5 values that palatalPlaceTargets sets at both ends pass
// through unchanged.
const Row kPalatalEnd[] = {
    {[](C c) { return (c.next).isPalatal() || (c.next).isAlveolar(); }, {{F2E, -2}, {F3E, -2}}},
    {[](C c) {
       return c.next.isAny({ph<"i">, ph<"e">});
     },
     {{F2E, 1850}, {F3E, 2600}}},
    {[](C c) { return (c.next).isFront(); }, {{F2E, 1750}, {F3E, 2500}}},
};

// ---- velar ----
const Row kVelarStart[] = {
    {[](C c) { return (c.prev).isConsonantOrGlide() && (c.prev).isVelar(); }, {{F2S, -2}, {F3S, -2}}},
    {[](C c) {
       // The isConsonantOrGlide rows form a closed group. Its last row has no settings, so a
       // consonant without a row of its own keeps 1650 and 2300 and cannot reach the vowel rows
       // below.
       return (c.prev).isConsonantOrGlide() && c.prev.isAny({ph<"w">, ph<"l">});
     },
     {{F2S, 1000}, {F3S, -2}}},
    {[](C c) { return (c.prev).isConsonantOrGlide() && c.prev.is(ph<"y">); }, {{F2S, 2050}, {F3S, 2500}}},
    {[](C c) { return (c.prev).isConsonantOrGlide(); }, {}},
    {[](C c) { return c.prev.is(ph<"i">); }, {{F2S, 2200}, {F3S, 2700}}},
    {[](C c) { return c.prev.is(ph<"e">); }, {{F2S, 2050}, {F3S, 2500}}},
    {[](C c) { return (c.prev).isFront(); }, {{F2S, 1900}, {F3S, 2500}}},
    {[](C c) {
       // The back phones form a closed group too: these two get 950 and 2200, "c" gets 1100, "U"
       // gets 1350, and another back phone ends at the empty row with the start values.
       return (c.prev).isBack() && c.prev.isAny({ph<"u">, ph<"o">});
     },
     {{F2S, 950}, {F3S, 2200}}},
    {[](C c) { return (c.prev).isBack() && c.prev.is(ph<"c">); }, {{F2S, 1100}}},
    {[](C c) { return (c.prev).isBack() && c.prev.is(ph<"U">); }, {{F2S, 1350}}},
    {[](C c) { return (c.prev).isBack(); }, {}},
    {[](C c) { return c.prev.is(ph<"X">); }, {{F2S, 1800}}},
};
// Next phones are tried as consonants or glides first, then front, then back. The first and last
// of these groups end in an empty row, which keeps 1650 and 2300. In the consonant group "w", "r"
// and "l" come before the palatal and alveolar row, so their own values win even if they also
// belong to that class.
const Row kVelarEnd[] = {
    {[](C c) { return (c.next).isConsonantOrGlide() && (c.next).isVelar(); }, {{F2E, -2}, {F3E, -2}}},
    {[](C c) { return (c.next).isConsonantOrGlide() && c.next.is(ph<"w">); }, {{F2E, 1000}, {F3E, -2}}},
    {[](C c) { return (c.next).isConsonantOrGlide() && c.next.is(ph<"r">); }, {{F2E, 1250}}},
    {[](C c) { return (c.next).isConsonantOrGlide() && c.next.is(ph<"l">); }, {{F2E, 1200}}},
    {[](C c) { return (c.next).isConsonantOrGlide() && ((c.next).isPalatal() || (c.next).isAlveolar()); },
     {{F2E, 2100}, {F3E, 2500}}},
    {[](C c) { return (c.next).isConsonantOrGlide() && c.next.is(ph<"y">); }, {{F2E, 2150}, {F3E, 2500}}},
    {[](C c) { return (c.next).isConsonantOrGlide(); }, {}},
    {[](C c) { return c.next.is(ph<"i">); }, {{F2E, 2150}, {F3E, 2500}}},
    {[](C c) { return c.next.is(ph<"e">); }, {{F2E, 2050}, {F3E, 2600}}},
    {[](C c) { return (c.next).isFront(); }, {{F2E, 2000}, {F3E, 2600}}},
    {[](C c) { return (c.next).isBack() && c.next.is(ph<"u">); }, {{F2E, 1200}, {F3E, 2100}}},
    {[](C c) { return (c.next).isBack() && c.next.is(ph<"c">); }, {{F2E, 1350}}},
    {[](C c) {
       // An "o" with "l" after it in the same syllable gets 1200; with a syllable boundary between
       // them it falls to the next row and gets 1400.
       return (c.next).isBack() && c.next.is(ph<"o">) && c.next2.is(ph<"l">) && !c.sylBetween(c.next, c.next2);
     },
     {{F2E, 1200}}},
    {[](C c) { return (c.next).isBack() && c.next.is(ph<"o">); }, {{F2E, 1400}}},
    {[](C c) { return (c.next).isBack(); }, {}},
    {[](C c) { return nextThenL(c, ph<"x">); }, {{F2E, 1350}, {F3E, -2}}},
    {[](C c) { return c.next.is(ph<"X">); }, {{F2E, 1850}, {F3E, 2400}}},
    {[](C c) { return c.next.is(ph<"R">); }, {{F2E, 1450}}},
    {[](C c) { return ((c.prev).isBack() || (c.prev).isLabial()) && c.next.isPause(); }, {{F2E, 1550}, {F3E, 2200}}},
};

// ---- r ----
const Row kRStart[] = {
    {[](C c) {
       return c.prev.isAny({ph<"r">, ph<"R">});
     },
     {{F2S, -2}, {F3S, -2}}},
    {[](C c) {
       // F3S is not set here, so after these two vowels it stays at 1650, whereas the other front
       // phones in the same position get 1850. At the start of a syllable the later isFront rows
       // apply instead, and "i" gives 1500 and 1850.
       return (c.prev).isFront() && !c.syllableInitial && c.prev.isAny({ph<"i">, ph<"e">});
     },
     {{F2S, 1400}}},
    {[](C c) {
       return (c.prev).isFront() && !c.syllableInitial && c.prev.isAny({ph<"I">, ph<"X">, ph<"E">});
     },
     {{F2S, 1300}, {F3S, 1850}}},
    {[](C c) { return (c.prev).isFront() && !c.syllableInitial; }, {{F3S, 1850}}},
    {[](C c) { return (c.prev).isFront() && c.prev.is(ph<"i">); }, {{F2S, 1500}, {F3S, 1850}}},
    {[](C c) { return (c.prev).isFront(); }, {{F3S, 1850}}},
    {[](C c) { return c.prev.is(ph<"y">); }, {{F2S, 1300}}},
    {[](C c) { return !c.wordInitial && c.syllableInitial && c.prev.is(ph<"w">); }, {{F2S, 1100}}},
    {[](C c) { return (c.prev).isBack(); }, {{F2S, 1100}}},
    {[](C c) { return c.prev.is(ph<"a">); }, {{F2S, 1250}, {F3S, 1750}}},
    {[](C c) { return !c.wordInitial && c.prev.is(ph<"l">); }, {{F3S, -2}}},
    {[](C c) { return (c.prev).isAlveolar() || (c.prev).isPalatal(); }, {{F2S, 1300}, {F3S, 1750}}},
    {[](C c) { return (c.prev).isLabial(); }, {{F2S, 1050}}},
};
// The empty first row is an exception to the second: "R" before "R" keeps 1200 and 1600, while the
// other pairings of "r" and "R" get -2. Swapping the two rows would lose the exception.
const Row kREnd[] = {
    {[](C c) { return c.cur.is(ph<"R">) && c.next.is(ph<"R">); }, {}},
    {[](C c) {
       return c.next.isAny({ph<"r">, ph<"R">});
     },
     {{F2E, -2}, {F3E, -2}}},
    {[](C c) { return c.next.is(ph<"i">); }, {{F3E, 1650}}},
    {[](C c) { return (c.next).isFront(); }, {{F3E, 1750}}},
    {[](C c) { return (c.next).isBack() && c.next.is(ph<"c">); }, {{F2E, 1100}, {F3E, 1500}}},
    {[](C c) {
       // F3E keeps 1600 here. The empty isBack row that follows stops other back phones, so they
       // keep 1200 as well.
       return (c.next).isBack() && c.next.isAny({ph<"u">, ph<"U">});
     },
     {{F2E, 1000}}},
    {[](C c) { return (c.next).isBack(); }, {}},
    {[](C c) { return !(c.prev).isBack() && !(c.prev).isLabial() && c.next.isPause(); }, {{F2E, 1350}, {F3E, 1650}}},
    {[](C c) { return c.next.is(ph<"X">); }, {{F3E, 1750}}},
    {[](C c) { return c.next.is(ph<"y">); }, {{F2E, 1500}, {F3E, 1800}}},
};

// ---- l ----
const Row kLStart[] = {
    {[](C c) { return c.prev.is(ph<"l">); }, {{F2S, -2}, {F3S, -2}}},
    {[](C c) { return c.prev.is(ph<"w">) && c.sameSyllable(c.prev, c.cur); }, {{F2S, 900}, {F3S, 2800}}},
    {[](C c) { return c.prev.is(ph<"y">); }, {{F2S, 900}}},
    {[](C c) { return (c.prev).isAlveolar(); }, {{F2S, 900}}},
    {[](C c) { return c.prev.is(ph<"r">) && c.sameSyllable(c.prev, c.cur); }, {{F2S, 1000}, {F3S, 2700}}},
    {[](C c) {
       // The row above has already taken "r" within the same syllable and given it 1000; this one
       // catches "r" across a boundary, and "R" in either position, with 900. F3S is 2700 in both.
       return c.prev.isAny({ph<"R">, ph<"r">});
     },
     {{F2S, 900}, {F3S, 2700}}},
    {[](C c) {
       // The front rows run from narrow to wide: 950 here, 900 for a front phone that is not low,
       // 850 for "A", and an empty row that keeps 800 for what is left.
       return (c.prev).isFront() && c.prev.isAny({ph<"i">, ph<"e">});
     },
     {{F2S, 950}}},
    {[](C c) { return (c.prev).isFront() && !c.prev.isLow(); }, {{F2S, 900}}},
    {[](C c) { return (c.prev).isFront() && c.prev.is(ph<"A">); }, {{F2S, 850}}},
    {[](C c) { return (c.prev).isFront(); }, {}},
    {[](C c) {
       return c.prev.isAny({ph<"U">, ph<"o">});
     },
     {{F2S, 700}, {F3S, 2900}}},
    {[](C c) { return c.prev.is(ph<"X">); }, {{F2S, 950}}},
};
const Row kLEnd[] = {
    {[](C c) { return c.next.is(ph<"l">); }, {{F2E, -2}, {F3E, -2}}},
    {[](C c) {
       // With one of these phones after the labial the row is passed over, and the start values
       // 800 and 3000 stay unless a later row matches. The look at the second phone ignores
       // syllable boundaries.
       return (c.next).isLabial() && !c.next2.isAny({ph<"i">, ph<"e">, ph<"y">});
     },
     {{F2E, 750}, {F3E, 2800}}},
    {[](C c) { return (c.next).isAlveolar() || (c.next).isPalatal(); }, {{F2E, 950}}},
    {[](C c) { return (c.next).isFront() && !(c.next).isAfterH() && c.next.is(ph<"i">); }, {{F2E, 900}}},
    {[](C c) { return (c.next).isFront() && !(c.next).isAfterH(); }, {{F2E, 950}}},
    {[](C c) { return c.next.is(ph<"R">); }, {{F3E, 2700}}},
    {[](C c) { return c.next.is(ph<"X">) && !(c.next).isAfterH(); }, {{F2E, 950}}},
};

// ---- w ----
const Row kWStart[] = {
    {[](C c) { return (c.prev).isConsonantOrGlide() && c.prev.is(ph<"r">); }, {{F2S, 700}, {F3S, 1900}}},
    {[](C c) { return (c.prev).isConsonantOrGlide() && c.prev.is(ph<"y">); }, {{F2S, 900}}},
    {[](C c) {
       // Other consonants and glides end at the empty row below and keep 600, so they do not get
       // the 700 of the closing row, which matches everything that reaches it.
       return (c.prev).isConsonantOrGlide() && ((c.prev).isAlveolar() || (c.prev).isPalatal() || (c.prev).isVelar());
     },
     {{F2S, 700}}},
    {[](C c) { return (c.prev).isConsonantOrGlide(); }, {}},
    {[](C c) {
       return c.prev.isAny({ph<"i">, ph<"e">});
     },
     {{F2S, 900}}},
    {[](C c) { return (c.prev).isBack(); }, {{F3S, 2000}}},
    {[](C c) { return c.syllableInitial && c.prev.isLow(); }, {{F2S, 800}}},
    {[](C c) { return c.prev.is(ph<"R">); }, {{F3S, -2}}},
    {[](C) { return true; }, {{F2S, 700}}},
};
// The plus entries add to the F2 start that kWStart left, so this table has to run after it. From
// a start of 700 the first row gives 1050, the second 1000 and the third 900, equal to their F2E
// values, so F2 is level; the last row gives 800 falling to 750. One row always matches, so F1
// always leaves its start value of 290.
const Row kWAfterDiphthong[] = {
    {[](C c) { return (c.next).isAlveolar() || (c.next).isPalatal() || (c.next).isInterdental(); },
     {{F1S, 450}, {F1E, 450}, plus(F2S, 350), {F2E, 1050}}},
    {[](C c) { return (c.syllableFinal && c.next.is(ph<"l">)) || c.next.is(ph<"r">); },
     {{F1S, 550}, {F1E, 550}, plus(F2S, 300), {F2E, 1000}}},
    {[](C c) { return c.next.isPause(); }, {{F1S, 550}, {F1E, 550}, plus(F2S, 200), {F2E, 900}}},
    {[](C) { return true; }, {{F1S, 490}, {F1E, 490}, plus(F2S, 100), {F2E, 750}}},
};
// A consonant without a row of its own meets the empty row and keeps 600. Back vowels match no
// row, with the same result.
const Row kWEnd[] = {
    {[](C c) { return (c.next).isConsonantOrGlide() && c.next.is(ph<"y">); }, {{F2E, 750}}},
    {[](C c) { return (c.next).isConsonantOrGlide() && c.next.is(ph<"r">); }, {{F2E, 750}, {F3E, -2}}},
    {[](C c) { return (c.next).isConsonantOrGlide() && ((c.next).isAlveolar() || (c.next).isPalatal()); },
     {{F2E, 800}}},
    {[](C c) { return (c.next).isConsonantOrGlide() && (c.next).isVelar(); }, {{F2E, 710}}},
    {[](C c) { return (c.next).isConsonantOrGlide(); }, {}},
    {[](C c) { return (c.next).isFront(); }, {{F2E, 750}}},
};

// ---- y ----
const Row kYStart[] = {
    {[](C c) { return c.prev.is(ph<"y">); }, {{F2S, -2}, {F3S, -2}}},
    {[](C c) { return c.prev.is(ph<"w">); }, {{F2S, 1950}, {F3S, 2700}}},
    {[](C c) { return c.prev.isConsonant() && c.sameSyllable(c.prev, c.cur) && (c.prev).isAlveolar(); },
     {{F2S, 2260}, {F3S, 2900}}},
    {[](C c) { return c.prev.isConsonant() && c.sameSyllable(c.prev, c.cur) && (c.prev).isPalatal(); }, {{F2S, 2260}}},
    {[](C c) { return c.prev.isConsonant() && c.sameSyllable(c.prev, c.cur) && c.prev.is(ph<"r">); }, {{F3S, 2300}}},
    {[](C c) { return c.prev.isConsonant() && c.sameSyllable(c.prev, c.cur); }, {}},
    {[](C c) {
       // The consonant rows above apply within the same syllable; a consonant across a boundary
       // passes them all and, matching nothing here either, keeps 2050 and 2800.
       return c.prev.isAny({ph<"o">, ph<"c">});
     },
     {{F2S, 1750}, {F3S, 2700}}},
    {[](C c) {
       return c.prev.isAny({ph<"a">, ph<"x">});
     },
     {{F2S, 1850}}},
};
// There is no closing row, so another consonant, such as an alveolar that is not listed, leaves
// both ends at the start values; yPlaceTargets calls averageBoth on F2 in either case.
const Row kYEndBeforeConsonant[] = {
    {[](C c) { return c.next.is(ph<"l">); }, {{F2E, 1450}}},
    {[](C c) { return c.next.is(ph<"w">) || (c.next).isLabial(); }, {{F2E, 1700}, {F3E, -2}}},
    {[](C c) { return (c.next).isVelar(); }, {{F3E, -2}}},
    {[](C c) { return c.next.is(ph<"r">); }, {{F2E, 1800}, {F3E, -2}}},
};
// This table serves a next "y" as well as the phones that are neither consonants nor marked by
// isAfterH; yPlaceTargets sends the others to kYEndBeforeConsonant or handles them itself.
const Row kYEnd[] = {
    {[](C c) { return c.next.is(ph<"y">); }, {{F2E, -2}, {F3E, -2}}},
    {[](C c) {
       return c.next.isAny({ph<"u">, ph<"U">});
     },
     {{F2E, 1950}, {F3E, 2600}}},
    {[](C c) { return c.next.is(ph<"i">); }, {{F2E, 2300}, {F3E, 2900}}},
    {[](C c) { return nextThenL(c, ph<"x">) || nextThenL(c, ph<"X">); }, {{F2E, 1450}}},
    {[](C c) { return c.next.isPause(); }, {{F2E, 1850}}},
};

// Both ends become their average plus `extra` at the start, the end holding it, when both are above 100.
void glideAverage(ShortCell& start, ShortCell& end, std::int32_t extra) {
  // The limit keeps the negative marks -1 and -2 out of the average; a pair with one of them is
  // left alone. Starts and ends of 700 and 750 with an extra of 50 give 725 + 50 = 775. The start
  // must be computed first, because the next step overwrites the end.
  if (start.value > 100 && end.value > 100) {
    put(start, (start.value + end.value) / 2 + extra);
    put(end, -1);
  }
}

}  // namespace

// F4 and F5 get a start value and no end value here. After "l" and before "i" the tables turn the
// F2 pair 1000, 1000 into 700, 1400 and raise F3E from 2250 to 2400.
int labialPlaceTargets(RuleProgram& p) {
  return procedure(p, [&] {
    set(p, {{F2S, 1000}, {F2E, 1000}, {F3S, 2200}, {F3E, 2250}, {F4S, 3300}, {F5S, 3600}});
    Neighbours c(p);
    firstMatch(p, c, kLabialStart);
    firstMatch(p, c, kLabialEnd);
    return kProcSuccess;
  });
}

int alveolarPlaceTargets(RuleProgram& p) {
  return procedure(p, [&] {
    set(p, {{F2S, 1500}, {F2E, 1500}, {F3S, 2550}, {F3E, 2550}});
    Neighbours c(p);
    firstMatch(p, c, kAlveolarStart);
    firstMatch(p, c, kAlveolarEnd);
    // Nasals stop here with F2 and F3 set; the upper formants, frication and burst cells below
    // keep what they held.
    if (c.cur.isNasal()) return kProcSuccess;
    const bool sr8000 = voice(p, kKlattSampleRate) == 8000;
    const std::int16_t cascade = p.cascadeFormants.value;
    // The order of this chain decides. With three cascade formants the high value goes into F3 and
    // replaces what the tables put there, and F4 and F5 are not touched. At a rate of 8000 the "r"
    // context is not considered, since one of the first three branches has been taken by then.
    if (sr8000 && cascade == 3) put(p.f3Start, 3800);
    else if (sr8000 && p.femaleTract.value == 1) set(p, {{F4S, 3800}, {F5S, 4000}});
    else if (sr8000) put(p.f4Start, 3800);
    else if (cascade == 3) put(p.f3Start, 3400);
    else if (!c.wordFinal && c.next.is(ph<"r">)) set(p, {{F4S, 3300}, {F5S, 3800}});
    else set(p, {{F4S, 4000}, {F5S, 4300}});

    if (c.cur.isFricative()) {
      // The level 50 goes to the amplitude matching the number of cascade formants: A3 for 3, A4
      // for 4, otherwise A5. The "z" case, which adds A4 to A5, is reached just when the count is
      // neither 3 nor 4.
      if (cascade == 3) put(p.fricA3, 50);
      else if (cascade == 4) put(p.fricA4, 50);
      else if (c.cur.is(ph<"z">)) put(p.fricA4, 50), put(p.fricA5, 50);
      else put(p.fricA5, 50);
      return kProcSuccess;
    }
    if (c.cur.isStop()) {
      // One of the three burst cells is written; the other two keep their earlier values, which
      // the voiced step below then has to test.
      put(cascade == 3 ? p.burstA3 : cascade == 4 ? p.burstA4 : p.burstA5, 50);
      if (c.cur.voiced()) {
        // A voiced stop raises the burst amplitudes that are in use and leaves those at 0 or below
        // alone, so an unused one is not switched on. An A5 of 50 becomes 57.
        for (auto [amp, n] : {std::pair{&p.burstA3, 5}, {&p.burstA4, 5}, {&p.burstA5, 7}})
          if (amp->value > 0) add(*amp, n);
      }
    }
    return kProcSuccess;
  });
}

// Just F2 and F3 are set; F4 and F5 keep the values they held on entry.
int interdentalPlaceTargets(RuleProgram& p) {
  return procedure(p, [&] {
    set(p, {{F2S, 1450}, {F2E, 1450}, {F3S, 2600}, {F3E, 2600}});
    Neighbours c(p);
    firstMatch(p, c, kInterdentalStart);
    firstMatch(p, c, kInterdentalEnd);
    return kProcSuccess;
  });
}

int palatalPlaceTargets(RuleProgram& p) {
  return procedure(p, [&] {
    set(p, {{F2S, 1700}, {F2E, 1700}, {F3S, 2400}, {F3E, 2400}, {F4S, 3600}, {F4E, 3600}});
    set(p, {{F5S, 4000}, {F5E, 4000}});
    Neighbours c(p);
    firstMatch(p, c, kPalatalStart);
    firstMatch(p, c, kPalatalEnd);
    return kProcSuccess;
  });
}

int velarPlaceTargets(RuleProgram& p) {
  return procedure(p, [&] {
    set(p, {{F2S, 1650}, {F2E, 1650}, {F3S, 2300}, {F3E, 2300}});
    Neighbours c(p);
    firstMatch(p, c, kVelarStart);
    firstMatch(p, c, kVelarEnd);
    // After "x" the F2 start follows the end, so both tables must have run. An end of 1000 gives a
    // start of 1200, an end of 1650 gives 1650, and an end above 1800 or below 1 leaves the start
    // as it was.
    if (c.prev.is(ph<"x">)) {
      const std::int16_t end = p.f2End.value;
      if (end >= 1 && end <= 1199) put(p.f2Start, end + 200);
      else if (end >= 1 && end <= 1800) put(p.f2Start, end);
    }
    const std::int16_t f2 = p.f2Start.value;
    // Outside syllable-final position the start moves towards the next vowel. Before a front phone
    // or "y" a start of 950 becomes 1150; before a back or labial phone the starting 1650 becomes
    // 1450. The value is read after the "x" step, and both range tests leave negative marks
    // untouched.
    if (!c.syllableFinal && ((c.next).isFront() || c.next.is(ph<"y">))) {
      if (f2 >= 1 && f2 <= 1399) add(p.f2Start, 200);
    } else if (!c.syllableFinal && ((c.next).isBack() || (c.next).isLabial())) {
      if (f2 > 1200) add(p.f2Start, -200);
    }
    // The limits are checked against the values as shifted above. After "e", with no shift, the
    // starts 2050 and 2500 become 2150 and 2600. F3 is raised at its start and not at its end.
    if (c.cur.isNasal()) {
      if (p.f2Start.value >= 1800) add(p.f2Start, 100);
      if (p.f2End.value >= 1800) add(p.f2End, 100);
      if (p.f3Start.value >= 2300) add(p.f3Start, 100);
    }
    return kProcSuccess;
  });
}

int rPlaceTargets(RuleProgram& p) {
  return procedure(p, [&] {
    put(p.b3Target, p.b3Default.value + 100);
    set(p, {{F2S, 1200}, {F2E, 1200}, {F3S, 1650}, {F3E, 1600}});
    set(p, {{&RuleProgram::f4Start, 3300}, {&RuleProgram::f5Start, 3600}});
    Neighbours c(p);
    firstMatch(p, c, kRStart);
    firstMatch(p, c, kREnd);
    // The consonant test is lifted at the start of a word: there the preceding phone does not
    // matter.
    const bool before = (!(c.prev).isBack() && !c.prev.isConsonant()) || c.wordInitial;
    if (c.cur.is(ph<"r">) && before && !c.syllableFinal && (c.next).isFront() && (c.next.isTense() || c.next.isLow()) &&
        (c.next).isStressed()) {
      // F1 is not set by this rule, so its cells must hold values on entry for the -50 to act on.
      // With F2 at 1200 and F3 at 1650 the result is 1100 and 1450. The tables must come first,
      // since their rows would overwrite the shifts.
      add(p.f1Start, -50), add(p.f1End, -50);
      add(p.f2Start, -100), add(p.f2End, -100);
      add(p.f3Start, -200), add(p.f3End, -200);
    }
    return kProcSuccess;
  });
}

int lPlaceTargets(RuleProgram& p) {
  return procedure(p, [&] {
    set(p, {{F2S, 800}, {F2E, 800}, {F3S, 3000}, {F3E, 3000}});
    Neighbours c(p);
    firstMatch(p, c, kLStart);
    firstMatch(p, c, kLEnd);
    // F3 drops by 100 at each end, for example from 3000 to 2900. The tests for values above 0
    // keep a -2 from a table row intact, which the addition would turn into a different number.
    if (c.prev.is(ph<"y">) || ((c.prev).isFront() && tenseVowel(c.prev))) {
      if (p.f3Start.value > 0) add(p.f3Start, -100);
      if (p.f3End.value > 0) add(p.f3End, -100);
    }
    // This comes after the F3 shift, so short consonants are averaged from the final values.
    // Exactly 50 ms does not count as short.
    if (p.consonantMs.value < 50) {
      averageBoth(p.f2Start, p.f2End);
      averageBoth(p.f3Start, p.f3End);
    }
    return kProcSuccess;
  });
}

int wPlaceTargets(RuleProgram& p) {
  return procedure(p, [&] {
    set(p, {{F1S, 290}, {F1E, 290}, {F2S, 600}, {F2E, 600}});
    set(p, {{F3S, 2200}, {F3E, 2200}, {&RuleProgram::f4Start, 3300}, {&RuleProgram::f5Start, 3600}});
    Neighbours c(p);
    firstMatch(p, c, kWStart);
    // The two tables exclude each other: after "a" or "A" in the same syllable kWAfterDiphthong
    // sets the end side, and kWEnd is not consulted.
    if (c.prev.isAny({ph<"a">, ph<"A">}) && c.sameSyllable(c.prev, c.cur)) firstMatch(p, c, kWAfterDiphthong);
    else firstMatch(p, c, kWEnd);
    // With the F2 pair at 700 and 600 the start becomes 650 + 50 = 700 and the end -1; an F3 pair
    // of 2200 and 2200 gives 2250 and -1. A pair that holds -2 stays as the tables left it.
    if (p.unstressedSyllable.value == 1) {
      glideAverage(p.f2Start, p.f2End, 50);
      glideAverage(p.f3Start, p.f3End, 50);
    }
    return kProcSuccess;
  });
}

int yPlaceTargets(RuleProgram& p) {
  return procedure(p, [&] {
    Neighbours c(p);
    // In other contexts b3Target is not written and keeps its value from before the call.
    if (c.phraseInitial && c.next.is(ph<"i">)) put(p.b3Target, 200);
    set(p, {{F1S, 300}, {F1E, 300}, {F2S, 2050}, {F2E, 2050}});
    set(p, {{F3S, 2800}, {F3E, 2800}});
    firstMatch(p, c, kYStart);
    if (!c.next.is(ph<"y">) && (c.next.isConsonant() || (c.next).isAfterH())) {
      // Here the end table is skipped and both ends get -1. For "a", "y", "l" in one syllable,
      // kYStart has set F2S to 1850, and the -350 brings it to 1500. The later steps test for
      // values above 0 or 100, so they pass over the -1.
      if (p.unstressedSyllable.value == 1) {
        if (c.prev.is(ph<"a">) && c.next.is(ph<"l">) && c.sameSyllable(c.cur, c.next)) add(p.f2Start, -350);
        put(p.f2End, -1), put(p.f3End, -1);
      } else {
        // Between "a" and "l" in a stressed syllable the pair reaching averageBoth is 1850 and
        // 1450. If no row matches, the end is still 2050.
        firstMatch(p, c, kYEndBeforeConsonant);
        averageBoth(p.f2Start, p.f2End);
      }
    } else {
      firstMatch(p, c, kYEnd);
    }

    // The existence test on the preceding phone matters because the absence of a phone would
    // otherwise pass as "not a consonant". F1 goes from 300 to 200 at both ends.
    if (c.prev && !c.prev.isConsonant() && c.next.isHigh() && c.next.isTense())
      add(p.f1Start, -100), add(p.f1End, -100);
    const bool vowelBefore = c.prev.isVowel() && c.sameSyllable(c.prev, c.cur);
    if (vowelBefore) {
      // This adds to the step above: where both apply, F1 goes from 300 to 200 and back to 300.
      add(p.f1Start, 100), add(p.f1End, 100);
      if (p.f3Start.value > 0) add(p.f3Start, -400);
      if (p.f3End.value > 0) add(p.f3End, -400);
      // F2 drops just when the "y" also leads into a vowel that is not front, for example from
      // 1850 to 1650 at the start after "a".
      if (c.next.isVowel() && !(c.next).isFront()) {
        if (p.f2Start.value > 0) add(p.f2Start, -200);
        if (p.f2End.value > 0) add(p.f2End, -200);
      }
    }
    // Averaging comes after the shifts and so takes them in: F2 of 2050 and 1950 becomes 2000 with
    // the end at -1. Pairs that already hold a negative mark are skipped.
    if (c.next.isVowel() || (c.next).isGlide() || c.next.isAny({ph<"l">, ph<"r">})) {
      glideAverage(p.f2Start, p.f2End, 0);
      glideAverage(p.f3Start, p.f3End, 0);
      // The 100 is added after averaging; added before, it would be halved to 50.
      if (!vowelBefore && tenseVowel(c.prev) && tenseVowel(c.next)) add(p.f2Start, 100);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
