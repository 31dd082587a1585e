// The model-block view and the phone-to-unit converter: names, extents, tree walks, contexts
// and tables that run past their block.
#include <gtest/gtest.h>

#include <vector>

#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/writer/model_blocks.h"
#include "vocab/vocab.h"
#include "vocab_fixture.h"

using miravel::recognizer::vocabfixture::Bytes;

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

// A baseform keeps its phones one byte each: a model of more phones than a byte numbers is refused (its
// names are looked up one by one for every phone of a pronunciation). A unit's tree is walked for every unit
// converted: one deeper than any model's is refused, wherever its questions lead.
TEST(ModelView, PhonesAndTreesPastTheLimitsAreRefused) {
  namespace w = miravel::recognizer::writer;
  auto attach = [](const w::AcousticModel& m, EseModelView& v) {
    static Bytes kept;
    kept = w::modelPayload(m);
    return v.attach({kept.data(), static_cast<std::uint32_t>(kept.size())});
  };
  {
    EseModelView v;
    EXPECT_EQ(attach(w::phoneModel(255), v), 0);  // 256 names with "#"
    EXPECT_EQ(v.phoneCount(), 256);
    EXPECT_EQ(v.findName("p254", 4), 254);
    EseModelView over;
    EXPECT_EQ(attach(w::phoneModel(256), over), ESE_BAD_VOCAB_DATA);
  }
  // Phone 1's first unit walks a chain of `depth` questions to its leaf, unit 77.
  for (const auto& [depth, rc] : {std::pair<std::int32_t, std::int32_t>{256, 3}, {257, ESE_BAD_VOCAB_DATA}}) {
    SCOPED_TRACE(depth);
    w::AcousticModel m = w::phoneModel(2);
    const auto first = static_cast<std::int32_t>(m.nodes.size());
    for (std::int32_t k = 0; k < depth; ++k) m.nodes.push_back({first + k + 1, first + k + 1, 0, 0});
    m.nodes.push_back({0, 0, -1, 77});
    m.roots[3] = static_cast<std::uint32_t>(first);
    EseModelView v;
    ASSERT_EQ(attach(m, v), 0);
    const std::uint16_t phone = 1;
    std::uint16_t out[8] = {};
    EXPECT_EQ(v.convert(1, &phone, out, 8), rc);
    if (rc > 0) {
      EXPECT_EQ(out[0], 77);
    }
  }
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
