// Numeric external functions that rule procedures call directly: table look-ups with clamping and
// interpolation, a fixed-point gain, a level-dependent scaling and an integer remainder. Operands are
// 16-bit or 32-bit number variables; results are stored at the result variable's width. Each returns 0.
#pragma once

#include <cstdint>

#include "miravel/tts/runtime/runtime.h"

namespace miravel::tts {

int extLookup100(RuleRuntime& rt, RuleValue& x, RuleValue& r);
int extLookup150(RuleRuntime& rt, RuleValue& x, RuleValue& r);
int extLogRatioDivide(RuleRuntime& rt, RuleValue& a, RuleValue& b, RuleValue& c, RuleValue& d, RuleValue& r);
int extGainScale(RuleRuntime& rt, RuleValue& v, RuleValue& k, RuleValue& c, RuleValue& r);
int extLevelScale(RuleRuntime& rt, RuleValue& level, RuleValue& a, RuleValue& b);
int extRemainder(RuleRuntime& rt, RuleValue& a, RuleValue& b, RuleValue& r);

// Interpolated look-up in the log table.
std::int16_t logLookup(std::int32_t x);

// Copies a 16-bit or 32-bit number variable into `out` as kind -4 or -3 (widening sign-extends,
// narrowing keeps the low half); other kinds leave `out` unchanged.
void fieldValueGet(const RuleValue& v, void* out, std::int16_t kind);
// The reverse: stores a 16-bit or 32-bit value into a number variable.
void fieldValueSet(const void* in, std::int16_t kind, RuleValue& v);

}  // namespace miravel::tts
