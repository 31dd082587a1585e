// The recognizer's callbacks and the command codes: a result reaches the result record with the
// code the player acts on.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "compat/kernel/sync.h"
#include "miravel/app/recognition.h"
#include "miravel/app/speech.h"
#include "miravel/app/speechfake.h"
#include "miravel/app/voice_commands.h"

namespace {

// Registers the player's callbacks with the stand-in recognizer and lets one stop deliver.
class Recognition : public ::testing::Test {
 protected:
  void SetUp() override {
    miravel::app::speechfake::reset();
    ASSERT_EQ(esrRecoRegisterVocab(0, 7, 1, AppRecoResultMain, &current_), 0);
    ASSERT_EQ(esrRecoRegisterErrorCB(0, AppEsrRecoErrorCB, &current_), 0);
    ASSERT_EQ(esrRecoRegisterStateChangeCB(0, AppEsrRecoStateCB, &input_), 0);
    input_.event = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    esrRecoUnregisterVocab(0, 7, 1, nullptr);
    esrRecoUnregisterErrorCB(0, AppEsrRecoErrorCB, nullptr);
    esrRecoUnregisterStateChangeCB(0, AppEsrRecoStateCB, nullptr);
    ::CloseHandle(input_.event);
  }
  RecoResult deliver() {
    record_ = RecoResult{};
    esrRecoStopListening(0);
    return record_;
  }
  CSpeechContext context_;
  RecoResult record_;
  CurrentResult current_{&record_, &context_};
  InputEvent input_;
};

}  // namespace

TEST_F(Recognition, TheEarliestCodeOfTheSearchListWins) {
  struct Case {
    std::vector<std::int32_t> codes;
    std::vector<std::string> songWords;
    EsrCommandCode want;
  } cases[] = {
      {{2000, 1001}, {}, 1001},
      {{1003, 50004, 1000}, {}, 50004},
      {{70000}, {}, 70000},
      {{}, {"yellow submarine"}, kCodeNone},  // only song-name words
      {{1006, 1007, 42}, {}, kCodeNone},      // codes the player does not know
      {{2000}, {"help"}, 2000},
      {{1022, 1005}, {}, 1005},
  };
  for (const Case& c : cases) {
    miravel::app::speechfake::nextResult("some words", c.codes, false, c.songWords);
    RecoResult r = deliver();
    EXPECT_EQ(r.code, c.want) << ::testing::PrintToString(c.codes);
    EXPECT_STREQ(r.phraseText, "some words");
  }
}

TEST_F(Recognition, RejectedErrorAndFailedQueriesLeaveTheirCodes) {
  // Rejected: 3 whatever it carries; the text is kept.
  miravel::app::speechfake::nextResult("play", {1001}, true);
  RecoResult r = deliver();
  EXPECT_EQ(r.code, kCodeRejected);
  EXPECT_STREQ(r.phraseText, "play");
  // A recognition error: code 0 and the error word.
  miravel::app::speechfake::nextRecoError(17);
  r = deliver();
  EXPECT_EQ(r.code, kCodeRecoError);
  EXPECT_EQ(r.error, 17);
  // A failing annotation query leaves the code as it was, logged.
  miravel::app::speechfake::nextRecoError(0);
  miravel::app::speechfake::nextResult("next", {1003});
  miravel::app::speechfake::failAnnotationQuery(9);
  r = deliver();
  EXPECT_EQ(r.code, kCodeNone);
  EXPECT_EQ(context_.Log(), "esrVmgrQueryPhraseAnnotations(NULL) = 9 in AppRecoResultMain().\n");
  // The text is asked for with 129 bytes of room: 128 characters fit; a longer text is refused by the query and
  // the phrase stays empty, while its code is still read.
  miravel::app::speechfake::nextResult(std::string(128, 'x'), {1003});
  r = deliver();
  EXPECT_EQ(std::string(r.phraseText), std::string(128, 'x'));
  miravel::app::speechfake::nextResult(std::string(300, 'x'), {1003});
  r = deliver();
  EXPECT_EQ(std::string(r.phraseText), "");
  EXPECT_EQ(r.code, 1003);
}

TEST_F(Recognition, TheStateChangeToReadySignalsTheWaitingThread) {
  miravel::app::speechfake::nextResult("stop", {1002});
  input_.awaitedState = 1;
  deliver();
  EXPECT_EQ(input_.lastState, 1);
  EXPECT_EQ(::WaitForSingleObject(input_.event, 0), WAIT_OBJECT_0);
  // Another awaited state: stored, not signalled.
  ::ResetEvent(input_.event);
  input_.awaitedState = 5;
  deliver();
  EXPECT_EQ(input_.lastState, 1);
  EXPECT_EQ(::WaitForSingleObject(input_.event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// The command vocabulary's grammar is the recognizer's source of what can be said; the player's command
// table is what it does. Every phrase of the grammar carries a code of the table, and every command of
// the table can be said; each command has one code and one word, and its word leads back to it.
TEST(CommandTable, TheGrammarAndTheTableTellTheSameCommands) {
  std::ifstream in(COMMANDS_GRAMMAR);
  ASSERT_TRUE(in) << COMMANDS_GRAMMAR;
  std::map<EsrCommandCode, std::string> phrases;  // a phrase of each code
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, phrase;
    EsrCommandCode code = 0;
    if (!(words >> kind) || kind != "phrase") continue;
    ASSERT_TRUE(words >> code) << line;
    std::getline(words, phrase);
    phrases.emplace(code, phrase);
  }
  ASSERT_FALSE(phrases.empty());
  std::set<EsrCommandCode> codes;
  std::set<std::u16string> commandWords;
  for (const VoiceCommand& command : VoiceCommands()) {
    SCOPED_TRACE(command.code);
    EXPECT_TRUE(codes.insert(command.code).second) << "one code, one command";
    EXPECT_TRUE(phrases.count(command.code)) << "no phrase of the grammar says it";
    EXPECT_EQ(command.word == nullptr, command.perform == nullptr) << "a word and what it does go together";
    EXPECT_EQ(CommandWordForCode(command.code), command.word);
    if (!command.word) continue;
    EXPECT_TRUE(commandWords.insert(command.word).second) << "one word, one command";
    CString said = u"  " + CString(command.word) + u" ";
    said.MakeUpper();
    EXPECT_EQ(VoiceCommandForWord(said), &command);
  }
  for (const auto& [code, phrase] : phrases) EXPECT_TRUE(codes.count(code)) << "\"" << phrase << "\" carries " << code;
  // The codes are looked for in this order (a phrase that carries two codes is the earlier one's); others
  // map to no command.
  const std::vector<EsrCommandCode> order = {50004, 70000, 1000, 1001, 1002, 1003, 1004, 1005, 1008, 1009, 1010, 1011,
                                             1012,  1013,  1014, 1015, 1016, 1017, 1018, 1019, 2000, 1020, 1021, 1022};
  const std::span<const EsrCommandCode> searched = CommandSearchList();
  EXPECT_EQ(std::vector<EsrCommandCode>(searched.begin(), searched.end()), order);
  for (EsrCommandCode none : {99999, 3, 0, 1006, 1007, -1}) EXPECT_EQ(CommandWordForCode(none), nullptr) << none;
  EXPECT_EQ(VoiceCommandForWord(u"nonsense"), nullptr);
}

// Mapping a result keeps the command word when the code has none, and always takes the phrase.
TEST(CommandCodes, MappingAResultKeepsTheWordOfACodeWithout) {
  CSpeechContext context;
  context.heard.commandWord = u"next";
  RecoResult r;
  r.code = kCodeNone;
  std::snprintf(r.phraseText, sizeof r.phraseText, "mumble");
  context.MapCommandCode(r);
  EXPECT_EQ(context.heard.commandWord, u"next");
  EXPECT_EQ(context.heard.phraseText, u"mumble");
  r.code = 1005;
  context.MapCommandCode(r);
  EXPECT_EQ(context.heard.commandWord, u"shuffle");
}

TEST(BaseformCallbacks, AResultIsCopiedAndAnErrorClearsIt) {
  BaseformResult result;
  const char data[] = "b1 a2 s3";
  AppEsrAcbfResult(0, data, sizeof data, &result);
  ASSERT_EQ(result.size, sizeof data);
  EXPECT_NE(result.data, static_cast<const void*>(data));  // a copy of its own
  EXPECT_STREQ(static_cast<const char*>(result.data), "b1 a2 s3");
  EXPECT_EQ(result.error, 0);
  // A second result replaces the first (its copy is freed, as the leak checker confirms).
  AppEsrAcbfResult(0, "xy", 2, &result);
  EXPECT_EQ(result.size, 2u);
  AppEsrAcbfErrorCB(0, 31, &result);
  EXPECT_EQ(result.error, 31);
  EXPECT_EQ(result.data, nullptr);
  EXPECT_EQ(result.size, 0u);

  InputEvent input;
  input.event = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  input.awaitedState = 3;
  AppEsrAcbfStateChange(0, 1, 2, &input);
  EXPECT_EQ(::WaitForSingleObject(input.event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  AppEsrAcbfStateChange(0, 2, 3, &input);
  EXPECT_EQ(input.lastState, 3);
  EXPECT_EQ(::WaitForSingleObject(input.event, 0), WAIT_OBJECT_0);
  ::CloseHandle(input.event);
}
