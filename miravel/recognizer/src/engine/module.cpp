// Chain elements and the module contract.
#include <cstring>

#include "engine/engine.h"

// Runs the stages of a processing chain: a module reads a unit from its input queue, transforms
// it, writes the result to its output queue and wakes the readers there. Service and microphone
// events arrive through the same reads as markers and are handed down the chain. A module without
// an output ends the utterance itself instead of passing the marker on. Counts of users and of
// started and ended utterances decide how long a module keeps its reader slot. Constructing an
// element also brings the chain manager and registry into being.
EseChainElement::EseChainElement(std::int32_t kind, std::int32_t ownerHandle) : kind_(kind), owner_(ownerHandle) {
  EseChainManager::instance();
  EseRegistry::instance();
}

std::int32_t EseChainElement::servesService(std::int32_t service) const {
  EseChainManager* cm = EseChainManager::existing();
  return cm ? cm->linkCheck(this, service) : 0;
}

// ---------------------------------------------------------------------------------------------
// EseModule

std::int32_t EseModule::setAttr(std::int32_t id, const std::int32_t* value) {
  if (id < 0 || id >= 32 || !value) return ESE_BAD_ATTR;
  attrs_[id] = *value;
  return 0;
}

std::int32_t EseModule::queryAttr(std::int32_t id, std::int32_t* out) {
  if (id < 0 || id >= 32 || !out) return ESE_BAD_ATTR;
  *out = attrs_[id];
  return 0;
}

std::int32_t EseModule::load() {
  if (!input_ || input_->capacityBytes() <= 0) return 0;
  // Percentage of the queue waiting for this reader, rounded down: 640 pending of 2560 gives 25.
  return input_->pendingForReader(slot_) * 100 / input_->capacityBytes();
}

std::int32_t EseModule::attach() {
  // Only the first user takes a reader slot; later ones share it. On failure the user count is
  // unchanged, so there is nothing to undo.
  if (users_ == 0 && input_) {
    std::int32_t s = input_->attachReader(this);
    if (s < 0) return ESE_NO_MEMORY;
    slot_ = s;
  }
  ++users_;
  if (!paused_) ready_ = 1;
  return 0;
}

std::int32_t EseModule::detachOne() {
  --users_;
  if (users_ == 0) {
    if (input_) input_->detachReader(this);
    slot_ = -1;
    if (!paused_) ready_ = 0;
  }
  return 0;
}

// Turns a waiting user into a started utterance. After one attach, users_ goes from 1 to 0 and
// started_ from 0 to 1, yet the slot is kept until utteranceEnded.
void EseModule::utteranceStarted() {
  ++started_;
  --users_;
}

void EseModule::utteranceEnded() {
  ++ended_;
  // With two utterances started and one ended nothing is released. Once the counts meet, the slot
  // goes only if nobody else has attached meanwhile.
  if (started_ == ended_) {
    started_ = ended_ = 0;
    if (users_ == 0) {
      leaveInput();
      if (!paused_) ready_ = 0;
    }
  }
}

std::int32_t EseModule::leaveInput() {
  if (!input_) {
    slot_ = -1;
    return -1;
  }
  input_->detachReader(this);
  slot_ = -1;
  // Other readers may still need the data, so the queue is reset only after the last slot is gone.
  if (input_->slotsInUse() > 0) return input_->slotsInUse();
  input_->reset();
  return 0;
}

std::int32_t EseModule::reset(std::int32_t arg) {
  clear(arg);
  users_ = started_ = ended_ = 0;
  std::int32_t rc = leaveInput();
  // Cleared even when paused, unlike in the detach and utterance paths.
  ready_ = 0;
  return rc;
}

std::int32_t EseModule::inputPending(std::int32_t service) const {
  return input_ ? input_->pendingForService(slot_, service) : 0;
}

std::int32_t EseModule::utteranceDone(std::int32_t service) {
  EseRegistry* r = EseRegistry::existing();
  EseRegistryObject* o = r ? r->lookup(service) : nullptr;
  // The handle is looked up afresh because the service may be gone by now and its number taken by
  // an object of another kind.
  if (!o || o->kind() != ESE_KIND_SERVICE) return -1;
  static_cast<EseService*>(o)->utteranceDone();
  return 0;
}

std::int32_t EseModule::broadcastEnd() {
  // The pass runs on the list's own cursor, so without the rewind it would start where the last
  // one stopped.
  listeners_.rewind();
  while (auto* l = static_cast<EseListenerSet*>(listeners_.next())) l->end();
  return 0;
}
std::int32_t EseModule::broadcastError(std::int32_t code) {
  listeners_.rewind();
  while (auto* l = static_cast<EseListenerSet*>(listeners_.next())) l->error(code);
  return 0;
}
std::int32_t EseModule::broadcastState(std::int32_t s) {
  listeners_.rewind();
  while (auto* l = static_cast<EseListenerSet*>(listeners_.next())) l->state(s);
  return 0;
}
std::int32_t EseModule::broadcastResult(std::int32_t status, std::int32_t set, std::int32_t vocab, const void* words,
                                        std::int32_t count) {
  listeners_.rewind();
  while (auto* l = static_cast<EseListenerSet*>(listeners_.next())) l->result(status, set, vocab, words, count);
  return 0;
}
std::int32_t EseModule::broadcastBaseformResult(const void* p) {
  listeners_.rewind();
  while (auto* l = static_cast<EseListenerSet*>(listeners_.next())) l->baseformResult(p);
  return 0;
}

std::int32_t EseModule::readInput(std::int32_t n, std::vector<std::int32_t>& out, std::int32_t* flag,
                                  std::int32_t* value) {
  inputBytes_.resize(static_cast<std::size_t>(n) * input_->elementBytes());
  // Only frame and feature queues report a flag with the data; for others it stays at 1.
  const bool frames = input_->kind() == ESE_FRAME_QUEUE || input_->kind() == ESE_FEATURE_QUEUE;
  *flag = 1;
  const std::int32_t rc =
      frames ? static_cast<EseFrameQueue*>(input_)->readFrame(slot_, inputBytes_.data(), n, flag, value)
             : input_->read(slot_, inputBytes_.data(), n, value);
  // A positive result counts elements; anything else is an event or error code and leaves out as
  // it was.
  if (rc > 0) {
    out.resize(static_cast<std::size_t>(rc));
    input_->unpack(inputBytes_.data(), rc, out.data());
  }
  return rc;
}

std::int32_t EseModule::passMarker(std::int32_t code, std::int32_t value) {
  if (!output_) return 0;
  if (output_->putMarker(code, value) < 0) return broadcastError(ESE_PASS_FAILED);
  return output_->wakeReaders();
}

// Returns true when the read was an event and has been dealt with, false for data counts and
// unknown codes, which the caller must sort out.
bool EseModule::takeEvent(std::int32_t read, std::int32_t value) {
  switch (read) {
    case ESE_EV_NONE:
      if (!paused_) ready_ = 0;
      return true;
    case ESE_EV_SERVICE_ON:
      onAnyServiceOn(value);
      if (servesService(value)) onServiceOn(value);
      return true;
    case ESE_EV_SERVICE_OFF:
      if (servesService(value)) onServiceOff(value);
      return true;
    case ESE_EV_MIC_ON: onMicOn(); return true;
    case ESE_EV_MIC_OFF: onMicOff(); return true;
    default: return false;
  }
}

void EseModule::onServiceOn(std::int32_t service) {
  utteranceStarted();
  passMarker(ESE_EV_SERVICE_ON, service);
}

void EseModule::onServiceOff(std::int32_t service) {
  utteranceEnded();
  if (output_) passMarker(ESE_EV_SERVICE_OFF, service);
  else endUtterance(service, true);
}

void EseModule::onMicOn() { passMarker(ESE_EV_MIC_ON, 0); }

void EseModule::onMicOff() {
  // Microphone off names no service, hence the 0; the false tells endUtterance that no service was
  // switched off.
  if (output_) passMarker(ESE_EV_MIC_OFF, 0);
  else if (hasOpenUtterance()) endUtterance(0, false);
}

// ---------------------------------------------------------------------------------------------
// EseStreamModule

void EseStreamModule::endUtterance(std::int32_t service, bool serviceOff) {
  finish(service, !serviceOff);
  // Microphone off stops after finish. Service off goes on to tell the listeners and then the
  // service, in that order.
  if (!serviceOff) return;
  broadcastEnd();
  utteranceDone(service);
}

std::int32_t EseStreamModule::process() {
  if (!input_) {
    if (!paused_) ready_ = 0;
    return 0;
  }
  const std::int32_t n = inputUnit();
  if (n < 1) return 0;
  std::int32_t value = 0, flag = 1;
  const std::int32_t rc = readInput(n, in_, &flag, &value);
  if (takeEvent(rc, value)) return 0;
  // Unknown negative codes and data outside an open utterance are dropped here, already consumed
  // from the queue.
  if (rc < 0 || !hasOpenUtterance()) return 0;
  // transform has to fit its result into frameSize() values; there is room for at least one.
  out_.resize(static_cast<std::size_t>(frameSize() > 0 ? frameSize() : 1));
  std::int32_t m = transform(in_.data(), rc, flag, out_.data());
  if (m < 0) return broadcastError(m);
  if (!output_ || m == 0) return 0;
  raw_.resize(static_cast<std::size_t>(m) * output_->elementBytes());
  output_->pack(out_.data(), m, raw_.data());
  auto* fq = static_cast<EseFrameQueue*>(output_);
  bool outFrames = output_->kind() == ESE_FRAME_QUEUE || output_->kind() == ESE_FEATURE_QUEUE;
  std::int32_t w = outFrames ? fq->writeFrame(raw_.data(), m, flag) : output_->write(raw_.data(), m);
  if (w < 0) return broadcastError(ESE_PASS_FAILED);
  return output_->wakeReaders();
}
