// The letter-to-sound rule rows and their matcher: the morph's letters as a string, each row's contexts
// as patterns over it, the row's phones written over the letters it takes.
#include "letter_rule_table.h"

#include "letter_pattern.h"
#include "miravel/tts/program/pronunciation/consonant_letter_rules.h"
#include "miravel/tts/program/pronunciation/letter_context_tests.h"
#include "miravel/tts/program/pronunciation/stress_placement.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "phone_chart.h"

namespace miravel::tts::pron {
namespace {

#include "letter_rules.inc"

// Looks up the whole morph, not just the letters of the current span.
bool inKeyList(RuleProgram& p, int list) { return lettersInKeyList(p, p.morphStartMark, p.morphEndMark, list); }

// The phone token that ends exactly at phoneStartMark.
TokenNode* phoneBeforeSpan(RuleProgram& p) {
  SyncNode* n = markNode(p, p.phoneStartMark);
  return n && n->takesPart(kStreamPhone) ? tokenEndingAt(n, kStreamPhone) : nullptr;
}

// The phone before the span is w, with (when `allowA`) an a before it, and nothing but consonant phones
// between the morph's start and them.
bool wPhoneAfterConsonants(RuleProgram& p, bool allowA) {
  // The phones are read backwards from the span. The a is allowed, not required: with allowA set,
  // a w without it still passes.
  TokenNode* t = phoneBeforeSpan(p);
  if (!t || keyOf(p, t) != phone<"w">) return false;
  SyncNode* start = markNode(p, p.morphStartMark);
  t = previousToken(t->start, kStreamPhone);
  if (allowA && t && start && before(p, start, t->end) && keyOf(p, t) == phone<"a">)
    t = previousToken(t->start, kStreamPhone);
  // A phone that ends at or before the morph's start belongs to what precedes it and ends the
  // walk.
  for (; t && start && before(p, start, t->end); t = previousToken(t->start, kStreamPhone))
    if (fieldOf(p, t, kPhoneClass) != names::value<"phone", "class", "con">) return false;
  return true;
}

// The first letters of the word after the morph's end (as a string of their characters).
std::string lettersAfterMorph(RuleProgram& p, std::size_t count) {
  // These are the raw characters, not the A, B, Y and # symbols of MorphLetters. The result is
  // shorter than count when the word ends first.
  std::string out;
  SyncNode* word = markNode(p, p.wordEndMark);
  for (TokenNode* t = nextToken(markNode(p, p.morphEndMark), kStreamInp);
       t && word && before(p, t->start, word) && out.size() < count; t = nextToken(t->end, kStreamInp))
    out.push_back(static_cast<char>(characterOf(p, t)));
  return out;
}

// m was read before any row was tried, whereas the tests that take only p read the marks again for
// themselves.
bool hookHolds(RuleProgram& p, LetterHook hook, const MorphLetters& m) {
  switch (hook) {
    case LetterHook::none: return true;
    case LetterHook::spanishJ: return testSpanishJ(p) == kProcSuccess;
    case LetterHook::syllabicEnding: return testSyllabicEnding(p) == kProcSuccess;
    case LetterHook::stemLetters: {
      MarkCell a = p.morphStartMark, b = p.morphEndMark;
      return wordclass::testStemLetters(p, a, b) == kProcSuccess;
    }
    case LetterHook::letterRun: return testLetterRun(p) == kProcSuccess;
    case LetterHook::voicedConsonantBefore: {
      TokenNode* t = phoneBeforeSpan(p);
      // Both fields are needed, because a vowel phone must not pass on its voicing alone.
      return t && fieldOf(p, t, kPhoneClass) == names::value<"phone", "class", "con"> &&
             fieldOf(p, t, chart::kPhoneVoicing) == names::value<"phone", "voicing", "voic">;
    }
    case LetterHook::phoneSBefore: {
      TokenNode* t = phoneBeforeSpan(p);
      return t && keyOf(p, t) == phone<"s">;
    }
    case LetterHook::originClass3: return p.originClass.value == 3;
    case LetterHook::originClass235:
      return p.originClass.value == 2 || p.originClass.value == 3 || p.originClass.value == 5;
    case LetterHook::classicalOrigin1: return p.classicalOrigin.value == 1;
    case LetterHook::originClass2: return p.originClass.value == 2;
    case LetterHook::noRePrefix: return p.rePrefixFlag.value == 0;
    case LetterHook::wordStartsPr: {
      // The position is counted from the word's start: with "pr" in across and current 0, or with
      // "pre" as the morph and current 2, the sum is 2 and the test holds. notAfterPr below looks
      // at the morph's own letters only.
      const std::string word = m.across + m.text;
      return m.across.size() + static_cast<std::size_t>(m.current) == 2 && word.compare(0, 2, "pr") == 0;
    }
    case LetterHook::originClass6: return p.originClass.value == 6;
    case LetterHook::nextMorphManBerg: {
      const std::string next = lettersAfterMorph(p, 4);
      // Four letters are fetched, so "mann" passes by its first three, and "berger" passes because
      // only "berg" is seen.
      return next.rfind("man", 0) == 0 || next == "berg" || next == "burg";
    }
    case LetterHook::ienBeforeWordEndOrClitic: {
      SyncNode* end = markNode(p, p.morphEndMark);
      SyncNode* word = markNode(p, p.wordEndMark);
      // With nothing left between the morph and the word's end the row holds at once; otherwise
      // the next morph's type decides.
      if (!end || !word || !before(p, end, word)) return true;
      TokenNode* next = end->takesPart(kStreamMorph) ? tokenStartingAt(end, kStreamMorph) : nullptr;
      const std::int32_t type = next ? fieldOf(p, next, kMorphType) : -1;
      return type == names::value<"morph", "type", "clitic"> || type == names::value<"morph", "type", "s">;
    }
    case LetterHook::noNiBeforeCH: {
      // After c or h, "ni" may stand neither just before that letter nor one letter further left.
      const int j = m.current - 1;
      const char c = m.at(j);
      if (c != 'c' && c != 'h') return true;
      auto ni = [&](int k) { return k >= 0 && m.at(k) == 'n' && m.at(k + 1) == 'i'; };
      // With "nich" before the current letter, j is 3 and ni(0) finds the "ni", so the row is
      // refused; with "nic", j is 2 and ni(j - 2) finds it.
      return !ni(j - 2) && !ni(j - 3);
    }
    case LetterHook::notAfterPr: return m.text.compare(0, static_cast<std::size_t>(m.current), "pr") != 0;
    case LetterHook::uGlide: return testLetterUContext(p) == kProcSuccess;
    case LetterHook::vowelEnding: return testVowelEnding(p) == kProcSuccess;
    case LetterHook::wPhoneBefore: return wPhoneAfterConsonants(p, false);
    case LetterHook::wPhoneBeforeAfterA: return wPhoneAfterConsonants(p, true);
    // The first half refuses an empty span, which has no last letter to look at.
    case LetterHook::spanNotEndingInI: return m.spanEnd > m.current && m.at(m.spanEnd - 1) != 'i';
    case LetterHook::morphNotEndingInAi: {
      const int n = m.size();
      // Refuses "sai" by the first line and "sani" by the second, where one consonant stands
      // between a and i.
      return !(n >= 2 && m.at(n - 2) == 'a' && m.at(n - 1) == 'i') &&
             !(n >= 3 && m.at(n - 3) == 'a' && m.consonant(n - 2) && m.at(n - 1) == 'i');
    }
  }
  return false;
}

// A negative value leaves its variable as it was, while 0 is a real value and is assigned. The
// secondary flag is only ever raised here, not cleared.
void setEffects(RuleProgram& p, const LetterRow& r) {
  if (r.origin >= 0) assignVariable(p, p.originClass, r.origin);
  if (r.classical >= 0) assignVariable(p, p.classicalOrigin, r.classical);
  if (r.secondary) assignVariable(p, p.forceInitialSecondary, 1);
}

// The node after letter i of the morph (the morph's end after its last letter).
MarkCell afterLetter(RuleProgram& p, const MorphLetters& m, int i) {
  return i < m.size() ? markAt(p, m.letters[static_cast<std::size_t>(i)]->end) : p.morphEndMark;
}

// The first row of the table that holds: its index, with the count of letters it takes (0 for a row read
// from the span's end).
int matchRow(RuleProgram& p, std::string_view table, const MorphLetters& m, int& taken) {
  // An unknown table name gives the same -1 as a table without a matching row, so a misspelt name
  // shows up only as missing matches.
  const RowTable* rows = findRowTable(kTables, table);
  if (!rows) return -1;
  const std::string_view all(m.bounded);
  // The 1 steps over the "<". With across "re", morph "do" and current 1, bounded is "re<do>",
  // start is 3, left is "re<d" and fromCurrent is "o>".
  const std::size_t start = m.across.size() + 1;  // the morph's first letter
  const std::string_view left = all.substr(0, start + static_cast<std::size_t>(m.current));
  const std::string_view fromCurrent = all.substr(start + static_cast<std::size_t>(m.current));
  const std::string_view fromSpanEnd = all.substr(start + static_cast<std::size_t>(m.spanEnd));
  // The first row that passes every check wins, so the order of the rows is part of the rules.
  for (int k = rows->first; k < rows->first + rows->count; ++k) {
    const LetterRow& r = kRows[k];
    const std::string_view right = *r.taken == 0 ? fromSpanEnd : fromCurrent;
    int count = 0;
    if (!r.pattern.holdsAt(left, right, count)) continue;
    if (r.list && !inKeyList(p, r.list)) continue;
    if (r.notList && inKeyList(p, r.notList)) continue;
    // The hook must stay last: some hooks change marks or variables when they succeed, and that
    // may happen only for the row that is then chosen.
    if (!hookHolds(p, r.hook, m)) continue;
    taken = count;
    return k;
  }
  return -1;
}

void writePhones(RuleProgram& p, const MarkCell& a, const MarkCell& b, const std::uint8_t* keys, int count) {
  // replaceKeys is given no marks, so the span has to be set first.
  setSpanFromMarks(p, a, b);
  replaceKeys(p, kStreamPhone, count, keys, 0);
}

}  // namespace

// A letter's character in the letter string.
static char code(RuleProgram& p, TokenNode* t) {
  // Plain lowercase letters keep their own character whatever their type; only the others fall
  // back to the type, so an accented vowel letter becomes A.
  const unsigned char c = characterOf(p, t);
  const std::int32_t type = fieldOf(p, t, kInpLetterType);
  if ((c >= 'a' && c <= 'z') || c == '\'') return static_cast<char>(c);
  if (type == names::value<"inp", "letter_type", "vow">) return 'A';
  if (type == names::value<"inp", "letter_type", "con">) return 'B';
  if (type == names::value<"inp", "letter_type", "glid">) return 'Y';
  return '#';
}

bool MorphLetters::vowel(int i) const {
  const char c = at(i);
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'A';
}

// y counts neither as a vowel nor as a consonant, and the same goes for Y, # and the 0 of a
// position outside the morph. Callers that want y must ask for it.
bool MorphLetters::consonant(int i) const {
  const char c = at(i);
  return c == 'B' || (c >= 'a' && c <= 'z' && !vowel(i) && c != 'y');
}

// This is a snapshot: marks moved later do not change it. Without both morph marks everything
// stays empty, so current equals size() and the callers below stop early.
MorphLetters::MorphLetters(RuleProgram& p) {
  SyncNode* start = markNode(p, p.morphStartMark);
  SyncNode* end = markNode(p, p.morphEndMark);
  if (!start || !end) return;
  letters = tokensFrom(p, start, end, kStreamInp);
  for (TokenNode* t : letters) text.push_back(code(p, t));
  SyncNode* ps = markNode(p, p.phoneStartMark);
  SyncNode* pe = markNode(p, p.phoneEndMark);
  current = spanEnd = size();
  // Going down, the last assignment is the leftmost letter that starts at or after the mark. In
  // "table" with phoneStartMark before the b, current goes 4, 3, 2 and stays 2. A mark behind
  // every letter's start leaves size().
  for (int i = size() - 1; i >= 0; --i) {
    SyncNode* s = letters[static_cast<std::size_t>(i)]->start;
    if (ps && atOrBefore(p, ps, s)) current = i;
    if (pe && atOrBefore(p, pe, s)) spanEnd = i;
  }
  // The walk goes backwards from the morph, so each letter is put in front to keep reading order.
  SyncNode* word = markNode(p, p.wordStartMark);
  if (word && before(p, word, start))
    for (TokenNode* t = previousToken(start, kStreamInp); t && atOrBefore(p, word, t->start);
         t = previousToken(t->start, kStreamInp))
      across.insert(across.begin(), code(p, t));
  bounded.reserve(across.size() + text.size() + 2);
  bounded.append(across).append(1, '<').append(text).append(1, '>');
}

bool lettersInKeyList(RuleProgram& p, const MarkCell& a, const MarkCell& b, int list) {
  return runProcedure(p, [&](RuleFrame&) {
           // spanInKeyList reports a hit as 0, which is turned into a procedure result here.
           return spanInKeyList(p, kStreamInp, a, b, list) == 0 ? kProcSuccess : kProcFailure;
         }) == kProcSuccess;
}

// The order matters: the row is matched on a snapshot, the marks move, the phones are written over
// the new span, and only then is the default considered.
int applyLetterRows(RuleProgram& p, std::string_view table, int defaultKey, const LetterRow** applied) {
  if (applied) *applied = nullptr;
  const MorphLetters m(p);
  if (m.current >= m.size()) return kProcSuccess;
  int taken = 0;
  const int k = matchRow(p, table, m, taken);
  if (k >= 0) {
    const LetterRow& r = kRows[k];
    if (applied) *applied = &r;
    // In "table" with current 2 and taken 2, the mark goes to the end of letter 3, the l.
    assignMark(p, p.phoneEndMark, afterLetter(p, m, m.current + taken - 1));
    // m.current keeps its value, so the letters taken and covered are still counted from the
    // original letter.
    if (r.back && m.current > 0)
      assignMark(p, p.phoneStartMark, markAt(p, m.letters[static_cast<std::size_t>(m.current) - 1]->start));
    if (r.kind == RowKind::phones) {
      // The phones may cover a different stretch than the letters taken: with taken 3 and over 1
      // they lie over the first letter only, while phoneEndMark stays behind the third.
      MarkCell end = p.phoneEndMark;
      if (r.overProgram) {
        // The letters from the current one to the morph's end, without its bound.
        const std::string_view right = std::string_view(m.text).substr(static_cast<std::size_t>(m.current));
        int over = 0;
        if (patternMatchesAt(r.overProgram, right, over)) end = afterLetter(p, m, m.current + over - 1);
      }
      writePhones(p, p.phoneStartMark, end, r.keys, r.keyCount);
    }
    setEffects(p, r);
    if (r.stop) return kProcSuccess;
  }
  // A row that wrote phones has normally put one ahead, which holds the default back. Silent and
  // byDefault rows write nothing above, so without stop they can still get the default over the
  // letters they took.
  if (defaultKey > 0 && testPhoneAhead(p) != kProcSuccess) {
    // Keys are written as bytes, so a default key must lie between 1 and 255.
    const auto key = static_cast<std::uint8_t>(defaultKey);
    writePhones(p, p.phoneStartMark, p.phoneEndMark, &key, 1);
  }
  return kProcSuccess;
}

// Matches as applyLetterRows does but writes no phones and does not move the marks to the letters
// taken. The effects of the row that holds are kept.
int testLetterRows(RuleProgram& p, std::string_view table) {
  const MorphLetters m(p);
  if (m.current >= m.size()) return kProcFailure;
  int taken = 0;
  const int k = matchRow(p, table, m, taken);
  if (k < 0) return kProcFailure;
  setEffects(p, kRows[k]);
  return kProcSuccess;
}

}  // namespace miravel::tts::pron
