/*
 * Checks the tables that define the English program, and the records that new tokens get from
 * them. The record tests pick a key by name or index, have a blank record filled for it, and read
 * the fields back as text to compare with the expected names. The table tests read the definition
 * directly and pin counts, fixed indexes and the byte layout of the records. Records store indexes
 * into the name tables, so a name inserted or moved there changes what a stored number means. The
 * tests share nothing but the definition and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "miravel/tts/program/program.h"

namespace miravel::tts {
namespace {

const ProgramDef& def() { return englishProgramDef(); }

// The runtime gets just the definition and the stream count before chartInitTokenData fills the
// record. The buffer has the maximum record size, so one helper serves the streams of different
// sizes.
std::vector<std::uint8_t> newRecord(int s, std::int32_t key) {
  RuleRuntime rt;
  rt.def = &def();
  rt.streamCount = kEnglishStreamCount;
  std::vector<std::uint8_t> rec(kMaxRecordSize);
  chartInitTokenData(rt, s, rec.data(), key);
  return rec;
}

// Gives the value's name where the field has a name table and the decimal number where it has
// none, so a phone's class reads "con" and its duration "0". The name must belong to a field of
// stream s, and a stored value must lie within the name table.
std::string field(int s, const std::vector<std::uint8_t>& rec, const char* name) {
  const StreamDesc& sd = def().streams[s];
  int f = findField(sd, name);
  EXPECT_GE(f, 0) << name;
  std::int32_t v = fieldGet(sd, f, rec.data());
  const FieldDesc& fd = sd.fields[f];
  return fd.valueNames ? std::string(fd.valueNames[v]) : std::to_string(v);
}

// The rows below fill these members by position, so their order matters. The values are the names
// that field() returns; cls is compared with the field "class", a word C++ does not allow as a
// member name.
struct PhoneCase {
  const char* phone;
  const char* cls;
  const char* voicing;
  const char* sonority;
  const char* manner;
  const char* place;
  const char* backness;
  const char* stress;
};

class PhoneHeadTest : public ::testing::TestWithParam<PhoneCase> {};

TEST_P(PhoneHeadTest, NewPhoneTokenCarriesItsHeadAndTheDefaultTail) {
  const PhoneCase& c = GetParam();
  int key = findValueName(def().streams[kStreamPhone].fields[0], c.phone);
  // Stops the test on an unknown phone, before a negative key can reach newRecord.
  ASSERT_GE(key, 0);
  auto rec = newRecord(kStreamPhone, key);
  EXPECT_EQ(field(kStreamPhone, rec, "name"), c.phone);
  EXPECT_EQ(field(kStreamPhone, rec, "class"), c.cls);
  EXPECT_EQ(field(kStreamPhone, rec, "voicing"), c.voicing);
  EXPECT_EQ(field(kStreamPhone, rec, "sonority"), c.sonority);
  EXPECT_EQ(field(kStreamPhone, rec, "manner_of_artic"), c.manner);
  EXPECT_EQ(field(kStreamPhone, rec, "place_of_artic"), c.place);
  EXPECT_EQ(field(kStreamPhone, rec, "backness"), c.backness);
  EXPECT_EQ(field(kStreamPhone, rec, "stress"), c.stress);
  // These two expectations are not in the rows because they are the same for each phone tried.
  EXPECT_EQ(field(kStreamPhone, rec, "transition"), "undefined");
  EXPECT_EQ(field(kStreamPhone, rec, "duration"), "0");
}

// GAP and "#" differ only in their stress, 0 against 1, so these two rows show that stress comes
// from the phone's own data.
INSTANTIATE_TEST_SUITE_P(
    Phones, PhoneHeadTest,
    ::testing::Values(PhoneCase{"d", "con", "voic", "~son", "stop", "alv", "undefined", "0"},
                      PhoneCase{"GAP", "undefined", "~voic", "~son", "undefined", "undefined", "undefined", "0"},
                      PhoneCase{"#", "undefined", "~voic", "~son", "undefined", "undefined", "undefined", "1"},
                      PhoneCase{"i", "vow", "voic", "son", "tense", "high", "front", "0"},
                      PhoneCase{"y", "con", "voic", "son", "glid", "pal", "undefined", "0"},
                      PhoneCase{"c@", "vow", "voic", "son", "undefined", "undefined", "cent", "0"},
                      PhoneCase{"O", "vow", "voic", "son", "tense", "low", "undefined", "0"}));

// Runs through the keys 0 to 52, the whole phone name table. Only the last has stress 1, and since
// "#" is expected to have it too, "#" must be key 52.
TEST(DefinitionTest, OnlyThePausePhoneHasStress) {
  for (int k = 0; k < 53; ++k)
    EXPECT_EQ(field(kStreamPhone, newRecord(kStreamPhone, k), "stress"), k == 52 ? "1" : "0") << k;
}

// Some rows are easy to get wrong: the apostrophe counts as a letter but has neither case nor
// letter type, and "y" is a glide here, not a vowel or a consonant.
TEST(DefinitionTest, NewInpTokensFollowTheirCharacterClass) {
  struct Case {
    const char* name;
    const char* letcase;
    const char* type;
    const char* letter;
  } cases[] = {{"B", "upper", "letter", "con"},
               {"a", "lower", "letter", "vow"},
               {"y", "lower", "letter", "glid"},
               {"7", "undefined", "digit", "undefined"},
               {"?", "undefined", "punct", "undefined"},
               {"'", "undefined", "letter", "undefined"},
               {"GAP", "undefined", "undefined", "undefined"},
               {"\xe9", "lower", "letter", "vow"},
               {"\xdf", "lower", "letter", "undefined"},
               {"\xbd", "undefined", "fraction", "undefined"},
               {"\xc7", "upper", "letter", "con"}};
  for (const Case& c : cases) {
    int key = findValueName(def().streams[kStreamInp].fields[0], c.name);
    ASSERT_GE(key, 0) << c.name;
    auto rec = newRecord(kStreamInp, key);
    EXPECT_EQ(field(kStreamInp, rec, "letcase"), c.letcase) << c.name;
    EXPECT_EQ(field(kStreamInp, rec, "character_type"), c.type) << c.name;
    EXPECT_EQ(field(kStreamInp, rec, "letter_type"), c.letter) << c.name;
    EXPECT_EQ(field(kStreamInp, rec, "afterslash"), "~yes") << c.name;
    EXPECT_EQ(field(kStreamInp, rec, "name"), c.name);
  }
}

// A lookup by name returns the first match, 76, so key 84 can be reached only by its number,
// although both read back as the same character. With 207 names the valid keys are 0 to 206.
TEST(DefinitionTest, GraveAccentHasTwoIndexesAndTheNameFindsTheFirst) {
  const FieldDesc& key = def().streams[kStreamInp].fields[0];
  EXPECT_EQ(key.valueCount, 207);
  EXPECT_STREQ(key.valueNames[76], "`");
  EXPECT_STREQ(key.valueNames[84], "`");
  EXPECT_EQ(findValueName(key, "`"), 76);
  EXPECT_STREQ(key.valueNames[192], "\x81");
  EXPECT_STREQ(key.valueNames[195], "\x9d");
}

// The key has no effect beyond the name field, which reads back as 1; the other rows are the
// defaults. The fifteen rows match the stream's fifteen fields.
TEST(DefinitionTest, KlattDefaultRecord) {
  auto rec = newRecord(kStreamKlatt, 1);
  const char* expected[][2] = {{"name", "1"},
                               {"gain_fac", "100"},
                               {"stretch_fac", "100"},
                               {"sr", "11025"},
                               {"vocal_tract", "0"},
                               {"hed_size", "50"},
                               {"breathi", "0"},
                               {"diplo", "0"},
                               {"PSgain", "202"},
                               {"Rangeval", "30"},
                               {"Midline", "1189"},
                               {"BDeclnLevel", "-9999"},
                               {"BDeclnScale", "-9999"},
                               {"ADeclnLevel", "-9999"},
                               {"ADeclnScale", "-9999"}};
  for (auto& e : expected) EXPECT_EQ(field(kStreamKlatt, rec, e[0]), e[1]) << e[0];
  EXPECT_STREQ(def().streams[kStreamKlatt].fields[10].format, "%ld");
}

// Key 0 is GAP, yet its fields 4, 5 and 6 hold 10, 8 and 3: zeroing a record is no substitute for
// initialising it.
TEST(DefinitionTest, UndefinedIsNotAlwaysZeroAndDefaultsUseIt) {
  auto phone = newRecord(kStreamPhone, 0);
  EXPECT_EQ(fieldGet(def().streams[kStreamPhone], 4, phone.data()), 10);
  EXPECT_EQ(fieldGet(def().streams[kStreamPhone], 5, phone.data()), 8);
  EXPECT_EQ(fieldGet(def().streams[kStreamPhone], 6, phone.data()), 3);
  auto word = newRecord(kStreamWord, 5);
  EXPECT_EQ(field(kStreamWord, word, "d_step"), "down");
  EXPECT_EQ(findValueName(def().streams[kStreamWord].fields[8], "undefined"), 6);
}

// The rows are matched to the streams by position, so they must stay in the order of the stream
// numbers.
TEST(DefinitionTest, StreamTable) {
  struct Row {
    const char* name;
    int fields, bytes;
    bool text;
    char quote;
    bool time;
  } rows[] = {{"char_count", 1, 2, false, '\'', false}, {"inp", 5, 5, true, '|', false},
              {"phone", 12, 14, true, '\'', false},     {"morph", 3, 3, false, '\'', false},
              {"word", 12, 16, false, '\'', false},     {"inton_phr", 7, 10, false, '\'', false},
              {"klatt", 15, 32, false, '\'', false},    {"syllable", 1, 2, false, '\'', false},
              {"Ms", 1, 2, false, '\'', true}};
  ASSERT_EQ(def().streamCount, 9);
  for (int s = 0; s < 9; ++s) {
    const StreamDesc& sd = def().streams[s];
    EXPECT_STREQ(sd.name, rows[s].name);
    EXPECT_EQ(sd.fieldCount, rows[s].fields);
    EXPECT_EQ(sd.recordSize, rows[s].bytes);
    EXPECT_EQ(sd.textStream, rows[s].text);
    EXPECT_EQ(sd.openQuote, rows[s].quote);
    EXPECT_EQ(sd.closeQuote, rows[s].quote);
    EXPECT_EQ(sd.timeStream, rows[s].time);
    EXPECT_FALSE(sd.initialToken);
    // every field lies inside the record, aligned to its width, and no two overlap
    std::vector<int> owner(sd.recordSize, -1);
    // Each byte of the record remembers the field that claimed it, with -1 for free. A second
    // claim fails, while bytes that no field claims pass. The morph stream has three fields in 3
    // bytes, so each must be one byte wide.
    for (int f = 0; f < sd.fieldCount; ++f) {
      const FieldDesc& fd = sd.fields[f];
      EXPECT_EQ(fd.isKey, f == 0 ? 1 : 0);
      int w = fieldWidth(fd.kind);
      // A width of 0 has to stop the test here, because the next check divides by it.
      ASSERT_GT(w, 0);
      EXPECT_EQ(fd.offset % w, 0) << sd.name << "." << fd.name;
      for (int b = fd.offset; b < fd.offset + w; ++b) {
        // Must come before owner[b] is read, since a field running past the record would index
        // beyond the vector.
        ASSERT_LT(b, sd.recordSize) << sd.name << "." << fd.name;
        EXPECT_EQ(owner[b], -1) << sd.name << "." << fd.name;
        owner[b] = f;
      }
    }
  }
  int fields = 0;
  for (int s = 0; s < 9; ++s) fields += def().streams[s].fieldCount;
  // The sum of the rows above: 1+5+12+3+12+7+15+1+1.
  EXPECT_EQ(fields, 57);
}

// Looks the fields up by name, so moving a field within its stream does not disturb these rows.
TEST(DefinitionTest, ValueNameCounts) {
  struct Row {
    int stream;
    const char* field;
    int count;
  } rows[] = {{kStreamPhone, "name", 53},  {kStreamMorph, "name", 4},    {kStreamWord, "category", 25},
              {kStreamWord, "subcat", 46}, {kStreamIntonPhr, "type", 9}, {kStreamPhone, "manner_of_artic", 11}};
  for (const Row& r : rows) {
    const StreamDesc& sd = def().streams[r.stream];
    EXPECT_EQ(sd.fields[findField(sd, r.field)].valueCount, r.count) << r.field;
  }
  // Key 0 is the gap in these three streams, so code that looks for a real character or phone has
  // to treat it apart.
  for (int s : {kStreamInp, kStreamPhone, kStreamMorph}) EXPECT_STREQ(def().streams[s].fields[0].valueNames[0], "GAP");
}

}  // namespace
}  // namespace miravel::tts
