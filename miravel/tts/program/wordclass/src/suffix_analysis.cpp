// The suffix analysis of a morph: the order of the ending procedures, the stem test and split, and the
// stem repairs that give the dictionaries real stems (hop-ing to hope, runn-ing to run, pon-ies to pony).
#include "miravel/tts/program/wordclass/suffix_analysis.h"

#include "miravel/tts/program/exceptions/services.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/program/wordclass/suffix_procedures.h"
#include "suffix_letters.h"

namespace miravel::tts {
namespace {

using namespace suffixes;

// Whole words that are never split (the same list keeps words out of the comparative test).
constexpr int kNoSplitWords = lists::comparativeExclusions;

constexpr std::int16_t kFrenchOrigin = 3;

// What to do about a final "e": Append adds it, Keep accepts the stem unchanged and ends the
// repair with success, Fail lets repairStem try its other repairs, and Next means the ending tests
// did not decide and letterShapes must.
enum class Outcome { Append, Keep, Fail, Next };

// The lookup works on copies because it takes its marks by reference; the morph's own marks cannot
// be moved through these arguments.
int lookupStem(RuleProgram& p) {
  MarkCell a = p.morphStartMark, b = p.morphEndMark;
  return wordclass::lookupMorphPronunciation(p, a, b);
}

bool stemLettersPass(RuleProgram& p, const MarkCell& from, const MarkCell& to) {
  MarkCell a = from, b = to;
  return wordclass::testStemLetters(p, a, b) == kProcSuccess;
}

bool rePrefixWord(RuleProgram& p, const MarkCell& from, const MarkCell& to) {
  MarkCell a = from, b = to;
  return wordclass::testRePrefix(p, a, b) == kProcSuccess;
}

// Inserts the "e" at the end of the stem, inside the morph.
void appendFinalE(RuleProgram& p) {
  static constexpr auto kE = keys::typedLetters("e");
  // The span is empty, so the insertion replaces nothing.
  setSpan(p, p.morphEndMark, p.morphEndMark);
  insertKeysAtEnd(p, kStreamInp, kE.count, kE.data(), false);
  let(p, p.dictionaryLookupFlag, 1);
}

// Rules 7 to 10: the stems whose endings the shared ending tests decide.
Outcome endingTests(RuleProgram& p, const Stem& s) {
  const std::size_t n = s.size();
  MarkCell stemEnd = p.morphEndMark;
  if (s.endsWith("z") && n >= 2 && letterIn(s, n - 2, "aei")) {
    // Just one of afterAE and afterI is set, and testSpanishZEnding tells the two cases apart by
    // which mark has a node. "amaz" sets afterAE, and as a member of zStems it leaves result 0, so
    // the "e" is added.
    MarkCell afterAE, afterI, beforeZ = s.mark(n - 1);
    (s.text()[n - 2] == 'i' ? afterI : afterAE) = s.mark(n - 1);
    ShortCell result(0);
    MarkCell testEnd = stemEnd;
    testSpanishZEnding(p, result, afterAE, afterI, beforeZ, stemEnd, testEnd);
    return result.value == 1 ? Outcome::Fail : Outcome::Append;
  }
  // A listed name or word keeps its letters. Otherwise "as" and "os" get the "e" at once ("clos"
  // to "close"), and "es" must first pass the classical test, which needs the mark before the
  // ending.
  if (s.endsWith("as") || s.endsWith("os") || s.endsWith("es")) {
    ShortCell result(0);
    MarkCell from = p.morphStartMark;
    if (testAsOsWord(p, result, from, stemEnd) == kProcSuccess) return Outcome::Fail;
    if (!s.endsWith("es")) return Outcome::Append;
    MarkCell beforeEs = s.mark(n - 2);
    return testClassicalEsWord(p, result, from, beforeEs, stemEnd) == kProcSuccess ? Outcome::Fail : Outcome::Append;
  }
  // "us" after a, o or e is no Latin ending: "hous" is passed on to letterShapes, which makes
  // "house".
  const bool us = s.endsWith("us") && !(n >= 3 && letterIn(s, n - 3, "aoe"));
  std::size_t ending = 0;
  for (std::string_view e : {"ch", "sh", "ss", "zz", "j", "x"})
    if (s.endsWith(e)) ending = e.size();
  if (us) ending = 2;
  if (ending > 0) {
    if (ending == n) return Outcome::Next;  // the ending begins the morph
    // An unset usMark tells testUsChEnding that the ending is one of the others. testEnd reaches
    // one letter into the suffix when there is one.
    MarkCell usMark = us ? s.mark(n - 2) : MarkCell{};
    Stem after = lettersAfterMorph(p);
    MarkCell testEnd = after.empty() ? stemEnd : after.mark(1);
    ShortCell result(0);
    testUsChEnding(p, result, usMark, stemEnd, testEnd);
    return result.value == 1 ? Outcome::Fail : Outcome::Append;
  }
  if (s.endsWith("huis")) return n == 4 ? Outcome::Next : Outcome::Fail;
  return Outcome::Next;
}

// Rules 11 to 25, on the letters of the stem and of the ending after it.
Outcome letterShapes(RuleProgram& p, const Stem& s) {
  const std::size_t n = s.size();
  const std::string& t = s.text();
  // con and vow count letters from the end, 1 being the last. A place before the start of the stem
  // gives false, so short stems fail a test without an index out of range.
  auto con = [&](std::size_t back) { return back <= n && back > 0 && s.isConsonant(n - back); };
  auto vow = [&](std::size_t back) { return back <= n && back > 0 && s.isVowel(n - back); };
  Stem after = lettersAfterMorph(p);
  // "agre" before "ed" lacks its second "e".
  if (s.endsWith("e") && after.startsWith("ed")) return Outcome::Append;
  if (s.endsWith("iat")) return Outcome::Append;
  // English spelling keeps the "e" after soft c and g in this place ("noticeable"), so a stem
  // written without it has none to restore.
  if ((s.endsWith("c") || s.endsWith("g")) && after.startsWith("ab")) return Outcome::Fail;
  if (s.endsWith("er")) {
    // "er" stems stay as they are, except those in "her" without c, p, t or s before it: "gather"
    // is kept, while "adher" goes on to the consonant-vowel-consonant rule and becomes "adhere".
    if (n < 3 || t[n - 3] != 'h') return Outcome::Keep;
    for (std::string_view e : {"cher", "pher", "ther", "sher"})
      if (s.endsWith(e)) return Outcome::Keep;
  } else {
    // "writ" is exempt so that it reaches the consonant-vowel-consonant rule and becomes "write".
    bool letterEnding = s.endsWith("al") || s.endsWith("et") || s.endsWith("el") || s.endsWith("en") ||
                        (s.endsWith("it") && !s.endsWith("writ")) || s.endsWith("or") || s.endsWith("our") ||
                        s.endsWith("on");
    if (letterEnding && !stemLettersPass(p, p.morphStartMark, p.morphEndMark)) return Outcome::Keep;
  }
  for (std::string_view e : {"ls", "ns", "ps", "ws", "rs"})
    if (s.endsWith(e)) return Outcome::Append;
  // A vowel before "om" means a longer word such as "blossom", without "e". "hom" has none and
  // goes on to become "home"; "com" is exempt for "becom".
  if (s.endsWith("om") && !(n >= 3 && t[n - 3] == 'c')) {
    for (std::size_t i = 0; i + 2 < n; ++i)
      if (s.isVowel(i)) return Outcome::Fail;
  }
  // Consonant, vowel, single consonant: "hop" to "hope", when neither the lists nor the dictionary
  // have decided earlier.
  if (con(3) && !s.isConsonant(n - 2) && con(1) && !letterIn(s, n - 1, "xwh")) return Outcome::Append;
  if (n >= 4 && con(4) && !s.isConsonant(n - 3) && (s.endsWith("dg") || s.endsWith("lg") || s.endsWith("rg")))
    return Outcome::Append;
  if ((vow(2) && s.endsWith("s")) || (vow(3) && s.endsWith("th")) || (vow(2) && s.endsWith("g")))
    return Outcome::Append;
  for (std::string_view e : {"eng", "ang", "oung", "ung", "ing"})
    if (s.endsWith(e) && con(e.size() + 1)) return Outcome::Append;
  if (s.endsWith("c") || s.endsWith("v") || s.endsWith("ast") || (s.endsWith("u") && con(2))) return Outcome::Append;
  if (con(1) && n >= 3 && (endsAt(s, n - 1, "ua") || endsAt(s, n - 1, "ui"))) return Outcome::Append;
  // Steps back over the consonants before "l" to find the vowel of the syllable: in "handl", i
  // goes from 3 to 2, letter 1 is "a", and the result is "handle".
  if (s.endsWith("l") && letterIn(s, n - 2, "bcdfgkpstvz")) {
    std::size_t i = n - 2;
    while (i > 0 && s.isConsonant(i - 1)) --i;
    if (i > 0 && s.isVowelOrGlide(i - 1)) return Outcome::Append;
  }
  if ((n == 2 && !s.isConsonant(0) && s.isConsonant(1) && t[1] != 'x') ||
      (n == 3 && !s.isConsonant(0) && (s.endsWith("dg") || s.endsWith("rg"))))
    return Outcome::Append;
  if (s.endsWith("uett")) return Outcome::Append;
  return Outcome::Fail;
}

// Lists and dictionary are asked before the letter shapes. eStems comes ahead of the lookup, so a
// stem that is also a word by itself can still get its "e". Stems of a known origin are not judged
// by shape.
Outcome finalEOutcome(RuleProgram& p) {
  if (p.finalERepairMode.value == 2) return Outcome::Append;
  Stem s = morphLetters(p);
  if (morphInList(s, lists::eStems)) return Outcome::Append;
  if (lookupStem(p) == kProcSuccess) return Outcome::Keep;
  if (morphInList(s, lists::noEStems)) return Outcome::Fail;
  if (origin(p) != originValue<"undfn">) return Outcome::Fail;
  if (morphInList(s, lists::nonPluralSWords)) return Outcome::Fail;
  if (Outcome o = endingTests(p, s); o != Outcome::Next) return o;
  return letterShapes(p, s);
}

// The repair permissions hold for one split. They are cleared after a refusal as well, so that the
// next suffix does not inherit them.
void clearRepairs(RuleProgram& p) {
  let(p, p.finalERepairMode, 0);
  let(p, p.undoubleAllowed, 0);
  let(p, p.finalYRepairAllowed, 0);
}

}  // namespace

// The first procedure that succeeds ends the analysis, so their order decides between overlapping
// endings. stripIzeSuffix runs when the others have failed; its result is dropped and success is
// returned either way.
int analyzeSuffixes(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    for (int (*strip)(RuleProgram&) :
         {stripIngSuffix, stripEdSuffix, stripLySuffix, stripNessSuffix, stripPlaceNameEnding, stripEeSuffix,
          stripErSuffix, stripAdjectiveSuffix, stripNounSuffix, stripAgentNounSuffix, stripAtionSuffix, stripYAlSuffix})
      if (strip(p) == kProcSuccess) return kProcSuccess;
    stripIzeSuffix(p);
    return kProcSuccess;
  });
}

// The check comes first because the split edits the morph: a refused stem leaves the morph's end
// mark in place.
int analyzeStem(RuleProgram& p, MarkCell& stemEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    if (checkStem(p, stemEnd) != kProcSuccess) return kProcFailure;
    splitStemAndSuffix(p, stemEnd);
    return kProcSuccess;
  });
}

int checkStem(RuleProgram& p, MarkCell& stemEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    auto refuse = [&] {
      clearRepairs(p);
      let(p, p.suffixStripped, 0);
      return kProcFailure;
    };
    // A forced split skips the tests below, including the one for an unset mark.
    // splitStemAndSuffix clears the flag again.
    if (p.forceStemSplit.value == 1) return kProcSuccess;
    // A stem mark that no rule set is refused; nothing is read at it.
    if (!markNode(p, stemEnd)) return refuse();
    Stem stem(p, p.morphStartMark, &stemEnd);
    // An incomplete read means that a morph boundary lies before stemEnd, so the mark is not
    // inside this morph.
    if (!stem.complete() || stem.size() < 2) return refuse();
    bool vowel = false;
    // A "y" counts as a vowel except as first letter: "dy" from "dying" passes, "st" is refused.
    for (std::size_t i = stem.size(); i-- > 0 && !vowel;) vowel = stem.isVowel(i) || (stem.text()[i] == 'y' && i > 0);
    if (!vowel) return refuse();
    // The exclusion lists hold whole words, so they are asked with the letters up to the end of
    // the morph and not with the stem.
    Stem morph = morphLetters(p);
    if (morphInList(morph, kNoSplitWords)) return refuse();
    if (morphInList(morph, lists::frenchIerNames)) {
      let(p, p.originClass, kFrenchOrigin);
      return refuse();
    }
    return kProcSuccess;
  });
}

// The suffix goes to its rule set while morphEndMark still lies behind it. The mark then moves
// back to stemEnd, so that repairs and lookups see the stem alone. The permissions are cleared
// last because repairStem reads them.
int splitStemAndSuffix(RuleProgram& p, MarkCell& stemEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    MarkCell from = stemEnd, to = p.morphEndMark;
    exceptions::suffixRuleSet(p, from, to);
    assignMark(p, p.morphEndMark, stemEnd);
    let(p, p.dictionaryLookupFlag, 1);
    repairStem(p);
    if (p.wordFromUserDictionary.value == 0) lookupStem(p);
    clearRepairs(p);
    let(p, p.forceStemSplit, 0);
    return kProcSuccess;
  });
}

// Stops at the first success, so a stem found in the dictionary is neither undoubled nor given a
// "y". "runn" typically fails the "e" and the lookup, then becomes "run".
int repairStem(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    if (p.finalERepairMode.value > 0 && restoreFinalE(p) == kProcSuccess) return kProcSuccess;
    if (lookupStem(p) == kProcSuccess) return kProcSuccess;
    if (p.undoubleAllowed.value == 1 && undoubleFinalConsonant(p) == kProcSuccess) return kProcSuccess;
    if (p.finalYRepairAllowed.value == 1 && restoreFinalY(p) == kProcSuccess) return kProcSuccess;
    return kProcFailure;
  });
}

int restoreFinalE(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    switch (finalEOutcome(p)) {
      case Outcome::Append: appendFinalE(p); return kProcSuccess;
      case Outcome::Keep: return kProcSuccess;
      default: return kProcFailure;
    }
  });
}

int undoubleFinalConsonant(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    const std::size_t n = s.size();
    if (n < 2 || !s.isConsonant(n - 1) || s.text()[n - 1] != s.text()[n - 2]) return kProcFailure;
    // A doubled f, s or l is normal at the end of an English word, so it stays unless the list
    // names the stem. Success without an edit also keeps restoreFinalY from running.
    if (letterIn(s, n - 1, "fsl") && !stemInList(s, n - 1, lists::doubledLsfStems))  // tall, miss, stuff
      return kProcSuccess;
    if (morphInList(s, lists::doubleTWords)) return kProcSuccess;  // boycott
    // The first of the two equal letters is deleted: for "runn" the span is letters 2 to 3, and
    // the last "n" stays next to the morph's end.
    MarkCell a = s.mark(n - 2), b = s.mark(n - 1);
    text::deleteInputSpan(p, a, b);
    let(p, p.dictionaryLookupFlag, 1);
    return kProcSuccess;
  });
}

int restoreFinalY(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    static constexpr auto kY = keys::letters("y");
    Stem s = morphLetters(p);
    if (!s.endsWith("i") || morphInList(s, lists::finalIWords)) return kProcFailure;
    // For "poni" the span is letters 3 to 4, the final "i", which gives "pony".
    setSpan(p, s.mark(s.size() - 1), s.mark(s.size()));
    replaceKeys(p, kStreamInp, kY.count, kY.data(), 0);
    let(p, p.dictionaryLookupFlag, 1);
    return kProcSuccess;
  });
}

// Whatever lies between a and b is replaced by one "z", so the caller must mark the "s" alone.
// Words accepted by testRePrefix or listed in iseWords keep their spelling.
int normalizeIseToIze(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return runProcedure(p, [&](RuleFrame&) {
    static constexpr auto kZ = keys::letters("z");
    if (rePrefixWord(p, p.morphStartMark, p.morphEndMark)) return kProcFailure;
    if (morphInList(morphLetters(p), lists::iseWords)) return kProcFailure;
    setSpan(p, a, b);
    replaceKeys(p, kStreamInp, kZ.count, kZ.data(), 0);
    return kProcSuccess;
  });
}

// Returns success in each case; the answer is in result, where 1 means no "e". The 0 is not
// written here, so the caller must set it beforehand.
int testSpanishZEnding(RuleProgram& p, ShortCell& result, MarkCell& afterAE, MarkCell& afterI, MarkCell& beforeZ,
                       MarkCell& stemEnd, MarkCell& testEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    auto keepsItsLetters = [&] {
      // The origin is set when the letter test refuses the span, which must be tested before
      // testEnd is moved to stemEnd.
      if (!stemLettersPass(p, p.morphStartMark, testEnd)) setOrigin<"spnsh">(p);
      let(p, result, 1);
      assignMark(p, testEnd, stemEnd);
    };
    Stem stem(p, p.morphStartMark, &stemEnd);
    if (markNode(p, afterAE)) {
      Stem toZ(p, p.morphStartMark, &beforeZ);
      if (toZ.size() >= 2 && toZ.endsWith("ee")) return kProcSuccess;  // sneez(e)
      if (morphInList(stem, lists::zStems)) return kProcSuccess;       // amaz(e)
      keepsItsLetters();
      return kProcSuccess;
    }
    if (!markNode(p, afterI) || !morphInList(stem, lists::spanishIzNames)) return kProcSuccess;
    keepsItsLetters();  // ortiz
    return kProcSuccess;
  });
}

int testAsOsWord(RuleProgram& p, ShortCell& result, MarkCell& from, MarkCell& to) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s(p, from, &to);
    if (morphInList(s, lists::asOsWords)) {
      let(p, result, 1);
      return kProcSuccess;
    }
    if (morphInList(s, lists::spanishSNames)) {
      setOrigin<"spnsh">(p);
      let(p, result, 1);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int testClassicalEsWord(RuleProgram& p, ShortCell& result, MarkCell& from, MarkCell& beforeEs, MarkCell& to) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem stem(p, from, &beforeEs);
    // An incomplete read cannot count as consonants only, but an empty stem does: "es" by itself
    // gives result 1.
    bool consonantsOnly = stem.complete();
    for (std::size_t i = 0; i < stem.size() && consonantsOnly; ++i) consonantsOnly = stem.isConsonant(i);
    if (consonantsOnly) {
      let(p, result, 1);
      return kProcSuccess;
    }
    if (morphInList(stem, lists::latinEsStems)) {
      setOrigin<"latin">(p);
      let(p, result, 1);
      return kProcSuccess;
    }
    // Greek names are listed with their "es", Latin stems without it, hence the longer read here.
    if (morphInList(Stem(p, from, &to), lists::greekEsNames)) {
      setOrigin<"grk">(p);
      let(p, result, 1);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

// result 0 leads the caller to add an "e", and 1 to leave the stem as it is.
int testUsChEnding(RuleProgram& p, ShortCell& result, MarkCell& usMark, MarkCell& stemEnd, MarkCell& testEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem stem(p, p.morphStartMark, &stemEnd);
    const std::size_t n = stem.size();
    if (morphInList(stem, lists::usChStems)) {
      let(p, result, 0);
      return kProcSuccess;
    }
    // In "headach" n is 7 and letter 3 is "d", a consonant, so an "e" is due unless achWords lists
    // the word.
    if (stem.endsWith("ach") && n >= 4 && stem.isConsonant(n - 4) && !morphInList(stem, lists::achWords)) {
      let(p, result, 0);  // headache
      return kProcSuccess;
    }
    if (!markNode(p, usMark)) {
      let(p, result, 1);
      return kProcSuccess;
    }
    let(p, result, rePrefixWord(p, p.morphStartMark, testEnd) ? 0 : 1);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
