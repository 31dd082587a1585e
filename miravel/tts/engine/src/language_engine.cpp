// The language engine's operations over its rule program and its user dictionary operations (the built-in
// engine over the English program is made in english_engine.cpp).
#include "miravel/tts/engine/language_engine.h"

#include <cstring>

#include "engine_host.h"
#include "miravel/tts/engine/synthesis_host.h"
#include "miravel/tts/engine/user_dictionary.h"
#include "miravel/tts/program/driver.h"
#include "miravel/tts/runtime/lfile.h"

namespace miravel::tts {

namespace {

constexpr const char* kNoErrorText = "Unable to get error message from Lyrenne.";

}  // namespace

// ---- life ----

LanguageEngine::LanguageEngine(WithoutProgram) { latch_ = true; }

// The program is freed here in the body, while host_ still exists, because members are destroyed
// only after the body has run. Pointing the program back at its default host first keeps its
// teardown from calling into the engine's record.
LanguageEngine::~LanguageEngine() {
  if (program_) program_->host = &program_->defaultHost;
  program_.reset();
}

int LanguageEngine::query(int identifier, void** out) {
  // A successful query hands out a counted reference, which the caller gives back through
  // release().
  if (identifier == 1 || identifier == 2) {
    addRef();
    *out = this;
    return 1;
  }
  *out = nullptr;
  return 0;
}

std::uint32_t LanguageEngine::addRef() { return ++refs_; }

std::uint32_t LanguageEngine::release() {
  // The count is kept in a local because the object may be gone by the time the answer is
  // returned.
  const std::uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

bool LanguageEngine::busy() const { return usable() && program_->engineIo->engineBusy != 0; }

// Runs an operation unless the engine is latched, and latches it when the operation fails. With
// failsOnlyOnOne set, an answer of 2 is passed on without latching; without it, every nonzero
// answer latches. While the stop flag is up the caller gets 0 for an operation that ran, though
// its failure has still set the latch.
template <class Op>
int LanguageEngine::latched(bool failsOnlyOnOne, Op op) {
  if (latched()) return 1;
  const int result = op();
  if (failsOnlyOnOne ? result == 1 : result != 0) latch_ = true;
  return stopFlag_ ? 0 : result;
}

// Open, close and reset start afresh.
void LanguageEngine::clearErrors() {
  // Both records must be cleared: the engine's own last error, and the error mark in the program
  // that textOperation() reads after a run.
  fail(kEngineNoError);
  ruleClearError(*program_);
}

// The program's procedures run only once its runtime has started.
bool LanguageEngine::notStarted() {
  if (started_) return false;
  fail(kEngineNotOpened);
  return true;
}

// For plain stores that cannot fail: nothing here sets the latch, and the stop flag does not alter
// the answer.
template <class Store>
int LanguageEngine::unlessLatched(Store store) {
  if (latched()) return 1;
  store();
  return 0;
}

// ---- the program's life ----

int LanguageEngine::open() {
  return latched(false, [&] {
    RuleProgram& p = *program_;
    clearErrors();
    if (p.engineIo->engineOpen) {
      fail(kEngineNotOpened);
      return errorAnswer();
    }
    p.engineIo->engineOpen = 1;
    // Success is a positive answer here, while the two steps after it answer 0 for success.
    if (ruleStart(p, 0, nullptr) <= 0) {
      fail(kEngineNotOpened);
      return errorAnswer();
    }
    // Set before the files are attached and the setup runs, so a failure in either still leaves
    // the runtime counted as started for notStarted().
    started_ = true;
    if (ruleAttachEngineFiles(p) != 0) {
      fail(kEngineNotOpened);
      return errorAnswer();
    }
    if (runProgramSetup(p) != 0) fail(kEngineRuleFailed);
    return errorAnswer();
  });
}

// The program's close procedure frees the engine's text buffers, which its files still name: after
// it the program is never run again, and every operation that would run it answers 1.
int LanguageEngine::close() {
  // Tested ahead of latched(), so that a second close is recorded as kEngineClosedTwice even when
  // an earlier failure has latched the engine.
  if (program_ && !terminated_ && closed()) {
    fail(kEngineClosedTwice);
    latch_ = true;
    return stopFlag_ ? 0 : 1;
  }
  return latched(false, [&] {
    RuleProgram& p = *program_;
    clearErrors();
    if (notStarted()) return errorAnswer();
    // Marked before the close procedure runs, so the mark stands even if that procedure fails.
    p.engineIo->engineClose = 1;
    if (runProgramClose(p) != 0) fail(kEngineRuleFailed);
    return errorAnswer();
  });
}

// The shared body of addText() and addAnnotation(). Failures are recorded with fail() and do not
// return early, so the busy flag is lowered and the markers are flushed on the way to the one
// answer at the end.
int LanguageEngine::textOperation(const char* text, bool annotation) {
  RuleProgram& p = *program_;
  EngineIoBlock& io = *p.engineIo;
  // A call made while another text operation is still running, for instance from a callback, is
  // refused here and leaves the flag to the operation that raised it.
  if (io.engineBusy) {
    fail(kEngineBusy);
  } else {
    io.engineBusy = 1;
    if (!io.textPair) {
      fail(kEngineNoTextPair);
    } else {
      const bool stored = ruleSetInputText(io.textPair, text) != 0;
      if (!stored) fail(kEngineTextNotStored);
      // When the text could not be stored, plain text still has the input processed, but an
      // annotation skips the run.
      if (stored || !annotation) {
        const int rc = annotation ? processAllInput(p) : processCompleteInput(p);
        // An error mark left in the program counts as a failure even when the run itself answers
        // 0; abort() reaches a running operation this way.
        if (rc != 0 || ruleHasError(p)) fail(kEngineRuleFailed);
      }
    }
    io.engineBusy = 0;
  }
  // Markers still queued fire now instead of waiting for their samples to be delivered, also after
  // a failed or refused annotation.
  if (annotation) flushIndexMarkers(p);
  return errorAnswer();
}

int LanguageEngine::addText(const char* text) {
  return latched(false, [&] { return textOperation(text, false); });
}

int LanguageEngine::addAnnotation(const char* text) {
  return latched(false, [&] { return textOperation(text, true); });
}

int LanguageEngine::getCounters(std::uint32_t* first, std::uint32_t* second) {
  // The answer is the last error code itself, so only code 1 latches the engine; any other code is
  // just reported. Either pointer may be null.
  return latched(true, [&] {
    if (first) *first = counters_[0];
    if (second) *second = counters_[1];
    return static_cast<int>(lastError_.load());
  });
}

// Back to the state after open: 1 when the chart cannot be made again (nothing else is touched then).
int LanguageEngine::resetProgram() {
  RuleProgram& p = *program_;
  clearErrors();
  if (notStarted()) return errorAnswer();
  ruleResetVariables(p);
  // The waiting markers are dropped without being fired.
  clearIndexMarkers(p);
  // Errors, variables and markers are already reset at this point; a failure here leaves the
  // pending words, the synthesis and the busy flag as they were.
  if (!chartReset(p, true) || !ruleResetSentence(p)) return 1;
  const int wordsin = lfileFind(p, "wordsin");
  if (wordsin >= 0) lfileDiscardInput(p, wordsin);
  stopSynthesis(p);
  if (runProgramSetup(p) != 0) fail(kEngineRuleFailed);
  // Reached after a failed setup too, since fail() only records: the busy flag and the stop
  // request are lowered either way.
  p.engineIo->engineBusy = 0;
  ruleSetStopRequest(p, 0);
  return errorAnswer();
}

int LanguageEngine::reset() {
  return latched(false, [&] { return resetProgram(); });
}

// ---- text in and out ----

int LanguageEngine::readOutput(char* buffer, std::int32_t capacity, std::int32_t* count) {
  return latched(false, [&] {
    TextBufferPair* pair = program_->engineIo->textPair;
    // Without a text pair the buffer and the count are left untouched, and the answer is the
    // engine's recorded state.
    if (pair && !ruleTakeOutputText(pair, buffer, capacity, count)) fail(kEngineTextNotStored);
    return errorAnswer();
  });
}

int LanguageEngine::errorText(char* buffer, std::int32_t capacity, std::int32_t* count) {
  return latched(false, [&] {
    EngineIoBlock& io = *program_->engineIo;
    // An answer of 0 does not always mean that text was written: without a text pair the buffer is
    // left alone.
    if (!io.textPair) return 0;
    if (io.errorPair && ruleTakeOutputText(io.errorPair, buffer, capacity, count)) return 0;
    // A negative capacity would become a huge size in the cast below.
    if (capacity < 0) return 1;
    std::strncpy(buffer, kNoErrorText, static_cast<std::size_t>(capacity));
    buffer[capacity] = '\0';
    return 1;
  });
}

// ---- stopping ----

void LanguageEngine::stopProgram(int flag) {
  // A nonzero flag raises the stop request and the error mark before the synthesis is stopped;
  // zero resets the program, which lowers both again.
  RuleProgram& p = *program_;
  ruleSetStopRequest(p, flag);
  if (flag) {
    ruleSetError(p);
    stopSynthesis(p);
  } else {
    resetProgram();
  }
}

int LanguageEngine::stop(int flag) {
  if (!usable()) return 1;
  // Stop does not go through latched(), because it has to work on a latched engine and is what
  // lifts the latch.
  latch_ = false;
  stopFlag_ = flag != 0;
  // A stop with a flag answers for the engine as the stop found it: an operation it interrupts on the
  // synthesis thread records its failure as it unwinds, and that failure is the stop's doing.
  const int found = errorAnswer();
  stopProgram(flag);
  return flag ? found : errorAnswer();
}

int LanguageEngine::discardInput() {
  return latched(false, [&] {
    RuleProgram& p = *program_;
    EngineIoBlock& io = *p.engineIo;
    if (io.engineBusy) {
      fail(kEngineBusy);
      return errorAnswer();
    }
    if (notStarted()) return errorAnswer();
    if (!ruleSetInputText(io.textPair, "")) fail(kEngineTextNotStored);
    // The leading :: is needed: the plain name would find this member function, which hides the
    // free one.
    if (::miravel::tts::discardInput(p) != 0) fail(kEngineRuleFailed);
    return errorAnswer();
  });
}

int LanguageEngine::abort() {
  return latched(true, [&] {
    // The answer is 0, so an abort does not latch the engine by itself. A text operation in
    // progress finds the error mark when its run returns and records its own failure.
    fail(kEngineAborted);
    ruleSetError(*program_);
    return 0;
  });
}

// A question, not an action: its answer never latches the engine.
int LanguageEngine::isSpeaking() {
  if (latched()) return 1;
  // Covers both a text operation still running and a synthesizer still at work after the text has
  // been processed.
  const int speaking = busy() || isSynthesizerActive(*program_) ? 1 : 0;
  return stopFlag_ ? 0 : speaking;
}

// Answers in the manner of the other operations: 0 while the engine can be used, 1 once it is
// latched.
int LanguageEngine::isAvailable() { return latched() ? 1 : 0; }

// ---- callbacks ----

int LanguageEngine::setOutputFile(const char* name) {
  return latched(false, [&] {
    RuleProgram& p = *program_;
    // The output cannot be changed while the synthesizer is active, and the refusal latches the
    // engine like any other failure. File and sample callback exclude each other, so setting one
    // passes null for the other.
    if (isSynthesizerActive(p)) return 1;
    ::miravel::tts::setSampleCallback(p, nullptr, nullptr);
    return ::miravel::tts::setOutputFile(p, name) ? 0 : 1;
  });
}

int LanguageEngine::setSampleCallback(SampleCallback callback, void* data) {
  return latched(false, [&] {
    RuleProgram& p = *program_;
    if (isSynthesizerActive(p)) return 1;
    ::miravel::tts::setOutputFile(p, nullptr);
    ::miravel::tts::setSampleCallback(p, callback, data);
    return 0;
  });
}

int LanguageEngine::setDurationCallback(DurationCallback callback, void* data) {
  return unlessLatched([&] { ::miravel::tts::setDurationCallback(*program_, callback, data); });
}

int LanguageEngine::setPositionCallback(PositionCallback callback, void* data) {
  // Kept in the host record, as the pair callback is, because the program makes these reports
  // through its host.
  return unlessLatched([&] { host_->position = {callback, data}; });
}

int LanguageEngine::setIndexCallback(IndexCallback callback, void* data) {
  return unlessLatched([&] { ::miravel::tts::setIndexCallback(*program_, callback, data); });
}

int LanguageEngine::setPhonemeCallback(PhonemeCallback callback, void* data) {
  return unlessLatched([&] { ::miravel::tts::setPhonemeCallback(*program_, callback, data); });
}

int LanguageEngine::setPairCallback(PairCallback callback, void* data) {
  return unlessLatched([&] { host_->pair = {callback, data}; });
}

int LanguageEngine::insertIndex(std::uint32_t marker) {
  // queueIndexMarker answers nonzero for success, hence the swap. With no samples outstanding the
  // marker fires within this call, which takes a sample callback: without one the answer is 1 and
  // the engine latches.
  return latched(true, [&] { return queueIndexMarker(*program_, marker) ? 0 : 1; });
}

int LanguageEngine::insertIndexAt(std::uint32_t marker, std::uint32_t) { return insertIndex(marker); }

int LanguageEngine::setPhonemeEvents(int flag) {
  return unlessLatched([&] { host_->phonemeReports = flag != 0; });
}

int LanguageEngine::terminate() {
  // Does its work once; a repeated call, or one on an engine without a program, answers 0. It
  // bypasses latched() so that a latched engine can be shut down too.
  if (!program_ || terminated_) return 0;
  RuleProgram& p = *program_;
  // Synthesis stops before the text buffers, the track cursor and the stacks are released. The
  // program object itself stays until the destructor.
  stopSynthesis(p);
  ruleReleaseTextBuffers(p);
  if (SynthesisState* st = synthesisState(p)) klattFreeTrackCursor(&st->driver);
  ruleReleaseStacks(p);
  terminated_ = true;
  return 0;
}

int LanguageEngine::setSpareCallbackA(SpareCallback callback, void* data) {
  return unlessLatched([&] { host_->spareA = {callback, data}; });
}

int LanguageEngine::setSpareCallbackB(SpareCallback callback, void* data) {
  return unlessLatched([&] { host_->spareB = {callback, data}; });
}

// ---- user dictionaries ----

namespace {

// The volume of a set for the dictionary slots: null for a null set or a volume number outside 0 to 2.
UserDictionary* volumeOf(UserDictionarySet* set, int volume) {
  return set ? userDictionaryVolume(*set, volume) : nullptr;
}

}  // namespace

UserDictionarySet* LanguageEngine::createDictionary() {
  return program_ ? createUserDictionarySet(*program_) : nullptr;
}

UserDictionarySet* LanguageEngine::activeDictionary() {
  SynthesisState* st = program_ ? synthesisState(*program_) : nullptr;
  return st ? st->activeDictionary : nullptr;
}

int LanguageEngine::setActiveDictionary(UserDictionarySet* set) {
  // A null set leaves none active. The answer is 0 even without a synthesis state to hold the set,
  // so only activeDictionary() shows whether it was taken.
  if (SynthesisState* st = program_ ? synthesisState(*program_) : nullptr) st->activeDictionary = set;
  return 0;
}

int LanguageEngine::deleteDictionary(UserDictionarySet* set) {
  destroyUserDictionarySet(set);
  return 0;
}

int LanguageEngine::loadDictionaryVolume(UserDictionarySet* set, int volume, const char* fileName) {
  UserDictionary* v = volumeOf(set, volume);
  // The dictionary operations bypass latched(): they work on a latched engine and their failures
  // do not latch it. This test has to come before errorState is read, since volumeOf() also
  // answers null for a null set.
  if (!v || !fileName) return kDictionaryBadRequest;
  return set->errorState != 0 ? set->errorState : loadUserDictionary(*v, *set->program, fileName);
}

int LanguageEngine::saveDictionaryVolume(UserDictionarySet* set, int volume, const char* fileName) {
  UserDictionary* v = volumeOf(set, volume);
  if (!v || !fileName) return kDictionaryBadRequest;
  return set->errorState != 0 ? set->errorState : saveUserDictionary(*v, fileName);
}

int LanguageEngine::setDictionaryEntry(UserDictionarySet* set, int volume, const char* key, const char* value) {
  UserDictionary* v = volumeOf(set, volume);
  // Only a null key is refused; a null value goes through, as it asks for the entry's removal.
  if (!v || !key) return kDictionaryBadRequest;
  return set->errorState != 0 ? set->errorState : setUserDictionaryEntry(*v, key, value);
}

int LanguageEngine::firstDictionaryEntry(UserDictionarySet* set, int volume, const char** key, const char** value) {
  UserDictionary* v = volumeOf(set, volume);
  if (!v) return kDictionaryBadRequest;
  return set->errorState != 0 ? set->errorState : firstUserDictionaryEntry(*v, key, value);
}

// The position of the walk is kept in the volume, so two callers walking the same volume advance
// each other.
int LanguageEngine::nextDictionaryEntry(UserDictionarySet* set, int volume, const char** key, const char** value) {
  UserDictionary* v = volumeOf(set, volume);
  if (!v) return kDictionaryBadRequest;
  return set->errorState != 0 ? set->errorState : nextUserDictionaryEntry(*v, key, value);
}

int LanguageEngine::hasDictionaryKey(UserDictionarySet* set, int volume, const char* key) {
  UserDictionary* v = volumeOf(set, volume);
  // The answer is yes or no, not a dictionary code, so a bad volume or a set in error reads as an
  // absent key.
  if (!v || set->errorState != 0) return 0;
  return userDictionaryValue(*v, key) ? 1 : 0;
}

}  // namespace miravel::tts
