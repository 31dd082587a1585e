#include "passthrough.h"

#include <new>

#include "miravel/recognizer/layout.h"

std::atomic<int> gPassResults{0};
std::atomic<int> gPassLastFrames{0};

std::int32_t PassThroughModule::init(const EseBlock& b) {
  EseModule::init(b);
  if (b.size < 4) return ESE_NO_RESOURCE;
  unit_ = static_cast<std::int32_t>(recog_layout::rdU32(b.payload));
  return unit_ > 0 && unit_ <= 4096 ? 0 : ESE_NO_RESOURCE;
}

std::int32_t PassThroughModule::transform(const std::int32_t* in, std::int32_t n, std::int32_t, std::int32_t* out) {
  ++frames_;
  for (std::int32_t i = 0; i < n; ++i) out[i] = in[i];
  return n;
}

void PassThroughModule::finish(std::int32_t, bool micOff) {
  if (micOff) return;
  gPassLastFrames = frames_;
  ++gPassResults;
  broadcastResult(0, 0, 0, nullptr, frames_);
  frames_ = 0;
}

void installPassThroughModules() {
  EseChainManager::setModuleMaker([](std::int32_t kind, std::int32_t owner, const EseBlock& block,
                                     const EseBlockFinder&, EseModule** out) -> std::int32_t {
    auto* m = new (std::nothrow) PassThroughModule(kind, owner);
    if (!m) return ESE_NO_MEMORY;
    std::int32_t rc = m->init(block);
    if (rc != 0) {
      delete m;
      return rc;
    }
    *out = m;
    return 0;
  });
}
