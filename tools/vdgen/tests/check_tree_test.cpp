// The check of a tree of pages: the demo tree and the game's own pages load without a box, and the sheet
// shows every page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "compat/ui/host.h"
#include "testsupport/temp_root.h"
#include "tools/vdgen/check_tree.h"
#include "velodrift/resgen/game_tree.h"
#include "velodrift/testsupport/demo_tree.h"
#include "velodrift/testsupport/pixels.h"

namespace {

using orv::testsupport::TempFolder;
using velodrift::testsupport::channelDistance;

// A device root holding the demo tree.
class CheckTreeTest : public orv::testsupport::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    std::string error;
    ASSERT_TRUE(velodrift::testsupport::writeDemoTree(root_, 1, error)) << error;
  }
};

TEST_F(CheckTreeTest, EveryPageLoadsWithoutABoxAndTheSheetShowsThemAll) {
  std::ostringstream out, err;
  const std::string sheet = host("sheet.png");
  // The check opens its own screen and device root.
  const vdgen::CheckResult r = vdgen::checkTree(root_, sheet, out, err);
  EXPECT_TRUE(r.ok) << err.str();
  EXPECT_EQ(r.pages, 4) << out.str();
  EXPECT_EQ(r.boxes, 0) << out.str();
  int w = 0, h = 0;
  std::vector<std::uint32_t> rgb;
  std::string error;
  ASSERT_TRUE(orv::ui::readPng(sheet, &w, &h, &rgb, &error)) << error;
  EXPECT_EQ(w, 4 * 240);
  EXPECT_EQ(h, 320 + 16);
  // Pages in path order: checkbox, demo, link_a, link_b; each tile shows its page's own colours.
  const std::uint32_t corner[] = {0x182030, 0, 0x6E2828, 0x286E28};
  for (int tile = 0; tile < 4; ++tile) {
    std::vector<std::uint32_t> seen;
    for (int y = 0; y < 320; y += 7)
      for (int x = 0; x < 240; x += 7) seen.push_back(rgb[static_cast<std::size_t>(y) * w + tile * 240 + x]);
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 3) << "tile " << tile << " is blank";
    if (corner[tile] != 0) {
      EXPECT_LE(channelDistance(rgb[static_cast<std::size_t>(300) * w + tile * 240 + 230], corner[tile]), 8) << tile;
    }
  }
}

// The game's own pages, as the generator makes them, load without a box too.
TEST(GamePagesTest, TheGamesMenuAndRacePagesLoadWithoutABox) {
  TempFolder folder("vdgen-game");
  std::string error;
  ASSERT_TRUE(velodrift::resgen::writeGameTree(folder.path(), false, error)) << error;
  std::ostringstream out, err;
  const vdgen::CheckResult gui = vdgen::checkTree(folder.path() + "/GUI", "", out, err);
  EXPECT_EQ(gui.pages, 8) << out.str();
  EXPECT_EQ(gui.boxes, 0) << out.str() << err.str();
}

}  // namespace
