// Letters and apostrophes: abbreviations, case, plural suffixes, spelled words and quotation marks.
#include "miravel/tts/program/text/letters.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/text/input_procedures.h"
#include "miravel/tts/program/text/text_tests.h"
#include "miravel/tts/runtime/lookup.h"
#include "text_chart.h"

namespace miravel::tts {
using namespace textchart;

namespace {

constexpr int kAbbreviationSet = 19;

// Returns n itself when no letter stands there. expandAbbreviation relies on that equality to see
// that nothing follows a period.
SyncNode* endOfLetters(RuleProgram& p, SyncNode* n) {
  for (TokenNode* t = tokenRight(n, kStreamInp); isLetter(p, t); t = tokenRight(n, kStreamInp)) n = t->end;
  return n;
}

// Changes only the type field of this one token and leaves its key alone, so an apostrophe whose
// type is cleared can still be recognised by key.
void setCharacterType(RuleProgram& p, TokenNode* t, int type) {
  MarkCell a, b;
  setMarkNode(p, a, t->start);
  setMarkNode(p, b, t->end);
  setSpan(p, a, b);
  setEnumFieldInSpan(p, kStreamInp, kInpCharType, type, 0);
}

// The letters a..b are a key of the abbreviation rule set (an index lookup; nothing is expanded).
bool abbreviationKey(RuleProgram& p, SyncNode* a, SyncNode* b) {
  // The answer leaves through this variable because the procedure itself reports success whether
  // or not the key was found. The lookup answers 0 for a hit.
  bool found = false;
  runProcedure(p, [&](RuleFrame&) {
    setSpan(p, markAt(p, a), markAt(p, b));
    found = ruleLookupIndexedSet(p, kAbbreviationSet, nullptr, nullptr) == 0;
    return kProcSuccess;
  });
  return found;
}

bool isKey(const RuleProgram& p, const TokenNode* t, char lower) {
  // Expects a lower case letter from a to z and matches both cases: for 's' the second comparison
  // is with 's' - 'a' + 'A', which is 'S'.
  const int k = keyOf(p, t);
  return k == key(lower) || k == key(static_cast<char>(lower - 'a' + 'A'));
}

}  // namespace

int spellLetters(RuleProgram& p, MarkCell& start, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    // The spell mode is put back to 0 afterwards, not to its former value, so a caller cannot keep
    // another mode across this call. The start goes in as a copy, so the caller's start mark stays
    // where it was.
    putShort(p, p.spellMode, 2);
    MarkCell from = start;
    speakCharacterNames(p, from, q);
    putShort(p, p.spellMode, 0);
    return kProcSuccess;
  });
}

int setLetterNameClass(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    if (moduleIs(p, {1})) setWordTemplateField(p, chart::kWordSubcat, names::value<"word", "subcat", "letname">);
    return kProcSuccess;
  });
}

int applyAbbreviationEnd(RuleProgram& p, MarkCell& q, MarkCell& s, MarkCell& r) {
  return textProcedure(p, [&](RuleFrame&) {
    // Takes a split-off suffix back into the word. After a split in handleLetters q and s both
    // stand at the end of the stem and r after the suffix, so q moves on to r. If a later step has
    // moved q, as joining a hyphenated prefix can, the marks differ and q stands. A null r means
    // that there was no suffix.
    if (markNode(p, r) && markNode(p, q) == markNode(p, s)) q = r;
    return kProcSuccess;
  });
}

int testDriveLetterContext(RuleProgram& p, MarkCell& start) {
  return textProcedure(p, [&](RuleFrame&) {
    MarkCell from, to;
    if (testPhraseInitialWord(p, start, from, to) != kProcSuccess) return kProcFailure;
    return spanInKeyList(p, kStreamInp, from, to, lists::driveLetterWords) == 0 ? kProcSuccess : kProcFailure;
  });
}

// Turns a form like "car(s)" into "cars": with q after "car", the tokens "(" and ")" are deleted
// and q ends up after the "s". Without a bracket at q, without one of the three endings, or when
// the word goes on after ")", the text and q stay as they are.
int joinParenthesisedSuffix(RuleProgram& p, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    if (!moduleIs(p, {1})) return kProcSuccess;
    SyncNode* open = at(p, q);
    if (keyRight(p, open) != kOpenParen) return kProcSuccess;
    SyncNode* suffix = afterToken(open);
    SyncNode* close = nullptr;
    // The closing bracket has to follow the ending at once, so "(some)" matches none of the three
    // although it starts with "s".
    for (const char* s : {"s", "es", "ed"})
      if (SyncNode* e = nullptr; textRight(p, suffix, s, &e) && keyRight(p, e) == kCloseParen) {
        close = e;
        break;
      }
    if (!close || !endsWord(p, afterToken(close))) return kProcSuccess;
    SyncNode* after = afterToken(close);
    // All four positions are put into marks before the first deletion, and the end is then read
    // back from d instead of from a node taken earlier.
    MarkCell a, b, c, d;
    setMarkNode(p, a, open);
    setMarkNode(p, b, suffix);
    setMarkNode(p, c, close);
    setMarkNode(p, d, after);
    deleteInputSpanFromEnd(p, a, b);
    deleteInputSpan(p, c, d);
    SyncNode* end = at(p, d);
    // An apostrophe directly after the closing bracket is taken into the word, so
    // detachFinalApostrophe, which runs next in handleLetters, can judge it.
    if (keyRight(p, end) == kApostrophe) end = afterToken(end);
    setMarkNode(p, q, end);
    return kProcSuccess;
  });
}

// Strips apostrophes from the end of the run, one per pass, so "hello''" loses both unless a
// listed form stops it. It keeps one that follows s or S, as in "dogs'", and one that completes a
// word in finalApostropheWords. A detached apostrophe stays in the text with its type cleared, and
// q moves to before it.
int detachFinalApostrophe(RuleProgram& p, MarkCell& start, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    if (!endsWord(p, at(p, q))) return kProcSuccess;
    for (;;) {
      TokenNode* last = tokenLeft(at(p, q), kStreamInp);
      // An apostrophe that is the first token of the run is not detached, so the run cannot become
      // empty. Since a pass that does not return moves q one token to the left, the loop ends.
      if (!last || keyOf(p, last) != kApostrophe || last->start == lastSyncRight(at(p, start), kStreamInp))
        return kProcSuccess;
      TokenNode* before = tokenLeft(last->start, kStreamInp);
      if (isKey(p, before, 's') || spanInKeyList(p, kStreamInp, start, q, lists::finalApostropheWords) == 0)
        return kProcSuccess;
      setCharacterType(p, last, kUndefinedType);
      setMarkNode(p, q, last->start);
    }
  });
}

int handleSingleLetter(RuleProgram& p, MarkCell& start, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    TokenNode* t = tokenRight(at(p, start), kStreamInp);
    // Succeeds only when exactly one token lies between start and q; a longer run is refused
    // before anything is changed.
    if (!t || !joinedBySyncLinks(t->end, at(p, q), kStreamInp)) return kProcFailure;
    MarkCell from = start;
    speakCharacterNames(p, from, q);
    // handlePeriodAfterWord also takes the end of a suffix; a single letter has none, so it gets a
    // copy of the null mark.
    MarkCell none = p.nullMark;
    // The colon is considered only when no period was handled. It is then taken into the word if
    // the word found by testDriveLetterContext is in its list.
    if (handlePeriodAfterWord(p, start, q, none) != kProcSuccess && keyRight(p, at(p, q)) == key(':') &&
        testDriveLetterContext(p, start) == kProcSuccess)
      setMarkNode(p, q, afterToken(at(p, q)));
    return kProcSuccess;
  });
}

// Accepts a run made wholly of capitals, at least two, with an optional final s. For "CDs" the s
// is set aside, D and C are counted, and the count of 2 is reached exactly at the start of the
// word. "McD" stops at the c with a count of 1 and fails. The last word then lies with
// invokeShouldSpellWord.
int spellUpperCaseWord(RuleProgram& p, MarkCell& start, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    if (!moduleIs(p, {1})) return kProcFailure;
    SyncNode* first = lastSyncRight(at(p, start), kStreamInp);
    SyncNode* stemEnd = at(p, q);
    TokenNode* t = tokenLeft(stemEnd, kStreamInp);
    if (isLowerLetter(p, t) && isKey(p, t, 's')) {
      stemEnd = t->start;
      t = tokenLeft(stemEnd, kStreamInp);
    }
    int capitals = 0;
    SyncNode* n = stemEnd;
    // The walk goes leftwards and must not pass the start of the word, or capitals before it would
    // be counted as well.
    while (t && isUpperLetter(p, t) && lastSyncRight(n, kStreamInp) != first) {
      ++capitals;
      n = t->start;
      t = tokenLeft(n, kStreamInp);
    }
    if (capitals < 2 || lastSyncRight(n, kStreamInp) != first) return kProcFailure;
    MarkCell stem;
    setMarkNode(p, stem, stemEnd);
    MarkCell from = start, to = stem;
    if (text::invokeShouldSpellWord(p, from, to) != kProcSuccess) return kProcFailure;
    // The naming works on a copy of the stem end and q is not touched. In handleLetters q can thus
    // still equal s, which applyAbbreviationEnd needs in order to take the plural s back in.
    MarkCell spelled = stem;
    spellLetters(p, start, spelled);
    setLetterNameClass(p);
    return kProcSuccess;
  });
}

// Works on copies and moves q and r only at the very end, so after a failure the caller's marks
// still stand. Other effects can outlast a failure: the counted run length,
// abbreviationKeyRestored, and a suffix already put into lower case.
int expandAbbreviation(RuleProgram& p, MarkCell& start, MarkCell& q, MarkCell& r) {
  return textProcedure(p, [&](RuleFrame&) {
    if (p.abbreviationFlag.value == 0) return kProcFailure;
    MarkCell end = q, suffixEnd = r;
    // handleLetters needs this count when abbreviationKeyRestored is 1: it finds the end of the
    // run again by advancing that many characters from the start.
    countCharacters(p, start, end, p.letterRunLength);
    // 2. Letter groups separated by single periods, the last period ending the form.
    MarkCell e;
    if (moduleIs(p, {1})) {
      SyncNode* n = at(p, end);
      SyncNode* groupEnd = nullptr;
      SyncNode* finalPeriodEnd = nullptr;
      // For "U.S." the first round passes "U." and finds the group "S"; the second passes the last
      // period, finds no letters and stops, with groupEnd after "S" and finalPeriodEnd after the
      // period. Two periods in a row, as in an ellipsis, do not count as part of the form.
      while (keyRight(p, n) == kPeriod && keyRight(p, afterToken(n)) != kPeriod) {
        groupEnd = n;
        finalPeriodEnd = afterToken(n);
        SyncNode* next = endOfLetters(p, finalPeriodEnd);
        if (next == finalPeriodEnd) break;  // no letters after this period: it ends the form
        n = next;                           // another group, which a period must follow
      }
      // Turns down a form such as "U.S" without its last period: there letters still follow the
      // last period seen, so e stays null and the expansion fails further down.
      if (finalPeriodEnd && endOfLetters(p, finalPeriodEnd) == finalPeriodEnd) {
        setMarkNode(p, end, groupEnd);
        setMarkNode(p, e, finalPeriodEnd);
        MarkCell from = start, stemEnd, splitEnd;
        MarkCell runEnd = end;
        // A run the abbreviation rules know with its final s ("Mrs", "Drs", "lbs") keeps it: split off,
        // the s would be said as a letter after the expansion of the rest ("mister ess").
        if (!abbreviationKey(p, at(p, start), groupEnd) &&
            text::invokeSplitPluralSuffix(p, from, runEnd, stemEnd, splitEnd) == kProcSuccess) {
          MarkCell lowerFrom = stemEnd;
          lowercaseLetters(p, lowerFrom, splitEnd);
          end = stemEnd;
          suffixEnd = splitEnd;
          // If the stem left by the split ends in a period, as it would for "M.D.s.", the end is
          // drawn back before it, so that the lookups start with the form without its period.
          if (keyLeft(p, at(p, end)) == kPeriod) setMarkNode(p, end, beforeToken(at(p, end)));
        }
      }
    }
    // 3. Only abbreviations written with a final period are expanded here.
    MarkCell probe = e;
    if (!markNode(p, e) || testWordEnd(p, probe) != kProcSuccess) return kProcFailure;
    // 4. The user's dictionary of abbreviations, with and without the period.
    MarkCell from = start;
    bool found = text::lookupAbbreviationUserDictionary(p, from, end) == kProcSuccess;
    if (!found) {
      // Cleared before the second lookup, so that a 1 found afterwards comes from that lookup and
      // not from an earlier word.
      putShort(p, p.abbreviationKeyRestored, 0);
      if (markNode(p, e) != markNode(p, end)) {
        MarkCell withPeriod = e;
        if (text::lookupAbbreviationUserDictionary(p, from, withPeriod) == kProcSuccess) {
          end = withPeriod;
          found = true;
        } else if (p.abbreviationKeyRestored.value == 1) {
          // The end is taken again from e, one token before the mark after the final period, and
          // the abbreviation rules then start from there.
          setMarkNode(p, end, beforeToken(at(p, e)));
        }
      }
    }
    // 5. The abbreviation rules.
    if (!found && text::invokeAbbreviationRuleSet(p, from, end) != kProcSuccess) return kProcFailure;
    // 6. The period after it.
    handlePeriodAfterWord(p, start, end, suffixEnd);
    q = end;
    r = suffixEnd;
    return kProcSuccess;
  });
}

// Reads one run of letters. The end of the run is found and trimmed first, then the readings are
// tried from the most specific to the most general, and the first that succeeds ends the rule. The
// mark q is the end of the word throughout, while s and r remember a plural suffix that was split
// off. Early readings leave through finish, those after the change to lower case through fold. The
// rule fails only in module 6 or when no letter stands at the mark.
int handleLetters(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    if (moduleIs(p, {6})) return kProcFailure;
    SyncNode* start = at(p, at_);
    if (!isLetter(p, tokenRight(start, kStreamInp))) return kProcFailure;
    // 1. The run of letters.
    MarkCell q, s = p.nullMark, r = p.nullMark;
    setMarkNode(p, q, endOfLetters(p, start));
    putShort(p, p.wordRequest, 1);
    // 2. Suffixes in parentheses and final apostrophes.
    joinParenthesisedSuffix(p, q);
    detachFinalApostrophe(p, at_, q);
    // The common exit: takes a split-off suffix back in and hands the end to the caller. The
    // caller's end mark is not written before this point.
    auto finish = [&] {
      if (moduleIs(p, {1})) applyAbbreviationEnd(p, q, s, r);
      end = q;
      return kProcSuccess;
    };
    // 3. A currency written in letters.
    if (!moduleIs(p, {8})) {
      MarkCell from = at_, to = q;
      // When the guard of invoke is closed this call succeeds without looking for a currency, and
      // the run is finished here with its end unchanged.
      if (text::invokeReadLetterCurrency(p, from, to) == kProcSuccess) {
        q = to;
        return finish();
      }
    }
    // 4. Letters that do not end a word are said one by one.
    if (!endsWord(p, at(p, q))) {
      spellLetters(p, at_, q);
      return finish();
    }
    // 5. An abbreviation with a final period.
    if (expandAbbreviation(p, at_, q, r) == kProcSuccess) return finish();
    // The abbreviation attempt has failed, but its dictionary lookup may have touched the text, so
    // q is set afresh from the start of the run and the length counted before the lookup.
    if (p.abbreviationKeyRestored.value == 1) advanceCharacters(p, at_, q, p.letterRunLength);
    // 6. Lower case, the case kept in letcase.
    lowercaseLetters(p, at_, q);
    // 7. A plural suffix.
    if (moduleIs(p, {1})) {
      MarkCell from = at_, runEnd = q, stemEnd, suffixEnd;
      if (text::invokeSplitPluralSuffix(p, from, runEnd, stemEnd, suffixEnd) == kProcSuccess) {
        q = stemEnd;
        // Keeps the end of the stem as it was at the split, so that finish can tell whether a
        // later reading has moved q.
        s = stemEnd;
        r = suffixEnd;
      }
    }
    // Accents are folded only after a reading has been chosen, and only from the start to q; a
    // split-off suffix lies beyond q and is not included.
    auto fold = [&] {
      MarkCell from = at_, to = q;
      text::invokeFoldAccentedLetters(p, from, to);
      return finish();
    };
    // 8 to 10. Capitals said one by one, hyphenated prefixes, a single letter.
    if (spellUpperCaseWord(p, at_, q) == kProcSuccess) return fold();
    if (moduleIs(p, {1})) {
      MarkCell from = at_, to = q;
      if (text::joinHyphenatedPrefix(p, from, to) == kProcSuccess) {
        q = to;  // the joined word
        return fold();
      }
    }
    if (handleSingleLetter(p, at_, q) == kProcSuccess) return fold();
    // 11. A run without a vowel or glide is said letter by letter.
    if (!moduleIs(p, {6})) {
      bool voiced = false;
      // Both ends go through lastSyncRight, as does n after each letter, so the comparison with
      // stop holds even where several nodes stand at one place.
      SyncNode* n = lastSyncRight(at(p, at_), kStreamInp);
      SyncNode* stop = lastSyncRight(at(p, q), kStreamInp);
      for (TokenNode* t = tokenRight(n, kStreamInp); t && n != stop; t = tokenRight(n, kStreamInp)) {
        const std::int32_t type = fieldOf(p, t, kInpLetterType);
        voiced = voiced || type == kVowel || type == kGlide;
        n = lastSyncRight(t->end, kStreamInp);
      }
      // A run such as "pst" has no vowel or glide and is spelled out; a single vowel or glide is
      // enough to leave the run as a word.
      if (!voiced) spellLetters(p, at_, q);
    }
    return fold();
  });
}

int handleApostrophe(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* start = at(p, at_);
    TokenNode* mark = tokenRight(start, kStreamInp);
    if (keyOf(p, mark) != kApostrophe) return kProcFailure;
    MarkCell q;
    setMarkNode(p, q, mark->end);
    // 1. A lone apostrophe between spaces is said by name.
    const bool spaceBefore =
        keyLeft(p, start) == kSpace || joinedBySyncLinks(start, at(p, p.chartStartMark), kStreamInp);
    const bool spaceAfter =
        keyRight(p, mark->end) == kSpace || joinedBySyncLinks(mark->end, at(p, p.inputEndMark), kStreamInp);
    if (spaceBefore && spaceAfter) {
      MarkCell from = at_;
      speakCharacterNames(p, from, q);
      end = q;
      return kProcSuccess;
    }
    // 2. A contraction that starts with the apostrophe, or the closing one of a quoted word.
    if (moduleIs(p, {1})) {
      SyncNode* r = endOfLetters(p, mark->end);
      // At least one letter must follow the apostrophe and the run must end a word; otherwise the
      // mark is treated as a quotation mark.
      if (r != mark->end && endsWord(p, r)) {
        MarkCell rm;
        setMarkNode(p, rm, r);
        // The span includes the apostrophe, so the list is searched for the whole form, such as
        // "'tis". Only the letters after it are put into lower case, and the rule consumes the
        // complete form.
        if (spanInKeyList(p, kStreamInp, at_, rm, lists::apostropheContractions) == 0) {
          MarkCell from = q;
          lowercaseLetters(p, from, rm);
          putShort(p, p.wordRequest, 1);
          end = rm;
          return kProcSuccess;
        }
        // For a word in single quotes such as 'hello' the closing mark is the last token of the
        // run. Its type is cleared here together with that of the opening one, yet the end is set
        // only after the opening mark, so the word itself is still to be read.
        TokenNode* last = tokenLeft(r, kStreamInp);
        if (last && keyOf(p, last) == kApostrophe && last != mark) setCharacterType(p, last, kUndefinedType);
      }
    }
    // 3. A quotation mark.
    setCharacterType(p, mark, kUndefinedType);
    end = q;
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
