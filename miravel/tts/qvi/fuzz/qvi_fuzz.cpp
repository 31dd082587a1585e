// libFuzzer target for the speech output's text and inline annotations through the command interface,
// as the player speaks: a new instance, its pieces of text added (with annotated input when the first
// byte's bit 0 is set), then spoken into the headless sound device and waited for, or (bit 1) turned
// into phoneme strings in manual mode; the instance is deleted. The program's step budget per chunk bounds
// its work; -timeout keeps what slips past it as a finding. Run by tools/reader-fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compat/wave/wave.h"
#include "miravel/platform/eal.h"
#include "miravel/tts/qvi/qvi.h"
#include "text_pieces.h"

namespace tts = miravel::tts;

namespace {

std::int32_t answer(tts::qviHandle, std::int32_t, std::uintptr_t, std::uintptr_t) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool opened = (orv::wave::setPace(orv::wave::Pace::Fast), ealOpen() == 0);
  if (!opened) std::abort();
  if (size < 1) return 0;
  const bool annotated = data[0] & 1, phonemes = data[0] & 2;
  tts::qviHandle h = tts::qviNew();
  if (!h) std::abort();
  tts::qviRegisterCallback(h, answer, 0);
  tts::qviSetParam(h, tts::kQviAnnotatedInput, annotated ? 1 : 0);
  tts::qviSetParam(h, tts::kQviManualMode, phonemes ? 1 : 0);
  for (const std::string& piece : tts::fuzz::textPieces(data + 1, size - 1)) tts::qviAddText(h, piece.c_str());
  if (phonemes) {
    char buffer[256];
    tts::qviGeneratePhonemes(h, sizeof buffer, buffer);
  } else {
    tts::qviSynthesize(h);
    tts::qviSynchronize(h);
  }
  tts::qviDelete(h);
  orv::wave::clearMemoryOutput();
  return 0;
}
