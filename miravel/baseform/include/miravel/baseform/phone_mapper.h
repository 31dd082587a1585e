// Phone mappers: turn the phoneme text of one word, as the speech output writes it in phoneme
// mode, into the blank-separated phone string of a recognizer language.
//
// The frame is shared by every language: `parse` maps each phoneme symbol through the language's
// symbol table and turns stress digits, syllable starts and word ends into markers of a
// `PhoneSequence`; the language's context rules then run once at every phone; `join` gives the
// result. A language is nothing but its table file under data/ (symbol rows and context rules),
// read by `loadPhoneTable`, and a pair of small classes that name it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "miravel/platform/string_hash_table.h"

namespace miravel::baseform {

// One symbol of the phoneme text with the recognizer phone text it stands for in a stress context.
struct PhoneSymbolRow {
  char source[6];        // at most 5 characters
  char target[6];        // at most 5 characters, may hold two phones ("AX N")
  std::int32_t variant;  // 0 any context, 1 after the digit 0, 2 after the digit 1 or 2
};

class PhoneSymbolTable {
 public:
  static constexpr std::int32_t kNone = -1;

  explicit PhoneSymbolTable(std::int32_t capacity);
  // 0 when the table is full or a text does not fit its 5 characters.
  int addRow(std::string_view source, std::string_view target, std::int32_t variant);
  // Orders the rows by source (bytes as unsigned, equal sources keep their added order) and
  // remakes the index so it points at the first row of each source.
  void sortAndIndex();
  std::int32_t indexOf(std::string_view source) const;
  std::int32_t find(std::string_view source, std::int32_t variant) const;
  const char* targetAt(std::int32_t row) const { return rows_[static_cast<std::size_t>(row)].target; }
  const PhoneSymbolRow& rowAt(std::int32_t row) const { return rows_[static_cast<std::size_t>(row)]; }
  std::int32_t count() const { return count_; }
  std::int32_t capacity() const { return capacity_; }

 private:
  std::vector<PhoneSymbolRow> rows_;
  platform::StringHashTable index_;  // source -> its first row (keys and values point into rows_)
  std::int32_t capacity_;
  std::int32_t count_ = 0;
};

// The items of one word's conversion: recognizer phones and the markers "$" (syllable boundary
// inside a group), "|" (end of a group), "0", "1", "2" (stress of the syllable that follows).
// Positions are item numbers from 0; kNone stands for no position.
class PhoneSequence {
 public:
  static constexpr std::int32_t kNone = -1;

  PhoneSequence() = default;
  virtual ~PhoneSequence() = default;
  // The context rule at phone position p: 1, or 0 when it fails (which fails the conversion).
  virtual int rule(std::int32_t p) = 0;

  static bool isMarker(std::string_view item);

  void restart();
  void appendItem(std::string_view s);
  void insertItem(std::int32_t i, std::string_view s);
  void appendStress(char c);
  void beginSyllable();
  void endGroup();
  int replaceItem(std::int32_t i, std::string_view s);
  int mergePhones(std::int32_t i, std::int32_t j, std::string_view s);
  void removeItem(std::int32_t i);
  // The item, or null when i is out of range.
  const std::string* itemAt(std::int32_t i) const;
  std::int32_t count() const { return static_cast<std::int32_t>(items_.size()); }
  bool isPhone(std::int32_t i) const;
  std::int32_t firstPhone() const;
  std::int32_t nextPhone(std::int32_t i) const;
  // The nearest phone after i that lies before the end of i's group ("|"), or kNone.
  std::int32_t nextPhoneInWord(std::int32_t i) const;
  std::int32_t previousPhone(std::int32_t i) const;
  bool isWordInitial(std::int32_t i) const;
  bool isWordFinal(std::int32_t i) const;
  bool isSyllableInitial(std::int32_t i) const;
  bool isSyllableFinal(std::int32_t i) const;
  bool isStressed(std::int32_t i) const;
  // Runs `rule` at every phone in turn and joins the phones; 0 without a phone or when a rule fails.
  // A rule may name the item after which the run goes on (continueAt); by default it is the rule's.
  int runRules(std::string& out);
  // The phones in order, separated by single blanks (markers left out).
  std::string join() const;

 private:
  std::vector<std::string> items_;
  bool groupStart_ = true;
  std::int32_t cursor_ = kNone;

 protected:
  void continueAt(std::int32_t i) { cursor_ = i; }
};

// A context rule of a table file: at a phone of `phones`, when the condition holds, the action.
struct ContextRule {
  enum class Condition { Always, WordFinal, NoNext, NoNextInWord, Next, NextInWord, NextNot };
  enum class Action { Keep, Replace, Suffix, Merge };
  std::vector<std::string> phones;
  bool hasPrevious = false;
  std::vector<std::string> previousPhones;  // the previous phone must be one of them
  Condition condition = Condition::Always;
  std::vector<std::string> nextPhones;  // for Next, NextInWord and NextNot
  Action action = Action::Keep;
  std::string text;  // the new phone (Replace, Merge) or the text added to the phone (Suffix)
  int line = 0;
};

// The contents of one language's table file.
struct PhoneTable {
  std::int32_t capacity = 0;
  std::vector<PhoneSymbolRow> rows;
  std::vector<ContextRule> rules;
};

// Reads a table file. Lines (blank-separated words; a word starting with "#" starts a comment):
//   capacity N              the symbol table's capacity (once, before any row)
//   row SYMBOL VARIANT PHONE [PHONE]
//   set NAME PHONE...       a named phone set, written @NAME in rules
//   rule PHONES [previous PHONES] CONDITION ACTION
// PHONES is a phone or @set. "previous PHONES" asks that the previous phone (across markers and word
// ends) be one of them. CONDITION is always, word-final, no-next, no-next-in-word, next PHONES,
// next-in-word PHONES or next-not PHONES (no next phone, or one not among them). ACTION is keep,
// replace PHONE, suffix TEXT (the phone with TEXT added) or merge PHONE (the phone and the next
// phone become PHONE; needs a next or next-in-word condition).
// Rules are tried in file order and the first whose phone and condition match acts; a phone that
// no rule matches is kept. On a malformed line returns false with an error naming the file and line.
bool loadPhoneTable(std::string_view fileName, std::string_view text, PhoneTable& out, std::string& error);

// A language's rules object: applies its table's context rules, which it reads and never changes.
class TablePhoneRules : public PhoneSequence {
 public:
  explicit TablePhoneRules(std::shared_ptr<const std::vector<ContextRule>> rules) : rules_(std::move(rules)) {}
  int rule(std::int32_t p) override;

 private:
  std::shared_ptr<const std::vector<ContextRule>> rules_;
};

// Makes a language's rules object over the context rules of its table.
using RulesMaker = std::unique_ptr<PhoneSequence> (*)(std::shared_ptr<const std::vector<ContextRule>>);

class PhoneConverter {
 public:
  virtual ~PhoneConverter() = default;
  // Converts one word's phoneme text; out receives the phone string. 1, or 0 with out untouched.
  virtual int convert(std::string_view text, std::string& out) = 0;
  virtual int buildTables() = 0;
  virtual void reset() = 0;

 protected:
  std::uint32_t word_ = 0;
};

class PhoneMapper : public PhoneConverter {
 public:
  int convert(std::string_view text, std::string& out) override;
  void reset() override { word_ = 0; }
  // Fills the rules object's sequence from a phoneme text; 1 or 0.
  virtual int parse(std::string_view text);

  // Why the last buildTables failed (empty after success).
  const std::string& tableError() const { return tableError_; }
  const PhoneSymbolTable* symbolTable() const { return symbols_.get(); }
  PhoneSequence* rules() { return rules_.get(); }

 protected:
  // The common buildTables: adds the table's rows in order, sorts and indexes them and makes the rules
  // object; from a table text, or from a built-in table file as the process read it once.
  int buildFromTable(std::string_view fileName, std::string_view text, RulesMaker makeRules);
  int buildFromBuiltInTable(std::string_view fileName, RulesMaker makeRules);
  // The common parse. With tones, a "+" in a group opens a Mandarin span up to the group's end:
  // there the digits 0 to 4 become tone items "?5", "?1" ... "?4" after their syllable, a syllable
  // without a digit gets "?5", and the span is marked by a "+" item at its start and its end.
  int parseText(std::string_view text, bool tones);

  std::unique_ptr<PhoneSymbolTable> symbols_;
  std::unique_ptr<PhoneSequence> rules_;
  std::string tableError_;

 private:
  // TABLE null: it did not read, for the reason ERROR.
  int buildFrom(std::shared_ptr<const PhoneTable> table, const std::string& error, RulesMaker makeRules);
};

// US English: language name en_us, table en_us.map.
class PhoneRulesEnUs : public TablePhoneRules {
 public:
  using TablePhoneRules::TablePhoneRules;
};
class PhoneMapperEnUs : public PhoneMapper {
 public:
  int buildTables() override;
};

// UK English: language name en_gb, table en_gb.map.
class PhoneRulesEnGb : public TablePhoneRules {
 public:
  using TablePhoneRules::TablePhoneRules;
};
class PhoneMapperEnGb : public PhoneMapper {
 public:
  int buildTables() override;
};

// French: language name fr_fr, table fr_fr.map (symbols only, no context rules).
class PhoneRulesFrFr : public TablePhoneRules {
 public:
  using TablePhoneRules::TablePhoneRules;
};
class PhoneMapperFrFr : public PhoneMapper {
 public:
  int buildTables() override;
};

// Brazilian Portuguese: language name pt_br, table pt_br.map.
class PhoneRulesPtBr : public TablePhoneRules {
 public:
  using TablePhoneRules::TablePhoneRules;
};
class PhoneMapperPtBr : public PhoneMapper {
 public:
  int buildTables() override;
};

// Spanish: language name es_es, table es_es.map.
class PhoneRulesEsEs : public TablePhoneRules {
 public:
  using TablePhoneRules::TablePhoneRules;
};
class PhoneMapperEsEs : public PhoneMapper {
 public:
  int buildTables() override;
};

// Italian: language name it_it, table it_it.map.
class PhoneRulesItIt : public TablePhoneRules {
 public:
  using TablePhoneRules::TablePhoneRules;
};
class PhoneMapperItIt : public PhoneMapper {
 public:
  int buildTables() override;
};

// German: language name de_de, table de_de.map (symbols only); released stops, syllabic
// consonants, long nasals, vocalic r and the glottal stop are rules of their own.
class PhoneRulesDeDe : public PhoneSequence {
 public:
  int rule(std::int32_t p) override;
};
class PhoneMapperDeDe : public PhoneMapper {
 public:
  int buildTables() override;
};

// Japanese: language name ja_jp, table ja_jp.map (symbols only); geminates, palatal glides, "ts"
// and long vowels are rules of their own.
class PhoneRulesJaJp : public PhoneSequence {
 public:
  int rule(std::int32_t p) override;
};
class PhoneMapperJaJp : public PhoneMapper {
 public:
  int buildTables() override;
};

// Chinese: language names zh_cn and zh_tw, table zh.map (symbols only). Its parse reads Mandarin
// spans and tone digits; its rules rebuild each syllable as an initial (with its glide) and a final
// that carries the tone, and approximate the words outside spans with the same units.
class PhoneRulesZh : public PhoneSequence {
 public:
  int rule(std::int32_t p) override;

 private:
  int outsideRule(std::int32_t p);
  int toneRule(std::int32_t p);
  int initialRule(std::int32_t p);
  int finalRule(std::int32_t q, bool vowelInitial);
  int syllableRule(std::int32_t p);

  std::int32_t pinyinMode = 0;
};
class PhoneMapperZh : public PhoneMapper {
 public:
  int buildTables() override;
  int parse(std::string_view text) override;
};

// The built-in table file of a language ("en_us.map" ...), or an empty view.
std::string_view builtInPhoneTable(std::string_view fileName);
// That file as read (every built-in file is read once, by the first call of the process); the mappers of
// its language share it and never change it. Null with the reason in ERROR when there is no such file or
// it does not read.
std::shared_ptr<const PhoneTable> readBuiltInPhoneTable(std::string_view fileName, std::string& error);

}  // namespace miravel::baseform
