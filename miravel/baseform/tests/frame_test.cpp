#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "miravel/baseform/phone_mapper.h"
#include "test_mapper.h"

namespace miravel::baseform {
namespace {

using testing::convertWith;
using testing::TextMapper;

TEST(PhoneSymbolTable, VariantLookups) {
  PhoneSymbolTable t(10);
  ASSERT_EQ(t.addRow("e", "E2", 2), 1);
  ASSERT_EQ(t.addRow("e", "E1", 1), 1);
  ASSERT_EQ(t.addRow("e", "E0", 0), 1);
  ASSERT_EQ(t.addRow("I", "IX", 1), 1);
  ASSERT_EQ(t.addRow("I", "IH", 2), 1);
  ASSERT_EQ(t.addRow("a", "AA", 0), 1);
  ASSERT_EQ(t.addRow("a", "XX", 2), 1);
  t.sortAndIndex();
  // Sorted by unsigned bytes: "I" < "a" < "e"; equal sources keep their added order.
  EXPECT_STREQ(t.rowAt(0).source, "I");
  EXPECT_STREQ(t.rowAt(0).target, "IX");
  EXPECT_STREQ(t.rowAt(4).target, "E2");
  EXPECT_STREQ(t.rowAt(5).target, "E1");
  EXPECT_STREQ(t.rowAt(6).target, "E0");

  auto target = [&](const char* s, int v) -> std::string {
    const std::int32_t row = t.find(s, v);
    return row == PhoneSymbolTable::kNone ? "-" : t.targetAt(row);
  };
  // Rows of variants 1 and 2 only: nothing for variant 0.
  EXPECT_EQ(target("I", 0), "-");
  EXPECT_EQ(target("I", 1), "IX");
  EXPECT_EQ(target("I", 2), "IH");
  // A first row of variant 0 serves every variant.
  EXPECT_EQ(target("a", 0), "AA");
  EXPECT_EQ(target("a", 2), "AA");
  // The first row has variant 2, so each variant finds its own row.
  EXPECT_EQ(target("e", 0), "E0");
  EXPECT_EQ(target("e", 1), "E1");
  EXPECT_EQ(target("e", 2), "E2");
  EXPECT_EQ(target("q", 0), "-");
  EXPECT_EQ(t.indexOf("e"), 4);
}

TEST(PhoneSymbolTable, RefusesRowsPastCapacityAndOverlongTexts) {
  PhoneSymbolTable t(2);
  EXPECT_EQ(t.addRow("abcdef", "X", 0), 0);
  EXPECT_EQ(t.addRow("a", "ABCDEF", 0), 0);
  EXPECT_EQ(t.addRow("abcde", "AX NG", 0), 1);
  EXPECT_EQ(t.addRow("b", "B", 0), 1);
  EXPECT_EQ(t.addRow("c", "C", 0), 0);
  EXPECT_EQ(t.count(), 2);
}

class ProbeSequence : public PhoneSequence {
 public:
  int rule(std::int32_t) override { return 1; }
};

TEST(PhoneSequence, MarkersAndPositions) {
  ProbeSequence s;
  s.beginSyllable();  // the group-start flag swallows the first syllable start
  s.appendStress('1');
  s.appendItem("HH");
  s.appendItem("EH");
  s.beginSyllable();
  s.appendStress('0');
  s.appendItem("L");
  s.appendItem("OW");
  s.endGroup();
  s.beginSyllable();
  s.appendStress('x');
  s.appendItem("W");
  // 0:"1" 1:HH 2:EH 3:"$" 4:"0" 5:L 6:OW 7:"|" 8:"0" 9:W
  ASSERT_EQ(s.count(), 10);
  EXPECT_EQ(*s.itemAt(3), "$");
  EXPECT_EQ(*s.itemAt(8), "0");
  EXPECT_EQ(s.itemAt(10), nullptr);
  EXPECT_EQ(s.firstPhone(), 1);
  EXPECT_EQ(s.nextPhone(2), 5);
  EXPECT_EQ(s.nextPhone(6), 9);
  EXPECT_EQ(s.nextPhoneInWord(6), PhoneSequence::kNone);
  EXPECT_EQ(s.nextPhoneInWord(2), 5);
  EXPECT_EQ(s.nextPhone(9), PhoneSequence::kNone);
  EXPECT_EQ(s.previousPhone(0), PhoneSequence::kNone);
  EXPECT_EQ(s.previousPhone(5), 2);
  EXPECT_EQ(s.previousPhone(10), PhoneSequence::kNone);

  EXPECT_TRUE(s.isWordInitial(1));
  EXPECT_FALSE(s.isWordInitial(2));
  // A stress digit between "|" and the phone: not word-initial.
  EXPECT_FALSE(s.isWordInitial(9));
  EXPECT_TRUE(s.isWordInitial(8));
  EXPECT_FALSE(s.isWordInitial(10));
  EXPECT_TRUE(s.isWordFinal(6));
  EXPECT_FALSE(s.isWordFinal(5));
  EXPECT_TRUE(s.isWordFinal(9));
  EXPECT_TRUE(s.isSyllableInitial(5));
  EXPECT_FALSE(s.isSyllableInitial(6));
  EXPECT_TRUE(s.isSyllableFinal(2));
  EXPECT_TRUE(s.isSyllableFinal(6));
  EXPECT_TRUE(s.isSyllableFinal(9));
  EXPECT_FALSE(s.isSyllableFinal(5));
  EXPECT_TRUE(s.isStressed(2));
  EXPECT_FALSE(s.isStressed(6));
  EXPECT_TRUE(s.isStressed(1));
  EXPECT_FALSE(s.isStressed(0));
  EXPECT_EQ(s.join(), "HH EH L OW W");

  s.restart();
  EXPECT_EQ(s.count(), 0);
  EXPECT_EQ(s.firstPhone(), PhoneSequence::kNone);
}

TEST(PhoneSequence, EditsKeepMarkers) {
  ProbeSequence s;
  for (const char* item : {"AA", "$", "1", "W", "|", "Y"}) s.appendItem(item);
  ASSERT_EQ(s.mergePhones(0, 3, "AW"), 1);
  EXPECT_EQ(s.count(), 5);
  EXPECT_EQ(*s.itemAt(1), "$");
  EXPECT_EQ(s.join(), "AW Y");
  EXPECT_EQ(s.replaceItem(5, "Z"), 0);
  EXPECT_EQ(s.mergePhones(7, 8, "Z"), 0);
  ASSERT_EQ(s.mergePhones(4, 2, "IY"), 1);  // j <= i: only the replacement
  EXPECT_EQ(s.join(), "AW IY");
  s.insertItem(0, "B");
  s.insertItem(99, "T");
  EXPECT_EQ(s.join(), "B AW IY T");
  s.removeItem(0);
  s.removeItem(42);
  EXPECT_EQ(s.join(), "AW IY T");
}

TEST(PhoneSequence, JoinKeepsTwoPhoneItems) {
  ProbeSequence s;
  s.appendItem("AX N");
  s.appendItem("|");
  s.appendItem("T");
  std::string out;
  ASSERT_EQ(s.runRules(out), 1);
  EXPECT_EQ(out, "AX N T");
}

// A small table: h E l o, a variant-split "I", and quoted multi-character symbols.
const char kSmallTable[] =
    "capacity 10\n"
    "row h 0 HH\nrow E 0 EH\nrow l 0 L\nrow o 0 OW\n"
    "row I 1 IX\nrow I 2 IH\n"
    "row o~ 0 ON\nrow abcde 0 Q\n";

class FrameParse : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError(); }
  std::vector<std::string> items(std::string_view text) {
    std::vector<std::string> out;
    if (!mapper.parse(text)) return {"<fail>"};
    for (std::int32_t i = 0; i < mapper.rules()->count(); ++i) out.push_back(*mapper.rules()->itemAt(i));
    return out;
  }
  TextMapper mapper{kSmallTable};
};

using Items = std::vector<std::string>;

TEST_F(FrameParse, GroupItems) {
  EXPECT_EQ(items("`[.1hE.0lo]"), (Items{"1", "HH", "EH", "$", "0", "L", "OW", "|"}));
  // A second group opens without a "$" even after the separating blank.
  EXPECT_EQ(items("`[.1lo] `[.0hE]"), (Items{"1", "L", "OW", "|", "0", "HH", "EH", "|"}));
  EXPECT_EQ(items(""), Items{});
  EXPECT_EQ(items("`[]"), Items{"|"});
}

TEST_F(FrameParse, Annotations) {
  // Two back-quotes, an x, a back-quote and an opening bracket: the first three are one run.
  EXPECT_EQ(items("``x`[.1lo]"), (Items{"1", "L", "OW", "|"}));
  // A word annotation before the group; a back-quote as the last character.
  EXPECT_EQ(items("`2 `[.1lo]`"), (Items{"1", "L", "OW", "|"}));
  // An annotation without a closing back-quote runs to the end of the text.
  EXPECT_EQ(items("`[.1lo] `2 [.1hE]"), (Items{"1", "L", "OW", "|"}));
  // An underscore before the closing bracket is passed over.
  EXPECT_EQ(items("`[.1lo_]"), (Items{"1", "L", "OW", "|"}));
}

TEST_F(FrameParse, QuotedSymbolsAndStress) {
  EXPECT_EQ(items("`[.1h'o~']"), (Items{"1", "HH", "ON", "|"}));
  EXPECT_EQ(items("`[.1'abcde']"), (Items{"1", "Q", "|"}));
  // Six characters between the quotes are no symbol; neither is an unclosed quote.
  EXPECT_EQ(items("`[.1'abcdef']"), Items{"<fail>"});
  EXPECT_EQ(items("`[.1'o~]"), Items{"<fail>"});
  // "o" then "~": the "~" alone is no symbol.
  EXPECT_EQ(items("`[.1o~]"), Items{"<fail>"});
  // The variant follows the last stress digit and is cleared by a syllable start.
  EXPECT_EQ(items("`[.0I.1I.2I]"), (Items{"0", "IX", "$", "1", "IH", "$", "2", "IH", "|"}));
  EXPECT_EQ(items("`[.1h.I]"), Items{"<fail>"});
  EXPECT_EQ(items("`[I]"), Items{"<fail>"});
}

TEST_F(FrameParse, BracketsAndStrayCharacters) {
  EXPECT_EQ(items("`[.1lo"), Items{"<fail>"});     // unclosed group
  EXPECT_EQ(items("`[[.1lo]]"), Items{"<fail>"});  // depth 2
  EXPECT_EQ(items("`[.1l#o]"), Items{"<fail>"});   // no step accepts "#" inside a group
  // The character after a closing bracket is read: punctuation pairs between words are passed
  // over, and a closing bracket at depth 0 changes nothing.
  EXPECT_EQ(items("`[.1lo]), `[.1hE]!?"), (Items{"1", "L", "OW", "|", "1", "HH", "EH", "|"}));
  EXPECT_EQ(items("]`[.1lo]]"), (Items{"1", "L", "OW", "|"}));
  // Symbols outside a group are not read.
  EXPECT_EQ(items("hE `[.1lo]"), (Items{"1", "L", "OW", "|"}));
}

TEST_F(FrameParse, TextEndingInBracketIsReadOnlyToItsEnd) {
  // The text is given without a terminator in a buffer of its exact size: nothing past it is read.
  const std::string text = "`[.1hE.0lo]";
  auto buffer = std::make_unique<char[]>(text.size());
  std::memcpy(buffer.get(), text.data(), text.size());
  std::string out;
  ASSERT_EQ(mapper.convert(std::string_view(buffer.get(), text.size()), out), 1);
  EXPECT_EQ(out, "HH EH L OW");
}

TEST_F(FrameParse, ConvertNeedsAPhone) {
  EXPECT_EQ(convertWith(mapper, ""), std::nullopt);
  EXPECT_EQ(convertWith(mapper, "`[]"), std::nullopt);
  EXPECT_EQ(convertWith(mapper, "`2 `[.1] "), std::nullopt);
  EXPECT_EQ(convertWith(mapper, "`[.1hE.0lo] `[.1lo]"), "HH EH L OW L OW");
}

TEST(PhoneMapper, ConvertBeforeBuildTablesFails) {
  TextMapper mapper(kSmallTable);
  EXPECT_EQ(convertWith(mapper, "`[.1lo]"), std::nullopt);
}

TEST(PhoneMapper, ItemsNeverCarryOverBetweenWords) {
  TextMapper mapper(kSmallTable);
  ASSERT_EQ(mapper.buildTables(), 1);
  EXPECT_EQ(convertWith(mapper, "`[.1hE]"), "HH EH");
  EXPECT_EQ(convertWith(mapper, "`[.1lo]"), "L OW");
  EXPECT_EQ(convertWith(mapper, "`[.1l#]"), std::nullopt);
  EXPECT_EQ(convertWith(mapper, "`[.1o]"), "OW");
}

TEST(PhoneMapper, FailingRuleFailsTheConversion) {
  class Failing : public PhoneMapper {
   public:
    int buildTables() override {
      return buildFromTable("test.map", kSmallTable,
                            [](std::shared_ptr<const std::vector<ContextRule>>) -> std::unique_ptr<PhoneSequence> {
                              struct Rules : PhoneSequence {
                                int rule(std::int32_t p) override { return *itemAt(p) == "OW" ? 0 : 1; }
                              };
                              return std::make_unique<Rules>();
                            });
    }
  } mapper;
  ASSERT_EQ(mapper.buildTables(), 1);
  EXPECT_EQ(convertWith(mapper, "`[.1hE]"), "HH EH");
  EXPECT_EQ(convertWith(mapper, "`[.1lo]"), std::nullopt);
}

}  // namespace
}  // namespace miravel::baseform
