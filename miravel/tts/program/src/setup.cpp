#include "miravel/tts/program/setup.h"

#include "miravel/tts/runtime/kit.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {
namespace {

void setShort(RuleProgram& p, ShortCell& v, std::int32_t n) { assignVariable(p, v, n); }

void setShortFrom(RuleProgram& p, ShortCell& v, ShortCell& from) { assignValue(p, v, from); }

void setRecordField(RuleProgram& p, RecordCell& r, int field, std::int32_t n)
{
    r.field = static_cast<std::int16_t>(field);
    assignVariable(p, r, n);
}

// Field numbers used here.
constexpr int kWordStressLevel = 7;
constexpr int kPhraseType = 1;
constexpr int kPhraseBkIndex = 5;

constexpr std::uint8_t kAllStreams[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::uint8_t kWordOnly[] = {kStreamWord};

}  // namespace

int initPronunciationVariables(RuleProgram& p)
{
    return runProcedure(p, [&](RuleFrame&) {
        setShort(p, p.defaultVariant, 0);
        setShort(p, p.alternativeVariant, 1);
        setShort(p, p.rootLookupKind, 1);
        setShort(p, p.wordLookupKind, 2);
        return kProcSuccess;
    });
}

int resetPronunciationVariables(RuleProgram& p)
{
    return runProcedure(p, [&](RuleFrame&) {
        setShort(p, p.short485, 0);
        setShort(p, p.short486, 0);
        setShort(p, p.exceptionLookupOnly, 0);
        setShortFrom(p, p.moduleSelector, p.module1);
        setShortFrom(p, p.pronunciationVariant, p.defaultVariant);
        return kProcSuccess;
    });
}

int resetSpeechState(RuleProgram& p)
{
    return runProcedure(p, [&](RuleFrame&) {
        setStatement(p, 1);
        setRecordField(p, p.wordDefaults, kWordStressLevel, p.midStress.value);
        setRecordField(p, p.plainPhraseTemplate, kPhraseBkIndex, 1);
        setRecordField(p, p.commaPhraseTemplate, kPhraseType, 1);   // ","
        setRecordField(p, p.commaPhraseTemplate, kPhraseBkIndex, 1);

        setShort(p, p.short174, 1);
        setShort(p, p.inputStarted, 0);
        setShortFrom(p, p.spellMode, p.spellMode0);
        for (ShortCell* flag : {&p.phrasingFlag, &p.abbreviationFlag, &p.userDictionaryFlag, &p.yearReadingFlag})
            setShortFrom(p, *flag, p.flagOn);
        setShort(p, p.short163, 0);
        assignMark(p, p.chartStartMark, p.chartHeadMark);
        setShort(p, p.short157, 0);
        assignMark(p, p.readStartMark, p.chartHeadMark);

        // The input end: a GAP token before the chart end, with a node in front of it in every stream.
        setSpanEnd(p, p.chartEndMark);
        static constexpr std::uint8_t kGap[] = {kTypedEnum8, 0};   // inp key 0 is GAP
        insertKeysAtEnd(p, kStreamInp, 2, kGap, false);
        storeSpanStart(p, p.inputEndMark);
        bindMarkToStreams(p, 9, kAllStreams, p.inputEndMark);

        assignMark(p, p.countedToMark, p.chartStartMark);
        assignMark(p, p.chunkInputEndMark, p.inputEndMark);
        setShortFrom(p, p.speechOutputFlag, p.speechOnCode);
        initTokenData(p, p.klattTemplate, 1);
        setShort(p, p.short331, 4);
        setShort(p, p.short271, 0);
        setShort(p, p.short354, 0);
        assignMark(p, p.timeOriginMark, p.chartStartMark);
        assignVariable(p, p.rateFactor, 100);

        beginStatement(p, 5);
        resetPronunciationVariables(p);
        return kProcSuccess;
    });
}

int advanceSentenceCounter(RuleProgram& p)
{
    return runProcedure(p, [&](RuleFrame&) {
        std::int16_t& n = p.sentenceCounter.value;
        if (n != 0 && (n < 999 || (n > 1000 && n < 1999)))
            setShort(p, p.sentenceCounter, n + 1);
        return kProcSuccess;
    });
}

int setupChunkWords(RuleProgram& p)
{
    return runProcedure(p, [&](RuleFrame&) {
        setShort(p, p.phoneticInputFlag, 0);
        assignMark(p, p.pronSpanStart, p.unitAnchorMark);
        assignMark(p, p.stressSpanStart, p.unitAnchorMark);
        return kProcSuccess;
    });
}

int setupWordSpans(RuleProgram& p)
{
    return runProcedure(p, [&](RuleFrame&) {
        setSpanStart(p, p.wordSpanEndMark);
        if (gotoStreamRight(p, kStreamWord) != 0)
            return kProcSuccess;   // neither span end is set
        advanceToken(p);           // where no token follows, the cursor stays
        storeCursor(p, p.stressSpanEnd);
        advanceToken(p);
        storeCursor(p, p.pronSpanEnd);
        return kProcSuccess;
    });
}

int setWordBounds(RuleProgram& p)
{
    return runProcedure(p, [&](RuleFrame&) {
        selectStreams(p, 1, kWordOnly);
        if (testValuesDiffer(p, p.module3, p.moduleSelector)) {
            assignMark(p, p.synthWordStartMark, p.wordSpanStartMark);
            assignMark(p, p.synthWordEndMark, p.wordSpanEndMark);
        }
        return kProcSuccess;
    });
}

int countSyllables(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& n)
{
    return runProcedure(p, [&](RuleFrame&) {
        SyncNode* from = markNode(p, a);
        SyncNode* to = markNode(p, b);
        std::int16_t count = 0;
        if (from && to && from->takesPart(kStreamSyllable) && to->takesPart(kStreamSyllable)) {
            from = chartLastSyncRight(p, from, kStreamSyllable);
            to = chartLastSyncRight(p, to, kStreamSyllable);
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

int findKeyPair(RuleProgram& p)
{
    using namespace kit;
    return runProcedure(p, [&](RuleFrame&) {
        selectStreams(p, 1, kWordOnly);
        setSpanStart(p, p.synthWordEndMark);
        // Leftwards from the word's end, the nearest place where a syllable of key 1 is followed (to
        // its left) by one of key 0; the keys are listed in the order the cursor meets them.
        static constexpr std::uint8_t kOneThenZero[] = {0x00, 0x01, 0x00, 0x00};
        bool found = gotoStreamLeft(p, kStreamSyllable) == 0 &&
                     solve(p, seq(lazy(prim([](RuleRuntime& rt) { return advanceToken(rt); })),
                                  prim([](RuleRuntime& rt) {
                                      return matchNumericKeys(rt, kStreamSyllable, 4, kOneThenZero);
                                  })));
        if (found)
            storeCursor(p, p.mainStressStartMark);
        else
            assignMark(p, p.mainStressStartMark, p.synthWordStartMark);
        return kProcSuccess;
    });
}

}  // namespace miravel::tts
