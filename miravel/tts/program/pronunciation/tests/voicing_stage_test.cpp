// The voicing stage: -s and -d take the voicing of the phone before them, a final y reduces before -ly,
// and "mc" loses a phone before k.
#include "miravel/tts/program/pronunciation/voicing_stage.h"
#include "stress_fixture.h"

namespace miravel::tts::test {
namespace {

class VoicingStageTest : public StressFixture {
 protected:
  std::string voice(const std::vector<std::string>& words, int i) {
    drawWords(words);
    onWord(i);
    MarkCell a = p.wordStartMark, b = p.wordEndMark;
    EXPECT_EQ(pronStageVoicing(p, a, b), kProcSuccess);
    return phones(i);
  }
};

TEST_F(VoicingStageTest, SuffixesTakeTheVoicingOfThePhoneBefore) {
  struct Case {
    std::vector<std::string> words;
    int word;
    const char* phones;
  } cases[] = {
      {{"|root k=c A=a t=t |suf:s s=s"}, 0, "k A t s"},
      {{"|root d=d c=o g=g |suf:s s=s"}, 0, "d c g z"},
      {{"|root g=g x=a r=r A=a Z=ge |suf:s s=s"}, 0, "g x r A Z X z"},
      // The first morph of a word reads the previous word's last phone; with none before, s stays.
      {{"|root d=d c=o g=g", "|suf:s s=s"}, 1, "z"},
      {{"|suf:s s=s"}, 0, "s"},
      // An -s right after an -s morph goes with its phone; the morph before keeps its own.
      {{"|root k=c A=a t=t |suf:s s=s |suf:s s=s"}, 0, "k A t s"},
      // Two phones are not an -s morph.
      {{"|root l=l I=i p=p |suf s=s t=t"}, 0, "l I p s t"},
      {{"|root w=w A=a n=n t=t |suf d=ed"}, 0, "w A n t X d"},
      {{"|root w=w c=a l=l k=k |suf d=ed"}, 0, "w c l k t"},
      {{"|root s=s t=t e=a |suf d=yed"}, 0, "s t e d"},
  };
  for (const Case& c : cases) EXPECT_EQ(voice(c.words, c.word), c.phones) << c.words.back();
}

TEST_F(VoicingStageTest, AFinalYReducesBeforeLyAndMcLosesAPhone) {
  struct Case {
    const char* word;
    const char* phones;
  } cases[] = {
      {"|root h=h @=a p=pp i=y |suf l=l i=y", "h @ p x l i"},
      {"|root p=p r=r I=i t=tt i=y |suf l=l i=y", "p r I t X l i"},
      {"|root p=p r=r I=i t=tt i=y |suf n=n x=e s=ss", "p r I t i n x s"},
      {"|root p=p l=l Y=y |suf l=l i=y", "p l Y l i"},
      {"|pre m=m k=c |root k=k Y=i d=d", "m k Y d"},
      {"|pre m=m k=c |root d=d c=o n=n", "m k d c n"},
      {"|root t=t A=o |pre m=m k=c |root k=k Y=i d=d", "t A m k k Y d"},  // "mc" inside a word
  };
  for (const Case& c : cases) EXPECT_EQ(voice({c.word}, 0), c.phones) << c.word;
}

}  // namespace
}  // namespace miravel::tts::test
