// The shape every guarded invocation shares: one body, run only while the module selector is 1, on
// copies of the caller's arguments.
#pragma once

#include "text_chart.h"

namespace miravel::tts::textchart {

inline bool guardOpen(const RuleProgram& p) { return p.moduleSelector.value == p.module1.value; }

// Runs the body on copies of the arguments. `decides`: the body's failure fails the invocation, and the
// copies are written back only on success; otherwise the answer is 0 and they are always written back.
template <class Body, class WriteBack>
int invoke(RuleProgram& p, bool decides, Body&& body, WriteBack&& writeBack) {
  return textProcedure(p, [&](RuleFrame&) {
    if (!guardOpen(p)) return kProcSuccess;
    int r = body();
    if (decides && r != kProcSuccess) return kProcFailure;
    writeBack();
    return kProcSuccess;
  });
}

inline constexpr auto kNothing = [] {};

}  // namespace miravel::tts::textchart
