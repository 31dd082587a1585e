/*
 * Speaks the texts through one instance into memory and cuts the growing recording into one sample
 * list per text.
 */
#include "said.h"

#include "compat/wave/keep_output.h"
#include "compat/wave/wave.h"
#include "miravel/platform/eal.h"
#include "miravel/tts/qvi/qvi.h"

namespace miravel::tts::test {

std::vector<std::vector<std::int16_t>> saidInTurn(const std::vector<std::string>& texts) {
  std::vector<std::vector<std::int16_t>> out;
  orv::wave::useMemoryOutput();
  orv::wave::keepMemoryOutput();
  orv::wave::setPace(orv::wave::Pace::Fast);
  orv::wave::clearMemoryOutput();
  if (ealOpen() != 0) return out;
  qviHandle h = qviNew();
  if (h) {
    qviSetParam(h, kQviAnnotatedInput, 1);
    std::size_t before = 0;
    for (const std::string& text : texts) {
      // A failure leaves the loop, not the function, so earlier texts are kept and the cleanup
      // still runs.
      if (!qviAddText(h, text.c_str()) || !qviSynthesize(h) || !qviSynchronize(h)) break;
      const std::vector<BYTE> bytes = orv::wave::memoryOutput(0);
      std::vector<std::int16_t> all(bytes.size() / 2);
      for (std::size_t k = 0; k < all.size(); ++k)
        all[k] = static_cast<std::int16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
      // The recording is read from its start each time: with 100 samples after the first text and
      // 250 after the second, the second gets 100 to 249.
      out.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
      before = all.size();
    }
    qviDelete(h);
  }
  ealClose();
  return out;
}

}  // namespace miravel::tts::test
