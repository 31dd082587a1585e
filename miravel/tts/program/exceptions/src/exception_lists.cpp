// The exception lists, sets 11 to 18, 22 and 23: the procedure they share and the house rule. The stored
// pronunciations are data (data/exception_lists.txt).
#include "miravel/tts/program/exceptions/exception_lists.h"

#include "miravel/tts/runtime/primitives.h"
#include "rule_texts.h"
#include "set_chart.h"

namespace miravel::tts {

using ruletexts::SetCall;
using ruletexts::Text;

namespace {

constexpr std::int16_t kFrenchOrigin = 3;

// The stored phones over the looked-up stretch; a refused replacement is tried once more.
int writeEntry(SetCall& c, const Text& t) {
  RuleProgram& p = c.p;
  for (int attempt = 0; attempt < 2; ++attempt) {
    setSpan(p, c.start, c.end);
    if (replaceKeys(p, kStreamPhone, t.count, t.keys.data(), 0) != 0) continue;
    if (t.pattern != 0) assignVariable(p, p.exceptionStressPattern, t.pattern);
    if (t.has(ruletexts::kOriginFrench)) assignVariable(p, p.originClass, kFrenchOrigin);
    return kProcSuccess;
  }
  return kProcFailure;
}

int exceptionList(RuleProgram& p, int set, const ruletexts::RuleTable& table, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    SetCall c{p, start, end};
    c.rule = sets::lookupRule(p, set, start, end);
    // A key whose rule has no stored pronunciation is no key of the list.
    if (c.rule == 0 || c.rule >= table.count || !table.rules[c.rule].present) return kProcFailure;
    if (sets::probeMode(p)) return kProcSuccess;
    const ruletexts::RuleBody& body = table.rules[c.rule];
    c.text = &body.text;
    return body.code ? body.code(c) : writeEntry(c, body.text);
  });
}

}  // namespace

int personNameRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return exceptionList(p, 11, ruletexts::kSet11, start, end);
}
int placeNameRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return exceptionList(p, 12, ruletexts::kSet12, start, end);
}
int exceptionRuleSetAC(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return exceptionList(p, 13, ruletexts::kSet13, start, end);
}
int exceptionRuleSetDF(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return exceptionList(p, 14, ruletexts::kSet14, start, end);
}
int exceptionRuleSetGO(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return exceptionList(p, 15, ruletexts::kSet15, start, end);
}
int exceptionRuleSetPR(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return exceptionList(p, 16, ruletexts::kSet16, start, end);
}
int exceptionRuleSetST(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return exceptionList(p, 17, ruletexts::kSet17, start, end);
}
int exceptionRuleSetUZ(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return exceptionList(p, 18, ruletexts::kSet18, start, end);
}
int functionWordExceptionRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return exceptionList(p, 22, ruletexts::kSet22, start, end);
}
int priorityExceptionRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return exceptionList(p, 23, ruletexts::kSet23, start, end);
}

namespace ruletexts {

// house keeps the /z/ of the verb and plural forms before a suffix morph beginning ed, er, s or ing.
int houseSuffixRule(SetCall& c) {
  RuleProgram& p = c.p;
  SyncNode* end = markNode(p, c.end);
  TokenNode* morph = nullptr;
  for (SyncNode* n = end; n && !morph; n = n->chainNext) {
    if (n->takesPart(kStreamMorph)) morph = tokenRight(n, kStreamMorph);
    if (!n->takesPart(kStreamMorph) && tokenRight(n, kStreamInp) && n != end) break;
  }
  bool voiced = morph && chart::keyOrZero(p, morph) == names::value<"morph", "name", "suf"> &&
                (sets::matchRight(p, end, "ed") || sets::matchRight(p, end, "er") || sets::matchRight(p, end, "s") ||
                 sets::matchRight(p, end, "ing"));
  if (!voiced) return writeEntry(c, *c.text);
  static constexpr auto kVoiced = keys::phones("h W z");
  Text t = *c.text;
  for (int i = 0; i < kVoiced.count; ++i) t.keys[i] = kVoiced.bytes[i];
  t.count = kVoiced.count;
  return writeEntry(c, t);
}

}  // namespace ruletexts

}  // namespace miravel::tts
