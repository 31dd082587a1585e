// The phone mapper frame: parse a phoneme text into items, run the language's rules, join.
#include "miravel/baseform/phone_mapper.h"
#include "miravel/platform/trace.h"

namespace miravel::baseform {

int PhoneMapper::convert(std::string_view text, std::string& out) {
  if (!rules_ || !symbols_) return 0;
  if (!parse(text)) return 0;
  std::string joined;
  if (!rules_->runRules(joined)) return 0;
  out = std::move(joined);
  return 1;
}

// The parse is bounded by the text's length. Outside a group only the annotation back-quote, the
// opening bracket, the blank and the full stop act and every other character (punctuation copied
// between words) is passed over; a closing bracket moves on by one character, so the character
// after it is read like any other.
int PhoneMapper::parse(std::string_view text) { return parseText(text, false); }

int PhoneMapper::parseText(std::string_view text, bool tones) {
  if (!rules_ || !symbols_) return 0;
  PhoneSequence& seq = *rules_;
  seq.restart();
  std::int32_t variant = 0;
  int depth = 0;
  bool toneMode = false;
  bool pending = false;  // a phone has been appended since the last tone item
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (depth > 0) {
      std::string_view symbol;
      if (c == '\'') {
        const std::size_t close = text.find('\'', i + 1);
        if (close != std::string_view::npos && close - i - 1 <= 5) symbol = text.substr(i, close - i + 1);
      } else {
        symbol = text.substr(i, 1);
      }
      if (!symbol.empty()) {
        const std::string_view key = symbol.size() > 1 ? symbol.substr(1, symbol.size() - 2) : symbol;
        const std::int32_t row = symbols_->find(key, variant);
        if (row != PhoneSymbolTable::kNone) {
          seq.appendItem(symbols_->targetAt(row));
          pending = true;
          i += symbol.size();
          continue;
        }
      }
      if (toneMode && c >= '0' && c <= '4') {
        const char tone[] = {'?', c == '0' ? '5' : c, '\0'};
        seq.appendItem(tone);
        pending = false;
        ++i;
        continue;
      }
      if (tones && c == '+') {
        toneMode = true;
        seq.appendItem("+");
        ++i;
        continue;
      }
      if (c == '0' || c == '1' || c == '2') {
        seq.appendStress(c);
        variant = c == '0' ? 1 : 2;
        ++i;
        continue;
      }
    }
    if (c == ' ' || c == '.') {
      // Between groups a blank or full stop only ends the stress context: no syllable lies there,
      // so the next group's first syllable still opens without a "$".
      variant = 0;
      if (toneMode && pending) {
        seq.appendItem("?5");  // a syllable without a tone digit has the neutral tone
        pending = false;
      }
      if (depth > 0) seq.beginSyllable();
      ++i;
    } else if (c == ']' && depth > 0) {
      if (toneMode && pending) seq.appendItem("?5");
      seq.endGroup();
      if (toneMode) seq.appendItem("+");
      toneMode = false;
      pending = false;
      --depth;
      ++i;
    } else if (c == '[') {
      if (++depth > 1) return 0;
      ++i;
    } else if (c == '`') {
      if (i + 1 >= n || text[i + 1] == '[') {
        ++i;
      } else {
        const std::size_t next = text.find('`', i + 2);
        i = next == std::string_view::npos ? n : next;
      }
    } else if (depth > 0 && c == '_' && i + 1 < n && text[i + 1] == ']') {
      ++i;
    } else if (depth > 0) {
      return 0;
    } else {
      ++i;
    }
  }
  return depth == 0 ? 1 : 0;
}

int PhoneMapper::buildFromTable(std::string_view fileName, std::string_view text, RulesMaker makeRules) {
  PhoneTable table;
  std::string error;
  if (!loadPhoneTable(fileName, text, table, error)) return buildFrom(nullptr, error, makeRules);
  return buildFrom(std::make_shared<const PhoneTable>(std::move(table)), error, makeRules);
}

int PhoneMapper::buildFromBuiltInTable(std::string_view fileName, RulesMaker makeRules) {
  std::string error;
  std::shared_ptr<const PhoneTable> table = readBuiltInPhoneTable(fileName, error);
  return buildFrom(std::move(table), error, makeRules);
}

int PhoneMapper::buildFrom(std::shared_ptr<const PhoneTable> table, const std::string& error, RulesMaker makeRules) {
  symbols_.reset();
  rules_.reset();
  tableError_ = error;
  if (!table) {
    if (ralTraceOn(kTraceBaseform, 2)) {
      ralTrace(kTraceBaseform, "%s ERROR %s\n", "buildTables()", tableError_.c_str());
    }
    return 0;
  }
  auto symbols = std::make_unique<PhoneSymbolTable>(table->capacity);
  for (const PhoneSymbolRow& row : table->rows) {
    if (!symbols->addRow(row.source, row.target, row.variant)) return 0;
  }
  symbols->sortAndIndex();
  symbols_ = std::move(symbols);
  const std::vector<ContextRule>* rules = &table->rules;
  rules_ = makeRules(std::shared_ptr<const std::vector<ContextRule>>(std::move(table), rules));
  return rules_ ? 1 : 0;
}

namespace {

template <typename Rules>
std::unique_ptr<PhoneSequence> makeRules(std::shared_ptr<const std::vector<ContextRule>> rules) {
  return std::make_unique<Rules>(std::move(rules));
}

}  // namespace

int PhoneMapperEnUs::buildTables() { return buildFromBuiltInTable("en_us.map", makeRules<PhoneRulesEnUs>); }

int PhoneMapperEnGb::buildTables() { return buildFromBuiltInTable("en_gb.map", makeRules<PhoneRulesEnGb>); }

int PhoneMapperFrFr::buildTables() { return buildFromBuiltInTable("fr_fr.map", makeRules<PhoneRulesFrFr>); }

int PhoneMapperPtBr::buildTables() { return buildFromBuiltInTable("pt_br.map", makeRules<PhoneRulesPtBr>); }

int PhoneMapperEsEs::buildTables() { return buildFromBuiltInTable("es_es.map", makeRules<PhoneRulesEsEs>); }

int PhoneMapperItIt::buildTables() { return buildFromBuiltInTable("it_it.map", makeRules<PhoneRulesItIt>); }

// The rules of these languages are code; their table files hold symbol rows only.
template <typename Rules>
std::unique_ptr<PhoneSequence> makeCodedRules(std::shared_ptr<const std::vector<ContextRule>>) {
  return std::make_unique<Rules>();
}

int PhoneMapperDeDe::buildTables() { return buildFromBuiltInTable("de_de.map", makeCodedRules<PhoneRulesDeDe>); }

int PhoneMapperJaJp::buildTables() { return buildFromBuiltInTable("ja_jp.map", makeCodedRules<PhoneRulesJaJp>); }

int PhoneMapperZh::buildTables() { return buildFromBuiltInTable("zh.map", makeCodedRules<PhoneRulesZh>); }

int PhoneMapperZh::parse(std::string_view text) { return parseText(text, true); }

}  // namespace miravel::baseform
