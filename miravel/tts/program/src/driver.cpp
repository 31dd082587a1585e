// The rule program's driver: the main procedures the language engine calls (set-up, add text, flush,
// discard, close), the input loop with its chunks and their step budget, the word loop, the reports to the
// host and the cleanup.
#include "miravel/tts/program/driver.h"

#include <algorithm>
#include <string>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/services/phonetic.h"
#include "miravel/tts/program/services/pronunciation.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/setup.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/lfile.h"
#include "miravel/tts/runtime/primitives.h"
#include "miravel/tts/runtime/tokentext.h"

namespace miravel::tts {
namespace {

constexpr std::uint8_t kAllStreams[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr int kInpCaret = 90;       // the inp key of "^"
constexpr int kInpEndMarker = 197;  // the inp key of the character with code A4

void setShort(RuleProgram& p, ShortCell& v, std::int32_t n) { assignVariable(p, v, n); }

bool speechOn(const RuleProgram& p) { return p.speechOutputFlag.value == p.speechOnCode.value; }
bool speechOff(const RuleProgram& p) { return p.speechOutputFlag.value == p.speechOffCode.value; }

// "m is on stream s": the cursor is put at m on s (moving right, or left).
bool onStream(RuleProgram& p, const MarkCell& m, int s, bool right = true) {
  return markGotoStream(p, m, s, right ? Goto::Right : Goto::Left) == 0;
}

// "From m on s the cursor reaches n without passing a token": no token of s lies between the two.
bool noTokenBetween(RuleProgram& p, const MarkCell& m, const MarkCell& n, int s) {
  return onStream(p, m, s) && markReturnToSpanStart(p, n) == 0;
}

bool chartHoldsNoInput(RuleProgram& p) { return noTokenBetween(p, p.chartHeadMark, p.inputEndMark, kStreamInp); }

// Puts the cursor at m on s and moves it over the next token: true when there is one.
bool overNextToken(RuleProgram& p, const MarkCell& m, int s) { return onStream(p, m, s) && skipTokens(p, 1) == 0; }

// One step of a scan loop: true when the loop goes on (m moved).
bool scanOn(RuleProgram& p, ScanStep kind, int s, MarkCell& m, MarkCell* limit = nullptr) {
  bool taken = scanStep(p, kind, 0, 0, 0, s, m, limit) == 2;
  p.pendingLabel = 0;
  return taken;
}

// A deletion that fails is tried once more before it counts as failed.
int deleteBetweenRetrying(RuleProgram& p, int s, const MarkCell& from, const MarkCell& to) {
  return spanDelete(p, s, from, to) == 0 || spanDelete(p, s, from, to) == 0 ? 0 : 1;
}

}  // namespace

int selectInputStream(RuleProgram& p, ShortCell& a, ShortCell& b, ShortCell& c) {
  selectTextStream(p, "inp");
  a.value = 0;
  b.value = 1;
  c.value = 2;
  return 0;
}

// --- set-up, input and close -----------------------------------------------------------------------------

int openEngineFiles(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    beginStatement(p, 1);
    if (ruleAttachEngineFiles(p) != 0) return kProcFailure;
    setSynthesisReplayFlag(p);
    static constexpr int kTouched[] = {kStreamInp, kStreamCharCount};
    setTouchedStreams(p, 2, kTouched);
    openLogicalFileForInput(p, kLfileWordsin);
    openLogicalFileForOutput(p, kLfileSprout);
    openLogicalFileForOutput(p, kLfileErrorout);
    return kProcSuccess;
  });
}

int runProgramSetup(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    openEngineFiles(p);
    initProgramVariables(p);
    resetSpeechState(p);
    ShortCell a, b, c;
    selectInputStream(p, a, b, c);
    setupOutputParameters(p, p.host->tracks);
    p.host->clearTracks(p);
    return kProcSuccess;
  });
}

namespace {

constexpr std::uint64_t kNoStepBudget = ~std::uint64_t{0};

int processInMode(RuleProgram& p, std::int16_t mode) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    beginStatement(p, 1);
    ShortCell m;
    m.value = mode;
    if (processInput(p, m) != kProcSuccess && ruleHasError(p))
      return kProcFailure;  // a failure resumes at statement 1, which completes; an error does not
    return kProcSuccess;
  });
}

// A run that ended with a runtime error of the program itself (a limit reached, an edit refused), not
// with a stop or an abort from outside, which must unwind.
bool failedInItself(const RuleProgram& p) { return ruleHasError(p) && p.errorReason && ruleIsStopRequested(p) == 0; }

// At most 40 characters of a text for a message, control characters as blanks.
std::string shown(std::string text) {
  if (text.size() > 40) text.resize(40);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return text;
}

// The start of the text the chart holds, for a message: one character per inp token.
std::string chartText(RuleProgram& p) {
  const StreamDesc& sd = p.stream(kStreamInp);
  std::string out;
  for (SyncNode* n = p.work->chartStart; n && n != p.work->chartEnd && out.size() < 40;) {
    ChartNode* link = n->fwd[kStreamInp];
    if (!link) break;
    if (!link->isSync) {
      const std::int32_t k = fieldGet(sd, 0, tokenData(link));
      const char* name = k > 0 && k < sd.fields[0].valueCount ? sd.fields[0].valueNames[k] : "";
      out += name[0] && !name[1] ? name[0] : ' ';
    }
    n = link->isSync ? asSync(link) : asToken(link)->end;
  }
  return out;
}

// The input the chart holds, as it was written: what the reader consumed since the chart last held no
// input, and a character it read and pushed back.
std::string heldInput(const RuleProgram& p) {
  std::string text = p.consumedText.last(static_cast<std::size_t>(std::max<std::int16_t>(p.charsConsumed.value, 0)));
  if (p.charPending.value == 1) text += p.consumedText.pending;
  return text;
}

// After a chunk ended with an error of the program itself: clears the error and makes the chart afresh
// with the speech state of a new text. The input not read yet stays for the next round.
void resetAfterFailedChunk(RuleProgram& p) {
  ruleClearError(p);
  ruleSetStepBudget(p, kNoStepBudget);
  chartReset(p, true);
  ruleResetSentence(p);
  p.host->clearTracks(p);
  for (ShortCell* v : {&p.charPending, &p.charsConsumed, &p.reportedCharCount, &p.inputExhausted, &p.endMarkerCount})
    v->value = 0;
  resetSpeechState(p);
}

void noteInErrorText(RuleProgram& p, const char* what, const std::string& text, const std::string& reason) {
  const std::string message = std::string(what) + " \"" + shown(text) + "\": " + reason + "\n";
  lfileWrite(p, kLfileErrorout, message.c_str(), true);
}

// Says `held`, the input of a chunk the rules could not say, on its own and in the simplest way the
// rules have: spell mode 1, every word letter by letter and every number digit by digit, to its end. The
// input not read yet waits meanwhile. When the rules cannot say that either, the text is skipped. 94 only
// for a stop or an abort from outside.
int saySpelled(RuleProgram& p, const std::string& held, const std::string& reason) {
  std::string rest;
  for (int c; (c = lfileGetChar(p, kLfileWordsin)) >= 0;) rest += static_cast<char>(c);
  lfileDiscardInput(p, kLfileWordsin);
  ruleSetInputText(p.engineIo->textPair, held.c_str());
  const std::int16_t spellMode = p.spellMode.value;
  p.spellMode.value = 1;
  const int result = processInMode(p, 0);
  p.spellMode.value = spellMode;
  if (result != kProcSuccess && !failedInItself(p)) return result;
  if (result == kProcSuccess) {
    noteInErrorText(p, "spelled", held, reason);
    for (ShortCell* v : {&p.inputExhausted, &p.endMarkerCount}) v->value = 0;
  } else {
    noteInErrorText(p, "skipped", held, std::string(p.errorReason) + " (spelled after: " + reason + ")");
    ++p.skippedChunks;
    resetAfterFailedChunk(p);
  }
  ruleSetStepBudget(p, kNoStepBudget);
  lfileDiscardInput(p, kLfileWordsin);
  ruleSetInputText(p.engineIo->textPair, rest.c_str());
  return kProcSuccess;
}

// Processes the input; a chunk that ends with a runtime error of the program is said again spelled (or
// skipped when even that fails) and the rest of the input read on, so that no text stops the speech
// output for good. Only a stop or an abort from outside ends the run with 94.
int processSkippingFailedChunks(RuleProgram& p, std::int16_t mode) {
  bool stalled = false;
  for (;;) {
    const std::int32_t unread = lfileUnreadLength(p, kLfileWordsin);
    const int result = processInMode(p, mode);
    if (result == kProcSuccess || !failedInItself(p)) {
      ruleSetStepBudget(p, kNoStepBudget);
      return result;
    }
    // A round that read nothing new failed on what the chart held; a second one in a row would fail the
    // same way on the input itself, which is dropped then.
    const bool readOn = lfileUnreadLength(p, kLfileWordsin) < unread;
    const std::string held = heldInput(p), reason = p.errorReason;
    const std::string start = held.empty() ? chartText(p) : held;
    resetAfterFailedChunk(p);
    if (!readOn && stalled) {
      noteInErrorText(p, "skipped", start, reason);
      ++p.skippedChunks;
      lfileDiscardInput(p, kLfileWordsin);
      ruleSetInputText(p.engineIo->textPair, "");
      return kProcSuccess;
    }
    stalled = !readOn;
    if (held.find_first_not_of(' ') == std::string::npos) {
      noteInErrorText(p, "skipped", start, reason);
      ++p.skippedChunks;
    } else if (saySpelled(p, held, reason) != kProcSuccess) {
      return kProcFailure;
    }
  }
}

}  // namespace

int processAllInput(RuleProgram& p) { return processSkippingFailedChunks(p, 0); }
int processCompleteInput(RuleProgram& p) { return processSkippingFailedChunks(p, 3); }

int processInput(RuleProgram& p, ShortCell& mode) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    const bool completeOnly = mode.value == 3;
    // Every chunk has its steps, the one the chart already holds as well.
    auto newChunk = [&p] {
      setupChunk(p);
      ruleSetStepBudget(p, p.chunkStepBudget);
    };
    setShort(p, p.inputExhausted, 0);
    ruleSetStepBudget(p, p.chunkStepBudget);
    beginStatement(p, 2);
    if (chartHoldsNoInput(p)) {
      newChunk();
      if (runPhases(p, PhaseStage::Read) != kProcSuccess) return kProcSuccess;  // nothing to read
      if (completeOnly && p.endMarkerCount.value == 1) return kProcSuccess;
    }
    setShort(p, p.endMarkerCount, 0);
    for (;;) {
      beginStatement(p, 4);
      std::int32_t readBefore = p.charsConsumed.value;
      runPhases(p, PhaseStage::Sentence);
      if (completeOnly && !markNode(p, p.readSentenceEndMark))
        return kProcSuccess;  // the unfinished tail waits for more text
      runPhases(p, PhaseStage::Text);
      if (finishEmptyChunk(p) == kProcSuccess) return kProcSuccess;
      if (p.unitOpenFlag.value == 0) {
        // A round that read nothing new would repeat itself for ever: the chunk is at its character
        // limit (a long run without a blank or a sentence mark) and no sentence closes in it. It is
        // closed where the text rules got to, and the rest is read as the next chunk.
        if (p.charsConsumed.value != readBefore) {
          assignMark(p, p.readSentenceEndMark, p.nullMark);
          continue;
        }
        if (text::closeSentenceAtChunkLimit(p, p.chunkStartMark) != kProcSuccess)
          ruleAbort(p, "no sentence end within the chunk's limit");
      }
      processChunkWords(p);
      if (chartHoldsNoInput(p)) {
        // A chunk cut at the character limit leaves the chart without input while the text goes on:
        // the rest is read as the next chunk instead of being dropped.
        if (p.inputExhausted.value == 1) return kProcSuccess;
        newChunk();
        if (runPhases(p, PhaseStage::Read) != kProcSuccess) return kProcSuccess;
        if (completeOnly && p.endMarkerCount.value == 1) return kProcSuccess;
        setShort(p, p.endMarkerCount, 0);
        continue;
      }
      newChunk();
    }
  });
}

int finishEmptyChunk(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    if (p.noFinalWordFlag.value != 1) return kProcFailure;
    MarkCell l;
    markToLastSync(p, p.chartStartMark, kStreamPhone, true, l);
    reportInputPosition(p, l);
    beginStatement(p, 3);
    if (onStream(p, p.inputEndMark, kStreamPhone, false) && advanceToken(p) == 0) {
      runPhases(p, PhaseStage::Flush, &p.chartStartMark);
      p.host->clearTracks(p);
    }
    beginStatement(p, 4);
    if (p.inspectChunk) p.inspectChunk(p);
    deleteProcessedTokens(p);
    setShort(p, p.reportedCharCount, 0);
    setShort(p, p.charsConsumed, 0);
    return kProcSuccess;
  });
}

int discardInput(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    cleanupChunk(p);
    setShort(p, p.charsConsumed, 0);
    setShort(p, p.digitRunContinues, 0);
    drainInputFile(p);
    return kProcSuccess;
  });
}

int drainInputFile(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    while (readValueFromLogicalFile(p, kLfileWordsin, p.currentChar) == 0) {
    }
    initTokenData(p, p.currentChar, kInpCaret);
    return kProcSuccess;
  });
}

int runProgramClose(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    ruleFreeTextBuffers(p);
    return kProcSuccess;
  });
}

int emptyRuleProcedure(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    return kProcSuccess;
  });
}

// --- the phases in the order they run -----------------------------------------------------------------

namespace {

bool pronunciationTextOn(const RuleProgram& p) { return p.pronunciationTextFlag.value == 1; }

// Every phase once, in the order a chunk runs them: its set-up, reading, the text phase, then for each word
// (and each syllable of a word being spoken) the word loop below, and after the chunk's words. A stage's
// phases run back to back; `when` skips one for the round.
constexpr PhaseStep kPhaseOrder[] = {
    {PhaseStage::ChunkSetUp, &text::advanceBreakState, nullptr,
     [](RuleProgram& p, MarkCell*) { return text::advanceBreakState(p); }},
    {PhaseStage::Read, &text::readInputCharacters, nullptr,
     [](RuleProgram& p, MarkCell*) { return text::readInputCharacters(p); }},
    {PhaseStage::Sentence, &text::readInputSentence, nullptr,
     [](RuleProgram& p, MarkCell*) { return text::readInputSentence(p); }},
    {PhaseStage::Text, &text::runTextPhase, nullptr,
     [](RuleProgram& p, MarkCell*) { return text::runTextPhase(p, p.chunkStartMark, p.chunkEndMark); }},
    {PhaseStage::Word, &pronunciation::runPronunciationPhase, nullptr,
     [](RuleProgram& p, MarkCell*) { return pronunciation::runPronunciationPhase(p, p.pronSpanStart, p.pronSpanEnd); }},
    {PhaseStage::Word, &pronunciation::runSyllableStressPhase, nullptr,
     [](RuleProgram& p, MarkCell*) {
       return pronunciation::runSyllableStressPhase(p, p.stressSpanStart, p.stressSpanEnd);
     }},
    {PhaseStage::Syllable, &phonetic::runSegmentTimingPhase, nullptr,
     [](RuleProgram& p, MarkCell*) { return phonetic::runSegmentTimingPhase(p); }},
    {PhaseStage::Syllable, &phonetic::runAccentIntonationPhase, nullptr,
     [](RuleProgram& p, MarkCell*) { return phonetic::runAccentIntonationPhase(p); }},
    {PhaseStage::Syllable, &phonetic::runPhoneticPhase, speechOn,
     [](RuleProgram& p, MarkCell*) { return phonetic::runPhoneticPhase(p); }},
    {PhaseStage::Flush, &phonetic::flushPhoneticSpan, nullptr,
     [](RuleProgram& p, MarkCell* at) { return phonetic::flushPhoneticSpan(p, *at); }},
    {PhaseStage::ChunkEnd, &pronunciation::writePronunciationText, pronunciationTextOn,
     [](RuleProgram& p, MarkCell*) { return pronunciation::writePronunciationText(p); }},
};

}  // namespace

std::span<const PhaseStep> phaseOrder() { return kPhaseOrder; }

int runPhases(RuleProgram& p, PhaseStage stage, MarkCell* at) {
  int result = kProcSuccess;
  for (const PhaseStep& step : kPhaseOrder)
    if (step.stage == stage && (!step.when || step.when(p))) result = step.run(p, at);
  return result;
}

// --- word loop, reports and cleanup ----------------------------------------------------------------------

int processChunkWords(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    setupChunkWords(p);
    markToLastSync(p, p.chartStartMark, kStreamWord, true, p.wordSpanStartMark);
    beginStatement(p, 3);
    if (overNextToken(p, p.wordSpanStartMark, kStreamWord)) {
      for (;;) {
        storeCursor(p, p.wordSpanEndMark);
        processWord(p);
        if (!speechOff(p)) synthesizeWord(p);  // a word that cannot be set up is skipped
        if (!scanOn(p, ScanStep::RightToken, kStreamWord, p.wordSpanStartMark) ||
            !overNextToken(p, p.wordSpanStartMark, kStreamWord))
          break;
      }
    }
    beginStatement(p, 4);
    emitPronunciationText(p);
    if (p.afterWordsHookFlagA.value == 1) ruleNullProcedure(p);
    if (p.afterWordsHookFlagB.value == 1) ruleNullProcedure(p);
    cleanupChunk(p);
    return kProcSuccess;
  });
}

int processWord(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    setupWordSpans(p);
    runPhases(p, PhaseStage::Word);
    return kProcSuccess;
  });
}

int synthesizeWord(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    MarkCell a, b;
    beginStatement(p, 1);
    if (setupWordSynthesis(p) != kProcSuccess) return kProcFailure;
    beginStatement(p, 2);
    markToLastSync(p, p.synthWordStartMark, kStreamSyllable, true, p.syllableStartMark);
    markToLastSync(p, p.synthWordEndMark, kStreamSyllable, true, a);
    if (markNode(p, p.syllableStartMark) != markNode(p, a) && overNextToken(p, p.syllableStartMark, kStreamSyllable)) {
      for (;;) {
        storeCursor(p, p.syllableEndMark);
        setupSyllable(p);
        runPhases(p, PhaseStage::Syllable);
        if (!scanOn(p, ScanStep::RightTokenUntil, kStreamSyllable, p.syllableStartMark, &a) ||
            !overNextToken(p, p.syllableStartMark, kStreamSyllable))
          break;
      }
    }
    beginStatement(p, 4);
    if (speechOn(p)) {
      if (onStream(p, p.wordSpanEndMark, kStreamPhone) && advanceNode(p) == 0) storeCursor(p, b);
      // A phone right after the word (the pause that ends a phrase) leaves B without a position; A
      // then has none either, and the report says 0 instead of ending the run with an error.
      assignMark(p, a, p.nullMark);
      if (markNode(p, b)) {
        setSpanStart(p, b);
        alignSpanStart(p, kStreamCharCount);
        storeSpanStart(p, a);
      }
      reportInputPosition(p, a);
      runPhases(p, PhaseStage::Flush, &b);
    }
    return kProcSuccess;
  });
}

int emitPronunciationText(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    runPhases(p, PhaseStage::ChunkEnd);
    return kProcSuccess;
  });
}

int cleanupChunk(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    MarkCell a, b;
    if (p.inspectChunk) p.inspectChunk(p);
    p.host->clearTracks(p);

    beginStatement(p, 2);
    if (noTokenBetween(p, p.chartHeadMark, p.chartEndMark, kStreamWord) &&
        noTokenBetween(p, p.chunkInputEndMark, p.inputEndMark, kStreamInp)) {
      resetSpanStreams(p, kEnglishStreamCount, kAllStreams);
      resetSpeechState(p);
      return kProcSuccess;
    }

    beginStatement(p, 3);
    if (speechOff(p)) {
      if (onStream(p, p.chunkInputEndMark, kStreamCharCount, false) && storeTokenInVariable(p, p.savedCharCount) == 0)
        advanceToken(p);
      p.savedCharCount.field = 0;
      assignValue(p, p.reportedCharCount, p.savedCharCount);
      p.savedCharCount.field = -1;
    }

    beginStatement(p, 4);
    if (speechOff(p)) {
      for (int s : {kStreamMorph, kStreamWord, kStreamIntonPhr, kStreamKlatt, kStreamSyllable, kStreamMs})
        if (deleteBetweenRetrying(p, s, p.chartHeadMark, p.inputEndMark) != 0) return kProcFailure;
      if (deleteBetweenRetrying(p, kStreamCharCount, p.chartHeadMark, p.chunkInputEndMark) != 0 ||
          deleteBetweenRetrying(p, kStreamPhone, p.chartHeadMark, p.inputEndMark) != 0)
        return kProcFailure;
    } else if (deleteProcessedSpans(p) != kProcSuccess && deleteProcessedSpans(p) != kProcSuccess) {
      return kProcFailure;
    }

    beginStatement(p, 5);
    if (deleteBetweenRetrying(p, kStreamInp, p.chartHeadMark, p.chunkInputEndMark) != 0) return kProcFailure;
    setShort(p, p.charsConsumed, 0);

    // Re-base the character counts that remain on what has been reported.
    beginStatement(p, 7);
    markToLastSync(p, p.chunkInputEndMark, kStreamCharCount, true, a);
    while (overNextToken(p, a, kStreamCharCount)) {
      storeCursor(p, b);
      storeTokenInVariable(p, p.savedCharCount);
      std::int32_t count = fieldGet(p.stream(kStreamCharCount), 0, p.savedCharCount.rec);
      setShort(p, p.charsConsumed, count - p.reportedCharCount.value);
      setSpan(p, a, b);
      insertValueToken(p, kStreamCharCount, p.charsConsumed, 0);
      if (!scanOn(p, ScanStep::RightToken, kStreamCharCount, a)) break;
    }
    setShort(p, p.reportedCharCount, 0);

    // Leading spaces of what is left go too.
    beginStatement(p, 9);
    if (onStream(p, p.chartHeadMark, kStreamInp)) {
      static constexpr auto kSpace = keys::letters(" ");
      while (matchKeys(p, kStreamInp, kSpace.count, kSpace.data()) == 0) {
      }
      storeCursor(p, a);
      if (deleteBetweenRetrying(p, kStreamInp, p.chartHeadMark, a) != 0) return kProcFailure;
    }
    return kProcSuccess;
  });
}

int deleteProcessedSpans(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    for (int s : {kStreamPhone, kStreamMorph, kStreamWord, kStreamIntonPhr, kStreamKlatt, kStreamSyllable})
      if (spanDelete(p, s, p.chartHeadMark, p.inputEndMark) != 0) return kProcFailure;
    if (spanDelete(p, kStreamCharCount, p.chartHeadMark, p.chunkInputEndMark) != 0 ||
        spanDelete(p, kStreamMs, p.chartHeadMark, p.inputEndMark) != 0)
      return kProcFailure;
    return kProcSuccess;
  });
}

int deleteProcessedTokens(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    if (deleteProcessedSpans(p) != kProcSuccess) return kProcFailure;
    return deleteBetweenRetrying(p, kStreamInp, p.chartHeadMark, p.inputEndMark) == 0 ? kProcSuccess : kProcFailure;
  });
}

int reportInputPosition(RuleProgram& p, MarkCell& at) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    ShortCell delta, w;
    countInputCharacters(p, at, delta, p.reportedCharCount, p.short99, w);
    callHostCallback(p, delta);
    return kProcSuccess;
  });
}

namespace {

// The count of the char_count token before m, when there is one.
bool countBefore(RuleProgram& p, const MarkCell& m, std::int16_t& count) {
  RecordCell token(kStreamCharCount);
  if (!markNode(p, m) || !onStream(p, m, kStreamCharCount, false) || storeTokenInVariable(p, token) != 0 ||
      advanceToken(p) != 0)
    return false;
  count = static_cast<std::int16_t>(fieldGet(p.stream(kStreamCharCount), 0, token.rec));
  return true;
}

}  // namespace

// The host adds the reports up to its position in the text, so they never go back and never run past the
// chunk being spoken. Its last pause can reach into the next sentence's first word, read ahead to find where
// this one ends; reported there, the counts the cleanup re-bases on it would turn negative. A position left
// of one already reported (a word without phones lets the first syllable's report run ahead) reports 0 and
// keeps the count; the characters between are in the next report.
int countInputCharacters(RuleProgram& p, MarkCell& at, ShortCell& delta, ShortCell& reported, ShortCell&, ShortCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    if (onStream(p, at, kStreamCharCount, false) && storeTokenInVariable(p, p.savedCharCount) == 0 &&
        advanceToken(p) == 0) {
      auto x = static_cast<std::int16_t>(fieldGet(p.stream(kStreamCharCount), 0, p.savedCharCount.rec));
      std::int16_t chunkEnd = 0;
      if (p.unitOpenFlag.value == 1 && countBefore(p, p.chunkInputEndMark, chunkEnd) &&
          static_cast<std::int16_t>(x - chunkEnd) > 0)
        x = chunkEnd;
      const auto d = static_cast<std::int16_t>(x - reported.value);
      if (d >= 0) {
        delta.value = d;
        reported.value = x;
      }
    }
    return kProcSuccess;
  });
}

int reportPhones(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    RecordCell phone(kStreamPhone), marker(kStreamInp);
    ShortCell duration, rate;
    rate.value =
        static_cast<std::int16_t>(fieldGet(p.stream(kStreamKlatt), chart::kKlattSampleRate, p.klattTemplate.rec));
    if (onStream(p, a, kStreamPhone) && advanceToken(p) == 0) storeTokenInVariable(p, phone);
    // An h the pronunciation folded into the phone after it (its after field) is heard, as the breath before
    // that phone in the same stretch: it is reported first.
    if (phone.kind == kStreamPhone &&
        fieldGet(p.stream(kStreamPhone), chart::kPhoneAfter, phone.rec) == chart::afterOf<"h">) {
      RecordCell h(kStreamPhone);
      initTokenData(p, h, chart::ph<"h">);
      hostPhonemeEvent(p, h, duration, rate);
    }
    hostPhonemeEvent(p, phone, duration, rate);
    SyncNode* end = markNode(p, b);
    if (end && end == markNode(p, p.chunkInputEndMark)) {
      initTokenData(p, marker, kInpEndMarker);
      hostPhonemeEvent(p, marker, duration, rate);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
