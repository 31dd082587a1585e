/*
 * Keeps the pass-through decoder's vocabulary list and has the test program make pass-through
 * modules instead of the engine's own. installPassThroughModules() sets a process-wide maker, so
 * it must run before the modules are made. A vocabulary is found by its set and number together.
 */
#include "passthrough.h"

#include <new>

#include "module_maker_fake.h"

std::atomic<int> gPassResults{0};
std::atomic<int> gPassLastFrames{0};

// The pointer leads into slots_ and holds only until the next install or uninstall, which may move
// the entries.
PassThroughDecoder::Slot* PassThroughDecoder::find(std::int32_t set, std::int32_t vocab) {
  for (auto& s : slots_)
    if (s.set == set && s.vocab == vocab) return &s;
  return nullptr;
}
std::int32_t PassThroughDecoder::installVocab(std::int32_t set, std::int32_t vocab) {
  if (find(set, vocab)) return -68;
  slots_.push_back({set, vocab, false});
  return 0;
}
std::int32_t PassThroughDecoder::uninstallVocab(std::int32_t set, std::int32_t vocab) {
  for (auto it = slots_.begin(); it != slots_.end(); ++it)
    if (it->set == set && it->vocab == vocab) {
      slots_.erase(it);
      return 0;
    }
  return -68;
}
std::int32_t PassThroughDecoder::enableVocab(std::int32_t set, std::int32_t vocab) {
  Slot* s = find(set, vocab);
  if (!s) return -68;
  s->enabled = true;
  return 0;
}
std::int32_t PassThroughDecoder::disableVocab(std::int32_t set, std::int32_t vocab) {
  Slot* s = find(set, vocab);
  if (!s) return -68;
  s->enabled = false;
  return 0;
}
std::int32_t PassThroughDecoder::isVocabEnabled(std::int32_t set, std::int32_t vocab) {
  return find(set, vocab) ? 1 : 0;
}
std::int32_t PassThroughDecoder::isVocabSlotEnabled(std::int32_t slot) {
  return slot >= 0 && slot < static_cast<std::int32_t>(slots_.size()) ? 1 : 0;
}

void installPassThroughModules() {
  setModuleMaker([](std::int32_t kind, std::int32_t owner, const EseBlock& block, const EseBlockFinder&,
                    EseModule** out) -> std::int32_t {
    // The cast gives both branches one pointer type, EseModule. A failed allocation stays null,
    // which initMadeModule answers with ESE_NO_MEMORY.
    EseModule* m = kind == ESE_RECO_DECODER
                       ? static_cast<EseModule*>(new (std::nothrow) PassThroughDecoder(kind, owner))
                       : new (std::nothrow) PassThroughModule(kind, owner);
    return initMadeModule(m, block, out);
  });
}
