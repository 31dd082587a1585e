// The compound stress of word pairs and its walk leftwards along a chain of compounds.
#include "miravel/tts/program/wordclass/compound_stress.h"

#include <array>
#include <string>
#include <string_view>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/wordclass/special_pairs.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_spans.h"
#include "spans_and_letters.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace words;

// The right-word rows of the compound test: a right word in `right` makes a compound with a left word
// in one of `left` (tried in order); `extra` names the row's further cases.
enum class Extra { kNone, kNotChocolateCake, kUseNoun, kCampaignOrDate, kAttack, kTankOrLover };

struct RightWordRow {
  int right;
  std::array<int, 3> left;  // -1: no list
  Extra extra;
};

// Row order is significant: the first row whose right list holds the word decides, and later rows
// are not consulted even if their left lists would match.
constexpr std::array<RightWordRow, 10> kRightWordRows{{
    {lists::studyNouns, {lists::studySubjects, -1, -1}, Extra::kNone},
    {lists::gatheringNouns, {lists::studySubjects, lists::gatheringModifiers, lists::businessWords}, Extra::kNone},
    {lists::plantPartNouns, {lists::plantAndFeastWords, -1, -1}, Extra::kNotChocolateCake},
    {lists::vesselNouns, {lists::plantAndFeastWords, lists::vesselModifiers, -1}, Extra::kNone},
    {lists::sportNouns, {lists::sportWords, -1, -1}, Extra::kNone},
    {lists::abuseNouns, {lists::abuseWords, lists::plantAndFeastWords, -1}, Extra::kUseNoun},
    {lists::personNouns, {lists::businessWords, lists::personCompoundModifiers, -1}, Extra::kNone},
    {lists::affairNouns, {lists::businessWords, -1, -1}, Extra::kCampaignOrDate},
    {lists::ailmentNouns, {lists::bodyAndIllnessWords, -1, -1}, Extra::kAttack},
    {lists::animalUseNouns, {lists::animalWords, -1, -1}, Extra::kTankOrLover},
}};

bool endsWithAny(const std::string& s, std::initializer_list<std::string_view> ends) {
  for (std::string_view e : ends)
    if (s.ends_with(e)) return true;
  return false;
}

// The row's further cases, after its left-word lists did not decide.
bool extraCompound(RuleProgram& p, Extra extra, SyncNode* ls, SyncNode* le, SyncNode* rs, const std::string& right) {
  const std::string left = words::lettersBetween(p, ls, le);
  switch (extra) {
    // The left word's endings cover words such as "mayoral" and "gubernatorial", and the two words
    // must be separated by exactly one space, so a hyphenated pair doesn't match.
    case Extra::kCampaignOrDate:
      if (right.starts_with("campaign") && words::lettersBetween(p, le, rs) == " " &&
          endsWithAny(left, {"presidential", "eral", "oral", "erial", "orial"}))
        return true;
      return right.starts_with("date") && words::spanInList(p, ls, le, lists::dateModifiers);
    case Extra::kAttack: return right.starts_with("attack") && words::spanInList(p, ls, le, lists::animalWords);
    case Extra::kTankOrLover:
      return (right.starts_with("tank") && words::spanInList(p, ls, le, lists::tankModifiers)) ||
             (right.starts_with("lover") && words::spanInList(p, ls, le, lists::loverModifiers));
    // The chocolate cake and "use" cases are dealt with in rightWordRows, so they add no compound
    // here.
    default: return false;
  }
}

// Rows 5 to 14: 1 compound, 0 not decided, -1 no row took the right word.
int rightWordRows(RuleProgram& p, SyncNode* ls, SyncNode* le, SyncNode* rs, SyncNode* re) {
  const std::string right = words::lettersBetween(p, rs, re);
  const std::string left = words::lettersBetween(p, ls, le);
  for (const RightWordRow& row : kRightWordRows) {
    // A right word outside the row's list moves on to the next row. Once it matches, the loop body
    // always returns, and -1 is reached only when no row knows the word.
    if (!words::spanInList(p, rs, re, row.right)) continue;
    bool compound = false;
    for (int list : row.left)
      if (list >= 0 && words::spanInList(p, ls, le, list)) compound = true;
    // Takes back a match from the plant and feast list. The later call to extraCompound returns
    // false for this row, so the veto stands.
    if (compound && row.extra == Extra::kNotChocolateCake && left == "chocolate" && right.starts_with("cake"))
      compound = false;
    // Only "use" in a confirmed compound is tagged as a noun; the row's other words and undecided
    // pairs keep their tags.
    if (compound && row.extra == Extra::kUseNoun && right == "use") {
      MarkCell a = chart::markAt(p, rs), b = chart::markAt(p, re);
      Word(p, a, b).set<"category", "noun">();
    }
    if (!compound) compound = extraCompound(p, row.extra, ls, le, rs, right);
    return compound ? 1 : 0;
  }
  return -1;
}

}  // namespace

// Three outcomes: success with `flag` at 1 is a compound, success with another value means a rule
// took the pair without making it one, and failure means that no rule applied or the plural is
// blocked. Callers must therefore check the flag as well. On success rightEnd may have moved back
// to the stem of a plural.
int classifyCompoundPair(RuleProgram& p, MarkCell& leftStart, MarkCell& leftEnd, MarkCell& rightStart,
                         MarkCell& rightEnd, ShortCell& flag) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    SyncNode *ls = markNode(p, leftStart), *le = markNode(p, leftEnd), *rs = markNode(p, rightStart);
    SyncNode* re = markNode(p, rightEnd);
    if (!ls || !le || !rs || !re) return kProcFailure;
    // Reads `re` when called, not when defined, so rightEnd receives the stem end if the plural
    // step below has shortened the right word.
    auto compound = [&] {
      assignVariable(p, flag, 1);
      setMarkNode(p, rightEnd, re);
      return kProcSuccess;
    };
    // Tried before the plural step, so this list is matched against the full form of the right
    // word.
    if (words::spanInList(p, ls, re, lists::phraseCompoundPairs)) return compound();
    // A plural right word: its stem decides, unless it is kept whole ("goods", "troops").
    if (TokenNode* s = words::morphEndingAt(re); s && chart::fieldOf(p, s, kMorphType) == words::type<"s"> &&
                                                 !chart::noTokenStartsOnChainBetween(s->start, rs, kStreamInp)) {
      // A blocking noun ends the whole test with failure. For other plurals the suffix is dropped:
      // "apples" is looked up from here on as "apple".
      if (words::spanInList(p, rs, s->start, lists::pluralBlockingNouns)) return kProcFailure;
      if (!words::spanInList(p, rs, s->start, lists::pluralsKeptWhole)) re = s->start;
    }
    // The key runs from the start of the left word to the end of the right one, so whatever
    // separates them is part of what is looked up.
    if (words::spanInList(p, ls, re, lists::compoundPairs)) return compound();
    if (p.pronunciationVariant.value == p.defaultVariant.value &&
        words::spanInList(p, ls, re, lists::defaultCompoundPairs))
      return compound();
    switch (rightWordRows(p, ls, le, rs, re)) {
      case 1: return compound();
      // A row knew the right word but not the left one. That settles the pair: the rule sets and
      // the last pair list are skipped, and `flag` keeps the caller's value.
      case 0: setMarkNode(p, rightEnd, re); return kProcSuccess;
      default: break;
    }
    // The two rule sets take the marks in different orders: compoundNounRuleSet wants the right
    // word first, modifierNounRuleSet the left. They work on `f`, which is written back to `flag`
    // only if one succeeds.
    MarkCell a = chart::markAt(p, ls), b = chart::markAt(p, le), c = chart::markAt(p, rs), d = chart::markAt(p, re);
    ShortCell f = flag;
    if (exceptions::compoundNounRuleSet(p, c, d, a, b, f) == kProcSuccess ||
        exceptions::modifierNounRuleSet(p, a, b, c, d, f) == kProcSuccess) {
      assignVariable(p, flag, f.value);
      setMarkNode(p, rightEnd, re);
      return kProcSuccess;
    }
    if (words::spanInList(p, ls, re, lists::compoundNounPairs)) return compound();
    return kProcFailure;
  });
}

namespace {

// The right word's end before a trailing clitic ("'", "'s", "'d", "'ll", "'re") whose apostrophe is not
// the word's first letter.
SyncNode* endBeforeClitic(RuleProgram& p, Word w) {
  const MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  const words::Stem s(p, a, &b, true);
  const std::string& t = s.text();
  for (std::string_view c : {"'", "'s", "'d", "'ll", "'re"})
    if (t.size() > c.size() && t.ends_with(c)) return s.node(t.size() - c.size());
  return w.end();
}

// Rule 6: the compounds known by their spelling alone.
bool spelledCompound(RuleProgram& p, SyncNode* ls, SyncNode* le, SyncNode* rs, SyncNode* re, Word right) {
  // The span from left start to right start includes the separator, so "step-" matches with
  // whatever right word follows. Every other case needs a hyphen directly before the right word.
  if (words::lettersBetween(p, ls, rs) == "step-") return true;
  if (!words::lettersBetween(p, le, rs).ends_with("-")) return false;
  const std::string r = words::lettersBetween(p, rs, re);
  if (r == "class" || r == "style" || r == "fold") return true;
  // Reads eight letters from the right word's start, past its end if need be: in "ten-year-old"
  // the right word may be just "year".
  if (words::lettersFrom(p, rs, 8) == "year-old") return true;
  if (right.holdsAnyOf<"category">({category<"prep">})) return true;
  // Plurals of particle prepositions, as in "push-ups": the final "s" is cut off and "up" is
  // looked up. The size test makes sure a letter is left.
  if (r.size() > 1 && r.ends_with("s")) {
    const MarkCell a = chart::markAt(p, rs), b = chart::markAt(p, re);
    const words::Stem letters(p, a, &b, true);
    if (words::spanInList(p, rs, letters.node(letters.size() - 1), lists::particlePrepositions)) return true;
  }
  return r == "ahead" || r == "aheads";
}

}  // namespace

// Takes the current word as the right word and the argument marks as the left one, then destresses
// right words while walking left. In a chain A B C where both pairs are compounds, C and then B
// drop to 0, A keeps its stress and `count` rises by 2. A pair that fails ends the walk, and the
// result is success if `count` is above zero.
int setWordClassFromCase(RuleProgram& p, MarkCell& leftStart, MarkCell& leftEnd, ShortCell& count) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    auto stop = [&] { return count.value > 0 ? kProcSuccess : kProcFailure; };
    MarkCell ls, le;
    // The walk moves these local marks, not the caller's.
    assignMark(p, ls, leftStart);
    assignMark(p, le, leftEnd);
    if (!markNode(p, ls)) return kProcFailure;
    for (;;) {
      // Read afresh in each round, because the end of the loop moves the word marks to the left
      // word.
      const Word right = Word::current(p), left = wordFrom(p, ls);
      if (!right || !left) return stop();
      SyncNode* re = endBeforeClitic(p, right);
      MarkCell rightStart = chart::markAt(p, right.start()), rightEnd = chart::markAt(p, re);
      // A special pair is counted and ends the walk at once, ahead of the stress test and the
      // general compound rules.
      if (stressSpecialPair(p, ls, le, rightStart, rightEnd) == kProcSuccess) {
        assignVariable(p, count, count.value + 1);
        return kProcSuccess;
      }
      // A right word at or below level 0 has no stress to give up, so the chain ends here.
      if (right.stressLevel() <= 0) return stop();
      ShortCell flag(0);
      if (spelledCompound(p, markNode(p, ls), markNode(p, le), right.start(), re, right)) {
        assignVariable(p, flag, 1);
      } else if (classifyCompoundPair(p, ls, le, rightStart, rightEnd, flag) != kProcSuccess) {
        return stop();
      }
      // Needed because classifyCompoundPair can succeed without declaring a compound.
      if (flag.value != 1) return stop();

      setStress(p, right, 0);
      assignVariable(p, count, count.value + 1);
      // Inside a compound, words that can be noun or verb are fixed as nouns. rightEnd is used
      // here because it may now stand before a plural suffix.
      if (words::spanInList(p, right.start(), markNode(p, rightEnd), lists::nounAndVerbWords)) {
        right.set<"category", "noun">();
        right.set<"subcat", "non">();
      }
      // Nine letters are "lead", one separator and "time" or "wire". Here "lead" is tagged verb,
      // and the check must precede the noun rule, which could otherwise claim it.
      const std::string lead = words::lettersBetween(p, left.start(), markNode(p, rightEnd));
      if (lead.size() == 9 && lead.starts_with("lead") && (lead.ends_with("time") || lead.ends_with("wire"))) {
        left.set<"category", "verb">();
      } else if (words::spanInList(p, left.start(), markNode(p, le), lists::nounAndVerbWords)) {
        left.set<"category", "noun">();
        left.set<"subcat", "non">();
      }

      // Step left: the left word becomes the right word of the next pair.
      assignMark(p, p.wordEndMark, le);
      // The word marks now cover the old left word. The scratch and resume marks go to its start
      // as well, so all of them agree on where the walk has arrived.
      assignMark(p, p.wordStartMark, ls);
      assignMark(p, p.scratchWordMark, ls);
      assignMark(p, p.resumeWordStartMark, ls);
      const Word next = left.previousInPhrase();
      // Ends the walk at the start of the phrase, or when nothing separates the next word from
      // this one. At least one pair has been counted by now, so this is a success.
      if (!next || next.end() == left.start()) return kProcSuccess;
      assignMark(p, ls, chart::markAt(p, next.start()));
      assignMark(p, le, chart::markAt(p, next.end()));
    }
  });
}

}  // namespace miravel::tts
