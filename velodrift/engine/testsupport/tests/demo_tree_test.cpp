// The demo tree: the same bytes for the same seed, and a script drives the check-box and link pages as a
// person would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"
#include "testsupport/temp_root.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/resources.h"
#include "velodrift/testsupport/demo_tree.h"
#include "velodrift/testsupport/pixels.h"

using namespace velodrift::engine;

namespace {

namespace fs = std::filesystem;
using orv::testsupport::TempFolder;
using orv::testsupport::TempRootTest;
using velodrift::testsupport::channelDistance;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, so a missing file shows up as a failed comparison or search in the test.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file below the folder, by relative path.
std::vector<std::pair<std::string, std::string>> treeOf(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files.emplace_back(fs::relative(entry.path(), folder).generic_string(), readFile(entry.path()));
  // Directory iteration has no fixed order, so the list is sorted before two trees can be compared
  // with ==.
  std::sort(files.begin(), files.end());
  return files;
}

using velodrift::engine::drainMessages;

class Frame : public Window {
 public:
  Frame() : Window(u"frame", nullptr, false) {}
};

TEST(DemoTreeTest, TheSameSeedWritesTheSameBytesAndAnotherSeedOtherPictures) {
  TempFolder first("vdgen-a"), second("vdgen-b"), third("vdgen-c");
  std::string error;
  ASSERT_TRUE(velodrift::testsupport::writeDemoTree(first.path(), 7, error)) << error;
  ASSERT_TRUE(velodrift::testsupport::writeDemoTree(second.path(), 7, error)) << error;
  ASSERT_TRUE(velodrift::testsupport::writeDemoTree(third.path(), 8, error)) << error;
  // Writing again over a tree gives the same bytes too (the archive is made anew, not appended to).
  ASSERT_TRUE(velodrift::testsupport::writeDemoTree(second.path(), 7, error)) << error;
  // All three trees are read only now, so b is the second folder after it was written twice.
  const auto a = treeOf(first.path()), b = treeOf(second.path()), c = treeOf(third.path());
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  std::vector<std::string> names;
  for (const auto& [name, data] : a) names.push_back(name);
  for (const char* wanted :
       {"demo/demo.properties", "demo/checkbox.properties", "demo/link_a.properties", "demo/link_b.properties",
        "demo/models.zip", "demo/backdrop.jpg", "demo/crate.3ds", "demo/beep.wav", "demo/button.bmp"})
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
  // What the archive holds is not written beside it.
  EXPECT_EQ(std::find(names.begin(), names.end(), "demo/crate_far.3ds"), names.end());
}

class DemoPageTest : public TempRootTest {
 protected:
  // The base class comes first because the tree is written below root_. The clock is set by hand
  // so that time moves only as the test run lets it.
  void SetUp() override {
    TempRootTest::SetUp();
    orv::ui::resetRecords();
    orv::ui::useManualClock(1000);
    std::string error;
    ASSERT_TRUE(velodrift::testsupport::writeDemoTree(root_, 1, error)) << error;
    ASSERT_TRUE(frame_.create(0, 0, 240, 320));
    drainMessages();
  }
  // Runs after a failed SetUp too, when canvas_ is still null. Each window's messages are drained
  // after its destroy and before the object goes away, and the archives are closed before the base
  // class ends the temporary root they lie in.
  void TearDown() override {
    if (canvas_) {
      canvas_->destroy();
      drainMessages();
      delete canvas_;
    }
    frame_.destroy();
    drainMessages();
    closeArchives();
    orv::ui::useRealClock();
    TempRootTest::TearDown();
  }
  Canvas* open(LPCWSTR page) {
    canvas_ = new Canvas(u"page", 1.0f);
    EXPECT_TRUE(frame_.addChild(canvas_, 0, 0, 240, 320));
    drainMessages();
    // Registered before the page is loaded, so that names kept only in the archive can be found
    // during the load.
    registerArchive(u"models.zip", u"\\demo");
    canvas_->loadPage(u"\\demo", page, true);
    // Repaints and drains once so that a script's first screenshot shows the finished page.
    canvas_->invalidate(true, nullptr);
    drainMessages();
    return canvas_;
  }
  // Runs the script on the frame's message loop until it ends.
  void runScript(const std::string& script) {
    std::string error;
    // A fatal failure here leaves only this helper; the calling test goes on to its own checks.
    ASSERT_TRUE(orv::ui::startScriptText(script, "test", &error)) << error;
    pumpMessages(frame_.getHandle());
  }
  std::uint32_t pixel(const std::string& png, int x, int y) {
    int w = 0, h = 0;
    std::vector<std::uint32_t> rgb;
    std::string error;
    // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT. An
    // unreadable picture then counts as black.
    EXPECT_TRUE(orv::ui::readPng(png, &w, &h, &rgb, &error)) << error;
    return rgb.empty() ? 0 : rgb[static_cast<std::size_t>(y) * w + x];
  }

  Frame frame_;
  Canvas* canvas_ = nullptr;
};

TEST_F(DemoPageTest, ATapOnTheSecondBoxLightsItAndWritesTheGroupsChoice) {
  Canvas* c = open(u"checkbox.properties");
  ASSERT_NE(c->findSprite(u"medium"), nullptr);
  EXPECT_EQ(c->getSelected(u"speed"), 0);
  const velodrift::testsupport::CheckboxPageLayout layout;
  // The middle of the boxes: 40 + 24 / 2 = 52. The tap on the second box lands at (52, 142).
  const int cx = layout.boxX + layout.boxSize / 2;
  const std::string before = host("before.png"), after = host("after.png");
  runScript("screenshot " + before + "\ntap " + std::to_string(cx) + " " + std::to_string(layout.boxY[1] + 12) +
            "\nscreenshot " + after + "\nquit\n");
  // The colours expected in the middle of a box that is on and one that is off; up to 8 per
  // channel may differ.
  const std::uint32_t marked = 0x28AA3C, empty = 0xEBEBEB;
  // Before: the first box is the group's choice; after: the second, and the first goes out.
  EXPECT_LE(channelDistance(pixel(before, cx, layout.boxY[0] + 12), marked), 8);
  EXPECT_LE(channelDistance(pixel(before, cx, layout.boxY[1] + 12), empty), 8);
  EXPECT_LE(channelDistance(pixel(after, cx, layout.boxY[1] + 12), marked), 8);
  EXPECT_LE(channelDistance(pixel(after, cx, layout.boxY[0] + 12), empty), 8);
  EXPECT_EQ(c->getSelected(u"speed"), 1);
  const std::string saved = readFile(host("demo/checkbox.properties"));
  // The changed line is written back without the blank before the equals sign that the demo text
  // has, so the search uses the saved form.
  EXPECT_NE(saved.find("speed= GUIType:checkboxGroup, selected:1\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("status:1, index:2"), std::string::npos) << saved;  // medium is now on
  EXPECT_NE(saved.find("# A check-box group"), std::string::npos);         // the comment stays
  EXPECT_TRUE(orv::ui::messageBoxLog().empty());
}

TEST_F(DemoPageTest, ATapOnAHyperlinkShowsTheTargetPage) {
  Canvas* c = open(u"link_a.properties");
  const std::string shot = host("b.png");
  // The centre of the "next" sprite, which stands at (60, 150) and is 120 x 30.
  runScript("tap 120 165\nscreenshot " + shot + "\nquit\n");
  EXPECT_EQ(std::u16string(c->pageName), u"link_b.properties");
  // Page B's background, (40, 110, 40), taken at two points that no sprite covers. Page A's (110,
  // 40, 40) is 70 away, far beyond the tolerance, so staying on the first page fails here.
  EXPECT_LE(channelDistance(pixel(shot, 5, 5), 0x286E28), 8);
  EXPECT_LE(channelDistance(pixel(shot, 120, 300), 0x286E28), 8);
  EXPECT_TRUE(orv::ui::messageBoxLog().empty());
}

}  // namespace
