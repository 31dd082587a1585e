#pragma once

#include <cstdint>

namespace gd104 {

// Glyphs of the library's own font; characters outside ' '..'~' are drawn as '?'.
extern const std::uint8_t kBuiltinFont[95][5];
constexpr int kBuiltinAdvance = 6;
constexpr int kBuiltinHeight = 8;

}  // namespace gd104
