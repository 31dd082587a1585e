// User-dictionary volumes and sets: the file format, entry editing, and the span lookup and restore on
// the rule program's chart.
#include "miravel/tts/engine/user_dictionary.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "compat/base/savefile.h"
#include "miravel/tts/engine/synthesis.h"
#include "miravel/tts/program/program.h"
#include "miravel/tts/runtime/definition.h"
#include "miravel/tts/runtime/kit.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {

using platform::StringHashTable;

namespace {

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The key-field value of a character on stream s, or -1 when no value is named by it alone.
int valueOfCharacter(const StreamDesc& s, char c) {
  const FieldDesc& key = s.fields[0];
  if (!key.valueNames) return -1;
  return findValueName(key, std::string_view(&c, 1));
}

// The program's selected text stream, or -1 when it names none.
int textStreamIndex(const RuleProgram& p) {
  const int s = p.host ? p.host->textStream : 0;
  return s < p.streams() ? s : -1;
}

// Makes the volume's table when it has none: `requested` buckets raised to a prime, owning its keys.
int ensureTable(UserDictionary& volume, std::int32_t requested) {
  if (volume.table) return kDictionaryOk;
  volume.table = StringHashTable::create(requested, true, true);
  volume.state = volume.table ? 1 : 2;
  return volume.table ? kDictionaryOk : kDictionaryNoMemory;
}

// A change of the table ends a walk of first and next entry: the entry it stands on may be freed.
void forgetWalk(UserDictionary& volume) { volume.iterator = StringHashTable::Iterator(); }

// Copies of the key and value, cut to their lengths, inserted without looking for the key.
bool insertCopies(UserDictionary& volume, const char* key, const char* value) {
  forgetWalk(volume);
  char* ownKey = strndup(key, kDictionaryKeyChars);
  char* ownValue = strndup(value, kDictionaryValueChars);
  if (!ownKey || !ownValue || !volume.table->insert(ownKey, ownValue)) {
    std::free(ownKey);
    std::free(ownValue);
    return false;
  }
  volume.state = 2;
  return true;
}

// One line of a dictionary file (without its newline) as key and value; false when it is no entry.
bool parseLine(const StreamDesc& s, std::string_view line, std::string& key, std::string& value) {
  std::size_t i = 0;
  while (i < line.size() && isWhite(line[i])) ++i;
  const std::size_t tab = line.find('\t', i);
  if (i == line.size() || tab == std::string_view::npos) return false;
  key.assign(line.substr(i, tab - i));
  for (char c : key) {
    if (valueOfCharacter(s, c) < 0) return false;
  }
  // Key and value are cut to what a volume keeps before their trailing blanks go, so that a saved
  // volume reads back entry for entry.
  if (key.size() > kDictionaryKeyChars) key.resize(kDictionaryKeyChars);
  while (!key.empty() && isWhite(key.back())) key.pop_back();
  // Any white space before the value goes, not only tabs and blanks: the value turns it into blanks,
  // which its saved line would lose.
  i = tab;
  while (i < line.size() && isWhite(line[i])) ++i;
  if (key.empty() || i == line.size()) return false;
  value.clear();
  for (char c : line.substr(i)) {
    if (isWhite(c)) {
      value += ' ';
    } else if (valueOfCharacter(s, c) < 0) {
      return false;
    } else {
      value += c;
    }
  }
  if (value.size() > kDictionaryValueChars) value.resize(kDictionaryValueChars);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return !value.empty();  // white space alone is no value, as nothing after the tab is none
}

// Reads the next line without its newline: 1 a whole line, 2 a line longer than the buffer (read to its
// end and dropped), 0 at the end of the file (a last line without newline is dropped too). Counts the
// bytes read in `read`, and stops a line once they pass the dictionary file's limit.
int readLine(std::FILE* f, std::string& line, std::int64_t* read) {
  line.clear();
  bool tooLong = false;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (++*read > kDictionaryFileBytes) return 2;
    if (c == '\n') return tooLong ? 2 : 1;
    // The line with its newline must fit the buffer's 703 characters.
    if (line.size() + 2 > kDictionaryLineChars) tooLong = true;
    if (!tooLong) line += static_cast<char>(c);
  }
  return 0;
}

// The stream's key values for the characters of a text; false when a character names none or a key does
// not fit the one-byte key lists the chart edits take.
bool keysOfText(const StreamDesc& s, std::string_view text, std::vector<std::uint8_t>& keys) {
  keys.clear();
  for (char c : text) {
    const int k = valueOfCharacter(s, c);
    if (k < 1 || k > 255) return false;
    keys.push_back(static_cast<std::uint8_t>(k));
  }
  return true;
}

// The span's tokens of the text stream replaced by one token per character of the text: 0 or 3.
int replaceSpan(RuleProgram& p, int s, const MarkCell& start, const MarkCell& end, std::string_view text) {
  std::vector<std::uint8_t> keys;
  if (!keysOfText(p.stream(s), text, keys) || fieldWidth(streamKeyKind(p, s)) != 1) return kDictionaryBadRequest;
  const int r = runProcedure(p, [&](RuleFrame&) {
    setSpan(p, start, end);
    return replaceKeys(p, s, static_cast<int>(keys.size()), keys.data(), 0) == 0 ? kProcSuccess : kProcFailure;
  });
  return r == kProcSuccess ? kDictionaryOk : kDictionaryBadRequest;
}

// Both marks on the text stream: the joined value names of its tokens between them, false when a mark
// is off the stream or the text is longer than a lookup takes.
bool spanKeyText(RuleProgram& p, int s, const MarkCell& start, const MarkCell& end, std::string& text) {
  SyncNode* from = markNode(p, start);
  SyncNode* to = markNode(p, end);
  if (!from || !to || !from->takesPart(s) || !to->takesPart(s)) return false;
  const StreamDesc& stream = p.stream(s);
  const FieldDesc& key = stream.fields[0];
  text.clear();
  return kit::forEachToken(p, s, from, to, [&](TokenNode* t) {
    const std::int32_t k = fieldGet(stream, 0, t->record);
    if (!key.valueNames || k < 0 || k >= key.valueCount) return false;
    text += key.valueNames[k];
    return text.size() <= kDictionaryLookupChars;
  });
}

}  // namespace

UserDictionary::~UserDictionary() {
  if (table) table->clear(true, true);
}

int loadUserDictionary(UserDictionary& volume, RuleProgram& p, const char* fileName) {
  struct stat st {};
  if (!fileName || ::stat(fileName, &st) != 0 || !S_ISREG(st.st_mode)) return kDictionaryNoFile;
  if (st.st_size == 0) return kDictionaryOk;
  // The table's buckets come from the size: a size past the limit is no dictionary to make them for.
  if (st.st_size > kDictionaryFileBytes) return kDictionaryNoFile;
  const int s = textStreamIndex(p);
  if (s < 0) return kDictionaryNoFile;
  std::FILE* f = std::fopen(fileName, "rb");
  if (!f) return kDictionaryNoFile;
  // The entries are read aside first: a file that turns out longer than the limits (it may have grown since
  // its size was read) leaves the volume as it was.
  std::vector<std::pair<std::string, std::string>> entries;
  int result = kDictionaryOk;
  try {
    std::string line, key, value;
    std::int64_t read = 0;
    for (int got; (got = readLine(f, line, &read)) != 0;) {
      if (read > kDictionaryFileBytes) {
        result = kDictionaryNoFile;
        break;
      }
      if (got != 1 || !parseLine(p.stream(s), line, key, value)) continue;
      if (entries.size() == kDictionaryFileEntries) {
        result = kDictionaryNoFile;
        break;
      }
      entries.emplace_back(key, value);
    }
  } catch (const std::bad_alloc&) {
    result = kDictionaryNoMemory;
  }
  std::fclose(f);
  if (result != kDictionaryOk) return result;
  const auto perBucket = st.st_size / 15;
  if (ensureTable(volume, perBucket == 0 ? 256 : static_cast<std::int32_t>(perBucket)) != kDictionaryOk)
    return kDictionaryNoMemory;
  for (const auto& [key, value] : entries)
    if (!insertCopies(volume, key.c_str(), value.c_str())) return kDictionaryNoMemory;
  std::snprintf(volume.fileName, sizeof volume.fileName, "%s", fileName);
  return kDictionaryOk;
}

int saveUserDictionary(const UserDictionary& volume, const char* fileName) {
  if (!fileName) return kDictionaryNoFile;
  std::string text;
  if (volume.table) {
    StringHashTable::Iterator it;
    for (int on = it.first(*volume.table); on; on = it.next())
      text += std::string(it.key()) + "\t" + static_cast<const char*>(it.value()) + "\n";
  }
  // Put in the file's place whole: a kill or a full disk while it is written leaves the old file.
  return orv::base::saveHostFile(fileName, text, nullptr) ? kDictionaryOk : kDictionaryNoFile;
}

int setUserDictionaryEntry(UserDictionary& volume, const char* key, const char* value) {
  if (!key) return kDictionaryBadRequest;
  if (ensureTable(volume, 256) != kDictionaryOk) return kDictionaryNoMemory;
  // Stored keys are cut: the entry a longer key replaces is the one stored under its cut form.
  const std::string stored(std::string_view(key).substr(0, kDictionaryKeyChars));
  forgetWalk(volume);
  const bool removed = volume.table->remove(stored, true, true);
  if (!value) {
    if (removed) volume.state = 2;
    return kDictionaryOk;
  }
  return insertCopies(volume, stored.c_str(), value) ? kDictionaryOk : kDictionaryNoMemory;
}

int firstUserDictionaryEntry(UserDictionary& volume, const char** key, const char** value) {
  if (!volume.table || !volume.iterator.first(*volume.table)) return kDictionaryNoEntry;
  if (key) *key = volume.iterator.key();
  if (value) *value = static_cast<const char*>(volume.iterator.value());
  return kDictionaryOk;
}

int nextUserDictionaryEntry(UserDictionary& volume, const char** key, const char** value) {
  if (!volume.table || !volume.iterator.next()) return kDictionaryNoEntry;
  if (key) *key = volume.iterator.key();
  if (value) *value = static_cast<const char*>(volume.iterator.value());
  return kDictionaryOk;
}

const char* userDictionaryValue(const UserDictionary& volume, const char* key) {
  if (!key || !*key || !volume.table) return nullptr;
  return static_cast<const char*>(volume.table->find(key));
}

UserDictionarySet* createUserDictionarySet(RuleProgram& p) {
  auto* set = new (std::nothrow) UserDictionarySet;
  if (!set) return nullptr;
  set->program = &p;
  for (UserDictionary*& v : set->volumes) {
    v = new (std::nothrow) UserDictionary;
    if (!v) set->errorState = kDictionaryNoMemory;
  }
  if (set->errorState != 0) {
    destroyUserDictionarySet(set);
    return nullptr;
  }
  return set;
}

void destroyUserDictionarySet(UserDictionarySet* set) {
  if (!set) return;
  for (UserDictionary* v : set->volumes) delete v;
  if (SynthesisState* st = set->program ? synthesisState(*set->program) : nullptr) {
    if (st->activeDictionary == set) st->activeDictionary = nullptr;
  }
  delete set;
}

UserDictionary* userDictionaryVolume(UserDictionarySet& set, int volume) {
  return volume >= 0 && volume < kDictionaryVolumes ? set.volumes[volume] : nullptr;
}

int lookupUserDictionarySpan(UserDictionarySet& set, int volume, const MarkCell& start, const MarkCell& end) {
  if (set.errorState != 0) return set.errorState;
  UserDictionary* v = userDictionaryVolume(set, volume);
  if (!v) return kDictionaryBadRequest;
  if (!v->table) return kDictionaryNoMemory;
  RuleProgram& p = *set.program;
  const int s = textStreamIndex(p);
  std::string key;
  if (s < 0 || !spanKeyText(p, s, start, end, key)) {
    // Nothing of this span may be put back later: a cut key would replace the word by a shorter one.
    v->keyBuffer[0] = 0;
    return kDictionaryBadRequest;
  }
  std::snprintf(v->keyBuffer, sizeof v->keyBuffer, "%s", key.c_str());
  const char* value = static_cast<const char*>(v->table->find(key));
  if (!value) return kDictionaryNoValue;
  return replaceSpan(p, s, start, end, value);
}

int restoreUserDictionarySpan(UserDictionarySet& set, int volume, const MarkCell& start, const MarkCell& end) {
  if (set.errorState != 0) return set.errorState;
  UserDictionary* v = userDictionaryVolume(set, volume);
  if (!v) return kDictionaryBadRequest;
  if (!v->keyBuffer[0]) return kDictionaryNoValue;
  RuleProgram& p = *set.program;
  const int s = textStreamIndex(p);
  if (s < 0) return kDictionaryBadRequest;
  return replaceSpan(p, s, start, end, v->keyBuffer);
}

}  // namespace miravel::tts
