// The segment timing phase: the Ms time axis of each syllable and the shared writers of durations.
#include "miravel/tts/program/phonetic/segment_timing.h"

#include "miravel/tts/program/phonetic/consonant_durations.h"
#include "miravel/tts/program/phonetic/syllable_durations.h"
#include "miravel/tts/program/phonetic/transition_durations.h"
#include "miravel/tts/program/services/pronunciation.h"
#include "miravel/tts/runtime/kit.h"
#include "miravel/tts/runtime/primitives.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace phones;

// Gives the phones, pauses and gaps of the current syllable their places on the Ms stream, then
// works out when the syllable starts and ends. The steps communicate through marks and variables
// in the rule program: gaps and pauses are timed first, then the nucleus is marked, the timing
// span is laid around it, and the consonant and vowel rules fill it. Most durations pass through
// insertDuration, which applies lengthening, speaking rate and the minimum in one place.
constexpr std::uint8_t kSyllableOnly[] = {kStreamSyllable};
constexpr std::uint8_t kNewNode[] = {kTypedEnum8};  // a typed key list without keys: a sync node only

// When the two selectors differ, the invokePhoneContext wrappers skip their rule and still report
// success.
bool moduleOn(const RuleProgram& p) { return p.moduleSelector.value == p.module1.value; }

// Phones the pronunciation rules rewrite (or never make) before they reach these rules.
bool unexpectedPhone(const Phone& x) {
  return x.isAny(
      {ph<"J">, ph<"C">, ph<"h">, ph<"Q">, ph<"L">, ph<"@">, ph<"c@">, ph<"a@">, ph<"Aa">, ph<"H@">, ph<"Xx">});
}

// A new sync node of the phone stream directly after n, also bound into the syllable stream when asked.
SyncNode* newGapNode(RuleProgram& p, SyncNode* n, bool syllable) {
  // A gap is opened only where the phone stream goes on after n; otherwise the caller gets null.
  if (!n || !n->fwd[kStreamPhone]) return nullptr;
  MarkCell m = markAt(p, n), tail;
  setSpanStart(p, m);
  insertKeysAtStart(p, kStreamPhone, 1, kNewNode, false);
  storeSpanEnd(p, tail);
  SyncNode* gap = at(p, tail);
  // The caller asks for this only at the syllable's end node. The new node then directly follows
  // that end on the syllable stream as well, while gaps inside the syllable stay off it.
  if (gap && syllable && n->takesPart(kStreamSyllable)) chartBindSyncAfter(p, gap, n, kStreamSyllable);
  return gap;
}

// The word token that holds the position: the position moved left onto the word stream, and the word
// token after it.

// Rescales the Ms keys between two marks so that they add up to their sum * pct / 100.
void stretchSpan(RuleProgram& p, const MarkCell& a, const MarkCell& b, std::int16_t pct) {
  std::int32_t sum = msBetween(p, a, b);
  // The sum is taken before the span is selected and rescaled, and the division drops the
  // fraction: 55 ms at 90 per cent becomes 49.
  LongCell target(sum * pct / 100);
  setSpan(p, a, b);
  scaleSpanKeys(p, kStreamMs, target, 0);
}

}  // namespace

int runSegmentTimingPhase(RuleProgram& p) {
  return procedure(p, [&] {
    // The return codes are not tested, so a later step runs even when an earlier one reported
    // failure. The order matters: setTimingSpan reads the nucleus marks that phoneContextE sets,
    // and the times are summed only after the last token is written.
    insertPhoneTransitions(p);
    timePausesAfterWord(p);
    invokePhoneContextE(p);
    setTimingSpan(p);
    timeSyllableSegments(p);
    computeSyllableTimes(p);
    return kProcSuccess;
  });
}

int insertPhoneTransitions(RuleProgram& p) {
  return procedure(p, [&] {
    SyncNode* syllableStart = at(p, p.syllableStartMark);
    SyncNode* syllableEnd = at(p, p.syllableEndMark);
    if (!syllableStart || !syllableEnd) return kProcFailure;
    SyncNode* end = syllableEnd;
    if (syllableEnd != at(p, p.sentenceFirstMark)) end = lastSyncRight(end, kStreamSyllable);
    SyncNode* start = syllableStart;
    if (syllableStart == at(p, p.unitAnchorMark) && at(p, p.chartStartMark)) {
      // The first syllable of a sentence: the loop takes in what lies before it, and an h that
      // starts the sentence is breathed before its first phone.
      start = at(p, p.chartStartMark);
      Phone first = phoneAfter(p, syllableStart);
      // The breath needs two distinct nodes at one phone place, because its Ms token is put
      // between them and no phone may lie there.
      if (first.after() == afterOf<"h"> && start != syllableStart && samePhonePlace(start, syllableStart)) {
        assignMark(p, p.phoneLeadMark, p.chartStartMark);
        ShortCell d;
        aspirationMs(p, p.phoneLeadMark, p.syllableStartMark, d);
        LongCell duration(d.value);
        insertDuration(p, duration, p.phoneLeadMark, p.syllableStartMark, p.msKindTransition);
      }
    }
    start = lastSyncRight(start, kStreamPhone);
    end = lastSyncRight(end, kStreamPhone);
    kit::forEachToken(p, kStreamPhone, start, end, [&](TokenNode* t) {
      // An unexpected phone is only counted; it is timed like the others.
      if (unexpectedPhone(Phone(p, t))) ++p.phoneticCounters.unexpectedPhones;
      setMark(p, p.phoneStartMark, t->start);
      setMark(p, p.phoneEndMark, t->end);
      ChartNode* after = t->end->fwd[kStreamPhone];
      // A phone that already has a sync node after its end keeps that gap, so running over it
      // again does not open a second one.
      SyncNode* tail = after && after->isSync ? asSync(after) : newGapNode(p, t->end, t->end == syllableEnd);
      setMark(p, p.phoneTailMark, tail);
      ShortCell d;
      // The call receives only the duration cell and no position, so the start, end and tail marks
      // have to be set for this phone beforehand.
      invokePhoneContextH(p, d);
      LongCell duration(d.value);
      insertDuration(p, duration, p.phoneEndMark, p.phoneTailMark, p.msKindTransition);
      return true;
    });
    return kProcSuccess;
  });
}

int aspirationMs(RuleProgram& p, MarkCell&, MarkCell& second, ShortCell& duration) {
  return procedure(p, [&] {
    SyncNode* n = at(p, second);
    if (!n) return kProcFailure;
    TokenNode* word = chart::wordFromNodeAtOrBefore(n);
    Phone next = phoneAfter(p, n);
    std::int32_t level = word ? fieldGet(p.stream(kStreamWord), kWordStressLevel, word->record) : 0;
    std::int16_t threshold = p.stressFloor.value;
    // 75 ms holds unless the word's level lies off the floor. With a floor of 2, level 3 before a
    // phone of stress 1 gives 80, level 1 gives 50, and level 2 stays at 75. Without a word token
    // both tests fail and 75 stays too.
    std::int16_t ms = 75;
    if (next.stress() == 1 && word && level > threshold) ms = 80;
    else if (word && level < threshold) ms = 50;
    assignVariable(p, duration, ms);
    return kProcSuccess;
  });
}

int setDurationOne(RuleProgram& p, ShortCell& duration) {
  return procedure(p, [&] {
    assignVariable(p, duration, 1);
    return kProcSuccess;
  });
}

int insertDuration(RuleProgram& p, LongCell& duration, MarkCell& start, MarkCell& end, ShortCell& kind) {
  return procedure(p, [&] {
    // The minimum is applied last, so a fast rate cannot push a duration below it. For example, 20
    // ms lengthened by a fifth is 24, at 50 per cent 12, and a minimum of 15 would raise it to 15.
    // The caller's cell is changed in place, and timePausesAfterWord reads the final value back
    // from it.
    applyStressLengthening(p, duration);
    applyStretch(p, duration, start);
    std::int16_t least = kind.value == p.msKindTransition.value ? p.minTransitionMs.value : p.minPhoneMs.value;
    if (duration.value < least) assignVariable(p, duration, least);
    ShortCell key(static_cast<std::int16_t>(duration.value));
    if (at(p, start) && at(p, end)) {
      setSpan(p, start, end);
      insertValueToken(p, kStreamMs, key, 0);  // two marks at one position take no token
    }
    // A release leaves its final length in releaseMs even when no token was inserted;
    // insertRelease copies it from there into the phone's duration field.
    if (kind.value == p.msKindRelease.value) assignVariable(p, p.releaseMs, key.value);
    return kProcSuccess;
  });
}

int insertRelease(RuleProgram& p) {
  return procedure(p, [&] {
    SyncNode* end = at(p, p.phoneEndMark);
    if (!end || !end->takesPart(kStreamMs) || !end->back[kStreamMs] || end->back[kStreamMs]->isSync)
      return kProcFailure;  // the phone has no Ms token of its own to split
    // A bare sync node is inserted on the Ms stream just before the phone's end. The existing Ms
    // token stays in front of it, and the release token goes between it and the end.
    setSpanEnd(p, p.phoneEndMark);
    insertKeysAtEnd(p, kStreamMs, 1, kNewNode, false);
    storeSpanStart(p, p.releaseSplitMark);
    // releaseMs is read here as the requested length and overwritten by insertDuration with the
    // adjusted one, so the field written below agrees with the Ms token.
    LongCell release(p.releaseMs.value);
    insertDuration(p, release, p.releaseSplitMark, p.phoneEndMark, p.msKindRelease);
    setSpan(p, p.phoneStartMark, p.phoneEndMark);
    setShortFieldInSpan(p, kStreamPhone, kPhoneDuration, p.releaseMs.value, 0);
    return kProcSuccess;
  });
}

int applyStretch(RuleProgram& p, LongCell& duration, MarkCell& start) {
  return procedure(p, [&] {
    std::int16_t pct = p.stretchPct.value, next = p.stretchPctNext.value;
    if (pct == 100 && next == 100) return kProcSuccess;
    SyncNode* n = at(p, start);
    Phone after = phoneAfter(p, n);
    // Pauses of this manner keep their length at any rate; timePausesAfterWord measures them
    // against fixed pause lengths.
    if (after.isPause() && after.manner() == mannerOf<"VC">) return kProcSuccess;
    // Only a duration starting exactly at the word's end can fall under the next rate. Elsewhere,
    // and before phones that are neither h nor a vowel, the current rate applies.
    if (next != pct && n && n == at(p, p.synthWordEndMark)) {
      // A duration that starts where the word ends, with the rate changing there.
      if (after.after() == afterOf<"h">) {
        pct = next;
      } else if (after.isVowel()) {
        // The duration goes in unscaled for now, because setTimingSpan has yet to decide how the
        // gap is divided between the two syllables.
        assignVariable(p, p.deferredVowelStretch, 1);  // stretchAroundVoiceChange does it later
        return kProcSuccess;
      }
    }
    // For example, 80 ms at 150 per cent becomes 120.
    if (pct != 100) assignVariable(p, duration, scaled(duration.value, pct, 100));
    return kProcSuccess;
  });
}

int applyStressLengthening(RuleProgram& p, LongCell& duration) {
  return procedure(p, [&] {
    // Both conditions must hold for the extra fifth, which turns 100 ms into 120. The vowel does
    // not get it through insertDuration: distributeSyllableTarget applies it to the whole syllable
    // target instead.
    if (p.wordStress.value > p.nucleusStress.value && p.stressPosition.value == p.stressPos2.value)
      assignVariable(p, duration, scaled(duration.value, 12, 10));
    return kProcSuccess;
  });
}

int timePausesAfterWord(RuleProgram& p) {
  return procedure(p, [&] {
    if (p.lastSyllableBeforePause.value != 1) return kProcSuccess;
    SyncNode* wordEnd = at(p, p.synthWordEndMark);
    if (!wordEnd) return kProcFailure;
    SyncNode* from = lastSyncRight(wordEnd, kStreamPhone);
    SyncNode* to = lastSyncRight(lastSyncRight(wordEnd, kStreamWord), kStreamPhone);
    // The run is collected before the loop, so removing a pause does not break the walk over those
    // that follow.
    std::vector<TokenNode*> run = phonesFrom(from, to);
    std::int32_t previous = 0;  // the duration given to the pause before
    for (std::size_t i = 0; i < run.size(); ++i) {
      Phone pause(p, run[i]);
      if (!pause.isPause()) continue;
      SyncNode* s = pause.start();
      if (s->takesPart(kStreamMs) && s->fwd[kStreamMs] && !s->fwd[kStreamMs]->isSync) continue;  // timed already
      MarkCell a = markAt(p, pause.start()), b = markAt(p, pause.end());
      std::int32_t ms = 0;
      if (pause.manner() != mannerOf<"VC">) {
        ms = pause.duration();
      } else if (Phone second = next(p, pause); second.isPause()) {
        // Two pauses in a row: the second stands for both.
        if (second.manner() != mannerOf<"AP"> && second.duration() < p.pauseMinMs.value) {
          MarkCell c = markAt(p, second.start()), d = markAt(p, second.end());
          setSpan(p, c, d);
          setShortFieldInSpan(p, kStreamPhone, kPhoneDuration, p.pauseMinMs.value, 0);
        }
        removePausePhones(p, a, b);
        continue;
      } else if (previous == 0) {
        // A pause of this manner only fills up what the one before left short. With a minimum of
        // 100 ms, a previous pause of 60 leaves 40 for this one, while a previous pause of 100 or
        // more makes it superfluous and it is removed.
        ms = p.pauseFirstMs.value;
      } else if (previous < p.pauseMinMs.value) {
        ms = p.pauseMinMs.value - previous;
      } else {
        removePausePhones(p, a, b);
        continue;
      }
      LongCell duration(ms);
      insertDuration(p, duration, a, b, p.msKindPhone);
      // This is the length after insertDuration has stretched it and applied the minimum, so the
      // next pause is measured against what was really written.
      previous = duration.value;
    }
    return kProcSuccess;
  });
}

int removePausePhones(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return procedure(p, [&] {
    pronunciation::deletePhones(p, start, end);
    SyncNode* e = at(p, end);
    // The end node leaves the phone stream only when no phone follows it; otherwise it is still
    // needed as the start of that phone.
    if (e && e->takesPart(kStreamPhone) && (!e->fwd[kStreamPhone] || e->fwd[kStreamPhone]->isSync)) {
      setSpanStart(p, end);
      removeSpanStartBoundary(p, kStreamPhone);
    }
    return kProcSuccess;
  });
}

int phoneContextE(RuleProgram& p) {
  return procedure(p, [&] {
    selectStreams(p, 1, kSyllableOnly);  // the scan stays inside the syllable
    std::vector<TokenNode*> syllable =
        phonesFrom(at(p, p.syllableStartMark), at(p, p.syllableEndMark), kStreamSyllable);
    std::size_t v = 0;
    while (v < syllable.size() && !Phone(p, syllable[v]).isVowel()) ++v;
    if (v == syllable.size()) return kProcFailure;  // no vowel: the marks stay as they were
    // The nucleus is the vowel, at most one glide or liquid, and then at most one more liquid.
    // Vowel, glide, liquid gives three phones, but vowel, liquid, glide stops after the liquid.
    // Three is also the largest size inherentTarget has a row for.
    std::size_t last = v;
    if (last + 1 < syllable.size()) {
      Phone closing(p, syllable[last + 1]);
      if (closing.isGlide() || closing.isLiquid()) {
        ++last;
        if (last + 1 < syllable.size() && Phone(p, syllable[last + 1]).isLiquid()) ++last;
      }
    }
    setMark(p, p.nucleusStartMark, syllable[v]->start);
    setMark(p, p.nucleusEndMark, syllable[last]->end);
    return kProcSuccess;
  });
}

int setTimingSpan(RuleProgram& p) {
  return procedure(p, [&] {
    // The syllable before met a vowel across the gap, so this span starts at the previous timing
    // end, not at the syllable's start. The flag is cleared so that it serves one syllable only.
    if (p.hiatusCarry.value == 1) {
      assignMark(p, p.timingStartMark, p.previousTimingEndMark);
      assignVariable(p, p.hiatusCarry, 0);
    } else {
      SyncNode* start = at(p, p.syllableStartMark);
      if (phoneBefore(p, start).transition() == transitionOf<"tvoic"> && start && start->takesPart(kStreamPhone) &&
          start->back[kStreamPhone] && start->back[kStreamPhone]->isSync)
        start = asSync(start->back[kStreamPhone]);  // the voiced transition before belongs to it
      setMark(p, p.timingStartMark, start);
    }

    // The span ends with the nucleus by default; the cases below move the end only when a voiced
    // transition gap follows.
    assignMark(p, p.timingEndMark, p.nucleusEndMark);
    SyncNode* nucleusEnd = at(p, p.nucleusEndMark);
    ChartNode* last = nucleusEnd && nucleusEnd->takesPart(kStreamPhone) ? nucleusEnd->back[kStreamPhone] : nullptr;
    ChartNode* gap = nucleusEnd && nucleusEnd->takesPart(kStreamPhone) ? nucleusEnd->fwd[kStreamPhone] : nullptr;
    if (last && !last->isSync && gap && gap->isSync && Phone(p, asToken(last)).transition() == transitionOf<"tvoic">) {
      setMark(p, p.phoneTailMark, asSync(gap));
      Phone following = phoneAfter(p, nucleusEnd);
      if (following.isVowel()) {
        // A vowel follows in the next syllable: the gap is shared out between the two.
        assignVariable(p, p.hiatusCarry, 1);
        Phone first = phoneAfter(p, at(p, p.nucleusStartMark));
        // The gap is halved only when both vowels are stressed or both unstressed: 40 ms puts the
        // timing end 20 ms into it. Otherwise the end stays at the nucleus and the whole gap is
        // left to the next syllable. A gap of 1 ms or less cannot be divided.
        if ((first.stress() != 0) == (following.stress() != 0)) {
          std::int32_t g = msBetween(p, p.nucleusEndMark, p.phoneTailMark);
          if (g > 1) {
            LongCell half(scaled(g, 5, 10));
            setSpanStart(p, p.nucleusEndMark);
            setSpanStartOffset(p, kStreamMs, half);
            storeSpanStart(p, p.timingEndMark);
          }
        }
      } else {
        // Before anything other than a vowel, the whole gap counts towards this syllable.
        assignMark(p, p.timingEndMark, p.phoneTailMark);
      }
    }

    // This has to come after the timing end is chosen, because the rate changes at that point
    // within the gap.
    if (p.deferredVowelStretch.value == 1) stretchAroundVoiceChange(p);
    return kProcSuccess;
  });
}

int stretchAroundVoiceChange(RuleProgram& p) {
  return procedure(p, [&] {
    SyncNode* wordEnd = at(p, p.wordSpanEndMark);
    SyncNode* after = wordEnd && wordEnd->takesPart(kStreamPhone) ? chartNext(p, wordEnd, kStreamPhone) : nullptr;
    MarkCell pMark = markAt(p, after);
    if (wordEnd && wordEnd == at(p, p.nucleusEndMark)) {
      // The part of the gap up to the timing end keeps the word's own rate and the rest takes the
      // next one. A 40 ms gap split in half, at rates of 100 and 50, becomes 20 and 10 ms. If the
      // timing end is still at the nucleus end, only the second stretch applies.
      if (at(p, p.nucleusEndMark) != at(p, p.timingEndMark))
        stretchSpan(p, p.nucleusEndMark, p.timingEndMark, p.stretchPct.value);
      if (at(p, p.timingEndMark) != at(p, p.phoneTailMark) && after)
        stretchSpan(p, p.timingEndMark, pMark, p.stretchPctNext.value);
    } else if (after) {
      stretchSpan(p, p.wordSpanEndMark, pMark, p.stretchPctNext.value);
    }
    assignVariable(p, p.deferredVowelStretch, 0);
    return kProcSuccess;
  });
}

int timeSyllableSegments(RuleProgram& p) {
  return procedure(p, [&] {
    // The stretches before and after the nucleus come first. phoneContextF ends by giving the
    // vowel what is left of the syllable target after the Ms already on the timing span, so it has
    // to run last.
    invokePhoneContextG(p, p.syllableStartMark, p.nucleusStartMark);
    invokePhoneContextG(p, p.nucleusEndMark, p.syllableEndMark);
    invokePhoneContextF(p);
    return kProcSuccess;
  });
}

int computeSyllableTimes(RuleProgram& p) {
  return procedure(p, [&] {
    // With phoneEndMs at 500, 120 ms from the origin to the syllable and 180 ms inside it, the
    // syllable runs from 620 to 800.
    std::int32_t start = p.phoneEndMs.value + msBetween(p, p.timeOriginMark, p.syllableStartMark);
    assignVariable(p, p.syllableStartMs, start);
    assignVariable(p, p.syllableEndMs, start + msBetween(p, p.syllableStartMark, p.syllableEndMark));
    return kProcSuccess;
  });
}

int invokePhoneContextE(RuleProgram& p) {
  return procedure(p, [&] {
    if (moduleOn(p)) phoneContextE(p);
    return kProcSuccess;
  });
}

int invokePhoneContextF(RuleProgram& p) {
  return procedure(p, [&] {
    if (moduleOn(p)) phoneContextF(p);
    return kProcSuccess;
  });
}

int invokePhoneContextG(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return procedure(p, [&] {
    if (moduleOn(p)) phoneContextG(p, start, end);
    return kProcSuccess;
  });
}

int invokePhoneContextH(RuleProgram& p, ShortCell& duration) {
  return procedure(p, [&] {
    if (moduleOn(p)) phoneContextH(p, duration);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
