// A mapper over a table text of the test's own, and a helper that converts or reports failure.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "miravel/baseform/phone_mapper.h"

namespace miravel::baseform::testing {

class TextMapper : public PhoneMapper {
 public:
  explicit TextMapper(std::string table) : table_(std::move(table)) {}
  int buildTables() override {
    return buildFromTable("test.map", table_,
                          [](std::shared_ptr<const std::vector<ContextRule>> rules) -> std::unique_ptr<PhoneSequence> {
                            return std::make_unique<TablePhoneRules>(std::move(rules));
                          });
  }

 private:
  std::string table_;
};

// The phone string of a phoneme text, or nullopt when the conversion fails.
inline std::optional<std::string> convertWith(PhoneMapper& mapper, std::string_view text) {
  std::string out = "untouched";
  if (mapper.convert(text, out) == 0) {
    EXPECT_EQ(out, "untouched");
    return std::nullopt;
  }
  return out;
}

struct Conversion {
  const char* phonemes;
  const char* phones;
};

// Each phoneme text converts to its phones; each failing text makes the conversion fail.
inline void expectConversions(PhoneMapper& mapper, std::initializer_list<Conversion> cases,
                              std::initializer_list<const char*> failing = {}) {
  for (const Conversion& c : cases) EXPECT_EQ(convertWith(mapper, c.phonemes), c.phones) << c.phonemes;
  for (const char* text : failing) EXPECT_EQ(convertWith(mapper, text), std::nullopt) << text;
}

}  // namespace miravel::baseform::testing
