// Processing-chain manager and resource lookup.
#include <algorithm>
#include <new>
#include <vector>

#include "decoder/baseform.h"
#include "decoder/decoder.h"
#include "engine/engine.h"
#include "frontend/feature.h"
#include "frontend/frontend.h"
#include "miravel/recognizer/layout.h"

using recog_layout::kBlockHeadSize;
using recog_layout::rdU32;

// ---------------------------------------------------------------------------------------------
// Resource lookup

namespace {

// Looks up resource blocks in tables and builds, shares and dismantles processing chains from
// them. A service's chain runs from front end through frame queue, feature stage and feature queue
// to a decoder; an audio object gets one queue at which it enters. getElement() turns a block into
// an element or reuses a matching one, while modules_ and queues_ record who uses what and a
// reference count on each element tells when it can go. A chain must be built before
// connectAudio() can find its entry module, and releaseChain() gives back pairs and references
// together.
EseBlock blockAt(const std::uint8_t* head, std::uint64_t room) {
  if (!head || room < kBlockHeadSize) return {};
  std::uint32_t size = rdU32(head + 4);
  if (size < kBlockHeadSize || size > room) return {};
  return {head + kBlockHeadSize, size - static_cast<std::uint32_t>(kBlockHeadSize)};
}

// The first section of the wanted type decides: when it lacks the id, later sections of the same
// type are not tried.
EseBlock findPointerForm(const EseResourceTable* t, std::uint32_t type, std::uint32_t id) {
  for (const auto& s : t->sections) {
    if (s.type != type) continue;
    // At most 9 references are read, whatever the section's count says.
    std::uint32_t n = std::min<std::uint32_t>(s.count, 9);
    for (std::uint32_t i = 0; i < n; ++i) {
      const EseResourceRef& r = s.refs[i];
      if (!r.data || r.size < kBlockHeadSize) continue;
      if (rdU32(r.data) == id) return blockAt(r.data, r.size);
    }
    return {};
  }
  return {};
}

// Sections start at byte 8, each with a type and a size, followed by blocks headed by id, size and
// ref. A block whose ref equals the section type holds the data; any other ref sends the search to
// the section of that type for the same id. For example, block 7 in section 5 with ref 3 restarts
// the search for block 7 in section 3.
EseBlock findInlineForm(const std::uint8_t* t, std::uint32_t limit, std::uint32_t type, std::uint32_t id) {
  // The table's own length is believed only up to the limit, then rounded down to whole words: a
  // stated 200 with a limit of 102 gives 100.
  std::uint64_t total = std::min<std::uint64_t>(rdU32(t + 4), limit) & ~std::uint64_t(3);
  std::vector<std::uint32_t> visited;
  for (;;) {
    if (std::find(visited.begin(), visited.end(), type) != visited.end()) return {};  // a cycle
    visited.push_back(type);
    std::uint64_t off = 8;
    bool redirected = false;
    while (off + 8 <= total) {
      std::uint32_t stype = rdU32(t + off);
      std::uint64_t ssize = rdU32(t + off + 4) & ~std::uint32_t(3);
      // A section under 8 bytes could not hold its own head, and a size of 0 would keep the loop
      // in place forever; a longer one than remains would lead reads past the table.
      if (ssize < 8 || ssize > total - off) return {};
      if (stype == type) {
        std::uint64_t b = off + 8, end = off + ssize;
        while (b + kBlockHeadSize <= end) {
          std::uint32_t bid = rdU32(t + b);
          std::uint32_t bsize = rdU32(t + b + 4);
          std::uint32_t ref = rdU32(t + b + 8);
          if (bsize < kBlockHeadSize || bsize > end - b) return {};
          if (bid == id) {
            if (ref == type) return {t + b + kBlockHeadSize, bsize - static_cast<std::uint32_t>(kBlockHeadSize)};
            type = ref;
            redirected = true;
            break;
          }
          // Block starts and section ends are multiples of 4, so rounding up cannot carry b past
          // end.
          b += (bsize + 3) & ~std::uint32_t(3);
        }
        // Only the first section of the type is searched, as in the pointer form.
        break;
      }
      off += ssize;
    }
    if (!redirected) return {};
  }
}

}  // namespace

// The table must be aligned for a 32-bit read, since its first word is read directly to choose the
// form. inlineLimit counts only for the inline form. An empty block is the answer to each kind of
// failure.
EseBlock eseFindResource(const void* table, std::uint32_t type, std::uint32_t id, std::uint32_t inlineLimit) {
  if (!table) return {};
  const auto* w = static_cast<const std::uint8_t*>(table);
  std::uint32_t magic = *static_cast<const std::uint32_t*>(table);
  if (magic == kResTableMagic) return findPointerForm(static_cast<const EseResourceTable*>(table), type, id);
  // The 8 bytes cover the two leading words, the second of which findInlineForm() reads before any
  // check of its own.
  if (magic == kResTableInlineMagic && inlineLimit >= 8) return findInlineForm(w, inlineLimit, type, id);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Chain manager

namespace {
// The one manager, created on the first instance() call. existing() never creates it, and pointers
// kept across destroyInstance() are dangling.
EseChainManager* gChain = nullptr;

// A range test, so it holds only while the queue kinds are numbered without other kinds between
// them.
bool isQueueKind(std::int32_t k) { return k >= ESE_DATA_QUEUE5 && k <= ESE_FEATURE_QUEUE; }

bool isChainService(const EseRegistryObject* u) { return u->type() == ESE_TYPE_RECO || u->type() == ESE_TYPE_ACBF; }
}  // namespace

std::int32_t eseMakeBuiltInModule(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                                  const EseBlockFinder& finder, EseModule** out) {
  switch (kind) {
    case ESE_FRONT_END: return eseMakeFrontEnd(kind, ownerHandle, block, finder, out);
    case ESE_FEATURE_STAGE: return eseMakeFeatureStage(kind, ownerHandle, block, finder, out);
    case ESE_RECO_DECODER: return eseMakeRecoDecoder(kind, ownerHandle, block, finder, out);
    case ESE_ACBF_DECODER: return eseMakeBaseformDecoder(kind, ownerHandle, block, finder, out);
    default: return ESE_NO_RESOURCE;
  }
}

EseChainManager* EseChainManager::instance() {
  // Answers null when memory runs out, so callers must check; a later call tries again.
  if (!gChain) gChain = new (std::nothrow) EseChainManager;
  return gChain;
}
EseChainManager* EseChainManager::existing() { return gChain; }
void EseChainManager::destroyInstance() {
  delete gChain;
  gChain = nullptr;
}

// Blocks are compared by payload address, not content, and the owner must match, so tasks do not
// share elements even when they use the same table.
EseChainElement* EseChainManager::findShared(const EsePairList& list, std::int32_t kind, const std::uint8_t* block,
                                             std::int32_t owner) const {
  for (void* v : list.valuesOf(nullptr)) {
    auto* e = static_cast<EseChainElement*>(v);
    if (e->kind() == kind && e->block().payload == block && e->ownerHandle() == owner) return e;
  }
  return nullptr;
}

EseChainElement* EseChainManager::findModule(EseRegistryObject* user, std::int32_t kind) const {
  for (void* v : modules_.valuesOf(user))
    if (static_cast<EseChainElement*>(v)->kind() == kind) return static_cast<EseChainElement*>(v);
  for (void* v : queues_.valuesOf(user))
    if (static_cast<EseChainElement*>(v)->kind() == kind) return static_cast<EseChainElement*>(v);
  return nullptr;
}

// Answers 1 when the service behind the handle uses the element, and 0 otherwise, also for an
// unknown handle.
std::int32_t EseChainManager::linkCheck(const EseChainElement* e, std::int32_t service) const {
  EseRegistry* r = EseRegistry::existing();
  EseRegistryObject* o = r ? r->lookup(service) : nullptr;
  if (!o) return 0;
  auto* el = const_cast<EseChainElement*>(e);
  for (void* k : modules_.keysOf(el))
    if (k == o) return 1;
  for (void* k : queues_.keysOf(el))
    if (k == o) return 1;
  return 0;
}

// On success the user holds both a pair in modules_ or queues_ and one reference, which
// releaseChain() later gives back together. On failure it holds neither, and *out is not written.
std::int32_t EseChainManager::getElement(EseRegistryObject* user, std::int32_t kind, const void* table, bool makeNew,
                                         EseChainElement** out) {
  if (!user->owner()) return ESE_MISSING;
  EseEngineTask* task = user->owner();
  const std::int32_t owner = task->handle();
  const auto type = static_cast<std::uint32_t>(user->type());
  // The user's type selects the section and the element kind is the block id, so a table decides
  // which elements a type of user can have.
  EseBlock block = eseFindResource(table, type, static_cast<std::uint32_t>(kind));
  if (!block) return ESE_NO_RESOURCE;

  EseChainElement* e = nullptr;
  if (!makeNew) e = findShared(isQueueKind(kind) ? queues_ : modules_, kind, block.payload, owner);
  bool made = false;
  if (!e) {
    made = true;
    std::int32_t rc = 0;
    if (kind >= ESE_FRONT_END && kind <= ESE_ACBF_DECODER) {
      EseModule* m = nullptr;
      const EseBlockFinder finder{table, type};
      rc = eseMakeModule(kind, owner, block, finder, &m);
      if (rc != 0) return rc;
      if (!m) return ESE_NO_MEMORY;
      e = m;
    } else if (kind == ESE_DATA_QUEUE5) {
      e = new (std::nothrow) EseDataQueue(kind, owner);
      if (!e) return ESE_NO_MEMORY;
      e->setBlock(block);
    } else if (isQueueKind(kind)) {
      // The queue's length may be overridden by an engine attribute of the owning task.
      std::uint8_t config[recog_layout::kQueueConfigSize] = {};
      // A short block leaves the rest of the copy zero, and a long one is cut to the size of the
      // copy.
      std::copy(block.payload, block.payload + std::min<std::uint32_t>(block.size, sizeof config), config);
      std::int32_t attr = kind == ESE_AUDIO_QUEUE   ? task->attr(1)
                          : kind == ESE_FRAME_QUEUE ? task->attr(2)
                                                    : task->attr(3);
      // A non-zero attribute replaces the configured length. For audio it is used as it stands;
      // for the other two it counts frames of the module that fills the queue, so 100 with a
      // frameSize() of 13 gives 1300. That module must already be among the user's elements;
      // without it the configured value stays.
      if (attr != 0) {
        std::int64_t count = attr;
        if (kind != ESE_AUDIO_QUEUE) {
          auto* m =
              static_cast<EseModule*>(findModule(user, kind == ESE_FRAME_QUEUE ? ESE_FRONT_END : ESE_FEATURE_STAGE));
          count = m ? std::int64_t(m->frameSize()) * attr : recog_layout::rdU32(config);
        }
        // The product is formed in 64 bits so that this test sees its true value before it is
        // stored in 32.
        if (count < 0 || count > 0x7FFFFFFF) return ESE_NO_RESOURCE;
        recog_layout::wrU32(config, static_cast<std::uint32_t>(count));
      }
      EseDataQueue* q = kind == ESE_AUDIO_QUEUE ? new (std::nothrow) EseDataQueue(kind, owner)
                                                : new (std::nothrow) EseFrameQueue(kind, owner);
      if (!q) return ESE_NO_MEMORY;
      rc = q->init(EseBlock{config, block.size < sizeof config ? block.size : std::uint32_t(sizeof config)});
      q->setBlock(block);  // shared by (kind, block, owner) of the resource, not of the copy
      if (rc != 0) {
        // Not yet in any list and not yet referenced, so it can be deleted directly.
        delete q;
        return rc;
      }
      e = q;
    } else {
      return ESE_NO_RESOURCE;
    }
  }

  std::int32_t rc;
  if (!isQueueKind(kind)) {
    auto* m = static_cast<EseModule*>(e);
    auto* svc = user->kind() == ESE_KIND_SERVICE ? static_cast<EseService*>(user) : nullptr;
    // The listeners are attached before the pair is recorded; if adding the pair fails, they are
    // taken off again, so a shared module keeps no listeners of a user it does not have.
    rc = svc && svc->listeners() ? m->addListener(svc->listeners()) : 0;
    if (rc == 0) rc = modules_.add(user, e);
    if (rc != 0 && svc && svc->listeners()) m->removeListener(svc->listeners());
  } else {
    rc = queues_.add(user, e);
  }
  if (rc != 0) {
    // Only an element made in this call is deleted; a shared one is still in use by others.
    if (made) delete e;
    return rc;
  }
  // Counted only once the pair exists, so the reference count matches the number of recorded
  // users.
  e->addRef();
  *out = e;
  return 0;
}

// A failed build tears down what was already obtained and answers the first error. The last step
// records the user under its task, which is where closeOwned() finds it.
std::int32_t EseChainManager::buildChain(EseRegistryObject* user, const void* table, bool makeNew) {
  std::int32_t type = user->type();
  std::int32_t rc = 0;
  if (type == ESE_TYPE_RECO || type == ESE_TYPE_ACBF) {
    EseChainElement *fe = nullptr, *fs = nullptr, *dec = nullptr, *q7 = nullptr, *q8 = nullptr;
    std::int32_t decKind = type == ESE_TYPE_RECO ? ESE_RECO_DECODER : ESE_ACBF_DECODER;
    // The order matters: the modules come before the queues because a queue's length may be worked
    // out from a module's frameSize(). The decoder is made new each time, even when the rest of
    // the chain may be shared.
    if ((rc = getElement(user, ESE_FRONT_END, table, makeNew, &fe)) == 0 &&
        (rc = getElement(user, ESE_FEATURE_STAGE, table, makeNew, &fs)) == 0 &&
        (rc = getElement(user, decKind, table, true, &dec)) == 0 &&
        (rc = getElement(user, ESE_FRAME_QUEUE, table, makeNew, &q7)) == 0 &&
        (rc = getElement(user, ESE_FEATURE_QUEUE, table, makeNew, &q8)) == 0) {
      auto* mfe = static_cast<EseModule*>(fe);
      auto* mfs = static_cast<EseModule*>(fs);
      auto* mdec = static_cast<EseModule*>(dec);
      mfe->connectOutput(static_cast<EseDataQueue*>(q7));
      mfs->connectInput(static_cast<EseDataQueue*>(q7));
      mfs->connectOutput(static_cast<EseDataQueue*>(q8));
      mdec->connectInput(static_cast<EseDataQueue*>(q8));
      // A count of 1 means this user is the only one, so priorities are set once and shared
      // modules keep theirs. A wholly new chain gets 999 for the front end and 998 for the others;
      // behind a shared front end the new decoder gets 999.
      std::int32_t others = 999;
      if (mfe->refCount() == 1) {
        mfe->setPriority(999);
        others = 998;
      }
      if (mdec->refCount() == 1) mdec->setPriority(others);
      if (mfs->refCount() == 1) mfs->setPriority(others);
    } else {
      tearDownChain(user);
      return rc;
    }
  } else if (type == ESE_TYPE_AUDIO_INPUT || type == ESE_TYPE_AUDIO6) {
    auto* audio = static_cast<EseAudioObject*>(user);
    EseChainElement* q = nullptr;
    // Tries the earliest entry point first: its own new audio queue, then a frame queue and a
    // feature queue that may be shared with services. The second kind stored is the module that
    // reads the queue; 0 stands for the decoder, which connectAudio() fills in by service type.
    if ((rc = getElement(user, ESE_AUDIO_QUEUE, table, true, &q)) == 0)
      audio->setQueueKinds(ESE_AUDIO_QUEUE, ESE_FRONT_END);
    else if ((rc = getElement(user, ESE_FRAME_QUEUE, table, false, &q)) == 0)
      audio->setQueueKinds(ESE_FRAME_QUEUE, ESE_FEATURE_STAGE);
    else if ((rc = getElement(user, ESE_FEATURE_QUEUE, table, false, &q)) == 0)
      audio->setQueueKinds(ESE_FEATURE_QUEUE, 0);
    else {
      tearDownChain(user);
      return rc;
    }
  } else {
    tearDownChain(user);
    return ESE_NO_RESOURCE;
  }
  return owned_.add(user->owner(), user);
}

std::int32_t EseChainManager::connectAudio(EseAudioObject* audio, EseService* service) {
  // Other services have no entry module to look for, so only the connection is recorded.
  if (!isChainService(service)) return connections_.add(audio, service);
  std::int32_t decKind = service->type() == ESE_TYPE_ACBF ? ESE_ACBF_DECODER : ESE_RECO_DECODER;
  std::int32_t entryKind = audio->firstModuleKind() ? audio->firstModuleKind() : decKind;
  auto* entry = static_cast<EseModule*>(findModule(service, entryKind));
  if (!entry) return ESE_MISSING;
  // Two or more references mean that another user shares the entry module, so its audio must be
  // compared before this service is connected.
  if (entry->refCount() >= 2) {
    for (void* k : modules_.keysOf(entry)) {
      auto* other = static_cast<EseRegistryObject*>(k);
      if (other == service || other->kind() != ESE_KIND_SERVICE) continue;
      EseAudioObject* theirs = static_cast<EseService*>(other)->audio();
      if (!theirs) continue;
      if (theirs != audio) {
        // The shared front of the chain already listens to other audio: this service gets
        // elements of its own.
        const void* table = service->resourceTable();
        // Old elements go before new ones are built, so the service never has two of a kind. If
        // the rebuild fails, the service is left without a chain and unconnected.
        releaseChain(service);
        // buildChain() adds this pair again.
        owned_.removePair(service->owner(), service);
        std::int32_t rc = buildChain(service, table, true);
        if (rc != 0) return rc;
      }
      // The first other service that has audio settles the question; one on the same audio object
      // can go on sharing the chain.
      break;
    }
  }
  return connections_.add(audio, service);
}

void EseChainManager::disconnectAudio(EseService* service) { connections_.removeValue(service); }

std::int32_t EseChainManager::connectionCount(EseAudioObject* audio) const {
  return static_cast<std::int32_t>(connections_.valuesOf(audio).size());
}

// Answers only the first service when several are connected, and null when there are none.
EseService* EseChainManager::serviceOf(EseAudioObject* audio) const {
  auto v = connections_.valuesOf(audio);
  return v.empty() ? nullptr : static_cast<EseService*>(v.front());
}

// Works backwards from the decoder, so a missing element is reported after the stages behind it
// may already have been reset.
std::int32_t EseChainManager::resetChain(EseRegistryObject* user) {
  if (isChainService(user)) {
    std::int32_t decKind = user->type() == ESE_TYPE_ACBF ? ESE_ACBF_DECODER : ESE_RECO_DECODER;
    auto* dec = static_cast<EseModule*>(findModule(user, decKind));
    auto* q8 = static_cast<EseDataQueue*>(findModule(user, ESE_FEATURE_QUEUE));
    auto* fs = static_cast<EseModule*>(findModule(user, ESE_FEATURE_STAGE));
    auto* q7 = static_cast<EseDataQueue*>(findModule(user, ESE_FRAME_QUEUE));
    auto* fe = static_cast<EseModule*>(findModule(user, ESE_FRONT_END));
    if (!dec) return ESE_MISSING;
    dec->reset(0);
    if (!q8 || !fs) return ESE_MISSING;
    // A stage is reset only when nobody holds a reader slot in the queue it fills; otherwise other
    // services could lose frames in progress. The same rule holds for the front end below.
    if (q8->slotsInUse() == 0) fs->reset(0);
    if (!q7 || !fe) return ESE_MISSING;
    if (q7->slotsInUse() == 0) fe->reset(0);
    return 0;
  }
  if (user->type() == ESE_TYPE_AUDIO_INPUT) {
    auto* q = static_cast<EseAudioObject*>(user)->queue();
    if (!q) return ESE_MISSING;
    q->reset();
  }
  return 0;
}

// Modules go before queues, because a module that is deleted must first detach from an input queue
// that still exists.
void EseChainManager::releaseChain(EseRegistryObject* user) {
  auto* svc = user->kind() == ESE_KIND_SERVICE ? static_cast<EseService*>(user) : nullptr;
  // The lists are copied first, since removing the keys loses the record of what to release. With
  // the pairs gone early, the walk over modules_ further down meets no module deleted here.
  std::vector<void*> modules = modules_.valuesOf(user);
  std::vector<void*> queues = queues_.valuesOf(user);
  modules_.removeKey(user);
  queues_.removeKey(user);
  for (void* v : modules) {
    auto* m = static_cast<EseModule*>(v);
    if (svc && svc->listeners()) m->removeListener(svc->listeners());
    // release() answers the references left, so other users keep a shared module alive.
    if (m->release() <= 0) {
      // A module that goes keeps no reader slot in a queue that stays.
      if (m->input()) m->input()->detachReader(m);
      m->releaseResources();
      delete m;
    }
  }
  for (void* v : queues) {
    auto* q = static_cast<EseDataQueue*>(v);
    if (q->release() <= 0) {
      // Modules that still name the queue as their input (a service disconnected from this
      // audio input keeps its entry module) forget it before it goes.
      modules_.forEach([q](const EsePairList::Entry& e) {
        auto* m = static_cast<EseModule*>(e.value);
        if (m->input() == q) m->connectInput(nullptr);
      });
      delete q;
    }
  }
}

// Detaches the user from its audio or makes sure its queue is idle, then releases the elements and
// the ownership pair. When it answers an error, nothing has been released.
std::int32_t EseChainManager::tearDownChain(EseRegistryObject* user) {
  std::int32_t type = user->type();
  if (type == ESE_TYPE_RECO || type == ESE_TYPE_ACBF || type == ESE_TYPE_SERVICE8) {
    auto* svc = static_cast<EseService*>(user);
    if (svc->audio()) svc->disconnectAudio(svc->audio());
  } else if (type == ESE_TYPE_AUDIO_INPUT || type == ESE_TYPE_AUDIO6) {
    auto* q = static_cast<EseDataQueue*>(findModule(user, static_cast<EseAudioObject*>(user)->queueKind()));
    if (!q) {
      // A queue of another kind is still released; only an audio object with no queue at all
      // counts as missing.
      if (queues_.valuesOf(user).empty()) return ESE_MISSING;
    } else if (q->slotsInUse() > 0) {
      // A reader still holds a slot, so removing the queue now would take it away from a running
      // module.
      return ESE_IN_USE;
    }
  } else {
    // Types without a chain have nothing to release, so this counts as success.
    return 0;
  }
  releaseChain(user);
  owned_.removePair(user->owner(), user);
  return 0;
}

// The users are sorted into two lists before anything is closed, because tearDownChain() removes
// pairs from owned_. Services go first: EseAudioObject::release() refuses an audio object that
// still has a connection.
void EseChainManager::closeOwned(EseEngineTask* task) {
  std::vector<EseService*> services;
  std::vector<EseAudioObject*> audio;
  for (void* u : owned_.valuesOf(task)) {
    auto* o = static_cast<EseRegistryObject*>(u);
    if (o->kind() == ESE_KIND_SERVICE) services.push_back(static_cast<EseService*>(o));
    else if (o->kind() == ESE_KIND_AUDIO) audio.push_back(static_cast<EseAudioObject*>(o));
  }
  for (EseService* s : services) {
    s->cancel();
    task->eseUninstallService(s);
  }
  for (EseAudioObject* a : audio) task->eseReleaseAudio(a);
}

// The pointers are borrowed: a later releaseChain() may delete the modules, so the list should not
// be kept.
std::vector<EseModule*> EseChainManager::modules() const {
  std::vector<EseModule*> out;
  for (void* v : modules_.valuesOf(nullptr)) out.push_back(static_cast<EseModule*>(v));
  return out;
}
