// The word lists of the word classification rules as the rules look words up in them.
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/word.h"
#include "morph_fixture.h"

namespace miravel::tts::test {
namespace {

class WordListsTest : public MorphFixture {};

TEST_F(WordListsTest, MendedKeysMatchAndTheMisprintsDoNot) {
  struct Case {
    const char* word;
    int list;
    bool member;
  } cases[] = {
      // The date words hold "thirtieth"; the list of final stress holds "ok" in lower case, as the
      // letters are stored.
      {"thirtieth", 240, true},
      {"thirthieth", 240, false},
      {"ok", 427, true},
      {"OK", 427, true},
      // The named lists the prefix and homograph rules test.
      {"moral", lists::negatingAStems, true},
      {"became", lists::linkingVerbs, true},
      {"consider", lists::passiveReportVerbs, true},
      {"it's", lists::degreeCueWords, true},
      {"circumference", lists::circumWordsKept, true},
  };
  for (const Case& c : cases) {
    word(c.word);
    EXPECT_EQ(Word::current(p).inList(c.list), c.member) << c.word << " in list " << c.list;
  }
}

}  // namespace
}  // namespace miravel::tts::test
