// The consonant durations: one rule per consonant, its rows tried in order, the first that holds giving
// consonantMs; and the release of the stops.
#include "miravel/tts/program/phonetic/consonant_durations.h"

#include "miravel/tts/program/phonetic/segment_timing.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace phones;

bool isS(const Phone& x) { return x.is(ph<"s">); }
bool isPause(const Phone& x) { return x.isPause(); }
bool voicelessStop(const Phone& x) { return x.isStop() && x.voiceless(); }
bool stopOrFricative(const Phone& x) { return x.isStop() || x.isFricative(); }
// "prev d or t preceded by a nasal"
bool nasalThenAlveolarStop(const Around& c) { return c.prev.isAny({ph<"d">, ph<"t">}) && c.prev2.isNasal(); }
// The first phone of the syllable after the current one.
Phone nextSyllableFirst(const Around& c) {
  // The syllable is found through its end mark in the program, not through c.cur, so the answer
  // holds only while that mark stands at the end of the current phone's syllable.
  return phoneAfter(c.p, lastSyncRight(at(c.p, c.p.syllableEndMark), kStreamSyllable));
}

// Rows return at once, so a later row may rely on every earlier one having failed. The same goes
// for the rules below: moving a row changes which phones reach those after it.
std::int16_t pRule(const Around& c) {
  // p, t and k at the very start of the chart get 5 whatever follows, which is why this test leads
  // all three rules.
  if (c.chartInitial) return 5;
  if (c.negative) return 50;
  if (isPause(c.next)) return 115;
  // This stands before the s row, so a word-final p before an s of the next word gets 110 and not
  // 90.
  if (!c.prev.isNasal() && c.wordFinal && c.next.isFricative()) return 110;
  // The conditional applies to the whole "no nasal before, pause after" test: p s before a pause
  // is 120, but m p s before a pause is 90.
  if (isS(c.next) && c.sameSyllable(c.cur, c.next)) return !c.prev.isNasal() && isPause(c.next2) ? 120 : 90;
  if (c.prev.isNasal() && c.next.isStop()) return 30;
  if (c.syllableFinal && (c.prev.isVowel() || (c.prev.isAny({ph<"r">, ph<"l">}) && c.prev2.isVowel()))) return 80;
  // A p after a nasal is cut to 45 only if it opens a new syllable and has stress 0; otherwise it
  // falls to the default 70.
  if (c.prev.isNasal() && !c.sameSyllable(c.prev, c.cur) && c.cur.stress() == 0) return 45;
  return 70;
}

std::int16_t tRule(const Around& c) {
  if (c.chartInitial) return 5;
  // A t after n or G is cut to 25, except a word-final one before a consonant, which goes on to be
  // judged by what follows it.
  if (c.prev.isAny({ph<"n">, ph<"G">}) && !(c.wordFinal && c.next.isConsonant())) return 25;
  if (c.next.is(ph<"t">)) return 30;
  // This is the closure half of t S in one syllable, which shRule times from the other side.
  // Before most sounds the pair gives 40 here plus 80 there. If a pause follows the S, the t falls
  // through to the longer rows.
  if (c.next.is(ph<"S">) && c.sameSyllable(c.cur, c.next) && !isPause(c.next2)) return 40;
  // Each path in this block returns, so the rows below it deal with phones that are not weak.
  if (c.weak) {
    if (c.wordFinal) return 70;
    // c.prev is tested for existence first, so a missing neighbour cannot pass as one with stress
    // other than 0.
    if (!c.wordInitial && c.prev && c.prev.stress() != 0 && c.cur.stress() == 0) return 60;
    return 50;
  }
  if (c.prev.isFricative()) {
    if (isS(c.prev) && (voicelessStop(c.next) || c.next.is(ph<"n">))) return 30;
    if (!c.wordInitial && !c.wordFinal && c.next.isFricative()) return 25;
    return 50;
  }
  // Between a stop and s the t shrinks to 20; before a fricative in any other setting it keeps 60.
  if (c.next.isFricative()) return c.prev.isStop() && isS(c.next) ? 20 : 60;
  if (c.next.isNasal()) return 75;
  return 60;
}

std::int16_t kRule(const Around& c) {
  if (c.chartInitial) return 5;
  if (c.prev.is(ph<"G">)) return 30;
  if (c.negative) return 40;
  // The whole "or" is the condition: with key 0, k before a pause, or before s and a pause, is 70,
  // and any other is 60.
  if (c.key == 0) return isPause(c.next) || (isS(c.next) && isPause(c.next2)) ? 70 : 60;
  if (c.prev.isNasal()) return 60;
  // This block ends in a plain return, so below it the next phone is not a consonant.
  if (c.next.isConsonant()) {
    if ((c.next.isLiquid() || c.next.isGlide()) && c.sameSyllable(c.cur, c.next)) return 60;
    if (c.next.isStop() && !c.wordFinal) return 60;
    if (c.next.isFricative()) {
      // A word-final k before a fricative is 100, even if that fricative is an s before a pause;
      // the 75 is for k s inside the word.
      if (c.wordFinal) return 100;
      return isS(c.next) && isPause(c.next2) ? 75 : 60;
    }
    return 80;
  }
  if (stopOrFricative(c.prev)) return 50;
  // The stress value has to be exactly 2. Before a vowel with stress 1 the k stays at 80.
  if (c.next.isVowel() && c.sameSyllable(c.cur, c.next) && c.next.stress() == 2) return 50;
  return 80;
}

std::int16_t bRule(const Around& c) {
  // A d or t between the nasal and the b does not hide the nasal: n d b is treated like n b.
  const bool afterNasal = c.prev.isNasal() || nasalThenAlveolarStop(c);
  if (c.key == 0) return afterNasal ? 25 : 50;
  // Key 2 is settled before the nasal row. After a nasal, key 0 therefore gives 25 and key 1 gives
  // 45, but key 2 still gives 65.
  if (c.key == 2) return 65;
  if (afterNasal) return 45;
  if (stopOrFricative(c.prev)) return c.wordInitial && c.prev.isFricative() ? 80 : 50;
  if (!c.wordInitial && c.prev.isVowel() && c.prev.stress() == 0) return 60;
  if (!c.wordFinal && c.next.is(ph<"w">)) return 60;
  return 90;
}

// The current word's phones are exactly x, a nasal and d.
bool wordIsSchwaNasalD(const Around& c) {
  // The phones are collected between the word's span marks, and the size is checked before any
  // element is indexed, so shorter words are rejected without reading past the end.
  std::vector<TokenNode*> word = phonesFrom(at(c.p, c.p.wordSpanStartMark), at(c.p, c.p.wordSpanEndMark));
  return word.size() == 3 && Phone(c.p, word[0]).is(ph<"x">) && Phone(c.p, word[1]).isNasal() &&
         Phone(c.p, word[2]).is(ph<"d">);
}

std::int16_t dRule(const Around& c) {
  // The 15 needs both a negative context and the exact three-phone word; any other d after a nasal
  // is 25, even before a pause.
  if (c.prev.isNasal()) return c.negative && wordIsSchwaNasalD(c) ? 15 : 25;
  if (c.prev.is(ph<"l">) && !isPause(c.next)) return 40;
  if (c.prev && !c.prev.isConsonant() && c.prev.stress() == 1 && c.next.isVowel() && c.next.stress() != 1) return 25;
  if (c.prev.isStop()) {
    if (c.wordInitial) return 45;
    // In nasal d d, the second d gets 15 if the nasal and the first d share a word, since the
    // first one already carries the closure.
    if (c.prev.is(ph<"d">) && c.prev2.isNasal() && !c.wordInitial && c.sameWord(c.prev2, c.prev)) return 15;
    return 45;
  }
  // From here on the word's level is above the floor and the key is 1, so the longer values are
  // kept for stressed syllables.
  if (c.level <= c.p.stressFloor.value || c.key != 1) return 45;
  if (voicelessStop(c.next)) return 45;
  // A d followed by one consonant that closes the syllable counts as syllable-final. So d Z at a
  // syllable's end gives 55, and the 50 of the next Z row is left for a Z with more of its
  // syllable to come.
  if (c.syllableFinal || (c.next.isConsonant() && boundaryAt(c.next.end(), kStreamSyllable))) return 55;
  if (c.next.is(ph<"Z">)) return 50;
  return 70;
}

std::int16_t gRule(const Around& c) {
  if (c.prev.isNasal()) return 25;
  // A weak g before a pause skips this row, and reaches 70 unless a stop comes before it.
  if (c.weak && !isPause(c.next)) return 50;
  if (c.prev.isStop()) return 55;
  if (c.cur.stress() == 2 && !c.wordFinal && c.next.isConsonant()) return 50;
  if (c.next.isStop() && c.sameSyllable(c.cur, c.next)) return 60;
  return 70;
}

std::int16_t fRule(const Around& c) {
  if (isS(c.prev)) return 60;
  if (c.weak) return c.prev.obstruent() ? 70 : 100;
  // If a pause follows the next phone, the f is not shortened here: f t before a pause reaches 110
  // when no fricative precedes the f.
  if (!c.wordFinal && stopOrFricative(c.next) && !isPause(c.next2)) return 70;
  if (c.prev.isFricative()) return 80;
  if (isPause(c.next)) return 150;
  return 110;
}

std::int16_t vRule(const Around& c) {
  if (c.weak) {
    if (isPause(c.next)) return 100;
    if (c.wordFinal && c.next.is(ph<"D">)) return 30;
    return 50;
  }
  if (isPause(c.next)) return 150;
  // After a voiceless stop v keeps 70, after another obstruent 50. The check on the next phone
  // comes later, so the left side wins when both sides are obstruents.
  if (c.prev.obstruent()) return voicelessStop(c.prev) ? 70 : 50;
  if (c.next.obstruent()) return 60;
  if (c.wordFinal) return 60;
  return 80;
}

std::int16_t sRule(const Around& c) {
  if (isPause(c.next)) return c.prev.obstruent() ? 140 : 180;
  if (c.negative) return isS(c.next) ? 60 : 80;
  // Past this block the s has key 1 and a word level other than the floor, and its neighbours are
  // weighed in more detail.
  if (c.level == c.p.stressFloor.value || c.key != 1) {
    if (voicelessStop(c.next)) return 80;
    if (c.prev.obstruent()) return 80;
    return 100;
  }
  if (c.next.isFricative()) return isS(c.next) ? 85 : 90;
  if (c.prev.obstruent()) {
    // The last s of s t s in one word. With no pause after it, it gets 55, while the first s gets
    // 80 from the row that looks two phones ahead for a word end.
    if (c.prev.is(ph<"t">) && isS(c.prev2) && c.sameWord(c.prev2, c.prev) && c.sameWord(c.prev, c.cur)) return 55;
    if (c.prev.is(ph<"k">) && !c.sameWord(c.prev, c.cur)) return 120;
    if (c.syllableInitial && !c.wordFinal && c.next.sonorant()) return 100;
    return 80;
  }
  // The tests run from the strongest edge inwards: a pause after the stop gives 120, a syllable
  // start or word end 90, one more s or t closing the word 80, and anything else 60.
  if (voicelessStop(c.next)) {
    if (isPause(c.next2)) return 120;
    if (c.syllableInitial || c.wordFinal) return 90;
    if (c.next2.isAny({ph<"s">, ph<"t">}) && boundaryAt(c.next2.end(), kStreamWord)) return 80;
    return 60;
  }
  if (c.wordFinal) return 90;
  if (c.wordInitial) return 110;
  if (c.next.is(ph<"w">) && c.sameSyllable(c.cur, c.next)) return 100;
  if (!c.wordInitial && !c.wordFinal && c.prev.isVowel() && c.next.isVowel() && c.next.stress() == 2) return 100;
  return 140;
}

std::int16_t zRule(const Around& c) {
  // The pause row comes first, so a z there is long even in a negative context: 150 after r or R,
  // 110 after other phones.
  if (isPause(c.next)) return c.prev.isAny({ph<"r">, ph<"R">}) ? 150 : 110;
  if (c.negative) return 55;
  if (c.wordInitial) return 130;
  // All word-final cases are closed off here. The two longer values need a vowel or glide on the
  // right, 50 covers the rest.
  if (c.wordFinal) {
    if ((c.prev.isVowel() || c.prev.isGlide()) && c.next.isVowel()) return 85;
    if (c.prev.isConsonant() && !c.prev.isNasal() && (c.next.isVowel() || c.next.isGlide())) return 70;
    return 50;
  }
  // The next phone must exist before its stress is read, so a z with nothing after it is not taken
  // for one before an unstressed phone.
  if (c.next && c.next.stress() == 0) return 75;
  if (c.prev.is(ph<"d">) && c.sameSyllable(c.prev, c.cur)) return 80;
  if (c.next.isStop()) return 80;
  if (c.prev.isNasal() && c.next.is(ph<"l">)) return 60;
  return 100;
}

std::int16_t shRule(const Around& c) {
  // This rule collects its value instead of returning it, because the shortening after a fricative
  // at the end applies to whichever branch was taken. The 150 stands if no branch matches, as
  // between vowels in a key 1 syllable.
  std::int16_t ms = 150;
  if (c.prev.is(ph<"t">) && c.sameSyllable(c.prev, c.cur)) {
    if (c.negative) ms = 30;
    else if (c.next.is(ph<"y">)) ms = 110;
    else if (isPause(c.next)) ms = 130;
    else if (c.next.isStop() && c.sameSyllable(c.cur, c.next)) ms = 60;
    else ms = 80;
  } else if (isPause(c.next)) {
    ms = c.key == 0 ? 150 : 180;
  } else if (c.negative) {
    ms = 80;
  } else if (c.key == 0) {
    // Key 0 is settled before the rows for a stop or a following r, so those cannot raise it to
    // 120 or 130.
    ms = 100;
  } else if (c.wordFinal || c.next.obstruent()) {
    ms = 100;
  } else if (c.prev.isNasal()) {
    ms = 100;
  } else if (c.prev.isStop()) {
    ms = 120;
  } else if (c.syllableFinal && !c.wordFinal && c.next.is(ph<"r">)) {
    ms = 130;
  }
  // Two fricatives in a row share their time: a value of 100 drops to 66, and 150 to 99.
  if (c.prev.isFricative()) ms = static_cast<std::int16_t>(scaled(ms, 66, 100));
  return ms;
}

std::int16_t zhRule(const Around& c) {
  // The pause wins over the d, so Z in d Z is 100 at the end and 50 elsewhere.
  if (isPause(c.next)) return 100;
  if (c.prev.is(ph<"d">)) return 50;
  return 80;
}

std::int16_t thRule(const Around& c) {
  if (c.negative) return 70;
  // After a fricative, stop or nasal, T is halved to 35 if an s follows within the word, as in n T
  // s; otherwise it is 70.
  if (c.prev.isFricative() || c.prev.isStop() || c.prev.isNasal()) return !c.wordFinal && isS(c.next) ? 35 : 70;
  if (stopOrFricative(c.next)) return 70;
  if (c.cur.stress() == 1 && isPause(c.next)) return 150;
  return 90;
}

// The stress level of the word that ends where the phone starts, when a word ends there.
bool previousWordIsNegative(const Around& c) {
  // Several syncs can share one place. The walk runs along the chain from the first to the last of
  // them and must stop at the last, since the chain may lead on to other places.
  SyncNode* last = phonePlaceLast(c.cur.start());
  for (SyncNode* n = phonePlaceFirst(c.cur.start()); n; n = n->chainNext) {
    // The sync has to belong to the word stream before its back link there is read, and the link
    // has to be a token, because a link may also lead to another sync.
    if (n->takesPart(kStreamWord) && n->back[kStreamWord] && !n->back[kStreamWord]->isSync) {
      TokenNode* word = asToken(n->back[kStreamWord]);
      return fieldGet(c.p.stream(kStreamWord), kWordStressLevel, word->record) < c.p.stressFloor.value;
    }
    if (n == last) break;
  }
  // With no word ending here the answer is false, and dhRule then goes on to its ordinary weak
  // rows.
  return false;
}

std::int16_t dhRule(const Around& c) {
  if (isPause(c.prev) || c.chartInitial) return 15;
  if (c.weak) {
    // A weak D opening a word after a consonant is cut to 35 only if the word before it is below
    // the stress floor too; otherwise it gets 50, or 25 if it also ends its word.
    if (c.wordInitial && c.prev.isConsonant() && previousWordIsNegative(c)) return 35;
    if (c.wordFinal) return 25;
    return 50;
  }
  if (isPause(c.next)) return 120;
  if (c.wordFinal) return 70;
  return 60;
}

std::int16_t nRule(const Around& c) {
  // The first of two n's is 40 in every context, so this precedes even the negative rows.
  if (c.next.is(ph<"n">)) return 40;
  if (c.negative) {
    if (c.phraseInitial) return 75;
    if (c.prev.isVowel() && c.prev.stress() != 0 && c.next.isVowel() && c.next.stress() != 1) return 20;
    return 45;
  }
  // A stressed n is held at 100 before a pause, and also if one voiced stop or fricative stands
  // between it and the pause.
  if (c.cur.stress() == 1 && (isPause(c.next) || (c.next.voiced() && stopOrFricative(c.next) && isPause(c.next2))))
    return 100;
  if (c.prev.isAny({ph<"x">, ph<"X">}) && c.sameSyllable(c.prev, c.cur)) {
    // The word end is decided first: 90 before a pause or a d, 45 before anything else.
    if (c.wordFinal) return isPause(c.next) || c.next.is(ph<"d">) ? 90 : 45;
    if (c.next.isConsonant()) {
      if (isPause(c.next2)) return 90;
      // The n is longer, 70 against 50, when the syllable after its own starts with a phone of
      // stress 1.
      if (nextSyllableFirst(c).stress() == 1) return 70;
      return 50;
    }
    return 90;
  }
  if (c.wordFinal && c.next.isVowel()) return 45;
  // An n between vowels before a vowel without stress 1 nearly vanishes: 15 inside a word after a
  // vowel whose stress is not 1, 25 otherwise.
  if ((c.prev.isVowel() || c.prev.isGlide()) && c.next.isVowel() && c.next.stress() != 1)
    return !c.wordInitial && c.prev.stress() != 1 ? 15 : 25;
  if (c.syllableInitial && c.prev.isConsonant()) return !c.wordInitial && c.cur.stress() == 0 ? 45 : 60;
  if (!c.wordFinal && isS(c.next) && !isPause(c.next2)) return 45;
  if (c.prev.isAny({ph<"y">, ph<"w">}) && c.prev2.isVowel() && c.sameSyllable(c.prev, c.cur)) {
    // After a vowel and its y or w, the n loses a third of its 60 when a voiceless stop or a
    // fricative closes the same syllable behind it.
    bool closing = (voicelessStop(c.next) || c.next.isFricative()) && c.sameSyllable(c.cur, c.next);
    return closing ? 40 : 60;
  }
  // Unlike most blocks this one can fall through: a following s or z, for instance, matches
  // neither inner row and is judged below.
  if (stopOrFricative(c.next) && c.sameSyllable(c.cur, c.next)) {
    if (c.next.is(ph<"d">) && c.prev.isVowel()) return c.prev.isTense() ? 50 : 75;
    if (c.next.is(ph<"t">)) return 40;
  }
  if (c.syllableFinal && !c.wordFinal && c.next.isStop()) {
    if (c.prev.stress() != 1 && c.next.stress() == 0) return 30;
    if (c.level == c.p.stressFloor.value) return 50;
    return 60;
  }
  if (c.syllableFinal && c.wordFinal) return 70;
  if (isS(c.prev) && c.sameSyllable(c.prev, c.cur)) return 50;
  return 70;
}

// Consonants, then a pause, follow the phone.
bool consonantsThenPause(const Around& c) {
  // The walk ends at the first phone that is not a consonant, and only a pause there counts. An m
  // directly before a pause gives false, but mRule has answered that case already.
  Phone x = c.next;
  if (!x.isConsonant()) return false;
  while (x.isConsonant()) x = next(c.p, x);
  return isPause(x);
}

std::int16_t mRule(const Around& c) {
  if (isPause(c.next)) return 100;
  if (c.wordInitial) {
    if (c.prev.isVowel() && c.cur.stress() == 1) return 80;
    if (c.phraseInitial && c.cur.stress() == 1) return 100;
    return 45;
  }
  if (c.weak) {
    if (c.wordFinal || consonantsThenPause(c)) return 70;
    if (c.prev.stress() == 1) return 50;
    return 40;
  }
  // Before another labial in the same word the closure of the lips is shared, so the m is 50
  // whatever its key.
  if (!c.wordFinal && c.next.hasPlace(placeOf<"lab">)) return 50;
  if (c.next.voiced() && stopOrFricative(c.next) && boundaryAt(c.next.end(), kStreamSyllable)) {
    if (isPause(c.next2)) return 80;
    return c.key == 2 ? 40 : 60;
  }
  // The inner test is there because obstruent() can hold for a nasal in this code: a nasal before
  // the m gives 45, other obstruents 60.
  if (c.prev.obstruent()) return c.prev.isNasal() ? 45 : 60;
  if (c.syllableFinal && !c.wordFinal) return 60;
  if (c.next.isConsonant()) {
    if (!c.wordFinal) return stopOrFricative(c.next) && isPause(c.next2) ? 70 : 60;
    return c.next.is(ph<"n">) ? 55 : 90;
  }
  if (isS(c.prev) && c.sameSyllable(c.prev, c.cur)) return 45;
  if (c.key == 2 && c.prev.isVowel()) return 75;
  return 90;
}

std::int16_t ngRule(const Around& c) {
  if (isPause(c.next) || (c.next.isConsonant() && isPause(c.next2))) {
    // Within this block the key is tested first, so the long values up to 150 are reached in key 1
    // syllables alone.
    if (c.key != 1) return 85;
    if (c.next.is(ph<"k">)) return 85;
    if (c.next.isConsonant()) return 100;
    if (c.prev.isVowel() && c.prev.isLax() && !c.prev.isLow() && isPause(c.next)) return 150;
    return 120;
  }
  if (c.key != 1) return 60;
  if (c.next.sonorant() || !c.next.isConsonant()) return 70;
  if (c.sameWord(c.cur, c.next) && c.next.isStop() && c.next.hasPlace(placeOf<"vel">)) return 50;
  if (c.prev.isLow()) return 60;
  return 75;
}

std::int16_t glottalRule(const Around& c) {
  // The 1 is the smallest value any rule here returns: the phone all but disappears before a
  // glide, yet still has a length.
  if (c.negative) return c.wordFinal && c.next.isGlide() ? 1 : 60;
  return 90;
}

std::int16_t wRule(const Around& c) {
  if (c.negative) {
    if (c.wordInitial && isS(c.prev)) return 10;
    if (c.wordInitial && c.prev.isVowel()) return 40;
    return 25;
  }
  if (voicelessStop(c.prev) && c.sameSyllable(c.prev, c.cur)) return 20;
  if (isS(c.prev)) return 25;
  if (c.key == 0) return 20;
  return 50;
}

std::int16_t yRule(const Around& c) {
  if (c.negative) return 25;
  if (c.prev.obstruent() && c.sameSyllable(c.prev, c.cur)) return 10;
  // y before i has little movement of its own, so it is cut to 20, except after a pause, where it
  // keeps 50.
  if (!isPause(c.prev) && c.next.is(ph<"i">)) return 20;
  // This catches a y after a stop or fricative in another syllable, when a morph boundary lies
  // between; the same-syllable case was answered above.
  if (boundaryAt(c.cur.start(), kStreamMorph) && stopOrFricative(c.prev)) return 10;
  return 50;
}

std::int16_t lRule(const Around& c) {
  // The condition spans all three tests: at the chart's start, after an obstruent or after a pause
  // a word-initial l is 50, otherwise 80. An l after another l skips this row.
  if (c.wordInitial && !c.prev.is(ph<"l">)) return c.chartInitial || c.prev.obstruent() || isPause(c.prev) ? 50 : 80;
  if (c.prev.is(ph<"n">)) return 20;
  if (!c.wordInitial && ((c.prev.isConsonant() && c.prev.voiceless()) || (c.prev.isStop() && c.prev.voiced())))
    return 20;
  if (c.syllableInitial && !c.prev.isTense() && !c.prev.is(ph<"y">)) return 35;
  return 40;
}

std::int16_t rRule(const Around& c) {
  // b is a stop, so it has to be named before the general row that would cut the r to 10.
  if (c.prev.isAny({ph<"m">, ph<"b">})) return 30;
  if (!c.wordInitial && stopOrFricative(c.prev)) return 10;
  if (c.weak) return 40;
  return 50;
}

std::int16_t flapRule(const Around&) { return 20; }

// Releases (0: none).
std::int16_t pRelease(const Around& c) {
  // A release of 0 makes phoneContextG skip insertRelease altogether.
  if (c.negative) return 0;
  return c.next.isAny({ph<"p">, ph<"b">, ph<"m">}) ? 3 : 5;
}

std::int16_t tRelease(const Around& c) {
  // The tongue stays in place for t, d and n, so no release is made, whereas dRelease still gives
  // 3 in the same contexts.
  if (c.next.isAny({ph<"t">, ph<"d">, ph<"n">})) return 0;
  if (c.next.is(ph<"r">) && c.sameSyllable(c.cur, c.next)) return 15;
  if (c.next.isAny({ph<"g">, ph<"k">, ph<"b">, ph<"p">, ph<"S">, ph<"s">})) return 5;
  return 10;
}

std::int16_t kRelease(const Around& c) {
  if (c.next.isAny({ph<"k">, ph<"g">})) return 0;
  // The longest release of k, 25, needs a word level above the floor; otherwise k before l or r
  // goes on to the rows for 15 and 10.
  if (c.level > c.p.stressFloor.value && c.next.isAny({ph<"l">, ph<"r">}) && c.sameSyllable(c.cur, c.next)) return 25;
  if (!c.weak && (c.next.isVowel() || c.next.isGlide()) && c.sameSyllable(c.cur, c.next)) return 15;
  if (c.syllableInitial && c.prev.isVowel() && c.prev.stress() == 1) return 15;
  if (c.next.isNasal() && c.sameWord(c.cur, c.next)) return 15;
  if (c.cur.stress() == 1 && c.wordFinal && c.next.isVowel()) return 15;
  return 10;
}

std::int16_t bRelease(const Around& c) { return c.next.isAny({ph<"b">, ph<"p">, ph<"m">}) ? 3 : 5; }

std::int16_t dRelease(const Around& c) {
  // The d is released clearly, 15 against 10, when it stands between a voiced obstruent and a stop
  // made at another place.
  if (c.prev.obstruent() && c.prev.voiced() && c.next.isStop() && !c.next.hasPlace(placeOf<"alv">)) return 15;
  if (c.next.isAny({ph<"t">, ph<"d">, ph<"n">})) return 3;
  return 10;
}

std::int16_t gRelease(const Around& c) {
  if (c.next.isAny({ph<"g">, ph<"k">})) return 3;
  if (c.next.isVowel() && c.next.isTense() && c.next.isHigh() && c.next.stress() == 1) return 25;
  if (c.next.is(ph<"l">) && c.sameSyllable(c.cur, c.next)) return 20;
  return 15;
}

std::int16_t flapRelease(const Around&) { return 5; }
std::int16_t thRelease(const Around& c) { return c.negative ? 10 : 20; }

// The rule of each consonant, in the order the keys are tested, with its release rule.
struct ConsonantRule {
  // Compared with the current phone's name. A consonant missing from the table gets no rule and
  // keeps a duration of 0.
  std::int32_t key;
  std::int16_t (*duration)(const Around&);
  // Null where the phone has no release; the caller then leaves releaseMs at 0.
  std::int16_t (*release)(const Around&);
};

constexpr ConsonantRule kRules[] = {
    {ph<"p">, pRule, pRelease},       {ph<"t">, tRule, tRelease},   {ph<"k">, kRule, kRelease},
    {ph<"b">, bRule, bRelease},       {ph<"d">, dRule, dRelease},   {ph<"g">, gRule, gRelease},
    {ph<"F">, flapRule, flapRelease}, {ph<"f">, fRule, nullptr},    {ph<"v">, vRule, nullptr},
    {ph<"s">, sRule, nullptr},        {ph<"z">, zRule, nullptr},    {ph<"S">, shRule, nullptr},
    {ph<"Z">, zhRule, nullptr},       {ph<"T">, thRule, thRelease}, {ph<"D">, dhRule, nullptr},
    {ph<"n">, nRule, nullptr},        {ph<"m">, mRule, nullptr},    {ph<"G">, ngRule, nullptr},
    {ph<"?">, glottalRule, nullptr},  {ph<"w">, wRule, nullptr},    {ph<"y">, yRule, nullptr},
    {ph<"l">, lRule, nullptr},        {ph<"r">, rRule, nullptr},
};

}  // namespace

int phoneContextG(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return procedure(p, [&] {
    SyncNode* from = at(p, start);
    SyncNode* to = at(p, end);
    if (!from || !to) return kProcFailure;
    // Both ends are moved to the last phone sync of their place, so that comparing them tells
    // whether the range is empty, even if the marks stood on different syncs of one place.
    from = lastSyncRight(onStream(from, kStreamPhone), kStreamPhone);
    to = lastSyncRight(onStream(to, kStreamPhone), kStreamPhone);
    if (from == to) return kProcSuccess;
    for (TokenNode* t : phonesFrom(from, to)) {
      // The marks must stand on this phone before Around is built, because the context is read
      // from the program and not from the token.
      setMark(p, p.phoneStartMark, t->start);
      setMark(p, p.phoneEndMark, t->end);
      // A phone without a rule gets the minimum, never a length left over from the phone before.
      assignVariable(p, p.consonantMs, 0);
      // Cleared for each phone, since a rule without a release does not write it and the previous
      // stop's release would be inserted again.
      assignVariable(p, p.releaseMs, 0);
      Around c(p);
      for (const ConsonantRule& r : kRules) {
        if (!c.cur.is(r.key)) continue;
        assignVariable(p, p.consonantMs, r.duration(c));
        if (r.release) assignVariable(p, p.releaseMs, r.release(c));
        break;
      }
      LongCell duration(p.consonantMs.value);
      insertDuration(p, duration, p.phoneStartMark, p.phoneEndMark, p.msKindPhone);
      if (p.releaseMs.value != 0) insertRelease(p);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
