#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/savefile.h"
#include "testsupport/name_swap.h"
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

// What an open meets at a file's name, each refused in the open call itself: a link (to a file outside
// the root in a folder other users may write, where another user could redirect it; to nothing; or a
// folder on the way), a named pipe (opened for reading or writing, never waited on), a folder. Nothing
// outside the root is read, written or made.
TEST_F(DevicePathTest, OpensRefuseLinksPipesAndFoldersWithoutWaiting) {
  orv::testsupport::TempFolder outside;
  chmod(outside.path().c_str(), 0777);
  const std::string secret = outside.path() + "/secret.txt";
  std::ofstream(secret) << "secret";
  dir("pages");
  ASSERT_EQ(symlink(secret.c_str(), host("pages/link.txt").c_str()), 0);
  ASSERT_EQ(symlink((outside.path() + "/made.txt").c_str(), host("pages/dangling.txt").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), host("linked").c_str()), 0);
  ASSERT_EQ(mkfifo(host("pages/pipe.txt").c_str(), 0644), 0);
  dir("pages/folder");
  struct {
    LPCWSTR path;
    int flags;
    DevicePathStatus status;
    mode_t kind;
    bool lastNameIsLink;
  } cases[] = {
      {u"\\pages\\link.txt", O_RDONLY, DevicePathStatus::SymbolicLink, 0, true},
      {u"\\pages\\LINK.TXT", O_WRONLY | O_TRUNC, DevicePathStatus::SymbolicLink, 0, true},
      {u"\\pages\\dangling.txt", O_WRONLY | O_CREAT | O_TRUNC, DevicePathStatus::SymbolicLink, 0, true},
      {u"\\pages\\dangling.txt", O_RDWR | O_CREAT, DevicePathStatus::SymbolicLink, 0, true},
      {u"\\linked\\secret.txt", O_RDONLY, DevicePathStatus::SymbolicLink, 0, false},
      {u"\\linked\\new.txt", O_WRONLY | O_CREAT, DevicePathStatus::SymbolicLink, 0, false},
      {u"\\pages\\pipe.txt", O_RDONLY, DevicePathStatus::NotAFile, S_IFIFO, false},
      {u"\\pages\\pipe.txt", O_WRONLY | O_TRUNC, DevicePathStatus::NotAFile, S_IFIFO, false},
      {u"\\pages\\pipe.txt", O_RDWR | O_CREAT, DevicePathStatus::NotAFile, S_IFIFO, false},
      {u"\\pages\\folder", O_RDONLY, DevicePathStatus::NotAFile, S_IFDIR, false},
      {u"\\pages\\folder", O_WRONLY | O_CREAT, DevicePathStatus::NotAFile, S_IFDIR, false},
      {u"\\", O_RDONLY, DevicePathStatus::NotAFile, S_IFDIR, false},
      {u"\\pages\\missing\\x.txt", O_WRONLY | O_CREAT, DevicePathStatus::NoFolder, 0, false},
      {u"\\..\\x.txt", O_RDONLY, DevicePathStatus::LeavesRoot, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(wideToUtf8(c.path) + " flags " + std::to_string(c.flags));
    const DeviceFile f = openDeviceFile(c.path, c.flags);
    EXPECT_FALSE(f);
    EXPECT_FALSE(f.fd);
    EXPECT_EQ(f.status, c.status) << f.error;
    if (c.status == DevicePathStatus::NotAFile) {
      EXPECT_EQ(f.kind, c.kind);
    }
    if (c.status == DevicePathStatus::SymbolicLink) {
      EXPECT_EQ(f.lastNameIsLink, c.lastNameIsLink);
      EXPECT_TRUE(f.error.find("which is not followed") != std::string::npos ||
                  f.error.find("may be written by other users") != std::string::npos)
          << f.error;
    }
    EXPECT_FALSE(f.error.empty());
  }
  std::ifstream in(secret);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
  struct stat st;
  EXPECT_NE(lstat((outside.path() + "/made.txt").c_str(), &st), 0);
  EXPECT_NE(lstat((outside.path() + "/new.txt").c_str(), &st), 0);
  EXPECT_NE(openDeviceFile(u"\\pages\\pipe.txt", O_RDONLY).error.find("a named pipe, not a regular file"),
            std::string::npos);
}

// A file the open makes is made exclusively (a new one asked for where one is fails with EEXIST); an
// existing regular file is opened, emptied with O_TRUNC; names are found ignoring case.
TEST_F(DevicePathTest, NewFilesAreMadeExclusivelyAndExistingOnesFoundIgnoringCase) {
  dir("Lists");
  DeviceFile made = openDeviceFile(u"\\lists\\New.asx", O_WRONLY | O_CREAT | O_EXCL);
  ASSERT_TRUE(made) << made.error;
  EXPECT_TRUE(made.created);
  EXPECT_EQ(made.path, host("Lists/New.asx"));
  ASSERT_EQ(write(made.fd.get(), "abc", 3), 3);
  made = DeviceFile();
  const DeviceFile again = openDeviceFile(u"\\LISTS\\new.ASX", O_WRONLY | O_CREAT | O_EXCL);
  EXPECT_EQ(again.status, DevicePathStatus::Failed);
  EXPECT_EQ(again.err, EEXIST);
  DeviceFile kept = openDeviceFile(u"\\LISTS\\new.ASX", O_RDWR | O_CREAT);
  ASSERT_TRUE(kept) << kept.error;
  EXPECT_FALSE(kept.created);
  EXPECT_EQ(readHost("Lists/New.asx"), "abc");
  kept = openDeviceFile(u"\\lists\\new.asx", O_WRONLY | O_TRUNC);
  ASSERT_TRUE(kept) << kept.error;
  EXPECT_EQ(readHost("Lists/New.asx"), "");
  // The descriptor blocks as usual once it is known to be a regular file.
  EXPECT_EQ(fcntl(kept.fd.get(), F_GETFL) & O_NONBLOCK, 0);
  const DeviceFile missing = openDeviceFile(u"\\lists\\none.asx", O_RDONLY);
  EXPECT_EQ(missing.status, DevicePathStatus::Failed);
  EXPECT_EQ(missing.err, ENOENT);
}

// Folders made one level at a time from the root, each in the folder above it: never through a link.
TEST_F(DevicePathTest, FoldersAreMadeLevelByLevelNeverThroughALink) {
  orv::testsupport::TempFolder outside;
  DeviceFile made = makeDeviceFolder(u"\\My Documents\\Music\\Rock");
  ASSERT_TRUE(made) << made.error;
  EXPECT_EQ(made.path, host("My Documents/Music/Rock"));
  made = makeDeviceFolder(u"\\MY DOCUMENTS\\music");  // there already, in another case
  ASSERT_TRUE(made) << made.error;
  EXPECT_EQ(made.path, host("My Documents/Music"));
  ASSERT_EQ(symlink(outside.path().c_str(), host("Storage Card").c_str()), 0);
  const DeviceFile linked = makeDeviceFolder(u"\\Storage Card\\Music");
  EXPECT_EQ(linked.status, DevicePathStatus::SymbolicLink);
  struct stat st;
  EXPECT_NE(lstat((outside.path() + "/Music").c_str(), &st), 0);
  touch("file");
  EXPECT_EQ(makeDeviceFolder(u"\\file\\sub").status, DevicePathStatus::NoFolder);
}

// The open of a name that keeps changing between a file and a link to a file outside the root (or of a
// folder on its way that keeps changing into a link to a folder outside), in a folder other users may
// write: never once is the outside file read or written, however the changes fall.
TEST_F(DevicePathTest, ANameSwappedForALinkIsNeverFollowed) {
  orv::testsupport::TempFolder outside;
  chmod(outside.path().c_str(), 0777);
  const std::string secret = outside.path() + "/page.txt";
  dir("pages");
  writeHost("pages/page.txt", "inside");
  ASSERT_EQ(symlink(secret.c_str(), host("pages/spare").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), host("spare").c_str()), 0);
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder on the way" : "the file's own name");
    std::ofstream(secret) << "secret";
    orv::testsupport::NameSwapper swapper(folder ? host("pages") : host("pages/page.txt"),
                                          folder ? host("spare") : host("pages/spare"));
    int opened = 0;
    for (int i = 0; (i < 400 || swapper.swaps() < 400) && i < 20000; ++i) {
      const DeviceFile r = openDeviceFile(u"\\pages\\page.txt", O_RDONLY);
      if (r) {
        char buf[16] = {};
        EXPECT_EQ(read(r.fd.get(), buf, sizeof buf - 1), 6);
        EXPECT_STREQ(buf, "inside");
        ++opened;
      } else {
        EXPECT_EQ(r.status, DevicePathStatus::SymbolicLink) << r.error;
      }
      const DeviceFile w = openDeviceFile(u"\\pages\\page.txt", O_WRONLY | O_CREAT | O_TRUNC);
      if (w) {
        EXPECT_EQ(write(w.fd.get(), "inside", 6), 6);
      }
    }
    EXPECT_GT(swapper.stop(), 0u);
    EXPECT_GT(opened, 0);
    std::ifstream in(secret);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
  }
}

// A save goes into the folder it was given, whatever becomes of the folder's name meanwhile, and never
// writes through a link at the file's name (it takes the link's place).
TEST_F(DevicePathTest, ASaveInAnOpenFolderNeverWritesThroughALink) {
  orv::testsupport::TempFolder outside;
  const std::string secret = outside.path() + "/settings";
  std::ofstream(secret) << "secret";
  dir("prefs");
  ASSERT_EQ(symlink(secret.c_str(), host("prefs/settings").c_str()), 0);
  const DeviceEntry e = findDeviceEntry(u"\\prefs\\settings.txt");
  ASSERT_TRUE(e) << e.error;
  std::string error;
  ASSERT_TRUE(saveFileAt(e.folder.get(), "settings", "new", &error)) << error;
  EXPECT_EQ(readHost("prefs/settings"), "new");
  struct stat st;
  ASSERT_EQ(lstat(host("prefs/settings").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The folder's name changes after it was opened: the save lands in the folder that was opened.
  ASSERT_EQ(rename(host("prefs").c_str(), host("moved").c_str()), 0);
  ASSERT_EQ(symlink(outside.path().c_str(), host("prefs").c_str()), 0);
  ASSERT_TRUE(saveFileAt(e.folder.get(), "settings.txt", "saved", &error)) << error;
  EXPECT_EQ(readHost("moved/settings.txt"), "saved");
  std::ifstream in(secret);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
  EXPECT_NE(lstat((outside.path() + "/settings.txt").c_str(), &st), 0);
}

// A read follows the user's own links, at the file's name and on its way, to a file or a folder kept
// outside the root, through links that lead to links; a change never goes through one. A link that
// another user could have made or redirected is refused for reading too, and so are a link that leads
// nowhere, one that leads to what is no file, a loop, and a file past a link in a folder other users may
// write; each said with its cause, naming the folder where the link leads.
TEST_F(DevicePathTest, AReadFollowsTheUsersOwnLinksAndNoOther) {
  orv::testsupport::TempFolder disk, shared;
  chmod(shared.path().c_str(), 0777);
  const std::string music = disk.path() + "/Music";
  mkdir(music.c_str(), 0755);
  std::ofstream(music + "/Song.mp3") << "song";
  mkdir((music + "/Open").c_str(), 0755);
  chmod((music + "/Open").c_str(), 0777);
  std::ofstream(music + "/Open/Song.mp3") << "song";
  std::ofstream(shared.path() + "/Theirs.mp3") << "theirs";
  dir("My Documents");
  ASSERT_EQ(symlink(music.c_str(), host("My Documents/Music").c_str()), 0);
  ASSERT_EQ(symlink("Music", host("My Documents/Again").c_str()), 0);  // a link to a link
  ASSERT_EQ(symlink((music + "/Song.mp3").c_str(), host("Single.mp3").c_str()), 0);
  ASSERT_EQ(symlink((shared.path() + "/Theirs.mp3").c_str(), host("Shared.mp3").c_str()), 0);
  ASSERT_EQ(symlink((disk.path() + "/Unplugged/Song.mp3").c_str(), host("Unplugged.mp3").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", host("Zero.mp3").c_str()), 0);
  ASSERT_EQ(symlink("Loop.mp3", host("Loop.mp3").c_str()), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(symlink(music.c_str(), host("Stranger").c_str()), 0);
    ASSERT_EQ(lchown(host("Stranger").c_str(), 65534, 65534), 0);
  }
  for (LPCWSTR read : {u"\\My Documents\\Music\\Song.mp3", u"\\MY DOCUMENTS\\again\\song.MP3", u"\\Single.mp3"}) {
    SCOPED_TRACE(wideToUtf8(read));
    const DeviceFile f = openDeviceFile(read, O_RDONLY);
    ASSERT_TRUE(f) << f.error;
    char buf[8] = {};
    EXPECT_EQ(::read(f.fd.get(), buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "song");
    EXPECT_EQ(fcntl(f.fd.get(), F_GETFL) & O_NONBLOCK, 0);
  }
  const DeviceFile folder = openDeviceFolder(u"\\My Documents\\Music");
  ASSERT_TRUE(folder) << folder.error;
  EXPECT_EQ(listFolder(folder.fd.get()), (std::vector<std::string>{"Open", "Song.mp3"}));
  const struct {
    LPCWSTR path;
    int flags;
    DevicePathStatus status;
    std::string says;
  } refused[] = {
      {u"\\My Documents\\Music\\Song.mp3", O_WRONLY, DevicePathStatus::SymbolicLink, "which is not followed"},
      {u"\\My Documents\\Music\\New.mp3", O_WRONLY | O_CREAT, DevicePathStatus::SymbolicLink, "which is not followed"},
      {u"\\Single.mp3", O_RDWR, DevicePathStatus::SymbolicLink, "which is not followed"},
      {u"\\Single.mp3", O_RDONLY | O_TRUNC, DevicePathStatus::SymbolicLink, "which is not followed"},
      {u"\\Shared.mp3", O_RDONLY, DevicePathStatus::SymbolicLink,
       "which is not followed: \"" + shared.path() + "\" may be written by other users"},
      {u"\\Unplugged.mp3", O_RDONLY, DevicePathStatus::Failed,
       "which leads nowhere: \"" + disk.path() + "/Unplugged\" is missing"},
      {u"\\Zero.mp3", O_RDONLY, DevicePathStatus::NotAFile, "leads to \"/dev/zero\", a device, not a regular file"},
      {u"\\My Documents\\Music\\Open\\Song.mp3", O_RDONLY, DevicePathStatus::SymbolicLink,
       "\"" + root_ + "/My Documents/Music/Open/Song.mp3\") is not read: \"" + music +
           "/Open\" may be written by other users"},
      {u"\\Loop.mp3", O_RDONLY, DevicePathStatus::SymbolicLink,
       "which is not followed: it leads through more than 40 symbolic links"},
      {u"\\Stranger\\Song.mp3", O_RDONLY, DevicePathStatus::SymbolicLink,
       "which is not followed: it belongs to another user (user ID 65534)"},
  };
  for (const auto& c : refused) {
    if (!root && wideToUtf8(c.path).rfind("\\Stranger", 0) == 0) continue;
    SCOPED_TRACE(wideToUtf8(c.path) + " flags " + std::to_string(c.flags));
    const DeviceFile f = openDeviceFile(c.path, c.flags);
    EXPECT_FALSE(f);
    EXPECT_EQ(f.status, c.status) << f.error;
    EXPECT_NE(f.error.find(c.says), std::string::npos) << f.error;
  }
  EXPECT_EQ(makeDeviceFolder(u"\\My Documents\\Music\\Rock").status, DevicePathStatus::SymbolicLink);
  struct stat st;
  EXPECT_NE(lstat((music + "/New.mp3").c_str(), &st), 0);
  EXPECT_NE(lstat((music + "/Rock").c_str(), &st), 0);
  std::ifstream in(music + "/Song.mp3");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "song");
  // What a listing learns of a link: what it reaches, or why it is not followed.
  const DeviceFile top = openDeviceFolder(u"\\");
  ASSERT_TRUE(top) << top.error;
  const LinkTarget single = followLinkAt(top.fd.get(), root_, "Single.mp3");
  EXPECT_TRUE(single.followed) << single.why;
  EXPECT_TRUE(S_ISREG(single.st.st_mode));
  EXPECT_EQ(single.st.st_size, 4);
  const LinkTarget theirs = followLinkAt(top.fd.get(), root_, "Shared.mp3");
  EXPECT_FALSE(theirs.followed);
  EXPECT_EQ(theirs.why, "\"" + root_ + "/Shared.mp3\" is a symbolic link, which is not followed: \"" + shared.path() +
                            "\" may be written by other users");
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

// A default root that cannot be used is told to whoever asks for the root, in deviceRootRefusal's words:
// the library never ends the process itself (a main asks first and ends in its own words). In a process
// of its own, where no root has been chosen yet.
TEST(DeviceRootChoice, ARefusedDefaultIsToldToTheCaller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int said = 5;
        {
          orv::testsupport::TempFolder home;
          std::ofstream(home.path() + "/.local") << "a file where the folder would be";
          unsetenv("DEVICE_ROOT");
          unsetenv("XDG_DATA_HOME");
          setenv("HOME", home.path().c_str(), 1);
          const std::string refused = deviceRootRefusal();
          try {
            deviceRoot();
          } catch (const DeviceRootRefused& e) {
            std::fprintf(stderr, "told: %s\n", e.what());
            said = !refused.empty() && refused == e.what() ? 3 : 4;
          }
        }
        std::_Exit(said);
      },
      ::testing::ExitedWithCode(3), "told: the device root .* cannot be used: .*/\\.local\" is no folder");
}

}  // namespace

}  // namespace orv::base
