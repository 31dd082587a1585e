/*
 * Reads plain text from the wordsin file into the chart, one sentence at a time, through three
 * procedures that can be installed into and removed from the text services. Characters go in front
 * of the input end mark, followed by a running character count. The procedures share the sentence
 * end mark and the input-exhausted flag: reading sets them, and the sentence and text phases
 * decide from them whether more input is needed and whether the unit is open.
 */
#include "miravel/tts/program/plain_reader.h"

#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/runtime/lfile.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {
namespace {

bool isSentenceEnd(int c) { return c == '.' || c == '!' || c == '?'; }

// Appends one token of stream s just before the input end.
void appendBeforeInputEnd(RuleProgram& p, int s, RecordCell& value) {
  setSpanEnd(p, p.inputEndMark);
  insertValueTokenAtEnd(p, s, value, false);
}

int readCharacters(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    // The end of input is remembered from an earlier call, so the file isn't read again after it
    // has run out.
    if (p.inputExhausted.value == 1) return kProcFailure;
    int read = 0;
    bool sentenceEnd = false;
    for (;;) {
      int c = lfileGetChar(p, kLfileWordsin);
      if (c < 0) {
        assignVariable(p, p.inputExhausted, 1);
        break;
      }
      int key = keys::inpKey(static_cast<unsigned char>(c == '\n' ? ' ' : c));
      ++read;
      // Characters without a positive key get no token but are still counted in read, so the count
      // follows the text and not the number of inp tokens.
      if (key > 0) {
        RecordCell ch(kStreamInp);
        initTokenData(p, ch, key);
        appendBeforeInputEnd(p, kStreamInp, ch);
      }
      if (isSentenceEnd(c)) {
        sentenceEnd = true;
        break;
      }
    }
    if (read == 0) return kProcFailure;
    assignVariable(p, p.charsConsumed, p.charsConsumed.value + read);
    RecordCell count(kStreamCharCount);
    // The token carries the running total: 12 characters read after 40 earlier ones give 52.
    initTokenData(p, count, p.charsConsumed.value);
    appendBeforeInputEnd(p, kStreamCharCount, count);
    // "Hi." leaves 0 here and sets the sentence end mark; "Hi" cut off by the end of input leaves
    // 1 and the mark as it was.
    assignVariable(p, p.endMarkerCount, sentenceEnd ? 0 : 1);
    if (sentenceEnd) assignMark(p, p.readSentenceEndMark, p.inputEndMark);
    assignMark(p, p.chunkEndMark, p.inputEndMark);
    reportInputPosition(p, p.inputEndMark);
    return kProcSuccess;
  });
}

int readSentence(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    // A sentence end already marked means that its text is in the chart, so nothing more is read
    // until the chunk set-up clears the mark.
    if (!markNode(p, p.readSentenceEndMark)) readCharacters(p);
    assignMark(p, p.chunkEndMark, p.inputEndMark);
    return kProcSuccess;
  });
}

int textPhase(RuleProgram& p, MarkCell&, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    if (markNode(p, p.readSentenceEndMark) || p.inputExhausted.value == 1) assignVariable(p, p.unitOpenFlag, 1);
    assignVariable(p, p.noFinalWordFlag, 1);
    return kProcSuccess;
  });
}

}  // namespace

void installPlainTextReader() {
  text::readInputCharacters.install(readCharacters);
  text::readInputSentence.install(readSentence);
  text::runTextPhase.install(textPhase);
}

void uninstallPlainTextReader() {
  text::readInputCharacters.install(nullptr);
  text::readInputSentence.install(nullptr);
  text::runTextPhase.install(nullptr);
}

}  // namespace miravel::tts
