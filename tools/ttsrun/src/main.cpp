// ttsrun [options] TEXT...
// Opens the rule program with every rule subsystem installed, adds each TEXT as one piece of input (the
// engine's "add text": only complete sentences are processed), then flushes, and prints what happened
// after each call; what the program said spelled or could not say goes to standard error, and text it
// could not say fails the run. The options show the chart, the reports and what each phase did, and --wav
// writes the synthesized speech.
#include "tools/ttsrun/ttsrun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/hosttext.h"
#include "compat/base/options.h"
#include "compat/base/savefile.h"
#include "miravel/tts/engine/synthesis_host.h"
#include "miravel/tts/klatt/param_track.h"
#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/english/english.h"
#include "miravel/tts/program/inspect.h"
#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/plain_reader.h"
#include "miravel/tts/program/services/phonetic.h"
#include "miravel/tts/program/services/pronunciation.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/static_tables.h"
#include "miravel/tts/runtime/chart_text.h"
#include "miravel/tts/runtime/lfile.h"
#include "tools/klatt-wav/klatt_wav.h"

using namespace miravel::tts;

namespace {

void usage() {
  std::fputs(
      "usage: ttsrun [--chart] [--chunk-dump] [--dump-after PHASE] [--words] [--phones] [--sprout] [--tracks]\n"
      "              [--steps] [--chunk-steps N] [--plain-reader] [--wav OUT.wav] TEXT...\n"
      "       ttsrun --missing | --tables\n"
      "       ttsrun --baseform TEXT\n"
      "  --chart   dump the chart after set-up and after every call\n"
      "  --chunk-dump  dump each chunk's chart before its tokens are deleted\n"
      "  --dump-after PHASE  dump the chart each time the phase PHASE has run\n"
      "  --words   list each chunk's words and phrases before its tokens are deleted\n"
      "  --steps   print the rule steps taken (procedures entered, cursor steps) and the most in one chunk\n"
      "  --chunk-steps N  let each chunk take at most N steps (a chunk that takes more is said spelled)\n"
      "  --missing list the phases and procedures that still run a stand-in, by folder\n"
      "  --phones  print the phoneme events\n"
      "  --sprout  print the pronunciation text\n"
      "  --tracks  dump the parameter tracks after the flush\n"
      "  --baseform TEXT  print the recognizer record createBaseform makes of TEXT (code and bytes)\n"
      "  --tables  print the sizes of the rule-set indexes and the word lists without data\n"
      "  --plain-reader  read the text with the plain reader (a stand-in) instead of the text rules\n"
      "  --wav OUT.wav   write the synthesized speech as 16-bit mono WAV at the spans' rate\n",
      stderr);
}

bool showPhones = false;

// Prints the reports as they come; synthesizes the requests.
class PrintingHost : public SynthesisHost {
 public:
  using SynthesisHost::SynthesisHost;
  void inputPosition(std::int16_t delta) override { std::printf("input position +%d\n", delta); }
  void phoneme(const char (&name)[4], std::int32_t samples) override {
    if (showPhones) std::printf("phoneme %.4s %d\n", name, samples);
  }
};

// The entries on the way from text to sound that still run a stand-in (when one of them does, no phone
// reaches the tracks, or no phone writes its targets), each with a blank before it.
std::string silentSynthesisPhases() {
  static const ServiceEntry* const kWayToSound[] = {&text::readInputCharacters,
                                                    &text::readInputSentence,
                                                    &text::runTextPhase,
                                                    &pronunciation::runPronunciationPhase,
                                                    &pronunciation::runSyllableStressPhase,
                                                    &pronunciation::pronStageLetterToSound,
                                                    &phonetic::runSegmentTimingPhase,
                                                    &phonetic::runPhoneticPhase,
                                                    &phonetic::flushPhoneticSpan,
                                                    &phonetic::invokePhoneContextA,
                                                    &phonetic::invokePhoneContextC};
  std::string out;
  for (const ServiceEntry* e : kWayToSound)
    if (!e->installed()) out += std::string(" ") + e->name();
  return out;
}

// The tracks the program declared and the points they hold, one line per track. Reading consumes the
// points, so this runs once, after the last call.
void dumpTracks(ParamTrackTable* tracks) {
  int declared = 0, withPoints = 0;
  std::string lines;
  for (const char* name : paramTrackRuleNames) {
    int index = paramTrackFind(tracks, name);
    if (index < 0) continue;
    ++declared;
    std::string line = std::string("track ") + name + " (" + std::to_string(index) + "):";
    std::uint32_t time = 0;
    std::int32_t value = 0;
    int points = 0;
    while (paramTrackReadPoint(tracks, index, &time, &value) == 1) {
      line += " " + std::to_string(time) + "ms=" + std::to_string(value);
      ++points;
    }
    if (points == 0) line += " empty";
    else ++withPoints;
    lines += line + "\n";
  }
  std::printf("tracks: %d declared of %d made, %d with points\n", declared, paramTrackCount(tracks), withPoints);
  std::fputs(lines.c_str(), stdout);
  if (withPoints == 0) {
    std::string writers = silentSynthesisPhases();
    std::printf("tracks: every track is empty%s\n",
                writers.empty() ? "" : (" (stand-ins on the way to sound:" + writers + ")").c_str());
  }
}

// The entries that still run a stand-in, one line per folder.
void printMissing() {
  std::string folder, line;
  int count = 0;
  for (const ServiceEntry* e : missing()) {
    if (folder != e->folder()) {
      if (!line.empty()) std::printf("%s\n", line.c_str());
      folder = e->folder();
      line = folder + ":";
    }
    line += std::string(" ") + e->name() + (e->isPhase() ? " (phase)" : "");
    ++count;
  }
  if (!line.empty()) std::printf("%s\n", line.c_str());
  std::printf("stand-ins: %d of %zu entries\n", count, services().size());
}

// Runs a phase through its installed procedure (or its stand-in) and dumps the chart after it.
template <class R, class... A>
std::unique_ptr<void, void (*)(void*)> dumpAfter(Service<R(RuleProgram&, A...)>& phase) {
  auto run = phase.procedure() ? phase.procedure() : phase.standIn();
  using Guard = ScopedDouble<R(RuleProgram&, A...)>;
  auto* guard = new Guard(phase, [run, name = phase.name()](RuleProgram& p, A... a) {
    R r = run(p, a...);
    std::printf("after %s: %d\n%s", name, r, chartDump(p).c_str());
    return r;
  });
  return {guard, [](void* g) { delete static_cast<Guard*>(g); }};
}

std::unique_ptr<void, void (*)(void*)> dumpAfterPhase(const std::string& name) {
  if (name == "readInputCharacters") return dumpAfter(text::readInputCharacters);
  if (name == "readInputSentence") return dumpAfter(text::readInputSentence);
  if (name == "runTextPhase") return dumpAfter(text::runTextPhase);
  if (name == "advanceBreakState") return dumpAfter(text::advanceBreakState);
  if (name == "runPronunciationPhase") return dumpAfter(pronunciation::runPronunciationPhase);
  if (name == "runSyllableStressPhase") return dumpAfter(pronunciation::runSyllableStressPhase);
  if (name == "writePronunciationText") return dumpAfter(pronunciation::writePronunciationText);
  if (name == "runSegmentTimingPhase") return dumpAfter(phonetic::runSegmentTimingPhase);
  if (name == "runAccentIntonationPhase") return dumpAfter(phonetic::runAccentIntonationPhase);
  if (name == "runPhoneticPhase") return dumpAfter(phonetic::runPhoneticPhase);
  if (name == "flushPhoneticSpan") return dumpAfter(phonetic::flushPhoneticSpan);
  return {nullptr, [](void*) {}};
}

void printTables() {
  for (int set = 0; set < kEnglishIndexTableCount; ++set)
    std::printf("index table %d: %d entries, %d rules\n", set, englishIndexDescriptors()[set].count,
                englishIndexRuleCount(set));
  std::vector<int> missing = missingKeyLists();
  std::printf("key lists: %zu of %d have data; without data:", kEnglishKeyListCount - missing.size(),
              kEnglishKeyListCount);
  for (int n : missing) std::printf(" %d", n);
  std::printf("\n");
}

// The WAV file --wav writes, its samples written as they come: however long the text, no more than a
// block of them is held. They go to a part beside the named file, which takes the name only when it is
// whole: a write that fails (a full disk, the file-size limit) or a kill keeps the file of an earlier run,
// and the part a kill left goes at the next run's start.
struct WavFile {
  orv::base::SaveStream file;
  std::uint64_t samples = 0;
  void put(const char* bytes, std::size_t n) { file.write(std::string_view(bytes, n)); }
  static std::string header(std::int32_t rate, std::uint32_t dataBytes) {
    std::ostringstream header;
    klattwav::writeWavHeader(header, rate, dataBytes);
    return header.str();
  }
};

// The delivered samples, clamped to 16 bits, little-endian.
void writeSamples(std::int32_t count, const std::int32_t* samples, void* data) {
  auto& file = *static_cast<WavFile*>(data);
  char bytes[2 * 200];
  for (std::int32_t done = 0; done < count;) {
    const std::int32_t n = std::min<std::int32_t>(count - done, 200);
    for (std::int32_t i = 0; i < n; ++i) {
      const auto s = static_cast<std::uint16_t>(std::clamp(samples[done + i], -32768, 32767));
      bytes[2 * i] = static_cast<char>(s & 0xff);
      bytes[2 * i + 1] = static_cast<char>(s >> 8);
    }
    file.put(bytes, static_cast<std::size_t>(2 * n));
    done += n;
  }
  file.samples += static_cast<std::uint64_t>(count);
}

bool cannotWrite(const char* path, const std::string& cause) {
  std::fprintf(stderr, "ttsrun: cannot write %s: %s\n", orv::base::shownText(path).c_str(),
               orv::base::shownText(cause).c_str());
  return false;
}

bool openWavFile(const char* path, WavFile& wav) {
  std::string error;
  if (!wav.file.open(path, &error)) return cannotWrite(path, error);
  return wav.file.write(WavFile::header(11025, 0)) || cannotWrite(path, std::strerror(wav.file.failure()));
}

// The header again, with the samples' number and the spans' rate; then the file takes its name.
bool finishWavFile(const char* path, WavFile& wav, const RuleProgram& p) {
  std::int32_t rate = 11025;
  if (const SynthesisState* st = synthesisState(p); st && st->sampleRate != 0) rate = st->sampleRate;
  wav.file.writeAt(0, WavFile::header(rate, static_cast<std::uint32_t>(wav.samples * 2)));
  if (std::string error; !wav.file.commit(&error)) return cannotWrite(path, error);
  std::printf("wav: %s: %llu samples at %d Hz", orv::base::shownText(path).c_str(),
              static_cast<unsigned long long>(wav.samples), rate);
  const std::string silent = silentSynthesisPhases();
  if (wav.samples == 0 && !silent.empty()) std::printf(" (stand-ins on the way to sound:%s)", silent.c_str());
  std::printf("\n");
  return true;
}

}  // namespace

int ttsrunMain(int argc, char** argv) {
  bool showChart = false, showSprout = false, showTracks = false, showTables = false, plainReader = false;
  bool showMissing = false, chunkDump = false, showWords = false, showSteps = false;
  std::vector<std::string> dumpPhases;
  const char* wavPath = nullptr;
  unsigned long long chunkSteps = 0;
  std::vector<const char*> pieces;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--baseform") && i + 1 < argc) return ttsrunBaseform(argv[i + 1]);
    if (!std::strcmp(argv[i], "--wav") && i + 1 < argc) wavPath = argv[++i];
    else if (!std::strcmp(argv[i], "--chart")) showChart = true;
    else if (!std::strcmp(argv[i], "--missing")) showMissing = true;
    else if (!std::strcmp(argv[i], "--chunk-dump")) chunkDump = true;
    else if (!std::strcmp(argv[i], "--words")) showWords = true;
    else if (!std::strcmp(argv[i], "--steps")) showSteps = true;
    else if (!std::strcmp(argv[i], "--chunk-steps") && i + 1 < argc) {
      if (std::string wrong; !orv::base::readNumberOption("--chunk-steps", "a number of steps", argv[++i], 0,
                                                          std::int64_t(1) << 62, &chunkSteps, &wrong)) {
        std::fprintf(stderr, "ttsrun: %s\n", wrong.c_str());
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--dump-after") && i + 1 < argc) dumpPhases.push_back(argv[++i]);
    else if (!std::strcmp(argv[i], "--phones")) showPhones = true;
    else if (!std::strcmp(argv[i], "--sprout")) showSprout = true;
    else if (!std::strcmp(argv[i], "--tracks")) showTracks = true;
    else if (!std::strcmp(argv[i], "--tables")) showTables = true;
    else if (!std::strcmp(argv[i], "--plain-reader")) plainReader = true;
    else if (argv[i][0] == '-' && argv[i][1] == '-') {
      usage();
      return 2;
    } else pieces.push_back(argv[i]);
  }
  installEnglishRules();
  if (plainReader) installPlainTextReader();
  if (showTables) printTables();
  if (showMissing) printMissing();
  if (pieces.empty()) {
    if (showTables || showMissing) return 0;
    usage();
    return 2;
  }

  if (plainReader) std::puts("stand-in: plain reader for readInputCharacters, readInputSentence, runTextPhase");
  for (const ServiceEntry* e : missing())
    if (e->isPhase()) std::printf("stand-in: %s\n", e->name());
  std::vector<std::unique_ptr<void, void (*)(void*)>> dumps;
  for (const std::string& name : dumpPhases) {
    dumps.push_back(dumpAfterPhase(name));
    if (!dumps.back()) {
      std::fprintf(stderr, "ttsrun: no phase %s\n", orv::base::shownText(name).c_str());
      return 2;
    }
  }

  WavFile wav;
  if (wavPath && !openWavFile(wavPath, wav)) return 1;
  RuleProgramPtr p(progCreate(Allocator::heap(), kSynthesisHooks));
  if (!p || ruleStart(*p, 0, nullptr) != 1) {
    std::fputs("ttsrun: cannot create the rule program\n", stderr);
    return 1;
  }
  if (chunkSteps > 0) p->chunkStepBudget = chunkSteps;
  PrintingHost host(*p);
  p->host = &host;
  host.phonemeReports = true;
  if (wavPath) setSampleCallback(*p, writeSamples, &wav);
  std::uint64_t stepsAtChunk = 0, largestChunk = 0;
  if (chunkDump || showWords || showSteps)
    p->inspectChunk = [&](RuleProgram& prog) {
      largestChunk = std::max(largestChunk, prog.steps - stepsAtChunk);
      stepsAtChunk = prog.steps;
      if (chunkDump) std::printf("chunk:\n%s", chartDump(prog).c_str());
      if (showWords) std::printf("words:\n%s", wordsDump(prog).c_str());
    };
  p->pronunciationTextFlag.value = showSprout ? 1 : 0;

  auto report = [&](const char* call, int result) {
    std::printf("%s: %s%s\n", call, result == kProcSuccess ? "ok" : "failed", ruleHasError(*p) ? " (error)" : "");
    // What the program said spelled or could not say, from its error text.
    char errors[4096];
    std::int32_t errorCount = 0;
    std::fflush(stdout);
    while (ruleTakeOutputText(p->engineIo->errorPair, errors, sizeof errors - 1, &errorCount) == 1 && errorCount > 0)
      std::fputs(errors, stderr);
    if (showChart) std::fputs(chartDump(*p).c_str(), stdout);
    if (showSprout) {
      char buf[4096];
      std::int32_t n = 0;
      if (ruleTakeOutputText(p->engineIo->textPair, buf, sizeof buf - 1, &n) == 1 && n > 0)
        std::printf("sprout: %.*s\n", n, buf);
    }
  };

  report("set-up", runProgramSetup(*p));
  int status = 0;
  for (const char* piece : pieces) {
    ruleSetInputText(p->engineIo->textPair, piece);
    int r = processCompleteInput(*p);
    // A long text is echoed by its start, in whole characters; the echo stays on its one line.
    const std::string_view given(piece);
    const std::string shown = given.size() > 80
                                  ? orv::base::shownText(orv::base::wholeCharacters(given.substr(0, 77))) + "..."
                                  : orv::base::shownText(given);
    report(("add \"" + shown + "\"").c_str(), r);
    status |= r;
  }
  int r = processAllInput(*p);
  report("flush", r);
  status |= r;
  if (showTracks) dumpTracks(host.tracks);
  if (showSteps)
    std::printf("steps: %llu, the largest chunk %llu\n", static_cast<unsigned long long>(p->steps),
                static_cast<unsigned long long>(largestChunk));
  // Text the program could not say at all fails the run.
  if (p->skippedChunks > 0) status = 1;
  runProgramClose(*p);
  if (wavPath && !finishWavFile(wavPath, wav, *p)) status = 1;
  p->host = &p->defaultHost;
  return status == 0 ? 0 : 1;
}
