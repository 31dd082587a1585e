// The default device root: in the home the password database gives when HOME is unset (never a folder
// anyone could make first), refused in one line when it or a folder on its way is a link or another
// user's, and the same whatever the working folder or the name the program was started by.
#include <pwd.h>
#include <unistd.h>

#include "start_run.h"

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

// A symbolic link at the root or at a folder on its way, planted by someone who could make it first, is
// never followed: the program says which and ends, having written nothing where the link leads.
TEST_F(Start, ALinkOnTheWayToTheDefaultRootIsRefused) {
  const std::string quit = write("quit.txt", "quit\n");
  for (const std::string linked : {".local", ".local/share", ".local/share/ranqor"}) {
    SCOPED_TRACE(linked);
    const fs::path home = path("home"), elsewhere = path("elsewhere");
    fs::create_directories(elsewhere);
    fs::create_directories((home / linked).parent_path());
    fs::create_directory_symlink(elsewhere, home / linked);
    const Ended e = run({RANQOR_BINARY, "--script", quit}, headless({"HOME=" + home.string()}));
    EXPECT_EQ(e.code, 1) << e.output;
    EXPECT_EQ(e.output, "ranqor: the device root \"" + (home / ".local/share/ranqor").string() +
                            "\" cannot be used: \"" + (home / linked).string() +
                            "\" is a symbolic link, which is not followed; name a device root in DEVICE_ROOT\n");
    EXPECT_TRUE(contents(elsewhere).empty()) << contents(elsewhere).front();
    fs::remove_all(home);
    fs::remove_all(elsewhere);
  }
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
