// What a tool lists one row a thing (ttsrun's echo of each text, recog-eval's rows of the corpus, vdgen's
// pages) stays one row a thing, with its fields whole, whatever the texts and names from outside hold: their
// control characters are shown escaped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/program_run.h"

namespace {

namespace fs = std::filesystem;
using orv::testsupport::ProgramRun;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool holdsControlCharacters(const std::string& output) {
  return std::any_of(output.begin(), output.end(),
                     [](unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f; });
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ToolRows, WhatAToolListsFromOutsideStaysOnItsRow) {
  const fs::path dir = fs::path(testing::TempDir()) / ("tools_rows_" + std::to_string(getpid()));
  fs::remove_all(dir);
  // recog-eval's corpus: a manifest another program wrote with line ends of CR LF, whose file names, voices
  // and texts hold control characters (a tab is its field break, a line feed its row break).
  const fs::path corpus = dir / "corpus";
  fs::create_directories(corpus / "wav");
  const std::string wav = "wav/a\x01\r.wav";
  ProgramRun say({RECOG_GEN, "--say", "next song", (corpus / wav).string()});
  ASSERT_EQ(say.Wait(), 0) << say.output();
  std::ofstream(corpus / "manifest.tsv") << "file\ttext\tvoice\tpitch\tspeed\tnoise\tsplit\tkind\tcode\r\n"
                                         << wav << "\tnext song\tm\x02\x1b\t42\t165\t20\ttest\tcommand\t1003\r\n"
                                         << wav << "\tnext\x7fsong\r\tm4\t42\t165\t20\ttest\tcommand\t1003\r\n";
  // vdgen's tree: a page whose file name holds a tab, a control character and a line feed.
  fs::create_directories(dir / "tree" / "pages");
  std::ofstream(dir / "tree" / "pages" / "odd\t\x01\nname.properties") << "text=hello\n";
  const std::string shownWav = corpus.string() + "/wav/a\\x01\\r.wav";
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> rows;  // whole lines of the output
    std::function<void(const std::vector<std::string>& lines)> check;
  } cases[] = {
      {"ttsrun's echo of each text",
       {TTSRUN, "tab\there.", "new\nline.", "car\rriage.", "bell\x07ring."},
       {"add \"tab\\there.\": ok", "add \"new\\nline.\": ok", "add \"car\\rriage.\": ok", "add \"bell\\x07ring.\": ok"},
       {}},
      {"recog-eval's rows of the corpus",
       {RECOG_EVAL, corpus.string(), "--list"},
       {},
       [&](const std::vector<std::string>& lines) {
         std::vector<std::vector<std::string>> rows;
         for (const std::string& line : lines) {
           if (line.rfind("ok\t", 0) != 0 && line.rfind("WRONG\t", 0) != 0) continue;
           std::vector<std::string> fields;
           std::istringstream in(line);
           for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
           rows.push_back(fields);
         }
         ASSERT_EQ(rows.size(), 2u);
         for (const auto& fields : rows) {
           ASSERT_EQ(fields.size(), 8u);
           EXPECT_EQ(fields[1], "command");
           EXPECT_EQ(fields[2], shownWav);
           EXPECT_EQ(fields[4], "20");
         }
         EXPECT_EQ(rows[0][3], "m\\x02\\x1B");
         EXPECT_EQ(rows[0][5], "next song");
         EXPECT_EQ(rows[1][3], "m4");
         EXPECT_EQ(rows[1][5], "next\\x7Fsong\\r");
       }},
      {"vdgen's pages",
       {VDGEN, "--check", (dir / "tree").string()},
       {"pages/odd\\t\\x01\\nname.properties: 1 objects, 0 boxes", "vdgen: 1 page, 0 boxes"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run(c.args, {"ORV_HEADLESS=1"});
    run.Wait();
    const std::string out = run.output();
    EXPECT_FALSE(holdsControlCharacters(out)) << out;
    const std::vector<std::string> lines = linesOf(out);
    for (const std::string& row : c.rows) EXPECT_TRUE(has(lines, row)) << row << "\n" << out;
    if (c.check) c.check(lines);
  }
  fs::remove_all(dir);
}

}  // namespace
