// media-host: a command-line media player host for the dockwyn plug-in. It loads the plug-in, asks it
// for its device, storages and tracks, and writes, deletes and renames tracks on the handheld.
//
//   media-host [--plugin PATH] [--socket PATH] [--device-root DIR] [--wait MS] [--settle MS] COMMAND [ARGS]
//     devices                                     the plug-in's devices and whether a handheld is connected
//     storages                                    every storage: index, name, used and total bytes, items
//     tracks [--storage N]                        the tracks of a storage: name, size, title
//     write FILE [--title T] [--artist A] [--storage N] [--progress]
//     delete NAME [--storage N]
//     rename-card NAME [--storage N]
//
// The handheld is reached through the USB port stand-in, which connects to the socket given by --socket
// (or ORV_HANDHELD_SOCKET) where tools/handheld-sim listens. --device-root names the folder that holds
// the registry (default: DEVICE_ROOT, else a folder under ~/.local/share).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compat/base/devpath.h"
#include "compat/kernel/registry.h"
#include "compat/mediahost/host.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: media-host [--plugin PATH] [--socket PATH] [--device-root DIR] [--wait MS] [--settle MS] COMMAND [ARGS]\n"
               "  devices | storages | tracks [--storage N]\n"
               "  write FILE [--title T] [--artist A] [--storage N] [--progress]\n"
               "  delete NAME [--storage N] | rename-card NAME [--storage N]\n");
  return 2;
}

void InstallDesktopPath() {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\U.S. Robotics\\Pilot Desktop\\Core", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  DWORD size = 0;
  if (RegQueryValueExA(key, "DesktopPath", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    const char folder[] = USBPORT_DIR;
    RegSetValueExA(key, "DesktopPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder), sizeof folder);
  }
  RegCloseKey(key);
}

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "media-host: %s failed (0x%08X)\n", what, static_cast<unsigned>(hr));
  return 1;
}

struct Options {
  std::string plugin = DOCKWYN_PLUGIN;
  unsigned settle = 300;  // quiet time that ends the listing
  unsigned wait = 5000;   // how long to wait for a handheld
  std::string command;
  std::vector<std::string> args;
  unsigned storage = 0;
  std::string title, artist;
  bool progress = false;
};

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--progress") {
      o->progress = true;
    } else if (a.rfind("--", 0) == 0) {
      if (!(v = next())) return false;
      if (a == "--plugin")
        o->plugin = v;
      else if (a == "--device-root")
        SetDeviceRoot(v);
      else if (a == "--socket")
        ::setenv("ORV_HANDHELD_SOCKET", v, 1);
      else if (a == "--wait")
        o->wait = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
      else if (a == "--settle")
        o->settle = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
      else if (a == "--storage")
        o->storage = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
      else if (a == "--title")
        o->title = v;
      else if (a == "--artist")
        o->artist = v;
      else
        return false;
    } else if (o->command.empty()) {
      o->command = a;
    } else {
      o->args.push_back(a);
    }
  }
  return !o->command.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, &o)) return Usage();
  // The handheld maker's desktop software names the folder of its USB port library; where it has not
  // been installed, the stand-in library built beside this program serves.
  InstallDesktopPath();

  mediahost::Host host;
  mediahost::PluginLibrary library;
  std::string error;
  IZebComponentFactory* factory = library.Load(o.plugin, &error);
  if (!factory) {
    std::fprintf(stderr, "media-host: cannot load %s: %s\n", o.plugin.c_str(), error.c_str());
    return 1;
  }
  factory->SetHostContext(host.Context());
  void* out = nullptr;
  HRESULT hr = factory->CreateInstance(&CLSID_ZebPalmDevice, &out);
  if (FAILED(hr)) return Fail("creating the device", hr);
  auto* device = static_cast<IZebDevice*>(out);
  device->Init(host.Sink(), host.TrackInfoProvider(), 1);

  auto storageAt = [&](unsigned index) {
    IZebStorage* s = nullptr;
    return SUCCEEDED(device->GetStorage(index, &s)) ? s : nullptr;
  };
  // A handheld is there once its first storage reports its capacity; then let the listing settle.
  bool connected = host.WaitSettled(
      [&] {
        int used = 0, free = 0, total = 0;
        IZebStorage* s = storageAt(0);
        return s && SUCCEEDED(s->GetSpace(&used, &free, &total)) && total > 1;
      },
      o.settle, o.wait);

  int rc = 0;
  IZebStorage* storage = storageAt(o.storage);
  if (o.command == "devices") {
    char name[64] = {};
    device->GetName(name, sizeof name - 1);
    std::printf("%s\t%s\n", name, connected ? "connected" : "no handheld");
  } else if (o.command == "storages") {
    for (unsigned i = 0, n = device->StorageCount(); i < n; ++i) {
      IZebStorage* s = storageAt(i);
      if (!s) continue;
      char name[260] = {};
      int used = 0, free = 0, total = 0;
      s->GetName(name, sizeof name);
      s->GetSpace(&used, &free, &total);
      std::printf("%u\t%s\tused=%d\ttotal=%d\titems=%u\n", i, name, used, total, s->ItemCount());
    }
    if (!connected) std::fprintf(stderr, "media-host: no handheld connected\n");
  } else if (!storage) {
    std::fprintf(stderr, "media-host: no storage %u\n", o.storage);
    rc = 1;
  } else if (o.command == "tracks") {
    for (unsigned i = 0; i < storage->ItemCount(); ++i) {
      HostItemInfo info;
      if (SUCCEEDED(storage->GetItem(i, 0, &info))) std::printf("%s\t%u\t%s\n", info.name, info.sizeBytes, info.title);
    }
  } else if (!connected) {
    std::fprintf(stderr, "media-host: no handheld connected\n");
    rc = 1;
  } else if (o.command == "write" && o.args.size() == 1) {
    DWORD ids[1] = {1};
    host.SetTrack(1, o.title, o.artist);
    IZebNamedQuery* named = nullptr;
    storage->QueryInterface(IID_IZebNamedQuery, reinterpret_cast<void**>(&named));
    unsigned before = storage->ItemCount();
    if (named) named->AnswerQuery("EnterPDTranferState", reinterpret_cast<LONG_PTR>(ids), 1, 0);
    hr = device->TransferTrack(o.storage, 0, o.args[0].c_str(), 0, 0);
    if (named) {
      named->AnswerQuery("ExitPDTranferState", 0, 0, 0);
      named->Release();
    }
    if (o.progress)
      for (const auto& p : host.ProgressReports()) std::printf("progress\t%u\t%u\n", p.done, p.total);
    if (FAILED(hr)) {
      rc = Fail("write", hr);
    } else {
      HostItemInfo info;
      if (storage->ItemCount() > before && SUCCEEDED(storage->GetItem(storage->ItemCount() - 1, 0, &info)))
        std::printf("wrote\t%s\t%u\n", info.name, info.sizeBytes);
    }
  } else if (o.command == "delete" && o.args.size() == 1) {
    HostItemInfo info{};
    bool found = false;
    for (unsigned i = 0; i < storage->ItemCount() && !found; ++i)
      found = SUCCEEDED(storage->GetItem(i, 0, &info)) && o.args[0] == info.name;
    if (!found) {
      std::fprintf(stderr, "media-host: no track named \"%s\"\n", o.args[0].c_str());
      rc = 1;
    } else if (FAILED(hr = storage->QueueDelete(&info))) {
      rc = Fail("delete", hr);
    } else {
      std::printf("deleted\t%s\n", o.args[0].c_str());
    }
  } else if (o.command == "rename-card" && o.args.size() == 1) {
    if (FAILED(hr = storage->QueueRename(o.args[0].c_str()))) {
      rc = Fail("rename", hr);
    } else {
      char name[260] = {};
      storage->GetName(name, sizeof name);
      std::printf("renamed\t%s\n", name);
    }
  } else {
    rc = Usage();
  }

  device->Close();
  device->Release();
  factory->Release();
  return rc;
}
