// ttsrun --baseform: a title through the real createBaseform, against a US English labeler header.
#include <cstdio>
#include <cstdlib>

#include "compat/wave/wave.h"
#include "miravel/baseform/baseform.h"
#include "miravel/platform/eal.h"
#include "tools/ttsrun/ttsrun.h"

int ttsrunBaseform(const char* text) {
  // The recognizer's labeler image starts with a text header: its own length, a second word, then the
  // model name, whose first letter names the language.
  static const char kLabeler[] = "30 LABELER EnglishUS           ";
  miravel::baseform::BaseformRequest request{};
  request.word = text;
  request.labelerImage = kLabeler;
  request.stringType = kStrTypeNarrow;
  // The speech output opens the sound card before it is switched to phoneme text; nothing is played.
  orv::wave::useMemoryOutput();
  orv::wave::setPace(orv::wave::Pace::Fast);
  if (ealOpen() != 0) {
    std::fputs("ttsrun: cannot open the audio layer\n", stderr);
    return 1;
  }
  const std::int32_t code = miravel::baseform::createBaseform(&request);
  ealClose();
  std::printf("code %d\n", code);
  if (code != 0) return 1;
  const auto* bytes = static_cast<const unsigned char*>(request.record);
  std::printf("record %u bytes:", request.recordSize);
  for (std::uint32_t i = 0; i < request.recordSize; ++i) std::printf(" %02X", bytes[i]);
  std::printf("\nphones: %s\n", reinterpret_cast<const char*>(bytes + 12));
  std::free(request.record);
  return 0;
}
