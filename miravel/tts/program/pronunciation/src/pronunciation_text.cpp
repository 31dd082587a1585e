// The pronunciation text written to "sprout": phonetic-input groups with stress marks, syllables and
// phone symbols, and the punctuation and annotations between the words.
#include "miravel/tts/program/pronunciation/pronunciation_text.h"

#include <string>

#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/lfile.h"
#include "miravel/tts/runtime/primitives.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

void write(RuleProgram& p, const std::string& text) { lfileWrite(p, kLfileSprout, text.c_str(), true); }

SyncNode* onPhones(SyncNode* n) { return lastSyncRight(nodeAtOrAfter(n, kStreamPhone), kStreamPhone); }

bool isCharacter(const RuleProgram& p, const TokenNode* t, char c) {
  return t && characterOf(p, t) == static_cast<unsigned char>(c);
}

// The characters that follow a "`" in an annotation that is copied.
bool copiedAnnotation(const RuleProgram& p, TokenNode* grave) {
  TokenNode* next = nextToken(grave->end, kStreamInp);
  if (!next) return false;
  switch (characterOf(p, next)) {
    case 'v':
    case 'a':
    case 'A':
    case '%':
    case '#': return true;
    case 'p': {
      TokenNode* digit = nextToken(next->end, kStreamInp);
      return digit && fieldOf(p, digit, chart::kInpCharType) == names::value<"inp", "character_type", "digit">;
    }
    default: return false;
  }
}

struct Pair {
  std::int32_t first, second;
  char symbol;
  bool glide;  // the second phone must be the off-glide the final rewrite made
};
constexpr Pair kPairs[] = {
    {phone<"t">, phone<"S">, 'C', false}, {phone<"d">, phone<"Z">, 'J', false}, {phone<"a">, phone<"y">, 'Y', true},
    {phone<"a">, phone<"w">, 'W', true},  {phone<"c">, phone<"y">, 'O', true},
};

// The phone token after t when no syllable or word boundary lies between the two. Segment timing puts
// sync nodes of its own between the phones, so the next token is found over all of them, each of which
// may be the boundary.
TokenNode* nextInSyllable(TokenNode* t) {
  for (SyncNode* n = t->end; n && n->takesPart(kStreamPhone);) {
    if (n->takesPart(kStreamSyllable) || n->takesPart(kStreamWord)) return nullptr;
    ChartNode* link = n->fwd[kStreamPhone];
    if (!link) return nullptr;
    if (!link->isSync) return asToken(link);
    n = asSync(link);
  }
  return nullptr;
}

}  // namespace

int writePronunciationText(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    // The walk keeps none of its mark assignments for undoing: it never backtracks, and saving two marks
    // per phone would fill the backtrack stack on a long chunk.
    setStatement(p, 1);
    selectStreams(p, 0, nullptr);
    SyncNode* at = onPhones(markNode(p, p.chunkTextStart));
    SyncNode* limit = onPhones(markNode(p, p.chunkTextEnd));
    if (!at || !limit || at == limit) return kProcSuccess;
    assignMark(p, p.phoneStartMark, markAt(p, at));
    while (before(p, at, limit)) {
      TokenNode* t = tokenStartingAt(at, kStreamPhone);
      if (!t) break;
      assignMark(p, p.phoneStartMark, markAt(p, t->start));
      assignMark(p, p.phoneEndMark, markAt(p, t->end));
      if (keyOf(p, t) != phone<"#">) {
        if (tokenStartingAt(t->start, kStreamWord)) {
          if (noTokenStartsBetween(p, t->start, markNode(p, p.unitAnchorMark), kStreamWord)) {
            MarkCell from = p.chunkTextStart, to = p.phoneStartMark;
            writeInterWordText(p, from, to);
          }
          MarkCell word = p.phoneStartMark;
          writeStressMark(p, word);
          write(p, "`[");
        }
        // A GAP has no symbol, and so no syllable mark either.
        TokenNode* syllable = tokenStartingAt(t->start, kStreamSyllable);
        if (syllable && keyOf(p, t) != phone<"GAP">) write(p, "." + std::to_string(keyOf(p, syllable)));
        if (moduleEnabled(p)) {
          MarkCell start = p.phoneStartMark;
          writePhoneSymbol(p, start, p.phoneEndMark);
        }
        SyncNode* end = markNode(p, p.phoneEndMark);
        if (tokenEndingAt(end, kStreamWord)) {
          write(p, "]");
          MarkCell from = p.phoneEndMark, to = markAt(p, lastSyncRight(end, kStreamWord));
          writeInterWordText(p, from, to);
        }
      }
      SyncNode* end = markNode(p, p.phoneEndMark);
      if (!end || noTokenStartsBetween(p, end, markNode(p, p.chunkTextEnd), kStreamPhone)) break;
      at = lastSyncRight(end, kStreamPhone);
    }
    return kProcSuccess;
  });
}

int writeInterWordText(RuleProgram& p, MarkCell& from, MarkCell& to) {
  return runProcedure(p, [&](RuleFrame&) {
    MarkCell a = from, b = to;
    copyTextBetweenWords(p, a, b);
    if (markNode(p, from) != markNode(p, p.chunkTextEnd)) write(p, " ");
    return kProcSuccess;
  });
}

int copyTextBetweenWords(RuleProgram& p, MarkCell& from, MarkCell& to) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* limit = markNode(p, to);
    SyncNode* at = lastSyncRight(nodeAtOrAfter(markNode(p, from), kStreamInp), kStreamInp);
    while (at && limit && before(p, at, limit)) {
      TokenNode* c = tokenStartingAt(at, kStreamInp);
      if (!c) break;
      at = lastSyncRight(c->end, kStreamInp);
      if (fieldOf(p, c, chart::kInpCharType) == names::value<"inp", "character_type", "punct">) {
        if (tokensFrom(p, c->start, c->end, kStreamPhone).size() == 1)
          write(p, std::string(1, static_cast<char>(characterOf(p, c))));
        continue;
      }
      if (!isCharacter(p, c, '`') || !copiedAnnotation(p, c)) continue;
      // The annotation up to the next blank; without a blank before `to` it is not written.
      std::string annotation;
      TokenNode* u = c;
      for (; u && before(p, u->start, limit) && !isCharacter(p, u, ' '); u = nextToken(u->end, kStreamInp))
        annotation += static_cast<char>(characterOf(p, u));
      if (u && isCharacter(p, u, ' ') && before(p, u->start, limit)) {
        write(p, " " + annotation);
        at = u->start;
      }
    }
    return kProcSuccess;
  });
}

int writeStressMark(RuleProgram& p, MarkCell& wordStart) {
  return runProcedure(p, [&](RuleFrame&) {
    TokenNode* w = tokenStartingAt(markNode(p, wordStart), kStreamWord);
    if (!w) return kProcSuccess;
    Word word(p, wordStart, markAt(p, w->end));
    if (word.startsPhrase() && word.endsPhrase()) return kProcSuccess;
    const std::int32_t level = word.field<"stress_level">();
    switch (level) {
      case 1:
      case 3: return kProcSuccess;
      case 5: write(p, "`2 "); break;
      case 6: write(p, "`3 "); break;
      case 7: write(p, "`4 "); break;
      default: write(p, level < 0 ? "`00 " : "`" + std::to_string(level) + " ");
    }
    return kProcSuccess;
  });
}

int writePhoneSymbol(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("syllable"));
    TokenNode* t = tokenStartingAt(markNode(p, phoneStart), kStreamPhone);
    if (!t) return kProcSuccess;
    if (fieldOf(p, t, kPhoneAfter) == names::value<"phone", "after", "h">) write(p, "h");
    const std::int32_t name = keyOf(p, t);
    // A pair is one symbol only inside one syllable (and one word), and Y, W, O only with the
    // off-glide of the final rewrite.
    TokenNode* next = nextInSyllable(t);
    for (const Pair& pair : kPairs)
      if (next && name == pair.first && keyOf(p, next) == pair.second &&
          (!pair.glide || fieldOf(p, next, kPhoneClass) == names::value<"phone", "class", "glide">)) {
        write(p, std::string(1, pair.symbol));
        assignMark(p, phoneEnd, markAt(p, next->end));
        return kProcSuccess;
      }
    const bool syllabic = isVowel(p, t);
    if (name == phone<"n"> && syllabic) write(p, "N");
    else if (name == phone<"m"> && syllabic) write(p, "M");
    else if (name != phone<"GAP">) write(p, std::string(keys::kPhoneNames[name]));
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
