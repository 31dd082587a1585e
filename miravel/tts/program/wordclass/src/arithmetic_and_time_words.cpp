// Arithmetic words, reflexives, "only" before a number, and time adverbials ("today", "again", "one day").
#include "miravel/tts/program/wordclass/arithmetic_and_time_words.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/wordclass/coordinated_pairs.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_words.h"

namespace miravel::tts {
namespace {

using namespace words;

int auxiliaryBeforeTime(RuleProgram& p, MarkCell& spanStart, Word x) {
  MarkCell a = chart::markAt(p, x.start()), b = chart::markAt(p, x.end());
  return classifyAuxiliaryBeforeTime(p, spanStart, a, b);
}

void oneAsAdjective(RuleProgram& p, Word w) {
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  classifyOneAsAdjective(p, a, b);
}

bool followedByClauseWord(RuleProgram& p, Word w, std::initializer_list<std::int32_t> categories,
                          std::initializer_list<std::int32_t> subcats) {
  Word a = after(w);
  return atPhraseEnd(w) || isCat(p, a, categories) || isSub(p, a, subcats);
}

}  // namespace

int classifyArithmeticWord(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    MarkCell ws = p.wordStartMark, we = p.wordEndMark;
    if (wordclass::testWordInput(p, ws, we) != kProcSuccess) return kProcFailure;
    Word b = prev(p), b2 = prev(p, 2);
    if (inList(p, b, lists::arithmeticOperators)) {
      setStress(p, b, p.stressFloor);
      if (!beginsWith(p, b, "min") && !beginsWith(p, b, "negat")) resumeAt(p, b);
      return kProcSuccess;
    }
    if (!isAnyOf(p, b, {"to", "from", "by", "into"})) return kProcFailure;
    if (inList(p, b2, lists::operatorParticiples)) {
      setStress(p, b2, p.stressFloor);
      resumeAt(p, b2);
      return kProcSuccess;
    }
    if (is(p, b2, "up") && is(p, b, "to")) {
      setStress(p, b2, p.stressFloor);
      Word b3 = prev(p, 3);
      const std::string l = letters(p, b3);
      const bool addOrTotal =
          (l.starts_with("add") && !l.substr(3).starts_with("it") && !l.substr(3).starts_with("ly")) ||
          (l.starts_with("total") && !l.substr(5).starts_with("it") && !l.substr(5).starts_with("ly"));
      if (addOrTotal && subcat(p, before(b3)) != sub<"indef">) {
        setStress(p, b3, p.stressFloor);
        resumeAt(p, b3);
      } else {
        resumeAt(p, b);
      }
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int classifyReflexiveContext(RuleProgram& p, MarkCell& word2Before, MarkCell& wordBefore, MarkCell&, MarkCell& word,
                             MarkCell&, MarkCell& wordAfterEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = wordFrom(p, word), b = wordFrom(p, wordBefore), b2 = wordFrom(p, word2Before);
    Word a = markNode(p, wordAfterEnd) ? after(w) : Word{};
    if (subcat(p, w) != sub<"refl">) return kProcFailure;
    if (!b) return kProcSuccess;
    if (isAnyOf(p, b, {"of", "with"}) && subcat(p, b2) == sub<"coord"> && atPhraseEnd(w)) {
      resumeAt(p, b2);
      return kProcSuccess;
    }
    auto weaken = [&] {
      setStress(p, w, p.weakStress);
      resumeAt(p, b);
      return kProcSuccess;
    };
    const bool reflexiveVerb = stemInList(p, b, lists::reflexiveVerbs) ||
                               (category(p, b) == cat<"verb"> && stemInList(p, b, lists::nounVerbWords)) ||
                               is(p, b, "to");
    if (reflexiveVerb && !is(p, a, "and")) return weaken();
    if (isAnyOf(p, b, {"for", "by"}) || isCat(p, b, {cat<"pro">, cat<"dem">, cat<"pro2">})) return kProcSuccess;
    if (isAnyOf(p, a, {"to", "in", "on", "for"}) || (is(p, a, "out") && is(p, after(a), "of"))) return weaken();
    return kProcSuccess;
  });
}

int classifyOnlyBeforeNumber(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), a = next(p), a2 = next(p, 2);
    if (subcat(p, prev(p)) == sub<"def">) return kProcFailure;
    if (subcat(p, w) != sub<"only"> || subcat(p, a) != sub<"num"> || stress(p, a) <= 0 ||
        !isCat(p, a2, {cat<"noun">, cat<"undef">}))
      return kProcFailure;
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

int classifyTimeAdverbial(RuleProgram& p, MarkCell& spanStart) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), b2 = prev(p, 2), b3 = prev(p, 3), a = next(p);
    if (inList(p, w, lists::timeAdverbs) && b &&
        followedByClauseWord(p, w, {cat<"adv">, cat<"prep">, cat<"conj">}, {sub<"that">, sub<"ing">})) {
      set<"category", "adv">(p, w);
      if ((is(p, w, "soon") && is(p, a, "after")) || (is(p, b, "pretty") && is(p, w, "soon"))) return kProcFailure;
      if ((endsWith(p, w, "today") || endsWith(p, w, "yesterday")) && atPhraseEnd(w)) {
        if (isAnyOf(p, b, {"since", "only", "so", "as", "ago"}) || isBeForm(p, b) ||
            (category(p, b) == cat<"verb_adj"> && subcat(p, b) == sub<"ed">) ||
            isCat(p, b, {cat<"not">, cat<"prep">, cat<"conj">}))
          return kProcFailure;
        setStress(p, w, p.stressFloor);
        return kProcSuccess;
      }
      if (is(p, w, "sometime") || (is(p, b2, "at") && is(p, b, "all"))) {
        auxiliaryBeforeTime(p, spanStart, b);
        resumeAt(p, b);
        return kProcSuccess;
      }
      if (inList(p, b, lists::adverbialComplements)) return kProcFailure;
      if (stress(p, b) >= 3 &&
          (isCat(p, b, {cat<"noun">, cat<"adj">}) || (category(p, b) == cat<"adv"> && subcat(p, b) != sub<"ly">))) {
        setStress(p, w, p.stressFloor);
        if (category(p, b) != cat<"noun">) resumeAt(p, b);
        return kProcSuccess;
      }
      return kProcFailure;
    }
    if (is(p, w, "again")) {
      if (inList(p, b, lists::repeatVerbs)) return kProcSuccess;
      if (is(p, b2, "again") && is(p, b, "and")) {
        resumeAt(p, b2);
        return kProcSuccess;
      }
      if (atPhraseStart(w) || subcat(p, b) == sub<"tim"> || category(p, b) == cat<"conj">) return kProcSuccess;
      if (subcat(p, b3) == sub<"modal"> && isBeForm(p, b2) && is(p, b, "there")) return kProcSuccess;
      if (atPhraseEnd(w) && stress(p, b) <= 0) {
        resumeAt(p, b);
        return kProcSuccess;
      }
      auxiliaryBeforeTime(p, spanStart, b);
      return kProcSuccess;
    }
    if (isAnyOf(p, w, {"day", "days"}) &&
        (isSub(p, b, {sub<"some">, sub<"one">}) || (category(p, b) == cat<"dem"> && subcat(p, b) == sub<"non">))) {
      set<"category", "noun">(p, w);
      oneAsAdjective(p, b);
      if (is(p, b, "this")) {
        resumeAt(p, b);
        return kProcSuccess;
      }
      if (is(p, b, "one") &&
          (category(p, b2) == cat<"prep"> || isAnyOf(p, b2, {"spend", "spends", "spending", "spent"}))) {
        resumeAt(p, b2);
        return kProcSuccess;
      }
      if (b2 && category(p, b2) != cat<"prep"> &&
          followedByClauseWord(p, w, {cat<"adv">, cat<"conj">, cat<"prep">, cat<"wh">}, {sub<"that">, sub<"ing">})) {
        resumeAt(p, b2);
        auxiliaryBeforeTime(p, spanStart, b2);
        if (category(p, b) != cat<"dem">) setStress(p, b, p.stressFloor);
        if (!isCat(p, b2, {cat<"there">, cat<"undef">})) resumeAt(p, b2);
        return kProcSuccess;
      }
      setStress(p, w, p.stressFloor);
      resumeAt(p, b);
      if (beginsWith(p, b, "th") && isAnyOf(p, b2, {"in", "for"})) {
        setStress(p, b, p.midStress);
        resumeAt(p, b2);
      } else if (atPhraseStart(b) || category(p, b2) == cat<"conj"> || isSub(p, b2, {sub<"tim">, sub<"that">})) {
        setStress(p, b, p.midStress);
      }
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int classifyAuxiliaryBeforeTime(RuleProgram& p, MarkCell& spanStart, MarkCell& x, MarkCell& xEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), xw = wordFrom(p, x);
    setStress(p, w, p.stressFloor);
    auto beAuxAfterSubject = [&](Word v) {
      return category(p, v) == cat<"aux"> && isBeForm(p, v) && contrac(p, v) != contr<"negat"> &&
             (category(p, before(v)) == cat<"wh"> || isSub(p, before(v), {sub<"subj">, sub<"subj_obj">}));
    };
    if ((isDoesForm(p, xw) && category(p, xw) == cat<"aux"> && contrac(p, xw) != contr<"negat">) ||
        beAuxAfterSubject(xw))
      setStress(p, xw, p.midStress);
    else if (category(p, xw) == cat<"pro"> && beAuxAfterSubject(before(xw))) setStress(p, before(xw), p.midStress);
    if (category(p, xw) == cat<"prep"> && stress(p, xw) == p.reducedStress.value) {
      markWord(p, p.nextWordStartMark, p.nextWordEndMark, after(xw));
      MarkCell xs = x, xe = xEnd, end = xEnd;
      classifyWeakPreposition(p, spanStart, end, xs, xe);
    }
    Word a = after(xw);
    if (subcat(p, a) == sub<"one">) {
      markWord(p, p.nextWordStartMark, p.nextWordEndMark, a);
      oneAsAdjective(p, a);
    }
    return kProcSuccess;
  });
}

int classifyOneAsAdjective(RuleProgram& p, MarkCell& start, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = wordFrom(p, start);
    if (subcat(p, w) != sub<"one">) return kProcFailure;
    set<"category", "adj">(p, w);
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
