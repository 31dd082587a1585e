// How the suffix procedures read and set what they share: the letters of the morph under analysis and
// after it, key-list tests on spans of it, the word's origin and the repair variables.
#pragma once

#include <cstdint>
#include <string_view>

#include "miravel/tts/program/names.h"
#include "miravel/tts/program/program.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts::words {

using words::Stem;

// The letters of morphStartMark..morphEndMark.
inline Stem morphLetters(RuleProgram& p) { return Stem(p, p.morphStartMark, &p.morphEndMark); }
// The letters after morphEndMark up to the word's end (the endings already split off).
inline Stem lettersAfterMorph(RuleProgram& p) { return Stem(p, p.morphEndMark, &p.wordEndMark, true); }

// Letters [0, end) of the morph are a key of `list`.
inline bool stemInList(const Stem& s, std::size_t end, int list) { return s.inList(0, end, list); }
// The whole morph is a key of `list`.
inline bool morphInList(const Stem& s, int list) { return s.inList(0, s.size(), list); }

// A rule variable := v, through the primitive (saved while a statement may still fail).
inline void let(RuleProgram& p, ShortCell& cell, std::int16_t v) { assignVariable(p, cell, v); }

// The word's origin, read and written over the whole word.
inline std::int32_t origin(RuleProgram& p) { return Word(p, p.wordStartMark, p.wordEndMark).field<"origin">(); }
template <names::Name V>
void setOrigin(RuleProgram& p) {
  Word(p, p.wordStartMark, p.wordEndMark).set<"origin", V>();
}
template <names::Name V>
inline constexpr std::int32_t originValue = names::value<"word", "origin", V>;

// The repair variables of one suffix attempt, set together as the ending procedures set them.
struct Repairs {
  bool finalE = false, undouble = false, finalY = false, force = false;
};
inline void setRepairs(RuleProgram& p, Repairs r) {
  if (r.finalE) let(p, p.finalERepairMode, 1);
  if (r.undouble) let(p, p.undoubleAllowed, 1);
  if (r.finalY) let(p, p.finalYRepairAllowed, 1);
  if (r.force) let(p, p.forceStemSplit, 1);
}

// The letter at i is one of `set`.
inline bool letterIn(const Stem& s, std::size_t i, std::string_view set) {
  return i < s.size() && set.find(s.text()[i]) != std::string_view::npos;
}
// The stem (letters [0, end)) ends in `ending`.
inline bool endsAt(const Stem& s, std::size_t end, std::string_view ending) {
  return end >= ending.size() && end <= s.size() && s.startsWith(ending, end - ending.size());
}

}  // namespace miravel::tts::words
