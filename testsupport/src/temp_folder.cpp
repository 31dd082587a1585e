// Temporary host folders.
#include "testsupport/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace orv::testsupport {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& tag) {
  std::string pattern = (fs::temp_directory_path() / (tag + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real folder name afterwards.
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  path_ = pattern;
}

std::set<std::string> TempFolder::names() const {
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(path_)) found.insert(entry.path().filename());
  return found;
}

// The error code overload keeps a failed removal from throwing out of the destructor, so the
// folder may then stay behind.
TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace orv::testsupport
