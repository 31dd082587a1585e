// The text-phase driver: the character rules position by position, word tokens, sentence ends.
#include "miravel/tts/program/text/text_phase.h"

#include "miravel/tts/program/text/input_reading.h"
#include "miravel/tts/program/text/letters.h"
#include "miravel/tts/program/text/punctuation.h"
#include "miravel/tts/program/text/sentence_analysis.h"
#include "miravel/tts/program/text/services.h"
#include "text_chart.h"

namespace miravel::tts {
using namespace textchart;

namespace {

// The limit keeps rules that go on rewriting the same text from holding runTextPhase at one
// position for ever.
constexpr int kMaxRehandling = 16;
constexpr int kWordStreams[] = {kStreamPhone, kStreamMorph, kStreamWord, kStreamKlatt, kStreamSyllable, kStreamMs};

std::int32_t wordDefault(const RuleProgram& p, int f) { return fieldGet(p.stream(kStreamWord), f, p.wordDefaults.rec); }

using chart::kWordCategory;
using chart::kWordSubcat;

// The character rules in the driver's order. Each answers 0 with `end` set when it handled the text at
// `at`. kRehandle: the rule rewrote the text at `at`, which is then handled again.
enum class Outcome { Handled, Rehandle, NotHere };

// The rule numbers are the order of trial, so an earlier rule takes the text before a later one
// sees it.
Outcome tryRule(RuleProgram& p, int rule, MarkCell& at_, MarkCell& end) {
  auto handled = [](int r) { return r == kProcSuccess ? Outcome::Handled : Outcome::NotHere; };
  // Where a rule rewrites the text, the end it reports is dropped, since the position is handled
  // again from the start.
  MarkCell scratch;
  switch (rule) {
    case 0: return handled(text::processInlineAnnotation(p, at_, end));
    case 1: return handled(handleEllipsis(p, at_, end));
    case 2: return text::spellDotAndStar(p, at_, scratch) == kProcSuccess ? Outcome::Rehandle : Outcome::NotHere;
    case 3: return handled(text::spellWordInSpellMode(p, at_, end));
    case 4: return handled(text::handlePhoneticInput(p, at_, end));
    case 5: return text::replaceWordByDictionary(p, at_) == kProcSuccess ? Outcome::Rehandle : Outcome::NotHere;
    case 6: return handled(handlePunctuation(p, at_, end));
    case 7: return handled(handleParentheses(p, at_, end));
    case 8: return handled(handleApostrophe(p, at_, end));
    case 9: return handled(handleLetters(p, at_, end));
    case 10: return handled(text::processDigitString(p, at_, end));
    case 11: return handled(text::handleDashes(p, at_, end));
    case 12: return handled(text::handleSlash(p, at_, end));
    case 13: return handled(text::handleQuotes(p, at_, end));
    case 14: return handled(text::handleInvertedMarks(p, at_, end));
    case 15: return handled(text::handleBrackets(p, at_, end));
    case 16: return handled(text::handleAtSign(p, at_, end));
    default: return handled(text::handleCurrency(p, at_, end));
  }
}
// One more than the highest case above, with currency as number 17 under default. A new rule needs
// both its case and a higher count, or the loop in runTextPhase does not reach it.
constexpr int kRuleCount = 18;

}  // namespace

int resetPositionState(RuleProgram& p, MarkCell&) {
  return textProcedure(p, [&](RuleFrame&) {
    // The request is saved before the loop below clears it. A position that asked for no words
    // leaves lastWordRequest alone, so it holds the last request that was not 0.
    if (p.wordRequest.value != 0) putShort(p, p.lastWordRequest, p.wordRequest.value);
    for (ShortCell* v :
         {&p.wordRequest, &p.punctClass, &p.abbreviationPeriodRole, &p.rangeContextFlag, &p.abbreviationKeyRestored,
          &p.letterRunLength, &p.numberReadingMode, &p.digitsRemaining, &p.numberWasOne, &p.integerIsOne})
      putShort(p, *v, 0);
    return kProcSuccess;
  });
}

// The two tokens left of the position are looked at, not those to its right. In a run of spaces
// the pair shrinks to one after the second space and again after the third, so one remains. A
// middle node that is also on the character count stream keeps both spaces.
int collapseDoubleSpace(RuleProgram& p, MarkCell& at_) {
  return textProcedure(p, [&](RuleFrame&) {
    TokenNode* second = tokenLeft(at(p, at_), kStreamInp);
    TokenNode* first = second ? tokenLeft(second->start, kStreamInp) : nullptr;
    if (!first || keyOf(p, first) != kSpace || keyOf(p, second) != kSpace || second->start->takesPart(kStreamCharCount))
      return kProcSuccess;
    static constexpr std::uint8_t kOneSpace[] = {kSpace};
    MarkCell a = markAt(p, first->start), b = markAt(p, second->end);
    setSpan(p, a, b);
    replaceKeys(p, kStreamInp, 1, kOneSpace, 0);
    return kProcSuccess;
  });
}

// One space is passed per call. No words are requested on the way, so runTextPhase builds none for
// it.
int skipSpace(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    TokenNode* t = tokenRight(at(p, at_), kStreamInp);
    if (!t || keyOf(p, t) != kSpace) return kProcFailure;
    setMarkNode(p, end, t->end);
    return kProcSuccess;
  });
}

// Walks back from end to start along the inp stream and drops the pending mark when it meets that
// node. Both ends count as passed, because the comparison with pending comes before the one with
// stop. A mark further left or right stays pending.
int clearPassedBoundaryMark(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* pending = at(p, p.pendingBoundaryMark);
    if (!pending) return kProcSuccess;
    SyncNode* stop = lastSyncLeft(at(p, start), kStreamInp);
    for (SyncNode* n = at(p, end); n;) {
      if (n == pending) {
        assignMark(p, p.pendingBoundaryMark, p.nullMark);
        break;
      }
      if (n == stop) break;
      ChartNode* back = n->takesPart(kStreamInp) ? n->back[kStreamInp] : nullptr;
      if (!back) break;
      n = back->isSync ? asSync(back) : asToken(back)->start;
    }
    return kProcSuccess;
  });
}

int bindToWordStreams(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    for (int s : kWordStreams) {
      // The span is set again for each stream, so every binding begins from the same two marks.
      setSpanEnd(p, a);
      setSpanStart(p, b);
      bindSpanEndToStream(p, s);
    }
    return kProcSuccess;
  });
}

// The closing stretch runs from s to m. Without a word ending exactly at m, s is the nearest place
// on the word stream to the left, so spaces or marks after the last word fall inside the stretch.
int endSentenceAt(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, m);
    MarkCell s;
    if (tokenEndingAt(n, kStreamWord)) {
      // Right after a word token: a boundary of its own, one empty step before m.
      setMarkNode(p, s, freshNodeBefore(p, n, kStreamInp));
      bindToWordStreams(p, s, m);
    } else {
      setMarkNode(p, s, lastSyncLeft(alignedLeft(p, n, kStreamWord), kStreamWord));
    }
    putShort(p, p.punctClass, 13);
    // When the annotation does not succeed, the sentence unit is started directly over the same
    // stretch.
    if (runSentenceAnnotation(p, s, m) != kProcSuccess) startSentenceUnit(p, s, m);
    return kProcSuccess;
  });
}

// A sentence is closed here if there is a word token to the left of m; otherwise noFinalWordFlag
// records that there was nothing to close.
int finishAtInputEnd(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    if (tokenLeft(alignedLeft(p, at(p, m), kStreamWord), kStreamWord)) endSentenceAt(p, m);
    else putShort(p, p.noFinalWordFlag, 1);
    return kProcSuccess;
  });
}

// Fails without touching the chart when no word token lies to the left. After closing, success
// still depends on unitOpenFlag being 1.
int closeSentenceAtChunkLimit(RuleProgram& p, MarkCell& reach) {
  return textProcedure(p, [&](RuleFrame&) {
    if (!tokenLeft(alignedLeft(p, at(p, reach), kStreamWord), kStreamWord)) return kProcFailure;
    endSentenceAt(p, reach);
    return p.unitOpenFlag.value == 1 ? kProcSuccess : kProcFailure;
  });
}

// startMark receives a new node just before the input end instead of the end node itself. The new
// node is bound to all the word streams if a word token ends there, or to the phone stream if just
// a phone does.
int keepInputEndPosition(RuleProgram& p, MarkCell& startMark, MarkCell& at_) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* q = at(p, at_);
    MarkCell s = markAt(p, freshNodeBefore(p, q, kStreamInp));
    if (tokenEndingAt(q, kStreamWord)) {
      bindToWordStreams(p, s, at_);
    } else if (tokenEndingAt(q, kStreamPhone)) {
      setSpanEnd(p, s);
      setSpanStart(p, at_);
      bindSpanEndToStream(p, kStreamPhone);
    }
    startMark = s;
    return kProcSuccess;
  });
}

// Success means that the sentence has been closed at at_, and runTextPhase then returns at once.
// The forced end is tested first and so holds whatever the punctuation or length.
int testChunkLength(RuleProgram& p, MarkCell& at_) {
  return textProcedure(p, [&](RuleFrame&) {
    if (p.forceChunkEndFlag.value == 1) {
      // The request is used up here; left set, it would close every later sentence at once.
      putShort(p, p.forceChunkEndFlag, 0);
      endSentenceAt(p, at_);
      return kProcSuccess;
    }
    // Punctuation of this class or above is left to the annotation step in runTextPhase, and the
    // last end of the input to finishAtInputEnd; closing here as well would do it twice.
    if (p.punctClass.value >= p.punctClass11.value) return kProcFailure;
    if (p.atInputEnd.value == 1 && p.inputExhausted.value == 1) return kProcFailure;
    SyncNode* q = at(p, at_);
    // Length is measured just at nodes on the character count stream, such as the word starts
    // bound by insertWordToken, so a sentence can run past the limit before it is closed.
    if (!q || !q->takesPart(kStreamCharCount)) return kProcFailure;
    ShortCell n;
    countSentenceChars(p, n);
    if (n.value < p.maxSentenceChars.value) return kProcFailure;
    endSentenceAt(p, at_);
    return kProcSuccess;
  });
}

int advanceWordTemplate(RuleProgram& p) {
  return textProcedure(p, [&](RuleFrame&) {
    // Both fields are read before the defaults overwrite the template. A word numbered 4 is thus
    // followed by number 5, with its other fields back at their defaults, except that modules 1
    // and 7 carry the subcategory over and module 3 keeps the whole template.
    const std::int32_t number = wordTemplateField(p, 0);
    const std::int32_t subcat = wordTemplateField(p, kWordSubcat);
    if (!moduleIs(p, {3})) assignValue(p, p.wordTemplate, p.wordDefaults);
    setWordTemplateField(p, 0, number + 1);
    if (moduleIs(p, {1, 7})) setWordTemplateField(p, kWordSubcat, subcat);
    return kProcSuccess;
  });
}

// Ends the carrying over done by advanceWordTemplate: the subcategory lasts through the words of
// one request and is cleared when buildRequestedWords finishes.
int resetWordTemplateClass(RuleProgram& p, MarkCell&) {
  return textProcedure(p, [&](RuleFrame&) {
    if (moduleIs(p, {1, 7})) {
      setWordTemplateField(p, kWordCategory, wordDefault(p, kWordCategory));
      setWordTemplateField(p, kWordSubcat, wordDefault(p, kWordSubcat));
    }
    return kProcSuccess;
  });
}

// s is the end of the word about to be inserted and q the end of the text in hand. In number
// reading mode 8 a word gets the stress floor unless it is the last one or " to " follows it. A
// stress annotation already in the template is left alone.
int setWordTemplateStress(RuleProgram& p, MarkCell&, MarkCell&, MarkCell& s, MarkCell& q) {
  return textProcedure(p, [&](RuleFrame&) {
    const std::int32_t annot = wordTemplateField(p, chart::kWordAnnot);
    if (annot == names::value<"word", "annot", "str"> || annot == names::value<"word", "annot", "str_acc">)
      return kProcFailure;
    if (p.numberReadingMode.value == 8 && !joinedBySyncLinks(at(p, s), at(p, q), kStreamInp) &&
        !textRight(p, at(p, s), " to "))
      setWordTemplateField(p, chart::kWordStressLevel, p.stressFloor.value);
    return kProcSuccess;
  });
}

int insertWordToken(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    // testChunkLength measures at nodes of this stream, so each word start is put on it.
    if (!at(p, start)->takesPart(kStreamCharCount)) bindInto(p, start, kStreamCharCount);
    // The end first: a word that starts where the last sentence ended starts at a node that the
    // cleanup took out of these streams, whose place the chart then no longer knows for sure; bound
    // after the end, it finds its place between the end and what lies before.
    for (int s : kWordStreams) {
      bindInto(p, end, s);
      bindInto(p, start, s);
    }
    setSpan(p, start, end);
    insertValueToken(p, kStreamWord, p.wordTemplate, 0);
    // The klatt token covers the same stretch as the word token, so the span is set to it afresh.
    setSpan(p, start, end);
    insertValueToken(p, kStreamKlatt, p.klattTemplate, 0);
    // The templates must have gone into the chart before this, since it prepares the number and
    // fields of the next word.
    advanceWordTemplate(p);
    return kProcSuccess;
  });
}

// Outside phonetic input each unbroken run of letters becomes one word token and everything
// between runs is skipped: "at dot" gives two. The size of wordRequest is not looked at here.
// Module 6 builds no words from letters.
int buildRequestedWords(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    if (p.phoneticInputFlag.value == 1) {
      // The phones of phonetic input make one word.
      SyncNode* n = alignedRight(p, at(p, start), kStreamPhone);
      while (n && n->fwd[kStreamPhone] && !n->fwd[kStreamPhone]->isSync) n = asToken(n->fwd[kStreamPhone])->end;
      MarkCell s = markAt(p, n);
      insertWordToken(p, start, s);
      // Cleared so that the next request is read from letters again.
      putShort(p, p.phoneticInputFlag, 0);
    } else if (!moduleIs(p, {6})) {
      // stop and r are both moved to the last of their joined sync nodes, so comparing the
      // pointers is enough to see that the end is reached.
      SyncNode* stop = lastSyncRight(at(p, end), kStreamInp);
      SyncNode* r = lastSyncRight(at(p, start), kStreamInp);
      while (r && r != stop) {
        TokenNode* t = tokenRight(r, kStreamInp);
        if (!t) break;
        if (!isLetter(p, t)) {
          r = lastSyncRight(t->end, kStreamInp);
          continue;
        }
        SyncNode* s = t->end;
        for (TokenNode* u = tokenRight(s, kStreamInp); isLetter(p, u) && lastSyncRight(s, kStreamInp) != stop;
             u = tokenRight(s, kStreamInp))
          s = u->end;
        MarkCell rm = markAt(p, r), sm = markAt(p, s);
        // The stress has to be in the template before the word is inserted; advanceWordTemplate
        // puts it back to the default for the next word.
        if (moduleIs(p, {1})) setWordTemplateStress(p, start, rm, sm, end);
        insertWordToken(p, rm, sm);
        r = lastSyncRight(at(p, sm), kStreamInp);
      }
    }
    resetWordTemplateClass(p, end);
    return kProcSuccess;
  });
}

// Goes through the chunk one position at a time and answers success however it ends. What happened
// is left in the program's state: chunkStartMark tells how far the text was handled, and
// unitOpenFlag whether a sentence was closed.
int runTextPhase(RuleProgram& p, MarkCell& chunkStart, MarkCell& chunkEnd) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* inputEnd = at(p, p.inputEndMark);
    // 1. Nothing new and no more input: the last sentence closes.
    if (p.inputExhausted.value == 1 && joinedBySyncLinks(at(p, chunkStart), at(p, chunkEnd), kStreamInp)) {
      finishAtInputEnd(p, chunkEnd);
      return kProcSuccess;
    }
    putShort(p, p.atInputEnd, 0);
    MarkCell pm = markAt(p, lastSyncRight(at(p, chunkStart), kStreamInp));
    MarkCell e = markAt(p, lastSyncRight(at(p, chunkEnd), kStreamInp));
    int rehandled = 0;
    for (;;) {
      // 3. The next position where an inp token starts, before the chunk end.
      SyncNode* n = lastSyncRight(at(p, pm), kStreamInp);
      if (!n || n == at(p, e) || !tokenStartingAt(n, kStreamInp)) return kProcSuccess;
      setMarkNode(p, pm, n);
      // 4, 5. The position's state; spaces.
      resetPositionState(p, pm);
      collapseDoubleSpace(p, pm);
      MarkCell q;
      if (skipSpace(p, pm, q) != kProcSuccess) {
        // 6. The character rules in their order; a rule that rewrote the text has it handled again
        // (at most 16 times in a row, then that rule counts as failed).
        bool again = false;
        bool done = false;
        for (int rule = 0; rule < kRuleCount && !done; ++rule) {
          switch (tryRule(p, rule, pm, q)) {
            case Outcome::Handled: done = true; break;
            case Outcome::Rehandle:
              // The count is shared by the rules and returns to 0 once the position is passed. At
              // the limit the answer is ignored and the next rules are tried on the rewritten
              // text.
              if (rehandled < kMaxRehandling) {
                ++rehandled;
                again = true;
                done = true;
              }
              break;
            case Outcome::NotHere: break;
          }
        }
        // pm has not moved, so the next round resets the state and starts again with the first
        // rule.
        if (again) continue;
        // Text that no rule takes, or a rule that sets no end, stops the phase with chunkStartMark
        // still at the last place reached.
        if (!done || !markNode(p, q)) return kProcSuccess;
      }
      rehandled = 0;
      // 7 to 9. The boundary mark, the words asked for, the chunk's new start.
      clearPassedBoundaryMark(p, pm, q);
      // The number acts as a gate: 1 to 9 builds words for the whole stretch from pm to q, while 0
      // and 10 or more build none.
      if (p.wordRequest.value > 0 && p.wordRequest.value < 10) buildRequestedWords(p, pm, q);
      // Saved before the returns below, so that whichever of them is taken the handled text lies
      // behind the mark.
      assignMark(p, p.chunkStartMark, q);
      // Has to come before testChunkLength, which reads atInputEnd to leave the last sentence to
      // finishAtInputEnd.
      if (joinedBySyncLinks(at(p, q), inputEnd, kStreamInp)) putShort(p, p.atInputEnd, 1);
      // 10, 11. A sentence too long; punctuation that closes a clause or sentence.
      if (testChunkLength(p, q) == kProcSuccess) return kProcSuccess;
      if (p.punctClass.value != 0) runSentenceAnnotation(p, pm, q);
      // 12, 13. The input end; a closed sentence.
      if (p.atInputEnd.value == 1) {
        // With more input to come the sentence stays open and the place is kept for it. With none
        // left it is closed, unless the annotation above has already opened a unit.
        if (p.inputExhausted.value == 0) keepInputEndPosition(p, p.chunkStartMark, q);
        else if (p.unitOpenFlag.value == 0) finishAtInputEnd(p, q);
        return kProcSuccess;
      }
      if (p.unitOpenFlag.value == 1) return kProcSuccess;
      // 14. On from q.
      setMarkNode(p, pm, lastSyncRight(at(p, q), kStreamInp));
    }
  });
}

}  // namespace miravel::tts
