// The game on hostile data: a generated device root spoiled in one way at a time (missing attributes,
// short or padded sounds, greyscale pictures, an archive member climbing out of its folder, truncated
// models, zero precision and intervals, a tiny panorama and track, odd names and broken arguments, links
// in the device root). Every run ends with a clear box or a safe default, and the score file stays
// readable.
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unzip.h>
#include <zip.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "testsupport/at_open.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/name_swap.h"
#include "testsupport/read_fault.h"
#include "velodrift/resgen/files.h"
#include "velodrift/resgen/game_tree.h"
#include "velodrift/resgen/model3ds.h"

namespace resgen = velodrift::resgen;

namespace {

using namespace velodrift::tests;

const char* const kRace = "wait 6000\n";
// More than a start of the game holds at its peak (about 10 MB; a sanitizer's runtime adds tens), far
// less than a scene beyond what can be drawn would take (600 MB for 10000 x 10000 pixels), in kilobytes.
const long kStartKilobytes = 200 * 1024;

// The archive's bytes with one member's bytes replaced by `head` and `zeros` zero bytes after it (made
// and deflated a part at a time, so a member of hundreds of megabytes is never held whole); the other
// members as they were. Through files of `work`.
std::string withMember(const std::string& zipBytes, const std::string& name, const std::string& head, std::size_t zeros,
                       const std::string& work) {
  const std::string in = work + "/in.zip", out = work + "/out.zip";
  std::ofstream(in, std::ios::binary) << zipBytes;
  unzFile source = unzOpen64(in.c_str());
  zipFile target = zipOpen64(out.c_str(), APPEND_STATUS_CREATE);
  EXPECT_TRUE(source && target);
  if (!source || !target) return "";
  const std::string block(1 << 20, '\0');
  for (int r = unzGoToFirstFile(source); r == UNZ_OK; r = unzGoToNextFile(source)) {
    char member[256];
    unz_file_info64 info;
    unzGetCurrentFileInfo64(source, &info, member, sizeof member, nullptr, 0, nullptr, 0);
    std::string data;
    unzOpenCurrentFile(source);
    char buffer[8192];
    for (int n; (n = unzReadCurrentFile(source, buffer, sizeof buffer)) > 0;)
      data.append(buffer, static_cast<size_t>(n));
    unzCloseCurrentFile(source);
    zip_fileinfo dated{};
    zipOpenNewFileInZip64(target, member, &dated, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 1);
    if (name != member) {
      zipWriteInFileInZip(target, data.data(), static_cast<unsigned>(data.size()));
    } else {
      zipWriteInFileInZip(target, head.data(), static_cast<unsigned>(head.size()));
      for (std::size_t left = zeros; left > 0; left -= std::min(left, block.size()))
        zipWriteInFileInZip(target, block.data(), static_cast<unsigned>(std::min(left, block.size())));
    }
    zipCloseFileInZip(target);
  }
  unzClose(source);
  zipClose(target, nullptr);
  std::ifstream made(out, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(made)), std::istreambuf_iterator<char>());
}

// The environment of a game whose opens of a file of the given last name meet the change first (see
// testsupport/at_open.h).
std::vector<std::string> changedAtOpen(const orv::testsupport::AtOpenChange& change) {
  std::vector<std::string> env = orv::testsupport::preloading(ORV_AT_OPEN_PRELOAD);
  for (const std::string& e : orv::testsupport::atOpenEnvironment(change)) env.push_back(e);
  return env;
}

// A spoil that puts `replacement` for each match of `pattern` in a file's bytes.
std::function<std::string(const std::string&)> replacing(const std::string& pattern, const std::string& replacement) {
  return [pattern, replacement](const std::string& bytes) {
    return std::regex_replace(bytes, std::regex(pattern), replacement);
  };
}

// As many random bytes as the file has.
std::string noise(const std::string& bytes) {
  std::string random(bytes.size(), '\0');
  std::uint32_t x = 12345;
  for (char& c : random) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  return random;
}

// A road of 200 cross-sections of 8 vertices round a circle, whose 2800 faces each reach across its whole
// box (two vertices of the first cross-section moved out to its corners): each face lies in every column
// of the race's ground grid, 2800 x 65 x 65 entries together.
std::string wideRoad() {
  resgen::Mesh3DS road;
  road.name = "track";
  for (int s = 0; s < 200; ++s)
    for (int k = 0; k < 8; ++k) {
      const float a = 6.2831853f * static_cast<float>(s) / 200.0f;
      road.vertices.push_back(
          {std::cos(a) * static_cast<float>(100 + k), 0.0f, std::sin(a) * static_cast<float>(100 + k)});
    }
  road.vertices[0] = {-300.0f, 0.0f, -300.0f};
  road.vertices[1] = {300.0f, 0.0f, 300.0f};
  for (int s = 0; s < 200; ++s)
    for (int f = 0; f < 14; ++f) road.faces.push_back({0, 1, static_cast<std::uint16_t>(s * 8 + 2 + f % 6)});
  resgen::Model3DS model;
  model.meshes.push_back(road);
  return resgen::write3ds(model);
}

class velodrift_hostile : public ProgramTest {
 protected:
  // The script with each "@" made the test's folder (where its screenshots go).
  std::string inFolder(std::string script) const {
    for (size_t at; (at = script.find('@')) != std::string::npos;) script.replace(at, 1, file(""));
    return script;
  }
  // The pixels of a screenshot that are not black.
  int lit(const std::string& name) {
    int n = 0;
    for (std::uint32_t px : picture(name)) n += px != 0;
    return n;
  }
  std::string res(const std::string& rel) const {
    return (dir_ / "root/Program Files/Velodrift/resources" / rel).string();
  }
  void write(const std::string& rel, const std::string& bytes) const {
    std::ofstream(res(rel), std::ios::binary) << bytes;
  }
  void edit(const std::string& rel, const std::string& pattern, const std::string& replacement) const {
    write(rel, std::regex_replace(read(res(rel)), std::regex(pattern), replacement));
  }
  // A fresh root with the generated resources, made by a first start of the game.
  void makeResources() {
    fs::remove_all(root_);
    int code = -1;
    run("wait 100\n", "ARG:intro", &code);
    ASSERT_EQ(code, 0);
  }
  // A fresh root with the generated resources, spoiled by `spoil`, then the run.
  void runSpoiled(const std::string& what, const std::function<void()>& spoil, const std::string& script,
                  const std::string& argument, const std::vector<std::string>& env = {},
                  const char* binary = VELODRIFT_PROGRAM) {
    fs::remove_all(root_);
    int code = -1;
    run("wait 100\n", "", &code);  // makes the resources
    ASSERT_EQ(code, 0) << what;
    spoil();
    const std::string out = run(script, argument, &code, env, binary);
    EXPECT_EQ(code, 0) << what << "\n" << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << what << "\n" << out;
    // The score file, when there is one, is still lines of "<row>=track:...".
    std::istringstream lines(read(gui("racescore.properties")));
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(line.empty() || std::regex_match(line, std::regex("-?\\d+=track:[^,]*, racer:.*")))
          << what << ": " << line;
  }
  // One damaged resource after another, each in a fresh root: the game names it in one box and goes
  // back to the page it showed or, with nothing it can show, ends with exit code 1; deleted as the box
  // says, the file is made anew at the next start.
  struct Damaged {
    std::string what;
    const char* file;  // below the resources folder
    std::function<std::string(const std::string&)> spoil;
    std::string script;
    const char* argument;
    int code;
    std::string says;
    std::uintmax_t size = 0;  // when not 0, the spoiled file is made that long (the rest a hole)
  };
  void expectNamedOnceAndMended(const std::vector<Damaged>& cases) {
    for (const Damaged& c : cases) {
      SCOPED_TRACE(c.what);
      makeResources();
      ASSERT_FALSE(HasFatalFailure());
      int code = -1;
      const std::string whole = read(res(c.file));
      write(c.file, c.spoil(whole));
      if (c.size) fs::resize_file(res(c.file), c.size);
      const std::string out = run(inFolder(c.script), c.argument, &code);
      EXPECT_EQ(code, c.code) << out;  // ended by itself (a run that hangs is ended, which this tells)
      EXPECT_NE(out.find(c.says), std::string::npos) << out;
      // Nothing of what cannot be shown was made: the game held what a start on the cover holds, and wrote
      // no file larger than the game's files may be.
      rusage runs{};
      getrusage(RUSAGE_CHILDREN, &runs);
      EXPECT_LT(runs.ru_maxrss, kStartKilobytes * ProgramRun::kPeakPerByte);
      for (const auto& entry : fs::recursive_directory_iterator(root_))
        EXPECT_FALSE(entry.is_regular_file() && entry.file_size() > (16u << 20) && entry.path() != res(c.file))
            << entry.path();
      EXPECT_NE(out.find("Delete it and start Velodrift again: the game makes its missing files anew."),
                std::string::npos)
          << out;
      // One box, and the game does not go on into what it cannot show.
      const size_t box = out.find("message box");
      EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
      EXPECT_EQ(out.find("process start"), std::string::npos) << out;
      // Back on the page it showed: the intro (from whose bike buttons the main menu was asked) or the cover.
      if (c.code == 0) {
        const std::string shown = c.script.find("@intro") != std::string::npos ? "intro.png" : "cover.png";
        EXPECT_GT(lit(shown), 5000) << shown;  // not a black screen
      }
      // Deleted as the box says, the file is made anew at the next start, and the page works again.
      fs::remove(res(c.file));
      run("wait 100\n", "ARG:intro", &code);
      EXPECT_EQ(code, 0);
      EXPECT_EQ(read(res(c.file)), whole);
    }
  }
};

TEST_F(velodrift_hostile, PagesSoundsAndPicturesOutOfShape) {
  runSpoiled(
      "missing attributes",
      [&] {
        for (const char* page : {"GUI/intro.properties", "GUI/VDCanvas.properties", "GUI/MainMenu.properties"})
          edit(page, ", (x|y|width|texture|src|bkgTexture|text):[^,\\n]*", "");
      },
      "wait 300\ntap 120 277\nwait 600\ntap 62 230\nwait 500\ntap 196 305\nwait 300\ntap 120 130\n" +
          std::string(kRace),
      "");
  runSpoiled("a short WAV", [&] { write("GUI/whistle0.wav", read(res("GUI/whistle0.wav")).substr(0, 30)); }, kRace,
             "ARG:goNow/0,0,1,1,Alice", {"ORV_AUDIO_OUT=" + file("out.wav")});
  runSpoiled("a WAV with extra chunks",
             [&] {
               std::string wav = read(res("GUI/whistle0.wav"));
               wav.insert(36, std::string("LIST\x05\0\0\0abcde\0", 14));
               const std::uint32_t riff = static_cast<std::uint32_t>(wav.size() - 8);
               for (int i = 0; i < 4; ++i) wav[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xFF);
               write("GUI/whistle0.wav", wav);
             },
             kRace, "ARG:goNow/0,0,1,1,Alice", {"ORV_AUDIO_OUT=" + file("out.wav")});
  runSpoiled(
      "greyscale JPEGs",
      [&] {
        resgen::Picture grey(64, 64, 0x808080);
        grey.fill(0, 0, 32, 32, 0xFFFFFF);
        for (const char* picture : {"GUI/cover.jpg", "scenes/Ring_track.jpg", "scenes/Ring_skybox.jpg"})
          write(picture, resgen::jpegFile(grey, 90, true));
      },
      "wait 300\n" + std::string(kRace), "ARG:goNow/0,0,1,1,Alice");
}

TEST_F(velodrift_hostile, ArchivesAndModelsBrokenOrClimbingOut) {
  runSpoiled(
      "a zip member ..\\x",
      [&] {
        std::string error;
        ASSERT_TRUE(resgen::writeZip(res("scenes/scenes.zip"), {{"..\\x", "x"}, {"../y", "y"}}, error)) << error;
        ASSERT_TRUE(
            resgen::writeZip(res("GUI/manual.zip"), {{"..\\x", "x"}, {"index.htm", "<a href=\"..\\x\">x</a>"}}, error))
            << error;
      },
      kRace, "ARG:goNow/0,0,1,1,Alice");
  for (const auto& entry : fs::recursive_directory_iterator(dir_))
    EXPECT_TRUE(entry.path().filename() != "x" && entry.path().filename() != "y") << entry.path();
  runSpoiled(
      "a truncated 3DS",
      [&] {
        const std::string road = read(res("scenes/SB_Ring.3ds"));
        write("scenes/SB_Ring.3ds", road.substr(0, road.size() / 2));
        write("vehicle/superbike.3ds", read(res("vehicle/superbike.3ds")).substr(0, 100));
      },
      kRace, "ARG:goNow/0,0,1,1,Alice");
}

// A damaged resource gives one box that names the file and says what to do, then the game goes back to
// the page it showed or, with nothing it can show, ends with exit code 1. Deleting the file as the box
// says and starting again makes it anew.
TEST_F(velodrift_hostile, ADamagedResourceIsNamedOnceAndDeletingItMendsTheGame) {
  const std::string toMainMenu = "wait 300\ntap 120 277\nwait 600\nanswer OK\ntap 62 230\nwait 500\n";
  std::vector<Damaged> cases = {
      {"scenes.zip cut short", "scenes/scenes.zip",
       [](const std::string& zip) { return zip.substr(0, zip.size() / 2); }, "wait 6000\n", "ARG:goNow/0,0,1,1,Alice",
       1, "The file \"resources\\scenes\\scenes.zip\" is damaged: it is not a whole zip archive."},
      {"scenes.zip of random bytes", "scenes/scenes.zip", noise, "wait 300\n", "", 1,
       "The file \"resources\\scenes\\scenes.zip\" is damaged"},
      {"a member of vehicle.zip spoiled", "vehicle/vehicle.zip",
       [](const std::string& zip) {
         std::string spoiled = zip;
         for (size_t i = 200; i < 260 && i < spoiled.size(); ++i) spoiled[i] = static_cast<char>(~spoiled[i]);
         return spoiled;
       },
       "wait 300\n", "ARG:intro", 1, "The file \"resources\\vehicle\\vehicle.zip\" is damaged"},
      {"the main menu cut in half", "GUI/MainMenu.properties",
       [](const std::string& page) { return page.substr(0, page.size() / 2); }, toMainMenu + "screenshot @intro.png\n",
       "", 0, "The file \"resources\\GUI\\MainMenu.properties\" is damaged: it ends inside its element"},
      {"the main menu cut inside its last element", "GUI/MainMenu.properties",
       [](const std::string& page) { return page.substr(0, page.size() - 40); }, toMainMenu + "screenshot @intro.png\n",
       "", 0,
       "The file \"resources\\GUI\\MainMenu.properties\" is damaged: it ends inside its element \"btnToPlaying\"."},
      {"the intro cut inside its last element", "GUI/intro.properties",
       [](const std::string& page) { return page.substr(0, page.size() - 12); }, "wait 300\n", "ARG:intro", 1,
       "The file \"resources\\GUI\\intro.properties\" is damaged: it ends inside its element \"titleMusic\"."},
      {"an empty intro page", "GUI/intro.properties", [](const std::string&) { return std::string(); },
       "wait 300\nanswer OK\ntap 120 277\nwait 600\nscreenshot @cover.png\n", "", 0,
       "The file \"resources\\GUI\\intro.properties\" is damaged: it has no element \"cmdEnterGameSuperbike\"."},
      {"an empty intro page after a relaunch", "GUI/intro.properties", [](const std::string&) { return std::string(); },
       "wait 300\n", "ARG:intro", 1, "The file \"resources\\GUI\\intro.properties\" is damaged"},
  };
  // The race's music in scenes.zip inflating to 256 MiB (the archive itself a few hundred kilobytes):
  // said at the start, before the race unpacks anything of it.
  const std::string work = file("");
  cases.push_back(
      {"scenes.zip's music unpacking to 256 MiB", "scenes/scenes.zip",
       [work](const std::string& zip) { return withMember(zip, "Ring_music.wav", "RIFF", 256u << 20, work); },
       "wait 6000\n", "ARG:goNow/0,0,1,1,Alice", 1,
       "The file \"resources\\scenes\\scenes.zip\" is damaged: its member \"Ring_music.wav\" unpacks "
       "to more than 16777216 bytes (16 MiB at most)."});
  expectNamedOnceAndMended(cases);
}

// A page asking for more than the game draws or holds (a 3-D scene past what can be drawn, more copies
// than a page holds, references expanding past their bound) is damaged, and refused before any of it is
// made, so that the run holds no more memory than a start does.
TEST_F(velodrift_hostile, APageAskingMoreThanTheGameHoldsIsNamedOnceAndDeletingItMendsTheGame) {
  std::vector<Damaged> cases;
  // The intro's 3-D scene larger than can be drawn (at most 2048 pixels on a side), or of a size below 0:
  // at the start on the intro, and tapped to from the cover's "Tap to start".
  const struct {
    const char* width;
    const char* height;
    const char* why;
  } sizes[] = {
      {"2147483647", "2147483647",
       "of 2147483647 x 2147483647 pixels is larger than the game can draw (2048 x 2048 "
       "at most)."},
      {"50000", "50000", "of 50000 x 50000 pixels is larger than the game can draw (2048 x 2048 at most)."},
      {"10000", "10000", "of 10000 x 10000 pixels is larger than the game can draw (2048 x 2048 at most)."},
      {"-5", "320", "has a size below 0 (-5 x 320 pixels)."},
      {"2147483647", "1", "of 2147483647 x 1 pixels is larger than the game can draw (2048 x 2048 at most)."},
  };
  for (const auto& size : sizes) {
    const std::string given = std::string(size.width) + ", height:" + size.height;
    auto spoil = [given](const std::string& page) {
      const std::string scene = "sceneVehicle = type:Scene3D, x:0, y:0, width:";
      std::string spoiled = page;
      const size_t at = spoiled.find(scene + "240, height:320");
      if (at != std::string::npos) spoiled.replace(at + scene.size(), 15, given);
      return spoiled;
    };
    const std::string says =
        "The file \"resources\\GUI\\intro.properties\" is damaged: its 3-D scene \"sceneVehicle\" " +
        std::string(size.why);
    cases.push_back({"the intro's scene " + given + " at the start", "GUI/intro.properties", spoil, "wait 300\n",
                     "ARG:intro", 1, says});
    cases.push_back({"the intro's scene " + given + " from the cover", "GUI/intro.properties", spoil,
                     "wait 300\nanswer OK\ntap 120 277\nwait 600\nscreenshot @cover.png\n", "", 0, says});
  }
  // An element of the intro asking for more copies than a page holds (4096 objects at most together).
  const std::string copies =
      "The file \"resources\\GUI\\intro.properties\" is damaged: its element \"heading\" asks "
      "for 100000000 copies, more than a page holds (4096 objects at most).";
  const auto copied = replacing("(heading = type:Sprite[^\n]*)", "$1, number:100000000");
  cases.push_back({"the intro's heading a hundred million times at the start", "GUI/intro.properties", copied,
                   "wait 300\n", "ARG:intro", 1, copies});
  cases.push_back({"the intro's heading a hundred million times from the cover", "GUI/intro.properties", copied,
                   "wait 300\nanswer OK\ntap 120 277\nwait 600\nscreenshot @cover.png\n", "", 0, copies});
  cases.push_back({"the race page's light a hundred million times", "GUI/VDCanvas.properties",
                   replacing("(\nlight = type:Sprite[^\n]*)", "$1, number:100000000"), "wait 6000\n",
                   "ARG:goNow/0,0,1,1,Alice", 1,
                   "The file \"resources\\GUI\\VDCanvas.properties\" is damaged: its element \"light\" asks for "
                   "100000000 copies, more than a page holds (4096 objects at most)."});
  // The intro's values referring to a long one, more than the expansions of a page read and make
  // (4194304 characters): the intro is damaged, and the cover stays.
  cases.push_back({"the intro's references expanding past their bound", "GUI/intro.properties",
                   [](const std::string& page) {
                     std::string spoiled = page + "long = " + std::string(65000, 'x') + "\n";
                     for (int i = 0; i < 80; ++i) spoiled += "copy" + std::to_string(i) + " = {long}\n";
                     return spoiled;
                   },
                   "wait 300\nanswer OK\ntap 120 277\nwait 600\nscreenshot @cover.png\n", "", 0,
                   "The file \"resources\\GUI\\intro.properties\" is damaged: its references expand to more than "
                   "4194304 characters read and made together."});
  cases.push_back(
      {"the race page's scene 1000 screens wide", "GUI/VDCanvas.properties",
       replacing("mainScene = type:Scene3D, x:0, y:0, width:100%", "mainScene = type:Scene3D, x:0, y:0, width:100000%"),
       "wait 6000\n", "ARG:goNow/0,0,1,1,Alice", 1,
       "The file \"resources\\GUI\\VDCanvas.properties\" is damaged: its 3-D scene \"mainScene\" of "
       "240000 x 320 pixels is larger than the game can draw (2048 x 2048 at most)."});
  expectNamedOnceAndMended(cases);
}

// A picture or a sound larger than the game shows or plays, alone or with the others of its page, is
// refused unread: one box names what to change.
TEST_F(velodrift_hostile, APictureOrSoundLargerThanTheGameTakesIsNamedOnceAndDeletingItMendsTheGame) {
  std::vector<Damaged> cases;
  // The intro's music 256 MiB long: refused unread, the intro shown without it.
  cases.push_back({"the intro's music 256 MiB long", "GUI/titleMusic.wav", [](const std::string& wav) { return wav; },
                   "wait 300\nscreenshot @intro.png\n", "ARG:intro", 0,
                   "The file \"resources\\GUI\\titleMusic.wav\" is damaged: its sound of 268435456 bytes is larger "
                   "than the game plays (16777216 bytes at most).",
                   256u << 20});
  // A picture larger than the game shows (2048 on a side at most), and pictures of one page holding more
  // than 2048 x 2048 pixels together: refused undecoded, the page shown without them.
  // The pictures' sizes are what their headers say: the rest of each file is what the game's own picture
  // held, or a hole, so that the test holds none of their pixels.
  cases.push_back({"the cover's picture 8192 on a side", "GUI/cover.jpg",
                   [](const std::string& jpeg) {
                     std::string j = jpeg;
                     const size_t frame = j.find("\xFF\xC0");
                     if (frame != std::string::npos) j.replace(frame + 5, 4, std::string("\x20\x00\x20\x00", 4));
                     return j;
                   },
                   "wait 300\nscreenshot @cover.png\n", "", 0,
                   "The file \"resources\\GUI\\cover.jpg\" is damaged: its picture of 8192 x 8192 pixels is larger "
                   "than the game shows (2048 x 2048 at most)."});
  // The cover's picture 2048 x 1536 (its scene's, made the scene's size once read), and a button's bitmap
  // whose headers say 2048 x 1536 pixels (its black pixels a hole): the button is refused.
  std::string large = resgen::bmpFile(resgen::Picture(1, 1), 24).substr(0, 54);
  const std::uint32_t fields[][2] = {{2, 54 + 6144 * 1536}, {18, 2048}, {22, 1536}, {34, 6144 * 1536}};
  for (const auto& [at, value] : fields)
    for (int i = 0; i < 4; ++i) large[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  const std::string cover = resgen::jpegFile(resgen::Picture(2048, 1536, 0x336699), 90);
  cases.push_back({"two pictures of the cover holding more than a page's together", "GUI/button.bmp",
                   [this, large, cover](const std::string&) {
                     write("GUI/cover.jpg", cover);
                     return large;
                   },
                   "wait 300\nscreenshot @cover.png\n", "", 0,
                   "The file \"resources\\GUI\\button.bmp\" cannot be used: with its 3145728 pixels the pictures "
                   "of the page would hold more than the game shows on one page (4194304 pixels at most).",
                   54 + 6144 * 1536});
  // The cover's picture 2048 on a side (within the bound of a picture) fills the pictures a page holds, so
  // that the button's picture read after it finds no room: the box names the cover's picture, which is
  // what to change, and no other box follows for the button left without its picture.
  cases.push_back({"the cover's picture 2048 on a side, filling the page", "GUI/cover.jpg",
                   [](const std::string&) { return resgen::jpegFile(resgen::Picture(2048, 2048, 0x336699), 90); },
                   "wait 300\nscreenshot @cover.png\n", "", 0,
                   "The file \"resources\\GUI\\cover.jpg\" cannot be used: its 4194304 pixels leave too little room "
                   "for the other pictures of its page (4194304 pixels at most together)."});
  // The race page's two whistles of 16 MiB each (each within the bound of a sound) fill the sounds a
  // page holds, so that the track's music read after them finds no room: the box names the first
  // whistle, of the most bytes held.
  cases.push_back({"the race's whistles of 16 MiB each, filling the page", "GUI/whistle0.wav",
                   [this](const std::string& wav) {
                     write("GUI/whistle1.wav", wav);
                     fs::resize_file(res("GUI/whistle1.wav"), 16u << 20);
                     return wav;
                   },
                   "wait 6000\nscreenshot @cover.png\n", "ARG:goNow/0,0,1,1,Alice", 0,
                   "The file \"resources\\GUI\\whistle0.wav\" cannot be used: its 16777172 bytes of sound leave too "
                   "little room for the other sounds of its page (33554432 bytes at most together).",
                   16u << 20});
  expectNamedOnceAndMended(cases);
}

// The game reads a page twice as it goes to it: its own check, then the engine's reading, which the page is
// made from. A page another program takes away or changes between the two (here just before the second
// reading of it) is refused at the engine's reading: one box names it and why, and the page shown stays
// whole, drawn, played and working (nothing of it was let go before the engine held the next page: under
// AddressSanitizer a freed texture drawn or a freed sound played ends the run). Changed only after the
// engine's reading, it is the page read that shows.
TEST_F(velodrift_hostile, APageThatChangesAsTheGameGoesToItLeavesTheShownPageWhole) {
  // The box is answered as it comes.
  const std::string quit = "wait 300\nanswer OK\ntap 196 274\nwait 600\nscreenshot @shown.png\n";
  const std::string superbike = "wait 300\nanswer OK\ntap 62 230\nwait 600\nscreenshot @shown.png\n";
  const std::string guiFolder = "\\Program Files\\Velodrift\\resources\\GUI\\";
  struct Case {
    std::string what;
    const char* page;    // in the GUI folder
    std::string script;  // from the intro
    unsigned at;         // the reading at which the page changes
    bool gone;           // taken away, else a zero byte put into it
    std::string says;    // the one box; empty: none
    std::string then;    // what the page shown leads on to, "next.png" its screenshot
    const char* relaunch;
  };
  const Case cases[] = {
      {"Quit, the leaving page taken away", "back.properties", quit, 2, true,
       "The page \"back.properties\" cannot be loaded: cannot open '" + guiFolder + "back.properties'",
       "tap 62 230\nwait 600\nscreenshot @next.png\n", nullptr},
      {"Superbike, the main menu changed", "MainMenu.properties", superbike, 2, false,
       "The page \"MainMenu.properties\" cannot be loaded: '" + guiFolder +
           "MainMenu.properties' is not a text file (a zero byte at offset 10).",
       "tap 196 274\nwait 600\nscreenshot @next.png\ntap 67 265\nwait 600\n", "ARG:intro"},
      {"Quit, the leaving page taken away after the engine read it", "back.properties",
       "wait 300\ntap 196 274\nwait 600\nscreenshot @shown.png\n", 3, true, "",
       "tap 67 265\nwait 600\nscreenshot @next.png\n", "ARG:intro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeResources();
    ASSERT_FALSE(HasFatalFailure());
    const std::string copy = file("changed.properties");
    if (!c.gone) {
      std::string spoiled = read(gui(c.page));
      spoiled[10] = '\0';
      std::ofstream(copy, std::ios::binary) << spoiled;
    }
    const std::string script = inFolder(c.script + c.then);
    fs::remove(file("shown.png"));
    fs::remove(file("next.png"));
    using Kind = orv::testsupport::AtOpenChange::Kind;
    int code = -1;
    const std::string out =
        run(script, "ARG:intro", &code,
            changedAtOpen({c.gone ? Kind::Remove : Kind::Move, c.page, c.gone ? "" : copy, "", false, c.at}));
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out.find("AddressSanitizer"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
    const size_t box = out.find("message box");
    if (c.says.empty()) {
      EXPECT_EQ(box, std::string::npos) << out;
    } else {
      ASSERT_NE(box, std::string::npos) << out;
      EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
      EXPECT_NE(out.find(c.says), std::string::npos) << out;
    }
    // The page shown is drawn, and leads on as it did.
    if (!fs::exists(file("shown.png")) || !fs::exists(file("next.png"))) {
      ADD_FAILURE() << "the run took no screenshots\n" << out;
      continue;
    }
    EXPECT_GT(lit("shown.png"), 5000);
    EXPECT_GT(changed("shown.png", "next.png", 0, 320), 5000);
    if (c.relaunch) {
      EXPECT_NE(out.find(std::string(kRecord) + c.relaunch), std::string::npos) << out;
    }
  }
}

// A page file that is a pipe, a folder or a symbolic link of the user's own to a device or to a pipe (followed
// as every read follows the user's own links, and refused as what it leads to), or that is one endless
// line, is refused at once with one box that names it and what it is: after a relaunch onto
// it the game ends with exit code 1; tapped to from the cover, the cover stays. The settings file the same,
// said once and played without. Nothing waits for ever, and a signal still closes the game.
TEST_F(velodrift_hostile, APageThatIsNoFileOrAnEndlessLineIsNamedAndRefused) {
  const std::string fifo = file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Kind {
    const char* what;
    std::function<void(const std::string&)> make;  // puts it in the file's place
    const char* says;
  };
  const Kind kinds[] = {
      {"a pipe", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); },
       "it is a named pipe, not a regular file"},
      {"a folder", [](const std::string& at) { fs::create_directory(at); }, "it is a folder, not a regular file"},
      {"a link to a device", [](const std::string& at) { fs::create_symlink("/dev/zero", at); },
       "it is a device, not a regular file"},
      {"a link to a pipe", [&](const std::string& at) { fs::create_symlink(fifo, at); },
       "it is a named pipe, not a regular file"},
      {"an endless line",
       [](const std::string& at) { std::ofstream(at) << "title = " + std::string(200000, 'x') + "\n"; },
       "has a line longer than 65536 characters"},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    // The settings: said once (at the start; not again at the race), the defaults played with.
    if (std::string(kind.what) != "an endless line") {
      makeResources();
      ASSERT_FALSE(HasFatalFailure());
      int code = -1;
      fs::remove(gui("gsetting.properties"));
      kind.make(gui("gsetting.properties"));
      const std::string out = run("wait 300\nanswer OK\nwait 6000\n", "ARG:goNow/0,0,1,1,Alice", &code);
      EXPECT_EQ(code, 0) << out;
      const size_t box = out.find("message box");
      ASSERT_NE(box, std::string::npos) << out;
      EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
      EXPECT_NE(out.find("The settings \"gsetting.properties\" cannot be read: "), std::string::npos) << out;
      EXPECT_NE(out.find(std::string(kind.says) + ". The game plays with the defaults."), std::string::npos) << out;
    }
    // The page, after a relaunch onto it and tapped to from the cover.
    struct Way {
      std::string script;
      const char* argument;
      int code;
    };
    const Way ways[] = {{"wait 300\n", "ARG:intro", 1},
                        {"wait 300\nanswer OK\ntap 120 277\nwait 600\nscreenshot @cover.png\n", "", 0}};
    for (const Way& way : ways) {
      SCOPED_TRACE(way.argument);
      makeResources();
      ASSERT_FALSE(HasFatalFailure());
      int code = -1;
      const std::string page = res("GUI/intro.properties");
      fs::remove(page);
      kind.make(page);
      const std::string out = run(inFolder(way.script), way.argument, &code);
      EXPECT_EQ(code, way.code) << out;
      const size_t box = out.find("message box");
      ASSERT_NE(box, std::string::npos) << out;
      EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
      EXPECT_NE(out.find("The page \"intro.properties\" cannot be loaded: "), std::string::npos) << out;
      EXPECT_NE(out.find("'\\Program Files\\Velodrift\\resources\\GUI\\intro.properties'"), std::string::npos) << out;
      EXPECT_NE(out.find(kind.says), std::string::npos) << out;
      if (way.code == 0) {
        EXPECT_GT(lit("cover.png"), 5000);
      }
    }
  }
}

// Symbolic links at the game's own files in the device root (its lock) and at the resources it makes when
// they are missing, to a file the test owns, to nothing, to a folder, to themselves, and folders reached
// through one, each outside the root in a folder other users may write (where another user could redirect
// it): none is followed, and each stays. Nothing is written outside the device root, the owned file keeps
// its bytes, and one box names the file and what it is: the game ends with exit code 1 (a relaunch onto a
// page that cannot be read ends it so too). A link at a name the game does not write at is the user's: no
// box, and the game starts.
TEST_F(velodrift_hostile, LinksAtItsOwnFilesAndResourcesAreNeverFollowed) {
  const std::string res = "Program Files/Velodrift/resources/";
  const std::string followed = ", which the game does not follow.";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // at (below the root), to ("@x": below outside/)
    const char* argument;
    std::string says;
    bool writesNothing;  // the root keeps nothing but the links
    int code = 1;        // the game ends; 0: it goes on without the file
  };
  const std::string introBox =
      "The page \"intro.properties\" cannot be loaded: cannot open "
      "'\\Program Files\\Velodrift\\resources\\GUI\\intro.properties': it is a symbolic link" +
      followed;
  const std::string coverBox =
      "Error: can not open the image '\\Program Files\\Velodrift\\resources\\GUI\\cover.jpg': it is a symbolic link" +
      followed;
  const Case cases[] = {
      {"a link at the lock to a file the test owns",
       {{".velodrift.lock", "@owned"}},
       "",
       "The file \"\\.velodrift.lock\" cannot be used: it is a symbolic link" + followed,
       true},
      {"a link at the lock to nothing",
       {{".velodrift.lock", "@lock"}},
       "ARG:intro",
       "The file \"\\.velodrift.lock\" cannot be used: it is a symbolic link" + followed,
       true},
      // A name the game no longer writes at (its start finds whether the root takes a file without
      // making one): a link there is the user's, left as it is, and the game starts.
      {"a link at the probe's old name to a file the test owns", {{".velodrift.probe", "@owned"}}, "", "", false, 0},
      {"a link at the probe's old name to nothing", {{".velodrift.probe", "@probe"}}, "", "", false, 0},
      {"links to nothing at resource files",
       {{res + "GUI/intro.properties", "@intro.properties"},
        {res + "GUI/cover.jpg", "@cover.jpg"},
        {res + "scenes/Ring_skybox.jpg", "@Ring_skybox.jpg"},
        {res + "vehicle/superbike.3ds", "@superbike.3ds"}},
       "ARG:intro",
       introBox,
       false},
      {"a link to nothing at an archive",
       {{res + "scenes/scenes.zip", "@scenes.zip"}},
       "",
       "The file \"resources\\scenes\\scenes.zip\" cannot be used: it is a symbolic link" + followed,
       false},
      {"a linked GUI folder",
       {{res + "GUI", "@gui/"}},
       "",
       "The folder \"resources\\GUI\" cannot be used: it is a symbolic link" + followed,
       false},
      {"a linked folder above the resources",
       {{"Program Files", "@programs/"}},
       "",
       "The folder \"\\Program Files\" cannot be used: it is a symbolic link" + followed,
       false},
      {"a link at the cover's picture to a file the test owns",
       {{res + "GUI/cover.jpg", "@owned"}},
       "",
       coverBox,
       false,
       0},
      {"a link at the cover's picture to nothing", {{res + "GUI/cover.jpg", "@cover.jpg"}}, "", coverBox, false, 0},
      {"a link loop at a page", {{res + "GUI/intro.properties", "intro.properties"}}, "ARG:intro", introBox, false},
  };
  const fs::path outside = dir_ / "outside";
  const std::string owned = "the test's own bytes\n";
  // Every file and folder below outside/, with the size of each file.
  auto contents = [&] {
    std::map<std::string, std::uintmax_t> found;
    for (const auto& entry : fs::recursive_directory_iterator(outside))
      found[fs::relative(entry.path(), outside).string()] = entry.is_regular_file() ? entry.file_size() : 0;
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_);
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::permissions(outside, fs::perms::all);
    std::ofstream(outside / "owned", std::ios::binary) << owned;
    std::set<std::string> planted;
    for (const auto& [at, to] : c.links) {
      const fs::path link = fs::path(root_) / at;
      fs::create_directories(link.parent_path());
      std::string target = to;
      if (target[0] == '@') {
        target = (outside / target.substr(1)).string();
        if (target.back() == '/') fs::create_directories(target);
      }
      fs::create_symlink(target, link);
      planted.insert(at.substr(0, at.find('/')));
    }
    const auto before = contents();
    int code = -1;
    const std::string out = run("wait 300\n", c.argument, &code);
    EXPECT_EQ(code, c.code) << out;
    EXPECT_EQ(contents(), before) << out;
    EXPECT_EQ(read((outside / "owned").string()), owned);
    const size_t box = out.find("message box");
    EXPECT_EQ(box != std::string::npos, !c.says.empty()) << out;
    EXPECT_TRUE(box == std::string::npos || out.find("message box", box + 1) == std::string::npos) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find("cannot make the game's resources"), std::string::npos) << out;
    for (const auto& [at, to] : c.links) EXPECT_TRUE(fs::is_symlink(fs::path(root_) / at)) << at;
    if (c.writesNothing) {
      std::set<std::string> left;
      for (const auto& entry : fs::directory_iterator(root_)) left.insert(entry.path().filename().string());
      EXPECT_EQ(left, planted);
    }
  }
}

// The game's own files in the device root (its lock) that cannot be taken are told by their cause; deleting
// is advised only when something of the player's own stands at the name: never for descriptors used up or
// another user's thing there. A root the player may only read is no fault: its lock is taken as it is, and
// the game plays on, having said that the root takes no file and that its lock holds all the same.
TEST_F(velodrift_hostile, ItsOwnFilesThatCannotBeTakenAreToldByTheirCause) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the game as another user and to plant another's folder";
  const uid_t other = orv::testsupport::FreeUid();
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string advice = "Delete it and start Velodrift again";
  struct Case {
    const char* what;
    std::function<void(const fs::path& root)> spoil;
    bool asOther;      // the game runs as another user, to whom the root (made by this one) is read-only
    std::string says;  // in the box, or on the terminal when there is no box
    bool advised;      // the box tells the player to delete it
    bool box = true;
  };
  const std::string lock = "message box \"Velodrift\": The file \"\\.velodrift.lock\" cannot be used: ";
  const std::string readOnly = "velodrift: cannot write in the device root " + root_ +
                               ": Permission denied; the game keeps no settings or scores there (its one-game lock "
                               "holds: the lock file there is taken as it is)\n";
  const Case cases[] = {
      {"a folder of the player's own at the lock",
       [](const fs::path& root) {
         fs::remove(root / ".velodrift.lock");  // the file a start leaves
         fs::create_directory(root / ".velodrift.lock");
       },
       false, lock + "it is a folder, not a regular file.", true},
      {"a folder of another user's at the lock",
       [other](const fs::path& root) {
         fs::remove(root / ".velodrift.lock");
         fs::create_directory(root / ".velodrift.lock");
         ASSERT_EQ(lchown((root / ".velodrift.lock").c_str(), other, other), 0);
       },
       false, lock + "it is a folder, not a regular file; it is another user's, which the game does not take away.",
       false},
      // Its lock, the maker's, is taken read-only, and holds; the game plays on.
      {"a root the player may only read", [](const fs::path&) {}, true, readOnly, false, false},
      {"a probe left in a root the player may only read, its lock open to all",
       [](const fs::path& root) {
         fs::permissions(root / ".velodrift.lock",
                         fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
         std::ofstream(root / ".velodrift.probe") << "v";
       },
       true, readOnly, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeResources();
    ASSERT_FALSE(HasFatalFailure());
    c.spoil(root_);
    ASSERT_FALSE(HasFatalFailure());
    int code = -1;
    std::function<void()> asOther;
    if (c.asOther)
      asOther = [other] {
        setgroups(0, nullptr);
        if (setgid(other) != 0 || setuid(other) != 0) _exit(126);
      };
    const std::string out = run("wait 300\n", "ARG:intro", &code, {}, VELODRIFT_PROGRAM, asOther);
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find(advice) != std::string::npos, c.advised) << out;
    EXPECT_EQ(out.find("message box") != std::string::npos, c.box) << out;
    EXPECT_EQ(code, c.box ? 1 : 0) << out;
  }
  // Descriptors used up at the lock (the fewest a start gets that far with): the cause alone. Under a
  // sanitizer its runtime takes descriptors of its own while the resources are made, so the limit that
  // stops a start there is the one that lets the lock open: no limit meets the lock, and the row is the
  // plain build's.
  if (orv::testsupport::kUnderSanitizer) return;
  bool told = false;
  for (rlim_t limit = 3; limit < 16 && !told; ++limit) {
    makeResources();
    ASSERT_FALSE(HasFatalFailure());
    const std::string out = run("wait 300\n", "ARG:intro", nullptr, {}, VELODRIFT_PROGRAM, [limit] {
      const rlimit files{limit, limit};
      setrlimit(RLIMIT_NOFILE, &files);
    });
    if (out.find(lock) == std::string::npos) continue;
    told = true;
    EXPECT_NE(out.find(lock + "it cannot be opened: Too many open files."), std::string::npos) << out;
    EXPECT_EQ(out.find(advice), std::string::npos) << out;
  }
  EXPECT_TRUE(told);
}

// The manual's pages, left and come back to again and again (index, controls, index ...): each page is
// unpacked from manual.zip beside its place under a part's name of its own and put at its name where
// nothing is, or read from the store when a file is there. A box that comes is answered.
std::string manualRounds(int rounds) {
  std::string script = "wait 200\ntap 120 277\nwait 300\ntap 120 274\nwait 300\nanswer OK\n";
  for (int i = 0; i < rounds; ++i) script += "tap 40 258\nwait 150\nanswer OK\ntap 40 276\nwait 150\nanswer OK\n";
  return script + "tap 120 300\nwait 600\n";
}

// A link to a file outside the root made at "index.properties", where the manual's contents page is
// unpacked, the moment before each open of it (as a neighbour's between a look at the name and its
// open): never written through nor replaced. The page cannot be loaded, which one box says, naming the
// page and the link in its way, and the game goes on.
TEST_F(velodrift_hostile, ALinkMadeWhereTheManualIsUnpackedIsNeverWrittenThrough) {
  makeResources();
  ASSERT_FALSE(HasFatalFailure());
  // The file is in a folder other users may write: the link to it is one another user could redirect.
  fs::create_directories(file("shared"));
  fs::permissions(file("shared"), fs::perms::all);
  const std::string victim = file("shared/victim");
  std::ofstream(victim) << "the test's own bytes\n";
  int code = -1;
  const std::string out =
      run(manualRounds(0), "", &code,
          changedAtOpen({orv::testsupport::AtOpenChange::Kind::Link, "index.properties", victim, "", false}));
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(read(victim), "the test's own bytes\n") << out;
  EXPECT_TRUE(fs::is_symlink(res("GUI/manual/index.properties"))) << out;
  const size_t box = out.find("message box");
  ASSERT_NE(box, std::string::npos) << out;
  EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
  // The one box names the page that could not be loaded and the link in its way.
  const std::string boxLine = out.substr(box, out.find('\n', box) - box);
  EXPECT_NE(boxLine.find("The page \"manual\\index.properties\" cannot be loaded"), std::string::npos) << out;
  EXPECT_NE(boxLine.find("'\\Program Files\\Velodrift\\resources\\GUI\\manual\\index.properties': it is a "
                         "symbolic link, which the game does not follow"),
            std::string::npos)
      << out;
  EXPECT_EQ(boxLine.find("neither on the store nor in an archive"), std::string::npos) << out;
  EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
}

// A page of the manual kept on the store whose name turns into a link to a named pipe outside the root,
// or back, the moment before each open of it: no read of it waits on the pipe or reads from it (the
// releaser lets one that does wait go, so that the test ends either way, and feeds it a damaged page);
// each is the page or is refused with the box that names the link.
TEST_F(velodrift_hostile, APageThatTurnsIntoALinkToAPipeAtItsOpenNeverHoldsTheGameUp) {
  makeResources();
  ASSERT_FALSE(HasFatalFailure());
  // The pipe is in a folder other users may write: the link to it is one another user could redirect.
  fs::create_directories(file("shared"));
  fs::permissions(file("shared"), fs::perms::all);
  const std::string pipe = file("shared/pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  fs::create_directories(res("GUI/manual"));
  for (const resgen::GameFile& f : resgen::gameFiles())
    if (f.path == "GUI/manual/controls.properties") write(f.path, f.data);
  ASSERT_TRUE(fs::exists(res("GUI/manual/controls.properties")));
  fs::create_symlink(pipe, res("GUI/manual/spare"));
  // A read that got hold of the pipe reads a page cut inside its element, which the game calls damaged.
  orv::testsupport::PipeReleaser releaser(pipe, "cut = type:Sprite, container:page, x:8");
  int code = -1;
  const std::string out = run(manualRounds(4), "", &code,
                              changedAtOpen({orv::testsupport::AtOpenChange::Kind::Exchange, "controls.properties",
                                             res("GUI/manual/controls.properties"), res("GUI/manual/spare"), false}));
  EXPECT_EQ(code, 0) << out;
  const std::string refused =
      "The page \"manual\\controls.properties\" cannot be loaded: cannot open "
      "'\\Program Files\\Velodrift\\resources\\GUI\\manual\\controls.properties': it is a symbolic link, which the "
      "game does not follow";
  int boxes = 0;
  for (std::size_t box = out.find("message box"); box != std::string::npos; box = out.find("message box", box + 1)) {
    const std::size_t end = out.find('\n', box);
    EXPECT_NE(out.substr(box, end - box).find(refused), std::string::npos) << out.substr(box, end - box);
    ++boxes;
  }
  EXPECT_GT(boxes, 0) << out;
  // The manual was shown whole to its end: its quit button took the game back to the intro.
  EXPECT_NE(out.find(std::string(kRecord) + "ARG:intro\n"), std::string::npos) << out;
}

// A device that is full or read-only (a small tmpfs of its own, mounted in a user namespace, holding a
// copy of a made device root): the files a race unpacks from its archives cannot be written. One box
// says so with the cause and the folder, instead of a box for every file that is then missing; the
// device root's own check says the same on the terminal.
TEST_F(velodrift_hostile, AFullOrReadOnlyDeviceIsSaidOnceWithTheCauseAndTheFolder) {
  ProgramRun probe({"/usr/bin/unshare", "-Urm", "true"});
  if (probe.Wait() != 0) GTEST_SKIP() << "no user namespaces to mount a small device in";
  int code = -1;
  run("wait 100\n", "ARG:intro", &code);  // makes the resources
  ASSERT_EQ(code, 0);
  std::ofstream(file("race.txt")) << "wait 6000\n";
  const struct {
    const char* cause;
    const char* spoil;  // after the copy
  } cases[] = {
      {"the device is full", "dd if=/dev/zero of=\"$D/filler\" bs=4k 2>/dev/null; "},
      {"the device is read-only", "mount -o remount,ro \"$D\" && "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    const std::string device = file("device");
    fs::create_directories(device);
    ProgramRun game(
        {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c",
         "D=\"$1\"; mount -t tmpfs -o size=4m tmpfs \"$D\" && cp -r \"$2\" \"$D/root\" && " + std::string(c.spoil) +
             "exec \"$3\" --device-root \"$D/root\" --script \"$4\" ARG:goNow/0,0,0,1,Alice",
         "sh", device, root_, VELODRIFT_PROGRAM, file("race.txt")},
        {"ORV_HEADLESS=1"});
    const int status = game.Wait();
    const std::string& out = game.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    const size_t box = out.find("message box");
    ASSERT_NE(box, std::string::npos) << out;
    EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
    EXPECT_NE(out.find("Velodrift cannot unpack its resources into \"\\Program Files\\Velodrift\\resources\\"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(std::string("\": ") + c.cause + "."), std::string::npos) << out;
    EXPECT_NE(out.find("velodrift: cannot write in the device root " + device + "/root: " + c.cause), std::string::npos)
        << out;
  }
}

// A root that takes no file (a disk mounted read-only, in a mount namespace of the test's own): the start
// says so once on the terminal, and of the choices ticked on the settings page, none of which can be kept,
// the first alone is told in a box; the game goes on, and the page's file stays as it was.
TEST_F(velodrift_hostile, OnARootThatTakesNoFileOneBoxTellsTheChoicesThatCannotBeKept) {
  ProgramRun probe({"/usr/bin/unshare", "-rm", "true"});
  if (probe.Wait() != 0) GTEST_SKIP() << "no mount namespace of our own to mount the root read-only in";
  makeResources();
  ASSERT_FALSE(HasFatalFailure());
  const std::string settings = read(gui("gsetting.properties"));
  // Each tick, then the answer to its box when there is one.
  std::ofstream(file("ticks.txt")) << "wait 300\ntap 122 172\nwait 300\nanswer OK\nwait 300\ntap 188 172\nwait 300\n"
                                      "answer OK\nwait 300\ntap 122 172\nwait 300\nanswer OK\nwait 300\n";
  ProgramRun game({"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                   "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"", "sh", root_,
                   VELODRIFT_PROGRAM, "--device-root", root_, "--script", file("ticks.txt"), "ARG:gsetting"},
                  {"ORV_HEADLESS=1"});
  const int status = game.Wait();
  const std::string& out = game.output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  const std::string said = "velodrift: cannot write in the device root " + root_ + ": the device is read-only;";
  EXPECT_NE(out.find(said), std::string::npos) << out;
  EXPECT_EQ(out.find(said), out.rfind(said)) << out;
  const size_t box = out.find("message box");
  EXPECT_NE(out.find("message box \"Error\": The choice made on the page \"gsetting.properties\" could not be kept: "),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
  EXPECT_EQ(read(gui("gsetting.properties")), settings);
}

// A game that has used up its descriptors (a limit on open files, from the least a start gets past to
// the least it needs) names that cause in the box of every file the device then refuses it, never a
// device that "does not work".
TEST_F(velodrift_hostile, FilesRefusedForWantOfDescriptorsAreToldAsSuch) {
  makeResources();
  ASSERT_FALSE(HasFatalFailure());
  int refusals = 0;
  for (rlim_t limit = 4; limit < 64; ++limit) {
    SCOPED_TRACE("open files at most " + std::to_string(limit));
    const std::string out = run("wait 200\n", "", nullptr, {}, VELODRIFT_PROGRAM, [limit] {
      const rlimit files{limit, limit};
      setrlimit(RLIMIT_NOFILE, &files);
    });
    EXPECT_EQ(out.find("does not work"), std::string::npos) << out;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("the device refuses it") == std::string::npos) continue;
      EXPECT_NE(line.find("the device refuses it: too many files are open"), std::string::npos) << line;
      ++refusals;
    }
    if (refusals > 0 && out.find("message box") == std::string::npos) break;  // enough for a start
  }
  EXPECT_GT(refusals, 0);
}

// A limit on the size of the files the game writes (its signal ignored), met by a race's unpacking: one
// box names the limit and the folder, in place of a box without a cause for every file then missing.
TEST_F(velodrift_hostile, ALimitOnFileSizeAtTheUnpackingIsSaidOnceWithItsCause) {
  makeResources();
  ASSERT_FALSE(HasFatalFailure());
  int code = -1;
  const std::string out = run("wait 6000\n", "ARG:goNow/0,0,0,1,Alice", &code, {}, VELODRIFT_PROGRAM, [] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit size{2000, 2000};
    setrlimit(RLIMIT_FSIZE, &size);
  });
  EXPECT_EQ(code, 0) << out;
  const size_t box = out.find("message box");
  ASSERT_NE(box, std::string::npos) << out;
  EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
  EXPECT_NE(out.find("Velodrift cannot unpack its resources into \"\\Program Files\\Velodrift\\resources\\"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\": a file may be no larger than 2000 bytes (the limit on the size of files).\\n\\nRaise the "
                     "limit on the size of files and start Velodrift again."),
            std::string::npos)
      << out;
}

// What the device refuses a player who is not root where the game takes a file of an archive is said in
// one box by the device's cause and the place it refused: a page of the manual kept on the store but
// closed to the player is refused by the device (it is no file in the way of the archive's copy); a page
// whose folder cannot be made in its archive's folder is refused there (the archive holds it); and the
// folder the race's adverts are unpacked into ("scenes\ads"), closed to the player while the scenes' own
// folder is open, is the folder named.
TEST_F(velodrift_hostile, WhatTheDeviceRefusesThePlayerIsSaidWithItsCauseAndPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the game as another user";
  const uid_t other = orv::testsupport::FreeUid();
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  const struct Case {
    const char* what;
    std::function<void()> spoil;  // once the root is the other user's
    std::string script, argument;
    std::string says;   // in the one box
    const char* never;  // nowhere in what the game said
  } cases[] = {
      {"a page of the manual closed to the player",
       [&] {
         fs::create_directories(res("GUI/manual"));
         lchown(res("GUI/manual").c_str(), other, other);
         write("GUI/manual/index.properties", "title=The test's own page\n");  // this user's
         fs::permissions(res("GUI/manual/index.properties"), fs::perms::owner_read | fs::perms::owner_write);
       },
       manualRounds(0), "",
       "The page \"manual\\index.properties\" cannot be loaded: cannot open '\\Program "
       "Files\\Velodrift\\resources\\GUI\\manual\\index.properties': the device refuses it: access denied",
       "holds a file already"},
      {"the manual's folder missing, its archive's folder closed to the player",
       [&] {
         fs::remove_all(res("GUI/manual"));
         lchown(res("GUI").c_str(), 0, 0);
         fs::permissions(res("GUI"), readOnly);
       },
       manualRounds(0), "",
       "The page \"manual\\index.properties\" cannot be loaded: cannot open '\\Program "
       "Files\\Velodrift\\resources\\GUI\\manual\\index.properties': member 'manual/index.properties' of "
       "'/Program Files/Velodrift/resources/GUI/manual.zip': it cannot be unpacked into \"\\Program "
       "Files\\Velodrift\\resources\\GUI\\\": the folder may not be written",
       "neither on the store nor in an archive"},
      {"the adverts' folder closed to the player, the scenes' own open",
       [&] {
         fs::create_directories(res("scenes/ads"));
         lchown(res("scenes/ads").c_str(), other, other);
         fs::permissions(res("scenes/ads"), readOnly);
       },
       kRace, "ARG:goNow/0,0,0,1,Alice",
       "Velodrift cannot unpack its resources into \"\\Program Files\\Velodrift\\resources\\scenes\\ads\\\": "
       "the folder may not be written.\\n\\nLet the folder be written and start Velodrift again.",
       "resources\\scenes\\\":"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeResources();
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& entry : fs::recursive_directory_iterator(root_)) lchown(entry.path().c_str(), other, other);
    lchown(root_.c_str(), other, other);
    c.spoil();
    int code = -1;
    const std::string out = run(c.script, c.argument, &code, {}, VELODRIFT_PROGRAM, [other] {
      setgroups(0, nullptr);
      if (setgid(other) != 0 || setuid(other) != 0) _exit(126);
    });
    EXPECT_EQ(code, 0) << out;
    const size_t box = out.find("message box");
    ASSERT_NE(box, std::string::npos) << out;
    EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(out.find(c.never), std::string::npos) << out;
  }
}

// A track's roadside boards are copies of the board models, each read once a race: a board model that is
// not a model is said once, not at every board that would have used it.
TEST_F(velodrift_hostile, ABoardModelIsReadOnceARace) {
  makeResources();
  ASSERT_FALSE(HasFatalFailure());
  write("scenes/scenes.zip",
        withMember(read(res("scenes/scenes.zip")), "common/bb_square.3ds", "not a model", 0, file("")));
  int code = -1;
  const std::string out = run(kRace, "ARG:goNow/0,0,1,1,Alice", &code);
  EXPECT_EQ(code, 0) << out;
  const size_t box = out.find("message box");
  ASSERT_NE(box, std::string::npos) << out;
  EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
  const std::string said = "Error: this is not a valid 3DS file: '\\Program Files\\Velodrift\\resources\\scenes";
  EXPECT_NE(out.find(said + "\\common\\bb_square.3ds'."), std::string::npos) << out;
}

TEST_F(velodrift_hostile, TracksOfZerosAndTinySizes) {
  runSpoiled(
      "precision 0, billboard interval 0, an 8-row panorama",
      [&] {
        edit("scenes/SB_Ring.properties", "scene.meshPrecision = [^\\n]*", "scene.meshPrecision = 0");
        edit("scenes/SB_Ring.properties", "interval:\\d+", "interval:0");
        write("scenes/Ring_skybox.jpg", resgen::jpegFile(resgen::Picture(64, 8, 0x6080C0), 90));
      },
      kRace, "ARG:goNow/0,0,1,1,Alice");
  runSpoiled(
      "a 10-segment track",
      [&] {
        const resgen::TrackModel model = resgen::trackModel("Ring", 10);
        write("scenes/SB_Ring.3ds", model.bytes);
        write("scenes/SB_Ring.properties", resgen::trackPage("SB", "Ring", model.radius));
      },
      kRace, "ARG:goNow/0,0,1,1,Alice");
}

// A track the race cannot be built on is told in one box that names its file and what is wrong with it,
// and the race goes back to the intro: a track page with a scene larger than can be drawn (refused as it
// joins the race page), a road model of random bytes, a track page without its road.
TEST_F(velodrift_hostile, ATrackThatCannotBeBuiltIsToldInOneBox) {
  const struct {
    const char* what;
    const char* file;  // below the resources folder
    std::function<std::string(const std::string&)> spoil;
    std::string says;
  } cases[] = {
      {"a scene of the track page larger than can be drawn", "scenes/SB_Ring.properties",
       [](const std::string& page) { return page + "bigScene = type:Scene3D, x:0, y:0, width:10000, height:10000\n"; },
       "The page \"SB_Ring.properties\" cannot be loaded: its 3-D scene \"bigScene\" of 10000 x 10000 pixels is "
       "larger than the game can draw (2048 x 2048 at most)."},
      {"a road model of random bytes", "scenes/SB_Ring.3ds", noise,
       "Error: this is not a valid 3DS file: '\\Program Files\\Velodrift\\resources\\scenes\\SB_Ring.3ds'."},
      {"a track page without its road", "scenes/SB_Ring.properties", replacing("grpTrack = [^\n]*\n", ""),
       "The racing track has no road mesh \"track\" in \"grpTrack\"."},
      {"a road whose faces fill more than the ground grid holds", "scenes/SB_Ring.3ds",
       [](const std::string&) { return wideRoad(); },
       "The file \"resources\\scenes\\SB_Ring.3ds\" is damaged: the road of \"SB_Ring.3ds\" covers more of the "
       "race's ground grid than it holds (1048576 entries at most)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    makeResources();
    ASSERT_FALSE(HasFatalFailure());
    const std::string whole = read(res(c.file));
    ASSERT_FALSE(whole.empty());
    write(c.file, c.spoil(whole));
    int code = -1;
    const std::string out = run("wait 300\nanswer OK\nwait 6000\n", "ARG:goNow/0,0,1,1,Alice", &code);
    EXPECT_EQ(code, 0) << out;
    const size_t box = out.find("message box");
    ASSERT_NE(box, std::string::npos) << out;
    EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_NE(out.find(std::string(kRecord) + "ARG:intro"), std::string::npos) << out;  // back to the intro
  }
}

// A picture at the bound of a picture's sides (2048 x 2048) is read whatever its depth: a 32-bit bitmap of
// that size, a file of 16 MiB and its headers, is shown alone on a page.
TEST_F(velodrift_hostile, APictureAtTheBoundOfItsSidesIsShownAt32Bits) {
  makeResources();
  ASSERT_FALSE(HasFatalFailure());
  write("GUI/big.bmp", resgen::bmpFile(resgen::Picture(2048, 2048, 0x3366CC), 32));
  write("GUI/big.properties",
        "page = type:SceneSprite, x:0, y:0, width:240, height:320, bkgColor:(0;0;0)\n"
        "picture = type:Sprite, x:0, y:0, width:240, height:320, texture:big.bmp, container:page\n");
  int code = -1;
  const std::string out = run(inFolder("wait 300\nscreenshot @big.png\n"), "ARG:big", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  int blue = 0;  // the picture's colour, as the screen's 16 bits keep it
  for (std::uint32_t px : picture("big.png"))
    blue += std::abs(static_cast<int>((px >> 16) & 255) - 0x33) < 8 &&
            std::abs(static_cast<int>((px >> 8) & 255) - 0x66) < 8 && std::abs(static_cast<int>(px & 255) - 0xCC) < 8;
  EXPECT_GT(blue, 240 * 320 * 9 / 10);
}

// A save that fails in the middle of a run (a device that filled: here a limit on the size of the files the
// game writes, its signal ignored) is told in one box with its cause, and the old file is kept: the settings
// ticked on their page, and the score of a race ridden to its end.
TEST_F(velodrift_hostile, ASaveThatFailsInTheMiddleOfARunIsToldAndTheOldFileKept) {
  makeResources();
  ASSERT_FALSE(HasFatalFailure());
  int code = -1;
  // The race drawn small, so that riding it costs little.
  run("wait 300\ntap 188 172\nwait 300\n", "ARG:gsetting", &code);
  ASSERT_EQ(code, 0);
  const std::string settings = read(gui("gsetting.properties"));
  std::ofstream(gui("racescore.properties"))
      << "-1=track:Ring, racer:Newest, vehicle:SBPaint Red, date:2026/05/06, time: 150.400, speed:88\n"
         "0=track:Ring, racer:First, vehicle:SBPaint Red, date:2026/01/01, time:  61.000, speed:120\n";
  const std::string scores = read(gui("racescore.properties"));
  // What the race would unpack is on the device already: the score file is the one file it writes.
  for (const char* folder : {"scenes", "vehicle"}) {
    unzFile zip = unzOpen64(res(std::string(folder) + "/" + folder + ".zip").c_str());
    ASSERT_NE(zip, nullptr);
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
      char member[256];
      unzGetCurrentFileInfo64(zip, nullptr, member, sizeof member, nullptr, 0, nullptr, 0);
      std::string data;
      unzOpenCurrentFile(zip);
      char buffer[8192];
      for (int n; (n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0;)
        data.append(buffer, static_cast<size_t>(n));
      unzCloseCurrentFile(zip);
      const fs::path to = res(std::string(folder) + "/" + member);
      fs::create_directories(to.parent_path());
      std::ofstream(to, std::ios::binary) << data;
    }
    unzClose(zip);
  }
  std::string tick, race;
  {
    orv::testsupport::FileSizeLimit full(scores.size());
    tick = run("wait 300\ntap 122 172\nwait 300\n", "ARG:gsetting", &code);
    EXPECT_EQ(code, 0) << tick;
    race =
        run("wait 300\ntap 120 277\nwait 600\ntap 62 230\nwait 500\ntap 196 305\nwait 300\ntap 120 130\n"
            "wait 60000\nwait 20000\n",
            "", &code, {}, VELODRIFT_AUTOPILOT_PROGRAM);
    EXPECT_EQ(code, 0) << race;
  }
  for (const auto& [out, says] :
       {std::pair{tick,
                  "message box \"Error\": The choice made on the page \"gsetting.properties\" could not be "
                  "kept: cannot write '\\Program Files\\Velodrift\\resources\\GUI\\gsetting.properties' (cannot "
                  "write the new content: File too large); the file is unchanged."},
        std::pair{
            race,
            "message box \"Velodrift\": The race's score could not be saved: cannot write '\\Program "
            "Files\\Velodrift\\resources\\GUI\\racescore.properties' (cannot write the new content: File too large); "
            "the file is unchanged."}}) {
    const size_t box = out.find("message box");
    EXPECT_NE(out.find(says), std::string::npos) << out;
    EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
  }
  EXPECT_NE(race.find(std::string(kRecord) + "ARG:scoreboard/"), std::string::npos) << race;  // the race's end
  EXPECT_EQ(read(gui("gsetting.properties")), settings);
  EXPECT_EQ(read(gui("racescore.properties")), scores);
}

// The score file at a race's end: one read and found damaged is kept aside under the first free name of
// its own (every earlier one kept), and a new one begun; one that could not be read (closed to the
// player, a folder at its name) is left as it is, and the race's score not saved, with the cause in one
// box; with every aside name taken, nothing is saved over the damaged file either.
TEST_F(velodrift_hostile, AScoreFileThatCannotBeTakenIsNeverLost) {
  const std::string damaged = std::string("-1=track:Ring") + '\0' + "rest\n";
  const std::string bad = gui("racescore.properties.bad");
  const uid_t other = orv::testsupport::FreeUid();
  struct Case {
    const char* what;
    std::function<void()> spoil;
    bool asOther;                    // the game runs as another user, whose device root it is
    std::string box;                 // the one box, or empty for none
    std::vector<std::string> aside;  // the aside names expected afterwards, with their bytes
    bool saved;                      // the race's score is in a new score file
    bool badBlock = false;           // every read that reaches the middle of the file fails, as on a failing disk
  };
  const std::string refused =
      "message box \"Velodrift\": The race's score could not be saved: cannot open "
      "'\\Program Files\\Velodrift\\resources\\GUI\\racescore.properties': ";
  std::vector<std::string> allTaken = {bad};
  for (int n = 2; n <= 100; ++n) allTaken.push_back(bad + "-" + std::to_string(n));
  const Case cases[] = {
      {"a damaged file beside two kept aside before",
       [&] {
         std::ofstream(bad) << "first";
         std::ofstream(bad + "-2") << "second";
         std::ofstream(gui("racescore.properties"), std::ios::binary) << damaged;
       },
       false,
       "",
       {bad, bad + "-2", bad + "-3"},
       true},
      {"a file closed to the player",
       [&] {
         std::ofstream(gui("racescore.properties"), std::ios::binary) << damaged;
         fs::permissions(gui("racescore.properties"), fs::perms::owner_read | fs::perms::owner_write);
       },
       true,
       refused + "the device refuses it: access denied; the file is unchanged.",
       {},
       false},
      {"a folder at its name",
       [&] { fs::create_directory(gui("racescore.properties")); },
       false,
       refused + "it is a folder, not a regular file; the file is unchanged.",
       {},
       false},
      {"a damaged file with every aside name taken",
       [&] {
         for (const std::string& name : allTaken) std::ofstream(name) << name;
         std::ofstream(gui("racescore.properties"), std::ios::binary) << damaged;
       },
       false,
       "message box \"Velodrift\": The race's score could not be saved: '\\Program "
       "Files\\Velodrift\\resources\\GUI\\racescore.properties' is not a text file (a zero byte at offset 13), "
       "and it cannot be kept aside: \"racescore.properties.bad\" to \"racescore.properties.bad-100\" are all "
       "taken; the file is unchanged.",
       allTaken, false},
      // Not taken for damaged, nor for empty: nothing of it is known, and nothing is saved over it.
      {"a file whose reads fail partway",
       [&] {
         std::ofstream(gui("racescore.properties"))
             << "-1=track:Ring, racer:Newest, vehicle:SBPaint Red, date:2026/05/06, time: 150.400, speed:88\n"
                "0=track:Ring, racer:First, vehicle:SBPaint Red, date:2026/01/01, time:  61.000, speed:120\n";
       },
       false,
       "message box \"Velodrift\": The race's score could not be saved: cannot read "
       "'\\Program Files\\Velodrift\\resources\\GUI\\racescore.properties': Input/output error; the file is "
       "unchanged.",
       {},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeResources();
    ASSERT_FALSE(HasFatalFailure());
    std::function<void()> asOther;
    if (c.asOther) {
      if (geteuid() != 0) continue;  // only root runs the game as another user
      fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
      for (const auto& entry : fs::recursive_directory_iterator(root_)) lchown(entry.path().c_str(), other, other);
      lchown(root_.c_str(), other, other);
      asOther = [other] {
        setgroups(0, nullptr);
        if (setgid(other) != 0 || setuid(other) != 0) _exit(126);
      };
    }
    c.spoil();
    std::map<std::string, std::string> before;  // empty for the name the damaged file is to take
    for (const std::string& name : c.aside) before[name] = fs::exists(name) ? read(name) : "";
    const bool wasFile = fs::is_regular_file(gui("racescore.properties"));
    const std::string scores = wasFile ? read(gui("racescore.properties")) : "";
    std::vector<std::string> env;
    if (c.badBlock) {
      env = orv::testsupport::preloading(ORV_READ_FAULT_PRELOAD);
      for (const std::string& e :
           orv::testsupport::readFaultEnvironment({gui("racescore.properties"), scores.size() / 2}))
        env.push_back(e);
    }
    int code = -1;
    const std::string out =
        run("wait 40000\n", "ARG:goNow/0,0,1,1,Alice", &code, env, VELODRIFT_AUTOPILOT_PROGRAM, asOther);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find(std::string(kRecord) + "ARG:scoreboard/"), std::string::npos) << out;  // the race's end
    const size_t box = out.find("message box");
    if (c.box.empty()) {
      EXPECT_EQ(box, std::string::npos) << out;
    } else {
      EXPECT_NE(out.find(c.box), std::string::npos) << out;
      EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
    }
    // Every earlier aside copy as it was; the damaged file at the first free name.
    std::set<std::string> asideNow;
    for (const auto& entry : fs::directory_iterator(gui("")))
      if (entry.path().filename().string().rfind("racescore.properties.bad", 0) == 0) asideNow.insert(entry.path());
    EXPECT_EQ(asideNow, std::set<std::string>(c.aside.begin(), c.aside.end()));
    for (const auto& [name, bytes] : before) EXPECT_EQ(read(name), bytes.empty() ? damaged : bytes) << name;
    if (c.saved) {
      EXPECT_NE(read(gui("racescore.properties")).find("-1=track:Ring, racer:Alice"), std::string::npos);
      EXPECT_NE(out.find("; it is kept as \"racescore.properties.bad-3\" and a new score file begun"),
                std::string::npos)
          << out;
    } else if (wasFile) {
      EXPECT_EQ(read(gui("racescore.properties")), scores);
    } else {
      EXPECT_TRUE(fs::is_directory(gui("racescore.properties")));
    }
  }
}

// A file whose reads fail partway (a bad block, a pulled stick: every read that reaches the middle of the
// file fails with EIO) is told in one box as that read's failure with its cause: never as a file damaged
// (to be deleted), cut short or not there, nor by what its loss did to the page; the game goes on as it
// does without the file (or ends, when it cannot start without it), and the file stays as it was.
TEST_F(velodrift_hostile, AFileWhoseReadsFailIsToldByThatCause) {
  struct Case {
    const char* file;  // below the resources folder
    std::string script;
    const char* argument;
    int code;
    std::string box;  // the one box
  };
  const std::string at = "'\\Program Files\\Velodrift\\resources\\";
  const Case cases[] = {
      {"scenes/scenes.zip", "wait 300\n", "", 1,
       "message box \"Velodrift\": The file \"resources\\scenes\\scenes.zip\" cannot be used: it cannot be read: "
       "Input/output error. -> 1"},
      {"GUI/cover.jpg", "wait 300\n", "", 0,
       "message box \"Exception\": Error: can not read the image " + at + "GUI\\cover.jpg': Input/output error. -> 1"},
      // Its sign left out, and not told again as a sign without a picture.
      {"GUI/wrongway.bmp", kRace, "ARG:goNow/0,0,1,1,Alice", 0,
       "message box \"Exception\": Error: can not read the image " + at +
           "GUI\\wrongway.bmp': Input/output error. -> 1"},
      // Not taken for a road cut short: the race goes back to the intro.
      {"scenes/SB_Ring.3ds", kRace, "ARG:goNow/0,0,1,1,Alice", 0,
       "message box \"Exception\": Error: can not read the 3DS file " + at +
           "scenes\\SB_Ring.3ds': Input/output error. -> 1"},
      {"GUI/titleMusic.wav", "wait 300\n", "ARG:intro", 0,
       "message box \"File I/O Error\": Unable to read wave file: \"\\Program Files\\Velodrift\\resources\\GUI\\"
       "titleMusic.wav\": Input/output error. -> 1"},
      // Not shown as a track without records.
      {"GUI/racescore.properties", "wait 300\n", "ARG:scoreboard/-1.000000,Ring", 0,
       "message box \"Velodrift\": The scores \"racescore.properties\" cannot be read: cannot read " + at +
           "GUI\\racescore.properties': Input/output error. The scoreboard shows none of them. -> 1"},
      {"GUI/gsetting.properties", "wait 300\n", "ARG:intro", 0,
       "message box \"Velodrift\": The settings \"gsetting.properties\" cannot be read: cannot read " + at +
           "GUI\\gsetting.properties': Input/output error. The game plays with the defaults. -> 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    makeResources();
    ASSERT_FALSE(HasFatalFailure());
    std::ofstream(gui("racescore.properties"))
        << "-1=track:Ring, racer:Newest, vehicle:SBPaint Red, date:2026/05/06, time: 150.400, speed:88\n";
    const std::string before = read(res(c.file));
    std::vector<std::string> env = orv::testsupport::preloading(ORV_READ_FAULT_PRELOAD);
    for (const std::string& e : orv::testsupport::readFaultEnvironment({res(c.file), before.size() / 2}))
      env.push_back(e);
    int code = -1;
    const std::string out = run(c.script, c.argument, &code, env);
    EXPECT_EQ(code, c.code) << out;
    EXPECT_NE(out.find(c.box), std::string::npos) << out;
    const size_t box = out.find("message box");
    EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
    for (const char* other : {"damaged", "Delete it", "can not find", "cut short", "runtime error"})
      EXPECT_EQ(out.find(other), std::string::npos) << other << "\n" << out;
    EXPECT_EQ(read(res(c.file)), before);
  }
  // At a start after an update, an archive an earlier version made that cannot be read is not taken for
  // one the player changed: it keeps its line in the record, so that a start that can read it makes it anew.
  makeResources();
  ASSERT_FALSE(HasFatalFailure());
  edit(".made", "[0-9a-f]{16} (\\d+) scenes/scenes.zip", "0000000000000001 $1 scenes/scenes.zip");
  std::vector<std::string> env = orv::testsupport::preloading(ORV_READ_FAULT_PRELOAD);
  for (const std::string& e :
       orv::testsupport::readFaultEnvironment({res("scenes/scenes.zip"), fs::file_size(res("scenes/scenes.zip")) / 2}))
    env.push_back(e);
  int code = -1;
  const std::string out = run("wait 300\n", "", &code, env);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("scenes.zip cannot be read: Input/output error; it is kept as it is"), std::string::npos) << out;
  EXPECT_EQ(out.find("was changed since it was made"), std::string::npos) << out;
  EXPECT_NE(read(res(".made")).find("0000000000000001 "), std::string::npos);
}

TEST_F(velodrift_hostile, OddNamesAndBrokenArguments) {
  // The race only has to reach the score file: it is drawn in the smallest race view, so that its
  // thousands of frames cost little however busy the machine.
  runSpoiled(
      "a name with , : //",
      [&] {
        edit("GUI/gsetting.properties", "\nwindowSize *=[^\n]*", "\nwindowSize = GUIType:checkboxGroup, selected:2");
      },
      "wait 40000\n", "ARG:goNow/0,0,1,1,A,b:c//d", {}, VELODRIFT_AUTOPILOT_PROGRAM);
  const std::string board = read(gui("racescore.properties"));
  EXPECT_NE(board.find("-1=track:Ring"), std::string::npos) << board;
  for (const char* argument : {"ARG:goNow/99,99,99,99,X", "ARG:goNow/0,0", "ARG:goNow/", "ARG:goNow/1,99,99,1,Y",
                               "ARG:exerciseNow/0,-5,-7,1,", "ARG:scoreboard/x,//:", "ARG:scoreboard/-1.0,"})
    runSpoiled(
        argument, [] {}, "wait 2000\n", argument);
}

}  // namespace
