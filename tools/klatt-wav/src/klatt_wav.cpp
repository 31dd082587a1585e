// Script reading, synthesis and WAV writing of klatt-wav.
#include "tools/klatt-wav/klatt_wav.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "compat/base/options.h"
#include "miravel/tts/klatt/track_synth.h"

namespace klattwav {
namespace {

// Turns script text into 16-bit samples and writes samples out as a WAV file. renderScript splits
// the input into words and has parseLine apply each line to one Script, which gathers settings,
// frames and track points. Synthesis starts only after the whole input has been read, so a setting
// counts wherever it stands, while a frame keeps the defaults in force at its own line. The
// synthesizer hands its output to collect, which appends it to the caller's vector. The WAV
// functions depend only on a sample rate and samples, not on a script.
constexpr std::int64_t kMaxMs = 10 * 60 * 1000;  // longest script rendered

// The example must stay last and must stay a valid script: the tests cut the text at its "rate
// 11025" line and render everything from there to the end. The listed defaults repeat the numbers
// in frontEndDefaults and the Script members by hand, so change both together.
const char kHelp[] =
    "usage: klatt-wav SCRIPT OUTPUT.wav\n"
    "\n"
    "Renders a script of formant-synthesizer frames, or of parameter-track points, into a 16-bit mono WAV\n"
    "file. SCRIPT may be - for standard input.\n"
    "\n"
    "A script is text, one command per line; '#' starts a comment; names are case-insensitive; all numbers\n"
    "are integers. A script holds frames or track points, not both.\n"
    "\n"
    "Settings (anywhere; the last one counts):\n"
    "  rate HZ                 sample rate, 8000 or 11025 (default 11025)\n"
    "  formants N              cascade formants, 1 to 8 (default 5)\n"
    "  gain KIND DB            gain offset; KIND is voicing, aspiration, frication or overall (default 0)\n"
    "  volume PERCENT          output volume (default 100)\n"
    "  seed N                  noise generator seed (default 8)\n"
    "  ui MS                   frame length of track synthesis (default 5)\n"
    "  sourceonly 0|1          1: the output is the voicing source without any filter\n"
    "\n"
    "Defaults (apply to the frames that follow, and to every parameter no track drives):\n"
    "  default NAME=VALUE ...  e.g. default av=55 f0=1100\n"
    "\n"
    "Frames, synthesized in order:\n"
    "  frame NAME=VALUE ...    one frame of the defaults with these parameters changed;\n"
    "                          ui=MS gives its length (default 5 ms)\n"
    "\n"
    "Track points, synthesized from 0 ms to the last point in frames of ui ms:\n"
    "  point TRACK MS VALUE              one point; a track's times must not decrease\n"
    "  segment TRACK START END VALUE     two points of one value, at START and at END\n"
    "  A track holds its first value before its first point, runs in straight lines between points and\n"
    "  holds its last value after them. Parameters whose track has no points keep their defaults.\n"
    "\n"
    "Parameters (frame order), with units:\n"
    "  ui (ms)  f0 (0.1 Hz)  av ah af (dB)  oq fl di (percent)  tl (tilt step 0-35)\n"
    "  f1..f8 b1..b8 (Hz: formant frequencies and bandwidths)  df1 db1 (no effect)\n"
    "  fnp bnp fnz bnz  ftp btp ftz btz (Hz: nasal and tracheal poles and zeros; a pole equal to its\n"
    "  zero switches the pair off)  a1f..a8f ab (dB: parallel formants and bypass, driven by frication)\n"
    "  b1f..b8f (Hz: parallel bandwidths)  anv a1v..a8v atv (no effect)\n"
    "Tracks: F0 F1 F2 F3 F4 F5 B1 B2 B3 B4 B5 FNP FNZ FTP FTZ TL OQ FL DI AV AH AF A1F A2F A3F A4F A5F AB\n"
    "\n"
    "Defaults: ui 5, f0 1000, av 60, oq 50, formants 500/60 1500/90 2500/150 3250/200 3700/200\n"
    "5000/500 6300/500 7500/600, fnp fnz 280/90, ftp ftz 250/90, b1f..b8f 80 200 350 1000 800 1000 1500\n"
    "1500, everything else 0.\n"
    "\n"
    "Example (half a second of a vowel gliding from 'a' to 'i' at 11025 Hz):\n"
    "  rate 11025\n"
    "  segment av 0 450 54\n"
    "  point av 500 0\n"
    "  point f0 0 1300\n"
    "  point f0 500 1000\n"
    "  point f1 100 730\n"
    "  point f1 400 270\n"
    "  point f2 100 1090\n"
    "  point f2 400 2290\n";

// The array starts zeroed, so a parameter not set here defaults to 0.
std::array<std::int32_t, KLATT_PARAM_COUNT> frontEndDefaults() {
  std::array<std::int32_t, KLATT_PARAM_COUNT> d{};
  d[KP_UI] = 5;
  d[KP_F0] = 1000;
  d[KP_AV] = 60;
  d[KP_OQ] = 50;
  const std::int32_t formants[8][2] = {{500, 60},   {1500, 90},  {2500, 150}, {3250, 200},
                                       {3700, 200}, {5000, 500}, {6300, 500}, {7500, 600}};
  // Relies on each formant's bandwidth sitting directly after its frequency in the parameter
  // order: for k = 2, 1500 goes to klattFormantParam(2) and 90 to the slot after it.
  for (int k = 1; k <= 8; ++k) {
    d[static_cast<std::size_t>(klattFormantParam(k))] = formants[k - 1][0];
    d[static_cast<std::size_t>(klattFormantParam(k) + 1)] = formants[k - 1][1];
  }
  // Each pole gets the same frequency and bandwidth as its zero, which leaves the pair switched
  // off until a script moves one of the two.
  d[KP_FNP] = d[KP_FNZ] = 280;
  d[KP_BNP] = d[KP_BNZ] = 90;
  d[KP_FTP] = d[KP_FTZ] = 250;
  d[KP_BTP] = d[KP_BTZ] = 90;
  const std::int32_t parallel[8] = {80, 200, 350, 1000, 800, 1000, 1500, 1500};
  // Needs the eight parallel bandwidths to be consecutive parameters starting at KP_B1F.
  for (int k = 0; k < 8; ++k) d[static_cast<std::size_t>(KP_B1F + k)] = parallel[k];
  return d;
}

// The cast to unsigned char matters because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// On failure `value` keeps what it held. Callers pass the limits of the type they later cast to,
// or tighter ones, so those narrowing casts lose nothing.
bool parseInt(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  const std::optional<std::int64_t> v = orv::base::parseWholeNumber(text, low, high);
  if (v) value = *v;
  return v.has_value();
}

// Owns the track table from construction to destruction, so each early return in renderScript
// releases it. Copying is deleted because two copies would free the same table.
struct Script {
  KlattConstParms cp;
  std::int32_t volume = 100;
  std::int32_t ui = 5;
  std::array<std::int32_t, KLATT_PARAM_COUNT> defaults = frontEndDefaults();
  std::vector<KlattFrame> frames;
  // Running length of the frames so far, kept in 64 bits and compared with kMaxMs as each frame is
  // added.
  std::int64_t frameMs = 0;
  ParamTrackTable* tracks = nullptr;
  // Tells tracks that received a point from those merely declared; only the former may override a
  // default.
  bool hasPoints[PARAM_TRACK_RULE_COUNT] = {};
  // Latest point time over all tracks, in ms; this is where track synthesis ends.
  std::int32_t lastPoint = 0;

  Script() {
    cp.sampleRate = 11025;
    cp.errorCallback = klattIgnoreError;
    paramTrackTableAlloc(&tracks);
    paramTracksCreate(tracks, PARAM_TRACK_RULE_COUNT);
    // Tracks are declared up front under their rule index, so a number returned by paramTrackFind
    // also indexes hasPoints, and a name outside the rule list is reported as unknown.
    for (std::int16_t i = 0; i < PARAM_TRACK_RULE_COUNT; ++i) paramTrackDeclare(tracks, i, paramTrackRuleNames[i]);
  }
  ~Script() { paramTrackTableFree(&tracks); }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;
};

// Applies NAME=VALUE words to a frame's parameters.
bool assignParameters(const std::vector<std::string>& words, std::int32_t* p, std::string& error) {
  // Word 0 is the command itself. A bare "frame" therefore assigns nothing and yields one frame of
  // pure defaults.
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::size_t eq = words[i].find('=');
    // A word without '=' is given index -1 and so fails like an unknown name. That check must come
    // before the value is cut out, since npos + 1 wraps to 0 and would parse the whole word as the
    // value.
    const int index = eq == std::string::npos ? -1 : klattParamIndex(words[i].substr(0, eq).c_str());
    std::int64_t v = 0;
    if (index < 0) {
      error = "expected NAME=VALUE with a parameter name, got '" + words[i] + "'";
      return false;
    }
    if (!parseInt(words[i].substr(eq + 1), INT32_MIN, INT32_MAX, v)) {
      error = "bad value in '" + words[i] + "'";
      return false;
    }
    p[index] = static_cast<std::int32_t>(v);
  }
  return true;
}

// Expects at least one word, which renderScript ensures by skipping empty lines. A false return
// always comes with a message in `error`, to which the caller adds the line number.
bool parseLine(Script& s, const std::vector<std::string>& w, std::string& error) {
  const std::string cmd = lower(w[0]);
  std::int64_t a = 0, b = 0, c = 0;
  // `n` counts the command word too, and the match is exact, so surplus words are refused as well
  // as missing ones.
  auto need = [&](std::size_t n, const char* usage) {
    if (w.size() == n) return true;
    error = std::string("usage: ") + usage;
    return false;
  };
  auto number = [&](std::size_t i, std::int64_t low, std::int64_t high, std::int64_t& v, const char* what) {
    if (parseInt(w[i], low, high, v)) return true;
    error = std::string("bad ") + what + " '" + w[i] + "'";
    return false;
  };
  if (cmd == "rate") {
    // need must run before number here and in the branches below: it proves that w[1] exists
    // before number reads it.
    if (!need(2, "rate 8000|11025") || !number(1, 0, INT32_MAX, a, "rate")) return false;
    if (a != 8000 && a != 11025) {
      error = "the sample rate must be 8000 or 11025";
      return false;
    }
    s.cp.sampleRate = static_cast<std::int32_t>(a);
  } else if (cmd == "formants") {
    if (!need(2, "formants 1..8") || !number(1, 1, 8, a, "formant count")) return false;
    s.cp.cascadeFormants = static_cast<std::int32_t>(a);
  } else if (cmd == "gain") {
    // The number is checked before the kind, so "gain loud x" complains about the number and "gain
    // loud 3" about the kind.
    if (!need(3, "gain voicing|aspiration|frication|overall DB") || !number(2, -200, 200, a, "gain")) return false;
    const std::string kind = lower(w[1]);
    const auto g = static_cast<std::int32_t>(a);
    if (kind == "voicing") s.cp.voicingGainDb = g;
    else if (kind == "aspiration") s.cp.aspirationGainDb = g;
    else if (kind == "frication") s.cp.fricationGainDb = g;
    else if (kind == "overall") s.cp.overallGainDb = g;
    else {
      error = "unknown gain '" + w[1] + "'";
      return false;
    }
  } else if (cmd == "volume") {
    if (!need(2, "volume PERCENT") || !number(1, 0, 10000, a, "volume")) return false;
    s.volume = static_cast<std::int32_t>(a);
  } else if (cmd == "seed") {
    if (!need(2, "seed N") || !number(1, INT32_MIN, INT32_MAX, a, "seed")) return false;
    s.cp.noiseSeed = static_cast<std::int32_t>(a);
  } else if (cmd == "ui") {
    if (!need(2, "ui MS") || !number(1, 1, 1000, a, "frame length")) return false;
    s.ui = static_cast<std::int32_t>(a);
  } else if (cmd == "sourceonly") {
    if (!need(2, "sourceonly 0|1") || !number(1, 0, 1, a, "switch")) return false;
    s.cp.sourceOnly = static_cast<std::int32_t>(a);
  } else if (cmd == "default") {
    return assignParameters(w, s.defaults.data(), error);
  } else if (cmd == "frame") {
    KlattFrame f;
    // The frame takes a copy of the defaults, so a later "default" line does not change frames
    // already stored.
    std::copy(s.defaults.begin(), s.defaults.end(), f.p);
    if (!assignParameters(w, f.p, error)) return false;
    // A negative ui counts as 0, so it cannot lower the total and let later frames slip past the
    // limit. "frame ui=700000" alone brings it to 700000, above the 600000 allowed.
    s.frameMs += std::max(f.p[KP_UI], 0);
    if (s.frameMs > kMaxMs) {
      error = "the frames last longer than 10 minutes";
      return false;
    }
    s.frames.push_back(f);
  } else if (cmd == "point" || cmd == "segment") {
    const bool segment = cmd == "segment";
    if (!need(segment ? 5 : 4, segment ? "segment TRACK START END VALUE" : "point TRACK MS VALUE")) return false;
    const int track = paramTrackFind(s.tracks, w[1].c_str());
    if (track < 0) {
      error = "unknown track '" + w[1] + "'";
      return false;
    }
    // The value is word 4 of a segment but word 3 of a point, because a segment has a second time
    // before it. For a point, `b` is not read and stays 0. kMaxMs fits in 32 bits, so the casts of
    // the times below are exact.
    if (!number(2, 0, kMaxMs, a, "time") || (segment && !number(3, 0, kMaxMs, b, "time")) ||
        !number(segment ? 4 : 3, INT16_MIN, INT16_MAX, c, "value"))
      return false;
    const auto value = static_cast<std::int16_t>(c);
    const int refused =
        segment ? paramTrackAddSegment(s.tracks, static_cast<std::int16_t>(track), value, static_cast<std::int32_t>(a),
                                       static_cast<std::int32_t>(b))
                : paramTrackAddPoint(s.tracks, static_cast<std::int16_t>(track), value, static_cast<std::int32_t>(a));
    // A nonzero result means the table did not take the point, for instance one at 50 ms after one
    // at 100 ms on the same track.
    if (refused) {
      error = "a point of track " + w[1] + " lies before the track's last point";
      return false;
    }
    s.hasPoints[track] = true;
    // Tracks advance independently, so the newest point need not be the latest: with av ending at
    // 500 and f2 added afterwards up to 400, the end stays 500.
    s.lastPoint = std::max<std::int32_t>(s.lastPoint, static_cast<std::int32_t>(segment ? b : a));
  } else {
    error = "unknown command '" + w[0] + "'";
    return false;
  }
  return true;
}

// The synthesizer's output callback. `owner` is the pointer given to KlattCreate, so it must be a
// vector of 16-bit samples that outlives the synthesizer.
int collect(void* owner, const KlattSampleBlock* block) {
  auto* out = static_cast<std::vector<std::int16_t>*>(owner);
  for (int i = 0; i < block->count; ++i) out->push_back(static_cast<std::int16_t>(block->samples[i]));
  return 1;
}

// Writes the low byte first by shifting, which gives WAV's little-endian order on any host: 0xFFFE
// becomes FE FF.
void put16(std::ostream& out, std::uint32_t v) {
  const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
  out.write(b, 2);
}
// The low half goes first, so 16000 (0x3E80) becomes 80 3E 00 00.
void put32(std::ostream& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

const char* helpText() { return kHelp; }

// Works in two stages, reading everything and then synthesizing. `out` is untouched if the script
// is refused, but it may hold the samples made so far when synthesis itself fails.
bool renderScript(std::istream& in, Rendered& out, std::string& error) {
  Script s;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::size_t hash = line.find('#');
    // Cutting happens before the split into words, so '#' starts a comment even in the middle of a
    // word. Blank and comment lines have already been counted, which keeps reported numbers in
    // step with the text.
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    if (!parseLine(s, w, error)) {
      error = "line " + std::to_string(number) + ": " + error;
      return false;
    }
  }
  // Frames and points can be mixed in any order, so these two checks wait for the end of the input
  // and their messages carry no line number.
  const bool points = std::any_of(std::begin(s.hasPoints), std::end(s.hasPoints), [](bool b) { return b; });
  if (points && !s.frames.empty()) {
    error = "a script holds frames or track points, not both";
    return false;
  }
  if (!points && s.frames.empty()) {
    error = "nothing to synthesize: no frame and no track point";
    return false;
  }

  out.sampleRate = s.cp.sampleRate;
  out.samples.clear();
  s.cp.outputCallback = collect;
  // The callback has to be in s.cp before KlattSetConstParms passes those settings on, and the
  // vector given here is what collect receives as its owner.
  KlattSynth* synth = KlattCreate(&out.samples);
  if (!synth) {
    error = "out of memory";
    return false;
  }
  KlattSetConstParms(synth, s.cp);
  KlattOpen(synth);
  KlattSetVolume(synth, s.volume);
  bool ok = true;
  if (points) {
    KlattTrackState st;
    st.synth = synth;
    st.tracks = s.tracks;
    std::array<std::int32_t, KLATT_TRACK_MAP_WORDS> map{};
    map[0] = 1;
    for (int i = 0; i < KLATT_PARAM_COUNT; ++i) {
      const int k = paramTrackFind(s.tracks, klattParamNames[i]);
      // Entry 1 + i belongs to parameter i and holds its track number, or -1 to keep the default.
      // A track that was declared but got no points also maps to -1: with only f0 points, every
      // other parameter keeps its default.
      map[static_cast<std::size_t>(1 + i)] = k >= 0 && s.hasPoints[k] ? k : -1;
    }
    // Covers 0 ms to the last point in frames of s.ui ms; a last point at 500 with ui 5 makes 100
    // frames. Only a result of 1 counts as success.
    ok = klattSynthFromTracks(&st, 0, s.lastPoint, 1, 1, 1, 0, s.ui, map.data(), s.defaults.data()) == 1;
    klattFreeTrackCursor(&st);
  } else {
    // Once a frame fails, the && skips synthesis of the rest.
    for (const KlattFrame& f : s.frames) ok = ok && KlattSynthFrame(synth, &f) == 1;
  }
  KlattDestroy(synth);
  if (!ok) error = "synthesis failed";
  return ok;
}

void writeWavHeader(std::ostream& out, std::int32_t sampleRate, std::uint32_t dataBytes) {
  const auto rate = static_cast<std::uint32_t>(sampleRate);
  out.write("RIFF", 4);
  // The RIFF size leaves out the 8 bytes written so far: 4 for "WAVE", 24 for the format chunk and
  // 8 for the data chunk's head make 36. Three samples, 6 bytes, give 42.
  put32(out, 36 + dataBytes);
  out.write("WAVEfmt ", 8);
  put32(out, 16);  // format chunk size
  put16(out, 1);   // PCM
  put16(out, 1);   // mono
  put32(out, rate);
  put32(out, rate * 2);  // bytes per second
  put16(out, 2);         // bytes per sample frame
  put16(out, 16);        // bits per sample
  out.write("data", 4);
  put32(out, dataBytes);
}

bool writeWav(std::ostream& out, const Rendered& audio) {
  writeWavHeader(out, audio.sampleRate, static_cast<std::uint32_t>(audio.samples.size() * 2));
  for (std::int16_t s : audio.samples) put16(out, static_cast<std::uint16_t>(s));
  // A failed write leaves the stream marked as failed, so one test at the end covers the header
  // and all the samples.
  return static_cast<bool>(out);
}

}  // namespace klattwav
