// The application framework of the game: one main window, the drawing library's display, back buffer,
// input and frame timer, a frame thread that draws at a fixed rate, the message loop on the
// user-interface thread, activation and suspension, error reporting and shutdown. The game plugs in
// through the virtual operations.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "compat/gd104/gd104.h"
#include "compat/kernel/kernel.h"
#include "compat/ui/ui.h"

namespace ranqor {

// Window messages the framework handles.
namespace msg {
constexpr UINT kCreate = WM_CREATE;
constexpr UINT kDestroy = WM_DESTROY;
constexpr UINT kActivate = WM_ACTIVATE;
constexpr UINT kQuit = WM_QUIT;
constexpr UINT kKeyDown = WM_KEYDOWN;
constexpr UINT kKeyUp = WM_KEYUP;
constexpr UINT kSysCommand = WM_SYSCOMMAND;
constexpr UINT kMouseMove = WM_MOUSEMOVE;
constexpr UINT kLButtonDown = WM_LBUTTONDOWN;
constexpr UINT kLButtonUp = WM_LBUTTONUP;
constexpr UINT kLButtonDblClk = WM_LBUTTONDBLCLK;
constexpr UINT kSuspend = WM_USER + 1;  // posted by the frame thread to suspend
constexpr UINT kToFront = WM_USER + 2;  // sent when another start asks for the game: it comes to the front
constexpr WPARAM kScClose = 0xF060;
}  // namespace msg

constexpr HRESULT E_FAIL_RESULT = static_cast<HRESULT>(0x80004005);

// What `run`'s single-instance step finds beside a window of this process: no other instance; another one,
// which has been asked to come to the front (and the start told so); or none that can be told, for the
// reason that ends the start.
enum class InstanceCheck { None, Another, Failed };

// Fixed configuration, filled by the entry routine.
struct FrameConfig {
  HINSTANCE instance = nullptr;
  const char16_t* title = nullptr;
  DWORD framesPerSecond = 0;
  DWORD displayOpenFlags = 0;
  DWORD displayMode = 0;
  DWORD doubleClick = 0;
  DWORD iconId = 0;
  DWORD reserved[2] = {0, 0};
};

class FrameApplication {
 public:
  explicit FrameApplication(const FrameConfig& config);
  virtual ~FrameApplication();
  FrameApplication(const FrameApplication&) = delete;
  FrameApplication& operator=(const FrameApplication&) = delete;

  // The whole life of the program; 0 or a negative error code.
  virtual HRESULT run();
  virtual HRESULT requestQuit();
  virtual HRESULT requestSuspend();
  virtual HRESULT skipFrames(DWORD count);
  virtual HRESULT setDisplayMode(DWORD mode);
  virtual HRESULT setError(const char16_t* text, HRESULT code);

  // Game hooks; the base versions do nothing and succeed.
  virtual HRESULT init() { return 0; }
  virtual HRESULT onShutdown() { return 0; }
  virtual HRESULT createSurfaces(CGapiDisplay&, HINSTANCE) { return 0; }
  virtual HRESULT drawFrame(CGapiSurface&, DWORD) { return 0; }
  virtual HRESULT onKeyDown(DWORD, GDKEYLIST&) { return 0; }
  virtual HRESULT onKeyUp(DWORD, GDKEYLIST&) { return 0; }
  virtual HRESULT onStylusDown(LONG, LONG) { return 0; }
  virtual HRESULT onStylusUp(LONG, LONG) { return 0; }
  virtual HRESULT onStylusDoubleClick(LONG, LONG) { return 0; }
  virtual HRESULT onStylusMove(LONG, LONG) { return 0; }

  virtual LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // What `run`'s single-instance step asks after looking for a window of the game in this process (the
  // program's lock of its device root): Another ends the run with 0 having made nothing; Failed records
  // `*error`, shows it and ends the run with E_FAIL. Set before `run`.
  void setInstanceCheck(std::function<InstanceCheck(std::u16string* error)> check) {
    instanceCheck_ = std::move(check);
  }

  // Posts a message to the main window (any thread); it is dispatched by the message loop.
  void postMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // A platform timer of the calling (user-interface) thread, without a window, whose callback runs
  // through the message loop every `ms` milliseconds; answers its identifier (above 0), or 0 when it
  // cannot be started.
  UINT_PTR setTimer(UINT ms, std::function<void()> callback);
  void killTimer(UINT_PTR id);
  HWND window() const { return window_; }

  // The error text recorded by `setError` ("" when none); `shutdown` shows it in the "Error" box.
  std::u16string errorText() const;
  // A message box over the main window (user-interface thread). While it is open the window leaves it
  // in front, where a deactivated window of the running game would take the front back.
  int showMessageBox(const char16_t* text, const char16_t* caption, UINT type);
  bool messageBoxOpen() const { return boxOpen_.load(); }

  CGapiDisplay& display() { return display_; }
  bool active() const { return active_.load(); }
  bool stopping() const { return stop_.load(); }
  // Waits (user-interface thread) until the frame thread has shown a frame it began after the call, so
  // one that shows all the game did before; while the game is paused (inactive), until the resting frame
  // thread has looked again whether to draw; at once when no frame is to come (the frame thread not
  // running, the game stopping, a box waiting for its answer). A frame under way at the call may have been
  // drawn before the game changed: it does not count.
  void waitForFrameBegunNow();
  bool windowVisible() const { return window_.load() && IsWindowVisible(window_.load()); }
  // The frame thread's priority (0 before it exists).
  int priority() const { return priority_; }

 protected:
  FrameConfig config_;

 private:
  HRESULT createMainWindow();
  HRESULT openDisplay();
  HRESULT closeDisplay();
  HRESULT shutdown();
  void setFullScreen(bool on);
  void suspend(HWND window, bool minimise);
  void frameThread();
  void messageLoop();
  static DWORD frameThreadEntry(LPVOID self);
  static LRESULT staticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static void timerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

  std::atomic<HWND> window_{nullptr};
  std::atomic<bool> active_{true};
  std::atomic<bool> displayModePending_{false};
  std::atomic<bool> suspendRequested_{false};
  std::atomic<DWORD> framesToSkip_{0};
  HANDLE frameThread_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<bool> suspended_{false};
  std::atomic<unsigned> activations_{0};  // the window's activations: each ends the frame thread's rest
  std::atomic<bool> boxOpen_{false};
  std::atomic<bool> framing_{false};      // the frame thread runs
  std::atomic<int> framesBegun_{0};       // frames the frame thread began to draw
  std::atomic<int> framesShown_{0};       // the number of the last of them shown
  std::atomic<int> restingLooks_{0};      // the looks of the resting frame thread whether to draw again
  HANDLE threadEnded_ = nullptr;          // auto-reset
  HANDLE suspendAcknowledged_ = nullptr;  // auto-reset
  mutable std::mutex errorMutex_;
  std::u16string error_;
  std::u16string className_;
  int priority_ = 0;
  POINT lastStylus_{0, 0};
  std::function<InstanceCheck(std::u16string* error)> instanceCheck_;

  CGapiDisplay display_;
  CGapiSurface backBuffer_;
  CGapiInput input_;
  CGapiTimer timer_;
};

}  // namespace ranqor
