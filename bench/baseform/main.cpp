// Song titles through the real createBaseform: one speech output instance per title (as without a hold)
// and one held for all of them, in titles per CPU second, the most threads alive, and whether both ways
// give the same records.
//
//   baseform_bench [TITLES]      (default 5000; the per-title way runs the first tenth of them)
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compat/wave/wave.h"
#include "miravel/baseform/baseform.h"
#include "miravel/platform/eal.h"

namespace {

double cpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

int threadsAlive() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

// Two or three words of the lexicon, each title once.
std::vector<std::string> titles(std::size_t count) {
  std::vector<std::string> words;
  std::ifstream in(BASEFORM_BENCH_LEXICON);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') words.push_back(line.substr(0, line.find(' ')));
  std::mt19937 random(5000);
  std::set<std::string> made;
  std::vector<std::string> out;
  while (out.size() < count && words.size() > 3) {
    std::shuffle(words.begin(), words.end(), random);
    std::string title = words[0] + " " + words[1] + (random() % 2 ? " " + words[2] : "");
    if (made.insert(title).second) out.push_back(title);
  }
  return out;
}

struct Run {
  std::vector<std::string> records;
  double cpu = 0;
  double wall = 0;
  int threads = 0;
};

double wallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

Run make(const std::vector<std::string>& list, bool hold) {
  static const char kLabeler[] = "30 LABELER EnglishUS           ";
  Run run;
  if (hold) miravel::baseform::holdBaseformGenerator();
  const double start = cpuSeconds(), began = wallSeconds();
  for (const std::string& title : list) {
    miravel::baseform::BaseformRequest request{};
    request.word = title.c_str();
    request.labelerImage = kLabeler;
    request.stringType = kStrTypeNarrow;
    const std::int32_t code = miravel::baseform::createBaseform(&request);
    run.threads = std::max(run.threads, threadsAlive());
    run.records.push_back(code != 0 ? "code " + std::to_string(code)
                                    : std::string(static_cast<const char*>(request.record), request.recordSize));
    std::free(request.record);
  }
  if (hold) miravel::baseform::releaseBaseformGenerator();
  run.cpu = cpuSeconds() - start;
  run.wall = wallSeconds() - began;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 5000;
  // The speech output opens the sound card before it is switched to phoneme text; nothing is played.
  orv::wave::useMemoryOutput();
  orv::wave::setPace(orv::wave::Pace::Fast);
  if (ealOpen() != 0) return 1;
  const std::vector<std::string> list = titles(count);
  const std::vector<std::string> tenth(list.begin(), list.begin() + static_cast<long>(list.size() / 10));
  const Run alone = make(tenth, false);
  const Run held = make(list, true);
  ealClose();
  std::size_t differ = 0;
  for (std::size_t i = 0; i < tenth.size(); ++i) differ += alone.records[i] != held.records[i];
  auto show = [](const char* how, const Run& run, std::size_t titles) {
    const double n = static_cast<double>(titles);
    std::printf("%s %zu titles, %.2f ms CPU and %.2f ms each, threads at most %d\n", how, titles, 1000.0 * run.cpu / n,
                1000.0 * run.wall / n, run.threads);
  };
  show("one instance per title:", alone, tenth.size());
  show("one instance held:     ", held, list.size());
  std::printf("records that differ between the two: %zu of %zu\n", differ, tenth.size());
  return differ == 0 ? 0 : 1;
}
