// A language engine for the synthesis thread's tests: it records every operation asked of it and makes
// the engine's callbacks exactly where a test's script says (samples, processed characters, phones,
// pairs, extra events), keeping markers as the engine does: a marker inserted while no samples are
// announced fires at once, one inserted after an announcement fires right after those samples, and
// the end of an annotation fires whatever is still queued. It is a test fixture, not the engine.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "miravel/tts/config/config.h"
#include "miravel/tts/engine/language_engine.h"

namespace miravel::tts::test {

class ScriptedEngine : public LanguageEngine {
 public:
  using Script = std::function<void(ScriptedEngine&, const std::string& text)>;

  ScriptedEngine() : LanguageEngine(WithoutProgram{}) { ++made(); }

  // ---- what a test sets before the engine is used (or between texts) ----
  Script onText;        // run inside addText
  Script onAnnotation;  // run inside addAnnotation, before the queued markers fire
  // Operations (by name) that answer 1 from now on.
  void failOn(const std::string& operation) {
    std::lock_guard<std::mutex> hold(lock_);
    failing_.insert(operation);
  }
  void succeedOn(const std::string& operation) {
    std::lock_guard<std::mutex> hold(lock_);
    failing_.erase(operation);
  }

  // ---- what a script does, on the synthesis thread ----
  void position(std::int16_t characters) {
    note("position " + std::to_string(characters));
    if (position_.fn) position_.fn(characters, position_.data);
  }
  // Samples the engine will make: markers inserted from now on wait for them.
  void announce(std::uint32_t count) { announced_ += count; }
  // Makes COUNT samples (a ramp that goes on from the last one), firing each marker right after the
  // samples before it.
  void samples(std::uint32_t count) {
    note("samples " + std::to_string(count));
    while (count > 0) {
      std::uint32_t piece = count;
      if (!queue_.empty()) piece = std::min<std::uint64_t>(piece, queue_.front().due - delivered_);
      if (piece > 0) {
        std::vector<std::int32_t> block(piece);
        for (std::uint32_t k = 0; k < piece; ++k) block[k] = sampleValue(delivered_ + k);
        if (sample_.fn) sample_.fn(static_cast<std::int32_t>(piece), block.data(), sample_.data);
        delivered_ += piece;
        announced_ -= std::min(announced_, piece);
        count -= piece;
      }
      while (!queue_.empty() && queue_.front().due <= delivered_) {
        const std::uint32_t marker = queue_.front().marker;
        queue_.pop_front();
        fire(marker);
      }
    }
  }
  // Hands these sample words to the sample callback as they are.
  void deliver(std::vector<std::int32_t> words) {
    if (sample_.fn) sample_.fn(static_cast<std::int32_t>(words.size()), words.data(), sample_.data);
  }
  void phoneme(const char* name, std::uint32_t duration) {
    std::uint32_t word = 0;
    std::memcpy(&word, name, std::min<std::size_t>(std::strlen(name), 4));
    note(std::string("phoneme ") + name);
    if (phonemes_.load() && phoneme_.fn) phoneme_.fn(word, duration, phoneme_.data);
  }
  void pair(std::int16_t id, std::int16_t value) {
    if (pair_.fn) pair_.fn(id, value, pair_.data);
  }
  // The alternative position callback: the engine has reached a "`ui" annotation.
  void alternativePosition(std::int32_t value) {
    if (spareB_.fn) spareB_.fn(value, spareB_.data);
  }
  void extraEvent(std::int32_t value) {
    note("extraEvent " + std::to_string(value));
    if (spareA_.fn) spareA_.fn(value, spareA_.data);
  }
  // Pronunciation text that readOutput hands out.
  void output(const std::string& text) { output_ += text; }
  // Waits until a stop with a non-zero flag has come (from the client's thread).
  void holdUntilStopped() {
    std::unique_lock<std::mutex> hold(lock_);
    holding_ = true;
    stopCame_.notify_all();
    stopCame_.wait(hold, [&] { return stopped_.load(); });
    holding_ = false;
  }
  // On the test's thread: waits until a script holds in holdUntilStopped.
  void waitUntilHolding() {
    std::unique_lock<std::mutex> hold(lock_);
    stopCame_.wait(hold, [&] { return holding_; });
  }
  // The samples the engine made so far are value(0), value(1) ...
  static std::int32_t sampleValue(std::uint64_t k) { return static_cast<std::int32_t>(k % 20000) + 1; }

  // ---- what a test reads ----
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  // The arguments of every call of one operation, in order.
  std::vector<std::string> callsOf(const std::string& operation) {
    std::vector<std::string> found;
    for (const std::string& c : calls()) {
      if (c == operation) found.push_back("");
      else if (c.rfind(operation + " ", 0) == 0) found.push_back(c.substr(operation.size() + 1));
    }
    return found;
  }
  void forget() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
  }
  bool positionOn() const { return position_.fn != nullptr || spareB_.fn != nullptr; }
  bool extraEventsOn() const { return spareA_.fn != nullptr; }
  bool phonemeEventsOn() const { return phonemes_.load(); }
  std::uint64_t delivered() const { return delivered_; }
  static std::atomic<int>& made() {
    static std::atomic<int> n{0};
    return n;
  }
  static std::atomic<int>& destroyed() {
    static std::atomic<int> n{0};
    return n;
  }

  // ---- the engine's operations ----
  int open() override { return answer("open"); }
  int addText(const char* text) override {
    if (failing("addText")) return answer("addText", text);
    note(std::string("addText ") + text);
    if (onText) onText(*this, text);
    return 0;
  }
  int addAnnotation(const char* text) override {
    if (failing("addAnnotation")) return answer("addAnnotation", text);
    note(std::string("addAnnotation ") + text);
    if (onAnnotation) onAnnotation(*this, text);
    while (!queue_.empty()) {
      const std::uint32_t marker = queue_.front().marker;
      queue_.pop_front();
      if (!fire(marker)) break;
    }
    return 0;
  }
  int readOutput(char* buffer, std::int32_t capacity, std::int32_t* count) override {
    if (failing("readOutput")) return answer("readOutput");
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(capacity), output_.size());
    std::memcpy(buffer, output_.data(), n);
    output_.erase(0, n);
    *count = static_cast<std::int32_t>(n);
    return 0;
  }
  int reset() override { return stop(0); }
  int stop(int flag) override {
    if (flag) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        stopped_ = true;
      }
      stopCame_.notify_all();
    } else {
      stopped_ = false;
      queue_.clear();
      announced_ = 0;
    }
    return answer("stop", std::to_string(flag));
  }
  int discardInput() override { return answer("discardInput"); }
  int setSampleCallback(SampleCallback callback, void* data) override {
    sample_ = {callback, data};
    return answer("setSampleCallback", onOff(callback));
  }
  int setPositionCallback(PositionCallback callback, void* data) override {
    position_ = {callback, data};
    return answer("setPositionCallback", onOff(callback));
  }
  int setIndexCallback(IndexCallback callback, void* data) override {
    index_ = {callback, data};
    return answer("setIndexCallback", onOff(callback));
  }
  int setPhonemeCallback(PhonemeCallback callback, void* data) override {
    phoneme_ = {callback, data};
    return answer("setPhonemeCallback", onOff(callback));
  }
  int setPairCallback(PairCallback callback, void* data) override {
    pair_ = {callback, data};
    return answer("setPairCallback", onOff(callback));
  }
  int setSpareCallbackA(SpareCallback callback, void* data) override {
    spareA_ = {callback, data};
    return answer("setSpareCallbackA", onOff(callback));
  }
  int setSpareCallbackB(SpareCallback callback, void* data) override {
    spareB_ = {callback, data};
    return answer("setSpareCallbackB", onOff(callback));
  }
  int setPhonemeEvents(int flag) override {
    phonemes_ = flag != 0;
    return answer("setPhonemeEvents", std::to_string(flag));
  }
  int insertIndex(std::uint32_t marker) override {
    if (failing("insertIndex")) return answer("insertIndex", std::to_string(marker));
    note("insertIndex " + std::to_string(marker));
    if (!sample_.fn) return 1;  // nowhere to deliver
    if (announced_ == 0) return fire(marker) ? 0 : 1;
    queue_.push_back({marker, delivered_ + announced_});
    return 0;
  }
  int insertIndexAt(std::uint32_t marker, std::uint32_t) override { return insertIndex(marker); }
  int terminate() override { return answer("terminate"); }

 protected:
  ~ScriptedEngine() override { ++destroyed(); }

 private:
  template <class Fn>
  struct Stored {
    Fn fn = nullptr;
    void* data = nullptr;
  };
  struct Queued {
    std::uint32_t marker;
    std::uint64_t due;  // samples delivered when it fires
  };
  template <class Fn>
  static std::string onOff(Fn callback) {
    return callback ? "on" : "off";
  }
  void note(const std::string& call) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(call);
  }
  bool failing(const std::string& operation) {
    std::lock_guard<std::mutex> hold(lock_);
    return failing_.count(operation) != 0;
  }
  int answer(const std::string& operation, const std::string& argument = "") {
    note(argument.empty() ? operation : operation + " " + argument);
    return failing(operation) ? 1 : 0;
  }
  bool fire(std::uint32_t marker) {
    note("fire " + std::to_string(marker));
    if (!sample_.fn) return false;
    if (index_.fn) index_.fn(marker, index_.data);
    return true;
  }

  std::mutex lock_;
  std::condition_variable stopCame_;
  std::vector<std::string> calls_;
  std::set<std::string> failing_;
  std::atomic<bool> stopped_{false};
  bool holding_ = false;
  std::atomic<bool> phonemes_{false};
  std::uint32_t announced_ = 0;
  std::uint64_t delivered_ = 0;
  std::deque<Queued> queue_;
  std::string output_;
  Stored<SampleCallback> sample_;
  Stored<PositionCallback> position_;
  Stored<IndexCallback> index_;
  Stored<PhonemeCallback> phoneme_;
  Stored<PairCallback> pair_;
  Stored<SpareCallback> spareA_;
  Stored<SpareCallback> spareB_;
};

// The binding through which a language registry makes scripted engines. A new engine first runs
// `prepare`, when set (to fail an operation from birth, or to give it scripts).
struct ScriptedBinding {
  static std::function<void(ScriptedEngine&)>& prepare() {
    static std::function<void(ScriptedEngine&)> fn;
    return fn;
  }
  static int getRomObject(int operation, void** out) {
    *out = nullptr;
    if (operation != 1 && operation != 2) return 0;
    auto* engine = new ScriptedEngine;
    engine->addRef();
    if (prepare()) prepare()(*engine);
    *out = engine;
    return 1;
  }
  static const BuiltinEngineBinding* get() {
    static const BuiltinEngineBinding binding{getRomObject, [](LanguageEngine* e) { return e->open(); },
                                              [](LanguageEngine* e) { e->terminate(); },
                                              [](LanguageEngine* e) { e->release(); }};
    return &binding;
  }
};

}  // namespace miravel::tts::test
