// Mouth-shape tables: for each language, the shape of the mouth for every phone the engine reports,
// read from the Phoneme lines of the configuration text.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "miravel/tts/config/config.h"

namespace miravel::tts {

struct MouthRow {
  std::int32_t code = 0;  // the phone name's four bytes, little-endian
  std::int16_t extra[3] = {};
  std::uint32_t language = 0;
  std::int32_t shape[8] = {};
};

// The phoneme code of a phone name of at most four characters, padded with NUL bytes.
std::int32_t phonemeCode(const char* name);

class MouthTable : public RegistryEntry {
 public:
  // Reads the rows of the record's section; lines that cannot be read are left out and reported.
  MouthTable(const IniReader& reader, const LanguageRecord& record);

  const MouthRow* find(std::int32_t code) const;
  std::size_t size() const { return rows_.size(); }
  const std::vector<MouthRow>& rows() const { return rows_; }
  const std::vector<ConfigError>& errors() const { return errors_; }

 private:
  std::vector<MouthRow> rows_;  // sorted by code
  std::vector<ConfigError> errors_;
};

// The tables of every language of the configuration text.
class MouthTableSet {
 public:
  explicit MouthTableSet(IniReader reader = IniReader());

  const MouthRow* find(const LanguageRecord& record, std::int32_t code) const;
  const MouthTable* table(const LanguageRecord& record) const;
  const std::vector<ConfigError>& errors() const { return errors_; }

 private:
  LanguageRegistry registry_;
  std::vector<ConfigError> errors_;
};

}  // namespace miravel::tts
