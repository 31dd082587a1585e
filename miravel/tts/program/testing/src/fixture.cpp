// The program fixture: start, set-up values, sentences, and the check of a folder's stand-ins.
#include "miravel/tts/program/testing/fixture.h"

#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/setup.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {

int deleteSpanJoining(RuleProgram& p, int s, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    setSpan(p, start, end);
    deleteSpan(p, s, 0);
    setSpanStart(p, start);
    removeSpanStartBoundary(p, s);
    return kProcSuccess;
  });
}

void ProgramFixture::SetUp() {
  ASSERT_TRUE(prog);
  ASSERT_EQ(ruleStart(p, 0, nullptr), 1);
  ASSERT_EQ(ruleAttachEngineFiles(p), 0);
  p.host = &host;
  // The variables as set-up leaves them; the chart stays as the test draws it.
  ASSERT_EQ(initProgramVariables(p), kProcSuccess);
  ASSERT_EQ(resetPronunciationVariables(p), kProcSuccess);
}

SentenceChart& ProgramFixture::sentence(std::string_view text) {
  EXPECT_EQ(ruleResetSentence(p), 1);  // a fresh chart; marks on the old one read as having no position
  chart_ = std::make_unique<SentenceChart>(p, text);
  EXPECT_TRUE(chart_->build()) << chart_->error();
  return *chart_;
}

MarkCell ProgramFixture::mark(SyncNode* n) const {
  MarkCell m;
  setMarkNode(p, m, n);
  return m;
}

void ProgramFixture::expectStandInsChangeNoToken(std::string_view folder) {
  SentenceChart& s = sentence("Oh, the old dog | barked twice.");
  const std::string before = chartDump(p);
  int checked = 0;
  for (const ServiceEntry* e : services()) {
    if (e->folder() != folder || e->installed()) continue;
    for (SyncNode* at : {s.wordStart(1), s.wordEnd(3), s.phraseStart(1)}) {
      int r = e->runStandIn(p, mark(at));
      EXPECT_TRUE(r == kProcSuccess || r == kProcFailure) << e->name() << " answered " << r;
      EXPECT_EQ(chartDump(p), before) << e->name() << " changed the chart";
      EXPECT_FALSE(ruleHasError(p)) << e->name();
    }
    ++checked;
  }
  RecordProperty("stand-ins", checked);
}

}  // namespace miravel::tts::test
