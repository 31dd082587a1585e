// libFuzzer target for the registry file: the input is the device root's registry file, read as a new
// process reads it. Every key and value is walked through the registry calls (a key that is listed opens
// by its name, a value that is listed is found by its name, with the sizes the key reports); a file that
// is refused leaves every call failing and the file as it was; a file that is taken, once written back
// by a change and read again, gives the same registry. Run by tools/reader-fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compat/kernel/registry.h"
#include "compat/kernel/registry_test.h"
#include "testsupport/fuzz_root.h"

namespace {

struct Entry {
  std::u16string key;
  std::u16string name;  // empty with no type for the key itself
  DWORD type = 0;
  std::vector<BYTE> data;
  bool operator==(const Entry&) const = default;
};

constexpr int kMaxDepth = 64;
const char16_t kProbe[] = u"Fuzz Probe";

void walk(HKEY key, const std::u16string& path, std::vector<Entry>& out, int depth) {
  out.push_back({path, u"", 0, {}});
  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
  if (RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxName, &maxData,
                      nullptr, nullptr) != ERROR_SUCCESS)
    std::abort();
  for (DWORD i = 0;; ++i) {
    std::vector<WCHAR> name(maxName + 1);
    std::vector<BYTE> data(maxData + 1);
    DWORD chars = maxName + 1, size = maxData + 1, type = 0;
    const LONG r = RegEnumValue(key, i, name.data(), &chars, nullptr, &type, data.data(), &size);
    if (r == ERROR_NO_MORE_ITEMS) {
      if (i != values) std::abort();
      break;
    }
    if (r != ERROR_SUCCESS) std::abort();
    data.resize(size);
    DWORD foundType = 0, foundSize = 0;
    if (RegQueryValueEx(key, name.data(), nullptr, &foundType, nullptr, &foundSize) != ERROR_SUCCESS ||
        foundType != type || foundSize != size)
      std::abort();
    out.push_back({path, std::u16string(name.data(), chars), type, data});
  }
  for (DWORD i = 0;; ++i) {
    std::vector<WCHAR> name(maxSubKey + 1);
    DWORD chars = maxSubKey + 1;
    const LONG r = RegEnumKeyEx(key, i, name.data(), &chars, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) {
      if (i != subKeys) std::abort();
      break;
    }
    if (r != ERROR_SUCCESS) std::abort();
    if (depth >= kMaxDepth) continue;
    HKEY child = nullptr;
    if (RegOpenKeyEx(key, name.data(), 0, 0, &child) != ERROR_SUCCESS) std::abort();
    walk(child, path + u"\\" + std::u16string(name.data(), chars), out, depth + 1);
    RegCloseKey(child);
  }
}

std::vector<Entry> walkAll() {
  std::vector<Entry> out;
  walk(HKEY_CLASSES_ROOT, u"HKCR", out, 0);
  walk(HKEY_CURRENT_USER, u"HKCU", out, 0);
  walk(HKEY_LOCAL_MACHINE, u"HKLM", out, 0);
  walk(HKEY_USERS, u"HKU", out, 0);
  return out;
}

std::string fileBytes() {
  std::ifstream in(orv::kernel::registryFilePath(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orv::testsupport::writeFuzzFile(".registry", data, size);
  orv::kernel::registryReload();
  HKEY probe = nullptr;
  if (!orv::kernel::registryError().empty()) {
    // Refused: nothing is read or written, and the file stays as it was.
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kProbe, 0, nullptr, 0, 0, nullptr, &probe, &disposition) == ERROR_SUCCESS ||
        fileBytes() != std::string(reinterpret_cast<const char*>(data), size))
      std::abort();
    return 0;
  }
  const std::vector<Entry> read = walkAll();
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kProbe, 0, 0, &probe) == ERROR_SUCCESS) {
    RegCloseKey(probe);
    return 0;
  }
  // A key made and deleted again writes the registry twice; read again, it is what was read.
  DWORD disposition = 0;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, kProbe, 0, nullptr, 0, 0, nullptr, &probe, &disposition) != ERROR_SUCCESS)
    std::abort();
  RegCloseKey(probe);
  if (RegDeleteKey(HKEY_CURRENT_USER, kProbe) != ERROR_SUCCESS) std::abort();
  orv::kernel::registryReload();
  if (!orv::kernel::registryError().empty() || walkAll() != read) std::abort();
  return 0;
}
