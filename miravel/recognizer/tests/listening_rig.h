// What the listening tests of the recognition and acoustic-baseform contexts share: the
// application's capture device and engine, samples fed as a capture device feeds them, and engine
// errors raised on a service as a module step would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine_data.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/reco.h"
#include "miravel/recognizer/toneset/tone_set.h"
#include "miravel/recognizer/vmgr.h"

// Queues samples on engine 0 in capture-buffer chunks, sending a chunk again while the queue is
// full, until they are all taken, nobody listens any more, or `stop` is set.
void feedPcm(const std::vector<std::int16_t>& samples, const std::atomic<bool>* stop = nullptr);

// Raises an engine error on every service of `type` of engine 0 and wakes the engine task,
// whose next pause handles it.
void raiseServiceError(std::int32_t type, std::int32_t code);

// The application's side of a listening test: engine 0 on the tone set's images, a capture
// device it asks for audio, and the values the engine task reports, waited for by the test thread.
struct ListeningApp : ::testing::Test {
  const miravel::recognizer::toneset::ToneSet* set = &miravel::recognizer::toneset::ToneSet::standard();
  // The tone set's resource images.
  EngineData data{set->engdata()};
  bool created = false;

  std::mutex m;
  std::condition_variable cv;
  // What the context's state-change and error callbacks told, in order (registered with app()).
  std::vector<std::uint32_t> states, errors;
  // The state-change and audio callbacks as they came: "state N" or "audio N".
  std::vector<std::string> calls;
  // Every call of the audio callback: the state asked for and the thread it came on.
  std::vector<std::pair<std::uint32_t, std::thread::id>> audioCalls;
  // The capture device: asked for audio, a thread feeds `toFeed` until it is all taken or the
  // audio is asked to stop.
  std::vector<std::int16_t> toFeed;
  std::thread capture;
  std::atomic<bool> captureStop{false}, captureDone{false};

  template <class P>
  bool waitFor(P done) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, std::chrono::seconds(120), done);
  }
  // Notes a value the engine task reports, for the test thread that waits for it.
  void note(std::vector<std::uint32_t>& into, std::uint32_t value);
  // The user data of the callbacks below.
  void* app() { return static_cast<ListeningApp*>(this); }
  static int onError(std::uint32_t hEngine, std::uint32_t code, void* user);
  static void onState(std::uint32_t hEngine, std::uint32_t old, std::uint32_t now, void* user);
  static void onAudio(std::uint32_t hEngine, std::uint32_t state, void* user);
  void stopCapture();

  // The tone set's command vocabulary set registered, and its vocabulary 1 installed in
  // recognition on engine 0 (results to onResult with `user`) and enabled.
  EsrVocabSetHandle vocabSet = -1;
  void commandsUp(EsrRecoResultCB onResult, void* user);
  // Engine 0 on the images the mask names (11025 Hz, 16 bits, mono) with the capture device as its
  // audio callback, and its engine task running.
  void startEngine(std::uint32_t mask, EsrAttrs* attrs = nullptr);
  // Ends what startEngine made.
  void endEngine();
  // The trace lines (level 5, masked) of `calls` on engine 0 made on all images without its engine
  // task, so that no other thread traces meanwhile; the engine is destroyed again.
  std::vector<std::string> traceOf(const std::function<void()>& calls);
};

// The recognizer's trace lines, without their tick, while the object lives (no engine task may
// trace meanwhile).
struct TraceLines {
  explicit TraceLines(int level);
  ~TraceLines();
  // The lines with what changes from run to run masked: pointers as "P", the handles of the
  // listeners' lines as "H".
  std::vector<std::string> masked() const;
  std::vector<std::string> lines;
};
