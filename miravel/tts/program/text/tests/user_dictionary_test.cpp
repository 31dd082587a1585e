// The user dictionaries: entries of the host's in-memory volumes, filled here, applied or undone.
#include "miravel/tts/program/text/user_dictionary.h"

#include <cstring>

#include "miravel/tts/program/pronunciation/services.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class UserDictionaryTest : public TextFixture {
 protected:
  // "say KEY now" read, the key's span in the marks; the per-word state fresh.
  void word(const char* key) {
    readWithWords((std::string("say ") + key + " now").c_str());
    a = at(4);
    b = at(4 + std::strlen(key));
    p.dictionaryHit.value = 0;
    p.abbreviationKeyRestored.value = 0;
  }
  std::string morphs() const {
    std::string out;
    for (TokenNode* t : tokens(kStreamMorph))
      out += std::to_string(field(t, "name")) + "/" + std::to_string(field(t, "phonesAssigned")) + " ";
    return out;
  }
  MarkCell a, b;
};

TEST_F(UserDictionaryTest, WithNoEntryEveryLookupFailsAndTheChartStays) {
  word("nbc");
  const std::string before = inp();
  EXPECT_EQ(useUserDictionaryEntry(p, a, b), kProcFailure);
  EXPECT_EQ(lookupAbbreviationUserDictionary(p, a, b), kProcFailure);
  EXPECT_EQ(inp(), before);
  EXPECT_EQ(p.dictionaryHit.value, 0);
  // The rules look words and abbreviations up in volume 1: an entry of volume 0 is not theirs.
  host.addEntry(0, "nbc", "hello");
  word("nbc");
  EXPECT_EQ(useUserDictionaryEntry(p, a, b), kProcFailure);
  EXPECT_EQ(lookupAbbreviationUserDictionary(p, a, b), kProcFailure);
  EXPECT_EQ(inp(), before);
  // A key of 81 characters is no entry.
  const std::string longKey(81, 'k');
  host.addEntry(1, longKey, "long");
  word(longKey.c_str());
  EXPECT_EQ(useUserDictionaryEntry(p, a, b), kProcFailure);
  EXPECT_EQ(inp().substr(4, 81), longKey);
}

TEST_F(UserDictionaryTest, AnEntryIsKeptOnlyWhenItCanBeSaid) {
  struct Case {
    const char* entry;
    bool kept;
  } cases[] = {{"hello", true}, {"brr", false}, {"gym", true}, {"y", false}, {"Yy", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    host.addEntry(1, "qq", c.entry);
    word("qq");
    EXPECT_EQ(useUserDictionaryEntry(p, a, b) == kProcSuccess, c.kept);
    EXPECT_EQ(inp(), std::string("say ") + (c.kept ? c.entry : "qq") + " now");
    EXPECT_EQ(p.dictionaryHit.value, c.kept ? 1 : 0);
    EXPECT_EQ(p.wordFromUserDictionary.value, c.kept ? 1 : 0);
    p.wordFromUserDictionary.value = 0;
    EXPECT_FALSE(ruleHasError(p));
  }
  // A second lookup of the word after a hit fails.
  host.addEntry(1, "qq", "hello");
  word("qq");
  ASSERT_EQ(useUserDictionaryEntry(p, a, b), kProcSuccess);
  EXPECT_EQ(useUserDictionaryEntry(p, a, b), kProcFailure);
  // The word without an exception of its own gets one root morph without phones.
  EXPECT_NE(morphs().find(std::to_string(names::value<"morph", "name", "root">) + "/" +
                          std::to_string(names::value<"morph", "phonesAssigned", "no">)),
            std::string::npos)
      << morphs();
}

TEST_F(UserDictionaryTest, APhoneticEntryGoesToTheConverter) {
  host.addEntry(1, "qq", "`[hEl]");
  int converted = 0;
  bool converts = true;
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> converter{pronunciation::convertPhoneticInput,
                                                                  [&](RuleProgram&, MarkCell&, MarkCell&) {
                                                                    ++converted;
                                                                    return converts ? kProcSuccess : kProcFailure;
                                                                  }};
  word("qq");
  EXPECT_EQ(useUserDictionaryEntry(p, a, b), kProcSuccess);
  EXPECT_EQ(converted, 1);
  converts = false;
  word("qq");
  EXPECT_EQ(useUserDictionaryEntry(p, a, b), kProcFailure);
  EXPECT_EQ(converted, 2);
  EXPECT_EQ(inp(), "say qq now");
}

TEST_F(UserDictionaryTest, AnAbbreviationsEntryNeedsAVowelInEachWord) {
  struct Case {
    const char* entry;
    bool kept;
    const char* after;
  } cases[] = {{"National Broadcasting", true, "National Broadcasting"},
               {"e-mail", true, "e-mail"},
               {"Big NBC", false, "qq"},
               {"my way", true, "my way"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    host.addEntry(1, "qq", c.entry);
    word("qq");
    EXPECT_EQ(lookupAbbreviationUserDictionary(p, a, b) == kProcSuccess, c.kept);
    EXPECT_EQ(inp(), std::string("say ") + c.after + " now");
    EXPECT_EQ(p.abbreviationKeyRestored.value, c.kept ? 0 : 1);
    // Kept entries are lowered (the capital stays only in letcase).
    if (c.kept) {
      EXPECT_EQ(fieldGet(p.stream(kStreamInp), 0, inpTokens()[4]->record), keys::inpKey(c.after[0] | 0x20));
    }
  }
  word("qq");
  p.userDictionaryFlag.value = 0;  // the annotation that turns the dictionaries off
  EXPECT_EQ(lookupAbbreviationUserDictionary(p, a, b), kProcFailure);
  EXPECT_EQ(inp(), "say qq now");
}

}  // namespace
}  // namespace miravel::tts::test
