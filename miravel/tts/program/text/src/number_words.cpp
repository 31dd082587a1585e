// Number words: digits of inp replaced in place by English number words, and a written suffix glued to
// the number word.
#include "miravel/tts/program/text/number_words.h"

#include "miravel/tts/program/text/input_procedures.h"
#include "miravel/tts/program/text/text_tests.h"
#include "number_reading.h"

namespace miravel::tts {
using namespace textchart;

namespace {

// Spells the digits of a number as English words by replacing tokens of inp between marks. The
// year and three-digit readers split their span and hand the parts to readTwoDigits, which passes
// on to readTeen or readDigitOrOrdinal; the last of these also turns a digit and its ordinal
// suffix into one word. State on the RuleProgram links the calls: digitsRemaining picks the scale
// word and tells when the last digit is reached, and numberReadingMode records the kind of number
// and changes how a teen is spelled. Decimals, scale words and suffixes have procedures of their
// own.
constexpr int kOrdinalMode = 5;
// Compared in readTeen; the other three modes are stored by the readers below.
constexpr int kTimeMode = 1;
constexpr int kYearMode = 8;
constexpr int kDecimalMode = 12;

// The ordinal suffix written after a digit and the word that replaces both, by digit.
struct Ordinal {
  const char* suffix;
  KeySeq word;
};
// Indexed by the digit. 4, 6 and 7 form a regular ordinal and have no entry: in "4th" the digit is
// named and the "th" stays in inp. 5, 8 and 9 need a whole word because the spelling changes.
constexpr Ordinal kOrdinals[10] = {
    {nullptr, {}},
    {"st", pool::letters("first")},
    {"nd", pool::letters("second")},
    {"rd", pool::letters("third")},
    {nullptr, {}},
    {"th", pool::letters("fifth")},
    {nullptr, {}},
    {nullptr, {}},
    {"th", pool::letters("eighth")},
    {"th", pool::letters("ninth")},
};

// Indexed by the tens digit and kept without an ending, since "y" or "ie" depends on what follows.
// Rows 0 and 1 are empty because readTwoDigits handles those digits before it looks here.
constexpr KeySeq kTensStems[10] = {
    {},
    {},
    pool::letters("twent"),
    pool::letters("thirt"),
    pool::letters("fort"),
    pool::letters("fift"),
    pool::letters("sixt"),
    pool::letters("sevent"),
    pool::letters("eight"),
    pool::letters("ninet"),
};

// Indexed by the last digit, so 13 is row 3.
constexpr KeySeq kTeens[10] = {
    pool::letters("ten"),      pool::letters("eleven"),   pool::letters("twelve"),  pool::letters("thirteen"),
    pool::letters("fourteen"), pool::letters("fifteen"),  pool::letters("sixteen"), pool::letters("seventeen"),
    pool::letters("eighteen"), pool::letters("nineteen"),
};

void setMode(RuleProgram& p, int mode) { putShort(p, p.numberReadingMode, mode); }

// Compares the whole run of letters, so a longer word with the same ending does not match.
// "hundred" is not in the list, which is why "101st" gets no "and" from readDigitOrOrdinal.
bool scaleWordEndsAt(const RuleProgram& p, SyncNode* n) {
  const std::string w = lettersEndingAt(p, n);
  return w == "thousand" || w == "million" || w == "billion" || w == "trillion";
}

}  // namespace

// Reads the digit at in. With a matching suffix that ends the word, digit and suffix become one
// word and out moves behind the suffix; otherwise the digit is named and out stays where the
// caller put it.
int readDigitOrOrdinal(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, in);
    const int d = digitRight(p, a);
    if (d < 0) return kProcFailure;
    // Needs both tests: the final 1 of 21 also gets here with one digit remaining, but the 1 of
    // 100 does not count.
    if (p.digitsRemaining.value == 1 && d == 1) putShort(p, p.numberWasOne, 1);
    SyncNode* afterDigit = afterToken(a);
    SyncNode* suffixEnd = nullptr;
    const Ordinal& o = kOrdinals[d];
    if (o.suffix && textRightEitherCase(p, afterDigit, o.suffix, &suffixEnd) && endsWord(p, suffixEnd)) {
      setMode(p, kOrdinalMode);
      replaceInp(p, a, suffixEnd, o.word);
      setMarkNode(p, out, suffixEnd);
      insertBoundaryBeforeWord(p, in);
      // "1,001st": one thousand and first.
      SyncNode* n = at(p, in);
      TokenNode* t = tokenLeft(n, kStreamInp);
      if (t && !isLetter(p, t)) {
        while (t && !isLetter(p, t)) {
          n = t->start;
          t = tokenLeft(n, kStreamInp);
        }
        // n now stands behind the nearest letters to the left, past any zeros or comma still in
        // inp.
        if (scaleWordEndsAt(p, n)) insertInp(p, at(p, in), pool::typedLetters("and "));
      }
      return kProcSuccess;
    }
    // The named span runs up to out, so out must already stand right behind the digit.
    nameCharacters(p, a, at(p, out));
    return kProcSuccess;
  });
}

// Splits on the tens digit. 0 leaves only the unit to read, 1 goes to readTeen, and 2 to 9 become
// a stem plus ending: 42 gives "fort", then "y", then the unit 2. For a teen, out must already
// stand behind the second digit, because readTeen finds its digit from there.
int readTwoDigits(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, in);
    const int first = digitRight(p, a);
    if (first < 0) return kProcFailure;
    SyncNode* unit = afterToken(a);
    MarkCell u = markAt(p, unit);
    if (first == 0) {
      readDigitOrOrdinal(p, u, out);
    } else if (first == 1) {
      readTeen(p, in, out);
    } else {
      replaceInp(p, a, unit, kTensStems[first]);
      const int second = digitRight(p, unit);
      if (second == 0) {
        SyncNode* o = afterToken(unit);
        // "20th" becomes "twent" + "ie" with the written "th" left in place; plain "20" becomes
        // "twent" + "y".
        replaceInp(p, unit, o, textRightEitherCase(p, o, "th") ? pool::letters("ie") : pool::letters("y"));
        setMarkNode(p, out, o);
      } else if (second > 0) {
        insertInp(p, unit, pool::typedLetters("y"));
        readDigitOrOrdinal(p, u, out);
      }
    }
    insertBoundaryBeforeWord(p, in);
    return kProcSuccess;
  });
}

// Takes the digit to the left of out and replaces everything from in to out. The tens digit is not
// checked here, so the caller must know that it is 1.
int readTeen(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* o = at(p, out);
    const int d = digitLeft(p, o);
    if (d < 0) return kProcFailure;
    // Only 12 changes its stem before "th": "twelf" joins the written "th" as "twelfth".
    KeySeq word = d == 2 && textRightEitherCase(p, o, "th") ? pool::letters("twelf") : kTeens[d];
    replaceInp(p, at(p, in), o, word);
    // In time mode 13 to 19 get one more letter e at the end; 10, 11 and 12 do not.
    if (d >= 3 && p.numberReadingMode.value == kTimeMode) insertInp(p, o, pool::typedLetters("e"));
    return kProcSuccess;
  });
}

// Skips leading zeros, names the hundreds digit and leaves the rest to the smaller readers. 305
// gives the name of 3, " hundred" and the name of 5; 042 goes straight to readTwoDigits at the 4.
int readThreeDigits(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, in);
    // Nothing to read: no "hundred" is made of a character that is no digit.
    if (digitRight(p, a) < 0) return kProcFailure;
    SyncNode* rest = nullptr;
    // Must come before the "00" test, which "000" would also pass, and the last zero would then be
    // named.
    if (textRight(p, a, "000")) return kProcSuccess;
    if (textRight(p, a, "00", &rest)) {
      MarkCell r = markAt(p, rest);
      readDigitOrOrdinal(p, r, out);
      return kProcSuccess;
    }
    rest = afterToken(a);
    MarkCell r = markAt(p, rest);
    if (digitRight(p, a) == 0) {
      readTwoDigits(p, r, out);
      return kProcSuccess;
    }
    nameCharacters(p, a, rest);
    insertInp(p, rest, pool::typedLetters(" hundred"));
    if (textRight(p, rest, "00")) return kProcSuccess;
    if (digitRight(p, rest) == 0) {
      MarkCell unit = markAt(p, afterToken(rest));
      readDigitOrOrdinal(p, unit, out);
    } else {
      readTwoDigits(p, r, out);
    }
    return kProcSuccess;
  });
}

// Puts the scale word behind a group of digits, chosen by digitsRemaining: 7 to 9 give million, 4
// to 6 thousand. When a comma follows, group moves past it to the start of the next group.
int insertScaleWord(RuleProgram& p, MarkCell& group, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* e = at(p, end);
    SyncNode* zerosEnd = nullptr;
    // A group of zeros gets no scale word, so 1,000,000 is not read with "thousand". The link test
    // makes sure the three zeros are the whole group and reach its end.
    const bool allZero = textRight(p, at(p, group), "000", &zerosEnd) && joinedBySyncLinks(zerosEnd, e, kStreamInp);
    if (!allZero) {
      const int n = p.digitsRemaining.value;
      insertInp(p, e,
                n > 15   ? pool::typedLetters(" quadrillion")
                : n > 12 ? pool::typedLetters(" trillion")
                : n > 9  ? pool::typedLetters(" billion")
                : n > 6  ? pool::typedLetters(" million")
                         : pool::typedLetters(" thousand"));
    }
    if (keyRight(p, e) == kComma) setMarkNode(p, group, afterToken(e));
    return kProcSuccess;
  });
}

// Reads a zero and a digit as in the end of 1905: " o", then the name of 5. The leading space
// parts it from the word before.
int readOhDigit(RuleProgram& p, MarkCell& zero, MarkCell& digit, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    replaceInp(p, at(p, zero), at(p, digit), pool::letters(" o"));
    nameCharacters(p, at(p, digit), at(p, end));
    return kProcSuccess;
  });
}

int readDecimalFraction(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, in);
    if (keyRight(p, a) != kPeriod) return kProcFailure;
    SyncNode* digits = afterToken(a);
    SyncNode* o = overDigits(p, digits);
    // A period with no digit behind it is refused before anything in inp has changed.
    if (o == digits) return kProcFailure;
    replaceInp(p, a, digits, pool::letters("point"));
    insertBoundaryBeforeWord(p, in);
    setMode(p, kDecimalMode);
    MarkCell d = markAt(p, digits), e = markAt(p, o);
    speakCharacterNames(p, d, e);
    putShort(p, p.wordRequest, 3);
    // 1.5 is not one, so the flag that the whole part may have set is cleared.
    putShort(p, p.numberWasOne, 0);
    out = e;
    return kProcSuccess;
  });
}

// Joins a written "th", "'s" or "s" to the number word on its left, by deleting the tokens between
// them. It fails when the suffix does not end the word or when no letter is found to the left.
int attachNumberSuffix(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, in);
    SyncNode* e = nullptr;
    if (!(textRightEitherCase(p, a, "th", &e) || textRightEitherCase(p, a, "'s", &e) ||
          textRightEitherCase(p, a, "s", &e)) ||
        !endsWord(p, e))
      return kProcFailure;
    TokenNode* first = tokenRight(a, kStreamInp);
    const bool upper = isUpperLetter(p, first);  // "TH" or "S"; "'S" stays
    // The tokens the number rules put between the word and its suffix; none when the suffix follows
    // the word's last letter directly.
    SyncNode* n = a;
    for (TokenNode* t = tokenLeft(n, kStreamInp); t && !isLetter(p, t); t = tokenLeft(n, kStreamInp)) n = t->start;
    if (!isLetter(p, tokenLeft(n, kStreamInp))) return kProcFailure;
    if (n != a && !joinedBySyncLinks(n, a, kStreamInp)) {
      MarkCell from = markAt(p, n), to = markAt(p, a);
      deleteInputSpan(p, from, to);
    }
    MarkCell suffixEnd = markAt(p, e);
    if (upper) lowercaseLetters(p, in, suffixEnd);
    out = suffixEnd;
    return kProcSuccess;
  });
}

int insertOrdinalSuffix(RuleProgram& p, MarkCell&, MarkCell& suffix, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* e = at(p, end);
    const int last = digitLeft(p, e);
    const int tens = digitLeft(p, beforeToken(e));
    // "th" is the default and the tens digit decides the exceptions: 21 gets "st", but 11, 12 and
    // 13 keep "th".
    KeySeq keys = pool::typedLetters("th");
    if (tens != 1 && last == 1) keys = pool::typedLetters("st");
    else if (tens != 1 && last == 2) keys = pool::typedLetters("nd");
    else if (tens != 1 && last == 3) keys = pool::typedLetters("rd");
    insertInp(p, e, keys);
    // Two tokens back from the end is the suffix start, which holds because each of the four
    // suffixes has two letters.
    setMarkNode(p, suffix, beforeToken(beforeToken(e)));
    return kProcSuccess;
  });
}

// Fails when zeros stand on both sides of the mark: 20|05 fails, while 19|05 and 19|00 pass.
int testNoDoubleZeroAtMark(RuleProgram& p, MarkCell& mark) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* m = at(p, mark);
    return digitLeft(p, m) == 0 && digitRight(p, m) == 0 ? kProcFailure : kProcSuccess;
  });
}

int readYearAsPairs(RuleProgram& p, MarkCell& start, MarkCell& middle, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    setMode(p, kYearMode);
    // readTwoDigits may move its out mark, so it gets a copy; middle is still needed below as the
    // start of the second pair.
    MarkCell m = middle;
    readTwoDigits(p, start, m);
    SyncNode* mid = at(p, middle);
    SyncNode* zerosEnd = nullptr;
    // 19|00 gives "nineteen hundred". This test must precede the single-zero one, which would read
    // the same digits as " o" and a named zero.
    if (textRight(p, mid, "00", &zerosEnd)) {
      replaceInp(p, mid, zerosEnd, pool::letters(" hundred"));
      return kProcSuccess;
    }
    if (digitRight(p, mid) == 0) {
      MarkCell digit = markAt(p, afterToken(mid));
      readOhDigit(p, middle, digit, end);
      return kProcSuccess;
    }
    readTwoDigits(p, middle, end);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
