// The compiled rule data of the exception rule sets (generated from data/*.txt by make_rule_texts.py):
// per set a table of its rules by number, and the named strings its coded rules use.
#pragma once

#include <span>
#include <string_view>

#include "miravel/tts/program/names.h"
#include "rule_set_frame.h"

namespace miravel::tts::ruletexts {

#include "rule_texts.inc"

}  // namespace miravel::tts::ruletexts
