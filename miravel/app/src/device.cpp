#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/wtext.h"
#include "miravel/app/device.h"

namespace fs = std::filesystem;

namespace miravel::device {
void SetRoot(const std::string& hostRoot) { SetDeviceRoot(hostRoot); }

std::string Root() { return DeviceRoot(); }

bool ToHostPath(const std::u16string& devicePath, std::string& hostPath) {
  HostPath mapped = MapDevicePath(devicePath);
  if (!mapped) return false;
  hostPath = mapped.path;
  return true;
}

bool WildcardMatch(const std::u16string& pattern, const std::u16string& name) {
  return ::WildcardMatch(pattern.c_str(), name.c_str());
}

std::vector<Entry> List(const std::u16string& pattern) {
  std::vector<Entry> out;
  std::size_t slash = pattern.find_last_of(u"\\/");
  std::u16string dir = slash == std::u16string::npos ? u"" : pattern.substr(0, slash);
  std::u16string mask = slash == std::u16string::npos ? pattern : pattern.substr(slash + 1);
  std::string host;
  if (!ToHostPath(dir.empty() ? u"\\" : dir, host)) return out;
  for (const std::string& name8 : ListHostDirectory(host)) {
    std::u16string name = Utf8ToWide(name8);
    if (!WildcardMatch(mask, name)) continue;
    std::string full = host + "/" + name8;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;  // links are not followed
    Entry entry;
    entry.name = name;
    entry.attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
    if (access(full.c_str(), W_OK) != 0) entry.attributes |= kAttrReadOnly;
    if (!S_ISDIR(st.st_mode)) entry.size = static_cast<std::uint64_t>(st.st_size);
    // 100 ns units since 1601.
    std::uint64_t t = (static_cast<std::uint64_t>(st.st_mtime) + 11644473600ull) * 10000000ull;
    entry.lastWrite = FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    out.push_back(entry);
  }
  return out;
}

bool ReadFile(const std::u16string& devicePath, std::string& bytes) {
  std::string host;
  if (!ToHostPath(devicePath, host) || fs::is_directory(host)) return false;
  std::ifstream in(host, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::u16string& devicePath, const std::string& bytes) {
  std::string host;
  if (!ToHostPath(devicePath, host) || fs::is_directory(host)) return false;
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool DeleteFile(const std::u16string& devicePath) {
  std::string host;
  if (!ToHostPath(devicePath, host) || fs::is_directory(host)) return false;
  return ::unlink(host.c_str()) == 0;
}

bool MakeDirectory(const std::u16string& devicePath) {
  std::string host;
  if (!ToHostPath(devicePath, host)) return false;
  std::error_code ec;
  fs::create_directories(host, ec);
  return fs::is_directory(host);
}

std::string ToCodePage(const std::u16string& text) { return WideToCodePage(std::u16string_view(text)); }
std::u16string FromCodePage(const std::string& bytes) { return CodePageToWide(bytes); }
std::string ToUtf8(const std::u16string& text) { return WideToUtf8(std::u16string_view(text)); }
std::u16string FromUtf8(const std::string& text) { return Utf8ToWide(text); }

}  // namespace miravel::device

namespace miravel::registry {
namespace {

struct Store {
  std::mutex lock;
  // key (lower case) -> value name (lower case) -> (name as given, value)
  std::map<std::u16string, std::map<std::u16string, std::pair<std::u16string, Value>>> keys;
};

Store& S() {
  static Store store;
  return store;
}

std::u16string Key(const std::u16string& k) {
  std::u16string out;
  for (char16_t c : k) out += WCharLower(c);
  while (!out.empty() && out.back() == u'\\') out.pop_back();
  while (!out.empty() && out.front() == u'\\') out.erase(0, 1);
  return out;
}

std::string FilePath() { return device::Root() + "/registry.dat"; }

// One line a key ("K <utf-8 key>") or value ("V <type> <hex bytes> <utf-8 name>").
// Read again on every use: another process (or a test) may have changed the file.
void Load(Store& s) {
  s.keys.clear();
  std::ifstream in(FilePath());
  std::string line;
  std::u16string current;
  while (std::getline(in, line)) {
    if (line.rfind("K ", 0) == 0) {
      current = Key(device::FromUtf8(line.substr(2)));
      s.keys[current];
    } else if (line.rfind("V ", 0) == 0 && s.keys.count(current)) {
      std::istringstream fields(line.substr(2));
      Value v;
      std::string hex, name;
      fields >> v.type >> hex;
      std::getline(fields, name);
      if (!name.empty() && name[0] == ' ') name.erase(0, 1);
      if (hex == "-") hex.clear();
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) v.data.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      std::u16string wname = device::FromUtf8(name);
      s.keys[current][Key(wname)] = {wname, v};
    }
  }
}

void Save(Store& s) {
  std::ofstream out(FilePath(), std::ios::trunc);
  static const char* digits = "0123456789abcdef";
  for (const auto& [key, values] : s.keys) {
    out << "K " << device::ToUtf8(key) << "\n";
    for (const auto& [lower, named] : values) {
      std::string hex;
      for (BYTE b : named.second.data) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
      }
      out << "V " << named.second.type << " " << (hex.empty() ? "-" : hex) << " " << device::ToUtf8(named.first) << "\n";
    }
  }
}

}  // namespace

bool KeyExists(const std::u16string& key) {
  Store& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Load(s);
  return s.keys.count(Key(key)) != 0;
}

bool CreateKey(const std::u16string& key) {
  Store& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Load(s);
  s.keys[Key(key)];
  Save(s);
  return true;
}

bool Query(const std::u16string& key, const std::u16string& name, Value& value) {
  Store& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Load(s);
  auto k = s.keys.find(Key(key));
  if (k == s.keys.end()) return false;
  auto v = k->second.find(Key(name));
  if (v == k->second.end()) return false;
  value = v->second.second;
  return true;
}

bool Set(const std::u16string& key, const std::u16string& name, const Value& value) {
  Store& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  Load(s);
  auto k = s.keys.find(Key(key));
  if (k == s.keys.end()) return false;
  k->second[Key(name)] = {name, value};
  Save(s);
  return true;
}

Value StringValue(const std::u16string& text) {
  Value v;
  v.type = kRegSz;
  for (char16_t c : text) {
    v.data.push_back(static_cast<BYTE>(c & 0xff));
    v.data.push_back(static_cast<BYTE>(c >> 8));
  }
  v.data.push_back(0);
  v.data.push_back(0);
  return v;
}

}  // namespace miravel::registry
