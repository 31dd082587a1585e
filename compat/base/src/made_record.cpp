// The record of the files a program makes from its own data.
#include "compat/base/made_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "compat/base/devpath.h"
#include "compat/base/savefile.h"

namespace orv::base {

std::uint64_t madeHash(std::string_view bytes, std::uint64_t from) {
  for (unsigned char c : bytes) from = (from ^ c) * 1099511628211ull;
  return from;
}

MadeEntry madeEntryOf(std::string_view bytes) { return MadeEntry{madeHash(bytes), bytes.size()}; }

MadeRecord parseMadeRecord(std::string_view text) {
  MadeRecord record;
  if (text.size() > kMostMadeRecordBytes) return record;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string_view::npos; from = end + 1) {
    const std::string line(text.substr(from, end - from));
    const std::size_t space = line.find(' '), second = line.find(' ', space + 1);
    if (space != 16 || second == std::string::npos || second + 1 >= line.size()) continue;
    const std::string hash = line.substr(0, 16);
    if (hash.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
    MadeEntry made;
    made.hash = std::strtoull(hash.c_str(), nullptr, 16);
    const std::string size = line.substr(space + 1, second - space - 1);
    if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos) continue;
    made.size = std::strtoull(size.c_str(), nullptr, 10);
    record[line.substr(second + 1)] = made;
  }
  return record;
}

std::string madeRecordText(const MadeRecord& record) {
  std::string text;
  for (const auto& [name, made] : record) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(made.hash));
    text += std::string(hash) + " " + std::to_string(made.size) + " " + name + "\n";
  }
  return text;
}

namespace {

// The hash of the bytes of the open file, read through from its start.
bool hashBytes(int fd, std::uint64_t& hash) {
  hash = kMadeHashStart;
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) return false;
    hash = madeHash(std::string_view(buffer, static_cast<std::size_t>(n)), hash);
  }
}

}  // namespace

MadeFolder::MadeFolder(int folder, std::string recordName) : folder_(folder), name_(std::move(recordName)) {
  const DeviceFile file = openFileAt(folder_, name_, O_RDONLY);
  found_ = static_cast<bool>(file);
  if (!file) return;
  std::string text;
  char buffer[65536];
  for (ssize_t n; text.size() <= kMostMadeRecordBytes && (n = ::read(file.fd.get(), buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  read_ = record_ = parseMadeRecord(text);
}

bool MadeFolder::says(const std::string& key, std::uint64_t hash) const {
  const auto recorded = record_.find(key);
  return recorded != record_.end() && recorded->second.hash == hash;
}

bool MadeFolder::holdsMade(const std::string& key, int file, const MadeHasher& hashOf) const {
  const auto recorded = record_.find(key);
  struct stat st {};
  if (recorded == record_.end() || file < 0 || ::fstat(file, &st) != 0 ||
      static_cast<std::uint64_t>(st.st_size) != recorded->second.size)
    return false;
  std::uint64_t hash = 0;
  return (hashOf ? hashOf(file, hash) : hashBytes(file, hash)) && hash == recorded->second.hash;
}

MadeFinding MadeFolder::find(const std::string& key, int file, MadeEntry now, const MadeHasher& hashOf) const {
  if (says(key, now.hash)) return MadeFinding::kThisVersion;
  const auto recorded = record_.find(key);
  struct stat st {};
  if (file < 0 || ::fstat(file, &st) != 0) return MadeFinding::kUnknown;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t hash = 0;
  const bool hashed = (size == now.size || (recorded != record_.end() && size == recorded->second.size)) &&
                      (hashOf ? hashOf(file, hash) : hashBytes(file, hash));
  if (hashed && size == now.size && hash == now.hash) return MadeFinding::kThisVersion;
  if (recorded == record_.end()) return MadeFinding::kUnknown;
  return hashed && size == recorded->second.size && hash == recorded->second.hash ? MadeFinding::kEarlier
                                                                                  : MadeFinding::kChanged;
}

void MadeFolder::made(const std::string& key, MadeEntry entry) { record_[key] = entry; }

void MadeFolder::forget(const std::string& key, const std::string& program, const std::string& shown) {
  if (record_.erase(key) == 0 || shown.empty()) return;
  std::fprintf(stderr,
               "%s: %s was changed since it was made; it is kept as it is, and this version's is not made over "
               "it\n",
               program.c_str(), shown.c_str());
}

bool MadeFolder::save(std::string* error) {
  if (record_ == read_ && (found_ || record_.empty())) return true;
  std::string why;
  if (saveFileAt(folder_, name_, madeRecordText(record_), &why)) {
    read_ = record_;
    found_ = true;
    return true;
  }
  if (error) *error = why;
  return false;
}

}  // namespace orv::base
