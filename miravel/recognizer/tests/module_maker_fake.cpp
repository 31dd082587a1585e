// The chain manager's modules in tests: the maker a test sets, then the engine's own.
#include "module_maker_fake.h"

namespace {
EseModuleMaker gMaker = nullptr;
}  // namespace

void setModuleMaker(EseModuleMaker maker) { gMaker = maker; }

std::int32_t initMadeModule(EseModule* made, const EseBlock& block, EseModule** out) {
  if (!made) return ESE_NO_MEMORY;
  if (std::int32_t rc = made->init(block)) {
    delete made;
    return rc;
  }
  *out = made;
  return 0;
}

std::int32_t eseMakeModule(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                           const EseBlockFinder& finder, EseModule** out) {
  if (gMaker) {
    const std::int32_t rc = gMaker(kind, ownerHandle, block, finder, out);
    if (rc != kEseBuiltInModule) return rc;
  }
  return eseMakeBuiltInModule(kind, ownerHandle, block, finder, out);
}
