// The prefixes un-, non- and re- on their own: what each stem keeps, and the procedure's answer that
// decides whether the common prefixes run.
#include "miravel/tts/program/wordclass/un_non_re_prefixes.h"
#include "morph_fixture.h"

namespace miravel::tts::test {
namespace {

class UnNonRePrefixTest : public MorphFixture {};

TEST_F(UnNonRePrefixTest, SplitsTheNegatingPrefixThenRe) {
  const Segmentation cases[] = {
      {"under", "under:root", kProcSuccess},
      {"understand", "understand:root", kProcSuccess},
      {"unicorn", "unicorn:root", kProcSuccess},
      {"uniform", "uniform:root", kProcFailure},
      {"unite", "unite:root", kProcFailure},
      {"unhappy", "un:pre happy:-", kProcSuccess},
      {"uncle", "un:pre cle:-", kProcSuccess},  // as the lists have it: only "uncles" is kept whole
      {"unable", "un:pre able:-", kProcSuccess},
      {"unanimous", "unanimous:root", kProcFailure},
      {"nonstop", "non:pre stop:-", kProcSuccess},
      {"nonsense", "nonsense:root", kProcFailure},
      {"nonagon", "nonagon:root", kProcFailure},
      {"redo", "re:pre do:-", kProcSuccess},
      {"reread", "re:pre read:-", kProcSuccess},
      {"retrofit", "retrofit:root", kProcSuccess},
      {"reach", "reach:root", kProcSuccess},
      {"record", "record:root", kProcFailure},
      {"reduce", "reduce:root", kProcFailure},  // a re- word of its list
      {"unredo", "un:pre re:pre do:-", kProcSuccess},
      {"unrest", "un:pre rest:-", kProcFailure},  // "un" stays when "re" fails
      {"happy", "happy:root", kProcSuccess},
  };
  expectSegmentations(splitUnNonRePrefix, cases);
}

TEST_F(UnNonRePrefixTest, AKnownRestAfterTheNegatingPrefixKeepsItsRe) {
  PrefixSetDoubles prefixes(p);
  DictionaryDoubles dictionaries(p, {}, {"repair"});
  word("unrepair");
  p.dictionaryLookupFlag.value = 0;
  EXPECT_EQ(splitUnNonRePrefix(p), kProcFailure);
  EXPECT_EQ(morphs(), "un:pre repair:root/dict");
  EXPECT_EQ(prefixes.taken, std::vector<std::string>{"un"});
}

}  // namespace
}  // namespace miravel::tts::test
