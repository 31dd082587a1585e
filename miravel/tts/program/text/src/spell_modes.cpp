// Spell modes, phonetic input, dot and star, and words replaced through the dictionaries.
#include "miravel/tts/program/text/spell_modes.h"

#include "miravel/tts/program/host.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/pronunciation.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/text/text_tests.h"
#include "text_chart.h"

namespace miravel::tts {

using namespace textchart;

namespace {

// Decides when input is said character by character and when a word is replaced through the
// dictionaries. The shared spellMode steers this: 0 is off, 2 names everything up to the next
// space, and other values stop at punctuation as well. handlePhoneticInput deals with text after a
// backtick and falls back to spelling it. spellDotAndStar and replaceWordByDictionary both set
// pendingBoundaryMark, and outside module 5 a mark already set there keeps replaceWordByDictionary
// from running.
constexpr int kEscaped = names::value<"inp", "afterslash", "yes">;
constexpr int kStar = key('*');
constexpr int kCloseGuillemet = key('\xBB');

bool atInputEnd(RuleProgram& p, SyncNode* n) { return joinedBySyncLinks(n, at(p, p.inputEndMark), kStreamInp); }

// The first space right of n (n itself when one stands there), or the input end.
SyncNode* nextSpace(RuleProgram& p, SyncNode* n) {
  while (n && !atInputEnd(p, n) && keyRight(p, n) != kSpace) {
    SyncNode* next = afterToken(n);
    // The stream can run out before the input end mark is met; the last node reached is returned
    // then, not null.
    if (!next) break;
    n = next;
  }
  return n;
}

// Says a..q in spell mode 2, then back to mode 0.
void spellNames(RuleProgram& p, MarkCell& a, MarkCell& q) {
  putShort(p, p.spellMode, 2);
  speakCharacterNames(p, a, q);
  putShort(p, p.spellMode, 0);
}

// Counts the letters directly right of n and sets *end after the last one, or to n itself when
// there are none.
int lettersRight(RuleProgram& p, SyncNode* n, SyncNode** end) {
  int count = 0;
  while (isLetter(p, tokenRight(n, kStreamInp))) {
    n = afterToken(n);
    ++count;
  }
  *end = n;
  return count;
}

}  // namespace

int speakUpToSpace(RuleProgram& p, MarkCell& at_, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    setMark(p, q, nextSpace(p, at(p, at_)));
    speakCharacterNames(p, at_, q);
    return kProcSuccess;
  });
}

// spellMode is 0 afterwards whatever it was on entry; the earlier value is not restored.
int spellUpToSpace(RuleProgram& p, MarkCell& at_, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    putShort(p, p.spellMode, 2);
    speakUpToSpace(p, at_, q);
    putShort(p, p.spellMode, 0);
    return kProcSuccess;
  });
}

int spellToWordEnd(RuleProgram& p, MarkCell& at_, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = nextSpace(p, at(p, at_));
    // Drops one punctuation mark before the space, so "a.b, c" is spelled as "a.b". It is kept at
    // the input end, and an empty span is never stepped back past its start.
    if (!atInputEnd(p, n) && isPunct(p, tokenLeft(n, kStreamInp)) && !joinedBySyncLinks(n, at(p, at_), kStreamInp))
      n = beforeToken(n);
    setMark(p, q, n);
    spellNames(p, at_, q);
    return kProcSuccess;
  });
}

int testEscapedBacktick(RuleProgram& p, MarkCell& at_, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    if (fieldOf(p, tokenRight(at(p, at_), kStreamInp), kInpAfterslash) != kEscaped) return kProcFailure;
    spellToWordEnd(p, at_, q);
    return kProcSuccess;
  });
}

int spellWordInSpellMode(RuleProgram& p, MarkCell& at_, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    if (p.spellMode.value == 0) return kProcFailure;
    // Mode 2 names punctuation too; the loop below, for the other modes, stops in front of it.
    if (p.spellMode.value == 2) return speakUpToSpace(p, at_, q);
    SyncNode* n = at(p, at_);
    while (!atInputEnd(p, n)) {
      TokenNode* t = tokenRight(n, kStreamInp);
      if (!t || keyOf(p, t) == kSpace || isPunct(p, t)) break;
      n = t->end;
    }
    // Nothing to spell, as when a space or punctuation stands at the start. Failing leaves q alone
    // and avoids a success that makes no progress.
    if (joinedBySyncLinks(n, at(p, at_), kStreamInp)) return kProcFailure;
    setMark(p, q, n);
    speakCharacterNames(p, at_, q);
    return kProcSuccess;
  });
}

int handlePhoneticInput(RuleProgram& p, MarkCell& at_, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    TokenNode* quote = tokenRight(at(p, at_), kStreamInp);
    if (!quote || keyOf(p, quote) != kBacktick) return kProcFailure;
    setMark(p, q, quote->end);
    // Tested first, so an escaped backtick is spelled even when a second backtick or a bracket
    // follows.
    if (testEscapedBacktick(p, at_, q) == kProcSuccess) return kProcSuccess;
    const int next = keyRight(p, quote->end);
    if (next == kBacktick) {
      setMark(p, q, afterToken(quote->end));  // a doubled backtick says nothing
      return kProcSuccess;
    }
    if (next == kOpenBracket) {
      // The conversion starts with q just behind the opening bracket.
      setMark(p, q, afterToken(quote->end));
      if (pronunciation::convertPhoneticInput(p, at_, q) == kProcSuccess) {
        putShort(p, p.wordRequest, 1);
        return kProcSuccess;
      }
    }
    // Also reached when the conversion failed. Spelling restarts at at_, so the backtick is
    // included and q is set afresh.
    spellUpToSpace(p, at_, q);
    return kProcSuccess;
  });
}

int spellDotAndStar(RuleProgram& p, MarkCell& at_, MarkCell&) {
  return textProcedure(p, [&](RuleFrame&) {
    if (p.spellMode.value != 0) return kProcFailure;
    SyncNode* n = at(p, at_);
    // The dot must stand at a node of the word stream or right after a star, as in "*.txt".
    if (!n || (!n->takesPart(kStreamWord) && keyLeft(p, n) != kStar)) return kProcFailure;
    TokenNode* dot = tokenRight(n, kStreamInp);
    if (!dot || keyOf(p, dot) != kPeriod) return kProcFailure;
    SyncNode* e = nullptr;
    const int letters = lettersRight(p, dot->end, &e);
    const bool star = letters == 0 && keyRight(p, dot->end) == kStar;
    if (star) e = afterToken(dot->end);
    // Accepts a star or two or three letters: ".txt" passes, while ".c" and ".html" are refused.
    if (!star && letters != 2 && letters != 3) return kProcFailure;
    MarkCell end = markAt(p, e);
    if (testWordEnd(p, end) != kProcSuccess) return kProcFailure;
    MarkCell from = markAt(p, dot->end), to = markAt(p, e);
    if (star) {
      static constexpr auto kStarWord = keys::letters("star");
      replaceInp(p, dot->end, e, {kStarWord.data(), static_cast<int>(kStarWord.count)});
    } else if (spanInKeyList(p, kStreamInp, from, to, lists::domainWords) != 0) {
      // Taken before the letters are spelled, because the naming may change the input between from
      // and to.
      SyncNode* afterFirst = afterToken(dot->end);
      // Reached only for letters not in domainWords; those in the list are left in place to be
      // read as a word.
      spellNames(p, from, to);
      static constexpr auto kUnstressed = keys::typedLetters(" `0");
      // Goes in after the first of three letters, so it applies to what follows that letter.
      if (letters == 3) insertInp(p, afterFirst, {kUnstressed.data(), static_cast<int>(kUnstressed.count)});
    }
    if (moduleIs(p, {1})) {
      // "`0" keeps "dot" unstressed.
      static constexpr auto kDot = keys::letters(" `0 dot ");
      replaceInp(p, dot->start, dot->end, {kDot.data(), static_cast<int>(kDot.count)});
    }
    // Marks the end of the handled piece, which also holds off replaceWordByDictionary outside
    // module 5.
    setMark(p, p.pendingBoundaryMark, e);
    return kProcSuccess;
  });
}

int applyWordDictionaries(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    // The user dictionary comes first, with 0 meaning it found a replacement; otherwise the
    // abbreviation rules decide the result.
    if (p.userDictionaryFlag.value == 1 && applyUserDictionary(p, p.userDictionaryVolume, a, b) == 0)
      return kProcSuccess;
    return text::invokeSpecialAbbreviationRuleSet(p, a, b);
  });
}

int replaceWordByDictionary(RuleProgram& p, MarkCell& at_) {
  return textProcedure(p, [&](RuleFrame&) {
    if (markNode(p, p.pendingBoundaryMark) && !moduleIs(p, {5})) return kProcFailure;
    SyncNode* start = at(p, at_);
    SyncNode* e = start;
    while (!atInputEnd(p, e)) {
      TokenNode* t = tokenRight(e, kStreamInp);
      if (!t || keyOf(p, t) == kSpace || isPunct(p, t)) break;
      e = t->end;
    }
    // Longest first: from the word's end leftwards, never down to its start.
    for (SyncNode* r = e; r && !joinedBySyncLinks(r, start, kStreamInp); r = beforeToken(r)) {
      TokenNode* last = tokenLeft(r, kStreamInp);
      // A candidate may not end in punctuation or a closing sign. For abc" the end after the quote
      // is passed over and "abc" is tried next.
      if (isPunct(p, last) ||
          oneOf(keyOf(p, last), {kCloseParen, kCloseBracket, kDoubleQuote, kApostrophe, kCloseQuote, kCloseGuillemet}))
        continue;
      MarkCell probe = markAt(p, r);
      if (testWordEnd(p, probe) != kProcSuccess) continue;
      // Fresh marks for each attempt, so a failed one that moved them cannot disturb the next,
      // shorter one.
      MarkCell a = markAt(p, start), b = markAt(p, r);
      if (applyWordDictionaries(p, a, b) == kProcSuccess) {
        // Read from b after the replacement, since the dictionaries may have moved it.
        setMark(p, p.pendingBoundaryMark, markNode(p, b));
        return kProcSuccess;
      }
    }
    return kProcFailure;
  });
}

}  // namespace miravel::tts
