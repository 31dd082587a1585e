// Reading and writing the words of a phrase for the word-class bodies: the chart walked along the word
// stream, span edges and the phrase's type, every stress written through the registry's setter.
#include "spans_and_letters.h"

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::words {
namespace {

TokenNode* inpAt(SyncNode* n, bool forward) {
  return forward ? chart::tokenRight(n, kStreamInp) : chart::tokenLeft(n, kStreamInp);
}

}  // namespace

Word wordFrom(RuleProgram& p, SyncNode* n) { return {p, chart::tokenRight(n, kStreamWord)}; }

Word wordFrom(RuleProgram& p, const MarkCell& m) { return wordFrom(p, markNode(p, m)); }

// An empty Word ends the loop early and is returned, so running out of phrase gives no word rather
// than the last one reached.
Word previousInPhrase(Word w, int n) {
  for (; w && n > 0; --n) w = w.previousInPhrase();
  return w;
}

Word nextInPhrase(Word w, int n) {
  for (; w && n > 0; --n) w = w.nextInPhrase();
  return w;
}

// Also true when no word follows in the phrase or spanEnd has no position; false for an empty
// Word.
bool endsSpan(RuleProgram& p, Word w, const MarkCell& spanEnd) {
  Word a = w.nextInPhrase();
  SyncNode* e = markNode(p, spanEnd);
  return w && (!a || !e || !chartPrecedes(p, a.start(), e));
}

// Mirror of endsSpan: true as well when w is the first word of its phrase or spanStart has no
// position.
bool startsSpan(RuleProgram& p, Word w, const MarkCell& spanStart) {
  Word b = w.previousInPhrase();
  SyncNode* s = markNode(p, spanStart);
  return w && (!b || !s || chartPrecedes(p, b.start(), s));
}

chart::Phrase phraseOf(RuleProgram& p, Word w) { return chart::Phrase::holding(p, w ? w.start() : nullptr); }

bool stemInList(RuleProgram& p, Word w, int list) {
  if (!w) return false;
  // stemEnd begins as the word's end and is the mark handed to the morph test. All three marks are
  // local, so the caller's marks stay put.
  MarkCell start = chart::markAt(p, w.start()), end = chart::markAt(p, w.end()), stemEnd = end;
  // The answer is not checked: if the test leaves stemEnd where it is, the whole word is looked
  // up.
  wordclass::testMorphType(p, stemEnd, end);
  return Word(p, start, stemEnd).inList(list);
}

namespace {

// Walks outward from the word's edge one character token at a time. When the characters run out
// before n is used up, t is already null, so the result is null and not the nearest character
// found; n below 1 also gives null.
TokenNode* nthCharacter(Word w, int n, bool forward) {
  if (!w) return nullptr;
  TokenNode* t = nullptr;
  for (SyncNode* at = forward ? w.end() : w.start(); n > 0 && at; --n) {
    t = inpAt(at, forward);
    at = t ? (forward ? t->end : t->start) : nullptr;
  }
  return t;
}

bool isLetter(RuleProgram& p, TokenNode* t) {
  return t && fieldGet(p.stream(kStreamInp), chart::kInpCharType, t->record) ==
                  names::value<"inp", "character_type", "letter">;
}

}  // namespace

int characterAfter(RuleProgram& p, Word w, int n) { return chart::keyOrZero(p, nthCharacter(w, n, true)); }
int characterBefore(RuleProgram& p, Word w, int n) { return chart::keyOrZero(p, nthCharacter(w, n, false)); }
bool letterBefore(RuleProgram& p, Word w, int n) { return isLetter(p, nthCharacter(w, n, false)); }
bool letterAfter(RuleProgram& p, Word w, int n) { return isLetter(p, nthCharacter(w, n, true)); }

void setStress(RuleProgram& p, Word w, std::int16_t level) {
  // Lets callers pass the result of a neighbour search without checking it first.
  if (!w) return;
  MarkCell m = chart::markAt(p, w.start());
  ShortCell l(level);
  wordclass::setWordStressLevel(p, m, l);
}

void setStress(RuleProgram& p, Word w, const ShortCell& level) { setStress(p, w, level.value); }

void replacePhones(RuleProgram& p, Word w, int count, const std::uint8_t* keys) {
  if (!w) return;
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  runProcedure(p, [&](RuleFrame&) {
    // replaceKeys takes no positions and works on the span set here, so the two calls must stay
    // together and in this order.
    setSpan(p, a, b);
    replaceKeys(p, kStreamPhone, count, keys, 0);
    return kProcSuccess;
  });
}

// With no word the mark keeps its earlier position.
void resumeAt(RuleProgram& p, Word w) {
  if (w) assignMark(p, p.resumeWordStartMark, chart::markAt(p, w.start()));
}

}  // namespace miravel::tts::words
