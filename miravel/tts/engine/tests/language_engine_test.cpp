// The language engine over the real rule program with every rule subsystem installed. A build whose text
// rules are not installed gets the plain text reader for the reading phases instead.
#include "miravel/tts/engine/language_engine.h"
#include "miravel/tts/engine/user_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/plain_reader.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/runtime/kit.h"
#include "miravel/tts/runtime/lfile.h"
#include "miravel/tts/runtime/strbuf.h"
#include "miravel/tts/runtime/tokentext.h"

#include "chunk_letters.h"

namespace {

namespace tts = miravel::tts;
using tts::RuleProgram;

using miravel::tts::test::chunkLetters;

// Fixture that hands each test a fresh, unopened engine and records what reaches the program and
// the client. The tests drive the engine's operations, then read chunks for the letters that were
// processed, consumed for the reported input positions, and lastError() and latched() for the
// outcome. Opening is left to the test, so the state before open() can be checked too.
class LanguageEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    void* object = nullptr;
    ASSERT_EQ(tts::getRomObject(2, &object), 1);
    engine = static_cast<tts::LanguageEngine*>(object);
    // Made with the engine: the rules are installed by then.
    if (!tts::text::readInputCharacters.installed()) {
      tts::installPlainTextReader();
      // Remembered so that TearDown uninstalls the reader only when this fixture put it in, and
      // leaves installed text rules alone.
      plainReader = true;
    }
    // Chunks without letters are not recorded, so an empty chunks vector means that no chunk with
    // letters was seen, not that the hook never ran.
    p().inspectChunk = [this](RuleProgram& prog) {
      const std::string letters = chunkLetters(prog);
      if (!letters.empty()) chunks.push_back(letters);
    };
    ASSERT_EQ(engine->setPositionCallback(&LanguageEngine::onPosition, this), 0);
  }
  void TearDown() override {
    // The order matters: terminate() needs the live engine, release() answering 0 shows that the
    // test left no extra reference behind, and the plain reader goes last because the engine's
    // program may use it until then.
    engine->terminate();
    EXPECT_EQ(engine->release(), 0u);
    if (plainReader) tts::uninstallPlainTextReader();
  }
  // Dereferences the program pointer, which is null when the program could not be made, so it is
  // usable only on an engine whose program exists.
  RuleProgram& p() { return *engine->program(); }
  // Whether any chunk processed so far held these letters. The text analysis may look a word ahead
  // of a sentence end, so a chunk may hold the next word as well.
  bool processed(const std::string& letters) {
    // The letters must lie within one chunk: "hellothere" is found in "hellotherehow", but not
    // when "hello" and "there" come in separate chunks.
    return std::any_of(chunks.begin(), chunks.end(),
                       [&](const std::string& c) { return c.find(letters) != std::string::npos; });
  }

  // Static because the engine takes a plain function and a data pointer; SetUp passes the fixture
  // as that pointer. The sum is updated before onReport runs, and onReport runs inside the engine
  // operation that reported, which is how tests make nested calls.
  static void onPosition(std::int16_t value, void* data) {
    auto* self = static_cast<LanguageEngine*>(data);
    self->consumed += value;
    if (self->onReport) self->onReport();
  }

  tts::LanguageEngine* engine = nullptr;
  bool plainReader = false;
  std::vector<std::string> chunks;
  // Sum of the reported values, not the number of reports.
  int consumed = 0;
  std::function<void()> onReport;  // run inside the position callback
};

TEST_F(LanguageEngine, OpeningTwiceAnswersOneAndSetsNothingUpAgain) {
  EXPECT_EQ(engine->open(), 0);
  EXPECT_EQ(engine->lastError(), 0);
  EXPECT_EQ(p().b5fValue.value, 800) << "set up by the program";
  // Overwrites the 800 from the program's set-up with a marker value. If the second open() ran the
  // set-up again, the 1 would turn back into 800.
  p().b5fValue.value = 1;
  EXPECT_EQ(engine->open(), 1);
  EXPECT_EQ(engine->lastError(), tts::kEngineNotOpened);
  EXPECT_EQ(p().b5fValue.value, 1) << "the set-up did not run again";
  EXPECT_TRUE(engine->latched());
}

TEST_F(LanguageEngine, AddTextProcessesCompleteSentencesAndAnEmptyAnnotationTheTail) {
  ASSERT_EQ(engine->open(), 0);
  // Only "Hello there." is complete. "How are" has no sentence end, so it stays in the input until
  // the empty annotation forces the rest through.
  EXPECT_EQ(engine->addText("Hello there. How are"), 0);
  EXPECT_TRUE(processed("hellothere"));
  EXPECT_FALSE(processed("howare")) << "the unfinished sentence waits";
  EXPECT_GT(consumed, 0);
  EXPECT_EQ(engine->addAnnotation(""), 0);
  EXPECT_TRUE(processed("howare"));
  EXPECT_FALSE(engine->busy());
}

TEST_F(LanguageEngine, AddTextFromACallbackIsRefusedAndTheRunningOperationStaysBusy) {
  ASSERT_EQ(engine->open(), 0);
  int nested = -1;
  std::int32_t nestedError = 0;
  bool busyAfterwards = false;
  onReport = [&] {
    // Lets only the first report make the nested call. The start value -1 cannot be confused with
    // the answers 0 and 1, and later reports must not overwrite what was noted here.
    if (nested >= 0) return;
    nested = engine->addText("Again.");
    nestedError = engine->lastError();
    // Read after the refusal, while the outer call is still running: the refused call must not
    // clear the busy state that belongs to the outer one.
    busyAfterwards = engine->busy();
  };
  EXPECT_EQ(engine->addAnnotation("Hello."), 1) << "the refused call's error stands";
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(nestedError, tts::kEngineBusy);
  EXPECT_TRUE(busyAfterwards);
  EXPECT_FALSE(engine->busy());
  EXPECT_TRUE(processed("hello")) << "the running operation went on";
  EXPECT_FALSE(processed("again"));
}

TEST_F(LanguageEngine, AfterAFailureTheEngineIsInertUntilStoppedAndReset) {
  ASSERT_EQ(engine->open(), 0);
  {
    // A reading phase that raises the runtime error flag makes the text operation fail.
    tts::ScopedDouble failing(tts::text::readInputCharacters, [](RuleProgram& prog) {
      // Raises the error flag as well as answering failure. The double lasts until the closing
      // brace, so the "Again." at the end of the test is read by the usual phase.
      tts::ruleSetError(prog);
      return tts::kProcFailure;
    });
    EXPECT_EQ(engine->addText("Hello."), 1);
  }
  EXPECT_EQ(engine->lastError(), tts::kEngineRuleFailed);
  EXPECT_TRUE(engine->latched());
  // Emptied here so that the checks below see only what the latched calls caused.
  chunks.clear();
  consumed = 0;
  EXPECT_EQ(engine->addText("More words."), 1);
  EXPECT_EQ(engine->addAnnotation(""), 1);
  // reset() is refused like the text operations, so it is no way out of the latch; the stop(1) and
  // stop(0) pair below is.
  EXPECT_EQ(engine->reset(), 1);
  EXPECT_TRUE(chunks.empty());
  EXPECT_EQ(consumed, 0) << "nothing of the program ran";

  // Recovery takes two steps. stop(1) lifts the latch but still answers 1 for the error that
  // stands; stop(0) then clears the error, the stopped state and the program's stop request, after
  // which text is accepted again.
  EXPECT_EQ(engine->stop(1), 1) << "the error is still there";
  EXPECT_FALSE(engine->latched());
  EXPECT_TRUE(engine->stopped());
  EXPECT_EQ(engine->stop(0), 0);
  EXPECT_EQ(engine->lastError(), 0);
  EXPECT_FALSE(engine->stopped());
  EXPECT_EQ(tts::ruleIsStopRequested(p()), 0);
  EXPECT_EQ(engine->addAnnotation("Again."), 0);
  EXPECT_TRUE(processed("again"));
}

TEST_F(LanguageEngine, WhileStoppedAFailingTextOperationAnswersZero) {
  ASSERT_EQ(engine->open(), 0);
  EXPECT_EQ(engine->stop(1), 0);
  EXPECT_TRUE(tts::ruleHasError(p())) << "a running procedure would unwind";
  EXPECT_EQ(tts::ruleIsStopRequested(p()), 1);
  // The 0 does not mean that the text was processed: the stop had already raised the program's
  // error flag, so the operation failed at once. Only lastError() and the latch show it, and
  // chunks stays empty.
  EXPECT_EQ(engine->addText("Hello."), 0);
  EXPECT_EQ(engine->lastError(), tts::kEngineRuleFailed);
  EXPECT_TRUE(engine->latched());
  EXPECT_EQ(engine->addText("Hello."), 1) << "latched: the latch answers before the stop flag";
  EXPECT_EQ(engine->stop(0), 0);
  EXPECT_TRUE(chunks.empty());
  EXPECT_EQ(engine->addAnnotation("Hello."), 0);
  EXPECT_TRUE(processed("hello"));
}

// The client's stop comes on its own thread while the synthesis thread runs a text: the running
// procedures unwind at their next step and the operation answers 0.
TEST_F(LanguageEngine, AStopFromTheClientsThreadUnwindsTheRunningOperation) {
  ASSERT_EQ(engine->open(), 0);
  std::mutex lock;
  std::condition_variable changed;
  // Two flags form the handshake: reported says that the synthesis thread is inside a text,
  // stopped says that the client's stop has been made. Both are guarded by lock.
  bool reported = false, stopped = false;
  onReport = [&] {
    std::unique_lock<std::mutex> hold(lock);
    if (reported) return;
    reported = true;
    changed.notify_all();
    // Holds the synthesis thread inside the position callback until the stop is made, so the stop
    // is sure to land in the middle of the operation. The wait gives up the lock, which the client
    // thread needs to go on.
    changed.wait(hold, [&] { return stopped; });
  };
  std::thread client([&] {
    {
      // The inner scope drops the lock before stop(1) is called, so the stop itself runs without
      // it.
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] { return reported; });
    }
    EXPECT_EQ(engine->stop(1), 0);
    std::lock_guard<std::mutex> hold(lock);
    stopped = true;
    changed.notify_all();
  });
  EXPECT_EQ(engine->addAnnotation("Hello there. How are you? Fine."), 0);
  bool missed = false;
  {
    std::lock_guard<std::mutex> hold(lock);
    missed = !reported;
    // If no position was reported, the client thread is still waiting and join() would hang.
    // Setting the flag here frees it, and missed keeps the fact for the assertion below.
    reported = true;
    changed.notify_all();
  }
  // Joined before the ASSERT, because a failing ASSERT returns from the test, and destroying a
  // std::thread that is still joinable ends the process.
  client.join();
  ASSERT_FALSE(missed) << "no input position was reported";
  EXPECT_EQ(engine->lastError(), tts::kEngineRuleFailed);
  EXPECT_FALSE(processed("fine")) << "nothing after the stop was processed";
  EXPECT_EQ(engine->stop(0), 0);
  EXPECT_EQ(engine->addAnnotation("Again."), 0);
  EXPECT_TRUE(processed("again"));
}

TEST_F(LanguageEngine, ErrorTextCutsTheFixedTextWhenNoErrorOutputCanBeRead) {
  char untouched[8] = "keep";
  std::int32_t count = 7;
  // Answers 0 without writing anything: both the buffer and the count of 7 keep their old values,
  // so a caller cannot tell from the answer alone that it got a text.
  EXPECT_EQ(engine->errorText(untouched, 4, &count), 0) << "before open there is no text pair";
  EXPECT_STREQ(untouched, "keep");
  EXPECT_EQ(count, 7);

  ASSERT_EQ(engine->open(), 0);
  tts::writeToLogicalFile(p(), tts::kLfileErrorout, "bad rule");
  char buffer[64];
  // "bad rule" has eight characters and five are asked for, so the result is "bad r" with a count
  // of 5. The comparison uses the length and does not rely on a terminating zero.
  EXPECT_EQ(engine->errorText(buffer, 5, &count), 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(std::string(buffer, 5), "bad r");

  // An error output that cannot be read gives the fixed text.
  tts::TextBufferPair* errors = p().engineIo->errorPair;
  p().engineIo->errorPair = nullptr;
  const std::string fixed = "Unable to get error message from Lyrenne.";
  // The fixed text has 41 characters, so the lengths cover nothing, a cut, an exact fit and more
  // than there is. For 12 the result is "Unable to ge" with a zero at index 12 and the filler
  // untouched at index 13. The zero goes at index n, so the caller's buffer must hold n + 1
  // characters.
  for (std::int32_t n : {0, 1, 12, 41, 50}) {
    std::string got(64, '\x55');
    EXPECT_EQ(engine->errorText(got.data(), n, &count), 1) << n;
    EXPECT_EQ(got.substr(0, std::min<std::size_t>(n, fixed.size())), fixed.substr(0, n)) << n;
    EXPECT_EQ(got[n], '\0') << n;
    EXPECT_EQ(got[n + 1], '\x55') << n;
    // The answer 1 latched the engine.
    ASSERT_EQ(engine->stop(1), 0);
    ASSERT_EQ(engine->stop(0), 0);
  }
  // Put back so that the engine has its own buffer pair again when TearDown terminates it.
  p().engineIo->errorPair = errors;
}

// Collects what the client callbacks receive. The functions are static and find the log through
// the data pointer, so the same log can serve several callbacks at once.
struct PhonemeLog {
  std::vector<std::uint32_t> words, durations, marks;
  static void phoneme(std::uint32_t word, std::uint32_t duration, void* data) {
    static_cast<PhonemeLog*>(data)->words.push_back(word);
    static_cast<PhonemeLog*>(data)->durations.push_back(duration);
  }
  static void mark(std::uint32_t marker, void* data) { static_cast<PhonemeLog*>(data)->marks.push_back(marker); }
  // Ignores the samples. It is registered because index markers are refused when no sample
  // callback is set.
  static void samples(std::int32_t, const std::int32_t*, void*) {}
};

TEST_F(LanguageEngine, PhonemeEventsReportShortNamesWhileSwitchedOn) {
  ASSERT_EQ(engine->open(), 0);
  PhonemeLog log;
  ASSERT_EQ(engine->setPhonemeCallback(PhonemeLog::phoneme, &log), 0);
  tts::RecordCell token(tts::kStreamCharCount);
  tts::ShortCell a(20), b(300);
  tts::fieldSet(p().stream(tts::kStreamCharCount), 0, token.rec, 42);
  EXPECT_EQ(tts::hostPhonemeEvent(p(), token, a, b), 0) << "phoneme events are off";
  EXPECT_TRUE(log.words.empty());

  ASSERT_EQ(engine->setPhonemeEvents(1), 0);
  EXPECT_EQ(tts::hostPhonemeEvent(p(), token, a, b), 0);
  // The name travels packed in one 32-bit word, which has room for four characters. "12345" does
  // not fit, so the call answers 1 and logs nothing, as the two-entry lists below confirm.
  tts::fieldSet(p().stream(tts::kStreamCharCount), 0, token.rec, 12345);
  EXPECT_EQ(tts::hostPhonemeEvent(p(), token, a, b), 1) << "a five-character name";
  tts::RecordCell phone(tts::kStreamPhone);
  tts::fieldSet(p().stream(tts::kStreamPhone), 0, phone.rec, 34);  // "Xx"
  tts::ShortCell negative(-20);
  EXPECT_EQ(tts::hostPhonemeEvent(p(), phone, negative, b), 0);
  // The first character sits in the low byte: "42" gives 0x34 | 0x32 << 8 = 0x3234, and "Xx" gives
  // 0x7858.
  EXPECT_EQ(log.words, (std::vector<std::uint32_t>{'4' | '2' << 8, 'X' | 'x' << 8}));
  EXPECT_EQ(log.durations, (std::vector<std::uint32_t>{6, 0})) << "20 x 300 / 1000; negative factors give 0";

  // Without a phoneme callback the phone travels as an index marker.
  ASSERT_EQ(engine->setPhonemeCallback(nullptr, nullptr), 0);
  ASSERT_EQ(engine->setSampleCallback(PhonemeLog::samples, &log), 0);
  ASSERT_EQ(engine->setIndexCallback(PhonemeLog::mark, &log), 0);
  // The marker carries the same packed name, 0x7858. It arrives at once because no samples are
  // pending.
  EXPECT_EQ(tts::hostPhonemeEvent(p(), phone, a, b), 0);
  EXPECT_EQ(log.marks, (std::vector<std::uint32_t>{'X' | 'x' << 8}));
}

TEST_F(LanguageEngine, PositionsAndAnnotationPairsReachTheirCallbacks) {
  ASSERT_EQ(engine->open(), 0);
  std::vector<std::pair<int, int>> pairs;
  // A lambda without captures converts to the plain function pointer the engine takes, so the
  // vector has to come in through data.
  auto onPair = [](std::int16_t number, std::int16_t value, void* data) {
    static_cast<std::vector<std::pair<int, int>>*>(data)->push_back({number, value});
  };
  ASSERT_EQ(engine->setPairCallback(onPair, &pairs), 0);
  tts::ShortCell number(3), value(-7), delta(5);
  EXPECT_EQ(tts::callHostPairCallback(p(), number, value), 0);
  EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{3, -7}}));
  EXPECT_EQ(tts::callHostCallback(p(), delta), 0);
  EXPECT_EQ(consumed, 5);
  ASSERT_EQ(engine->setPairCallback(nullptr, nullptr), 0);
  ASSERT_EQ(engine->setPositionCallback(nullptr, nullptr), 0);
  // With the callbacks removed the program's calls still answer 0, and the values are simply
  // dropped: the list and the sum stay as they were.
  EXPECT_EQ(tts::callHostPairCallback(p(), number, value), 0);
  EXPECT_EQ(tts::callHostCallback(p(), delta), 0);
  EXPECT_EQ(pairs.size(), 1u);
  EXPECT_EQ(consumed, 5);
}

TEST_F(LanguageEngine, IndexMarkersNeedSomewhereToGo) {
  ASSERT_EQ(engine->open(), 0);
  // The refusal also latches the engine, so the stop(1) and stop(0) pair has to come before the
  // callbacks can be set, since setters are refused while latched.
  EXPECT_EQ(engine->insertIndex(7), 1) << "no sample callback: nowhere to deliver";
  EXPECT_TRUE(engine->latched());
  ASSERT_EQ(engine->stop(1), 0);
  ASSERT_EQ(engine->stop(0), 0);
  PhonemeLog log;
  ASSERT_EQ(engine->setSampleCallback(PhonemeLog::samples, &log), 0);
  ASSERT_EQ(engine->setIndexCallback(PhonemeLog::mark, &log), 0);
  EXPECT_EQ(engine->insertIndex(7), 0);
  EXPECT_EQ(engine->insertIndexAt(8, 99), 0);
  EXPECT_EQ(log.marks, (std::vector<std::uint32_t>{7, 8})) << "nothing pending: fired at once";
  EXPECT_FALSE(engine->latched());
}

TEST_F(LanguageEngine, QuestionsAndSettersFollowTheLatch) {
  ASSERT_EQ(engine->open(), 0);
  EXPECT_EQ(engine->isSpeaking(), 0);
  EXPECT_EQ(engine->isAvailable(), 0);
  // Start at 9 so that the zeros checked below must have been written by getCounters().
  std::uint32_t first = 9, second = 9;
  EXPECT_EQ(engine->getCounters(&first, &second), 0);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 0u);
  // Abort raises the program's error flag and sets the last error but does not latch. The latch
  // comes only with the next text operation, which fails on that flag; from then on the questions
  // and the setters answer 1.
  EXPECT_EQ(engine->abort(), 0);
  EXPECT_EQ(engine->lastError(), tts::kEngineAborted);
  EXPECT_TRUE(tts::ruleHasError(p()));
  EXPECT_FALSE(engine->latched()) << "abort answers 0";
  EXPECT_EQ(engine->getCounters(&first, &second), tts::kEngineAborted) << "the last error itself";
  EXPECT_FALSE(engine->latched()) << "only an answer of 1 latches";
  EXPECT_EQ(engine->addText("Hello."), 1) << "the raised error flag fails the text";
  EXPECT_TRUE(engine->latched());
  EXPECT_EQ(engine->isSpeaking(), 1);
  EXPECT_EQ(engine->isAvailable(), 1);
  EXPECT_EQ(engine->setDurationCallback(nullptr, nullptr), 1);
  EXPECT_EQ(engine->setPositionCallback(nullptr, nullptr), 1);
  EXPECT_EQ(engine->setSpareCallbackA(nullptr, nullptr), 1);
  EXPECT_EQ(engine->setSpareCallbackB(nullptr, nullptr), 1);
  EXPECT_EQ(engine->setPhonemeEvents(1), 1);
  EXPECT_EQ(engine->stop(1), 1);
  EXPECT_EQ(engine->isSpeaking(), 0) << "stopped";
  EXPECT_EQ(engine->stop(0), 0);
  EXPECT_EQ(engine->isSpeaking(), 0);
  EXPECT_FALSE(engine->latched()) << "a question never latches";
}

TEST_F(LanguageEngine, DiscardInputEmptiesTheInputAndIsRefusedWhileATextRuns) {
  ASSERT_EQ(engine->open(), 0);
  tts::TextBufferPair* pair = p().engineIo->textPair;
  // Written straight into the input buffer instead of through addText(), so the program has not
  // been run on it and it is still there to discard.
  ASSERT_EQ(tts::ruleSetInputText(pair, "Text the program has not read."), 1);
  EXPECT_EQ(engine->discardInput(), 0);
  EXPECT_EQ(tts::strbufLength(pair->input), 0);
  // An empty annotation processes whatever input is left, so it would bring "read" into a chunk if
  // the discard had missed anything.
  EXPECT_EQ(engine->addAnnotation(""), 0);
  EXPECT_FALSE(processed("read")) << "nothing of it reached the program";

  int nested = -1;
  onReport = [&] {
    if (nested < 0) nested = engine->discardInput();
  };
  // Same pattern as a nested addText(): the refused discard leaves kEngineBusy behind, which turns
  // the outer call's answer into 1.
  EXPECT_EQ(engine->addAnnotation("Hello."), 1);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(engine->lastError(), tts::kEngineBusy);
}

TEST_F(LanguageEngine, ClosingRunsTheCloseProcedureAndTheProcessGoesOn) {
  ASSERT_EQ(engine->open(), 0);
  // Closing cannot be undone: afterwards a second close, a text and even stop(0) answer 1.
  // TearDown still terminates and releases the closed engine.
  EXPECT_EQ(engine->close(), 0);
  EXPECT_EQ(p().engineIo->textPair, nullptr) << "the engine's text buffers are freed";
  EXPECT_EQ(engine->close(), 1);
  EXPECT_EQ(engine->lastError(), tts::kEngineClosedTwice);
  EXPECT_EQ(engine->addText("Hello."), 1);
  EXPECT_EQ(engine->stop(0), 1) << "the program is not run again";
  EXPECT_TRUE(chunks.empty());
}

TEST_F(LanguageEngine, OperationsThatRunTheProgramWaitForOpen) {
  EXPECT_EQ(engine->reset(), 1);
  EXPECT_EQ(engine->lastError(), tts::kEngineNotOpened);
  EXPECT_EQ(engine->stop(0), 1);
  EXPECT_EQ(engine->addText("Hello."), 1);
  // Answers 1 because of the standing error, yet the engine counts as stopped from here on. That
  // is why discardInput() on the next line answers 0 although the engine was never opened.
  EXPECT_EQ(engine->stop(1), 1);
  EXPECT_EQ(engine->discardInput(), 0) << "stopped";
  EXPECT_TRUE(chunks.empty());
}

TEST_F(LanguageEngine, TheEntryHandsOutEnginesAndTheFactory) {
  // Starts as a non-null pointer, so the null checked below must have been written by the failing
  // call.
  void* object = &object;
  EXPECT_EQ(tts::getRomObject(4, &object), 0);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(tts::getRomObject(3, &object), 1);
  auto* factory = static_cast<tts::EngineFactory*>(object);
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->available, 1u);
  void* again = nullptr;
  EXPECT_EQ(tts::getRomObject(3, &again), 1);
  EXPECT_EQ(again, factory) << "one factory for the process";
  EXPECT_EQ(factory->query(3, &again), 1);
  EXPECT_EQ(again, factory);
  EXPECT_EQ(factory->query(2, &again), 0);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(factory->release(), 0u);

  EXPECT_EQ(tts::getRomObject(1, &object), 1);
  auto* other = static_cast<tts::LanguageEngine*>(object);
  ASSERT_NE(other, engine);
  // A successful query adds a reference, so two releases are needed: the first answers 1, the
  // second 0. The failed query(3) between them adds none.
  EXPECT_EQ(other->query(2, &again), 1);
  EXPECT_EQ(again, other);
  EXPECT_EQ(other->query(3, &again), 0);
  EXPECT_EQ(other->release(), 1u);
  EXPECT_EQ(other->release(), 0u);
}

TEST_F(LanguageEngine, AProgramThatCannotBeMadeLeavesTheEngineLatchedFromBirth) {
  // An allocator that always answers null, so the engine cannot make its program.
  struct NoMemory : tts::Allocator {
    void* allocate(std::size_t) noexcept override { return nullptr; }
    void release(void*) noexcept override {}
  } none;
  auto* bare = new tts::LanguageEngine(none);
  // An engine made with new starts without a reference, unlike one from getRomObject(), so one is
  // taken by hand for the release() at the end.
  bare->addRef();
  EXPECT_EQ(bare->program(), nullptr);
  EXPECT_TRUE(bare->latched());
  EXPECT_EQ(bare->open(), 1);
  EXPECT_EQ(bare->addText("Hello."), 1);
  // Here stop(0) does not lift the latch, because there is no program to recover. terminate() and
  // release() still work, so the object can be disposed of normally.
  EXPECT_EQ(bare->stop(0), 1);
  EXPECT_TRUE(bare->latched());
  EXPECT_EQ(bare->setSampleCallback(nullptr, nullptr), 1);
  EXPECT_EQ(bare->terminate(), 0);
  EXPECT_EQ(bare->release(), 0u);
}

// The dictionary slots: null arguments and volume numbers outside 0 to 2 answer 3 (hasDictionaryKey 0),
// a set made by the engine becomes the program's active set and is forgotten when it is deleted.
TEST_F(LanguageEngine, TheDictionarySlotsWorkOnTheSetTheyAreGiven) {
  const char* key = nullptr;
  const char* value = nullptr;
  // The engine is not opened in this test: the dictionary calls work without it.
  EXPECT_EQ(engine->activeDictionary(), nullptr);
  EXPECT_EQ(engine->setActiveDictionary(nullptr), 0);
  EXPECT_EQ(engine->deleteDictionary(nullptr), 0);
  EXPECT_EQ(engine->loadDictionaryVolume(nullptr, 0, "user.dic"), 3);
  EXPECT_EQ(engine->saveDictionaryVolume(nullptr, 0, "user.dic"), 3);
  EXPECT_EQ(engine->setDictionaryEntry(nullptr, 0, "key", "value"), 3);
  EXPECT_EQ(engine->firstDictionaryEntry(nullptr, 0, &key, &value), 3);
  EXPECT_EQ(engine->nextDictionaryEntry(nullptr, 0, &key, &value), 3);
  EXPECT_EQ(engine->hasDictionaryKey(nullptr, 0, "key"), 0);

  tts::UserDictionarySet* set = engine->createDictionary();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(engine->loadDictionaryVolume(set, 0, nullptr), 3);
  EXPECT_EQ(engine->saveDictionaryVolume(set, 1, nullptr), 3);
  EXPECT_EQ(engine->setDictionaryEntry(set, 2, nullptr, "value"), 3);
  // The nearest values on either side of the valid volumes 0 to 2.
  for (int outside : {-1, 3}) {
    EXPECT_EQ(engine->setDictionaryEntry(set, outside, "key", "value"), 3) << outside;
    EXPECT_EQ(engine->firstDictionaryEntry(set, outside, &key, &value), 3) << outside;
    EXPECT_EQ(engine->hasDictionaryKey(set, outside, "key"), 0) << outside;
  }
  // The answers differ by cause: 1 for a file that cannot be loaded, 3 for a bad argument, and 4
  // when there is no entry or no further one, as in the still empty volume 1 on the next line.
  EXPECT_EQ(engine->loadDictionaryVolume(set, 0, "/no/such/user.dic"), 1);
  EXPECT_EQ(engine->firstDictionaryEntry(set, 1, &key, &value), 4);
  EXPECT_EQ(engine->setDictionaryEntry(set, 1, "nyc", "new york city"), 0);
  EXPECT_EQ(engine->hasDictionaryKey(set, 1, "nyc"), 1);
  EXPECT_EQ(engine->hasDictionaryKey(set, 0, "nyc"), 0) << "volumes are apart";
  ASSERT_EQ(engine->firstDictionaryEntry(set, 1, &key, &value), 0);
  EXPECT_STREQ(key, "nyc");
  EXPECT_STREQ(value, "new york city");
  EXPECT_EQ(engine->nextDictionaryEntry(set, 1, &key, &value), 4);

  // A set whose volume could not be made answers its error state.
  set->errorState = 2;
  EXPECT_EQ(engine->setDictionaryEntry(set, 1, "a", "b"), 2);
  // The key is still stored, but the error state hides it. Setting the state back to 0 makes the
  // set usable for the steps below.
  EXPECT_EQ(engine->hasDictionaryKey(set, 1, "nyc"), 0);
  set->errorState = 0;

  EXPECT_EQ(engine->setActiveDictionary(set), 0);
  EXPECT_EQ(engine->activeDictionary(), set);
  // The set is active at this point, and deleting it also clears the active slot, so the program
  // keeps no pointer to a deleted set.
  EXPECT_EQ(engine->deleteDictionary(set), 0);
  EXPECT_EQ(engine->activeDictionary(), nullptr);
  EXPECT_FALSE(engine->latched());
}

// The word lookups of the rule program go to volume 1 of the active set: its entry replaces the word's
// letters before the word is pronounced; the other volumes are not the rules'.
TEST_F(LanguageEngine, AnActiveDictionaryReplacesAWordOfTheText) {
  ASSERT_EQ(engine->open(), 0);
  tts::UserDictionarySet* set = engine->createDictionary();
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(engine->setDictionaryEntry(set, 1, "nyc", "new york city"), 0);
  // "sfo" goes only into volumes 0 and 2, so its staying unchanged in the second text shows that
  // the rules ask volume 1 alone.
  for (int v : {0, 2}) ASSERT_EQ(engine->setDictionaryEntry(set, v, "sfo", "san francisco"), 0);
  EXPECT_EQ(engine->addText("I like nyc."), 0);
  // Brings out any part of the sentence that is still waiting, so that the whole of it is in
  // chunks before the check and before the active set changes.
  EXPECT_EQ(engine->addAnnotation(""), 0);
  EXPECT_TRUE(processed("ilikenyc")) << "no active set yet";
  ASSERT_EQ(engine->setActiveDictionary(set), 0);
  EXPECT_EQ(engine->addText("You like nyc and sfo."), 0);
  EXPECT_EQ(engine->addAnnotation(""), 0);
  EXPECT_TRUE(processed("youlikenewyorkcityandsfo"));
  EXPECT_EQ(engine->deleteDictionary(set), 0);
  EXPECT_EQ(engine->addText("We like nyc."), 0);
  EXPECT_EQ(engine->addAnnotation(""), 0);
  EXPECT_TRUE(processed("welikenyc")) << "a deleted set is no longer asked";
}

// No binding installed by anyone: the registry makes and opens the built-in engine of language 1.0.
TEST(LanguageEngineRegistry, AProgramGetsAnOpenedEngineForLanguageOne) {
  tts::LanguageRegistry registry(tts::IniReader(), tts::builtinEngineBinding());
  tts::LanguageRecord one;
  // The record is filled with both the language word and its text form, as the registry is given
  // the record itself to look up.
  one.word = tts::kBuiltinLanguageWord;
  std::snprintf(one.text, sizeof one.text, "1.0");
  tts::LanguageEngine* engine = registry.engineOf(one);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->program(), nullptr);
  // The test never calls open(): engineOf() has already done it, so the engine takes text straight
  // away.
  EXPECT_EQ(engine->program()->engineIo->engineOpen, 1);
  EXPECT_NE(engine->program()->engineIo->textPair, nullptr) << "its files are attached";
  EXPECT_EQ(engine->lastError(), 0);
  // A second request for the same language gives the same engine instead of making another.
  EXPECT_EQ(registry.engineOf(one), engine);
  auto* entry = dynamic_cast<tts::BuiltinEngine*>(registry.find(one));
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->name(), "Static Engine ENU");
  EXPECT_EQ(engine->addText("Hello."), 0);
  EXPECT_EQ(engine->addAnnotation(""), 0);
}

}  // namespace
