// The letter-to-sound stage: the root morphs without phones converted letter by letter, after their
// British spellings were normalised and looked up again; repeated consonant phones merged; the phone
// positions left empty removed.
#include "miravel/tts/program/pronunciation/letter_to_sound_stage.h"

#include "letter_rule_table.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/pronunciation/consonant_letter_rules.h"
#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "miravel/tts/program/pronunciation/vowel_letter_rules.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

// Gives phones to the root morphs that have none and tidies the phone stream afterwards. The stage
// walks the word's morphs; for a root still marked as unassigned it normalises the spelling, which
// also repeats the dictionary lookup, and converts the letters if the dictionary did not supply
// phones. Conversion goes left to right, with the current letter held between two shared marks
// that the letter procedures read and may move. Empty phone positions are removed once, after the
// last morph, since letters may leave no phone behind.
constexpr std::int32_t kNo = names::value<"morph", "phonesAssigned", "no">;
constexpr std::int32_t kDict = names::value<"morph", "phonesAssigned", "dict">;
constexpr std::int32_t kVowelLetter = names::value<"inp", "letter_type", "vow">;

// Pairs a lower-case letter with its conversion procedure. The procedure gets no position as an
// argument: convertLetters sets phoneStartMark and phoneEndMark before calling it.
struct LetterProcedure {
  char letter;
  int (*procedure)(RuleProgram&);
};
constexpr LetterProcedure kVowels[] = {
    {'a', letterRulesA}, {'e', letterRulesE}, {'i', letterRulesI}, {'o', letterRulesO}, {'u', letterRulesU},
};
// The consonant letters and their procedures; f and v the stage writes itself.
constexpr LetterProcedure kConsonants[] = {
    {'b', letterRulesB}, {'c', letterRulesC}, {'d', letterRulesD}, {'g', letterRulesG}, {'h', letterRulesH},
    {'j', letterRulesJ}, {'k', letterRulesK}, {'l', letterRulesL}, {'m', letterRulesM}, {'n', letterRulesN},
    {'p', letterRulesP}, {'q', letterRulesQ}, {'r', letterRulesR}, {'s', letterRulesS}, {'t', letterRulesT},
    {'w', letterRulesW}, {'x', letterRulesX}, {'y', letterRulesY}, {'z', letterRulesZ},
};

// Does nothing when the position is already on the phone stream or the mark has no node.
void bindToPhones(RuleProgram& p, const MarkCell& m) {
  SyncNode* n = markNode(p, m);
  if (n && !n->takesPart(kStreamPhone)) {
    setSpanStart(p, m);
    bindSpanStartToStream(p, kStreamPhone);
  }
}

void removeFromPhones(RuleProgram& p, SyncNode* n) {
  setSpanStart(p, markAt(p, n));
  removeSpanStartBoundary(p, kStreamPhone);
}

// Writes over the span from phoneStartMark to phoneEndMark, so both marks must be set for the
// current letter first.
void writeOnePhone(RuleProgram& p, std::int32_t name) {
  const auto key = static_cast<std::uint8_t>(name);
  setSpanFromMarks(p, p.phoneStartMark, p.phoneEndMark);
  replaceKeys(p, kStreamPhone, 1, &key, 0);
}

// A phone that repeats the one before it in the morph is kept once: the first goes, and the position
// between them with it.
void mergeRepeatedPhone(RuleProgram& p) {
  SyncNode* at = markNode(p, p.phoneStartMark);
  // A morph boundary at this position stops the merge, so equal phones on both sides of it are
  // both kept.
  if (!at || at->takesPart(kStreamMorph) || !at->takesPart(kStreamPhone)) return;
  TokenNode* next = nextToken(at, kStreamPhone);
  TokenNode* last = tokenEndingAt(at, kStreamPhone);
  // Only the phone names are compared. If the second letter of a double "ll" writes the same phone
  // again, the earlier phone is deleted and the new one stays.
  if (!next || !last || keyOf(p, last) != keyOf(p, next)) return;
  MarkCell from = markAt(p, last->start), to = p.phoneStartMark;
  deletePhonesAndEnd(p, from, to);
}

// The letters of the morph, one procedure each (or one for the letters it takes together).
void convertLetters(RuleProgram& p) {
  assignMark(p, p.phoneStartMark, p.morphStartMark);
  SyncNode* end = markNode(p, p.morphEndMark);
  SyncNode* at = markNode(p, p.phoneStartMark);
  while (at && at != end && before(p, at, end)) {
    TokenNode* letter = at->takesPart(kStreamInp) ? tokenStartingAt(at, kStreamInp) : nullptr;
    // No letter starts at this node, so the walk steps along the chain and takes the start mark
    // with it.
    if (!letter) {
      at = at->chainNext;
      assignMark(p, p.phoneStartMark, markAt(p, at));
      continue;
    }
    // Preset to the end of this one letter. A procedure that takes several letters together moves
    // the mark further, and the loop continues from wherever it stands.
    assignMark(p, p.phoneEndMark, markAt(p, letter->end));
    const unsigned char c = characterOf(p, letter);
    // The letter_type field picks the branch, not the character. Repeats are merged in the
    // consonant branch alone, so equal vowel phones next to each other stay.
    if (fieldOf(p, letter, chart::kInpLetterType) == kVowelLetter) {
      // Upper-case and accented vowels get no phone.
      for (const LetterProcedure& k : kVowels)
        if (k.letter == c) {
          k.procedure(p);
          break;
        }
    } else {
      if (c == 'f') writeOnePhone(p, phone<"f">);
      else if (c == 'v') writeOnePhone(p, phone<"v">);
      for (const LetterProcedure& k : kConsonants)
        if (k.letter == c) {
          k.procedure(p);
          break;
        }
      mergeRepeatedPhone(p);
    }
    // The mark is read again because the procedure may have moved it. Reaching the morph end, or a
    // mark that has no node, finishes the loop.
    SyncNode* next = markNode(p, p.phoneEndMark);
    if (!next || !before(p, next, end)) break;
    assignMark(p, p.phoneStartMark, p.phoneEndMark);
    at = next;
  }
}

}  // namespace

int pronStageLetterToSound(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    MarkCell walkEnd;
    markToLastSync(p, wordStart, kStreamMorph, true, p.morphStartMark);
    markToLastSync(p, wordEnd, kStreamMorph, true, walkEnd);
    SyncNode* stop = markNode(p, walkEnd);
    SyncNode* wordEndNode = markNode(p, wordEnd);
    SyncNode* at = markNode(p, p.morphStartMark);
    while (at && stop && at != stop && before(p, at, stop)) {
      TokenNode* m = at->takesPart(kStreamMorph) ? tokenStartingAt(at, kStreamMorph) : nullptr;
      // Prefixes, suffixes and roots whose phones are already assigned are stepped over unchanged.
      bool convert = m && keyOf(p, m) == morph<"root"> && fieldOf(p, m, kPhonesAssigned) == kNo;
      if (convert) {
        assignMark(p, p.morphEndMark, markAt(p, m->end));
        MarkCell a = p.morphStartMark, b = p.morphEndMark;
        wordclass::testRePrefix(p, a, b);
        normalizeSpellingVariants(p, wordStart, wordEnd);
        // The token is fetched again because the rewrite edits the chart and the lookup may have
        // assigned phones. A root now marked as coming from the dictionary is not converted by
        // letters.
        m = tokenStartingAt(markNode(p, p.morphStartMark), kStreamMorph);
        convert = m && fieldOf(p, m, kPhonesAssigned) != kDict;
      }
      if (convert) {
        // Must precede the conversion, so that the letter rules run with the cleared class.
        if (p.rootLookupState.value > 1) assignVariable(p, p.originClass, 0);
        convertLetters(p);
        // The morph's last letters may have written no phone, so its end is put on the phone
        // stream explicitly.
        bindToPhones(p, p.morphEndMark);
        SyncNode* morphEnd = markNode(p, p.morphEndMark);
        if (morphEnd == wordEndNode) break;
        assignMark(p, p.morphStartMark, p.morphEndMark);
        at = morphEnd;
        continue;
      }
      // On to the start of the next morph token.
      at = m ? m->end : at->chainNext;
      // Passes nodes where no morph begins, so the mark lands on the start of a morph or the walk
      // ends.
      while (at && at != stop && !(at->takesPart(kStreamMorph) && tokenStartingAt(at, kStreamMorph)))
        at = at->chainNext;
      if (at) assignMark(p, p.morphStartMark, markAt(p, at));
    }
    removeEmptyPhoneNodes(p, wordStart, wordEnd);
    return kProcSuccess;
  });
}

int normalizeSpellingVariants(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  (void)wordStart;
  (void)wordEnd;
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    const MorphLetters m(p);
    const std::string& w = m.text;
    const int n = m.size();
    auto endsWith = [&](const char* tail) {
      const std::string t(tail);
      return w.size() >= t.size() && w.compare(w.size() - t.size(), t.size(), t) == 0;
    };
    enum { our, re, yse } kind;
    int ending = 0;   // the ending's first letter
    int changed = 0;  // the letter the rewrite starts at: the u of "our", the r of "re", the s of "yse"
    // Endings are tested on the root's letters, with indices from 0. "colour" has n = 6, so the
    // ending starts at 3 and the u to delete is at 4, giving "color".
    if (endsWith("our")) {
      kind = our, ending = n - 3;
    } else if (endsWith("ourous")) {
      kind = our, ending = n - 6;
    } else if (endsWith("ourit")) {
      kind = our, ending = n - 5;
    } else if (endsWith("re") && n >= 3 && !m.vowel(n - 3)) {
      kind = re, ending = n - 2;
    } else if (endsWith("yse") && m.consonant(n - 4)) {
      kind = yse, ending = n - 3;
    } else {
      return kProcFailure;
    }
    changed = kind == our ? ending + 1 : kind == re ? ending : ending + 1;
    // One or more consonant letters before the ending, after a vowel letter or y.
    int k = ending - 1;
    while (k >= 0 && m.consonant(k)) --k;
    // Short words are protected here. In "four" the f is the lone letter before the ending, k runs
    // down to -1 and the spelling is left alone; in "colour" k stops at the o and the rewrite goes
    // on.
    if (k == ending - 1 || k < 0 || !(m.vowel(k) || m.at(k) == 'y')) return kProcFailure;
    auto letterStart = [&](int i) { return markAt(p, m.letters[static_cast<std::size_t>(i)]->start); };
    auto letterEnd = [&](int i) { return markAt(p, m.letters[static_cast<std::size_t>(i)]->end); };
    if (kind == our) {
      // A spelling on the kept list is not changed but still goes on to the dictionary lookup
      // below.
      if (!lettersInKeyList(p, p.morphStartMark, p.morphEndMark, lists::ourSpellingsKept)) {
        MarkCell a = letterStart(changed), b = letterEnd(changed);
        text::deleteInputSpan(p, a, b);
      }
    } else if (kind == re) {
      static constexpr auto kEr = keys::letters("er");
      const bool afterB = m.at(ending - 1) == 'b';
      // The two lists work in opposite senses: after b a word must be listed to be rewritten,
      // after another letter it is rewritten unless listed. An unlisted word after b also skips
      // the lookup.
      const bool rewrite = afterB ? lettersInKeyList(p, p.morphStartMark, p.morphEndMark, lists::reSpellingsAfterB)
                                  : !lettersInKeyList(p, p.morphStartMark, p.morphEndMark, lists::reSpellingsKept);
      if (afterB && !rewrite) return kProcFailure;
      if (rewrite) {
        // Both letters of "re" are covered, as "er" replaces them in one step.
        setSpanFromMarks(p, letterStart(changed), letterEnd(changed + 1));
        replaceKeys(p, kStreamInp, kEr.count, kEr.bytes, 0);
      }
    } else {
      static constexpr auto kZ = keys::letters("z");
      setSpanFromMarks(p, letterStart(changed), letterEnd(changed));
      replaceKeys(p, kStreamInp, kZ.count, kZ.bytes, 0);
    }
    // Set before the lookup, which runs on the spelling as it now stands. The stage learns the
    // outcome from the morph's phonesAssigned field, not from this procedure's result.
    assignVariable(p, p.dictionaryLookupFlag, 1);
    MarkCell a = p.morphStartMark, b = p.morphEndMark;
    wordclass::lookupExceptionDictionaries(p, a, b);
    return kProcSuccess;
  });
}

int removeEmptyPhoneNodes(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("word"));
    assignMark(p, p.phoneStartMark, wordStart);
    SyncNode* end = markNode(p, wordEnd);
    SyncNode* at = markNode(p, wordStart);
    while (at && end && at != end && before(p, at, end)) {
      // The forward link on the phone stream tells three cases apart: null when the node is not on
      // that stream, a token when a phone starts here, and another position when nothing lies
      // between the two.
      ChartNode* f = at->takesPart(kStreamPhone) ? at->fwd[kStreamPhone] : nullptr;
      if (!f) {
        at = nodeAtOrAfter(at->chainNext, kStreamPhone);
      } else if (!f->isSync) {
        at = asToken(f)->end;
      } else {
        SyncNode* next = asSync(f);
        assignMark(p, p.phoneEndMark, markAt(p, next));
        // Finds whether a morph fills exactly this empty stretch and which morph follows it.
        TokenNode* suffix = at->takesPart(kStreamMorph) ? tokenStartingAt(at, kStreamMorph) : nullptr;
        TokenNode* after = suffix && suffix->end == next ? tokenStartingAt(next, kStreamMorph) : nullptr;
        if (suffix && keyOf(p, suffix) == morph<"suf"> && after && after->end == end) {
          at = next;  // an empty suffix before the word's last morph keeps both positions
        } else if (next->takesPart(kStreamMorph)) {
          // The right position is a morph boundary and must survive, so the left one goes.
          removeFromPhones(p, at);
          at = next;
        } else {
          // The walk stays at the same node, so a run of empty positions shrinks by one each turn:
          // with A, B and C empty in a row, B goes first and A is then compared with C.
          removeFromPhones(p, next);
        }
      }
      if (at) assignMark(p, p.phoneStartMark, markAt(p, at));
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
