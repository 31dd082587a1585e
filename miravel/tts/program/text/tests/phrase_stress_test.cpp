// Phrase stress and accents: one-word phrases, the nucleus, the accent value it takes from the phrase's
// nuclear tone, and the words before the nucleus that lose their stress.
#include "miravel/tts/program/text/phrase_stress.h"

#include "miravel/tts/program/wordclass/services.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class PhraseStressTest : public TextFixture {
 protected:
  // Words "w0 w1 ..." with the given stress levels (and annotations), in phrases of the given sizes;
  // the phrases' nuclear tones and types.
  SentenceChart& draw(const std::vector<int>& levels, const std::vector<const char*>& annots,
                      const std::vector<int>& sizes, const std::vector<const char*>& tones, const char* type = ".") {
    std::string text;
    std::size_t word = 0;
    for (std::size_t ph = 0; ph < sizes.size(); ++ph) {
      if (ph > 0) text += " |";
      for (int i = 0; i < sizes[ph]; ++i, ++word) {
        if (!text.empty() && text.back() != '|') text += ' ';
        text += "w" + std::string(1, static_cast<char>('a' + word)) + "{stress_level=" + std::to_string(levels[word]) +
                (annots.empty() ? "" : std::string(",annot=") + annots[word]) + "}";
      }
    }
    EXPECT_EQ(ruleResetSentence(p), 1);
    chart_ = std::make_unique<SentenceChart>(p, text);
    for (std::size_t ph = 0; ph < sizes.size(); ++ph) {
      std::string start = "c" + std::to_string(phraseStartChar(sizes, ph));
      chart_->builder().set("inton_phr", start, "nuc_tone", tones[ph]).set("inton_phr", start, "type", type);
    }
    EXPECT_TRUE(chart_->build()) << chart_->error();
    return *chart_;
  }
  // Each word is two characters and a blank; "|" is no character.
  static int phraseStartChar(const std::vector<int>& sizes, std::size_t ph) {
    int words = 0;
    for (std::size_t i = 0; i < ph; ++i) words += sizes[i];
    return words * 3;
  }
  std::vector<int> levels(SentenceChart& s) {
    std::vector<int> out;
    for (int i = 0; i < s.wordCount(); ++i) out.push_back(static_cast<std::int16_t>(field(s.word(i), "stress_level")));
    return out;
  }
  std::string accents(SentenceChart& s) {
    std::string out;
    for (int i = 0; i < s.wordCount(); ++i) {
      const StreamDesc& w = p.stream(kStreamWord);
      int f = findField(w, "acc_valu");
      out += (out.empty() ? "" : " ") + formatFieldValue(w.fields[f], fieldGet(w, f, s.word(i)->record));
    }
    return out;
  }
  void annotate(SentenceChart& s, int phrase) {
    MarkCell a = s.mark(s.phraseStart(phrase)), b = s.mark(s.phraseEnd(phrase));
    ASSERT_EQ(annotatePhraseWords(p, a, b), kProcSuccess);
    EXPECT_TRUE(stackAtBase(p));
  }

 private:
  std::unique_ptr<SentenceChart> chart_;
};

TEST_F(PhraseStressTest, OneWordPhrases) {
  struct Case {
    int level;
    const char* annot;
    const char* tone;
    int after;
  } cases[] = {
      {-1, "none", "none", 0},   {3, "none", "none", 3}, {3, "none", "noneZero", 0},
      {3, "str", "noneZero", 3}, {-2, "none", "H", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tone) + " " + std::to_string(c.level));
    SentenceChart& s = draw({c.level}, {c.annot}, {1}, {c.tone});
    annotate(s, 0);
    EXPECT_EQ(levels(s)[0], c.after);
  }
}

TEST_F(PhraseStressTest, AToneOfNoneZeroLowersTheWholePhraseAndOthersGoToTheWordRules) {
  int wordRules = 0;
  ScopedDouble rules(wordclass::runWordClassRules, [&](RuleProgram&, MarkCell&, MarkCell&) {
    ++wordRules;
    return kProcSuccess;
  });
  SentenceChart& s = draw({3, -1, 5}, {"none", "none", "str"}, {3}, {"noneZero"});
  annotate(s, 0);
  EXPECT_EQ(levels(s), (std::vector<int>{0, -1, 5}));
  EXPECT_EQ(accents(s), "h h h");  // no nucleus, no accent
  EXPECT_EQ(wordRules, 0);

  SentenceChart& t = draw({3, 3}, {}, {2}, {"H"});
  annotate(t, 0);
  EXPECT_EQ(wordRules, 1);
}

TEST_F(PhraseStressTest, TheNucleusIsTheLastStressedWordOfThePhrase) {
  struct Case {
    std::vector<int> levels;
    std::vector<const char*> annots;
    std::vector<int> after;
    const char* tone;
  } cases[] = {
      {{3, 3, 3}, {}, {3, 3, 5}, "H"},
      {{5, 3, 3}, {}, {5, 3, 3}, "H"},             // a word at 5 already is the nucleus
      {{3, 0, -1}, {}, {5, 0, -1}, "H"},           // the last one above 0
      {{0, 0, -1}, {}, {0, 5, -1}, "H"},           // else the last one at 0 or more
      {{-1, -2}, {}, {-1, 5}, "H"},                // else the last one not annotated stressed
      {{0, -1}, {"str", "str"}, {0, -1}, "none"},  // none: the phrase loses its tone
  };
  for (const Case& c : cases) {
    SentenceChart& s = draw(c.levels, c.annots, {static_cast<int>(c.levels.size())}, {"H"});
    annotate(s, 0);
    EXPECT_EQ(levels(s), c.after);
    EXPECT_EQ(field(s.phrase(0), "nuc_tone"), value(kStreamIntonPhr, "nuc_tone", c.tone));
  }
}

// The nucleus is looked for inside the phrase only; a phrase of str-annotated words at levels of 0 or
// less takes none from the phrase before, and loses its tone.
TEST_F(PhraseStressTest, APhraseWithoutACandidateTakesNoNucleusFromThePhraseBefore) {
  SentenceChart& s = draw({3, 3, 0, -1}, {"none", "none", "str", "str"}, {2, 2}, {"H", "H"});
  annotate(s, 1);
  EXPECT_EQ(levels(s), (std::vector<int>{3, 3, 0, -1}));
  EXPECT_EQ(field(s.phrase(1), "nuc_tone"), value(kStreamIntonPhr, "nuc_tone", "none"));
  EXPECT_EQ(field(s.phrase(0), "nuc_tone"), value(kStreamIntonPhr, "nuc_tone", "H"));
}

TEST_F(PhraseStressTest, TheNucleusTakesTheAccentOfTheNuclearTone) {
  struct Case {
    const char* tone;
    const char* annot;
    const char* accents;
  } cases[] = {
      {"H", "none", "h h"},   {"L", "none", "h l"}, {"LSH", "none", "h lsh"}, {"HLS", "none", "h hls"},
      {"smH", "none", "h h"}, {"L", "acc", "h h"},  {"L", "str_acc", "h h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tone) + " " + c.annot);
    SentenceChart& s = draw({3, 3}, {"none", c.annot}, {2}, {c.tone});
    // The accent value is only ever set: start the words without one.
    for (int i = 0; i < 2; ++i)
      fieldSet(p.stream(kStreamWord), findField(p.stream(kStreamWord), "acc_valu"), s.word(i)->record, 0);
    annotate(s, 0);
    EXPECT_EQ(accents(s), c.accents);
  }
}

TEST_F(PhraseStressTest, AQuestionLowersTheWordJustBeforeTheNucleus) {
  for (const char* type : {"?", "??"}) {
    SentenceChart& s = draw({3, 3, 3}, {}, {3}, {"L"}, type);
    annotate(s, 0);
    EXPECT_EQ(levels(s), (std::vector<int>{3, 0, 5})) << type;
  }
  SentenceChart& s = draw({3, 3, 3}, {}, {3}, {"L"}, ".");
  annotate(s, 0);
  EXPECT_EQ(levels(s), (std::vector<int>{3, 3, 5}));
}

TEST_F(PhraseStressTest, ANucleusAboveFiveTakesTheStressOfTheWordsBeforeIt) {
  struct Case {
    std::vector<int> levels;
    std::vector<int> after;
  } cases[] = {
      {{3, 0, 6}, {0, 0, 6}},              // W1 at 0 or less: W2 is lowered
      {{3, 3, 6}, {3, 0, 6}},              // else W1
      {{3, 5, 6}, {3, 5, 6}},              // W1 at 5: nothing
      {{3, 5, 3, 3, 7}, {3, 5, 0, 0, 7}},  // above 6: leftwards down to the first word at 5
      {{3, 3, 7}, {3, 0, 7}},              // the first word of the stream keeps its level
  };
  for (const Case& c : cases) {
    SentenceChart& s = draw(c.levels, {}, {static_cast<int>(c.levels.size())}, {"H"});
    annotate(s, 0);
    EXPECT_EQ(levels(s), c.after);
  }
}

TEST_F(PhraseStressTest, TheWordRulesGiveBreakPrioritiesForEveryPhraseWithANucleus) {
  std::vector<std::string> asked;
  ScopedDouble priority(wordclass::invokeSetBreakPriority,
                        [&](RuleProgram& prog, MarkCell&, MarkCell&, MarkCell& nucStart, MarkCell& nucEnd) {
                          asked.push_back(inpLetters(prog, markNode(prog, nucStart), markNode(prog, nucEnd)));
                          return kProcSuccess;
                        });
  SentenceChart& s = draw({3, 3, 3, 3}, {}, {2, 2}, {"H", "noneZero"});
  annotate(s, 0);
  annotate(s, 1);
  EXPECT_EQ(asked, (std::vector<std::string>{"wb"}));
}

TEST_F(PhraseStressTest, CappingLowersOnlyWordsAboveTheLevel) {
  SentenceChart& s = draw({5, 1, -1}, {}, {3}, {"H"});
  for (int i = 0; i < 3; ++i) {
    MarkCell m = s.mark(s.wordStart(i));
    ShortCell level(0);
    ASSERT_EQ(capWordStressLevel(p, m, level), kProcSuccess);
  }
  EXPECT_EQ(levels(s), (std::vector<int>{0, 0, -1}));
}

}  // namespace
}  // namespace miravel::tts::test
