// The frame every indexed rule set runs in: lookup, jump, and the edits the rules share.
#include "rule_set_frame.h"

#include "miravel/tts/program/names.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/runtime/lookup.h"
#include "miravel/tts/runtime/primitives.h"
#include "set_chart.h"

namespace miravel::tts::sets {

using ruletexts::TextFlag;

namespace {

// Finds the rule for a span of text and carries out its edit. matchKey gets the number from
// lookupRule and copies the span into the match marks; runRule then checks the number, points
// c.text and c.alt at the table and either calls the rule's code or applies the text itself. Texts
// flagged kPhones go to the phone stream through writePhones, others replace input letters through
// replaceWithText. matchKey must therefore succeed before runRule.
constexpr int kPhoneVowel = names::value<"phone", "class", "vow">;
constexpr int kPhoneSonorant = names::value<"phone", "sonority", "son">;

// The i-th token of stream s from the node n on (over sync nodes), or null.
TokenNode* nthToken(SyncNode* n, int s, int i) {
  // Counts from zero, so i = 2 returns the third token; running out of tokens gives null.
  for (TokenNode* t = tokenRight(n, s); t; t = tokenRight(t->end, s))
    if (i-- == 0) return t;
  return nullptr;
}

// Moves the current span onto this token, so an edit that follows has to set its own span.
void setTokenField(RuleProgram& p, TokenNode* t, int s, int f, int v) {
  MarkCell a = chart::markAt(p, t->start), b = chart::markAt(p, t->end);
  setSpan(p, a, b);
  setEnumFieldInSpan(p, s, f, v, 0);
}

int writePhones(RuleProgram& p, const Text& t) {
  // A text meant for another variant is skipped without failing, and its stress pattern can still
  // be set below.
  if (variantAllows(p, t)) {
    setSpan(p, p.matchStartMark, p.matchEndMark);
    if (replaceKeys(p, kStreamPhone, t.count, t.keys.data(), 0) != 0) return kProcFailure;
    // A negative index means no syllabic phone. The index counts within the phones just written,
    // so the token is looked up after the replacement.
    if (t.syllabicAt >= 0) {
      if (TokenNode* n = nthToken(markNode(p, p.matchStartMark), kStreamPhone, t.syllabicAt)) {
        setTokenField(p, n, kStreamPhone, kPhoneClass, kPhoneVowel);
        setTokenField(p, n, kStreamPhone, kPhoneSonority, kPhoneSonorant);
      }
    }
  }
  if (t.pattern != 0 && (!t.has(ruletexts::kPatternA) || p.pronunciationVariant.value == p.defaultVariant.value))
    assignVariable(p, p.exceptionStressPattern, t.pattern);
  return kProcSuccess;
}

}  // namespace

int lookupRule(RuleProgram& p, int set, const MarkCell& start, const MarkCell& end, MarkCell* first, MarkCell* second) {
  if (!markNode(p, start) || !markNode(p, end)) return 0;
  int rule = 0;
  runProcedure(p, [&](RuleFrame&) {
    setSpan(p, start, end);
    // The label is read only when the lookup returns 0; otherwise rule stays 0, which callers take
    // as no match. The frame itself succeeds either way, and the number leaves through the
    // captured variable.
    if (ruleLookupIndexedSet(p, set, first, second) == 0) rule = p.cursorBlock->pendingRuleLabel;
    return kProcSuccess;
  });
  return rule;
}

bool matchKey(SetCall& c, int set) {
  c.rule = lookupRule(c.p, set, c.start, c.end);
  // On a miss the match marks keep their earlier values.
  if (c.rule == 0) return false;
  assignMark(c.p, c.p.matchStartMark, c.start);
  assignMark(c.p, c.p.matchEndMark, c.end);
  return true;
}

bool probeMode(const RuleProgram& p) { return p.exceptionLookupOnly.value == 1; }

int runRule(SetCall& c, const ruletexts::RuleTable& table) {
  // Numbers may have gaps, hence the present test besides the range; 0 is refused because it means
  // no match.
  if (c.rule <= 0 || c.rule >= table.count || !table.rules[c.rule].present) return kProcFailure;
  const ruletexts::RuleBody& body = table.rules[c.rule];
  c.text = &body.text;
  c.alt = &body.alt;
  if (body.code) return body.code(c);
  // A plain rule: phones go over the match; an expansion replaces the stretch the set was handed.
  return body.text.has(ruletexts::kPhones) ? applyText(c.p, body.text)
                                           : replaceWithText(c.p, c.start, c.end, body.text);
}

bool variantAllows(const RuleProgram& p, const Text& t) {
  if (t.has(ruletexts::kVariantA) && p.pronunciationVariant.value != p.defaultVariant.value) return false;
  if (t.has(ruletexts::kVariantB) && p.pronunciationVariant.value != p.alternativeVariant.value) return false;
  return true;
}

int applyText(RuleProgram& p, const Text& t) {
  return t.has(ruletexts::kPhones) ? writePhones(p, t) : replaceWithText(p, p.matchStartMark, p.matchEndMark, t);
}

int replaceWithText(RuleProgram& p, MarkCell& start, MarkCell& end, const Text& t) {
  setSpan(p, start, end);
  if (replaceKeys(p, kStreamInp, t.count, t.keys.data(), 0) != 0) return kProcFailure;
  if (t.upperAt >= 0) {
    // The position counts within the new letters, so the case can only be set after the
    // replacement.
    if (TokenNode* upper = nthToken(markNode(p, start), kStreamInp, t.upperAt)) {
      MarkCell at = chart::markAt(p, upper->start);
      ShortCell yes(1);
      text::setLetterCaseUpper(p, at, yes);
    }
  }
  if (t.has(ruletexts::kPlural)) addPluralEnding(p, start, end);
  // The first flag that fits wins, in this order; with none of them the period role is left as it
  // was.
  if (t.has(ruletexts::kState)) assignVariable(p, p.abbreviationPeriodRole, 2);
  else if (t.has(ruletexts::kTitle)) assignVariable(p, p.abbreviationPeriodRole, 1);
  else if (t.has(ruletexts::kSuffix)) assignVariable(p, p.abbreviationPeriodRole, 3);
  return kProcSuccess;
}

void insertTextBefore(RuleProgram& p, MarkCell& at, const Text& t) {
  // Room for the leading type byte and 32 keys, so t.count must not exceed 32.
  std::array<std::uint8_t, 33> typed{};
  typed[0] = keys::kTypedBytes;
  for (int i = 0; i < t.count; ++i) typed[i + 1] = t.keys[i];
  setSpanEnd(p, at);
  insertKeysAtEnd(p, kStreamInp, t.count + 1, typed.data(), false);
}

void addPluralEnding(RuleProgram& p, MarkCell& start, MarkCell& end) { text::appendPluralS(p, start, end); }

}  // namespace miravel::tts::sets
