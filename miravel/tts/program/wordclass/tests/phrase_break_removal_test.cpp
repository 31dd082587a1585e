// Phrase breaks that go and breaks that stay: tag words, titles, repeated intensifiers, adjective series
// and place names; the joined phrase and the neighbour marks.
#include "miravel/tts/program/wordclass/phrase_break_removal.h"
#include "miravel/tts/program/chart.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

class PhraseBreakRemovalTest : public WordClassFixture {
 protected:
  // The inton_phr tokens of the chart.
  int phrases() {
    int count = 0;
    for (ChartNode* n = chart->phraseStart(0); n;) {
      if (n->isSync) {
        SyncNode* s = asSync(n);
        n = s->takesPart(kStreamIntonPhr) ? s->fwd[kStreamIntonPhr] : nullptr;
      } else {
        ++count;
        n = asToken(n)->end;
      }
    }
    return count;
  }
  // Runs the removal on each break in turn, from the left, as the sentence analysis does.
  int removeEachBreak(const char* text) {
    draw(text);
    std::vector<SyncNode*> breaks;
    for (int i = 0; i + 1 < chart->phraseCount(); ++i) breaks.push_back(chart->phraseEnd(i));
    for (SyncNode* b : breaks) {
      MarkCell m = mark(b);
      removeUnwantedPhraseBreaks(p, m);
    }
    EXPECT_TRUE(stackAtBase(p)) << text;
    return phrases();
  }
};

TEST_F(PhraseBreakRemovalTest, TagWordsTitlesAndRepeatedIntensifiers) {
  struct Case {
    const char* text;
    int phrases;  // left afterwards
  } cases[] = {
      {"I like it,| too.", 1},
      {"Come in,| please.", 1},
      {"Not me,| either.", 1},
      {"I want a,| tool.", 2},  // the phrase must end right after the letters
      {"Come in,| please now.", 2},
      {"Sammy Davis,| Junior.", 1},
      {"Sammy Davis,| junior.", 2},  // the title needs its capital
      {"very{subcat=very},| very{subcat=very} good", 1},
      {"very{subcat=very},| very good{category=adj}", 2},  // and the later rules are not tried
      {"really,| really good", 1},
      {"really,| truly good", 2},
      {"many,| many years", 1},
      {"many,| more years", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(removeEachBreak(c.text), c.phrases) << c.text;
}

TEST_F(PhraseBreakRemovalTest, AdjectivesBeforeTheirNoun) {
  struct Case {
    const char* text;
    int phrases;
  } cases[] = {
      {"a big{category=adj},| red{category=adj},| shiny{category=adj} ball{category=noun} rolled", 1},
      {"a big{category=adj},| red{category=adj} thing", 1},  // an undef word serves as the noun
      {"it is big{category=adj},| red{category=adj}.", 2},   // the sentence ends after the last adjective
      {"a big{category=adj},| red{category=adj},| and ugly", 3},
      {"a big{category=adj},| slowly{category=adv} moving", 2},
      // After an adjective the place names are not tried, even when nothing is removed.
      {"Big{category=adj},| Texas{category=adj}.", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(removeEachBreak(c.text), c.phrases) << c.text;
}

TEST_F(PhraseBreakRemovalTest, APlaceNameAfterACapitalisedWord) {
  struct Case {
    const char* text;
    int phrases;
  } cases[] = {
      {"Austin,| Texas is big.", 1},
      {"Portland,| New Hampshire is small.", 1},
      {"Texas,| Alabama and Utah.", 2},  // the word before is a place name itself
      {"York,| New York City.", 2},
      {"The University of Texas,| Austin.", 2},  // Austin is no place name of the lists
      {"The University of Moon,| Texas.", 2},
      {"The Moon,| Texas.", 1},
      {"Austin,| texas is big.", 2},  // the name needs its capital
      {"austin,| Texas is big.", 2},  // so does the word before
      {"Washington,| Dee Cea.", 2},
      {"Portland,| New Hat.", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(removeEachBreak(c.text), c.phrases) << c.text;
}

TEST_F(PhraseBreakRemovalTest, TheJoinedPhraseKeepsTheLaterPhrasesTypeAndTones) {
  draw("Austin,| Texas is big?");
  const StreamDesc& phr = p.stream(kStreamIntonPhr);
  fieldSet(phr, chart::kPhraseType, chart->phrase(1)->record, names::value<"inton_phr", "type", "?">);
  fieldSet(phr, chart::kPhraseBoundTone, chart->phrase(1)->record, names::value<"inton_phr", "bound_tone", "hb">);
  MarkCell b = mark(chart->phraseEnd(0));
  EXPECT_EQ(removeUnwantedPhraseBreaks(p, b), kProcSuccess);
  ASSERT_EQ(phrases(), 1);
  TokenNode* joined = asToken(chart->phraseStart(0)->fwd[kStreamIntonPhr]);
  EXPECT_EQ(fieldGet(phr, chart::kPhraseType, joined->record), (names::value<"inton_phr", "type", "?">));
  EXPECT_EQ(fieldGet(phr, chart::kPhraseBoundTone, joined->record), (names::value<"inton_phr", "bound_tone", "hb">));
  EXPECT_EQ(joined->end, chart->phraseEnd(1));
}

TEST_F(PhraseBreakRemovalTest, WithNoWordOnOneSideTheBreakStays) {
  // The neighbour marks hold no position and the break stays.
  draw("Austin,|.");
  setMarkNode(p, p.nextWordStartMark, chart->wordStart(0));
  setMarkNode(p, p.nextWordEndMark, chart->wordEnd(0));
  MarkCell b = mark(chart->phraseEnd(0));
  EXPECT_EQ(removeUnwantedPhraseBreaks(p, b), kProcFailure);
  EXPECT_EQ(phrases(), 2);
  EXPECT_EQ(markNode(p, p.nextWordStartMark), nullptr);
  EXPECT_EQ(markNode(p, p.nextWordEndMark), nullptr);
  EXPECT_EQ(markNode(p, p.prevWordStartMark), chart->wordStart(0));
}

TEST_F(PhraseBreakRemovalTest, TheBoundaryThatEndsTheSentenceStays) {
  // The sentence analysis hands the sentence's last boundary too; the next sentence's "Please" is no tag.
  draw("I came.| Please.");
  setMarkNode(p, p.sentenceEndMark, chart->wordEnd(1));
  MarkCell b = mark(chart->phraseEnd(0));
  EXPECT_EQ(removeUnwantedPhraseBreaks(p, b), kProcFailure);
  EXPECT_EQ(phrases(), 2);
}

TEST_F(PhraseBreakRemovalTest, PlaceNameTests) {
  struct Case {
    const char* text;
    int word;
    int start, end;  // the answers of testPlaceNameStart and testPlaceNameEnd
  } cases[] = {
      {"Texas", 0, kProcSuccess, kProcSuccess},
      {"texas", 0, kProcFailure, kProcSuccess},  // only the start asks for a capital
      {"New York", 0, kProcSuccess, kProcFailure},
      {"New York", 1, kProcFailure, kProcSuccess},
      {"New| York", 0, kProcFailure, kProcFailure},  // not across a phrase boundary
      {"Austin", 0, kProcFailure, kProcFailure},
  };
  for (const Case& c : cases) {
    draw(c.text);
    MarkCell a = startOf(c.word), b = endOf(c.word);
    EXPECT_EQ(testPlaceNameStart(p, a, b), c.start) << c.text << " " << c.word;
    EXPECT_EQ(testPlaceNameEnd(p, a, b), c.end) << c.text << " " << c.word;
  }
  draw("New Hampshire");
  MarkCell a = startOf(0), b = endOf(0);
  ASSERT_EQ(testPlaceNameStart(p, a, b), kProcSuccess);
  EXPECT_EQ(markNode(p, p.nextWordStartMark), chart->wordStart(1));  // the second word of the name
  EXPECT_EQ(markNode(p, p.nextWordEndMark), chart->wordEnd(1));
}

}  // namespace
}  // namespace miravel::tts::test
