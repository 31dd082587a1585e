/*
 * Arithmetic functions that rules call with cells as arguments. The ext functions read their
 * inputs through get32, compute in 32 bits and store through set32, so short and long cells can be
 * mixed; they return 0. Table indexes are clamped before use.
 */
#include "miravel/tts/runtime/externals.h"

#include <algorithm>
#include <cstring>

namespace miravel::tts {
namespace {

#include "numeric_tables.inc"

std::int32_t get32(const RuleValue& v) {
  // A cell that is neither short nor long leaves this 0 in place.
  std::int32_t x = 0;
  fieldValueGet(v, &x, kKindLong);
  return x;
}

void set32(RuleValue& v, std::int32_t x) { fieldValueSet(&x, kKindLong, v); }

std::int32_t clampTo(std::int32_t x, std::int32_t lo, std::int32_t hi) { return std::clamp(x, lo, hi); }

}  // namespace

void fieldValueGet(const RuleValue& v, void* out, std::int16_t kind) {
  std::int32_t value;
  if (v.kind == kKindShort) value = static_cast<const ShortCell&>(v).value;
  else if (v.kind == kKindLong) value = static_cast<const LongCell&>(v).value;
  else return;
  if (kind == kKindShort) {
    auto s = static_cast<std::int16_t>(value);
    std::memcpy(out, &s, 2);
  } else if (kind == kKindLong) {
    std::memcpy(out, &value, 4);
  }
}

void fieldValueSet(const void* in, std::int16_t kind, RuleValue& v) {
  std::int32_t value;
  if (kind == kKindShort) {
    std::int16_t s;
    std::memcpy(&s, in, 2);
    value = s;
  } else if (kind == kKindLong) {
    std::memcpy(&value, in, 4);
  } else {
    return;
  }
  // A short cell keeps just the low 16 bits of a larger value.
  if (v.kind == kKindShort) static_cast<ShortCell&>(v).value = static_cast<std::int16_t>(value);
  else if (v.kind == kKindLong) static_cast<LongCell&>(v).value = value;
}

std::int16_t logLookup(std::int32_t x) {
  x = clampTo(x, 0, 4208);
  std::int32_t i = x / 16, f = x % 16;
  // An exact entry returns early, so at the upper limit, 4208, entry 263 is used without reading a
  // 264th. Otherwise the result lies between two entries: 40 gives i = 2 and f = 8, halfway from
  // entry 2 to entry 3.
  if (f == 0) return kLogTable[i];
  return static_cast<std::int16_t>(kLogTable[i] + (((kLogTable[i + 1] - kLogTable[i]) * f) >> 4));
}

int extLookup100(RuleRuntime&, RuleValue& x, RuleValue& r) {
  set32(r, kRisingTable[clampTo(get32(x), 0, 100)]);
  return 0;
}

int extLookup150(RuleRuntime&, RuleValue& x, RuleValue& r) {
  set32(r, kFallingTable[clampTo(get32(x), 0, 150)]);
  return 0;
}

int extLogRatioDivide(RuleRuntime&, RuleValue& a, RuleValue& b, RuleValue& c, RuleValue& d, RuleValue& r) {
  std::int32_t bv = get32(b);
  std::int32_t product = get32(c) * get32(d);
  // The second point, bv + step, is kept positive: with b = 10 a product of 5 leads to 15, while a
  // product of -30 is replaced by a step of 10, which leads to 20.
  std::int32_t step = bv + product > 0 ? static_cast<std::int16_t>(product) : 20 - bv;
  std::int32_t divisor = get32(a);
  if (static_cast<std::int16_t>(step) == 0 || divisor == 0) {  // no division by zero: the result is 0
    set32(r, 0);
    return 0;
  }
  std::int32_t diff = logLookup(bv) - logLookup(bv + step);
  set32(r, diff / divisor);
  return 0;
}

int extGainScale(RuleRuntime&, RuleValue& v, RuleValue& k, RuleValue& c, RuleValue& r) {
  std::int32_t kv = get32(k);
  std::int32_t vv = get32(v);
  if (kv == 0) {
    set32(r, vv);
    return 0;
  }
  std::int32_t i = clampTo(get32(c) * kv, 0, 127);
  std::int32_t p = kGainTable[i] * vv;
  // The gain has 14 fraction bits, so an entry of 16384 would leave the value unchanged. From 1 <<
  // 29 on, the shift would give 32768 or more, above the short range.
  set32(r, p >= (1 << 29) ? 32767 : (p >> 14));
  return 0;
}

int extLevelScale(RuleRuntime&, RuleValue& level, RuleValue& a, RuleValue& b) {
  std::int32_t L = clampTo(get32(level), 1, 9);
  set32(a, (kLevelTable[L] * get32(a)) >> 7);
  // The percentage peaks at level 5: level 3 gives 98, level 5 gives 100 and level 9 gives 96.
  // Both a and b are changed in place.
  std::int32_t pct = L < 5 ? 95 + L : 105 - L;
  set32(b, (pct * get32(b)) / 100);
  return 0;
}

int extRemainder(RuleRuntime&, RuleValue& a, RuleValue& b, RuleValue& r) {
  std::int32_t av = get32(a), bv = get32(b);
  std::int32_t result = 0;  // a divisor of 0 gives 0
  // The lowest 32-bit number divided by -1 overflows, so -1 gets its known remainder, 0, without a
  // division. The sign follows a: -7 and 3 give -1.
  if (bv != 0) result = (bv == -1) ? 0 : av % bv;
  set32(r, result);
  return 0;
}

}  // namespace miravel::tts
