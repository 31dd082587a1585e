// The phonetic phase: the synthesis settings and voice defaults of a voice, the times of a phone, the onset
// aspiration, the pause runs and the rest frame at the end of the input.
#include <cstring>

#include "miravel/tts/program/names.h"
#include "miravel/tts/program/phonetic/phonetic_phase.h"
#include "miravel/tts/program/phonetic/services.h"
#include "miravel/tts/runtime/primitives.h"
#include "speech_fixture.h"

namespace miravel::tts::test {
namespace {

class PhoneticPhaseTest : public SpeechFixture {};

TEST_F(PhoneticPhaseTest, TheVoiceRecordGivesTheSynthesisSettingsAndTheVoiceDefaults) {
  struct Voice {
    std::int16_t tract, head, sr, breathi, gain, override_;
  };
  struct Settings {
    std::int16_t small, cascade, df1, btz, b3f, b4f, b5f, overall, fric, voicing;
  };
  struct Defaults {
    std::int16_t oq, tilt, aspiration, b1, b2, b3, b4, b5, f4, f5, head, scale;
  };
  struct Case {
    Voice v;
    Settings s;
    Defaults d;
  } cases[] = {
      // A small female voice keeps the b5f of set-up, 800.
      {{1, 25, 8000, 0, 100, 0},
       {1, 3, 0, 90, 1000, 1000, 800, 5, -7, -3},
       {70, 18, 0, 200, 100, 350, 500, 500, 4200, 4600, 25, 113}},
      {{0, 50, 11025, 0, 100, 0},
       {0, 5, 0, 90, 350, 500, 500, 4, 0, -5},
       {56, 0, 34, 120, 100, 150, 330, 260, 3600, 3900, 50, 100}},
      {{0, 150, 11025, 0, 100, 0},
       {0, 5, 0, 90, 350, 500, 500, 4, 0, -5},
       {56, 0, 34, 120, 100, 150, 330, 260, 3600, 3900, 100, 75}},  // the head size clamped to 100
      {{0, -10, 11025, 0, 100, 0},
       {0, 4, 0, 90, 350, 500, 500, 4, 0, -5},
       {56, 0, 34, 120, 100, 150, 330, 260, 3600, 3900, 0, 125}},  // and to 0
      {{0, 50, 8000, 0, 100, 0},
       {0, 4, 0, 90, 350, 500, 500, 4, 0, -5},
       {56, 0, 34, 120, 100, 150, 330, 260, 3600, 3900, 50, 100}},
      {{0, 20, 8000, 0, 100, 0},
       {0, 3, 100, 15, 1000, 1000, 800, 7, 0, -5},
       {56, 0, 34, 120, 100, 150, 330, 260, 3600, 3900, 20, 115}},
      {{1, 50, 11025, 100, 120, 0},
       {0, 5, 0, 90, 350, 500, 500, 8, -7, -3},
       {100, 36, 50, 350, 100, 350, 1000, 1000, 4200, 4600, 50, 100}},
      {{0, 50, 11025, 100, 100, 0},
       {0, 5, 0, 90, 350, 500, 500, 4, 0, -5},
       {99, 35, 54, 120, 100, 150, 330, 260, 3600, 3900, 50, 100}},
      // The quotient first: below full breathiness the open quotient stays 56.
      {{0, 50, 11025, 50, 100, 0},
       {0, 5, 0, 90, 350, 500, 500, 4, 0, -5},
       {56, 17, 44, 120, 100, 150, 330, 260, 3600, 3900, 50, 100}},
      {{0, 50, 8000, 0, 100, 4},
       {0, 3, 100, 15, 1000, 1000, 800, 7, 0, -5},
       {56, 0, 34, 120, 100, 150, 330, 260, 3600, 3900, 50, 100}},  // an override, one less at 8000 Hz
  };
  for (const Case& c : cases) {
    initTokenData(p, p.currentVoice, 1);
    fieldSet(p.stream(kStreamKlatt), chart::kKlattVocalTract, p.currentVoice.rec, c.v.tract);
    fieldSet(p.stream(kStreamKlatt), chart::kKlattHeadSize, p.currentVoice.rec, c.v.head);
    fieldSet(p.stream(kStreamKlatt), chart::kKlattSampleRate, p.currentVoice.rec, c.v.sr);
    fieldSet(p.stream(kStreamKlatt), chart::kKlattBreathiness, p.currentVoice.rec, c.v.breathi);
    fieldSet(p.stream(kStreamKlatt), chart::kKlattGainFac, p.currentVoice.rec, c.v.gain);
    p.cascadeFormantsOverride.value = c.v.override_;
    p.b5fValue.value = 800;  // as set-up leaves it
    EXPECT_EQ(computeSynthesisSettings(p), kProcSuccess);
    EXPECT_EQ(computeVoiceDefaults(p), kProcSuccess);
    const Settings got{p.smallFemaleVoice.value, p.cascadeFormants.value, p.df1Value.value, p.btzValue.value,
                       p.b3fValue.value,         p.b4fValue.value,        p.b5fValue.value, p.overallGainDb.value,
                       p.fricationGainDb.value,  p.voicingGainDb.value};
    const Defaults gotDefaults{
        p.oqDefault.value,
        p.voiceTiltDb.value,
        p.voiceAspirationDb.value,
        p.b1Default.value,
        p.b2Default.value,
        p.b3Default.value,
        p.b4Default.value,
        p.b5Default.value,
        p.f4Default.value,
        p.f5Default.value,
        static_cast<std::int16_t>(fieldGet(p.stream(kStreamKlatt), chart::kKlattHeadSize, p.currentVoice.rec)),
        p.formantScalePct.value};
    const std::string voice = "tract " + std::to_string(c.v.tract) + " head " + std::to_string(c.v.head) + " sr " +
                              std::to_string(c.v.sr) + " breathi " + std::to_string(c.v.breathi);
    EXPECT_EQ(std::memcmp(&got, &c.s, sizeof got), 0)
        << voice << ": small " << got.small << " cascade " << got.cascade << " df1 " << got.df1 << " btz " << got.btz
        << " b3f " << got.b3f << " b4f " << got.b4f << " b5f " << got.b5f << " overall " << got.overall << " fric "
        << got.fric << " voicing " << got.voicing;
    EXPECT_EQ(std::memcmp(&gotDefaults, &c.d, sizeof gotDefaults), 0)
        << voice << ": oq " << gotDefaults.oq << " tilt " << gotDefaults.tilt << " aspiration "
        << gotDefaults.aspiration << " b1 " << gotDefaults.b1 << " b4 " << gotDefaults.b4 << " f4 " << gotDefaults.f4
        << " head " << gotDefaults.head << " scale " << gotDefaults.scale;
    EXPECT_EQ(p.sampleRate.value, c.v.sr);
    EXPECT_EQ(p.aspirationGainDb.value, 6);
    EXPECT_EQ(p.outputVolume.value, 202);
  }
}

TEST_F(PhoneticPhaseTest, AWhisperedVoiceIsNeverVoiced) {
  speech("tat", {"1 t a t"}, {"#{manner_of_artic=VC}"},
         [](Speech& s) { s.chart().builder().set("klatt", "c0", "breathi", "100"); });
  speakAll();
  const std::string av = points(p.trackAV.value);
  EXPECT_FALSE(av.empty());
  for (std::size_t eq = av.find('='); eq != std::string::npos; eq = av.find('=', eq + 1))
    EXPECT_EQ(av[eq + 1], '0') << av;  // every value 0
}

TEST_F(PhoneticPhaseTest, APhonesTimesCountWhatLiesBetweenItAndTheLastPhone) {
  speech("ta", {"1 t a"}, {}, [](Speech& s) {
    s.chart().builder().add(
        "Ms", "^ 20 " + s.phoneName(0, 0) + " 40 " + s.phoneName(0, 1) + " 100 " + s.phoneName(0, 2) + " 30 after");
  });
  struct Case {
    SyncNode* origin;
    std::int32_t gap, start, end, tail;
  } cases[] = {
      {speech_->phone(0, 0), 500, 500, 540, 540},  // touching the last phone: the gap is empty
      {p.work->chartStart, 500, 520, 560, 560},    // 20 ms left before it belong to its stretch
  };
  for (const Case& c : cases) {
    p.phoneEndMs.value = 500;
    setMarkNode(p, p.timeOriginMark, c.origin);
    atPhone(0, 0);
    EXPECT_EQ(computePhoneTimes(p), kProcSuccess);
    EXPECT_EQ(p.gapStartMs.value, c.gap);
    EXPECT_EQ(p.phoneStartMs.value, c.start);
    EXPECT_EQ(p.phoneEndMs.value, c.end);
    EXPECT_EQ(p.tailEndMs.value, c.tail);
  }
  // The tail: the Ms time up to the last sync node after the phone.
  p.phoneEndMs.value = 0;
  setMarkNode(p, p.timeOriginMark, speech_->phone(0, 1));
  atPhone(0, 1);
  EXPECT_EQ(computePhoneTimes(p), kProcSuccess);
  EXPECT_EQ(p.phoneEndMs.value, 100);
  EXPECT_EQ(p.tailEndMs.value, 130);
}

// The aspiration of an h is written before the first phone of the word, wherever the word stands in
// its phrase.
TEST_F(PhoneticPhaseTest, AnHThatStartsAWordIsBreathedInTheGapBeforeIt) {
  std::vector<SyncNode*> asked;
  auto aspiration = aspirationRules(asked, 40);
  speech("go hat", {"1 g o", "1 A{after=h} t"});
  speakAll();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back(), speech_->chart().wordStart(1));  // D is asked for the word's start
  const std::string ah = points(p.trackAH.value);
  EXPECT_NE(ah.find("=40"), std::string::npos) << ah;
  EXPECT_EQ(p.phoneticCounters.refusedPoints, 0);
}

TEST_F(PhoneticPhaseTest, ARunOfPausesIsOneStretchAndTheInputsEndAFrameAtRest) {
  speech("go", {"1 g o"}, {"#{duration=30} #{duration=20} #{duration=10}"});
  speakAll();
  ASSERT_FALSE(host.requests.empty());
  const SynthesisRequest& last = host.requests.back();
  // One request from the end of o: its 30 ms gap, the three pauses and the 1 ms gaps between them.
  EXPECT_EQ(last.endMs - last.startMs, 30 + 30 + 1 + 20 + 1 + 10);
  EXPECT_EQ(host.requests.size(), 3u);  // g, o, and the run

  // At the end of the input the run is a frame at rest on every track instead of the pause's targets.
  speech("go", {"1 g o"}, {"#{duration=30}"});
  startChunk();
  speakWord(0);
  paramTrackClearAll(tracks);
  p.noFinalWordFlag.value = 1;
  MarkCell after = mark(speech_->pause(0, 0));
  setMarkNode(p, p.phoneTailMark, speech_->pause(0, 0));
  p.phoneEndMs.value = p.tailEndMs.value;
  EXPECT_EQ(flushPhoneticSpan(p, after), kProcSuccess);
  const char* rest[] = {"1000", "500", "1000", "1500", "4000", "4500", "100", "100", "100", "100",
                        "100",  "270", "270",  "500",  "500",  "0",    "50",  "0",   "0",   "0",
                        "0",    "0",   "0",    "0",    "0",    "0",    "0",   "0"};
  for (int track = 0; track < 28; ++track) {
    std::string got = points(track);
    ASSERT_FALSE(got.empty()) << track;
    EXPECT_EQ(got.substr(got.find('=') + 1, got.find(' ') - got.find('=') - 1), rest[track]) << track;
  }
}

TEST_F(PhoneticPhaseTest, AFlushWithoutAPauseAfterThePositionDoesNothing) {
  speech("go to", {"1 g o", "1 t u"});
  MarkCell at = mark(speech_->chart().wordEnd(0));
  EXPECT_EQ(flushPhoneticSpan(p, at), kProcFailure);
  EXPECT_TRUE(host.requests.empty());
  MarkCell none;
  EXPECT_EQ(flushPhoneticSpan(p, none), kProcFailure);
}

TEST_F(PhoneticPhaseTest, PausesThatOpenTheChartGoBeforeTheFirstSyllable) {
  host.phonemeReports = true;
  speech("go", {"#{duration=40} 1 g o"});
  speakAll();
  ASSERT_GE(host.phonemes.size(), 3u);
  EXPECT_EQ(host.phonemes[0].name, "#");
  EXPECT_EQ(host.phonemes[1].name, "g");
  EXPECT_EQ(host.phonemes[2].name, "o");
  EXPECT_FALSE(host.positions.empty());  // the input is reported before them
}

}  // namespace
}  // namespace miravel::tts::test
