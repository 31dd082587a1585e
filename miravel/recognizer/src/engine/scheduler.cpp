// Module scheduler on the engine task.
#include <algorithm>
#include <new>

#include "engine/engine.h"

namespace {
EseScheduler* gScheduler = nullptr;
}

EseScheduler* EseScheduler::instance() {
  if (!gScheduler) gScheduler = new (std::nothrow) EseScheduler;
  return gScheduler;
}
EseScheduler* EseScheduler::existing() { return gScheduler; }
void EseScheduler::destroyInstance() {
  delete gScheduler;
  gScheduler = nullptr;
}

// Only the call that adds the first task runs the loop; later calls add their handle and return at
// once. The loop ends when stop removes the last handle.
std::int32_t EseScheduler::run(std::int32_t task) {
  try {
    tasks_.push_back(task);
  } catch (...) {
    return 0;
  }
  if (tasks_.size() != 1) return 0;
  stop_ = 0;
  while (stop_ == 0) step(0);
  return 0;
}

std::int32_t EseScheduler::stop(std::int32_t task) {
  auto it = std::find(tasks_.begin(), tasks_.end(), task);
  if (it != tasks_.end()) tasks_.erase(it);
  if (tasks_.empty()) stop_ = 1;
  return 0;
}

// Picks among ready modules, of all running tasks for key 0 or else of the one owner. Higher
// priority wins, then higher load, then the earlier list entry.
EseModule* EseScheduler::choose(std::int32_t key) const {
  if (!chain_) return nullptr;
  EseModule* best = nullptr;
  chain_->moduleList().forEach([&](const EsePairList::Entry& e) {
    auto* m = static_cast<EseModule*>(e.value);
    if (m->ready() != 1) return;
    if (key == 0) {
      if (std::find(tasks_.begin(), tasks_.end(), m->ownerHandle()) == tasks_.end()) return;
    } else if (m->ownerHandle() != key) {
      return;
    }
    if (!best || m->priority() > best->priority() || (m->priority() == best->priority() && m->load() > best->load()))
      best = m;
  });
  return best;
}

// Runs at most one module and returns 0 if one ran, 1 if none was ready.
std::int32_t EseScheduler::step(std::int32_t key) {
  EseModule* m = choose(key);
  if (m) m->process();
  if (key == 0 && registry_) {
    // The callbacks release the engine lock; stop() may change the handles meanwhile.
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
      // Looked up afresh for each task, as an earlier callback may have let the object go.
      EseRegistryObject* o = registry_->lookup(tasks_[i]);
      if (o && o->type() == ESE_TYPE_TASK) {
        auto* t = static_cast<EseEngineTask*>(o);
        if (m) t->listeners()->busy();
        else t->listeners()->idle();
      }
    }
  }
  return m ? 0 : 1;
}
