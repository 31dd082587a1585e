// The status pane of a storage, as a host places it in its window, against a simulated handheld.
#include "handheld_fixture.h"

namespace dockwyn {
namespace {

using namespace tests;

// ---- the status pane, as a host places it in its window ----

class PaneTest : public DockwynTest {
 protected:
  // The screen size is set after the base set-up and before the host window exists. That window is
  // 800 by 600 as well, so the pane's coordinates in it match screen coordinates.
  void SetUp() override {
    DockwynTest::SetUp();
    orv::ui::setScreenSize(800, 600);
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = u"PaneHost";
    RegisterClass(&wc);
    window =
        CreateWindowEx(0, u"PaneHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // The pane goes first, while its host window still exists; it is null in a test that never
    // called create(). The last pump handles messages still queued after the window is destroyed.
    if (pane) pane->Release();
    DockwynTest::TearDown();
    DestroyWindow(window);
    pump();
  }
  static void pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  // Call once per test: TearDown releases one reference, and a second call would overwrite the
  // pointer to the first.
  HWND create() {
    EXPECT_EQ(storage()->QueryInterface(IID_IZebStoragePane, reinterpret_cast<void**>(&pane)), S_OK);
    HWND w = pane->CreatePane(window, &owner);
    RECT strip{0, 100, 800, 140};  // the 40 pixels the storage asks for
    pane->MovePane(&strip);
    pane->ShowPane(1);
    pump();
    return w;
  }
  std::vector<int> visible(HWND w) {
    std::vector<int> ids;
    // Reads each control's own WS_VISIBLE style, which does not depend on whether its parents are
    // shown. The ids are collected in ascending order, so the expected lists must be ascending
    // too.
    for (int id : {1002, 1003, 1005, 1006, 1007, 1008, 1009, 1010})
      if (GetWindowLong(GetDlgItem(w, id), GWL_STYLE) & WS_VISIBLE) ids.push_back(id);
    return ids;
  }
  // The pane redraws on its own thread (this one) when the connection tells it to.
  bool shows(HWND w, const std::vector<int>& ids) {
    // Up to 4000 rounds with 5 ms of sleep give the connection at least 20 seconds, while a match
    // returns at once.
    for (int i = 0; i < 4000; ++i) {
      pump();
      if (visible(w) == ids) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  HWND window = nullptr;
  IZebStoragePane* pane = nullptr;
  orv::mediahost::PaneOwner owner;
};

// Each state shows one icon (1002 or 1003) and two texts; both connected states share icon 1002.
const std::vector<int> kDisconnected = {1003, 1006, 1009};
const std::vector<int> kConnectedWithCards = {1002, 1005, 1008};
const std::vector<int> kConnectedWithoutCard = {1002, 1007, 1010};

TEST_F(PaneTest, ShowsWhetherTheHandheldIsConnectedAndHasACard) {
  createDevice();  // no handheld yet
  HWND w = create();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(pane->GetPaneWindow(), w);
  EXPECT_EQ(pane->GetPaneOwner(), &owner);
  EXPECT_TRUE(shows(w, kDisconnected));

  startHandheld();
  control<void (*)()>("UsbPortCtlAttach")();
  EXPECT_TRUE(shows(w, kConnectedWithCards)) << "after the handheld reported its storages";

  control<void (*)()>("UsbPortCtlDetach")();
  EXPECT_TRUE(shows(w, kDisconnected));
  sim->stop();
  options.cards.clear();
  startHandheld();
  control<void (*)()>("UsbPortCtlAttach")();
  EXPECT_TRUE(shows(w, kConnectedWithoutCard)) << "a handheld without a memory card";
}

TEST_F(PaneTest, LaysItselfOutInTheStripItIsGiven) {
  createDevice();
  HWND w = create();
  ASSERT_NE(w, nullptr);
  RECT paneRect;
  GetWindowRect(w, &paneRect);
  EXPECT_EQ(paneRect.top, 100);
  EXPECT_EQ(paneRect.bottom - paneRect.top, 40);
  // GetWindowRect gives screen coordinates, so the pane's corner is subtracted to get positions
  // within the pane.
  auto at = [&](int id) {
    RECT r;
    GetWindowRect(GetDlgItem(w, id), &r);
    return RECT{r.left - paneRect.left, r.top - paneRect.top, r.right - paneRect.left, r.bottom - paneRect.top};
  };
  for (int icon : {1002, 1003}) {
    RECT r = at(icon);
    EXPECT_EQ(r.left, 10) << icon;
    EXPECT_EQ(r.top, (40 - 16) / 2) << icon;
    EXPECT_EQ(r.right - r.left, 16) << icon;
    EXPECT_EQ(r.bottom - r.top, 16) << icon;
  }
  struct Text {
    int id;
    int left, width;  // dialog units: 6/4 pixels across
  } texts[] = {{1005, 20, 40}, {1006, 20, 52}, {1007, 20, 100}, {1008, 62, 459}, {1009, 74, 447}, {1010, 122, 399}};
  // The division rounds down: 1008 starts at 62 * 6 / 4 = 93 and is 459 * 6 / 4 = 688 pixels wide.
  // It ends at 781, as 1009 and 1010 do.
  for (const Text& t : texts) {
    RECT r = at(t.id);
    EXPECT_EQ(r.left, t.left * 6 / 4) << t.id;
    EXPECT_EQ(r.right - r.left, t.width * 6 / 4) << t.id;
    EXPECT_EQ(r.top, 0) << t.id;
    EXPECT_EQ(r.bottom, 40) << t.id;
    char16_t text[128] = {};
    GetWindowText(GetDlgItem(w, t.id), text, 128);
    // Counts 6 pixels a character, so the 60 pixels of 1005 have room for ten.
    EXPECT_GE(r.right - r.left, 6 * static_cast<int>(std::u16string(text).size()))
        << t.id << ": cut in the built-in font";
  }
}

TEST_F(PaneTest, ShowHideAndDestroyOnce) {
  createDevice();
  HWND w = create();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(pane->ShowPane(2), S_OK);
  EXPECT_FALSE(IsWindowVisible(w)) << "any flag but 1 hides";
  EXPECT_EQ(pane->DestroyPane(), S_OK);
  // A repeated destroy succeeds but must not tell the owner again, hence one close. The object
  // itself lives on until TearDown releases it.
  EXPECT_EQ(pane->DestroyPane(), S_OK);
  EXPECT_EQ(owner.closes(), 1);
  EXPECT_EQ(pane->GetPaneWindow(), nullptr);
  EXPECT_EQ(pane->GetPaneOwner(), nullptr);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(pane->ShowPane(1), E_FAIL);
}

}  // namespace
}  // namespace dockwyn
