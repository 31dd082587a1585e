// The entries of the phonetic and prosodic rules (the table is phonetic.def beside this file).
#pragma once

#include "miravel/tts/program/phases.h"

namespace miravel::tts::phonetic {

#define RULE_TABLE_FOLDER "phonetic"
#define RULE_TABLE_FILE "miravel/tts/program/services/phonetic.def"
#include "miravel/tts/program/service_table.inc"

}  // namespace miravel::tts::phonetic
