// The span driver: a synthesis request becomes the synthesizer's constants, an open synthesizer and the
// frames of one span, in track or stream mode; the parameter map; stopping and closing.
#include "miravel/tts/engine/synthesis.h"

#include <algorithm>
#include <cstring>

#include "compat/base/ticks.h"
#include "miravel/platform/strtype.h"

namespace miravel::tts {
namespace {

// The constants a span asks for (the sample rate apart). A formant count of 0 means 5, gains of 0 add
// nothing.
KlattConstParms spanConstants(const SpanSettings& s) {
  KlattConstParms cp;
  cp.rateScale = 100;
  cp.sampleRate = s.sampleRate;
  cp.sampleBits = 16;
  cp.cascadeFormants = s.cascadeFormants != 0 ? s.cascadeFormants : 5;
  cp.noiseSeed = 8;
  cp.spare5 = 1;
  cp.spare6 = 0;
  cp.sourceOnly = 0;
  cp.voicingGainDb = s.voicingGainDb;
  cp.aspirationGainDb = s.aspirationGainDb;
  cp.fricationGainDb = s.fricationGainDb;
  cp.overallGainDb = s.overallGainDb;
  cp.spare12 = 0;
  cp.spare13 = 0;
  cp.errorCallback = klattIgnoreError;
  cp.outputMode = KLATT_OUTPUT_CALLBACK;
  cp.outputCallback = deliverSamples;
  return cp;
}

// The six constants whose change makes the synthesizer take new constants.
bool constantsDiffer(const KlattConstParms& a, const KlattConstParms& b) {
  return a.sampleRate != b.sampleRate || a.cascadeFormants != b.cascadeFormants || a.voicingGainDb != b.voicingGainDb ||
         a.aspirationGainDb != b.aspirationGainDb || a.fricationGainDb != b.fricationGainDb ||
         a.overallGainDb != b.overallGainDb;
}

// ms x rate / 1000 as a sample count, computed in 64 bits and kept within 32.
std::uint32_t samplesOf(std::int64_t ms, std::int32_t rate) {
  const std::int64_t n = ms * rate / 1000;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(n, 0, UINT32_MAX));
}

// A position that the time stream of the map passes through.
bool onTimeStream(const RuleRuntime& rt, const MarkCell* m, std::int32_t timeStream) {
  if (!m || timeStream < 0 || timeStream >= rt.streams()) return false;
  const SyncNode* n = markNode(rt, *m);
  return n && n->takesPart(timeStream);
}

bool streamKeyIsEnumerated(const RuleRuntime& rt, int s) {
  const std::int16_t kind = rt.stream(s).fields[0].kind;
  return kind == kKindEnum8 || kind == kKindEnum16;
}

}  // namespace

int buildTrackMap(RuleRuntime& rt, std::int32_t source) {
  SynthesisState* st = synthesisState(rt);
  if (!st) return 0;
  std::int32_t* w = st->map.words;
  w[0] = source;
  w[KLATT_STREAM_MAP_TIME] = KLATT_NO_STREAM;
  if (source == kMapFromTracks) {
    bool any = false;
    for (int i = 0; i < KLATT_PARAM_COUNT; ++i) {
      w[1 + i] = paramTrackFind(st->driver.tracks, klattParamNames[i]);
      any = any || w[1 + i] >= 0;
    }
    return any ? 1 : 0;
  }
  for (int i = 0; i < KLATT_PARAM_COUNT; ++i) {
    w[1 + i] = KLATT_NO_STREAM;
    for (int s = 0; s < rt.streams(); ++s)
      if (compareNoCase(rt.stream(s).name, klattParamNames[i]) == 0 && !streamKeyIsEnumerated(rt, s)) {
        w[1 + i] = s;
        break;
      }
  }
  for (int s = 0; s < rt.streams(); ++s)
    if (compareNoCase(rt.stream(s).name, "ms") == 0 && rt.stream(s).timeStream) {
      w[KLATT_STREAM_MAP_TIME] = s;
      return 1;
    }
  return 0;
}

int synthesizeSegment(RuleRuntime& rt, int trackMode, const MarkCell* streamStart, const MarkCell* streamEnd,
                      std::int32_t startMs, std::int32_t endMs, std::int32_t remainingMs, std::int32_t positionMs,
                      const SpanSettings& settings, const std::int32_t* defaults) {
  SynthesisState* st = synthesisState(rt);
  // Without a synthesizer nothing can be made, and nothing is handed to it.
  if (!st || !st->driver.synth || !defaults) return 0;
  SpeakingState& sp = st->speaking;
  const std::int32_t source = trackMode ? kMapFromTracks : kMapFromStream;
  {
    std::lock_guard<std::mutex> hold(sp.spanStart);
    sp.inSynthesis = 1;
  }
  auto fail = [&] {
    sp.active = 0;
    sp.inSynthesis = 0;
    return 0;
  };

  if (st->mapRebuild) {
    if (!buildTrackMap(rt, source)) {
      sp.inSynthesis = 0;
      return 0;
    }
    st->mapRebuild = 0;
  }
  const bool first = sp.active.load() == 0;
  sp.active = 1;
  if (st->map.words[0] != source && !buildTrackMap(rt, source)) return fail();

  std::int64_t duration = 0;
  if (trackMode) {
    duration = static_cast<std::int64_t>(endMs) - startMs;
  } else {
    const std::int32_t ts = st->map.words[KLATT_STREAM_MAP_TIME];
    if (!onTimeStream(rt, streamStart, ts) || !onTimeStream(rt, streamEnd, ts)) return fail();
    duration = klattSpanDuration(rt, *streamStart, *streamEnd, ts);
  }
  if (duration < 0 || (duration == 0 && remainingMs == 0)) return fail();

  // A rate of 0 keeps the rate in force: taken as a rate of its own it would make the synthesizer refuse
  // to open.
  if (settings.sampleRate != 0) st->sampleRate = settings.sampleRate;
  KlattConstParms cp = spanConstants(settings);
  cp.sampleRate = st->sampleRate;
  const std::int32_t frameMs = settings.frameMs != 0 ? settings.frameMs : 5;
  st->frameMs = frameMs;
  const std::int32_t* map = st->map.words;
  KlattTrackState* driver = &st->driver;
  auto synthesize = [&](std::int32_t from, std::int32_t to, std::int32_t length, int cont, int restart, int noTrim,
                        const MarkCell* a, const MarkCell* b) {
    if (trackMode) return klattSynthFromTracks(driver, from, to, cont, restart, noTrim, 0, frameMs, map, defaults);
    return klattSynthFromStream(rt, driver, *a, *b, length, cont, restart, noTrim, 0, frameMs, map, defaults);
  };

  const bool changed = constantsDiffer(cp, st->cache.parms);
  if (changed) st->cache.parms = cp;
  if (sp.replay) {
    const bool valuesDiffer =
        settings.volume != st->cache.volume || !std::equal(defaults, defaults + KLATT_PARAM_COUNT, st->cache.defaults);
    // The utterance goes on with new settings: what the tracks hold up to this span is finished first,
    // with the settings it was written for.
    if (!first && (changed || valuesDiffer) &&
        !synthesize(driver->timelinePosition, startMs, 0, 1, 0, 1, streamStart, streamStart))
      return fail();
    st->cache.volume = settings.volume;
    std::copy(defaults, defaults + KLATT_PARAM_COUNT, st->cache.defaults);
  }
  if (changed) {
    KlattSetConstParms(driver->synth, cp);
    sp.opened = 0;
  }
  if (!sp.opened) {
    if (!KlattOpen(driver->synth)) return fail();
    sp.opened = 1;
  }

  const bool closeAfter = remainingMs == 0;
  if (closeAfter) {
    sp.pendingDuration = 0;
  } else {
    sp.pendingDuration = static_cast<std::int32_t>(std::max<std::int64_t>(remainingMs, duration));
    if (sp.sampleCallback && sp.durationCallback)
      sp.durationCallback(samplesOf(sp.pendingDuration, st->sampleRate), samplesOf(positionMs, st->sampleRate),
                          sp.durationData);
  }
  KlattSetVolume(driver->synth, settings.volume);

  const int result = synthesize(startMs, endMs, static_cast<std::int32_t>(duration), sp.replay ? 1 : 0, first ? 1 : 0,
                                closeAfter ? 1 : 0, streamStart, streamEnd);
  if (ruleIsStopRequested(rt)) sp.pendingDuration = 0;
  sp.pendingDuration = static_cast<std::int32_t>(std::max<std::int64_t>(0, sp.pendingDuration - duration));
  if (!result) sp.active = 0;
  if (closeAfter) closeSynthesizer(rt);
  sp.inSynthesis = 0;
  return result;
}

int finishUtterance(RuleRuntime& rt) {
  SynthesisState* st = synthesisState(rt);
  if (!st || !st->speaking.active.load()) return 1;
  SpeakingState& sp = st->speaking;
  int result = 1;
  if (sp.replay && sp.opened && !ruleIsStopRequested(rt)) {
    sp.inSynthesis = 1;
    KlattTrackState* driver = &st->driver;
    result = klattSynthFromTracks(driver, driver->timelinePosition, driver->requestedEnd, 1, 0, 1, 0, st->frameMs,
                                  st->map.words, st->cache.defaults);
    sp.inSynthesis = 0;
  }
  sp.pendingDuration = 0;
  closeSynthesizer(rt);
  return result;
}

int stopSynthesis(RuleRuntime& rt) {
  SynthesisState* st = synthesisState(rt);
  if (!st) return 0;
  // The look at the span and the close are one step: a span that began in between would go on with a
  // synthesizer closed under it.
  std::lock_guard<std::mutex> hold(st->speaking.spanStart);
  if (st->speaking.inSynthesis.load()) {
    ruleSetStopRequest(rt, 1);
    return 1;
  }
  if (st->speaking.active.load()) {
    st->speaking.pendingDuration = 0;
    closeSynthesizer(rt);
    return 1;
  }
  return 0;
}

void closeSynthesizer(RuleRuntime& rt) {
  SynthesisState* st = synthesisState(rt);
  if (!st) return;
  if (st->driver.synth) KlattClose(st->driver.synth);
  st->speaking.opened = 0;
  st->speaking.closeTick = GetTickCount();
  st->speaking.active = 0;
}

}  // namespace miravel::tts
