// What the suffix analysis tests share: a word drawn as the morph stage finds it (no morph over its
// letters yet), the suffix rule set as a double that puts a suf morph over the ending it gets, and a
// dictionary that knows the few stems a case needs.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "morph_fixture.h"

namespace miravel::tts::test {

class SuffixFixture : public MorphFixture {
 protected:
  void SetUp() override;

  // Draws the word (word 0 of the text) with no morph over its letters and sets the morph and word marks
  // on it, the stage variables as the stage set-up leaves them.
  void bareWord(std::string_view text);
  // The word's letters by morph (see MorphFixture::morphs), then its origin when it is not undfn.
  std::string outcome();
  // The letters of morphStartMark..morphEndMark.
  std::string stem();

  // The dictionary: the stems it knows, and every span it was asked (while the lookup flag allowed it).
  std::set<std::string> known;
  std::vector<std::string> asked;
  // The endings the suffix rule set was handed.
  std::vector<std::string> endings;

 private:
  std::unique_ptr<ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)>> suffixSet_, lookup_;
};

}  // namespace miravel::tts::test
