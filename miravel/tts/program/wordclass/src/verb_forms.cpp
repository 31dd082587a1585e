// Verb forms and auxiliaries: each word's reading from its neighbours within the intonation phrase.
#include "miravel/tts/program/wordclass/verb_forms.h"

#include <string>
#include <string_view>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/wordclass/class_context_tests.h"
#include "miravel/tts/program/wordclass/one_word.h"
#include "miravel/tts/program/wordclass/shared_phrase_tests.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_spans.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using words::beginsWithAnyOf;
using words::lastPass;

// The current word and its neighbours within the phrase.
struct Context {
  explicit Context(RuleProgram& p)
      : w(Word::current(p)),
        prev(w.previousInPhrase()),
        next(w.nextInPhrase()),
        prev2(prev.previousInPhrase()),
        next2(next.nextInPhrase()) {}
  // Members are initialised in this declaration order, whatever the constructor's list says. prev2
  // is derived from prev and next2 from next, so they must stay declared after them.
  Word w, prev, next, prev2, next2;
};

// Stress through the one setter (an annotated word keeps its level).
void stress(RuleProgram& p, std::int16_t level) { words::setStress(p, Word::current(p), level); }

// The stress level written straight into the word, whatever its annotation.
void stressLevel(const Word& w, std::int16_t level) { w.set<"stress_level">(level); }

// Either test is enough, and the second runs only when the first has failed. Callers take success
// to mean the noun reading.
bool nounContext(RuleProgram& p) { return testNounContext(p) == kProcSuccess || testVerbContext(p) == kProcSuccess; }

// Number and stress are left to the caller: "can" and "will" write -2, "might" asks for 0, and
// "may" and "must" leave the level alone.
void modal(const Word& w) {
  w.set<"category", "aux">();
  w.set<"subcat", "modal">();
}

// The class fields go into w, but the stress goes to the program's current word, so w must be that
// same word.
void noun(RuleProgram& p, const Word& w) {
  w.set<"category", "noun">();
  w.set<"number", "sg">();
  stress(p, 3);
}

// The word's letters up to its first morph boundary.
std::string firstMorph(RuleProgram& p, const Word& w) {
  // A morph that runs past the word's end is ignored and the whole word is used. If "cans" is
  // divided after "can", the result is "can".
  TokenNode* m = words::morphStartingAt(w.start());
  SyncNode* end = m && words::atOrBefore(m->end, w.end()) ? m->end : w.end();
  return words::lettersBetween(p, w.start(), end);
}

}  // namespace

int classifyVerbForms(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    // The marks have to be in place before anything below runs, because the procedures called from
    // the table take no word argument and work from the marks in p.
    assignMark(p, p.wordStartMark, wordStart);
    assignMark(p, p.wordEndMark, wordEnd);
    ShortCell one(1);
    text::markNeighbourWords(p, one, one);
    const Word w = Word::current(p);
    if (!w) return kProcSuccess;
    // Keys are compared with the whole first morph, so "still" cannot match "till". "ones" has its
    // own entry for the case where the word is not divided into morphs.
    static constexpr struct {
      std::string_view key;
      int (*procedure)(RuleProgram&);
    } kWords[] = {
        {"am", classifyAm},       {"being", classifyBeing}, {"can", classifyCan},     {"does", classifyDoes},
        {"get", classifyGet},     {"like", classifyLike},   {"may", classifyMay},     {"might", classifyMight},
        {"mine", classifyMine},   {"must", classifyMust},   {"one", classifyOneWord}, {"ones", classifyOneWord},
        {"still", classifyStill}, {"that", classifyThat},   {"till", classifyTill},   {"while", classifyWhile},
        {"will", classifyWill},
    };
    const std::string morph = firstMorph(p, w);
    for (const auto& entry : kWords)
      if (morph == entry.key) {
        // The procedure's result is dropped: a word that is not in the table, or whose procedure
        // leaves it undecided, still gives success.
        entry.procedure(p);
        break;
      }
    return kProcSuccess;
  });
}

// The name reading needs all three signs: one of the listed words before, that word marked proper,
// and a capital here. The auxiliary's -2 is written directly and so overrides an annotated level,
// while the noun's 3 goes through the setter and does not.
int classifyAm(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Context c(p);
    if (c.prev.isAnyOf({"grand", "pan", "trans"}) && c.prev.is<"subcat", "proper">() &&
        words::Stem(p, p.wordStartMark).isUpper(0)) {
      c.w.set<"category", "noun">();
      stress(p, 3);
    } else {
      c.w.set<"category", "aux">();
      c.w.set<"subcat", "be">();
      c.w.set<"number", "sg">();
      stressLevel(c.w, -2);
    }
    return kProcSuccess;
  });
}

// "The being", "human being" and "time being" become nouns. Neither branch sets a number.
int classifyBeing(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Context c(p);
    if (c.prev.is<"category", "det">() || c.prev.isAnyOf({"time", "human"})) {
      c.w.set<"category", "noun">();
      stress(p, 3);
    } else {
      c.w.set<"category", "aux">();
      c.w.set<"subcat", "be">();
      stress(p, 0);
    }
    return kProcSuccess;
  });
}

// The noun reading is tried first, since the modal is the default and no later pass is awaited.
// The modal's number is ambiguous because "can" has one form for singular and plural subjects.
int classifyCan(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Context c(p);
    if (nounContext(p) || c.prev.is("tin") || c.prev.inList(lists::sprayCanWords)) {
      c.w.set<"category", "noun">();
      stress(p, 3);
    } else {
      modal(c.w);
      c.w.set<"number", "ambig">();
      stressLevel(c.w, -2);
    }
    return kProcSuccess;
  });
}

int classifyDoes(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Context c(p);
    auto doesReading = [&] {
      c.w.set<"category", "aux">();
      c.w.set<"subcat", "does">();
      c.w.set<"number", "sg">();
      return kProcSuccess;
    };
    // "The more" and "no more" before the word are settled ahead of the noun test, so that the
    // determiner in them cannot lead to the plural noun.
    if (c.prev.is("more") &&
        (c.prev2.is<"subcat", "def">() || (c.prev2.is<"category", "quant">() && c.prev2.is<"subcat", "neg">())))
      return doesReading();
    // This looks across the phrase boundary, unlike the tests around it, so a "much" that ends the
    // previous phrase also counts.
    if (c.w.previous().is("much")) return doesReading();
    if (c.prev.is<"category", "dem">() && c.prev.is<"number", "sg">() &&
        (c.prev.startsPhrase() || (c.prev2.is<"category", "conj">() && c.prev2.startsPhrase())))
      return doesReading();
    if (nounContext(p)) {
      // "the does": the plural of "doe".
      c.w.set<"category", "noun">();
      c.w.set<"number", "pl">();
      stress(p, 3);
      static constexpr auto kDoz = keys::phones("d o z");
      // The span is set to the word first, so that the replacement covers this word's phones.
      setSpan(p, p.wordStartMark, p.wordEndMark);
      replaceKeys(p, kStreamPhone, kDoz.count, kDoz.bytes, 0);
      return kProcSuccess;
    }
    return doesReading();
  });
}

int classifyGet(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Context c(p);
    if (nounContext(p)) {
      noun(p, c.w);
      return kProcSuccess;
    }
    c.w.set<"category", "verb">();
    c.w.set<"number", "ambig">();
    // "Don't get" raises the stress to 3. In "do not get" the word before is "not", which is no
    // auxiliary, so the stress stays 0.
    const bool negated =
        c.prev.is<"category", "aux">() && c.prev.is<"subcat", "modal", "does">() && c.prev.is<"contrac", "negat">();
    stress(p, negated ? 3 : 0);
    return kProcSuccess;
  });
}

// Verb contexts are tried in order, and the preposition reading is the fallback. Before the last
// pass an undecided word keeps its fields, so that a later pass can try again with better
// classified neighbours.
int classifyLike(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Context c(p);
    const Word& w = c.w;
    auto verb = [&] {
      w.set<"category", "verb">();
      w.set<"number", "ambig">();
      stress(p, 3);
      return kProcSuccess;
    };
    if (words::characterBefore(p, w.start()) == "-") {
      w.set<"category", "adj">();  // "child-like"
      stress(p, 0);
      return kProcSuccess;
    }
    if (c.prev.is<"subcat", "def">()) {
      w.set<"category", "noun">();
      w.set<"number", "sg">();
      stress(p, 3);
      return kProcSuccess;
    }
    if (c.prev.is<"subcat", "modal", "does">() ||
        (c.prev.is<"category", "adv">() && c.prev2.is<"subcat", "modal", "does">()))
      return verb();
    if (c.next.is<"subcat", "inf", "refl">()) return verb();
    if (c.next.is("it") &&
        (c.next.endsPhrase() || c.next2.is<"subcat", "inf">() || c.next2.is<"category", "dem", "conj">()) &&
        !c.prev.is<"category", "verb">())
      return verb();
    if (c.prev.is<"subcat", "inf">() && (w.endsPhrase() || c.next.is<"subcat", "inf", "obj", "ing">() ||
                                         c.next.is<"category", "conj", "prep", "wh">() ||
                                         (c.next.is<"category", "dem">() && !c.next.is<"subcat", "that">()) ||
                                         beginsWithAnyOf(c.next, {"doing", "being", "having"})))
      return verb();
    if (c.prev.is<"subcat", "subj">()) {
      // Leaves the start of the subject pronoun in the scratch mark. No other verb branch here
      // does so.
      assignMark(p, p.scratchWordMark, c.prev.startMark());
      return verb();
    }
    if (c.prev.is("you")) {
      // In "as long as you like", prev2 is the second "as", and two steps further left stands the
      // first. With the phrase ending here, the verb gets stress 3. Any other "you like" gets
      // stress 0, keeps its class and returns before the last-pass fallback.
      if (c.prev2.is<"subcat", "as">() && c.prev2.previousInPhrase().previousInPhrase().is<"subcat", "as">() &&
          w.endsPhrase())
        return verb();  // "as long as you like"
      stress(p, 0);
      return kProcSuccess;
    }
    // In "like it like that", the second "like" is made a preposition here, ahead of its own turn.
    if (c.next.is("it") && c.next2.is("like")) {
      c.next2.set<"category", "prep">();
      c.next2.set<"subcat", "lik">();
      return verb();
    }
    if (lastPass(p)) {
      w.set<"category", "prep">();
      w.set<"subcat", "lik">();
    }
    return kProcSuccess;
  });
}

int classifyMay(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Context c(p);
    const Word& w = c.w;
    auto proper = [&] {
      stress(p, 3);
      w.set<"category", "noun">();
      w.set<"subcat", "proper">();
      w.set<"number", "sg">();
      return kProcSuccess;
    };
    auto modalMay = [&] {
      modal(w);
      w.set<"number", "ambig">();
      return kProcSuccess;
    };
    const words::Stem letters(p, p.wordStartMark, &p.wordEndMark, true);
    // The length test comes first so that the second letter exists. "may" and "MAY" both go to the
    // modal; only a capital followed by a small letter can go on to the month.
    if (letters.size() < 2 || !letters.isUpper(0) || !letters.isLower(1)) return modalMay();
    // A copy is passed so that the word's own start mark stays put whatever the call does with its
    // argument.
    MarkCell at = p.wordStartMark;
    if (text::testCapitalizedWord(p, at) == kProcSuccess) return proper();  // the month
    TokenNode* phrase = nullptr;
    // Walks left from the word's start to the nearest node where an intonation phrase token
    // begins, which is the phrase around the word. If none is found, the question test is skipped.
    for (SyncNode* n = w.start(); n && !phrase; n = n->chainPrev)
      if (n->takesPart(kStreamIntonPhr) && n->fwd[kStreamIntonPhr] && !n->fwd[kStreamIntonPhr]->isSync)
        phrase = asToken(n->fwd[kStreamIntonPhr]);
    if (phrase) {
      const std::int32_t type = fieldGet(p.stream(kStreamIntonPhr), chart::kPhraseType, phrase->record);
      if (type == names::value<"inton_phr", "type", "?"> || type == names::value<"inton_phr", "type", "??">)
        return modalMay();
    }
    auto numberWord = [](const Word& x) { return x.is<"subcat", "num">() || x.inList(lists::ordinals); };
    // This has to come before the modal test below, which also accepts a determiner: "May the
    // fifth" would otherwise be read like "May the best win". The same holds for the "year" test,
    // whose demonstrative or adjective would match there too.
    if (numberWord(c.next) || (c.next.is<"subcat", "def">() && numberWord(c.next2)))
      return proper();  // "May 5", "May the fifth"
    if (c.next.is<"category", "dem", "adj">() && c.next2.is("year")) return proper();
    if (beginsWithAnyOf(c.next, {"day"})) return proper();
    if (c.next.is<"category", "det", "dem", "adj", "noun", "pro2", "there">() ||
        c.next.is<"subcat", "subj", "subj_obj", "poss", "nomposs">())
      return modalMay();
    // The capital is taken as a sign of the name only when all passes are used up; until then the
    // word is left as it is.
    return lastPass(p) ? proper() : kProcSuccess;
  });
}

int classifyMight(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p);
    if (nounContext(p)) {
      noun(p, w);
    } else {
      modal(w);
      w.set<"number", "ambig">();
      stress(p, 0);
    }
    return kProcSuccess;
  });
}

int classifyMine(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Context c(p);
    const Word& w = c.w;
    // Set before any test, so all readings get it, and so does a word left undecided in this pass.
    stress(p, 3);
    auto pronoun = [&] {
      w.set<"category", "pro">();
      w.set<"subcat", "nomposs">();
      return kProcSuccess;
    };
    auto nounReading = [&] {
      w.set<"category", "noun">();
      w.set<"number", "sg">();
      return kProcSuccess;
    };
    if (!c.prev) return pronoun();
    // A determiner ending in "'s" or marked foreign does not prove a noun, so those cases go on to
    // the tests below.
    if (c.prev.is<"category", "det">() && !c.prev.is<"subcat", "foreign">() && !c.prev.letters().ends_with("'s"))
      return nounReading();
    if (c.prev.inList(lists::mineWords)) return nounReading();  // "coal mine"
    if (c.prev.is<"subcat", "inf", "subj">() && c.next.is<"category", "det">() && !c.next.is<"subcat", "foreign">()) {
      w.set<"category", "verb">();
      w.set<"number", "ambig">();
      return kProcSuccess;
    }
    if (c.next.isAnyOf({"shaft", "field"})) return nounReading();
    return lastPass(p) ? pronoun() : kProcSuccess;
  });
}

int classifyMust(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Context c(p);
    // Only the indefinite subclass gives the noun; with any other word before it, the modal is
    // chosen at once, without waiting for a later pass.
    if (c.prev.is<"subcat", "indef">()) {
      noun(p, c.w);  // "a must"
    } else {
      modal(c.w);
      c.w.set<"number", "ambig">();
    }
    return kProcSuccess;
  });
}

int classifyStill(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p);
    stress(p, 3);
    // No pass check is needed, since one of the two readings is set each time: the noun in a noun
    // context, otherwise the adverb of time.
    if (nounContext(p)) {
      w.set<"category", "noun">();
      w.set<"number", "sg">();
    } else {
      w.set<"category", "adv">();
      w.set<"subcat", "tim">();
    }
    return kProcSuccess;
  });
}

int classifyTill(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p);
    if (nounContext(p)) noun(p, w);
    else w.set<"category", "prep">();
    return kProcSuccess;
  });
}

// The order runs from the surest contexts to the weakest. The complementiser is written down to
// -2, whereas demonstrative leaves the stress as it was.
int classifyThat(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Context c(p);
    const Word& w = c.w;
    auto complementiser = [&] {
      w.set<"category", "comp">();
      stressLevel(w, -2);
      return kProcSuccess;
    };
    auto demonstrative = [&] {
      w.set<"category", "dem">();
      w.set<"number", "sg">();
      return kProcSuccess;
    };
    if (c.prev.is<"category", "prep">() &&
        (c.prev.startsPhrase() || c.prev2.is<"category", "conj">() || c.prev2.is<"subcat", "be">())) {
      // The helper sets no stress, so the 3 is written after it, directly and over any annotation.
      demonstrative();  // "in that"
      stressLevel(w, 3);
      return kProcSuccess;
    }
    if (c.next.is<"category", "det", "pro", "dem", "pro2", "not">() || c.next.is<"subcat", "that">())
      return complementiser();
    if (c.next.is<"category", "there">() && c.next2.is<"category", "aux", "verb">()) return complementiser();
    MarkCell a = c.next.startMark(), b = c.next.endMark();
    if (c.next && testLinkingAdverb(p, a, b) == kProcSuccess) return complementiser();
    // Adverbs are stepped over on the right: in "the man that really went", after becomes "went",
    // and with "man" before the word this is a complementiser.
    Word after = c.next;
    while (after.is<"category", "adv">()) after = after.nextInPhrase();
    if (c.prev.is<"category", "adj", "noun", "noun_adj">() && after.is<"category", "aux", "verb">())
      return complementiser();
    const bool verbBefore = words::leftOverAdverbs(w).is<"category", "verb">();
    // Must stand before the next block, where a "much" classed as a quantifier would give the
    // complementiser.
    if (verbBefore && c.next.is("much") &&
        (c.next.endsPhrase() || c.next2.is<"category", "noun", "adj", "undef", "noun_adj">()))
      return demonstrative();  // "that much"
    if (verbBefore) {
      // In "know that old dogs", head moves from "old" to "dogs", whose -s ending does not fit a
      // singular demonstrative, so "that" opens a clause. "Know that old dog" fails the test and
      // waits for the last-pass demonstrative.
      Word head = c.next;
      while (head.is<"category", "adj">()) head = head.nextInPhrase();
      if (c.next.is<"subcat", "proper">() || c.next.is<"category", "quant", "verb">() ||
          (head.is<"category", "noun">() && words::endsInSMorph(p, head)))
        return complementiser();
    }
    return lastPass(p) ? demonstrative() : kProcSuccess;
  });
}

int classifyWhile(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Context c(p);
    const Word& w = c.w;
    auto subordinator = [&] {
      w.set<"category", "conj">();
      w.set<"subcat", "subord">();
      return kProcSuccess;
    };
    if (c.prev.is<"subcat", "modal", "does", "inf">() && c.next.is("away")) {
      w.set<"category", "verb">();
      w.set<"number", "ambig">();
      stress(p, 3);
      return kProcSuccess;
    }
    // Comes before the noun tests so that "ate lunch while reading" is settled as a conjunction
    // first.
    if (c.prev.is<"category", "noun">() && c.next.is<"subcat", "ing">()) return subordinator();
    // "For a while" matches by its determiner or the phrase end, and "a long while" by the
    // adjective with a determiner before it.
    if (nounContext(p) || w.endsPhrase() || (c.prev.is<"category", "adj">() && c.prev2.is<"category", "det">()) ||
        c.prev.is<"category", "det">()) {
      noun(p, w);
      return kProcSuccess;
    }
    return lastPass(p) ? subordinator() : kProcSuccess;
  });
}

int classifyWill(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Context c(p);
    const Word& w = c.w;
    // Done before the first return, so the marks are set for this word whichever reading is
    // chosen.
    markWord(p, p.prevWord2StartMark, p.prevWord2EndMark, c.prev2);
    auto modalWill = [&] {
      modal(w);
      stressLevel(w, -2);
      w.set<"number", "ambig">();
      return kProcSuccess;
    };
    auto nounWill = [&] {
      noun(p, w);
      return kProcSuccess;
    };
    auto determiner = [](const Word& x) {
      return (x.is<"category", "det">() && !x.is<"subcat", "foreign">()) || x.is<"subcat", "poss">();
    };
    if (!c.prev) return modalWill();  // "Will you ...?"
    // A singular form after the word is left out: in "his will is", "is" agrees with a noun
    // subject, so the word must not be taken for a modal.
    if (c.next.is<"category", "not", "verb", "aux">() && !c.next.is<"number", "sg">()) return modalWill();
    if (c.prev.is<"subcat", "that">() && (c.prev.startsPhrase() || c.prev2.is<"category", "conj", "comp", "wh">()))
      return modalWill();
    if (nounContext(p)) return nounWill();
    if (c.next.is<"subcat", "that">() && !c.prev.is<"category", "conj", "wh">()) return nounWill();
    if (c.prev.is<"subcat", "inf">() || (c.prev.is<"contrac", "negat">() && c.prev.is<"subcat", "modal", "does">()))
      return nounWill();
    if (c.prev.isAnyOf({"last", "final", "thy", "at", "good", "free"})) return nounWill();
    MarkCell at = p.wordStartMark;
    if (text::testCapitalizedWord(p, at) == kProcSuccess) {
      // noun() does not touch the subclass, so the proper mark set here survives the call that
      // follows.
      w.set<"subcat", "proper">();
      return nounWill();
    }
    if (c.prev.is<"category", "adj">() && c.prev2.is<"subcat", "indef">() && w.endsPhrase())
      return nounWill();  // "a strong will"
    // The remaining tests need at least two words before this one, so with a single word the
    // decision is made here, or left to a later pass.
    if (!c.prev2) return lastPass(p) ? modalWill() : kProcSuccess;
    if (determiner(c.prev2) && (c.prev.inList(lists::ordinals) || c.prev.is("later"))) return nounWill();
    const Word prev3 = c.prev2.previousInPhrase();
    const Word prev4 = prev3.previousInPhrase();
    auto number = [](const Word& x) { return x.is<"subcat", "num">(); };
    auto date = [](const Word& x) { return x.inList(lists::dateWords); };
    // Finds a determiner four words back with a number or date between: in "her nineteen ninety
    // five will", prev4 is "her" and the three words after it are numbers, so the word is a noun.
    // prev2 and prev3 must be of the same kind, while prev may be of either.
    if (determiner(prev4) && (number(c.prev) || date(c.prev)) &&
        ((number(c.prev2) && number(prev3)) || (date(c.prev2) && date(prev3))))
      return nounWill();
    return lastPass(p) ? modalWill() : kProcSuccess;
  });
}

}  // namespace miravel::tts
