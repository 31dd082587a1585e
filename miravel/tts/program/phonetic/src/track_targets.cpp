// The parameter-track targets of the current phone and the writers of track points.
#include "miravel/tts/program/phonetic/track_targets.h"

#include <algorithm>

#include "miravel/tts/klatt/param_track.h"
#include "miravel/tts/program/services/phonetic.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace phones;

// Appends one point; a refusal is counted.
bool addPoint(RuleProgram& p, int track, std::int32_t value, std::int32_t time) {
  // With no track table the point is dropped without being counted, so refusedPoints covers just
  // the points that an existing table turned down. Callers use the false result to skip a
  // plateau's second point.
  ParamTrackTable* tracks = p.host->tracks;
  if (!tracks) return false;
  if (paramTrackAddPoint(tracks, static_cast<std::int16_t>(track), static_cast<std::int16_t>(value), time) != 0) {
    ++p.phoneticCounters.refusedPoints;
    return false;
  }
  return true;
}

// The percentage of a female tract's formant, by the formant's own value.
std::int32_t femaleFormant(const RuleProgram& p, int track, std::int32_t v) {
  auto pct = [&](std::int32_t percent) { return scaled(v, percent, 100); };
  // The percentage is chosen by the incoming value, so the result jumps at the limits: an F1 of
  // 500 takes 110 percent and gives 550, while 501 takes 118 percent and gives about 591.
  if (track == p.trackF1.value) return pct(v <= 350 ? 107 : v <= 500 ? 110 : v <= 650 ? 118 : 125);
  if (track == p.trackF2.value) return pct(v <= 1100 ? 107 : v <= 1300 ? 115 : v <= 1700 ? 117 : 121);
  if (track == p.trackF3.value) return pct(119);
  // F4 is shifted only while the phone has an F4 target above zero at its start or end. Above 3650
  // the result is fixed at 4200, close to what 115 percent of 3650 gives (about 4198), so the
  // upper limit causes no real jump.
  if (track == p.trackF4.value && (p.f4Start.value > 0 || p.f4End.value > 0))
    return v <= 3000 ? pct(120) : v <= 3650 ? pct(115) : 4200;
  // From 4000 upward F5 is held at 4600, which is exactly 115 percent of 4000.
  if (track == p.trackF5.value && (p.f5Start.value > 0 || p.f5End.value > 0))
    return v <= 2700 ? pct(120) : v < 4000 ? pct(115) : 4600;
  return v;
}

// Two unset marks do not count as the same place, because the first must be non-null.
bool sameMark(const RuleProgram& p, const MarkCell& a, const MarkCell& b) { return at(p, a) && at(p, a) == at(p, b); }

constexpr std::int32_t kNasalPairOffHz = 200;  // the pole and zero of every phone that is no nasal: they cancel

// A voiceless fricative's frication is written 10 dB above its table amplitude, a palatal one's (S) 16 dB: at
// the tables' amplitudes /s/ lay 10 to 13 dB and /S/ 16 to 19 dB further under its vowel than espeak-ng's Klatt
// voice has them. The S of an affricate (after t in its syllable) takes the sibilant shape, 5 dB over its table
// in the middle: at the tables' amplitudes it lay 8 to 11 dB further under its vowel than that voice has it, and
// at 16 it rose 2 to 6 dB over its vowel, so it gets 10. Bursts (the stops' own source) keep their tables'
// amplitudes. The lift is for hiss that stands alone: a voiced fricative's hiss lies under its voicing. Those of
// v and D are written 10 dB under their tables, whose hiss is an f's or a T's (the same sum through the bypass):
// there the hiss lay 11 to 13 dB under the voice bar, where espeak-ng's Klatt voice has it 15 dB under, its
// default voice 21 and festival's recorded voice 25, and "vault", "vast", "van" were heard as their f.
std::int32_t fricationLiftDb(const RuleProgram& p, const Phone& x) {
  if (!x.isFricative()) return 0;
  if (x.voiced()) return x.isAny({ph<"v">, ph<"D">}) ? -10 : 0;
  if (!x.is(ph<"S">)) return 10;
  // The syllable boundary matters: a t that closes one syllable before an S that opens the next is
  // not an affricate, and that S gets the full 16.
  const Phone before = prev(p, x);
  const bool affricate = before.is(ph<"t">) && !boundaryBetween(before, x, kStreamSyllable);
  return affricate ? 10 : 16;
}

// The voicing window of the vowel (tA, tB) and its AV, TL and AH.
void writeVowelSource(RuleProgram& p) {
  // resetPhoneTargets leaves vowelAv at -1, so the context rule runs unless the value has since
  // been set to 0.
  if (p.vowelAv.value != 0) phonetic::invokePhoneContextB(p);
  // When the previous timing span ends exactly where this one starts, the window opens at the
  // nucleus instead of at the start of the span.
  bool joined = at(p, p.previousTimingEndMark) && at(p, p.previousTimingEndMark) == at(p, p.timingStartMark);
  MarkCell& a = joined ? p.nucleusStartMark : p.timingStartMark;
  // If another vowel follows the nucleus, the window stops at the nucleus end and leaves the rest
  // of the span to that vowel.
  MarkCell& b = phoneAfter(p, at(p, p.nucleusEndMark)).isVowel() ? p.nucleusEndMark : p.timingEndMark;
  // Marks become times by counting back from the phone's start. With the phone at 500 ms, a 30 ms
  // before it and b 120 ms after a, tA is 471 and tB is 590: one ms after a, and b itself.
  std::int32_t tA = p.phoneStartMs.value - msBetween(p, a, p.phoneStartMark) + 1;
  std::int32_t tB = tA + msBetween(p, a, b) - 1;
  // The onset consonants have written their own source over the start of the window (AV, TL, AH over
  // each obstruent, or a sonorant's own AV); the window starts after it, so its first points are kept
  // rather than refused by the tracks.
  if (const ParamTrackTable* tracks = p.host->tracks) {
    // The three tracks share one window, so the latest point on any of them decides. If AV ends at
    // 480 and tA is 471, all three start at 481. tB is then raised where needed so that the window
    // never runs backwards.
    std::int32_t latest = 0;
    for (const ShortCell* t : {&p.trackAV, &p.trackTL, &p.trackAH})
      latest = std::max(latest, static_cast<std::int32_t>(paramTrackLastTime(tracks, t->value)));
    if (latest >= tA) tA = latest + 1;
    tB = std::max(tA, tB);
  }
  // At breathiness 100 the voice whispers and gets no voicing points, but its tilt and aspiration
  // are still written below.
  if (voice(p, kKlattBreathiness) != 100) {
    // AV gets two points with separate values, so voicing can rise or fall across the vowel,
    // whereas TL and AH are level plateaus.
    addPoint(p, p.trackAV.value, p.vowelAv.value, tA);
    addPoint(p, p.trackAV.value, p.vowelEndAv.value, tB);
  }
  // Targets set by rule count only for vocal tracts 0 and 1. Other tract values fall back on the
  // voice's own tilt and aspiration.
  const bool ownRules = voice(p, kKlattVocalTract) == 0 || voice(p, kKlattVocalTract) == 1;
  writeTrackPoint(p, p.trackTL.value, ownRules && p.tlRuleSet.value == 1 ? p.tlTarget.value : p.voiceTiltDb.value, tA,
                  tB);
  writeTrackPoint(p, p.trackAH.value, ownRules && p.ahRuleSet.value == 1 ? p.ahTarget.value : p.voiceAspirationDb.value,
                  tA, tB);
}

// TL and AH of a sonorant that is not the vowel, over ts .. the phone's end.
void writeSonorantTiltAndBreath(RuleProgram& p, std::int32_t ts) {
  const bool ownRules = voice(p, kKlattVocalTract) == 0 || voice(p, kKlattVocalTract) == 1;
  const std::int32_t end = p.phoneEndMs.value;
  // Unlike in writeVowelSource, the voice's default is written only while the rule flag is 0. With
  // the flag at 1 and a tract other than 0 or 1, TL gets no point here, and AH follows the same
  // pattern below.
  if (ownRules && p.tlRuleSet.value == 1) writeTrackPoint(p, p.trackTL.value, p.tlTarget.value, ts, end);
  else if (p.tlRuleSet.value == 0) writeTrackPoint(p, p.trackTL.value, p.voiceTiltDb.value, ts, end);
  if (ownRules && p.ahRuleSet.value == 1) writeTrackPoint(p, p.trackAH.value, p.ahTarget.value, ts, end);
  else if (p.ahRuleSet.value == 0) writeTrackPoint(p, p.trackAH.value, p.voiceAspirationDb.value, ts, end);
}

// DI and OQ are written over the same span, so a change of voice quality starts and ends on both
// tracks together.
void writeSourceShape(RuleProgram& p, std::int32_t di, std::int32_t oq, std::int32_t t1, std::int32_t t2) {
  writeTrackPoint(p, p.trackDI.value, di, t1, t2);
  writeTrackPoint(p, p.trackOQ.value, oq, t1, t2);
}

}  // namespace

// A plateau becomes a point at each end, and equal times give a single point. The result is
// success even if the track refuses a point, so callers cannot detect a refusal from it.
int writeTrackPoint(RuleProgram& p, int track, std::int32_t value, std::int32_t t1, std::int32_t t2) {
  return procedure(p, [&] {
    // A plateau that reaches back before the track's last point keeps what lies after it. The phone before
    // can have written into the transition gap between them (a vowel's voicing window runs to the gap's
    // end) before the next syllable's timing shortened that gap; refused whole, the plateau would leave
    // that phone's source (the vowel's voicing) running through this whole phone.
    if (const ParamTrackTable* tracks = p.host->tracks; tracks && t2 > t1) {
      // If the track ends at 520, a plateau of 500 to 560 becomes 520 to 560. If it ends at 600,
      // both times become 600 and one point is tried there. A call made with t1 equal to t2 is not
      // moved.
      const auto last = static_cast<std::int32_t>(paramTrackLastTime(tracks, track));
      t1 = std::max(t1, last);
      t2 = std::max(t2, last);
    }
    if (addPoint(p, track, value, t1) && t2 != t1) addPoint(p, track, value, t2);
    return kProcSuccess;
  });
}

// The time is passed on as given. Unlike a plateau in writeTrackPoint, it is not moved past the
// track's last point.
int writeTrackPointAt(RuleProgram& p, int track, std::int32_t value, std::int32_t time, std::int32_t, MarkCell&) {
  return procedure(p, [&] {
    addPoint(p, track, value, time);
    return kProcSuccess;
  });
}

// The steps build on one another: head size first, then the female tract, then the limits for 8000
// Hz. Changing the order changes which percentage is picked and lets values pass the final limits.
std::int16_t scaleForVoice(RuleProgram& p, int track, std::int32_t value) {
  const std::int32_t head = voice(p, kKlattHeadSize);
  const std::int32_t tract = voice(p, kKlattVocalTract);
  // This range test needs the tracks F0 to F5 to be numbered consecutively.
  const bool formant = track >= p.trackF0.value && track <= p.trackF5.value;
  std::int32_t v = value;
  // A head size of 50 is the neutral setting and skips this whole step.
  if (head != 50) {
    if (formant) v = scaled(v, p.formantScalePct.value, 100);
    if (track == p.trackB5.value && head <= 40 && p.femaleTract.value == 0) v *= 8;
    // With a head of 40 or less, a B4 of 400 becomes 640. The limit of 3000 applies at other head
    // sizes too, except the neutral 50.
    if (track == p.trackB4.value && tract != 0) {
      if (head <= 40) v = scaled(v, 16, 10);
      v = std::min(v, 3000);
    }
  }
  // femaleFormant sees the value already scaled for head size, so its limits apply to that and not
  // to the phone's table value. F0 is left out, although the head-size step includes it.
  if (p.femaleTract.value == 1 && track >= p.trackF1.value && track <= p.trackF5.value) v = femaleFormant(p, track, v);
  // Sampling at 8000 Hz carries nothing above 4000 Hz, so F3 and F4 are kept below that. An F3 of
  // 3200 raised to 3808 by the female tract comes back to 3600.
  if (voice(p, kKlattSampleRate) == 8000) {
    if (track == p.trackF3.value) v = std::min(v, 3600);
    if (track == p.trackF4.value) v = std::min(v, 3900);
    // Tract 1 replaces the widened B4 with a fixed 1000, so the factor of 1.5 matters only for
    // other tracts.
    if (track == p.trackB4.value) {
      v = scaled(v, 15, 10);
      if (tract == 1) v = 1000;
      v = std::min(v, 3000);
    }
    // The smaller the head, the wider B3 becomes. A B3 of 150 gives 1200 at head 20, 600 at head
    // 35 and 300 at head 50, each within its own limit.
    if (track == p.trackB3.value && p.femaleTract.value == 1) {
      if (head < 30) v = std::min(v * 8, 3000);
      else if (head <= 40) v = std::min(v * 4, 1000);
      else v = std::min(v * 2, 500);
    }
  }
  return static_cast<std::int16_t>(v);
}

// The value is scaled before it is written, so callers must pass the unscaled one; a value already
// scaled would be scaled twice.
int writeScaledPoint(RuleProgram& p, int track, std::int32_t value, std::int32_t t1, std::int32_t t2, MarkCell&,
                     MarkCell&) {
  return procedure(p, [&] { return writeTrackPoint(p, track, scaleForVoice(p, track, value), t1, t2); });
}

// A target of -1 means not set. Start alone or end alone holds one value through the phone, and
// both together give one point at each end. A start of 0 is different from -1: it writes no start
// point, and an end target is then placed only at the phone's end.
int writeFormantTargets(RuleProgram& p, int track, std::int32_t start, std::int32_t end) {
  return procedure(p, [&] {
    const std::int32_t t1 = p.phoneStartMs.value, t2 = p.phoneEndMs.value;
    std::int32_t s = start, e = end;
    if (s > 0) {
      // For a 12 ms phone with targets 400 and 600, both ends get 500.
      if (p.consonantMs.value < 16 && e > 0) {
        // Too short to move: the middle of the two, held.
        s = (s + e) / 2;
        // Marking the end as unset makes the start branch write the average at t2 as well and
        // skips the end branch below.
        e = -1;
      }
      writeScaledPoint(p, track, s, t1, t1, p.phoneStartMark, p.phoneStartMark);
      if (e == -1) writeScaledPoint(p, track, s, t2, t2, p.phoneEndMark, p.phoneEndMark);
    }
    if (e > 0) {
      if (s == -1) writeScaledPoint(p, track, e, t1, t2, p.phoneStartMark, p.phoneEndMark);
      else writeScaledPoint(p, track, e, t2, t2, p.phoneEndMark, p.phoneEndMark);
    }
    return kProcSuccess;
  });
}

// Must run once the phone's start and end times are known, and before rules fill in targets, since
// it overwrites them. The starting values carry meaning: -1 stands for not set where 0 would be a
// real value or a request to write.
int resetPhoneTargets(RuleProgram& p) {
  return procedure(p, [&] {
    assignMark(p, p.releaseSplitMark, p.nullMark);
    for (ShortCell* v : {&p.devoiceAtEnd, &p.noAvEndPoint, &p.ahRuleSet, &p.fricationHandled, &p.tlRuleSet})
      assignVariable(p, *v, 0);
    // Zero means that no separate end of voicing was chosen. writeReleaseAspiration then lets the
    // voicing run through the whole tail.
    assignVariable(p, p.voicingTailEndMs, 0);
    assignVariable(p, p.consonantMs, p.phoneEndMs.value - p.phoneStartMs.value);

    for (ShortCell* v : {&p.f1Start, &p.f1End, &p.f2Start, &p.f2End, &p.f3Start, &p.f3End, &p.f4End, &p.f5End})
      assignVariable(p, *v, -1);
    // F4 and F5 start from their defaults while their ends stay at -1, so a phone whose rules
    // leave them alone holds the default from start to end.
    assignValue(p, p.f4Start, p.f4Default);
    assignValue(p, p.f5Start, p.f5Default);
    assignValue(p, p.b1Target, p.b1Default);
    assignValue(p, p.b2Target, p.b2Default);
    assignValue(p, p.b3Target, p.b3Default);
    assignValue(p, p.b4Target, p.b4Default);
    assignValue(p, p.b5Target, p.b5Default);
    assignVariable(p, p.fnpTarget, kNasalPairOffHz);
    assignVariable(p, p.fnzTarget, kNasalPairOffHz);
    for (ShortCell* v :
         {&p.avTarget, &p.ahTarget, &p.tlTarget, &p.fricationAmp, &p.fricA1, &p.fricA2, &p.fricA3, &p.fricA4, &p.fricA5,
          &p.fricAB, &p.burstA1, &p.burstA2, &p.burstA3, &p.burstA4, &p.burstA5, &p.burstAB})
      assignVariable(p, *v, 0);
    // Zero would stop writeVowelSource from running its context rule, so the unset value has to
    // differ from it.
    assignVariable(p, p.vowelAv, -1);

    // The aspiration of an h inside the word, before the next phone, is chosen now and written after
    // this phone; an h that starts the next word is the next phone's own.
    SyncNode* end = at(p, p.phoneEndMark);
    if (!boundaryAt(end, kStreamWord) && phoneAfter(p, end).after() == afterOf<"h">)
      phonetic::invokePhoneContextD(p, p.phoneEndMark);
    else assignVariable(p, p.aspirationAmp, 0);

    for (ShortCell* v : {&p.voicingTailAmp, &p.burstAmp, &p.gapA1, &p.gapA2, &p.gapA3, &p.gapA4, &p.gapA5, &p.gapAB})
      assignVariable(p, *v, 0);
    // For these four, 0 is a usable setting. gapAf at 0 still writes a closing point, and diTarget
    // or oqTarget at 0 overrides the default, so only -1 can mean absent.
    for (ShortCell* v : {&p.gapAf, &p.gapSourceOn, &p.diTarget, &p.oqTarget}) assignVariable(p, *v, -1);
    return kProcSuccess;
  });
}

// Takes what the rules left in the target variables and puts it on the tracks. Release aspiration
// goes last because it starts at the phone's end, behind the points that the source writers place
// on the same AV, AH and TL tracks.
int writePhoneTargets(RuleProgram& p) {
  return procedure(p, [&] {
    writeFormantTargets(p, p.trackF1.value, p.f1Start.value, p.f1End.value);
    writeFormantTargets(p, p.trackF2.value, p.f2Start.value, p.f2End.value);
    writeFormantTargets(p, p.trackF3.value, p.f3Start.value, p.f3End.value);
    writeFormantTargets(p, p.trackF4.value, p.f4Start.value, p.f4End.value);
    writeFormantTargets(p, p.trackF5.value, p.f5Start.value, p.f5End.value);
    const std::int32_t t1 = p.phoneStartMs.value, t2 = p.phoneEndMs.value;
    // The loop adds the index to the B1 track number, so B1 to B5 must be numbered consecutively
    // and this array must keep that order.
    const ShortCell* bandwidths[] = {&p.b1Target, &p.b2Target, &p.b3Target, &p.b4Target, &p.b5Target};
    for (int i = 0; i < 5; ++i)
      writeScaledPoint(p, p.trackB1.value + i, bandwidths[i]->value, t1, t2, p.phoneStartMark, p.phoneEndMark);

    Phone phone = phoneAfter(p, at(p, p.phoneStartMark));
    writeTrackPoint(p, p.trackFNP.value, p.fnpTarget.value, t1, t2);
    // A nasal consonant gets its zero at one point in the middle: for a phone starting at 100 and
    // lasting 60 ms, at 130. The pole is held throughout, so the two can part and meet again
    // around that point.
    if (phone.isNasal() && phone.isConsonant()) {
      std::int32_t middle = t1 + scaled(p.consonantMs.value, 5, 10);
      writeTrackPoint(p, p.trackFNZ.value, p.fnzTarget.value, middle, middle);
    } else {
      writeTrackPoint(p, p.trackFNZ.value, p.fnzTarget.value, t1, t2);
    }
    if (phone.sonorant()) writeSonorantSource(p);
    else writeObstruentSource(p);
    writeReleaseAspiration(p);
    return kProcSuccess;
  });
}

// Sonorants take their voicing from one of two places. Outside the nucleus each phone writes its
// own, while in the nucleus one window covers the whole vowel.
int writeSonorantSource(RuleProgram& p) {
  return procedure(p, [&] {
    const std::int32_t start = p.phoneStartMs.value, end = p.phoneEndMs.value;
    if (p.syllablePart.value != 1) {
      Phone before = phoneBefore(p, at(p, p.phoneStartMark));
      SyncNode* origin = at(p, p.timeOriginMark);
      // After a consonant with a tvoic transition, voicing starts back in the gap, so that no
      // voiceless stretch is left between the two. This does not apply when the gap begins at the
      // end of this or the previous nucleus.
      bool voicedIn = before.isConsonant() && before.transition() == transitionOf<"tvoic"> &&
                      origin != at(p, p.nucleusEndMark) && origin != at(p, p.previousNucleusEndMark);
      std::int32_t ts = voicedIn ? p.gapStartMs.value : start;
      // writeNasalAvPoint sets this flag after placing its own AV point, and a plateau here would
      // write over the same stretch.
      if (p.noAvEndPoint.value == 0)
        writeVoicingPlateau(p, p.avTarget.value, ts, end, p.phoneStartMark, p.phoneEndMark);
      writeSonorantTiltAndBreath(p, ts);
    } else if (at(p, p.phoneStartMark) == at(p, p.nucleusStartMark)) {
      // Only the phone that opens the nucleus writes the window. Later phones of the same nucleus
      // would otherwise write it again.
      writeVowelSource(p);
    }
    // Writing zeros ends any hiss left on these tracks by the phone before.
    writeParallelAmplitudes(p, {0, 0, 0, 0, 0, 0, 0}, start, end, p.phoneStartMark, p.phoneEndMark);
    const std::int16_t m = p.moduleSelector.value;
    if (m == p.module1.value || m == p.module3.value || m == p.module4.value || m == p.module9.value) {
      if (phoneAfter(p, at(p, p.phoneStartMark)).after() == afterOf<"glot">) writeGlottalization(p);
      else writeSourceShape(p, voice(p, kKlattDiplophonia), p.oqDefault.value, start, end);
    }
    return kProcSuccess;
  });
}

// Writes an obstruent in order of time: the gap before it, the body up to the release, the burst,
// then the gap level at the phone's end. The tracks are built forwards, so this order has to be
// kept.
int writeObstruentSource(RuleProgram& p) {
  return procedure(p, [&] {
    const std::int32_t start = p.phoneStartMs.value, end = p.phoneEndMs.value;
    const Phone phone = phoneAfter(p, at(p, p.phoneStartMark));
    std::int32_t release = end;
    // The phone's own duration is counted back from its end. A stop from 200 to 290 with a
    // duration of 20 is released at 270. With a duration of 0 the burst is dropped and the body
    // runs to the end.
    if (p.burstAmp.value != 0) {
      std::int32_t duration = phone.duration();
      if (duration != 0) release = start + p.consonantMs.value - duration;  // the release of a stop
      else assignVariable(p, p.burstAmp, 0);
    }
    const ParallelAmplitudes gap{p.gapA1.value, p.gapA2.value, p.gapA3.value, p.gapA4.value,
                                 p.gapA5.value, p.gapAB.value, p.gapAf.value};
    if (p.gapSourceOn.value != -1)
      writeParallelAmplitudes(p, gap, p.gapStartMs.value, start, p.timeOriginMark, p.phoneStartMark);
    // writeSibilantShape sets this flag when it has already written the frication, which a flat
    // plateau must not follow.
    if (p.fricationHandled.value == 0) {
      // The lift is added only to a non-zero amplitude, otherwise a phone without frication could
      // gain some from the lift alone.
      const std::int32_t af = p.fricationAmp.value == 0 ? 0 : p.fricationAmp.value + fricationLiftDb(p, phone);
      writeParallelAmplitudes(
          p, {p.fricA1.value, p.fricA2.value, p.fricA3.value, p.fricA4.value, p.fricA5.value, p.fricAB.value, af},
          start, release, p.phoneStartMark, p.phoneEndMark);
    }
    if (p.noAvEndPoint.value == 0) {
      if (p.voicingPointMs.value == 0)
        writeVoicingPlateau(p, p.avTarget.value, start, release, p.phoneStartMark, p.phoneEndMark);
      else writeFricativeVoicing(p);
    }
    // The flag has another effect here than for sonorants: the phone's own target is written only
    // while the flag is 0, and the voice's default is not used.
    if (p.ahRuleSet.value == 0) writeTrackPoint(p, p.trackAH.value, p.ahTarget.value, start, release);
    if (p.tlRuleSet.value == 0) writeTrackPoint(p, p.trackTL.value, p.tlTarget.value, start, release);
    writeSourceShape(p, p.diTarget.value == -1 ? voice(p, kKlattDiplophonia) : p.diTarget.value,
                     p.oqTarget.value == -1 ? p.oqDefault.value : p.oqTarget.value, start, release);
    // The burst takes over at the release, and AV, AH and TL drop to zero from there to the end,
    // so the noise stands alone.
    if (p.burstAmp.value != 0 && p.fricationHandled.value == 0) {
      writeParallelAmplitudes(p,
                              {p.burstA1.value, p.burstA2.value, p.burstA3.value, p.burstA4.value, p.burstA5.value,
                               p.burstAB.value, p.burstAmp.value},
                              release, end, p.releaseSplitMark, p.phoneEndMark);
      for (int track : {p.trackAV.value, p.trackAH.value, p.trackTL.value}) writeTrackPoint(p, track, 0, release, end);
    }
    // One point at the phone's end brings the gap's levels back, so the stretch that follows
    // starts from them and not from the burst.
    if (p.gapAf.value != -1) writeParallelAmplitudes(p, gap, end, end, p.phoneEndMark, p.phoneEndMark);
    return kProcSuccess;
  });
}

int writeFricativeVoicing(RuleProgram& p) {
  return procedure(p, [&] {
    std::int32_t point = p.voicingPointMs.value;
    addPoint(p, p.trackAV.value, p.avTarget.value, point);
    // Must be cleared here. While it is non-zero, writeVoicingPlateau writes a single point in
    // place of a plateau, and that would carry over to later phones.
    assignVariable(p, p.voicingPointMs, 0);
    if (p.devoiceAtEnd.value == 1) writeTrackPoint(p, p.trackAV.value, 0, point, p.phoneEndMs.value);
    return kProcSuccess;
  });
}

// Fills the stretch from the phone's end to tailEndMs, either with the breath that closes a
// sentence or with aspiration, and adds a voicing tail where one was set.
int writeReleaseAspiration(RuleProgram& p) {
  return procedure(p, [&] {
    const std::int32_t end = p.phoneEndMs.value, tail = p.tailEndMs.value;
    SyncNode* phoneEnd = at(p, p.phoneEndMark);
    Phone following = phoneAfter(p, phoneEnd);
    if (samePhonePlace(phoneEnd, at(p, p.nucleusEndMark)) && samePhonePlace(phoneEnd, at(p, p.sentenceFirstMark)) &&
        following.isPause()) {
      // A vowel that ends its sentence before a pause breathes out.
      setMark(p, p.phoneTailMark, following.start());
      const std::int32_t amp = p.aspirationAmp.value;
      // An amplitude already chosen for the phone wins, and 35 is used when there is none.
      if (voice(p, kKlattBreathiness) == 0 || p.voiceAspirationFixed.value == 1)
        writeTrackPoint(p, p.trackAH.value, amp == 0 ? 35 : amp, end, tail);
      else if (voice(p, kKlattVocalTract) == 1 && p.ahRuleSet.value == 1) {
        // A tenth of the target on a base of 30 keeps the breath within a narrow range: a target
        // of 40 gives 34.
        if (amp == 0) writeTrackPoint(p, p.trackAH.value, p.ahTarget.value / 10 + 30, end, tail);
      } else writeTrackPoint(p, p.trackAH.value, amp == 0 ? p.voiceAspirationDb.value / 10 + 30 : amp, end, tail);
      return kProcSuccess;
    }
    // The word boundary is tested again because setReleaseAspiration can set aspirationAmp without
    // looking at the next phone.
    const bool nextWordsOwn = boundaryAt(phoneEnd, kStreamWord) && following.after() == afterOf<"h">;
    if (p.aspirationAmp.value != 0 && !nextWordsOwn) {
      // The links are tested in this order so that asSync is applied only to a node that exists
      // and is a sync. Otherwise the tail mark stays as it was.
      if (phoneEnd && phoneEnd->takesPart(kStreamPhone) && phoneEnd->fwd[kStreamPhone] &&
          phoneEnd->fwd[kStreamPhone]->isSync)
        setMark(p, p.phoneTailMark, asSync(phoneEnd->fwd[kStreamPhone]));
      // With a separate end of voicing, the AV points come from the block below instead.
      if (p.voicingTailEndMs.value == 0)
        writeVoicingPlateau(p, p.voicingTailAmp.value, end, tail, p.phoneEndMark, p.phoneTailMark);
      writeAspiration(p, p.aspirationAmp.value, end, tail);
    }
    const std::int32_t voicingEnd = p.voicingTailEndMs.value;
    if (voicingEnd != 0 && voicingEnd - end > 0) {
      MarkCell split;
      LongCell offset(voicingEnd - end);
      setSpanStart(p, p.phoneEndMark);
      setSpanStartOffset(p, kStreamMs, offset);
      storeSpanStart(p, split);
      // Voicing and tilt hold to voicingEnd and then go to zero up to the tail's end, while any
      // aspiration written above spans the whole tail.
      writeTrackPoint(p, p.trackAV.value, p.voicingTailAmp.value, end, voicingEnd);
      writeTrackPoint(p, p.trackTL.value, p.voiceTiltDb.value, end, voicingEnd);
      writeTrackPoint(p, p.trackAV.value, 0, voicingEnd, tail);
      writeTrackPoint(p, p.trackTL.value, 0, voicingEnd, tail);
    }
    return kProcSuccess;
  });
}

// Creak is made with DI at 100 and OQ at a third of its default. It falls inside the phone at the
// unit's anchor or after a pause, and otherwise in the gap before the phone.
int writeGlottalization(RuleProgram& p) {
  return procedure(p, [&] {
    const std::int32_t start = p.phoneStartMs.value, end = p.phoneEndMs.value, tail = p.tailEndMs.value;
    const std::int32_t diplo = voice(p, kKlattDiplophonia), oq = p.oqDefault.value;
    SyncNode* phoneStart = at(p, p.phoneStartMark);
    Phone phone = phoneAfter(p, phoneStart);
    if (samePhonePlace(phoneStart, at(p, p.unitAnchorMark)) || prev(p, phone).isPause()) {
      // The creak takes the first 21 ms of a phone longer than 50 ms. Shorter phones count their
      // tail as well: starting at 300 with a tail to 360, the creak ends at 316. If that is also
      // too short, or the next phone has glot too, the source stays plain.
      if (end - start > 50) {
        writeSourceShape(p, 100, oq / 3, start, start + 21);
        writeSourceShape(p, diplo, oq, start + 21, end);
      } else if (tail - start > 40 && next(p, phone).after() != afterOf<"glot">) {
        std::int32_t t = start + (tail - start > 65 ? 21 : 16);
        writeSourceShape(p, 100, oq / 3, start, t);
        writeSourceShape(p, diplo, oq, t, t);
      } else {
        writeSourceShape(p, diplo, oq, start, end);
      }
      return kProcSuccess;
    }
    // The creak goes into the gap before the phone.
    MarkCell lead = markAt(p, phonePlaceFirst(phoneStart));
    std::int32_t g = msBetween(p, lead, p.phoneStartMark);
    if (g >= 4) {
      // The creak sits in the middle third of the gap. With a gap of 30 ms before a phone at 500,
      // it runs from about 480 to 490, and the normal shape returns at the phone's start.
      writeSourceShape(p, 100, oq / 3, start - scaled(g, 66, 100), start - scaled(g, 33, 100));
      writeSourceShape(p, diplo, oq, start, end);
    }
    return kProcSuccess;
  });
}

int writeVoicingPlateau(RuleProgram& p, std::int32_t value, std::int32_t t1, std::int32_t t2, MarkCell&, MarkCell&) {
  return procedure(p, [&] {
    if (voice(p, kKlattBreathiness) == 100) return kProcSuccess;  // a whispered voice
    // While a voicing point is pending, only the start of the plateau is written; the later AV
    // point is left to writeFricativeVoicing.
    if (p.voicingPointMs.value != 0) addPoint(p, p.trackAV.value, value, t1);
    else writeTrackPoint(p, p.trackAV.value, value, t1, t2);
    return kProcSuccess;
  });
}

int writeFricationPlateau(RuleProgram& p, std::int32_t value, std::int32_t t1, std::int32_t t2, MarkCell& a,
                          MarkCell& b) {
  return procedure(p, [&] {
    // Two marks at the phone's end stand for a single closing point, as in the last step of
    // writeObstruentSource. It is placed at phoneEndMs, whatever t1 and t2 say.
    if (sameMark(p, a, b) && at(p, a) == at(p, p.phoneEndMark)) addPoint(p, p.trackAF.value, value, p.phoneEndMs.value);
    else writeTrackPoint(p, p.trackAF.value, value, t1, t2);
    return kProcSuccess;
  });
}

int writeParallelAmplitudes(RuleProgram& p, const ParallelAmplitudes& x, std::int32_t t1, std::int32_t t2, MarkCell& a,
                            MarkCell& b) {
  return procedure(p, [&] {
    const std::int32_t values[] = {x.a1, x.a2, x.a3, x.a4, x.a5};
    // The tracks A1F to A5F must be numbered consecutively. Zeros are written too, since a skipped
    // track would keep the level of the phone before.
    for (int i = 0; i < 5; ++i) writeTrackPoint(p, p.trackA1F.value + i, values[i], t1, t2);
    writeTrackPoint(p, p.trackAB.value, x.ab, t1, t2);
    writeFricationPlateau(p, x.af, t1, t2, a, b);
    return kProcSuccess;
  });
}

// The value is scaled for the voice here, whereas writePhoneTargets writes fnpTarget as it stands.
int writeNasalPole(RuleProgram& p, std::int32_t value, std::int32_t t1, std::int32_t t2, MarkCell&, MarkCell&) {
  return procedure(
      p, [&] { return writeTrackPoint(p, p.trackFNP.value, scaleForVoice(p, p.trackFNP.value, value), t1, t2); });
}

int writeNasalZero(RuleProgram& p, std::int32_t value, std::int32_t t1, std::int32_t t2, MarkCell&, MarkCell&) {
  return procedure(
      p, [&] { return writeTrackPoint(p, p.trackFNZ.value, scaleForVoice(p, p.trackFNZ.value, value), t1, t2); });
}

int writeAspiration(RuleProgram& p, std::int32_t amp, std::int32_t t1, std::int32_t t2) {
  return procedure(p, [&] {
    writeTrackPoint(p, p.trackAH.value, amp, t1, t2);
    return kProcSuccess;
  });
}

// Only stores the values; writeReleaseAspiration puts them on the tracks later. A call before
// resetPhoneTargets would be lost.
int setReleaseAspiration(RuleProgram& p, std::int32_t av, std::int32_t ah) {
  return procedure(p, [&] {
    const std::int32_t end = p.phoneEndMs.value;
    const std::int32_t tail = p.tailEndMs.value - end;
    // Voicing lasts for half of a tail of up to 30 ms, and for 30 ms of a longer one. With the
    // phone ending at 400, a tail to 424 gives 412 and a tail to 480 gives 430.
    assignVariable(p, p.voicingTailEndMs, tail <= 30 ? end + scaled(tail, 5, 10) : end + 30);
    assignVariable(p, p.voicingTailAmp, av);
    assignVariable(p, p.aspirationAmp, ah);
    return kProcSuccess;
  });
}

// Gives the hiss a peak in the middle instead of a plateau: a lifted amplitude of 60 is written as
// 55, 65 and 55. It must run before writeObstruentSource, which checks the flag set at the end.
int writeSibilantShape(RuleProgram& p) {
  return procedure(p, [&] {
    const std::int32_t start = p.phoneStartMs.value, end = p.phoneEndMs.value;
    const std::int32_t middle = start + scaled(p.consonantMs.value, 5, 10);
    const std::int32_t amp = p.fricationAmp.value + fricationLiftDb(p, phoneAfter(p, at(p, p.phoneStartMark)));
    addPoint(p, p.trackAF.value, amp - 5, start);
    addPoint(p, p.trackAF.value, amp + 5, middle);
    addPoint(p, p.trackAF.value, amp - 5, end);
    const ShortCell* shape[] = {&p.fricA1, &p.fricA2, &p.fricA3, &p.fricA4, &p.fricA5};
    for (int i = 0; i < 5; ++i) writeTrackPoint(p, p.trackA1F.value + i, shape[i]->value, start, end);
    writeTrackPoint(p, p.trackAB.value, p.fricAB.value, start, end);
    assignVariable(p, p.fricationHandled, 1);
    return kProcSuccess;
  });
}

int writeNasalAvPoint(RuleProgram& p) {
  return procedure(p, [&] {
    // For a nasal from 100 lasting 50 ms, the point falls at 140. The flag also makes a second
    // call write nothing.
    if (p.noAvEndPoint.value == 0)
      addPoint(p, p.trackAV.value, p.avTarget.value, p.phoneStartMs.value + scaled(p.consonantMs.value, 8, 10));
    assignVariable(p, p.noAvEndPoint, 1);
    return kProcSuccess;
  });
}

int adjustVowelAv(RuleProgram& p) {
  return procedure(p, [&] {
    if (voice(p, kKlattVocalTract) != 1) return kProcSuccess;
    const std::int32_t f1s = p.f1Start.value, f1e = p.f1End.value, f2s = p.f2Start.value, f2e = p.f2End.value;
    // Close F1 and F2 strengthen each other, so such a vowel is lowered by 2. An F1 of 700 with an
    // F2 of 1050 meets the second test, while 800 with 1400 meets none and loses just 1 for its
    // high F1.
    const bool closeFormants = (f1s > 600 && f2s - f1s < 300) || (f1s > 650 && f2s - f1s < 400) ||
                               (f1e > 650 && f2e - f1e < 400) || (f1s >= 750 && f2s - f1s <= 500) ||
                               (f1e >= 750 && f2e - f1e <= 500);
    if (closeFormants) assignVariable(p, p.vowelAv, p.vowelAv.value - 2);
    else if (f1s >= 750) assignVariable(p, p.vowelAv, p.vowelAv.value - 1);
    return kProcSuccess;
  });
}

// Takes part of the voice's tilt off the noise amplitudes, so that aspiration and frication weaken
// along with a duller voice. It changes only the stored targets, so it has to run before they are
// written.
int applyTiltToNoise(RuleProgram& p) {
  return procedure(p, [&] {
    std::int32_t x = p.voiceTiltDb.value;
    if (voice(p, kKlattSampleRate) == 8000 && voice(p, kKlattVocalTract) == 1) x = scaled(x, 125, 100);
    Phone cur = phoneAfter(p, at(p, p.phoneStartMark));
    Phone n = next(p, cur);
    const bool moduleOn = p.moduleSelector.value == p.module1.value;
    const bool labial = cur.hasPlace(placeOf<"lab">);
    if (p.aspirationAmp.value > 0) {
      // The first matching case wins, so the order matters. For a tilt of 20, the default share is
      // 6, a front low vowel next gives 13, the module's cases give 12 or 10, and a high back
      // vowel that no earlier case took gives 0.
      std::int32_t share = scaled(x, 3, 10);
      if (n.isVowel() && n.isFront() && n.isLow()) share = scaled(x, 65, 100);
      else if (moduleOn && ((n.isVowel() && (n.isFront() || n.isLow())) || n.isAny({ph<"y">, ph<"H">})))
        share = scaled(x, 6, 10);
      else if (moduleOn && n && n.backness() != backnessOf<"back"> && !n.hasPlace(placeOf<"lab">) &&
               !n.isAny({ph<"w">, ph<"l">, ph<"#">}))
        share = scaled(x, 5, 10);
      else if (moduleOn && n.isPause() && !labial) share = scaled(x, 5, 10);
      else if (n.isVowel() && n.backness() == backnessOf<"back"> && n.isHigh()) share = 0;
      assignVariable(p, p.aspirationAmp, p.aspirationAmp.value - share);
    }
    // Voiced frication gets the tilt on its voicing and keeps its amplitude. Otherwise the loss
    // depends on level: for a tilt of 10, an amplitude of 75 becomes 72 and 68 becomes 66, while
    // anything below 65 stays.
    if (p.fricationAmp.value > 0 && p.avTarget.value > 0) assignVariable(p, p.tlTarget, x);
    else if (p.fricationAmp.value > 70) assignVariable(p, p.fricationAmp, p.fricationAmp.value - scaled(x, 3, 10));
    else if (p.fricationAmp.value >= 65) assignVariable(p, p.fricationAmp, p.fricationAmp.value - scaled(x, 2, 10));
    return kProcSuccess;
  });
}

int setVoicedStopSource(RuleProgram& p) {
  return procedure(p, [&] {
    Phone cur = phoneAfter(p, at(p, p.phoneStartMark));
    Phone before = prev(p, cur);
    Phone after = next(p, cur);
    // Beside these neighbours the targets stay as they are, which after a reset means no voicing
    // through the closure.
    if (before.isFricative() || (before.isStop() && before.voiceless()) || after.isFricative() ||
        (cur.is(ph<"d">) && before.is(ph<"l">)))
      return kProcSuccess;
    assignVariable(p, p.tlTarget, 35);
    // The condition covers both tests together: either cascadeFormants at 3 or a nasal before
    // gives 35, and everything else gives 20.
    assignVariable(p, p.avTarget, p.cascadeFormants.value == 3 || before.isNasal() ? 35 : 20);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
