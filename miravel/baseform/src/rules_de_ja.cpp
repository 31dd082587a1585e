// The context rules of German and Japanese, which look further than one phone ahead, insert
// phones or move on past what they made.
#include <algorithm>
#include <initializer_list>

#include "miravel/baseform/phone_mapper.h"

namespace miravel::baseform {

namespace {

// A null item is in no list, so callers can pass what itemAt gives for a missing neighbour without
// a test of their own.
template <typename Phones>
bool isIn(const std::string* item, const Phones& phones) {
  return item && std::find(std::begin(phones), std::end(phones), *item) != std::end(phones);
}

bool isOneOf(const std::string* item, std::initializer_list<std::string_view> phones) { return isIn(item, phones); }

constexpr std::string_view kGermanVowels[] = {"I:", "I", "E:", "E)",  "AE", "AE:", "A:", "A",     "U:", "U",  "O:", "O",
                                              "Y:", "Y", "OE", "OE:", "E#", "AN",  "ON", "OE N)", "EI", "AU", "EU"};

}  // namespace

// Returning 0 fails the conversion; 1 means the item is done, changed or not. The branches are
// tried in order and the first that fits the phone ends the call.
int PhoneRulesDeDe::rule(std::int32_t p) {
  const std::string* item = itemAt(p);
  if (!item) return 0;
  // A copy, because the edits below change the sequence that item points into.
  const std::string phone = *item;
  const std::int32_t n = nextPhone(p);
  const std::string* next = itemAt(n);
  if (isOneOf(&phone, {"B", "P", "D", "T", "G", "K"})) {
    if (!next) return 1;
    // Released into a nasal, also across a schwa.
    if (isOneOf(next, {"M", "N", "N)"}) || (*next == "E#" && isOneOf(itemAt(nextPhone(n)), {"M", "N"}))) {
      return replaceItem(p, phone + "N");
    }
    return 1;
  }
  if (phone == "E#") {
    if (!next) return 1;
    // The schwa and the consonant become one phone: "E#" "L" gives "L0".
    if (isOneOf(next, {"L", "R"})) return mergePhones(p, n, *next + "0");
    if (isOneOf(next, {"M", "N"})) {
      const std::string* previous = itemAt(previousPhone(p));
      if (!previous) return 1;
      // The stop before the schwa was marked when its own turn came, so it is looked up in its
      // nasal form. "B" "E#" "N" first becomes "BN" "E#" "N", and then "BN" "MN0".
      if (isOneOf(previous, {"BN", "PN", "F"})) return mergePhones(p, n, "MN0");
      if (isOneOf(previous, {"GN", "KN"})) return mergePhones(p, n, "N)N0");
      return mergePhones(p, n, *next + "0");
    }
    return 1;
  }
  if (phone == "M" || phone == "N") {
    if (!next || *next != "E#") return 1;
    const std::int32_t second = nextPhone(n);
    // Three phones become one here: "N" "E#" "N" gives "N:". The first nasal looks ahead over the
    // schwa, so the schwa rule does not see this case.
    if (isOneOf(itemAt(second), {"M", "N"})) return mergePhones(p, second, phone + ":");
    return 1;
  }
  if (phone == "R") return isSyllableFinal(p) ? replaceItem(p, "R#") : 1;
  if (isSyllableInitial(p) && isIn(&phone, kGermanVowels) && (isWordInitial(p) || isStressed(p))) {
    insertItem(p, "?");  // the vowel, one place on, then has a phone before it and is left alone
  }
  return 1;
}

// The order of the steps matters, since each works on what the one before made: "k" "k" "y"
// becomes "Qk" "y" and then "Qky", and "t" "t" "s" becomes "Qt" "s" and then "Qts".
int PhoneRulesJaJp::rule(std::int32_t p) {
  const std::string* item = itemAt(p);
  if (!item) return 0;
  std::string phone = *item;
  std::int32_t q = nextPhone(p);
  // Merges the next phone into this one and refreshes phone and q, so that later steps compare the
  // merged item and its new neighbour.
  auto absorb = [&](const std::string& text) {
    if (!mergePhones(p, q, text)) return false;
    phone = text;
    q = nextPhone(p);
    return true;
  };
  // A doubled consonant is not joined at the start of a word.
  if (q != kNone && !isWordInitial(p)) {
    const std::string next = *itemAt(q);
    if (next == phone && isOneOf(&phone, {"b", "d", "f", "g", "h", "k", "p", "s", "t", "z", "sh"})) {
      if (!absorb("Q" + phone)) return 0;
    } else if ((phone == "t" && next == "ch") || (phone == "d" && next == "j")) {
      if (!absorb("Q" + next)) return 0;
    }
  }
  if (q != kNone && *itemAt(q) == "y" && isOneOf(&phone, {"b", "d", "g", "p", "k", "h", "m", "n", "Qk", "Qp", "r"})) {
    if (!absorb(phone + "y")) return 0;
  }
  if (q != kNone && *itemAt(q) == "s" && (phone == "t" || phone == "Qt")) {
    if (!absorb(phone + "s")) return 0;
  }
  if (isOneOf(&phone, {"a:", "e:", "i:", "o:", "u:"})) {
    // The short vowel goes in front and the long one stays, so "a:" becomes "a" "a:".
    insertItem(p, phone.substr(0, 1));
    continueAt(p + 1);  // go on after the long vowel, not at it again
  }
  return 1;
}

}  // namespace miravel::baseform
