// The Chinese mapper: Mandarin syllables, tones, vowel-initial syllables and words outside spans.
#include <gtest/gtest.h>

#include "miravel/baseform/phone_mapper.h"
#include "test_mapper.h"

namespace miravel::baseform {
namespace {

TEST(PhoneMapperZh, Syllables) {
  PhoneMapperZh mapper;
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  testing::expectConversions(
      mapper,
      {
          {"`[+guan1]", "GU AN1"}, {"`[+zhuang1]", "ZHU AG1"}, {"`[+dong1]", "DU OG1"}, {"`[+xiong2]", "XI OG2"},
          {"`[+rong2]", "R OG2"},  {"`[+gui4]", "GU EI4"},     {"`[+liu2]", "LI OU2"},  {"`[+jun1]", "JU IN1"},
          {"`[+yun2]", "YU IN2"},  {"`[+xue2]", "XU IE2"},     {"`[+yue4]", "YU IE4"},  {"`[+qu4]", "QU YU4"},
          {"`[+lu:3]", "LYU YU3"}, {"`[+nue4]", "NYU IE4"},    {"`[+zhi1]", "ZH IH1"},  {"`[+ri4]", "R IH4"},
          {"`[+ci2]", "C IH2"},    {"`[+ni3]", "NI I3"},       {"`[+lie4]", "LI IE4"},  {"`[+bie2]", "BI IE2"},
          {"`[+ying1]", "Y IG1"},  {"`[+bu4]", "BU U4"},       {"`[+pu3]", "P U3"},     {"`[+wo3]", "W O3"},
          {"`[+bo1]", "BU O1"},    {"`[+hua1]", "HU A1"},      {"`[+kuai4]", "KU AI4"}, {"`[+shei2]", "SH EI2"},
      });
}

TEST(PhoneMapperZh, VowelInitialSyllablesAndTones) {
  PhoneMapperZh mapper;
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  testing::expectConversions(mapper, {
                                         {"`[+an1]", "GS AN1"},
                                         {"`[+er2]", "GS ER2"},
                                         {"`[+ou1]", "GS OU1"},
                                         {"`[+ma1 ma]", "M A1 M A5"},  // no digit: neutral tone
                                         {"`[+ma1.ma0]", "M A1 M A5"},
                                         {"`[+xi1.an1]", "XI I1 GS AN1"},
                                         // An initial without a final loses its tone.
                                         {"`[+m2]", "M"},
                                         {"`[+ng2]", "G"},
                                         {"`[+m2 ma1]", "M M A1"},
                                     });
}

TEST(PhoneMapperZh, WordsOutsideSpans) {
  PhoneMapperZh mapper;
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  testing::expectConversions(mapper,
                             {
                                 {"`[.1hElo]", "H AI1 L OU1"},
                                 {"`[.1hElo] `[+ni3]", "H AI1 L OU1 NI I3"},
                                 {"`[+ni3] `[+hao3]", "NI I3 H AO3"},
                                 {"`[+ni3] `[.1hElo]", "NI I3 H AI1 L OU1"},  // the span ends with its word
                                 {"`[.1cxza]", "AO1 EN1 S A1"},
                                 {"`[.1ZiuO]", "X I1 U1 AO1 Y"},  // "AO1 Y" is two phones
                             },
                             {
                                 "`[.1ma3]",  // tone digits only inside a span
                                 "`[+ma5]",   // no tone above 4
                                 "`[+mB1]",   // a letter without a row
                                 "`[.1k+a1",  // an unclosed word
                             });
}

// With nothing after the "u" or "i" of a syllable (a span the parse did not close) the vowel stays.
TEST(PhoneRulesZh, AVowelWithNothingAfterItStays) {
  struct Case {
    std::initializer_list<const char*> items;
    const char* phones;
  } cases[] = {
      {{"+", "L", "U"}, "LU U"},
      {{"+", "N", "U"}, "NU U"},
      {{"+", "D", "I"}, "DI I"},
      {{"+", "G", "U"}, "GU"},  // any other initial takes its "u" in
  };
  for (const Case& c : cases) {
    PhoneRulesZh rules;
    for (const char* item : c.items) rules.appendItem(item);
    std::string out;
    ASSERT_EQ(rules.runRules(out), 1) << c.phones;
    EXPECT_EQ(out, c.phones);
  }
}

}  // namespace
}  // namespace miravel::baseform
