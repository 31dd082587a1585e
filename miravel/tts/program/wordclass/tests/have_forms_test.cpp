// The have-form pass over a phrase.
#include "miravel/tts/program/wordclass/have_forms.h"

#include "phrase_fixture.h"

namespace miravel::tts::test {
namespace {

// Runs reduceHaveForms over the first phrase of short sentences and checks what it leaves on the
// have-form. The table covers the contexts that lower the level to -2, those that give the phones
// "h A f" before "to", and near misses that change neither. The last test repeats a lowering
// context with an annotation on the word, which must block the change.
class HaveFormsTest : public PhraseFixture {};

// Marks a have-form as an auxiliary. Rows that need another category or an extra field spell their
// braces out instead.
#define HAVE "{category=aux,subcat=hav}"

TEST_F(HaveFormsTest, HaveFormsAreReducedOrSaidHaf) {
  struct Case {
    const char* text;
    int have;  // the have-form's word
    std::int16_t level;
    const char* phones;
  } cases[] = {
      {"I have" HAVE " to{subcat=inf} go", 1, 0, "h A f"},
      {"I have" HAVE " to", 1, 0, "h A f"},                 // "to" ends the span
      {"I have" HAVE " to{category=prep} Rome", 1, 0, ""},  // read "have to", but not the marker
      {"What{category=wh} have" HAVE " you{subcat=subj_obj} done", 1, -2, ""},
      {"where{category=wh} has" HAVE " the{category=det} man gone", 1, -2, ""},
      {"where{category=wh} has" HAVE " it{subcat=subj}", 1, 0, ""},  // no word after the subject
      {"I have" HAVE " had" HAVE " enough", 1, -2, ""},
      {"I have" HAVE " not{category=not} gone", 1, -2, ""},
      {"I have" HAVE " really not{category=not} gone", 1, -2, ""},
      {"have" HAVE " you{subcat=subj_obj} not{category=not}", 0, 0, ""},  // the first word of the span
      {"so have" HAVE " you{subcat=subj_obj} not{category=not}", 1, 0, ""},
      {"I have" HAVE " been{subcat=be} there", 1, -2, ""},
      {"so have" HAVE " you{subcat=subj_obj} been{subcat=be}", 1, 0, ""},
      {"I have" HAVE " done{subcat=does} it", 1, -2, ""},
      {"I have" HAVE " seen{category=verb,subcat=ed} it", 1, -2, ""},
      {"I have" HAVE " just seen{category=verb_adj,subcat=ed} it", 1, -2, ""},
      {"so have" HAVE " you{subcat=subj_obj} seen{category=verb,subcat=ed}", 1, 0, ""},
      {"I haven't{category=aux,subcat=hav,contrac=negat} seen{category=verb,subcat=ed} it", 1, 0, ""},
      {"I having{category=aux,subcat=hav} seen{category=verb,subcat=ed} it", 1, 0, ""},
      {"I have" HAVE, 1, 0, ""},                                                     // no word after it
      {"I have{category=verb,subcat=hav} seen{category=verb,subcat=ed}", 1, 0, ""},  // no auxiliary
  };
  for (const Case& c : cases) {
    words(c.text);
    // Taken anew for each case, because the marks must lie on the sentence just drawn.
    MarkCell s = chart->mark(chart->phraseStart(0)), e = chart->mark(chart->phraseEnd(0));
    // The pass answers success whether or not it changed anything, so only the level and the
    // phones tell the rows apart.
    EXPECT_EQ(reduceHaveForms(p, s, e), kProcSuccess) << c.text;
    EXPECT_EQ(level(c.have), c.level) << c.text;
    EXPECT_EQ(phones(c.have), c.phones) << c.text;
  }
}

TEST_F(HaveFormsTest, AnAnnotatedHaveFormKeepsItsLevel) {
  words("I have{category=aux,subcat=hav,annot=str} been{subcat=be}");
  MarkCell s = chart->mark(chart->phraseStart(0)), e = chart->mark(chart->phraseEnd(0));
  reduceHaveForms(p, s, e);
  EXPECT_EQ(level(1), 0);
}

#undef HAVE

}  // namespace
}  // namespace miravel::tts::test
