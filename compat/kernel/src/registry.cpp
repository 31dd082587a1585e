#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/base/lockholder.h"
#include "compat/base/savefile.h"
#include "compat/base/wtext.h"
#include "compat/kernel/registry.h"
#include "compat/kernel/registry_test.h"
#include "internal.h"

namespace orv::kernel {
namespace {

const char kHeader[] = "orvane registry 1";
const char kFileName[] = ".registry";

// What a registry may hold: a change beyond it is refused, and a file beyond it is refused as damaged, so
// that every line a save writes stays within the bound the reading keeps and what a start reads costs
// memory and time in proportion to the file. A value's data (written as two hex digits a byte), a value
// name, a key name, a whole key path, and how many names a key path has below its root.
constexpr std::size_t kMaxValueBytes = 1u << 20;
constexpr std::size_t kMaxValueNameChars = 16383;
constexpr std::size_t kMaxKeyNameChars = 255;
constexpr std::size_t kMaxKeyPathChars = 32767;
constexpr std::size_t kMaxKeyDepth = 512;
// The longest line the file may hold (a value line of the largest data and name comes to a little over
// 2 MiB; a key line of the longest path to under 100 KiB). A longer one is refused, so that a file with
// no line ends (the zero device behind a link) cannot fill the memory.
constexpr std::size_t kMaxLine = 4u << 20;
// The most the whole file may hold. A larger one is refused before it is read: the registry is held in
// memory whole, and a file of 100 MB of small keys took seconds and more memory than the programs
// themselves. Far more than the programs keep (a few hundred bytes each), and room for several values
// of the largest size.
constexpr std::size_t kMaxFile = 16u << 20;
// The most keys (below the roots) and values the whole registry may hold. A key or a value held in memory
// costs some hundred bytes however short its line (two bytes of a key line make a key), so that 16 MiB
// of them would take gigabytes; these keep the registry below some 30 MB besides its names and data. The
// programs keep a few dozen.
constexpr std::size_t kMaxKeys = 65536;
constexpr std::size_t kMaxValues = 65536;

std::string moreThanTheFileMayHold() { return "more than " + std::to_string(kMaxFile >> 20) + " MiB"; }
std::string holdsTooMuch(const std::string& path) {
  return "registry file \"" + path + "\" holds " + moreThanTheFileMayHold();
}

// A registry too large to be held: said as the file that holds too much, as a file over kMaxFile is.
std::string holdsTooMany(const std::string& path, std::size_t bound, const char* what) {
  return "registry file \"" + path + "\" holds more than " + std::to_string(bound) + " " + what;
}

struct Value {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// A key holds its subkeys by folded name and its values in the order they were made, with an index by
// folded name, so that neither a lookup nor a new entry walks its siblings; it keeps its own name only,
// never its path, so that a deep key costs no more than its line.
struct Key {
  std::u16string name;                                     // as created
  std::map<std::u16string, std::shared_ptr<Key>> subkeys;  // by folded name; handles hold weak references
  std::vector<Value> values;
  std::map<std::u16string, std::size_t> valueAt;  // folded name -> place in `values`
  // The subkeys in their order, for enumeration by index; made again when asked after a change.
  std::vector<const Key*> listed;
  bool listedStale = false;
};

struct Store {
  std::mutex lock;
  bool loaded = false;
  std::string root;  // the device root the contents came from
  std::string path;  // its registry file
  // The file the contents were read from or last saved to, held open so that its identity cannot pass
  // to another file meanwhile: the file at the path is another one once any program has saved.
  orv::base::FileDescriptor held;
  struct stat seen {};  // what stood at the path then (st_nlink 0: nothing)
  // The device root's folder while this process holds the registry's lock on it (a change, or a batch
  // from its start to its end); why it could not be taken when it could not.
  orv::base::FileDescriptor locked;
  std::string lockError;
  std::string waitTold;        // the lock a wait was told for on standard error, until the end of its change is told
  std::string partsClearedIn;  // the root whose left temporary files were cleared
  std::string error;           // set when the file is corrupt or unreadable
  std::string saveError;       // why the last save failed; empty after one that worked
  int batches = 0;             // open RegistryBatch objects: changes wait for the last to end
  bool unsaved = false;        // a change waits for the batch's end
  bool hold = false;           // changes the root refuses to take are held (holdRegistryChanges)
  std::shared_ptr<Key> top = std::make_shared<Key>();  // its subkeys are the roots, always there
};

Store& store() {
  static Store* s = new Store;
  return *s;
}

const struct {
  std::uintptr_t handle;
  const char16_t* name;
  const char16_t* shortName;
} kRoots[] = {
    {0x80000000u, u"HKEY_CLASSES_ROOT", u"HKCR"},
    {0x80000001u, u"HKEY_CURRENT_USER", u"HKCU"},
    {0x80000002u, u"HKEY_LOCAL_MACHINE", u"HKLM"},
    {0x80000003u, u"HKEY_USERS", u"HKU"},
};

std::u16string fold(std::u16string s) {
  orv::base::wstrUpper(s.data());
  return s;
}

// The folded names of a key's path, the root's first, as a chain whose links the handles of the keys below
// share: a handle to a subkey costs its own name only, however deep it lies.
struct KeyPath {
  std::u16string folded;
  std::shared_ptr<const KeyPath> above;  // null for a root
  std::size_t names = 1;                 // in the path, the root's included
  std::size_t chars = 0;                 // of the whole path, its separators included

  static std::shared_ptr<const KeyPath> below(std::shared_ptr<const KeyPath> above, std::u16string folded) {
    auto p = std::make_shared<KeyPath>();
    p->names = above ? above->names + 1 : 1;
    p->chars = above ? above->chars + 1 + folded.size() : folded.size();
    p->folded = std::move(folded);
    p->above = std::move(above);
    return p;
  }
  std::vector<std::u16string> all() const {
    std::vector<std::u16string> out(names);
    const KeyPath* p = this;
    for (std::size_t i = names; i-- > 0; p = p->above.get()) out[i] = p->folded;
    return out;
  }
};

// A key handle holds its key while the key is in the registry, and its path: a key deleted, or the registry
// read anew, lets go of the key, and the path finds it again where it is there (or says it is deleted).
class KeyHandle : public Object {
 public:
  KeyHandle(std::shared_ptr<const KeyPath> p, const std::shared_ptr<Key>& k) : path(std::move(p)), key(k) {}
  std::shared_ptr<const KeyPath> path;
  std::weak_ptr<Key> key;  // used under the store's lock only
};

// ---- file format ----
// orvane registry 1
// key <path>
// value <type> <hex bytes or -> <name>
// end
// Paths and names are UTF-8 with '%', CR and LF written as %25, %0D, %0A.

std::string encodeName(const std::u16string& s) {
  std::string out;
  for (char c : orv::base::wideToUtf8(s)) {
    if (c == '%') out += "%25";
    else if (c == '\n') out += "%0A";
    else if (c == '\r') out += "%0D";
    else out += c;
  }
  return out;
}

bool decodeName(std::string_view s, std::u16string* out) {
  std::string raw;
  raw.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      raw += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    const std::string_view code = s.substr(i + 1, 2);
    if (code == "25") raw += '%';
    else if (code == "0A") raw += '\n';
    else if (code == "0D") raw += '\r';
    else return false;
    i += 2;
  }
  // No call can name a key or value that holds a zero: such a name would be listed and never found.
  if (raw.find('\0') != std::string::npos) return false;
  *out = orv::base::utf8ToWide(raw);
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits a path into its names (empty ones dropped).
std::vector<std::u16string> components(std::u16string_view path) {
  std::vector<std::u16string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find(u'\\', i);
    if (j == std::u16string::npos) j = path.size();
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::vector<std::u16string> foldAll(std::vector<std::u16string> names) {
  for (std::u16string& name : names) name = fold(std::move(name));
  return names;
}

// The names of a full key path, the root's in its canonical spelling first. False for an unknown root.
bool canonicalPath(std::u16string_view path, std::vector<std::u16string>* out) {
  std::vector<std::u16string> parts = components(path);
  if (parts.empty()) return false;
  const char16_t* rootName = nullptr;
  for (const auto& r : kRoots)
    if (orv::base::wstrCmpI(parts[0].c_str(), r.name) == 0 || orv::base::wstrCmpI(parts[0].c_str(), r.shortName) == 0)
      rootName = r.name;
  if (!rootName) return false;
  parts[0] = rootName;
  *out = std::move(parts);
  return true;
}

// What keeps a key path beyond what a key may be (its names, the root's included, the characters of the
// whole path and of its longest name); null when nothing does.
const char* beyondKeyLimits(std::size_t names, std::size_t chars, std::size_t longestName) {
  if (names > kMaxKeyDepth + 1) return "a key path deeper than 512 levels";
  if (longestName > kMaxKeyNameChars) return "a key name longer than 255 characters";
  return chars > kMaxKeyPathChars ? "a key path longer than 32767 characters" : nullptr;
}

const char* beyondKeyLimits(const std::vector<std::u16string>& names) {
  std::size_t chars = names.empty() ? 0 : names.size() - 1, longest = 0;  // the separators, then the names
  for (const std::u16string& name : names) {
    chars += name.size();
    longest = std::max(longest, name.size());
  }
  return beyondKeyLimits(names.size(), chars, longest);
}

// The key at the folded names below `from`, from the one at `first` on (`from` itself for none); null when
// one of them is missing.
std::shared_ptr<Key> findKey(std::shared_ptr<Key> from, const std::vector<std::u16string>& folded,
                             std::size_t first = 0) {
  for (std::size_t i = first; from && i < folded.size(); ++i) {
    auto it = from->subkeys.find(folded[i]);
    from = it == from->subkeys.end() ? nullptr : it->second;
  }
  return from;
}

// Adds the key at `names` below `from` and whatever is missing above it (s.lock held), counting the keys
// made into *created, and answers it (also into *last). Keys that are there keep their case.
Key& ensureKey(Key& from, const std::vector<std::u16string>& names, std::size_t* created = nullptr,
               std::shared_ptr<Key>* last = nullptr) {
  Key* k = &from;
  for (const std::u16string& name : names) {
    std::u16string folded = fold(name);
    auto it = k->subkeys.find(folded);
    if (it == k->subkeys.end()) {
      auto fresh = std::make_shared<Key>();
      fresh->name = name;
      it = k->subkeys.emplace(std::move(folded), std::move(fresh)).first;
      k->listedStale = true;
      if (created) ++*created;
    }
    k = it->second.get();
    if (last) *last = it->second;
  }
  return *k;
}

Value* findValue(Key& k, LPCWSTR name) {
  auto it = k.valueAt.find(fold(name ? name : u""));
  return it == k.valueAt.end() ? nullptr : &k.values[it->second];
}

void deleteValue(Key& k, Value* v) {
  const std::size_t at = static_cast<std::size_t>(v - k.values.data());
  k.valueAt.erase(fold(v->name));
  k.values.erase(k.values.begin() + static_cast<std::ptrdiff_t>(at));
  for (auto& [name, place] : k.valueAt)
    if (place > at) --place;
}

// The subkeys of a key in their order (by folded name).
const std::vector<const Key*>& subkeysOf(Key& k) {
  if (k.listedStale) {
    k.listed.clear();
    k.listed.reserve(k.subkeys.size());
    for (const auto& [folded, sub] : k.subkeys) k.listed.push_back(sub.get());
    k.listedStale = false;
  }
  return k.listed;
}

void resetContents(Store& s) {
  s.top = std::make_shared<Key>();
  for (const auto& r : kRoots) ensureKey(*s.top, {r.name});
}

std::string filePathFor(const std::string& root) { return root + "/" + kFileName; }

// The registry file's lines, read through a descriptor (which stays open) with each line's length bounded.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line without its line end; false at the end of the file, or with `tooLong`, `tooLarge` or
  // `readError` set when the line is longer than kMaxLine, the file goes on past kMaxFile (it grew after
  // its size was looked at) or the file cannot be read on.
  bool next(std::string* line) {
    for (;;) {
      const std::size_t end = buffer_.find('\n', std::max(at_, scanned_));
      const std::size_t length = (end == std::string::npos ? buffer_.size() : end) - at_;
      if (length > kMaxLine) {
        tooLong = true;
        return false;
      }
      if (end != std::string::npos || (eof_ && at_ < buffer_.size())) {
        line->assign(buffer_, at_, length);
        at_ += length + (end != std::string::npos ? 1 : 0);
        return true;
      }
      if (eof_) return false;
      buffer_.erase(0, at_);
      at_ = 0;
      scanned_ = buffer_.size();  // no line end in what is held
      char chunk[1 << 16];
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        readError = std::strerror(errno);
        return false;
      }
      if (got == 0) eof_ = true;
      else buffer_.append(chunk, static_cast<std::size_t>(got));
      total_ += static_cast<std::size_t>(std::max<ssize_t>(got, 0));
      if (total_ > kMaxFile) {
        tooLarge = true;
        return false;
      }
    }
  }

  bool tooLong = false;
  bool tooLarge = false;
  std::string readError;

 private:
  int fd_;
  std::string buffer_;
  std::size_t at_ = 0, scanned_ = 0, total_ = 0;
  bool eof_ = false;
};

// What stands in the file's place when it is not a regular file, in words.
std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISFIFO(mode)) return "a named pipe, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
  if (S_ISSOCK(mode)) return "a socket, not a file";
  return "not a regular file";
}

// What stands at a path now, never followed through a link (st_nlink 0 when nothing does).
struct stat stateAt(const std::string& path) {
  struct stat st {};
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) st = {};
  return st;
}

bool sameState(const struct stat& a, const struct stat& b) {
  return a.st_nlink == b.st_nlink &&
         (a.st_nlink == 0 ||
          (a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec));
}

// Reads the file into s (lock held). Sets s.error for a file that cannot be used. Only a regular file is
// read: a named pipe would wait for a writer for ever, a device might never end.
void load(Store& s) {
  s.root = orv::base::deviceRoot();
  s.path = filePathFor(s.root);
  s.loaded = true;
  s.unsaved = false;
  s.error.clear();
  resetContents(s);
  s.held = orv::base::FileDescriptor();
  s.seen = stateAt(s.path);
  const std::string& path = s.path;
  // Opened in the root's own folder, never through a link at its name, and kept only as a regular file.
  const orv::base::FileDescriptor rootFolder(::open(s.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  orv::base::DeviceFile file =
      orv::base::openFileAt(rootFolder ? rootFolder.get() : AT_FDCWD, rootFolder ? kFileName : path, O_RDONLY);
  if (!file && file.status != orv::base::DevicePathStatus::NotAFile) {
    if (file.err == ENOENT) return;  // no file yet: an empty registry
    // A link that leads nowhere holds no registry either (a save puts the file in its place, never
    // writing through it); one that leads somewhere is refused unread.
    struct stat target {};
    if (file.status == orv::base::DevicePathStatus::SymbolicLink && rootFolder &&
        ::fstatat(rootFolder.get(), kFileName, &target, 0) != 0 && errno == ENOENT)
      return;
    s.error = "registry file \"" + path + "\" " +
              (file.status == orv::base::DevicePathStatus::SymbolicLink
                   ? std::string("is a symbolic link, which is never followed")
                   : "cannot be read: " + std::string(std::strerror(file.err)));
    fprintf(stderr, "kernel: %s; the registry is not used\n", orv::base::shownText(s.error).c_str());
    return;
  }
  s.held = std::move(file.fd);
  const int fd = s.held.get();
  struct stat st {};
  st.st_mode = file.kind;
  const bool known = fd < 0 || fstat(fd, &st) == 0;
  if (fd >= 0 && known) s.seen = st;
  if (!known) {
    s.error = "registry file \"" + path + "\" cannot be read: " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    s.error = "registry file \"" + path + "\" is " + kindOf(st.st_mode);
  } else if (static_cast<std::uint64_t>(st.st_size) > kMaxFile) {
    s.error = holdsTooMuch(path);
  }
  if (!s.error.empty()) {
    fprintf(stderr, "kernel: %s; the registry is not used and the %s is left as it is\n",
            orv::base::shownText(s.error).c_str(), S_ISDIR(st.st_mode) ? "folder" : "file");
    return;
  }
  LineReader in(fd);
  std::string line;
  int lineNo = 0;
  bool ended = false;
  Key* current = nullptr;
  std::size_t keys = 0, values = 0;
  auto fail = [&](const std::string& why) {
    s.error = "registry file \"" + path + "\" is corrupt at line " + std::to_string(lineNo) + ": " + why;
    resetContents(s);
  };
  auto tooMany = [&](std::size_t bound, const char* what) {
    s.error = holdsTooMany(path, bound, what);
    resetContents(s);
  };
  while (s.error.empty() && in.next(&line)) {
    ++lineNo;
    if (ended) {
      fail("text after the end marker");
      break;
    }
    if (lineNo == 1) {
      if (line != kHeader) fail("not a registry file (expected \"" + std::string(kHeader) + "\")");
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const std::string_view text = line;
    if (line == "end") {
      ended = true;
    } else if (text.substr(0, 4) == "key ") {
      std::u16string name;
      std::vector<std::u16string> names;
      if (!decodeName(text.substr(4), &name) || !canonicalPath(name, &names)) {
        fail("bad key path");
        break;
      }
      if (const char* beyond = beyondKeyLimits(names)) {
        fail(beyond);
        break;
      }
      std::size_t created = 0;
      current = &ensureKey(*s.top, names, &created);
      if (created == 0 && !current->values.empty()) {
        fail("key listed twice");
        break;
      }
      if ((keys += created) > kMaxKeys) {
        tooMany(kMaxKeys, "keys");
        break;
      }
    } else if (text.substr(0, 6) == "value ") {
      if (!current) {
        fail("value outside a key");
        break;
      }
      size_t a = 6, b = text.find(' ', a);
      size_t c = b == std::string::npos ? b : text.find(' ', b + 1);
      if (c == std::string::npos) {
        fail("value line without type, data and name");
        break;
      }
      const std::string typeText(text.substr(a, b - a));
      const std::string_view hex = text.substr(b + 1, c - b - 1);
      char* end = nullptr;
      errno = 0;
      unsigned long type = std::strtoul(typeText.c_str(), &end, 10);
      if (typeText.empty() || *end || errno || type > 0xFFFFFFFFul) {
        fail("bad value type");
        break;
      }
      Value v;
      v.type = static_cast<DWORD>(type);
      if (hex != "-") {
        if (hex.size() % 2) {
          fail("odd number of hex digits");
          break;
        }
        if (hex.size() / 2 > kMaxValueBytes) {
          fail("value data of more than " + std::to_string(kMaxValueBytes >> 20) + " MiB");
          break;
        }
        v.data.reserve(hex.size() / 2);
        for (size_t i = 0; i < hex.size(); i += 2) {
          int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
          if (hi < 0 || lo < 0) {
            fail("bad hex digit in value data");
            break;
          }
          v.data.push_back(static_cast<BYTE>(hi * 16 + lo));
        }
        if (!s.error.empty()) break;
      }
      if (!decodeName(text.substr(c + 1), &v.name)) {
        fail("bad value name");
        break;
      }
      if (v.name.size() > kMaxValueNameChars) {
        fail("a value name longer than " + std::to_string(kMaxValueNameChars) + " characters");
        break;
      }
      if (!current->valueAt.emplace(fold(v.name), current->values.size()).second) {
        fail("value listed twice");  // empties the store: `current` is gone
        break;
      }
      current->values.push_back(std::move(v));
      if (++values > kMaxValues) {
        tooMany(kMaxValues, "values");
        break;
      }
    } else {
      fail("unknown line");
      break;
    }
  }
  if (s.error.empty() && in.tooLong) {
    ++lineNo;
    fail("a line longer than " + std::to_string(kMaxLine >> 20) + " MiB");
  }
  if (s.error.empty() && in.tooLarge) {
    s.error = holdsTooMuch(path);
    resetContents(s);
  }
  if (s.error.empty() && !in.readError.empty()) {
    s.error = "registry file \"" + path + "\" cannot be read: " + in.readError;
    resetContents(s);
  }
  if (s.error.empty() && lineNo == 0) fail("empty file");
  if (s.error.empty() && !ended) {
    ++lineNo;
    fail("the file ends before its end marker (truncated)");
  }
  if (!s.error.empty())
    fprintf(stderr, "kernel: %s; the registry is not used and the file is left as it is\n",
            orv::base::shownText(s.error).c_str());
}

// The text of a key and what lies below it, for a save: a key line for each key that holds values or no
// subkeys (the others are made by their subkeys' lines, so that a deep key is written as one line, as it
// is read), then its values. `path` holds the key's path as written. Counts the keys (below the roots) and
// values into *keys and *values; false as soon as the text or the counts pass what a start reads.
bool writeKey(const Key& k, std::string& path, bool root, std::size_t* keys, std::size_t* values, std::string& out) {
  static const char digits[] = "0123456789abcdef";
  if (!root) ++*keys;
  *values += k.values.size();
  if (*keys > kMaxKeys || *values > kMaxValues) return false;
  if (!k.values.empty() || (!root && k.subkeys.empty())) {
    out.append("key ").append(path).append("\n");
    for (const Value& v : k.values) {
      out.append("value ").append(std::to_string(v.type)).append(" ");
      if (v.data.empty()) out += '-';
      for (BYTE b : v.data) {
        out += digits[b >> 4];
        out += digits[b & 15];
      }
      out.append(" ").append(encodeName(v.name)).append("\n");
      if (out.size() > kMaxFile) return false;
    }
  }
  if (out.size() > kMaxFile) return false;
  for (const auto& [folded, sub] : k.subkeys) {
    const std::size_t at = path.size();
    path.append("\\").append(encodeName(sub->name));
    const bool fits = writeKey(*sub, path, false, keys, values, out);
    path.resize(at);
    if (!fits) return false;
  }
  return true;
}

// How long a change waits for the registry's lock that another program holds before it gives up: a save
// holds it for milliseconds (a large file on a slow disk for a second or two), so that only a program that
// stopped while it held it (stopped in its terminal, held in a debugger) keeps a change waiting so long.
constexpr auto kLockWait = std::chrono::seconds(10);
// How long a wait goes on before standard error says what it waits for.
constexpr auto kLockWaitTold = std::chrono::seconds(1);

// Who holds the flock on the device root's folder `root`, which was `st` when the wait began, as "process N
// (name)", N its number in this process's pid namespace; one in a namespace beside this one has no number
// here, and one this system does not show (in such a namespace, or on another computer), or that cannot be
// tied to the lock, is "another program".
std::string lockHolder(const std::string& root, const struct stat& st) {
  const orv::base::FileDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat now {};
  if (!folder || ::fstat(folder.get(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
    return "another program";
  const orv::base::FoundProcess holder = orv::base::flockHolder(folder.get());
  if (!holder) return "another program";
  const std::string name = holder.name.empty() ? "" : " (" + holder.name + ")";
  if (holder.here <= 0) return "a process of another pid namespace" + name;
  return "process " + std::to_string(holder.here) + name;
}

// A wait for the registry's lock: a thread of its own blocks in flock on its own descriptor of the root's
// folder, so that the lock is handed over as soon as it is let go, in the order the system gives it, while
// the thread that wants it waits for that thread, for the end of the bound or for a close request. A wait
// given up leaves its thread waiting: a later change on the same root waits on it again, and once it gets
// the lock with nobody waiting for it, it lets go of it at once.
struct LockWait {
  orv::base::FileDescriptor folder;  // the waiting thread's; the lock's once `taken`
  dev_t dev = 0;
  ino_t ino = 0;
  bool ended = false;  // the flock call has returned
  bool taken = false;  // ... with the lock
  int error = 0;       // ... or with this error
  bool wanted = true;  // a change waits for it
};

std::mutex g_waitMutex;
std::condition_variable g_waitChanged;
std::shared_ptr<LockWait> g_pendingWait;  // a given-up wait whose thread still waits (under g_waitMutex)
unsigned long g_closeRequests = 0;        // under g_waitMutex

void waitForLock(std::shared_ptr<LockWait> w) {
  int taken;
  while ((taken = ::flock(w->folder.get(), LOCK_EX)) != 0 && errno == EINTR) {
  }
  const int error = taken == 0 ? 0 : errno;
  std::lock_guard<std::mutex> lock(g_waitMutex);
  w->ended = true;
  w->taken = taken == 0;
  w->error = error;
  if (!w->wanted) w->folder = orv::base::FileDescriptor();  // nobody waits for it any more: let go
  if (g_pendingWait == w && !w->wanted) g_pendingWait.reset();
  g_waitChanged.notify_all();
}

// Takes the registry's lock for this process (s.lock held): every program that changes the registry
// holds it from the moment it reads what the file holds to the moment its save has taken the file's
// place, so that a change is made on what the file holds then and no program's save is undone by
// another's. It is the device root's folder itself that is locked: no file is made for it, and none
// can be left behind or stand at its name. While another program holds it the change waits, for the
// length of a save; a wait that lasts says on standard error what it waits for, and one that lasts
// kLockWait, or that a close request (endRegistryWaits) meets, fails the change (lockError says why).
bool takeFileLock(Store& s) {
  if (s.locked) return true;
  s.waitTold.clear();
  const std::string root = orv::base::deviceRoot();
  const std::string lockName = "the registry's lock on " + root;
  orv::base::FileDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    s.lockError = lockName + " cannot be taken: the folder cannot be opened: " + std::strerror(errno);
    return false;
  }
  int taken;
  while ((taken = ::flock(folder.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (taken == 0) {
    s.locked = std::move(folder);
    s.lockError.clear();
    return true;
  }
  if (errno != EWOULDBLOCK && orv::base::keepsNoLocks(errno)) {
    // A root on a file system that keeps no locks (NFS without its lock manager, some FUSE file systems):
    // the change is made all the same, on what the file holds at that moment, and said once.
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
      std::fprintf(stderr,
                   "%s: %s cannot be taken: %s (its file system keeps no locks); the registry is changed without "
                   "it, so two programs that change it at the same moment may undo one's change\n",
                   program_invocation_short_name, orv::base::shownText(lockName).c_str(), std::strerror(errno));
    s.locked = std::move(folder);
    s.lockError.clear();
    return true;
  }
  if (errno != EWOULDBLOCK) {
    s.lockError = lockName + " cannot be taken: " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  ::fstat(folder.get(), &st);
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(g_waitMutex);
  const unsigned long requests = g_closeRequests;
  std::shared_ptr<LockWait> w = g_pendingWait;
  if (w && !w->ended && w->dev == st.st_dev && w->ino == st.st_ino) {
    w->wanted = true;  // the thread of a wait given up before waits on: this change waits on it
  } else {
    w = std::make_shared<LockWait>();
    w->dev = st.st_dev;
    w->ino = st.st_ino;
    w->folder = std::move(folder);
    try {
      std::thread(waitForLock, w).detach();
    } catch (const std::system_error&) {
      // Without a thread of its own, the wait looks again every 20 ms (never a busy loop).
      folder = std::move(w->folder);
      w.reset();
    }
    if (w) g_pendingWait = w;
  }
  auto over = [&] { return (w && w->ended) || g_closeRequests != requests; };
  auto wait = [&](std::chrono::steady_clock::time_point until) {
    while (!over() && std::chrono::steady_clock::now() < until) {
      const auto step = w ? until : std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
      g_waitChanged.wait_until(lock, step);
      if (!w && ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0) return true;
    }
    return false;
  };
  bool polledIn = wait(start + kLockWaitTold);
  std::string holder;
  if (!polledIn && !over()) {
    lock.unlock();
    holder = lockHolder(root, st);
    std::fprintf(stderr, "%s: waiting for %s, which %s holds; the save is given up unless it is let go within %lld s\n",
                 program_invocation_short_name, orv::base::shownText(lockName).c_str(),
                 orv::base::shownText(holder).c_str(), static_cast<long long>(kLockWait.count()));
    s.waitTold = lockName;
    lock.lock();
    polledIn = wait(start + kLockWait);
  }
  if (polledIn || (w && w->ended && w->taken)) {
    if (w) {
      folder = std::move(w->folder);
      if (g_pendingWait == w) g_pendingWait.reset();
    }
    s.locked = std::move(folder);
    s.lockError.clear();
    return true;
  }
  if (w && w->ended) {
    if (g_pendingWait == w) g_pendingWait.reset();
    s.lockError = lockName + " cannot be taken: " + std::strerror(w->error);
    return false;
  }
  if (w) w->wanted = false;
  if (holder.empty()) holder = lockHolder(root, st);
  s.lockError =
      g_closeRequests != requests
          ? "the program was asked to close while it waited for " + lockName + ", which " + holder + " holds"
          : lockName + " was held by " + holder + " for more than " + std::to_string(kLockWait.count()) + " s";
  return false;
}

void dropFileLock(Store& s) { s.locked = orv::base::FileDescriptor(); }

// Clears what saves of the registry that were killed left beside the file (their temporary files), once
// a process and root (registry's lock held: no save of another program is under way).
void clearLeftParts(Store& s) {
  if (!s.locked || s.partsClearedIn == s.root) return;
  s.partsClearedIn = s.root;
  orv::base::clearSaveParts(s.locked.get(), {kFileName});
}

// Saves the file inside the root's own folder (see orv::base::saveFileAt), with the registry's lock held.
bool saveInRoot(Store& s, std::string_view text, std::string* error) {
  if (!s.locked) {
    *error = s.lockError.empty() ? "the registry is not locked" : s.lockError;
    return false;
  }
  clearLeftParts(s);
  if (!orv::base::saveFileAt(s.locked.get(), kFileName, text, error)) return false;
  // The file saved is the one read from now on: another program's save is seen as another file.
  orv::base::DeviceFile file = orv::base::openFileAt(s.locked.get(), kFileName, O_RDONLY);
  s.held = std::move(file.fd);
  struct stat st {};
  if (s.held && ::fstat(s.held.get(), &st) == 0) s.seen = st;
  else s.seen = stateAt(s.path);
  return true;
}

// Whether the file the store read holds `text` already, byte for byte (lock held): a change that leaves the
// registry as it was (a program that stores the values it read) writes nothing.
bool fileHolds(const Store& s, std::string_view text) {
  struct stat st {};
  if (!s.held || ::fstat(s.held.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != text.size())
    return false;
  char chunk[65536];
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::pread(s.held.get(), chunk, std::min(sizeof chunk, text.size() - at), static_cast<off_t>(at));
    if (n <= 0 || text.compare(at, static_cast<std::size_t>(n), chunk, static_cast<std::size_t>(n)) != 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// Says how a wait for the registry's lock that standard error told of has ended, once the change it held
// up has come to its end: the lock let go, or the wait given up (lockError says why), and what came of the
// change (`outcome`). A change that could not be saved is told by the program, as any failed save is: its
// end is not said here (`outcome` null).
void endToldWait(Store& s, const char* outcome) {
  if (s.waitTold.empty()) return;
  const std::string how = s.locked ? s.waitTold + " was let go" : s.lockError;
  s.waitTold.clear();
  if (outcome)
    std::fprintf(stderr, "%s: %s; %s\n", program_invocation_short_name, orv::base::shownText(how).c_str(), outcome);
}

// Writes the whole registry beside the file and puts it in the file's place (lock held): a kill at any
// moment leaves the old registry or the new one. When it fails the changes are forgotten and the file is
// read again at the next call, so that the registry is what the file holds.
bool save(Store& s) {
  std::string text = std::string(kHeader) + "\n";
  std::size_t keys = 0, values = 0;
  bool fits = true;
  for (const auto& [folded, root] : s.top->subkeys) {
    std::string path = encodeName(root->name);
    fits = fits && writeKey(*root, path, true, &keys, &values, text);
  }
  text += "end\n";
  s.unsaved = false;
  s.saveError.clear();
  // A file the next start would refuse is not written.
  if (keys > kMaxKeys) s.saveError = "it would hold more than " + std::to_string(kMaxKeys) + " keys";
  else if (values > kMaxValues) s.saveError = "it would hold more than " + std::to_string(kMaxValues) + " values";
  else if (!fits || text.size() > kMaxFile) s.saveError = "it would hold " + moreThanTheFileMayHold();
  else if (fileHolds(s, text)) {
    endToldWait(s, "nothing needed saving: the registry file held it already");
    return true;
  } else if (errno = 0; saveInRoot(s, text, &s.saveError)) {
    endToldWait(s, "the change was saved");
    return true;
  } else if (s.hold && orv::base::isWriteRefusal(errno)) {
    // A root that takes no file, as the program said at its start: the change holds for this run.
    s.saveError.clear();
    s.unsaved = true;
    endToldWait(s, "the change holds for this run (the device root takes no file)");
    return true;
  }
  endToldWait(s, nullptr);
  s.saveError = "registry file \"" + filePathFor(s.root) + "\" cannot be saved: " + s.saveError;
  s.loaded = false;
  return false;
}

// Reads the file again when another program has saved it since it was read, when the device root is
// another, or when a failed save left the contents behind (lock held). Changes a batch holds (under the
// registry's lock, so that no other save can come between) are kept.
void refresh(Store& s) {
  if (!s.loaded || s.root != orv::base::deviceRoot() || (!s.unsaved && !sameState(s.seen, stateAt(s.path)))) load(s);
}

enum class Use { Read, Change };

// Holds the store's lock and makes sure it reflects the registry file as it is now. A change holds the
// registry's lock too, from before that reading to the end of its save (a batch holds it already).
class Session {
 public:
  explicit Session(Use use = Use::Read) : s_(store()), lock_(s_.lock) {
    if (use == Use::Change && s_.batches == 0) ownsFileLock_ = takeFileLock(s_);
    refresh(s_);
  }
  ~Session() {
    if (ownsFileLock_) dropFileLock(s_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Store& s() { return s_; }
  bool broken() const { return !s_.error.empty(); }

  // The key a handle names, and its path. ERROR_SUCCESS or an error code.
  LONG resolve(HKEY key, std::shared_ptr<Key>* found, std::shared_ptr<const KeyPath>* path = nullptr) {
    if (broken()) return ERROR_BADDB;
    auto h = reinterpret_cast<std::uintptr_t>(key);
    for (const auto& r : kRoots)
      if (r.handle == h) {
        std::u16string folded = fold(r.name);
        *found = s_.top->subkeys.at(folded);
        if (path) *path = KeyPath::below(nullptr, std::move(folded));
        return ERROR_SUCCESS;
      }
    auto k = fromHandleAs<KeyHandle>(reinterpret_cast<HANDLE>(key));
    if (!k) return ERROR_INVALID_HANDLE;
    *found = k->key.lock();
    if (!*found) {
      *found = findKey(s_.top, k->path->all());
      if (!*found) return ERROR_KEY_DELETED;
      k->key = *found;
    }
    if (path) *path = k->path;
    return ERROR_SUCCESS;
  }

  LONG commit() {
    if (s_.batches > 0) {
      s_.unsaved = true;
      return ERROR_SUCCESS;
    }
    return save(s_) ? ERROR_SUCCESS : ERROR_CANTWRITE;
  }

 private:
  Store& s_;
  std::lock_guard<std::mutex> lock_;
  bool ownsFileLock_ = false;
};

LONG copyOut(const std::vector<BYTE>& bytes, LPBYTE data, LPDWORD dataSize) {
  if (!dataSize) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD need = static_cast<DWORD>(bytes.size());
  if (data && *dataSize < need) {
    *dataSize = need;
    return ERROR_MORE_DATA;
  }
  if (data && need) std::memcpy(data, bytes.data(), need);
  *dataSize = need;
  return ERROR_SUCCESS;
}

LONG copyName(const std::u16string& name, LPWSTR out, LPDWORD chars) {
  if (!out || !chars) return ERROR_INVALID_PARAMETER;
  if (*chars < name.size() + 1) {
    *chars = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  orv::base::wstrCopy(out, *chars, name.c_str());
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

LONG openOrCreate(HKEY key, LPCWSTR subKey, PHKEY result, bool create, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // A key that is there is opened without the registry's lock: only a key to be made waits for it.
  if (create) {
    LONG opened = openOrCreate(key, subKey, result, false, nullptr);
    if (opened != ERROR_FILE_NOT_FOUND) {
      if (opened == ERROR_SUCCESS && disposition) *disposition = REG_OPENED_EXISTING_KEY;
      return opened;
    }
  }
  Session ses(create ? Use::Change : Use::Read);
  std::shared_ptr<Key> base;
  std::shared_ptr<const KeyPath> path;
  if (LONG r = ses.resolve(key, &base, &path)) return r;
  const std::vector<std::u16string> names = components(subKey ? subKey : u"");
  std::shared_ptr<Key> target = base;
  std::size_t longest = 0;
  for (const std::u16string& name : names) {
    path = KeyPath::below(std::move(path), fold(name));
    longest = std::max(longest, name.size());
    if (target) target = findKey(target, {path->folded});
  }
  bool created = false;
  if (!target) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    if (beyondKeyLimits(path->names, path->chars, longest)) return ERROR_INVALID_PARAMETER;
    std::size_t made = 0;
    ensureKey(*base, names, &made, &target);
    created = made > 0;
    if (LONG r = ses.commit()) return r;
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = reinterpret_cast<HKEY>(newHandle(std::make_shared<KeyHandle>(std::move(path), target)));
  return *result ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

LONG setValue(Session& ses, Key& k, LPCWSTR name, DWORD type, std::vector<BYTE> data) {
  if (data.size() > kMaxValueBytes || orv::base::wstrLen(name ? name : u"") > kMaxValueNameChars)
    return ERROR_INVALID_PARAMETER;
  if (Value* v = findValue(k, name)) {
    v->type = type;
    v->data = std::move(data);
  } else {
    k.valueAt.emplace(fold(name ? name : u""), k.values.size());
    k.values.push_back(Value{name ? name : u"", type, std::move(data)});
  }
  return ses.commit();
}

bool isText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::u16string widen(LPCSTR s) { return orv::base::codePageToWide(s ? s : ""); }

}  // namespace
}  // namespace orv::kernel

using namespace orv::kernel;

LONG RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
  return openOrCreate(key, subKey, result, false, nullptr);
}

LONG RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                    LPDWORD disposition) {
  return openOrCreate(key, subKey, result, true, disposition);
}

LONG RegCloseKey(HKEY key) {
  auto h = reinterpret_cast<std::uintptr_t>(key);
  for (const auto& r : kRoots)
    if (r.handle == h) return ERROR_SUCCESS;
  if (!fromHandleAs<KeyHandle>(reinterpret_cast<HANDLE>(key))) return ERROR_INVALID_HANDLE;
  CloseHandle(reinterpret_cast<HANDLE>(key));
  return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY key) {
  Session ses;
  std::shared_ptr<Key> k;
  return ses.resolve(key, &k);  // every change is already on disk
}

LONG RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  Session ses;
  std::shared_ptr<Key> k;
  if (LONG r = ses.resolve(key, &k)) return r;
  Value* v = findValue(*k, valueName);
  if (!v) return ERROR_FILE_NOT_FOUND;
  if (type) *type = v->type;
  return copyOut(v->data, data, dataSize);
}

LONG RegSetValueEx(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  if (!data && dataSize) return ERROR_INVALID_PARAMETER;
  Session ses(Use::Change);
  std::shared_ptr<Key> k;
  if (LONG r = ses.resolve(key, &k)) return r;
  return setValue(ses, *k, valueName, type, std::vector<BYTE>(data, data + (data ? dataSize : 0)));
}

LONG RegDeleteValue(HKEY key, LPCWSTR valueName) {
  Session ses(Use::Change);
  std::shared_ptr<Key> k;
  if (LONG r = ses.resolve(key, &k)) return r;
  Value* v = findValue(*k, valueName);
  if (!v) return ERROR_FILE_NOT_FOUND;
  deleteValue(*k, v);
  return ses.commit();
}

LONG RegDeleteKey(HKEY key, LPCWSTR subKey) {
  const std::vector<std::u16string> names = foldAll(components(subKey ? subKey : u""));
  if (names.empty()) return ERROR_ACCESS_DENIED;  // never a key itself or a root
  Session ses(Use::Change);
  std::shared_ptr<Key> base;
  if (LONG r = ses.resolve(key, &base)) return r;
  const std::shared_ptr<Key> parent = findKey(base, std::vector<std::u16string>(names.begin(), names.end() - 1));
  if (!parent || !parent->subkeys.erase(names.back())) return ERROR_FILE_NOT_FOUND;
  parent->listedStale = true;
  return ses.commit();
}

LONG RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPWSTR keyClass, LPDWORD classChars,
                  FILETIME* lastWrite) {
  Session ses;
  std::shared_ptr<Key> k;
  if (LONG r = ses.resolve(key, &k)) return r;
  const auto& subkeys = subkeysOf(*k);
  if (index >= subkeys.size()) return ERROR_NO_MORE_ITEMS;
  if (keyClass && classChars && *classChars) keyClass[0] = 0;
  if (classChars) *classChars = 0;
  if (lastWrite) *lastWrite = FILETIME{0, 0};
  return copyName(subkeys[index]->name, name, nameChars);
}

LONG RegEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPDWORD type, LPBYTE data,
                  LPDWORD dataSize) {
  Session ses;
  std::shared_ptr<Key> k;
  if (LONG r = ses.resolve(key, &k)) return r;
  if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = k->values[index];
  if (LONG r = copyName(v.name, name, nameChars)) return r;
  if (type) *type = v.type;
  return copyOut(v.data, data, dataSize);
}

LONG RegQueryInfoKey(HKEY key, LPWSTR keyClass, LPDWORD classChars, LPDWORD, LPDWORD subKeys, LPDWORD maxSubKeyChars,
                     LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars, LPDWORD maxValueBytes,
                     LPDWORD securityDescriptor, FILETIME* lastWrite) {
  Session ses;
  std::shared_ptr<Key> k;
  if (LONG r = ses.resolve(key, &k)) return r;
  DWORD maxKid = 0, maxName = 0, maxData = 0;
  for (const auto& [folded, sub] : k->subkeys) maxKid = std::max<DWORD>(maxKid, static_cast<DWORD>(sub->name.size()));
  for (const Value& v : k->values) {
    maxName = std::max<DWORD>(maxName, static_cast<DWORD>(v.name.size()));
    maxData = std::max<DWORD>(maxData, static_cast<DWORD>(v.data.size()));
  }
  if (keyClass && classChars && *classChars) keyClass[0] = 0;
  if (classChars) *classChars = 0;
  if (subKeys) *subKeys = static_cast<DWORD>(k->subkeys.size());
  if (maxSubKeyChars) *maxSubKeyChars = maxKid;
  if (maxClassChars) *maxClassChars = 0;
  if (values) *values = static_cast<DWORD>(k->values.size());
  if (maxValueNameChars) *maxValueNameChars = maxName;
  if (maxValueBytes) *maxValueBytes = maxData;
  if (securityDescriptor) *securityDescriptor = 0;
  if (lastWrite) *lastWrite = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  return RegOpenKeyEx(key, widen(subKey).c_str(), options, access, result);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  return RegCreateKeyEx(key, widen(subKey).c_str(), reserved, nullptr, options, access, security, result, disposition);
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  DWORD t = 0, size = 0;
  std::u16string name = widen(valueName);
  LONG r = RegQueryValueEx(key, name.c_str(), reserved, &t, nullptr, &size);
  if (r != ERROR_SUCCESS) return r;
  std::vector<BYTE> raw(size);
  if (size) {
    r = RegQueryValueEx(key, name.c_str(), reserved, &t, raw.data(), &size);
    if (r != ERROR_SUCCESS) return r;
    raw.resize(size);
  }
  if (type) *type = t;
  if (isText(t)) {
    std::u16string text(raw.size() / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), raw.data(), text.size() * 2);
    std::string narrow = orv::base::wideToCodePage(text);
    raw.assign(narrow.begin(), narrow.end());
  }
  return copyOut(raw, data, dataSize);
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize) {
  if (!data && dataSize) return ERROR_INVALID_PARAMETER;
  std::u16string name = widen(valueName);
  if (!isText(type)) return RegSetValueEx(key, name.c_str(), reserved, type, data, dataSize);
  std::u16string text =
      orv::base::codePageToWide(std::string_view(reinterpret_cast<const char*>(data), data ? dataSize : 0));
  return RegSetValueEx(key, name.c_str(), reserved, type, reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size() * 2));
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) { return RegDeleteValue(key, widen(valueName).c_str()); }
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) { return RegDeleteKey(key, widen(subKey).c_str()); }

namespace orv::kernel {

std::string registryError() {
  Session ses;
  return ses.s().error;
}

std::string registryFilePath() { return filePathFor(orv::base::deviceRoot()); }

void endRegistryWaits() {
  std::lock_guard<std::mutex> lock(g_waitMutex);
  ++g_closeRequests;
  g_waitChanged.notify_all();
}

void holdRegistryChanges() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.lock);
  s.hold = true;
}

std::string registrySaveError() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.saveError;
}

RegistryBatch::RegistryBatch() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.lock);
  // The outermost batch holds the registry's lock to its end, and its changes are made on what the file
  // holds at its start.
  if (s.batches++ == 0) {
    takeFileLock(s);
    refresh(s);
  }
}

RegistryBatch::~RegistryBatch() { end(); }

bool RegistryBatch::end() {
  if (ended_) return saved_;
  ended_ = true;
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.lock);
  if (--s.batches > 0) return saved_ = true;
  if (!s.unsaved) endToldWait(s, "nothing needed saving: nothing was changed");
  saved_ = !s.unsaved || save(s);
  dropFileLock(s);
  return saved_;
}

// ---- test access ----

LONG registrySeedValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD type,
                       const std::vector<BYTE>& data) {
  std::vector<std::u16string> names;
  if (!canonicalPath(keyPath, &names)) return ERROR_BADKEY;
  if (beyondKeyLimits(names)) return ERROR_INVALID_PARAMETER;
  Session ses(Use::Change);
  if (ses.broken()) return ERROR_BADDB;
  return setValue(ses, ensureKey(*ses.s().top, names), valueName.c_str(), type, data);
}

LONG registrySeedString(const std::u16string& keyPath, const std::u16string& valueName, const std::u16string& text,
                        bool withTerminator) {
  std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(text.data()),
                          reinterpret_cast<const BYTE*>(text.data()) + text.size() * 2);
  if (withTerminator) bytes.insert(bytes.end(), 2, 0);
  return registrySeedValue(keyPath, valueName, REG_SZ, bytes);
}

LONG registrySeedDword(const std::u16string& keyPath, const std::u16string& valueName, DWORD value) {
  std::vector<BYTE> bytes(4);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
  return registrySeedValue(keyPath, valueName, REG_DWORD, bytes);
}

bool registryPeekValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD* type,
                       std::vector<BYTE>* data) {
  std::vector<std::u16string> names;
  if (!canonicalPath(keyPath, &names)) return false;
  Session ses;
  const std::shared_ptr<Key> k = ses.broken() ? nullptr : findKey(ses.s().top, foldAll(names));
  Value* v = k ? findValue(*k, valueName.c_str()) : nullptr;
  if (!v) return false;
  if (type) *type = v->type;
  if (data) *data = v->data;
  return true;
}

bool registryKeyExists(const std::u16string& keyPath) {
  std::vector<std::u16string> names;
  if (!canonicalPath(keyPath, &names)) return false;
  Session ses;
  return !ses.broken() && findKey(ses.s().top, foldAll(names)) != nullptr;
}

void registryReload() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.lock);
  s.loaded = false;
  s.partsClearedIn.clear();
}

}  // namespace orv::kernel
