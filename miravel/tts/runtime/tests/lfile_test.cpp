/*
 * Tests the program's logical files, which are named table entries connected to engine text
 * buffers, the null device or files on disk. Text set by the engine is read back as lines or
 * characters, and text written by the program is taken out of a buffer pair. Other tests attach
 * physical files by name and follow how they are shared, removed or read one after another. Each
 * test gets a newly started program, so assignments made in one don't reach the next.
 */
#include "miravel/tts/runtime/lfile.h"

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fixture.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {
namespace {

class LfileTest : public RuntimeTest {
 protected:
  std::string line(int index) { return strbufData(lfileLineBuffer(p, index)); }
};

TEST_F(LfileTest, StartDefinesTheProgramsFilesInOrder) {
  // A file's index is its place in this list, so "sprout" must be 8; reordering the definitions
  // would change what an index refers to.
  const char* names[] = {"pgmin",   "pgmout",  "cmdin",  "cmdout",    "prompt",   "prmout",
                         "wordsin", "cmdfile", "sprout", "consprout", "execfile", "errorout"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(lfileFind(p, names[i]), i) << names[i];
  EXPECT_EQ(lfileDefine(p, "sprout"), -1);      // already defined
  EXPECT_EQ(lfileDefine(p, "thirteenth"), -1);  // the table is full
  EXPECT_EQ(lfileFind(p, ""), -1);
  EXPECT_EQ(lfileEntry(p, kLfileSprout)->state, kLfileOutput);
  EXPECT_EQ(lfileEntry(p, kLfileWordsin)->state, kLfileInput);
}

TEST_F(LfileTest, OpeningForTheOtherDirectionIsRefused) {
  // The last argument is the direction, 0 for input and 1 for output, and a refused open returns
  // 0.
  EXPECT_EQ(lfileOpen(p, "sprout", 0), 0);
  EXPECT_EQ(lfileOpen(p, "sprout", 1), 1);
  EXPECT_EQ(lfileOpen(p, "wordsin", 1), 0);
}

TEST_F(LfileTest, EngineTextArrivesAsLinesEndingInABlankAndANewline) {
  TextBufferPair* pair = p.engineIo->textPair;
  // The first line lacks a trailing blank and gains one; the second already has its blank and
  // gains only the newline, although the text ends without one.
  ASSERT_EQ(ruleSetInputText(pair, "Hello there\nsecond line "), 1);
  EXPECT_EQ(ruleSetInputText(pair, nullptr), 1);  // keeps the text
  ASSERT_EQ(lfileReadLine(p, kLfileWordsin, nullptr), 1);
  EXPECT_EQ(line(kLfileWordsin), "Hello there \n");
  ASSERT_EQ(lfileReadLine(p, kLfileWordsin, nullptr), 1);
  EXPECT_EQ(line(kLfileWordsin), "second line \n");  // no second blank
  EXPECT_EQ(strbufLength(pair->input), 0);
  // With the buffer drained, a line read reports the end as 0 and a character read as -1.
  EXPECT_EQ(lfileReadLine(p, kLfileWordsin, nullptr), 0);
  EXPECT_EQ(lfileGetChar(p, kLfileWordsin), -1);
}

TEST_F(LfileTest, ByteFFIsACharacterNotTheEndOfInput) {
  // The literal is split because a hex escape takes every hex digit that follows, and "b" is one.
  ASSERT_EQ(ruleSetInputText(p.engineIo->textPair,
                             "a\xff"
                             "b"),
            1);
  EXPECT_EQ(lfileGetChar(p, kLfileWordsin), 'a');
  // The byte has to come back as 255; sign-extended it would be -1, the end-of-input value.
  EXPECT_EQ(lfileGetChar(p, kLfileWordsin), 0xFF);
  EXPECT_EQ(lfileGetChar(p, kLfileWordsin), 'b');
}

TEST_F(LfileTest, PronunciationAndErrorTextGoToTheirOwnBuffers) {
  ASSERT_EQ(lfileWrite(p, kLfileSprout, "h E l o", true), 1);
  ASSERT_EQ(logioPrintf(p, kLfileErrorout, true, "error %d", 7), 1);
  char buf[32];
  std::int32_t n = -1;
  // A limit of 0 takes nothing, yet still sets the count and writes the terminator.
  ASSERT_EQ(ruleTakeOutputText(p.engineIo->textPair, buf, 0, &n), 1);
  EXPECT_EQ(n, 0);
  EXPECT_STREQ(buf, "");
  // The limit doesn't count the terminator: three characters fill buf[0] to buf[2] and the zero
  // goes to buf[3], so a buffer needs one byte more than its limit. Taken text is removed, which
  // leaves " l o" for the next call.
  ASSERT_EQ(ruleTakeOutputText(p.engineIo->textPair, buf, 3, &n), 1);
  EXPECT_STREQ(buf, "h E");
  ASSERT_EQ(ruleTakeOutputText(p.engineIo->textPair, buf, 30, &n), 1);
  EXPECT_STREQ(buf, " l o");
  ASSERT_EQ(ruleTakeOutputText(p.engineIo->errorPair, buf, 30, &n), 1);
  EXPECT_STREQ(buf, "error 7");
  EXPECT_EQ(ruleFreeTextBuffers(p), 0);
  ruleReleaseTextBuffers(p);  // both pointers are already clear
  EXPECT_EQ(p.engineIo->textPair, nullptr);
}

TEST_F(LfileTest, FormattedOutputLongerThanAnyFixedBufferArrivesWhole) {
  std::string longText(2000, 'x');
  ASSERT_EQ(logioPrintf(p, kLfileSprout, true, "%s|", longText.c_str()), 1);
  // 2000 characters plus the closing bar, so a lost tail would show in the length.
  EXPECT_EQ(strbufLength(p.engineIo->textPair->output), 2001);
}

TEST_F(LfileTest, WritingToAClosedFileIsReportedOnce) {
  int index = lfileFind(p, "consprout");
  EXPECT_EQ(logioPrintf(p, index, true, "x"), 0);
  EXPECT_TRUE(lfileEntry(p, index)->errorReported);
  EXPECT_EQ(lfileWrite(p, index, "x", true), 1);  // no links, nothing reported
}

TEST_F(LfileTest, SharedOutputFilesAndInputLists) {
  int a = lfileFind(p, "cmdfile"), b = lfileFind(p, "execfile");
  // Assigning the same physical name twice gives both entries one OutputFile, whose linkCount
  // counts them. Removing it from one entry must leave the other's link in place, so the object
  // has to live on after the first removal.
  ASSERT_EQ(lfileAssignOutput(p, "shared", a, kNullDevice, nullptr, false), 1);
  ASSERT_EQ(lfileAssignOutput(p, "shared", b, kNullDevice, nullptr, false), 1);
  OutputFile* file = lfileEntry(p, a)->outputs.front().file;
  EXPECT_EQ(lfileEntry(p, b)->outputs.front().file, file);
  EXPECT_EQ(file->linkCount, 2);
  ASSERT_EQ(lfileRemoveOutput(p, file, a), 1);
  EXPECT_EQ(lfileHasPhysical(p, b, "shared", false, false), 1);
  EXPECT_EQ(lfileHasPhysical(p, a, "shared", false, false), 0);

  // the null device reads empty lines for ever
  ASSERT_EQ(lfileReadLine(p, kLfilePgmin, nullptr), 1);
  // Lines from the null device carry no blank before the newline, unlike engine text and disk
  // files.
  EXPECT_EQ(line(kLfilePgmin), "\n");
  ASSERT_EQ(lfileReadLine(p, kLfilePgmin, nullptr), 1);
}

TEST_F(LfileTest, FileDeviceReassemblesLongLinesAndMovesToTheNextFile) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("lfile_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string first = (dir / "first.txt").string(), second = (dir / "second.txt").string();
  std::string longLine(150, 'a');
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // file is read.
  std::ofstream(first) << longLine << "\n";
  std::ofstream(second) << "next\n";
  int index = lfileFind(p, "cmdfile");
  ASSERT_EQ(lfileAssignInput(p, first.c_str(), index, kFileDevice, nullptr), 1);
  ASSERT_EQ(lfileAssignInput(p, second.c_str(), index, kFileDevice, nullptr), 1);
  ASSERT_EQ(lfileOpen(p, "cmdfile", 0), 1);
  ASSERT_EQ(lfileReadLine(p, index, nullptr), 1);
  EXPECT_EQ(line(index), longLine + " \n");
  // The end of the first file is not reported; the read goes straight on to the second, and 0
  // comes only when both are used up.
  ASSERT_EQ(lfileReadLine(p, index, nullptr), 1);
  EXPECT_EQ(line(index), "next \n");
  EXPECT_EQ(lfileHasPhysical(p, index, second.c_str(), true, true), 1);
  EXPECT_EQ(lfileReadLine(p, index, nullptr), 0);
  EXPECT_EQ(nameIsValidFile(first.c_str()), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace miravel::tts::test
