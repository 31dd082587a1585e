// Reporting phrases: a verb of saying with its subject before or after it.
#include "miravel/tts/program/wordclass/reporting_phrase.h"

#include <vector>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/wordclass/dictionary_lookups.h"
#include "miravel/tts/program/wordclass/shared_phrase_tests.h"
#include "phrase_spans.h"
#include "stems.h"

namespace miravel::tts {
namespace {

bool nounPhrase(RuleProgram& p, SyncNode* a, SyncNode* b) {
  MarkCell s = chart::markAt(p, a), e = chart::markAt(p, b);
  return testNounPhraseSpan(p, s, e) == kProcSuccess;
}

// The verb's letters without its suffix and clitics are a key of the list.
bool stemInList(RuleProgram& p, const Word& verb, int list) {
  MarkCell stemEnd = verb.endMark(), wordEnd = verb.endMark();
  testMorphType(p, stemEnd, wordEnd);
  return phrased::spanInList(p, verb.start(), markNode(p, stemEnd), list);
}

// The words of the phrase up to `end`.
std::vector<Word> wordsTo(RuleProgram& p, SyncNode* start, SyncNode* end) {
  return phrased::wordsBetween(p, start, end);
}

// With an adverb last before `end`, `end` moves to its start.
void dropFinalAdverb(RuleProgram& p, SyncNode* start, SyncNode*& end) {
  const std::vector<Word> w = wordsTo(p, start, end);
  if (!w.empty() && w.back().is<"category", "adv">()) end = w.back().start();
}

}  // namespace

int testIntroductoryPhrase(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd, ShortCell& mode) {
  return runProcedure(p, [&](RuleFrame&) {
    // Every mode other than 1 is the phrase-break procedure's own question (mode 0).
    const bool closing = mode.value == 1;
    SyncNode* start = markNode(p, phraseStart);
    SyncNode* end = markNode(p, phraseEnd);
    if (!start || !end) return kProcFailure;
    if (closing && !phrased::sameWordPosition(end, markNode(p, p.sentenceEndMark))) return kProcFailure;
    std::vector<Word> w = wordsTo(p, start, end);
    if (closing && w.size() >= 2 && w[0].is("according") && w[1].is("to") &&
        phrased::spellsWordsAt(p, w[0].start(), "according to"))
      return nounPhrase(p, w[1].end(), end) ? kProcSuccess : kProcFailure;

    dropFinalAdverb(p, start, end);
    // "... to me", "... to the old man": the fewest words after a "to" that make a noun phrase.
    w = wordsTo(p, start, end);
    for (std::size_t j = w.size(); j-- > 1;)
      if (w[j - 1].is("to") && nounPhrase(p, w[j].start(), end)) {
        end = w[j - 1].start();
        break;
      }
    dropFinalAdverb(p, start, end);

    w = wordsTo(p, start, end);
    if (w.empty()) return kProcFailure;
    const Word last = w.back();
    if (last.is<"category", "verb">() || last.is<"category", "verb_adj">()) {
      if (!stemInList(p, last, lists::sayingVerbs)) return kProcFailure;
      SyncNode* subjectEnd = last.start();
      if (w.size() >= 2 && w[w.size() - 2].is<"category", "adv">()) subjectEnd = w[w.size() - 2].start();
      return nounPhrase(p, start, subjectEnd) ? kProcSuccess : kProcFailure;
    }
    Word verb;
    if (w[0].is<"category", "verb">() || w[0].is<"category", "verb_adj">()) verb = w[0];
    else if (w.size() >= 2 && w[0].is<"category", "adv">() && w[1].is<"category", "verb", "verb_adj">()) verb = w[1];
    if (!verb || !(stemInList(p, verb, lists::sayingVerbs) || stemInList(p, verb, lists::invertedSayingVerbs)))
      return kProcFailure;
    return nounPhrase(p, verb.end(), end) ? kProcSuccess : kProcFailure;
  });
}

}  // namespace miravel::tts
