#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/wtext.h"
#include "compat/kernel/module.h"

namespace {

struct Modules {
  std::mutex lock;
  std::map<void*, int> loaded;  // handle -> loads not yet freed
  // handle -> the open file a library of a device path was loaded through, kept open while it is loaded
  // so that no other file gets its descriptor's name (which the loader knows it by) meanwhile
  std::map<void*, int> files;
};
Modules& modules() {
  static Modules* m = new Modules;
  return *m;
}

std::string programFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

// The file names to try for one name: as given, then the shared-object forms of a ".dll".
std::vector<std::string> fileNames(const std::string& leaf) {
  std::vector<std::string> names{leaf};
  if (leaf.size() > 4) {
    std::u16string ext = orv::base::utf8ToWide(leaf.substr(leaf.size() - 4));
    if (orv::base::wstrCmpI(ext.c_str(), u".dll") == 0) {
      std::string stem = leaf.substr(0, leaf.size() - 4);
      std::u16string lower = orv::base::utf8ToWide(stem);
      orv::base::wstrLower(lower.data());
      names.push_back("lib" + orv::base::wideToUtf8(lower) + ".so");
      names.push_back(stem + ".so");
    }
  }
  return names;
}

// A file to try for a library name: a host path, or a device path's file opened as every read is, through
// the user's own links and never another user's (dlopen is then given the open file's name, so that what
// it loads is that file).
struct Candidate {
  std::string host;
  std::u16string device;
};

std::vector<Candidate> candidates(const std::u16string& name) {
  std::vector<Candidate> out;
  std::string folder, leaf;
  bool searchSystem = false;
  if (!name.empty() && name[0] == u'/') {
    std::string p = orv::base::wideToUtf8(name);
    for (char& c : p)
      if (c == '\\') c = '/';
    size_t cut = p.rfind('/');
    folder = p.substr(0, cut);
    leaf = p.substr(cut + 1);
  } else if (name.find(u'\\') != std::u16string::npos || name.find(u'/') != std::u16string::npos) {
    std::u16string device = name;
    if (device.size() >= 2 && device[1] == u':') device = device.substr(2);  // drive letter
    const size_t cut = device.find_last_of(u"\\/");
    for (const std::string& f : fileNames(orv::base::wideToUtf8(device.substr(cut + 1))))
      out.push_back({"", device.substr(0, cut + 1) + orv::base::utf8ToWide(f)});
    return out;
  } else {
    folder = programFolder();
    leaf = orv::base::wideToUtf8(name);
    searchSystem = true;
  }
  for (const std::string& f : fileNames(leaf)) out.push_back({folder + "/" + f, u""});
  if (searchSystem)
    for (const std::string& f : fileNames(leaf)) out.push_back({f, u""});  // dlopen's own search
  return out;
}

// Loads (or with RTLD_NOLOAD finds) a candidate; *file is the descriptor a library of a device path was
// loaded through (-1 for a host path).
void* openCandidate(const Candidate& c, int mode, orv::base::FileDescriptor* file) {
  if (c.device.empty()) return dlopen(c.host.c_str(), mode);
  orv::base::DeviceFile opened = orv::base::openDeviceFile(c.device, O_RDONLY);
  if (!opened) return nullptr;
  *file = std::move(opened.fd);
  return dlopen(("/proc/self/fd/" + std::to_string(file->get())).c_str(), mode);
}

}  // namespace

HMODULE LoadLibrary(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  for (const Candidate& candidate : candidates(name)) {
    orv::base::FileDescriptor file;
    void* h = openCandidate(candidate, RTLD_NOW | RTLD_LOCAL, &file);
    if (!h) continue;
    Modules& m = modules();
    std::lock_guard<std::mutex> lock(m.lock);
    if (++m.loaded[h] == 1 && file) m.files[h] = file.release();
    return reinterpret_cast<HMODULE>(h);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE LoadLibraryA(LPCSTR name) { return LoadLibrary(orv::base::codePageToWide(name ? name : "").c_str()); }

FARPROC GetProcAddress(HMODULE module, LPCSTR symbol) {
  if (!module || !symbol) {
    SetLastError(module ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* p = dlsym(reinterpret_cast<void*>(module), symbol);
  if (!p) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(p);
}

BOOL FreeLibrary(HMODULE module) {
  void* h = reinterpret_cast<void*>(module);
  orv::base::FileDescriptor loadedThrough;  // declared first: closed after the unload below
  {
    Modules& m = modules();
    std::lock_guard<std::mutex> lock(m.lock);
    auto it = m.loaded.find(h);
    if (it == m.loaded.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (--it->second == 0) {
      m.loaded.erase(it);
      if (auto file = m.files.find(h); file != m.files.end()) {
        loadedThrough = orv::base::FileDescriptor(file->second);
        m.files.erase(file);
      }
    }
  }
  dlclose(h);
  return TRUE;  // the file it was loaded through is closed once it is unloaded
}

HMODULE GetModuleHandle(LPCWSTR name) {
  if (!name) {
    static void* self = dlopen(nullptr, RTLD_NOW);
    return reinterpret_cast<HMODULE>(self);
  }
  for (const Candidate& candidate : candidates(name)) {
    orv::base::FileDescriptor file;
    if (void* h = openCandidate(candidate, RTLD_NOW | RTLD_NOLOAD, &file)) {
      dlclose(h);  // RTLD_NOLOAD still counts a reference
      return reinterpret_cast<HMODULE>(h);
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

namespace {
std::mutex& programPathLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::u16string& chosenProgramPath() {
  static std::u16string* p = new std::u16string;
  return *p;
}
}  // namespace

namespace orv::kernel {
void setProgramDevicePath(const std::u16string& devicePath) {
  std::lock_guard<std::mutex> lock(programPathLock());
  chosenProgramPath() = devicePath;
}
}  // namespace orv::kernel

DWORD GetModuleFileName(HMODULE module, LPWSTR buffer, DWORD size) {
  if (module && module != GetModuleHandle(nullptr)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::u16string path;
  {
    std::lock_guard<std::mutex> lock(programPathLock());
    path = chosenProgramPath();
  }
  if (path.empty()) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("program");
    std::u16string name = orv::base::utf8ToWide(exe.substr(exe.rfind('/') + 1));
    std::u16string stem = name;
    if (stem.size() > 4 && orv::base::wstrCmpI(stem.c_str() + stem.size() - 4, u".exe") == 0)
      stem.resize(stem.size() - 4);
    path = u"\\Program Files\\" + stem + u"\\" + stem + u".exe";
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {
    std::copy(path.begin(), path.begin() + (size - 1), buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}
