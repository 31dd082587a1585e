// The recording stand-in of the synthesizer's instance functions.
#include "miravel/tts/klatt/recorder.h"

#include <algorithm>
#include <new>

namespace {

// Logs the synthesizer calls as text instead of producing sound, in one log shared by all
// instances. Synthesis also keeps a copy of each accepted frame and hands the callback consecutive
// integers as samples, so lost or repeated samples show up as gaps or repeats. Constants with a
// supported rate must be set, and the instance opened, before frames are accepted.
struct Log {
  std::vector<std::string> calls;
  std::vector<KlattFrame> frames;
};

Log& log() {
  // Built on first use, so it is ready even for calls made during static initialization.
  static Log l;
  return l;
}

void note(std::string line) { log().calls.push_back(std::move(line)); }

}  // namespace

struct KlattSynth {
  void* owner;
  KlattConstParms cp;
  bool constantsSet;
  bool open;
  std::int32_t next;  // number of the next sample since the last open
};

namespace miravel::tts::klatt::recorder {

// Returns the live list, which later calls extend and clear() empties.
const std::vector<std::string>& calls() { return log().calls; }
const std::vector<KlattFrame>& frames() { return log().frames; }
void clear() {
  log().calls.clear();
  log().frames.clear();
}

}  // namespace miravel::tts::klatt::recorder

KlattSynth* KlattCreate(void* owner) {
  note("create");
  return new (std::nothrow) KlattSynth{owner, KlattConstParms{}, false, false, 0};
}

void KlattDestroy(KlattSynth* synth) {
  if (!synth) return;
  note("destroy");
  delete synth;
}

int KlattIsInstance(const void* pointer) { return pointer ? 1 : 0; }

int KlattSetConstParms(KlattSynth* s, KlattConstParms parms) {
  if (!s) return 0;
  note("constants " + std::to_string(parms.sampleRate) + " " + std::to_string(parms.cascadeFormants) + " " +
       std::to_string(parms.voicingGainDb) + " " + std::to_string(parms.aspirationGainDb) + " " +
       std::to_string(parms.fricationGainDb) + " " + std::to_string(parms.overallGainDb));
  // New constants close an open instance without a "close" line, so it must be opened again.
  s->open = false;
  s->cp = parms;
  s->constantsSet = true;
  // An unsupported rate is still stored; KlattOpen then refuses it.
  return parms.sampleRate == 8000 || parms.sampleRate == 11025 ? 1 : 0;
}

int KlattOpen(KlattSynth* s) {
  if (!s) return 0;
  if (!s->constantsSet || s->open || (s->cp.sampleRate != 8000 && s->cp.sampleRate != 11025)) {
    note("open refused");
    return 0;
  }
  note("open");
  s->open = true;
  s->next = 0;
  return 1;
}

int KlattClose(KlattSynth* s) {
  if (!s) return 0;
  note("close");
  s->open = false;
  return 1;
}

int KlattSetVolume(KlattSynth* s, std::int32_t percent) {
  if (!s) return 0;
  note("volume " + std::to_string(percent));
  return 1;
}

int KlattSynthFrame(KlattSynth* s, const KlattFrame* frame) {
  if (!s || !frame || !s->open) return 0;
  note("frame " + std::to_string(frame->p[KP_UI]));
  log().frames.push_back(*frame);
  // Division truncates: 10 in KP_UI, a rateScale of 100 and 11025 Hz give 110 samples, from
  // 110.25.
  std::int32_t n = frame->p[KP_UI] * s->cp.rateScale * s->cp.sampleRate / 100000;
  std::int32_t block[200];
  while (n > 0) {
    // Blocks hold at most 200 samples, so 450 go out as 200, 200 and 50.
    const std::int32_t m = std::min<std::int32_t>(n, 200);
    // Numbering runs on across frames, and advances even when no callback is set.
    for (std::int32_t i = 0; i < m; ++i) block[i] = s->next++;
    // The samples live in a local array, so the callback must copy what it wants to keep.
    const KlattSampleBlock b{m, block};
    if (s->cp.outputMode == KLATT_OUTPUT_CALLBACK && s->cp.outputCallback) s->cp.outputCallback(s->owner, &b);
    n -= m;
  }
  return 1;
}

int KlattNullErrorCallback(void*, const char*, const char*) { return 0; }
int klattIgnoreError(void*, const char*, const char*) { return 0; }
