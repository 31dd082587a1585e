// The song names' records kept between runs: a file of a text head (kind, maker, count), the records, and
// a checksum over all of it.
#include "miravel/app/namecache.h"

#include <link.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "compat/kernel/file.h"
#include "compat/mfc/file.h"
#include "miravel/baseform/baseform.h"
#include "miravel/tts/frontend/qvi.h"

namespace miravel::app {
namespace {

// The whole line must match on reading, so a changed record layout needs a changed text here, or
// old files would be read by the new rules.
const char kKind[] = "miravel song name records 1\n";
constexpr std::size_t kChecksumBytes = 8;
// The largest length that the 2-byte name size in the file can hold.
constexpr std::size_t kLongestName = 0xFFFF;
// Put and parse apply the same limit, so Save writes no record whose size would make parse refuse
// the file.
constexpr std::size_t kLongestRecord = 1 << 20;

// 64-bit FNV-1a; passing an earlier result as `hash` goes on over data in pieces. Its values are
// stored in the file, so changing the function makes the files kept so far be refused.
std::uint64_t fnv1a(const void* data, std::size_t size, std::uint64_t hash = 0xcbf29ce484222325ull) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
  return hash;
}

std::string hex(const unsigned char* p, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// The build id (GNU build-id note) of the loaded object that holds `address`, or, without one, its file's
// name, size and time.
struct Found {
  std::uintptr_t address;
  std::string maker;
};

// dl_iterate_phdr calls this for one loaded object after another: 0 moves on to the next, 1 ends
// the walk. The object wanted has a loaded segment around the address; its note segments are then
// searched for the build id.
int addBuildOf(dl_phdr_info* info, std::size_t, void* data) {
  auto& found = *static_cast<Found*>(data);
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    holds = segment.p_type == PT_LOAD && found.address >= start && found.address < start + segment.p_memsz;
  }
  if (!holds) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
    const unsigned char* end = at + segment.p_memsz;
    while (at + sizeof(ElfW(Nhdr)) <= end) {
      ElfW(Nhdr) note;
      std::memcpy(&note, at, sizeof note);
      const unsigned char* name = at + sizeof note;
      // Name and description are each padded to 4 bytes: a name size of 5 puts the description 8
      // bytes on.
      const unsigned char* desc = name + ((note.n_namesz + 3) & ~3u);
      if (desc + note.n_descsz > end) break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        found.maker = hex(desc, note.n_descsz);
        return 1;
      }
      at = desc + ((note.n_descsz + 3) & ~3u);
    }
  }
  // The main program is listed with an empty name, so its file is reached through /proc/self/exe.
  const char* file = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "/proc/self/exe";
  struct stat st {};
  stat(file, &st);
  found.maker = std::string(file) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtime);
  return 1;
}

std::string buildOf(const void* address) {
  Found found{reinterpret_cast<std::uintptr_t>(address), "?"};
  dl_iterate_phdr(addBuildOf, &found);
  return found.maker;
}

// Lowest byte first: 300 in 2 bytes is 2C 01. Higher bytes are dropped, so the value must fit,
// which the limits above ensure for names and records.
void putNumber(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads the file's records into `records`; false for anything but a whole, sound file of this maker.
bool parse(const std::string& bytes, const std::string& maker, std::map<std::string, std::string>& records) {
  if (bytes.size() < kChecksumBytes) return false;
  const std::size_t body = bytes.size() - kChecksumBytes;
  std::uint64_t stored = 0;
  for (std::size_t i = 0; i < kChecksumBytes; ++i)
    stored |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[body + i])) << (8 * i);
  if (fnv1a(bytes.data(), body) != stored) return false;
  // Another build or other labeler data gives another maker line, and the file is then refused as
  // a whole.
  const std::string head = std::string(kKind) + "maker " + maker + "\n";
  if (bytes.compare(0, head.size(), head) != 0) return false;
  std::size_t at = head.size();
  auto number = [&](int size, std::uint64_t& value) {
    if (body - at < static_cast<std::size_t>(size)) return false;
    value = 0;
    for (int i = 0; i < size; ++i)
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    at += static_cast<std::size_t>(size);
    return true;
  };
  auto text = [&](std::uint64_t size, std::string& out) {
    if (body - at < size) return false;
    out.assign(bytes, at, size);
    at += size;
    return true;
  };
  std::uint64_t count = 0;
  if (!number(4, count) || count > NameCache::kMostRecords) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t nameSize = 0, recordSize = 0;
    std::string name, record;
    // The order of the reads is the file's layout, as each moves `at` on: a name of 3 bytes with a
    // record of 10 takes 2 + 3 + 4 + 10 = 19 bytes.
    if (!number(2, nameSize) || !text(nameSize, name) || !number(4, recordSize) || recordSize > kLongestRecord ||
        !text(recordSize, record))
      return false;
    records[name] = record;
  }
  // Bytes left over between the last record and the checksum also make the file unsound.
  return at == body;
}

}  // namespace

// Ties the records to the code and the data they come from: when either changes, the text changes
// and parse refuses the old file. Both functions are looked up because they may lie in different
// loaded objects.
std::string NameCache::MakerOf(const void* labeler, std::uint32_t size) {
  // The code that makes a record: baseform generation and the speech output under it.
  const std::string maker = buildOf(reinterpret_cast<const void*>(&miravel::baseform::createBaseform)) + " " +
                            buildOf(reinterpret_cast<const void*>(&miravel::tts::qviNewEx)) + " ";
  const std::uint64_t data = fnv1a(labeler, size);
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(data >> (8 * i));
  return maker + "data " + hex(bytes, sizeof bytes);
}

void NameCache::Load(const CString& path, const std::string& maker) {
  path_ = path;
  maker_ = maker;
  records_.clear();
  changed_ = false;
  std::string bytes;
  // Parsed into a map of its own, because parse can fail after filling in some records. path_ and
  // maker_ are set even then, so that Save can write a new file.
  std::map<std::string, std::string> read;
  if (!CFile::ReadAll(path, bytes) || !parse(bytes, maker, read)) return;
  for (auto& [name, record] : read) records_[name].record = std::move(record);
}

// Marks the record as used, which gives it precedence in Save. The pointer leads into the map: it
// outlasts a Put of another name, but not the next Load.
const std::string* NameCache::Find(const std::string& name) {
  auto it = records_.find(name);
  if (it == records_.end()) return nullptr;
  it->second.used = true;
  return &it->second.record;
}

void NameCache::Put(const std::string& name, const std::string& record) {
  // A name or record too long for the file is dropped without a word, so a later Find of that name
  // does not return it.
  if (name.size() > kLongestName || record.size() > kLongestRecord) return;
  records_[name] = Entry{record, true};
  changed_ = true;
}

bool NameCache::Save(std::string* error) {
  // The names of this run first; those of earlier runs while there is room.
  std::vector<const std::pair<const std::string, Entry>*> kept;
  // Two passes over the map, each in name order: with room for 100 and 98 names used, only the
  // first 2 unused ones are written. records_ itself keeps them all.
  for (bool used : {true, false})
    for (const auto& entry : records_)
      if (entry.second.used == used && kept.size() < kMostRecords) kept.push_back(&entry);
  std::string out = std::string(kKind) + "maker " + maker_ + "\n";
  putNumber(out, kept.size(), 4);
  for (const auto* entry : kept) {
    putNumber(out, entry->first.size(), 2);
    out += entry->first;
    putNumber(out, entry->second.record.size(), 4);
    out += entry->second.record;
  }
  // The checksum is computed before its own bytes are added, so it covers what parse calls the
  // body.
  putNumber(out, fnv1a(out.data(), out.size()), 8);
  if (!orv::kernel::saveFile(path_, out, error)) return false;
  // Reached only after a successful save; a failed one leaves changed_ as it was.
  changed_ = false;
  return true;
}

}  // namespace miravel::app
