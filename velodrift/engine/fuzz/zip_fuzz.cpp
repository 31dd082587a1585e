// libFuzzer target for zip archives: the input is an archive standing for a folder that is not on the
// store. It is checked whole as at the game's start; every member it lists (and the same name in
// capitals) is opened through the resource files, read and closed, and the store must end with the
// files it began with: nothing is written outside the archive's folder and no extracted copy stays
// behind. Run by tools/reader-fuzz.sh.
#include <unzip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "page_harness.h"
#include "testsupport/fuzz_root.h"
#include "velodrift/engine/resources.h"

using namespace velodrift::engine;

namespace {

namespace fs = std::filesystem;

// The regular files below the device root, by path.
std::set<std::string> storeFiles() {
  std::set<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(orv::testsupport::fuzzDeviceRoot(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) files.insert(it->path().string());
  return files;
}

// The member names as the archive lists them (at most 64).
std::vector<std::string> memberNames(const std::string& hostPath) {
  std::vector<std::string> names;
  unzFile zip = unzOpen64(hostPath.c_str());
  if (!zip) return names;
  for (int r = unzGoToFirstFile(zip); r == UNZ_OK && names.size() < 64; r = unzGoToNextFile(zip)) {
    char name[512];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    names.emplace_back(name);
  }
  unzClose(zip);
  return names;
}

void openMember(const std::u16string& path) {
  std::FILE* f = openResourceFile(path.c_str(), u"rb");
  if (!f) return;
  char buffer[4096];
  while (std::fread(buffer, 1, sizeof buffer, f) > 0) {
  }
  closeResourceFile(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velodrift::pagefuzz::demoFolder();
  closeArchives();
  fs::remove_all(fs::path(orv::testsupport::fuzzDeviceRoot()) / "zipped");
  orv::testsupport::writeFuzzFile("zipped/fuzz.zip", data, size);
  const std::set<std::string> before = storeFiles();
  if (checkArchive(u"fuzz.zip", u"\\zipped") < 0) std::abort();  // the file is there
  registerArchive(u"fuzz.zip", u"\\zipped");
  for (const std::string& name : memberNames(orv::testsupport::fuzzDeviceRoot() + "/zipped/fuzz.zip")) {
    const std::u16string member = orv::base::codePageToWide(name);
    openMember(u"\\zipped\\" + member);
    std::u16string upper = member;
    for (char16_t& c : upper)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    openMember(u"\\zipped\\" + upper);
  }
  closeArchives();
  if (storeFiles() != before) std::abort();
  return 0;
}
