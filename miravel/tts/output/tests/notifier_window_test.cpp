// The client notifier with a wake-up window: each queued notification posts one wake-up message,
// and running the notifications takes them off the window's queue again.
#include <gtest/gtest.h>

#include <vector>

#include "compat/ui/ui.h"
#include "miravel/tts/output/command.h"

using namespace miravel::tts;

namespace {

// The tests watch a notifier's wake-ups by looking at the message queue of a real window.
// Notifications are queued first, then drain, pump or stop runs, and the wake-ups still waiting in
// the window are compared with what should remain.
constexpr UINT kWake = WM_APP + 5;

std::int32_t answerZero(void*, std::int32_t, std::uintptr_t, std::uintptr_t) { return 0; }

std::vector<WPARAM> wakeMessages(HWND w) {
  std::vector<WPARAM> out;
  // Messages are all taken before any is put back; reposting inside the peek loop would make it
  // find the same ones forever.
  std::vector<MSG> taken;
  MSG msg;
  while (PeekMessage(&msg, w, kWake, kWake, PM_REMOVE)) taken.push_back(msg);
  for (const MSG& m : taken) {
    out.push_back(m.wParam);
    PostMessage(w, m.message, m.wParam, m.lParam);  // put them back
  }
  return out;
}

class NotifierWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A window class stays registered for the whole process, so registering the name again for the
    // second test would fail.
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc{};
      wc.lpfnWndProc = DefWindowProc;
      wc.lpszClassName = u"NotifierClient";
      ASSERT_NE(RegisterClass(&wc), 0);
      registered = true;
    }
    window = CreateWindow(u"NotifierClient", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // 41 is the value each wake-up carries back as its wParam.
    n.setClient(nullptr, answerZero, 41, kWake, window);
  }
  void TearDown() override { DestroyWindow(window); }
  HWND window = nullptr;
  ClientNotifier n;
};

TEST_F(NotifierWindowTest, NotificationsWakeTheWindowAndDrainTakesTheMessagesBack) {
  n.setExpectedEndMarker(1);
  n.notify(1, 0);
  n.notify(2, 0);
  // Its value matches the expected end marker set above; notification 3 is queued behind it and
  // still posts its own wake-up.
  n.notify(kNotifyEndMarker, 1);
  n.notify(3, 0);
  EXPECT_EQ(wakeMessages(window), (std::vector<WPARAM>{41, 41, 41, 41}));
  EXPECT_EQ(n.drain(), 4);
  EXPECT_TRUE(wakeMessages(window).empty()) << "the end marker removes every remaining wake-up";
}

TEST_F(NotifierWindowTest, PumpTakesOneMessagePerNotificationAndStopClearsTheRest) {
  // No end marker is queued here, so the wake-ups must go through pump itself.
  n.setExpectedEndMarker(1);
  n.notify(1, 0);
  n.notify(2, 0);
  EXPECT_EQ(n.pump(), 3);
  EXPECT_TRUE(wakeMessages(window).empty());
  n.notify(3, 0);
  n.notify(4, 0);
  n.stop();
  EXPECT_TRUE(wakeMessages(window).empty());
  n.reopen();
  // Notifications 3 and 4 left no wake-ups after stop, so the single 41 comes from resume.
  n.resume(0);
  EXPECT_EQ(wakeMessages(window), (std::vector<WPARAM>{41})) << "resume wakes the client once";
}

}  // namespace
