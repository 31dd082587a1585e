// The English rule program: its definition (nine streams) and its instance, which holds the runtime
// blocks and every rule variable.
//
// Every variable is one member of RuleVariables, named by its role (see variables.def, where each line
// also gives the variable's ordinal within its kind). Rule code reads and writes members by name:
//     prog.wordStressLevel.value, markNode(prog, prog.wordStartMark), prog.currentVoice.rec ...
// Code that must follow a variable by ordinal uses markVar(k), shortVar(k), longVar(k), recordVar(k).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "miravel/tts/program/host.h"
#include "miravel/tts/runtime/lookup.h"
#include "miravel/tts/runtime/runtime.h"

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
constexpr std::int16_t char_count = kStreamCharCount, inp = kStreamInp, phone = kStreamPhone, morph = kStreamMorph,
                       word = kStreamWord, inton_phr = kStreamIntonPhr, klatt = kStreamKlatt,
                       syllable = kStreamSyllable, Ms = kStreamMs;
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
  kPresetVocalTract,
  kPresetMidline,
  kPresetStretch,
  kPresetGain,
  kPresetHeadSize,
  kPresetRange,
  kPresetDiplophonia,
  kPresetBreathiness,
};

struct RuleProgram : RuleRuntime, RuleVariables {
  // The front end that runs the program; until one is set, the program's own recording host.
  ProgramHost defaultHost;
  ProgramHost* host = &defaultHost;
  // Shown each chunk's chart before its tokens are deleted (cleanupChunk, or the empty-chunk path); for
  // tools that show what the rules did.
  std::function<void(RuleProgram&)> inspectChunk;
  // What the phonetic rules count because it should not happen on ordinary text, for tests and tools:
  // phones that the pronunciation rules rewrite or never make (the phonetic rules have no rule of their
  // own for them), and parameter-track points the track store refused.
  struct PhoneticCounters {
    std::int32_t unexpectedPhones = 0;
    std::int32_t refusedPoints = 0;
  } phoneticCounters;
  // The characters of the input as the reader consumed them (backslashes and all), the latest last, so that
  // the text a chunk held can be read again in a simpler way when the rules cannot say it: the input the
  // chart holds is the last charsConsumed of them. A character read and pushed back is kept apart.
  struct ConsumedText {
    static constexpr std::size_t kCapacity = 4096;
    char ring[kCapacity] = {};
    std::uint64_t total = 0;
    char pending = ' ';
    void push(char c) { ring[total++ % kCapacity] = c; }
    void pop() { total -= total > 0 ? 1 : 0; }
    // The last n characters consumed (fewer when the ring no longer holds them).
    std::string last(std::size_t n) const {
      n = std::min<std::uint64_t>({n, total, kCapacity});
      std::string out;
      for (std::uint64_t i = total - n; i < total; ++i) out += ring[i % kCapacity];
      return out;
    }
  } consumedText;
  // The steps each chunk may take (its sentence read, said and cleaned up): the costliest chunks of running
  // and hostile text take under 100 000; a chunk that goes on far beyond is stuck in a rule.
  std::uint64_t chunkStepBudget = 2'000'000;
  // Chunks the program could not say at all, counted since it was made; each has its line in the error text.
  std::uint64_t skippedChunks = 0;
  LookupTables lookupDescriptors;  // the instance's copies of the program's descriptors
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

// Owns an instance and releases it with progDestroy.
struct RuleProgramDeleter {
  void operator()(RuleProgram* prog) const { progDestroy(prog); }
};
using RuleProgramPtr = std::unique_ptr<RuleProgram, RuleProgramDeleter>;

}  // namespace miravel::tts
