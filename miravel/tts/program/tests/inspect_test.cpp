// The words-and-phrases view: each word's letters, class fields, stress and morphs, each phrase's tones
// and the pause phone's duration.
#include "miravel/tts/program/inspect.h"

#include "miravel/tts/program/testing/fixture.h"
#include "miravel/tts/runtime/chart_text.h"

namespace miravel::tts::test {
namespace {

class InspectTest : public ProgramFixture {};

TEST_F(InspectTest, ListsWordsWithTheirMorphsAndPhrasesWithTheirPause) {
  SentenceChart s(p, "Dogs{category=noun,number=pl,stress_level=3} bark,| then");
  s.builder().set("morph", "c0", "phonesAssigned", "dict");
  s.builder().add("phone", "c9 '#' c10");
  s.builder().set("phone", "c9", "duration", "250");
  s.builder().set("inton_phr", "c0", "type", ",");
  ASSERT_TRUE(s.build()) << s.error();
  EXPECT_EQ(wordsDump(p),
            "word 1 \"dogs\" category=noun subcat=non number=pl contrac=no stress_level=3 brk_priority=0 acc_valu=h "
            "morphs=root\"dogs\"\n"
            "word 2 \"bark\" category=undef subcat=non number=nonapp contrac=no stress_level=0 brk_priority=0 "
            "acc_valu=h morphs=root\"bark\"\n"
            "word 3 \"then\" category=undef subcat=non number=nonapp contrac=no stress_level=0 brk_priority=0 "
            "acc_valu=h morphs=root\"then\"\n"
            "phrase 1 type=, nuc_tone=H phr_tone=l bound_tone=lb bk_index=0 pause=250ms\n"
            "phrase 2 type=. nuc_tone=H phr_tone=l bound_tone=lb bk_index=0 pause=-\n");
}

// The text rules put a phrase's pause right after its token, before the next phrase starts: it is still
// that phrase's pause.
TEST_F(InspectTest, APauseAfterThePhraseTokenBelongsToThatPhrase) {
  ChartBuilder b(p);
  b.add("word", "^ 1 A () B 2 C").add("inton_phr", "^ 1 A () B 2 C").add("phone", "A '#' P () B");
  b.set("phone", "A", "duration", "150");
  ASSERT_TRUE(b.build()) << b.error();
  const std::string dump = wordsDump(p);
  EXPECT_NE(dump.find("phrase 1 type=. nuc_tone=H phr_tone=l bound_tone=lb bk_index=0 pause=150ms\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("phrase 2 type=. nuc_tone=H phr_tone=l bound_tone=lb bk_index=0 pause=-\n"), std::string::npos)
      << dump;
}

}  // namespace
}  // namespace miravel::tts::test
