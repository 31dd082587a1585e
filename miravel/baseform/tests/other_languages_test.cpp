#include <gtest/gtest.h>

#include "miravel/baseform/phone_mapper.h"
#include "test_mapper.h"

namespace miravel::baseform {
namespace {

using testing::convertWith;

TEST(PhoneMapperEnGb, Conversions) {
  PhoneMapperEnGb mapper;
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  struct Case {
    const char* phonemes;
    const char* phones;
  } cases[] = {
      {"`[.1saw]", "S AA W"},  // "AA" is never rewritten
      {"`[.1kam]", "K AA M"},           {"`[.1bEt]", "B EH TD"},  {"`[.1kAts]", "K AE TS"},
      {"`[.1dAk.0tx]", "D AE KD T AX"}, {"`[.hIt]", "HH IX TD"},  // "I" in every context
      {"`[.1hIt]", "HH IX TD"},         {"`[.0bRd]", "B AX DD"},  {"`[.1bRd]", "B ER DD"},
      {"`[.1bOt.0L]", "B OY T AX L"},   {"`[.1h@t]", "HH OH TD"}, {"`[.1hX]", "HH AX"},
      {"`[.1lIt.0M]", "L IX T AX M"},
  };
  for (const Case& c : cases) EXPECT_EQ(convertWith(mapper, c.phonemes), c.phones) << c.phonemes;
  for (const char* failing : {"`[.bRd]", "`[.1bE?]", "`[.1bEF]", "`[.1bAt.0N]"}) {
    EXPECT_EQ(convertWith(mapper, failing), std::nullopt) << failing;
  }
}

TEST(PhoneMapperFrFr, Conversions) {
  PhoneMapperFrFr mapper;
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  struct Case {
    const char* phonemes;
    const char* phones;
  } cases[] = {
      {"`[.1b'oe~']", "B_ UN"},
      {"`[.1'ng']", "N_ G_"},
      {"`[.0ka.1fe]", "K_ A_ F_ \xC9>"},
      {"`[ka.fe]", "K_ A_ F_ \xC9>"},  // stress digits change no mapping
      {"`[.1pEr] `[.1Sa] `[.1Ca]", "P_ \xC9< R_ CH A_ CH A_"},
      {"`[.1'a~'] `[.1'E~'] `[.1'o~']", "AN IN ON"},
      {"`[.1'eu'.0'oe'] `[.1a'nj'o]", "E> E< A_ GN O>"},
      {"`[.1Ryt] `[.1Hi] `[.1jx]", "R_ U_ T_ UU I_ Y_ E="},
  };
  for (const Case& c : cases) EXPECT_EQ(convertWith(mapper, c.phonemes), c.phones) << c.phonemes;
  for (const char* failing : {"`[.1bo~]", "`[.1h]", "`[.1'oe~~']"}) {
    EXPECT_EQ(convertWith(mapper, failing), std::nullopt) << failing;
  }
}

}  // namespace
}  // namespace miravel::baseform
