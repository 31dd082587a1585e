// Reference-counted commands that cross threads, the command queue, the command thread that runs
// them in order, and the client notifier whose notifications run on the client's thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "compat/base/types.h"
#include "miravel/tts/output/containers.h"
#include "miravel/tts/output/sync.h"

namespace miravel::tts {

// Command codes.
constexpr std::int32_t kCommandStop = 0;
constexpr std::int32_t kCommandNotification = 3000;

// Base of every command. The creator holds the first reference (addRef after new); the queue holds
// one while the command is queued; the last release destroys it. The count is guarded by the command's
// own recursive lock.
class ThreadCommand {
 public:
  explicit ThreadCommand(std::int32_t code) : code_(code) {}
  virtual ~ThreadCommand() = default;
  ThreadCommand(const ThreadCommand&) = delete;
  ThreadCommand& operator=(const ThreadCommand&) = delete;

  std::uint32_t addRef();
  // Answers the count left; at 0 the command is destroyed.
  std::uint32_t release();
  std::int32_t code() const { return code_; }
  bool sameCode(const ThreadCommand& other) const { return code_ == other.code_; }
  bool hasCode(std::int32_t code) const { return code_ == code; }
  virtual void execute() {}

  std::uint32_t done() const { return done_.load(std::memory_order_acquire); }
  void setDone(std::uint32_t v) { done_.store(v, std::memory_order_release); }
  std::uint32_t waitable() const { return waitable_.load(std::memory_order_acquire); }
  void setWaitable(std::uint32_t v) { waitable_.store(v, std::memory_order_release); }

 private:
  std::int32_t code_;
  std::atomic<std::uint32_t> done_{0};
  std::uint32_t refs_ = 0;
  std::atomic<std::uint32_t> waitable_{0};
  Mutex lock_;
};

// What a command queue does with a command it has no memory to hold: tells its poster (append and
// postAndWait answer 0), or throws std::bad_alloc where the poster drops what it is told and a command
// lost would leave another thread waiting for ever for it.
enum class QueueRefusal { Told, Thrown };

class CommandQueue {
 public:
  explicit CommandQueue(QueueRefusal refusal = QueueRefusal::Told);
  // Queued commands are completed without running and their references dropped.
  virtual ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // Appends and waits until the command has been executed or discarded: 1 executed; 2 discarded or
  // not appended because the queue is closed; 0 failure. Never call it on the thread that runs the
  // queue's commands.
  int postAndWait(ThreadCommand* command);
  // 1 appended, 2 closed, 0 failure. With a window, posts (message, wakeWord, 0) to it.
  int append(ThreadCommand* command, UINT message = 0, HWND window = nullptr, std::uintptr_t wakeWord = 0);
  // Takes the head command (null when none) after waiting for one unless noWait; resets idle when a
  // command is taken. 1, or 0 when the wait failed.
  int get(ThreadCommand** out, int noWait, TarnEvent* idle);
  virtual void close();
  virtual void reopen();
  // Wakes the waiter of a waitable command.
  void complete(ThreadCommand* command);
  // Completes every queued command without running it.
  void discard();
  // Lets a thread waiting in get look again (it may find nothing).
  void wake();
  int isClosed();
  int isEmpty();

 private:
  int appendAs(ThreadCommand* command, std::uint32_t waitable, UINT message, HWND window, std::uintptr_t wakeWord);

  TarnQueue queue_;
  const QueueRefusal refusal_;
  Mutex lock_;
  TarnEvent available_;
  std::uint32_t closed_ = 0;
  TarnEvent done_;
  Mutex postLock_;
};

// A thread that executes the commands posted to it, one at a time, in order.
class CommandThread : public TarnThread {
 public:
  CommandThread();
  ~CommandThread() override;

  // Appends without waiting: 1 appended, 2 queue closed, 0 when the thread does not run or is stopping.
  int post(ThreadCommand* command);
  // Appends and waits: 0 when the thread does not run or is stopping, else the queue's postAndWait.
  int send(ThreadCommand* command);
  // Stops by a stop command executed in turn, after the commands queued before it.
  void requestStop() override;
  int waitForExit() override;
  int run() override;
  // Closes the queue (queued commands are discarded) and waits for the running command to finish.
  int flush();
  // Opens the queue again after a flush.
  void resume();
  // Called on the thread before each command.
  virtual void beforeExecute(ThreadCommand*) {}
  CommandQueue& queue() { return queue_; }

 private:
  friend class StopCommand;
  bool accepting();

  CommandQueue queue_;
  TarnEvent idle_;
  TarnEvent ready_;
  Mutex stopLock_;
  std::uint32_t stopPosted_ = 0;
  std::atomic<bool> bodyEnded_{false};
};

// The client's callback: (handle, notification code, parameter, instance data) -> answer. -1 asks to
// be called again later; -18 ends the drain or pump.
using ServerCallback = std::int32_t (*)(void* handle, std::int32_t code, std::uintptr_t parameter,
                                        std::uintptr_t instanceData);

constexpr std::int32_t kNotifyEndMarker = 7;

class ClientNotifier;

class NotificationCommand : public ThreadCommand {
 public:
  NotificationCommand(ClientNotifier* notifier, std::int32_t notification, std::uintptr_t parameter)
      : ThreadCommand(kCommandNotification), notifier_(notifier), notification_(notification), parameter_(parameter) {}
  void execute() override;
  std::int32_t notification() const { return notification_; }
  std::uintptr_t parameter() const { return parameter_; }
  std::int32_t answer() const { return answer_; }

 private:
  ClientNotifier* notifier_;
  std::int32_t notification_;
  std::uintptr_t parameter_;
  std::int32_t answer_ = 0;
};

// A command queue without a thread: the synthesis and audio threads post notifications, and the
// client's thread runs them inside drain and pump.
class ClientNotifier : public CommandQueue {
 public:
  // Memory refused for a notification's place in the queue is thrown, as for the notification itself.
  ClientNotifier() : CommandQueue(QueueRefusal::Thrown) {}
  ~ClientNotifier() override;

  void setClient(void* handle, ServerCallback callback, std::uintptr_t instanceData, UINT message, HWND window);
  // Whether a callback is registered: the synthesis thread posts notifications only then.
  bool hasClient() const { return callback_.load() != nullptr; }
  // Queues a notification without waiting: 1, or 0 when it could not be queued (also when stopped). Memory
  // refused for it or its place in the queue is thrown (std::bad_alloc), as for any allocation of the thread.
  int notify(std::int32_t code, std::uintptr_t parameter);
  // Queues a notification and waits until the client's thread has run it: 1 run, 2 dropped by a
  // stop, 0 failure. Memory refused for it is thrown, as by notify.
  int notifyAndWait(std::int32_t code, std::uintptr_t parameter);
  // Blocking: runs notifications until the expected end marker arrives. 1 suspended, 2 nothing
  // expected, 4 the end marker arrived, -18 a callback answered -18, -2 failure.
  int drain();
  // Non-blocking: 1 / 6 suspended, 2 nothing expected, 3 nothing more for now, 4 the end marker
  // arrived, -18 a callback answered -18, -2 failure.
  int pump();
  // Drops queued notifications and the pending one; further notifications are refused until reopen.
  void stop();
  void reopen() override;
  void resume(std::uint32_t suspended);

  void setExpectedEndMarker(std::int32_t marker) { expectedEnd_.store(marker); }
  std::int32_t expectedEndMarker() const { return expectedEnd_.load(); }
  std::int32_t receivedEndMarker() const { return receivedEnd_.load(); }
  void resetEndMarkers() {
    expectedEnd_.store(0);
    receivedEnd_.store(0);
  }
  std::int32_t runCallback(std::int32_t code, std::uintptr_t parameter);

 private:
  void finish(ThreadCommand* command);
  int runNext(bool wait);
  // Takes an end marker: records it, finishes it, and answers whether the awaited end has arrived.
  bool takeEndMarker(NotificationCommand* n);
  void removeWakeMessages(bool all);
  void startRetryTimer();
  void killRetryTimer();

  std::atomic<ServerCallback> callback_{nullptr};
  std::uintptr_t instanceData_ = 0;
  void* handle_ = nullptr;
  std::atomic<std::int32_t> expectedEnd_{0};
  std::atomic<std::int32_t> receivedEnd_{0};
  std::uint32_t suspended_ = 0;
  NotificationCommand* pending_ = nullptr;
  HWND window_ = nullptr;
  UINT message_ = 0;
};

}  // namespace miravel::tts
