// Growable byte buffers and record arrays, shared by the vocabulary side and the decoders.
#include "engine/buffers.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/engine.h"
#include "miravel/recognizer/layout.h"

namespace {

// Moves the first `used` bytes of `data` into a new block of `cap` bytes; false (data kept) when
// there is no memory for it.
bool regrow(std::uint8_t*& data, std::int64_t used, std::int64_t cap) {
  auto* block = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(cap)));
  if (!block) return false;
  // With nothing used, data may still be null, which memcpy must not be given even for zero bytes.
  if (used > 0) std::memcpy(block, data, static_cast<std::size_t>(used));
  std::free(data);
  data = block;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// EseByteBuffer

std::int32_t EseByteBuffer::init(std::int32_t step) {
  // Drops earlier contents, so a buffer can be initialised again without leaking.
  free();
  if (step < 0) step = 0;
  if (step > 0) {
    data_ = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(step)));
    if (!data_) return ESE_NO_MEMORY;
  }
  capacity_ = step;
  step_ = step;
  return 0;
}

std::int32_t EseByteBuffer::append(const void* data, std::int32_t count, std::int32_t itemSize) {
  std::int64_t raw = static_cast<std::int64_t>(count) * itemSize;
  if (count <= 0 || itemSize <= 0 || raw <= 0) return 0;
  // Padding keeps each returned offset a multiple of 4: three 2-byte items take 6 bytes, stored as
  // 8 with two zero bytes at the end.
  std::int64_t bytes = static_cast<std::int64_t>(miravel::recognizer::layout::pad4(static_cast<std::uint64_t>(raw)));
  if (length_ + bytes > std::numeric_limits<std::int32_t>::max()) return ESE_NO_MEMORY;
  if (length_ + bytes > capacity_) {
    std::int64_t grown = static_cast<std::int64_t>(capacity_) + step_;
    // Grows by one step if that is enough, otherwise to the exact need. With capacity 16, step 8
    // and length 12, adding 12 bytes gives 24, while adding 20 gives 32.
    std::int64_t cap = grown - length_ < bytes ? length_ + bytes : grown;
    if (!regrow(data_, length_, cap)) return ESE_NO_MEMORY;
    capacity_ = static_cast<std::int32_t>(cap);
  }
  // An offset rather than a pointer, since a later append may move the block. The first append
  // also answers 0, the same as an empty one.
  std::int32_t at = length_;
  std::memcpy(data_ + at, data, static_cast<std::size_t>(raw));
  if (bytes > raw) std::memset(data_ + at + raw, 0, static_cast<std::size_t>(bytes - raw));
  length_ += static_cast<std::int32_t>(bytes);
  items_ += count;
  return at;
}

void EseByteBuffer::free() {
  std::free(data_);
  data_ = nullptr;
  // step_ survives, so appends after free() still grow by the chosen step.
  length_ = capacity_ = items_ = 0;
}

// ---------------------------------------------------------------------------------------------
// EseRecordArray

std::int32_t EseRecordArray::init() {
  free();
  stride_ = 1;
  step_ = 1;
  return 0;
}

std::int32_t EseRecordArray::append(const void* records, std::int32_t n) {
  std::int64_t bytes = static_cast<std::int64_t>(n) * stride_;
  if (n <= 0 || bytes <= 0) return 0;
  if (bytes_ + bytes > std::numeric_limits<std::int32_t>::max()) return ESE_NO_MEMORY;
  if (bytes_ + bytes > capBytes_) {
    std::int64_t stepBytes = static_cast<std::int64_t>(step_) * stride_;
    std::int64_t cap;
    std::int64_t capRecords;
    // Bytes and records must grow together. With stride 12, step 4 and 4 records filling 48 bytes,
    // adding 2 records takes one step to 96 bytes and 8 records; adding 5 needs 60 bytes, more
    // than a step, and gives exactly 108 bytes and 9 records.
    if (capBytes_ + stepBytes - bytes_ >= bytes) {
      cap = capBytes_ + stepBytes;
      capRecords = static_cast<std::int64_t>(capRecords_) + step_;
    } else {
      cap = bytes_ + bytes;
      capRecords = static_cast<std::int64_t>(count_) + n;
    }
    // Checked again because a whole step can pass the 32-bit limit even when the records
    // themselves would fit.
    if (cap > std::numeric_limits<std::int32_t>::max()) return ESE_NO_MEMORY;
    if (!regrow(data_, bytes_, cap)) return ESE_NO_MEMORY;
    capBytes_ = static_cast<std::int32_t>(cap);
    capRecords_ = static_cast<std::int32_t>(capRecords);
  }
  std::memcpy(data_ + bytes_, records, static_cast<std::size_t>(bytes));
  std::int32_t first = count_;
  count_ += n;
  bytes_ += static_cast<std::int32_t>(bytes);
  return first;
}

std::int32_t EseRecordArray::erase(std::int32_t i) {
  if (i < 0 || i >= count_) return -1;
  std::size_t tail = static_cast<std::size_t>(count_ - 1 - i) * stride_;
  // The ranges overlap when more than one record follows, hence memmove. Order is kept, so records
  // after i move down by one index; the capacity stays.
  if (tail > 0) std::memmove(at(i), at(i + 1), tail);
  --count_;
  bytes_ -= stride_;
  return i;
}

void EseRecordArray::free() {
  std::free(data_);
  data_ = nullptr;
  // Stride and step are kept, so the array can be filled again with records of the same size.
  count_ = bytes_ = capRecords_ = capBytes_ = 0;
}
