// Track-driven synthesis of a 10-second utterance-like track set at 11025 Hz, in samples per second.
//
// The utterance is a run of 80 ms phones (vowels, nasals, fricatives, stops) with transitions between their
// targets, a falling pitch with accents, and a short pause every two seconds, written into the 28 tracks the
// rule program declares.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>

#include "miravel/tts/klatt/track_synth.h"

namespace {

// Times a synthesizer that reads its controls from a table of time-stamped points. An Utterance
// owns the table and the synthesizer: write fills the table, synthesize runs the synthesizer over
// it, and a callback counts the samples that come out. The benchmark refills the table with its
// clock stopped, then times synthesize alone. The enumerators serve as table indexes, so their
// order has to agree with paramTrackRuleNames, by which the tracks are declared.
enum Track {
  F0,
  F1,
  F2,
  F3,
  F4,
  F5,
  B1,
  B2,
  B3,
  B4,
  B5,
  FNP,
  FNZ,
  FTP,
  FTZ,
  TL,
  OQ,
  FL,
  DI,
  AV,
  AH,
  AF,
  A1F,
  A2F,
  A3F,
  A4F,
  A5F,
  AB
};

struct Phone {
  std::int16_t f[3];  // F1..F3
  // nasal is a flag that picks the FNP and FNZ values in write; the other fields are written as
  // track values.
  std::int16_t av, ah, af, nasal, a3f, a5f;
};
// a vowel, i vowel, n nasal, s fricative, u vowel, t stop burst, e vowel, z voiced fricative
const Phone kPhones[] = {
    {{730, 1090, 2440}, 60, 0, 0, 0, 0, 0}, {{270, 2290, 3010}, 58, 0, 0, 0, 0, 0},
    {{250, 1700, 2600}, 50, 0, 0, 1, 0, 0}, {{320, 1400, 2600}, 0, 0, 60, 0, 50, 60},
    {{300, 870, 2240}, 58, 40, 0, 0, 0, 0}, {{350, 1800, 2600}, 0, 50, 55, 0, 45, 50},
    {{530, 1840, 2480}, 60, 0, 0, 0, 0, 0}, {{300, 1500, 2500}, 45, 0, 50, 0, 40, 55},
};

struct Utterance {
  ParamTrackTable* table = nullptr;
  KlattSynth* synth = nullptr;
  KlattTrackState state;
  std::array<std::int32_t, KLATT_TRACK_MAP_WORDS> map{};
  std::array<std::int32_t, KLATT_PARAM_COUNT> defaults{};
  // Never reset, so it adds up over all iterations, as SetItemsProcessed expects.
  std::int64_t samples = 0;
  std::int64_t sounding = 0;  // nonzero samples: the set is speech, not silence

  Utterance() {
    paramTrackTableAlloc(&table);
    paramTracksCreate(table, PARAM_TRACK_RULE_COUNT);
    for (std::int16_t i = 0; i < PARAM_TRACK_RULE_COUNT; ++i) paramTrackDeclare(table, i, paramTrackRuleNames[i]);
    // The synthesizer hands this pointer back to the output callback as owner, so the object must
    // stay at its address while synth lives.
    synth = KlattCreate(this);
    KlattConstParms cp;
    cp.sampleRate = 11025;
    cp.errorCallback = klattIgnoreError;
    cp.outputCallback = [](void* owner, const KlattSampleBlock* b) {
      auto* u = static_cast<Utterance*>(owner);
      u->samples += b->count;
      for (int i = 0; i < b->count; ++i) u->sounding += b->samples[i] != 0;
      return 1;
    };
    KlattSetConstParms(synth, cp);
    KlattSetVolume(synth, 100);
    state.synth = synth;
    state.tracks = table;
    map[0] = 1;
    // Parameters are matched to tracks by name, so the two numberings may differ; slot 0 is taken,
    // which shifts parameter i to slot 1 + i.
    for (int i = 0; i < KLATT_PARAM_COUNT; ++i) map[1 + i] = paramTrackFind(table, klattParamNames[i]);
    const std::int32_t d[][2] = {
        {KP_UI, 5},    {KP_F0, 1000}, {KP_AV, 60},   {KP_OQ, 50},   {KP_F1, 500},   {KP_B1, 60},   {KP_F2, 1500},
        {KP_B2, 90},   {KP_F3, 2500}, {KP_B3, 150},  {KP_F4, 3250}, {KP_B4, 200},   {KP_F5, 3700}, {KP_B5, 200},
        {KP_FNP, 280}, {KP_BNP, 90},  {KP_FNZ, 280}, {KP_BNZ, 90},  {KP_FTP, 250},  {KP_BTP, 90},  {KP_FTZ, 250},
        {KP_BTZ, 90},  {KP_B1F, 80},  {KP_B2F, 200}, {KP_B3F, 350}, {KP_B4F, 1000}, {KP_B5F, 800}};
    // Parameters absent from the list keep the default 0.
    for (const auto& [param, value] : d) defaults[static_cast<std::size_t>(param)] = value;
  }
  ~Utterance() {
    // The state points at both the synthesizer and the table, so its cursor goes before either of
    // them.
    klattFreeTrackCursor(&state);
    KlattDestroy(synth);
    paramTrackTableFree(&table);
  }

  // Takes time before value, the reverse of paramTrackAddPoint. Values are narrowed to 16 bits;
  // the largest written here is 3750.
  void point(Track t, std::int32_t time, std::int32_t value) {
    paramTrackAddPoint(table, static_cast<std::int16_t>(t), static_cast<std::int16_t>(value), time);
  }

  // Writes 10 seconds of phones into the tracks.
  void write(std::int32_t lengthMs) {
    // Without this, each iteration would add its points to those of the one before.
    paramTrackClearAll(table);
    const std::int32_t phoneMs = 80;
    int index = 0;
    for (std::int32_t t = 0; t < lengthMs; t += phoneMs, ++index) {
      // Phones start at multiples of 80 ms, so the two starting at 1840 and 1920 of every 2000 ms
      // are silent.
      const bool pause = (t % 2000) >= 1840;
      const Phone& p = kPhones[index % 8];
      // The targets sit 20 and 60 ms into the phone, which leaves 40 ms from b to the next phone's
      // a for the transition.
      const std::int32_t a = t + phoneMs / 4, b = t + 3 * phoneMs / 4;
      for (int k = 0; k < 3; ++k) {
        point(static_cast<Track>(F1 + k), a, p.f[k]);
        point(static_cast<Track>(F1 + k), b, p.f[k]);
      }
      // These tracks need one point per phone; those not named in the chain below get 0.
      for (Track tr : {F4, F5, B1, B2, B3, B4, B5, FTP, FTZ, TL, OQ, FL, DI, A1F, A2F, A4F, AB}) {
        const std::int32_t v = tr == F4                 ? 3300
                               : tr == F5               ? 3750
                               : tr == B1               ? 60 + index % 3 * 10
                               : tr == B2               ? 90
                               : tr == B3               ? 150
                               : tr == B4               ? 200
                               : tr == B5               ? 250
                               : tr == FTP || tr == FTZ ? 250
                               : tr == TL               ? 4
                               : tr == OQ               ? 50
                                                        : 0;
        point(tr, a, v);
      }
      // With pole and zero both at 280 they cancel; a nasal moves them apart to 270 and 450.
      point(FNP, a, p.nasal ? 270 : 280);
      point(FNZ, a, p.nasal ? 450 : 280);
      // A pause silences only the three sources; the formants and pitch go on being written.
      const std::int16_t av = pause ? 0 : p.av, ah = pause ? 0 : p.ah, af = pause ? 0 : p.af;
      point(AV, a, av);
      point(AV, b, av);
      point(AH, a, ah);
      point(AF, a, af);
      point(AF, b, af);
      point(A3F, a, p.a3f);
      point(A5F, a, p.a5f);
      // Declining pitch with an accent every 400 ms.
      const std::int32_t accent = (t % 400) < 160 ? 200 : 0;
      // The fall is 1 per 40 ms: the phone at 80 gets 1300 - 2 + 200 = 1498, the last, at 9920,
      // 1052. The remainder by 400 would restart the fall only at 16 s.
      point(F0, a, 1300 - t / 40 % 400 + accent);
    }
  }

  void synthesize(std::int32_t lengthMs) {
    // Reopening the synthesizer, dropping the cursor and returning to position 0 make each
    // iteration cover the same span from the start.
    KlattClose(synth);
    KlattOpen(synth);
    klattFreeTrackCursor(&state);
    state.timelinePosition = 0;
    klattSynthFromTracks(&state, 0, lengthMs, 1, 1, 0, 0, 5, map.data(), defaults.data());
  }
};

void BM_TrackDrivenSynthesis(benchmark::State& s) {
  Utterance u;
  const std::int32_t lengthMs = 10000;
  for (auto _ : s) {
    s.PauseTiming();
    u.write(lengthMs);
    s.ResumeTiming();
    u.synthesize(lengthMs);
  }
  s.SetItemsProcessed(u.samples);
  s.counters["sounding"] = static_cast<double>(u.sounding) / static_cast<double>(u.samples);
  // Seconds of audio made per second of measured time: 10 s made in 0.05 s gives 200.
  s.counters["realtime_x"] = benchmark::Counter(static_cast<double>(u.samples) / 11025.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrackDrivenSynthesis)->Unit(benchmark::kMillisecond);

}  // namespace
