// Input reading and sentence chunking: the input text moves from the logical file "wordsin" into the inp
// stream, one token per character, with char_count tokens that count the characters consumed, and the
// reader decides where the current chunk (at most one sentence) ends. Each is a rule procedure: 0 when it
// succeeded, 94 when it failed.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Reads pieces until a sentence end or the chunk limit; sets chunkEndMark and readSentenceEndMark. Always 0.
int readInputSentence(RuleProgram& p);
// Reads one word (a run of spaces is followed by the next word) with its char_count tokens; 94 when no
// more input can be read.
int readInputCharacters(RuleProgram& p);
// Reads one piece, a word or a run of spaces, into inp.
int readInputPiece(RuleProgram& p);
// Inserts the char_count token of the latest piece.
int insertCharCountToken(RuleProgram& p);
// 0 (after setting the chunk end) when the chunk must end before any further reading.
int cutChunkAtLimit(RuleProgram& p, ShortCell& count);
// 0 when the characters before m are sentence-final punctuation; readSentenceEndMark := m.
int testSentenceFinalPunctuation(RuleProgram& p, MarkCell& m);
// count := the characters of the current sentence: the processed tokens and what was consumed beyond them.
int countSentenceChars(RuleProgram& p, ShortCell& count);
// Adds the inp tokens from countedToMark to chunkStartMark to processedTokenCount.
int countProcessedTokens(RuleProgram& p);
// Adds to count the input characters consumed after the char_count token that precedes m.
int countCharsAfterMark(RuleProgram& p, MarkCell& m, ShortCell& count);

}  // namespace miravel::tts
