// Helpers shared by the runtime's sources.
#pragma once

#include "miravel/tts/runtime/runtime.h"

namespace miravel::tts::detail {

// Sync chain links; each one changes the chart version.
void chainLinkAfter(RuleRuntime& rt, SyncNode* node, SyncNode* after);
void chainLinkBefore(RuleRuntime& rt, SyncNode* node, SyncNode* before);
void chainUnlink(RuleRuntime& rt, SyncNode* node);
bool inChain(const RuleRuntime& rt, const SyncNode* node);

// Places a new sync node of stream s between its left and right sync in the chain.
bool placeNewSync(RuleRuntime& rt, SyncNode* node, int s, SyncNode* leftSync, SyncNode* rightSync);

SyncNode* newSyncNode(RuleRuntime& rt);
void releaseSyncNode(RuleRuntime& rt, SyncNode* node);
bool isFreeStream(const RuleRuntime& rt, int s);

// A token's numeric key, or false when the stream's key is not a number.
bool tokenKey(const RuleRuntime& rt, const TokenNode* t, std::int32_t& key);
void setTokenKey(const RuleRuntime& rt, TokenNode* t, std::int32_t key);
constexpr std::int32_t kUndefinedKey = -32767;

// The sync node a link leads to going right / left (the link itself or the far end of its token).
inline SyncNode* syncOf(ChartNode* link, bool right) {
  if (!link) return nullptr;
  if (link->isSync) return asSync(link);
  return right ? asToken(link)->end : asToken(link)->start;
}

// Resolves a span mark with the binding policy and makes its node a boundary of s; false when either
// cannot be done.
bool bindMarkIntoStream(RuleRuntime& rt, SpanMark& mark, int s, bool isStart);
// Resolves a span mark with the binding policy (an offset inside a numeric token splits the token).
bool resolveForBinding(RuleRuntime& rt, SpanMark& mark);

// Resolves the span start for placing the cursor; null when it does not stand on a node.
SyncNode* resolveSpanStartForCursor(RuleRuntime& rt);

// The stream set check of a guarded step from node n in cursor stream c.
bool setCheck(RuleRuntime& rt, SyncNode* n, int c, bool checkSet);

}  // namespace miravel::tts::detail
