// The built-in English engine: an engine over the English rule program, the engine factory, the entry that
// hands both out, the table of built-in engines and the binding a language registry makes it with. Linked by the
// programs that speak; tests of scripted engines link the stand-in without a built-in engine instead
// (tests/no_builtin_engine.cpp).
#include <atomic>
#include <mutex>
#include <new>

#include "engine_host.h"
#include "miravel/tts/engine/language_engine.h"
#include "miravel/tts/engine/synthesis.h"
#include "miravel/tts/program/english/english.h"
#include "miravel/tts/program/program.h"

namespace miravel::tts {

namespace {

// The rule program's calls back into the front end, as its host.
void hostOpenStreamsHook(RuleRuntime&) {}

constexpr SynthesisHooks kEngineHooks{initSynthesisState, freeSynthesisState, hostOpenStreamsHook};

void installRulesOnce() {
  static std::once_flag once;
  std::call_once(once, installEnglishRules);
}

}  // namespace

LanguageEngine::LanguageEngine(Allocator& alloc) {
  installRulesOnce();
  program_.reset(progCreate(alloc, kEngineHooks));
  if (!program_) {
    latch_ = true;
    return;
  }
  host_.reset(new (std::nothrow) Host(*program_));
  if (!host_) {
    program_.reset();
    latch_ = true;
    return;
  }
  program_->host = host_.get();
}

// ---- the factory and the entry ----

int EngineFactory::query(int identifier, void** out) {
  if (identifier == 1 || identifier == 3) {
    addRef();
    *out = this;
    return 1;
  }
  *out = nullptr;
  return 0;
}
std::uint32_t EngineFactory::addRef() { return 0; }
std::uint32_t EngineFactory::release() { return 0; }
void EngineFactory::reserved() {}
int EngineFactory::unused() { return 0; }

namespace {

// Lives for the process: clients may hold it as long as they like.
EngineFactory& factory() {
  struct Made : EngineFactory {};
  static EngineFactory* made = new Made;
  return *made;
}

int openEngine(LanguageEngine* engine) { return engine->open(); }
void terminateEngine(LanguageEngine* engine) { engine->terminate(); }
void releaseEngine(LanguageEngine* engine) { engine->release(); }

struct BuiltinEngineEntry {
  const char* entryName;
  BuiltinEngineBinding binding;
};
const BuiltinEngineEntry kBuiltinEngines[] = {
    {"getRomObject", {getRomObject, openEngine, terminateEngine, releaseEngine}},
};

}  // namespace

int getRomObject(int operation, void** out) {
  EngineFactory& f = factory();
  *out = nullptr;
  if (operation == 1 || operation == 2) {
    if (f.available) {
      auto* engine = new (std::nothrow) LanguageEngine;
      if (engine) {
        engine->addRef();
        *out = engine;
      }
    }
  } else if (operation == 3) {
    f.query(1, out);
  }
  return *out ? 1 : 0;
}

const BuiltinEngineBinding* findBuiltinEngine(std::string_view entryName) {
  for (const BuiltinEngineEntry& e : kBuiltinEngines)
    if (entryName == e.entryName) return &e.binding;
  return nullptr;
}

namespace {
std::atomic<const BuiltinEngineBinding*> gEngineBinding{nullptr};
}  // namespace

void installBuiltinEngineBinding(const BuiltinEngineBinding* binding) { gEngineBinding.store(binding); }

const BuiltinEngineBinding* builtinEngineBinding() {
  const BuiltinEngineBinding* none = nullptr;
  gEngineBinding.compare_exchange_strong(none, findBuiltinEngine("getRomObject"));
  return gEngineBinding.load();
}

}  // namespace miravel::tts
