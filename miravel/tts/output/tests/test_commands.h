// Commands that tests post to command threads.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "miravel/tts/output/command.h"

namespace miravel::tts {

// What ran where, in order.
struct Journal {
  std::mutex lock;
  std::vector<int> ids;
  std::vector<std::thread::id> threads;
  void note(int id) {
    std::lock_guard<std::mutex> g(lock);
    ids.push_back(id);
    threads.push_back(std::this_thread::get_id());
  }
  std::vector<int> snapshot() {
    std::lock_guard<std::mutex> g(lock);
    return ids;
  }
};

class NoteCommand : public ThreadCommand {
 public:
  NoteCommand(Journal& j, int id, std::atomic<int>* destroyed = nullptr)
      : ThreadCommand(2000 + id), journal_(j), id_(id), destroyed_(destroyed) {}
  ~NoteCommand() override {
    if (destroyed_) destroyed_->fetch_add(1);
  }
  void execute() override { journal_.note(id_); }

 private:
  Journal& journal_;
  int id_;
  std::atomic<int>* destroyed_;
};

// Holds the thread that runs it until released.
class BlockCommand : public ThreadCommand {
 public:
  BlockCommand() : ThreadCommand(2100) {}
  void execute() override {
    running.signal();
    go.wait();
  }
  TarnEvent running{0};
  TarnEvent go{0};
};

// Owns one reference for the test's scope.
template <typename T>
struct Ref {
  template <typename... A>
  explicit Ref(A&&... a) : p(new T(std::forward<A>(a)...)) {
    p->addRef();
  }
  ~Ref() { p->release(); }
  T* operator->() const { return p; }
  T* get() const { return p; }
  T* p;
};

}  // namespace miravel::tts
