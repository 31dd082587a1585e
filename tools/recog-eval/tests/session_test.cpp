// The evaluation's pieces: the figures, the manifest reader, and a session decoding utterances
// through the public interface (on the tone-phone data set, whose audio is made here).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "miravel/recognizer/toneset/tone_set.h"
#include "tools/recog-eval/session.h"

using recogeval::Figures;
using recogeval::Heard;
using recogeval::ManifestRow;
using Counts = std::vector<std::size_t>;

namespace {
// Commands (said, right), outside words (said, turned down), names (said, right).
Counts counts(const Figures& f) { return {f.commands, f.commandsRight, f.oov, f.oovRejected, f.names, f.namesRight}; }
}  // namespace

TEST(RecogEval, FiguresCountEachKindOfUtterance) {
  struct Case {
    const char* kind;
    const char* text;
    Heard heard;
    bool right;
  };
  const Heard next{true, false, "next song", 1003}, rejected{true, true, "next song", 1003}, nothing{};
  const Heard loaded{true, false, "load amber", 2000}, other{true, false, "load ember", 2000};
  const Case cases[] = {
      {"command", "next song", next, true},
      {"command", "next song", rejected, false},
      {"command", "next song", nothing, false},
      {"command", "stop", {true, false, "stop", 1002}, true},
      {"command", "previous song", next, false},
      {"oov", "elephant", nothing, true},
      {"oov", "elephant", rejected, true},
      {"oov", "elephant", next, false},
      {"word", "summer", next, false},
      {"word", "summer", nothing, true},
      {"name", "load amber", loaded, true},
      {"name", "load amber", other, false},
      {"dialogue", "we were hit by lightning", nothing, true},
      {"dialogue", "we were hit by lightning", next, false},
  };
  Figures f;
  for (const Case& c : cases) {
    ManifestRow row;
    row.kind = c.kind;
    row.text = c.text;
    row.code = std::string(c.kind) == "name" ? 2000 : c.heard.code;
    if (std::string(c.text) == "previous song") row.code = 1004;
    EXPECT_EQ(recogeval::score(row, c.heard, &f), c.right) << c.kind << " " << c.text;
  }
  EXPECT_EQ(counts(f), (Counts{5, 2, 7, 4, 2, 1}));
  EXPECT_DOUBLE_EQ(f.commandShare(), 0.4);
  EXPECT_DOUBLE_EQ(Figures{}.oovShare(), 0);
}

TEST(RecogEval, ManifestRowsAreReadAndShortLinesRefusedByLine) {
  const std::string dir = testing::TempDir();
  std::ofstream(dir + "/manifest.tsv") << "file\ttext\tvoice\tpitch\tspeed\tnoise\tsplit\tkind\tcode\n"
                                       << "wav/a.wav\tnext song\tm4\t42\t165\t20\ttest\tcommand\t1003\n";
  std::vector<ManifestRow> rows;
  std::string error;
  ASSERT_TRUE(recogeval::readManifest(dir, &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file, dir + "/wav/a.wav");
  EXPECT_EQ(rows[0].text, "next song");
  EXPECT_EQ(rows[0].noise, "20");
  EXPECT_EQ(rows[0].split, "test");
  EXPECT_EQ(rows[0].code, 1003);
  std::ofstream(dir + "/manifest.tsv", std::ios::app) << "wav/b.wav\tstop\tm4\n";
  EXPECT_FALSE(recogeval::readManifest(dir, &rows, &error));
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  EXPECT_FALSE(recogeval::readManifest(dir + "/none", &rows, &error));
  // A manifest with the synthesizer's and the channel's columns.
  std::ofstream(dir + "/manifest.tsv")
      << "file\ttext\tvoice\tpitch\tspeed\tnoise\tsplit\tkind\tcode\tfirst\tlast\tsynth\tchannel\tlevel\tphones\n"
      << "wav/c.wav\tstop\tslt\t200\t85\tpink:10\ttrain\tcommand\t1002\t10\t90\tfestival-hts\treverb\t-6\tS T AA PD\n";
  rows.clear();
  ASSERT_TRUE(recogeval::readManifest(dir, &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].synth, "festival-hts");
  EXPECT_EQ(rows[0].channel, "reverb");
  EXPECT_EQ(rows[0].noise, "pink:10");
}

TEST(RecogEval, ALeftOutSynthesizerIsJudgedOnItsPlainCommandsAndOutsideWordsOfEverySplit) {
  auto row = [](const char* text, const char* split, const char* kind, const char* synth) {
    return ManifestRow{"wav/a.wav", text, "", "clean", split, kind, 0, synth, "none"};
  };
  struct Case {
    ManifestRow row;
    recogeval::Selection pick;
    bool decoded;
  } cases[] = {
      // By split: the held-out voices, "load NAME" only with the names in the list.
      {row("next song", "test", "command", "espeak-ng"), {}, true},
      {row("next song", "train", "command", "espeak-ng"), {}, false},
      {row("load amber", "test", "name", "espeak-ng"), {}, false},
      {row("load amber", "test", "name", "espeak-ng"), {"test", "", true}, true},
      {row("elephant", "train", "oov", "espeak-ng"), {"train", "", false}, true},
      // By synthesizer, whatever the split.
      {row("next song", "train", "command", "festival-hts"), {"test", "festival-hts", false}, true},
      {row("elephant", "extra", "oov", "festival-hts"), {"test", "festival-hts", false}, true},
      {row("elephant", "extra", "oov", "festival-diphone"), {"test", "festival-hts", false}, false},
      {row("next song", "test", "command", "espeak-ng"), {"test", "festival-hts", false}, false},
      // Not the phrases that need the song list, nor song words said alone.
      {row("load amber", "train", "command", "festival-hts"), {"test", "festival-hts", false}, false},
      {row("open amber", "train", "command", "festival-hts"), {"test", "festival-hts", false}, false},
      {row("amber", "train", "word", "festival-hts"), {"test", "festival-hts", false}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(recogeval::selected(c.row, c.pick), c.decoded)
        << c.row.text << " " << c.row.split << " " << c.row.kind << " " << c.row.synth << " picked by '" << c.pick.split
        << "' '" << c.pick.synth << "'";
}

TEST(RecogEval, AResultIsJudgedAtOtherFactorsByTheDecodersRule) {
  // Accepted when best <= base x factor + factor / 2, the factor's half truncated.
  struct Case {
    Heard heard;
    std::uint32_t factor;
    bool accepted;
  } cases[] = {
      {{true, false, "stop", 1002, 1218, 10, 116}, 116, true},
      {{true, false, "stop", 1002, 1218, 10, 116}, 115, false},
      {{true, true, "stop", 1002, 1259, 10, 116}, 120, true},
      {{true, true, "stop", 1002, 1261, 10, 116}, 120, false},
      // A threshold past 32 bits (the decoder clamps it to the costs' infinity) accepts every cost.
      {{true, false, "stop", 1002, 0x7FFFFFFFu, 30000000, 116}, 200, true},
      // Without a result nothing is accepted; without the costs the session's decision holds.
      {{false, false, "", 0, 0, 0, 0}, 200, false},
      {{true, true, "stop", 1002, 0, 0, 0}, 200, false},
      {{true, false, "stop", 1002, 0, 0, 0}, 100, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(recogeval::acceptedAt(c.heard, c.factor), c.accepted)
        << c.heard.best << " against " << c.heard.base << " at " << c.factor;
}

TEST(RecogEval, AFactorChosenInHindsightForEachGroupBeatsOneForAll) {
  // Base 10: a result is accepted from factor F when its best cost is 10 F + F / 2. Voice a's
  // command passes from 110 and its outside word from 120; voice b's from 130 and 140. One factor
  // for both hears one command or lets an outside word through; a factor for each voice does
  // neither. A command whose best path was another never counts, whatever the factor.
  auto row = [](const char* text, const char* voice, const char* kind, std::int32_t code) {
    return ManifestRow{"wav/a.wav", text, voice, "clean", "test", kind, code, "espeak-ng", "none"};
  };
  const ManifestRow rows[] = {row("stop", "a", "command", 1002), row("elephant", "a", "oov", 0),
                              row("play", "a", "command", 1001), row("stop", "b", "command", 1002),
                              row("elephant", "b", "oov", 0)};
  const std::vector<recogeval::Decoded> decoded = {{&rows[0], {true, false, "stop", 1002, 1155, 10, 116}},
                                                   {&rows[1], {true, true, "stop", 1002, 1260, 10, 116}},
                                                   {&rows[2], {true, false, "stop", 1002, 1050, 10, 116}},
                                                   {&rows[3], {true, true, "stop", 1002, 1365, 10, 116}},
                                                   {&rows[4], {true, true, "stop", 1002, 1470, 10, 116}}};
  auto one = [](const ManifestRow&) { return std::string(); };
  auto byVoice = [](const ManifestRow& r) { return r.voice; };
  // One factor: both voices' commands at 130 to 139, where voice a's outside word passes.
  EXPECT_EQ(counts(recogeval::hindsight(decoded, one, 0.9, 0.9)), (Counts{3, 2, 2, 1, 0, 0}));
  EXPECT_EQ(counts(recogeval::hindsight(decoded, byVoice, 0.9, 0.9)), (Counts{3, 2, 2, 2, 0, 0}));
}

TEST(RecogEval, TheLexiconGivesEachWordItsPhonesAndSkipsComments) {
  const std::string file = testing::TempDir() + "/lexicon.txt";
  std::ofstream(file) << "# word, then its phones\nnext N EH K S TD\n\namber  AE M\tB ER\n";
  const std::map<std::string, std::string> lexicon = recogeval::readLexicon(file);
  EXPECT_EQ(lexicon, (std::map<std::string, std::string>{{"next", "N EH K S TD"}, {"amber", "AE M B ER"}}));
  EXPECT_TRUE(recogeval::readLexicon(file + ".none").empty());
}

TEST(RecogEval, ASessionHearsCommandsAndListNamesThroughThePublicInterface) {
  const miravel::recognizer::toneset::ToneSet& set = miravel::recognizer::toneset::ToneSet::standard();
  recogeval::Session session;
  std::string error;
  ASSERT_TRUE(session.open(set.engdata(), set.vocabs(), &error)) << error;
  auto said = [&](const std::string& phones) {
    std::vector<std::int16_t> s;
    EXPECT_TRUE(set.sayPhones(phones, &s, &error)) << error;
    return s;
  };
  Heard h = session.decode(said(set.pronunciation("next") + " " + set.pronunciation("song")));
  EXPECT_TRUE(h.result);
  EXPECT_FALSE(h.rejected);
  EXPECT_EQ(h.text, "next song");
  EXPECT_EQ(h.code, 1003);
  // The costs that decided the rejection come with the result and give the decoder's decision.
  EXPECT_GT(h.factor, 0u);
  EXPECT_GT(h.best, 0u);
  EXPECT_EQ(recogeval::acceptedAt(h, h.factor), !h.rejected);
  // One utterance after another on the same session.
  h = session.decode(said(set.pronunciation("stop")));
  EXPECT_EQ(h.code, 1002);
  ASSERT_TRUE(session.addNames({{"zorby", "Z OW R B IY"}}, set.modelName()[0], &error)) << error;
  h = session.decode(said(set.pronunciation("load") + " Z OW R B IY"));
  EXPECT_FALSE(h.rejected);
  EXPECT_EQ(h.text, "load zorby");
  EXPECT_EQ(h.code, 2000);
}

// The name-list set of a model: a name said by itself is recognised among the names in list 1000,
// and the session hears at the rate the model's front end gives.
TEST(RecogEval, ANameSaidAloneIsHeardAmongTheListsNames) {
  const miravel::recognizer::toneset::ToneSet& set = miravel::recognizer::toneset::ToneSet::standard();
  EXPECT_EQ(recogeval::sampleRate(set.engdata()), 11025u);
  EXPECT_EQ(recogeval::sampleRate(recogeval::Bytes(64, 0)), 0u);
  std::string error;
  recogeval::Bytes names;
  EXPECT_FALSE(recogeval::nameListSet(recogeval::Bytes(64, 0), &names, &error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(recogeval::nameListSet(set.engdata(), &names, &error)) << error;
  recogeval::Session session;
  ASSERT_TRUE(session.open(set.engdata(), names, &error)) << error;
  ASSERT_TRUE(session.addNames({{"zorby", "Z OW R B IY"}, {"mateel", "M AX T IY L"}}, set.modelName()[0], &error))
      << error;
  for (const auto& [name, phones] : {std::pair{"zorby", "Z OW R B IY"}, std::pair{"mateel", "M AX T IY L"}}) {
    std::vector<std::int16_t> s;
    ASSERT_TRUE(set.sayPhones(phones, &s, &error)) << error;
    const Heard h = session.decode(s);
    EXPECT_TRUE(h.result) << name;
    EXPECT_EQ(h.text, name);
  }
}
