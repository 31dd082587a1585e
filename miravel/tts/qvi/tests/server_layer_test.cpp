// The server layer over scripted engines: instances, the parameter table, the text splitter, buffers
// and device output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "miravel/tts/qvi/server.h"
#include "synth_fixture.h"

namespace miravel::tts::test {
namespace {

// A configuration text with the named sections, each with the built-in callback flags.
class SectionsConfig {
 public:
  // Each section becomes two entries closed by a NUL, and a newline and a byte 255 close the whole
  // text. {"1.0"} gives "[1.0]", NUL, "CallbackFlag=0x0000003f", NUL, newline, 255; an empty list
  // leaves just the two closing bytes.
  explicit SectionsConfig(const std::vector<std::string>& sections) {
    for (const std::string& s : sections) {
      text_ += "[" + s + "]";
      // The NUL is pushed as a character because appending the literal "\0" would add nothing: +=
      // stops at the first NUL.
      text_.push_back('\0');
      text_ += "CallbackFlag=0x0000003f";
      text_.push_back('\0');
    }
    text_.push_back('\n');
    text_.push_back(static_cast<char>(255));
  }
  // The size goes along with the pointer, so the NULs inside do not end the text early. The
  // pointer leads into text_, so keep this object alive while a reader may use it; the tests hold
  // theirs as statics.
  IniReader reader() const { return IniReader(reinterpret_cast<const unsigned char*>(text_.data()), text_.size()); }

 private:
  std::string text_;
};

// Gives a test one instance whose synthesis thread runs a ScriptedEngine. A test calls
// makeInstance first, posts work through the server calls, then calls finish before it looks at
// what the engine recorded.
class ServerLayer : public SynthFixture {
 protected:
  // The instance goes before the base fixture is torn down. EXPECT is used because a failed ASSERT
  // would return here and skip the base TearDown.
  void TearDown() override {
    if (instance) {
      EXPECT_EQ(qviDelete2(instance), 0);
    }
    instance = nullptr;
    SynthFixture::TearDown();
  }
  // A failed ASSERT in here leaves this helper and not the calling test, which would go on with
  // instance or engine possibly unset.
  void makeInstance(IniReader reader = IniReader()) {
    ASSERT_EQ(qviNew2(&instance, kBuiltinLanguageWord, reader, ScriptedBinding::get()), 0);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(qviRegisterCallback2(instance, ClientLog::record, log.data(), 0, nullptr), 0);
    // The cast holds because the instance was made with ScriptedBinding, which makes no other kind
    // of engine.
    engine = static_cast<ScriptedEngine*>(instance->thread().engine());
    ASSERT_NE(engine, nullptr);
    engine->onText = processAll;
    // Drops the calls recorded while the instance was set up, so a test's record starts with its
    // own work. The callbacks and scripts stay in place.
    engine->forget();
  }
  // The text is taken by non-const reference because the splitter may write blanks into the
  // caller's characters. A non-zero annotations makes it look for language annotations.
  int addText(std::string& text, std::uint32_t annotations) {
    return qviAddText2(instance, text.data(), static_cast<std::uint32_t>(text.size()), 0, annotations, 0);
  }
  // Posted work runs on the synthesis thread, so the engine's record is complete only after this
  // wait. The tests expect 4 from it once the work has drained.
  int finish() {
    EXPECT_EQ(qviSynthesize2(instance), 0);
    return qviSynchronize2(instance);
  }
  std::vector<std::string> textsGiven() { return engine->callsOf("addText"); }

  // Null until makeInstance; TearDown deletes it. A test that makes an instance of its own, as
  // with made below, must delete that itself.
  EngineInstance* instance = nullptr;
};

TEST_F(ServerLayer, ANullInstanceOrResultIsRefusedWith3) {
  std::int32_t value = 0;
  char text[] = "x";
  EXPECT_EQ(qviNew2(nullptr, 0), kServerBadArgument);
  EXPECT_EQ(qviDelete2(nullptr), kServerBadArgument);
  EXPECT_EQ(qviGetParam2(nullptr, 0, 0, &value), kServerBadArgument);
  EXPECT_EQ(qviSetParam2(nullptr, 0, 0, 0), kServerBadArgument);
  EXPECT_EQ(qviAddText2(nullptr, text, 1, 0, 0, 0), kServerBadArgument);
  EXPECT_EQ(qviSynchronize2(nullptr), kServerBadArgument);
  EXPECT_EQ(qviUnBlock2(nullptr), kServerBadArgument);
  EXPECT_EQ(qviTextFront(nullptr), nullptr);
  // With a real instance, the null result pointer is the one thing left to refuse.
  makeInstance();
  EXPECT_EQ(qviGetParam2(instance, 0, 0, nullptr), kServerBadArgument);
}

TEST_F(ServerLayer, NewBindsTheLowestConfiguredLanguageForZeroAndFailsForAnUnconfiguredOne) {
  // Starts as a non-null dummy, so the null check after the failed call proves that the call
  // itself cleared the result.
  EngineInstance* made = reinterpret_cast<EngineInstance*>(1);
  EXPECT_EQ(qviNew2(&made, 131072, IniReader(), ScriptedBinding::get()), kServerNoLanguage);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(SynthThread::threadCount(), 0);  // the failed instance went whole, thread included

  ASSERT_EQ(qviNew2(&made, 0, IniReader(), ScriptedBinding::get()), 0);
  EXPECT_EQ(made->thread().language().name(), "1.0");
  EXPECT_EQ(made->thread().language().word, kBuiltinLanguageWord);
  EXPECT_EQ(qviTextFront(made), &made->thread().textFront());
  EXPECT_EQ(qviDelete2(made), 0);

  // The lowest section cannot be bound: the walk upwards finds the next one.
  static const SectionsConfig two({"1.0", "0.5"});
  ASSERT_EQ(qviNew2(&made, 0, two.reader(), ScriptedBinding::get()), 0);
  EXPECT_EQ(made->thread().language().word, kBuiltinLanguageWord);
  EXPECT_EQ(qviDelete2(made), 0);

  static const SectionsConfig none({});
  EXPECT_EQ(qviNew2(&made, 0, none.reader(), ScriptedBinding::get()), kServerNoLanguage);
  EXPECT_EQ(made, nullptr);
}

TEST_F(ServerLayer, GetParamAnswersTheReportedWordsOfTheTableAndMinusOneOutsideIt) {
  makeInstance();
  // Stored straight into the table, so the answers below do not depend on qviSetParam2 or on the
  // engine.
  instance->parameters().store(12, 77);
  instance->parameters().store(3, 1);
  struct Case {
    int type, id;
    int answer;
    std::int32_t value;
  };
  // Ids 15 of type 0 and 12 of type 1 are the last accepted here, and 16 and 13 just past them are
  // refused. {0, 5} and {1, 4} are refused although they lie inside those ranges.
  const Case cases[] = {
      {0, 3, 0, 1},   {1, 12, 0, 77},  {0, 0, 0, 0},    {0, 15, 0, 0},  {0, 5, -6, -1},
      {1, 4, -6, -1}, {0, 16, -6, -1}, {1, 13, -6, -1}, {2, 0, -6, -1}, {0, -1, -6, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.id));
    // A value that no case expects, which shows that a refusal writes -1 as well and does not
    // leave the result alone.
    std::int32_t value = 12345;
    EXPECT_EQ(qviGetParam2(instance, c.type, c.id, &value), c.answer);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(ServerLayer, SetParamPostsTheAnnotationsAndCommandsOfTheTableInOrder) {
  makeInstance();
  struct Case {
    int type, id;
    std::int32_t value;
    int answer;
    std::vector<std::string> texts;  // what reaches the engine's addText
  };
  // The refused rows come first, some one step past an accepted value: 4 for {0, 0}, where 3
  // passes and arrives as "`ts3". An accepted value is appended in decimal to its annotation, so
  // {1, 6} with 500 gives "`vh500".
  const std::vector<Case> cases = {
      {0, 0, 4, -6, {}},         {1, 5, 2, -6, {}},      {0, 1, 2, -6, {}},          {0, 13, -1, -6, {}},
      {0, 5, 0, -6, {}},         {2, 0, 0, -6, {}},      {1, 6, 500, 0, {"`vh500"}}, {0, 0, 3, 0, {"`ts3"}},
      {0, 1, 1, 0, {"`ty1"}},    {0, 3, 0, 0, {"`da0"}}, {0, 13, 1, 0, {"`pp1"}},    {1, 5, 1, 0, {"`vg1"}},
      {1, 12, 99, 0, {"`vv99"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.id) + "=" + std::to_string(c.value));
    engine->forget();
    EXPECT_EQ(qviSetParam2(instance, c.type, c.id, c.value), c.answer);
    if (c.answer != 0) {
      // Checked without finish, since a refused call must leave nothing to wait for.
      EXPECT_EQ(instance->thread().pendingWork(), 0);  // nothing posted
      continue;
    }
    ASSERT_EQ(finish(), 4);
    EXPECT_EQ(textsGiven(), c.texts);
  }
  // Phoneme events reach the engine through their own operation.
  engine->forget();
  ASSERT_EQ(qviSetParam2(instance, 0, 4, 1), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(engine->callsOf("setPhonemeEvents"), std::vector<std::string>{"1"});
}

TEST_F(ServerLayer, TextOfAnotherCodeSetIsRefusedWith8AndNothingIsHandedOver) {
  makeInstance();
  char text[] = "Hello.";
  // The length and the other arguments are good, so the refusal can come only from the code set 1.
  EXPECT_EQ(qviAddText2(instance, text, 6, 1, 0, 0), kServerBadTextCodeSet);
  EXPECT_EQ(instance->thread().pendingWork(), 0);
  EXPECT_FALSE(instance->thread().busy());
}

TEST_F(ServerLayer, TheSplitterCutsAtALanguageAnnotationAndBlanksIt) {
  makeInstance();
  std::string text = "one `l1.0 two";
  ASSERT_EQ(addText(text, 1), 0);
  // The seven blanks are the space before the annotation, the five characters of "`l1.0" and the
  // space after it. The length stays 13, so positions in the caller's text do not shift.
  EXPECT_EQ(text,
            "one" + std::string(7, ' ') + "two");  // the annotation's characters became blanks in the caller's text
  ASSERT_EQ(finish(), 4);
  const std::vector<std::string> texts = textsGiven();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "one ");
  // Asks only that the second text ends in "two"; how many blanks lead it is left open.
  EXPECT_EQ(texts[1].find("two"), texts[1].size() - 3);
  EXPECT_EQ(instance->thread().language().word, kBuiltinLanguageWord);

  // With the flag 0, and after a backslash, the annotation is not looked at.
  for (const std::pair<std::string, std::uint32_t>& c :
       std::vector<std::pair<std::string, std::uint32_t>>{{"one `l1.0 two", 0}, {"one \\`l1.0 two", 1}}) {
    SCOPED_TRACE(c.first);
    engine->forget();
    // A copy goes in because the call may write to it, and c.first stays as the measure for
    // "unchanged".
    std::string whole = c.first;
    ASSERT_EQ(addText(whole, c.second), 0);
    EXPECT_EQ(whole, c.first);
    ASSERT_EQ(finish(), 4);
    EXPECT_EQ(textsGiven().size(), 1u);
  }
}

TEST_F(ServerLayer, TheSplitterReadsTheLanguageWordOfMajorMinorAndThird) {
  makeInstance();
  // "l1.0.3": the same engine under the third number; "l0.5" stops after the major (0): word 0.
  std::string text = "a `l1.0.3 b";
  ASSERT_EQ(addText(text, 1), 0);
  ASSERT_EQ(finish(), 4);
  // The third number counts in steps of 256, so ".3" adds 768 to the built-in word.
  EXPECT_EQ(instance->thread().language().word, kBuiltinLanguageWord + 3 * 256);
  // A grave accent that starts no language annotation is left to the engine.
  engine->forget();
  // "`lx" begins like a language annotation but has no number, and "`vs50" is another command;
  // neither may cut or blank the text.
  std::string other = "a `lx b `vs50 c";
  ASSERT_EQ(addText(other, 1), 0);
  EXPECT_EQ(other, "a `lx b `vs50 c");
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(textsGiven().size(), 1u);
}

TEST_F(ServerLayer, AFailedHandOverBeforeALanguageAnnotationIsWhatTheClientHears) {
  makeInstance();
  AudioFormat request = kDefaultAudioFormat;
  request.deviceName = "x.synthfake";
  TestDevice::get().openAnswer = 1;
  ASSERT_EQ(qviNewAudioFormat2(instance, &request), 0);
  // Changed only after the format was accepted, so that handing over the text is what meets this
  // answer.
  TestDevice::get().openAnswer = 3;  // the device cannot take text
  std::string text = "one `l1.0 two";
  // "one " is handed over when the scan reaches the annotation, and its refusal becomes the answer
  // of the whole call.
  EXPECT_EQ(addText(text, 1), kServerDeviceNotReady);
  EXPECT_EQ(text, "one `l1.0 two");  // the scan stopped: nothing after the refused text was touched
}

TEST_F(ServerLayer, PhonemeBuffersNeedCodeSet7AndTwoCharacters) {
  makeInstance();
  char buffer[16];
  // Each refused call has a single fault: here the code set with a buffer of good size, next the
  // size with code set 7.
  EXPECT_EQ(qviRegisterPhonemeBuffer2(instance, buffer, sizeof buffer, 0), kServerBadPhonemeCodeSet);
  EXPECT_EQ(qviRegisterPhonemeBuffer2(instance, buffer, 1, 7), kServerBadArgument);
  EXPECT_EQ(instance->parameters().phonemeOutput(), 0u);
  EXPECT_EQ(qviRegisterPhonemeBuffer2(instance, buffer, sizeof buffer, 7), 0);
  EXPECT_EQ(instance->parameters().phonemeOutput(), 1u);
  // A null buffer of size 0 is accepted, although a real buffer of one character was refused
  // above.
  EXPECT_EQ(qviRegisterPhonemeBuffer2(instance, nullptr, 0, 7), 0);
}

TEST_F(ServerLayer, TheSameAudioFormatTwiceLeavesTheDeviceAlone) {
  makeInstance();
  AudioFormat request = kDefaultAudioFormat;
  request.deviceName = "x.synthfake";
  ASSERT_EQ(qviNewAudioFormat2(instance, &request), 0);
  AudioDeviceEntry* held = instance->thread().device();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(request.sampleRate, 11025u);  // what the device settled came back
  // The settled format again: no new device, so no rate annotation for one.
  engine->forget();
  // The call wrote the settled format back into request, so passing it again unchanged is what
  // makes the two formats equal.
  ASSERT_EQ(qviNewAudioFormat2(instance, &request), 0);
  EXPECT_EQ(instance->thread().device(), held);
  EXPECT_TRUE(engine->callsOf("addAnnotation").empty());
  // Another buffer size is another format: the device is made again and the engine told its rate.
  request.bufferSize = 4400;
  ASSERT_EQ(qviNewAudioFormat2(instance, &request), 0);
  EXPECT_EQ(instance->thread().device()->format.bufferSize, 4400u);
  EXPECT_FALSE(engine->callsOf("addAnnotation").empty());

  // A block holds everything posted behind it; registration waits for the drain.
  ASSERT_EQ(qviBlock2(instance), 0);
  std::string text = "Hello.";
  ASSERT_EQ(addText(text, 0), 0);
  // The text held behind the block still counts as pending work, so removing the device is refused
  // until the block is lifted and finish has drained it.
  EXPECT_EQ(qviDeleteAudioFormat2(instance), kServerBusy);
  EXPECT_EQ(qviRegisterCallback2(instance, ClientLog::record, log.data(), 0, nullptr), kServerBusy);
  EXPECT_TRUE(textsGiven().empty());
  ASSERT_EQ(qviUnBlock2(instance), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(textsGiven(), std::vector<std::string>{"Hello."});
  EXPECT_EQ(qviDeleteAudioFormat2(instance), 0);
  EXPECT_EQ(instance->thread().device(), nullptr);
}

TEST_F(ServerLayer, AnIndexIsToldAndAStopLeavesNothingPending) {
  makeInstance();
  std::string text = "Hello.";
  ASSERT_EQ(addText(text, 0), 0);
  ASSERT_EQ(qviInsertIndex2(instance, 7), 0);
  ASSERT_EQ(finish(), 4);
  // Compares the whole list, so a marker told twice would fail as much as one that is lost.
  EXPECT_EQ(log.seenOf(kNotifyIndex), (std::vector<ClientLog::Note>{{kNotifyIndex, 7}}));
  EXPECT_EQ(qviStop2(instance), 0);
  EXPECT_FALSE(instance->thread().busy());
  EXPECT_EQ(qviPoll2(instance), 2);  // nothing pending
}

}  // namespace
}  // namespace miravel::tts::test
