// The player's committed trained recognizer data on a small held-out set that espeak-ng speaks at
// test time (tools/recog-corpus --small: voices never used in training, in the plain conditions
// the data are measured with: white noise on some, no channel, no level change), decoded through
// the public interface: the command and rejection figures, and a copy of the data whose labeler
// Gaussians carry each other's labels, which must decode commands badly.
//
// RECOG_MODEL_CORPUS=DIR decodes a held-out set spoken before (CTest's fixture speaks one for the
// whole run) instead of speaking one for the program; RECOG_MODEL_DATA=DIR decodes another model's
// "engdata.bin" and "vocabs.bin";
// RECOG_MODEL_MIN_COMMANDS and RECOG_MODEL_MIN_OOV (percent) replace the figures' goals, to try the
// counting on a model that does not reach them. The registered tests set only the first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "miravel/recognizer/layout.h"
#include "tools/recog-eval/session.h"

namespace {

namespace fs = std::filesystem;
using recogeval::Bytes;
using recogeval::Figures;
using recogeval::Heard;

constexpr double kMinCommands = 90;  // percent of commands heard as their command
constexpr double kMinOov = 90;       // percent of outside words turned down

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

bool onPath(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// "engdata.bin" with the feature stage's Gaussians' labels permuted: every Gaussian keeps its place
// and numbers, and stands for another Gaussian's state. False when no image holds the feature stage.
bool shuffleLabels(Bytes& engdata) {
  using namespace miravel::recognizer::layout;
  if (engdata.size() < kCollectionHeaderSize) return false;
  const std::uint32_t blocks = rdU32(&engdata[kCollOffCount]);
  std::size_t at = kCollectionHeaderSize + 8 * std::size_t(blocks);
  for (std::uint32_t i = 0; i < blocks && at <= engdata.size(); ++i) {
    const std::uint32_t size = rdU32(&engdata[kCollectionHeaderSize + 4 * i]);
    std::uint8_t* image = &engdata[at];
    at += pad4(size);
    // The image's text header, then its resource block: id, size, section type, payload.
    const auto header = static_cast<std::size_t>(std::atoi(reinterpret_cast<const char*>(image)));
    if (header + kBlockHeadSize + 0xf0 > size || rdU32(image + header) != kBlkFeatureStage) continue;
    std::uint8_t* payload = image + header + kBlockHeadSize;
    const std::uint32_t count = rdU32(payload + 0x30);
    std::uint8_t* labels = payload + rdU32(payload + 0xec);
    if (count < 2 || labels + 4 * std::size_t(count) > image + size) return false;
    // A fixed Fisher-Yates permutation.
    std::uint32_t x = 20261215;
    for (std::uint32_t k = count - 1; k > 0; --k) {
      x = x * 1103515245u + 12345u;
      const std::uint32_t j = (x >> 8) % (k + 1);
      const std::uint32_t a = rdU32(labels + 4 * k), b = rdU32(labels + 4 * j);
      wrU32(labels + 4 * k, b);
      wrU32(labels + 4 * j, a);
    }
    return true;
  }
  return false;
}

// One model's collections, named for the messages.
struct Model {
  std::string name;
  Bytes engdata;
};

class RecogModel : public ::testing::Test {
 protected:
  // The small held-out set: the one CTest's fixture spoke for the whole run (RECOG_MODEL_CORPUS),
  // or else one spoken once for the test program.
  static void SetUpTestSuite() {
    problem_.clear();
    scratch_ = fs::temp_directory_path() / ("recog-model-" + std::to_string(getpid()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    corpus_ = envOr("RECOG_MODEL_CORPUS", "");
    if (!corpus_.empty()) return;
    corpus_ = scratch_ / "corpus";
    for (const char* tool : {"espeak-ng", "sox", "soxi"})
      if (!onPath(tool)) problem_ += std::string(tool) + " is missing (scripts/setup installs it); ";
    if (!problem_.empty()) return;
    const std::string speak = std::string("'") + RECOG_CORPUS_SCRIPT + "' '" + corpus_.string() +
                              "' --small --conditions plain --jobs 2 >/dev/null";
    if (std::system(speak.c_str()) != 0) problem_ = "recog-corpus could not speak the held-out set: " + speak;
  }
  static void TearDownTestSuite() {
    fs::remove_all(scratch_);
    heard_.clear();
  }

  void SetUp() override {
    ASSERT_TRUE(problem_.empty()) << problem_;
    std::string error;
    ASSERT_TRUE(recogeval::readManifest(corpus_.string(), &rows_, &error)) << error;
    data_ = envOr("RECOG_MODEL_DATA", RECOG_MODEL_DATA_DIR);
    committed_ = {"committed", readFile(data_ / "engdata.bin")};
    ASSERT_FALSE(committed_.engdata.empty()) << data_ / "engdata.bin";
    ASSERT_FALSE(readFile(data_ / "vocabs.bin").empty()) << data_ / "vocabs.bin";
  }

  // The figures of the rows that `pick` takes on the model, and the wrong ones listed. Each
  // utterance is decoded once for the program on each model: the tests share what was heard.
  template <typename Pick>
  Figures decode(const Model& model, Pick pick, std::string* wrong) {
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (pick(rows_[i])) which.push_back(i);
    std::map<std::size_t, Heard>& heard = heard_[model.engdata];
    hearMissing(model, which, &heard);
    Figures f;
    for (std::size_t i : which) {
      const auto it = heard.find(i);
      if (it == heard.end()) continue;  // hearMissing said why
      const auto& row = rows_[i];
      const Heard& h = it->second;
      if (!recogeval::score(row, h, &f))
        *wrong += row.kind + " '" + row.text + "' (" + row.voice + ", " + row.noise + ") -> " +
                  (h.result ? (h.rejected ? "rejected " : "") + h.text : "nothing") + "\n";
    }
    return f;
  }

  // Decodes the rows not heard yet on the model, spread over helper processes that each hold a
  // session (the recognizer runs one in a process): the set costs its decoding's CPU once, in
  // several processes at a time. A session carries the loudness of the utterance it heard last
  // into the next (the normalizer's reference), so each run of rows is heard right after the two
  // rows one session over the whole set would have heard before it: the figures are that session's.
  void hearMissing(const Model& model, const std::vector<std::size_t>& which, std::map<std::size_t, Heard>* heard) {
    std::vector<std::size_t> missing;
    for (std::size_t i : which)
      if (!heard->count(i)) missing.push_back(i);
    if (missing.empty()) return;
    const fs::path engdata = scratch_ / (model.name + ".engdata.bin");
    std::ofstream(engdata, std::ios::binary)
        .write(reinterpret_cast<const char*>(model.engdata.data()), std::streamsize(model.engdata.size()));
    // Runs of consecutive rows, cut into pieces of at most a helper's share; each piece goes to
    // the helper with the fewest rows so far, after the rows heard before it (heard again there,
    // their results unused).
    constexpr std::size_t kHelpers = 8, kHeardBefore = 2;
    const std::size_t share = (missing.size() + kHelpers - 1) / kHelpers;
    struct Helper {
      std::vector<std::size_t> rows;
      std::vector<bool> wanted;
      std::size_t count = 0;
    };
    std::vector<Helper> plan(kHelpers);
    for (std::size_t start = 0; start < missing.size();) {
      std::size_t end = start + 1;
      while (end < missing.size() && end - start < share && missing[end] == missing[end - 1] + 1) ++end;
      Helper& h = *std::min_element(plan.begin(), plan.end(),
                                    [](const Helper& x, const Helper& y) { return x.count < y.count; });
      for (std::size_t before = std::min(kHeardBefore, missing[start]); before > 0; --before) {
        h.rows.push_back(missing[start] - before);
        h.wanted.push_back(false);
      }
      for (std::size_t j = start; j < end; ++j) {
        h.rows.push_back(missing[j]);
        h.wanted.push_back(true);
      }
      h.count += end - start;
      start = end;
    }
    struct Running {
      FILE* pipe;
      fs::path out;
      const Helper& helper;
    };
    std::vector<Running> running;
    for (std::size_t k = 0; k < plan.size(); ++k) {
      if (plan[k].rows.empty()) continue;
      const fs::path out = scratch_ / (model.name + "." + std::to_string(k));
      std::string command = std::string("'") + RECOG_MODEL_DECODE + "' '" + engdata.string() + "' '" +
                            (data_ / "vocabs.bin").string() + "' '" + corpus_.string() + "'";
      for (std::size_t row : plan[k].rows) command += " " + std::to_string(row);
      command += " >'" + out.string() + ".heard' 2>'" + out.string() + ".err'";
      FILE* p = popen(command.c_str(), "r");
      ASSERT_NE(p, nullptr) << command;
      running.push_back({p, out, plan[k]});
    }
    for (const auto& [p, out, h] : running) {
      const int status = pclose(p);
      const Bytes err = readFile(out.string() + ".err");
      EXPECT_EQ(status, 0) << model.name << ": " << std::string(err.begin(), err.end());
      std::ifstream in(out.string() + ".heard");
      std::size_t n = 0;
      for (std::string line; std::getline(in, line) && n < h.rows.size(); ++n) {
        std::istringstream cols(line);
        std::size_t at = 0;
        int result = 0, rejected = 0;
        Heard heardAs;
        cols >> at >> result >> rejected >> heardAs.code;
        cols.ignore(1);
        std::getline(cols, heardAs.text);
        heardAs.result = result != 0;
        heardAs.rejected = rejected != 0;
        EXPECT_EQ(at, h.rows[n]) << model.name << ": " << out << " out of order";
        if (h.wanted[n]) (*heard)[at] = heardAs;
      }
    }
    std::size_t undecoded = 0;
    std::string first;
    for (std::size_t i : missing)
      if (!heard->count(i) && !undecoded++) first = rows_[i].file;
    EXPECT_EQ(undecoded, 0u) << model.name << ": utterances not decoded, the first " << first;
  }

  static fs::path scratch_, corpus_;
  static std::string problem_;
  // What each row was heard as, by model.
  static std::map<Bytes, std::map<std::size_t, Heard>> heard_;
  std::vector<recogeval::ManifestRow> rows_;
  fs::path data_;
  Model committed_;
};

fs::path RecogModel::scratch_;
fs::path RecogModel::corpus_;
std::string RecogModel::problem_;
std::map<Bytes, std::map<std::size_t, Heard>> RecogModel::heard_;

bool anyRow(const recogeval::ManifestRow&) { return true; }
bool commandRow(const recogeval::ManifestRow& row) { return row.kind == "command"; }

TEST_F(RecogModel, HeldOutVoicesAreHeardAndOutsideWordsTurnedDown) {
  const double minCommands = std::atof(envOr("RECOG_MODEL_MIN_COMMANDS", std::to_string(kMinCommands)).c_str());
  const double minOov = std::atof(envOr("RECOG_MODEL_MIN_OOV", std::to_string(kMinOov)).c_str());
  if (minCommands != kMinCommands || minOov != kMinOov)
    std::printf("goals replaced from the environment: %.1f %% commands, %.1f %% outside words\n", minCommands, minOov);
  std::string wrong;
  const Figures f = decode(committed_, anyRow, &wrong);
  ASSERT_GT(f.commands, 40u);  // every plain command in several held-out voices
  ASSERT_GE(f.oov, 20u);
  std::printf(
      "commands heard as their command: %zu of %zu (%.1f %%)\noutside words turned down: %zu of %zu (%.1f %%)\n",
      f.commandsRight, f.commands, 100 * f.commandShare(), f.oovRejected, f.oov, 100 * f.oovShare());
  EXPECT_GE(100 * f.commandShare(), minCommands) << wrong;
  EXPECT_GE(100 * f.oovShare(), minOov) << wrong;
}

TEST_F(RecogModel, ShuffledLabelerLabelsBreakTheCommands) {
  Model shuffled{"shuffled", committed_.engdata};
  ASSERT_TRUE(shuffleLabels(shuffled.engdata)) << "no labeler with labels in engdata.bin";
  ASSERT_NE(shuffled.engdata, committed_.engdata);
  // Only the commands count here: the outside words are left undecoded.
  std::string wrong, ignored;
  const Figures good = decode(committed_, commandRow, &ignored);
  const Figures broken = decode(shuffled, commandRow, &wrong);
  std::printf("commands heard: %.1f %% as committed, %.1f %% with shuffled labels\n", 100 * good.commandShare(),
              100 * broken.commandShare());
  // The committed data hears most commands; with its states' Gaussians mixed up it hears few.
  EXPECT_GE(good.commandShare(), 0.8);
  EXPECT_LE(broken.commandShare(), 0.3) << wrong;
}

}  // namespace
