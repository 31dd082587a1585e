// What the tests of the morph, prefix and dictionary rules share: the word classification rules installed,
// a word's marks set as the stages set them, a word's morphs in one line, and doubles of the exception rule
// sets that the rules call.
#pragma once

#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

// A word, the morphs a procedure leaves on it and the procedure's answer.
struct Segmentation {
  const char* word;
  const char* morphs;
  int answer;
};

class MorphFixture : public ProgramFixture {
 protected:
  void SetUp() override;

  // Draws the sentence and puts wordStartMark, morphStartMark on word i's start and wordEndMark,
  // morphEndMark on its end.
  SentenceChart& word(std::string_view text, int i = 0);
  // The marks on word i of the sentence drawn last.
  void onWord(int i);
  // Word i's letters by morph: "radio:pre/final tele:pre/final phone:-" (a morph token's key, then its
  // type and phonesAssigned where they are not undef; "-" where no morph covers the letters).
  std::string morphs(int i = 0);
  // Splits the morph of word i at letters [from, to) off as a token `key` with the given type (tests
  // that need suffix or clitic morphs).
  void splitMorph(int i, int from, int to, std::string_view key, std::string_view type = "undef",
                  std::string_view phonesAssigned = "undef");
  // A mark before letter k of word i (k = the word's length: after it).
  MarkCell at(int i, int k);
  // Runs `procedure` on each word (the prefix rule sets as PrefixSetDoubles, the lookup and re-prefix
  // flags cleared as the prefix module finds them) and checks its answer and the morphs it leaves.
  void expectSegmentations(int (*procedure)(RuleProgram&), std::span<const Segmentation> cases);

  SentenceChart* chart = nullptr;
};

// The letters of the inp tokens between two marks.
std::string lettersOf(RuleProgram& p, const MarkCell& a, const MarkCell& b);

// The prefix rule sets as the rules see them: set 7 takes every span but "supra" (for which it has no
// entry), set 8 every span; both insert the prefix morph through insertAffixMorph. `taken` lists what they
// took.
class PrefixSetDoubles {
 public:
  explicit PrefixSetDoubles(RuleProgram& p);
  std::vector<std::string> taken;

 private:
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&, ShortCell&)> set7_;
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> set8_;
};

// The exception dictionaries as a case needs them: each set knows the words given to it; `asked` lists
// every set asked, by number, and `found` the one that answered.
class DictionaryDoubles {
 public:
  using Words = std::set<std::string>;
  DictionaryDoubles(RuleProgram& p, Words set23, Words general, Words set4 = {}, Words set22 = {}, Words set5 = {});
  std::vector<int> asked;
  int found = -1;

 private:
  using Set = ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)>;
  int answer(RuleProgram& p, int set, const Words& words, MarkCell& from, MarkCell& to);
  Words set23_, general_, set4_, set22_, set5_;
  std::vector<std::unique_ptr<Set>> sets_;
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&, MarkCell&, MarkCell&)> homographs_;
};

}  // namespace miravel::tts::test
