// The user dictionaries in the text: lookups through the host, checked and undone when unusable.
#include "miravel/tts/program/text/user_dictionary.h"

#include "miravel/tts/program/host.h"
#include "miravel/tts/program/services/pronunciation.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/text/input_procedures.h"
#include "miravel/tts/program/text/text_tests.h"
#include "text_chart.h"

namespace miravel::tts {

using namespace textchart;

namespace {

constexpr int kFromUserDictionary = names::value<"morph", "phonesAssigned", "userdict">;
constexpr int kNoPhones = names::value<"morph", "phonesAssigned", "no">;
constexpr int kRoot = names::value<"morph", "name", "root">;

bool isY(int k) { return k == key('y') || k == key('Y'); }

// The letters a..b: whether they hold a vowel ("y" counting) and are not "y" alone.
bool lettersWithVowel(RuleProgram& p, SyncNode* a, SyncNode* b) {
  bool vowel = false, onlyY = true, any = false;
  for (TokenNode* t = tokenRight(a, kStreamInp); t && !reached(p, t->start, b); t = tokenRight(t->end, kStreamInp)) {
    // One token that is not a letter, such as a digit, rejects the whole stretch, whatever vowels
    // it holds.
    if (!isLetter(p, t)) return false;
    any = true;
    const int k = keyOf(p, t);
    vowel = vowel || isY(k) || fieldOf(p, t, kInpLetterType) == kVowel;
    onlyY = onlyY && isY(k);
  }
  // An empty stretch fails too. "by" passes through its "y", while "y", "yy" and "brr" fail.
  return any && vowel && !onlyY;
}

}  // namespace

int testHasVowel(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    // In module 5 this fails for any text, so useUserDictionaryEntry puts back every entry there
    // that is not phonetic input.
    if (moduleIs(p, {5})) return kProcFailure;
    return lettersWithVowel(p, at(p, start), at(p, end)) ? kProcSuccess : kProcFailure;
  });
}

int restoreUserDictionaryKey(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& volume) {
  return textProcedure(p, [&](RuleFrame&) {
    restoreDictionaryKey(p, volume, start, end);
    // The volumes are compared by value, so the flag reports that an abbreviation's own text is
    // back in place.
    if (volume.value == p.abbreviationVolumeNumber.value) putShort(p, p.abbreviationKeyRestored, 1);
    return kProcSuccess;
  });
}

int lookupWordDictionaries(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    if (!moduleIs(p, {1})) return kProcFailure;
    MarkCell a = start, b = end;
    if (wordclass::lookupWordExceptions(p, a, b) == kProcSuccess) return kProcSuccess;
    // The first lookup may have moved its marks, so the second starts again from the caller's
    // positions.
    a = start, b = end;
    return wordclass::lookupExceptionDictionaries(p, a, b) == kProcSuccess ? kProcSuccess : kProcFailure;
  });
}

int insertUserDictionaryMorph(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    putShort(p, p.dictionaryHit, 1);
    MarkCell a = start, b = end;
    lowercaseLetters(p, a, b);
    ShortCell root(static_cast<std::int16_t>(kRoot));
    // When a root morph is requested, the other dictionaries are not consulted, and the mark on
    // the morph lets useUserDictionaryEntry recognise the word and refuse a second lookup.
    if (p.rootMorphRequest.value == 1) {
      setSpanFromMarks(p, start, end);
      insertValueToken(p, kStreamMorph, root, 0);
      spanSetEnumField(p, kStreamMorph, kPhonesAssigned, kFromUserDictionary, start, end);
      return kProcSuccess;
    }
    // The entry's spelling gets a chance in the ordinary dictionaries before it is treated as an
    // unknown word.
    if (lookupWordDictionaries(p, start, end) == kProcSuccess) return kProcSuccess;
    // Morph tokens already lying in the span are removed first, so that the one root inserted next
    // covers the whole word. It is marked as having no phones yet.
    spanDelete(p, kStreamMorph, start, end);
    setSpanFromMarks(p, start, end);
    insertValueToken(p, kStreamMorph, root, 0);
    spanSetEnumField(p, kStreamMorph, kPhonesAssigned, kNoPhones, start, end);
    return kProcSuccess;
  });
}

int useUserDictionaryEntry(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    // A word that already has a dictionary hit is not looked up again, so an entry's replacement
    // text is not itself replaced.
    if (p.userDictionaryFlag.value == 0 || p.dictionaryHit.value == 1) return kProcFailure;
    TokenNode* morph = tokenRight(at(p, start), kStreamMorph);
    if (morph && fieldOf(p, morph, kPhonesAssigned) == kFromUserDictionary) return kProcFailure;
    if (applyUserDictionary(p, p.wordVolumeNumber, start, end) != 0) return kProcFailure;
    MarkCell first = start;
    // Phonetic input is recognised before the vowel test, which would reject it at the first token
    // that is not a letter.
    if (testPhoneticInputStart(p, first) == kProcSuccess) {
      MarkCell a = start, b = end;
      if (pronunciation::convertPhoneticInput(p, a, b) != kProcSuccess) {
        // The host has already put the entry into the text, so each failure from here on must
        // restore the original word before returning.
        restoreUserDictionaryKey(p, start, end, p.wordVolumeNumber);
        return kProcFailure;
      }
    } else if (testHasVowel(p, start, end) != kProcSuccess) {
      restoreUserDictionaryKey(p, start, end, p.wordVolumeNumber);
      return kProcFailure;
    } else {
      insertUserDictionaryMorph(p, start, end);
    }
    // insertUserDictionaryMorph has set this already; the phonetic branch relies on this line.
    putShort(p, p.dictionaryHit, 1);
    putShort(p, p.wordFromUserDictionary, 1);
    return kProcSuccess;
  });
}

int lookupAbbreviationUserDictionary(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    if (p.userDictionaryFlag.value == 0) return kProcFailure;
    if (applyUserDictionary(p, p.abbreviationVolumeNumber, start, end) != 0) return kProcFailure;
    // Every word of the entry (letters between blanks and hyphens) must be one that can be said.
    SyncNode* b = at(p, end);
    SyncNode* n = at(p, start);
    while (!reached(p, n, b)) {
      SyncNode* wordStart = n;
      TokenNode* t = tokenRight(n, kStreamInp);
      while (t && !reached(p, n, b) && !oneOf(keyOf(p, t), {kSpace, kHyphen})) {
        n = t->end;
        t = tokenRight(n, kStreamInp);
      }
      // Two blanks in a row give an empty stretch, which is skipped. In "doctor x-ray" the "x" has
      // no vowel, so the whole entry is undone, not just that word.
      if (n != wordStart && !lettersWithVowel(p, wordStart, n)) {
        restoreUserDictionaryKey(p, start, end, p.abbreviationVolumeNumber);
        return kProcFailure;
      }
      // Ends the loop at the last word, where there is no separator to step over.
      if (!t || reached(p, n, b)) break;
      n = t->end;  // over the blank or hyphen
    }
    MarkCell a = start, e = end;
    lowercaseLetters(p, a, e);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
