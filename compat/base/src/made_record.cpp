// The record of the files a program makes from its own data.
#include "compat/base/made_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/base/savefile.h"

namespace orv::base {

// Keeps a text record of the size and 64-bit hash of files a program made, so that a later run can
// tell its own output from a file somebody changed. The constructor loads the record into record_
// and read_. find and findAt weigh a file against its recorded entry and the entry of the content
// to be made now, and makeAgain writes that content. made, forget and keep alter record_ in memory
// only; nothing reaches the disk until save. makeAgain does not record what it wrote: its caller
// passes the new entry to made.
std::uint64_t madeHash(std::string_view bytes, std::uint64_t from) {
  for (unsigned char c : bytes) from = (from ^ c) * 1099511628211ull;
  return from;
}

MadeEntry madeEntryOf(std::string_view bytes) { return MadeEntry{madeHash(bytes), bytes.size()}; }

// A malformed line is skipped by itself and the rest still count. A last line without its newline
// is not read, and of two lines with one name the later wins. Text over the limit gives an empty
// record.
MadeRecord parseMadeRecord(std::string_view text) {
  MadeRecord record;
  if (text.size() > kMostMadeRecordBytes) return record;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string_view::npos; from = end + 1) {
    const std::string line(text.substr(from, end - from));
    // The name is all that follows the second space, so it may hold spaces itself:
    // "00000000000000ff 12 a b.wav" gives hash 255, size 12 and name "a b.wav".
    const std::size_t space = line.find(' '), second = line.find(' ', space + 1);
    if (space != 16 || second == std::string::npos || second + 1 >= line.size()) continue;
    const std::string hash = line.substr(0, 16);
    if (hash.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
    MadeEntry made;
    made.hash = std::strtoull(hash.c_str(), nullptr, 16);
    const std::string size = line.substr(space + 1, second - space - 1);
    if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos) continue;
    // Digits past 64 bits give the largest value here, not an error, and no file's size equals
    // that.
    made.size = std::strtoull(size.c_str(), nullptr, 10);
    record[line.substr(second + 1)] = made;
  }
  return record;
}

std::string madeRecordText(const MadeRecord& record) {
  std::string text;
  for (const auto& [name, made] : record) {
    char hash[17];
    // Padded with zeros to 16 digits, as parseMadeRecord takes a line only when its first space is
    // at index 16.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(made.hash));
    text += std::string(hash) + " " + std::to_string(made.size) + " " + name + "\n";
  }
  return text;
}

namespace {

// The hash of the bytes of the open file, read through from its start; false with errno set when a read
// fails.
bool hashBytes(int fd, std::uint64_t& hash) {
  hash = kMadeHashStart;
  // The descriptor may have been read before, and its offset is left at the end afterwards.
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Each block goes on from the hash of those before it, so the result equals madeHash over the
    // whole content, however the reads split it.
    hash = madeHash(std::string_view(buffer, static_cast<std::size_t>(n)), hash);
  }
}

// Why a file that is there cannot be opened as a regular file, in words.
std::string openRefusal(const DeviceFile& file) {
  switch (file.status) {
    case DevicePathStatus::SymbolicLink: return "it is a symbolic link, which is not followed";
    case DevicePathStatus::NotAFile: return "it is " + fileKindText(file.kind) + ", not a regular file";
    default: return std::strerror(file.err);
  }
}

}  // namespace

// Leaves one of three states: no record (found_ false), a record read, or one that is there but
// cannot be read (found_ true, the reason in unreadable_, record_ empty).
MadeFolder::MadeFolder(int folder, std::string recordName) : folder_(folder), name_(std::move(recordName)) {
  const DeviceFile file = openFileAt(folder_, name_, O_RDONLY);
  // Only a record that is not there is none; any other failure is a record that cannot be read.
  if (!file && file.status == DevicePathStatus::Failed && file.err == ENOENT) return;
  found_ = true;
  if (!file) {
    unreadable_ = openRefusal(file);
    return;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      unreadable_ = std::strerror(errno);
      return;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Refused here, since parseMadeRecord would turn such a text into an empty record, as if
    // nothing had been made. Checking after each block also bounds the memory used.
    if (text.size() > kMostMadeRecordBytes) {
      unreadable_ = "it holds more than " + std::to_string(kMostMadeRecordBytes >> 20) + " MiB";
      return;
    }
  }
  // read_ stays as the record on the disk was understood, for save to compare with; skipped lines
  // alone therefore cause no rewrite.
  read_ = record_ = parseMadeRecord(text);
}

void MadeFolder::tellUnreadable(const std::string& program, const std::string& shown) const {
  static std::mutex lock;
  static std::set<std::string> told;
  std::lock_guard<std::mutex> hold(lock);
  // Told once for each shown path in a process, whichever MadeFolder asks; a readable record is
  // not entered in the set.
  if (unreadable_.empty() || !told.insert(shown).second) return;
  std::fprintf(stderr,
               "%s: %s, the record of the files made there, cannot be read: %s; no file is made again over what "
               "it may name until it can be read\n",
               program.c_str(), shownText(shown).c_str(), shownText(unreadable_).c_str());
}

// Asks the record alone, by hash; the file itself is not looked at.
bool MadeFolder::says(const std::string& key, std::uint64_t hash) const {
  const auto recorded = record_.find(key);
  return recorded != record_.end() && recorded->second.hash == hash;
}

// Compares sizes first, so a file of another length is answered without being read. A failed stat
// or read also gives false.
bool MadeFolder::holdsMade(const std::string& key, int file, const MadeHasher& hashOf) const {
  const auto recorded = record_.find(key);
  struct stat st {};
  if (recorded == record_.end() || file < 0 || ::fstat(file, &st) != 0 ||
      static_cast<std::uint64_t>(st.st_size) != recorded->second.size)
    return false;
  std::uint64_t hash = 0;
  return (hashOf ? hashOf(file, hash) : hashBytes(file, hash)) && hash == recorded->second.hash;
}

// The record's word comes first: when it already names this version's hash, the file is not
// examined. Otherwise the file's size and hash decide, and a negative descriptor gives kUnknown.
MadeFinding MadeFolder::find(const std::string& key, int file, MadeEntry now, const MadeHasher& hashOf,
                             std::string* why) const {
  if (says(key, now.hash)) return MadeFinding::kThisVersion;
  const auto recorded = record_.find(key);
  struct stat st {};
  if (file < 0) return MadeFinding::kUnknown;
  if (::fstat(file, &st) != 0) {
    if (why) *why = std::strerror(errno);
    return MadeFinding::kUnreadable;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t hash = 0;
  bool hashed = false;
  // The content is read only if its size fits one of the two entries. With 120 bytes to make now
  // and 100 recorded, a file of 105 is kChanged unread, while one of 100 is hashed and is kEarlier
  // if the hash agrees.
  if (size == now.size || (recorded != record_.end() && size == recorded->second.size)) {
    if (hashOf) {
      hashed = hashOf(file, hash);
    } else if (!(hashed = hashBytes(file, hash))) {
      // A read that fails tells nothing of the bytes: never taken for the user's change.
      if (why) *why = std::strerror(errno);
      return MadeFinding::kUnreadable;
    }
  }
  // Reached when the file holds this version's bytes but the record does not say so, as when a run
  // ended before save.
  if (hashed && size == now.size && hash == now.hash) return MadeFinding::kThisVersion;
  if (recorded == record_.end()) return MadeFinding::kUnknown;
  return hashed && size == recorded->second.size && hash == recorded->second.hash ? MadeFinding::kEarlier
                                                                                  : MadeFinding::kChanged;
}

MadeFinding MadeFolder::findAt(int folder, const std::string& name, const std::string& key, MadeEntry now,
                               const MadeHasher& hashOf, std::string* why) const {
  const DeviceFile file = openFileAt(folder, name, O_RDONLY);
  // A missing file, a symbolic link or something other than a regular file is no read failure: it
  // goes to find as -1.
  if (!file && file.status == DevicePathStatus::Failed && file.err != ENOENT) {
    if (why) *why = std::strerror(file.err);
    return MadeFinding::kUnreadable;
  }
  return find(key, file ? file.fd.get() : -1, now, hashOf, why);
}

void MadeFolder::made(const std::string& key, MadeEntry entry) { record_[key] = entry; }

void MadeFolder::forget(const std::string& key) { record_.erase(key); }

// kChanged and kLocked drop the line, so the file no longer counts as one made here; kUnreadable
// and kRefused leave it, so that a later start can try again. The cause is shown only for those
// last two.
void MadeFolder::keep(const std::string& key, MadeKept why, const std::string& program, const std::string& shown,
                      const std::string& cause) {
  const char* p = program.c_str();
  const std::string path = shownText(shown), reason = shownText(cause);
  const char* f = path.c_str();
  switch (why) {
    case MadeKept::kChanged:
      forget(key);
      std::fprintf(stderr,
                   "%s: %s was changed since it was made; it is kept as it is, and this version's is not made over "
                   "it\n",
                   p, f);
      break;
    case MadeKept::kUnreadable:
      std::fprintf(stderr, "%s: %s cannot be read: %s; it is kept as it is, and this version's is not made over it\n",
                   p, f, reason.c_str());
      break;
    case MadeKept::kLocked:
      forget(key);
      std::fprintf(stderr,
                   "%s: %s may not be written (its permissions say so); it is kept as it is, and this "
                   "version's is not made over it\n",
                   p, f);
      break;
    case MadeKept::kRefused:
      std::fprintf(stderr, "%s: %s cannot be made again: %s; it is kept as it is until a start can write it\n", p, f,
                   reason.c_str());
      break;
  }
}

MadeAgain MadeFolder::makeAgain(int folder, const std::string& name, const std::string& key, std::string_view bytes,
                                const std::string& program, const std::string& shown, std::string* error) {
  // Only a file its owner closed to writing is the user's statement, whoever runs the program. One that
  // this user may not write but its owner may (another member's of a family sharing the root) is kept
  // as it is, its line too, so that its owner's start, or any that may write it, makes it again.
  struct stat st {};
  // A missing file or a link skips these checks and goes straight to saveFileAt.
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    // Mode 0444 is kLocked even for a user who could write anyway, such as root; mode 0644 owned
    // by somebody else goes on to the access check below.
    if ((st.st_mode & S_IWUSR) == 0) {
      keep(key, MadeKept::kLocked, program, shown);
      return MadeAgain::kKept;
    }
    if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM)) {
      const int err = errno;
      keep(key, MadeKept::kRefused, program, shown,
           st.st_uid != ::geteuid()
               ? "it belongs to another user (user ID " + std::to_string(st.st_uid) + "), and this one may not write it"
               : std::strerror(err));
      return MadeAgain::kKept;
    }
  }
  std::string why;
  if (saveFileAt(folder, name, bytes, &why)) return MadeAgain::kMade;
  // saveFileAt leaves the cause in errno, so it is taken before another call can change it.
  const int err = errno;
  if (isWriteRefusal(err)) {
    keep(key, MadeKept::kRefused, program, shown, std::strerror(err));
    return MadeAgain::kKept;
  }
  if (error) *error = why;
  return MadeAgain::kFailed;
}

bool MadeFolder::save(std::string* error, const std::string& program, const std::string& shown) {
  // Writing now would replace the unread record with one that lacks its lines, so nothing is saved
  // and this is no error.
  if (!unreadable_.empty()) return true;
  if (record_ == read_ && (found_ || record_.empty())) return true;
  std::string why;
  if (saveFileAt(folder_, name_, madeRecordText(record_), &why)) {
    read_ = record_;
    found_ = true;
    return true;
  }
  const int err = errno;
  // A refusal is only reported, and counts as success, when there is a program name to report it
  // under. read_ stays as it was, so a later save tries again.
  if (!program.empty() && isWriteRefusal(err)) {
    std::fprintf(stderr,
                 "%s: %s, the record of the files made there, cannot be kept: %s; the next start looks at them again\n",
                 program.c_str(), shownText(shown).c_str(), std::strerror(err));
    return true;
  }
  if (error) *error = why;
  // Set again for the caller, as the steps since the failure may have changed it.
  errno = err;
  return false;
}

}  // namespace orv::base
