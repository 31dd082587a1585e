// createBaseform over the scripted speech output: the record, the result codes and the clean-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_qvi.h"
#include "generation.h"
#include "miravel/baseform/baseform.h"

namespace miravel::baseform {
namespace {

using fake::qviScript;

// A labeler header of the given length whose third word is the model name.
std::string labeler(const std::string& model, int length = 30) {
  // Starts the header as "30 LABELER EnglishUS" for the default length, so the third word starts
  // at index 11.
  std::string h = std::to_string(length) + " LABELER " + model;
  // Pads with blanks, or cuts, to eight characters more than the declared length: at 30 "binary"
  // starts at index 38, outside the header. At 10 only "10 LABELER English" is left, and the model
  // name starts at index 11, past the declared 10.
  h.resize(static_cast<std::size_t>(length) + 8, ' ');
  return h + "binary";
}

// Holds what one call left behind. bytes is a copy and stays usable; record is the raw pointer,
// which run() has already freed when no allocator was passed.
struct Result {
  std::int32_t code;
  std::vector<unsigned char> bytes;
  void* record;
  std::uint32_t size;
};

// Takes the word as an untyped pointer, so that one helper serves narrow text, char16_t text and
// null. With an allocator the record still belongs to the test after the return, and the test must
// free it.
Result run(const void* word, const std::string& image, StrType type = 0, BaseformAllocator allocator = nullptr,
           std::uintptr_t data = 0) {
  BaseformRequest request{};
  request.word = word;
  request.labelerImage = image.c_str();
  request.stringType = type;
  request.allocator = allocator;
  request.allocatorData = data;
  request.record = reinterpret_cast<void*>(0x1);  // the caller's leftovers
  // Together with the 0x1 pointer, 77 lets a test tell outputs that were never touched from
  // outputs reset to null and 0.
  request.recordSize = 77;
  // Members in a braced list are initialised from left to right, so the call runs before record
  // and recordSize are read from the request.
  Result r{createBaseform(&request), {}, request.record, request.recordSize};
  if (r.code == 0) {
    const auto* b = static_cast<const unsigned char*>(request.record);
    // Copies before the free below, since the record is gone afterwards.
    r.bytes.assign(b, b + request.recordSize);
    if (!allocator) std::free(request.record);
  }
  return r;
}

// The short form for tests that vary only the script or the labeler; it uses narrow text and no
// allocator.
Result runText(const char* word, const std::string& image = labeler("EnglishUS")) { return run(word, image); }

class BaseformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::resetQviScript();
    // One phoneme group is split over two pieces, so even the plain "hello" case passes only if
    // the pieces are joined before conversion.
    qviScript().pieces = {"`[.1hE", ".0lo] "};
  }
  // Checks after each test of the fixture, failed calls included, that no speech output instance
  // is left alive.
  void TearDown() override { EXPECT_EQ(qviScript().liveInstances, 0); }
};

TEST_F(BaseformTest, HelloBecomesTheSameTwentyThreeByteRecordEachTime) {
  const Result first = runText("hello");
  ASSERT_EQ(first.code, 0);
  // The text starts at byte 12. "HH EH L OW" has 10 characters and its NUL makes 11, the 0x0B
  // stored in the four bytes before it; 12 + 11 gives the 23 bytes.
  const std::vector<unsigned char> expected = {0x42, 0x46, 0x65, 0x01, 0x01, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00,
                                               'H',  'H',  ' ',  'E',  'H',  ' ',  'L',  ' ',  'O',  'W',  0};
  EXPECT_EQ(first.bytes, expected);
  EXPECT_EQ(first.size, 23u);
  EXPECT_EQ(runText("hello").bytes, expected);
  // One instance per call, asked in manual mode for phonemes into a 500-unit buffer, then deleted.
  const std::vector<std::string> calls = {"qviNewEx",   "qviRegisterCallback",     "qviSetParam 0 1",
                                          "qviAddText", "qviGeneratePhonemes 500", "qviDelete"};
  // The log already holds the entries of both runs, so only the first six, those of the first run,
  // are compared.
  EXPECT_EQ(std::vector<std::string>(qviScript().calls.begin(), qviScript().calls.begin() + 6), calls);
  EXPECT_EQ(qviScript().dialects[0], 0x10000u);
}

// Every call makes its own speech output instance and deletes it before it returns, on success and on
// failure alike; the same title gives the same record each time.
TEST_F(BaseformTest, EveryCallMakesAndDeletesItsOwnInstance) {
  // Compares whole log entries, so it counts only calls that are logged without arguments, such as
  // "qviNewEx" and "qviDelete".
  auto count = [](const std::string& call) {
    return std::count(qviScript().calls.begin(), qviScript().calls.end(), call);
  };
  const std::vector<unsigned char> alone = runText("hello").bytes;
  // Empties the log of the run above, so that the counts below start at zero; the pieces have to
  // be scripted again after it.
  fake::resetQviScript();
  qviScript().pieces = {"`[.1hE", ".0lo] "};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(runText("hello").bytes, alone);
    EXPECT_EQ(qviScript().liveInstances, 0);
  }
  EXPECT_EQ(count("qviNewEx"), 3);
  EXPECT_EQ(count("qviDelete"), 3);
  // With no pieces the call fails only after its instance has been made, so both counts must rise
  // from 3 to 4.
  qviScript().pieces = {};
  EXPECT_EQ(runText("hello").code, kBaseformNoPhonemes);
  EXPECT_EQ(count("qviNewEx"), 4);
  EXPECT_EQ(count("qviDelete"), 4);
  EXPECT_EQ(qviScript().liveInstances, 0);
}

TEST_F(BaseformTest, TheLabelerHeaderNamesTheLanguage) {
  struct Case {
    std::string image;
    std::int32_t code;
  };
  // Lengths 9 and 61 lie just outside what is accepted, while 60 still passes. The refusals come
  // at two stages: kBaseformNoLanguage when no language is found in the header,
  // kBaseformNoGenerator when one is found but nothing can be generated for it.
  const Case cases[] = {
      {labeler("EnglishUS", 9), kBaseformNoLanguage},
      {labeler("EnglishUS", 61), kBaseformNoLanguage},
      {labeler("EnglishUS", 10), kBaseformNoLanguage},  // the third word starts beyond the header
      {labeler("EnglishUS", 60), kBaseformOk},
      {labeler("english"), kBaseformOk},
      {labeler("xenon"), kBaseformNoLanguage},
      {"10 two words", kBaseformNoLanguage},
      {"30 two", kBaseformNoLanguage},  // a NUL ends the header early
      {"abc", kBaseformNoLanguage},
      {labeler("rKorean"), kBaseformNoGenerator},  // no mapper
      {labeler("mSpanish"), kBaseformNoGenerator},
      {labeler("qFrench"), kBaseformNoGenerator},
      {labeler("French"), kBaseformNoGenerator},  // a mapper, but no French engine
      {labeler("kGB"), kBaseformNoGenerator},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const Result r = runText("hello", c.image);
    EXPECT_EQ(r.code, c.code);
    // The stage of the failure decides the outputs: without a language the caller's 0x1 and 77
    // stay, while a later failure sets them to null and 0.
    if (c.code == kBaseformNoLanguage) {
      EXPECT_EQ(r.record, reinterpret_cast<void*>(0x1));
      EXPECT_EQ(r.size, 77u);
    } else if (c.code != kBaseformOk) {
      EXPECT_EQ(r.record, nullptr);
      EXPECT_EQ(r.size, 0u);
    }
  }
}

TEST_F(BaseformTest, OnlyNamesWithADialectAskTheSpeechOutput) {
  EXPECT_EQ(runText("hello", labeler("French")).code, kBaseformNoGenerator);
  // The call fails, yet the dialect was looked up and asked for once, so the refusal came from the
  // speech output and not from the name.
  ASSERT_EQ(qviScript().dialects.size(), 1u);
  EXPECT_EQ(qviScript().dialects[0], 0x30000u);
  // 0 means that the name has no dialect for this string type. The type matters: "ko_kr" gives 0
  // with narrow text and 0xA0000 with wide text. Names are found in lower and in upper case.
  EXPECT_EQ(dialectCodeOf("ja_jp", kStrTypeNarrow), 0u);
  EXPECT_EQ(dialectCodeOf("JA_JP", kStrTypeWide), 0x80800u);
  EXPECT_EQ(dialectCodeOf("zh_tw", kStrTypeWide), 0x60800u);
  EXPECT_EQ(dialectCodeOf("ko_kr", kStrTypeNarrowAlt), 0u);
  EXPECT_EQ(dialectCodeOf("EN_GB", kStrTypeNarrow), 0x10001u);
  EXPECT_EQ(dialectCodeOf("pt_br", kStrTypeNarrow), 0x70000u);
  EXPECT_EQ(dialectCodeOf("ko_kr", kStrTypeWide), 0xA0000u);
}

TEST_F(BaseformTest, JapaneseWithNarrowTextFailsBeforeAnInstanceIsAsked) {
  // Without a Japanese mapper or with one: the narrow name has no dialect row either way.
  EXPECT_EQ(runText("hello", labeler("jJapanese")).code, kBaseformNoGenerator);
  // Other logged calls are allowed here, and an empty log passes too; only the request for an
  // instance is ruled out.
  for (const std::string& call : qviScript().calls) EXPECT_NE(call, "qviNewEx");
}

TEST_F(BaseformTest, BothChineseNamesGetTheirMapperAndAskForTheChineseOutput) {
  // The speech output is asked only once a mapper has been made and its tables built.
  const char16_t word[] = u"hello";
  for (const char* model : {"cChinese", "tTaiwan"}) {
    // A reset for each model keeps the dialect list at one entry, so index 0 belongs to the
    // current model.
    fake::resetQviScript();
    EXPECT_EQ(run(word, labeler(model), kStrTypeWide).code, kBaseformNoGenerator) << model;
    ASSERT_EQ(qviScript().dialects.size(), 1u) << model;
    EXPECT_EQ(qviScript().dialects[0], 0x60800u) << model;
  }
}

TEST_F(BaseformTest, WordAndStringTypeAreChecked) {
  // A good labeler, so that the refusals below can come only from the string type or the word.
  const std::string image = labeler("English");
  EXPECT_EQ(run("hello", image, 3).code, kBaseformBadStringType);
  EXPECT_EQ(run("", image).code, kBaseformNoWord);
  EXPECT_EQ(run(nullptr, image).code, kBaseformNoWord);
  const char16_t wideEmpty[] = u"";
  EXPECT_EQ(run(wideEmpty, image, kStrTypeWide).code, kBaseformNoWord);
  // The log is still empty after all five calls, so these checks come before any use of the speech
  // output.
  EXPECT_TRUE(qviScript().calls.empty());
}

TEST_F(BaseformTest, WideTitlesAndPiecesGiveTheSameRecord) {
  const std::vector<unsigned char> narrow = runText("hello").bytes;
  // The script flag has to match the string type of the call, so it is set for the wide run and
  // cleared before the narrow one.
  qviScript().wide = true;
  const char16_t word[] = u"hello";
  const Result wide = run(word, labeler("English"), kStrTypeWide);
  ASSERT_EQ(wide.code, 0);
  EXPECT_EQ(wide.bytes, narrow);
  qviScript().wide = false;
  EXPECT_EQ(run("hello", labeler("English"), kStrTypeNarrowAlt).bytes, narrow);
}

TEST_F(BaseformTest, NoPhonemeTextOrAFailedConversionIsCodeTwo) {
  qviScript().pieces.clear();
  EXPECT_EQ(runText("hello").code, kBaseformNoPhonemes);
  qviScript().pieces = {"`[.1hE.0lo]"};
  // The pieces are good here, so the zero result alone must cause the failure. It goes back to 1
  // below, or the later cases would fail for this reason instead of their own.
  qviScript().generateResult = 0;
  EXPECT_EQ(runText("hello").code, kBaseformNoPhonemes);
  qviScript().generateResult = 1;
  qviScript().pieces = {"`[.1hE.0lo"};  // the group never closes
  EXPECT_EQ(runText("hello").code, kBaseformNoPhonemes);
  qviScript().pieces = {"", ""};
  EXPECT_EQ(runText("hello").code, kBaseformNoPhonemes);
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The text as the speech output hands it over: buffer fulls of at most 499 characters.
std::vector<std::string> inPieces(const std::string& text) {
  std::vector<std::string> pieces;
  // 499 is the 500-unit buffer less one unit for the terminator. The last piece may be shorter,
  // and an empty text gives no pieces.
  for (std::size_t at = 0; at < text.size(); at += 499) pieces.push_back(text.substr(at, 499));
  return pieces;
}

TEST_F(BaseformTest, FiveHundredPhonesPassAndOneMoreIsTooMany) {
  // "N" is the two phones "AX N".
  qviScript().pieces = inPieces("`[" + repeat(".1mE", 249) + ".0N]");
  // 249 times "M EH" makes 498 phones and "AX N" brings them to 500; the extra "m" further down
  // makes 501. At 1249 characters the text stays clear of the length cut tested below.
  Result r = runText("long");
  ASSERT_EQ(r.code, 0);
  const std::string phones(reinterpret_cast<const char*>(r.bytes.data()) + 12);
  EXPECT_EQ(phones.substr(phones.size() - 7), "EH AX N");
  qviScript().pieces = inPieces("`[" + repeat(".1mE", 249) + ".0Nm]");
  EXPECT_EQ(runText("long").code, kBaseformTooManyPhones);
}

TEST_F(BaseformTest, ALongPhoneStringIsCutAtItsLastWholePhone) {
  // 377 phones "AXR" make 1507 characters; the cut keeps 376 of them.
  qviScript().pieces = inPieces("`[" + repeat(".0R", 377) + "]");
  const Result r = runText("long");
  ASSERT_EQ(r.code, 0);
  const std::string phones(reinterpret_cast<const char*>(r.bytes.data()) + 12);
  // 376 phones of 3 characters and 375 blanks make 1503; with the NUL the text takes 1504 bytes.
  // The 377th would bring it to 1507, and it is dropped whole, with its blank.
  EXPECT_EQ(phones.size(), 1503u);
  EXPECT_EQ(phones.substr(phones.size() - 4), " AXR");
  EXPECT_EQ(r.size, 12u + 1504u);
}

// A phoneme text of many buffer fulls is gathered whole and in order (each piece is appended where the
// last ended, not found again by a walk over everything gathered).
TEST_F(BaseformTest, ManyPiecesAreGatheredWholeInOrder) {
  std::string text;
  // Each group has 9 characters, so the text has 180000 and fills 361 pieces. The running digit
  // makes a lost or swapped piece visible, which equal groups could hide.
  for (int i = 0; i < 20000; ++i) text += "`[.1mE" + std::to_string(i % 10) + "] ";
  qviScript().pieces = inPieces(text);
  tts::qviHandle handle = tts::qviNewEx(0x10000);
  ASSERT_NE(handle, nullptr);
  // createBaseform is bypassed here, so the test sets the string type itself before it asks for
  // the text.
  setCurrentStringType(kStrTypeNarrow);
  char* gathered = nullptr;
  ASSERT_EQ(generatePhonemeText(handle, "many", &gathered), 1);
  ASSERT_NE(gathered, nullptr);
  EXPECT_EQ(std::string(gathered), text);
  // The gathered text comes back as a heap block that the caller has to free; the instance is
  // deleted separately, or TearDown would fail.
  std::free(gathered);
  tts::qviDelete(handle);
}

// data carries the address of the test's call counter. The block comes from malloc, so the test
// that passes this allocator frees it.
std::int32_t heapAllocator(void** record, std::uint32_t size, std::uint32_t kind, std::uintptr_t data) {
  auto* calls = reinterpret_cast<int*>(data);
  ++*calls;
  // An allocator's code becomes the result of the call, so a wrong kind would show up as 99 in the
  // test.
  if (kind != 3) return 99;
  *record = std::malloc(size);
  return 0;
}

// Counts the call and leaves *record alone; 42 is a value the test can recognise as coming from
// here.
std::int32_t refusingAllocator(void**, std::uint32_t, std::uint32_t, std::uintptr_t data) {
  ++*reinterpret_cast<int*>(data);
  return 42;
}

TEST_F(BaseformTest, AnAllocatorIsAskedOnceAndItsCodeIsTheResult) {
  int calls = 0;
  Result r = run("hello", labeler("English"), 0, heapAllocator, reinterpret_cast<std::uintptr_t>(&calls));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.bytes.size(), 23u);
  // run() frees nothing when an allocator was given, so the record is freed here, after the copy
  // in bytes was checked.
  std::free(r.record);
  calls = 0;
  r = run("hello", labeler("English"), 0, refusingAllocator, reinterpret_cast<std::uintptr_t>(&calls));
  EXPECT_EQ(r.code, 42);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.record, nullptr);
}

// Runs without the fixture, so it resets the script and checks for leftover instances itself.
TEST(BaseformContextTest, AContextKeepsItsLanguageAndStringType) {
  fake::resetQviScript();
  qviScript().pieces = {"`[.1hE.0lo]"};
  {
    // The inner block ends the life of both contexts before the instance count is checked; a
    // context may hold its instance between calls.
    BaseformContext context;
    void* record = nullptr;
    std::uint32_t size = 0;
    // The first success ties the context to 0x10001 and string type 0. Another language or type is
    // then refused, and the last call shows that those refusals leave the context usable.
    ASSERT_EQ(generateBaseformLocked(context, 0x10001, "hello", 0, &record, &size), 0);
    std::free(record);
    EXPECT_EQ(generateBaseformLocked(context, 0x40004, "hello", 0, &record, &size), kBaseformOtherLanguage);
    EXPECT_EQ(generateBaseformLocked(context, 0x10001, "hello", 1, &record, &size), kBaseformBadStringType);
    ASSERT_EQ(generateBaseformLocked(context, 0x10001, "hello", 0, &record, &size), 0);
    std::free(record);
    BaseformContext other;
    // A fresh context has no language yet, so 0x10003 is refused as unknown and not as different
    // from an earlier one.
    EXPECT_EQ(generateBaseformLocked(other, 0x10003, "hello", 0, &record, &size), kBaseformUnknownLanguage);
    EXPECT_EQ(installAllocator(other, refusingAllocator, 0), 0);
    // The first installation returns 0; a second one on the same context is refused with 24, even
    // with the same function.
    EXPECT_EQ(installAllocator(other, refusingAllocator, 0), 24);
  }
  EXPECT_EQ(qviScript().liveInstances, 0);
}

}  // namespace
}  // namespace miravel::baseform
