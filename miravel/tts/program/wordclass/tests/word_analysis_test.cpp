// The word analysis driver: which word procedures each word of a sentence gets in the first walk and in
// the context passes, with which marks, and the analysis variables over time. The guarded invocations are
// doubles that record their calls.
#include <set>
#include <string>
#include <vector>

#include "miravel/tts/program/exceptions/services.h"
#include "miravel/tts/program/pronunciation/services.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/program/wordclass/word_analysis.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

using FourMarks = int(RuleProgram&, MarkCell&, MarkCell&, MarkCell&, MarkCell&);
using ThreeMarks = int(RuleProgram&, MarkCell&, MarkCell&, MarkCell&);
using TwoMarks = int(RuleProgram&, MarkCell&, MarkCell&);

// Records each invocation as "<procedure>:<letters>", the letters from the word's start to the mark the
// procedure gets as the word's end less its clitic (the word's end in the passes), and the analysis
// variables at each call.
class Trace {
 public:
  explicit Trace(RuleProgram& p, std::set<std::string> functionWords = {})
      : functionWords_(std::move(functionWords)),
        contraction_(text::invokeAnalyzeContraction,
                     [this](RuleProgram& p, MarkCell& start, MarkCell&, MarkCell& clitic, MarkCell& end) {
                       note(p, "contraction", start, end);
                       // As the contraction analysis does: the clitic boundary before "'ll".
                       const std::string letters = lettersOf(p, start, end);
                       if (letters.ends_with("'ll"))
                         setMarkNode(p, clitic, boundaryBefore(p, start, letters.size() - 3));
                       return kProcSuccess;
                     }),
        set2_(text::invokeFunctionWordRuleSet,
              [this](RuleProgram& p, MarkCell& start, MarkCell&, MarkCell& partEnd, MarkCell&) {
                note(p, "set2", start, partEnd);
                return functionWords_.count(lettersOf(p, start, partEnd)) ? kProcSuccess : kProcFailure;
              }),
        annotation_(text::invokeApplyWordAnnotation,
                    [this](RuleProgram& p, MarkCell& start, MarkCell& ms, MarkCell& me, MarkCell&) {
                      note(p, "annotation", start, me);
                      EXPECT_EQ(markNode(p, ms), markNode(p, start));  // the copy of the word's start
                      return kProcFailure;
                    }),
        morphs_(text::invokeClassifyWordByMorphs,
                [this](RuleProgram& p, MarkCell& start, MarkCell&, MarkCell& me, MarkCell&) {
                  note(p, "morphs", start, me);
                  return kProcSuccess;
                }),
        verbForms_(text::invokeClassifyVerbForms,
                   [this](RuleProgram& p, MarkCell& start, MarkCell& end) {
                     note(p, "verbs", start, end);
                     return kProcSuccess;
                   }),
        resolve_(text::invokeResolveAmbiguousWordClass,
                 [this](RuleProgram& p, MarkCell& start, MarkCell&, MarkCell& end) {
                   note(p, "resolve", start, end);
                   return kProcSuccess;
                 }),
        subcategory_(text::invokeResolveSubcategory,
                     [this](RuleProgram& p, MarkCell& start, MarkCell&, MarkCell& end) {
                       note(p, "subcat", start, end);
                       return kProcSuccess;
                     }),
        clear_(text::clearWordContextMarks, [this](RuleProgram& p) {
          calls.push_back("clear");
          assignMark(p, p.prevWordStartMark, p.nullMark);
          return kProcSuccess;
        }) {
    (void)p;
  }
  std::vector<std::string> calls;
  // wordAnalysisPhase, exceptionLookupOnly, analysisPass at each call of a word procedure.
  std::vector<std::string> variables;
  // The phrase marks at each first-walk call of set 2.
  std::vector<std::pair<SyncNode*, SyncNode*>> phrases;

 private:
  void note(RuleProgram& p, const char* name, const MarkCell& a, const MarkCell& b) {
    calls.push_back(std::string(name) + ":" + lettersOf(p, a, b));
    variables.push_back(std::to_string(p.wordAnalysisPhase.value) + std::to_string(p.exceptionLookupOnly.value) +
                        std::to_string(p.analysisPass.value));
    if (std::string(name) == "set2") phrases.emplace_back(markNode(p, p.phraseStartMark), markNode(p, p.phraseEndMark));
    if (std::string(name) == "contraction") {  // a word's first procedure: the flag of the word before is cleared
      EXPECT_EQ(p.phoneticInputFlag.value, 0);
      p.phoneticInputFlag.value = 1;
    }
  }
  static SyncNode* boundaryBefore(RuleProgram& p, const MarkCell& start, std::size_t letters) {
    SyncNode* n = markNode(p, start);
    for (std::size_t i = 0; i < letters; ++i) n = asToken(n->fwd[kStreamInp])->end;
    return n;
  }
  std::set<std::string> functionWords_;
  ScopedDouble<FourMarks> contraction_, set2_, annotation_, morphs_;
  ScopedDouble<TwoMarks> verbForms_;
  ScopedDouble<ThreeMarks> resolve_, subcategory_;
  ScopedDouble<int(RuleProgram&)> clear_;
};

class WordAnalysisTest : public WordClassFixture {};

TEST_F(WordAnalysisTest, EachWordGetsItsProceduresInTheFirstWalkAndThePasses) {
  struct Case {
    const char* text;
    std::vector<std::string> calls;
  } cases[] = {
      // One word: the first walk and its end, no context pass.
      {"Hello", {"clear", "contraction:hello", "set2:hello", "annotation:hello", "morphs:hello", "clear"}},
      // A function word skips the two classifiers; a word with a class gets none of the three.
      {"the dog{category=noun}",
       {"clear", "contraction:the", "set2:the", "contraction:dog", "clear", "resolve:the", "subcat:the", "clear",
        "resolve:dog", "subcat:dog", "clear", "resolve:the", "subcat:the", "clear", "resolve:dog", "subcat:dog",
        "clear"}},
      // A word below stress level 0: the verb forms while it has no class, else only its subcategory.
      {"it{stress_level=-1} was{stress_level=-2,category=aux}",
       {"clear", "contraction:it", "set2:it", "annotation:it", "morphs:it", "contraction:was", "clear", "verbs:it",
        "subcat:it", "clear", "subcat:was", "clear", "verbs:it", "subcat:it", "clear", "subcat:was", "clear"}},
      // The clitic boundary that the contraction analysis leaves before "'ll" is the word's end for the
      // three procedures.
      {"we'll{category=undef}", {"clear", "contraction:we'll", "set2:we", "annotation:we", "morphs:we", "clear"}},
  };
  for (const Case& c : cases) {
    Trace trace(p, {"the"});
    draw(c.text);
    EXPECT_EQ(runWordAnalysis(p), kProcSuccess) << c.text;
    EXPECT_EQ(trace.calls, c.calls) << c.text;
    EXPECT_TRUE(stackAtBase(p)) << c.text;
  }
}

// The procedures themselves as doubles behind the text rules' guarded invocations: what each body gets,
// and that a failing function-word set hands the word on while the module selector is 1, and that
// no body runs while it is not.
class BodyTrace {
 public:
  explicit BodyTrace(std::set<std::string> functionWords)
      : functionWords_(std::move(functionWords)),
        contraction_(pronunciation::analyzeContraction,
                     [this](RuleProgram& p, MarkCell& start, MarkCell& clitic, MarkCell& end) {
                       calls.push_back("contraction:" + lettersOf(p, start, end));
                       const std::string letters = lettersOf(p, start, end);
                       if (letters.ends_with("'s")) {  // the boundary before the apostrophe
                         SyncNode* n = markNode(p, start);
                         for (std::size_t i = 0; i + 2 < letters.size(); ++i) n = asToken(n->fwd[kStreamInp])->end;
                         setMarkNode(p, clitic, n);
                       }
                       return kProcSuccess;
                     }),
        set2_(exceptions::functionWordRuleSet,
              [this](RuleProgram& p, MarkCell& start, MarkCell& partEnd, MarkCell&) {
                calls.push_back("set2:" + lettersOf(p, start, partEnd));
                return functionWords_.count(lettersOf(p, start, partEnd)) ? kProcSuccess : kProcFailure;
              }),
        annotation_(wordclass::applyWordAnnotation,
                    [this](RuleProgram& p, MarkCell& start, MarkCell&, MarkCell& me, MarkCell&) {
                      calls.push_back("annotation:" + lettersOf(p, start, me));
                      return kProcFailure;
                    }),
        morphs_(wordclass::classifyWordByMorphs,
                [this](RuleProgram& p, MarkCell& start, MarkCell&, MarkCell& me, MarkCell&) {
                  calls.push_back("morphs:" + lettersOf(p, start, me));
                  return kProcFailure;  // its answer is not tested
                }),
        verbForms_(wordclass::classifyVerbForms,
                   [this](RuleProgram& p, MarkCell& start, MarkCell& end) {
                     calls.push_back("verbs:" + lettersOf(p, start, end));
                     return kProcFailure;
                   }),
        resolve_(wordclass::resolveAmbiguousWordClass,
                 [this](RuleProgram& p, MarkCell& start, MarkCell& end) {
                   calls.push_back("resolve" + std::to_string(p.analysisPass.value) + ":" + lettersOf(p, start, end));
                   return kProcFailure;
                 }),
        subcategory_(wordclass::resolveSubcategory, [this](RuleProgram& p, MarkCell& start, MarkCell& end) {
          calls.push_back("subcat" + std::to_string(p.analysisPass.value) + ":" + lettersOf(p, start, end));
          return kProcFailure;
        }) {}
  std::vector<std::string> calls;

 private:
  std::set<std::string> functionWords_;
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&, MarkCell&)> contraction_, set2_;
  ScopedDouble<FourMarks> annotation_, morphs_;
  ScopedDouble<TwoMarks> verbForms_, resolve_, subcategory_;
};

TEST_F(WordAnalysisTest, TheBodiesRunThroughTheirGuardedInvocations) {
  BodyTrace trace({"the"});
  draw("the dog's bone{stress_level=-1}");
  ASSERT_EQ(runWordAnalysis(p), kProcSuccess);
  EXPECT_EQ(trace.calls,
            (std::vector<std::string>{
                "contraction:the",   "set2:the",  // a function word: neither classifier
                "contraction:dog's", "set2:dog",      "annotation:dog",  "morphs:dog",  // set 2 did not know it
                "contraction:bone",  "set2:bone",     "annotation:bone", "morphs:bone",  "resolve1:the", "subcat1:the",
                "resolve1:dog's",    "subcat1:dog's", "verbs:bone",      "subcat1:bone", "resolve2:the", "subcat2:the",
                "resolve2:dog's",    "subcat2:dog's", "verbs:bone",      "subcat2:bone"}));
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(WordAnalysisTest, WithTheModuleOffNoBodyRuns) {
  BodyTrace trace({});
  draw("the dog barks");
  p.moduleSelector.value = 2;
  ASSERT_EQ(runWordAnalysis(p), kProcSuccess);
  EXPECT_TRUE(trace.calls.empty());
  EXPECT_EQ(classOf(1), "undef non nonapp");
}

TEST_F(WordAnalysisTest, ASentenceClassifiedByTheRealProcedures) {
  // Set 2 as a double that knows "the" and "to"; the morphs as drawn ("dogs" with its s morph). The
  // first walk gives the first classes, the passes settle "dogs" and "clean" from their neighbours.
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&, MarkCell&)> set2(
      exceptions::functionWordRuleSet, [](RuleProgram& p, MarkCell& start, MarkCell& partEnd, MarkCell& end) {
        const std::string letters = lettersOf(p, start, partEnd);
        const Word w(p, start, end);
        if (letters == "the") {
          w.set<"category", "det">();
          w.set<"subcat", "def">();
        } else if (letters == "to") {
          w.set<"category", "prep">();
          w.set<"subcat", "inf">();
        } else {
          return kProcFailure;
        }
        return kProcSuccess;
      });
  KeptSegmentation segmentation;
  draw("the dogs decide to clean the house");
  splitMorph(1, 3, 4, "suf", "s");
  ASSERT_EQ(runWordAnalysis(p), kProcSuccess);
  const std::vector<std::string> expected = {"det def nonapp",  "noun non pl",    "verb non ambig", "prep inf nonapp",
                                             "verb non nonapp", "det def nonapp", "noun non sg"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(classOf(i), expected[i]) << i;
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(WordAnalysisTest, AnEmptySentenceTouchesNoWord) {
  Trace trace(p);
  draw("dog");
  setMarkNode(p, p.sentenceEndMark, chart->wordStart(0));
  EXPECT_EQ(runWordAnalysis(p), kProcSuccess);
  EXPECT_EQ(trace.calls, (std::vector<std::string>{"clear", "clear"}));
  EXPECT_EQ(p.analysisPass.value, 2);  // both passes ended at once
}

TEST_F(WordAnalysisTest, TheAnalysisVariablesOverTime) {
  Trace trace(p);
  draw("go home");
  p.wordAnalysisPhase.value = 7;
  p.exceptionLookupOnly.value = 7;
  ASSERT_EQ(runWordAnalysis(p), kProcSuccess);
  // wordAnalysisPhase, exceptionLookupOnly, analysisPass: the first walk looks words up only; the passes
  // run with phase 2 and the lookups writing phones.
  EXPECT_EQ(trace.variables, (std::vector<std::string>{"110", "110", "110", "110", "110", "110", "110", "110", "201",
                                                       "201", "201", "201", "202", "202", "202", "202"}));
  EXPECT_EQ(p.wordAnalysisPhase.value, 2);
  EXPECT_EQ(p.exceptionLookupOnly.value, 0);
  EXPECT_EQ(p.phoneticInputFlag.value, 0);  // cleared after each word of the first walk
}

TEST_F(WordAnalysisTest, TheRuleSetsSeeTheWordsPhrase) {
  // Conflict 6(b): the phrase of each word is marked before the rule sets run.
  Trace trace(p);
  draw("oh well, | we go");
  ASSERT_EQ(runWordAnalysis(p), kProcSuccess);
  ASSERT_EQ(trace.phrases.size(), 4u);
  for (int w : {0, 1}) EXPECT_EQ(trace.phrases[w], std::make_pair(chart->phraseStart(0), chart->phraseStart(1))) << w;
  for (int w : {2, 3}) EXPECT_EQ(trace.phrases[w], std::make_pair(chart->phraseStart(1), chart->phraseEnd(1))) << w;
}

TEST_F(WordAnalysisTest, TheNeighbourMarksAreClearedBeforeTheFirstWord) {
  // A mark left on a word of an earlier sentence is cleared before any word procedure runs.
  Trace trace(p);
  draw("go home");
  setMarkNode(p, p.prevWordStartMark, chart->wordStart(1));
  std::vector<SyncNode*> seen;
  ScopedDouble<FourMarks> set2(text::invokeFunctionWordRuleSet,
                               [&](RuleProgram& p, MarkCell&, MarkCell&, MarkCell&, MarkCell&) {
                                 seen.push_back(markNode(p, p.prevWordStartMark));
                                 return kProcFailure;
                               });
  ASSERT_EQ(runWordAnalysis(p), kProcSuccess);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0], nullptr);
}

TEST_F(WordAnalysisTest, WithTheModuleOffThePhaseAndLookupModeStay) {
  Trace trace(p);
  draw("go home");
  p.moduleSelector.value = 2;
  p.wordAnalysisPhase.value = 7;
  p.exceptionLookupOnly.value = 7;
  p.analysisPass.value = 9;
  ASSERT_EQ(beginWordAnalysis(p), kProcSuccess);
  EXPECT_EQ(p.analysisPass.value, 0);
  EXPECT_EQ(p.wordAnalysisPhase.value, 7);
  EXPECT_EQ(p.exceptionLookupOnly.value, 7);
  ASSERT_EQ(endWordAnalysis(p), kProcSuccess);
  EXPECT_EQ(p.wordAnalysisPhase.value, 7);
  EXPECT_EQ(p.exceptionLookupOnly.value, 7);
  EXPECT_EQ(trace.calls, std::vector<std::string>{"clear"});
}

}  // namespace
}  // namespace miravel::tts::test
