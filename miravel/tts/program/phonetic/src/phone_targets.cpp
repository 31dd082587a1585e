// The neighbourhood of the current phone and the first-match chains of the phone-context rules.
#include "phone_targets.h"

namespace miravel::tts::phones {

// Narrows a phone's neighbourhood to its intonation phrase when asked, and runs the rule tables
// over it. A near neighbour across the boundary takes the far one with it. In firstMatch the order
// of rows decides, and a matching row without settings still returns true.
Neighbours::Neighbours(RuleProgram& p, bool withinPhrase) : Around(p) {
  if (!withinPhrase) return;
  if (prev && boundaryBetween(prev, cur, kStreamIntonPhr)) prev = prev2 = Phone();
  else if (prev2 && boundaryBetween(prev2, prev, kStreamIntonPhr)) prev2 = Phone();
  if (next && boundaryBetween(cur, next, kStreamIntonPhr)) next = next2 = Phone();
  else if (next2 && boundaryBetween(next, next2, kStreamIntonPhr)) next2 = Phone();
}

void apply(RuleProgram& p, const Setting& s) {
  ShortCell& v = p.*(s.var);
  v.value = s16(s.add ? v.value + s.value : s.value);
}

bool firstMatch(RuleProgram& p, const Neighbours& c, const Row* rows, int count) {
  for (int i = 0; i < count; ++i) {
    if (!rows[i].when(c)) continue;
    for (const Setting& s : rows[i].set)
      if (s.var) apply(p, s);
    return true;
  }
  return false;
}

void averageBoth(ShortCell& a, ShortCell& b, std::int32_t floor) {
  // With floor 0, 500 and 600 both become 550, while 0 and 600 stay as they are.
  if (a.value > floor && b.value > floor) a.value = b.value = s16((a.value + b.value) / 2);
}

}  // namespace miravel::tts::phones
