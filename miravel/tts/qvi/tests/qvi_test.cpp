// The command interface over scripted engines and the headless sound device: defaults, the parameter
// table, callbacks and reentry, phoneme generation, the mouth record, the parameter send and the
// manual queue.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../src/qvi_instance.h"
#include "compat/kernel/sync.h"
#include "miravel/platform/trace.h"
#include "miravel/tts/qvi/qvi.h"
#include "miravel/tts/qvi/trace_hook.h"
#include "synth_fixture.h"

namespace miravel::tts::test {
namespace {

// What the client was told, and how it answers.
struct Client {
  std::vector<std::pair<std::int32_t, std::uintptr_t>> messages;
  std::vector<std::string> phonemes;
  char* phonemeBuffer = nullptr;
  std::int32_t answer = 1;
  int calls = 0;
  int answerZeroTimes = 0;  // answers 0 this many times before ANSWER
  std::function<void(qviHandle)> inside;

  static std::int32_t callback(qviHandle h, std::int32_t message, std::uintptr_t parameter, std::uintptr_t data) {
    Client& c = *reinterpret_cast<Client*>(data);
    ++c.calls;
    c.messages.emplace_back(message, parameter);
    if (message == kQviPhonemeBufferFull && c.phonemeBuffer) c.phonemes.emplace_back(c.phonemeBuffer);
    if (c.inside) c.inside(h);
    if (c.answerZeroTimes > 0) {
      --c.answerZeroTimes;
      return 0;
    }
    return c.answer;
  }
  std::uintptr_t data() { return reinterpret_cast<std::uintptr_t>(this); }
};

class QviFixture : public SynthFixture {
 protected:
  void SetUp() override {
    SynthFixture::SetUp();
    installBuiltinEngineBinding(ScriptedBinding::get());
    h = qviNew();
    ASSERT_NE(h, nullptr);
    engine = static_cast<ScriptedEngine*>(h->server->thread().engine());
    ASSERT_NE(engine, nullptr);
    engine->onText = processAll;
    engine->forget();
  }
  void TearDown() override {
    EXPECT_EQ(qviDelete(h), nullptr);
    SynthFixture::TearDown();
  }
  // Every annotation and setting that reached the engine since the last forget.
  std::vector<std::string> texts() { return engine->callsOf("addText"); }
  qviHandle h = nullptr;
};

class Qvi : public QviFixture {};

// The text of one qviSetParam2 call as the spy below writes it.
std::string setCall(int type, int parameter, std::int32_t value) {
  return "set(" + std::to_string(type) + "," + std::to_string(parameter) + "," + std::to_string(value) + ")";
}

// The server-layer calls a send is made of, in the order the command interface made them, read from
// the speech output's entry trace: "set(type,parameter,value)" for each qviSetParam2, and "text",
// "block", "unblock" for each qviAddText2, qviBlock2 and qviUnblock2. Other calls are left out.
class ServerCallSpy {
 public:
  ServerCallSpy() : level_(TraceLevels[kTraceSpeechOutput].load()) {
    ralTraceSetCallback(capture, reinterpret_cast<std::uintptr_t>(this));
    ralTraceSetLevel(kTraceSpeechOutput, kTraceEntryLevel);
  }
  ~ServerCallSpy() {
    ralTraceSetLevel(kTraceSpeechOutput, level_);
    ralTraceSetCallback(nullptr, 0);
  }
  ServerCallSpy(const ServerCallSpy&) = delete;
  ServerCallSpy& operator=(const ServerCallSpy&) = delete;

  // The calls since the last take.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> taken;
    taken.swap(calls_);
    return taken;
  }

 private:
  // Lines come from the client's thread and from the instance's threads.
  static void capture(StrType, const void* line, std::uintptr_t user) {
    auto& spy = *reinterpret_cast<ServerCallSpy*>(user);
    const std::string text = static_cast<const char*>(line);
    std::string call;
    if (const std::size_t at = text.find("qviSetParam2: "); at != std::string::npos) {
      int type = 0, parameter = 0, value = 0;
      const std::size_t values = text.find("parameterType=", at);
      if (values == std::string::npos || std::sscanf(text.c_str() + values, "parameterType=%d, parameter=%d, value=%d",
                                                     &type, &parameter, &value) != 3)
        return;
      call = setCall(type, parameter, value);
    } else if (text.find("qviAddText2: ") != std::string::npos) {
      call = "text";
    } else if (text.find("qviBlock2: ") != std::string::npos) {
      call = "block";
    } else if (text.find("qviUnblock2: ") != std::string::npos) {
      call = "unblock";
    } else {
      return;
    }
    std::lock_guard<std::mutex> hold(spy.lock_);
    spy.calls_.push_back(call);
  }

  std::int32_t level_;
  std::mutex lock_;
  std::vector<std::string> calls_;
};

// The spy outlives the instance: its threads may trace until qviDelete has ended them.
class ParameterSend : public QviFixture {
 protected:
  ServerCallSpy spy;
};

TEST_F(Qvi, NewAnswersTheDefaults) {
  const std::int32_t expected[kPublicParamCount] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 65536, 1, -1, 0, 10, 2200, 0, 2200};
  for (int id = 0; id < kPublicParamCount; ++id) EXPECT_EQ(qviGetParam(h, id), expected[id]) << id;
  EXPECT_EQ(qviGetParam(h, 17), -1);
  EXPECT_EQ(qviGetParam(nullptr, 0), -1);
  EXPECT_EQ(std::string(h->deviceName), "0");
  EXPECT_EQ(std::string(h->voice.name), "Adult Male 1");
  EXPECT_EQ(std::string(h->userVoices[7].name), "User-Defined");
  EXPECT_EQ(h->errors, 0u);
}

TEST_F(Qvi, SetParamFollowsTheRangeTable) {
  struct Case {
    int id;
    std::int32_t value, answer, after;
  };
  const Case cases[] = {
      {9, 131072, -1, 65536}, {9, 65536, 65536, 65536}, {13, 1, -1, 10}, {14, 4000, 0, 4000},
      {3, 1, 0, 1},           {11, 0, -1, -1},          {17, 0, -1, -1}, {2, 4, -1, 0},
      {2, 3, 0, 3},           {4, 100, 0, 100},         {5, 2, -1, 1},   {5, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "=" + std::to_string(c.value));
    EXPECT_EQ(qviSetParam(h, c.id, c.value), c.answer);
    EXPECT_EQ(qviGetParam(h, c.id), c.after);
  }
  EXPECT_EQ(h->params[kQviDaOff], 0);  // 1 is stored as 0
  EXPECT_EQ(h->server->thread().device()->format.bufferSize, 4000u);
}

// The headless sound card cannot play 8000 Hz: the rate is kept all the same, a buffer size is not.
TEST_F(Qvi, ARateThatCannotReopenTheDeviceIsKeptButAnswersMinusOne) {
  EXPECT_EQ(qviSetParam(h, kQviSampleRate, 0), -1);
  EXPECT_EQ(qviGetParam(h, kQviSampleRate), 0);
  EXPECT_EQ(h->lastError, kQviErrorDevice);
  EXPECT_EQ(qviSetParam(h, kQviOutputBufferSize, 4000), -1);
  EXPECT_EQ(qviGetParam(h, kQviOutputBufferSize), 2200);
  EXPECT_EQ(qviSetParam(h, kQviSampleRate, 1), 0);  // 11025 Hz reopens: the previous value
  EXPECT_NE(h->server->thread().device(), nullptr);
}

TEST_F(Qvi, SetOutputDeviceNamesNegativeNumbersZero) {
  EXPECT_EQ(qviSetOutputDevice(h, -5), 1);
  EXPECT_EQ(std::string(h->deviceName), "0");
  EXPECT_EQ(std::string(h->server->thread().device()->format.deviceName), "0");
  EXPECT_EQ(qviSetOutputDevice(nullptr, 0), 0);
}

TEST_F(Qvi, ACallbackCallingItsOwnInstanceIsRefusedWithBit2048) {
  Client client;
  client.inside = [&](qviHandle self) {
    EXPECT_EQ(qviAddText(self, "Again."), 0);
    EXPECT_EQ(qviSetParam(self, 2, 1), -1);
    EXPECT_EQ(qviGetParam(self, 5), 1);   // no busy check
    EXPECT_EQ(qviDelete(self), nullptr);  // left alone
  };
  qviRegisterCallback(h, Client::callback, client.data());
  ASSERT_EQ(qviAddText(h, "Hello."), 1);
  ASSERT_EQ(h->server->thread().insertIndexCommand(5), 0);
  ASSERT_EQ(qviSynthesize(h), 1);
  ASSERT_EQ(qviSynchronize(h), 1);
  EXPECT_EQ(client.messages, (std::vector<std::pair<std::int32_t, std::uintptr_t>>{{kQviIndex, 5}}));
  EXPECT_EQ(h->lastError, kQviErrorReentered);
  EXPECT_TRUE(h->errors & kQviErrorReentered);
  EXPECT_FALSE(h->busy);
  EXPECT_EQ(h->lastIndex, 5u);
}

TEST_F(Qvi, ACallbackAnsweringZeroIsCalledAgainAndOneAnsweringTwoStopsTheInstance) {
  Client client;
  client.answerZeroTimes = 2;
  qviRegisterCallback(h, Client::callback, client.data());
  ASSERT_EQ(qviAddText(h, "Hello."), 1);
  ASSERT_EQ(h->server->thread().insertIndexCommand(5), 0);
  ASSERT_EQ(qviSynthesize(h), 1);
  ASSERT_EQ(qviSynchronize(h), 1);
  EXPECT_EQ(client.calls, 3);  // twice not processed, then processed

  client.calls = 0;
  client.answer = 2;
  ASSERT_EQ(qviSetParam(h, kQviManualMode, 1), 0);
  ASSERT_EQ(qviAddText(h, "Queued."), 1);  // held back
  ASSERT_EQ(qviSetParam(h, kQviManualMode, 0), 1);
  ASSERT_EQ(qviAddText(h, "Hello."), 1);  // hands the queue over too
  ASSERT_EQ(h->server->thread().insertIndexCommand(6), 0);
  ASSERT_EQ(qviSynthesize(h), 1);
  EXPECT_EQ(qviSynchronize(h), 1);
  EXPECT_EQ(client.calls, 1);
  EXPECT_TRUE(h->forceResend);  // stopped
  EXPECT_FALSE(h->server->thread().busy());
}

TEST_F(Qvi, GeneratePhonemesNeedsACallbackAndManualModeThenDeliversAndRestoresDeviceOutput) {
  char buffer[64] = {};
  EXPECT_EQ(qviGeneratePhonemes(h, sizeof buffer, buffer), 0);  // no callback
  Client client;
  client.phonemeBuffer = buffer;
  qviRegisterCallback(h, Client::callback, client.data());
  EXPECT_EQ(qviGeneratePhonemes(h, sizeof buffer, buffer), 0);  // not in manual mode
  EXPECT_EQ(qviGeneratePhonemes(nullptr, sizeof buffer, buffer), 0);
  EXPECT_EQ(h->outputMode, kQviToDevice);
  EXPECT_NE(h->server->thread().device(), nullptr);

  ASSERT_EQ(qviSetParam(h, kQviManualMode, 1), 0);
  ASSERT_EQ(qviAddText(h, "Hello."), 1);
  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    processAll(e, text);
    if (text == "Hello.") e.output("hx'lo");
  };
  ASSERT_EQ(qviGeneratePhonemes(h, sizeof buffer, buffer), 1);
  EXPECT_EQ(client.phonemes, std::vector<std::string>{"hx'lo"});
  EXPECT_EQ(h->outputMode, kQviToDevice);
  EXPECT_NE(h->server->thread().device(), nullptr);
  EXPECT_EQ(h->server->parameters().phonemeOutput(), 0u);
  EXPECT_FALSE(h->busy);
}

// The threads running in this process: those alive as the kernel counts them, but for those that ended a
// routine and wait idle for another.
int threadsRunning() {
  for (;;) {
    const int idle = orv::kernel::idleThreads();
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    int count = -1;
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "Threads:", 8) == 0) count = std::atoi(line + 8);
    std::fclose(f);
    if (idle == orv::kernel::idleThreads()) return count - idle;  // else read again
  }
}

// An instance per title, as baseform generation makes them: every thread one of them started (its
// synthesis and command threads, the audio thread of each device it opened) is asked to end and waited
// for by qviDelete, so that none is left running however many instances come and go.
TEST_F(Qvi, EveryThreadOfAnInstanceIsEndedByItsDelete) {
  const int before = threadsRunning();
  ASSERT_GT(before, 0);
  for (int i = 0; i < 20; ++i) {
    qviHandle title = qviNew();
    ASSERT_NE(title, nullptr);
    char buffer[64] = {};
    Client client;
    client.phonemeBuffer = buffer;
    qviRegisterCallback(title, Client::callback, client.data());
    ASSERT_EQ(qviSetParam(title, kQviManualMode, 1), 0);
    ASSERT_EQ(qviAddText(title, "Hello."), 1);
    ASSERT_EQ(qviGeneratePhonemes(title, sizeof buffer, buffer), 1);
    EXPECT_NE(title->server->thread().device(), nullptr);  // the device output is back
    EXPECT_EQ(qviDelete(title), nullptr);
  }
  // A thread that has ended may take a moment to leave the kernel's count or to go idle; one that still runs
  // never does. A safety net for a slow machine, not a measure of speed.
  for (int wait = 0; wait < 1000 && threadsRunning() > before; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(threadsRunning(), before);
}

TEST_F(Qvi, TheMouthRecordHoldsNameLanguageAndShapesIn22Bytes) {
  Client client;
  qviRegisterCallback(h, Client::callback, client.data());
  MouthRow row;
  row.code = phonemeCode("aa");
  row.language = 65536;
  for (int k = 0; k < 8; ++k) row.shape[k] = 0x100 + k + 1;
  std::memset(h->mouth, 0xEE, sizeof h->mouth);
  ASSERT_EQ(
      qviDispatch(nullptr, kNotifyMouth, reinterpret_cast<std::uintptr_t>(&row), reinterpret_cast<std::uintptr_t>(h)),
      0);
  ASSERT_EQ(client.messages.size(), 1u);
  EXPECT_EQ(client.messages[0].first, kQviMouth);
  EXPECT_EQ(client.messages[0].second, reinterpret_cast<std::uintptr_t>(h->mouth));
  const unsigned char expected[22] = {'a', 'a', 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0,
                                      0,   1,   0, 1, 2,    3,    4,    5,    6,    7,    8};
  EXPECT_EQ(std::memcmp(h->mouth, expected, 22), 0);

  // A null row is an engine failure; failures without a message only set their bits.
  EXPECT_EQ(qviDispatch(nullptr, kNotifyMouth, 0, reinterpret_cast<std::uintptr_t>(h)), 0);
  EXPECT_EQ(h->lastError, kQviErrorEngine);
  const std::pair<std::int32_t, std::uint32_t> failures[] = {{kNotifyDeviceFailed, kQviErrorDevice},
                                                             {kNotifyNoMemory, kQviErrorNoMemory},
                                                             {kNotifyTextFrontFailed, kQviErrorTextFront},
                                                             {kNotifyLanguageFailed, kQviErrorLanguage}};
  for (const auto& f : failures) {
    EXPECT_EQ(qviDispatch(nullptr, f.first, 0, reinterpret_cast<std::uintptr_t>(h)), 0);
    EXPECT_EQ(h->lastError, f.second);
    // The client reads them through the interface.
    std::uint32_t last = 0;
    EXPECT_EQ(qviGetErrors(h, &last), h->errors);
    EXPECT_EQ(last, f.second);
  }
  EXPECT_EQ(qviGetErrors(h) & kQviErrorEngine, kQviErrorEngine);
  EXPECT_EQ(qviGetErrors(nullptr), 0u);
  EXPECT_EQ(client.messages.size(), 1u);
}

TEST_F(ParameterSend, TheFirstSendThenOnlyChangesThenEverythingAfterAStop) {
  ASSERT_EQ(qviAddText(h, "One."), 1);
  ASSERT_EQ(qviSynthesize(h), 1);
  ASSERT_EQ(qviSynchronize(h), 1);
  // The first send: ts, da, (phoneme events), ty, pp and setting 14, then the text.
  EXPECT_EQ(texts(), (std::vector<std::string>{"`ts0", "`da1", "`ty1", "`pp1", "One."}));
  EXPECT_EQ(engine->callsOf("setPhonemeEvents"), std::vector<std::string>{"0"});

  engine->forget();
  ASSERT_EQ(qviAddText(h, "Two."), 1);
  ASSERT_EQ(qviSynthesize(h), 1);
  ASSERT_EQ(qviSynchronize(h), 1);
  EXPECT_EQ(texts(), std::vector<std::string>{"Two."});  // nothing changed: nothing sent

  ASSERT_EQ(qviSetParam(h, kQviTsLevel, 2), 0);
  engine->forget();
  ASSERT_EQ(qviAddText(h, "Three."), 1);
  ASSERT_EQ(qviSynthesize(h), 1);
  ASSERT_EQ(qviSynchronize(h), 1);
  EXPECT_EQ(texts(), (std::vector<std::string>{"`ts2", "Three."}));

  ASSERT_EQ(qviStop(h), 1);
  engine->forget();
  ASSERT_EQ(qviAddText(h, "Four."), 1);
  ASSERT_EQ(qviSynthesize(h), 1);
  ASSERT_EQ(qviSynchronize(h), 1);
  const std::vector<std::string> all = {"`ts2", "`da1", "`pp1", "`ty1", "`vg0", "`vh0", "`vb0",
                                        "`vf0", "`vr0", "`vy0", "`vs0", "`vv0", "Four."};
  EXPECT_EQ(texts(), all);
  EXPECT_FALSE(h->forceResend);
}

// The engine parameters go as server parameters 2 (language word), 0 (ts), 3 (da), 13 (pp), 4 (phoneme
// events), 1 (ty) and 14; the voice as 5 to 12.
TEST_F(ParameterSend, TheServerIsSentTheFirstValuesThenChangesThenEverythingAfterAStop) {
  spy.take();  // qviNew's own calls
  // The first send: six values whatever S holds, then nothing differs.
  ASSERT_EQ(qviAddText(h, "One."), 1);
  EXPECT_EQ(spy.take(), (std::vector<std::string>{setCall(0, 0, 0), setCall(0, 3, 1), setCall(0, 4, 0),
                                                  setCall(0, 1, 1), setCall(0, 13, 1), setCall(0, 14, 0), "text"}));
  ASSERT_EQ(qviAddText(h, "Two."), 1);
  EXPECT_EQ(spy.take(), std::vector<std::string>{"text"});

  ASSERT_EQ(qviSetParam(h, kQviTsLevel, 2), 0);
  ASSERT_EQ(qviSetParam(h, kQviDaOff, 1), 0);  // stored as 0
  ASSERT_EQ(qviSetParam(h, kQviTyMode, 0), 1);
  EXPECT_TRUE(spy.take().empty());  // nothing before the next text
  ASSERT_EQ(qviAddText(h, "Three."), 1);
  EXPECT_EQ(spy.take(), (std::vector<std::string>{setCall(0, 0, 2), setCall(0, 3, 0), setCall(0, 1, 0), "text"}));

  // After a stop every engine parameter, the language word twice, and all eight voice values.
  ASSERT_EQ(qviStop(h), 1);
  spy.take();
  ASSERT_EQ(qviAddText(h, "Four."), 1);
  std::vector<std::string> all = {setCall(0, 2, 65536), setCall(0, 0, 2),     setCall(0, 3, 0), setCall(0, 13, 1),
                                  setCall(0, 4, 0),     setCall(0, 2, 65536), setCall(0, 1, 0), setCall(0, 14, 0)};
  for (int k = 0; k < kVoiceParamCount; ++k) all.push_back(setCall(1, 5 + k, h->voice.params[k]));
  all.push_back("text");
  EXPECT_EQ(spy.take(), all);
  ASSERT_EQ(qviAddText(h, "Five."), 1);
  EXPECT_EQ(spy.take(), std::vector<std::string>{"text"});  // the resend was done once

  // Another language word under the same major number sends the word alone; another major number
  // sends setting 14 again although it did not change. (qviSetParam takes only the built-in language,
  // so P is written directly.)
  const std::int32_t third = 65536 + 3 * 256;
  h->params[kQviLanguageWord] = third;
  ASSERT_EQ(qviAddText(h, "Six."), 1);
  EXPECT_EQ(spy.take(), (std::vector<std::string>{setCall(0, 2, third), "text"}));
  h->params[kQviLanguageWord] = 2 * 65536;
  ASSERT_EQ(qviAddText(h, "Seven."), 1);
  EXPECT_EQ(spy.take(), (std::vector<std::string>{setCall(0, 2, 2 * 65536), setCall(0, 14, 0), "text"}));
  EXPECT_EQ(h->sent[kQviLanguageWord], 2 * 65536);
}

// Each element is handed over behind its own snapshot's sends, all inside one block; an element's
// annotations reach S with its text, so the next snapshot does not send them again.
TEST_F(ParameterSend, TheManualQueueSendsEachSnapshotBeforeItsTextInsideOneBlock) {
  ASSERT_EQ(qviAddText(h, "First."), 1);
  ASSERT_EQ(qviSetParam(h, kQviManualMode, 1), 0);
  ASSERT_EQ(qviSetParam(h, kQviAnnotatedInput, 1), 0);
  spy.take();
  ASSERT_EQ(qviAddText(h, "a `vs100 b"), 1);
  ASSERT_EQ(qviSetParam(h, kQviAnnotatedInput, 0), 1);
  ASSERT_EQ(qviSetParam(h, kQviTsLevel, 1), 0);
  ASSERT_EQ(qviAddText(h, "plain"), 1);
  EXPECT_TRUE(spy.take().empty());  // held back
  ASSERT_EQ(qviSynthesize(h), 1);
  EXPECT_EQ(spy.take(), (std::vector<std::string>{"block", "text", setCall(0, 0, 1), "text", "unblock"}));
  ASSERT_EQ(qviSynchronize(h), 1);
  // An empty queue is no hand-over: no block.
  ASSERT_EQ(qviSynthesize(h), 1);
  EXPECT_TRUE(spy.take().empty());
}

TEST_F(ParameterSend, ManualQueueElementsKeepTheStateBeforeTheirOwnText) {
  ASSERT_EQ(qviSetParam(h, kQviManualMode, 1), 0);
  ASSERT_EQ(qviSetParam(h, kQviAnnotatedInput, 1), 0);
  const std::int32_t before = h->voice.params[6];
  ASSERT_EQ(qviAddText(h, "a `vs100 b"), 1);
  ASSERT_EQ(qviSetParam(h, kQviAnnotatedInput, 0), 1);
  ASSERT_EQ(qviAddText(h, "plain"), 1);
  ASSERT_NE(h->head, nullptr);
  ASSERT_NE(h->head->next, nullptr);
  EXPECT_EQ(h->head->voice.params[6], before);
  EXPECT_EQ(h->head->next->voice.params[6], 100);
  EXPECT_EQ(h->head->next->params[kQviAnnotatedInput], 0);
  EXPECT_EQ(processManualQueue(*h), 1);
  EXPECT_EQ(h->head, nullptr);
  ASSERT_EQ(qviSynthesize(h), 1);
  ASSERT_EQ(qviSynchronize(h), 1);
  const std::vector<std::string> given = texts();
  ASSERT_GE(given.size(), 2u);
  EXPECT_EQ(given.back(), "plain");
  EXPECT_EQ(h->sentVoice.params[6], 100);
  // An empty queue answers 1 without a block.
  EXPECT_EQ(processManualQueue(*h), 1);
}

TEST_F(ParameterSend, AnnotationsAreFollowedAndRewritten) {
  struct Case {
    const char* text;
    std::int32_t units;
    const char* rewritten;
    int voiceParam;
    std::int32_t value;
  };
  const Case cases[] = {
      {"`vs9999 x", 0, "`vs250 x", 6, 250}, {"`vv7 x", 0, "`vv7 x", 7, 7}, {"`vv9 x", 1, "`vv9 x", 7, 9},
      {"`vh500", 0, "`vh500", 1, 100},      {"`vb-5", 0, "`vb-5", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VoicePreset v;
    std::int32_t q[kPublicParamCount] = {};
    q[kQviLanguageWord] = 65536;
    char text[64];
    std::snprintf(text, sizeof text, "%s", c.text);
    scanAnnotations(v, q, nullptr, nullptr, c.units, text);
    EXPECT_STREQ(text, c.rewritten);
    EXPECT_EQ(v.params[c.voiceParam], c.value);
  }
  // v2 copies preset 2 with its name; v9 nothing; the settings reach both copies.
  VoicePreset v, u;
  std::int32_t q[kPublicParamCount] = {}, r[kPublicParamCount] = {};
  q[kQviLanguageWord] = 65536;
  char text[] = "`v9 `v2 `ts3 `da0 `pp1 `ty0 `l1.0";
  scanAnnotations(v, q, &u, r, 0, text);
  EXPECT_STREQ(v.name, "Adult Female 1");
  EXPECT_STREQ(u.name, "Adult Female 1");
  EXPECT_EQ(q[kQviTsLevel], 3);
  EXPECT_EQ(r[kQviTsLevel], 3);
  EXPECT_EQ(q[kQviDaOff], 0);
  EXPECT_EQ(q[kQviPpMode], 1);
  EXPECT_EQ(q[kQviTyMode], 0);
  EXPECT_EQ(r[kQviLanguageWord], 65536);
  VoicePreset w;
  char nine[] = "`v9";
  scanAnnotations(w, q, nullptr, nullptr, 0, nine);
  EXPECT_STREQ(w.name, "");
}

}  // namespace
}  // namespace miravel::tts::test
