// How the pronunciation rules read the chart: the tokens next to a node, the nodes of a stream around a
// position, the order of positions, the phones and words around them; and the small edits they make on
// tokens they have found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/program.h"

namespace miravel::tts::pron {

template <names::Name V>
inline constexpr std::int32_t phone = names::value<"phone", "name", V>;
template <names::Name V>
inline constexpr std::int32_t morph = names::value<"morph", "name", V>;

// The first token of s after / before position n, passing the empty stretches of s; null at the end of
// the stream.
TokenNode* nextToken(SyncNode* n, int s);
TokenNode* previousToken(SyncNode* n, int s);

// Chart order of two nodes.
bool before(RuleProgram& p, const SyncNode* a, const SyncNode* b);
bool atOrBefore(RuleProgram& p, const SyncNode* a, const SyncNode* b);
// The tokens of s that begin at a node from `from` up to, not including, `to`, in chart order.
std::vector<TokenNode*> tokensFrom(RuleProgram& p, SyncNode* from, SyncNode* to, int s);
// A node of stream s lies in chart order from a to b, both included.
bool streamNodeBetween(RuleProgram& p, SyncNode* a, SyncNode* b, int s);

// The character of an inp token (0 for none or a key of several characters).
unsigned char characterOf(const RuleProgram& p, const TokenNode* t);

// The word after the one ending at `end` / before the one starting at `start`, when no intonation-phrase
// boundary (a node of inton_phr) comes first; null otherwise.
TokenNode* nextWordInPhrase(SyncNode* end);
TokenNode* previousWordInPhrase(SyncNode* start);

// moduleSelector equals the module constant 1: guarded invocations run their bodies.
bool moduleEnabled(const RuleProgram& p);
// pronunciationVariant equals defaultVariant: the rules of the default variant apply.
bool defaultVariant(const RuleProgram& p);

// Sets a field of one token found on the chart, as setFieldInSpan over that token alone would.
void setTokenField(RuleProgram& p, TokenNode* t, int field, std::int32_t value);
// Replaces one phone token by the phones `keys` (count keys); the new tokens take the old one's place.
// Returns the first new token, null when the chart refuses.
TokenNode* replacePhone(RuleProgram& p, TokenNode* t, const std::uint8_t* keys, int count);

}  // namespace miravel::tts::pron
