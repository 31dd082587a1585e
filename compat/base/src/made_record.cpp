// The record of the files a program makes from its own data.
#include "compat/base/made_record.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orv::base {

std::uint64_t madeHash(std::string_view bytes, std::uint64_t from) {
  for (unsigned char c : bytes) from = (from ^ c) * 1099511628211ull;
  return from;
}

MadeRecord parseMadeRecord(std::string_view text) {
  MadeRecord record;
  if (text.size() > kMostMadeRecordBytes) return record;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string_view::npos; from = end + 1) {
    const std::string line(text.substr(from, end - from));
    const std::size_t space = line.find(' '), second = line.find(' ', space + 1);
    if (space != 16 || second == std::string::npos || second + 1 >= line.size()) continue;
    const std::string hash = line.substr(0, 16);
    if (hash.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
    MadeEntry made;
    made.hash = std::strtoull(hash.c_str(), nullptr, 16);
    const std::string size = line.substr(space + 1, second - space - 1);
    if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos) continue;
    made.size = std::strtoull(size.c_str(), nullptr, 10);
    record[line.substr(second + 1)] = made;
  }
  return record;
}

std::string madeRecordText(const MadeRecord& record) {
  std::string text;
  for (const auto& [name, made] : record) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(made.hash));
    text += std::string(hash) + " " + std::to_string(made.size) + " " + name + "\n";
  }
  return text;
}

}  // namespace orv::base
