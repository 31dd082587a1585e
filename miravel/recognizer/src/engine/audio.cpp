// Audio objects and the audio input.
#include "engine/engine.h"

// Ties audio objects to a queue of the processing chain and feeds 16-bit samples into it.
// connect() has the chain manager build the chain and keeps the queue pointer, without which the
// microphone calls fail and samples are dropped; release() clears it only after a successful
// teardown. micOn() and micOff() bracket the samples with markers, and pcmPutDi() accepts samples
// only between the two.
std::int32_t EseAudioObject::connect(const void* table) {
  if (!table) return ESE_NULL;
  EseChainManager* cm = EseChainManager::instance();
  if (!cm) return ESE_NO_MEMORY;
  std::int32_t rc = cm->buildChain(this, table, true);
  if (rc != 0) return rc;
  queue_ = static_cast<EseDataQueue*>(cm->findModule(this, queueKind_));
  return queue_ ? 0 : ESE_MISSING;
}

std::int32_t EseAudioObject::release() {
  EseChainManager* cm = EseChainManager::existing();
  if (!cm) return ESE_MISSING;
  if (cm->connectionCount(this) > 0) return ESE_IN_USE;
  std::int32_t rc = cm->tearDownChain(this);
  if (rc == 0) queue_ = nullptr;
  return rc;
}

std::int32_t EseAudioInput::micOn() {
  if (on_) return 0;
  if (!queue_) return ESE_MISSING;
  if (queue_->slotsInUse() > 0) {
    if (queue_->putMarker(ESE_EV_MIC_ON, 0) < 0) return ESE_QUEUE_FULL;
    queue_->wakeReaders();
  }
  on_ = 1;
  return 0;
}

std::int32_t EseAudioInput::micOff() {
  if (!on_) return 0;
  if (!queue_) return ESE_MISSING;
  // With no reader slot in use nobody would consume a marker, so leftover data is discarded
  // instead.
  if (queue_->slotsInUse() == 0) {
    queue_->reset();
    on_ = 0;
    return 0;
  }
  // On failure on_ stays set, so the call can be repeated once there is room.
  if (queue_->putMarker(ESE_EV_MIC_OFF, 0) < 0) return ESE_QUEUE_FULL;
  queue_->wakeReaders();
  on_ = 0;
  return 0;
}

std::int32_t EseAudioInput::pcmReady() {
  if (queue_) queue_->wakeReaders();
  return 0;
}

std::int32_t EseAudioInput::pcmPutDi(const std::int16_t* samples, std::int32_t count) {
  if (!on_ || !queue_ || queue_->slotsInUse() == 0) return 0;
  if (count < 1) return 0;
  if (!samples) return ESE_NULL;
  if (queue_->elementBytes() != 2) return ESE_MISSING;  // samples are 16-bit
  if (queue_->writeWithMarkerRoom(samples, count) < 0) return ESE_QUEUE_FULL;
  return count;
}
