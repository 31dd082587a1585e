// The evaluation's pieces: the figures, the manifest reader, and a session decoding utterances
// through the public interface (on the tone-phone data set, whose audio is made here).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "recog_eval/session.h"
#include "recog_gen/tone_set.h"

using recog_eval::Figures;
using recog_eval::Heard;
using recog_eval::ManifestRow;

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
      {"command", "next song", next, true},      {"command", "next song", rejected, false},
      {"command", "next song", nothing, false},  {"command", "stop", {true, false, "stop", 1002}, true},
      {"command", "previous song", next, false}, {"oov", "elephant", nothing, true},
      {"oov", "elephant", rejected, true},       {"oov", "elephant", next, false},
      {"word", "summer", next, false},           {"word", "summer", nothing, true},
      {"name", "load amber", loaded, true},      {"name", "load amber", other, false},
  };
  Figures f;
  for (const Case& c : cases) {
    ManifestRow row;
    row.kind = c.kind;
    row.text = c.text;
    row.code = std::string(c.kind) == "name" ? 2000 : c.heard.code;
    if (std::string(c.text) == "previous song") row.code = 1004;
    EXPECT_EQ(recog_eval::score(row, c.heard, &f), c.right) << c.kind << " " << c.text;
  }
  EXPECT_EQ(f.commands, 5u);
  EXPECT_EQ(f.commandsRight, 2u);
  EXPECT_EQ(f.oov, 5u);
  EXPECT_EQ(f.oovRejected, 3u);
  EXPECT_EQ(f.names, 2u);
  EXPECT_EQ(f.namesRight, 1u);
  EXPECT_DOUBLE_EQ(f.commandShare(), 0.4);
  EXPECT_DOUBLE_EQ(Figures{}.oovShare(), 0);
}

TEST(RecogEval, ManifestRowsAreReadAndShortLinesRefusedByLine) {
  const std::string dir = testing::TempDir();
  std::ofstream(dir + "/manifest.tsv") << "file\ttext\tvoice\tpitch\tspeed\tnoise\tsplit\tkind\tcode\n"
                                       << "wav/a.wav\tnext song\tm4\t42\t165\t20\ttest\tcommand\t1003\n";
  std::vector<ManifestRow> rows;
  std::string error;
  ASSERT_TRUE(recog_eval::readManifest(dir, &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].file, dir + "/wav/a.wav");
  EXPECT_EQ(rows[0].text, "next song");
  EXPECT_EQ(rows[0].noise, "20");
  EXPECT_EQ(rows[0].split, "test");
  EXPECT_EQ(rows[0].code, 1003);
  std::ofstream(dir + "/manifest.tsv", std::ios::app) << "wav/b.wav\tstop\tm4\n";
  EXPECT_FALSE(recog_eval::readManifest(dir, &rows, &error));
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
  EXPECT_FALSE(recog_eval::readManifest(dir + "/none", &rows, &error));
  // A manifest with the synthesizer's and the channel's columns.
  std::ofstream(dir + "/manifest.tsv")
      << "file\ttext\tvoice\tpitch\tspeed\tnoise\tsplit\tkind\tcode\tfirst\tlast\tsynth\tchannel\tlevel\tphones\n"
      << "wav/c.wav\tstop\tslt\t200\t85\tpink:10\ttrain\tcommand\t1002\t10\t90\tfestival-hts\treverb\t-6\tS T AA PD\n";
  rows.clear();
  ASSERT_TRUE(recog_eval::readManifest(dir, &rows, &error)) << error;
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
    recog_eval::Selection pick;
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
    EXPECT_EQ(recog_eval::selected(c.row, c.pick), c.decoded)
        << c.row.text << " " << c.row.split << " " << c.row.kind << " " << c.row.synth << " picked by '" << c.pick.split
        << "' '" << c.pick.synth << "'";
}

TEST(RecogEval, TheLexiconGivesEachWordItsPhonesAndSkipsComments) {
  const std::string file = testing::TempDir() + "/lexicon.txt";
  std::ofstream(file) << "# word, then its phones\nnext N EH K S TD\n\namber  AE M\tB ER\n";
  const std::map<std::string, std::string> lexicon = recog_eval::readLexicon(file);
  EXPECT_EQ(lexicon, (std::map<std::string, std::string>{{"next", "N EH K S TD"}, {"amber", "AE M B ER"}}));
  EXPECT_TRUE(recog_eval::readLexicon(file + ".none").empty());
}

TEST(RecogEval, ASessionHearsCommandsAndListNamesThroughThePublicInterface) {
  const recog_gen::ToneSet& set = recog_gen::ToneSet::standard();
  recog_eval::Session session;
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
  // One utterance after another on the same session.
  h = session.decode(said(set.pronunciation("stop")));
  EXPECT_EQ(h.code, 1002);
  ASSERT_TRUE(session.addNames({{"zorby", "Z OW R B IY"}}, set.modelName()[0], &error)) << error;
  h = session.decode(said(set.pronunciation("load") + " Z OW R B IY"));
  EXPECT_FALSE(h.rejected);
  EXPECT_EQ(h.text, "load zorby");
  EXPECT_EQ(h.code, 2000);
}
