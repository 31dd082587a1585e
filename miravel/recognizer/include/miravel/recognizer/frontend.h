// The recognizer's front end (chain element kind 1) as a module maker for the chain manager:
// it turns captured samples into fixed-point feature frames and passes on only the frames that
// its speech detector flags, with utterance markers.
#pragma once

#include <cstdint>

#include "miravel/recognizer/engine.h"

// Makes and initialises the front end from its block (kind 1 only; other kinds give -78). The
// speech detector (block 9), feature normalizer (block 10) and, when the front-end block asks
// for pitch, the pitch tracker (block 13) are found through the finder. 0, or -78 for a missing,
// truncated or inconsistent block, -10 out of memory.
std::int32_t eseMakeFrontEnd(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                             const EseBlockFinder& finder, EseModule** out);
