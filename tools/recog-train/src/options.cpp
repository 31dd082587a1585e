// recog-train's command line.
#include "tools/recog-train/options.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

#include "compat/base/options.h"
#include "miravel/recognizer/writer/writer.h"

namespace recogtrain {

const char* const kUsage =
    "usage: recog-train CORPUS OUTDIR [--iterations N] [--mixture-iterations N] [--mixtures M] [--threads T] "
    "[--mean-rate R] [--own-variances] [--factor F] [--frame-cost C] [--garbage-penalty P] [--silence-cost S] "
    "[--speech-ranks] [--scaled-detector] [--detector-centres K] [--limit N] [--clusters K] [--groups N] "
    "[--nodes G] [--leaves L] [--beam B] [--leave-out SYNTH] [--sphinx-model DIR] [--gain G] [--draws N] "
    "[--sphinx-top K] [--with-corpus] [--real DIR] [--real-copies N] [--class-durations S] [--narrow-corpus DIR] "
    "[--narrow-real DIR] [--low-hz F] [--high-hz F] [--levels N] [--mismatch Z] [--dialogue DIR] [--dialogue-copies N] "
    "[--pauses] [--grammar FILE] [--variant \"NAME OPTION VALUE...\"]...\n"
    "       recog-train --vocabulary DATA OUTDIR [--grammar FILE]";

namespace {

// The options that take a value, each setting its field of `o` and answering what is wrong with the
// value ("" when nothing is).
using Setter = std::function<std::string(const std::string& option, const std::string& value)>;
// The setters keep references into o, so o must stay alive and in place for as long as the map is
// used.
std::map<std::string, Setter> valuedOptions(Options& o) {
  // v is a reference to the field, so capturing it by reference still points at the field after
  // this lambda has returned; the limits are copied.
  auto whole = [](auto& v, std::int64_t low, std::int64_t high) {
    return [&v, low, high](const std::string& option, const std::string& s) {
      std::string wrong;
      orv::base::readNumberOption(option, "a whole number", s, low, high, &v, &wrong);
      return wrong;
    };
  };
  // The upper limits here and in integer are the largest values a 32-bit unsigned and signed field
  // can hold, so an accepted number is not cut short when stored.
  auto u32 = [&](std::uint32_t& v) { return whole(v, 0, 0xFFFFFFFF); };
  auto size = [&](std::size_t& v) { return whole(v, 0, std::int64_t(1) << 40); };
  auto integer = [&](int& v) { return whole(v, 0, 0x7FFFFFFF); };
  auto real = [](double& v) {
    return [&v](const std::string& option, const std::string& s) {
      std::string wrong;
      orv::base::readRealOption(option, "a number", s, -1e12, 1e12, &v, &wrong);
      return wrong;
    };
  };
  auto text = [](std::string& v) {
    return [&v](const std::string&, const std::string& s) {
      v = s;
      return std::string();
    };
  };
  return {
      {"--iterations", integer(o.iterations)},
      {"--mixture-iterations", integer(o.mixtureIterations)},
      {"--factor", u32(o.factor)},
      {"--garbage-penalty", u32(o.garbagePenalty)},
      {"--frame-cost", u32(o.frameCost)},
      {"--silence-cost", u32(o.silenceCost)},
      {"--beam", u32(o.beam)},
      {"--mixtures", size(o.mixtures)},
      {"--detector-centres", size(o.detectorCentres)},
      {"--limit", size(o.limit)},
      {"--levels", size(o.levels)},
      {"--mismatch", real(o.mismatch)},
      {"--dialogue", text(o.dialogue)},
      {"--dialogue-copies", size(o.dialogueCopies)},
      {"--mean-rate", real(o.meanRate)},
      {"--class-durations", real(o.classDurations)},
      {"--threads", whole(o.threads, 0, 4096)},  // at least one thread: 0 is taken as 1
      {"--clusters", size(o.shape.clusters)},
      {"--groups", size(o.shape.group)},
      {"--nodes", u32(o.shape.nodes)},
      {"--leaves", u32(o.shape.leaves)},
      {"--leave-out", text(o.leaveOut)},
      {"--sphinx-model", text(o.sphinxDir)},
      {"--gain", real(o.gain)},
      {"--draws", size(o.draws)},
      {"--sphinx-top", size(o.top)},
      {"--real", text(o.real)},
      {"--narrow-corpus", text(o.narrowCorpus)},
      {"--narrow-real", text(o.narrowReal)},
      {"--low-hz", real(o.lowHz)},
      {"--high-hz", real(o.highHz)},
      {"--real-copies", whole(o.realCopies, 0, 1 << 20)},  // at least one copy: 0 is taken as 1
      {"--variant",
       [&o](const std::string&, const std::string& s) {
         // Kept as text and checked only at the end of parseOptions, since options later on the
         // command line may still change what a variant is based on.
         o.variants.push_back(s);
         return std::string();
       }},
      {"--grammar", text(o.grammar)},
  };
}

}  // namespace

// Builds a variant's options from base and a line of NAME followed by option and value pairs. out
// is written only on success, so a false return leaves it as it was.
bool variantOf(const Options& base, const std::string& line, Options* out) {
  // Only what is written after training: the states and their alignment stay the base's.
  static const char* const kCosts[] = {"--frame-cost", "--silence-cost", "--class-durations", "--garbage-penalty",
                                       "--factor"};
  const std::vector<std::string> words = miravel::recognizer::writer::lineWords(line);
  // NAME must be a single folder name, so that the variant lands directly inside the base's
  // outdir. A valid line has an odd number of words: "loose --factor 130" has 3, while "loose
  // --factor" has 2 and is refused.
  if (words.empty() || words[0].front() == '-' || words[0].find('/') != std::string::npos || words[0] == "." ||
      words[0] == ".." || words.size() % 2 == 0)
    return false;
  Options v = base;
  v.variants.clear();
  v.outdir = base.outdir + "/" + words[0];
  // Built from the copy, so that the values are written into v and base stays unchanged.
  const auto setters = valuedOptions(v);
  for (std::size_t i = 1; i < words.size(); i += 2) {
    // This test must come before the lookup below, because at() throws on an option the map does
    // not have.
    if (std::find(std::begin(kCosts), std::end(kCosts), words[i]) == std::end(kCosts)) return false;
    if (!setters.at(words[i])(words[i], words[i + 1]).empty()) return false;
  }
  *out = std::move(v);
  return true;
}

// Reads options and paths in any order into a local copy and hands it to out only when everything
// holds. A false return with problem untouched means the form of the line is wrong, and the caller
// then has just the usage to show.
bool parseOptions(const std::vector<std::string>& args, Options* out, std::string* problem) {
  Options o;
  const auto valued = valuedOptions(o);
  const std::map<std::string, bool*> flags = {{"--speech-ranks", &o.speechRanks},
                                              {"--scaled-detector", &o.scaledDetector},
                                              {"--own-variances", &o.ownVariances},
                                              {"--with-corpus", &o.withCorpus},
                                              {"--pauses", &o.pauses},
                                              {"--vocabulary", &o.vocabularyOnly}};
  std::vector<std::string> paths;
  bool trainingOption = false;  // one that only training reads
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (const auto f = flags.find(args[i]); f != flags.end()) {
      *f->second = true;
      // --vocabulary itself does not count, or the check after the loop would refuse every use of
      // it.
      trainingOption = trainingOption || args[i] != "--vocabulary";
    } else if (const auto v = valued.find(args[i]); v != valued.end()) {
      // An option that takes a value stands last, with nothing after it.
      if (i + 1 >= args.size()) return false;
      // The next argument is the value whatever it looks like: "--real --pauses" sets the folder
      // to "--pauses" and leaves that flag unset.
      const std::string wrong = v->second(args[i], args[i + 1]);
      ++i;
      if (!wrong.empty()) {
        if (problem) *problem = wrong;
        return false;
      }
      // i already stands on the value, so the option's name is at i - 1. --grammar is exempt
      // because the vocabulary form accepts it too.
      trainingOption = trainingOption || args[i - 1] != "--grammar";
    } else {
      // An unknown option ends up here as well. Beside CORPUS and OUTDIR it makes a third path,
      // which the count below refuses.
      paths.push_back(args[i]);
    }
  }
  if (paths.size() != 2 || (o.vocabularyOnly && trainingOption)) return false;
  // The final values, outdir above all, must be in o before the variants are checked, since
  // variantOf copies o and puts its folder under that outdir.
  o.threads = std::max(1u, o.threads);
  o.realCopies = std::max<std::size_t>(1, o.realCopies);
  o.corpus = paths[0];
  o.outdir = paths[1];
  // Each variant is checked before the hours of training it follows.
  std::vector<std::string> names;
  for (const auto& line : o.variants) {
    Options v;
    if (!variantOf(o, line, &v)) return false;
    names.push_back(v.outdir);
  }
  // Sorting brings equal folders side by side for adjacent_find. Two variants of one NAME, such as
  // "a --factor 110" and "a --factor 120", would both write into OUTDIR/a, the second over the
  // first, so the command line is refused.
  std::sort(names.begin(), names.end());
  if (std::adjacent_find(names.begin(), names.end()) != names.end()) return false;
  *out = std::move(o);
  return true;
}

}  // namespace recogtrain
