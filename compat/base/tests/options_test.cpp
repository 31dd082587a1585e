// Numbers from a command line or the environment: what is taken, and the words of a refusal.
#include "compat/base/options.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using orv::base::parseRealNumber;
using orv::base::parseWholeNumber;

// One row of the table below. Both bounds are part of the range: with 0 to 10, "10" is taken and
// "11" is not.
struct WholeCase {
  const char* text;
  std::int64_t low, high;
  // An empty optional means the text is refused, which keeps a refusal apart from a 0 that was
  // really given.
  std::optional<std::int64_t> value;
};

TEST(WholeNumberOption, TakesDigitsWithinTheRangeAndNothingElse) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  // The rows at the ends of 64 bits have a bound at the type's own limit. A parser that clamped
  // 9223372036854775808 to kMost would land inside the range, so that row passes only if the
  // overflow itself is refused.
  const WholeCase cases[] = {
      {"0", 0, 10, 0},
      {"10", 0, 10, 10},
      {"007", 0, 10, 7},
      {"11", 0, 10, std::nullopt},
      {"-5", 0, 10, std::nullopt},  // a sign where none is taken
      {"-5", -10, 10, -5},
      {"-", -10, 10, std::nullopt},
      {"+5", 0, 10, std::nullopt},
      {"", 0, 10, std::nullopt},
      {" 5", 0, 10, std::nullopt},
      {"5 ", 0, 10, std::nullopt},
      {"garbage", 0, 10, std::nullopt},
      {"5ms", 0, 10, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
      {"1e3", 0, 10000, std::nullopt},
      {"9223372036854775807", 0, kMost, kMost},
      {"9223372036854775808", 0, kMost, std::nullopt},  // past what any number option holds
      {"99999999999999999999999", 0, kMost, std::nullopt},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), 0, std::numeric_limits<std::int64_t>::min()},
      {"-9223372036854775809", std::numeric_limits<std::int64_t>::min(), 0, std::nullopt},
  };
  for (const WholeCase& c : cases) {
    // The quotes make the empty text and a space at either end visible in a failure.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(parseWholeNumber(c.text, c.low, c.high), c.value);
  }
}

// The fourth argument allows the 0x prefix but does not change the base of plain digits: "38"
// stays 38, the same number as 0x26 (2 * 16 + 6).
TEST(WholeNumberOption, TakesHexadecimalOnlyWhereAllowed) {
  EXPECT_EQ(parseWholeNumber("0x26", 1, 255, true), 0x26);
  EXPECT_EQ(parseWholeNumber("0XfF", 1, 255, true), 255);
  EXPECT_EQ(parseWholeNumber("38", 1, 255, true), 38);
  EXPECT_FALSE(parseWholeNumber("0x26", 1, 255));
  EXPECT_FALSE(parseWholeNumber("0x100", 1, 255, true));
  EXPECT_FALSE(parseWholeNumber("0x", 1, 255, true));
  // The 2 alone would be within 1 to 255, so it is the trailing g that refuses the whole text.
  EXPECT_FALSE(parseWholeNumber("0x2g", 1, 255, true));
}

TEST(RealNumberOption, TakesDecimalNotationWithinTheRange) {
  EXPECT_EQ(parseRealNumber("0.5", 0, 1), 0.5);
  EXPECT_EQ(parseRealNumber("1e-1", 0, 1), 0.1);
  EXPECT_EQ(parseRealNumber("-2", -5, 5), -2.0);
  // Some of these fail by value (1.5, -0.1), others by form: 0x1p-2 is 0.25, inside the range, but
  // not decimal. A nan compares false with both bounds, so a check for "below low or above high"
  // alone would let it through.
  for (const char* bad : {"", "abc", "1.5", "nan", "inf", "0x1p-2", " 0.5", "0.5x", "-0.1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseRealNumber(bad, 0, 1));
  }
}

TEST(NumberOptionRefusal, SaysWhatTheOptionTakes) {
  // Starts at a value of its own to show that a refusal leaves the target untouched, so a caller's
  // default survives.
  int wait = 7;
  std::string error;
  EXPECT_FALSE(orv::base::readNumberOption("--wait", "a number of milliseconds", "garbage", 0, 600000, &wait, &error));
  EXPECT_EQ(wait, 7);
  EXPECT_EQ(error, "--wait takes a number of milliseconds from 0 to 600000, not \"garbage\"");
  EXPECT_TRUE(orv::base::readNumberOption("--wait", "a number of milliseconds", "250", 0, 600000, &wait, &error));
  EXPECT_EQ(wait, 250);
  double share = 0;
  EXPECT_FALSE(orv::base::readRealOption("--min-oov", "a share", "most", 0, 1, &share, &error));
  // The text still held the refusal of --wait, so equality also shows that a new refusal replaces
  // the old one.
  EXPECT_EQ(error, "--min-oov takes a share from 0 to 1, not \"most\"");
}

// A choice named in the environment is one of its values (or unset, or empty); anything else is refused
// with what it takes.
TEST(EnvironmentChoices, AChoiceThatIsNoneOfItsValuesIsRefusedWithWhatItTakes) {
  const struct {
    const char* name;
    const char* value;
    // Empty where the value is accepted.
    const char* refusal;
  } cases[] = {
      {"ORV_FACE", "window", ""},
      {"ORV_FACE", "", ""},
      {"ORV_FACE", "windowed", "ORV_FACE takes headless or window, not \"windowed\""},
      {"ORV_HEADLESS", "yes", "ORV_HEADLESS takes 0 or 1, not \"yes\""},
      {"ORV_AUDIO_PACE", "slow", "ORV_AUDIO_PACE takes fast, not \"slow\""},
      {"ORV_SCRIPT_CLOCK", "Manual", "ORV_SCRIPT_CLOCK takes manual, not \"Manual\""},
      {"ORV_TRACE", "on", "ORV_TRACE takes 0 or 1, not \"on\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    const char* before = std::getenv(c.name);
    // Copied before setenv, which may invalidate what getenv returned; afterwards the pointer only
    // tells whether the variable was set.
    const std::string kept = before ? before : "";
    setenv(c.name, c.value, 1);
    // The call takes no variable's name, so a bad value left by one row could show up in the next;
    // hence the restore below.
    EXPECT_EQ(orv::base::environmentRefusal(), c.refusal);
    if (before) setenv(c.name, kept.c_str(), 1);
    else unsetenv(c.name);
  }
}

}  // namespace
