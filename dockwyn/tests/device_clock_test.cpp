// The link's times (expiry, keep-alives, pacing) against a simulated handheld, on a clock the test moves.
#include <mutex>

#include "compat/kernel/debug.h"
#include "handheld_fixture.h"

namespace dockwyn {
namespace {

using namespace tests;

// ---- times: the link's clock is the system tick, replaced here by a manual one ----

class DockwynClockTest : public DockwynTest {
 protected:
  void SetUp() override {
    DockwynTest::SetUp();
    orv::base::setTickCountSource([this] { return ticks.load(); });
  }
  void TearDown() override {
    DockwynTest::TearDown();
    orv::base::setTickCountSource({});
    orv::ui::useRealClock();
  }
  bool simSaw(const std::string& command, int times = 1) {
    return host.waitSettled(
        [&] {
          auto c = sim->commands();
          return std::count(c.begin(), c.end(), command) >= times;
        },
        0, 20000);
  }
  // Waits until the connection thread has polled the link once more: what it sent before is then dated
  // on the clock as it stood, before the test moves it.
  void waitForTheNextPoll() {
    auto receives = control<long (*)()>("UsbPortCtlReceives");
    const long before = receives();
    ASSERT_TRUE(host.waitSettled([&] { return receives() > before; }, 0, 20000));
  }
  std::atomic<DWORD> ticks{1000};
};

// A request the handheld leaves unanswered fails after twenty seconds, and the debugger output says that
// the handheld did not answer it (a host that watches it can tell silence from a refusal).
TEST_F(DockwynClockTest, RequestWithoutAnswerExpiresAfterTwentySeconds) {
  options.unanswered = {"RenameCard"};
  std::mutex linesMutex;
  std::vector<std::string> lines;
  orv::kernel::setDebugListener([&](const char* text) {
    std::lock_guard lock(linesMutex);
    if (std::string(text).rfind(orv::mediahost::kNoAnswer, 0) == 0) lines.push_back(text);
  });
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  IZebStorage* s = storage();
  HRESULT hr = S_OK;
  std::atomic<bool> done{false};
  std::thread rename([&] {
    hr = s->QueueRename("Never");
    done = true;
  });
  ASSERT_TRUE(simSaw("RenameCard Never"));
  waitForTheNextPoll();
  ticks += 19000;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);
  ticks += 1500;
  rename.join();
  EXPECT_EQ(hr, E_FAIL);
  char name[32];
  s->GetName(name, sizeof name);
  EXPECT_STREQ(name, "SD Card");
  orv::kernel::setDebugListener({});
  EXPECT_EQ(lines, std::vector<std::string>{"the handheld did not answer the renaming of the card within 20000 ms\n"});
}

TEST_F(DockwynClockTest, NoBlockGoesOutBeforeTheFirstWriteReply) {
  options.unanswered = {"WriteItem"};
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  writeFile(folder / "w.mp3", randomBytes(9000, 8));
  IZebStorage* s = storage();
  HRESULT hr = S_OK;
  std::thread write([&] { hr = s->QueueWrite((folder / "w.mp3").c_str(), 0, 0); });
  ASSERT_TRUE(simSaw("WriteItem Unknown Title-Unknown Artist.mp3 9000"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ticks += 20001;
  write.join();
  EXPECT_EQ(hr, E_FAIL);
  for (const std::string& c : sim->commands()) EXPECT_EQ(c.rfind("WriteData", 0), std::string::npos) << c;
  auto completions = host.completions();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].result, E_FAIL);
}

TEST_F(DockwynClockTest, KeepAliveAfterTwentyFiveQuietSeconds) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  ticks += 25001;
  ASSERT_TRUE(simSaw("StayReady"));
  IZebNamedQuery* named = nullptr;
  storage()->QueryInterface(IID_IZebNamedQuery, reinterpret_cast<void**>(&named));
  named->AnswerQuery("ExitPDTranferState", 0, 0, 0);
  named->Release();
  ASSERT_TRUE(simSaw("EndTransfers"));
  waitForTheNextPoll();
  ticks += 24000;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto c = sim->commands();
  EXPECT_EQ(std::count(c.begin(), c.end(), "StayReady"), 1);
  ticks += 2000;
  EXPECT_TRUE(simSaw("StayReady", 2));
}

TEST_F(DockwynClockTest, AnIdleLinkIsPolledAtAPace) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  auto receives = control<long (*)()>("UsbPortCtlReceives");
  long before = receives();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long polls = receives() - before;
  EXPECT_GT(polls, 0);
  EXPECT_LT(polls, 500) << "an idle link is polled back to back";
}

// Writes asked for while a long listing still arrives in small pieces with fillers: every write
// succeeds, on a link clock that never moves (so none of them waited for a request to expire), and
// every track listed before and written during the listing is on the card afterwards.
TEST_F(DockwynClockTest, WritesDuringALongListingAllSucceed) {
  options.chunk = 5;
  options.fillers = true;
  fs::create_directories(card());
  for (int i = 0; i < 400; ++i) writeFile(card() / ("Listed track " + std::to_string(i) + "-Someone.mp3"), "listed");
  startHandheld();
  createDevice();
  // Only the storage list: the items are still arriving.
  ASSERT_TRUE(host.waitSettled(
      [&] {
        DWORD used = 0, free = 0, total = 0;
        return SUCCEEDED(storage()->GetSpace(&used, &free, &total)) && total > 1;
      },
      0, 20000));
  const unsigned listedAtStart = storage()->ItemCount();
  // A lost write would wait for ever on the frozen clock: after a long real time the clock jumps past
  // the expiry again and again, so that such writes fail the test instead of hanging it.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int i = 0; !finished; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (i >= 600 && i % 10 == 0) ticks += 20001;
    }
  });
  const DWORD startTicks = ticks;
  std::string bytes = randomBytes(9000, 11);
  writeFile(folder / "new.mp3", bytes);
  int succeeded = 0;
  double first = 0, slowestLater = 0;  // seconds; the first write waits for the rest of the listing
  for (int i = 0; i < 50; ++i) {
    host.setTrack(static_cast<DWORD>(1000 + i), "New " + std::to_string(i), "Band");
    auto t0 = std::chrono::steady_clock::now();
    succeeded += writeTrack(storage(), static_cast<DWORD>(1000 + i), folder / "new.mp3") == S_OK;
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    (i == 0 ? first : slowestLater) = std::max(i == 0 ? first : slowestLater, took);
  }
  finished = true;
  watchdog.join();
  EXPECT_EQ(succeeded, 50);
  EXPECT_EQ(ticks.load(), startTicks) << "a write waited for the expiry";
  RecordProperty("listed_when_writes_began", static_cast<int>(listedAtStart));
  RecordProperty("first_write_ms", static_cast<int>(first * 1000));
  RecordProperty("slowest_later_write_ms", static_cast<int>(slowestLater * 1000));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(readFile(card() / ("New " + std::to_string(i) + "-Band.mp3")), bytes) << i;
  ASSERT_TRUE(host.waitSettled([&] { return storage()->ItemCount() == 450; }, 0, 20000))
      << storage()->ItemCount() << " items";
  EXPECT_TRUE(sim->violations().empty());
}

// While a write waits for the handheld's first reply the link is polled at the pace of the clock,
// never back to back: with the clock standing still, no poll runs at all.
TEST_F(DockwynClockTest, AWriteWaitingForItsReplyDoesNotSpin) {
  options.unanswered = {"WriteItem"};
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  auto receives = control<long (*)()>("UsbPortCtlReceives");
  orv::ui::useManualClock(orv::ui::clockNow());
  writeFile(folder / "w.mp3", randomBytes(9000, 8));
  HRESULT hr = S_OK;
  std::thread write([&] { hr = storage()->QueueWrite((folder / "w.mp3").c_str(), 0, 0); });
  ASSERT_TRUE(simSaw("WriteItem Unknown Title-Unknown Artist.mp3 9000"));
  // Let whatever was already on its way run, then count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  long before = receives();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  long during = receives() - before;
  EXPECT_LE(during, 1) << "polls while the clock stood still";
  // Each step of the clock lets one paced poll run.
  orv::ui::advanceClock(10);
  EXPECT_TRUE(host.waitSettled([&] { return receives() > before + during; }, 0, 20000));
  // The request expires; the clock's steps let the polls that notice it run.
  ticks += 20001;
  std::atomic<bool> done{false};
  std::thread ender([&] {
    write.join();
    done = true;
  });
  while (!done) {
    orv::ui::advanceClock(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ender.join();
  EXPECT_EQ(hr, E_FAIL);
}

}  // namespace
}  // namespace dockwyn
