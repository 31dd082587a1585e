// The English program's word lists (509 numbered key lists of inp keys), compiled from
// data/key_lists.txt by data/make_key_lists.py. Lists the data does not give are empty.
#pragma once

#include "miravel/tts/runtime/lookup.h"

namespace miravel::tts {

constexpr int kEnglishKeyListCount = 509;
const LookupTables& englishLookupTables();

}  // namespace miravel::tts
