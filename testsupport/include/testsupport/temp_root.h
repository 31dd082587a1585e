// Temporary folders for tests: one made fresh and removed with all it holds, and a fixture that makes
// one the device root for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orv::testsupport {

// A fresh, empty host folder that is removed with everything in it when the object goes.
class TempFolder {
 public:
  // The tag starts the folder's name, so a folder left behind by a crash says which test made it.
  explicit TempFolder(const std::string& tag = "orvane-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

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
