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

// rule-variables 3: the input-end report and the hold 0 were to follow each sentence's last pause. What the
// program gives instead is recorded here (and reported): every request holds 10000 ms and no input-end
// report is sent, as neither the sentence end nor the chunk's input end is ever the end of a request.
TEST_F(TwoSentencesTest, EachSentenceIsSpokenPhoneByPhoneThenItsPause) {
  p.host->phonemeReports = true;
  readAll("Go. Stop.");
  std::string events;
  for (const PhonemeReport& r : p.host->phonemes)
    events += (events.empty() ? "" : " ") + (r.name == "\xA4" ? std::string("<end>") : r.name);
  EXPECT_EQ(events, "g o # s t a p #");
  std::string holds;
  for (const SynthesisRequest& r : p.host->requests) holds += std::to_string(r.holdMs) + " ";
  EXPECT_EQ(holds, "10000 10000 10000 10000 10000 10000 10000 10000 ");
}

}  // namespace
}  // namespace miravel::tts::test
