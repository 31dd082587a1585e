// The record a program keeps of the files it makes from its own data (its resources, its speech data,
// its help page): a line "HASH SIZE NAME" for each, HASH (16 hex digits) of the bytes it made. A start
// compares it with the bytes this version makes, at little cost, and so tells a file an earlier version
// made, which it makes again, from one this version made. A file whose bytes are no longer those the
// record holds was changed since it was made: it is the user's, kept as it is and left out of the record
// from then on, so that the files the user made or changed are never in it; so is one its owner closed
// to writing, and one it cannot read, one this user may not write (another user's) or whose folder
// takes no write is kept as it is.
// MadeFolder is the one body that reads, compares and writes the record for every program that keeps one.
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
  kUnreadable,   // it is there and cannot be opened or read: nothing is known of it, kept
};

// Why a start keeps a made file as it is instead of making this version's over it, as it says it.
enum class MadeKept {
  kChanged,     // its bytes are no longer those made: the user's from now on, left out of the record
  kUnreadable,  // it cannot be read: kept, its line too, so that a start that can read it looks again
  kLocked,      // its owner closed it to writing: the user's, left out of the record
  kRefused,     // this user may not write it (another user's), or its folder or its disk takes no write
                // (EACCES, EPERM, EROFS): kept, its line too, so that a start that can write it makes it
                // again
};

// What became of a made file written again (MadeFolder::makeAgain).
enum class MadeAgain {
  kMade,    // this version's bytes are in its place (not yet recorded: the caller records them)
  kKept,    // it may not be written: kept as it is, and said
  kFailed,  // the write failed for another cause (a full disk, an I/O error), told by the caller
};

// The hash a record keeps of a file's content, taken from the regular file open as `fd` (read from its
// start); false when it cannot be read. The default is madeHash of its bytes.
using MadeHasher = std::function<bool(int fd, std::uint64_t& hash)>;

// The record kept in a folder beside the files a program makes there.
class MadeFolder {
 public:
  // Reads the record `recordName` in the open folder `folder` (the caller's; it stays open while this
  // lives). A record that is there and cannot be read (closed to the user, descriptors used up, a link
  // or anything but a regular file at its name, an I/O error, more than kMostMadeRecordBytes) holds
  // nothing and says why in unreadable().
  MadeFolder(int folder, std::string recordName);
  // Whether a record was there: a folder made before records were kept has none. An unreadable one
  // was there.
  bool found() const { return found_; }
  // Why the record that is there cannot be read ("" when it was read or is missing). Nothing is then
  // made again over what it may name, nothing is forgotten, and it is never written over.
  const std::string& unreadable() const { return unreadable_; }
  // Says on standard error, after `program` and a colon, that the record (`shown`, its path as the user
  // knows it) cannot be read, why, and that no file is made again while it cannot; once a process.
  void tellUnreadable(const std::string& program, const std::string& shown) const;
  const MadeRecord& record() const { return record_; }
  // Whether the record says the file of line `key` was made with bytes of this hash (those this version
  // makes, say: then they need not be made to be told).
  bool says(const std::string& key, std::uint64_t hash) const;
  // What the file open as `file` (a regular file, read from its start; -1 for none) holds against the
  // record's line `key`, `now` being what this version makes of it. The file is read only when the record
  // does not say this version made it and its size is that of one of the two. A read that fails gives
  // kUnreadable, the system's cause in `why` (when given); a hasher of the caller's that cannot take the
  // bytes (no archive it reads) finds them other bytes.
  MadeFinding find(const std::string& key, int file, MadeEntry now, const MadeHasher& hashOf = {},
                   std::string* why = nullptr) const;
  // The same for the name in the open folder `folder`, opened here (never through a link): a name that
  // holds nothing, a link or anything but a regular file is as no file; one that cannot be opened is
  // kUnreadable, why in `why`.
  MadeFinding findAt(int folder, const std::string& name, const std::string& key, MadeEntry now,
                     const MadeHasher& hashOf = {}, std::string* why = nullptr) const;
  // Whether the file open as `file` holds what the record's line `key` says was made.
  bool holdsMade(const std::string& key, int file, const MadeHasher& hashOf = {}) const;
  // Records the file as made with these bytes.
  void made(const std::string& key, MadeEntry entry);
  // Takes the line out of the record: the file is the user's from now on.
  void forget(const std::string& key);
  // Keeps the file of line `key` as it is, for the reason given: says so once on standard error (after
  // `program` and a colon, `shown` its name as the user knows it, `cause` the system's words where there
  // are some) and forgets the line where the reason makes the file the user's.
  void keep(const std::string& key, MadeKept why, const std::string& program, const std::string& shown,
            const std::string& cause = "");
  // Writes `bytes` (this version's) over the made file `name` in the open folder `folder`, as a whole-file
  // save. A file its owner closed to writing (MadeKept::kLocked) or that the program may not write
  // (kRefused: another user's, a folder or disk that takes no write) is kept and said (keep); any
  // other failure gives kFailed with why in `error`.
  MadeAgain makeAgain(int folder, const std::string& name, const std::string& key, std::string_view bytes,
                      const std::string& program, const std::string& shown, std::string* error);
  // Writes the record back whole when it changed; false with the reason in `error` (when given) and the
  // cause in errno. An unreadable record is never written over (true, nothing written). With `program`,
  // a write that the folder or the disk refuses (isWriteRefusal) is said on standard error (`shown` the
  // record's path) and answers true: nothing was lost, and the next start looks at the files again.
  bool save(std::string* error, const std::string& program = "", const std::string& shown = "");

 private:
  int folder_;
  std::string name_;
  bool found_ = false;
  std::string unreadable_;
  MadeRecord read_;
  MadeRecord record_;
};

}  // namespace orv::base
