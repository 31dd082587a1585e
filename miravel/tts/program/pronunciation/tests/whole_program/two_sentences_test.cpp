// Two sentences in one text spoken to their end: the phoneme events and the hold times of the synthesis
// requests, as the whole program gives them once words get phones from their letters.
#include <string>
#include <vector>

#include "miravel/tts/klatt/param_track.h"
#include "miravel/tts/program/setup.h"
#include "miravel/tts/runtime/kit.h"
#include "miravel/tts/runtime/tokentext.h"

#include "miravel/tts/program/pronunciation/letter_to_sound_stage.h"
#include "miravel/tts/program/pronunciation/services.h"

#include "../pronunciation_fixture.h"
#include "program_fixture.h"

namespace miravel::tts::test {
namespace {

class TwoSentencesTest : public WholeProgramFixture {
 protected:
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> stage{pronunciation::pronStageLetterToSound,
                                                              pronStageLetterToSound};
};

// Each sentence's last pause is requested with a hold of 0, which closes the synthesizer
// before the next sentence starts its time line at 0, and is followed by the sentence-end report.
TEST_F(TwoSentencesTest, EachSentenceIsSpokenPhoneByPhoneThenItsPause) {
  p.host->phonemeReports = true;
  readAll("Go. Stop.");
  std::string events;
  for (const PhonemeReport& r : p.host->phonemes)
    events += (events.empty() ? "" : " ") + (r.name == "\xA4" ? std::string("<end>") : r.name);
  EXPECT_EQ(events, "g o # <end> s t a p # <end>");
  std::string holds;
  for (const SynthesisRequest& r : p.host->requests) holds += std::to_string(r.holdMs) + " ";
  EXPECT_EQ(holds, "10000 10000 0 10000 10000 10000 10000 0 ");
}

// The sentence set-up puts sentenceFirstMark where the sentence's last word ends, and the phonetic rules find
// the sentence's end there: the vowel that ends each sentence gets the 60 ms gap before its pause and
// breathes out over it (AH 35 from the vowel's end to the pause).
TEST_F(TwoSentencesTest, EachSentenceFinalVowelGetsItsGapAndItsBreath) {
  struct Breath {
    std::uint32_t from = 0, to = 0;
    bool found = false;
  };
  std::vector<Breath> breaths;
  std::vector<std::int32_t> gaps;  // the time from the sentence's last vowel to its pause
  // Tracks for the phonetic rules to write: the recording host synthesizes nothing, so they hold every point
  // of a chunk until its cleanup.
  ParamTrackTable* tracks = nullptr;
  ASSERT_EQ(paramTrackTableAlloc(&tracks), 0);
  p.host->tracks = tracks;
  ASSERT_EQ(setupOutputParameters(p, tracks), 0);
  p.inspectChunk = [&](RuleProgram& prog) {
    Breath b;
    std::uint32_t time = 0, previousTime = 0;
    std::int32_t value = 0, previousValue = -1;
    while (paramTrackReadPoint(prog.host->tracks, prog.trackAH.value, &time, &value) == 1) {
      if (value == 35 && previousValue == 35) b = {previousTime, time, true};
      previousTime = time;
      previousValue = value;
    }
    breaths.push_back(b);
    // The last vowel of the chunk, and the pause after it.
    TokenNode* vowel = nullptr;
    TokenNode* pause = nullptr;
    kit::forEachToken(prog, kStreamPhone, prog.work->chartStart, prog.work->chartEnd, [&](TokenNode* t) {
      const std::string name = tokenFieldText(prog, t->record, kStreamPhone, 0);
      if (name == "o") vowel = t;
      if (name == "#" && vowel && !pause) pause = t;
      return true;
    });
    if (vowel && pause) {
      MarkCell a, b;
      setMarkNode(prog, a, vowel->end);
      setMarkNode(prog, b, pause->start);
      LongCell sum;
      setSpan(prog, a, b);
      ruleSumSpanKeys(prog, kStreamMs, sum);
      gaps.push_back(sum.value);
    }
  };
  readAll("Go. So.");
  p.host->tracks = nullptr;
  paramTrackTableFree(&tracks);
  ASSERT_EQ(breaths.size(), 2u);
  EXPECT_EQ(gaps, (std::vector<std::int32_t>{60, 60}));
  for (const Breath& b : breaths) {
    EXPECT_TRUE(b.found) << "no AH 35 plateau";
    EXPECT_EQ(b.to - b.from, 60u);
  }
}

}  // namespace
}  // namespace miravel::tts::test
