// The shared phrase tests: noun phrases, "be" before a position, coordinators, linking adverbs.
#include "miravel/tts/program/wordclass/shared_phrase_tests.h"

#include <vector>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/wordclass/homograph_tests.h"
#include "phrase_spans.h"

namespace miravel::tts {
namespace {

int verdict(bool holds) { return holds ? kProcSuccess : kProcFailure; }

// The words from a to b when they lie in one intonation phrase and fill the span exactly (no word
// reaches over b); empty otherwise.
std::vector<Word> phraseWords(RuleProgram& p, SyncNode* a, SyncNode* b) {
  // An empty result also stands for a span that breaks the rules, so callers must treat it as a
  // failure, as both noun phrase helpers do.
  std::vector<Word> words = words::wordsBetween(p, a, b);
  for (std::size_t i = 1; i < words.size(); ++i)
    if (words[i - 1].nextInPhrase().start() != words[i].start()) return {};
  if (!words.empty()) {
    // If the next word starts before b, the span ends inside that word and is refused.
    const Word after = words.back().next();
    if (after && !words::atOrBefore(b, after.start())) return {};
  }
  return words;
}

bool properNames(const std::vector<Word>& w) {
  if (w.empty() || w.size() > 3) return false;
  for (const Word& x : w)
    if (!x.is<"category", "noun">() || !x.is<"subcat", "proper">()) return false;
  return true;
}

// Takes an optional determiner, then adjectives, each with at most one adverb before it, and needs
// exactly one noun left at the end. For "the very old man" i goes from 1 to 3, and word 3 is the
// noun.
bool determinedNoun(const std::vector<Word>& w) {
  std::size_t i = 0;
  if (!w.empty() && w[0].is<"category", "det", "dem", "quant">()) i = 1;
  // The bound keeps w[i + 1] in range and leaves the last word for the noun test.
  while (i + 1 < w.size()) {
    if (w[i].is<"category", "adj">()) ++i;
    else if (w[i].is<"category", "adv">() && w[i + 1].is<"category", "adj">()) i += 2;
    else break;
  }
  // The size comparison must come first: "very old" moves i to 2, past the last word, and an empty
  // list has no word 0.
  return i + 1 == w.size() && w[i].is<"category", "noun">();
}

}  // namespace

// Looks only rightwards from the position and has no end to fill. A determiner or pronoun is
// enough by itself; without one, adjectives are skipped until a noun or "noun_adj" decides. An
// empty word at the end of the phrase stops the loop and fails.
int testNounPhraseStart(RuleProgram& p, MarkCell& position) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = words::wordAfter(p, markNode(p, position), true);
    if (w.is<"category", "det", "pro", "dem", "pro2", "quant">()) return kProcSuccess;
    for (;;) {
      if (w.is<"category", "adj">()) w = w.nextInPhrase();
      else if (w.is<"category", "adv">() && w.nextInPhrase().is<"category", "adj">())
        w = w.nextInPhrase().nextInPhrase();
      else break;
    }
    return verdict(w.is<"category", "noun", "noun_adj">());
  });
}

int testNounPhraseSpan(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    const std::vector<Word> w = phraseWords(p, markNode(p, start), markNode(p, end));
    if (properNames(w) || determinedNoun(w)) return kProcSuccess;
    // A pronoun, demonstrative or quantifier counts only as the whole span; "this old" fails.
    return verdict(w.size() == 1 && w[0].is<"category", "pro", "pro2", "dem", "quant">());
  });
}

int testBeBefore(RuleProgram& p, MarkCell& position) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = words::wordBefore(p, markNode(p, position), true);
    if (!w) return kProcFailure;
    // One "not" may stand between, so the position after "is not" counts like the one after "is".
    if (w.is<"subcat", "be">() || (w.is<"category", "not">() && w.previousInPhrase().is<"subcat", "be">()))
      return kProcSuccess;
    // Any other word is handed to the participle test, which takes its marks by reference and so
    // needs these locals.
    MarkCell a = w.startMark(), b = w.endMark();
    return verdict(testBeParticiple(p, a, b) == kProcSuccess);
  });
}

int testCoordinatorWord(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w(p, start, end);
    // The subcat is tried first; the list then adds adverbs that are not tagged as coordinators.
    return verdict(w.is<"subcat", "coord">() ||
                   words::spanInList(p, markNode(p, start), markNode(p, end), lists::coordinatorAdverbs));
  });
}

int testLinkingAdverb(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    if (words::spanInList(p, markNode(p, start), markNode(p, end), lists::linkingAdverbs)) return kProcSuccess;
    const Word w(p, start, end);
    const std::string letters = words::lettersBetween(p, markNode(p, start), markNode(p, end));
    // "even" and "just" have other uses, so they need the adverb tag as well: the adjective in "a
    // just cause" fails. Words found in the list above pass whatever their tag.
    return verdict((letters == "even" || letters == "just") && w.is<"category", "adv">());
  });
}

}  // namespace miravel::tts
