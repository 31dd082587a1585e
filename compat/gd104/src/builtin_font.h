#pragma once

#include <cstdint>

namespace orv::gd104 {

// Characters outside ' '..'~' are drawn as '?'.
extern const std::uint8_t kBuiltinFont[95][5];
extern const std::uint8_t kCompactFont[95][5];
constexpr int kCompactAdvance = 4;
constexpr int kCompactHeight = 6;

}  // namespace orv::gd104
