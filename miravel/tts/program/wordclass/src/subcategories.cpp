// The ambiguous subcategories of pronouns, possessives, "'d" and "to", settled from the neighbours.
#include "miravel/tts/program/wordclass/subcategories.h"

#include <cctype>
#include <string>
#include <string_view>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/wordclass/dictionary_lookups.h"
#include "phrase_spans.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using words::beginsWithAnyOf;
using words::lastPass;

// The three fields are written together because resolveSubcategory later tests subcat be along
// with contrac auxil before it gives "one's" a category.
void beReading(const Word& w) {
  w.set<"subcat", "be">();
  w.set<"contrac", "auxil">();
  w.set<"number", "sg">();
}

// From `w`: optionally one word of subcat one, category other or adv, then any adjectives; the word
// reached (none when the phrase ends first).
Word pastModifiers(const Word& next) {
  Word w = next;
  // At most one such word is skipped, but a run of adjectives is skipped whole: "very old big dog"
  // gives "dog" when "very" is an adv and the next two are adj.
  if (w.is<"subcat", "one">() || w.is<"category", "other", "adv">()) w = w.nextInPhrase();
  while (w.is<"category", "adj", "adj_adv">()) w = w.nextInPhrase();
  return w;
}

}  // namespace

// Dispatches on the subcategory the word has on entry, so one resolver runs per call. The
// resolvers' results are dropped and success is returned even when the word stays ambiguous; a
// word left with its subcategory unchanged takes the same branch on the next call.
int resolveSubcategory(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w(p, wordStart, wordEnd);
    if (w.is<"subcat", "be_poss", "be_poss_nom">()) {
      resolveBePossessive(p, wordStart, wordEnd);
      const Word before = w.previousInPhrase();
      // This has to follow the resolver, since it reads the fields just written: "one's" becomes
      // det in the possessive reading and pro in the be reading. A word still undecided keeps its
      // category, as does one after a negative quantifier.
      if (w.letters().starts_with("one") && !(before.is<"category", "quant">() && before.is<"subcat", "neg">())) {
        if (w.is<"subcat", "poss">()) w.set<"category", "det">();
        else if (w.is<"subcat", "be">() && w.is<"contrac", "auxil">()) w.set<"category", "pro">();
      }
    } else if (w.is<"subcat", "poss_nom">()) {
      resolveNominalPossessive(p, wordStart, wordEnd);
    } else if (w.is<"subcat", "obj_poss">()) {
      resolveObjectPossessive(p, wordStart, wordEnd);
    } else if (w.is<"subcat", "hav_modal">()) {
      resolveHaveModal(p, wordStart, wordEnd);
    } else if (w.is<"subcat", "subj_obj">()) {
      resolveSubjectObject(p, wordStart, wordEnd);
    } else if (w.is<"subcat", "inf">()) {
      resolveInfinitiveTo(p, wordStart, wordEnd);
    }
    return kProcSuccess;
  });
}

// Signs are tried from strongest to weakest, and the first that holds settles the word. With no
// sign, be_poss is held open until the last pass and then read as be, while be_poss_nom goes on to
// resolveNominalPossessive.
int resolveBePossessive(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w(p, wordStart, wordEnd);
    const Word next = w.nextInPhrase();
    // "it's been", "he's not really done".
    Word v = next;
    // Skips one negation and then one adverb, in that order: in "he's not really done", v moves
    // from "not" to "really" to "done", which is in the list below.
    if (v.is<"category", "not">()) v = v.nextInPhrase();
    if (v.is<"category", "adv", "adj_adv">()) v = v.nextInPhrase();
    if ((v.is<"category", "verb">() && v.is<"subcat", "ed", "ing">()) ||
        beginsWithAnyOf(v, {"been", "being", "done", "doing", "had", "having"})) {
      beReading(w);
      return kProcSuccess;
    }
    // With a negation or adverb as the last word of the sentence, as in "it's not", nothing is
    // left that could be possessed.
    if (next.is<"category", "not", "adv", "adj_adv">() &&
        words::sameWordPosition(next.end(), markNode(p, p.sentenceEndMark))) {
      beReading(w);
      return kProcSuccess;
    }
    // The noun test must precede the be test below, which also accepts an adverb as next word. In
    // "Mary's very old dog" the head is "dog", giving poss; tested later, "very" would have given
    // be.
    const Word head = pastModifiers(next);
    if (head.is<"category", "noun">()) {
      w.set<"subcat", "poss">();
      return kProcSuccess;
    }
    if (next.is<"category", "det", "pro2", "not", "adv", "there">() ||
        (next.is<"category", "dem">() && !next.is<"subcat", "that">()) || next.is<"subcat", "so", "too", "such">() ||
        (next.is<"category", "prep">() && next.nextInPhrase().is<"category", "there">())) {
      beReading(w);
      return kProcSuccess;
    }
    // An undef head is taken for a possessed noun unless it has a verb form in ed or ing.
    if (beginsWithAnyOf(next, {"own"}) || (head.is<"category", "undef">() && !head.is<"subcat", "ed", "ing">())) {
      w.set<"subcat", "poss">();
      return kProcSuccess;
    }
    // Before the last pass be_poss stays as it is, so that a later call can decide with neighbours
    // that are settled by then.
    if (w.is<"subcat", "be_poss">()) {
      if (lastPass(p)) beReading(w);
      return kProcSuccess;
    }
    return resolveNominalPossessive(p, wordStart, wordEnd);
  });
}

// Chooses between poss (a noun follows) and nomposs (the word stands alone). Before the last pass
// the word may stay poss_nom; in the last pass poss is the fallback.
int resolveNominalPossessive(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w(p, wordStart, wordEnd);
    assignMark(p, p.phraseEndMark, wordEnd);
    const Word next = w.nextInPhrase();
    const Word after = next.nextInPhrase();
    const bool joined = next.isAnyOf({"and", "or", "nor"});
    // Two characters after the next word show whether it opens a hyphenated compound. In "his
    // in-laws" they are "-l", so "in" does not count as a preposition below and "his" is not cut
    // off from its noun. Without a next word the string is empty and compound is false.
    const std::string hyphen = next ? words::lettersFrom(p, next.end(), 2) : std::string();
    const bool compound = hyphen.size() == 2 && hyphen[0] == '-' && std::isalpha(static_cast<unsigned char>(hyphen[1]));
    // Looks back over adjectives and then one definite word for a preposition that is not foreign.
    // Being a lambda, it walks only when the earlier branches have failed.
    auto prepositionBefore = [&] {
      Word b = w.previousInPhrase();
      while (b.is<"category", "adj">()) b = b.previousInPhrase();
      if (b.is<"subcat", "def">()) b = b.previousInPhrase();
      return b.is<"category", "prep">() && !b.is<"subcat", "foreign">();
    };
    // A coordinated possessive takes the reading of its partner. Both tests come before the conj
    // test, which would make the word nomposs whatever follows: "his and her dog" must give poss
    // when "her" is already poss.
    if (joined && after.is<"subcat", "nomposs">()) {
      w.set<"subcat", "nomposs">();
    } else if (joined && after.is<"subcat", "poss">()) {
      // The standalone form gets stress 3 here, but 0 in the next branch, where a preposition
      // precedes and the following word cannot start or be the possessed noun phrase.
      w.set<"subcat", "poss">();
    } else if ((next.is<"category", "prep", "conj">() || w.endsPhrase()) && !compound) {
      words::setStress(p, w, 3);
      w.set<"subcat", "nomposs">();
    } else if (prepositionBefore() && next && !next.is<"category", "undef", "adj", "quant", "noun", "noun_adj">()) {
      w.set<"subcat", "nomposs">();
      words::setStress(p, w, 0);
    } else if (next.is<"category", "adv", "verb", "aux">()) {
      w.set<"subcat", "nomposs">();
    } else if (lastPass(p)) {
      w.set<"subcat", "poss">();
    }
    // The category of "his" follows the subcategory just settled. One still undecided counts as
    // pro for now and can become det in a later pass.
    if (w.is("his")) {
      if (w.is<"subcat", "poss">()) w.set<"category", "det">();
      else w.set<"category", "pro">();
    }
    return kProcSuccess;
  });
}

// Decides between the determiner in "her book" and the object in "saw her". The branches depend on
// their order, since later ones rely on classes already ruled out above. A word that matches none
// keeps obj_poss.
int resolveObjectPossessive(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w(p, wordStart, wordEnd);
    const Word before = w.previousInPhrase();
    const Word next = w.nextInPhrase();
    auto determiner = [&] {
      w.set<"category", "det">();
      w.set<"subcat", "poss">();
      return kProcSuccess;
    };
    auto object = [&] {
      w.set<"subcat", "obj">();
      w.set<"number", "sg">();
      return kProcSuccess;
    };
    // After an object pronoun the object place is taken, as in "gave him her book".
    if (before.is<"subcat", "obj", "subj_obj">()) return determiner();
    // These places seldom have a verb just before that could govern an object, so a following word
    // that can open a noun phrase makes a determiner: "And her old car" at the start of a
    // sentence.
    const bool opening = w.startsSentence() || (before.is<"category", "conj">() && before.startsSentence()) ||
                         before.is<"category", "not", "comp", "adv", "pro2", "noun", "quant">();
    if (opening && next.is<"category", "noun", "adj", "other", "undef", "noun_verb", "noun_adj">()) return determiner();
    // After a conjunction the word before it decides: "him and her" gives an object. A first "her"
    // is excluded and leads to the determiner, and a subj_obj word such as "you" leaves the choice
    // to the tests below.
    if (before.is<"category", "conj">()) {
      const Word first = before.previousInPhrase();
      if (!first.is<"subcat", "subj_obj">()) {
        if (first.is<"category", "pro">() && first.is<"subcat", "obj", "obj_poss">() && !first.is("her"))
          return object();
        return determiner();
      }
    }
    // A noun that closes the phrase is the thing possessed, as in "saw her dog". The ing forms are
    // left out because of "saw her running".
    if (!next.is<"subcat", "ing">() && next.is<"category", "noun", "noun_verb", "undef">() && next.endsPhrase() &&
        before.is<"category", "verb", "noun", "noun_adj", "verb_adj", "adj", "noun_verb", "undef", "prep">())
      return determiner();
    if (!lastPass(p) && next.is<"category", "undef">()) return kProcSuccess;
    // In "saw her run fast", "run" as noun_verb does not end the phrase, so it passes the test
    // above and gives an object here. An undef word gets this far in the last pass.
    if (!next || !next.is<"category", "noun", "adj", "other">()) return object();
    if (before.is<"category", "prep", "verb", "undef">() || before.is<"subcat", "as", "than">()) {
      markWord(p, p.prevWordStartMark, p.prevWordEndMark, before);
      markWord(p, p.nextWordStartMark, p.nextWordEndMark, next);
      if (next.is<"category", "adj">() && next.inList(lists::quantityWords)) return object();
      // The verb is looked up by its letters up to stemEnd, read after testMorphType has been
      // given that mark, and not simply as the whole word. A verb in twoObjectVerbs can take "her"
      // as its first object.
      MarkCell stemEnd = before.endMark(), beforeEnd = before.endMark();
      testMorphType(p, stemEnd, beforeEnd);
      if (words::spanInList(p, before.start(), markNode(p, stemEnd), lists::twoObjectVerbs)) return object();
      return determiner();
    }
    // With no word before, earlier passes settle on the determiner; the object reading is for a
    // word that reaches the last pass still open.
    if (!before) return lastPass(p) ? object() : determiner();
    return kProcSuccess;
  });
}

// Settles "'d" in one call, without waiting for the last pass: does after a question word, hav
// before a participle, otherwise modal.
int resolveHaveModal(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w(p, wordStart, wordEnd);
    if (w.isAnyOf({"how'd", "what'd", "when'd", "where'd", "why'd"})) {
      w.set<"subcat", "does">();
      return kProcSuccess;
    }
    Word next = w.nextInPhrase();
    if (next.is<"category", "adv", "not">()) next = next.nextInPhrase();
    if (next.is<"subcat", "ed">() || beginsWithAnyOf(next, {"been", "done", "had"})) {
      w.set<"subcat", "hav">();
      return kProcSuccess;
    }
    w.set<"subcat", "modal">();
    w.set<"number", "ambig">();
    return kProcSuccess;
  });
}

// Tests run from the phrase end inwards, and the first match wins. Failure means that no test
// matched and the word stays subj_obj.
int resolveSubjectObject(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w(p, wordStart, wordEnd);
    const Word before = w.previousInPhrase();
    const Word next = w.nextInPhrase();
    // Aux, conj and be are excluded because the subject can follow them at the end of a phrase, as
    // in "so are you".
    if (before && !before.is<"category", "aux", "conj">() && !before.is<"subcat", "be">() && w.endsPhrase()) {
      w.set<"subcat", "obj">();  // "I saw you."
      return kProcSuccess;
    }
    // These subject signs count before the last pass; in the last pass the word goes straight to
    // the tests of both neighbours below.
    if (!lastPass(p) && (before.is<"subcat", "obj", "subord", "that">() ||
                         (before.is<"subcat", "modal">() && before.is<"contrac", "no">()) ||
                         before.is<"category", "dem">() || before.letters().ends_with("but") || w.startsPhrase())) {
      w.set<"subcat", "subj">();
      return kProcSuccess;
    }
    // Searches back from the word before the preceding one to the start of the phrase. With an
    // infinitive "to" there, a "does" word is not taken as opening a clause for this pronoun.
    auto infinitiveBefore = [&] {
      for (Word b = before.previousInPhrase(); b; b = b.previousInPhrase())
        if (b.is<"subcat", "inf">()) return true;
      return false;
    };
    if ((before.is<"subcat", "than", "as">() || before.is<"category", "verb">() ||
         (before.is<"subcat", "does">() && !infinitiveBefore())) &&
        next.is<"category", "aux">()) {
      w.set<"subcat", "subj">();  // "than you are"
      return kProcSuccess;
    }
    if ((before.is<"category", "verb", "verb_adj", "undef", "noun_verb">() ||
         (before.is<"subcat", "hav", "does">() && before.is<"contrac", "no">())) &&
        next.is<"category", "prep">()) {
      w.set<"subcat", "obj">();  // "give it to"
      return kProcSuccess;
    }
    // A preposition governs the pronoun, as in "for you", but one in timePrepositions leaves it
    // open.
    if (before.is<"category", "prep">() && !before.is<"subcat", "foreign">() &&
        !before.inList(lists::timePrepositions)) {
      w.set<"subcat", "obj">();
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

// Failure here means that "to" stays inf: outside the last pass, at the end of a phrase, or before
// a real infinitive. Success means it was changed to non.
int resolveInfinitiveTo(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w(p, wordStart, wordEnd);
    Word next = w.nextInPhrase();
    if (!lastPass(p) || !next) return kProcFailure;
    while (next.is<"category", "adv", "not">()) next = next.nextInPhrase();
    // "to really go" skips "really" and finds a verb that is neither singular nor in ed or ing, so
    // inf stays; "to the shop" falls through to non.
    if ((next.is<"category", "verb">() && !next.is<"number", "sg">() && !next.is<"subcat", "ed", "ing">()) ||
        next.isAnyOf({"be", "do", "have"}))
      return kProcFailure;  // an infinitive
    w.set<"subcat", "non">();
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
