/*
 * Checks how input text becomes token values and words, and how values are turned back into text.
 * Input is queued on the engine's text pair, and successive reads continue where the previous one
 * stopped, so the order of reads within a test matters. Printed text is collected from the same
 * pair.
 */
#include "miravel/tts/runtime/tokentext.h"

#include "fixture.h"
#include "miravel/tts/runtime/lfile.h"

namespace miravel::tts::test {
namespace {

class TokenTextTest : public RuntimeTest {
 protected:
  void input(const char* text) { ASSERT_EQ(ruleSetInputText(p.engineIo->textPair, text), 1); }
  std::string output() {
    char buf[512];
    std::int32_t n = 0;
    // Taking the text also removes it from the pair, so each call returns only what was printed
    // since the last one.
    ruleTakeOutputText(p.engineIo->textPair, buf, 500, &n);
    return buf;
  }
};

TEST_F(TokenTextTest, TextStreamsReadOneCharacterPerTokenUnlessQuoted) {
  input("ab|ab|\n");
  RecordCell r(kStreamInp);
  ASSERT_EQ(readTokenValue(p, kLfileWordsin, r), 0);
  EXPECT_EQ(tokenFieldText(p, r.rec, kStreamInp, 0), "a");
  ASSERT_EQ(readTokenValue(p, kLfileWordsin, r), 0);
  EXPECT_EQ(tokenFieldText(p, r.rec, kStreamInp, 0), "b");
  std::string word;
  // The bar opens a quoted word, and the closing bar is returned as the character that ended it.
  EXPECT_EQ(readTokenWord(p, kStreamInp, kLfileWordsin, word), '|');
  EXPECT_EQ(word, "ab");  // quoted: one word of both letters
}

TEST_F(TokenTextTest, WordStreamsSplitAtBlanks) {
  input("   12 -7\n");
  std::string word;
  // Leading blanks are skipped; 32 is the code of the blank that ended "12".
  EXPECT_EQ(readTokenWord(p, kStreamWord, kLfileWordsin, word), 32);
  EXPECT_EQ(word, "12");
  EXPECT_NE(readTokenWord(p, kStreamWord, kLfileWordsin, word), 0);
  EXPECT_EQ(word, "-7");
  // With no words left, the read returns the line feed, code 10.
  EXPECT_EQ(readTokenWord(p, kStreamWord, kLfileWordsin, word), 10);
}

TEST_F(TokenTextTest, NumbersAreCheckedAndBadNamesReported) {
  input("+5 x5\n");
  RecordCell w(kStreamWord);
  ASSERT_EQ(readTokenValue(p, kLfileWordsin, w), 0);
  EXPECT_EQ(fieldGet(p.stream(kStreamWord), 0, w.rec), 5);
  // "x5" is not a number, so the read reports 1 instead of 0.
  EXPECT_EQ(readTokenValue(p, kLfileWordsin, w), 1);
  EXPECT_EQ(isIntegerText("-"), 1);
  EXPECT_EQ(isIntegerText(""), 0);
  EXPECT_EQ(isIntegerText("1a"), 0);
}

TEST_F(TokenTextTest, DisplayEscapes) {
  EXPECT_EQ(escapeForDisplay("a\tb", 75), "a'\\t'b");
  // The hexadecimal code is padded with a blank to two places.
  EXPECT_EQ(escapeForDisplay(std::string(1, '\x01'), 75), "'\\x 1'");
  EXPECT_EQ(escapeForDisplay(std::string(200, 'z'), 75).size(), 67u);
}

TEST_F(TokenTextTest, FieldTextsAndSpans) {
  ChartBuilder b(p);
  b.add("phone", "^ d A a $");
  ASSERT_TRUE(b.build()) << b.error();
  TokenNode* d = tokenAfter(start(), kStreamPhone);
  EXPECT_EQ(tokenFieldText(p, d->record, kStreamPhone, 6), "---");  // backness undefined
  EXPECT_EQ(tokenFieldText(p, d->record, kStreamPhone, 3), "~son");
  // Discards earlier output so the comparisons below see only their own text.
  output();
  // The separator follows the last token too, hence the trailing blank.
  printSpanTokens(p, kLfileSprout, start(), end(), kStreamPhone, 0, " ");
  EXPECT_EQ(output(), "d a \b ");
  MarkCell m;
  writeValueText(p, kLfileSprout, m);
  EXPECT_EQ(output(), "NULL");
  LongCell l;
  // The value lies outside the 16-bit range, so a narrowed print would show.
  l.value = -70000;
  writeValueText(p, kLfileSprout, l);
  EXPECT_EQ(output(), "-70000");
}

}  // namespace
}  // namespace miravel::tts::test
