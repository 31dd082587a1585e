// Root and compound lookup: splitting a stem at a known second part, a known first part or an inner
// capital, and the lookup of its two parts.
#include "miravel/tts/program/pronunciation/root_compound_lookup.h"

#include <cstddef>
#include <vector>

#include "miravel/tts/program/exceptions/services.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/runtime/primitives.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

// The stem's letters as rules read them with the cursor kept inside the morph: from morphStartMark up to
// morphEndMark or the first morph boundary after a letter.
class StemLetters {
 public:
  explicit StemLetters(RuleProgram& p) : p_(p) {
    SyncNode* to = markNode(p, p.morphEndMark);
    SyncNode* at = lastSyncRight(nodeAtOrAfter(markNode(p, p.morphStartMark), kStreamInp), kStreamInp);
    start_ = at;
    while (at && to && before(p, at, to) && !(size() > 0 && at->takesPart(kStreamMorph))) {
      TokenNode* t = tokenStartingAt(at, kStreamInp);
      if (!t) break;
      letters_.push_back(t);
      at = lastSyncRight(t->end, kStreamInp);
    }
  }
  std::size_t size() const { return letters_.size(); }
  // The position before letter i (after the last for i = size()).
  MarkCell at(std::size_t i) const {
    return markAt(p_, i < size() ? letters_[i]->start : letters_.empty() ? start_ : letters_.back()->end);
  }
  std::int32_t type(std::size_t i) const { return fieldOf(p_, letters_[i], chart::kInpLetterType); }
  bool lower(std::size_t i) const {
    return i < size() && fieldOf(p_, letters_[i], chart::kInpLetcase) == names::value<"inp", "letcase", "lower">;
  }
  bool upper(std::size_t i) const {
    return i < size() && fieldOf(p_, letters_[i], chart::kInpLetcase) == names::value<"inp", "letcase", "upper">;
  }
  // Letters [i, j) are only consonants and apostrophes.
  bool onlyConsonants(std::size_t i, std::size_t j) const {
    for (std::size_t k = i; k < j; ++k)
      if (type(k) != names::value<"inp", "letter_type", "con"> && characterOf(p_, letters_[k]) != '\'') return false;
    return true;
  }
  bool vowelOrY(std::size_t i, std::size_t j) const {
    for (std::size_t k = i; k < j; ++k)
      if (type(k) == names::value<"inp", "letter_type", "vow"> || type(k) == names::value<"inp", "letter_type", "glid">)
        return true;
    return false;
  }
  // Letters [i, j) are a key of key list `list`.
  bool key(std::size_t i, std::size_t j, int list) const {
    MarkCell a = at(i), b = at(j);
    return runProcedure(p_, [&](RuleFrame&) {
             return spanInKeyList(p_, kStreamInp, a, b, list) == 0 ? kProcSuccess : kProcFailure;
           }) == kProcSuccess;
  }

 private:
  RuleProgram& p_;
  std::vector<TokenNode*> letters_;
  SyncNode* start_ = nullptr;
};

int splitAt(RuleProgram& p, const StemLetters& stem, std::size_t i) {
  MarkCell split = stem.at(i);
  lookupRootMorph(p, split);
  return kProcSuccess;
}

}  // namespace

int testCompoundCandidate(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    if (p.rootSplitAllowed.value == 0) return kProcFailure;
    StemLetters stem(p);
    if (stem.size() < 5) return kProcFailure;
    MarkCell from = p.morphStartMark, to = p.morphEndMark;
    if (wordclass::testStemLetters(p, from, to) == kProcSuccess) return kProcFailure;
    return stem.key(0, stem.size(), lists::unsplitStems) ? kProcFailure : kProcSuccess;
  });
}

int tryCompoundSplit(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    if (testCompoundCandidate(p) != kProcSuccess) return kProcFailure;
    MarkCell from = p.morphStartMark, to = p.morphEndMark;
    if (exceptions::compoundWordRuleSet(p, from, to) == kProcSuccess) return kProcSuccess;
    StemLetters stem(p);
    const std::size_t n = stem.size();
    for (std::size_t i = 3; i + 3 <= n; ++i)
      if (stem.key(i, n, lists::compoundSecondParts))
        // The first match decides: a left part of consonants alone ends the search.
        return stem.onlyConsonants(0, i) ? kProcFailure : splitAt(p, stem, i);
    return kProcFailure;
  });
}

int tryRootLookup(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    if (testCompoundCandidate(p) != kProcSuccess) return kProcFailure;
    StemLetters stem(p);
    const std::size_t n = stem.size();
    for (std::size_t i = n - 3; i >= 3; --i)
      if (stem.vowelOrY(i, n) && stem.key(0, i, lists::compoundFirstParts)) return splitAt(p, stem, i);
    MarkCell split;
    if (findCaseSplit(p, split) != kProcSuccess) return kProcFailure;
    lookupRootMorph(p, split);
    return kProcSuccess;
  });
}

int findCaseSplit(RuleProgram& p, MarkCell& split) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    StemLetters stem(p);
    std::size_t j = 1;
    while (stem.lower(j)) ++j;
    if (stem.size() == 0 || j < 3 || !stem.upper(j) || !stem.lower(j + 1) || !stem.lower(j + 2)) return kProcFailure;
    if (stem.onlyConsonants(0, j) || stem.onlyConsonants(j, stem.size())) return kProcFailure;
    assignMark(p, split, stem.at(j));
    return kProcSuccess;
  });
}

int lookupRootMorph(RuleProgram& p, MarkCell& split) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    assignVariable(p, p.rootLookupState, 2);
    assignVariable(p, p.dictionaryLookupFlag, 1);
    MarkCell right = split, end = p.morphEndMark;
    wordclass::insertRootMorph(p, right, end);
    assignVariable(p, p.dictionaryLookupFlag, 1);
    assignVariable(p, p.dictionaryHit, 0);
    assignMark(p, p.morphEndMark, split);
    // The left part is looked up, and stripped of its suffixes when no dictionary knows it.
    MarkCell from = p.morphStartMark, to = p.morphEndMark;
    if (wordclass::lookupMorphPronunciation(p, from, to) == kProcSuccess) return kProcSuccess;
    if (wordclass::stripPluralSuffix(p) != kProcSuccess && wordclass::stripErSuffix(p) != kProcSuccess)
      wordclass::stripIngSuffix(p);
    from = p.morphStartMark, to = p.morphEndMark;
    wordclass::insertRootMorph(p, from, to);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
