// Reporting phrases: a verb of saying with its subject before or after it, in modes 1 and 0.
#include "miravel/tts/program/wordclass/reporting_phrase.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

class ReportingPhraseTest : public WordClassFixture {};

constexpr int yes = kProcSuccess, no = kProcFailure;

TEST_F(ReportingPhraseTest, AVerbOfSayingWithItsSubject) {
  struct Case {
    const char* text;
    int phrase;
    int mode;
    int answer;
    int suffixWord = -1;  // this word ends in the suffix "ed" (its last two letters)
  } cases[] = {
      {"It rained,| according{category=verb,subcat=ing} to{category=prep} the{category=det} report{category=noun}.", 1,
       1, yes},
      {"It rained,| according to{category=prep} him{category=pro}.", 1, 1, yes},
      // The stone wall is no noun phrase, and no other reading is tried.
      {"It rained,| according to the{category=det} stone{category=noun} wall{category=noun}.", 1, 1, no},
      {"It rained,| according to him{category=pro}.", 1, 0, no},  // mode 0 never takes "according to"
      {"Go home,| John{category=noun,subcat=proper} said{category=verb}.", 1, 1, yes},
      {"Go home,| John{category=noun,subcat=proper} said{category=verb}.", 1, 0, yes},
      {"Go home,| the{category=det} old{category=adj} man{category=noun} said{category=verb} "
       "quickly{category=adv}.",
       1, 1, yes},
      {"Go home,| John{category=noun,subcat=proper} said{category=verb} to{category=prep} me{category=pro}.", 1, 1,
       yes},
      {"Go home,| added{category=verb} the{category=det} old{category=adj} man{category=noun}.", 1, 1, yes, 2},
      // Subject first only the verbs of saying count, and the verb-first form is not tried then.
      {"Go home,| he{category=pro} added{category=verb} quietly{category=adv}.", 1, 1, no, 3},
      {"Go home,| John{category=noun,subcat=proper} walked{category=verb}.", 1, 1, no, 3},
      // Mode 1 asks for a phrase that closes the sentence; mode 0 does not.
      {"Go home,| John{category=noun,subcat=proper} said{category=verb},| now.", 1, 1, no},
      {"Go home,| John{category=noun,subcat=proper} said{category=verb},| now.", 1, 0, yes},
      // Any mode other than 1 acts as mode 0.
      {"Go home,| John{category=noun,subcat=proper} said{category=verb},| now.", 1, 14, yes},
      {"It rained,| according to him{category=pro}.", 1, 14, no},
  };
  for (const Case& c : cases) {
    draw(c.text);
    if (c.suffixWord >= 0) {
      const int length = static_cast<int>(lettersOf(p, startOf(c.suffixWord), endOf(c.suffixWord)).size());
      splitMorph(c.suffixWord, length - 2, length, "suf", "ed");
    }
    MarkCell s = mark(chart->phraseStart(c.phrase)), e = mark(chart->phraseEnd(c.phrase));
    ShortCell mode(static_cast<std::int16_t>(c.mode));
    const std::string before = chartDump(p);
    EXPECT_EQ(testIntroductoryPhrase(p, s, e, mode), c.answer) << c.text << " (mode " << c.mode << ")";
    EXPECT_EQ(chartDump(p), before) << c.text;
  }
}

}  // namespace
}  // namespace miravel::tts::test
