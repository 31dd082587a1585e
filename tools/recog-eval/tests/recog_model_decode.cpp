// recog_model_decode: the RecogModel tests' helper. The recognizer runs one session in a process,
// so the tests spread a set's utterances over several of these, each with a session of its own.
//
//   recog_model_decode ENGDATA VOCABS CORPUS INDEX...
//
// Decodes the manifest rows INDEX... (counted from 0, in CORPUS/manifest.tsv's order) on the
// collections ENGDATA and VOCABS and prints one line for each, in the order given:
// index, a result came (0/1), it was rejected (0/1), the command code and the phrase's text,
// tab-separated. Exits 1 with a message when a file cannot be read or the session cannot open.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "miravel/recognizer/toneset/engine_features.h"
#include "tools/recog-eval/session.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: recog_model_decode ENGDATA VOCABS CORPUS INDEX...\n");
    return 2;
  }
  auto read = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    return recogeval::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const recogeval::Bytes engdata = read(argv[1]), vocabs = read(argv[2]);
  std::vector<recogeval::ManifestRow> rows;
  std::string error;
  if (engdata.empty() || vocabs.empty()) error = std::string("cannot read ") + argv[1] + " or " + argv[2];
  if (error.empty()) recogeval::readManifest(argv[3], &rows, &error);
  recogeval::Session session;
  if (error.empty()) session.open(engdata, vocabs, &error);
  for (int i = 4; i < argc && error.empty(); ++i) {
    char* end = nullptr;
    const unsigned long at = std::strtoul(argv[i], &end, 10);
    if (*end || at >= rows.size()) {
      error = std::string("no manifest row ") + argv[i];
      break;
    }
    std::vector<std::int16_t> samples;
    if (!miravel::recognizer::toneset::readWave(rows[at].file, &samples, &error)) break;
    const recogeval::Heard h = session.decode(samples);
    std::printf("%lu\t%d\t%d\t%d\t%s\n", at, h.result ? 1 : 0, h.rejected ? 1 : 0, static_cast<int>(h.code),
                h.text.c_str());
  }
  if (!error.empty()) {
    std::fprintf(stderr, "recog_model_decode: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
