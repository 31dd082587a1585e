// The stress of names and set phrases.
#include "miravel/tts/program/wordclass/special_pairs.h"

#include <string>
#include <string_view>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_spans.h"
#include "spans_and_letters.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace words;

// The pair as the rules read it: the two words, their letters (the right word's without its clitic) and
// the text from the left start to the right end, separator included.
struct Pair {
  // right comes from the word token, while rightStart, rightEnd and rightText describe the part
  // given by the caller's marks; the two can end at different places.
  RuleProgram& p;
  Word left, right;
  SyncNode *leftStart, *leftEnd, *rightStart, *rightEnd;
  // For "next-door" the words are "next" and "door" and text is "next-door". A test through is()
  // therefore accepts any separator, while a test on text fixes it.
  std::string leftText, rightText, text;

  bool is(std::string_view l, std::string_view r) const { return leftText == l && rightText == r; }
  // right := 0, left := 3.
  void nameStress() const {
    setStress(p, right, 0);
    setStress(p, left, 3);
  }
};

bool firstLetterUpper(RuleProgram& p, Word w) {
  if (!w) return false;
  const MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  const words::Stem s(p, a, &b, true);
  return !s.empty() && s.isUpper(0);
}

bool isAny(const std::string& text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text == w) return true;
  return false;
}

// The word before `w` in its phrase, its neighbour across the empty stretch between them.
Word wordBefore(Word w) {
  // If the two words share a sync node there is no stretch between them, and the result is an
  // empty Word.
  const Word b = w.previousInPhrase();
  return b && b.end() != w.start() ? b : Word{};
}

// The handled neighbour is where the word-class driver goes on.
void handledFrom(RuleProgram& p, Word w) {
  assignMark(p, p.scratchWordMark, chart::markAt(p, w.start()));
  assignMark(p, p.resumeWordStartMark, chart::markAt(p, w.start()));
}

// The marks are local copies, so the place-name test is not handed the driver's own marks.
bool placeName(RuleProgram& p, Word w) {
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  return wordclass::testPlaceNameEnd(p, a, b) == kProcSuccess;
}

// "world war" (rule 16).
void worldWar(const Pair& x) {
  RuleProgram& p = x.p;
  // Six characters are just enough for " three", the longest of the three endings tested.
  const std::string after = words::lettersFrom(p, x.rightEnd, 6);
  if (after.starts_with(" one") || after.starts_with(" two") || after.starts_with(" three")) {
    setStress(p, x.left, 0);
    setStress(p, x.right, 0);
    return;
  }
  // In "first world war" both "first" and "world" drop to 0 and the driver resumes at "first"; the
  // level of "war" is not written here. After "last" just "world" drops, and the resume mark
  // stays.
  const Word ordinal = wordBefore(x.left);
  if (ordinal.isAnyOf({"first", "second", "third"})) {
    setStress(p, ordinal, 0);
    handledFrom(p, ordinal);
    setStress(p, x.left, 0);
    return;
  }
  if (ordinal.is("last")) {
    setStress(p, x.left, 0);
    return;
  }
  x.nameStress();
}

// A pair that fills its phrase, perhaps after one conjunction or preposition (rule 17): 0 when it took
// the pair.
int phraseFinalPair(const Pair& x) {
  RuleProgram& p = x.p;
  const Word lead = (x.left).previousInPhrase();
  // The right word must end the phrase and follow the left one directly, and the left word must
  // open the phrase or stand behind a single opening conjunction, preposition or "so".
  const bool fills = (x.right).endsPhrase() && (x.left).nextInPhrase().start() == x.right.start() &&
                     ((x.left).startsPhrase() ||
                      (lead.startsPhrase() && (lead.holdsAnyOf<"category">({category<"conj">, category<"prep">}) ||
                                               lead.holdsAnyOf<"subcat">({subcat<"so">}))));
  if (!fills) return kProcFailure;
  // rightEnd can lie before the end of the word. This is true when no character starts between the
  // two, so that "this time's" is not treated like "this time".
  const bool wholeRight = chart::noTokenStartsOnChainBetween(x.rightEnd, markNode(p, p.wordEndMark), kStreamInp);
  if ((x.left).holdsAnyOf<"category">({category<"prep">}) &&
      ((x.right).holdsAnyOf<"category">({category<"dem">}) || (x.right).holdsAnyOf<"subcat">({subcat<"obj">}) ||
       x.rightText == "you") &&
      wholeRight) {
    // The reverse of nameStress: in "for you" the preposition drops to 0 and the pronoun rises to
    // 3.
    setStress(p, x.left, 0);
    setStress(p, x.right, 3);
    return kProcSuccess;
  }
  if (isAny(x.text, {"last time", "next time", "this time", "that time"}) && wholeRight) {
    // "at this time" is refused, so the pair counts as not handled.
    if (wordBefore(x.left).is("at")) return kProcFailure;
    x.nameStress();
    return kProcSuccess;
  }
  return kProcFailure;
}

// The rules run from top to bottom and the first one that takes the pair ends the search, so their
// order is part of the result. took() reports success with whatever levels the rule has written,
// perhaps none; named() also writes the name stress. A rule whose inner conditions fail falls
// through to the next, and phraseFinalPair comes last.
int applyRules(const Pair& x) {
  RuleProgram& p = x.p;
  const Word left = x.left, right = x.right;
  const bool leftCapital = left.capitalised(), rightCapital = right.capitalised();
  auto took = [&] { return kProcSuccess; };
  auto named = [&] {
    x.nameStress();
    return kProcSuccess;
  };

  if (leftCapital && rightCapital && words::spanInList(p, x.leftStart, x.rightEnd, lists::placeNamePairs))
    return named();
  MarkCell leftMark = chart::markAt(p, x.leftStart);
  if (rightCapital && text::testCapitalizedWord(p, leftMark) == kProcSuccess && left.stressLevel() > -1 &&
      words::spanInList(p, x.rightStart, x.rightEnd, lists::institutionWords)) {
    // "prime minister" and "foreign minister" are taken without touching their levels. Returning
    // success here still matters, as it keeps the later rules off the pair.
    const bool office = (x.leftText == "foreign" || x.leftText == "prime") &&
                        words::lettersBetween(p, x.leftEnd, x.rightStart) == " " && x.rightText.starts_with("min");
    if (x.leftText == "soviet" || office) return took();
    return named();
  }
  if (x.rightText == "street" && rightCapital && left.inList(lists::ordinals)) return named();
  // In "Smith and Sons" the pair is "and" plus "Sons", so the capital is asked of the word before
  // the pair. Just the right word is lowered.
  if (rightCapital && wordBefore(left).capitalised() && x.leftText == "and" &&
      words::lettersBetween(p, x.leftEnd, x.rightStart) == " " && isAny(x.rightText, {"company", "sons"})) {
    setStress(p, right, 0);
    return took();
  }
  if (x.rightText.starts_with("administration") && leftCapital && left.stressLevel() >= 3) return named();
  if (x.rightText == "state" && firstLetterUpper(p, right) && leftCapital && !placeName(p, left)) {
    // A definite word may stand directly before the pair or one word further back, so "the Empire
    // State" and "the old Empire State" both qualify.
    const Word before1 = wordBefore(left), before2 = wordBefore(before1);
    if (before1.holdsAnyOf<"subcat">({subcat<"def">}) || before2.holdsAnyOf<"subcat">({subcat<"def">})) {
      const Word next = wordFrom(p, right.end());
      // The mark moves to the following word only if that word still belongs to the same phrase.
      if (next && right.nextInPhrase().start() == next.start())
        assignMark(p, p.nextWordStartMark, chart::markAt(p, next.start()));
      // In "Empire State Building" the left word drops to 0 instead of rising to 3 as it does when
      // the pair stands alone.
      if (x.leftText == "empire" && right.nextInPhrase() && right.nextInPhrase().beginsWith("building")) {
        setStress(p, left, 0);
        return took();
      }
      return named();
    }
  }
  // For "New York City" the pair is "York City": "York" drops to 0, and so does "New" if it is
  // capitalised and at level 3 or more, in which case the driver resumes there. prevWord2EndMark
  // is set whenever there is a word before, even if its level is kept.
  if (isAny(x.rightText, {"city", "county", "states"}) && leftCapital && rightCapital) {
    setStress(p, left, 0);
    const Word first = wordBefore(left);
    if (first) {
      assignMark(p, p.prevWord2EndMark, chart::markAt(p, first.end()));
      if (first.stressLevel() >= 3 && first.capitalised()) {
        handledFrom(p, first);
        setStress(p, first, 0);
      }
    }
    return took();
  }
  if (x.text == "one-way") {
    // "one-way" gets name stress in front of a stressed word, as in "one-way street"; otherwise
    // the later rules still see the pair.
    const Word next = wordFrom(p, p.nextWordStartMark);
    if (next && next.stressLevel() > 0) return named();
  }
  if (isAny(x.text, {"long run", "first place", "second place", "third place"}) &&
      wordBefore(left).holdsAnyOf<"subcat">({subcat<"def">}))
    return named();
  if (x.leftText == "hundred" && x.rightText.starts_with("number")) {
    const Word eight = wordBefore(left);
    if (eight && words::lettersBetween(p, eight.start(), x.leftEnd) == "eight hundred") return named();
  }
  // "man's land" is 10 characters with one separator, and "no " is 3, so the sizes demand exactly
  // one character between the words. Both words of the pair drop to 0, and "no" keeps its level.
  if (x.rightText == "land" && x.leftText == "man's" && x.text.size() == 10) {
    const Word no = wordBefore(left);
    if (no.is("no") && words::lettersBetween(p, no.start(), x.leftStart).size() == 3) {
      setStress(p, right, 0);
      setStress(p, left, 0);
      return took();
    }
  }
  // Compares 13 characters from the left start, the full length of the phrase, so the match does
  // not depend on where the caller's right word begins or ends.
  if (words::lettersFrom(p, x.leftStart, 13) == "hors d'oeuvre") {
    setStress(p, left, -1);
    return took();
  }
  if (x.text == "who's who") {
    setStress(p, right, 3);
    setStress(p, left, 3);
    return took();
  }
  // Taken with both levels unchanged, which keeps phraseFinalPair from judging it.
  if (x.text == "kingdom come") return took();
  if (x.is("next", "door")) {
    // The hyphen decides: "next-door" becomes 3 and 0, whereas in "next door" just "next" is
    // lowered to 0.
    if (x.text == "next-door") return named();
    setStress(p, left, 0);
    return took();
  }
  if (x.text == "world war") {
    worldWar(x);
    return took();
  }
  return phraseFinalPair(x);
}

}  // namespace

// Collects the pair and passes on the answer of applyRules; success means a rule took the pair. It
// fails before any rule runs if one of the four marks has no position or either word is missing.
int stressSpecialPair(RuleProgram& p, MarkCell& leftStart, MarkCell& leftEnd, MarkCell& rightStart,
                      MarkCell& rightEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    SyncNode *ls = markNode(p, leftStart), *le = markNode(p, leftEnd);
    SyncNode *rs = markNode(p, rightStart), *re = markNode(p, rightEnd);
    // The right word is looked up from wordStartMark, not from rightStart, so the driver's mark
    // must stand on the right word when this is called.
    const Word left = wordFrom(p, ls), right = wordFrom(p, p.wordStartMark);
    if (!ls || !le || !rs || !re || !left || !right) return kProcFailure;
    const Pair x{p,
                 left,
                 right,
                 ls,
                 le,
                 rs,
                 re,
                 words::lettersBetween(p, ls, le),
                 words::lettersBetween(p, rs, re),
                 words::lettersBetween(p, ls, re)};
    return applyRules(x);
  });
}

}  // namespace miravel::tts
