// Language versions: records from words and section names, "major.minor" texts both ways.
#include "miravel/tts/config/version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace miravel::tts {

// Converts between a language's number, with the major version above the low 16 bits and the minor
// below, and its text. A record made from a word gets its text written; one made from a section
// name keeps that name and gets its word parsed from it.
void formatVersion(LanguageRecord& record) {
  std::snprintf(record.text, sizeof record.text, "%u.%u", record.major(), record.minor());
}

LanguageRecord makeLanguageRecord(std::uint32_t word) {
  LanguageRecord record;
  record.word = word;
  formatVersion(record);
  return record;
}

LanguageRecord languageRecordFromSection(std::string_view name) {
  LanguageRecord record;
  // Leaves the last byte of text free. A third number stays in the text, so the section can still
  // be looked up by name.
  std::memcpy(record.text, name.data(), std::min(name.size(), sizeof record.text - 1));
  parseVersion(record);
  return record;
}

std::size_t readVersionTriple(std::string_view text, std::uint8_t& major, std::uint8_t& minor, std::uint8_t& third) {
  major = minor = third = 0;
  std::size_t pos = 0;
  auto digits = [&](std::uint8_t& value) {
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Wraps at 256, so 257 reads as 1.
      value = static_cast<std::uint8_t>(value * 10 + (text[pos] - '0'));
      ++pos;
    }
  };
  digits(major);
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    digits(minor);
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      digits(third);
    }
  }
  return pos;
}

void parseVersion(LanguageRecord& record) {
  std::uint8_t major = 0, minor = 0, third = 0;
  readVersionTriple(record.name(), major, minor, third);
  // "3.1" gives 3 * 65536 + 1 = 196609.
  record.word = static_cast<std::uint32_t>(major) * 65536 + minor;  // the third number is not kept
}

}  // namespace miravel::tts
