// A host for rule tests: the recording defaults of ProgramHost plus an in-memory user dictionary.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "miravel/tts/program/host.h"

namespace miravel::tts::test {

class TestHost : public ProgramHost {
 public:
  // The longest key a lookup takes, in characters.
  static constexpr std::size_t kMaxKeyLength = 80;

  // Volume `volume` holds `key` (the inp characters of a span) with the replacement `text`.
  void addEntry(std::int16_t volume, std::string key, std::string text);

  // Replaces the span's inp tokens by the entry's text and keeps the key for restoreDictionaryKey: 0;
  // 1 when the volume has no such key or the key is longer than kMaxKeyLength (chart unchanged).
  int applyUserDictionary(RuleProgram& p, std::int16_t volume, MarkCell& start, MarkCell& end) override;
  // Replaces the span's inp tokens by the key the volume's last successful lookup kept: 0, or 1 when
  // that volume has made none.
  int restoreDictionaryKey(RuleProgram& p, std::int16_t volume, MarkCell& start, MarkCell& end) override;

 private:
  std::map<std::pair<std::int16_t, std::string>, std::string> entries_;
  std::map<std::int16_t, std::string> lastKey_;
};

// The characters of the inp tokens between two marks (one per token, its key's name); false when a
// token's name is not a single character or the span cannot be walked.
bool inpText(RuleProgram& p, const MarkCell& start, const MarkCell& end, std::string& out);
// Replaces the inp tokens between two marks by the characters of `text`; false when a character has no
// inp key or the chart refuses the edit.
bool replaceInpText(RuleProgram& p, const MarkCell& start, const MarkCell& end, std::string_view text);

}  // namespace miravel::tts::test
