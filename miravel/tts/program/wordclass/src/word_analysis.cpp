// The word analysis of a sentence: the first walk (clitics, function words, closed classes, morphs) and
// the two context passes (ambiguous classes, verb forms, subcategories).
#include "miravel/tts/program/wordclass/word_analysis.h"

#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {
namespace {

bool moduleOn(const RuleProgram& p) { return p.moduleSelector.value == p.module1.value; }

// The last of the consecutive nodes to the right of `n` in the word stream (empty stretches only).
SyncNode* lastSyncRight(SyncNode* n) {
  while (n && n->takesPart(kStreamWord) && n->fwd[kStreamWord] && n->fwd[kStreamWord]->isSync)
    n = asSync(n->fwd[kStreamWord]);
  return n;
}

// The intonation phrase around a word: its start moved back and its end moved forward to the nearest node
// of the inton_phr stream. The function-word and homograph rule sets read it as the word's phrase.
void markPhraseOf(RuleProgram& p, TokenNode* word) {
  SyncNode* start = word->start;
  while (start->chainPrev && !start->takesPart(kStreamIntonPhr)) start = start->chainPrev;
  SyncNode* end = word->end;
  while (end->chainNext && !end->takesPart(kStreamIntonPhr)) end = end->chainNext;
  MarkCell a, b;
  setMarkNode(p, a, start);
  setMarkNode(p, b, end);
  assignMark(p, p.phraseStartMark, a);
  assignMark(p, p.phraseEndMark, b);
}

// Calls `each(word)` for every word token between the sentence's bounds, left to right. Returns the number
// of words.
template <class Each>
int forEachWord(RuleProgram& p, Each&& each) {
  SyncNode* end = lastSyncRight(markNode(p, p.sentenceEndMark));
  int count = 0;
  for (SyncNode* at = lastSyncRight(markNode(p, p.sentenceStartMark)); at && at != end;) {
    ChartNode* link = at->takesPart(kStreamWord) ? at->fwd[kStreamWord] : nullptr;
    if (!link) break;
    if (link->isSync) {
      at = asSync(link);
      continue;
    }
    TokenNode* word = asToken(link);
    ++count;
    each(word);
    at = word->end;
  }
  return count;
}

bool hasCategory(RuleProgram& p, TokenNode* word) { return !Word(p, word).is<"category", "undef">(); }

std::int32_t stressLevel(RuleProgram& p, TokenNode* word) { return Word(p, word).stressLevel(); }

void firstClass(RuleProgram& p, TokenNode* word) {
  MarkCell start, end, second, clitic;
  setMarkNode(p, start, word->start);
  setMarkNode(p, end, word->end);
  assignMark(p, clitic, end);
  assignMark(p, second, start);
  markPhraseOf(p, word);
  text::invokeAnalyzeContraction(p, start, second, clitic, end);
  // A word that the function-word set does not know goes on to the closed classes, then the morphs.
  if (!hasCategory(p, word) && text::invokeFunctionWordRuleSet(p, start, second, clitic, end) != kProcSuccess &&
      text::invokeApplyWordAnnotation(p, start, second, clitic, end) != kProcSuccess)
    text::invokeClassifyWordByMorphs(p, start, second, clitic, end);
  assignVariable(p, p.phoneticInputFlag, 0);
}

void contextPass(RuleProgram& p, TokenNode* word) {
  MarkCell start, end, second;
  setMarkNode(p, start, word->start);
  setMarkNode(p, end, word->end);
  assignMark(p, second, start);
  markPhraseOf(p, word);
  if (stressLevel(p, word) < p.stressFloor.value) {
    if (!hasCategory(p, word)) text::invokeClassifyVerbForms(p, start, end);
  } else {
    text::invokeResolveAmbiguousWordClass(p, start, second, end);
  }
  text::invokeResolveSubcategory(p, start, second, end);
  text::clearWordContextMarks(p);
}

}  // namespace

int beginWordAnalysis(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    assignVariable(p, p.analysisPass, 0);
    if (moduleOn(p)) {
      assignVariable(p, p.wordAnalysisPhase, 1);
      assignVariable(p, p.exceptionLookupOnly, 1);
    }
    return kProcSuccess;
  });
}

int endWordAnalysis(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    text::clearWordContextMarks(p);
    if (moduleOn(p)) {
      assignVariable(p, p.wordAnalysisPhase, 2);
      assignVariable(p, p.exceptionLookupOnly, 0);
    }
    return kProcSuccess;
  });
}

int runWordAnalysis(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    setStatement(p, 1);
    beginWordAnalysis(p);
    // No neighbour mark of an earlier sentence (whose nodes may be gone) reaches the first word.
    text::clearWordContextMarks(p);
    const int words = forEachWord(p, [&](TokenNode* w) { firstClass(p, w); });
    endWordAnalysis(p);
    if (words == 1) return kProcSuccess;  // one word: no context to read
    for (std::int16_t pass = 1; pass <= p.analysisPassCount.value; ++pass) {
      assignVariable(p, p.analysisPass, pass);
      forEachWord(p, [&](TokenNode* w) { contextPass(p, w); });
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
