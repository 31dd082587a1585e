// Dashes, the slash, quotation marks, the inverted marks, brackets, the at sign and the currency signs.
#include "miravel/tts/program/text/signs.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/text/currency_amounts.h"
#include "miravel/tts/program/text/input_procedures.h"
#include "miravel/tts/program/text/punctuation.h"
#include "miravel/tts/program/text/text_tests.h"
#include "number_reading.h"

namespace miravel::tts {
using namespace textchart;

namespace {

// Turns dashes, quotes, brackets and similar signs in the input stream into spoken names, pauses,
// silence or rewritten input. A sign handler looks at the key right of its start mark; when it
// returns kProcFailure it has not yet touched the input or the end mark, and on success the end
// mark shows how far it got. handleDashes measures a run of dashes and passes that span to
// treatDashAsPause or handleHyphen, while readRangeDash finds its dash at its second mark. Names
// are spoken through sayByName and silent signs go through passOver. Some results travel in shared
// program fields such as wordRequest, numberReadingMode and rangeContextFlag.
constexpr int kArithmeticMode = 6;
constexpr int kYearMode = 8;
constexpr int kDollar = 1, kPound = 4, kEuro = 7;

// A soft hyphen counts like a plain one, and a run collected by handleDashes may mix all four
// kinds.
bool isDash(int k) { return oneOf(k, {kHyphen, kEmDash, kEnDash, kSoftHyphen}); }

// a..b said by name; end := b as the naming left it.
int sayByName(RuleProgram& p, SyncNode* a, SyncNode* b, MarkCell& end) {
  // Both marks are built before end is written, so end may be the very cell b was read from, as
  // when handleHyphen passes q.
  MarkCell from = markAt(p, a), to = markAt(p, b);
  speakCharacterNames(p, from, to);
  end = to;
  return kProcSuccess;
}

// Consumes a sign silently: the sign stays in the input, end moves beyond it, and success reports
// it as dealt with.
int passOver(RuleProgram& p, SyncNode* b, MarkCell& end) {
  setMarkNode(p, end, b);
  return kProcSuccess;
}

// Positions are compared through sync links in the input stream, not by pointer, so a different
// node linked to the end mark also counts as the end.
bool atInputEnd(RuleProgram& p, SyncNode* n) { return joinedBySyncLinks(n, at(p, p.inputEndMark), kStreamInp); }
bool atChartStart(RuleProgram& p, SyncNode* n) { return joinedBySyncLinks(n, at(p, p.chartStartMark), kStreamInp); }
// Nothing, or a space, follows (precedes) n.
bool spaceOrNothingAfter(RuleProgram& p, SyncNode* n) {
  return atInputEnd(p, n) || keyRight(p, n) == kSpace || !tokenRight(n, kStreamInp);
}
bool spaceOrNothingBefore(RuleProgram& p, SyncNode* n) {
  return atChartStart(p, n) || keyLeft(p, n) == kSpace || !tokenLeft(n, kStreamInp);
}

SyncNode* overSpaces(RuleProgram& p, SyncNode* n) {
  while (keyRight(p, n) == kSpace) n = afterToken(n);
  return n;
}

// An amount after a currency sign: read with its currency, or the sign said by name.
int readAmountAfterSign(RuleProgram& p, SyncNode* sign, int code, MarkCell& end) {
  SyncNode* after = afterToken(sign);
  // Both marks start just past the sign, so the reader sees the amount without it; out is used as
  // the end only if the reading succeeds.
  MarkCell in = markAt(p, after), out = markAt(p, after);
  ShortCell c, unused;
  c.value = static_cast<std::int16_t>(code);
  if (invokeReadCurrencyAmount(p, in, out, c, unused) == kProcSuccess) {
    end = out;
    return kProcSuccess;
  }
  // No amount was read, so only the sign is spoken and the text after it is still to be handled.
  return sayByName(p, sign, after, end);
}

}  // namespace

// One em dash, or two or more dashes of any kind, make a pause; a single hyphen, en dash or soft
// hyphen goes to handleHyphen. So "--" counts 2 and pauses.
int handleDashes(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, at_);
    SyncNode* n = a;
    int count = 0;
    bool emDash = false;
    for (TokenNode* t = tokenRight(n, kStreamInp); t && isDash(keyOf(p, t)); t = tokenRight(n, kStreamInp)) {
      emDash = emDash || keyOf(p, t) == kEmDash;
      n = t->end;
      ++count;
    }
    if (count == 0) return kProcFailure;
    // The helpers may move q, and their return values are not looked at: where they leave q
    // becomes the end.
    MarkCell q = markAt(p, n);
    if (emDash || count > 1) treatDashAsPause(p, at_, q);
    else handleHyphen(p, at_, q);
    end = q;
    return kProcSuccess;
  });
}

int treatDashAsPause(RuleProgram& p, MarkCell& at_, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* w = alignedLeft(p, at(p, at_), kStreamWord);
    // No new boundary when punctuation follows the dash, or when the word position before it
    // already takes part in the intonation phrase stream.
    if (isPunct(p, tokenRight(at(p, q), kStreamInp)) || (w && w->takesPart(kStreamIntonPhr))) return kProcSuccess;
    putShort(p, p.wordRequest, 13);
    // This has to come before the boundary is marked, because the comma boundary is set at
    // wherever it leaves q.
    skipClosingCharacters(p, q);
    markCommaBoundary(p, q);
    return kProcSuccess;
  });
}

// The cases are tried in order and the first match wins. "-5" at the chart start is therefore
// named as a minus by case 1, before case 3 could silence it.
int handleHyphen(RuleProgram& p, MarkCell& at_, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, at_);
    SyncNode* b = at(p, q);
    // 1. Before a digit: a minus sign, unless it ends a word built before it.
    if (isDigitKey(keyRight(p, b))) {
      if (tokenEndingAt(lastSyncLeft(a, kStreamWord), kStreamWord)) return kProcSuccess;
      // Set before the sign is named and not reset here, so the mode still holds when the digits
      // after it are reached.
      putShort(p, p.numberReadingMode, kArithmeticMode);
      return sayByName(p, a, b, q);
    }
    // 2. Spaces and then a digit.
    if (keyRight(p, b) == kSpace && isDigitKey(keyRight(p, overSpaces(p, b)))) return sayByName(p, a, b, q);
    // 3. At the start of the chart.
    if (atChartStart(p, alignedLeft(p, a, kStreamWord))) return kProcSuccess;
    // 4. A spaced dash: a comma.
    if (keyLeft(p, a) == kSpace && (keyRight(p, b) == kSpace || atInputEnd(p, b))) {
      // The same word request as in treatDashAsPause, but without a boundary mark; punctClass
      // carries the comma instead.
      putShort(p, p.wordRequest, 13);
      putShort(p, p.punctClass, 1);
      return kProcSuccess;
    }
    // 5. A hyphenated word.
    TokenNode* before = tokenLeft(a, kStreamInp);
    // Spaces are allowed after the hyphen but not before it, so both "well-known" and the hyphen
    // of "pre- and" stay silent.
    if ((isLetter(p, before) || isDigitKey(keyOf(p, before)) || keyOf(p, before) == kPeriod) &&
        isLetter(p, tokenRight(overSpaces(p, b), kStreamInp)))
      return kProcSuccess;
    // 6. Anything else.
    return sayByName(p, a, b, q);
  });
}

int readRangeDash(RuleProgram& p, MarkCell& a, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* dash = at(p, q);
    if (keyRight(p, dash) != kHyphen) return kProcFailure;
    SyncNode* dashEnd = afterToken(dash);
    int digits = 0;
    SyncNode* after = overDigits(p, dashEnd, &digits);
    if (digits == 0) return kProcFailure;
    // In module 1, a four-digit number that ends a word after a year, as in "1990-1995", is taken
    // as a range without further testing.
    if (moduleIs(p, {1}) && p.numberReadingMode.value == kYearMode && digits == 4 && endsWord(p, after)) {
      putShort(p, p.rangeContextFlag, 1);
    } else {
      // Works on copies, so the test cannot move the caller's a and q.
      MarkCell s = a, e = markAt(p, after), x = q, y = markAt(p, after);
      invokeTestRangeContext(p, s, e, x, y);
    }
    MarkCell named;
    sayByName(p, dash, dashEnd, named);
    // The flag matters only while this dash is being named; left set, it would carry over to later
    // names.
    putShort(p, p.rangeContextFlag, 0);
    // Keeps the dash apart from the digits that follow it.
    insertInp(p, dashEnd, pool::typedLetters(" "));
    setMarkNode(p, q, dashEnd);
    return kProcSuccess;
  });
}

int handleSlash(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, at_);
    if (keyRight(p, a) != kSlash) return kProcFailure;
    SyncNode* b = afterToken(a);
    SyncNode* r = b;
    while (isLetter(p, tokenRight(r, kStreamInp))) r = afterToken(r);
    // Only an unbroken run of letters reaching the end of a word counts; an empty run does not.
    const bool letters = r != b && endsWord(p, r);
    MarkCell q = markAt(p, b);
    MarkCell unitStart = markAt(p, b), unitEnd = markAt(p, r);
    // spanInKeyList returns 0 when the span is in the list. Only the slash itself is then
    // replaced, so the unit after it is still read as ordinary input.
    if (letters && moduleIs(p, {1}) && spanInKeyList(p, kStreamInp, unitStart, unitEnd, lists::perUnitWords) == 0) {
      replaceInp(p, a, b, pool::letters(" per "));
    } else {
      sayByName(p, a, b, q);
      if (letters) insertInp(p, at(p, q), pool::typedLetters("`1 "));
    }
    putShort(p, p.wordRequest, 4);
    SyncNode* wordAt = alignedLeft(p, a, kStreamWord);
    // Whichever way the slash was read, the word before it is raised to stress level 3, and it is
    // marked as stressed only if that succeeded. With no word before the slash this is skipped.
    if (TokenNode* w = tokenLeft(wordAt, kStreamWord)) {
      MarkCell ws = markAt(p, w->start), we = markAt(p, w->end);
      ShortCell level;
      level.value = 3;
      if (wordclass::setWordStressLevel(p, ws, level) == kProcSuccess) markWordStressed(p, ws, we);
    }
    end = q;
    return kProcSuccess;
  });
}

int handleQuotes(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, at_);
    const int k = keyRight(p, a);
    if (!oneOf(k, {kOpenQuote, kCloseQuote, key('\xAB'), key('\xBB'), kDoubleQuote})) return kProcFailure;
    SyncNode* b = afterToken(a);
    if (moduleIs(p, {3, 6})) return passOver(p, b, end);
    // A quote is spoken only where it encloses nothing: an opening one with a space or nothing
    // after it, a closing one with a space or nothing before it. Guillemets are named regardless
    // of their neighbours.
    bool say = false;
    if (k == key('\xAB') || k == key('\xBB')) say = true;
    else if (k == kOpenQuote) say = spaceOrNothingAfter(p, b);
    else if (k == kCloseQuote) say = spaceOrNothingBefore(p, a);
    else say = (keyLeft(p, a) == kSpace || atChartStart(p, a)) && keyRight(p, b) == kSpace;
    return say ? sayByName(p, a, b, end) : passOver(p, b, end);
  });
}

int handleInvertedMarks(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, at_);
    if (!oneOf(keyRight(p, a), {key('\xA1'), key('\xBF')})) return kProcFailure;
    SyncNode* b = afterToken(a);
    return moduleIs(p, {2}) ? passOver(p, b, end) : sayByName(p, a, b, end);
  });
}

int handleBrackets(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, at_);
    const int k = keyRight(p, a);
    if (!oneOf(k, {kOpenBracket, kCloseBracket, kOpenBrace, kCloseBrace, key('<'), key('>')})) return kProcFailure;
    SyncNode* b = afterToken(a);
    if (k == kOpenBracket) {
      // A bracketed letter inside a word: "x[y]z" reads "xyz".
      TokenNode* letter = tokenRight(b, kStreamInp);
      if (isLetter(p, letter) && keyRight(p, letter->end) == kCloseBracket &&
          isLetter(p, tokenRight(afterToken(letter->end), kStreamInp))) {
        // Only the closing bracket is deleted, which joins y to z; the opening one is stepped over
        // by end.
        MarkCell from = markAt(p, letter->end), to = markAt(p, afterToken(letter->end));
        deleteInputSpan(p, from, to);
        return passOver(p, b, end);
      }
      // A bracket that touches text is silent and a detached one is named, except in module 6,
      // where it stays silent. Closing brackets and braces mirror this below.
      if (!moduleIs(p, {6}) && spaceOrNothingAfter(p, b)) return sayByName(p, a, b, end);
      return passOver(p, b, end);
    }
    if (k == kCloseBracket || k == kCloseBrace) {
      if (!moduleIs(p, {6}) && spaceOrNothingBefore(p, a)) return sayByName(p, a, b, end);
      return passOver(p, b, end);
    }
    if (k == kOpenBrace) return keyRight(p, b) == kSpace ? sayByName(p, a, b, end) : passOver(p, b, end);
    if (k == key('<')) {
      if (keyRight(p, b) == kSpace) return sayByName(p, a, b, end);
      SyncNode* closing = nullptr;
      // Looks as far as the next space or the input end and keeps the last '>' found. In "<abc>"
      // that one is deleted, so neither sign is spoken.
      for (SyncNode* n = b; tokenRight(n, kStreamInp) && keyRight(p, n) != kSpace && !atInputEnd(p, n);
           n = afterToken(n))
        if (keyRight(p, n) == key('>')) closing = n;
      if (closing) {
        MarkCell from = markAt(p, closing), to = markAt(p, afterToken(closing));
        deleteInputSpan(p, from, to);
      }
      return passOver(p, b, end);
    }
    // Only '>' gets here, namely one that no earlier '<' removed.
    return sayByName(p, a, b, end);
  });
}

int handleAtSign(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, at_);
    if (keyRight(p, a) != key('@')) return kProcFailure;
    SyncNode* n = afterToken(a);
    if (!isLetter(p, tokenRight(n, kStreamInp))) return kProcFailure;
    for (TokenNode* t = tokenRight(n, kStreamInp);
         t && (isLetter(p, t) || isDigitKey(keyOf(p, t)) || keyOf(p, t) == kPeriod); t = tokenRight(n, kStreamInp))
      n = t->end;
    if (!endsWord(p, n)) return kProcFailure;
    MarkCell q = markAt(p, n);
    // Other modules read nothing here; end just moves past the run.
    if (moduleIs(p, {1})) {
      MarkCell from = at_;
      text::readEmailAddress(p, from, q);
    }
    end = q;
    return kProcSuccess;
  });
}

int handleCurrency(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, at_);
    TokenNode* t = tokenRight(a, kStreamInp);
    if (!t) return kProcFailure;
    const int k = keyOf(p, t);
    if (k == key('\x81')) return passOver(p, t->end, end);
    if (k == key('$')) return readAmountAfterSign(p, a, kDollar, end);
    if (k == key('\x80')) return readAmountAfterSign(p, a, kEuro, end);
    if (k == key('\xA3') && !moduleIs(p, {9, 5})) return readAmountAfterSign(p, a, kPound, end);
    // Any other key is named too, not refused, so callers should come here only at a currency
    // sign. The pound sign lands here in modules 9 and 5.
    return sayByName(p, a, t->end, end);
  });
}

}  // namespace miravel::tts
