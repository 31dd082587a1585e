// A sentence drawn on the chart as the text phase leaves it, for rule tests:
//
//     SentenceChart s(p, "The dog{number=sg} barked, | Max{category=noun} said.");
//     ASSERT_TRUE(s.build()) << s.error();
//     s.wordStart(1), s.wordEnd(1)        // the nodes around "dog"; s.word(1) is its word token
//
// Every character is one inp token, letters lower-cased with `letcase` saying how they were written;
// a run of letters, digits and apostrophes is a word: one `word` token (keys 1, 2, ... in order) and one
// `root` morph over its letters. `{field=value,...}` right after a word sets fields of its word token
// (value names or numbers). `|` ends an intonation phrase: the `inton_phr` tokens (keys 1, 2, ...) tile
// the text, each from its first character to the break (the last to the end of the text); `|` itself is
// no character. Other streams stay empty; draw them with builder() before build(), naming nodes "c0",
// "c1", ... (the node before character i, "cN" after the last).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "miravel/tts/runtime/chart_text.h"
#include "miravel/tts/runtime/runtime.h"

namespace miravel::tts::test {

class SentenceChart {
 public:
  SentenceChart(RuleRuntime& rt, std::string_view text);
  ChartBuilder& builder() { return builder_; }
  bool build();
  const std::string& error() const { return error_; }

  int wordCount() const { return static_cast<int>(words_.size()); }
  int phraseCount() const { return static_cast<int>(phrases_.size()); }
  SyncNode* wordStart(int i) const;
  SyncNode* wordEnd(int i) const;
  TokenNode* word(int i) const;
  SyncNode* phraseStart(int i) const;
  SyncNode* phraseEnd(int i) const;
  TokenNode* phrase(int i) const;
  // The node before character i (i = the text's length: after the last character).
  SyncNode* node(int i) const;
  // A mark on a node.
  MarkCell mark(SyncNode* n) const;

 private:
  struct Span {
    int from, to;  // character indexes: the nodes before `from` and before `to`
  };
  static std::string nodeName(int i) { return "c" + std::to_string(i); }
  RuleRuntime& rt_;
  ChartBuilder builder_;
  std::vector<Span> words_, phrases_;
  int length_ = 0;
  std::vector<int> keys_;      // the inp key of each character
  std::vector<int> capitals_;  // the characters written in upper case
  std::string error_;
};

}  // namespace miravel::tts::test
