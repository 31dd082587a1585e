// Seconds of speech per CPU second once the engine has started, and what starting one costs. The replies
// are the speech benchmark's sentences and the paragraphs of bench/speech, spoken one after another on one
// engine: through the rule program and the synthesizer on the calling thread (as ttsrun does), and
// through the command interface (qviAddText, qviSynthesize, qviSynchronize, as the player and qvi-say do)
// into the headless sound device. The CPU time is the whole process's, every thread included.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/headless_audio.h"
#include "../common/speaking_program.h"
#include "compat/wave/keep_output.h"
#include "compat/wave/wave.h"
#include "miravel/platform/eal.h"
#include "miravel/tts/engine/synthesis_host.h"
#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/english/english.h"
#include "miravel/tts/qvi/qvi.h"
#include "miravel/tts/runtime/lfile.h"

namespace {

namespace tts = miravel::tts;

constexpr double kRate = 11025.0;

// The replies: every sentence, then each paragraph whole.
std::vector<std::string> replies() {
  std::vector<std::string> out;
  std::ifstream sentences(TTS_TEXT_DIR "/sentences.txt");
  for (std::string line; std::getline(sentences, line);)
    if (!line.empty()) out.push_back(line);
  for (const char* name : {"/paragraph.txt", "/paragraphs.txt"}) {
    std::ifstream in(std::string(TTS_TEXT_DIR) + name);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str(), paragraph;
    for (std::size_t at = 0; at <= text.size();) {
      std::size_t end = text.find("\n\n", at);
      if (end == std::string::npos) end = text.size();
      std::istringstream words(text.substr(at, end - at));
      paragraph.clear();
      for (std::string w; words >> w;) paragraph += (paragraph.empty() ? "" : " ") + w;
      if (!paragraph.empty()) out.push_back(paragraph);
      at = end + 2;
    }
  }
  return out;
}

double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void report(benchmark::State& state, double samples, double cpu) {
  state.counters["audio_s"] = samples / kRate;
  state.counters["audio_s_per_cpu_s"] = cpu > 0 ? samples / kRate / cpu : 0;
}

void countSamples(std::int32_t count, const std::int32_t*, void* data) { *static_cast<double*>(data) += count; }

// The rule program and the synthesizer on this thread, one program for every reply.
void rules(benchmark::State& state) {
  const std::vector<std::string> texts = replies();
  double samples = 0;
  SpeakingProgram speaking = startSpeakingProgram(state, countSamples, &samples);
  if (!speaking) return;
  tts::RuleProgramPtr& p = speaking.program;
  tts::runProgramSetup(*p);
  const double start = processCpuSeconds();
  for (auto _ : state)
    for (const std::string& t : texts) {
      tts::ruleSetInputText(p->engineIo->textPair, t.c_str());
      if (tts::processAllInput(*p) != tts::kProcSuccess) state.SkipWithError("a reply failed");
    }
  report(state, samples, processCpuSeconds() - start);
  tts::runProgramClose(*p);
  p->host = &p->defaultHost;
}
BENCHMARK(rules)->Unit(benchmark::kMillisecond);

// One speech output instance for every reply, through its threads into the headless sound device.
void commandInterface(benchmark::State& state) {
  const std::vector<std::string> texts = replies();
  if (!openHeadlessAudio(state)) return;
  orv::wave::keepMemoryOutput();  // the samples said are counted from what each device kept
  tts::qviHandle h = tts::qviNew();
  if (!h) {
    state.SkipWithError("qviNew failed");
    ealClose();
    return;
  }
  double samples = 0;
  const double start = processCpuSeconds();
  for (auto _ : state) {
    for (const std::string& t : texts)
      if (!tts::qviAddText(h, t.c_str()) || !tts::qviSynthesize(h) || !tts::qviSynchronize(h))
        state.SkipWithError("a reply failed");
    state.PauseTiming();
    for (UINT device = 0; device < 4; ++device) samples += orv::wave::memoryOutput(device).size() / 2.0;
    orv::wave::clearMemoryOutput();
    state.ResumeTiming();
  }
  report(state, samples, processCpuSeconds() - start);
  tts::qviDelete(h);
  ealClose();
}
BENCHMARK(commandInterface)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Starting an engine and saying one short word with it: a program's first reply, or a tool's whole run
// without the process start.
void firstReply(benchmark::State& state) {
  if (!openHeadlessAudio(state)) return;
  for (auto _ : state) {
    tts::qviHandle h = tts::qviNew();
    if (!h || !tts::qviAddText(h, "Hi.") || !tts::qviSynthesize(h) || !tts::qviSynchronize(h))
      state.SkipWithError("the reply failed");
    tts::qviDelete(h);
    state.PauseTiming();
    orv::wave::clearMemoryOutput();
    state.ResumeTiming();
  }
  ealClose();
}
BENCHMARK(firstReply)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
