// The synthesis state of a rule program: its making and freeing, and what the language engine stores in it.
#include <cstring>
#include <new>

#include "miravel/tts/engine/synthesis.h"

namespace miravel::tts {
namespace {

// What the cache holds before the first span: nothing the first span's constants could equal except the
// formant count, the seed and the gains.
ConstParmsCache initialCache() {
  ConstParmsCache c;
  c.parms.rateScale = 1;
  c.parms.sampleRate = 0;
  c.parms.sampleBits = 0;
  c.parms.cascadeFormants = 5;
  c.parms.noiseSeed = 8;
  c.parms.spare5 = 1;
  c.parms.spare6 = 0;
  c.parms.sourceOnly = 0;
  c.parms.voicingGainDb = 0;
  c.parms.aspirationGainDb = 0;
  c.parms.fricationGainDb = 0;
  c.parms.overallGainDb = 0;
  c.parms.spare12 = 0;
  c.parms.spare13 = 0;
  c.parms.errorCallback = KlattNullErrorCallback;
  c.parms.outputMode = 0;
  c.parms.outputCallback = nullptr;
  return c;
}

int pollStopRequest(void* rt) { return ruleIsStopRequested(*static_cast<const RuleRuntime*>(rt)) != 0; }

Allocator& allocatorOf(RuleRuntime& rt) { return rt.alloc ? *rt.alloc : Allocator::heap(); }

void destroyState(RuleRuntime& rt, SynthesisState* st) {
  klattFreeTrackCursor(&st->driver);
  KlattDestroy(st->driver.synth);
  paramTrackTableFree(&st->driver.tracks);
  delete[] st->speaking.outputFile;
  st->~SynthesisState();
  allocatorOf(rt).release(st);
}

}  // namespace

const std::int32_t kSynthesisDefaults[KLATT_PARAM_COUNT] = {
    5,    1000, 60,   50,                                  // ui f0 av oq
    0,    0,    0,    0,    0,                             // tl fl di ah af
    500,  60,   0,    0,                                   // f1 b1 df1 db1
    1500, 90,   2500, 150,  3250, 200,  3700, 200,         // f2 b2 f3 b3 f4 b4 f5 b5
    5000, 500,  6300, 500,  7500, 600,                     // f6 b6 f7 b7 f8 b8
    280,  90,   280,  90,   250,  90,   250,  90,          // fnp bnp fnz bnz ftp btp ftz btz
    0,    0,    0,    0,    0,    0,    0,    0,    0,     // a1f .. a8f ab
    80,   200,  350,  1000, 800,  1000, 1500, 1500,        // b1f .. b8f
    0,    0,    0,    0,    0,    0,    0,    0,    0, 0,  // anv a1v .. a8v atv
};

SynthesisState* synthesisState(const RuleRuntime& rt) { return static_cast<SynthesisState*>(rt.synthesisState); }

int initSynthesisState(RuleRuntime& rt) {
  void* block = allocatorOf(rt).allocate(sizeof(SynthesisState));
  if (!block) return kOutOfMemory;
  auto* st = new (block) SynthesisState{};
  st->cache = initialCache();
  st->driver.stopRequested = pollStopRequest;
  st->driver.stopData = &rt;
  if (paramTrackTableAlloc(&st->driver.tracks) != 0) {
    destroyState(rt, st);
    return kOutOfMemory;
  }
  // A synthesizer that cannot be made is not fatal here: every span then fails.
  st->driver.synth = KlattCreate(&rt);
  rt.synthesisState = st;
  return kOk;
}

void freeSynthesisState(RuleRuntime& rt) {
  SynthesisState* st = synthesisState(rt);
  if (!st) return;
  rt.synthesisState = nullptr;
  destroyState(rt, st);
}

int isSynthesizerActive(const RuleRuntime& rt) {
  const SynthesisState* st = synthesisState(rt);
  return st && st->speaking.active.load() ? 1 : 0;
}

int setOutputFile(RuleRuntime& rt, const char* name) {
  SynthesisState* st = synthesisState(rt);
  if (!st) return 0;
  char*& kept = st->speaking.outputFile;
  delete[] kept;
  kept = nullptr;
  if (!name || !*name) return 1;
  const std::size_t n = std::strlen(name);
  kept = new (std::nothrow) char[n + 1];
  if (!kept) return 0;
  std::memcpy(kept, name, n + 1);
  return 1;
}

void setSampleCallback(RuleRuntime& rt, SampleCallback callback, void* data) {
  if (SynthesisState* st = synthesisState(rt)) {
    st->speaking.sampleCallback = callback;
    st->speaking.sampleData = data;
  }
}

void setDurationCallback(RuleRuntime& rt, DurationCallback callback, void* data) {
  if (SynthesisState* st = synthesisState(rt)) {
    st->speaking.durationCallback = callback;
    st->speaking.durationData = data;
  }
}

void setIndexCallback(RuleRuntime& rt, IndexCallback callback, void* data) {
  if (SynthesisState* st = synthesisState(rt)) {
    st->speaking.indexCallback = callback;
    st->speaking.indexData = data;
  }
}

void setPhonemeCallback(RuleRuntime& rt, PhonemeCallback callback, void* data) {
  if (SynthesisState* st = synthesisState(rt)) {
    st->speaking.phonemeCallback = callback;
    st->speaking.phonemeData = data;
  }
}

}  // namespace miravel::tts
