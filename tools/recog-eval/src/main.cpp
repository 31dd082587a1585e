// recog-eval: decodes a corpus's held-out utterances through the recognizer's public interface
// and prints how many commands were heard as their command, how many outside words were turned
// down, and the confusions.
//
//   recog-eval CORPUS [--data DIR] [--split test|train] [--synth NAME] [--names] [--list] [--sweep]
//             [--min-commands P] [--min-oov P]
//
// --synth decodes every utterance of one synthesizer, whatever its split (for data trained
// without that synthesizer's voices): its commands said alone and its outside words. The figures
// are also printed by synthesizer, by kind of added noise and by channel. DIR holds "engdata.bin"
// and "vocabs.bin" (default: the player's committed data) of the trained model "english". --names
// puts the held-out names of the "name" utterances into extension list 1000 (with their phones
// from CORPUS/lexicon.txt) and counts "load NAME" heard with the name's text; --speech-names does
// the same with the names' phones from the speech output, as the player makes song names'
// (recog-corpus --demo-songs: the demo root's songs). --min-commands and
// --min-oov (percent) make the exit status 1 when a figure falls below them. --sweep also prints
// the figures the same utterances would give at other rejection factors (each result's costs
// judged again by the decoder's rule) and the commands whose best path was right, rejected or
// not: what no factor can better; then what a factor chosen in hindsight gives for the whole set,
// for each voice alone and for each voice in each noise alone (judged against --min-commands and
// --min-oov, 90 % each when not given): what a rejection score made independent of the voice (a
// threshold that moves with it) would give at best for each voice. --list also gives the factor from which each result
// would be accepted.
//
// --real, --left-out and --pocketsphinx print the four figures of a model instead, side by side with
// pocketsphinx's (pocketsphinx-en-us on the same audio, among the same phrases: beside a garbage
// loop of its filler words, and beside one of its speech phones (weighing the smallest power of ten
// that turns down 90 % of CORPUS's held-out espeak-ng outside words, chosen once and kept in
// CORPUS/phone-loop-weight.txt), each turning down what it takes;
// and its forced choice among the phrases alone): (a) each set of people's recordings (REALDIR, from
// recog-corpus --real) recognised among its own words as a name list (their baseforms from the
// speech output, as the player makes song names'), (b) the same recordings and other languages' turned down by the
// command grammar, (c) the commands and outside words of each synthesizer SYNTH decoded with DIR
// (data trained without it), and (d) the held-out espeak-ng voices of CORPUS; (c) and (d) with the
// commands whose best path was right and the median factors from which each voice's right
// commands and outside words would be accepted. --narrow-corpus and --narrow-real give the same
// corpus and real-voice set through the narrow band (recog-corpus --narrow-band): every figure
// again on them. --list then prints each real-voice recording. --source SOURCE limits (a) to one
// people's source (e.g. real-warzone, for a model trained without it) and leaves out (c), (d) and
// pocketsphinx's (b), which no model changes.
//
// --levels with --synth NAME (a synthesizer's commands and outside words of CORPUS), or --source
// SOURCE (a people's set's source, e.g. real-warzone: its words as a name list of its own words,
// its outside recordings against the commands), decodes the same rows as recorded, 12 dB quieter,
// 3 dB louder, and with lead-ins of 0.1 and 1.0 s of each file's own background before its speech,
// each in a fresh session, and prints what each hears and the spread; then how many answers the
// same rows decoded as recorded in the reverse order change (the energy reference an utterance
// starts from is the loudest frame of the one before).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "compat/base/hosttext.h"
#include "compat/base/options.h"
#include "compat/base/tool.h"
#include "miravel/recognizer/toneset/engine_features.h"
#include "report.h"
#include "tools/recog-eval/session.h"
#include "tools/recog-eval/speech_names.h"

namespace {

// Text of the corpus (its manifest's fields, the names heard) as a row or field of the listing shows it.
std::string shown(const std::string& text) { return orv::base::shownText(text); }

std::string heardAs(const recogeval::Heard& h) {
  if (!h.result) return "(nothing)";
  return h.rejected ? "(rejected: " + shown(h.text) + ")" : shown(h.text);
}

// The figures at other rejection factors, and the commands whose best path was right.
void printSweep(const std::vector<recogeval::Decoded>& decoded, double commandGoal, double oovGoal) {
  recogeval::Figures open;
  for (const auto& [row, h] : decoded) {
    recogeval::Heard any = h;
    any.rejected = false;
    recogeval::score(*row, any, &open);
  }
  std::printf("commands whose best path was their command (no rejection): %.1f %% of %zu\n", 100 * open.commandShare(),
              open.commands);
  std::printf("at other factors (commands heard / outside words turned down):\n");
  for (std::uint32_t factor = 100; factor <= 200; factor += 4) {
    recogeval::Figures f;
    for (const auto& [row, h] : decoded) {
      recogeval::Heard at = h;
      at.rejected = !recogeval::acceptedAt(h, factor);
      recogeval::score(*row, at, &f);
    }
    std::printf("  factor %3u: %5.1f %% / %5.1f %%\n", factor, 100 * f.commandShare(), 100 * f.oovShare());
  }
  using Group = std::string (*)(const recogeval::ManifestRow&);
  const std::pair<const char*, Group> groups[] = {
      {"the whole set", [](const recogeval::ManifestRow&) { return std::string(); }},
      {"each voice", [](const recogeval::ManifestRow& r) { return r.voice; }},
      {"each voice in each noise", [](const recogeval::ManifestRow& r) { return r.voice + " " + r.noise; }},
  };
  std::printf("a factor chosen in hindsight for (commands heard / outside words turned down):\n");
  for (const auto& [name, group] : groups) {
    const recogeval::Figures f = recogeval::hindsight(decoded, group, commandGoal, oovGoal);
    std::printf("  %-26s %5.1f %% / %5.1f %%\n", name, 100 * f.commandShare(), 100 * f.oovShare());
  }
}

}  // namespace

namespace {

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string corpus, data = RECOG_EVAL_DATA_DIR;
  recogeval::Selection pick;
  bool list = false, sweep = false, speechNames = false;
  double minCommands = 0, minOov = 0;
  recogeval::ReportRequest report;
  bool reporting = false, levels = false;
  std::string source;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    if (args[i] == "--data" && more) data = args[++i];
    else if (args[i] == "--split" && more) pick.split = args[++i];
    else if (args[i] == "--synth" && more) pick.synth = args[++i];
    else if (args[i] == "--names") pick.names = true;
    else if (args[i] == "--speech-names") pick.names = speechNames = true;
    else if (args[i] == "--list") list = true;
    else if (args[i] == "--levels") levels = true;
    else if (args[i] == "--source" && more) source = report.source = args[++i];
    else if (args[i] == "--sweep") sweep = true;
    else if ((args[i] == "--min-commands" || args[i] == "--min-oov") && more) {
      if (std::string wrong; !orv::base::readRealOption(args[i], "a percentage", args[i + 1], 0, 100,
                                                        args[i] == "--min-oov" ? &minOov : &minCommands, &wrong)) {
        std::fprintf(stderr, "recog-eval: %s\n", wrong.c_str());
        return 2;
      }
      ++i;
    } else if (args[i] == "--real" && more) report.real = args[++i], reporting = true;
    else if (args[i] == "--narrow-real" && more) report.narrowReal = args[++i], reporting = true;
    else if (args[i] == "--narrow-corpus" && more) report.narrowCorpus = args[++i], reporting = true;
    else if (args[i] == "--left-out" && more && args[i + 1].find('=') != std::string::npos) {
      const std::string& v = args[++i];
      report.leftOut.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
      reporting = true;
    } else if (args[i] == "--pocketsphinx") report.pocketsphinx = reporting = true;
    else if (corpus.empty()) corpus = args[i];
    else corpus.clear(), i = args.size();
  }
  if (corpus.empty()) {
    std::fprintf(
        stderr,
        "usage: recog-eval CORPUS [--data DIR] [--split test|train] [--synth NAME] [--names] [--speech-names] [--list] "
        "[--sweep] [--min-commands P] [--min-oov P]\n"
        "       recog-eval CORPUS [--data DIR] [--real REALDIR] [--left-out SYNTH=DIR]... [--pocketsphinx] "
        "[--narrow-corpus DIR] [--narrow-real DIR] [--source SOURCE] [--list]\n"
        "       recog-eval CORPUS [--data DIR] --levels (--synth NAME | --source SOURCE)\n");
    return 2;
  }
  if (levels) {
    std::printf("level and lead-in, %s:\n", shown(!source.empty() ? source : pick.synth).c_str());
    return recogeval::printLevels({corpus, data, pick.synth, source}) ? 0 : 1;
  }
  if (!source.empty() && !reporting) {
    std::fprintf(stderr, "recog-eval: --source goes with --levels or --real\n");
    return 2;
  }
  if (reporting) {
    report.corpus = corpus;
    report.data = data;
    report.list = list;
    if (report.pocketsphinx) recogeval::endOnSignals();
    return recogeval::printReport(report) ? 0 : 1;
  }
  std::vector<recogeval::ManifestRow> rows;
  std::string error;
  if (!recogeval::readManifest(corpus, &rows, &error)) {
    std::fprintf(stderr, "recog-eval: %s\n", shown(error).c_str());
    return 1;
  }
  recogeval::Bytes engdata, vocabs;
  recogeval::Session session;
  if (!recogeval::readModel(data, &engdata, &vocabs, &error) || !session.open(engdata, vocabs, &error)) {
    std::fprintf(stderr, "recog-eval: %s\n", shown(error).c_str());
    return 1;
  }
  if (pick.names) {
    std::map<std::string, std::string> lexicon = recogeval::readLexicon(corpus + "/lexicon.txt");
    std::vector<std::pair<std::string, std::string>> list;
    for (const auto& r : rows)
      if (r.kind == "name" && selected(r, pick)) {
        const std::string name = r.text.substr(r.text.find(' ') + 1);
        list.emplace_back(name, lexicon[name]);
      }
    std::printf("list 1000: %zu names\n", list.size());
    if (speechNames) {
      // The names' phones from the speech output, as the player makes song names'.
      std::vector<std::string> names, refused;
      for (const auto& [name, phones] : list)
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      std::vector<std::pair<std::string, recogeval::Bytes>> records;
      if (!recogeval::speechBaseforms(engdata, names, &records, &refused, &error) ||
          !session.addRecords(records, &error)) {
        std::fprintf(stderr, "recog-eval: %s\n", shown(error).c_str());
        return 1;
      }
      for (const auto& name : refused)
        std::printf("  (the speech output gives no phones for '%s')\n", shown(name).c_str());
    } else if (!list.empty() && !session.addNames(list, 'e', &error)) {
      std::fprintf(stderr, "recog-eval: %s\n", shown(error).c_str());
      return 1;
    }
  }

  recogeval::Figures all;
  // The same figures by synthesizer, by kind of added noise and by channel.
  std::map<std::string, recogeval::Figures> bySynth, byNoise, byChannel;
  std::map<std::string, std::pair<std::size_t, std::size_t>> perCommand;  // right, said
  std::map<std::pair<std::string, std::string>, std::size_t> confusions;
  std::vector<recogeval::Decoded> decoded;
  for (const auto& r : rows) {
    if (!selected(r, pick)) continue;
    std::vector<std::int16_t> samples;
    if (!miravel::recognizer::toneset::readWave(r.file, &samples, &error, recogeval::sampleRate(engdata))) {
      std::fprintf(stderr, "recog-eval: %s\n", shown(error).c_str());
      return 1;
    }
    const recogeval::Heard h = session.decode(samples);
    const bool right = recogeval::score(r, h, &all);
    if (!r.synth.empty()) {
      recogeval::score(r, h, &bySynth[r.synth]);
      recogeval::score(r, h, &byNoise[r.noise.substr(0, r.noise.find(':'))]);
      recogeval::score(r, h, &byChannel[r.channel]);
    }
    if (list)
      std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", right ? "ok" : "WRONG", shown(r.kind).c_str(),
                  shown(r.file).c_str(), shown(r.voice).c_str(), shown(r.noise).c_str(), shown(r.text).c_str(),
                  heardAs(h).c_str(), recogeval::criticalFactor(h).c_str());
    if (sweep) decoded.emplace_back(&r, h);
    if (r.kind == "command") {
      auto& c = perCommand[r.text];
      c.first += right;
      ++c.second;
    }
    if (!right) ++confusions[{r.kind + " '" + r.text + "'", heardAs(h)}];
  }

  std::printf("per command (right / said):\n");
  for (const auto& [text, c] : perCommand) std::printf("  %-24s %3zu / %3zu\n", shown(text).c_str(), c.first, c.second);
  std::printf("confusions (said -> heard, times):\n");
  for (const auto& [k, n] : confusions) std::printf("  %s -> %s  %zu\n", shown(k.first).c_str(), k.second.c_str(), n);
  std::printf("by synthesizer, added noise and channel:\n");
  for (const auto* by : {&bySynth, &byNoise, &byChannel})
    for (const auto& [name, f] : *by)
      std::printf("  %-18s commands %5.1f %% of %4zu, outside words turned down %5.1f %% of %4zu\n",
                  shown(name).c_str(), 100 * f.commandShare(), f.commands, 100 * f.oovShare(), f.oov);
  std::printf("commands heard as their command: %zu of %zu (%.1f %%)\n", all.commandsRight, all.commands,
              100 * all.commandShare());
  std::printf("outside words turned down: %zu of %zu (%.1f %%)\n", all.oovRejected, all.oov, 100 * all.oovShare());
  if (pick.names)
    std::printf("\"load NAME\" heard with the name: %zu of %zu (%.1f %%)\n", all.namesRight, all.names,
                100 * all.nameShare());
  if (sweep) printSweep(decoded, minCommands > 0 ? minCommands / 100 : 0.9, minOov > 0 ? minOov / 100 : 0.9);
  return 100 * all.commandShare() < minCommands || 100 * all.oovShare() < minOov ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  orv::base::startTool();
  return orv::base::endTool(run(argc, argv));
}
