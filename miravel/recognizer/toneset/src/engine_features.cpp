// Feature vectors through the engine's own front end and normaliser, and the WAV reader.
#include "recog_gen/engine_features.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/engine.h"
#include "frontend/feature.h"
#include "frontend/frontend.h"
#include "frontend/score.h"
#include "miravel/recognizer/layout.h"

namespace recog_gen {

namespace {
constexpr std::size_t kShift = 110;  // samples of one front-end frame
}

bool EngineFeatures::open(const std::vector<Block>& images, std::string* error) {
  if (images.size() != 10) {
    if (error) *error = "ten resource images are needed";
    return false;
  }
  images_ = images;
  std::vector<std::vector<std::int32_t>> probe = run(std::vector<std::int16_t>(8 * kShift, 0));
  if (probe.empty()) {
    if (error) *error = "the engine refused the front end, detector or normaliser images";
    return false;
  }
  dim_ = static_cast<std::uint32_t>(probe[0].size() / 3);
  return true;
}

std::vector<std::vector<std::int32_t>> EngineFeatures::run(const std::vector<std::int16_t>& samples) const {
  std::vector<std::vector<std::int32_t>> out;
  if (images_.size() != 10) return out;
  const void* ptrs[11] = {};
  std::uint32_t sizes[11] = {};
  for (std::size_t i = 0; i < 10; ++i) {
    ptrs[i] = images_[i].data.data();
    sizes[i] = static_cast<std::uint32_t>(images_[i].data.size());
  }
  EseResourceTable table{};
  char* kept = nullptr;
  const std::int32_t rc = eseBuildResourceTable(ptrs, sizes, 1023, &table, &kept);
  std::free(kept);
  if (rc != 0) return out;
  // A front end outside any engine: singletons it makes go with it, one an engine already has
  // stays, and so does the log table an engine's front end installed.
  const bool hadChain = EseChainManager::existing() != nullptr, hadRegistry = EseRegistry::existing() != nullptr;
  const esefe::LogTable* log = esefe::installedLogTable();
  const EseBlockFinder finder{&table, ESE_TYPE_RECO};
  EseModule* m = nullptr;
  const std::int32_t made = eseMakeFrontEnd(ESE_FRONT_END, 1, finder.find(recog_layout::kBlkFrontEnd), finder, &m);
  EseFeatureNormalizer norm;
  if (made == 0 && norm.init(finder.find(recog_layout::kBlkNormalizer)) == 0) {
    auto* fe = static_cast<esefe::EseFrontEnd*>(m);
    const auto dim = static_cast<std::size_t>(fe->frameSize());
    std::vector<std::int32_t> v(dim);
    for (std::size_t k = 0; (k + 1) * kShift <= samples.size(); ++k) {
      fe->computeFrames(&samples[k * kShift], static_cast<std::int32_t>(kShift));
      std::copy(fe->vector(), fe->vector() + dim, v.begin());
      // As the feature stage does it: normalised alone, then with its history (two frames late).
      norm.normalize(v.data(), 1);
      const std::int32_t* o = nullptr;
      if (!norm.normalizeWithHistory(v.data(), 0, &o)) continue;
      out.emplace_back(o, o + 3 * dim);
    }
  }
  delete m;
  esefe::installLogTable(log);
  if (!hadChain) EseChainManager::destroyInstance();
  if (!hadRegistry) EseRegistry::destroyInstance();
  return out;
}

std::vector<std::vector<std::int16_t>> rankedLabels(const Bytes& featureStage,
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

bool readWave(const std::string& path, std::vector<std::int16_t>* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](std::size_t at) { return recog_layout::rdU32(reinterpret_cast<const std::uint8_t*>(b.data()) + at); };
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
      format = u16(at + 8) == 1 && u16(at + 10) == 1 && u32(at + 12) == 11025 && u16(at + 22) == 16;
      if (!format) break;
    } else if (id == "data" && format) {
      out->resize(size / 2);
      for (std::size_t i = 0; i < out->size(); ++i) (*out)[i] = static_cast<std::int16_t>(u16(at + 8 + 2 * i));
      return true;
    }
    at += 8 + size + (size & 1);
  }
  if (error) *error = path + ": not 16-bit mono PCM at 11025 Hz";
  return false;
}

}  // namespace recog_gen
