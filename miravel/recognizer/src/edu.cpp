// Data-collection loader.
#include "miravel/recognizer/edu.h"

#include <cstdio>

#include "miravel/recognizer/layout.h"
#include "os_seam.h"

using namespace miravel::recognizer::layout;

namespace {

// Reads a collection file into a caller's buffer and finds blocks in it by id. A collection is a
// header, a table of 32-bit block sizes, a table of 32-bit block ids, then the block data, each
// block padded to a multiple of 4 bytes. Loading checks the file size, the header and, once the
// data is in memory, the tables. Lookup then walks both tables side by side and adds up sizes to
// find the data. The buffer stays the caller's, and the block pointers handed out point into it.
constexpr int kTr = miravel::recognizer::os::kTraceLoader;

// Levels are cumulative: 2 adds a block that was not found, 3 the entry and exit lines, 4 the
// reasons for a rejected file, 5 the input arguments.
bool traceAt(int level) { return miravel::recognizer::os::traceLevel(kTr) >= level; }

// Checks the 16 header bytes (signature, version, type); traces the failure.
std::uint32_t checkHeader(const std::uint8_t* h) {
  if (!h) return EDU_RC_BAD_HEADER;
  if (h[0] != kCollectionSignature || h[1] != kCollectionSignature) {
    if (traceAt(4))
      miravel::recognizer::os::trace(kTr, "%s Internal Error-Collection signature = [0x%02X,0x%02X] Err=%d\n", "ERROR-",
                                     h[0], h[1], EDU_RC_BAD_HEADER);
    return EDU_RC_BAD_HEADER;
  }
  if (h[2] != kCollectionMajor || h[3] != kCollectionMinor) {
    if (traceAt(4))
      miravel::recognizer::os::trace(
          kTr, "%s Internal Error-Collection version [%d.%d] higher than edu API's [%d.%d] Err=%d\n", "ERROR-", h[2],
          h[3], 1, 1, EDU_RC_BAD_VERSION);
    return EDU_RC_BAD_VERSION;
  }
  if (h[kCollOffType] < kCollectionTypeMin || h[kCollOffType] > kCollectionTypeMax) {
    if (traceAt(4))
      miravel::recognizer::os::trace(kTr, "%s Internal Error-Collection type [%d] unknown Err=%d\n", "ERROR-",
                                     h[kCollOffType], EDU_RC_BAD_TYPE);
    return EDU_RC_BAD_TYPE;
  }
  return EDU_RC_OK;
}

// Checks that the block tables and every block lie inside `size` bytes.
std::uint32_t checkTables(const std::uint8_t* c, std::uint64_t size) {
  std::uint64_t n = rdU32(c + kCollOffCount);
  // Each block costs 8 bytes of tables, 4 for its size and 4 for its id: with a 16-byte header and
  // n = 3 the data starts at byte 40. The sum is 64-bit, so a huge count cannot wrap round to a
  // small area.
  std::uint64_t area = kCollectionHeaderSize + 8 * n;
  if (area > size) return EDU_RC_BAD_TABLE;
  std::uint64_t off = area;
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint64_t bs = rdU32(c + kCollectionHeaderSize + 4 * i);
    // The first test guards the unsigned subtraction in the second. With size 45, a 5-byte block
    // at 40 passes and off becomes 48; any further block, even an empty one, is then refused.
    if (off > size || bs > size - off) return EDU_RC_BAD_TABLE;
    off += pad4(bs);
  }
  return EDU_RC_OK;
}

// Walks the tables to the first block with the id. `size` 0 means: already checked by the loader.
std::uint32_t findBlock(const void* coll, std::uint64_t size, bool sized, std::uint32_t id, std::uint32_t* pulSize,
                        void** ppBlock) {
  // Cleared before the checks, so each failure leaves a null block pointer; *pulSize is written
  // only on success.
  if (ppBlock) *ppBlock = nullptr;
  const auto* c = static_cast<const std::uint8_t*>(coll);
  if (!c) return EDU_RC_BAD_HEADER;
  // The size must be tested before checkHeader(), which reads the header without knowing how long
  // the buffer is.
  if (sized && size < kCollectionMinFileSize) return EDU_RC_BAD_HEADER;
  std::uint32_t rc = checkHeader(c);
  if (rc != EDU_RC_OK) return rc;
  if (sized && (rc = checkTables(c, size)) != EDU_RC_OK) return rc;
  std::uint32_t n = rdU32(c + kCollOffCount);
  std::uint64_t off = kCollectionHeaderSize + 8ull * n;
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t bs = rdU32(c + kCollectionHeaderSize + 4ull * i);
    // The id table follows all n sizes: with a 16-byte header and n = 3, sizes are at 16 to 27,
    // ids at 28 to 39.
    std::uint32_t bid = rdU32(c + kCollectionHeaderSize + 4ull * n + 4ull * i);
    if (bid == id) {
      if (pulSize) *pulSize = bs;
      // This is a pointer into the collection, not a copy, so it lives only as long as that
      // buffer, and writing through it changes the collection.
      if (ppBlock) *ppBlock = const_cast<std::uint8_t*>(c + off);
      return EDU_RC_OK;
    }
    // Must advance by the same padded size as checkTables(): a 5-byte block takes up 8, while
    // *pulSize reports 5.
    off += pad4(bs);
  }
  if (traceAt(2))
    miravel::recognizer::os::trace(kTr, "%s Internal Error-Requested Block ID not found, Err=%d\n", "ERROR-",
                                   EDU_RC_NO_BLOCK);
  return EDU_RC_NO_BLOCK;
}

// Hands rc back unchanged, so an entry point can trace and return its result in one expression.
std::uint32_t exitRc(const char* name, std::uint32_t rc) {
  if (traceAt(3)) miravel::recognizer::os::trace(kTr, "%s %s() rc=%d\n", " Exit-", name, static_cast<int>(rc));
  return rc;
}

// Works in two calls: a null buffer only asks for the file size, then a second call passes the
// buffer with its capacity in *pulBufSize. On success that value becomes the number of bytes
// loaded; on failure it keeps the caller's value.
std::uint32_t load(const char* path, void* buffer, std::uint32_t* pulBufSize) {
  std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return EDU_RC_OPEN;
  // Closes the file on each return path below.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{f};
  if (std::fseek(f, 0, SEEK_END) != 0) return EDU_RC_IO;
  long pos = std::ftell(f);
  // A size past what a collection of ours can be is no valid size: the caller would hold it whole.
  if (pos < 0 || static_cast<unsigned long>(pos) > kCollectionMaxFileSize || std::fseek(f, 0, SEEK_SET) != 0) {
    if (pos > 0 && traceAt(4))
      miravel::recognizer::os::trace(kTr, "%s Internal Error-file size [%ld] above the limit [%lu] Err=%d\n", "ERROR-",
                                     pos, static_cast<unsigned long>(kCollectionMaxFileSize), EDU_RC_IO);
    return EDU_RC_IO;
  }
  auto fileSize = static_cast<std::uint32_t>(pos);
  if (!pulBufSize) return EDU_RC_IO;
  // The size query is answered before the minimum size and the header are looked at, so EDU_RC_OK
  // here does not mean that the file is a valid collection.
  if (!buffer) {
    *pulBufSize = fileSize;
    return EDU_RC_OK;
  }
  if (fileSize < kCollectionMinFileSize) return EDU_RC_BAD_HEADER;
  if (*pulBufSize < fileSize) {
    if (traceAt(4))
      miravel::recognizer::os::trace(kTr, "%s Internal Error-pulBufSize [%lu] too small for file [%lu] Err=%d\n",
                                     "ERROR-", static_cast<unsigned long>(*pulBufSize),
                                     static_cast<unsigned long>(fileSize), EDU_RC_BUFFER_SMALL);
    return EDU_RC_BUFFER_SMALL;
  }
  // The header goes into a local array first, so a file with a wrong header is refused before the
  // caller's buffer is touched.
  std::uint8_t head[kCollectionHeaderSize];
  if (std::fread(head, 1, sizeof head, f) != sizeof head) {
    if (traceAt(4))
      miravel::recognizer::os::trace(kTr, "%s Internal Error-fread() while checking header Err=%d\n", "ERROR-",
                                     EDU_RC_IO);
    std::rewind(f);
    return EDU_RC_IO;
  }
  // Back to the start, because the second read must deliver the header too.
  std::rewind(f);
  std::uint32_t rc = checkHeader(head);
  if (rc != EDU_RC_OK) return rc;
  size_t got = std::fread(buffer, 1, fileSize, f);
  if (got != fileSize) {
    if (traceAt(4))
      miravel::recognizer::os::trace(
          kTr, "%s Internal Error-fread() size [%lu] != ulFileSize[%lu] too small for file [%lu] Err=%d\n", "ERROR-",
          static_cast<unsigned long>(got), static_cast<unsigned long>(fileSize), static_cast<unsigned long>(fileSize),
          EDU_RC_IO);
    return EDU_RC_IO;
  }
  // The tables can be checked only with the whole file in memory, so on this failure the buffer
  // has already been overwritten.
  rc = checkTables(static_cast<const std::uint8_t*>(buffer), fileSize);
  if (rc != EDU_RC_OK) return rc;
  *pulBufSize = fileSize;
  return EDU_RC_OK;
}

}  // namespace

std::uint32_t eduLoadCollection(const char* pszFileName, void* pEduCollection, std::uint32_t* pulBufSize) {
  if (traceAt(3)) miravel::recognizer::os::trace(kTr, "%s eduLoadCollection()\n", "Entry-");
  if (traceAt(5))
    miravel::recognizer::os::trace(kTr, "%sInput: pszFileName=(%s) pEduCollection=(%p) pulBufSize=(%p)\n", "      ",
                                   pszFileName ? pszFileName : "", pEduCollection, static_cast<void*>(pulBufSize));
  return exitRc("eduLoadCollection", load(pszFileName, pEduCollection, pulBufSize));
}

std::uint32_t eduGetBlockByID(const void* pEduCollection, std::uint32_t ulEduBlockId, std::uint32_t* pulSize,
                              void** ppBlock) {
  if (traceAt(3)) miravel::recognizer::os::trace(kTr, "%s eduGetBlockByID()\n", "Entry-");
  if (traceAt(5))
    miravel::recognizer::os::trace(kTr, "%sInput: pEduCollection=(%p) ulEduBlockId=(%lu) pulSize=(%p) ppBlock=(%p)\n",
                                   "      ", pEduCollection, static_cast<unsigned long>(ulEduBlockId),
                                   static_cast<void*>(pulSize), static_cast<void*>(ppBlock));
  // No size is known here, so the table entries are followed without bounds checks. The collection
  // must have passed eduLoadCollection() or an equal check before.
  return exitRc("eduGetBlockByID", findBlock(pEduCollection, 0, false, ulEduBlockId, pulSize, ppBlock));
}

// Repeats the header and table checks against ulCollectionSize on each call, so the collection
// need not have come through eduLoadCollection().
std::uint32_t eduGetBlockByIDInBuffer(const void* pEduCollection, std::uint32_t ulCollectionSize,
                                      std::uint32_t ulEduBlockId, std::uint32_t* pulSize, void** ppBlock) {
  return findBlock(pEduCollection, ulCollectionSize, true, ulEduBlockId, pulSize, ppBlock);
}
