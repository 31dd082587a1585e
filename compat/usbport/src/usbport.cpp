// The USB port library stand-in: a simulated handheld reached through a Unix stream socket.
#include "compat/usbport/usbport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "compat/kernel/debug.h"

#ifdef ORV_USBPORT_HAVE_UI
#include "compat/ui/ui.h"
#endif

#define USBPORT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kNamePrefix[] = "palm-usb:";
constexpr char kFriendlyName[] = "Palm Handheld (simulated)";
constexpr std::uint32_t kNoticeMagic = 0x55534230;  // "USB0"
constexpr int kMaxPorts = 16;
constexpr int kNoticeSlots = 64;
// A send the handheld takes nothing of for this long has lost its connection: as long as the plug-in gives a
// request without progress.
constexpr int kMostSendStallMs = 20000;
constexpr int kSendPollMs = 100;
// A send the system has no buffers for (ENOBUFS) is tried again after this pause, the pauses counted
// against the same bound: the lack passes, as a full connection does.
constexpr int kNoBuffersPauseMs = 10;

// What a device-change notice points at. Notices live in a ring that outlasts any message still queued.
struct Notice {
  std::uint32_t magic;
  char deviceName[MAX_PATH];
};

struct Port {
  bool used = false;
  int fd = -1;
  bool lost = false;
  DWORD timeouts[2] = {0, 0};
};

struct State {
  std::mutex mutex;
  std::string socketOverride;
  bool detached = false;
  std::vector<HWND> windows;
  Port ports[kMaxPorts];
  Notice notices[kNoticeSlots];
  int nextNotice = 0;
  int noticesPosted = 0;
  int failSends = 0;
  int shortSends = 0;
  long receives = 0;
  std::string refusal;  // why the last port did not open, as last told ("" after one opened)
};

State& portState() {
  static State state;
  return state;
}

std::string socketPathOf(State& s) {
  if (!s.socketOverride.empty()) return s.socketOverride;
  const char* env = std::getenv("ORV_HANDHELD_SOCKET");
  return env ? env : "";
}

// A socket that cannot be looked at (its folder closed to the user, say) may be the handheld's: it counts as
// attached, and the port that does not open then tells why.
bool attached(State& s) {
  if (s.detached) return false;
  std::string path = socketPathOf(s);
  struct stat st;
  if (path.empty()) return false;
  if (::stat(path.c_str(), &st) == 0) return S_ISSOCK(st.st_mode);
  return errno != ENOENT && errno != ENOTDIR;
}

// Why a port did not open, told on the debugger output once for each cause in a row (the plug-in asks
// again at each arrival and each poll), with the state's lock let go first: whatever listens there never
// holds up the port. Answers the port handle of a port that did not open.
int refused(State& s, std::unique_lock<std::mutex>& lock, const std::string& why) {
  if (why == s.refusal) return kUsbPortInvalid;
  s.refusal = why;
  lock.unlock();
  OutputDebugStringA((std::string(kUsbPortNotOpened) + why + "\n").c_str());
  return kUsbPortInvalid;
}

std::string deviceNameOf(State& s) { return kNamePrefix + socketPathOf(s); }

Port* findPort(State& s, int port) {
  if (port < 1 || port > kMaxPorts || !s.ports[port - 1].used) return nullptr;
  return &s.ports[port - 1];
}

void closePortLocked(Port& p) {
  if (p.fd >= 0) ::close(p.fd);
  p = Port{};
}

// Tells every registered window that the handheld arrived or left.
void notifyLocked(State& s, WPARAM event) {
  Notice& n = s.notices[s.nextNotice];
  s.nextNotice = (s.nextNotice + 1) % kNoticeSlots;
  n.magic = kNoticeMagic;
  std::string name = deviceNameOf(s);
  std::snprintf(n.deviceName, sizeof n.deviceName, "%s", name.c_str());
  for (HWND window : s.windows) {
    ++s.noticesPosted;
#ifdef ORV_USBPORT_HAVE_UI
    PostMessage(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&n));
#else
    (void)window;
    (void)event;
#endif
  }
}

}  // namespace

USBPORT_EXPORT DWORD PalmUsbGetAttachedDevices(DWORD* count, char* buffer, DWORD* size) {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  // Names one after another, each NUL-terminated, with an empty name at the end.
  std::string list;
  DWORD n = 0;
  if (attached(s)) {
    list = deviceNameOf(s);
    list.push_back('\0');
    n = 1;
  }
  list.push_back('\0');
  if (!size) return kUsbPortMoreData;
  if (!buffer || *size < list.size()) {
    *size = static_cast<DWORD>(list.size());
    return kUsbPortMoreData;
  }
  std::memcpy(buffer, list.data(), list.size());
  *size = static_cast<DWORD>(list.size());
  if (count) *count = n;
  return kUsbPortOk;
}

USBPORT_EXPORT DWORD PalmUsbGetDeviceFriendlyName(const char* deviceName, char* friendlyName) {
  if (!friendlyName) return 1;
  friendlyName[0] = '\0';
  if (!deviceName || std::strncmp(deviceName, kNamePrefix, std::strlen(kNamePrefix)) != 0) return 1;
  std::snprintf(friendlyName, MAX_PATH, "%s", kFriendlyName);
  return 0;
}

USBPORT_EXPORT HANDLE PalmUsbRegisterDeviceInterface(HWND window) {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  if (!window) return nullptr;
  s.windows.push_back(window);
  return reinterpret_cast<HANDLE>(window);
}

USBPORT_EXPORT void PalmUsbUnRegisterDeviceInterface(HANDLE notification) {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  auto it = std::find(s.windows.begin(), s.windows.end(), reinterpret_cast<HWND>(notification));
  if (it != s.windows.end()) s.windows.erase(it);
}

USBPORT_EXPORT BOOL PalmUsbIsPalmOSDeviceNotification(LPARAM data, DWORD creator, char* deviceName, DWORD) {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  const Notice* notice = reinterpret_cast<const Notice*>(data);
  bool ours = false;
  for (const Notice& n : s.notices) ours = ours || &n == notice;
  if (!ours || notice->magic != kNoticeMagic || creator != kUsbPortPlayerCreator) return FALSE;
  if (deviceName) std::snprintf(deviceName, MAX_PATH, "%s", notice->deviceName);
  return TRUE;
}

USBPORT_EXPORT int PalmUsbOpenPort(const char* deviceName, DWORD creator) {
  State& s = portState();
  std::unique_lock lock(s.mutex);
  if (!deviceName || creator != kUsbPortPlayerCreator || !attached(s) || deviceNameOf(s) != deviceName)
    return kUsbPortInvalid;
  int slot = 0;
  while (slot < kMaxPorts && s.ports[slot].used) ++slot;
  if (slot == kMaxPorts) return kUsbPortInvalid;
  std::string path = socketPathOf(s);
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path)
    return refused(s, lock,
                   "the handheld's socket " + path + " cannot be reached: its path is longer than a socket's (" +
                       std::to_string(sizeof addr.sun_path - 1) + " bytes)");
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Connected without waiting: a handheld whose queue of connections is full does not open (a port that
  // does not open is looked for again at the next arrival), and never holds the caller up. A socket that
  // nobody listens on is no handheld; any other refusal is told. A connection a signal broke off is made
  // again, on a socket of its own.
  int fd = -1;
  for (int error = EINTR; error == EINTR;) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      const std::string why = std::strerror(errno);
      return refused(s, lock, "a connection to the handheld's socket " + path + " cannot be made: " + why);
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    error = errno;
    ::close(fd);
    if (error == ECONNREFUSED || error == ENOENT || error == EAGAIN) return kUsbPortInvalid;
    if (error != EINTR)
      return refused(s, lock, "the handheld's socket " + path + " cannot be reached: " + std::strerror(error));
  }
  s.refusal.clear();
  s.ports[slot].used = true;
  s.ports[slot].fd = fd;
  return slot + 1;
}

USBPORT_EXPORT BOOL PalmUsbClosePort(int port) {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  Port* p = findPort(s, port);
  if (!p) return FALSE;
  closePortLocked(*p);
  return TRUE;
}

USBPORT_EXPORT DWORD PalmUsbReceiveBytes(int port, void* buffer, DWORD maximum, DWORD* received) {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  if (received) *received = 0;
  ++s.receives;
  Port* p = findPort(s, port);
  if (!p || p->lost) return kUsbPortConnectionLost;
  if (maximum == 0 || !buffer) return kUsbPortOk;
  for (;;) {
    ssize_t n = ::recv(p->fd, buffer, maximum, MSG_DONTWAIT);
    if (n > 0) {
      if (received) *received = static_cast<DWORD>(n);
      return kUsbPortOk;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kUsbPortOk;
    p->lost = true;  // end of stream or a broken connection
    return kUsbPortConnectionLost;
  }
}

USBPORT_EXPORT DWORD PalmUsbSendBytes(int port, const void* bytes, DWORD length, DWORD* sent) {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  if (sent) *sent = 0;
  Port* p = findPort(s, port);
  if (!p || p->lost) return kUsbPortConnectionLost;
  if (s.failSends > 0) {
    --s.failSends;
    return kUsbPortConnectionLost;
  }
  DWORD wanted = length;
  if (s.shortSends > 0) {
    --s.shortSends;
    wanted = length / 2;
  }
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  DWORD done = 0;
  int stalledMs = 0;
  while (done < wanted) {
    ssize_t n = ::send(p->fd, at + done, wanted - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOBUFS && stalledMs < kMostSendStallMs) {
      ::poll(nullptr, 0, kNoBuffersPauseMs);
      stalledMs += kNoBuffersPauseMs;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stalledMs < kMostSendStallMs) {
      // A handheld that takes nothing (stopped, or not reading) is waited for, up to a bound: past it the
      // connection counts as lost.
      pollfd writable{p->fd, POLLOUT, 0};
      if (::poll(&writable, 1, kSendPollMs) == 0) stalledMs += kSendPollMs;
      continue;
    }
    if (n <= 0) {
      p->lost = true;
      if (sent) *sent = done;
      return kUsbPortConnectionLost;
    }
    done += static_cast<DWORD>(n);
    stalledMs = 0;
  }
  if (sent) *sent = done;
  return kUsbPortOk;
}

USBPORT_EXPORT DWORD PalmUsbSetTimeouts(int port, const DWORD* timeouts) {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  Port* p = findPort(s, port);
  if (!p || !timeouts) return 1;
  p->timeouts[0] = timeouts[0];
  p->timeouts[1] = timeouts[1];
  return kUsbPortOk;
}

USBPORT_EXPORT DWORD PalmUsbGetTimeouts(int port, DWORD* timeouts) {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  Port* p = findPort(s, port);
  if (!p || !timeouts) return 1;
  timeouts[0] = p->timeouts[0];
  timeouts[1] = p->timeouts[1];
  return kUsbPortOk;
}

// ---- test controls ----

USBPORT_EXPORT void UsbPortCtlSetSocket(const char* socketPath) {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  s.socketOverride = socketPath ? socketPath : "";
}

USBPORT_EXPORT void UsbPortCtlAttach() {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  s.detached = false;
  notifyLocked(s, kUsbPortArrival);
}

USBPORT_EXPORT void UsbPortCtlDetach() {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  s.detached = true;
  for (Port& p : s.ports)
    if (p.used && p.fd >= 0) {
      ::shutdown(p.fd, SHUT_RDWR);
      p.lost = true;
    }
  notifyLocked(s, kUsbPortRemoveComplete);
}

USBPORT_EXPORT void UsbPortCtlLoseConnection() {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  for (Port& p : s.ports)
    if (p.used && p.fd >= 0) ::shutdown(p.fd, SHUT_RDWR);
}

USBPORT_EXPORT void UsbPortCtlFailSends(int count) {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  s.failSends = count;
}

USBPORT_EXPORT void UsbPortCtlShortSends(int count) {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  s.shortSends = count;
}

USBPORT_EXPORT int UsbPortCtlOpenPorts() {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  int n = 0;
  for (const Port& p : s.ports) n += p.used ? 1 : 0;
  return n;
}

USBPORT_EXPORT int UsbPortCtlNotices() {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  return s.noticesPosted;
}

USBPORT_EXPORT long UsbPortCtlReceives() {
  State& s = portState();
  std::lock_guard lock(s.mutex);
  return s.receives;
}
