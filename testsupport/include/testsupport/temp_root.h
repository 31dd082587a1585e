// A fixture that makes a fresh temporary folder the device root for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testsupport/temp_folder.h"

namespace orv::testsupport {

// Each test runs with a fresh device root (root_), removed afterwards. The helpers take paths relative
// to the root, with '/' between folders.
class TempRootTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string host(const std::string& rel) const { return root_ + "/" + rel; }
  void mkdirs(const std::string& rel) const;
  void writeHost(const std::string& rel, const std::string& content) const;
  std::string readHost(const std::string& rel) const;
  bool existsHost(const std::string& rel) const;

  std::string root_;

 private:
  std::unique_ptr<TempFolder> folder_;
};

}  // namespace orv::testsupport
