// A wave back end for the audio-layer tests. Submitted buffers either stay "at the platform" until
// the test completes them (manual mode) or are completed at once by its own message thread (auto
// mode): a recorder fills them from a sample source, a player appends them to a sink.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/kernel/kernel.h"
#include "miravel/platform/eal_backend.h"

class FakeWave : public EalWaveBackEnd {
 public:
  struct Platform {
    std::uint32_t kind, index;
    EalCompletion* completion;
    std::deque<EALBufInfo*> pending;  // at the platform
    bool paused = false;
  };

  explicit FakeWave(bool autoComplete) : auto_(autoComplete) {}
  ~FakeWave() override { stopThread(); }

  std::uint32_t players = 1, recorders = 1;
  std::vector<std::uint8_t> source;  // what recorders capture
  std::vector<std::uint8_t> sink;    // what players played
  std::uint32_t volume = 0xFFFFFFFFu;
  std::int32_t submitFailure = 0;

  std::int32_t Start() override {
    if (players == 0 && recorders == 0) return kEalNoDevices;
    if (auto_) thread_ = std::thread([this] { run(); });
    return 0;
  }
  std::int32_t Stop() override {
    stopThread();
    return 0;
  }
  std::uint32_t DeviceCount(std::uint32_t kind) override {
    return kind == EAL_DEVTYPE_AUDIO_PLAYER ? players : recorders;
  }
  std::int32_t Capabilities(std::uint32_t, std::uint32_t, std::uint32_t mask, EalDevCaps* caps) override {
    if (mask & 1) caps->present = 1;
    if (mask & 8) caps->channels = 2;
    if (mask & 16) caps->formats = 16 | 32 | 256 | 512;
    return 0;
  }
  std::int32_t Open(std::uint32_t index, std::uint32_t kind, const EALAudioFormat& f, EalCompletion* c,
                    void** platform) override {
    if (f.formatTag != 1 || (f.bitsPerSample != 8 && f.bitsPerSample != 16)) return kEalBadFormat;
    std::lock_guard<std::mutex> l(lock_);
    for (Platform* p : open_)
      if (p->kind == kind && p->index == index) return kEalInUse;
    auto* p = new Platform{kind, index, c, {}, false};
    open_.push_back(p);
    *platform = p;
    return 0;
  }
  std::int32_t Close(void* platform) override {
    std::lock_guard<std::mutex> l(lock_);
    auto* p = static_cast<Platform*>(platform);
    std::erase(open_, p);
    delete p;
    return 0;
  }
  std::int32_t Submit(void* platform, EALBufInfo* b) override {
    if (submitFailure) return submitFailure;
    std::lock_guard<std::mutex> l(lock_);
    static_cast<Platform*>(platform)->pending.push_back(b);
    ++submitted;
    submitThreads_.push_back(GetCurrentThreadId());
    wake_.notify_all();
    return 0;
  }
  std::int32_t Restart(void* platform) override {
    std::lock_guard<std::mutex> l(lock_);
    ++restarts;
    static_cast<Platform*>(platform)->paused = false;
    wake_.notify_all();
    return 0;
  }
  // Like the platform's pause and stop: buffers stay at the platform until a restart or reset.
  std::int32_t Pause(void* platform) override {
    std::unique_lock<std::mutex> l(lock_);
    static_cast<Platform*>(platform)->paused = true;
    idle_.wait(l, [&] { return inFlight_ == 0; });
    return 0;
  }
  std::int32_t Reset(void* platform) override {
    auto* p = static_cast<Platform*>(platform);
    for (;;) {
      EALBufInfo* b;
      {
        std::unique_lock<std::mutex> l(lock_);
        idle_.wait(l, [&] { return inFlight_ == 0; });  // nothing half returned
        if (p->pending.empty()) return 0;
        b = p->pending.front();
        p->pending.pop_front();
      }
      finish(p, b, b->size / 2);  // cancelled part way
    }
  }
  std::int32_t SetVolume(void*, std::uint32_t v) override {
    volume = v;
    return 0;
  }

  std::vector<std::uint8_t> played() {
    std::lock_guard<std::mutex> l(dataLock_);
    return sink;
  }

  // Manual mode: how many buffers are at the platform, and completing the oldest in full.
  size_t atPlatform() {
    std::lock_guard<std::mutex> l(lock_);
    size_t n = 0;
    for (Platform* p : open_) n += p->pending.size();
    return n;
  }
  void completeOne() {
    Platform* p = nullptr;
    EALBufInfo* b = nullptr;
    {
      std::lock_guard<std::mutex> l(lock_);
      for (Platform* q : open_)
        if (!q->pending.empty()) {
          p = q;
          b = q->pending.front();
          q->pending.pop_front();
          break;
        }
    }
    if (b) finish(p, b, b->size);
  }

  // The thread that handed over each buffer, in order.
  std::vector<DWORD> submittedOn() {
    std::lock_guard<std::mutex> l(lock_);
    return submitThreads_;
  }
  // Waits until `count` buffers have been submitted in all.
  void waitSubmitted(size_t count) {
    std::unique_lock<std::mutex> l(lock_);
    wake_.wait(l, [&] { return submitted >= count; });
  }

  std::atomic<size_t> submitted{0};
  std::atomic<size_t> restarts{0};

 private:
  std::vector<DWORD> submitThreads_;
  void finish(Platform* p, EALBufInfo* b, std::uint32_t bytes) {
    std::unique_lock<std::mutex> dataLock(dataLock_);
    auto* data = reinterpret_cast<std::uint8_t*>(b->data);
    if (p->kind == EAL_DEVTYPE_AUDIO_RECORDER) {
      std::uint32_t n = std::min<std::uint32_t>(bytes, static_cast<std::uint32_t>(source.size() - readPos_));
      if (n) std::memcpy(data, source.data() + readPos_, n);
      readPos_ += n;
      bytes = n;
    } else {
      sink.insert(sink.end(), data, data + bytes);
    }
    b->bytesDone = bytes;
    b->completionStatus = ((b->flags & 1) && bytes == b->size) ? EAL_BUF_DONE_FLAGGED : EAL_BUF_DONE;
    dataLock.unlock();
    p->completion->Complete(3, b, 0);
  }
  void run() {
    std::unique_lock<std::mutex> l(lock_);
    while (!quit_) {
      Platform* p = nullptr;
      for (Platform* q : open_)
        if (!q->pending.empty() && !q->paused) p = q;
      if (!p) {
        wake_.wait(l);
        continue;
      }
      EALBufInfo* b = p->pending.front();
      p->pending.pop_front();
      ++inFlight_;
      l.unlock();
      finish(p, b, b->size);
      l.lock();
      --inFlight_;
      idle_.notify_all();
    }
  }
  void stopThread() {
    {
      std::lock_guard<std::mutex> l(lock_);
      quit_ = true;
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    quit_ = false;
  }

  bool auto_;
  std::mutex lock_;
  std::mutex dataLock_;  // source position and sink
  std::condition_variable wake_;
  std::condition_variable idle_;
  int inFlight_ = 0;
  std::thread thread_;
  bool quit_ = false;
  std::vector<Platform*> open_;
  size_t readPos_ = 0;
};
