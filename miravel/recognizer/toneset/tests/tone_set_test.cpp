// The tone-phone data set: its phones and their tones, refused tones and grammars, and the audio it
// says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "miravel/baseform/phone_mapper.h"
#include "miravel/recognizer/toneset/tone_set.h"

namespace toneset = miravel::recognizer::toneset;
namespace writer = miravel::recognizer::writer;

using toneset::ToneSet;
using toneset::ToneSetConfig;

TEST(ToneSet, EveryPhoneTheMapperWritesHasTonesAndNoTwoPhonesAreAlike) {
  const ToneSet& set = ToneSet::standard();
  const auto& phones = set.phones();
  // At least three entries: "sil" first, "#" last and one phone between them. The assertion also
  // stops the test before front() and back() could be called on an empty list.
  ASSERT_GE(phones.size(), 3u);
  EXPECT_EQ(phones.front(), "sil");
  EXPECT_EQ(phones.back(), "#");
  // Index 0 stands for silence in a state, so the first phone is silent in all three; the phones
  // between the two ends must have indexes above 0.
  EXPECT_EQ(set.tonesOf(0), (std::vector<int>{0, 0, 0}));

  // Phoneme texts with every symbol of the mapper's table, alone and in the contexts its rules
  // look at, convert into phones of the set.
  miravel::baseform::PhoneMapperEnUs mapper;
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  const auto* symbols = mapper.symbolTable();
  std::set<std::string> written;
  for (std::int32_t row = 0; row < symbols->count(); ++row) {
    const std::string s = symbols->rowAt(row).source;
    // Each symbol is tried alone with both marks, then followed by t, tk, w, y, r or s, so that
    // rules looking at the next symbols get a chance to write their own phones.
    for (const std::string& text : {"`[.1" + s + "]", "`[.0" + s + "]", "`[.1" + s + "t]", "`[.1" + s + "tk]",
                                    "`[.1" + s + "w]", "`[.1" + s + "y]", "`[.1" + s + "r]", "`[.1" + s + "s]"}) {
      std::string out;
      mapper.reset();
      // A combination the mapper doesn't convert is passed over, which is why the size of the
      // collected set is checked afterwards: with nearly everything skipped, the search for
      // missing phones would pass without testing much.
      if (mapper.convert(text, out) != 1) continue;
      std::istringstream in(out);
      for (std::string p; in >> p;) written.insert(p);
    }
  }
  EXPECT_GT(written.size(), 40u);
  for (const std::string& p : written)
    EXPECT_NE(std::find(phones.begin(), phones.end(), p), phones.end()) << p << " has no tones";

  // Between "sil" and "#": three tones each, none silent, never the same tone twice in a row, and
  // any two phones differ in at least two states.
  for (std::uint32_t a = 1; a + 1 < phones.size(); ++a) {
    const auto ta = set.tonesOf(a);
    for (int k = 0; k < 3; ++k) EXPECT_GT(ta[static_cast<std::size_t>(k)], 0) << phones[a];
    EXPECT_NE(ta[0], ta[1]) << phones[a];
    EXPECT_NE(ta[1], ta[2]) << phones[a];
    for (std::uint32_t b = a + 1; b + 1 < phones.size(); ++b) {
      const auto tb = set.tonesOf(b);
      int same = 0;
      // States are compared position by position, not as sets: tones 1 2 3 and 2 3 1 have no state
      // in common, while 1 2 3 and 1 4 3 have two and would fail.
      for (int k = 0; k < 3; ++k) same += ta[static_cast<std::size_t>(k)] == tb[static_cast<std::size_t>(k)];
      EXPECT_LE(same, 1) << phones[a] << " and " << phones[b];
    }
  }
}

TEST(ToneSet, SetsThatCannotBeMadeAreRefusedWithTheReason) {
  struct Case {
    const char* what;
    ToneSetConfig config;
    std::string grammar;
    const char* says;
  };
  ToneSetConfig close;
  close.tones = {250, 400, 600, 850, 1200, 1210, 2250, 3000, 3700};
  ToneSetConfig few;
  few.tones = {400, 1200, 3000};
  const Case cases[] = {
      {"two tones the front end does not tell apart", close, "", "states fall too close: 1200 Hz and 1210 Hz"},
      {"too few tones for the phones", few, "", "3 tones give 4 phones"},
      {"an unknown line", {}, "word go G OW\nsay go\n", "line 2: unknown line 'say'"},
      {"a phrase without code", {}, "word go G OW\nphrase go\n", "line 2: a phrase needs a code"},
      {"a list before words", {}, "phrase 2000 <1000> go\n", "line 1: an extension list may only follow"},
      {"a word given twice", {}, "word go G OW\nword go G UW\n", "line 2: word 'go' given twice"},
      {"another pronunciation of no word", {}, "word go G OW\nalso gone G AO N\n", "line 2: 'also' gives"},
      {"a word without pronunciation", {}, "word go G OW\nphrase 1 go home\n", "word 'home' has no pronunciation"},
      {"a phone the model lacks", {}, "word go G OQ\nphrase 1 go\n", "word 'go' has phone 'OQ'"},
      {"two lists in one vocabulary",
       {},
       "word go G OW\nphrase 1 go <1000>\nphrase 2 go <1001>\n",
       "one extension list, not 1000 and 1001"},
      {"no phrase", {}, "word go G OW\n", "no phrase"},
  };
  for (const Case& c : cases) {
    // The set and the error are new for each case, so a message left by an earlier refusal can't
    // satisfy the search.
    ToneSet set;
    std::string error;
    EXPECT_FALSE(ToneSet::build(c.config, c.grammar, &set, &error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

TEST(ToneSet, UtterancesAreTheirPhonesTonesBetweenSilence) {
  const ToneSet& set = ToneSet::standard();
  // The lengths and levels below are worked out from a default configuration, so they hold only
  // while the standard set is made with the same values.
  const ToneSetConfig c;
  std::vector<std::int16_t> play, phones;
  std::string error;
  // The capital letter is deliberate: the word must be found as "play" is, whatever its case.
  ASSERT_TRUE(set.sayWords("Play", &play, &error)) << error;
  ASSERT_EQ(set.pronunciation("play"), "P L EY");
  ASSERT_TRUE(set.sayPhones("P L EY", &phones, &error)) << error;
  EXPECT_EQ(play, phones);
  // Milliseconds are multiplied before the division, which drops the fraction: 100 ms would be
  // 1102 samples, not 1102.5. A state lasts whole frames of 110 samples, and three phones of three
  // states make the nine below.
  const std::size_t lead = c.leadingMs * 11025 / 1000, state = c.stateFrames * 110;
  ASSERT_EQ(play.size(), lead + 9 * state + c.trailingMs * 11025 / 1000);
  // Largest magnitude among n samples starting at `from`. The range must lie inside `play`, which
  // the length assertion above ensures for the calls below.
  auto peak = [&](std::size_t from, std::size_t n) {
    int p = 0;
    for (std::size_t i = from; i < from + n; ++i) p = std::max(p, std::abs(static_cast<int>(play[i])));
    return p;
  };
  EXPECT_LT(peak(0, lead), 100);  // faint noise
  // Each state is measured by itself, so one silent or weak state can't hide behind a loud
  // neighbour.
  for (int k = 0; k < 9; ++k) EXPECT_GT(peak(lead + k * state, state), c.amplitude * 0.95) << k;
  EXPECT_LT(peak(lead + 9 * state, play.size() - lead - 9 * state), 100);

  // These messages are compared whole. "next" is a known word, so only 'sing' may be named.
  const std::pair<std::string, std::string> refused[] = {{"next sing", "unknown word 'sing'"}, {"", "no phone to say"}};
  for (const auto& [words, says] : refused) {
    std::vector<std::int16_t> out;
    EXPECT_FALSE(set.sayWords(words, &out, &error));
    EXPECT_EQ(error, says);
  }
  // "L OW" is valid, so the third phone causes the refusal. "#" is in the phone list, yet it can't
  // be said.
  for (const char* bad : {"L OW XX", "L OW #"}) {
    std::vector<std::int16_t> out;
    EXPECT_FALSE(set.sayPhones(bad, &out, &error)) << bad;
    EXPECT_NE(error.find("unknown phone"), std::string::npos) << error;
  }
}

TEST(ToneSet, WaveFilesAreSixteenBitMonoAt11025Hz) {
  const std::vector<std::int16_t> samples = {0, 1, -2, 32767};
  const writer::Bytes w = toneset::waveFile(samples);
  // A 44-byte header, then four samples of two bytes.
  ASSERT_EQ(w.size(), 44u + 8);
  // Copying the bytes avoids reading through a misaligned pointer. The value comes out in the
  // host's byte order, so the comparisons need a little-endian machine, as WAV fields are
  // little-endian.
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, &w[at], 4);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, &w[at], 2);
    return v;
  };
  EXPECT_EQ(std::string(w.begin(), w.begin() + 4), "RIFF");
  // The RIFF size leaves out its own eight-byte header: 52 - 8 = 44.
  EXPECT_EQ(u32(4), 44u);
  EXPECT_EQ(std::string(w.begin() + 8, w.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u16(20), 1u);      // PCM
  EXPECT_EQ(u16(22), 1u);      // mono
  EXPECT_EQ(u32(24), 11025u);  // rate
  EXPECT_EQ(u32(28), 22050u);  // bytes per second
  EXPECT_EQ(u16(34), 16u);     // bits
  EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
  EXPECT_EQ(u32(40), 8u);
  // The fourth sample starts at 44 + 3 * 2 = 50.
  EXPECT_EQ(u16(50), 32767u);
}
