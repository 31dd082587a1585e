#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "miravel/recognizer/layout.h"
#include "vocab/vocab.h"
#include "vocab_fixture.h"

using miravel::recognizer::vocabfixture::Bytes;

TEST(ByteBuffer, AppendsRoundToFourAndAnswerTheOldLength) {
  EseByteBuffer b;
  ASSERT_EQ(b.init(64), 0);
  const std::uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(b.append(nine, 3, 3), 0);
  EXPECT_EQ(b.length(), 12);
  EXPECT_EQ(b.items(), 3);
  EXPECT_EQ(0, std::memcmp(b.data(), nine, 9));
  EXPECT_EQ(b.append(nine, 1, 4), 12);
  EXPECT_EQ(b.length(), 16);
  // Nothing to append: nothing done.
  EXPECT_EQ(b.append(nine, 0, 4), 0);
  EXPECT_EQ(b.append(nine, -2, 4), 0);
  EXPECT_EQ(b.length(), 16);
  EXPECT_EQ(b.items(), 4);
}

TEST(ByteBuffer, GrowsByOneStepOrExactlyToWhatIsNeeded) {
  EseByteBuffer b;
  ASSERT_EQ(b.init(1000), 0);
  std::vector<std::uint8_t> data(3000, 7);
  ASSERT_EQ(b.append(data.data(), 247, 4), 0);  // 988 bytes: 12 free
  EXPECT_EQ(b.capacity(), 1000);
  // One step (1012 bytes of room) does not hold 1500: the buffer grows to exactly the need.
  EXPECT_EQ(b.append(data.data(), 1500, 1), 988);
  EXPECT_EQ(b.capacity(), 988 + 1500);
  EXPECT_EQ(b.length(), 2488);
  // Full: 500 more fit in one step.
  EXPECT_EQ(b.append(data.data(), 500, 1), 2488);
  EXPECT_EQ(b.capacity(), 2488 + 1000);
  // The data survived both moves.
  for (std::int32_t i = 0; i < b.length(); ++i) ASSERT_EQ(b.data()[i], 7) << i;
}

TEST(RecordArray, GrowsAppendsAndErases) {
  EseRecordArray a;
  ASSERT_EQ(a.init(), 0);
  EXPECT_EQ(a.stride(), 1);
  a.setStride(8);
  a.setStep(2);
  const std::uint64_t recs[4] = {10, 20, 30, 40};
  // Three records do not fit in one step of two: exactly three.
  EXPECT_EQ(a.append(recs, 3), 0);
  EXPECT_EQ(a.count(), 3);
  EXPECT_EQ(a.capacity(), 3);
  EXPECT_EQ(a.capacityBytes(), 24);
  // One more: one step.
  EXPECT_EQ(a.append(recs + 3, 1), 3);
  EXPECT_EQ(a.capacity(), 5);
  EXPECT_EQ(a.capacityBytes(), 40);
  EXPECT_EQ(a.append(recs, 0), 0);
  EXPECT_EQ(a.count(), 4);
  // With one record free, four more outgrow a step: the array then holds exactly nine, and its
  // capacity in records says so (not the old capacity plus four, ten).
  EseRecordArray big;
  big.init();
  big.setStride(8);
  big.setStep(2);
  ASSERT_EQ(big.append(recs, 4), 0);
  ASSERT_EQ(big.append(recs, 1), 4);
  ASSERT_EQ(big.capacity(), 6);
  EXPECT_EQ(big.append(recs, 4), 5);
  EXPECT_EQ(big.capacityBytes(), 72);
  EXPECT_EQ(big.capacity(), 9);

  auto value = [&](std::int32_t i) {
    std::uint64_t v;
    std::memcpy(&v, a.at(i), 8);
    return v;
  };
  EXPECT_EQ(a.erase(1), 1);  // 20 goes, 30 and 40 move down
  EXPECT_EQ(a.count(), 3);
  EXPECT_EQ(a.bytesUsed(), 24);
  EXPECT_EQ(value(0), 10u);
  EXPECT_EQ(value(1), 30u);
  EXPECT_EQ(value(2), 40u);
  EXPECT_EQ(a.erase(a.count()), -1);
  EXPECT_EQ(a.erase(-1), -1);
  EXPECT_EQ(a.erase(a.count() - 1), 2);  // the last record: nothing moves
  EXPECT_EQ(a.count(), 2);
  EXPECT_EQ(value(1), 30u);
}

TEST(ModelView, NamesExtentsAndTreeWalks) {
  Bytes payload = miravel::recognizer::vocabfixture::modelPayload();
  EseModelView v;
  ASSERT_EQ(v.attach({payload.data(), static_cast<std::uint32_t>(payload.size())}), 0);
  EXPECT_EQ(v.phoneCount(), 5);
  EXPECT_EQ(v.boundaryPhone(), 3);
  EXPECT_EQ(v.findName("b", 1), 2);
  EXPECT_EQ(v.findName("A", 1), -1);  // exact comparison
  EXPECT_EQ(v.findName("si", 2), -1);
  std::int32_t l = -1, r = -1;
  v.contextExtents(&l, &r);
  EXPECT_EQ(l, 1);
  EXPECT_EQ(r, 1);

  struct Case {
    std::vector<std::uint16_t> phones;  // the middle ones are converted; one context phone each side
    std::vector<std::uint16_t> units;
  };
  const Case cases[] = {
      // "a" after the boundary and before "b": entry 0 twice (one walk), entry 1.
      {{3, 1, 2}, {101, 101, 201}},
      {{0, 1, 0}, {100, 100, 200}},
      // "b" has no tree for its first entry; "x" skips its tree-less second entry.
      {{0, 2, 0}, {}},
      {{0, 4, 0}, {300}},
      {{3, 0, 3}, {300, 300, 300}},
      {{3, 1, 1, 2}, {101, 101, 200, 100, 100, 201}},
  };
  for (const Case& c : cases) {
    std::uint16_t out[16] = {};
    std::int32_t n = static_cast<std::int32_t>(c.phones.size()) - 2;
    std::int32_t got = v.convert(n, c.phones.data() + 1, out, 16, 1, 1);
    ASSERT_EQ(got, static_cast<std::int32_t>(c.units.size()));
    EXPECT_EQ(std::vector<std::uint16_t>(out, out + got), c.units);
  }
  // A question beyond the phones it was given, or more units than room, is refused.
  const std::uint16_t a[] = {1};
  std::uint16_t out[4];
  EXPECT_EQ(v.convert(1, a, out, 4), ESE_BAD_VOCAB_DATA);
  const std::uint16_t ctx[] = {3, 1, 2};
  EXPECT_EQ(v.convert(1, ctx + 1, out, 2, 1, 1), ESE_BAD_VOCAB_DATA);
}

TEST(ModelView, RefusesTablesOutsideTheBlock) {
  Bytes good = miravel::recognizer::vocabfixture::modelPayload();
  struct Case {
    std::size_t field;
    std::uint32_t value;
  };
  const Case cases[] = {
      {0x44, 0xFFFFFFF0u},                              // unit list past the end
      {0x64, static_cast<std::uint32_t>(good.size())},  // ranges at the very end
      {0x5c, 0x10},                                     // tree nodes inside the header
      {0x04, 4000},                                     // more names than the name offsets hold
  };
  for (const Case& c : cases) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[c.field + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
    EseModelView v;
    EXPECT_EQ(v.attach({b.data(), static_cast<std::uint32_t>(b.size())}), ESE_BAD_VOCAB_DATA) << c.field;
    EXPECT_FALSE(v.attached());
  }
  // Context extents that are negative or beyond reason.
  for (std::uint32_t left : {0x80000000u, 1u, 0xFFFFF000u}) {
    Bytes b = good;
    std::uint32_t nodes = miravel::recognizer::layout::rdU32(b.data() + 0x5c);
    miravel::recognizer::layout::wrU32(b.data() + nodes, left);
    EseModelView v;
    EXPECT_EQ(v.attach({b.data(), static_cast<std::uint32_t>(b.size())}), ESE_BAD_VOCAB_DATA) << left;
  }
  EseModelView v;
  EXPECT_EQ(v.attach({}), ESE_NULL);
  EXPECT_EQ(v.attach({good.data(), 0x40}), ESE_BAD_VOCAB_DATA);
}

TEST(PhoneConverter, LeftContextFeedsTheTrees) {
  Bytes payload = miravel::recognizer::vocabfixture::modelPayload();
  EseModelView v;
  ASSERT_EQ(v.attach({payload.data(), static_cast<std::uint32_t>(payload.size())}), 0);
  EsePhoneConverter c;
  EXPECT_EQ(c.init(nullptr), ESE_NO_MEMORY);
  ASSERT_EQ(c.init(&v), 0);
  EXPECT_EQ(c.init(&v), 0);
  EXPECT_EQ(c.left(), 1);
  EXPECT_EQ(c.right(), 1);
  // After side 0 the left neighbour is the boundary phone.
  EXPECT_EQ(c.contextAt(-1), 3);
  const std::uint8_t a[] = {1};
  std::uint16_t out[8];
  ASSERT_EQ(c.convert(a, 1, out, 8), 3);
  EXPECT_EQ(out[0], 101);
  EXPECT_EQ(out[2], 200);  // the right context is clear
  // A context of one phone: the boundary fills index -1, the phones do not fit.
  const std::uint8_t prev[] = {0};
  EXPECT_EQ(c.setContext(-1, prev, 1), 0);
  EXPECT_EQ(c.contextAt(-1), 3);
  EXPECT_EQ(c.setContext(-2, prev, 1), 0);  // beyond the extent: nothing written
  std::vector<std::uint8_t> many(kEseMaxPhones + 1, 1);
  EXPECT_EQ(c.convert(many.data(), kEseMaxPhones + 1, out, 8), ESE_BAD_PHONES);
  c.free();
  EXPECT_EQ(c.convert(a, 1, out, 8), ESE_NULL);
}

TEST(PhoneConverter, WiderContextsAndWideModels) {
  // Left extent 3: the boundary and two phones of the previous word fit.
  Bytes payload = miravel::recognizer::vocabfixture::modelPayload({0, 3, 1});
  EseModelView v;
  ASSERT_EQ(v.attach({payload.data(), static_cast<std::uint32_t>(payload.size())}), 0);
  EsePhoneConverter c;
  ASSERT_EQ(c.init(&v), 0);
  const std::uint8_t prev[] = {1, 2};
  EXPECT_EQ(c.setContext(-1, prev, 1), -3);  // boundary at -1, "a" at -2; -3 is next (and cleared)
  EXPECT_EQ(c.contextAt(-2), 1);
  EXPECT_EQ(c.contextAt(-3), 0);
  EXPECT_EQ(c.setContext(-1, prev, 2), 0);  // filled down to -3
  EXPECT_EQ(c.contextAt(-2), 2);
  EXPECT_EQ(c.contextAt(-3), 1);

  // A wide model puts a 0 unit after each phone; its trees step two units per phone.
  Bytes widePayload = miravel::recognizer::vocabfixture::modelPayload({1, 2, 2});
  EseModelView w;
  ASSERT_EQ(w.attach({widePayload.data(), static_cast<std::uint32_t>(widePayload.size())}), 0);
  EsePhoneConverter cw;
  ASSERT_EQ(cw.init(&w), 0);
  const std::uint8_t ab[] = {1, 2};
  std::uint16_t out[16];
  ASSERT_EQ(cw.convert(ab, 2, out, 16), 9);
  // "a" (its right neighbour two units on is "b"), the 0 unit (phone 0), "b" (nothing), 0.
  EXPECT_EQ(std::vector<std::uint16_t>(out, out + 9),
            (std::vector<std::uint16_t>{100, 100, 201, 300, 300, 300, 300, 300, 300}));
}
