// The ending procedures of the suffix analysis: which endings each recognises, the letters around them
// that keep a word whole, the repairs each allows, and the procedures that then take the next ending off.
#include "miravel/tts/program/wordclass/suffix_procedures.h"

#include <initializer_list>
#include <string_view>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/pronunciation/services.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/program/wordclass/suffix_analysis.h"
#include "suffix_letters.h"

namespace miravel::tts {
namespace {

using namespace suffixes;
using Strip = int (*)(RuleProgram&);

// Gives the compound split the plain Strip shape, so it can stand in the followUp lists beside the
// ending procedures.
int tryCompoundSplit(RuleProgram& p) { return pronunciation::tryCompoundSplit(p); }

// Declared early because stripIzeSuffix hands over to it before its definition.
int splitBeforeIze(RuleProgram& p, const Stem& s);

bool fromUserDictionary(RuleProgram& p) { return p.wordFromUserDictionary.value == 1; }

// Sets the repair variables and splits the morph before letter `at`: true when the stem was accepted.
bool splitAt(RuleProgram& p, const Stem& s, std::size_t at, Repairs r = {}) {
  // analyzeStem receives only the mark, so the repairs must already be in the program's variables.
  // setRepairs only switches them on: a false member leaves the variable as it was and does not
  // clear it.
  setRepairs(p, r);
  MarkCell m = s.mark(at);
  // On success morphEndMark stands at the start of the ending, which is why callers that still
  // need the old end save it before calling splitAt.
  return analyzeStem(p, m) == kProcSuccess;
}

// The first of `procedures` that answers 0 ends the follow-ups; none run for a user-dictionary word.
void followUp(RuleProgram& p, std::initializer_list<Strip> procedures) {
  // The check comes after the caller's split, so that split stays in place and only the further
  // stripping is dropped.
  if (fromUserDictionary(p)) return;
  // Order matters: many procedures also answer success when they recognise an ending but decide to
  // keep the word whole. Such an answer ends the chain just as a real split does, so a procedure
  // placed later never sees that morph.
  for (Strip strip : procedures)
    if (strip(p) == kProcSuccess) return;
}

// The first of `endings` the morph ends in, or an empty view.
std::string_view endingOf(const Stem& s, std::initializer_list<std::string_view> endings) {
  // The strict size test leaves at least one letter before the ending, so callers may look at the
  // letter just before it. Where two endings could both match, list order decides.
  for (std::string_view e : endings)
    if (s.endsWith(e) && s.size() > e.size()) return e;
  return {};
}

// The first of `endings` the morph ends in, also when the ending is the whole morph.
std::string_view endingIn(const Stem& s, std::initializer_list<std::string_view> endings) {
  // There may be no letters before the ending here, so a caller must compare lengths itself before
  // it looks to the left or splits.
  for (std::string_view e : endings)
    if (s.endsWith(e)) return e;
  return {};
}

// A vowel letter somewhere in letters [0, end).
bool vowelBefore(const Stem& s, std::size_t end) {
  // An `end` beyond the morph is cut to its size, and an `end` of 0 answers false.
  for (std::size_t i = 0; i < end && i < s.size(); ++i)
    if (s.isVowel(i)) return true;
  return false;
}

// Runs the shared letter test over the morph's first `end` letters, without splitting anything.
// Callers use the answer in different ways: some keep the word whole on a pass, others on a
// failure.
bool stemLettersPass(RuleProgram& p, const Stem& s, std::size_t end) {
  MarkCell a = p.morphStartMark, b = s.mark(end);
  return wordclass::testStemLetters(p, a, b) == kProcSuccess;
}

// The inp token after the word that holds the morph (from the morph's end, over the nodes up to the next
// node of the word stream) is an apostrophe.
bool apostropheAfterWord(RuleProgram& p) {
  // Only the first inp token found after the morph decides. The apostrophe test must come before
  // the word stream test, because the node that closes the word is also the one from which the
  // following token is reached.
  static constexpr auto kApostrophe = keys::letters("'");
  for (SyncNode* n = markNode(p, p.morphEndMark); n; n = n->chainNext) {
    ChartNode* next = n->takesPart(kStreamInp) ? n->fwd[kStreamInp] : nullptr;
    bool token = next && !next->isSync;
    if (token && fieldGet(p.stream(kStreamInp), 0, asToken(next)->record) == kApostrophe.data()[0]) return true;
    if (n->takesPart(kStreamWord) || token) return false;
  }
  // The chain ran out without a token or a word node, so there is no apostrophe.
  return false;
}

// Inserts letters at a place inside the morph (before the letters that follow it).
template <class Keys>
void insertLetters(RuleProgram& p, const MarkCell& at, const Keys& typed) {
  // Both ends of the span are the same mark, so it holds no letters and the insertion replaces
  // nothing.
  setSpan(p, at, at);
  insertKeysAtEnd(p, kStreamInp, typed.count, typed.data(), false);
}

void setMorphType(RuleProgram& p, const MarkCell& from, const MarkCell& to, std::int32_t type) {
  stems::setMorphField(p, from, to, stems::kMorphType, type);
}

// The plural action: the ending S..morphEndMark becomes a suf morph of type s said "s".
int pluralAction(RuleProgram& p, MarkCell S) {
  // Everything that describes the ending is written while morphEndMark is still the old end of the
  // morph. Moving the mark to S comes last and leaves the stem as the morph. The answer is success
  // even if the lookup of the stem fails.
  static constexpr auto kS = keys::phones("s");
  let(p, p.pluralFlag, 1);
  setSpan(p, S, p.morphEndMark);
  replaceKeys(p, kStreamPhone, kS.count, kS.data(), 0);
  stems::insertMorph(p, S, p.morphEndMark, stems::kSuf);
  setMorphType(p, S, p.morphEndMark, stems::type<"s">);
  assignMark(p, p.morphEndMark, S);
  // The shortened morph is looked up at once only in lookup state 2 or when a suffix was already
  // found. In state 2 a failed lookup gives the stem one more chance by taking an "er" off.
  if (p.rootLookupState.value == 2 || p.suffixFound.value > 0) {
    MarkCell a = p.morphStartMark, b = p.morphEndMark;
    if (wordclass::lookupMorphPronunciation(p, a, b) != kProcSuccess && p.rootLookupState.value == 2) stripErSuffix(p);
  }
  return kProcSuccess;
}

// Step 6 of the plural analysis: stems in "a", "o" and "e" before the "s".
int pluralOfVowelStem(RuleProgram& p, const Stem& s, MarkCell S) {
  const std::size_t n = s.size();  // s ends in "s"; the stem is letters [0, n - 1)
  // The tests below give their verdict in two ways, by their return code and by this cell. Only
  // testUsChEnding's verdict is read from the cell.
  ShortCell result(0);
  MarkCell from = p.morphStartMark, to = p.morphEndMark;
  if (testAsOsWord(p, result, from, to) == kProcSuccess) return kProcFailure;  // atlas, carlos
  if (!s.endsWith("es")) return pluralAction(p, S);
  // Two places can start the ending: E before "es" and S before the final "s". The rest of the
  // procedure chooses between them, so potatoes splits at E into potato and es, while canoes
  // splits at S into canoe and s.
  MarkCell E = s.mark(n - 2);
  if (testClassicalEsWord(p, result, from, E, to) == kProcSuccess) return kProcFailure;  // socrates
  // With "eses" the letters before E themselves end in "es", so the list is asked about a stem
  // that already has its own "es". The origin is set before the split, while the word is still as
  // it was found.
  const bool G = s.endsWith("eses");
  if (G && stemInList(s, n - 2, lists::greekEsNames)) {
    setOrigin<"grk">(p);
    return pluralAction(p, E);
  }
  if (stemInList(s, n - 2, lists::asOsWords)) return pluralAction(p, E);  // aliases
  if (stemInList(s, n - 2, lists::spanishSNames)) {
    setOrigin<"spnsh">(p);
    return pluralAction(p, E);
  }
  if (s.endsWith("ies")) {
    // Ties has one letter before "ies", which is too short for a stem in "y", so it becomes tie
    // and s. Longer words keep "ie" only when the list knows the stem.
    if (n - 3 < 2 || stemInList(s, n - 1, lists::ieWords)) return pluralAction(p, S);  // ties, goalies
    static constexpr auto kY = keys::letters("y");
    // In ponies (n = 6) the span runs from letter 3 to S at letter 5 and covers "ie". Replacing it
    // with "y" leaves pony, and S still marks the start of the "s".
    setSpan(p, s.mark(n - 3), S);
    replaceKeys(p, kStreamInp, kY.count, kY.data(), 0);  // ponies
    return pluralAction(p, S);
  }
  if (s.endsWith("oes")) {
    // The letter test is given the stem with its "e", as in canoe. If it passes, or the whole word
    // is listed, only the "s" comes off.
    if (stemLettersPass(p, s, n - 1) || morphInList(s, lists::oesWords)) return pluralAction(p, S);  // canoes
    return pluralAction(p, E);                                                                       // potatoes
  }
  // A letter a, o or e before "uses" means the "us" belongs to a longer vowel spelling. Houses
  // therefore fails this test, matches none of the other endings and splits at S into house and s,
  // while buses goes on to the test below.
  const bool uses = s.endsWith("uses") && !(n >= 5 && letterIn(s, n - 5, "aoe"));
  std::string_view ending = uses ? "uses" : endingIn(s, {"ches", "shes", "sses", "zzes", "jes", "xes"});
  if (!ending.empty()) {
    if (n == ending.size()) return pluralAction(p, S);  // uses: the ending begins the morph
    // The us mark is set only for "uses". For the other endings it stays empty, and that is how
    // the test is told which case it has.
    MarkCell usMark = uses ? s.mark(n - 4) : MarkCell{};
    testUsChEnding(p, result, usMark, E, S);
    return pluralAction(p, result.value == 1 ? E : S);  // churches, headaches
  }
  return pluralAction(p, S);
}

}  // namespace

// Takes a plural "s" or "es" off the morph, or answers failure to keep it whole. The tests run
// from the most certain to the most general: the word's own plural field, then origin and list,
// then the letters. Other procedures call this on stems they have just split, and some act on the
// failure.
int stripPluralSuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    const std::size_t n = s.size();
    // A final "ss" is never a plural here, and at least two letters must remain before the "s".
    if (!s.endsWith("s") || s.endsWith("ss") || n < 3) return kProcFailure;
    MarkCell S = s.mark(n - 1);
    Word word(p, p.wordStartMark, p.wordEndMark);
    // A plural field already set on the word wins over the French origin and the list of words in
    // "s" below, so this test must stay ahead of them.
    if (word.is<"plural", "s">()) return pluralAction(p, S);
    if (word.is<"plural", "es">()) return pluralAction(p, s.endsWith("es") ? s.mark(n - 2) : S);
    if (origin(p) == originValue<"frnch"> || morphInList(s, lists::nonPluralSWords)) return kProcFailure;
    // In lopezes (n = 7) the letter before "zes" is the "e" at 3, so afterAE and beforeZ both
    // stand at 4, beforeE at 5 and S at 6. Only one of afterAE and afterI is set, which tells the
    // test which vowel it was.
    if (s.endsWith("zes") && n >= 4 && letterIn(s, n - 4, "aei")) {
      MarkCell afterAE, afterI, beforeZ = s.mark(n - 3), beforeE = s.mark(n - 2);
      (s.text()[n - 4] == 'i' ? afterI : afterAE) = s.mark(n - 3);
      ShortCell result(0);
      testSpanishZEnding(p, result, afterAE, afterI, beforeZ, beforeE, S);
      return pluralAction(p, S);
    }
    if (s.endsWith("as") || s.endsWith("os") || s.endsWith("es")) return pluralOfVowelStem(p, s, S);
    // Words in "is" and "us" are kept whole unless one of these cases shows a plural.
    if (s.endsWith("is") || s.endsWith("us")) {
      if (s.endsWith("huis") && n > 4) return kProcFailure;
      if (s.endsWith("eaus") || s.endsWith("eis")) return pluralAction(p, S);
      // Ennuis has "n" before "uis" and gives ennui and s. Marquis is held back by its "q", and
      // louis by the vowel "o".
      if (s.endsWith("uis") && n >= 4 && !letterIn(s, n - 4, "ql") && !s.isVowel(n - 4)) return pluralAction(p, S);
      if (stemInList(s, n - 1, lists::iuPluralWords)) return pluralAction(p, S);  // gurus, taxis
      return kProcFailure;                                                        // bus, virus, tennis
    }
    return pluralAction(p, S);
  });
}

// Splits "ing", or "in" before an apostrophe, and marks both as type ing. Success means that the
// ending was recognised, even when the stem was refused, so callers cannot take it as proof of a
// split.
int stripIngSuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    std::size_t stemEnd;
    if (s.endsWith("ing")) stemEnd = s.size() - 3;
    else if (s.endsWith("in") && apostropheAfterWord(p))  // runnin'
      stemEnd = s.size() - 2;
    else return kProcFailure;
    // Saved now because an accepted split moves morphEndMark to the start of the ending. The two
    // marks together then enclose the suffix that gets its type.
    MarkCell end = p.morphEndMark;
    // The final-e repair serves stems such as "mak" in making, and undoubling serves "runn" in
    // running.
    if (splitAt(p, s, stemEnd, {.finalE = true, .undouble = true})) {
      setMorphType(p, p.morphEndMark, end, stems::type<"ing">);
      let(p, p.suffixStripped, 1);
      continueAfterVerbSuffix(p);
    }
    return kProcSuccess;
  });
}

// Works like stripIngSuffix, with the final-y repair added for stems such as "tri" in tried. The
// old ending "eth" receives the same type as "ed".
int stripEdSuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    std::string_view ending = endingOf(s, {"ed", "eth"});
    if (ending.empty()) return kProcFailure;
    MarkCell end = p.morphEndMark;
    if (splitAt(p, s, s.size() - ending.size(), {.finalE = true, .undouble = true, .finalY = true})) {
      setMorphType(p, p.morphEndMark, end, stems::type<"ed">);
      continueAfterVerbSuffix(p);
    }
    return kProcSuccess;
  });
}

// Shared by the "ing" and "ed" procedures once their ending is off: looks for one more ending on
// the stem. In lookup state 2 nothing further is tried.
int continueAfterVerbSuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    if (p.rootLookupState.value == 2) return kProcSuccess;
    followUp(p, {tryCompoundSplit, stripIzeSuffix, stripEeSuffix, stripAgentNounSuffix, stripYAlSuffix});
    return kProcSuccess;
  });
}

int stripLySuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    const std::size_t n = s.size();
    if (!s.endsWith("ly") || n <= 2) return kProcFailure;
    const std::size_t beforeLy = n - 2;
    auto others = [&] { followUp(p, {stripManLandMouthEnding, stripIngSuffix, stripAdjectiveSuffix, stripYAlSuffix}); };
    // When a suffix was found before this one, "ly" is split plainly, with no repairs and none of
    // the special spellings below.
    if (p.suffixFound.value > 0) {
      if (splitAt(p, s, beforeLy)) others();
      return kProcSuccess;
    }
    if (s.endsWith("arily") && n > 5) {
      // Index of the "a" in "arily". In visionarily (n = 11) it is 6, letters 3 to 5 are "ion",
      // and the split there leaves vision.
      const std::size_t ari = n - 5;
      if (ari >= 3 && s.startsWith("ion", ari - 3)) {  // visionarily
        splitAt(p, s, ari, {.force = true});
        return kProcSuccess;
      }
      // Steps left over the consonants before "arily" to find a vowel. Ordinarily stops after the
      // "i" of "ordin" and stays whole. In scarily the consonants reach the start of the morph, so
      // it goes on and loses only "ly", leaving "scari" for the final-y repair.
      std::size_t i = ari;
      while (i > 0 && s.isConsonant(i - 1)) --i;
      if (i < ari && i > 0 && s.isVowel(i - 1)) return kProcSuccess;  // ordinarily
      if (splitAt(p, s, beforeLy, {.finalY = true})) others();
      return kProcSuccess;
    }
    if (s.endsWith("ably") || s.endsWith("ibly")) {
      const bool ably = s.endsWith("ably");
      // Capably has 7 letters and a vowel in "cap", so "le" goes in at 5 and the morph reads
      // "capablely". Splitting off the last two letters then leaves capable.
      if (vowelBefore(s, n - 4)) {  // capab-ly: capable + ly
        static constexpr auto kLe = keys::typedLetters("le");
        insertLetters(p, s.mark(beforeLy), kLe);
      }
      // The letters must be read again after the insertion: `s` and `n` describe the old spelling,
      // and a split worked out from them would fall in the wrong place.
      Stem respelled = morphLetters(p);
      if (splitAt(p, respelled, respelled.size() - 2) && ably) followUp(p, {stripAdjectiveSuffix});
      return kProcSuccess;
    }
    // Takes "edly" off in one piece, so markedly leaves mark directly and the repairs apply to
    // that stem.
    if (s.endsWith("edly") && n > 4) {
      if (splitAt(p, s, n - 4, {.finalE = true, .undouble = true, .finalY = true})) followUp(p, {tryCompoundSplit});
      return kProcSuccess;
    }
    if (splitAt(p, s, beforeLy, {.finalY = true})) others();
    return kProcSuccess;
  });
}

int stripNessSuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    const std::size_t n = s.size();
    auto others = [&] {
      followUp(p, {tryCompoundSplit, stripLySuffix, stripAdjectiveSuffix, stripYAlSuffix, stripIngSuffix});
    };
    // Must come before the plain "ness" test, which would also match. Here "edness" comes off
    // whole, and no further ending is looked for.
    if (s.endsWith("edness") && n > 6) {
      splitAt(p, s, n - 6, {.finalE = true, .undouble = true, .finalY = true});
      return kProcSuccess;
    }
    if (s.endsWith("ness") && n > 4) {
      // The key is one letter longer than the stem before "ness": for baroness it is baron,
      // letters 0 to 4. The word then belongs to the "ess" procedure.
      if (stemInList(s, n - 3, lists::essNouns)) {  // baroness
        stripEssSuffix(p);
        return kProcSuccess;
      }
      if (splitAt(p, s, n - 4, {.finalY = true})) others();
      return kProcSuccess;
    }
    // A "w" after a consonant shows the word west and not a superlative, so midwest is not split.
    // Newest has a vowel before the "w" and is.
    if (s.endsWith("est") && n > 3 && !(n >= 5 && s.text()[n - 4] == 'w' && s.isConsonant(n - 5))) {
      // Set before the stem is tried, so it already holds during analyzeStem. The "ing" procedure
      // sets it only after the split is accepted.
      let(p, p.suffixStripped, 1);
      if (splitAt(p, s, n - 3, {.finalE = true, .undouble = true, .finalY = true})) others();
      return kProcSuccess;
    }
    if (s.endsWith("like") && n > 4) {
      if (splitAt(p, s, n - 4)) followUp(p, {stripManLandMouthEnding});
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

namespace {

// None means no ending was recognised, Unsplit that the letters around one keep the name whole,
// and Refused that a split was tried but the stem was not accepted. Only Split lets the caller go
// on.
enum class NameEnding { None, Unsplit, Split, Refused };

// Rules 2 to 7 of the place and name endings on the morph as it stands; `ston` tells whether the stem
// ended before "ston".
NameEnding placeNameEnding(RuleProgram& p, bool& ston) {
  // Read afresh because stripPlaceNameEnding may just have taken "bury" or "shire" off.
  Stem s = morphLetters(p);
  const std::size_t n = s.size();
  auto split = [&](std::size_t at) { return splitAt(p, s, at) ? NameEnding::Split : NameEnding::Refused; };
  auto endsBefore = [&](std::size_t at, std::string_view e) { return endsAt(s, at, e); };
  if (std::string_view e = endingOf(s, {"borough", "boro", "ford", "holm", "ley", "quist", "strom", "hurst"});
      !e.empty())
    return split(n - e.size());
  if (s.endsWith("ham") && n > 3) {
    const std::size_t h = n - 3;
    // After "c" or "s" the "h" can belong to "ch" or "sh", so these names are not cut before it.
    if (letterIn(s, h - 1, "cs")) return NameEnding::Unsplit;
    // Looks for two vowel groups with consonants between them. In birmingham the scan from 7
    // passes "ng", finds "i" at 4, passes "rm" and finds "i" at 1, so it splits. In durham it
    // finds only "u" and then reaches the start.
    std::size_t i = h;
    while (i > 0 && s.isConsonant(i - 1)) --i;  // any consonants
    if (i > 0 && !s.isConsonant(i - 1)) {       // a letter that is no consonant
      std::size_t j = i - 1;
      std::size_t k = j;
      while (k > 0 && s.isConsonant(k - 1)) --k;                     // at least one consonant
      if (k < j && k > 0 && !s.isConsonant(k - 1)) return split(h);  // birmingham
    }
    return NameEnding::Unsplit;  // durham
  }
  if (s.endsWith("ton") && n > 3) {
    const std::size_t at = n - 3;
    for (std::string_view e : {"t", "y", "w", "i", "gh", "oul", "hamp"})
      if (endsBefore(at, e)) return NameEnding::Unsplit;
    // Keeps names whose stem is one consonant, then vowels, then a single "r" or "n". In benton
    // `i` runs from 1 to 2, which is at - 1. In stanton letter 1 is no vowel, `i` stays at 1, and
    // the name splits into stan and ton.
    if (letterIn(s, at - 1, "rn") && s.isConsonant(0) && at >= 3) {
      std::size_t i = 1;
      while (i < at - 1 && s.isVowel(i)) ++i;
      if (i > 1 && i == at - 1) return NameEnding::Unsplit;  // benton
    }
    if (endsBefore(at, "s")) {
      // The "s" goes with the ending after "ng" or a consonant and "le": kingston splits at 4 into
      // king and ston. Johnston matches neither, so it splits at 5, and its stem johns is left for
      // the plural step of the caller.
      const std::size_t st = at - 1;
      if (endsBefore(st, "ng") ||
          (endsBefore(st, "le") && st >= 3 && s.isConsonant(st - 3) && !letterIn(s, st - 3, "lr"))) {
        ston = true;
        return split(st);  // kingston, eggleston
      }
    }
    return split(at);
  }
  if (std::string_view e = endingOf(s, {"son", "sen"}); !e.empty()) {
    const std::size_t at = n - 3;
    // Mason has a vowel before "son" and coulson has "oul", so both stay whole.
    if (letterIn(s, at - 1, "sx") || s.isVowel(at - 1) || endsBefore(at, "oul")) return NameEnding::Unsplit;
    return split(at);  // johnson, andersen
  }
  if (std::string_view e = endingOf(s, {"louise", "maria"}); !e.empty()) return split(n - e.size());
  // One letter test for the whole group: at least three letters before the ending, a vowel among them.
  std::string_view e = endingIn(s, {"dove", "ette", "etta", "elle", "ellen", "ella", "fell", "west", "thal", "ann"});
  if (e.empty() && s.endsWith("love") && !s.endsWith("glove")) e = "love";
  if (e.empty() && s.endsWith("mor")) e = "or";
  if (!e.empty()) {
    const std::size_t at = n - e.size();
    // Belle has only one letter before "elle" and stays whole. Annette has "ann" before "ette",
    // three letters with a vowel, so its split is tried.
    return at >= 3 && vowelBefore(s, at) ? split(at) : NameEnding::Unsplit;
  }
  return NameEnding::None;
}

}  // namespace

// Works in two rounds: first "bury" or "shire" comes off, then the other endings are tried on what
// is left. A refused stem in the first round ends the work with success.
int stripPlaceNameEnding(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    bool shortened = false;
    if (std::string_view e = endingOf(s, {"bury", "shire"}); !e.empty()) {
      if (!splitAt(p, s, s.size() - e.size())) return kProcSuccess;
      if (fromUserDictionary(p)) return kProcSuccess;
      shortened = true;
    }
    bool ston = false;
    switch (placeNameEnding(p, ston)) {
      // Finding nothing in the second round counts as failure only if the first round took nothing
      // off either.
      case NameEnding::None: return shortened ? kProcSuccess : kProcFailure;
      case NameEnding::Unsplit:
      case NameEnding::Refused: return kProcSuccess;
      case NameEnding::Split: break;
    }
    if (p.suffixFound.value == 0) return kProcFailure;
    let(p, p.rootSplitAllowed, 0);
    // A remaining "s", as in johns from johnston, is tried as a plural ending. After "ston" this
    // is skipped because the "s" already went with the ending.
    if (!fromUserDictionary(p) && !ston) stripPluralSuffix(p);
    return kProcSuccess;
  });
}

int stripEeSuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    const std::size_t n = s.size();
    if (s.endsWith("eer") && n > 3) {
      splitAt(p, s, n - 3);
      return kProcSuccess;
    }
    if (!s.endsWith("ee") || n <= 2) return kProcFailure;
    // Failure, not success, so later procedures may still look at names with this ending.
    if (s.endsWith("hatchee")) return kProcFailure;
    splitAt(p, s, n - 2, {.finalE = true, .undouble = true});
    return kProcSuccess;
  });
}

// Takes "er" off unless the letters before it show that it belongs to the word. It also serves
// pluralAction as a last attempt on a stem whose lookup failed.
int stripErSuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    const std::size_t n = s.size();
    if (!s.endsWith("er") || n <= 2) return kProcFailure;
    const std::size_t at = n - 2;
    // In thermometer the letter four places before "er" is the vowel "o", so "met" keeps it whole.
    // Teacher has "ach" too, but the vowel "e" stands before it, so it goes on to be split.
    if ((endsAt(s, at, "met") && at >= 4 && s.isVowel(at - 4)) || endsAt(s, at, "graph") || endsAt(s, at, "e") ||
        ((endsAt(s, at, "ach") || endsAt(s, at, "aus")) && at >= 4 && s.isConsonant(at - 4)))
      return kProcSuccess;  // thermometer, photographer, freer
    let(p, p.suffixStripped, 1);
    // More endings are sought only while at most one suffix has been found and the lookup is not
    // in state 2.
    if (splitAt(p, s, at, {.finalE = true, .undouble = true, .finalY = true}) && p.suffixFound.value <= 1 &&
        p.rootLookupState.value != 2)
      followUp(p, {tryCompoundSplit, stripLySuffix, stripAdjectiveSuffix, stripYAlSuffix, stripIzeSuffix});
    return kProcSuccess;
  });
}

// Handles eight endings with one split. Each ending first chooses its repairs or keeps the word
// whole, and only some of them allow a further ending to be sought afterwards.
int stripAdjectiveSuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    const std::size_t n = s.size();
    std::string_view e = endingOf(s, {"less", "ful", "able", "ish", "some", "ward", "istic", "ate"});
    if (e.empty()) return kProcFailure;
    const std::size_t at = n - e.size();
    Repairs r;
    if (e == "less" || e == "ful" || e == "some") r.finalY = true;
    if (e == "able") {
      if (endsAt(s, at, "ci")) return kProcSuccess;
      r = {.finalE = true, .undouble = true, .finalY = true};
    }
    if (e == "ish") r = {.finalE = true, .undouble = true};
    if (e == "istic") {
      if (endsAt(s, at, "g")) return kProcSuccess;
      // A stem that passes the letter test and ends in a vowel and consonants is kept whole with
      // its "istic". Otherwise "n", "l" or "r" after "u" or "y" asks for the final-e repair, as
      // "futur" in futuristic would need to become future.
      std::size_t i = at;
      while (i > 0 && s.isConsonant(i - 1)) --i;
      if (stemLettersPass(p, s, at) && i < at && i > 0 && s.isVowel(i - 1)) return kProcSuccess;
      if (at >= 3 && letterIn(s, at - 1, "nlr") && letterIn(s, at - 2, "uy") && !s.isVowel(at - 3)) r.finalE = true;
    }
    // "ate" counts as a suffix only after "sion" or "tion", as in passionate.
    if (e == "ate" && !endsAt(s, at, "sion") && !endsAt(s, at, "tion")) return kProcSuccess;
    if (!splitAt(p, s, at, r)) return kProcSuccess;
    if (e == "able") followUp(p, {stripIzeSuffix});
    if (e == "less" || e == "ful" || e == "ish") followUp(p, {stripIngSuffix});
    return kProcSuccess;
  });
}

int stripNounSuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    const std::size_t n = s.size();
    std::string_view e = endingOf(s, {"ism", "ment", "dom", "ship", "ality", "hood"});
    if (e.empty()) return kProcFailure;
    const std::size_t at = n - e.size();
    Repairs r;
    if (e == "ism") {
      if (endsAt(s, at, "g")) return kProcSuccess;
      r.force = true;
      // Stems with these ends get no final-e repair, as "real" in realism. The exceptions "un",
      // "ut" and "it" keep it, so "mut" in mutism may become mute.
      const bool keepsNoE = endsAt(s, at, "ic") || endsAt(s, at, "al") ||
                            (endsAt(s, at, "n") && !endsAt(s, at, "un")) ||
                            (endsAt(s, at, "t") && !endsAt(s, at, "ut") && !endsAt(s, at, "it"));
      r.finalE = !keepsNoE;
    }
    if (e == "ment") {
      // Skips the opening consonants. In cement `i` stops at 1, the vowel is the last letter
      // before "ment", and the word stays whole. In payment one more letter follows the vowel, so
      // it splits.
      std::size_t i = 0;
      while (i < at && s.isConsonant(i)) ++i;
      if (i + 1 == at && s.isVowel(i)) return kProcSuccess;  // cement, moment
      r.finalY = true;
    }
    if (e == "ality") {
      // Nationality splits into nation and ality; without "ion" before it the ending is left
      // alone.
      if (!endsAt(s, at, "ion")) return kProcSuccess;
      r.force = true;
    }
    if (e == "hood") r.finalY = true;
    if (!splitAt(p, s, at, r)) return kProcSuccess;
    // Reached only after an accepted split, so a refused stem leaves rootSplitAllowed as it was.
    let(p, p.rootSplitAllowed, 0);
    if (e == "ment") followUp(p, {stripIzeSuffix});
    else followUp(p, {stripLySuffix, stripEeSuffix, stripAgentNounSuffix, stripYAlSuffix, stripManLandMouthEnding});
    return kProcSuccess;
  });
}

int stripAgentNounSuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    const std::size_t n = s.size();
    auto vowelConsonantsVowel = [&](std::size_t at) {  // further left: a vowel, any consonants, a vowel
      // Finds the nearest vowel to the left, then needs another vowel before it with only
      // consonants between. In director the search starts at 4, finds "e" and then "i", so direct
      // splits off. In doctor it finds "o" and reaches the start, so the word stays whole.
      std::size_t i = at;
      while (i > 0 && !s.isVowel(i - 1)) --i;
      if (i == 0) return false;
      std::size_t j = i - 1;
      while (j > 0 && s.isConsonant(j - 1)) --j;
      return j > 0 && s.isVowel(j - 1);
    };
    if (s.endsWith("or") && n > 2) {
      const std::size_t at = n - 2;
      if (s.endsWith("ator") || s.endsWith("isor")) {
        splitAt(p, s, at, {.finalE = true});
      } else if (s.endsWith("eyor") || s.endsWith("eror")) {
        splitAt(p, s, at);
      } else if ((s.endsWith("sor") && vowelConsonantsVowel(at - 1)) ||
                 (s.endsWith("ctor") && vowelConsonantsVowel(at - 2))) {
        splitAt(p, s, at);  // professor, director
      }
      return kProcSuccess;
    }
    if (s.endsWith("ist") && n > 3) {
      const std::size_t at = n - 3;
      // Tests the four letters before "ist" in one pattern: no consonant, then l, g or n, then a
      // or o, then g or m. In biologist these are "o", "l", "o", "g".
      if (at >= 4 && !s.isConsonant(at - 4) && letterIn(s, at - 3, "lgn") && letterIn(s, at - 2, "ao") &&
          letterIn(s, at - 1, "gm"))
        return kProcSuccess;  // biologist, economist
      if (endsAt(s, at, "r") && at >= 2 && s.isConsonant(at - 2)) return kProcSuccess;
      Repairs r{.finalE = !endsAt(s, at, "al"), .undouble = true};
      let(p, p.suffixStripped, 1);
      // The stress key is set before the split, so it is in place while the stem is analysed.
      if (endsAt(s, at, "ot") || endsAt(s, at, "het") || endsAt(s, at, "at")) let(p, p.suffixStressKey, 2);
      splitAt(p, s, at, r);
      return kProcSuccess;
    }
    if (s.endsWith("ry")) return kProcFailure;
    if (s.endsWith("ance") && n > 4) {
      const std::size_t at = n - 4;
      // Entrance is kept whole: its "r" follows the consonant "t", and "entr" could not stand as a
      // stem.
      if (endsAt(s, at, "gn") ||
          (letterIn(s, at - 1, "rl") && at >= 2 && s.isConsonant(at - 2) && !letterIn(s, at - 2, "rl")))
        return kProcSuccess;
      splitAt(p, s, at, {.finalE = true, .undouble = true, .finalY = true});
      return kProcSuccess;
    }
    if (s.endsWith("age") && n > 3) {
      const std::size_t at = n - 3;
      if (endsAt(s, at, "bl")) return kProcSuccess;
      splitAt(p, s, at, {.finalE = true, .undouble = true, .finalY = true});
      return kProcSuccess;
    }
    if (stripEssSuffix(p) == kProcSuccess) {
      // This path never set its own stem mark; checkStem refuses it.
      MarkCell unset;
      analyzeStem(p, unset);
      return kProcSuccess;
    }
    if (s.endsWith("ability") && n > 7) {
      let(p, p.suffixStripped, 1);
      splitAt(p, s, n - 7, {.finalE = true, .undouble = true, .finalY = true});
      return kProcSuccess;
    }
    if (s.endsWith("let") && n > 3) {
      splitAt(p, s, n - 3);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stripEssSuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    const std::size_t n = s.size();
    if (!s.endsWith("ess") || n <= 3) return kProcFailure;
    const std::size_t at = n - 3;
    // Here the "r" goes with the ending: actress splits at 3 into act and ress. In heiress a vowel
    // precedes the "r", so the split falls after it and leaves heir.
    if (endsAt(s, at, "r") && at >= 2 && s.isConsonant(at - 2))  // actress, waitress
      splitAt(p, s, at - 1);
    else splitAt(p, s, at, {.finalE = true});
    return kProcSuccess;
  });
}

int stripAtionSuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    const std::size_t n = s.size();
    if (!s.endsWith("ation") || n <= 5) return kProcFailure;
    const std::size_t at = n - 5;
    // Only "isation" and "ization" are taken apart. Other words in "ation" are answered as done
    // and stay whole.
    if (!endsAt(s, at, "is") && !endsAt(s, at, "iz")) return kProcSuccess;
    let(p, p.finalERepairMode, 2);
    MarkCell m = s.mark(at);
    splitStemAndSuffix(p, m);  // realis-ation: realise
    let(p, p.rootSplitAllowed, 0);
    // The stem now ends in "ise" or "ize", which stripIzeSuffix can recognise. If it then refuses
    // the stem, splitBeforeIze removes the added "e" again.
    if (!fromUserDictionary(p)) stripIzeSuffix(p);
    return kProcSuccess;
  });
}

// Covers "ary", "y", "al" and "esque". An ending that is recognised but must stay answers success,
// so a chain stops there.
int stripYAlSuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    const std::size_t n = s.size();
    auto others = [&] { followUp(p, {stripAgentNounSuffix}); };
    if (s.endsWith("ary") && n > 3) {
      if (s.endsWith("ionary") && splitAt(p, s, n - 3, {.finalE = true, .undouble = true, .force = true})) others();
      return kProcSuccess;
    }
    if (s.endsWith("y") && n > 1) {
      const std::size_t at = n - 1;
      if (!s.isConsonant(at - 1)) return kProcSuccess;
      // These three endings need no letter test. Any other "y" must pass it and must not follow
      // "err", "arr" or "orr", so cherry stays whole.
      bool split = s.endsWith("ery") || s.endsWith("iency") || s.endsWith("uency");
      if (!split) {
        if (s.endsWith("erry") || s.endsWith("arry") || s.endsWith("orry")) return kProcSuccess;
        if (!stemLettersPass(p, s, at)) return kProcSuccess;
      }
      if (splitAt(p, s, at, {.finalE = true, .undouble = true})) others();
      return kProcSuccess;
    }
    if (s.endsWith("al") && n > 2) {
      const std::size_t at = n - 2;
      Repairs r;
      const bool noun = morphInList(s, lists::alNouns);
      // Words in "ical" are split with no repairs, which is why this branch is empty. It must stay
      // first, ahead of the tests that would keep such a word whole.
      if (s.endsWith("ical")) {
      } else if (endsAt(s, at, "r") && at >= 2 && s.isConsonant(at - 2) && !noun) {
        return kProcSuccess;
      } else if (noun) {
        r = {.finalE = true, .undouble = true, .finalY = true, .force = true};
      } else if ((s.endsWith("icidal") || s.endsWith("tural") || s.endsWith("ional") || s.endsWith("ival")) &&
                 s.isConsonant(n - (s.endsWith("ival")     ? 5
                                    : s.endsWith("icidal") ? 7
                                                           : 6))) {
        r = {.finalE = true, .undouble = true, .finalY = true};
      } else {
        return kProcSuccess;
      }
      if (splitAt(p, s, at, r)) followUp(p, {stripAdjectiveSuffix, stripAtionSuffix});
      return kProcSuccess;
    }
    if (s.endsWith("esque") && n > 5 && s.isVowel(n - 6)) {
      if (splitAt(p, s, n - 5, {.finalE = true, .undouble = true, .finalY = true})) others();
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stripIzeSuffix(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s = morphLetters(p);
    const std::size_t n = s.size();
    if ((!s.endsWith("ise") && !s.endsWith("ize")) || n <= 3) return kProcFailure;
    const std::size_t at = n - 3;
    if (s.isVowel(at - 1)) return kProcSuccess;  // noise, raise
    bool vowelOrY = false;
    // A "y" counts as a vowel except as the first letter. Prize has only "pr" before the ending,
    // so it stays whole.
    for (std::size_t i = 0; i < at; ++i) vowelOrY = vowelOrY || s.isVowel(i) || (i > 0 && s.text()[i] == 'y');
    if (!vowelOrY) return kProcSuccess;
    if (s.endsWith("ise")) {
      // The two marks enclose the "s" of "ise", the letter that the respelling concerns.
      MarkCell a = s.mark(n - 2), b = s.mark(n - 1);
      if (normalizeIseToIze(p, a, b) != kProcSuccess) return kProcSuccess;  // promise
    }
    // The letters are read again because the respelling may have changed the morph since `s` was
    // made.
    return splitBeforeIze(p, morphLetters(p));
  });
}

namespace {

// The stem before "ize" (an -ise already respelled): split when accepted, then -y/-al.
int splitBeforeIze(RuleProgram& p, const Stem& s) {
  const std::size_t n = s.size(), at = n - 3;
  if (letterIn(s, at - 1, "gu")) return kProcSuccess;
  // Asks for the final-e repair on short stems: in stylize the stem is "styl", its "l" follows "y"
  // and "st" has no vowel, so style can be found.
  if (letterIn(s, at - 1, "lr") && at >= 2 && letterIn(s, at - 2, "uy") && !vowelBefore(s, at - 2))
    let(p, p.finalERepairMode, 1);
  MarkCell stemEnd = s.mark(at);
  if (analyzeStem(p, stemEnd) != kProcSuccess) {
    // When "ation" follows the morph, its last letter is the added "e". It is deleted after a
    // refusal so that the input spelling is whole again.
    if (lettersAfterMorph(p).startsWith("ation")) {  // the "e" stripAtionSuffix added goes again
      MarkCell a = s.mark(n - 1), b = s.mark(n);
      text::deleteInputSpan(p, a, b);
    }
    return kProcSuccess;
  }
  followUp(p, {stripYAlSuffix});
  return kProcSuccess;
}

}  // namespace

// Splits the second part of a compound off. The "man" and "men" endings apply unless a test
// forbids them, while "land" and "mouth" need their stem in a list. Failure leaves the morph to
// other procedures; success ends a chain.
int stripManLandMouthEnding(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    if (p.rootMorphRequest.value == 1) return kProcFailure;
    Stem s = morphLetters(p);
    const std::size_t n = s.size();
    std::string_view e = endingOf(s, {"man", "men", "land", "mouth"});
    if (e.empty()) return kProcFailure;
    const std::size_t at = n - e.size();
    const bool man = e == "man" || e == "men";
    if (man) {
      if (at < 3) return kProcSuccess;                              // human, woman
      // Must follow the length test: woman itself has only two letters before "man" and is
      // answered with success, while longer words in "woman" answer failure.
      if (endsAt(s, at, "wo")) return kProcFailure;                 // chairwoman
      if (stemInList(s, at, lists::manStems)) return kProcFailure;  // doorman
      if (!splitAt(p, s, at)) return kProcSuccess;
    } else {
      if (!stemInList(s, at, e == "land" ? lists::landStems : lists::mouthStems)) return kProcFailure;
      if (!splitAt(p, s, at, {.force = true})) return kProcSuccess;
      let(p, p.rootSplitAllowed, 0);
    }
    // The stem may still carry an "s", as sales in salesman. Only when no plural comes off, and
    // only for "man" or "men", is the stem tried as a compound.
    if (!fromUserDictionary(p) && stripPluralSuffix(p) != kProcSuccess && man) tryCompoundSplit(p);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
