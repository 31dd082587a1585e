// Dorvel, the window framework every window of the game is built on: a Window wraps one native
// window, registers its class on first use, keeps an optional back buffer, owns its child window
// objects and turns the messages it receives into calls of its virtual handlers and of up to four
// listeners. Beside it stand the process-wide services: the message pump, the program folder, the
// start of a program and the message box for the last system error. Everything runs on the one
// thread that owns the windows.
#pragma once

#include "compat/base/types.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/containers.h"

namespace velodrift::engine {

class Image;
class OffscreenBitmap;
class Window;

// The identifier of the window timer that drives a window's onTimer.
inline constexpr UINT_PTR kWindowTimerId = 0xFFFF;

// Works on the back buffer after drawing and before it reaches the screen.
class PaintFilter {
 public:
  virtual ~PaintFilter() = default;
  virtual void apply() = 0;

  Image* image = nullptr;  // the back buffer's image, set when the filter is added
  WCHAR name[65] = {};     // at most 64 characters
};

class CommandListener {
 public:
  virtual ~CommandListener() = default;
  virtual void onCommand(Window* window, int notifyCode, int controlId, HWND control) = 0;
};
class MouseListener {
 public:
  virtual ~MouseListener() = default;
  virtual void onMouse(Window* window, UINT message, WPARAM keyFlags, int x, int y) = 0;
};
class KeyListener {
 public:
  virtual ~KeyListener() = default;
  virtual void onKey(Window* window, UINT message, WPARAM virtualKey) = 0;
};
class HotKeyListener {
 public:
  virtual ~HotKeyListener() = default;
  virtual void onHotKey(Window* window, int hotKeyId, UINT modifiers, UINT virtualKey) = 0;
};

class Window {
 public:
  // Nothing native is made yet; title is the caller's string (not copied).
  Window(LPCWSTR title, HWND parentHandle, bool doubleBuffered);
  // Releases the contexts and the back buffer, destroys and deletes every child in children, and
  // destroys the native window when it still exists (it no longer reaches this object).
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Handlers, called by the window procedure.
  virtual void onCreate() {}
  virtual void onDestroy() {}
  virtual bool onClose() { return true; }
  virtual void onTimer() {}
  virtual void onPaint(PAINTSTRUCT* paint) { (void)paint; }
  virtual void onSetFocus() {}
  virtual void onKillFocus() {}
  // Frames that hold page canvases: every child that is a page canvas (pageCanvas) hears of the
  // activation or deactivation through onFrameActivate.
  virtual void onActivate(bool active);
  virtual void onEraseBackground() {}
  virtual void reserved9() {}
  // phase 0 before the mouse listener, 1 after it.
  virtual void onMouse(UINT message, WPARAM keyFlags, int x, int y, int phase) {
    (void)message, (void)keyFlags, (void)x, (void)y, (void)phase;
  }
  virtual void onKey(UINT message, WPARAM virtualKey) { (void)message, (void)virtualKey; }
  virtual void reserved12() {}
  // This page canvas's frame was activated or deactivated. On activation it takes the focus and
  // gets its timer back if the deactivation stopped it; on deactivation a running timer is stopped.
  // A page canvas also restarts its frame timer and pauses and resumes its sounds.
  virtual void onFrameActivate(bool active);

  // A top-level window (no parent handle) whose class and title already exist is refused unless
  // multiInstance is set: the existing one comes to the front and the result is false. A class or
  // window the platform refuses shows the last-error box and gives false.
  bool create(int x, int y, int width, int height);
  bool addChild(Window* child, int x, int y, int width, int height);
  void removeChild(Window* child);
  bool destroy();
  void show(int showCommand);
  void hide() { show(SW_HIDE); }
  void setVisible(bool visible) { show(visible ? 1 : 0); }
  void move(int x, int y, int width, int height);
  void setFont(HFONT font);
  void setTextLimit(int count);
  LPWSTR getText(LPWSTR buffer, int maxChars);
  void invalidate(bool erase, const RECT* rect);
  void invalidateAndPost(const RECT* rect);
  void setFocus();
  void startTimer(UINT interval);
  void stopTimer();
  void addPaintFilter(LPCWSTR name, PaintFilter* filter);
  void removePaintFilter(LPCWSTR name);
  void setCommandListener(CommandListener* l) { commandListener = l; }
  void setMouseListener(MouseListener* l) { mouseListener = l; }
  void setKeyListener(KeyListener* l) { keyListener = l; }
  // Before the class is registered (the first create of a window of that class).
  void setBackgroundBrush(HBRUSH brush) { windowClass.hbrBackground = brush; }
  void setHollowBackground();
  // After onPaint (and by a canvas after each frame): the paint filters, then the back buffer to the
  // window. Only for double-buffered windows.
  void present();

  int getWidth() const { return clientWidth; }
  int getHeight() const { return clientHeight; }
  Window* getOwner() const { return owner; }
  HWND getHandle() const { return handle; }
  HDC& windowDCRef() { return windowDC; }
  HDC& drawingDCRef() { return drawingDC; }
  OffscreenBitmap* getBackBuffer() const { return backBuffer; }
  HDC backBufferDC() const;
  Window* findChild(int id) const;
  const PtrVector& getChildren() const { return children; }
  bool isTimerRunning() const { return timerRunning; }

  // The framework's window procedure.
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  void rebuildContexts();
  void releaseWindowDC();

 public:
  // Plain fields a derived class sets before create.
  OffscreenBitmap* backBuffer = nullptr;
  PtrVector paintFilters;
  bool doubleBuffered;
  bool timerRunning = false;
  UINT timerInterval = 0;
  LPCWSTR title;
  CommandListener* commandListener = nullptr;
  MouseListener* mouseListener = nullptr;
  KeyListener* keyListener = nullptr;
  HotKeyListener* hotKeyListener = nullptr;
  bool trackMouseMoves = true;
  HBRUSH brush = nullptr;
  COLORREF textColor = 0;
  COLORREF backColor = 0;
  PtrVector children;
  WNDCLASS windowClass{};
  HWND handle = nullptr;
  HWND parentHandle;
  HDC windowDC = nullptr;
  HDC drawingDC = nullptr;
  int controlId = 0;
  DWORD style = WS_POPUP | WS_VISIBLE;
  DWORD exStyle = 0;
  bool multiInstance = false;
  // A page canvas (of the window class "CANVAS"): its frame's activation reaches it through
  // onFrameActivate.
  bool pageCanvas = false;
  int clientWidth = 0;
  int clientHeight = 0;
  Window* owner = nullptr;
  bool pausedByDeactivation = false;
};

// Gets, translates and dispatches messages for the window (and the windows below it) until WM_QUIT
// or a retrieval error; returns the wParam of the last message.
WPARAM pumpMessages(HWND window);
// The program's own path cut after its last backslash ("\" for a program at the root).
void getAppFolder(LPWSTR buffer);
// Starts a program with a command line; the result is not reported.
void launchProcess(LPCWSTR program, LPCWSTR commandLine);
// The text of the calling thread's last system error in a box titled "Error".
void showLastError();

// Handles every message queued for this thread without waiting for more; a quit request is passed
// over. For tools and tests that drive windows one step at a time.
void drainMessages();

}  // namespace velodrift::engine
