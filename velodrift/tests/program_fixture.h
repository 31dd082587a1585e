// The velodrift program run as a person runs it, headless, on a fresh device root: scripts across its
// relaunches, the files it leaves and its screenshots.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "compat/ui/host.h"
#include "testsupport/program_run.h"
#include "testsupport/temp_root.h"

namespace velodrift::tests {

namespace fs = std::filesystem;
using orv::testsupport::ProgramRun;

constexpr const char* kRecord = "process start: \\Program Files\\Velodrift\\bin\\velodrift.exe ";

class ProgramTest : public testing::Test {
 protected:
  ProgramTest() : folder_("velodrift-program"), dir_(folder_.path()), root_((dir_ / "root").string()) {}

  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  std::string gui(const std::string& name) const {
    return (dir_ / "root/Program Files/Velodrift/resources/GUI" / name).string();
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Runs the game (or `binary`, the same game built otherwise) with a script (and an "ARG:" line when
  // given) to its end; the output, and the exit code in *code. `inChild` runs in the game's process just
  // before it starts (see ProgramRun: limits, another user).
  std::string run(const std::string& script, const std::string& argument = "", int* code = nullptr,
                  const std::vector<std::string>& env = {}, const char* binary = VELODRIFT_PROGRAM,
                  const std::function<void()>& inChild = {}) {
    std::ofstream(file("script.txt")) << script;
    std::vector<std::string> argv = {binary, "--device-root", root_, "--script", file("script.txt")};
    if (!argument.empty()) argv.push_back(argument);
    // The relaunches are read from the trace ("process start: ..."), unless the test says otherwise.
    std::vector<std::string> environment = {"ORV_HEADLESS=1"};
    environment.insert(environment.end(), env.begin(), env.end());
    bool traceGiven = false;
    for (const std::string& e : env) traceGiven = traceGiven || e.rfind("ORV_TRACE=", 0) == 0;
    if (!traceGiven) environment.push_back("ORV_TRACE=1");
    ProgramRun program(argv, environment, inChild);
    const int status = program.Wait();
    if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return program.output();
  }
  std::vector<std::uint32_t> picture(const std::string& name) {
    int w = 0, h = 0;
    std::vector<std::uint32_t> rgb;
    std::string error;
    EXPECT_TRUE(orv::ui::readPng(file(name), &w, &h, &rgb, &error)) << error;
    return rgb;
  }
  // Pixels of rows y0 .. y1 - 1 that differ between two screenshots.
  int changed(const std::string& a, const std::string& b, int y0, int y1) {
    const auto pa = picture(a), pb = picture(b);
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 240; ++x) n += pa[static_cast<size_t>(y * 240 + x)] != pb[static_cast<size_t>(y * 240 + x)];
    return n;
  }
  int green(const std::string& name) {
    int n = 0;
    for (std::uint32_t p : picture(name)) n += ((p >> 8) & 0xFF) > 40 && (p >> 16) < 20 && (p & 0xFF) < 20;
    return n;
  }

  orv::testsupport::TempFolder folder_;
  fs::path dir_;
  std::string root_;
};

}  // namespace velodrift::tests
