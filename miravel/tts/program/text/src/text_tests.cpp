// Shared text tests and edits of the text rules.
#include "miravel/tts/program/text/text_tests.h"

#include <algorithm>
#include <vector>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/text/input_procedures.h"
#include "miravel/tts/program/text/input_reading.h"
#include "text_chart.h"

namespace miravel::tts {
using namespace textchart;

namespace {

// The inp tokens right of a position, up to the input end: what the sentence-end patterns read.
class Ahead {
 public:
  // The window holds at most 24 tokens. The end is tested before each token is read, so
  // reachesEnd_ stays false when the loop stops because the window is full.
  Ahead(RuleProgram& p, SyncNode* n) : p_(p) {
    SyncNode* end = at(p, p.inputEndMark);
    for (int i = 0; i < 24 && n; ++i) {
      if (joinedBySyncLinks(n, end, kStreamInp)) {
        reachesEnd_ = true;
        return;
      }
      TokenNode* t = tokenRight(n, kStreamInp);
      // Running out of tokens is not the same as meeting the input end: reachesEnd_ stays false,
      // and endAt then fails for every index.
      if (!t) return;
      tokens_.push_back(t);
      n = t->end;
    }
  }
  TokenNode* token(std::size_t i) const { return i < tokens_.size() ? tokens_[i] : nullptr; }
  // An index past the tokens read gives -1, so the patterns can look at i + 1 or i + 2 without a
  // bounds check.
  int key(std::size_t i) const { return i < tokens_.size() ? keyOf(p_, tokens_[i]) : -1; }
  bool is(std::size_t i, std::initializer_list<int> keys) const { return oneOf(key(i), keys); }
  // The input end lies right after i tokens.
  bool endAt(std::size_t i) const { return reachesEnd_ && i == tokens_.size(); }
  bool lowerLetter(std::size_t i) const { return isLowerLetter(p_, token(i)); }
  bool upperLetter(std::size_t i) const { return isUpperLetter(p_, token(i)); }
  // Moves i over any number of the keys; answers how many it passed.
  std::size_t skip(std::size_t& i, std::initializer_list<int> keys) const {
    // With the marks as keys and i at 0, "?!)" moves i to 2 and answers 2. When nothing matches, i
    // stays put and the answer is 0.
    std::size_t from = i;
    while (is(i, keys)) ++i;
    return i - from;
  }
  SyncNode* nodeBefore(std::size_t i) const { return i < tokens_.size() ? tokens_[i]->start : nullptr; }
  // This is the end node of token i - 1, so it also works for i equal to the number of tokens,
  // where nodeBefore gives null.
  SyncNode* nodeAfter(std::size_t i) const { return i > 0 && i <= tokens_.size() ? tokens_[i - 1]->end : nullptr; }

 private:
  RuleProgram& p_;
  std::vector<TokenNode*> tokens_;
  bool reachesEnd_ = false;
};

const std::initializer_list<int> kMarks = {kQuestion, kExclamation};
// K: closing characters after a question or exclamation mark.
const std::initializer_list<int> kClosing = {kCloseParen, kDoubleQuote, kApostrophe, kCloseQuote};
// R: closing brackets before the punctuation.
const std::initializer_list<int> kBrackets = {kCloseParen, kCloseBracket};
// Q: closing quotes.
const std::initializer_list<int> kQuotes = {kDoubleQuote, kApostrophe, kCloseQuote};
// O: opening characters.
const std::initializer_list<int> kOpening = {kDoubleQuote, kApostrophe, kOpenQuote, kOpenParen};

// The characters that end a word at a position (after "'s" and punctuation, which are consumed).
bool endsWordHere(const RuleProgram& p, SyncNode* n, SyncNode* inputEnd) {
  if (joinedBySyncLinks(n, inputEnd, kStreamInp)) return true;
  TokenNode* t = tokenRight(n, kStreamInp);
  // Having no token here without being at the input end does not count as a word end.
  if (!t) return false;
  const int k = keyOf(p, t);
  // An opening bracket ends the word just when it is closed at once: "print()" ends after "print",
  // while "word(s)" does not end after "word".
  if (k == kOpenParen) return keyRight(p, t->end) == kCloseParen;
  return oneOf(
      k, {kSpace, kCloseParen, kCloseBracket, kCloseBrace, kSlash, key('_'), key('+'), key('='), key('>'), kBackslash,
          kHyphen, kSoftHyphen, kEnDash, kEmDash, kDoubleQuote, kCloseQuote, key('\x99'), key('\xAE'), kEllipsis});
}

// The lower-case letter of an upper-case character code, or 0.
unsigned char lowerOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // For example 0xC9 becomes 0xE9. 0xD7 lies inside the range but is the multiplication sign, so
  // it has no lower-case form.
  if (c >= 0xC0 && c <= 0xDD && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  if (c == 0x8C)  // the capital ligature oe
    return 0x9C;
  if (c == 0x8A)  // S with caron
    return 0x9A;
  // lowercaseLetters takes 0 to mean that the character is left as it is.
  return 0;
}

}  // namespace

// m is written on the success paths alone and may move right: in module 1, at "'s." it ends up
// after the period. A caller that needs its position kept must pass a copy.
int testWordEnd(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, m);
    SyncNode* end = at(p, p.inputEndMark);
    SyncNode* past = nullptr;
    if (moduleIs(p, {1}) && (textRight(p, n, "'s", &past) || textRight(p, n, "'S", &past))) n = past;
    // What follows the punctuation is not looked at, so this succeeds whatever comes next. The
    // input end is tested as well because a token may lie beyond it, and that one must not be
    // consumed.
    if (TokenNode* t = tokenRight(n, kStreamInp); t && isPunct(p, t) && !joinedBySyncLinks(n, end, kStreamInp)) {
      setMarkNode(p, m, t->end);
      return kProcSuccess;
    }
    if (endsWordHere(p, n, end)) {
      setMarkNode(p, m, n);
      return kProcSuccess;
    }
    // An apostrophe that closes the word.
    if (keyRight(p, n) == kApostrophe) {
      // The apostrophe closes the word if the place after it is itself a word end, as in "dogs' ".
      // Each recursion starts one token further right. m is set before the apostrophe, which stays
      // unconsumed.
      MarkCell after;
      setMarkNode(p, after, afterToken(n));
      if (testWordEnd(p, after) == kProcSuccess) {
        setMarkNode(p, m, n);
        return kProcSuccess;
      }
    }
    return kProcFailure;
  });
}

bool endsWord(RuleProgram& p, SyncNode* n) {
  // The test runs on a mark of its own, so the step over "'s" or punctuation does not reach the
  // caller.
  MarkCell m = markAt(p, n);
  return testWordEnd(p, m) == kProcSuccess;
}

// m is read but not moved. Outside modules 1 and 4 the answer is success whatever the text holds.
// The five patterns start from the same position and are tried in order; the first can also settle
// the answer as a failure, the later ones can just succeed or pass on.
int testSentenceEnd(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    if (!moduleIs(p, {1, 4})) return kProcSuccess;
    const Ahead a(p, at(p, m));
    std::size_t i;

    // 1. "?" or "!", closers, a space, openers: a lower-case letter next keeps the sentence open.
    i = 0;
    // After "?" a closing quote and a space, "he" gives failure at once and "He" gives success.
    // Without the space neither answer is given and the later patterns decide.
    if (a.skip(i, kMarks) > 0) {
      a.skip(i, kClosing);
      if (a.is(i, {kSpace})) {
        ++i;
        a.skip(i, kOpening);
        return a.lowerLetter(i) ? kProcFailure : kProcSuccess;
      }
    }
    // 2. Brackets, "?" or "!", ")", then ".".
    i = 0;
    a.skip(i, kBrackets);
    if (a.skip(i, kMarks) > 0 && a.skip(i, {kCloseParen}) > 0 && a.is(i, {kPeriod})) return kProcSuccess;
    // 3. Brackets, the punctuation, closing quotes, then a space or the input end.
    i = 0;
    a.skip(i, kBrackets);
    // This takes exactly one period, semicolon or colon, or else a run of question and exclamation
    // marks of any length. The comma expression steps i over the single character and yields true.
    if (a.is(i, {kPeriod, kSemicolon, kColon}) ? (++i, true) : a.skip(i, kMarks) > 0) {
      // At least one closing quote is needed here; punctuation without a quote is left to the next
      // pattern.
      if (a.skip(i, kQuotes) > 0 && (a.is(i, {kSpace}) || a.endAt(i))) return kProcSuccess;
    }
    // 4. Brackets, the punctuation, brackets, then the input end or two spaces before a non-lower-case
    // token (after at most one opener) or before the second backtick.
    i = 0;
    a.skip(i, kBrackets);
    if (a.is(i, {kPeriod, kSemicolon, kColon}) ? (++i, true) : a.skip(i, kMarks) > 0) {
      a.skip(i, kBrackets);
      // A plain "." as the last character of the input is accepted here.
      if (a.endAt(i)) return kProcSuccess;
      if (a.is(i, {kSpace}) && a.is(i + 1, {kSpace})) {
        std::size_t j = i + 2;
        if (a.key(j) == kBacktickSecond) return kProcSuccess;
        if (a.is(j, kOpening)) ++j;
        // j may point past the tokens read. A missing token counts just when the input end lies
        // there, so a full window or a broken chain of tokens is not taken for a sentence end.
        if (!a.lowerLetter(j) && (a.token(j) || a.endAt(j))) return kProcSuccess;
      }
    }
    // 5. ". " and a capitalised word; after spelled letters or a title only a word of list 2 will do.
    i = 0;
    // A second space is excluded because the pattern above has already dealt with two spaces.
    if (moduleIs(p, {1}) && a.is(0, {kPeriod}) && a.is(1, {kSpace}) && !a.is(2, {kSpace})) {
      i = 2;
      if (a.is(i, kOpening)) ++i;
      if (a.upperLetter(i) && !a.upperLetter(i + 1)) {
        // wordRequest is 2 after speakCharacterNames has run, so a period behind spelled
        // characters needs the stricter word test below.
        if (p.wordRequest.value != 2 && p.abbreviationPeriodRole.value != 1) return kProcSuccess;
        std::size_t j = i;
        while (isLetter(p, a.token(j))) ++j;
        MarkCell start, end;
        setMarkNode(p, start, a.nodeBefore(i));
        setMarkNode(p, end, a.nodeAfter(j));
        // testWordEnd may move its mark past "'s" or punctuation. The copy keeps end right after
        // the last letter, so the list is searched for the bare word.
        MarkCell probe = end;
        if (testWordEnd(p, probe) == kProcSuccess &&
            spanInKeyList(p, kStreamInp, start, end, lists::sentenceStartWords) == 0)
          return kProcSuccess;
      }
    }
    return kProcFailure;
  });
}

int testSentenceEndPeriod(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    // Its callers ask whether a period that ends the sentence follows: without a period it does not.
    SyncNode* n = at(p, m);
    // testSentenceEnd succeeds outright outside modules 1 and 4 and also accepts "?" or "!", so
    // the period has to be checked first.
    if (keyRight(p, n) != kPeriod) return kProcFailure;
    // Three periods count as a sentence end in every module and whatever follows them.
    if (textRight(p, n, "...")) return kProcSuccess;
    return testSentenceEnd(p, m);
  });
}

int testAdjacentQuote(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    const int before = keyLeft(p, at(p, a)), after = keyRight(p, at(p, b));
    // The two sides must match as a pair: a double quote on the left with an apostrophe on the
    // right fails.
    bool quoted = (before == kApostrophe && after == kApostrophe) ||
                  (before == kDoubleQuote && after == kDoubleQuote) || (before == kOpenQuote && after == kCloseQuote);
    return quoted ? kProcSuccess : kProcFailure;
  });
}

int testDoubleHyphen(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    // Success means one hyphen standing alone right of m: "-a" passes, "--a" fails.
    return textRight(p, at(p, m), "-") && !textRight(p, at(p, m), "--") ? kProcSuccess : kProcFailure;
  });
}

int testHyphenContext(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* end = at(p, b);
    bool single = textRight(p, end, "-") && !textRight(p, end, "--");
    // In "x-y-z" the span "x" passes, while "y" fails because a hyphen also stands on its left.
    return single && keyLeft(p, at(p, a)) != kHyphen ? kProcSuccess : kProcFailure;
  });
}

namespace {

// m aligned onto the word stream and moved to the last sync node on its left.
SyncNode* wordBoundaryAt(RuleProgram& p, const MarkCell& m) {
  // A null mark is turned away before the span start is touched. Past this point the function
  // overwrites p.spanStart, which is shared state, so a caller cannot keep a span of its own
  // across the call.
  if (!markNode(p, m)) return nullptr;
  setSpanStart(p, m);
  alignSpanStart(p, kStreamWord);
  spanStartToLastSyncLeft(p, kStreamWord);
  return spanMarkNode(p, p.spanStart);
}

// An intonation-phrase boundary lies between the word before `limit` and `limit`: on the stretch of word sync
// nodes joined to n, taking only those that do not lie right of `limit`. While the text phase reads, the word
// at `limit` has no word token yet and the stretch runs on to the end of the text read so far, where the
// sentence's open phrase is anchored; that anchor is no boundary before the word.
bool phraseBoundaryBefore(SyncNode* n, SyncNode* limit) {
  for (SyncNode* x = n; x;
       x = x->back[kStreamWord] && x->back[kStreamWord]->isSync ? asSync(x->back[kStreamWord]) : nullptr)
    if (x->takesPart(kStreamIntonPhr)) return true;
  // The nodes from n up to the limit, in chart order.
  std::vector<SyncNode*> upToLimit;
  // If limit is null or does not lie right of n in the chain, the list runs to the end of the
  // chain and the rightward search below is not cut short.
  for (SyncNode* x = n; x; x = x->chainNext) {
    upToLimit.push_back(x);
    if (x == limit) break;
  }
  auto notBeyond = [&](SyncNode* x) { return std::find(upToLimit.begin(), upToLimit.end(), x) != upToLimit.end(); };
  // The search goes on to the right because a boundary may sit on a later node of the same
  // stretch; notBeyond stops it once it has passed limit.
  for (SyncNode* x = n; x && notBeyond(x);
       x = x->fwd[kStreamWord] && x->fwd[kStreamWord]->isSync ? asSync(x->fwd[kStreamWord]) : nullptr)
    if (x->takesPart(kStreamIntonPhr)) return true;
  return false;
}

}  // namespace

// Succeeds when a word ends at the word boundary left of m and no intonation-phrase boundary lies
// between that word and m. start and end then receive that word, not the one at m; on failure they
// are not written.
int testPhraseInitialWord(RuleProgram& p, MarkCell& m, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = wordBoundaryAt(p, m);
    if (!n || phraseBoundaryBefore(n, markNode(p, m))) return kProcFailure;
    TokenNode* w = tokenEndingAt(n, kStreamWord);
    if (!w) return kProcFailure;
    setMarkNode(p, start, w->start);
    setMarkNode(p, end, w->end);
    return kProcSuccess;
  });
}

// A word here is whatever stands between spaces, so digits and punctuation belong to it: from "
// 3.5% of" the result is "3.5%".
int findNextWord(RuleProgram& p, MarkCell& a, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, a);
    SyncNode* inputEnd = at(p, p.inputEndMark);
    for (TokenNode* t = tokenRight(n, kStreamInp); t && keyOf(p, t) == kSpace; t = tokenRight(n, kStreamInp))
      n = t->end;
    SyncNode* first = n;
    for (TokenNode* t = tokenRight(n, kStreamInp);
         t && keyOf(p, t) != kSpace && !joinedBySyncLinks(n, inputEnd, kStreamInp); t = tokenRight(n, kStreamInp))
      n = t->end;
    // Just a null start position fails. When nothing but spaces is left, start and end get the
    // same node and the answer is still success, so callers must expect an empty span.
    if (!first) return kProcFailure;
    setMarkNode(p, start, first);
    setMarkNode(p, end, n);
    return kProcSuccess;
  });
}

int findNextLetterWord(RuleProgram& p, MarkCell& a, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, a);
    for (TokenNode* t = tokenRight(n, kStreamInp); t && keyOf(p, t) == kSpace; t = tokenRight(n, kStreamInp))
      n = t->end;
    SyncNode* first = n;
    TokenNode* t = tokenRight(n, kStreamInp);
    // A word may not begin with an apostrophe, even where isLetter accepts one; inside the word
    // isLetter alone decides.
    if (!isLetter(p, t) || keyOf(p, t) == kApostrophe) return kProcFailure;
    for (; isLetter(p, t); t = tokenRight(n, kStreamInp)) n = t->end;
    // The letters must make up the whole word: "abc4" fails. The separate mark takes any move by
    // testWordEnd, so "cat," gives "cat" without the comma.
    MarkCell probe;
    setMarkNode(p, probe, n);
    if (testWordEnd(p, probe) != kProcSuccess) return kProcFailure;
    setMarkNode(p, start, first);
    setMarkNode(p, end, n);
    return kProcSuccess;
  });
}

int findPreviousWord(RuleProgram& p, MarkCell& a, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = wordBoundaryAt(p, a);
    TokenNode* w = n ? tokenLeft(n, kStreamWord) : nullptr;
    // A phrase token that ends where the word ends puts that word in an earlier phrase, so it is
    // not offered as the neighbour.
    if (!w || tokenEndingAt(w->end, kStreamIntonPhr)) return kProcFailure;
    setMarkNode(p, start, w->start);
    setMarkNode(p, end, w->end);
    return kProcSuccess;
  });
}

int testWordAtPosition(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* target = at(p, m);
    if (!target) return kProcFailure;
    setSpanStart(p, m);
    spanStartToLastSyncLeft(p, kStreamCharCount);
    // The search starts from a character-count boundary left of m and moves the shared span start
    // to get there.
    alignSpanStartReverse(p, kStreamWord);
    // From there rightwards over word sync nodes: a word token must start before m is reached.
    for (SyncNode* x = spanMarkNode(p, p.spanStart); x && x != target && x->takesPart(kStreamWord);) {
      ChartNode* next = x->fwd[kStreamWord];
      if (!next) break;
      // The first link that is not a sync node is a word token starting at x. It counts if x lies
      // before m in the chart. Reaching m first, or running out of links, is a failure.
      if (!next->isSync) return chartPrecedes(p, x, target) ? kProcSuccess : kProcFailure;
      x = asSync(next);
    }
    return kProcFailure;
  });
}

// Failure means that phrasingFlag is 0. Success does not tell whether a boundary was removed. As a
// side effect prevWordEndMark is left at the word boundary found for m.
int deletePhraseBreakAtWord(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    if (p.phrasingFlag.value == 0) return kProcFailure;
    setSpanStart(p, m);
    alignSpanStart(p, kStreamWord);
    storeSpanStart(p, p.prevWordEndMark);
    SyncNode* n = at(p, p.prevWordEndMark);
    if (!n || !n->takesPart(kStreamIntonPhr)) return kProcSuccess;
    ChartNode* left = n->back[kStreamIntonPhr];
    // A boundary with a phrase token directly on its left is kept. It goes if its left link is
    // another sync node, or if it has no left link and is not the chart start.
    bool remove = left ? left->isSync : n != at(p, p.chartStartMark);
    if (remove) {
      setSpanStart(p, p.prevWordEndMark);
      removeSpanStartBoundary(p, kStreamIntonPhr);
    }
    return kProcSuccess;
  });
}

int setLetterCaseUpper(RuleProgram& p, MarkCell& m, ShortCell& flag) {
  return textProcedure(p, [&](RuleFrame&) {
    TokenNode* t = tokenRight(at(p, m), kStreamInp);
    // Just the case field of the one token right of m is set; its character stays the same, and
    // flag is left for the caller to reset.
    if (flag.value == 1 && t) {
      MarkCell a, b;
      setMarkNode(p, a, t->start);
      setMarkNode(p, b, t->end);
      setSpan(p, a, b);
      setEnumFieldInSpan(p, kStreamInp, kInpLetcase, kUpper, 0);
    }
    return kProcSuccess;
  });
}

int lowercaseLetters(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    const StreamDesc& inp = p.stream(kStreamInp);
    // Both ends go through lastSyncRight, and so does n after each token, so that a plain pointer
    // comparison can end the loop.
    SyncNode* end = lastSyncRight(at(p, b), kStreamInp);
    SyncNode* n = lastSyncRight(at(p, a), kStreamInp);
    while (n && n != end) {
      TokenNode* t = tokenRight(n, kStreamInp);
      if (!t) break;
      // The next position is taken before the replacement, so the walk does not depend on t
      // afterwards.
      SyncNode* next = t->end;
      if (isUpperLetter(p, t)) {
        const int k = keyOf(p, t);
        const char* name = inp.fields[0].valueNames[k];
        // Only keys whose name is a single character are converted; longer names give 0 and stay
        // unchanged.
        unsigned char lower = name[1] == '\0' ? lowerOf(static_cast<unsigned char>(name[0])) : 0;
        if (lower != 0) {
          std::uint8_t letter[] = {static_cast<std::uint8_t>(keys::inpKey(lower))};
          MarkCell from, to;
          setMarkNode(p, from, t->start);
          setMarkNode(p, to, next);
          setSpan(p, from, to);
          replaceKeys(p, kStreamInp, 1, letter, 0);
          setSpan(p, from, to);
          // The new token carries a lower-case character but is still marked upper, so later rules
          // can tell that "a" was written "A". This must follow the replacement, which puts in the
          // new character.
          setEnumFieldInSpan(p, kStreamInp, kInpLetcase, kUpper, 0);
        }
      }
      n = lastSyncRight(next, kStreamInp);
    }
    return kProcSuccess;
  });
}

int countCharsAround(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& before, ShortCell& inside) {
  return textProcedure(p, [&](RuleFrame&) {
    // The count starts from processedTokenCount, so before covers the tokens already processed as
    // well as the stretch from countedToMark to a.
    ShortCell n(p.processedTokenCount.value);
    countCharactersInSpan(p, p.countedToMark, a, n);
    before.value = n.value;
    // The part from a onwards is counted in two pieces, up to the character-count boundary x found
    // for b and then after x. Pieces of 12 and 3 give an inside of 15.
    setSpanStart(p, b);
    alignSpanStart(p, kStreamCharCount);
    MarkCell x;
    storeSpanStart(p, x);
    ShortCell tokens;
    countCharactersInSpan(p, a, x, tokens);
    ShortCell after;
    countCharsAfterMark(p, x, after);
    inside.value = static_cast<std::int16_t>(tokens.value + after.value);
    return kProcSuccess;
  });
}

int checkSentenceCharLimit(RuleProgram& p, MarkCell& r, MarkCell& s, MarkCell& b, ShortCell& before,
                           ShortCell& inside) {
  return textProcedure(p, [&](RuleFrame&) {
    countCharactersInSpan(p, r, s, before);
    // The limit is inclusive: with a maximum of 100, a before of 60 and an inside of 40 already
    // force the end. b is then pulled back to s, so the caller's span stops after the last token
    // handled. The result is success either way, so callers must read forceChunkEndFlag.
    if (before.value + inside.value >= p.maxSentenceChars.value) {
      putShort(p, p.forceChunkEndFlag, 1);
      b = s;
    }
    return kProcSuccess;
  });
}

int speakCharacterNames(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    ShortCell before, inside;
    countCharsAround(p, a, b, before, inside);
    MarkCell r = a;
    while (!joinedBySyncLinks(at(p, r), at(p, b), kStreamInp)) {
      SyncNode* next = afterToken(at(p, r));
      if (!next) break;
      MarkCell s;
      setMarkNode(p, s, next);
      text::invokeSymbolNameRuleSet(p, r, s);
      // The token just named moves from the characters still to come to those counted in before by
      // the next call. Without this step it would be counted twice against the limit.
      inside.value = static_cast<std::int16_t>(inside.value - 1);
      checkSentenceCharLimit(p, r, s, b, before, inside);
      // b now stands at s, so the characters after it are left for later.
      if (p.forceChunkEndFlag.value == 1) break;
      r = s;
    }
    if (p.forceChunkEndFlag.value != 1 && p.wordRequest.value != 3) {
      SyncNode* n = at(p, b);
      TokenNode* t = tokenRight(n, kStreamInp);
      // No space is needed at the input end, before a space or punctuation, or before a letter
      // when wordRequest is 1. Otherwise the names would run into the text that follows.
      bool keep = joinedBySyncLinks(n, at(p, p.inputEndMark), kStreamInp) || !t || keyOf(p, t) == kSpace ||
                  (p.wordRequest.value == 1 && isLetter(p, t)) || isPunct(p, t);
      if (!keep) insertSpaceUnlessWordEnd(p, b);
    }
    // Set even when the limit cut the run short; testSentenceEnd reads this value when it judges a
    // following period.
    putShort(p, p.wordRequest, 2);
    return kProcSuccess;
  });
}

int speakNamesInSpellMode(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    // speakCharacterNames may pull its end mark back at the character limit; the copy keeps b
    // where the caller put it. spellMode is set to 0 afterwards, whatever it held before.
    MarkCell end = b;
    putShort(p, p.spellMode, 1);
    speakCharacterNames(p, a, end);
    putShort(p, p.spellMode, 0);
    return kProcSuccess;
  });
}

int insertSpaceUnlessWordEnd(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    MarkCell probe = m;
    // Failure here means that nothing had to be inserted; success means that a space was added at
    // m.
    if (testWordEnd(p, probe) == kProcSuccess) return kProcFailure;
    static constexpr std::uint8_t kOneSpace[] = {keys::kTypedBytes, kSpace};
    setSpanEnd(p, m);
    insertKeysAtEnd(p, kStreamInp, 2, kOneSpace, false);
    return kProcSuccess;
  });
}

int insertPausePhone(RuleProgram& p, MarkCell& m, ShortCell& duration) {
  return textProcedure(p, [&](RuleFrame&) {
    static constexpr std::uint8_t kPause[] = {keys::kTypedBytes, keys::phone("#")};
    setSpanEnd(p, m);
    insertKeysAtEnd(p, kStreamPhone, 2, kPause, false);
    // No span is set in between, so the duration goes to the span that the insertion of the pause
    // leaves behind.
    setShortFieldInSpan(p, kStreamPhone, chart::kPhoneDuration, duration.value, 0);
    return kProcSuccess;
  });
}

int splitCharCountToken(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    MarkCell a, b;
    setSpanStart(p, m);
    alignSpanStart(p, kStreamCharCount);
    storeSpanStart(p, a);
    setSpanStart(p, m);
    alignSpanStartReverse(p, kStreamCharCount);
    storeSpanStart(p, b);
    // The token at a: passed rightwards, then stored (a store takes the token behind the cursor).
    if (markGotoStream(p, a, kStreamCharCount, Goto::Right) != 0 || advanceToken(p) != 0 ||
        storeTokenInVariable(p, p.savedCharCount) != 0)
      return kProcFailure;
    // The old value must be read before the token is deleted below. Up to here the chart is
    // unchanged, so the failure above leaves the token whole.
    const std::int32_t saved = fieldGet(p.stream(kStreamCharCount), 0, p.savedCharCount.rec);
    ShortCell n;
    countCharactersInSpan(p, m, b, n);
    setSpan(p, a, b);
    deleteSpan(p, kStreamCharCount, 0);
    // The right part keeps the old value and the left part gets it less the characters between m
    // and b: with 40 saved and 15 counted, the parts hold 25 and 40.
    ShortCell first(static_cast<std::int16_t>(saved - n.value)), second(static_cast<std::int16_t>(saved));
    setSpan(p, a, m);
    insertValueToken(p, kStreamCharCount, first, 0);
    setSpan(p, m, b);
    insertValueToken(p, kStreamCharCount, second, 0);
    return kProcSuccess;
  });
}

// Fails just when no period stands at b. On success b has either stayed before the period, which
// is then left in the text, or moved past it.
int handlePeriodAfterWord(RuleProgram& p, MarkCell& a, MarkCell& b, MarkCell& c) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* atPeriod = at(p, b);
    if (keyRight(p, atPeriod) != kPeriod) return kProcFailure;
    MarkCell s;
    setMarkNode(p, s, afterToken(atPeriod));
    if (textRight(p, atPeriod, "...")) return kProcSuccess;
    if (moduleIs(p, {1, 6}) && p.abbreviationPeriodRole.value == 2) {
      TokenNode* count = tokenRight(at(p, a), kStreamCharCount);
      bool oneCount = count &&
                      joinedBySyncLinks(count->start, lastSyncRight(at(p, a), kStreamCharCount), kStreamCharCount) &&
                      joinedBySyncLinks(count->end, atPeriod, kStreamCharCount);
      // With role 2 the period is handled further only if a single character-count token reaches
      // from a exactly to the period.
      if (!oneCount) return kProcSuccess;
    }
    MarkCell probe = b;
    // A period that ends the sentence must stay in the text, so b is not moved over it.
    if (testSentenceEnd(p, probe) == kProcSuccess) return kProcSuccess;
    MarkCell local = c;
    // If c is already set, or "'s" follows the period, the period is deleted and b jumps to that
    // mark. Otherwise b steps over the period, which stays. c itself is not changed, as the work
    // is done on a copy.
    if (moduleIs(p, {1}) && (markNode(p, local) || text::invokeTestApostropheS(p, s, local) == kProcSuccess)) {
      MarkCell period = b;
      deleteInputSpan(p, period, s);
      b = local;
    } else {
      b = s;
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
