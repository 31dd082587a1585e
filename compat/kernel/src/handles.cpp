// The handle table: a handle names a slot of the table and the slot's generation, so that looking one
// up touches only that slot (one atomic step in, one out), and a closed handle fails even after its slot
// holds another object.
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "compat/base/wtext.h"
#include "compat/kernel/errors.h"
#include "internal.h"

namespace orv::kernel {

// A look-up counts itself in while it uses the slot's object, so that the handle's close, which moves the
// generation on first, waits for the look-ups that came before it to end before the object goes.
struct Slot {
  // The generation of the handle the slot holds (or of the next one while empty) in the high half; the
  // look-ups under way in the low half.
  std::atomic<std::uint64_t> state{0};
  std::atomic<Object*> raw{nullptr};  // the object while a handle names it
  std::shared_ptr<Object> object;     // changed only while no handle names the slot
};

namespace {

// A handle is ((generation << 20) | (slot + 1)) << 2: 20 bits of slot and 9 of generation keep it below
// 2^31, clear of the registry's predefined keys and of the pseudo handles near -1.
constexpr unsigned kSlotBits = 20;
constexpr unsigned kGenerationBits = 9;
constexpr std::uint32_t kSlots = (1u << kSlotBits) - 1;  // slot + 1 must fit in its bits
constexpr std::uint32_t kGenerationMask = (1u << kGenerationBits) - 1;
constexpr std::uint32_t kChunkSlots = 1024;
constexpr std::uint32_t kChunks = (kSlots + kChunkSlots - 1) / kChunkSlots;
// A closed slot is taken again only once this many others are free (oldest first), so that a handle's
// value comes back only after kReuseAfter << kGenerationBits (some eight million) handles.
constexpr std::size_t kReuseAfter = 16384;

// The slots, a chunk at a time as they are first used. Plain words made before any code runs and never
// destroyed: a look-up reads them without a lock.
std::atomic<Slot*> g_chunks[kChunks];

struct Table {
  std::mutex lock;          // taken when a handle is made or closed, never to look one up
  std::uint32_t fresh = 0;  // slots below this have been used
  std::deque<std::uint32_t> free;
  std::map<std::u16string, std::weak_ptr<Object>> named;
};

// Never destroyed: static initialisers and exit routines of the programs use handles too.
Table& table() {
  static Table* t = new Table;
  return *t;
}

HANDLE encode(std::uint32_t slot, std::uint32_t generation) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(((generation << kSlotBits) | (slot + 1)) << 2));
}

// Where a handle points: its slot, by address and number, and the generation of the handle there.
struct Located {
  Slot* slot = nullptr;  // null for a value that is no handle
  std::uint32_t number = 0;
  std::uint32_t generation = 0;
};

inline Located decode(HANDLE handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value == 0 || (value & 3) != 0 || value >= (std::uintptr_t{1} << (kSlotBits + kGenerationBits + 2))) return {};
  const auto bits = static_cast<std::uint32_t>(value >> 2);
  const std::uint32_t number = (bits & ((1u << kSlotBits) - 1)) - 1;
  if (number >= kSlots) return {};
  Slot* chunk = g_chunks[number / kChunkSlots].load(std::memory_order_acquire);
  if (!chunk) return {};
  return Located{&chunk[number % kChunkSlots], number, bits >> kSlotBits};
}

constexpr std::uint64_t kLookUps = 0xFFFFFFFFu;

std::uint32_t generationOf(std::uint64_t state) { return static_cast<std::uint32_t>(state >> 32); }

Slot& slotAt(std::uint32_t slot) {
  return g_chunks[slot / kChunkSlots].load(std::memory_order_relaxed)[slot % kChunkSlots];
}

__attribute__((tls_model("initial-exec"))) thread_local DWORD t_lastError = 0;

}  // namespace

HANDLE newHandle(std::shared_ptr<Object> object) {
  Table& t = table();
  std::uint32_t slot;
  {
    std::lock_guard<std::mutex> lock(t.lock);
    if (t.free.size() > kReuseAfter || (t.fresh == kSlots && !t.free.empty())) {
      slot = t.free.front();
      t.free.pop_front();
    } else if (t.fresh < kSlots) {
      slot = t.fresh++;
      std::atomic<Slot*>& chunk = g_chunks[slot / kChunkSlots];
      if (!chunk.load(std::memory_order_relaxed)) chunk.store(new Slot[kChunkSlots], std::memory_order_release);
    } else {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  Slot& s = slotAt(slot);
  Object* raw = object.get();
  s.object = std::move(object);
  s.raw.store(raw, std::memory_order_release);
  return encode(slot, generationOf(s.state.load(std::memory_order_acquire)));
}

std::shared_ptr<Object> fromHandle(HANDLE handle) {
  HandleHold held(handle);
  return held.share();
}

HandleHold::HandleHold(HANDLE handle) {
  const Located n = decode(handle);
  if (!n.slot) return;
  const std::uint64_t state = n.slot->state.fetch_add(1, std::memory_order_acquire);
  Object* object = generationOf(state) == n.generation ? n.slot->raw.load(std::memory_order_acquire) : nullptr;
  if (!object) {
    n.slot->state.fetch_sub(1, std::memory_order_release);
    return;
  }
  slot_ = n.slot;
  object_ = object;
}

HandleHold::~HandleHold() {
  if (slot_) slot_->state.fetch_sub(1, std::memory_order_release);
}

std::shared_ptr<Object> HandleHold::share() const { return slot_ ? slot_->object : nullptr; }

std::shared_ptr<Object> removeHandle(HANDLE handle) {
  const Located n = decode(handle);
  if (!n.slot) return nullptr;
  Slot& s = *n.slot;
  std::uint64_t state = s.state.load(std::memory_order_acquire);
  do {
    if (generationOf(state) != n.generation || !s.raw.load(std::memory_order_acquire)) return nullptr;
  } while (!s.state.compare_exchange_weak(
      state, (std::uint64_t{(n.generation + 1) & kGenerationMask} << 32) | (state & kLookUps),
      std::memory_order_acq_rel, std::memory_order_acquire));
  // Look-ups of the old generation end after a short use; newer ones leave again at once.
  for (unsigned i = 1; (s.state.load(std::memory_order_acquire) & kLookUps) != 0; ++i) {
    if (i % 64 == 0) sched_yield();
    else __builtin_ia32_pause();
  }
  s.raw.store(nullptr, std::memory_order_relaxed);
  std::shared_ptr<Object> o = std::move(s.object);
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.lock);
  t.free.push_back(n.number);
  return o;
}

std::shared_ptr<Object> findOrAddNamedObject(LPCWSTR name, std::shared_ptr<Object> fresh, bool* existed) {
  *existed = false;
  if (!name || !*name) return fresh;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.lock);
  std::u16string key(name);
  auto it = t.named.find(key);
  if (it != t.named.end()) {
    if (std::shared_ptr<Object> old = it->second.lock()) {
      *existed = true;
      Object& o = *old;
      Object& f = *fresh;
      return typeid(o) == typeid(f) ? old : nullptr;
    }
  }
  t.named[key] = fresh;
  return fresh;
}

}  // namespace orv::kernel

DWORD GetLastError() { return orv::kernel::t_lastError; }
void SetLastError(DWORD error) { orv::kernel::t_lastError = error; }

BOOL CloseHandle(HANDLE handle) {
  if (handle == reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2))) return TRUE;  // current thread
  std::shared_ptr<orv::kernel::Object> o = orv::kernel::removeHandle(handle);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;  // the object goes when its last reference does
}
