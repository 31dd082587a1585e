// Rule set 4 on sentences as the word rules see them: readings by the word's class, its neighbours, the
// letters after the match and letter case; roots inside longer words.
#include "miravel/tts/program/exceptions/homographs.h"
#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/names.h"
#include "set_fixture.h"

namespace miravel::tts::test {
namespace {

class HomographsTest : public SetFixture {
 protected:
  struct Case {
    const char* sentence;
    int word;          // the word whose letters (or part of them) are looked up
    const char* part;  // the looked-up part of that word, or nullptr for the whole word
    int result;
    const char* phones;  // the phones over the part afterwards
    std::int32_t pattern = 0;
    const char* category = nullptr;  // the word's category afterwards, when the case says
  };

  void check(const Case& c) {
    SentenceChart& s = drawn(c.sentence);
    MarkCell wordStart = mark(s.wordStart(c.word)), wordEnd = mark(s.wordEnd(c.word));
    MarkCell start = wordStart, end = wordEnd;
    if (c.part) {
      std::size_t from = 0;
      for (int i = 0; i < c.word; ++i)  // the part inside this word, not an earlier one
        from = characters_.find(' ', from) + 1;
      start = mark(before(c.part, from));
      end = mark(after(c.part, from));
    }
    p.exceptionStressPattern.value = 0;
    EXPECT_EQ(homographRuleSet(p, start, end, wordStart, wordEnd), c.result) << c.sentence;
    EXPECT_EQ(phones(start, end), c.phones) << c.sentence;
    EXPECT_EQ(p.exceptionStressPattern.value, c.pattern) << c.sentence;
    if (c.category) {
      const StreamDesc& word = p.stream(kStreamWord);
      EXPECT_STREQ(
          word.fields[chart::kWordCategory].valueNames[fieldGet(word, chart::kWordCategory, s.word(c.word)->record)],
          c.category)
          << c.sentence;
    }
    EXPECT_TRUE(stackAtBase(p)) << c.sentence;
    EXPECT_FALSE(ruleHasError(p)) << c.sentence;
  }
};

constexpr int ok = kProcSuccess, no = kProcFailure;

TEST_F(HomographsTest, ReadAfterItsAuxiliaries) {
  const Case cases[] = {
      {"to{subcat=inf} read", 1, nullptr, ok, "r i d"},
      {"had{category=aux,subcat=hav} read", 1, nullptr, ok, "r E d", 0, "verb"},
      {"could{category=aux,subcat=modal} you{subcat=subj_obj} not{category=not} read", 3, nullptr, ok, "r i d"},
      {"I{subcat=subj} read books", 1, nullptr, ok, "r E d", 0, "verb"},  // no step decides before the last
      {"please read", 1, nullptr, ok, "r i d"},
      {"reads", 0, "read", ok, "r i d"},  // the match does not end the word
      {"read{category=noun}", 0, nullptr, ok, "r i d"},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(HomographsTest, ReadingsByTheWordsClass) {
  const Case cases[] = {
      {"lead{category=verb}", 0, nullptr, ok, "l i d", 0, "verb"},
      {"lead{category=noun}", 0, nullptr, ok, "l E d", 0, "noun"},
      {"lead pipes", 0, nullptr, ok, "l E d", 0, "noun"},                  // a metal word follows
      {"lead{category=noun} singer", 0, nullptr, ok, "l i d", 0, "noun"},  // a role word follows
      {"live{category=adj}", 0, nullptr, ok, "l Y v", 0, "adj"},
      {"live{category=verb}", 0, nullptr, ok, "l I v", 0, "verb"},
      {"live bait", 0, nullptr, ok, "l Y v", 0, "adj"},
      {"live cattle", 0, nullptr, ok, "l Y v", 0, "adj"},  // an animal word follows
      {"bow{category=verb}", 0, nullptr, ok, "b W", 0, "verb"},
      {"bow", 0, nullptr, ok, "b o"},
      {"bow down", 0, nullptr, ok, "b W", 0, "verb"},
      {"use{category=noun}", 0, nullptr, ok, "y u s"},
      {"use", 0, nullptr, ok, "y u z"},
      {"use the{category=det,subcat=def}", 0, nullptr, ok, "y u z", 0, "verb"},
      {"wind{category=noun}", 0, nullptr, ok, "w I n d"},
      {"wind up", 0, nullptr, ok, "w Y n d"},
      {"wound{category=noun}", 0, nullptr, ok, "w u n d"},
      {"he{subcat=subj,number=sg} wound", 1, nullptr, ok, "w W n d"},
      {"minute{category=noun}", 0, nullptr, ok, "m I n X t", 10},
      {"minute{category=adj}", 0, nullptr, ok, "m Y n u t", 21},
      {"a minute detail", 1, nullptr, ok, "m Y n u t", 21},
      {"close to home", 0, nullptr, ok, "k l o s"},
      {"the{subcat=def} close of{subcat=of}", 1, nullptr, ok, "k l o z"},
      {"close friends", 0, nullptr, ok, "k l o s"},
      {"tear up", 0, nullptr, ok, "t E r"},
      {"a tear", 1, nullptr, ok, "t i r"},
      {"won ton", 1, nullptr, ok, "t a@ n"},
      {"dove{category=noun}", 0, nullptr, ok, "d H v"},
      {"dove", 0, nullptr, ok, "d o v", 0, "verb"},
      {"louisville", 0, "louis", ok, "l u i"},
  };
  for (const Case& c : cases) check(c);
}

// Readings decided by a word beyond the neighbours: the one before the word before, the one after the next,
// and the walks along the phrase.
TEST_F(HomographsTest, ReadingsFromWordsBeyondTheNeighbours) {
  const Case cases[] = {
      {"took a{category=det,subcat=indef} bow", 2, nullptr, ok, "b W", 0, "noun"},
      {"close at hand", 0, nullptr, ok, "k l o s"},
      {"wear and tear", 2, nullptr, ok, "t E r"},
      {"wound its{category=det,subcat=poss} way", 0, nullptr, ok, "w W n d"},
      {"live from the studio", 0, nullptr, ok, "l Y v"},
      {"is{category=aux,subcat=be} not{category=not} live", 2, nullptr, ok, "l Y v", 0, "adj"},
      {"this{category=dem} very{subcat=very} minute", 2, nullptr, ok, "m I n X t", 10},
      {"would{category=aux,subcat=modal} have{category=aux,subcat=hav} you{subcat=subj_obj} read", 3, nullptr, ok,
       "r i d"},
      {"you{subcat=subj_obj} have{category=aux,subcat=hav} read", 2, nullptr, ok, "r E d", 0, "verb"},
      {"let{category=verb} him{subcat=subj_obj} read", 2, nullptr, ok, "r i d"},
      // A coordinator before or after read: the verbs on its far side give the tense.
      {"walk{category=verb,subcat=non} and{category=conj,subcat=coord} read", 2, nullptr, ok, "r i d", 0, "verb"},
      {"walked{category=verb,subcat=ed} and{category=conj,subcat=coord} read", 2, nullptr, ok, "r E d", 0, "verb"},
      {"they{category=pro,subcat=subj} read and{category=conj,subcat=coord} walk{category=verb,subcat=non}", 1, nullptr,
       ok, "r i d"},
      {"they{category=pro,subcat=subj} read and{category=conj,subcat=coord} walked{category=verb,subcat=ed}", 1,
       nullptr, ok, "r E d", 0, "verb"},
  };
  for (const Case& c : cases) check(c);
}

// A title written without its brackets (the player's spoken name "low hum live"): "live" ending its phrase
// after a word it cannot agree with as a verb names the recording. Wherever a subject may stand before it,
// or the phrase goes on, it stays the verb.
TEST_F(HomographsTest, LiveEndingATitleNamesTheRecording) {
  const Case cases[] = {
      {"low hum live", 2, nullptr, ok, "l Y v", 0, "adj"},  // an unclassed word before it
      {"stairway to heaven{category=noun,number=sg} live", 3, nullptr, ok, "l Y v", 0, "adj"},
      {"the{category=det} other{category=other} hum{category=noun,number=sg} live", 3, nullptr, ok, "l Y v", 0, "adj"},
      {"sounds good{category=adj} live", 2, nullptr, ok, "l Y v", 0, "adj"},
      {"live", 0, nullptr, ok, "l Y v", 0, "adj"},  // the word alone: a title or a label
      // A possible subject before it.
      {"birds{category=noun,number=pl} live", 1, nullptr, ok, "l I v", 0, "verb"},
      {"fish{category=noun,number=ambig} live", 1, nullptr, ok, "l I v", 0, "verb"},
      {"you{category=pro,subcat=subj,number=ambig} live", 1, nullptr, ok, "l I v", 0, "verb"},
      {"the{category=det} poor{category=adj} live", 2, nullptr, ok, "l I v", 0, "verb"},
      {"the{category=det} poor{category=noun_adj} live", 2, nullptr, ok, "l I v", 0, "verb"},
      {"women{category=noun,number=sg} live", 1, nullptr, ok, "l I v", 0, "verb"},  // the classes' singular
      // A singular noun that is its subject all the same.
      {"where does{category=aux,subcat=does} your{category=det,subcat=poss} brother{category=noun,number=sg} live", 4,
       nullptr, ok, "l I v", 0, "verb"},
      {"how{category=wh} the{category=det} other{category=other} half{category=noun,number=sg} live", 4, nullptr, ok,
       "l I v", 0, "verb"},
      {"kim and{category=conj,subcat=coord} pat live", 3, nullptr, ok, "l I v", 0, "verb"},
      {"let{category=verb} the{category=det} cat{category=noun,number=sg} live", 3, nullptr, ok, "l I v", 0, "verb"},
      // The phrase goes on after it, or the word rules took the lone word for a verb.
      {"hum{category=noun,number=sg} live{category=verb} here", 1, nullptr, ok, "l I v", 0, "verb"},
      {"live{category=verb}", 0, nullptr, ok, "l I v", 0, "verb"},
      // "long" opening the phrase: the wish, whatever follows.
      {"long{category=adj} live{category=noun} the{category=det} king", 1, nullptr, ok, "l I v", 0, "verb"},
      {"long{category=adj} live", 1, nullptr, ok, "l I v", 0, "verb"},
      {"a long{category=adj} live{category=adj} set", 2, nullptr, ok, "l Y v", 0, "adj"},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(HomographsTest, RootsInsideLongerWordsAndRulesThatRefuse) {
  const Case cases[] = {
      {"outlive", 0, "live", ok, "l I v"},
      {"alive", 0, "live", ok, "l Y v"},
      {"they mislead.", 1, "lead", ok, "l i d", 0, "undef"},  // no field changes
      {"inter", 0, nullptr, no, ""},
      {"interment", 0, "inter", ok, "I n t R", 21},
      {"tangier", 0, nullptr, no, ""},
      {"Tangier", 0, nullptr, ok, "t A n J i r", 21},
      {"polish", 0, nullptr, no, ""},
      {"Polish", 0, nullptr, no, ""},  // at the sentence start any word is capitalised
      {"the Polish", 1, nullptr, ok, "p o l X S"},
      {"unwind", 0, "wind", ok, "w Y n d"},
      {"house", 0, nullptr, ok, "h W s"},
      {"newspaper", 0, "news", ok, "n GAP u s"},
      {"news", 0, nullptr, ok, "n GAP u z"},
      {"vice", 0, nullptr, ok, "v Y s"},
      {"kilos", 0, "kilo", ok, "k i l o"},
      {"kilometer", 0, "kilo", ok, "k I l x"},
      {"overalls", 0, "overall", ok, "o v R c l", 102},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(HomographsTest, MobileInsideAWordIsLookedUpAsARoot) {
  SentenceChart& s = drawn("automobile");
  MarkCell wordStart = mark(s.wordStart(0)), wordEnd = mark(s.wordEnd(0));
  MarkCell start = mark(before("mobile")), end = wordEnd;
  p.dictLookupLevel.value = 2;
  EXPECT_EQ(homographRuleSet(p, start, end, wordStart, wordEnd), kProcSuccess);
  EXPECT_EQ(phones(start, end), "m o b i l");
  EXPECT_EQ(p.exceptionStressPattern.value, 0);
}

TEST_F(HomographsTest, ProbeModeAndAFailedRuleLeaveTheChart) {
  SentenceChart& s = drawn("to{subcat=inf} read");
  const std::string chart = chartDump(p);
  MarkCell a = mark(s.wordStart(1)), b = mark(s.wordEnd(1));
  p.exceptionLookupOnly.value = 1;
  EXPECT_EQ(homographRuleSet(p, a, b, a, b), kProcSuccess);
  EXPECT_EQ(chartDump(p), chart);

  // A rule that fails after the arguments were copied leaves the match marks on
  // them (only the failing statement's assignments are undone); the chart is unchanged.
  p.exceptionLookupOnly.value = 0;
  SentenceChart& inter = drawn("inter");
  const std::string before = chartDump(p);
  MarkCell c = mark(inter.wordStart(0)), d = mark(inter.wordEnd(0));
  EXPECT_EQ(homographRuleSet(p, c, d, c, d), kProcFailure);
  EXPECT_EQ(chartDump(p), before);
  EXPECT_EQ(markNode(p, p.matchStartMark), inter.wordStart(0));
  EXPECT_EQ(markNode(p, p.matchWordEndMark), inter.wordEnd(0));
}

}  // namespace
}  // namespace miravel::tts::test
