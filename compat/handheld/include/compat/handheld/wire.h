// What both sides of dockwyn's command protocol hold to, the plug-in and the handheld alike: the bounds of
// its fields and of the names a card gives its tracks.
#pragma once

#include <cstddef>

namespace orv::handheld::wire {

// The most bytes (of the handheld's Windows-1252 text) of a name or a text on the wire: a track's name, its
// display text, a card's name. Each is kept in a field of 256 bytes with its terminator.
inline constexpr std::size_t kMostText = 255;
// The most data bytes of one WriteData block.
inline constexpr std::size_t kMostBlockData = 4072;
// The highest number a name is given to tell it from one the card holds already: " (2)" to " (9999)".
inline constexpr unsigned kMostCopies = 9999;

}  // namespace orv::handheld::wire
