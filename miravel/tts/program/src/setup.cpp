/*
 * Gives the rule program's variables, marks and chart their starting values at each level of the
 * work: program, speech, chunk, phrase, word and syllable. Program constants come first, since the
 * later resets copy from them. Each level then clears what the level below counts or compares: a
 * chunk sets the anchor for its first word, a word starts its phrase when one begins there, and a
 * syllable steps the stress position the word has reset. The procedures talk through shared
 * variables, so their order of calls matters.
 */
#include "miravel/tts/program/setup.h"

#include "miravel/tts/klatt/param_track.h"
#include "miravel/tts/program/driver.h"

#include "miravel/tts/runtime/kit.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {
namespace {

void setShort(RuleProgram& p, ShortCell& v, std::int32_t n) { assignVariable(p, v, n); }

void setShortFrom(RuleProgram& p, ShortCell& v, ShortCell& from) { assignValue(p, v, from); }

// The record's field number selects what assignVariable writes, and it stays selected afterwards,
// so later assignments to r must choose their own field.
void setRecordField(RuleProgram& p, RecordCell& r, int field, std::int32_t n) {
  r.field = static_cast<std::int16_t>(field);
  assignVariable(p, r, n);
}

// Field numbers used here.
constexpr int kWordStressLevel = 7;
constexpr int kPhraseType = 1;
constexpr int kPhraseBkIndex = 5;

// Stream numbers in table order; the count passed along with this array has to match its length.
constexpr std::uint8_t kAllStreams[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::uint8_t kWordOnly[] = {kStreamWord};

// One generated assignment. The ordinal counts within its own kind, so the same number can mean a
// 16-bit and a 32-bit variable.
struct ConstantEntry {
  int kind;  // 0 16-bit, 1 32-bit
  int ordinal;
  std::int32_t value;
};

#include "constants.inc"

template <std::size_t N>
void assignConstants(RuleProgram& p, const ConstantEntry (&table)[N]) {
  // Rows are applied in table order, so where two rows name the same variable the later one holds.
  for (const ConstantEntry& c : table) {
    if (c.kind == 0) assignVariable(p, p.shortVar(c.ordinal), c.value);
    else assignVariable(p, p.longVar(c.ordinal), c.value);
  }
}

// Sets a record variable's key, keeping its other fields ("record10's key := 1").
void initTokenDataKeepingFields(RuleProgram& p, RecordCell& r, std::int32_t key) {
  r.field = 0;
  assignVariable(p, r, key);
}

// "When the cursor can be put at m on s (moving right) and a token follows, r := that token."
bool takeTokenAfter(RuleProgram& p, const MarkCell& m, int s, RecordCell& r) {
  // Moves the program's span start as a side effect. The steps stop at the first that fails, and
  // if no token follows, r isn't written and keeps its earlier contents; several callers rely on
  // that.
  setSpanStart(p, m);
  return gotoStreamRight(p, s) == 0 && advanceToken(p) == 0 && storeTokenInVariable(p, r) == 0;
}

// Asks whether the cursor can be put at m on stream s from the given side. It is not a pure test:
// the span start and the cursor move.
bool cursorFits(RuleProgram& p, const MarkCell& m, int s, bool right) {
  setSpanStart(p, m);
  return (right ? gotoStreamRight(p, s) : gotoStreamLeft(p, s)) == 0;
}

// Compares values and not cells, so two module variables with the same number count as the same
// module.
bool moduleIs(RuleProgram& p, std::initializer_list<ShortCell*> modules) {
  for (ShortCell* m : modules)
    if (p.moduleSelector.value == m->value) return true;
  return false;
}

std::int32_t recordField(RuleProgram& p, RecordCell& r, int field) { return fieldGet(p.stream(r.kind), field, r.rec); }

constexpr int kPhrType = 1, kPhrPhrTone = 3, kPhrBoundTone = 4, kPhrBkIndex = 5;
constexpr int kKlattStretch = 2;
constexpr int kWordStressLevelField = 7;

}  // namespace

// Declares the rule program's parameter tracks once per engine. It returns 0 when they are
// declared, also on later calls, which don't look at the table, and 1 on failure.
int setupOutputParameters(RuleProgram& p, ParamTrackTable* tracks) {
  if (p.engineIo->tracksDeclared) return 0;
  if (!tracks || !paramTracksCreate(tracks, PARAM_TRACK_RULE_COUNT))
    return 1;  // nothing declared; the next set-up tries again
  for (int i = 0; i < PARAM_TRACK_RULE_COUNT; ++i)
    if (!paramTrackDeclare(tracks, static_cast<std::int16_t>(i), paramTrackRuleNames[i]))
      return 1;  // the flag stays clear: the tracks are not all there
  p.engineIo->tracksDeclared = 1;
  return 0;
}

int initParameterSets(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    assignConstants(p, kParameterSets);
    return kProcSuccess;
  });
}

// Loads the program's constants and limits. It has to run before the speech, chunk and word
// set-ups, which copy and compare the named values.
int initProgramVariables(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    setStatement(p, 1);
    assignConstants(p, kTrackAndModuleConstants);
    initParameterSets(p);
    setStatement(p, 2);
    setShort(p, p.maxSentenceChars, 400);
    setShort(p, p.maxChunkChars, 200);
    setShort(p, p.maxReadChars, 100);
    // Keeps one read to at most half a chunk. With 200 and 100 nothing changes; a chunk limit of
    // 150 would bring the read limit down to 75.
    if (p.maxReadChars.value > p.maxChunkChars.value / 2) setShort(p, p.maxReadChars, p.maxChunkChars.value / 2);
    assignConstants(p, kNamedConstants);
    setShort(p, p.analysisPassCount, 2);
    setShort(p, p.frameMs, 5);
    setStatement(p, 3);
    initPronunciationVariables(p);
    // The sum is taken here once, so a later change to either minimum doesn't reach the limit.
    setShort(p, p.coordinationWordLimit, p.passTwoMinBefore.value + p.passTwoMinAfter.value);
    return kProcSuccess;
  });
}

int initPronunciationVariables(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    setShort(p, p.defaultVariant, 0);
    setShort(p, p.alternativeVariant, 1);
    setShort(p, p.rootLookupKind, 1);
    setShort(p, p.wordLookupKind, 2);
    return kProcSuccess;
  });
}

// Goes back to the first module and the default variant. It copies module1 and defaultVariant, so
// those must already hold their values.
int resetPronunciationVariables(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    setShort(p, p.short485, 0);
    setShort(p, p.short486, 0);
    setShort(p, p.exceptionLookupOnly, 0);
    setShortFrom(p, p.moduleSelector, p.module1);
    setShortFrom(p, p.pronunciationVariant, p.defaultVariant);
    return kProcSuccess;
  });
}

// Brings the instance to the state before any text has been read and puts the input end into the
// chart. It copies from constants such as midStress, flagOn and speechOnCode, so the program
// variables must be set up first.
int resetSpeechState(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    setStatement(p, 1);
    // Goes into the defaults that setupChunk copies to the word template for each chunk.
    setRecordField(p, p.wordDefaults, kWordStressLevel, p.midStress.value);
    setRecordField(p, p.plainPhraseTemplate, kPhraseBkIndex, 1);
    setRecordField(p, p.commaPhraseTemplate, kPhraseType, 1);  // ","
    setRecordField(p, p.commaPhraseTemplate, kPhraseBkIndex, 1);

    setShort(p, p.short174, 1);
    setShort(p, p.inputStarted, 0);
    setShortFrom(p, p.spellMode, p.spellMode0);
    setShort(p, p.digitRunContinues, 0);
    for (ShortCell* flag : {&p.phrasingFlag, &p.abbreviationFlag, &p.userDictionaryFlag, &p.yearReadingFlag})
      setShortFrom(p, *flag, p.flagOn);
    // Words, abbreviations and the text's own look-ups all go to user-dictionary volume 1, the volume the
    // front end's dictionaries keep for the rule program.
    for (ShortCell* volume : {&p.wordVolumeNumber, &p.abbreviationVolumeNumber, &p.userDictionaryVolume})
      setShort(p, *volume, 1);
    setShort(p, p.short163, 0);
    assignMark(p, p.chartStartMark, p.chartHeadMark);
    setShort(p, p.short157, 0);
    assignMark(p, p.readStartMark, p.chartHeadMark);

    // The input end: a GAP token before the chart end, with a node in front of it in every stream.
    setSpanEnd(p, p.chartEndMark);
    static constexpr std::uint8_t kGap[] = {kTypedEnum8, 0};  // inp key 0 is GAP
    insertKeysAtEnd(p, kStreamInp, 2, kGap, false);
    // The mark is put in front of the GAP token, so text inserted at it lands before the GAP and
    // the GAP stays last.
    storeSpanStart(p, p.inputEndMark);
    bindMarkToStreams(p, 9, kAllStreams, p.inputEndMark);

    assignMark(p, p.countedToMark, p.chartStartMark);
    // Has to follow the insertion above, which is what gives inputEndMark its place.
    assignMark(p, p.chunkInputEndMark, p.inputEndMark);
    setShortFrom(p, p.speechOutputFlag, p.speechOnCode);
    initTokenData(p, p.klattTemplate, 1);
    setShort(p, p.short331, 4);
    setShort(p, p.short271, 0);
    setShort(p, p.short354, 0);
    assignMark(p, p.timeOriginMark, p.chartStartMark);
    assignVariable(p, p.rateFactor, 100);
    // Synthesis values of the program set-up: b5fValue starts at the synthesizer's own b5f (800 Hz),
    // since the fixed-parameter rows that run first leave it as it is and a bandwidth of 0 would reach
    // the synthesizer as an undamped resonator.
    setShort(p, p.b5fValue, 800);
    for (ShortCell* v : {&p.flutterValue, &p.cascadeFormantsOverride, &p.synthesisTag}) setShort(p, *v, 0);

    beginStatement(p, 5);
    resetPronunciationVariables(p);
    return kProcSuccess;
  });
}

int advanceSentenceCounter(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    std::int16_t& n = p.sentenceCounter.value;
    // Counts in two separate ranges and stops at their tops: 1 goes up to 999 and 1001 up to 1999.
    // 0 and 1000 stay as they are, so 0 works as "not counting".
    if (n != 0 && (n < 999 || (n > 1000 && n < 1999))) setShort(p, p.sentenceCounter, n + 1);
    return kProcSuccess;
  });
}

// Does nothing but record statement 1 in a frame of its own.
int emptyChunkProcedure(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    setStatement(p, 1);
    return kProcSuccess;
  });
}

// Prepares the chart marks, counters and times for a new chunk, then runs the phases registered
// for chunk set-up. Those come after the resets, so they see the new state and what they set isn't
// overwritten.
int setupChunk(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    assignMark(p, p.chunkInputEndMark, p.inputEndMark);
    for (MarkCell* m : {&p.chunkStartMark, &p.unitAnchorMark, &p.countedToMark}) assignMark(p, *m, p.chartHeadMark);
    assignMark(p, p.mark69, p.nullMark);
    // Without this the plain-text reader would take the last chunk's sentence end for the new one
    // and read nothing.
    assignMark(p, p.readSentenceEndMark, p.nullMark);
    // Includes the two flags the text phase raises, noFinalWordFlag and unitOpenFlag, which that
    // phase only sets to 1.
    for (ShortCell* v : {&p.processedTokenCount, &p.inputStarted, &p.noFinalWordFlag, &p.wordRequest, &p.unitOpenFlag,
                         &p.short130, &p.short131})
      setShort(p, *v, 0);

    // Statement 1: the chunk's end starts at the chart start on inp.
    beginStatement(p, 1);
    setSpanStart(p, p.chartHeadMark);
    if (gotoStreamRight(p, kStreamInp) == 0) pushSyncLabelAt(p, 2, p.chunkEndMark);
    setStatement(p, 2);

    // The copy comes first and the key second; the other way round, the defaults would overwrite
    // the key. The stress level from resetSpeechState survives both.
    assignValue(p, p.wordTemplate, p.wordDefaults);
    initTokenDataKeepingFields(p, p.wordTemplate, 1);
    assignMark(p, p.wordSpanStartMark, p.nullMark);
    assignVariable(p, p.phoneStartMs, 0);
    assignMark(p, p.mark33, p.nullMark);
    for (LongCell* v : {&p.phoneEndMs, &p.tailEndMs, &p.gapStartMs}) assignVariable(p, *v, 0);
    assignMark(p, p.timeOriginMark, p.chartHeadMark);
    assignVariable(p, p.long18, 0);
    setShort(p, p.cascadeFormants, 0);
    for (LongCell* v : {&p.lastPointTime, &p.syllableStartMs, &p.syllableEndMs}) assignVariable(p, *v, 0);
    assignVariable(p, p.holdMs, 10000);
    assignMark(p, p.mark98, p.chartStartMark);
    assignMark(p, p.mark99, p.chartHeadMark);
    setShort(p, p.hiatusCarry, 0);

    beginStatement(p, 4);
    emptyChunkProcedure(p);
    // Both marks are at the chart head here, because unitAnchorMark was put there above.
    assignMark(p, p.mark50, p.unitAnchorMark);
    beginStatement(p, 5);
    runPhases(p, PhaseStage::ChunkSetUp);
    beginStatement(p, 6);
    advanceSentenceCounter(p);
    return kProcSuccess;
  });
}

// Turns the phrase token at intonPhraseStartMark into a punctuation class, two tone classes and a
// break index. For type 3, "?", the class is punctClass14. Where a case is barred for the current
// module, or the type is unknown, phraseTypeClass keeps its earlier value.
int classifyIntonationPhrase(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    RecordCell phrase(kStreamIntonPhr);
    takeTokenAfter(p, p.intonPhraseStartMark, kStreamIntonPhr, phrase);
    switch (recordField(p, phrase, kPhrType)) {
      case 1: setShortFrom(p, p.phraseTypeClass, p.punctClass1); break;  // ","
      case 8:                                                            // "wh?"
        if (!moduleIs(p, {&p.module5, &p.module2, &p.module7, &p.module3}))
          setShortFrom(p, p.phraseTypeClass, p.punctClass13);
        break;
      case 7:  // "alt?"
        if (!moduleIs(p, {&p.module3})) setShortFrom(p, p.phraseTypeClass, p.punctClass13);
        break;
      case 0:
      case 2: setShortFrom(p, p.phraseTypeClass, p.punctClass13); break;  // "." ";"
      case 3:
      case 4: setShortFrom(p, p.phraseTypeClass, p.punctClass14); break;  // "?" "??"
      case 5:
      case 6: setShortFrom(p, p.phraseTypeClass, p.punctClass16); break;  // "!" "!!"
      default: break;
    }
    // Maps tone 1 to toneClassH and tone 0 to toneClassL; other values give punctClass0.
    auto toneClass = [&](std::int32_t tone, ShortCell& out) {  // h / hb: 2, l / lb: 3
      if (tone == 1) setShortFrom(p, out, p.toneClassH);
      else if (tone == 0) setShortFrom(p, out, p.toneClassL);
      else setShortFrom(p, out, p.punctClass0);
    };
    toneClass(recordField(p, phrase, kPhrPhrTone), p.phraseToneClass);
    toneClass(recordField(p, phrase, kPhrBoundTone), p.boundaryToneClass);
    setShort(p, p.breakIndex, recordField(p, phrase, kPhrBkIndex));
    // Runs after the switch and the tone classes because it reads the results and overrides the
    // type. A phrase with break index 1, phrase tone 0 and boundary tone 1 ends as punctClass25
    // whatever its type, except in the three modules named.
    if (!moduleIs(p, {&p.module2, &p.module3, &p.module5}) && p.breakIndex.value == 1 &&
        p.phraseToneClass.value == p.toneClassL.value && p.boundaryToneClass.value == p.toneClassH.value)
      setShortFrom(p, p.phraseTypeClass, p.punctClass25);
    return kProcSuccess;
  });
}

// Finds the phrase around the current word and clears the counts and marks that belong to one
// phrase. It reads wordSpanStartMark and wordSpanEndMark, so the word's span has to be set before
// the call.
int setupIntonationPhrase(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    assignMark(p, p.deferredMark, p.nullMark);
    setSpanStart(p, p.wordSpanStartMark);
    alignSpanStart(p, kStreamIntonPhr);
    storeSpanStart(p, p.intonPhraseStartMark);
    // The phrase end is looked for from the word's end and in the other direction, so the two
    // marks enclose the word.
    setSpanStart(p, p.wordSpanEndMark);
    alignSpanStartReverse(p, kStreamIntonPhr);
    storeSpanStart(p, p.intonPhraseEndMark);

    assignMark(p, p.synthWordEndMark, p.wordSpanStartMark);
    assignMark(p, p.mark54, p.intonPhraseStartMark);
    assignMark(p, p.nucleusStartMark, p.nullMark);
    assignMark(p, p.mark55, p.intonPhraseEndMark);
    assignMark(p, p.nucleusEndMark, p.nullMark);
    setShort(p, p.syllableInPhrase, 0);
    assignMark(p, p.timingStartMark, p.nullMark);
    setShort(p, p.phraseWordCount, 0);
    assignMark(p, p.timingEndMark, p.nullMark);
    // Overrides the false that setupWordSynthesis stored just before calling here.
    setShortFrom(p, p.isPhraseFirstWord, p.trueValue);
    assignMark(p, p.previousTimingStartMark, p.nullMark);
    assignMark(p, p.previousTimingEndMark, p.nullMark);
    setShort(p, p.isPhraseLastSyllable, 0);

    beginStatement(p, 1);
    classifyIntonationPhrase(p);
    beginStatement(p, 2);
    // A word is the sentence's first when its start compares equal to unitAnchorMark.
    setSpan(p, p.wordSpanStartMark, p.unitAnchorMark);
    compareSpanMarks(p);
    if (lastCompareEqual(p)) setShortFrom(p, p.isSentenceFirstWord, p.trueValue);
    return kProcSuccess;
  });
}

// Prepares one word for synthesis: phrase change, voice settings, bounds, stress and pause. The
// statements depend on each other in this order; the bounds, for example, must be known before
// syllables are counted or the main stress is looked up.
int setupWordSynthesis(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    // Cleared before the phrase set-up, which may set the first-word flags to true again.
    for (ShortCell* v : {&p.isPhraseFirstWord, &p.pauseAfterWord, &p.isPhraseLastWord, &p.isSentenceFirstWord})
      setShortFrom(p, *v, p.falseValue);
    beginStatement(p, 1);
    if (cursorFits(p, p.wordSpanStartMark, kStreamIntonPhr, false)) setupIntonationPhrase(p);
    // Shifts the voice settings along by one word. For words A and B: at A, current takes A's
    // settings and next takes B's; at B, previous becomes A's and current B's. Copying in another
    // order would lose one of the three.
    assignValue(p, p.previousVoiceSettings, p.currentVoice);
    beginStatement(p, 2);
    // Only the first word has to fetch its own settings; later words find them in
    // nextVoiceSettings, left by the word before.
    if (p.isSentenceFirstWord.value == p.trueValue.value)
      takeTokenAfter(p, p.wordSpanStartMark, kStreamKlatt, p.nextVoiceSettings);
    assignValue(p, p.currentVoice, p.nextVoiceSettings);
    beginStatement(p, 3);
    // Where no klatt token follows the word, nextVoiceSettings keeps this word's settings, so both
    // stretch values come out the same.
    takeTokenAfter(p, p.wordSpanEndMark, kStreamKlatt, p.nextVoiceSettings);
    setShort(p, p.stretchPct, recordField(p, p.currentVoice, kKlattStretch));
    setShort(p, p.stretchPctNext, recordField(p, p.nextVoiceSettings, kKlattStretch));
    beginStatement(p, 4);
    if (setWordBounds(p) != kProcSuccess) return kProcFailure;
    beginStatement(p, 6);
    RecordCell word(kStreamWord);
    // Without a word token the stress values of the previous word stay in force.
    if (takeTokenAfter(p, p.wordSpanStartMark, kStreamWord, word)) {
      setShort(p, p.wordStress, recordField(p, word, kWordStressLevelField));
      setShortFrom(p, p.wordStressLevel, p.wordStress);
    }
    beginStatement(p, 7);
    // Lowers or raises only the working level; wordStress keeps the value read from the chart and
    // is what the main-stress search below tests.
    if (p.stressPos3.value == p.syllableNuclearState.value && p.midStress.value == p.wordStressLevel.value)
      setShortFrom(p, p.wordStressLevel, p.stressFloor);
    beginStatement(p, 8);
    if (moduleIs(p, {&p.module6, &p.module3, &p.module7, &p.module9, &p.module1}))
      countSyllables(p, p.synthWordStartMark, p.synthWordEndMark, p.syllablesInWord);
    beginStatement(p, 14);
    if (p.module6.value != p.moduleSelector.value && p.stressFloor.value <= p.wordStress.value) findKeyPair(p);
    beginStatement(p, 15);
    if (cursorFits(p, p.synthWordEndMark, kStreamIntonPhr, false)) setShortFrom(p, p.isPhraseLastWord, p.trueValue);
    beginStatement(p, 16);
    if (cursorFits(p, p.synthWordEndMark, kStreamPhone, true)) {
      static constexpr std::uint8_t kPause[] = {52};  // "#"
      // A result of 0 means that the field matches, so the flag is set when the token after the
      // word is a pause.
      if (testField(p, kStreamPhone, 0, kPause[0]) == 0) setShortFrom(p, p.pauseAfterWord, p.trueValue);
    }
    // Starting point for setupSyllable, which steps the stress position and counts up from 0.
    setShortFrom(p, p.stressPosition, p.stressPos0);
    setShort(p, p.syllableInWord, 0);
    setShortFrom(p, p.isWordLastSyllable, p.falseValue);
    setShortFrom(p, p.lastSyllableBeforePause, p.falseValue);
    return kProcSuccess;
  });
}

namespace {

// The two marks stand at one position as the rules compare marks (compareSpanMarks over a..b).
bool spanMarksEqual(RuleProgram& p, const MarkCell& a, const MarkCell& b) {
  setSpan(p, a, b);
  compareSpanMarks(p);
  return lastCompareEqual(p) != 0;
}

constexpr std::uint8_t kIntonOnly[] = {kStreamIntonPhr};

}  // namespace

// Prepares one syllable: keeps the previous syllable's timing marks, updates the counts and edge
// flags, and moves the stress position on. It must be called once per syllable, from left to
// right, since the counts and the position build on the call before.
int setupSyllable(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 1, kIntonOnly);
    // The old marks must be saved before the loop below sets them to null.
    assignMark(p, p.previousTimingStartMark, p.timingStartMark);
    assignMark(p, p.previousTimingEndMark, p.timingEndMark);
    assignMark(p, p.previousNucleusEndMark, p.nucleusEndMark);
    for (MarkCell* m : {&p.nucleusStartMark, &p.nucleusEndMark, &p.timingStartMark, &p.timingEndMark})
      assignMark(p, *m, p.nullMark);
    setShort(p, p.syllableInWord, p.syllableInWord.value + 1);
    setShort(p, p.syllableInPhrase, p.syllableInPhrase.value + 1);

    beginStatement(p, 1);
    if (spanMarksEqual(p, p.syllableEndMark, p.synthWordEndMark)) {
      setShortFrom(p, p.isWordLastSyllable, p.trueValue);
      // The phrase and pause flags apply only to the word's last syllable, so they are looked at
      // inside this branch.
      if (p.trueValue.value == p.isPhraseLastWord.value) setShortFrom(p, p.isPhraseLastSyllable, p.short31);
      if (p.trueValue.value == p.pauseAfterWord.value) setShortFrom(p, p.lastSyllableBeforePause, p.trueValue);
    }
    beginStatement(p, 3);
    RecordCell syllable(kStreamSyllable);
    // If no syllable token follows, the stress and the unstressed flag stay as the last syllable
    // left them.
    if (takeTokenAfter(p, p.syllableStartMark, kStreamSyllable, syllable)) {
      setShort(p, p.syllableStress, recordField(p, syllable, 0));
      setShortFrom(p, p.unstressedSyllable, p.falseValue);
    }
    beginStatement(p, 4);
    // Comes after the reset to false and can overrule it: a syllable counts as unstressed if its
    // own stress is 0 or its word's level lies below stressFloor.
    if (p.syllableStress.value == 0 || p.stressFloor.value > p.wordStressLevel.value)
      setShortFrom(p, p.unstressedSyllable, p.trueValue);

    setStatement(p, 5);
    if (p.module6.value != p.moduleSelector.value && p.stressFloor.value <= p.wordStressLevel.value) {
      // One step per syllable. With the main stress on the second of three syllables, the first
      // ends at the stress mark and gets stressPos1, the second stressPos2 and the third
      // stressPos3. With the stress on the first, the values are stressPos2, 3 and 4. Syllables
      // further before the stress stay at stressPos0, and stressPos4 has no step beyond it.
      std::int16_t state = p.stressPosition.value;
      if (state == p.stressPos3.value) {
        setShortFrom(p, p.stressPosition, p.stressPos4);
      } else if (state == p.stressPos2.value) {
        setShortFrom(p, p.stressPosition, p.stressPos3);
      } else if (state == p.stressPos1.value) {
        setShortFrom(p, p.stressPosition, p.stressPos2);
        assignMark(p, p.mainStressStartMark, p.syllableStartMark);
      } else if (state == p.stressPos0.value) {
        if (spanMarksEqual(p, p.syllableEndMark, p.mainStressStartMark))
          setShortFrom(p, p.stressPosition, p.stressPos1);
        else if (spanMarksEqual(p, p.syllableStartMark, p.mainStressStartMark))
          setShortFrom(p, p.stressPosition, p.stressPos2);
      }
    }
    return kProcSuccess;
  });
}

int setupChunkWords(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    setShort(p, p.phoneticInputFlag, 0);
    assignMark(p, p.pronSpanStart, p.unitAnchorMark);
    assignMark(p, p.stressSpanStart, p.unitAnchorMark);
    return kProcSuccess;
  });
}

// Sets the stress span to end one word after the current one and the pronunciation span two words
// after. With words 1, 2 and 3 and the span ending after word 1, the ends are those of words 2 and
// 3; if only word 2 follows, both ends fall on it.
int setupWordSpans(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    setSpanStart(p, p.wordSpanEndMark);
    if (gotoStreamRight(p, kStreamWord) != 0) return kProcSuccess;  // neither span end is set
    advanceToken(p);                                                // where no token follows, the cursor stays
    storeCursor(p, p.stressSpanEnd);
    advanceToken(p);
    storeCursor(p, p.pronSpanEnd);
    return kProcSuccess;
  });
}

int setWordBounds(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 1, kWordOnly);
    // In module3 the two synthesis bounds are left as they were; in other modules they follow the
    // word's span.
    if (testValuesDiffer(p, p.module3, p.moduleSelector)) {
      assignMark(p, p.synthWordStartMark, p.wordSpanStartMark);
      assignMark(p, p.synthWordEndMark, p.wordSpanEndMark);
    }
    return kProcSuccess;
  });
}

// Writes the number of syllable tokens between a and b to n. An unset mark, or one whose node has
// no place in the syllable stream, gives 0, so n is always overwritten and doesn't keep an old
// count.
int countSyllables(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& n) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* from = markNode(p, a);
    SyncNode* to = markNode(p, b);
    std::int16_t count = 0;
    if (from && to && from->takesPart(kStreamSyllable) && to->takesPart(kStreamSyllable)) {
      from = chartLastSyncRight(p, from, kStreamSyllable);
      to = chartLastSyncRight(p, to, kStreamSyllable);
      // A walk that doesn't come to its end at b gives 0 rather than a partial count.
      if (!kit::forEachToken(p, kStreamSyllable, from, to, [&](TokenNode*) {
            ++count;
            return true;
          }))
        count = 0;
    }
    setShort(p, n, count);
    return kProcSuccess;
  });
}

int findKeyPair(RuleProgram& p) {
  using namespace kit;
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 1, kWordOnly);
    setSpanStart(p, p.synthWordEndMark);
    // Leftwards from the word's end, the start of the nearest syllable of key 1: the word's main-stressed
    // syllable. (Matched as a syllable of key 1 with one of key 0 before it, the place found was the start of
    // that unstressed syllable: the first syllable of "below" took the main stress.)
    static constexpr std::uint8_t kOne[] = {0x00, 0x01};
    // The lazy step tries the match at once and moves one token only when it fails, which is why
    // the nearest fitting syllable is the one found.
    bool found = gotoStreamLeft(p, kStreamSyllable) == 0 &&
                 solve(p, seq(lazy(prim([](RuleRuntime& rt) { return advanceToken(rt); })),
                              prim([](RuleRuntime& rt) { return matchNumericKeys(rt, kStreamSyllable, 2, kOne); })));
    // mainStressStartMark is set either way, falling back to the word's start, because
    // setupSyllable compares syllable edges with it.
    if (found) storeCursor(p, p.mainStressStartMark);
    else assignMark(p, p.mainStressStartMark, p.synthWordStartMark);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
