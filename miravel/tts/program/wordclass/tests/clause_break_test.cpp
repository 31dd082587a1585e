// The break before a clause: its rising boundary, the weekday's short pause, and the break inserted in
// every case.
#include "miravel/tts/program/wordclass/clause_break.h"
#include "miravel/tts/program/services/text.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

// Checks whether the phrase before a clause ends in a rising boundary, and that the comma break is
// inserted there. The first test calls testRisingBreak on one phrase of each text and reads back
// the two things it may write, the boundary tone in the phrase template and the pause duration.
// The second calls breakBeforeClause with the insertion replaced by a counter. A bar in a text
// ends a phrase, and phrases count from 0.
class ClauseBreakTest : public WordClassFixture {
 protected:
  // The tone is read from the phrase template's record, not from the drawn phrase, so the test
  // sees what the rule prepares for the break.
  std::int32_t boundTone() {
    return fieldGet(p.stream(kStreamIntonPhr), names::field<"inton_phr", "bound_tone">, p.phraseTemplate.rec);
  }
  static constexpr std::int32_t kRising = names::value<"inton_phr", "bound_tone", "hb">;
};

TEST_F(ClauseBreakTest, RisingBoundaries) {
  struct Case {
    const char* text;
    int phrase;
    bool rises;
    // The default equals the value set before each call, so a row that names no pause demands that
    // the rule leave it alone. Just the weekday before a month changes it, from 150 to 50.
    int pause = 150;  // pauseDuration afterwards
  } cases[] = {
      {"and{category=conj}| then we left", 0, true},
      {"and{category=conj} why{category=wh}| not", 0, true},
      {"and{category=conj} then we left| early", 0, false},
      {"We met on Monday,| March 5.", 0, true, 50},
      {"We met on Monday,| Tuesday.", 0, false},
      {"If{subcat=subord} it rains,| we stay.", 0, true},
      {"We stay| if{subcat=subord} it rains,| then go.", 1, false},  // not at the head of the sentence
      {"In{category=prep} the morning,| we left.", 0, true},
      {"Walking{subcat=ing} home,| we sang.", 0, true},
      {"As we said,| no.", 0, true},
      {"Whatever{category=wh} happens,| go.", 0, true},
      {"Due to rain,| no.", 0, true},
      {"And{subcat=coord} for example,| this.", 0, true},  // the leading coordinator is passed over
      {"For example,| this.", 0, true},
      {"For him{subcat=obj},| this.", 0, true},
      {"For dinner,| this.", 0, false},
      {"To you{subcat=subj_obj},| this.", 0, true},
      {"In fact,| this.", 0, true},
      {"In reality,| this.", 0, true},
      {"In Rome,| this.", 0, false},
      {"Admittedly,| this.", 0, true},
      {"After all,| this.", 0, true},
      {"At{category=prep} any rate,| this.", 0, true},
      {"Into any rate,| this.", 0, false},
      // An auxiliary after the phrase, a comma after the word before it, that word no verb.
      {"The man,| who left| is{category=aux} here.", 1, true},
      {"The man ran{category=verb},| who left| is{category=aux} here.", 1, false},
      {"The man| who left| is{category=aux} here.", 1, false},
  };
  for (const Case& c : cases) {
    draw(c.text);
    p.pauseDuration.value = 150;
    // Cleared for each row, so that a rising tone written for an earlier row cannot pass for this
    // one's.
    fieldSet(p.stream(kStreamIntonPhr), names::field<"inton_phr", "bound_tone">, p.phraseTemplate.rec, 0);
    MarkCell s = mark(chart->phraseStart(c.phrase)), e = mark(chart->phraseEnd(c.phrase));
    EXPECT_EQ(testRisingBreak(p, s, e), c.rises ? kProcSuccess : kProcFailure) << c.text;
    // Compared in both directions: a row that does not rise must also leave the tone unset, not
    // merely return failure.
    EXPECT_EQ(boundTone() == kRising, c.rises) << c.text;
    EXPECT_EQ(p.pauseDuration.value, c.pause) << c.text;
  }
}

TEST_F(ClauseBreakTest, TheBreakIsInsertedWhetherOrNotItRises) {
  for (const char* text : {"If{subcat=subord} it rains,| we stay.", "We stay,| home."}) {
    draw(text);
    int inserted = 0;
    ScopedDouble insert(text::insertCommaPhraseBreak, [&](RuleProgram& prog, MarkCell& a, MarkCell& b) {
      // The comparison adds 1 only if both marks lie on the edges of phrase 0. A call with other
      // marks adds 0, so the count of 1 below checks the place as well as the number of
      // insertions.
      inserted += markNode(prog, a) == chart->phraseStart(0) && markNode(prog, b) == chart->phraseEnd(0);
      return kProcSuccess;
    });
    MarkCell s = mark(chart->phraseStart(0)), e = mark(chart->phraseEnd(0));
    EXPECT_EQ(breakBeforeClause(p, s, e), kProcSuccess) << text;
    EXPECT_EQ(inserted, 1) << text;
  }
}

}  // namespace
}  // namespace miravel::tts::test
