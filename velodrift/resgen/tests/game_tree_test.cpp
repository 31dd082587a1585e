// The game's resources: the same bytes every time, every menu page loads without a box, the bikes
// carry every mesh and material the race names, and a second writing keeps what the user changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <filesystem>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "../src/write_files.h"
#include "compat/base/devpath.h"
#include "compat/base/made_record.h"
#include "testsupport/temp_root.h"
#include "testsupport/write_fault.h"
#include "velodrift/engine/loader3ds.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/properties.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/texture.h"
#include "velodrift/resgen/files.h"
#include "velodrift/resgen/game_tree.h"

using namespace velodrift::engine;

namespace resgen = velodrift::resgen;

namespace {

namespace fs = std::filesystem;
using orv::testsupport::TempFolder;

TEST(GameTreeTest, EveryPageLoadsWithoutABoxAndTheFilesAreAlwaysTheSame) {
  const auto first = resgen::gameFiles(), again = resgen::gameFiles();
  ASSERT_EQ(first.size(), again.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(first[i].data == again[i].data) << first[i].path;
  TempFolder folder("vdgen-game");
  std::string error;
  ASSERT_TRUE(resgen::writeGameTree(folder.path(), false, error)) << error;
  for (const char* page : {"cover", "intro", "MainMenu", "PlayingMenu", "back", "scoreboard", "gsetting", "VDCanvas"})
    EXPECT_TRUE(fs::exists(fs::path(folder.path()) / "GUI" / (std::string(page) + ".properties"))) << page;
  for (const resgen::TrackInfo& t : resgen::kGameTracks) {
    EXPECT_TRUE(
        fs::exists(fs::path(folder.path()) / "scenes" / (std::string(t.prefix) + "_" + t.name + ".properties")));
    EXPECT_TRUE(fs::exists(fs::path(folder.path()) / "scenes" / (std::string(t.name) + "_skybox.jpg")));
  }
  // The manual's pages live only in their archive (the program's tests open them there).
  EXPECT_FALSE(fs::exists(fs::path(folder.path()) / "GUI/manual"));
}

TEST(GameTreeTest, TheBikesCarryEveryMeshAndMaterialTheRaceNames) {
  TempFolder folder("vdgen-bikes");
  orv::base::setDeviceRoot(folder.path());
  std::string error;
  ASSERT_TRUE(resgen::writeGameTree(folder.path() + "/res", false, error)) << error;
  registerArchive(u"vehicle.zip", u"\\res\\vehicle");
  struct Case {
    const char16_t* file;
    std::set<std::string> meshes;
  };
  const std::set<std::string> all = {"body",      "racer",      "racer_l", "racer_r", "racer_std",
                                     "racer_air", "racer_airh", "fwheel",  "rwheel"};
  const std::set<std::string> far = {"body", "racer", "fwheel", "rwheel"};
  const Case cases[] = {
      {u"Superbike.3ds", all}, {u"crossbike.3DS", all}, {u"SuperbikeLOD.3ds", far}, {u"CrossbikeLOD.3ds", far}};
  for (const Case& c : cases) {
    TextureCache cache;
    Loader3DS loader;
    Group3D* bike = loader.load(u"\\res\\vehicle", c.file, 3.0f, &cache);
    ASSERT_NE(bike, nullptr);
    std::set<std::string> meshes;
    for (int i = 0; i < bike->meshCount(); ++i) {
      std::string name;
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
    if (std::u16string(picture) == u"common\\refmap.jpg") {
      EXPECT_EQ(t->width, 256);
    }
    delete t;
  }
  closeArchives();
}

TEST(GameTreeTest, TracksHaveClosedRoadsOfEightVertexSectionsAndEveryKeyTheRaceReads) {
  TempFolder folder("vdgen-tracks");
  orv::base::setDeviceRoot(folder.path());
  std::string error;
  ASSERT_TRUE(resgen::writeGameTree(folder.path() + "/res", false, error)) << error;
  registerArchive(u"scenes.zip", u"\\res\\scenes");
  for (const resgen::TrackInfo& t : resgen::kGameTracks) {
    const std::string base = std::string(t.prefix) + "_" + t.name;
    const std::u16string page16(base.begin(), base.end());
    Properties page;
    ASSERT_TRUE(page.load(u"\\res\\scenes", (page16 + u".properties").c_str())) << base;
    for (const char16_t* key :
         {u"grpTrack", u"track.music", u"scene.bkgColor", u"env.ambientColor", u"track.guardrailH",
          u"track.widthAdjust", u"track.hasMask", u"scene.haze", u"track.averageAltitude", u"scene.meshPrecision",
          u"scene.bannerTextColor", u"scene.bannerBkgColor", u"scene.billboard"})
      EXPECT_NE(page.getString(key), nullptr) << base;
    // The road: 200 to 300 sections of 8 vertices, 14 faces each, every face seen from above.
    TextureCache cache;
    Group3D* road = Loader3DS().load(u"\\res\\scenes", (page16 + u".3ds").c_str(),
                                     page.getAttributeFloat(u"grpTrack", u"radius"), &cache);
    ASSERT_NE(road, nullptr) << base;
    Mesh* mesh = road->findMesh(u"track");
    ASSERT_NE(mesh, nullptr);
    const int n = mesh->vertexCount() / 8;
    EXPECT_EQ(mesh->vertexCount() % 8, 0);
    EXPECT_GE(n, 200);
    EXPECT_LE(n, 300);
    ASSERT_EQ(mesh->faceCount(), 14 * n);
    for (int f = 0; f < mesh->faceCount(); ++f) {
      const Face* face = mesh->faceAt(f);
      Vector3 e1, e2, normal;
      e1.subtract(mesh->vertexAt(face->index[1])->position, mesh->vertexAt(face->index[0])->position);
      e2.subtract(mesh->vertexAt(face->index[2])->position, mesh->vertexAt(face->index[1])->position);
      normal.cross(e1, e2);
      ASSERT_LT(normal.y, 0.0f) << base << " face " << f;  // facing away from a viewer above: shown
      // Face 14s + 2k joins vertex k of section s to the next section.
      const int s = f / 14, k = (f % 14) / 2;
      EXPECT_EQ(face->index[0] / 8 == s || face->index[0] / 8 == (s + 1) % n, true);
      EXPECT_TRUE(face->index[0] % 8 == k || face->index[0] % 8 == k + 1) << f;
    }
    // The road's edges (vertices 2 and 5) are 16 apart; the centre is between 3 and 4.
    Vector3 across;
    across.subtract(mesh->vertexAt(2)->position, mesh->vertexAt(5)->position);
    EXPECT_NEAR(across.length(), 16.0f, 0.05f);
    delete road;
    // The pictures and the music; the wall picture is a 24-bit BMP.
    for (const std::string& file : {std::string(t.name) + "_track.jpg", std::string(t.name) + "_skybox.jpg"}) {
      Texture* picture = cache.get(u"\\res\\scenes", std::u16string(file.begin(), file.end()).c_str(), false, false);
      EXPECT_GT(picture->width, 0) << file;
    }
    std::ifstream wall(folder.path() + "/res/scenes/" + t.name + "_coulisse.bmp", std::ios::binary);
    char header[30] = {};
    wall.read(header, 30);
    EXPECT_EQ(header[28], 24) << t.name;
  }
  // Start lights 0 to 3, the four boards with their material "board", advertisements of ratios 8, 2.5,
  // 0.5 and 1 (the last three from scenes.zip).
  TextureCache cache;
  for (int i = 0; i < 4; ++i) {
    const std::u16string light = u"trafficlight" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u".jpg";
    EXPECT_GT(cache.get(u"\\res\\scenes\\common", light.c_str(), false, false)->width, 0);
  }
  for (const char16_t* board : {u"bb_banner.3ds", u"bb_sidealong.3ds", u"bb_vertical.3ds", u"bb_square.3ds"}) {
    Group3D* model = Loader3DS().load(u"\\res\\scenes\\common", board, 2.0f, &cache);
    ASSERT_NE(model, nullptr);
    EXPECT_NE(model->findMaterial(u"board"), nullptr);
    delete model;
  }
  const struct {
    const char16_t* file;
    float ratio;
  } ads[] = {{u"ad_banner.jpg", 8.0f}, {u"ad_side.jpg", 2.5f}, {u"ad_tall.jpg", 0.5f}, {u"ad_square.jpg", 1.0f}};
  for (const auto& ad : ads) {
    Texture* picture = cache.get(u"\\res\\scenes\\ads", ad.file, true, false);
    ASSERT_GT(picture->sourceHeight, 0);
    EXPECT_FLOAT_EQ(static_cast<float>(picture->sourceWidth) / static_cast<float>(picture->sourceHeight), ad.ratio);
  }
  // The race page names every element the race finds.
  Properties race;
  ASSERT_TRUE(race.load(u"\\res\\GUI", u"VDCanvas.properties"));
  for (const char16_t* key : {u"mainScene", u"sceneGUI2D", u"txtWrongway", u"sceneGUI", u"light", u"fpsButton",
                              u"btnExitRacing", u"whistle0", u"whistle1"})
    EXPECT_NE(race.getString(key), nullptr);
  closeArchives();
}

TEST(GameTreeTest, WritingOnlyWhatIsMissingKeepsTheUsersFiles) {
  TempFolder folder("vdgen-missing");
  std::string error;
  ASSERT_TRUE(resgen::writeGameTree(folder.path(), true, error)) << error;
  const fs::path settings = fs::path(folder.path()) / "GUI/gsetting.properties";
  const fs::path cover = fs::path(folder.path()) / "GUI/cover.properties";
  std::ofstream(settings) << "soundEffect = GUIType:checkboxGroup, selected:1\n";
  fs::remove(cover);
  fs::remove(fs::path(folder.path()) / "vehicle/vehicle.zip");
  ASSERT_TRUE(resgen::writeGameTree(folder.path(), true, error)) << error;
  std::ifstream in(settings);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "soundEffect = GUIType:checkboxGroup, selected:1");
  EXPECT_TRUE(fs::exists(cover));
  EXPECT_TRUE(fs::exists(fs::path(folder.path()) / "vehicle/vehicle.zip"));
}

// Links in the resources are never followed, whether only the missing files are written or all: a link
// at a file (to a file of someone else's, or to nothing) and a linked folder stay as they are, and what
// they lead to is untouched; the other files are written.
TEST(GameTreeTest, WritingNeverFollowsALink) {
  TempFolder folder("vdgen-links");
  const fs::path res = fs::path(folder.path()) / "res", outside = fs::path(folder.path()) / "outside";
  fs::create_directories(res / "GUI");
  fs::create_directories(outside / "vehicle");
  std::ofstream(outside / "owned", std::ios::binary) << "owned";
  fs::create_symlink(outside / "owned", res / "GUI/cover.properties");
  fs::create_symlink(outside / "owned", res / "GUI/manual.zip");
  fs::create_symlink(outside / "nothing.jpg", res / "GUI/cover.jpg");
  fs::create_symlink(outside / "vehicle", res / "vehicle");
  for (bool onlyMissing : {true, false}) {
    SCOPED_TRACE(onlyMissing ? "only the missing files" : "every file");
    std::string error;
    ASSERT_TRUE(resgen::writeGameTree(res.string(), onlyMissing, error)) << error;
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(outside))
      found.insert(entry.path().lexically_relative(outside).string());
    EXPECT_EQ(found, (std::set<std::string>{"owned", "vehicle"}));
    std::ifstream in(outside / "owned", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "owned");
    for (const char* link : {"GUI/cover.properties", "GUI/manual.zip", "GUI/cover.jpg", "vehicle"})
      EXPECT_TRUE(fs::is_symlink(res / link)) << link;
    EXPECT_TRUE(fs::is_regular_file(res / "GUI/intro.properties"));
    EXPECT_TRUE(fs::is_regular_file(res / "scenes/scenes.zip"));
  }
}

std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the files give on the store: each file of its own and each archive (path below the resources
// folder -> bytes).
std::map<std::string, std::string> storedBytes(const std::vector<resgen::GameFile>& files) {
  std::map<std::string, std::string> stored;
  std::map<std::string, std::vector<resgen::ArchiveMember>> archives;
  for (const resgen::GameFile& f : files) {
    if (f.archive.empty()) {
      stored[f.path] = f.data;
      continue;
    }
    const std::string folder = fs::path(f.archive).parent_path().generic_string() + "/";
    archives[f.archive].push_back({f.path.substr(folder.size()), f.data});
  }
  for (const auto& [path, members] : archives) {
    std::string error;
    EXPECT_TRUE(resgen::zipBytes(path, members, stored[path], error)) << error;
  }
  return stored;
}

// What an earlier version made at a path ("<said><path>"; an archive holding that text as its one member),
// and the line its record keeps of it.
std::pair<std::string, orv::base::MadeEntry> earlierVersion(const std::string& said, const std::string& path) {
  if (fs::path(path).extension() != ".zip") return {said + path, orv::base::madeEntryOf(said + path)};
  const std::vector<resgen::ArchiveMember> members = {{"earlier.txt", said + path}};
  std::string bytes, error;
  EXPECT_TRUE(resgen::zipBytes(path, members, bytes, error)) << error;
  return {bytes, {resgen::archiveHash(members), bytes.size()}};
}

// After an update, every file an earlier version made is made again with this version's bytes: each file
// and archive whose line in the record is that version's, and each of a root made before the record was
// kept. The pages that keep the player's choices stay as the player left them (made again only while
// they hold what the earlier version made), and the player's own files are never touched.
TEST(GameTreeTest, AnUpdateMakesEveryMadeFileAgainAndKeepsThePlayersChoices) {
  const std::vector<resgen::GameFile> files = resgen::gameFiles();
  const std::map<std::string, std::string> now = storedBytes(files);
  std::set<std::string> choices;
  for (const resgen::GameFile& f : files)
    if (f.choices) choices.insert(f.path);
  EXPECT_EQ(choices, (std::set<std::string>{"GUI/MainMenu.properties", "GUI/gsetting.properties"}));
  for (bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "a root with an earlier version's record" : "a root made before the record");
    TempFolder folder("vdgen-update");
    const fs::path res = folder.path();
    std::string error;
    ASSERT_TRUE(resgen::writeGameTree(res.string(), true, error)) << error;
    // The earlier version's root: every file other, the record saying that version made it; the main
    // menu's choices made by the player since, the settings page as that version made it.
    std::string record;
    std::map<std::string, std::string> earlier;
    for (const auto& [path, bytes] : now) {
      const auto [made, line] = earlierVersion("an earlier version's ", path);
      earlier[path] = made;
      std::ofstream(res / path, std::ios::binary | std::ios::trunc) << made;
      record += orv::base::madeRecordText({{path, line}});
    }
    std::ofstream(res / "GUI/MainMenu.properties", std::ios::binary | std::ios::trunc) << "the player's choices";
    std::ofstream(res / "GUI/racescore.properties", std::ios::binary) << "the player's scores";
    if (recorded) std::ofstream(res / resgen::kMadeRecord, std::ios::binary | std::ios::trunc) << record;
    else fs::remove(res / resgen::kMadeRecord);
    ASSERT_TRUE(resgen::writeGameTree(res.string(), true, error)) << error;
    for (const auto& [path, bytes] : now) {
      const std::string found = bytesOf(res / path);
      std::string wanted = bytes;
      if (path == "GUI/MainMenu.properties") wanted = "the player's choices";
      if (path == "GUI/gsetting.properties" && !recorded) wanted = earlier[path];
      EXPECT_TRUE(found == wanted) << path << " holds " << found.size() << " bytes, " << wanted.size() << " wanted";
    }
    EXPECT_EQ(bytesOf(res / "GUI/racescore.properties"), "the player's scores");
    // The next start finds every file this version's, or the player's, and writes nothing.
    const auto stamp = fs::last_write_time(res / "scenes/scenes.zip");
    const std::string recordNow = bytesOf(res / resgen::kMadeRecord);
    ASSERT_TRUE(resgen::writeGameTree(res.string(), true, error)) << error;
    EXPECT_EQ(fs::last_write_time(res / "scenes/scenes.zip"), stamp);
    EXPECT_EQ(bytesOf(res / resgen::kMadeRecord), recordNow);
  }
}

// The resources' save with each of its write calls (the folders made, the opens, writes, syncs, links,
// closes and renames, the record's own) failing in turn with each error of a failing disk, and killed at
// each: every file is then whole (this version's or the earlier one's) or absent, a write that failed is
// told, and the next start makes the tree whole. On a first run, and on an update of an earlier root.
TEST(GameTreeTest, AWriteFailingOrKilledAtAnyCallLeavesEveryFileWholeAndTheNextStartWhole) {
  namespace ts = orv::testsupport;
  std::vector<resgen::GameFile> files = {
      {"GUI/page.properties", "page = type:SceneSprite\n", ""},
      {"GUI/sub/picture.bmp", std::string(20000, 'p'), ""},
      {"GUI/manual/index.properties", "index = type:SceneSprite\n", "GUI/manual.zip"},
      {"GUI/manual/keys.bmp", std::string(9000, 'k'), "GUI/manual.zip"},
      {"GUI/gsetting.properties", "soundEffect = GUIType:checkboxGroup, selected:0\n", ""},
  };
  files.back().choices = true;
  const std::map<std::string, std::string> now = storedBytes(files);
  TempFolder folder("vdgen-faults");
  const fs::path res = fs::canonical(folder.path());
  auto clear = [&] {
    for (const auto& entry : fs::directory_iterator(res)) fs::remove_all(entry.path());
  };
  auto write = [&](std::string* error) {
    const int fd = ::open(res.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string why;
    const bool ok = resgen::writeFilesAt(fd, res.string(), files, true, error ? *error : why);
    ::close(fd);
    return ok;
  };
  // An earlier version's root: every file other, and recorded so.
  auto earlierRoot = [&] {
    clear();
    std::string record;
    for (const auto& [path, bytes] : now) {
      fs::create_directories((res / path).parent_path());
      const auto [made, line] = earlierVersion("earlier ", path);
      std::ofstream(res / path, std::ios::binary) << made;
      record += orv::base::madeRecordText({{path, line}});
    }
    std::ofstream(res / resgen::kMadeRecord, std::ios::binary) << record;
  };
  // The player's own: a page at the path of an archive's member (which the game shows before the
  // archive's) and a hidden file whose name ends as a save's part does, of no file of the game's.
  const std::map<std::string, std::string> players = {{"GUI/manual/index.properties", "the player's own index"},
                                                      {"GUI/.notes.part", "the player's notes"}};
  auto withPlayers = [&](const std::function<void()>& make) {
    return [&, make] {
      make();
      for (const auto& [path, bytes] : players) {
        fs::create_directories((res / path).parent_path());
        std::ofstream(res / path, std::ios::binary | std::ios::trunc) << bytes;
      }
    };
  };
  struct Start {
    const char* what;
    std::function<void()> make;
  };
  const Start starts[] = {{"a first run", withPlayers(clear)}, {"an update", withPlayers(earlierRoot)}};
  for (const Start& start : starts) {
    start.make();
    ts::WriteFault clean;
    clean.root = res.string();
    const std::vector<std::string> calls = ts::forkWithWriteFault(clean, [&] { return write(nullptr) ? 0 : 1; }).calls;
    ASSERT_GE(calls.size(), now.size() * 5) << start.what;
    ts::forEachWriteFault(clean, calls, [&](const ts::WriteFault& fault, const std::string& faultAt) {
      const std::string where = std::string(start.what) + ", " + faultAt;
      start.make();
      bool saved = false;
      std::string error;
      if (fault.kill) {
        EXPECT_TRUE(ts::forkWithWriteFault(fault, [&] { return write(nullptr) ? 0 : 1; }).killed()) << where;
      } else {
        ts::ArmedWriteFault armed(fault);
        saved = write(&error);
      }
      bool whole = true;
      for (const auto& [path, bytes] : now) {
        if (!fs::exists(res / path)) {
          whole = false;
          continue;
        }
        const std::string found = bytesOf(res / path);
        whole = whole && found == bytes;
        EXPECT_TRUE(found == bytes || found == earlierVersion("earlier ", path).first)
            << where << ": " << path << " holds " << found.size() << " bytes";
      }
      if (!fault.kill) {
        EXPECT_TRUE(whole || (!saved && error.find("cannot") != std::string::npos)) << where << ": " << error;
      }
      std::string again;
      ASSERT_TRUE(write(&again)) << where << ": " << again;
      for (const auto& [path, bytes] : now)
        EXPECT_TRUE(bytesOf(res / path) == bytes) << where << ": " << path << " after the next start";
      // Nothing half done is left (no part of a save), and the player's own files are as they were.
      for (const auto& entry : fs::recursive_directory_iterator(res)) {
        const std::string name = entry.path().filename().string(), path = fs::relative(entry.path(), res).string();
        EXPECT_TRUE(entry.is_directory() || name == resgen::kMadeRecord || now.count(path) || players.count(path))
            << where << ": " << entry.path();
      }
      for (const auto& [path, bytes] : players) EXPECT_EQ(bytesOf(res / path), bytes) << where << ": " << path;
    });
  }
}

}  // namespace
