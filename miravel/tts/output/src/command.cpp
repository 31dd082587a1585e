#include "miravel/tts/output/command.h"

#include <new>

#include "compat/ui/ui.h"
#include "trace_internal.h"

namespace miravel::tts {

// ---- ThreadCommand ----

std::uint32_t ThreadCommand::addRef() {
  MutexHold hold(lock_);
  return ++refs_;
}

std::uint32_t ThreadCommand::release() {
  std::uint32_t left = 0;
  {
    MutexHold hold(lock_);
    // Never below 0: a release of a command nobody holds destroys it, as the last release does.
    if (refs_ > 0) --refs_;
    left = refs_;
  }
  if (left == 0) delete this;
  return left;
}

// ---- CommandQueue ----

CommandQueue::CommandQueue(QueueRefusal refusal) : queue_(64), refusal_(refusal), available_(0), done_(0) {}

CommandQueue::~CommandQueue() {
  MutexHold hold(lock_);
  discard();
}

int CommandQueue::append(ThreadCommand* command, UINT message, HWND window, std::uintptr_t wakeWord) {
  return appendAs(command, 0, message, window, wakeWord);
}

int CommandQueue::appendAs(ThreadCommand* command, std::uint32_t waitable, UINT message, HWND window,
                           std::uintptr_t wakeWord) {
  MutexHold hold(lock_);
  command->setDone(0);
  // Only the poster that waits may be woken through the done event: a command queued earlier with a
  // wait and now without one must not wake the next waiter before its own command has run.
  command->setWaitable(waitable);
  if (closed_) return 2;
  command->addRef();
  if (!queue_.push(reinterpret_cast<TarnQueue::Word>(command))) {
    command->release();
    if (refusal_ == QueueRefusal::Thrown) throw std::bad_alloc();
    return 0;
  }
  bool ok = available_.signal() != 0;
  if (ok && window) ok = PostMessage(window, message, static_cast<WPARAM>(wakeWord), 0) != 0;
  if (!ok) {
    TarnQueue::Word w;
    queue_.dropLast(&w);
    if (queue_.isEmpty()) available_.unsignal();
    command->release();
    return 0;
  }
  return 1;
}

int CommandQueue::postAndWait(ThreadCommand* command) {
  MutexHold post(postLock_);
  command->addRef();
  int rc = appendAs(command, 1, 0, nullptr, 0);
  if (rc == 1) {
    if (!done_.wait()) {
      rc = 0;
    } else {
      rc = command->done() ? 1 : 2;
      done_.unsignal();
    }
  }
  command->release();
  return rc;
}

int CommandQueue::get(ThreadCommand** out, int noWait, TarnEvent* idle) {
  *out = nullptr;
  if (!noWait && !available_.wait()) return 0;
  MutexHold hold(lock_);
  if (queue_.isEmpty()) return 1;
  TarnQueue::Word w;
  if (!queue_.pop(&w)) return 0;
  *out = reinterpret_cast<ThreadCommand*>(w);
  if (idle) idle->unsignal();
  if (queue_.isEmpty()) available_.unsignal();
  return 1;
}

void CommandQueue::complete(ThreadCommand* command) {
  if (command->waitable()) done_.signal();
}

void CommandQueue::discard() {
  MutexHold hold(lock_);
  TarnQueue::Word w;
  while (queue_.pop(&w)) {
    auto* command = reinterpret_cast<ThreadCommand*>(w);
    complete(command);
    command->release();
  }
  available_.unsignal();
}

void CommandQueue::close() {
  MutexHold hold(lock_);
  discard();
  closed_ = 1;
}

void CommandQueue::reopen() {
  MutexHold hold(lock_);
  closed_ = 0;
}

void CommandQueue::wake() {
  MutexHold hold(lock_);
  available_.signal();
}

int CommandQueue::isEmpty() {
  MutexHold hold(lock_);
  return queue_.isEmpty();
}

int CommandQueue::isClosed() {
  MutexHold hold(lock_);
  return closed_ ? 1 : 0;
}

// ---- CommandThread ----

class StopCommand : public ThreadCommand {
 public:
  explicit StopCommand(CommandThread* thread) : ThreadCommand(kCommandStop), thread_(thread) {}
  void execute() override { thread_->setStopFlag(); }

 private:
  CommandThread* thread_;
};

CommandThread::CommandThread() : idle_(1), ready_(1) {}

CommandThread::~CommandThread() = default;

// While a stop or exit is under way (ready event reset) a post could only be refused once it is over,
// so it is refused at once: a poster that holds a lock the stopping thread needs (the timer thread
// with its entries) must not wait for the stop.
bool CommandThread::accepting() { return ready_.wait(0) && status() == kRunning && !stopRequested(); }

int CommandThread::post(ThreadCommand* command) { return accepting() ? queue_.append(command) : 0; }

int CommandThread::send(ThreadCommand* command) { return accepting() ? queue_.postAndWait(command) : 0; }

int CommandThread::run() {
  while (!stopRequested()) {
    ThreadCommand* command = nullptr;
    if (!queue_.get(&command, 0, &idle_)) break;
    if (command) {
      beforeExecute(command);
      command->execute();
      command->setDone(1);
      queue_.complete(command);
      command->release();
    }
    idle_.signal();
  }
  // Commands that came in behind the stop would never run: close the queue so that their posters
  // are completed (answer 2) instead of waiting for ever, and later posts are refused.
  bodyEnded_.store(true, std::memory_order_release);
  queue_.close();
  idle_.signal();
  return 0;
}

void CommandThread::requestStop() {
  MutexHold hold(stopLock_);
  ready_.wait();
  ready_.unsignal();
  if (!stopPosted_ && status() == kRunning) {
    auto* stop = new (std::nothrow) StopCommand(this);
    int rc = 0;
    if (stop) {
      stop->addRef();
      rc = queue_.postAndWait(stop);
      stop->release();
    }
    if (rc != 1) {
      // The stop command could not run in turn (the queue was flushed or closed): stop the body
      // directly, so that the thread still ends before its object goes away.
      setStopFlag();
      queue_.wake();
    }
    stopPosted_ = 1;
  }
  ready_.signal();
}

int CommandThread::waitForExit() {
  MutexHold hold(stopLock_);
  ready_.wait();
  ready_.unsignal();
  int rc = 1;
  if (stopPosted_) rc = TarnThread::waitForExit();
  ready_.signal();
  return rc;
}

int CommandThread::flush() {
  ready_.wait();
  if (status() == kRunning && !stopRequested()) {
    queue_.close();
    idle_.wait();
  }
  return 1;
}

void CommandThread::resume() {
  if (status() == kRunning && !bodyEnded_.load(std::memory_order_acquire)) queue_.reopen();
}

// ---- ClientNotifier ----

void NotificationCommand::execute() { answer_ = notifier_->runCallback(notification_, parameter_); }

ClientNotifier::~ClientNotifier() {
  killRetryTimer();
  if (pending_) finish(pending_);
  pending_ = nullptr;
}

void ClientNotifier::setClient(void* handle, ServerCallback callback, std::uintptr_t instanceData, UINT message,
                               HWND window) {
  handle_ = handle;
  instanceData_ = instanceData;
  message_ = message;
  window_ = window;
  callback_ = callback;
}

std::int32_t ClientNotifier::runCallback(std::int32_t code, std::uintptr_t parameter) {
  ServerCallback callback = callback_.load();
  return callback ? callback(handle_, code, parameter, instanceData_) : 0;
}

// A notification is made with memory that may be refused: the refusal is the posting thread's (it ends the
// program as memory refused on any thread does), never a notification lost, which would leave a client
// waiting for ever for its text's end marker.
namespace {

// The poster's own reference to a notification, let go of however the posting ends (a refusal of memory
// thrown on the way too).
class PosterReference {
 public:
  explicit PosterReference(ThreadCommand* command) : command_(command) { command_->addRef(); }
  ~PosterReference() { command_->release(); }
  PosterReference(const PosterReference&) = delete;
  PosterReference& operator=(const PosterReference&) = delete;

 private:
  ThreadCommand* command_;
};

}  // namespace

int ClientNotifier::notify(std::int32_t code, std::uintptr_t parameter) {
  auto* n = new NotificationCommand(this, code, parameter);
  const PosterReference held(n);
  return append(n, message_, window_, instanceData_) == 1 ? 1 : 0;
}

int ClientNotifier::notifyAndWait(std::int32_t code, std::uintptr_t parameter) {
  auto* n = new NotificationCommand(this, code, parameter);
  const PosterReference held(n);
  return postAndWait(n);
}

void ClientNotifier::finish(ThreadCommand* command) {
  complete(command);
  command->release();
}

void ClientNotifier::removeWakeMessages(bool all) {
  if (!window_) return;
  MSG msg;
  while (PeekMessage(&msg, window_, message_, message_, PM_REMOVE) && all) {
  }
}

void ClientNotifier::startRetryTimer() {
  if (window_) SetTimer(window_, instanceData_, 30, nullptr);
}

void ClientNotifier::killRetryTimer() {
  if (window_) KillTimer(window_, instanceData_);
}

bool ClientNotifier::takeEndMarker(NotificationCommand* n) {
  receivedEnd_.store(static_cast<std::int32_t>(n->parameter()));
  bool arrived = receivedEnd_.load() == expectedEnd_.load();
  if (arrived) removeWakeMessages(true);
  finish(n);
  return arrived;
}

// One turn of drain (waiting) or pump (not waiting): takes the next notification and runs it. 0 when the
// caller goes on with the next; otherwise the caller's answer: 4 the end marker arrived, -18 a callback
// answered -18, -2 failure, and without waiting 3 when nothing is queued or the notification waits for a
// retry. Waiting, a notification that the client did not process is run again every 30 ms.
int ClientNotifier::runNext(bool wait) {
  ThreadCommand* command = nullptr;
  if (!get(&command, wait ? 0 : 1, nullptr)) return -2;
  if (!command) return wait ? 0 : 3;
  removeWakeMessages(false);
  auto* n = static_cast<NotificationCommand*>(command);
  if (n->notification() == kNotifyEndMarker) return takeEndMarker(n) ? 4 : 0;
  n->execute();
  while (wait && n->answer() == -1) {
    TarnThread::sleepMilliseconds(30);
    n->execute();
  }
  const std::int32_t answer = n->answer();
  if (answer == -1) {
    pending_ = n;
    startRetryTimer();
    return 3;
  }
  n->setDone(1);
  finish(n);
  return answer == -18 ? -18 : 0;
}

int ClientNotifier::drain() {
  if (suspended_) return 1;
  if (expectedEnd_.load() == receivedEnd_.load()) return 2;
  for (;;)
    if (const int result = runNext(true)) return result;
}

int ClientNotifier::pump() {
  bool markersEqual = expectedEnd_.load() == receivedEnd_.load();
  if (suspended_) return markersEqual ? 6 : 1;
  if (markersEqual) return 2;
  if (pending_) {
    pending_->execute();
    std::int32_t answer = pending_->answer();
    if (answer == -18) return -18;
    // Anything but another "not processed" ends the retries.
    if (answer != -1) {
      pending_->setDone(1);
      finish(pending_);
      pending_ = nullptr;
      killRetryTimer();
    }
    return 3;
  }
  for (;;)
    if (const int result = runNext(false)) return result;
}

void ClientNotifier::stop() {
  close();
  killRetryTimer();
  // A poster may be waiting for the pending notification: complete it as it goes.
  if (pending_) finish(pending_);
  pending_ = nullptr;
  removeWakeMessages(true);
}

void ClientNotifier::reopen() { CommandQueue::reopen(); }

void ClientNotifier::resume(std::uint32_t suspended) {
  suspended_ = suspended;
  if (suspended == 0 || !pending_) {
    if (pending_) startRetryTimer();
    if (window_) PostMessage(window_, message_, static_cast<WPARAM>(instanceData_), 0);
  } else {
    killRetryTimer();
  }
}

}  // namespace miravel::tts
