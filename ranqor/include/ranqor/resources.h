// The program's image resources. They are drawn by the program itself at first use (plain shapes and
// the drawing library's own lettering) and handed out as PNG data under their resource type and id.
#pragma once

#include <cstdint>
#include <vector>

namespace ranqor {

// PNG data of image resource `id` of `type` ("PNG", "ADS", "PIECES", "WOOD", "MARBLE"); empty when
// the program has no such resource.
std::vector<std::uint8_t> loadResource(int id, const char16_t* type);

// Makes the drawing library load its images from `loadResource`.
void installResources();

}  // namespace ranqor
