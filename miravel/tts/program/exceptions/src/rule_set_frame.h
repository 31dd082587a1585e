// The frame every indexed rule set runs in: its compiled rule data, the lookup that names a rule, the jump
// to that rule, and the edits the rules share (a phone string over the match, an expansion over an inp
// span, the plural ending).
#pragma once

#include <array>
#include <cstdint>

#include "miravel/tts/program/program.h"

namespace miravel::tts::ruletexts {

// Flags of a stored string, as the data files write them.
enum TextFlag : int {
  kPlural = 1,          // an expansion takes the plural ending unless the number before it is singular
  kState = 2,           // the abbreviation was a state name (abbreviationKind 2)
  kTitle = 4,           // a title (1)
  kSuffix = 8,          // a name suffix (3)
  kVariantA = 16,       // the phones are written only under pronunciation variant A
  kVariantB = 32,       // ... only under variant B
  kPhones = 64,         // the keys are phone keys, not inp keys
  kPatternA = 128,      // the stress pattern is stored only under variant A
  kOriginFrench = 256,  // the rule sets the French letter-to-sound origin variant
  kExact = 512,         // the expansion's characters as written (phonetic input)
  kClass1 = 1024,       // a suffix of stress class 1
  kClass2 = 2048,       // ... of stress class 2
  kClassA = 4096,       // the stress class only under variant A
};

// A stored expansion (inp keys) or phone string (phone keys; key 0 is a GAP between two pieces).
struct Text {
  std::array<std::uint8_t, 32> keys{};
  int count = 0;
  int flags = 0;
  std::int32_t pattern = 0;  // the stress pattern stored with the phones; 0: none
  int upperAt = -1;          // the inp token written in upper case, or -1
  int syllabicAt = -1;       // the phone token that is a syllabic n, or -1
  bool has(TextFlag f) const { return (flags & f) != 0; }
};

// The word fields a function word's rule writes (0 is each field's starting value), its stress level and
// the hint it passes for a following "'s".
struct WordFields {
  bool present = false;
  int category = 0;
  int subcat = 0;
  int contrac = 0;
  int number = 0;
  int stress = -1;
  int hint = 0;
};

struct SetCall;
using RuleCode = int (*)(SetCall&);

// One rule of a set: a plain rule is its text; a coded rule is a function that tests the context and
// uses the texts given with it.
struct RuleBody {
  bool present = false;
  Text text{};
  Text alt{};
  RuleCode code = nullptr;
};

struct RuleTable {
  int set;
  const RuleBody* rules;
  int count;
};

// What a rule of a set is handed: the program, the caller's two marks, the rule the lookup named and its
// texts, and what the set's own frame found before the jump.
struct SetCall {
  RuleProgram& p;
  MarkCell& start;
  MarkCell& end;
  int rule = 0;
  const Text* text = nullptr;
  const Text* alt = nullptr;
  bool capital = false;           // set 19: the key's first letter is upper case
  MarkCell groupEnd{};            // set 19: the end of the digit group the postal-code test found
  bool unchanged = false;         // set 20: the character stays as it is, and no blank is put before it
  WordFields word{};              // sets 2 and 9: the word record the rule fills
  MarkCell* wordStart = nullptr;  // sets 2 and 9: the whole word the looked-up part belongs to
  MarkCell* wordEnd = nullptr;
  ShortCell* number = nullptr;  // sets 0 and 1: the caller's number
};

}  // namespace miravel::tts::ruletexts

namespace miravel::tts::sets {

using ruletexts::SetCall;
using ruletexts::Text;

// The rule that the inp text between the two marks names in the set's index, or 0 when it is no key. A
// key's position counts put `first` and `second` (when given) that many inp tokens right of the start.
int lookupRule(RuleProgram& p, int set, const MarkCell& start, const MarkCell& end, MarkCell* first = nullptr,
               MarkCell* second = nullptr);
// Looks the call's span up in the set: for a key, records its rule in the call and copies the span into
// matchStartMark and matchEndMark. False when the span is no key (nothing is changed then).
bool matchKey(SetCall& c, int set);
// While the word analysis only asks whether a word is a key, a set that found it succeeds at once.
bool probeMode(const RuleProgram& p);
// Jumps to the call's rule: its function, or for a plain rule its text (phones over the match marks, an
// expansion over the two marks the set was handed). 0 when the rule held, else 94.
int runRule(SetCall& c, const ruletexts::RuleTable& table);

// Writes a stored string over matchStartMark .. matchEndMark: phones (with the variant and the stress
// pattern given with them) or an expansion (see replaceWithText). 0, or 94 when the chart refused it.
int applyText(RuleProgram& p, const Text& t);
// The inp tokens between the marks become the text's characters; the token the text writes in upper case
// is marked so; then the plural ending and the kind of abbreviation the text carries.
int replaceWithText(RuleProgram& p, MarkCell& start, MarkCell& end, const Text& t);
// Adds the text's characters right before the mark.
void insertTextBefore(RuleProgram& p, MarkCell& at, const Text& t);
// The plural ending: "s" at the end unless the number word before the start is singular.
void addPluralEnding(RuleProgram& p, MarkCell& start, MarkCell& end);
// Phones written under the current pronunciation variant: those marked A only under the default variant,
// those marked B only under the alternative one.
bool variantAllows(const RuleProgram& p, const Text& t);

}  // namespace miravel::tts::sets
