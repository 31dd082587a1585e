// Inline annotations: a backquote and an annotation word in the text that changes the voice, the rate,
// pauses, the next word's stress or accent, reading modes and engine settings, reported to the host; an
// annotation no rule takes is read out character by character. Rule procedures: 0 succeeded, 94 failed.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The character rule at a backquote: end after the annotation. 94 when no "`" stands at `at`, or "`[" or
// "``" does (phonetic input and a doubled backquote are other rules').
int processInlineAnnotation(RuleProgram& p, MarkCell& at, MarkCell& end);
// 0 when a space or a punctuation character follows m, or m is the input end.
int testAnnotationEnd(RuleProgram& p, MarkCell& m);
// Says at..end character by character (spell mode 2 while it runs when it was 0); end may be cut short.
int readOutAnnotation(RuleProgram& p, MarkCell& at, MarkCell& end);

// The annotations, each given the backquote `at`, the position A after it and the end of the annotation
// word. A rule answers 94 when the annotation is not its kind; one that recognises its letters but not
// the rest reads the annotation out.
// A digit (or "00") and a space: the stress level of the next word.
int applyStressDigits(RuleProgram& p, MarkCell& a, MarkCell& end);
// "%", "%%", "%%%" or "/" before punctuation: the phrase-final intonation.
int applyIntonationMark(RuleProgram& p, MarkCell& at, MarkCell& a, MarkCell& end);
int applyPhrasingAnnotation(RuleProgram& p, MarkCell& at, MarkCell& a, MarkCell& end);
int applyPauseAnnotation(RuleProgram& p, MarkCell& at, MarkCell& a, MarkCell& end);
int dispatchVoiceAnnotation(RuleProgram& p, MarkCell& at, MarkCell& a, MarkCell& end);
int applyEngineAnnotation(RuleProgram& p, MarkCell& at, MarkCell& a, MarkCell& end);
int dispatchTextAnnotation(RuleProgram& p, MarkCell& at, MarkCell& a, MarkCell& end);
int applyAccentAnnotation(RuleProgram& p, MarkCell& at, MarkCell& a, MarkCell& end);
int applyDictionaryAnnotation(RuleProgram& p, MarkCell& at, MarkCell& a, MarkCell& end);

// A "#" phone of manner VC at the annotation when the voice (head size, vocal tract, midline, range)
// differs from the last klatt token before it; 94 at the chart start, at the input end, right after a
// pause, or with the voice unchanged.
int insertVoiceChangeMarker(RuleProgram& p, MarkCell& a, MarkCell& end);

// The voice setters: each reports (number, value) to the host, then sets klattTemplate.
int setVocalTract(RuleProgram& p, ShortCell& v);
int setHeadSize(RuleProgram& p, ShortCell& v);
int setMidline(RuleProgram& p, ShortCell& v);
int setPitchRange(RuleProgram& p, ShortCell& v);
int setDiplophonia(RuleProgram& p, ShortCell& v);
int setBreathiness(RuleProgram& p, ShortCell& v);
int setStretch(RuleProgram& p, ShortCell& v);
int setGain(RuleProgram& p, ShortCell& v);

}  // namespace miravel::tts
