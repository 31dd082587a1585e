#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "compat/gd104/gd104.h"
#include "ranqor/settings_file.h"

namespace ranqor {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("ranqor_test_" + std::to_string(::getpid()) + "_" +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SettingsFile, ReadsOnlyThirtyTwoBitNumbersAndWritesAllFive) {
  TempDir dir;
  const fs::path file = dir.path / "settings";
  FileSettingsStore store(file.string());
  StoredSettings none = store.load();
  EXPECT_FALSE(none.onlineHelp || none.soundFX || none.skills || none.board || none.blitz);

  writeFile(file, "OnlineHelp=dword:00000000\nSoundFX=sz:1\nSkills=dword:2\nBoard=dword:00000001\n"
                  "Blitz=dword:00000019\ngarbage\n");
  StoredSettings s = store.load();
  EXPECT_EQ(s.onlineHelp, 0u);
  EXPECT_FALSE(s.soundFX);  // another type
  EXPECT_FALSE(s.skills);   // not a full 32-bit value
  EXPECT_EQ(s.board, 1u);
  EXPECT_EQ(s.blitz, 25u);

  EXPECT_EQ(store.save(1, 0, 2, 1, 33), 0);
  s = store.load();
  EXPECT_EQ(s.onlineHelp, 1u);
  EXPECT_EQ(s.soundFX, 0u);
  EXPECT_EQ(s.skills, 2u);
  EXPECT_EQ(s.board, 1u);
  EXPECT_EQ(s.blitz, 33u);

  FileSettingsStore nowhere((dir.path / "missing" / "settings").string());
  EXPECT_NE(nowhere.save(1, 1, 0, 0, 10), 0);
}

// The program itself, driven by a script: first start with no settings, a game started and given
// up, the title's quit writing the defaults.
TEST(RanqorProgram, ScriptedSessionLeavesScreenshotsAndSettings) {
  TempDir dir;
  const fs::path script = dir.path / "session.txt";
  const fs::path title = dir.path / "title.png", deploy = dir.path / "deploy.png";
  writeFile(script, "screenshot " + title.string() +
                        "\n"
                        "tap 60 115\n"
                        "screenshot " + deploy.string() +
                        "\n"
                        "tap 20 275\n"
                        "tap 80 275\n"
                        "tap 80 275\n"
                        "tap 60 215\n"
                        "wait 300\n");
  const std::string command = std::string(RANQOR_PROGRAM) + " --device-root " + (dir.path / "root").string() +
                              " --script " + script.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const fs::path& shot : {title, deploy}) {
    std::ifstream in(shot, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CGapiSurface image;
    ASSERT_EQ(image.CreateSurfaceFromPng(bytes.data(), bytes.size()), GD_OK) << shot;
    EXPECT_EQ(image.GetWidth(), 240u);
    EXPECT_EQ(image.GetHeight(), 320u);
  }
  EXPECT_EQ(readFile(dir.path / "root" / "ranqor-settings"),
            "OnlineHelp=dword:00000001\nSoundFX=dword:00000001\nSkills=dword:00000000\nBoard=dword:00000000\n"
            "Blitz=dword:0000000a\n");

  // A bad script line fails the run.
  writeFile(script, "jump 1 2\n");
  EXPECT_NE(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace ranqor
