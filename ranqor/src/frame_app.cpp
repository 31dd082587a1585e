#include "ranqor/frame_app.h"

#include <cstdio>
#include <map>

#include "compat/kernel/sync.h"

namespace ranqor {

namespace {

// The framework object the static window procedure hands messages to.
std::atomic<FrameApplication*> gApplication{nullptr};

// Callbacks of the platform timers started through `setTimer`, by timer identifier.
std::mutex gTimersMutex;
std::map<UINT_PTR, std::function<void()>> gTimers;

std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

FrameApplication::FrameApplication(const FrameConfig& config) : config_(config) {
  threadEnded_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  suspendAcknowledged_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (config_.title) className_ = std::u16string(config_.title) + u" WndCls";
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

int FrameApplication::showMessageBox(const char16_t* text, const char16_t* caption, UINT type) {
  boxOpen_ = true;
  const int answer = MessageBox(window_, text, caption, type);
  boxOpen_ = false;
  return answer;
}

void FrameApplication::postMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HWND window = window_.load()) PostMessage(window, message, wParam, lParam);
}

void FrameApplication::timerProc(HWND, UINT, UINT_PTR id, DWORD) {
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> lock(gTimersMutex);
    auto it = gTimers.find(id);
    if (it == gTimers.end()) return;
    callback = it->second;
  }
  callback();
}

UINT_PTR FrameApplication::setTimer(UINT ms, std::function<void()> callback) {
  if (!callback) return 0;
  const UINT_PTR id = SetTimer(nullptr, 0, ms, &FrameApplication::timerProc);
  if (id == 0) return 0;
  std::lock_guard<std::mutex> lock(gTimersMutex);
  gTimers[id] = std::move(callback);
  return id;
}

void FrameApplication::killTimer(UINT_PTR id) {
  KillTimer(nullptr, id);
  std::lock_guard<std::mutex> lock(gTimersMutex);
  gTimers.erase(id);
}

HRESULT FrameApplication::run() {
  if (!config_.instance || !config_.title || !config_.framesPerSecond) {
    setError(u"Invalid configuration.", 0);
    return E_FAIL_RESULT;
  }
  // One instance: a second start brings the first window to the front and leaves. A game in another process
  // is found through the check the program sets, which asks it to come to the front itself.
  if (HWND running = FindWindow(className_.c_str(), config_.title)) {
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(running) | 1));
    return 0;
  }
  if (instanceCheck_) {
    std::u16string error;
    switch (instanceCheck_(&error)) {
      case InstanceCheck::Another: return 0;
      case InstanceCheck::Failed:
        setError(error.c_str(), 0);
        shutdown();
        return E_FAIL_RESULT;
      case InstanceCheck::None: break;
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
    // The box gives the platform's code, which is the same for both causes: the system's own words go to
    // standard error.
    std::fprintf(stderr, "ranqor: cannot start the frame thread (%s)\n", orv::kernel::threadRefusal().c_str());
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
  framing_ = true;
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
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW | (config_.doubleClick ? CS_DBLCLKS : 0);
  wc.lpfnWndProc = &FrameApplication::staticWindowProc;
  wc.hInstance = config_.instance;
  wc.hIcon = LoadIcon(config_.instance, MAKEINTRESOURCE(config_.iconId));
  wc.lpszClassName = className_.c_str();
  if (className_.empty() || !RegisterClass(&wc)) {
    setError(u"Could not register main window class.", 0);
    return E_FAIL_RESULT;
  }
  HWND window = CreateWindowEx(WS_EX_TOPMOST, className_.c_str(), config_.title, WS_VISIBLE, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, config_.instance, this);
  if (!window) {
    UnregisterClass(className_.c_str(), config_.instance);
    setError(u"Could not create main window.", 0);
    return E_FAIL_RESULT;
  }
  window_ = window;
  SetActiveWindow(window);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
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
  if (!error.empty()) showMessageBox(error.c_str(), u"Error", MB_ICONERROR | MB_SETFOREGROUND);
  if (HWND window = window_.exchange(nullptr)) {
    DestroyWindow(window);
    UnregisterClass(className_.c_str(), config_.instance);
    // The quit message the window posted when it was destroyed has nobody left to end.
    MSG m;
    while (PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
  return 0;
}

void FrameApplication::setFullScreen(bool on) {
  // The window is the whole 240 x 320 screen; there is no task bar or input panel button to hide.
  if (on && window_.load()) MoveWindow(window_, 0, 0, 240, 320, TRUE);
}

// The frame thread stops drawing first (the wait for its acknowledgement: none once it has ended), then the
// input is closed and the display suspended; the window is minimised when the game asks for the suspension.
void FrameApplication::suspend(HWND window, bool minimise) {
  active_ = false;
  suspended_ = true;
  if (framing_) WaitForSingleObject(suspendAcknowledged_, INFINITE);
  setFullScreen(false);
  if (minimise) ShowWindow(window, SW_MINIMIZE);
  input_.CloseInput();
  display_.SuspendDisplay();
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
      postMessage(WM_MOUSEMOVE, 0, MAKELONG(lastStylus_.x, lastStylus_.y));
      Sleep(10);
      timer_.StartTimer(config_.framesPerSecond);
      displayModePending_ = false;
    }
    if (!stop_ && suspendRequested_) {
      postMessage(msg::kSuspend, 0, 0);
      suspendRequested_ = false;
    }
    int drawing = 0;  // the number of the frame drawn, 0 for none
    if (!stop_ && active_) {
      if (framesToSkip_ > 0) {
        --framesToSkip_;
      } else {
        drawing = ++framesBegun_;
        if (drawFrame(backBuffer_, frameFlags) < 0) break;
      }
    }
    if (!stop_ && active_) {
      if (display_.Flip() == GDERR_BACKBUFFERLOST) display_.GetBackBuffer(&backBuffer_);
      else if (drawing) framesShown_ = drawing;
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
      // The rest ends at the window's next activation, even one that a suspension undid before the thread
      // looked: the thread then acknowledges that suspension as it rests again, where it would wait for an
      // activation that had come and gone while the suspension waited for it without end.
      const unsigned activations = activations_;
      if (suspended_) SetEvent(suspendAcknowledged_);
      while (!stop_ && !active_ && activations_ == activations) {
        Sleep(250);
        ++restingLooks_;
      }
      frameFlags |= 2u;
    }
  }
  framing_ = false;
  SetEvent(suspendAcknowledged_);
  SetEvent(threadEnded_);
  // Wakes the message loop, which may be busy with input (a script's steps) and not yet waiting.
  postMessage(WM_NULL, 0, 0);
}

void FrameApplication::waitForFrameBegunNow() {
  const int begun = framesBegun_, looked = restingLooks_;
  while (framing_ && !stop_ && !boxOpen_ && (active_ ? framesShown_ <= begun : restingLooks_ == looked)) Sleep(1);
}

void FrameApplication::messageLoop() {
  // Waits for the frame thread's end or any input, waking at least every 250 ms.
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjects(1, &threadEnded_, FALSE, 250, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) break;
    if (woken != WAIT_OBJECT_0 + 1 && woken != WAIT_TIMEOUT) {
      stop_ = true;
      continue;
    }
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        stop_ = true;
        break;
      }
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    if (WaitForSingleObject(threadEnded_, 0) == WAIT_OBJECT_0) break;
  }
}

LRESULT FrameApplication::staticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
    gApplication = static_cast<FrameApplication*>(create->lpCreateParams);
  }
  FrameApplication* app = gApplication.load();
  return app ? app->windowProc(window, message, wParam, lParam) : DefWindowProc(window, message, wParam, lParam);
}

LRESULT FrameApplication::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  GDKEYLIST keys{};
  switch (message) {
    case WM_CREATE: return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != 0) {
        if (!active_) {
          setFullScreen(true);
          input_.OpenInput();
          display_.ResumeDisplay();
          timer_.StartTimer(config_.framesPerSecond);
          active_ = true;
          ++activations_;
        }
      } else if (!stop_ && active_ && !boxOpen_) {
        // Another window took the desktop's focus: the game waits for the player as it does minimised, its
        // window left where the desktop has it (taking the front back would take the focus from what the
        // person chose).
        suspend(window, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (lParam & (1 << 30)) return 0;
      input_.GetKeyList(&keys);
      onKeyDown(static_cast<DWORD>(wParam), keys);
      return 0;
    case WM_KEYUP:
      input_.GetKeyList(&keys);
      onKeyUp(static_cast<DWORD>(wParam), keys);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == msg::kScClose) {
        stop_ = true;
        return 0;
      }
      return DefWindowProc(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE: {
      if (message == WM_MOUSEMOVE && !active_) return DefWindowProc(window, message, wParam, lParam);
      POINT p{LOWORD(lParam), HIWORD(lParam)};
      lastStylus_ = p;
      display_.DeviceToLogical(&p);
      if (message == WM_LBUTTONDOWN) onStylusDown(p.x, p.y);
      else if (message == WM_LBUTTONUP) onStylusUp(p.x, p.y);
      else if (message == WM_LBUTTONDBLCLK) onStylusDoubleClick(p.x, p.y);
      else onStylusMove(p.x, p.y);
      return 0;
    }
    case msg::kToFront:
      // A box of the game stays in front of its window; a minimised game comes back as the desktop's
      // restore brings it back, and plays on.
      if (!boxOpen_) {
        if (!IsWindowVisible(window)) ShowWindow(window, SW_RESTORE);
        SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(window) | 1));
      }
      return 1;
    case msg::kSuspend:
      if (active_) suspend(window, true);
      return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace ranqor
