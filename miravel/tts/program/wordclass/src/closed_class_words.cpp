// Closed-class words from their lists: prepositions, subordinating conjunctions, wh-words in "ever",
// reflexive pronouns, interjections and quantifiers, the stress their class asks for, and a following "'s".
#include "miravel/tts/program/wordclass/closed_class_words.h"

#include "classed_words.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts {
namespace {

bool holds(int result) { return result == kProcSuccess; }

// The word less its clitic, wordStartMark .. morphEndMark, is a key of the list.
bool listed(RuleProgram& p, int list) { return stems::spanIsKey(p, p.wordStartMark, p.morphEndMark, list); }

// The letters before morphEndMark.
stems::Stem lettersBeforeClitic(RuleProgram& p) { return stems::Stem(p, p.wordStartMark, &p.morphEndMark, true); }

// Shared frame of the list classifiers: selects the stream before the body touches the word and
// turns the body's bool into a procedure result. A body that returns false should not have tagged
// the word, since the caller goes on to the next class.
template <class Body>
int listProcedure(RuleProgram& p, Body&& body) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    return body(Word::current(p)) ? kProcSuccess : kProcFailure;
  });
}

// The stress level is left as it is: an annotated word, the only word of the sentence, and the first part
// of a hyphenated compound.
bool keepsItsStress(RuleProgram& p) {
  const Word w = Word::current(p);
  if (w.is<"annot", "str">() || w.is<"annot", "acc">() || w.is<"annot", "str_acc">()) return true;
  if (classed::sentenceHoldsOneWord(p)) return true;
  MarkCell a = p.wordStartMark, b = p.wordEndMark;
  return holds(text::testHyphenContext(p, a, b));
}

}  // namespace

// Tries the classes in a fixed order and stops at the first that takes the word, so a word found
// in several lists gets the earliest class. Stress, the clitic and the morph division are handled
// only after a class was found.
int applyWordAnnotation(RuleProgram& p, MarkCell& wordStart, MarkCell& morphStart, MarkCell& morphEnd,
                        MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    setStatement(p, 1);  // the word marks keep the arguments whatever follows
    assignMark(p, p.wordStartMark, wordStart);
    assignMark(p, p.morphStartMark, morphStart);
    assignMark(p, p.morphEndMark, morphEnd);
    assignMark(p, p.wordEndMark, wordEnd);
    // Starts at midStress, which serves below as the sign that no class asked for another level.
    ShortCell stress(p.midStress.value);
    MarkCell a = p.wordStartMark, b = p.wordEndMark;
    // Rejects the word before a classifier can tag it. The word marks have already been set by
    // then and remain so.
    if (holds(text::testAdjacentQuote(p, a, b))) return kProcFailure;
    // The branch is empty because classifyPreposition has already written the stress its list asks
    // for. The conjunction classifier takes no stress cell, so its level is set here.
    if (holds(classifyPreposition(p, stress))) {
    } else if (holds(classifySubordinatingConjunction(p))) {
      assignValue(p, stress, p.stressFloor);
    } else if (!holds(classifyWhEverWord(p, stress)) && !holds(classifyReflexivePronoun(p)) &&
               !holds(classifyInterjection(p)) && !holds(classifyQuantifier(p))) {
      return kProcFailure;
    }
    // The level is written only if a class changed it and the word isn't one that keeps its
    // stress. Words from particlePrepositions, for instance, come through with midStress and are
    // not touched.
    if (stress.value != p.midStress.value && !keepsItsStress(p))
      wordclass::setWordStressLevel(p, p.wordStartMark, stress);
    // Different nodes mean that a clitic stands between the stem and the word end. Mode 0 selects
    // the plain be reading. The result is ignored, so a clitic other than "'s" doesn't undo the
    // class just found.
    if (markNode(p, p.morphEndMark) != markNode(p, p.wordEndMark)) {
      MarkCell s = p.wordStartMark, m = p.morphEndMark, e = p.wordEndMark;
      ShortCell mode(0);
      classifyApostropheS(p, s, m, e, mode);
    }
    wordclass::segmentMorphs(p);
    return kProcSuccess;
  });
}

// The list order matters for stress: a word in both particlePrepositions and prepositions matches
// the first and keeps its level, while the second would lower it to stressFloor. Foreign name
// particles are prepositions too, but get weakStress.
int classifyPreposition(RuleProgram& p, ShortCell& stress) {
  return listProcedure(p, [&](const Word& w) {
    if (listed(p, lists::particlePrepositions)) {
      w.set<"category", "prep">();
    } else if (listed(p, lists::prepositions)) {
      w.set<"category", "prep">();
      assignValue(p, stress, p.stressFloor);
    } else if (listed(p, lists::foreignNameParticles)) {
      w.set<"subcat", "foreign">();
      w.set<"category", "prep">();
      assignValue(p, stress, p.weakStress);
    } else {
      return false;
    }
    return true;
  });
}

int classifySubordinatingConjunction(RuleProgram& p) {
  return listProcedure(p, [&](const Word& w) {
    if (!listed(p, lists::subordinatingConjunctions)) return false;
    w.set<"category", "conj">();
    w.set<"subcat", "subord">();
    return true;
  });
}

// Words in "ever" leave `stress` as the caller set it. The ending is checked on the letters before
// the clitic, so "whoever's" is still seen as ending in "ever".
int classifyWhEverWord(RuleProgram& p, ShortCell& stress) {
  return listProcedure(p, [&](const Word& w) {
    if (!listed(p, lists::whEverWords)) return false;
    w.set<"category", "wh">();
    if (!lettersBeforeClitic(p).endsWith("ever"))  // "whence", "whither"
      assignValue(p, stress, p.stressFloor);
    return true;
  });
}

int classifyReflexivePronoun(RuleProgram& p) {
  return listProcedure(p, [&](const Word& w) {
    if (!listed(p, lists::reflexivePronouns)) return false;
    w.set<"category", "pro">();
    w.set<"subcat", "refl">();
    // The last letter gives the number: "himself" ends in "f" and is singular, "themselves" does
    // not and is plural.
    w.set<"number">(lettersBeforeClitic(p).endsWith("f") ? chart::number<"sg"> : chart::number<"pl">);
    return true;
  });
}

int classifyInterjection(RuleProgram& p) {
  return listProcedure(p, [&](const Word& w) {
    if (!listed(p, lists::interjections)) return false;
    w.set<"category", "interj">();
    return true;
  });
}

int classifyQuantifier(RuleProgram& p) {
  return listProcedure(p, [&](const Word& w) {
    if (!listed(p, lists::quantifiers)) return false;
    w.set<"category", "quant">();
    return true;
  });
}

// Only the letters between morphEnd and wordEnd are compared, and they must be exactly "'s"; "'ll"
// or an empty span fails and leaves the word's tags alone. On success the tags go on the whole
// word, clitic included.
int classifyApostropheS(RuleProgram& p, MarkCell& wordStart, MarkCell& morphEnd, MarkCell& wordEnd, ShortCell& mode) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* from = markNode(p, morphEnd);
    SyncNode* to = markNode(p, wordEnd);
    if (!from || !to) return kProcFailure;
    const stems::Stem clitic(p, morphEnd, &wordEnd, true);
    if (!clitic.complete() || clitic.text() != "'s") return kProcFailure;
    const Word w(p, wordStart, wordEnd);
    // The function words give the mode; "nobody's" may be "nobody is" or "nobody's (own)".
    if (mode.value == 1) {
      w.set<"subcat", "be_poss">();
    } else if (mode.value == 2) {
      w.set<"subcat", "be_poss_nom">();
    } else {
      // Every mode but 1 and 2 ends here, including the 0 passed by applyWordAnnotation: the "'s"
      // is read as a contracted auxiliary.
      w.set<"subcat", "be">();
      w.set<"contrac", "auxil">();
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
