// The record of made files: read back as written, and a line that cannot be read is left out (its file
// is then unknown, never taken for another's); a record that is there and cannot be read is told apart
// from one that is missing and never written over, and a made file that cannot be read is never taken
// for one the user changed.
#include "compat/base/made_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "compat/base/devpath.h"
#include "testsupport/temp_root.h"

namespace {

namespace fs = std::filesystem;

TEST(MadeRecord, ReadsBackWhatItWritesAndLeavesOutWhatItCannotRead) {
  const orv::base::MadeRecord record = {{"GUI/cover.jpg", {orv::base::madeHash("cover"), 5}},
                                        {"trained engdata.bin", {0, 0}},
                                        {"a name with spaces.bmp", {~0ull, 123456789012ull}}};
  const std::string text = orv::base::madeRecordText(record);
  EXPECT_EQ(orv::base::parseMadeRecord(text).size(), 3u);
  const orv::base::MadeRecord back = orv::base::parseMadeRecord(text);
  for (const auto& [name, made] : record) {
    ASSERT_TRUE(back.count(name)) << name;
    EXPECT_EQ(back.at(name).hash, made.hash) << name;
    EXPECT_EQ(back.at(name).size, made.size) << name;
  }
  // Hashes in pieces are the hash of the whole.
  EXPECT_EQ(orv::base::madeHash("bc", orv::base::madeHash("a")), orv::base::madeHash("abc"));
  EXPECT_NE(orv::base::madeHash("abc"), orv::base::madeHash("abd"));
  struct Case {
    const char* what;
    std::string text;
  };
  const Case bad[] = {
      {"a short hash", "0123 5 x\n"},
      {"no size", "0123456789abcdef  x\n"},
      {"a size that is no number", "0123456789abcdef 5a x\n"},
      {"no name", "0123456789abcdef 5 \n"},
      {"a hash that is no number", "0123456789abcdeg 5 x\n"},
      {"a line without its end", "0123456789abcdef 5 x"},
      {"a record beyond its bound", std::string(orv::base::kMostMadeRecordBytes + 1, '\n')},
  };
  for (const Case& c : bad) EXPECT_TRUE(orv::base::parseMadeRecord(c.text).empty()) << c.what;
}

// A record that is missing is none (a folder made before records were kept); one that is there and cannot
// be read (a link or a folder at its name, more than a record holds) is found, holds nothing, says why, and
// a save leaves it as it is.
TEST(MadeFolder, TellsARecordThatCannotBeReadFromNoneAndNeverWritesOverIt) {
  orv::testsupport::TempFolder temp("orv-made-record");
  const fs::path dir = temp.path();
  const orv::base::FileDescriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string line = orv::base::madeRecordText({{"help.htm", {1, 2}}});
  const struct Case {
    const char* what;
    std::function<void(const fs::path& record)> make;
    bool found;
    const char* why;
  } cases[] = {
      {"missing", [](const fs::path&) {}, false, ""},
      {"a record", [&](const fs::path& record) { std::ofstream(record) << line; }, true, ""},
      {"a link to a record",
       [&](const fs::path& record) {
         std::ofstream(record.string() + "-target") << line;
         fs::create_symlink(record.filename().string() + "-target", record);
       },
       true, "it is a symbolic link, which is not followed"},
      {"a folder", [](const fs::path& record) { fs::create_directory(record); }, true,
       "it is a folder, not a regular file"},
      {"more than a record holds",
       [&](const fs::path& record) {
         std::ofstream(record) << line << std::string(orv::base::kMostMadeRecordBytes, '\n');
       },
       true, "it holds more than 1 MiB"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = ".made" + std::to_string(++n);
    c.make(dir / name);
    orv::base::MadeFolder made(folder.get(), name);
    EXPECT_EQ(made.found(), c.found);
    EXPECT_EQ(made.unreadable(), c.why);
    EXPECT_EQ(made.record().size(), c.found && !*c.why ? 1u : 0u);
    made.made("other.bmp", {3, 4});
    std::string error;
    EXPECT_TRUE(made.save(&error)) << error;
    bool rewritten = false;
    if (fs::is_regular_file(fs::symlink_status(dir / name))) {
      std::ifstream in(dir / name, std::ios::binary);
      rewritten = orv::base::parseMadeRecord(std::string(std::istreambuf_iterator<char>(in), {})).count("other.bmp");
    }
    EXPECT_EQ(rewritten, !*c.why) << "an unreadable record is never written over";
  }
}

// A made file whose read fails (here one open for writing alone) is unreadable, with the system's cause;
// never a file the user changed, nor one an earlier version made.
TEST(MadeFolder, AMadeFileThatCannotBeReadIsNeverTakenForChanged) {
  orv::testsupport::TempFolder temp("orv-made-record");
  const fs::path dir = temp.path();
  const orv::base::FileDescriptor folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string earlier = "an earlier version's page", now = "this version's page!";
  std::ofstream(dir / ".made") << orv::base::madeRecordText({{"help.htm", orv::base::madeEntryOf(earlier)}});
  std::ofstream(dir / "help.htm") << earlier;
  const orv::base::MadeFolder made(folder.get(), ".made");
  const int writeOnly = ::open((dir / "help.htm").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writeOnly, 0);
  std::string why;
  EXPECT_EQ(made.find("help.htm", writeOnly, orv::base::madeEntryOf(now), {}, &why),
            orv::base::MadeFinding::kUnreadable);
  EXPECT_EQ(why, "Bad file descriptor");
  ::close(writeOnly);
  EXPECT_EQ(made.findAt(folder.get(), "help.htm", "help.htm", orv::base::madeEntryOf(now)),
            orv::base::MadeFinding::kEarlier);
  EXPECT_EQ(made.findAt(folder.get(), "missing.htm", "help.htm", orv::base::madeEntryOf(now)),
            orv::base::MadeFinding::kUnknown);
}

}  // namespace
