#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "miravel/tts/klatt/param_track.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/plain_reader.h"
#include "miravel/tts/program/setup.h"
#include "miravel/tts/runtime/chart_text.h"
#include "miravel/tts/runtime/lfile.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {
namespace {

// The chart after set-up: start, one node bound into every stream, the gap token, end.
void expectPostSetupShapeOf(RuleProgram& p) {
  EXPECT_EQ(chartDump(p),
            "inp 1-2 |GAP| letcase=undefined afterslash=~yes character_type=undefined letter_type=undefined\n");
  SyncNode* n = markNode(p, p.inputEndMark);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(p.work->chartStart->chainNext, n);
  EXPECT_EQ(n->chainNext, p.work->chartEnd);
  for (int s = 0; s < kEnglishStreamCount; ++s) EXPECT_TRUE(n->takesPart(s)) << s;
}

class DriverTest : public ::testing::Test {
 protected:
  RuleProgramPtr prog{progCreate()};
  RuleProgram& p = *prog;
  ParamTrackTable* tracks = nullptr;

  void SetUp() override {
    ASSERT_EQ(paramTrackTableAlloc(&tracks), 0);
    p.host->tracks = tracks;
    p.host->phonemeReports = true;
    ASSERT_EQ(ruleStart(p, 0, nullptr), 1);
  }
  void TearDown() override { paramTrackTableFree(&tracks); }

  void expectPostSetupShape() { expectPostSetupShapeOf(p); }
  std::vector<std::string> phoneNames() const {
    std::vector<std::string> out;
    for (const PhonemeReport& r : p.host->phonemes) out.push_back(r.name);
    return out;
  }
};

TEST_F(DriverTest, SetupDeclaresTheTracksAndLeavesTheChartReadyForInput) {
  ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  EXPECT_FALSE(ruleHasError(p));
  EXPECT_TRUE(stackAtBase(p));
  expectPostSetupShape();
  ASSERT_EQ(paramTrackCount(tracks), 28);
  const char* names[] = {"F0",  "F1", "F2", "F3", "F4", "F5", "B1", "B2", "B3",  "B4",  "B5",  "FNP", "FNZ", "FTP",
                         "FTZ", "TL", "OQ", "FL", "DI", "AV", "AH", "AF", "A1F", "A2F", "A3F", "A4F", "A5F", "AB"};
  for (int i = 0; i < 28; ++i) EXPECT_EQ(paramTrackFind(tracks, names[i]), i) << names[i];
  EXPECT_TRUE(p.host->replay);
  EXPECT_EQ(p.b5fValue.value, 800);
  EXPECT_EQ(p.host->textStream, kStreamInp);

  // A second set-up (the engine's reset) declares nothing again.
  ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  EXPECT_EQ(paramTrackCount(tracks), 28);
}

TEST_F(DriverTest, WithStandInPhasesInputIsLeftUnreadAndDiscardEmptiesIt) {
  ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  ASSERT_EQ(ruleSetInputText(p.engineIo->textPair, "Hello. World."), 1);
  EXPECT_EQ(processCompleteInput(p), kProcSuccess);
  EXPECT_EQ(processAllInput(p), kProcSuccess);
  EXPECT_TRUE(stackAtBase(p));
  expectPostSetupShape();

  EXPECT_EQ(discardInput(p), kProcSuccess);
  EXPECT_FALSE(ruleHasError(p));
  EXPECT_TRUE(stackAtBase(p));
  EXPECT_EQ(lfileGetChar(p, kLfileWordsin), -1);                        // the input file is empty
  EXPECT_EQ(fieldGet(p.stream(kStreamInp), 0, p.currentChar.rec), 90);  // "^"
  expectPostSetupShape();
}

TEST_F(DriverTest, InputPositionReportsTheCharactersSinceTheLastReport) {
  ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  ChartBuilder b(p);
  b.add("char_count", "^ 3 A 4 B 9 $");
  ASSERT_TRUE(b.build()) << b.error();
  MarkCell a, bm, none;
  setMarkNode(p, a, b.node("A"));
  setMarkNode(p, bm, b.node("B"));
  p.reportedCharCount.value = 0;
  EXPECT_EQ(reportInputPosition(p, a), kProcSuccess);
  EXPECT_EQ(reportInputPosition(p, a), kProcSuccess);  // same place: nothing new
  EXPECT_EQ(reportInputPosition(p, bm), kProcSuccess);
  EXPECT_EQ(reportInputPosition(p, none), kProcSuccess);  // no char_count token before it
  EXPECT_EQ(p.host->positions, (std::vector<std::int16_t>{3, 0, 1, 0}));
  EXPECT_EQ(p.reportedCharCount.value, 4);
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(DriverTest, PhoneReportsEndWithTheMarkerAtTheChunkInputEnd) {
  ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  ChartBuilder b(p);
  b.add("phone", "^ h A E B l C o D '#' $");
  ASSERT_TRUE(b.build()) << b.error();
  MarkCell a, end, other;
  setMarkNode(p, a, b.node("A"));
  setMarkNode(p, end, b.node("D"));
  setMarkNode(p, other, b.node("C"));
  setMarkNode(p, p.chunkInputEndMark, b.node("D"));
  EXPECT_EQ(reportPhones(p, a, other), kProcSuccess);
  EXPECT_EQ(reportPhones(p, a, end), kProcSuccess);
  EXPECT_EQ(phoneNames(), (std::vector<std::string>{"E", "E", "\xA4"}));

  p.host->phonemes.clear();
  p.host->phonemeReports = false;
  EXPECT_EQ(reportPhones(p, a, end), kProcSuccess);
  EXPECT_TRUE(p.host->phonemes.empty());
}

// "He has a hat.": the pronunciation folds each h into the phone after it (its after field); the h is heard,
// as that phone's breath in the same stretch, and is reported just before it.
TEST_F(DriverTest, AnHFoldedIntoThePhoneAfterItIsReportedBeforeThatPhone) {
  ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  ChartBuilder b(p);
  b.add("phone", "^ i A A B t $");
  ASSERT_TRUE(b.build()) << b.error();
  MarkCell from, a, bm, end;
  setMarkNode(p, from, p.work->chartStart);
  setMarkNode(p, a, b.node("A"));
  setMarkNode(p, bm, b.node("B"));
  setMarkNode(p, end, p.work->chartEnd);
  for (auto [x, y] : {std::pair{&from, &a}, std::pair{&a, &bm}}) {
    setSpan(p, *x, *y);
    setEnumFieldInSpan(p, kStreamPhone, chart::kPhoneAfter, chart::afterOf<"h">, 0);
  }
  EXPECT_EQ(reportPhones(p, from, a), kProcSuccess);
  EXPECT_EQ(reportPhones(p, a, bm), kProcSuccess);
  EXPECT_EQ(reportPhones(p, bm, end), kProcSuccess);
  EXPECT_EQ(phoneNames(), (std::vector<std::string>{"h", "i", "h", "A", "t"}));
  EXPECT_TRUE(stackAtBase(p));
}

// The last word of a phrase is followed directly by the phrase's pause phone: no empty step leads on from
// the word's end, so there is no position to report at; the report says 0 and the run goes on.
TEST_F(DriverTest, AWordDirectlyBeforeItsPauseReportsNothingAndEndsNoRun) {
  ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  ChartBuilder b(p);
  b.add("word", "^ () A 1 B").add("phone", "^ () A () B '#' C").add("char_count", "^ 5 C");
  ASSERT_TRUE(b.build()) << b.error();
  setMarkNode(p, p.wordSpanStartMark, b.node("A"));
  setMarkNode(p, p.wordSpanEndMark, b.node("B"));
  p.reportedCharCount.value = 0;
  EXPECT_EQ(synthesizeWord(p), kProcSuccess);
  EXPECT_FALSE(ruleHasError(p));
  EXPECT_TRUE(stackAtBase(p));
  EXPECT_EQ(p.host->positions, (std::vector<std::int16_t>{0}));
}

// The reports are what the host adds up to its place in the text: they never go back, and while a chunk is
// spoken they stop at its input end (the next sentence's first word is read ahead of it).
TEST_F(DriverTest, InputPositionReportsNeverGoBackNorPastTheChunkBeingSpoken) {
  ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  ChartBuilder b(p);
  b.add("char_count", "^ 5 A 7 B 12 C");
  ASSERT_TRUE(b.build()) << b.error();
  setMarkNode(p, p.chunkInputEndMark, b.node("B"));
  p.reportedCharCount.value = 0;
  MarkCell a, c;
  setMarkNode(p, a, b.node("A"));
  setMarkNode(p, c, b.node("C"));

  p.unitOpenFlag.value = 1;
  reportInputPosition(p, c);  // past the chunk's end: up to it
  reportInputPosition(p, a);  // back: nothing
  EXPECT_EQ(p.reportedCharCount.value, 7);
  p.unitOpenFlag.value = 0;
  reportInputPosition(p, c);  // no chunk spoken: all that was read
  EXPECT_EQ(p.host->positions, (std::vector<std::int16_t>{7, 0, 5}));
  EXPECT_EQ(p.reportedCharCount.value, 12);
  EXPECT_FALSE(ruleHasError(p));
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(DriverTest, CleanupDeletesWhatHasBeenSpokenAndRebasesTheCounts) {
  ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  ChartBuilder b(p);
  b.add("inp", "^ h A i B y C x $").add("char_count", "^ 2 B 3 C 4 $").add("word", "^ 1 B").add("phone", "^ h A I B");
  ASSERT_TRUE(b.build()) << b.error();
  setMarkNode(p, p.chartHeadMark, p.work->chartStart);
  setMarkNode(p, p.inputEndMark, b.node("B"));
  setMarkNode(p, p.chunkInputEndMark, b.node("B"));
  p.reportedCharCount.value = 2;
  ASSERT_EQ(cleanupChunk(p), kProcSuccess);
  EXPECT_TRUE(stackAtBase(p));
  // Words, phones and the spoken input are gone; the counts left are re-based on the 2 reported.
  EXPECT_EQ(chartDump(p),
            "char_count 1-2 1\n"
            "char_count 2-4 2\n"
            "inp 1-2 |y| letcase=lower afterslash=~yes character_type=letter letter_type=glid\n"
            "inp 2-4 |x| letcase=lower afterslash=~yes character_type=letter letter_type=con\n");
  EXPECT_EQ(p.reportedCharCount.value, 0);
}

TEST_F(DriverTest, CleanupDropsTheSpacesThatWouldLeadTheNextChunk) {
  ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  ChartBuilder b(p);
  b.add("inp", "^ h A ' ' B ' ' C x $").add("word", "^ 1 A");
  ASSERT_TRUE(b.build()) << b.error();
  setMarkNode(p, p.chartHeadMark, p.work->chartStart);
  setMarkNode(p, p.inputEndMark, b.node("A"));
  setMarkNode(p, p.chunkInputEndMark, b.node("A"));
  ASSERT_EQ(cleanupChunk(p), kProcSuccess);
  EXPECT_EQ(chartDump(p), "inp 2-4 |x| letcase=lower afterslash=~yes character_type=letter letter_type=con\n");
}

TEST_F(DriverTest, HostPhonemeEventRefusesLongNamesAndForeignRecords) {
  RecordCell r(kStreamInp);
  ShortCell d, s;
  d.value = 100;
  s.value = 8000;
  EXPECT_EQ(hostPhonemeEvent(p, r, d, s), 0);
  ASSERT_EQ(p.host->phonemes.size(), 1u);
  EXPECT_EQ(p.host->phonemes[0].samples, 800);
  RecordCell bad(static_cast<std::int16_t>(kEnglishStreamCount));
  EXPECT_EQ(hostPhonemeEvent(p, bad, d, s), 1);
  // A numeric key reads as its number.
  RecordCell count(kStreamCharCount);
  fieldSet(p.stream(kStreamCharCount), 0, count.rec, 12345);
  EXPECT_EQ(hostPhonemeEvent(p, count, d, s), 1) << "five characters";
  fieldSet(p.stream(kStreamCharCount), 0, count.rec, 42);
  EXPECT_EQ(hostPhonemeEvent(p, count, d, s), 0);
  ASSERT_EQ(p.host->phonemes.size(), 2u);
  EXPECT_EQ(p.host->phonemes[1].name, "42");
  // Negative factors give a length of 0.
  d.value = -5;
  EXPECT_EQ(hostPhonemeEvent(p, r, d, s), 0);
  ASSERT_EQ(p.host->phonemes.size(), 3u);
  EXPECT_EQ(p.host->phonemes[2].samples, 0);
}

}  // namespace
}  // namespace miravel::tts

namespace miravel::tts {
namespace {

// Every order of the engine's calls between open and teardown, each on a fresh instance reading with the
// plain reader: no error unless a stop was requested, the backtrack stack back at its base after every
// call, and the chart back in its post-set-up shape after every flush.
TEST(DriverOrderTest, EveryOrderOfEngineCallsKeepsTheProgramConsistent) {
  enum Op { kAdd, kFlush, kDiscard, kReset, kStop };
  std::vector<int> order = {kAdd, kFlush, kDiscard, kReset, kStop};
  int runs = 0;
  installPlainTextReader();
  do {
    RuleProgramPtr prog{progCreate()};
    RuleProgram& p = *prog;
    ParamTrackTable* tracks = nullptr;
    ASSERT_EQ(paramTrackTableAlloc(&tracks), 0);
    p.host->tracks = tracks;
    ASSERT_EQ(ruleStart(p, 0, nullptr), 1);
    ASSERT_EQ(runProgramSetup(p), kProcSuccess);
    bool stopped = false;
    for (int op : order) {
      SCOPED_TRACE(testing::Message() << "run " << runs << " op " << op);
      switch (op) {
        case kAdd:
          ruleSetInputText(p.engineIo->textPair, "Hello. Wor");
          processCompleteInput(p);
          break;
        case kFlush:
          ruleSetInputText(p.engineIo->textPair, "ld.");
          processAllInput(p);
          if (!stopped) {
            expectPostSetupShapeOf(p);
          }
          break;
        case kDiscard: discardInput(p); break;
        case kReset:  // as the language engine resets
          ruleClearError(p);
          ruleResetVariables(p);
          ASSERT_EQ(chartReset(p, true), 1);
          ASSERT_EQ(ruleResetSentence(p), 1);
          lfileDiscardInput(p, kLfileWordsin);
          runProgramSetup(p);
          if (!stopped) {
            expectPostSetupShapeOf(p);
          }
          break;
        case kStop:  // as the language engine stops
          ruleSetStopRequest(p, 1);
          ruleSetError(p);
          stopped = true;
          break;
      }
      if (!stopped) {
        EXPECT_FALSE(ruleHasError(p));
      }
      EXPECT_TRUE(stackAtBase(p));
    }
    int closed = runProgramClose(p);  // after a stop the error flag makes it fail
    if (!stopped) {
      EXPECT_EQ(closed, kProcSuccess);
    }
    ruleReleaseTextBuffers(p);  // the engine's teardown
    ruleReleaseStacks(p);
    prog.reset();
    paramTrackTableFree(&tracks);
    ++runs;
  } while (std::next_permutation(order.begin(), order.end()));
  uninstallPlainTextReader();
  EXPECT_EQ(runs, 120);
}

// The order table lists each phase the registry declares exactly once, its stages in run order.
TEST(DriverPhaseOrderTest, TheTableHoldsEveryPhaseOfTheRegistryOnceStageAfterStage) {
  std::set<const ServiceEntry*> declared, listed;
  for (const ServiceEntry* e : services())
    if (e->isPhase()) declared.insert(e);
  const std::span<const PhaseStep> order = phaseOrder();
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_TRUE(listed.insert(order[i].entry).second) << order[i].entry->name() << " is listed twice";
    if (i > 0) {
      EXPECT_LE(order[i - 1].stage, order[i].stage) << order[i].entry->name();
    }
  }
  EXPECT_EQ(listed, declared);
}

// The tts README's list of the phases names them in the table's order.
TEST(DriverPhaseOrderTest, TheReadmeListsThePhasesInTheTablesOrder) {
  std::ifstream readme(ORV_TTS_README);
  ASSERT_TRUE(readme) << ORV_TTS_README;
  std::string line, section;
  bool inSection = false;
  while (std::getline(readme, line)) {
    if (line.starts_with("## ")) inSection = line == "## The phases in their order";
    else if (inSection) section += line + "\n";
  }
  std::string listed, tabled;
  const std::regex quoted("`([A-Za-z]+)`");
  for (std::sregex_iterator m(section.begin(), section.end(), quoted), end; m != end; ++m)
    for (const PhaseStep& step : phaseOrder())
      if ((*m)[1] == step.entry->name()) listed += (*m)[1].str() + " ";
  for (const PhaseStep& step : phaseOrder()) tabled += std::string(step.entry->name()) + " ";
  EXPECT_EQ(listed, tabled);
}

}  // namespace
}  // namespace miravel::tts

namespace miravel::tts {
namespace {

class PlainReaderTest : public DriverTest {
 protected:
  void SetUp() override {
    installPlainTextReader();
    DriverTest::SetUp();
  }
  void TearDown() override {
    uninstallPlainTextReader();
    DriverTest::TearDown();
  }
  int sum() const {
    int n = 0;
    for (int d : p.host->positions) n += d;
    return n;
  }
};

TEST_F(PlainReaderTest, AddTextProcessesCompleteSentencesAndFlushTheRest) {
  ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  ASSERT_EQ(ruleSetInputText(p.engineIo->textPair, "Hello. Wor"), 1);
  ASSERT_EQ(processCompleteInput(p), kProcSuccess);
  EXPECT_EQ(sum(), 6);  // "Hello." only
  EXPECT_TRUE(stackAtBase(p));
  ASSERT_EQ(ruleSetInputText(p.engineIo->textPair, "ld."), 1);
  ASSERT_EQ(processAllInput(p), kProcSuccess);
  // " Wor \n" (the text device ends each piece of text with a blank and a line break), then "ld.".
  EXPECT_EQ(sum(), 6 + 6 + 3);
  EXPECT_FALSE(ruleHasError(p));
  EXPECT_TRUE(stackAtBase(p));
  std::string dump = chartDump(p);
  EXPECT_EQ(dump.find("inp 0"), std::string::npos) << dump;

  ASSERT_EQ(discardInput(p), kProcSuccess);
  EXPECT_TRUE(stackAtBase(p));
  expectPostSetupShape();
}

TEST_F(PlainReaderTest, ByteFFInTheInputDoesNotEndIt) {
  ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  ASSERT_EQ(ruleSetInputText(p.engineIo->textPair,
                             "a\xff"
                             "b."),
            1);
  ASSERT_EQ(processAllInput(p), kProcSuccess);
  EXPECT_EQ(sum(), 4);
}

}  // namespace
}  // namespace miravel::tts
