// Steps the recognizer's chain (front end, feature stage, decoder) on one thread over 60 s of
// generated speech-like audio (fixed seed) in utterances of about five seconds, with the command
// grammar and 0, 1000 and 5000 generated song names committed to list 1000. Prints the real-time
// factor, each module's share of the time and the longest single step.
// Target: at most 0.01 of real time on one core with 5000 names at the default beam. Times are
// the thread's processor time.
//   recognizer_bench [SECONDS] [--trained [DIR]]
// By default the data are a small generated model and grammar. --trained runs the player's trained
// data instead (DIR: "engdata.bin", "vocabs.bin" and "lexicon.txt"; default miravel/app/data); its
// song names are pairs of the lexicon's words, in the model's own phones.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "engine/engine_api.h"
#include "miravel/recognizer/edu.h"
#include "miravel/recognizer/writer/writer.h"
#include "tools/recog-eval/session.h"
#include "vocab/vocab.h"

namespace {

constexpr int kRate = 11025;

// Processor time of this thread, so that other work on the machine does not count.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

const char* kEngdata =
    "collection 1\nengdata m1 14 8192\nfrontend 13\nspeechdetector 14\nnormalizer 14\nmodel 32\n"
    "featurestage 14 8\ndecoder\n";
const char* kVocabs =
    "collection 2\nblock 1000 vocabset m1 M\n  networks 1\n  vocab 1 commands\n"
    "    words play stop next back shuffle repeat louder softer pause resume\n"
    "    annotations 1000 1001 1002 1003 1004 1005 1008 1009 1010 1011\n    extension 1000\n  end\nend\n";

struct Rng {
  std::uint32_t x;
  std::uint32_t next() {
    x = x * 1103515245u + 12345u;
    return (x >> 16) & 0x7FFF;
  }
  double unit() { return next() / 32768.0; }
};

// Voiced stretches with a drifting pitch and two moving resonances, pauses of low noise.
std::vector<std::int16_t> speechLike(int seconds, std::uint32_t seed) {
  Rng r{seed};
  std::vector<std::int16_t> pcm;
  const std::size_t total = static_cast<std::size_t>(seconds) * kRate;
  double phase = 0;
  while (pcm.size() < total) {
    const int voiced = static_cast<int>(kRate * (0.4 + 1.2 * r.unit()));
    const double f0 = 100 + 120 * r.unit(), f1 = 300 + 500 * r.unit(), f2 = 900 + 1500 * r.unit();
    for (int i = 0; i < voiced && pcm.size() < total; ++i) {
      const double f = f0 * (1 + 0.1 * std::sin(i / 2000.0));
      phase += 2 * 3.14159265358979 * f / kRate;
      double v = 0;
      for (int h = 1; h <= 12; ++h) {
        const double hz = h * f;
        const double gain = 1.0 / (1 + std::pow((hz - f1) / 120, 2)) + 0.6 / (1 + std::pow((hz - f2) / 200, 2));
        v += gain * std::sin(h * phase);
      }
      pcm.push_back(static_cast<std::int16_t>(std::lround(5000 * v + (static_cast<int>(r.next() % 41) - 20))));
    }
    const int pause = static_cast<int>(kRate * (0.15 + 0.35 * r.unit()));
    for (int i = 0; i < pause && pcm.size() < total; ++i)
      pcm.push_back(static_cast<std::int16_t>(static_cast<int>(r.next() % 61) - 30));
  }
  return pcm;
}

miravel::recognizer::writer::Bytes collection(const char* description) {
  miravel::recognizer::writer::Bytes out;
  std::string error;
  if (!miravel::recognizer::writer::fromDescription(description, out, error)) {
    std::fprintf(stderr, "recognizer_bench: %s\n", error.c_str());
    std::exit(1);
  }
  return out;
}

struct Run {
  double seconds = 0, longest = 0, byKind[4] = {};
  std::int32_t results = 0;
};

// What the chain runs on: the two collections, and the phones of the words song names are made of
// (none: names of random phones of the generated model).
struct Data {
  miravel::recognizer::writer::Bytes engdata, vocabs;
  std::vector<std::string> words;
};

Data generatedData() { return {collection(kEngdata), collection(kVocabs), {}}; }

Data trainedData(const std::string& dir) {
  Data d;
  std::string error;
  if (!recogeval::readModel(dir, &d.engdata, &d.vocabs, &error)) {
    std::fprintf(stderr, "recognizer_bench: %s\n", error.c_str());
    std::exit(1);
  }
  for (const auto& [word, phones] : recogeval::readLexicon(dir + "/lexicon.txt"))
    if (!phones.empty()) d.words.push_back(phones);
  if (d.words.empty()) {
    std::fprintf(stderr, "recognizer_bench: no words in %s/lexicon.txt\n", dir.c_str());
    std::exit(1);
  }
  return d;
}

// The phones of song name n: three to seven random phones of the generated model's 31 speech
// phones, or two of the lexicon's words.
std::vector<std::uint16_t> songName(const Data& data, Rng& r) {
  std::vector<std::uint16_t> phones;
  if (data.words.empty()) {
    const int count = 3 + static_cast<int>(r.next() % 5);
    for (int k = 0; k < count; ++k) phones.push_back(static_cast<std::uint16_t>(1 + r.next() % 31));
    phones.push_back(0xFFFF);
    return phones;
  }
  const std::string text = data.words[r.next() % data.words.size()] + " " + data.words[r.next() % data.words.size()];
  std::int32_t count = 0;
  if (vocabMngrTrStrToIndxs(text.c_str(), &count, nullptr) != 0 || count <= 0) {
    std::fprintf(stderr, "recognizer_bench: the model has no phones for '%s'\n", text.c_str());
    std::exit(1);
  }
  phones.resize(static_cast<std::size_t>(count));
  vocabMngrTrStrToIndxs(text.c_str(), &count, phones.data());
  return phones;
}

Run runOnce(const Data& data, int names, const std::vector<std::int16_t>& pcm) {
  const miravel::recognizer::writer::Bytes& engdata = data.engdata;
  const miravel::recognizer::writer::Bytes& vocabs = data.vocabs;
  const void* images[11] = {};
  std::uint32_t sizes[11] = {};
  for (std::uint32_t i = 0; i < 10; ++i) {
    void* block = nullptr;
    eduGetBlockByIDInBuffer(engdata.data(), static_cast<std::uint32_t>(engdata.size()), 200 + i, &sizes[i], &block);
    images[i] = block;
  }
  EseResourceTable table;
  char* kept = nullptr;
  if (eseBuildResourceTable(images, sizes, 1023, &table, &kept) != 0) std::exit(1);
  std::free(kept);
  const std::int32_t task = eseOpen(nullptr);
  const std::int32_t service = eseInstallRecognitionService(task, &table);
  const std::int32_t audio = eseRequestInputAudio(task, &table);
  if (service <= 0 || audio <= 0 || serviceConnectAudio(audio, service) != 0) std::exit(1);
  static std::int32_t results = 0;
  results = 0;
  recognitionRegisterResultListener(
      service, [](std::int32_t, std::int32_t, std::int32_t, std::int32_t, const void*, std::int32_t) { ++results; });
  void* setBlock = nullptr;
  std::uint32_t setSize = 0;
  eduGetBlockByIDInBuffer(vocabs.data(), static_cast<std::uint32_t>(vocabs.size()), 1000, &setSize, &setBlock);
  const auto* bytes = static_cast<const std::uint8_t*>(setBlock);
  const auto header = static_cast<std::uint32_t>(std::stoul(std::string(bytes, bytes + 4)));
  const std::int32_t set = vocabMngrRegisterSet(bytes + header, setSize - header);
  if (set < 0 || vocabMngrInitializeAddBaseform(&table) != 0) std::exit(1);
  Rng r{1234};
  for (int n = 0; n < names; ++n) {
    const std::vector<std::uint16_t> phones = songName(data, r);
    std::int32_t word = 0;
    vocabMngrAddBaseform(set, 1000, phones.data(), &word);
  }
  if (vocabMngrCommit() != 0 || recognitionInstallVocab(service, set, 1) != 0 ||
      recognitionEnableVocab(service, set, 1) != 0) {
    std::fprintf(stderr, "recognizer_bench: the vocabulary does not install\n");
    std::exit(1);
  }

  Run run;
  EseScheduler* scheduler = EseEngine::get().scheduler();
  auto drain = [&] {
    while (EseModule* m = scheduler->choose(task)) {
      const double t0 = cpuSeconds();
      m->process();
      const double s = cpuSeconds() - t0;
      run.seconds += s;
      run.longest = std::max(run.longest, s);
      if (m->kind() >= ESE_FRONT_END && m->kind() <= ESE_ACBF_DECODER) run.byKind[m->kind() - 1] += s;
    }
  };
  const std::size_t utterance = 5 * kRate, chunk = kRate / 10;
  for (std::size_t start = 0; start < pcm.size(); start += utterance) {
    serviceOn(service);
    audioInMicOn(audio);
    drain();
    for (std::size_t i = start; i < std::min(pcm.size(), start + utterance); i += chunk) {
      const auto n = static_cast<std::int32_t>(std::min(chunk, pcm.size() - i));
      audioInPcmPutDi(audio, &pcm[i], n);
      audioInPcmReady(audio);
      drain();
    }
    serviceOff(service);
    drain();
    audioInMicOff(audio);
    drain();
  }
  run.results = results;
  recognitionUninstallVocab(service, set, 1);
  serviceDisconnectAudio(audio, service);
  vocabMngrUnregisterSet(set);
  eseClose(task);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  bool trained = false;
  std::string dir = RECOGNIZER_BENCH_DATA_DIR;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--trained") {
      trained = true;
      if (i + 1 < argc && argv[i + 1][0] != '-') dir = argv[++i];
    } else {
      seconds = std::atoi(argv[i]);
      if (seconds <= 0) {
        std::fprintf(stderr, "usage: recognizer_bench [SECONDS>0] [--trained [DIR]]\n");
        return 2;
      }
    }
  }
  const Data data = trained ? trainedData(dir) : generatedData();
  const std::vector<std::int16_t> pcm = speechLike(seconds, 20260);
  std::printf("%d s of generated speech-like audio, one thread, %s; target: real-time factor <= 0.01 with 5000 names\n",
              seconds, trained ? ("the trained data of " + dir).c_str() : "a generated model");
  std::printf("%6s %12s %10s %10s %10s %14s %8s\n", "names", "real time", "front end", "features", "decoder",
              "longest step", "results");
  for (int names : {0, 1000, 5000}) {
    const Run r = runOnce(data, names, pcm);
    const double share = r.seconds > 0 ? 100.0 / r.seconds : 0;
    std::printf("%6d %12.5f %9.1f%% %9.1f%% %9.1f%% %11.3f ms %8d\n", names, r.seconds / seconds, r.byKind[0] * share,
                r.byKind[1] * share, r.byKind[2] * share, r.longest * 1000, r.results);
  }
  return 0;
}
