// The transition after a phone: its type and the length of its gap, by the class of the phone and what
// comes next; in each table the first row that holds decides.
#include "miravel/tts/program/phonetic/transition_durations.h"

#include "miravel/tts/program/phonetic/segment_timing.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace phones;

// Asked of the phone and of what follows it: when both pass, transitionType leaves the type as it
// stands, and a following phone that passes cuts a stop's gap to 1 or 10 ms.
bool stopNasalOrFricative(const Phone& x) { return x.isStop() || x.isNasal() || x.isFricative(); }
// F fails even where it counts as alveolar, and ? passes whatever its place.
bool alveolarNotFlapOrGlottal(const Phone& x) { return (x.isAlveolar() && !x.is(ph<"F">)) || x.is(ph<"?">); }
// A word boundary between the phone and the next, the next a sonorant that is no vowel.
bool sonorantConsonantAcrossWord(const Around& c) {
  return !c.sameWord(c.cur, c.next) && c.next.sonorant() && !c.next.isVowel();
}

// Sets the ms of a transition rule.
int gap(RuleProgram& p, ShortCell& duration, std::int16_t ms) {
  // Handing back the success code lets a rule set the length and leave in a single return.
  assignVariable(p, duration, ms);
  return kProcSuccess;
}

// Returns the milliseconds and writes nothing; vowelTransitionMs stores them. The special rows
// stand above the general ones, so moving a row changes its result: u before r in one syllable
// gives 50, but would give 40 if the plain r row came first.
std::int16_t backVowelGap(const Around& c) {
  const Phone& v = c.cur;
  const Phone& n = c.next;
  const bool same = c.sameSyllable(v, n);
  if (n.isVelar() && same) return 40;
  if (!v.isLow() && n.is(ph<"f">)) return 30;
  if (v.is(ph<"c">) && n.is(ph<"r">) && same) return 40;
  if (v.is(ph<"u">) && n.is(ph<"r">) && same) return 50;
  if (n.is(ph<"r">)) return 40;
  // An l past a syllable boundary gives 45 after a lax vowel and 30 after the others, through the
  // list two rows down; inside the syllable it gives 50.
  if (v.isLax() && !same && n.is(ph<"l">)) return 45;
  if (n.is(ph<"l">) && same) return 50;
  if (n.isAny({ph<"l">, ph<"w">, ph<"r">})) return 30;
  if (n.is(ph<"y">) && same) return 75;  // the vowel c and every other vowel alike
  // r, l and w have been answered above, so a word boundary cannot lengthen the gap before them.
  if (sonorantConsonantAcrossWord(c)) return 65;
  if (n.is(ph<"z">)) return 50;
  if (alveolarNotFlapOrGlottal(n)) return v.is(ph<"c">) ? 50 : 40;
  if (n.isVowel()) return 65;
  if (v.isLax() && n.is(ph<"p">)) return 30;
  if (v.is(ph<"u">) && n.is(ph<"F">)) return 28;
  // Alveolar stops other than F have already left with 40 or 50, so the 20 goes to the remaining
  // stops, such as p after a vowel that is not lax.
  if (n.isStop()) return 20;
  return 30;
}

std::int16_t frontVowelGap(const Around& c) {
  const Phone& v = c.cur;
  const Phone& n = c.next;
  const bool same = c.sameSyllable(v, n);
  // G has to be asked before the nasal row, which would give it 20.
  if (n.is(ph<"G">)) return 35;
  if (n.isNasal()) return 20;
  if (v.is(ph<"i">) && n.is(ph<"f">)) return 25;
  if (n.is(ph<"f">)) return 15;
  if (v.is(ph<"A">) && n.is(ph<"k">) && same) return 40;
  // The rows for f and for A before k must stay above this one, which would turn their 15 and 40
  // into 25.
  if (n.isStop() || n.isFricative()) return 25;
  if (v.isTense() && !c.sameWord(v, n) && n.is(ph<"r">)) return 45;
  if (n.is(ph<"r">)) return 65;
  if (v.isTense() && n.is(ph<"w">)) return 30;
  if (n.is(ph<"w">)) return 85;
  if (n.is(ph<"l">)) {
    if (v.is(ph<"A">)) return 55;
    if (v.isLax() && !same) return 45;
    if (v.is(ph<"E">) && same) return 60;
    if (v.is(ph<"I">) && same) return 80;
    return same ? 60 : 50;
  }
  if (sonorantConsonantAcrossWord(c)) return 65;
  // An unstressed following vowel gets less than half the gap of a stressed one.
  if (n.isVowel()) return n.stress() == 0 ? 30 : 65;
  return 30;
}

std::int16_t centralVowelGap(const Around& c) {
  const Phone& v = c.cur;
  const Phone& n = c.next;
  const bool same = c.sameSyllable(v, n);
  const bool schwa = v.isAny({ph<"x">, ph<"X">});
  // The l must itself end a syllable. Any other l after x falls to the rows below and gets 45 or
  // 30.
  if (v.is(ph<"x">) && n.is(ph<"l">) && boundaryAt(n.end(), kStreamSyllable)) return 75;
  // A fricative across the syllable boundary misses both this row and the next and goes on down,
  // so z there gets 50.
  if (schwa && !same && (n.isStop() || n.isNasal())) return 15;
  if (schwa && stopNasalOrFricative(n) && same) return 18;
  // Stands above the general stop row, which would give g only 20.
  if (v.isLax() && n.is(ph<"g">)) return 45;
  if (n.is(ph<"z">)) return 50;
  if (alveolarNotFlapOrGlottal(n)) return v.is(ph<"a">) ? 50 : 40;
  if (v.is(ph<"a">) && n.is(ph<"w">) && same) return 50;
  if (n.is(ph<"w">)) return 30;
  if (n.is(ph<"r">)) return 30;
  if (v.isLax() && !same && n.is(ph<"l">)) return 45;
  if (v.is(ph<"H">) && n.is(ph<"l">)) return 80;
  if (n.is(ph<"l">)) return 30;
  if (sonorantConsonantAcrossWord(c)) return 65;
  if (n.is(ph<"y">) && same) return 75;
  if (n.isVowel()) return 65;
  if (n.is(ph<"p">)) return 30;
  if (n.isStop()) return 20;
  return 30;
}

}  // namespace

// Finds the type of the transition first and its length second, because stopTransitionMs reads the
// type back from the phone. Each class routine then overwrites the default length when one of its
// rules holds.
int phoneContextH(RuleProgram& p, ShortCell& duration) {
  return procedure(p, [&] {
    transitionType(p);
    // The default has to be in place before the class routines run: vowels without a backness, and
    // sonorants other than r, l, w and y, return without writing and so keep 30.
    assignVariable(p, duration, 30);
    Around c(p);
    if (!c.cur) return kProcFailure;
    // A next phone marked with h takes its length from aspirationMs, and the class of the current
    // phone is not asked at all.
    if (c.next.after() == afterOf<"h">) return aspirationMs(p, p.phoneEndMark, p.phoneTailMark, duration);
    // Nasals are asked for before sonorants, so a phone that counts as both gets the nasal rules.
    if (c.cur.isVowel()) vowelTransitionMs(p, duration);
    else if (c.cur.isNasal()) nasalTransitionMs(p, duration);
    else if (c.cur.isFricative()) fricativeTransitionMs(p, duration);
    else if (c.cur.isStop()) stopTransitionMs(p, duration);
    else if (c.cur.sonorant()) sonorantTransitionMs(p, duration);
    else if (c.cur.isPause()) setDurationOne(p, duration);
    return kProcSuccess;
  });
}

// Writes the type into the transition field of the current phone. Several rows return success
// without writing, and then the field keeps whatever it held.
int transitionType(RuleProgram& p) {
  return procedure(p, [&] {
    Around c(p);
    if (!c.cur) return kProcFailure;
    const Phone& cur = c.cur;
    const Phone& next = c.next;
    auto set = [&](std::int32_t value) {
      // setEnumFieldInSpan is given no marks of its own, so the span must be set just before it.
      setSpan(p, p.phoneStartMark, p.phoneEndMark);
      setEnumFieldInSpan(p, kStreamPhone, kPhoneTransition, value, 0);
      return kProcSuccess;
    };
    if (next.after() == afterOf<"h">) return kProcSuccess;
    if (next.after() == afterOf<"glot"> && !c.phraseFinal) return kProcSuccess;
    // Must precede the pause row below, which would leave the type unset. stopTransitionMs later
    // turns this type before a pause into 80 ms for k and t and 40 for p.
    if (cur.isStop() && cur.voiceless() && next.isPause()) return set(transitionOf<"asp">);
    if (cur.voiceless() && next.voiceless()) return kProcSuccess;
    if (cur.isPause() || next.isPause()) return kProcSuccess;
    if (stopNasalOrFricative(cur) && stopNasalOrFricative(next)) return kProcSuccess;
    // Lets p and t count as opening the syllable after an s that starts it. In s p r the p becomes
    // asp through the next row; in s p and a vowel no asp row holds and it ends as tvoic.
    const bool sOnset =
        c.prev.is(ph<"s">) && c.sameSyllable(c.prev, cur) && boundaryAt(c.prev.start(), kStreamSyllable);
    if (cur.isAny({ph<"p">, ph<"t">}) && (c.syllableInitial || sOnset) && next.isAny({ph<"r">, ph<"l">}))
      return set(transitionOf<"asp">);
    if (cur.isAny({ph<"p">, ph<"t">, ph<"k">}) && c.syllableInitial) return set(transitionOf<"asp">);
    if (cur.is(ph<"k">) && c.syllableFinal && next.isAny({ph<"r">, ph<"y">})) return set(transitionOf<"asp">);
    if (cur.is(ph<"g">) && next.is(ph<"r">) && c.sameSyllable(cur, next)) return set(transitionOf<"asp">);
    return set(transitionOf<"tvoic">);
  });
}

// Relies on transitionType having run for this phone, since the aspirated cases are told apart by
// the stored field alone.
int stopTransitionMs(RuleProgram& p, ShortCell& duration) {
  return procedure(p, [&] {
    Around c(p);
    const Phone& cur = c.cur;
    const Phone& next = c.next;
    const bool aspirated = cur.transition() == transitionOf<"asp">;
    auto ms = [&](std::int16_t v) { return gap(p, duration, v); };
    if (stopNasalOrFricative(next)) return ms(cur.is(ph<"k">) && next.isNasal() ? 10 : 1);
    if (cur.isStop() && cur.voiceless() && next.is(ph<"n">)) return ms(20);
    if (cur.is(ph<"k">)) {
      if (!aspirated) return ms(30);
      if (next.isPause()) return ms(80);
      // Asked before the r and y rows, so an unstressed k gets 25 or 40 whatever follows it,
      // pauses apart. The 25 needs a k inside the word after a phone of stress 1.
      if (cur.stress() == 0) return ms(!c.wordInitial && c.prev.stress() == 1 ? 25 : 40);
      if (c.syllableFinal && next.is(ph<"r">)) return ms(50);
      if (c.syllableFinal && next.is(ph<"y">)) return ms(30);
      return ms(cur.stress() == 2 ? 50 : 70);
    }
    if (cur.is(ph<"t">)) {
      // A following w decides before aspiration is looked at.
      if (next.is(ph<"w">)) return ms(c.syllableFinal ? 10 : 50);
      if (aspirated) {
        if (next.isPause()) return ms(80);
        return ms(cur.stress() == 0 ? 30 : 70);
      }
      return ms(c.wordFinal && next.isVowel() ? 20 : 30);
    }
    if (cur.is(ph<"p">)) {
      if (aspirated) {
        if (next.isPause()) return ms(40);
        if (c.wordInitial && cur.stress() == 0) return ms(40);
        return ms(cur.stress() == 0 ? 20 : 50);
      }
      if (next.is(ph<"R">) && next.stress() == 0) return ms(40);
    }
    // Every voiceless stop has left by here, so the rows below see voiced ones only. An
    // unaspirated p not before an unstressed R also gets its 30 here.
    if (cur.voiceless()) return ms(30);
    if (cur.isAny({ph<"d">, ph<"g">}) && next.isVowel() && next.isFront()) return ms(30);
    if (cur.is(ph<"b">)) {
      if (next.isAny({ph<"l">, ph<"r">}) && c.sameSyllable(cur, next)) return ms(10);
      if (next.isAny({ph<"a">, ph<"@">, ph<"o">, ph<"c">})) return ms(15);
      if (next.is(ph<"e">)) return ms(20);
      if (next.isPause()) return ms(75);
      return ms(30);
    }
    if (cur.is(ph<"d">) && next.is(ph<"o">)) return ms(35);
    // Later than the front vowel row and the row of d before o, which keep their 30 and 35 even
    // under stress. A stressed a after d gives 50, an unstressed one 30.
    if (!cur.hasPlace(placeOf<"lab">) && !cur.is(ph<"F">) && next.isVowel() && next.stress() != 0) return ms(50);
    if (cur.is(ph<"d">) && next.isPause()) return ms(c.prev.is(ph<"l">) ? 40 : 130);
    if (cur.is(ph<"g">) && next.isPause()) return ms(130);
    return ms(30);
  });
}

int nasalTransitionMs(RuleProgram& p, ShortCell& duration) {
  return procedure(p, [&] {
    Around c(p);
    const Phone& cur = c.cur;
    const Phone& next = c.next;
    auto ms = [&](std::int16_t v) { return gap(p, duration, v); };
    if (next.isPause()) return ms(cur.is(ph<"n">) ? 80 : cur.is(ph<"m">) ? 50 : 30);
    // Must stand before the stop row, or G before an alveolar stop would drop from 30 to 4.
    if (cur.is(ph<"G">) && next.isAlveolar()) return ms(30);
    if (next.isStop()) return ms(4);
    if (next.isFricative()) return ms(cur.is(ph<"m">) && next.isAlveolar() ? 30 : 4);
    if (next.isNasal()) return ms(1);
    if (cur.is(ph<"m">)) return ms(next.is(ph<"w">) ? 1 : 30);
    if (cur.is(ph<"n">)) {
      // The syllable matters here: c gives 50 within it and 25 across, while a across the boundary
      // falls through to 30.
      if (next.isAny({ph<"c">, ph<"a">}) && c.sameSyllable(cur, next)) return ms(50);
      if (next.is(ph<"c">)) return ms(25);
      if (next.is(ph<"R">) && c.sameSyllable(cur, next)) return ms(40);
      if (next.is(ph<"y">)) return ms(15);
    }
    return ms(30);
  });
}

int fricativeTransitionMs(RuleProgram& p, ShortCell& duration) {
  return procedure(p, [&] {
    Around c(p);
    const Phone& cur = c.cur;
    const Phone& next = c.next;
    auto ms = [&](std::int16_t v) { return gap(p, duration, v); };
    if (next.is(ph<"r">)) {
      // S and Z after an alveolar stop miss this row and end with 1 from the next.
      if (cur.isAny({ph<"S">, ph<"Z">}) && !(c.prev.isStop() && (c.prev).isAlveolar())) return ms(30);
      return ms(cur.isAny({ph<"T">, ph<"D">}) ? 30 : 1);
    }
    if (cur.is(ph<"Q">)) {
      if (next.isPause()) return ms(40);
      return ms(next.isFricative() || next.isStop() ? 1 : 20);
    }
    if (next.isNasal()) return ms(25);
    if (next.isStop()) return ms(1);
    // Testing next first keeps a missing phone from matching on place.
    if (next && next.place() == cur.place()) return ms(1);
    // Stops have already left, so this concerns fricatives: 1 within the syllable, and across it
    // 35 for v before D and 20 for the others.
    if ((next.isStop() || next.isFricative()) && c.sameSyllable(cur, next)) return ms(1);
    if (cur.is(ph<"v">) && next.is(ph<"D">)) return ms(35);
    if (next.isFricative()) return ms(20);
    if (cur.is(ph<"f">)) return ms(30);
    if (cur.is(ph<"s">)) {
      if (next.is(ph<"w">) && c.sameWord(cur, next)) return ms(20);
      return ms(next.is(ph<"i">) ? 60 : 30);
    }
    if (cur.is(ph<"D">)) return ms(next.is(ph<"R">) ? 55 : next.is(ph<"e">) ? 20 : 30);
    // f, s, D and Q have returned above, so their own values before a vowel are not replaced by
    // 40.
    if (next.isVowel()) return ms(40);
    if (cur.is(ph<"T">)) {
      if (next.is(ph<"w">) && c.sameWord(cur, next)) return ms(20);
      if (next.isPause()) return ms(40);
    }
    return ms(30);
  });
}

int sonorantTransitionMs(RuleProgram& p, ShortCell& duration) {
  return procedure(p, [&] {
    Around c(p);
    const Phone& cur = c.cur;
    const Phone& next = c.next;
    const bool same = c.sameSyllable(cur, next);
    auto ms = [&](std::int16_t v) { return gap(p, duration, v); };
    if (cur.is(ph<"r">)) {
      if (next.isPause()) return ms(45);
      // The single phones z, t and n come before the alveolar row, which would give each of them
      // 25; a t in the next syllable does get 25.
      if (next.is(ph<"z">)) return ms(40);
      if (next.is(ph<"t">) && same) return ms(50);
      if (next.is(ph<"n">)) return ms(15);
      if (next.isAlveolar() || next.isPalatal()) return ms(25);
      if (stopNasalOrFricative(next)) return ms(25);
      if (next.isAny({ph<"i">, ph<"e">})) return ms(65);
      // o and c are held out and fall to 30; i and e have already taken 65.
      if (next.sonorant() && !next.isAny({ph<"o">, ph<"c">})) return ms(45);
      return ms(30);
    }
    if (cur.is(ph<"l">)) {
      if (stopNasalOrFricative(next)) return ms(25);
      // A word-initial l is settled inside this block, so the rows after it apply to l elsewhere
      // in the word.
      if (c.wordInitial) {
        if (next.is(ph<"i">)) return ms(50);
        return ms(next.isVowel() && next.isFront() ? 40 : 30);
      }
      if (next.is(ph<"y">)) return ms(55);
      if (next.isAny({ph<"o">, ph<"U">, ph<"c">, ph<"w">, ph<"R">})) return ms(20);
      if (next.isAny({ph<"u">, ph<"a">})) return ms(35);
      if (next.sonorant() && !next.isAny({ph<"l">, ph<"r">})) return ms(65);
      return ms(next.isVelar() ? 60 : 30);
    }
    if (cur.is(ph<"w">)) {
      if (next.is(ph<"n">) && same) return ms(20);
      if (next.is(ph<"e">)) return ms(60);
      if (next.is(ph<"r">) && same) return ms(30);
      // All three phones, a, w and l, must share one syllable; if they do not, the l falls to one
      // of the rows below.
      if (c.prev.is(ph<"a">) && next.is(ph<"l">) && c.sameSyllable(c.prev, cur) && same) return ms(50);
      if (next.isConsonant() && !next.isAlveolar() && !next.isPalatal()) return ms(15);
      return ms(40);
    }
    if (cur.is(ph<"y">)) {
      if ((next.isVowel() && next.isFront()) || next.is(ph<"X">)) return ms(50);
      if (next.isAny({ph<"l">, ph<"r">}) && same) return ms(50);
      if (next.is(ph<"l">)) return ms(20);
      if (next.is(ph<"r">)) return ms(35);
      if (next.sonorant()) return ms(50);
      if (next.isConsonant()) return ms(15);
      return ms(30);
    }
    // Any other sonorant leaves the cell untouched, with the 30 that phoneContextH put there.
    return kProcSuccess;
  });
}

// What follows the vowel is tried first, then its backness picks one of the three gap functions,
// whose result is written here.
int vowelTransitionMs(RuleProgram& p, ShortCell& duration) {
  return procedure(p, [&] {
    Around c(p);
    const Phone& v = c.cur;
    const Phone& n = c.next;
    auto ms = [&](std::int16_t x) { return gap(p, duration, x); };
    if (n.is(ph<"?">)) return ms(v.isFront() ? 25 : 50);
    if (n.isStop() && n.after() == afterOf<"glot">) return ms(50);
    if (n.is(ph<"Q">)) return ms(25);
    // Compared with the end of the vowel, so this mark is taken as the point where the vowel's
    // sentence stops.
    SyncNode* sentenceEnd = at(p, p.sentenceFirstMark);
    if (n.isPause() && sentenceEnd && samePhonePlace(v.end(), sentenceEnd)) {
      // The vowel ends its sentence: its gap reaches past the start of the next one.
      SyncNode* s = onStream(sentenceEnd, kStreamPhone, true);
      // The tail mark moves one link on along the phone stream when that link is a sync, and
      // otherwise goes to the sync just found, or to null when none was found.
      ChartNode* link = s ? s->fwd[kStreamPhone] : nullptr;
      setMark(p, p.phoneTailMark, link && link->isSync ? asSync(link) : s);
      return ms(60);
    }
    if (v.backness() == backnessOf<"back">) return ms(backVowelGap(c));
    if (v.backness() == backnessOf<"front">) return ms(frontVowelGap(c));
    if (v.backness() == backnessOf<"cent">) return ms(centralVowelGap(c));
    return kProcSuccess;  // no backness: 30 ms
  });
}

}  // namespace miravel::tts
