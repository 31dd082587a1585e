#include "compat/base/devpath.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "compat/base/codepage.h"
#include "compat/base/wtext.h"

namespace orv::base {

namespace {

std::mutex g_rootLock;
std::string g_root;  // empty until chosen

void makeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

std::string stripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string defaultRoot() {
  if (const char* env = std::getenv("DEVICE_ROOT"); env && *env) return env;
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.local/share";
  }
  return base + "/" + (program_invocation_short_name ? program_invocation_short_name : "orvane");
}

int compareNames(const std::string& a, const std::string& b) {
  std::u16string wa = utf8ToWide(a), wb = utf8ToWide(b);
  int c = wstrCmpI(wa.c_str(), wb.c_str());
  if (c != 0) return c;
  return a.compare(b);
}

HostPath fail(DevicePathStatus status, const std::string& msg) {
  HostPath r;
  r.status = status;
  r.error = msg;
  return r;
}

}  // namespace

std::string deviceRoot() {
  std::lock_guard<std::mutex> lock(g_rootLock);
  if (g_root.empty()) {
    g_root = stripTrailingSlashes(defaultRoot());
    makeDirs(g_root);
  }
  return g_root;
}

void setDeviceRoot(const std::string& hostPath) {
  std::lock_guard<std::mutex> lock(g_rootLock);
  g_root = stripTrailingSlashes(hostPath);
  makeDirs(g_root);
}

std::vector<std::string> listHostDirectory(const std::string& hostDir) {
  std::vector<std::string> names;
  DIR* d = opendir(hostDir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return compareNames(a, b) < 0; });
  return names;
}

HostPath mapDevicePath(const std::u16string& devicePath) {
  if (devicePath.empty()) return fail(DevicePathStatus::Invalid, "empty device path");
  // Split into components, resolving "." and "..".
  std::vector<std::u16string> parts;
  size_t i = 0;
  while (i <= devicePath.size()) {
    size_t j = i;
    while (j < devicePath.size() && devicePath[j] != u'\\' && devicePath[j] != u'/') ++j;
    std::u16string part = devicePath.substr(i, j - i);
    if (part.empty() || part == u".") {
      // skip
    } else if (part == u"..") {
      if (parts.empty())
        return fail(DevicePathStatus::LeavesRoot,
                    "device path \"" + wideToUtf8(devicePath) + "\" leaves the device root");
      parts.pop_back();
    } else {
      if (part.find(u'\0') != std::u16string::npos)
        return fail(DevicePathStatus::Invalid, "device path contains a zero character");
      parts.push_back(part);
    }
    i = j + 1;
  }

  std::string host = deviceRoot();
  bool parentExists = true;
  for (const std::u16string& part : parts) {
    std::string name = wideToUtf8(part);
    if (parentExists) {
      struct stat st;
      std::string exact = host + "/" + name;
      if (lstat(exact.c_str(), &st) != 0) {
        // Not there as written: look for the same name in another case.
        std::string found;
        for (const std::string& candidate : listHostDirectory(host)) {
          if (wstrCmpI(utf8ToWide(candidate).c_str(), part.c_str()) == 0) {
            found = candidate;
            break;
          }
        }
        if (found.empty()) {
          parentExists = false;
        } else {
          name = found;
        }
      }
      host += "/" + name;
      if (parentExists) {
        if (lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
          return fail(DevicePathStatus::SymbolicLink, "device path \"" + wideToUtf8(devicePath) +
                                                          "\" goes through the symbolic link \"" + host +
                                                          "\", which is not followed");
      }
    } else {
      host += "/" + name;
    }
  }
  HostPath r;
  r.status = DevicePathStatus::Ok;
  r.path = host;
  return r;
}

HostPath mapDevicePath(LPCWSTR devicePath) { return mapDevicePath(std::u16string(devicePath ? devicePath : u"")); }

namespace {
bool matchFrom(LPCWSTR p, LPCWSTR n) {
  while (*p) {
    if (*p == u'*') {
      while (*p == u'*') ++p;
      if (!*p) return true;
      for (LPCWSTR s = n; *s; ++s)
        if (matchFrom(p, s)) return true;
      return false;
    }
    if (!*n) return false;
    if (*p != u'?' && wcharLower(*p) != wcharLower(*n)) return false;
    ++p;
    ++n;
  }
  return *n == 0;
}
}  // namespace

bool wildcardMatch(LPCWSTR pattern, LPCWSTR name) {
  if (!pattern || !name) return false;
  if (wstrCmp(pattern, u"*.*") == 0) return true;
  return matchFrom(pattern, name);
}

}  // namespace orv::base
