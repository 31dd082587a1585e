// The text rules through the engine's calls: chunks read sentence by sentence, the words and phrases each
// chunk leaves, and the input positions reported to the host.
#include "miravel/tts/program/inspect.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class TextPipelineTest : public TextFixture {
 protected:
  struct Chunk {
    std::string inp;
    std::vector<std::string> words;
    std::string dump;  // wordsDump
  };
  std::vector<Chunk> chunks;

  void SetUp() override {
    TextFixture::SetUp();
    p.inspectChunk = [this](RuleProgram& prog) { chunks.push_back({inp(), words(), wordsDump(prog)}); };
  }
  int add(const char* text) {
    input(text);
    return processCompleteInput(p);
  }
  int flush(const char* text = "") {
    input(text);
    return processAllInput(p);
  }
};

TEST_F(TextPipelineTest, SentencesAreReadOneChunkAtATime) {
  ASSERT_EQ(add("One.  Two! three"), kProcSuccess);
  // The add closes "One." (the reader has read "Two!" beyond it); "Two! three" waits: the "!" before a
  // lower-case word closes a phrase but not the sentence, and "three" may go on.
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].inp, "One.  Two!");
  EXPECT_EQ(chunks[0].words, (std::vector<std::string>{"one"}));
  ASSERT_EQ(flush(), kProcSuccess);
  ASSERT_EQ(chunks.size(), 2u);
  // Conflict 35: the cleanup of "One." stops at that unit's end, so the word read beyond it stays (the
  // spaces before it go as the leading spaces of what is left).
  EXPECT_EQ(chunks[1].inp, "Two! three");
  EXPECT_EQ(chunks[1].words, (std::vector<std::string>{"two", "three"}));
  EXPECT_NE(chunks[1].dump.find("phrase 1 type=! "), std::string::npos) << chunks[1].dump;
  EXPECT_NE(chunks[1].dump.find("phrase 2 type=. "), std::string::npos) << chunks[1].dump;
  EXPECT_FALSE(ruleHasError(p));
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(TextPipelineTest, TwoSpacesOfOnePieceInsideASentenceBecomeOne) {
  ASSERT_EQ(flush("One  two."), kProcSuccess);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].inp, "One two.");
}

TEST_F(TextPipelineTest, PhrasesOfAQuestionAndAnAnswer) {
  ASSERT_EQ(add("Is it raining? Yes, it is."), kProcSuccess);
  ASSERT_EQ(flush(), kProcSuccess);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].dump,
            "word 1 \"is\" category=undef subcat=non number=nonapp contrac=no stress_level=3 brk_priority=0 acc_valu=h "
            "morphs=-\n"
            "word 2 \"it\" category=undef subcat=non number=nonapp contrac=no stress_level=0 brk_priority=0 acc_valu=h "
            "morphs=-\n"
            "word 3 \"raining\" category=undef subcat=non number=nonapp contrac=no stress_level=5 brk_priority=0 "
            "acc_valu=l morphs=-\n"
            "phrase 1 type=? nuc_tone=L phr_tone=h bound_tone=hb bk_index=2 pause=400ms\n");
  EXPECT_EQ(chunks[1].dump,
            "word 1 \"yes\" category=undef subcat=non number=nonapp contrac=no stress_level=5 brk_priority=0 "
            "acc_valu=h morphs=-\n"
            "word 2 \"it\" category=undef subcat=non number=nonapp contrac=no stress_level=3 brk_priority=0 acc_valu=h "
            "morphs=-\n"
            "word 3 \"is\" category=undef subcat=non number=nonapp contrac=no stress_level=5 brk_priority=0 acc_valu=h "
            "morphs=-\n"
            "phrase 1 type=, nuc_tone=H phr_tone=l bound_tone=lb bk_index=1 pause=150ms\n"
            "phrase 2 type=. nuc_tone=H phr_tone=l bound_tone=lb bk_index=2 pause=400ms\n");
}

// The host is told how many of its characters were consumed. The words' reports come as each word is
// spoken; the characters up to a sentence's end are reported with its closing pause, which the phonetic
// rules flush. Here a report at each sentence's end, made before its chunk is cleaned up, stands in for
// theirs: with it the reports add up to the host's text (the blank the text device ends every text with is
// none of its characters).
TEST_F(TextPipelineTest, TheInputPositionReportsAddUpToTheText) {
  struct Case {
    std::vector<const char*> adds;
    int words;  // what the words' own reports give
    int total;
  } cases[] = {
      {{"Hello world."}, 6, 12},
      {{"Hello. Wor", "ld."}, 10, 13},
      {{"One.  Two! three"}, 0, 16},
      {{"a\\^b."}, 5, 5},  // the backslash is consumed too
      {{"Is it raining? Yes, it is."}, 23, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adds[0]);
    for (bool sentenceEnds : {false, true}) {
      reset();
      p.inspectChunk = [&](RuleProgram& prog) {
        if (sentenceEnds) reportInputPosition(prog, prog.chunkInputEndMark);
      };
      for (const char* text : c.adds) ASSERT_EQ(add(text), kProcSuccess);
      ASSERT_EQ(flush(), kProcSuccess);
      EXPECT_EQ(reported(), sentenceEnds ? c.total : c.words);
      for (std::int16_t d : p.host->positions) EXPECT_GE(d, 0);
      EXPECT_FALSE(ruleHasError(p));
    }
  }
}

// Texts of every kind one after another, a long word among them (read inside one statement of the input
// loop, whose saved values must not fill the backtrack stack).
TEST_F(TextPipelineTest, EveryOrderOfCallsLeavesTheProgramConsistent) {
  const std::string texts[] = {
      "Hello. Wor",         "ld!", "", "Dr. Smith, (he said) isn't here...", "U.S.A. nbc 'em", "a   b\\\\c \\^ d",
      std::string(300, 'x')};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    ASSERT_EQ(add(t.c_str()), kProcSuccess);
    EXPECT_FALSE(ruleHasError(p));
    EXPECT_TRUE(stackAtBase(p));
  }
  ASSERT_EQ(flush(), kProcSuccess);
  ASSERT_EQ(discardInput(p), kProcSuccess);
  EXPECT_FALSE(ruleHasError(p));
  EXPECT_TRUE(stackAtBase(p));
}

}  // namespace
}  // namespace miravel::tts::test
