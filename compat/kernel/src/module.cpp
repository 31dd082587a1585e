#include <dlfcn.h>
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

std::vector<std::string> candidates(const std::u16string& name) {
  std::vector<std::string> out;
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
    orv::base::HostPath mapped = orv::base::mapDevicePath(device);
    if (!mapped) return out;
    size_t cut = mapped.path.rfind('/');
    folder = mapped.path.substr(0, cut);
    leaf = mapped.path.substr(cut + 1);
  } else {
    folder = programFolder();
    leaf = orv::base::wideToUtf8(name);
    searchSystem = true;
  }
  for (const std::string& f : fileNames(leaf)) out.push_back(folder + "/" + f);
  if (searchSystem)
    for (const std::string& f : fileNames(leaf)) out.push_back(f);  // dlopen's own search
  return out;
}

}  // namespace

HMODULE LoadLibrary(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  for (const std::string& candidate : candidates(name)) {
    void* h = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) continue;
    Modules& m = modules();
    std::lock_guard<std::mutex> lock(m.lock);
    ++m.loaded[h];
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
  {
    Modules& m = modules();
    std::lock_guard<std::mutex> lock(m.lock);
    auto it = m.loaded.find(h);
    if (it == m.loaded.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (--it->second == 0) m.loaded.erase(it);
  }
  dlclose(h);
  return TRUE;
}

HMODULE GetModuleHandle(LPCWSTR name) {
  if (!name) {
    static void* self = dlopen(nullptr, RTLD_NOW);
    return reinterpret_cast<HMODULE>(self);
  }
  for (const std::string& candidate : candidates(name)) {
    if (void* h = dlopen(candidate.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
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
