// The track writers: formant targets, the voice's scaling, the per-phone reset and writer, the source of an
// obstruent, refused points, and the adjusters the phone-context rules call.
#include "miravel/tts/program/phonetic/track_targets.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/services/phonetic.h"
#include "miravel/tts/runtime/primitives.h"
#include "speech_fixture.h"

namespace miravel::tts::test {
namespace {

class TrackTargetsTest : public SpeechFixture {
 protected:
  void SetUp() override {
    SpeechFixture::SetUp();
    initTokenData(p, p.currentVoice, 1);  // the default voice
  }
  void voice(int field, std::int32_t value) { fieldSet(p.stream(kStreamKlatt), field, p.currentVoice.rec, value); }
  // The current phone runs from t1 to t2.
  void phoneTimes(std::int32_t t1, std::int32_t t2) {
    p.phoneStartMs.value = t1;
    p.phoneEndMs.value = p.tailEndMs.value = t2;
    p.consonantMs.value = static_cast<std::int16_t>(t2 - t1);
  }
};

TEST_F(TrackTargetsTest, FormantTargetsGivePointsAtThePhonesEnds) {
  struct Case {
    std::int32_t end;  // the phone starts at 1000
    std::int16_t start, finish;
    const char* expected;
  } cases[] = {
      {1080, 500, -1, "1000=500 1080=500"},  // -1 holds the other end's value
      {1080, -2, 700, "1080=700"},           // -2: no point at the start
      {1080, -1, 700, "1000=700 1080=700"},
      {1080, 500, 600, "1000=500 1080=600"},
      {1080, 0, -2, ""},
      {1010, 1200, 1600, "1000=1400 1010=1400"},  // shorter than 16 ms: the middle of the two, held
  };
  for (const Case& c : cases) {
    paramTrackClearAll(tracks);
    phoneTimes(1000, c.end);
    EXPECT_EQ(writeFormantTargets(p, p.trackF2.value, c.start, c.finish), kProcSuccess);
    EXPECT_EQ(points(p.trackF2.value), c.expected) << c.start << "/" << c.finish;
  }
}

TEST_F(TrackTargetsTest, FormantsAndBandwidthsFollowTheVoice) {
  struct Case {
    std::int16_t tract, head, sr;
    ShortCell RuleProgram::*track;
    std::int32_t value;
    std::int16_t f4Start;
    std::int16_t expected;
  } cases[] = {
      {1, 50, 11025, &RuleProgram::trackF1, 400, 4200, 440},  // a female voice: F1 by its own value
      {1, 50, 11025, &RuleProgram::trackF1, 700, 4200, 875},   {1, 50, 11025, &RuleProgram::trackF2, 1200, 4200, 1380},
      {1, 50, 11025, &RuleProgram::trackF3, 2500, 4200, 2975}, {1, 50, 11025, &RuleProgram::trackF4, 3700, 4200, 4200},
      {1, 50, 11025, &RuleProgram::trackF4, 3700, -1, 3700},   // only while the phone has an F4 target
      {0, 50, 8000, &RuleProgram::trackF3, 3800, 4200, 3600},  // a male voice at 8000 Hz
      {0, 50, 8000, &RuleProgram::trackF4, 4200, 4200, 3900},  {0, 50, 8000, &RuleProgram::trackB4, 300, 4200, 450},
      {1, 50, 8000, &RuleProgram::trackB4, 300, 4200, 1000},   {1, 50, 8000, &RuleProgram::trackB3, 300, 4200, 500},
      {0, 60, 11025, &RuleProgram::trackF1, 500, 4200, 475},  // a larger head: 95 %
      {0, 40, 11025, &RuleProgram::trackB5, 260, 4200, 2080},  {1, 40, 11025, &RuleProgram::trackB4, 300, 4200, 480},
      {0, 50, 11025, &RuleProgram::trackAV, 60, 4200, 60},  // other tracks as they are
  };
  for (const Case& c : cases) {
    voice(chart::kKlattVocalTract, c.tract);
    voice(chart::kKlattHeadSize, c.head);
    voice(chart::kKlattSampleRate, c.sr);
    p.femaleTract.value = c.tract == 1 ? 1 : 0;
    p.formantScalePct.value = static_cast<std::int16_t>(125 - c.head / 2);
    p.f4Start.value = c.f4Start;
    p.f4End.value = -1;
    EXPECT_EQ(scaleForVoice(p, (p.*c.track).value, c.value), c.expected)
        << "tract " << c.tract << " head " << c.head << " sr " << c.sr << " value " << c.value;
  }
}

// A refused point (not later than the last one) is dropped, and counted.
TEST_F(TrackTargetsTest, APointTheTrackRefusesIsDroppedAndCounted) {
  const int f1 = p.trackF1.value;
  EXPECT_EQ(writeTrackPoint(p, f1, 500, 100, 200), kProcSuccess);
  EXPECT_EQ(writeTrackPointAt(p, f1, 600, 150, 0, p.phoneStartMark), kProcSuccess);  // before the last point
  EXPECT_EQ(writeTrackPoint(p, f1, 700, 300, 250), kProcSuccess);  // ends before it starts: its first kept
  EXPECT_EQ(writeTrackPoint(p, f1, 800, 300, 300), kProcSuccess);  // one point at the last time is taken
  EXPECT_EQ(points(f1), "100=500 200=500 300=700 300=800");
  EXPECT_EQ(p.phoneticCounters.refusedPoints, 2);
}

// The phone before wrote into the gap up to 200 ms (a vowel's voicing window) before a later syllable's
// timing shortened that gap: the plateau of this phone keeps what lies after that point.
TEST_F(TrackTargetsTest, APlateauReachingBackBeforeTheLastPointStartsThere) {
  struct Case {
    std::int32_t t1, t2;
    const char* expected;
  } cases[] = {
      {150, 300, "100=55 200=53 200=0 300=0"},  // starts inside the earlier window: clipped to its end
      {200, 300, "100=55 200=53 200=0 300=0"},  // starts on the last point: as it is
      {120, 200, "100=55 200=53 200=0"},        // ends on the last point: one point there
      {120, 180, "100=55 200=53 200=0"},        // wholly before it: its value from the last point on
  };
  for (const Case& c : cases) {
    paramTrackClearAll(tracks);
    const int av = p.trackAV.value;
    writeTrackPoint(p, av, 55, 100, 100);
    writeTrackPoint(p, av, 53, 200, 200);
    EXPECT_EQ(writeTrackPoint(p, av, 0, c.t1, c.t2), kProcSuccess);
    EXPECT_EQ(points(av), c.expected) << c.t1 << ".." << c.t2;
  }
  EXPECT_EQ(p.phoneticCounters.refusedPoints, 0);
}

TEST_F(TrackTargetsTest, TheResetGivesEveryTargetItsStartingValue) {
  std::vector<SyncNode*> asked;
  auto aspiration = aspirationRules(asked, 33);
  // a, then an h inside the word; the word's last phone, then an h that starts the next word.
  speech("aha ha", {"1 a 0 E{after=h}", "1 E{after=h}"});
  p.f4Default.value = 3600;
  p.b2Default.value = 100;
  p.vowelEndAv.value = 44;
  phoneTimes(1000, 1060);
  atPhone(0, 0);
  EXPECT_EQ(resetPhoneTargets(p), kProcSuccess);
  EXPECT_EQ(p.f1Start.value, -1);
  EXPECT_EQ(p.f4Start.value, 3600);
  EXPECT_EQ(p.f4End.value, -1);
  EXPECT_EQ(p.b2Target.value, 100);
  EXPECT_EQ(p.fnpTarget.value, 200);
  EXPECT_EQ(p.vowelAv.value, -1);
  EXPECT_EQ(p.vowelEndAv.value, 44);  // kept
  EXPECT_EQ(p.gapSourceOn.value, -1);
  EXPECT_EQ(p.oqTarget.value, -1);
  EXPECT_EQ(p.consonantMs.value, 60);
  EXPECT_EQ(p.aspirationAmp.value, 33);  // the h inside the word is the phone's to write
  EXPECT_EQ(asked, std::vector<SyncNode*>{speech_->phone(0, 1)});
  atPhone(0, 1);
  EXPECT_EQ(resetPhoneTargets(p), kProcSuccess);
  EXPECT_EQ(p.aspirationAmp.value, 0);  // the next word's h is its own
  EXPECT_EQ(asked.size(), 1u);
}

// A nasal's pole holds over the nasal and its zero is one point in its middle, from which the track glides to
// the phones on either side; every other phone holds both over itself.
TEST_F(TrackTargetsTest, ANasalsZeroIsOnePointInItsMiddle) {
  speech("na", {"1 n a"});
  for (int k : {0, 1}) {
    paramTrackClearAll(tracks);
    atPhone(0, k);
    phoneTimes(1000, 1080);
    resetPhoneTargets(p);
    if (k == 0) p.fnzTarget.value = 350;  // as the n's rule leaves it
    EXPECT_EQ(writePhoneTargets(p), kProcSuccess);
    EXPECT_EQ(points(p.trackFNP.value), "1000=200 1080=200") << k;
    EXPECT_EQ(points(p.trackFNZ.value), k == 0 ? "1040=350" : "1000=200 1080=200") << k;
  }
}

TEST_F(TrackTargetsTest, AStopsBurstRunsFromItsReleaseToItsEnd) {
  speech("ta", {"1 t{duration=15} a"});
  atPhone(0, 0);
  phoneTimes(1000, 1070);
  resetPhoneTargets(p);
  p.burstAmp.value = 60;
  p.fricationAmp.value = 0;
  EXPECT_EQ(writeObstruentSource(p), kProcSuccess);
  // The closure's source up to 15 ms before the end, the burst from there, with AV, AH and TL 0.
  EXPECT_EQ(points(p.trackAF.value), "1000=0 1055=0 1055=60 1070=60");
  EXPECT_EQ(points(p.trackAV.value), "1000=0 1055=0 1055=0 1070=0");
  EXPECT_EQ(points(p.trackOQ.value), "1000=0 1055=0");
  // Without a release length there is no burst.
  paramTrackClearAll(tracks);
  speech("ta", {"1 t a"});
  atPhone(0, 0);
  resetPhoneTargets(p);
  p.burstAmp.value = 60;
  EXPECT_EQ(writeObstruentSource(p), kProcSuccess);
  EXPECT_EQ(points(p.trackAF.value), "1000=0 1070=0");
  EXPECT_EQ(p.burstAmp.value, 0);
}

// A voiceless fricative's frication is written 10 dB above its table amplitude, a palatal one's 16 (10 for the S
// of an affricate, after t in its syllable): through the sibilant shape (5 under it at the ends, 5 over it in the
// middle) or as a plateau. A voiced one's lies under its voicing: z and Z keep their tables' amplitudes, v and D
// are 10 dB under theirs; a z whose voice the rules took is lifted as an s. A stop's burst keeps its table's
// amplitude.
TEST_F(TrackTargetsTest, OnlyAVoicelessFricativesFricationIsWrittenAboveItsTableAmplitude) {
  struct Case {
    const char* word;
    int k;  // the phone
    std::int16_t frication, burst;
    bool shape;
    const char* af;
  } cases[] = {
      {"1 s i", 0, 65, 0, true, "1000=70 1040=80 1080=70"},
      {"1 t S i", 1, 58, 0, true, "1000=63 1040=73 1080=63"},
      {"1 S i", 0, 58, 0, false, "1000=74 1080=74"},
      {"1 a t 0 S i", 2, 58, 0, false, "1000=74 1080=74"},
      {"1 f i", 0, 55, 0, false, "1000=65 1080=65"},
      {"1 z i", 0, 65, 0, false, "1000=65 1080=65"},
      {"1 z{voicing=~voic} i", 0, 65, 0, false, "1000=75 1080=75"},
      {"1 Z i", 0, 57, 0, false, "1000=57 1080=57"},
      {"1 v i", 0, 60, 0, false, "1000=50 1080=50"},
      {"1 D i", 0, 52, 0, false, "1000=42 1080=42"},
      {"1 t{duration=15} i", 0, 0, 60, false, "1000=0 1065=0 1065=60 1080=60"},
  };
  for (const Case& c : cases) {
    speech("si", {c.word});
    paramTrackClearAll(tracks);
    atPhone(0, c.k);
    phoneTimes(1000, 1080);
    resetPhoneTargets(p);
    p.fricationAmp.value = c.frication;
    p.burstAmp.value = c.burst;
    if (c.shape) {
      EXPECT_EQ(writeSibilantShape(p), kProcSuccess);
    }
    EXPECT_EQ(writeObstruentSource(p), kProcSuccess);
    EXPECT_EQ(points(p.trackAF.value), c.af) << c.word;
  }
}

// Aspiration is AH over its stretch; the formants and their bandwidths stay those of the phones around it.
TEST_F(TrackTargetsTest, AspirationIsAHOverItsStretchAlone) {
  EXPECT_EQ(writeAspiration(p, 64, 1080, 1150), kProcSuccess);
  EXPECT_EQ(points(p.trackAH.value), "1080=64 1150=64");
  EXPECT_EQ(points(p.trackB1.value), "");
}

TEST_F(TrackTargetsTest, AWhisperedVoiceGetsNoVoicingAndAVoicingPointIsOnePoint) {
  MarkCell a, b;
  voice(chart::kKlattBreathiness, 100);
  EXPECT_EQ(writeVoicingPlateau(p, 50, 100, 200, a, b), kProcSuccess);
  EXPECT_EQ(points(p.trackAV.value), "");
  voice(chart::kKlattBreathiness, 0);
  p.voicingPointMs.value = 150;
  EXPECT_EQ(writeVoicingPlateau(p, 50, 100, 200, a, b), kProcSuccess);
  EXPECT_EQ(points(p.trackAV.value), "100=50");
}

TEST_F(TrackTargetsTest, TheVoicingTailAfterAPhoneReachesHalfTheGapAtMostThirty) {
  struct Case {
    std::int32_t tail;
    std::int32_t expected;
  } cases[] = {{20, 1090}, {30, 1095}, {40, 1110}, {0, 1080}};
  for (const Case& c : cases) {
    phoneTimes(1000, 1080);
    p.tailEndMs.value = 1080 + c.tail;
    EXPECT_EQ(setReleaseAspiration(p, 45, 41), kProcSuccess);
    EXPECT_EQ(p.voicingTailEndMs.value, c.expected) << c.tail;
    EXPECT_EQ(p.voicingTailAmp.value, 45);
    EXPECT_EQ(p.aspirationAmp.value, 41);
  }
}

TEST_F(TrackTargetsTest, AFemaleVowelWithHighF1IsQuieter) {
  struct Case {
    std::int16_t tract, f1Start, f1End, f2Start, f2End;
    std::int16_t expected;
  } cases[] = {
      {1, 650, 650, 900, 900, 58},                                 // F1 above 600 and F2 within 300 of it
      {1, 700, 700, 1050, 1050, 58},                               // above 650 and within 400
      {1, 760, 760, 1500, 1500, 59},                               // 750 or more, F2 far: 1 dB
      {1, 500, 500, 900, 900, 60},   {0, 650, 650, 900, 900, 60},  // a male voice: unchanged
  };
  for (const Case& c : cases) {
    voice(chart::kKlattVocalTract, c.tract);
    p.f1Start.value = c.f1Start;
    p.f1End.value = c.f1End;
    p.f2Start.value = c.f2Start;
    p.f2End.value = c.f2End;
    p.vowelAv.value = 60;
    EXPECT_EQ(adjustVowelAv(p), kProcSuccess);
    EXPECT_EQ(p.vowelAv.value, c.expected) << c.f1Start << "/" << c.f2Start;
  }
}

TEST_F(TrackTargetsTest, TheVoicesTiltLowersTheNoiseByWhatFollows) {
  struct Case {
    const char* phones;
    std::int16_t aspiration, frication, av;
    std::int16_t aspirationAfter, fricationAfter, tilt;
  } cases[] = {
      {"1 h A", 50, 0, 0, 37, 0, 0},    // before a front low vowel: 65 % of 20
      {"1 h i", 50, 0, 0, 38, 0, 0},    // before a front vowel: 60 %
      {"1 h u", 50, 0, 0, 50, 0, 0},    // before a back high vowel: none
      {"1 h p", 50, 0, 0, 44, 0, 0},    // otherwise 30 %
      {"1 s a", 0, 72, 0, 0, 66, 0},    // frication above 70: 3/10 of the tilt
      {"1 s a", 0, 66, 0, 0, 62, 0},    // 65 to 70: 2/10
      {"1 z a", 0, 60, 40, 0, 60, 20},  // voiced frication: the tilt goes to TL
  };
  for (const Case& c : cases) {
    speech("word", {c.phones});
    atPhone(0, 0);
    p.voiceTiltDb.value = 20;
    p.aspirationAmp.value = c.aspiration;
    p.fricationAmp.value = c.frication;
    p.avTarget.value = c.av;
    p.tlTarget.value = 0;
    EXPECT_EQ(applyTiltToNoise(p), kProcSuccess);
    EXPECT_EQ(p.aspirationAmp.value, c.aspirationAfter) << c.phones;
    EXPECT_EQ(p.fricationAmp.value, c.fricationAfter) << c.phones;
    EXPECT_EQ(p.tlTarget.value, c.tilt) << c.phones;
  }
}

TEST_F(TrackTargetsTest, AVoicedStopsSourceDependsOnItsNeighbours) {
  struct Case {
    const char* phones;
    int phone;
    std::int16_t cascade;
    std::int16_t tilt, av;
  } cases[] = {
      {"1 a b a", 1, 5, 35, 20}, {"1 a b a", 1, 3, 35, 35}, {"1 m b a", 1, 5, 35, 35}, {"1 s b a", 1, 5, 0, 0},
      {"1 a b z", 1, 5, 0, 0},   {"1 l d a", 1, 5, 0, 0},   {"1 p b a", 1, 5, 0, 0},   {"1 b b a", 1, 5, 35, 20},
  };
  for (const Case& c : cases) {
    speech("word", {c.phones});
    atPhone(0, c.phone);
    p.cascadeFormants.value = c.cascade;
    p.tlTarget.value = p.avTarget.value = 0;
    EXPECT_EQ(setVoicedStopSource(p), kProcSuccess);
    EXPECT_EQ(p.tlTarget.value, c.tilt) << c.phones << " " << c.cascade;
    EXPECT_EQ(p.avTarget.value, c.av) << c.phones << " " << c.cascade;
  }
}

}  // namespace
}  // namespace miravel::tts::test
