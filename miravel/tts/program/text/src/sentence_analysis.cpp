// Sentence and phrase analysis: sentence bounds, phrase breaks, phrase types and tones, pauses.
#include "miravel/tts/program/text/sentence_analysis.h"

#include <cstdlib>

#include "miravel/tts/program/text/guarded_invocations.h"
#include "miravel/tts/program/text/phrase_stress.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/program/text/text_tests.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/program/wordclass/services.h"
#include "text_chart.h"

namespace miravel::tts {
using namespace textchart;

namespace {

using chart::kPhoneDuration;
using chart::kPhoneManner;
using chart::kPhraseBoundTone;
using chart::kWordBrkPriority;

constexpr int fPhrTone = names::field<"inton_phr", "phr_tone">;
constexpr int fBkIndex = names::field<"inton_phr", "bk_index">;
constexpr int fWindSize = names::field<"inton_phr", "wind_size">;
using chart::kWordName;
template <names::Name V>
constexpr int type = names::value<"inton_phr", "type", V>;
template <names::Name V>
constexpr int nucTone = names::value<"inton_phr", "nuc_tone", V>;
constexpr int kPhrLow = names::value<"inton_phr", "phr_tone", "l">;
constexpr int kPhrHigh = names::value<"inton_phr", "phr_tone", "h">;
constexpr int kBoundLow = names::value<"inton_phr", "bound_tone", "lb">;
constexpr int kBoundHigh = names::value<"inton_phr", "bound_tone", "hb">;
constexpr int kPause = keys::phone("#");
// A pause phone with this manner comes from an inline annotation. setPauseDuration leaves its
// length alone, and insertBoundaryPause puts no second pause beside it.
constexpr int kMannerAp = names::value<"phone", "manner_of_artic", "AP">;

// phraseTemplate's fields: what the next insertPhraseToken puts into the chart.
std::int32_t templateField(const RuleProgram& p, int f) {
  return fieldGet(p.stream(kStreamIntonPhr), f, p.phraseTemplate.rec);
}
void setTemplateField(RuleProgram& p, int f, std::int32_t v) {
  // The old template is saved before the write while an undo is active, so template writes in this
  // file's rules go through this helper instead of calling fieldSet themselves.
  if (p.cursorBlock->undo) ruleSaveValue(p, p.phraseTemplate);
  fieldSet(p.stream(kStreamIntonPhr), f, p.phraseTemplate.rec, v);
}

// The class that the punctuation rules left for the mark being handled: 1 for a comma or clause
// boundary, 3 and 4 for a question or exclamation that does not end the sentence, 12 for a
// semicolon, 13 for a period or colon, 14 to 17 for sentence-ending question and exclamation
// marks. Tests such as >= 11 and >= 13 depend on this numbering.
int punct(const RuleProgram& p) { return p.punctClass.value; }

// The next boundary of inton_phr right of n (n itself excluded).
SyncNode* nextBoundary(RuleProgram& p, SyncNode* n) {
  if (!n) return nullptr;
  // A node already in the stream has to be stepped off with chartNext. For a node outside the
  // stream the first aligned node on the right cannot be n itself. A null n gives null, which ends
  // the callers' walks.
  if (n->takesPart(kStreamIntonPhr)) return chartNext(p, n, kStreamIntonPhr);
  return alignedRight(p, n, kStreamIntonPhr);
}

int wordsInSpan(RuleProgram& p, SyncNode* a, SyncNode* b) {
  ShortCell n;
  MarkCell x = markAt(p, a), y = markAt(p, b);
  countWordsInSpan(p, x, y, n);
  return n.value;
}

}  // namespace

// --- phrase templates and break state -----------------------------------------------------------------

int selectPhraseTemplate(RuleProgram& p, ShortCell& which) {
  // Loading a template overwrites the whole record and puts the pause back to 150 ms. Types, tones
  // and pauses for a phrase must therefore be set after this call, or they are lost.
  return textProcedure(p, [&](RuleFrame&) {
    putShort(p, p.pauseDuration, p.pause150Ms.value);
    assignValue(p, p.phraseTemplate, which.value == 1 ? p.commaPhraseTemplate : p.plainPhraseTemplate);
    return kProcSuccess;
  });
}

// Runs once a phrase token is in the chart and readies the state for the next one. What was put
// into nextBreakType while one phrase was made becomes the breakType of the phrase after it, and
// the comma template is loaded as the default.
int advanceBreakState(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    // Field 0 holds the number just given to the phrase. It has to be read before
    // selectPhraseTemplate replaces the record below.
    putShort(p, p.lastPhraseNumber, templateField(p, 0));
    putShort(p, p.breakType, p.nextBreakType.value);
    putShort(p, p.nextBreakType, 0);
    ShortCell comma(1);
    selectPhraseTemplate(p, comma);
    return kProcSuccess;
  });
}

// Changes the length of a pause that is already in the chart and ends at the boundary. It inserts
// nothing: with no such pause, or with an annotated one, it leaves the chart as it is and still
// succeeds.
int setPauseDuration(RuleProgram& p, MarkCell& boundary, ShortCell& ms) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, boundary);
    if (!n || !n->takesPart(kStreamPhone)) return kProcSuccess;
    // The pause must end at a sync node directly left of the boundary in the phone stream. If a
    // phone token lies there instead, there is no pause to adjust.
    ChartNode* left = n->back[kStreamPhone];
    if (!left || !left->isSync) return kProcSuccess;
    TokenNode* pause = tokenEndingAt(asSync(left), kStreamPhone);
    if (!pause || keyOf(p, pause) != kPause || fieldOf(p, pause, kPhoneManner) == kMannerAp) return kProcSuccess;
    MarkCell a = markAt(p, pause->start), b = markAt(p, pause->end);
    setSpan(p, a, b);
    setShortFieldInSpan(p, kStreamPhone, kPhoneDuration, ms.value, 0);
    return kProcSuccess;
  });
}

// Puts one pause phone over c..d with the length in pauseDuration. Callers choose that length
// beforehand; a length of 0 means no pause.
int insertBoundaryPause(RuleProgram& p, MarkCell& c, MarkCell& d) {
  return textProcedure(p, [&](RuleFrame&) {
    if (p.pauseDuration.value == 0) return kProcSuccess;
    // A pause an inline annotation wrote at the boundary stands for this one. Only pauses have phones yet,
    // so the phone before d may lie words back: a pause written further back in the phrase does not count.
    TokenNode* before = tokenLeft(at(p, d), kStreamPhone);
    TokenNode* lastWord = tokenLeft(alignedLeft(p, at(p, d), kStreamWord), kStreamWord);
    // The annotated pause counts if it does not end before the last word ends. With the word
    // ending at node 8 and the pause at node 5, the pause lies further back and a new one is still
    // inserted.
    const bool annotated = before && keyOf(p, before) == kPause && fieldOf(p, before, kPhoneManner) == kMannerAp &&
                           !(lastWord && chartPrecedes(p, before->end, lastWord->end));
    // Marks without a node, or both on the same node, leave no room for a phone.
    // insertCommaPhraseBreak relies on this when it finds no comma and passes its marks unset.
    if (!annotated && markNode(p, c) && markNode(p, d) && markNode(p, c) != markNode(p, d)) {
      static constexpr std::uint8_t kPausePhone[] = {kPause};
      setSpan(p, c, d);
      if (replaceKeys(p, kStreamPhone, 1, kPausePhone, 0) == 0)
        setShortFieldInSpan(p, kStreamPhone, kPhoneDuration, p.pauseDuration.value, 0);
    }
    // A special length such as 50 or 400 ms holds for one boundary, so the default is restored
    // here.
    putShort(p, p.pauseDuration, p.pause150Ms.value);
    return kProcSuccess;
  });
}

// Writes the phrase token over a..b and its pause over c..d. The template must be complete by now,
// because its contents go into the chart here and advanceBreakState then reloads it for the next
// phrase.
int insertPhraseToken(RuleProgram& p, MarkCell& a, MarkCell& b, MarkCell& c, MarkCell& d) {
  return textProcedure(p, [&](RuleFrame&) {
    // Phrases are numbered in order of insertion: with lastPhraseNumber at 2 this one gets 3,
    // which advanceBreakState then stores as the last number.
    setTemplateField(p, 0, p.lastPhraseNumber.value + 1);
    setSpan(p, a, b);
    insertValueToken(p, kStreamIntonPhr, p.phraseTemplate, 0);
    insertBoundaryPause(p, c, d);
    advanceBreakState(p);
    return kProcSuccess;
  });
}

// --- tones --------------------------------------------------------------------------------------------

int setWindowSize(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    // A size already in the template wins. The phrase type must be set before this call, since the
    // size is chosen from it; types other than the three below keep 0.
    if (templateField(p, fWindSize) != 0) return kProcSuccess;
    const std::int32_t t = templateField(p, kPhraseType);
    if (t == type<"??">) setTemplateField(p, fWindSize, 7);
    else if (t == type<"!">) setTemplateField(p, fWindSize, 8);
    else if (t == type<"!!">) setTemplateField(p, fWindSize, 10);
    return kProcSuccess;
  });
}

int setYesNoQuestionType(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    setTemplateField(p, kPhraseType, punct(p) == 15 ? type<"??"> : type<"?">);
    if (!moduleIs(p, {5})) setTemplateField(p, kNucTone, nucTone<"L">);
    setTemplateField(p, kPhraseBoundTone, kBoundHigh);
    setTemplateField(p, fPhrTone, kPhrHigh);
    setWindowSize(p);
    return kProcSuccess;
  });
}

// Fails for classes other than 4, 16 and 17 so that setFinalPhraseIntonation can go on to the
// semicolon. A mixed mark of class 15 does not get here from there, as the question rule has
// already taken it.
int setExclamationType(RuleProgram& p, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    const int c = punct(p);
    if (c == 16 || c == 4) setTemplateField(p, kPhraseType, type<"!">);
    else if (c == 17) setTemplateField(p, kPhraseType, type<"!!">);
    else return kProcFailure;
    setWindowSize(p);
    // Class 4 is an exclamation mark inside a sentence that goes on, as in "Stop!" he said. If it
    // closes a quotation, the pause shrinks to 50 ms and the phrase that follows gets break type
    // 1.
    if (c == 4 && testQuotedSentence(p, b) == kProcSuccess) {
      putShort(p, p.nextBreakType, 1);
      putShort(p, p.pauseDuration, p.pause50Ms.value);
    }
    return kProcSuccess;
  });
}

int setSemicolonType(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    if (punct(p) == 12) {
      setTemplateField(p, kPhraseType, type<";">);
      putShort(p, p.pauseDuration, p.pause250Ms.value);
    }
    return kProcSuccess;
  });
}

int setUnitEndIndex(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    // Only classes from 13 up close a unit with the long pause and index 2. A semicolon, class 12,
    // also opens a unit in runSentenceAnnotation, but it stays below this limit and keeps its 250
    // ms.
    if (p.unitOpenFlag.value == 1 && punct(p) >= 13) {
      putShort(p, p.pauseDuration, p.pause400Ms.value);
      setTemplateField(p, fBkIndex, 2);
    }
    return kProcSuccess;
  });
}

// Shapes the tones of the phrase being built according to how the phrase before it ended. It must
// run before insertPhraseToken, which copies the template into the chart.
int applyBreakTypeTones(RuleProgram& p, MarkCell& a) {
  return textProcedure(p, [&](RuleFrame&) {
    const int t = p.breakType.value;
    // The type is used up at once, so it cannot colour a later phrase.
    putShort(p, p.breakType, 0);
    // A long tail: a is a word node and at least seven word tokens follow it.
    auto longTail = [&] {
      SyncNode* n = at(p, a);
      if (!n || !n->takesPart(kStreamWord)) return false;
      int words = 0;
      // The count stops at seven, so a long text costs no more than a short one. It runs to the
      // end of the word stream, not to the end of the phrase: with six words after a the tail is
      // short, with seven it is long.
      for (TokenNode* w = tokenRight(n, kStreamWord); w && words < 7; w = tokenRight(w->end, kStreamWord)) ++words;
      return words >= 7;
    };
    switch (t) {
      case 1:
        if (moduleIs(p, {1}) && !longTail()) {
          setTemplateField(p, kNucTone, nucTone<"noneZero">);
          setTemplateField(p, kPhraseBoundTone, kBoundHigh);
        }
        break;
      case 2: setTemplateField(p, kNucTone, nucTone<"noneZero">); break;
      case 4:
        // This value stands when the tail is long; the short tail replaces it below and adds the
        // high tones.
        setTemplateField(p, kNucTone, nucTone<"none">);
        if (!longTail()) {
          setTemplateField(p, kNucTone, nucTone<"noneZero">);
          setTemplateField(p, fPhrTone, kPhrHigh);
          setTemplateField(p, kPhraseBoundTone, kBoundHigh);
        }
        break;
      case 3:
        if (!moduleIs(p, {6, 3})) {
          setTemplateField(p, kNucTone, nucTone<"none">);
          setTemplateField(p, kPhraseBoundTone, kBoundHigh);
        }
        break;
      default: break;
    }
    return kProcSuccess;
  });
}

// Applies a one-time override left by punctuation rules or others. It is the last to touch the
// template in setFinalPhraseIntonation, so its values win over those of the punctuation class.
int applyIntonationOverride(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    switch (p.intonationOverride.value) {
      case 1:
        setTemplateField(p, fPhrTone, kPhrLow);
        setTemplateField(p, kPhraseBoundTone, kBoundHigh);
        break;
      case 5:
        setTemplateField(p, fPhrTone, kPhrLow);
        setTemplateField(p, kPhraseBoundTone, kBoundHigh);
        putShort(p, p.pauseDuration, p.pause50Ms.value);
        break;
      case 4:
        // Replaces the 400 ms and index 2 that setUnitEndIndex may just have written.
        putShort(p, p.pauseDuration, p.pause750Ms.value);
        setTemplateField(p, fBkIndex, 3);
        break;
      case 2:
        // Returning here skips the reset at the end, so outside module 1 the value stays set, as
        // it does for case 3.
        if (!moduleIs(p, {1})) return kProcSuccess;
        setTemplateField(p, fPhrTone, kPhrHigh);
        setTemplateField(p, kPhraseBoundTone, kBoundLow);
        break;
      case 3:
        if (!moduleIs(p, {1})) return kProcSuccess;
        setTemplateField(p, kNucTone, nucTone<"L">);
        setTemplateField(p, fPhrTone, kPhrLow);
        setTemplateField(p, kPhraseBoundTone, kBoundHigh);
        break;
      default: return kProcSuccess;  // 0, or a value no rule knows: kept
    }
    putShort(p, p.intonationOverride, 0);
    return kProcSuccess;
  });
}

// Succeeds when the comma, question or exclamation mark right of m is followed by a closing quote
// whose opening partner stands directly before the unit's first word. For "Go!" he said, x lies
// before G, the opening key is the double quote, and the key after the mark matches it. A period
// does not qualify.
int testQuotedSentence(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* x = lastSyncRight(at(p, p.unitAnchorMark), kStreamWord);
    SyncNode* n = at(p, m);
    TokenNode* mark = tokenRight(n, kStreamInp);
    if (!mark || !oneOf(keyOf(p, mark), {kComma, kQuestion, kExclamation}) || !x) return kProcFailure;
    const int quote = keyRight(p, mark->end);
    const int opening = keyLeft(p, x);
    // The inp tokens from x up to m.
    auto between = [&](auto&& test) {
      // The walk compares sync nodes, so both ends are moved to the last of several linked nodes.
      // Otherwise y could pass stop without being equal to it.
      SyncNode* stop = lastSyncRight(n, kStreamInp);
      for (SyncNode* y = lastSyncRight(x, kStreamInp); y && y != stop;) {
        TokenNode* t = tokenRight(y, kStreamInp);
        if (!t) break;
        if (!test(t)) return false;
        y = lastSyncRight(t->end, kStreamInp);
      }
      return true;
    };
    // The text between must hold no other quote of the closing kind, or the two would not belong
    // together. An apostrophe followed by a letter is taken as part of a word: the one in 'I don't
    // know,' does not spoil the match.
    bool closes = false;
    if (quote == kDoubleQuote)
      closes = opening == kDoubleQuote && between([&](TokenNode* t) { return keyOf(p, t) != kDoubleQuote; });
    else if (quote == kApostrophe)
      closes = opening == kApostrophe && between([&](TokenNode* t) {
                 return keyOf(p, t) != kApostrophe || isLetter(p, tokenRight(t->end, kStreamInp));
               });
    else if (quote == kCloseQuote)
      closes = opening == kOpenQuote && between([&](TokenNode* t) { return keyOf(p, t) != kCloseQuote; });
    return closes ? kProcSuccess : kProcFailure;
  });
}

// --- sentences ----------------------------------------------------------------------------------------

int startSentenceUnit(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    putShort(p, p.unitOpenFlag, 1);
    // The word node at or before at_ is where the spoken text ends; spaces and marks after it stay
    // outside. It becomes a phrase boundary below.
    putMark(p, p.unitStartMark, lastSyncLeft(alignedLeft(p, at(p, at_), kStreamWord), kStreamWord));
    putMark(p, p.unitAnchorMark, lastSyncRight(at(p, p.unitAnchorMark), kStreamWord));
    bindInto(p, p.unitStartMark, kStreamIntonPhr);
    // The anchor may have no node, and then there is nothing to bind.
    if (markNode(p, p.unitAnchorMark)) bindInto(p, p.unitAnchorMark, kStreamIntonPhr);
    // The unit's end: the cleanup of the chunk deletes the text up to it, and what the reader read
    // beyond it stays for the next sentence.
    assignMark(p, p.chunkInputEndMark, end);
    // The chunk end is made a node of these streams, so that text can be cut there without
    // splitting a token in one of them.
    for (int s = kStreamInp; s <= kStreamMs; ++s) bindInto(p, p.chunkInputEndMark, s);
    if (!at(p, p.chunkInputEndMark)->takesPart(kStreamCharCount)) splitCharCountToken(p, p.chunkInputEndMark);
    // The span of the unit's text, for the pronunciation text.
    assignMark(p, p.chunkTextStart, p.chartStartMark);
    assignMark(p, p.chunkTextEnd, p.chunkInputEndMark);
    // These marks still point into the text of the earlier chunk, so they are cleared for the new
    // one.
    for (MarkCell* m : {&p.countedToMark, &p.wordStartMark, &p.wordEndMark, &p.chunkStartMark})
      assignMark(p, *m, p.nullMark);
    return kProcSuccess;
  });
}

int setSentenceBounds(RuleProgram& p, MarkCell& at_) {
  return textProcedure(p, [&](RuleFrame&) {
    // Before the first sentence closes, the sentence starts at the chart start.
    SyncNode* start = at(p, p.sentenceStartMark) ? at(p, p.sentenceStartMark) : at(p, p.chartStartMark);
    // The start moves right and the end moves left to word nodes, so the sentence covers words
    // without the spaces and marks around them. Both become phrase boundaries, because the later
    // walks step from boundary to boundary and must meet them.
    putMark(p, p.sentenceStartMark, lastSyncRight(alignedRight(p, start, kStreamWord), kStreamWord));
    putMark(p, p.sentenceEndMark, lastSyncLeft(alignedLeft(p, at(p, at_), kStreamWord), kStreamWord));
    bindInto(p, p.sentenceStartMark, kStreamIntonPhr);
    bindInto(p, p.sentenceEndMark, kStreamIntonPhr);
    return kProcSuccess;
  });
}

// Takes a sentence or clause from its mark at at_..end to finished phrases. The order matters:
// bounds first, then word analysis, then breaks, then the final phrase, and stress last because it
// needs the phrase tokens. Failing in the first two checks leaves the state as it was.
int runSentenceAnnotation(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    // 1. Words must lie between the chart start and at.
    SyncNode* atWord = alignedLeft(p, at(p, at_), kStreamWord);
    SyncNode* chartStart = at(p, p.chartStartMark);
    // If at_ and the chart start meet at the same word node, no word lies between them and there
    // is nothing to phrase.
    if (!atWord || !chartStart || joinedBySyncLinks(atWord, alignedRight(p, chartStart, kStreamWord), kStreamWord))
      return kProcFailure;
    // 2. A word must follow the phrase boundary at or before at.
    SyncNode* boundary = alignedLeft(p, at(p, at_), kStreamIntonPhr);
    if (!boundary || !tokenRight(alignedRight(p, boundary, kStreamWord), kStreamWord)) return kProcFailure;
    // Classes 12 to 17 close a unit of text. Commas and marks inside a running sentence, classes
    // 1, 3 and 4, get phrases but leave the chunk marks alone.
    if (punct(p) >= 11) startSentenceUnit(p, at_, end);
    setSentenceBounds(p, at_);
    wordclass::runWordAnalysis(p);
    // Leaves the last phrase without a token and the plain template loaded; closeFinalPhrase
    // depends on both.
    placePhraseBreaks(p);
    closeFinalPhrase(p, at_, end);
    // 8. Stress and accents, phrase by phrase.
    if (!moduleIs(p, {6, 8})) {
      SyncNode* n = lastSyncRight(at(p, p.sentenceStartMark), kStreamIntonPhr);
      SyncNode* last = lastSyncRight(at(p, p.sentenceEndMark), kStreamIntonPhr);
      while (n && n != last) {
        TokenNode* phrase = tokenRight(n, kStreamIntonPhr);
        if (!phrase || reached(p, phrase->start, last)) break;
        MarkCell a = markAt(p, phrase->start), b = markAt(p, phrase->end);
        // The next start is fetched before the words are annotated, so the walk does not depend on
        // what that changes.
        SyncNode* next = lastSyncRight(phrase->end, kStreamIntonPhr);
        annotatePhraseWords(p, a, b);
        n = next;
      }
    }
    // 9. The next sentence starts after the spaces that follow. Seen from the word stream its first node
    // is where this sentence's last word ends: the phonetic rules, which run once the text phase is done,
    // find the sentence's end there.
    SyncNode* e = at(p, end);
    if (e && e->takesPart(kStreamInp)) {
      while (keyRight(p, e) == kSpace) e = afterToken(e);
      putMark(p, p.sentenceStartMark, e);
      putMark(p, p.sentenceFirstMark, lastSyncLeft(alignedLeft(p, e, kStreamWord), kStreamWord));
    }
    return kProcSuccess;
  });
}

// --- phrase breaks ------------------------------------------------------------------------------------

int countWordsInSpan(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& n) {
  // Relies on word keys being running numbers: with first key 4 and last key 6 the span has 6 - 4
  // + 1 = 3 words. In an empty span the last word lies before the first, as in 3 - 4 + 1 = 0, and
  // negative results are cut to 0. A missing word also gives 0.
  return textProcedure(p, [&](RuleFrame&) {
    TokenNode* first = tokenRight(alignedRight(p, at(p, a), kStreamWord), kStreamWord);
    TokenNode* last = tokenLeft(alignedLeft(p, at(p, b), kStreamWord), kStreamWord);
    int count = 0;
    if (first && last) count = keyOf(p, last) - keyOf(p, first) + 1;
    n.value = static_cast<std::int16_t>(count < 0 ? 0 : count);
    return kProcSuccess;
  });
}

int countPhraseWords(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& n) {
  return textProcedure(p, [&](RuleFrame&) {
    // In module 6 nothing is counted and n keeps the value the caller gave it.
    if (!moduleIs(p, {6})) countWordsInSpan(p, a, b, n);
    return kProcSuccess;
  });
}

int absoluteValue(RuleProgram& p, ShortCell& s, ShortCell& t) {
  return textProcedure(p, [&](RuleFrame&) {
    t.value = static_cast<std::int16_t>(std::abs(s.value));
    return kProcSuccess;
  });
}

// Shortens the pause already standing before this phrase to 50 ms and sets the break type for the
// phrase's own tones: 4 after a plain question, 1 after the other kinds.
int applyQuestionPause(RuleProgram& p, MarkCell& boundary, ShortCell& kind) {
  return textProcedure(p, [&](RuleFrame&) {
    ShortCell ms(p.pause50Ms.value);
    setPauseDuration(p, boundary, ms);
    putShort(p, p.breakType, kind.value == 14 ? 4 : 1);
    return kProcSuccess;
  });
}

int setQuestionBreakPause(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& kind) {
  return textProcedure(p, [&](RuleFrame&) {
    // A break type carried over from the previous phrase, for instance after a quoted question,
    // takes precedence.
    if (p.breakType.value != 0) return kProcFailure;
    ShortCell n = kind;
    if (n.value == 0) {
      TokenNode* before = tokenLeft(at(p, a), kStreamIntonPhr);
      if (!before) return kProcFailure;
      const std::int32_t t = fieldOf(p, before, kPhraseType);
      if (t == type<"?">) n.value = 14;
      else if (t == type<"!">) n.value = 16;
      else if (t == type<"wh?"> || t == type<"alt?">) n.value = 26;
      else return kProcFailure;
    }
    if (moduleIs(p, {1}) && wordclass::testIntroductoryPhrase(p, a, b, n) != kProcSuccess) return kProcFailure;
    applyQuestionPause(p, a, n);
    return kProcSuccess;
  });
}

// The result steers placePhraseBreaks: success takes the span as one phrase, failure lets
// breakLongPhrase try to divide it.
int choosePhrasePause(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    // No phrase has been numbered yet, so there is no earlier pause to adjust.
    if (p.lastPhraseNumber.value == 0) return kProcFailure;
    if (moduleIs(p, {1, 4, 2, 3}) && joinedBySyncLinks(at(p, a), at(p, p.sentenceStartMark), kStreamWord)) {
      ShortCell none(0);
      return setQuestionBreakPause(p, a, b, none);
    }
    if (!moduleIs(p, {1})) return kProcSuccess;
    return wordclass::setBreakPauseByContext(p, a, b);
  });
}

// Closes a..b as one phrase, with its pause on the last comma before b. If the span has no comma
// the marks stay unset and the phrase gets no pause.
int insertCommaPhraseBreak(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    // The next phrase starts at the first word node at or after b, so that node has to be a
    // boundary too.
    MarkCell after = markAt(p, lastSyncRight(alignedRight(p, at(p, b), kStreamWord), kStreamWord));
    bindInto(p, after, kStreamIntonPhr);
    // The comma is looked for back to the phrase start only; no pause lands in an earlier phrase.
    MarkCell commaStart, commaEnd;
    SyncNode* stop = lastSyncRight(alignedRight(p, at(p, a), kStreamInp), kStreamInp);
    for (SyncNode* n = alignedLeft(p, at(p, after), kStreamInp); n && n != stop;) {
      TokenNode* t = tokenLeft(n, kStreamInp);
      if (!t || reached(p, stop, t->start)) break;
      if (keyOf(p, t) == kComma) {
        setMarkNode(p, commaStart, t->start);
        setMarkNode(p, commaEnd, t->end);
        break;
      }
      n = t->start;
    }
    // The tones must be in the template before insertPhraseToken uses it.
    applyBreakTypeTones(p, a);
    insertPhraseToken(p, a, b, commaStart, commaEnd);
    return kProcSuccess;
  });
}

int breakAtClauseComma(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    if (!moduleIs(p, {1, 3, 4}) || testQuotedSentence(p, b) != kProcSuccess) return kProcFailure;
    if (!moduleIs(p, {3})) putShort(p, p.nextBreakType, 1);
    putShort(p, p.pauseDuration, p.pause50Ms.value);
    insertCommaPhraseBreak(p, a, b);
    return kProcSuccess;
  });
}

// Gives the least number of words that must lie before and after a new break. Later passes ask for
// more, so weaker break points need longer stretches around them. For passes 2 to 4 in module 2
// the cells keep the caller's values.
int breakPassThresholds(RuleProgram& p, ShortCell& pass, ShortCell& before, ShortCell& after) {
  return textProcedure(p, [&](RuleFrame&) {
    switch (pass.value) {
      case 1:
        // One word before is the minimum that keeps a break off a word already standing at a
        // boundary, since that word counts 0 before it.
        before.value = 1;
        after.value = 0;
        break;
      case 2:
        if (!moduleIs(p, {2})) {
          before.value = p.passTwoMinBefore.value;
          after.value = p.passTwoMinAfter.value;
        }
        break;
      case 3:
        if (!moduleIs(p, {2})) {
          before.value = 4;
          after.value = 5;
        }
        break;
      case 4:
        if (!moduleIs(p, {2})) {
          before.value = 6;
          after.value = 6;
        }
        break;
      default: break;
    }
    return kProcSuccess;
  });
}

// Marks candidate words with a priority but places no boundary; breakPhraseByPriority does that
// afterwards. The largest absolute priority found becomes the number of passes it needs.
int breakPhraseAtCoordination(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& largest) {
  return textProcedure(p, [&](RuleFrame&) {
    // The walk starts with no neighbour marks left from elsewhere.
    text::clearNeighbourMarks(p);
    const int n = wordsInSpan(p, at(p, a), at(p, b));
    if (n <= 1) return kProcFailure;
    int found = 0;
    // The words are gathered first, so writing their fields in the second loop cannot disturb the
    // walk over the stream.
    std::vector<TokenNode*> words;
    forEachWord(p, at(p, a), at(p, b), [&](TokenNode* w) {
      words.push_back(w);
      return true;
    });
    for (TokenNode* w : words) {
      MarkCell ws = markAt(p, w->start), we = markAt(p, w->end);
      // A word after a hyphen is no candidate; nor one after another word of its input piece.
      SyncNode* s = w->start;
      TokenNode* before = tokenLeft(s, kStreamInp);
      // One space is looked through, so a hyphen set off by a space counts as well.
      if (before && keyOf(p, before) == kSpace) before = tokenLeft(before->start, kStreamInp);
      if (keyLeft(p, s) == kHyphen || (before && keyOf(p, before) == kHyphen)) continue;
      MarkCell probe = ws;
      if (testWordAtPosition(p, probe) == kProcSuccess) continue;
      ShortCell priority(0);
      if (invokeTestCoordinationBreak(p, ws, we, priority) != kProcSuccess) {
        // The adjective test is tried only in a span that is long enough and where enough words
        // remain from w on.
        if (n < p.coordinationWordLimit.value || wordsInSpan(p, w->start, at(p, b)) < p.coordinationMinWords.value)
          continue;
        invokeTestAdjectivePhraseBreak(p, ws, we, priority);
      }
      if (priority.value != 0) {
        MarkCell from = markAt(p, w->start), to = markAt(p, w->end);
        setSpan(p, from, to);
        setShortFieldInSpan(p, kStreamWord, kWordBrkPriority, priority.value, 0);
        found = std::max(found, std::abs(static_cast<int>(priority.value)));
      }
    }
    largest.value = static_cast<std::int16_t>(found);
    return found == 0 ? kProcFailure : kProcSuccess;
  });
}

int setPriorityPhraseTones(RuleProgram& p, MarkCell& a, MarkCell&) {
  return textProcedure(p, [&](RuleFrame&) {
    // Set first, so that a break type can still replace the tone in the next call.
    if (moduleIs(p, {1})) setTemplateField(p, kPhraseBoundTone, kBoundHigh);
    applyBreakTypeTones(p, a);
    return kProcSuccess;
  });
}

int closePriorityPhrase(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    // The token ends at the last word node at or before b, which keeps the space before the next
    // word out of the phrase.
    MarkCell x = markAt(p, lastSyncLeft(alignedLeft(p, at(p, b), kStreamWord), kStreamWord));
    bindInto(p, x, kStreamIntonPhr);
    bindInto(p, b, kStreamIntonPhr);
    setPriorityPhraseTones(p, a, b);
    // Two gap characters before b give the pause phone a place of its own.
    MarkCell p1, p2;
    if (p.pauseDuration.value > 0) insertPausePlace(p, b, p1, p2);
    insertPhraseToken(p, a, x, p2, p1);
    return kProcSuccess;
  });
}

// Pass k handles the words whose priority is k or -k, so low numbers are placed first. Later
// passes measure their distances from the boundaries set earlier. In pass 3 outside module 2, with
// 4 words needed before and 5 after, a ten-word span can break at its fifth word (4 before, 6 from
// there on) but not at its seventh, which has only 4 left.
int breakPhraseByPriority(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& passes) {
  return textProcedure(p, [&](RuleFrame&) {
    const int n = std::min<int>(passes.value, p.maxBreakPasses.value);
    int added = 0;
    for (int k = 1; k <= n; ++k) {
      ShortCell pass(static_cast<std::int16_t>(k)), needBefore, needAfter;
      breakPassThresholds(p, pass, needBefore, needAfter);
      std::vector<TokenNode*> words;
      forEachWord(p, at(p, a), at(p, b), [&](TokenNode* w) {
        words.push_back(w);
        return true;
      });
      for (TokenNode* w : words) {
        const int priority = Word(p, w).field<"brk_priority">();
        if (priority == 0 || std::abs(priority) != k) continue;
        // The word before, when it has a priority of this pass or lower, keeps the boundary off.
        TokenNode* prev = tokenLeft(w->start, kStreamWord);
        if (prev && !reached(p, at(p, a), prev->end)) {
          const int pp = Word(p, prev).field<"brk_priority">();
          if (pp != 0 && std::abs(pp) <= k) continue;
        }
        SyncNode* left = alignedLeft(p, w->start, kStreamIntonPhr);
        ShortCell before, after;
        MarkCell l = markAt(p, left), ws = markAt(p, w->start);
        countPhraseWords(p, l, ws, before);  // the words from the boundary up to w, w not counted
        if (needBefore.value > before.value) continue;
        if (needAfter.value != 0) {
          // The count after the break includes w itself and runs to the nearest boundary, which
          // may be one set in an earlier pass.
          SyncNode* right =
              w->start->takesPart(kStreamIntonPhr) ? w->start : alignedRight(p, w->start, kStreamIntonPhr);
          MarkCell r = markAt(p, right);
          countPhraseWords(p, ws, r, after);
          if (needAfter.value > after.value) continue;
        }
        bindInto(p, ws, kStreamIntonPhr);
        ++added;
      }
    }
    if (added == 0) return kProcSuccess;
    // The first `added` phrases of the span each get their token.
    SyncNode* start = at(p, a);
    // Two added boundaries cut the span into three pieces. The first two get tokens here; a is
    // moved to the start of the third, which the caller closes as usual.
    for (int i = 0; i < added && start; ++i) {
      SyncNode* end = nextBoundary(p, start);
      if (!end || reached(p, end, at(p, b))) break;
      MarkCell s = markAt(p, start), e = markAt(p, end);
      closePriorityPhrase(p, s, e);
      start = end;
      setMarkNode(p, a, start);
    }
    return kProcSuccess;
  });
}

int breakLongPhrase(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    if (p.phrasingFlag.value == 0) return kProcSuccess;
    ShortCell largest;
    if (breakPhraseAtCoordination(p, a, b, largest) == kProcSuccess) breakPhraseByPriority(p, a, b, largest);
    // Done whether or not a break was placed, so that the context marks do not reach the next
    // phrase.
    text::clearWordContextMarks(p);
    return kProcSuccess;
  });
}

int pruneCommaBreaks(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    if (p.phrasingFlag.value == 0) return kProcSuccess;
    // The walk starts with no neighbour marks left from elsewhere.
    text::clearNeighbourMarks(p);
    SyncNode* end = at(p, p.sentenceEndMark);
    SyncNode* n = nextBoundary(p, at(p, p.sentenceStartMark));
    while (n && !reached(p, n, end)) {
      // The call below may take n out of the phrase stream, and then stepping on from n would be
      // unreliable. The neighbour fetched beforehand carries the walk on in that case.
      SyncNode* next = nextBoundary(p, n);
      MarkCell m = markAt(p, n);
      invokeRemoveUnwantedPhraseBreaks(p, m);
      n = n->takesPart(kStreamIntonPhr) ? nextBoundary(p, n) : next;
    }
    // The sentence end is handed over only if the walk landed exactly on it.
    if (n == end) {
      MarkCell m = markAt(p, n);
      invokeRemoveUnwantedPhraseBreaks(p, m);
    }
    return kProcSuccess;
  });
}

// Goes through the sentence from comma boundary to comma boundary and closes the phrases up to the
// last one. That one stays open because its tones depend on the mark at the sentence end.
int placePhraseBreaks(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    pruneCommaBreaks(p);
    SyncNode* end = at(p, p.sentenceEndMark);
    MarkCell a = p.sentenceStartMark;
    while (at(p, a)) {
      SyncNode* bn = nextBoundary(p, at(p, a));
      if (!bn) break;
      MarkCell b = markAt(p, bn);
      const bool last = reached(p, bn, end);
      if (choosePhrasePause(p, a, b) == kProcSuccess) {
        // The last span gets no comma phrase; closeFinalPhrase writes its token.
        if (last) break;
        insertCommaPhraseBreak(p, a, b);
      } else {
        // May move a forward past the pieces it has closed, so the calls below deal with what is
        // left.
        breakLongPhrase(p, a, b);
        if (last) break;
        if (breakAtClauseComma(p, a, b) != kProcSuccess && invokeBreakBeforeClause(p, a, b) != kProcSuccess)
          insertCommaPhraseBreak(p, a, b);
      }
      // Must land on the boundary that the next round's phrase starts from; without a further word
      // node a becomes null and the loop ends.
      setMarkNode(p, a, lastSyncRight(alignedRight(p, at(p, b), kStreamWord), kStreamWord));
    }
    // Each inserted phrase leaves the comma template loaded, which would give the final phrase the
    // wrong starting values.
    ShortCell plain(0);
    selectPhraseTemplate(p, plain);
    return kProcSuccess;
  });
}

// --- the final phrase ---------------------------------------------------------------------------------

int setQuestionIntonation(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    const int c = punct(p);
    if (c != 14 && c != 15 && c != 3) return kProcFailure;
    enum { kNone, kWh, kAlt } q = kNone;
    if (!moduleIs(p, {6})) {
      // The wh test comes first, so a phrase that would pass both tests counts as a wh question.
      auto test = [&](MarkCell& from) {
        if (invokeTestWhQuestion(p, from, b) == kProcSuccess) return kWh;
        if (invokeTestAlternativeQuestion(p, from, b) == kProcSuccess) return kAlt;
        return kNone;
      };
      q = test(a);
      // The question word may stand in an earlier phrase, so the test is repeated from the
      // sentence start. That is skipped when the phrase begins there, since it would give the same
      // result.
      if (q == kNone && !joinedBySyncLinks(at(p, a), at(p, p.sentenceStartMark), kStreamWord))
        q = test(p.sentenceStartMark);
    }
    if (q == kWh) setTemplateField(p, kPhraseType, type<"wh?">);
    else if (q == kAlt) setTemplateField(p, kPhraseType, type<"alt?">);
    else setYesNoQuestionType(p);
    // Class 3 is a question mark in a sentence that goes on, as in "Are you coming?" she asked.
    // The words after a yes/no question get break type 4, those after the other kinds type 1.
    if (c == 3 && testQuotedSentence(p, b) == kProcSuccess) {
      putShort(p, p.nextBreakType, q == kNone ? 4 : 1);
      putShort(p, p.pauseDuration, p.pause50Ms.value);
    }
    return kProcSuccess;
  });
}

int setFinalPhraseIntonation(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    // Class 13 needs no change, as the plain template already describes a statement.
    if (punct(p) == 13) {
    } else if (punct(p) == 1) {
      ShortCell comma(1);
      // Replaces the plain template left by placePhraseBreaks, so it has to come before the
      // setters below.
      selectPhraseTemplate(p, comma);
    } else if (setQuestionIntonation(p, a, b) != kProcSuccess && setExclamationType(p, b) != kProcSuccess) {
      setSemicolonType(p);
    }
    // These three run in order of rising precedence: the unit end replaces the pause of the type
    // rules, and the override comes last and can replace both.
    setUnitEndIndex(p);
    applyBreakTypeTones(p, a);
    applyIntonationOverride(p);
    // Cleared after the rules above have read it, so that the next sentence does not inherit this
    // mark.
    putShort(p, p.punctClass, 0);
    return kProcSuccess;
  });
}

int closeFinalPhrase(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    // The final phrase starts at the boundary before the sentence end, which may be one that
    // breakPhraseByPriority added. Without an earlier boundary it starts with the sentence.
    MarkCell l = markAt(p, chartPrev(p, at(p, p.sentenceEndMark), kStreamIntonPhr));
    if (!markNode(p, l)) l = p.sentenceStartMark;
    setFinalPhraseIntonation(p, l, p.sentenceEndMark);
    // The token covers the words, while the pause goes over at_..end, the stretch of the closing
    // mark.
    insertPhraseToken(p, l, p.sentenceEndMark, at_, end);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
