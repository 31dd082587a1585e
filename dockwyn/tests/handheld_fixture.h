// The fixture of the tests that run the plug-in against a simulated handheld through the USB port
// stand-in: a fresh folder and device root per test, the handheld, the host and the plug-in's device.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/ticks.h"
#include "compat/handheld/sim.h"
#include "compat/kernel/registry.h"
#include "compat/mediahost/host.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "compat/usbport/usbport.h"
#include "plugin_device.h"
#include "storage.h"
#include "text.h"

namespace dockwyn::tests {

namespace fs = std::filesystem;

// Where the handheld maker's desktop software says its USB port library lies (a host folder, kept as the
// registry's 16-bit text).
inline void setDesktopPath(const std::string& folder) {
  HKEY key = nullptr;
  // An ASSERT here returns from this helper only: the test is marked as failed, but the caller
  // runs on.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\U.S. Robotics\\Pilot Desktop\\Core", 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string wide = orv::base::utf8ToWide(folder);
  // The size is in bytes and includes the closing null: a path of 10 characters gives (10 + 1) * 2
  // = 22.
  ASSERT_EQ(RegSetValueEx(key, u"DesktopPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                          static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// A file that cannot be opened reads as an empty string, so comparing with bytes that are not
// empty also proves that the file exists.
inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The parent folder must exist already; a failed open goes unnoticed here.
inline void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The same length and seed give the same bytes on every run.
inline std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Each test gets a fresh instance, and with it its own folder, simulator, host and plug-in. SetUp
// starts neither the handheld nor the device, so a test can still change options, fill the card
// folder or redirect the library path.
class DockwynTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The process id and the test name keep runs side by side apart; the removal below clears what
    // an earlier process with the same id may have left.
    folder = fs::temp_directory_path() / ("dockwyn-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    socket = (folder / "hh.sock").string();
    options.folder = folder / "handheld";
    fs::create_directories(folder / "root");
    orv::base::setDeviceRoot((folder / "root").string());
    setDesktopPath(USBPORT_DIR);
    ::setenv("ORV_HANDHELD_SOCKET", socket.c_str(), 1);
  }
  void TearDown() override {
    // The plug-in closes first, while the handheld is still there to talk to. The folder goes
    // last, since the socket, the cards and the device root lie in it.
    plugin.close();
    device = nullptr;
    if (sim) sim->stop();
    sim.reset();
    fs::remove_all(folder);
  }
  void startHandheld() {
    sim.reset();  // one simulator a card folder: the one before goes first
    sim = std::make_unique<orv::handheld::HandheldSim>(options);
    std::string error;
    ASSERT_TRUE(sim->listen(socket, &error)) << error;
    ASSERT_TRUE(sim->start(&error)) << error;
  }
  fs::path card(std::uint16_t id = 1) { return options.folder / ("card" + std::to_string(id)); }
  void createDevice() {
    plugin.open(host, 7);
    device = plugin.device;
  }
  // The pointer is borrowed: callers do not release it, and one who keeps it past a change of
  // cards needs an AddRef.
  IZebStorage* storage(unsigned index = 0) {
    IZebStorage* s = nullptr;
    EXPECT_EQ(device->GetStorage(index, &s), S_OK);
    return s;
  }
  // Waits until the handheld's storages and items have been listed.
  bool connected(unsigned items = 0) {
    // A total above 1 rules out the empty card shown without a link. items is a minimum for
    // storage 0 alone, and with 0 the wait covers only the card itself.
    return host.waitSettled(
        [&] {
          DWORD used = 0, free = 0, total = 0;
          IZebStorage* s = nullptr;
          return SUCCEEDED(device->GetStorage(0, &s)) && SUCCEEDED(s->GetSpace(&used, &free, &total)) && total > 1 &&
                 s->ItemCount() >= items;
        },
        150, 20000);
  }
  std::vector<std::string> names(IZebStorage* s) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < s->ItemCount(); ++i) {
      HostItemInfo info;
      // The list can change between the count and the read, so an item that is gone by then is
      // left out.
      if (SUCCEEDED(s->GetItem(i, 0, &info))) names.push_back(info.name);
    }
    return names;
  }
  HostItemInfo itemInfo(IZebStorage* s, const std::string& name) {
    HostItemInfo info{};
    for (unsigned i = 0; i < s->ItemCount(); ++i)
      if (SUCCEEDED(s->GetItem(i, 0, &info)) && name == info.name) return info;
    // Not found: the loop has left the last item's data in info, so it is cleared. The result is a
    // made-up entry on card 1 with the asked name and size 0, which lets tests delete something
    // that is not there.
    info = HostItemInfo{};
    info.storageId[1] = 1;
    std::snprintf(info.name, sizeof info.name, "%s", name.c_str());
    return info;
  }
  // A test control of the USB port stand-in the device loaded.
  template <typename F>
  F control(const char* name) {
    void* usb = dlopen(USBPORT_DIR "/USBPort.dll", RTLD_NOW | RTLD_NOLOAD);
    F f = reinterpret_cast<F>(dlsym(usb, name));
    // The device still holds its own reference to the library, so the function stays callable
    // after this one is given back.
    dlclose(usb);
    return f;
  }
  // The track id reaches the plug-in through the query made before the transfer, not through the
  // transfer itself. Title and artist come from host.setTrack, so that call has to come first.
  HRESULT writeTrack(IZebStorage* s, DWORD trackId, const fs::path& source) {
    DWORD ids[1] = {trackId};
    IZebNamedQuery* named = nullptr;
    EXPECT_EQ(s->QueryInterface(IID_IZebNamedQuery, reinterpret_cast<void**>(&named)), S_OK);
    named->AnswerQuery("EnterPDTranferState", reinterpret_cast<LONG_PTR>(ids), 1, 0);
    HRESULT hr = device->TransferTrack(0, 0, source.c_str(), 0, 0);
    // ids lives on this function's stack, so the transfer state is left before returning.
    named->AnswerQuery("ExitPDTranferState", 0, 0, 0);
    named->Release();
    return hr;
  }

  fs::path folder;
  std::string socket;
  // startHandheld builds the simulator from this, so changes count from the next start on.
  orv::handheld::SimOptions options;
  std::unique_ptr<orv::handheld::HandheldSim> sim;
  // Declared before plugin, so it is destroyed after the plug-in that was opened with it.
  orv::mediahost::Host host;
  tests::PluginDevice plugin;
  // Belongs to plugin; null until createDevice and again once the plug-in is closed in TearDown.
  IZebDevice* device = nullptr;
};

}  // namespace dockwyn::tests
