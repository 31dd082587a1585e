// The fresh device root of each test.
#include "testsupport/temp_root.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "compat/base/devpath.h"

namespace orv::testsupport {

namespace fs = std::filesystem;

void TempRootTest::SetUp() {
  folder_ = std::make_unique<TempFolder>();
  root_ = folder_->path();
  orv::base::setDeviceRoot(root_);
}

// Dropping the folder deletes it with its contents; the device root keeps naming it until the next
// SetUp.
void TempRootTest::TearDown() { folder_.reset(); }

void TempRootTest::mkdirs(const std::string& rel) const { fs::create_directories(host(rel)); }

// Replaces an existing file; the parent folder must be there already (see mkdirs).
void TempRootTest::writeHost(const std::string& rel, const std::string& content) const {
  std::ofstream(host(rel), std::ios::binary) << content;
}

// A file that cannot be opened reads as empty, so existsHost is needed to tell the two apart.
std::string TempRootTest::readHost(const std::string& rel) const {
  std::ifstream in(host(rel), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TempRootTest::existsHost(const std::string& rel) const { return std::ifstream(host(rel)).good(); }

}  // namespace orv::testsupport
