// Feeding samples, raising service errors, and the application's engine and capture device for the
// listening tests.
#include "listening_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "engine/engine.h"
#include "esr_internal.h"
#include "miravel/recognizer/edu.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/reco.h"
#include "os_seam.h"

namespace {
constexpr std::uint32_t kChunk = 1102;  // samples per capture buffer
}

void feedPcm(const std::vector<std::int16_t>& samples, const std::atomic<bool>* stop) {
  for (std::size_t at = 0; at < samples.size() && !(stop && *stop);) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kChunk, samples.size() - at));
    std::uint32_t used = 0;
    // The call counts bytes while the loop counts 16-bit samples, hence 2 * n going in and used /
    // 2 coming out. 3000 samples go as chunks of 1102, 1102 and 796; if only 1000 bytes are taken,
    // the next chunk starts 500 samples further on.
    const std::uint32_t rc = esrEnqueuePCM(0, samples.data() + at, 2 * n, &used);
    if (rc == ESR_WRONG_STATE) return;
    ASSERT_TRUE(rc == 0 || rc == ESR_QUEUE_FULL) << rc;
    at += used / 2;
    if (rc == ESR_QUEUE_FULL) std::this_thread::yield();
  }
}

void raiseServiceError(std::int32_t type, std::int32_t code) {
  EsrEngineInstance* e = esrInstance(0);
  // The registry is walked through its own cursor, so the lock is held from rewind to the last
  // next, and the listeners are called under it.
  esrLock(e);
  EseRegistry* r = EseEngine::get().registry();
  r->rewind();
  while (EseRegistryObject* o = r->next())
    if (o->kind() == ESE_KIND_SERVICE && o->type() == type) static_cast<EseService*>(o)->listeners()->error(code);
  esrUnlock(e);
  esrWake(e);
}

void ListeningApp::note(std::vector<std::uint32_t>& into, std::uint32_t value) {
  // waitFor tests its condition with m held, so a value pushed under m cannot slip in between the
  // test and the wait.
  std::lock_guard<std::mutex> l(m);
  into.push_back(value);
  cv.notify_all();
}

int ListeningApp::onError(std::uint32_t, std::uint32_t code, void* user) {
  auto* t = static_cast<ListeningApp*>(user);
  t->note(t->errors, code);
  return 1;
}

void ListeningApp::onState(std::uint32_t, std::uint32_t, std::uint32_t now, void* user) {
  auto* t = static_cast<ListeningApp*>(user);
  {
    // This scope ends before note, which locks m again and would deadlock. As calls is filled
    // first, a test woken by states already finds the matching line there.
    std::lock_guard<std::mutex> l(t->m);
    t->calls.push_back("state " + std::to_string(now));
  }
  t->note(t->states, now);
}

void ListeningApp::onAudio(std::uint32_t, std::uint32_t state, void* user) {
  auto* t = static_cast<ListeningApp*>(user);
  {
    std::lock_guard<std::mutex> l(t->m);
    t->audioCalls.emplace_back(state, std::this_thread::get_id());
    t->calls.push_back("audio " + std::to_string(state));
  }
  if (state == 0) {
    // The old thread is joined before the flags are cleared: otherwise it could miss its stop, and
    // assigning to a std::thread that is still joinable ends the program.
    t->stopCapture();
    t->captureStop = false;
    t->captureDone = false;
    t->capture = std::thread([t] {
      feedPcm(t->toFeed, &t->captureStop);
      std::lock_guard<std::mutex> l(t->m);
      t->captureDone = true;
      t->cv.notify_all();
    });
  } else if (state == 1) {
    t->stopCapture();
  }
}

void ListeningApp::stopCapture() {
  // The caller must not hold m, because the capture thread takes it before it ends. With no thread
  // to join, only the flag is set.
  captureStop = true;
  if (capture.joinable()) capture.join();
}

void ListeningApp::commandsUp(EsrRecoResultCB onResult, void* user) {
  void* block = nullptr;
  std::uint32_t size = 0;
  ASSERT_EQ(eduGetBlockByIDInBuffer(set->vocabs().data(), static_cast<std::uint32_t>(set->vocabs().size()),
                                    miravel::recognizer::layout::kVocabSetBlock, &size, &block),
            EDU_RC_OK);
  ASSERT_EQ(esrVmgrRegisterVocabSet(block, size, &vocabSet), 0);
  ASSERT_EQ(esrRecoRegisterVocab(0, vocabSet, 1, onResult, user), 0u);
  ASSERT_EQ(esrRecoEnableVocab(0, vocabSet, 1), 0u);
}

void ListeningApp::startEngine(std::uint32_t mask, EsrAttrs* attrs) {
  static const EsrPcmAttrs pcm{11025, 16, 1};
  std::uint32_t h = 9;
  ASSERT_EQ(esrCreate(&h, data.init(mask), &pcm, attrs), 0u);
  ASSERT_EQ(esrRegisterAudioCB(0, onAudio, static_cast<ListeningApp*>(this)), 0u);
  EsrTaskInfo info{};
  ASSERT_EQ(esrStartEngineTask(0, &info, 1024), 0u);
  created = true;
}

std::vector<std::string> ListeningApp::traceOf(const std::function<void()>& calls) {
  static const EsrPcmAttrs pcm{11025, 16, 1};
  std::vector<std::string> lines;
  std::uint32_t h = 9;
  EXPECT_EQ(esrCreate(&h, data.init(), &pcm, nullptr), 0u);
  {
    // The sink exists only inside this scope, so the lines of esrCreate and esrDestroy stay out.
    TraceLines trace(5);
    calls();
    lines = trace.masked();
  }
  EXPECT_EQ(esrDestroy(0, nullptr), 0u);
  return lines;
}

void ListeningApp::endEngine() {
  // Unregistered before the join, while the task still runs, so that it cannot ask for a new
  // capture afterwards.
  esrUnregisterAudioCB(0, onAudio, nullptr);
  stopCapture();
  EXPECT_EQ(esrStopEngineTask(0), 0u);
  EXPECT_EQ(esrDestroy(0, nullptr), 0u);
  created = false;
}

namespace {
void keepLine(const char* line, void* user) {
  const std::string s(line);
  // "17 Called x" is kept as "Called x". Without a space, find gives npos, npos + 1 is 0 and the
  // whole line stays.
  static_cast<TraceLines*>(user)->lines.push_back(s.substr(s.find(' ') + 1));
}
}  // namespace

// The sink holds this object's address, so the object must stay in place until the destructor
// clears the sink.
TraceLines::TraceLines(int level) { miravel::recognizer::os::setTraceSink(keepLine, this, level); }
TraceLines::~TraceLines() { miravel::recognizer::os::setTraceSink(nullptr, nullptr, 0); }

std::vector<std::string> TraceLines::masked() const {
  // "(0x1f3a)" and "((nil))" both become "(P)", and "Called hSet=12" becomes "Called hSet=H".
  static const std::regex pointer("\\((0x[0-9a-f]+|\\(nil\\))\\)"), handle("(Called h[A-Za-z]+)=[0-9]+");
  std::vector<std::string> out;
  for (const std::string& line : lines)
    out.push_back(std::regex_replace(std::regex_replace(line, pointer, "(P)"), handle, "$1=H"));
  return out;
}
