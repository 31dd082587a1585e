// The resource table of an engine instance, built from its resource images.
#include "engine/engine.h"
#include "image.h"
#include "miravel/recognizer/layout.h"

using namespace miravel::recognizer::layout;

// Checks the images selected by mask, where bit n stands for images[n], and stops at the first bad
// one with its code. out is written only after all checks pass; types not selected keep a default
// reference.
std::int32_t eseBuildResourceTable(const void* const images[11], const std::uint32_t sizes[11], std::uint32_t mask,
                                   EseResourceTable* out, char** keptModel) {
  static const int kAudio[] = {kResPQ};
  static const int kReco[] = {kResDSP, kResSD, kResLBL, kResDCD, kResMN, kResCQ, kResRQ, kResTR, kResPCH};
  // Same order as kReco except for the fourth entry.
  static const int kAcbf[] = {kResDSP, kResSD, kResLBL, kResABS, kResMN, kResCQ, kResRQ, kResTR, kResPCH};
  EseResourceRef refs[kResourceTypeCount];
  for (int bit = 0; bit < kResourceTypeCount; ++bit) {
    if (!(mask & (1u << bit))) continue;
    const std::uint8_t* data = nullptr;
    std::int32_t rc = imp_check_image_header(images[bit], sizes[bit], kResourceTypes[bit], keptModel, &data);
    if (rc != 0) return rc;
    refs[bit].data = data;
    // data points into the caller's image, which must therefore outlive the table. The header is
    // taken off the size: 1000 bytes with data at offset 64 leave 936.
    refs[bit].size = sizes[bit] - static_cast<std::uint32_t>(data - static_cast<const std::uint8_t*>(images[bit]));
  }
  *out = EseResourceTable{};
  auto fill = [&](EseResourceSection& s, std::uint32_t type, const int* bits, std::uint32_t n) {
    s.type = type;
    s.count = n;
    for (std::uint32_t i = 0; i < n; ++i) s.refs[i] = refs[bits[i]];
  };
  fill(out->sections[0], ESE_TYPE_AUDIO_INPUT, kAudio, 1);
  fill(out->sections[1], ESE_TYPE_RECO, kReco, 9);
  fill(out->sections[2], ESE_TYPE_ACBF, kAcbf, 9);
  return 0;
}
