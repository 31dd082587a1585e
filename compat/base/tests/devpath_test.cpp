#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "compat/base/devpath.h"
#include "testsupport/temp_root.h"

namespace orv::base {

namespace {

class DevicePathTest : public orv::testsupport::TempRootTest {
 protected:
  void touch(const std::string& rel) { writeHost(rel, "x"); }
  void dir(const std::string& rel) { mkdir(host(rel).c_str(), 0755); }
};

TEST_F(DevicePathTest, FindsExistingNamesIgnoringCase) {
  dir("my documents");
  touch("my documents/ROCK.ASX");
  struct {
    LPCWSTR device;
    std::string host;  // relative to the root
  } cases[] = {
      {u"\\My Documents\\Rock.asx", "/my documents/ROCK.ASX"},
      {u"\\MY DOCUMENTS\\rock.ASX", "/my documents/ROCK.ASX"},
      {u"/my documents/./x/../Rock.asx", "/my documents/ROCK.ASX"},
      {u"\\My Documents\\New Song.mp3", "/my documents/New Song.mp3"},  // not there yet: kept as given
      {u"\\Missing\\Sub\\File.txt", "/Missing/Sub/File.txt"},
      {u"\\", ""},
      {u"relative.txt", "/relative.txt"},
  };
  for (const auto& c : cases) {
    HostPath p = mapDevicePath(c.device);
    ASSERT_TRUE(p) << p.error;
    EXPECT_EQ(p.path, root_ + c.host);
  }
}

TEST_F(DevicePathTest, ExactCaseWinsOverOtherCase) {
  touch("song.mp3");
  touch("Song.mp3");
  EXPECT_EQ(mapDevicePath(u"\\Song.mp3").path, root_ + "/Song.mp3");
  EXPECT_EQ(mapDevicePath(u"\\song.mp3").path, root_ + "/song.mp3");
}

TEST_F(DevicePathTest, RefusesPathsThatLeaveTheRoot) {
  dir("inside");
  ASSERT_EQ(symlink("/etc", (root_ + "/inside/escape").c_str()), 0);
  ASSERT_EQ(symlink("/etc", (root_ + "/Link").c_str()), 0);
  struct {
    LPCWSTR device;
    DevicePathStatus status;
  } cases[] = {
      {u"\\..\\..\\etc\\passwd", DevicePathStatus::LeavesRoot},
      {u"\\inside\\..\\..\\x", DevicePathStatus::LeavesRoot},
      {u"..", DevicePathStatus::LeavesRoot},
      {u"\\inside\\escape\\passwd", DevicePathStatus::SymbolicLink},
      {u"\\INSIDE\\ESCAPE", DevicePathStatus::SymbolicLink},
      {u"\\link\\passwd", DevicePathStatus::SymbolicLink},
      {u"", DevicePathStatus::Invalid},
  };
  for (const auto& c : cases) {
    HostPath p = mapDevicePath(c.device);
    EXPECT_FALSE(p);
    EXPECT_EQ(p.status, c.status);
    EXPECT_FALSE(p.error.empty());
    EXPECT_TRUE(p.path.empty());
  }
  EXPECT_NE(mapDevicePath(u"\\..\\..\\etc\\passwd").error.find("leaves the device root"), std::string::npos);
}

TEST_F(DevicePathTest, EnumerationIsSortedWithoutDotEntries) {
  touch("b.txt");
  touch("A.txt");
  touch("c.TXT");
  dir("Zeta");
  dir("alpha");
  auto names = listHostDirectory(root_);
  EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "alpha", "b.txt", "c.TXT", "Zeta"}));
  EXPECT_TRUE(listHostDirectory(root_ + "/nothing").empty());
}

TEST(Wildcard, Table) {
  struct {
    LPCWSTR pattern;
    LPCWSTR name;
    bool match;
  } cases[] = {
      {u"*.mp3", u"Song.MP3", true},
      {u"*.mp3", u"Song.mp3.txt", false},
      {u"*.*", u"README", true},
      {u"*", u"anything.at.all", true},
      {u"s?ng.*", u"SONG.wav", true},
      {u"s?ng.*", u"sng.wav", false},
      {u"*a*b*", u"xxAyyBzz", true},
      {u"*a*b*", u"xxbyya", false},
      {u"exact", u"EXACT", true},
      {u"exact", u"exact2", false},
      {u"", u"", true},
      {u"*.asx", u".asx", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match);
  }
}

TEST(DeviceRootChoice, EnvironmentAndOverride) {
  // The explicit choice is what the process uses, without a trailing slash, and the folder exists.
  orv::testsupport::TempFolder folder;
  const std::string& root = folder.path();
  setDeviceRoot(root + "/sub/");
  EXPECT_EQ(deviceRoot(), root + "/sub");
  struct stat st;
  EXPECT_EQ(stat((root + "/sub").c_str(), &st), 0);
}

}  // namespace

}  // namespace orv::base
