// Rule sets 6 to 10, the morph sets: their entries and the rules that test the letters or suffixes around
// the span. The phones are data (data/prefixes.txt, short_prefixes.txt, contractions.txt, suffixes.txt).
#include "miravel/tts/program/exceptions/morph_sets.h"

#include "miravel/tts/program/pronunciation/services.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/runtime/primitives.h"
#include "rule_texts.h"
#include "set_chart.h"
#include "set_words.h"

namespace miravel::tts {

using ruletexts::SetCall;
using ruletexts::Text;

namespace {

// Writes the phones and morphs of word parts: compounds, prefixes, clitics and suffixes. Apart
// from the compound entry, which only needs the lookup, the entries call matchKey, then runRule
// with the set's table, and add a morph once the rule has succeeded. The functions in ruletexts
// are the table's coded rules; they work from the match marks and can answer through SetCall, as
// alSuffix does with unchanged. Suffix calls also share suffixStressKey, which one call sets and
// istSuffix reads, so the order in which suffixes are handled matters.
constexpr std::int16_t kPersonalPronoun = 5;  // host kinds of a clitic
constexpr std::int16_t kWhWord = 26;

bool variantA(const RuleProgram& p) { return p.pronunciationVariant.value == p.defaultVariant.value; }

// A negative type leaves the morph's type field unset, which is what suffixRuleSet asks for with
// -1.
int insertMorph(RuleProgram& p, const MarkCell& a, const MarkCell& b, int name, int type) {
  ShortCell key(static_cast<std::int16_t>(name));
  setSpan(p, a, b);
  if (insertValueToken(p, kStreamMorph, key, 0) != 0) return kProcFailure;
  if (type >= 0 && spanSetEnumField(p, kStreamMorph, chart::kMorphType, type, a, b) != 0) return kProcFailure;
  return kProcSuccess;
}

int prefix(RuleProgram& p, int set, const ruletexts::RuleTable& table, MarkCell& start, MarkCell& end,
           ShortCell& final) {
  return runProcedure(p, [&](RuleFrame&) {
    SetCall c{p, start, end};
    if (!setframe::matchKey(c, set)) return kProcFailure;
    if (setframe::runRule(c, table) != kProcSuccess) return kProcFailure;
    if (wordclass::insertAffixMorph(p, p.matchStartMark, p.matchEndMark, final) != kProcSuccess) return kProcFailure;
    // matchKey copied start into matchStartMark; this copies it back, so the caller's mark stands
    // where the match start is after the edits.
    assignMark(p, start, p.matchStartMark);
    return kProcSuccess;
  });
}

}  // namespace

int compoundWordRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    MarkCell split;
    // Any nonzero rule number will do: no table is run for this set, and the lookup's use here is
    // to fill split, the place handed to the root lookup.
    if (setframe::lookupRule(p, 6, start, end, &split) == 0) return kProcFailure;
    pronunciation::lookupRootMorph(p, split);
    return kProcSuccess;
  });
}

int prefixRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& final) {
  return prefix(p, 7, ruletexts::kSet7, start, end, final);
}

int shortPrefixRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end) {
  // A named cell is needed because prefix takes the flag by non-const reference; short prefixes
  // pass zero.
  ShortCell notFinal(0);
  return prefix(p, 8, ruletexts::kSet8, start, end, notFinal);
}

int contractionRuleSet(RuleProgram& p, MarkCell& cliticStart, MarkCell& cliticEnd, MarkCell& wordStart,
                       MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SetCall c{p, cliticStart, cliticEnd};
    if (!setframe::matchKey(c, 9)) return kProcFailure;
    // kSet9Words runs parallel to kSet9, so a new rule number needs an entry in both. The word
    // marks must also be in place before runRule, as cliticRule reads the host's letters from
    // them.
    c.word = ruletexts::kSet9Words[c.rule];
    c.wordStart = &wordStart;
    c.wordEnd = &wordEnd;
    if (setframe::runRule(c, ruletexts::kSet9) != kProcSuccess) return kProcFailure;
    if (insertMorph(p, cliticStart, cliticEnd, names::value<"morph", "name", "suf">,
                    names::value<"morph", "type", "clitic">) != kProcSuccess)
      return kProcFailure;
    // The word's fields change only if the clitic is the last thing in the word, and the subcat
    // only if the contrac field was accepted.
    if (chart::sameTokenRight(markNode(p, cliticEnd), markNode(p, wordEnd), kStreamInp)) {
      Word w(p, wordStart, wordEnd);
      if (w.set<"contrac", "auxil">() == 0) w.set<"subcat">(c.word.subcat);
    }
    return kProcSuccess;
  });
}

int suffixRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    SetCall c{p, start, end};
    if (!setframe::matchKey(c, 10)) return kProcFailure;
    if (setframe::runRule(c, ruletexts::kSet10) != kProcSuccess) return kProcFailure;
    if (c.unchanged) return kProcSuccess;  // the al of -ically is gone
    const Text& t = ruletexts::kSet10.rules[c.rule].text;
    // Coded rules are left out because they set the stress key themselves where they need to, as
    // izeSuffix does. For plain rules kClassA limits the class to the default variant.
    if (!ruletexts::kSet10.rules[c.rule].code && (!t.has(ruletexts::kClassA) || variantA(p))) {
      if (t.has(ruletexts::kClass1)) assignVariable(p, p.suffixStressKey, 1);
      if (t.has(ruletexts::kClass2)) assignVariable(p, p.suffixStressKey, 2);
    }
    if (insertMorph(p, p.matchStartMark, p.matchEndMark, names::value<"morph", "name", "suf">, -1) != kProcSuccess)
      return kProcFailure;
    // Counts suffixes that received a morph, so the removed al of -ically does not add to it.
    assignVariable(p, p.suffixCount, p.suffixCount.value + 1);
    return kProcSuccess;
  });
}

namespace ruletexts {

// des: d e z before a vowel letter or h, d e otherwise.
int desPrefix(SetCall& c) {
  RuleProgram& p = c.p;
  TokenNode* next = setchart::tokenRight(markNode(p, p.matchEndMark), kStreamInp);
  // With no token after the match the test is false and the form without z is written.
  bool vowel =
      next && (chart::fieldOrZero(p, next, chart::kInpLetterType) == names::value<"inp", "letter_type", "vow"> ||
               chart::keyOrZero(p, next) == setchart::key('h'));
  return setframe::applyText(p, vowel ? *c.text : *c.alt);
}

// The clitic's short phones after a personal pronoun ('re as well), its long ones elsewhere.
int cliticRule(SetCall& c) {
  RuleProgram& p = c.p;
  // The host is what stands between the word start and the clitic: "they're" gives "they" and the
  // short phones in text, while "who's" gives "who", which takes alt like other hosts.
  const std::string host = inpLetters(p, markNode(p, *c.wordStart), markNode(p, c.start));
  std::int16_t kind = 0;
  for (const char* w : {"i", "you", "he", "she", "we", "they"})
    if (host == w) kind = kPersonalPronoun;
  for (const char* w : {"how", "who", "why"})
    if (host == w) kind = kWhWord;
  return setframe::applyText(p, kind == kPersonalPronoun ? *c.text : *c.alt);
}

// al between ic and ly (-ically) loses its morph and phones, so that -ic and -ly carry the word.
int alSuffix(SetCall& c) {
  RuleProgram& p = c.p;
  SyncNode* start = markNode(p, p.matchStartMark);
  SyncNode* afterLy = setchart::matchRight(p, markNode(p, p.matchEndMark), "ly");
  // The ly must really end a part of the word: a morph touches its end, or no letter follows. In
  // "basically" ic stands before, ly after and nothing beyond, so al is removed.
  bool boundary = afterLy && (afterLy->takesPart(kStreamMorph) || !setchart::tokenRight(afterLy, kStreamInp) ||
                              !setchart::isLetterKey(setchart::keyRight(p, afterLy)));
  if (setchart::matchLeft(p, start, "ic") && boundary) {
    setSpan(p, p.matchStartMark, p.matchEndMark);
    replaceKeys(p, kStreamMorph, 0, nullptr, 0);
    // The span is set again because the first edit has just changed the chart under it.
    setSpan(p, p.matchStartMark, p.matchEndMark);
    replaceKeys(p, kStreamPhone, 0, nullptr, 0);
    // Makes suffixRuleSet return at once; otherwise it would put a new suf morph on the stretch
    // just emptied.
    c.unchanged = true;
    return kProcSuccess;
  }
  return setframe::applyText(p, *c.text);
}

// edly, edness: the e of ed is silent after i (hurriedly), voiced elsewhere.
int edlySuffix(SetCall& c) {
  RuleProgram& p = c.p;
  // In hurriedly the letter left of the match is i, which gives text; in markedly it is k, which
  // gives alt.
  return setframe::applyText(
      p, setchart::keyLeft(p, markNode(p, p.matchStartMark)) == setchart::key('i') ? *c.text : *c.alt);
}

// Depends on the class an earlier suffix call left behind; a 2, as izeSuffix leaves when "able"
// does not follow, selects alt.
int istSuffix(SetCall& c) { return setframe::applyText(c.p, c.p.suffixStressKey.value == 2 ? *c.alt : *c.text); }

// ize: reduced before ation; elsewhere a full vowel, class 1 before able and 2 otherwise.
int izeSuffix(SetCall& c) {
  RuleProgram& p = c.p;
  SyncNode* end = markNode(p, p.matchEndMark);
  // This path leaves suffixStressKey as it was, and suffixRuleSet will not set it later, since
  // this is a coded rule.
  if (setchart::matchRight(p, end, "ation")) return setframe::applyText(p, *c.text);
  assignVariable(p, p.suffixStressKey, setchart::matchRight(p, end, "able") ? 1 : 2);
  return setframe::applyText(p, *c.alt);
}

}  // namespace ruletexts

}  // namespace miravel::tts
