// The syllable target and the vowel's duration.
#include "miravel/tts/program/phonetic/syllable_durations.h"

#include <algorithm>
#include <vector>

#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/phonetic/segment_timing.h"
#include "miravel/tts/runtime/kit.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace phones;

// The nucleus of the current syllable and the phones around it.
struct Nucleus {
  std::vector<TokenNode*> tokens;
  Phone first, last, after, before;

  explicit Nucleus(RuleProgram& p) {
    SyncNode* start = at(p, p.nucleusStartMark);
    SyncNode* end = at(p, p.nucleusEndMark);
    if (!start || !end) return;
    tokens = phonesFrom(start, end);
    if (tokens.empty()) return;
    first = Phone(p, tokens.front());
    last = Phone(p, tokens.back());
    after = next(p, last);
    before = prev(p, first);
  }
  bool empty() const { return tokens.empty(); }
  std::size_t size() const { return tokens.size(); }
};

// syllableTargetMs := syllableTargetMs * num / den; a rule that applied a factor has succeeded.
int factor(RuleProgram& p, std::int32_t num, std::int32_t den) {
  assignVariable(p, p.syllableTargetMs, scaled(p.syllableTargetMs.value, num, den));
  return kProcSuccess;
}

bool negativeWord(const RuleProgram& p) { return p.wordStressLevel.value < p.stressFloor.value; }

// The phone the pronunciation rules would have rewritten this one to, for the rows of the inherent target:
// the vowels without a place of their own, and the syllabic l and schwa.
std::int32_t rewrittenKey(std::int32_t k) {
  struct Rewrite {
    std::int32_t from, to;
  };
  static constexpr Rewrite kRewrites[] = {{ph<"c@">, ph<"c">}, {ph<"a@">, ph<"a">}, {ph<"Aa">, ph<"A">},
                                          {ph<"H@">, ph<"H">}, {ph<"Xx">, ph<"X">}, {ph<"L">, ph<"l">},
                                          {ph<"@">, ph<"x">}};
  for (const Rewrite& r : kRewrites)
    if (r.from == k) return r.to;
  return k;
}

// A copy of the token as the phone it is rewritten to (its fields those of that phone, its stress kept).
Phone rewritten(const RuleProgram& p, const Phone& x, TokenNode& copy) {
  if (!x || rewrittenKey(x.key()) == x.key()) return x;
  copy = *x.token();
  chartInitTokenData(p, kStreamPhone, copy.record, rewrittenKey(x.key()));
  fieldSet(p.stream(kStreamPhone), kPhoneStress, copy.record, x.stress());
  return Phone(p, &copy);
}

// The Ms token of a sonorant of the nucleus, through insertDuration.
void sonorantToken(RuleProgram& p, TokenNode* t, std::int32_t ms) {
  MarkCell a = markAt(p, t->start), b = markAt(p, t->end);
  LongCell duration(ms);
  insertDuration(p, duration, a, b, p.msKindPhone);
}

// The syllable token after the current syllable, or null.
TokenNode* nextSyllable(const RuleProgram& p) {
  return tokenRight(onStream(at(p, p.syllableEndMark), kStreamSyllable, true), kStreamSyllable);
}

std::int32_t syllableKey(const RuleProgram& p, const TokenNode* t) {
  return fieldGet(p.stream(kStreamSyllable), 0, t->record);
}

}  // namespace

int phoneContextF(RuleProgram& p) {
  return procedure(p, [&] {
    inherentTarget(p);
    if (contextFactorsNoPause(p) != kProcSuccess) prePausalFactors(p);
    neighbourFactors(p);
    distributeSyllableTarget(p);
    return kProcSuccess;
  });
}

int inherentTarget(RuleProgram& p) {
  return procedure(p, [&] {
    Nucleus n(p);
    if (n.empty()) return kProcFailure;
    TokenNode firstCopy{}, lastCopy{};
    Phone first = rewritten(p, n.first, firstCopy);
    Phone last = rewritten(p, n.last, lastCopy);
    auto target = [&](std::int32_t ms) {
      assignVariable(p, p.syllableTargetMs, ms);
      return kProcSuccess;
    };
    if (n.size() == 1 && first.isVowel()) {
      if (first.isAny({ph<"x">, ph<"X">})) return target(70);
      if (first.isLax() && first.isHigh()) return target(75);
      if (first.isLax() && first.isMid()) return target(85);
      if (first.isTense() && first.isHigh()) return target(100);
      if (first.is(ph<"R">) && first.stress() == 0) return target(100);
      if (first.isTense() && first.isMid()) return target(120);
      if (first.isLow()) return target(130);
      if (first.isAny({ph<"n">, ph<"m">})) {
        Phone after = n.after;
        return target(after.is(ph<"n">) && !boundaryBetween(n.last, after, kStreamWord) ? 40 : 100);
      }
    }
    if (n.size() == 2 && last.isGlide()) {
      if (!last.is(ph<"w">)) return target(130);
      target(140);
      sonorantToken(p, n.tokens[1], 20);
      return kProcSuccess;
    }
    if (n.size() == 3) {
      target(180);
      sonorantToken(p, n.tokens[1], 0);
      sonorantToken(p, n.tokens[2], 40);
      return kProcSuccess;
    }
    if (last.is(ph<"l">)) {  // also a syllabic l on its own
      if (first.isAny({ph<"I">, ph<"U">})) target(125);
      else if (first.isAny({ph<"H">, ph<"x">, ph<"X">, ph<"E">})) target(130);
      else if (first.is(ph<"A">)) target(165);
      else if (first.isAny({ph<"e">, ph<"c">})) target(160);
      else target(150);
      sonorantToken(p, n.tokens.back(), 40);
      return kProcSuccess;
    }
    if (last.is(ph<"r">)) {
      if (first.isAny({ph<"e">, ph<"E">})) target(160);
      else if (first.isAny({ph<"u">, ph<"U">})) target(130);
      else target(140);
      sonorantToken(p, n.tokens.back(), 30);
      return kProcSuccess;
    }
    return kProcFailure;  // no row: the target of the syllable before stays
  });
}

int contextFactorsNoPause(RuleProgram& p) {
  return procedure(p, [&] {
    if (p.pauseAfterWord.value == 1) return kProcFailure;
    if (p.syllableStress.value == 0 && negativeWord(p)) {
      Nucleus n(p);
      bool voicedNext = (n.after.isConsonant() && n.after.voiced()) || n.after.is(ph<"F">);
      if (voicedNext || samePhonePlace(at(p, p.nucleusEndMark), at(p, p.wordSpanEndMark))) factor(p, 12, 10);
      return kProcFailure;
    }
    voicedContextFactors(p);
    wordFinalNucleusFactors(p);
    if (negativeWord(p)) factor(p, 75, 100);
    return kProcSuccess;
  });
}

int voicedContextFactors(RuleProgram& p) {
  return procedure(p, [&] {
    Nucleus n(p);
    if (n.empty() || !((n.after.isConsonant() && n.after.voiced()) || n.after.is(ph<"F">))) return kProcSuccess;
    const Phone& vowel = n.first;
    const Phone& last = n.last;
    const Phone& after = n.after;
    if (negativeWord(p) && last.is(ph<"A">)) return kProcSuccess;
    if (p.isWordLastSyllable.value == 0 && (last.is(ph<"e">) || last.isLow() || !last.isVowel()))
      return factor(p, 12, 10);
    const bool plusT = after.ghost() == ghostOf<"+t">;
    if (!boundaryAt(at(p, p.nucleusEndMark), kStreamSyllable)) {
      // The consonant closes the syllable.
      if (((last.isTense() && !last.isHigh()) || last.is(ph<"a">) || last.isGlide()) && plusT) return kProcSuccess;
      if (last.isTense() && last.isHigh()) return factor(p, plusT ? 13 : 17, 10);
      if (p.syllableStress.value != 1) return factor(p, 13, 10);
      if (p.wordStressLevel.value <= p.stressFloor.value && n.size() == 2 && vowel.is(ph<"e">) && last.is(ph<"r">))
        return factor(p, 12, 10);
      if (after.isNasal() && !boundaryAt(after.end(), kStreamWord)) {
        Phone third = next(p, after);
        if (third.isConsonant() && !third.voiced()) return factor(p, vowel.isTense() ? 13 : 12, 10);
      }
      if (last.is(ph<"A">) && after.isNasal()) return factor(p, 14, 10);
      if (vowel.isLax() && !vowel.isLow() && plusT) return factor(p, 125, 100);
      return factor(p, 15, 10);
    }
    // The syllable ends with the nucleus.
    std::vector<TokenNode*> syllable =
        phonesFrom(at(p, p.syllableStartMark), at(p, p.syllableEndMark), kStreamSyllable);
    Phone lastOfSyllable = syllable.empty() ? Phone() : Phone(p, syllable.back());
    if (lastOfSyllable.stress() != 1 || vowel.isTense() || vowel.isLow()) return factor(p, 11, 10);
    if (vowel.isLax() && !vowel.isLow() && samePhonePlace(at(p, p.nucleusStartMark), at(p, p.syllableStartMark)))
      return factor(p, 12, 10);
    if (after.is(ph<"F">)) return factor(p, 13, 10);
    factor(p, 11, 10);
    return kProcSuccess;
  });
}

int wordFinalNucleusFactors(RuleProgram& p) {
  return procedure(p, [&] {
    if (!samePhonePlace(at(p, p.nucleusEndMark), at(p, p.wordSpanEndMark))) return kProcSuccess;
    Nucleus n(p);
    const Phone& last = n.last;
    if (!last) return kProcSuccess;
    if (last.isVowel() && last.isTense() && last.stress() == 0) factor(p, 12, 10);
    else if (last.isVowel() && last.is(ph<"o">) && last.stress() == 2) factor(p, 12, 10);
    else if (last.isVowel() && last.isTense()) factor(p, 14, 10);
    else if (last.isGlide() || last.is(ph<"R">)) factor(p, 15, 10);
    else if (!last.isVowel() && last.stress() != 0) factor(p, 14, 10);
    else if (last.is(ph<"c">)) factor(p, 12, 10);
    return kProcSuccess;
  });
}

int prePausalFactors(RuleProgram& p) {
  return procedure(p, [&] {
    if (p.pauseAfterWord.value != 1) return kProcSuccess;
    if (prePausalFinalFactors(p) != kProcSuccess && prePausalStressedFactors(p) != kProcSuccess) factor(p, 11, 10);
    return kProcSuccess;
  });
}

int prePausalFinalFactors(RuleProgram& p) {
  return procedure(p, [&] {
    if (p.isWordLastSyllable.value != 1) return kProcFailure;
    Nucleus n(p);
    const Phone& vowel = n.first;
    const Phone& last = n.last;
    const Phone& after = n.after;
    SyncNode* nucleusEnd = at(p, p.nucleusEndMark);
    if (p.syllableStress.value == 0) {
      if (n.size() == 2) factor(p, 12, 10);
      else if ((after.voiced() && (after.isStop() || after.isFricative())) || after.isNasal()) factor(p, 16, 10);
      else factor(p, 14, 10);
      if (last.is(ph<"l">)) {
        MarkCell l = markAt(p, last.start());
        LongCell total(50);
        setSpan(p, l, p.nucleusEndMark);
        scaleSpanKeys(p, kStreamMs, total, 0);
      }
      return kProcSuccess;
    }
    const bool wordEnd = boundaryAt(nucleusEnd, kStreamWord);
    if (negativeWord(p) && (!wordEnd || (n.size() == 1 && vowel.is(ph<"R">)))) return factor(p, 17, 10);
    Phone closing = after.isNasal() ? next(p, after) : after;
    if (closing.isConsonant() && !closing.voiced())
      return factor(p, n.size() == 1 && vowel.isLax() && !vowel.isLow() ? 18 : 16, 10);
    if (n.size() == 2 && last.is(ph<"l">) &&
        (wordEnd || (after.voiced() && !after.sonorant() && boundaryAt(after.end(), kStreamWord)))) {
      if (vowel.isLow()) return factor(p, vowel.isFront() ? 19 : 20, 10);
      return factor(p, 19, 10);
    }
    if (last.is(ph<"r">) && ((vowel.stress() == 1 && vowel.isTense()) || vowel.isLow())) return factor(p, 18, 10);
    if (last.isAny({ph<"l">, ph<"r">})) return factor(p, 17, 10);
    if (vowel.isLax() && !vowel.isLow()) return factor(p, p.syllableStress.value == 1 ? 25 : 22, 10);
    if (p.syllableStress.value == 2) {
      if (vowel.isTense()) return factor(p, 19, 10);
      if (n.size() == 1) return factor(p, 17, 10);
      return factor(p, 19, 10);
    }
    if (after.voiced()) return factor(p, 23, 10);
    factor(p, 20, 10);
    return kProcSuccess;
  });
}

int prePausalStressedFactors(RuleProgram& p) {
  return procedure(p, [&] {
    if (p.syllableStress.value != 1) return kProcFailure;
    Nucleus n(p);
    const Phone& vowel = n.first;
    const Phone& last = n.last;
    TokenNode* following = nextSyllable(p);
    const bool wordFinal =
        boundaryAt(at(p, p.syllableEndMark), kStreamWord) || (following && boundaryAt(following->end, kStreamWord));
    if (n.size() == 1 && vowel.isLax() && vowel.backness() != backnessOf<"cent"> && !vowel.isLow())
      return factor(p, wordFinal ? 14 : 13, 10);
    if (n.size() >= 2 && Phone(p, n.tokens[1]).isAny({ph<"l">, ph<"r">, ph<"w">})) {
      if (vowel.stress() == 1 && !wordFinal) return kProcSuccess;
      return factor(p, 12, 10);
    }
    if (last.is(ph<"y">)) return factor(p, n.after.voiced() ? 14 : 11, 10);
    if (n.size() == 1 && vowel.isLow() && n.after.voiceless()) return factor(p, 12, 10);
    if (last.isVowel() && last.isTense() && last.isMid()) return factor(p, 12, 10);
    if (last.isVowel() && (last.isTense() || last.isLow()) && !wordFinal) return factor(p, 11, 10);
    if (n.size() == 3) return factor(p, 12, 10);
    factor(p, 14, 10);
    return kProcSuccess;
  });
}

int neighbourFactors(RuleProgram& p) {
  static constexpr std::uint8_t kWordOnly[] = {kStreamWord};
  return procedure(p, [&] {
    selectStreams(p, 1, kWordOnly);  // the neighbours are looked for inside the word
    Nucleus n(p);
    if (n.empty()) return kProcFailure;
    const Phone& first = n.first;
    const Phone& last = n.last;
    const Phone after = boundaryBetween(last, n.after, kStreamWord) ? Phone() : n.after;
    const Phone before = boundaryBetween(n.before, first, kStreamWord) ? Phone() : n.before;
    TokenNode* following = nextSyllable(p);
    const bool syllableWordFinal = boundaryAt(at(p, p.syllableEndMark), kStreamWord);

    // Group 1: the first row that holds.
    if (p.syllableStress.value == 1 && after.voiced() && after.isFricative() &&
        !boundaryBetween(last, after, kStreamSyllable)) {
      factor(p, 11, 10);
    } else if (first.stress() == 2 && n.size() == 2) {
      factor(p, 9, 10);
    } else if (last.isVowel() && last.stress() == 0 && last.isLow() && !syllableWordFinal && following &&
               syllableKey(p, following) == 1 && !boundaryAt(following->end, kStreamWord)) {
      factor(p, 9, 10);
    } else if ((last.stress() == 1 || last.is(ph<"R">)) && (after.isVowel() || after.isGlide()) &&
               after.stress() == 0) {
      if (last.is(ph<"R">) && last.stress() == 0) factor(p, 11, 10);
      else if (last.isVowel() && last.isTense() && last.isHigh()) factor(p, 11, 10);
      else if (first.isHigh()) factor(p, 12, 10);
      else if (n.size() == 2 && last.is(ph<"r">)) factor(p, 11, 10);
      else factor(p, 12, 10);
    }

    // Group 2.
    if (before.transition() == transitionOf<"asp">) factor(p, 9, 10);

    // Group 3, only for a word at or below the threshold.
    if (p.wordStressLevel.value <= p.stressFloor.value) {
      static constexpr auto kThat = keys::letters("that");
      setSpanStart(p, p.wordSpanStartMark);
      bool that = last.is(ph<"x">) && gotoStreamRight(p, kStreamInp) == 0 &&
                  matchKeys(p, kStreamInp, kThat.count, kThat.data()) == 0;
      if (that) assignVariable(p, p.syllableTargetMs, 85);
      else if (p.wordStressLevel.value == p.stressFloor.value) factor(p, 9, 10);
      else if (last.is(ph<"A">)) factor(p, 8, 10);
      else factor(p, 9, 10);
    }
    return kProcSuccess;
  });
}

// The target bounds the whole timing span: the onset before the nucleus (its consonants and their
// transitions), the sonorants that close the nucleus and the transition after it are charged to it, and the
// vowel gets what they leave. A vowel is never left less than 35 per cent of its target: a long onset first
// gives up to a tenth of its own time (its consonants are said a little faster), and what it cannot give
// lengthens the syllable. Charged without that floor, an onset as long as the target left its vowel the 3 ms minimum
// (51 of the 84 vowels of the paragraph that begins "The morning was cold and grey when we left the house."
// came out at 3 to 10 ms) and ordinary prose ran at 225 words a minute; not charged at all, every onset came
// on top of its target and ordinary prose ran at 147, where the rules make 100 per cent the rate of 178.
int distributeSyllableTarget(RuleProgram& p) {
  return procedure(p, [&] {
    constexpr std::int32_t kVowelLeastPct = 35;  // of the target
    constexpr std::int32_t kOnsetLeastPct = 90;  // of the onset's own time
    Nucleus n(p);
    if (n.empty() || !at(p, p.timingStartMark) || !at(p, p.timingEndMark)) return kProcFailure;
    const std::int32_t charged = msBetween(p, p.timingStartMark, p.timingEndMark);  // all of the span but the vowel
    setMark(p, p.phoneEndMark, n.first.end());
    applyStressLengthening(p, p.syllableTargetMs);
    assignVariable(p, p.syllableTargetMs, scaled(p.syllableTargetMs.value, p.stretchPct.value, 100));
    const std::int32_t target = p.syllableTargetMs.value;
    const std::int32_t least = scaled(target, kVowelLeastPct, 100);
    std::int32_t vowel = target - charged;
    if (vowel < least) {
      const std::int32_t onset = msBetween(p, p.timingStartMark, p.nucleusStartMark);
      const std::int32_t given = std::min(least - vowel, onset - scaled(onset, kOnsetLeastPct, 100));
      if (given > 0) {
        LongCell rest(onset - given);
        setSpan(p, p.timingStartMark, p.nucleusStartMark);
        scaleSpanKeys(p, kStreamMs, rest, 0);
      }
      vowel = least;
    }
    ShortCell key(static_cast<std::int16_t>(vowel));
    setSpan(p, p.nucleusStartMark, p.phoneEndMark);
    insertValueToken(p, kStreamMs, key, 0);
    enforceMinimumDurations(p, p.timingStartMark, p.timingEndMark);
    return kProcSuccess;
  });
}

int enforceMinimumDurations(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return procedure(p, [&] {
    msBetween(p, start, end);  // both on the Ms stream
    SyncNode* from = lastSyncRight(at(p, start), kStreamMs);
    SyncNode* to = lastSyncRight(at(p, end), kStreamMs);
    if (!from || !to) return kProcFailure;
    // The short tokens are found first and replaced after the walk, which must not unlink what it visits.
    struct Raise {
      SyncNode *start, *end;
      std::int16_t least;
    };
    std::vector<Raise> raises;
    kit::forEachToken(p, kStreamMs, from, to, [&](TokenNode* t) {
      // A gap: the phone stream goes on from the token's start without a phone.
      const bool gap =
          t->start->takesPart(kStreamPhone) && t->start->fwd[kStreamPhone] && t->start->fwd[kStreamPhone]->isSync;
      std::int16_t least = gap ? p.minTransitionMs.value : p.minPhoneMs.value;
      if (fieldGet(p.stream(kStreamMs), 0, t->record) < least) raises.push_back({t->start, t->end, least});
      return true;
    });
    for (const Raise& r : raises) {
      MarkCell a = markAt(p, r.start), b = markAt(p, r.end);
      ShortCell key(r.least);
      setSpan(p, a, b);
      insertValueToken(p, kStreamMs, key, 0);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
