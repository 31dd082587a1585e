// Numbers from a command line or the environment, read and refused in one way.
#include "compat/base/options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "compat/base/hosttext.h"

namespace orv::base {

namespace {

// A value as given, as one line shows it.
std::string quoted(std::string_view given) { return "\"" + shownText(given) + "\""; }

// Without a precision, to_chars gives the shortest digits that read back as the same value: "0.5",
// where std::to_string gives "0.500000". The latter serves only when the buffer is too small.
std::string realText(double v) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buffer, end) : std::to_string(v);
}

}  // namespace

std::optional<std::int64_t> parseWholeNumber(std::string_view text, std::int64_t low, std::int64_t high,
                                             bool hexadecimal) {
  const bool negative = !text.empty() && text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  // A bare "0x" is not taken as hexadecimal, and its x is then refused as a digit. The sign comes
  // before the prefix: "-0x10" is -16.
  const bool hex = hexadecimal && digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  if (hex) digits.remove_prefix(2);
  // Where low is 0 or more, even "-0" is refused.
  if (digits.empty() || (negative && low >= 0)) return std::nullopt;
  for (char c : digits)
    if (!(c >= '0' && c <= '9') && !(hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, hex ? 16 : 10);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // Within [low, high] as a magnitude first, so that no value past the 64 bits is ever formed.
  const std::uint64_t most = negative ? 0 - static_cast<std::uint64_t>(low) : static_cast<std::uint64_t>(high);
  // For low -128 a negative number may have a magnitude up to 128. The lowest 64-bit value works
  // too, as its magnitude, 2^63, is formed in unsigned arithmetic.
  if ((negative ? low >= 0 : high < 0) || magnitude > most) return std::nullopt;
  // The unsigned subtraction wraps, so magnitude 5 becomes 2^64 - 5, which converts to -5; no
  // signed value is negated.
  const std::int64_t value = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  // The magnitude was held against one bound only: 5 in the range 10 to 20 passes above and is
  // refused here.
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::optional<double> parseRealNumber(std::string_view text, double low, double high) {
  if (text.empty()) return std::nullopt;
  for (char c : text)  // decimal notation only: no blanks, no hexadecimal, no "inf" or "nan"
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  double value = 0;
  // from_chars takes no leading plus, so "+5" is refused although the loop lets the sign through
  // for exponents such as "1e+3". A value too large for a double, such as "1e999", fails through
  // ec.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < low || value > high)
    return std::nullopt;
  return value;
}

std::string numberRefusal(std::string_view option, std::string_view what, std::int64_t low, std::int64_t high,
                          std::string_view given) {
  return std::string(option) + " takes " + std::string(what) + " from " + std::to_string(low) + " to " +
         std::to_string(high) + ", not " + quoted(given);
}

std::string realNumberRefusal(std::string_view option, std::string_view what, double low, double high,
                              std::string_view given) {
  return std::string(option) + " takes " + std::string(what) + " from " + realText(low) + " to " + realText(high) +
         ", not " + quoted(given);
}

// Gives the refusal for the first variable in the table with a value not listed for it, or an
// empty string when there is none. An unset or empty variable passes, and values must match
// exactly, case included.
std::string environmentRefusal() {
  struct Choice {
    const char* name;
    std::initializer_list<const char*> values;
  };
  static const Choice kChoices[] = {
      {"ORV_FACE", {"headless", "window"}}, {"ORV_HEADLESS", {"0", "1"}}, {"ORV_AUDIO_PACE", {"fast"}},
      {"ORV_SCRIPT_CLOCK", {"manual"}},     {"ORV_TRACE", {"0", "1"}},
  };
  for (const Choice& c : kChoices) {
    const char* given = std::getenv(c.name);
    if (!given || !*given) continue;
    std::string takes;
    bool known = false;
    std::size_t i = 0;
    for (const char* v : c.values) {
      known = known || std::string_view(given) == v;
      // Puts " or " before the last value and ", " before those between, so two values read "0 or
      // 1" and a single one stands alone.
      if (i > 0) takes += i + 1 == c.values.size() ? " or " : ", ";
      takes += v;
      ++i;
    }
    if (!known) return std::string(c.name) + " takes " + takes + ", not " + quoted(given);
  }
  return "";
}

}  // namespace orv::base
