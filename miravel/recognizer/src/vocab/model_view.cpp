// The model-block view (phone names, unit lists, decision trees, transition costs) and the
// phone-to-unit converter that walks the trees with left and right context.
#include <cstring>
#include <new>

#include "miravel/recognizer/layout.h"
#include "vocab/vocab.h"

using miravel::recognizer::layout::rdI32;
using miravel::recognizer::layout::rdU16;
using miravel::recognizer::layout::rdU32;

// ---------------------------------------------------------------------------------------------
// EseModelView

namespace {

// Header fields of a model block.
using namespace miravel::recognizer::layout;
constexpr std::int64_t kMaxContext = 1000;  // context extents beyond this are not a model's
// A baseform keeps its phones one byte each: a model of more phones than a byte numbers is no model a
// pronunciation can be written in (the player's has 52), and each phone name is looked up by walking
// the names.
constexpr std::int32_t kMaxPhones = 256;
// A unit's decision tree is walked from its root for every unit converted: deeper than this it is no
// model's (the player's trees have one question at most).
constexpr std::int32_t kMaxTreeDepth = 256;

// A table of `n` entries of `width` bytes at `off` must lie inside the block.
bool fits(const EseBlock& b, std::uint32_t off, std::uint64_t n, std::uint32_t width) {
  return off >= kModelHeaderSize && off <= b.size && n * width <= b.size - off;
}

}  // namespace

std::int32_t EseModelView::attach(const EseBlock& block) {
  if (!block.payload) return ESE_NULL;
  if (block.size < kModelHeaderSize) return ESE_BAD_VOCAB_DATA;
  const std::uint8_t* p = block.payload;
  std::int32_t names = rdI32(p + kMbNames), states = rdI32(p + kMbClasses);
  if (names < 0 || names > kMaxPhones || states < 0) return ESE_BAD_VOCAB_DATA;
  std::uint32_t offNames = rdU32(p + kMbNameText), offUnits = rdU32(p + kMbUnits), offL2S = rdU32(p + kMbLabelState),
                offS2P = rdU32(p + kMbStatePhone), offNameOffs = rdU32(p + kMbNameOffsets),
                offAnswers = rdU32(p + kMbAnswers), offNodes = rdU32(p + kMbNodes), offRoots = rdU32(p + kMbRoots),
                offRanges = rdU32(p + kMbRanges), off68 = rdU32(p + kMbClassTable), off6c = rdU32(p + kMbClassCosts);
  // The phone ranges give the unit list's length; the roots have one word per unit-list entry.
  if (!fits(block, offRanges, static_cast<std::uint64_t>(names) + 1, 2)) return ESE_BAD_VOCAB_DATA;
  std::int32_t prev = 0;
  for (std::int32_t i = 0; i <= names; ++i) {
    std::int32_t r = rdU16(p + offRanges + 2u * i);
    if (r < prev) return ESE_BAD_VOCAB_DATA;
    prev = r;
  }
  std::int32_t unitCount = prev;
  if (!fits(block, offUnits, unitCount, 2) || !fits(block, offRoots, unitCount, 4) ||
      !fits(block, offNameOffs, names, 2) || !fits(block, offNames, 0, 1) || !fits(block, offAnswers, 0, 1) ||
      !fits(block, offNodes, 1, kTreeNodeSize) || !fits(block, offL2S, 0, 2) || !fits(block, offS2P, 0, 2) ||
      !fits(block, off68, 0, 1) || !fits(block, off6c, 0, 1))
    return ESE_BAD_VOCAB_DATA;
  // Node 0 holds the context extents: minus the left one, then the right one.
  const std::int64_t left = -static_cast<std::int64_t>(rdI32(p + offNodes)), right = rdI32(p + offNodes + 4);
  if (left < 0 || left > kMaxContext || right < 0 || right > kMaxContext) return ESE_BAD_VOCAB_DATA;
  // Every name must end inside the block: at or before its last NUL.
  std::uint32_t lastNul = 0;
  while (lastNul < block.size && p[block.size - 1 - lastNul] != 0) ++lastNul;
  lastNul = block.size - lastNul;  // one past the last NUL, 0 when there is none
  for (std::int32_t i = 0; i < names; ++i) {
    std::uint32_t at = offNames + rdU16(p + offNameOffs + 2u * i);
    if (at >= lastNul) return ESE_BAD_VOCAB_DATA;
  }
  block_ = block;
  names_ = names;
  states_ = states;
  count0c_ = rdI32(p + kMbClassLabels);
  value1c_ = static_cast<std::int16_t>(rdU16(p + kMbAbsent));
  silence_ = static_cast<std::int16_t>(rdU16(p + kMbLeadIn));
  boundary_ = static_cast<std::int16_t>(rdU16(p + kMbBoundary));
  count24_ = rdI32(p + kMbContextFlag);
  wide_ = rdI32(p + kMbWide);
  nameStrings_ = p + offNames;
  units_ = p + offUnits;
  unitCount_ = unitCount;
  labelToState_ = p + offL2S;
  stateToPhone_ = p + offS2P;
  nameOffsets_ = p + offNameOffs;
  answers_ = p + offAnswers;
  nodes_ = p + offNodes;
  nodeCount_ = static_cast<std::int32_t>((block.size - offNodes) / kTreeNodeSize);
  roots_ = p + offRoots;
  ranges_ = p + offRanges;
  table68_ = p + off68;
  table6c_ = p + off6c;
  return 0;
}

std::int32_t EseModelView::transitionCosts(std::int32_t label, std::int32_t* self, std::int32_t* forward) const {
  if (!attached()) return ESE_NULL;
  const std::uint8_t* end = block_.payload + block_.size;
  if (label < 0 || label >= count0c_ || static_cast<std::size_t>(end - table68_) / 2 <= static_cast<std::size_t>(label))
    return ESE_BAD_VOCAB_DATA;
  std::uint32_t cls = rdU16(table68_ + 2u * static_cast<std::uint32_t>(label));
  if (static_cast<std::size_t>(end - table6c_) / 8 <= cls) return ESE_BAD_VOCAB_DATA;
  if (self) *self = rdI32(table6c_ + 8u * cls);
  if (forward) *forward = rdI32(table6c_ + 8u * cls + 4);
  return 0;
}

std::int32_t EseModelView::findName(const char* name, std::size_t length) const {
  if (!attached() || !name) return -1;
  for (std::int32_t i = 0; i < names_; ++i) {
    const char* s = phoneName(i);
    if (std::strlen(s) == length && std::memcmp(s, name, length) == 0) return i;
  }
  return -1;
}

const char* EseModelView::phoneName(std::int32_t i) const {
  if (!attached() || i < 0 || i >= names_) return nullptr;
  return reinterpret_cast<const char*>(nameStrings_ + rdU16(nameOffsets_ + 2u * static_cast<std::uint32_t>(i)));
}

void EseModelView::contextExtents(std::int32_t* left, std::int32_t* right) const {
  std::int32_t l = 0, r = 0;
  if (attached()) {
    l = -rdI32(nodes_);
    r = rdI32(nodes_ + 4);
  }
  if (left) *left = l < 0 ? 0 : l;
  if (right) *right = r < 0 ? 0 : r;
}

std::int32_t EseModelView::rootOf(std::int32_t entry) const {
  if (entry < 0 || entry >= unitCount_) return 0;
  return rdI32(roots_ + 4u * static_cast<std::uint32_t>(entry));
}

std::int32_t EseModelView::convert(std::int32_t count, const std::uint16_t* phones, std::uint16_t* out,
                                   std::int32_t outRoom, std::int32_t before, std::int32_t after) const {
  if (!attached()) return ESE_NULL;
  if (count <= 0) return 0;
  if (!phones || !out) return ESE_NULL;
  // The answers table runs to the block's end.
  const std::uint32_t answersSize = static_cast<std::uint32_t>(block_.payload + block_.size - answers_);
  std::int32_t written = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t p = phones[i];
    if (p >= names_) return ESE_BAD_VOCAB_DATA;
    std::int32_t from = rdU16(ranges_ + 2u * p), to = rdU16(ranges_ + 2u * (p + 1));
    if (from >= to) continue;
    std::int32_t first = static_cast<std::int16_t>(rdU16(units_ + 2u * from));
    if (first < 0 || rootOf(first) <= 0) continue;
    std::int32_t prevEntry = -1, prevLeaf = 0;
    for (std::int32_t k = from; k < to; ++k) {
      std::int32_t e = static_cast<std::int16_t>(rdU16(units_ + 2u * k));
      std::int32_t leaf;
      if (e == prevEntry) {
        leaf = prevLeaf;
      } else {
        std::int32_t node = rootOf(e);
        // An entry without a tree after the first one produces nothing.
        if (node <= 0) continue;
        for (std::int32_t steps = 0;; ++steps) {
          if (node <= 0 || node >= nodeCount_ || steps > kMaxTreeDepth) return ESE_BAD_VOCAB_DATA;
          const std::uint8_t* n = nodes_ + kTreeNodeSize * static_cast<std::uint32_t>(node);
          std::int32_t q = rdI32(n + 8);
          if (q == -1) {
            leaf = rdU16(n + 12);
            break;
          }
          const std::int64_t at = static_cast<std::int64_t>(i) + rdI32(n + 12);
          if (q < 0 || at < -before || at >= static_cast<std::int64_t>(count) + after) return ESE_BAD_VOCAB_DATA;
          std::uint64_t a = static_cast<std::uint64_t>(phones[at]) + static_cast<std::uint32_t>(q);
          if (a >= answersSize) return ESE_BAD_VOCAB_DATA;
          node = answers_[a] ? rdI32(n + 4) : rdI32(n);
        }
        prevEntry = e;
        prevLeaf = leaf;
      }
      if (written >= outRoom) return ESE_BAD_VOCAB_DATA;
      out[written++] = static_cast<std::uint16_t>(leaf);
    }
  }
  return written;
}

// ---------------------------------------------------------------------------------------------
// EsePhoneConverter

std::int32_t EsePhoneConverter::init(const EseModelView* view) {
  if (!buf_.empty()) return 0;
  if (!view || !view->attached()) return ESE_NO_MEMORY;
  std::int32_t l = 0, r = 0;
  view->contextExtents(&l, &r);
  std::size_t units = static_cast<std::size_t>(l) + 2u * r + kEseMaxPhones;
  if (view->wide()) units *= 2;
  try {
    buf_.assign(units, 0);
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
  view_ = view;
  left_ = l;
  right_ = r;
  rightBase_ = l + r + (view->wide() ? 2 * kEseMaxPhones : kEseMaxPhones) - 1;
  setContext(0, nullptr, 0);
  return 0;
}

std::uint16_t EsePhoneConverter::contextAt(std::int32_t index) const {
  if (buf_.empty()) return 0;
  if (index < 0 && -index <= left_) return buf_[static_cast<std::size_t>(left_ + index)];
  if (index > 0 && index <= right_) return buf_[static_cast<std::size_t>(rightBase_ + index)];
  return 0;
}

std::int32_t EsePhoneConverter::setContext(std::int32_t side, const std::uint8_t* phones, std::int32_t count) {
  if (buf_.empty()) return ESE_NULL;
  if (side == 0) {
    for (std::int32_t i = 0; i < left_; ++i) buf_[static_cast<std::size_t>(i)] = 0;
    for (std::int32_t i = 1; i <= right_; ++i) buf_[static_cast<std::size_t>(rightBase_ + i)] = 0;
    if (left_ > 0) buf_[static_cast<std::size_t>(left_ - 1)] = static_cast<std::uint16_t>(view_->boundaryPhone());
    return 0;
  }
  if (side > 0) return 0;  // the right context is never set
  if (-side > left_) return 0;
  std::int32_t at = side;
  auto put = [&](std::uint16_t v) {
    if (at < -left_) return false;
    buf_[static_cast<std::size_t>(left_ + at)] = v;
    --at;
    return true;
  };
  bool room = put(static_cast<std::uint16_t>(view_->boundaryPhone()));
  for (std::int32_t i = count - 1; room && phones && i >= 0; --i) {
    room = put(phones[i]);
    if (room && view_->wide()) room = put(0);
  }
  std::int32_t next = at;
  if (side == -1)
    for (std::int32_t k = at; k >= -left_; --k) buf_[static_cast<std::size_t>(left_ + k)] = 0;
  return next < -left_ ? 0 : next;
}

std::int32_t EsePhoneConverter::convert(const std::uint8_t* phones, std::int32_t count, std::uint16_t* out,
                                        std::int32_t outRoom) {
  if (buf_.empty()) return ESE_NULL;
  if (count < 0 || count > kEseMaxPhones) return ESE_BAD_PHONES;
  if (count > 0 && !phones) return ESE_NULL;
  const bool wide = view_->wide();
  const std::int32_t units = wide ? 2 * count : count;
  std::uint16_t* start = buf_.data() + left_;
  for (std::int32_t i = 0; i < count; ++i) {
    if (wide) {
      start[2 * i] = phones[i];
      start[2 * i + 1] = 0;
    } else {
      start[i] = phones[i];
    }
  }
  // The right context follows the phones (the buffer has room for R behind the longest run).
  for (std::int32_t i = 1; i <= right_; ++i) start[units + i - 1] = buf_[static_cast<std::size_t>(rightBase_ + i)];
  return view_->convert(units, start, out, outRoom, left_, right_);
}

void EsePhoneConverter::free() {
  std::vector<std::uint16_t>().swap(buf_);
  view_ = nullptr;
  left_ = right_ = rightBase_ = 0;
}
