// Vowel reduction in roots: unstressed vowels reduced, r syncopation, s voicing, n before velars, medial h.
#include "miravel/tts/program/pronunciation/root_vowel_reduction.h"

#include <initializer_list>
#include <string>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/pronunciation/phone_stress_rules.h"
#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

// Goes through the phones of a root from left to right and rewrites the chart in place, trying one
// chain of rules per phone. reduceRootPhones stores the current phone's bounds in phoneStartMark
// and phoneEndMark, the rules work from those marks, and the walk goes on from wherever
// phoneEndMark stands afterwards. An unstressed vowel is first offered to keepUnstressedVowel; if
// that declines, the default variant picks a reduced vowel and may then merge it with r or drop
// it. Rules that remove a vowel or make a phone non-syllabic also remove its syllable, so the two
// streams stay in step. Stress must be placed before this runs.
constexpr std::int32_t kReduced = names::value<"phone", "manner_of_artic", "red">;
constexpr std::int32_t kTense = names::value<"phone", "manner_of_artic", "tense">;
constexpr std::int32_t kVoiced = names::value<"phone", "voicing", "voic">;
template <names::Name V>
constexpr std::int32_t place = names::value<"phone", "place_of_artic", V>;

// An absent phone yields -1, so the place comparisons below can take a null neighbour without a
// check of their own.
std::int32_t placeField(RuleProgram& p, const TokenNode* t) { return t ? fieldOf(p, t, kPhonePlace) : -1; }
// The -1 for an absent phone is non-zero and would pass a plain "stressed" test, so callers check
// the pointer before they compare with != 0.
std::int32_t stressOf(RuleProgram& p, const TokenNode* t) { return t ? fieldOf(p, t, kPhoneStress) : -1; }
bool voiced(RuleProgram& p, const TokenNode* t) { return t && fieldOf(p, t, chart::kPhoneVoicing) == kVoiced; }
bool stop(RuleProgram& p, const TokenNode* t) {
  return isOneOf(p, t,
                 {phone<"b">, phone<"p">, phone<"d">, phone<"t">, phone<"F">, phone<"?">, phone<"k">, phone<"g">});
}

// The next phone after n inside the word.
TokenNode* phoneAfter(RuleProgram& p, SyncNode* n) {
  TokenNode* t = n ? nextToken(n, kStreamPhone) : nullptr;
  SyncNode* we = markNode(p, p.wordEndMark);
  // A phone that starts at or beyond the word's end is treated as absent, which keeps the rules
  // from looking into the next word. Without a node for the word end there is no such limit.
  return t && we && atOrBefore(p, we, t->start) ? nullptr : t;
}

SyncNode* rootStart(RuleProgram& p) { return markNode(p, p.morphStartMark); }
SyncNode* rootEnd(RuleProgram& p) { return markNode(p, p.morphEndMark); }
// The letters from n to the root's end.
std::string restOfRoot(RuleProgram& p, SyncNode* n) { return lettersBetween(p, n, rootEnd(p)); }
bool startsWith(const std::string& s, const char* w) { return s.rfind(w, 0) == 0; }
bool endsWith(const std::string& s, const std::string& w) {
  return s.size() >= w.size() && s.compare(s.size() - w.size(), w.size(), w) == 0;
}
bool morphBoundary(RuleProgram& p, SyncNode* n) {
  SyncNode* m = nodeAtOrAfter(n, kStreamMorph);
  // The node found may lie to the right of n; it counts as the same place only if neither a phone
  // nor a letter starts in between.
  return m && noTokenStartsBetween(p, n, m, kStreamPhone) && noTokenStartsBetween(p, n, m, kStreamInp);
}
// The syllable boundary right after the first `count` letters from n.
bool boundaryAfterLetters(RuleProgram& p, SyncNode* n, int count) {
  TokenNode* t = nullptr;
  // count has to be at least 1, because t is still null before the first step. Running out of
  // letters gives false.
  for (SyncNode* at = n; count-- > 0; at = t->end)
    if (!(t = nextToken(at, kStreamInp))) return false;
  return syllableBoundaryAt(p, t->end) != nullptr;
}

// Picks between the two reduced vowels X and x for the vowel from p0 to p1. The tests are ordered
// and the first match wins, so the spelling exceptions at the top override the sound-based tests
// further down; moving one changes results.
std::int32_t reducedVowelFor(RuleProgram& p, SyncNode* p0, SyncNode* p1) {
  const std::string rest = restOfRoot(p, p0);
  const char letter = rest.empty() ? '\0' : rest[0];
  const bool atRootStart = noTokenStartsBetween(p, p0, rootStart(p), kStreamInp);
  if (rest == "age" || (lettersUpTo(p, p0, 1) == "m" && startsWith(rest, "ent")) || rest == "ive") return phone<"X">;
  if (letter == 'o') {
    TokenNode* after = phoneAfter(p, p1);
    const bool alvPal = placeField(p, after) == place<"alv"> || placeField(p, after) == place<"pal">;
    // An o gives x at once, except before an alveolar or palatal phone in the same syllable. That
    // case goes on to the tests below, where the place of the next phone usually gives X.
    if (!alvPal || syllableBoundaryAt(p, p1)) return phone<"x">;
  }
  if (atRootStart && rest.size() >= 2 && (rest[0] == 'e' || rest[0] == 'i') && (rest[1] == 'm' || rest[1] == 'n'))
    return phone<"X">;
  if (atRootStart && (startsWith(rest, "il") || startsWith(rest, "ir"))) return phone<"X">;
  if (letter == 'a' && (morphBoundary(p, p0) || rest == "a" || rest == "ah" || rest == "agh" || rest == "able"))
    return phone<"x">;
  if (letter == 'a' && (boundaryAfterLetters(p, p0, 1) || (startsWith(rest, "ah") && boundaryAfterLetters(p, p0, 2))))
    return phone<"x">;
  TokenNode* after = phoneAfter(p, p1);
  // Looks for l or r followed by consonants only, up to the end of the syllable. With r, t and
  // then a boundary, `end` moves past the t, the boundary is found there and the result is x. A
  // vowel or the word's end stops the scan.
  if (isOneOf(p, after, {phone<"l">, phone<"r">})) {
    TokenNode* t = after;
    SyncNode* end = after->end;
    while ((t = phoneAfter(p, end)) && Phone(p, t).isConsonant() && !syllableBoundaryAt(p, end)) end = t->end;
    if (syllableBoundaryAt(p, end)) return phone<"x">;
  }
  if (rest == "um" || rest == "us") return phone<"x">;
  if (isPhone(p, after, phone<"r">) && morphBoundary(p, after->end)) return phone<"x">;
  if (placeField(p, after) == place<"alv"> || placeField(p, after) == place<"pal">) return phone<"X">;
  // A vowel that closes its syllable gets X even when no phone follows, since a null `after` is
  // not r.
  if (syllableBoundaryAt(p, p1) && !isPhone(p, after, phone<"r">)) return phone<"X">;
  // What is left is decided by place: before a velar X, otherwise x, as for a labial in the same
  // syllable.
  return placeField(p, after) == place<"vel"> ? phone<"X"> : phone<"x">;
}

}  // namespace

int reduceRootPhones(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    walkPhones(p, rootStart(p), rootEnd(p), [&](SyncNode* at, TokenNode* t) -> SyncNode* {
      // The marks are set anew for each phone because the rules receive them by reference and may
      // move them.
      p.phoneStartMark = markAt(p, at);
      p.phoneEndMark = markAt(p, t->end);
      TokenNode* next = phoneAfter(p, t->end);
      if (isPhone(p, t, phone<"n">) && placeField(p, next) == place<"vel">) {
        rewritePhone(p, t, phone<"G">);
      } else if (isPhone(p, t, phone<"s">) && voiceRootS(p, p.phoneStartMark, p.phoneEndMark) == kProcSuccess) {
      } else if (isPhone(p, t, phone<"R">) &&
                 desyllabifyRBeforeAble(p, p.phoneStartMark, p.phoneEndMark) == kProcSuccess) {
      } else if (Phone(p, t).isVowel() && stressOf(p, t) == 0 && !isOneOf(p, t, {phone<"n">, phone<"l">, phone<"m">})) {
        // (A syllabic n, l or m, made by the glottal-stop rule, is no vowel to reduce.)
        reduceUnstressedVowel(p, p.phoneStartMark, p.phoneEndMark);
      } else if (isPhone(p, t, phone<"h">) && !syllableBoundaryAt(p, at) &&
                 Phone(p, previousToken(at, kStreamPhone)).isConsonant()) {
        deleteMedialH(p, p.phoneStartMark, p.phoneEndMark);
      }
      // A deleted h leaves phoneEnd on phoneStart: the phone now there is read next.
      return markNode(p, p.phoneEndMark);
    });
    return kProcSuccess;
  });
}

int reduceUnstressedVowel(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    // Failure means that the vowel was not up for reduction: the word has one syllable, or
    // keepUnstressedVowel claimed the vowel. One that is already reduced counts as success.
    if (p.syllableCount.value == 1) return kProcFailure;
    TokenNode* v = phoneAt(markNode(p, phoneStart));
    if (!v || fieldOf(p, v, kPhoneManner) == kReduced) return kProcSuccess;
    if (defaultVariant(p) && isPhone(p, v, phone<"R">)) return kProcSuccess;
    // This call comes before the variant check, so its rewrites before another vowel happen in
    // every variant, while the choice of a reduced vowel is for the default one only.
    if (keepUnstressedVowel(p, phoneStart, phoneEnd) == kProcSuccess) return kProcFailure;
    if (defaultVariant(p)) chooseReducedVowel(p, phoneStart, phoneEnd);
    return kProcSuccess;
  });
}

// Success means "do not reduce", not "unchanged": a vowel before another vowel may be rewritten
// here and is still reported as kept.
int keepUnstressedVowel(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* p0 = markNode(p, phoneStart);
    SyncNode* p1 = markNode(p, phoneEnd);
    TokenNode* v = phoneAt(p0);
    if (!v || !p1) return kProcFailure;
    const bool endsMorph = noTokenStartsBetween(p, p1, rootEnd(p), kStreamPhone);
    // In the default variant a tense vowel with no phone after it in the root keeps its quality.
    if (defaultVariant(p) && fieldOf(p, v, kPhoneManner) == kTense && endsMorph) return kProcSuccess;
    TokenNode* after = phoneAfter(p, p1);
    if (after && Phone(p, after).isVowel()) {
      if (isOneOf(p, v, {phone<"E">, phone<"I">})) rewritePhone(p, v, phone<"i">);
      else if (isPhone(p, v, phone<"U">)) rewritePhone(p, v, phone<"u">);
      else if (isPhone(p, v, phone<"A">) || (isPhone(p, v, phone<"a">) && !endsMorph)) rewritePhone(p, v, phone<"e">);
      else if (isPhone(p, v, phone<"u">) && isPhone(p, after, phone<"A">) && stressOf(p, after) == 0 &&
               !isPhone(p, previousToken(p0, kStreamPhone), phone<"r">) &&
               isPhone(p, phoneAfter(p, after->end), phone<"l">)) {
        // As w the phone no longer carries a syllable, so the one it formed is removed too. The
        // end mark is copied into e first, so the caller's phoneEnd is not the cell handed to the
        // deletion.
        rewritePhone(p, v, phone<"w">);
        MarkCell s = markAt(p, nodeAtOrBefore(p0, kStreamSyllable)), e = phoneEnd;
        deleteSyllablesAndEnd(p, s, e);
      }
      return kProcSuccess;
    }
    return isPhone(p, v, phone<"I">) && isPhone(p, after, phone<"G">) ? kProcSuccess : kProcFailure;
  });
}

int chooseReducedVowel(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* p0 = markNode(p, phoneStart);
    SyncNode* p1 = markNode(p, phoneEnd);
    TokenNode* v = phoneAt(p0);
    if (!v || !p1) return kProcSuccess;
    // The rewrite has to come first, because syncopateBeforeR accepts only a vowel whose manner is
    // already reduced. It is tried only if the merge with r did not apply.
    rewritePhone(p, v, reducedVowelFor(p, p0, p1));
    if (mergeSchwaR(p, phoneStart, phoneEnd) != kProcSuccess) syncopateBeforeR(p, phoneStart);
    return kProcSuccess;
  });
}

// Drops a reduced vowel that stands before r and an unstressed vowel, together with its syllable.
// It needs a letter other than a consonant earlier in the root, so the first vowel is never
// dropped; an empty head fails as well.
int syncopateBeforeR(RuleProgram& p, MarkCell& phoneStart) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* at = markNode(p, phoneStart);
    const std::string head = lettersBetween(p, rootStart(p), at);
    bool allConsonants = true;
    for (char c : head) allConsonants = allConsonants && consonantLetter(c);
    TokenNode* v = phoneAt(at);
    TokenNode* r = v ? phoneAfter(p, v->end) : nullptr;
    TokenNode* second = r ? phoneAfter(p, r->end) : nullptr;
    if (allConsonants || !v || fieldOf(p, v, kPhoneManner) != kReduced || !isPhone(p, r, phone<"r">) || !second ||
        !Phone(p, second).isVowel() || stressOf(p, second) != 0)
      return kProcFailure;
    const std::string root = restOfRoot(p, rootStart(p));
    const std::string before1 = lettersUpTo(p, at, 1);
    // This ending skips the consonant and suffix tests below. In "general" the letters from the
    // vowel on are "eral" and the letter before is n, so both conditions hold.
    const bool eral = endsWith(root, "eral") && restOfRoot(p, at) == "eral" && (before1 == "n" || before1 == "d");
    if (!eral) {
      TokenNode* c = previousToken(at, kStreamPhone);
      TokenNode* cc = c ? previousToken(c->start, kStreamPhone) : nullptr;
      // Outside that ending the consonant before the vowel must be labial, and no stop may stand
      // before that consonant. Nothing at all before it is fine.
      if (!c || !Phone(p, c).isConsonant() || placeField(p, c) != place<"lab"> || stop(p, cc)) return kProcFailure;
      if (isPhone(p, second, phone<"i">) || isPhone(p, phoneAfter(p, second->end), phone<"r">)) return kProcFailure;
      // "ate" blocks the deletion, but a root in "erate" is let through.
      if (endsWith(root, "ous") || endsWith(root, "ist") || (endsWith(root, "ate") && !endsWith(root, "erate")))
        return kProcFailure;
    }
    // The mark at v->end is taken and the syllable removed while the vowel still exists; deleting
    // the phone first would leave v unusable for either mark.
    MarkCell s = markAt(p, nodeAtOrBefore(at, kStreamSyllable)), r0 = markAt(p, v->end);
    deleteSyllablesAndStart(p, s, r0);
    MarkCell a = markAt(p, at), b = markAt(p, v->end);
    deletePhones(p, a, b);
    return kProcSuccess;
  });
}

int voiceRootS(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    if (p.syllableCount.value == 1) return kProcFailure;
    SyncNode* p0 = markNode(p, phoneStart);
    SyncNode* p1 = markNode(p, phoneEnd);
    TokenNode* s = phoneAt(p0);
    if (!s || !p1) return kProcFailure;
    TokenNode* prev = previousToken(p0, kStreamPhone);
    TokenNode* next = phoneAfter(p, p1);
    const std::string head = lettersBetween(p, rootStart(p), p0);
    // First case: an s with stress 1 between voiced phones, where the following one is neither a
    // vowel nor w or y.
    bool voice = voiced(p, prev) && stressOf(p, s) == 1 && voiced(p, next) && !Phone(p, next).isVowel() &&
                 !isOneOf(p, next, {phone<"w">, phone<"y">});
    // Second case: after a vowel with stress 1 or 2, before n anywhere, but before m only when
    // that m is the root's last phone.
    voice =
        voice || (prev && Phone(p, prev).isVowel() && stressOf(p, prev) != 0 &&
                  (isPhone(p, next, phone<"n">) ||
                   (isPhone(p, next, phone<"m">) && !noTokenStartsBetween(p, next->end, rootEnd(p), kStreamPhone))));
    const std::string upToEnd = lettersBetween(p, rootStart(p), p1);
    // Here one x spells two phones, so both are voiced before a stressed vowel. For "exam" with
    // stress on the a, the letters up to the end of the s are "ex", and k s becomes g z.
    if (!voice && (upToEnd == "ex" || upToEnd == "exh")) {
      TokenNode* vowel = next;
      if (vowel && Phone(p, vowel).isVowel() && stressOf(p, vowel) != 0) {
        if (isPhone(p, prev, phone<"k">)) rewritePhone(p, prev, phone<"g">);
        rewritePhone(p, s, phone<"z">);
        return kProcSuccess;
      }
    }
    voice = voice || (head == "ab" && next && Phone(p, next).isVowel() && stressOf(p, next) == 1);
    voice = voice || (head == "tran" && voiced(p, next));
    if (!voice) return kProcFailure;
    rewritePhone(p, s, phone<"z">);
    return kProcSuccess;
  });
}

int desyllabifyRBeforeAble(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* p0 = markNode(p, phoneStart);
    SyncNode* p1 = markNode(p, phoneEnd);
    TokenNode* r = phoneAt(p0);
    if (!isPhone(p, r, phone<"R">) || stressOf(p, r) != 0 || !p1) return kProcFailure;
    // Four letters are read, beyond the root's end if need be. "able" must match in full, while
    // "age" needs only to be the beginning, so "ages" passes too.
    const std::string after = lettersFrom(p, p1, 4);
    if (after != "able" && after.rfind("age", 0) != 0) return kProcFailure;
    rewritePhone(p, r, phone<"r">);
    // The r no longer carries a syllable, so the span from its syllable's start to the next
    // syllable node is removed along with that end node.
    MarkCell s = markAt(p, nodeAtOrBefore(p0, kStreamSyllable)), e = markAt(p, nodeAtOrAfter(p1, kStreamSyllable));
    deleteSyllablesAndEnd(p, s, e);
    return kProcSuccess;
  });
}

int deleteMedialH(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* p1 = markNode(p, phoneEnd);
    MarkCell a = phoneStart, b = phoneEnd;
    if (isPhone(p, phoneAt(markNode(p, phoneStart)), phone<"h">) && p1 && syllableBoundaryAt(p, p1)) {
      // With a syllable boundary right after the h, only the phone goes and the node at its end
      // stays, because the boundary depends on it.
      deletePhones(p, a, b);
    } else {
      deletePhonesAndEnd(p, a, b);
      // The end node has been deleted along with the h, so phoneEnd is set back to phoneStart; the
      // walk in reduceRootPhones reads its next position from that mark.
      assignMark(p, phoneEnd, phoneStart);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
