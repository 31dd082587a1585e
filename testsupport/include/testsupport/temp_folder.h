// A temporary host folder, made fresh and removed with all it holds (for tests and fuzz programs).
#pragma once

#include <set>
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
  // The names of what the folder holds now.
  std::set<std::string> names() const;

 private:
  std::string path_;
};

}  // namespace orv::testsupport
