// The settings dialog as a person uses it: taps on its buttons and lists, what it shows, and what OK
// and Cancel leave in the registry.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/kernel/registry_test.h"
#include "compat/mediahost/host.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "plugin_device.h"
#include "testsupport/temp_root.h"

namespace dockwyn {
namespace {

// Runs the plugin's settings dialog end to end with simulated input and compares its controls and
// registry values with what is expected. Configure does not return until the dialog closes, so
// run() installs an idle hook beforehand that takes queued steps one at a time while the dialog is
// open. Steps tap controls, post commands, write to the registry or copy the dialog's state into a
// Shown owned by the test. Initial values must be seeded under kKey before run(), and stored()
// reads back the result once it returns.
const std::u16string kKey = u"HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\Tolvanexor\\dockwyn";
constexpr int kRow = 12;  // a list row of the built-in font

// What the open dialog shows.
struct Shown {
  bool always = false, ifNecessary = false;
  std::vector<std::string> formats, rates;
  // The text of the selected entries, empty when a list has no selection.
  std::string format, rate;
  RECT rect{};
};

// Index is signed because CB_GETCURSEL answers -1 for no selection, which gives an empty string
// here. CB_GETLBTEXT is not told the buffer's size, so an entry may have at most 63 characters and
// its terminator.
std::string entryText(HWND combo, LRESULT index) {
  char16_t buffer[64] = {};
  if (index >= 0) SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
  return orv::base::wideToUtf8(buffer);
}

std::vector<std::string> entries(HWND combo) {
  std::vector<std::string> out;
  for (LRESULT i = 0, n = SendMessage(combo, CB_GETCOUNT, 0, 0); i < n; ++i) out.push_back(entryText(combo, i));
  return out;
}

class SettingsDialogTest : public orv::testsupport::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    orv::kernel::registryReload();
    // The expected rectangles of the centring test depend on this size: its second case ends
    // exactly at 800 and 600.
    orv::ui::setScreenSize(800, 600);
  }
  void TearDown() override {
    // The hook goes first so that no step can run while the leftover messages are dispatched;
    // those are drained while the plugin is still open.
    orv::ui::setIdleHook(nullptr);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    plugin.close();
    TempRootTest::TearDown();
  }

  // Opens the dialog over parent and runs the steps, one each time the dialog's queue is idle.
  HRESULT run(HWND parent, std::deque<std::function<void(HWND)>> steps) {
    // Opened at the first run and not in SetUp, so values a test seeds beforehand are already
    // there. A second run in the same test uses the same device.
    if (!plugin.device) plugin.open(host, 1);
    // Holding steps by reference is sound only because the hook is removed before run() returns.
    // The last step has to close the dialog: with the queue of steps empty the hook does nothing
    // more, and Configure would go on waiting.
    orv::ui::setIdleHook([&steps] {
      HWND dialog = FindWindow(nullptr, u"Configure");
      if (!dialog || steps.empty()) return false;
      // Taken off the queue before it runs, so if the step itself lets the message queue go idle,
      // the hook continues with the next step and does not repeat this one.
      auto step = std::move(steps.front());
      steps.pop_front();
      step(dialog);
      return true;
    });
    HRESULT hr = plugin.device->Configure(parent);
    orv::ui::setIdleHook(nullptr);
    EXPECT_TRUE(steps.empty()) << "the dialog closed before every step ran";
    return hr;
  }

  // A tap at the centre of a control, and one on a row of a combo box's open list.
  static void click(HWND dialog, int id) {
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    orv::ui::stylusDown((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    orv::ui::stylusUp((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // The list must already be open, so a tap on the combo box comes first. Rows count from 0 at the
  // top of the list, without scrolling.
  static void tapRow(HWND dialog, int id, int row) {
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    // The list begins below the combo box after a 1 pixel border, and the tap lands in the middle
    // of the row: row 3 is 1 + 36 + 6 = 43 pixels under the box's bottom edge.
    int x = (r.left + r.right) / 2, y = r.bottom + 1 + row * kRow + kRow / 2;
    orv::ui::stylusDown(x, y);
    orv::ui::stylusUp(x, y);
  }
  // Has to come before the step that closes the dialog, while the controls exist; shown must
  // outlive the run.
  std::function<void(HWND)> inspect(Shown* shown) {
    return [shown](HWND dialog) {
      shown->always = IsDlgButtonChecked(dialog, 1012) == BST_CHECKED;
      shown->ifNecessary = IsDlgButtonChecked(dialog, 1013) == BST_CHECKED;
      HWND formats = GetDlgItem(dialog, 1001), rates = GetDlgItem(dialog, 1000);
      shown->formats = entries(formats);
      shown->rates = entries(rates);
      shown->format = entryText(formats, SendMessage(formats, CB_GETCURSEL, 0, 0));
      shown->rate = entryText(rates, SendMessage(rates, CB_GETCURSEL, 0, 0));
      GetWindowRect(dialog, &shown->rect);
    };
  }
  static std::function<void(HWND)> press(int id) {
    // Posted, not sent, so the step and the idle hook have returned before the dialog handles the
    // command and closes.
    return [id](HWND dialog) { PostMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); };
  }
  static std::function<void(HWND)> tap(int id) {
    return [id](HWND dialog) { click(dialog, id); };
  }
  static std::function<void(HWND)> choose(int id, int row) {
    return [id, row](HWND dialog) { tapRow(dialog, id, row); };
  }
  // A stored value as its type and bytes; a missing value has type 0.
  static std::pair<DWORD, std::vector<BYTE>> stored(const char16_t* name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!orv::kernel::registryPeekValue(kKey, name, &type, &data)) return {0, {}};
    return {type, data};
  }
  // Little-endian, as the registry keeps a REG_DWORD: 192000 is 0x0002EE00 and gives 00 EE 02 00.
  static std::vector<BYTE> dword(DWORD v) {
    return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
  }
  // Low byte first, with the terminator that is stored as part of a REG_SZ: "MP3" gives 8 bytes.
  static std::vector<BYTE> wide(const std::u16string& text) {
    std::vector<BYTE> out;
    for (char16_t c : text + u'\0') {
      out.push_back(static_cast<BYTE>(c));
      out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
  }

  // Declared before the plugin that is opened with it, so it is destroyed after it.
  orv::mediahost::Host host;
  tests::PluginDevice plugin;
};

// In list order, so an index here is the row to choose: row 3 is 192 kbps and row 5 the default,
// 128 kbps.
const std::vector<std::string> kMp3Rates = {"320 kbps.", "256 kbps.", "224 kbps.", "192 kbps.",
                                            "160 kbps.", "128 kbps.", "112 kbps.", "96 kbps.",
                                            "64 kbps.",  "56 kbps.",  "32 kbps."};

TEST_F(SettingsDialogTest, AStoredRateNotInTheListShowsTheFormatsDefaultAndCancelWritesNothing) {
  // 100000 would be 100 kbps, which the MP3 list lacks. The dialog shows 128 kbps in its place,
  // but the stored number must survive Cancel.
  ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"ConvertToBitrate", 100000), ERROR_SUCCESS);
  Shown shown;
  EXPECT_EQ(run(nullptr, {inspect(&shown), press(IDCANCEL)}), static_cast<HRESULT>(0x80040088u));
  EXPECT_TRUE(shown.ifNecessary);
  EXPECT_FALSE(shown.always);
  EXPECT_EQ(shown.formats, (std::vector<std::string>{"MP3", "Sonvex 8"}));
  EXPECT_EQ(shown.format, "MP3");
  EXPECT_EQ(shown.rates, kMp3Rates);
  EXPECT_EQ(shown.rate, "128 kbps.");
  EXPECT_EQ(stored(u"ConvertToBitrate").second, dword(100000));
  EXPECT_EQ(stored(u"AlwaysConvert").first, 0u) << "nothing written";
  EXPECT_EQ(stored(u"ConvertToFormat").first, 0u);
}

TEST_F(SettingsDialogTest, AlwaysAndARateChosenAreSavedByOk) {
  Shown shown;
  EXPECT_EQ(run(nullptr, {tap(1012), tap(1000), choose(1000, 3), inspect(&shown), press(IDOK)}), S_OK);
  EXPECT_TRUE(shown.always);
  EXPECT_FALSE(shown.ifNecessary);
  EXPECT_EQ(shown.rate, "192 kbps.");
  EXPECT_EQ(stored(u"AlwaysConvert"), (std::pair<DWORD, std::vector<BYTE>>{REG_DWORD, dword(1)}));
  // The user never touched the format; it is written all the same because none was stored before.
  EXPECT_EQ(stored(u"ConvertToFormat"), (std::pair<DWORD, std::vector<BYTE>>{REG_SZ, wide(u"MP3")}));
  EXPECT_EQ(stored(u"ConvertToBitrate"), (std::pair<DWORD, std::vector<BYTE>>{REG_DWORD, dword(192000)}));
}

// Another program (a second media-host's dialog) saves a setting while this dialog is open: this OK
// writes only what its user changed, so the other's change stays; an OK that changed nothing writes nothing.
TEST_F(SettingsDialogTest, OkKeepsWhatAnotherProgramSavedWhileTheDialogWasOpen) {
  ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"AlwaysConvert", 0), ERROR_SUCCESS);
  // Lower case on purpose: the list shows "MP3", so writing the unchanged format back would alter
  // the stored spelling and be noticed below.
  ASSERT_EQ(orv::kernel::registrySeedString(kKey, u"ConvertToFormat", u"mp3"), ERROR_SUCCESS);
  ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"ConvertToBitrate", 128000), ERROR_SUCCESS);
  // Run as a step, this write falls after the dialog has opened and before OK. A failed ASSERT
  // leaves only this lambda, not the test.
  const auto otherSavesAlways = [](HWND) {
    ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"AlwaysConvert", 1), ERROR_SUCCESS);
  };
  EXPECT_EQ(run(nullptr, {otherSavesAlways, tap(1000), choose(1000, 3), press(IDOK)}), S_OK);
  EXPECT_EQ(stored(u"AlwaysConvert").second, dword(1)) << "the other program's change is kept";
  EXPECT_EQ(stored(u"ConvertToFormat").second, wide(u"mp3")) << "the format shown as it was is not written again";
  EXPECT_EQ(stored(u"ConvertToBitrate").second, dword(192000));

  const auto otherSavesRate = [](HWND) {
    ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"ConvertToBitrate", 64000), ERROR_SUCCESS);
  };
  // The dialog opened with 192000 stored, so an OK that saved whatever is shown would overwrite
  // the 64000.
  EXPECT_EQ(run(nullptr, {otherSavesRate, press(IDOK)}), S_OK);
  EXPECT_EQ(stored(u"ConvertToBitrate").second, dword(64000)) << "an OK that changed nothing writes nothing";
  EXPECT_EQ(stored(u"AlwaysConvert").second, dword(1));
}

TEST_F(SettingsDialogTest, ANewFormatRefillsTheRatesWithItsDefaultAndTheSameOneKeepsThem) {
  Shown other, same;
  // Row 0 replaces the default 132 kbps with 352 before the same format is chosen again. A refill
  // at that point would bring back 132 and show in the second inspection.
  EXPECT_EQ(run(nullptr, {tap(1001), choose(1001, 1), inspect(&other), tap(1000), choose(1000, 0), tap(1001),
                          choose(1001, 1), inspect(&same), press(IDOK)}),
            S_OK);
  EXPECT_EQ(other.format, "Sonvex 8");
  EXPECT_EQ(other.rates, (std::vector<std::string>{"352 kbps.", "264 kbps.", "176 kbps.", "132 kbps.", "105 kbps.",
                                                   "96 kbps.", "64 kbps.", "44 kbps.", "32 kbps."}));
  EXPECT_EQ(other.rate, "132 kbps.");
  EXPECT_EQ(same.rate, "352 kbps.") << "choosing the format it had changes nothing";
  EXPECT_EQ(stored(u"ConvertToFormat").second, wide(u"Sonvex 8"));
  EXPECT_EQ(stored(u"ConvertToBitrate").second, dword(352000));
  EXPECT_EQ(stored(u"AlwaysConvert").second, dword(0));
}

TEST_F(SettingsDialogTest, WithoutFormatsTheListsAreEmptyAndOkSavesOnlyWhenToConvert) {
  // With this value the plugin offers no format, so nothing can be selected in either list and OK
  // has neither a format nor a rate to write.
  ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"SupportedFormats", 2), ERROR_SUCCESS);
  ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"AlwaysConvert", 1), ERROR_SUCCESS);
  Shown shown;
  EXPECT_EQ(run(nullptr, {inspect(&shown), tap(1013), press(IDOK)}), S_OK);
  EXPECT_TRUE(shown.always);
  EXPECT_TRUE(shown.formats.empty());
  EXPECT_TRUE(shown.rates.empty());
  EXPECT_EQ(stored(u"AlwaysConvert").second, dword(0));
  EXPECT_EQ(stored(u"ConvertToFormat").first, 0u);
  EXPECT_EQ(stored(u"ConvertToBitrate").first, 0u);
}

TEST_F(SettingsDialogTest, TheDialogIsCentredOverItsParentAndKeptOnTheScreen) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = u"SettingsParent";
  RegisterClass(&wc);
  // The dialog's corner is the parent's centre less half of 364 x 180, then moved onto the screen.
  // First case: centre (300, 250) gives (118, 160). Second: centre (700, 550) gives (518, 460),
  // whose far corner (882, 640) is 82 and 40 too far, hence (436, 420). Third: (-132, -60) becomes
  // (0, 0).
  struct Case {
    RECT parent;
    RECT dialog;  // 243 x 144 dialog units are 364 x 180 pixels
  } cases[] = {
      {{100, 100, 500, 400}, {118, 160, 482, 340}},  // centred over it
      {{600, 500, 800, 600}, {436, 420, 800, 600}},  // moved back inside the right and bottom edges
      {{0, 0, 100, 60}, {0, 0, 364, 180}},           // left and top edges kept at 0
  };
  for (const Case& c : cases) {
    // A plain popup has no frame or caption. The last two size arguments are width and height, so
    // they are computed from the edges.
    HWND parent = CreateWindowEx(0, u"SettingsParent", u"", WS_POPUP | WS_VISIBLE, c.parent.left, c.parent.top,
                                 c.parent.right - c.parent.left, c.parent.bottom - c.parent.top, nullptr, nullptr,
                                 nullptr, nullptr);
    Shown shown;
    EXPECT_EQ(run(parent, {inspect(&shown), press(IDCANCEL)}), static_cast<HRESULT>(0x80040088u));
    EXPECT_EQ(shown.rect.left, c.dialog.left) << c.parent.left;
    EXPECT_EQ(shown.rect.top, c.dialog.top) << c.parent.left;
    EXPECT_EQ(shown.rect.right, c.dialog.right) << c.parent.left;
    EXPECT_EQ(shown.rect.bottom, c.dialog.bottom) << c.parent.left;
    DestroyWindow(parent);
  }
}

// In the built-in font (6 pixels a character) every one-line text fits its control whole: a radio
// button's text starts 12 pixels in, after its box; "&" is counted, as a control may draw it.
TEST_F(SettingsDialogTest, EveryTextFitsItsControl) {
  struct Measured {
    int id;
    std::u16string text;
    int need, width;
  };
  std::vector<Measured> seen;
  auto measure = [&seen](HWND dialog) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      char16_t text[256] = {};
      GetWindowText(child, text, 256);
      RECT r;
      GetClientRect(child, &r);
      std::u16string t = text;
      // The button type is a number in the low style bits, not a set of flags, so it is masked out
      // and compared whole.
      bool radio = (GetWindowLong(child, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
      if (t.empty() || r.bottom >= 20) continue;  // no text, or one that wraps over several lines
      // A radio button with 10 characters needs 12 + 60 = 72 pixels.
      seen.push_back({GetDlgCtrlID(child), t, (radio ? 12 : 0) + 6 * static_cast<int>(t.size()), r.right});
    }
  };
  EXPECT_EQ(run(nullptr, {measure, press(IDCANCEL)}), static_cast<HRESULT>(0x80040088u));
  // Without this check the loop below would pass even if no control had been measured.
  EXPECT_GE(seen.size(), 8u) << "the group boxes, both choices, both labels and both buttons";
  for (const Measured& m : seen)
    EXPECT_LE(m.need, m.width) << orv::base::wideToUtf8(m.text) << " (control " << m.id << ")";
}

}  // namespace
}  // namespace dockwyn
