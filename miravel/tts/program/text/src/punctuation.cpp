// Punctuation, ellipsis and parentheses: sentence and clause ends, or marks said by their names.
#include "miravel/tts/program/text/punctuation.h"

#include "miravel/tts/program/text/services.h"
#include "miravel/tts/program/text/text_tests.h"
#include "text_chart.h"

namespace miravel::tts {
using namespace textchart;

namespace {

// The word-stream node at or before n is a boundary of an intonation phrase.
bool onPhraseBoundary(RuleProgram& p, SyncNode* n) {
  SyncNode* w = alignedLeft(p, n, kStreamWord);
  return w && w->takesPart(kStreamIntonPhr);
}

bool quoted(RuleProgram& p, SyncNode* a, SyncNode* b) {
  MarkCell x, y;
  setMarkNode(p, x, a);
  setMarkNode(p, y, b);
  return testAdjacentQuote(p, x, y) == kProcSuccess;
}

// Says a..b by name and makes b the end of the rule.
int sayByName(RuleProgram& p, const MarkCell& a, SyncNode* b, MarkCell& end) {
  MarkCell from = a, to;
  setMarkNode(p, to, b);
  speakCharacterNames(p, from, to);
  end = to;
  return kProcSuccess;
}

SyncNode* overPunctuation(RuleProgram& p, SyncNode* n) {
  for (TokenNode* t = tokenRight(n, kStreamInp); isPunct(p, t); t = tokenRight(n, kStreamInp)) n = t->end;
  return n;
}

SyncNode* overClosing(RuleProgram& p, SyncNode* n, bool punctuationToo) {
  for (TokenNode* t = tokenRight(n, kStreamInp);
       t && (oneOf(keyOf(p, t), {kDoubleQuote, kApostrophe, kCloseQuote, kCloseParen, kCloseBracket}) ||
             (punctuationToo && isPunct(p, t)));
       t = tokenRight(n, kStreamInp))
    n = t->end;
  return n;
}

void setClass(RuleProgram& p, int c) { putShort(p, p.punctClass, c); }

void bindWordBoundaryIntoPhrases(RuleProgram& p, SyncNode* n) {
  MarkCell w;
  setMarkNode(p, w, alignedLeft(p, n, kStreamWord));
  bindInto(p, w, kStreamIntonPhr);
}

}  // namespace

int skipClosingCharacters(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    setMarkNode(p, m, overClosing(p, at(p, m), false));
    return kProcSuccess;
  });
}

int skipClosingAndPunctuation(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    setMarkNode(p, m, overClosing(p, at(p, m), true));
    return kProcSuccess;
  });
}

int markCommaBoundary(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, m);
    if (keyRight(p, n) != kSpace && !joinedBySyncLinks(n, at(p, p.inputEndMark), kStreamInp))
      setMarkNode(p, m, freshNodeBefore(p, n, kStreamInp));
    setClass(p, 1);
    return kProcSuccess;
  });
}

int testWordStartContext(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, m);
    if (oneOf(keyLeft(p, n), {kSlash, kHyphen, kSoftHyphen, kEmDash, kEnDash})) return kProcSuccess;
    if (moduleIs(p, {6, 3, 5, 7, 2})) return kProcFailure;
    for (TokenNode* t = tokenLeft(n, kStreamInp);
         t && oneOf(keyOf(p, t), {kOpenParen, kOpenBracket, kOpenBrace, kDoubleQuote, kApostrophe, kOpenQuote});
         t = tokenLeft(n, kStreamInp))
      n = t->start;
    return joinedBySyncLinks(n, at(p, p.chartStartMark), kStreamInp) || keyLeft(p, n) == kSpace ? kProcSuccess
                                                                                                : kProcFailure;
  });
}

int findDigitAfterPeriod(RuleProgram& p, MarkCell& m, MarkCell& digit) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, m);
    if (keyRight(p, n) == kPeriod) n = afterToken(n);
    while (keyRight(p, n) == kSpace) n = afterToken(n);
    if (!isDigitKey(keyRight(p, n))) return kProcFailure;
    setMarkNode(p, digit, n);
    return kProcSuccess;
  });
}

int testDigitAfterPeriod(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, m);
    if (keyRight(p, n) != kPeriod) return kProcFailure;
    n = afterToken(n);
    while (keyRight(p, n) == kSpace) n = afterToken(n);
    return isDigitKey(keyRight(p, n)) ? kProcSuccess : kProcFailure;
  });
}

int handlePunctuation(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* start = at(p, at_);
    TokenNode* mark = tokenRight(start, kStreamInp);
    if (!isPunct(p, mark)) return kProcFailure;
    const int k = keyOf(p, mark);
    MarkCell q;
    setMarkNode(p, q, mark->end);
    putShort(p, p.wordRequest, 10);

    // 2. A period before a digit starts a decimal fraction.
    if (moduleIs(p, {1, 3, 4}) && k == kPeriod && isDigitKey(keyRight(p, mark->end))) {
      MarkCell from = at_;
      text::invokeReadDecimalFraction(p, from, q);
      insertSpaceUnlessWordEnd(p, q);
      end = q;
      return kProcSuccess;
    }
    // 3. A mark that does not stand after a word is said by name.
    if (onPhraseBoundary(p, start) || quoted(p, start, mark->end) || !endsWord(p, mark->end) ||
        (!moduleIs(p, {3, 6}) && keyLeft(p, start) == kSpace))
      return sayByName(p, at_, overPunctuation(p, mark->end), end);

    // 4. The class of the mark.
    int c = 0;
    if (k == kPeriod) {
      c = 13;
    } else if (k == kColon) {
      SyncNode* past = nullptr;
      if (textRight(p, mark->end, "//", &past)) {
        setMarkNode(p, q, past);
        markCommaBoundary(p, q);
        putShort(p, p.intonationOverride, 1);
        setClass(p, 1);
        end = q;
        return kProcSuccess;
      }
      c = 13;
    } else if (k == kQuestion || k == kExclamation) {
      bool question = false, exclamation = false;
      SyncNode* n = mark->end;
      for (TokenNode* t = tokenRight(n, kStreamInp); t && oneOf(keyOf(p, t), {kQuestion, kExclamation});
           t = tokenRight(n, kStreamInp)) {
        (keyOf(p, t) == kQuestion ? question : exclamation) = true;
        n = t->end;
      }
      setMarkNode(p, q, n);
      const bool ends = testSentenceEnd(p, at_) == kProcSuccess;
      if (k == kQuestion) {
        c = question || exclamation ? 15 : 14;
        if (!ends) c = 3;
      } else {
        c = question ? 15 : exclamation ? 17 : 16;
        if (!ends) c = c == 15 ? 3 : 4;
      }
    } else if (k == kSemicolon) {
      c = 12;
    } else if (k == kComma) {
      c = 1;
    }
    setClass(p, c);
    // 5. Closing characters and further marks belong to it.
    skipClosingAndPunctuation(p, q);
    // 6. Not at a word end: said by name after all.
    if (!endsWord(p, at(p, q))) {
      MarkCell from = at_;
      speakCharacterNames(p, from, q);
      setClass(p, 0);
    }
    // 7. A comma inside the text is a phrase boundary right away.
    if (p.punctClass.value == 1 && !joinedBySyncLinks(at(p, q), at(p, p.inputEndMark), kStreamInp) &&
        p.intonationOverride.value == 0) {
      setClass(p, 0);
      bindWordBoundaryIntoPhrases(p, start);
    }
    end = q;
    return kProcSuccess;
  });
}

int handleEllipsis(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    if (p.spellMode.value == 2) return kProcFailure;
    SyncNode* start = at(p, at_);
    const int k = keyRight(p, start);
    if (k != kPeriod && k != kEllipsis) return kProcFailure;
    int run = 0;
    SyncNode* n = start;
    for (TokenNode* t = tokenRight(n, kStreamInp); t && keyOf(p, t) == k; t = tokenRight(n, kStreamInp)) {
      n = t->end;
      ++run;
    }
    if (k == kPeriod && run < 3) return kProcFailure;
    MarkCell q;
    setMarkNode(p, q, n);
    putShort(p, p.wordRequest, 12);
    if (start->takesPart(kStreamWord) && start->takesPart(kStreamIntonPhr)) {
      skipClosingAndPunctuation(p, q);
      end = q;
      return kProcSuccess;
    }
    skipClosingCharacters(p, q);
    TokenNode* next = tokenRight(at(p, q), kStreamInp);
    if (isPunct(p, next)) {
      if (keyOf(p, next) == kComma) {
        putShort(p, p.intonationOverride, 1);
        MarkCell from = q, to;
        if (handlePunctuation(p, from, to) == kProcSuccess) q = to;
      }
    } else {
      markCommaBoundary(p, q);
      putShort(p, p.intonationOverride, 1);
    }
    end = q;
    return kProcSuccess;
  });
}

int handleParentheses(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* start = at(p, at_);
    const int k = keyRight(p, start);
    MarkCell q;
    if (k == kOpenParen) {
      SyncNode* n = start;
      while (keyRight(p, n) == kOpenParen) n = afterToken(n);
      setMarkNode(p, q, n);
      // 1. A telephone number with its area code in parentheses.
      MarkCell from = at_, to;
      if (moduleIs(p, {1}) && text::readPhoneNumber(p, from, to) == kProcSuccess) {
        putShort(p, p.wordRequest, 3);
        end = to;
        return kProcSuccess;
      }
      // 2. "()" after a word.
      SyncNode* past = nullptr;
      if (textRight(p, start, "()", &past)) {
        setMarkNode(p, q, past);
        if (start->takesPart(kStreamWord)) {
          end = q;
          return kProcSuccess;
        }
      }
      // 3. Before a space, punctuation or the input end (and no ellipsis) it is said by name.
      SyncNode* after = at(p, q);
      if (!moduleIs(p, {3, 6}) && !textRight(p, after, "...") &&
          (joinedBySyncLinks(after, at(p, p.inputEndMark), kStreamInp) || keyRight(p, after) == kSpace ||
           isPunct(p, tokenRight(after, kStreamInp))))
        return sayByName(p, at_, after, end);
      // 4. In quotes that close a word.
      const int closing = keyRight(p, after);
      if (quoted(p, start, after) && (closing == kDoubleQuote || closing == kApostrophe) &&
          endsWord(p, afterToken(after)))
        return sayByName(p, at_, after, end);
      // 5. A clause boundary unless a phrase boundary stands there already.
      if (!onPhraseBoundary(p, start)) markCommaBoundary(p, q);
      end = q;
      return kProcSuccess;
    }
    if (k != kCloseParen) return kProcFailure;
    SyncNode* after = afterToken(start);
    setMarkNode(p, q, after);
    // Where a run of them is said by name it is said whole, as a run of opening ones is.
    SyncNode* run = after;
    while (keyRight(p, run) == kCloseParen) run = afterToken(run);
    // 1. In quotes opened at the start of a word.
    const int before = keyLeft(p, start);
    if (quoted(p, start, after) && (before == kDoubleQuote || before == kApostrophe)) {
      MarkCell quote;
      setMarkNode(p, quote, beforeToken(start));
      if (testWordStartContext(p, quote) == kProcSuccess) return sayByName(p, at_, after, end);
    }
    // 2. Not at a word end.
    if (!endsWord(p, after)) return sayByName(p, at_, after, end);
    // 3. Closers that follow.
    skipClosingCharacters(p, q);
    // 4. After a space or at the chart start.
    if (!moduleIs(p, {3, 6}) &&
        (keyLeft(p, start) == kSpace || joinedBySyncLinks(start, at(p, p.chartStartMark), kStreamInp)))
      return sayByName(p, at_, run, end);
    // 5. Punctuation or the input end follow.
    SyncNode* n = at(p, q);
    if (isPunct(p, tokenRight(n, kStreamInp)) || joinedBySyncLinks(n, at(p, p.inputEndMark), kStreamInp)) {
      end = q;
      return kProcSuccess;
    }
    // 6. A clause end unless the sentence ends here.
    MarkCell probe = q;
    if (testSentenceEnd(p, probe) != kProcSuccess && !moduleIs(p, {2, 3, 6})) setClass(p, 1);
    end = q;
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
