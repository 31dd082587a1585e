// The pronunciation text: the groups, marks and symbols written for a chunk, the text between the words,
// the round trip through the phonetic-input converter, and the US English phone mapper reading it.
#include <optional>
#include <string>
#include <vector>

#include "miravel/baseform/phone_mapper.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/pronunciation/phonetic_input.h"
#include "miravel/tts/program/pronunciation/pronunciation_text.h"
#include "miravel/tts/program/pronunciation/syllable_stage.h"
#include "miravel/tts/program/pronunciation/syllable_stress_phase.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/runtime/primitives.h"
#include "pronunciation_fixture.h"

namespace miravel::tts::test {
namespace {

class PronunciationTextTest : public PronunciationFixture {
 protected:
  // The chunk's text spans the whole chart and begins with its first word, as the text rules leave it
  // (the test sets chunkTextStart and chunkTextEnd).
  std::string written() {
    p.chunkTextStart = mark(p.work->chartStart);
    p.chunkTextEnd = mark(p.work->chartEnd);
    p.unitAnchorMark = wordStart(0);
    sproutText();
    EXPECT_EQ(writePronunciationText(p), kProcSuccess);
    EXPECT_TRUE(stackAtBase(p));
    return sproutText();
  }
  // A pause phone over character k, as a comma or a full stop leaves it.
  void pauseAt(int k) {
    static constexpr auto kPause = keys::phones("#");
    ASSERT_EQ(runProcedure(p,
                           [&](RuleFrame&) {
                             setSpan(p, mark(chart->node(k)), mark(chart->node(k + 1)));
                             return replaceKeys(p, kStreamPhone, kPause.count, kPause.data(), 0) == 0 ? kProcSuccess
                                                                                                      : kProcFailure;
                           }),
              kProcSuccess);
  }
  // What the syllable and stress phase does to the phones: h absorbed, every phone with its syllable's
  // key.
  void absorbAndStress() {
    MarkCell a = mark(p.work->chartStart), b = mark(p.work->chartEnd);
    ASSERT_EQ(absorbPhoneH(p, a, b), kProcSuccess);
    a = mark(p.work->chartStart), b = mark(p.work->chartEnd);
    ASSERT_EQ(copySyllableStressToPhones(p, a, b), kProcSuccess);
  }
};

TEST_F(PronunciationTextTest, EachWordIsAGroupWithItsSyllablesAndSymbols) {
  struct Case {
    const char* text;
    const char* layout;
    const char* written;
  } cases[] = {
      {"hello{stress_level=3}", ".1 h E .0 l o", " `[.1hE.0lo] "},
      {"church", ".1 t S R t S", " `[.1CRC] "},
      {"judge", ".1 d Z H d Z", " `[.1JHJ] "},
      {"bite", ".1 b a y t", " `[.1bayt] "},                // a consonant y after a stays two symbols
      {"hotshot", ".1 h a t .2 S a t", " `[.1hat.2Sat] "},  // t and S in two syllables
      {"kayak", ".1 k a .0 y A k", " `[.1ka.0yAk] "},       // the second syllable keeps its mark
      {"aero", ".1 E GAP .0 r o", " `[.1E.0ro] "},          // a GAP writes nothing
      {"button", ".1 b H .0 t n", " `[.1bH.0tN] "},
  };
  for (const Case& c : cases) {
    draw(c.text, {c.layout});
    if (std::string(c.text) == "bite" || std::string(c.text) == "button") {
      const int k = std::string(c.text) == "bite" ? 2 : 3;
      setPhoneField(0, k, "class", std::string(c.text) == "bite" ? "con" : "vow");
    }
    EXPECT_EQ(written(), c.written) << c.text;
  }
  // The final rewrite's off-glide makes the diphthong one symbol again; an h before a vowel is written
  // as its property.
  draw("bite{stress_level=3} he{stress_level=3}", {".1 b a y t", ".1 i"});
  setPhoneField(0, 2, "class", "glide");
  setPhoneField(1, 0, "after", "h");
  EXPECT_EQ(written(), " `[.1bYt] `[.1hi] ");
}

// Segment timing puts sync nodes of its own between the phones of a word; a pair is still one symbol
// when none of them is a syllable boundary.
TEST_F(PronunciationTextTest, APairIsOneSymbolOverTheNodesTimingPutBetween) {
  struct Case {
    const char* text;
    const char* layout;
    const char* written;
  } cases[] = {
      {"church", ".1 t S R t S", " `[.1CRC] "},
      {"judge", ".1 d Z H d Z", " `[.1JHJ] "},
      {"buy", ".1 b a y", " `[.1bY] "},
      {"hotshot", ".1 h a t .2 S a t", " `[.1hat.2Sat] "},  // the boundary is one of the nodes between
  };
  for (const Case& c : cases) {
    draw(c.text, {c.layout});
    if (std::string(c.text) == "buy") setPhoneField(0, 2, "class", "glide");
    // Two fresh nodes before every phone after the first, as timing leaves them.
    std::vector<SyncNode*> at;
    for (int k = 1; phoneToken(0, k); ++k) at.push_back(phoneNode(0, k));
    for (SyncNode* n : at)
      for (int i = 0; i < 2; ++i)
        ASSERT_EQ(runProcedure(p,
                               [&](RuleFrame&) {
                                 static constexpr std::uint8_t kNothing[] = {keys::kTypedBytes};
                                 setSpanEnd(p, mark(n));
                                 insertKeysAtEnd(p, kStreamPhone, 1, kNothing, false);
                                 return kProcSuccess;
                               }),
                  kProcSuccess);
    EXPECT_EQ(written(), c.written) << c.text;
  }
}

// A long chunk inside an open statement: the walk keeps no assignment for undoing, so the backtrack
// stack does not fill however many phones the chunk has.
TEST_F(PronunciationTextTest, ALongChunkIsWrittenWhole) {
  std::string text, layout, expected = " ";
  std::vector<std::string> layouts;
  for (int i = 0; i < 120; ++i) {
    text += std::string(i ? " " : "") + "talk{stress_level=3}";
    layouts.push_back(".1 t c k");
    expected += "`[.1tck] ";
  }
  draw(text, layouts);
  p.chunkTextStart = mark(p.work->chartStart);
  p.chunkTextEnd = mark(p.work->chartEnd);
  p.unitAnchorMark = wordStart(0);
  sproutText();
  EXPECT_EQ(runProcedure(p,
                         [&](RuleFrame&) {
                           beginStatement(p, 1);
                           return writePronunciationText(p);
                         }),
            kProcSuccess);
  EXPECT_FALSE(ruleHasError(p));
  EXPECT_TRUE(stackAtBase(p));
  EXPECT_EQ(sproutText(), expected);
}

TEST_F(PronunciationTextTest, AWordsStressLevelIsMarkedUnlessItIsAloneInItsPhrase) {
  struct Case {
    const char* level;
    const char* mark;
  } cases[] = {{"7", "`4 "}, {"5", "`2 "}, {"2", "`2 "},  // 2 and 5 are written alike
               {"6", "`3 "}, {"4", "`4 "}, {"0", "`0 "}, {"-1", "`00 "}, {"-2", "`00 "}, {"1", ""}, {"3", ""}};
  for (const Case& c : cases) {
    draw("so big", {".1 s o", ".1 b I g"});
    setWordField(1, "stress_level", c.level);
    setWordField(0, "stress_level", "3");
    EXPECT_EQ(written(), std::string(" `[.1so] ") + c.mark + "`[.1bIg] ") << c.level;
    draw("big", {".1 b I g"});
    setWordField(0, "stress_level", c.level);
    EXPECT_EQ(written(), " `[.1bIg] ") << c.level << ": a one-word phrase has no mark";
  }
}

TEST_F(PronunciationTextTest, PunctuationThatMadeAPauseAndAnnotationsAreCopiedBetweenTheWords) {
  draw("Hello{stress_level=3}, world{stress_level=3}.", {".1 h E .0 l o", ".1 w R l d"});
  pauseAt(5);
  pauseAt(12);
  EXPECT_EQ(written(), " `[.1hE.0lo], `[.1wRld]. ");  // each pause copied once, after its "]"

  drawText("so `v5 big `px `A2 then `v7");
  for (int w = 0; w < 3; ++w) setWordField(w, "stress_level", "3");
  givePhones(0, "s o");
  givePhones(1, "b I g");
  givePhones(2, "D E n");
  // "`v5" and "`A2" are copied with a blank before them; "`p" without a digit is not, nor the last
  // annotation, which no blank ends.
  EXPECT_EQ(written(), " `[so] `v5 `[bIg] `A2 `[DEn] ");
}

TEST_F(PronunciationTextTest, WrittenTextConvertsBackToTheSamePhonesSyllablesAndStress) {
  // The chunk as the syllable and stress phase leaves it: its h absorbed, its phones stressed.
  draw("hello{stress_level=3} beautiful{stress_level=3} he{stress_level=3}",
       {".1 h E .0 l o", ".1 b y u .0 t X .0 f x l", ".1 h i"});
  absorbAndStress();
  std::vector<std::string> phonesBefore, syllablesBefore;
  for (int i = 0; i < 3; ++i) {
    phonesBefore.push_back(phones(i, "stress", true) + " / " + phones(i, "after"));
    syllablesBefore.push_back(syllables(i));
  }
  const std::string text = written();
  EXPECT_EQ(text, " `[.1hE.0lo] `[.1byu.0tX.0fxl] `[.1hi] ");

  ScopedDouble endsWord(text::testWordEnd, [](RuleProgram&, MarkCell&) { return kProcSuccess; });
  drawText(text);
  for (int i = 0; i < 3; ++i) {
    onWord(i);
    MarkCell start = wordStart(i), end = start;
    ASSERT_EQ(convertPhoneticInput(p, start, end), kProcSuccess) << i;
    MarkCell a = wordStart(i), b = wordEnd(i);
    ASSERT_EQ(pronStageSyllables(p, a, b), kProcSuccess);
    ASSERT_EQ(syllableStressFromPhoneticInput(p, a, b), kProcSuccess);
  }
  absorbAndStress();  // the h absorption runs for phonetic input as for any phones
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(phones(i, "stress", true) + " / " + phones(i, "after"), phonesBefore[i]) << i;
    EXPECT_EQ(syllables(i), syllablesBefore[i]) << i;
  }
}

TEST_F(PronunciationTextTest, TheUsEnglishMapperReadsTheText) {
  baseform::PhoneMapperEnUs mapper;
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  mapper.reset();
  auto mapped = [&](const std::string& text) -> std::optional<std::string> {
    std::string out;
    if (mapper.convert(text, out) == 0) return std::nullopt;
    return out;
  };
  EXPECT_EQ(mapped("`[.1hE.0lo]"), "HH EH L OW");

  draw("Hello{stress_level=3}, church{stress_level=3} bite{stress_level=-1}.",
       {".1 h E .0 l o", ".1 t S R t S", ".1 b a y t"});
  setPhoneField(2, 2, "class", "glide");
  pauseAt(5);
  const std::string text = written();
  EXPECT_EQ(text, " `[.1hE.0lo], `[.1CRC] `00 `[.1bYt] ");
  EXPECT_EQ(mapped(text), "HH EH L OW CH ER CH B AY TD");
}

}  // namespace
}  // namespace miravel::tts::test
