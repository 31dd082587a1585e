// Phrase stress and accents: word stress levels, the nucleus and its accent value, phrase by phrase.
#include "miravel/tts/program/text/phrase_stress.h"

#include <vector>

#include "miravel/tts/program/word.h"
#include "miravel/tts/program/wordclass/services.h"
#include "text_chart.h"

namespace miravel::tts {
using namespace textchart;

namespace {

using chart::kWordAccValu;
// Gives the words of an intonation phrase their stress levels, picks the nucleus and turns the
// phrase's nuclear tone into that word's accent value. annotatePhraseWords runs the three steps in
// a fixed order: setPhraseStress prepares the levels, findPhraseNucleus searches them and returns
// two marks, and setWordAccents adjusts the words before those marks. The steps share the levels
// stored on the words, the tone stored on the phrase, and stressFloor and nucleusStress on the
// RuleProgram.
constexpr int kToneNone = names::value<"inton_phr", "nuc_tone", "none">;
constexpr int kToneNoneZero = names::value<"inton_phr", "nuc_tone", "noneZero">;
constexpr int kToneSmH = names::value<"inton_phr", "nuc_tone", "smH">;

TokenNode* phraseOf(RuleProgram& p, const MarkCell& a) { return tokenRight(at(p, a), kStreamIntonPhr); }
// Reads the phrase to the right of a, so a has to be the left edge of the phrase.
std::int32_t toneOf(RuleProgram& p, const MarkCell& a) { return fieldOf(p, phraseOf(p, a), kNucTone); }
// The two values count alike when a nucleus is sought, but setPhraseStress treats them
// differently.
bool toneless(std::int32_t tone) { return tone == kToneNone || tone == kToneNoneZero; }

// The cast to 16 bits keeps the sign, which the tests for negative levels below rely on.
int stressOf(RuleProgram& p, TokenNode* w) { return static_cast<std::int16_t>(Word(p, w).stressLevel()); }
// "str_acc" fixes both stress and accent, so it is tested here and again with "acc" in
// setWordAccents.
bool strAnnotated(RuleProgram& p, TokenNode* w) { return Word(p, w).is<"annot", "str", "str_acc">(); }

// Collects the words from left to right; callers rely on that order when they take the last word
// or search backwards.
std::vector<TokenNode*> phraseWords(RuleProgram& p, const MarkCell& a, const MarkCell& b) {
  std::vector<TokenNode*> words;
  forEachWord(p, at(p, a), at(p, b), [&](TokenNode* w) {
    words.push_back(w);
    return true;
  });
  return words;
}

void setStress(RuleProgram& p, TokenNode* w, std::int32_t level) {
  MarkCell m = markAt(p, w->start);
  ShortCell v(static_cast<std::int16_t>(level));
  wordclass::setWordStressLevel(p, m, v);
}

void capStress(RuleProgram& p, TokenNode* w, std::int32_t level) {
  MarkCell m = markAt(p, w->start);
  ShortCell v(static_cast<std::int16_t>(level));
  capWordStressLevel(p, m, v);
}

// The word directly before w: the word token one empty step to the left of w's start; none when the two
// touch, or when it lies before the phrase start a.
TokenNode* wordDirectlyBefore(RuleProgram& p, TokenNode* w, SyncNode* a) {
  // Accepting null lets setWordAccents ask for W2 without first testing W1.
  if (!w) return nullptr;
  ChartNode* step = w->start->back[kStreamWord];
  if (!step || !step->isSync) return nullptr;
  TokenNode* before = tokenEndingAt(asSync(step), kStreamWord);
  if (!before || chartPrecedes(p, before->start, a)) return nullptr;
  return before;
}

}  // namespace

// Only ever lowers a level: with v at 3, a word at 5 drops to 3 and a word at 2 keeps its 2. No
// word at m is not a failure.
int capWordStressLevel(RuleProgram& p, MarkCell& m, ShortCell& v) {
  return textProcedure(p, [&](RuleFrame&) {
    TokenNode* w = tokenRight(at(p, m), kStreamWord);
    if (w && stressOf(p, w) > v.value) wordclass::setWordStressLevel(p, m, v);
    return kProcSuccess;
  });
}

// Prepares the levels according to the tone and the number of words. A lone word with tone none is
// set to stressFloor only if its level is negative, with noneZero whatever its level. In longer
// phrases noneZero caps each word at stressFloor, and any other tone runs the word-class rules, in
// module 1 only.
int setPhraseStress(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    const std::int32_t tone = toneOf(p, a);
    std::vector<TokenNode*> words = phraseWords(p, a, b);
    if (words.size() == 1) {
      if (tone == kToneNone && stressOf(p, words[0]) < 0) setStress(p, words[0], p.stressFloor.value);
      else if (tone == kToneNoneZero) setStress(p, words[0], p.stressFloor.value);
    } else if (words.size() > 1) {
      if (tone == kToneNoneZero) {
        for (TokenNode* w : words) {
          putMark(p, p.wordStartMark, w->start);
          putMark(p, p.wordEndMark, w->end);
          capStress(p, w, p.stressFloor.value);
        }
      } else if (moduleIs(p, {1})) {
        wordclass::runWordClassRules(p, a, b);
      }
    }
    return kProcSuccess;
  });
}

// Tries four conditions in turn, each over all the words from the right, so a stronger condition
// beats a later position. Levels 2, 5, 1 give the middle word, unchanged; levels 2, 3, 1 have no
// 5, so the last word is taken and set to nucleusStress.
int markNucleusStress(RuleProgram& p, MarkCell& a, MarkCell& b, MarkCell& nucStart, MarkCell& nucEnd) {
  return textProcedure(p, [&](RuleFrame&) {
    // The search runs leftwards from nucEnd and ends at the phrase start.
    std::vector<TokenNode*> words = phraseWords(p, a, nucEnd);
    // Moves both marks and reports true at the first word that holds; without a hit the marks stay
    // as they were.
    auto pick = [&](auto&& holds, bool raise) {
      for (auto w = words.rbegin(); w != words.rend(); ++w)
        if (holds(*w)) {
          setMarkNode(p, nucStart, (*w)->start);
          setMarkNode(p, nucEnd, (*w)->end);
          if (raise) setStress(p, *w, p.nucleusStress.value);
          return true;
        }
      return false;
    };
    if (pick([&](TokenNode* w) { return stressOf(p, w) >= 5; }, false) ||
        pick([&](TokenNode* w) { return stressOf(p, w) > 0; }, true) ||
        pick([&](TokenNode* w) { return stressOf(p, w) >= 0 && !strAnnotated(p, w); }, true) ||
        pick([&](TokenNode* w) { return !strAnnotated(p, w); }, true))
      return kProcSuccess;
    // Reached when the phrase has no words, or when each one is annotated for stress and has no
    // level above 0. Setting the tone to none makes setWordAccents stop early, except in module 3.
    setSpan(p, a, b);
    setEnumFieldInSpan(p, kStreamIntonPhr, kNucTone, kToneNone, 0);
    return kProcSuccess;
  });
}

int findPhraseNucleus(RuleProgram& p, MarkCell& a, MarkCell& b, MarkCell& nucStart, MarkCell& nucEnd) {
  return textProcedure(p, [&](RuleFrame&) {
    if (!moduleIs(p, {3}) && toneless(toneOf(p, a))) return kProcFailure;
    std::vector<TokenNode*> words = phraseWords(p, a, b);
    // Works on local marks that start at the last word, or at a when there are no words, so the
    // result is usable even if markNucleusStress finds no nucleus.
    MarkCell start = words.empty() ? a : markAt(p, words.back()->start), end = b;
    markNucleusStress(p, a, b, start, end);
    nucStart = start;
    nucEnd = end;
    return kProcSuccess;
  });
}

// Tests the tone again because markNucleusStress may have set it to none since the last step.
// Apart from module 3, a toneless phrase ends here.
int setWordAccents(RuleProgram& p, MarkCell& a, MarkCell& b, MarkCell& nucStart, MarkCell& nucEnd) {
  return textProcedure(p, [&](RuleFrame&) {
    if (!moduleIs(p, {3}) && toneless(toneOf(p, a))) return kProcFailure;
    TokenNode* nucleus = tokenRight(at(p, nucStart), kStreamWord);
    if (!nucleus) return kProcSuccess;
    SyncNode* phraseStart = at(p, a);
    // 2. Stress before the nucleus (W1 and W2 inside the phrase).
    TokenNode* w1 = wordDirectlyBefore(p, nucleus, phraseStart);
    TokenNode* w2 = wordDirectlyBefore(p, w1, phraseStart);
    if (stressOf(p, nucleus) > 5) {
      TokenNode* set = nullptr;
      // With a nucleus at 6, W1 at 0 and W2 at 2, W2 is set to stressFloor; with W1 at 3 it is W1
      // instead. A W2 at 5 or more is left alone and W1 is used.
      if (w1 && w2 && stressOf(p, w1) <= 0 && stressOf(p, w2) < 5) set = w2;
      else if (w1 && stressOf(p, w1) < 5) set = w1;
      if (set) {
        setStress(p, set, p.stressFloor.value);
        if (stressOf(p, nucleus) > 6) {
          // For a nucleus above 6 the cap runs on leftwards until a word at 5 or more, a missing
          // direct neighbour or the phrase start. A word with no word to its left is passed over.
          for (TokenNode* w = set; w && stressOf(p, w) < 5; w = wordDirectlyBefore(p, w, phraseStart))
            if (tokenLeft(w->start, kStreamWord)) capStress(p, w, p.stressFloor.value);
        }
      }
    }
    const std::int32_t t = fieldOf(p, phraseOf(p, a), kPhraseType);
    if (!moduleIs(p, {9}) && w1 && stressOf(p, w1) > 0 &&
        (t == names::value<"inton_phr", "type", "?"> || t == names::value<"inton_phr", "type", "??">))
      setStress(p, w1, p.stressFloor.value);
    // 3. The word-class rule gives the stressed words their break priorities.
    if (moduleIs(p, {1, 3, 5, 2, 7, 9})) wordclass::invokeSetBreakPriority(p, a, b, nucStart, nucEnd);
    // 4, 5. The nuclear tone becomes the nucleus's accent value unless an annotation gave it one.
    if (Word(p, nucleus).is<"annot", "acc", "str_acc">()) return kProcSuccess;
    const std::int32_t tone = toneOf(p, a);
    // Only tones from 0 up to the one before smH have an accent value with the same number; others
    // leave the word's accent as it is.
    if (tone < 0 || tone >= kToneSmH) return kProcSuccess;
    MarkCell from = markAt(p, nucleus->start), to = markAt(p, nucleus->end);
    setSpan(p, from, to);
    // The tones H, L, LSH, LHS, HSL, HLS and the accent values h, l, lsh, lhs, hsl, hls share their order.
    setEnumFieldInSpan(p, kStreamWord, kWordAccValu, tone, 0);
    return kProcSuccess;
  });
}

// The results of the steps are not checked. When findPhraseNucleus refuses a toneless phrase, the
// nucleus marks stay unset, but setWordAccents makes the same test before it reads them. Keep the
// two tests alike.
int annotatePhraseWords(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    MarkCell nucStart, nucEnd;
    setPhraseStress(p, a, b);
    findPhraseNucleus(p, a, b, nucStart, nucEnd);
    setWordAccents(p, a, b, nucStart, nucEnd);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
