// The words around a match of the homograph and context-word sets.
#include "set_words.h"

#include "miravel/tts/program/chart.h"
#include "miravel/tts/runtime/primitives.h"
#include "set_chart.h"

namespace miravel::tts::sets {

// Answers the context questions that rules ask about the word around a match. Most helpers start
// from the program's match marks and word marks, so these must be set before the calls. Positions
// are compared by the inp token to their right, not by node identity. The results are words,
// strings, tokens or a yes or no, while storePattern instead writes the word's stress pattern into
// the program.
SyncNode* wordNodeLeft(SyncNode* n) { return chart::nodeAtOrBefore(n, kStreamWord); }
SyncNode* wordNodeRight(SyncNode* n) { return chart::nodeAtOrAfter(n, kStreamWord); }

namespace {

std::string lettersFrom(RuleProgram& p, SyncNode* from, SyncNode* to) {
  std::string out;
  // Stops at the position of `to`, or early with what it has when the chart runs out; apostrophes
  // and other characters are kept as well as letters.
  while (from && !chart::sameTokenRight(from, to, kStreamInp)) {
    TokenNode* t = tokenRight(from, kStreamInp);
    if (!t) break;
    out += p.stream(kStreamInp).fields[0].valueNames[chart::keyOrZero(p, t)];
    from = t->end;
  }
  return out;
}

}  // namespace

Word wordBefore(RuleProgram& p, const MarkCell& at) {
  // The mark may lie inside a word, where no word token ends, so the step to a word node comes
  // first; from there the result is the word before the one holding the mark.
  return Word(p, tokenLeft(wordNodeLeft(markNode(p, at)), kStreamWord));
}

Word wordAfter(RuleProgram& p, const MarkCell& at) {
  return Word(p, tokenRight(wordNodeRight(markNode(p, at)), kStreamWord));
}

Word theWord(RuleProgram& p) { return Word(p, p.matchWordStartMark, p.matchWordEndMark); }
Word precedingWord(RuleProgram& p) { return wordBefore(p, p.matchWordStartMark); }
Word nextWord(RuleProgram& p) { return wordAfter(p, p.matchWordEndMark); }

std::string restOfWord(RuleProgram& p) {
  if (matchEndsWord(p)) return "";
  return lettersFrom(p, markNode(p, p.matchEndMark), markNode(p, p.matchWordEndMark));
}

bool followedBy(RuleProgram& p, std::string_view characters) {
  return sets::matchRight(p, markNode(p, p.matchEndMark), characters) != nullptr;
}

bool precededBy(RuleProgram& p, std::string_view characters) {
  // A match at the word start fails at once, so the end of the preceding word is not taken for
  // part of this one.
  return !matchStartsWord(p) && sets::matchLeft(p, markNode(p, p.matchStartMark), characters) != nullptr;
}

bool matchStartsWord(RuleProgram& p) {
  return chart::sameTokenRight(markNode(p, p.matchStartMark), markNode(p, p.matchWordStartMark), kStreamInp);
}

bool matchEndsWord(RuleProgram& p) {
  return chart::sameTokenRight(markNode(p, p.matchEndMark), markNode(p, p.matchWordEndMark), kStreamInp);
}

bool phraseIsQuestion(RuleProgram& p) {
  TokenNode* phrase = tokenRight(markNode(p, p.phraseStartMark), kStreamIntonPhr);
  if (!phrase) return false;
  int type = chart::fieldOrZero(p, phrase, kPhraseType);
  return type == names::value<"inton_phr", "type", "?"> || type == names::value<"inton_phr", "type", "??"> ||
         type == names::value<"inton_phr", "type", "wh?"> || type == names::value<"inton_phr", "type", "alt?">;
}

void storePattern(RuleProgram& p, std::int32_t pattern) { assignVariable(p, p.exceptionStressPattern, pattern); }

bool matchBeginsUpper(RuleProgram& p) {
  return sets::isUpperLetter(p, tokenRight(markNode(p, p.matchStartMark), kStreamInp));
}

bool wordBeginsBeforeMatch(RuleProgram& p, std::string_view letters) {
  SyncNode* n = sets::matchLeft(p, markNode(p, p.matchStartMark), letters);
  // For the letters un and the match wind, unwind holds, but a word with more letters before the
  // un does not.
  return n && chart::sameTokenRight(n, markNode(p, p.matchWordStartMark), kStreamInp);
}

TokenNode* morphAfterMatch(RuleProgram& p) {
  SyncNode* end = markNode(p, p.matchEndMark);
  TokenNode* t = tokenRight(end, kStreamMorph);
  // The morph found may begin further on, so its start has to coincide with the match end. A match
  // that ends the word gives null, since a morph starting there would lie beyond the word.
  return t && chart::sameTokenRight(t->start, end, kStreamInp) &&
                 !chart::sameTokenRight(end, markNode(p, p.matchWordEndMark), kStreamInp)
             ? t
             : nullptr;
}

Word withoutApostropheEnding(RuleProgram& p, const Word& w) {
  if (!w.exists()) return w;
  SyncNode* end = w.end();
  SyncNode* cut = nullptr;
  for (SyncNode* n = w.start(); n && !chart::sameTokenRight(n, end, kStreamInp);) {
    TokenNode* t = tokenRight(n, kStreamInp);
    if (!t) break;
    // A later apostrophe replaces the cut, so the last one counts: actor's is cut after the r.
    // With no apostrophe the word comes back unchanged.
    if (chart::keyOrZero(p, t) == sets::key('\'')) cut = t->start;
    n = t->end;
  }
  return cut ? Word(p, w.startMark(), markAt(p, cut)) : w;
}

std::string fromMatchOn(RuleProgram& p) {
  // With the match wind in unwinding this gives winding, where restOfWord gives ing.
  return lettersFrom(p, markNode(p, p.matchStartMark), markNode(p, p.matchWordEndMark));
}

}  // namespace miravel::tts::sets
