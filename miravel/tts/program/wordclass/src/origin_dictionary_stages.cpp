// The origin and dictionary stages of the word pipeline, the morph analysis of a stem and the
// segmentation of the text phase.
#include "miravel/tts/program/wordclass/origin_dictionary_stages.h"

#include <string>

#include "miravel/tts/program/pronunciation/services.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/program/wordclass/dictionary_lookups.h"
#include "miravel/tts/program/wordclass/prefix_module.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/program/wordclass/short_prefixes.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace stems;

template <names::Name V>
constexpr std::int32_t kOrigin = names::value<"word", "origin", V>;

// The stem morphStartMark..morphEndMark looked up in the exception dictionaries.
int lookupStem(RuleProgram& p) {
  MarkCell from = p.morphStartMark, to = p.morphEndMark;
  return lookupMorphPronunciation(p, from, to);
}

bool is(RuleProgram& p, const TokenNode* t, std::int32_t name) { return t && chart::fieldOf(p, t, kMorphName) == name; }

// Stage 2, step 7: each root of the word that the text phase recorded is looked up again.
void lookUpRoots(RuleProgram& p) {
  assignVariable(p, p.rootLookupState, 0);
  forEachMorph(markNode(p, p.wordStartMark), markNode(p, p.wordEndMark), [&](TokenNode* t) {
    if (!is(p, t, kRoot)) return;
    // The marks follow the roots only, so that they end on the word's last root.
    assignMark(p, p.morphStartMark, chart::markAt(p, t->start));
    assignMark(p, p.morphEndMark, chart::markAt(p, t->end));
    assignVariable(p, p.rootLookupState, p.rootLookupState.value + 1);
    std::int32_t origin = chart::fieldOf(p, t, kPhonesAssigned);
    if ((origin == phones<"rootdict"> || origin == phones<"undef">)&&lookupStem(p) != kProcSuccess)
      setMorphField(p, p.morphStartMark, p.morphEndMark, kPhonesAssigned, phones<"no">);
    assignVariable(p, p.dictionaryLookupFlag, 1);
  });
}

// segmentMorphs, step 7: the stem ends in "ing", "eth", "ed", or in "in" and an apostrophe at the word's end.
bool endsInVerbSuffix(RuleProgram& p) {
  std::string letters = inpLetters(p, markNode(p, p.morphStartMark), markNode(p, p.morphEndMark));
  std::string_view t = letters;
  if (t.ends_with("ing") || t.ends_with("eth") || t.ends_with("ed")) return true;
  return t.ends_with("in") &&
         chart::noTokenStartsOnChainBetween(markNode(p, p.morphEndMark), markNode(p, p.wordEndMark), kStreamInp) &&
         Stem(p, p.morphEndMark).startsWith("'");
}

}  // namespace

int initStageVariables(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    assignVariable(p, p.prefixCount, 0);
    assignVariable(p, p.suffixFound, 0);
    assignVariable(p, p.rootLookupState, 1);
    assignVariable(p, p.dictionaryLookupFlag, 1);
    assignVariable(p, p.dictionaryHit, 0);
    assignVariable(p, p.rePrefixFlag, 0);
    assignVariable(p, p.rootSplitAllowed, 1);
    assignVariable(p, p.originRuleFlag, 0);
    assignVariable(p, p.forceStemSplit, 0);
    // Set for a word that came from the user dictionary; without this a single such word would
    // switch the suffix follow-ups off for every later word.
    assignVariable(p, p.wordFromUserDictionary, 0);
    return kProcSuccess;
  });
}

int pronStageOrigin(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    initStageVariables(p);
    std::int32_t origin = Word(p, p.wordStartMark, p.wordEndMark).field<"origin">();
    assignVariable(p, p.classicalOrigin, origin == kOrigin<"grk"> || origin == kOrigin<"latin"> ? 1 : 0);
    assignVariable(p, p.suffixStressKey, 0);
    assignVariable(p, p.prefixStressed, 0);
    assignVariable(p, p.suffixStripped, 0);
    assignVariable(p, p.forceInitialSecondary, 0);
    assignVariable(p, p.exceptionStressPattern, 0);
    assignVariable(p, p.originClass, origin == kOrigin<"spnsh"> ? 2 : origin == kOrigin<"frnch"> ? 3 : 0);
    return kProcSuccess;
  });
}

int pronStageDictionary(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("word"));
    assignMark(p, p.wordStartMark, wordStart);
    assignMark(p, p.morphStartMark, wordStart);
    assignMark(p, p.wordEndMark, wordEnd);
    assignMark(p, p.morphEndMark, wordEnd);
    SyncNode* start = markNode(p, p.wordStartMark);
    const std::int32_t first = chart::fieldOf(p, morphStartingAt(start), kPhonesAssigned);
    if (first == phones<"dict">)  // the text phase gave the whole word its phones
      return kProcSuccess;
    // The stem ends before the suffix morphs that end the word.
    for (TokenNode* t; !chart::noTokenStartsOnChainBetween(markNode(p, p.morphEndMark), start, kStreamInp) &&
                       is(p, t = morphEndingAt(markNode(p, p.morphEndMark)), kSuf);)
      assignMark(p, p.morphEndMark, chart::markAt(p, t->start));
    if (first == phones<"worddict">) {
      MarkCell from = p.wordStartMark, to = p.morphEndMark;
      if (lookupWordExceptions(p, from, to) != kProcSuccess) setMorphField(p, from, to, kPhonesAssigned, phones<"no">);
      return kProcSuccess;
    }
    for (TokenNode* t;
         !chart::noTokenStartsOnChainBetween(markNode(p, p.morphStartMark), markNode(p, p.morphEndMark), kStreamInp) &&
         is(p, t = morphStartingAt(markNode(p, p.morphStartMark)), kPre);) {
      assignVariable(p, p.prefixCount, p.prefixCount.value + 1);
      assignMark(p, p.morphStartMark, chart::markAt(p, t->end));
    }
    if (!morphStartingAt(markNode(p, p.morphStartMark))) analyzeMorphs(p);  // the stem is not segmented yet
    else lookUpRoots(p);
    TokenNode* after = morphStartingAt(markNode(p, p.morphEndMark));
    if (is(p, after, kSuf) && chart::fieldOf(p, after, kMorphType) != type<"clitic">)
      assignVariable(p, p.suffixFound, 1);
    return kProcSuccess;
  });
}

int analyzeMorphs(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    // A plural suffix follows the stem: the stem may be a known word.
    if (chart::fieldOf(p, morphStartingAt(markNode(p, p.morphEndMark)), kMorphType) == type<"s"> &&
        lookupStem(p) == kProcSuccess)
      return kProcSuccess;
    if (insertSimpleStemRoot(p) == kProcSuccess) return kProcSuccess;
    // The suffix analysis, and the -man, -land, -mouth endings when it split nothing.
    SyncNode* stemEnd = markNode(p, p.morphEndMark);
    wordclass::analyzeSuffixes(p);
    if (markNode(p, p.morphEndMark) == stemEnd) wordclass::stripManLandMouthEnding(p);
    if (p.dictionaryHit.value == 1) return kProcSuccess;
    if (guessOriginB(p) != kProcSuccess) {
      if (pronunciation::tryCompoundSplit(p) == kProcSuccess) return kProcSuccess;
      guessWordOrigin(p);
    }
    if (p.dictionaryHit.value == 1 || p.rootLookupState.value == 2) return kProcSuccess;
    if (p.suffixFound.value > 0) wordclass::stripErSuffix(p);
    if (p.dictionaryHit.value == 1) return kProcSuccess;
    if (pronunciation::tryRootLookup(p) == kProcSuccess) return kProcSuccess;
    if (splitShortPrefix(p) == kProcSuccess && lookupStem(p) == kProcSuccess) return kProcSuccess;
    return insertMorph(p, p.morphStartMark, p.morphEndMark, kRoot, phones<"no">) == 0 ? kProcSuccess : kProcFailure;
  });
}

int insertSimpleStemRoot(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    MarkCell from = p.morphStartMark, to = p.morphEndMark;
    if (testStemLetters(p, from, to) != kProcSuccess) return kProcFailure;
    return insertMorph(p, from, to, kRoot, phones<"no">) == 0 ? kProcSuccess : kProcFailure;
  });
}

int segmentMorphs(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    initStageVariables(p);
    MarkCell word = p.wordStartMark, stemEnd = p.morphEndMark;
    if (lookupWordExceptions(p, word, stemEnd) == kProcSuccess || lookupStem(p) == kProcSuccess) return kProcSuccess;
    MarkCell from = p.morphStartMark, to = p.morphEndMark;
    if (testStemLetters(p, from, to) == kProcSuccess) {
      wordclass::stripPluralSuffix(p);
      insertMorph(p, p.morphStartMark, p.morphEndMark, kRoot);
      return kProcSuccess;
    }
    wordAffixModule(p);
    if (p.dictionaryHit.value == 1 || lookupStem(p) == kProcSuccess || wordclass::stripPluralSuffix(p) == kProcSuccess)
      return kProcSuccess;
    if (!endsInVerbSuffix(p)) return kProcSuccess;  // no morph
    MarkCell kept = p.morphStartMark;
    analyzeMorphs(p);
    // The stem ends where the -ing or -ed morph that the analysis left begins.
    for (TokenNode* t = morphEndingAt(markNode(p, p.wordEndMark)); is(p, t, kSuf); t = morphEndingAt(t->start)) {
      std::int32_t kind = chart::fieldOf(p, t, kMorphType);
      if (kind == type<"ing"> || kind == type<"ed">) {
        assignMark(p, p.morphEndMark, chart::markAt(p, t->start));
        break;
      }
    }
    assignMark(p, p.morphStartMark, kept);
    return kProcSuccess;
  });
}

int guessOriginB(RuleProgram&) { return kProcFailure; }
int guessWordOrigin(RuleProgram&) { return kProcFailure; }

}  // namespace miravel::tts
