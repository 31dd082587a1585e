// The phases through the whole English program: a text runs them as the driver's order table lists them,
// stage by stage, for every chunk, word and syllable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/english/english.h"
#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/services/phonetic.h"
#include "miravel/tts/program/services/pronunciation.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/testing/fixture.h"
#include "miravel/tts/runtime/lfile.h"

namespace miravel::tts {
namespace {

// Notes the phase's name each time it runs, then runs its installed procedure.
template <class R, class... A>
ScopedDouble<R(RuleProgram&, A...)> noting(Service<R(RuleProgram&, A...)>& phase, std::vector<std::string>& ran) {
  return ScopedDouble(phase, [&phase, &ran, run = phase.procedure()](RuleProgram& p, A... a) {
    ran.push_back(phase.name());
    return run(p, a...);
  });
}

const std::vector<std::string> kChunk = {"advanceBreakState", "readInputCharacters", "readInputSentence",
                                         "runTextPhase"};
const std::vector<std::string> kWord = {"runPronunciationPhase", "runSyllableStressPhase"};
const std::vector<std::string> kSyllable = {"runSegmentTimingPhase", "runAccentIntonationPhase", "runPhoneticPhase"};
const std::vector<std::string> kFlush = {"flushPhoneticSpan"};
const std::vector<std::string> kChunkEnd = {"writePronunciationText"};

std::string joined(std::initializer_list<std::vector<std::string>> parts) {
  std::string out;
  for (const auto& part : parts)
    for (const std::string& name : part) out += name + "\n";
  return out;
}

class PhaseOrderTest : public test::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    installEnglishRules();
    ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  }

  // The phases that saying `text` runs, one name a line.
  std::string phasesRunFor(const char* text) {
    std::vector<std::string> ran;
    auto a = noting(text::advanceBreakState, ran);
    auto b = noting(text::readInputCharacters, ran);
    auto c = noting(text::readInputSentence, ran);
    auto d = noting(text::runTextPhase, ran);
    auto e = noting(pronunciation::runPronunciationPhase, ran);
    auto f = noting(pronunciation::runSyllableStressPhase, ran);
    auto g = noting(pronunciation::writePronunciationText, ran);
    auto h = noting(phonetic::runSegmentTimingPhase, ran);
    auto i = noting(phonetic::runAccentIntonationPhase, ran);
    auto j = noting(phonetic::runPhoneticPhase, ran);
    auto k = noting(phonetic::flushPhoneticSpan, ran);
    EXPECT_EQ(ruleSetInputText(p.engineIo->textPair, text), 1);
    EXPECT_EQ(processAllInput(p), kProcSuccess);
    EXPECT_FALSE(ruleHasError(p));
    return joined({ran});
  }
};

// "hello" has two syllables; the pronunciation text is written after the chunk's words.
TEST_F(PhaseOrderTest, ATextRunsThePhasesStageByStageInTheTablesOrder) {
  p.pronunciationTextFlag.value = 1;
  EXPECT_EQ(phasesRunFor("Oh, hello."),
            joined({kChunk, kWord, kSyllable, kFlush, kWord, kSyllable, kSyllable, kFlush, kChunkEnd}));
}

TEST_F(PhaseOrderTest, APhaseWhoseConditionFailsIsSkippedAndTheRestRunInOrder) {
  p.pronunciationTextFlag.value = 0;
  EXPECT_EQ(phasesRunFor("Oh."), joined({kChunk, kWord, kSyllable, kFlush}));
}

}  // namespace
}  // namespace miravel::tts
