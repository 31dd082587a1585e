// The consonant and glide rules, one per phone name, each a sequence of steps and first-match chains.
#include "miravel/tts/program/phonetic/consonant_targets.h"
#include "miravel/tts/program/chart.h"

#include "miravel/tts/program/phonetic/place_loci.h"
#include "miravel/tts/program/phonetic/track_targets.h"
#include "miravel/tts/program/phonetic/vowel_context.h"
#include "phone_targets.h"

namespace miravel::tts {
namespace {

using namespace phones;
using C = const Neighbours&;

bool before(const Phone& x, std::initializer_list<std::int32_t> names) { return x.isAny(names); }
// Asks the voice setting itself. Some fricative rules below test the femaleTract cell instead, so
// a change here does not reach them.
bool femaleVoice(const RuleProgram& p) { return voice(p, kKlattVocalTract) == 1; }
bool frontVowelOrL(const Phone& x) { return (x.isVowel() && x.isFront()) || x.is(ph<"l">); }
bool stopOrFricative(const Phone& x) { return x.isStop() || x.isFricative(); }
bool highTense(const Phone& x) { return x.isHigh() && x.isTense(); }
bool pauseNext(C c) { return c.next.isPause(); }
// The rows of a voiced fricative's final devoicing: before a pause, or before d and a pause.
bool devoicedAtEnd(C c) { return c.next.isPause() || (c.next.is(ph<"d">) && c.next2.isPause()); }

// The stress key of the syllable after the boundary that follows the phone (-1 without one).
std::int32_t nextSyllableKey(C c) {
  // The token to the right of the boundary is the coming syllable. The callers compare the result
  // with 0, so the -1 for no syllable counts as "not key 0".
  SyncNode* n = onStream(c.cur.end(), kStreamSyllable, true);
  TokenNode* t = n ? tokenRight(n, kStreamSyllable) : nullptr;
  return t ? fieldGet(c.p.stream(kStreamSyllable), chart::kSyllableKey, t->record) : -1;
}

// Writes burstAmp and just the bands listed. A band left out keeps its earlier value, which ruleB
// uses: it sets burstAB to 70 once and then passes the amplitude alone.
void burst(RuleProgram& p, std::int32_t amp, std::initializer_list<std::pair<ShortCell*, std::int32_t>> more = {}) {
  put(p.burstAmp, amp);
  for (auto [cell, v] : more) put(*cell, v);
}

void ruleP(RuleProgram& p, C c) {
  put(p.f1Start, 300), put(p.f1End, 300);
  labialPlaceTargets(p);
  // The empty branch is deliberate: before another labial no burst is written, and as the first
  // row it keeps the word-initial and default rows from adding one.
  if (before(c.next, {ph<"p">, ph<"b">, ph<"m">}))
    ;
  else if (c.wordInitial && c.next.isVowel()) burst(p, 60, {{&p.burstAB, 70}});
  else if ((c.cur).isAspirated() && c.next.isLiquid() && c.sameSyllable(c.cur, c.next))
    burst(p, 55, {{&p.burstAB, 70}});
  else if (c.next.is(ph<"l">) && (c.next).isStressed()) burst(p, 55, {{&p.burstAB, 70}});
  else if ((frontVowelOrL(c.prev)) && c.wordFinal && !c.next.isStop()) burst(p, 60, {{&p.burstAB, 70}});
  else burst(p, 50, {{&p.burstAB, 70}});
  // The corrections add up: an aspirated, stressed p after a front vowel at a word's end before a
  // pause starts at 60, goes to 65 with this voice and to 62 for the pause.
  if (femaleVoice(p) && (c.cur).isAspirated() && (c.cur).isStressed()) add(p.burstAmp, 5);
  // An amplitude of 0 means no burst, and taking 3 from it would leave a negative level; the same
  // guard recurs in the other rules.
  if (c.next.isPause() && p.burstAmp.value != 0) add(p.burstAmp, -3);
  if ((c.cur).isAspirated()) put(p.aspirationAmp, before(c.next, {ph<"r">, ph<"l">}) ? 54 : 49);
}

void ruleT(RuleProgram& p, C c) {
  put(p.f1Start, 300), put(p.f1End, 300);
  alveolarPlaceTargets(p);
  const Phone& n = c.next;
  // Before these phones, or before r when the t closes its syllable, no burst is written. The row
  // stands first, since the last row would otherwise give each of them 60.
  if (before(n, {ph<"t">, ph<"d">, ph<"n">, ph<"y">, ph<"m">, ph<"l">}) || (n.is(ph<"r">) && c.syllableFinal))
    ;
  else if (n.isPause()) burst(p, 55);
  else if (n.is(ph<"S">) && c.sameSyllable(c.cur, n)) burst(p, 60, {{&p.burstA3, 60}});
  else if (c.syllableFinal && n.is(ph<"w">)) burst(p, 50);
  else if (c.wordFinal && n.is(ph<"s">)) burst(p, 52, {{&p.burstA5, 58}});
  else if (before(n, {ph<"g">, ph<"k">})) burst(p, 45, {{&p.burstA2, 50}, {&p.burstA5, 40}});
  else if (before(n, {ph<"b">, ph<"p">})) burst(p, 52, {{&p.burstA3, 50}});
  else if ((c.cur).isAspirated() && n.sonorant() && p.wordStressLevel.value >= 0) burst(p, 65);
  else burst(p, 60);
  // Applied after the chain so that it lowers whichever row matched: the 52 before an s of the
  // next word becomes 49.
  if ((c.cur).isUnstressed() && p.burstAmp.value != 0) add(p.burstAmp, -3);
  if ((c.cur).isAspirated()) {
    // Aspiration is 50 before a pause and 47 elsewhere, then 2 less when unstressed, so 48 and 45.
    put(p.aspirationAmp, n.isPause() ? 50 : 47);
    if (p.aspirationAmp.value != 0 && (c.cur).isUnstressed()) add(p.aspirationAmp, -2);
  }
}

// The syllable that holds the phone ends at a phrase boundary and has stress key 0 or 2.
bool weakPhraseFinalSyllable(C c) {
  // Takes the token to the left of the boundary, the syllable just ended, where nextSyllableKey
  // takes the one to the right.
  SyncNode* n = onStream(c.cur.end(), kStreamSyllable, true);
  TokenNode* t = n ? tokenLeft(n, kStreamSyllable) : nullptr;
  if (!t) return false;
  const std::int32_t key = fieldGet(c.p.stream(kStreamSyllable), chart::kSyllableKey, t->record);
  return (key == 0 || key == 2) && boundaryAt(n, kStreamIntonPhr);
}

void ruleK(RuleProgram& p, C c) {
  put(p.f1Start, 300), put(p.f1End, 300);
  velarPlaceTargets(p);
  const Phone& b = c.prev;
  const Phone& n = c.next;
  // After r, l or a low vowel in the same syllable the first formant comes down from higher up, so
  // its start is raised from 300 to 400 while the end is left alone.
  if (c.sameSyllable(b, c.cur) && (before(b, {ph<"r">, ph<"l">}) || (b.isVowel() && b.isLow()))) put(p.f1Start, 400);
  // Splits the chain below in two. The rows with open serve a k that does not close its syllable,
  // and the bare open row ends them, so all rows after it deal with a syllable-final k.
  const bool open = !c.syllableFinal;
  // Used for the phone before a final k, and for the one before that if G stands between, so that
  // i G k is treated like i k.
  auto frontish = [](const Phone& x) { return x.isFront() || x.isAny({ph<"y">, ph<"X">}); };
  if (before(n, {ph<"k">, ph<"g">}))
    ;
  else if (n.is(ph<"w">)) burst(p, 60, {{&p.burstA2, 70}});
  else if (n.is(ph<"r">)) burst(p, 67, {{&p.burstA2, 65}});
  else if (open && n.is(ph<"e">)) burst(p, 63, {{&p.burstA3, 60}});
  else if (open && before(n, {ph<"i">, ph<"y">})) burst(p, 67, {{&p.burstA3, 60}});
  else if (open && n.isFront()) burst(p, 57, {{&p.burstA2, 70}});
  else if (open && (before(n, {ph<"o">, ph<"c">}) || n.isCentral())) burst(p, 60, {{&p.burstA2, 70}});
  else if (open && n.isVowel()) burst(p, 64, {{&p.burstA2, 70}});
  else if (open && n.is(ph<"t">)) burst(p, 54, {{&p.burstA2, 60}});
  else if (open && n.is(ph<"l">)) burst(p, 66, {{&p.burstA2, 61}});
  else if (open) burst(p, 60, {{&p.burstA2, 60}});
  else if (n.isStop() || n.isNasal()) burst(p, 53, {{&p.burstA2, 70}});
  else if (n.isFricative()) burst(p, 62, {{&p.burstA2, 65}});
  else if ((frontish(b) || (b.is(ph<"G">) && frontish(c.prev2))) && n.isPause()) burst(p, 55, {{&p.burstA3, 60}});
  else if (b.isCentral() && ((n.isTense() && n.isFront()) || before(n, {ph<"y">, ph<"#">})))
    burst(p, 62, {{&p.burstA2, 65}});
  else if (b.isCentral()) burst(p, 65, {{&p.burstA2, 70}});
  else if (before(b, {ph<"R">, ph<"r">})) burst(p, 60, {{&p.burstA2, 65}});
  else if (n.is(ph<"y">)) burst(p, 62, {{&p.burstA3, 65}});
  else if (n.isTense() && n.isFront()) burst(p, 65, {{&p.burstA3, 60}});
  else if (n.isPause()) burst(p, 60, {{&p.burstA2, 65}});
  else burst(p, 65, {{&p.burstA2, 65}});

  // The lowering for stress works on the amplitude the chain chose: 60 before a sonorant in a word
  // of level -1 becomes 56, and 53 with smallFemaleVoice. A k with no burst is skipped.
  if (p.burstAmp.value != 0) {
    // Word level and syllable stress share one step, so a syllable with stress 0 in a word of
    // level -1 is lowered once, not twice.
    if (p.wordStressLevel.value == -1 || p.syllableStress.value == 0) add(p.burstAmp, n.sonorant() ? -4 : -6);
    else if (p.syllableStress.value == 2) add(p.burstAmp, -2);
    if (p.smallFemaleVoice.value == 1) add(p.burstAmp, -3);
  }
  if ((c.cur).isAspirated()) {
    if (n.isPause()) put(p.aspirationAmp, before(b, {ph<"i">, ph<"e">}) ? 45 : 49);
    else if (n.is(ph<"r">) && c.sameSyllable(c.cur, n)) put(p.aspirationAmp, 52);
    else if (c.syllableFinal && n.is(ph<"y">)) put(p.aspirationAmp, 40);
    else if (n.isFront() || n.is(ph<"y">)) put(p.aspirationAmp, 42);
    else put(p.aspirationAmp, 45);
    // The two steps inside are independent and can both apply: 49 before a pause falls to 45 in a
    // syllable with stress 2 that ends a phrase.
    if (!n.isAfterH()) {
      if (p.syllableStress.value != 1) add(p.aspirationAmp, -2);
      if (weakPhraseFinalSyllable(c)) add(p.aspirationAmp, -2);
    }
  }
}

void ruleB(RuleProgram& p, C c) {
  put(p.f1Start, 200), put(p.f1End, 200);
  labialPlaceTargets(p);
  setVoicedStopSource(p);
  // Set ahead of the chain, so it holds for each burst row below, none of which names the band.
  put(p.burstAB, 70);
  const Phone& n = c.next;
  if (before(n, {ph<"b">, ph<"p">, ph<"m">}))
    ;
  else if (n.isPause() || (c.syllableFinal && nextSyllableKey(c) == 0)) burst(p, 43);
  else if (n.isVowel() && n.isStressed() && p.wordStressLevel.value > 0) burst(p, 56);
  else burst(p, 51);
  // Before a pause the b is released into breath, weaker at 25 in a syllable with stress 0 than
  // the 40 used elsewhere.
  if (n.isPause()) setReleaseAspiration(p, p.syllableStress.value == 0 ? 25 : 40, 44);
}

void ruleD(RuleProgram& p, C c) {
  put(p.f1Start, 200), put(p.f1End, 200);
  alveolarPlaceTargets(p);
  setVoicedStopSource(p);
  const Phone& n = c.next;
  // Compares the phone's end with the word's end by place, through the program's marks, so both
  // marks must be current when the rule runs.
  const bool wordLast = samePhonePlace(at(p, p.phoneEndMark), at(p, p.wordSpanEndMark));
  // No burst before another alveolar, nor before any stop when a sonorant precedes the d.
  if (n.isAlveolar() || (c.prev.sonorant() && n.isStop()))
    ;
  else if (n.isStop()) burst(p, 52, {{&p.burstA2, 60}, {&p.burstA3, 60}, {&p.burstA5, 0}});
  else if (wordLast || (c.syllableFinal && nextSyllableKey(c) == 0)) {
    // A word-final d before y or w runs into the glide without a burst; before r it is weak at 42,
    // otherwise 55.
    if (before(n, {ph<"y">, ph<"w">}))
      ;
    else burst(p, n.is(ph<"r">) ? 42 : 55);
  } else if (n.is(ph<"r">)) burst(p, 54);
  else if (n.isNasal()) burst(p, 48);
  else burst(p, c.prev.isNasal() ? 55 : 53);
  // One step for both reasons, so a d in a syllable with stress 0 before a pause loses 3 and not
  // 6: 55 becomes 52.
  if (p.burstAmp.value != 0 && (n.isPause() || p.syllableStress.value == 0)) add(p.burstAmp, -3);
  if (n.isPause()) setReleaseAspiration(p, c.prev.is(ph<"l">) ? 25 : 35, 40);
}

void ruleG(RuleProgram& p, C c) {
  put(p.f1Start, 300), put(p.f1End, 300);
  velarPlaceTargets(p);
  setVoicedStopSource(p);
  const Phone& n = c.next;
  // Before another velar no burst is written. In the rows that follow, nasals are kept out of the
  // obstruent row and are judged by whether the g closes its syllable.
  if (before(n, {ph<"g">, ph<"k">}))
    ;
  else if (n.is(ph<"r">)) burst(p, c.syllableFinal ? 57 : 60, {{&p.burstA2, 62}});
  else if (n.obstruent() && !n.isNasal()) burst(p, 55, {{&p.burstA2, 60}});
  else if (n.isPause()) burst(p, 55, {{&p.burstA2, 65}});
  else if (!c.syllableFinal)
    burst(p, 62,
          {{&p.burstA2, n.isFront() || n.is(ph<"y">)                   ? 65
                        : n.isVowel() || before(n, {ph<"w">, ph<"l">}) ? 70
                                                                       : 65}});
  else if (c.prev.is(ph<"r">)) burst(p, 55, {{&p.burstA3, 60}, {&p.burstA4, 55}});
  else burst(p, 62, {{&p.burstA2, 65}});
  // An aspirated g takes the fixed 48, and the breath before a pause is considered only for one
  // that is not aspirated.
  if ((c.cur).isAspirated()) put(p.aspirationAmp, 48);
  else if (n.isPause()) setReleaseAspiration(p, 35, 35);
}

// The AV point inside v, D and Z.
void voicingPoint(RuleProgram& p, C c, bool nasalCounts) {
  const std::int32_t ms = p.consonantMs.value;
  // A short consonant has its point in the middle: 60 ms from 200 puts it at 230. The caller must
  // have the phone's start, end and consonantMs in place.
  if (ms <= 80) {
    p.voicingPointMs.value = p.phoneStartMs.value + ms * 5 / 10;
    return;
  }
  // These two tests are not exclusive, and the right side wins: 100 ms from 200 between sonorants
  // gives 240 and then 260. With no sonorant on either side the point is not written and keeps its
  // former value.
  if (c.prev.sonorant() || (nasalCounts && c.prev.isNasal())) p.voicingPointMs.value = p.phoneStartMs.value + 40;
  if (c.next.sonorant()) p.voicingPointMs.value = p.phoneEndMs.value - 40;
}

// Leaves an amplitude of 0 as it is, so a noise source that is off does not turn negative before a
// pause.
void pauseLowers(C c, ShortCell& amp, std::int32_t by) {
  if (pauseNext(c) && amp.value != 0) add(amp, -by);
}

void ruleFlap(RuleProgram& p, C) {
  put(p.f1Start, 300), put(p.f1End, 300);
  alveolarPlaceTargets(p);
  // The flap has the same levels in every context, with voice and burst both present; unlike the
  // other stops it is not lowered before a pause.
  put(p.avTarget, 35), put(p.tlTarget, 35), put(p.burstAmp, 48);
}

void ruleF(RuleProgram& p, C c) {
  labialPlaceTargets(p);
  put(p.f1Start, 400), put(p.f1End, 400);
  put(p.fricAB, 65), put(p.fricA1, 55), put(p.fricA2, 55), put(p.fricationAmp, 55);
  // The drop from 55 to 52 before a pause is left out when femaleTract is set, as in ruleV; ruleTh
  // and ruleDh lower theirs for any tract.
  if (p.femaleTract.value == 0) pauseLowers(c, p.fricationAmp, 3);
}

void ruleV(RuleProgram& p, C c) {
  labialPlaceTargets(p);
  put(p.f1Start, 300), put(p.f1End, 300);
  put(p.fricationAmp, 60), put(p.fricAB, 60);
  if (p.femaleTract.value == 0) pauseLowers(c, p.fricationAmp, 3);
  put(p.b2Target, 95), put(p.b3Target, 125);
  put(p.avTarget, before(c.next, {ph<"r">, ph<"y">}) ? 33 : 30);
  // A v is voiced at its own level over its whole length, as an obstruent without a voicing point is, unless it
  // devoices at its end. With its voice as one point in its middle, the voice rose from a voiceless stop's release to
  // that point, leaving the first half voiceless, and from there on towards the vowel's under the hiss: with the hiss
  // 10 dB under its table "vault" was heard as "fault" after "write" and "word" half the time and alone every
  // time, and no lower hiss mended it.
  if (devoicedAtEnd(c)) {
    voicingPoint(p, c, false);
    put(p.devoiceAtEnd, 1);
  }
  // The breath needs the pause directly after the v; a d in between brings the devoicing but not
  // this.
  if (pauseNext(c)) put(p.aspirationAmp, 30);
}

void ruleTh(RuleProgram& p, C c) {
  interdentalPlaceTargets(p);
  put(p.f1Start, 400), put(p.f1End, 400);
  // T has both a hiss and a burst, which goes with the release that thRelease times for it. Before
  // a pause each loses 3, giving 57 and 61.
  put(p.fricAB, 60), put(p.burstAmp, 64), put(p.burstAB, 60), put(p.fricationAmp, 60);
  if (pauseNext(c)) add(p.fricationAmp, -3), add(p.burstAmp, -3);
}

void ruleDh(RuleProgram& p, C c) {
  interdentalPlaceTargets(p);
  put(p.f1Start, 400), put(p.f5Start, 4240);
  // A D at a word's end is weaker, 48 against 52, and a pause takes it to 45.
  put(p.fricationAmp, c.wordFinal ? 48 : 52);
  put(p.fricAB, 70);
  if (pauseNext(c)) add(p.fricationAmp, -3);
  put(p.avTarget, 35);
  voicingPoint(p, c, false);
  if (devoicedAtEnd(c)) put(p.devoiceAtEnd, 1);
  if (p.avTarget.value > 0 && p.voiceTiltDb.value > 0) put(p.tlTarget, p.voiceTiltDb.value);
}

void ruleS(RuleProgram& p, C c) {
  alveolarPlaceTargets(p);
  put(p.f1Start, 300), put(p.f1End, 300);
  put(p.fricationAmp, 65);
  // After t the s fades more before a pause, 65 to 60, than after other phones, 65 to 62.
  pauseLowers(c, p.fricationAmp, c.prev.is(ph<"t">) ? 5 : 3);
  writeSibilantShape(p);
}

void ruleSh(RuleProgram& p, C c) {
  palatalPlaceTargets(p);
  put(p.f1Start, 300);
  put(p.fricA2, p.cascadeFormants.value == 3 ? 59 : 0);
  // In t S r that does not close its syllable the noise moves from the fourth band to the second.
  // This has to follow the general fricA2 value, which it replaces.
  if (c.prev.is(ph<"t">) && c.next.is(ph<"r">) && !c.syllableFinal) put(p.fricA4, 0), put(p.fricA2, 60);
  else put(p.fricA4, 59);
  put(p.fricA3, 62), put(p.fricationAmp, 58);
  pauseLowers(c, p.fricationAmp, (c.prev).isFront() ? 2 : 5);
  // The sibilant shape is written for S only as the second half of t S in one syllable; ruleZh
  // does the reverse and leaves it out after such a d.
  if (c.prev.is(ph<"t">) && c.sameSyllable(c.prev, c.cur)) writeSibilantShape(p);
}

void ruleZh(RuleProgram& p, C c) {
  palatalPlaceTargets(p);
  put(p.f1Start, 300);
  put(p.fricationAmp, 57);
  if (pauseNext(c)) add(p.fricationAmp, -3);
  // Voice is set to 40 only if this phone or the one before carries the tvoic transition;
  // otherwise avTarget is not touched here.
  if (c.prev.transition() == transitionOf<"tvoic"> || c.cur.transition() == transitionOf<"tvoic">) put(p.avTarget, 40);
  // Z is the one caller that lets a nasal on the left place the point 40 ms after the start.
  voicingPoint(p, c, true);
  if (devoicedAtEnd(c)) put(p.devoiceAtEnd, 1);
  put(p.fricA3, 62), put(p.fricA4, p.femaleTract.value == 1 ? 68 : 59);
  if (c.prev.is(ph<"d">) && c.sameSyllable(c.prev, c.cur)) {
    // In d Z r that does not close the syllable the noise is cut from 57 to 50; in other d Z pairs
    // it stays as set above.
    if (c.next.is(ph<"r">) && !c.syllableFinal) put(p.fricationAmp, 50);
  } else if (!pauseNext(c)) {
    writeSibilantShape(p);
  }
}

// The first phone of the next word (pauses passed over).
Phone nextWordFirst(C c) {
  // Gives the next word's first phone only if the current phone ends its word; ruleZ tests that
  // before calling.
  Phone x = c.next;
  while (x.isPause()) x = next(c.p, x);
  return x;
}

void ruleZ(RuleProgram& p, C c) {
  put(p.f1Start, 300), put(p.f1End, 300);
  alveolarPlaceTargets(p);
  put(p.fricationAmp, 65);
  if (pauseNext(c)) add(p.fricationAmp, -3);
  const Phone& b = c.prev;
  const Phone& n = c.next;
  // Must come before the next row, which silences every other word-final z: a final z between
  // sonorants keeps a voice of 30, even across a pause.
  if (b.sonorant() && c.wordFinal && nextWordFirst(c).sonorant()) put(p.avTarget, 30);
  else if (c.wordFinal || c.cur.voiceless() || n.voiceless() ||
           (b.isStop() && b.voiceless() && c.sameSyllable(b, c.cur)) || (b.isNasal() && n.isPause()))
    put(p.avTarget, 0);
  else put(p.avTarget, 37);

  const std::int32_t ms = p.consonantMs.value, start = p.phoneStartMs.value, end = p.phoneEndMs.value;
  // A reference, so the assignments below go straight into the program's cell; if no branch
  // matches, the cell keeps its earlier value.
  std::int32_t& point = p.voicingPointMs.value;
  // The length decides first, then the neighbours. A z of 110 starting at 500 before a pause has
  // its point at 540 after a vowel, but at 570 after a nasal.
  if (ms <= 80) point = start + ms * 5 / 10;
  else if (n.isPause()) point = start + (b.isNasal() ? 70 : b.isFricative() && b.voiced() ? 50 : 40);
  else if (b.sonorant() && n.obstruent() && !n.isNasal()) point = start + ms * 5 / 10;
  else if (b.sonorant() || b.isNasal()) {
    // The left side proposes a point, 20 after a sonorant or 40 after another nasal, and a
    // sonorant on the right replaces it with 40 before the end.
    point = start + (b.sonorant() ? 20 : 40);
    if (n.sonorant()) point = end - 40;
  } else if (n.sonorant()) point = end - 40;
  if (devoicedAtEnd(c)) put(p.devoiceAtEnd, 1);
  if (p.voiceTiltDb.value > 0) put(p.tlTarget, p.voiceTiltDb.value);
}

// Adds to targets already set, so the nasal rules call it after deriving fnzTarget from fnpTarget.
// The gap between the two then grows by 50, from 150 to 200 in m and n.
void nasalSourceForFemale(RuleProgram& p) { add(p.fnpTarget, 50), add(p.fnzTarget, 100); }

// An m is voiced 3 dB under its table's amplitude, as loud as an n: at the table's 52 after a pause its murmur
// was as loud as its vowel ("me": the loudest murmur frame 0.0 dB against the vowel's, espeak-ng's Klatt voice
// -3.9; "knee" -4.4 against -4.4), and m before a vowel was heard as b (mad, moan, mend, moot, said alone).
constexpr std::int32_t kLabialMurmurDb = -3;

// An n's murmur has its first formant at the m's 300 Hz: at the table's 200 Hz, the value of a voiced stop's
// closure, the murmur was a voice bar and a final n was heard as d (man, ban, pan, sun in carrier sentences).
constexpr std::int32_t kAlveolarMurmurF1Hz = 300;

void ruleM(RuleProgram& p, C c) {
  const Phone& b = c.prev;
  const Phone& n = c.next;
  // A pause ahead is tested first and gives 200; a high tense vowel ahead gives 250, anything else
  // 300.
  put(p.f1Start, n.isPause() ? 200 : highTense(n) && n.isVowel() ? 250 : 300);
  labialPlaceTargets(p);
  // The first matching row gives the base level, which the steps below then lower. Only an m after
  // a sonorant is graded by what follows it.
  if (!b.sonorant()) put(p.avTarget, 52);
  else if (n.isPause()) put(p.avTarget, 46);
  else if (n.voiceless()) put(p.avTarget, 48);
  else if (b.isUnstressed() && stopOrFricative(n)) put(p.avTarget, 48);
  else if (stopOrFricative(n) && c.next2.isPause()) put(p.avTarget, 48);
  else put(p.avTarget, 52);
  // Comes on top of the general lowering: an m after a low vowel before a pause goes from 46 to 43
  // and then to 40.
  if (b.isLow() && n.isPause()) add(p.avTarget, -3);
  add(p.avTarget, kLabialMurmurDb);
  put(p.b2Target, p.b2Default.value * 15 / 10), put(p.b3Target, p.b3Default.value * 7 / 10);
  put(p.fnzTarget, p.fnpTarget.value + 150);
  if (femaleVoice(p)) {
    nasalSourceForFemale(p);
    // The tilt is reduced by 5 for m alone, and the test for more than 5 keeps the result above 0;
    // n and G take the full tilt.
    if (p.voiceTiltDb.value > 5) put(p.tlTarget, p.voiceTiltDb.value - 5);
  }
  if (b.sonorant() && n.isPause()) {
    writeNasalAvPoint(p);
    // Derived from the final avTarget, so it must follow all the steps that change it: a voice of
    // 40 gives 38 and 42.
    setReleaseAspiration(p, p.avTarget.value - 2, p.avTarget.value + 2);
  } else if (n.isPause()) {
    setReleaseAspiration(p, 45, 45);
  }
}

void ruleN(RuleProgram& p, C c) {
  const Phone& b = c.prev;
  const Phone& n = c.next;
  // The 250 looks back at a high tense phone and needs a vowel ahead, while ruleM looks at the
  // phone ahead.
  put(p.f1Start, highTense(b) && n.isVowel() ? 250 : kAlveolarMurmurF1Hz);
  alveolarPlaceTargets(p);
  auto sonorantNotAfterH = [](const Phone& x) { return x.sonorant() && !x.isAfterH(); };
  // Between a sonorant and a following sonorant, or a voiced stop and a sonorant, no level is
  // written; noAvEndPoint is set to 1 instead.
  if (!b.sonorant()) put(p.avTarget, 49);
  else if (n.isPause()) put(p.avTarget, 43);
  else if (n.voiceless()) put(p.avTarget, 45);
  else if (sonorantNotAfterH(n) || (n.isStop() && n.voiced() && sonorantNotAfterH(c.next2))) put(p.noAvEndPoint, 1);
  else put(p.avTarget, 49);
  if ((c.cur).isUnstressed() && (n.isConsonant() || n.isPause())) add(p.avTarget, -2);
  put(p.b2Target, p.b2Default.value * 2), put(p.b3Target, p.b3Default.value * 6 / 10);
  put(p.fnzTarget, p.fnpTarget.value + 150);
  if (femaleVoice(p)) {
    nasalSourceForFemale(p);
    if (p.voiceTiltDb.value > 0) put(p.tlTarget, p.voiceTiltDb.value);
  }
  if (b.sonorant() && n.isPause()) {
    writeNasalAvPoint(p);
    // Here both values lie below the voice. An unstressed n before a pause after a sonorant goes
    // from 43 to 41, and its release gets 39 and 37.
    setReleaseAspiration(p, p.avTarget.value - 2, p.avTarget.value - 4);
  } else if (n.isPause()) {
    setReleaseAspiration(p, 45, 45);
  }
}

void ruleNg(RuleProgram& p, C c) {
  const Phone& b = c.prev;
  const Phone& n = c.next;
  const std::int32_t f1 = n.isPause() ? 300 : 250;
  put(p.f1Start, f1), put(p.f1End, f1), put(p.f5Start, 4400);
  velarPlaceTargets(p);
  // This row takes every pause that follows a sonorant, so the 43 of the next row is left for a
  // pause after something else, or for a consonant and a pause this row did not match.
  if (b.sonorant() && (n.voiceless() || n.isStop() || n.isPause())) put(p.avTarget, 44);
  else if (n.isPause() || (n.isConsonant() && c.next2.isPause())) put(p.avTarget, 43);
  else if (n.obstruent() && !n.isNasal()) put(p.avTarget, 45);
  else put(p.avTarget, 49);
  // Follows the voice level just chosen, so 44 before a pause gives an aspiration of 42.
  if (n.isPause()) put(p.aspirationAmp, p.avTarget.value - 2);
  put(p.b1Target, p.b1Default.value * 9 / 10), put(p.b2Target, p.b2Default.value * 15 / 10);
  put(p.b3Target, p.b2Default.value * 12 / 10);
  put(p.fnzTarget, p.fnpTarget.value + 200);
  if (femaleVoice(p)) {
    nasalSourceForFemale(p);
    if (p.voiceTiltDb.value > 0) put(p.tlTarget, p.voiceTiltDb.value);
  }
  if (b.sonorant() && n.isPause()) writeNasalAvPoint(p);
}

bool defaultVariant(const RuleProgram& p) { return p.pronunciationVariant.value == p.defaultVariant.value; }

void ruleL(RuleProgram& p, C) {
  // With a variant other than the default, neither the first formant nor the place targets are
  // written for l, while the voice level and the breathy source still are.
  if (defaultVariant(p)) put(p.f1Start, 300);
  put(p.avTarget, 50);
  if (defaultVariant(p)) lPlaceTargets(p);
  if (femaleVoice(p)) setBreathySonorant(p);
}

void ruleR(RuleProgram& p, C c) {
  if (defaultVariant(p)) put(p.f1Start, 400), put(p.f1End, 400);
  const Phone& b = c.prev;
  // A relative step on the value set above: with the default variant 400 becomes 300 after a
  // consonant other than l or r, or at the start of a phrase.
  if ((b.isConsonant() && !before(b, {ph<"l">, ph<"r">})) || c.phraseInitial) add(p.f1Start, -100);
  // Lowers the end of the first formant towards a high tense phone, from 400 to 300 with the
  // default variant.
  if (c.wordInitial && highTense(c.next)) add(p.f1End, -100);
  rPlaceTargets(p);
  // Between two sonorants the r sets no voice level of its own, as in ruleN; the levels 50, 52 and
  // 55 apply if either neighbour is not sonorant.
  if (b.sonorant() && c.next.sonorant()) put(p.noAvEndPoint, 1);
  else put(p.avTarget, b.isConsonant() ? 50 : c.phraseInitial ? 52 : 55);
  put(p.b3Target, 120);
  if (femaleVoice(p)) setBreathySonorant(p);
}

void ruleW(RuleProgram& p, C c) {
  wPlaceTargets(p);
  // Three sources exclude each other: a voiceless w has breath of 60, a stressed one after an
  // aspirated phone of its syllable breath of 55, and the rest voice of 50.
  if (c.cur.voiceless()) {
    put(p.tlTarget, 0), put(p.ahTarget, 60);
  } else if ((c.prev).isAspirated() && c.sameSyllable(c.prev, c.cur) && (c.cur).isStressed()) {
    // This changes the phone's record in the chart and not a target cell, so it outlasts the rule:
    // whatever reads the sonority field of this w afterwards finds ~son.
    fieldSet(p.stream(kStreamPhone), kPhoneSonority, c.cur.token()->record, names::value<"phone", "sonority", "~son">);
    put(p.ahTarget, 55);
  } else {
    put(p.avTarget, 50);
  }
  put(p.b2Target, p.b2Default.value * 8 / 10), put(p.b3Target, p.b2Default.value * 55 / 10);
}

void ruleY(RuleProgram& p, C) {
  // Like l, y gets its place targets in the default variant alone; the levels and bandwidths below
  // do not depend on it.
  if (defaultVariant(p)) yPlaceTargets(p);
  put(p.avTarget, 53), put(p.b2Target, 250), put(p.b3Target, 500);
  if (femaleVoice(p)) setBreathySonorant(p);
}

void ruleGlottalStop(RuleProgram& p, C c) {
  // A third of the default, by whole-number division, so the remainder is dropped.
  put(p.oqTarget, p.oqDefault.value / 3);
  // Only at the start of a phrase does the glottal stop set formants; elsewhere it writes nothing
  // but oqTarget.
  if (c.phraseInitial) {
    put(p.f1Start, 450);
    velarPlaceTargets(p);
  }
}

struct ConsonantRule {
  std::int32_t name;
  // Each rule fills the program's target cells and returns nothing; ones that need no context
  // still take the argument so that all fit this type.
  void (*rule)(RuleProgram&, C);
};
// In the order the names are compared.
const ConsonantRule kRules[] = {
    {ph<"p">, ruleP},  {ph<"t">, ruleT},    {ph<"k">, ruleK},           {ph<"b">, ruleB},  {ph<"d">, ruleD},
    {ph<"g">, ruleG},  {ph<"F">, ruleFlap}, {ph<"f">, ruleF},           {ph<"v">, ruleV},  {ph<"T">, ruleTh},
    {ph<"D">, ruleDh}, {ph<"s">, ruleS},    {ph<"z">, ruleZ},           {ph<"S">, ruleSh}, {ph<"Z">, ruleZh},
    {ph<"m">, ruleM},  {ph<"n">, ruleN},    {ph<"G">, ruleNg},          {ph<"l">, ruleL},  {ph<"r">, ruleR},
    {ph<"w">, ruleW},  {ph<"y">, ruleY},    {ph<"?">, ruleGlottalStop},
};

}  // namespace

int phoneContextC(RuleProgram& p) {
  return procedure(p, [&] {
    // The cells have to be filled before writePhoneTargets puts them out, so these two calls
    // cannot change places.
    consonantTargets(p);
    writePhoneTargets(p);
    return kProcSuccess;
  });
}

int consonantTargets(RuleProgram& p) {
  return procedure(p, [&] {
    const Neighbours c(p);
    for (const ConsonantRule& r : kRules) {
      // One rule at most runs. A phone with no row, such as a vowel, leaves the cells as they
      // were.
      if (c.cur.is(r.name)) {
        r.rule(p, c);
        break;
      }
    }
    // Comes after the rule because the noise levels are not known before it. It needs a voice with
    // tilt above 0 and at least one of frication or aspiration switched on.
    if (p.voiceTiltDb.value > 0 && (p.fricationAmp.value > 0 || p.aspirationAmp.value > 0)) applyTiltToNoise(p);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
