// Fixed-point cascade/parallel formant synthesizer.
//
// A KlattSynth turns frames of 62 parameters (KlattFrame) into samples at 8000 or 11025 Hz and hands them, in
// blocks of at most 200, to the output callback of its constant parameters. Life cycle:
//   KlattCreate -> KlattSetConstParms -> KlattOpen -> KlattSetVolume, KlattSynthFrame ... -> KlattClose
//   -> KlattOpen again (or KlattSetConstParms, which closes first) ... -> KlattDestroy.
// One thread uses an instance at a time; there is no locking.
#pragma once

#include <cstdint>

// Parameter numbers of a KlattFrame, in frame order.
enum KlattParam : int {
  KP_UI,
  KP_F0,
  KP_AV,
  KP_OQ,
  KP_TL,
  KP_FL,
  KP_DI,
  KP_AH,
  KP_AF,
  KP_F1,
  KP_B1,
  KP_DF1,
  KP_DB1,
  KP_F2,
  KP_B2,
  KP_F3,
  KP_B3,
  KP_F4,
  KP_B4,
  KP_F5,
  KP_B5,
  KP_F6,
  KP_B6,
  KP_F7,
  KP_B7,
  KP_F8,
  KP_B8,
  KP_FNP,
  KP_BNP,
  KP_FNZ,
  KP_BNZ,
  KP_FTP,
  KP_BTP,
  KP_FTZ,
  KP_BTZ,
  KP_A1F,
  KP_A2F,
  KP_A3F,
  KP_A4F,
  KP_A5F,
  KP_A6F,
  KP_A7F,
  KP_A8F,
  KP_AB,
  KP_B1F,
  KP_B2F,
  KP_B3F,
  KP_B4F,
  KP_B5F,
  KP_B6F,
  KP_B7F,
  KP_B8F,
  KP_ANV,
  KP_A1V,
  KP_A2V,
  KP_A3V,
  KP_A4V,
  KP_A5V,
  KP_A6V,
  KP_A7V,
  KP_A8V,
  KP_ATV,
  KLATT_PARAM_COUNT
};
static_assert(KLATT_PARAM_COUNT == 62);

// Frequency parameter of formant k (1..8); its bandwidth is the next parameter (df1 and db1 sit between F1 and F2).
constexpr int klattFormantParam(int k) { return k == 1 ? KP_F1 : KP_F2 + 2 * (k - 2); }
static_assert(klattFormantParam(2) == KP_F2 && klattFormantParam(8) == KP_F8 && klattFormantParam(5) + 1 == KP_B5);

// Lower-case parameter names in frame order ("ui", "f0", "av", ... "atv").
extern const char* const klattParamNames[KLATT_PARAM_COUNT];

// Index of the parameter with this name (case ignored), or -1.
int klattParamIndex(const char* name);

// One frame: the 62 parameters, valid for p[KP_UI] milliseconds. Units: f0 in 0.1 Hz, amplitudes in dB,
// frequencies and bandwidths in Hz, oq/fl/di in percent, tl a step 0..35.
struct KlattFrame {
  std::int32_t p[KLATT_PARAM_COUNT];
};

// What the output callback receives: count samples (1 to 200), each a 16-bit value in a 32-bit word. The pointer
// is valid only during the call.
struct KlattSampleBlock {
  std::int32_t count;
  const std::int32_t* samples;
};

using KlattErrorCallback = int (*)(void* owner, const char* title, const char* text);
using KlattOutputCallback = int (*)(void* owner, const KlattSampleBlock* block);

// Output mode that hands every block to outputCallback; any other mode computes and drops the blocks.
constexpr std::int32_t KLATT_OUTPUT_CALLBACK = 2;

// The constant parameters, 17 words in this order.
struct KlattConstParms {
  std::int32_t rateScale = 100;      // time scale in percent: samples per frame = ui * rateScale * rate / 100000
  std::int32_t sampleRate = 11025;   // 8000 or 11025
  std::int32_t sampleBits = 16;      // carried only
  std::int32_t cascadeFormants = 5;  // 1..8
  std::int32_t noiseSeed = 8;        // low 16 bits, sign-extended, seed both noise generators
  std::int32_t spare5 = 1;
  std::int32_t spare6 = 0;
  std::int32_t sourceOnly = 0;        // nonzero: the output is the voicing source alone
  std::int32_t voicingGainDb = 0;     // added to av
  std::int32_t aspirationGainDb = 0;  // added to ah
  std::int32_t fricationGainDb = 0;   // added to af (parallel branch and bypass)
  std::int32_t overallGainDb = 0;     // added to every amplitude
  std::int32_t spare12 = 0;
  std::int32_t spare13 = 0;
  KlattErrorCallback errorCallback = nullptr;
  std::int32_t outputMode = KLATT_OUTPUT_CALLBACK;
  KlattOutputCallback outputCallback = nullptr;
};

struct KlattSynth;

// A new closed synthesizer whose callbacks receive owner; null when memory is short.
KlattSynth* KlattCreate(void* owner);
void KlattDestroy(KlattSynth* synth);
// 1 when the pointer is a live synthesizer (null and destroyed instances give 0).
int KlattIsInstance(const void* pointer);

// Closes an open synthesizer, then takes the constants. Returns 1, or 0 when the sample rate is neither 8000 nor
// 11025 Hz: the words are kept but KlattOpen then refuses to open.
int KlattSetConstParms(KlattSynth* synth, KlattConstParms parms);
// 1 on success. 0, after a report through the error callback, when the constants were never set, the sample rate
// is unsupported or the synthesizer is already open.
int KlattOpen(KlattSynth* synth);
int KlattClose(KlattSynth* synth);
// Output volume in percent (0 after KlattCreate, which silences everything; 100 leaves samples unscaled).
int KlattSetVolume(KlattSynth* synth, std::int32_t percent);
// Synthesizes one frame and delivers its samples before returning. 1, or 0 when synth is not an open synthesizer.
int KlattSynthFrame(KlattSynth* synth, const KlattFrame* frame);

// Error callbacks that ignore everything and answer 0.
int KlattNullErrorCallback(void* owner, const char* title, const char* text);
int klattIgnoreError(void* owner, const char* title, const char* text);
