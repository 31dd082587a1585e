// What the rule-set tests share: a sentence as the text phase hands it to the sets (letters as written,
// upper case kept), the text and phones it holds afterwards, and doubles of the text services the
// abbreviation sets ask about numbers and addresses, each doing what its contract says, so that those
// tests answer for the sets alone.
#pragma once

#include <string>
#include <string_view>

#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

class SetFixture : public ProgramFixture {
 protected:
  // Every subsystem's rules installed, the variables as set-up leaves them.
  void SetUp() override;
  // Draws the sentence (SentenceChart's notation) and puts its upper-case letters back as written: the
  // abbreviation and symbol sets run before the text phase lowers them.
  SentenceChart& written(std::string_view text);
  // Draws the sentence as the word rules see it: letters lowered, `letcase` saying how they were written.
  SentenceChart& drawn(std::string_view text);
  // The node before the first occurrence of `part` in the drawn characters (after `from` of them), and
  // the node after it.
  SyncNode* before(std::string_view part, std::size_t from = 0) const;
  SyncNode* after(std::string_view part, std::size_t from = 0) const;
  // The characters of the chart's inp stream; a lowered letter marked upper case shows as a capital.
  std::string text();
  // The phone names between two marks, separated by blanks.
  std::string phones(const MarkCell& start, const MarkCell& end);

  // The value name of a field of word i's token, and its stress level.
  std::string wordField(int i, int field);
  std::int32_t wordStress(int i);

  const SentenceChart& chart() const { return *chart_; }

  SentenceChart* chart_ = nullptr;
  std::string characters_;  // the drawn characters (without `|` and `{...}`)
};

// The text services the abbreviation rules ask about numbers and addresses, as their contracts say:
// the singular number word before a unit (1, one, wun, a), the plural ending, and the postal code after a
// state (a comma or blank, then digits; it records the state kind).
class NumberAndAddressDoubles {
 public:
  NumberAndAddressDoubles();

 private:
  ScopedDouble<int(RuleProgram&, MarkCell&)> singular_;
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> plural_;
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&, MarkCell&)> postal_;
};

}  // namespace miravel::tts::test
