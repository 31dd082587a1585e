// Currency amounts: the amount after a currency sign or a currency written in letters, with the
// currency's name and subunit.
#include "miravel/tts/program/text/currency_amounts.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/text/digit_strings.h"
#include "miravel/tts/program/text/number_words.h"
#include "miravel/tts/program/text/text_tests.h"
#include "number_reading.h"

namespace miravel::tts {
using namespace textchart;

namespace {

// The name inserted after the whole part, by currency code 1 .. 11, and whether it takes no plural "s".
struct Currency {
  KeySeq name;
  bool noPlural;
};
// Indexed directly by the currency code, so entry 0 is an empty filler and a code outside 1 .. 11
// must be turned away before the lookup.
constexpr Currency kCurrencies[12] = {
    {{}, false},
    {pool::typedLetters(" dollar"), false},
    {pool::typedLetters(" franc"), false},
    {pool::typedLetters(" mark"), false},
    {pool::typedLetters(" pound"), false},
    {pool::typedLetters(" lira"), true},
    {pool::typedLetters(" peseta"), false},
    {pool::typedLetters(" euro"), false},
    {pool::typedLetters(" rial"), false},
    {pool::typedLetters(" wan"), true},
    {pool::typedLetters(" yen"), true},
    {pool::typedLetters(" marka"), false},
};

// Takes both flags as they stand now, so numberWasOne and attributiveAmount must be settled before
// a name is inserted: "one dollar" and "a five dollar bill" get no "s".
bool plural(const RuleProgram& p) { return p.numberWasOne.value == 0 && p.attributiveAmount.value == 0; }

// The scale written after an amount: a word that stays, or an abbreviation replaced by its word.
struct Scale {
  const char* written;
  KeySeq replacement;  // none: the written word stays
};
// The first entry that matches and also ends the word wins. The word end test keeps "m" from
// taking the start of "million" or "mn". The replacements begin with a space because "$5m" has
// none before its scale.
constexpr Scale kScales[] = {
    {"M", pool::letters(" million")},
    {"mn", pool::letters(" million")},
    {"m", pool::letters(" million")},
    {"bn", pool::letters(" billion")},
    {"tn", pool::letters(" trillion")},
    {"thousand", {}},
    {"million", {}},
    {"billion", {}},
    {"trillion", {}},
};

SyncNode* overSpaces(const RuleProgram& p, SyncNode* n) {
  while (keyRight(p, n) == kSpace) n = afterToken(n);
  return n;
}

// Digits with optional groups of a comma and three digits; null when no digit stands at n.
SyncNode* overGroupedDigits(const RuleProgram& p, SyncNode* n) {
  // The first run may have any length. In "1,000" the node moves past the group, but in "12,34"
  // and "1,0000" it stays before the comma, because a group needs exactly three digits.
  int count = 0;
  SyncNode* e = overDigits(p, n, &count);
  if (count == 0) return nullptr;
  while (keyRight(p, e) == kComma) {
    SyncNode* g = afterDigits(p, afterToken(e), 3);
    if (!g || isDigitKey(keyRight(p, g))) break;
    e = g;
  }
  return e;
}

// Commas do not count against the result, so "0,000" is all zeros too. An empty span also gives
// true, and the caller checks for that first.
bool allZeros(const RuleProgram& p, SyncNode* a, SyncNode* b) {
  for (SyncNode* n = a; n && !joinedBySyncLinks(n, b, kStreamInp); n = afterToken(n))
    if (digitRight(p, n) > 0) return false;
  return true;
}

}  // namespace

// Tries the four forms in a fixed order, those with a scale before their plain counterparts.
// Otherwise "$.50 million" would be taken as fifty cents and "$5 million" as five dollars, with
// the scale left over.
int readCurrencyAmount(RuleProgram& p, MarkCell& in, MarkCell& out, ShortCell& code, ShortCell&) {
  return textProcedure(p, [&](RuleFrame&) {
    if (code.value < 1 || code.value > 11) return kProcFailure;
    // Cleared here so that a "one" from an earlier number cannot suppress the plural of this
    // amount.
    putShort(p, p.numberWasOne, 0);
    SyncNode* a = at(p, in);

    // Forms 1 and 3: a number and a scale ("$5 million", "$5m", "$.5bn", "$1.5 million").
    auto scaled = [&](SyncNode* dot, SyncNode* numberEnd) {
      // Either one hyphen or a run of spaces, possibly empty, may stand before the scale:
      // "$5-million", "$5 million" and "$5m" all pass.
      SyncNode* s = keyRight(p, numberEnd) == kHyphen ? afterToken(numberEnd) : overSpaces(p, numberEnd);
      const Scale* found = nullptr;
      SyncNode* scaleEnd = nullptr;
      for (const Scale& sc : kScales)
        if (textRight(p, s, sc.written, &scaleEnd) && endsWord(p, scaleEnd)) {
          found = &sc;
          break;
        }
      // Nothing has been changed up to here, so the caller can go on to the next form with the
      // text intact.
      if (!found) return false;
      MarkCell o = markAt(p, numberEnd);
      // Tested at the end of the number, before the scale. The hyphen and letter in "$5-million"
      // therefore make the amount attributive, and its currency name stays singular.
      testAttributiveAmount(p, in, o);
      SyncNode* wholeEnd = dot ? dot : numberEnd;
      // Form 1 passes the period at the very start as the dot, which leaves the whole part empty
      // and nothing to read before the fraction.
      if (!joinedBySyncLinks(a, wholeEnd, kStreamInp)) {
        MarkCell w = markAt(p, a), we = markAt(p, wholeEnd);
        // Form 3 lets through at most three digits, so the last branch is left with a single
        // digit.
        const int digits = tokensBetween(a, wholeEnd);
        if (digits == 3) readThreeDigits(p, w, we);
        else if (digits == 2) readTwoDigits(p, w, we);
        else nameCharacters(p, a, wholeEnd);
      }
      if (dot) {
        // The span starts at the period itself, not at the first decimal.
        MarkCell d = markAt(p, dot), de = markAt(p, numberEnd);
        readDecimalFraction(p, d, de);
      }
      if (found->replacement.found()) replaceInp(p, s, scaleEnd, found->replacement);
      // The name follows the scale, not the number: "$5m" becomes "five million dollars". The node
      // scaleEnd must still be the right edge after the replacement.
      MarkCell at_ = markAt(p, scaleEnd);
      insertCurrencyName(p, at_, code);
      setMarkNode(p, out, scaleEnd);
      return true;
    };
    // A whole part or the cents: zeros only are "zero", exactly one is "wun" (and numberWasOne), anything
    // else is read as a number.
    auto readPart = [&](SyncNode* from, SyncNode* to, bool zeros, bool one, auto&& number) {
      // For "$1.01" both parts take the "one" branch: the whole part is the single digit 1 and the
      // cents are written "01". The flag set there keeps the name that follows singular.
      if (zeros) {
        replaceInp(p, from, to, pool::letters("zero"));
      } else if (one) {
        replaceInp(p, from, to, pool::letters("wun"));
        putShort(p, p.numberWasOne, 1);
      } else {
        number();
      }
    };
    // Forms 2 and 4: the amount as it is written ("$5", "$-5", "$0.05", "$.50", "$1,000.00").
    auto plain = [&](SyncNode* minusEnd, SyncNode* dot, SyncNode* cents, SyncNode* e) {
      MarkCell o = markAt(p, e);
      // Must come before the names are inserted, since they read the flag it sets.
      testAttributiveAmount(p, in, o);
      if (!joinedBySyncLinks(a, minusEnd, kStreamInp)) replaceInp(p, a, minusEnd, pool::letters("minus "));
      bool wholeSpoken = false;
      // Form 2 passes the same node for minusEnd and dot, so for "$.50" no whole part and no
      // currency name are spoken.
      if (!joinedBySyncLinks(minusEnd, dot, kStreamInp)) {
        readPart(minusEnd, dot, allZeros(p, minusEnd, dot),
                 tokensBetween(minusEnd, dot) == 1 && digitRight(p, minusEnd) == 1, [&] {
                   // The end mark starts at the first digit. In modules 1 and 6 the count inside
                   // readInteger moves it past the digits and their group commas.
                   MarkCell w = markAt(p, minusEnd), we = markAt(p, minusEnd);
                   readInteger(p, w, we);
                 });
        MarkCell d = markAt(p, dot);
        insertCurrencyName(p, d, code);
        // Without this "$1.50" would carry the singular over to its cents, and so would a currency
        // without plural, whose name sets the same flag.
        putShort(p, p.numberWasOne, 0);
        wholeSpoken = true;
      }
      if (cents) {
        const bool doubleZero = textRight(p, cents, "00");
        // "$5.00" is just "five dollars", with the result mark moved past the zeros. "$.00" has no
        // whole part and is still read, as "zero cents".
        if (doubleZero && wholeSpoken) {
          setMarkNode(p, out, e);
          return;
        }
        readPart(cents, e, doubleZero, textRight(p, cents, "01"), [&] {
          MarkCell c = markAt(p, cents), ce = markAt(p, e);
          readTwoDigits(p, c, ce);
        });
        MarkCell subunitAt = markAt(p, e);
        insertSubunitName(p, subunitAt, code);
        // Done after both names are in place, since the period's left node is where the currency
        // name was inserted.
        if (wholeSpoken) replaceInp(p, dot, cents, pool::letters(" and "));
        putShort(p, p.numberWasOne, 0);
      }
      setMarkNode(p, out, e);
    };
    auto finish = [&] {
      putShort(p, p.wordRequest, 3);
      return kProcSuccess;
    };

    // Form 1: a period and digits, then a scale.
    if (keyRight(p, a) == kPeriod) {
      int n = 0;
      SyncNode* e = overDigits(p, afterToken(a), &n);
      if (n > 0 && scaled(a, e)) return finish();
    }
    // Form 2: an optional "-", a period and two digits.
    {
      SyncNode* minusEnd = keyRight(p, a) == kHyphen ? afterToken(a) : a;
      SyncNode* cents = keyRight(p, minusEnd) == kPeriod ? afterToken(minusEnd) : nullptr;
      SyncNode* e = cents ? afterDigits(p, cents, 2) : nullptr;
      // A third digit rules the form out, so "$.505" is not cut to fifty cents.
      if (e && !isDigitKey(keyRight(p, e)) && endsWord(p, e)) {
        plain(minusEnd, minusEnd, cents, e);
        return finish();
      }
    }
    // Form 3: one to three digits, an optional decimal part, then a scale.
    {
      int n = 0;
      SyncNode* wholeEnd = overDigits(p, a, &n);
      // The limit matches the readers in scaled, which choose between one, two and three digits.
      if (n >= 1 && n <= 3) {
        SyncNode* dot = nullptr;
        SyncNode* e = wholeEnd;
        // A period with no digit after it may end the sentence, so it is left outside the number.
        if (keyRight(p, wholeEnd) == kPeriod && isDigitKey(keyRight(p, afterToken(wholeEnd)))) {
          dot = wholeEnd;
          e = overDigits(p, afterToken(wholeEnd));
        }
        if (scaled(dot, e)) return finish();
      }
    }
    // Form 4: an optional "-", digits in groups, an optional period and two digits.
    SyncNode* minusEnd = keyRight(p, a) == kHyphen ? afterToken(a) : a;
    SyncNode* wholeEnd = overGroupedDigits(p, minusEnd);
    if (!wholeEnd) return kProcFailure;
    SyncNode* cents = nullptr;
    SyncNode* e = wholeEnd;
    if (keyRight(p, wholeEnd) == kPeriod) {
      SyncNode* c = afterToken(wholeEnd);
      SyncNode* ce = afterDigits(p, c, 2);
      // When the period is not followed by exactly two digits, as in "$5.5" or "$5.123", the
      // amount ends before it, provided the word end test below accepts that place.
      if (ce && !isDigitKey(keyRight(p, ce))) {
        cents = c;
        e = ce;
      }
    }
    if (!endsWord(p, e)) return kProcFailure;
    plain(minusEnd, wholeEnd, cents, e);
    return finish();
  });
}

// The name and then the "s" go in at the same node, in speaking order. An unknown code inserts
// nothing and still succeeds.
int insertCurrencyName(RuleProgram& p, MarkCell& at_, ShortCell& code) {
  return textProcedure(p, [&](RuleFrame&) {
    if (code.value < 1 || code.value > 11) return kProcSuccess;
    const Currency& c = kCurrencies[code.value];
    SyncNode* n = at(p, at_);
    insertInp(p, n, c.name);
    // Borrows numberWasOne to block the "s" and leaves it set, so a caller that goes on to a
    // subunit has to clear it.
    if (c.noPlural) putShort(p, p.numberWasOne, 1);
    if (plural(p)) insertInp(p, n, pool::typedLetters("s"));
    return kProcSuccess;
  });
}

// Only codes 1, 4 and 7 have a subunit name, and "pence" takes no "s". For other codes nothing is
// added.
int insertSubunitName(RuleProgram& p, MarkCell& at_, ShortCell& code) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, at_);
    if (code.value == 1 || code.value == 7) {
      insertInp(p, n, pool::typedLetters(" cent"));
      if (plural(p)) insertInp(p, n, pool::typedLetters("s"));
    } else if (code.value == 4) {
      insertInp(p, n, pool::typedLetters(" pence"));
    }
    return kProcSuccess;
  });
}

// Always succeeds: the answer is in attributiveAmount, which is cleared first. "$5-bill" and "a $5
// bill" both set it.
int testAttributiveAmount(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    putShort(p, p.attributiveAmount, 0);
    SyncNode* o = at(p, out);
    if (keyRight(p, o) == kHyphen && isLetter(p, tokenRight(afterToken(o), kStreamInp))) {
      putShort(p, p.attributiveAmount, 1);
      return kProcSuccess;
    }
    MarkCell ws, we;
    if (findPreviousWord(p, in, ws, we) == kProcSuccess) {
      const std::string w = lettersEndingAt(p, at(p, we));
      // The token count must equal the letter count, so a longer word that merely ends in "a"
      // after some other character is not taken for the article.
      if ((w == "a" || w == "an") && tokensBetween(at(p, ws), at(p, we)) == static_cast<int>(w.size()))
        putShort(p, p.attributiveAmount, 1);
    }
    return kProcSuccess;
  });
}

int readLetterCurrency(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return textProcedure(p, [&](RuleFrame&) {
    struct Written {
      const char* letters;
      std::int16_t code;
    };
    static constexpr Written kWritten[] = {{"DM", 3}, {"FF", 2}, {"L", 5}, {"FIM", 11}};
    SyncNode* a = at(p, in);
    SyncNode* lettersEnd = nullptr;
    ShortCell code;
    for (const Written& w : kWritten)
      if (textRight(p, a, w.letters, &lettersEnd)) {
        code.value = w.code;
        break;
      }
    // Code 0 means that no entry matched, which is why the table uses nonzero codes only.
    if (code.value == 0) return kProcFailure;
    MarkCell amount = markAt(p, overSpaces(p, lettersEnd));
    MarkCell ws, we;
    // A list result of 0 means the word was found. After a number word the letters belong to the
    // amount before them, so they are not taken as a prefix.
    if (findPreviousWord(p, in, ws, we) == kProcSuccess &&
        spanInKeyList(p, kStreamInp, ws, we, lists::numberWords) == 0)
      return kProcFailure;
    MarkCell e = amount;
    ShortCell unused;
    // Works on the local mark e, so on failure the caller's out is left as it was.
    if (readCurrencyAmount(p, amount, e, code, unused) != kProcSuccess) return kProcFailure;
    lowercaseLetters(p, in, e);
    out = e;
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
