// The phone report and the synthesis request of a finished stretch.
#include "miravel/tts/program/phonetic/synthesis_request.h"

#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/host.h"
#include "phone_chart.h"

namespace miravel::tts {

int reportAndSynthesize(RuleProgram& p, ShortCell& tag, MarkCell& start, MarkCell& end, LongCell& startMs,
                        LongCell& endMs, LongCell& holdMs) {
  return phones::procedure(p, [&] {
    reportPhones(p, start, end);
    if (p.synthesisOffA.value != 0 || p.synthesisOffB.value != 0) return kProcSuccess;
    return requestSynthesis(p, tag, start, end, startMs, endMs, holdMs);
  });
}

int requestSynthesis(RuleProgram& p, ShortCell& tag, MarkCell&, MarkCell&, LongCell& startMs, LongCell& endMs,
                     LongCell& holdMs) {
  return phones::procedure(p, [&] {
    if (startMs.value == endMs.value) return kProcSuccess;  // an empty stretch
    // The frame parameters every request sets: df1, btz, b3f, b4f and b5f, by their numbers.
    ShortCell df1(12), btz(35), b3f(47), b4f(48), b5f(49), last(0);
    int r = synthesizeWithParameters(
        p, tag, startMs, endMs, holdMs, p.holdMs, p.sampleRate, p.frameMs, p.cascadeFormants, p.overallGainDb,
        p.aspirationGainDb, p.fricationGainDb, p.voicingGainDb, p.outputVolume,
        {&df1, &p.df1Value, &btz, &p.btzValue, &b3f, &p.b3fValue, &b4f, &p.b4fValue, &b5f, &p.b5fValue, &last});
    return r == 0 ? kProcSuccess : kProcFailure;
  });
}

}  // namespace miravel::tts
