/*
 * Exercises the imp_ calls from the bytes of an image to the words read out of it. A header check
 * on a resource image records the model name, and later images are compared with that name, so the
 * fixture checks a resource image first, then a vocabulary set image, and registers the data that
 * follows the set's header. Phrase text and homonym words are then asked for twice, once with no
 * buffer to learn the size and once to fill it. Registered sets and the vocabulary query table
 * outlive a single call, so the fixture clears them after each test. The later tests patch bytes
 * of valid set data to see which offsets registration accepts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/writer/writer.h"

namespace writer = miravel::recognizer::writer;

using writer::Bytes;

namespace {

// Copies the characters without a terminating NUL. Tests that want one get it by resizing the
// image with zeros.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Owns the model name that the header check stores through the pointer's address. It is released
// with free, so the name has to come from malloc or a relative.
struct KeptModel {
  char* name = nullptr;
  ~KeptModel() { std::free(name); }
};

// Passes the address of kept.name so that one call can set the name and a later call with the same
// object can compare against it.
std::int32_t check(const Bytes& image, const char* type, KeptModel& kept, const std::uint8_t** data = nullptr) {
  const std::uint8_t* d = nullptr;
  std::int32_t rc =
      imp_check_image_header(image.data(), static_cast<std::uint32_t>(image.size()), type, &kept.name, &d);
  if (data) *data = d;
  return rc;
}

}  // namespace

TEST(ImageHeader, ResourceHeaderSetsDataStartAndKeptModel) {
  KeptModel kept;
  Bytes image = text("20 RESDSP m1 1.4 x M");
  // The header text is exactly 20 characters long, so the filler follows its last letter with no
  // NUL between. The leading number alone decides that the data starts at byte 20.
  image.resize(40, 0xEE);
  const std::uint8_t* data = nullptr;
  ASSERT_EQ(check(image, "RESDSP", kept, &data), 0);
  EXPECT_EQ(data, image.data() + 20);
  EXPECT_STREQ(kept.name, "m1");
}

TEST(ImageHeader, EdgeCases) {
  struct Case {
    const char* header;
    const char* type;
    std::int32_t rc;
  };
  const Case cases[] = {
      {"101 RESDSP m1 1.4 x M", "RESDSP", IMP_BAD_HEADER},
      {"-1 RESDSP m1 1.4 x M", "RESDSP", IMP_BAD_HEADER},
      {"24 RESDSP m1 1.5 x M", "RESDSP", IMP_BAD_VERSION},
      {"24 RESDSP m1", "RESDSP", IMP_BAD_VERSION},
      {"24 RESSD_ m1 1.4 x M", "RESDSP", IMP_BAD_HEADER},
      {"24 RESDSPX m1 1.4 x M", "RESDSP", 0},  // the type token only has to begin with the type
      {"24 RESDSP", "RESDSP", IMP_BAD_HEADER},
      {"", "RESDSP", IMP_BAD_HEADER},
      {"24 FSG M1 1.4 x M", "FSG", 0},  // model compared without case
      {"24 FSG m2 1.4 x M", "FSG", IMP_OTHER_MODEL},
  };
  for (const auto& c : cases) {
    // A fresh kept model for each row, set to "m1" by a good resource image, so the FSG rows have
    // a name to match or differ from and no row depends on the one before.
    KeptModel kept;
    Bytes res = text("24 RESDSP m1 1.4 x M");
    res.resize(32, 0);
    ASSERT_EQ(check(res, "RESDSP", kept), 0);
    Bytes image = text(c.header);
    // The zeros end the text and make the image 32 bytes long, so a header length of 24 lies
    // inside it while 101 does not.
    image.resize(32, 0);
    EXPECT_EQ(check(image, c.type, kept), c.rc) << c.header;
  }
}

TEST(ImageHeader, NoKeptModelOrShortImagesAreRefused) {
  KeptModel kept;
  Bytes fsg = text("24 FSG m1 1.4 x M");
  fsg.resize(32, 0);
  EXPECT_EQ(check(fsg, "FSG", kept), IMP_BAD_HEADER);  // no resource image seen yet
  // A header whose length points past the image.
  Bytes shortImage = text("60 RESDSP m1 1.4 x M");
  // The image is only the 20 characters of its text, well short of the 60 its header claims.
  EXPECT_EQ(check(shortImage, "RESDSP", kept), IMP_BAD_HEADER);
  // Text without a terminator is read only up to the image's end.
  Bytes exact = text("19 RESDSP m1 1.4 xM");
  // The text is 19 characters and fills the image, so the data is empty and starts at the image's
  // end. It has only five tokens, which shows that the header check does not demand the sixth.
  EXPECT_EQ(check(exact, "RESDSP", kept), 0);
  EXPECT_EQ(imp_check_image_header(nullptr, 100, "RESDSP", &kept.name, nullptr), IMP_BAD_HEADER);
}

TEST(ImageHeader, CharsetFromSixthToken) {
  struct Case {
    const char* token;
    std::int32_t rc;
    std::uint32_t type;
  };
  // Case matters here: "M" and "MBCS" give 2, but "m" gives 0 just as "a" does. An absent token is
  // an error, not a default.
  const Case cases[] = {{"M", 0, 2}, {"MBCS", 0, 2}, {"U", 0, 1}, {"a", 0, 0}, {"m", 0, 0}, {"", IMP_BAD_HEADER, 0}};
  for (const auto& c : cases) {
    Bytes image = text(std::string("28 FSG m1 1.4 x ") + c.token);
    image.resize(28, 0);
    // 99 is none of the expected types, so a call that returned 0 without writing the result would
    // be caught.
    std::uint32_t t = 99;
    EXPECT_EQ(imp_get_image_charset(image.data(), 28, "FSG", &t), c.rc) << c.token;
    if (c.rc == 0) {
      EXPECT_EQ(t, c.type) << c.token;
    }
  }
}

namespace {

struct SetFixture : ::testing::Test {
  KeptModel kept;
  Bytes image;
  const std::uint8_t* data = nullptr;
  std::uint32_t dataSize = 0;

  // Copies the image into the fixture before checking it, because data points into those bytes and
  // callers pass temporaries. The ASSERT lines return only from load, so a test that goes on to
  // use data should look at HasFatalFailure.
  void load(const Bytes& img) {
    image = img;
    // The resource image must come first: a set image is refused while no model name is kept.
    Bytes res = writer::resourceImage("RESDSP", "m1", 1, 3, writer::u32s({1}));
    ASSERT_EQ(check(res, "RESDSP", kept), 0);
    ASSERT_EQ(check(image, "FSG", kept, &data), 0);
    dataSize = static_cast<std::uint32_t>(image.size() - (data - image.data()));
  }
  // Runs before the fixture's members are destroyed, so sets registered from image are gone before
  // its bytes are. The return codes are ignored because many tests register only one of the two
  // sets, or none.
  void TearDown() override {
    imp_unregister_set(1);
    imp_unregister_set(2);
    imp_set_vocab_queries(nullptr);
  }
};

// Word 2, "-", is a word without text but still takes an index, so "stop" is 3. Vocabulary 1 has
// "play" and "stop" as homonyms, while vocabulary 4 has no homonym data, which gives the tests
// both cases.
Bytes commands(char charset = 'M') {
  writer::Vocab v;
  v.id = 1;
  v.name = "commands";
  v.words = {"play", "next", "-", "stop"};
  v.homonyms = {{0, 3}};
  writer::Vocab w;
  w.id = 4;
  w.words = {"yes"};
  return writer::vocabSetImage("m1", charset, {v, w}, writer::u32s({0, 0}));
}

// Vocabulary in the high 16 bits and index in the low 16, so word(1, 3) is 0x00010003. The cast
// keeps a negative index from spilling into the vocabulary.
std::uint32_t word(int vocab, int index) { return (std::uint32_t(vocab) << 16) | std::uint16_t(index); }

}  // namespace

TEST_F(SetFixture, PhraseTextOfANarrowSet) {
  load(commands());
  ASSERT_EQ(imp_register_set(data, dataSize, 1, 2), 0);
  const std::uint32_t words[] = {word(1, 0), word(1, 2), word(1, 1)};
  std::uint32_t size = 0;
  ASSERT_EQ(imp_get_phrase(1, 1, words, 3, nullptr, &size), 0);
  EXPECT_EQ(size, 10u);  // "play next" and the terminator; the word without text adds nothing
  char out[10];
  ASSERT_EQ(imp_get_phrase(1, 1, words, 3, out, &size), 0);
  EXPECT_STREQ(out, "play next");
  // One byte short of the ten needed. The call fails but still writes the needed size back.
  std::uint32_t small = 9;
  EXPECT_EQ(imp_get_phrase(1, 1, words, 3, out, &small), IMP_BUFFER_SMALL);
  EXPECT_EQ(small, 10u);
}

TEST_F(SetFixture, PhraseTextOfAWideSet) {
  load(commands('U'));
  ASSERT_EQ(imp_register_set(data, dataSize, 1, 1), 0);
  const std::uint32_t words[] = {word(1, 3)};
  std::uint32_t size = 0;
  ASSERT_EQ(imp_get_phrase(1, 1, words, 1, nullptr, &size), 0);
  // Sizes are in bytes for wide sets too: four characters and a terminator at two bytes each make
  // 10, which is five char16_t.
  EXPECT_EQ(size, 10u);
  char16_t out[5];
  ASSERT_EQ(imp_get_phrase(1, 1, words, 1, out, &size), 0);
  EXPECT_EQ(std::u16string(out), u"stop");
}

TEST_F(SetFixture, ExtensionWordsUseTheirAnnotation) {
  load(commands());
  ASSERT_EQ(imp_register_set(data, dataSize, 1, 0), 0);
  // The set has no vocabulary 1000, so the word's text cannot come from the set's data. It is
  // built from the annotation that the query table supplies, here 12, giving "\A12" and a
  // terminator, 5 bytes.
  const std::uint32_t words[] = {word(1000, 20003)};
  std::uint32_t size = 0;
  EXPECT_EQ(imp_get_phrase(1, 1, words, 1, nullptr, &size), IMP_QUERY_FAILED);  // no manager yet
  // Static, so the table still exists when TearDown replaces the pointer after this body has
  // returned. Only the first query is filled in, as the annotation is all this path needs.
  static const ImpVocabQueries queries{[](std::int32_t, std::uint32_t, std::int32_t* v, int* has) -> std::int32_t {
                                         *v = 12;
                                         *has = 1;
                                         return 0;
                                       },
                                       nullptr, nullptr, nullptr};
  imp_set_vocab_queries(&queries);
  ASSERT_EQ(imp_get_phrase(1, 1, words, 1, nullptr, &size), 0);
  EXPECT_EQ(size, 5u);
  char out[5];
  ASSERT_EQ(imp_get_phrase(1, 1, words, 1, out, &size), 0);
  EXPECT_STREQ(out, "\\A12");
}

TEST_F(SetFixture, RegistrationErrors) {
  load(commands());
  ASSERT_EQ(imp_register_set(data, dataSize, 1, 2), 0);
  EXPECT_EQ(imp_register_set(data, dataSize, 1, 2), IMP_SET_REGISTERED);
  EXPECT_EQ(imp_unregister_set(7), IMP_NO_SET);
  // Index 4 is one past the last of the four words.
  const std::uint32_t bad[] = {word(1, 4)};
  std::uint32_t size = 0;
  EXPECT_EQ(imp_get_phrase(1, 1, bad, 1, nullptr, &size), IMP_BAD_WORD);
  // The word is still out of range here and in the next call, yet the vocabulary and the set are
  // reported, so both are looked up before the word is judged.
  EXPECT_EQ(imp_get_phrase(1, 2, bad, 1, nullptr, &size), IMP_NO_VOCAB);
  EXPECT_EQ(imp_get_phrase(3, 1, bad, 1, nullptr, &size), IMP_NO_SET);
  std::uint32_t cs = 0;
  EXPECT_EQ(imp_charset(1, &cs), 0);
  EXPECT_EQ(cs, 2u);
  EXPECT_EQ(imp_unregister_set(1), 0);
  EXPECT_EQ(imp_charset(1, &cs), IMP_NO_SET);
}

TEST_F(SetFixture, EveryTruncationOfASetIsRefusedCleanly) {
  load(commands());
  // Registering any prefix of the data must fail cleanly (or succeed only for the whole set).
  for (std::uint32_t n = 0; n < dataSize; ++n) {
    // A copy of exactly n bytes puts the end of the allocation at the cut, so a memory checker can
    // notice a read beyond it.
    std::vector<std::uint8_t> copy(data, data + n);
    EXPECT_NE(imp_register_set(copy.data(), n, 2, 2), 0) << n;
  }
}

TEST_F(SetFixture, CorruptOffsetsAreRefused) {
  load(commands());
  std::vector<std::uint8_t> copy(data, data + dataSize);
  // The set data begins with the table's offset. With two vocabularies the count and two ids take
  // 12 bytes, which puts the name count at +12 and the first name offset at +16.
  const std::uint32_t tableOff = miravel::recognizer::layout::rdU32(copy.data());
  // The huge count is chosen for overflow: 0x40000000 ids of four bytes come to 2^32, which is 0
  // in 32-bit arithmetic and would slip past a bounds check done that way.
  struct Case {
    const char* name;
    std::uint32_t pos;
    std::uint32_t value;
  };
  // Table: n=2, ids(2), m=2, name offsets(2), T, names...
  const Case cases[] = {
      {"table offset past end", 0, 0x7FFFFFF0},
      {"vocabulary count huge", tableOff, 0x40000000},
      {"name count neither 0 nor n", tableOff + 12, 1},
      {"name offset past names", tableOff + 16, 500},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bad = copy;
    miravel::recognizer::layout::wrU32(bad.data() + c.pos, c.value);
    EXPECT_NE(imp_register_set(bad.data(), dataSize, 2, 2), 0) << c.name;
  }
}

namespace {

// The place of the first vocabulary record's word offsets and word text in set data whose table has
// no names: {offsets, text, W}.
struct WordTable {
  std::uint32_t offsets, text, textSize;
};
// Walks the layout field by field, since the place of the words depends on the counts before them.
// It does no bounds checks and expects well-formed data.
WordTable wordTable(const std::uint8_t* d) {
  using miravel::recognizer::layout::rdU32;
  std::uint32_t at = rdU32(d);
  const std::uint32_t n = rdU32(d + at);
  at += 4 + 4 * n;
  EXPECT_EQ(rdU32(d + at), 0u) << "a table with names";
  at += 8;  // m, k
  const std::uint32_t groups = rdU32(d + at);
  at += 4;
  // Each homonym group is a count followed by that many 32-bit values, so a group of two takes 12
  // bytes.
  for (std::uint32_t g = 0; g < groups; ++g) at += 4 + 4 * rdU32(d + at);
  const std::uint32_t p = rdU32(d + at);
  const std::uint32_t offsets = at + 4;
  at = offsets + 4 * p;
  // The text size sits between the offsets and the text. With two words the size is at offsets + 8
  // and the text at offsets + 12.
  return {offsets, at + 4, rdU32(d + at)};
}

}  // namespace

// A word's text must end inside the word text: a terminator at or after its offset, on a character
// boundary counted from it (every other byte for UCS-2). Many words may point into one text; each is
// checked without walking the text again.
TEST_F(SetFixture, AWordEndsWhereATerminatorFollowsItsOffset) {
  struct Case {
    const char* name;
    char charset;
    std::vector<std::uint8_t> text;                      // the word text block, in place of the two words' "ab", "cd"
    std::vector<std::pair<std::int32_t, bool>> offsets;  // an offset and whether it is taken
  };
  const Case cases[] = {
      {"8-bit, the last NUL ends every text before it",
       'M',
       {'a', 'b', 0, 'c', 'd', 0},
       {{0, true}, {2, true}, {3, true}, {5, true}}},
      {"8-bit, a text after the last NUL runs out",
       'M',
       {'a', 'b', 0, 'c', 'd', 'x'},
       {{0, true}, {2, true}, {3, false}, {5, false}}},
      {"UCS-2, a terminator on odd bytes only ends odd offsets",
       'U',
       {'a', 0, 'b', 0, 0, 'y', 'c', 0, 'd', 0, 0, 'x'},
       {{1, true}, {3, true}, {9, true}, {11, false}, {0, false}, {2, false}, {6, false}}},
      {"UCS-2, a terminator on even bytes",
       'U',
       {'a', 0, 'b', 0, 0, 0, 'c', 0, 'd', 0, 0, 0},
       {{0, true}, {4, true}, {6, true}, {8, true}, {10, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writer::Vocab v;
    v.id = 1;
    v.words = {"ab", "cd"};
    load(writer::vocabSetImage("m1", c.charset, {v}));
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::uint8_t> set(data, data + dataSize);
    const WordTable t = wordTable(set.data());
    // The replacement must have the same length as the block it overwrites, or the copy would run
    // into what follows and the stored size would be wrong.
    ASSERT_EQ(t.textSize, c.text.size());
    std::copy(c.text.begin(), c.text.end(), set.begin() + t.text);
    // With the second word out of the way, the result depends on the first word's offset alone.
    miravel::recognizer::layout::wrU32(set.data() + t.offsets + 4, 0xFFFFFFFFu);  // the second word: no text
    const std::uint32_t charset = c.charset == 'U' ? 1 : 2;
    // In the odd-byte row, offset 1 reads the pairs (1,2) and (3,4), and the second is two zeros.
    // Offset 0 reads (4,5) as 0,'y' and (10,11) as 0,'x', so it finds no terminator.
    for (const auto& [offset, taken] : c.offsets) {
      miravel::recognizer::layout::wrU32(set.data() + t.offsets, static_cast<std::uint32_t>(offset));
      EXPECT_EQ(imp_register_set(set.data(), dataSize, 2, charset), taken ? 0 : IMP_BAD_HEADER) << offset;
      // Frees id 2 for the next offset, which would otherwise be refused as already registered.
      // After a refusal there is nothing to remove and the code is ignored.
      imp_unregister_set(2);
    }
  }
}

// Twenty thousand words, each the tail of one long word: the set registers and every word reads back.
TEST_F(SetFixture, ManyWordsInOneTextRegisterAndReadBack) {
  constexpr std::int32_t kWords = 20000;
  writer::Vocab v;
  v.id = 1;
  // The other words start without text, so the block holds only the long word and its terminator
  // until the loop below points them into it.
  v.words.assign(kWords, "-");
  v.words[0] = std::string(kWords, 'w');
  load(writer::vocabSetImage("m1", 'M', {v}));
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::uint8_t> set(data, data + dataSize);
  const WordTable t = wordTable(set.data());
  // Word i starts i bytes into the long word, so it reads as 20000 - i letters and the last one as
  // a single "w".
  for (std::int32_t i = 1; i < kWords; ++i)
    miravel::recognizer::layout::wrU32(set.data() + t.offsets + 4 * i, static_cast<std::uint32_t>(i));
  ASSERT_EQ(imp_register_set(set.data(), dataSize, 2, 2), 0);
  for (std::int32_t i : {1, 7, kWords - 1}) {
    const std::uint32_t words[] = {word(1, i)};
    std::vector<char> out(kWords + 1);
    std::uint32_t size = static_cast<std::uint32_t>(out.size());
    ASSERT_EQ(imp_get_phrase(2, 1, words, 1, out.data(), &size), 0) << i;
    EXPECT_EQ(std::string(out.data()), std::string(kWords - i, 'w')) << i;
  }
}

namespace {
// A vocabulary manager stand-in: vocabulary 1 keeps homonyms; "play" (0) and "stop" (3) form a
// group whose annotations are 1003 (stop) then 1001 (play); extension words have three.
const ImpVocabQueries kHomonymQueries{
    [](std::int32_t, std::uint32_t w, std::int32_t* v, int* has) -> std::int32_t {
      // Drops the vocabulary from the high half and reads the index as a signed 16-bit value.
      std::int32_t i = static_cast<std::int16_t>(w & 0xFFFF);
      *has = i == 0 || i == 3;
      *v = i == 0 ? 1001 : 1003;
      return 0;
    },
    [](std::int32_t, std::int32_t id, int* keeps) -> std::int32_t {
      *keeps = id == 1 || id == 1000;
      return 0;
    },
    [](std::int32_t, std::uint32_t w, std::int32_t* count) -> std::int32_t {
      // An ordinary word outside the group counts only itself, and that 1 is what leads to
      // IMP_NO_HOMONYMS. The last query does not tell such words apart.
      std::int32_t i = static_cast<std::int16_t>(w & 0xFFFF);
      *count = i >= 20000 ? 3 : (i == 0 || i == 3) ? 2 : 1;
      return 0;
    },
    [](std::int32_t, std::uint32_t w, std::int32_t* out, std::int32_t* count) -> std::int32_t {
      std::int32_t i = static_cast<std::int16_t>(w & 0xFFFF);
      std::vector<std::int32_t> a =
          i >= 20000 ? std::vector<std::int32_t>{0, 7, 42} : std::vector<std::int32_t>{1003, 1001};
      *count = static_cast<std::int32_t>(a.size());
      // The count is set even when there is no buffer, so a caller can ask for the size first.
      if (out) std::copy(a.begin(), a.end(), out);
      return 0;
    }};

// The buffer begins with n pointers, each to a string that must start a multiple of 4 bytes from
// the buffer's start. The pointers aim into this very buffer, so it must not be copied or moved
// elsewhere before they are read.
std::vector<std::string> unpack(const std::vector<std::uint8_t>& buf, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    const char* p;
    std::memcpy(&p, buf.data() + sizeof(void*) * i, sizeof p);
    EXPECT_EQ((p - reinterpret_cast<const char*>(buf.data())) % 4, 0);
    out.emplace_back(p);
  }
  return out;
}
}  // namespace

TEST_F(SetFixture, HomonymWordsInAnnotationOrder) {
  load(commands());
  ASSERT_EQ(imp_register_set(data, dataSize, 1, 2), 0);
  std::uint32_t size = 0;
  EXPECT_EQ(imp_get_homonym_words(1, 1, word(1, 0), nullptr, &size), IMP_QUERY_FAILED);  // no manager
  imp_set_vocab_queries(&kHomonymQueries);
  ASSERT_EQ(imp_get_homonym_words(1, 1, word(1, 0), nullptr, &size), 0);
  // Each word takes a pointer plus its text padded to a multiple of 4: "stop" and "play" are 5
  // bytes with the terminator, so 8 each.
  EXPECT_EQ(size, 2 * (8 + sizeof(void*)));
  std::vector<std::uint8_t> buf(size);
  // Larger than needed and still refused: unlike phrase text, the size has to match exactly.
  std::uint32_t wrong = size + 4;
  EXPECT_EQ(imp_get_homonym_words(1, 1, word(1, 0), buf.data(), &wrong), IMP_SIZE_DIFFERS);
  ASSERT_EQ(imp_get_homonym_words(1, 1, word(1, 0), buf.data(), &size), 0);
  // The order follows the annotations, 1003 and then 1001, not the word indexes, so "stop" comes
  // before the word that was asked about.
  EXPECT_EQ(unpack(buf, 2), (std::vector<std::string>{"stop", "play"}));

  ASSERT_EQ(imp_get_homonym_words(1, 1, word(1000, 20001), nullptr, &size), 0);
  // The three extension words need a different size from the pair above, so the buffer is resized
  // to the new answer.
  buf.assign(size, 0);
  ASSERT_EQ(imp_get_homonym_words(1, 1, word(1000, 20001), buf.data(), &size), 0);
  EXPECT_EQ(unpack(buf, 3), (std::vector<std::string>{"\\A0", "\\A7", "\\A42"}));

  EXPECT_EQ(imp_get_homonym_words(1, 1, word(1, 1), nullptr, &size), IMP_NO_HOMONYMS);
  // The vocabulary argument is still 1. The refusal comes from the word's own vocabulary, 4, which
  // the second query says keeps no homonyms.
  EXPECT_EQ(imp_get_homonym_words(1, 1, word(4, 0), nullptr, &size), IMP_NO_HOMONYM_DATA);
  EXPECT_EQ(imp_get_homonym_words(1, 9, word(1, 0), nullptr, &size), IMP_NO_VOCAB);
  EXPECT_EQ(imp_get_homonym_words(2, 1, word(1, 0), nullptr, &size), IMP_NO_SET);
}
