// Dictionary lookups and morph insertion: what a lookup asks of the exception rule sets and of the user
// dictionary, how a match becomes a root morph, and the stem shape tests.
#include "miravel/tts/program/wordclass/dictionary_lookups.h"

#include <string_view>

#include "miravel/tts/program/exceptions/services.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace stems;

bool variantIsDefault(RuleProgram& p) { return p.pronunciationVariant.value == p.defaultVariant.value; }

// Consonants, "ie", then "d", "r" or "st": the whole span (tied, priest).
bool consonantsIeEnding(const Stem& s) {
  std::size_t i = s.consonantRun(0);
  if (!s.startsWith("ie", i)) return false;
  std::string_view rest = std::string_view(s.text()).substr(i + 2);
  return rest == "d" || rest == "r" || rest == "st";
}

// Read leftwards: "e", "l" or "r", one or more consonants other than "r" and "l", then a letter that is not
// a consonant (table, acre; not marble, whose consonants reach an "r").
bool syllabicLeEnding(const Stem& s) {
  const std::string& t = s.text();
  std::size_t n = t.size();
  if (n < 4 || t[n - 1] != 'e' || (t[n - 2] != 'l' && t[n - 2] != 'r')) return false;
  std::size_t i = n - 3, run = 0;
  while (s.isConsonant(i) && t[i] != 'r' && t[i] != 'l') {
    ++run;
    if (i == 0) return false;
    --i;
  }
  return run > 0 && s.isLetter(i) && !s.isConsonant(i);
}

// Consonants, one vowel nucleus, consonants and at most one final "e".
bool plainSyllable(const Stem& s) {
  const std::string& t = s.text();
  const std::size_t i = s.consonantRun(0);
  if (i >= t.size()) return false;
  auto codaFollows = [&](std::size_t j) {
    j += s.consonantRun(j);
    return j == t.size() || (j + 1 == t.size() && t[j] == 'e');
  };
  if (s.isVowel(i) && s.startsWith("y", i + 1) && codaFollows(i + 2)) return true;
  for (std::string_view pair : {"ai", "ea", "oa"})
    if (s.startsWith(pair, i) && !s.startsWith("nn", i + 2) && codaFollows(i + 2)) return true;
  for (std::string_view pair : {"oo", "ou", "ee", "ie"})
    if (s.startsWith(pair, i) && codaFollows(i + 2)) return true;
  return (s.isVowel(i) || (s.isLetter(i) && t[i] == 'y')) && codaFollows(i + 1);
}

}  // namespace

int lookupMorphPronunciation(RuleProgram& p, MarkCell& from, MarkCell& to) {
  return runProcedure(p, [&](RuleFrame&) {
    if (p.dictionaryLookupFlag.value == 0) return kProcFailure;
    assignVariable(p, p.dictionaryLookupFlag, 0);
    return lookupExceptionDictionaries(p, from, to);
  });
}

int lookupWordExceptions(RuleProgram& p, MarkCell& from, MarkCell& to) {
  return runProcedure(p, [&](RuleFrame&) {
    // The user dictionary is asked first; its entry has placed its own morph.
    if (text::useUserDictionaryEntry(p, from, to) == kProcSuccess) return kProcSuccess;
    if (exceptions::functionWordExceptionRuleSet(p, from, to) != kProcSuccess &&
        exceptions::contextWordRuleSet(p, from, to) != kProcSuccess)
      return kProcFailure;
    insertDictionaryMorph(p, from, to, p.wordLookupKind);
    return kProcSuccess;
  });
}

int lookupExceptionDictionaries(RuleProgram& p, MarkCell& from, MarkCell& to) {
  return runProcedure(p, [&](RuleFrame&) {
    auto known = [&](auto& set) { return set(p, from, to) == kProcSuccess; };
    MarkCell wordStart = p.wordStartMark, wordEnd = p.wordEndMark;
    bool found = (variantIsDefault(p) && known(exceptions::priorityExceptionRuleSet)) ||
                 known(exceptions::exceptionRuleSetAC) || known(exceptions::exceptionRuleSetDF) ||
                 known(exceptions::exceptionRuleSetGO) || known(exceptions::exceptionRuleSetPR) ||
                 known(exceptions::exceptionRuleSetST) || known(exceptions::exceptionRuleSetUZ) ||
                 known(exceptions::personNameRuleSet) || known(exceptions::placeNameRuleSet) ||
                 exceptions::homographRuleSet(p, from, to, wordStart, wordEnd) == kProcSuccess;
    if (!found) return kProcFailure;
    insertDictionaryMorph(p, from, to, p.rootLookupKind);
    return kProcSuccess;
  });
}

int insertDictionaryMorph(RuleProgram& p, MarkCell& from, MarkCell& to, ShortCell& kind) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    if (p.wordAnalysisPhase.value == 1) {
      // The first walk only records the match; the pronunciation phase looks it up again.
      std::int32_t origin = kind.value == p.rootLookupKind.value ? phones<"rootdict"> : phones<"worddict">;
      if (insertMorph(p, from, to, kRoot, origin) != 0) return kProcFailure;
    } else {
      if (chart::fieldOf(p, morphStartingAt(markNode(p, from)), kMorphName) != kRoot &&
          insertMorph(p, from, to, kRoot) != 0)
        return kProcFailure;
      if (setMorphField(p, from, to, kPhonesAssigned, phones<"dict">) != 0) return kProcFailure;
    }
    assignVariable(p, p.dictionaryHit, 1);
    return kProcSuccess;
  });
}

int insertRootMorph(RuleProgram& p, MarkCell& from, MarkCell& to) {
  return runProcedure(p, [&](RuleFrame&) {
    if (p.dictionaryHit.value == 1) return kProcSuccess;
    if (p.wordAnalysisPhase.value == 1) return insertMorph(p, from, to, kRoot) == 0 ? kProcSuccess : kProcFailure;
    if (lookupMorphPronunciation(p, from, to) == kProcSuccess) return kProcSuccess;
    return insertMorph(p, from, to, kRoot, phones<"no">) == 0 ? kProcSuccess : kProcFailure;
  });
}

int testStemLetters(RuleProgram& p, MarkCell& from, MarkCell& to) {
  return runProcedure(p, [&](RuleFrame&) {
    Stem s(p, from, &to);
    if (s.startsWith("mc") || !s.complete()) return kProcFailure;
    if (consonantsIeEnding(s) || syllabicLeEnding(s)) return kProcFailure;
    return plainSyllable(s) ? kProcSuccess : kProcFailure;
  });
}

int testMorphType(RuleProgram& p, MarkCell& stemEnd, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("word"));
    setSpanStart(p, wordEnd);
    if (gotoStreamLeft(p, kStreamMorph) != 0) return kProcSuccess;
    Cursor& cursor = p.cursorBlock->cursor;
    // A step that cannot be taken leaves the cursor where it stood.
    auto pass = [&] {
      Cursor before = cursor;
      if (advanceToken(p) == 0) return true;
      cursor = before;
      return false;
    };
    while (testField(p, kStreamMorph, kMorphType, type<"clitic">) == 0 && pass()) {
    }
    if (testField(p, kStreamMorph, kMorphName, kSuf) == 0) pass();
    storeCursor(p, stemEnd);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
