// The phonetic phase: per syllable, every phone is placed on the time axis, its targets are reset, chosen
// by the phone-context rules and written into the tracks, and the stretch up to its end is reported and
// synthesized; runs of pause phones are handled the same way by flushPhoneticSpan. Once per word the
// synthesis settings and the voice defaults are derived from the voice record in force. Each is a rule
// procedure: 0, or 94 when it failed.
#pragma once

#include <cstdint>

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The phones of the current syllable (syllableStartMark .. syllableEndMark); always succeeds.
int runPhoneticPhase(RuleProgram& p);
// The runs of pause phones from the position up to the next word: 94 at once when no pause phone follows
// the position.
int flushPhoneticSpan(RuleProgram& p, MarkCell& at);

// gapStartMs, phoneStartMs, phoneEndMs and tailEndMs of the phone phoneStartMark .. phoneEndMark.
int computePhoneTimes(RuleProgram& p);
int resetSyllablePart(RuleProgram& p);
// FL, FTP, FTZ (and AV 0 for a whispered voice) over the syllable.
int writeSyllableSourceTracks(RuleProgram& p);
// Reset, then the vowel or the consonant rules, for the current phone.
int runPhoneContextRules(RuleProgram& p);
// The aspiration of an h that starts the word, in the gap before the phone.
int writeOnsetAspiration(RuleProgram& p);
// phoneTailMark after a pause run.
int extendPauseEnd(RuleProgram& p);
// Every track at its rest value from t1 to t2.
int writeRestFrame(RuleProgram& p, std::int32_t t1, std::int32_t t2);
// The settings of the synthesis requests from currentVoice (sample rate, cascade formants, gain offsets,
// volume, the five fixed frame parameters).
int computeSynthesisSettings(RuleProgram& p);
int chooseCascadeFormants(RuleProgram& p);
// The voice defaults from currentVoice (open quotient, tilt, aspiration, bandwidths, F4 and F5, formant
// scale); clamps the voice's head size to 0..100.
int computeVoiceDefaults(RuleProgram& p);

}  // namespace miravel::tts
