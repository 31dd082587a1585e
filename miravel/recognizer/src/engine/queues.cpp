// Data queues and frame queues: rings with several independent readers and in-band markers.
//
// Positions are byte offsets into the ring [0, capacity); a marker (16 bytes: value, code,
// readers left, next) is stored at the write position and may run into the 16 spare bytes after
// the ring's end, so it is never split. Pending counts include the 16 bytes of every marker and
// the 4-byte head of every frame, so free space is never overstated.
#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "miravel/recognizer/layout.h"

namespace {
// Four 32-bit words, laid out by storeMarker and read back by markerAt.
constexpr std::uint32_t kMarkerBytes = 16;
constexpr std::uint32_t kFrameHead = 4;
constexpr std::uint32_t kMaxQueueBytes = 64u << 20;  // refuse absurd configuration blocks
}  // namespace

// Sizes the ring from a configuration block that holds the element count, the element type and a
// third word kept as it is. A null or short payload, an unknown type or an oversized count gives
// ESE_NO_RESOURCE.
std::int32_t EseDataQueue::init(const EseBlock& b) {
  setBlock(b);
  if (!b.payload || b.size < miravel::recognizer::layout::kQueueConfigSize) return ESE_NO_RESOURCE;
  std::uint32_t count = miravel::recognizer::layout::rdU32(b.payload);
  std::uint32_t type = miravel::recognizer::layout::rdU32(b.payload + 4);
  // Types 2 and 3 use 2-byte elements and type 4 uses 4-byte ones. shift_ turns elements into
  // bytes, so 100 elements of type 4 take 100 << 2 = 400 bytes.
  if (type == 2 || type == 3) shift_ = 1;
  else if (type == 4) shift_ = 2;
  else return ESE_NO_RESOURCE;
  third_ = miravel::recognizer::layout::rdI32(b.payload + 8);
  // Compared before shifting, so count << shift_ can't wrap; with 2-byte elements the largest
  // accepted count is 33554432.
  if (count > (kMaxQueueBytes >> shift_)) return ESE_NO_RESOURCE;
  cap_ = count << shift_;
  try {
    storage_.assign(cap_ + kMarkerBytes, 0);
  } catch (...) {
    return ESE_NO_MEMORY;
  }
  wpos_ = 0;
  chainHead_ = chainTail_ = -1;
  return 0;
}

std::int32_t EseDataQueue::releaseResources() {
  storage_.clear();
  storage_.shrink_to_fit();
  rpos_.clear();
  pending_.clear();
  readers_.clear();
  nextMarker_.clear();
  return 0;
}

bool EseDataQueue::validSlot(std::int32_t slot) const {
  return slot >= 0 && slot < static_cast<std::int32_t>(readers_.size()) && readers_[slot];
}

// slotsInUse_ is the highest occupied index plus one, not a count of readers: readers in slots 0
// and 2 give 3.
void EseDataQueue::recountSlots() {
  slotsInUse_ = 0;
  for (std::size_t i = 0; i < readers_.size(); ++i)
    if (readers_[i]) slotsInUse_ = static_cast<std::int32_t>(i) + 1;
}

// Takes the lowest free slot, or grows the four per-reader vectors by four. The reader starts at
// the write position with nothing pending, so it gets only what is written from now on. Returns
// the slot, or -1 when memory runs out.
std::int32_t EseDataQueue::attachReader(EseModule* m) {
  std::size_t slot = 0;
  while (slot < readers_.size() && readers_[slot]) ++slot;
  if (slot == readers_.size()) {
    try {
      std::size_t n = readers_.size() + 4;
      readers_.resize(n, nullptr);
      rpos_.resize(n, 0);
      pending_.resize(n, 0);
      nextMarker_.resize(n, -1);
    } catch (...) {
      return -1;
    }
  }
  readers_[slot] = m;
  pending_[slot] = 0;
  rpos_[slot] = wpos_;
  nextMarker_[slot] = -1;
  ++attached_;
  recountSlots();
  return static_cast<std::int32_t>(slot);
}

std::int32_t EseDataQueue::detachReader(EseModule* m) {
  auto it = std::find(readers_.begin(), readers_.end(), m);
  // A null m would match a free slot, so it is refused like an unknown module.
  if (!m || it == readers_.end()) return -1;
  std::size_t slot = static_cast<std::size_t>(it - readers_.begin());
  // Each marker still ahead of this reader counted it in left; without this walk those markers
  // would wait for a reader that is gone.
  for (std::int32_t off = nextMarker_[slot]; off >= 0;) {
    Marker mk = markerAt(off);
    --mk.left;
    storeMarker(off, mk);
    off = mk.next;
  }
  while (chainHead_ >= 0 && markerAt(chainHead_).left <= 0) chainHead_ = markerAt(chainHead_).next;
  // An emptied chain must lose its tail too, or putMarker would link the next marker behind a dead
  // one.
  if (chainHead_ < 0) chainTail_ = -1;
  nextMarker_[slot] = -1;
  --attached_;
  pending_[slot] = 0;
  readers_[slot] = nullptr;
  recountSlots();
  return 0;
}

// Returns a copy, so a change has to go back through storeMarker. off must be the start of a
// marker.
EseDataQueue::Marker EseDataQueue::markerAt(std::int32_t off) const {
  Marker m;
  const std::uint8_t* p = storage_.data() + off;
  m.value = miravel::recognizer::layout::rdI32(p);
  m.code = miravel::recognizer::layout::rdI32(p + 4);
  m.left = miravel::recognizer::layout::rdI32(p + 8);
  m.next = miravel::recognizer::layout::rdI32(p + 12);
  return m;
}

void EseDataQueue::storeMarker(std::int32_t off, const Marker& m) {
  std::uint8_t* p = storage_.data() + off;
  miravel::recognizer::layout::wrU32(p, static_cast<std::uint32_t>(m.value));
  miravel::recognizer::layout::wrU32(p + 4, static_cast<std::uint32_t>(m.code));
  miravel::recognizer::layout::wrU32(p + 8, static_cast<std::uint32_t>(m.left));
  miravel::recognizer::layout::wrU32(p + 12, static_cast<std::uint32_t>(m.next));
}

// The slowest reader sets the limit: with cap_ 1000 and 200 and 600 bytes pending, 400 are free.
// Without readers the whole ring counts as free.
std::uint32_t EseDataQueue::freeBytes() const {
  std::int32_t most = 0;
  for (std::size_t i = 0; i < readers_.size(); ++i)
    if (readers_[i]) most = std::max(most, pending_[i]);
  return cap_ > static_cast<std::uint32_t>(most) ? cap_ - static_cast<std::uint32_t>(most) : 0;
}

// Charges the bytes to each attached reader, as each consumes the stream on its own. A negative
// count is left alone, and reset leaves it alone too.
void EseDataQueue::addPending(std::uint32_t bytes) {
  for (std::size_t i = 0; i < readers_.size(); ++i)
    if (readers_[i] && pending_[i] >= 0) pending_[i] += static_cast<std::int32_t>(bytes);
}

// Copies in pieces split at the ring's end: with cap_ 1000, pos 990 and n 30, ten bytes go to 990
// and twenty to 0, leaving pos at 20. Callers check free space first and refuse cap_ 0, with which
// the loop would not end.
void EseDataQueue::copyIn(std::uint32_t& pos, const std::uint8_t* src, std::uint32_t n) {
  while (n > 0) {
    if (pos >= cap_) pos = 0;
    std::uint32_t chunk = std::min(n, cap_ - pos);
    std::memcpy(storage_.data() + pos, src, chunk);
    pos += chunk;
    src += chunk;
    n -= chunk;
  }
  if (pos >= cap_) pos = 0;
}

// Mirror of copyIn; a null dst moves the position past the data without copying it.
void EseDataQueue::copyOut(std::uint32_t& pos, std::uint8_t* dst, std::uint32_t n) const {
  while (n > 0) {
    if (pos >= cap_) pos = 0;
    std::uint32_t chunk = std::min(n, cap_ - pos);
    if (dst) {
      std::memcpy(dst, storage_.data() + pos, chunk);
      dst += chunk;
    }
    pos += chunk;
    n -= chunk;
  }
  if (pos >= cap_) pos = 0;
}

// All or nothing: returns count, or -1 with the queue unchanged. The size is computed in 64 bits
// so that a large count can't wrap below the free space.
std::int32_t EseDataQueue::write(const void* elems, std::int32_t count) {
  if (count < 1 || cap_ == 0) return -1;
  std::uint64_t bytes = std::uint64_t(count) << shift_;
  if (bytes > freeBytes()) return -1;
  addPending(static_cast<std::uint32_t>(bytes));
  copyIn(wpos_, static_cast<const std::uint8_t*>(elems), static_cast<std::uint32_t>(bytes));
  return count;
}

// Like write, but refuses data that would leave less room than one marker per attached reader plus
// one: with two readers, 48 bytes must stay free afterwards.
std::int32_t EseDataQueue::writeWithMarkerRoom(const void* elems, std::int32_t count) {
  if (count < 1 || cap_ == 0) return -1;
  std::uint64_t bytes = std::uint64_t(count) << shift_;
  std::uint64_t room = kMarkerBytes * (std::uint64_t(attached_) + 1);
  if (bytes + room > freeBytes()) return -1;
  return write(elems, count);
}

std::int32_t EseDataQueue::putMarker(std::int32_t code, std::int32_t value) {
  if (cap_ == 0) return -1;
  // Markers start on a 4-byte boundary. With 2-byte elements one zero element is enough, moving
  // position 6 to 8, and readers count it as ordinary data.
  if (wpos_ % 4 != 0) {
    const std::uint8_t zero[4] = {};
    std::int32_t rc = write(zero, 1);
    if (rc < 0) return rc;
  }
  if (freeBytes() < kMarkerBytes) return -1;
  auto off = static_cast<std::int32_t>(wpos_);
  // left starts at the number of attached readers; takeMarkerIfDue and detachReader each take one
  // off.
  storeMarker(off, {value, code, attached_, -1});
  if (chainTail_ >= 0) {
    Marker t = markerAt(chainTail_);
    t.next = off;
    storeMarker(chainTail_, t);
  }
  if (chainHead_ < 0) chainHead_ = off;
  chainTail_ = off;
  // Only readers with no marker ahead are pointed here; the others arrive through the next links.
  for (std::size_t i = 0; i < readers_.size(); ++i)
    if (readers_[i] && nextMarker_[i] < 0) nextMarker_[i] = off;
  addPending(kMarkerBytes);
  wpos_ += kMarkerBytes;
  // The part of a marker in the spare bytes is not wrapped, so writing resumes at 0: with cap_
  // 1000, a marker at 992 fills 992 to 1007 and the next data goes to 0, not 8.
  if (wpos_ >= cap_) wpos_ = 0;
  return 0;
}

// Takes the next marker if a read of want bytes would run into it, and drops the data in front of
// it. With cap_ 1000, the reader at 900 and the marker at 40, dist is 140: want 140 returns 0 and
// leaves the data readable, while want 160 takes the marker, lowers pending by 156 and moves the
// reader to 56. Codes must be non-zero, since 0 means no marker.
std::int32_t EseDataQueue::takeMarkerIfDue(std::int32_t slot, std::uint32_t want, std::int32_t* value) {
  std::int32_t moff = nextMarker_[slot];
  if (moff < 0) return 0;
  std::uint32_t r = rpos_[slot] >= cap_ ? 0 : rpos_[slot];
  auto m = static_cast<std::uint32_t>(moff);
  std::uint32_t dist = m >= r ? m - r : cap_ - r + m;
  if (want <= dist) return 0;
  pending_[slot] -= static_cast<std::int32_t>(dist + kMarkerBytes);
  rpos_[slot] = m + kMarkerBytes >= cap_ ? 0 : m + kMarkerBytes;
  Marker mk = markerAt(moff);
  --mk.left;
  storeMarker(moff, mk);
  // The head is dropped once its last reader has passed it, and the next marker becomes the head.
  if (mk.left <= 0 && chainHead_ == moff) {
    chainHead_ = mk.next;
    if (chainHead_ < 0) chainTail_ = -1;
  }
  nextMarker_[slot] = mk.next;
  if (value) *value = mk.value;
  return mk.code;
}

// Returns count after a full read, the code of a marker that was due, or ESE_EV_NONE. There are no
// partial reads.
std::int32_t EseDataQueue::read(std::int32_t slot, void* dst, std::int32_t count, std::int32_t* value) {
  if (!validSlot(slot) || count < 1) return ESE_EV_NONE;
  std::uint32_t want = static_cast<std::uint32_t>(count) << shift_;
  // Must come before the pending check: pending includes marker bytes, so a read across a marker
  // would otherwise copy it out as data.
  if (std::int32_t code = takeMarkerIfDue(slot, want, value)) return code;
  if (pending_[slot] < static_cast<std::int64_t>(want)) return ESE_EV_NONE;
  pending_[slot] -= static_cast<std::int32_t>(want);
  copyOut(rpos_[slot], static_cast<std::uint8_t*>(dst), want);
  return count;
}

std::int32_t EseDataQueue::freeSpace() const { return static_cast<std::int32_t>(freeBytes() >> shift_); }

std::int32_t EseDataQueue::pendingBytes(std::int32_t slot) const { return validSlot(slot) ? pending_[slot] : 0; }

// An upper estimate in elements, since marker bytes are included: with 2-byte elements, 4 data
// bytes and one marker give 20 >> 1 = 10.
std::int32_t EseDataQueue::pendingForReader(std::int32_t slot) const {
  std::int32_t p = pendingBytes(slot);
  return p < 0 ? 0 : p >> shift_;
}

std::int32_t EseDataQueue::wakeReaders() {
  for (EseModule* m : readers_)
    if (m && !m->paused()) m->setReady(1);
  return 0;
}

// Drops data and markers but keeps the readers attached, all of them back at position 0.
void EseDataQueue::reset() {
  wpos_ = 0;
  std::fill(rpos_.begin(), rpos_.end(), 0);
  for (auto& p : pending_)
    if (p > 0) p = 0;
  std::fill(nextMarker_.begin(), nextMarker_.end(), -1);
  chainHead_ = chainTail_ = -1;
}

// Answers 1 or 0 rather than an amount. The modulo treats a read position equal to cap_ as 0, and
// its fallback to 1 avoids dividing by zero.
std::int32_t EseDataQueue::pendingForService(std::int32_t slot, std::int32_t) const {
  if (!validSlot(slot)) return 0;
  if (nextMarker_[slot] >= 0) return 1;
  return rpos_[slot] % (cap_ ? cap_ : 1) != wpos_ ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Frame queue

std::int32_t EseFrameQueue::writeFrame(const void* elems, std::int32_t count, std::int32_t flag) {
  // Stores a 4-byte head and the elements as one unit or not at all; the head carries only the
  // flag, not the length.
  if (count < 1 || cap_ == 0) return -1;
  std::uint64_t bytes = (std::uint64_t(count) << shift_) + kFrameHead;
  if (bytes > freeBytes()) return -1;
  addPending(static_cast<std::uint32_t>(bytes));
  const std::uint8_t head[kFrameHead] = {static_cast<std::uint8_t>(flag == 1 ? 1 : 0), 0, 0, 0};
  copyIn(wpos_, head, kFrameHead);
  copyIn(wpos_, static_cast<const std::uint8_t*>(elems), static_cast<std::uint32_t>(bytes - kFrameHead));
  return count;
}

std::int32_t EseFrameQueue::readFrame(std::int32_t slot, void* dst, std::int32_t count, std::int32_t* flag,
                                      std::int32_t* value) {
  // count must equal the count given to writeFrame, because nothing in the ring tells where a
  // frame ends. A frame of 24 2-byte elements takes 48 + 4 = 52 bytes.
  if (!validSlot(slot) || count < 1) return ESE_EV_NONE;
  std::uint32_t want = (static_cast<std::uint32_t>(count) << shift_) + kFrameHead;
  if (std::int32_t code = takeMarkerIfDue(slot, want, value)) return code;
  if (pending_[slot] < static_cast<std::int64_t>(want)) return ESE_EV_NONE;
  pending_[slot] -= static_cast<std::int32_t>(want);
  std::uint8_t head[kFrameHead];
  copyOut(rpos_[slot], head, kFrameHead);
  if (flag) *flag = head[0] == 1 ? 1 : 0;
  copyOut(rpos_[slot], static_cast<std::uint8_t*>(dst), want - kFrameHead);
  return count;
}

// Holds back 20 bytes before converting, so 120 free bytes give 50 elements of 2 bytes.
std::int32_t EseFrameQueue::freeSpace() const {
  std::int64_t f = std::int64_t(freeBytes()) - 20;
  return f > 0 ? static_cast<std::int32_t>(f >> shift_) : 0;
}

// Takes off one head only: two frames of ten 2-byte elements are 48 bytes and give (48 - 4) >> 1 =
// 22.
std::int32_t EseFrameQueue::pendingForReader(std::int32_t slot) const {
  std::int32_t p = pendingBytes(slot) - static_cast<std::int32_t>(kFrameHead);
  return p < 0 ? 0 : p >> shift_;
}

// 2-byte elements are sign-extended into 32 bits. memcpy is used because raw need not be aligned.
void EseDataQueue::unpack(const std::uint8_t* raw, std::int32_t n, std::int32_t* out) const {
  for (std::int32_t i = 0; i < n; ++i) {
    if (shift_ == 1) {
      std::int16_t v;
      std::memcpy(&v, raw + 2 * i, 2);
      out[i] = v;
    } else {
      std::memcpy(&out[i], raw + 4 * i, 4);
    }
  }
}

// 2-byte elements keep the low 16 bits without clamping, so 40000 comes back from unpack as
// -25536.
void EseDataQueue::pack(const std::int32_t* in, std::int32_t n, std::uint8_t* raw) const {
  for (std::int32_t i = 0; i < n; ++i) {
    if (shift_ == 1) {
      auto v = static_cast<std::uint16_t>(in[i]);
      std::memcpy(raw + 2 * i, &v, 2);
    } else {
      std::memcpy(raw + 4 * i, &in[i], 4);
    }
  }
}
