// Numbers and choices a user gives a program or tool on its command line or in its environment: read in
// one way everywhere, and refused with what the option takes when they are anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::base {

// A whole number as a user writes it: decimal digits only (or, where `hexadecimal` allows it, "0x" and
// hexadecimal digits), a '-' before them where `low` is below zero, within [low, high]; nothing when the
// text is anything else (empty, blanks, a sign where none is taken, other characters, out of range).
std::optional<std::int64_t> parseWholeNumber(std::string_view text, std::int64_t low, std::int64_t high,
                                             bool hexadecimal = false);
// A real number in decimal notation ("0.5", "-2", "1e3"), finite and within [low, high]; nothing else.
std::optional<double> parseRealNumber(std::string_view text, double low, double high);

// What a number option takes, told to a user who gave something else:
// `--wait takes a number of milliseconds from 0 to 600000, not "garbage"`.
std::string numberRefusal(std::string_view option, std::string_view what, std::int64_t low, std::int64_t high,
                          std::string_view given);
std::string realNumberRefusal(std::string_view option, std::string_view what, double low, double high,
                              std::string_view given);

// Reads a whole-number option into *value; false with numberRefusal's text in *error.
template <typename T>
bool readNumberOption(std::string_view option, std::string_view what, std::string_view text, std::int64_t low,
                      std::int64_t high, T* value, std::string* error) {
  const std::optional<std::int64_t> n = parseWholeNumber(text, low, high);
  if (!n) {
    if (error) *error = numberRefusal(option, what, low, high, text);
    return false;
  }
  *value = static_cast<T>(*n);
  return true;
}

// Reads a real-number option into *value; false with realNumberRefusal's text in *error.
template <typename T>
bool readRealOption(std::string_view option, std::string_view what, std::string_view text, double low, double high,
                    T* value, std::string* error) {
  const std::optional<double> n = parseRealNumber(text, low, high);
  if (!n) {
    if (error) *error = realNumberRefusal(option, what, low, high, text);
    return false;
  }
  *value = static_cast<T>(*n);
  return true;
}

// The environment variables that name a choice (ORV_FACE, ORV_HEADLESS, ORV_AUDIO_PACE, ORV_SCRIPT_CLOCK,
// ORV_TRACE), checked by a program's main before it makes anything: what the first one set to anything
// else takes (`ORV_FACE takes headless or window, not "windowed"`), "" when each is unset, empty or
// one of its values.
std::string environmentRefusal();

}  // namespace orv::base
