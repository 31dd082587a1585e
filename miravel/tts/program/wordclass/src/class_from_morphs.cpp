// The first class of a word from its morphs, letter case and quotation marks, then from the lists and
// endings tried in a fixed order; the possessive and clitic words; the past-form test.
#include "miravel/tts/program/wordclass/class_from_morphs.h"

#include "classed_words.h"
#include "miravel/tts/program/exceptions/services.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/program/wordclass/class_by_lists.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts {
namespace {

template <names::Name V>
constexpr std::int32_t morphType = stems::type<V>;

// The morph token that starts at morphEndMark inside the word, and the one after it.
TokenNode* morphAfterStem(RuleProgram& p) {
  SyncNode* end = markNode(p, p.morphEndMark);
  // Without this check, a stem that reaches the word's end could pick up the first morph of the
  // following word.
  if (!end || chart::noTokenStartsOnChainBetween(end, markNode(p, p.wordEndMark), kStreamInp)) return nullptr;
  return stems::morphStartingAt(end);
}

std::int32_t typeOf(RuleProgram& p, const TokenNode* morph) { return chart::fieldOf(p, morph, stems::kMorphType); }

bool holds(int result) { return result == kProcSuccess; }

// The word ends in "'s" or "'", either perhaps after a further "s", and a morph boundary lies where that
// ending begins.
bool possessiveEnding(RuleProgram& p) {
  const stems::Stem word(p, p.wordStartMark, &p.wordEndMark, true);
  const std::string& l = word.text();
  const std::size_t apostrophe = word.endsWith("'s") ? 2 : word.endsWith("'") ? 1 : 0;
  if (apostrophe == 0 || apostrophe > l.size()) return false;
  auto boundaryAt = [&](std::size_t i) { return stems::morphStartingAt(word.node(i)) != nullptr; };
  const std::size_t at = l.size() - apostrophe;
  // In "dog's" the ending starts at 5 - 2 = 3 and needs a morph boundary there. In "dogs'" it
  // starts at 4, but the boundary may also lie at 3, before the "s".
  return boundaryAt(at) || (at > 0 && l[at - 1] == 's' && boundaryAt(at - 1));
}

// Steps 12 to 26: the list and ending procedures, then the defaults of a past form and a plural.
void classifyByListsAndEndings(RuleProgram& p) {
  // The first success ends the search, so the order is part of the rules: a word on several lists
  // gets the class of the earliest procedure that accepts it.
  for (int (*classify)(RuleProgram&) :
       {classifyVerbAdjective, classifyNounAdjective, classifyNounVerb, classifyMultiClassWord, classifyAdjectiveByStem,
        classifyFixedNoun, classifyVerb})
    if (holds(classify(p))) return;
  const Word w = Word::current(p);
  // Past forms that no list claimed stop here, so the ending rules below do not see them.
  if (w.is<"subcat", "ed">()) {
    w.set<"category", "verb_adj">();
    return;
  }
  for (int (*classify)(RuleProgram&) : {classifyLyAdverb, classifyNoun, classifyAdjectiveBySuffix, classifyIfyIzeVerb})
    if (holds(classify(p))) return;
  // With no list or ending to decide, "s" after the stem may mark a plural noun or a singular
  // verb, and both stay open.
  if (typeOf(p, morphAfterStem(p)) == morphType<"s">) {
    w.set<"category", "noun_verb">();
    return;
  }
  // The last result is not used: a word that fails here too leaves without a class from these
  // steps.
  if (!holds(classifyEseWord(p))) classifyUnAdjective(p);
}

}  // namespace

int classifyWordByMorphs(RuleProgram& p, MarkCell& wordStart, MarkCell& morphStart, MarkCell& morphEnd,
                         MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    // The program's own marks are set first because Word::current and the procedures that take
    // nothing but p work from them.
    assignMark(p, p.wordStartMark, wordStart);
    assignMark(p, p.morphStartMark, morphStart);
    assignMark(p, p.morphEndMark, morphEnd);
    assignMark(p, p.wordEndMark, wordEnd);
    // Segmentation precedes every read of a morph type in this procedure, lastMorph included.
    wordclass::segmentMorphs(p);
    const Word w = Word::current(p);
    const std::int32_t lastMorph = typeOf(p, stems::morphEndingAt(markNode(p, p.wordEndMark)));
    // A letter name is settled at once: with a final "s" morph it is a plural noun, otherwise a
    // singular noun_adj. The subcategory letname is replaced by proper.
    if (w.is<"subcat", "letname">()) {
      const bool plural = lastMorph == morphType<"s">;
      w.set<"category">(plural ? chart::category<"noun"> : chart::category<"noun_adj">);
      w.set<"subcat", "proper">();
      w.set<"number">(plural ? chart::number<"pl"> : chart::number<"sg">);
      return kProcSuccess;
    }
    MarkCell a = p.wordStartMark, b = p.wordEndMark;
    if (holds(text::testAdjacentQuote(p, a, b))) return kProcSuccess;
    TokenNode* suffix = morphAfterStem(p);
    // The subcategory has to be in place before the lists are tried, since many classifiers refuse
    // or redirect a word by it. Irregular participles get "ed" here as well, through testEdForm.
    if (typeOf(p, suffix) == morphType<"ing">) w.set<"subcat", "ing">();
    else if (holds(testEdForm(p))) w.set<"subcat", "ed">();
    if (holds(text::testCapitalizedWord(p, a))) {
      // A capitalised -ing or -ed word is finished as a proper adjective, its form subcategory
      // overwritten. Other capitalised words just receive proper and go on; if nothing earlier
      // takes them, that alone makes them nouns in classifyNoun.
      if (w.is<"subcat", "ing">() || w.is<"subcat", "ed">()) {
        w.set<"category", "adj">();
        w.set<"subcat", "proper">();
        return kProcSuccess;
      }
      w.set<"subcat", "proper">();
    }
    if (holds(exceptions::ambiguousWordRuleSet(p, a, b)) || holds(classifyCliticWord(p))) return kProcSuccess;
    // "King Arthur": a capitalised title before a capitalised word.
    const Word before = Word::current(p).previous();
    classed::markNeighbour(p, p.prevWordStartMark, p.prevWordEndMark, before);
    if (before.is<"subcat", "proper">() && before.inList(lists::titles) && w.is<"subcat", "proper">()) {
      w.set<"category", "noun">();
      w.set<"number", "sg">();
      return kProcSuccess;
    }
    if (typeOf(p, suffix) == morphType<"ing">) {
      // "buildings" is build + ing + s. The "s" must close the word, and the plural noun is fixed
      // here before the stem lists could treat the word as a form of "build".
      TokenNode* plural = stems::morphStartingAt(suffix->end);
      if (typeOf(p, plural) == morphType<"s"> &&
          chart::noTokenStartsOnChainBetween(plural->end, markNode(p, p.wordEndMark), kStreamInp)) {
        w.set<"category", "noun">();
        w.set<"number", "pl">();
        return kProcSuccess;
      }
    }
    // These lists are asked about the whole word and come before the stem lists, so a listed
    // adverb is not reclassified by its stem.
    if (w.inList(lists::adverbs)) {
      w.set<"category", "adv">();
      return kProcSuccess;
    }
    if (w.inList(lists::adjectiveAdverbs)) {
      w.set<"category", "adj_adv">();
      return kProcSuccess;
    }
    classifyByListsAndEndings(p);
    return kProcSuccess;
  });
}

int testEdForm(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    // The irregular lookup runs from the stem's start to the word's end, so a prefix before the
    // stem is left out of the key.
    return typeOf(p, morphAfterStem(p)) == morphType<"ed"> ||
                   stems::spanIsKey(p, p.morphStartMark, p.wordEndMark, lists::irregularParticiples)
               ? kProcSuccess
               : kProcFailure;
  });
}

int classifyCliticWord(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* end = markNode(p, p.wordEndMark);
    // The back link in the morph stream gives a token when a morph ends at this node and a sync
    // node otherwise. The word goes on only if that token is a clitic.
    ChartNode* link = end && end->takesPart(kStreamMorph) ? end->back[kStreamMorph] : nullptr;
    if (!link || link->isSync || typeOf(p, asToken(link)) != morphType<"clitic">) return kProcFailure;
    // No next word leaves the next-word marks without a position.
    classed::markNeighbour(p, p.nextWordStartMark, p.nextWordEndMark, Word(p, wordBeside(end, true, false)));
    if (possessiveEnding(p)) {
      MarkCell a = p.wordStartMark, b = p.wordEndMark;
      classifyPossessive(p, a, b, p.nextWordStartMark, p.nextWordEndMark);
    }
    const Word w = Word::current(p);
    // The possessive rules mostly write a subcategory, so a word still undefined becomes a noun.
    // "let's" already has its verb class and is left alone.
    if (w.is<"category", "undef">()) w.set<"category", "noun">();
    return kProcSuccess;
  });
}

int classifyPossessive(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd, MarkCell& nextStart, MarkCell& nextEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    (void)nextStart;  // only whether a next word exists counts
    const Word w(p, wordStart, wordEnd);
    const Word view(p, wordStart, wordEnd);
    const std::string letters = w.letters();
    const std::string_view l = letters;
    // A plural possessive ending its phrase has no noun after it and becomes nomposs. After a
    // preposition, directly or across a definite word as in "of the dogs'", it becomes poss_nom;
    // elsewhere it is a plain poss.
    if (l.ends_with("s'")) {
      const Word before = w.previous();
      if (w.endsPhrase()) view.set<"subcat", "nomposs">();
      else if (before.is<"category", "prep">() ||
               (before.is<"subcat", "def">() && before.previous().is<"category", "prep">()))
        view.set<"subcat", "poss_nom">();
      else view.set<"subcat", "poss">();
      return kProcSuccess;
    }
    // This must come before the "'s" test, which "let's" would also pass.
    if (l == "let's") {
      view.set<"category", "verb">();
      view.set<"contrac", "auxil">();
      return kProcSuccess;
    }
    if (!l.ends_with("'s")) return kProcFailure;
    // With no following word there is nothing to be possessed, so the form stands for a noun
    // itself. Otherwise be_poss_nom keeps the readings open, as in "the dog's here" and "the dog's
    // bowl".
    if (!markNode(p, nextEnd)) view.set<"subcat", "nomposs">();
    else view.set<"subcat", "be_poss_nom">();
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
