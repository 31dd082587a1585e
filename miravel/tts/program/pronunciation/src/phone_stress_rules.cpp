// The phone rules of the stress stage: reduced function words, liquids, R, flaps and glottal stops.
#include "miravel/tts/program/pronunciation/phone_stress_rules.h"

#include <initializer_list>
#include <string>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

// Adjusts a word's phones once its syllables carry stress: weak vowels in function words, liquids
// after stressed vowels, a schwa with r, and t or d between vowels. One walk visits the phones
// from left to right, passing the current phone to the rules through a pair of shared marks. The
// vowel reduction is tried first for all variants; the other rules belong to the default variant,
// and the first of them to succeed ends the turn. Success and failure are thus control flow here,
// and a rule may move the end mark to make the walk skip a phone it has absorbed.
constexpr std::int32_t kReduced = names::value<"phone", "manner_of_artic", "red">;
constexpr std::int32_t kTense = names::value<"phone", "manner_of_artic", "tense">;
constexpr std::int32_t kLiquid = names::value<"phone", "manner_of_artic", "liq">;

std::int32_t stressOf(RuleProgram& p, const TokenNode* t) { return fieldOf(p, t, kPhoneStress); }

bool wordStartAt(RuleProgram& p, SyncNode* n) {
  SyncNode* ws = markNode(p, p.wordStartMark);
  // Nodes without a phone between them count as the same place, so n need not be the very node of
  // the word start.
  return ws && noTokenStartsBetween(p, n, ws, kStreamPhone);
}

bool morphBoundaryAt(RuleProgram& p, SyncNode* n) {
  SyncNode* m = nodeAtOrAfter(n, kStreamMorph);
  // Letters are checked as well as phones, so a silent letter before the next morph position
  // already means that n is not at the boundary.
  return m && noTokenStartsBetween(p, n, m, kStreamPhone) && noTokenStartsBetween(p, n, m, kStreamInp);
}

}  // namespace

int applyPhoneStressRules(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* we = markNode(p, p.wordEndMark);
    walkPhones(p, markNode(p, p.wordStartMark), we, [&](SyncNode* at, TokenNode* t) -> SyncNode* {
      p.phoneStartMark = markAt(p, at);
      p.phoneEndMark = markAt(p, t->end);
      // Its result is not used, so the other rules see the phone after any reduction.
      reduceFunctionWordVowels(p, p.phoneStartMark, p.phoneEndMark);
      if (defaultVariant(p) && resyllabifyLiquid(p, p.phoneStartMark, p.phoneEndMark) != kProcSuccess &&
          mergeSchwaR(p, p.phoneStartMark, p.phoneEndMark) != kProcSuccess)
        flapOrGlottalizeT(p, p.phoneStartMark, p.phoneEndMark);
      // Read back from the mark because mergeSchwaR moves it past the r. The walk stops when no
      // further phone starts before the word end.
      SyncNode* e = markNode(p, p.phoneEndMark);
      return e && we && noTokenStartsBetween(p, e, we, kStreamPhone) ? nullptr : e;
    });
    return kProcSuccess;
  });
}

int reduceFunctionWordVowels(RuleProgram& p, MarkCell& phoneStart, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* ws = markNode(p, p.wordStartMark);
    TokenNode* word = ws ? nextToken(ws, kStreamWord) : nullptr;
    // Applies to words with stress level -2 alone; others leave their vowels as they are.
    if (!word || Word(p, word).stressLevel() != -2) return kProcFailure;
    const std::string letters = lettersBetween(p, word->start, word->end);
    if (letters == "to" || letters == "into" || letters == "onto" || letters == "the") return kProcFailure;
    SyncNode* at = markNode(p, phoneStart);
    TokenNode* t = at ? tokenStartingAt(lastSyncRight(at, kStreamPhone), kStreamPhone) : nullptr;
    if (!t || !Phone(p, t).isVowel()) return kProcSuccess;
    // At the start of an intonation phrase these three words keep their full vowel.
    if (ws->takesPart(kStreamIntonPhr) && (letters == "and" || letters == "an'" || letters == "as"))
      return kProcFailure;
    if (isPhone(p, t, phone<"I">)) rewritePhone(p, t, phone<"X">);
    else if (lettersBetween(p, at, word->end).rfind("our", 0) == 0) rewritePhone(p, t, phone<"a">);
    else rewritePhone(p, t, phone<"x">);
    return kProcSuccess;
  });
}

int resyllabifyLiquid(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* p0 = markNode(p, phoneStart);
    SyncNode* p1 = markNode(p, phoneEnd);
    if (!p0 || !p1 || wordStartAt(p, p0)) return kProcFailure;
    TokenNode* liquid = tokenStartingAt(lastSyncRight(p0, kStreamPhone), kStreamPhone);
    TokenNode* vowel = previousToken(p0, kStreamPhone);
    // The liquid must be unstressed and follow a stressed vowel that is not reduced.
    if (!liquid || fieldOf(p, liquid, kPhoneManner) != kLiquid || stressOf(p, liquid) != 0 || !vowel ||
        !Phone(p, vowel).isVowel() || stressOf(p, vowel) == 0 || fieldOf(p, vowel, kPhoneManner) == kReduced)
      return kProcFailure;
    // A syllable boundary must lie right before the liquid, with a syllable on each side, or there
    // is nothing to move.
    SyncNode* b = syllableBoundaryAt(p, p0);
    TokenNode* v = b ? previousToken(b, kStreamSyllable) : nullptr;
    SyncNode* t = b ? syllableEndAfter(b) : nullptr;
    if (!v || !t) return kProcFailure;
    TokenNode* after = nextToken(p1, kStreamPhone);
    // An l before a tense vowel stays at the start of its own syllable.
    if (isPhone(p, liquid, phone<"l">) && after && Phone(p, after).isVowel() &&
        fieldOf(p, after, kPhoneManner) == kTense)
      return kProcFailure;
    const int value = keyOf(p, v);
    // Moves the boundary from before the liquid to after it. With a first syllable of value 1,
    // that syllable now reaches the liquid's end with value 1 and the rest gets 0.
    if (!splitSyllables(p, v->start, p1, t, value, 0)) return kProcFailure;
    // The liquid's own stress field has to follow the syllable it has joined.
    setTokenField(p, liquid, kPhoneStress, value);
    return kProcSuccess;
  });
}

int mergeSchwaR(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* p0 = markNode(p, phoneStart);
    TokenNode* x = p0 ? tokenStartingAt(lastSyncRight(p0, kStreamPhone), kStreamPhone) : nullptr;
    TokenNode* r = x ? nextToken(x->end, kStreamPhone) : nullptr;
    if (!isPhone(p, x, phone<"x">) || !isPhone(p, r, phone<"r">)) return kProcFailure;
    SyncNode* a = r->end;
    // The new phone must not straddle two syllables, so a boundary between x and r is first moved
    // behind the r, both syllables keeping their values. This is done only where a morph ends
    // after the r.
    if (SyncNode* b = syllableBoundaryAt(p, x->end)) {
      if (!morphBoundaryAt(p, a)) return kProcFailure;
      TokenNode* first = previousToken(b, kStreamSyllable);
      TokenNode* second = tokenStartingAt(lastSyncRight(b, kStreamSyllable), kStreamSyllable);
      if (!first || !second || !splitSyllables(p, first->start, a, second->end, keyOf(p, first), keyOf(p, second)))
        return kProcFailure;
    }
    MarkCell ma = markAt(p, a);
    const bool replaced = runProcedure(p, [&](RuleFrame&) {
                            setSpanFromMarks(p, markAt(p, x->start), ma);
                            const std::uint8_t key = static_cast<std::uint8_t>(phone<"R">);
                            return replaceKeys(p, kStreamPhone, 1, &key, 0) == 0 ? kProcSuccess : kProcFailure;
                          }) == kProcSuccess;
    if (!replaced) return kProcFailure;
    // Set after the replacement has succeeded, so that the walk resumes behind the merged phone; a
    // failure leaves the caller's mark alone.
    assignMark(p, phoneEnd, ma);
    return kProcSuccess;
  });
}

int flapOrGlottalizeT(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* p0 = markNode(p, phoneStart);
    SyncNode* p1 = markNode(p, phoneEnd);
    TokenNode* t = p0 ? tokenStartingAt(lastSyncRight(p0, kStreamPhone), kStreamPhone) : nullptr;
    if (!p1 || !t || (!isPhone(p, t, phone<"t">) && !isPhone(p, t, phone<"d">)) || wordStartAt(p, p0))
      return kProcFailure;
    TokenNode* prev = previousToken(p0, kStreamPhone);
    // The phone before must be a non-consonant or r.
    if (!prev || (Phone(p, prev).isConsonant() && !isPhone(p, prev, phone<"r">))) return kProcFailure;
    SyncNode* b = syllableBoundaryAt(p, p0);
    // The normal case is a syllable of value 0 starting at this phone.
    bool unstressed = b && syllableValueAt(p, b) == 0;
    // The other case is a compound: the phone ends one root, another root follows, the syllable
    // ending there has value 1 and the next one value 2.
    if (!unstressed) {
      TokenNode* root = previousToken(p1, kStreamMorph);
      TokenNode* next = morphBoundaryAt(p, p1) ? nextToken(p1, kStreamMorph) : nullptr;
      SyncNode* at = syllableBoundaryAt(p, p1);
      TokenNode* before1 = at ? previousToken(at, kStreamSyllable) : nullptr;
      unstressed = root && next && keyOf(p, root) == morph<"root"> && keyOf(p, next) == morph<"root"> &&
                   noTokenStartsBetween(p, root->end, p1, kStreamPhone) && before1 && keyOf(p, before1) == 1 &&
                   syllableValueAt(p, at) == 2;
    }
    if (!unstressed) return kProcFailure;
    TokenNode* after = nextToken(p1, kStreamPhone);
    // The glottal stop before a syllabic n.
    TokenNode* n = nullptr;
    // Looks for an n directly after an unstressed t, or one phone further on as in t x n. A morph
    // boundary before the n rules it out, and so does R, u or H as the phone between.
    if (isPhone(p, t, phone<"t">) && stressOf(p, t) == 0 && after) {
      if (isPhone(p, after, phone<"n">) && !morphBoundaryAt(p, p1)) n = after;
      else if (!isPhone(p, after, phone<"R">) && !isPhone(p, after, phone<"u">) && !isPhone(p, after, phone<"H">) &&
               !morphBoundaryAt(p, after->end) && isPhone(p, nextToken(after->end, kStreamPhone), phone<"n">))
        n = nextToken(after->end, kStreamPhone);
    }
    if (n) {
      // Leaves the whole procedure, so a t that has its n but follows an unstressed phone is not
      // tried as a flap either.
      if (stressOf(p, prev) == 0) return kProcFailure;
      rewritePhone(p, t, phone<"?">);
      SyncNode* n0 = n->start;
      SyncNode* n1 = n->end;
      // Gives the n the class and sonority of a syllable nucleus, as it takes over from the vowel.
      auto syllabic = [&](TokenNode* s) {
        setTokenField(p, s, kPhoneClass, names::value<"phone", "class", "vow">);
        setTokenField(p, s, kPhoneSonority, names::value<"phone", "sonority", "son">);
      };
      // When the n opens the next syllable, it stays as that syllable's onset and the phone
      // between is rewritten as a second n, which alone becomes syllabic: t x n turns into ? n n.
      if (syllableBoundaryAt(p, n0)) {
        const std::uint8_t key = static_cast<std::uint8_t>(phone<"n">);
        MarkCell a = markAt(p, p1), z = markAt(p, n0);
        runProcedure(p, [&](RuleFrame&) {
          setSpanFromMarks(p, a, z);
          return replaceKeys(p, kStreamPhone, 1, &key, 0) == 0 ? kProcSuccess : kProcFailure;
        });
        // The token is looked up again through the mark, because the replacement has made a new
        // one.
        if (TokenNode* s = tokenStartingAt(lastSyncRight(markNode(p, a), kStreamPhone), kStreamPhone)) syllabic(s);
        return kProcSuccess;
      }
      MarkCell a = markAt(p, p1), z = markAt(p, n0);
      // Here the n closes the same syllable, so the phone between is dropped and t x n becomes ?
      // n. With the n directly after the t there is nothing to delete.
      if (!noTokenStartsBetween(p, p1, n0, kStreamPhone)) deletePhonesAndEnd(p, a, z);
      for (TokenNode* s : tokensFrom(p, markNode(p, a), n1, kStreamPhone)) syllabic(s);
      return kProcSuccess;
    }
    // The flap.
    if (after && Phone(p, after).isVowel()) {
      // Read before the replacement, since both t and d become F and the diaph_ghost field is what
      // still tells them apart.
      const bool wasT = isPhone(p, t, phone<"t">);
      const std::uint8_t key = static_cast<std::uint8_t>(phone<"F">);
      if (TokenNode* f = replacePhone(p, t, &key, 1))
        setTokenField(p, f, kPhoneGhost,
                      wasT ? names::value<"phone", "diaph_ghost", "+t"> : names::value<"phone", "diaph_ghost", "+d">);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
