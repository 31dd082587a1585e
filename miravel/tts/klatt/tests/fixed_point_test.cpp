// Fixed-point helpers, coefficient tables and the noise generator, checked against known values.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "klatt_internal.h"

using namespace miravel::tts::klatt;

TEST(KlattFixedPoint, DbToLinearKnownValues) {
  struct Case {
    std::int32_t db, linear;
  };
  const Case cases[] = {{-10, 0},   {0, 0},       {1, 1},        {20, 9},        {40, 97},       {60, 989},
                        {80, 9742}, {100, 99336}, {120, 978368}, {121, 1048576}, {400, 1048576}, {INT32_MAX, 1048576}};
  for (const Case& c : cases) EXPECT_EQ(dbToLinear(c.db), c.linear) << c.db << " dB";
}

TEST(KlattFixedPoint, DbToLinearFollowsTenToTheTwentieth) {
  std::int32_t previous = 0;
  for (std::int32_t d = 0; d <= 130; ++d) {
    const std::int32_t v = dbToLinear(d);
    EXPECT_GE(v, previous) << d;
    previous = v;
    if (d >= 40 && d <= 120) {
      EXPECT_NEAR(v, std::pow(10.0, d / 20.0), 0.05 * std::pow(10.0, d / 20.0)) << d;
    }
  }
}

TEST(KlattFixedPoint, DivQ15) {
  struct Case {
    std::int32_t a, b;
    std::int16_t q;
  };
  const Case cases[] = {{5, 5, 32767},        {-1, 2, -16384}, {0, 7, 0},      {3, 0, 32767},   {9, 4, 32767},
                        {1, 3, 10923},        {2, 3, 21845},   {1, -4, -8192}, {-3, -4, 24576}, {1, 65536, 1},
                        {65535, 65536, 32767}};
  for (const Case& c : cases) EXPECT_EQ(divQ15(c.a, c.b), c.q) << c.a << "/" << c.b;
}

TEST(KlattFixedPoint, MulQ15BandsStayCloseToTheExactProduct) {
  const std::int32_t xs[] = {1,        -1,       65535,     -65535,     65536,   1048575,  -1048576,
                             16777215, 16777216, 268435455, -268435456, 1 << 30, INT32_MAX};
  const std::int32_t gs[] = {32767, -32768, 12800, -4, 1};
  for (std::int32_t x : xs)
    for (std::int32_t g : gs) {
      const double exact = static_cast<double>(x) * g / 32768.0;
      // Each band drops the low bits of x before multiplying (0, 4, 8, 12 or 15 bits), so the error grows with it.
      const double ax = std::fabs(static_cast<double>(x));
      const int dropped = ax < 65536 ? 0 : ax < (1 << 20) ? 4 : ax < (1 << 24) ? 8 : ax < (1 << 28) ? 12 : 15;
      const double tolerance = 1.0 + std::fabs(static_cast<double>(g)) * (1 << dropped) / 32768.0;
      EXPECT_NEAR(mulQ15(x, g), exact, tolerance) << x << " * " << g;
    }
  EXPECT_EQ(mulQ15(65535, 32767), 65533);
  EXPECT_EQ(mulQ15(-65536, 32767), -65534);
  // The top band's product does not fit 32 bits for the most negative x: it wraps instead of being undefined.
  EXPECT_EQ(mulQ15(INT32_MIN, -32768), INT32_MIN);
}

TEST(KlattFixedPoint, MulQ15IsTheProductOfItsBand) {
  // The band of x decides how many of its low bits are dropped before the 32-bit product; the edges between
  // bands, on both sides of zero, are where a faster way of choosing the band could go wrong.
  auto inBand = [](std::int32_t x, std::int32_t g) {
    const std::int64_t ax = x < 0 ? -static_cast<std::int64_t>(x) : x;
    const int dropped = ax <= 0xFFFF ? 0 : ax <= 0xFFFFF ? 4 : ax <= 0xFFFFFF ? 8 : ax <= 0xFFFFFFF ? 12 : 15;
    return mul32(g, x >> dropped) >> (15 - dropped);
  };
  const std::int32_t gs[] = {32767, -32768, 21845, -12345, 12800, 4, -4, 1, 0};
  std::vector<std::int32_t> xs = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  for (const std::int64_t edge : {0xFFFFLL, 0xFFFFFLL, 0xFFFFFFLL, 0xFFFFFFFLL})
    for (std::int64_t d = -3; d <= 3; ++d) {
      xs.push_back(static_cast<std::int32_t>(edge + d));
      xs.push_back(static_cast<std::int32_t>(-edge + d));
    }
  for (std::int64_t x = INT32_MIN; x <= INT32_MAX; x += 999983) xs.push_back(static_cast<std::int32_t>(x));
  for (std::int32_t x : xs)
    for (std::int32_t g : gs) {
      ASSERT_EQ(mulQ15(x, static_cast<std::int16_t>(g)), inBand(x, g)) << x << " * " << g;
      if (g != -32768) {
        ASSERT_EQ(mulQ15Operand(q15Operand(x), static_cast<std::int16_t>(g)), inBand(x, g)) << x << " * " << g;
      }
    }
}

TEST(KlattFixedPoint, NoiseFromSeedEight) {
  std::int16_t buf[3];
  EXPECT_EQ(noiseGenerate(buf, 1, 8u), 1027220423u);
  EXPECT_EQ(buf[0], 9159);
  EXPECT_EQ(noiseGenerate(buf, 3, 8u), 1276464017u);
  EXPECT_EQ(buf[0], 9159);
  EXPECT_EQ(buf[1], 3706);
  EXPECT_EQ(buf[2], 19345);
  EXPECT_EQ(noiseGenerate(buf, 1, 1027220423u), 18026106u);
  // A block, whatever its length, gives the numbers of one step at a time.
  for (int n : {4, 9, 203}) {
    std::vector<std::int16_t> block(static_cast<std::size_t>(n)), single(static_cast<std::size_t>(n));
    std::uint32_t state = 8u;
    for (std::int16_t& x : single) state = noiseGenerate(&x, 1, state);
    EXPECT_EQ(noiseGenerate(block.data(), n, 8u), state) << n;
    EXPECT_EQ(block, single) << n;
  }
}

TEST(KlattTables, SupportedRatesOnly) {
  EXPECT_NE(rateTables(8000), nullptr);
  EXPECT_NE(rateTables(11025), nullptr);
  EXPECT_EQ(rateTables(22050), nullptr);
  EXPECT_EQ(rateTables(0), nullptr);
}

TEST(KlattTables, Entries) {
  struct Case {
    int rate, hz;
    bool bandwidth;
    std::int16_t value;
  };
  const Case cases[] = {
      {8000, 10, true, 32640},     {8000, 4000, true, 6812},    {11025, 10, true, 32675},
      {11025, 4000, true, 10482},  {8000, 10, false, 32767},    {8000, 1000, false, 23170},
      {8000, 5000, false, -23170}, {8000, 3991, false, -32767}, {8000, 3992, false, -32768},
      {8000, 4000, false, -32768}, {8000, 4008, false, -32768}, {8000, 4009, false, -32767},
      {11025, 10, false, 32767},   {11025, 1000, false, 27589}, {11025, 5000, false, -31380},
  };
  for (const Case& c : cases) {
    const RateTables* t = rateTables(c.rate);
    const std::int16_t v = c.bandwidth ? t->bandwidth[c.hz - 10] : t->frequency[c.hz - 10];
    EXPECT_EQ(v, c.value) << c.rate << " Hz table, " << c.hz << " Hz, " << (c.bandwidth ? "bandwidth" : "frequency");
  }
  struct Tilt {
    int rate, tl;
    std::int16_t a, b, c;
  };
  const Tilt tilts[] = {{11025, 0, 8192, 0, 0}, {11025, 1, 7259, 2560, -1400}, {11025, 35, 295, 29050, -25956},
                        {8000, 0, 8192, 0, 0},  {8000, 1, 7750, 1342, -952},   {8000, 35, 535, 27720, -23792}};
  for (const Tilt& t : tilts) {
    const std::int16_t* row = rateTables(t.rate)->tilt[t.tl];
    EXPECT_EQ(row[0], t.a);
    EXPECT_EQ(row[1], t.b);
    EXPECT_EQ(row[2], t.c);
  }
}

TEST(KlattFilters, ResonatorHasUnitGainAtDc) {
  // Coefficients of a 700 Hz / 100 Hz resonator at 8000 Hz, masked so that A + B/2 + C/4 = 8192.
  const RateTables* t = rateTables(8000);
  const std::int32_t e = t->bandwidth[100 - 10], c = t->frequency[700 - 10];
  Resonator r{};
  r.b = static_cast<std::int16_t>(((e * c) >> 15) & ~1);
  r.c = static_cast<std::int16_t>(((-e * e) >> 15) & ~3);
  r.a = static_cast<std::int16_t>(8192 - (r.b >> 1) - (r.c >> 2));
  std::int32_t buf[200];
  for (int round = 0; round < 20; ++round) {
    for (std::int32_t& x : buf) x = 40000;
    resonatorRun(r, buf, 200);
  }
  EXPECT_NEAR(buf[199], 40000, 40);
}

TEST(KlattFilters, ResonatorsGiveTheRecursionSampleBySample) {
  // The filters find each sample's band once for all its products, except with a coefficient of -32768; both
  // ways must give the recursion y = c*y2 + 2*(b*y1 + 2*a*x) taken one product at a time, on a loud input
  // that crosses every band, alone and as chains of two and of three (the third resonator as the first).
  const Triple sets[] = {{4000, 30000, -20000}, {-32768, 16000, -9000}, {1200, -32768, -32768}, {32767, 0, -4}};
  auto reference = [](const Triple& t, std::int32_t& y1, std::int32_t& y2, std::int32_t x) {
    const std::int32_t y = add32(mulQ15(y2, t.c), mul32(2, add32(mulQ15(y1, t.b), mul32(2, mulQ15(x, t.a)))));
    y2 = y1;
    y1 = y;
    return y;
  };
  auto make = [](const Triple& t) {
    Resonator r{};
    r.a = t.a;
    r.b = t.b;
    r.c = t.c;
    r.y1 = 70000;
    r.y2 = -1048570;
    return r;
  };
  std::int32_t input[120];
  for (int j = 0; j < 120; ++j) input[j] = (j % 2 ? -1 : 1) * (1 << (j % 31)) + j * 1021;
  // Where a 32-bit product with -32768 wraps: x >> 4, x >> 8 or x >> 12 is -65536.
  input[40] = -1048575;
  input[41] = -16777215;
  input[42] = -268435455;
  for (const Triple& first : sets)
    for (const Triple& second : sets)
      for (int links = 1; links <= 3; ++links) {
        const Triple* order[] = {&first, &second, &first};
        Resonator rs[3];
        Resonator* chain[3];
        for (int k = 0; k < links; ++k) {
          rs[k] = make(*order[k]);
          chain[k] = &rs[k];
        }
        std::int32_t got[120];
        std::copy(input, input + 120, got);
        if (links == 1) {
          resonatorRun(rs[0], got, 120);
        } else {
          resonatorChainRun(chain, links, got, 120);
        }
        std::int32_t y1[3] = {70000, 70000, 70000}, y2[3] = {-1048570, -1048570, -1048570};
        for (int j = 0; j < 120; ++j) {
          std::int32_t want = input[j];
          for (int k = 0; k < links; ++k) want = reference(*order[k], y1[k], y2[k], want);
          ASSERT_EQ(got[j], want) << "a " << first.a << " then " << second.a << ", " << links << " resonators, sample "
                                  << j;
        }
      }
}

TEST(KlattFilters, ChainGivesWhatItsResonatorsGiveOneAfterAnother) {
  // Resonators of a cascade at 11025 Hz, some still smoothing their coefficients, driven by a loud
  // sawtooth whose samples cross every band of mulQ15.
  const RateTables* t = rateTables(11025);
  auto make = [t](int hz, int bw, int steps) {
    Resonator r{};
    const std::int32_t e = t->bandwidth[bw - 10], c = t->frequency[hz - 10];
    r.b = static_cast<std::int16_t>(((e * c) >> 15) & ~1);
    r.c = static_cast<std::int16_t>(((-e * e) >> 15) & ~3);
    r.a = static_cast<std::int16_t>(8192 - (r.b >> 1) - (r.c >> 2));
    r.stepsLeft = steps;
    for (int k = 0; k < 3; ++k) r.step[k] = Triple{static_cast<std::int16_t>(r.a + 40 * k), r.b, r.c};
    r.y1 = 1000 * hz;
    r.y2 = -700 * hz;
    return r;
  };
  const Resonator formants[] = {make(3500, 200, 0), make(2500, 150, 3), make(1500, 90, 0), make(700, 60, 1),
                                make(300, 40, 2)};
  for (int count = 1; count <= 5; ++count)
    for (int n : {2, 3, 64}) {
      Resonator apart[5], together[5];
      Resonator* chain[5];
      for (int k = 0; k < count; ++k) {
        apart[k] = together[k] = formants[k];
        chain[k] = &together[k];
      }
      std::int32_t want[64], got[64];
      for (int round = 0; round < 3; ++round) {
        for (int j = 0; j < n; ++j) want[j] = got[j] = (j * 977 % 400 - 200) * 150000;
        for (int k = 0; k < count; ++k) resonatorRun(apart[k], want, n);
        resonatorChainRun(chain, count, got, n);
        for (int j = 0; j < n; ++j)
          ASSERT_EQ(got[j], want[j]) << count << " resonators, block " << n << ", sample " << j;
      }
      for (int k = 0; k < count; ++k) {
        EXPECT_EQ(together[k].y1, apart[k].y1);
        EXPECT_EQ(together[k].y2, apart[k].y2);
        EXPECT_EQ(together[k].stepsLeft, apart[k].stepsLeft);
      }
    }
}
