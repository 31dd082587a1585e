/*
 * Checks the text format of the phone tables, from single lines up to the tables built into the
 * library. Small texts are loaded directly to see how rows, sets and rules are stored and how a
 * bad line is reported. Others go through a mapper, where a table's rules act on real conversions
 * and a bad table makes the build fail. The last test loads each built-in table twice, from its
 * text and through the shared reader, and compares the two.
 */
#include <gtest/gtest.h>

#include "miravel/baseform/phone_mapper.h"
#include "test_mapper.h"

namespace miravel::baseform {
namespace {

TEST(PhoneTableFile, ReadsRowsSetsAndRules) {
  PhoneTable table;
  // Starts with old text, to show that a successful load clears the message.
  std::string error = "stale";
  // The text mixes what the reader has to accept: a blank line, a carriage return before a line
  // end, two blanks between words, a comment after a value and a last line without a line end.
  ASSERT_TRUE(loadPhoneTable("t.map",
                             "# comment\n"
                             "capacity 4   # trailing comment\n"
                             "\n"
                             "row a 0 AA\r\n"
                             "row N 0 AX N\n"
                             "set stop B  T\n"
                             "rule @stop next-in-word S merge TS\n"
                             "rule AA no-next keep",
                             table, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(table.capacity, 4);
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_STREQ(table.rows[1].source, "N");
  EXPECT_STREQ(table.rows[1].target, "AX N");
  ASSERT_EQ(table.rules.size(), 2u);
  // "@stop" is replaced by the members of the set while loading, so a rule holds plain phones and
  // later code never looks up a set.
  EXPECT_EQ(table.rules[0].phones, (std::vector<std::string>{"B", "T"}));
  EXPECT_EQ(table.rules[0].condition, ContextRule::Condition::NextInWord);
  EXPECT_EQ(table.rules[0].nextPhones, std::vector<std::string>{"S"});
  EXPECT_EQ(table.rules[0].action, ContextRule::Action::Merge);
  EXPECT_EQ(table.rules[0].text, "TS");
  // Blank and comment lines are counted, so the number matches what an editor shows for the file.
  EXPECT_EQ(table.rules[0].line, 7);
  EXPECT_EQ(table.rules[1].condition, ContextRule::Condition::NoNext);
  // "#" inside a word belongs to the phone; starting a word it opens a comment.
  ASSERT_TRUE(loadPhoneTable("t.map", "capacity 2\nrow @ 0 E# # schwa\n#row x 0 X\n", table, error)) << error;
  // The same table object held two rows before; one row now shows that a load replaces the old
  // content instead of adding to it.
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_STREQ(table.rows[0].target, "E#");
}

TEST(PhoneTableFile, MalformedLinesAreRefusedByLine) {
  // Each text has one fault, reported with its line; only a missing capacity line has no line to
  // name. The limit of 5 characters covers both phones and the blank between them, so "AXR NG"
  // with 6 is refused.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"capacity 2\nrow a 0 AA\nrwo b 0 B\n", "t.map line 3: unknown keyword 'rwo'"},
      {"capacity 2\nrow a 3 AA\n", "t.map line 2: variant must be 0, 1 or 2"},
      {"capacity 2\nrow a x AA\n", "t.map line 2: variant must be 0, 1 or 2"},
      {"capacity 2\nrow a 0\n", "t.map line 2: row needs a symbol, a variant and one or two phones"},
      {"capacity 2\nrow a 0 A B C\n", "t.map line 2: row needs a symbol, a variant and one or two phones"},
      {"capacity 2\nrow abcdef 0 A\n", "t.map line 2: symbol 'abcdef' is longer than 5 characters"},
      {"capacity 2\nrow a 0 AXR NG\n", "t.map line 2: phones 'AXR NG' are longer than 5 characters"},
      {"row a 0 AA\ncapacity 2\n", "t.map line 1: row before the capacity line"},
      {"capacity 1\nrow a 0 AA\nrow b 0 B\n", "t.map line 3: more rows than the capacity 1"},
      {"capacity 0\n", "t.map line 1: capacity needs one number from 1 to 200"},
      {"capacity 2\ncapacity 3\n", "t.map line 2: capacity given twice"},
      {"capacity 2\nrule @vowel always keep\n", "t.map line 2: unknown set '@vowel'"},
      {"capacity 2\nset s A\nset s B\n", "t.map line 3: set 's' given twice"},
      {"capacity 2\nset s\n", "t.map line 2: set needs a name and at least one phone"},
      {"capacity 2\nrule A sometimes keep\n", "t.map line 2: unknown condition 'sometimes'"},
      {"capacity 2\nrule A always drop\n", "t.map line 2: unknown action 'drop'"},
      {"capacity 2\nrule A always merge AW\n", "t.map line 2: merge needs a next or next-in-word condition"},
      {"capacity 2\nrule A next\n", "t.map line 2: rule needs phones, a condition and an action"},
      {"capacity 2\nrule A next W\n", "t.map line 2: rule has no action"},
      {"capacity 2\nrule A always next-in-word\n", "t.map line 2: unknown action 'next-in-word'"},
      {"capacity 2\nrule A next W keep now\n", "t.map line 2: unexpected 'now' after the action"},
      {"capacity 2\nrule A always replace\n", "t.map line 2: 'replace' needs a text"},
      {"capacity 2\nrule A previous B\n", "t.map line 2: 'previous' needs phones and a condition"},
      {"capacity 2\nrule A next-not W merge AW\n", "t.map line 2: merge needs a next or next-in-word condition"},
      {"# nothing\n", "t.map: no capacity line"},
  };
  for (const Case& c : cases) {
    PhoneTable table;
    // No text here gives this capacity, so 99 survives only if a failed load writes nothing to the
    // table.
    table.capacity = 99;
    std::string error;
    EXPECT_FALSE(loadPhoneTable("t.map", c.text, table, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(table.capacity, 99) << "a refused table leaves the output as it was";
  }
}

TEST(PhoneTableFile, PreviousAndNextNotLookAcrossMarkers) {
  // A rule here can look at both neighbours, so "b" becomes "V" only with a vowel on each side.
  // "next-not" also holds when nothing follows.
  testing::TextMapper mapper(
      "capacity 9\nrow a 0 A\nrow b 0 B\nrow y 0 Y\nset vowel A\n"
      "rule B previous @vowel next @vowel replace V\n"  // between vowels, also across a word end
      "rule Y previous A next-not @vowel replace I\n"   // after "A" with no vowel, or nothing, after it
      "rule B previous B always replace P\n");
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  // In "`[.1ay]" nothing follows the "y", so it becomes "I"; in "`[.1aya]" a vowel follows and it
  // stays "Y". In "`[.1bb]" only the second "b" has a "B" before it, which gives "B P".
  struct Case {
    const char* phonemes;
    const char* phones;
  } cases[] = {
      {"`[.1ab.0a]", "A V A"}, {"`[.1a] `[.1ba]", "A V A"}, {"`[.1ba]", "B A"}, {"`[.1ab]", "A B"}, {"`[.1ay]", "A I"},
      {"`[.1ayb]", "A I B"},   {"`[.1aya]", "A Y A"},       {"`[.1by]", "B Y"}, {"`[.1bb]", "B P"},
  };
  for (const Case& c : cases) EXPECT_EQ(testing::convertWith(mapper, c.phonemes), c.phones) << c.phonemes;
}

TEST(PhoneTableFile, MalformedTableMakesBuildTablesFail) {
  testing::TextMapper mapper("capacity 5\nrow a 0 AA\nrow b 9 B\n");
  EXPECT_EQ(mapper.buildTables(), 0);
  EXPECT_EQ(mapper.tableError(), "test.map line 3: variant must be 0, 1 or 2");
  EXPECT_EQ(mapper.symbolTable(), nullptr);
  EXPECT_EQ(testing::convertWith(mapper, "`[.1a]"), std::nullopt);
}

TEST(PhoneTableFile, BuiltInTablesLoad) {
  // The counts are exact, so adding or removing a row or rule in a table file means changing them
  // here. de_de.map is full, with 51 rows for a capacity of 51, so another row needs a higher
  // capacity as well.
  struct Case {
    const char* name;
    std::int32_t capacity;
    std::size_t rows;
    std::size_t rules;
  } cases[] = {{"en_us.map", 50, 47, 9},  {"en_gb.map", 50, 45, 4},  {"fr_fr.map", 50, 38, 0},
               {"pt_br.map", 50, 47, 13}, {"es_es.map", 50, 33, 33}, {"it_it.map", 50, 38, 9},
               {"de_de.map", 51, 51, 0},  {"ja_jp.map", 200, 31, 0}, {"zh.map", 200, 48, 0}};
  for (const Case& c : cases) {
    PhoneTable table;
    std::string error;
    ASSERT_TRUE(loadPhoneTable(c.name, builtInPhoneTable(c.name), table, error)) << error;
    EXPECT_EQ(table.capacity, c.capacity) << c.name;
    EXPECT_EQ(table.rows.size(), c.rows) << c.name;
    EXPECT_EQ(table.rules.size(), c.rules) << c.name;

    // As the process read it once: the same table each time, equal to the file read anew.
    const std::shared_ptr<const PhoneTable> read = readBuiltInPhoneTable(c.name, error);
    ASSERT_NE(read, nullptr) << c.name;
    EXPECT_EQ(error, "");
    // Compares pointers, not contents: a second read must hand back the very same table, which its
    // users therefore share.
    EXPECT_EQ(readBuiltInPhoneTable(c.name, error), read);
    EXPECT_EQ(read->capacity, table.capacity);
    // Has to stop the test on a difference, because the loop below uses one index for both tables.
    ASSERT_EQ(read->rows.size(), table.rows.size());
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
      EXPECT_STREQ(read->rows[i].source, table.rows[i].source);
      EXPECT_STREQ(read->rows[i].target, table.rows[i].target);
      EXPECT_EQ(read->rows[i].variant, table.rows[i].variant);
    }
    ASSERT_EQ(read->rules.size(), table.rules.size());
    // Rules are compared only by their line in the file; their phones, conditions and actions are
    // not checked here.
    for (std::size_t i = 0; i < table.rules.size(); ++i) EXPECT_EQ(read->rules[i].line, table.rules[i].line);
  }
  // An unknown name gives an empty text here, while the shared reader reports it with a null
  // pointer and a message.
  EXPECT_TRUE(builtInPhoneTable("xx_yy.map").empty());
  std::string error;
  EXPECT_EQ(readBuiltInPhoneTable("xx_yy.map", error), nullptr);
  EXPECT_EQ(error, "xx_yy.map: no such table");
}

}  // namespace
}  // namespace miravel::baseform
