// Single steps along one stream of the chart from a sync node, as every rule subsystem's chart readers
// take them: the token next to a node, the run of sync nodes joined to it, the nearest node of a stream,
// the tokens that start along a stretch of the chain.
// None moves the rules' cursor; a null node gives null.
#pragma once

#include <vector>

#include "miravel/tts/runtime/runtime.h"

namespace miravel::tts::walk {

// The token of stream s that starts (ends) at n itself, with no sync node between; null when n is no node
// of s.
inline TokenNode* tokenStartingAt(const SyncNode* n, int s) {
  return n && n->takesPart(s) && n->fwd[s] && !n->fwd[s]->isSync ? asToken(n->fwd[s]) : nullptr;
}
inline TokenNode* tokenEndingAt(const SyncNode* n, int s) {
  return n && n->takesPart(s) && n->back[s] && !n->back[s]->isSync ? asToken(n->back[s]) : nullptr;
}

// The last of the sync nodes of s joined to n on its right (left); n itself when n is no node of s.
inline SyncNode* lastSyncRight(SyncNode* n, int s) {
  while (n && n->takesPart(s) && n->fwd[s] && n->fwd[s]->isSync) n = asSync(n->fwd[s]);
  return n;
}
inline SyncNode* lastSyncLeft(SyncNode* n, int s) {
  while (n && n->takesPart(s) && n->back[s] && n->back[s]->isSync) n = asSync(n->back[s]);
  return n;
}

// The first token of s to the right (left) of n over the sync nodes between; null at the stream's end,
// or when n is no node of s.
inline TokenNode* tokenRight(SyncNode* n, int s) { return tokenStartingAt(lastSyncRight(n, s), s); }
inline TokenNode* tokenLeft(SyncNode* n, int s) { return tokenEndingAt(lastSyncLeft(n, s), s); }

// n itself when it is a node of s, else the nearest node of s after (before) it along the chain; null when
// there is none.
inline SyncNode* nodeAtOrAfter(SyncNode* n, int s) {
  while (n && !n->takesPart(s)) n = n->chainNext;
  return n;
}
inline SyncNode* nodeAtOrBefore(SyncNode* n, int s) {
  while (n && !n->takesPart(s)) n = n->chainPrev;
  return n;
}

// The tokens of s that start at the nodes of the sync chain from `from` up to, not including, `to` (every
// node between, whether it takes part in s or not), in chain order; up to the chain's end when `to` is
// not reached.
inline std::vector<TokenNode*> tokensStartingFrom(SyncNode* from, const SyncNode* to, int s) {
  std::vector<TokenNode*> out;
  for (SyncNode* n = from; n && n != to; n = n->chainNext)
    if (TokenNode* t = tokenStartingAt(n, s)) out.push_back(t);
  return out;
}

}  // namespace miravel::tts::walk
