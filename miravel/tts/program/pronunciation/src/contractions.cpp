// Contractions: possessive clitics split off with their phone and morph, contracted endings handed to
// rule set 9.
#include "miravel/tts/program/pronunciation/contractions.h"

#include <string_view>

#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

// The character before position n (null at the stream's start).
TokenNode* characterBefore(SyncNode* n) { return n ? previousToken(n, kStreamInp) : nullptr; }

// A null token answers false, so callers can pass the result of characterBefore unchecked. The
// cast makes a character above 127 compare by its byte value even where char is signed.
bool is(const RuleProgram& p, const TokenNode* t, char c) {
  return t && characterOf(p, t) == static_cast<unsigned char>(c);
}

bool isLetter(const RuleProgram& p, const TokenNode* t) {
  return t && fieldOf(p, t, chart::kInpCharType) == names::value<"inp", "character_type", "letter">;
}

// Read leftwards from n: `ending` (as spelled), an apostrophe and a letter. Returns the apostrophe.
TokenNode* contractedEnding(RuleProgram& p, SyncNode* n, std::string_view ending) {
  // For "we'll" and the ending "ll" this steps over l and l, then finds the apostrophe with the
  // letter e before it. The first character that differs ends the search.
  for (auto c = ending.rbegin(); c != ending.rend(); ++c) {
    TokenNode* t = characterBefore(n);
    if (!is(p, t, *c)) return nullptr;
    n = t->start;
  }
  TokenNode* apostrophe = characterBefore(n);
  // The test of the apostrophe comes first because it fails on null, and only then may
  // apostrophe->start be read.
  return is(p, apostrophe, '\'') && isLetter(p, characterBefore(apostrophe->start)) ? apostrophe : nullptr;
}

}  // namespace

int analyzeContraction(RuleProgram& p, MarkCell& wordStart, MarkCell& clitic, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    // The contracted endings are tried only when no possessive was split off. Neither outcome
    // reaches the caller, since the procedure succeeds in both cases.
    if (splitPossessiveS(p, wordStart, clitic, wordEnd) != kProcSuccess)
      splitContractedEndings(p, wordStart, clitic, wordEnd);
    return kProcSuccess;
  });
}

int splitPossessiveS(RuleProgram& p, MarkCell& wordStart, MarkCell& clitic, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("word"));
    SyncNode* start = markNode(p, wordStart);
    // Keeps the leftward look inside the word: a character that starts before wordStart, or none
    // at all, counts as outside.
    auto inWord = [&](const TokenNode* t) { return t && start && atOrBefore(p, start, t->start); };
    TokenNode* last = characterBefore(markNode(p, wordEnd));
    TokenNode* previous = inWord(last) ? characterBefore(last->start) : nullptr;
    if (!inWord(previous)) return kProcFailure;
    // In "dog's" the boundary falls before the apostrophe, which needs a letter of the same word
    // before it; in "dogs'" it falls between the s and the final apostrophe.
    SyncNode* boundary = nullptr;
    if (is(p, last, 's') && is(p, previous, '\'') && inWord(characterBefore(previous->start)) &&
        isLetter(p, characterBefore(previous->start)))
      boundary = previous->start;  // X's
    else if (is(p, last, '\'') && is(p, previous, 's'))
      boundary = last->start;  // Xs': the clitic is the apostrophe alone
    else return kProcFailure;
    const MarkCell from = markAt(p, boundary);
    static constexpr auto kS = keys::phones("s");
    setSpanFromMarks(p, from, wordEnd);
    // Whatever phones lie from the boundary to the word's end give way to a single s, so in
    // "dogs'" that s spans the apostrophe alone.
    if (replaceKeys(p, kStreamPhone, kS.count, kS.data(), 0) != 0) return kProcFailure;
    setSpanFromMarks(p, from, wordEnd);
    ShortCell suffix(static_cast<std::int16_t>(morph<"suf">));
    if (insertValueToken(p, kStreamMorph, suffix, 0) != 0) return kProcFailure;
    spanSetEnumField(p, kStreamMorph, kMorphType, names::value<"morph", "type", "clitic">, from, wordEnd);
    // The clitic mark moves only after every chart change has succeeded. A failure leaves it in
    // place, and splitContractedEndings, which analyzeContraction calls next, starts reading from
    // it.
    assignMark(p, clitic, from);
    return kProcSuccess;
  });
}

int splitContractedEndings(RuleProgram& p, MarkCell& wordStart, MarkCell& clitic, MarkCell& wordEnd) {
  static constexpr std::string_view kEndings[] = {"ll", "d", "re", "ve"};
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    // Two rounds allow two stacked endings: with clitic at the end of "she'd've", the first round
    // takes 've and moves clitic before its apostrophe, and the second takes 'd from there.
    for (int round = 0; round < 2; ++round) {
      TokenNode* apostrophe = nullptr;
      // No two of these endings can match at the same place, so their order does not affect the
      // result.
      for (std::string_view ending : kEndings)
        if ((apostrophe = contractedEnding(p, markNode(p, clitic), ending))) break;
      if (!apostrophe) break;
      const MarkCell beforeApostrophe = markAt(p, apostrophe->start);
      // The rule set works on local copies, so clitic is set from the apostrophe found here and
      // not from anything the rule set does to its marks.
      MarkCell cliticStart = beforeApostrophe, cliticEnd = clitic, start = wordStart, end = wordEnd;
      exceptions::contractionRuleSet(p, cliticStart, cliticEnd, start, end);  // its answer is not tested
      assignMark(p, clitic, beforeApostrophe);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
