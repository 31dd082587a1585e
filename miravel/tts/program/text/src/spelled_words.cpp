// Letters and spelled words: accent folding, spelled or said, hyphenated prefixes, plural splits, e-mail.
#include "miravel/tts/program/text/spelled_words.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/text/input_procedures.h"
#include "miravel/tts/program/text/letters.h"
#include "miravel/tts/program/text/text_tests.h"
#include "text_chart.h"

namespace miravel::tts {

using namespace textchart;

namespace {

#include "../data/word_clusters.inc"

constexpr int kConsonant = names::value<"inp", "letter_type", "con">;

// The result points into k and copies no key, so k has to live as long as the result is in use. A
// list built inside the call that consumes the result, as in readEmailAddress, lasts until that
// statement ends.
template <std::size_t N>
KeySeq seq(const keys::KeyList<N>& k) {
  return {k.data(), static_cast<int>(k.count)};
}

// The letters a..b in lower case; empty when a token between is no letter.
std::string lowerLetters(const RuleProgram& p, SyncNode* a, SyncNode* b) {
  // The walk ends at the first token whose start is joined to b by sync links, so a token that
  // begins at b is left out.
  std::string out;
  for (TokenNode* t = tokenRight(a, kStreamInp); t && !joinedBySyncLinks(t->start, b, kStreamInp);
       t = tokenRight(t->end, kStreamInp)) {
    // One token that is no letter empties the whole result. onsetPasses and codaPasses both accept
    // an empty string, so such a span is not spelled on account of its clusters.
    if (!isLetter(p, t)) return {};
    const char* name = p.stream(kStreamInp).fields[0].valueNames[keyOf(p, t)];
    // A key without a name becomes '?', which the vowel tests take for a consonant.
    char c = name ? name[0] : '?';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  return out;
}

// The list is complete before the caller edits the chart, so foldAccentedLetters can replace a
// token and still go on to the next one.
std::vector<TokenNode*> tokensFrom(SyncNode* a, SyncNode* b) {
  std::vector<TokenNode*> out;
  for (TokenNode* t = tokenRight(a, kStreamInp); t && !joinedBySyncLinks(t->start, b, kStreamInp);
       t = tokenRight(t->end, kStreamInp))
    out.push_back(t);
  return out;
}

bool isVowelLetter(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
// A vowel of the word's spelling: a e i o u, and "y" anywhere but first.
bool vowelAt(const std::string& w, std::size_t i) { return isVowelLetter(w[i]) || (w[i] == 'y' && i > 0); }

template <std::size_t N>
bool listed(const char* const (&list)[N], std::string_view cluster) {
  // The comparison with a string_view goes by characters, not by pointer, and the whole cluster
  // has to match an entry.
  return std::find(std::begin(list), std::end(list), cluster) != std::end(list);
}

// The onset is what stands before the first vowel: "tr" in "try", where the y at index 2 counts as
// a vowel, and "y" in "yes", where it comes first. Up to one letter passes unlisted; a word
// without a vowel is looked up whole.
bool onsetPasses(const std::string& w) {
  std::size_t i = 0;
  while (i < w.size() && !vowelAt(w, i)) ++i;
  const std::string_view onset(w.data(), i);
  return onset.size() <= 1 || listed(kWordOnsets, onset);
}

// The coda is what follows the last vowel; a word without a vowel is all coda.
bool codaPasses(const std::string& w) {
  std::size_t i = w.size();
  while (i > 0 && !vowelAt(w, i - 1)) --i;
  std::string_view coda(w.data() + i, w.size() - i);
  if (coda.size() <= 1 || listed(kWordCodas, coda)) return true;
  // A final s may be an ending on a good coda: for "hands", "nds" is looked up first and, when it
  // is not listed, "nd". In "cabs" the "b" left over passes by its length.
  if (coda.back() == 's') coda.remove_suffix(1);
  return coda.size() <= 1 || listed(kWordCodas, coda);
}

bool allOfType(const RuleProgram& p, const std::vector<TokenNode*>& t, int type) {
  // An empty list answers false, because all_of alone would call it all vowels and all consonants
  // and shouldSpellWord would then spell an empty span.
  return !t.empty() &&
         std::all_of(t.begin(), t.end(), [&](TokenNode* x) { return fieldOf(p, x, kInpLetterType) == type; });
}

// The accented lower-case letters and the plain letters that replace them.
struct Fold {
  char from;
  // One or two characters; with two, one token of the text becomes two.
  const char* to;
};
constexpr Fold kFolds[] = {
    {'\xE0', "a"}, {'\xE1', "a"}, {'\xE2', "a"}, {'\xE3', "a"},  {'\xE4', "a"}, {'\xE5', "a"},  {'\xE6', "ae"},
    {'\xE7', "c"}, {'\xF0', "d"}, {'\xE8', "e"}, {'\xE9', "e"},  {'\xEA', "e"}, {'\xEB', "e"},  {'\xEC', "i"},
    {'\xED', "i"}, {'\xEE', "i"}, {'\xEF', "i"}, {'\xF1', "n"},  {'\xF2', "o"}, {'\xF3', "o"},  {'\xF4', "o"},
    {'\xF5', "o"}, {'\xF6', "o"}, {'\xF8', "o"}, {'\x9C', "oe"}, {'\x9A', "s"}, {'\xDF', "ss"}, {'\xF9', "u"},
    {'\xFA', "u"}, {'\xFB', "u"}, {'\xFC', "u"}, {'\xFD', "y"},
};

// The field is written through the program's span, so a span the caller had set before is replaced
// by the ends of t.
void setField(RuleProgram& p, TokenNode* t, int f, int v) {
  MarkCell a = markAt(p, t->start), b = markAt(p, t->end);
  setSpan(p, a, b);
  setEnumFieldInSpan(p, kStreamInp, f, v, 0);
}

}  // namespace

// at_ stands just before the letter to be marked and next just after it. The u of "quit" becomes a
// consonant, while a "qu" with no vowel or y behind it stays as it was. The answer is success in
// either case. shouldSpellWord sees the change in its letter type test, but not in the onset and
// coda tests, which go by the spelling.
int markQuGlide(RuleProgram& p, MarkCell& at_, MarkCell& next) {
  return textProcedure(p, [&](RuleFrame&) {
    TokenNode* u = tokenRight(at(p, at_), kStreamInp);
    if (!u || keyOf(p, tokenLeft(at(p, at_), kStreamInp)) != key('q')) return kProcSuccess;
    TokenNode* after = tokenRight(at(p, next), kStreamInp);
    if (after && (fieldOf(p, after, kInpLetterType) == kVowel || keyOf(p, after) == key('y')))
      setField(p, u, kInpLetterType, kConsonant);
    return kProcSuccess;
  });
}

int foldAccentedLetters(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    for (TokenNode* t : tokensFrom(at(p, start), at(p, end))) {
      const int k = keyOf(p, t);
      // The end nodes are taken before the replacement, since t itself may not outlast it;
      // replaceInp leaves these two nodes in place.
      SyncNode* a = t->start;
      SyncNode* b = t->end;
      const Fold* fold =
          std::find_if(std::begin(kFolds), std::end(kFolds), [&](const Fold& f) { return key(f.from) == k; });
      if (fold != std::end(kFolds)) {
        std::vector<std::uint8_t> keysOut;
        for (const char* c = fold->to; *c; ++c) keysOut.push_back(static_cast<std::uint8_t>(key(*c)));
        replaceInp(p, a, b, {keysOut.data(), static_cast<int>(keysOut.size())});
        // Past this branch the text at a is a u, plain or just folded, and may need the glide mark
        // after a q. Other replacements are finished here.
        if (fold->to[0] != 'u') continue;
      } else if (k != key('u')) {
        continue;
      }
      MarkCell u = markAt(p, a), next = markAt(p, b);
      markQuGlide(p, u, next);
    }
    return kProcSuccess;
  });
}

int testPronounceableOnset(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    return onsetPasses(lowerLetters(p, at(p, start), at(p, end))) ? kProcSuccess : kProcFailure;
  });
}

int testPronounceableCoda(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    return codaPasses(lowerLetters(p, at(p, start), at(p, end))) ? kProcSuccess : kProcFailure;
  });
}

// Success means the word is to be spelled letter by letter, failure that it is to be said. The
// tests run from the most certain to the least, and the first that applies decides.
int shouldSpellWord(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    auto spelled = [](bool yes) { return yes ? kProcSuccess : kProcFailure; };
    // spanInKeyList answers 0 for a word it finds. The list of words never spelled comes first and
    // so wins over the other list and over the tests below.
    if (spanInKeyList(p, kStreamInp, start, end, lists::neverSpelledWords) == 0) return kProcFailure;
    if (spanInKeyList(p, kStreamInp, start, end, lists::alwaysSpelledWords) == 0) return kProcSuccess;
    const std::vector<TokenNode*> t = tokensFrom(at(p, start), at(p, end));
    // "bcd" is spelled here for having no vowel. This stands before the length test, so a long run
    // of consonants is spelled too.
    if (allOfType(p, t, kConsonant) || allOfType(p, t, kVowel)) return kProcSuccess;
    // From seven letters on the word is said without a look at its clusters.
    if (t.size() >= 7) return kProcFailure;
    const std::string w = lowerLetters(p, at(p, start), at(p, end));
    if (w.find("yy") != std::string::npos) return kProcSuccess;
    return spelled(testPronounceableOnset(p, start, end) != kProcSuccess ||
                   testPronounceableCoda(p, start, end) != kProcSuccess);
  });
}

// On entry end stands just before the hyphen; on success it moves to the end of the second part.
// The hyphen is either kept as a letter, as in "a-b", or deleted, as in "co-operate". The failures
// come before the first edit, so a failed call leaves the text as it was.
int joinHyphenatedPrefix(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* first = at(p, start);
    SyncNode* hyphenAt = at(p, end);
    TokenNode* hyphen = tokenRight(hyphenAt, kStreamInp);
    if (!hyphen || keyOf(p, hyphen) != kHyphen) return kProcFailure;
    SyncNode* second = hyphen->end;
    SyncNode* secondEnd = second;
    // Apostrophes belong to the second part, so "to-day's" is taken whole. At the end of the text
    // both tests fail and the loop stops.
    while (isLetter(p, tokenRight(secondEnd, kStreamInp)) || keyRight(p, secondEnd) == kApostrophe)
      secondEnd = afterToken(secondEnd);
    if (joinedBySyncLinks(second, secondEnd, kStreamInp) || !endsWord(p, secondEnd)) return kProcFailure;
    const std::vector<TokenNode*> firstPart = tokensFrom(first, hyphenAt);
    if (firstPart.empty() ||
        !std::all_of(firstPart.begin(), firstPart.end(), [&](TokenNode* t) { return isLetter(p, t); }))
      return kProcFailure;
    MarkCell from = markAt(p, second), to = markAt(p, secondEnd);
    // The beginning has to be all small or all capital letters, and what follows it is free:
    // "to-days" joins as "to-day" does, but "Co-Operate" does not. "e-Mail" therefore needs the
    // extra test below.
    auto secondStarts = [&](const char* lower) { return textRightEitherCase(p, second, lower); };
    const bool lowerA = firstPart.size() == 1 && keyOf(p, firstPart[0]) == key('a') &&
                        fieldOf(p, firstPart[0], kInpLetcase) != kUpper && keyLeft(p, first) != kHyphen;
    if (lowerA) {
      // After a lone "a" the second part must be consonants and apostrophes; one vowel and the
      // hyphen stays a hyphen.
      for (TokenNode* t : tokensFrom(second, secondEnd))
        if (keyOf(p, t) != kApostrophe && fieldOf(p, t, kInpLetterType) != kConsonant) return kProcFailure;
      // As a letter the hyphen no longer breaks the run of letters that buildRequestedWords turns
      // into one word token.
      setField(p, hyphen, kInpCharType, kLetter);
      lowercaseLetters(p, from, to);
    } else {
      const std::string prefix = lowerLetters(p, first, hyphenAt);
      const bool lowerE = prefix == "e" && fieldOf(p, firstPart[0], kInpLetcase) != kUpper;
      const bool joins = (prefix == "co" && (secondStarts("operat") || secondStarts("ordinat"))) ||
                         (lowerE && (secondStarts("mail") || textRight(p, second, "Mail"))) ||
                         (prefix == "to" && (secondStarts("day") || secondStarts("morrow") || secondStarts("night")));
      if (!joins) return kProcFailure;
      MarkCell h = markAt(p, hyphen->start), after = markAt(p, hyphen->end);
      deleteInputSpan(p, h, after);
      lowercaseLetters(p, from, to);
    }
    putMark(p, end, at(p, to));
    return kProcSuccess;
  });
}

// On entry end is the end of the letter run. For "CDs" stemEnd and end become the node after "CD"
// and suffixEnd the old end. For "A's" the stem ends before the apostrophe, which then lies
// between stemEnd and suffixEnd.
int splitPluralSuffix(RuleProgram& p, MarkCell& start, MarkCell& end, MarkCell& stemEnd, MarkCell& suffixEnd) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* runEnd = at(p, end);
    TokenNode* s = tokenLeft(runEnd, kStreamInp);
    if (!s || (keyOf(p, s) != key('s') && keyOf(p, s) != key('S'))) return kProcFailure;
    SyncNode* stem = s->start;
    const bool apostrophe = keyLeft(p, stem) == kApostrophe;
    if (apostrophe) stem = beforeToken(stem);
    // An "s" with nothing before it, or with something other than a letter, is no plural.
    if (joinedBySyncLinks(stem, at(p, start), kStreamInp) || !isLetter(p, tokenLeft(stem, kStreamInp)))
      return kProcFailure;
    // A single letter takes a plural "s" only after an apostrophe ("A's"): "is", "as" and "us" are words, not
    // the plurals of the letters i, a and u.
    if (!apostrophe && joinedBySyncLinks(beforeToken(stem), at(p, start), kStreamInp)) return kProcFailure;
    putMark(p, suffixEnd, runEnd);
    putMark(p, stemEnd, stem);
    putMark(p, end, stem);
    return kProcSuccess;
  });
}

// end is set on success alone, to the node after the s; "'s" followed by more of the same word
// fails.
int testApostropheS(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* after = nullptr;
    if (!textRight(p, at(p, at_), "'s", &after) && !textRight(p, at(p, at_), "'S", &after)) return kProcFailure;
    if (!endsWord(p, after)) return kProcFailure;
    putMark(p, end, after);
    return kProcSuccess;
  });
}

// at_ stands before the "@" and end after the domain. The "@" becomes "at ", the periods become "
// dot ", and each part between them is spelled or put in lower case as shouldSpellWord decides.
int readEmailAddress(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    TokenNode* sign = tokenRight(at(p, at_), kStreamInp);
    if (!sign || keyOf(p, sign) != key('@')) return kProcFailure;
    SyncNode* last = at(p, end);
    // One closing punctuation mark is left outside the address, so a sentence's period is not read
    // as "dot".
    if (isPunct(p, tokenLeft(last, kStreamInp))) last = beforeToken(last);
    putMark(p, end, last);
    // The domain's parts and the periods between them, found before the text changes.
    std::vector<SyncNode*> bounds{sign->end};  // part start, part end (period start), ...
    for (TokenNode* t : tokensFrom(sign->end, last)) {
      if (keyOf(p, t) != kPeriod) continue;
      bounds.push_back(t->start);
      bounds.push_back(t->end);
    }
    bounds.push_back(last);
    replaceInp(p, sign->start, sign->end, seq(keys::letters("at ")));
    // The 1 is for "at". A domain with one period adds 2 for its first part and "dot" and 1 for
    // its last part, so a request of 0 becomes 4.
    int request = p.wordRequest.value + 1;
    // Even indexes hold part starts, so the step is 2. The nodes in bounds outlast the
    // replacements because replaceInp keeps its end nodes.
    for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) {
      MarkCell a = markAt(p, bounds[i]), b = markAt(p, bounds[i + 1]);
      if (shouldSpellWord(p, a, b) == kProcSuccess) spellLetters(p, a, b);
      else lowercaseLetters(p, a, b);
      if (i + 2 < bounds.size()) {
        replaceInp(p, bounds[i + 1], bounds[i + 2], seq(keys::letters(" dot ")));
        request += 2;
      } else {
        request += 1;
      }
    }
    // At 10 or more no word tokens would be built and the address would not be spoken.
    putShort(p, p.wordRequest, std::min(request, 9));
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
