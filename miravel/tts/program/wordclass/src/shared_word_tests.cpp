// The shared word tests (a degree word before a position, superlatives, comparatives) and the number
// setters of nouns and verbs.
#include "miravel/tts/program/wordclass/shared_word_tests.h"

#include <string>
#include <string_view>

#include "classed_words.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts {
namespace {

bool isAnyOf(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text == w) return true;
  return false;
}

bool endsWithAnyOf(std::string_view text, std::initializer_list<std::string_view> endings) {
  for (std::string_view e : endings)
    if (text.ends_with(e)) return true;
  return false;
}

// The letters of a word, across its morphs.
stems::Stem wholeWord(RuleProgram& p, const MarkCell& start, const MarkCell& end) {
  // The last argument makes the read run through morph boundaries; without it Stem stops at the
  // first boundary after a letter and "happiest" could come back without its ending.
  return stems::Stem(p, start, &end, true);
}

// An empty stem passes. The caller in setWordNumber asks isUpper(0) first, which is false when
// there are no letters.
bool allLetters(const stems::Stem& s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!s.isLetter(i)) return false;
  return true;
}

}  // namespace

int testDegreeWordBefore(RuleProgram& p, MarkCell& position) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    // With no word before the position in its phrase the marks are cleared, never left on a word
    // of an earlier search (or sentence).
    classed::markNeighbour(p, p.prevWordStartMark, p.prevWordEndMark,
                           Word(p, wordBeside(markNode(p, position), false, true)));
    // The word is read back from the two marks just set, so markNeighbour has to run before this
    // line.
    Word before(p, p.prevWordStartMark, p.prevWordEndMark);
    return before.is<"category", "adj", "other">() ? kProcSuccess : kProcFailure;
  });
}

// Superlative test: the word must end in "est", have a vowel of its stem before that ending, and
// not be a key of comparativeExclusions. "fastest" has 7 letters, so at is 4; the search goes from
// index 3 over "t" and "s" to the "a" at 1 and succeeds. "best" has at 1 and no vowel at index 0,
// so it fails.
int testLetterMorph(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("word"));
    SyncNode* start = markNode(p, wordStart);
    if (!start || !start->takesPart(kStreamMorph)) return kProcFailure;  // no morph position: no stem start
    // Steps over each prefix morph in turn, so stemStart ends up behind the last one; a word
    // without a prefix keeps its own start.
    SyncNode* stemStart = start;
    for (TokenNode* t;
         (t = stems::morphStartingAt(stemStart)) && chart::fieldOf(p, t, stems::kMorphName) == stems::kPre;)
      stemStart = t->end;
    const stems::Stem word = wholeWord(p, wordStart, wordEnd);
    if (!word.complete() || !word.endsWith("est")) return kProcFailure;
    // Before the "est": a vowel, or consonants after a vowel (the "i" of "happiest" is a vowel itself);
    // that vowel lies in the stem.
    std::size_t at = word.size() - 3;
    // The word is just "est"; at - 1 would wrap around, as the index is unsigned.
    if (at == 0) return kProcFailure;
    std::size_t vowel = at - 1;
    if (!word.isVowel(vowel)) {
      while (vowel > 0 && word.isConsonant(vowel)) --vowel;
      // Fails when the letter before "est" is neither vowel nor consonant, such as a glide, since
      // the loop did not move, and when the run of consonants reaches back to something other than
      // a vowel.
      if (vowel == at - 1 || !word.isVowel(vowel)) return kProcFailure;
    }
    // The stem start is a chart node and the vowel a letter index, so the node is turned into an
    // index before the two are compared. A vowel that lies in a prefix does not count.
    const std::size_t stemIndex = word.indexOf(stemStart);
    if (stemIndex == stems::Stem::npos || vowel < stemIndex) return kProcFailure;
    // The key looked up runs from the stem to the word's end, "est" included and prefixes left
    // out.
    return stems::spanIsKey(p, word.mark(stemIndex), wordEnd, lists::comparativeExclusions) ? kProcFailure
                                                                                            : kProcSuccess;
  });
}

// Comparative test: a stressed word that is not a noun, verb or adverb passes if it is one of the
// fixed words below, or if it ends in "er" after an earlier vowel and is not an excluded word.
int testComparativeContext(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("word"));
    const Word w(p, wordStart, wordEnd);
    if (!w || w.is<"category", "noun", "verb", "adv">() || w.stressLevel() <= 0) return kProcFailure;
    const stems::Stem letters = wholeWord(p, wordStart, wordEnd);
    if (isAnyOf(letters.text(), {"more", "less", "worse", "better", "longer", "farther", "further"}))
      return kProcSuccess;
    if (!letters.endsWith("er")) return kProcFailure;
    bool vowelBefore = false;
    // Leaves out the last two letters, so the "e" of "er" is not taken for the vowel: "her" offers
    // just "h" and fails, "taller" has its "a". Writing i + 2 on the left keeps the unsigned size
    // from wrapping on short words.
    for (std::size_t i = 0; i + 2 < letters.size(); ++i) vowelBefore = vowelBefore || letters.isVowel(i);
    return vowelBefore && !w.inList(lists::comparativeExclusions) ? kProcSuccess : kProcFailure;
  });
}

int setWordNumber(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("word"));
    const Word w(p, wordStart, wordEnd);
    const Word before = w.previous();
    const stems::Stem letters = wholeWord(p, wordStart, wordEnd);
    auto numberIs = [&](std::int32_t n) { Word(p, wordStart, wordEnd).set<"number">(n); };
    // The first branch that matches decides, so the word before outranks the word's own ending,
    // and "news" is settled as singular before the s-morph test could make it plural. Anything
    // unmatched becomes singular, and the procedure succeeds in each case.
    if ((before.is<"category", "det">() && before.is<"subcat", "indef">()) || before.is<"subcat", "one">())
      numberIs(chart::number<"sg">);
    else if (endsWithAnyOf(before.letters(), {"many", "more", "most", "several", "few", "fewer", "fewest"}))
      numberIs(chart::number<"pl">);
    else if (letters.text() == "news") numberIs(chart::number<"sg">);
    else if (classed::endsInSMorph(p, w)) numberIs(chart::number<"pl">);
    else if (letters.isUpper(0) && allLetters(letters) && letters.endsWith("ese"))
      numberIs(before.is<"subcat", "of">() ? chart::number<"pl"> : chart::number<"ambig">);
    else if (letters.endsWith("men"))
      numberIs(w.inList(lists::menSingulars) ? chart::number<"sg"> : chart::number<"pl">);
    else numberIs(chart::number<"sg">);
    return kProcSuccess;
  });
}

int setVerbNumber(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w(p, wordStart, wordEnd);
    if (w.is<"subcat", "ed", "ing">()) return kProcFailure;
    // Only the word "to" itself, not "into", "onto" or "tomato", keeps a verb from its number.
    if (w.previous().is("to")) return kProcFailure;
    // The s morph means the opposite of what it means in setWordNumber: "runs" is singular, while
    // "run" fits either number and stays ambiguous.
    const std::int32_t number = classed::endsInSMorph(p, w) ? chart::number<"sg"> : chart::number<"ambig">;
    Word(p, wordStart, wordEnd).set<"number">(number);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
