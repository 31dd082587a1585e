// What the tests of saves share: a fresh folder, its files' bytes and the names it holds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/temp_folder.h"

namespace orv::base::test {

class SaveFolder : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every name in the folder: a save leaves nothing of its own behind.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  orv::testsupport::TempFolder folder_{"orv-savefile"};
  std::filesystem::path dir_ = folder_.path();
};

}  // namespace orv::base::test
