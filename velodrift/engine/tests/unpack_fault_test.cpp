// A member unpacked from its archive when it is opened (written beside its place, noted, and put there
// whole) with each of its write calls failing in turn (a full disk, a failing one, a file too large) and
// the game killed at each: the member's path holds the whole member or nothing, a failed unpacking opens
// nothing and leaves nothing of its own, what a kill left goes when the archive is registered again (the
// next start), and the next open gives the whole member.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "testsupport/temp_root.h"
#include "testsupport/write_fault.h"
#include "velodrift/engine/resources.h"
#include "velodrift/resgen/files.h"

using namespace velodrift::engine;

namespace {

namespace ts = orv::testsupport;
namespace fs = std::filesystem;

class UnpackFault : public ts::TempRootTest {
 protected:
  void TearDown() override {
    closeArchives();
    ts::TempRootTest::TearDown();
  }
};

TEST_F(UnpackFault, AMemberUnpackedWithItsWritesFailingOrKilledIsWholeOrAbsent) {
  mkdirs("game");
  std::string data(60000, '\0');
  std::mt19937 rng(5);
  for (char& c : data) c = static_cast<char>(rng());
  std::string error;
  ASSERT_TRUE(velodrift::resgen::writeZip(host("game/manual.zip"), {{"keys.bmp", data}}, error)) << error;
  registerArchive(u"manual.zip", u"\\game");
  // Opens the member, reads it whole and closes it; "<null>" when it does not open.
  auto open = [] {
    std::FILE* f = openResourceFile(u"\\game\\keys.bmp", u"rb");
    if (!f) return std::string("<null>");
    std::string bytes;
    char buffer[8192];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    closeResourceFile(f);
    return bytes;
  };
  ts::WriteFault clean;
  clean.root = fs::canonical(host("game")).string();
  const auto calls = ts::forkWithWriteFault(clean, [&] { return open() == data ? 0 : 1; }).calls;
  ASSERT_GE(calls.size(), 4u);  // at least the open, a write, the close and the rename
  auto left = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(host("game")))
      if (e.path().filename() != "manual.zip") names.push_back(e.path().filename());
    return names;
  };
  ts::forEachWriteFault(clean, calls, [&](const ts::WriteFault& fault, const std::string& where) {
    std::string got;
    if (fault.kill) {
      EXPECT_TRUE(ts::forkWithWriteFault(fault, [&] { return open() == data ? 0 : 1; }).killed()) << where;
    } else {
      ts::ArmedWriteFault armed(fault);
      got = open();
    }
    if (!fault.kill) {
      EXPECT_TRUE(got == data || got == "<null>") << where << ": " << got.size() << " bytes";
      if (got == "<null>") {
        EXPECT_NE(orv::base::wideToUtf8(resourceErrorText()), "") << where;
      }
      EXPECT_TRUE(left().empty()) << where << ": " << left().front();
    }
    // A copy a kill left is the whole member.
    if (existsHost("game/keys.bmp")) {
      EXPECT_TRUE(readHost("game/keys.bmp") == data) << where << ": the unpacked copy is short";
    }
    closeArchives();
    registerArchive(u"manual.zip", u"\\game");
    EXPECT_TRUE(left().empty()) << where << ": " << left().front() << " is left after the next start";
    EXPECT_TRUE(open() == data) << where << ": the next open";
    EXPECT_TRUE(left().empty()) << where;
  });
}

}  // namespace
