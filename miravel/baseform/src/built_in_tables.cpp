// The table files of the languages, compiled in by the build from data/.
#include <iterator>

#include "miravel/baseform/phone_mapper.h"

namespace miravel::baseform {

namespace {

const unsigned char kEnUs[] = {
#include "en_us_map.inc"
};
const unsigned char kEnGb[] = {
#include "en_gb_map.inc"
};
const unsigned char kFrFr[] = {
#include "fr_fr_map.inc"
};
const unsigned char kPtBr[] = {
#include "pt_br_map.inc"
};
const unsigned char kEsEs[] = {
#include "es_es_map.inc"
};
const unsigned char kItIt[] = {
#include "it_it_map.inc"
};
const unsigned char kDeDe[] = {
#include "de_de_map.inc"
};
const unsigned char kJaJp[] = {
#include "ja_jp_map.inc"
};
const unsigned char kZh[] = {
#include "zh_map.inc"
};

struct BuiltIn {
  std::string_view name;
  const unsigned char* bytes;
  std::size_t size;
};

const BuiltIn kTables[] = {
    {"en_us.map", kEnUs, sizeof kEnUs}, {"en_gb.map", kEnGb, sizeof kEnGb}, {"fr_fr.map", kFrFr, sizeof kFrFr},
    {"pt_br.map", kPtBr, sizeof kPtBr}, {"es_es.map", kEsEs, sizeof kEsEs}, {"it_it.map", kItIt, sizeof kItIt},
    {"de_de.map", kDeDe, sizeof kDeDe}, {"ja_jp.map", kJaJp, sizeof kJaJp}, {"zh.map", kZh, sizeof kZh},
};

}  // namespace

std::string_view builtInPhoneTable(std::string_view fileName) {
  for (const BuiltIn& table : kTables) {
    if (table.name == fileName) return {reinterpret_cast<const char*>(table.bytes), table.size};
  }
  return {};
}

std::shared_ptr<const PhoneTable> readBuiltInPhoneTable(std::string_view fileName, std::string& error) {
  struct Read {
    std::shared_ptr<const PhoneTable> table;
    std::string error;
  };
  // A mapper is made for every title: its language's file is read here once, not again for each. Never
  // destroyed, as a title may still be made while the program ends.
  static const auto* kRead = [] {
    auto read = std::make_unique<std::vector<Read>>();
    for (const BuiltIn& file : kTables) {
      PhoneTable table;
      Read r;
      if (loadPhoneTable(file.name, builtInPhoneTable(file.name), table, r.error)) {
        r.table = std::make_shared<const PhoneTable>(std::move(table));
      }
      read->push_back(std::move(r));
    }
    return read.release();
  }();
  for (std::size_t i = 0; i < std::size(kTables); ++i) {
    if (kTables[i].name == fileName) {
      error = (*kRead)[i].error;
      return (*kRead)[i].table;
    }
  }
  error = std::string(fileName) + ": no such table";
  return nullptr;
}

}  // namespace miravel::baseform
