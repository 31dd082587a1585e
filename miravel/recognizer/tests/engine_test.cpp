/*
 * Drives the engine through its call interface with pass-through modules in the chain, and checks
 * return codes, events and the sharing of modules. A typical test installs services against a
 * table built from generated images, connects audio and feeds samples; calls such as serviceOff
 * put markers into the stream, and the modules work through them when drain() steps the scheduler.
 * Results, ends, errors and states come back through plain function listeners that append to the
 * global gEvents, which the fixture clears before each test. The resource lookup is tested on byte
 * tables built by hand, without an open engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine_data.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/writer/writer.h"
#include "module_maker_fake.h"
#include "passthrough.h"

namespace writer = miravel::recognizer::writer;

namespace {

// The second number packs kind and detail as kind * 1000 + detail, so a detail must stay below
// 1000 to keep the kinds apart: a result of 5 frames is 1005, state 8 is 5008. Error codes are
// negative and are subtracted, so code -5 becomes 3005 from the task and 4005 from a service.
std::vector<std::pair<int, int>> gEvents;  // (handle, what)
enum { kResult = 1, kEnd = 2, kTaskError = 3, kServiceError = 4, kState = 5 };

void onResult(std::int32_t h, std::int32_t, std::int32_t, std::int32_t, const void*, std::int32_t frames) {
  gEvents.push_back({h, kResult * 1000 + frames});
}
void onEnd(std::int32_t h) { gEvents.push_back({h, kEnd * 1000}); }
std::int32_t onTaskError(std::int32_t h, std::int32_t code) {
  gEvents.push_back({h, kTaskError * 1000 - code});
  return 0;
}
std::int32_t onServiceError(std::int32_t h, std::int32_t code) {
  gEvents.push_back({h, kServiceError * 1000 - code});
  return 0;
}
void onState(std::int32_t h, std::int32_t s) { gEvents.push_back({h, kState * 1000 + s}); }

constexpr std::uint32_t kFrame = 8;

// Members are initialised in the order of their declaration, so data must stand before table,
// which points into it.
struct Engine : ::testing::Test {
  EngineData data{"m1", kFrame, 1024};
  const EseResourceTable* table = data.table();
  std::int32_t task = 0;

  void SetUp() override {
    installPassThroughModules();
    task = eseOpen(nullptr);
    // Handles start at 1 again in every test because the registry goes away when the engine is
    // closed, which TearDown checks.
    ASSERT_EQ(task, 1);
    gEvents.clear();
  }
  void TearDown() override {
    // Some tests close the engine themselves, so it is closed here only if still open. The checks
    // that follow hold in both cases: a registry or chain manager left over would carry state into
    // the next test.
    if (EseEngine::get().isOpen()) {
      EXPECT_EQ(eseClose(task), 0);
    }
    EXPECT_EQ(EseRegistry::existing(), nullptr);
    EXPECT_EQ(EseChainManager::existing(), nullptr);
  }
  EseChainManager* cm() { return EseEngine::get().chainManager(); }
  EseRegistryObject* obj(std::int32_t h) { return EseEngine::get().registry()->lookup(h); }
  // The cast is unchecked, so kind must name a module. The queues of the chain are fetched with
  // findModule and cast to their own type instead.
  EseModule* moduleOf(std::int32_t service, std::int32_t kind) {
    return static_cast<EseModule*>(cm()->findModule(obj(service), kind));
  }
  // Runs the task's modules until none is ready.
  int drain() {
    // step() returns 0 for as long as it found a module to run. The bound keeps a module that
    // stays ready for ever from hanging the test run.
    int steps = 0;
    while (EseEngine::get().scheduler()->step(task) == 0 && steps < 100000) ++steps;
    return steps;
  }
  // A recognition service connected to a new audio input.
  std::pair<std::int32_t, std::int32_t> listener() {
    // EXPECT is used here and in feed() rather than ASSERT where a value must be returned, since a
    // failing ASSERT returns without one and compiles only in void functions.
    std::int32_t svc = eseInstallRecognitionService(task, table);
    std::int32_t audio = eseRequestInputAudio(task, table);
    EXPECT_GT(svc, 0);
    EXPECT_GT(audio, 0);
    EXPECT_EQ(serviceConnectAudio(audio, svc), 0);
    return {svc, audio};
  }
  // Puts all frames in as one block: 5 frames are 40 samples. The put returns the number of
  // samples taken, so the microphone must be on and a service must be reading, or it returns 0 and
  // the check fails.
  void feed(std::int32_t audio, int frames) {
    std::vector<std::int16_t> pcm(frames * kFrame, 100);
    EXPECT_EQ(audioInPcmPutDi(audio, pcm.data(), static_cast<std::int32_t>(pcm.size())),
              frames * static_cast<int>(kFrame));
    EXPECT_EQ(audioInPcmReady(audio), 0);
  }
};

}  // namespace

TEST_F(Engine, OneUtteranceRunsThroughTheChain) {
  auto [svc, audio] = listener();
  ASSERT_EQ(recognitionRegisterResultListener(svc, onResult), 0);
  ASSERT_EQ(serviceRegisterEndListener(svc, onEnd), 0);
  ASSERT_EQ(serviceOn(svc), 0);
  ASSERT_EQ(audioInMicOn(audio), 0);
  feed(audio, 5);
  ASSERT_EQ(audioInMicOff(audio), 0);
  // The stop travels through the chain as a marker behind the audio. Nothing has run yet, so the
  // service is still stopping here and becomes off only in drain().
  ASSERT_EQ(serviceOff(svc), 0);
  std::int32_t state = -1;
  ASSERT_EQ(serviceQuery(svc, 6, &state), 0);
  EXPECT_EQ(state, ESE_STOPPING);
  drain();
  ASSERT_EQ(serviceQuery(svc, 6, &state), 0);
  EXPECT_EQ(state, ESE_OFF);  // the stop marker has passed the decoder
  ASSERT_EQ(gEvents.size(), 2u);
  // The five frames fed arrive as one result of five frames, and the result comes before the end.
  EXPECT_EQ(gEvents[0], std::make_pair(svc, kResult * 1000 + 5));
  EXPECT_EQ(gEvents[1], std::make_pair(svc, kEnd * 1000));
  // Every module has left its input again; a second utterance works the same way.
  EXPECT_EQ(moduleOf(svc, ESE_FRONT_END)->readerSlot(), -1);
  gEvents.clear();
  ASSERT_EQ(serviceOn(svc), 0);
  ASSERT_EQ(audioInMicOn(audio), 0);
  feed(audio, 3);
  // The microphone stays on this time: the service's own stop is enough to end the utterance. The
  // listeners registered for the first utterance still serve the second.
  ASSERT_EQ(serviceOff(svc), 0);
  drain();
  ASSERT_EQ(gEvents.size(), 2u);
  EXPECT_EQ(gEvents[0].second, kResult * 1000 + 3);
}

TEST_F(Engine, TwoServicesShareTheFrontOfTheChain) {
  std::int32_t a = eseInstallRecognitionService(task, table);
  std::int32_t b = eseInstallRecognitionService(task, table);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  // Services installed from the same table share everything in front of the decoder, and each
  // sharer holds one reference. Only the decoders are separate.
  for (int kind : {ESE_FRONT_END, ESE_FEATURE_STAGE, ESE_FRAME_QUEUE, ESE_FEATURE_QUEUE}) {
    EXPECT_EQ(cm()->findModule(obj(a), kind), cm()->findModule(obj(b), kind)) << kind;
    EXPECT_EQ(cm()->findModule(obj(a), kind)->refCount(), 2) << kind;
  }
  EXPECT_NE(moduleOf(a, ESE_RECO_DECODER), moduleOf(b, ESE_RECO_DECODER));
  EXPECT_EQ(moduleOf(a, ESE_FRONT_END)->priority(), 999);
  EXPECT_EQ(eseUninstallService(a), 0);
  EXPECT_EQ(cm()->findModule(obj(b), ESE_FRONT_END)->refCount(), 1);

  // A service connected to other audio than its sharer gets elements of its own.
  std::int32_t c = eseInstallRecognitionService(task, table);
  std::int32_t audio1 = eseRequestInputAudio(task, table);
  std::int32_t audio2 = eseRequestInputAudio(task, table);
  ASSERT_EQ(serviceConnectAudio(audio1, b), 0);
  // b took audio1 while c had no audio yet, and that alone does not part them. Only when c takes a
  // different input must it leave the shared elements, which brings b's reference count back to 1.
  ASSERT_EQ(moduleOf(c, ESE_FRONT_END), moduleOf(b, ESE_FRONT_END));
  ASSERT_EQ(serviceConnectAudio(audio2, c), 0);
  EXPECT_NE(moduleOf(c, ESE_FRONT_END), moduleOf(b, ESE_FRONT_END));
  EXPECT_EQ(moduleOf(b, ESE_FRONT_END)->refCount(), 1);
  EXPECT_EQ(eseReleaseAudio(audio1), ESE_IN_USE);  // b is still connected
}

TEST_F(Engine, SchedulerChoosesByPriorityThenLoad) {
  auto [svc, audio] = listener();
  ASSERT_EQ(serviceOn(svc), 0);
  EseScheduler* s = EseEngine::get().scheduler();
  EseModule* fe = moduleOf(svc, ESE_FRONT_END);
  EseModule* fs = moduleOf(svc, ESE_FEATURE_STAGE);
  EseModule* dec = moduleOf(svc, ESE_RECO_DECODER);
  EXPECT_EQ(s->choose(0), nullptr);  // the task is not running: its modules are never chosen
  EXPECT_EQ(s->choose(task + 1), nullptr);
  EXPECT_EQ(s->choose(task), fe);  // 999 wins whatever the loads
  // Takes the front end out of the choice, so that the modules of equal priority can be compared.
  fe->setReady(0);
  EXPECT_EQ(s->choose(task), fs);  // equal priority and load: the earlier one
  auto* q8 = static_cast<EseFrameQueue*>(cm()->findModule(obj(svc), ESE_FEATURE_QUEUE));
  std::int16_t frame[kFrame] = {};
  // Writes straight into the queue that the decoder reads, which raises the decoder's load without
  // running the modules in front of it.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(q8->writeFrame(frame, kFrame, 1), static_cast<int>(kFrame));
  EXPECT_GT(dec->load(), fs->load());
  EXPECT_EQ(s->choose(task), dec);  // equal priority: the fuller input
  dec->pause();
  EXPECT_EQ(s->choose(task), fs);  // a paused module is not ready
  // Now the front end and the feature stage are not ready and the decoder is paused, so step() has
  // nothing to run and returns 1, the value that ends drain().
  fs->setReady(0);
  EXPECT_EQ(s->step(task), 1);  // nothing ready
  (void)audio;
}

TEST_F(Engine, ServiceStateMachine) {
  std::int32_t svc = eseInstallRecognitionService(task, table);
  std::int32_t audio = eseRequestInputAudio(task, table);
  std::int32_t audio2 = eseRequestInputAudio(task, table);
  // An audio input of another engine task (made directly: one engine is open at a time).
  std::int32_t otherTask = EseEngine::get().registry()->createObject(ESE_TYPE_TASK);
  auto* other = static_cast<EseEngineTask*>(obj(otherTask));
  std::int32_t foreign = other->eseRequestInputAudio(table);
  ASSERT_GT(foreign, 0);
  // All operations share one signature so that they fit in a table; each row uses the handles it
  // needs. The lambdas capture nothing, which is what lets them convert to plain function
  // pointers.
  struct Step {
    const char* name;
    std::int32_t (*op)(std::int32_t, std::int32_t, std::int32_t, std::int32_t);
    std::int32_t rc;
  };
  // Arguments: service, audio, second audio, foreign audio.
  const Step steps[] = {
      {"on without audio", [](auto s, auto, auto, auto) { return serviceOn(s); }, ESE_NO_AUDIO},
      {"connect foreign", [](auto s, auto, auto, auto f) { return serviceConnectAudio(f, s); }, ESE_OTHER_OWNER},
      {"connect", [](auto s, auto a, auto, auto) { return serviceConnectAudio(a, s); }, 0},
      {"connect second", [](auto s, auto, auto b, auto) { return serviceConnectAudio(b, s); }, ESE_AUDIO_CONNECTED},
      {"connect a service as audio", [](auto s, auto, auto, auto) { return serviceConnectAudio(s, s); }, ESE_NOT_AUDIO},
      {"cancel while off", [](auto s, auto, auto, auto) { return serviceCancel(s); }, ESE_STATE},
      {"off while off", [](auto s, auto, auto, auto) { return serviceOff(s); }, ESE_STATE},
      {"on", [](auto s, auto, auto, auto) { return serviceOn(s); }, 0},
      {"on twice", [](auto s, auto, auto, auto) { return serviceOn(s); }, ESE_STATE},
      {"disconnect while on", [](auto s, auto a, auto, auto) { return serviceDisconnectAudio(a, s); }, ESE_STATE},
      {"uninstall while on", [](auto s, auto, auto, auto) { return eseUninstallService(s); }, ESE_STATE},
      {"pause", [](auto s, auto, auto, auto) { return servicePause(s); }, 0},
      {"off while paused", [](auto s, auto, auto, auto) { return serviceOff(s); }, ESE_STATE},
      {"resume",
       [](auto s, auto, auto, auto) {
         // Resumes through the service object itself, fetched from the registry by its handle.
         return static_cast<EseService*>(EseEngine::get().registry()->lookup(s))->resume();
       },
       0},
      {"off", [](auto s, auto, auto, auto) { return serviceOff(s); }, 0},
      {"cancel from stopping", [](auto s, auto, auto, auto) { return serviceCancel(s); }, 0},
      {"release while connected", [](auto, auto a, auto, auto) { return eseReleaseAudio(a); }, ESE_IN_USE},
      {"disconnect other", [](auto s, auto, auto b, auto) { return serviceDisconnectAudio(b, s); }, ESE_NO_AUDIO},
      {"disconnect", [](auto s, auto a, auto, auto) { return serviceDisconnectAudio(a, s); }, 0},
      {"release", [](auto, auto a, auto, auto) { return eseReleaseAudio(a); }, 0},
  };
  for (const auto& st : steps) EXPECT_EQ(st.op(svc, audio, audio2, foreign), st.rc) << st.name;
  std::int32_t state = -1;
  ASSERT_EQ(serviceQuery(svc, 6, &state), 0);
  // No module has run in this test, so it was the cancel, not a stop marker reaching the decoder,
  // that took the service from stopping to off.
  EXPECT_EQ(state, ESE_OFF);
  // The foreign input belongs to the task made by hand, so that task must release it before it is
  // removed itself.
  EXPECT_EQ(other->eseReleaseAudio(static_cast<EseAudioObject*>(obj(foreign))), 0);
  EseEngine::get().registry()->remove(otherTask);
}

TEST_F(Engine, Attributes) {
  auto [svc, audio] = listener();
  struct Case {
    const char* name;
    bool set;
    std::int32_t id;
    std::int32_t value;
    std::int32_t rc;
  };
  // The rows share one service, and accepted values stay set: the threshold 1000000 is read back
  // below, after 99999 was refused. The level is tried just outside its range at 11 and -1, and at
  // its lowest value 0.
  const Case whileOff[] = {
      {"set 10", true, 10, 0, ESE_BAD_ATTR},    {"set 7", true, 7, 0, ESE_BAD_ATTR},
      {"set 26", true, 26, 0, ESE_BAD_ATTR},    {"query 29", false, 29, 0, ESE_BAD_ATTR},
      {"query 5", false, 5, 0, ESE_BAD_ATTR},   {"level 11", true, 21, 11, -48},
      {"level -1", true, 21, -1, -48},          {"level 0", true, 21, 0, 0},
      {"threshold low", true, 23, 99999, -103}, {"threshold max", true, 23, 1000000, 0},
      {"end mode 2", true, 22, 2, -100},        {"end mode 1", true, 22, 1, 0},
      {"frame limit -5", true, 25, -5, -5},     {"frame limit 100", true, 25, 100, 0},
      {"detector length", true, 16, 30, 0},     {"history length", true, 20, 30, 0},
      {"normalizer flag", true, 9, 1, 0},       {"query 28 off", false, 28, 0, 0},
  };
  for (const auto& c : whileOff) {
    // The calls take a pointer to the value, so each row works on a copy and the table stays
    // constant.
    std::int32_t v = c.value;
    EXPECT_EQ(c.set ? serviceSet(svc, c.id, &v) : serviceQuery(svc, c.id, &v), c.rc) << c.name;
  }
  std::int32_t v = 0;
  EXPECT_EQ(serviceSet(svc, 9, nullptr), ESE_NULL);
  EXPECT_EQ(serviceQuery(svc, 23, &v), 0);
  EXPECT_EQ(v, 1000000);
  EXPECT_EQ(serviceQuery(svc, 11, &v), 0);
  // 1024 samples of 2 bytes are 2048 bytes; divided by frames of 8 samples, or 16 bytes, that
  // makes 128 frames.
  EXPECT_EQ(v, 1024 * 2 / (2 * static_cast<int>(kFrame)));  // frames of the front end's queue
  EXPECT_EQ(serviceQuery(svc, 12, &v), 0);
  EXPECT_EQ(v, 2 * static_cast<int>(kFrame));

  ASSERT_EQ(serviceOn(svc), 0);
  // Several attributes that were accepted while the service was off are now refused, each with its
  // own code: the detector length 30 gave 0 above and gives -121 here. Attribute 17 can still be
  // set.
  const Case whileOn[] = {
      {"detector length on", true, 16, 30, -121}, {"history length on", true, 20, 30, -122},
      {"detector word on", true, 17, 3, 0},       {"end mode on", true, 22, 0, -99},
      {"n-best on", true, 24, 1, -110},           {"frame limit on", true, 25, 1, -120},
      {"normalizer on", true, 9, 0, -101},        {"state", false, 6, 0, 0},
  };
  for (const auto& c : whileOn) {
    std::int32_t val = c.value;
    EXPECT_EQ(c.set ? serviceSet(svc, c.id, &val) : serviceQuery(svc, c.id, &val), c.rc) << c.name;
  }
  EXPECT_EQ(serviceQuery(svc, 28, &v), 0);
  EXPECT_EQ(v, 1);  // the start marker waits for the front end
  // An audio handle is refused for its type, although attribute 9 itself can be set on a service.
  EXPECT_EQ(serviceSet(audio, 9, &v), ESE_NOT_SERVICE);
}

TEST_F(Engine, EngineAttributeSizesTheFrameQueue) {
  std::int32_t fifty = 50;
  // Set before the service is installed, so that its queue is made with 50 frames instead of the
  // 128 that the same table gives without this attribute.
  ASSERT_EQ(eseSetAttr(task, 2, &fifty), 0);
  std::int32_t svc = eseInstallRecognitionService(task, table);
  std::int32_t v = 0;
  ASSERT_EQ(serviceQuery(svc, 11, &v), 0);
  EXPECT_EQ(v, 50);
}

TEST_F(Engine, AudioInputMarkersAndSpace) {
  auto [svc, audio] = listener();
  std::vector<std::int16_t> pcm(64, 1);
  // A dropped block is reported as 0 samples taken, not as an error, so a caller must compare the
  // count.
  EXPECT_EQ(audioInPcmPutDi(audio, pcm.data(), 64), 0);  // microphone off: dropped
  ASSERT_EQ(audioInMicOn(audio), 0);
  EXPECT_EQ(audioInPcmPutDi(audio, pcm.data(), 64), 0);  // no reader: dropped
  ASSERT_EQ(audioInMicOff(audio), 0);
  ASSERT_EQ(serviceOn(svc), 0);
  ASSERT_EQ(audioInMicOn(audio), 0);
  ASSERT_EQ(audioInMicOn(audio), 0);  // idempotent: one start marker
  auto* q = static_cast<EseAudioObject*>(obj(audio))->queue();
  EXPECT_EQ(q->pendingBytes(0), 32);  // the service's start marker and one microphone marker
  // The audio queue holds 1024 samples (2048 bytes, 32 taken by the markers); a block must
  // leave 16 bytes per reader and 16 more for the markers that follow it.
  std::vector<std::int16_t> big(993, 1);
  // 2048 - 32 leaves 2016 bytes. 993 samples need 1986 bytes plus 32 in reserve for one reader,
  // 2018 in all, which is 2 too many; 992 samples need 1984 + 32 = 2016 and fit exactly.
  EXPECT_EQ(audioInPcmPutDi(audio, big.data(), 993), ESE_QUEUE_FULL);
  EXPECT_EQ(q->pendingBytes(0), 32);  // nothing written
  EXPECT_EQ(audioInPcmPutDi(audio, big.data(), 992), 992);
  ASSERT_EQ(audioInMicOff(audio), 0);  // the end marker still fits
  // The second call adds no further end marker, so the total is 32 + 1984 + 16 = 2032 bytes.
  ASSERT_EQ(audioInMicOff(audio), 0);
  EXPECT_EQ(q->pendingBytes(0), 32 + 1984 + 16);
  EXPECT_EQ(eseReleaseAudio(audio), ESE_IN_USE);
}

TEST_F(Engine, ErrorsAndEndsReachTheEngineTaskAndStateOnlyWhileOn) {
  auto [svc, audio] = listener();
  ASSERT_EQ(eseRegisterErrorListener(task, onTaskError), 0);
  ASSERT_EQ(serviceRegisterErrorListener(svc, onServiceError), 0);
  ASSERT_EQ(serviceRegisterStateListener(svc, onState), 0);
  EseModule* dec = moduleOf(svc, ESE_RECO_DECODER);
  dec->broadcastState(7);  // off: not called
  // Errors are passed on even while the service is off, unlike states. One error makes two events,
  // first the service's listener and then the task's; with state 8 that makes three, and state 7
  // is missing.
  dec->broadcastError(-5);
  ASSERT_EQ(serviceOn(svc), 0);
  dec->broadcastState(8);
  ASSERT_EQ(gEvents.size(), 3u);
  EXPECT_EQ(gEvents[0], std::make_pair(svc, kServiceError * 1000 + 5));
  EXPECT_EQ(gEvents[1], std::make_pair(svc, kTaskError * 1000 + 5));  // with the service's handle
  EXPECT_EQ(gEvents[2], std::make_pair(svc, kState * 1000 + 8));
  EXPECT_EQ(serviceUnregisterErrorListener(svc, onServiceError), 0);
  // The first call removed the listener, so the second finds none to remove.
  EXPECT_EQ(serviceUnregisterErrorListener(svc, onServiceError), ESE_NOT_REGISTERED);
  (void)audio;
}

TEST_F(Engine, CancelOfASharedChainResetsOnlyItsDecoder) {
  std::int32_t a = eseInstallRecognitionService(task, table);
  std::int32_t b = eseInstallRecognitionService(task, table);
  std::int32_t audio = eseRequestInputAudio(task, table);
  ASSERT_EQ(serviceConnectAudio(audio, a), 0);
  ASSERT_EQ(serviceConnectAudio(audio, b), 0);
  ASSERT_EQ(serviceOn(a), 0);
  ASSERT_EQ(serviceOn(b), 0);
  EseModule* fs = moduleOf(a, ESE_FEATURE_STAGE);
  // Both services are on and use the same feature stage. Cancelling a must not reset this stage,
  // since b's audio still runs through it; only a's decoder gives up its place as a reader (slot
  // -1).
  ASSERT_EQ(fs->users(), 2);
  ASSERT_EQ(serviceCancel(a), 0);
  EXPECT_EQ(moduleOf(a, ESE_RECO_DECODER)->readerSlot(), -1);
  EXPECT_NE(moduleOf(b, ESE_RECO_DECODER)->readerSlot(), -1);
  EXPECT_EQ(fs->users(), 2);  // still attached for b
}

namespace {

// A decoder that notes the events of its input as they reach it.
std::vector<std::pair<const EseModule*, std::string>> gHeard;
// Notes a service's start and stop and the end of the microphone before handing them to the
// pass-through decoder, so results and ends still come about as usual. Each note carries this,
// because all decoders write to the one list gHeard and the test sorts the notes out by module.
class HearingDecoder : public PassThroughDecoder {
 public:
  using PassThroughDecoder::PassThroughDecoder;

 protected:
  void onAnyServiceOn(std::int32_t s) override { note("any on " + std::to_string(s)); }
  void onServiceOn(std::int32_t s) override {
    note("on " + std::to_string(s));
    PassThroughDecoder::onServiceOn(s);
  }
  void onServiceOff(std::int32_t s) override {
    note("off " + std::to_string(s));
    PassThroughDecoder::onServiceOff(s);
  }
  void onMicOn() override { note("mic on"); }
  void onMicOff() override {
    note("mic off");
    PassThroughDecoder::onMicOff();
  }

 private:
  void note(const std::string& what) { gHeard.emplace_back(this, what); }
};

// Only the recognition decoder is replaced; every other kind gets a plain pass-through module. The
// nothrow form of new gives null when memory runs out, and that null is handed on to
// initMadeModule.
std::int32_t makeHearingDecoders(std::int32_t kind, std::int32_t owner, const EseBlock& block, const EseBlockFinder&,
                                 EseModule** out) {
  EseModule* m = kind == ESE_RECO_DECODER ? static_cast<EseModule*>(new (std::nothrow) HearingDecoder(kind, owner))
                                          : new (std::nothrow) PassThroughModule(kind, owner);
  return initMadeModule(m, block, out);
}

}  // namespace

// Two services share the front of the chain, so each decoder reads the other's utterance markers
// too: it hears every service's start, but starts and ends only its own service's utterance.
TEST_F(Engine, ADecoderHearsOnlyItsOwnServicesUtterances) {
  // Must come before the installs, so that the decoders of both services are made by this maker.
  setModuleMaker(makeHearingDecoders);
  gHeard.clear();
  std::int32_t a = eseInstallRecognitionService(task, table);
  std::int32_t b = eseInstallRecognitionService(task, table);
  std::int32_t audio = eseRequestInputAudio(task, table);
  ASSERT_EQ(serviceConnectAudio(audio, a), 0);
  ASSERT_EQ(serviceConnectAudio(audio, b), 0);
  ASSERT_EQ(recognitionRegisterResultListener(a, onResult), 0);
  ASSERT_EQ(recognitionRegisterResultListener(b, onResult), 0);
  ASSERT_EQ(serviceOn(a), 0);
  ASSERT_EQ(serviceOn(b), 0);
  ASSERT_EQ(audioInMicOn(audio), 0);
  feed(audio, 4);
  ASSERT_EQ(audioInMicOff(audio), 0);
  ASSERT_EQ(serviceOff(a), 0);
  ASSERT_EQ(serviceOff(b), 0);
  drain();
  const std::string sa = std::to_string(a), sb = std::to_string(b);
  // Nothing runs before drain(), so a's start marker has not yet passed the shared front when b is
  // switched on, and b's decoder hears it too. The stream is start a, start b, microphone on,
  // audio, microphone off, stop a, stop b; neither decoder is told of the other's stop.
  const std::vector<std::string> heardByA = {"any on " + sa, "on " + sa, "any on " + sb,
                                             "mic on",       "mic off",  "off " + sa};
  const std::vector<std::string> heardByB = {"any on " + sa, "any on " + sb, "on " + sb,
                                             "mic on",       "mic off",      "off " + sb};
  for (auto [svc, expected] : {std::pair{a, heardByA}, std::pair{b, heardByB}}) {
    std::vector<std::string> heard;
    for (const auto& [who, what] : gHeard)
      if (who == moduleOf(svc, ESE_RECO_DECODER)) heard.push_back(what);
    EXPECT_EQ(heard, expected) << "service " << svc;
  }
  // Each service got the result of its own utterance (in the order the scheduler ran the
  // decoders), and both are off again.
  std::sort(gEvents.begin(), gEvents.end());
  // The 4 frames were fed once, yet both services report them, as 1004. Only result listeners are
  // registered, so no end events appear. The sorted order relies on a, installed first, having the
  // lower handle.
  EXPECT_EQ(gEvents, (std::vector<std::pair<int, int>>{{a, kResult * 1000 + 4}, {b, kResult * 1000 + 4}}));
  for (std::int32_t svc : {a, b}) {
    std::int32_t state = -1;
    ASSERT_EQ(serviceQuery(svc, 6, &state), 0);
    EXPECT_EQ(state, ESE_OFF);
  }
}

TEST_F(Engine, CloseUninstallsServicesAndReleasesAudioBeforeTheTaskGoes) {
  std::int32_t running = 0;
  auto [svc, audio] = listener();
  ASSERT_EQ(serviceOn(svc), 0);  // close cancels a running service too
  // The task is not in its run loop, and ESE_RUNNING is the answer to a stop in that case.
  ASSERT_EQ(eseStop(task), ESE_RUNNING);
  (void)running;
  (void)audio;
  // Nothing was stopped, disconnected or uninstalled by hand, although eseUninstallService alone
  // refuses a service that is on. Close has to undo all of this itself, and TearDown then finds
  // the engine closed.
  EXPECT_EQ(eseClose(task), 0);
  EXPECT_EQ(EseRegistry::existing(), nullptr);
}

TEST(ResourceLookup, InlineTablesAndRedirection) {
  // Inline form: sections of types 3 and 9; block 10 of the type-9 section stands for type 3's.
  auto block = [](std::uint32_t id, std::uint32_t ref, std::uint32_t word) {
    return writer::u32s({id, 16, ref, word});
  };
  // The size of a section counts its own 8-byte header: 8 plus two blocks of 16 bytes is 40. The
  // table's size counts its header too, so it is 8 + 40 + 40 = 88.
  writer::Bytes s3 = writer::u32s({3, 8 + 32});
  writer::append(s3, block(1, 3, 111));
  writer::append(s3, block(10, 3, 310));
  writer::Bytes s9 = writer::u32s({9, 8 + 32});
  writer::append(s9, block(10, 3, 0));
  writer::append(s9, block(4, 5, 0));  // type 5 has no section
  writer::Bytes t = writer::u32s({kResTableInlineMagic, static_cast<std::uint32_t>(8 + s3.size() + s9.size())});
  writer::append(t, s3);
  writer::append(t, s9);
  // Block 10 of section 9 refers to type 3, so the lookup goes on to block 10 there, which refers
  // to its own section and ends the search with 310. The word 0 stored in section 9 is passed
  // over.
  EseBlock b = eseFindResource(t.data(), 9, 10, static_cast<std::uint32_t>(t.size()));
  ASSERT_TRUE(b);
  EXPECT_EQ(miravel::recognizer::layout::rdU32(b.payload), 310u);
  EXPECT_FALSE(eseFindResource(t.data(), 9, 4, static_cast<std::uint32_t>(t.size())));
  EXPECT_FALSE(eseFindResource(t.data(), 3, 2, static_cast<std::uint32_t>(t.size())));
  // A cycle between two sections ends with nothing found.
  writer::Bytes c = writer::u32s({kResTableInlineMagic, 8 + 24 + 24});
  writer::append(c, writer::u32s({3, 24}));
  writer::append(c, block(10, 9, 0));
  writer::append(c, writer::u32s({9, 24}));
  writer::append(c, block(10, 3, 0));
  EXPECT_FALSE(eseFindResource(c.data(), 3, 10, static_cast<std::uint32_t>(c.size())));
  // A block whose size runs past its section is not returned.
  writer::Bytes bad = t;
  // Skips the table header (8), the section header (8) and the block's id (4) to reach the size of
  // block 1 in section 3. The new size 400 is beyond both the section's 40 bytes and the table's
  // 88.
  miravel::recognizer::layout::wrU32(bad.data() + 8 + 8 + 4, 400);
  EXPECT_FALSE(eseFindResource(bad.data(), 3, 1, static_cast<std::uint32_t>(bad.size())));
  std::uint32_t junk[2] = {0x1234, 8};
  EXPECT_FALSE(eseFindResource(junk, 3, 1));
  EXPECT_FALSE(eseFindResource(nullptr, 3, 1));
}

namespace {
int gIdleCalls = 0;
std::int32_t gTask = 0;
// The listener is a plain function that gets nothing but a handle, so the count and the expected
// task are kept in globals. The second call happens only if stopping the other handle left the
// loop running; it then stops the right task.
void idleStopper(std::int32_t h) {
  ++gIdleCalls;
  EXPECT_EQ(h, gTask);
  EseScheduler* s = EseEngine::get().scheduler();
  if (gIdleCalls == 1) s->stop(h + 5);  // another handle: the loop goes on
  if (gIdleCalls == 2) {
    EXPECT_EQ(eseStop(h), 0);
  }
}
}  // namespace

TEST_F(Engine, RunLoopCallsIdleAndEndsAtStop) {
  gIdleCalls = 0;
  gTask = task;
  ASSERT_EQ(eseRegisterIdleListener(task, idleStopper), 0);
  // The loop runs inside this call, so the listener must be registered and gTask set beforehand;
  // without the listener's stop the call would not return.
  EXPECT_EQ(eseStart(task), 0);  // returns once the idle listener stopped the task
  EXPECT_EQ(gIdleCalls, 2);
  // The loop has ended by now, so a further stop is refused although the task is still open.
  EXPECT_EQ(eseStop(task), ESE_RUNNING);
  EXPECT_EQ(eseClose(task), 0);
}

TEST_F(Engine, VocabularyCallsReachTheRecognitionDecoder) {
  std::int32_t reco = eseInstallRecognitionService(task, table);
  std::int32_t acbf = eseInstallacousticBaseformService(task, table);
  ASSERT_GT(reco, 0);
  ASSERT_GT(acbf, 0);
  struct Case {
    const char* name;
    std::int32_t rc;
    std::int32_t expected;
  };
  // Starts at -1 so that the 0 checked at the end shows that the n-best query wrote it.
  std::int32_t count = -1;
  // The calls run while the table is being built, from top to bottom, as a braced list guarantees;
  // the loop below only compares their results. The order matters: the same install gives 0 first
  // and -68 when repeated, and the vocabulary must be there before it can be enabled.
  const Case cases[] = {
      {"install", recognitionInstallVocab(reco, 1, 1), 0},
      {"install twice", recognitionInstallVocab(reco, 1, 1), -68},
      {"enable", recognitionEnableVocab(reco, 1, 1), 0},
      {"enable unknown", recognitionEnableVocab(reco, 1, 2), -68},
      {"disable", recognitionDisableVocab(reco, 1, 1), 0},
      {"on a baseform service", recognitionInstallVocab(acbf, 1, 1), ESE_NOT_RECO},
      {"on the task", recognitionEnableVocab(task, 1, 1), ESE_NOT_RECO},
      {"n-best size query", recognitionGetNBest(reco, 1, nullptr, &count), 0},
      {"uninstall", recognitionUninstallVocab(reco, 1, 1), 0},
      {"baseform listener on reco", acbfRegisterResultListener(reco, nullptr), ESE_NOT_ACBF},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rc, c.expected) << c.name;
  EXPECT_EQ(count, 0);
}
