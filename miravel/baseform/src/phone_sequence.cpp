// The item sequence of one word's conversion and the walk of the context rules over it.
#include "miravel/baseform/phone_mapper.h"

namespace miravel::baseform {

// Keeps phones and markers in one flat list and rewrites the phones in place. "$", "|" and the
// digits 0 to 2 are markers; any other item counts as a phone. After restart a parser appends the
// items, then runRules walks the phones from left to right, calls rule on each, and join writes
// out the phones alone.
bool PhoneSequence::isMarker(std::string_view item) {
  return item == "$" || item == "|" || item == "0" || item == "1" || item == "2";
}

void PhoneSequence::restart() {
  items_.clear();
  groupStart_ = true;
}

void PhoneSequence::appendItem(std::string_view s) { items_.emplace_back(s); }

// Any index is accepted: a negative one inserts at the front, one at or past the end appends.
void PhoneSequence::insertItem(std::int32_t i, std::string_view s) {
  if (i < 0) i = 0;
  if (i >= count()) {
    appendItem(s);
    return;
  }
  items_.emplace(items_.begin() + i, s);
}

void PhoneSequence::appendStress(char c) { appendItem(c == '1' ? "1" : c == '2' ? "2" : "0"); }

// The first call in a group only clears groupStart_, so "[.1a.0b]" becomes 1 a $ 0 b | with one
// "$" between the two syllables.
void PhoneSequence::beginSyllable() {
  if (groupStart_) {
    groupStart_ = false;
    return;
  }
  appendItem("$");
}

void PhoneSequence::endGroup() {
  appendItem("|");
  groupStart_ = true;
}

int PhoneSequence::replaceItem(std::int32_t i, std::string_view s) {
  if (i < 0 || i >= count()) return 0;
  items_[static_cast<std::size_t>(i)] = std::string(s);
  return 1;
}

// Markers between i and j stay, so merging items 0 and 2 of "t $ s" into "ts" leaves "ts $".
int PhoneSequence::mergePhones(std::int32_t i, std::int32_t j, std::string_view s) {
  if (!replaceItem(i, s)) return 0;
  if (j >= count()) j = count() - 1;
  // Going downwards means an erase never shifts an item still to be checked.
  for (std::int32_t k = j; k > i; --k) {
    if (isPhone(k)) removeItem(k);
  }
  return 1;
}

void PhoneSequence::removeItem(std::int32_t i) {
  if (i >= 0 && i < count()) items_.erase(items_.begin() + i);
}

const std::string* PhoneSequence::itemAt(std::int32_t i) const {
  if (i < 0 || i >= count()) return nullptr;
  return &items_[static_cast<std::size_t>(i)];
}

bool PhoneSequence::isPhone(std::int32_t i) const {
  const std::string* item = itemAt(i);
  return item != nullptr && !isMarker(*item);
}

std::int32_t PhoneSequence::firstPhone() const { return nextPhone(-1); }

std::int32_t PhoneSequence::nextPhone(std::int32_t i) const {
  for (std::int32_t k = i + 1; k < count(); ++k) {
    if (isPhone(k)) return k;
  }
  return kNone;
}

std::int32_t PhoneSequence::nextPhoneInWord(std::int32_t i) const {
  for (std::int32_t k = i + 1; k < count(); ++k) {
    if (items_[static_cast<std::size_t>(k)] == "|") return kNone;
    if (isPhone(k)) return k;
  }
  return kNone;
}

// Steps over "|" too, so the result may lie in the word before.
std::int32_t PhoneSequence::previousPhone(std::int32_t i) const {
  if (i <= 0 || i >= count()) return kNone;
  for (std::int32_t k = i - 1; k >= 0; --k) {
    if (isPhone(k)) return k;
  }
  return kNone;
}

bool PhoneSequence::isWordInitial(std::int32_t i) const {
  if (i < 0 || i >= count()) return false;
  bool phoneBefore = false;
  for (std::int32_t k = 0; k < i && !phoneBefore; ++k) phoneBefore = isPhone(k);
  if (!phoneBefore) return true;
  return items_[static_cast<std::size_t>(i - 1)] == "|";
}

bool PhoneSequence::isWordFinal(std::int32_t i) const {
  if (i < 0 || i >= count()) return false;
  return i == count() - 1 || items_[static_cast<std::size_t>(i + 1)] == "|";
}

bool PhoneSequence::isSyllableInitial(std::int32_t i) const {
  if (isWordInitial(i)) return true;
  for (std::int32_t k = i - 1; k >= 0; --k) {
    const std::string& item = items_[static_cast<std::size_t>(k)];
    if (item == "$") return true;
    if (!isMarker(item)) return false;
  }
  return false;
}

bool PhoneSequence::isSyllableFinal(std::int32_t i) const {
  if (i < 0 || i >= count()) return false;
  if (i == count() - 1) return true;
  const std::string& next = items_[static_cast<std::size_t>(i + 1)];
  return next == "|" || next == "$";
}

bool PhoneSequence::isStressed(std::int32_t i) const {
  if (i > count()) i = count();
  for (std::int32_t k = i - 1; k >= 0; --k) {
    const std::string& item = items_[static_cast<std::size_t>(k)];
    if (item == "$") return false;
    if (item == "1" || item == "2") return true;
  }
  return false;
}

int PhoneSequence::runRules(std::string& out) {
  std::int32_t p = firstPhone();
  if (p == kNone) return 0;
  // Restarts from cursor_ on the list as the rule left it: a phone merged away is not visited, and
  // later phones see the earlier ones already rewritten.
  for (; p != kNone; p = nextPhone(cursor_)) {
    cursor_ = p;
    // A failing rule ends the run with out untouched, though items already rewritten stay so.
    if (rule(p) == 0) return 0;
  }
  out = join();
  return 1;
}

std::string PhoneSequence::join() const {
  std::string joined;
  for (const std::string& item : items_) {
    // Markers go before the blank is added, so "a $ b |" joins to "a b".
    if (isMarker(item)) continue;
    if (!joined.empty()) joined += ' ';
    joined += item;
  }
  return joined;
}

}  // namespace miravel::baseform
