// The phonetic phase: phones and pause runs on the time axis, their targets, reports and requests.
#include "miravel/tts/program/phonetic/phonetic_phase.h"

#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/phonetic/synthesis_request.h"
#include "miravel/tts/program/phonetic/track_targets.h"
#include "miravel/tts/program/services/phonetic.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace phones;

// Turns a syllable into timed phones: each gets its times, then targets from the context rules,
// then a report and synthesis request. A running clock ties the calls together: phoneEndMs is the
// time at timeOriginMark, and later times are counted on from it. So computePhoneTimes comes
// before whatever reads the times, and runPhoneContextRules after it, since that moves
// timeOriginMark to the phone's end. Pauses go through flushPhoneticSpan, which advances the same
// clock over a whole run. Voice settings and defaults are refreshed at the first syllable of a
// word.
void set(RuleProgram& p, ShortCell& v, std::int32_t value) { assignVariable(p, v, value); }

// The time between two marks as the phase takes it: a 16-bit number.
std::int32_t shortMs(RuleProgram& p, const MarkCell& a, const MarkCell& b) {
  // The sum wraps beyond 32767: a stretch of 40000 ms would come out as -25536.
  return static_cast<std::int16_t>(msBetween(p, a, b));
}

// The rest value of each track, in track order.
constexpr std::int16_t kRestValues[28] = {1000, 500, 1000, 1500, 4000, 4500, 100, 100, 100, 100, 100, 270, 270, 500,
                                          500,  0,   50,   0,    0,    0,    0,   0,   0,   0,   0,   0,   0,   0};

// The sentence ends at n: n stands where the sentence unit the text phase closed ends, after the pause that
// closes it (the text phase's own sentenceEndMark is the end of the last word, before that pause).
bool atSentenceEnd(const RuleProgram& p, SyncNode* n) { return samePhonePlace(n, at(p, p.chunkInputEndMark)); }

// One pause run: from phoneStartMark to the end of the run, its times, targets, report and request.
void flushPauseRun(RuleProgram& p, SyncNode* runEnd) {
  setMark(p, p.phoneEndMark, runEnd);
  // Sets phoneTailMark, which the tail time, the hold and the report below all read.
  extendPauseEnd(p);
  // The order matters, as each line reads a time that a later one overwrites. With phoneEndMs 500,
  // tailEndMs 510, a pause of 200 and no tail, gapStartMs becomes 500, phoneStartMs 510, and both
  // phoneEndMs and tailEndMs 710.
  assignValue(p, p.gapStartMs, p.phoneEndMs);
  assignValue(p, p.phoneStartMs, p.tailEndMs);
  assignVariable(p, p.phoneEndMs, p.tailEndMs.value + msBetween(p, p.phoneStartMark, p.phoneEndMark));
  assignVariable(p, p.tailEndMs, p.phoneEndMs.value + shortMs(p, p.phoneEndMark, p.phoneTailMark));
  // writeRestFrame puts the template's sample rate into the current voice, so the settings are
  // computed after it to pick up that rate.
  if (p.noFinalWordFlag.value == 1) {
    writeRestFrame(p, p.phoneStartMs.value, p.phoneEndMs.value);
    computeSynthesisSettings(p);
  } else {
    resetPhoneTargets(p);
    writePhoneTargets(p);
  }
  // The pause that ends the sentence closes the synthesizer.
  LongCell hold(atSentenceEnd(p, at(p, p.phoneTailMark)) ? 0 : p.holdMs.value);
  reportAndSynthesize(p, p.synthesisTag, p.phoneStartMark, p.phoneTailMark, p.gapStartMs, p.phoneEndMs, hold);
  // phoneEndMs now holds the time of this mark, which is what computePhoneTimes counts the next
  // gap from.
  assignMark(p, p.timeOriginMark, p.phoneEndMark);
  reportInputPosition(p, p.phoneTailMark);
}

}  // namespace

int runPhoneticPhase(RuleProgram& p) {
  return procedure(p, [&] {
    // The settings come before the defaults, because computeVoiceDefaults reads the
    // cascadeFormants and smallFemaleVoice that computeSynthesisSettings has chosen.
    if (p.syllableInWord.value == 1) {
      computeSynthesisSettings(p);
      computeVoiceDefaults(p);
      if (at(p, p.syllableStartMark) && at(p, p.syllableStartMark) == at(p, p.unitAnchorMark)) {
        // The first syllable of a sentence: the pauses that open the chart go first.
        SyncNode* n = onStream(lastSyncRight(at(p, p.chartStartMark), kStreamPhone), kStreamCharCount, false);
        MarkCell counted = markAt(p, n);
        reportInputPosition(p, counted);
        flushPhoneticSpan(p, p.chartStartMark);
      }
    }
    // Every syllable starts again at part 0, so the search for its nucleus does not carry over
    // from the one before.
    resetSyllablePart(p);
    writeSyllableSourceTracks(p);
    SyncNode* from = lastSyncRight(at(p, p.syllableStartMark), kStreamPhone);
    SyncNode* limit = lastSyncRight(at(p, p.syllableEndMark), kStreamPhone);
    // A syllable with no phone between its ends is not a failure; it just produces no request.
    if (!from || !limit || from == limit) return kProcSuccess;
    for (TokenNode* t : phonesFrom(from, limit)) {
      setMark(p, p.phoneStartMark, t->start);
      setMark(p, p.phoneEndMark, t->end);
      // The times come first: writeOnsetAspiration fills the stretch from gapStartMs to
      // phoneStartMs, and both are set here.
      computePhoneTimes(p);
      if (samePhonePlace(t->start, at(p, p.wordSpanStartMark)) && Phone(p, t).after() == afterOf<"h">)
        writeOnsetAspiration(p);
      runPhoneContextRules(p);
      // The request starts at the left end of the place before the phone, so its marks cover the
      // gap as its times do, from gapStartMs to phoneEndMs.
      MarkCell groupStart = markAt(p, lastSyncLeft(t->start, kStreamPhone));
      reportAndSynthesize(p, p.synthesisTag, groupStart, p.phoneEndMark, p.gapStartMs, p.phoneEndMs, p.holdMs);
    }
    return kProcSuccess;
  });
}

int flushPhoneticSpan(RuleProgram& p, MarkCell& position) {
  return procedure(p, [&] {
    SyncNode* start = at(p, position);
    // Fails without touching the clock when the position is unset or off the phone stream, or when
    // the next phone is not a pause.
    if (!start || !start->takesPart(kStreamPhone)) return kProcFailure;
    Phone pause = phoneAfter(p, start);
    if (!pause.isPause()) return kProcFailure;
    SyncNode* q = pause.start();
    // The scan reaches no further than the place of the next word node, so pauses beyond that word
    // boundary are left alone.
    SyncNode* w = onStream(q, kStreamWord, true);
    SyncNode* limit = lastSyncRight(w, kStreamPhone);
    SyncNode* scanStart = lastSyncRight(q, kStreamPhone);
    setMark(p, p.phoneStartMark, scanStart);
    for (SyncNode* n = scanStart; n && n != limit;) {
      // The scan stops at a node where input characters are counted: it steps onto one, never past.
      if (n != scanStart && n->takesPart(kStreamCharCount)) break;
      ChartNode* link = n->fwd[kStreamPhone];
      if (!link) break;
      if (link->isSync) {
        n = asSync(link);
        continue;
      }
      Phone token(p, asToken(link));
      // A phone that is not a pause is stepped over without a request and without advancing the
      // clock.
      if (!token.isPause()) {
        n = token.end();
        continue;
      }
      // The whole run of pauses, with the gaps between them.
      SyncNode* runEnd = token.end();
      // phoneAfter passes over sync nodes, so pauses separated only by those join one run and give
      // a single request.
      for (Phone more = phoneAfter(p, runEnd); more.isPause(); more = phoneAfter(p, runEnd)) runEnd = more.end();
      flushPauseRun(p, runEnd);
      SyncNode* tail = at(p, p.phoneTailMark);
      if (tail == w) return kProcSuccess;
      assignMark(p, p.phoneStartMark, p.phoneTailMark);
      // The scan resumes at the tail only if that is the run's end or one link beyond it;
      // otherwise it goes on from the run's end, so it cannot jump elsewhere in the chart.
      n = tail && (tail == runEnd || runEnd->fwd[kStreamPhone] == tail) ? tail : runEnd;
    }
    return kProcSuccess;
  });
}

// With phoneEndMs 500, a gap of 20 and a phone of 80, gapStartMs becomes 500, phoneStartMs 520 and
// phoneEndMs 600. The old phoneEndMs has to be saved first. A second call before timeOriginMark
// moves would count the same stretch again.
int computePhoneTimes(RuleProgram& p) {
  return procedure(p, [&] {
    assignValue(p, p.gapStartMs, p.phoneEndMs);
    assignVariable(p, p.phoneStartMs, p.phoneEndMs.value + shortMs(p, p.timeOriginMark, p.phoneStartMark));
    assignVariable(p, p.phoneEndMs, p.phoneStartMs.value + shortMs(p, p.phoneStartMark, p.phoneEndMark));
    setMark(p, p.phoneTailMark, lastSyncRight(at(p, p.phoneEndMark), kStreamPhone));
    assignVariable(p, p.tailEndMs, p.phoneEndMs.value + shortMs(p, p.phoneEndMark, p.phoneTailMark));
    return kProcSuccess;
  });
}

// syllablePart is 0 before the nucleus, 1 inside it and 2 after it; runPhoneContextRules makes
// both steps.
int resetSyllablePart(RuleProgram& p) {
  return procedure(p, [&] {
    set(p, p.syllablePart, 0);
    return kProcSuccess;
  });
}

int writeSyllableSourceTracks(RuleProgram& p) {
  return procedure(p, [&] {
    // These points span the whole syllable, so they use the syllable's own times and not those of
    // a phone.
    const std::int32_t t1 = p.syllableStartMs.value, t2 = p.syllableEndMs.value;
    if (voice(p, kKlattBreathiness) == 100) writeTrackPoint(p, p.trackAV.value, 0, t1, t2);  // a whispered voice
    writeTrackPoint(p, p.trackFL.value, p.flutterValue.value, t1, t2);
    writeTrackPoint(p, p.trackFTP.value, 250, t1, t2);
    writeTrackPoint(p, p.trackFTZ.value, 250, t1, t2);
    return kProcSuccess;
  });
}

int runPhoneContextRules(RuleProgram& p) {
  return procedure(p, [&] {
    SyncNode* start = at(p, p.phoneStartMark);
    // The step to 1 comes before the rules are chosen and the step to 2 after, so the first and
    // last phones of the nucleus both get context A. An onset, a vowel and a coda run C, A, C, and
    // a one-phone nucleus takes both steps in one call.
    if (p.syllablePart.value == 0 && start && start == at(p, p.nucleusStartMark)) set(p, p.syllablePart, 1);
    resetPhoneTargets(p);
    if (p.syllablePart.value == 1) phonetic::invokePhoneContextA(p);
    else phonetic::invokePhoneContextC(p);
    SyncNode* end = at(p, p.phoneEndMark);
    if (p.syllablePart.value == 1 && end && end == at(p, p.nucleusEndMark)) set(p, p.syllablePart, 2);
    assignMark(p, p.timeOriginMark, p.phoneEndMark);
    return kProcSuccess;
  });
}

int writeOnsetAspiration(RuleProgram& p) {
  return procedure(p, [&] {
    // Leaves its result in aspirationAmp, which is written to the track below.
    phonetic::invokePhoneContextD(p, p.wordSpanStartMark);
    setMark(p, p.phoneLeadMark, lastSyncLeft(at(p, p.phoneStartMark), kStreamPhone));
    // The breath fills the gap before the phone, with voicing and frication held at 0 over the
    // same stretch.
    const std::int32_t t1 = p.gapStartMs.value, t2 = p.phoneStartMs.value;
    writeVoicingPlateau(p, 0, t1, t2, p.phoneLeadMark, p.phoneStartMark);
    writeFricationPlateau(p, 0, t1, t2, p.phoneLeadMark, p.phoneStartMark);
    writeAspiration(p, p.aspirationAmp.value, t1, t2);
    return kProcSuccess;
  });
}

int extendPauseEnd(RuleProgram& p) {
  return procedure(p, [&] {
    SyncNode* end = at(p, p.phoneEndMark);
    if (!end) return kProcFailure;
    if (atSentenceEnd(p, end)) {
      // The run ends the sentence: its stretch reaches the sentence's end itself, which the report of its
      // first phone is compared with.
      assignMark(p, p.phoneTailMark, p.chunkInputEndMark);
    } else if (end->takesPart(kStreamPhone) && end->fwd[kStreamPhone] && end->fwd[kStreamPhone]->isSync) {
      setMark(p, p.phoneTailMark, asSync(end->fwd[kStreamPhone]));
    }
    return kProcSuccess;
  });
}

int writeRestFrame(RuleProgram& p, std::int32_t t1, std::int32_t t2) {
  return procedure(p, [&] {
    setVoiceField(p, p.currentVoice, kKlattSampleRate, voiceField(p, p.klattTemplate, kKlattSampleRate));
    // The tracks are addressed as consecutive numbers from trackF0, so kRestValues must keep their
    // order and its length must match the loop.
    for (int track = 0; track < 28; ++track) writeTrackPoint(p, p.trackF0.value + track, kRestValues[track], t1, t2);
    return kProcSuccess;
  });
}

// The overall gain is a base from the chosen row plus a quarter of the gain factor's distance from
// 100, truncated towards zero: a base of 4 with factor 80 gives -1, and with factor 90 gives 2.
int computeSynthesisSettings(RuleProgram& p) {
  return procedure(p, [&] {
    const std::int32_t tract = voice(p, kKlattVocalTract);
    set(p, p.sampleRate, voice(p, kKlattSampleRate));
    set(p, p.smallFemaleVoice, 0);
    set(p, p.femaleTract, tract == 1 ? 1 : 0);
    if (tract == 1 && voice(p, kKlattHeadSize) < 30) set(p, p.smallFemaleVoice, 1);
    // Must come before the table below, which tests for a cascade of 3.
    chooseCascadeFormants(p);
    set(p, p.gainFactor, voice(p, kKlattGainFac));
    // The fixed frame parameters and the base of the overall gain.
    struct Fixed {
      std::int16_t df1, btz, b3f, b4f, b5f, base;  // b5f -1: left as it is
    };
    // The order decides where cases overlap: a small female voice takes the first row even with 3
    // cascade formants, and a cascade of 3 outranks the tract.
    Fixed fixed = p.smallFemaleVoice.value == 1  ? Fixed{0, 90, 1000, 1000, -1, 5}
                  : p.cascadeFormants.value == 3 ? Fixed{100, 15, 1000, 1000, -1, 7}
                  : tract == 1                   ? Fixed{0, 90, 350, 500, 500, 3}
                                                 : Fixed{0, 90, 350, 500, 500, 4};
    set(p, p.df1Value, fixed.df1);
    set(p, p.btzValue, fixed.btz);
    set(p, p.b3fValue, fixed.b3f);
    set(p, p.b4fValue, fixed.b4f);
    if (fixed.b5f >= 0) set(p, p.b5fValue, fixed.b5f);
    set(p, p.overallGainDb, fixed.base + (p.gainFactor.value - 100) / 4);
    set(p, p.aspirationGainDb, 6);
    set(p, p.voicingGainDb, tract == 1 ? -3 : -5);
    set(p, p.fricationGainDb, tract == 0 || tract == 2 ? 0 : tract == 1 ? -7 : -10);
    set(p, p.outputVolume, voice(p, kKlattSubglottalGain));
    return kProcSuccess;
  });
}

int chooseCascadeFormants(RuleProgram& p) {
  return procedure(p, [&] {
    const std::int32_t tract = voice(p, kKlattVocalTract), head = voice(p, kKlattHeadSize);
    // A nonzero override replaces the choice by tract and head size, but the reduction for 8000 Hz
    // below still applies to it.
    if (p.cascadeFormantsOverride.value != 0) assignValue(p, p.cascadeFormants, p.cascadeFormantsOverride);
    else if (tract == 0) set(p, p.cascadeFormants, head <= 30 ? 4 : 5);
    else if (tract == 1) set(p, p.cascadeFormants, head <= 40 ? 4 : 5);
    // At this rate the cascade has one formant fewer: 5 becomes 4, and 4 becomes 3.
    if (voice(p, kKlattSampleRate) == 8000)
      set(p, p.cascadeFormants, p.cascadeFormants.value > 2 ? p.cascadeFormants.value - 1 : 3);
    return kProcSuccess;
  });
}

int computeVoiceDefaults(RuleProgram& p) {
  return procedure(p, [&] {
    const std::int32_t tract = voice(p, kKlattVocalTract), breathi = voice(p, kKlattBreathiness);
    if (tract == 1) {
      std::int16_t c = p.cascadeFormants.value;
      set(p, p.oqDefault, c == 3 ? 70 : c == 4 ? 85 : 100);
      // A breathiness of 50 gives a tilt of 18 here and an aspiration of 25 below.
      if (p.voiceTiltFixed.value == 0) set(p, p.voiceTiltDb, scaled(breathi, 36, 100));
      if (p.voiceAspirationFixed.value == 0) set(p, p.voiceAspirationDb, scaled(breathi, 50, 100));
      if (voice(p, kKlattSampleRate) == 8000) {
        set(p, p.voiceTiltDb, scaled(p.voiceTiltDb.value, 8, 10));
        set(p, p.voiceAspirationDb, scaled(p.voiceAspirationDb.value, 8, 10));
      }
      if (p.smallFemaleVoice.value == 1) set(p, p.voiceTiltDb, p.voiceTiltDb.value + 18);
    } else if (tract == 0) {
      set(p, p.oqDefault, 43 * (breathi / 100) + 56);  // the quotient first: 56 below full breathiness
      // A breathiness of 50 gives a tilt of 17 here, and an aspiration of 10 + 34 = 44 below.
      if (p.voiceTiltFixed.value == 0) set(p, p.voiceTiltDb, scaled(breathi, 35, 100));
      if (p.voiceAspirationFixed.value == 0) set(p, p.voiceAspirationDb, scaled(breathi, 20, 100) + 34);
    }
    const std::int32_t head = voice(p, kKlattHeadSize);
    // The head size is clamped in the voice itself, before formantScalePct reads it back at the
    // end. That keeps the scale between 75 and 125: size 0 gives 125, 50 gives 100 and 100 gives
    // 75.
    if (head > 100 || head < 0) setVoiceField(p, p.currentVoice, kKlattHeadSize, head > 100 ? 100 : 0);
    struct Defaults {
      std::int16_t b1, b2, b3, b4, b5, f4, f5;
    };
    // Stays null for a tract other than 0 or 1 unless smallFemaleVoice is set, and the bandwidth
    // and formant defaults then keep their earlier values.
    const Defaults* row = nullptr;
    static constexpr Defaults kSmallFemale{200, 100, 350, 500, 500, 4200, 4600};
    static constexpr Defaults kBreathyFemale{350, 100, 350, 1000, 1000, 4200, 4600};
    static constexpr Defaults kFemale{300, 200, 150, 300, 500, 4200, 4600};
    static constexpr Defaults kMale{120, 100, 150, 330, 260, 3600, 3900};
    if (p.smallFemaleVoice.value == 1) row = &kSmallFemale;
    else if (tract == 1) row = breathi == 100 ? &kBreathyFemale : &kFemale;
    else if (tract == 0) row = &kMale;
    if (row) {
      set(p, p.b1Default, row->b1);
      set(p, p.b2Default, row->b2);
      set(p, p.b3Default, row->b3);
      set(p, p.b4Default, row->b4);
      set(p, p.b5Default, row->b5);
      set(p, p.f4Default, row->f4);
      set(p, p.f5Default, row->f5);
    }
    set(p, p.formantScalePct, 125 - voice(p, kKlattHeadSize) / 2);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
