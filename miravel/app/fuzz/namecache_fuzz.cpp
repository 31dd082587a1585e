// libFuzzer target for the song-name cache file read at start. The first byte chooses the file: odd, the
// rest of the input as it is (the head and checksum checks); even, the rest as the records between a
// head of this maker and a checksum that fits, so that the record reader sees every input. The records
// read must be those the file holds, and saved, they must read back the same. Run by tools/reader-fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "miravel/app/namecache.h"
#include "testsupport/fuzz_root.h"

namespace {

using miravel::app::NameCache;

const char kMaker[] = "fuzz build data 0";
const CString kPath = u"\\Program Files\\Miravel\\songnames.cache";

std::uint64_t fnv1a(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

// The records of a file body laid out as the cache writes them (count, then name and record with their
// sizes), the last of a name kept; false when the body is not exactly that or holds more than a file may.
bool records(const std::string& body, std::map<std::string, std::string>& out) {
  std::size_t at = 0;
  auto number = [&](std::size_t size, std::uint64_t& value) {
    if (body.size() - at < size) return false;
    value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t(static_cast<unsigned char>(body[at + i])) << (8 * i);
    at += size;
    return true;
  };
  std::uint64_t count = 0;
  if (!number(4, count) || count > NameCache::kMostRecords) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t size = 0;
    if (!number(2, size) || body.size() - at < size) return false;
    std::string name = body.substr(at, size);
    at += size;
    if (!number(4, size) || body.size() - at < size) return false;
    out[name] = body.substr(at, size);
    at += size;
  }
  return at == body.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool raw = data[0] & 1;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string file = body;
  if (!raw) {
    file = std::string("miravel song name records 1\nmaker ") + kMaker + "\n" + body;
    const std::uint64_t sum = fnv1a(file);
    for (int i = 0; i < 8; ++i) file += static_cast<char>((sum >> (8 * i)) & 0xFF);
  }
  orv::testsupport::writeFuzzFile("Program Files/Miravel/songnames.cache", file.data(), file.size());

  NameCache cache;
  cache.Load(kPath, kMaker);
  std::map<std::string, std::string> expected;
  if (raw || !records(body, expected)) expected.clear();
  if (cache.Size() != expected.size() || cache.Changed()) std::abort();
  for (const auto& [name, record] : expected) {
    const std::string* found = cache.Find(name);
    if (!found || *found != record) std::abort();
  }

  // A name of this run beside those read; saved and read again, all of them come back (while they fit).
  cache.Put("fuzz song", "BF");
  expected["fuzz song"] = "BF";
  std::string error;
  if (!cache.Save(&error)) std::abort();
  NameCache again;
  again.Load(kPath, kMaker);
  if (expected.size() > NameCache::kMostRecords) return 0;
  if (again.Size() != expected.size()) std::abort();
  for (const auto& [name, record] : expected) {
    const std::string* found = again.Find(name);
    if (!found || *found != record) std::abort();
  }
  return 0;
}
