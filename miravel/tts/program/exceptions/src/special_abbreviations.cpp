// Rule set 21, the special abbreviations: the set's entry and its two rules with conditions. The
// expansions are data (data/special_abbreviations.txt).
#include "miravel/tts/program/exceptions/special_abbreviations.h"

#include "miravel/tts/runtime/primitives.h"
#include "rule_texts.h"
#include "set_chart.h"

namespace miravel::tts {

using ruletexts::SetCall;

namespace {

constexpr int kNumberToken = 3;  // previousTokenKind after a number

}  // namespace

int specialAbbreviationRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    SetCall c{p, start, end};
    if (!sets::matchKey(c, 21)) return kProcFailure;
    return sets::runRule(c, ruletexts::kSet21);
  });
}

namespace ruletexts {

// am and ha are units only right after a number (7 am, 3 ha); elsewhere the word stays (I am).
int afterNumber(SetCall& c) {
  if (c.p.lastWordRequest.value != kNumberToken) return kProcFailure;
  return sets::replaceWithText(c.p, c.p.matchStartMark, c.p.matchEndMark, *c.text);
}

// w before a separate slash (w / sugar) is "with", and the slash becomes a blank.
int withBeforeSlash(SetCall& c) {
  RuleProgram& p = c.p;
  SyncNode* afterSlash = sets::matchRight(p, markNode(p, p.matchEndMark), "/");
  if (!afterSlash) return kProcFailure;
  MarkCell slashEnd = chart::markAt(p, afterSlash);
  if (sets::replaceWithText(p, p.matchStartMark, p.matchEndMark, *c.text) != kProcSuccess) return kProcFailure;
  static constexpr auto kBlank = keys::letters(" ");
  setSpan(p, p.matchEndMark, slashEnd);
  return replaceKeys(p, kStreamInp, kBlank.count, kBlank.data(), 0) == 0 ? kProcSuccess : kProcFailure;
}

}  // namespace ruletexts

}  // namespace miravel::tts
