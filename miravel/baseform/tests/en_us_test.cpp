#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "miravel/baseform/phone_mapper.h"
#include "test_mapper.h"

namespace miravel::baseform {
namespace {

using testing::convertWith;

struct Conversion {
  const char* phonemes;
  const char* phones;  // null: the conversion fails
};

void expectConversions(PhoneMapper& mapper, std::initializer_list<Conversion> cases) {
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  mapper.reset();
  for (const Conversion& c : cases) {
    const auto out = convertWith(mapper, c.phonemes);
    if (c.phones == nullptr) {
      EXPECT_EQ(out, std::nullopt) << c.phonemes;
    } else {
      EXPECT_EQ(out, std::optional<std::string>(c.phones)) << c.phonemes;
    }
  }
}

TEST(PhoneMapperEnUs, Titles) {
  PhoneMapperEnUs mapper;
  expectConversions(mapper, {
                                {"`[.1hE.0lo]", "HH EH L OW"},
                                {"`[.1hE.0lo] `[.1wRld]", "HH EH L OW W ER L DD"},
                                {"`[.1hE.0lo], `[.1wRld]!", "HH EH L OW W ER L DD"},
                                {"`[.1sAG] `[.0Y]", "S AE NG AY"},
                                {"`[.1yE.0lo] `[.1sV.0bm@]", nullptr},
                                {"`[.1fAk.0tR]", "F AE KD T AXR"},
                                {"`[.1TR.0DI]", "TH ER DH IX"},
                                {"`[.1JHmp] `[.1Cek]", "JH AH M PD CH EY KD"},
                                {"`[.1zu] `[.1So] `[.1vZx]", "Z UW SH OW V ZH AX"},
                                {"`[.1rUf] `[.1Gi] `[.1Oc] `[.1hX]", "R UH F NG IY OY AO HH IX"},
                                {"`[.1bEF.0R]", "B EH DX AXR"},
                            });
}

// Mappers made on several threads at once read their language's table as the process read it once; each
// has its own symbol table and sequence, and each converts as a mapper alone does.
TEST(PhoneMapperEnUs, MappersOnSeveralThreadsShareTheTableAndConvertAlike) {
  std::vector<std::optional<std::string>> results(4);
  std::vector<const PhoneSymbolTable*> tables(4);
  std::vector<std::thread> threads;
  std::vector<std::unique_ptr<PhoneMapperEnUs>> mappers;
  for (int t = 0; t < 4; ++t) mappers.push_back(std::make_unique<PhoneMapperEnUs>());
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        PhoneMapperEnUs& mapper = *mappers[t];
        if (mapper.buildTables() != 1) return;
        mapper.reset();
        std::string out;
        results[t] = mapper.convert("`[.1sa] `[.1wi] `[.1bEF.0R]", out) ? std::optional(out) : std::nullopt;
      }
      tables[t] = mappers[t]->symbolTable();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(results[t], "S AA W IY B EH DX AXR") << t;
    for (int u = 0; u < t; ++u) EXPECT_NE(tables[t], tables[u]);
  }
}

TEST(PhoneMapperEnUs, OpenAVowel) {
  PhoneMapperEnUs mapper;
  expectConversions(mapper,
                    {
                        {"`[.1haw]", "HH AW"},        // "a" + "w" in one syllable
                        {"`[.1ha.0wE]", "HH AW EH"},  // ... and in the next syllable of the word
                        {"`[.1hay]", "HH AY"},
                        {"`[.1kar]", "K AA R"},
                        {"`[.1kam]", "K AO M"},
                        {"`[.1sa]", "S AA"},               // last phone of the text
                        {"`[.1sa] `[.1wi]", "S AA W IY"},  // a word end stops the merge: the next word keeps its W
                        {"`[.1sa] `[.1mi]", "S AA M IY"},
                    });
}

TEST(PhoneMapperEnUs, Stops) {
  PhoneMapperEnUs mapper;
  expectConversions(mapper,
                    {
                        {"`[.1bEt]", "B EH TD"},
                        {"`[.1bE?]", "B EH TD"},  // the glottal stop is a "t"
                        {"`[.1rab] `[.1rAp] `[.1rEd] `[.1rig] `[.1rok]", "R AO BD R AE PD R EH DD R IY GD R OW KD"},
                        {"`[.1dAk.0tx]", "D AE KD T AX"},
                        {"`[.1kAts]", "K AE TS"},                  // "t s" in one word
                        {"`[.1kAt] `[.1sEt]", "K AE TD S EH TD"},  // across a word end
                        {"`[.1bAt.0N]", "B AE T AX N"},            // syllabic n is no stop
                        {"`[.1lIt.0M]", "L IH T AX M"},
                        {"`[.1tap.0d]", "T AO PD DD"},
                        {"`[.1bi]", "B IY"},
                    });
}

TEST(PhoneMapperEnUs, StressAndFailures) {
  PhoneMapperEnUs mapper;
  expectConversions(mapper, {
                                {"`[.2pIk.0nIk]", "P IH K N IX KD"},
                                {"`[.0bRd]", "B AXR DD"},
                                {"`[.2bRd]", "B ER DD"},
                                {"`[.bRd]", nullptr},  // "R" without a stress digit
                                {"`[.hIt]", nullptr},  // "I" without a stress digit
                                {"`[.1hIt]", "HH IH TD"},
                                {"`[.1bOL]", nullptr},  // syllabic l is UK English only
                                {"`[.1h@t]", nullptr},
                                {"", nullptr},
                                {"`[]", nullptr},
                                {"`[.1hE.0lo", nullptr},
                            });
}

TEST(PhoneMapperEnUs, LongTitle) {
  PhoneMapperEnUs mapper;
  ASSERT_EQ(mapper.buildTables(), 1);
  std::string text;
  std::string expected;
  for (int word = 0; word < 400; ++word) {
    text += "`[.1bE.0tR] ";
    expected += word == 0 ? "" : " ";
    expected += "B EH T AXR";
  }
  EXPECT_EQ(convertWith(mapper, text), expected);
}

}  // namespace
}  // namespace miravel::baseform
