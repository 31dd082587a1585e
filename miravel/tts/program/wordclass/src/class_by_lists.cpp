// The first classes from word lists and endings: verbs and adjectives, nouns and their numbers, adverbs in
// -ly, adjective suffixes, -ify/-ize verbs, -ese words and un- adjectives.
#include "miravel/tts/program/wordclass/class_by_lists.h"

#include <initializer_list>
#include <string_view>

#include "classed_words.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/program/wordclass/shared_word_tests.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using stems::Stem;

// The word being classified: its letters and those of its stem, the morphs after the stem and at the
// word's end, and its subcategory as the classification from morphs left it.
struct Classified {
  RuleProgram& p;
  Stem word, stem;
  // The four marks in p must be set before this is built, since word and stem are read from them
  // here.
  explicit Classified(RuleProgram& p)
      : p(p), word(p, p.wordStartMark, &p.wordEndMark, true), stem(p, p.morphStartMark, &p.morphEndMark, true) {}
  Word current() const { return Word::current(p); }
  template <names::Name... V>
  bool subcatIs() const {
    // One match among several values is enough: subcatIs<"ed", "ing">() holds for either.
    return Word::current(p).is<"subcat", V...>();
  }
  // The morph token that starts at morphEndMark, inside the word.
  std::int32_t morphAfterStem() const {
    SyncNode* end = markNode(p, p.morphEndMark);
    // When no input token starts between the two marks, the stem reaches the word's end and there
    // is no morph after it; -1 then stands for "none", as it does for a mark without a position.
    if (!end || chart::noTokenStartsOnChainBetween(end, markNode(p, p.wordEndMark), kStreamInp)) return -1;
    return chart::fieldOf(p, stems::morphStartingAt(end), stems::kMorphType);
  }
  std::int32_t lastMorph() const {
    // This differs from morphAfterStem when several morphs follow the stem: for stem + ing + s it
    // gives the type of the s, while morphAfterStem gives that of the ing.
    return chart::fieldOf(p, stems::morphEndingAt(markNode(p, p.wordEndMark)), stems::kMorphType);
  }
  bool wordIn(int list) const { return stems::spanIsKey(p, p.wordStartMark, p.wordEndMark, list); }
  bool stemIn(int list) const { return stems::spanIsKey(p, p.morphStartMark, p.morphEndMark, list); }
  // The stem ends in `ending` and what is left of it, not nothing, is a key of the list.
  bool stemLessEndingIn(std::string_view ending, int list) const {
    // With the stem "wider" and the ending "er", the span looked up is the first 5 - 2 = 3
    // letters, "wid". The size comparison keeps that remainder from being empty.
    return stem.complete() && stem.endsWith(ending) && ending.size() < stem.size() &&
           stems::spanIsKey(p, p.morphStartMark, stem.mark(stem.size() - ending.size()), list);
  }
  // The word begins with "un" and a morph boundary follows it directly.
  bool unPrefixed() const { return word.startsWith("un") && word.size() > 2 && word.node(2)->takesPart(kStreamMorph); }
  // Reads letters 0 to end - 1, so an end of 0 gives false.
  bool vowelBefore(std::size_t end) const {
    for (std::size_t i = 0; i < end; ++i)
      if (word.isVowel(i)) return true;
    return false;
  }
};

template <names::Name V>
constexpr std::int32_t morphType = stems::type<V>;

template <class Body>
int classifier(RuleProgram& p, Body&& body) {
  // Each classifier's body runs in a rule frame with the word stream selected and a Classified
  // built from the current marks. The body's result is passed on, and a failure lets the caller
  // try its next classifier.
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("word"));
    Classified w(p);
    return body(w);
  });
}

void setVerbNumberOfWord(RuleProgram& p) {
  MarkCell a = p.wordStartMark, b = p.wordEndMark;
  setVerbNumber(p, a, b);
}

// The letters end in one of the endings with a letter before it.
bool endsInAny(const Stem& s, std::initializer_list<std::string_view> endings) {
  // The size check stands before the index, which would wrap for a word no longer than its ending.
  // "atlas" passes with "as"; the bare word "as" does not.
  for (std::string_view e : endings)
    if (s.endsWith(e) && s.size() > e.size() && s.isLetter(s.size() - e.size() - 1)) return true;
  return false;
}

// The noun lists; `numberSet` tells whether a rule gave the word its number.
int nounByList(RuleProgram& p, MarkCell& wordStart, MarkCell& stemEnd, MarkCell& wordEnd, bool& numberSet) {
  // Cleared first, so that a success without a number reports false and classifyNoun knows it has
  // to supply the singular.
  numberSet = false;
  const Stem word(p, wordStart, &wordEnd, true);
  const Word view(p, wordStart, wordEnd);
  // The key starts at the word's start, not the stem's, so a morph before the stem is part of what
  // is looked up.
  auto upToStemIn = [&](int list) { return stems::spanIsKey(p, wordStart, stemEnd, list); };
  auto wordIn = [&](int list) { return stems::spanIsKey(p, wordStart, wordEnd, list); };
  auto number = [&](std::int32_t n) {
    view.set<"number">(n);
    numberSet = true;
    return kProcSuccess;
  };
  // A capital "O" and words beginning with "point" or "one" are not taken as number words; they go
  // on to the lists below.
  if (upToStemIn(lists::numberWords) && !word.startsWith("point") && !word.startsWith("one") &&
      !(word.text() == "o" && word.isUpper(0))) {
    view.set<"subcat", "num">();
    // A number word that is the whole sentence has no noun to modify, so the adjective reading is
    // dropped.
    if (classed::sentenceHoldsOneWord(p)) view.set<"category", "noun">();
    else view.set<"category", "noun_adj">();
    // These two succeed with numberSet still false, where other number words become plural. In
    // classifyNoun a lone "zero" then gets the singular, while a "zero" marked noun_adj gets no
    // number there.
    if (word.text() == "o" || word.text() == "zero") return kProcSuccess;
    return number(chart::number<"pl">);
  }
  // Plural ordinals: in "tenths" the stem "tenth" ends at index 5, the word has 5 + 1 letters and
  // the last is "s", so it becomes a plural ord. Plain "tenth" does not match here, its length
  // being equal to the stem's.
  const std::size_t stemLength = word.indexOf(markNode(p, stemEnd));
  if (stemLength != Stem::npos && stemLength > 0 && word.size() == stemLength + 1 && word.endsWith("s") &&
      word.isLetter(stemLength - 1) && upToStemIn(lists::ordinals)) {
    view.set<"subcat", "ord">();
    return number(chart::number<"pl">);
  }
  // Success without a number: the choice is left to the caller.
  if (wordIn(lists::exclamationNouns)) return kProcSuccess;
  // The plural lists come before the general list of nouns, which also holds "children", "sheep",
  // "feet", "mice" and "people": their number is the plural lists' one.
  if (wordIn(lists::irregularPlurals)) return number(chart::number<"pl">);
  if (wordIn(lists::unchangedPlurals)) return number(chart::number<"ambig">);
  // The number stays open here too. If "cat" is listed, "cats" matches up to its stem, and the
  // final morph decides the number in classifyNoun.
  if (upToStemIn(lists::nouns) || wordIn(lists::wholeNouns)) return kProcSuccess;
  if (upToStemIn(lists::weekdays) || upToStemIn(lists::months)) return number(chart::number<"sg">);
  // A first name counts here when no input token starts between the word and unitAnchorMark;
  // elsewhere the word goes on to the place-name test.
  if (chart::noTokenStartsOnChainBetween(markNode(p, wordStart), markNode(p, p.unitAnchorMark), kStreamInp) &&
      wordIn(lists::firstNames))
    return number(chart::number<"sg">);
  MarkCell a = wordStart, b = wordEnd;
  // Place names are tried last. A failure here does not settle the matter for classifyNoun, which
  // still has its endings to try.
  if (wordclass::testPlaceNameEnd(p, a, b) == kProcSuccess) return number(chart::number<"sg">);
  return kProcFailure;
}

}  // namespace

int classifyVerbAdjective(RuleProgram& p) {
  return classifier(p, [&](Classified& w) {
    // An -ing form of a listed stem is refused, which leaves it to the later classifiers.
    if (!w.stemIn(lists::adjectiveVerbs) || w.subcatIs<"ing">()) return kProcFailure;
    // An "s" right after the stem rules out the adjective reading, so the word is a singular verb;
    // other forms keep both readings open.
    if (w.morphAfterStem() == morphType<"s">) {
      w.current().set<"category", "verb">();
      w.current().set<"number", "sg">();
    } else {
      w.current().set<"category", "verb_adj">();
    }
    return kProcSuccess;
  });
}

int classifyNounAdjective(RuleProgram& p) {
  return classifier(p, [&](Classified& w) {
    if (w.subcatIs<"ed", "ing">()) return kProcFailure;
    if (!w.stemIn(lists::nounAdjectives)) {
      // The ordinal list is asked about the whole word, unlike the stem lookup before it, and is
      // reached when the stem is not a listed noun-adjective.
      if (!w.wordIn(lists::ordinals)) return kProcFailure;
      w.current().set<"subcat", "ord">();
    }
    // A final "s" morph leaves the noun reading alone, since English adjectives take no plural.
    if (w.lastMorph() == morphType<"s">) w.current().set<"category", "noun">();
    else w.current().set<"category", "noun_adj">();
    return kProcSuccess;
  });
}

int classifyNounVerb(RuleProgram& p) {
  return classifier(p, [&](Classified& w) {
    if (w.stemIn(lists::nounVerbs)) {
      // The subcategory was set from the morphs before the lists are tried. A past form cannot be
      // the plain noun, so it becomes a verb.
      if (w.subcatIs<"ed">()) w.current().set<"category", "verb">();
      else w.current().set<"category", "noun_verb">();
      return kProcSuccess;
    }
    // Here the "ed" subcategory comes from the list match, without an -ed morph being needed. A
    // following "s" then leaves the noun reading alone.
    if (!w.stemIn(lists::irregularPastNouns)) return kProcFailure;
    w.current().set<"subcat", "ed">();
    if (w.morphAfterStem() == morphType<"s">) w.current().set<"category", "noun">();
    else w.current().set<"category", "noun_verb">();
    return kProcSuccess;
  });
}

int classifyMultiClassWord(RuleProgram& p) {
  return classifier(p, [&](Classified& w) {
    if (!w.stemIn(lists::verbAdjectiveNouns)) return kProcFailure;
    if (w.subcatIs<"ed">()) {
      w.current().set<"category", "verb_adj">();
      return kProcSuccess;
    }
    // A listed stem with neither a past form nor a final "s" fails on purpose of order: the
    // classifiers after this one get the bare form.
    if (w.lastMorph() != morphType<"s">) return kProcFailure;
    w.current().set<"category", "noun_verb">();
    return kProcSuccess;
  });
}

int classifyAdjectiveByStem(RuleProgram& p) {
  return classifier(p, [&](Classified& w) {
    if (w.subcatIs<"ed", "ing">()) return kProcFailure;
    // The e and y lists hold stems cut before that letter, so one entry serves three forms: "larg"
    // would match "large", "larger" and "largest", and "happ" would match "happy", "happier" and
    // "happiest". The er list is tried with and without the ending.
    const bool adjective =
        w.stemIn(lists::adjectives) || w.stemLessEndingIn("er", lists::erAdjectives) || w.stemIn(lists::erAdjectives) ||
        w.stemLessEndingIn("e", lists::eAdjectiveStems) || w.stemLessEndingIn("er", lists::eAdjectiveStems) ||
        w.stemLessEndingIn("est", lists::eAdjectiveStems) || w.stemLessEndingIn("y", lists::yAdjectiveStems) ||
        w.stemLessEndingIn("ier", lists::yAdjectiveStems) || w.stemLessEndingIn("iest", lists::yAdjectiveStems);
    if (!adjective) return kProcFailure;
    if (w.lastMorph() == morphType<"s">) w.current().set<"category", "noun">();
    else w.current().set<"category", "adj">();
    return kProcSuccess;
  });
}

int classifyFixedNoun(RuleProgram& p) {
  return classifier(p, [&](Classified& w) {
    // Nouns in -ly have to be caught here, because classifyLyAdverb, which runs later, would take
    // them for adverbs by their ending.
    if (w.wordIn(lists::lyNouns)) {
      w.current().set<"category", "noun">();
      return kProcSuccess;
    }
    if (!w.wordIn(lists::foreignPhraseWords)) return kProcFailure;
    // "a priori": the "a" before the word is a foreign preposition, lowered, said as a single "a".
    const Word before = Word::current(p).previous();
    // This sets the previous-word marks that the phone replacement below uses as its span, so it
    // must come before it.
    classed::markNeighbour(p, p.prevWordStartMark, p.prevWordEndMark, before);
    if (before.is("a")) {
      before.set<"category", "prep">();
      before.set<"subcat", "foreign">();
      before.set<"stress_level">(p.stressFloor.value);
      before.set<"number", "nonapp">();
      spanReplaceKeys(p, kStreamPhone, p.prevWordStartMark, p.prevWordEndMark, pool::phones("a"));
    }
    w.current().set<"category", "noun">();
    return kProcSuccess;
  });
}

int classifyVerb(RuleProgram& p) {
  return classifier(p, [&](Classified& w) {
    if (w.subcatIs<"ed", "ing">()) return kProcFailure;
    // The first match decides. A listed stem, or an un- word whose stem is in the un- list, keeps
    // its subcategory; an irregular past form gets "ed"; the last list merely lets the word
    // through. The three paths share the category and number steps below.
    if (w.stemIn(lists::verbStems) || (w.unPrefixed() && w.stemIn(lists::unVerbStems))) {
      // a verb stem
    } else if (w.wordIn(lists::irregularPastForms)) {
      w.current().set<"subcat", "ed">();
    } else if (!w.wordIn(lists::verbForms)) {
      return kProcFailure;
    }
    w.current().set<"category", "verb">();
    setVerbNumberOfWord(p);
    return kProcSuccess;
  });
}

int classifyLyAdverb(RuleProgram& p) {
  return classifier(p, [&](Classified& w) {
    // The ending alone decides, so this relies on the caller having tried the listed -ly nouns and
    // the stem lists first.
    if (!w.word.endsWith("ly")) return kProcFailure;
    w.current().set<"category", "adv">();
    w.current().set<"subcat", "ly">();
    return kProcSuccess;
  });
}

int classifyNoun(RuleProgram& p) {
  return classifier(p, [&](Classified& w) {
    MarkCell a = p.wordStartMark, c = p.morphEndMark, d = p.wordEndMark;
    bool numberSet = false;
    // This must run before the tests below: it may write the number, or the noun_adj category of a
    // number word, and both are consulted further down.
    const bool byList = nounByList(p, a, c, d, numberSet) == kProcSuccess;
    // The stem's last three to seven letters, with a letter before them, are a noun ending.
    auto nounEnding = [&] {
      const Stem& s = w.stem;
      // The bound n < s.size() keeps a letter before the ending: a six-letter stem is tried with
      // its last 3, 4 and 5 letters.
      for (std::size_t n = 3; n <= 7 && n < s.size(); ++n)
        if (stems::spanIsKey(p, s.mark(s.size() - n), s.mark(s.size()), lists::nounEndings)) return true;
      return false;
    };
    // The "th" rule wants a consonant right before it: "month" passes because letter 5 - 3 = 2 is
    // "n", while "tooth" has an "o" there.
    const bool noun =
        byList || nounEnding() || endsInAny(w.word, {"a", "ae", "as", "i", "or", "ph", "ors", "phs", "us", "ics"}) ||
        (w.stem.size() > 2 && w.stem.endsWith("th") && w.stem.isConsonant(w.stem.size() - 3)) || w.subcatIs<"proper">();
    if (!noun) return kProcFailure;
    // A number word already marked noun_adj keeps that class; everything else becomes a plain
    // noun.
    if (!Word::current(p).is<"category", "noun_adj">()) {
      w.current().set<"category", "noun">();
      // A number the noun lists gave ("children" plural, "sheep" either) is kept.
      if (!numberSet) w.current().set<"number", "sg">();
    }
    // Last, because it overrides the steps above: "Mondays" gets the singular from the weekday
    // list through its stem, and its final "s" morph turns that into the plural.
    if (w.lastMorph() == morphType<"s">) w.current().set<"number", "pl">();
    return kProcSuccess;
  });
}

int classifyNounByList(RuleProgram& p, MarkCell& wordStart, MarkCell& stemStart, MarkCell& stemEnd, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    // The flag is dropped, so a caller of this procedure gets no default singular. Apart from
    // number words, the category is not written either, and success just says that the word
    // matched.
    bool numberSet = false;
    (void)stemStart;  // the lists read the word up to the stem's end
    return nounByList(p, wordStart, stemEnd, wordEnd, numberSet);
  });
}

int classifyAdjectiveBySuffix(RuleProgram& p) {
  return classifier(p, [&](Classified& w) {
    if (w.lastMorph() == morphType<"s">) return kProcFailure;
    const Stem& s = w.word;
    auto suffixWithVowelBefore = [&] {
      // Endings are tried from one letter up to all but the first, and what precedes must hold a
      // vowel. In "famous", n = 3 leaves "fam", whose "a" qualifies, and "ous" is looked up.
      for (std::size_t n = 1; n < s.size(); ++n)
        if (w.vowelBefore(s.size() - n) &&
            stems::spanIsKey(p, s.mark(s.size() - n), p.wordEndMark, lists::adjectiveSuffixes))
          return true;
      return false;
    };
    // "tenfold" has seven letters: the letter at 7 - 5 = 2 is "n", and the span before index 3,
    // "ten", is looked up among the number words.
    auto foldOfNumber = [&] {
      return s.endsWith("fold") && s.size() > 4 && s.isLetter(s.size() - 5) &&
             stems::spanIsKey(p, p.wordStartMark, s.mark(s.size() - 4), lists::numberWords);
    };
    MarkCell a = p.wordStartMark, b = p.wordEndMark;
    // Any one of these is enough. For "-thy" the letter before the ending must be a consonant: in
    // "healthy" that is index 7 - 4 = 3, the "l".
    const bool adjective = suffixWithVowelBefore() || (s.endsWith("ic") && w.vowelBefore(s.size() - 2)) ||
                           (s.endsWith("thy") && s.size() > 3 && s.isConsonant(s.size() - 4)) || foldOfNumber() ||
                           testLetterMorph(p, a, b) == kProcSuccess ||
                           (w.subcatIs<"ing">() && w.stemIn(lists::feelingVerbs));
    if (!adjective) return kProcFailure;
    w.current().set<"category", "adj">();
    return kProcSuccess;
  });
}

int classifyIfyIzeVerb(RuleProgram& p) {
  return classifier(p, [&](Classified& w) {
    const Stem& s = w.stem;
    // The stem is read, not the word, so "realizes" matches through "realize". The size check
    // guards the index s.size() - 4.
    if (!((s.endsWith("ify") || s.endsWith("ize")) && s.size() > 3 && s.isLetter(s.size() - 4))) return kProcFailure;
    w.current().set<"category", "verb">();
    setVerbNumberOfWord(p);
    return kProcSuccess;
  });
}

int classifyEseWord(RuleProgram& p) {
  return classifier(p, [&](Classified& w) {
    const Stem& s = w.word;
    // Five letters at least put a consonant and one more letter before the ending. In "Chinese"
    // index 3 is "n", the loop steps back to the "i" at 2, and the word matches; "cheese" fails
    // because a vowel precedes the ending.
    if (!s.endsWith("ese") || s.size() < 5) return kProcFailure;
    std::size_t i = s.size() - 4;  // the letter before the "ese"
    if (!s.isConsonant(i)) return kProcFailure;
    while (i > 0 && s.isConsonant(i)) --i;
    // The loop also stops at index 0, so the letter reached needs checking: "these" steps from "h"
    // back to "t", which is no vowel, and fails.
    if (!s.isVowel(i)) return kProcFailure;
    w.current().set<"category", "noun_adj">();
    return kProcSuccess;
  });
}

int classifyUnAdjective(RuleProgram& p) {
  return classifier(p, [&](Classified& w) {
    // The morph boundary after "un" is what tells a prefix from a word that just begins with those
    // letters, such as "uncle".
    if (!w.unPrefixed()) return kProcFailure;
    w.current().set<"category", "adj">();
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
