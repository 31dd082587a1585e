// A stand-in for the symbol-name rule set (set 20) that says the names the English program's set gives
// the digits, the signs the number rules read and a few other marks, as the set does it: the character
// replaced by its name, and a blank in front of the name unless one is there. Characters it does not
// know fail, as in the set; letters are named only while spelling. Every character named is recorded.
#pragma once

#include <map>
#include <string>

#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/testing/fixture.h"
#include "text_fixture.h"

namespace miravel::tts::test {

class SymbolNames {
 public:
  SymbolNames()
      : double_(exceptions::symbolNameRuleSet, [this](RuleProgram& p, MarkCell& a, MarkCell& b) {
          std::string c;
          if (!inpText(p, a, b, c) || c.size() != 1) return kProcFailure;
          std::string name = nameOf(p, c[0]);
          if (name.empty()) return kProcFailure;
          said += c;
          if (!replaceInpText(p, a, b, name)) return kProcFailure;
          text::insertBoundaryBeforeWord(p, a);
          return kProcSuccess;
        }) {}
  std::string said;

 private:
  static std::string nameOf(const RuleProgram& p, char c) {
    static const std::map<char, std::string> kNames = {
        {'0', "zero"},
        {'1', "wun"},
        {'2', "two"},
        {'3', "three"},
        {'4', "four"},
        {'5', "five"},
        {'6', "six"},
        {'7', "seven"},
        {'8', "eight"},
        {'9', "nine"},
        {'\xBC', "one fourth"},
        {'\xBD', "one half"},
        {'\xBE', "three fourths"},
        {'\xD7', "times"},
        {'\xB1', "plus or minus"},
        {'+', "plus"},
        {'=', "equals"},
        {'\xF7', "divided by"},
        {'/', "slash"},
        {'$', "dollar"},
        {'@', "at"},
        {'%', "percent"},
        {'.', "dot"},
        {'[', "left bracket"},
        {']', "right bracket"},
        {'{', "left brace"},
        {'}', "right brace"},
        {'<', "less than"},
        {'>', "greater than"},
        {'"', "quote"},
        {'\x93', "open quote"},
        {'\x94', "close quote"},
        {'\xAB', "left double angle bracket"},
        {'\xBB', "right double angle bracket"},
        {'\xA1', "inverted exclamation point"},
        {'\xBF', "inverted question mark"},
        {'\xA3', "pounds"},
        {'~', "tilda"},
        {'#', "number"},
    };
    // Letters only while spelling; in running text the set leaves them to be read as words.
    static const char* const kLetters[26] = {"ay",    "bea",   "cea", "dee", "ee",        "eff", "jee", "aitch", "igh",
                                             "jeigh", "keigh", "ell", "em",  "en",        "oe",  "pea", "kew",   "ar",
                                             "ess",   "tea",   "yue", "vee", "doubleyou", "eks", "wie", "zee"};
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower >= 'a' && lower <= 'z') return p.spellMode.value != 0 ? kLetters[lower - 'a'] : "";
    if (c == '-') return p.rangeContextFlag.value == 1 ? "to" : p.numberReadingMode.value == 6 ? "minus" : "dash";
    if (c == '0' && p.numberReadingMode.value >= 11 && p.numberReadingMode.value <= 14) return "o";
    auto it = kNames.find(c);
    return it == kNames.end() ? "" : it->second;
  }

  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> double_;
};

// The text rules with the stand-in set 20: what a text says after the text phase.
class SpokenTextFixture : public TextFixture {
 protected:
  std::string read(const char* text) {
    reset();
    SymbolNames names;
    phase(text);
    return spoken();
  }
};

}  // namespace miravel::tts::test
