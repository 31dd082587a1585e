// The sentence chart: letters with their case, words with their fields, a root morph each, phrases that
// tile the text, and the mistakes it reports.
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {
namespace {

class SentenceChartTest : public ProgramFixture {};

// The text in braces and the bar take no place in the chart: what is left is twelve characters,
// the blanks included, hence inp tokens from 1-2 to 12-13.
TEST_F(SentenceChartTest, DrawsLettersWordsMorphsAndPhrases) {
  SentenceChart& s = sentence("He's Ok{category=adj,number=sg},| m2.");
  ASSERT_EQ(s.wordCount(), 3);
  ASSERT_EQ(s.phraseCount(), 2);
  // A capital is dumped under its small letter with letcase=upper. The words leave out the
  // punctuation, but the phrases cover it: the comma at 8-9 closes the first phrase, and the blank
  // after the bar opens the second at 9.
  EXPECT_EQ(chartDump(p),
            "inp 1-2 |h| letcase=upper afterslash=~yes character_type=letter letter_type=con\n"
            "inp 2-3 |e| letcase=lower afterslash=~yes character_type=letter letter_type=vow\n"
            "inp 3-4 |'| letcase=undefined afterslash=~yes character_type=letter letter_type=undefined\n"
            "inp 4-5 |s| letcase=lower afterslash=~yes character_type=letter letter_type=con\n"
            "inp 5-6 | | letcase=undefined afterslash=~yes character_type=undefined letter_type=undefined\n"
            "inp 6-7 |o| letcase=upper afterslash=~yes character_type=letter letter_type=vow\n"
            "inp 7-8 |k| letcase=lower afterslash=~yes character_type=letter letter_type=con\n"
            "inp 8-9 |,| letcase=undefined afterslash=~yes character_type=punct letter_type=undefined\n"
            "inp 9-10 | | letcase=undefined afterslash=~yes character_type=undefined letter_type=undefined\n"
            "inp 10-11 |m| letcase=lower afterslash=~yes character_type=letter letter_type=con\n"
            "inp 11-12 |2| letcase=undefined afterslash=~yes character_type=digit letter_type=undefined\n"
            "inp 12-13 |.| letcase=undefined afterslash=~yes character_type=punct letter_type=undefined\n"
            "morph 1-5 'root' type=undef phonesAssigned=undef\n"
            "morph 6-8 'root' type=undef phonesAssigned=undef\n"
            "morph 10-12 'root' type=undef phonesAssigned=undef\n"
            "word 1-5 1 category=undef subcat=non contrac=no origin=undfn number=nonapp plural=sing stress_level=0 "
            "acc_valu=h d_step=down annot=none brk_priority=0\n"
            "word 6-8 2 category=adj subcat=non contrac=no origin=undfn number=sg plural=sing stress_level=0 "
            "acc_valu=h d_step=down annot=none brk_priority=0\n"
            "word 10-12 3 category=undef subcat=non contrac=no origin=undfn number=nonapp plural=sing "
            "stress_level=0 acc_valu=h d_step=down annot=none brk_priority=0\n"
            "inton_phr 1-9 1 type=. nuc_tone=H phr_tone=l bound_tone=lb bk_index=0 wind_size=0\n"
            "inton_phr 9-13 2 type=. nuc_tone=H phr_tone=l bound_tone=lb bk_index=0 wind_size=0\n");
  // node() counts from 0 and the dump from 1, so the second word, 6-8 in the dump, runs from
  // node(5) to node(7).
  EXPECT_EQ(s.wordStart(1), s.node(5));
  EXPECT_EQ(s.wordEnd(1), s.node(7));
  // One shared node ends the first phrase and starts the second, which leaves no gap between them.
  EXPECT_EQ(s.phraseEnd(0), s.phraseStart(1));
  EXPECT_EQ(s.phraseStart(1), s.node(8));
  EXPECT_EQ(s.phraseEnd(1), s.node(12));
}

TEST_F(SentenceChartTest, OtherStreamsAreDrawnOnTheCharacterNodes) {
  SentenceChart s(p, "at");
  // The names c0, c1 and c2 stand for the nodes around the characters, so the phones land on nodes
  // the letters already use. The phones are added before build(), which draws the chart.
  s.builder().add("phone", "c0 a c1 t c2");
  ASSERT_TRUE(s.build()) << s.error();
  // What follows node 1 in the phone stream is a token and not another sync node, so the phone t
  // starts right where the letter t does.
  EXPECT_EQ(s.node(1)->fwd[kStreamPhone]->isSync, false);
}

// The four texts fail for different reasons: no word before the braces, a field without a value, a
// field name that is not known, and a known field given a value it does not have. The last two
// share one form of message, which names the field and not the value.
TEST_F(SentenceChartTest, ReportsWhatItCannotDraw) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{category=noun} dog", "fields must follow a word"},
      {"dog{category}", "no value in category"},
      {"dog{colour=brown}", "cannot set colour"},
      {"dog{category=animal}", "cannot set category"},
  };
  for (const Case& c : cases) {
    // The charts share the fixture's program, so each later case also runs after a build that
    // failed.
    SentenceChart s(p, c.text);
    EXPECT_FALSE(s.build()) << c.text;
    // Only a part of the message is compared, so it may carry more text around it.
    EXPECT_NE(s.error().find(c.error), std::string::npos) << c.text << ": " << s.error();
  }
}

}  // namespace
}  // namespace miravel::tts::test
