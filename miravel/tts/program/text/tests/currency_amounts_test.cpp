// Currency amounts: the amount after "$", "£" or "€" or after a currency in letters, read with the
// currency's name, its subunit and a plural "s" where English needs one.
#include "miravel/tts/program/text/currency_amounts.h"

#include "symbol_names.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class CurrencyAmountsTest : public SpokenTextFixture {
 protected:
  // readCurrencyAmount on the whole text in the currency `code`.
  int amount(const char* text, std::int16_t code) {
    reset();
    SymbolNames names;
    readAll(text);
    MarkCell in = at(0), out = at(0);
    ShortCell c, zero;
    c.value = code;
    return readCurrencyAmount(p, in, out, c, zero);
  }
};

TEST_F(CurrencyAmountsTest, AmountsAfterACurrencySign) {
  struct Case {
    const char* text;
    const char* spoken;
  } cases[] = {
      {"$1", "$wun dollar"},
      {"$2", "$ two dollars"},
      {"$0.05", "$zero dollars and 0 five cents"},
      {"$5.00", "$ five dollars.00"},  // the ".00" stays unread
      {"$.50", "$. fifty cents"},
      {"$.01", "$.wun cent"},
      {"-$5", "-$ five dollars"},  // the minus before the sign is not the amount's
      {"$-5", "$minus five dollars"},
      {"\xA3"
       "3.50",
       "\xA3 three pounds and fifty pence"},
      {"\x80"
       "5",
       "\x80 five euros"},
      {"$1,000", "$ wun thousand,000 dollars"},
      {"$5 million", "$ five million dollars"},
      {"$5m", "$ five million dollars"},
      {"$5M", "$ five million dollars"},
      {"$2bn", "$ two billion dollars"},
      {"$1.5 million", "$ wun point five million dollars"},
      {"$.5bn", "$ point five billion dollars"},
      {"a $5 bill", "a $ five dollar bill"},  // before a noun: no plural
      {"$5-a-day", "$ five dollar-a-day"},
      {"$", "dollar"},  // no amount: the sign is said by name
      {"$x", "dollar x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.text), c.spoken) << c.text;
    EXPECT_EQ(p.numberWasOne.value, 0) << c.text;
  }
}

TEST_F(CurrencyAmountsTest, CurrenciesWrittenInLetters) {
  struct Case {
    const char* text;
    const char* spoken;
  } cases[] = {
      {"L 5000", "L five thousand000 lira"},  // lira takes no "s"
      {"DM 20", "DM twenty marks"},
      {"FF 100", "FF wun hundred00 francs"},
      {"FIM 3", "FIM three markas"},
      {"5 DM", "five dee em"},               // no amount after them: the letter rules spell them
      {"five DM 20", "five dee em twenty"},  // a number word before them
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.spoken) << c.text;
}

TEST_F(CurrencyAmountsTest, NamesSubunitsAndPlurals) {
  ASSERT_EQ(amount("5", 10), kProcSuccess);
  EXPECT_EQ(spoken(), "five yen");
  ASSERT_EQ(amount("5", 9), kProcSuccess);
  EXPECT_EQ(spoken(), "five wan");
  ASSERT_EQ(amount("5.50", 2), kProcSuccess);
  EXPECT_EQ(spoken(), "five francs and fifty");  // a franc has no subunit name
  ASSERT_EQ(amount("1.01", 7), kProcSuccess);
  EXPECT_EQ(spoken(), "wun euro and wun cent");
  ASSERT_EQ(amount("2.02", 4), kProcSuccess);
  EXPECT_EQ(spoken(), "two pounds and 0 two pence");
  EXPECT_EQ(p.wordRequest.value, 3);
  // Not an amount.
  EXPECT_EQ(amount("-$5", 1), kProcFailure);
  EXPECT_EQ(spoken(), "-$5");
  EXPECT_EQ(amount("x", 1), kProcFailure);
  EXPECT_EQ(amount("5x", 1), kProcFailure);
  EXPECT_EQ(spoken(), "5x");
  EXPECT_TRUE(stackAtBase(p));
}

}  // namespace
}  // namespace miravel::tts::test
