// The registry: every folder's entries are listed once, missing() follows what is installed, an entry
// runs what is installed in it, and a test double lasts exactly as long as its guard.
#include "miravel/tts/program/phases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/services/phonetic.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/services/wordclass.h"

namespace miravel::tts {
namespace {

TEST(PhasesTest, EveryEntryIsListedOnceUnderItsFolder) {
  std::set<std::string> names;
  std::set<std::string> folders;
  int phases = 0;
  for (const ServiceEntry* e : services()) {
    EXPECT_TRUE(names.insert(e->name()).second) << e->name() << " is declared twice";
    folders.insert(e->folder());
    phases += e->isPhase();
  }
  EXPECT_EQ(folders, (std::set<std::string>{"text", "wordclass", "pronunciation", "exceptions", "phonetic"}));
  EXPECT_EQ(phases, 11);
  // The exception table is in set order: entry n is rule set n.
  EXPECT_STREQ(exceptions::kServices[4]->name(), "homographRuleSet");
  EXPECT_STREQ(exceptions::kServices[23]->name(), "priorityExceptionRuleSet");
}

// Derived from what is installed, so the test holds whichever procedures are built.
TEST(PhasesTest, MissingListsExactlyTheEntriesWithoutAProcedure) {
  auto expected = [] {
    std::vector<const ServiceEntry*> out;
    for (const ServiceEntry* e : services())
      if (!e->installed()) out.push_back(e);
    return out;
  };
  EXPECT_EQ(missing(), expected());
  auto saved = phonetic::runPhoneticPhase.procedure();
  phonetic::runPhoneticPhase.install([](RuleProgram&) { return kProcFailure; });
  EXPECT_EQ(missing(), expected());
  const std::vector<const ServiceEntry*> now = missing();
  EXPECT_EQ(std::count(now.begin(), now.end(), &phonetic::runPhoneticPhase), 0);
  phonetic::runPhoneticPhase.install(saved);
  EXPECT_EQ(missing(), expected());
}

TEST(PhasesTest, AnEntryRunsItsProcedureOrElseItsStandIn) {
  RuleProgramPtr p{progCreate()};
  ASSERT_TRUE(p);
  auto saved = text::readInputCharacters.procedure();
  text::readInputCharacters.install(nullptr);
  EXPECT_EQ(text::readInputCharacters(*p), kProcFailure);  // the stand-in reads nothing
  text::readInputCharacters.install([](RuleProgram&) { return kProcSuccess; });
  EXPECT_EQ(text::readInputCharacters(*p), kProcSuccess);
  text::readInputCharacters.install(saved);
}

TEST(PhasesTest, ADoubleLastsAsLongAsItsGuardAndThenTheEntryIsAsBefore) {
  RuleProgramPtr p{progCreate()};
  ASSERT_TRUE(p);
  MarkCell a, b;
  int calls = 0;
  {
    ScopedDouble quote(text::testAdjacentQuote, [&](RuleProgram&, MarkCell&, MarkCell&) {
      ++calls;
      return kProcSuccess;
    });
    EXPECT_TRUE(text::testAdjacentQuote.doubled());
    EXPECT_EQ(text::testAdjacentQuote(*p, a, b), kProcSuccess);
    {
      ScopedDouble inner(text::testAdjacentQuote, [](RuleProgram&, MarkCell&, MarkCell&) { return 7; });
      EXPECT_EQ(text::testAdjacentQuote(*p, a, b), 7);
    }
    EXPECT_EQ(text::testAdjacentQuote(*p, a, b), kProcSuccess);
  }
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(text::testAdjacentQuote.doubled());
  EXPECT_EQ(text::testAdjacentQuote(*p, a, b), kProcFailure);
}

}  // namespace
}  // namespace miravel::tts
