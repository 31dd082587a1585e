// Stress of "now", "then", "just", "so", "too", "since" and of the word after "like", "even" or "not".
#include "miravel/tts/program/wordclass/adverb_focus_stress.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_words.h"

namespace miravel::tts {
namespace {

using namespace unstressed;

constexpr int kSemicolon = keys::inpKey(';');
constexpr int kComma = keys::inpKey(',');
constexpr int kBlank = keys::inpKey(' ');

// The inp key of the first character before `n` that is not a blank; 0 when there is none.
int keyBefore(RuleProgram& p, SyncNode* n) {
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
  for (SyncNode* n = phrase->start; n && n != phrase->end; n = n->chainNext)
    if (Word w = wordFrom(p, n); w && w.start() == n) return w;
  return {};
}

// The phrase opens a clause: "if" first, or "if" second after a conjunction, "so", a time word,
// "although", "though", "then" or "whereas" (but if, then if).
bool opensClause(RuleProgram& p, Word first, std::initializer_list<std::string_view> openers) {
  if (is(p, first, "if")) return true;
  Word second = after(first);
  return categoryOf(p, second) == category<"conj"> && is(p, second, "if") &&
         (categoryOf(p, first) == category<"conj"> || isSub(p, first, {subcat<"so">, subcat<"tim">}) ||
          isAnyOf(p, first, openers));
}

bool inSpanAfterIf(RuleProgram& p, Word w) { return opensClause(p, firstWord(w), {"then", "whereas"}); }

}  // namespace

int findClauseOpener(RuleProgram& p, MarkCell& mark) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* chartStart = markNode(p, p.chartStartMark);
    SyncNode* n = markNode(p, mark);
    while (n && n != chartStart) {
      // The phrase that ends at the place of n.
      ChartNode* link = nullptr;
      for (; n && !(link = n->takesPart(kStreamIntonPhr) ? n->back[kStreamIntonPhr] : nullptr); n = n->chainPrev)
        if (n == chartStart) return kProcFailure;
      while (link && link->isSync) link = asSync(link)->back[kStreamIntonPhr];
      if (!link) return kProcFailure;
      TokenNode* phrase = asToken(link);
      if (keyBefore(p, phrase->start) == kSemicolon) return kProcFailure;
      if (Word first = firstWordOf(p, phrase);
          first && opensClause(p, first, {"although", "though", "then", "whereas"}))
        return kProcSuccess;
      n = phrase->start;
    }
    return kProcFailure;
  });
}

int stressNowThen(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), a = after(w);
    const bool then = is(p, w, "then");
    if (!then && !is(p, w, "now")) return kProcFailure;
    if (then && atPhraseStart(w)) {
      if (categoryOf(p, a) == category<"prep">) return kProcSuccess;
      if (markNode(p, p.unitAnchorMark) == markNode(p, spanStart) ||
          keyBefore(p, markNode(p, spanStart)) == kSemicolon) {
        give(p, w, p.midStress);
        return kProcSuccess;
      }
      if (isCat(p, a, {category<"conj">, category<"wh">})) return kProcSuccess;
      if (findClauseOpener(p, spanStart) == kProcSuccess) return kProcSuccess;  // if it rains, then ...
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    if (then && inSpanAfterIf(p, w)) return kProcSuccess;
    const bool endsTheSpan = endsSpan(p, w, spanEnd);
    if (!then && endsTheSpan && b && before(b) && stress(p, b) <= 0 && stress(p, before(b)) <= 0) {
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    if (!then && endsTheSpan && spanType(p) == phr<"wh?">) {
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    if (!then && atPhraseStart(w) && a &&
        (contracOf(p, a) == contrac<"negat"> || categoryOf(p, a) == category<"wh"> ||
         isAnyOf(p, a, {"just", "wait", "hang", "hold"}) || (characterAfter(p, w) == kComma && stress(p, a) >= 0))) {
      give(p, a, p.midStress);  // now wait
      return kProcSuccess;
    }
    if (endsTheSpan) {
      give(p, w, isAnyOf(p, b, {"even", "not"}) ? p.midStress : p.stressFloor);
      if (isAnyOf(p, b, {"right", "just"})) {
        give(p, b, p.weakStress);  // right now
        give(p, w, p.midStress);
        resumeAt(p, b);
      }
      if (then && is(p, b, "and") && is(p, before(b), "now")) {
        // "now" is settled with it, or its own visit would stress it again.
        give(p, before(b), p.weakStress);
        give(p, w, p.midStress);
        resumeAt(p, before(b));
      }
      return kProcSuccess;
    }
    give(p, w, p.midStress);
    return kProcSuccess;
  });
}

int stressJust(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), a = after(w);
    if (is(p, w, "just")) {
      if (isCat(p, w, {category<"noun">, category<"adj">})) return kProcSuccess;
      auto stressed = [&] {
        give(p, w, p.midStress);
        return kProcSuccess;
      };
      if (atPhraseEnd(w) || inList(p, a, lists::prepositionAndConjunctionWords)) return stressed();
      if (!atPhraseStart(w) && is(p, a, "as")) return stressed();  // just as
      Word a2 = after(a);
      if ((is(p, a, "so") && is(p, a2, "much") && atPhraseEnd(a2)) || followedBy(p, w, {"the", "same"}) ||
          followedBy(p, w, {"the", "way"}) || followedBy(p, w, {"in", "case"}) || followedBy(p, w, {"in", "time"}))
        return stressed();
      const bool perfect = (aux(p, b, subcat<"hav">) && !negated(p, b)) ||
                           (isCat(p, b, {category<"pro">, category<"wh">, category<"dem">}) && auxContraction(p, b));
      if (perfect && subcatOf(p, a) == subcat<"ed">) {  // have just finished
        if (!(categoryOf(p, b) == category<"wh"> && stress(p, b) < 0)) resumeAt(p, b);
        return stressed();
      }
      if (subcatOf(p, a) == subcat<"ing"> && !inList(p, a, lists::feelingParticiples)) return stressed();
      return kProcSuccess;
    }
    Word just = is(p, b, "just")                                                     ? b
                : (categoryOf(p, b) == category<"prep"> && is(p, before(b), "just")) ? before(b)
                                                                                     : Word{};
    const bool pronoun = just && categoryOf(p, w) == category<"pro"> &&
                         (atPhraseEnd(w) || categoryOf(p, a) == category<"adv"> ||
                          (categoryOf(p, a) == category<"prep"> && subcatOf(p, a) != subcat<"lik">) ||
                          categoryOf(p, a) == category<"wh"> || subcatOf(p, a) == subcat<"that">);
    if (!pronoun) {
      just = is(p, b, "just") ? b : (isAnyOf(p, b, {"for", "like"}) && is(p, before(b), "just")) ? before(b) : Word{};
      if (!just || categoryOf(p, w) != category<"dem"> || !atPhraseEnd(w)) return kProcFailure;
    }
    give(p, w, p.midStress);
    resumeAt(p, just);
    if (just == b) give(p, b, p.midStress);  // just him
    return kProcSuccess;
  });
}

int stressSoToo(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), a = after(w);
    const bool so = subcatOf(p, w) == subcat<"so">;
    if (!so && subcatOf(p, w) != subcat<"too">) return kProcFailure;
    if (aux(p, b) && uncontracted(p, b) && atPhraseEnd(w)) {
      give(p, b, p.midStress);
      if (!(subcatOf(p, b) == subcat<"does"> && so)) give(p, w, p.midStress);
      return kProcSuccess;
    }
    if (!so) {
      give(p, w, b && a && stress(p, b) > 0 && stress(p, a) > 0 ? p.stressFloor : p.midStress);
      return kProcSuccess;
    }
    return atPhraseEnd(w) ? kProcFailure : kProcSuccess;
  });
}

int stressSince(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), a = after(w);
    if (!is(p, w, "since")) return kProcFailure;
    const bool haveBefore = (subcatOf(p, b) == subcat<"hav"> && !negated(p, b)) ||
                            (categoryOf(p, b) == category<"pro"> && subcatOf(p, b) == subcat<"modal">);
    if (haveBefore && stress(p, b) < 0) {
      resumeAt(p, b);
      Word x = subcatOf(p, a) == subcat<"def"> ? after(a) : a;
      if (categoryOf(p, x) == category<"pro"> || inList(p, x, lists::dateWords)) {
        if (aux(p, b, subcat<"hav">)) give(p, b, p.midStress);
      } else {
        give(p, w, p.midStress);
      }
      return kProcSuccess;
    }
    if (isAnyOf(p, b, {"ever", "long"}) || isAnyOf(p, a, {"been", "done"})) give(p, w, p.midStress);  // ever since
    return kProcSuccess;
  });
}

int keepWordAfterLike(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w);
    const bool holds =
        subcatOf(p, b) == subcat<"lik"> && before(b) &&
        (isCat(p, w, {category<"pro">, category<"dem">}) || subcatOf(p, w) == subcat<"so">)&&atPhraseEnd(w);
    return holds ? kProcSuccess : kProcFailure;
  });
}

int stressAfterEvenOrNot(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w);
    if (!isAnyOf(p, b, {"even", "not"}) || !atPhraseEnd(w) ||
        !(subcatOf(p, w) == subcat<"so"> || isCat(p, w, {category<"pro">, category<"dem">, category<"adv">})))
      return kProcFailure;
    give(p, w, p.midStress);  // even so
    resumeAt(p, b);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
