/*
 * Exercises the vocabulary manager directly through its vocabMngr calls, on set images made by the
 * data writer. Registering an image turns its network sections into records, with a list's record
 * right after its base vocabulary's, and the annotation, homonym and query calls answer from them.
 * Edits change a list's chain and mark it pending; a commit rebuilds the list's network and has
 * the decoder reinstall the base vocabulary. Editing has to be started over a phone model before
 * pronunciations can be added or committed, while registering and querying work without it.
 * Expected states, arcs and costs follow from the fixture's small model.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine_data.h"
#include "image.h"
#include "miravel/recognizer/layout.h"
#include "module_maker_fake.h"
#include "passthrough.h"
#include "vocab/vocab.h"
#include "vocab_fixture.h"

namespace writer = miravel::recognizer::writer;

using writer::Bytes;
using writer::Vocab;

namespace {

// The vocabulary id sits in the upper 16 bits and the word number in the lower: word(1, 4) is
// 0x00010004. The cast to 16 bits keeps a negative number from spilling into the id, so word(1,
// -1) is 0x0001FFFF.
std::uint32_t word(std::int32_t vocab, std::int32_t number) {
  return (static_cast<std::uint32_t>(vocab) << 16) | static_cast<std::uint16_t>(number);
}

// The command vocabulary 1 (play, stop, next; annotations 10, 11, 12) with the song list 1000,
// and vocabulary 2 (yes, no; no annotations) when asked for.
std::vector<Vocab> commandVocabs(bool second = true) {
  Vocab v;
  v.id = 1;
  v.name = "commands";
  // The two dashes fill nodes 0 and 1, so play is word 2, stop 3 and next 4.
  v.words = {"-", "-", "play", "stop", "next"};
  v.annotations = {-1, -1, 10, 11, 12};
  v.extensionList = 1000;
  std::vector<Vocab> out = {v};
  if (second) {
    Vocab w;
    w.id = 2;
    w.words = {"-", "-", "yes", "no"};
    out.push_back(w);
  }
  return out;
}

// An image and where its data start.
struct Image {
  Bytes bytes;
  // The image starts with its header length as four decimal digits: "0128" would mean that the
  // data start at byte 128.
  std::size_t headerLength() const {
    return static_cast<std::size_t>(std::stoul(std::string(bytes.begin(), bytes.begin() + 4)));
  }
  // The manager is given the data without the header. The pointer leads into bytes, so the Image
  // has to stay alive and unchanged while the pointer is used.
  const std::uint8_t* data() const { return bytes.data() + headerLength(); }
  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes.size() - headerLength()); }
};

Image image(const std::vector<Vocab>& vocabs, std::uint32_t homonymFlag = 0) {
  return {writer::vocabSetWithNetworks("m1", 'M', vocabs, homonymFlag)};
}
// Takes the network sections ready-made, so a test can damage one while the list of vocabularies
// still matches.
Image imageOf(const std::vector<Bytes>& sections, const std::vector<Vocab>& vocabs, std::uint32_t homonymFlag = 0) {
  return {writer::vocabSetImage("m1", 'M', vocabs, writer::networkSetBytes(homonymFlag, sections))};
}

// Opens an engine task for each test and works on the manager that comes with it. Several tests
// end with sets still registered, and closing the task answers 0 all the same.
class VocabManager : public ::testing::Test {
 protected:
  void SetUp() override {
    task_ = eseOpen(nullptr);
    ASSERT_GT(task_, 0);
    m_ = EseVocabManager::existing();
    ASSERT_NE(m_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(eseClose(task_), 0); }

  std::int32_t reg(const Image& i) { return vocabMngrRegisterSet(i.data(), i.size()); }
  // Starts baseform editing over the fixture's model.
  void edit() {
    // model_ is filled before table_, which holds a pointer into it. Both are members, so the
    // pointer stays good after this returns.
    model_ = miravel::recognizer::vocabfixture::modelBlock();
    table_ = miravel::recognizer::vocabfixture::tableWith(model_, ESE_TYPE_RECO);
    ASSERT_EQ(vocabMngrInitializeAddBaseform(&table_), 0);
  }
  // Appends the 0xFFFF that ends a pronunciation and returns the manager's answer: the word
  // number, or a negative code. Through w the caller also gets the number the call wrote, which
  // for a known pronunciation is the owner's.
  std::int32_t add(std::int32_t set, std::int32_t list, std::vector<std::uint16_t> phones, std::int32_t* w = nullptr) {
    phones.push_back(0xFFFF);
    std::int32_t out = 0;
    std::int32_t rc = vocabMngrAddBaseform(set, list, phones.data(), &out);
    if (w) *w = out;
    return rc;
  }
  // Only for a list that exists, since the result of the lookup is used directly.
  std::vector<std::int32_t> chainWords(std::int32_t set, std::int32_t list) const {
    std::vector<std::int32_t> out;
    for (const auto& e : m_->list(set, list)->chain) out.push_back(e.word);
    return out;
  }
  std::vector<std::int32_t> homonymAnnotations(std::int32_t set, std::uint32_t w, std::int32_t* rc) {
    std::int32_t n = 16;
    std::vector<std::int32_t> out(16);
    *rc = vocabMngrGetHomonymAnnotations(set, w, out.data(), &n);
    // Cut to the number reported, or to nothing on failure, so a failed call compares as an empty
    // vector.
    out.resize(*rc == 0 ? static_cast<std::size_t>(n) : 0);
    return out;
  }

  std::int32_t task_ = 0;
  EseVocabManager* m_ = nullptr;
  Bytes model_;
  EseResourceTable table_;
};

}  // namespace

// There is no fixture here, so nothing has opened the engine. The refused calls do not create a
// manager either.
TEST(VocabManagerClosed, CallsNeedAnOpenEngine) {
  Image i = image(commandVocabs());
  EXPECT_EQ(vocabMngrRegisterSet(i.data(), i.size()), ESE_NOT_OPEN);
  EXPECT_EQ(vocabMngrGetNumOfExtListInRegisteredSet(0), ESE_NOT_OPEN);
  EXPECT_EQ(EseVocabManager::existing(), nullptr);
}

TEST_F(VocabManager, RegistersAGeneratedSetAndAnswersForIt) {
  Image i = image(commandVocabs());
  ASSERT_EQ(reg(i), 0);
  // Records: vocabulary 1, its list 1000 right after it, vocabulary 2.
  const auto& r = m_->records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].vocabId, 1);
  // The five nodes are two fillers and three words; the 27 states are 9 for each of the words.
  EXPECT_EQ(r[0].nodeCount, 5);
  EXPECT_EQ(r[0].stateCount, 27);
  EXPECT_EQ(r[0].imageFlag, 1);
  // partner and extension are indices into the record vector, with -1 for none. The extension of
  // the vocabulary leads to its list at 1, the partner of the list leads back to 0, and both
  // records share one ext object.
  EXPECT_EQ(r[0].partner, 1);
  EXPECT_EQ(r[0].extension, 1);
  EXPECT_EQ(r[1].vocabId, 1000);
  EXPECT_EQ(r[1].baseVocabId, 1);
  EXPECT_EQ(r[1].imageFlag, 0);
  EXPECT_EQ(r[1].partner, 0);
  EXPECT_EQ(r[1].extension, -1);
  EXPECT_EQ(r[1].nodeCount, 0);
  EXPECT_EQ(r[1].ext, r[0].ext);
  ASSERT_TRUE(r[0].ext);
  EXPECT_EQ(r[0].ext->connections, 2);
  // One of the two connections is an exit, which leaves one entry.
  EXPECT_EQ(r[0].ext->exits(), 1);
  EXPECT_EQ(r[2].vocabId, 2);
  EXPECT_EQ(r[2].partner, -1);
  EXPECT_EQ(r[0].nodeFlags[2], kNetWordNode);
  // Both lookups answer with a record index, not an id. Vocabulary 2 is at index 2 because the
  // list took index 1.
  EXPECT_EQ(m_->findSet(0), 0);
  EXPECT_EQ(m_->findVocab(0, 2), 2);
  EXPECT_EQ(m_->findVocab(0, 3), -1);

  // Annotations in phrase order; words without one do not count.
  const std::uint32_t phrase[] = {word(1, 4), word(1, 0), word(1, 2)};
  std::int32_t n = 0;
  EXPECT_EQ(vocabMngrGetIntegerAnnotation(0, phrase, 3, nullptr, &n), 0);
  EXPECT_EQ(n, 2);
  std::int32_t out[4] = {};
  // One slot for two annotations: the call fails but still reports the 2 it needs.
  n = 1;
  EXPECT_EQ(vocabMngrGetIntegerAnnotation(0, phrase, 3, out, &n), ESE_ANNOT_BUFFER_SMALL);
  EXPECT_EQ(n, 2);
  n = 4;
  EXPECT_EQ(vocabMngrGetIntegerAnnotation(0, phrase, 3, out, &n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(out[0], 12);
  EXPECT_EQ(out[1], 10);
  // A vocabulary whose network has no annotations: none.
  const std::uint32_t yes[] = {word(2, 2)};
  EXPECT_EQ(vocabMngrGetIntegerAnnotation(0, yes, 1, nullptr, &n), 0);
  EXPECT_EQ(n, 0);

  // The bad cases are an unregistered set, a vocabulary the set lacks, word 5 where 0 to 4 exist,
  // -1 arriving as 0xFFFF, and a negative count.
  struct Bad {
    std::int32_t set;
    std::uint32_t w;
    std::int32_t count;
    std::int32_t rc;
  };
  const Bad bad[] = {
      {1, word(1, 2), 1, ESE_NO_SET},    {0, word(7, 2), 1, ESE_NO_VOCAB},        {0, word(1, 5), 1, ESE_BAD_WORD},
      {0, word(1, -1), 1, ESE_BAD_WORD}, {0, word(1, 2), -1, ESE_NEGATIVE_COUNT},
  };
  for (const Bad& b : bad) {
    n = 4;
    EXPECT_EQ(vocabMngrGetIntegerAnnotation(b.set, &b.w, b.count, out, &n), b.rc) << b.w;
  }
  EXPECT_EQ(vocabMngrGetIntegerAnnotation(0, nullptr, 1, out, &n), ESE_NULL);

  // Lists and queries.
  EXPECT_EQ(vocabMngrGetNumOfExtListInRegisteredSet(0), 1);
  std::int32_t ids[2] = {};
  EXPECT_EQ(vocabMngrGetExtListInRegisteredSet(0, ids), 1);
  EXPECT_EQ(ids[0], 1000);
  EXPECT_EQ(vocabMngrGetNumOfExtListInRegisteredSet(5), ESE_NO_SET);
  // Set, vocabulary and result. Starting the result at -1 shows that the call writes the 0.
  EseVocabManager::QueryBlock q{0, 2, -1};
  EXPECT_EQ(vocabMngrQuery(kEseQueryHomonymVocab, &q), 0);
  EXPECT_EQ(q.value, 0);
  EXPECT_EQ(vocabMngrQuery(31, &q), ESE_BAD_ATTR);
  q = {0, 9, 0};
  EXPECT_EQ(vocabMngrQuery(kEseQueryHomonymVocab, &q), ESE_NO_VOCAB);

  EXPECT_EQ(vocabMngrUnregisterSet(0), 0);
  EXPECT_TRUE(m_->records().empty());
  EXPECT_EQ(vocabMngrUnregisterSet(0), ESE_NO_SET);
}

TEST_F(VocabManager, SetHandlesCountUpAndAnImageRegistersOnce) {
  Image i = image(commandVocabs(false));
  // The same bytes at another address. Registration goes by the address and not by the content, so
  // the copy is accepted.
  Image copy = i;
  EXPECT_EQ(reg(i), 0);
  EXPECT_EQ(reg(i), ESE_IMAGE_REGISTERED);
  EXPECT_EQ(reg(copy), 1);  // same content, another image
  EXPECT_EQ(vocabMngrRegisterSet(nullptr, 0), ESE_NULL);
  // Unregistering the first set moves the second's records down and their indices with them.
  ASSERT_EQ(m_->records().size(), 4u);
  EXPECT_EQ(vocabMngrUnregisterSet(0), 0);
  const auto& r = m_->records();
  ASSERT_EQ(r.size(), 2u);
  // Two records in front are gone, so the list's index falls from 3 to 1 and its partner from 2 to
  // 0. The handle stays 1.
  EXPECT_EQ(r[0].set, 1);
  EXPECT_EQ(r[0].extension, 1);
  EXPECT_EQ(r[1].partner, 0);
  EXPECT_EQ(m_->list(0, 1000), nullptr);
  EXPECT_NE(m_->list(1, 1000), nullptr);
  // Handle 0 is free again but is not given out a second time. The refused repeat and the null
  // image did not use up a number either, so the next one is 2.
  EXPECT_EQ(reg(i), 2);
}

TEST_F(VocabManager, HomonymGroupsOfAnImageVocabulary) {
  std::vector<Vocab> v = commandVocabs(false);
  v[0].homonyms = {{2, 3}};  // play and stop sound alike
  Image i = image(v, 1);
  ASSERT_EQ(reg(i), 0);
  const std::uint32_t phrase[] = {word(1, 2), word(1, 4)};
  std::int32_t counts[2] = {};
  // A count is the size of the word's group: word 2 is one of two, and word 4 stands alone and
  // counts 1.
  ASSERT_EQ(vocabMngrGetHomonyms(0, phrase, 2, counts), 0);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 1);
  std::int32_t rc = 0;
  // Asked through the second member, the call still answers for the whole group, in member order.
  EXPECT_EQ(homonymAnnotations(0, word(1, 3), &rc), (std::vector<std::int32_t>{10, 11}));
  EXPECT_EQ(rc, 0);
  homonymAnnotations(0, word(1, 4), &rc);
  EXPECT_EQ(rc, ESE_NO_HOMONYMS);
  std::int32_t one[1];
  // Room for one where the group has two. The null buffer with n = 0 further down only asks for
  // the size.
  std::int32_t n = 1;
  EXPECT_EQ(vocabMngrGetHomonymAnnotations(0, word(1, 2), one, &n), ESE_HOMONYM_BUFFER_SMALL);
  n = 0;
  EXPECT_EQ(vocabMngrGetHomonymAnnotations(0, word(1, 2), nullptr, &n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(vocabMngrGetHomonymAnnotations(0, word(1, 2), nullptr, nullptr), ESE_NULL);
  EXPECT_EQ(vocabMngrGetHomonymAnnotations(0, word(1, 9), nullptr, &n), ESE_BAD_WORD);
  // A failing word leaves the counts alone.
  const std::uint32_t bad[] = {word(1, 2), word(1, 9)};
  // The first word is good, so a surviving -7 shows that its count is not written when a later
  // word fails.
  counts[0] = counts[1] = -7;
  EXPECT_EQ(vocabMngrGetHomonyms(0, bad, 2, counts), ESE_BAD_WORD);
  EXPECT_EQ(counts[0], -7);
  EseVocabManager::QueryBlock q{0, 0, 0};
  EXPECT_EQ(vocabMngrQuery(kEseQueryHomonymSet, &q), 0);
  EXPECT_EQ(q.value, 1);

  // With homonyms off the group is not looked at.
  Image off = image(v, 0);
  // The image holds the same group, but its homonym flag is 0, so word 2 counts 1 and asking for
  // the group's annotations is an error.
  ASSERT_EQ(reg(off), 1);
  ASSERT_EQ(vocabMngrGetHomonyms(1, phrase, 2, counts), 0);
  EXPECT_EQ(counts[0], 1);
  homonymAnnotations(1, word(1, 2), &rc);
  EXPECT_EQ(rc, ESE_HOMONYMS_OFF);
}

TEST_F(VocabManager, TheImageReadersAskTheManager) {
  std::vector<Vocab> v = commandVocabs(false);
  v[0].homonyms = {{2, 3}};
  Image i = image(v, 1);
  ASSERT_EQ(reg(i), 0);
  // The same data go to the manager and to the image readers, because the readers take homonym
  // groups and list words from the manager.
  ASSERT_EQ(imp_register_set(i.data(), i.size(), 0, 0), 0);
  // The texts of the group, in the order of the members' annotations.
  std::uint32_t size = 0;
  ASSERT_EQ(imp_get_homonym_words(0, 1, word(1, 2), nullptr, &size), 0);
  std::vector<std::uint8_t> out(size);
  ASSERT_EQ(imp_get_homonym_words(0, 1, word(1, 2), out.data(), &size), 0);
  // The buffer begins with one pointer per text, so it is read as an array of strings.
  const char* const* texts = reinterpret_cast<const char* const*>(out.data());
  EXPECT_STREQ(texts[0], "play");
  EXPECT_STREQ(texts[1], "stop");

  // An extension-list word's text is its annotation, the word index it was given.
  edit();
  std::int32_t w = -1;
  ASSERT_EQ(add(0, 1000, {1, 2}), 0);
  ASSERT_EQ(add(0, 1000, {4}, &w), 1);
  // A word of a list is numbered 20000 plus its node, and the first word node is 2. So 20003 is
  // node 3, chain entry 1, which was just given the word number 1 and is printed as \A1.
  const std::uint32_t phrase[] = {word(1, 2), word(1000, 20003)};
  char text[32];
  size = sizeof text;
  ASSERT_EQ(imp_get_phrase(0, 1, phrase, 2, text, &size), 0);
  EXPECT_STREQ(text, "play \\A1");
  EXPECT_EQ(imp_unregister_set(0), 0);
}

TEST_F(VocabManager, BaseformEditingNeedsTheModel) {
  Image i = image(commandVocabs());
  ASSERT_EQ(reg(i), 0);
  std::int32_t count = 0;
  std::uint16_t phones[8];
  EXPECT_EQ(vocabMngrTrStrToIndxs("a b", &count, phones), ESE_NO_EDITING);
  EXPECT_EQ(add(0, 1000, {1}), ESE_NO_EDITING);
  EXPECT_EQ(vocabMngrInitializeAddBaseform(nullptr), ESE_NULL);
  EseResourceTable empty = miravel::recognizer::vocabfixture::tableWith({}, ESE_TYPE_RECO);
  // A count of 0 leaves the section without blocks, which is reported as a missing resource and
  // not as bad data.
  empty.sections[1].count = 0;
  EXPECT_EQ(vocabMngrInitializeAddBaseform(&empty), ESE_NO_RESOURCE);
  EXPECT_FALSE(m_->editing());
  // A model block whose tables run past its end is refused and editing stays off.
  Bytes payload = miravel::recognizer::vocabfixture::modelPayload();
  // Cut to 0x80 bytes while the head built below states a size that agrees, so what is refused is
  // the tables reaching past the block, not the size itself.
  payload.resize(0x80);
  Bytes broken = writer::u32s({11, 12 + 0x80, 9});
  writer::append(broken, payload);
  // The block is now in the other section type. The answer is bad data and not a missing resource,
  // so it is found there too.
  EseResourceTable t = miravel::recognizer::vocabfixture::tableWith(broken, ESE_TYPE_ACBF);
  EXPECT_EQ(vocabMngrInitializeAddBaseform(&t), ESE_BAD_VOCAB_DATA);
  EXPECT_FALSE(m_->editing());
  edit();
  EXPECT_TRUE(m_->editing());

  // A null buffer asks for the length alone: three phones and the closing 0xFFFF make 4.
  EXPECT_EQ(vocabMngrTrStrToIndxs("a\tb  x", &count, nullptr), 0);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(vocabMngrTrStrToIndxs(" a\tb  x ", &count, phones), 0);
  EXPECT_EQ(std::vector<std::uint16_t>(phones, phones + 4), (std::vector<std::uint16_t>{1, 2, 4, 0xFFFF}));
  // Names are matched with their case: b is a phone and B is not. A text of blanks alone is
  // refused with the same code, not taken as an empty pronunciation.
  EXPECT_EQ(vocabMngrTrStrToIndxs("a B", &count, phones), ESE_BAD_PHONE_NAME);
  EXPECT_EQ(vocabMngrTrStrToIndxs("  ", &count, phones), ESE_BAD_PHONE_NAME);
  EXPECT_EQ(vocabMngrTrStrToIndxs(nullptr, &count, phones), ESE_NULL);
  EXPECT_EQ(vocabMngrTrStrToIndxs("a", nullptr, nullptr), ESE_NULL);
}

TEST_F(VocabManager, ListsTakeAndGiveBackPronunciations) {
  Image i = image(commandVocabs());
  ASSERT_EQ(reg(i), 0);
  edit();
  const std::vector<std::uint16_t> song = {1, 2, 4};
  std::int32_t w = -5;
  ASSERT_EQ(add(0, 1000, song, &w), 0);
  EXPECT_EQ(w, 0);
  // The edit marks the list as pending, which is what the next commit looks for.
  EXPECT_EQ(m_->records()[1].ext->pending, 1);
  // The record kept is the one added.
  const ExtensionList* l = m_->list(0, 1000);
  ASSERT_EQ(l->chain.size(), 1u);
  EXPECT_EQ(l->chain[0].phones, (std::vector<std::uint8_t>{1, 2, 4}));
  // Homonyms off: the same pronunciation is a second word.
  EXPECT_EQ(add(0, 1000, song), 1);
  // k % 5 keeps the phone within 0 to 4: words 2, 3, 4 and 5 get the phones 2, 3, 4 and 0.
  for (int k = 2; k <= 5; ++k) EXPECT_EQ(add(0, 1000, {static_cast<std::uint16_t>(k % 5)}), k);
  // Word indices are reused.
  EXPECT_EQ(vocabMngrRemoveBaseform(0, 1000, 3), 0);
  EXPECT_EQ(chainWords(0, 1000), (std::vector<std::int32_t>{0, 1, 2, 4, 5}));
  EXPECT_EQ(vocabMngrRemoveBaseform(0, 1000, 3), ESE_WORD_NOT_IN_LIST);
  EXPECT_EQ(add(0, 1000, {3}), 3);
  EXPECT_EQ(vocabMngrRemoveBaseform(0, 1000, 0), 0);
  // Word 0 is gone and word 1, which had the same phones, is now in front. The place of an entry
  // in the chain and its word number are two different things.
  ASSERT_EQ(l->chain.size(), 5u);
  EXPECT_EQ(l->chain[0].phones, (std::vector<std::uint8_t>{1, 2, 4}));
  EXPECT_EQ(l->chain[0].word, 1);

  // The model's phones are 0 to 4, so 5 and 300 name nothing. List 1001 does not exist, and 1 is a
  // vocabulary but no list; both give ESE_NO_VOCAB.
  struct Bad {
    std::int32_t set, list;
    std::vector<std::uint16_t> phones;
    std::int32_t rc;
  };
  std::vector<std::uint16_t> longest(kEseMaxPhones, 1), tooLong(kEseMaxPhones + 1, 1);
  const Bad bad[] = {
      {0, 1000, {}, ESE_BAD_PHONES},
      {0, 1000, tooLong, ESE_BAD_PHONES},
      {0, 1000, {1, 5}, ESE_BAD_PHONE_NAME},
      {0, 1000, {1, 300}, ESE_BAD_PHONE_NAME},
      {3, 1000, {1}, ESE_NO_SET},
      {0, 1001, {1}, ESE_NO_VOCAB},
      {0, 1, {1}, ESE_NO_VOCAB},
  };
  for (const Bad& b : bad) {
    std::int32_t out = 0;
    EXPECT_EQ(add(b.set, b.list, b.phones, &out), b.rc) << b.set << " " << b.list;
    // The refusal overwrites the 0 that add starts from.
    EXPECT_EQ(out, -1);
  }
  EXPECT_EQ(vocabMngrAddBaseform(0, 1000, nullptr, &w), ESE_NULL);
  // The limit itself is allowed: kEseMaxPhones phones are taken, while one more was refused above.
  ASSERT_EQ(add(0, 1000, longest), 0);
  EXPECT_EQ(l->chain.back().phones.size(), static_cast<std::size_t>(kEseMaxPhones));
  EXPECT_EQ(vocabMngrRemoveBaseform(3, 1000, 0), ESE_NO_SET);
  EXPECT_EQ(vocabMngrRemoveBaseform(0, 2, 0), ESE_NO_VOCAB);

  // A set without lists has none to edit.
  Image plain = image({commandVocabs()[1]});
  ASSERT_EQ(reg(plain), 1);
  EXPECT_EQ(vocabMngrGetNumOfExtListInRegisteredSet(1), 0);
  // Set 1 is registered, yet the answer is ESE_NO_SET, because it has no list at all. A wrong list
  // id in a set that has lists gives ESE_NO_VOCAB.
  EXPECT_EQ(add(1, 1000, {1}), ESE_NO_SET);
}

TEST_F(VocabManager, HomonymsInAList) {
  Image i = image(commandVocabs(), 1);
  ASSERT_EQ(reg(i), 0);
  edit();
  const std::vector<std::uint16_t> song = {1, 2};
  ASSERT_EQ(add(0, 1000, {4}), 0);
  ASSERT_EQ(add(0, 1000, song), 1);
  // Known: -114 and the owner's word; the identical call then adds a homonym.
  std::int32_t w = 0;
  EXPECT_EQ(add(0, 1000, song, &w), ESE_PRONUNCIATION_KNOWN);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(add(0, 1000, song, &w), 2);
  EXPECT_EQ(w, 2);
  // The homonym has the number 2 but no chain entry; it joins the group of the song's entry.
  EXPECT_EQ(chainWords(0, 1000), (std::vector<std::int32_t>{0, 1}));
  std::int32_t rc = 0;
  // 20003 is node 3 and so chain entry 1, the song, with the words 1 and 2.
  EXPECT_EQ(homonymAnnotations(0, word(1000, 20003), &rc), (std::vector<std::int32_t>{1, 2}));
  const std::uint32_t phrase[] = {word(1000, 20003), word(1000, 20002)};
  std::int32_t counts[2];
  ASSERT_EQ(vocabMngrGetHomonyms(0, phrase, 2, counts), 0);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 1);
  homonymAnnotations(0, word(1000, 20002), &rc);
  EXPECT_EQ(rc, ESE_NO_HOMONYMS);

  // A different call in between drops the pending duplicate.
  EXPECT_EQ(add(0, 1000, song), ESE_PRONUNCIATION_KNOWN);
  // Word 3 is added, and the manager forgets that the song was just offered. The song therefore
  // has to be offered twice again before it becomes word 4.
  EXPECT_EQ(add(0, 1000, {0}), 3);
  EXPECT_EQ(add(0, 1000, song), ESE_PRONUNCIATION_KNOWN);
  EXPECT_EQ(add(0, 1000, song), 4);
  EXPECT_EQ(homonymAnnotations(0, word(1000, 20003), &rc), (std::vector<std::int32_t>{1, 2, 4}));

  // Removing the owner hands the pronunciation to the next member.
  EXPECT_EQ(vocabMngrRemoveBaseform(0, 1000, 1), 0);
  // Word 2 takes over the entry of word 1 in its place, so the group is still found under 20003.
  EXPECT_EQ(chainWords(0, 1000), (std::vector<std::int32_t>{0, 2, 3}));
  EXPECT_EQ(homonymAnnotations(0, word(1000, 20003), &rc), (std::vector<std::int32_t>{2, 4}));
  // Removing a member of a two-word group dissolves the group.
  EXPECT_EQ(vocabMngrRemoveBaseform(0, 1000, 4), 0);
  homonymAnnotations(0, word(1000, 20003), &rc);
  EXPECT_EQ(rc, ESE_NO_HOMONYMS);
  EXPECT_EQ(vocabMngrRemoveBaseform(0, 1000, 4), ESE_WORD_NOT_IN_LIST);

  // A two-word group whose owner goes: the other word owns it, both entries are gone.
  EXPECT_EQ(add(0, 1000, {4}), ESE_PRONUNCIATION_KNOWN);
  // Numbers 1 and 4 are both free after the removals, and the lower one is given out.
  EXPECT_EQ(add(0, 1000, {4}), 1);
  EXPECT_EQ(vocabMngrRemoveBaseform(0, 1000, 0), 0);
  // Word 1 inherits the entry of word 0 and is alone there, so no group is left.
  EXPECT_EQ(chainWords(0, 1000), (std::vector<std::int32_t>{1, 2, 3}));
  homonymAnnotations(0, word(1000, 20002), &rc);
  EXPECT_EQ(rc, ESE_NO_HOMONYMS);

  // An entry that goes lowers the keys of the groups behind it.
  EXPECT_EQ(add(0, 1000, {0}), ESE_PRONUNCIATION_KNOWN);
  EXPECT_EQ(add(0, 1000, {0}), 0);  // a homonym of word 3 at node 4
  EXPECT_EQ(vocabMngrRemoveBaseform(0, 1000, 1), 0);
  EXPECT_EQ(chainWords(0, 1000), (std::vector<std::int32_t>{2, 3}));
  // Groups are keyed by node. When the front entry goes, the entry of word 3 moves from node 4 to
  // node 3 and its group has to follow. The owner is listed first, hence 3 before 0.
  EXPECT_EQ(homonymAnnotations(0, word(1000, 20003), &rc), (std::vector<std::int32_t>{3, 0}));
}

// Sections of the command vocabulary with one field changed: each is refused and the manager
// keeps nothing of the set.
TEST_F(VocabManager, MalformedNetworksAreRefused) {
  std::vector<Vocab> v = commandVocabs(false);
  const writer::Network good = writer::wordNetwork(v[0]);
  struct Case {
    const char* what;
    void (*change)(writer::Network&);
  };
  // A node is its first state, join, end and arc list. The good words hold the states 0 to 9, 9 to
  // 18 and 18 to 27, ends excluded, and the null nodes use the slots 27 and 28 behind them. An arc
  // target from 0 up is a node and -2 - k is connection k, so with two connections -4 is one too
  // many and -1 names nothing.
  const Case cases[] = {
      {"annotation count neither 0 nor the nodes", [](writer::Network& n) { n.annotations.pop_back(); }},
      {"one node",
       [](writer::Network& n) {
         // The annotations shrink with the nodes, so the two counts agree and the single node is
         // what gets refused.
         n.nodes.resize(1);
         n.annotations.resize(1);
       }},
      {"node past the states", [](writer::Network& n) { n.nodes[4][2] = 28; }},
      {"join before first", [](writer::Network& n) { n.nodes[3][1] = 8; }},
      {"arc list beyond the lists", [](writer::Network& n) { n.nodes[2][3] = 9; }},
      {"arc list beyond the arcs", [](writer::Network& n) { n.arcLists[1][1] = 7; }},
      {"arc to a node that is not there", [](writer::Network& n) { n.arcs[0].target = 5; }},
      {"arc to target -1", [](writer::Network& n) { n.arcs[0].target = -1; }},
      {"arc to a connection that is not there", [](writer::Network& n) { n.arcs[3].target = -4; }},
      {"negative cost", [](writer::Network& n) { n.states[4][1] = -1; }},
      {"null node slot among the states",
       [](writer::Network& n) {
         // State 26 belongs to the last word; the slots of null nodes begin at 27.
         n.nodes[1] = {26, 26, 26, -1};
       }},
      {"null node slot past the slots",
       [](writer::Network& n) {
         n.nodes[1] = {29, 29, 29, -1};
       }},
      {"arc entering past its target's states", [](writer::Network& n) { n.arcs[0].offset = 10; }},
      {"arc entering a null node off its slot", [](writer::Network& n) { n.arcs[4].offset = 6; }},
      {"fewer flags than nodes", [](writer::Network& n) { n.flags.resize(0); }},
      {"homonym node out of range",
       [](writer::Network& n) {
         n.homonyms = {{2, 5}};
       }},
      {"context count differs", [](writer::Network& n) { n.contexts.pop_back(); }},
      // A frame visits every node's states and arcs: shared, they would cost more than the section holds.
      {"a node over another's states too",
       [](writer::Network& n) {
         // Node 3 now reaches from 0 to 18 and so covers the states of node 2 as well as its own.
         n.nodes[3] = {0, 6, 18, 2};
       }},
      {"a node on another's arc list", [](writer::Network& n) { n.nodes[3][3] = 0; }},
      {"more homonym groups than nodes", [](writer::Network& n) { n.homonyms.assign(6, {2}); }},
      {"a homonym group of more members than nodes",
       [](writer::Network& n) {
         // Each member is a valid node, but six members are more than the five nodes there are, so
         // the length alone is at issue.
         n.homonyms = {{2, 3, 4, 2, 3, 4}};
       }},
      {"more connections than a network has",
       [](writer::Network& n) {
         // The contexts grow to the same count, so only the limit on connections is broken.
         n.connections.resize(miravel::recognizer::layout::kMaxConnections + 1, n.connections[0]);
         n.contexts.resize(n.connections.size(), n.contexts[0]);
       }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that the changes do not add up.
    writer::Network n = good;
    c.change(n);
    Image i = imageOf({writer::networkSection(n)}, v);
    EXPECT_EQ(reg(i), ESE_BAD_VOCAB_DATA) << c.what;
    EXPECT_TRUE(m_->records().empty()) << c.what;
    EXPECT_EQ(m_->list(0, 1000), nullptr);
  }

  // Sizes and counts that run past the set data.
  const Bytes section = writer::networkSection(good);
  // Returns a copy of the good section with one 32-bit word replaced at the given byte.
  auto patched = [&](std::size_t at, std::uint32_t value) {
    Bytes s = section;
    miravel::recognizer::layout::wrU32(s.data() + at, value);
    return s;
  };
  // The size word, the annotation count and the annotations come first, so with five annotations
  // the node count is at byte 8 + 20 = 28.
  const std::size_t nodeCountAt = 4 + 4 + 4 * good.annotations.size();
  // 0x40000000 annotations of 4 bytes come to 2^32, which is 0 in 32 bits, and a size of
  // 0xFFFFFFF0 wraps when an offset is added. A length check done in 32-bit arithmetic would miss
  // both.
  const std::vector<std::pair<const char*, Bytes>> raw = {
      {"size past the end", patched(0, static_cast<std::uint32_t>(section.size()))},
      {"size far past the end", patched(0, 0xFFFFFFF0u)},
      {"annotation count too large", patched(4, 0x40000000u)},
      {"node count too large", patched(nodeCountAt, 0x10000000u)},
      {"section cut short", Bytes(section.begin(), section.begin() + 40)},
  };
  for (const auto& [what, bytes] : raw) {
    Bytes s = bytes;
    // The size word does not count itself, so 40 bytes leave 36. The size then agrees with the
    // bytes present, and it is the fields inside that run out.
    if (std::string(what) == "section cut short") miravel::recognizer::layout::wrU32(s.data(), 36);
    Image i = imageOf({s}, v);
    EXPECT_EQ(reg(i), ESE_BAD_VOCAB_DATA) << what;
    EXPECT_TRUE(m_->records().empty()) << what;
  }

  // The set data's own words.
  Image i = imageOf({section}, v);
  Bytes more = i.bytes;
  std::size_t base = i.headerLength();
  miravel::recognizer::layout::wrU32(more.data() + base + 4, 2);  // two sections, one vocabulary id
  EXPECT_EQ(vocabMngrRegisterSet(more.data() + base, static_cast<std::uint32_t>(more.size() - base)),
            ESE_BAD_VOCAB_DATA);
  Bytes far = i.bytes;
  // far.size() includes the header, so as an offset into the data it lies past their end.
  miravel::recognizer::layout::wrU32(far.data() + base, static_cast<std::uint32_t>(far.size()));  // table past the end
  EXPECT_EQ(vocabMngrRegisterSet(far.data() + base, static_cast<std::uint32_t>(far.size() - base)), ESE_BAD_VOCAB_DATA);
  EXPECT_EQ(vocabMngrRegisterSet(i.data(), 8), ESE_BAD_VOCAB_DATA);
  EXPECT_TRUE(m_->records().empty());
  // A list whose id is one of the set's vocabularies cannot be told apart from it.
  std::vector<Vocab> two = commandVocabs();
  two[0].extensionList = 2;
  EXPECT_EQ(reg(image(two)), ESE_BAD_VOCAB_DATA);
  EXPECT_TRUE(m_->records().empty());
  // Two vocabularies of one id cannot be told apart either, nor two lists of one id.
  std::vector<Vocab> twins = commandVocabs();
  twins[1].id = 1;
  EXPECT_EQ(reg(image(twins)), ESE_BAD_VOCAB_DATA);
  EXPECT_TRUE(m_->records().empty());
  std::vector<Vocab> lists = commandVocabs();
  lists[1].extensionList = lists[0].extensionList;
  EXPECT_EQ(reg(image(lists)), ESE_BAD_VOCAB_DATA);
  EXPECT_TRUE(m_->records().empty());
  // Every failure consumed a set handle; a good set still registers.
  EXPECT_GT(reg(i), 0);
}

// A set names at most kMaxVocabularies vocabularies, each a record and a slot of every decoder whatever its
// image holds; one more is no set of ours.
TEST_F(VocabManager, ASetOfMoreVocabulariesThanTheLimitIsRefused) {
  const auto limit = static_cast<std::int32_t>(miravel::recognizer::layout::kMaxVocabularies);
  std::vector<Vocab> many;
  // Builds one vocabulary more than allowed, each with an id of its own and one word, so the count
  // is the only ground for the refusal.
  for (std::int32_t id = 1; id <= limit + 1; ++id) {
    Vocab v;
    v.id = id;
    v.words = {"-", "-", "w"};
    many.push_back(v);
  }
  const Image over = image(many);
  EXPECT_EQ(reg(over), ESE_BAD_VOCAB_DATA);
  EXPECT_TRUE(m_->records().empty());
  many.pop_back();
  const Image at = image(many);
  const std::int32_t set = reg(at);
  ASSERT_GE(set, 0);
  EXPECT_EQ(m_->records().size(), static_cast<std::size_t>(limit));
  // The ids start at 1 and no list records come between them, so the last id is at index limit -
  // 1.
  EXPECT_EQ(m_->findVocab(set, limit), limit - 1);
  EXPECT_EQ(vocabMngrUnregisterSet(set), 0);
}

TEST_F(VocabManager, SectionsThatAreShortOrLong) {
  std::vector<Vocab> v = commandVocabs();
  writer::Network first = writer::wordNetwork(v[0]);
  first.annotations.clear();         // no annotations
  // The second vocabulary must still be found behind these extra bytes, so the reader has to move
  // on by the section's size and not by where its last field ended.
  first.trailing = Bytes(12, 0xAB);  // bytes after the last field
  first.spare = {1, 2};
  first.spareBytes = Bytes(8, 0x11);
  writer::Network second = writer::wordNetwork(v[1]);
  second.connected = true;  // an extension section without connections
  Image i = imageOf({writer::networkSection(first), writer::networkSection(second)}, v);
  ASSERT_EQ(reg(i), 0);
  const auto& r = m_->records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(r[0].annotations.empty());
  EXPECT_EQ(r[2].vocabId, 2);
  // Without connections the vocabulary gets neither an ext object nor a list record, just as if it
  // had no extension section.
  EXPECT_FALSE(r[2].ext);
  EXPECT_EQ(r[2].extension, -1);
  const std::uint32_t phrase[] = {word(1, 2)};
  std::int32_t n = 5;
  EXPECT_EQ(vocabMngrGetIntegerAnnotation(0, phrase, 1, nullptr, &n), 0);
  EXPECT_EQ(n, 0);
}

namespace {

// A recognition decoder that keeps the manager's slot calls and a list of installed vocabularies.
class SlotDecoder : public PassThrough<EseRecoDecoderBase> {
 public:
  using PassThrough::PassThrough;
  // The slot calls are recorded as they come in: insert and remove get a first and a last record
  // index, both included.
  std::vector<std::pair<std::int32_t, std::int32_t>> inserted, removed, installed;
  // A negative value makes isVocabEnabled fail with exactly that value, in the place of a service
  // that cannot answer.
  std::int32_t answer = 0;
  std::int32_t installVocab(std::int32_t set, std::int32_t vocab) override {
    installed.push_back({set, vocab});
    return 0;
  }
  std::int32_t uninstallVocab(std::int32_t, std::int32_t) override { return 0; }
  std::int32_t enableVocab(std::int32_t, std::int32_t) override { return 0; }
  std::int32_t disableVocab(std::int32_t, std::int32_t) override { return 0; }
  std::int32_t isVocabEnabled(std::int32_t set, std::int32_t vocab) override {
    if (answer < 0) return answer;
    for (auto& p : installed)
      if (p.first == set && p.second == vocab) return 1;
    return 0;
  }
  std::int32_t isVocabSlotEnabled(std::int32_t) override { return 0; }
  std::int32_t insertVocabSlots(std::int32_t a, std::int32_t b) override {
    inserted.push_back({a, b});
    return 0;
  }
  std::int32_t removeVocabSlots(std::int32_t a, std::int32_t b) override {
    removed.push_back({a, b});
    return 0;
  }
  std::int32_t reinstallVocab(std::int32_t slot) override {
    reinstalled.push_back(slot);
    return 0;
  }
  std::int32_t getNBest(std::int32_t, void*, std::int32_t*) override { return 0; }
  std::vector<std::int32_t> reinstalled;
};

// Filled by makeModule, so that the test can reach a decoder created inside the service
// installation. It must not be used after that service is uninstalled.
SlotDecoder* gDecoder = nullptr;

std::int32_t makeModule(std::int32_t kind, std::int32_t owner, const EseBlock& block, const EseBlockFinder&,
                        EseModule** out) {
  EseModule* m = nullptr;
  // Only the recognition decoder is replaced; the other kinds become plain pass-through modules.
  if (kind == ESE_RECO_DECODER) m = gDecoder = new SlotDecoder(kind, owner);
  else m = new PassThroughModule(kind, owner);
  return initMadeModule(m, block, out);
}

}  // namespace

TEST_F(VocabManager, RecognitionServicesFollowTheRecords) {
  EngineData data("m1", 8, 1024);
  const EseResourceTable* t = data.table();
  // Set before the service is installed, because that is when its decoder is made.
  setModuleMaker(makeModule);
  gDecoder = nullptr;
  std::int32_t service = eseInstallRecognitionService(task_, t);
  ASSERT_GT(service, 0);
  ASSERT_NE(gDecoder, nullptr);
  SlotDecoder* d = gDecoder;

  Image a = image(commandVocabs());
  Image b = image(commandVocabs(false));
  ASSERT_EQ(reg(a), 0);
  ASSERT_EQ(reg(b), 1);
  // The first set brings records 0 to 2, two vocabularies and a list, and the second brings 3 and
  // 4.
  EXPECT_EQ(d->inserted, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 2}, {3, 4}}));
  // An installed vocabulary holds its set; a failing service answer comes back unchanged.
  ASSERT_EQ(recognitionInstallVocab(service, 0, 2), 0);
  EXPECT_EQ(vocabMngrUnregisterSet(0), ESE_VOCAB_INSTALLED);
  // With the decoder unable to say whether a vocabulary is installed, its code is passed on and
  // the set is kept.
  d->answer = -63;
  EXPECT_EQ(vocabMngrUnregisterSet(0), -63);
  d->answer = 0;
  // Empties the fake's list directly, in place of an uninstall call.
  d->installed.clear();
  EXPECT_EQ(m_->records().size(), 5u);
  EXPECT_TRUE(d->removed.empty());

  // Commit: a committed list has its base vocabulary reinstalled, also when the list became
  // empty (the base is then searched alone).
  edit();
  ASSERT_EQ(add(1, 1000, {1}), 0);
  // Added and removed again: the list is empty but still pending, so the commit has something to
  // do.
  ASSERT_EQ(vocabMngrRemoveBaseform(1, 1000, 0), 0);
  d->installed = {{1, 1}};
  EXPECT_EQ(vocabMngrCommit(), 0);
  EXPECT_EQ(m_->records()[4].ext->pending, 0);
  EXPECT_EQ(m_->records()[4].nodeCount, 0);
  // A slot is a record index: 3 is the base vocabulary of set 1, while its list is record 4.
  EXPECT_EQ(d->reinstalled, std::vector<std::int32_t>{3});
  d->reinstalled.clear();
  ASSERT_EQ(add(1, 1000, {1}), 0);
  ASSERT_EQ(vocabMngrCommit(), 0);
  EXPECT_EQ(d->reinstalled, std::vector<std::int32_t>{3});
  EXPECT_EQ(m_->records()[4].ext->pending, 0);
  // Two nodes that are never searched, one word, one exit and one entry.
  EXPECT_EQ(m_->records()[4].nodeCount, 5);
  d->installed.clear();
  // No commit while a recognition service listens (or is still stopping).
  std::int32_t audio = eseRequestInputAudio(task_, t);
  ASSERT_GT(audio, 0);
  ASSERT_EQ(serviceConnectAudio(audio, service), 0);
  ASSERT_EQ(serviceOn(service), 0);
  ASSERT_EQ(add(1, 1000, {4}), 1);
  EXPECT_EQ(vocabMngrCommit(), ESE_LISTENING);
  ASSERT_EQ(serviceOff(service), 0);
  // Lets the service finish stopping. The loop ends when step answers nonzero, or after 1000
  // rounds.
  for (int k = 0; k < 1000 && EseEngine::get().scheduler()->step(task_) == 0; ++k) {
  }
  d->reinstalled.clear();
  // "x" does not convert into three states: the list stays pending, without a network.
  EXPECT_EQ(vocabMngrCommit(), ESE_BAD_VOCAB_DATA);
  EXPECT_EQ(m_->records()[4].ext->pending, 1);
  // The five-node network of the earlier commit is gone as well, so a failed commit does not leave
  // the old words searchable.
  EXPECT_EQ(m_->records()[4].nodeCount, 0);
  EXPECT_TRUE(d->reinstalled.empty());
  // Once x is removed the list converts again. Its number 1 goes to the new word, and two words
  // make six nodes instead of five.
  ASSERT_EQ(vocabMngrRemoveBaseform(1, 1000, 1), 0);
  ASSERT_EQ(add(1, 1000, {1, 1}), 1);
  EXPECT_EQ(vocabMngrCommit(), 0);
  // The fake's installed list is empty at this point, so the reinstall call does not depend on
  // what isVocabEnabled would answer.
  EXPECT_EQ(d->reinstalled, std::vector<std::int32_t>{3});
  EXPECT_EQ(m_->records()[4].nodeCount, 6);
  ASSERT_EQ(serviceDisconnectAudio(audio, service), 0);
  ASSERT_EQ(eseReleaseAudio(audio), 0);
  EXPECT_EQ(vocabMngrUnregisterSet(0), 0);
  EXPECT_EQ(d->removed, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 2}}));
  EXPECT_EQ(eseUninstallService(service), 0);
  // The module maker outlives this test, so the pass-through one is put back for the tests that
  // follow.
  installPassThroughModules();
  gDecoder = nullptr;
}

namespace {

// Follows a node to its arc list and on to the arcs, and compares {target, offset, cost} in order.
// A node with a negative arcList counts as having no arcs.
void expectArcs(const VocabRecord& r, std::int32_t node, const std::vector<std::array<std::int32_t, 3>>& want) {
  const NetNode& n = r.nodes[static_cast<std::size_t>(node)];
  std::vector<std::array<std::int32_t, 3>> got;
  if (n.arcList >= 0) {
    const NetArcList& l = r.arcLists[static_cast<std::size_t>(n.arcList)];
    for (std::int32_t i = 0; i < l.count; ++i) {
      const NetArc& a = r.arcs[static_cast<std::size_t>(l.first + i)];
      got.push_back({a.target, a.offset, a.cost});
    }
  }
  EXPECT_EQ(got, want) << "node " << node;
}

// The end is excluded, so a node's first and join can be passed as they are.
std::vector<std::int32_t> labels(const VocabRecord& r, std::int32_t from, std::int32_t to) {
  std::vector<std::int32_t> out;
  for (std::int32_t i = from; i < to; ++i) out.push_back(r.states[static_cast<std::size_t>(i)].label);
  return out;
}

}  // namespace

TEST_F(VocabManager, CommitRebuildsAListWithOneWordOneEntryOneExit) {
  Image i = image(commandVocabs());
  ASSERT_EQ(reg(i), 0);
  // Registering does not start editing, and a commit needs it even when nothing is pending.
  EXPECT_EQ(vocabMngrCommit(), ESE_NO_EDITING);
  edit();
  ASSERT_EQ(vocabMngrCommit(), 0);  // nothing pending
  ASSERT_EQ(add(0, 1000, {1}), 0);
  ASSERT_EQ(vocabMngrCommit(), 0);
  const VocabRecord& l = m_->records()[1];
  EXPECT_EQ(l.ext->pending, 0);
  // Nodes 0 and 1 are never searched; word node 2, exit node 3, entry node 4.
  ASSERT_EQ(l.nodeCount, 5);
  EXPECT_EQ(l.ext->firstExit, 3);
  EXPECT_EQ(l.ext->firstEntry, 4);
  // One value per node. Only the word node has one, its word number 0.
  EXPECT_EQ(l.annotations, (std::vector<std::int32_t>{-1, -1, 0, -1, -1}));
  EXPECT_EQ(l.nodeFlags[2], kNetWordNode);
  // The word: lead-in and "a" as the start chain, one alternative for the entry, no rest.
  const NetNode& w = l.nodes[2];
  EXPECT_EQ(w.first, 0);
  EXPECT_EQ(w.join, 9);
  EXPECT_EQ(w.end, 9);
  // The lead-in "sil" gives 300 three times. The "a" after it has no boundary on its left and no
  // "b" on its right: 100, 100, 200. The last three are the alternative for the entry, with the
  // boundary on the left: 101, 101, 200.
  EXPECT_EQ(labels(l, 0, 9), (std::vector<std::int32_t>{300, 300, 300, 100, 100, 200, 101, 101, 200}));
  EXPECT_EQ(l.stateCount, 9);
  // Costs go by the class of the unit: 300 is class 3, giving 10 + 3 and 20 + 3. State 6 has unit
  // 101 of class 1, hence 21.
  EXPECT_EQ(l.states[0].selfCost, 13);
  EXPECT_EQ(l.states[0].forwardCost, 23);
  EXPECT_EQ(l.states[6].forwardCost, 21);
  // Exit and entry are null nodes with score slots after the states.
  EXPECT_EQ(l.nodes[3].first, 9);
  EXPECT_EQ(l.nodes[3].end, 9);
  EXPECT_EQ(l.nodes[4].first, 10);
  expectArcs(l, 2, {{3, 0, 0}});
  // The target -3 is -2 - 1, the connection with index 1. In the next line the entry reaches the
  // word at state 0, where the lead-in starts, and at 6, where the alternative starts.
  expectArcs(l, 3, {{-3, 6, 10000}, {-3, 0, 10000}});
  expectArcs(l, 4, {{2, 0, 10000}, {2, 6, 10000}});
  // One row of four values per connection. The commit has put in the list's own nodes: entry node
  // 4 in the first row and exit node 3 in the second.
  EXPECT_EQ(l.ext->table, (std::vector<std::int32_t>{0, 0, 1000, 4, 1000, 3, 0, 1}));
  // Annotations now come from the network.
  const std::uint32_t phrase[] = {word(1000, 20002), word(1000, 20004)};
  std::int32_t out[2], n = 2;
  ASSERT_EQ(vocabMngrGetIntegerAnnotation(0, phrase, 2, out, &n), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(out[0], 0);

  // A list that became empty has no network.
  ASSERT_EQ(vocabMngrRemoveBaseform(0, 1000, 0), 0);
  ASSERT_EQ(vocabMngrCommit(), 0);
  EXPECT_EQ(m_->records()[1].nodeCount, 0);
  EXPECT_TRUE(m_->records()[1].arcs.empty());
}

TEST_F(VocabManager, CommitJoinsTwoEntriesAndAnExitIntoTheBase) {
  std::vector<Vocab> v = commandVocabs(false);
  writer::Network n = writer::wordNetwork(v[0]);
  // Two entries (contexts "a" and none) and an exit into base node 2 after "a a".
  n.connections = {{0, 0, 1000, 0}, {0, 0, 0, 1}, {1000, 0, 0, 2}};
  // One context per connection, in the same order: 1 is the phone "a" and 0xFF stands for no
  // phone.
  n.contexts = {{1, 0xFF, 0, 0}, {0xFF, 0xFF, 0, 0}, {1, 1, 0, 0}};
  Image i = imageOf({writer::networkSection(n)}, v);
  ASSERT_EQ(reg(i), 0);
  edit();
  ASSERT_EQ(add(0, 1000, {1, 1}), 0);
  ASSERT_EQ(vocabMngrCommit(), 0);
  const VocabRecord& l = m_->records()[1];
  // Word 2, exit 3, entries 4 and 5.
  ASSERT_EQ(l.nodeCount, 6);
  // Both entry contexts give the word's first phone the same labels: one alternative.
  const NetNode& w = l.nodes[2];
  // Lead-in, "a" and the alternative "a" make 9 states; the second "a" of the word is the rest, 3
  // more.
  EXPECT_EQ(w.join - w.first, 9);
  EXPECT_EQ(w.end - w.join, 3);
  // Both entries may start with the lead-in at 0 or go straight to the alternative at 6.
  expectArcs(l, 4, {{2, 0, 10000}, {2, 6, 10000}});
  expectArcs(l, 5, {{2, 0, 10000}, {2, 6, 10000}});
  // The exit models lead-in and "a", one alternative of "a" after the word, and enters base
  // node 2 at its join offset, costed by the forward cost of its sixth state's class.
  const NetNode& x = l.nodes[3];
  EXPECT_EQ(x.first, w.end);
  EXPECT_EQ(x.join, x.first + 9);
  EXPECT_EQ(x.end, x.join);
  expectArcs(l, 2, {{3, 0, 10000}, {3, 6, 10000}});
  // The target -4 is -2 - 2, the connection with index 2. The cost 22 is 20 + 2, the forward cost
  // of class 2, to which units 200 and 201 belong.
  expectArcs(l, 3, {{-4, 6, 22}});
  // In the entry rows the last value 0 or 1 has become node 4 or 5. In the exit row the second
  // value has become node 3, and base node 2 is kept.
  EXPECT_EQ(l.ext->table, (std::vector<std::int32_t>{0, 0, 1000, 4, 0, 0, 0, 5, 1000, 3, 0, 2}));
}

TEST_F(VocabManager, ADescribedSetRegisters) {
  const std::string desc =
      "collection 2\n"
      "block 1000 vocabset m1 M\n"
      "  networks 1\n"
      "  vocab 1 commands\n"
      "    words play stop next\n"
      "    annotations 10 - 12\n"
      "    homonyms 2 4\n"
      "    extension 1000\n"
      "  end\n"
      "end\n";
  Bytes collection;
  std::string error;
  ASSERT_TRUE(writer::fromDescription(desc, collection, error)) << error;
  // The one block follows the collection's header, its size and its id.
  Image i{Bytes(collection.begin() + miravel::recognizer::layout::kCollectionHeaderSize + 8, collection.end())};
  ASSERT_EQ(reg(i), 0);
  ASSERT_EQ(m_->records().size(), 2u);
  // The description names three words, and the two filler nodes are put in front of them.
  EXPECT_EQ(m_->records()[0].nodeCount, 5);
  EXPECT_EQ(m_->records()[1].vocabId, 1000);
  const std::uint32_t phrase[] = {word(1, 2), word(1, 3), word(1, 4)};
  std::int32_t out[3], n = 3;
  ASSERT_EQ(vocabMngrGetIntegerAnnotation(0, phrase, 3, out, &n), 0);
  // The dash in the description leaves stop without an annotation, so three words yield only 10
  // and 12.
  ASSERT_EQ(n, 2);
  EXPECT_EQ(out[1], 12);
  std::int32_t rc = 0;
  // The homonym numbers in the description count the fillers too: 2 is play and 4 is next, with
  // the annotations 10 and 12.
  EXPECT_EQ(homonymAnnotations(0, word(1, 4), &rc), (std::vector<std::int32_t>{10, 12}));
}
