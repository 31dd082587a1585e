// Coefficient tables of the formant synthesizer and the fixed-point helpers that use no state.
#include <cmath>
#include <cstdlib>

#include "klatt_internal.h"

namespace klatt {
namespace {

// Precomputes the exponential and cosine values behind the formant filters, so that coefficients
// are looked up instead of calculated. rateTables builds the set for a sample rate at the first
// request, pairs it with that rate's tilt rows and hands out the same pointer from then on. The
// other functions divide in Q15 and turn decibels into linear factors, using nothing but
// constants. Index 0 of the bandwidth and frequency tables stands for 10 Hz, so a lookup subtracts
// 10.
constexpr int kBandwidthEntries = 3991;  // 10..4000 Hz
constexpr int kFrequencyEntries = 4991;  // 10..5000 Hz

// Spectral tilt low-pass for tl = 0..35: A (Q13), B (Q14), C (Q15).
constexpr std::int16_t kTilt11025[36][3] = {
    {8192, 0, 0},          {7259, 2560, -1400},   {6586, 4266, -2100},   {6011, 5772, -2796},   {5496, 7162, -3504},
    {5034, 8450, -4220},   {4618, 9648, -4940},   {4239, 10776, -5664},  {3891, 11842, -6400},  {3568, 12866, -7144},
    {3275, 13828, -7884},  {2999, 14762, -8640},  {2749, 15640, -9384},  {2512, 16504, -10152}, {2297, 17314, -10904},
    {2097, 18098, -11664}, {1917, 18834, -12404}, {1747, 19552, -13152}, {1589, 20250, -13904}, {1446, 20908, -14640},
    {1315, 21540, -15368}, {1195, 22148, -16088}, {1086, 22724, -16796}, {984, 23290, -17504},  {892, 23822, -18196},
    {808, 24344, -18884},  {732, 24840, -19556},  {661, 25332, -20240},  {598, 25798, -20900},  {541, 26256, -21568},
    {489, 26700, -22228},  {442, 27146, -22904},  {399, 27598, -23604},  {361, 28052, -24324},  {326, 28534, -25100},
    {295, 29050, -25956},
};
// Rows 33 to 35 are equal, so at 8000 Hz the tilt grows no further after tl = 33.
constexpr std::int16_t kTilt8000[36][3] = {
    {8192, 0, 0},          {7750, 1342, -952},    {7279, 2510, -1380},   {6827, 3654, -1840},   {6393, 4780, -2328},
    {5983, 5866, -2840},   {5585, 6946, -3392},   {5211, 7988, -3956},   {4847, 9028, -4560},   {4505, 10032, -5180},
    {4177, 11024, -5832},  {3871, 11976, -6492},  {3577, 12918, -7180},  {3308, 13812, -7868},  {3045, 14710, -8596},
    {2805, 15562, -9316},  {2579, 16390, -10048}, {2367, 17200, -10796}, {2170, 17978, -11544}, {1988, 18730, -12296},
    {1817, 19462, -13056}, {1660, 20172, -13820}, {1515, 20856, -14580}, {1381, 21522, -15348}, {1257, 22168, -16116},
    {1145, 22790, -16876}, {1042, 23400, -17648}, {947, 24000, -18428},  {861, 24590, -19216},  {781, 25186, -20036},
    {710, 25778, -20872},  {646, 26378, -21748},  {587, 27020, -22712},  {535, 27720, -23792},  {535, 27720, -23792},
    {535, 27720, -23792},
};

// 16384 * 2^(r/20), r = 0..19.
constexpr std::int16_t kDbTable[20] = {16384, 16962, 17560, 18179, 18820, 19484, 20171, 20882, 21619, 22381,
                                       23170, 23988, 24834, 25709, 26616, 27554, 28526, 29532, 30574, 31652};

// The view points into the arrays of the same object, so a store must stay where it was built; a
// copy's view would still refer to the original.
struct RateTableStore {
  std::int16_t bandwidth[kBandwidthEntries];
  std::int16_t frequency[kFrequencyEntries];
  RateTables view;

  RateTableStore(int fs, const std::int16_t (*tilt)[3]) {
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < kBandwidthEntries; ++i)
      bandwidth[i] = static_cast<std::int16_t>(std::lround(32768.0 * std::exp(-pi * (i + 10) / fs)));
    for (int i = 0; i < kFrequencyEntries; ++i) {
      const long v = std::lround(32768.0 * std::cos(2.0 * pi * (i + 10) / fs));
      // Q15 has no 1.0: a value of 32768 would turn into -32768 in 16 bits.
      frequency[i] = static_cast<std::int16_t>(v > 32767 ? 32767 : v);
    }
    // At 3992 and 4008 Hz the cosine comes to -32767.35 and would round to -32767, while 3993 to
    // 4007 Hz already round to -32768.
    if (fs == 8000) {  // the two entries next to the Nyquist frequency hold the full negative value
      frequency[3992 - 10] = -32768;
      frequency[4008 - 10] = -32768;
    }
    view = RateTables{bandwidth, frequency, tilt};
  }
};

}  // namespace

// Returns null for a rate other than 11025 or 8000. The stores are static, so the pointer stays
// valid and the caller must not free it.
const RateTables* rateTables(std::int32_t sampleRate) {
  if (sampleRate == 11025) {
    static const RateTableStore store(11025, kTilt11025);
    return &store.view;
  }
  if (sampleRate == 8000) {
    static const RateTableStore store(8000, kTilt8000);
    return &store.view;
  }
  return nullptr;
}

std::int16_t divQ15(std::int32_t a, std::int32_t b) {
  const bool negative = (a < 0) != (b < 0);
  const std::uint64_t ua = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(a)));
  const std::uint64_t ub = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(b)));
  std::int32_t r;
  // Tested before a == 0, so 0/0 also gives 32767. With b == 0 the result stays positive even for
  // a negative a.
  if (b == 0 || ua >= ub) {
    r = 32767;
  } else if (a == 0) {
    return 0;
  } else {
    // For 1/3 this is 65539 / 6 = 10923. A ratio just below one, such as 99999/100000, rounds to
    // 32768 and needs the cap below.
    const std::uint64_t q = (ua * 65536u + ub) / (2u * ub);  // nearest, halves up
    r = q > 32767u ? 32767 : static_cast<std::int32_t>(q);
  }
  return static_cast<std::int16_t>(negative && b != 0 ? -r : r);
}

namespace {

// 2^(i/20): the whole octaves as a shift, the rest from the table.
std::int32_t linearOfIndex(std::int32_t i) { return mulQ15(2 << (i / 20), kDbTable[i % 20]); }

}  // namespace

std::int32_t dbToLinear(std::int32_t d) {
  // Without this, 0 dB would give 1 instead of silence, and negative values would index before the
  // table.
  if (d < 1) return 0;
  return linearOfIndex(d >= 121 ? 400 : d * 299 / 90);
}

std::int32_t dbSumToLinear(std::int32_t d) {
  if (d < 1) return 0;
  // 599 is the last index whose shift, 2 << 29, fits in 32 bits. Up to 120 dB the result equals
  // dbToLinear's.
  return linearOfIndex(d > 180 ? 599 : d * 299 / 90);
}

}  // namespace klatt
