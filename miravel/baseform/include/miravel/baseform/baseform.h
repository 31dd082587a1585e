// The player's entry to baseform generation: the request, the allocator callback and createBaseform,
// which turns one title into the recognizer record ("BF", language letter, phone text).
#pragma once

#include <cstdint>

#include "miravel/platform/strtype.h"

namespace miravel::baseform {

// Stores the address of a buffer of `size` bytes through `record` and answers 0, or answers a
// non-zero code that createBaseform hands back. `kind` is always 3.
using BaseformAllocator = std::int32_t (*)(void** record, std::uint32_t size, std::uint32_t kind, std::uintptr_t data);

// Nine words in this order; the ones that hold an address, the callback or its data are pointer-sized.
struct BaseformRequest {
  const void* word;          // the title, in the string type of `stringType`
  void* record;              // out: the record (null until success)
  std::uint32_t recordSize;  // out: its size in bytes (0 until success)
  const void* labelerImage;  // the recognizer's labeler image, starting with its text header
  std::uintptr_t unused4;
  std::uintptr_t unused5;
  StrType stringType;           // 0 or 2 narrow text, 1 UCS-2
  BaseformAllocator allocator;  // null: the record comes from the heap (free it with std::free)
  std::uintptr_t allocatorData;
};

enum BaseformCode : std::int32_t {
  kBaseformOk = 0,
  kBaseformOutOfMemory = 1,
  kBaseformNoPhonemes = 2,
  kBaseformBadStringType = 5,
  kBaseformNoGenerator = 10,
  kBaseformNoLanguage = 11,
  kBaseformTooManyPhones = 13,
  kBaseformUnknownLanguage = 18,
  kBaseformLockFailed = 20,
  kBaseformNoWord = 21,
  kBaseformOtherLanguage = 22,
};

// 0 with the request's record and size set, or one of the codes above (or the allocator's own).
std::int32_t createBaseform(BaseformRequest* request);

}  // namespace miravel::baseform
