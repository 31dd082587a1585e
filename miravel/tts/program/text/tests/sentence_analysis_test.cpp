// Sentence and phrase analysis: phrase tokens with their type, tones, break index and pause; break
// candidates of long phrases and breaks by priority; questions, exclamations and quotations; pauses an
// annotation wrote; the word counts.
#include "miravel/tts/program/text/sentence_analysis.h"

#include "miravel/tts/program/wordclass/services.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

constexpr int kPauseKey = keys::phone("#");

class SentenceAnalysisTest : public TextFixture {
 protected:
  struct Phrase {
    std::string words, type, nuc, phr, bound;
    int bk, pause;  // pause: ms of the "#" phone after the phrase, -1 none
  };
  // The phrases of the chart with their words and the pause phone that follows each.
  std::vector<Phrase> phrases() {
    std::vector<Phrase> out;
    const StreamDesc& ph = p.stream(kStreamIntonPhr);
    auto name = [&](TokenNode* t, const char* f) {
      int i = findField(ph, f);
      return formatFieldValue(ph.fields[i], fieldGet(ph, i, t->record));
    };
    std::vector<TokenNode*> list = tokens(kStreamIntonPhr);
    for (std::size_t i = 0; i < list.size(); ++i) {
      TokenNode* t = list[i];
      Phrase x{"",
               name(t, "type"),
               name(t, "nuc_tone"),
               name(t, "phr_tone"),
               name(t, "bound_tone"),
               fieldGet(ph, findField(ph, "bk_index"), t->record),
               -1};
      for (TokenNode* w : tokens(kStreamWord))
        if (!chartPrecedes(p, w->start, t->start) && chartPrecedes(p, w->start, t->end))
          x.words += (x.words.empty() ? "" : " ") + inpLetters(p, w->start, w->end);
      SyncNode* next = i + 1 < list.size() ? list[i + 1]->start : nullptr;
      for (TokenNode* f : tokens(kStreamPhone))
        if (fieldGet(p.stream(kStreamPhone), 0, f->record) == kPauseKey && !chartPrecedes(p, f->start, t->start) &&
            (!next || chartPrecedes(p, f->start, next)))
          x.pause = field(f, "duration");
      out.push_back(x);
    }
    return out;
  }
  // A field of phraseTemplate by its value name.
  std::string templateValue(const char* f) {
    const StreamDesc& ph = p.stream(kStreamIntonPhr);
    int i = findField(ph, f);
    return formatFieldValue(ph.fields[i], fieldGet(ph, i, p.phraseTemplate.rec));
  }
  std::string shape() {
    std::string out;
    for (const Phrase& x : phrases())
      out += "[" + x.words + "] " + x.type + " " + x.nuc + " " + x.phr + " " + x.bound + " " + std::to_string(x.bk) +
             " " + std::to_string(x.pause) + "\n";
    return out;
  }
};

TEST_F(SentenceAnalysisTest, SentencesBecomePhrasesWithTheirTypeTonesAndPause) {
  struct Case {
    const char* text;
    const char* shape;
  } cases[] = {
      {"Hello.", "[hello] . H l lb 2 400\n"},  // one word: only the final phrase
      {"Is it raining?", "[is it raining] ? L h hb 2 400\n"},
      {"Really?!", "[really] ?? L h hb 2 400\n"},
      {"Stop!", "[stop] ! H l lb 2 400\n"},
      {"Stop!!", "[stop] !! H l lb 2 400\n"},
      {"Yes, it is.", "[yes] , H l lb 1 150\n[it is] . H l lb 2 400\n"},
      {"One; two.", "[one] ; H l lb 1 250\n"},  // a semicolon closes the unit
      {"no stop at the end", "[no stop at the end] . H l lb 2 400\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset();
    phase(c.text);
    EXPECT_EQ(shape(), c.shape);
    EXPECT_EQ(p.punctClass.value, 0);
  }
}

TEST_F(SentenceAnalysisTest, ExclamationsAndLongQuestionsGetAWindowSize) {
  struct Case {
    const char* text;
    int window;
  } cases[] = {{"Really?!", 7}, {"Stop!", 8}, {"Stop!!", 10}, {"Go.", 0}};
  for (const Case& c : cases) {
    reset();
    phase(c.text);
    ASSERT_EQ(tokens(kStreamIntonPhr).size(), 1u);
    EXPECT_EQ(field(tokens(kStreamIntonPhr)[0], "wind_size"), c.window) << c.text;
  }
}

TEST_F(SentenceAnalysisTest, WhAndAlternativeQuestionsComeFromTheWordRules) {
  struct Case {
    bool wh, alt;
    const char* type;
  } cases[] = {{true, false, "wh?"}, {false, true, "alt?"}, {true, true, "wh?"}, {false, false, "?"}};
  for (const Case& c : cases) {
    ScopedDouble wh(wordclass::testWhQuestion, [&](RuleProgram&, MarkCell&) { return c.wh ? 0 : 94; });
    ScopedDouble alt(wordclass::testAlternativeQuestion,
                     [&](RuleProgram&, MarkCell&, MarkCell&) { return c.alt ? 0 : 94; });
    reset();
    phase("Where is it?");
    ASSERT_EQ(phrases().size(), 1u);
    EXPECT_EQ(phrases()[0].type, c.type);
  }
}

// A question that ends inside a quotation (class 3: the sentence goes on) gives the next boundary its
// break type and a 50 ms pause; without the quotation marks nothing changes.
TEST_F(SentenceAnalysisTest, AQuotedQuestionThatDoesNotEndTheSentenceGivesAShortPause) {
  phase("\"Is it?\" he asked.");
  std::vector<Phrase> x = phrases();
  ASSERT_EQ(x.size(), 2u) << shape();
  EXPECT_EQ(x[0].type, "?");
  EXPECT_EQ(x[0].pause, 50);
  EXPECT_EQ(x[1].nuc, "noneZero");  // break type 4 on the next boundary
  EXPECT_EQ(x[1].bound, "hb");

  reset();
  phase("Is it? he asked.");
  x = phrases();
  ASSERT_EQ(x.size(), 2u) << shape();
  EXPECT_EQ(x[0].pause, 150);
  EXPECT_EQ(x[1].nuc, "H");
}

TEST_F(SentenceAnalysisTest, OnlyLongPhrasesAreOfferedAnAdjectiveBreak) {
  std::vector<std::string> coordination, adjective;
  ScopedDouble coord(wordclass::testCoordinationBreak, [&](RuleProgram& prog, MarkCell& a, MarkCell& b, ShortCell&) {
    coordination.push_back(inpLetters(prog, markNode(prog, a), markNode(prog, b)));
    return kProcFailure;
  });
  ScopedDouble adj(wordclass::testAdjectivePhraseBreak, [&](RuleProgram& prog) {
    adjective.push_back(inpLetters(prog, markNode(prog, prog.wordStartMark), markNode(prog, prog.wordEndMark)));
    return kProcFailure;
  });
  phase("one two three four five six.");
  EXPECT_EQ(coordination.size(), 6u);
  EXPECT_TRUE(adjective.empty());  // under 7 words

  reset();
  coordination.clear();
  phase("one two-three four- five six seven eight nine.");  // " - " would close a phrase
  // A word after "-", directly or after one space, is never a candidate.
  EXPECT_EQ(coordination, (std::vector<std::string>{"one", "two", "four", "six", "seven", "eight", "nine"}));
  // Two words at least must follow up to the phrase's end.
  EXPECT_EQ(adjective, (std::vector<std::string>{"one", "two", "four", "six", "seven", "eight"}));
}

// Each break walk starts with the neighbour marks cleared, so a mark left from an earlier sentence
// never reaches the word rules.
TEST_F(SentenceAnalysisTest, TheBreakWalksStartWithoutNeighbourMarks) {
  SentenceChart& old = sentence("earlier words");
  setMarkNode(p, p.prevWordStartMark, old.wordStart(0));
  setMarkNode(p, p.nextWord2EndMark, old.wordEnd(1));
  reset();
  setMarkNode(p, p.prevWordStartMark, p.work->chartStart);
  int seen = 0;
  auto check = [&](RuleProgram& prog) {
    ++seen;
    EXPECT_EQ(markNode(prog, prog.prevWordStartMark), nullptr);
    EXPECT_EQ(markNode(prog, prog.nextWord2EndMark), nullptr);
  };
  ScopedDouble remove(wordclass::removeUnwantedPhraseBreaks, [&](RuleProgram& prog, MarkCell&) {
    check(prog);
    return kProcFailure;
  });
  ScopedDouble coord(wordclass::testCoordinationBreak, [&](RuleProgram& prog, MarkCell&, MarkCell&, ShortCell&) {
    check(prog);
    return kProcFailure;
  });
  phase("one, two three four.");
  EXPECT_GT(seen, 2);
}

// Conflict 19: closing a unit gives the pronunciation text its span, from the chart start to the unit's end.
TEST_F(SentenceAnalysisTest, ClosingAUnitSetsTheSpanOfItsText) {
  phase("Hello there. Next", false);
  EXPECT_EQ(p.unitOpenFlag.value, 1);
  EXPECT_EQ(markNode(p, p.chunkTextStart), markNode(p, p.chartStartMark));
  EXPECT_EQ(markNode(p, p.chunkTextEnd), markNode(p, p.chunkInputEndMark));
  EXPECT_EQ(markNode(p, p.chunkInputEndMark), before(12));
  for (int s = kStreamInp; s <= kStreamMs; ++s) EXPECT_TRUE(before(12)->takesPart(s)) << s;
  // The count token was split there.
  EXPECT_TRUE(before(12)->takesPart(kStreamCharCount));
}

// Conflict 15: the break state moves on after every phrase and at every chunk set-up.
TEST_F(SentenceAnalysisTest, TheBreakStateMovesOnAfterEachPhrase) {
  fieldSet(p.stream(kStreamIntonPhr), 0, p.phraseTemplate.rec, 4);
  p.nextBreakType.value = 2;
  p.pauseDuration.value = 400;
  ASSERT_EQ(advanceBreakState(p), kProcSuccess);
  EXPECT_EQ(p.lastPhraseNumber.value, 4);
  EXPECT_EQ(p.breakType.value, 2);
  EXPECT_EQ(p.nextBreakType.value, 0);
  EXPECT_EQ(p.pauseDuration.value, 150);
  EXPECT_EQ(fieldGet(p.stream(kStreamIntonPhr), findField(p.stream(kStreamIntonPhr), "type"), p.phraseTemplate.rec),
            value(kStreamIntonPhr, "type", ","));
}

TEST_F(SentenceAnalysisTest, ALongPhraseIsBrokenBeforeTheWordsTheWordRulesGiveAPriority) {
  // The word rules give "and" the priority 1 (a coordination).
  ScopedDouble coord(wordclass::testCoordinationBreak, [&](RuleProgram& prog, MarkCell& a, MarkCell& b, ShortCell& s) {
    if (inpLetters(prog, markNode(prog, a), markNode(prog, b)) != "and") return kProcFailure;
    s.value = 1;
    return kProcSuccess;
  });
  phase("the dogs barked and the cats ran off.");
  std::vector<Phrase> x = phrases();
  ASSERT_EQ(x.size(), 2u) << shape();
  EXPECT_EQ(x[0].words, "the dogs barked");
  EXPECT_EQ(x[0].bound, "hb");
  EXPECT_EQ(x[0].pause, 150);
  EXPECT_EQ(x[1].words, "and the cats ran off");
  std::vector<TokenNode*> w = tokens(kStreamWord);
  EXPECT_EQ(field(w[3], "brk_priority"), 1);
  // The pause has a place of its own: two gap characters before the word.
  EXPECT_NE(inp().find(" __and"), std::string::npos) << inp();
}

TEST_F(SentenceAnalysisTest, APauseAnAnnotationWroteIsNotDoubledAndKeepsItsLength) {
  ChartBuilder b(p);
  b.add("phone", "^ () A '#' B () C '#' D");
  b.set("phone", "A", "manner_of_artic", "AP").set("phone", "A", "duration", "300");
  b.set("phone", "C", "duration", "150");
  ASSERT_TRUE(b.build()) << b.error();
  // insertBoundaryPause: after the annotation's pause nothing is inserted, and the length goes back.
  p.pauseDuration.value = 50;
  MarkCell c = mark(b.node("B")), d = mark(b.node("B"));
  setMarkNode(p, c, b.node("A"));
  ASSERT_EQ(insertBoundaryPause(p, c, d), kProcSuccess);
  EXPECT_EQ(tokens(kStreamPhone).size(), 2u);
  EXPECT_EQ(p.pauseDuration.value, 150);
  // setPauseDuration: the pause one empty step left of the boundary takes the length, unless the
  // annotation wrote it; no empty step, or no pause there, changes nothing.
  struct Case {
    const char* at;
    std::int32_t annotated, plain;
  } cases[] = {{"B", 300, 150}, {"C", 300, 150}, {"D", 300, 150}, {"A", 300, 150}};
  for (const Case& k : cases) {
    MarkCell m = mark(b.node(k.at));
    ShortCell ms(90);
    ASSERT_EQ(setPauseDuration(p, m, ms), kProcSuccess);
    EXPECT_EQ(field(tokens(kStreamPhone)[0], "duration"), k.annotated) << k.at;
    EXPECT_EQ(field(tokens(kStreamPhone)[1], "duration"), k.plain) << k.at;
  }
  ChartBuilder e(p);
  ASSERT_EQ(ruleResetSentence(p), 1);
  e.add("phone", "^ () A '#' B () C x D");
  ASSERT_TRUE(e.build()) << e.error();
  MarkCell m = mark(e.node("C"));
  ShortCell ms(90);
  ASSERT_EQ(setPauseDuration(p, m, ms), kProcSuccess);
  EXPECT_EQ(field(tokens(kStreamPhone)[0], "duration"), 90);
}

// A pause an annotation wrote further back, with a word after it, does not stand for the closing pause.
TEST_F(SentenceAnalysisTest, APauseAnAnnotationWroteWordsBackLeavesTheClosingPauseInPlace) {
  ChartBuilder b(p);
  b.add("phone", "^ () A '#' B () D").add("word", "^ () B 1 C () D");
  b.set("phone", "A", "manner_of_artic", "AP").set("phone", "A", "duration", "300");
  ASSERT_TRUE(b.build()) << b.error();
  p.pauseDuration.value = 400;
  MarkCell c = mark(b.node("C")), d = mark(b.node("D"));
  ASSERT_EQ(insertBoundaryPause(p, c, d), kProcSuccess);
  std::vector<TokenNode*> pauses = tokens(kStreamPhone);
  ASSERT_EQ(pauses.size(), 2u);
  EXPECT_EQ(field(pauses[1], "duration"), 400);
  EXPECT_EQ(p.pauseDuration.value, 150);
}

// The comma of the pause is looked for inside the phrase only.
TEST_F(SentenceAnalysisTest, NoPauseLandsInAnEarlierPhrase) {
  phase("one, two three four", false);
  std::vector<TokenNode*> w = tokens(kStreamWord);
  ASSERT_EQ(w.size(), 4u);
  const std::size_t pausesBefore = tokens(kStreamPhone).size();
  MarkCell a = mark(w[1]->start), b = mark(w[2]->end);
  ASSERT_EQ(insertCommaPhraseBreak(p, a, b), kProcSuccess);
  EXPECT_EQ(tokens(kStreamPhone).size(), pausesBefore);
  EXPECT_TRUE(w[3]->start->takesPart(kStreamIntonPhr));  // the break itself is placed
  // With the comma inside the phrase the pause is there.
  MarkCell c = mark(w[0]->start), d = mark(w[0]->end);
  ASSERT_EQ(insertCommaPhraseBreak(p, c, d), kProcSuccess);
  EXPECT_EQ(tokens(kStreamPhone).size(), pausesBefore + 1);
}

TEST_F(SentenceAnalysisTest, BreakTypesSetTheTonesOfThePhraseTheyClose) {
  struct Case {
    int type;
    int module;
    bool longTail;
    const char* nuc;
    const char* bound;
    const char* phr;
  } cases[] = {
      {1, 1, false, "noneZero", "hb", "l"}, {1, 1, true, "H", "lb", "l"},         {1, 2, false, "H", "lb", "l"},
      {2, 1, true, "noneZero", "lb", "l"},  {4, 1, false, "noneZero", "hb", "h"}, {4, 1, true, "none", "lb", "l"},
      {3, 1, false, "none", "hb", "l"},     {3, 3, false, "H", "lb", "l"},        {0, 1, false, "H", "lb", "l"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.module) + (c.longTail ? " long" : ""));
    reset();
    readAll(c.longTail ? "a b c d e f g h" : "a b c");
    MarkCell from = at(0), to = at(inpTokens().size());
    ASSERT_EQ(text::runTextPhase(p, from, to), kProcSuccess);  // words (the text is not exhausted)
    ShortCell plain(0);
    ASSERT_EQ(selectPhraseTemplate(p, plain), kProcSuccess);
    p.breakType.value = static_cast<std::int16_t>(c.type);
    p.moduleSelector.value = static_cast<std::int16_t>(c.module);
    MarkCell a = mark(tokens(kStreamWord)[0]->start);
    ASSERT_EQ(applyBreakTypeTones(p, a), kProcSuccess);
    EXPECT_EQ(p.breakType.value, 0);
    EXPECT_EQ(templateValue("nuc_tone"), c.nuc);
    EXPECT_EQ(templateValue("bound_tone"), c.bound);
    EXPECT_EQ(templateValue("phr_tone"), c.phr);
  }
}

TEST_F(SentenceAnalysisTest, IntonationOverrides) {
  struct Case {
    int value, module;
    const char* phr;
    const char* bound;
    const char* nuc;
    int pause, bk;
    int left;  // intonationOverride afterwards
  } cases[] = {
      {0, 1, "l", "lb", "H", 150, 1, 0}, {1, 1, "l", "hb", "H", 150, 1, 0}, {5, 1, "l", "hb", "H", 50, 1, 0},
      {4, 1, "l", "lb", "H", 750, 3, 0}, {2, 1, "h", "lb", "H", 150, 1, 0}, {3, 1, "l", "hb", "L", 150, 1, 0},
      {2, 2, "l", "lb", "H", 150, 1, 2}, {3, 4, "l", "lb", "H", 150, 1, 3}, {9, 1, "l", "lb", "H", 150, 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " " + std::to_string(c.module));
    ShortCell plain(0);
    ASSERT_EQ(selectPhraseTemplate(p, plain), kProcSuccess);
    p.intonationOverride.value = static_cast<std::int16_t>(c.value);
    p.moduleSelector.value = static_cast<std::int16_t>(c.module);
    ASSERT_EQ(applyIntonationOverride(p), kProcSuccess);
    EXPECT_EQ(templateValue("phr_tone"), c.phr);
    EXPECT_EQ(templateValue("bound_tone"), c.bound);
    EXPECT_EQ(templateValue("nuc_tone"), c.nuc);
    EXPECT_EQ(p.pauseDuration.value, c.pause);
    EXPECT_EQ(templateValue("bk_index"), std::to_string(c.bk));
    EXPECT_EQ(p.intonationOverride.value, c.left);
  }
}

TEST_F(SentenceAnalysisTest, WordsAreCountedByTheirNumbers) {
  phase("one two three four", false);
  std::vector<TokenNode*> w = tokens(kStreamWord);
  struct Case {
    SyncNode* a;
    SyncNode* b;
    int n;
  } cases[] = {{w[0]->start, w[3]->end, 4},
               {w[1]->start, w[2]->end, 2},
               {w[2]->start, w[2]->end, 1},
               {w[3]->start, w[1]->end, 0},
               {w[0]->end, w[1]->start, 0}};
  for (const Case& c : cases) {
    MarkCell a = mark(c.a), b = mark(c.b);
    ShortCell n(-1);
    ASSERT_EQ(countWordsInSpan(p, a, b, n), kProcSuccess);
    EXPECT_EQ(n.value, c.n);
  }
  ShortCell minus(-5), t;
  ASSERT_EQ(absoluteValue(p, minus, t), kProcSuccess);
  EXPECT_EQ(t.value, 5);
}

TEST_F(SentenceAnalysisTest, AQuestionBreakPauseFollowsTheTypeOfThePhraseBeforeIt) {
  ScopedDouble intro(wordclass::testIntroductoryPhrase,
                     [&](RuleProgram&, MarkCell&, MarkCell&, ShortCell&) { return kProcSuccess; });
  struct Case {
    const char* type;
    int breakBefore;
    int result;
    int breakAfter;
  } cases[] = {{"?", 0, kProcSuccess, 4},
               {"!", 0, kProcSuccess, 1},
               {"wh?", 0, kProcSuccess, 1},
               {".", 0, kProcFailure, 0},
               {"?", 2, kProcFailure, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(ruleResetSentence(p), 1);
    ChartBuilder b(p);
    b.add("inton_phr", "^ 1 A () B").add("phone", "^ () X '#' A () B");
    b.set("inton_phr", "^", "type", c.type).set("phone", "X", "duration", "150");
    ASSERT_TRUE(b.build()) << b.error();
    p.breakType.value = static_cast<std::int16_t>(c.breakBefore);
    MarkCell a = mark(b.node("B")), e = mark(b.node("B"));
    ShortCell kind(0);
    EXPECT_EQ(setQuestionBreakPause(p, a, e, kind), c.result);
    EXPECT_EQ(p.breakType.value, c.breakAfter);
    EXPECT_EQ(field(tokens(kStreamPhone)[0], "duration"), c.result == kProcSuccess ? 50 : 150);
  }
}

}  // namespace
}  // namespace miravel::tts::test
