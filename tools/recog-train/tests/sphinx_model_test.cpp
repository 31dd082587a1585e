// Reading a pocketsphinx model's context-independent states from a small model written here.
#include "tools/recog-train/sphinx_model.h"
#include "testsupport/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using recogtrain::readSphinxModel;
using recogtrain::SphinxModel;

std::string i32(std::int32_t v) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xff);
  return s;
}
std::string f32(float f) {
  std::int32_t v;
  std::memcpy(&v, &f, 4);
  return i32(v);
}
std::string s3(const std::vector<std::int32_t>& counts, const std::vector<float>& values) {
  std::string s = "s3\nversion 1.0\nchksum0 no\nendhdr\n" + i32(0x11223344);
  for (auto c : counts) s += i32(c);
  s += i32(static_cast<std::int32_t>(values.size()));
  for (float v : values) s += f32(v);
  return s;
}

// Two phones ("SIL" and "AA"), two streams of widths 2 and 1, two densities a codebook; mean and
// variance values count up from 0 and 100; state s's weight of density d in stream t is
// exp(-(10 s + 3 t + d) x 1024 ln 1.0001).
struct Fixture {
  orv::testsupport::TempFolder folder{"sphinx-model"};
  std::string dir = folder.path();
  std::string mdef, means, vars, sendump, tmat, params = "-lowerf 130\n-upperf 6800\n-nfilt 25\n";
  Fixture() {
    std::filesystem::create_directories(dir);
    const std::string description = "BEGIN FILE FORMAT DESCRIPTION\nEND FILE FORMAT DESCRIPTION\n";
    mdef = "BMDF" + i32(1) + i32(static_cast<std::int32_t>(description.size() + 1)) + description + '\0' + i32(2) +
           i32(2) + i32(3) + i32(6) + i32(6) + i32(2) + i32(2) + i32(3) + i32(0) + i32(0) + "SIL" + '\0' + "AA" + '\0';
    std::vector<float> m, v;
    for (int i = 0; i < 2 * 2 * 3; ++i) m.push_back(float(i)), v.push_back(float(100 + i));
    means = s3({2, 2, 2, 2, 1}, m);
    vars = s3({2, 2, 2, 2, 1}, v);
    std::string head = i32(4) + "abc" + '\0' + i32(0) + i32(2) + i32(6);
    sendump = head;
    for (int t = 0; t < 2; ++t)
      for (int d = 0; d < 2; ++d)
        for (int s = 0; s < 6; ++s) sendump += static_cast<char>(10 * s + 3 * t + d);
    // Counts: state k of phone p stays (p + 1) x (k + 1) times for every time it moves on.
    std::vector<float> t;
    for (int p = 0; p < 2; ++p)
      for (int k = 0; k < 3; ++k)
        for (int to = 0; to < 4; ++to) t.push_back(to == k ? float((p + 1) * (k + 1)) : to == k + 1 ? 1.0f : 0.0f);
    tmat = s3({2, 3, 4}, t);
  }
  void write() const {
    for (const auto& [name, text] : {std::pair{"mdef", &mdef},
                                     {"means", &means},
                                     {"variances", &vars},
                                     {"sendump", &sendump},
                                     {"transition_matrices", &tmat},
                                     {"feat.params", &params}})
      std::ofstream(dir + "/" + name, std::ios::binary) << *text;
  }
};

TEST(SphinxModel, ContextIndependentStatesAreRead) {
  Fixture f;
  f.write();
  SphinxModel m;
  std::string error;
  ASSERT_TRUE(readSphinxModel(f.dir, &m, &error)) << error;
  EXPECT_EQ(m.phones, (std::vector<std::string>{"SIL", "AA"}));
  EXPECT_EQ(m.silence, 0u);
  EXPECT_EQ(m.streams, 2u);
  EXPECT_EQ(m.densities, 2u);
  EXPECT_EQ(m.width, (std::vector<std::size_t>{2, 1}));
  // Phone 1, stream 1, density 1: after phone 0's 6 values and phone 1's stream 0 (4 values) and
  // its stream 1's density 0 (1 value).
  EXPECT_EQ(m.means[1][1][1], (std::vector<float>{11}));
  EXPECT_EQ(m.means[0][0][1], (std::vector<float>{2, 3}));
  EXPECT_EQ(m.vars[1][0][0], (std::vector<float>{106, 107}));
  ASSERT_EQ(m.weights.size(), 6u);
  for (int s : {0, 4})
    for (int t : {0, 1})
      for (int d : {0, 1})
        EXPECT_NEAR(m.weights[std::size_t(s)][std::size_t(t)][std::size_t(d)],
                    std::exp(-(10.0 * s + 3 * t + d) * 1024 * std::log(1.0001)), 1e-6);
  ASSERT_EQ(m.stay.size(), 2u);
  EXPECT_NEAR(m.stay[0][0], 1.0f / 2, 1e-6);
  EXPECT_NEAR(m.stay[1][0], 2.0f / 3, 1e-6);
  EXPECT_NEAR(m.stay[1][2], 6.0f / 7, 1e-6);
  EXPECT_EQ(m.param("upperf"), "6800");
  EXPECT_EQ(m.param("missing"), "");
}

TEST(SphinxModel, DamagedFilesAreRefusedByName) {
  struct Case {
    const char* what;
    void (*damage)(Fixture&);
    const char* named;
  };
  const Case cases[] = {
      {"mdef without its magic", [](Fixture& f) { f.mdef[0] = 'X'; }, "mdef"},
      {"mdef cut in the names", [](Fixture& f) { f.mdef.resize(f.mdef.size() - 2); }, "mdef"},
      // 0x55555556 phones, whose three states a phone are 2 senones in an int's wrapped arithmetic.
      {"mdef claiming a third of the int range in phones",
       [](Fixture& f) {
         const std::size_t phones = f.mdef.find("END FILE FORMAT DESCRIPTION\n") + 29;
         f.mdef.replace(phones, 4, i32(0x55555556)).replace(phones + 12, 4, i32(2));
       },
       "mdef"},
      {"means cut short", [](Fixture& f) { f.means.resize(f.means.size() - 4); }, "means"},
      {"variances of another codebook count", [](Fixture& f) { f.vars[f.vars.find("endhdr\n") + 11] = 3; },
       "variances"},
      // 0x10000002 streams, whose widths the file does not hold.
      {"means claiming more streams than it has", [](Fixture& f) { f.means[f.means.find("endhdr\n") + 18] = 0x10; },
       "means"},
      {"variances of other widths than the means'",
       [](Fixture& f) {
         f.vars[f.vars.find("endhdr\n") + 23] = 1;
         f.vars[f.vars.find("endhdr\n") + 27] = 2;
       },
       "variances"},
      {"sendump of other codewords", [](Fixture& f) { f.sendump[f.sendump.size() - 24 - 8] = 3; }, "sendump"},
      {"transition matrices of four states", [](Fixture& f) { f.tmat[f.tmat.find("endhdr\n") + 15] = 4; },
       "transition_matrices"},
      {"no feature parameters", [](Fixture& f) { f.params.clear(); }, ""},
      {"a feature parameter of dashes only", [](Fixture& f) { f.params += "--- 5\n"; }, "feat.params"},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.damage(f);
    f.write();
    if (std::string(c.what) == "no feature parameters") std::filesystem::remove(f.dir + "/feat.params");
    SphinxModel m;
    std::string error;
    EXPECT_FALSE(readSphinxModel(f.dir, &m, &error)) << c.what;
    EXPECT_NE(error.find(*c.named ? c.named : "feat.params"), std::string::npos) << c.what << ": " << error;
  }
}

// A model is read whole: a file longer than kSphinxFileBytes (here a sparse one), more base phones than
// the recognizer numbers in a byte, or more codebook vectors than kSphinxVectors (each its own list of
// values, however few) are refused by name, before what they claim is made.
TEST(SphinxModel, ModelsPastTheLimitsAreRefusedByName) {
  struct Case {
    const char* what;
    void (*damage)(Fixture&);
    std::string said;
  };
  const Case cases[] = {
      {"an mdef of 257 base phones",
       [](Fixture& f) {
         const std::size_t phones = f.mdef.find("END FILE FORMAT DESCRIPTION\n") + 29;
         const std::int32_t n = static_cast<std::int32_t>(recogtrain::kSphinxPhones) + 1;
         f.mdef.replace(phones, 4, i32(n)).replace(phones + 8, 4, i32(3)).replace(phones + 12, 4, i32(3 * n));
         for (std::int32_t p = 2; p < n; ++p) f.mdef += "P" + std::to_string(p) + '\0';
       },
       "mdef: more than 256 base phones"},
      {"means of more codebook vectors than the limit",
       [](Fixture& f) {
         const std::int32_t densities = static_cast<std::int32_t>(recogtrain::kSphinxVectors / 2) + 1;
         f.means = s3({2, 1, densities, 1}, std::vector<float>(2 * static_cast<std::size_t>(densities), 1.0f));
       },
       "means: more than 1048576 codebook vectors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    c.damage(f);
    f.write();
    SphinxModel m;
    std::string error;
    EXPECT_FALSE(readSphinxModel(f.dir, &m, &error));
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
  }
  for (const char* name : {"mdef", "means", "sendump", "feat.params"}) {
    SCOPED_TRACE(name);
    Fixture f;
    f.write();
    std::filesystem::resize_file(f.dir + "/" + name, recogtrain::kSphinxFileBytes + 1);
    SphinxModel m;
    std::string error;
    EXPECT_FALSE(readSphinxModel(f.dir, &m, &error));
    EXPECT_NE(error.find(std::string(name) + ": longer than a model's file may be (64 MiB)"), std::string::npos)
        << error;
  }
}

}  // namespace
