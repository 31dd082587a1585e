// The homograph context tests: the word around a homograph's letters, its affixes, its class as the word
// analysis left it and its neighbours, turned into a use code.
#include "miravel/tts/program/wordclass/homograph_tests.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "classed_words.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/program/wordclass/dictionary_lookups.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace stems;

using chart::category;
using chart::subcat;

// The use codes (the program constants 1 to 3).
constexpr std::int16_t kNoEvidence = 0, kNounUse = 1, kVerbUse = 2, kAdjectiveUse = 3;

bool hasCategory(RuleProgram& p, TokenNode* t, std::initializer_list<std::int32_t> values) {
  return Word(p, t).holdsAnyOf<"category">(values);
}

bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> beginnings) {
  for (std::string_view b : beginnings)
    if (text.starts_with(b)) return true;
  return false;
}

bool isAnyOf(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text == w) return true;
  return false;
}

// The homograph's letters start..end and the word that holds them.
struct Homograph {
  SyncNode* start = nullptr;
  SyncNode* end = nullptr;
  SyncNode* wordStart = nullptr;     // the start moved back to the nearest node of the word stream
  SyncNode* wordEnd = nullptr;       // the end moved forward to the nearest one
  TokenNode* word = nullptr;         // the word token there
  TokenNode* wordAtStart = nullptr;  // the word token that begins where the letters begin, if any

  Homograph(RuleProgram& p, const MarkCell& s, const MarkCell& e) : start(markNode(p, s)), end(markNode(p, e)) {
    for (wordStart = start; wordStart && !wordStart->takesPart(kStreamWord);) wordStart = wordStart->chainPrev;
    for (wordEnd = end; wordEnd && !wordEnd->takesPart(kStreamWord);) wordEnd = wordEnd->chainNext;
    if (!wordStart || !wordEnd) return;
    ChartNode* link = wordStart->fwd[kStreamWord];
    word = link && !link->isSync ? asToken(link) : nullptr;
    wordAtStart = chart::noTokenStartsOnChainBetween(start, wordStart, kStreamInp) ? word : nullptr;
  }
  bool found() const { return start && end && wordStart && wordEnd; }
  // The letters after the homograph's letters, up to the word's end.
  std::string after(RuleProgram& p) const { return inpLetters(p, end, wordEnd); }
};

// testDerivedForm on the homograph inside its word.
bool derivedForm(RuleProgram& p, const Homograph& h, ShortCell& code) {
  if (!h.found()) return false;
  MarkCell ws = chart::markAt(p, h.wordStart), s = chart::markAt(p, h.start), e = chart::markAt(p, h.end),
           we = chart::markAt(p, h.wordEnd);
  return testDerivedForm(p, ws, s, e, we, code) == kProcSuccess;
}

// A neighbour that is not there leaves its marks without a position rather than on an old word.
void markWord(RuleProgram& p, MarkCell& start, MarkCell& end, const TokenNode* t) {
  assignMark(p, start, chart::markAt(p, t ? t->start : nullptr));
  assignMark(p, end, chart::markAt(p, t ? t->end : nullptr));
}

void markNextWord(RuleProgram& p, const Homograph& h) {
  markWord(p, p.nextWordStartMark, p.nextWordEndMark, wordBeside(h.wordEnd, true, true));
}

bool isDegreeCue(RuleProgram& p, const TokenNode* t) {
  return t && spanIsKey(p, chart::markAt(p, t->start), chart::markAt(p, t->end), lists::degreeCueWords);
}

// The frame of the four use tests: the code of the affixes when they give one, else (after the next-word
// marks when `marksNext`) the code of the test's own rules; always success.
template <class Rules>
int useTest(RuleProgram& p, MarkCell& start, MarkCell& end, bool marksNext, Rules&& rules) {
  return runProcedure(p, [&](RuleFrame&) {
    Homograph h(p, start, end);
    ShortCell code;
    if (!derivedForm(p, h, code)) {
      if (marksNext) markNextWord(p, h);
      code.value = rules(h);
    }
    assignVariable(p, p.homographEvidence, code.value);
    return kProcSuccess;
  });
}

}  // namespace

int testBeParticiple(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    Homograph h(p, start, end);
    if (!h.found()) return kProcFailure;
    MarkCell wordStart = chart::markAt(p, h.wordStart), wordEnd = chart::markAt(p, h.wordEnd), stemEnd = wordEnd;
    testMorphType(p, stemEnd, wordEnd);
    if (spanIsKey(p, wordStart, stemEnd, lists::linkingVerbs)) return kProcSuccess;
    if (!Word(p, h.word).is<"subcat", "ed">() || !spanIsKey(p, wordStart, stemEnd, lists::passiveReportVerbs))
      return kProcFailure;
    // Back over adverbs and "not", across phrase boundaries, to a form of "be".
    TokenNode* before = wordBeside(h.wordStart, false, false);
    while (hasCategory(p, before, {category<"adv">, category<"not">})) before = wordBeside(before->start, false, false);
    return Word(p, before).is<"subcat", "be">() ? kProcSuccess : kProcFailure;
  });
}

int testDerivedForm(RuleProgram& p, MarkCell& wordStart, MarkCell& start, MarkCell& end, MarkCell& wordEnd,
                    ShortCell& code) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode *ws = markNode(p, wordStart), *s = markNode(p, start), *e = markNode(p, end), *we = markNode(p, wordEnd);
    if (!ws || !s || !e || !we ||
        (chart::noTokenStartsOnChainBetween(s, ws, kStreamInp) &&
         chart::noTokenStartsOnChainBetween(e, we, kStreamInp)))
      return kProcFailure;
    auto result = [&](std::int16_t v) {
      assignVariable(p, code, v);
      return kProcSuccess;
    };
    const std::string after = inpLetters(p, e, we), before = inpLetters(p, ws, s);
    if (startsWithAny(after, {"ing", "ed", "ers", "able", "ability", "ment", "or"})) return result(kVerbUse);
    if (startsWithAny(after, {"less", "dom", "ship", "ism", "let"})) return result(kNounUse);
    if (startsWithAny(after, {"ly", "ness", "est", "ance"})) return result(kAdjectiveUse);
    if (isAnyOf(before, {"co", "de", "dis", "pro", "re", "un", "up", "with"})) return result(kVerbUse);
    if (chart::fieldOf(p, morphStartingAt(e), kMorphType) != type<"s"> && isAnyOf(before, {"il", "im", "in", "ir"}))
      return result(kAdjectiveUse);
    return kProcFailure;
  });
}

int testNounUse(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return useTest(p, start, end, false, [&](const Homograph& h) {
    if (!h.found()) return kNoEvidence;
    if (h.after(p) == "er") return kAdjectiveUse;
    if (Word(p, h.word).is<"subcat", "poss">() ||
        (hasCategory(p, h.word, {category<"noun">}) && Word(p, h.word).is<"number", "pl">()) ||
        chart::fieldOf(p, morphEndingAt(h.wordEnd), kMorphType) == type<"s">)
      return kNounUse;
    if (hasCategory(p, h.wordAtStart, {category<"noun">})) return kNounUse;
    if (hasCategory(p, h.wordAtStart, {category<"adj">})) return kAdjectiveUse;
    if (isDegreeCue(p, wordBeside(h.wordStart, false, true)))  // "is record"
      return kAdjectiveUse;
    return kNoEvidence;
  });
}

int testFollowingVerbOrNoun(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return useTest(p, start, end, true, [&](const Homograph& h) {
    if (hasCategory(p, h.wordAtStart, {category<"verb">})) return kVerbUse;
    if (hasCategory(p, h.wordAtStart, {category<"adj">, category<"noun_adj">, category<"noun">})) return kAdjectiveUse;
    return kNoEvidence;
  });
}

int testNeighbourWordClass(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return useTest(p, start, end, true, [&](const Homograph& h) {
    if (hasCategory(p, h.wordAtStart, {category<"noun">})) return kNounUse;
    if (hasCategory(p, h.wordAtStart, {category<"verb">})) return kVerbUse;
    if (hasCategory(p, h.wordAtStart, {category<"adj">})) return kAdjectiveUse;
    // The word before, or the one before an adverb (tried first): a form of "be", a passive of "be", or
    // a degree word.
    TokenNode* before = wordBeside(h.wordStart, false, true);
    TokenNode* pastAdverb =
        hasCategory(p, before, {category<"adv">}) ? wordBeside(before->start, false, true) : nullptr;
    for (TokenNode* candidate : {pastAdverb, before}) {
      if (!candidate) continue;
      markWord(p, p.prevWordStartMark, p.prevWordEndMark, candidate);
      MarkCell a = p.prevWordStartMark, b = p.prevWordEndMark;
      if (Word(p, candidate).is<"subcat", "be">() || testBeParticiple(p, a, b) == kProcSuccess ||
          isDegreeCue(p, candidate))
        return kAdjectiveUse;
    }
    markWord(p, p.prevWordStartMark, p.prevWordEndMark, pastAdverb ? pastAdverb : before);
    return kNoEvidence;
  });
}

int testPrecedingVerb(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return useTest(p, start, end, true, [&](const Homograph& h) {
    if (hasCategory(p, h.word, {category<"verb">, category<"verb_adj">})) return kVerbUse;
    if (h.found() && isAnyOf(h.after(p), {"er", "al"})) return kVerbUse;
    if (hasCategory(p, h.word, {category<"noun">, category<"adj">, category<"noun_adj">})) return kNounUse;
    return kNoEvidence;
  });
}

}  // namespace miravel::tts
