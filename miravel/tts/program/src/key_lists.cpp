/*
 * Turns the generated key-list rows into an array indexed by list number and hands it out through
 * one shared, read-only lookup table. Both are built on the first call and live until the program
 * ends, so the pointer to the array stays valid.
 */
#include "miravel/tts/program/key_lists.h"

#include <array>

#include "miravel/tts/program/program.h"

namespace miravel::tts {
namespace {

struct KeyListData {
    int number;
    const std::uint8_t* area;
    std::size_t size;
    std::int32_t count;
};

#include "key_lists.inc"

std::array<KeyList, kEnglishKeyListCount> buildKeyLists()
{
    std::array<KeyList, kEnglishKeyListCount> lists{};
    // Numbers without a generated row keep this empty list.
    for (KeyList& l : lists)
        l = {kStreamInp, nullptr, 0, 0};
    for (const KeyListData& d : kKeyListData)
        lists[d.number] = {kStreamInp, d.area, static_cast<std::int32_t>(d.size), d.count};
    return lists;
}

}  // namespace

const LookupTables& englishLookupTables()
{
    static const std::array<KeyList, kEnglishKeyListCount> lists = buildKeyLists();
    static const LookupTables tables{lists.data(), kEnglishKeyListCount, nullptr, 0};
    return tables;
}

}  // namespace miravel::tts
