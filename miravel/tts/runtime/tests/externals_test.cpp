/*
 * Checks numeric helpers against literal results, passing the fixture's program to the ones that
 * need it. Arguments travel in 16- or 32-bit cells and results come back through a cell passed by
 * reference, so each check reads that cell after the call. The log table is tested directly first,
 * and its values then supply the expected log ratios. Where a result of 0 matters, the cell is
 * preloaded with 99 so that the 0 must have been written by the call.
 */
#include "miravel/tts/runtime/externals.h"

#include "fixture.h"

namespace miravel::tts::test {
namespace {

ShortCell s16(std::int16_t v) {
  ShortCell c;
  c.value = v;
  return c;
}

LongCell s32(std::int32_t v) {
  LongCell c;
  c.value = v;
  return c;
}

using ExternalsTest = RuntimeTest;

TEST_F(ExternalsTest, RisingTableIsClampedAndPassesItsRows) {
  struct Row {
    // Inputs outside 0 to 100 take the end entries: -5 gives the 400 of 0, and 250 gives the 4221
    // of 100.
    std::int16_t x, r;
  } rows[] = {{-5, 400}, {0, 400}, {10, 427}, {25, 497}, {50, 786}, {75, 1649}, {90, 2851}, {100, 4221}, {250, 4221}};
  for (const Row& row : rows) {
    ShortCell x = s16(row.x), r;
    extLookup100(p, x, r);
    EXPECT_EQ(r.value, row.r) << row.x;
  }
}

TEST_F(ExternalsTest, FallingTableGoesIntoA32BitResult) {
  struct Row {
    std::int16_t x;
    std::int32_t r;
  } rows[] = {{-1, 739}, {0, 739}, {25, 272}, {50, 100}, {100, 14}, {150, 2}, {400, 2}};
  for (const Row& row : rows) {
    ShortCell x = s16(row.x);
    LongCell r;
    extLookup150(p, x, r);
    EXPECT_EQ(r.value, row.r) << row.x;
  }
}

TEST_F(ExternalsTest, LogLookupInterpolatesAndClamps) {
  EXPECT_EQ(logLookup(16), 5678);
  EXPECT_EQ(logLookup(32), 7098);
  // 24 lies halfway between 16 and 32, and so does its result: (5678 + 7098) / 2 = 6388.
  EXPECT_EQ(logLookup(24), 6388);
  EXPECT_EQ(logLookup(256), 11357);
  EXPECT_EQ(logLookup(-3), 0);
  EXPECT_EQ(logLookup(5000), logLookup(4208));
}

TEST_F(ExternalsTest, LogRatioDivide) {
  // step = 1 x 16; (log(16) - log(32)) / 2
  ShortCell a = s16(2), b = s16(16), c = s16(1), d = s16(16), r = s16(99);
  extLogRatioDivide(p, a, b, c, d, r);
  EXPECT_EQ(r.value, (5678 - 7098) / 2);
  // b + step <= 0: step := 20 - b
  ShortCell b2 = s16(10), c2 = s16(-1), d2 = s16(100);
  // c2 x d2 is -100, which would take b + step to -90; the replacement step of 20 - 10 makes the
  // sum 20.
  extLogRatioDivide(p, a, b2, c2, d2, r);
  EXPECT_EQ(r.value, (logLookup(10) - logLookup(20)) / 2);
  // a step of 0 gives 0
  ShortCell zero = s16(0);
  r.value = 99;
  extLogRatioDivide(p, a, b, zero, d, r);
  EXPECT_EQ(r.value, 0);
  // a divisor of 0 gives 0
  r.value = 99;
  extLogRatioDivide(p, zero, b, c, d, r);
  EXPECT_EQ(r.value, 0);
}

TEST_F(ExternalsTest, GainScale) {
  ShortCell v = s16(1234), k = s16(0), c = s16(5), r;
  extGainScale(p, v, k, c, r);
  EXPECT_EQ(r.value, 1234);
  ShortCell full = s16(32767), one = s16(1), zero = s16(0);
  extGainScale(p, full, one, zero, r);
  EXPECT_EQ(r.value, 32767);
  ShortCell big = s16(20000), c64 = s16(64);
  extGainScale(p, big, one, c64, r);
  EXPECT_EQ(r.value, (15880 * 20000) >> 14);
  ShortCell neg = s16(-1000), c1000 = s16(1000);
  extGainScale(p, neg, one, c1000, r);  // clamped to entry 127, negative not saturated
  // The shift rounds down, not toward zero: -15399000 >> 14 is -940, where a division by 16384
  // would give -939.
  EXPECT_EQ(r.value, (15399 * -1000) >> 14);
}

TEST_F(ExternalsTest, LevelScale) {
  struct Row {
    std::int16_t level, a, b, a2, b2;
  } rows[] = {
      {5, 128, 200, 544, 200}, {12, 128, 200, 995, 192},  // as level 9
      {1, 256, 100, 596, 96},  {-4, 128, 100, 298, 96},   // as level 1
      {6, 128, 100, 633, 99},
  };
  for (const Row& row : rows) {
    // a and b are inputs and outputs at once, so every row needs fresh cells.
    ShortCell level = s16(row.level), a = s16(row.a), b = s16(row.b);
    extLevelScale(p, level, a, b);
    EXPECT_EQ(a.value, row.a2) << row.level;
    EXPECT_EQ(b.value, row.b2) << row.level;
  }
}

TEST_F(ExternalsTest, RemainderKeepsTheSignOfTheDividend) {
  struct Row {
    // 70000 % 7 is 0, but 70000 cut to 16 bits is 4464 and would leave 5, so this row needs
    // full-width operands.
    std::int32_t a, b, r;
  } rows[] = {{7, 3, 1}, {-7, 3, -1}, {7, -3, 1}, {70000, 7, 70000 % 7}, {5, 0, 0}};
  for (const Row& row : rows) {
    LongCell a = s32(row.a), b = s32(row.b);
    ShortCell r = s16(99);
    extRemainder(p, a, b, r);
    EXPECT_EQ(r.value, row.r) << row.a << " % " << row.b;
  }
}

TEST_F(ExternalsTest, FieldValuesWidenAndNarrow) {
  ShortCell v = s16(-2);
  std::int32_t out32 = 0;
  fieldValueGet(v, &out32, kKindLong);
  EXPECT_EQ(out32, -2);
  LongCell big = s32(70000);
  std::int16_t out16 = 0;
  fieldValueGet(big, &out16, kKindShort);
  // Narrowing keeps the low 16 bits: 70000 - 65536 = 4464.
  EXPECT_EQ(out16, 4464);
  MarkCell m;
  out16 = 7;
  fieldValueGet(m, &out16, kKindShort);
  // A mark cell writes no number, so the destination keeps its 7.
  EXPECT_EQ(out16, 7);
  std::int32_t in = 70000;
  fieldValueSet(&in, kKindLong, v);
  EXPECT_EQ(v.value, 4464);
}

}  // namespace
}  // namespace miravel::tts::test
