// The USB link: the port library loaded at run time, the connection thread with its private messages,
// and opening and closing the port to the handheld.
#include <cstring>
#include <iterator>
#include <mutex>

#include "compat/kernel/sync.h"
#include "compat/ui/ui.h"
#include "device.h"
#include "request.h"
#include "storage.h"

namespace dockwyn {

namespace {

constexpr DWORD kCreator = kUsbPortPlayerCreator;  // 'QXTM'
constexpr DWORD kMissing = 0x100010;               // answer of a guard whose entry point is missing
constexpr DWORD kThreadReadyTimeout = 5000;
constexpr WCHAR kLibraryName[] = u"USBPort.dll";
constexpr WCHAR kWindowName[] = u"USBConnection";
constexpr UINT_PTR kPollTimer = 1;

// The connection window class is registered once per process.
struct WindowClass {
  std::mutex mutex;
  bool registered = false;
};
WindowClass& connectionClass() {
  static WindowClass c;
  return c;
}

// Process-wide: the library and its entry points are shared by every device component.
struct UsbLibrary {
  std::mutex mutex;
  void* module = nullptr;
  // Uses by all device components together; ownLibraryUses_ holds one device's share, and the
  // module is freed when this total comes down to 0.
  int users = 0;
  PalmUsbGetDeviceFriendlyNameFn getDeviceFriendlyName = nullptr;
  PalmUsbGetAttachedDevicesFn getAttachedDevices = nullptr;
  PalmUsbRegisterDeviceInterfaceFn registerDeviceInterface = nullptr;
  PalmUsbUnRegisterDeviceInterfaceFn unRegisterDeviceInterface = nullptr;
  PalmUsbIsPalmOSDeviceNotificationFn isPalmOSDeviceNotification = nullptr;
  PalmUsbOpenPortFn openPort = nullptr;
  PalmUsbClosePortFn closePort = nullptr;
  PalmUsbReceiveBytesFn receiveBytes = nullptr;
  PalmUsbSendBytesFn sendBytes = nullptr;
  PalmUsbSetTimeoutsFn setTimeouts = nullptr;
  PalmUsbGetTimeoutsFn getTimeouts = nullptr;

  template <typename F>
  void take(F& f, const char* name) {
    f = reinterpret_cast<F>(sys::moduleSymbol(module, name));
  }
  void takeAll() {
    take(getDeviceFriendlyName, "PalmUsbGetDeviceFriendlyName");
    take(getAttachedDevices, "PalmUsbGetAttachedDevices");
    take(registerDeviceInterface, "PalmUsbRegisterDeviceInterface");
    take(unRegisterDeviceInterface, "PalmUsbUnRegisterDeviceInterface");
    take(isPalmOSDeviceNotification, "PalmUsbIsPalmOSDeviceNotification");
    take(openPort, "PalmUsbOpenPort");
    take(closePort, "PalmUsbClosePort");
    take(receiveBytes, "PalmUsbReceiveBytes");
    take(sendBytes, "PalmUsbSendBytes");
    take(setTimeouts, "PalmUsbSetTimeouts");
    take(getTimeouts, "PalmUsbGetTimeouts");
  }
  void forgetAll() {
    getDeviceFriendlyName = nullptr;
    getAttachedDevices = nullptr;
    registerDeviceInterface = nullptr;
    unRegisterDeviceInterface = nullptr;
    isPalmOSDeviceNotification = nullptr;
    openPort = nullptr;
    closePort = nullptr;
    receiveBytes = nullptr;
    sendBytes = nullptr;
    setTimeouts = nullptr;
    getTimeouts = nullptr;
  }
};

UsbLibrary& usbLibrary() {
  static UsbLibrary library;
  return library;
}

}  // namespace

// ---- guards: a missing library or entry point never stops the plug-in ----
namespace usb {
// The pointer is copied first, so that the test and the call use the same value. The other guards
// work the same way and differ in what they answer when it is null.
DWORD getAttachedDevices(DWORD* count, char* buffer, DWORD* size) {
  auto f = usbLibrary().getAttachedDevices;
  return f ? f(count, buffer, size) : kMissing;
}
DWORD getDeviceFriendlyName(const char* name, char* friendly) {
  auto f = usbLibrary().getDeviceFriendlyName;
  return f ? f(name, friendly) : kMissing;
}
HANDLE registerDeviceInterface(HWND window) {
  auto f = usbLibrary().registerDeviceInterface;
  return f ? f(window) : nullptr;
}
void unRegisterDeviceInterface(HANDLE handle) {
  if (auto f = usbLibrary().unRegisterDeviceInterface) f(handle);
}
BOOL isPalmOSDeviceNotification(LPARAM data, DWORD creator, char* name) {
  auto f = usbLibrary().isPalmOSDeviceNotification;
  return f ? f(data, creator, name, 0) : FALSE;
}
int openPort(const char* name, DWORD creator) {
  auto f = usbLibrary().openPort;
  return f ? f(name, creator) : kUsbPortInvalid;
}
// Without the entry point the answer is kMissing, which is nonzero and so reads as true:
// CloseDevice then marks the port as closed.
BOOL closePort(int port) {
  auto f = usbLibrary().closePort;
  return f ? f(port) : static_cast<BOOL>(kMissing);
}
DWORD receiveBytes(int port, void* buffer, DWORD maximum, DWORD* received) {
  auto f = usbLibrary().receiveBytes;
  return f ? f(port, buffer, maximum, received) : kMissing;
}
DWORD sendBytes(int port, const void* bytes, DWORD length, DWORD* sent) {
  auto f = usbLibrary().sendBytes;
  return f ? f(port, bytes, length, sent) : kMissing;
}
DWORD setTimeouts(int port, const DWORD* timeouts) {
  auto f = usbLibrary().setTimeouts;
  return f ? f(port, timeouts) : kMissing;
}
}  // namespace usb

// Each call counts as one use, whether or not a module was found, and starts the connection thread
// if there is none. A failed load leaves the entry points null, so the guards give their fallback
// answers, and a later call tries the load again.
HRESULT CZebPalmDevice::LoadUsbLibrary() {
  {
    UsbLibrary& lib = usbLibrary();
    std::lock_guard guard(lib.mutex);
    ++ownLibraryUses_;
    ++lib.users;
    if (!lib.module) {
      lib.module = sys::loadModule(kLibraryName);
      if (!lib.module) {
        const std::u16string folder = sys::desktopPath();
        // std::size counts the terminator, so the library name takes 12 places: a folder of 247
        // characters makes 247 + 1 + 12 = 260, just within MAX_PATH, and a longer one is not
        // tried.
        if (!folder.empty() && folder.size() + 1 + std::size(kLibraryName) <= MAX_PATH)
          lib.module = sys::loadModule(folder + u"\\" + kLibraryName);
      }
      if (lib.module) lib.takeAll();
    }
  }
  StartConnectionThread();
  return S_OK;
}

HRESULT CZebPalmDevice::UnloadUsbLibrary() {
  // The thread is stopped first, since it calls through the entry points that may be dropped
  // below.
  StopConnectionThread();
  {
    UsbLibrary& lib = usbLibrary();
    std::lock_guard guard(lib.mutex);
    // Only uses this device has counted are given back, so that an extra unload can't take the
    // library away from another device.
    if (ownLibraryUses_ > 0) {
      --ownLibraryUses_;
      --lib.users;
      if (lib.users <= 0 && lib.module) {
        void* module = lib.module;
        // The pointers are cleared before the module is freed, so that later guard calls find null
        // and don't jump into unloaded code.
        lib.forgetAll();
        lib.module = nullptr;
        lib.users = 0;
        sys::freeModule(module);
      }
    }
  }
  deviceName_.clear();
  {
    sys::Held held(lock_);
    friendlyName_.clear();
  }
  // clear alone keeps the buffer's capacity; shrink_to_fit asks for the memory back.
  received_.clear();
  received_.shrink_to_fit();
  return S_OK;
}

// Returns when the thread has signalled, which it does after its first search for an attached
// device, or when the wait runs out. On a timeout the answer is E_FAIL but thread_ stays set, so
// StopConnectionThread can still end the thread.
HRESULT CZebPalmDevice::StartConnectionThread() {
  if (thread_) return S_OK;
  sys::Event ready;
  if (!ready.valid()) return E_FAIL;
  stopping_ = false;
  // The event lives in this stack frame, so ready_ must be null again before the method returns;
  // taking lock_ for that keeps it apart from the thread's own test and set.
  ready_ = &ready;
  thread_ = CreateThread(nullptr, 0, &CZebPalmDevice::connectionMain, this, 0, &threadId_);
  if (!thread_) {
    ready_ = nullptr;
    return E_FAIL;
  }
  bool inTime = ready.wait(kThreadReadyTimeout);
  {
    sys::Held held(lock_);
    ready_ = nullptr;  // a late thread keeps running but no longer signals
  }
  return inTime ? S_OK : E_FAIL;
}

void CZebPalmDevice::StopConnectionThread() {
  if (!thread_) return;
  // The thread leaves its message loop when it sees the stop flag; it is waited for, never killed.
  stopping_ = true;
  // Wakes a thread that is waiting in GetMessage. If the window isn't there yet, stopping_ alone
  // ends the loop at its first test.
  if (HWND window = window_) PostMessage(window, kMsgQuit, 0, 0);
  // On the connection thread itself this wait would never end, so it is left out there.
  if (!onConnectionThread()) WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  threadId_ = 0;
}

// connectionThreadId_ is set by the thread itself on entry and zeroed on exit, so outside that
// span the answer is false for every caller.
bool CZebPalmDevice::onConnectionThread() const {
  return connectionThreadId_ != 0 && GetCurrentThreadId() == connectionThreadId_;
}

DWORD CZebPalmDevice::connectionMain(LPVOID device) {
  static_cast<CZebPalmDevice*>(device)->runConnection();
  return 0;
}

void CZebPalmDevice::runConnection() {
  connectionThreadId_ = GetCurrentThreadId();
  {
    std::lock_guard guard(connectionClass().mutex);
    if (!connectionClass().registered) {
      WNDCLASS wc{};
      wc.style = CS_HREDRAW | CS_VREDRAW;
      wc.lpfnWndProc = &CZebPalmDevice::connectionWindowProc;
      wc.hInstance = nullptr;
      wc.lpszClassName = kWindowName;
      // After a failed registration the flag stays false, and the next connection thread tries
      // again.
      connectionClass().registered = RegisterClass(&wc) != 0;
    }
  }
  HWND window =
      CreateWindowEx(WS_EX_CLIENTEDGE, kWindowName, kWindowName, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, this);
  if (window) {
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
    window_ = window;
    notificationHandle_ = usb::registerDeviceInterface(window);
    FindAttachedDevice();
  }
  {
    sys::Held held(lock_);
    // Set even when no window could be made, so that the starter doesn't have to wait for the
    // timeout; ready_ is null if it has already given up.
    if (ready_) ready_->set();
  }
  if (window) {
    MSG msg;
    while (!stopping_ && GetMessage(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == kMsgQuit) break;
      DispatchMessage(&msg);
    }
  }
  // The port is closed while the window and the library registration still exist. window_ is
  // nulled before the window is destroyed, so that PostToConnection turns new messages away from
  // then on.
  if (port_ != kUsbPortInvalid) CloseDevice();
  usb::unRegisterDeviceInterface(notificationHandle_);
  notificationHandle_ = nullptr;
  window_ = nullptr;
  if (window) DestroyWindow(window);
  // Requests posted but never started are completed too, so that no host thread waits for ever.
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message == kMsgStartRequest)
      finishRequest(reinterpret_cast<CPalmTransferRequest*>(msg.lParam), kStatusPending);
  connectionThreadId_ = 0;
}

LRESULT CALLBACK CZebPalmDevice::connectionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
    SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return 0;
  }
  auto* device = reinterpret_cast<CZebPalmDevice*>(GetWindowLongPtr(window, GWLP_USERDATA));
  // Some messages reach a new window before WM_CREATE has stored the device pointer; they get the
  // default handling.
  if (!device) return DefWindowProc(window, message, wParam, lParam);
  if (message == WM_DEVICECHANGE) {
    LRESULT answer = device->OnDeviceChange(wParam, lParam);
    return answer ? answer : DefWindowProc(window, message, wParam, lParam);
  }
  if (message == WM_TIMER && wParam == kPollTimer) {
    // A window timer repeats until it is killed. delayedPoll_ is zeroed before the dispatch, so
    // that a delayed message set while this one is handled isn't wiped out.
    KillTimer(window, kPollTimer);
    UINT poll = device->delayedPoll_;
    device->delayedPoll_ = 0;
    if (poll) device->dispatch(poll, 0, 0);
    return 0;
  }
  if (message == kMsgNothing || message == kMsgGreeting || (message >= kMsgPoll && message <= kMsgEndTransfers)) {
    device->dispatch(message, wParam, lParam);
    return 1;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// A delay is honoured only on the connection thread, through the window's one timer: a second
// delayed message replaces the first, and wParam and lParam aren't kept. From other threads the
// message is posted at once.
HRESULT CZebPalmDevice::PostToConnection(UINT message, WPARAM wParam, LPARAM lParam, DWORD delay) {
  if (message == kMsgNoNext) return E_FAIL;
  HWND window = window_;
  if (!window || !IsWindow(window)) return E_FAIL;
  if (delay != 0 && onConnectionThread()) {
    delayedPoll_ = message;
    return SetTimer(window, kPollTimer, delay, nullptr) ? S_OK : E_FAIL;
  }
  return PostMessage(window, message, wParam, lParam) ? S_OK : E_FAIL;
}

LRESULT CZebPalmDevice::dispatch(UINT message, WPARAM, LPARAM lParam) {
  switch (message) {
    case kMsgGreeting: SendGreeting(); break;
    case kMsgPoll:
    case kMsgPollListing: Poll(); break;
    case kMsgStartRequest: StartRequest(reinterpret_cast<CPalmTransferRequest*>(lParam)); break;
    case kMsgEndTransfers: SendEndTransfers(); break;
    case kMsgNothing:
    case kMsgNothingToo: break;
    default: return E_FAIL;
  }
  return S_OK;
}

// Asks the library twice, first for the size and then for the names. Only the first device is
// taken, and it is opened only if the library gives it a friendly name.
void CZebPalmDevice::FindAttachedDevice() {
  deviceName_.clear();
  {
    sys::Held held(lock_);
    friendlyName_.clear();
  }
  DWORD count = 0, size = 0;
  if (usb::getAttachedDevices(&count, nullptr, &size) != kUsbPortMoreData || size == 0 || size > 65536) return;
  // The extra zero byte ends the text even if the library fills all size bytes; c_str below then
  // stops at the first zero, which gives the first name.
  std::string names(size + 1, '\0');
  if (usb::getAttachedDevices(&count, names.data(), &size) != kUsbPortOk || count == 0) return;
  deviceName_ = names.c_str();
  char friendly[MAX_PATH + 1] = {};
  bool open = false;
  {
    sys::Held held(lock_);
    usb::getDeviceFriendlyName(deviceName_.c_str(), friendly);
    if (friendly[0] != '\0') {
      friendlyName_ = friendly;
      open = true;
    }
  }
  if (open) OpenDevice();
}

// A 1 means the event was an arrival or a removal, even when it concerned some other device; 0
// sends it on to DefWindowProc.
LRESULT CZebPalmDevice::OnDeviceChange(WPARAM event, LPARAM data) {
  char name[MAX_PATH + 1] = {};
  if (event == orv::mediahost::kDeviceArrival) {
    if (usb::isPalmOSDeviceNotification(data, kCreator, name) && name[0] != '\0') {
      // The old port is closed before the new name is stored, since CloseDevice clears deviceName_
      // and OpenDevice would then have nothing to open.
      if (port_ != kUsbPortInvalid) CloseDevice();
      deviceName_ = name;
      {
        sys::Held held(lock_);
        char friendly[MAX_PATH + 1] = {};
        usb::getDeviceFriendlyName(deviceName_.c_str(), friendly);
        if (friendly[0] != '\0') friendlyName_ = friendly;
      }
      OpenDevice();
    }
    return 1;
  }
  if (event == orv::mediahost::kDeviceRemoveComplete) {
    if (usb::isPalmOSDeviceNotification(data, kCreator, name)) {
      if (port_ != kUsbPortInvalid) CloseDevice();
      FindAttachedDevice();
    }
    return 1;
  }
  return 0;
}

bool CZebPalmDevice::OpenDevice() {
  if (port_ != kUsbPortInvalid) CloseDevice();
  if (!deviceName_.empty()) {
    int port = usb::openPort(deviceName_.c_str(), kCreator);
    // A result that isn't positive becomes kUsbPortInvalid, the one value the other methods test
    // for.
    port_ = port > 0 ? port : kUsbPortInvalid;
  }
  if (port_ == kUsbPortInvalid) return false;
  const DWORD zeros[2] = {0, 0};
  usb::setTimeouts(port_, zeros);
  // Nothing of an earlier link may reach the new one, so leftover bytes, parser state and queued
  // requests are dropped before the greeting is posted.
  exchangeState_ = kIdle;
  listing_ = false;
  heard_ = false;
  received_.clear();
  parser_.reset();
  RefreshStorages(1);
  DropRequests();
  PostToConnection(kMsgGreeting, 0, 0);
  return true;
}

BOOL CZebPalmDevice::CloseDevice() {
  // The goodbye has to go out while the port is still open.
  if (port_ != kUsbPortInvalid) SendGoodbye();
  BOOL closed = usb::closePort(port_);
  // If the library refuses to close, port_ keeps its value, while the rest of the link's state is
  // cleared all the same.
  if (closed) port_ = kUsbPortInvalid;
  deviceName_.clear();
  // A write under way ends with the link.
  endWrite();
  listing_ = false;
  received_.clear();
  parser_.reset();
  RefreshStorages(1);
  DropRequests();
  {
    sys::Held held(lock_);
    friendlyName_.clear();
    storageCount_ = 0;
    IZebStorage* first = nullptr;
    if (SUCCEEDED(GetStorage(0, &first)) && first) {
      first->Reset();
      first->Refresh(1);
    }
  }
  notifyForceRefresh();
  return closed;
}

void CZebPalmDevice::DropRequests() {
  while (requestQueue_) {
    CPalmTransferRequest* request = requestQueue_;
    // The request is unlinked before it is finished, so that the queue no longer leads to it once
    // its requester has been told. Requests end in queue order.
    requestQueue_ = *request->GetNextLink();
    request->SetNext(nullptr);
    // Said before the requester hears of it: a request the handheld may have carried out is not one it
    // never had.
    if (request->answerAwaited)
      sys::debugOutput((std::string(orv::mediahost::kLinkClosedUnanswered) + request->asked() + "\n").c_str());
    finishRequest(request, kStatusPending);
  }
}

}  // namespace dockwyn
