// The language engine: the object through which a speech output instance drives its rule program. It
// owns one RuleProgram, opens it, feeds it text, resets and stops it, reads the text it writes, and
// stores the callbacks through which samples, index markers, phonemes, input positions and annotation
// pairs come back. The built-in engine is handed out by getRomObject.
//
// Every operation runs on the instance's synthesis thread, with one exception: stop(non-zero) may come
// from the client's thread while an operation runs; it only stores flags that the running rule
// procedures and the synthesizer poll.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "miravel/tts/config/config.h"
#include "miravel/tts/engine/synthesis.h"
#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The callbacks kept in the engine block (the sample, duration, index-marker and phoneme callbacks are
// the speaking state's, synthesis.h), each with the data word given when it was stored.
// Characters of the input processed since the last report.
using PositionCallback = void (*)(std::int16_t value, void* data);
// An annotation parameter the program applied: its number and value.
using PairCallback = void (*)(std::int16_t number, std::int16_t value, void* data);
// Stored for the synthesis thread (its extra-event and alternative position callbacks); never called.
using SpareCallback = void (*)(std::int32_t value, void* data);

struct UserDictionarySet;  // user_dictionary.h

// The last error of an engine operation.
enum EngineError : std::int32_t {
  kEngineNoError = 0,
  kEngineNoTextPair = -1,     // the engine's files were never attached
  kEngineTextNotStored = -2,  // the input was not stored, or the output was not readable
  kEngineRuleFailed = -3,     // a main procedure failed or left the runtime error flag raised
  kEngineNotOpened = -4,      // open on an open engine, or the runtime did not start or attach its files
  kEngineClosedTwice = -5,
  kEngineAborted = -7,
  kEngineBusy = -8,  // a text operation was called while another one ran
};

class LanguageEngine {
 public:
  // Makes the English rule program (every rule subsystem installed) with the front end's synthesis
  // state. When the program cannot be made, the engine is latched for good: every latched operation
  // answers 1 and does nothing.
  explicit LanguageEngine(Allocator& alloc = Allocator::heap());
  LanguageEngine(const LanguageEngine&) = delete;
  LanguageEngine& operator=(const LanguageEngine&) = delete;

  // The operations in slot order. Latched operations do nothing and answer 1 while the failure latch
  // is set, set the latch when they fail, and answer 0 while the engine is stopped. Results are 0 for
  // success and 1 for failure unless said otherwise.

  // 0. Identifiers 1 and 2 answer the engine (after addRef) and 1; others null and 0.
  virtual int query(int identifier, void** out);
  // 1, 2. The new reference count; the release that reaches 0 destroys the engine and its program.
  virtual std::uint32_t addRef();
  virtual std::uint32_t release();
  // 3. Starts the runtime, attaches the engine's files and runs the program's set-up, once. The
  // operations that run the program (reset, discardInput, close, stop(0)) answer 1 with error -4 until
  // the runtime has started.
  virtual int open();
  // 4. Runs the program's close procedure, once; the process goes on, and the program is not run
  // again: a second close answers 1 with error -5, every latched operation 1.
  virtual int close();
  // 5. Stores the text and processes the complete sentences in it; an unfinished one waits.
  virtual int addText(const char* text);
  // 6. Stores the text and processes everything pending, then fires every queued index marker.
  virtual int addAnnotation(const char* text);
  // 7. Both counters (always 0); answers the last error code itself, latching only on 1.
  virtual int getCounters(std::uint32_t* first, std::uint32_t* second);
  // 8. The program back to its state after open: variables, chart, markers, input, synthesizer.
  virtual int reset();
  // 9. Moves up to capacity characters of the pronunciation text into the buffer (no NUL).
  virtual int readOutput(char* buffer, std::int32_t capacity, std::int32_t* count);
  // 10. Moves up to capacity characters of the error text; when there is none to read, the fixed text
  // "Unable to get error message from Lyrenne." cut to capacity and a NUL at capacity (the buffer holds
  // capacity + 1 bytes), answering 1.
  virtual int errorText(char* buffer, std::int32_t capacity, std::int32_t* count);
  // 11. Not latched: clears the latch; non-zero stops (the running procedures unwind, synthesis
  // stops) and keeps the engine stopped, 0 resets it. Answers whether the last error is set.
  virtual int stop(int flag);
  // 12. Drops the pending input text.
  virtual int discardInput();
  // 13. Makes a running rule procedure unwind; answers 0.
  virtual int abort();
  // 14. 1 while a text operation runs or the synthesizer is active, else 0.
  virtual int isSpeaking();
  // 15. Always 0.
  virtual int isAvailable();
  // 16, 17. Refused while the synthesizer is active; each clears the other.
  virtual int setOutputFile(const char* name);
  virtual int setSampleCallback(SampleCallback callback, void* data);
  // 18 to 22. Stored unless latched (0 stored, 1 latched).
  virtual int setDurationCallback(DurationCallback callback, void* data);
  virtual int setPositionCallback(PositionCallback callback, void* data);
  virtual int setIndexCallback(IndexCallback callback, void* data);
  virtual int setPhonemeCallback(PhonemeCallback callback, void* data);
  virtual int setPairCallback(PairCallback callback, void* data);
  // 23, 24. Queues the marker at the current end of synthesized speech: 0 queued or fired, 1 when it
  // cannot be delivered. The second word of insertIndexAt is not used.
  virtual int insertIndex(std::uint32_t marker);
  virtual int insertIndexAt(std::uint32_t marker, std::uint32_t unused);
  // 25. Phones are reported only while this is on.
  virtual int setPhonemeEvents(int flag);
  // 26. Not latched: stops synthesis and frees the program's text buffers and working parts; the
  // engine is inert afterwards. Answers 0.
  virtual int terminate();
  // 27 to 36. The user dictionaries (volumes 0 to 2; user_dictionary.h). They take the set, not the
  // engine, and neither test nor change the latch or the stop flag. A null set, file name or key answers
  // 3 (hasDictionaryKey 0), as does a volume number outside 0 to 2; the others answer the set's error
  // state when it is not 0, else the code of the volume operation. createDictionary: a set for the
  // engine's program, null when it is not made whole; activeDictionary and setActiveDictionary: the set
  // the program looks words up in (kept in its synthesis state); deleteDictionary: frees the set (0,
  // also for null); hasDictionaryKey: 1 when the volume holds the key.
  virtual UserDictionarySet* createDictionary();
  virtual UserDictionarySet* activeDictionary();
  virtual int setActiveDictionary(UserDictionarySet* set);
  virtual int deleteDictionary(UserDictionarySet* set);
  virtual int loadDictionaryVolume(UserDictionarySet* set, int volume, const char* fileName);
  virtual int saveDictionaryVolume(UserDictionarySet* set, int volume, const char* fileName);
  virtual int setDictionaryEntry(UserDictionarySet* set, int volume, const char* key, const char* value);
  virtual int firstDictionaryEntry(UserDictionarySet* set, int volume, const char** key, const char** value);
  virtual int nextDictionaryEntry(UserDictionarySet* set, int volume, const char** key, const char** value);
  virtual int hasDictionaryKey(UserDictionarySet* set, int volume, const char* key);
  // 37, 38. Stored unless latched; never called.
  virtual int setSpareCallbackA(SpareCallback callback, void* data);
  virtual int setSpareCallbackB(SpareCallback callback, void* data);

  // For the synthesis thread and tests.
  RuleProgram* program() const { return program_.get(); }
  std::int32_t lastError() const { return lastError_.load(); }
  // The chunks of text the program could not say at all since it was made (each has its line in the
  // error text).
  std::uint64_t skippedChunks() const { return program_ ? program_->skippedChunks : 0; }
  bool latched() const { return latch_.load() || !usable(); }
  bool stopped() const { return stopFlag_.load(); }
  bool busy() const;

  class Host;

 protected:
  // For engines that answer the operations themselves (a scripted engine in tests): no rule program;
  // every operation not overridden answers as a latched engine does.
  struct WithoutProgram {};
  explicit LanguageEngine(WithoutProgram);
  virtual ~LanguageEngine();

 private:
  // The program can be run: it exists, and the engine was neither closed nor terminated.
  bool usable() const { return program_ && !terminated_ && !closed(); }
  bool closed() const { return program_ && program_->engineIo->engineClose != 0; }
  // The latched-operation rule around `op`; `failsOnlyOnOne` latches only on a result of exactly 1.
  template <class Op>
  int latched(bool failsOnlyOnOne, Op op);
  // The setters' rule: stored (0) unless latched (1).
  template <class Store>
  int unlessLatched(Store store);
  // The engine-block operations end by answering whether the last error is set.
  int errorAnswer() const { return lastError_.load() != 0 ? 1 : 0; }
  int textOperation(const char* text, bool annotation);
  int resetProgram();
  void stopProgram(int flag);
  void fail(EngineError e) { lastError_.store(e); }
  void clearErrors();
  bool notStarted();

  std::uint32_t refs_ = 0;
  RuleProgramPtr program_;
  std::unique_ptr<Host> host_;
  std::atomic<bool> latch_{false};
  std::atomic<bool> stopFlag_{false};
  std::atomic<std::int32_t> lastError_{0};
  bool started_ = false;  // the runtime started: its procedures can run
  bool terminated_ = false;
  std::uint32_t counters_[2] = {0, 0};
};

// The entry of the built-in engine. Operation 1 or 2: a new engine with one reference (null when it
// cannot be allocated); 3: the engine factory; anything else: null. Answers 1 when the out object is
// not null, else 0.
int getRomObject(int operation, void** out);

// The object that getRomObject answers for operation 3: made on first use and kept for the process.
class EngineFactory {
 public:
  // 0. Identifiers 1 and 3 answer the factory (after its addRef) and 1; others null and 0.
  virtual int query(int identifier, void** out);
  // 1, 2. Nothing to count: answer 0.
  virtual std::uint32_t addRef();
  virtual std::uint32_t release();
  // 3, 4.
  virtual void reserved();
  virtual int unused();

  std::uint32_t available = 1;

 protected:
  virtual ~EngineFactory() = default;
};

// The built-in engines by the name of their entry function: "getRomObject", the English engine. Null
// for any other name. The language registry binds this one unless a binding was installed.
const BuiltinEngineBinding* findBuiltinEngine(std::string_view entryName);

// The binding a language registry makes the built-in engine with: the one installed, else (installed by
// this first use) findBuiltinEngine("getRomObject").
void installBuiltinEngineBinding(const BuiltinEngineBinding* binding);
const BuiltinEngineBinding* builtinEngineBinding();

// The built-in English engine (the constructor over the English program, getRomObject, EngineFactory and
// the three functions above) is the library miravel_tts_engine_english, which the programs that speak link.
// Tests of scripted engines link miravel_tts_engine_no_builtin in its place: no engine is built in there,
// and the test carries no rule program.

}  // namespace miravel::tts
