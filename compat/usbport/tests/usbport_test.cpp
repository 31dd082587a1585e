/*
 * Drives the USB port library through a real Unix socket against a simulated handheld, loading it
 * at run time and taking its entry points by name. Each test gets a fresh folder, socket and
 * simulator from the fixture, which then points the library at that socket; the library's state is
 * one static object, so the fixture also attaches the handheld again and drops the socket name
 * afterwards. Faults come from two sides: the library's own test controls, and wrappers here that
 * stand in front of connect and send.
 */
#include "compat/usbport/usbport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "compat/handheld/sim.h"

// The system's connect and send as the library calls them, failing as armed on the test's own thread (the
// handheld's thread calls them too): the next connects with EINTR (a signal came), the next sends with
// ENOBUFS (the system had no buffers for the moment). The test binary exports them, so that the library it
// loads calls these.
namespace {
// The library connects and sends on its caller's thread, so a count armed in a test body is used
// up by that test's own library calls.
thread_local int t_interruptedConnects = 0;
thread_local int t_sendsWithoutBuffers = 0;
template <typename F>
F next(const char* name) {
  // RTLD_NEXT finds the definition that follows this binary in the search order. A plain call to
  // connect or send from the wrappers would reach the wrappers again and recurse without end.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
  static const auto real = next<int (*)(int, const sockaddr*, socklen_t)>("connect");
  if (t_interruptedConnects > 0) {
    --t_interruptedConnects;
    // The library reads errno after the -1 to choose between retrying and giving up, so it must be
    // set here.
    errno = EINTR;
    return -1;
  }
  return real(fd, address, length);
}

extern "C" ssize_t send(int fd, const void* bytes, size_t length, int flags) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, int)>("send");
  if (t_sendsWithoutBuffers > 0) {
    --t_sendsWithoutBuffers;
    errno = ENOBUFS;
    return -1;
  }
  return real(fd, bytes, length, flags);
}

namespace {

namespace fs = std::filesystem;

// The library as a program sees it: loaded at run time, entry points taken by name.
struct Library {
  void* handle = dlopen(USBPORT_LIBRARY, RTLD_NOW);
  template <typename F>
  F symbol(const char* name) {
    // The cast is unchecked: F has to match the entry point's real signature.
    return reinterpret_cast<F>(dlsym(handle, name));
  }
  ~Library() {
    if (handle) dlclose(handle);
  }
};

class UsbPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The process id and test name keep parallel runs apart. The whole socket path must still fit
    // in sun_path, or the library refuses to open the port, so test names cannot grow freely.
    folder = fs::temp_directory_path() / ("usbport-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    socket = (folder / "hh.sock").string();
    orv::handheld::SimOptions o;
    o.folder = folder / "cards";
    sim = std::make_unique<orv::handheld::HandheldSim>(o);
    std::string error;
    // The socket must exist before a test looks for devices, because the library counts a handheld
    // as attached by finding the socket file.
    ASSERT_TRUE(sim->listen(socket, &error)) << error;
    ASSERT_TRUE(sim->start(&error)) << error;
    lib.symbol<void (*)(const char*)>("UsbPortCtlSetSocket")(socket.c_str());
    // Clears the detached flag, which would otherwise hide the handheld even with its socket
    // present.
    lib.symbol<void (*)()>("UsbPortCtlAttach")();
  }
  void TearDown() override {
    sim.reset();
    lib.symbol<void (*)(const char*)>("UsbPortCtlSetSocket")(nullptr);
    fs::remove_all(folder);
  }
  std::string firstDevice() {
    DWORD count = 0, size = 0;
    // The first call has no buffer and only learns the size; count is written by the second. With
    // nothing attached the list is a single NUL, so size is 1 and count 0.
    EXPECT_EQ(lib.symbol<PalmUsbGetAttachedDevicesFn>("PalmUsbGetAttachedDevices")(&count, nullptr, &size),
              kUsbPortMoreData);
    std::string buffer(size, '\0');
    EXPECT_EQ(lib.symbol<PalmUsbGetAttachedDevicesFn>("PalmUsbGetAttachedDevices")(&count, buffer.data(), &size),
              kUsbPortOk);
    return count > 0 ? std::string(buffer.c_str()) : std::string();
  }
  // Reads until `want` bytes arrived or the connection is lost; answers the last status.
  DWORD readAtLeast(int port, std::size_t want, std::string* got) {
    auto receive = lib.symbol<PalmUsbReceiveBytesFn>("PalmUsbReceiveBytes");
    // Only empty reads sleep, so a silent handheld ends the loop after about 4 seconds (2000 x 2
    // ms). That still answers kUsbPortOk, so callers must check what arrived.
    for (int i = 0; i < 2000 && got->size() < want; ++i) {
      char buf[512];
      DWORD n = 0;
      DWORD status = receive(port, buf, sizeof buf, &n);
      if (status != kUsbPortOk) return status;
      got->append(buf, n);
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return kUsbPortOk;
  }

  Library lib;
  fs::path folder;
  std::string socket;
  std::unique_ptr<orv::handheld::HandheldSim> sim;
};

TEST_F(UsbPortTest, FindsOpensAndTalksToTheHandheld) {
  std::string device = firstDevice();
  ASSERT_FALSE(device.empty());
  char friendly[MAX_PATH];
  EXPECT_EQ(lib.symbol<PalmUsbGetDeviceFriendlyNameFn>("PalmUsbGetDeviceFriendlyName")(device.c_str(), friendly), 0u);
  EXPECT_STRNE(friendly, "");

  auto open = lib.symbol<PalmUsbOpenPortFn>("PalmUsbOpenPort");
  EXPECT_EQ(open(device.c_str(), 0x41424344), kUsbPortInvalid) << "no player application for that creator";
  int port = open(device.c_str(), kUsbPortPlayerCreator);
  ASSERT_GT(port, 0);
  const DWORD zeros[2] = {0, 0};
  EXPECT_EQ(lib.symbol<PalmUsbSetTimeoutsFn>("PalmUsbSetTimeouts")(port, zeros), 0u);

  const char greeting[] = "Tolvanexor Windows Plugin 1.0~SendStorages~";
  DWORD sent = 0;
  // 43 leaves out the terminating NUL of the greeting.
  EXPECT_EQ(lib.symbol<PalmUsbSendBytesFn>("PalmUsbSendBytes")(port, greeting, 43, &sent), kUsbPortOk);
  EXPECT_EQ(sent, 43u);
  std::string got;
  EXPECT_EQ(readAtLeast(port, 24 + 32, &got), kUsbPortOk);
  EXPECT_EQ(got.substr(0, 24), "Tolvanexor for Palm 1.0~");
  EXPECT_EQ(got.substr(24, 11), "StorageList");
  EXPECT_TRUE(lib.symbol<PalmUsbClosePortFn>("PalmUsbClosePort")(port));
  EXPECT_FALSE(lib.symbol<PalmUsbClosePortFn>("PalmUsbClosePort")(port));
}

TEST_F(UsbPortTest, LostConnectionAndDetachAreReportedToTheReader) {
  std::string device = firstDevice();
  auto open = lib.symbol<PalmUsbOpenPortFn>("PalmUsbOpenPort");
  int port = open(device.c_str(), kUsbPortPlayerCreator);
  ASSERT_GT(port, 0);
  // This only shuts the socket down; the port is marked lost when a receive meets the end of the
  // stream.
  lib.symbol<void (*)()>("UsbPortCtlLoseConnection")();
  std::string got;
  EXPECT_EQ(readAtLeast(port, 1, &got), kUsbPortConnectionLost);
  lib.symbol<PalmUsbClosePortFn>("PalmUsbClosePort")(port);

  port = open(device.c_str(), kUsbPortPlayerCreator);
  ASSERT_GT(port, 0);
  // Unlike the control above, detaching marks the port lost at once, so the send below fails
  // before it reaches the socket. The port keeps its slot until it is closed.
  lib.symbol<void (*)()>("UsbPortCtlDetach")();
  EXPECT_TRUE(firstDevice().empty());
  EXPECT_EQ(open(device.c_str(), kUsbPortPlayerCreator), kUsbPortInvalid);
  DWORD sent = 0;
  EXPECT_EQ(lib.symbol<PalmUsbSendBytesFn>("PalmUsbSendBytes")(port, "x", 1, &sent), kUsbPortConnectionLost);
  lib.symbol<PalmUsbClosePortFn>("PalmUsbClosePort")(port);
  lib.symbol<void (*)()>("UsbPortCtlAttach")();
  EXPECT_EQ(firstDevice(), device);
}

TEST_F(UsbPortTest, InjectedSendFaults) {
  int port = lib.symbol<PalmUsbOpenPortFn>("PalmUsbOpenPort")(firstDevice().c_str(), kUsbPortPlayerCreator);
  ASSERT_GT(port, 0);
  auto send = lib.symbol<PalmUsbSendBytesFn>("PalmUsbSendBytes");
  // A value no send here gives, so the 0 below shows that a failed send writes the count.
  DWORD sent = 99;
  lib.symbol<void (*)(int)>("UsbPortCtlFailSends")(1);
  EXPECT_NE(send(port, "StayReady   ~", 13, &sent), kUsbPortOk);
  EXPECT_EQ(sent, 0u);
  lib.symbol<void (*)(int)>("UsbPortCtlShortSends")(1);
  // Half of 13 rounds down to 6 and the status is still kUsbPortOk: only the count tells a caller
  // that bytes are left over.
  EXPECT_EQ(send(port, "StayReady   ~", 13, &sent), kUsbPortOk);
  EXPECT_EQ(sent, 6u);
  EXPECT_EQ(send(port, "StayReady   ~", 13, &sent), kUsbPortOk);
  EXPECT_EQ(sent, 13u);
  lib.symbol<PalmUsbClosePortFn>("PalmUsbClosePort")(port);
}

// A connection a signal broke off is made again, and a send the system had no buffers for goes once it has:
// neither is a handheld that cannot be reached or has gone.
TEST_F(UsbPortTest, AnInterruptedConnectionAndAMomentWithoutBuffersAreTriedAgain) {
  const std::string device = firstDevice();
  // Two connects fail, each on a socket the library then closes, and the third goes through. The
  // zero checked below shows that the library really called the wrapper.
  t_interruptedConnects = 2;
  const int port = lib.symbol<PalmUsbOpenPortFn>("PalmUsbOpenPort")(device.c_str(), kUsbPortPlayerCreator);
  EXPECT_EQ(t_interruptedConnects, 0);
  ASSERT_GT(port, 0);
  // Each failure costs the library a 10 ms pause, 30 ms in all against its 20000 ms bound, and the
  // fourth send goes out.
  t_sendsWithoutBuffers = 3;
  const char greeting[] = "Tolvanexor Windows Plugin 1.0~SendStorages~";
  DWORD sent = 0;
  EXPECT_EQ(lib.symbol<PalmUsbSendBytesFn>("PalmUsbSendBytes")(port, greeting, 43, &sent), kUsbPortOk);
  EXPECT_EQ(t_sendsWithoutBuffers, 0);
  EXPECT_EQ(sent, 43u);
  std::string got;
  EXPECT_EQ(readAtLeast(port, 24, &got), kUsbPortOk);
  EXPECT_EQ(got.substr(0, 24), "Tolvanexor for Palm 1.0~");
  lib.symbol<PalmUsbClosePortFn>("PalmUsbClosePort")(port);
}

TEST_F(UsbPortTest, NoSocketMeansNoDevice) {
  // The simulator still listens on its own socket, but the library looks only at the path named
  // last.
  lib.symbol<void (*)(const char*)>("UsbPortCtlSetSocket")((folder / "absent.sock").c_str());
  EXPECT_TRUE(firstDevice().empty());
}

}  // namespace
