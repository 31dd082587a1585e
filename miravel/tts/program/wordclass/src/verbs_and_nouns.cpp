// Verbs and nouns among the stressed common verbs, the homographs "live" and "lives", particles after
// "take" and after verbs in c- and p-.
#include "miravel/tts/program/wordclass/verbs_and_nouns.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_words.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace words;

bool agree(RuleProgram& p, Word a, Word b) {
  MarkCell x = chart::markAt(p, a.start()), y = chart::markAt(p, b.start());
  return testNumberAgreement(p, x, y) == kProcSuccess;
}

// "live" or "lives": rule set 4 looks up the letters "live" inside the word and chooses the reading, and
// those letters become one root morph whose phones the dictionary gave. The look-up span is the word's own
// "live" (a span over the whole phrase is no key, and the word would keep no phones at all).
void settleLive(RuleProgram& p, Word w, MarkCell& spanEnd) {
  SyncNode* n = w.start();
  for (int i = 0; i < 4 && n; ++i) {
    ChartNode* link = n;
    while (link && link->isSync && asSync(link)->fwd[kStreamInp]) link = asSync(link)->fwd[kStreamInp];
    n = link && !link->isSync ? asToken(link)->end : nullptr;
  }
  if (!n) return;
  MarkCell s = chart::markAt(p, w.start()), e = chart::markAt(p, n), ws = chart::markAt(p, w.start()),
           we = chart::markAt(p, w.end());
  exceptions::homographRuleSet(p, s, e, ws, we);
  stems::insertMorph(p, chart::markAt(p, w.start()), chart::markAt(p, n), stems::kRoot, stems::phones<"dict">);
  if (categoryOf(p, w) == category<"verb">) classifyGetVerb(p, spanEnd);
}

// The particle after "take ... in" or a c- or p- verb before "up": stressed with a stressed verb.
void settleParticle(RuleProgram& p, Word w) {
  Word particle = after(w);
  Word object = after(particle);
  if (!isCat(p, w, {category<"verb">, category<"undef">}) || !particle ||
      !(categoryOf(p, object) == category<"det"> || categoryOf(p, object) == category<"pro2">))
    return;
  if ((isAnyOf(p, w, {"take", "takes", "taken", "took"}) && is(p, particle, "in")) ||
      ((beginsWith(p, w, "c") || beginsWith(p, w, "p")) && is(p, particle, "up")))
    setStress(p, particle, stress(p, w) > 0 ? p.midStress : p.stressFloor);
}

// Rules 2 to 21; false when the rule that applied ends the procedure without the particle rule.
bool settleVerbOrNoun(RuleProgram& p, Word w, MarkCell& spanEnd) {
  Word b = prev(p), b2 = prev(p, 2), b3 = prev(p, 3), a = next(p), a2 = next(p, 2);
  if (subcatOf(p, b) == subcat<"coord"> && !is(p, b, "but") && inList(p, b2, lists::commonVerbs) && agree(p, b2, w)) {
    Word ing = before(b2);
    if (categoryOf(p, ing) == category<"noun"> && subcatOf(p, ing) == subcat<"ing"> && atPhraseStart(ing)) {
      resumeAt(p, ing);
      w.set<"category", "noun">();
    } else {
      resumeAt(p, b2);
      b2.set<"category", "verb">();
      w.set<"category", "verb">();
    }
    return true;
  }
  if (is(p, w, "going") && is(p, a, "to") &&
      (categoryOf(p, a2) == category<"verb"> ||
       (categoryOf(p, a2) == category<"aux"> && contracOf(p, a2) != contrac<"negat"> &&
        subcatOf(p, a2) != subcat<"modal">)) &&
      (isBeForm(p, b) || isBeForm(p, b2) || isBeForm(p, b3))) {
    setStress(p, w, p.weakStress);
    return true;
  }
  if (is(p, w, "gone") && isAnyOf(p, b, {"all", "half", "almost"})) {
    resumeAt(p, b);
    return true;
  }
  if (is(p, b2, "going") && is(p, b, "to")) return true;
  // Before a stressed preposition only a verb of motion goes on to the rules after this one.
  if (categoryOf(p, a) == category<"prep"> && stress(p, a) > 0 && !inList(p, w, lists::motionVerbs)) return true;
  if (isAnyOf(p, w, {"come", "go", "say"}) && stress(p, w) > 0 &&
      (atPhraseStart(w) || isCat(p, b, {category<"adv">, category<"conj">}) || subcatOf(p, b) == subcat<"so">)) {
    setStress(p, w, p.stressFloor);
    return true;
  }
  if (subcatOf(p, b) == subcat<"modal"> && contracOf(p, b) != contrac<"negat"> && isAnyOf(p, w, {"tell", "told"}))
    return true;
  if (is(p, b, "anything") && is(p, w, "goes") && endsSpan(p, w, spanEnd)) {
    resumeAt(p, b);
    return true;
  }
  if (categoryOf(p, b) == category<"dem"> && numberOf(p, b) == number<"sg"> && subcatOf(p, w) == subcat<"ing">)
    return true;
  if (subcatOf(p, b) == subcat<"ing"> && categoryOf(p, b) != category<"noun"> && endsWith(p, w, "s")) {
    w.set<"category", "noun">();
    return true;
  }
  if (isAnyOf(p, w, {"live", "lives"})) {
    settleLive(p, w, spanEnd);
    return true;
  }
  if (is(p, w, "hold") && categoryOf(p, b) == category<"verb"> && subcatOf(p, a) == subcat<"of">) {
    w.set<"category", "noun">();
    return true;
  }
  if (is(p, w, "talks") && isAnyOf(p, b, {"hold", "holds", "held"})) {
    resumeAt(p, b);
    b.set<"category", "verb">();
    w.set<"category", "noun">();
    return true;
  }
  if (is(p, b, "always")) {
    resumeAt(p, b);
    w.set<"category", "verb">();
    return true;
  }
  if (inList(p, w, lists::nounUseWords) && subcatOf(p, a) == subcat<"of">) {
    w.set<"category", "noun">();
    return true;
  }
  if (subcatOf(p, w) == subcat<"ing"> &&
      (is(p, b, "keep") || (categoryOf(p, b) == category<"det"> && is(p, b3, "keep"))))
    return true;
  if (is(p, a, "again")) {
    w.set<"category", "verb">();
    return true;
  }
  if (is(p, w, "called") && classifyCalledName(p) == kProcSuccess) return false;
  if (categoryOf(p, b) == category<"dem"> && numberOf(p, b) == number<"sg"> && subcatOf(p, w) != subcat<"ed"> &&
      !endsWith(p, w, "s")) {
    w.set<"category", "noun">();
    w.set<"number", "sg">();
    return true;
  }
  if (categoryOf(p, b) == category<"dem"> && numberOf(p, b) == number<"pl"> && endsWith(p, w, "s")) {
    w.set<"category", "noun">();
    w.set<"number", "pl">();
    return true;
  }
  if (categoryOf(p, b) == category<"dem"> && w.is<"category", "undef">() && inList(p, w, lists::irregularPastWords))
    return true;
  classifyGetVerb(p, spanEnd);
  return true;
}

// The context word K of a verb: a word that lets the verb be read as one (null when none stands there).
bool isContextWord(RuleProgram& p, Word k) {
  if (!k) return false;
  return ((subcatOf(p, k) == subcat<"modal"> || isDoesForm(p, k)) && contracOf(p, k) != contrac<"auxil">) ||
         contracOf(p, k) == contrac<"negat"> || categoryOf(p, k) == category<"noun"> ||
         subcatOf(p, k) == subcat<"get"> ||
         isCat(p, k, {category<"pro2">, category<"undef">, category<"dem">, category<"wh">}) ||
         isSub(p, k, {subcat<"coord">, subcat<"inf">}) || (categoryOf(p, k) == category<"adv"> && stress(p, k) >= 3);
}

// The word ends in "s" or "es" where a morph ends before those letters.
bool endsInSuffixS(RuleProgram& p, Word w) {
  TokenNode* m = stems::morphEndingAt(w.end());
  if (!m) return false;
  const std::string s = inpLetters(p, m->start, m->end);
  return s == "s" || s == "es";
}

}  // namespace

int classifyVerbOrNoun(RuleProgram& p, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p);
    if (!inList(p, w, lists::commonVerbs) || isCat(p, w, {category<"noun">, category<"adj">, category<"prep">}))
      return kProcFailure;
    if (settleVerbOrNoun(p, w, spanEnd)) settleParticle(p, w);
    return kProcSuccess;
  });
}

int classifyGetVerb(RuleProgram& p, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), b2 = before(w, 2), a = after(w);
    Word k = isContextWord(p, b) ? b : Word{};
    if (!k && categoryOf(p, b) == category<"aux"> && (isBeForm(p, b) || isHaveForm(p, b)) &&
        contracOf(p, b) != contrac<"negat"> && isContextWord(p, b2))
      k = b2;
    auto unstressed = [&](Word x) { return x && stress(p, x) <= 0; };
    if (!k) {
      const bool uncontractedBeOrHave = (isBeForm(p, b2) || isHaveForm(p, b2)) && b2.is<"contrac", "no">();
      if (uncontractedBeOrHave && isSub(p, b, {subcat<"subj">, subcat<"obj">, subcat<"subj_obj">, subcat<"one">}) &&
          !isDoesForm(p, w) && a && stress(p, a) > 0 && categoryOf(p, a) != category<"prep">) {
        setStress(p, w, p.stressFloor);
        w.set<"category", "verb">();
        return kProcSuccess;
      }
      return kProcFailure;
    }
    if (w.is<"category", "undef">()) {
      w.set<"category", "verb">();
      if (endsInSuffixS(p, w)) w.set<"number", "sg">();
      else if (!isSub(p, w, {subcat<"ed">, subcat<"ing">})) w.set<"number", "ambig">();
    }
    const bool last = endsSpan(p, w, spanEnd);
    if (atPhraseStart(b) && last) return kProcSuccess;
    bool restUnstressed = true;
    for (Word x = a; x && !endsSpan(p, before(x), spanEnd); x = after(x))
      restUnstressed = restUnstressed && stress(p, x) <= 0;
    if (restUnstressed) return kProcSuccess;
    if (last && (subcatOf(p, w) == subcat<"ing"> || inList(p, w, lists::intransitiveVerbs))) return kProcSuccess;
    if (unstressed(b) && unstressed(b2) && unstressed(a)) return kProcSuccess;
    if ((isCat(p, b, {category<"wh">, category<"conj">}) && atPhraseEnd(w)) || unstressed(a)) return kProcSuccess;
    Word afterK = after(k);
    if ((subcatOf(p, afterK) == subcat<"inf"> || categoryOf(p, afterK) == category<"adv">)&&last) return kProcSuccess;
    if (unstressed(a) && inList(p, w, lists::objectVerbs)) return kProcSuccess;
    if (isBeForm(p, b) && subcatOf(p, w) == subcat<"ed">) return kProcSuccess;
    Word beforeK = before(k);
    if (isCat(p, k, {category<"dem">, category<"pro2">}) && subcatOf(p, w) == subcat<"ed"> &&
        ((isHaveForm(p, beforeK) && beforeK.is<"contrac", "no">()) || inList(p, beforeK, lists::getAndWantVerbs))) {
      resumeAt(p, beforeK);
      return kProcSuccess;
    }
    if (isAnyOf(p, k, {"things", "ever", "never", "best", "better"})) return kProcSuccess;
    if ((contracOf(p, b) == contrac<"negat"> && is(p, a, "like")) || (is(p, w, "talk") && is(p, a, "about")))
      return kProcSuccess;
    if (is(p, b, "to") && inList(p, w, lists::baseVerbs) &&
        (unstressed(a) || isSub(p, a, {subcat<"obj">, subcat<"subj_obj">}))) {
      resumeAt(p, b);
      return kProcSuccess;
    }
    const bool modalOrNegation = (subcatOf(p, k) == subcat<"modal"> && contracOf(p, k) != contrac<"auxil">) ||
                                 contracOf(p, k) == contrac<"negat">;
    if (modalOrNegation && (k == b || k == b2) && (atPhraseEnd(w) || categoryOf(p, a) == category<"conj">)) {
      resumeAt(p, k);
      return kProcSuccess;
    }
    setStress(p, w, p.stressFloor);
    if (categoryOf(p, k) == category<"pro2"> || (isDoesForm(p, k) && contracOf(p, k) != contrac<"negat">)) {
      resumeAt(p, k);
      setStress(p, k, p.midStress);
    }
    return kProcSuccess;
  });
}

int testNumberAgreement(RuleProgram& p, MarkCell& first, MarkCell& second) {
  return runProcedure(p, [&](RuleFrame&) {
    Word a = wordFrom(p, first), b = wordFrom(p, second);
    auto loose = [&](Word x) { return numberOf(p, x) == number<"ambig"> || x.is<"number", "nonapp">(); };
    const bool agree = (numberOf(p, a) == number<"sg"> && numberOf(p, b) == number<"sg">) || (loose(a) && loose(b)) ||
                       (subcatOf(p, a) == subcat<"ed"> && subcatOf(p, b) == subcat<"ed">) ||
                       (subcatOf(p, a) == subcat<"ing"> && subcatOf(p, b) == subcat<"ing">);
    return a && b && agree ? kProcSuccess : kProcFailure;
  });
}

int classifyCalledName(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p);
    if (!isAnyOf(p, w, {"called", "named"}) && !(is(p, w, "name") && subcatOf(p, prev(p)) == subcat<"def">))
      return kProcFailure;
    if (capitalised(p, next(p))) setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
