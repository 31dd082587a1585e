// The USB link: the port library loaded at run time, the connection thread with its private messages,
// and opening and closing the port to the handheld.
#include <cstring>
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
constexpr char kLibraryName[] = "USBPort.dll";
constexpr WCHAR kWindowName[] = u"USBConnection";
constexpr UINT_PTR kPollTimer = 1;

// The connection window class is registered once per process.
struct WindowClass {
  std::mutex mutex;
  bool registered = false;
};
WindowClass& ConnectionClass() {
  static WindowClass c;
  return c;
}

// Process-wide: the library and its entry points are shared by every device component.
struct UsbLibrary {
  std::mutex mutex;
  void* module = nullptr;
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
  void Take(F& f, const char* name) {
    f = reinterpret_cast<F>(sys::ModuleSymbol(module, name));
  }
  void TakeAll() {
    Take(getDeviceFriendlyName, "PalmUsbGetDeviceFriendlyName");
    Take(getAttachedDevices, "PalmUsbGetAttachedDevices");
    Take(registerDeviceInterface, "PalmUsbRegisterDeviceInterface");
    Take(unRegisterDeviceInterface, "PalmUsbUnRegisterDeviceInterface");
    Take(isPalmOSDeviceNotification, "PalmUsbIsPalmOSDeviceNotification");
    Take(openPort, "PalmUsbOpenPort");
    Take(closePort, "PalmUsbClosePort");
    Take(receiveBytes, "PalmUsbReceiveBytes");
    Take(sendBytes, "PalmUsbSendBytes");
    Take(setTimeouts, "PalmUsbSetTimeouts");
    Take(getTimeouts, "PalmUsbGetTimeouts");
  }
  void ForgetAll() {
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

UsbLibrary& Usb() {
  static UsbLibrary library;
  return library;
}

}  // namespace

// ---- guards: a missing library or entry point never stops the plug-in ----
namespace usb {
DWORD GetAttachedDevices(DWORD* count, char* buffer, DWORD* size) {
  auto f = Usb().getAttachedDevices;
  return f ? f(count, buffer, size) : kMissing;
}
DWORD GetDeviceFriendlyName(const char* name, char* friendly) {
  auto f = Usb().getDeviceFriendlyName;
  return f ? f(name, friendly) : kMissing;
}
HANDLE RegisterDeviceInterface(HWND window) {
  auto f = Usb().registerDeviceInterface;
  return f ? f(window) : nullptr;
}
void UnRegisterDeviceInterface(HANDLE handle) {
  if (auto f = Usb().unRegisterDeviceInterface) f(handle);
}
BOOL IsPalmOSDeviceNotification(LPARAM data, DWORD creator, char* name) {
  auto f = Usb().isPalmOSDeviceNotification;
  return f ? f(data, creator, name, 0) : FALSE;
}
int OpenPort(const char* name, DWORD creator) {
  auto f = Usb().openPort;
  return f ? f(name, creator) : kUsbPortInvalid;
}
BOOL ClosePort(int port) {
  auto f = Usb().closePort;
  return f ? f(port) : static_cast<BOOL>(kMissing);
}
DWORD ReceiveBytes(int port, void* buffer, DWORD maximum, DWORD* received) {
  auto f = Usb().receiveBytes;
  return f ? f(port, buffer, maximum, received) : kMissing;
}
DWORD SendBytes(int port, const void* bytes, DWORD length, DWORD* sent) {
  auto f = Usb().sendBytes;
  return f ? f(port, bytes, length, sent) : kMissing;
}
DWORD SetTimeouts(int port, const DWORD* timeouts) {
  auto f = Usb().setTimeouts;
  return f ? f(port, timeouts) : kMissing;
}
}  // namespace usb

HRESULT CZebPalmDevice::LoadUsbLibrary() {
  {
    UsbLibrary& lib = Usb();
    std::lock_guard guard(lib.mutex);
    ++ownLibraryUses_;
    ++lib.users;
    if (!lib.module) {
      lib.module = sys::LoadModule(kLibraryName);
      if (!lib.module) {
        std::string folder = sys::DesktopPath();
        if (!folder.empty() && folder.size() + 1 + sizeof kLibraryName <= MAX_PATH)
          lib.module = sys::LoadModule((folder + "/" + kLibraryName).c_str());
      }
      if (lib.module) lib.TakeAll();
    }
  }
  StartConnectionThread();
  return S_OK;
}

HRESULT CZebPalmDevice::UnloadUsbLibrary() {
  StopConnectionThread();
  {
    UsbLibrary& lib = Usb();
    std::lock_guard guard(lib.mutex);
    if (ownLibraryUses_ > 0) {
      --ownLibraryUses_;
      --lib.users;
      if (lib.users <= 0 && lib.module) {
        void* module = lib.module;
        lib.ForgetAll();
        lib.module = nullptr;
        lib.users = 0;
        sys::FreeModule(module);
      }
    }
  }
  deviceName_.clear();
  {
    sys::Held held(lock_);
    friendlyName_.clear();
  }
  received_.clear();
  received_.shrink_to_fit();
  return S_OK;
}

HRESULT CZebPalmDevice::StartConnectionThread() {
  if (thread_) return S_OK;
  sys::Event ready;
  if (!ready.Valid()) return E_FAIL;
  stopping_ = false;
  ready_ = &ready;
  thread_ = CreateThread(nullptr, 0, &CZebPalmDevice::ConnectionMain, this, 0, &threadId_);
  if (!thread_) {
    ready_ = nullptr;
    return E_FAIL;
  }
  bool inTime = ready.Wait(kThreadReadyTimeout);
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
  if (HWND window = window_) PostMessage(window, kMsgQuit, 0, 0);
  if (!OnConnectionThread()) WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  threadId_ = 0;
}

bool CZebPalmDevice::OnConnectionThread() const {
  return connectionThreadId_ != 0 && GetCurrentThreadId() == connectionThreadId_;
}

DWORD CZebPalmDevice::ConnectionMain(LPVOID device) {
  static_cast<CZebPalmDevice*>(device)->RunConnection();
  return 0;
}

void CZebPalmDevice::RunConnection() {
  connectionThreadId_ = GetCurrentThreadId();
  {
    std::lock_guard guard(ConnectionClass().mutex);
    if (!ConnectionClass().registered) {
      WNDCLASS wc{};
      wc.style = CS_HREDRAW | CS_VREDRAW;
      wc.lpfnWndProc = &CZebPalmDevice::ConnectionWindowProc;
      wc.hInstance = nullptr;
      wc.lpszClassName = kWindowName;
      ConnectionClass().registered = RegisterClass(&wc) != 0;
    }
  }
  HWND window =
      CreateWindowEx(WS_EX_CLIENTEDGE, kWindowName, kWindowName, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, this);
  if (window) {
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
    window_ = window;
    notificationHandle_ = usb::RegisterDeviceInterface(window);
    FindAttachedDevice();
  }
  {
    sys::Held held(lock_);
    if (ready_) ready_->Set();
  }
  if (window) {
    MSG msg;
    while (!stopping_ && GetMessage(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == kMsgQuit) break;
      DispatchMessage(&msg);
    }
  }
  if (port_ != kUsbPortInvalid) CloseDevice();
  usb::UnRegisterDeviceInterface(notificationHandle_);
  notificationHandle_ = nullptr;
  window_ = nullptr;
  if (window) DestroyWindow(window);
  // Requests posted but never started are completed too, so that no host thread waits for ever.
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message == kMsgStartRequest)
      FinishRequest(reinterpret_cast<CPalmTransferRequest*>(msg.lParam), kStatusPending);
  connectionThreadId_ = 0;
}

LRESULT CALLBACK CZebPalmDevice::ConnectionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
    SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return 0;
  }
  auto* device = reinterpret_cast<CZebPalmDevice*>(GetWindowLongPtr(window, GWLP_USERDATA));
  if (!device) return DefWindowProc(window, message, wParam, lParam);
  if (message == WM_DEVICECHANGE) {
    LRESULT answer = device->OnDeviceChange(wParam, lParam);
    return answer ? answer : DefWindowProc(window, message, wParam, lParam);
  }
  if (message == WM_TIMER && wParam == kPollTimer) {
    KillTimer(window, kPollTimer);
    UINT poll = device->delayedPoll_;
    device->delayedPoll_ = 0;
    if (poll) device->Dispatch(poll, 0, 0);
    return 0;
  }
  if (message == kMsgNothing || message == kMsgGreeting || (message >= kMsgPoll && message <= kMsgEndTransfers)) {
    device->Dispatch(message, wParam, lParam);
    return 1;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

HRESULT CZebPalmDevice::PostToConnection(UINT message, WPARAM wParam, LPARAM lParam, DWORD delay) {
  if (message == kMsgNoNext) return E_FAIL;
  HWND window = window_;
  if (!window || !IsWindow(window)) return E_FAIL;
  if (delay != 0 && OnConnectionThread()) {
    delayedPoll_ = message;
    return SetTimer(window, kPollTimer, delay, nullptr) ? S_OK : E_FAIL;
  }
  return PostMessage(window, message, wParam, lParam) ? S_OK : E_FAIL;
}

LRESULT CZebPalmDevice::Dispatch(UINT message, WPARAM, LPARAM lParam) {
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

void CZebPalmDevice::FindAttachedDevice() {
  deviceName_.clear();
  {
    sys::Held held(lock_);
    friendlyName_.clear();
  }
  DWORD count = 0, size = 0;
  if (usb::GetAttachedDevices(&count, nullptr, &size) != kUsbPortMoreData || size == 0 || size > 65536) return;
  std::string names(size + 1, '\0');
  if (usb::GetAttachedDevices(&count, names.data(), &size) != kUsbPortOk || count == 0) return;
  deviceName_ = names.c_str();
  char friendly[MAX_PATH + 1] = {};
  bool open = false;
  {
    sys::Held held(lock_);
    usb::GetDeviceFriendlyName(deviceName_.c_str(), friendly);
    if (friendly[0] != '\0') {
      friendlyName_ = friendly;
      open = true;
    }
  }
  if (open) OpenDevice();
}

LRESULT CZebPalmDevice::OnDeviceChange(WPARAM event, LPARAM data) {
  char name[MAX_PATH + 1] = {};
  if (event == orv::mediahost::kDeviceArrival) {
    if (usb::IsPalmOSDeviceNotification(data, kCreator, name) && name[0] != '\0') {
      if (port_ != kUsbPortInvalid) CloseDevice();
      deviceName_ = name;
      {
        sys::Held held(lock_);
        char friendly[MAX_PATH + 1] = {};
        usb::GetDeviceFriendlyName(deviceName_.c_str(), friendly);
        if (friendly[0] != '\0') friendlyName_ = friendly;
      }
      OpenDevice();
    }
    return 1;
  }
  if (event == orv::mediahost::kDeviceRemoveComplete) {
    if (usb::IsPalmOSDeviceNotification(data, kCreator, name)) {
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
    int port = usb::OpenPort(deviceName_.c_str(), kCreator);
    port_ = port > 0 ? port : kUsbPortInvalid;
  }
  if (port_ == kUsbPortInvalid) return false;
  const DWORD zeros[2] = {0, 0};
  usb::SetTimeouts(port_, zeros);
  exchangeState_ = kIdle;
  listing_ = false;
  received_.clear();
  parser_.Reset();
  RefreshStorages(1);
  DropRequests();
  PostToConnection(kMsgGreeting, 0, 0);
  return true;
}

BOOL CZebPalmDevice::CloseDevice() {
  if (port_ != kUsbPortInvalid) SendGoodbye();
  BOOL closed = usb::ClosePort(port_);
  if (closed) port_ = kUsbPortInvalid;
  deviceName_.clear();
  // A write under way ends with the link.
  EndWrite();
  listing_ = false;
  received_.clear();
  parser_.Reset();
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
  NotifyForceRefresh();
  return closed;
}

void CZebPalmDevice::DropRequests() {
  while (requestQueue_) {
    CPalmTransferRequest* request = requestQueue_;
    requestQueue_ = *request->GetNextLink();
    request->SetNext(nullptr);
    FinishRequest(request, kStatusPending);
  }
}

}  // namespace dockwyn
