#include "compat/base/savefile.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "compat/base/devpath.h"
#include "save_folder.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/program_run.h"
#include "testsupport/temp_root.h"
#include "testsupport/write_fault.h"

namespace fs = std::filesystem;

namespace {

class SaveFile : public orv::base::test::SaveFolder {};

// A part is only what a save names so: the parts makeSavePart makes are, a user's names that only look
// like one (a word, too few or too many digits, capitals, another file's) are not.
TEST_F(SaveFile, APartIsOnlyTheNameASaveGivesIt) {
  const orv::base::FileDescriptor folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (int i = 0; i < 20; ++i) {
    std::string part;
    const int fd = orv::base::makeSavePart(folder.get(), "x.wav", 0644, part);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(orv::base::isSavePartOf(part, "x.wav")) << part;
  }
  for (const char* user : {".x.wav.old.part", ".x.wav.1a.part", ".x.wav.ABC123.part", ".x.wav..part", ".x.wav.part",
                           ".x.wav.0123456789abcdef012345678.part", ".y.wav.123.part", "x.wav.123.part",
                           ".x.wav.123.part.txt", ".x.wav.12 3.part"})
    EXPECT_FALSE(orv::base::isSavePartOf(user, "x.wav")) << user;
}

// A new file gets the permissions the umask leaves of 0666 (a save and a streamed save alike); a replaced
// one keeps its own.
TEST_F(SaveFile, MakesAndReplacesWholeFilesKeepingPermissions) {
  std::string error;
  struct stat st {};
  for (const mode_t mask : {mode_t{002}, mode_t{022}, mode_t{077}}) {
    const mode_t was = umask(mask);
    orv::base::SaveStream stream;
    const bool streamed = stream.open(path("stream.wav"), &error) && stream.write("RIFF") && stream.commit(&error);
    const bool saved = orv::base::saveHostFile(path("new.asx"), "first", &error);
    umask(was);
    ASSERT_TRUE(saved && streamed) << error;
    for (const char* name : {"new.asx", "stream.wav"}) {
      ASSERT_EQ(stat(path(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << name << " with a umask of " << mask;
      fs::remove(path(name));
    }
  }
  ASSERT_TRUE(orv::base::saveHostFile(path("list.asx"), "first", &error)) << error;
  EXPECT_EQ(read(path("list.asx")), "first");

  chmod(path("list.asx").c_str(), 0640);
  ASSERT_TRUE(orv::base::saveHostFile(path("list.asx"), std::string(100000, 'x'), &error)) << error;
  EXPECT_EQ(read(path("list.asx")), std::string(100000, 'x'));
  ASSERT_EQ(stat(path("list.asx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_TRUE(orv::base::saveHostFile(path("list.asx"), "", &error)) << error;
  EXPECT_EQ(read(path("list.asx")), "");
  EXPECT_EQ(names(), std::vector<std::string>{"list.asx"});
}

// A save keeps the group of the file it replaces where the user is a member of it (a family's file in a
// folder that does not pass its own group on), and saves all the same, with the user's own group, where
// the user is not; its permissions are kept either way. Run as another user in a process of its own.
TEST_F(SaveFile, AReplacedFileKeepsItsGroupWhereTheUserIsAMember) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to save as another user";
  const uid_t user = orv::testsupport::FreeUid();
  const gid_t family = orv::testsupport::FreeUid(), stranger = orv::testsupport::FreeUid();
  fs::permissions(dir_, fs::perms::all);
  const struct Case {
    const char* what;
    gid_t group;      // the replaced file's
    gid_t groupThen;  // the saved file's
  } cases[] = {{"a member of its group", family, family}, {"not a member", stranger, user}};
  for (const Case& c : cases) {
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (streamed ? ", streamed" : ""));
      std::ofstream(path("ours.asx")) << "old";
      ASSERT_EQ(chown(path("ours.asx").c_str(), 0, c.group), 0);
      ASSERT_EQ(chmod(path("ours.asx").c_str(), 0666), 0);
      const pid_t child = fork();
      if (child == 0) {
        if (setgroups(1, &family) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(2);
        std::string error;
        orv::base::SaveStream stream;
        const bool saved = streamed
                               ? stream.open(path("ours.asx"), &error) && stream.write("new") && stream.commit(&error)
                               : orv::base::saveHostFile(path("ours.asx"), "new", &error);
        _exit(saved ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(read(path("ours.asx")), "new");
      struct stat st {};
      ASSERT_EQ(stat(path("ours.asx").c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, user);
      EXPECT_EQ(st.st_gid, c.groupThen);
      EXPECT_EQ(st.st_mode & 07777, 0666u);
      fs::remove(path("ours.asx"));
    }
  }
}

TEST_F(SaveFile, RefusesWhatItMustNotReplaceAndSaysWhy) {
  std::ofstream(path("old.asx")) << "old";
  fs::create_directory(path("folder"));
  std::ofstream(path("locked.asx")) << "locked";
  chmod(path("locked.asx").c_str(), 0444);
  // Nothing takes the place of a pipe (or anything else that is no file).
  ASSERT_EQ(mkfifo(path("pipe.asx").c_str(), 0644), 0);
  struct Case {
    const char* what;
    std::string target;
    const char* error;
  };
  std::vector<Case> cases = {
      {"a folder", path("folder"), "folder"},
      {"no such folder", path("missing/new.asx"), "temporary file"},
      {"no file name", path("folder") + "/", "no file name"},
      {"a named pipe", path("pipe.asx"), "no regular file"},
  };
  if (geteuid() != 0) cases.push_back({"read-only file", path("locked.asx"), "cannot be written"});
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(orv::base::saveHostFile(c.target, "new", &error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
  EXPECT_EQ(read(path("old.asx")), "old");
  EXPECT_EQ(read(path("locked.asx")), "locked");
  EXPECT_EQ(names(), (std::vector<std::string>{"folder", "locked.asx", "old.asx", "pipe.asx"}));
  // A link at the name is replaced by the new file as a whole: the file it led to keeps its bytes.
  ASSERT_EQ(symlink(path("old.asx").c_str(), path("link.asx").c_str()), 0);
  std::string error;
  ASSERT_TRUE(orv::base::saveHostFile(path("link.asx"), "new", &error)) << error;
  EXPECT_EQ(read(path("old.asx")), "old");
  EXPECT_EQ(read(path("link.asx")), "new");
  EXPECT_EQ(fs::symlink_status(path("link.asx")).type(), fs::file_type::regular);
}

TEST_F(SaveFile, AWriteThatFailsHalfwayLeavesTheOldFile) {
  // The writes fail partway, as on a full disk.
  std::ofstream(path("list.asx")) << "the old playlist";
  std::string error;
  bool saved;
  {
    orv::testsupport::FileSizeLimit limit(4096);
    saved = orv::base::saveHostFile(path("list.asx"), std::string(100000, 'n'), &error);
  }
  EXPECT_FALSE(saved);
  EXPECT_NE(error.find("cannot write the new content"), std::string::npos) << error;
  EXPECT_EQ(read(path("list.asx")), "the old playlist");
  EXPECT_EQ(names(), std::vector<std::string>{"list.asx"});
}

// Each call of a save that writes (the open, the writes, the sync, the link, the close, the rename, the
// folder's sync) failing in turn with each error of a failing disk, and the process killed at each: the
// file is then the old one or the new one, never a mix; a save that says it failed leaves the old file and
// nothing of its own, and one that says it saved leaves the new one. A kill may leave only a hidden part
// beside it.
TEST_F(SaveFile, EveryWriteCallFailingOrKilledLeavesTheOldOrTheNewFile) {
  namespace ts = orv::testsupport;
  const std::string old = "the old playlist", fresh(70000, 'n');
  std::ofstream(path("list.asx")) << old;
  ts::WriteFault clean;
  clean.root = fs::canonical(dir_).string();
  const ts::FaultedRun counted = ts::forkWithWriteFault(clean, [&] {
    std::string error;
    return orv::base::saveHostFile(path("list.asx"), old, &error) ? 0 : 1;
  });
  ASSERT_EQ(counted.exitCode(), 0);
  auto made = [&](const std::string& call) {
    for (const std::string& line : counted.calls)
      if (line.find(" " + call + " ") != std::string::npos) return true;
    return false;
  };
  for (const char* call : {"openat", "write", "fsync", "close", "renameat"}) EXPECT_TRUE(made(call)) << call;
  ts::forEachWriteFault(clean, counted.calls, [&](const ts::WriteFault& fault, const std::string& where) {
    std::string error;
    bool saved = false;
    ts::FaultedRun run;
    if (fault.kill) {
      run = ts::forkWithWriteFault(fault, [&] {
        std::string e;
        return orv::base::saveHostFile(path("list.asx"), fresh, &e) ? 0 : 1;
      });
      EXPECT_TRUE(run.killed()) << where;
    } else {
      ts::ArmedWriteFault armed(fault);
      saved = orv::base::saveHostFile(path("list.asx"), fresh, &error);
    }
    const std::string now = read(path("list.asx"));
    EXPECT_TRUE(now == old || now == fresh) << where << ": " << now.size() << " bytes";
    if (!fault.kill) {
      EXPECT_EQ(now, saved ? fresh : old) << where;
      EXPECT_TRUE(saved || !error.empty()) << where;
      EXPECT_EQ(names(), std::vector<std::string>{"list.asx"}) << where;
    } else {
      for (const std::string& name : names())
        EXPECT_TRUE(name == "list.asx" || (name.rfind(".list.asx.", 0) == 0 && name.size() > 15 &&
                                           name.compare(name.size() - 5, 5, ".part") == 0))
            << where << ": " << name;
    }
    for (const std::string& name : names())
      if (name != "list.asx") fs::remove(dir_ / name);
    std::ofstream(path("list.asx"), std::ios::trunc) << old;
  });
}

// A file of the longest name a folder holds (255 bytes) is saved as any other: its part's name keeps the
// name's first bytes, where the part's name was too long for the folder ("File name too long"). A part a
// killed save of it left is known as its part, and another long name's is not.
TEST_F(SaveFile, AFileOfTheLongestNameIsSavedAndItsPartsKnown) {
  const std::string longest = std::string(251, 'n') + ".asx", accented = std::string(223, 'a') + "\xc3\xa9.asx";
  std::string error;
  for (const std::string& name : {longest, accented}) {
    ASSERT_TRUE(orv::base::saveHostFile(path(name), "first", &error)) << error;
    ASSERT_TRUE(orv::base::saveHostFile(path(name), "second", &error)) << error;
    EXPECT_EQ(read(path(name)), "second");
    orv::base::SaveStream stream;
    ASSERT_TRUE(stream.open(path(name), &error)) << error;
    EXPECT_TRUE(stream.write("streamed"));
    EXPECT_TRUE(stream.commit(&error)) << error;
    EXPECT_EQ(read(path(name)), "streamed");
  }
  EXPECT_EQ(names(), (std::vector<std::string>{accented, longest}));
  EXPECT_TRUE(orv::base::isSavePartOf("." + std::string(224, 'n') + ".1a2b.part", longest));
  EXPECT_FALSE(orv::base::isSavePartOf("." + std::string(224, 'n') + ".1a2b.part", std::string(225, 'm')));
  // A stem never ends inside a character: the é across the 224th byte is left out whole.
  EXPECT_TRUE(orv::base::isSavePartOf("." + std::string(223, 'a') + ".1a2.part", accented));
  EXPECT_TRUE(orv::base::isSavePartOf(".list.asx.1a2.part", "list.asx"));
}

}  // namespace
