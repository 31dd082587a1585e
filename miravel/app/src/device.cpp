#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "compat/mfc/cstring.h"
#include "miravel/app/device.h"

namespace fs = std::filesystem;

namespace miravel::device {
namespace {

std::string& RootRef() {
  static std::string root;
  return root;
}

const char16_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                            0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

std::u16string Lower(std::u16string s) {
  for (auto& c : s) c = ToLowerChar(c);
  return s;
}

bool LessNoCase(const std::u16string& a, const std::u16string& b) {
  std::u16string la = Lower(a), lb = Lower(b);
  return la != lb ? la < lb : a < b;
}

// Splits a device path into components, resolving "." and ".."; false when it leaves the root.
bool Components(const std::u16string& path, std::vector<std::u16string>& parts) {
  std::u16string part;
  auto flush = [&]() {
    if (part.empty() || part == u".") {
    } else if (part == u"..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
    part.clear();
    return true;
  };
  for (char16_t c : path) {
    if (c == u'\\' || c == u'/') {
      if (!flush()) return false;
    } else if (c == 0) {
      return false;
    } else {
      part += c;
    }
  }
  return flush();
}

}  // namespace

void SetRoot(const std::string& hostRoot) {
  RootRef() = hostRoot;
  while (RootRef().size() > 1 && RootRef().back() == '/') RootRef().pop_back();
  fs::create_directories(RootRef());
}

const std::string& Root() { return RootRef(); }

bool ToHostPath(const std::u16string& devicePath, std::string& hostPath) {
  std::vector<std::u16string> parts;
  if (!Components(devicePath, parts)) return false;
  std::string host = Root();
  bool exists = true;
  for (const auto& part : parts) {
    std::string exact = host + "/" + ToUtf8(part);
    std::string chosen = exact;
    struct stat st;
    if (exists && lstat(exact.c_str(), &st) != 0) {
      exists = false;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(host, ec)) {
        std::u16string name = FromUtf8(e.path().filename().string());
        if (Lower(name) == Lower(part)) {
          chosen = e.path().string();
          exists = true;
          break;
        }
      }
    }
    if (exists && lstat(chosen.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;  // links are not followed
    host = chosen;
  }
  hostPath = host;
  return true;
}

bool WildcardMatch(const std::u16string& pattern, const std::u16string& name) {
  if (pattern == u"*.*") return true;
  std::u16string p = Lower(pattern), n = Lower(name);
  std::size_t pi = 0, ni = 0, star = std::u16string::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == u'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == u'*') {
      star = pi++;
      mark = ni;
    } else if (star != std::u16string::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}

std::vector<Entry> List(const std::u16string& pattern) {
  std::vector<Entry> out;
  std::size_t slash = pattern.find_last_of(u"\\/");
  std::u16string dir = slash == std::u16string::npos ? u"" : pattern.substr(0, slash);
  std::u16string mask = slash == std::u16string::npos ? pattern : pattern.substr(slash + 1);
  std::string host;
  if (!ToHostPath(dir.empty() ? u"\\" : dir, host)) return out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(host, ec)) {
    std::u16string name = FromUtf8(e.path().filename().string());
    if (!WildcardMatch(mask, name)) continue;
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    Entry entry;
    entry.name = name;
    entry.attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
    if (access(e.path().c_str(), W_OK) != 0) entry.attributes |= kAttrReadOnly;
    if (!S_ISDIR(st.st_mode)) entry.size = static_cast<std::uint64_t>(st.st_size);
    // 100 ns units since 1601.
    std::uint64_t t = (static_cast<std::uint64_t>(st.st_mtime) + 11644473600ull) * 10000000ull;
    entry.lastWrite = FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    out.push_back(entry);
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return LessNoCase(a.name, b.name); });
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

std::string ToCodePage(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    char byte = '?';
    for (int i = 0; i < 32; ++i)
      if (kHigh[i] == c) byte = static_cast<char>(0x80 + i);
    out += byte;
  }
  return out;
}

std::u16string FromCodePage(const std::string& bytes) {
  std::u16string out;
  for (unsigned char b : bytes) out += b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : static_cast<char16_t>(b);
  return out;
}

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t u = text[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      u = 0x10000 + ((u - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (u >= 0xD800 && u < 0xE000)
      u = '?';
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
      out += u'?';
      ++i;
      continue;
    }
    char32_t u = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) ok = false;
      u = (u << 6) | (n & 0x3F);
    }
    if (!ok) {
      out += u'?';
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (u >= 0x10000) {
      u -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (u >> 10));
      out += static_cast<char16_t>(0xDC00 + (u & 0x3FF));
    } else {
      out += static_cast<char16_t>(u);
    }
  }
  return out;
}

}  // namespace miravel::device

namespace miravel::registry {
namespace {

struct Store {
  std::mutex lock;
  std::string loadedFor;
  bool loaded = false;
  // key (lower case) -> value name (lower case) -> (name as given, value)
  std::map<std::u16string, std::map<std::u16string, std::pair<std::u16string, Value>>> keys;
};

Store& S() {
  static Store store;
  return store;
}

std::u16string Key(const std::u16string& k) {
  std::u16string out;
  for (char16_t c : k) out += ToLowerChar(c);
  while (!out.empty() && out.back() == u'\\') out.pop_back();
  while (!out.empty() && out.front() == u'\\') out.erase(0, 1);
  return out;
}

std::string FilePath() { return device::Root() + "/registry.dat"; }

// One line a key ("K <utf-8 key>") or value ("V <type> <hex bytes> <utf-8 name>").
void Load(Store& s) {
  if (s.loaded && s.loadedFor == device::Root()) return;
  s.keys.clear();
  s.loaded = true;
  s.loadedFor = device::Root();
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
