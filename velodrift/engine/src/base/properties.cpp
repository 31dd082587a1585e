#include "velodrift/engine/properties.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "compat/base/codepage.h"
#include "compat/base/wtext.h"
#include "compat/kernel/kernel.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/strings.h"

namespace velodrift::engine {

namespace {

constexpr LPCWSTR kCommentKey = u"_COMMENT_LINE_";
// The byte-order mark before a file's UTF-8 text.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr LPCWSTR kEmptyKey = u"_EMPTY_LINE_";
constexpr int kMaxDepth = 8;
// Bounds on one expansion, so that values built to blow up stay small.
constexpr size_t kMaxExpandedLength = 65536;
constexpr int kMaxReplacements = 4096;

bool isLayoutKey(LPCWSTR key) { return orv::base::wstrStr(key, kCommentKey) || orv::base::wstrStr(key, kEmptyKey); }

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

void trimLeftBlanks(std::u16string& s) {
  size_t n = 0;
  while (n < s.size() && isBlank(s[n])) ++n;
  s.erase(0, n);
}

void trimRightBlanks(std::u16string& s) {
  while (!s.empty() && isBlank(s.back())) s.pop_back();
}

// Both ends; a newline at the end stops the trimming on the right.
void trimLine(std::u16string& s) {
  trimLeftBlanks(s);
  if (s.empty() || s.back() != u'\n') trimRightBlanks(s);
}

}  // namespace

Properties::Properties(WCHAR keyValue, WCHAR item, WCHAR attribute)
    : Hashtable(kStringKeys), keyValueSeparator(keyValue), itemSeparator(item), attributeSeparator(attribute) {}

Properties::~Properties() { freeAll(); }

void Properties::freeAll() {
  // Every value goes before any key: a lookup compares the keys that share its hash. Nothing is allocated
  // here (a destructor calls it, as memory the system refused is let go).
  const PtrVector& order = Hashtable::keys();
  for (int i = 0; i < order.count(); ++i) freeString(static_cast<LPWSTR>(Hashtable::get(order.at(i))));
  for (int i = 0; i < order.count(); ++i) freeString(static_cast<LPWSTR>(order.at(i)));
  for (LPWSTR old : retired_) freeString(old);
  retired_.clear();
}

void Properties::clear() {
  freeAll();
  Hashtable::clear();
  file[0] = 0;
  commentLines = 0;
  emptyLines = 0;
  expansionWork_ = 0;
}

LPWSTR Properties::put(LPWSTR key, LPWSTR value) {
  if (!key || !value) return nullptr;
  const void* stored = Hashtable::storedKey(key);
  auto* old = static_cast<LPWSTR>(Hashtable::put(key, value));
  if (stored && stored != key) freeString(key);
  return old;
}

void Properties::store(const std::u16string& key, const std::u16string& value, PtrVector* keyList) {
  LPWSTR old = put(newString(key.c_str()), newString(value.c_str()));
  freeString(old);
  if (keyList) keyList->add(const_cast<void*>(Hashtable::storedKey(key.c_str())));
}

bool Properties::load(LPCWSTR folder, LPCWSTR fileName, PtrVector* keyList) {
  PropertiesText text;
  if (!read(folder, fileName, text)) return false;
  take(text, keyList);
  return true;
}

bool Properties::read(LPCWSTR folder, LPCWSTR fileName, PropertiesText& text) {
  std::u16string path = folder ? folder : u"";
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
  path += fileName ? fileName : u"";
  return readPath(path.c_str(), text);
}

bool Properties::parse(LPCWSTR path, PtrVector* keyList) {
  PropertiesText text;
  if (!readPath(path, text)) return false;
  take(text, keyList);
  return true;
}

bool Properties::readPath(LPCWSTR path, PropertiesText& text) {
  if (!path || orv::base::wstrLen(path) >= MAX_PATH) {
    error_ = u"the path is longer than " + orv::base::wstrPrintf(u"%d", MAX_PATH - 1) + u" characters";
    failure_ = Failure::Refused;
    return false;
  }
  LPWSTR folded = text.path;
  orv::base::wstrCopy(folded, MAX_PATH, path);
  normalizePath(folded);
  std::FILE* f = openResourceFile(folded, u"rb");
  if (!f) {
    error_ = u"cannot open '" + std::u16string(folded) + u"'";
    if (*resourceErrorText()) error_ += u": " + std::u16string(resourceErrorText());
    failure_ = resourceAbsent() ? Failure::Absent : Failure::Refused;
    return false;
  }
  failure_ = Failure::Damaged;  // unless it cannot be read
  // The whole file is read and checked before anything of it is stored; a line has a bound, so that a
  // file that is one endless line is refused instead of filling the memory.
  std::string& bytes = text.bytes;
  bytes.clear();
  char chunk[4096];
  size_t n, lineLength = 0, lineCount = 1;
  bool lineTooLong = false, tooLarge = false;
  std::u16string failure;
  while (!lineTooLong && !tooLarge && failure.empty() && (n = readResource(f, chunk, sizeof chunk, &failure)) > 0) {
    for (size_t k = 0; k < n && !lineTooLong; ++k) {
      if (chunk[k] == '\n') ++lineCount;
      lineLength = chunk[k] == '\n' ? 0 : lineLength + 1;
      lineTooLong = lineLength > kMaxPropertiesLine;
    }
    bytes.append(chunk, n);
    tooLarge = bytes.size() > kMaxPropertiesBytes;
  }
  closeResourceFile(f);
  if (!failure.empty()) {
    error_ = u"cannot read '" + std::u16string(folded) + u"': " + failure;
    failure_ = Failure::Refused;
    return false;
  }
  if (lineTooLong) {
    error_ = orv::base::wstrPrintf(u"'%s' has a line longer than %u characters", folded,
                                   static_cast<unsigned>(kMaxPropertiesLine));
    return false;
  }
  if (tooLarge) {
    error_ = orv::base::wstrPrintf(u"'%s' is larger than %u bytes", folded, static_cast<unsigned>(kMaxPropertiesBytes));
    return false;
  }
  // A line ending the file without its line end counts as a line too.
  if (!bytes.empty() && bytes.back() == '\n') --lineCount;
  if (lineCount > kMaxPropertiesLines) {
    error_ = orv::base::wstrPrintf(u"'%s' has more than %u lines", folded, static_cast<unsigned>(kMaxPropertiesLines));
    return false;
  }
  size_t zero = bytes.find('\0');
  if (zero != std::string::npos) {
    error_ = orv::base::wstrPrintf(u"'%s' is not a text file (a zero byte at offset %u)", folded,
                                   static_cast<unsigned>(zero));
    return false;
  }
  error_.clear();
  failure_ = Failure::None;
  return true;
}

void Properties::take(const PropertiesText& read, PtrVector* keyList) {
  orv::base::wstrCopy(file, MAX_PATH, read.path);
  error_.clear();
  unendedKey_.clear();

  // Physical lines, each with its newline when it has one. A file is the code page's text, or UTF-8 after
  // its byte-order mark where it holds what the code page cannot (save writes it so).
  std::u16string text = std::string_view(read.bytes).starts_with(kUtf8Mark)
                            ? orv::base::utf8ToWide(std::string_view(read.bytes).substr(kUtf8Mark.size()))
                            : orv::base::codePageToWide(read.bytes);
  std::vector<std::u16string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::u16string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    lines.push_back(line + u'\n');
    start = end + 1;
  }

  for (size_t i = 0; i < lines.size(); ++i) {
    std::u16string line = lines[i];
    trimLine(line);
    if (!line.empty() && line[0] == u'\n') {
      store(orv::base::wstrPrintf(u"%s%d", kEmptyKey, emptyLines++), u"\n", nullptr);
      continue;
    }
    if (!line.empty() && (line[0] == u'#' || line[0] == u'!')) {
      store(orv::base::wstrPrintf(u"%s%d", kCommentKey, commentLines++), line, nullptr);
      continue;
    }
    if (!line.empty() && line.back() == u'\n') line.pop_back();
    // A backslash at the end continues the line on the next one (not at the end of the file), while the
    // line has room for it: a line is at most kMaxPropertiesLine characters, joined or not.
    while (!line.empty() && line.back() == u'\\' && i + 1 < lines.size()) {
      std::u16string next = lines[i + 1];
      trimLine(next);
      if (!next.empty() && next.back() == u'\n') next.pop_back();
      if (line.size() - 1 + next.size() > kMaxPropertiesLine) break;
      ++i;
      line.pop_back();
      line += next;
    }
    size_t comment = line.rfind(u"//");
    if (comment != std::u16string::npos) line.erase(comment);
    trimLeftBlanks(line);
    trimRightBlanks(line);
    const bool unended = i + 1 == lines.size() && lines[i].back() != u'\n';
    size_t separator = line.find(keyValueSeparator);
    if (separator == std::u16string::npos) {
      if (unended && !line.empty()) unendedKey_ = line;  // what there is of a key cut before its value
      continue;
    }
    std::u16string key = line.substr(0, separator), value = line.substr(separator + 1);
    trimRightBlanks(key);
    trimLeftBlanks(value);
    // A key may be built from a value defined before: the first {name} in it is replaced.
    size_t open = key.find(u'{');
    size_t close = open == std::u16string::npos ? open : key.find(u'}', open + 1);
    if (close != std::u16string::npos) {
      if (LPCWSTR expansion = getString(key.substr(open + 1, close - open - 1).c_str()))
        key = key.substr(0, open) + expansion + key.substr(close + 1);
    }
    store(key, value, keyList);
    if (unended) unendedKey_ = key;
  }
}

bool Properties::save() {
  if (!file[0]) {
    error_ = u"no file to save to";
    return false;
  }
  std::u16string wide;
  const PtrVector& order = Hashtable::keys();
  for (int i = 0; i < order.count(); ++i) {
    auto* key = static_cast<LPCWSTR>(order.at(i));
    if (isLayoutKey(key)) {
      wide += static_cast<LPCWSTR>(Hashtable::get(key));
    } else {
      LPCWSTR value = getString(key);
      wide += std::u16string(key) + u"=" + (value ? value : u"") + u"\n";
    }
  }
  // The code page's text as the game's files are; a file that holds what it cannot (a rider's name in
  // another script) is UTF-8 after its byte-order mark, never question marks that other names share.
  const std::string text = orv::base::codePageMissing(wide).empty()
                               ? orv::base::wideToCodePage(wide)
                               : std::string(kUtf8Mark) + orv::base::wideToUtf8(wide);
  // Written beside the file and put in its place whole: a crash at any moment leaves the old file or
  // the new one.
  std::string why;
  if (!orv::kernel::saveFile(file, text, &why)) {
    error_ =
        u"cannot write '" + std::u16string(file) + u"' (" + orv::base::utf8ToWide(why) + u"); the file is unchanged";
    return false;
  }
  error_.clear();
  return true;
}

void Properties::setFile(LPCWSTR folder, LPCWSTR fileName) {
  std::u16string path = std::u16string(folder ? folder : u"") + (fileName ? fileName : u"");
  orv::base::wstrCopy(file, MAX_PATH, path.c_str());
  normalizePath(file);
}

LPCWSTR Properties::getString(LPCWSTR key) {
  if (!key) return nullptr;
  // The store's expansions together have a bound of work: a file whose references would cost more
  // (values that each expand to the longest value again, thousands of times) keeps the rest as written.
  if (expansionWork_ >= kMaxExpansionWork) return static_cast<LPCWSTR>(Hashtable::get(key));
  std::vector<std::u16string> active;
  bool looped = false;
  return expand(key, 0, active, looped);
}

std::u16string Properties::expansionBeyond() const {
  if (expansionWork_ <= kMaxExpansionWork) return u"";
  return orv::base::wstrPrintf(u"its references expand to more than %lld characters read and made together",
                               static_cast<long long>(kMaxExpansionWork));
}

LPCWSTR Properties::expand(LPCWSTR key, int depth, std::vector<std::u16string>& active, bool& looped) {
  auto* stored = static_cast<LPWSTR>(Hashtable::get(key));
  if (!stored || !orv::base::wstrChr(stored, u'{')) return stored;
  // `done` holds no reference any more; the first reference is looked for in `rest` from `at`.
  std::u16string done, rest = stored;
  size_t at = 0;
  bool replaced = false;
  active.emplace_back(key);
  for (int steps = 0; depth + 1 <= kMaxDepth && steps < kMaxReplacements; ++steps) {
    size_t open = rest.find(u'{', at);
    if (open == std::u16string::npos) break;
    size_t close = rest.find(u'}', open + 1);
    if (close == std::u16string::npos) break;
    // What this step reads, and below what it copies, is the store's work.
    expansionWork_ += close + 1 - at;
    if (expansionWork_ > kMaxExpansionWork) break;
    std::u16string name = rest.substr(open + 1, close - open - 1);
    // A name that is being expanded refers back to itself: a loop.
    if (std::find(active.begin(), active.end(), name) != active.end()) looped = true;
    LPCWSTR value = looped ? nullptr : expand(name.c_str(), depth + 1, active, looped);
    if (!value || looped) break;
    const size_t length = orv::base::wstrLen(value);
    if (done.size() + (open - at) + length + (rest.size() - close - 1) > kMaxExpandedLength) break;
    expansionWork_ += length + (orv::base::wstrChr(value, u'{') ? rest.size() - close - 1 : 0);
    if (expansionWork_ > kMaxExpansionWork) break;
    done.append(rest, at, open - at);
    if (!orv::base::wstrChr(value, u'{')) {
      done.append(value, length);
      at = close + 1;
    } else {
      // What the name's own expansion left as written is looked at again from its start.
      rest = value + rest.substr(close + 1);
      at = 0;
    }
    replaced = true;
  }
  active.pop_back();
  // A value on a loop, or one that reaches a loop, stays as written: expanded, it would hold a reference
  // to itself and grow at every read.
  if (!replaced || looped) return stored;
  done.append(rest, at, std::u16string::npos);
  expansionWork_ += done.size();
  LPWSTR expanded = newString(done.c_str());
  retired_.push_back(static_cast<LPWSTR>(Hashtable::put(key, expanded)));
  return expanded;
}

LPCWSTR* Properties::keys() {
  const PtrVector& order = Hashtable::keys();
  auto* out = new LPCWSTR[order.count() + 1];
  int n = 0;
  for (int i = 0; i < order.count(); ++i) {
    auto* key = static_cast<LPCWSTR>(order.at(i));
    if (!isLayoutKey(key)) out[n++] = key;
  }
  out[n] = nullptr;
  return out;
}

int Properties::size() const {
  const PtrVector& order = Hashtable::keys();
  int n = 0;
  for (int i = 0; i < order.count(); ++i)
    if (!isLayoutKey(static_cast<LPCWSTR>(order.at(i)))) ++n;
  return n;
}

LPWSTR Properties::getAttribute(LPCWSTR key, LPCWSTR name) {
  LPCWSTR value = getString(key);
  if (!value) return nullptr;
  Hashtable* attributes = parseAttributes(value, itemSeparator, attributeSeparator);
  LPWSTR copy = newString(engine::getAttribute(attributes, name));
  freeAttributes(attributes);
  return copy;
}

int Properties::getAttributeInt(LPCWSTR key, LPCWSTR name) {
  LPWSTR text = getAttribute(key, name);
  if (!text) return -1;
  int v = parseInt(text);
  freeString(text);
  return v;
}

bool Properties::getAttributeBool(LPCWSTR key, LPCWSTR name) {
  LPWSTR text = getAttribute(key, name);
  if (!text) return false;
  bool v = parseInt(text) != 0;
  freeString(text);
  return v;
}

float Properties::getAttributeFloat(LPCWSTR key, LPCWSTR name) {
  LPWSTR text = getAttribute(key, name);
  if (!text) return 0.0f;
  float v = parseFloat(text);
  freeString(text);
  return v;
}

void Properties::setAttribute(LPCWSTR key, LPCWSTR name, LPCWSTR value) {
  LPCWSTR current = getString(key);
  if (!current || !name || !value) return;
  Hashtable* attributes = parseAttributes(current, itemSeparator, attributeSeparator);
  std::u16string list;
  bool found = false;
  const PtrVector& names = attributes->keys();
  for (int i = 0; i < names.count(); ++i) {
    auto* n = static_cast<LPCWSTR>(names.at(i));
    bool named = orv::base::wstrCmp(n, name) == 0;
    found = found || named;
    if (i > 0) list += itemSeparator;
    list += u' ';
    list += n;
    list += attributeSeparator;
    list += named ? value : static_cast<LPCWSTR>(attributes->get(n));
  }
  freeAttributes(attributes);
  if (!found) {
    list += itemSeparator;
    list += u' ';
    list += name;
    list += attributeSeparator;
    list += value;
  }
  LPWSTR old = put(newString(key), newString(list.c_str()));
  // The old value may still be in a caller's hands from getString.
  if (old) retired_.push_back(old);
}

Hashtable* parseAttributes(LPCWSTR text, WCHAR itemSeparator, WCHAR attributeSeparator) {
  auto* attributes = new Hashtable(Hashtable::kStringKeys);
  WCHAR separators[2] = {itemSeparator, 0};
  LPWSTR* items = nullptr;
  int count = splitString(text, separators, attributeSeparator, &items);
  for (int i = 0; i < count; ++i) {
    LPCWSTR at = orv::base::wstrChr(items[i], attributeSeparator);
    std::u16string name(items[i], static_cast<size_t>(at - items[i])), value(at + 1);
    trimLeftBlanks(name);
    trimRightBlanks(name);
    trimLeftBlanks(value);
    trimRightBlanks(value);
    LPWSTR key = newString(name.c_str());
    LPWSTR old = static_cast<LPWSTR>(attributes->put(key, newString(value.c_str())));
    if (old) {  // a later duplicate: the first key stays
      freeString(old);
      freeString(key);
    }
  }
  freeStrings(items, count);
  return attributes;
}

LPCWSTR getAttribute(Hashtable* attributes, LPCWSTR name) {
  return attributes ? static_cast<LPCWSTR>(attributes->get(name)) : nullptr;
}

void freeAttributes(Hashtable* attributes) {
  if (!attributes) return;
  const PtrVector& names = attributes->keys();
  for (int i = 0; i < names.count(); ++i) {
    auto* key = static_cast<LPWSTR>(names.at(i));
    freeString(static_cast<LPWSTR>(attributes->get(key)));
    freeString(key);
  }
  delete attributes;
}

}  // namespace velodrift::engine
