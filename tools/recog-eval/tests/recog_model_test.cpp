// The player's committed trained recognizer data on a small held-out set that espeak-ng speaks at
// test time (tools/recog-corpus --small: voices never used in training, in the plain conditions
// the data are measured with: white noise on some, no channel, no level change), decoded through
// the public interface: the command and rejection figures, and a copy of the data whose labeler
// Gaussians carry each other's labels, which must decode commands badly.
//
// RECOG_MODEL_DATA=DIR decodes another model's "engdata.bin" and "vocabs.bin";
// RECOG_MODEL_MIN_COMMANDS and RECOG_MODEL_MIN_OOV (percent) replace the figures' goals, to try the
// counting on a model that does not reach them. The registered test sets none of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/toneset/engine_features.h"
#include "recog_eval/session.h"

namespace {

namespace fs = std::filesystem;
using recog_eval::Bytes;
using recog_eval::Figures;

constexpr double kMinCommands = 95;  // percent of commands heard as their command
constexpr double kMinOov = 90;       // percent of outside words turned down

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

bool OnPath(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// "engdata.bin" with the feature stage's Gaussians' labels permuted: every Gaussian keeps its place
// and numbers, and stands for another Gaussian's state. False when no image holds the feature stage.
bool ShuffleLabels(Bytes& engdata) {
  using namespace recog_layout;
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

class RecogModel : public ::testing::Test {
 protected:
  // The small held-out set, spoken once for the test program.
  static void SetUpTestSuite() {
    corpus_ = fs::temp_directory_path() / ("recog-model-" + std::to_string(getpid()));
    fs::remove_all(corpus_);
    problem_.clear();
    for (const char* tool : {"espeak-ng", "sox", "soxi"})
      if (!OnPath(tool)) problem_ += std::string(tool) + " is missing (scripts/setup installs it); ";
    if (!problem_.empty()) return;
    const std::string speak = std::string("'") + RECOG_CORPUS_SCRIPT + "' '" + corpus_.string() +
                              "' --small --conditions plain --jobs 2 >/dev/null";
    if (std::system(speak.c_str()) != 0) problem_ = "recog-corpus could not speak the held-out set: " + speak;
  }
  static void TearDownTestSuite() { fs::remove_all(corpus_); }

  void SetUp() override {
    ASSERT_TRUE(problem_.empty()) << problem_;
    std::string error;
    ASSERT_TRUE(recog_eval::readManifest(corpus_.string(), &rows_, &error)) << error;
    const fs::path data = Env("RECOG_MODEL_DATA", RECOG_MODEL_DATA_DIR);
    engdata_ = ReadFile(data / "engdata.bin");
    vocabs_ = ReadFile(data / "vocabs.bin");
    ASSERT_FALSE(engdata_.empty()) << data / "engdata.bin";
    ASSERT_FALSE(vocabs_.empty()) << data / "vocabs.bin";
  }

  // Every utterance of the set decoded on the data; its figures, and the wrong ones listed.
  Figures Decode(const Bytes& engdata, std::string* wrong) {
    recog_eval::Session session;
    std::string error;
    Figures f;
    EXPECT_TRUE(session.open(engdata, vocabs_, &error)) << error;
    if (!error.empty()) return f;
    for (const auto& row : rows_) {
      std::vector<std::int16_t> samples;
      EXPECT_TRUE(miravel::recognizer::toneset::readWave(row.file, &samples, &error)) << error;
      const recog_eval::Heard h = session.decode(samples);
      if (!recog_eval::score(row, h, &f))
        *wrong += row.kind + " '" + row.text + "' (" + row.voice + ", " + row.noise + ") -> " +
                  (h.result ? (h.rejected ? "rejected " : "") + h.text : "nothing") + "\n";
    }
    return f;
  }

  static fs::path corpus_;
  static std::string problem_;
  std::vector<recog_eval::ManifestRow> rows_;
  Bytes engdata_, vocabs_;
};

fs::path RecogModel::corpus_;
std::string RecogModel::problem_;

TEST_F(RecogModel, HeldOutVoicesAreHeardAndOutsideWordsTurnedDown) {
  const double minCommands = std::atof(Env("RECOG_MODEL_MIN_COMMANDS", std::to_string(kMinCommands)).c_str());
  const double minOov = std::atof(Env("RECOG_MODEL_MIN_OOV", std::to_string(kMinOov)).c_str());
  if (minCommands != kMinCommands || minOov != kMinOov)
    std::printf("goals replaced from the environment: %.1f %% commands, %.1f %% outside words\n", minCommands, minOov);
  std::string wrong;
  const Figures f = Decode(engdata_, &wrong);
  ASSERT_GT(f.commands, 40u);  // every plain command in several held-out voices
  ASSERT_GE(f.oov, 20u);
  std::printf(
      "commands heard as their command: %zu of %zu (%.1f %%)\noutside words turned down: %zu of %zu (%.1f %%)\n",
      f.commandsRight, f.commands, 100 * f.commandShare(), f.oovRejected, f.oov, 100 * f.oovShare());
  EXPECT_GE(100 * f.commandShare(), minCommands) << wrong;
  EXPECT_GE(100 * f.oovShare(), minOov) << wrong;
}

TEST_F(RecogModel, ShuffledLabelerLabelsBreakTheCommands) {
  Bytes shuffled = engdata_;
  ASSERT_TRUE(ShuffleLabels(shuffled)) << "no labeler with labels in engdata.bin";
  ASSERT_NE(shuffled, engdata_);
  std::string wrong, ignored;
  const Figures good = Decode(engdata_, &ignored);
  const Figures broken = Decode(shuffled, &wrong);
  std::printf("commands heard: %.1f %% as committed, %.1f %% with shuffled labels\n", 100 * good.commandShare(),
              100 * broken.commandShare());
  // The committed data hears most commands; with its states' Gaussians mixed up it hears few.
  EXPECT_GE(good.commandShare(), 0.8);
  EXPECT_LE(broken.commandShare(), 0.3) << wrong;
}

}  // namespace
