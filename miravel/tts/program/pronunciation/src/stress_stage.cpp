// Stage 7 of the word pipeline: stress onto the phones, the phone rules and the morph-level l and able rules.
#include "miravel/tts/program/pronunciation/stress_stage.h"

#include <string>

#include "miravel/tts/program/pronunciation/phone_stress_rules.h"
#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "miravel/tts/program/pronunciation/root_long_vowels.h"
#include "miravel/tts/program/pronunciation/root_vowel_reduction.h"
#include "miravel/tts/program/pronunciation/syllable_stress_phase.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

}  // namespace

// Puts the syllables' stress onto the word's phones, runs the phone stress rules, then walks the
// morphs from left to right to mend a final l against what follows and to adjust roots. The stress
// copy comes first, so the phone rules find the phones already marked. A morph assigned "spr" is
// passed over, while a root assigned "dict" gets the l and able rules but not the two vowel rules
// at the end. The root marks are shared state and must be set before shiftStressBeforeAble, which
// reads morphEndMark instead of taking an argument.
int pronStageStress(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    MarkCell a = wordStart, b = wordEnd;
    copySyllableStressToPhones(p, a, b);
    applyPhoneStressRules(p);
    for (TokenNode* m : tokensFrom(p, markNode(p, wordStart), markNode(p, wordEnd), kStreamMorph)) {
      const std::int32_t assigned = fieldOf(p, m, kPhonesAssigned);
      if (assigned == names::value<"morph", "phonesAssigned", "spr">) continue;
      MarkCell end = markAt(p, m->end);
      // Runs ahead of the root test, so a prefix or suffix ending in l is adjusted too.
      adjustMorphFinalL(p, end);
      if (keyOf(p, m) != morph<"root">) continue;
      p.morphStartMark = markAt(p, m->start);
      p.morphEndMark = markAt(p, m->end);
      shiftStressBeforeAble(p);
      if (assigned == names::value<"morph", "phonesAssigned", "dict">) continue;
      adjustRootLongVowels(p);
      reduceRootPhones(p);
    }
    return kProcSuccess;
  });
}

// The two repairs exclude each other: the schwa rule is tried only when mergeDoubleL fails, as it
// does when the next phone is not l.
int adjustMorphFinalL(RuleProgram& p, MarkCell& morphEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* e = markNode(p, morphEnd);
    TokenNode* l = e ? previousToken(e, kStreamPhone) : nullptr;
    if (isPhone(p, l, phone<"l">)) {
      MarkCell start = markAt(p, l->start);
      if (mergeDoubleL(p, start, morphEnd) != kProcSuccess) syncopateSchwaBeforeL(p, morphEnd);
    }
    return kProcSuccess;
  });
}

// Of two l phones meeting at the morph's end the first is deleted and the next morph's l stays.
int mergeDoubleL(RuleProgram& p, MarkCell& lStart, MarkCell& morphEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* e = markNode(p, morphEnd);
    SyncNode* s = markNode(p, lStart);
    if (!e || !s || !isPhone(p, nextToken(e, kStreamPhone), phone<"l">)) return kProcFailure;
    const std::string before4 = lettersUpTo(p, e, 4);
    if ((before4 == "able" || before4 == "ible") && lettersFrom(p, e, 2) == "ly") {
      // For "able" or "ible" before "ly" the deletion starts one phone earlier, so x l + l i
      // becomes l i.
      if (TokenNode* v = previousToken(s, kStreamPhone)) s = v->start;
      MarkCell boundary = markAt(p, nodeAtOrBefore(s, kStreamSyllable)), end = morphEnd;
      deleteSyllablesAndEnd(p, boundary, end);
    }
    MarkCell a = markAt(p, s), b = morphEnd;
    deletePhones(p, a, b);
    return kProcSuccess;
  });
}

// Drops a schwa between a listed consonant and the root's final l before a suffix, so p x l
// becomes p l. Every test comes before the first edit, so a failure leaves the chart as it was.
int syncopateSchwaBeforeL(RuleProgram& p, MarkCell& morphEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* e = markNode(p, morphEnd);
    TokenNode* root = e ? previousToken(e, kStreamMorph) : nullptr;
    TokenNode* suffix = e ? nextToken(e, kStreamMorph) : nullptr;
    if (!isPhone(p, root, morph<"root">) || !isPhone(p, suffix, morph<"suf">) ||
        !noTokenStartsBetween(p, root->end, e, kStreamMorph))
      return kProcFailure;
    // Unless suffixStripped is 1, only a suffix of type "ing" qualifies.
    if (p.suffixStripped.value != 1 && fieldOf(p, suffix, kMorphType) != names::value<"morph", "type", "ing">)
      return kProcFailure;
    TokenNode* l = previousToken(e, kStreamPhone);
    SyncNode* lBoundary = l ? syllableBoundaryAt(p, l->start) : nullptr;
    TokenNode* schwa = l ? previousToken(l->start, kStreamPhone) : nullptr;
    TokenNode* stop = schwa ? previousToken(schwa->start, kStreamPhone) : nullptr;
    if (!isPhone(p, l, phone<"l">) || !lBoundary || !isOneOf(p, schwa, {phone<"x">, phone<"X">}) ||
        !isOneOf(p, stop,
                 {phone<"p">, phone<"k">, phone<"b">, phone<"g">, phone<"f">, phone<"v">, phone<"s">, phone<"z">,
                  phone<"t">, phone<"d">}))
      return kProcFailure;
    // Some vowel must stand further left, past any run of consonants; otherwise the schwa is kept.
    TokenNode* v = previousToken(stop->start, kStreamPhone);
    while (v && Phone(p, v).isConsonant()) v = previousToken(v->start, kStreamPhone);
    if (!v || !Phone(p, v).isVowel()) return kProcFailure;
    // After t or d the schwa goes only in the alternative variant.
    if (p.pronunciationVariant.value != p.alternativeVariant.value && isOneOf(p, stop, {phone<"t">, phone<"d">}))
      return kProcFailure;
    MarkCell s = markAt(p, nodeAtOrBefore(schwa->start, kStreamSyllable)), lb = markAt(p, lBoundary);
    deleteSyllablesAndEnd(p, s, lb);
    MarkCell a = markAt(p, schwa->start), b = markAt(p, l->start);
    deletePhones(p, a, b);
    return kProcSuccess;
  });
}

// Swaps the outer stresses when the three syllables up to rootSyllableEnd read 1 0 2 and "able"
// follows the root, giving 2 0 1. Success is returned even when nothing changes.
int shiftStressBeforeAble(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* e = markNode(p, p.morphEndMark);
    if (!e || lettersFrom(p, e, 4) != "able") return kProcSuccess;
    // These are read leftwards, so first is the last of the three.
    TokenNode* first = previousToken(markNode(p, p.rootSyllableEnd), kStreamSyllable);
    TokenNode* second = first ? previousToken(first->start, kStreamSyllable) : nullptr;
    TokenNode* third = second ? previousToken(second->start, kStreamSyllable) : nullptr;
    if (!third || keyOf(p, first) != 2 || keyOf(p, second) != 0 || keyOf(p, third) != 1) return kProcSuccess;
    MarkCell a = markAt(p, third->start), b = markAt(p, third->end);
    ShortCell two(2), one(1);
    setSyllableStress(p, a, b, two);
    MarkCell c = markAt(p, first->start), d = markAt(p, first->end);
    setSyllableStress(p, c, d, one);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
