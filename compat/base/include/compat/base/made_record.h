// The record a program keeps of the files it makes from its own data (its resources, its speech data,
// its help page): a line "HASH SIZE NAME" for each, HASH (16 hex digits) of the bytes it made. A start
// compares it with the bytes this version makes, at little cost, and so tells a file an earlier version
// made, which it makes again, from one this version made; the files the user made or changed are never
// in it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace orv::base {

struct MadeEntry {
  std::uint64_t hash = 0;
  std::uint64_t size = 0;
};
// Name (the rest of its line) -> what was made.
using MadeRecord = std::map<std::string, MadeEntry>;

// The most a record's text may hold: far more than the lines of every file a program makes take.
inline constexpr std::size_t kMostMadeRecordBytes = 1 << 20;

// The hash a record keeps of bytes (FNV-1a, 64 bits), carried on from `from` when bytes come in pieces.
inline constexpr std::uint64_t kMadeHashStart = 14695981039346656037ull;
std::uint64_t madeHash(std::string_view bytes, std::uint64_t from = kMadeHashStart);

// The record in a text; a line it cannot read is left out (its file is then taken as unknown).
MadeRecord parseMadeRecord(std::string_view text);
std::string madeRecordText(const MadeRecord& record);

}  // namespace orv::base
