// Growable byte buffers and record arrays, shared by the vocabulary side and the decoders.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Growable byte buffer. Appends are rounded up to a multiple of 4 bytes.
class EseByteBuffer {
 public:
  ~EseByteBuffer() { free(); }
  // Allocates the first `step` bytes; 0 or -10.
  std::int32_t init(std::int32_t step);
  // Appends count items of itemSize bytes; answers the byte offset of the data, 0 when nothing
  // is to be appended, or -10 (buffer unchanged).
  std::int32_t append(const void* data, std::int32_t count, std::int32_t itemSize);
  void free();
  // Growth after the first allocation.
  void setStep(std::int32_t step) { step_ = step > 0 ? step : 0; }

  std::int32_t length() const { return length_; }
  std::int32_t capacity() const { return capacity_; }
  std::int32_t step() const { return step_; }
  std::int32_t items() const { return items_; }
  const std::uint8_t* data() const { return data_; }

 private:
  std::int32_t length_ = 0;
  std::int32_t capacity_ = 0;
  std::int32_t step_ = 0;
  std::uint8_t* data_ = nullptr;
  std::int32_t items_ = 0;
};

// Growable array of fixed-size records.
class EseRecordArray {
 public:
  ~EseRecordArray() { free(); }
  std::int32_t init();  // stride 1, growth step 1 record, nothing allocated
  void setStride(std::int32_t bytes) { stride_ = bytes > 0 ? bytes : 1; }
  void setStep(std::int32_t records) { step_ = records > 0 ? records : 1; }
  std::uint8_t* at(std::int32_t i) const { return data_ + static_cast<std::size_t>(stride_) * i; }
  // Appends n records; answers the index of the first, 0 when n is 0, or -10 (array unchanged).
  std::int32_t append(const void* records, std::int32_t n);
  // Removes record i; answers i, or -1 for an index outside 0..count-1.
  std::int32_t erase(std::int32_t i);
  void free();

  std::int32_t count() const { return count_; }
  std::int32_t bytesUsed() const { return bytes_; }
  std::int32_t capacity() const { return capRecords_; }
  std::int32_t capacityBytes() const { return capBytes_; }
  std::int32_t stride() const { return stride_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::int32_t count_ = 0;
  std::int32_t bytes_ = 0;
  std::int32_t capRecords_ = 0;
  std::int32_t capBytes_ = 0;
  std::int32_t stride_ = 1;
  std::int32_t step_ = 1;
};
