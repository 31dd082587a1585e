// The synthesis glue: the per-program synthesis state, the span driver that turns a stretch of the rule
// program's parameter tracks into samples, sample delivery with index markers, and stopping.
//
// Everything runs on the thread that runs the rule program, inside the engine operation that caused it;
// the client's callbacks are called there too. The one call from another thread is stopSynthesis while a
// span runs: it only sets the runtime's stop request, which the frame loop polls once per frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "miravel/tts/engine/index_marker_queue.h"
#include "miravel/tts/klatt/klatt.h"
#include "miravel/tts/klatt/stream_synth.h"
#include "miravel/tts/klatt/track_synth.h"
#include "miravel/tts/runtime/runtime.h"

namespace miravel::tts {

struct UserDictionarySet;

// The client's callbacks, each with the data word given when it was stored.
// Samples: count 16-bit values, one per 32-bit word; the pointer is valid during the call only.
using SampleCallback = void (*)(std::int32_t count, const std::int32_t* samples, void* data);
// The samples still announced for the utterance, and the span's position, both in samples.
using DurationCallback = void (*)(std::uint32_t pendingSamples, std::uint32_t positionSamples, void* data);
using IndexCallback = void (*)(std::uint32_t marker, void* data);
// A phone's name (up to four characters, little-endian, NUL-padded) and its duration.
using PhonemeCallback = void (*)(std::uint32_t phoneme, std::uint32_t duration, void* data);

struct SpeakingState {
  SampleCallback sampleCallback = nullptr;
  void* sampleData = nullptr;
  DurationCallback durationCallback = nullptr;
  void* durationData = nullptr;
  char* outputFile = nullptr;                 // kept by setOutputFile; nothing reads it
  IndexMarkerQueue markers;                   // counts are samples
  std::atomic<std::uint32_t> active{0};       // from the first span of an utterance until the close
  std::uint32_t opened = 0;                   // the synthesizer is open
  std::atomic<std::uint32_t> inSynthesis{0};  // synthesizeSegment runs
  std::uint32_t replay = 0;                   // every span continues the time line; set once, never cleared
  std::int32_t pendingDuration = 0;           // ms still announced for the utterance
  std::uint32_t closeTick = 0;                // tick count of the last close
  IndexCallback indexCallback = nullptr;
  void* indexData = nullptr;
  PhonemeCallback phonemeCallback = nullptr;
  void* phonemeData = nullptr;
  // Taken by a span as it begins and by stopSynthesis from the client's thread, so that a stop never
  // closes the synthesizer of a span that begins while it looks.
  std::mutex spanStart;
};

// Word 0: the source the map was built for. Words 1 to 62: per frame parameter in frame order, its track
// (-1 when none) or, for the synthesizer stream, its stream (KLATT_NO_STREAM when none). The last word: the
// time stream (KLATT_NO_STREAM when none). Laid out as both drivers read their maps.
struct TrackMap {
  std::int32_t words[KLATT_STREAM_MAP_WORDS] = {};
};
constexpr std::int32_t kMapFromStream = 0;
constexpr std::int32_t kMapFromTracks = 1;

// The constants, volume and default frame values last given to the synthesizer.
struct ConstParmsCache {
  KlattConstParms parms;
  std::int32_t volume = 0;
  std::int32_t defaults[KLATT_PARAM_COUNT] = {};
};

struct SynthesisState {
  // The synthesizer, the track table, the track cursor and the driver's clocks: timelinePosition is the end
  // of the synthesized tracks, markerBase the marker clock, synthesizedEnd and requestedEnd the ends of the
  // last span as synthesized and as asked for.
  KlattTrackState driver;
  SpeakingState speaking;
  TrackMap map;
  std::uint32_t mapRebuild = 1;
  ConstParmsCache cache;
  std::int32_t sampleRate = 0;                    // of the last span that gave one (Hz)
  std::int32_t frameMs = 5;                       // of the last span
  UserDictionarySet* activeDictionary = nullptr;  // the user dictionaries the rule program looks words up in
};

// The 62 frame values a synthesis request starts from, in frame order.
extern const std::int32_t kSynthesisDefaults[KLATT_PARAM_COUNT];

// The runtime hooks: make the program's SynthesisState (its synthesizer, owned by the program, and its
// empty track table) and free it. 0, or -2 when memory is short (nothing is left then). A synthesizer that
// cannot be made leaves the state without one; every span then fails.
int initSynthesisState(RuleRuntime& rt);
void freeSynthesisState(RuleRuntime& rt);
// The program's state, or null.
SynthesisState* synthesisState(const RuleRuntime& rt);

// The synthesis settings of one span. A sample rate of 0 keeps the rate of the last span that gave one; a
// formant count of 0 means 5, gain offsets of 0 add nothing, a frame of 0 means 5 ms.
struct SpanSettings {
  std::int32_t sampleRate = 0;
  std::int32_t frameMs = 0;
  std::int32_t cascadeFormants = 0;
  std::int32_t overallGainDb = 0;
  std::int32_t aspirationGainDb = 0;
  std::int32_t fricationGainDb = 0;
  std::int32_t voicingGainDb = 0;
  std::int32_t volume = 0;
};

// The span driver. Track mode (1) synthesizes [startMs, endMs) of the parameter tracks; stream mode (0) the
// tokens of the synthesizer stream between two positions of the time stream, lasting the sum of its keys
// (startMs and endMs are then not read). defaults: 62 values. Non-zero on success, 0 on failure.
int synthesizeSegment(RuleRuntime& rt, int trackMode, const MarkCell* streamStart, const MarkCell* streamEnd,
                      std::int32_t startMs, std::int32_t endMs, std::int32_t remainingMs, std::int32_t positionMs,
                      const SpanSettings& settings, const std::int32_t* defaults);
// Builds the map for a source (kMapFromTracks: each parameter's track by name; kMapFromStream: each
// parameter's numeric stream by name, and the time stream "ms"). 1 when the source has anything to map
// (a track, or the time stream), else 0.
int buildTrackMap(RuleRuntime& rt, std::int32_t source);

// The synthesizer's output callback (owner: the RuleRuntime). Hands the block to the sample callback in
// pieces split at the queued index markers and fires each marker right after the samples before it. 1, or 0
// when a marker could not be fired (the rest of the block is then not handed over).
int deliverSamples(void* owner, const KlattSampleBlock* block);

// Queues a marker at the end of what has been asked for so far, or fires it at once when nothing is
// pending. 1 when queued or fired, 0 when it cannot be delivered.
int queueIndexMarker(RuleRuntime& rt, std::uint32_t marker);
// 0 without a sample callback (nowhere to deliver); otherwise tells the index callback, if any, and answers 1.
int fireIndexMarker(RuleRuntime& rt, std::uint32_t marker);
// Fires every queued marker in order; 0 at the first that fails (it is gone, the rest stay queued), else 1.
int flushIndexMarkers(RuleRuntime& rt);
// Drops every queued marker; the clocks stay as they are.
void clearIndexMarkers(RuleRuntime& rt);

// The program's time line ends (its tracks are about to be emptied, and its next span starts again at 0): an
// utterance still open is synthesized up to the end last asked for, unless a stop is requested, and closed.
// A continued time line stops at the last frame every track has reached, so without this a chunk that
// does not end in a sentence's closing pause would lose its last stretch, and the next chunk would be
// read on the old time line. 0 when a frame failed, else 1.
int finishUtterance(RuleRuntime& rt);

int isSynthesizerActive(const RuleRuntime& rt);
// During a span: sets the runtime's stop request (1). Otherwise, with an active synthesizer: drops the
// pending duration and closes it (1). Else 0. The one call that may come from another thread.
int stopSynthesis(RuleRuntime& rt);
void closeSynthesizer(RuleRuntime& rt);

// Hands a phone to the phoneme callback (1), or without one queues its name as an index marker.
int reportPhoneme(RuleRuntime& rt, std::uint32_t phoneme, std::uint32_t duration);

// What the language engine stores. setOutputFile keeps a copy of a non-empty name (1, or 0 when the copy
// cannot be made) and frees it for a null or empty one.
int setOutputFile(RuleRuntime& rt, const char* name);
void setSampleCallback(RuleRuntime& rt, SampleCallback callback, void* data);
void setDurationCallback(RuleRuntime& rt, DurationCallback callback, void* data);
void setIndexCallback(RuleRuntime& rt, IndexCallback callback, void* data);
void setPhonemeCallback(RuleRuntime& rt, PhonemeCallback callback, void* data);

}  // namespace miravel::tts
