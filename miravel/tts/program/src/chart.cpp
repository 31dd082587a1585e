// The chart readers that walk further than one step: the position tests along the chain and the phone
// place, and the word that holds a position.
#include "miravel/tts/program/chart.h"

#include <utility>

namespace miravel::tts::chart {

bool noTokenStartsBetween(RuleProgram& p, SyncNode* a, SyncNode* b, int s) {
  if (!a || !b) return false;
  if (chartPrecedes(p, b, a)) std::swap(a, b);
  for (SyncNode* m = a; m != b; m = m->chainNext)
    if (!m || tokenStartingAt(m, s)) return false;
  return true;
}

bool noTokenStartsOnChainBetween(SyncNode* a, SyncNode* b, int s) {
  auto reaches = [s](SyncNode* from, SyncNode* to) {
    for (SyncNode* n = from; n; n = n->chainNext) {
      if (n == to) return true;
      if (tokenStartingAt(n, s)) return false;
    }
    return false;
  };
  return a && b && (reaches(a, b) || reaches(b, a));
}

namespace {

// The node of the phone stream on the given side of n when the stretch of the phone stream around n holds
// no token; null when n lies inside a phone token.
SyncNode* phoneNodeBeside(SyncNode* n, bool right) {
  if (!n) return nullptr;
  if (n->takesPart(kStreamPhone)) return n;
  SyncNode* l = nodeAtOrBefore(n, kStreamPhone);
  if (!l || !l->fwd[kStreamPhone] || !l->fwd[kStreamPhone]->isSync) return nullptr;
  return right ? asSync(l->fwd[kStreamPhone]) : l;
}

}  // namespace

SyncNode* phonePlaceFirst(SyncNode* n) {
  SyncNode* m = phoneNodeBeside(n, false);
  return m ? lastSyncLeft(m, kStreamPhone) : n;
}

SyncNode* phonePlaceLast(SyncNode* n) {
  SyncNode* m = phoneNodeBeside(n, true);
  return m ? lastSyncRight(m, kStreamPhone) : n;
}

bool samePhonePlace(SyncNode* a, SyncNode* b) {
  if (!a || !b) return false;
  SyncNode* last = phonePlaceLast(a);
  for (SyncNode* x = phonePlaceFirst(a); x; x = x->chainNext) {
    if (x == b) return true;
    if (x == last) break;
  }
  return false;
}

TokenNode* tokenStartingAtPhonePlace(SyncNode* n, int s) {
  for (SyncNode* x = n ? phonePlaceFirst(n) : nullptr; x; x = x->chainNext) {
    if (TokenNode* t = tokenStartingAt(x, s)) return t;
    if (x == phonePlaceLast(n)) break;
  }
  return nullptr;
}

TokenNode* tokenEndingAtPhonePlace(SyncNode* n, int s) {
  for (SyncNode* x = n ? phonePlaceFirst(n) : nullptr; x; x = x->chainNext) {
    if (TokenNode* t = tokenEndingAt(x, s)) return t;
    if (x == phonePlaceLast(n)) break;
  }
  return nullptr;
}

TokenNode* wordAt(RuleProgram& p, SyncNode* n) {
  TokenNode* w = tokenStartingAt(nodeAtOrBefore(n, kStreamWord), kStreamWord);
  return w && chartPrecedes(p, n, w->end) ? w : nullptr;
}

void markWord(RuleProgram& p, MarkCell& start, MarkCell& end, const Word& w) {
  assignMark(p, start, markAt(p, w ? w.start() : nullptr));
  assignMark(p, end, markAt(p, w ? w.end() : nullptr));
}

}  // namespace miravel::tts::chart
