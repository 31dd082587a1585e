// What each program writes in its device root when it starts: a second start of a current install writes
// nothing there, and a root the user may only read (a disk mounted read-only, as a card with its lock
// switch on or a live image is; a folder the user may not write) is started on, said once, with nothing in
// it changed.
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "start_run.h"

namespace startup {
namespace {

// What a start could change of an entry of the root: the file (or folder) at its name, its size and the
// last change of its bytes or of the names it holds. A program's one-instance lock names its holder in its
// bytes at every start: of a lock only the file counts.
struct Stamp {
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changed = 0;  // nanoseconds
  bool operator==(const Stamp& o) const { return inode == o.inode && size == o.size && changed == o.changed; }
};

std::map<std::string, Stamp> stamps(const fs::path& root) {
  std::map<std::string, Stamp> found;
  auto add = [&](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    const std::string name = p == root ? "." : fs::relative(p, root).string();
    Stamp s{st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    if (name.size() > 6 && name[0] == '.' && name.find('/') == std::string::npos && name.ends_with(".lock"))
      s.size = s.changed = 0;
    found[name] = s;
  };
  add(root);
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    add(it->path());
  return found;
}

// The names of the entries whose stamps differ between two looks.
std::string differences(const std::map<std::string, Stamp>& before, const std::map<std::string, Stamp>& after) {
  std::string names;
  for (const auto& [name, stamp] : before) {
    const auto now = after.find(name);
    if (now == after.end()) names += " " + name + " (gone)";
    else if (!(now->second == stamp)) names += " " + name;
  }
  for (const auto& [name, stamp] : after)
    if (!before.count(name)) names += " " + name + " (new)";
  return names;
}

struct Program {
  std::string name;
  std::vector<std::string> argv;  // the root is DEVICE_ROOT
  bool fresh;                     // it also starts on an empty root it may only read
  std::string told;               // what the start says of a root that takes no file, before the root
};

class RootWrites : public Start {
 protected:
  std::vector<Program> programs() const {
    const std::string quit = write("quit.txt", "wait 300\nquit\n");
    // ranqor keeps its settings when QUIT on its title is tapped.
    const std::string quitTapped = write("quit-tapped.txt", "wait 300\ntap 60 215\nwait 300\n");
    ::chmod(quit.c_str(), 0644);
    ::chmod(quitTapped.c_str(), 0644);
    return {
        {"miravel", {MIRAVEL_BINARY, "--script", quit}, false, "miravel: the device root "},
        {"velodrift", {VELODRIFT_BINARY, "--script", quit}, false, "velodrift: cannot write in the device root "},
        {"ranqor", {RANQOR_BINARY, "--script", quitTapped}, true, "ranqor: the device root "},
        {"media-host", {MEDIA_HOST_BINARY, "--wait", "0", "devices"}, true, "media-host: the device root "},
    };
  }
  // The environment of a program's run on the root: headless, no song encoder (a demo device without songs
  // is made at once), no handheld.
  std::vector<std::string> environment(const fs::path& root) const {
    return headless(
        {"DEVICE_ROOT=" + root.string(), "PATH=/nonexistent", "ORV_HANDHELD_SOCKET=" + path("no-handheld").string()});
  }
};

// A second start of a current install (the programs' first start made it) writes nothing in the root: no
// file or folder is made, taken away, replaced or written, a lock's holder aside.
TEST_F(RootWrites, ASecondStartOfACurrentInstallWritesNothing) {
  for (const Program& p : programs()) {
    SCOPED_TRACE(p.name);
    const fs::path root = path(p.name);
    const Ended first = run(p.argv, environment(root));
    ASSERT_TRUE(first.exited && first.code == 0) << first.output;
    const auto before = stamps(root);
    const Ended second = run(p.argv, environment(root));
    EXPECT_TRUE(second.exited && second.code == 0) << second.output;
    EXPECT_EQ(differences(before, stamps(root)), "") << second.output;
  }
}

// A root the user may only read, made by the program's first start (and, for the programs that make
// nothing to start, one that holds nothing: ranqor's quit keeps its settings, media-host keeps where the
// USB port library lies): the program starts and runs to its end (exit 0), says once on standard error that
// the root takes no file, with the system's cause, and changes nothing there.
// Read-only as a disk mounted so (a mount namespace of the test's own), and as a folder the user may not
// write (its user one of its own), with no lock of an earlier start in it, as a copied image holds none.
TEST_F(RootWrites, ARootTheUserMayOnlyReadIsStartedOnAndSaidOnce) {
  const bool namespaces = run({"/usr/bin/unshare", "-rm", "/bin/true"}).code == 0;
  const bool otherUser = ::geteuid() == 0 && fs::exists("/usr/bin/setpriv");
  if (!namespaces && !otherUser) GTEST_SKIP() << "needs a mount namespace of its own, or root to run as another user";
  ::chmod(folder_.path().c_str(), 0755);  // the program's own user reaches the roots
  const uid_t user = orv::testsupport::FreeUid();
  struct Kind {
    const char* name;
    bool usable;
    std::string cause, velodriftCause;
  };
  const Kind kinds[] = {
      {"a disk mounted read-only", namespaces, "Read-only file system", "the device is read-only"},
      {"a folder the user may not write", otherUser, "Permission denied", "Permission denied"},
  };
  for (const Kind& kind : kinds) {
    if (!kind.usable) continue;
    for (const Program& p : programs()) {
      for (bool made : {true, false}) {
        if (!made && !p.fresh) continue;
        SCOPED_TRACE(std::string(kind.name) + ", " + p.name + (made ? ", made by its first start" : ", empty"));
        const fs::path root = path(std::string(kind.cause == "Permission denied" ? "closed-" : "ro-") + p.name +
                                   (made ? "-made" : "-empty"));
        fs::create_directories(root);
        if (made) {
          const Ended first = run(p.argv, environment(root));
          ASSERT_TRUE(first.exited && first.code == 0) << first.output;
          for (const auto& e : fs::directory_iterator(root))
            if (e.path().extension() == ".lock") fs::remove(e.path());
        }
        std::vector<std::string> argv = p.argv;
        argv[0] = binary(argv[0]);
        if (kind.cause == "Permission denied") {
          for (const auto& e : fs::recursive_directory_iterator(root)) ::lchown(e.path().c_str(), user, user);
          ::chown(root.c_str(), user, user);
          for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_exec);
          fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
          argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(user),
                                     "--regid=" + std::to_string(user), "--clear-groups"});
        } else {
          argv.insert(
              argv.begin(),
              {"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
               "/bin/mount --bind \"$1\" \"$1\" && /bin/mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"", "sh",
               root.string()});
        }
        const auto before = stamps(root);
        const Ended e = run(argv, environment(root));
        EXPECT_TRUE(e.exited && e.code == 0) << e.output;
        const std::string said = p.told + root.string();
        const std::size_t at = e.output.find(said);
        ASSERT_NE(at, std::string::npos) << e.output;
        EXPECT_EQ(e.output.find(said, at + 1), std::string::npos) << e.output;
        const std::string line = e.output.substr(at, e.output.find('\n', at) - at);
        EXPECT_TRUE(has(line, p.name == "velodrift" ? kind.velodriftCause : kind.cause)) << line;
        EXPECT_EQ(differences(before, stamps(root)), "") << e.output;
        fs::permissions(root, fs::perms::owner_all);
        for (const auto& e : fs::recursive_directory_iterator(root))
          if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all);
      }
    }
  }
}

}  // namespace
}  // namespace startup
