// Feature vectors through the engine's own front end and normaliser, an utterance heard by the
// engine itself, and the WAV reader.
#include "miravel/recognizer/toneset/engine_features.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/engine.h"
#include "engine/engine_api.h"
#include "frontend/feature.h"
#include "frontend/frontend.h"
#include "frontend/score.h"
#include "miravel/recognizer/layout.h"

namespace miravel::recognizer::toneset {

namespace {
constexpr std::size_t kBuffer = 1102;  // samples of one capture buffer, as the player sends them

// The resource table of ten images (which it points into).
struct Table {
  EseResourceTable table{};
  std::int32_t rc = -1;
  explicit Table(const std::vector<writer::Block>& images) {
    const void* ptrs[11] = {};
    std::uint32_t sizes[11] = {};
    for (std::size_t i = 0; i < 10 && i < images.size(); ++i) {
      ptrs[i] = images[i].data.data();
      sizes[i] = static_cast<std::uint32_t>(images[i].data.size());
    }
    char* kept = nullptr;
    rc = eseBuildResourceTable(ptrs, sizes, 1023, &table, &kept);
    std::free(kept);
  }
};

void collect(void* user, std::int32_t point, const std::int32_t* values, std::int32_t size, std::int32_t flag,
             const std::int16_t* labels, std::int32_t labelCount) {
  auto* run = static_cast<EngineRun*>(user);
  const bool on = flag != 0;
  if (point == 1) {
    run->detected.emplace_back(values, values + size);
    run->decisions.push_back(on);
  } else if (point == 2) {
    run->sent.emplace_back(values, values + size);
    run->sentSpeech.push_back(on);
  } else if (point == 3) {
    run->frames.push_back(
        {std::vector<std::int32_t>(values, values + size), on, std::vector<std::int16_t>(labels, labels + labelCount)});
  }
}

// Runs the engine task's modules until none has work; false when they never stop.
bool drain(std::int32_t task) {
  for (long steps = 0; steps < 100000000; ++steps)
    if (EseEngine::get().scheduler()->step(task) != 0) return true;
  return false;
}
}  // namespace

bool EngineFeatures::open(const std::vector<writer::Block>& images, std::string* error) {
  if (images.size() != 10) {
    if (error) *error = "ten resource images are needed";
    return false;
  }
  images_ = images;
  // Samples of one front-end frame: the front-end block's frame shift.
  const writer::Bytes& fe = images_[miravel::recognizer::layout::kResDSP].data;
  const std::size_t head = static_cast<std::size_t>(std::atoi(reinterpret_cast<const char*>(fe.data())));
  shift_ = head > 0 && head + miravel::recognizer::layout::kBlockHeadSize + 12 <= fe.size()
               ? miravel::recognizer::layout::rdU32(fe.data() + head + miravel::recognizer::layout::kBlockHeadSize + 8)
               : 0;
  std::vector<std::vector<std::int32_t>> probe;
  if (shift_ > 0 && shift_ <= 65536) probe = run(std::vector<std::int16_t>(16 * shift_, 0));
  if (probe.empty()) {
    if (error) *error = "the engine refused the front end, detector or normaliser images";
    return false;
  }
  dim_ = static_cast<std::uint32_t>(probe[0].size() / 3);
  return true;
}

std::vector<std::vector<std::int32_t>> EngineFeatures::run(const std::vector<std::int16_t>& samples,
                                                           const std::vector<std::int16_t>* before) const {
  std::vector<std::vector<std::int32_t>> out;
  if (images_.size() != 10) return out;
  const Table t(images_);
  if (t.rc != 0) return out;
  const EseResourceTable& table = t.table;
  // A front end outside any engine: singletons it makes go with it, one an engine already has
  // stays, and so does the log table an engine's front end installed.
  const bool hadChain = EseChainManager::existing() != nullptr, hadRegistry = EseRegistry::existing() != nullptr;
  const miravel::recognizer::frontend::LogTable* log = miravel::recognizer::frontend::installedLogTable();
  const EseBlockFinder finder{&table, ESE_TYPE_RECO};
  EseModule* m = nullptr;
  const std::int32_t made =
      eseMakeFrontEnd(ESE_FRONT_END, 1, finder.find(miravel::recognizer::layout::kBlkFrontEnd), finder, &m);
  EseFeatureNormalizer norm;
  if (made == 0 && norm.init(finder.find(miravel::recognizer::layout::kBlkNormalizer)) == 0) {
    auto* fe = static_cast<miravel::recognizer::frontend::EseFrontEnd*>(m);
    const auto dim = static_cast<std::size_t>(fe->frameSize());
    std::vector<std::int32_t> v(dim);
    // The whole frames of `s`, each in turn in v, normalised alone as the feature stage first does.
    auto eachFrame = [&](const std::vector<std::int16_t>& s, auto&& then) {
      for (std::size_t k = 0; shift_ > 0 && (k + 1) * shift_ <= s.size(); ++k) {
        fe->computeFrames(&s[k * shift_], static_cast<std::int32_t>(shift_));
        std::copy(fe->vector(), fe->vector() + dim, v.begin());
        norm.normalize(v.data(), 1);
        then();
      }
    };
    if (before) {
      // What the reset keeps of it stays: its energy maxima, and its means unless the data restart them.
      eachFrame(*before, [] {});
      norm.reset();
    }
    eachFrame(samples, [&] {
      // Then with its history (two frames late).
      const std::int32_t* o = nullptr;
      if (norm.normalizeWithHistory(v.data(), 0, &o)) out.emplace_back(o, o + 3 * dim);
    });
  }
  delete m;
  miravel::recognizer::frontend::installLogTable(log);
  if (!hadChain) EseChainManager::destroyInstance();
  if (!hadRegistry) EseRegistry::destroyInstance();
  return out;
}

bool EngineFeatures::hear(const std::vector<std::int16_t>& samples, EngineRun* out, std::string* error) const {
  *out = EngineRun{};
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (images_.size() != 10) return fail("ten resource images are needed");
  if (EseEngine::get().isOpen()) return fail("an engine is open in this process already");
  const Table t(images_);
  if (t.rc != 0) return fail("the engine refused the resource images");
  const std::int32_t task = eseOpen(nullptr);
  if (task <= 0) return fail("the engine did not open: " + std::to_string(task));
  // As the recognition interface sets a context up and listens in audio mode 1.
  const std::int32_t service = eseInstallRecognitionService(task, &t.table);
  const std::int32_t audio = service > 0 ? eseRequestInputAudio(task, &t.table) : service;
  std::int32_t rc = audio > 0 ? serviceConnectAudio(audio, service) : audio;
  std::string why = rc != 0 ? "the images make no recognition chain: " + std::to_string(rc) : "";
  gEseFrameTap = {collect, out};
  if (rc == 0 && ((rc = audioInMicOn(audio)) != 0 || (rc = serviceOn(service)) != 0))
    why = "the engine did not start listening: " + std::to_string(rc);
  for (std::size_t at = 0; why.empty() && at < samples.size(); at += kBuffer) {
    const auto n = static_cast<std::int32_t>(std::min(kBuffer, samples.size() - at));
    if (audioInPcmPutDi(audio, &samples[at], n) != n || audioInPcmReady(audio) != 0)
      why = "the engine's audio queue refused a buffer";
    else if (!drain(task)) why = "the engine's modules never stopped";
  }
  // Stopping to listen ends the utterance after the last sample: the front end sends the frames
  // it held back, the feature stage the ones its normaliser still holds.
  if (rc == 0 && (serviceOff(service) != 0 || !drain(task)) && why.empty()) why = "the utterance did not end";
  gEseFrameTap = {};
  eseClose(task);
  return why.empty() || fail(why);
}

std::vector<std::vector<std::int16_t>> rankedLabels(const writer::Bytes& featureStage,
                                                    const std::vector<std::vector<std::int32_t>>& vectors) {
  std::vector<std::vector<std::int16_t>> out;
  EseFrameLabeler labeler;
  if (featureStage.size() > UINT32_MAX ||
      labeler.load(EseBlock{featureStage.data(), static_cast<std::uint32_t>(featureStage.size())}) != 0)
    return out;
  const auto n = static_cast<std::size_t>(labeler.labelsPerFrame());
  for (const auto& v : vectors) {
    if (v.size() != 3 * static_cast<std::size_t>(labeler.dim())) return {};
    const std::int16_t* l = labeler.rankLabels(v.data());
    out.emplace_back(l, l + n);
  }
  return out;
}

std::vector<std::int16_t> atLevel(const std::vector<std::int16_t>& samples, std::size_t speechStart, double gainDb,
                                  std::size_t leadIn) {
  speechStart = std::min(speechStart, samples.size());
  std::vector<std::int16_t> out;
  out.reserve(leadIn + samples.size() - speechStart);
  for (std::size_t i = 0; i < leadIn; ++i) {
    if (speechStart == 0) {
      out.push_back(0);
      continue;
    }
    // Forward in even passes, backward in odd ones; the last pass ends where the speech starts.
    const std::size_t back = leadIn - i - 1, pass = back / speechStart, at = back % speechStart;
    out.push_back(samples[pass % 2 == 0 ? speechStart - 1 - at : at]);
  }
  out.insert(out.end(), samples.begin() + static_cast<std::ptrdiff_t>(speechStart), samples.end());
  const double gain = std::pow(10.0, gainDb / 20);
  for (auto& s : out) s = static_cast<std::int16_t>(std::clamp(std::lround(s * gain), -32768L, 32767L));
  return out;
}

bool readWave(const std::string& path, std::vector<std::int16_t>* out, std::string* error, std::uint32_t rate) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](std::size_t at) {
    return miravel::recognizer::layout::rdU32(reinterpret_cast<const std::uint8_t*>(b.data()) + at);
  };
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
  };
  if (!in.is_open() && b.empty()) {
    if (error) *error = path + ": cannot be read";
    return false;
  }
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
    if (error) *error = path + ": not a WAV file";
    return false;
  }
  bool format = false;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = u32(at + 4);
    const std::string id = b.substr(at, 4);
    if (size > b.size() - at - 8) break;
    if (id == "fmt " && size >= 16) {
      format = u16(at + 8) == 1 && u16(at + 10) == 1 && u32(at + 12) == rate && u16(at + 22) == 16;
      if (!format) break;
    } else if (id == "data" && format) {
      out->resize(size / 2);
      for (std::size_t i = 0; i < out->size(); ++i) (*out)[i] = static_cast<std::int16_t>(u16(at + 8 + 2 * i));
      return true;
    }
    at += 8 + size + (size & 1);
  }
  if (error) *error = path + ": not 16-bit mono PCM at " + std::to_string(rate) + " Hz";
  return false;
}

}  // namespace miravel::recognizer::toneset
