// Stage 4 of the word pipeline: phones adjusted to the neighbouring morph.
#include "miravel/tts/program/pronunciation/voicing_stage.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

// Goes through the morphs of one word and changes phones at morph borders: a morph that is only s
// or d follows the phone before it, a stem-final i is reduced before certain endings, and a prefix
// spelled mc or mac drops its last phone before k or g. The rules are tried in turn on each morph,
// and the first that does not return kProcFailure ends the turn. All of them edit the shared chart
// in place, so a later morph sees the phones an earlier one left.
constexpr std::int32_t kVoiced = names::value<"phone", "voicing", "voic">;

// The morph's phones are exactly the one phone `name`.
bool onlyPhone(RuleProgram& p, SyncNode* s, SyncNode* e, std::int32_t name) {
  TokenNode* t = nextToken(s, kStreamPhone);
  // The phone must also be the last one: phones s t fail for "s", because t starts after it.
  return t && keyOf(p, t) == name && noTokenStartsBetween(p, t->end, e, kStreamPhone);
}

// The phone before s; inside the word only, unless s is the word's start (then the previous word's last).
TokenNode* phoneBefore(RuleProgram& p, SyncNode* s) {
  TokenNode* t = previousToken(s, kStreamPhone);
  SyncNode* ws = markNode(p, p.wordStartMark);
  if (t && ws && !noTokenStartsBetween(p, s, ws, kStreamPhone) && before(p, t->start, ws)) return nullptr;
  return t;
}

// The '\0' for a missing token equals no letter, so callers compare first and may follow the
// pointer once a letter has matched.
char letter(RuleProgram& p, const TokenNode* t) { return t ? static_cast<char>(characterOf(p, t)) : '\0'; }

}  // namespace

int pronStageVoicing(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* ws = markNode(p, wordStart);
    SyncNode* we = markNode(p, wordEnd);
    if (!ws || !we || noTokenStartsBetween(p, ws, we, kStreamMorph)) return kProcSuccess;
    for (TokenNode* m : tokensFrom(p, ws, we, kStreamMorph)) {
      MarkCell s = markAt(p, m->start), e = markAt(p, m->end);
      // Success here means that the rule claimed the morph, not that a phone changed: an s that
      // stays s still stops the later rules.
      if (voiceSuffixS(p, s, e) != kProcSuccess && voiceSuffixD(p, s, e) != kProcSuccess &&
          reduceStemFinalY(p, e) != kProcSuccess)
        simplifyMacPrefix(p, e);
    }
    return kProcSuccess;
  });
}

int voiceSuffixS(RuleProgram& p, MarkCell& morphStart, MarkCell& morphEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* s = markNode(p, morphStart);
    SyncNode* e = markNode(p, morphEnd);
    if (!s || !e || !onlyPhone(p, s, e, phone<"s">)) return kProcFailure;
    TokenNode* left = previousToken(s, kStreamMorph);
    if (left && fieldOf(p, left, kMorphType) == names::value<"morph", "type", "s">) {
      // The deletions work on copies, which keeps the caller's two cells out of their reach. The
      // start is then moved to the end, leaving an empty span where the morph was.
      MarkCell a = morphStart, b = morphEnd;
      deleteMorphs(p, a, b);
      deletePhones(p, a, b);
      assignMark(p, morphStart, morphEnd);
      return kProcSuccess;
    }
    TokenNode* b = phoneBefore(p, s);
    // This list has to come before the voicing test, since a voiced phone in it, such as z, would
    // otherwise get a bare z. After C the morph s becomes X z; after a voiced phone outside the
    // list it becomes z.
    if (isOneOf(p, b, {phone<"s">, phone<"S">, phone<"z">, phone<"Z">, phone<"J">, phone<"C">}))
      writePhones(p, s, e, {phone<"X">, phone<"z">});
    else if (b && fieldOf(p, b, chart::kPhoneVoicing) == kVoiced) writePhones(p, s, e, {phone<"z">});
    return kProcSuccess;
  });
}

int voiceSuffixD(RuleProgram& p, MarkCell& morphStart, MarkCell& morphEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* s = markNode(p, morphStart);
    SyncNode* e = markNode(p, morphEnd);
    if (!s || !e || !onlyPhone(p, s, e, phone<"d">)) return kProcFailure;
    TokenNode* b = phoneBefore(p, s);
    // The same order matters here: t and d take X d before voicing is looked at. The morph is d
    // already, so a voiced phone before it needs no rewrite, and one not marked voiced turns it
    // into t.
    if (isOneOf(p, b, {phone<"t">, phone<"d">})) writePhones(p, s, e, {phone<"X">, phone<"d">});
    else if (b && fieldOf(p, b, chart::kPhoneVoicing) != kVoiced) writePhones(p, s, e, {phone<"t">});
    return kProcSuccess;
  });
}

int reduceStemFinalY(RuleProgram& p, MarkCell& morphEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* e = markNode(p, morphEnd);
    TokenNode* y = e ? previousToken(e, kStreamInp) : nullptr;
    if (letter(p, y) != 'y') return kProcFailure;
    TokenNode* i = previousToken(e, kStreamPhone);
    // The i must reach the morph end with no letter starting after it, so that it is the phone of
    // the final y.
    if (!i || keyOf(p, i) != phone<"i"> || !noTokenStartsBetween(p, i->end, e, kStreamInp)) return kProcSuccess;
    for (const std::string ending : {"ly", "ful", "less"}) {
      SyncNode* at = e;
      bool same = true;
      for (char c : ending) {
        TokenNode* t = nextToken(at, kStreamInp);
        if (letter(p, t) != c) {
          same = false;
          break;
        }
        at = t->end;
      }
      // The ending must also stop at a morph boundary with no letters left over: "ful" does not
      // match the opening of a longer morph "fuller".
      SyncNode* boundary = same ? nodeAtOrAfter(at, kStreamMorph) : nullptr;
      if (!boundary || !noTokenStartsBetween(p, at, boundary, kStreamInp)) continue;
      TokenNode* b = previousToken(i->start, kStreamPhone);
      // The phone before the i picks the reduced vowel: after p the i becomes x, after t it
      // becomes X.
      const bool lip = isOneOf(p, b, {phone<"p">, phone<"b">, phone<"v">, phone<"f">, phone<"m">});
      const std::uint8_t key = static_cast<std::uint8_t>(lip ? phone<"x"> : phone<"X">);
      replacePhone(p, i, &key, 1);
      break;
    }
    return kProcSuccess;
  });
}

int simplifyMacPrefix(RuleProgram& p, MarkCell& morphEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* e = markNode(p, morphEnd);
    TokenNode* c = e ? previousToken(e, kStreamInp) : nullptr;
    TokenNode* m = c ? previousToken(c->start, kStreamInp) : nullptr;
    // Steps over the optional a: in "mac" m first lands on a and moves to m, while in "mc" it is
    // on m at once.
    if (letter(p, m) == 'a') m = previousToken(m->start, kStreamInp);
    SyncNode* ws = markNode(p, p.wordStartMark);
    // The letter tests come first because they prove m is not null before m->start is read. The
    // last test ties the m to the start of the word.
    if (letter(p, c) != 'c' || letter(p, m) != 'm' || !ws || !noTokenStartsBetween(p, m->start, ws, kStreamInp))
      return kProcFailure;
    TokenNode* last = previousToken(e, kStreamPhone);
    // A last phone that starts before the word belongs to the word before, so this prefix has none
    // to drop.
    if (!last || before(p, last->start, ws)) return kProcSuccess;
    if (isOneOf(p, nextToken(e, kStreamPhone), {phone<"k">, phone<"g">})) {
      // Only the last phone is removed: with phones m A k before a k, the span covers the first k
      // and one k remains.
      MarkCell a = markAt(p, last->start), b = morphEnd;
      deletePhones(p, a, b);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
