// The stand-in for the built-in English engine in tests of scripted engines: no engine is built in, so a
// registry makes only the engines of the binding the test installs or passes, and the test binary carries no
// rule program.
#include <atomic>
#include <string_view>

#include "miravel/tts/engine/language_engine.h"

namespace miravel::tts {

namespace {
std::atomic<const BuiltinEngineBinding*> gEngineBinding{nullptr};
}  // namespace

const BuiltinEngineBinding* findBuiltinEngine(std::string_view) { return nullptr; }

void installBuiltinEngineBinding(const BuiltinEngineBinding* binding) { gEngineBinding.store(binding); }

const BuiltinEngineBinding* builtinEngineBinding() { return gEngineBinding.load(); }

}  // namespace miravel::tts
