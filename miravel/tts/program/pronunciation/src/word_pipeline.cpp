// The pronunciation phase, the word pipeline and its last stage, the final rewrite of the phones.
#include "miravel/tts/program/pronunciation/word_pipeline.h"

#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/services/pronunciation.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

struct Rewrite {
  std::int32_t from;
  std::uint8_t to[2];
  int count;
  bool glide;  // the second new phone is an off-glide of no place
};

// Rows 1 to 10 of the final rewrite; rows 1 to 5 only in the default variant.
constexpr int kVariantRows = 5;
constexpr Rewrite kRewrites[] = {
    {phone<"a@">, {keys::phone("a")}, 1, false},
    {phone<"c@">, {keys::phone("c")}, 1, false},
    {phone<"Aa">, {keys::phone("A")}, 1, false},
    {phone<"Xx">, {keys::phone("X")}, 1, false},
    {phone<"H@">, {keys::phone("H")}, 1, false},
    {phone<"Y">, {keys::phone("a"), keys::phone("y")}, 2, true},
    {phone<"W">, {keys::phone("a"), keys::phone("w")}, 2, true},
    {phone<"O">, {keys::phone("c"), keys::phone("y")}, 2, true},
    {phone<"C">, {keys::phone("t"), keys::phone("S")}, 2, false},
    {phone<"J">, {keys::phone("d"), keys::phone("Z")}, 2, false},
};

// Rows 11 to 13: a vowel before r that the word (or, for o, the morph) does not end after.
struct BeforeR {
  std::int32_t from;
  std::int32_t to;
  int boundary;  // the stream whose boundary right after the vowel keeps it
};
constexpr BeforeR kBeforeR[] = {
    {phone<"A">, phone<"e">, kStreamWord},
    {phone<"E">, phone<"e">, kStreamWord},
    {phone<"o">, phone<"c">, kStreamMorph},
    {phone<"I">, phone<"i">, kStreamWord},
};

void rewritePhone(RuleProgram& p, TokenNode* t) {
  const std::int32_t name = keyOf(p, t);
  for (int row = 0; row < static_cast<int>(std::size(kRewrites)); ++row) {
    const Rewrite& r = kRewrites[row];
    if (r.from != name) continue;
    if (row < kVariantRows && !defaultVariant(p)) return;  // the row matched: no later row is tried
    TokenNode* first = replacePhone(p, t, r.to, r.count);
    if (TokenNode* glide = r.glide && first ? tokenStartingAt(first->end, kStreamPhone) : nullptr) {
      setTokenField(p, glide, kPhoneClass, names::value<"phone", "class", "glide">);
      setTokenField(p, glide, kPhonePlace, names::value<"phone", "place_of_artic", "undefined">);
    }
    return;
  }
  if (!defaultVariant(p)) return;
  for (const BeforeR& r : kBeforeR) {
    if (r.from != name) continue;
    TokenNode* next = nextToken(t->end, kStreamPhone);
    if (keyOf(p, next) == phone<"r"> && !streamNodeBetween(p, t->end, next->start, r.boundary)) {
      const std::uint8_t key = static_cast<std::uint8_t>(r.to);
      replacePhone(p, t, &key, 1);
    }
    return;
  }
}

}  // namespace

int runPronunciationPhase(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    SyncNode* n = lastSyncRight(markNode(p, spanStart), kStreamWord);
    SyncNode* limit = lastSyncRight(markNode(p, spanEnd), kStreamWord);
    if (n && limit && n != limit) assignMark(p, p.wordStartMark, markAt(p, n));
    while (n && limit && before(p, n, limit)) {
      TokenNode* w = tokenStartingAt(n, kStreamWord);
      if (!w) break;
      MarkCell start = markAt(p, w->start), end = markAt(p, w->end);
      assignMark(p, p.wordStartMark, start);
      assignMark(p, p.wordEndMark, end);
      if (moduleEnabled(p)) pronounceWord(p, start, end);
      n = lastSyncRight(markNode(p, end), kStreamWord);
    }
    assignMark(p, spanStart, spanEnd);
    return kProcSuccess;
  });
}

int pronounceWord(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  using Stage = int (*)(RuleProgram&, MarkCell&, MarkCell&);
  static constexpr Stage kStages[] = {
      [](RuleProgram& q, MarkCell& a, MarkCell& b) { return wordclass::pronStageDictionary(q, a, b); },
      [](RuleProgram& q, MarkCell& a, MarkCell& b) { return pronunciation::pronStageLetterToSound(q, a, b); },
      [](RuleProgram& q, MarkCell& a, MarkCell& b) { return pronunciation::pronStageVoicing(q, a, b); },
      [](RuleProgram& q, MarkCell& a, MarkCell& b) { return pronunciation::pronStageSyllables(q, a, b); },
      [](RuleProgram& q, MarkCell& a, MarkCell& b) { return pronunciation::pronStageLetterSyllables(q, a, b); },
      [](RuleProgram& q, MarkCell& a, MarkCell& b) { return pronunciation::pronStageStress(q, a, b); },
      rewriteFinalPhones,
  };
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("word"));
    // No stage's answer is tested: a stage that fails leaves the chart as it left it for the next.
    wordclass::pronStageOrigin(p);
    for (Stage stage : kStages) {
      MarkCell a = wordStart, b = wordEnd;
      stage(p, a, b);
    }
    return kProcSuccess;
  });
}

int rewriteFinalPhones(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("word"));
    SyncNode* n = lastSyncRight(nodeAtOrAfter(markNode(p, wordStart), kStreamPhone), kStreamPhone);
    SyncNode* limit = lastSyncRight(nodeAtOrAfter(markNode(p, wordEnd), kStreamPhone), kStreamPhone);
    if (!n || !limit) return kProcSuccess;
    assignMark(p, p.phoneStartMark, markAt(p, n));
    while (before(p, n, limit)) {
      TokenNode* t = tokenStartingAt(n, kStreamPhone);
      if (!t) break;
      assignMark(p, p.phoneStartMark, markAt(p, t->start));
      assignMark(p, p.phoneEndMark, markAt(p, t->end));
      rewritePhone(p, t);
      // The walk goes on after the token that now begins here, so a rewrite's second phone is
      // visited in turn.
      TokenNode* now = tokenStartingAt(n, kStreamPhone);
      if (!now) break;
      n = lastSyncRight(now->end, kStreamPhone);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
