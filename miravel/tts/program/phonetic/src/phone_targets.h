// How the phone-context rules that choose a phone's targets read its neighbours and apply their tables: the
// neighbourhood of the current phone, and first-match chains of rows whose settings replace or change the
// target variables. A phone's features are Phone's own members.
#pragma once

#include <cstdint>

#include "phone_chart.h"

namespace miravel::tts::phones {

// The current phone and its neighbours. Within an intonation phrase (the vowel rules), a neighbour across
// a phrase boundary counts as missing.
struct Neighbours : Around {
  explicit Neighbours(RuleProgram& p, bool withinPhrase = false);
  // A boundary of stream s between two neighbouring phones.
  static bool between(const Phone& a, const Phone& b, int s) { return boundaryBetween(a, b, s); }
  bool sylBetween(const Phone& a, const Phone& b) const { return a && b && between(a, b, kStreamSyllable); }
  bool wordBetween(const Phone& a, const Phone& b) const { return a && b && between(a, b, kStreamWord); }
};

// One setting of a row: the variable replaced by `value`, or changed by it when `add`.
struct Setting {
  ShortCell RuleProgram::*var = nullptr;
  std::int16_t value = 0;
  bool add = false;
};
inline Setting plus(ShortCell RuleProgram::*var, std::int16_t n) { return Setting{var, n, true}; }

// A row of a first-match chain: when its condition holds its settings are made and the chain ends (a row
// without settings ends it with no change).
struct Row {
  bool (*when)(const Neighbours&);
  Setting set[6];
};

void apply(RuleProgram& p, const Setting& s);
// The first row whose condition holds; true when one did.
bool firstMatch(RuleProgram& p, const Neighbours& c, const Row* rows, int count);
template <int N>
bool firstMatch(RuleProgram& p, const Neighbours& c, const Row (&rows)[N]) {
  return firstMatch(p, c, rows, N);
}

inline std::int16_t s16(std::int32_t v) { return static_cast<std::int16_t>(v); }
inline void put(ShortCell& v, std::int32_t n) { v.value = s16(n); }
inline void add(ShortCell& v, std::int32_t n) { v.value = s16(v.value + n); }
// a and b become their average when both are above `floor`.
void averageBoth(ShortCell& a, ShortCell& b, std::int32_t floor = 0);

// Shorthands of the target variables for the rows.
inline constexpr ShortCell RuleProgram::*F1S = &RuleProgram::f1Start;
inline constexpr ShortCell RuleProgram::*F1E = &RuleProgram::f1End;
inline constexpr ShortCell RuleProgram::*F2S = &RuleProgram::f2Start;
inline constexpr ShortCell RuleProgram::*F2E = &RuleProgram::f2End;
inline constexpr ShortCell RuleProgram::*F3S = &RuleProgram::f3Start;
inline constexpr ShortCell RuleProgram::*F3E = &RuleProgram::f3End;

}  // namespace miravel::tts::phones
