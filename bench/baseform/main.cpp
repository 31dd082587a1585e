// Song titles through the real createBaseform, which makes and deletes a speech output instance for each:
// CPU and wall time and context switches per title, the most threads alive, whether the threads running after
// all titles are those running before, and whether a second pass gives the same records. The goal: at most
// 1 ms of CPU per title.
//
//   baseform_bench [TITLES]      (default 5000)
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

#include "compat/kernel/sync.h"
#include "compat/wave/wave.h"
#include "miravel/baseform/baseform.h"
#include "miravel/platform/eal.h"

namespace {

constexpr double kGoalCpuMs = 1.0;

// The processor time and the context switches of every thread of the process so far, those ended included.
struct Use {
  double cpu;
  long switches;
};

Use used() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return {static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
              static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6,
          use.ru_nvcsw + use.ru_nivcsw};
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

// The threads alive but for those that ended a routine and wait idle for another; a thread that goes idle or
// ends a moment after its routine is waited for.
int threadsRunning(int before) {
  int running = threadsAlive() - orv::kernel::idleThreads();
  for (int i = 0; i < 100 && running > before; ++i) {
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    running = threadsAlive() - orv::kernel::idleThreads();
  }
  return running;
}

struct Run {
  std::vector<std::string> records;
  double cpu = 0;
  double wall = 0;
  long switches = 0;
  int threads = 0;
};

double wallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

Run make(const std::vector<std::string>& list) {
  static const char kLabeler[] = "30 LABELER EnglishUS           ";
  Run run;
  const Use start = used();
  const double began = wallSeconds();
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
  const Use end = used();
  run.cpu = end.cpu - start.cpu;
  run.switches = end.switches - start.switches;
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
  const int before = threadsAlive() - orv::kernel::idleThreads();
  const Run first = make(list);
  const int after = threadsRunning(before);
  const Run again = make(list);
  ealClose();
  std::size_t differ = 0;
  for (std::size_t i = 0; i < list.size(); ++i) differ += first.records[i] != again.records[i];
  const double n = static_cast<double>(list.size());
  for (const Run* run : {&first, &again}) {
    std::printf(
        "%zu titles, an instance each: %.3f ms CPU and %.3f ms each, %.1f context switches each, threads at "
        "most %d\n",
        list.size(), 1000.0 * run->cpu / n, 1000.0 * run->wall / n, static_cast<double>(run->switches) / n,
        run->threads);
  }
  std::printf("threads running before %d, after %d\n", before, after);
  std::printf("records that differ between the two passes: %zu of %zu\n", differ, list.size());
  const double worst = 1000.0 * std::max(first.cpu, again.cpu) / n;
  std::printf("goal: CPU per title at most %.1f ms: %s\n", kGoalCpuMs, worst <= kGoalCpuMs ? "met" : "NOT met");
  return differ == 0 ? 0 : 1;
}
