/*
 * Drives the esrVmgr calls against a live engine built from generated data. The fixture opens that
 * engine over pass-through modules, registers vocabulary-set images and, in its teardown,
 * unregisters them before destroying the engine, since a registered set blocks the destruction.
 * Baseform records built here in two binary forms go in through the add call and land in the
 * vocabulary manager's chains as word numbers. They are read back from the chain and through the
 * find call, which holds the list's lock until it is released. Refusals are checked for their code
 * and for what they leave behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_api.h"
#include "engine_data.h"
#include "esr_internal.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/vmgr.h"
#include "miravel/recognizer/writer/writer.h"
#include "passthrough.h"
#include "vmgr_internal.h"
#include "vocab/vocab.h"
#include "vocab_fixture.h"

namespace writer = miravel::recognizer::writer;

namespace {

using writer::Bytes;
using writer::Vocab;

const EsrPcmAttrs kPcm{11025, 16, 1};

// Baseform records as baseform generation makes them.
Bytes form1(const std::string& phones, char language = 'm') {
  // The head is four bytes: the magic 0x42 0x46, the language letter and the form number, here 1
  // for phones given as text.
  Bytes r = {0x42, 0x46, static_cast<std::uint8_t>(language), 1};
  // One pronunciation, then the payload length, which counts the terminating zero: "a" gives 2,
  // and a text of six characters gives 7.
  writer::append(r, writer::u32s({1, static_cast<std::uint32_t>(phones.size() + 1)}));
  r.insert(r.end(), phones.begin(), phones.end());
  r.push_back(0);
  return r;
}
// Form 0 holds pronunciations as phone indices: a table of 32-bit offsets followed by the runs of
// 16-bit values. For {{1}, {1, 1, 1}} the runs take 4 and 8 bytes, the offsets are 0 and 4, and
// the payload length is 8 + 12 = 20.
Bytes form0(const std::vector<std::vector<std::uint16_t>>& prons, char language = 'm') {
  Bytes offsets, runs;
  for (const auto& p : prons) {
    // The offset is taken before the run is appended and counts bytes from the first run, not from
    // the start of the record, so the first one is 0.
    writer::append(offsets, writer::u32s({static_cast<std::uint32_t>(runs.size())}));
    for (std::uint16_t v : p) writer::append(runs, writer::i16s({static_cast<std::int16_t>(v)}));
    // The -1 ends the run, since no length is stored for it. BaseformRefusals shows that a record
    // without it is refused.
    writer::append(runs, writer::i16s({-1}));
  }
  Bytes r = {0x42, 0x46, static_cast<std::uint8_t>(language), 0};
  writer::append(r, writer::u32s({static_cast<std::uint32_t>(prons.size()),
                                  static_cast<std::uint32_t>(offsets.size() + runs.size())}));
  writer::append(r, offsets);
  writer::append(r, runs);
  return r;
}
std::uint32_t len(const Bytes& b) { return static_cast<std::uint32_t>(b.size()); }

// The command vocabulary 1 with the song lists 1000 and (when asked) vocabulary 2 with list 2000.
std::vector<Vocab> vocabs(bool twoLists = true) {
  Vocab v;
  v.id = 1;
  // Entries 0 and 1 are fillers with annotation -1, so the first real word is number 2.
  v.words = {"-", "-", "play", "stop"};
  v.annotations = {-1, -1, 10, 11};
  v.extensionList = 1000;
  std::vector<Vocab> out = {v};
  if (twoLists) {
    Vocab w;
    w.id = 2;
    w.words = {"-", "-", "yes", "no"};
    w.extensionList = 2000;
    out.push_back(w);
  }
  return out;
}

// A generated "engdata.bin" whose recognition section also holds the test model block.
struct Engine {
  EngineData data = EngineData::described("collection 1\nengdata m1 8 4096\n");
  Bytes model = miravel::recognizer::vocabfixture::modelBlock();
  // Creates the engine and starts baseform editing (the first extension-list call does) over the
  // test model, which stands in for the labeler's placeholder block only for that moment.
  void create() {
    std::uint32_t h = 9;
    ASSERT_EQ(esrCreate(&h, data.init(), &kPcm, nullptr), 0u);
    std::vector<std::pair<EseResourceRef*, EseResourceRef>> swapped;
    // Finds the model blocks by the id in their first word. The address of the slot is kept with
    // its old value so that the swap can be undone exactly.
    for (auto& s : esrInstance(0)->table.sections)
      for (std::uint32_t i = 0; i < s.count && i < 9; ++i)
        if (s.refs[i].data && s.refs[i].data[0] == kEseModelBlockId) {
          swapped.emplace_back(&s.refs[i], s.refs[i]);
          s.refs[i] = {model.data(), len(model)};
        }
    // Without a swapped block, editing would start over the placeholder instead of the fixture's
    // phones, so the setup stops here.
    ASSERT_FALSE(swapped.empty());
    std::uint32_t n = 0;
    // No set has the handle -5, so the query fails, but it is wanted for its side effect: editing
    // is started on the way.
    EXPECT_EQ(esrVmgrQueryListIds(-5, nullptr, &n), ESR_NO_VOCAB_SET);
    // The engine goes on with its own blocks, while the editing just started keeps to the phones
    // of the test model.
    for (auto& [ref, kept] : swapped) *ref = kept;
  }
};

// Gives each test a fresh engine. Sets registered through reg are remembered and taken back in
// TearDown.
class Vmgr : public ::testing::Test {
 protected:
  void SetUp() override {
    installPassThroughModules();
    engine_.create();
  }
  void TearDown() override {
    // Sets go first: esrDestroy on the last engine answers ESR_SETS_REGISTERED while one is left.
    // The results are not checked here, but the count at the end is.
    for (EsrVocabSetHandle h : sets_) esrVmgrUnregisterVocabSet(h, nullptr);
    // SetUp may have failed before an engine existed, and then there is nothing to destroy.
    if (esrInstance(0)) {
      EXPECT_EQ(esrDestroy(0, nullptr), 0u);
    }
    EXPECT_EQ(esrVmgrSetCount(), 0);
  }
  EsrVocabSetHandle reg(const Bytes& image) {
    EsrVocabSetHandle h = 77;
    EXPECT_EQ(esrVmgrRegisterVocabSet(image.data(), len(image), &h), 0);
    if (h >= 0) sets_.push_back(h);
    return h;
  }
  void unreg(EsrVocabSetHandle h) {
    EXPECT_EQ(esrVmgrUnregisterVocabSet(h, nullptr), 0);
    sets_.erase(std::find(sets_.begin(), sets_.end(), h));
  }
  // Word numbers of a list in chain order, read straight from the manager, so the engine has to be
  // open. A list that does not exist also gives an empty vector.
  std::vector<std::int32_t> chain(EsrVocabSetHandle h, std::int32_t list) {
    std::vector<std::int32_t> out;
    const ExtensionList* l = EseVocabManager::existing()->list(h, list);
    if (l)
      for (const auto& e : l->chain) out.push_back(e.word);
    return out;
  }

  Engine engine_;
  // A member, so that a test can register the same address again. Unregistration hands this
  // address back.
  Bytes image_ = writer::vocabSetWithNetworks("m1", 'M', vocabs(), 0);
  // Handles that TearDown still has to unregister. A test that unregisters a set itself must take
  // the handle out of here.
  std::vector<EsrVocabSetHandle> sets_;
};

}  // namespace

TEST_F(Vmgr, RegistersAndUnregistersASet) {
  EsrVocabSetHandle h = reg(image_);
  ASSERT_GE(h, 0);
  EXPECT_EQ(esrVmgrSetCount(), 1);
  // The same image twice is refused by the manager, and the handle stays -1.
  EsrVocabSetHandle again = 5;
  // The 5 put in beforehand shows that the refusal really writes -1.
  EXPECT_EQ(esrVmgrRegisterVocabSet(image_.data(), len(image_), &again), ESR_ALREADY_REGISTERED);
  EXPECT_EQ(again, -1);
  // A set is in the way of the last engine's destruction.
  EXPECT_EQ(esrDestroy(0, nullptr), static_cast<std::uint32_t>(ESR_SETS_REGISTERED));

  const void* back = nullptr;
  EXPECT_EQ(esrVmgrUnregisterVocabSet(h, &back), 0);
  // The set is gone already, so TearDown must not be given its handle.
  sets_.clear();
  EXPECT_EQ(back, image_.data());
  EXPECT_EQ(esrVmgrSetCount(), 0);
  // back still holds the image address from the first call; the null read below shows that a
  // failed call clears it.
  EXPECT_EQ(esrVmgrUnregisterVocabSet(h, &back), ESR_NO_VOCAB_SET);
  EXPECT_EQ(back, nullptr);
  // Unregistered, the image can be registered again.
  EXPECT_GE(reg(image_), 0);
}

TEST_F(Vmgr, RegistrationRefusals) {
  EsrVocabSetHandle h = 5;
  EXPECT_EQ(esrVmgrRegisterVocabSet(image_.data(), len(image_), nullptr), ESR_BAD_VALUE);
  EXPECT_EQ(esrVmgrRegisterVocabSet(nullptr, 0, &h), ESR_BAD_VOCAB_SET);
  EXPECT_EQ(h, -1);

  struct Case {
    const char* name;
    Bytes image;
    int rc;
  };
  Bytes truncated(image_.begin(), image_.begin() + 40);
  Bytes badVersion = writer::vocabSetImage("m1", 'M', {}, {});
  badVersion = writer::imageHeader("FSG", "m1", 'M', 0, "1.3");
  std::vector<Case> cases = {
      {"another acoustic model", writer::vocabSetWithNetworks("q7", 'M', vocabs(), 0), ESR_OTHER_MODEL},
      {"a resource image, not a set", writer::resourceImage("RESSD_", "m1", 1, 3, writer::u32s({8})),
       ESR_BAD_VOCAB_SET},
      {"another format version", badVersion, ESR_BAD_VOCAB_SET},
      {"set data cut short", truncated, ESR_BAD_VOCAB_SET},
  };
  for (const auto& c : cases) {
    // Set again for each case, or a -1 left by the case before would hide a call that did not
    // write the handle.
    h = 5;
    EXPECT_EQ(esrVmgrRegisterVocabSet(c.image.data(), len(c.image), &h), c.rc) << c.name;
    EXPECT_EQ(h, -1) << c.name;
  }
  // A failed registration leaves nothing registered.
  EXPECT_EQ(esrVmgrSetCount(), 0);
  // The count comes from the esr layer and the records from the manager below it, so neither may
  // keep a piece of a refused set.
  EXPECT_TRUE(EseVocabManager::existing()->records().empty());
}

// Runs without the fixture, so no engine is open. The image is built exactly like the one the
// fixture registers with success; only the engine's resources are lacking.
TEST(VmgrNoEngine, NeedsTheResourceImagesOfAnEngine) {
  Bytes image = writer::vocabSetWithNetworks("m1", 'M', vocabs(), 0);
  EsrVocabSetHandle h = 5;
  EXPECT_EQ(esrVmgrRegisterVocabSet(image.data(), len(image), &h), ESR_NO_MODEL);
  EXPECT_EQ(h, -1);
  // With the engine closed nothing can be edited or committed.
  Bytes r = form1("a");
  // The missing engine is noticed before the set handle is judged: the answer is ESR_INTERNAL, not
  // ESR_NO_VOCAB_SET. Unregistering does get as far as the handle.
  EXPECT_EQ(esrVmgrAddBaseformToList(0, 1000, nullptr, r.data(), len(r)), ESR_INTERNAL);
  EXPECT_EQ(esrVmgrRemoveBaseformFromList(0, 1000, r.data(), len(r)), ESR_INTERNAL);
  EXPECT_EQ(esrVmgrCommitBaseformChanges(), ESR_INTERNAL);
  EXPECT_EQ(esrVmgrUnregisterVocabSet(0, nullptr), ESR_NO_VOCAB_SET);
}

TEST_F(Vmgr, ListIds) {
  EsrVocabSetHandle h = reg(image_);
  std::uint32_t n = 0;
  // A null array asks for the count alone. With an array, n goes in as its capacity and comes out
  // as the number of ids.
  ASSERT_EQ(esrVmgrQueryListIds(h, nullptr, &n), 0);
  EXPECT_EQ(n, 2u);
  std::uint32_t ids[4] = {};
  // Capacity 0 with an array is too small, unlike the null array above, and n reads 0 afterwards
  // rather than the 2 needed.
  n = 0;
  EXPECT_EQ(esrVmgrQueryListIds(h, ids, &n), ESR_ARRAY_SMALL);
  EXPECT_EQ(n, 0u);
  n = 4;
  ASSERT_EQ(esrVmgrQueryListIds(h, ids, &n), 0);
  ASSERT_EQ(n, 2u);
  std::vector<std::uint32_t> got(ids, ids + 2);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::uint32_t>{1000, 2000}));

  EXPECT_EQ(esrVmgrQueryListIds(h + 40, nullptr, &n), ESR_NO_VOCAB_SET);
  EXPECT_EQ(esrVmgrQueryListIds(h, ids, nullptr), ESR_BAD_VALUE);
  // A set without extension lists has none.
  Bytes plain = writer::vocabSetWithNetworks("m1", 'M', {Vocab{7, "", {"-", "-", "go"}, {}, {}, 0}}, 0);
  EsrVocabSetHandle p = reg(plain);
  // There are no ids to write, so the capacity that n happens to hold does not matter.
  ASSERT_EQ(esrVmgrQueryListIds(p, ids, &n), 0);
  EXPECT_EQ(n, 0u);
}

TEST_F(Vmgr, AddedBaseformsReachTheManagerAndCommit) {
  EsrVocabSetHandle h = reg(image_);
  Bytes song = form0({{1, 1}});
  Bytes twoWays = form0({{1}, {1, 1, 1}});
  const char title[] = "Blue Song";
  // Text, string type and value. The type is 2 because the fixture's image was built with 'M'.
  EsrBaseformInfo info{title, 2, 42};
  ASSERT_EQ(esrVmgrAddBaseformToList(h, 1000, &info, song.data(), len(song)), 0);
  ASSERT_EQ(esrVmgrAddBaseformToList(h, 1000, nullptr, twoWays.data(), len(twoWays)), 0);
  // One word per pronunciation: 1 for song and 2 for twoWays.
  EXPECT_EQ(chain(h, 1000).size(), 3u);
  EXPECT_TRUE(chain(h, 2000).empty());
  ASSERT_EQ(esrVmgrCommitBaseformChanges(), 0);

  // The word the manager gave the first pronunciation leads back to the text and value.
  const std::int32_t first = chain(h, 1000)[0];
  const EsrVmgrBaseform* b = nullptr;
  ASSERT_EQ(esrVmgrFindBaseform(h, 1000, first, &b), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(b->text.data()), title);
  EXPECT_EQ(b->stringType, 2u);
  EXPECT_EQ(b->value, 42u);
  EXPECT_EQ(b->record, song);
  // A successful find keeps the list locked until this call, so b is read before it and each
  // success needs its release. The failing finds further down take none.
  esrVmgrReleaseBaseform(h, 1000);
  // The list lock was given back: the next lookup gets it.
  const std::int32_t third = chain(h, 1000)[2];
  ASSERT_EQ(esrVmgrFindBaseform(h, 1000, third, &b), 0);
  EXPECT_TRUE(b->text.empty());
  EXPECT_EQ(b->ids.size(), 2u);
  esrVmgrReleaseBaseform(h, 1000);
  EXPECT_EQ(esrVmgrFindBaseform(h, 1000, 999, &b), ESR_NO_BASEFORM);
  EXPECT_EQ(esrVmgrFindBaseform(h, 2000, first, &b), ESR_NO_BASEFORM);
  EXPECT_EQ(esrVmgrFindBaseform(h, 3000, first, &b), ESR_NO_LIST);
  EXPECT_EQ(esrVmgrFindBaseform(h + 40, 1000, first, &b), ESR_NO_VOCAB_SET);

  // Removing takes every pronunciation of the record out of the list.
  ASSERT_EQ(esrVmgrRemoveBaseformFromList(h, 1000, twoWays.data(), len(twoWays)), 0);
  EXPECT_EQ(chain(h, 1000), std::vector<std::int32_t>{first});
  EXPECT_EQ(esrVmgrFindBaseform(h, 1000, third, &b), ESR_NO_BASEFORM);
  EXPECT_EQ(esrVmgrCommitBaseformChanges(), 0);
}

TEST_F(Vmgr, AFormOneRecordIsTranslatedAndFoundAgain) {
  EsrVocabSetHandle h = reg(image_);
  // Two blanks and a tab separate the phones. With the fixture's a = 1 and b = 2 the text becomes
  // 1, 2, 1.
  Bytes text = form1("a  b\ta");
  ASSERT_EQ(esrVmgrAddBaseformToList(h, 1000, nullptr, text.data(), len(text)), 0);
  const std::int32_t w = chain(h, 1000).at(0);
  const EsrVmgrBaseform* b = nullptr;
  ASSERT_EQ(esrVmgrFindBaseform(h, 1000, w, &b), 0);
  // Same magic and language, form 0, one pronunciation, payload 2n + 4, offset 0, the indices.
  Bytes want = {0x42, 0x46, 'm', 0};
  // The 4 values counted are 1, 2, 1 and the closing -1, at 2 bytes each; the other 4 bytes are
  // the single offset. Together they make 12.
  writer::append(want, writer::u32s({1, 2 * 4 + 4, 0}));
  writer::append(want, writer::i16s({1, 2, 1, -1}));
  EXPECT_EQ(b->record, want);
  esrVmgrReleaseBaseform(h, 1000);
  // The manager keeps one byte per phone and drops the closing -1.
  EXPECT_EQ(EseVocabManager::existing()->list(h, 1000)->chain.at(0).phones, (std::vector<std::uint8_t>{1, 2, 1}));

  // The same phones written otherwise translate to the same record, so either form removes it.
  Bytes spaced = form1(" a b a ");
  ASSERT_EQ(esrVmgrRemoveBaseformFromList(h, 1000, spaced.data(), len(spaced)), 0);
  EXPECT_TRUE(chain(h, 1000).empty());
  ASSERT_EQ(esrVmgrAddBaseformToList(h, 1000, nullptr, text.data(), len(text)), 0);
  // Added as text and removed by its translation: the comparison is made on translated records.
  ASSERT_EQ(esrVmgrRemoveBaseformFromList(h, 1000, want.data(), len(want)), 0);
  // Phones the model does not know are refused.
  Bytes unknown = form1("a zz");
  EXPECT_EQ(esrVmgrAddBaseformToList(h, 1000, nullptr, unknown.data(), len(unknown)), ESR_BAD_BASEFORM);
  EXPECT_EQ(esrVmgrRemoveBaseformFromList(h, 1000, unknown.data(), len(unknown)), ESR_BAD_BASEFORM);
}

TEST_F(Vmgr, BaseformRefusals) {
  EsrVocabSetHandle h = reg(image_);
  // 20 bytes: the 4-byte head, count 1, payload length 8, offset 0 at byte 12, then the run 1, -1.
  // The copies of it below each spoil one part.
  Bytes good = form0({{1}});
  Bytes badMagic = good;
  badMagic[0] = 'X';
  Bytes cut(good.begin(), good.end() - 1);
  Bytes unended = good;
  // Overwrites the closing -1 with 0, which is a valid phone index, so the run reaches the end of
  // the record without a terminator.
  unended[unended.size() - 1] = 0;
  unended[unended.size() - 2] = 0;
  Bytes farOffset = good;
  // The first offset is at byte 12, and 400 lies far past the 20 bytes of the record.
  miravel::recognizer::layout::wrU32(farOffset.data() + 12, 400);
  Bytes badForm = good;
  badForm[3] = 2;
  Bytes textUnended = form1("a");
  textUnended.back() = 'a';
  struct Case {
    const char* name;
    std::int32_t set;
    std::uint32_t list;
    Bytes record;
    int rc;
  };
  const std::vector<Case> cases = {
      {"unknown set", h + 40, 1000, good, ESR_NO_VOCAB_SET},
      {"a list id the set does not have", h, 1500, good, ESR_NO_LIST},
      {"upper-case language letter", h, 1000, form0({{1}}, 'M'), ESR_BAD_BASEFORM},
      {"another language", h, 1000, form0({{1}}, 'e'), ESR_BAD_BASEFORM},
      {"wrong magic", h, 1000, badMagic, ESR_BAD_BASEFORM},
      {"record shorter than its payload", h, 1000, cut, ESR_BAD_BASEFORM},
      {"head only, cut", h, 1000, Bytes(good.begin(), good.begin() + 8), ESR_BAD_BASEFORM},
      {"pronunciation without its end", h, 1000, unended, ESR_BAD_BASEFORM},
      {"offset outside the record", h, 1000, farOffset, ESR_BAD_BASEFORM},
      {"unknown form", h, 1000, badForm, ESR_BAD_BASEFORM},
      {"phone text without its end", h, 1000, textUnended, ESR_BAD_BASEFORM},
  };
  for (const auto& c : cases)
    EXPECT_EQ(esrVmgrAddBaseformToList(c.set, c.list, nullptr, c.record.data(), len(c.record)), c.rc) << c.name;
  EXPECT_TRUE(chain(h, 1000).empty());
  EXPECT_EQ(esrVmgrAddBaseformToList(h, 1000, nullptr, nullptr, 0), ESR_BAD_VALUE);
  EXPECT_EQ(esrVmgrRemoveBaseformFromList(h, 1000, nullptr, 0), ESR_BAD_VALUE);

  // Removal: never added, or a record that differs from the one added, is not found.
  EXPECT_EQ(esrVmgrRemoveBaseformFromList(h, 1000, good.data(), len(good)), ESR_NO_BASEFORM);
  ASSERT_EQ(esrVmgrAddBaseformToList(h, 1000, nullptr, good.data(), len(good)), 0);
  Bytes other = form0({{1, 1}});
  // other differs in its run, and the next call names another list, so neither finds the record
  // although it is in list 1000.
  EXPECT_EQ(esrVmgrRemoveBaseformFromList(h, 1000, other.data(), len(other)), ESR_NO_BASEFORM);
  EXPECT_EQ(esrVmgrRemoveBaseformFromList(h, 2000, good.data(), len(good)), ESR_NO_BASEFORM);
  EXPECT_EQ(esrVmgrRemoveBaseformFromList(h, 1500, good.data(), len(good)), ESR_NO_LIST);
  EXPECT_EQ(esrVmgrRemoveBaseformFromList(h + 40, 1000, good.data(), len(good)), ESR_NO_VOCAB_SET);
  EXPECT_EQ(chain(h, 1000).size(), 1u);
  EXPECT_EQ(esrVmgrRemoveBaseformFromList(h, 1000, good.data(), len(good)), 0);
  EXPECT_EQ(esrVmgrRemoveBaseformFromList(h, 1000, good.data(), len(good)), ESR_NO_BASEFORM);
}

TEST_F(Vmgr, WordTextsMustBeInTheSetsStringType) {
  // The letter in the image sets the string type: 'x' gives 0, 'U' gives 1 and 'M' gives 2.
  // Records with language 'm' are accepted by all three sets, so it is not the language of the
  // records.
  Bytes single = writer::vocabSetWithNetworks("m1", 'x', vocabs(false), 0);
  Bytes wide = writer::vocabSetWithNetworks("m1", 'U', vocabs(false), 0);
  EsrVocabSetHandle s0 = reg(single);
  EsrVocabSetHandle s1 = reg(wide);
  EsrVocabSetHandle s2 = reg(image_);  // 'M': string type 2
  const char text[] = "Song";
  const char16_t wtext[] = u"Lied";
  struct Case {
    EsrVocabSetHandle set;
    std::uint32_t type;
    const char* text;
    int rc;
  };
  const std::vector<Case> cases = {
      {s0, 1, reinterpret_cast<const char*>(wtext), ESR_STRTYPE_DIFFERS},
      {s0, 2, text, ESR_STRTYPE_DIFFERS},
      {s1, 0, text, ESR_STRTYPE_DIFFERS},
      {s2, 0, text, ESR_STRTYPE_DIFFERS},
      {s0, 0, text, 0},
      {s1, 1, reinterpret_cast<const char*>(wtext), 0},
      {s2, 2, text, 0},
      {s0, 1, nullptr, 0},  // without a text the type is not looked at
  };
  std::vector<std::uint16_t> phones;
  for (const auto& c : cases) {
    // One more phone for each case keeps the records apart, so no case repeats a pronunciation
    // that an earlier one added.
    phones.push_back(1);
    Bytes r = form0({phones});
    EsrBaseformInfo info{c.text, c.type, 7};
    EXPECT_EQ(esrVmgrAddBaseformToList(c.set, 1000, &info, r.data(), len(r)), c.rc) << c.set << " " << c.type;
  }
  // A 16-bit text is kept with its 16-bit terminator.
  const EsrVmgrBaseform* b = nullptr;
  // Only one case succeeded for s1, so its word is the first in the chain.
  ASSERT_EQ(esrVmgrFindBaseform(s1, 1000, chain(s1, 1000).at(0), &b), 0);
  // Four letters and the terminator at two bytes each: 10 bytes.
  ASSERT_EQ(b->text.size(), sizeof wtext);
  EXPECT_EQ(std::memcmp(b->text.data(), wtext, sizeof wtext), 0);
  EXPECT_EQ(b->stringType, 1u);
  esrVmgrReleaseBaseform(s1, 1000);
}

TEST_F(Vmgr, InstalledVocabulariesHoldTheirSet) {
  EsrVocabSetHandle h = reg(image_);
  Bytes r = form0({{1}});
  ASSERT_EQ(esrVmgrAddBaseformToList(h, 1000, nullptr, r.data(), len(r)), 0);
  ASSERT_EQ(esrVmgrCommitBaseformChanges(), 0);

  // A recognition service on the audio input with the command vocabulary installed.
  EsrEngineInstance* e = esrInstance(0);
  // The calls made here go below the esr layer, so the test takes the instance lock by hand. The
  // esrVmgr calls are made with it released.
  esrLock(e);
  std::int32_t svc = eseInstallRecognitionService(e->taskHandle, &e->table);
  std::int32_t audio = eseRequestInputAudio(e->taskHandle, &e->table);
  EXPECT_EQ(serviceConnectAudio(audio, svc), 0);
  EXPECT_EQ(recognitionInstallVocab(svc, h, 1), 0);
  esrUnlock(e);
  // Checked after the unlock, because a failing ASSERT returns from the test and would leave the
  // lock held.
  ASSERT_GT(svc, 0);

  // Unregistration is refused; the set stays usable with its lists, without the baseforms kept here.
  EXPECT_EQ(esrVmgrUnregisterVocabSet(h, nullptr), ESR_VOCAB_INSTALLED);
  EXPECT_EQ(esrVmgrSetCount(), 1);
  std::uint32_t n = 0;
  EXPECT_EQ(esrVmgrQueryListIds(h, nullptr, &n), 0);
  EXPECT_EQ(n, 2u);
  const EsrVmgrBaseform* b = nullptr;
  // The manager still has the word in its chain, but the record kept for it in the esr layer went
  // with the refused unregistration.
  EXPECT_EQ(esrVmgrFindBaseform(h, 1000, chain(h, 1000).at(0), &b), ESR_NO_BASEFORM);

  // Emptying the list of an installed vocabulary is committed: the vocabulary stays installed,
  // now without its list.
  EXPECT_EQ(vocabMngrRemoveBaseform(h, 1000, chain(h, 1000).at(0)), 0);
  EXPECT_EQ(esrVmgrCommitBaseformChanges(), 0);
  EXPECT_EQ(esrVmgrUnregisterVocabSet(h, nullptr), ESR_VOCAB_INSTALLED);
  EXPECT_EQ(esrVmgrAddBaseformToList(h, 1000, nullptr, r.data(), len(r)), 0);

  // While the service listens nothing is committed.
  esrLock(e);
  std::int32_t on = serviceOn(svc);
  esrUnlock(e);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(esrVmgrCommitBaseformChanges(), ESR_WRONG_STATE);
  esrLock(e);
  EXPECT_EQ(serviceOff(svc), 0);
  EXPECT_EQ(recognitionUninstallVocab(svc, h, 1), 0);
  // Steps the scheduler until step answers nonzero, at most 1000 times, so that the stopping
  // service can finish before it is taken apart.
  for (int k = 0; k < 1000 && EseEngine::get().scheduler()->step(e->taskHandle) == 0; ++k) {
  }
  EXPECT_EQ(serviceDisconnectAudio(audio, svc), 0);
  EXPECT_EQ(eseUninstallService(svc), 0);
  esrUnlock(e);
  EXPECT_EQ(esrVmgrCommitBaseformChanges(), 0);
}

TEST_F(Vmgr, AKnownPronunciationIsOfferedAgainAndAdded) {
  // The last argument turns homonyms on for the set; with 0 an equal pronunciation would simply
  // become another chain entry.
  Bytes homonyms = writer::vocabSetWithNetworks("m1", 'M', vocabs(false), 1);
  EsrVocabSetHandle h = reg(homonyms);
  Bytes r = form0({{1, 1}});
  const char one[] = "One", two[] = "Two";
  EsrBaseformInfo first{one, 2, 1}, second{two, 2, 2};
  ASSERT_EQ(esrVmgrAddBaseformToList(h, 1000, &first, r.data(), len(r)), 0);
  // The manager answers a known pronunciation with ESE_PRONUNCIATION_KNOWN and takes it only when
  // it is offered again. This call returns 0 at once, so the repeat is made inside it.
  ASSERT_EQ(esrVmgrAddBaseformToList(h, 1000, &second, r.data(), len(r)), 0);
  // The second is a homonym of the first: one more word for the same chain entry, which leads
  // back to its own text and value.
  auto values = [&] {
    // Tries the word numbers 0 to 15, since a homonym has a number but no chain entry of its own.
    std::vector<std::uint32_t> out;
    for (std::int32_t id = 0; id < 16; ++id) {
      const EsrVmgrBaseform* b = nullptr;
      // A failed find holds no lock, so there is nothing to release.
      if (esrVmgrFindBaseform(h, 1000, id, &b) != 0) continue;
      out.push_back(b->value);
      esrVmgrReleaseBaseform(h, 1000);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(values(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(esrVmgrCommitBaseformChanges(), 0);
  // Equal records: removal takes the newest.
  ASSERT_EQ(esrVmgrRemoveBaseformFromList(h, 1000, r.data(), len(r)), 0);
  EXPECT_EQ(values(), std::vector<std::uint32_t>{1});
}
