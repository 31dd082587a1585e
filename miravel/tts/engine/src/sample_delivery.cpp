// Sample delivery and index markers: blocks from the synthesizer go to the client's sample callback in
// pieces split where queued markers fall due, and each marker fires right after the samples before it.
#include <algorithm>

#include "miravel/tts/engine/synthesis.h"

namespace miravel::tts {

int deliverSamples(void* owner, const KlattSampleBlock* block) {
  if (!owner || !block || block->count <= 0) return 1;
  auto& rt = *static_cast<RuleRuntime*>(owner);
  SynthesisState* st = synthesisState(rt);
  if (!st) return 1;
  SpeakingState& sp = st->speaking;
  IndexMarkerQueue& q = sp.markers;
  const auto count = static_cast<std::uint32_t>(block->count);
  for (std::uint32_t p = 0; p < count;) {
    const std::uint32_t n = q.isEmpty() ? count - p : q.consume(count - p);
    if (n > 0 && sp.sampleCallback) sp.sampleCallback(static_cast<std::int32_t>(n), block->samples + p, sp.sampleData);
    while (!q.isEmpty() && q.first()->item.remaining == 0)
      if (!fireIndexMarker(rt, q.pop())) return 0;
    p += n;
  }
  return 1;
}

int queueIndexMarker(RuleRuntime& rt, std::uint32_t marker) {
  SynthesisState* st = synthesisState(rt);
  if (!st) return 0;
  KlattTrackState& d = st->driver;
  d.markerBase = std::max(d.synthesizedEnd, d.markerBase);
  d.requestedEnd = std::max(d.requestedEnd, d.markerBase);
  if (d.markerBase == d.requestedEnd && d.requestedEnd == d.synthesizedEnd) return fireIndexMarker(rt, marker);
  // The samples still to come before the marker: 64 bits, since minutes of milliseconds times the rate
  // pass 2^31.
  const std::int64_t samples = (static_cast<std::int64_t>(d.requestedEnd) - d.markerBase) * st->sampleRate / 1000;
  const int queued =
      st->speaking.markers.push(marker, static_cast<std::uint32_t>(std::clamp<std::int64_t>(samples, 0, UINT32_MAX)));
  d.markerBase = d.requestedEnd;
  return queued;
}

int fireIndexMarker(RuleRuntime& rt, std::uint32_t marker) {
  SynthesisState* st = synthesisState(rt);
  if (!st || !st->speaking.sampleCallback) return 0;
  if (st->speaking.indexCallback) st->speaking.indexCallback(marker, st->speaking.indexData);
  return 1;
}

int flushIndexMarkers(RuleRuntime& rt) {
  SynthesisState* st = synthesisState(rt);
  if (!st) return 1;
  while (!st->speaking.markers.isEmpty())
    if (!fireIndexMarker(rt, st->speaking.markers.pop())) return 0;
  return 1;
}

void clearIndexMarkers(RuleRuntime& rt) {
  if (SynthesisState* st = synthesisState(rt))
    while (!st->speaking.markers.isEmpty()) st->speaking.markers.pop();
}

int reportPhoneme(RuleRuntime& rt, std::uint32_t phoneme, std::uint32_t duration) {
  SynthesisState* st = synthesisState(rt);
  if (st && st->speaking.phonemeCallback) {
    st->speaking.phonemeCallback(phoneme, duration, st->speaking.phonemeData);
    return 1;
  }
  return queueIndexMarker(rt, phoneme);
}

}  // namespace miravel::tts
