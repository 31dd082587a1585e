// Speech detection and the front end's processing step: scoring tables, the detector, the ring
// of buffered frames and the utterance markers.
#include <algorithm>
#include <cstring>
#include <new>

#include "frontend/frontend.h"
#include "miravel/recognizer/layout.h"

namespace miravel::recognizer::frontend {

using miravel::recognizer::layout::rdI32;

// ---------------------------------------------------------------------------------------------
// Scoring table

std::int32_t EseScoringTable::load(const std::int32_t* means, const std::int32_t* weights, std::int32_t rows,
                                   std::int32_t dim, const char* name, const std::int32_t* constants) {
  if (rows < 0 || dim < 0) return ESE_NO_RESOURCE;
  const auto cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(dim);
  try {
    means_.assign(means, means + cells);
    weights_.assign(weights, weights + cells);
    constants_.assign(static_cast<std::size_t>(rows), 0);
  } catch (const std::bad_alloc&) {
    means_.clear();
    weights_.clear();
    return ESE_NO_MEMORY;
  }
  if (constants) std::copy(constants, constants + rows, constants_.begin());
  rows_ = rows;
  dim_ = dim;
  std::strncpy(name_, name ? name : "", sizeof name_ - 1);
  return 0;
}

std::int32_t EseScoringTable::bestScore(const std::int32_t* x, std::int32_t d) const {
  std::int32_t best = -200000000;
  d = std::min(d, dim_);
  for (std::int32_t r = 0; r < rows_; ++r) {
    std::uint32_t dist = 0;  // 32-bit wrapping sum
    const std::int32_t* m = &means_[static_cast<std::size_t>(r) * dim_];
    const std::int32_t* w = &weights_[static_cast<std::size_t>(r) * dim_];
    for (std::int32_t i = 0; i < d; ++i) {
      std::uint32_t diff = static_cast<std::uint32_t>(x[i]) - static_cast<std::uint32_t>(m[i]);
      dist += static_cast<std::uint32_t>(w[i]) * (diff * diff);
    }
    std::int32_t score = wrap32(std::int64_t(constants_[r]) - (static_cast<std::int32_t>(dist) >> 1));
    if (score > best) best = score;
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// Speech detector

std::int32_t EseSpeechDetector::init(const EseBlock& block) {
  EseBlockFields f{block};
  enabled = f.at(0x00);
  window = f.at(0x08);
  low = f.at(0x0c);
  high = f.at(0x10);
  leadIn = f.at(0x14);
  dim = f.at(0x1c);
  std::int32_t silRows = f.at(0x20), spRows = f.at(0x24), silOff = f.at(0x28), spOff = f.at(0x2c);
  ringSize = f.at(0x30);
  if (!f.ok || window < 1 || window > 100000 || ringSize < 1 || ringSize > 10000 || dim < 0 || dim > 4096 || low < 0 ||
      high < low || leadIn < 0)
    return ESE_NO_RESOURCE;
  // Each model: rows x D means, rows x D weights, rows constants.
  auto model = [&](std::int32_t rows, std::int32_t off, const char* name, EseScoringTable& t) -> std::int32_t {
    if (rows < 0 || rows > 100000 || off < 0) return ESE_NO_RESOURCE;
    std::uint64_t cells = std::uint64_t(rows) * std::uint64_t(dim);
    std::uint64_t words = 2 * cells + std::uint64_t(rows);
    if (std::uint64_t(off) + words * 4 > block.size) return ESE_NO_RESOURCE;
    std::vector<std::int32_t> v;
    try {
      v.resize(static_cast<std::size_t>(words));
    } catch (const std::bad_alloc&) {
      return ESE_NO_MEMORY;
    }
    for (std::uint64_t i = 0; i < words; ++i) v[static_cast<std::size_t>(i)] = rdI32(block.payload + off + 4 * i);
    return t.load(v.data(), v.data() + cells, rows, dim, name, v.data() + 2 * cells);
  };
  std::int32_t rc = model(silRows, silOff, "Sl", silence);
  if (rc == 0) rc = model(spRows, spOff, "Sp", speech);
  if (rc != 0) return rc;
  if (setWindow(window) < 0) return ESE_NO_MEMORY;
  reset();
  return 0;
}

std::int32_t EseSpeechDetector::setWindow(std::int32_t w) {
  if (w < 1 || w > 100000) return ESE_NO_MEMORY;
  try {
    ring_.assign(static_cast<std::size_t>(w), 0);
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
  window = w;
  index_ = 0;
  warmup_ = 1;
  return w;
}

void EseSpeechDetector::reset() {
  warmup_ = 1;
  index_ = 0;
  inSpeech = 0;
  candidate = -1;
  lastEnd = -1;
  ambiguous_ = 0;
  count_ = 0;
  ended = started = 0;
}

std::int32_t EseSpeechDetector::classify(std::int32_t n, const std::int32_t* x) {
  const std::int32_t sil = silence.bestScore(x, dim);
  const std::int32_t sp = speech.bestScore(x, dim);
  const std::int32_t decision = sp >= sil ? 1 : 0;
  ended = started = 0;
  std::int32_t old = warmup_ ? 0 : ring_[index_];
  ring_[index_++] = decision;
  std::int32_t c;
  if (!warmup_) {
    if (index_ == window) index_ = 0;
    count_ += decision - old;
    c = count_;
  } else if (index_ == window) {
    warmup_ = 0;
    index_ = 0;
    count_ = 0;
    for (std::int32_t v : ring_) count_ += v;
    c = count_;
  } else {
    c = 1;
  }
  if (n >= window) {
    if (decision == 0 && c < low) {
      candidate = -1;
      if (inSpeech) {
        ended = 1;
        inSpeech = 0;
        lastEnd = n;
      }
    } else if (decision == 1 && c >= high) {
      if (candidate == -1) candidate = n;
      if (!inSpeech) {
        inSpeech = 1;
        started = 1;
      }
    }
    if (low <= c && c < high) {
      if (++ambiguous_ == high - low) candidate = -1;
    } else {
      ambiguous_ = 0;
    }
  } else if (decision == 1 && candidate == -1) {
    candidate = n;
  }
  return decision;
}

std::int32_t EseSpeechDetector::startFrame() const {
  std::int32_t s = candidate - leadIn;
  if (s < 0) s = 1;
  return std::max(s, lastEnd);
}

// ---------------------------------------------------------------------------------------------
// Front end: attributes, clear and the processing step

namespace {
std::int32_t gBaseformService = 0;
}  // namespace

std::int32_t lastBaseformService() { return gBaseformService; }

EseBaseformFeatureHooks* EseFrontEnd::baseformStage() const {
  EseRegistry* reg = EseRegistry::existing();
  EseChainManager* cm = EseChainManager::existing();
  EseRegistryObject* o = reg && cm && gBaseformService ? reg->lookup(gBaseformService) : nullptr;
  if (!o || o->type() != ESE_TYPE_ACBF) return nullptr;
  return dynamic_cast<EseBaseformFeatureHooks*>(cm->findModule(o, ESE_FEATURE_STAGE));
}

std::int32_t EseFrontEnd::setAttr(std::int32_t id, const std::int32_t* value) {
  if (!value) return ESE_NULL;
  switch (id) {
    case 9: normalizer_.setEnabled(*value); break;
    case 16:
      if (detector_.setWindow(*value) < 0) return ESE_NO_MEMORY;
      break;
    case 17: detector_.low = *value; break;
    case 18: detector_.high = *value; break;
    case 19: detector_.leadIn = *value; break;
    case 20:
      if (setRingSize(*value) < 0) return ESE_NO_MEMORY;
      break;
    default: break;
  }
  return EseModule::setAttr(id, value);
}

std::int32_t EseFrontEnd::queryAttr(std::int32_t id, std::int32_t* out) {
  if (!out) return ESE_NULL;
  switch (id) {
    case 9: *out = normalizer_.enabled() ? 1 : 0; return 0;
    case 10: *out = rate_; return 0;
    case 15: *out = shift_; return 0;
    case 16: *out = detector_.window; return 0;
    case 17: *out = detector_.low; return 0;
    case 18: *out = detector_.high; return 0;
    case 19: *out = detector_.leadIn; return 0;
    case 20: *out = ringSize_; return 0;
    default: return EseModule::queryAttr(id, out);
  }
}

std::int32_t EseFrontEnd::clear(std::int32_t) {
  prevIn_ = prevOut_ = 0;
  n_ = 0;
  priming_ = 1;
  normalizer_.reset();
  detector_.reset();
  newest_ = 0;
  pending_ = startReady_ = 0;
  startS_ = 0;
  lastE_ = 1;
  written_ = 0;
  baseformUtt_ = baseformActive_ = hold_ = 0;
  return 0;
}

void EseFrontEnd::wake() {
  if (output_ && !(baseformActive_ && hold_)) output_->wakeReaders();
}

void EseFrontEnd::putMarker(std::int32_t code, std::int32_t value) {
  if (!output_ || output_->putMarker(code, value) < 0) broadcastError(FE_QUEUE_WRITE);
}

bool EseFrontEnd::writeFrame(const std::int32_t* v, std::int32_t flag) {
  if (flag) hold_ = 1;
  if (!output_) return false;
  raw_.resize(static_cast<std::size_t>(outSize_) * output_->elementBytes());
  output_->pack(v, outSize_, raw_.data());
  std::int32_t rc = output_->kind() == ESE_FRAME_QUEUE || output_->kind() == ESE_FEATURE_QUEUE
                        ? static_cast<EseFrameQueue*>(output_)->writeFrame(raw_.data(), outSize_, flag)
                        : output_->write(raw_.data(), outSize_);
  if (rc < 0) {
    broadcastError(FE_QUEUE_WRITE);
    return false;
  }
  return true;
}

const std::int32_t* EseFrontEnd::ringFrame(std::int32_t k) const {
  std::int32_t slot = (newest_ + k - n_) % ringSize_;
  if (slot < 0) slot += ringSize_;
  return &ring_[static_cast<std::size_t>(slot) * (k_ + 1)];
}

void EseFrontEnd::writeRing(std::int32_t from, std::int32_t to, std::int32_t flag) {
  for (std::int32_t k = from; k <= to; ++k) writeNumbered(k, flag);
}

// Frames leave in order, each once: a frame already written is skipped, and frames the ring
// still holds before it that were never written go out first, flagged 0.
void EseFrontEnd::writeNumbered(std::int32_t k, std::int32_t flag) {
  if (k <= written_ || k > n_ || k <= n_ - ringSize_) return;
  for (std::int32_t g = std::max(written_ + 1, n_ - ringSize_ + 1); g < k; ++g) writeFrame(ringFrame(g), 0);
  writeFrame(ringFrame(k), flag);
  written_ = k;
}

void EseFrontEnd::onFrame() {
  const std::int32_t R = ringSize_;
  if (!detector_.enabled) {
    if (baseformActive_) {
      std::copy(out_.begin(), out_.end(), copy_.begin());
      normalizer_.normalize(copy_.data(), 1);  // statistics advance; the vector goes out unchanged
    }
    writeFrame(out_.data(), 1);
    if (!baseformActive_) wake();
    return;
  }
  std::copy(out_.begin(), out_.end(), copy_.begin());
  const std::int32_t* norm = out_.data();
  if (normalizer_.normalizeWithHistory(out_.data(), 1, &norm) == 0) return;
  ++n_;
  newest_ = (newest_ + 1) % R;
  std::copy(copy_.begin(), copy_.end(), ring_.begin() + static_cast<std::ptrdiff_t>(newest_) * (k_ + 1));
  // The detector compares the first D values; values the vector does not have count as 0.
  const std::int32_t have = normalizer_.enabled() ? 3 * normalizer_.dim() : k_ + 1;
  std::fill(detIn_.begin(), detIn_.end(), 0);
  std::copy(norm, norm + std::min<std::int32_t>(have, static_cast<std::int32_t>(detIn_.size())), detIn_.begin());
  const std::int32_t decision = detector_.classify(n_, detIn_.data());
  if (gEseFrameTap.see)
    gEseFrameTap.see(gEseFrameTap.user, 1, detIn_.data(), static_cast<std::int32_t>(detIn_.size()), decision, nullptr,
                     0);
  if (!detector_.inSpeech) {
    if (detector_.ended) {
      if (!pending_) broadcastState(1);
      lastE_ = n_;
      if (pending_) {
        writeRing(startS_ + 1, n_ - 1, startReady_ ? 1 : 0);
        pending_ = startReady_ = 0;
        wake();
      }
      return;
    }
    // Frames of silence go on too, and their readers are told: a decoder that ends an utterance
    // after so many of them would otherwise wait for the next speech.
    if (n_ - lastE_ >= R - 1 && n_ > R - 1) {
      writeNumbered(n_ - R + 1, 0);
      wake();
    }
    return;
  }
  if (detector_.started) {
    startS_ = detector_.startFrame();
    pending_ = 1;
    // The oldest frame the ring still holds is n - R + 1.
    if (n_ - startS_ + 1 >= R) startS_ = n_ - R + 1;
  }
  if (!startReady_ && n_ - startS_ + 1 >= R) startReady_ = 1;
  if (startReady_) {
    if (pending_) {
      broadcastState(0);
      if (startS_ == 1) broadcastError(FE_SPEECH_AT_START);
      writeRing(startS_, n_ - 1, 1);
      pending_ = 0;
    }
    writeNumbered(n_, 1);
    startReady_ = 0;
    wake();
    return;
  }
  if (n_ > R && n_ - lastE_ >= R - 1) writeNumbered(n_ - R + 1, 0);
}

void EseFrontEnd::finishUtterance(std::int32_t code, std::int32_t handle) {
  const std::int32_t R = ringSize_;
  if (baseformActive_) {
    baseformActive_ = 0;
    hold_ = 1;
    if (EseBaseformFeatureHooks* fs = baseformStage())
      fs->takeNormalizerValues(normalizer_.utteranceMax(), normalizer_.reference());
  }
  if (detector_.enabled && n_ > 0) {
    if (!detector_.inSpeech) {
      if (n_ - lastE_ < R && lastE_ <= n_) writeRing(lastE_, n_, 0);
      else if (n_ - lastE_ >= R) writeRing(n_ - R + 1, n_, 0);
      wake();
    } else if (!pending_) {
      broadcastState(1);
      broadcastError(FE_SPEECH_AT_END);
    }
  }
  endCounter_ = n_;
  putMarker(code, code == ESE_EV_SERVICE_OFF ? handle : 0);
  if (baseformUtt_) {
    if (EseBaseformFeatureHooks* fs = baseformStage()) fs->baseformUtteranceEnded();
    if (code == ESE_EV_MIC_OFF) {
      clear(0);
      wake();
      return;
    }
    baseformUtt_ = 0;
  }
  if (code == ESE_EV_MIC_OFF || !hasOpenUtterance()) clear(0);
  wake();
}

void EseFrontEnd::onAnyServiceOn(std::int32_t service) {
  EseRegistry* reg = EseRegistry::existing();
  EseRegistryObject* o = reg ? reg->lookup(service) : nullptr;
  if (o && o->kind() == ESE_KIND_SERVICE && o->type() == ESE_TYPE_ACBF) {
    baseformUtt_ = baseformActive_ = 1;
    hold_ = 0;
    gBaseformService = service;
    if (EseBaseformFeatureHooks* fs = baseformStage()) fs->baseformUtteranceBegins();
  } else {
    baseformUtt_ = baseformActive_ = 0;
    hold_ = 1;
  }
}

void EseFrontEnd::onServiceOn(std::int32_t service) {
  utteranceStarted();
  putMarker(ESE_EV_SERVICE_ON, service);
  if (output_) output_->wakeReaders();
}

void EseFrontEnd::onMicOn() {
  if (!baseformUtt_) {
    hold_ = 1;
    baseformActive_ = 0;
  } else {
    baseformActive_ = 1;
    hold_ = 0;
    if (EseBaseformFeatureHooks* fs = baseformStage()) fs->baseformUtteranceBegins();
  }
  putMarker(ESE_EV_MIC_ON, 0);
  if (output_) output_->wakeReaders();
}

void EseFrontEnd::onServiceOff(std::int32_t service) {
  utteranceEnded();
  finishUtterance(ESE_EV_SERVICE_OFF, service);
}

void EseFrontEnd::onMicOff() { finishUtterance(ESE_EV_MIC_OFF, 0); }

std::int32_t EseFrontEnd::process() {
  if (!input_) {
    if (!paused_) ready_ = 0;
    return 0;
  }
  const std::int32_t want = samplesPerStep();
  const std::int32_t es = input_->elementBytes();
  raw_.resize(static_cast<std::size_t>(want) * es);
  std::int32_t value = 0;
  const std::int32_t rc = input_->read(slot_, raw_.data(), want, &value);
  if (takeEvent(rc, value)) return 0;
  if (rc <= 0 || !hasOpenUtterance()) return 0;
  read_.resize(static_cast<std::size_t>(rc));
  wide_.resize(static_cast<std::size_t>(rc));
  input_->unpack(raw_.data(), rc, wide_.data());
  for (std::int32_t i = 0; i < rc; ++i) read_[i] = static_cast<std::int16_t>(std::clamp(wide_[i], -32768, 32767));
  if (priming_) {
    prime(read_.data(), rc);
    return 0;
  }
  if (computeFrames(read_.data(), rc) < 0) return 0;
  onFrame();
  return 0;
}

}  // namespace miravel::recognizer::frontend
