// Stress of "now", "then", "just", "so", "too", "since" and of the word after "like", "even" or "not".
#include "miravel/tts/program/wordclass/adverb_focus_stress.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_words.h"

namespace miravel::tts {
namespace {

using namespace words;

// These are keys of the inp stream, not character codes, so they compare directly with what
// keyBefore reads from a token.
constexpr int kSemicolon = keys::inpKey(';');
constexpr int kComma = keys::inpKey(',');
constexpr int kBlank = keys::inpKey(' ');

// The inp key of the first character before `n` that is not a blank; 0 when there is none.
int keyBefore(RuleProgram& p, SyncNode* n) {
  // Each round either reads the token ending at n or steps one node left along the chain. A blank
  // moves n to that token's start, so a run of blanks is skipped: with "; " before n the blank is
  // passed and the semicolon returned.
  while (n && n->chainPrev) {
    ChartNode* link = n->takesPart(kStreamInp) ? n->back[kStreamInp] : nullptr;
    if (link && !link->isSync) {
      TokenNode* t = asToken(link);
      int key = fieldGet(p.stream(kStreamInp), 0, t->record);
      if (key != kBlank) return key;
      n = t->start;
    } else {
      n = n->chainPrev;
    }
  }
  return 0;
}

// The first word token of the phrase token `phrase`.
Word firstWordOf(RuleProgram& p, TokenNode* phrase) {
  // The start test accepts a word only at the node where it begins. The phrase's end node is left
  // out, because a word starting there belongs to the next phrase. A phrase without words gives an
  // empty Word, which findClauseOpener tests for.
  for (SyncNode* n = phrase->start; n && n != phrase->end; n = n->chainNext)
    if (Word w = wordFrom(p, n); w && w.start() == n) return w;
  return {};
}

// The phrase opens a clause: "if" first, or "if" second after a conjunction, "so", a time word,
// "although", "though", "then" or "whereas" (but if, then if).
bool opensClause(Word first, std::initializer_list<std::string_view> openers) {
  if (first.is("if")) return true;
  Word second = first.nextInPhrase();
  // A first "if" counts by spelling alone, but a second one must also be classed as a conjunction.
  // In "but if" the first word passes by its class; in "then if" it passes through the caller's
  // opener list.
  return second.field<"category">() == category<"conj"> && second.is("if") &&
         (first.field<"category">() == category<"conj"> || first.holdsAnyOf<"subcat">({subcat<"so">, subcat<"tim">}) ||
          first.isAnyOf(openers));
}

// This list is shorter than the one in findClauseOpener: "although" and "though" count here only
// if their class or subcategory admits them.
bool inSpanAfterIf(Word w) { return opensClause(firstWord(w), {"then", "whereas"}); }

}  // namespace

// Searches leftwards, phrase by phrase, from the mark and succeeds at a phrase that opens a
// clause. It changes no stress, so stressNowThen can use it as a plain test.
int findClauseOpener(RuleProgram& p, MarkCell& mark) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* chartStart = markNode(p, p.chartStartMark);
    SyncNode* n = markNode(p, mark);
    while (n && n != chartStart) {
      // The phrase that ends at the place of n.
      ChartNode* link = nullptr;
      // Nodes at which no phrase ends are stepped over. Reaching the chart start here means no
      // earlier phrase is left, which is a failure and not an error.
      for (; n && !(link = n->takesPart(kStreamIntonPhr) ? n->back[kStreamIntonPhr] : nullptr); n = n->chainPrev)
        if (n == chartStart) return kProcFailure;
      while (link && link->isSync) link = asSync(link)->back[kStreamIntonPhr];
      if (!link) return kProcFailure;
      TokenNode* phrase = asToken(link);
      // A semicolon cuts the sentence, so a clause on its far side must not count as the opener.
      if (keyBefore(p, phrase->start) == kSemicolon) return kProcFailure;
      if (Word first = firstWordOf(p, phrase); first && opensClause(first, {"although", "though", "then", "whereas"}))
        return kProcSuccess;
      // Moving to the phrase's start lets the next round find the phrase that ends there. From
      // "then" in "if it rains, we wait, then ..." the first round reads "we wait" and the second
      // succeeds on "if it rains".
      n = phrase->start;
    }
    return kProcFailure;
  });
}

// The tests run from special to general and the first match returns, so their order decides the
// level. Success without a call to give means the word is settled and keeps the level it has.
int stressNowThen(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), a = w.nextInPhrase();
    const bool then = w.is("then");
    if (!then && !w.is("now")) return kProcFailure;
    if (then && w.startsPhrase()) {
      if (a.field<"category">() == category<"prep">) return kProcSuccess;
      // At the start of the unit or after a semicolon there is no earlier clause for "then" to
      // answer, so it is stressed before the search for an opener is tried.
      if (markNode(p, p.unitAnchorMark) == markNode(p, spanStart) ||
          keyBefore(p, markNode(p, spanStart)) == kSemicolon) {
        give(p, w, p.midStress);
        return kProcSuccess;
      }
      if (a.holdsAnyOf<"category">({category<"conj">, category<"wh">})) return kProcSuccess;
      if (findClauseOpener(p, spanStart) == kProcSuccess) return kProcSuccess;  // if it rains, then ...
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    // "then" inside a phrase that itself begins with "if" keeps its level, just as it does after
    // an earlier "if" phrase.
    if (then && inSpanAfterIf(w)) return kProcSuccess;
    const bool endsTheSpan = endsSpan(p, w, spanEnd);
    // Two words must precede "now" and both must be unstressed, for example at levels 0 and -1. It
    // then takes midStress; without this test the span-end branch below would give it stressFloor.
    if (!then && endsTheSpan && b && b.previousInPhrase() && b.stressLevel() <= 0 &&
        b.previousInPhrase().stressLevel() <= 0) {
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    if (!then && endsTheSpan && spanType(p) == phr<"wh?">) {
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    // The stress goes to the word after "now", and "now" keeps its own level. After a comma, a
    // following word with a negative level does not qualify, so weak words are not raised.
    if (!then && w.startsPhrase() && a &&
        (a.field<"contrac">() == contrac<"negat"> || a.field<"category">() == category<"wh"> ||
         a.isAnyOf({"just", "wait", "hang", "hold"}) || (characterAfter(p, w) == kComma && a.stressLevel() >= 0))) {
      give(p, a, p.midStress);  // now wait
      return kProcSuccess;
    }
    if (endsTheSpan) {
      // This is the default for the span end. The two tests below may overwrite it, so they have
      // to come after it.
      give(p, w, b.isAnyOf({"even", "not"}) ? p.midStress : p.stressFloor);
      if (b.isAnyOf({"right", "just"})) {
        give(p, b, p.weakStress);  // right now
        give(p, w, p.midStress);
        resumeAt(p, b);
      }
      if (then && b.is("and") && b.previousInPhrase().is("now")) {
        // "now" is settled with it, or its own visit would stress it again.
        give(p, b.previousInPhrase(), p.weakStress);
        give(p, w, p.midStress);
        resumeAt(p, b.previousInPhrase());
      }
      return kProcSuccess;
    }
    // Reached by "now" or "then" inside the span when no earlier case applied, and by a
    // phrase-initial "now" whose next word does not qualify.
    give(p, w, p.midStress);
    return kProcSuccess;
  });
}

// Handles two visits: "just" itself, and a pronoun or demonstrative that has "just" before it.
// Since words are visited from last to first, the second kind is met before its "just".
int stressJust(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), a = w.nextInPhrase();
    if (w.is("just")) {
      // As a noun or adjective ("a just cause") the word is no focus adverb, so it is claimed with
      // its level unchanged.
      if (w.holdsAnyOf<"category">({category<"noun">, category<"adj">})) return kProcSuccess;
      auto stressed = [&] {
        give(p, w, p.midStress);
        return kProcSuccess;
      };
      if (w.endsPhrase() || a.inList(lists::prepositionAndConjunctionWords)) return stressed();
      if (!w.startsPhrase() && a.is("as")) return stressed();  // just as
      // "just so much" counts only when "much" ends the phrase; with more words after it this test
      // fails.
      Word a2 = a.nextInPhrase();
      if ((a.is("so") && a2.is("much") && a2.endsPhrase()) || followedBy(w, {"the", "same"}) ||
          followedBy(w, {"the", "way"}) || followedBy(w, {"in", "case"}) || followedBy(w, {"in", "time"}))
        return stressed();
      const bool perfect =
          (aux(b, subcat<"hav">) && !negated(b)) ||
          (b.holdsAnyOf<"category">({category<"pro">, category<"wh">, category<"dem">}) && auxContraction(b));
      if (perfect && a.field<"subcat">() == subcat<"ed">) {  // have just finished
        // The walk passes over the word before "just" as well, except for a wh word with a
        // negative level, which is left to its own visit.
        if (!(b.field<"category">() == category<"wh"> && b.stressLevel() < 0)) resumeAt(p, b);
        return stressed();
      }
      if (a.field<"subcat">() == subcat<"ing"> && !a.inList(lists::feelingParticiples)) return stressed();
      return kProcSuccess;
    }
    // One preposition may stand between "just" and the pronoun, so "just for him" finds "just" two
    // words back.
    Word just = b.is("just")                                                                     ? b
                : (b.field<"category">() == category<"prep"> && b.previousInPhrase().is("just")) ? b.previousInPhrase()
                                                                                                 : Word{};
    // The pronoun must close its group: the phrase ends, or an adverb, a wh word, "that" or a
    // preposition follows. A preposition of subcategory "lik" does not count.
    const bool pronoun = just && w.field<"category">() == category<"pro"> &&
                         (w.endsPhrase() || a.field<"category">() == category<"adv"> ||
                          (a.field<"category">() == category<"prep"> && a.field<"subcat">() != subcat<"lik">) ||
                          a.field<"category">() == category<"wh"> || a.field<"subcat">() == subcat<"that">);
    // The second try is for a phrase-final demonstrative and is stricter: only "for" or "like" may
    // stand between, as in "just like that".
    if (!pronoun) {
      just = b.is("just")                                                      ? b
             : (b.isAnyOf({"for", "like"}) && b.previousInPhrase().is("just")) ? b.previousInPhrase()
                                                                               : Word{};
      if (!just || w.field<"category">() != category<"dem"> || !w.endsPhrase()) return kProcFailure;
    }
    give(p, w, p.midStress);
    resumeAt(p, just);
    // "just" is raised only when it is adjacent. In "just for him" the pronoun alone gets
    // midStress.
    if (just == b) give(p, b, p.midStress);  // just him
    return kProcSuccess;
  });
}

int stressSoToo(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), a = w.nextInPhrase();
    const bool so = w.field<"subcat">() == subcat<"so">;
    if (!so && w.field<"subcat">() != subcat<"too">) return kProcFailure;
    if (aux(b) && uncontracted(b) && w.endsPhrase()) {
      give(p, b, p.midStress);
      if (!(b.field<"subcat">() == subcat<"does"> && so)) give(p, w, p.midStress);
      return kProcSuccess;
    }
    if (!so) {
      // Between two stressed words "too" gets stressFloor, so with neighbours at levels 3 and 2 it
      // does not take midStress. With a neighbour missing or unstressed it takes midStress.
      give(p, w, b && a && b.stressLevel() > 0 && a.stressLevel() > 0 ? p.stressFloor : p.midStress);
      return kProcSuccess;
    }
    // "so" at the phrase end is reported as not handled; elsewhere it is claimed with its level
    // unchanged.
    return w.endsPhrase() ? kProcFailure : kProcSuccess;
  });
}

int stressSince(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), a = w.nextInPhrase();
    if (!w.is("since")) return kProcFailure;
    const bool haveBefore = (b.field<"subcat">() == subcat<"hav"> && !negated(b)) ||
                            (b.field<"category">() == category<"pro"> && b.field<"subcat">() == subcat<"modal">);
    if (haveBefore && b.stressLevel() < 0) {
      resumeAt(p, b);
      // A definite article is skipped, so in "since the war" it is "war" that decides.
      Word x = a.field<"subcat">() == subcat<"def"> ? a.nextInPhrase() : a;
      // A pronoun or date word makes "since" a preposition or conjunction, and the stress goes to
      // a separate "have". Otherwise "since" is the adverb of "has since left" and is stressed
      // itself. A contracted "have" is not raised.
      if (x.field<"category">() == category<"pro"> || x.inList(lists::dateWords)) {
        if (aux(b, subcat<"hav">)) give(p, b, p.midStress);
      } else {
        give(p, w, p.midStress);
      }
      return kProcSuccess;
    }
    if (b.isAnyOf({"ever", "long"}) || a.isAnyOf({"been", "done"})) give(p, w, p.midStress);  // ever since
    return kProcSuccess;
  });
}

int keepWordAfterLike(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase();
    // Claims the last word of "something like this" without touching its level. A word before
    // "like" is required, so a phrase that begins with "like" is not covered.
    const bool holds = b.field<"subcat">() == subcat<"lik"> && b.previousInPhrase() &&
                       (w.holdsAnyOf<"category">({category<"pro">, category<"dem">}) ||
                        w.field<"subcat">() == subcat<"so">)&&w.endsPhrase();
    return holds ? kProcSuccess : kProcFailure;
  });
}

int stressAfterEvenOrNot(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase();
    if (!b.isAnyOf({"even", "not"}) || !w.endsPhrase() ||
        !(w.field<"subcat">() == subcat<"so"> ||
          w.holdsAnyOf<"category">({category<"pro">, category<"dem">, category<"adv">})))
      return kProcFailure;
    give(p, w, p.midStress);  // even so
    // "even" or "not" keeps the level it has; only the word after it is raised.
    resumeAt(p, b);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
