// Verbs and nouns among the stressed common verbs, the homographs "live" and "lives", particles after
// "take" and after verbs in c- and p-.
#include "miravel/tts/program/wordclass/verbs_and_nouns.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/runtime/primitives.h"
#include "spans_and_letters.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace words;

// Only the start of each word is marked, because testNumberAgreement finds the whole word from
// that point.
bool agree(RuleProgram& p, Word a, Word b) {
  MarkCell x = chart::markAt(p, a.start()), y = chart::markAt(p, b.start());
  return testNumberAgreement(p, x, y) == kProcSuccess;
}

// "live" or "lives": rule set 4 looks up the letters "live" inside the word and chooses the reading, and
// those letters become one root morph whose phones the dictionary gave. The look-up span is the word's own
// "live" (a span over the whole phrase is no key, and the word would keep no phones at all).
void settleLive(RuleProgram& p, Word w, MarkCell& spanEnd) {
  SyncNode* n = w.start();
  // Each round crosses one letter: it follows the input stream's links until it meets a token,
  // then moves to that token's end. Four rounds put n after "live", so in "lives" the final "s"
  // stays outside the span.
  for (int i = 0; i < 4 && n; ++i) {
    ChartNode* link = n;
    while (link && link->isSync && asSync(link)->fwd[kStreamInp]) link = asSync(link)->fwd[kStreamInp];
    n = link && !link->isSync ? asToken(link)->end : nullptr;
  }
  // When the chain ends before four letters are crossed, the word is left unchanged.
  if (!n) return;
  // The rule set gets two spans, the four letters as the key and the whole word for context. For
  // "live" they coincide; for "lives" the second is one letter longer.
  MarkCell s = chart::markAt(p, w.start()), e = chart::markAt(p, n), ws = chart::markAt(p, w.start()),
           we = chart::markAt(p, w.end());
  exceptions::homographRuleSet(p, s, e, ws, we);
  words::insertMorph(p, chart::markAt(p, w.start()), chart::markAt(p, n), words::kRoot, words::phones<"dict">);
  // The category is read again only after the rule set has run, as that may have chosen the
  // reading. Stress rules for verbs apply only to the verb reading.
  if (w.field<"category">() == category<"verb">) classifyGetVerb(p, spanEnd);
}

// The particle after "take ... in" or a c- or p- verb before "up": stressed with a stressed verb.
void settleParticle(RuleProgram& p, Word w) {
  // The particle takes its stress from the verb's level at this moment, so this must run after the
  // rules that may lower the verb.
  Word particle = w.nextInPhrase();
  Word object = particle.nextInPhrase();
  if (!w.holdsAnyOf<"category">({category<"verb">, category<"undef">}) || !particle ||
      !(object.field<"category">() == category<"det"> || object.field<"category">() == category<"pro2">))
    return;
  // In "took in the" with a stressed verb, "in" gets the middle stress; if the verb has been
  // lowered to zero or less, "in" goes to the floor.
  if ((w.isAnyOf({"take", "takes", "taken", "took"}) && particle.is("in")) ||
      ((w.beginsWith("c") || w.beginsWith("p")) && particle.is("up")))
    setStress(p, particle, w.stressLevel() > 0 ? p.midStress : p.stressFloor);
}

// Rules 2 to 21; false when the rule that applied ends the procedure without the particle rule.
bool settleVerbOrNoun(RuleProgram& p, Word w, MarkCell& spanEnd) {
  // The rules are tried in order and the first that applies returns, so moving one changes which
  // words the later ones see. Several return true without any change, purely to keep a word away
  // from the rules below.
  Word b = Word::previous(p), b2 = Word::previous(p, 2), b3 = Word::previous(p, 3), a = Word::next(p),
       a2 = Word::next(p, 2);
  // Two agreeing common verbs joined by a coordinator other than "but" are settled together as
  // verbs. An -ing noun that opens the phrase just before the first one turns the current word
  // into a noun instead, and the first is not changed.
  if (b.field<"subcat">() == subcat<"coord"> && !b.is("but") && b2.inList(lists::commonVerbs) && agree(p, b2, w)) {
    Word ing = b2.previousInPhrase();
    if (ing.field<"category">() == category<"noun"> && ing.field<"subcat">() == subcat<"ing"> && ing.startsPhrase()) {
      resumeAt(p, ing);
      w.set<"category", "noun">();
    } else {
      resumeAt(p, b2);
      b2.set<"category", "verb">();
      w.set<"category", "verb">();
    }
    return true;
  }
  // This covers "going to" as a future. The form of "be" may stand up to three words back, so "are
  // you really going to leave" still matches through b3.
  if (w.is("going") && a.is("to") &&
      (a2.field<"category">() == category<"verb"> ||
       (a2.field<"category">() == category<"aux"> && a2.field<"contrac">() != contrac<"negat"> &&
        a2.field<"subcat">() != subcat<"modal">)) &&
      (b.is<"subcat", "be">() || b2.is<"subcat", "be">() || b3.is<"subcat", "be">())) {
    setStress(p, w, p.weakStress);
    return true;
  }
  if (w.is("gone") && b.isAnyOf({"all", "half", "almost"})) {
    resumeAt(p, b);
    return true;
  }
  // The verb in "going to leave" stops here unchanged, so classifyGetVerb cannot lower its stress.
  if (b2.is("going") && b.is("to")) return true;
  // Before a stressed preposition only a verb of motion goes on to the rules after this one.
  if (a.field<"category">() == category<"prep"> && a.stressLevel() > 0 && !w.inList(lists::motionVerbs)) return true;
  // The stress is lowered only where the word opens the phrase or follows an adverb, a conjunction
  // or "so", and only if it had stress to lose.
  if (w.isAnyOf({"come", "go", "say"}) && w.stressLevel() > 0 &&
      (w.startsPhrase() || b.holdsAnyOf<"category">({category<"adv">, category<"conj">}) ||
       b.field<"subcat">() == subcat<"so">)) {
    setStress(p, w, p.stressFloor);
    return true;
  }
  if (b.field<"subcat">() == subcat<"modal"> && b.field<"contrac">() != contrac<"negat"> && w.isAnyOf({"tell", "told"}))
    return true;
  if (b.is("anything") && w.is("goes") && endsSpan(p, w, spanEnd)) {
    resumeAt(p, b);
    return true;
  }
  // This has to precede the later rule for singular demonstratives, which excludes only -ed words
  // and words in "s" and would turn "going" in "this going" into a noun.
  if (b.field<"category">() == category<"dem"> && b.field<"number">() == number<"sg"> &&
      w.field<"subcat">() == subcat<"ing">)
    return true;
  // After an -ing word that is not itself a noun, a word in "s" is read as its object, as in
  // "making calls".
  if (b.field<"subcat">() == subcat<"ing"> && b.field<"category">() != category<"noun"> && w.endsWith("s")) {
    w.set<"category", "noun">();
    return true;
  }
  // The homographs leave here whatever reading is chosen, so the general noun and verb rules below
  // do not override it.
  if (w.isAnyOf({"live", "lives"})) {
    settleLive(p, w, spanEnd);
    return true;
  }
  if (w.is("hold") && b.field<"category">() == category<"verb"> && a.field<"subcat">() == subcat<"of">) {
    w.set<"category", "noun">();
    return true;
  }
  // "held talks" settles both words at once: the earlier one becomes the verb and "talks" its noun
  // object.
  if (w.is("talks") && b.isAnyOf({"hold", "holds", "held"})) {
    resumeAt(p, b);
    b.set<"category", "verb">();
    w.set<"category", "noun">();
    return true;
  }
  if (b.is("always")) {
    resumeAt(p, b);
    w.set<"category", "verb">();
    return true;
  }
  if (w.inList(lists::nounUseWords) && a.field<"subcat">() == subcat<"of">) {
    w.set<"category", "noun">();
    return true;
  }
  if (w.field<"subcat">() == subcat<"ing"> &&
      (b.is("keep") || (b.field<"category">() == category<"det"> && b3.is("keep"))))
    return true;
  if (a.is("again")) {
    w.set<"category", "verb">();
    return true;
  }
  // This is the one exit that returns false, so "called" skips the particle rule, even when no
  // capitalised name follows it.
  if (w.is("called") && classifyCalledName(p) == kProcSuccess) return false;
  // "this look" becomes a singular noun. Words in "s" are left out so that they can reach the
  // plural rule below, which makes "these looks" a plural noun.
  if (b.field<"category">() == category<"dem"> && b.field<"number">() == number<"sg"> &&
      w.field<"subcat">() != subcat<"ed"> && !w.endsWith("s")) {
    w.set<"category", "noun">();
    w.set<"number", "sg">();
    return true;
  }
  if (b.field<"category">() == category<"dem"> && b.field<"number">() == number<"pl"> && w.endsWith("s")) {
    w.set<"category", "noun">();
    w.set<"number", "pl">();
    return true;
  }
  // Without this exit classifyGetVerb would accept the demonstrative as a context word and set the
  // undecided word to a verb.
  if (b.field<"category">() == category<"dem"> && w.is<"category", "undef">() && w.inList(lists::irregularPastWords))
    return true;
  // The result is dropped on purpose of control flow: whether or not a context was found, the
  // particle rule still runs afterwards.
  classifyGetVerb(p, spanEnd);
  return true;
}

// The context word K of a verb: a word that lets the verb be read as one (null when none stands there).
bool isContextWord(Word k) {
  // A plain form of "be" or "have" is not listed by its subcat, which is why classifyGetVerb looks
  // one word further back past such an auxiliary. An adverb counts only from stress level 3
  // upwards.
  if (!k) return false;
  return ((k.field<"subcat">() == subcat<"modal"> || k.is<"subcat", "does">()) &&
          k.field<"contrac">() != contrac<"auxil">) ||
         k.field<"contrac">() == contrac<"negat"> || k.field<"category">() == category<"noun"> ||
         k.field<"subcat">() == subcat<"get"> ||
         k.holdsAnyOf<"category">({category<"pro2">, category<"undef">, category<"dem">, category<"wh">}) ||
         k.holdsAnyOf<"subcat">({subcat<"coord">, subcat<"inf">}) ||
         (k.field<"category">() == category<"adv"> && k.stressLevel() >= 3);
}

// The word ends in "s" or "es" where a morph ends before those letters.
bool endsInSuffixS(RuleProgram& p, Word w) {
  // Looking at the last morph, not the last letters, keeps a word such as "pass" out when it is a
  // single morph, while "goes" split as "go" and "es" passes.
  TokenNode* m = words::morphEndingAt(w.end());
  if (!m) return false;
  const std::string s = inpLetters(p, m->start, m->end);
  return s == "s" || s == "es";
}

}  // namespace

// A word already known to be a noun, adjective or preposition is refused. Success means the word
// was eligible, not that a rule changed it.
int classifyVerbOrNoun(RuleProgram& p, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p);
    if (!w.inList(lists::commonVerbs) ||
        w.holdsAnyOf<"category">({category<"noun">, category<"adj">, category<"prep">}))
      return kProcFailure;
    if (settleVerbOrNoun(p, w, spanEnd)) settleParticle(p, w);
    return kProcSuccess;
  });
}

// The work goes in three stages: find the context word k, settle an undecided category and number,
// then look for a reason to keep the stress. Each early success after the second stage keeps the
// verb's stress; only a verb that passes them all is lowered. Failure means no context was found.
int classifyGetVerb(RuleProgram& p, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), b2 = previousInPhrase(w, 2), a = w.nextInPhrase();
    // The previous word is tried first. If it is a form of "be" or "have" without negation, the
    // word before it is tried, so in "people have gone" the noun "people" becomes k.
    Word k = isContextWord(b) ? b : Word{};
    if (!k && b.field<"category">() == category<"aux"> && (b.is<"subcat", "be">() || b.is<"subcat", "hav">()) &&
        b.field<"contrac">() != contrac<"negat"> && isContextWord(b2))
      k = b2;
    // A missing word is not unstressed, so these tests also require the neighbour to exist.
    auto unstressed = [&](Word x) { return x && x.stressLevel() <= 0; };
    if (!k) {
      const bool uncontractedBeOrHave =
          (b2.is<"subcat", "be">() || b2.is<"subcat", "hav">()) && b2.is<"contrac", "no">();
      // This catches question order such as "have you seen Paris" when the pronoun is not itself a
      // context word. The following word must be stressed and no preposition, since the verb gives
      // up its stress to it.
      if (uncontractedBeOrHave &&
          b.holdsAnyOf<"subcat">({subcat<"subj">, subcat<"obj">, subcat<"subj_obj">, subcat<"one">}) &&
          !w.is<"subcat", "does">() && a && a.stressLevel() > 0 && a.field<"category">() != category<"prep">) {
        setStress(p, w, p.stressFloor);
        w.set<"category", "verb">();
        return kProcSuccess;
      }
      return kProcFailure;
    }
    if (w.is<"category", "undef">()) {
      w.set<"category", "verb">();
      // "goes" gets the singular, "go" stays ambiguous and "going" keeps the number it had.
      // testNumberAgreement later compares these values.
      if (endsInSuffixS(p, w)) w.set<"number", "sg">();
      else if (!w.holdsAnyOf<"subcat">({subcat<"ed">, subcat<"ing">})) w.set<"number", "ambig">();
    }
    const bool last = endsSpan(p, w, spanEnd);
    if (b.startsPhrase() && last) return kProcSuccess;
    // This starts as true and the loop does not run for a verb that ends the span, so such a verb
    // keeps its stress. Past the next test there is at least one stressed word between the verb
    // and the span's end.
    bool restUnstressed = true;
    for (Word x = a; x && !endsSpan(p, x.previousInPhrase(), spanEnd); x = x.nextInPhrase())
      restUnstressed = restUnstressed && x.stressLevel() <= 0;
    if (restUnstressed) return kProcSuccess;
    if (last && (w.field<"subcat">() == subcat<"ing"> || w.inList(lists::intransitiveVerbs))) return kProcSuccess;
    if (unstressed(b) && unstressed(b2) && unstressed(a)) return kProcSuccess;
    // Past this exit the next word exists and is stressed, because the loop above has already
    // ruled out a missing one.
    if ((b.holdsAnyOf<"category">({category<"wh">, category<"conj">}) && w.endsPhrase()) || unstressed(a))
      return kProcSuccess;
    Word afterK = k.nextInPhrase();
    if ((afterK.field<"subcat">() == subcat<"inf"> || afterK.field<"category">() == category<"adv">)&&last)
      return kProcSuccess;
    if (unstressed(a) && w.inList(lists::objectVerbs)) return kProcSuccess;
    if (b.is<"subcat", "be">() && w.field<"subcat">() == subcat<"ed">) return kProcSuccess;
    Word beforeK = k.previousInPhrase();
    // In "have it done", k is "it" and the word before it an uncontracted "have", so resumeAt is
    // given "have" and the participle keeps its stress.
    if (k.holdsAnyOf<"category">({category<"dem">, category<"pro2">}) && w.field<"subcat">() == subcat<"ed"> &&
        ((beforeK.is<"subcat", "hav">() && beforeK.is<"contrac", "no">()) || beforeK.inList(lists::getAndWantVerbs))) {
      resumeAt(p, beforeK);
      return kProcSuccess;
    }
    if (k.isAnyOf({"things", "ever", "never", "best", "better"})) return kProcSuccess;
    if ((b.field<"contrac">() == contrac<"negat"> && a.is("like")) || (w.is("talk") && a.is("about")))
      return kProcSuccess;
    if (b.is("to") && w.inList(lists::baseVerbs) &&
        (unstressed(a) || a.holdsAnyOf<"subcat">({subcat<"obj">, subcat<"subj_obj">}))) {
      resumeAt(p, b);
      return kProcSuccess;
    }
    const bool modalOrNegation = (k.field<"subcat">() == subcat<"modal"> && k.field<"contrac">() != contrac<"auxil">) ||
                                 k.field<"contrac">() == contrac<"negat">;
    if (modalOrNegation && (k == b || k == b2) && (w.endsPhrase() || a.field<"category">() == category<"conj">)) {
      resumeAt(p, k);
      return kProcSuccess;
    }
    // The verb has a context word before it and a stressed word right after it, so it drops to the
    // floor.
    setStress(p, w, p.stressFloor);
    // In "does make sense" with "sense" stressed, "make" falls to the floor and "does" is raised
    // to the middle stress. A negated form of "does" is not raised.
    if (k.field<"category">() == category<"pro2"> ||
        (k.is<"subcat", "does">() && k.field<"contrac">() != contrac<"negat">)) {
      resumeAt(p, k);
      setStress(p, k, p.midStress);
    }
    return kProcSuccess;
  });
}

// A loose number agrees only with another loose one, so a singular and an ambiguous verb fail
// unless both are -ed or both are -ing forms.
int testNumberAgreement(RuleProgram& p, MarkCell& first, MarkCell& second) {
  return runProcedure(p, [&](RuleFrame&) {
    Word a = wordFrom(p, first), b = wordFrom(p, second);
    auto loose = [&](Word x) { return x.field<"number">() == number<"ambig"> || x.is<"number", "nonapp">(); };
    const bool agree = (a.field<"number">() == number<"sg"> && b.field<"number">() == number<"sg">) ||
                       (loose(a) && loose(b)) ||
                       (a.field<"subcat">() == subcat<"ed"> && b.field<"subcat">() == subcat<"ed">) ||
                       (a.field<"subcat">() == subcat<"ing"> && b.field<"subcat">() == subcat<"ing">);
    // Both words must have been found, whatever the comparisons gave.
    return a && b && agree ? kProcSuccess : kProcFailure;
  });
}

int classifyCalledName(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p);
    // "called" and "named" qualify anywhere, but "name" needs a word of subcat def before it, as
    // in "the name".
    if (!w.isAnyOf({"called", "named"}) && !(w.is("name") && Word::previous(p).field<"subcat">() == subcat<"def">))
      return kProcFailure;
    // Success is returned whether or not a capital follows; only the drop in stress depends on it.
    if (Word::next(p).capitalised()) setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
