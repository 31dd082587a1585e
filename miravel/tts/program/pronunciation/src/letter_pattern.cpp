// The letter patterns' matcher: a backtracking run of the build's programs, trying the alternatives in
// the order the pattern language gives them, so that a row takes the letters its pattern says.
#include "letter_pattern.h"

#include <array>
#include <string>

namespace miravel::tts::pron {
namespace {

constexpr std::string_view kSymbols = "abcdefghijklmnopqrstuvwxyz'ABY#<>";

constexpr std::array<std::uint8_t, 256> kSymbolOf = [] {
  std::array<std::uint8_t, 256> out{};
  for (auto& s : out) s = 63;
  for (std::size_t i = 0; i < kSymbols.size(); ++i)
    out[static_cast<unsigned char>(kSymbols[i])] = static_cast<std::uint8_t>(i);
  return out;
}();

bool run(const PatternOp* program, int pc, std::string_view s, int pos, int& saved) {
  const int end = static_cast<int>(s.size());
  for (;;) {
    const PatternOp& op = program[pc];
    switch (op.code) {
      case kPatternSet:
        if (pos == end || !(op.set >> kSymbolOf[static_cast<unsigned char>(s[static_cast<std::size_t>(pos)])] & 1))
          return false;
        ++pos;
        ++pc;
        break;
      case kPatternSplit:
        if (run(program, op.a, s, pos, saved)) return true;
        pc = op.b;
        break;
      case kPatternJump: pc = op.a; break;
      case kPatternBol:
        if (pos != 0) return false;
        ++pc;
        break;
      case kPatternEol:
        if (pos != end) return false;
        ++pc;
        break;
      case kPatternNotAhead: {
        int ignored = 0;
        if (run(program, pc + 1, s, pos, ignored)) return false;
        pc = op.a;
        break;
      }
      case kPatternSave:
        // Every way to the match passes the save once, so the way that matches wrote it last.
        saved = pos;
        ++pc;
        break;
      case kPatternMatch: return true;
    }
  }
}

}  // namespace

int patternSymbol(char c) { return kSymbolOf[static_cast<unsigned char>(c)]; }

bool patternMatchesAt(const PatternOp* program, std::string_view subject, int& saved) {
  return run(program, 0, subject, 0, saved);
}

bool patternMatchesSomewhere(const PatternOp* program, std::string_view subject) {
  int ignored = 0;
  for (int at = 0; at <= static_cast<int>(subject.size()); ++at)
    if (run(program, 0, subject, at, ignored)) return true;
  return false;
}

bool LetterPattern::holdsAt(std::string_view before, std::string_view from, int& taken) const {
  int saved = 0;
  if (body && !patternMatchesAt(body, from, saved)) return false;
  if (left && !patternMatchesSomewhere(left, before)) return false;
  taken = saved;
  return true;
}

int LetterPattern::firstPosition(std::string_view letters, int& taken) const {
  // "<" letters ">": the subjects before and from each position are pieces of it.
  std::string bounded;
  bounded.reserve(letters.size() + 2);
  bounded.append(1, '<').append(letters).append(1, '>');
  const std::string_view all(bounded);
  for (std::size_t i = 0; i <= letters.size(); ++i)
    if (holdsAt(all.substr(0, i + 1), all.substr(i + 1), taken)) return static_cast<int>(i);
  return -1;
}

}  // namespace miravel::tts::pron
