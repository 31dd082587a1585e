// The test host's user dictionary: a span replaced and restored, the answers for what it does not hold,
// and the 80-character limit of a key.
#include "miravel/tts/program/testing/fixture.h"

#include "miravel/tts/program/host.h"

namespace miravel::tts::test {
namespace {

class TestHostTest : public ProgramFixture {
 protected:
  std::string text() {
    std::string out;
    MarkCell a = mark(p.work->chartStart), b = mark(p.work->chartEnd);
    EXPECT_TRUE(inpText(p, a, b, out));
    return out;
  }
};

TEST_F(TestHostTest, ReplacesASpanAndPutsTheKeyBack) {
  host.addEntry(2, "nyc", "new york city");
  SentenceChart& s = sentence("in nyc today");
  MarkCell a = s.mark(s.wordStart(1)), b = s.mark(s.wordEnd(1));
  ShortCell volume;
  volume.value = 2;
  ASSERT_EQ(applyUserDictionary(p, volume, a, b), 0);
  EXPECT_EQ(text(), "in new york city today");
  ASSERT_EQ(restoreDictionaryKey(p, volume, a, b), 0);
  EXPECT_EQ(text(), "in nyc today");

  volume.value = 1;  // another volume holds nothing and has no key to restore
  const std::string before = chartDump(p);
  EXPECT_EQ(applyUserDictionary(p, volume, a, b), 1);
  EXPECT_EQ(restoreDictionaryKey(p, volume, a, b), 1);
  EXPECT_EQ(chartDump(p), before);
}

// A key of 80 characters is looked up; one of 81 is refused with the chart unchanged.
TEST_F(TestHostTest, RefusesAKeyLongerThanEightyCharacters) {
  for (std::size_t length : {80u, 81u}) {
    const std::string key(length, 'a');
    host.addEntry(0, key, "b");
    SentenceChart& s = sentence(key);
    MarkCell a = s.mark(s.wordStart(0)), b = s.mark(s.wordEnd(0));
    ShortCell volume;
    const std::string before = chartDump(p);
    if (length == 80) {
      EXPECT_EQ(applyUserDictionary(p, volume, a, b), 0);
      EXPECT_EQ(text(), "b");
    } else {
      EXPECT_EQ(applyUserDictionary(p, volume, a, b), 1);
      EXPECT_EQ(chartDump(p), before);
    }
  }
}

}  // namespace
}  // namespace miravel::tts::test
