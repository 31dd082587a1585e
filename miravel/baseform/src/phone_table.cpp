// Reading a language's table file, and the rules object that applies its context rules.
#include <charconv>
#include <map>

#include "miravel/baseform/phone_mapper.h"

namespace miravel::baseform {

namespace {

// Turns a language's table text into symbol rows and context rules, and applies those rules to a
// phone sequence. LineReader cuts the text into lines, splits each into words and hands it to the
// reader for its first word; the first error stops the load. Order matters in the text: capacity
// comes before rows, and a set before the rules that use it. Later runRules calls
// TablePhoneRules::rule for each phone it visits, and the first rule that fits decides.
std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The whole word must be a number in range: "12x", "+5" and an overflowing value are all refused.
bool parseNumber(std::string_view word, std::int32_t& value) {
  const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
  return result.ec == std::errc() && result.ptr == word.data() + word.size();
}

class LineReader {
 public:
  LineReader(std::string_view fileName, PhoneTable& table, std::string& error)
      : fileName_(fileName), table_(table), error_(error) {}

  bool read(std::string_view text) {
    std::size_t start = 0;
    // With <= an empty text, or one ending in a newline, still yields a last empty line, which
    // readLine accepts.
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      ++line_;
      std::string_view line = text.substr(start, end - start);
      // A comment starts at a "#" that begins a word; inside a word it is part of a phone ("E#").
      std::size_t hash = line.find('#');
      while (hash != std::string_view::npos && hash > 0 && line[hash - 1] != ' ' && line[hash - 1] != '\t') {
        hash = line.find('#', hash + 1);
      }
      if (hash != std::string_view::npos) line = line.substr(0, hash);
      if (!readLine(splitWords(line))) return false;
      start = end + 1;
    }
    // 0 can stand for "not given" because readCapacity refuses values below 1.
    if (table_.capacity == 0) {
      error_ = std::string(fileName_) + ": no capacity line";
      return false;
    }
    return true;
  }

 private:
  // Returns false in every case, so a reader can report and leave in one statement.
  bool fail(const std::string& why) {
    error_ = std::string(fileName_) + " line " + std::to_string(line_) + ": " + why;
    return false;
  }

  bool readLine(const std::vector<std::string_view>& w) {
    if (w.empty()) return true;
    if (w[0] == "capacity") return readCapacity(w);
    if (w[0] == "row") return readRow(w);
    if (w[0] == "set") return readSet(w);
    if (w[0] == "rule") return readRule(w);
    return fail("unknown keyword '" + std::string(w[0]) + "'");
  }

  bool readCapacity(const std::vector<std::string_view>& w) {
    std::int32_t n = 0;
    if (w.size() != 2 || !parseNumber(w[1], n) || n < 1 || n > 200) {
      return fail("capacity needs one number from 1 to 200");
    }
    if (table_.capacity != 0) return fail("capacity given twice");
    table_.capacity = n;
    return true;
  }

  bool readRow(const std::vector<std::string_view>& w) {
    if (table_.capacity == 0) return fail("row before the capacity line");
    if (w.size() < 4 || w.size() > 5) return fail("row needs a symbol, a variant and one or two phones");
    std::int32_t variant = 0;
    if (!parseNumber(w[2], variant) || variant < 0 || variant > 2) return fail("variant must be 0, 1 or 2");
    std::string target(w[3]);
    // Two phones become one target with a blank between, and the blank counts towards the limit of
    // 5: "aa bb" fits, "aaa bb" does not.
    if (w.size() == 5) target += " " + std::string(w[4]);
    if (w[1].size() > 5) return fail("symbol '" + std::string(w[1]) + "' is longer than 5 characters");
    if (target.size() > 5) return fail("phones '" + target + "' are longer than 5 characters");
    if (static_cast<std::int32_t>(table_.rows.size()) == table_.capacity) {
      return fail("more rows than the capacity " + std::to_string(table_.capacity));
    }
    // Zeroed first, as copy writes no terminator after the characters.
    PhoneSymbolRow row{};
    w[1].copy(row.source, w[1].size());
    target.copy(row.target, target.size());
    row.variant = variant;
    table_.rows.push_back(row);
    return true;
  }

  bool readSet(const std::vector<std::string_view>& w) {
    if (w.size() < 3) return fail("set needs a name and at least one phone");
    // The lookup creates an empty entry for a new name. Since a set line has at least one phone, a
    // non-empty entry means the name was already defined.
    std::vector<std::string>& phones = sets_[std::string(w[1])];
    if (!phones.empty()) return fail("set '" + std::string(w[1]) + "' given twice");
    for (std::size_t i = 2; i < w.size(); ++i) phones.emplace_back(w[i]);
    return true;
  }

  // A plain word gives a list of one phone; "@name" gives a copy of that set as defined so far.
  // Members are not expanded in turn.
  bool readPhones(std::string_view word, std::vector<std::string>& out) {
    if (word.empty()) return false;
    if (word[0] != '@') {
      out.assign(1, std::string(word));
      return true;
    }
    const auto set = sets_.find(std::string(word.substr(1)));
    if (set == sets_.end()) return fail("unknown set '" + std::string(word) + "'");
    out = set->second;
    return true;
  }

  // Reads left to right with i on the next unread word. In "rule @V previous t next-in-word s
  // merge x" the phones are word 1, the previous phones word 3, the condition word 4 with its
  // phones in 5, and the action word 6 with its text in 7; i ends at 8, the word count.
  bool readRule(const std::vector<std::string_view>& w) {
    using C = ContextRule::Condition;
    using A = ContextRule::Action;
    ContextRule rule;
    rule.line = line_;
    std::size_t i = 1;
    if (w.size() < 4) return fail("rule needs phones, a condition and an action");
    if (!readPhones(w[i++], rule.phones)) return false;
    if (w[i] == "previous") {
      // Makes sure that both the phones after "previous" and the condition behind them exist
      // before they are read.
      if (i + 2 >= w.size()) return fail("'previous' needs phones and a condition");
      rule.hasPrevious = true;
      if (!readPhones(w[i + 1], rule.previousPhones)) return false;
      i += 2;
    }
    const std::string_view condition = w[i++];
    if (condition == "always") {
      rule.condition = C::Always;
    } else if (condition == "word-final") {
      rule.condition = C::WordFinal;
    } else if (condition == "no-next") {
      rule.condition = C::NoNext;
    } else if (condition == "no-next-in-word") {
      rule.condition = C::NoNextInWord;
    } else if (condition == "next" || condition == "next-in-word" || condition == "next-not") {
      rule.condition = condition == "next" ? C::Next : condition == "next-in-word" ? C::NextInWord : C::NextNot;
      if (i >= w.size()) return fail("'" + std::string(condition) + "' needs phones");
      if (!readPhones(w[i++], rule.nextPhones)) return false;
    } else {
      return fail("unknown condition '" + std::string(condition) + "'");
    }
    if (i >= w.size()) return fail("rule has no action");
    const std::string_view action = w[i++];
    if (action == "keep") {
      rule.action = A::Keep;
    } else if (action == "replace" || action == "suffix" || action == "merge") {
      rule.action = action == "replace" ? A::Replace : action == "suffix" ? A::Suffix : A::Merge;
      if (i >= w.size()) return fail("'" + std::string(action) + "' needs a text");
      rule.text = std::string(w[i++]);
      // Merge needs the index of a following phone, which only these two conditions guarantee when
      // the rule is applied.
      if (rule.action == A::Merge && rule.condition != C::Next && rule.condition != C::NextInWord) {
        return fail("merge needs a next or next-in-word condition");
      }
    } else {
      return fail("unknown action '" + std::string(action) + "'");
    }
    if (i != w.size()) return fail("unexpected '" + std::string(w[i]) + "' after the action");
    table_.rules.push_back(std::move(rule));
    return true;
  }

  std::string_view fileName_;
  PhoneTable& table_;
  std::string& error_;
  std::map<std::string, std::vector<std::string>> sets_;
  int line_ = 0;
};

bool contains(const std::vector<std::string>& phones, const std::string& phone) {
  for (const std::string& p : phones) {
    if (p == phone) return true;
  }
  return false;
}

}  // namespace

// Parses into a local table, so a failed load leaves out as it was and only sets error.
bool loadPhoneTable(std::string_view fileName, std::string_view text, PhoneTable& out, std::string& error) {
  PhoneTable table;
  std::string why;
  if (!LineReader(fileName, table, why).read(text)) {
    error = why;
    return false;
  }
  out = std::move(table);
  error.clear();
  return true;
}

// Rules are tried in file order and the first that holds ends the search, so a keep rule shields
// its phones from later rules. With no match the phone stays and the result is 1, since 0 would
// make runRules fail.
int TablePhoneRules::rule(std::int32_t p) {
  using C = ContextRule::Condition;
  const std::string* item = itemAt(p);
  if (item == nullptr) return 0;
  const std::string phone = *item;
  for (const ContextRule& r : *rules_) {
    if (!contains(r.phones, phone)) continue;
    if (r.hasPrevious) {
      const std::int32_t previous = previousPhone(p);
      // The previous phone is compared in its present form: if an earlier step turned "a" into
      // "b", this tests "b".
      if (previous == kNone || !contains(r.previousPhones, *itemAt(previous))) continue;
    }
    std::int32_t next = kNone;
    bool holds = false;
    switch (r.condition) {
      case C::Always: holds = true; break;
      case C::WordFinal: holds = isWordFinal(p); break;
      case C::NoNext: holds = nextPhone(p) == kNone; break;
      case C::NoNextInWord: holds = nextPhoneInWord(p) == kNone; break;
      case C::Next:
      case C::NextInWord:
        next = r.condition == C::Next ? nextPhone(p) : nextPhoneInWord(p);
        holds = next != kNone && contains(r.nextPhones, *itemAt(next));
        break;
      case C::NextNot:
        next = nextPhone(p);
        // Also holds when no phone follows at all.
        holds = next == kNone || !contains(r.nextPhones, *itemAt(next));
        break;
    }
    if (!holds) continue;
    switch (r.action) {
      case ContextRule::Action::Keep: return 1;
      case ContextRule::Action::Replace: return replaceItem(p, r.text);
      // Phone "t" with the text "h" becomes "th".
      case ContextRule::Action::Suffix: return replaceItem(p, phone + r.text);
      // The phone at p takes the text and the one at next is removed; next is set here because
      // readRule allows merge only with the next conditions.
      case ContextRule::Action::Merge: return mergePhones(p, next, r.text);
    }
  }
  return 1;
}

}  // namespace miravel::baseform
