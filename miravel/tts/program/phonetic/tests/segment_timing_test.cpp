// The segment timing phase: transition gaps, the sentence-initial aspiration, the clamps, the speaking-rate
// stretch, the pauses after a word, the lengthening of a strongly stressed syllable, the shared vowel hiatus.
#include <regex>
#include <sstream>

#include "miravel/tts/program/phonetic/segment_timing.h"
#include "miravel/tts/program/phonetic/services.h"
#include "miravel/tts/program/pronunciation/services.h"
#include "miravel/tts/runtime/primitives.h"
#include "speech_fixture.h"

namespace miravel::tts::test {
namespace {

class SegmentTimingTest : public SpeechFixture {
 protected:
  // The durations of the pause phones on the time axis, in order.
  std::string pauses() {
    std::string t = timeline(), out;
    std::regex pause("#:(-?[0-9]+)");
    for (std::sregex_iterator it(t.begin(), t.end(), pause), end; it != end; ++it)
      out += (out.empty() ? "" : " ") + (*it)[1].str();
    return out;
  }
  // The sync nodes of the phone stream.
  int phoneNodes() {
    int n = 0;
    for (SyncNode* x = p.work->chartStart; x; x = x->chainNext) n += x->takesPart(kStreamPhone) ? 1 : 0;
    return n;
  }
};

// deletePhones as the pronunciation rules give it: the phones between the marks go, and the first mark's
// node leaves the phone stream.
int deletePhonesAsGiven(RuleProgram& p, MarkCell& a, MarkCell& b) { return deleteSpanJoining(p, kStreamPhone, a, b); }

TEST_F(SegmentTimingTest, AnHThatStartsASentenceIsBreathedBeforeItsFirstPhone) {
  struct Case {
    const char* text;
    const char* phones;
    bool sentenceStart;
    const char* expected;  // the timeline's start
  } cases[] = {
      {"hat{stress_level=3}", "1 A{after=h,stress=1} t", true, "+80 A:"},
      {"hat{stress_level=0}", "1 A{after=h,stress=1} t", true, "+75 A:"},
      {"hat{stress_level=3}", "1 A{after=h} t", true, "+75 A:"},
      {"hat{stress_level=-1}", "1 A{after=h,stress=1} t", true, "+50 A:"},
      {"at{stress_level=3}", "1 A{stress=1} t", true, "A:"},
      {"hat{stress_level=3}", "1 A{after=h,stress=1} t", false, "A:"},
  };
  for (const Case& c : cases) {
    speech(c.text, {c.phones});
    startChunk();
    if (!c.sentenceStart) assignMark(p, p.unitAnchorMark, p.nullMark);
    speakWord(0);
    EXPECT_EQ(timeline().rfind(c.expected, 0), 0u) << c.text << " " << c.phones << ": " << timeline();
  }
}

TEST_F(SegmentTimingTest, EveryPhoneGetsAGapNodeOnceAndAPhoneAlreadyFollowedByOneKeepsIt) {
  // The first syllable's phones are followed by the next phone; the word's last phone by the empty
  // stretch of the phone stream up to the next word.
  speech("data", {"1 d a 0 t a"});
  startChunk();
  setMarkNode(p, p.syllableStartMark, speech_->syllable(0, 0));
  setMarkNode(p, p.syllableEndMark, speech_->syllable(0, 1));
  const int before = phoneNodes();
  EXPECT_EQ(insertPhoneTransitions(p), kProcSuccess);
  EXPECT_EQ(phoneNodes(), before + 2);  // one new node after each phone
  const std::string first = timeline();
  EXPECT_EQ(insertPhoneTransitions(p), kProcSuccess);
  EXPECT_EQ(phoneNodes(), before + 2);  // each keeps the node that now follows it
  EXPECT_EQ(timeline(), first);         // and its gap is timed again in place
  // The gap after the syllable's last phone belongs to the syllable stream as well.
  SyncNode* end = speech_->syllable(0, 1);
  ASSERT_TRUE(end->fwd[kStreamPhone]->isSync);
  EXPECT_TRUE(asSync(end->fwd[kStreamPhone])->takesPart(kStreamSyllable));
  EXPECT_FALSE(asSync(speech_->phone(0, 1)->fwd[kStreamPhone])->takesPart(kStreamSyllable));
  // The second syllable's last phone is followed by the stretch up to the end: no new node.
  setMarkNode(p, p.syllableStartMark, asSync(end->fwd[kStreamPhone]));
  setMarkNode(p, p.syllableEndMark, speech_->chart().wordEnd(0));
  EXPECT_EQ(insertPhoneTransitions(p), kProcSuccess);
  EXPECT_EQ(phoneNodes(), before + 3);
}

TEST_F(SegmentTimingTest, AGapWithoutARuleTakesThirtyAndTheGapAfterAPauseOne) {
  speech("ah ah", {"1 a h", "1 a h"}, {"#{manner_of_artic=VC}"});
  speakAll();
  // h has no rules of its own: 3 ms, and 30 ms after it; the pause's gap is 1 ms.
  EXPECT_EQ(timeline(), "a:157 +30 h:3 +30 #:50 +1 a:86 +30 h:3");  // the pause's gap is the second a's onset
  EXPECT_EQ(p.phoneticCounters.unexpectedPhones, 2);                // the h reached these rules, twice
}

// A duration below its kind's minimum (also one a phone without a rule of its own or a target of 0 left) is
// raised to it, and the value is truncated to 16 bits.
TEST_F(SegmentTimingTest, ADurationIsClampedToItsKindsMinimum) {
  struct Case {
    ShortCell RuleProgram::*kind;
    std::int32_t value;
    const char* key;
    std::int16_t releaseMs;
  } cases[] = {
      {&RuleProgram::msKindPhone, 0, "3", 0},        {&RuleProgram::msKindRelease, 0, "3", 3},
      {&RuleProgram::msKindTransition, 0, "1", 0},   {&RuleProgram::msKindPhone, -5, "3", 0},
      {&RuleProgram::msKindTransition, 2, "2", 0},   {&RuleProgram::msKindRelease, 12, "12", 12},
      {&RuleProgram::msKindPhone, 70000, "4464", 0},
  };
  for (const Case& c : cases) {
    speech("dot", {"1 d a t"});
    p.releaseMs.value = 0;
    atPhone(0, 0);
    LongCell value(c.value);
    EXPECT_EQ(insertDuration(p, value, p.phoneStartMark, p.phoneEndMark, p.*c.kind), kProcSuccess);
    EXPECT_EQ(msTokens(speech_->phone(0, 0), speech_->phone(0, 1)), c.key) << c.value;
    EXPECT_EQ(p.releaseMs.value, c.releaseMs) << c.value;
  }
}

TEST_F(SegmentTimingTest, TheSpeakingRateStretchesADurationByWhereItStarts) {
  struct Case {
    std::int16_t pct, next;
    const char* pause;   // the pause after "dot"
    int at;              // the duration starts before phone `at` of the text (3: at the word's end)
    const char* second;  // the word after
    std::int32_t expected;
    std::int16_t deferred;
  } cases[] = {
      {100, 100, "", 0, "1 d a t", 100, 0},
      {80, 80, "", 0, "1 d a t", 80, 0},
      {80, 80, "#{manner_of_artic=VC}", 3, "1 d a t", 100, 0},  // a VC pause keeps its length
      {80, 80, "#{manner_of_artic=AP}", 3, "1 d a t", 80, 0},
      {80, 120, "", 1, "1 d a t", 80, 0},          // not at the word's end: this word's rate
      {80, 120, "", 3, "1 a{after=h} t", 120, 0},  // an h after the word's end: the next rate
      {80, 120, "", 3, "1 a t", 100, 1},           // a vowel after it: left for later
      {80, 120, "", 3, "1 d a t", 80, 0},
  };
  for (const Case& c : cases) {
    speech("dot dot", {"1 d a t", c.second}, {c.pause});
    p.stretchPct.value = c.pct;
    p.stretchPctNext.value = c.next;
    p.deferredVowelStretch.value = 0;
    setMarkNode(p, p.synthWordEndMark, speech_->chart().wordEnd(0));
    MarkCell start = mark(speech_->phone(0, c.at));
    LongCell value(100);
    EXPECT_EQ(applyStretch(p, value, start), kProcSuccess);
    EXPECT_EQ(value.value, c.expected) << c.pct << "/" << c.next << " " << c.pause << " " << c.second;
    EXPECT_EQ(p.deferredVowelStretch.value, c.deferred) << c.second;
  }
}

TEST_F(SegmentTimingTest, PausesAfterAWordAreMergedTimedOrRemoved) {
  ScopedDouble deletion(pronunciation::deletePhones, deletePhonesAsGiven);
  struct Case {
    const char* pauses;
    const char* expected;
  } cases[] = {
      {"#{manner_of_artic=VC}", "50"},                                       // the first one
      {"#{manner_of_artic=AP,duration=10} #{manner_of_artic=VC}", "10 15"},  // up to 25
      {"#{manner_of_artic=AP,duration=30} #{manner_of_artic=VC}", "30"},     // removed
      {"#{manner_of_artic=VC} #{duration=10}", "25"},                        // merged, raised
      {"#{manner_of_artic=VC} #{duration=40}", "40"},
      {"#{manner_of_artic=VC} #{manner_of_artic=AP,duration=10}", "10"},  // an AP pause keeps it
      {"#{duration=0}", "3"},                                             // another manner
      {"#{manner_of_artic=VC} #{manner_of_artic=VC}", "50"},
  };
  for (const Case& c : cases) {
    speech("dot", {"1 d a t"}, {c.pauses});
    speakAll();
    EXPECT_EQ(pauses(), c.expected) << c.pauses << ": " << timeline();
  }
}

TEST_F(SegmentTimingTest, TheMainStressedSyllableOfAStronglyStressedWordIsLengthened) {
  struct Case {
    std::int16_t wordStress, position;
    std::int32_t expected;
  } cases[] = {{6, 2, 120}, {7, 2, 66 * 2}, {5, 2, 100}, {6, 3, 100}, {6, 1, 100}};
  for (const Case& c : cases) {
    p.wordStress.value = c.wordStress;
    p.stressPosition.value = c.position;
    LongCell value(c.wordStress == 7 ? 110 : 100);
    EXPECT_EQ(applyStressLengthening(p, value), kProcSuccess);
    EXPECT_EQ(value.value, c.expected) << c.wordStress << " " << c.position;
  }
  // Every duration of the syllable passes through it: the consonant, its gap and the pause after.
  speech("sin{stress_level=5}", {"1 s I{stress=1} n"}, {"#{duration=100}"});
  speakAll();
  const std::string five = timeline();
  speech("sin{stress_level=6}", {"1 s I{stress=1} n"}, {"#{duration=100}"});
  speakAll();
  const std::string six = timeline();
  // The target 187 less the onset (s and its gap) and the gap after the vowel leaves the vowel under a third
  // of it: the vowel keeps 35 per cent of the target and the onset gives a tenth of its time.
  EXPECT_EQ(five, "s:99 +27 I:65 +20 n:70 +80 #:100");
  EXPECT_EQ(six, "s:119 +32 I:78 +24 n:84 +96 #:120");  // 187 x 12/10, and every duration 12/10
}

TEST_F(SegmentTimingTest, TwoVowelsInARowAlikeInStressShareTheGapBetweenThem) {
  struct Timing {
    SyncNode* start;
    SyncNode* end;
  };
  std::vector<Timing> spans;
  ScopedDouble accent(phonetic::runAccentIntonationPhase, [&](RuleProgram& prog) {
    spans.push_back({markNode(prog, prog.timingStartMark), markNode(prog, prog.timingEndMark)});
    return kProcSuccess;
  });
  struct Case {
    const char* phones;
    std::int32_t gap;    // the voiced transition between the vowels
    std::int32_t split;  // where the first syllable's span ends in it
  } cases[] = {
      {"0 i{stress=0} 0 i{stress=0}", 30, 15},  // both unstressed: shared half and half
      {"1 o{stress=1} 1 a{stress=1}", 65, 32},  // both stressed
      // mixed: the whole gap goes to the next syllable, whose onset gives a tenth of it to its vowel
      {"1 o{stress=1} 0 a{stress=0}", 58, 0},
  };
  for (const Case& c : cases) {
    spans.clear();
    speech("ia", {c.phones});
    speakAll();
    ASSERT_EQ(spans.size(), 2u);
    SyncNode* vowelEnd = speech_->phone(0, 1);
    EXPECT_EQ(ms(vowelEnd, asSync(vowelEnd->fwd[kStreamPhone])), c.gap) << c.phones;
    EXPECT_EQ(spans[1].start, spans[0].end) << c.phones;  // the second span starts where the first ended
    EXPECT_EQ(ms(vowelEnd, spans[0].end), c.split) << c.phones;
  }
}

// Which syllable the frame takes as the main-stressed one (stressPosition 2, the one lengthened): the nearest
// syllable of key 1 from the word's end. For "happy" that is the first syllable; for "below" (keys 0 1) the
// last one, with the unstressed first syllable before it (position 1).
TEST_F(SegmentTimingTest, TheStressPositionOfEachSyllableAsTheFrameSetsIt) {
  std::vector<std::int16_t> positions;
  ScopedDouble accent(phonetic::runAccentIntonationPhase, [&](RuleProgram& prog) {
    positions.push_back(prog.stressPosition.value);
    return kProcSuccess;
  });
  speech("happy{stress_level=3}", {"1 h A 0 p i"});
  speakAll();
  EXPECT_EQ(positions, (std::vector<std::int16_t>{2, 3}));
  positions.clear();
  // The unstressed first syllable of "below" stands before the main stress.
  speech("below{stress_level=3}", {"0 b x 1 l o"});
  speakAll();
  EXPECT_EQ(positions, (std::vector<std::int16_t>{1, 2}));

  // What a word of stress level 6 lengthens against level 5: the phones ("b") and the gaps after them
  // ("b+") of the syllable at position 2. (The next syllable's span takes in the longer gap before it, so
  // its own phones get less of its target.)
  auto lengthened = [&](const std::string& word, const std::string& phones) {
    auto timed = [&](int level) {
      speech(word + "{stress_level=" + std::to_string(level) + "}", {phones});
      speakAll();
      std::vector<std::pair<std::string, int>> items;
      std::istringstream t(timeline());
      for (std::string item; t >> item;) {
        std::size_t colon = item.find(':');
        if (item[0] == '+' && !items.empty()) items.push_back({items.back().first + "+", std::stoi(item.substr(1))});
        else if (colon != std::string::npos)
          items.push_back({item.substr(0, colon), std::stoi(item.substr(colon + 1))});
      }
      return items;
    };
    auto five = timed(5), six = timed(6);
    std::vector<std::string> out;
    EXPECT_EQ(five.size(), six.size()) << word;
    for (std::size_t i = 0; i < five.size() && i < six.size(); ++i)
      if (six[i].second > five[i].second) out.push_back(six[i].first);
    return out;
  };
  EXPECT_EQ(lengthened("happy", "1 h A 0 p i"), (std::vector<std::string>{"h+", "A", "A+"}));
  EXPECT_EQ(lengthened("below", "0 b x 1 l o"), (std::vector<std::string>{"l", "l+", "o"}));  // not "b x"
}

// No rule moves the chart start.
TEST_F(SegmentTimingTest, TimingASentenceLeavesTheChartStartWhereItIs) {
  speech("hat dot", {"1 A{after=h,stress=1} t", "1 d a t"}, {"#{manner_of_artic=VC}", "#{manner_of_artic=VC}"});
  speakAll();
  EXPECT_EQ(markNode(p, p.chartStartMark), p.work->chartStart);
  EXPECT_FALSE(ruleHasError(p));
}

}  // namespace
}  // namespace miravel::tts::test
