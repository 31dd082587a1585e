#include "miravel/tts/program/key_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "miravel/tts/program/program.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {
namespace {

using Bytes = std::vector<int>;

Bytes bytesOf(KeySeq k) { return Bytes(k.data, k.data + k.length); }

template <std::size_t N>
Bytes bytesOf(const keys::KeyList<N>& k) {
  return Bytes(k.bytes, k.bytes + k.count);
}

// Every entry of the pool with the same keys written as a key literal, evaluated when this compiles.
struct LiteralRow {
  KeyForm form;
  int stream;
  std::string_view written;
  std::uint8_t bytes[16];
  int count;
  KeySeq pooled;  // the constant the literal finds
};

template <std::size_t N>
consteval LiteralRow row(KeyForm form, int stream, std::string_view written, const keys::KeyList<N>& k) {
  LiteralRow r{form, stream, written, {}, k.count, {}};
  r.pooled = pool::of(k);
  for (int i = 0; i < k.count; ++i) r.bytes[i] = k.bytes[i];
  return r;
}

#define POOL_LITERAL(form, stream, written, literal) row(form, stream, written, literal),
constexpr LiteralRow kLiteralRows[] = {
#include "key_pool_literals.inc"
};
#undef POOL_LITERAL

// Every entry, looked up by its key part, has the bytes of its key literal, and the literal finds that
// very constant.
TEST(KeyPoolTest, EveryEntryMatchesItsKeyLiteral) {
  ASSERT_EQ(std::size(kLiteralRows), std::size(kKeyPoolEntries));
  for (const LiteralRow& r : kLiteralRows) {
    KeySeq entry = keyPool(r.form, r.stream, r.written);
    ASSERT_TRUE(entry.found()) << r.written;
    EXPECT_EQ(bytesOf(entry), Bytes(r.bytes, r.bytes + r.count)) << r.written;
    EXPECT_EQ(r.pooled.data, entry.data) << r.written;
  }
}

TEST(KeyPoolTest, OneConstantPerByteStringInDecimalTextOrder) {
  EXPECT_EQ(kKeyPoolSize, 548);
  // The sections in file order; the last two are the number and currency words of the text rules.
  EXPECT_EQ(std::size(kKeyPoolEntries), 6u + 3 + 6 + 3 + 123 + 10 + 397 + 41 + 29);
  auto text = [](KeySeq k) {
    std::vector<std::string> t;
    for (int i = 0; i < k.length; ++i) t.push_back(std::to_string(k.data[i]));
    return t;
  };
  std::set<Bytes> seen;
  int longest = 0;
  for (int i = 0; i < kKeyPoolSize; ++i) {
    EXPECT_TRUE(seen.insert(bytesOf(keyPoolConstant(i))).second) << i;
    if (i > 0) {
      EXPECT_LT(text(keyPoolConstant(i - 1)), text(keyPoolConstant(i))) << i;
    }
    longest = std::max(longest, keyPoolConstant(i).length);
  }
  EXPECT_EQ(longest, 14);                   // " to the power "
  EXPECT_EQ(keyPoolConstant(0).length, 0);  // the empty sequence sorts first
}

struct Encoded {
  KeyForm form;
  int stream;
  const char* written;
  Bytes bytes;
};

TEST(KeyPoolTest, KeyPartsGiveTheirBytes) {
  const Encoded cases[] = {
      {KeyForm::Keys, kStreamInp, "which", {28, 16, 3, 12, 16}},
      {KeyForm::Keys, kStreamInp, "one", {4, 21, 2}},
      {KeyForm::Keys, kStreamInp, "tnem", {26, 21, 2, 20}},  // "ment" read from its end
      {KeyForm::Keys, kStreamInp, "none", {21, 4, 21, 2}},   // the four letters, not the empty list
      {KeyForm::Keys, kStreamInp, "At", {79}},               // the one key "@"
      {KeyForm::Keys, kStreamInp, "at", {1, 26}},
      {KeyForm::Keys, kStreamInp, "Grave", {76}},  // the first of the two grave accents
      {KeyForm::Keys, kStreamInp, "Apos_s", {73, 25}},
      {KeyForm::Keys, kStreamInp, "xE5", {141}},
      {KeyForm::Keys, kStreamInp, "ment", {20, 2, 21, 26}},
      {KeyForm::Keys, kStreamInp, "00", {53, 53}},
      {KeyForm::Keys, kStreamPhone, "cAt", {40}},
      {KeyForm::Keys, kStreamPhone, "d", {3}},
      {KeyForm::Keys, kStreamPhone, "Y_k_a_n_x_k_l_A_s_t_I_k", {49, 7, 44, 21, 36, 7, 25, 32, 14, 4, 29, 7}},
      {KeyForm::Keys, kStreamMorph, "pre", {1}},
      {KeyForm::Typed, kStreamInp, "Space", {199, 72}},
      {KeyForm::Typed, kStreamInp, "e", {199, 2}},
      {KeyForm::Typed, kStreamInp, "none", {199}},
      {KeyForm::Typed, kStreamPhone, "y", {199, 26}},
      {KeyForm::Typed, kStreamMs, "none", {202}},
      {KeyForm::Numeric, kStreamSyllable, "0", {0, 0}},
      {KeyForm::Numeric, kStreamSyllable, "2", {0, 2}},
      {KeyForm::Streams, -1, "word", {4}},
      {KeyForm::Streams, -1, "all", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {KeyForm::Streams, -1, "none", {}},
  };
  for (const Encoded& c : cases) {
    KeySeq k = keyPool(c.form, c.stream, c.written);
    ASSERT_TRUE(k.found()) << c.written;
    EXPECT_EQ(bytesOf(k), c.bytes) << c.written;
  }
  EXPECT_FALSE(keyPool(KeyForm::Keys, kStreamPhone, "which").found());
  EXPECT_FALSE(keyPool(KeyForm::Keys, kStreamInp, "d_a_t").found());
}

TEST(KeyPoolTest, EqualBytesShareOneConstant) {
  // inp xA7 and the typed sequence of kind -1 without keys are the byte 199.
  EXPECT_EQ(pool::letters("\247").data, pool::typedLetters("").data);
  EXPECT_EQ(pool::typedPhones("").data, pool::typedLetters("").data);
  // inp xAD and the typed sequence of kind -4 without keys are the byte 202.
  EXPECT_EQ(pool::letters("\255").data, pool::typedShorts("").data);
  // The stream list of morph, the inp key i and the phone key d are the byte 3.
  EXPECT_EQ(pool::streams("morph").data, pool::letters("i").data);
  EXPECT_EQ(pool::phones("d").data, pool::letters("i").data);
  EXPECT_EQ(pool::morphs("suf").data, pool::letters("i").data);
  EXPECT_EQ(pool::typedLetters("").length, 1);
  EXPECT_EQ(pool::streams("morph").length, 1);
  EXPECT_EQ(bytesOf(pool::numbers("1")), (Bytes{0, 1}));
}

TEST(KeyPoolTest, NumericKeysAreSignAndMagnitude) {
  struct Case {
    Bytes bytes;
    Bytes expected;
    int value;
  };
  const Case cases[] = {
      {bytesOf(keys::numbers("-1")), {0x80, 0x01}, -1},   {bytesOf(keys::numbers("0")), {0x00, 0x00}, 0},
      {bytesOf(keys::numbers("1")), {0x00, 0x01}, 1},     {bytesOf(keys::numbers("-5")), {0x80, 0x05}, -5},
      {bytesOf(keys::numbers("300")), {0x01, 0x2C}, 300}, {bytesOf(keys::numbers("-32767")), {0xFF, 0xFF}, -32767},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.bytes, c.expected) << c.value;
    std::uint8_t raw[2] = {static_cast<std::uint8_t>(c.bytes[0]), static_cast<std::uint8_t>(c.bytes[1])};
    EXPECT_EQ(decodeSignMagnitude16(raw), c.value);
  }
  EXPECT_EQ(bytesOf(keys::numbers("1 0")), (Bytes{0, 1, 0, 0}));
  EXPECT_EQ(bytesOf(keys::typedShorts("-2")), (Bytes{202, 0x80, 0x02}));
  EXPECT_EQ(bytesOf(keys::numbers("")), Bytes{});
}

}  // namespace
}  // namespace miravel::tts
