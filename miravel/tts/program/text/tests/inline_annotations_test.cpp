// Inline annotations: the host reports and settings of each annotation word, pauses, the next word's
// stress and accent, the phrase-final intonation, and annotations read out because no rule takes them.
#include "miravel/tts/program/text/inline_annotations.h"

#include <cstdint>
#include <numeric>

#include "miravel/tts/program/host.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

using Pairs = std::vector<AnnotationPair>;

// Feeds annotation text to the rules and reads the outcome from the places where it lands: the
// pairs reported to the host, the Klatt and word templates, the program's flags, and the phones
// and words in the chart. Tests use phase to run a whole text, when later words or pauses matter,
// and annotate to handle just the annotation at the start, when its own answer and end matter.
// Both work on the program state left so far, which is why loops over texts start again with
// reset, directly or through annotate.
class InlineAnnotationsTest : public TextFixture {
 protected:
  void SetUp() override {
    TextFixture::SetUp();
    // Drops whatever the base set-up left in the list, so that a test can compare the whole list
    // with its own reports.
    p.host->pairs.clear();
  }

  // The pause phones of manner AP and the Ms values over them, in chart order.
  std::vector<std::int32_t> annotatedPauses() const {
    std::vector<std::int32_t> out;
    const int ap = value(kStreamPhone, "manner_of_artic", "AP");
    for (TokenNode* t : tokens(kStreamPhone)) {
      if (field(t, "manner_of_artic") != ap) continue;
      // The Ms value is looked up from the node where the phone starts. If the phone's start has
      // no Ms token leading on from it, the entry is -1, which no expected list contains.
      ChartNode* ms = t->start->takesPart(kStreamMs) ? t->start->fwd[kStreamMs] : nullptr;
      out.push_back(ms && !ms->isSync ? fieldGet(p.stream(kStreamMs), 0, asToken(ms)->record) : -1);
    }
    return out;
  }
  int voiceChangeMarkers() const {
    int n = 0;
    const int vc = value(kStreamPhone, "manner_of_artic", "VC");
    for (TokenNode* t : tokens(kStreamPhone)) n += field(t, "manner_of_artic") == vc;
    return n;
  }
  std::int32_t klatt(const char* name) const {
    const StreamDesc& sd = p.stream(kStreamKlatt);
    return fieldGet(sd, findField(sd, name), p.klattTemplate.rec);
  }
  // Reads the template, not a word in the chart, so a setting meant for the next word can be
  // checked before that word exists.
  std::int32_t wordTemplate(const char* name) const {
    const StreamDesc& sd = p.stream(kStreamWord);
    return fieldGet(sd, findField(sd, name), p.wordTemplate.rec);
  }
  std::int32_t wordValue(const char* fieldName, const char* valueName) const {
    return value(kStreamWord, fieldName, valueName);
  }
  // A fresh program with the text read, the annotation at its start handled; the reports start empty.
  int annotate(const char* text, MarkCell& end) {
    reset();
    p.host->pairs.clear();
    readAll(text);
    MarkCell a = at(0);
    return processInlineAnnotation(p, a, end);
  }
};

TEST_F(InlineAnnotationsTest, TheFrontEndsOpeningTextIsAppliedSilently) {
  SpokenNames names;
  phase("`v1 `ts0 `da1 `ty1 `pp1");
  // The first eight pairs come from the preset, with 12 reported before 11. The last four follow
  // the text's order: {0, 0} for ts0, {3, 1} for da1, {1, 1} for ty1 and {13, 1} for pp1.
  EXPECT_EQ(
      p.host->pairs,
      (Pairs{{5, 0}, {6, 50}, {7, 65}, {8, 30}, {9, 0}, {10, 0}, {12, 92}, {11, 50}, {0, 0}, {3, 1}, {1, 1}, {13, 1}}));
  EXPECT_EQ(names.said, "");
  EXPECT_TRUE(words().empty());
  EXPECT_EQ(voiceChangeMarkers(), 0) << "no marker at the chart start";
  EXPECT_EQ(p.spellMode.value, 0);
  EXPECT_EQ(p.abbreviationFlag.value, 1);
  EXPECT_EQ(p.yearReadingFlag.value, 1);
  EXPECT_EQ(p.phrasingFlag.value, 1);
  EXPECT_EQ(klatt("hed_size"), 50);
  EXPECT_EQ(klatt("gain_fac"), 100);
  // In whole numbers this is 100 + 102 = 202. The 12 is the reported 92 less 80; the same sum with
  // 90 gives 100 + 170 * 10 / 20 = 185, the value expected for "`vv90" below.
  EXPECT_EQ(klatt("PSgain"), 100 + 170 * 12 / 20);
}

TEST_F(InlineAnnotationsTest, PausesAPresetAndAStretchBetweenWords) {
  SpokenNames names;
  phase("`p70000 hi `v2 there `vs300 `ts9");
  // A pause is cut into pieces of at most 32767 ms: 70000 = 2 * 32767 + 4466. It stands before
  // "`vs300", so the stretch does not lengthen it.
  EXPECT_EQ(annotatedPauses(), (std::vector<std::int32_t>{32767, 32767, 4466}));
  // Eight pairs for preset 2, then {11, 250} for the capped stretch. The pause and the annotation
  // that is read out add none.
  EXPECT_EQ(p.host->pairs,
            (Pairs{{5, 1}, {6, 50}, {7, 81}, {8, 30}, {9, 0}, {10, 50}, {12, 100}, {11, 50}, {11, 250}}));
  EXPECT_EQ(voiceChangeMarkers(), 1) << "preset 2 changes the vocal tract after hi";
  EXPECT_EQ(names.said, "`ts9");
  EXPECT_EQ(p.spellMode.value, 0) << "the read-out annotation sets no mode";
}

TEST_F(InlineAnnotationsTest, AnnotationsNoRuleTakesAreReadOut) {
  for (const char* text :
       {"`v0",  "`v12", "`vwpm0",   "`vx5",      "`vg2", "`pp3", "`px", "`ts4", "`ty2", "`da2", "`dx", "`esp3",
        "`eq1", "`q1",  "`aq word", "`ab1 word", "`t",   "`d",   "`e",  "`v",   "`p",   "`a",   "`vh", "`vg"}) {
    SpokenNames names;
    MarkCell end;
    // Reading the text out counts as handling it, so the rule succeeds here; it fails only for the
    // texts of the next test.
    ASSERT_EQ(annotate(text, end), kProcSuccess) << text;
    const std::string t(text);
    // For a text without a blank, find gives npos and substr keeps the whole text; "`aq word" is
    // cut to "`aq", since the word after it is not part of what is read out.
    EXPECT_EQ(names.said, t.substr(0, t.find(' '))) << text;
    EXPECT_TRUE(p.host->pairs.empty()) << text;
    EXPECT_EQ(p.rateFactor.value, 100) << text;  // "`vwpm0" divides nothing
    EXPECT_EQ(p.spellMode.value, 0) << text;
    EXPECT_TRUE(stackAtBase(p)) << text;
  }
}

TEST_F(InlineAnnotationsTest, NotAnAnnotationHere) {
  for (const char* text : {"x`v1", "`[bIg]", "``v1"}) {
    MarkCell end;
    EXPECT_EQ(annotate(text, end), kProcFailure) << text;
  }
}

TEST_F(InlineAnnotationsTest, OneVoiceParameterAtATime) {
  struct Case {
    const char* text;
    AnnotationPair report;
    const char* field;
    // The value in the template, which may differ from the one reported: "`vr25" reports 25 but
    // stores 10. With -1 the field is not compared.
    std::int32_t value;
  } cases[] = {
      {"`vh150", {6, 100}, "hed_size", 100},  // capped at 100
      {"`vb40", {7, 40}, "Midline", -1},      // through the rising table
      {"`vf70", {8, 70}, "Rangeval", 70},    {"`vr25", {9, 25}, "diplo", 10},
      {"`vy33", {10, 33}, "breathi", 33},    {"`vv40", {12, 40}, "gain_fac", 50},
      {"`vv90", {12, 90}, "PSgain", 185},    {"`vs300", {11, 250}, "stretch_fac", -1},  // capped at 250
      {"`vg1", {5, 1}, "vocal_tract", 1},
  };
  for (const Case& c : cases) {
    MarkCell end;
    ASSERT_EQ(annotate(c.text, end), kProcSuccess) << c.text;
    EXPECT_EQ(p.host->pairs, Pairs{c.report}) << c.text;
    if (c.value >= 0) {
      EXPECT_EQ(klatt(c.field), c.value) << c.text;
    }
  }
  // The stretch sets the rate the pause annotation reads, and the template's stretch with it.
  MarkCell end;
  annotate("`vs300", end);
  // Without this check the equality below could also hold if the annotation had touched neither
  // value.
  EXPECT_NE(p.rateFactor.value, 100);
  EXPECT_EQ(klatt("stretch_fac"), p.rateFactor.value);
}

// The shortest piece is 3 ms even as a remainder: 32768 leaves 1 after a full piece, which becomes
// 3. The long number stops at ten full pieces, 327670 ms. That limit is on the number as written,
// not on the pause, since the next test's pause is far longer.
TEST_F(InlineAnnotationsTest, PauseLengths) {
  struct Case {
    const char* text;
    std::vector<std::int32_t> pauses;
  } cases[] = {
      {"`p0 x", {}},
      {"`p2 x", {3}},  // at least 3 ms
      {"`p32767 x", {32767}},
      {"`p32768 x", {32767, 3}},
      {"`p9999999999999999999999999999999999999999 x", std::vector<std::int32_t>(10, 32767)},  // saturated
  };
  for (const Case& c : cases) {
    reset();
    phase(c.text);
    EXPECT_EQ(annotatedPauses(), c.pauses) << c.text;
    EXPECT_EQ(words(), std::vector<std::string>{"x"}) << c.text;
  }
}

// A rate of one word a minute makes every millisecond 178 of them; the product is not cut to 32 bits.
TEST_F(InlineAnnotationsTest, APauseAtTheSlowestRateIsTakenInSixtyFourBits) {
  // The rate must come first, as the pause is scaled by the rate in force when it is read. 200000
  // * 17800 is 3560000000, above the signed 32-bit maximum of 2147483647; divided by 100 it gives
  // 35600000 ms.
  phase("`vwpm1 `p200000 x");
  EXPECT_EQ(p.rateFactor.value, 17800);
  const std::vector<std::int32_t> pauses = annotatedPauses();
  EXPECT_EQ(std::accumulate(pauses.begin(), pauses.end(), std::int64_t{0}), 35600000);
  // 1086 full pieces make 35584962 ms, which leaves 15038 for the last one.
  EXPECT_EQ(pauses.back(), 35600000 % 32767);
}

TEST_F(InlineAnnotationsTest, StressDigitsAndAccentsGoToTheNextWord) {
  struct Case {
    const char* text;
    // The mark for "unchanged" cannot be -1, because that is a real level, the one "`00" sets.
    std::int32_t level;  // -2: the template's level unchanged
    const char* dStep;   // null: unchanged
    const char* acc;     // null: unchanged
    const char* annot;
  } cases[] = {
      {"`0 x", 0, nullptr, nullptr, "str"},  {"`00 x", -1, nullptr, nullptr, "str"},
      {"`3 x", 6, "down", nullptr, "str"},   {"`4 x", 7, "down", "lhs", "str_acc"},
      {"`7 x", -2, nullptr, nullptr, "str"}, {"`al x", -2, nullptr, "l", "acc"},
      {"`AH x", -2, nullptr, "h", "acc"},    {"`as x", -2, "down", "lsh", "acc"},
      {"`ar x", -2, "down", "lhs", "acc"},   {"`af x", -2, "down", "hls", "acc"},
      {"`ad x", -2, "down", nullptr, "acc"},
  };
  for (const Case& c : cases) {
    reset();
    readAll(c.text);
    // Taken after reset and before the annotation, so "unchanged" is judged against the template
    // itself and not against assumed defaults.
    const std::int32_t levelBefore = wordTemplate("stress_level");
    const std::int32_t stepBefore = wordTemplate("d_step");
    const std::int32_t accBefore = wordTemplate("acc_valu");
    MarkCell a = at(0), end;
    ASSERT_EQ(processInlineAnnotation(p, a, end), kProcSuccess) << c.text;
    EXPECT_EQ(wordTemplate("stress_level"), c.level == -2 ? levelBefore : c.level) << c.text;
    EXPECT_EQ(wordTemplate("d_step"), c.dStep ? wordValue("d_step", c.dStep) : stepBefore) << c.text;
    EXPECT_EQ(wordTemplate("acc_valu"), c.acc ? wordValue("acc_valu", c.acc) : accBefore) << c.text;
    EXPECT_EQ(wordTemplate("annot"), wordValue("annot", c.annot)) << c.text;
    // The rule ends before the blank, which stays for the rules that follow.
    EXPECT_EQ(markNode(p, end), before(std::string(c.text).find(' '))) << c.text;
  }
  // Stress, then an accent: str becomes str_acc.
  reset();
  phase("`3 `al big dog");
  std::vector<TokenNode*> w = tokens(kStreamWord);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(field(w[0], "annot"), wordValue("annot", "str_acc"));
  // The accent that came second leaves the level set by "`3" as it was.
  EXPECT_EQ(field(w[0], "stress_level"), 6);
  EXPECT_EQ(field(w[1], "annot"), wordValue("annot", "none")) << "only the next word";
}

TEST_F(InlineAnnotationsTest, PercentSignsBeforeACommaEndThePhraseLow) {
  phase("We came `%%, and we went.");
  std::vector<TokenNode*> phrases = tokens(kStreamIntonPhr);
  ASSERT_GE(phrases.size(), 2u);
  EXPECT_EQ(field(phrases[0], "nuc_tone"), value(kStreamIntonPhr, "nuc_tone", "L"));
  EXPECT_EQ(field(phrases[0], "phr_tone"), value(kStreamIntonPhr, "phr_tone", "l"));
  EXPECT_EQ(field(phrases[0], "bound_tone"), value(kStreamIntonPhr, "bound_tone", "hb"));
  EXPECT_EQ(words(), (std::vector<std::string>{"we", "came", "and", "we", "went"}));

  struct Case {
    const char* text;
    std::int16_t override;
  } cases[] = {{"`%,", 1}, {"`%%%.", 2}, {"`/.", 4}, {"`% x", 0}, {"`/ x", 0}};
  // The override is set only when a comma or period follows directly. Before " x" the annotation
  // is still taken, with success, but the override stays 0.
  for (const Case& c : cases) {
    MarkCell end;
    ASSERT_EQ(annotate(c.text, end), kProcSuccess) << c.text;
    EXPECT_EQ(p.intonationOverride.value, c.override) << c.text;
  }
}

TEST_F(InlineAnnotationsTest, ModesFlagsAndEngineSettings) {
  struct Case {
    const char* text;
    // A pointer to member, so that one table can check a different cell of the program in each
    // row.
    ShortCell RuleProgram::*flag;
    std::int16_t value;
    Pairs reports;
  } cases[] = {
      {"`ts3", &RuleProgram::spellMode, 3, {{0, 3}}},         {"`ty0", &RuleProgram::yearReadingFlag, 0, {{1, 0}}},
      {"`da0", &RuleProgram::abbreviationFlag, 0, {{3, 0}}},  {"`du0", &RuleProgram::userDictionaryFlag, 0, {{14, 0}}},
      {"`pp0", &RuleProgram::phrasingFlag, 0, {{13, 0}}},     {"`espr1", &RuleProgram::pronunciationTextFlag, 1, {}},
      {"`einp1", &RuleProgram::pronunciationTextFlag, 0, {}},
  };
  for (const Case& c : cases) {
    MarkCell end;
    ASSERT_EQ(annotate(c.text, end), kProcSuccess) << c.text;
    // The parentheses are needed because the dot binds more tightly than the pointer-to-member
    // operator.
    EXPECT_EQ((p.*c.flag).value, c.value) << c.text;
    EXPECT_EQ(p.host->pairs, c.reports) << c.text;
  }
  MarkCell end;
  annotate("`esr0", end);
  EXPECT_EQ(klatt("sr"), 8000);
  // Speech goes off only before the chunk's first word.
  reset();
  phase("`esp0");
  EXPECT_EQ(p.speechOutputFlag.value, p.speechOffCode.value);
  reset();
  phase("x `esp0");
  EXPECT_EQ(p.speechOutputFlag.value, p.speechOnCode.value);
}

TEST_F(InlineAnnotationsTest, AnAnnotationRunIntoALetterIsSetApart) {
  phase("`v1x");
  // A blank and the gap, shown as "_", go in before the letter, so the word is "x" and the
  // annotation stays whole.
  EXPECT_EQ(inp(), "`v1 _x");
  EXPECT_EQ(words(), std::vector<std::string>{"x"});
  reset();
  phase("`v1, x");
  EXPECT_EQ(inp(), "`v1, x") << "punctuation ends it";
}

TEST_F(InlineAnnotationsTest, AVoiceChangeIsMarkedOnlyWhereTheVoiceChanges) {
  // Preset 2 reports {6, 50} in the pause test above, so "`vh50" asks for the head size already
  // set.
  phase("`v1 a `v1 b `v2 c `vh50 d");
  // At the chart start no marker; the second v1 is the voice already set; v2 changes it; "vh50" keeps
  // preset 2's head size.
  EXPECT_EQ(voiceChangeMarkers(), 1);
  reset();
  phase("a `v2");
  EXPECT_EQ(voiceChangeMarkers(), 0) << "nothing follows";
}

}  // namespace
}  // namespace miravel::tts::test
