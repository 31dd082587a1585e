// Services: state machine, audio connection, switching on and off, attributes.
#include <algorithm>
#include <new>

#include "engine/engine.h"
#include "vocab/vocab.h"

namespace {
EseChainManager* chain() { return EseChainManager::instance(); }
}  // namespace

// install copies the handle into the listener set, so a later change has to be carried over.
void EseService::setHandle(std::int32_t h) {
  EseRegistryObject::setHandle(h);
  if (listeners_) listeners_->owner = h;
}

// Gives null when there is no chain manager or no such module, so callers have to check the
// result.
EseModule* EseService::module(std::int32_t kind) const {
  EseChainManager* cm = EseChainManager::existing();
  return cm ? static_cast<EseModule*>(cm->findModule(const_cast<EseService*>(this), kind)) : nullptr;
}

std::int32_t EseService::clearResults() { return state_ == ESE_OFF ? 0 : ESE_STATE; }

// Only checks whether a connection is allowed and stores nothing; EseChainService::connectAudio
// makes it. A null object is reported as ESE_OTHER_OWNER.
std::int32_t EseService::connectAudio(EseAudioObject* a) {
  if (state_ != ESE_OFF) return ESE_STATE;
  if (audio_) return ESE_AUDIO_CONNECTED;
  if (!a || a->owner() != owner()) return ESE_OTHER_OWNER;
  return 0;
}

// Works only while the service is off and only for the object that is connected.
std::int32_t EseService::disconnectAudio(EseAudioObject* a) {
  if (state_ != ESE_OFF) return ESE_STATE;
  if (!audio_ || audio_ != a) return ESE_NO_AUDIO;
  chain()->disconnectAudio(this);
  audio_ = nullptr;
  return 0;
}

std::int32_t EseService::on() {
  if (!audio_) return ESE_NO_AUDIO;
  if (state_ != ESE_OFF) return ESE_STATE;
  state_ = ESE_ON;
  return 0;
}

// Moves to ESE_STOPPING, not to ESE_OFF. A paused service is refused and has to be resumed or
// cancelled.
std::int32_t EseService::off() {
  if (state_ != ESE_ON) return ESE_STATE;
  state_ = ESE_STOPPING;
  return 0;
}

// Goes to ESE_OFF at once from any other state and resets the chain, without the in-band marker
// that off() sends. The state is already off when a failing reset returns its code.
std::int32_t EseService::cancel() {
  if (state_ == ESE_OFF) return ESE_STATE;
  state_ = ESE_OFF;
  return chain()->resetChain(this);
}

std::int32_t EseService::resume() {
  if (state_ != ESE_PAUSED) return ESE_STATE;
  state_ = ESE_ON;
  return 0;
}

std::int32_t EseService::pause() {
  if (state_ != ESE_ON) return ESE_STATE;
  state_ = ESE_PAUSED;
  return 0;
}

// Creates the listener set with its owner before the chain is built, so it exists while buildChain
// runs.
std::int32_t EseService::install(const void* table) {
  table_ = table;
  listeners_ = new (std::nothrow) EseListenerSet;
  if (!listeners_) return ESE_NO_MEMORY;
  listeners_->owner = handle();
  EseChainManager* cm = chain();
  return cm ? cm->buildChain(this, table, false) : ESE_NO_MEMORY;
}

// The chain is torn down before the listener set is deleted, so the set outlives the modules'
// teardown.
std::int32_t EseService::uninstall() {
  if (state_ != ESE_OFF) return ESE_STATE;
  std::int32_t rc = chain()->tearDownChain(this);
  delete listeners_;
  listeners_ = nullptr;
  return rc;
}

// ---------------------------------------------------------------------------------------------
// Recognition and acoustic-baseform services

std::int32_t EseChainService::clearResults() {
  if (state_ != ESE_OFF) return ESE_STATE;
  EseModule* dec = module(decoderKind());
  if (!dec) return ESE_MISSING;
  dec->clear(0);
  return 0;
}

std::int32_t EseChainService::connectAudio(EseAudioObject* a) {
  // The base checks come first and refuse null, which makes a->type() valid below. audio_ is set
  // only once the chain has accepted the connection.
  std::int32_t rc = EseService::connectAudio(a);
  if (rc != 0) return rc;
  if (a->type() != ESE_TYPE_AUDIO_INPUT) return ESE_NOT_AUDIO;
  rc = chain()->connectAudio(a, this);
  if (rc == 0) audio_ = a;
  return rc;
}

std::int32_t EseChainService::on() {
  // Switches on in a fixed order: check the queue, change the state, find the modules, connect the
  // input, attach the modules and put the marker. Failures after the state change set it back to
  // ESE_OFF.
  if (!audio_) return ESE_NO_AUDIO;
  EseDataQueue* q = audio_->queue();
  if (!q) return ESE_MISSING;
  if (q->freeSpace() < 4) return ESE_QUEUE_FULL;
  std::int32_t rc = EseService::on();
  if (rc != 0) return rc;
  // A first module kind of 0 means that the audio feeds the decoder directly.
  std::int32_t entryKind = audio_->firstModuleKind() ? audio_->firstModuleKind() : decoderKind();
  EseModule* entry = module(entryKind);
  EseModule* fe = module(ESE_FRONT_END);
  EseModule* fs = module(ESE_FEATURE_STAGE);
  EseModule* dec = module(decoderKind());
  if (!entry || !fe || !fs || !dec) {
    state_ = ESE_OFF;
    return ESE_MISSING;
  }
  entry->connectInput(q);
  EseModule* order[3];
  int n = 0;
  // Only the modules from the entry onwards are attached: all three for a front end entry, feature
  // stage and decoder for a feature stage entry, otherwise the decoder alone.
  if (entryKind == ESE_FRONT_END) order[n++] = fe;
  if (entryKind == ESE_FRONT_END || entryKind == ESE_FEATURE_STAGE) order[n++] = fs;
  order[n++] = dec;
  for (int i = 0; i < n; ++i) {
    rc = order[i]->attach();
    if (rc != 0) {
      // Undoes the attachments made before the failing one; the module that failed is not
      // detached.
      for (int j = 0; j < i; ++j) order[j]->detachOne();
      state_ = ESE_OFF;
      return rc;
    }
  }
  // Put last because a queue reader starts at the write position, so a marker written before a
  // reader attaches would never reach it.
  q->putMarker(ESE_EV_SERVICE_ON, handle());
  return 0;
}

std::int32_t EseChainService::off() {
  std::int32_t rc = EseService::off();
  if (rc != 0) return rc;
  if (!audio_) return ESE_NO_AUDIO;
  EseDataQueue* q = audio_->queue();
  if (!q) return ESE_MISSING;
  if (q->freeSpace() < 4) return ESE_QUEUE_FULL;
  // The marker travels behind the audio already queued, so readers come to that audio first. They
  // are woken because no more audio may arrive to make them ready.
  q->putMarker(ESE_EV_SERVICE_OFF, handle());
  q->wakeReaders();
  return 0;
}

std::int32_t EseChainService::pause() {
  // The base changes the state first, and it is put back if the decoder is missing. Only the
  // decoder is told to pause.
  std::int32_t rc = EseService::pause();
  if (rc != 0) return rc;
  EseModule* dec = module(decoderKind());
  if (!dec) {
    state_ = ESE_ON;
    return ESE_MISSING;
  }
  dec->pause();
  return 0;
}

std::int32_t EseChainService::resume() {
  std::int32_t rc = EseService::resume();
  if (rc != 0) return rc;
  EseModule* dec = module(decoderKind());
  if (!dec) {
    state_ = ESE_PAUSED;
    return ESE_MISSING;
  }
  dec->resume();
  return 0;
}

std::int32_t EseRecoService::install(const void* table) {
  // After the common installation, the decoder gets slots for the vocabulary records that already
  // exist: five records give insertVocabSlots(0, 4). With no records the call is skipped, since
  // the last index would be -1.
  std::int32_t rc = EseService::install(table);
  if (rc != 0) return rc;
  EseVocabManager* m = EseVocabManager::instance();
  EseRecoDecoderBase* d = decoder();
  const auto records = m ? static_cast<std::int32_t>(m->records().size()) : 0;
  // Only negative results are failures; a positive one still ends in 0.
  if (d && records > 0 && (rc = d->insertVocabSlots(0, records - 1)) < 0) return rc;
  return 0;
}

// The cast gives null both for a missing module and for one of another class.
EseRecoDecoderBase* EseRecoService::decoder() const {
  return dynamic_cast<EseRecoDecoderBase*>(module(ESE_RECO_DECODER));
}

// ---------------------------------------------------------------------------------------------
// Attributes

namespace {
bool typeIn(std::int32_t t, std::initializer_list<std::int32_t> ok) {
  for (std::int32_t x : ok)
    if (x == t) return true;
  return false;
}
}  // namespace

// Accepts ids 8, 9 and 16 to 25. Each case checks the service type, the state and the module it
// needs, because the modules fetched below may be null.
std::int32_t EseService::setAttr(std::int32_t id, const std::int32_t* value) {
  if (!value) return ESE_NULL;
  if (id < 8 || id > 25 || (id >= 10 && id <= 15)) return ESE_BAD_ATTR;
  const std::int32_t t = type();
  const bool off = state_ == ESE_OFF;
  const bool chainType = typeIn(t, {ESE_TYPE_RECO, ESE_TYPE_ACBF});
  const bool reco = t == ESE_TYPE_RECO;
  EseModule* fe = module(ESE_FRONT_END);
  EseModule* fs = module(ESE_FEATURE_STAGE);
  EseModule* dec = module(ESE_RECO_DECODER);
  switch (id) {
    case 8:
      if (!chainType) return ESE_NOT_SERVICE;
      if (!fe || !fs) return ESE_MISSING;
      // Both stages get the same value, and their results are not passed on.
      fs->setAttr(8, value);
      fe->setAttr(8, value);
      return 0;
    case 9:
      if (!typeIn(t, {ESE_TYPE_RECO, ESE_TYPE_SERVICE8, ESE_TYPE_ACBF})) return ESE_NOT_SERVICE;
      if (!off || !fe) return -101;
      fe->setAttr(9, value);
      return 0;
    case 16:
    case 20:
      // These two ids can change only while the service is off, unlike 17 to 19, which are
      // accepted in any state.
      if (!off) return id == 16 ? -121 : -122;
      if (!chainType) return ESE_NOT_SERVICE;
      if (!fe) return ESE_MISSING;
      return fe->setAttr(id, value);
    case 17:
    case 18:
    case 19:
      if (!chainType) return ESE_NOT_SERVICE;
      if (!fe) return ESE_MISSING;
      return fe->setAttr(id, value);
    case 21:
      if (!reco) return ESE_NOT_SERVICE;
      if (!dec) return -49;
      if (*value < 0 || *value > 10) return -48;
      // min() turns positive decoder results into 0 and lets negative ones through: 3 becomes 0
      // and -48 stays -48.
      return std::min(dec->setAttr(id, value), 0);
    case 22:
      if (!reco) return ESE_NOT_SERVICE;
      if (!off || !dec) return -99;
      if (*value != 0 && *value != 1) return -100;
      return dec->setAttr(id, value);
    case 23:
      if (!reco) return ESE_NOT_SERVICE;
      if (!dec) return -102;
      if (*value < 100000 || *value > 1000000) return -103;
      return std::min(dec->setAttr(id, value), 0);
    case 24:
      if (!reco) return ESE_NOT_SERVICE;
      if (!off || !dec) return -110;
      return dec->setAttr(id, value);
    case 25: {
      if (!reco) return ESE_NOT_SERVICE;
      if (!off) return -120;
      if (!dec) return ESE_MISSING;
      std::int32_t rc = dec->setAttr(id, value);
      if (rc != 0) return rc;
      return *value < 0 ? *value : 0;
    }
    default: return ESE_BAD_ATTR;
  }
}

// Reads ids 6 to 28, a wider range than setAttr accepts. out is written only by the case that
// answers.
std::int32_t EseService::queryAttr(std::int32_t id, std::int32_t* out) {
  if (!out) return ESE_NULL;
  if (id < 6 || id > 28) return ESE_BAD_ATTR;
  const std::int32_t t = type();
  const bool chainType = typeIn(t, {ESE_TYPE_RECO, ESE_TYPE_ACBF});
  const bool withType8 = typeIn(t, {ESE_TYPE_RECO, ESE_TYPE_SERVICE8, ESE_TYPE_ACBF});
  EseModule* fe = module(ESE_FRONT_END);
  EseModule* fs = module(ESE_FEATURE_STAGE);
  EseModule* dec = module(decoderKind());
  // Gives the bytes of one frame, or how many such frames the queue's capacity holds. With 2-byte
  // elements, a frame size of 24 and 4800 bytes, that is 48 and 100; frame heads and markers are
  // not taken into account.
  auto frameQueue = [&](std::int32_t qkind, EseModule* writer, bool capacity) -> std::int32_t {
    EseChainManager* cm = EseChainManager::existing();
    auto* q = cm ? static_cast<EseDataQueue*>(cm->findModule(this, qkind)) : nullptr;
    if (!q || !writer) return ESE_MISSING;
    std::int32_t bytes = q->elementBytes() * writer->frameSize();
    if (!capacity) {
      *out = bytes;
      return 0;
    }
    // Keeps the division below from a zero frame size.
    if (bytes <= 0) return ESE_MISSING;
    *out = q->capacityBytes() / bytes;
    return 0;
  };
  switch (id) {
    case 6: *out = state_; return 0;
    case 7:
    case 8:
      if (!chainType) return ESE_NOT_SERVICE;
      return fs ? fs->queryAttr(id, out) : ESE_MISSING;
    case 9:
      if (!withType8) return ESE_NOT_SERVICE;
      return fe ? fe->queryAttr(id, out) : ESE_MISSING;
    case 10:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
      if (!chainType) return ESE_NOT_SERVICE;
      return fe ? fe->queryAttr(id, out) : ESE_MISSING;
    case 11:
    case 12:
      if (!withType8) return ESE_NOT_SERVICE;
      return frameQueue(ESE_FRAME_QUEUE, fe, id == 11);
    case 13:
    case 14:
      if (!withType8) return ESE_NOT_SERVICE;
      return frameQueue(ESE_FEATURE_QUEUE, fs, id == 13);
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
      if (t != ESE_TYPE_RECO) return ESE_NOT_SERVICE;
      return dec ? dec->queryAttr(id, out) : ESE_MISSING;
    case 28: {
      if (!chainType) return ESE_NOT_SERVICE;
      // A service that is off or has no audio answers 0 before the modules are needed.
      if (state_ == ESE_OFF || !audio_) {
        *out = 0;
        return 0;
      }
      if (!fe || !fs || !dec) return ESE_MISSING;
      *out = fe->inputPending(handle()) + fs->inputPending(handle()) + dec->inputPending(handle());
      return 0;
    }
    default: return ESE_BAD_ATTR;
  }
}
