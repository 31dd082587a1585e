// The letter-to-sound rule rows (data/letter_rules.txt, compiled at build time) and the one matcher that
// applies them to the current letter span of the morph being converted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "letter_pattern.h"
#include "miravel/tts/program/program.h"

namespace miravel::tts::pron {

enum class RowKind { phones, silent, byDefault };
// The tests in code a row may add after its letter contexts.
enum class LetterHook {
  none,
  spanishJ,
  syllabicEnding,
  stemLetters,
  letterRun,
  voicedConsonantBefore,
  phoneSBefore,
  originClass3,
  spanNotEndingInI,
  morphNotEndingInAi,
  originClass235,
  vowelEnding,
  wPhoneBefore,
  wPhoneBeforeAfterA,
  classicalOrigin1,
  originClass2,
  noRePrefix,
  wordStartsPr,
  originClass6,
  nextMorphManBerg,
  ienBeforeWordEndOrClitic,
  noNiBeforeCH,
  notAfterPr,
  uGlide,
};

struct LetterRow {
  const char* table;
  const char* rule;
  const char* taken;  // patterns as regular expressions over the morph's letter string
  const char* left;
  const char* right;
  const char* over;
  std::uint8_t keys[8];
  int keyCount;
  RowKind kind;
  int list;
  int notList;
  LetterHook hook;
  int origin;
  int classical;
  int glide;
  bool secondary;
  bool stop;
  bool back;                     // the span begins one letter before the current one
  LetterPattern pattern;         // left and taken-and-right compiled: from the current letter on, or (no
                                 // letters taken) from the span's end
  const PatternOp* overProgram;  // null without `over`
};

// The letters of the current morph (morphStartMark..morphEndMark) as the rules read them: one character
// each, a..z for those letters and the apostrophe, A for any other vowel letter, B any other consonant
// letter, Y any other glide, # anything else; with the span's place among them, and the word's letters
// before the morph.
struct MorphLetters {
  explicit MorphLetters(RuleProgram& p);
  std::vector<TokenNode*> letters;
  std::string text;
  std::string across;   // the word's letters before the morph
  std::string bounded;  // across, "<", text, ">": the subjects of the rows' patterns are pieces of it
  int current = 0;      // the letter at phoneStartMark
  int spanEnd = 0;      // the first letter at or after phoneEndMark
  int size() const { return static_cast<int>(letters.size()); }
  char at(int i) const { return i >= 0 && i < size() ? text[static_cast<std::size_t>(i)] : 0; }
  bool vowel(int i) const;
  bool consonant(int i) const;
};

// The letters from a to b are a key of key list `list`.
bool lettersInKeyList(RuleProgram& p, const MarkCell& a, const MarkCell& b, int list);

// Applies the first row of `table` that holds for the letter at phoneStartMark: phoneEndMark moves behind
// the letters it takes, its phones replace the phone stream's span, its effects are set. Then, for a
// procedure with a default phone (defaultKey > 0), writes that phone over the span when no phone
// follows phoneStartMark, unless the row stops the procedure. The row applied (null for none) goes to
// `applied`. Always succeeds.
int applyLetterRows(RuleProgram& p, std::string_view table, int defaultKey, const LetterRow** applied = nullptr);
// A test table: succeeds when a row holds (its effects set), fails otherwise. Rows whose taken letters
// are "-" read their right context from phoneEndMark.
int testLetterRows(RuleProgram& p, std::string_view table);

}  // namespace miravel::tts::pron
