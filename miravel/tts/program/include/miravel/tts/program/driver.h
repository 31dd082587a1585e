// The rule program's driver, its main procedures: what the language engine runs when it opens or resets the
// program, adds text, flushes, discards and closes; the input loop and word loop below them; the reports
// to the host. The host services they use are in host.h. Each is a rule procedure: it runs in its own
// frame and returns 0, or 94 when it failed or a runtime error unwound it.
#pragma once

#include <span>

#include "miravel/tts/program/program.h"

namespace miravel::tts {

class ServiceEntry;

// --- called by the language engine ---------------------------------------------------------------------
int runProgramSetup(RuleProgram& p);
// A chunk that ends with a runtime error of the program itself (a limit reached) is skipped, with its
// reason in the error text, and the rest of the input read on; only a stop or an abort from outside ends
// these two with 94.
int processCompleteInput(RuleProgram& p);  // stops where only an unfinished sentence is left
int processAllInput(RuleProgram& p);       // speaks everything
int discardInput(RuleProgram& p);
int runProgramClose(RuleProgram& p);

// --- the input loop --------------------------------------------------------------------------------------
int openEngineFiles(RuleProgram& p);
int processInput(RuleProgram& p, ShortCell& mode);  // mode 0: everything, 3: complete sentences only
int finishEmptyChunk(RuleProgram& p);
int drainInputFile(RuleProgram& p);
int emptyRuleProcedure(RuleProgram& p);

// --- the word loop, reports and cleanup ------------------------------------------------------------------
int processChunkWords(RuleProgram& p);
int processWord(RuleProgram& p);
int synthesizeWord(RuleProgram& p);
int emitPronunciationText(RuleProgram& p);
int cleanupChunk(RuleProgram& p);
int deleteProcessedSpans(RuleProgram& p);
int deleteProcessedTokens(RuleProgram& p);
int reportInputPosition(RuleProgram& p, MarkCell& at);
int countInputCharacters(RuleProgram& p, MarkCell& at, ShortCell& delta, ShortCell& reported, ShortCell& c,
                         ShortCell& d);
int reportPhones(RuleProgram& p, MarkCell& a, MarkCell& b);

// --- the phases in the order they run --------------------------------------------------------------------
// Where in the input and word loops a phase runs: when a chunk is set up, reading its characters, reading
// up to a sentence end, the text phase, for each word, for each syllable of a word being spoken, flushing
// the phones up to the next pause (after a spoken word, and for a chunk without words), after the chunk's
// words.
enum class PhaseStage { ChunkSetUp, Read, Sentence, Text, Word, Syllable, Flush, ChunkEnd };

struct PhaseStep {
  PhaseStage stage;
  const ServiceEntry* entry;               // the phase's entry in the registry (its name: entry->name())
  bool (*when)(const RuleProgram&);        // null: each time its stage runs
  int (*run)(RuleProgram&, MarkCell* at);  // calls the entry with the marks of its stage; `at` for Flush
};

// Every phase once, in run order.
std::span<const PhaseStep> phaseOrder();
// Runs the phases of `stage` in their order: the result of the last one run, 0 when none ran.
int runPhases(RuleProgram& p, PhaseStage stage, MarkCell* at = nullptr);

// Selects "inp" as the text stream and sets a, b, c to 0, 1, 2; returns 0.
int selectInputStream(RuleProgram& p, ShortCell& a, ShortCell& b, ShortCell& c);

}  // namespace miravel::tts
