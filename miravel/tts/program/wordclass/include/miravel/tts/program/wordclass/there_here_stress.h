// Stress of "there" and "here": existential "there" stays unstressed, locative "there" after a verb and
// its object or after a be-form is stressed, and "there is" at a phrase end moves the stress to the be-form.
// A body of the word-class driver's unstressed-word list: 0 when it settled the word, 94 when it does not
// apply.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int stressThere(RuleProgram& p, MarkCell& spanEnd);

}  // namespace miravel::tts
