// A fresh device root for each test, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "compat/kernel/registry_test.h"
#include "compat/mfc/cstring.h"
#include "miravel/app/device.h"
#include "miravel/app/settings.h"

// The settings key as the registry's test access names it.
inline const std::u16string kSettingsPath = std::u16string(u"HKEY_LOCAL_MACHINE\\") + kSettingsKey;

// Makes the settings key, as the installer does.
inline void createSettingsKey() {
  HKEY key = nullptr;
  DWORD disposition = 0;
  RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition);
  RegCloseKey(key);
}

inline void PrintTo(const CString& s, std::ostream* os) { *os << '"' << miravel::app::device::toUtf8(s.Str()) << '"'; }

class DeviceRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    root_ = std::filesystem::temp_directory_path() /
            ("miravel-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(root_);
    miravel::app::device::setRoot(root_.string());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Writes a host file under the root ("Music/a.mp3"), making its folders.
  void touch(const std::string& relative, const std::string& bytes = "x") {
    auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string slurp(const std::string& relative) {
    std::ifstream in(root_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::path root_;
};
