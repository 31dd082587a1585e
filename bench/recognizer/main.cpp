// Steps the recognizer's chain (front end, feature stage, decoder) on one thread over 60 s of
// generated speech-like audio (fixed seed) in utterances of about five seconds, with the command
// grammar and 0, 1000 and 5000 generated song names committed to list 1000: an engine set up
// through the recognizer's interface and run by hand (inspect.h). Prints the real-time factor,
// each module's share of the time and the longest single step.
// Target: at most 0.01 of real time on one core with 5000 names at the default beam. Times are
// the processor time of the modules' steps.
//   recognizer_bench [SECONDS] [--trained [DIR]]
// By default the data are a small generated model and grammar. --trained runs the player's trained
// data instead (DIR: "engdata.bin", "vocabs.bin" and "lexicon.txt"; default miravel/app/data); its
// song names are pairs of the lexicon's words, in the model's own phones.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "miravel/recognizer/edu.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/inspect.h"
#include "miravel/recognizer/reco.h"
#include "miravel/recognizer/vmgr.h"
#include "miravel/recognizer/writer/writer.h"
#include "tools/recog-eval/session.h"

namespace {

constexpr int kRate = 11025;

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

// Song name n as a baseform record: three to seven random phones of the generated model's 31
// speech phones (form 0: phone numbers), or two of the lexicon's words (form 1: phone text).
std::vector<std::uint8_t> songName(const Data& data, char language, Rng& r) {
  std::vector<std::uint8_t> record = {kBaseformMagic & 0xFF, kBaseformMagic >> 8, static_cast<std::uint8_t>(language),
                                      0};
  auto u32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) record.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  if (data.words.empty()) {
    std::vector<std::uint16_t> phones;
    const int count = 3 + static_cast<int>(r.next() % 5);
    for (int k = 0; k < count; ++k) phones.push_back(static_cast<std::uint16_t>(1 + r.next() % 31));
    phones.push_back(0xFFFF);
    u32(1);
    u32(static_cast<std::uint32_t>(4 + 2 * phones.size()));
    u32(0);
    for (std::uint16_t p : phones)
      record.insert(record.end(), {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8)});
    return record;
  }
  const std::string text = data.words[r.next() % data.words.size()] + " " + data.words[r.next() % data.words.size()];
  record[3] = 1;
  u32(1);
  u32(static_cast<std::uint32_t>(text.size() + 1));
  record.insert(record.end(), text.begin(), text.end());
  record.push_back(0);
  return record;
}

// The first letter of the acoustic model's name in lower case, as baseform records carry it: the
// third word of a resource image's header ("LENGTH TYPE MODEL VERSION ...").
char modelLetter(const void* image, std::uint32_t size) {
  std::istringstream header(std::string(static_cast<const char*>(image), std::min<std::uint32_t>(size, 100)));
  std::string length, type, model;
  header >> length >> type >> model;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(model.empty() ? '-' : model[0])));
}

void fail(const std::string& call, std::uint32_t rc) {
  std::fprintf(stderr, "recognizer_bench: %s answered %u\n", call.c_str(), rc);
  std::exit(1);
}

int gResults = 0;
int onResult(std::uint32_t, std::uint32_t, EsrVocabSetHandle, std::uint32_t, EsrPhraseHandle, void*) {
  ++gResults;
  return 0;
}

// The player's engine with the command vocabulary and `names` song names in list 1000, run by
// hand on this thread: each utterance is listened to, its samples queued in tenths of a second
// with the engine's steps run between them, and stopped.
Run runOnce(const Data& data, int names, const std::vector<std::int16_t>& pcm) {
  const miravel::recognizer::writer::Bytes& engdata = data.engdata;
  const miravel::recognizer::writer::Bytes& vocabs = data.vocabs;
  EsrInitData init;
  init.ulMask = 1023;
  for (std::uint32_t i = 0; i < 10; ++i) {
    void* block = nullptr;
    eduGetBlockByIDInBuffer(engdata.data(), static_cast<std::uint32_t>(engdata.size()), 200 + i, &init.ulSizes[i],
                            &block);
    init.pImages[i] = block;
  }
  // The microphone's rate is the front end's (the generated audio is heard at it).
  const EsrPcmAttrs attrs{recogeval::sampleRate(engdata), 16, 1};
  std::uint32_t engine = 0;
  if (std::uint32_t rc = esrCreate(&engine, &init, &attrs, nullptr)) fail("esrCreate", rc);
  if (std::uint32_t rc = esrRecoInitialize(engine)) fail("esrRecoInitialize", rc);
  void* setBlock = nullptr;
  std::uint32_t setSize = 0;
  eduGetBlockByIDInBuffer(vocabs.data(), static_cast<std::uint32_t>(vocabs.size()), 1000, &setSize, &setBlock);
  EsrVocabSetHandle set = -1;
  if (int rc = esrVmgrRegisterVocabSet(setBlock, setSize, &set)) fail("esrVmgrRegisterVocabSet", rc);
  const char language = modelLetter(init.pImages[0], init.ulSizes[0]);
  Rng r{1234};
  for (int n = 0; n < names; ++n) {
    const std::vector<std::uint8_t> record = songName(data, language, r);
    const EsrBaseformInfo info{nullptr, 0, 0};
    if (int rc = esrVmgrAddBaseformToList(set, 1000, &info, record.data(), static_cast<std::uint32_t>(record.size())))
      fail("esrVmgrAddBaseformToList", rc);
  }
  if (names > 0) {
    if (int rc = esrVmgrCommitBaseformChanges()) fail("esrVmgrCommitBaseformChanges", rc);
  }
  if (std::uint32_t rc = esrRecoRegisterVocab(engine, set, 1, onResult, nullptr)) fail("esrRecoRegisterVocab", rc);
  if (std::uint32_t rc = esrRecoEnableVocab(engine, set, 1)) fail("esrRecoEnableVocab", rc);

  Run run;
  gResults = 0;
  auto drain = [&] {
    for (;;) {
      std::uint32_t kind = 0;
      double s = 0;
      esrInspectStep(engine, &kind, &s);
      esrInspectPause(engine);
      if (kind == 0) return;
      run.seconds += s;
      run.longest = std::max(run.longest, s);
      if (kind >= 1 && kind <= 4) run.byKind[kind - 1] += s;
    }
  };
  const std::size_t utterance = 5 * kRate, chunk = kRate / 10;
  for (std::size_t start = 0; start < pcm.size(); start += utterance) {
    // Audio mode 1: the samples come without the audio callback being asked.
    if (std::uint32_t rc = esrRecoStartListening(engine, 1)) fail("esrRecoStartListening", rc);
    drain();
    for (std::size_t i = start; i < std::min(pcm.size(), start + utterance); i += chunk) {
      const auto n = static_cast<std::uint32_t>(std::min(chunk, pcm.size() - i));
      std::uint32_t used = 0;
      esrEnqueuePCM(engine, &pcm[i], 2 * n, &used);
      drain();
    }
    if (std::uint32_t rc = esrRecoStopListening(engine)) fail("esrRecoStopListening", rc);
    drain();
  }
  run.results = gResults;
  esrRecoUnregisterVocab(engine, set, 1, nullptr);
  esrVmgrUnregisterVocabSet(set, nullptr);
  esrRecoUninitialize(engine);
  esrDestroy(engine, nullptr);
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
