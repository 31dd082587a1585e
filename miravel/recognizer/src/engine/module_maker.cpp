// The modules the chain manager makes: the engine's own. Alone in its file, so that a test program
// that links its own eseMakeModule leaves this one out of the link.
#include "engine/engine.h"

std::int32_t eseMakeModule(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                           const EseBlockFinder& finder, EseModule** out) {
  return eseMakeBuiltInModule(kind, ownerHandle, block, finder, out);
}
