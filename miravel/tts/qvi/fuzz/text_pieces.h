// The speech text fuzz programs' input: pieces of text separated by zero bytes, each added as its own
// text (as ttsrun adds each argument, and a client each qviAddText).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace miravel::tts::fuzz {

inline std::vector<std::string> textPieces(const std::uint8_t* data, std::size_t size, std::size_t most = 8) {
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 0) pieces.back() += static_cast<char>(data[i]);
    else if (pieces.size() < most) pieces.emplace_back();
  }
  return pieces;
}

}  // namespace miravel::tts::fuzz
