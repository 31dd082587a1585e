// User dictionaries: a client's own texts for words, looked up before the rule program pronounces them.
// A set holds three volumes (0, 1, 2); a volume is a string hash table of key and value texts, loaded
// from and saved to a text file ("key<TAB>value" a line) and edited entry by entry. The rule program
// reaches the set made active in its synthesis state through its host (SynthesisHost).
#pragma once

#include <cstdint>
#include <memory>

#include "miravel/platform/string_hash_table.h"
#include "miravel/tts/runtime/runtime.h"

namespace miravel::tts {

struct RuleProgram;

// Answers of the volume and set operations.
enum UserDictionaryResult : int {
  kDictionaryOk = 0,
  kDictionaryNoFile = 1,      // missing, unreadable or not writable
  kDictionaryNoMemory = 2,    // also a lookup in a volume without table, and a set's error state
  kDictionaryBadRequest = 3,  // a span end off the text stream, a key too long, an insertion refused, a null argument
  kDictionaryNoEntry = 4,     // no (more) entries
  kDictionaryNoValue = 5,     // no value for the key, or no key kept to restore
};

inline constexpr int kDictionaryVolumes = 3;
inline constexpr std::size_t kDictionaryLineChars = 703;  // with its newline; a longer line is skipped whole
inline constexpr std::size_t kDictionaryKeyChars = 128;   // stored keys are cut to this
inline constexpr std::size_t kDictionaryValueChars = 512;
inline constexpr std::size_t kDictionaryLookupChars = 80;  // a longer span is never looked up
// A dictionary file is read whole into a volume, so a load takes at most this many bytes and entries: a file
// longer, or of more entries, is refused as one that cannot be read, and loads nothing.
inline constexpr std::int64_t kDictionaryFileBytes = 8 << 20;
inline constexpr std::size_t kDictionaryFileEntries = 100000;

struct UserDictionary {
  char fileName[264] = {};                           // of the last successful load, cut to 263 characters
  std::unique_ptr<platform::StringHashTable> table;  // owns its keys and values; made by the first load or entry
  int state = 0;                                     // 0 empty, 1 table made, 2 entries added or removed since
  platform::StringHashTable::Iterator iterator;
  char keyBuffer[kDictionaryLookupChars + 1] = {};  // the span text of the last lookup

  UserDictionary() = default;
  UserDictionary(const UserDictionary&) = delete;
  UserDictionary& operator=(const UserDictionary&) = delete;
  ~UserDictionary();
};

// Reads the file's entries into the volume, each line parsed against the value names of the program's
// selected text stream (lines that do not parse are skipped): 0 (also for an empty file), 1 when the
// file is missing or unreadable or longer than kDictionaryFileBytes or kDictionaryFileEntries (nothing
// is loaded then), 2 when memory is short.
int loadUserDictionary(UserDictionary& volume, RuleProgram& p, const char* fileName);
// Writes every entry as key, tab, value, newline: 0, or 1 when the file cannot be written.
int saveUserDictionary(const UserDictionary& volume, const char* fileName);
// Replaces the key's entry by a copy of the value; a null value removes the entry. 0, or 2 when memory
// is short.
int setUserDictionaryEntry(UserDictionary& volume, const char* key, const char* value);
// The first and the next entry: 0, or 4 when there is none (more). A change of the volume ends the walk:
// next answers 4 until first starts it again.
int firstUserDictionaryEntry(UserDictionary& volume, const char** key, const char** value);
int nextUserDictionaryEntry(UserDictionary& volume, const char** key, const char** value);
// The key's value, or null (also for a null or empty key).
const char* userDictionaryValue(const UserDictionary& volume, const char* key);

struct UserDictionarySet {
  UserDictionary* volumes[kDictionaryVolumes] = {};
  RuleProgram* program = nullptr;  // whose synthesis state may hold the set and whose streams it edits
  int errorState = 0;              // 0, or 2 when a volume could not be made
};

// A set with three empty volumes for the program, or null when memory is short.
UserDictionarySet* createUserDictionarySet(RuleProgram& p);
// Frees the volumes with their entries and the set; the program's synthesis state forgets it when it
// was the active set. A null set is accepted.
void destroyUserDictionarySet(UserDictionarySet* set);
// The volume of the set, or null for a number outside 0 to 2.
UserDictionary* userDictionaryVolume(UserDictionarySet& set, int volume);

// Replaces the tokens of the selected text stream between the marks by one token per character of the
// volume's value for their text: 0 when replaced, else the reason (2, 3, 5; the error state).
int lookupUserDictionarySpan(UserDictionarySet& set, int volume, const MarkCell& start, const MarkCell& end);
// Puts the text of the volume's last lookup back between the marks: 0, or 5 when there is none, 3 when
// the tokens cannot be inserted.
int restoreUserDictionarySpan(UserDictionarySet& set, int volume, const MarkCell& start, const MarkCell& end);

}  // namespace miravel::tts
