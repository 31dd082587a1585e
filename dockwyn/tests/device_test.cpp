// The plug-in's components against a simulated handheld, through the USB port stand-in.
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

namespace dockwyn {
namespace {

namespace fs = std::filesystem;

// Where the handheld maker's desktop software says its USB port library lies.
void setDesktopPath(const std::string& folder) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\U.S. Robotics\\Pilot Desktop\\Core", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "DesktopPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           static_cast<DWORD>(folder.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// ---- pieces that need no handheld ----

// Titles come from the host as UTF-8; names go to the handheld in Windows-1252.
TEST(DeviceFileName, KeepsWhatTheHandheldsTextCanHoldAndMarksTheRest) {
  struct Case {
    const char* title;
    const char* artist;
    std::string wire;
  } cases[] = {
      {"AC/DC: Live?", "Band", "ACDC Live-Band"},
      {"Unknown Title", "Unknown Artist", "Unknown Title-Unknown Artist"},
      {"a*b|c<d>e\"f\\g", "$%'_@~!()^#&+,;=[]", "abcdefg-$%'_@~!()^#&+,;=[]"},
      {"J\u00f3hann", "Bj\u00f6rk", "J\xf3hann-Bj\xf6rk"},  // Latin letters stay
      {"\u2018Quoted\u2019 \u20ac5", "Caf\u00e9",
       "\x91Quoted\x92 \x80"
       "5-Caf\xe9"},                                     // so do the code page's signs
      {"\u65e5\u672c", "\u041c\u0438\u0440", "__-___"},  // others become "_", one each
      {"Smile \U0001F600", "A\tB\x7f", "Smile _-AB"},    // one "_" for a pair; controls go
      {"\u0085Next", "X", "Next-X"},                     // C1 controls go too
  };
  for (const Case& c : cases) EXPECT_EQ(deviceFileStem(c.title, c.artist), c.wire) << c.title;
}

TEST(HandheldText, ComesToTheHostAsUtf8CutAtACharacter) {
  EXPECT_EQ(hostText("Bj\xf6rk \x80"), "Bj\u00f6rk \u20ac");
  EXPECT_EQ(wireText("Bj\u00f6rk \u20ac \u65e5"), "Bj\xf6rk \x80 ?");
  EXPECT_EQ(hostText("ab\xf6", 3), "ab") << "a character that does not fit whole is left out";
  char buffer[5];
  copyHostText(buffer, sizeof buffer, "\xf6\xf6\xf6");
  EXPECT_STREQ(buffer, "\u00f6\u00f6");
  EXPECT_TRUE(sameWireName("Bj\xf6rk.MP3", "bj\xd6rk.mp3"));
  EXPECT_FALSE(sameWireName("a.mp3", "a.mp"));
}

TEST(StorageItemRecord, LongNamesAreCutToTheirFieldsAndTitlesComeFromTheName) {
  std::string longName(400, 'n');
  StorageItem* item = StorageItem::make(0x0102, 99, 5, longName.data(), longName.size(), "", 0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->nameLength, 259);
  HostItemInfo info;
  fillHostItemInfo(*item, &info);
  EXPECT_EQ(std::string(info.name), std::string(257, 'n'));
  EXPECT_EQ(info.storageId[0], 0x01);
  EXPECT_EQ(info.storageId[1], 0x02);
  EXPECT_EQ(info.one, 1u);
  EXPECT_EQ(info.attribute, 5);
  EXPECT_EQ(info.sizeBytes, 99u);
  StorageItem::free(item);

  std::string name = "Music/Song one";
  item = StorageItem::make(1, 1, 0, name.data(), name.size(), nullptr, 0);
  fillHostItemInfo(*item, &info);
  EXPECT_STREQ(info.title, "Song one");
  EXPECT_STREQ(info.name2, "Music/Song one");
  StorageItem::free(item);
}

TEST(Factory, AnswersAsTheHostExpects) {
  IZebComponentFactory* factory = nullptr;
  ASSERT_EQ(ZebCreateComponentInstance(&factory), S_OK);
  int count = 0, flag = 0;
  EXPECT_EQ(factory->GetClassCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  CLSID id{};
  EXPECT_EQ(factory->GetClassInfo(&id, &flag), S_OK);
  EXPECT_TRUE(id == CLSID_ZebPalmDevice);
  int a = 5, b = 7, c = 0;
  factory->GetClassFlags(&a, &b, &c);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  a = 0;
  factory->GetClassFlags(&a, &b, &c);
  EXPECT_EQ(a, 0);
  char five[6] = "#####";
  factory->GetDisplayName(five, 5);
  EXPECT_EQ(std::string(five, 5), "Palm ");
  EXPECT_EQ(five[5], '\0');
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(&IID_IZebComponentFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, reinterpret_cast<void*>(1));
  EXPECT_EQ(factory->CreateInstance(&CLSID_ZebPalmDevice, nullptr), E_INVALIDARG);
  EXPECT_EQ(factory->SupportsClass(&CLSID_ZebPalmDevice), S_OK);
  EXPECT_EQ(factory->SupportsClass(&IID_IZebStorage), E_NOINTERFACE);
  void* unknown = nullptr;
  EXPECT_EQ(factory->QueryInterface(IID_IUnknown, &unknown), S_OK);
  EXPECT_EQ(factory->Release(), 1u);
  EXPECT_EQ(factory->Release(), 0u);
}

// ---- against the simulated handheld ----

class DockwynTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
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
    plugin.close();
    device = nullptr;
    if (sim) sim->stop();
    sim.reset();
    fs::remove_all(folder);
  }
  void startHandheld() {
    sim = std::make_unique<orv::handheld::HandheldSim>(options);
    std::string error;
    ASSERT_TRUE(sim->listen(socket, &error)) << error;
    sim->start();
  }
  fs::path card(std::uint16_t id = 1) { return options.folder / ("card" + std::to_string(id)); }
  void createDevice() {
    plugin.open(host, 7);
    device = plugin.device;
  }
  IZebStorage* storage(unsigned index = 0) {
    IZebStorage* s = nullptr;
    EXPECT_EQ(device->GetStorage(index, &s), S_OK);
    return s;
  }
  // Waits until the handheld's storages and items have been listed.
  bool connected(unsigned items = 0) {
    return host.waitSettled(
        [&] {
          int used = 0, free = 0, total = 0;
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
      if (SUCCEEDED(s->GetItem(i, 0, &info))) names.push_back(info.name);
    }
    return names;
  }
  HostItemInfo itemInfo(IZebStorage* s, const std::string& name) {
    HostItemInfo info{};
    for (unsigned i = 0; i < s->ItemCount(); ++i)
      if (SUCCEEDED(s->GetItem(i, 0, &info)) && name == info.name) return info;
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
    dlclose(usb);
    return f;
  }
  HRESULT writeTrack(IZebStorage* s, DWORD trackId, const fs::path& source) {
    DWORD ids[1] = {trackId};
    IZebNamedQuery* named = nullptr;
    EXPECT_EQ(s->QueryInterface(IID_IZebNamedQuery, reinterpret_cast<void**>(&named)), S_OK);
    named->AnswerQuery("EnterPDTranferState", reinterpret_cast<LONG_PTR>(ids), 1, 0);
    HRESULT hr = device->TransferTrack(0, 0, source.c_str(), 0, 0);
    named->AnswerQuery("ExitPDTranferState", 0, 0, 0);
    named->Release();
    return hr;
  }

  fs::path folder;
  std::string socket;
  orv::handheld::SimOptions options;
  std::unique_ptr<orv::handheld::HandheldSim> sim;
  orv::mediahost::Host host;
  tests::PluginDevice plugin;
  IZebDevice* device = nullptr;
};

TEST_F(DockwynTest, WithoutTheUsbLibraryTheHostSeesOneEmptyCard) {
  setDesktopPath((folder / "nowhere").string());
  createDevice();
  unsigned count = 0;
  EXPECT_EQ(device->GetStorageCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  IZebStorage* s = storage();
  char name[32];
  EXPECT_EQ(s->GetName(name, sizeof name), S_OK);
  EXPECT_STREQ(name, "Card");
  int used = -1, free = -1, total = -1;
  EXPECT_EQ(s->GetSpace(&used, &free, &total), S_OK);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(total, 1);
  EXPECT_EQ(device->PrepareStorage(1), orv::mediahost::kNoDeviceConnected);
  EXPECT_EQ(device->PrepareStorage(0), S_OK);
  EXPECT_EQ(device->GetStorage(5, nullptr), E_INVALIDARG);
  EXPECT_EQ(s->QueueWrite("/etc/hostname", 0, 0), E_FAIL);
}

TEST_F(DockwynTest, ListsCardsAndEveryItemOfALongListing) {
  options.cards = {{1, "Internal", 8000000}, {2, "SD Card", 64000000}};
  fs::create_directories(card(1));
  fs::create_directories(card(2));
  for (int i = 0; i < 40; ++i)
    writeFile(card(1) / ("A rather long track title number " + std::to_string(100 + i) + " - Some Artist.mp3"),
              std::string(static_cast<std::size_t>(i + 1), 'x'));
  writeFile(card(2) / "one.mp3", "12345");
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(40));
  EXPECT_EQ(device->StorageCount(), 2u);
  IZebStorage* first = storage(0);
  IZebStorage* second = storage(1);
  ASSERT_TRUE(host.waitSettled([&] { return first->ItemCount() == 40 && second->ItemCount() == 1; }, 100, 20000));
  char name[64];
  second->GetName(name, sizeof name);
  EXPECT_STREQ(name, "SD Card");
  HostItemInfo info;
  ASSERT_EQ(second->GetItem(0, 0, &info), S_OK);
  EXPECT_STREQ(info.name, "one.mp3");
  EXPECT_STREQ(info.title, "one.mp3");
  EXPECT_EQ(info.sizeBytes, 5u);
  EXPECT_EQ(info.storageId[1], 2);
  EXPECT_EQ(first->GetItem(40, 0, &info), E_FAIL);
  int used, free, total;
  first->GetSpace(&used, &free, &total);
  EXPECT_EQ(total, 8000000);
  EXPECT_EQ(used, 40 * 41 / 2);
  EXPECT_TRUE(sim->violations().empty());
}

TEST_F(DockwynTest, WritesATrackInBlocksUnderItsDeviceName) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  std::string bytes = randomBytes(10000, 3);
  writeFile(folder / "source.mp3", bytes);
  host.setTrack(42, "AC/DC: Live?", "Band");
  IZebStorage* s = storage();
  EXPECT_EQ(writeTrack(s, 42, folder / "source.mp3"), S_OK);

  EXPECT_EQ(readFile(card() / "ACDC Live-Band.mp3"), bytes);
  auto commands = sim->commands();
  std::vector<std::string> writes;
  for (const std::string& c : commands)
    if (c.rfind("Write", 0) == 0) writes.push_back(c);
  EXPECT_EQ(writes, (std::vector<std::string>{"WriteItem ACDC Live-Band.mp3 10000", "WriteData 0 4072",
                                              "WriteData 4072 4072", "WriteData 8144 1856", "WriteEnd"}));
  auto completions = host.completions();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].result, S_OK);
  EXPECT_EQ(completions[0].deviceId, 7u);
  auto progress = host.progressReports();
  ASSERT_FALSE(progress.empty());
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].done, progress[i - 1].done);
  EXPECT_EQ(progress.back().done, 10000u);
  EXPECT_EQ(progress.back().total, 10000u);

  HostItemInfo info = itemInfo(s, "ACDC Live-Band.mp3");
  EXPECT_EQ(info.sizeBytes, 10000u);
  int used, free, total;
  s->GetSpace(&used, &free, &total);
  EXPECT_EQ(used, 10000);
  EXPECT_TRUE(sim->violations().empty());
}

TEST_F(DockwynTest, ATrackThatWouldTakeTheNameOfAnotherIsRefusedAndTheOldOneKept) {
  fs::create_directories(card());
  writeFile(card() / "Song-Band.mp3", "old track");
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(1));
  writeFile(folder / "other.mp3", "a different track");
  IZebStorage* s = storage();
  for (const char* title : {"Song", "SONG"}) {  // the handheld's file names ignore case
    host.setTrack(5, title, "Band");
    EXPECT_EQ(writeTrack(s, 5, folder / "other.mp3"), orv::mediahost::kTrackExists) << title;
  }
  EXPECT_EQ(readFile(card() / "Song-Band.mp3"), "old track");
  for (const std::string& c : sim->commands()) EXPECT_EQ(c.rfind("WriteItem", 0), std::string::npos) << c;
  auto completions = host.completions();
  ASSERT_EQ(completions.size(), 2u);
  EXPECT_EQ(completions[0].result, orv::mediahost::kTrackExists);
  EXPECT_EQ(names(s), std::vector<std::string>{"Song-Band.mp3"});
}

TEST_F(DockwynTest, TitlesKeepTheirLettersOnTheCardAndInTheHostsList) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  writeFile(folder / "t.mp3", "bytes");
  host.setTrack(3, "J\u00f3ga \u65e5", "Bj\u00f6rk");
  IZebStorage* s = storage();
  ASSERT_EQ(writeTrack(s, 3, folder / "t.mp3"), S_OK);
  EXPECT_EQ(readFile(card() / "J\u00f3ga _-Bj\u00f6rk.mp3"), "bytes");
  EXPECT_EQ(names(s), std::vector<std::string>{"J\u00f3ga _-Bj\u00f6rk.mp3"});
  HostItemInfo info = itemInfo(s, "J\u00f3ga _-Bj\u00f6rk.mp3");
  EXPECT_EQ(s->QueueDelete(&info), S_OK) << "the host deletes by the name it was shown";
  EXPECT_FALSE(fs::exists(card() / "J\u00f3ga _-Bj\u00f6rk.mp3"));
  EXPECT_EQ(s->QueueRename("M\u00fasica"), S_OK);
  char name[32];
  s->GetName(name, sizeof name);
  EXPECT_STREQ(name, "M\u00fasica");
  EXPECT_EQ(sim->cardName(1), "M\u00fasica");
  EXPECT_TRUE(sim->violations().empty());
}

TEST_F(DockwynTest, TwoWritesAtOnceAreSerialised) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  std::string a = randomBytes(30000, 1), b = randomBytes(20000, 2);
  writeFile(folder / "a.mp3", a);
  writeFile(folder / "b.ogg", b);
  IZebStorage* s = storage();
  HRESULT ha = E_FAIL, hb = E_FAIL;
  std::thread t1([&] { ha = s->QueueWrite((folder / "a.mp3").c_str(), 0, 0); });
  std::thread t2([&] { hb = s->QueueWrite((folder / "b.ogg").c_str(), 0, 0); });
  t1.join();
  t2.join();
  EXPECT_EQ(ha, S_OK);
  EXPECT_EQ(hb, S_OK);
  // Without a track list a track has no title and no artist.
  EXPECT_EQ(readFile(card() / "Unknown Title-Unknown Artist.mp3"), a);
  EXPECT_EQ(readFile(card() / "Unknown Title-Unknown Artist.ogg"), b);
  EXPECT_EQ(s->ItemCount(), 2u);
  EXPECT_TRUE(sim->violations().empty());
}

TEST_F(DockwynTest, DeleteMatchesExactNamesAndReportsRefusals) {
  fs::create_directories(card());
  writeFile(card() / "one.mp3", "1");
  writeFile(card() / "one.mp3.bak", "22");
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(2));
  IZebStorage* s = storage();
  HostItemInfo missing = itemInfo(s, "one");
  EXPECT_EQ(s->QueueDelete(&missing), E_FAIL);
  for (const std::string& c : sim->commands()) EXPECT_EQ(c.rfind("DeleteItem", 0), std::string::npos);

  HostItemInfo one = itemInfo(s, "one.mp3");
  EXPECT_EQ(s->QueueDelete(&one), S_OK);
  EXPECT_FALSE(fs::exists(card() / "one.mp3"));
  EXPECT_TRUE(fs::exists(card() / "one.mp3.bak"));
  EXPECT_EQ(names(s), std::vector<std::string>{"one.mp3.bak"});
  int used, free, total;
  s->GetSpace(&used, &free, &total);
  EXPECT_EQ(used, 2);
  EXPECT_TRUE(sim->violations().empty());
}

TEST_F(DockwynTest, RefusedDeleteIsAFailureAndKeepsTheItem) {
  options.refuseDeletes = true;
  fs::create_directories(card());
  writeFile(card() / "keep.mp3", "k");
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(1));
  IZebStorage* s = storage();
  HostItemInfo keep = itemInfo(s, "keep.mp3");
  EXPECT_EQ(s->QueueDelete(&keep), E_FAIL);
  EXPECT_EQ(names(s), std::vector<std::string>{"keep.mp3"});
}

TEST_F(DockwynTest, RenameShowsTheConfirmedName) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  IZebStorage* s = storage();
  EXPECT_EQ(s->QueueRename("Mine"), S_OK);
  char name[32];
  s->GetName(name, sizeof name);
  EXPECT_STREQ(name, "Mine");
  EXPECT_EQ(sim->cardName(1), "Mine");
  EXPECT_EQ(s->QueueRename(nullptr), E_FAIL);
}

TEST_F(DockwynTest, RepliesSplitAtAnyByteAndFillersChangeNothing) {
  options.chunk = 3;
  options.fillers = true;
  fs::create_directories(card());
  writeFile(card() / "x.mp3", "xyz");
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(1));
  std::string bytes = randomBytes(5000, 9);
  writeFile(folder / "t.mp3", bytes);
  host.setTrack(1, "T", "A");
  EXPECT_EQ(writeTrack(storage(), 1, folder / "t.mp3"), S_OK);
  EXPECT_EQ(readFile(card() / "T-A.mp3"), bytes);
  EXPECT_EQ(names(storage()), (std::vector<std::string>{"x.mp3", "T-A.mp3"}));
  EXPECT_TRUE(sim->violations().empty());
}

TEST_F(DockwynTest, LinkLostDuringAWriteFailsTheWriteAndLosesNothingElse) {
  options.dropAfterDataBytes = 4072;
  fs::create_directories(card());
  writeFile(card() / "old.mp3", "old");
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(1));
  writeFile(folder / "big.mp3", randomBytes(200000, 4));
  IZebStorage* s = storage();
  EXPECT_EQ(s->QueueWrite((folder / "big.mp3").c_str(), 0, 0), E_FAIL);
  // Whether a receive or a send found the connection gone, the link is closed before the host hears.
  EXPECT_EQ(device->PrepareStorage(1), orv::mediahost::kNoDeviceConnected);
  auto completions = host.completions();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_TRUE(FAILED(completions[0].result));
  EXPECT_EQ(readFile(card() / "old.mp3"), "old");
  EXPECT_FALSE(fs::exists(card() / "big.mp3"));
  EXPECT_EQ(std::distance(fs::directory_iterator(card()), fs::directory_iterator()), 1);
  // The host sees one empty card until the handheld comes back.
  EXPECT_TRUE(host.waitSettled([&] { return device->StorageCount() == 1 && s->ItemCount() == 0; }, 50, 20000));
}

TEST_F(DockwynTest, DetachEmptiesTheCardAndAttachReconnects) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  void* usb = dlopen(USBPORT_DIR "/USBPort.dll", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(usb, nullptr);
  reinterpret_cast<void (*)()>(dlsym(usb, "UsbPortCtlDetach"))();
  // The port closes on the connection thread before the card is emptied and renamed: wait for both.
  char name[32] = "";
  ASSERT_TRUE(host.waitSettled(
      [&] {
        storage()->GetName(name, sizeof name);
        return reinterpret_cast<int (*)()>(dlsym(usb, "UsbPortCtlOpenPorts"))() == 0 && std::string(name) == "Card";
      },
      50, 20000));
  EXPECT_STREQ(name, "Card");
  EXPECT_EQ(storage()->QueueWrite("/etc/hostname", 0, 0), E_FAIL);
  // The arrival notice reopens the port: greeting, storages and items again.
  reinterpret_cast<void (*)()>(dlsym(usb, "UsbPortCtlAttach"))();
  EXPECT_TRUE(connected());
  EXPECT_EQ(reinterpret_cast<int (*)()>(dlsym(usb, "UsbPortCtlOpenPorts"))(), 1);
  storage()->GetName(name, sizeof name);
  EXPECT_STREQ(name, "SD Card");
  EXPECT_EQ(sim->connections(), 2);
  dlclose(usb);
}

TEST_F(DockwynTest, TrackDeletedOnTheHandheldLeavesTheList) {
  fs::create_directories(card());
  writeFile(card() / "a.mp3", "aaaa");
  writeFile(card() / "a.mp3x", "bb");
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(2));
  IZebStorage* s = storage();
  int refreshes = host.refreshes();
  sim->deleteOnHandheld(1, "a.mp3");
  ASSERT_TRUE(host.waitSettled([&] { return s->ItemCount() == 1; }, 0, 20000));
  EXPECT_EQ(names(s), std::vector<std::string>{"a.mp3x"});
  int used, free, total;
  s->GetSpace(&used, &free, &total);
  EXPECT_EQ(used, 2);
  EXPECT_GT(host.refreshes(), refreshes);
}

TEST_F(DockwynTest, FewerCardsReleaseTheStoragesBeyondThem) {
  options.cards = {{1, "A", 1000}, {2, "B", 1000}, {3, "C", 1000}};
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  ASSERT_TRUE(host.waitSettled([&] { return device->StorageCount() == 3; }, 50, 20000));
  IZebStorage* first = storage(0);
  IZebStorage* third = storage(2);
  third->AddRef();  // kept to see the table let it go
  void* usb = dlopen(USBPORT_DIR "/USBPort.dll", RTLD_NOW | RTLD_NOLOAD);
  reinterpret_cast<void (*)()>(dlsym(usb, "UsbPortCtlDetach"))();
  ASSERT_TRUE(host.waitSettled([&] { return reinterpret_cast<int (*)()>(dlsym(usb, "UsbPortCtlOpenPorts"))() == 0; },
                               50, 20000));
  sim->stop();
  options.cards = {{1, "A", 1000}, {2, "B", 1000}};
  startHandheld();
  reinterpret_cast<void (*)()>(dlsym(usb, "UsbPortCtlAttach"))();
  dlclose(usb);
  ASSERT_TRUE(host.waitSettled([&] { return device->StorageCount() == 2 && connected(); }, 50, 20000));
  EXPECT_EQ(storage(0), first) << "the first storages keep their objects";
  EXPECT_EQ(device->GetStorage(2, nullptr), E_INVALIDARG);
  EXPECT_EQ(third->Release(), 0u) << "the table no longer holds the third storage";
}

TEST_F(DockwynTest, FreeSpaceNeverShowsBelowZero) {
  options.cards = {{1, "Tiny", 100}};
  fs::create_directories(card());
  writeFile(card() / "big.mp3", std::string(150, 'b'));  // put there by other means than a write
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(1));
  int used = -1, free = -1, total = -1;
  ASSERT_EQ(storage()->GetSpace(&used, &free, &total), S_OK);
  EXPECT_EQ(used, 150);
  EXPECT_EQ(free, 0);
  EXPECT_EQ(total, 100);
}

TEST_F(DockwynTest, TheDeviceAndItsCardsHaveSixteenPixelPicturesOfEightBits) {
  createDevice();
  HBITMAP device16 = nullptr, card16 = nullptr;
  ASSERT_EQ(device->GetBitmap(&device16), S_OK);
  ASSERT_EQ(storage()->GetBitmap(&card16), S_OK);
  for (HBITMAP picture : {device16, card16}) {
    BITMAP bm{};
    ASSERT_TRUE(GetObject(picture, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 16);
    EXPECT_EQ(bm.bmHeight, 16);
    EXPECT_EQ(bm.bmBitsPixel, 8);
    DeleteObject(picture);
  }
  EXPECT_NE(device16, card16);
}

// ---- the status pane, as a host places it in its window ----

class PaneTest : public DockwynTest {
 protected:
  void SetUp() override {
    DockwynTest::SetUp();
    orv::ui::setScreenSize(800, 600);
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = u"PaneHost";
    RegisterClass(&wc);
    window =
        CreateWindowEx(0, u"PaneHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    if (pane) pane->Release();
    DockwynTest::TearDown();
    DestroyWindow(window);
    pump();
  }
  static void pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  HWND create() {
    EXPECT_EQ(storage()->QueryInterface(IID_IZebStoragePane, reinterpret_cast<void**>(&pane)), S_OK);
    HWND w = pane->CreatePane(window, &owner);
    RECT strip{0, 100, 800, 140};  // the 40 pixels the storage asks for
    pane->MovePane(&strip);
    pane->ShowPane(1);
    pump();
    return w;
  }
  std::vector<int> visible(HWND w) {
    std::vector<int> ids;
    for (int id : {1002, 1003, 1005, 1006, 1007, 1008, 1009, 1010})
      if (GetWindowLong(GetDlgItem(w, id), GWL_STYLE) & WS_VISIBLE) ids.push_back(id);
    return ids;
  }
  // The pane redraws on its own thread (this one) when the connection tells it to.
  bool shows(HWND w, const std::vector<int>& ids) {
    for (int i = 0; i < 4000; ++i) {
      pump();
      if (visible(w) == ids) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  HWND window = nullptr;
  IZebStoragePane* pane = nullptr;
  orv::mediahost::PaneOwner owner;
};

const std::vector<int> kDisconnected = {1003, 1006, 1009};
const std::vector<int> kConnectedWithCards = {1002, 1005, 1008};
const std::vector<int> kConnectedWithoutCard = {1002, 1007, 1010};

TEST_F(PaneTest, ShowsWhetherTheHandheldIsConnectedAndHasACard) {
  createDevice();  // no handheld yet
  HWND w = create();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(pane->GetPaneWindow(), w);
  EXPECT_EQ(pane->GetPaneOwner(), &owner);
  EXPECT_TRUE(shows(w, kDisconnected));

  startHandheld();
  control<void (*)()>("UsbPortCtlAttach")();
  EXPECT_TRUE(shows(w, kConnectedWithCards)) << "after the handheld reported its storages";

  control<void (*)()>("UsbPortCtlDetach")();
  EXPECT_TRUE(shows(w, kDisconnected));
  sim->stop();
  options.cards.clear();
  startHandheld();
  control<void (*)()>("UsbPortCtlAttach")();
  EXPECT_TRUE(shows(w, kConnectedWithoutCard)) << "a handheld without a memory card";
}

TEST_F(PaneTest, LaysItselfOutInTheStripItIsGiven) {
  createDevice();
  HWND w = create();
  ASSERT_NE(w, nullptr);
  RECT paneRect;
  GetWindowRect(w, &paneRect);
  EXPECT_EQ(paneRect.top, 100);
  EXPECT_EQ(paneRect.bottom - paneRect.top, 40);
  auto at = [&](int id) {
    RECT r;
    GetWindowRect(GetDlgItem(w, id), &r);
    return RECT{r.left - paneRect.left, r.top - paneRect.top, r.right - paneRect.left, r.bottom - paneRect.top};
  };
  for (int icon : {1002, 1003}) {
    RECT r = at(icon);
    EXPECT_EQ(r.left, 10) << icon;
    EXPECT_EQ(r.top, (40 - 16) / 2) << icon;
    EXPECT_EQ(r.right - r.left, 16) << icon;
    EXPECT_EQ(r.bottom - r.top, 16) << icon;
  }
  struct Text {
    int id;
    int left, width;  // dialog units: 6/4 pixels across
  } texts[] = {{1005, 20, 36}, {1006, 20, 48}, {1007, 20, 91}, {1008, 61, 460}, {1009, 71, 450}, {1010, 111, 410}};
  for (const Text& t : texts) {
    RECT r = at(t.id);
    EXPECT_EQ(r.left, t.left * 6 / 4) << t.id;
    EXPECT_EQ(r.right - r.left, t.width * 6 / 4) << t.id;
    EXPECT_EQ(r.top, 0) << t.id;
    EXPECT_EQ(r.bottom, 40) << t.id;
  }
}

TEST_F(PaneTest, ShowHideAndDestroyOnce) {
  createDevice();
  HWND w = create();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(pane->ShowPane(2), S_OK);
  EXPECT_FALSE(IsWindowVisible(w)) << "any flag but 1 hides";
  EXPECT_EQ(pane->DestroyPane(), S_OK);
  EXPECT_EQ(pane->DestroyPane(), S_OK);
  EXPECT_EQ(owner.closes(), 1);
  EXPECT_EQ(pane->GetPaneWindow(), nullptr);
  EXPECT_EQ(pane->GetPaneOwner(), nullptr);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(pane->ShowPane(1), E_FAIL);
}

// ---- times: the link's clock is the system tick, replaced here by a manual one ----

class DockwynClockTest : public DockwynTest {
 protected:
  void SetUp() override {
    DockwynTest::SetUp();
    orv::base::setTickCountSource([this] { return ticks.load(); });
  }
  void TearDown() override {
    DockwynTest::TearDown();
    orv::base::setTickCountSource({});
    orv::ui::useRealClock();
  }
  bool simSaw(const std::string& command, int times = 1) {
    return host.waitSettled(
        [&] {
          auto c = sim->commands();
          return std::count(c.begin(), c.end(), command) >= times;
        },
        0, 20000);
  }
  std::atomic<DWORD> ticks{1000};
};

TEST_F(DockwynClockTest, RequestWithoutAnswerExpiresAfterTwentySeconds) {
  options.unanswered = {"RenameCard"};
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  IZebStorage* s = storage();
  HRESULT hr = S_OK;
  std::atomic<bool> done{false};
  std::thread rename([&] {
    hr = s->QueueRename("Never");
    done = true;
  });
  ASSERT_TRUE(simSaw("RenameCard Never"));
  ticks += 19000;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);
  ticks += 1500;
  rename.join();
  EXPECT_EQ(hr, E_FAIL);
  char name[32];
  s->GetName(name, sizeof name);
  EXPECT_STREQ(name, "SD Card");
}

TEST_F(DockwynClockTest, NoBlockGoesOutBeforeTheFirstWriteReply) {
  options.unanswered = {"WriteItem"};
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  writeFile(folder / "w.mp3", randomBytes(9000, 8));
  IZebStorage* s = storage();
  HRESULT hr = S_OK;
  std::thread write([&] { hr = s->QueueWrite((folder / "w.mp3").c_str(), 0, 0); });
  ASSERT_TRUE(simSaw("WriteItem Unknown Title-Unknown Artist.mp3 9000"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ticks += 20001;
  write.join();
  EXPECT_EQ(hr, E_FAIL);
  for (const std::string& c : sim->commands()) EXPECT_EQ(c.rfind("WriteData", 0), std::string::npos) << c;
  auto completions = host.completions();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].result, E_FAIL);
}

TEST_F(DockwynClockTest, KeepAliveAfterTwentyFiveQuietSeconds) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  ticks += 25001;
  ASSERT_TRUE(simSaw("StayReady"));
  IZebNamedQuery* named = nullptr;
  storage()->QueryInterface(IID_IZebNamedQuery, reinterpret_cast<void**>(&named));
  named->AnswerQuery("ExitPDTranferState", 0, 0, 0);
  named->Release();
  ASSERT_TRUE(simSaw("EndTransfers"));
  ticks += 24000;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto c = sim->commands();
  EXPECT_EQ(std::count(c.begin(), c.end(), "StayReady"), 1);
  ticks += 2000;
  EXPECT_TRUE(simSaw("StayReady", 2));
}

TEST_F(DockwynClockTest, AnIdleLinkIsPolledAtAPace) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  auto receives = control<long (*)()>("UsbPortCtlReceives");
  long before = receives();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long polls = receives() - before;
  EXPECT_GT(polls, 0);
  EXPECT_LT(polls, 500) << "an idle link is polled back to back";
}

// Writes asked for while a long listing still arrives in small pieces with fillers: every write
// succeeds, on a link clock that never moves (so none of them waited for a request to expire), and
// every track listed before and written during the listing is on the card afterwards.
TEST_F(DockwynClockTest, WritesDuringALongListingAllSucceed) {
  options.chunk = 5;
  options.fillers = true;
  fs::create_directories(card());
  for (int i = 0; i < 400; ++i) writeFile(card() / ("Listed track " + std::to_string(i) + "-Someone.mp3"), "listed");
  startHandheld();
  createDevice();
  // Only the storage list: the items are still arriving.
  ASSERT_TRUE(host.waitSettled(
      [&] {
        int used = 0, free = 0, total = 0;
        return SUCCEEDED(storage()->GetSpace(&used, &free, &total)) && total > 1;
      },
      0, 20000));
  const unsigned listedAtStart = storage()->ItemCount();
  // A lost write would wait for ever on the frozen clock: after a long real time the clock jumps past
  // the expiry again and again, so that such writes fail the test instead of hanging it.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int i = 0; !finished; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (i >= 600 && i % 10 == 0) ticks += 20001;
    }
  });
  const DWORD startTicks = ticks;
  std::string bytes = randomBytes(9000, 11);
  writeFile(folder / "new.mp3", bytes);
  int succeeded = 0;
  double first = 0, slowestLater = 0;  // seconds; the first write waits for the rest of the listing
  for (int i = 0; i < 50; ++i) {
    host.setTrack(static_cast<DWORD>(1000 + i), "New " + std::to_string(i), "Band");
    auto t0 = std::chrono::steady_clock::now();
    succeeded += writeTrack(storage(), static_cast<DWORD>(1000 + i), folder / "new.mp3") == S_OK;
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    (i == 0 ? first : slowestLater) = std::max(i == 0 ? first : slowestLater, took);
  }
  finished = true;
  watchdog.join();
  EXPECT_EQ(succeeded, 50);
  EXPECT_EQ(ticks.load(), startTicks) << "a write waited for the expiry";
  RecordProperty("listed_when_writes_began", static_cast<int>(listedAtStart));
  RecordProperty("first_write_ms", static_cast<int>(first * 1000));
  RecordProperty("slowest_later_write_ms", static_cast<int>(slowestLater * 1000));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(readFile(card() / ("New " + std::to_string(i) + "-Band.mp3")), bytes) << i;
  ASSERT_TRUE(host.waitSettled([&] { return storage()->ItemCount() == 450; }, 0, 20000))
      << storage()->ItemCount() << " items";
  EXPECT_TRUE(sim->violations().empty());
}

// While a write waits for the handheld's first reply the link is polled at the pace of the clock,
// never back to back: with the clock standing still, no poll runs at all.
TEST_F(DockwynClockTest, AWriteWaitingForItsReplyDoesNotSpin) {
  options.unanswered = {"WriteItem"};
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  auto receives = control<long (*)()>("UsbPortCtlReceives");
  orv::ui::useManualClock(orv::ui::clockNow());
  writeFile(folder / "w.mp3", randomBytes(9000, 8));
  HRESULT hr = S_OK;
  std::thread write([&] { hr = storage()->QueueWrite((folder / "w.mp3").c_str(), 0, 0); });
  ASSERT_TRUE(simSaw("WriteItem Unknown Title-Unknown Artist.mp3 9000"));
  // Let whatever was already on its way run, then count.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  long before = receives();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  long during = receives() - before;
  EXPECT_LE(during, 1) << "polls while the clock stood still";
  // Each step of the clock lets one paced poll run.
  orv::ui::advanceClock(10);
  EXPECT_TRUE(host.waitSettled([&] { return receives() > before + during; }, 0, 20000));
  // The request expires; the clock's steps let the polls that notice it run.
  ticks += 20001;
  std::atomic<bool> done{false};
  std::thread ender([&] {
    write.join();
    done = true;
  });
  while (!done) {
    orv::ui::advanceClock(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ender.join();
  EXPECT_EQ(hr, E_FAIL);
}

TEST_F(DockwynTest, TrackListIsReadWithinItsCount) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  writeFile(folder / "first.mp3", "11111");
  writeFile(folder / "second.mp3", "22222");
  host.setTrack(9, "Title", "Artist");
  IZebStorage* s = storage();
  IZebNamedQuery* named = nullptr;
  s->QueryInterface(IID_IZebNamedQuery, reinterpret_cast<void**>(&named));
  DWORD ids[1] = {9};
  named->AnswerQuery("EnterPDTranferState", reinterpret_cast<LONG_PTR>(ids), 1, 0);
  EXPECT_EQ(s->QueueWrite((folder / "first.mp3").c_str(), 0, 0), S_OK);
  EXPECT_EQ(s->QueueWrite((folder / "second.mp3").c_str(), 0, 0), S_OK);  // beyond the list
  named->AnswerQuery("EnterPDTranferState", 0, 3, 0);                     // a count without ids
  EXPECT_EQ(s->QueueWrite((folder / "first.mp3").c_str(), 0, 0), orv::mediahost::kTrackExists)
      << "a second track without a title would take the first one's name";
  named->Release();
  EXPECT_EQ(names(s), (std::vector<std::string>{"Title-Artist.mp3", "Unknown Title-Unknown Artist.mp3"}));
  EXPECT_EQ(readFile(card() / "Unknown Title-Unknown Artist.mp3"), "22222");
  EXPECT_TRUE(sim->violations().empty());
}

}  // namespace
}  // namespace dockwyn
