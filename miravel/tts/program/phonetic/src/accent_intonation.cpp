// The accent and intonation phase: the per-syllable driver, the phrase set-up, the nuclear states, deferred
// targets and the targets around a change of voice settings.
#include "miravel/tts/program/phonetic/accent_intonation.h"

#include "miravel/tts/program/phonetic/accent_rules.h"
#include "miravel/tts/program/phonetic/pitch_model.h"
#include "miravel/tts/program/phonetic/spelled_syllables.h"
#include "prosody_chart.h"

namespace miravel::tts {
namespace {

using namespace phones;

std::int16_t s16(std::int32_t v) { return static_cast<std::int16_t>(v); }
bool moduleOn(const RuleProgram& p) { return p.moduleSelector.value == p.module1.value; }
bool firstInWord(const RuleProgram& p) { return p.syllableInWord.value == 1; }
bool firstInPhrase(const RuleProgram& p) { return p.syllableInPhrase.value == 1; }
// True on the syllable that carries the word's main stress; in the nuclear word that is the
// syllable that takes the nucleus.
bool mainStressed(const RuleProgram& p) { return p.stressPosition.value == p.stressPos2.value; }

// The accent rules run through their guard: while moduleEnable is 1 (or 4).
void rule(RuleProgram& p, int (*body)(RuleProgram&)) {
  // The body's result is dropped, so a rule that fails does not stop the phase.
  if (moduleOn(p) || p.moduleSelector.value == 4) body(p);
}

// Two voices count as equal here when midline and range agree; a change in another voice field
// triggers neither the reset nor the hold below.
bool sameSettings(const RuleProgram& p, const RecordCell& a, const RecordCell& b) {
  return voiceField(p, a, kKlattMidline) == voiceField(p, b, kKlattMidline) &&
         voiceField(p, a, kKlattRange) == voiceField(p, b, kKlattRange);
}

// The syllables of one word: its syllable tokens, else its vowel phones, else an estimate from its letters.
int wordSyllables(RuleProgram& p, TokenNode* w) {
  int n = 0;
  // A link may lead to a sync node as well as to a token, so only nodes where a syllable token
  // really starts are counted; the word's end node is excluded.
  for (SyncNode* x = phonePlaceFirst(w->start); x && x != w->end; x = x->chainNext)
    if (x->takesPart(kStreamSyllable) && x->fwd[kStreamSyllable] && !x->fwd[kStreamSyllable]->isSync) ++n;
  if (n > 0) return n;
  const std::vector<TokenNode*> phones = phonesFrom(w->start, w->end);
  if (!phones.empty()) {
    // Once the word has phones their vowel count is final, even when it is 0; the letter estimate
    // serves words without phones.
    for (TokenNode* t : phones) n += Phone(p, t).isVowel() ? 1 : 0;
    return n;
  }
  MarkCell a, b;
  setMarkNode(p, a, w->start);
  setMarkNode(p, b, w->end);
  ShortCell count(0);
  countSpelledSyllables(p, count, a, b);
  return count.value;
}

}  // namespace

// Adds up wordSyllables word by word. The last word is recognised by its token, or by its phone
// place when no word ends at `to`; with `to` unset the count stops after the first word.
int countPhraseSyllables(RuleProgram& p, MarkCell& from, MarkCell& to, ShortCell& count) {
  return procedure(p, [&] {
    SyncNode* end = at(p, to);
    TokenNode* last = end ? wordEndingAt(end) : nullptr;
    int n = 0;
    for (TokenNode* w = wordStartingAtPhonePlace(at(p, from)); w; w = tokenRight(w->end, kStreamWord)) {
      n += wordSyllables(p, w);
      if (!end || w == last || (!last && samePhonePlace(w->end, end))) break;
    }
    count.value = s16(n);
    return kProcSuccess;
  });
}

int chooseNucleus(RuleProgram& p) {
  return procedure(p, [&] {
    setMark(p, p.nuclearWordMark, nullptr);
    const std::int32_t tone = fieldOf(p, currentPhrase(p), kNucTone);
    if (tone == names::value<"inton_phr", "nuc_tone", "none"> ||
        tone == names::value<"inton_phr", "nuc_tone", "noneZero">) {
      // A phrase without a nuclear tone starts in state 4, as if the nucleus had passed, so its
      // accents go to postNuclearRule. The mark goes to the phrase start, which makes counts from
      // the nucleus cover the whole phrase.
      p.nuclearAccent.value = 0;
      p.syllableNuclearState.value = 4;
      p.wordNuclearState.value = 4;
      assignMark(p, p.nuclearWordMark, p.intonPhraseStartMark);
      return kProcSuccess;
    }
    // Searches backwards, so the last word with stress level 5 or more becomes the nuclear word;
    // the mark stays null when none is found.
    for (TokenNode* w = wordEndingAt(at(p, p.intonPhraseEndMark)); w; w = tokenLeft(w->start, kStreamWord)) {
      if (fieldOrZero(p, w, kWordStressLevel) >= 5) {
        setMark(p, p.nuclearWordMark, w->start);
        break;
      }
    }
    const std::int32_t accent = fieldOf(p, wordStartingAtPhonePlace(at(p, p.nuclearWordMark)), kWordAccValu);
    constexpr std::int32_t kAccents[] = {
        names::value<"word", "acc_valu", "h">,   names::value<"word", "acc_valu", "l">,
        names::value<"word", "acc_valu", "lsh">, names::value<"word", "acc_valu", "lhs">,
        names::value<"word", "acc_valu", "hsl">, names::value<"word", "acc_valu", "hls">};
    p.nuclearAccent.value = 2;
    // The table order fixes the codes that runNuclearAccent switches on: lhs, at index 3, becomes
    // 5. Code 2 (h) remains when there is no nuclear word or its accent is not in the table.
    for (int i = 0; i < 6; ++i)
      if (at(p, p.nuclearWordMark) && accent == kAccents[i]) p.nuclearAccent.value = s16(2 + i);
    return kProcSuccess;
  });
}

// The states are cleared before chooseNucleus, which may set them to 4, and the word count comes
// after it because it depends on nuclearAccent.
int setUpIntonationPhrase(RuleProgram& p) {
  return procedure(p, [&] {
    p.wordNuclearState.value = 0;
    p.syllableNuclearState.value = 0;
    p.subRangeBottom.value = -1;
    p.subRangeSize.value = 25;
    p.accentOrder.value = 1;
    countPhraseSyllables(p, p.intonPhraseStartMark, p.intonPhraseEndMark, p.phraseSyllableCount);
    computePitchSettings(p);
    chooseNucleus(p);
    p.phraseWordCount.value = 0;
    if (p.nuclearAccent.value == 0) {
      TokenNode* first = wordStartingAtPhonePlace(at(p, p.intonPhraseStartMark));
      TokenNode* last = wordEndingAt(at(p, p.intonPhraseEndMark));
      // The word name fields serve as running numbers: first 4 and last 7 give 4 words. A missing
      // word or a result below 1 gives 0.
      const std::int32_t n = fieldOrZero(p, last, chart::kWordName) - fieldOrZero(p, first, chart::kWordName) + 1;
      p.phraseWordCount.value = s16(first && last && n > 0 ? n : 0);
    }
    return kProcSuccess;
  });
}

// Steps 0 to 2 at the nuclear word and 2 to 4 at the word after it. It must run once per word,
// since a second call would leave the nuclear word at once.
int updateWordNuclearState(RuleProgram& p) {
  return procedure(p, [&] {
    if (p.wordNuclearState.value == 2) p.wordNuclearState.value = 4;
    else if (p.wordNuclearState.value != 4 && samePhonePlace(at(p, p.wordSpanStartMark), at(p, p.nuclearWordMark)))
      p.wordNuclearState.value = 2;
    return kProcSuccess;
  });
}

int updateSyllableState(RuleProgram& p) {
  return procedure(p, [&] {
    setMark(p, p.accentMark, nullptr);
    setMark(p, p.secondAccentMark, nullptr);
    // The state goes 0, then 2 on the nuclear syllable, 3 on the one after it and 4 from then on.
    // It reads wordNuclearState, so the word's update has to come first.
    std::int16_t& s = p.syllableNuclearState.value;
    if (s == 2) s = 3;
    else if (s == 3) s = 4;
    else if (p.wordNuclearState.value == 2 && mainStressed(p)) s = 2;
    return kProcSuccess;
  });
}

int isAccentable(RuleProgram& p) {
  return procedure(p, [&] {
    if (p.syllableStress.value != 1) return kProcFailure;
    // In the nuclear word other key-1 syllables are turned down, so that the nucleus is its one
    // accent.
    if (p.wordNuclearState.value == 2 && !mainStressed(p)) return kProcFailure;
    return kProcSuccess;
  });
}

int runNuclearAccent(RuleProgram& p) {
  return procedure(p, [&] {
    if (p.syllableNuclearState.value != 2) return kProcFailure;
    // The marks were cleared by updateSyllableState, and each nuclear rule places its targets on
    // them, so they must be set first.
    rule(p, placeAccentMarks);
    switch (p.nuclearAccent.value) {
      case 2: rule(p, nuclearHRule); break;
      case 3: rule(p, nuclearLRule); break;
      case 5: rule(p, nuclearLhsRule); break;
      case 4: rule(p, nuclearLshRule); break;
      case 7: rule(p, nuclearHlsRule); break;
      case 6: rule(p, nuclearHslRule); break;
      default: break;
    }
    // postNuclearRule skips a word that starts here, directly after the nucleus.
    assignMark(p, p.nuclearSyllableEndMark, p.syllableEndMark);
    return kProcSuccess;
  });
}

int resetForNewSettings(RuleProgram& p) {
  return procedure(p, [&] {
    if (!previousWord(p) || sameSettings(p, p.currentVoice, p.previousVoiceSettings)) return kProcSuccess;
    // Inside a phrase this is where the phase recomputes the pitch settings, as
    // setUpIntonationPhrase runs only on a phrase's first syllable.
    computePitchSettings(p);
    const Phone pause = phoneBefore(p, at(p, p.syllableStartMark));
    if (pause.isPause()) {
      MarkCell start;
      setMark(p, start, pause.start());
      placePitchTarget(p, start, 95, 50);
    }
    return kProcSuccess;
  });
}

int holdBeforeNewSettings(RuleProgram& p) {
  return procedure(p, [&] {
    // Repeats the last height at the syllable's end, so the pitch is held up to the change instead
    // of already gliding towards the next voice.
    if (nextWord(p) && !sameSettings(p, p.nextVoiceSettings, p.currentVoice))
      placePitchTarget(p, p.syllableEndMark, 5, p.lastHeight.value);
    return kProcSuccess;
  });
}

int placeDeferredTarget(RuleProgram& p) {
  return procedure(p, [&] {
    SyncNode* n = at(p, p.deferredMark);
    auto clear = [&] {
      setMark(p, p.deferredMark, nullptr);
      p.deferredTime.value = 0;
      p.deferredHeight.value = 0;
    };
    // placeAccentMarks may leave the mark null while the rule still stores a time and height; they
    // are discarded here.
    if (!n) {
      p.deferredTime.value = 0;
      p.deferredHeight.value = 0;
      return kProcSuccess;
    }
    if (isPositionInSyllable(p, p.deferredMark, p.syllableStartMark, p.syllableEndMark) == kProcSuccess) {
      // Just after the nucleus and at the phrase's end the step, tone and boundary rules set the
      // pitch, so the deferred target gives way.
      if (p.isPhraseLastSyllable.value == 1 || p.syllableNuclearState.value == 3) {
        clear();
        return kProcSuccess;
      }
      // Inside a syllable, a node linked straight to another node has no phone starting at it; the
      // mark moves on to that next node.
      if (!boundaryAt(n, kStreamSyllable) && n->takesPart(kStreamPhone) && n->fwd[kStreamPhone] &&
          n->fwd[kStreamPhone]->isSync)
        setMark(p, p.deferredMark, asSync(n->fwd[kStreamPhone]));
      // After the nucleus the height the rule asked for is replaced by the floor of the
      // post-nuclear range.
      if (p.syllableNuclearState.value == 4) p.deferredHeight.value = p.subRangeBottom.value;
      placePitchTarget(p, p.deferredMark, p.deferredTime.value, p.deferredHeight.value);
      clear();
      return kProcSuccess;
    }
    // Outside the syllable: it is dropped when it sits at the start of the previous syllable's last phone.
    const Phone last = phoneBefore(p, at(p, p.syllableStartMark));
    // A mark elsewhere outside the syllable is kept, so that a later syllable can place it.
    if (last && samePhonePlace(n, last.start())) clear();
    return kProcSuccess;
  });
}

int runPostNuclearRule(RuleProgram& p) {
  return procedure(p, [&] {
    // State 3 lasts for one syllable, so the step is placed once per phrase at most.
    if (p.syllableNuclearState.value == 3 && p.isPhraseLastSyllable.value != 1) rule(p, postNuclearStepRule);
    return kProcSuccess;
  });
}

int runPhraseEndRules(RuleProgram& p) {
  return procedure(p, [&] {
    if (p.isPhraseLastWord.value != 1) return kProcSuccess;
    rule(p, phraseToneRule);
    if (p.isPhraseLastSyllable.value == 1) rule(p, boundaryToneRule);
    return kProcSuccess;
  });
}

// Runs once per syllable, and the order matters: phrase set-up finds the nuclear word, the word
// state compares against it, the syllable state reads the word state, and the accent rules read
// both.
int runAccentIntonationPhase(RuleProgram& p) {
  return procedure(p, [&] {
    if (firstInWord(p)) resetForNewSettings(p);
    if (firstInPhrase(p)) setUpIntonationPhrase(p);
    if (firstInWord(p)) updateWordNuclearState(p);
    updateSyllableState(p);
    if (firstInPhrase(p)) rule(p, phraseInitialRule);
    if (isAccentable(p) == kProcSuccess) {
      const std::int16_t state = p.syllableNuclearState.value;
      // The test for accent 0 precedes the one for state 0, so a phrase without a nucleus takes
      // the post-nuclear rule whatever its state.
      if (state == 2) runNuclearAccent(p);
      else if (state == 3 || p.nuclearAccent.value == 0) rule(p, postNuclearRule);
      else if (state == 0) rule(p, prenuclearRule);
      else rule(p, postNuclearRule);
    }
    runPostNuclearRule(p);
    // Follows the accent rules because placeAccentMarks sets or clears the deferred mark, and a
    // target that falls in this same syllable can be placed at once.
    placeDeferredTarget(p);
    runPhraseEndRules(p);
    if (p.isWordLastSyllable.value == 1) holdBeforeNewSettings(p);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
