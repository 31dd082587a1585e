// Number formats: the kind of number at a digit, tried in a fixed order, and its reading.
#include "miravel/tts/program/text/number_formats.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/text/digit_strings.h"
#include "miravel/tts/program/text/input_procedures.h"
#include "miravel/tts/program/text/number_words.h"
#include "miravel/tts/program/text/text_tests.h"
#include "number_reading.h"

namespace miravel::tts {
using namespace textchart;

namespace {

constexpr int kTimeMode = 1;
constexpr int kDateMode = 3;
// Nothing in these formats sets this mode; readDigitString only tests it, to stop before suffixes
// and decimals.
constexpr int kOrdinalMode = 5;
constexpr int kArithmeticMode = 6;
// Only tested here as well: with this mode in force a number gets no decimal part after the suffix
// check.
constexpr int kYearMode = 8;
constexpr int kPhoneMode = 11;
constexpr int kZipMode = 13;
constexpr int kSocialSecurityMode = 14;

void setMode(RuleProgram& p, int mode) { putShort(p, p.numberReadingMode, mode); }
// Gates the time of day, the telephone number and the social security number, whose readings apply
// only under the default pronunciation variant.
bool variantInForce(const RuleProgram& p) { return p.pronunciationVariant.value == p.defaultVariant.value; }

// The characters a..b said one by one by their names.
void sayEach(RuleProgram& p, SyncNode* a, SyncNode* b) {
  MarkCell x = markAt(p, a), y = markAt(p, b);
  speakCharacterNames(p, x, y);
}

// A 25 ms pause at n, in a place of its own: two gap characters just before n, the pause phone over the
// first (its start bound into phone, so that the pause's fresh span lies inside it), the second keeping it
// apart from a word that begins at n. Without that place the span would reach back to the last phone
// boundary, over digits said by name whose word tokens the word builder has not made yet, and it would
// split those words around the pause.
void pauseAt(RuleProgram& p, SyncNode* n) {
  MarkCell inner, outer;
  insertPausePlace(p, markAt(p, n), inner, outer);
  bindInto(p, outer, kStreamPhone);
  ShortCell ms = p.pause25Ms;
  insertPausePhone(p, inner, ms);
}

// The group a..b (one or two digits) read as a cardinal.
void readSmallGroup(RuleProgram& p, SyncNode* a, SyncNode* b) {
  MarkCell x = markAt(p, a), y = markAt(p, b);
  // The callers have checked that the group has one or two digits; a longer one would also go to
  // readTwoDigits.
  if (tokensBetween(a, b) == 1) readDigitOrOrdinal(p, x, y);
  else readTwoDigits(p, x, y);
}

// a..b read as a plain number by the digit rules; the node after what was read.
SyncNode* readPlainNumber(RuleProgram& p, SyncNode* a) {
  // Both marks start at a. How far the number reaches is decided by readInteger, which moves y.
  MarkCell x = markAt(p, a), y = markAt(p, a);
  readInteger(p, x, y);
  return at(p, y);
}

bool isFractionSign(int k) { return oneOf(k, {key('\xBC'), key('\xBD'), key('\xBE')}); }

bool isOperator(int k) {
  return oneOf(
      k, {key('+'), kHyphen, kSlash, key('*'), kCaret, key('='), key('\xD7'), key('\xB1'), key('\xB7'), key('\xF7')});
}

// A number of an expression at n: digits with an optional decimal part, or a fraction sign; null when none.
SyncNode* overExpressionNumber(const RuleProgram& p, SyncNode* n) {
  // Takes "3.5" as one number, but leaves the period of "3." outside, because a digit has to
  // follow it. A fraction sign counts as a number of its own.
  if (isFractionSign(keyRight(p, n))) return afterToken(n);
  int digits = 0;
  SyncNode* e = overDigits(p, n, &digits);
  if (digits == 0) return nullptr;
  if (keyRight(p, e) == kPeriod && isDigitKey(keyRight(p, afterToken(e)))) e = overDigits(p, afterToken(e));
  return e;
}

SyncNode* overSpaces(const RuleProgram& p, SyncNode* n) {
  while (keyRight(p, n) == kSpace) n = afterToken(n);
  return n;
}

}  // namespace

// Tries the formats in a fixed order, and the order decides ambiguous input: "12/5/2003" and
// "555-1234" would also pass as arithmetic, so dates and telephone numbers come first. What none
// of the special formats takes is read as a plain number, and a suffix or a decimal part may then
// be added. A format does its checks before it rewrites the text, because after a failure the next
// one looks at the same digits.
int readDigitString(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    // Gives each format fresh copies of the in-mark, so out moves only on a match and a failed
    // attempt does not shift the start of the next one.
    auto matched = [&](auto format) {
      MarkCell a = in, e = in;
      if (format(p, a, e) != kProcSuccess) return false;
      out = e;
      return true;
    };
    // 1 to 5: formats that end the reading.
    if (matched(readNumericDate) || matched(readDayOfMonth) || matched(readTimeOfDay) || matched(readPhoneNumber) ||
        (variantInForce(p) && matched(readSocialSecurityNumber)))
      return kProcSuccess;
    SyncNode* a = at(p, in);
    if (digitRight(p, a) == 0) {
      // 6. Leading zeros: digit by digit.
      SyncNode* e = overDigits(p, a);
      // Also covers "0.5": only the "0" before the period is said here, and the decimal part is
      // left to readDecimalFraction further down. For "007" all three digits are named.
      MarkCell x = in, y = markAt(p, e);
      speakCharacterNames(p, x, y);
      out = y;
    } else if (!matched(readYearNumber)) {
      // An expression sets its own end and handles the periods inside it, so the steps for
      // suffixes and decimals are skipped.
      if (matched(readArithmeticExpression)) return kProcSuccess;
      if (!matched(readFraction)) setMarkNode(p, out, readPlainNumber(p, a));
    }
    // 10 to 13: what may follow the number.
    if (p.numberReadingMode.value == kOrdinalMode) return kProcSuccess;
    // Both marks start at the end of the number, and out moves only if a suffix is really
    // attached. With a suffix no decimal part is tried.
    MarkCell suffixAt = out, suffixEnd = out;
    if (attachNumberSuffix(p, suffixAt, suffixEnd) == kProcSuccess) {
      out = suffixEnd;
      return kProcSuccess;
    }
    if (p.numberReadingMode.value == kYearMode) return kProcSuccess;
    MarkCell fractionAt = out, fractionEnd = out;
    if (readDecimalFraction(p, fractionAt, fractionEnd) == kProcSuccess) out = fractionEnd;
    return kProcSuccess;
  });
}

// Reads month, day and year, in that order. All parts are checked before the first one is
// rewritten, so a near miss such as "12/5-2003" leaves the text as it was for the next format.
int readNumericDate(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, in);
    // The two-digit months come first. In "13/5/2003" none of them fits, so the month would be
    // "1"; the next character is then "3" instead of a separator, and the date is refused.
    SyncNode* monthEnd = nullptr;
    if (!(textRight(p, a, "10", &monthEnd) || textRight(p, a, "11", &monthEnd) || textRight(p, a, "12", &monthEnd) ||
          (digitRight(p, a) == 0 && (monthEnd = afterDigits(p, a, 2))) || (monthEnd = afterDigits(p, a, 1))))
      return kProcFailure;
    const int separator = keyRight(p, monthEnd);
    if (separator != kSlash && separator != kHyphen) return kProcFailure;
    SyncNode* dayStart = afterToken(monthEnd);
    int dayDigits = 0;
    SyncNode* dayEnd = overDigits(p, dayStart, &dayDigits);
    // The second separator has to be the same as the first, and the day has one or two digits.
    if ((dayDigits != 1 && dayDigits != 2) || keyRight(p, dayEnd) != separator) return kProcFailure;
    SyncNode* yearStart = afterToken(dayEnd);
    int yearDigits = 0;
    SyncNode* yearEnd = overDigits(p, yearStart, &yearDigits);
    if ((yearDigits != 2 && yearDigits != 4) || !endsWord(p, yearEnd)) return kProcFailure;
    // An impossible date such as 12/99/2003 is read as written.
    setMode(p, kDateMode);
    readSmallGroup(p, a, monthEnd);
    readSmallGroup(p, dayStart, dayEnd);
    MarkCell ys = markAt(p, yearStart), ye = markAt(p, yearEnd);
    if (yearDigits == 4) {
      // A year such as 1987 is split in the middle and read as the pairs 19 and 87. When the test
      // at the middle fails, the four digits are read as an ordinary number, for which
      // digitsRemaining must hold 4 first.
      MarkCell middle = markAt(p, afterDigits(p, yearStart, 2));
      if (testNoDoubleZeroAtMark(p, middle) == kProcSuccess) {
        readYearAsPairs(p, ys, middle, ye);
      } else {
        putShort(p, p.digitsRemaining, 4);
        readDigitGroups(p, ys, ye);
      }
    } else if (digitRight(p, yearStart) == 0) {
      // A two-digit year that starts with zero, as in "03", is named digit by digit; "87" is read
      // as a two-digit number.
      sayEach(p, yearStart, yearEnd);
    } else {
      readTwoDigits(p, ys, ye);
    }
    setMarkNode(p, out, yearEnd);
    return kProcSuccess;
  });
}

// Reads the number after a month name as an ordinal, but only with further evidence of a date: a
// comma and a year after it, or "on" or a weekday before the month. "March 5" alone fails and is
// left to the later formats.
int readDayOfMonth(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, in);
    const int first = digitRight(p, a);
    if (first < 0) return kProcFailure;
    SyncNode* twoEnd = afterDigits(p, a, 2);
    // A second digit belongs to the day only if the first is at most 3. For "45" just the "4" is
    // taken, the word does not end there, and the format fails.
    SyncNode* e = twoEnd && first <= 3 ? twoEnd : afterToken(a);
    if (!endsWord(p, e)) return kProcFailure;
    MarkCell monthStart, monthEnd;
    if (findPreviousWord(p, in, monthStart, monthEnd) != kProcSuccess ||
        spanInKeyList(p, kStreamInp, monthStart, monthEnd, lists::months) != 0)
      return kProcFailure;
    if (keyRight(p, e) == kComma) {
      SyncNode* y = overSpaces(p, afterToken(e));
      SyncNode* yearEnd = afterDigits(p, y, 4);
      // The year has exactly four digits, or an apostrophe and exactly two, as in "March 5, 2003"
      // and "March 5, '03".
      const bool year = (yearEnd && !isDigitKey(keyRight(p, yearEnd))) ||
                        (keyRight(p, y) == kApostrophe && afterDigits(p, afterToken(y), 2) &&
                         !isDigitKey(keyRight(p, afterDigits(p, afterToken(y), 2))));
      if (!year) return kProcFailure;
      putShort(p, p.intonationOverride, 5);
    } else {
      MarkCell beforeStart, beforeEnd;
      if (findPreviousWord(p, monthStart, beforeStart, beforeEnd) != kProcSuccess) return kProcFailure;
      const bool on = lettersEndingAt(p, at(p, beforeEnd)) == "on";
      if (!on && spanInKeyList(p, kStreamInp, beforeStart, beforeEnd, lists::weekdays) != 0) return kProcFailure;
    }
    MarkCell end = markAt(p, e), suffix;
    // The suffix letters are inserted after the digits before the number is read. The mark suffix
    // tells where they begin, so the group read next ends there and does not run into them.
    insertOrdinalSuffix(p, in, suffix, end);
    SyncNode* suffixAt = at(p, suffix);
    readSmallGroup(p, a, suffixAt);
    if (const std::string w = lettersEndingAt(p, beforeToken(beforeToken(e)));
        w.size() >= 3 && w.compare(w.size() - 3, 3, "een") == 0)
      insertInp(p, e, pool::typedLetters("e"));
    // Taken from the mark that insertOrdinalSuffix received, not from the node found before the
    // insertion.
    out = end;
    return kProcSuccess;
  });
}

// Reads hours and minutes with optional seconds. Shape and ranges are checked completely before
// the hour is rewritten. A suffix such as "pm" influences the checks and the wording but is not
// consumed.
int readTimeOfDay(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    if (!variantInForce(p)) return kProcFailure;
    SyncNode* a = at(p, in);
    if (digitRight(p, a) < 0) return kProcFailure;
    SyncNode* hourEnd = afterToken(a);
    if (isDigitKey(keyRight(p, hourEnd))) hourEnd = afterToken(hourEnd);
    if (keyRight(p, hourEnd) != kColon) return kProcFailure;
    SyncNode* minuteStart = afterToken(hourEnd);
    SyncNode* minuteEnd = afterDigits(p, minuteStart, 2);
    if (!minuteEnd) return kProcFailure;
    SyncNode* secondStart = nullptr;
    SyncNode* secondEnd = nullptr;
    // If two digits do not follow the second colon, the time simply ends after the minutes.
    if (keyRight(p, minuteEnd) == kColon && (secondEnd = afterDigits(p, afterToken(minuteEnd), 2)))
      secondStart = afterToken(minuteEnd);
    SyncNode* digitsEnd = secondEnd ? secondEnd : minuteEnd;
    // A third digit, as in "12:345", shows that this is not a time.
    if (isDigitKey(keyRight(p, digitsEnd))) return kProcFailure;
    SyncNode* o = digitsEnd;
    // A period counts only if no digit follows it. It is then passed over, both for the suffix
    // search and for the final end mark.
    const bool trailingPeriod = keyRight(p, o) == kPeriod && !isDigitKey(keyRight(p, afterToken(o)));
    if (trailingPeriod) o = afterToken(o);
    SyncNode* s = overSpaces(p, o);
    SyncNode* suffixEnd = nullptr;
    bool suffix = false;
    // The last period of "a.m." is not part of the form; the word has to end after the "m".
    for (const char* form : {"am", "pm", "a.m", "p.m"})
      if (textRightEitherCase(p, s, form, &suffixEnd) && endsWord(p, suffixEnd)) {
        suffix = true;
        break;
      }
    // The time must be one: hours 0 to 23 without a suffix, 1 to 12 with one; minutes and seconds 00 to 59.
    const int hour =
        tokensBetween(a, hourEnd) == 2 ? digitRight(p, a) * 10 + digitRight(p, afterToken(a)) : digitRight(p, a);
    // Only the first digit of minutes and seconds needs a test, since 6 to 9 there means 60 or
    // more. "23:59" passes, while "24:00", "13:05 pm" and "0:30 am" fail.
    if (digitRight(p, minuteStart) > 5 || (secondStart && digitRight(p, secondStart) > 5) ||
        (suffix ? hour < 1 || hour > 12 : hour > 23))
      return kProcFailure;
    const bool twoDigitHour = tokensBetween(a, hourEnd) == 2;
    const int h1 = digitRight(p, a), h2 = twoDigitHour ? digitRight(p, afterToken(a)) : -1;
    // True for the hours 13 to 23 without seconds or a period: 13 to 19 by the first condition, 20
    // to 23 by the second, the range check having excluded more. "14:00" thus gets "hundred hours"
    // and "10:00" gets "o'clock".
    const bool twentyFour = !secondStart && !trailingPeriod && twoDigitHour && ((h1 == 1 && h2 > 2) || h1 == 2);
    MarkCell hs = in, he = markAt(p, hourEnd);
    if (twoDigitHour) readTwoDigits(p, hs, he);
    else nameCharacters(p, a, hourEnd);
    setMode(p, kTimeMode);
    MarkCell ms = markAt(p, minuteStart), me = markAt(p, minuteEnd);
    if (textRight(p, minuteStart, "00")) {
      if (twentyFour) replaceInp(p, minuteStart, minuteEnd, pool::letters("hundred hours"));
      else if (!suffix) replaceInp(p, minuteStart, minuteEnd, pool::letters("o'clock"));
    } else if (digitRight(p, minuteStart) == 0) {
      MarkCell digit = markAt(p, afterToken(minuteStart));
      readOhDigit(p, ms, digit, me);
    } else {
      readTwoDigits(p, ms, me);
    }
    // Seconds of "00" are left unsaid.
    if (secondStart && !textRight(p, secondStart, "00")) {
      insertInp(p, secondStart, pool::typedLetters(" and "));
      if (digitRight(p, secondStart) == 0) {
        // Taken from the digit before it is named. "01" gets " second"; "02" to "09" get the
        // plural.
        const bool one = digitRight(p, afterToken(secondStart)) == 1;
        nameCharacters(p, afterToken(secondStart), secondEnd);
        insertInp(p, secondEnd, one ? pool::typedLetters(" second") : pool::typedLetters(" seconds"));
      } else {
        MarkCell ss = markAt(p, secondStart), se = markAt(p, secondEnd);
        readTwoDigits(p, ss, se);
        insertInp(p, secondEnd, pool::typedLetters(" seconds"));
      }
    }
    // The end lies after the digits, or after a period that was passed over. Spaces and the suffix
    // remain for the rules that follow.
    setMarkNode(p, out, o);
    return kProcSuccess;
  });
}

int readPhoneNumber(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    if (!variantInForce(p)) return kProcFailure;
    return readPhoneNumberDigits(p, in, out);
  });
}

// Tries four shapes: "(212) 555-0123", "212 555-0123", "212-555-0123" with or without "1-" before
// it, and "555-0123". A shape is tried only if those before it found no complete number. Nothing
// is rewritten until one has matched.
int readPhoneNumberDigits(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, in);
    // The local number at n: three digits, "-", four digits, nothing more.
    auto local = [&](SyncNode* n, SyncNode*& exchangeEnd) -> SyncNode* {
      // exchangeEnd is set even when the rest does not match; it has meaning only together with a
      // returned end. A further digit or hyphen after the four digits refuses the number, so
      // "555-0123-4" is not read as one.
      exchangeEnd = afterDigits(p, n, 3);
      if (!exchangeEnd || keyRight(p, exchangeEnd) != kHyphen) return nullptr;
      SyncNode* e = afterDigits(p, afterToken(exchangeEnd), 4);
      if (!e || isDigitKey(keyRight(p, e)) || keyRight(p, e) == kHyphen || !endsWord(p, e)) return nullptr;
      return e;
    };
    SyncNode* prefixEnd = nullptr;
    SyncNode* areaStart = nullptr;
    SyncNode* areaEnd = nullptr;
    SyncNode* exchangeStart = nullptr;
    SyncNode* exchangeEnd = nullptr;
    SyncNode* e = nullptr;
    SyncNode* n = nullptr;
    if (keyRight(p, a) == kOpenParen && (n = afterDigits(p, afterToken(a), 3)) && keyRight(p, n) == kCloseParen) {
      areaStart = afterToken(a);
      areaEnd = n;
      exchangeStart = afterToken(n);
      // One space after the closing bracket is allowed but not required.
      if (keyRight(p, exchangeStart) == kSpace) exchangeStart = afterToken(exchangeStart);
      e = local(exchangeStart, exchangeEnd);
    }
    if (!e && (n = afterDigits(p, a, 3)) && keyRight(p, n) == kSpace) {
      areaStart = a;
      areaEnd = n;
      exchangeStart = afterToken(n);
      e = local(exchangeStart, exchangeEnd);
    }
    if (!e) {
      SyncNode* s = a;
      prefixEnd = nullptr;
      if (textRight(p, a, "1-", &s)) prefixEnd = s;
      if ((n = afterDigits(p, s, 3)) && keyRight(p, n) == kHyphen) {
        areaStart = s;
        areaEnd = n;
        exchangeStart = afterToken(n);
        e = local(exchangeStart, exchangeEnd);
      }
      // The "1-" counts only as part of a complete number; dropped here, it cannot be spoken by
      // the shorter shape below.
      if (!e) prefixEnd = nullptr;
    }
    if (!e) {
      // An earlier shape may have found an area code and then failed on the rest. Without this
      // reset that area code would be spoken in front of a local number.
      areaStart = areaEnd = nullptr;
      exchangeStart = a;
      e = local(exchangeStart, exchangeEnd);
    }
    if (!e) return kProcFailure;
    setMode(p, kPhoneMode);
    // Holds only while the digit groups are named and is set back to 0 before the pauses are
    // placed.
    putShort(p, p.spellMode, 1);
    if (prefixEnd) replaceInp(p, a, prefixEnd, pool::letters("one"));
    if (areaStart) {
      // An area code such as "800" is read as a three-digit number; "212" is said digit by digit,
      // as is "000", because its first digit is zero.
      if (digitRight(p, areaStart) != 0 && textRight(p, afterToken(areaStart), "00")) {
        MarkCell as = markAt(p, areaStart), ae = markAt(p, areaEnd);
        readThreeDigits(p, as, ae);
      } else {
        sayEach(p, areaStart, areaEnd);
      }
    }
    sayEach(p, exchangeStart, e);
    putShort(p, p.spellMode, 0);
    // The pauses come once every group is said: a pause placed earlier would stand where the names of
    // the next group are still to be written.
    if (prefixEnd) pauseAt(p, prefixEnd);
    if (areaStart) pauseAt(p, areaEnd);
    pauseAt(p, exchangeEnd);
    setMarkNode(p, out, e);
    return kProcSuccess;
  });
}

// Matches three, two and four digits joined by hyphens, with no digit or hyphen after them. It has
// to come before arithmetic, which would read the hyphens as "minus". The pauses follow the
// naming, as in a telephone number.
int readSocialSecurityNumber(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, in);
    SyncNode* first = afterDigits(p, a, 3);
    if (!first || keyRight(p, first) != kHyphen) return kProcFailure;
    SyncNode* second = afterDigits(p, afterToken(first), 2);
    if (!second || keyRight(p, second) != kHyphen) return kProcFailure;
    SyncNode* e = afterDigits(p, afterToken(second), 4);
    if (!e || isDigitKey(keyRight(p, e)) || keyRight(p, e) == kHyphen || !endsWord(p, e)) return kProcFailure;
    putShort(p, p.spellMode, 1);
    setMode(p, kSocialSecurityMode);
    sayEach(p, a, e);
    putShort(p, p.spellMode, 0);
    pauseAt(p, first);
    pauseAt(p, second);
    setMarkNode(p, out, e);
    return kProcSuccess;
  });
}

int readYearNumber(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    if (p.yearReadingFlag.value == 0) return kProcFailure;
    SyncNode* a = at(p, in);
    SyncNode* e = afterDigits(p, a, 4);
    // Four digits with a decimal part, as in "1999.5", are a quantity and not a year.
    if (!e || (keyRight(p, e) == kPeriod && isDigitKey(keyRight(p, afterToken(e))))) return kProcFailure;
    // For "1990s" the s is accepted as the end of the word, but the end handed back lies before
    // it, so that attachNumberSuffix in readDigitString can deal with it.
    SyncNode* wordEnd = e;
    if (textRightEitherCase(p, e, "s")) wordEnd = afterToken(e);
    if (!endsWord(p, wordEnd)) return kProcFailure;
    MarkCell middle = markAt(p, afterDigits(p, a, 2));
    if (testNoDoubleZeroAtMark(p, middle) != kProcSuccess) return kProcFailure;
    MarkCell digitsEnd = markAt(p, e);
    readYearAsPairs(p, in, middle, digitsEnd);
    setMarkNode(p, out, e);
    return kProcSuccess;
  });
}

// Looks for a ZIP code in the word after the mark and, when it finds one, also reads it. A period
// directly at the mark, such as that of an abbreviation, is passed over first.
int testDigitGroups(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, in);
    if (keyRight(p, a) == kPeriod) a = afterToken(a);
    MarkCell from = markAt(p, a), start, end;
    if (findNextWord(p, from, start, end) != kProcSuccess) return kProcFailure;
    SyncNode* s = at(p, start);
    SyncNode* e = afterDigits(p, s, 5);
    // The hyphen and four more digits are taken only as a whole; otherwise the end stays after the
    // first five digits and the checks below decide.
    if (e && keyRight(p, e) == kHyphen && afterDigits(p, afterToken(e), 4)) e = afterDigits(p, afterToken(e), 4);
    if (!e || isDigitKey(keyRight(p, e)) || !endsWord(p, e)) return kProcFailure;
    setMode(p, kZipMode);
    sayEach(p, s, e);
    // The pause stands before the code, setting it apart from the word in front, and is placed
    // only once the digits are named.
    pauseAt(p, s);
    setMarkNode(p, out, e);
    return kProcSuccess;
  });
}

int readFraction(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, in);
    // 1. A fraction sign.
    SyncNode* f = keyRight(p, a) == kSpace ? afterToken(a) : a;
    if (isFractionSign(keyRight(p, f))) {
      SyncNode* e = afterToken(f);
      // Puts a blank between the sign and a character directly before it, so that the two halves
      // of "2½" become separate words.
      if (f == a && tokenLeft(a, kStreamInp) && keyLeft(p, a) != kSpace) insertInp(p, f, pool::typedLetters(" "));
      if (keyRight(p, f) == key('\xBD')) replaceInp(p, f, e, pool::letters("a half"));
      else nameCharacters(p, f, e);
      // Goes in front of the words already written for the sign, which gives "and a half".
      if (p.lastWordRequest.value == 3) insertInp(p, f, pool::typedLetters("and "));
      setMarkNode(p, out, e);
      return kProcSuccess;
    }
    // 2. Numerator, "/", denominator.
    int numeratorDigits = 0, denominatorDigits = 0;
    SyncNode* slash = overDigits(p, a, &numeratorDigits);
    if (numeratorDigits == 0 || keyRight(p, slash) != kSlash) return kProcFailure;
    SyncNode* denStart = afterToken(slash);
    SyncNode* e = overDigits(p, denStart, &denominatorDigits);
    // A denominator that starts with zero is refused, which also rules out a division by zero such
    // as "1/0".
    if (denominatorDigits == 0 || digitRight(p, denStart) == 0 || !endsWord(p, e)) return kProcFailure;
    // Only the numerator "1" takes the singular. "1/2" becomes "a half", "3/2" "three halves",
    // "3/4" "three fourths"; "11/4" is plural because its numerator has two digits.
    const bool single = numeratorDigits == 1 && digitRight(p, a) == 1;
    const bool half = denominatorDigits == 1 && digitRight(p, denStart) == 2;
    // 4. The numerator.
    if (single && half) replaceInp(p, a, slash, pool::letters("a"));
    else readPlainNumber(p, a);
    // 5. The denominator.
    MarkCell end = markAt(p, e);
    // Two needs words of its own, since its ordinal would give "second". Other denominators get an
    // ordinal suffix first and are then read, with an "s" added for the plural.
    if (half) {
      replaceInp(p, denStart, e, single ? pool::letters("half") : pool::letters("halves"));
    } else {
      MarkCell ds = markAt(p, denStart), suffix;
      insertOrdinalSuffix(p, ds, suffix, end);
      SyncNode* suffixAt = at(p, suffix);
      readPlainNumber(p, denStart);
      if (const std::string w = lettersEndingAt(p, suffixAt); w.size() >= 3 && w.compare(w.size() - 3, 3, "een") == 0)
        insertInp(p, e, pool::typedLetters("e"));
      if (!single) insertInp(p, e, pool::typedLetters("s"));
    }
    // The "/" and what the naming put before the denominator go; one blank keeps the two words apart
    // ("three fourths", "a half", not "threefourths" or "a/half").
    MarkCell from = markAt(p, slash), to = markAt(p, denStart);
    // Done last, because the reading of both parts relies on nodes around the slash. The marks
    // bracket everything between it and the start of the denominator.
    deleteInputSpan(p, from, to);
    insertBoundaryBeforeWord(p, to);
    out = end;
    return kProcSuccess;
  });
}

int readArithmeticExpression(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    // 1. A number, then one or more operators each followed by a number, spaces allowed around the
    // operators, ending the word.
    SyncNode* a = at(p, in);
    SyncNode* e = overExpressionNumber(p, a);
    if (!e) return kProcFailure;
    int pairs = 0;
    for (;;) {
      // In "3 + 4 =" the first round takes "+ 4"; the second finds "=" but no number after it and
      // stops, with e still after the "4". An operator without a right-hand number is thus left
      // out of the expression.
      SyncNode* op = overSpaces(p, e);
      if (!isOperator(keyRight(p, op))) break;
      SyncNode* next = overExpressionNumber(p, overSpaces(p, afterToken(op)));
      if (!next) break;
      e = next;
      ++pairs;
    }
    // Without a complete pair this is just a number, which readDigitString goes on to read in
    // another way.
    if (pairs == 0 || !endsWord(p, e)) return kProcFailure;
    setMode(p, kArithmeticMode);
    // 3. The walk, left to right.
    SyncNode* n = a;
    // The loop stops at the place where the checked expression ends. Nodes are compared through
    // their sync links because the replacements may leave several at one place.
    while (n && !joinedBySyncLinks(n, e, kStreamInp)) {
      TokenNode* t = tokenRight(n, kStreamInp);
      if (!t) break;
      const int k = keyOf(p, t);
      // Taken before the token is replaced, so the walk goes on behind the new words and does not
      // read them again.
      SyncNode* after = t->end;
      if (isDigitKey(k)) {
        n = readPlainNumber(p, n);
        continue;
      }
      if (k == kSlash) {
        replaceInp(p, n, after, pool::letters(" divided by "));
      } else if (k == kHyphen) {
        replaceInp(p, n, after, pool::letters(" minus "));
      } else if (k == kCaret) {
        SyncNode* power = afterToken(after);
        // The exponent is consumed only if it is the single digit 2 or 3: "5^2" gives "squared",
        // while "5^23" gives "to the power" and leaves 23 to the next round.
        if (digitRight(p, after) == 2 && !isDigitKey(keyRight(p, power)))
          replaceInp(p, n, (after = power), pool::letters(" squared"));
        else if (digitRight(p, after) == 3 && !isDigitKey(keyRight(p, power)))
          replaceInp(p, n, (after = power), pool::letters(" cubed"));
        else replaceInp(p, n, after, pool::letters(" to the power "));
      } else if (k == kPeriod) {
        replaceInp(p, n, after, pool::letters(" point "));
      } else if (k == key('*') || k == key('\xB7')) {
        replaceInp(p, n, after, pool::letters(" times "));
      } else if (k != kSpace) {
        // Covers the remaining signs, such as "+", "=" and the fraction signs. The blank keeps the
        // name apart from a number that follows directly. Spaces are simply passed over.
        nameCharacters(p, n, after);
        insertInp(p, after, pool::typedLetters(" "));
      }
      n = after;
    }
    setMarkNode(p, out, e);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
