// The default device root: in the home the password database gives when HOME is unset (never a folder
// anyone could make first), refused in one line when it or a folder on its way is a link or another
// user's or may be written by other users, taken in a home written through the user's own group, and the
// same whatever the working folder or the name the program was started by.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <functional>

#include "start_run.h"
#include "testsupport/writers.h"

namespace startup {
namespace {

// ranqor run as another user (setpriv), with HOME unset and no root chosen.
Ended asUser(uid_t uid) {
  return run({"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid), "--clear-groups",
              binary(RANQOR_BINARY)},
             headless({"HOME="}));
}

bool canRunAsAnotherUser() { return ::geteuid() == 0 && fs::exists("/usr/bin/setpriv"); }

TEST_F(Start, WithoutHomeTheDefaultRootLiesInTheHomeThePasswordDatabaseGives) {
  if (!canRunAsAnotherUser()) GTEST_SKIP() << "needs root and setpriv to run the program as another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || fs::exists(nobody->pw_dir)) GTEST_SKIP() << "needs the user nobody with a home that is not there";
  const Ended e = asUser(nobody->pw_uid);
  EXPECT_EQ(e.code, 1) << e.output;
  EXPECT_EQ(e.output, std::string("ranqor: the device root \"") + nobody->pw_dir +
                          "/.local/share/ranqor\" cannot be used: \"" + nobody->pw_dir +
                          "\" cannot be opened: No such file or directory; name a device root in DEVICE_ROOT\n");
}

TEST_F(Start, WithNoHomeAtAllTheProgramSaysSoAndEnds) {
  if (!canRunAsAnotherUser()) GTEST_SKIP() << "needs root and setpriv to run the program as another user";
  uid_t stranger = 54321;
  while (::getpwuid(stranger)) ++stranger;  // a user the password database does not know
  const Ended e = asUser(stranger);
  EXPECT_EQ(e.code, 1) << e.output;
  EXPECT_EQ(e.output,
            "ranqor: there is no home folder: HOME is not set and the password database gives none for "
            "user ID " +
                std::to_string(stranger) + "; name a device root in DEVICE_ROOT\n");
}

// A `.local` (or `share`, or the root itself) that is a link of the user's own to a folder of theirs on
// another disk, as dotfile managers and small home partitions make it, is followed: every program starts
// and keeps its files where the link leads, as it does when XDG_DATA_HOME names that folder.
TEST_F(Start, TheUsersOwnLinkOnTheWayToTheDefaultRootIsFollowed) {
  const std::string quit = write("quit.txt", "quit\n");
  const struct Program {
    std::string name;
    std::vector<std::string> argv;
  } programs[] = {
      {"ranqor", {RANQOR_BINARY, "--script", quit}},
      {"miravel", {MIRAVEL_BINARY, "--script", quit}},
      {"velodrift", {VELODRIFT_BINARY, "--script", quit}},
      {"media-host", {MEDIA_HOST_BINARY, "--wait", "0", "devices"}},
  };
  const fs::path home = path("home"), disk = path("disk");
  struct Linked {
    const Program* program;
    std::string at;  // below the home
  };
  std::vector<Linked> cases;
  for (const Program& p : programs) cases.push_back({&p, ".local"});
  for (const std::string at : {".local/share", ".local/share/ranqor"}) cases.push_back({&programs[0], at});
  for (const Linked& c : cases) {
    SCOPED_TRACE(c.program->name + " with " + c.at + " linked");
    fs::create_directories(disk / "kept");
    fs::create_directories((home / c.at).parent_path());
    fs::create_directory_symlink(disk / "kept", home / c.at);
    // A song encoder that makes nothing: the demo device comes without songs, at once.
    const Ended e = run(c.program->argv, headless({"HOME=" + home.string(), "PATH=/nonexistent",
                                                   "ORV_HANDHELD_SOCKET=" + path("no-handheld").string()}));
    EXPECT_FALSE(has(e.output, "cannot be used")) << e.output;
    EXPECT_TRUE(e.exited) << e.output;
    if (c.program->name != "media-host") {
      EXPECT_EQ(e.code, 0) << e.output;
    }
    // The root is where the link leads.
    const fs::path root = home / ".local/share" / c.program->name;
    EXPECT_TRUE(fs::is_directory(root)) << e.output;
    if (fs::is_directory(root)) {
      const std::string reached = fs::canonical(root).string(), kept = fs::canonical(disk / "kept").string();
      EXPECT_EQ(reached.substr(0, kept.size()), kept);
    }
    EXPECT_FALSE(contents(root).empty()) << "the program kept nothing in its root\n" << e.output;
    EXPECT_TRUE(fs::is_symlink(home / c.at));
    fs::remove_all(home);
    fs::remove_all(disk);
  }
}

// What another user could have planted on the way to the default root is refused: a link of theirs, a
// folder of theirs a link of the user's leads to, or a link that leads through a folder other users may
// write (they could put their own folder in the place of the user's). A link that leads nowhere (a disk
// that is not there) or round in a loop is said as what it is. The program says which and ends, having
// made nothing where the link leads.
TEST_F(Start, ALinkOnTheWayToTheDefaultRootThatAnotherUserCouldHaveMadeIsRefused) {
  const std::string quit = write("quit.txt", "quit\n");
  const fs::path home = path("home"), disk = path("disk");
  const bool root = ::geteuid() == 0;
  const std::string stranger = "65534";
  const struct Case {
    const char* what;
    bool needsRoot;
    std::string linked;  // below the home
    std::function<void()> plant;
    std::string says;  // after "ranqor: the device root ... cannot be used: "
  } cases[] = {
      {"a link of another user", true, ".local",
       [&] {
         fs::create_directory_symlink(disk / "kept", home / ".local");
         ASSERT_EQ(::lchown((home / ".local").c_str(), 65534, 65534), 0);
       },
       "\"" + (home / ".local").string() + "\" is a symbolic link, which is not followed: it belongs to another " +
           "user (user ID " + stranger + ")"},
      {"a link to a folder of another user", true, ".local",
       [&] {
         fs::create_directory_symlink(disk / "kept", home / ".local");
         ASSERT_EQ(::chown((disk / "kept").c_str(), 65534, 65534), 0);
       },
       "\"" + (home / ".local").string() + "\" is a symbolic link, which is not followed: \"" +
           (disk / "kept").string() + "\" belongs to another user (user ID " + stranger + ")"},
      {"a link through a folder others may write", false, ".local/share",
       [&] {
         fs::create_directories(home / ".local");
         fs::create_directory_symlink(disk / "kept", home / ".local/share");
         fs::permissions(disk, fs::perms::all);
       },
       "\"" + (home / ".local/share").string() + "\" is a symbolic link, which is not followed: \"" + disk.string() +
           "\" may be written by other users"},
      {"a link to a disk that is not there", false, ".local",
       [&] { fs::create_directory_symlink(disk / "gone" / "kept", home / ".local"); },
       "\"" + (home / ".local").string() + "\" is a symbolic link, which leads nowhere: \"" + (disk / "gone").string() +
           "\" is missing"},
      {"a loop of links", false, ".local", [&] { fs::create_directory_symlink(home / ".local", home / ".local"); },
       "\"" + (home / ".local").string() + "\" is a symbolic link, which is not followed: it leads through more " +
           "than 40 symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;
    fs::create_directories(disk / "kept");
    fs::create_directories(home);
    c.plant();
    const Ended e = run({RANQOR_BINARY, "--script", quit}, headless({"HOME=" + home.string()}));
    EXPECT_EQ(e.code, 1) << e.output;
    EXPECT_EQ(e.output, "ranqor: the device root \"" + (home / ".local/share/ranqor").string() +
                            "\" cannot be used: " + c.says + "; name a device root in DEVICE_ROOT\n");
    EXPECT_TRUE(contents(disk / "kept").empty()) << contents(disk / "kept").front();
    fs::remove_all(home);
    fs::permissions(disk, fs::perms::owner_all);
    fs::remove_all(disk);
  }
  if (!root) GTEST_SKIP() << "the cases of another user's link or folder need root to give them to that user";
}

TEST_F(Start, AFolderOfAnotherUserOnTheWayToTheDefaultRootIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  const std::string quit = write("quit.txt", "quit\n");
  for (const std::string owned : {".local", ".local/share/ranqor"}) {
    SCOPED_TRACE(owned);
    const fs::path home = path("home");
    fs::create_directories(home / owned);
    ASSERT_EQ(::chown((home / owned).c_str(), 65534, 65534), 0);
    const Ended e = run({RANQOR_BINARY, "--script", quit}, headless({"HOME=" + home.string()}));
    EXPECT_EQ(e.code, 1) << e.output;
    EXPECT_EQ(e.output, "ranqor: the device root \"" + (home / ".local/share/ranqor").string() +
                            "\" cannot be used: \"" + (home / owned).string() +
                            "\" belongs to another user (user ID 65534); name a device root in DEVICE_ROOT\n");
    EXPECT_TRUE(contents(home / ".local/share/ranqor").empty());
    fs::remove_all(home);
  }
}

// A run of a program as the user `uid` in the group `gid` (and `groups` beside it), HOME set to `home` and no
// root chosen.
Ended asUserIn(const std::vector<std::string>& argv, const fs::path& home, uid_t uid, gid_t gid,
               const std::vector<gid_t>& groups = {}, const std::vector<std::string>& env = {}) {
  std::vector<std::string> environment = env;
  environment.push_back("HOME=" + home.string());
  orv::testsupport::ProgramRun program(argv, headless(environment),
                                       [&] { orv::testsupport::BecomeUserInGroups(uid, gid, groups); });
  const int status = program.Wait();
  return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1, program.output()};
}

// A home owned by root and written through the user's own group (root:USER, 2775, as sftp set-ups and
// managed systems make homes), a group nobody else is in: nobody but root and the user may write it, and
// every program makes its default root there and starts. So it does in a home of root's that everyone may
// write whose sticky bit keeps the user's own folders the user's (a home of /tmp's kind).
TEST_F(Start, TheDefaultRootIsMadeInAHomeWrittenThroughTheUsersOwnGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the home to root and the test's user";
  const uid_t uid = orv::testsupport::FreeUid();
  const gid_t gid = uid;
  if (!orv::testsupport::GroupOfNobody(gid)) GTEST_SKIP() << "group ID " << gid << " is taken on this system";
  fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string quit = write("quit.txt", "quit\n");
  fs::permissions(quit, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path home = path("home");
  const struct Home {
    const char* what;
    gid_t group;
    mode_t mode;
  } homes[] = {{"root:USER 2775", gid, 02775}, {"root:root 1777", 0, 01777}};
  const struct Program {
    std::string name;
    std::vector<std::string> argv;
  } programs[] = {
      {"ranqor", {binary(RANQOR_BINARY), "--script", quit}},
      {"miravel", {binary(MIRAVEL_BINARY), "--script", quit}},
      {"velodrift", {binary(VELODRIFT_BINARY), "--script", quit}},
      {"media-host", {binary(MEDIA_HOST_BINARY), "--wait", "0", "devices"}},
  };
  for (const Home& h : homes) {
    fs::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), 0, h.group), 0);
    ASSERT_EQ(::chmod(home.c_str(), h.mode), 0);
    for (const Program& p : programs) {
      SCOPED_TRACE(p.name + " in a home " + h.what);
      // A song encoder that makes nothing: the demo device comes without songs, at once.
      const Ended e = asUserIn(p.argv, home, uid, gid, {},
                               {"PATH=/nonexistent", "ORV_HANDHELD_SOCKET=" + path("no-handheld").string()});
      EXPECT_FALSE(has(e.output, "cannot be used")) << e.output;
      EXPECT_TRUE(e.exited) << e.output;
      if (p.name != "media-host") {
        EXPECT_EQ(e.code, 0) << e.output;
      }
      const fs::path root = home / ".local/share" / p.name;
      struct stat st {};
      EXPECT_EQ(::stat(root.c_str(), &st), 0) << e.output;
      EXPECT_EQ(st.st_uid, uid);
      if (p.name != "ranqor") {  // ranqor keeps nothing until a setting changes
        EXPECT_FALSE(contents(root).empty()) << "the program kept nothing in its root\n" << e.output;
      }
    }
    fs::remove_all(home);
  }
}

// A home that users other than the one it is for may write is refused, the home named, whoever the others
// are: the members of its group (a user whose primary group it is, one its entry names, beside a user who
// is in it too), or a user its access list lets write. The root is written, so a group the user is in
// does not make the others the user's. Nothing is made in the home.
TEST_F(Start, AHomeOtherUsersMayWriteIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the home to other users' groups";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "needs the user nobody, whose primary group has a member besides the test's user";
  const uid_t uid = orv::testsupport::FreeUid(), nobodyUid = nobody->pw_uid;
  const gid_t nobodys = nobody->pw_gid;
  const long named = orv::testsupport::GroupNamingAnotherUser();
  fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string quit = write("quit.txt", "quit\n");
  fs::permissions(quit, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path home = path("home");
  const struct Case {
    const char* what;
    uid_t owner;
    gid_t group;  // of the home, and the user's own
    mode_t mode;
    std::vector<gid_t> beside;  // the user's other groups
    bool listed;                // another user may write through the home's access list
  } cases[] = {
      {"a group whose members are the user and nobody, whose primary group it is", 0, nobodys, 02775, {}, false},
      {"a group whose entry names another user", 0, static_cast<gid_t>(named), 02775, {}, false},
      {"a group the user is in beside nobody", 0, nobodys, 02775, {nobodys}, false},
      {"an access list that lets nobody write", uid, uid, 0755, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (named < 0 && c.group == static_cast<gid_t>(named)) continue;
    fs::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(home.c_str(), c.mode), 0);
    if (c.listed && !orv::testsupport::LetUserWrite(home.string(), nobodyUid)) {
      ADD_FAILURE() << "the test's folder keeps no access lists";
      continue;
    }
    const gid_t own = c.beside.empty() ? c.group : uid;
    const Ended e = asUserIn({binary(RANQOR_BINARY), "--script", quit}, home, uid, own, c.beside);
    EXPECT_EQ(e.code, 1) << e.output;
    EXPECT_EQ(e.output, "ranqor: the device root \"" + (home / ".local/share/ranqor").string() +
                            "\" cannot be used: \"" + home.string() +
                            "\" may be written by other users; name a device root in DEVICE_ROOT\n");
    EXPECT_TRUE(contents(home).empty()) << contents(home).front();
    fs::remove_all(home);
  }
  if (named < 0) GTEST_SKIP() << "no group of this system names a user: that case was not tried";
}

// The root does not move with the working folder (a relative XDG_DATA_HOME is ignored) nor with the name
// the program was started by (a link or a copy named rq): the settings are where the last run left them.
TEST_F(Start, TheDefaultRootIsTheSameFromAnyFolderAndUnderAnyName) {
  const std::string quit = write("quit.txt", "quit\n");
  const fs::path home = path("home"), work = path("work"), root = home / ".local/share/ranqor";
  fs::create_directories(work);
  fs::create_symlink(binary(RANQOR_BINARY), path("rq"));
  fs::copy_file(binary(RANQOR_BINARY), path("rq-copy"));
  fs::permissions(path("rq-copy"), fs::perms::owner_all);
  for (const std::string& program : {binary(RANQOR_BINARY), path("rq").string(), path("rq-copy").string()}) {
    SCOPED_TRACE(program);
    const Ended e = run({"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", work.string(), program, "--script", quit},
                        headless({"HOME=" + home.string(), "XDG_DATA_HOME=data"}));
    EXPECT_EQ(e.code, 0) << e.output;
    EXPECT_TRUE(fs::is_directory(root)) << e.output;
    EXPECT_TRUE(contents(work).empty()) << contents(work).front();
    EXPECT_FALSE(fs::exists(home / ".local/share/rq"));
    EXPECT_FALSE(fs::exists(home / ".local/share/rq-copy"));
    if (HasFailure()) break;
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace startup
