// File helpers shared inside the engine.
#pragma once

#include <string>

namespace velodrift::engine {

// Puts the file source in the place of target in one step (both device paths); false when the
// platform refuses.
bool replaceFile(const std::u16string& source, const std::u16string& target);

}  // namespace velodrift::engine
