// The phone rules across word boundaries: flaps, unstressed h-words, reduced function words and glottal
// onsets.
#include "miravel/tts/program/pronunciation/cross_word_rules.h"

#include <vector>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

constexpr std::int32_t kGlideClass = names::value<"phone", "class", "glide">;

// The word's phones in order.
std::vector<TokenNode*> phonesOf(RuleProgram& p, const MarkCell& start, const MarkCell& end) {
  return tokensFrom(p, markNode(p, start), markNode(p, end), kStreamPhone);
}

// The sizes are compared first, which keeps the index in range and demands the whole word: A n d
// followed by a further phone does not match.
bool spells(RuleProgram& p, const std::vector<TokenNode*>& phones, std::initializer_list<std::int32_t> names) {
  if (phones.size() != names.size()) return false;
  std::size_t i = 0;
  for (std::int32_t n : names)
    if (keyOf(p, phones[i++]) != n) return false;
  return true;
}

// The word starts where the chunk starts.
bool atChunkStart(RuleProgram& p, SyncNode* wordStart) {
  return noTokenStartsBetween(p, wordStart, markNode(p, p.unitAnchorMark), kStreamWord);
}

bool endsPhrase(SyncNode* wordEnd) { return nextWordInPhrase(wordEnd) == nullptr; }

// The name is narrowed to one byte because replacePhone takes an array of byte keys with its
// length, here 1.
void replaceBy(RuleProgram& p, TokenNode* t, std::int32_t name) {
  const auto key = static_cast<std::uint8_t>(name);
  replacePhone(p, t, &key, 1);
}

// A flap F standing for the phone it replaces.
void flap(RuleProgram& p, TokenNode* t, std::int32_t ghost) {
  // The replacement has to come first: the ghost belongs on the new F token, which is looked up
  // again at the same start. It records whether a t or a d stood there.
  if (TokenNode* f = (replaceBy(p, t, phone<"F">), tokenStartingAt(t->start, kStreamPhone)))
    setTokenField(p, f, kPhoneGhost, ghost);
}

// Accepts a glide by its class or by its manner, which is wider than the test in flapAcrossWords,
// where only the class counts.
bool vowelOrGlide(RuleProgram& p, const TokenNode* t) {
  return Phone(p, t).isVowel() || fieldOf(p, t, kPhoneClass) == kGlideClass ||
         fieldOf(p, t, kPhoneManner) == names::value<"phone", "manner_of_artic", "glid">;
}

}  // namespace

// Words are handled from left to right, and each turn can change what the next one sees. A flap
// may delete the next word's h, so that word then begins with its vowel; "to" may end in X, which
// markGlottalOnset finds as the phone before the next word. The answers of the rules are not
// tested, so one that does not apply never stops the loop.
int markPhoneAfter(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    SyncNode* a = lastSyncRight(nodeAtOrAfter(markNode(p, spanStart), kStreamWord), kStreamWord);
    for (TokenNode* w : tokensFrom(p, a, markNode(p, spanEnd), kStreamWord)) {
      assignMark(p, p.wordStartMark, markAt(p, w->start));
      assignMark(p, p.wordEndMark, markAt(p, w->end));
      // A next word is looked for only when the word's end is followed in the word stream by
      // another sync and not by a token. Without one, the nextWord marks keep their earlier values
      // and no flap is tried.
      const bool gapAfter = w->end->fwd[kStreamWord] && w->end->fwd[kStreamWord]->isSync;
      if (TokenNode* next = gapAfter ? nextWordInPhrase(w->end) : nullptr) {
        assignMark(p, p.nextWordStartMark, markAt(p, next->start));
        assignMark(p, p.nextWordEndMark, markAt(p, next->end));
        if (defaultVariant(p)) {
          // The rules take their marks by reference, so they get copies and the shared word marks
          // stay on the current words.
          MarkCell a1 = p.wordStartMark, b1 = p.wordEndMark, a2 = p.nextWordStartMark, b2 = p.nextWordEndMark;
          flapAcrossWords(p, a1, b1, a2, b2);
        }
      }
      MarkCell start = p.wordStartMark, end = p.wordEndMark;
      reduceFunctionWords(p, start, end);
      start = p.wordStartMark;
      markGlottalOnset(p, start);
    }
    return kProcSuccess;
  });
}

// Turns a final t or d into a flap, as in "got a", where the t between two vowels becomes F with
// the ghost +t. Every condition is checked before the chart is changed, and a failure leaves the
// phones as they were.
int flapAcrossWords(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd, MarkCell& nextStart, MarkCell& nextEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    SyncNode* start = markNode(p, wordStart);
    SyncNode* end = markNode(p, wordEnd);
    if (!start || !end) return kProcFailure;
    // The next word begins with a vowel, or with h and a vowel.
    SyncNode* nextWord = markNode(p, nextStart);
    TokenNode* first = nextToken(end, kStreamPhone);
    // The first phone after this word must not start before the next word does; a pause phone
    // between the two therefore blocks the flap.
    if (!first || !nextWord || before(p, first->start, nextWord)) return kProcFailure;
    TokenNode* h = keyOf(p, first) == phone<"h"> ? first : nullptr;
    if (!Phone(p, h ? nextToken(h->end, kStreamPhone) : first).isVowel()) return kProcFailure;
    // The word ends in t or d after a vowel, an r or a glide.
    TokenNode* last = previousToken(end, kStreamPhone);
    // The phone before the t or d must lie in the same word, so a word of one phone fails.
    TokenNode* prior = last ? previousToken(last->start, kStreamPhone) : nullptr;
    if (!last || (keyOf(p, last) != phone<"t"> && keyOf(p, last) != phone<"d">) || !prior ||
        before(p, prior->start, start) ||
        !(Phone(p, prior).isVowel() || keyOf(p, prior) == phone<"r"> || fieldOf(p, prior, kPhoneClass) == kGlideClass))
      return kProcFailure;
    // The mark is set before the h-word test and stays on the t or d even when that test fails.
    assignMark(p, p.phoneStartMark, markAt(p, last->start));
    if (h) {
      MarkCell afterH = markAt(p, h->end);
      // This call deletes the h when it succeeds, so it has to come after all the other
      // conditions; earlier, the h could be lost without a flap being made.
      if (testUnstressedHWord(p, nextStart, afterH, nextEnd) != kProcSuccess) return kProcFailure;
    }
    flap(p, last,
         keyOf(p, last) == phone<"t"> ? names::value<"phone", "diaph_ghost", "+t">
                                      : names::value<"phone", "diaph_ghost", "+d">);
    return kProcSuccess;
  });
}

int testUnstressedHWord(RuleProgram& p, MarkCell& nextStart, MarkCell& afterH, MarkCell& nextEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word next(p, nextStart, nextEnd);
    const std::int32_t level = next.field<"stress_level">();
    if (level >= 0) return kProcFailure;
    // A listed word qualifies at any negative stress level, while a word with subcat hav that is
    // not listed needs a level of exactly -2.
    if (!next.inList(lists::unstressedHWords) && !(next.is<"subcat", "hav">() && level == -2)) return kProcFailure;
    MarkCell a = nextStart, b = afterH;
    // The position after the h is taken out, not the one before it, because the one before it is
    // the word's start. The vowel then follows that start directly.
    deletePhonesAndEnd(p, a, b);
    return kProcSuccess;
  });
}

// Only words with a stress level below 0 are touched. Success does not mean that something
// changed: a word that none of the cases fits also succeeds.
int reduceFunctionWords(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word word(p, wordStart, wordEnd);
    if (!word.exists() || word.field<"stress_level">() >= 0) return kProcFailure;
    SyncNode* start = markNode(p, wordStart);
    SyncNode* end = markNode(p, wordEnd);
    // The phones are collected once, and "and" and "the" are recognised by them and not by
    // spelling, so an "and" whose A is already reduced is not matched.
    const std::vector<TokenNode*> phones = phonesOf(p, wordStart, wordEnd);
    TokenNode* next = nextToken(end, kStreamPhone);
    // "and" loses its d inside a phrase.
    if (!atChunkStart(p, start) && spells(p, phones, {phone<"A">, phone<"n">, phone<"d">}) && !endsPhrase(end)) {
      MarkCell a = markAt(p, phones[2]->start), b = markAt(p, phones[2]->end);
      deletePhones(p, a, b);
      return kProcSuccess;
    }
    // "the": i before a vowel, X before anything else; unchanged at the end of a phrase.
    if (phones.size() == 2 && keyOf(p, phones[0]) == phone<"D"> &&
        (keyOf(p, phones[1]) == phone<"H"> ||
         fieldOf(p, phones[1], kPhoneManner) == names::value<"phone", "manner_of_artic", "red">)) {
      if (endsPhrase(end)) return kProcFailure;
      // The i before a vowel is written in every variant, but the X only in the default one;
      // elsewhere the vowel stays as it was.
      if (Phone(p, next).isVowel()) replaceBy(p, phones[1], phone<"i">);
      else if (defaultVariant(p)) replaceBy(p, phones[1], phone<"X">);
      return kProcSuccess;
    }
    // These three are recognised by spelling. Any other word leaves here unchanged.
    if (!(word.is("to") || word.is("into") || word.is("onto"))) return kProcSuccess;
    if (!defaultVariant(p) || endsPhrase(end) || phones.empty()) return kProcSuccess;
    if (!Phone(p, next).isVowel()) {
      // Before a phone that is no vowel, the place of that phone picks the reduced vowel: pal, alv
      // or vel gives x, any other place X.
      const std::int32_t place = fieldOf(p, next, kPhonePlace);
      const bool front = place == names::value<"phone", "place_of_artic", "pal"> ||
                         place == names::value<"phone", "place_of_artic", "alv"> ||
                         place == names::value<"phone", "place_of_artic", "vel">;
      replaceBy(p, phones.back(), front ? phone<"x"> : phone<"X">);
    } else {
      TokenNode* after = nextWordInPhrase(end);
      TokenNode* syllable = nextToken(end, kStreamSyllable);
      const bool indefinite = Word(p, after).is<"subcat", "indef">();
      // Before an indefinite word, or when the next syllable has key 0, the full vowel is kept.
      // This return also skips the flap below, so the t stays too.
      if (indefinite || (syllable && keyOf(p, syllable) == 0)) return kProcSuccess;
      replaceBy(p, phones.back(), phone<"X">);
    }
    // A t after a stressed vowel or glide is flapped.
    TokenNode* first = nextToken(start, kStreamPhone);
    // This is the phone before the word, usually the last one of the word before. Its stress must
    // be exactly 1; a vowel with stress 2 leaves the t alone.
    TokenNode* prior = previousToken(start, kStreamPhone);
    if (keyOf(p, first) == phone<"t"> && prior && vowelOrGlide(p, prior) && fieldOf(p, prior, kPhoneStress) == 1)
      flap(p, first, names::value<"phone", "diaph_ghost", "+t">);
    return kProcSuccess;
  });
}

// Marks a vowel that begins a word in three cases: after the same vowel, after a pause or at the
// chunk's start, and after x or X when the vowel is fully stressed. It fails when none of them
// holds.
int markGlottalOnset(RuleProgram& p, MarkCell& wordStart) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    SyncNode* start = markNode(p, wordStart);
    TokenNode* word = start ? wordAt(p, start) : nullptr;
    TokenNode* first = word ? nextToken(start, kStreamPhone) : nullptr;
    // The first phone must start before the word's end; otherwise it belongs to a later word and
    // this one has no phones.
    if (!first || !before(p, first->start, word->end) || !Phone(p, first).isVowel()) return kProcFailure;
    TokenNode* prior = previousToken(start, kStreamPhone);
    const bool sameVowel = Phone(p, prior).isVowel() && keyOf(p, prior) == keyOf(p, first);
    const bool afterPause = keyOf(p, prior) == phone<"#"> || atChunkStart(p, start);
    // All parts must hold: x or X before the word, a syllable position between the two phones,
    // stress 1 on the vowel and a word stress level of 0 or more. The key test comes first, so
    // prior->end is read only when there is such a phone.
    const bool afterReduced = (keyOf(p, prior) == phone<"x"> || keyOf(p, prior) == phone<"X">)&&streamNodeBetween(
                                  p, prior->end, first->start, kStreamSyllable) &&
                              fieldOf(p, first, kPhoneStress) == 1 && Word(p, word).stressLevel() >= 0;
    if (!sameVowel && !afterPause && !afterReduced) return kProcFailure;
    // Only a field of the vowel changes. No phone is inserted, so marks and phone positions stay
    // valid.
    setTokenField(p, first, kPhoneAfter, names::value<"phone", "after", "glot">);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
