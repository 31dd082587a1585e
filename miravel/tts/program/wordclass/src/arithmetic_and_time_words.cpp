// Arithmetic words, reflexives, "only" before a number, and time adverbials ("today", "again", "one day").
#include "miravel/tts/program/wordclass/arithmetic_and_time_words.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/wordclass/coordinated_pairs.h"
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
      if (addOrTotal && subcatOf(p, before(b3)) != subcat<"indef">) {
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
    if (subcatOf(p, w) != subcat<"refl">) return kProcFailure;
    if (!b) return kProcSuccess;
    if (isAnyOf(p, b, {"of", "with"}) && subcatOf(p, b2) == subcat<"coord"> && atPhraseEnd(w)) {
      resumeAt(p, b2);
      return kProcSuccess;
    }
    auto weaken = [&] {
      setStress(p, w, p.weakStress);
      resumeAt(p, b);
      return kProcSuccess;
    };
    const bool reflexiveVerb = stemInList(p, b, lists::reflexiveVerbs) ||
                               (categoryOf(p, b) == category<"verb"> && stemInList(p, b, lists::nounVerbWords)) ||
                               is(p, b, "to");
    if (reflexiveVerb && !is(p, a, "and")) return weaken();
    if (isAnyOf(p, b, {"for", "by"}) || isCat(p, b, {category<"pro">, category<"dem">, category<"pro2">}))
      return kProcSuccess;
    if (isAnyOf(p, a, {"to", "in", "on", "for"}) || (is(p, a, "out") && is(p, after(a), "of"))) return weaken();
    return kProcSuccess;
  });
}

int classifyOnlyBeforeNumber(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), a = next(p), a2 = next(p, 2);
    if (subcatOf(p, prev(p)) == subcat<"def">) return kProcFailure;
    if (subcatOf(p, w) != subcat<"only"> || subcatOf(p, a) != subcat<"num"> || stress(p, a) <= 0 ||
        !isCat(p, a2, {category<"noun">, category<"undef">}))
      return kProcFailure;
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

int classifyTimeAdverbial(RuleProgram& p, MarkCell& spanStart) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), b2 = prev(p, 2), b3 = prev(p, 3), a = next(p);
    if (inList(p, w, lists::timeAdverbs) && b &&
        followedByClauseWord(p, w, {category<"adv">, category<"prep">, category<"conj">},
                             {subcat<"that">, subcat<"ing">})) {
      w.set<"category", "adv">();
      if ((is(p, w, "soon") && is(p, a, "after")) || (is(p, b, "pretty") && is(p, w, "soon"))) return kProcFailure;
      if ((endsWith(p, w, "today") || endsWith(p, w, "yesterday")) && atPhraseEnd(w)) {
        if (isAnyOf(p, b, {"since", "only", "so", "as", "ago"}) || isBeForm(p, b) ||
            (categoryOf(p, b) == category<"verb_adj"> && subcatOf(p, b) == subcat<"ed">) ||
            isCat(p, b, {category<"not">, category<"prep">, category<"conj">}))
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
      if (stress(p, b) >= 3 && (isCat(p, b, {category<"noun">, category<"adj">}) ||
                                (categoryOf(p, b) == category<"adv"> && subcatOf(p, b) != subcat<"ly">))) {
        setStress(p, w, p.stressFloor);
        if (categoryOf(p, b) != category<"noun">) resumeAt(p, b);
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
      if (atPhraseStart(w) || subcatOf(p, b) == subcat<"tim"> || categoryOf(p, b) == category<"conj">)
        return kProcSuccess;
      if (subcatOf(p, b3) == subcat<"modal"> && isBeForm(p, b2) && is(p, b, "there")) return kProcSuccess;
      if (atPhraseEnd(w) && stress(p, b) <= 0) {
        resumeAt(p, b);
        return kProcSuccess;
      }
      auxiliaryBeforeTime(p, spanStart, b);
      return kProcSuccess;
    }
    if (isAnyOf(p, w, {"day", "days"}) && (isSub(p, b, {subcat<"some">, subcat<"one">}) ||
                                           (categoryOf(p, b) == category<"dem"> && b.is<"subcat", "non">()))) {
      w.set<"category", "noun">();
      oneAsAdjective(p, b);
      if (is(p, b, "this")) {
        resumeAt(p, b);
        return kProcSuccess;
      }
      if (is(p, b, "one") &&
          (categoryOf(p, b2) == category<"prep"> || isAnyOf(p, b2, {"spend", "spends", "spending", "spent"}))) {
        resumeAt(p, b2);
        return kProcSuccess;
      }
      if (b2 && categoryOf(p, b2) != category<"prep"> &&
          followedByClauseWord(p, w, {category<"adv">, category<"conj">, category<"prep">, category<"wh">},
                               {subcat<"that">, subcat<"ing">})) {
        resumeAt(p, b2);
        auxiliaryBeforeTime(p, spanStart, b2);
        if (categoryOf(p, b) != category<"dem">) setStress(p, b, p.stressFloor);
        if (!isCat(p, b2, {category<"there">, category<"undef">})) resumeAt(p, b2);
        return kProcSuccess;
      }
      setStress(p, w, p.stressFloor);
      resumeAt(p, b);
      if (beginsWith(p, b, "th") && isAnyOf(p, b2, {"in", "for"})) {
        setStress(p, b, p.midStress);
        resumeAt(p, b2);
      } else if (atPhraseStart(b) || categoryOf(p, b2) == category<"conj"> ||
                 isSub(p, b2, {subcat<"tim">, subcat<"that">})) {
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
      return categoryOf(p, v) == category<"aux"> && isBeForm(p, v) && contracOf(p, v) != contrac<"negat"> &&
             (categoryOf(p, before(v)) == category<"wh"> || isSub(p, before(v), {subcat<"subj">, subcat<"subj_obj">}));
    };
    if ((isDoesForm(p, xw) && categoryOf(p, xw) == category<"aux"> && contracOf(p, xw) != contrac<"negat">) ||
        beAuxAfterSubject(xw))
      setStress(p, xw, p.midStress);
    else if (categoryOf(p, xw) == category<"pro"> && beAuxAfterSubject(before(xw)))
      setStress(p, before(xw), p.midStress);
    if (categoryOf(p, xw) == category<"prep"> && stress(p, xw) == p.reducedStress.value) {
      markWord(p, p.nextWordStartMark, p.nextWordEndMark, after(xw));
      MarkCell xs = x, xe = xEnd, end = xEnd;
      classifyWeakPreposition(p, spanStart, end, xs, xe);
    }
    Word a = after(xw);
    if (subcatOf(p, a) == subcat<"one">) {
      markWord(p, p.nextWordStartMark, p.nextWordEndMark, a);
      oneAsAdjective(p, a);
    }
    return kProcSuccess;
  });
}

int classifyOneAsAdjective(RuleProgram& p, MarkCell& start, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = wordFrom(p, start);
    if (subcatOf(p, w) != subcat<"one">) return kProcFailure;
    w.set<"category", "adj">();
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
