// The device root of a fuzz program.
#include "testsupport/fuzz_root.h"

#include <filesystem>
#include <fstream>

#include "compat/base/devpath.h"
#include "testsupport/temp_folder.h"

namespace orv::testsupport {

// Makes one temporary folder on the first call, sets it as the device root in the same step, and
// answers its path on later calls too.
const std::string& fuzzDeviceRoot() {
  static const TempFolder folder("orvane-fuzz");
  static const bool made = (orv::base::setDeviceRoot(folder.path()), true);
  (void)made;
  return folder.path();
}

void writeFuzzFile(const std::string& rel, const void* data, std::size_t size) {
  const std::filesystem::path path = std::filesystem::path(fuzzDeviceRoot()) / rel;
  // An ofstream makes no folders, so the parents come first.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace orv::testsupport
