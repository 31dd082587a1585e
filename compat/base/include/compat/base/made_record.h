// The record a program keeps of the files it makes from its own data (its resources, its speech data,
// its help page): a line "HASH SIZE NAME" for each, HASH (16 hex digits) of the bytes it made. A start
// compares it with the bytes this version makes, at little cost, and so tells a file an earlier version
// made, which it makes again, from one this version made. A file whose bytes are no longer those the
// record holds was changed since it was made: it is the user's, kept as it is and left out of the record
// from then on, so that the files the user made or changed are never in it. MadeFolder is the one body
// that reads, compares and writes the record for every program that keeps one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace orv::base {

struct MadeEntry {
  std::uint64_t hash = 0;
  std::uint64_t size = 0;
  bool operator==(const MadeEntry& other) const { return hash == other.hash && size == other.size; }
  bool operator!=(const MadeEntry& other) const { return !(*this == other); }
};
// Name (the rest of its line) -> what was made.
using MadeRecord = std::map<std::string, MadeEntry>;

// The most a record's text may hold: far more than the lines of every file a program makes take.
inline constexpr std::size_t kMostMadeRecordBytes = 1 << 20;

// The hash a record keeps of bytes (FNV-1a, 64 bits), carried on from `from` when bytes come in pieces.
inline constexpr std::uint64_t kMadeHashStart = 14695981039346656037ull;
std::uint64_t madeHash(std::string_view bytes, std::uint64_t from = kMadeHashStart);
// What the record keeps of bytes.
MadeEntry madeEntryOf(std::string_view bytes);

// The record in a text; a line it cannot read is left out (its file is then taken as unknown).
MadeRecord parseMadeRecord(std::string_view text);
std::string madeRecordText(const MadeRecord& record);

// What a start finds at the name of a file it makes, told by the record.
enum class MadeFinding {
  kThisVersion,  // the record says this version made it (its bytes are not looked at), or it holds them
  kEarlier,      // it holds what the record says was made, another version's bytes: made again
  kChanged,      // it holds other bytes than those the record says were made: the user's, kept
  kUnknown,      // the record does not name it (or there is no record): not known as made, kept
};

// The hash a record keeps of a file's content, taken from the regular file open as `fd` (read from its
// start); false when it cannot be read. The default is madeHash of its bytes.
using MadeHasher = std::function<bool(int fd, std::uint64_t& hash)>;

// The record kept in a folder beside the files a program makes there.
class MadeFolder {
 public:
  // Reads the record `recordName` in the open folder `folder` (the caller's; it stays open while this
  // lives); a record that cannot be read holds nothing.
  MadeFolder(int folder, std::string recordName);
  // Whether a record was there: a folder made before records were kept has none.
  bool found() const { return found_; }
  const MadeRecord& record() const { return record_; }
  // Whether the record says the file of line `key` was made with bytes of this hash (those this version
  // makes, say: then they need not be made to be told).
  bool says(const std::string& key, std::uint64_t hash) const;
  // What the file open as `file` (a regular file, read from its start; -1 for none) holds against the
  // record's line `key`, `now` being what this version makes of it. The file is read only when the record
  // does not say this version made it and its size is that of one of the two.
  MadeFinding find(const std::string& key, int file, MadeEntry now, const MadeHasher& hashOf = {}) const;
  // Whether the file open as `file` holds what the record's line `key` says was made.
  bool holdsMade(const std::string& key, int file, const MadeHasher& hashOf = {}) const;
  // Records the file as made with these bytes.
  void made(const std::string& key, MadeEntry entry);
  // Takes the line out of the record: the file is the user's from now on. With `shown` (the file's
  // name as the user knows it) it says so once on standard error, after `program` and a colon.
  void forget(const std::string& key, const std::string& program = "", const std::string& shown = "");
  // Writes the record back whole when it changed; false with the reason in `error` (when given).
  bool save(std::string* error);

 private:
  int folder_;
  std::string name_;
  bool found_ = false;
  MadeRecord read_;
  MadeRecord record_;
};

}  // namespace orv::base
