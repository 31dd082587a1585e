// Token pool: fixed-size blocks handed out downward from their end, one reference count per block, a
// free list of empty blocks (cut back to ten when the chart is cleared or reset), and ten mark slots that drop the
// chart back to a saved point.
#include "miravel/tts/runtime/runtime.h"

#include "internal.h"

#include <cstring>

namespace miravel::tts {
namespace {

constexpr std::int32_t kHeaderWord = 8;  // each piece is preceded by its block's address

// Rounds up to a multiple of 8: 13 gives 16, and 16 stays 16.
std::int32_t roundUp8(std::int32_t n) { return (n + 7) & ~7; }

// A block from the free list is reused whatever its size, so the caller must check b->size and not
// assume the size it asked for.
PoolBlock* makeBlock(RuleRuntime& rt, std::int32_t size) {
  RuleWorkArea& w = *rt.work;
  if (w.freeBlocks) {
    PoolBlock* b = w.freeBlocks;
    w.freeBlocks = b->next;
    --w.freeBlockCount;
    b->prev = b->next = nullptr;
    b->fill = 0;
    b->refs = 0;
    return b;
  }
  auto* b = static_cast<PoolBlock*>(rt.alloc->allocate(sizeof(PoolBlock)));
  if (!b) return nullptr;
  b->storage = static_cast<std::uint8_t*>(rt.alloc->allocate(static_cast<std::size_t>(size)));
  if (!b->storage) {
    rt.alloc->release(b);
    return nullptr;
  }
  b->size = size;
  b->prev = b->next = nullptr;
  b->fill = 0;
  b->refs = 0;
  return b;
}

void destroyBlock(RuleRuntime& rt, PoolBlock* b) {
  rt.alloc->release(b->storage);
  rt.alloc->release(b);
}

// Works only on pointers returned by poolAlloc, since it reads the block address stored just
// before the piece.
PoolBlock* blockOf(const void* piece) {
  PoolBlock* b;
  std::memcpy(&b, static_cast<const std::uint8_t*>(piece) - kHeaderWord, sizeof b);
  return b;
}

std::uint8_t* lastPiece(const PoolBlock* b) { return b->storage + b->size - b->fill + kHeaderWord; }

void freeChain(RuleRuntime& rt) {
  RuleWorkArea& w = *rt.work;
  PoolBlock* b = w.poolFirst;
  while (b) {
    PoolBlock* next = b->next;
    destroyBlock(rt, b);
    b = next;
  }
  w.poolFirst = w.poolCurrent = nullptr;
}

}  // namespace

// Overwrites the chain's head without freeing it, so an existing chain has to be freed first, as
// poolReset does. All mark slots are emptied.
int poolInit(RuleRuntime& rt, std::int32_t blockSize) {
  RuleWorkArea& w = *rt.work;
  PoolBlock* b = makeBlock(rt, blockSize);
  if (!b) return 0;
  w.poolFirst = w.poolCurrent = b;
  w.blockSize = blockSize;
  for (PoolMark& m : w.marks) m = PoolMark{};
  return 1;
}

void* poolAlloc(RuleRuntime& rt, std::int32_t n) {
  RuleWorkArea& w = *rt.work;
  if (!w.poolCurrent || n < 0) return nullptr;
  // The header counts towards the request: n = 20 gives 28, rounded to 32. In an empty 4096-byte
  // block the header then lies at 4064 and the caller gets 4072; the next piece goes below it.
  std::int32_t request = roundUp8(n + kHeaderWord);
  PoolBlock* b = w.poolCurrent;
  if (b->fill + request > b->size) {
    if (request > w.blockSize) return nullptr;
    PoolBlock* nb = makeBlock(rt, w.blockSize);
    if (!nb) return nullptr;
    if (request > nb->size) {  // a reused block smaller than asked
      nb->next = w.freeBlocks;
      w.freeBlocks = nb;
      ++w.freeBlockCount;
      return nullptr;
    }
    nb->prev = b;
    b->next = nb;
    w.poolCurrent = b = nb;
  }
  b->fill += request;
  std::uint8_t* piece = b->storage + b->size - b->fill;
  std::memcpy(piece, &b, sizeof b);
  ++b->refs;
  return piece + kHeaderWord;
}

void poolRelease(RuleRuntime& rt, void* piece) {
  if (!piece) return;
  RuleWorkArea& w = *rt.work;
  PoolBlock* b = blockOf(piece);
  // Space comes back only when the block's last piece is released; until then fill stays as it is.
  if (--b->refs > 0) return;
  // The current block stays in the chain and is filled again from its end, so poolCurrent remains
  // valid.
  if (b == w.poolCurrent) {
    b->fill = 0;
    return;
  }
  if (b->prev) b->prev->next = b->next;
  else w.poolFirst = b->next;
  if (b->next) b->next->prev = b->prev;
  b->prev = nullptr;
  b->next = w.freeBlocks;
  w.freeBlocks = b;
  ++w.freeBlockCount;
}

// Walks a pointer to the link rather than to the block, so cutting at the head and cutting further
// down need no separate cases.
void detail::poolTrimFreeList(RuleRuntime& rt) {
  RuleWorkArea& w = *rt.work;
  PoolBlock** link = &w.freeBlocks;
  for (int kept = 0; *link && kept < kPoolFreeListMax; ++kept) link = &(*link)->next;
  while (PoolBlock* b = *link) {
    *link = b->next;
    destroyBlock(rt, b);
    --w.freeBlockCount;
  }
}

// Invalidates every piece and mark. The chain's blocks are destroyed, not put on the free list,
// but the new first block may come from that list.
int poolReset(RuleRuntime& rt) {
  freeChain(rt);
  detail::poolTrimFreeList(rt);
  return poolInit(rt, rt.work->blockSize);
}

// The key is the address of the newest piece in the current block, and poolRestoreMark must be
// given that same address. Returns 0 when all slots are taken.
int poolSaveMark(RuleRuntime& rt) {
  RuleWorkArea& w = *rt.work;
  for (PoolMark& m : w.marks) {
    if (!m.free) continue;
    m.block = w.poolCurrent;
    m.fill = w.poolCurrent->fill;
    m.refs = w.poolCurrent->refs;
    m.key = lastPiece(w.poolCurrent);
    m.free = false;
    return 1;
  }
  return 0;
}

// Destroys the blocks added after the mark and puts back the saved fill and count: if 32 bytes and
// 1 piece were saved and the block has grown to 96 and 3, it returns to 32 and 1. The marked block
// must still be in the chain. Without release the slot stays taken and can be restored again.
void poolRestoreMark(RuleRuntime& rt, const void* key, bool release) {
  RuleWorkArea& w = *rt.work;
  for (PoolMark& m : w.marks) {
    if (m.free || m.key != key) continue;
    PoolBlock* b = w.poolCurrent;
    while (b && b != m.block) {
      PoolBlock* prev = b->prev;
      destroyBlock(rt, b);
      b = prev;
    }
    m.block->next = nullptr;
    w.poolCurrent = m.block;
    m.block->fill = m.fill;
    m.block->refs = m.refs;
    if (release) m.free = true;
    return;
  }
}

// Also frees the backtrack stack, so a new start has to set up both.
void poolFreeAll(RuleRuntime& rt) {
  if (!rt.work) return;
  RuleWorkArea& w = *rt.work;
  while (w.freeBlocks) {
    PoolBlock* next = w.freeBlocks->next;
    destroyBlock(rt, w.freeBlocks);
    w.freeBlocks = next;
  }
  w.freeBlockCount = 0;
  freeChain(rt);
  stackFree(rt);
}

std::int32_t chartTokenIndex(const RuleRuntime& rt, const void* node) {
  if (!node) return -1;
  const RuleWorkArea& w = *rt.work;
  const PoolBlock* target = blockOf(node);
  std::int32_t place = 0;
  for (const PoolBlock* b = w.poolFirst; b; b = b->next, ++place) {
    if (b != target) continue;
    // Nodes are numbered from the block's end. With nodeSize 64 and 4096-byte blocks, the first
    // node is at 4040, so 4095 - 4040 = 55 gives 0; the next, at 3976, gives 119 / 64 = 1. The
    // second block's numbers start at 64.
    auto distance = static_cast<std::int32_t>(b->storage + b->size - 1 - static_cast<const std::uint8_t*>(node));
    return place * (w.blockSize / w.nodeSize) + distance / w.nodeSize;
  }
  // A node whose block has gone to the free list gives -2, which callers can tell from -1 for null
  // or a block in neither list.
  for (const PoolBlock* b = w.freeBlocks; b; b = b->next)
    if (b == target) return -2;
  return -1;
}

int poolChainLength(const RuleRuntime& rt) {
  int n = 0;
  for (const PoolBlock* b = rt.work->poolFirst; b; b = b->next) ++n;
  return n;
}

int poolFreeListLength(const RuleRuntime& rt) { return rt.work->freeBlockCount; }

}  // namespace miravel::tts
