// Stage 6 of the word pipeline: the stressed syllables of prefixes, stressed suffixes and roots.
#include "miravel/tts/program/pronunciation/letter_syllables_stage.h"

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "miravel/tts/program/pronunciation/phonetic_input.h"
#include "miravel/tts/program/pronunciation/root_ending_stress.h"
#include "miravel/tts/program/pronunciation/stress_exceptions.h"
#include "miravel/tts/program/pronunciation/stress_placement.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

// Places the syllables with their stress values over a word's phones, morph by morph: prefixes,
// then a stressed suffix, then the roots. The stage procedure drives the order, and the helpers
// hand results on through marks and variables of the RuleProgram rather than return values. The
// prefix step moves the morph start mark past the prefixes and records whether one took value 1;
// the suffix step may fill in its own stress value. Both records must stand before the root walk,
// because the primary-stress flag is computed from them there. A root then gets its stress from
// phonetic input, an exception pattern, its single syllable or the rule list.
constexpr std::int32_t kReduced = names::value<"phone", "manner_of_artic", "red">;
constexpr int kPrefixStressedWords = 443;
constexpr int kPrefixStressedWordsToo = 444;
constexpr int kPrefixSecondaryWords = 445;

bool fullVowel(RuleProgram& p, const TokenNode* t) { return isVowel(p, t) && fieldOf(p, t, kPhoneManner) != kReduced; }

// The vowel a prefix's stress goes on: its first full vowel, else the last vowel met; null without one.
TokenNode* prefixVowel(RuleProgram& p, SyncNode* from, SyncNode* to) {
  // A reduced vowel is only remembered while the search goes on, so a prefix with nothing but
  // reduced vowels yields its last one, which stressPrefixes then gives value 0.
  TokenNode* last = nullptr;
  for (TokenNode* t : tokensFrom(p, from, to, kStreamPhone)) {
    if (!isVowel(p, t)) continue;
    if (fullVowel(p, t)) return t;
    last = t;
  }
  return last;
}

// Leaves the vowel's bounds in stressVowelStart and stressVowelEnd, replacing whatever an earlier
// call put there. The vowel must not be null.
bool insertOverVowel(RuleProgram& p, TokenNode* vowel, int value) {
  p.stressVowelStart = markAt(p, vowel->start);
  p.stressVowelEnd = markAt(p, vowel->end);
  ShortCell v(static_cast<std::int16_t>(value));
  return insertSyllableOverVowel(p, p.stressVowelStart, p.stressVowelEnd, v) == kProcSuccess;
}

using RootRule = int (*)(RuleProgram&);
// The order decides: applyRootStressRules stops at the first rule that reports success, so an
// earlier entry hides the later ones.
constexpr RootRule kRootRules[] = {stressByFinalLetters, stressLongRootEndings, stressByRootEnding,
                                   stressByLatinEnding,  stressByGreekEnding,   stressByIstPath,
                                   stressByOryAryEnding, stressByAtiveEnding};

}  // namespace

int pronStageLetterSyllables(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* ws = markNode(p, wordStart);
    SyncNode* we = markNode(p, wordEnd);
    if (!ws || !we) return kProcSuccess;
    // A one-syllable word leaves the stage here, before the morph marks are touched. Its syllables
    // are replaced with value 0 when its stress level is negative and no intonation-phrase
    // position lies at its end.
    if (p.syllableCount.value == 1) {
      TokenNode* word = nextToken(ws, kStreamWord);
      if (word && Word(p, word).stressLevel() < 0 && !word->end->takesPart(kStreamIntonPhr))
        replaceSyllables(p, ws, we, 0);
      return kProcSuccess;
    }
    p.morphStartMark = wordStart;
    // The mark is passed by reference and comes back at the end of the last prefix.
    if (p.prefixCount.value != 0) stressPrefixes(p, wordStart, p.morphStartMark);
    if (p.suffixFound.value != 0) stressSuffix(p, wordEnd);
    // Value 1 alone counts as primary. A suffix "ee" with key 1 sets the flag, while "ize" with
    // key 2 leaves it at 0 unless a prefix took value 1.
    assignVariable(p, p.primaryStressPlaced, p.prefixStressed.value == 1 || p.suffixStressKey.value == 1 ? 1 : 0);
    for (TokenNode* m : tokensFrom(p, ws, we, kStreamMorph)) {
      if (keyOf(p, m) != morph<"root">) continue;
      p.morphStartMark = markAt(p, m->start);
      p.morphEndMark = markAt(p, m->end);
      // Phonetic input takes precedence over an exception pattern, and both bypass the syllable
      // count and the root rules.
      if (fieldOf(p, m, kPhonesAssigned) == names::value<"morph", "phonesAssigned", "spr">) {
        syllableStressFromPhoneticInput(p, p.morphStartMark, p.morphEndMark);
      } else if (p.exceptionStressPattern.value != 0) {
        applyExceptionStressPattern(p, p.morphStartMark, p.morphEndMark);
      } else {
        // Must come before the count, since it may pull morphEndMark back so that the syllables of
        // "ty" are left out. When it fails the mark is unchanged, so its result is not needed.
        splitTyFromRoot(p, p.morphEndMark);
        countRootSyllables(p, p.morphStartMark, p.morphEndMark, p.rootSyllableCount, p.rootSyllableEnd);
        if (p.rootSyllableCount.value == 1) {
          ShortCell one(1);
          insertStressedSyllable(p, p.morphStartMark, p.rootSyllableEnd, one);
        } else {
          applyRootStressRules(p, p.morphStartMark, p.morphEndMark);
        }
      }
      // Set after the first root, so any later root of a compound is handled with the flag already
      // at 1.
      assignVariable(p, p.primaryStressPlaced, 1);
    }
    return kProcSuccess;
  });
}

int splitTyFromRoot(RuleProgram& p, MarkCell& rootEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    TokenNode* letters[4] = {};
    SyncNode* n = markNode(p, rootEnd);
    // The letters are gathered backwards: index 0 is the last one, index 3 the fourth from the
    // end. With fewer than four letters to the left the procedure fails and the mark stays.
    for (TokenNode*& t : letters) {
      t = n ? previousToken(n, kStreamInp) : nullptr;
      if (!t) return kProcFailure;
      n = t->start;
    }
    auto c = [&](int i) { return static_cast<char>(characterOf(p, letters[i]) | 0x20); };
    // Accepts "alty" and "elty" in either case, as 0x20 folds capitals. For "novelty" the letters
    // read y, t, l, e, and the root end moves to the start of the t, leaving "novel".
    if (c(0) != 'y' || c(1) != 't' || c(2) != 'l' || (c(3) != 'a' && c(3) != 'e')) return kProcFailure;
    assignMark(p, rootEnd, markAt(p, letters[1]->start));
    return kProcSuccess;
  });
}

int stressPrefixes(RuleProgram& p, MarkCell& wordStart, MarkCell& morphMark) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* at = markNode(p, wordStart);
    SyncNode* we = markNode(p, p.wordEndMark);
    // The end of the first root becomes the right edge of the word-list lookups below. Without a
    // root, morphEndMark keeps its old value.
    for (TokenNode* m : tokensFrom(p, at, we ? we : nullptr, kStreamMorph))
      if (keyOf(p, m) == morph<"root">) {
        p.morphEndMark = markAt(p, m->end);
        break;
      }
    SyncNode* m = markNode(p, morphMark);
    for (int i = 0; i < p.prefixCount.value && at; ++i) {
      if (TokenNode* t = tokenStartingAt(lastSyncRight(nodeAtOrAfter(at, kStreamMorph), kStreamMorph), kStreamMorph))
        m = t->end;
      TokenNode* vowel = m ? prefixVowel(p, at, m) : nullptr;
      const std::string prefix = lettersBetween(p, at, m);
      // The starting value is 1 for "up" and "love" and 2 for other prefixes. A reduced vowel
      // forces 0 and skips the lists; otherwise a list match overrides it, the two primary lists
      // being tried before the secondary one.
      int k = prefix == "up" || prefix == "love" ? 1 : 2;
      if (vowel && fieldOf(p, vowel, kPhoneManner) == kReduced) {
        k = 0;
      } else {
        SyncNode* rootEnd = markNode(p, p.morphEndMark);
        // The lookup runs from this prefix to the root end, so for a second prefix the first one's
        // letters are not part of the compared word.
        if (lettersInList(p, at, rootEnd, kPrefixStressedWords) ||
            lettersInList(p, at, rootEnd, kPrefixStressedWordsToo))
          k = 1;
        else if (lettersInList(p, at, rootEnd, kPrefixSecondaryWords)) k = 2;
      }
      if (k == 1) assignVariable(p, p.prefixStressed, 1);
      // A prefix without a vowel gets no syllable; the vowel marks of earlier words are not used.
      if (vowel) insertOverVowel(p, vowel, k);
      at = m;
    }
    if (m) assignMark(p, morphMark, markAt(p, m));
    return kProcSuccess;
  });
}

int stressSuffix(RuleProgram& p, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* e = markNode(p, wordEnd);
    SyncNode* ws = markNode(p, p.wordStartMark);
    if (!e || !e->takesPart(kStreamMorph)) return kProcFailure;
    SyncNode* rootEnd = nullptr;
    // Walks back from the word end to the last root, without passing the word start, so in a
    // compound the suffixes after the final root are the ones considered.
    for (TokenNode* t = previousToken(e, kStreamMorph); t && (!ws || atOrBefore(p, ws, t->start));
         t = previousToken(t->start, kStreamMorph))
      if (keyOf(p, t) == morph<"root">) {
        rootEnd = t->end;
        break;
      }
    if (!rootEnd) return kProcFailure;
    // A value already chosen is kept. With 0 the first suffix after the root decides by its whole
    // spelling, and a suffix other than these four ends the procedure without stress.
    if (p.suffixStressKey.value == 0) {
      TokenNode* suffix = nextToken(rootEnd, kStreamMorph);
      const std::string letters = suffix ? lettersBetween(p, rootEnd, suffix->end) : "";
      if (letters == "ee" || letters == "eer") assignVariable(p, p.suffixStressKey, 1);
      else if (letters == "ize" || letters == "ise") assignVariable(p, p.suffixStressKey, 2);
      else return kProcFailure;
    }
    for (TokenNode* t : tokensFrom(p, rootEnd, e, kStreamPhone))
      if (fullVowel(p, t)) {
        insertOverVowel(p, t, p.suffixStressKey.value);
        return kProcSuccess;
      }
    // No full vowel after the root: nothing is stressed.
    return kProcFailure;
  });
}

int applyRootStressRules(RuleProgram& p, MarkCell& rootStart, MarkCell& rootEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    // A root found among the exceptions is finished: neither the rule list nor the initial
    // secondary stress runs for it.
    if (applyStressExceptions(p, rootStart, rootEnd) == kProcSuccess) return kProcSuccess;
    bool placed = false;
    for (RootRule rule : kRootRules)
      if (rule(p) == kProcSuccess) {
        placed = true;
        break;
      }
    if (!placed) stressByDefault(p);
    // Runs after the main stress has been tried by a rule or by the default, whichever applied.
    stressInitialSecondary(p, rootStart);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
