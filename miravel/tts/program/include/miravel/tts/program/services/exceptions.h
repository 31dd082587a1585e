// The entries of the exception rule sets (the table is exceptions.def beside this file).
#pragma once

#include "miravel/tts/program/phases.h"

namespace miravel::tts::exceptions {

#define RULE_TABLE_FOLDER "exceptions"
#define RULE_TABLE_FILE "miravel/tts/program/services/exceptions.def"
#include "miravel/tts/program/service_table.inc"

}  // namespace miravel::tts::exceptions
