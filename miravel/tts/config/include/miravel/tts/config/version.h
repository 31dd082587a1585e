// Language versions: the record of a language from its word or its text, and the readers and writers
// of "major.minor" texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "miravel/tts/config/config.h"

namespace miravel::tts {

// Writes "major.minor" of the record's word into its text.
void formatVersion(LanguageRecord& record);
// Reads the record's text (major, optionally "." minor) into its word; the third number is 0.
void parseVersion(LanguageRecord& record);
// Reads "major[.minor[.third]]" as 8-bit numbers; answers the characters used, dots included.
std::size_t readVersionTriple(std::string_view text, std::uint8_t& major, std::uint8_t& minor, std::uint8_t& third);
LanguageRecord makeLanguageRecord(std::uint32_t word);
// The record of a configuration section named NAME (brackets removed, at most 12 characters kept).
LanguageRecord languageRecordFromSection(std::string_view name);

}  // namespace miravel::tts
