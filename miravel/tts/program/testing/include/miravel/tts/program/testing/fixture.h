// The program fixture of rule tests: a started program with the set-up values of its variables, the test
// host, and a sentence drawn on the chart in one line.
//
//     TEST_F(ProgramFixture, SomeRule)
//     {
//         SentenceChart& s = sentence("The dog | barked.");
//         MarkCell a = s.mark(s.wordStart(1)), b = s.mark(s.wordEnd(1));
//         ...
//     }
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "miravel/tts/program/program.h"
#include "miravel/tts/program/testing/sentence_chart.h"
#include "miravel/tts/program/testing/test_host.h"

namespace miravel::tts::test {

// A span deletion as the deletion entries' contract gives it (text::deleteInputSpan,
// pronunciation::deletePhones), for a double where a test wants the deletion without its owner's rules:
// the tokens of stream s between the marks go, then the first mark's node leaves s.
int deleteSpanJoining(RuleProgram& p, int s, MarkCell& start, MarkCell& end);

class ProgramFixture : public ::testing::Test {
 protected:
  ProgramFixture() = default;
  // A program made with these synthesis hooks (the front end's, where a test hears what the rules write).
  explicit ProgramFixture(const SynthesisHooks& synthesis) : prog{progCreate(Allocator::heap(), synthesis)} {}
  void SetUp() override;

  // Draws the sentence on a fresh chart (SentenceChart's notation); the test fails when it cannot.
  SentenceChart& sentence(std::string_view text);
  MarkCell mark(SyncNode* n) const;
  // Every entry of `folder` that still runs its stand-in leaves a sentence's tokens as they were and
  // answers 0 or 94.
  void expectStandInsChangeNoToken(std::string_view folder);

  RuleProgramPtr prog{progCreate()};
  RuleProgram& p = *prog;
  TestHost host;

 private:
  std::unique_ptr<SentenceChart> chart_;
};

}  // namespace miravel::tts::test
