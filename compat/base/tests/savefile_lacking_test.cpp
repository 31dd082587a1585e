// Whole-file saves and renames that never replace, on file systems that lack calls (FUSE's, FAT and exFAT
// through FUSE, NFS without its lock manager): the same files as anywhere else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "compat/base/savefile.h"
#include "save_folder.h"
#include "testsupport/missing_calls.h"

namespace fs = std::filesystem;

namespace {

class LackingFileSystem : public orv::base::test::SaveFolder {};

// The ways a file system may lack: none, the exclusive rename (FUSE's), and links too (FAT's and exFAT's
// through FUSE).
const char* const kRenameWays[] = {"", "rename2", "rename2,link"};

// A rename that never replaces takes the new name on every file system, and never the name of what is
// there, whatever that is; a folder is renamed too. What it made of its own is gone when it fails.
TEST_F(LackingFileSystem, ARenameThatNeverReplacesWorksWhereTheFileSystemLacksItOrLinks) {
  for (const char* lacks : kRenameWays) {
    SCOPED_TRACE(std::string("lacking: ") + lacks);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    std::ofstream(path("part")) << "new";
    std::ofstream(path("taken")) << "another's";
    fs::create_directories(path("album/inner"));
    std::ofstream(path("album/song")) << "song";
    const orv::testsupport::ArmedMissingCalls missing({fs::canonical(dir_).string(), lacks});
    const int at = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    errno = 0;
    EXPECT_FALSE(orv::base::renameNoReplace(at, "part", at, "taken"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(orv::base::renameNoReplace(at, "missing", at, "fresh"));
    EXPECT_EQ(errno, ENOENT);
    // A folder into itself: refused, and what was made for it is gone.
    EXPECT_FALSE(orv::base::renameNoReplace(at, "album", at, "album/inner/album"));
    EXPECT_TRUE(orv::base::renameNoReplace(at, "part", at, "track"));
    EXPECT_TRUE(orv::base::renameNoReplace(at, "album", at, "records"));
    ::close(at);
    EXPECT_EQ(read(path("track")), "new");
    EXPECT_EQ(read(path("taken")), "another's");
    EXPECT_EQ(read(path("records/song")), "song");
    EXPECT_EQ(names(), (std::vector<std::string>{"records", "taken", "track"}));
    EXPECT_FALSE(fs::exists(path("records/inner/album")));
  }
}

// A whole-file save on a file system without unnamed files, links, permissions of its own or a sync of
// a folder (FAT and exFAT through FUSE) makes and replaces the file, and a piece-at-a-time save too.
TEST_F(LackingFileSystem, SavesWhereTheFileSystemLacksUnnamedFilesLinksAndPermissions) {
  std::ofstream(path("list.asx")) << "old";
  const orv::testsupport::ArmedMissingCalls missing(
      {fs::canonical(dir_).string(), "tmpfile,link,rename2,chmod,chown,flock,dirsync"});
  std::string error;
  EXPECT_TRUE(orv::base::saveHostFile(path("list.asx"), "replaced", &error)) << error;
  EXPECT_TRUE(orv::base::saveHostFile(path("new.asx"), "made", &error)) << error;
  orv::base::SaveStream stream;
  ASSERT_TRUE(stream.open(path("list.asx"), &error)) << error;
  EXPECT_TRUE(stream.write("streamed"));
  EXPECT_TRUE(stream.commit(&error)) << error;
  EXPECT_EQ(read(path("list.asx")), "streamed");
  EXPECT_EQ(read(path("new.asx")), "made");
  EXPECT_EQ(names(), (std::vector<std::string>{"list.asx", "new.asx"}));
}

// A save of a name that FAT and exFAT refuse (through FUSE, as "No such file or directory" or "Operation not
// permitted") says what the name holds that such a file system cannot hold, beside the system's words; the
// file of a name it holds is saved.
TEST_F(LackingFileSystem, ANameAFatFileSystemRefusesIsToldWithWhatItHolds) {
  for (const int err : {ENOENT, EPERM}) {
    const orv::testsupport::ArmedMissingCalls missing(
        {fs::canonical(dir_).string(), "tmpfile,link,fatnames=" + std::to_string(err)});
    std::string error;
    EXPECT_FALSE(orv::base::saveHostFile(path("Rock: 80s?.asx"), "new", &error));
    EXPECT_EQ(error, "cannot make a temporary file beside it: " + std::string(std::strerror(err)) +
                         " (where files have Windows names, as on FAT and exFAT, a name cannot hold : or ?)");
    orv::base::SaveStream stream;
    EXPECT_FALSE(stream.open(path("a|b.wav"), &error));
    EXPECT_EQ(error, "cannot make a temporary file beside it: " + std::string(std::strerror(err)) +
                         " (where files have Windows names, as on FAT and exFAT, a name cannot hold |)");
    EXPECT_TRUE(orv::base::saveHostFile(path("Rock 80s.asx"), "new", &error)) << error;
    EXPECT_EQ(names(), std::vector<std::string>{"Rock 80s.asx"});
  }
}

}  // namespace
