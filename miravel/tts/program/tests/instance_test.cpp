/*
 * Takes rule program instances through their life: creation, start, reset, attaching the engine
 * files and destruction. The first tests check the tables that reach an instance's cells by
 * ordinal; later ones check which values a reset keeps, what attaching changes, and what a failed
 * allocation leaves behind. Chart nodes are read only after a successful start, and resets and
 * attaching also come after it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "failing_allocator.h"
#include "miravel/tts/program/program.h"

namespace miravel::tts {
namespace {

using test::FailingAllocator;

TEST(InstanceTest, FreshInstanceHasNoPositionsAndZeroNumbers) {
  RuleProgram* p = progCreate();
  ASSERT_NE(p, nullptr);
  // Marks, shorts and longs have a lower bound, so their tables may hold more cells than there are
  // ordinals; the record count is exact.
  ASSERT_GE(p->markCount, kMarkOrdinals);
  ASSERT_GE(p->shortCount, kShortOrdinals);
  ASSERT_GE(p->longCount, kLongOrdinals);
  ASSERT_EQ(p->recordCount, 23);
  for (int i = 0; i < p->markCount; ++i) {
    // A mark has its kind from creation on, even while it stands at no node.
    EXPECT_EQ(p->markTable[i]->kind, kKindPosition);
    EXPECT_EQ(markNode(*p, *p->markTable[i]), nullptr);
  }
  for (int i = 0; i < p->shortCount; ++i) EXPECT_EQ(p->shortTable[i]->value, 0);
  for (int i = 0; i < p->longCount; ++i) EXPECT_EQ(p->longTable[i]->value, 0);
  progDestroy(p);
}

TEST(InstanceTest, OrdinalsReachTheSameMembersAsTheRoleNames) {
  RuleProgram* p = progCreate();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(&p->markVar(1), &p->chartHeadMark);
  EXPECT_EQ(&p->markVar(2), &p->chartEndMark);
  EXPECT_EQ(&p->markVar(91), &p->nullMark);
  EXPECT_EQ(&p->markVar(44), &p->wordStartMark);
  EXPECT_EQ(&p->shortVar(456), &p->moduleSelector);
  EXPECT_EQ(&p->shortVar(46), &p->trackF0);
  EXPECT_EQ(&p->shortVar(73), &p->trackAB);
  EXPECT_EQ(&p->longVar(13), &p->rateFactor);
  EXPECT_EQ(&p->recordVar(11), &p->klattTemplate);
  EXPECT_EQ(p->recordTable[11].stream, kStreamKlatt);
  EXPECT_EQ(p->recordTable[11].recordSize, 32);
  EXPECT_EQ(&p->voicePreset(1, kPresetVocalTract), &p->shortVar(492));
  EXPECT_EQ(&p->voicePreset(8, kPresetBreathiness), &p->shortVar(531));
  // every member is in exactly one table
  std::set<const void*> seen;
  for (int i = 0; i < p->markCount; ++i) EXPECT_TRUE(seen.insert(p->markTable[i]).second);
  for (int i = 0; i < p->shortCount; ++i) EXPECT_TRUE(seen.insert(p->shortTable[i]).second);
  for (int i = 0; i < p->longCount; ++i) EXPECT_TRUE(seen.insert(p->longTable[i]).second);
  for (int i = 0; i < p->recordCount; ++i) EXPECT_TRUE(seen.insert(p->recordTable[i].cell).second);
  progDestroy(p);
}

TEST(InstanceTest, TwoInstancesAreIndependent) {
  RuleProgram* a = progCreate();
  RuleProgram* b = progCreate();
  ASSERT_TRUE(a && b);
  a->wordStressLevel.value = 7;
  EXPECT_EQ(b->wordStressLevel.value, 0);
  // The definition is shared between instances; only the cells and the chart belong to one
  // instance.
  EXPECT_EQ(a->def, b->def);
  ASSERT_EQ(ruleStart(*a, 0, nullptr), 1);
  ASSERT_EQ(ruleStart(*b, 0, nullptr), 1);
  EXPECT_EQ(ruleStart(*a, 0, nullptr), 0);  // only once per instance
  EXPECT_NE(a->work->chartStart, b->work->chartStart);
  progDestroy(a);
  progDestroy(b);
}

TEST(InstanceTest, ResetsGiveRecordsTheirStreamsAndMarksTheChartEnds) {
  RuleProgram* p = progCreate();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(ruleStart(*p, 0, nullptr), 1);
  EXPECT_EQ(markNode(*p, p->chartHeadMark), p->work->chartStart);
  EXPECT_EQ(markNode(*p, p->chartEndMark), p->work->chartEnd);
  // These values differ from what the sentence reset gives, so the checks after it cannot pass on
  // leftovers.
  p->currentVoice.kind = 0;
  p->currentVoice.field = 3;
  p->currentVoice.rec[0] = 9;
  p->rateFactor.value = 5;
  setMarkNode(*p, p->wordStartMark, p->work->chartStart);
  ASSERT_EQ(ruleResetSentence(*p), 1);
  EXPECT_EQ(p->currentVoice.kind, kStreamKlatt);
  EXPECT_EQ(p->currentVoice.field, -1);
  EXPECT_EQ(p->currentVoice.rec[0], 0);
  // A sentence reset keeps plain numbers: the 5 set above is still there, and only
  // ruleResetVariables brings it to 0.
  EXPECT_EQ(p->rateFactor.value, 5);
  EXPECT_EQ(markNode(*p, p->wordStartMark), nullptr);  // its node was released by the reset
  // The mark is set again so that the variable reset has something to clear; the field is then
  // read directly, which shows that the stored pointer itself is gone.
  setMarkNode(*p, p->wordStartMark, p->work->chartStart);
  ruleResetVariables(*p);
  EXPECT_EQ(p->rateFactor.value, 0);
  EXPECT_EQ(p->wordStartMark.node, nullptr);
  progDestroy(p);
}

TEST(InstanceTest, AttachingSwitchesTheChartToItsRunningModes) {
  RuleProgram* p = progCreate();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(ruleStart(*p, 0, nullptr), 1);
  EXPECT_EQ(ruleAttachEngineFiles(*p), 0);
  // Attaching again also answers 0, so a repeated call is no error.
  EXPECT_EQ(ruleAttachEngineFiles(*p), 0);
  EXPECT_EQ(p->cursorBlock->syncChainMode, 1);
  EXPECT_EQ(p->cursorBlock->syncCheckMode, 0);
  ASSERT_EQ(ruleResetSentence(*p), 1);
  // Clearing the mode by hand shows whether the next attach sets it. With a phone token in the
  // chart, attaching answers 1 and leaves the mode at 0.
  p->cursorBlock->syncChainMode = 0;
  chartInsertToken(*p, kStreamPhone, p->work->chartStart, p->work->chartEnd, {kKindEnum8, 3});
  EXPECT_EQ(ruleAttachEngineFiles(*p), 1);
  EXPECT_EQ(p->cursorBlock->syncChainMode, 0);
  progDestroy(p);
}

TEST(InstanceTest, TheFrontEndHearsOnceThatTheEngineFilesAreAttached) {
  // Static, so that the lambda can count without a capture; it is set to 0 again because the test
  // may run more than once in a process.
  static int heard = 0;
  heard = 0;
  SynthesisHooks hooks;
  hooks.openStreams = [](RuleRuntime& rt) {
    ++heard;
    EXPECT_EQ(rt.engineIo->textPair, nullptr) << "heard before the files are attached";
  };
  RuleProgramPtr p(progCreate(Allocator::heap(), hooks));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(ruleStart(*p, 0, nullptr), 1);
  EXPECT_EQ(ruleAttachEngineFiles(*p), 0);
  EXPECT_EQ(ruleAttachEngineFiles(*p), 0);
  EXPECT_EQ(heard, 1);
}

// Creating and starting an instance with the k-th allocation failing, for every k, either fails cleanly
// or succeeds; nothing leaks and nothing is released twice.
TEST(InstanceTest, EveryAllocationFailureIsHandledWithoutLeaks) {
  // The allocator counts from 1, so 0 matches no allocation and this run measures how many a full
  // life needs.
  FailingAllocator probe(0);
  {
    RuleProgram* p = progCreate(probe);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(ruleStart(*p, 0, nullptr), 1);
    progDestroy(p);
  }
  ASSERT_EQ(probe.live(), 0u);
  int total = probe.count();
  ASSERT_GT(total, 5);
  int created = 0;
  for (int k = 1; k <= total; ++k) {
    FailingAllocator alloc(k);
    RuleProgram* p = progCreate(alloc);
    if (p) {
      ++created;
      // A created instance means that allocation k was not fatal to creation, so the start must
      // report it with 0. Destruction then has to cope with an instance that is only partly
      // started.
      EXPECT_EQ(ruleStart(*p, 0, nullptr), 0) << "allocation " << k << " failed unnoticed";
      progDestroy(p);
    }
    // Checked in both cases: when creation returned null, it must have released everything it had
    // taken before allocation k.
    EXPECT_EQ(alloc.live(), 0u) << "leak when allocation " << k << " fails";
  }
  EXPECT_GT(created, 0);  // failures during the start leave a creatable instance
}

}  // namespace
}  // namespace miravel::tts
