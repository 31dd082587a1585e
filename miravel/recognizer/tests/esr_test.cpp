/*
 * Drives one recognition engine instance through its public calls, and where a test must act as
 * the engine's own side, through its internals under the instance lock. The fixture builds
 * generated resource images and pass-through modules, so outcomes depend on queueing, framing and
 * state rather than on acoustics. A decoding test creates the engine, starts the task, listens,
 * enqueues samples, stops listening, waits for the result and stops the task. Results come back
 * through a plain function into atomic counters, which the test thread polls while the engine task
 * works. Instance 0 is shared by the whole process, so it has to be destroyed before the next test
 * creates its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_api.h"
#include "engine_data.h"
#include "esr_internal.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/writer/writer.h"
#include "passthrough.h"

namespace writer = miravel::recognizer::writer;
namespace layout = miravel::recognizer::layout;

namespace {

// Samples per frame. Sample counts are multiples of it, so the frames reported at the end can be
// checked exactly.
constexpr std::uint32_t kFrame = 8;
// A sample is 16 bits, so the byte counts passed to esrEnqueuePCM are twice the number of samples.
const EsrPcmAttrs kPcm{11025, 16, 1};

std::atomic<int> gFrames{0};
std::atomic<int> gResults{0};
void onResult(std::int32_t, std::int32_t, std::int32_t, std::int32_t, const void*, std::int32_t frames) {
  // Frames are added before the result is counted, so a test that has seen gResults rise reads a
  // gFrames that already includes that result.
  gFrames += frames;
  ++gResults;
}

// A generated "engdata.bin", loaded and handed over as the application does. The front end runs
// before the stages behind it whenever it has samples: as in the player's data, their queues hold
// more frames than a full audio queue makes, so samples queued while the engine task lagged lose
// no frame and no end of an utterance.
EngineData engdata() {
  EngineData d = EngineData::described("collection 1\nengdata m1 8 4096\n");
  writer::replaceImage(d.images, layout::kResCQ, "m1", layout::kBlkFrameQueue, writer::u32s({16384, 2, 0}));
  writer::replaceImage(d.images, layout::kResRQ, "m1", layout::kBlkFeatureQueue, writer::u32s({16384, 2, 0}));
  return d;
}

struct Esr : ::testing::Test {
  EngineData data = engdata();
  // Starts away from 0 so that a successful create can be seen to write the handle.
  std::uint32_t h = 99;
  void SetUp() override {
    installPassThroughModules();
    // The counters are globals that outlive a test, so each test starts them from zero.
    gFrames = 0;
    gResults = 0;
  }
  // esrDestroy refuses while the task runs or a callback is registered, so the task is stopped and
  // both lists are emptied first. An instance left behind would make the next create fail with
  // ESR_INSTANCE_LIMIT. Tests that destroyed the engine themselves find no instance and skip all
  // this.
  void TearDown() override {
    if (esrInstance(0)) {
      EsrEngineInstance* e = esrInstance(0);
      if (e->state == ESR_RUNNING) esrStopEngineTask(0);
      while (e->errorCbs) esrUnregisterErrorCB(0, e->errorCbs->fn, nullptr);
      while (e->audioCbs) esrUnregisterAudioCB(0, e->audioCbs->fn, nullptr);
      EXPECT_EQ(esrDestroy(0, nullptr), 0u);
    }
  }
  void create() { ASSERT_EQ(esrCreate(&h, data.init(), &kPcm, nullptr), 0u); }

  // What the recognition interface will do to listen: a recognition service on the audio input,
  // switched on, the microphone on and audio counted.
  std::int32_t listen() {
    EsrEngineInstance* e = esrInstance(0);
    // The calls up to esrUnlock work on the engine directly, and a started engine task uses the
    // same objects, so the lock covers them as one step.
    esrLock(e);
    std::int32_t svc = eseInstallRecognitionService(e->taskHandle, &e->table);
    e->audioHandle = eseRequestInputAudio(e->taskHandle, &e->table);
    e->audioUsers = 1;
    EXPECT_GT(svc, 0);
    EXPECT_GT(e->audioHandle, 0);
    EXPECT_EQ(serviceConnectAudio(e->audioHandle, svc), 0);
    EXPECT_EQ(recognitionRegisterResultListener(svc, onResult), 0);
    EXPECT_EQ(serviceOn(svc), 0);
    EXPECT_EQ(audioInMicOn(e->audioHandle), 0);
    esrUnlock(e);
    // Counts a listener; with none counted, esrEnqueuePCM answers ESR_WRONG_STATE.
    EXPECT_EQ(esrAudioState(0, 0), 0u);
    return svc;
  }
  // Ends the utterance but leaves the service and the audio input installed; a caller that listens
  // again on the same engine has to remove them itself.
  void stopListening(std::int32_t svc) {
    EsrEngineInstance* e = esrInstance(0);
    EXPECT_EQ(esrAudioState(0, 1), 0u);
    esrLock(e);
    EXPECT_EQ(audioInMicOff(e->audioHandle), 0);
    EXPECT_EQ(serviceOff(svc), 0);
    esrUnlock(e);
    // Woken after the lock is released, so the engine task can take it at once and handle what was
    // just queued.
    esrWake(e);
  }
  static bool waitFor(const std::atomic<int>& v, int want) {
    // Polls at most 2000 times 5 ms, about ten seconds, so a lost result fails the test instead of
    // hanging it.
    for (int i = 0; i < 2000 && v.load() < want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return v.load() >= want;
  }
};

}  // namespace

TEST_F(Esr, CreateChecksItsArguments) {
  struct Case {
    const char* name;
    void (*spoil)(EsrInitData&, EsrPcmAttrs&);
    std::uint32_t rc;
  };
  // Static because the case's lambda captures nothing, and because the init data keeps a bare
  // pointer into these bytes.
  static writer::Bytes wrongType = writer::resourceImage("RESSD_", "m1", 1, 3, writer::u32s({8}));
  const Case cases[] = {
      {"mask 2048", [](EsrInitData& d, EsrPcmAttrs&) { d.ulMask = 2048; }, ESR_NOT_SUPPORTED},
      {"wrong image type",
       [](EsrInitData& d, EsrPcmAttrs&) {
         d.pImages[0] = wrongType.data();
         d.ulSizes[0] = static_cast<std::uint32_t>(wrongType.size());
       },
       ESR_BAD_RESOURCES},
      {"image size too small", [](EsrInitData& d, EsrPcmAttrs&) { d.ulSizes[3] = 10; }, ESR_BAD_RESOURCES},
      {"8 bits", [](EsrInitData&, EsrPcmAttrs& p) { p.ulBitsPerSample = 8; }, ESR_BAD_BITS},
      {"2 channels", [](EsrInitData&, EsrPcmAttrs& p) { p.ulChannels = 2; }, ESR_BAD_CHANNELS},
  };
  for (const auto& c : cases) {
    // Fresh data for each case, since spoil writes into the init structure that this object hands
    // out.
    EngineData d = engdata();
    EsrPcmAttrs pcm = kPcm;
    EsrInitData* init = d.init();
    c.spoil(*init, pcm);
    std::uint32_t handle = 5;
    EXPECT_EQ(esrCreate(&handle, init, &pcm, nullptr), c.rc) << c.name;
    // A refused create must publish neither an instance nor a resource table; the create() after
    // the loop succeeds only if the slot is still free.
    EXPECT_EQ(esrInstance(0), nullptr) << c.name;
    EXPECT_EQ(esrCurrentResourceTable(), nullptr) << c.name;
  }
  create();
  EXPECT_EQ(h, 0u);
  std::uint32_t h2 = 7;
  EXPECT_EQ(esrCreate(&h2, data.init(), &kPcm, nullptr), ESR_INSTANCE_LIMIT);
  EXPECT_EQ(esrInstance(0)->initData, data.init());  // the first engine is untouched
}

TEST_F(Esr, Attributes) {
  EsrAttrs attrs{};
  // A bit in Valid says which value is supplied, but the bit number is not always the word index:
  // bit 0 uses word 0, while bit 5 uses word 4 and bit 9 word 8.
  attrs.Valid = (1u << 5) | (1u << 0);
  attrs.ulValue[0] = 2000;  // engine attribute 1
  attrs.ulValue[4] = 2;     // bit 5: listening mode 2
  ASSERT_EQ(esrCreate(&h, data.init(), &kPcm, &attrs), 0u);
  // Each accepted attribute has its bit cleared, so 0 means both were taken; a refused one keeps
  // its bit, which the cases below check as left.
  EXPECT_EQ(attrs.Valid, 0u);
  EsrEngineInstance* e = esrInstance(0);
  EXPECT_EQ(e->stored[5], 2u);
  auto* task = static_cast<EseEngineTask*>(EseEngine::get().registry()->lookup(e->taskHandle));
  EXPECT_EQ(task->attr(1), 2000);

  struct Case {
    const char* name;
    std::uint32_t valid;
    int word;
    std::uint32_t value;
    std::uint32_t rc;
    std::uint32_t left;
  };
  const Case cases[] = {
      {"bit 3 never accepted", 1u << 3, 0, 0, ESR_NOT_SUPPORTED, 1u << 3},
      {"bit 9 at 299", 1u << 9, 8, 299, ESR_BAD_VALUE, 1u << 9},
      {"bit 9 at 300", 1u << 9, 8, 300, 0, 0},
      {"bit 6 at 11", 1u << 6, 5, 11, ESR_BAD_VALUE, 1u << 6},
      {"bit 1 zero", 1u << 1, 1, 0, ESR_BAD_VALUE, 1u << 1},
      {"bit 12 unknown", 1u << 12, 0, 0, ESR_NOT_SUPPORTED, 1u << 12},
  };
  for (const auto& c : cases) {
    EsrAttrs a{};
    a.Valid = c.valid;
    a.ulValue[c.word] = c.value;
    EXPECT_EQ(esrSetAttrs(0, &a), c.rc) << c.name;
    EXPECT_EQ(a.Valid, c.left) << c.name;
  }
  // stored[0] is a mask of the accepted bits. The refused 11 leaves bit 6 unset, while bit 9 is
  // set by the 300 that follows the refused 299.
  EXPECT_FALSE(e->stored[0] & (1u << 6));
  EXPECT_TRUE(e->stored[0] & (1u << 9));
  EXPECT_EQ(esrSetAttrs(3, &attrs), ESR_BAD_HANDLE);
}

TEST_F(Esr, CallbackListsAndDestroyRefusals) {
  create();
  auto cbA = [](std::uint32_t, std::uint32_t, void*) { return 1; };
  // Same body as cbA but a separate function, so unregistering it must find nothing although cbA
  // is listed.
  auto cbB = [](std::uint32_t, std::uint32_t, void*) { return 1; };
  int userA = 1;
  ASSERT_EQ(esrRegisterErrorCB(0, cbA, &userA), 0u);
  // The function alone identifies an entry: a different user pointer does not make it a new one.
  EXPECT_EQ(esrRegisterErrorCB(0, cbA, nullptr), ESR_ALREADY_REGISTERED);
  EXPECT_EQ(esrRegisterErrorCB(0, nullptr, nullptr), ESR_NO_CALLBACK);
  EXPECT_EQ(esrUnregisterErrorCB(0, cbB, nullptr), ESR_NOT_REGISTERED);
  EXPECT_EQ(esrRegisterErrorCB(1, cbA, nullptr), ESR_BAD_HANDLE);
  auto audio = [](std::uint32_t, std::uint32_t, void*) {};
  ASSERT_EQ(esrRegisterAudioCB(0, audio, nullptr), 0u);

  // Refusals leave everything shared as it was.
  const EseResourceTable* table = esrCurrentResourceTable();
  ASSERT_NE(table, nullptr);
  // Both lists are filled here, and the error callbacks are reported first.
  EXPECT_EQ(esrDestroy(0, nullptr), ESR_ERROR_CBS_REGISTERED);
  void* user = nullptr;
  ASSERT_EQ(esrUnregisterErrorCB(0, cbA, &user), 0u);
  EXPECT_EQ(user, &userA);
  EXPECT_EQ(esrDestroy(0, nullptr), ESR_AUDIO_CBS_REGISTERED);
  EXPECT_EQ(esrCurrentResourceTable(), table);
  EXPECT_STREQ(esrKeptModelName(), "m1");
  EXPECT_EQ(esrLastEngine(), esrInstance(0));
  ASSERT_EQ(esrUnregisterAudioCB(0, audio, nullptr), 0u);

  EsrInitData* back = nullptr;
  ASSERT_EQ(esrDestroy(0, &back), 0u);
  // Destroy hands back the very pointer given to create; the fixture still owns the data behind
  // it.
  EXPECT_EQ(back, data.init());
  EXPECT_EQ(esrLastEngine(), nullptr);
  EXPECT_EQ(esrCurrentResourceTable(), nullptr);
  EXPECT_EQ(esrKeptModelName(), nullptr);
  EXPECT_EQ(esrDestroy(0, nullptr), ESR_BAD_HANDLE);
}

TEST_F(Esr, TaskAndPcmStateErrors) {
  create();
  EXPECT_EQ(esrStopEngineTask(0), ESR_TASK_NOT_RUNNING);
  std::int16_t pcm[4] = {};
  std::uint32_t used = 0;
  // Eight bytes are four whole samples, so only the missing listener can cause the refusal.
  EXPECT_EQ(esrEnqueuePCM(0, pcm, 8, &used), ESR_WRONG_STATE);  // nobody listens
  EsrTaskInfo info{9, 9};
  ASSERT_EQ(esrStartEngineTask(0, &info, 1024), 0u);
  EXPECT_EQ(info.ulStarted, 1u);
  EXPECT_EQ(esrStartEngineTask(0, &info, 1024), ESR_TASK_STATE);
  EXPECT_EQ(esrDestroy(0, nullptr), ESR_TASK_STATE);  // the task still runs
  ASSERT_EQ(esrAudioState(0, 0, false), 0u);
  // Three bytes would split a 16-bit sample; a count of zero gets a different code.
  EXPECT_EQ(esrEnqueuePCM(0, pcm, 3, &used), ESR_BAD_BYTE_COUNT);
  EXPECT_EQ(esrEnqueuePCM(0, pcm, 0, &used), ESR_BAD_VALUE);
  EXPECT_EQ(esrEnqueuePCM(5, pcm, 8, &used), ESR_BAD_HANDLE);
  ASSERT_EQ(esrAudioState(0, 1, false), 0u);
  ASSERT_EQ(esrStopEngineTask(0), 0u);
  EXPECT_EQ(esrStopEngineTask(0), ESR_TASK_NOT_RUNNING);
  ASSERT_EQ(esrStartEngineTask(0, &info, 1024), 0u);  // and again
}

TEST_F(Esr, EngineTaskDecodesEnqueuedPcm) {
  create();
  EsrTaskInfo info{};
  ASSERT_EQ(esrStartEngineTask(0, &info, 1024), 0u);
  std::int32_t svc = listen();
  std::vector<std::int16_t> pcm(kFrame * 6, 300);
  std::uint32_t used = 0;
  ASSERT_EQ(esrEnqueuePCM(0, pcm.data(), static_cast<std::uint32_t>(pcm.size() * 2), &used), 0u);
  EXPECT_EQ(used, pcm.size() * 2);
  // The result comes with the end of the utterance, so listening has to stop before the wait.
  stopListening(svc);
  ASSERT_TRUE(waitFor(gResults, 1));
  EXPECT_EQ(gFrames.load(), 6);
  ASSERT_EQ(esrStopEngineTask(0), 0u);
}

TEST_F(Esr, AFullQueueTakesWhatFits) {
  create();
  std::int32_t svc = listen();  // no engine task: nothing drains the queue
  std::vector<std::int16_t> pcm(5000, 1);
  std::uint32_t used = 77;
  // A block that does not fit is refused whole: used goes from 77 to 0, and the 2000 bytes tried
  // next still find room.
  EXPECT_EQ(esrEnqueuePCM(0, pcm.data(), 10000, &used), ESR_QUEUE_FULL);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(esrEnqueuePCM(0, pcm.data(), 2000, &used), 0u);
  EXPECT_EQ(used, 2000u);
  (void)svc;
}

// Samples queued while the engine task lags are turned into frames all at once before the stages
// behind the front end run: a whole audio queue reaches the decoder, with its end.
TEST_F(Esr, AFullAudioQueueReachesTheDecoderWhole) {
  create();
  std::int32_t svc = listen();  // no engine task yet: the samples wait
  std::vector<std::int16_t> pcm(kFrame, 300);
  std::uint32_t used = 0;
  // Each accepted call adds exactly one frame and the loop ends at the first refusal, so this is
  // the number the decoder must report.
  int frames = 0;
  while (esrEnqueuePCM(0, pcm.data(), static_cast<std::uint32_t>(pcm.size() * 2), &used) == 0) ++frames;
  ASSERT_GT(frames, 100);
  stopListening(svc);
  EsrTaskInfo info{};
  ASSERT_EQ(esrStartEngineTask(0, &info, 1024), 0u);
  ASSERT_TRUE(waitFor(gResults, 1));
  EXPECT_EQ(gFrames.load(), frames);
  ASSERT_EQ(esrStopEngineTask(0), 0u);
}

TEST_F(Esr, ErrorCallbacksNewestFirstUntilOneReturnsZero) {
  create();
  // Static because the callbacks are plain functions without captures, and therefore cleared by
  // hand before use.
  static std::vector<int> order;
  static std::atomic<int> calls{0};
  order.clear();
  calls = 0;
  auto first = [](std::uint32_t, std::uint32_t code, void*) {
    order.push_back(1000 + static_cast<int>(code));
    ++calls;
    return 1;
  };
  auto second = [](std::uint32_t, std::uint32_t code, void*) {
    order.push_back(2000 + static_cast<int>(code));
    ++calls;
    return 0;
  };
  auto third = [](std::uint32_t, std::uint32_t code, void*) {
    order.push_back(3000 + static_cast<int>(code));
    ++calls;
    return 1;
  };
  ASSERT_EQ(esrRegisterErrorCB(0, first, nullptr), 0u);
  ASSERT_EQ(esrRegisterErrorCB(0, second, nullptr), 0u);
  ASSERT_EQ(esrRegisterErrorCB(0, third, nullptr), 0u);
  EsrTaskInfo info{};
  ASSERT_EQ(esrStartEngineTask(0, &info, 1024), 0u);
  EsrEngineInstance* e = esrInstance(0);
  auto* task = static_cast<EseEngineTask*>(EseEngine::get().registry()->lookup(e->taskHandle));
  // Errors raised as a module would raise them: on the engine's side, with the lock held.
  esrLock(e);
  task->listeners()->error(-4);    // queue full: 100
  task->listeners()->error(-116);  // never reaches the callbacks
  task->listeners()->error(-5);    // 102
  esrUnlock(e);
  esrWake(e);
  // Two codes get through and each reaches two callbacks, which makes four calls.
  ASSERT_TRUE(waitFor(calls, 4));
  // Stopped before order is read, because the vector has no lock of its own and the callbacks
  // append to it.
  ASSERT_EQ(esrStopEngineTask(0), 0u);
  // For 100 the newest callback gives 3100 and the next gives 2100 and returns 0, so the oldest is
  // not called; 102 goes the same way.
  EXPECT_EQ(order, (std::vector<int>{3100, 2100, 3102, 2102}));
}

TEST_F(Esr, AudioStateCountsListeners) {
  create();
  static std::vector<int> calls;
  calls.clear();
  auto cb = [](std::uint32_t, std::uint32_t state, void*) { calls.push_back(static_cast<int>(state)); };
  ASSERT_EQ(esrRegisterAudioCB(0, cb, nullptr), 0u);
  EXPECT_EQ(esrAudioState(0, 0), 0u);
  EXPECT_EQ(esrAudioState(0, 0), 0u);
  EXPECT_EQ(esrAudioState(0, 1), 0u);  // not the last: nobody is asked to stop
  EXPECT_EQ(esrAudioState(0, 1), 0u);
  EXPECT_EQ(esrAudioState(0, 1), 0u);  // nothing on: nothing happens
  // The count runs 1, 2, 1, 0. Both additions are announced as 0, but only the removal that
  // reaches zero is announced as 1.
  EXPECT_EQ(calls, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(esrInstance(0)->audioOn.load(), 0);
}

TEST(EsrHelpers, EngineCodesAndMillisecondsToFrames) {
  // Several engine codes share one interface code, as -94 and -51 do with 109, and the unlisted
  // -999 gets the same 4 as -1.
  const std::pair<int, unsigned> codes[] = {{-105, 106}, {-94, 109}, {-51, 109}, {-31, 107}, {-20, 18},
                                            {-18, 105},  {-17, 104}, {-10, 1},   {-9, 103},  {-5, 102},
                                            {-4, 100},   {-3, 101},  {-1, 4},    {-999, 4}};
  for (auto [engine, iface] : codes) EXPECT_EQ(esrMapEngineCode(engine), iface) << engine;
  // 11025 Hz, 110-sample frames: 2R/1000 = 22, F/22 = 5.
  EXPECT_EQ(esrMsToFrames(300, 11025, 110), ((300 + 5) * 11025) / (110 * 1000));
  EXPECT_EQ(esrMsToFrames(1000, 11025, 110), ((1000 + 5) * 11025) / 110000);
  // F/22 is 909 here, and 909 x 11025 / 20000000 truncates to 0, so the 1 shows a lower limit of
  // one frame.
  EXPECT_EQ(esrMsToFrames(0, 11025, 20000), 1);
}

TEST_F(Esr, PcmFromAnotherThreadWhileTheEngineStartsStopsAndListens) {
  create();
  EsrEngineInstance* e = esrInstance(0);
  // This extra count lasts through all the rounds, so stopListening never takes the last one and
  // the feeding thread never meets ESR_WRONG_STATE.
  ASSERT_EQ(esrAudioState(0, 0, false), 0u);  // audio counted on, so enqueueing is allowed
  std::atomic<bool> done{false};
  std::atomic<int> calls{0};
  // Capture buffers arrive at about three times real time, as the wave-message thread would.
  struct Joiner {
    std::atomic<bool>& done;
    std::thread t;
    // A failed ASSERT returns from the test early, and destroying a joinable std::thread would end
    // the process. The object is declared after done and calls, so it is destroyed, and the thread
    // joined, while both still exist.
    ~Joiner() {
      done = true;
      if (t.joinable()) t.join();
    }
  } wave{done, std::thread([&] {
           // 32 samples last about 2.9 ms at 11025 Hz and are sent after each 1 ms sleep.
           std::vector<std::int16_t> pcm(kFrame * 4, 7);
           while (!done) {
             std::uint32_t used = 0;
             std::uint32_t rc = esrEnqueuePCM(0, pcm.data(), static_cast<std::uint32_t>(pcm.size() * 2), &used);
             EXPECT_TRUE(rc == 0 || rc == ESR_QUEUE_FULL || rc == ESR_INTERNAL) << rc;
             ++calls;
             std::this_thread::sleep_for(std::chrono::milliseconds(1));
           }
         })};
  for (int round = 0; round < 3; ++round) {
    EsrTaskInfo info{};
    ASSERT_EQ(esrStartEngineTask(0, &info, 1024), 0u);
    std::int32_t svc = listen();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stopListening(svc);
    // gResults is not reset between rounds, so each round waits for one more than the last.
    ASSERT_TRUE(waitFor(gResults, round + 1));
    esrLock(e);
    // listen() installs a new service and audio input each round, so this round's are removed
    // first, under the lock because the task is still running.
    EXPECT_EQ(eseUninstallService(svc), 0);
    EXPECT_EQ(eseReleaseAudio(e->audioHandle), 0);
    e->audioHandle = 0;
    esrUnlock(e);
    ASSERT_EQ(esrStopEngineTask(0), 0u);
  }
  done = true;
  // Joined before the last listener is removed, since a later enqueue would return a code the
  // thread does not accept.
  wave.t.join();
  EXPECT_GT(calls.load(), 0);
  ASSERT_EQ(esrAudioState(0, 1, false), 0u);
}
