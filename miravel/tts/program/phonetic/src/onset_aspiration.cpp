// The aspiration amplitude of an [h] by the phone it breathes into.
#include "miravel/tts/program/phonetic/onset_aspiration.h"
#include "miravel/tts/program/chart.h"

#include "phone_targets.h"

namespace miravel::tts {

using namespace phones;

namespace {

// The h is breathed 15 dB above the table's amplitudes, and 8 dB more before a back vowel: at the tables'
// amplitudes an h lay 25 to 34 dB under its vowel, 16 to 20 dB further under it than espeak-ng's Klatt voice
// has it, and before a back vowel, whose low formants pass less of the noise, 9 dB under the h of a front one.
constexpr std::int32_t kBreathLiftDb = 15;
constexpr std::int32_t kBackBreathLiftDb = 8;

}  // namespace

int phoneContextD(RuleProgram& p, MarkCell& position) {
  return procedure(p, [&] {
    const Phone x = phoneAfter(p, at(p, position));
    const std::int32_t tilt = p.voiceTiltDb.value;
    std::int32_t amp;
    if (x.is(ph<"y">)) amp = 40 - tilt * 5 / 10;
    else if (x.is(ph<"A">)) amp = 39 - tilt * 5 / 10;
    else if (x.isLow()) amp = 40 - tilt * 5 / 10;
    else if (front(x) || x.is(ph<"H">)) amp = 42 - tilt * 5 / 10;
    else amp = 46 + kBackBreathLiftDb - tilt * 3 / 10;
    amp += kBreathLiftDb;
    if (unstressed(x)) amp -= 3;
    if (voice(p, kKlattVocalTract) == 1) amp -= 2;
    put(p.aspirationAmp, amp);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
