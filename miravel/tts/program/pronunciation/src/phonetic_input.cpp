// Phonetic input: the "`[ ... ]" groups of the text turned into phones, and their stress into syllables.
#include "miravel/tts/program/pronunciation/phonetic_input.h"

#include <string_view>

#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/runtime/primitives.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

constexpr std::int32_t kDigit = names::value<"inp", "character_type", "digit">;

// The symbol table, in the order its rows are tried: the characters of each row make the phones of the
// same names.
struct SymbolRow {
  std::string_view symbols;
  bool defaultVariantOnly;
};
constexpr SymbolRow kSymbolRows[] = {
    {"bpdt", false}, {"F?", true},     {"kgDTvfzsZSJChmn", false},
    {"NM", false},   {"Grlyw", false}, {"iIeEAXHxRauUocYWO", false},
};

// The phone name of a symbol: the character itself, but N and M are syllabic n and m.
std::int32_t phoneOfSymbol(char c) {
  if (c == 'N') return phone<"n">;
  if (c == 'M') return phone<"m">;
  const char name[2] = {c, 0};
  for (int k = 0; k < 53; ++k)
    if (keys::kPhoneNames[k] == std::string_view(name)) return k;
  return -1;
}

void bindInto(RuleProgram& p, const MarkCell& m, int s) {
  setSpanStart(p, m);
  bindSpanStartToStream(p, s);
}

void removeFrom(RuleProgram& p, SyncNode* n, int s) {
  setSpanStart(p, markAt(p, n));
  removeSpanStartBoundary(p, s);
}

// The phone stream's empty stretches inside the group taken out at its edges, so that the first phone
// begins at the group's start and the last reaches to its end.
void closeGroupEdges(RuleProgram& p, SyncNode* start, SyncNode* end) {
  while (start->fwd[kStreamPhone] && start->fwd[kStreamPhone]->isSync && asSync(start->fwd[kStreamPhone]) != end)
    removeFrom(p, asSync(start->fwd[kStreamPhone]), kStreamPhone);
  while (end->back[kStreamPhone] && end->back[kStreamPhone]->isSync && asSync(end->back[kStreamPhone]) != start)
    removeFrom(p, asSync(end->back[kStreamPhone]), kStreamPhone);
}

// The first vowel phone from n rightwards, before `end`.
TokenNode* firstVowel(RuleProgram& p, SyncNode* n, SyncNode* end) {
  for (TokenNode* t : tokensFrom(p, n, end, kStreamPhone))
    if (isVowel(p, t)) return t;
  return nullptr;
}

}  // namespace

int convertPhoneticInput(RuleProgram& p, MarkCell& groupStart, MarkCell& groupEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    assignVariable(p, p.phoneticVowelCount, 0);
    ShortCell seen(0), pending(-1);
    SyncNode* g = markNode(p, groupStart);
    // The "`" and the "[", then the first character, which always belongs to the group.
    TokenNode* grave = g ? nextToken(g, kStreamInp) : nullptr;
    TokenNode* bracket = grave ? nextToken(grave->end, kStreamInp) : nullptr;
    TokenNode* first = bracket ? nextToken(bracket->end, kStreamInp) : nullptr;
    if (!first) return kProcFailure;
    TokenNode* close = nextToken(first->end, kStreamInp);
    while (close && characterOf(p, close) != ']') close = nextToken(close->end, kStreamInp);
    if (!close) return kProcFailure;
    SyncNode* textEnd = lastSyncRight(close->start, kStreamInp);
    const MarkCell end = markAt(p, close->end);
    MarkCell wordEnd = end;  // the test may move its mark past closing punctuation
    if (text::testWordEnd(p, wordEnd) != kProcSuccess) return kProcFailure;
    bindInto(p, groupStart, kStreamPhone);
    bindInto(p, end, kStreamPhone);

    auto error = [&] {
      MarkCell a = groupStart, b = end;
      discardPhoneticInput(p, a, b);
      return kProcFailure;
    };
    for (SyncNode* at = lastSyncRight(bracket->end, kStreamInp); at && before(p, at, textEnd);) {
      TokenNode* c = tokenStartingAt(at, kStreamInp);
      if (!c) break;
      const unsigned char ch = characterOf(p, c);
      MarkCell symbolStart = markAt(p, at), symbolEnd = markAt(p, c->end), next = markAt(p, c->end);
      if (ch == '.') {
        // A syllable dot: the syllable stage makes its own division.
      } else if (fieldOf(p, c, chart::kInpCharType) == kDigit) {
        initTokenData(p, p.digitToken, keyOf(p, c));
        assignVariable(p, p.digitValue, ch - '0');
        if (p.digitValue.value > 2) return error();
        assignVariable(p, pending, p.digitValue.value);
      } else {
        if (findQuotedSymbol(p, symbolStart, symbolEnd, next) != kProcSuccess) return error();
        // The guarded invocation: with another module it inserts nothing and succeeds.
        if (moduleEnabled(p) && insertCharacterPhones(p, symbolStart, symbolEnd) != kProcSuccess) return error();
        SyncNode* s = markNode(p, symbolStart);
        TokenNode* made = tokenStartingAt(s, kStreamPhone);
        if (made && isVowel(p, made)) {
          assignVariable(p, p.phoneticVowelCount, p.phoneticVowelCount.value + 1);
          setPhoneticVowelStress(p, symbolStart, symbolEnd, pending, seen);
        }
        // The characters before the symbol that made no phone belong to its phone.
        if (s && s->takesPart(kStreamPhone) && s->back[kStreamPhone] && s->back[kStreamPhone]->isSync &&
            previousToken(asSync(s->back[kStreamPhone]), kStreamPhone))
          removeFrom(p, s, kStreamPhone);
      }
      at = lastSyncRight(markNode(p, next), kStreamInp);
    }

    SyncNode* g0 = markNode(p, groupStart);
    SyncNode* g1 = markNode(p, end);
    if (p.phoneticVowelCount.value == 1) {
      TokenNode* v = firstVowel(p, g0, g1);
      assignMark(p, p.stressVowelStart, markAt(p, v->start));
      assignMark(p, p.stressVowelEnd, markAt(p, v->end));
      if (fieldOf(p, v, kPhoneStress) == -1) setTokenField(p, v, kPhoneStress, 1);
    } else if (p.phoneticVowelCount.value == 0 || seen.value == 0) {
      return error();
    }
    closeGroupEdges(p, g0, g1);
    setSpanFromMarks(p, groupStart, end);
    ShortCell root(static_cast<std::int16_t>(morph<"root">));
    if (insertValueToken(p, kStreamMorph, root, 0) != 0) return error();  // no phone of a group that failed stays
    assignVariable(p, p.phoneticInputFlag, 1);
    spanSetEnumField(p, kStreamMorph, kPhonesAssigned, names::value<"morph", "phonesAssigned", "spr">, groupStart, end);
    assignMark(p, groupEnd, end);
    return kProcSuccess;
  });
}

int insertCharacterPhones(RuleProgram& p, MarkCell& symbolStart, MarkCell& symbolEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    TokenNode* c = nextToken(markNode(p, symbolStart), kStreamInp);
    const char ch = static_cast<char>(characterOf(p, c));
    for (const SymbolRow& row : kSymbolRows) {
      if (ch == 0 || row.symbols.find(ch) == std::string_view::npos) continue;
      if (row.defaultVariantOnly && !defaultVariant(p)) continue;
      const auto key = static_cast<std::uint8_t>(phoneOfSymbol(ch));
      setSpanFromMarks(p, symbolStart, symbolEnd);
      if (replaceKeys(p, kStreamPhone, 1, &key, 0) != 0) return kProcFailure;
      if (ch == 'N' || ch == 'M') {
        TokenNode* t = tokenStartingAt(markNode(p, symbolStart), kStreamPhone);
        setTokenField(p, t, kPhoneClass, names::value<"phone", "class", "vow">);
        setTokenField(p, t, kPhoneSonority, names::value<"phone", "sonority", "son">);
      }
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int findQuotedSymbol(RuleProgram& p, MarkCell& symbolStart, MarkCell& symbolEnd, MarkCell& next) {
  return runProcedure(p, [&](RuleFrame&) {
    TokenNode* quote = nextToken(markNode(p, symbolStart), kStreamInp);
    if (characterOf(p, quote) != '\'') return kProcSuccess;
    TokenNode* firstInside = nextToken(quote->end, kStreamInp);
    if (!firstInside || characterOf(p, firstInside) == ']') return kProcFailure;
    // The closing quote is looked for up to the group's "]" only.
    for (TokenNode* c = nextToken(firstInside->end, kStreamInp); c && characterOf(p, c) != ']';
         c = nextToken(c->end, kStreamInp))
      if (characterOf(p, c) == '\'') {
        assignMark(p, symbolStart, markAt(p, quote->end));
        assignMark(p, symbolEnd, markAt(p, c->start));
        assignMark(p, next, markAt(p, c->end));
        return kProcSuccess;
      }
    return kProcFailure;
  });
}

int setPhoneticVowelStress(RuleProgram& p, MarkCell& vowelStart, MarkCell& vowelEnd, ShortCell& pending,
                           ShortCell& seen) {
  return runProcedure(p, [&](RuleFrame&) {
    for (TokenNode* t : tokensFrom(p, markNode(p, vowelStart), markNode(p, vowelEnd), kStreamPhone))
      setTokenField(p, t, kPhoneStress, pending.value);
    if (pending.value == 1) assignVariable(p, seen, 1);
    assignVariable(p, pending, -1);
    return kProcSuccess;
  });
}

int discardPhoneticInput(RuleProgram& p, MarkCell& groupStart, MarkCell& groupEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    if (!tokensFrom(p, markNode(p, groupStart), markNode(p, groupEnd), kStreamPhone).empty())
      spanDelete(p, kStreamPhone, groupStart, groupEnd);
    return kProcSuccess;
  });
}

int syllableStressFromPhoneticInput(RuleProgram& p, MarkCell& morphStart, MarkCell& morphEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    for (TokenNode* s : tokensFrom(p, markNode(p, morphStart), markNode(p, morphEnd), kStreamSyllable)) {
      TokenNode* v = nullptr;
      for (TokenNode* t = nextToken(s->start, kStreamPhone); t && !v; t = nextToken(t->end, kStreamPhone))
        if (isVowel(p, t)) v = t;
      if (!v) continue;
      const std::int32_t stress = fieldOf(p, v, kPhoneStress);
      const bool keep = p.syllableCount.value == 1 ? stress == 1 : stress <= 0;
      if (!keep) setTokenField(p, s, 0, stress);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
