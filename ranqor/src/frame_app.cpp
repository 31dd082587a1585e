#include "ranqor/frame_app.h"

#include <cstdio>
#include <map>

namespace ranqor {

namespace {

// The framework object the static window procedure hands messages to.
std::atomic<FrameApplication*> gApplication{nullptr};

// Main windows open in this process, by class name and title, for the single-instance check.
std::mutex gWindowsMutex;
std::map<std::u16string, FrameApplication*> gOpenWindows;

std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

FrameApplication::FrameApplication(const FrameConfig& config) : config_(config) {
  threadEnded_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  suspendAcknowledged_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (config_.title) className_ = std::u16string(config_.title) + u" WndCls";
  showError = [](const std::u16string& text) { std::fprintf(stderr, "Error: %s\n", narrow(text).c_str()); };
}

FrameApplication::~FrameApplication() {
  if (frameThread_) {
    stop_ = true;
    ResumeThread(frameThread_);
    WaitForSingleObject(frameThread_, INFINITE);
    CloseHandle(frameThread_);
  }
  CloseHandle(threadEnded_);
  CloseHandle(suspendAcknowledged_);
  FrameApplication* self = this;
  gApplication.compare_exchange_strong(self, nullptr);
}

HRESULT FrameApplication::requestQuit() {
  stop_ = true;
  std::lock_guard<std::mutex> lock(queueMutex_);
  queueCv_.notify_all();
  return 0;
}

HRESULT FrameApplication::requestSuspend() {
  suspendRequested_ = true;
  return 0;
}

HRESULT FrameApplication::skipFrames(DWORD count) {
  if (count == 0) return E_FAIL_RESULT;
  framesToSkip_ = count;
  return 0;
}

HRESULT FrameApplication::setDisplayMode(DWORD mode) {
  config_.displayMode = mode;
  if (frameThread_) displayModePending_ = true;
  return 0;
}

HRESULT FrameApplication::setError(const char16_t* text, HRESULT code) {
  std::lock_guard<std::mutex> lock(errorMutex_);
  if (!text) {
    error_ = u"Invalid error code description.";
    return E_FAIL_RESULT;
  }
  if (static_cast<DWORD>(code) == 0xC8660120u) {
    error_ = u"This application requires a 16-bit Pocket PC or Smartphone.";
  } else if (static_cast<DWORD>(code) == 0xC8660130u) {
    error_ = u"Missing or incorrect file: \"gx.dll\". Please copy this file to the \\windows folder on this device.";
  } else {
    error_ = text;
    if (code != 0) {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "\nError code=0x%x.", static_cast<unsigned>(code));
      error_ += widen(buffer);
    }
  }
  return 0;
}

std::u16string FrameApplication::errorText() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return error_;
}

std::u16string FrameApplication::shownError() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return shownError_;
}

void FrameApplication::postMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  queue_.push_back({message, wParam, lParam});
  queueCv_.notify_all();
}

UINT_PTR FrameApplication::setTimer(UINT ms, std::function<void()> callback) {
  if (ms == 0 || !callback) return 0;
  std::lock_guard<std::mutex> lock(queueMutex_);
  const UINT_PTR id = nextTimerId_++;
  timers_.push_back({id, std::chrono::milliseconds(ms), std::chrono::steady_clock::now() + std::chrono::milliseconds(ms),
                     std::move(callback)});
  queueCv_.notify_all();
  return id;
}

void FrameApplication::killTimer(UINT_PTR id) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  std::erase_if(timers_, [&](const Timer& t) { return t.id == id; });
}

HRESULT FrameApplication::run() {
  if (!config_.instance || !config_.title || !config_.framesPerSecond) {
    setError(u"Invalid configuration.", 0);
    return E_FAIL_RESULT;
  }
  {
    // One instance: a second start brings the first window to the front and leaves.
    std::lock_guard<std::mutex> lock(gWindowsMutex);
    auto it = gOpenWindows.find(className_ + u"|" + config_.title);
    if (it != gOpenWindows.end()) {
      it->second->postMessage(msg::kActivate, 1, 0);
      return 0;
    }
  }
  HRESULT hr = createMainWindow();
  if (hr < 0) return hr;
  if ((hr = openDisplay()) < 0) {
    shutdown();
    return hr;
  }
  if ((hr = init()) < 0 || (hr = createSurfaces(display_, config_.instance)) < 0) {
    onShutdown();
    closeDisplay();
    shutdown();
    return hr;
  }

  stop_ = false;
  suspended_ = false;
  ResetEvent(threadEnded_);
  ResetEvent(suspendAcknowledged_);
  frameThread_ = CreateThread(nullptr, 0, &FrameApplication::frameThreadEntry, this, CREATE_SUSPENDED, nullptr);
  if (!frameThread_) {
    setError(u"Could not create primary thread.", static_cast<HRESULT>(GetLastError()));
    onShutdown();
    closeDisplay();
    shutdown();
    return E_FAIL_RESULT;
  }
  SetThreadPriority(frameThread_, THREAD_PRIORITY_ABOVE_NORMAL);
  priority_ = GetThreadPriority(frameThread_);
  Sleep(100);
  timer_.StartTimer(config_.framesPerSecond);
  ResumeThread(frameThread_);

  messageLoop();

  WaitForSingleObject(frameThread_, INFINITE);
  Sleep(100);
  CloseHandle(frameThread_);
  frameThread_ = nullptr;

  HRESULT result = 0;
  for (HRESULT step : {onShutdown(), closeDisplay(), shutdown()})
    if (step < 0 && result == 0) result = step;
  return result;
}

HRESULT FrameApplication::createMainWindow() {
  if (className_.empty()) {
    setError(u"Could not register main window class.", 0);
    return E_FAIL_RESULT;
  }
  window_ = reinterpret_cast<HWND>(this);
  {
    std::lock_guard<std::mutex> lock(gWindowsMutex);
    gOpenWindows[className_ + u"|" + config_.title] = this;
  }
  staticWindowProc(window_, msg::kCreate, 0, reinterpret_cast<LPARAM>(this));
  windowVisible_ = true;
  setFullScreen(true);
  return 0;
}

HRESULT FrameApplication::openDisplay() {
  HRESULT hr;
  if (config_.displayMode != 0 && (hr = display_.SetDisplayMode(config_.displayMode)) < 0) {
    setError(u"Could not change display mode.", hr);
    return hr;
  }
  if ((hr = display_.OpenDisplay(window_, config_.displayOpenFlags)) < 0) {
    setError(u"Could not open display.", hr);
    return hr;
  }
  if ((hr = display_.GetBackBuffer(&backBuffer_)) < 0) {
    setError(u"Could not retrieve backbuffer.", hr);
    return hr;
  }
  return 0;
}

HRESULT FrameApplication::closeDisplay() {
  display_.CloseDisplay();
  return 0;
}

HRESULT FrameApplication::shutdown() {
  setFullScreen(false);
  const std::u16string error = errorText();
  if (!error.empty()) {
    {
      std::lock_guard<std::mutex> lock(errorMutex_);
      shownError_ = error;
    }
    if (showError) showError(error);
  }
  if (window_) {
    std::lock_guard<std::mutex> lock(gWindowsMutex);
    gOpenWindows.erase(className_ + u"|" + config_.title);
  }
  window_ = nullptr;
  windowVisible_ = false;
  FrameApplication* self = this;
  gApplication.compare_exchange_strong(self, nullptr);
  return 0;
}

void FrameApplication::setFullScreen(bool) {
  // The screen is the whole window here; there is no task bar to hide.
}

DWORD FrameApplication::frameThreadEntry(LPVOID self) {
  static_cast<FrameApplication*>(self)->frameThread();
  return 0;
}

void FrameApplication::frameThread() {
  DWORD frameFlags = 0;
  while (!stop_) {
    if (displayModePending_) {
      HRESULT hr;
      if ((hr = display_.SetDisplayMode(config_.displayMode)) < 0) {
        setError(u"Could not change display mode.", hr);
        break;
      }
      if ((hr = display_.GetBackBuffer(&backBuffer_)) < 0) {
        setError(u"Could not retrieve backbuffer.", hr);
        break;
      }
      if (createSurfaces(display_, config_.instance) < 0) break;
      postMessage(msg::kMouseMove, 0, 0);
      Sleep(10);
      timer_.StartTimer(config_.framesPerSecond);
      displayModePending_ = false;
    }
    if (!stop_ && suspendRequested_) {
      postMessage(msg::kSuspend, 0, 0);
      suspendRequested_ = false;
    }
    if (!stop_ && active_) {
      if (framesToSkip_ > 0) {
        --framesToSkip_;
      } else if (drawFrame(backBuffer_, frameFlags) < 0) {
        break;
      }
    }
    if (!stop_ && active_) {
      if (display_.Flip() == GDERR_BACKBUFFERLOST) display_.GetBackBuffer(&backBuffer_);
    }
    frameFlags &= ~1u;
    if (!stop_ && active_) {
      if (timer_.WaitForNextFrame() == GD_FRAMELATE) {
        Sleep(1);
        frameFlags |= 1u;
      }
    }
    frameFlags &= ~2u;
    if (!stop_ && !active_) {
      if (suspended_) SetEvent(suspendAcknowledged_);
      while (!stop_ && !active_) Sleep(250);
      frameFlags |= 2u;
    }
  }
  SetEvent(suspendAcknowledged_);
  SetEvent(threadEnded_);
  std::lock_guard<std::mutex> lock(queueMutex_);
  queueCv_.notify_all();
}

void FrameApplication::runDueTimers() {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    const auto now = std::chrono::steady_clock::now();
    for (Timer& t : timers_) {
      if (t.next <= now) {
        due.push_back(t.callback);
        t.next = now + t.period;
      }
    }
  }
  for (auto& callback : due) callback();
}

bool FrameApplication::dispatchPending() {
  for (;;) {
    Message m;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      if (queue_.empty()) return true;
      m = queue_.front();
      queue_.pop_front();
    }
    if (m.message == msg::kQuit) {
      stop_ = true;
      return false;
    }
    staticWindowProc(window_, m.message, m.wParam, m.lParam);
  }
}

void FrameApplication::messageLoop() {
  for (;;) {
    if (WaitForSingleObject(threadEnded_, 0) == WAIT_OBJECT_0) break;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
      for (const Timer& t : timers_) deadline = std::min(deadline, t.next);
      queueCv_.wait_until(lock, deadline, [&] { return !queue_.empty(); });
    }
    if (WaitForSingleObject(threadEnded_, 0) == WAIT_OBJECT_0) break;
    runDueTimers();
    dispatchPending();
  }
}

LRESULT FrameApplication::staticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == msg::kCreate) gApplication = reinterpret_cast<FrameApplication*>(lParam);
  FrameApplication* app = gApplication.load();
  return app ? app->windowProc(window, message, wParam, lParam) : 0;
}

LRESULT FrameApplication::windowProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  GDKEYLIST keys{};
  switch (message) {
    case msg::kCreate: return 0;
    case msg::kDestroy: postMessage(msg::kQuit, 0, 0); return 0;
    case msg::kActivate:
      if (LOWORD(wParam) != 0) {
        if (!active_) {
          setFullScreen(true);
          windowVisible_ = true;
          input_.OpenInput();
          display_.ResumeDisplay();
          timer_.StartTimer(config_.framesPerSecond);
          active_ = true;
        }
      } else if (!stop_ && active_) {
        windowVisible_ = true;  // back to the front
      }
      return 0;
    case msg::kKeyDown:
      if (lParam & (1 << 30)) return 0;
      input_.GetKeyList(&keys);
      onKeyDown(static_cast<DWORD>(wParam), keys);
      return 0;
    case msg::kKeyUp:
      input_.GetKeyList(&keys);
      onKeyUp(static_cast<DWORD>(wParam), keys);
      return 0;
    case msg::kSysCommand:
      if ((wParam & 0xFFF0) == msg::kScClose) stop_ = true;
      return 0;
    case msg::kLButtonDown:
    case msg::kLButtonUp:
    case msg::kLButtonDblClk:
    case msg::kMouseMove: {
      if (message == msg::kMouseMove && !active_) return 0;
      POINT p{LOWORD(lParam), HIWORD(lParam)};
      display_.DeviceToLogical(&p);
      if (message == msg::kLButtonDown) onStylusDown(p.x, p.y);
      else if (message == msg::kLButtonUp) onStylusUp(p.x, p.y);
      else if (message == msg::kLButtonDblClk) onStylusDoubleClick(p.x, p.y);
      else onStylusMove(p.x, p.y);
      return 0;
    }
    case msg::kSuspend:
      if (!active_) return 0;
      active_ = false;
      suspended_ = true;
      WaitForSingleObject(suspendAcknowledged_, INFINITE);
      setFullScreen(false);
      windowVisible_ = false;  // minimised
      input_.CloseInput();
      display_.SuspendDisplay();
      return 0;
    default: return 0;
  }
}

}  // namespace ranqor
