// Words of running English and of hostile texts through the whole English rule program per CPU second, at
// 1 KB, 10 KB and 100 KB of text: the cost must grow with the text, not faster. Each run speaks the text
// with synthesis into a counting sink (as ttsrun --wav does, without the file) on one program that stays
// in use, and reports the words of the input (blank-separated), the words the program said (the word
// tokens of its chunks), the rule steps per character, the chunks skipped, and the process's peak memory
// so far, which must not grow with the text (each kind's sizes run in increasing order, English first).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../common/speaking_program.h"
#include "miravel/tts/engine/synthesis_host.h"
#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/english/english.h"
#include "miravel/tts/runtime/kit.h"
#include "miravel/tts/runtime/lfile.h"

namespace {

namespace tts = miravel::tts;

std::vector<std::string> lines(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Running English: the benchmark sentences and the paragraph's, in an order that keeps changing.
std::string english(std::size_t bytes) {
  std::vector<std::string> sentences = lines(TTS_TEXT_DIR "/sentences.txt");
  std::istringstream paragraph(lines(TTS_TEXT_DIR "/paragraph.txt").front());
  for (std::string s; std::getline(paragraph, s, '.');)
    if (s.find_first_not_of(' ') != std::string::npos) sentences.push_back(s.substr(s.find_first_not_of(' ')) + ".");
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i)
    out += sentences[(i * 7 + i / sentences.size()) % sentences.size()] + " ";
  return out.substr(0, bytes);
}

std::string cycled(const std::string& piece, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out.substr(0, bytes);
}

std::string lettersWithoutBlank(std::size_t bytes) {
  std::string out;
  std::uint32_t x = 12345;
  while (out.size() < bytes) {
    x = x * 1103515245u + 12345u;
    out += static_cast<char>('a' + (x >> 16) % 26);
  }
  return out;
}

std::string highBytes(std::size_t bytes) {
  std::string out;
  for (unsigned b = 0; out.size() < bytes; ++b) out += static_cast<char>(0x80 + b % 0x80);
  return out;
}

enum Kind { kEnglish, kExclamations, kDigits, kPunctuation, kNoBlank, kWindows1252, kInvalidUtf8 };

std::string text(int kind, std::size_t bytes) {
  switch (kind) {
    case kEnglish: return english(bytes);
    case kExclamations: return cycled("a!", bytes);
    case kDigits: return cycled("7305918264", bytes);
    case kPunctuation: return cycled("!?.,;:\"()-", bytes);
    case kNoBlank: return lettersWithoutBlank(bytes);
    case kWindows1252: return highBytes(bytes);
    default: return cycled("\xc3\x28\xa0\xa1\xe2\x28\xa1\xf0\x28\x8c\xbc\xf8\xa1\xc0\xaf", bytes);
  }
}

std::size_t blankSeparatedWords(const std::string& t) {
  std::size_t n = 0;
  bool inWord = false;
  for (char c : t) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank && !inWord) ++n;
    inWord = !blank;
  }
  return n;
}

void countSamples(std::int32_t, const std::int32_t*, void*) {}

void speakText(benchmark::State& state, int kind) {
  const std::string input = text(kind, static_cast<std::size_t>(state.range(0)) * 1024);
  SpeakingProgram speaking = startSpeakingProgram(state, countSamples, nullptr);
  if (!speaking) return;
  tts::RuleProgramPtr& p = speaking.program;
  std::uint64_t said = 0;
  p->inspectChunk = [&](tts::RuleProgram& prog) {
    tts::kit::forEachToken(prog, tts::kStreamWord, prog.work->chartStart, prog.work->chartEnd, [&](tts::TokenNode*) {
      ++said;
      return true;
    });
  };
  tts::runProgramSetup(*p);
  std::uint64_t steps = 0, skipped = 0, texts = 0;
  for (auto _ : state) {
    const std::uint64_t before = p->steps;
    tts::ruleSetInputText(p->engineIo->textPair, input.c_str());
    if (tts::processAllInput(*p) != tts::kProcSuccess) state.SkipWithError("the text failed");
    steps += p->steps - before;
    char errors[4096];
    std::int32_t n = 0;
    while (tts::ruleTakeOutputText(p->engineIo->errorPair, errors, sizeof errors - 1, &n) == 1 && n > 0)
      skipped += static_cast<std::uint64_t>(std::count(errors, errors + n, '\n'));
    ++texts;
  }
  tts::runProgramClose(*p);
  p->host = &p->defaultHost;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["input_words_per_cpu_s"] =
      benchmark::Counter(static_cast<double>(blankSeparatedWords(input) * texts), benchmark::Counter::kIsRate);
  state.counters["said_words_per_cpu_s"] = benchmark::Counter(static_cast<double>(said), benchmark::Counter::kIsRate);
  state.counters["steps_per_char"] = static_cast<double>(steps) / static_cast<double>(input.size() * texts);
  state.counters["skipped_chunks"] = static_cast<double>(skipped) / static_cast<double>(texts);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Kilobytes of text.
void sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("kb")->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(speakText, english, kEnglish)->Apply(sizes);
BENCHMARK_CAPTURE(speakText, exclamations, kExclamations)->Apply(sizes);
BENCHMARK_CAPTURE(speakText, digits, kDigits)->Apply(sizes);
BENCHMARK_CAPTURE(speakText, punctuation, kPunctuation)->Apply(sizes);
BENCHMARK_CAPTURE(speakText, noBlank, kNoBlank)->Apply(sizes);
BENCHMARK_CAPTURE(speakText, windows1252, kWindows1252)->Apply(sizes);
BENCHMARK_CAPTURE(speakText, invalidUtf8, kInvalidUtf8)->Apply(sizes);

}  // namespace
