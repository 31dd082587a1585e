// Input reading and sentence chunking: characters from "wordsin" into inp, char_count tokens, chunk ends.
#include "miravel/tts/program/text/input_reading.h"

#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/text/input_procedures.h"
#include "miravel/tts/runtime/lfile.h"
#include "text_chart.h"

namespace miravel::tts {
using namespace textchart;

namespace {

// Counters of characters are 16-bit and wrap; differences are taken modulo 2^16.
std::int16_t wrap16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

void addShort(RuleProgram& p, ShortCell& v, std::int32_t d) { putShort(p, v, wrap16(v.value + d)); }

// The next character of "wordsin" into c, as its inp key with the key's default fields; false at the end
// of the input or on a stop request. The characters are taken as written, so a backslash reaches the
// reader, which gives it its meaning here. A line break only ends a line of the text device, which puts a
// blank before it; a character the inp alphabet has no key for is read as a blank, so that the text after
// it is not lost.
bool readCharacter(RuleProgram& p, RecordCell& c) {
  for (;;) {
    if (ruleIsStopRequested(p)) return false;
    int ch = lfileGetChar(p, kLfileWordsin);
    if (ch < 0) return false;
    if (ch == '\n') continue;
    int k = keys::inpKey(static_cast<unsigned char>(ch));
    initTokenData(p, c, k < 0 ? kSpace : k);
    p.consumedText.pending = static_cast<char>(ch);
    return true;
  }
}

// charsConsumed counts a character more, or one less; the characters consumed follow it, so that the text
// the chart holds can be read again as it was written. A character pushed back is the one read last, so
// it is still the pending one when it is consumed again.
void consumeOne(RuleProgram& p) {
  addShort(p, p.charsConsumed, 1);
  p.consumedText.push(p.consumedText.pending);
}

void unconsumeOne(RuleProgram& p) {
  addShort(p, p.charsConsumed, -1);
  p.consumedText.pop();
}

int currentKey(const RuleProgram& p) { return fieldGet(p.stream(kStreamInp), 0, p.currentChar.rec); }

// No character token lies before the input end.
bool inpEmpty(RuleProgram& p) { return tokenLeft(at(p, p.inputEndMark), kStreamInp) == nullptr; }

// Appends a token at the input end (just before inputEndMark) in a fresh stretch of its own and answers
// the token's start. After phones (phonetic input just read) the stretch is made on the phone stream and
// its start also joins Ms, so that the character follows the phones.
SyncNode* appendAtInputEnd(RuleProgram& p, RecordCell& value) {
  SyncNode* end = at(p, p.inputEndMark);
  const bool afterPhone = tokenEndingAt(end, kStreamPhone) != nullptr;
  SyncNode* start = freshNodeBefore(p, end, afterPhone ? kStreamPhone : kStreamInp);
  MarkCell a;
  setMarkNode(p, a, start);
  if (afterPhone) bindInto(p, a, kStreamMs);
  setSpan(p, a, p.inputEndMark);
  insertValueToken(p, kStreamInp, value, 0);
  return start;
}

SyncNode* appendSpace(RuleProgram& p) {
  RecordCell space(kStreamInp);
  initTokenData(p, space, kSpace);
  return appendAtInputEnd(p, space);
}

void bindCharCount(RuleProgram& p, SyncNode* n) {
  MarkCell m;
  setMarkNode(p, m, n);
  bindInto(p, m, kStreamCharCount);
}

// The start of the run of space tokens that ends at n (reading leftwards), or null when no space token
// ends there.
SyncNode* spacesBefore(RuleProgram& p, SyncNode* n) {
  SyncNode* first = nullptr;
  for (TokenNode* t = tokenLeft(n, kStreamInp); t && keyOf(p, t) == kSpace; t = tokenLeft(t->start, kStreamInp))
    first = t->start;
  return first;
}

// Moves sentenceStartMark, when it stands at the input end, back to the start of the word just read: left
// over the non-space tokens to the position after the nearest space.
void pullBackSentenceStart(RuleProgram& p) {
  SyncNode* end = at(p, p.inputEndMark);
  if (!joinedBySyncLinks(at(p, p.sentenceStartMark), end, kStreamInp)) return;
  SyncNode* n = end;
  for (TokenNode* t = tokenLeft(n, kStreamInp); t && keyOf(p, t) != kSpace; t = tokenLeft(n, kStreamInp)) n = t->start;
  setMark(p, p.sentenceStartMark, n);
}

}  // namespace

int readInputPiece(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    // A digit string cut at the last piece's limit goes on unbroken, so that it is read as one.
    const bool afterCut = p.readLimitReached.value == 1;
    putShort(p, p.readLimitReached, 0);
    putShort(p, p.readEndedAtSpace, 0);
    assignMark(p, p.readEndMark, p.inputEndMark);
    const std::int16_t consumedAtEntry = p.charsConsumed.value;
    bool firstCharacter = true, escaped = false;
    for (;;) {
      // 2. The next character: a pushed-back one, or the next of the file.
      const int previous = currentKey(p);
      bool endOfFile = false;
      if (p.charPending.value != 1 && !readCharacter(p, p.currentChar)) {
        initTokenData(p, p.currentChar, kCaret);
        endOfFile = true;
      }
      putShort(p, p.charPending, 0);
      consumeOne(p);
      int k = currentKey(p);

      // 3. A backslash escapes the next character; a second one is a character itself.
      if (k == kBackslash && !escaped && !endOfFile) {
        escaped = true;
        continue;
      }
      // 4. The end of the input (the end of the file is never an escaped character).
      if (endOfFile || (k == kCaret && !escaped)) {
        putShort(p, p.inputExhausted, 1);
        addShort(p, p.endMarkerCount, 1);
        unconsumeOne(p);
        if (p.inputStarted.value == 1) return kProcSuccess;
        if (inpEmpty(p)) reportInputPosition(p, p.inputEndMark);
        return kProcFailure;
      }
      // 5. A space ends a word piece, or starts a piece of spaces.
      if (k == kSpace) {
        if (!firstCharacter) {
          putShort(p, p.charPending, 1);
          unconsumeOne(p);
          return kProcSuccess;
        }
        int spaces = 1;
        for (;;) {
          const bool more = readCharacter(p, p.currentChar);
          if (!more || currentKey(p) == kCaret) {
            // The text device ends the text with a blank of its own (the host's own last
            // blank cannot be told from it): it is read but not counted, so that the host
            // is told no more characters than its text has.
            if (!more) unconsumeOne(p);
            putShort(p, p.charPending, 0);
            putShort(p, p.inputExhausted, 1);
            putShort(p, p.readEndedAtSpace, 1);
            addShort(p, p.endMarkerCount, 1);
            if (inpEmpty(p)) assignMark(p, p.readStartMark, p.chartStartMark);
            return kProcSuccess;
          }
          if (currentKey(p) != kSpace) break;
          consumeOne(p);
          ++spaces;
        }
        putShort(p, p.charPending, 1);
        const bool wasEmpty = inpEmpty(p);
        SyncNode* start = appendSpace(p);
        setMark(p, p.readStartMark, start);
        if (!wasEmpty) bindCharCount(p, start);
        if (spaces >= 2) appendSpace(p);
        putShort(p, p.readEndedAtSpace, 1);
        return kProcSuccess;
      }
      // 6. The acute accent is read as an apostrophe that remembers it.
      if (k == kAcute) {
        initTokenData(p, p.currentChar, kApostrophe);
        fieldSet(p.stream(kStreamInp), kInpLetterType, p.currentChar.rec,
                 names::value<"inp", "letter_type", "acute_acc">);
      }
      // 7. An ordinary character; a word that follows a kept non-space tail gets a space first.
      if (firstCharacter) {
        TokenNode* last = tokenLeft(at(p, p.inputEndMark), kStreamInp);
        if (last && keyOf(p, last) != kSpace && !(afterCut && isDigitKey(keyOf(p, last)) && isDigitKey(k)))
          bindCharCount(p, appendSpace(p));
      }
      SyncNode* start = appendAtInputEnd(p, p.currentChar);
      MarkCell startMark;
      setMarkNode(p, startMark, start);

      // 8. After the insertion.
      if (k == kHyphen && oneOf(previous, {kPeriod, kColon, kExclamation, kQuestion}))
        assignMark(p, p.readSentenceEndMark, startMark);
      if (firstCharacter) {
        assignMark(p, p.readStartMark, startMark);
        bindCharCount(p, start);
      }
      firstCharacter = false;
      putShort(p, p.charPending, 0);
      if (escaped) {
        setSpan(p, startMark, p.inputEndMark);
        setEnumFieldInSpan(p, kStreamInp, kInpAfterslash, names::value<"inp", "afterslash", "yes">, 0);
        escaped = false;
      }
      putShort(p, p.inputStarted, 1);

      // 9. A sentence start left at the input end moves back to the start of this word.
      pullBackSentenceStart(p);

      // 10. A piece ends after maxReadChars characters.
      if (wrap16(p.charsConsumed.value - consumedAtEntry) >= p.maxReadChars.value) {
        putShort(p, p.readLimitReached, 1);
        return kProcSuccess;
      }
    }
  });
}

int insertCharCountToken(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    MarkCell start;
    TokenNode* before = tokenLeft(at(p, p.readEndMark), kStreamCharCount);
    if (joinedBySyncLinks(at(p, p.chunkStartMark), at(p, p.inputEndMark), kStreamInp) && before)
      setMarkNode(p, start, before->start);
    else start = p.readStartMark;
    setSpan(p, start, p.readEndMark);
    insertValueToken(p, kStreamCharCount, p.charsConsumed, 0);
    return kProcSuccess;
  });
}

int readInputCharacters(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    if (p.inputExhausted.value == 1) return kProcFailure;
    if (readInputPiece(p) != kProcSuccess) return kProcFailure;
    insertCharCountToken(p);
    if (p.readEndedAtSpace.value == 1) {
      if (p.inputExhausted.value == 1) {
        if (p.inputStarted.value == 0 && inpEmpty(p)) reportInputPosition(p, p.readEndMark);
        return kProcFailure;
      }
      if (readInputPiece(p) != kProcSuccess) return kProcFailure;
      insertCharCountToken(p);
    }
    if (SyncNode* spaces = spacesBefore(p, at(p, p.readStartMark))) setMark(p, p.chunkEndMark, spaces);
    return kProcSuccess;
  });
}

int testSentenceFinalPunctuation(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    TokenNode* t = tokenLeft(at(p, m), kStreamInp);
    while (t && oneOf(keyOf(p, t), {kCloseParen, kCloseBracket, kDoubleQuote, kApostrophe, kCloseQuote}))
      t = tokenLeft(t->start, kStreamInp);
    if (!t || !oneOf(keyOf(p, t), {kColon, kSemicolon, kExclamation, kQuestion, kPeriod})) return kProcFailure;
    assignMark(p, p.readSentenceEndMark, m);
    return kProcSuccess;
  });
}

int countCharsAfterMark(RuleProgram& p, MarkCell& m, ShortCell& count) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, m);
    if (joinedBySyncLinks(n, at(p, p.inputEndMark), kStreamInp)) return kProcSuccess;
    SyncNode* x;
    if (p.processedTokenCount.value != 0) {
      setSpanStart(p, m);
      alignSpanStartReverse(p, kStreamCharCount);
      x = spanMarkNode(p, p.spanStart);
    } else {
      x = lastSyncRight(n, kStreamInp);
    }
    TokenNode* t = tokenLeft(x, kStreamCharCount);
    std::int16_t d = t ? wrap16(p.charsConsumed.value - keyOf(p, t)) : p.charsConsumed.value;
    count.value = p.processedTokenCount.value != 0 ? wrap16(count.value + d) : d;
    return kProcSuccess;
  });
}

int countProcessedTokens(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    countCharactersInSpan(p, p.countedToMark, p.chunkStartMark, p.processedTokenCount);
    assignMark(p, p.countedToMark, p.chunkStartMark);
    return kProcSuccess;
  });
}

int countSentenceChars(RuleProgram& p, ShortCell& count) {
  return textProcedure(p, [&](RuleFrame&) {
    countProcessedTokens(p);
    ShortCell after;
    countCharsAfterMark(p, p.countedToMark, after);
    count.value = wrap16(p.processedTokenCount.value + after.value);
    return kProcSuccess;
  });
}

int cutChunkAtLimit(RuleProgram& p, ShortCell& count) {
  return textProcedure(p, [&](RuleFrame&) {
    if (count.value < p.maxChunkChars.value) return kProcFailure;
    SyncNode* chunkStart = at(p, p.chunkStartMark);
    if (tokensBetween(lastSyncRight(chunkStart, kStreamInp), at(p, p.inputEndMark)) == 0) return kProcFailure;
    int counts = 0;
    setSpanStart(p, p.chunkStartMark);
    alignSpanStartReverse(p, kStreamCharCount);
    for (TokenNode* t = tokenRight(spanMarkNode(p, p.spanStart), kStreamCharCount); t && counts < 5;
         t = tokenRight(t->end, kStreamCharCount))
      ++counts;
    if (p.readLimitReached.value != 1 && counts < 5) return kProcFailure;
    if (SyncNode* spaces = spacesBefore(p, at(p, p.readStartMark))) setMark(p, p.chunkEndMark, spaces);
    if (joinedBySyncLinks(at(p, p.chunkEndMark), chunkStart, kStreamInp)) assignMark(p, p.chunkEndMark, p.readEndMark);
    assignMark(p, p.readSentenceEndMark, p.chunkEndMark);
    return kProcSuccess;
  });
}

int readInputSentence(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    ShortCell count;
    countSentenceChars(p, count);
    std::int16_t consumed = p.charsConsumed.value;
    if (cutChunkAtLimit(p, count) == kProcSuccess) return kProcSuccess;
    for (;;) {
      readInputCharacters(p);
      count.value = wrap16(count.value + wrap16(p.charsConsumed.value - consumed));
      consumed = p.charsConsumed.value;
      if (p.inputExhausted.value == 1) {
        assignMark(p, p.chunkEndMark, p.inputEndMark);
        return kProcSuccess;
      }
      if (markNode(p, p.readSentenceEndMark)) {
        readInputCharacters(p);
        return kProcSuccess;
      }
      if (count.value >= p.maxChunkChars.value) {
        assignMark(p, p.readSentenceEndMark, p.chunkEndMark);
        return kProcSuccess;
      }
      if (testSentenceFinalPunctuation(p, p.chunkEndMark) == kProcSuccess) return kProcSuccess;
    }
  });
}

}  // namespace miravel::tts
