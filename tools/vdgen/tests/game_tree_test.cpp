// The game's resources: the same bytes every time, every menu page loads without a box, the bikes
// carry every mesh and material the race names, and a second writing keeps what the user changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "compat/base/devpath.h"
#include "testsupport/temp_root.h"
#include "vdgen/check_tree.h"
#include "vdgen/game_tree.h"
#include "velodrift/engine/loader3ds.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/texture.h"

namespace {

namespace fs = std::filesystem;
using orv::testsupport::TempFolder;

TEST(GameTreeTest, EveryPageLoadsWithoutABoxAndTheFilesAreAlwaysTheSame) {
  // Two separate calls are compared entry by entry at the same index, so the order of the files
  // must repeat as well as their bytes.
  const auto first = vdgen::gameFiles(), again = vdgen::gameFiles();
  // Must stop the test on a mismatch, since the loop below indexes both lists by the first one's
  // size.
  ASSERT_EQ(first.size(), again.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(first[i].data == again[i].data) << first[i].path;
  TempFolder folder("vdgen-game");
  std::string error;
  ASSERT_TRUE(vdgen::writeGameTree(folder.path(), false, error)) << error;
  // These seven names are the pages counted below, so a page added to GUI also changes the
  // expected 7.
  for (const char* page : {"cover", "intro", "MainMenu", "PlayingMenu", "back", "scoreboard", "gsetting"})
    EXPECT_TRUE(fs::exists(fs::path(folder.path()) / "GUI" / (std::string(page) + ".properties"))) << page;
  for (const vdgen::TrackInfo& t : vdgen::kGameTracks) {
    // The track's page is named prefix, underscore, name; its skybox picture carries the name
    // alone.
    EXPECT_TRUE(
        fs::exists(fs::path(folder.path()) / "scenes" / (std::string(t.prefix) + "_" + t.name + ".properties")));
    EXPECT_TRUE(fs::exists(fs::path(folder.path()) / "scenes" / (std::string(t.name) + "_skybox.jpg")));
  }
  // The manual's pages live only in their archive (the program's tests open them there).
  EXPECT_FALSE(fs::exists(fs::path(folder.path()) / "GUI/manual"));
  std::ostringstream out, err;
  // The empty second argument asks for no sheet.
  const vdgen::CheckResult gui = vdgen::checkTree(folder.path() + "/GUI", "", out, err);
  EXPECT_EQ(gui.pages, 7) << out.str();
  EXPECT_EQ(gui.boxes, 0) << out.str() << err.str();
}

TEST(GameTreeTest, TheBikesCarryEveryMeshAndMaterialTheRaceNames) {
  TempFolder folder("vdgen-bikes");
  // With this root the device path \res\vehicle is the host folder res/vehicle that the next call
  // fills.
  SetDeviceRoot(folder.path());
  std::string error;
  ASSERT_TRUE(vdgen::writeGameTree(folder.path() + "/res", false, error)) << error;
  // Lets a file missing from the vehicle folder be found in vehicle.zip under the same device
  // path.
  registerArchive(u"vehicle.zip", u"\\res\\vehicle");
  struct Case {
    const char16_t* file;
    std::set<std::string> meshes;
  };
  // The sets are compared for equality, so an extra mesh fails just as a missing one does; two
  // meshes sharing a name would count once.
  const std::set<std::string> all = {"body",      "racer",      "racer_l", "racer_r", "racer_std",
                                     "racer_air", "racer_airh", "fwheel",  "rwheel"};
  const std::set<std::string> far = {"body", "racer", "fwheel", "rwheel"};
  const Case cases[] = {
      {u"Superbike.3ds", all}, {u"crossbike.3DS", all}, {u"SuperbikeLOD.3ds", far}, {u"CrossbikeLOD.3ds", far}};
  for (const Case& c : cases) {
    // A new cache for each model; the bike is deleted at the end of the body, while the cache and
    // loader are still alive.
    TextureCache cache;
    Loader3DS loader;
    Group3D* bike = loader.load(u"\\res\\vehicle", c.file, 3.0f, &cache);
    ASSERT_NE(bike, nullptr);
    std::set<std::string> meshes;
    for (int i = 0; i < bike->meshCount(); ++i) {
      std::string name;
      // Keeps the low byte of each UTF-16 unit, which is exact for the ASCII names expected here.
      for (const char16_t* p = bike->meshAt(i)->name; *p; ++p) name += static_cast<char>(*p);
      meshes.insert(name);
    }
    EXPECT_EQ(meshes, c.meshes);
    for (const char16_t* material : {u"body", u"racer", u"wheel"}) EXPECT_NE(bike->findMaterial(material), nullptr);
    delete bike;
  }
  // The pictures the bikes and the race take, from the folder or from vehicle.zip.
  for (const char16_t* picture :
       {u"SBPaint_Red.jpg", u"CBPaint_Green.jpg", u"superbike_whl1.jpg", u"crossbike_whl1alf.jpg",
        u"common\\refmap.jpg", u"common\\shadow.jpg", u"common\\fumealf2.jpg"}) {
    Texture* t = Texture::fromFile((std::u16string(u"\\res\\vehicle\\") + picture).c_str(), true, false);
    EXPECT_GT(t->width, 0);
    // Only this picture has a fixed width; for the others any width above zero will do.
    if (std::u16string(picture) == u"common\\refmap.jpg") {
      EXPECT_EQ(t->width, 256);
    }
    delete t;
  }
  // The registration outlasts this scope, so it is ended while the temporary folder still exists.
  closeArchives();
}

TEST(GameTreeTest, WritingOnlyWhatIsMissingKeepsTheUsersFiles) {
  TempFolder folder("vdgen-missing");
  std::string error;
  // The folder starts empty, so writing only what is missing writes the whole tree.
  ASSERT_TRUE(vdgen::writeGameTree(folder.path(), true, error)) << error;
  const fs::path settings = fs::path(folder.path()) / "GUI/gsetting.properties";
  const fs::path cover = fs::path(folder.path()) / "GUI/cover.properties";
  // The unnamed stream closes at the end of this statement, so the changed text is in the file
  // before the second writing.
  std::ofstream(settings) << "soundEffect = GUIType:checkboxGroup, selected:1\n";
  fs::remove(cover);
  // One loose page and the archive are both removed, so the second writing has to restore either
  // kind.
  fs::remove(fs::path(folder.path()) / "vehicle/vehicle.zip");
  ASSERT_TRUE(vdgen::writeGameTree(folder.path(), true, error)) << error;
  std::ifstream in(settings);
  std::string line;
  // getline drops the newline, so the expected text has none.
  std::getline(in, line);
  EXPECT_EQ(line, "soundEffect = GUIType:checkboxGroup, selected:1");
  EXPECT_TRUE(fs::exists(cover));
  EXPECT_TRUE(fs::exists(fs::path(folder.path()) / "vehicle/vehicle.zip"));
}

}  // namespace
