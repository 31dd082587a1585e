/*
 * Checks the engine's bookkeeping: the handle array, the list of key and value pairs, the listener
 * slots, and the calls that open a task and check handles. The containers are plain locals, while
 * the last test works on the process-wide engine and closes its task so that no registry is left
 * behind. Listener callbacks record into gCalls, which the listener test clears before it looks.
 * The tables of cases make their calls while the array is being built, so the order of the rows is
 * part of the test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.h"
#include "engine/engine_api.h"

TEST(PtrArray, HandlesAreSlotsPlusOneAndSurviveGrowth) {
  EsePtrArray a;
  ASSERT_EQ(a.init(5), 0);
  int objs[8];
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.add(&objs[i]), i + 1);
  EXPECT_EQ(a.add(&objs[5]), 6);  // grows to ten slots
  EXPECT_EQ(a.capacity(), 10);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.at(i + 1), &objs[i]);
  // objs[2] sits in slot 2 and so holds handle 3. Removing it opens that slot for objs[6], and no
  // other handle moves.
  EXPECT_EQ(a.remove(&objs[2]), &objs[2]);
  EXPECT_EQ(a.add(&objs[6]), 3);  // the freed handle is the next one given
  EXPECT_EQ(a.remove(&objs[7]), nullptr);
  EXPECT_EQ(a.at(0), nullptr);
  EXPECT_EQ(a.at(-3), nullptr);
  EXPECT_EQ(a.at(11), nullptr);
  // Six added, one removed and one added again leave six in use out of ten slots.
  EXPECT_EQ(a.used(), 6);
  std::vector<void*> seen;
  a.rewind();
  while (void* p = a.next()) seen.push_back(p);
  EXPECT_EQ(seen.size(), 6u);
  // The walk follows slot order, so objs[6] comes third although it was added last.
  EXPECT_EQ(seen[2], &objs[6]);
}

TEST(PairList, GrowsAndFilters) {
  EsePairList l;
  int k[3], v[60];
  for (int i = 0; i < 60; ++i) ASSERT_EQ(l.add(&k[i % 3], &v[i]), 0);
  // size() tells the room, not the number of pairs: 60 pairs lie in 100 places.
  EXPECT_EQ(l.size(), 100);
  EXPECT_EQ(l.valuesOf(&k[1]).size(), 20u);
  EXPECT_EQ(l.keysOf(&v[4]), std::vector<void*>{&k[1]});
  l.removeKey(&k[1]);
  EXPECT_TRUE(l.valuesOf(&k[1]).empty());
  l.removeValue(&v[0]);
  // Each key has 20 of the 60 pairs. Dropping k[1] leaves 40, and v[0], held once under k[0],
  // takes one more.
  EXPECT_EQ(l.entries().size(), 39u);
}

namespace {
std::vector<std::pair<int, int>> gCalls;
std::int32_t errA(std::int32_t h, std::int32_t code) {
  gCalls.push_back({h, code});
  return 0;
}
std::int32_t errB(std::int32_t h, std::int32_t code) {
  // The added 100 tells a call of errB from a call of errA with the same handle.
  gCalls.push_back({100 + h, code});
  return 0;
}
void taskCb(std::int32_t h) { gCalls.push_back({h, 0}); }
}  // namespace

TEST(ListenerSet, RegisterAndUnregisterRules) {
  EseListenerSet s;
  struct Case {
    const char* name;
    std::int32_t rc;
    std::int32_t expected;
  };
  // A braced list is evaluated from first to last, so each row meets the state left by the rows
  // above: errA holds the slot from the second row on.
  const Case cases[] = {
      {"null", s.registerError(nullptr), ESE_NULL},
      {"first", s.registerError(errA), 0},
      {"twice", s.registerError(errA), ESE_SLOT_TAKEN},
      {"another while taken", s.registerError(errB), ESE_SLOT_TAKEN},
      {"unregister other", s.unregisterError(errB), ESE_NOT_REGISTERED},
      {"unregister null", s.unregisterError(nullptr), ESE_NOT_REGISTERED},
      {"busy", s.registerBusy(taskCb), 0},
      {"idle twice", (s.registerIdle(taskCb), s.registerIdle(taskCb)), ESE_SLOT_TAKEN},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rc, c.expected) << c.name;
  // The owner is what a listener receives as its handle, hence the pair 7 and -5 below.
  s.owner = 7;
  gCalls.clear();
  EXPECT_EQ(s.error(-5), -5);  // the registered one stays after the refused unregister
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0], std::make_pair(7, -5));
  EXPECT_EQ(s.unregisterError(errA), 0);
}

TEST(EngineObjects, OpenCloseHandlesAndChecks) {
  std::int32_t task = eseOpen(nullptr);
  ASSERT_EQ(task, 1);
  EXPECT_EQ(eseOpen(nullptr), ESE_ALREADY_OPEN);
  struct Case {
    const char* name;
    std::int32_t rc;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"serviceOn handle 0", serviceOn(0), ESE_NOT_SERVICE},
      {"serviceOn negative", serviceOn(-4), ESE_NOT_SERVICE},
      {"serviceOn above capacity", serviceOn(999), ESE_NOT_SERVICE},
      {"serviceOn on the task", serviceOn(task), ESE_NOT_SERVICE},
      {"acbf listener on the task", acbfRegisterResultListener(task, nullptr), ESE_NOT_ACBF},
      {"mic on the task", audioInMicOn(task), ESE_NOT_AUDIO_INPUT},
      {"release the task", eseReleaseAudio(task), ESE_NOT_AUDIO},
      {"uninstall the task", eseUninstallService(task), ESE_NOT_SERVICE},
      {"close a non-task", eseClose(2), ESE_NOT_TASK},
      {"start a non-task", eseStart(5), ESE_NOT_TASK},
      {"stop while idle", eseStop(task), ESE_RUNNING},
      {"attr null", eseSetAttr(task, 1, nullptr), ESE_NULL},
      {"attr id 4", eseSetAttr(task, 4, &task), ESE_BAD_ATTR},
      {"error listener", eseRegisterErrorListener(task, errA), 0},
      {"error listener twice", eseRegisterErrorListener(task, errA), ESE_SLOT_TAKEN},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rc, c.expected) << c.name;
  for (int id = 1; id <= 3; ++id) {
    std::int32_t neg = -1, ok = 50;
    // A negative value is refused with a code for each attribute: -96, -97 and -98 for ids 1 to 3.
    EXPECT_EQ(eseSetAttr(task, id, &neg), -95 - id);
    EXPECT_EQ(eseSetAttr(task, id, &ok), 0);
  }
  // Installing with a table that is neither form gives -78 and leaves nothing registered.
  std::uint32_t junk[4] = {0x1234, 16, 0, 0};
  EXPECT_EQ(eseInstallRecognitionService(task, junk), ESE_NO_RESOURCE);
  // The task has handle 1, so a service left half made would show up at 2.
  EXPECT_EQ(EseEngine::get().registry()->lookup(2), nullptr);
  EXPECT_EQ(eseClose(task), 0);
  EXPECT_EQ(eseClose(task), ESE_NOT_TASK);  // closed: every check fails
  EXPECT_EQ(serviceOn(2), ESE_NOT_SERVICE);
  EXPECT_EQ(EseRegistry::existing(), nullptr);
}
