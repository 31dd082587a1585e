// What the tests of the word classes share: the word-class and text rules installed, a sentence drawn with
// its bounds as the text phase sets them, a word's class in one line, and the segmentation as a double
// that keeps the morphs a test drew.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/word.h"
#include "morph_fixture.h"

namespace miravel::tts::test {

// Morphs a test splits off a word: from, to (letters), key, type.
using Splits = std::vector<std::tuple<int, int, const char*, const char*>>;

// A case of a context test: the word, whether it ends in an s morph, the pass and the test's answer.
struct ContextCase {
  const char* text;
  int word;
  int sMorph;  // the word ends in an s morph of this many letters (0: none)
  int pass;
  int answer;
};

class WordClassFixture : public MorphFixture {
 protected:
  void SetUp() override;

  // Draws the sentence (SentenceChart's notation), puts sentenceStartMark on its first word's start,
  // sentenceEndMark on its last word's end and unitAnchorMark on the chart's first node, and the word and
  // morph marks on word i.
  SentenceChart& draw(std::string_view text, int i = 0);
  // The same, with word i's morphs split as given.
  SentenceChart& draw(std::string_view text, int i, const Splits& splits);
  // Splits word i's last `letters` letters off as an s morph (none for 0).
  void endInSMorph(int i, int letters);
  // Draws each case, runs the test on its word in its pass (after `prepare`, when given) and checks the
  // answer, that the test changed no field and that the stack is back at its base.
  void expectContextCases(int (*test)(RuleProgram&), std::initializer_list<ContextCase> cases,
                          const std::function<void(const ContextCase&)>& prepare = {});
  // The value name of a field of word i's token; classOf: its "category subcat number".
  std::string valueOf(int i, std::string_view field);
  std::string classOf(int i);
  int stressOf(int i);
  MarkCell startOf(int i) { return mark(chart->wordStart(i)); }
  MarkCell endOf(int i) { return mark(chart->wordEnd(i)); }
  // The context passes: analysisPass 1 or 2 (the last).
  void pass(int n) { p.analysisPass.value = static_cast<std::int16_t>(n); }
};

// A double of segmentMorphs that leaves the suffix analysis out: the morphs stay as the test drew them,
// and the stem ends where the word's first suffix of type s, ing or ed begins. `calls` counts the calls.
class KeptSegmentation {
 public:
  KeptSegmentation();
  int calls = 0;

 private:
  ScopedDouble<int(RuleProgram&)> double_;
};

}  // namespace miravel::tts::test
