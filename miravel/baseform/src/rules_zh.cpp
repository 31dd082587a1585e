// The syllable rules of Chinese: a Mandarin syllable becomes an initial joined with its glide and a
// final that carries the tone; words outside Mandarin spans are approximated with the same units.
#include <initializer_list>
#include <string>

#include "miravel/baseform/phone_mapper.h"

namespace miravel::baseform {

namespace {

bool isOneOf(const std::string& phone, std::initializer_list<std::string_view> phones) {
  for (std::string_view candidate : phones) {
    if (phone == candidate) return true;
  }
  return false;
}

// Accepts "?1" to "?5"; other items with a question mark, such as "?X", are ordinary phones.
bool isToneItem(const std::string& phone) {
  return phone.size() == 2 && phone[0] == '?' && phone[1] >= '1' && phone[1] <= '5';
}

// The letters are a set of single characters, not a prefix: "?ENG" accepts a tone item as well as
// a phone that begins with E, N or G.
bool startsWithOneOf(const std::string& phone, std::string_view letters) {
  return !phone.empty() && letters.find(phone[0]) != std::string_view::npos;
}

bool endsWith(const std::string& phone, char c) { return !phone.empty() && phone.back() == c; }

}  // namespace

// One call handles a whole syllable and leaves its tone item to the next. "Z" "H" "O" "N" "G" "?1"
// gets the initial "ZH" and the final "OG"; syllableRule then makes the initial "ZHU", and
// toneRule ends with "ZHU" "OG1".
int PhoneRulesZh::rule(std::int32_t p) {
  // A "+" switches between Mandarin and other words and is not a phone itself. The loop takes
  // several in a row, each switching once more.
  while (itemAt(p) && *itemAt(p) == "+") {
    pinyinMode = !pinyinMode;
    const std::int32_t n = nextPhone(p);
    if (n == kNone) {
      removeItem(p);
      return 1;
    }
    // The marker is merged with the phone after it, which thereby moves to p and is handled in
    // this same call. Its text is copied first because the merge changes the sequence.
    if (!mergePhones(p, n, std::string(*itemAt(n)))) return 0;
  }
  const std::string* item = itemAt(p);
  if (!item) return 0;
  if (!pinyinMode) return outsideRule(p);
  if (isToneItem(*item)) return toneRule(p);
  // A syllable that begins with a vowel has no initial to work on, so the item is already its
  // final.
  if (isOneOf(*item, {"A", "E", "I", "O", "U"})) return finalRule(p, true);
  if (!initialRule(p)) return 0;
  // Looked up after initialRule, which may have merged the phone that stood here into the initial.
  const std::int32_t q = nextPhone(p);
  if (q == kNone) return 1;
  if (isToneItem(*itemAt(q))) {
    // An initial without a final ("m2", "ng2") is spoken on its own: it carries no tone.
    removeItem(q);
    return 1;
  }
  if (!finalRule(q, false) || !syllableRule(p)) return 0;
  continueAt(nextPhone(p));  // the tone item after the final is next
  return 1;
}

// Each item is replaced at most once, by the first row that fits: "?X" becomes "X" and does not go
// on to "EN1".
int PhoneRulesZh::outsideRule(std::int32_t p) {
  const std::string& phone = *itemAt(p);
  static constexpr std::string_view kOutside[][2] = {{"E", "EI1"}, {"O", "OU1"}, {"C", "AO1"}, {"X", "EN1"}, {"Z", "S"},
                                                     {"?X", "X"},  {"A", "A1"},  {"I", "I1"},  {"U", "U1"}};
  for (const auto& row : kOutside) {
    if (phone == row[0]) return replaceItem(p, row[1]);
  }
  return 1;
}

// Joins the tone digit to the final before it: "AO" "?3" becomes "AO3". A tone item with no phone
// before it is left as it stands.
int PhoneRulesZh::toneRule(std::int32_t p) {
  const std::int32_t previous = previousPhone(p);
  if (previous == kNone) return 1;
  if (!mergePhones(previous, p, *itemAt(previous) + itemAt(p)->substr(1))) return 0;
  // The tone item is gone and what followed has moved up, so the run goes on after the merged
  // final.
  continueAt(previous);
  return 1;
}

// Gives the initial its glide in one of two ways. A merge takes the glide out of the sequence
// because another vowel follows as the final: "J" "I" "A" becomes "JI" "A". A replacement leaves
// the vowel in place to serve as the final too: "J" "I" "?1" becomes "JI" "I" "?1".
int PhoneRulesZh::initialRule(std::int32_t p) {
  if (isWordFinal(p)) return 1;
  std::int32_t t = nextPhone(p);
  if (t == kNone) return 1;
  std::string initial = *itemAt(p);
  auto absorb = [&](const std::string& text) {
    if (!mergePhones(p, t, text)) return false;
    initial = text;
    t = nextPhone(p);
    return true;
  };
  // A retroflex "zh", "ch", "sh" and the "ng" of a syllable without a vowel are one initial each.
  if (isOneOf(initial, {"Z", "C", "S"}) && *itemAt(t) == "H" && !absorb(initial + "H")) return 0;
  if (t != kNone && initial == "N" && *itemAt(t) == "G" && !absorb("G")) return 0;
  if (t == kNone) return 1;
  const std::string glide = *itemAt(t);
  const std::int32_t r = nextPhone(t);
  const std::string* after = itemAt(r);
  if (isOneOf(initial, {"L", "N"}) && glide == "U") {
    // "L" "U" "E" becomes "LYU" "E". Before another vowel, as in "N" "U" "A" "N", the general rule
    // for "U" below applies and gives "NU" "A" "N".
    if (after && isOneOf(*after, {"E", "U"})) return mergePhones(p, t, initial + "YU");
    // With nothing after the "u" it stays a vowel of its own.
    if (!after) return replaceItem(p, initial + "U");
  }
  if (isOneOf(initial, {"B", "D", "P", "T", "J", "Q", "X", "L", "M", "N"}) && glide == "I") {
    if (!after || startsWithOneOf(*after, "?ENG")) return replaceItem(p, initial + "I");
    return mergePhones(p, t, initial + "I");
  }
  if (initial == "B" && glide == "E") return replaceItem(p, "BI");
  if (initial == "B" && glide == "O") return replaceItem(p, "BU");
  if (!isOneOf(initial, {"F", "P", "W"}) && glide == "U") {
    if (after && startsWithOneOf(*after, "?N")) return replaceItem(p, initial + "U");
    return mergePhones(p, t, initial + "U");
  }
  return 1;
}

// Gathers the phones of the final into the item at q, vowels first and then a nasal, since the
// nasal steps test the joined vowel.
int PhoneRulesZh::finalRule(std::int32_t q, bool vowelInitial) {
  if (isWordFinal(q)) return 1;
  if (vowelInitial) {
    // The inserted "GS" stands in for the missing initial and pushes the final one place on, so q
    // follows it and the run goes on after the final.
    insertItem(q, "GS");
    ++q;
    continueAt(q);
  }
  std::int32_t r = nextPhone(q);
  if (r == kNone) return 1;
  std::string s = *itemAt(q);
  std::string t = *itemAt(r);
  // Each merge lets the final take in the next phone; the one after it is then the next phone.
  auto merge = [&](const std::string& text) {
    if (!mergePhones(q, r, text)) return false;
    s = text;
    r = nextPhone(q);
    t = r == kNone ? std::string() : *itemAt(r);
    return true;
  };
  if ((s == "A" && t == "I") || (s == "A" && t == "O") || (s == "E" && t == "I") || (s == "O" && t == "U")) {
    if (!merge(s + t)) return 0;
  }
  if (r != kNone && s == "U" && t == "U" && !merge("YU")) return 0;
  if (r != kNone && startsWithOneOf(s, "AEOUI") && (t == "N" || t == "G") && !merge(s + t)) return 0;
  // Completes a nasal begun on the line above: "A" "N" "G" becomes "AN" "G" and then "AG".
  if (r != kNone && s.size() == 2 && s[1] == 'N' && t == "G" && !merge(s.substr(0, 1) + "G")) return 0;
  if (r != kNone && startsWithOneOf(s, "E") && (t == "R" || t == "I")) return merge(s + t) ? 1 : 0;
  if (r != kNone && startsWithOneOf(s, "I") && t == "E") return merge(s + t) ? 1 : 0;
  return 1;
}

// Adjusts the final, or once the initial, to its partner; the first fitting line ends the call, so
// their order counts. "DU" "I" becomes "DU" "EI", "LI" "U" becomes "LI" "OU", and "S" "I" becomes
// "S" "IH". It needs both parts finished and the tone not yet joined, since the finals are
// compared without a digit.
int PhoneRulesZh::syllableRule(std::int32_t p) {
  if (isWordFinal(p)) return 1;
  const std::int32_t q = nextPhone(p);
  if (q == kNone) return 1;
  const std::string initial = *itemAt(p);
  const std::string rhyme = *itemAt(q);
  if (isOneOf(initial, {"JU", "QU", "XU", "YU"}) && rhyme == "UN") return replaceItem(q, "IN");
  if (!isOneOf(initial, {"JI", "QI", "R", "XI", "Y"}) && rhyme == "OG") return replaceItem(p, initial + "U");
  if (endsWith(initial, 'U') && rhyme == "I") return replaceItem(q, "EI");
  if (isOneOf(initial, {"C", "CH", "R", "S", "SH", "Z", "ZH"}) && rhyme == "I") return replaceItem(q, "IH");
  if ((isOneOf(initial, {"BI", "Y"}) || endsWith(initial, 'U')) && rhyme == "E") return replaceItem(q, "IE");
  if (endsWith(initial, 'I') && rhyme == "U") return replaceItem(q, "OU");
  if (isOneOf(initial, {"JU", "LYU", "NYU", "XU", "YU", "QU", "Q"}) && rhyme == "U") return replaceItem(q, "YU");
  return 1;
}

}  // namespace miravel::baseform
