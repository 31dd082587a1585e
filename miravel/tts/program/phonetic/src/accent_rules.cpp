// The accent and tone rules: accent positions in the syllable, then each rule's targets as (time, height)
// percentages handed to the target writer.
#include "miravel/tts/program/phonetic/accent_rules.h"

#include "miravel/tts/program/phonetic/pitch_model.h"
#include "phone_targets.h"
#include "prosody_chart.h"

namespace miravel::tts {
namespace {

using namespace phones;

constexpr std::int16_t kQuestion = 14, kExclamation = 16;
// These must match the codes chooseNucleus assigns from its table.
constexpr std::int16_t kH = 2, kL = 3, kLhs = 5;
constexpr std::int32_t kToneH = 2, kToneL = 3;

// Accent 0 is what chooseNucleus gives a phrase whose nuclear tone is none or noneZero.
bool hasNucleus(const RuleProgram& p) { return p.nuclearAccent.value != 0; }
bool phraseFinalWord(const RuleProgram& p) { return p.isPhraseLastWord.value == 1; }
bool phraseInitialWord(const RuleProgram& p) { return p.isPhraseFirstWord.value == 1; }
bool mainStressed(const RuleProgram& p) { return p.stressPosition.value == p.stressPos2.value; }
std::int32_t accValu(const RuleProgram& p, TokenNode* w) { return fieldOf(p, w, kWordAccValu); }
template <names::Name V>
constexpr std::int32_t acc = names::value<"word", "acc_valu", V>;

// A vowel follows the node directly on the phone stream.
bool vowelRightAfter(const RuleProgram& p, SyncNode* n) {
  ChartNode* link = n && n->takesPart(kStreamPhone) ? n->fwd[kStreamPhone] : nullptr;
  return link && !link->isSync && Phone(p, asToken(link)).isVowel();
}

void place(RuleProgram& p, MarkCell& at, std::int32_t time, std::int32_t height) {
  placePitchTarget(p, at, s16(time), s16(height));
}

// The words from `from` (a word token) up to the node `stop`, not including a word that starts there.
template <class Each>
void wordsUntil(TokenNode* from, SyncNode* stop, Each each) {
  // The stop is tested before the callback, so a first word that already starts there is not
  // visited. A callback that returns false ends the walk, and without a stop it runs to the end of
  // the word stream.
  for (TokenNode* w = from; w; w = tokenRight(w->end, kStreamWord)) {
    if (stop && samePhonePlace(w->start, stop)) return;
    if (!each(w)) return;
  }
}

// The nuclear word starts at or after the end of the current word.
bool nucleusLater(const RuleProgram& p) {
  SyncNode* nuclear = at(p, p.nuclearWordMark);
  if (!nuclear) return false;
  bool found = false;
  // The search begins with the next word, so the nuclear word itself, and the words after it, give
  // false.
  for (TokenNode* w = nextWord(p); w && !found; w = tokenRight(w->end, kStreamWord))
    found = samePhonePlace(w->start, nuclear);
  return found;
}

// The tokens of stream s that start at or after the nuclear word's start, up to the phrase's end.
int countFromNucleus(const RuleProgram& p, int s) {
  SyncNode* from = at(p, p.nuclearWordMark);
  SyncNode* end = at(p, p.intonPhraseEndMark);
  // The words are found in the word stream: the words after the nucleus may have no phones yet, and then the
  // nodes from the nucleus's last phone to the phrase's end are all one phone place.
  const bool words = s == kStreamWord;
  // A word is looked up at the exact node first and by phone place second. The nuclear word is
  // included: a nucleus on the last word but one gives 2.
  TokenNode* t = words && from ? tokenStartingAt(from, s) : nullptr;
  if (!t) t = tokenStartingAtPhonePlace(from, s);
  TokenNode* last = end && words ? wordEndingAt(end) : nullptr;
  int n = 0;
  for (; t; t = tokenRight(t->end, s)) {
    ++n;
    // For words the end is matched by token, for syllables by phone place; without an end mark the
    // count runs to the end of the stream.
    if (end && (last ? t == last : samePhonePlace(t->end, end))) break;
  }
  return n;
}

// The onset choice of the l, lsh and hsl rules: the first target's time (and height) after a stressed
// syllable of a stressed word, or at the sentence's start.
bool onsetChoice(RuleProgram& p, std::int32_t& time, std::int32_t& height, std::int32_t h0) {
  // True tells the caller that a stressed syllable precedes, and then only the time is changed.
  // False leaves the caller's defaults, except at the sentence's start, where the time is 10 and
  // the height h0.
  if (syllableKeyBefore(p, 1) == 1 && fieldOrZero(p, previousWord(p), kWordStressLevel) > 0) {
    time = vowelRightAfter(p, at(p, p.accentMark)) ? 99 : 50;
    return true;
  }
  if (samePhonePlace(at(p, p.accentMark), at(p, p.sentenceStartMark))) time = 10, height = h0;
  return false;
}

// The first accent of a phrase lifts its second target.
void firstAccentLift(RuleProgram& p, std::int32_t& time, std::int32_t& height) {
  // accentOrder is 1 until the first accent has been handled. It is set to 0 here even in a
  // question, which gets no lift, so a later accent does not count as the first.
  if (p.accentOrder.value != 1) return;
  if (p.phraseTypeClass.value == kExclamation) time = 90, height = 150;
  else if (p.phraseTypeClass.value != kQuestion) time = 75, height = 130;
  p.accentOrder.value = 0;
}

// Only the time and height are stored; the position is the deferredMark set by placeAccentMarks,
// and placeDeferredTarget writes the target when its syllable comes.
void deferred(RuleProgram& p, std::int32_t time, std::int32_t height) {
  p.deferredTime.value = s16(time);
  p.deferredHeight.value = s16(height);
}

// The l, lsh and hsl rules' first target; `lift` is the height after a stressed syllable whose word before
// has the accent `same`.
void prenuclearFirst(RuleProgram& p, std::int32_t h0, std::int32_t same, std::int32_t lift) {
  std::int32_t time = 20, height = 50;
  // The lift needs both a stressed syllable before and a matching accent on the previous word. For
  // the l rule after another l word the height drops from 50 to 25.
  if (onsetChoice(p, time, height, h0) && accValu(p, previousWord(p)) == same) height = lift;
  // The shift comes last so that it applies to whichever time was chosen: the default 20 becomes
  // 40, or 0 in a question.
  time = shiftBeforeNucleus(p, s16(time));
  place(p, p.accentMark, time, height);
}

}  // namespace

std::int16_t firstTargetTime(RuleProgram& p, std::int16_t time) {
  // The test for the nucleus comes first because a vowel may well follow that node too, and 50
  // would then be returned instead of 2.
  if (at(p, p.accentMark) && at(p, p.accentMark) == at(p, p.nucleusStartMark)) return 2;
  if (vowelRightAfter(p, at(p, p.accentMark))) return 50;
  return time;
}

std::int16_t shiftBeforeNucleus(RuleProgram& p, std::int16_t time) {
  // Only a word of stress level above 5 with the nuclear word still ahead is shifted.
  if (fieldOrZero(p, currentWord(p), kWordStressLevel) <= 5 || !nucleusLater(p)) return time;
  const bool question = phraseTypeIs(p, currentPhrase(p), names::value<"inton_phr", "type", "?">);
  return s16(question ? time - 20 : time + 20);
}

// The first matching test wins. A high phrase tone gives 70 whatever the break, and a break above
// 2 gives -25 even in an exclamation.
std::int16_t phraseToneHeight(RuleProgram& p) {
  if (p.phraseToneClass.value == kToneH) return 70;
  if (p.breakIndex.value > 2) return -25;
  // With the nuclear word last the count is 1, so an exclamation falls through to the break tests
  // below.
  if (p.phraseTypeClass.value == kExclamation && countFromNucleus(p, kStreamWord) >= 2) return 45;
  if (p.breakIndex.value != 2) return 25;
  // Four or more syllables from the nucleus to the phrase's end keep the pitch at 35; a shorter
  // stretch drops to 10.
  return countFromNucleus(p, kStreamSyllable) >= 4 ? 35 : 10;
}

bool followsCommaPhrase(RuleProgram& p) {
  return phraseTypeIs(p, previousPhrase(p), names::value<"inton_phr", "type", ",">);
}

namespace {

// The syllable that starts at the place of n, else the one that starts at the nearest syllable boundary
// before it; null when no syllable starts there (a pause follows that boundary).
TokenNode* syllableAtOrBefore(SyncNode* n) {
  if (TokenNode* t = tokenStartingAtPhonePlace(n, kStreamSyllable)) return t;
  SyncNode* first = n ? phonePlaceFirst(n) : nullptr;
  // The step back starts before the whole phone place, so that the search does not end on a node
  // of the same place.
  SyncNode* boundary = first && first->chainPrev ? onStream(first->chainPrev, kStreamSyllable, false) : nullptr;
  return boundary ? tokenStartingAtPhonePlace(boundary, kStreamSyllable) : nullptr;
}

}  // namespace

// Sets three marks: the second accent on the nucleus start, the first on a point in or before the
// onset, and the deferred one after the nucleus. The rules that follow only add times and heights
// to them.
int placeAccentMarks(RuleProgram& p) {
  return procedure(p, [&] {
    assignMark(p, p.secondAccentMark, p.nucleusStartMark);
    SyncNode* n = at(p, p.nucleusStartMark);
    const Phone core = phoneAfter(p, n);
    const Phone before = phoneBefore(p, n);
    SyncNode* mark = n;
    ChartNode* left = n && n->takesPart(kStreamPhone) ? n->back[kStreamPhone] : nullptr;
    // The nucleus is reached over a bare link from another node, so the accent begins at the far
    // end of that link.
    if (left && left->isSync && core.isAfterH()) {
      mark = asSync(left);
    } else if ((before.isGlide() || before.isAny({ph<"r">, ph<"l">})) && !boundaryAt(before.start(), kStreamSyllable) &&
               prev(p, before).isConsonant()) {
      // For a consonant plus glide, r or l in the same syllable the accent starts with the
      // consonant, so the whole cluster is covered.
      mark = prev(p, before).start();
    } else if (syllableKeyBefore(p, 1) == 0 && syllableKeyBefore(p, 2) == 0) {
      mark = at(p, p.syllableStartMark);
      // After two unstressed syllables the mark goes to the syllable's start and on back over
      // phones that are not sonorants, even into the syllable before; the first sonorant stops it.
      for (Phone x = phoneBefore(p, mark); x && !x.sonorant(); x = phoneBefore(p, mark)) mark = x.start();
    } else if (before && !before.isPause()) {
      // Otherwise the phone before the nucleus takes the mark. After a pause, or with no phone
      // before, it stays on the nucleus start, which firstTargetTime and accentOnCore test for.
      mark = before.start();
    }
    setMark(p, p.accentMark, mark);

    // Cleared first, so that each early return below means there is no deferred target.
    setMark(p, p.deferredMark, nullptr);
    if (p.syllableNuclearState.value == 2 || p.isPhraseLastSyllable.value == 1 || !hasNucleus(p) ||
        p.wordStress.value <= 0)
      return kProcSuccess;
    if (p.phraseTypeClass.value == kQuestion && p.nuclearAccent.value == kL) {
      // In a question with a low nucleus the target is dropped when each word up to the nuclear
      // one is weak. That includes the case of no words between, as onlyWeak then stays true.
      bool onlyWeak = true;
      wordsUntil(nextWord(p), at(p, p.nuclearWordMark), [&](TokenNode* w) {
        onlyWeak = onlyWeak && fieldOrZero(p, w, kWordStressLevel) <= 0;
        return onlyWeak;
      });
      if (onlyWeak) return kProcSuccess;
    }
    // A stressed syllable follows directly and the next word is stressed, so no room is left for a
    // target between the two accents.
    if (syllableKeyAfter(p, 1) == 1 && fieldOrZero(p, nextWord(p), kWordStressLevel) > 0) return kProcSuccess;
    SyncNode* l = at(p, p.nucleusEndMark);
    const Phone nasal = phoneAfter(p, l);
    // A nasal after the nucleus is taken along unless the word ends at the nucleus.
    if (l && !boundaryAt(l, kStreamWord) && nasal.isNasal()) l = nasal.end();
    if (l && l->takesPart(kStreamPhone) && l->fwd[kStreamPhone] && l->fwd[kStreamPhone]->isSync)
      l = asSync(l->fwd[kStreamPhone]);
    Phone x = phoneAfter(p, l);
    // Phones that are not sonorants are skipped so that the target lands on the next sonorant;
    // when none follows, the mark stays where it was.
    if (x && !x.sonorant()) {
      while (x && !x.sonorant()) x = next(p, x);
      if (x) l = x.start();
    }
    if (p.phraseTypeClass.value == kExclamation) {
      TokenNode* syl = syllableAtOrBefore(l);
      TokenNode* nuclearFirst = tokenStartingAtPhonePlace(at(p, p.nuclearWordMark), kStreamSyllable);
      // In an exclamation the target is dropped when it would fall in the syllable just before a
      // nuclear word that begins with a stressed syllable.
      if (syl && samePhonePlace(syl->end, at(p, p.nuclearWordMark)) && fieldOf(p, nuclearFirst, kSyllableKey) == 1)
        return kProcSuccess;
    }
    setMark(p, p.deferredMark, l);
    return kProcSuccess;
  });
}

int prenuclearRule(RuleProgram& p) {
  return procedure(p, [&] {
    if (p.wordStress.value <= 0) return kProcSuccess;
    // Must precede the dispatch, since the rules place on these marks. An accent value that
    // matches none of the six sets the marks but writes no target.
    placeAccentMarks(p);
    const std::int32_t v = accValu(p, currentWord(p));
    if (v == acc<"h">) prenuclearHRule(p);
    else if (v == acc<"l">) prenuclearLRule(p);
    else if (v == acc<"lsh">) prenuclearLshRule(p);
    else if (v == acc<"lhs">) prenuclearLhsRule(p);
    else if (v == acc<"hsl">) prenuclearHslRule(p);
    else if (v == acc<"hls">) prenuclearHlsRule(p);
    return kProcSuccess;
  });
}

namespace {

// The l and lsh accents: low, then a deferred target that rises to `rise`.
int lowPrenuclear(RuleProgram& p, std::int32_t rise) {
  return procedure(p, [&] {
    prenuclearFirst(p, 20, acc<"l">, 25);
    // The low point at 0 lies late in the nucleus, and the deferred target then rises from it in a
    // following stretch.
    place(p, p.secondAccentMark, 75, 0);
    deferred(p, 80, rise);
    return kProcSuccess;
  });
}

}  // namespace

int prenuclearLRule(RuleProgram& p) { return lowPrenuclear(p, 50); }
// Differs from the l accent only in the deferred height, 85 instead of 50.
int prenuclearLshRule(RuleProgram& p) { return lowPrenuclear(p, 85); }

int prenuclearHslRule(RuleProgram& p) {
  return procedure(p, [&] {
    // The mirror of the l accents: 80 at the sentence's start, 75 after a stressed h word, then a
    // peak that falls to a deferred 0.
    prenuclearFirst(p, 80, acc<"h">, 75);
    std::int32_t time = 75, height = 100;
    firstAccentLift(p, time, height);
    place(p, p.secondAccentMark, time, height);
    deferred(p, 80, 0);
    return kProcSuccess;
  });
}

int prenuclearLhsRule(RuleProgram& p) {
  return procedure(p, [&] {
    // The low target is fixed, with neither the onset choice nor the shift before the nucleus; the
    // peak at 75 and the deferred 50 follow.
    place(p, p.accentMark, 60, 0);
    std::int32_t time = 75, height = 100;
    firstAccentLift(p, time, height);
    place(p, p.secondAccentMark, time, height);
    deferred(p, 80, 50);
    return kProcSuccess;
  });
}

int prenuclearHlsRule(RuleProgram& p) {
  return procedure(p, [&] {
    // The peak comes on the first mark, at 50 instead of 30 before a later nucleus, or at 10 in a
    // question, when the word's level is above 5.
    place(p, p.accentMark, shiftBeforeNucleus(p, 30), 100);
    place(p, p.secondAccentMark, 75, 0);
    deferred(p, 80, 50);
    return kProcSuccess;
  });
}

int prenuclearHRule(RuleProgram& p) {
  return procedure(p, [&] {
    // Defaults that the steps below adjust: first target t1, h1, second t2, h2, deferred dt, dh.
    // Nothing is written until all steps are done.
    std::int32_t t1 = 20, h1 = 50, t2 = 75, h2 = 100, dt = 160, dh = 50;
    TokenNode* word = currentWord(p);
    TokenNode* before = previousWord(p);
    const std::int32_t level = fieldOrZero(p, word, kWordStressLevel);
    const std::int32_t brk = fieldOrZero(p, word, kWordBrkPriority);
    const std::int32_t nextLevel = fieldOrZero(p, nextWord(p), kWordStressLevel);
    const std::int32_t category = fieldOf(p, word, kWordCategory);
    // 1: the first target.
    const std::int32_t beforeLevel = fieldOrZero(p, before, kWordStressLevel);
    if (syllableKeyBefore(p, 1) == 1 && beforeLevel > 0) {
      // Directly after a stressed syllable the first target is late, and after another h accent it
      // stays high at 75, so the pitch dips less between the two.
      t1 = vowelRightAfter(p, at(p, p.accentMark)) ? 99 : 50;
      if (accValu(p, before) == acc<"h">) h1 = 75;
    } else if (boundaryAt(at(p, p.accentMark), kStreamIntonPhr)) {
      t1 = 5, h1 = 80;
    } else if (beforeLevel == 3 || (beforeLevel < 0 && before &&
                                    fieldOrZero(p, tokenLeft(before->start, kStreamWord), kWordStressLevel) == 3)) {
      // After a word of level 3 the height falls back with distance: 60 with one unstressed
      // syllable since the stressed one, 55 with two.
      if (syllableKeyBefore(p, 1) == 0 && syllableKeyBefore(p, 2) == 1) h1 = 60;
      else if (syllableKeyBefore(p, 1) == 0 && syllableKeyBefore(p, 2) == 0 && syllableKeyBefore(p, 3) == 1) h1 = 55;
    }
    t1 = shiftBeforeNucleus(p, s16(t1));
    // 2: the second time.
    if (p.accentOrder.value == 1) {
      t2 = 97;
    } else {
      // d is the number of syllables left in the word. With none left and a stressed word next the
      // peak is early, at 55; the first of three syllables has d = 2 and gets 85.
      const int d = p.syllablesInWord.value - p.syllableInWord.value;
      t2 = d == 0 ? (nextLevel > 0 ? 55 : 85) : d == 1 ? (nextLevel > 0 ? 65 : 97) : d == 2 ? 85 : 97;
    }
    // 3, 4: the first accent of the phrase rises most, later ones step down.
    const std::int16_t order = p.accentOrder.value;
    if (order == 1) {
      const bool verb = category == names::value<"word", "category", "verb">;
      if (p.phraseTypeClass.value == kExclamation) {
        t2 = 90, h2 = 150;
      } else if (p.phraseTypeClass.value == kQuestion || category == names::value<"word", "category", "conj"> ||
                 category == names::value<"word", "category", "wh"> ||
                 (nextWord(p) && samePhonePlace(nextWord(p)->start, at(p, p.nuclearWordMark)))) {
      } else if (followsCommaPhrase(p)) {
        // After a comma phrase the lift is small, and it is left out when this phrase also ends in
        // a comma or the word is a verb. The empty branch above keeps h2 at 100.
        if (!phraseTypeIs(p, currentPhrase(p), names::value<"inton_phr", "type", ",">) && !verb) h2 = 110;
      } else if (verb) {
        h2 = 115;
      } else {
        TokenNode* first = wordStartingAtPhonePlace(at(p, p.intonPhraseStartMark));
        const std::int32_t k0 = fieldOrZero(p, first, chart::kWordName);
        // The name fields act as running numbers, so a difference below 3 means one of the
        // phrase's first three words.
        if (word && fieldOrZero(p, word, chart::kWordName) - k0 < 3) h2 = 130;
      }
    } else {
      // The order is 0 or negative here: 0 leaves h2 at 100, -1 gives 94, -2 gives 88 and -3, the
      // lowest value it takes, gives 82. h1 and dh move by half as much.
      h2 += 6 * order, h1 += 3 * order, dh += 3 * order;
    }
    // 5: the order of the next accent.
    p.accentOrder.value = s16(order - 1 < -3 ? -2 : order - 1);
    // 6 to 8: breaks, weak words, strong words.
    if (brk == 10) h2 += 20;
    else if (brk == 20) h2 += 25;
    else if (level == 1) h2 = 70;
    // A missing next word also reads as level 0, so a word at the end takes this case.
    if (nextLevel == 0 || syllableKeyAfter(p, 1) == 2) dt = 97;
    else if (brk == 20) dt = 97, dh = 50;
    // Comes after the other changes to h2 so that it scales their result: 130 becomes 156.
    if (level > 5) h2 = h2 * 12 / 10;
    deferred(p, dt, dh);
    place(p, p.accentMark, t1, h1);
    place(p, p.secondAccentMark, t2, h2);
    return kProcSuccess;
  });
}

namespace {

// The second time of the nuclear h and hls accents by the word's place in the phrase and its stress.
std::int32_t nuclearSecondTime(RuleProgram& p, std::int32_t initialFinal, std::int32_t initial, std::int32_t final,
                               std::int32_t weak) {
  // The place in the phrase takes precedence over stress, which only decides for a word that is
  // neither first nor last.
  if (phraseInitialWord(p)) return phraseFinalWord(p) ? initialFinal : initial;
  if (phraseFinalWord(p)) return final;
  return p.wordStress.value > 6 ? 85 : p.wordStress.value == 6 ? 70 : weak;
}

// Valid only after placeAccentMarks, which puts the second mark on the nucleus start; the marks
// are equal when the first one was not moved ahead of it.
bool accentOnCore(const RuleProgram& p) { return at(p, p.accentMark) == at(p, p.secondAccentMark); }

}  // namespace

int nuclearHRule(RuleProgram& p) {
  return procedure(p, [&] {
    const bool onCore = at(p, p.accentMark) == at(p, p.nucleusStartMark);
    // With the accent on the nucleus itself firstTargetTime would return 2, so that case is taken
    // out first and gets 98.
    place(p, p.accentMark, onCore ? 98 : firstTargetTime(p, 10), 50);
    const bool endsPhrase = samePhonePlace(at(p, p.syllableEndMark), at(p, p.intonPhraseEndMark));
    const std::int32_t time = nuclearSecondTime(p, 35, 60, endsPhrase ? 15 : 50, 40);
    // The changes multiply up in integer steps: 100, plus 20 for stress 6, is 120; as the phrase's
    // first accent it becomes 144, and before a phrase without a nuclear tone 158.
    std::int32_t height = p.breakIndex.value > 2 ? 75 : 100;
    if (p.wordStress.value == 6) height += 20;
    if (p.accentOrder.value == 1) height = height * 120 / 100;
    TokenNode* phrase = currentPhrase(p);
    TokenNode* after = phrase ? tokenRight(phrase->end, kStreamIntonPhr) : nullptr;
    const std::int32_t tone = fieldOf(p, after, kNucTone);
    if (after && (tone == names::value<"inton_phr", "nuc_tone", "none"> ||
                  tone == names::value<"inton_phr", "nuc_tone", "noneZero">))
      height = height * 110 / 100;
    place(p, p.secondAccentMark, time, height);
    return kProcSuccess;
  });
}

int nuclearLRule(RuleProgram& p) {
  return procedure(p, [&] {
    place(p, p.accentMark, firstTargetTime(p, 10), 50);
    // A low accent in the phrase's only word comes late, at 60, against 15 for a first word with
    // more to follow and 20 elsewhere.
    const std::int32_t time = phraseInitialWord(p) ? (phraseFinalWord(p) ? 60 : 15) : 20;
    place(p, p.secondAccentMark, time, 25);
    return kProcSuccess;
  });
}

int nuclearLhsRule(RuleProgram& p) {
  return procedure(p, [&] {
    // The height of the first target: low by default, raised to 40 near the phrase's start and to
    // 50 when the accent sits on the nucleus.
    std::int32_t first = 15;
    if (accentOnCore(p)) {
      first = 50;
    } else if (phraseInitialWord(p)) {
      first = 40;
    } else {
      // The stressed syllable just before (or one further) and the stressed one before it ends at the
      // phrase's start: the accent is the phrase's second.
      int k = syllableKeyBefore(p, 1) == 1 ? 1 : (syllableKeyBefore(p, 1) == 0 && syllableKeyBefore(p, 2) == 1) ? 2 : 0;
      if (k > 0) {
        TokenNode* t = currentSyllable(p);
        // Steps back k syllables to the nearest stressed one, then on to the stressed one before
        // it. With keys 1, 0 before the current syllable k is 2.
        for (int i = 0; i < k && t; ++i) t = tokenLeft(t->start, kStreamSyllable);
        for (t = t ? tokenLeft(t->start, kStreamSyllable) : nullptr; t && fieldOf(p, t, kSyllableKey) != 1;)
          t = tokenLeft(t->start, kStreamSyllable);
        if (t && samePhonePlace(t->end, at(p, p.intonPhraseStartMark))) first = 40;
      }
    }
    place(p, p.accentMark, firstTargetTime(p, 10), first);
    std::int32_t time = phraseInitialWord(p) ? (phraseFinalWord(p) ? 15 : 60) : 90;
    if (phraseFinalWord(p)) time = 50;
    std::int32_t height = 130;
    // Stress 6 raises the peak to 160 in a phrase-final word and to 170 elsewhere.
    if (p.wordStress.value == 6) height += phraseFinalWord(p) ? 30 : 40;
    place(p, p.secondAccentMark, time, height);
    return kProcSuccess;
  });
}

int nuclearLshRule(RuleProgram& p) {
  return procedure(p, [&] {
    place(p, p.accentMark, firstTargetTime(p, 10), 50);
    const std::int32_t time = phraseInitialWord(p) ? (phraseFinalWord(p) ? 15 : 60) : 20;
    place(p, p.secondAccentMark, time, 25);
    // Low and high share one mark, so the high time must be the later one. It is: a low at 60
    // occurs only in a word that is not last, where the high comes at 99.
    place(p, p.secondAccentMark, p.isPhraseLastSyllable.value == 1 ? 45 : 99, 100);
    return kProcSuccess;
  });
}

int nuclearHlsRule(RuleProgram& p) {
  return procedure(p, [&] {
    // The high target comes first and near the top, and the fall to 25 follows on the nucleus.
    place(p, p.accentMark, accentOnCore(p) ? 98 : firstTargetTime(p, 100), 95);
    place(p, p.secondAccentMark, nuclearSecondTime(p, 35, 60, 50, 20), 25);
    return kProcSuccess;
  });
}

int nuclearHslRule(RuleProgram& p) {
  return procedure(p, [&] {
    place(p, p.accentMark, accentOnCore(p) ? 98 : firstTargetTime(p, 10), 50);
    // The peak is lowered to 75 before a break above 2, as in the h rule, but without its stress
    // and first-accent raises.
    place(p, p.secondAccentMark, 40, p.breakIndex.value > 2 ? 75 : 100);
    return kProcSuccess;
  });
}

int postNuclearRule(RuleProgram& p) {
  return procedure(p, [&] {
    // The word begins right where the nuclear syllable ended, too close to the nucleus for an
    // accent of its own.
    if (samePhonePlace(at(p, p.wordSpanStartMark), at(p, p.nuclearSyllableEndMark))) return kProcSuccess;
    // In a two-word phrase without a nucleus, a one-syllable second word after a word of negative
    // stress gets no accent.
    if (!hasNucleus(p) && p.phraseWordCount.value == 2 && !phraseInitialWord(p) && p.syllablesInWord.value == 1 &&
        fieldOrZero(p, previousWord(p), kWordStressLevel) < 0)
      return kProcSuccess;
    if (p.wordStress.value <= 0) return kProcSuccess;
    placeAccentMarks(p);
    const bool longFlat = !hasNucleus(p) && p.phraseWordCount.value > 5;
    std::int32_t first;
    if (longFlat) {
      // A phrase of more than five words without a nucleus uses a range of 20, doubled below for
      // the second target: 40 above the floor, or 20 in the last word.
      p.subRangeSize.value = 20;
      first = p.subRangeBottom.value + 10;
    } else {
      // With the usual size 25 integer division gives 12 and then 6, so the first target lies 6
      // above the floor; the second lies 25 above it, or 12 in the last word.
      first = p.subRangeBottom.value + ((p.subRangeSize.value / 2) * 50) / 100;
    }
    place(p, p.accentMark, firstTargetTime(p, 10), first);
    const std::int32_t size = p.subRangeSize.value * (longFlat ? 2 : 1);
    const std::int32_t h = phraseFinalWord(p) ? 50 : 100;
    place(p, p.secondAccentMark, 40, p.subRangeBottom.value + size * h / 100);
    return kProcSuccess;
  });
}

int postNuclearStepRule(RuleProgram& p) {
  return procedure(p, [&] {
    std::int32_t time = 50;
    if (p.phraseToneClass.value == kToneH) {
      time = 7;
    } else if (p.phraseTypeClass.value == kExclamation) {
      TokenNode* nuclear = wordStartingAtPhonePlace(at(p, p.nuclearWordMark));
      // The step comes late, at 90, when the nuclear word ends the phrase, and at 40 when more
      // words follow.
      time = nuclear && samePhonePlace(nuclear->end, at(p, p.intonPhraseEndMark)) ? 90 : 40;
    }
    const std::int16_t height = phraseToneHeight(p);
    // The height of this step becomes the floor from which postNuclearRule and placeDeferredTarget
    // take their later heights.
    p.subRangeBottom.value = height;
    place(p, p.nucleusStartMark, time, height);
    return kProcSuccess;
  });
}

namespace {

// The first key-1 syllable after the current one is the word's main-stressed syllable; true when no
// key-1 syllable follows.
bool mainStressIsFirstKeyOne(const RuleProgram& p) {
  // Looks past the current syllable without stopping at the word's end; true also when there is no
  // current syllable.
  for (TokenNode* t = currentSyllable(p); t;) {
    t = tokenRight(t->end, kStreamSyllable);
    if (t && fieldOf(p, t, kSyllableKey) == 1) return samePhonePlace(t->start, at(p, p.mainStressStartMark));
  }
  return true;
}

}  // namespace

int phraseInitialRule(RuleProgram& p) {
  return procedure(p, [&] {
    MarkCell start;
    setMark(p, start, at(p, p.intonPhraseStartMark));
    if (!hasNucleus(p)) {
      const std::int32_t height = p.phraseToneClass.value == kToneH     ? 70
                                  : p.boundaryToneClass.value == kToneH ? 23
                                                                        : 35;
      // Without a nucleus the state begins at 4, so postNuclearStepRule does not run and the floor
      // has to be set here.
      p.subRangeBottom.value = phraseToneHeight(p);
      place(p, start, 5, height);
      return kProcSuccess;
    }
    // An unstressed first word starts the phrase fairly high, at 70, on the phrase's start rather
    // than on the nucleus.
    if (fieldOrZero(p, currentWord(p), kWordStressLevel) <= 0) {
      place(p, start, 5, 70);
      return kProcSuccess;
    }
    // For a stressed first word the target is left out at the sentence's start, when this or the
    // next syllable is stressed, or when another stressed syllable comes before the main one.
    if (samePhonePlace(at(p, p.syllableStartMark), at(p, p.sentenceStartMark)) || p.syllableStress.value == 1 ||
        syllableKeyAfter(p, 1) == 1 || !mainStressIsFirstKeyOne(p))
      return kProcSuccess;
    place(p, p.nucleusStartMark, 5, 70);
    return kProcSuccess;
  });
}

int phraseToneRule(RuleProgram& p) {
  return procedure(p, [&] {
    if (!phraseFinalWord(p)) return kProcSuccess;
    // With a nucleus the tone sits on the phrase's last syllable, without one on the main-stressed
    // syllable of the last word, so one syllable of the word passes.
    if (hasNucleus(p) ? p.isPhraseLastSyllable.value != 1 : !mainStressed(p)) return kProcSuccess;
    const bool nuclearWord = p.wordNuclearState.value == 2;
    const bool flatRising = !hasNucleus(p) && p.boundaryToneClass.value == kToneH;
    std::int32_t time;
    if (nuclearWord) {
      // After a low nucleus on this same syllable a high tone waits until 90, which leaves room
      // for the low target first.
      time = mainStressed(p) && p.nuclearAccent.value == kL && p.phraseToneClass.value == kToneH ? 90 : 70;
    } else if (p.phraseTypeClass.value == kExclamation) {
      time = 10;
    } else if (flatRising) {
      time = 3;
    } else {
      SyncNode* end = at(p, p.timingEndMark);
      const Phone nasal = phoneAfter(p, end);
      // The end moves over a nasal of the same syllable; if the phrase then ends there the tone
      // comes at 85, otherwise at 55.
      if (end && !boundaryAt(end, kStreamSyllable) && nasal.isNasal()) end = nasal.end();
      time = samePhonePlace(end, at(p, p.intonPhraseEndMark)) ? 85 : 55;
    }
    std::int32_t height;
    // The first match decides: a rising phrase without a nucleus gets 10 even at break 2, where
    // -20 would otherwise apply.
    if (p.phraseToneClass.value == kToneH) height = p.nuclearAccent.value == kL ? 100 : 80;
    else if (p.breakIndex.value > 2) height = -25;
    else if (p.phraseTypeClass.value == kExclamation) height = -10;
    else if (flatRising) height = 10;
    else if (p.breakIndex.value == 2) height = -20;
    else height = nuclearWord ? 20 : 25;
    place(p, p.nucleusStartMark, time, height);
    return kProcSuccess;
  });
}

int boundaryToneRule(RuleProgram& p) {
  return procedure(p, [&] {
    std::int32_t height;
    const std::int16_t bound = p.boundaryToneClass.value;
    // The question test outranks the tones: 120 after an h or lhs nucleus, which already ends
    // high, and 150 otherwise.
    if (p.phraseTypeClass.value == kQuestion)
      height = p.nuclearAccent.value == kH || p.nuclearAccent.value == kLhs ? 120 : 150;
    else if (bound == kToneH && p.phraseToneClass.value == kToneH) height = 100;
    else if (bound == kToneH && phraseTypeIs(p, previousPhrase(p), names::value<"inton_phr", "type", "?">)) height = 75;
    else if (bound == kToneH) height = hasNucleus(p) ? 35 : 47;
    else if (bound == kToneL && p.phraseToneClass.value == kToneH) height = 70;
    else if (p.breakIndex.value > 2) height = -50;
    else if (p.breakIndex.value == 2) height = -35;
    else height = 0;
    // phraseToneRule runs before this on the same mark with times of at most 90, so 99 keeps the
    // boundary target last.
    place(p, p.nucleusStartMark, 99, height);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
