// Number words: digits read as words in place, through the whole text phase and procedure by procedure.
#include "miravel/tts/program/text/number_words.h"

#include "symbol_names.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class NumberWordsTest : public TextFixture {};

TEST_F(NumberWordsTest, Explore)
{
    for (const char* t : {"21, 20th, 12th, 1,000,000, 1905, 1999, 2005, 007.", "20", "1st 2ND 3rd 5th 8TH 9th", "4th",
                          "1001st", "500", "505", "000", "12:13", ".25", "1,234,567", "1,23", "5/12/2003", "12:30"}) {
        reset();
        SymbolNames names;
        phase(t);
        std::printf("[%s] -> [%s]\n", t, spoken().c_str());
    }
}

}  // namespace
}  // namespace miravel::tts::test
