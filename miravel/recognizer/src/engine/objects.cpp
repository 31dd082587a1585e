// Object model: slot arrays, pair lists, listener sets, the registry and its factory.
#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/engine.h"
#include "vocab/vocab.h"

// ---------------------------------------------------------------------------------------------
// EsePtrArray

std::int32_t EsePtrArray::init(std::int32_t n) {
  // An earlier array is dropped first, but the objects it pointed at are not deleted. With n below
  // 1 the array stays empty and the first add allocates 5 slots.
  free();
  used_ = 0;
  cursor_ = -1;
  if (n < 1) return 0;
  slots_ = static_cast<void**>(std::calloc(static_cast<std::size_t>(n), sizeof(void*)));
  if (!slots_) return ESE_NO_MEMORY;
  capacity_ = n;
  return 0;
}

bool EsePtrArray::grow(std::int32_t n) {
  if (n < used_) return true;
  auto** next = static_cast<void**>(std::calloc(static_cast<std::size_t>(n), sizeof(void*)));
  if (!next) return false;
  // Growth happens only when every slot is in use, so copying in order keeps every index.
  std::int32_t j = 0;
  for (std::int32_t i = 0; i < capacity_; ++i)
    if (slots_[i]) next[j++] = slots_[i];
  std::free(slots_);
  slots_ = next;
  capacity_ = n;
  return true;
}

// Takes the lowest free slot and returns its index plus one, so that 0 can mean failure. Handles
// are therefore reused: with handles 1, 2 and 3 taken, removing 2 makes the next add return 2
// again.
std::int32_t EsePtrArray::add(void* p) {
  std::int32_t i = 0;
  while (i < capacity_ && slots_[i]) ++i;
  if (i == capacity_) {
    // i still equals the old capacity, which is the first free slot after growth: a full array of
    // 5 grows to 10 and the new handle is 6.
    if (!grow(capacity_ + 5)) return 0;
  }
  slots_[i] = p;
  ++used_;
  return i + 1;
}

void* EsePtrArray::remove(void* p) {
  std::int32_t i = find(p);
  // find(nullptr) matches an empty slot, so a null p has to be turned away before used_ is
  // lowered.
  if (i < 0 || !p) return nullptr;
  slots_[i] = nullptr;
  --used_;
  return p;
}

void* EsePtrArray::at(std::int32_t h) const {
  std::int32_t i = h - 1;
  if (h < 1 || i >= capacity_) return nullptr;
  return slots_[i];
}

std::int32_t EsePtrArray::find(void* p) const {
  for (std::int32_t i = 0; i < capacity_; ++i)
    if (slots_[i] == p) return i;
  return -1;
}

void* EsePtrArray::next() {
  while (++cursor_ < capacity_)
    if (slots_[cursor_]) return slots_[cursor_];
  // Pins the cursor, so repeated calls past the end cannot push it ever higher.
  cursor_ = capacity_;
  return nullptr;
}

void EsePtrArray::free() {
  std::free(slots_);
  slots_ = nullptr;
  capacity_ = 0;
  used_ = 0;
}

// ---------------------------------------------------------------------------------------------
// EsePairList

std::int32_t EsePairList::add(void* key, void* value) {
  // A null key marks a free entry, so real keys must not be null. Freed entries are filled before
  // the table grows by 50. Adding the same pair twice stores it twice.
  for (auto& e : entries_)
    if (!e.key) {
      e = {key, value};
      return 0;
    }
  try {
    std::size_t old = entries_.size();
    entries_.resize(old + 50);
    entries_[old] = {key, value};
  } catch (...) {
    // A failed resize leaves the existing entries as they were, so the list stays usable.
    return ESE_NO_MEMORY;
  }
  return 0;
}

void EsePairList::removeKey(void* key) {
  for (auto& e : entries_)
    if (e.key && e.key == key) e = {};
}
void EsePairList::removeValue(void* value) {
  for (auto& e : entries_)
    if (e.key && e.value == value) e = {};
}
void EsePairList::removePair(void* key, void* value) {
  for (auto& e : entries_)
    if (e.key == key && e.value == value) e = {};
}
// A null key asks for the values of all pairs. The result is a copy, so the list may change while
// the caller walks through it.
std::vector<void*> EsePairList::valuesOf(void* key) const {
  std::vector<void*> out;
  for (const auto& e : entries_)
    if (e.key && (!key || e.key == key)) out.push_back(e.value);
  return out;
}
// A null value matches all pairs. A key appears once per matching pair, so it can be repeated.
std::vector<void*> EsePairList::keysOf(void* value) const {
  std::vector<void*> out;
  for (const auto& e : entries_)
    if (e.key && (!value || e.value == value)) out.push_back(e.key);
  return out;
}
std::vector<EsePairList::Entry> EsePairList::entries() const {
  std::vector<Entry> out;
  for (const auto& e : entries_)
    if (e.key) out.push_back(e);
  return out;
}

// ---------------------------------------------------------------------------------------------
// EseListenerSet dispatch

namespace {
EseRegistryObject* lookupHandle(std::int32_t h) {
  // existing() keeps a mere lookup from creating a registry after it has been destroyed.
  EseRegistry* r = EseRegistry::existing();
  return r ? r->lookup(h) : nullptr;
}
EseService* serviceOfHandle(std::int32_t h) {
  EseRegistryObject* o = lookupHandle(h);
  return o && o->kind() == ESE_KIND_SERVICE ? static_cast<EseService*>(o) : nullptr;
}
}  // namespace

std::int32_t EseListenerSet::result(std::int32_t status, std::int32_t set, std::int32_t vocab, const void* words,
                                    std::int32_t count) {
  if (result_) result_(owner, status, set, vocab, words, count);
  return 0;
}

std::int32_t EseListenerSet::error(std::int32_t code) {
  if (error_) error_(owner, code);
  // The owning task's listener is called too, with the service's handle and not the task's, so it
  // can tell which service failed. The comparison with this avoids calling the same set twice.
  if (EseService* s = serviceOfHandle(owner)) {
    if (s->owner() && s->owner()->listeners() && s->owner()->listeners() != this) {
      EseListenerSet* t = s->owner()->listeners();
      if (t->error_) t->error_(owner, code);
    }
  }
  return code;
}

std::int32_t EseListenerSet::state(std::int32_t s) {
  if (!state_) return s;
  EseService* svc = serviceOfHandle(owner);
  // States are reported only while the service is ESE_ON or ESE_STOPPING. The owning task is not
  // told, unlike for errors and ends.
  if (svc && (svc->state() == ESE_ON || svc->state() == ESE_STOPPING)) state_(owner, s);
  return s;
}

std::int32_t EseListenerSet::end() {
  if (end_) end_(owner);
  // As with errors, the task hears of the end after the service's own listener and gets the
  // service's handle.
  if (EseService* s = serviceOfHandle(owner)) {
    if (s->owner() && s->owner()->listeners() && s->owner()->listeners() != this) {
      EseListenerSet* t = s->owner()->listeners();
      if (t->end_) t->end_(owner);
    }
  }
  return 0;
}

std::int32_t EseListenerSet::baseformResult(const void* p) {
  if (baseform_) baseform_(owner, p);
  return 0;
}
std::int32_t EseListenerSet::busy() {
  if (busy_) busy_(owner);
  return 0;
}
std::int32_t EseListenerSet::idle() {
  if (idle_) idle_(owner);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// EseRegistry

namespace {
EseRegistry* gRegistry = nullptr;
}

// Can return null when memory runs out, so callers have to check.
EseRegistry* EseRegistry::instance() {
  if (!gRegistry) gRegistry = new (std::nothrow) EseRegistry;
  return gRegistry;
}
EseRegistry* EseRegistry::existing() { return gRegistry; }
void EseRegistry::destroyInstance() {
  delete gRegistry;
  // Cleared so that existing() reports null and a later instance() builds a fresh registry.
  gRegistry = nullptr;
}

// Returns a handle of 1 or more, or ESE_NO_MEMORY, which also stands for an unknown type.
std::int32_t EseRegistry::createObject(std::int32_t type) {
  EseRegistryObject* o = nullptr;
  switch (type) {
    case ESE_TYPE_TASK: {
      auto* t = new (std::nothrow) EseEngineTask;
      if (!t) return ESE_NO_MEMORY;
      // A task that lacks its listener set or a singleton is deleted before it can get a handle.
      if (t->initialise() != 0) {
        delete t;
        return ESE_NO_MEMORY;
      }
      o = t;
      break;
    }
    case ESE_TYPE_RECO: o = new (std::nothrow) EseRecoService; break;
    case ESE_TYPE_ACBF: o = new (std::nothrow) EseBaseformService; break;
    case ESE_TYPE_AUDIO_INPUT: o = new (std::nothrow) EseAudioInput; break;
    case ESE_TYPE_AUDIO6: o = new (std::nothrow) EseAudioType6; break;
    default: return ESE_NO_MEMORY;
  }
  if (!o) return ESE_NO_MEMORY;
  std::int32_t h = slots_.add(o);
  if (h == 0) {
    delete o;
    return ESE_NO_MEMORY;
  }
  // Has to follow add, which decides the handle.
  o->setHandle(h);
  return h;
}

EseRegistryObject* EseRegistry::lookup(std::int32_t h) const { return static_cast<EseRegistryObject*>(slots_.at(h)); }

std::int32_t EseRegistry::remove(std::int32_t h) {
  EseRegistryObject* o = lookup(h);
  if (!o) return 1;
  // The slot is emptied before the delete, so a lookup made from the destructor finds null and not
  // a half-destroyed object.
  slots_.remove(o);
  delete o;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// EseEngineTask

std::int32_t EseEngineTask::initialise() {
  EseChainManager* cm = EseChainManager::instance();
  EseScheduler* sch = EseScheduler::instance();
  EseRegistry* reg = EseRegistry::instance();
  listeners_ = new (std::nothrow) EseListenerSet;
  if (!cm || !sch || !reg || !listeners_) return ESE_NO_MEMORY;
  sch->setModuleList(cm);
  running_ = 0;
  attrs_[0] = attrs_[1] = attrs_[2] = 0;
  return 0;
}

void EseEngineTask::setHandle(std::int32_t h) {
  EseRegistryObject::setHandle(h);
  // Callbacks get owner as their first argument, and its value is known only once the registry has
  // assigned a slot.
  if (listeners_) listeners_->owner = h;
}

std::int32_t EseEngineTask::eseRequestInputAudio(const void* table) {
  EseRegistry* reg = EseRegistry::instance();
  if (!reg) return ESE_NO_MEMORY;
  std::int32_t h = reg->createObject(ESE_TYPE_AUDIO_INPUT);
  if (h <= 0) return ESE_NO_MEMORY;
  auto* a = static_cast<EseAudioObject*>(reg->lookup(h));
  a->setOwner(this);
  std::int32_t rc = a->connect(table);
  if (rc != 0) return rc;  // the audio input stays registered
  return h;
}

std::int32_t EseEngineTask::eseSetAttr(std::int32_t id, const std::int32_t* value) {
  if (!value) return ESE_NULL;
  if (id < 1 || id > 3) return ESE_BAD_ATTR;
  if (*value < 0) return -95 - id;  // -96, -97, -98
  attrs_[id - 1] = *value;
  return 0;
}

std::int32_t EseEngineTask::eseInstallService(std::int32_t type, const void* table) {
  EseRegistry* reg = EseRegistry::instance();
  std::int32_t h = reg ? reg->createObject(type) : ESE_NO_MEMORY;
  // A creation failure becomes -1 here, whatever code createObject gave.
  if (h <= 0) return -1;
  auto* s = static_cast<EseService*>(reg->lookup(h));
  // Uninstalling and the forwarding of errors and ends to the task both go through this owner.
  s->setOwner(this);
  std::int32_t rc = s->install(table);
  if (rc != 0) {
    // A service that failed to install is removed at once, so the caller has no handle to clean
    // up.
    reg->remove(h);
    return rc;
  }
  return h;
}

std::int32_t EseEngineTask::eseStart(std::int32_t handle) {
  if (running_) return ESE_RUNNING;
  // Set before run, so a stop or second start made while run is active sees a started task.
  running_ = 1;
  EseScheduler* s = EseScheduler::existing();
  return s ? s->run(handle) : 0;
}

std::int32_t EseEngineTask::eseStop(std::int32_t handle) {
  // ESE_RUNNING reports a wrong running state in either direction: starting a started task or
  // stopping a stopped one.
  if (!running_) return ESE_RUNNING;
  running_ = 0;
  if (EseScheduler* s = EseScheduler::existing()) s->stop(handle);
  return 0;
}

std::int32_t EseEngineTask::eseReleaseAudio(EseAudioObject* audio) {
  std::int32_t rc = audio->release();
  // If the release is refused, the object stays registered and its handle remains valid. After a 0
  // result the object has been deleted and the caller's pointer must not be used.
  if (rc != 0) return rc;
  EseRegistry* reg = EseRegistry::existing();
  return reg && reg->remove(audio->handle()) == 0 ? 0 : -1;
}

std::int32_t EseEngineTask::eseUninstallService(EseService* service) {
  // Same order as for audio: the service comes apart first and leaves the registry only when that
  // worked.
  std::int32_t rc = service->uninstall();
  if (rc != 0) return rc;
  EseRegistry* reg = EseRegistry::existing();
  return reg && reg->remove(service->handle()) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// EseEngine

EseEngine& EseEngine::get() {
  // Built on the first call and kept until the program exits; the singletons it points to come and
  // go with eseOpen and eseClose.
  static EseEngine engine;
  return engine;
}

void EseEngine::destroySingletons() {
  EseRegistry::destroyInstance();
  EseChainManager::destroyInstance();
  EseScheduler::destroyInstance();
  EseVocabManager::destroyInstance();
  // find tests registry_, so with the pointer cleared, calls after a close get null and do not
  // read a deleted registry.
  registry_ = nullptr;
  chain_ = nullptr;
  scheduler_ = nullptr;
}

std::int32_t EseEngine::eseOpen() {
  // Only one task can be open at a time; a second open fails and leaves the first untouched.
  if (refCount() >= 1) return ESE_ALREADY_OPEN;
  registry_ = EseRegistry::instance();
  chain_ = EseChainManager::instance();
  scheduler_ = EseScheduler::instance();
  if (!registry_ || !chain_ || !scheduler_ || !EseVocabManager::instance()) {
    destroySingletons();
    return ESE_NO_MEMORY;
  }
  scheduler_->setRegistry(registry_);
  std::int32_t h = registry_->createObject(ESE_TYPE_TASK);
  if (h <= 0) {
    destroySingletons();
    return ESE_NO_MEMORY;
  }
  // Counted only after everything has succeeded, so a failed open can be tried again.
  addRef();
  return h;
}

std::int32_t EseEngine::eseClose(std::int32_t task) {
  auto* t = static_cast<EseEngineTask*>(find(task, -1, ESE_TYPE_TASK));
  if (!t) return ESE_NOT_TASK;
  // Checked before anything is taken down, so a refused close leaves the task as it was.
  if (t->running()) return ESE_RUNNING;
  // Services and audio objects are closed while their engine task still exists: their
  // uninstall and release run through it.
  chain_->closeOwned(t);
  // Objects of this task that own no chain (an audio input whose connect failed) go too.
  std::vector<std::int32_t> left;
  // Handles are gathered first and removed afterwards, so the registry is not altered in the
  // middle of its own cursor pass.
  registry_->rewind();
  while (EseRegistryObject* o = registry_->next())
    if (o->owner() == t) left.push_back(o->handle());
  for (std::int32_t h : left) registry_->remove(h);
  registry_->remove(task);
  // Drops the count raised in eseOpen. The singletons go last, after the task and its objects have
  // been removed from the registry.
  if (release() <= 0) destroySingletons();
  return 0;
}

// A negative kind or a type of 0 or less switches off that check: -1 with ESE_TYPE_TASK tests only
// the type, ESE_KIND_SERVICE with 0 only the kind. Null covers an unknown handle, a mismatch and
// an engine that is not open.
EseRegistryObject* EseEngine::find(std::int32_t h, std::int32_t kind, std::int32_t type) const {
  if (!registry_) return nullptr;
  EseRegistryObject* o = registry_->lookup(h);
  if (!o) return nullptr;
  if (kind >= 0 && o->kind() != kind) return nullptr;
  if (type > 0 && o->type() != type) return nullptr;
  return o;
}
