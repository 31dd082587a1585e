// The device root, frame and page run of the page fuzz programs.
#include "page_harness.h"

#include <cstdlib>
#include <string>

#include "compat/base/codepage.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "testsupport/fuzz_root.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/window.h"
#include "velodrift/testsupport/demo_tree.h"

using namespace velodrift::engine;

namespace velodrift::pagefuzz {

namespace {

using velodrift::engine::drainMessages;

// The frame, the canvas and the tap grid all use this size: at 240x320, taps every 40 pixels from
// 10 make 6 columns and 8 rows, 48 taps.
constexpr int kWidth = orv::ui::kScreenWidth;
constexpr int kHeight = orv::ui::kScreenHeight;

class Frame : public Window {
 public:
  Frame() : Window(u"pagefuzz", nullptr, false) { multiInstance = true; }
};

// The queue is emptied between down and up, so the press is fully handled before the release
// arrives.
void tap(int x, int y) {
  orv::ui::stylusDown(x, y);
  drainMessages();
  orv::ui::stylusUp(x, y);
  drainMessages();
}

// SendMessage returns once the canvas has handled the key; the drain then runs whatever that
// handling posted.
void press(Canvas& canvas, WPARAM key) {
  SendMessage(canvas.getHandle(), WM_KEYDOWN, key, 0);
  SendMessage(canvas.getHandle(), WM_KEYUP, key, 0);
  drainMessages();
}

// Time is manual, so each frame moves it 40 ms itself and calls the timer handler directly; 3
// frames are 120 ms.
void frames(Canvas& canvas, int count) {
  for (int i = 0; i < count; ++i) {
    orv::ui::advanceClock(40);
    canvas.onTimer();
    drainMessages();
  }
}

// Set once by the setup in demoFolder and kept for all later runs.
Frame* theFrame = nullptr;

}  // namespace

// The call is for its side effect: it creates the frame, so the pointer is set before it is read.
Window& frame() {
  demoFolder();
  return *theFrame;
}

const std::u16string& demoFolder() {
  // A local static, so the setup runs on the first call only; a failed step aborts at once instead
  // of letting inputs run without a tree or frame.
  static const std::u16string folder = [] {
    const std::string root = orv::testsupport::fuzzDeviceRoot();
    std::string error;
    if (!velodrift::testsupport::writeDemoTree(root, 1, error)) std::abort();
    orv::ui::startFace();
    orv::ui::useManualClock(0);
    orv::ui::resetRecords();
    setFixedPointFormat(12, 4);  // the renderer's format, as the game sets it
    const std::u16string device = u"\\" + orv::base::utf8ToWide(velodrift::testsupport::kDemoFolder);
    registerArchive(orv::base::utf8ToWide(velodrift::testsupport::kDemoArchive).c_str(), device.c_str());
    std::atexit(closeArchives);
    theFrame = new Frame;
    if (!theFrame->create(0, 0, kWidth, kHeight)) std::abort();
    drainMessages();
    return device;
  }();
  return folder;
}

void writeDemoFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  // Makes sure the device root and its tree exist before the file is put there.
  demoFolder();
  orv::testsupport::writeFuzzFile(std::string(velodrift::testsupport::kDemoFolder) + "/" + name, data, size);
}

void playPage(const std::u16string& name) {
  const std::u16string& folder = demoFolder();
  orv::ui::clearMessageBoxLog();
  auto* canvas = new Canvas(u"page", 1.0f);
  frame().addChild(canvas, 0, 0, kWidth, kHeight);
  drainMessages();
  canvas->loadPage(folder.c_str(), name.c_str(), true);
  canvas->initScenes3D();
  canvas->invalidate(true, nullptr);
  drainMessages();
  frames(*canvas, 3);
  // A tap on every part of the screen: links may open other pages of the folder on this canvas.
  for (int y = 10; y < kHeight; y += 40)
    for (int x = 10; x < kWidth; x += 40) tap(x, y);
  // Letters and digits use their character as the virtual key code.
  const WPARAM keys[] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_RETURN, VK_SPACE, '1', 'N'};
  for (WPARAM key : keys) press(*canvas, key);
  frames(*canvas, 2);
  // Destroy, drain, delete in this order: messages still queued at the destroy are handled while
  // the canvas object exists.
  canvas->destroy();
  drainMessages();
  delete canvas;
  orv::ui::clearMessageBoxLog();
}

}  // namespace velodrift::pagefuzz
