// Two sentences in one text spoken to their end: the phoneme events and the hold times of the synthesis
// requests, as the whole program gives them once words get phones from their letters.
#include <string>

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

// rule-variables 3: each sentence's last pause is requested with a hold of 0, which closes the synthesizer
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

}  // namespace
}  // namespace miravel::tts::test
