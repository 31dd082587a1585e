// The letter patterns of the letter-to-sound rows and the root-ending stress rows: programs made by the
// build (data/pattern_program.py) from the rules' pattern language, and the one matcher that runs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace miravel::tts::pron {

enum PatternCode : std::uint8_t {
  kPatternSet,       // the letter here is one of `set`; step past it
  kPatternSplit,     // try from `a`, failing that from `b`
  kPatternJump,      // go on at `a`
  kPatternBol,       // at the subject's start
  kPatternEol,       // at the subject's end
  kPatternNotAhead,  // the program after this one, up to its match, does not match here; go on at `a`
  kPatternSave,      // the end of the letters a row takes
  kPatternMatch,
};

// One operation; `a` and `b` count from the program's first operation.
struct PatternOp {
  std::uint64_t set;  // a bit per symbol (patternSymbol)
  std::int16_t a;
  std::int16_t b;
  PatternCode code;
};

// The symbol of a character of a letter string: a..z, the apostrophe, A, B, Y, #, < and > have their
// own; every other character is 63.
int patternSymbol(char c);

// The program holds from the subject's start on; the position of its save operation goes to `saved`.
bool patternMatchesAt(const PatternOp* program, std::string_view subject, int& saved);
// The program (which ends at the subject's end) holds from some position of the subject on.
bool patternMatchesSomewhere(const PatternOp* program, std::string_view subject);

// A row's letter contexts: `left` must end right before the position, `body` takes letters from it on
// and reads what follows them. Null programs hold everywhere.
struct LetterPattern {
  const PatternOp* left;
  const PatternOp* body;

  // Holds with `before` the letters before the position and `from` the letters from it on; the count of
  // letters taken goes to `taken`.
  bool holdsAt(std::string_view before, std::string_view from, int& taken) const;
  // The first position of `letters` (the morph's or root's letters, without "<" and ">") at which it
  // holds, -1 for none.
  int firstPosition(std::string_view letters, int& taken) const;
};

// Where the rows of one table stand in a generated row array.
struct RowTable {
  const char* name;
  int first;
  int count;
};

// The table of that name among `tables`; null for none.
template <std::size_t N>
const RowTable* findRowTable(const RowTable (&tables)[N], std::string_view name) {
  for (const RowTable& t : tables)
    if (name == t.name) return &t;
  return nullptr;
}

}  // namespace miravel::tts::pron
