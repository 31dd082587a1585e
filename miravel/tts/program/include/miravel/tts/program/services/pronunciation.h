// The entries of the pronunciation rules (the table is pronunciation.def beside this file).
#pragma once

#include "miravel/tts/program/phases.h"

namespace miravel::tts::pronunciation {

#define RULE_TABLE_FOLDER "pronunciation"
#define RULE_TABLE_FILE "miravel/tts/program/services/pronunciation.def"
#include "miravel/tts/program/service_table.inc"

}  // namespace miravel::tts::pronunciation
