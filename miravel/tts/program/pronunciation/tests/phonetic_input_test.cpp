// Phonetic input: groups that convert, groups that fail and leave no phone, and the stress a group gives
// its syllables.
#include <string>

#include "miravel/tts/program/pronunciation/phonetic_input.h"
#include "miravel/tts/program/pronunciation/syllable_stage.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/runtime/chart_text.h"
#include "pronunciation_fixture.h"

namespace miravel::tts::test {
namespace {

class PhoneticInputTest : public PronunciationFixture {
 protected:
  // The text rules' word-end test as the conversion needs it: no letter or digit follows the position.
  ScopedDouble<int(RuleProgram&, MarkCell&)> wordEnd_{
      text::testWordEnd, [](RuleProgram& q, MarkCell& m) {
        SyncNode* n = markNode(q, m);
        while (n && n->takesPart(kStreamInp) && n->fwd[kStreamInp] && n->fwd[kStreamInp]->isSync)
          n = asSync(n->fwd[kStreamInp]);
        ChartNode* next = n && n->takesPart(kStreamInp) ? n->fwd[kStreamInp] : nullptr;
        if (!next || next->isSync) return kProcSuccess;
        const StreamDesc& inp = q.stream(kStreamInp);
        std::int32_t type = fieldGet(inp, findField(inp, "character_type"), asToken(next)->record);
        return type == 1 || type == 2 ? kProcFailure : kProcSuccess;  // a letter or a digit
      }};

  // Converts the group that starts word 0 (the converter takes the group's start and end marks); the group
  // end as the converter leaves it.
  int convert(MarkCell& end) {
    MarkCell start = wordStart(0);
    end = start;
    int r = convertPhoneticInput(p, start, end);
    EXPECT_TRUE(stackAtBase(p));
    return r;
  }
};

TEST_F(PhoneticInputTest, AGroupBecomesPhonesUnderOneRootMarkedSpr) {
  struct Case {
    const char* text;
    const char* phones;  // with their stress
  } cases[] = {
      {"`[bIg]", "b(0) I(1) g(0)"},   // the only vowel, without a digit, gets 1
      {"`[0bIg]", "b(0) I(0) g(0)"},  // a digit before the only vowel stays
      {"`[.1bI.0gE]", "b(0) I(1) g(0) E(0)"},
      {"`[b1U0N]", "b(0) U(1) n(0)"},        // a syllabic N is a vowel and needs its own digit
      {"`[1fAFR]", "f(0) A(1) F(0) R(-1)"},  // a vowel without a digit before it gets -1
      {"`[.1hE.0lo]", "h(0) E(1) l(0) o(0)"},
      {"`[b'Xx'g]", "b(0) X(1) g(0)"},  // a quoted symbol: its first character names the phone
      {"`[bIg],", "b(0) I(1) g(0)"},
  };
  for (const Case& c : cases) {
    drawText(c.text);
    MarkCell end;
    p.phoneticInputFlag.value = 0;
    ASSERT_EQ(convert(end), kProcSuccess) << c.text;
    EXPECT_EQ(phones(0, "stress", true), c.phones) << c.text;
    EXPECT_EQ(morphs(0), "root/spr") << c.text;
    EXPECT_EQ(p.phoneticInputFlag.value, 1);
    // The group end lies after the "]", and the phones cover the group without a gap.
    const std::size_t close = std::string(c.text).find(']');
    EXPECT_EQ(markNode(p, end), charNode(static_cast<int>(close) + 1)) << c.text;
    EXPECT_EQ(phoneToken(0, 0)->start, charNode(0)) << c.text;
  }
  drawText("`[b'Xx'g]");
  MarkCell end;
  ASSERT_EQ(convert(end), kProcSuccess);
  EXPECT_EQ(phoneToken(0, 1)->start, charNode(3));  // X covers the quotes' characters
  EXPECT_EQ(phoneToken(0, 2)->end, charNode(9));    // and g the "]"
  EXPECT_EQ(phones(0, "class"), "b X g");
  // The single vowel's place is kept in the stress-vowel marks.
  EXPECT_EQ(markNode(p, p.stressVowelStart), phoneNode(0, 1));
  EXPECT_EQ(markNode(p, p.stressVowelEnd), phoneNode(0, 2));
  drawText("`[b1UN]");
  ASSERT_EQ(convert(end), kProcSuccess);
  EXPECT_EQ(phones(0, "class"), "b U n(vow)");
  EXPECT_EQ(phones(0, "sonority"), "b U n(son)");
}

TEST_F(PhoneticInputTest, ABadGroupLeavesNoPhone) {
  struct Case {
    const char* text;
    std::int16_t variant;
    std::int16_t module;
    bool chartUnchanged;  // the failure comes before anything was bound
  } cases[] = {
      {"`[bIgE]", 0, 1, false},     // two vowels without a 1
      {"`[bg]", 0, 1, false},       // no vowel
      {"`[3bIg]", 0, 1, false},     // a digit above 2
      {"`[b Ig]", 0, 1, false},     // a blank
      {"`[bQg]", 0, 1, false},      // Q has no symbol
      {"`[b'Xxg]", 0, 1, false},    // the quote is not closed before the group's "]"
      {"`[b'Xx] g'", 0, 1, false},  // ... also when a quote comes after it
      {"`[bIF]", 1, 1, false},      // F is a symbol in the default variant only
      {"`[bIg]", 0, 2, false},      // another module: no phone is made, so there is no vowel
      {"`[bIg]x", 0, 1, true},      // the "]" does not end a word
      {"`[bIg", 0, 1, true},        // no "]"
      {"`[]", 0, 1, true},          // an empty group: the "]" is its first character
      {"`[] x]", 0, 1, false},      // ... and as a symbol it fails
  };
  for (const Case& c : cases) {
    drawText(c.text);
    p.pronunciationVariant.value = c.variant;
    p.moduleSelector.value = c.module;
    p.phoneticInputFlag.value = 0;
    const std::string before = chartDump(p);
    MarkCell end;
    EXPECT_EQ(convert(end), kProcFailure) << c.text;
    EXPECT_EQ(allPhones(), "") << c.text;
    EXPECT_EQ(morphs(0), "root") << c.text;
    EXPECT_EQ(p.phoneticInputFlag.value, 0) << c.text;
    if (c.chartUnchanged) {
      EXPECT_EQ(chartDump(p), before) << c.text;
    }
  }
}

TEST_F(PhoneticInputTest, TheGroupsStressGoesToTheSyllablesTheStageMakes) {
  struct Case {
    const char* text;
    const char* syllables;
  } cases[] = {
      {"`[bIg]", "1[b I g]"},           {"`[0bIg]", "0[b I g]"},  // one syllable: a 0 before its vowel makes it 0
      {"`[.1bI.0gE]", "1[b I] 0[g E]"}, {"`[.0bI.2gE1lo]", "0[b I] 2[g E] 1[l o]"},
      {"`[b1I.gE]", "1[b I] 0[g E]"},  // a vowel without a digit keeps the stage's value
  };
  for (const Case& c : cases) {
    drawText(c.text);
    MarkCell end;
    ASSERT_EQ(convert(end), kProcSuccess) << c.text;
    onWord(0);
    MarkCell a = wordStart(0), b = wordEnd(0);
    ASSERT_EQ(pronStageSyllables(p, a, b), kProcSuccess);
    EXPECT_EQ(syllableStressFromPhoneticInput(p, a, b), kProcSuccess);
    EXPECT_EQ(syllables(0), c.syllables) << c.text;
  }
}

}  // namespace
}  // namespace miravel::tts::test
