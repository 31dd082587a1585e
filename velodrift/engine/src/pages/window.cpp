/*
 * Wraps a native window in an object. The class and styles are set first, create or a parent's
 * addChild makes the window, and WM_CREATE stores the object in the window's user data, where
 * windowProc finds it for later messages and passes them to the on... methods and listeners.
 * Double-buffered windows draw into a back buffer, which present runs through the paint filters
 * and shows. A parent deletes the children still in its list when it goes. The functions at the
 * end pump messages, find the program's folder, start processes and report system errors.
 */
#include "velodrift/engine/window.h"

#include "compat/aygshell/aygshell.h"
#include "compat/base/wtext.h"
#include "compat/kernel/kernel.h"
#include "compat/wave/wave.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/sound.h"

namespace velodrift::engine {

namespace {

constexpr LPCWSTR kWindowClassName = u"Dorvel_WINDOW";

// Relies on the move and the left, right and middle button messages being numbered in one run; the
// wheel message lies beyond it.
bool isMouseMessage(UINT message) { return message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK; }

}  // namespace

// Makes no native window yet, so class name, style and id may still be changed before create. The
// brush matches backColor and is kept for the control colour messages in windowProc.
Window::Window(LPCWSTR title, HWND parentHandle, bool doubleBuffered)
    : doubleBuffered(doubleBuffered), title(title), parentHandle(parentHandle) {
  textColor = GetSysColor(COLOR_WINDOWTEXT);
  backColor = GetSysColor(COLOR_WINDOW);
  brush = CreateSolidBrush(backColor);
  windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_GLOBALCLASS;
  windowClass.lpfnWndProc = &Window::windowProc;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  windowClass.lpszClassName = kWindowClassName;
}

Window::~Window() {
  // The user data holds this object only for windows served by windowProc. A system control such
  // as an EDIT does not pass this test, so its holder must call destroy before deleting it.
  if (handle && IsWindow(handle) && GetWindowLongPtr(handle, GWL_USERDATA) == reinterpret_cast<LONG_PTR>(this)) {
    // The native window outlives its object: cut it loose first so that no message reaches the
    // object while it goes, then let it go too.
    SetWindowLongPtr(handle, GWL_USERDATA, 0);
    // With the user data cleared, WM_DESTROY no longer reaches stopTimer, so the timer is ended
    // here.
    if (timerRunning) KillTimer(handle, kWindowTimerId);
    DestroyWindow(handle);
  }
  releaseWindowDC();
  delete backBuffer;
  backBuffer = nullptr;
  // Each child is taken off the list and loses its owner before it is deleted, so its own
  // destructor does not reach back into this list.
  while (children.count() > 0) {
    auto* child = static_cast<Window*>(children.at(children.count() - 1));
    children.removeAt(children.count() - 1);
    child->owner = nullptr;
    child->destroy();
    delete child;
  }
  if (owner) owner->children.removeItem(this);
  DeleteObject(brush);
}

// Must come before create, and has effect only if that call registers the class: a class already
// known keeps its brush.
void Window::setHollowBackground() { windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)); }

// Returns false both on an error, which a box reports, and when a top-level window of the same
// class and title already runs; that one is brought to the front instead.
bool Window::create(int x, int y, int width, int height) {
  LPCWSTR className = windowClass.lpszClassName;
  if (!parentHandle && !multiInstance) {
    if (HWND running = FindWindow(className, title)) {
      SetForegroundWindow(running);
      return false;
    }
  }
  WNDCLASS known;
  // System classes such as BUTTON and classes registered by an earlier window are found here and
  // used as they are.
  if (!GetClassInfo(nullptr, className, &known) && !RegisterClass(&windowClass)) {
    showLastError();
    return false;
  }
  // For a child window the menu argument carries the control id, which later comes back in the low
  // word of WM_COMMAND.
  HMENU childId = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(controlId)) : nullptr;
  HWND created =
      CreateWindowEx(exStyle, className, title, style, x, y, width, height, parentHandle, childId, nullptr, this);
  if (!created) {
    showLastError();
    return false;
  }
  // Windows served by windowProc have had their handle since WM_CREATE; system controls get it
  // only here.
  handle = created;
  return true;
}

// This window must already exist, since its handle becomes the child's parent. A child whose
// creation fails stays in the list and so still belongs to this window.
bool Window::addChild(Window* child, int x, int y, int width, int height) {
  children.add(child);
  child->owner = this;
  child->parentHandle = handle;
  return child->create(x, y, width, height);
}

// Destroys the native window but not the object, which is the caller's to delete from now on.
void Window::removeChild(Window* child) {
  children.removeItem(child);
  child->owner = nullptr;
  child->destroy();
}

// For a window served by windowProc, WM_DESTROY is handled inside this call, so onDestroy has run
// by the time it returns.
bool Window::destroy() {
  if (owner) {
    owner->children.removeItem(this);
    owner = nullptr;
  }
  return DestroyWindow(handle) != FALSE;
}

void Window::show(int showCommand) {
  ShowWindow(handle, showCommand);
  UpdateWindow(handle);
}

// The contexts are rebuilt because the client size may have changed. That replaces the back
// buffer, so a device context taken from backBufferDC earlier must not be used afterwards.
void Window::move(int x, int y, int width, int height) {
  if (!MoveWindow(handle, x, y, width, height, TRUE)) showLastError();
  rebuildContexts();
}

void Window::setFont(HFONT font) {
  if (font) SendMessage(handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void Window::setTextLimit(int count) { SendMessage(handle, EM_LIMITTEXT, static_cast<WPARAM>(count), 0); }

// maxChars counts the ending zero, so a buffer of 32 takes 31 characters of text.
LPWSTR Window::getText(LPWSTR buffer, int maxChars) {
  SendMessage(handle, WM_GETTEXT, static_cast<WPARAM>(maxChars), reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

// UpdateWindow has the window painted before this returns, while invalidateAndPost leaves painting
// to the message loop.
void Window::invalidate(bool erase, const RECT* rect) {
  InvalidateRect(handle, rect, erase ? TRUE : FALSE);
  UpdateWindow(handle);
}

void Window::invalidateAndPost(const RECT* rect) {
  InvalidateRect(handle, rect, TRUE);
  PostMessage(handle, WM_PAINT, 0, 0);
}

void Window::setFocus() { SetFocus(handle); }

// The interval is remembered so that the timer can be started again after a pause. Calling this
// while it runs replaces the timer, as the id is the same.
void Window::startTimer(UINT interval) {
  timerInterval = interval;
  SetTimer(handle, kWindowTimerId, interval, nullptr);
  timerRunning = true;
}

void Window::stopTimer() {
  if (!timerRunning) return;
  KillTimer(handle, kWindowTimerId);
  timerRunning = false;
}

// The filter is not owned: the caller must remove it before it goes, as ColorFadeTransition does.
// Without a back buffer it gets no image until rebuildContexts makes one.
void Window::addPaintFilter(LPCWSTR name, PaintFilter* filter) {
  filter->image = backBuffer ? backBuffer->image() : nullptr;
  orv::base::wstrCopyN(filter->name, 65, name, 64);
  paintFilters.add(filter);
}

// Takes out the first filter of that name only, so a name added twice must be removed twice.
void Window::removePaintFilter(LPCWSTR name) {
  for (int i = 0; i < paintFilters.count(); ++i) {
    auto* filter = static_cast<PaintFilter*>(paintFilters.at(i));
    if (orv::base::wstrCmp(filter->name, name) == 0) {
      paintFilters.removeAt(i);
      return;
    }
  }
}

HDC Window::backBufferDC() const { return backBuffer ? backBuffer->dc() : nullptr; }

Window* Window::findChild(int id) const {
  for (int i = 0; i < children.count(); ++i) {
    auto* child = static_cast<Window*>(children.at(i));
    if (child->controlId == id) return child;
  }
  return nullptr;
}

// drawingDC is cleared only when it is the window's own context; when it belongs to the back
// buffer it stays usable.
void Window::releaseWindowDC() {
  if (windowDC) ReleaseDC(handle, windowDC);
  if (drawingDC == windowDC) drawingDC = nullptr;
  windowDC = nullptr;
}

// The window's context comes first because the back buffer is made from it, in the size of the
// client area.
void Window::rebuildContexts() {
  releaseWindowDC();
  windowDC = GetDC(handle);
  drawingDC = windowDC;
  RECT client{0, 0, 0, 0};
  GetClientRect(handle, &client);
  clientWidth = client.right - client.left;
  clientHeight = client.bottom - client.top;
  if (doubleBuffered) {
    delete backBuffer;
    backBuffer = new OffscreenBitmap(windowDC, clientWidth, clientHeight);
    drawingDC = backBuffer->dc();
    // Filters work on the image of the new back buffer.
    for (int i = 0; i < paintFilters.count(); ++i)
      static_cast<PaintFilter*>(paintFilters.at(i))->image = backBuffer->image();
  }
}

// Filters are applied in the order they were added, just before the buffer is shown.
void Window::present() {
  if (!doubleBuffered || !backBuffer) return;
  for (int i = 0; i < paintFilters.count(); ++i) static_cast<PaintFilter*>(paintFilters.at(i))->apply();
  backBuffer->present();
}

void Window::onActivate(bool active) {
  for (int i = 0; i < children.count(); ++i) {
    auto* child = static_cast<Window*>(children.at(i));
    if (child->pageCanvas) child->onFrameActivate(active);
  }
}

// pausedByDeactivation is set only when a running timer is stopped here, so a timer that was
// stopped on purpose does not start again when the frame becomes active.
void Window::onFrameActivate(bool active) {
  if (active) {
    setFocus();
    if (pausedByDeactivation) {
      pausedByDeactivation = false;
      startTimer(timerInterval);
    }
  } else if (timerRunning) {
    stopTimer();
    pausedByDeactivation = true;
  }
}

LRESULT CALLBACK Window::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtr(hwnd, GWL_USERDATA));
  if (message == WM_CREATE) {
    self = static_cast<Window*>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams);
    SetWindowLongPtr(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // The handle is set here because rebuildContexts and onCreate need it before CreateWindowEx
    // has returned it to create.
    self->handle = hwnd;
    self->rebuildContexts();
    self->onCreate();
    return 0;
  }
  // Messages that come before WM_CREATE, or after the destructor has cut the window loose, have no
  // object and get the default handling.
  if (!self) return DefWindowProc(hwnd, message, wParam, lParam);

  switch (message) {
    case WM_DESTROY:
      // The context is released while the window handle is still valid.
      self->releaseWindowDC();
      self->stopTimer();
      self->onDestroy();
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      // Minimizing kills the native timer but leaves timerRunning set, and that is how restoring
      // knows to start it again.
      if (wParam == SIZE_RESTORED && self->timerRunning) SetTimer(hwnd, kWindowTimerId, self->timerInterval, nullptr);
      else if (wParam == SIZE_MINIMIZED && self->timerRunning) KillTimer(hwnd, kWindowTimerId);
      return 0;
    case WM_ACTIVATE: self->onActivate(LOWORD(wParam) != 0); return 0;
    case WM_SETFOCUS: self->onSetFocus(); return 0;
    case WM_KILLFOCUS: self->onKillFocus(); return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint marks the area as painted; without it the system would keep sending WM_PAINT.
      BeginPaint(hwnd, &paint);
      self->onPaint(&paint);
      self->present();
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_CLOSE:
      // The default handling destroys the window, so an onClose that returns false keeps it open.
      if (self->onClose()) return DefWindowProc(hwnd, message, wParam, lParam);
      return 0;
    case WM_ERASEBKGND: self->onEraseBackground(); return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_KEYDOWN:
    case WM_KEYUP:
      self->onKey(message, wParam);
      if (self->keyListener) self->keyListener->onKey(self, message, wParam);
      return 0;
    case WM_COMMAND: {
      WORD notifyCode = HIWORD(wParam);
      // The on-screen keyboard is shown when an edit field gains the focus and hidden when it
      // loses it.
      if (notifyCode == EN_SETFOCUS) {
        HWND foreground = GetForegroundWindow();
        SHFullScreen(foreground, SHFS_SHOWSIPBUTTON);
        SHSipPreference(foreground, SIP_UP);
      } else if (notifyCode == EN_KILLFOCUS) {
        HWND foreground = GetForegroundWindow();
        SHFullScreen(foreground, SHFS_HIDESIPBUTTON);
        SHSipPreference(foreground, SIP_DOWN);
      }
      if (self->commandListener)
        self->commandListener->onCommand(self, notifyCode, LOWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    }
    case WM_TIMER:
      if (wParam == kWindowTimerId) self->onTimer();
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, self->textColor);
      SetBkColor(dc, self->backColor);
      // The system fills the control's background with the returned brush, so it must outlive the
      // message; the window keeps it until its destructor.
      return reinterpret_cast<LRESULT>(self->brush);
    }
    case WM_HOTKEY: {
      UINT virtualKey = HIWORD(lParam);
      HWND focus = GetFocus();
      // Room for 7 characters is enough: a longer class name is cut to 7 and cannot equal the 4
      // letters compared.
      WCHAR className[8];
      if (focus && GetClassName(focus, className, 8) &&
          (orv::base::wstrCmp(className, u"Edit") == 0 || orv::base::wstrCmp(className, u"EDIT") == 0)) {
        if (virtualKey == VK_RETURN) {
          SetFocus(hwnd);
        } else if (virtualKey == VK_UP) {  // the character before the caret goes
          SendMessage(focus, WM_KEYDOWN, VK_LEFT, 0);
          SendMessage(focus, WM_KEYDOWN, VK_DELETE, 0);
        } else if (virtualKey == VK_DOWN) {
          SendMessage(focus, WM_KEYDOWN, VK_DELETE, 0);
        }
      }
      if (self->hotKeyListener)
        self->hotKeyListener->onHotKey(self, static_cast<int>(wParam), LOWORD(lParam), virtualKey);
      return 0;
    }
    case MM_WOM_DONE:
      // A sound's buffer came back with all its loops played.
      WaveSound::deviceDone(reinterpret_cast<HWAVEOUT>(wParam), reinterpret_cast<const WAVEHDR*>(lParam));
      return DefWindowProc(hwnd, message, wParam, lParam);
    default: break;
  }
  if (isMouseMessage(message)) {
    // Moves are dropped unless asked for; button messages go through regardless.
    if (message == WM_MOUSEMOVE && !self->trackMouseMoves) return 0;
    int x = LOWORD(lParam);
    int y = HIWORD(lParam);
    // onMouse is called on both sides of the listener, with 0 before it and 1 after it.
    self->onMouse(message, wParam, x, y, 0);
    if (self->mouseListener) self->mouseListener->onMouse(self, message, wParam, x, y);
    self->onMouse(message, wParam, x, y, 1);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// --- Process-wide services ---

WPARAM pumpMessages(HWND window) {
  MSG msg{};
  // Ends on WM_QUIT, where GetMessage gives 0, and also on an error, where it gives -1. After
  // WM_QUIT the result is the exit code given to PostQuitMessage.
  while (GetMessage(&msg, window, 0, 0) == 1) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return msg.wParam;
}

void drainMessages() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // windowProc posts WM_QUIT for any window it sees destroyed, child windows included; here it
    // is discarded and the draining goes on.
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// The buffer must hold MAX_PATH characters. The last backslash is kept, so "\App\run.exe" becomes
// "\App\" and a file name can be added directly.
void getAppFolder(LPWSTR buffer) {
  buffer[0] = 0;
  GetModuleFileName(nullptr, buffer, MAX_PATH);
  LPCWSTR last = orv::base::wstrRChr(buffer, u'\\');
  if (last) buffer[last - buffer + 1] = 0;
}

void launchProcess(LPCWSTR program, LPCWSTR commandLine) {
  STARTUPINFO startup{sizeof(STARTUPINFO)};
  PROCESS_INFORMATION info{};
  if (CreateProcess(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    // Closing the handles does not end the new process; it runs on without being waited for.
    if (info.hProcess) CloseHandle(info.hProcess);
    if (info.hThread) CloseHandle(info.hThread);
  }
}

// Call it straight after the failing call, since other system calls may replace the error code.
void showLastError() {
  DWORD error = GetLastError();
  LPWSTR text = nullptr;
  // The system allocates the text, hence the LocalFree below. Inserts are ignored because there
  // are no arguments to fill them.
  FormatMessage(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (text) {
    MessageBox(nullptr, text, u"Error", MB_OK | MB_ICONEXCLAMATION);
    LocalFree(reinterpret_cast<HLOCAL>(text));
  } else {
    MessageBox(nullptr, orv::base::wstrPrintf(u"Error %u", error).c_str(), u"Error", MB_OK | MB_ICONEXCLAMATION);
  }
}

}  // namespace velodrift::engine
