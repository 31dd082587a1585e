// The English rule program: its definition (nine streams) and its instance, which holds the runtime
// blocks and every rule variable.
//
// Every variable is one member of RuleVariables, named by its role (see variables.def, where each line
// also gives the variable's ordinal within its kind). Rule code reads and writes members by name:
//     prog.wordStressLevel.value, markNode(prog, prog.wordStartMark), prog.currentVoice.rec ...
// Code that must follow a variable by ordinal uses markVar(k), shortVar(k), longVar(k), recordVar(k).
#pragma once

#include "miravel/tts/runtime/lookup.h"
#include "miravel/tts/runtime/runtime.h"

struct ParamTrackTable;

namespace miravel::tts {

// Stream numbers.
enum EnglishStream : int {
    kStreamCharCount = 0,
    kStreamInp = 1,
    kStreamPhone = 2,
    kStreamMorph = 3,
    kStreamWord = 4,
    kStreamIntonPhr = 5,
    kStreamKlatt = 6,
    kStreamSyllable = 7,
    kStreamMs = 8,
};
constexpr int kEnglishStreamCount = 9;

const ProgramDef& englishProgramDef();

namespace stream_of {
constexpr std::int16_t char_count = kStreamCharCount, inp = kStreamInp, phone = kStreamPhone,
                       morph = kStreamMorph, word = kStreamWord, inton_phr = kStreamIntonPhr,
                       klatt = kStreamKlatt, syllable = kStreamSyllable, Ms = kStreamMs;
}

struct RuleVariables {
#define RULE_MARK(name, ordinal) MarkCell name;
#define RULE_SHORT(name, ordinal) ShortCell name;
#define RULE_LONG(name, ordinal) LongCell name;
#define RULE_RECORD(name, ordinal, stream) RecordCell name{stream_of::stream};
#include "miravel/tts/program/variables.def"
#undef RULE_MARK
#undef RULE_SHORT
#undef RULE_LONG
#undef RULE_RECORD
};

// Counts of the variables that have an ordinal; the tables hold these first, then the variables that
// have none.
constexpr int kMarkOrdinals = 110;
constexpr int kShortOrdinals = 605;
constexpr int kLongOrdinals = 36;
constexpr int kRecordOrdinals = 20;

// Field order inside a voice preset (eight 16-bit constants each).
enum VoicePresetField : int {
    kPresetVocalTract, kPresetMidline, kPresetStretch, kPresetGain,
    kPresetHeadSize, kPresetRange, kPresetDiplophonia, kPresetBreathiness,
};

// What the program needs of the speech output front end that runs it: the parameter-track table the
// rules write, the host's callbacks and the few settings the main procedures touch.
struct ProgramHost {
    ParamTrackTable* tracks = nullptr;
    // input characters consumed since the last report
    void (*inputPosition)(void* user, std::int16_t delta) = nullptr;
    // a phone's name (zero-padded to 4 bytes) and its length in samples
    void (*phoneme)(void* user, const char (&name)[4], std::int32_t samples) = nullptr;
    void* user = nullptr;
    bool phonemeReports = false;
    bool replay = false;             // continue the synthesizer's time line across spans
    std::uint8_t textStream = 0;     // the stream that takes the input text
};

struct RuleProgram : RuleRuntime, RuleVariables {
    ProgramHost host;
    LookupTables lookupDescriptors;   // the instance's copies of the program's descriptors
    MarkCell& markVar(int ordinal) { return *markTable[ordinal]; }
    ShortCell& shortVar(int ordinal) { return *shortTable[ordinal]; }
    LongCell& longVar(int ordinal) { return *longTable[ordinal]; }
    RecordCell& recordVar(int ordinal) { return *recordTable[ordinal].cell; }
    // The eight constants of voice preset 1..8.
    ShortCell& voicePreset(int preset, VoicePresetField field);

    static constexpr std::uint8_t kFrameCellBytes = 25;
    static constexpr int kLogicalFileCount = 12;
    static const char* const kLogicalFileNames[kLogicalFileCount];
};

// Creates an instance (every allocation through `alloc`); null when any part cannot be made. The speech
// output front end passes the hooks that make and free its synthesis state with the runtime's parts.
RuleProgram* progCreate(Allocator& alloc = Allocator::heap(), const SynthesisHooks& synthesis = {});
// Releases an instance and everything it owns; null does nothing.
void progDestroy(RuleProgram* prog);
int progReturnMinusOne(void* handle);

}  // namespace miravel::tts
