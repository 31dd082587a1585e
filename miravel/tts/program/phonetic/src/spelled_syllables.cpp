// The syllables of a word counted from its letters: vowel groups, a final y, and the endings e, es and ed.
#include "miravel/tts/program/phonetic/spelled_syllables.h"

#include <string_view>
#include <vector>

#include "miravel/tts/program/names.h"
#include "miravel/tts/runtime/primitives.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace phones;

// Estimates how many syllables a word has from its spelling alone. The letters between two marks
// are copied from the input stream into a plain list, each classed as consonant, vowel or other,
// and one pass over the list counts vowel groups. The pass ends early when it reaches a closing e,
// es or ed, which finalE judges.
enum class Kind { consonant, vowel, other };
struct Letter {
  char c;
  Kind kind;
};

std::vector<Letter> lettersBetween(const RuleProgram& p, SyncNode* from, const SyncNode* to) {
  std::vector<Letter> out;
  const StreamDesc& inp = p.stream(kStreamInp);
  // Nodes where no input token starts are passed over, so nodes that belong only to other streams
  // add no letters.
  for (SyncNode* n = from; n && n != to; n = n->chainNext) {
    TokenNode* t = chart::tokenStartingAt(n, kStreamInp);
    if (!t) continue;
    const std::int32_t k = fieldGet(inp, 0, t->record);
    const char* name = k > 0 && k < inp.fields[0].valueCount ? inp.fields[0].valueNames[k] : "";
    const std::int32_t type = fieldGet(inp, chart::kInpLetterType, t->record);
    const Kind kind = type == names::value<"inp", "letter_type", "con">   ? Kind::consonant
                      : type == names::value<"inp", "letter_type", "vow"> ? Kind::vowel
                                                                          : Kind::other;
    // A symbol whose name is longer than one character keeps its kind but gets no letter, so it
    // can count as a vowel yet matches none of the letter tests.
    out.push_back({name[0] != '\0' && name[1] == '\0' ? name[0] : '\0', kind});
  }
  return out;
}

// The vowel after `c` that belongs to its group.
bool groupsWith(char c, char next) {
  auto in = [&](std::string_view set) { return next != '\0' && set.find(next) != std::string_view::npos; };
  switch (c) {
    case 'i': return next == 'e';
    case 'a': return in("uae");
    case 'o': return in("ouea");
    case 'e': return in("eao");
    default: return false;
  }
}

// The syllables of a final e, es or ed at letter i (the word's last or last but one).
int finalE(const std::vector<Letter>& w, std::size_t i) {
  const char ending = i + 1 < w.size() ? w[i + 1].c : '\0';                       // 0, 's' or 'd'
  if (i >= 2 && w[i - 1].c == 'l' && w[i - 2].kind == Kind::consonant) return 1;  // -ble, -bles, -bled
  bool vowelBefore = false;
  for (std::size_t j = 0; j < i; ++j) vowelBefore = vowelBefore || w[j].kind == Kind::vowel;
  // Without an earlier vowel, the e must carry the syllable itself, as in "the".
  if (!vowelBefore) return 1;
  const char before = i >= 1 ? w[i - 1].c : '\0';
  // The ending is heard as a syllable only after certain letters: "faces" gives 1 and "names" 0,
  // and below "wanted" gives 1 and "named" 0.
  if (ending == 's')
    return before == 'c' || before == 's' || before == 'z' || (i >= 2 && w[i - 2].c == 'c' && before == 'h');
  if (ending == 'd') return before == 't' || before == 'd';
  return 0;
}

}  // namespace

int countSpelledSyllables(RuleProgram& p, ShortCell& count, MarkCell& start, MarkCell& end) {
  return procedure(p, [&] {
    const std::vector<Letter> w = lettersBetween(p, at(p, start), at(p, end));
    int n = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const std::size_t rest = w.size() - i;
      if (w[i].kind == Kind::consonant) continue;
      if (w[i].c == 'e' && (rest == 1 || (rest == 2 && (w[i + 1].c == 's' || w[i + 1].c == 'd')))) {
        n += finalE(w, i);
        break;
      }
      if (w[i].kind == Kind::other) {
        // Such a letter counts only at the word's end or before a last e, and leaving the loop
        // keeps that e from being counted again.
        if (rest == 1 || (rest == 2 && w[i + 1].c == 'e')) {
          ++n;
          break;
        }
        continue;
      }
      ++n;
      // The second letter of a group is skipped, so "boat" counts 1 and "lion" 2. In "pie" the e
      // is taken with the i and never reaches the final e rule.
      if (rest > 1 && groupsWith(w[i].c, w[i + 1].c)) ++i;
    }
    // The result is added to what the cell already holds, so the caller chooses the starting
    // value.
    count.value = static_cast<std::int16_t>(count.value + n);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
