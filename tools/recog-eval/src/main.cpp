// recog-eval: decodes a corpus's held-out utterances through the recognizer's public interface
// and prints how many commands were heard as their command, how many outside words were turned
// down, and the confusions.
//
//   recog-eval CORPUS [--data DIR] [--split test|train] [--names] [--list] [--min-commands P] [--min-oov P]
//
// DIR holds "engdata.bin" and "vocabs.bin" (default: the player's committed data) of the trained
// model "english". --names puts
// the held-out names of the "name" utterances into extension list 1000 (with their phones from
// CORPUS/lexicon.txt) and counts "load NAME" heard with the name's text. --min-commands and
// --min-oov (percent) make the exit status 1 when a figure falls below them.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "recog_eval/session.h"
#include "recog_gen/engine_features.h"

namespace {

std::string heardAs(const recog_eval::Heard& h) {
  if (!h.result) return "(nothing)";
  return h.rejected ? "(rejected: " + h.text + ")" : h.text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string corpus, data = RECOG_EVAL_DATA_DIR, split = "test";
  bool names = false, list = false;
  double minCommands = 0, minOov = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    if (args[i] == "--data" && more) data = args[++i];
    else if (args[i] == "--split" && more) split = args[++i];
    else if (args[i] == "--names") names = true;
    else if (args[i] == "--list") list = true;
    else if (args[i] == "--min-commands" && more) minCommands = std::atof(args[++i].c_str());
    else if (args[i] == "--min-oov" && more) minOov = std::atof(args[++i].c_str());
    else if (corpus.empty()) corpus = args[i];
    else corpus.clear(), i = args.size();
  }
  if (corpus.empty()) {
    std::fprintf(stderr,
                 "usage: recog-eval CORPUS [--data DIR] [--split test|train] [--names] [--list] [--min-commands P] "
                 "[--min-oov P]\n");
    return 2;
  }
  std::vector<recog_eval::ManifestRow> rows;
  std::string error;
  if (!recog_eval::readManifest(corpus, &rows, &error)) {
    std::fprintf(stderr, "recog-eval: %s\n", error.c_str());
    return 1;
  }
  recog_eval::Bytes engdata, vocabs;
  recog_eval::Session session;
  if (!recog_eval::readModel(data, &engdata, &vocabs, &error) || !session.open(engdata, vocabs, &error)) {
    std::fprintf(stderr, "recog-eval: %s\n", error.c_str());
    return 1;
  }
  if (names) {
    std::map<std::string, std::string> lexicon = recog_eval::readLexicon(corpus + "/lexicon.txt");
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& r : rows)
      if (r.kind == "name" && r.split == split) {
        const std::string name = r.text.substr(r.text.find(' ') + 1);
        list.emplace_back(name, lexicon[name]);
      }
    std::printf("list 1000: %zu names\n", list.size());
    if (!list.empty() && !session.addNames(list, 'e', &error)) {
      std::fprintf(stderr, "recog-eval: %s\n", error.c_str());
      return 1;
    }
  }

  recog_eval::Figures all;
  std::map<std::string, std::pair<std::size_t, std::size_t>> perCommand;  // right, said
  std::map<std::pair<std::string, std::string>, std::size_t> confusions;
  for (const auto& r : rows) {
    if (r.split != split || (r.kind == "name" && !names)) continue;
    std::vector<std::int16_t> samples;
    if (!recog_gen::readWave(r.file, &samples, &error)) {
      std::fprintf(stderr, "recog-eval: %s\n", error.c_str());
      return 1;
    }
    const recog_eval::Heard h = session.decode(samples);
    const bool right = recog_eval::score(r, h, &all);
    if (list)
      std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\n", right ? "ok" : "WRONG", r.kind.c_str(), r.file.c_str(),
                  r.voice.c_str(), r.noise.c_str(), r.text.c_str(), heardAs(h).c_str());
    if (r.kind == "command") {
      auto& c = perCommand[r.text];
      c.first += right;
      ++c.second;
    }
    if (!right) ++confusions[{r.kind + " '" + r.text + "'", heardAs(h)}];
  }

  std::printf("per command (right / said):\n");
  for (const auto& [text, c] : perCommand) std::printf("  %-24s %3zu / %3zu\n", text.c_str(), c.first, c.second);
  std::printf("confusions (said -> heard, times):\n");
  for (const auto& [k, n] : confusions) std::printf("  %s -> %s  %zu\n", k.first.c_str(), k.second.c_str(), n);
  std::printf("commands heard as their command: %zu of %zu (%.1f %%)\n", all.commandsRight, all.commands,
              100 * all.commandShare());
  std::printf("outside words turned down: %zu of %zu (%.1f %%)\n", all.oovRejected, all.oov, 100 * all.oovShare());
  if (names)
    std::printf("\"load NAME\" heard with the name: %zu of %zu (%.1f %%)\n", all.namesRight, all.names,
                100 * all.nameShare());
  return 100 * all.commandShare() < minCommands || 100 * all.oovShare() < minOov ? 1 : 0;
}
