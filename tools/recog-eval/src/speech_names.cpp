// Names' baseform records from the speech output, as the player adds song names.
#include "tools/recog-eval/speech_names.h"

#include <cstdlib>

#include "compat/wave/wave.h"
#include "miravel/baseform/baseform.h"
#include "miravel/platform/eal.h"
#include "miravel/recognizer/edu.h"

namespace recogeval {

bool speechBaseforms(const std::vector<std::uint8_t>& engdata, const std::vector<std::string>& names,
                     std::vector<std::pair<std::string, std::vector<std::uint8_t>>>* records,
                     std::vector<std::string>* refused, std::string* error) {
  constexpr std::uint32_t kLabelerBlock = 202;
  void* labeler = nullptr;
  std::uint32_t size = 0;
  if (eduGetBlockByIDInBuffer(engdata.data(), static_cast<std::uint32_t>(engdata.size()), kLabelerBlock, &size,
                              &labeler) != EDU_RC_OK) {
    if (error) *error = "engdata holds no labeler image";
    return false;
  }
  // The speech output opens a sound device before it is switched to phoneme text; nothing is
  // played, so the device writes into memory.
  orv::wave::useMemoryOutput();
  orv::wave::setPace(orv::wave::Pace::Fast);
  if (ealOpen() != 0) {
    if (error) *error = "the audio layer cannot be opened for the speech output";
    return false;
  }
  for (const std::string& name : names) {
    miravel::baseform::BaseformRequest request{};
    request.word = name.c_str();
    request.labelerImage = labeler;
    request.stringType = kStrTypeNarrow;
    if (miravel::baseform::createBaseform(&request) != 0) {
      refused->push_back(name);
      continue;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(request.record);
    records->emplace_back(name, std::vector<std::uint8_t>(bytes, bytes + request.recordSize));
    std::free(request.record);
  }
  ealClose();
  return true;
}

}  // namespace recogeval
