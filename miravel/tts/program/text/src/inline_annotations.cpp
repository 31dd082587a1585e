// Inline annotations: the annotation word after a backquote, what it changes and what the host is told.
#include "miravel/tts/program/text/inline_annotations.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "miravel/tts/program/host.h"
#include "miravel/tts/program/text/input_procedures.h"
#include "miravel/tts/program/text/spell_modes.h"
#include "miravel/tts/program/text/text_tests.h"
#include "miravel/tts/runtime/externals.h"
#include "text_chart.h"

namespace miravel::tts {

using namespace textchart;

namespace {

using chart::kPhoneManner;
using chart::kWordAccValu;
using chart::kWordAnnot;
using chart::kWordStressLevel;

constexpr int kPauseKey = keys::phone("#");
// Both kinds of pause use the same "#" phone and differ in manner: AP for a timed pause, VC for
// the marker at a change of voice.
constexpr int kMannerAp = names::value<"phone", "manner_of_artic", "AP">;
constexpr int kMannerVc = names::value<"phone", "manner_of_artic", "VC">;
constexpr int kEscaped = names::value<"inp", "afterslash", "yes">;

constexpr int fDStep = names::field<"word", "d_step">;
constexpr int kDown = names::value<"word", "d_step", "down">;
// The annot field records which kinds of annotation the word has had. A stress digit adds "str",
// an accent adds "acc", and the two together in either order give "str_acc".
constexpr int kAnnotNone = names::value<"word", "annot", "none">;
constexpr int kAnnotStr = names::value<"word", "annot", "str">;
constexpr int kAnnotAcc = names::value<"word", "annot", "acc">;
constexpr int kAnnotStrAcc = names::value<"word", "annot", "str_acc">;

using chart::kKlattBreathiness;
using chart::kKlattDiplophonia;
using chart::kKlattGainFac;
using chart::kKlattHeadSize;
using chart::kKlattMidline;
using chart::kKlattRange;
using chart::kKlattSampleRate;
using chart::kKlattSubglottalGain;
using chart::kKlattVocalTract;
// Only the annotations set the voice's speed.
constexpr int fStretch = names::field<"klatt", "stretch_fac">;

// Ten full chunks. The cap applies to the written number, before the rate factor is taken into
// account.
constexpr std::int32_t kMaxPauseMs = 327670;
// The largest value a 16-bit cell holds, because each Ms token gets its length through a
// ShortCell.
constexpr std::int32_t kPauseChunkMs = 32767;
constexpr std::int32_t kMinPauseMs = 3;

// The value is narrowed to 16 bits on its way to the host, so callers should pass only values that
// fit.
void report(RuleProgram& p, std::int16_t number, std::int32_t value) {
  ShortCell n(number), v(static_cast<std::int16_t>(value));
  callHostPairCallback(p, n, v);
}

// --- the annotation word ----------------------------------------------------------------------------

// The characters a..b as written in the text (one character per inp token).
std::string textOf(const RuleProgram& p, SyncNode* a, SyncNode* b) {
  const StreamDesc& sd = p.stream(kStreamInp);
  std::string out;
  for (TokenNode* t = tokenRight(a, kStreamInp); t && !joinedBySyncLinks(t->start, b, kStreamInp);
       t = tokenRight(t->end, kStreamInp)) {
    const std::int32_t k = keyOf(p, t);
    const char* name = k > 0 ? sd.fields[0].valueNames[k] : nullptr;
    // Anything without a one-character name becomes a byte that no prefix or digit test matches.
    // Each token still gives one character, so lengths in the word equal token counts in the
    // stream.
    out += name && name[0] && !name[1] ? name[0] : '\x01';
  }
  return out;
}

bool allDigits(const std::string& s) {
  // An empty string is not a number, so "`p" or "`vh" without digits gets read out.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The value of the digits that end the annotation word (their count in `count`), saturating.
std::int32_t digitValue(RuleProgram& p, MarkCell& end, std::size_t count) {
  // Steps back from the end of the word one token per digit, which works because textOf gives one
  // character per token.
  SyncNode* n = at(p, end);
  for (std::size_t i = 0; i < count && n; ++i) n = beforeToken(n);
  MarkCell from = markAt(p, n);
  LongCell value;
  parseDigitString(p, from, end, value);
  return value.value;
}

// What the annotation rules share: the backquote, the position after it, the end of the word and the word.
struct Annotation {
  RuleProgram& p;
  MarkCell& at;
  MarkCell& a;
  MarkCell& end;
  // A copy taken at construction, while the marks are references. Later changes to the marks do
  // not alter the word the rules compare.
  std::string word;

  Annotation(RuleProgram& program, MarkCell& at_, MarkCell& a_, MarkCell& end_)
      : p(program), at(at_), a(a_), end(end_), word(textOf(program, markNode(program, a_), markNode(program, end_))) {}

  // The word is `prefix` and one of the digits in `digits`: that digit, else -1.
  int oneDigit(const char* prefix, const char* digits) const {
    // For prefix "v" and digits 1 to 9, "v3" gives 3, while "v0" and "v12" give -1: one character
    // must remain and it must be in the list.
    if (!startsWith(word, prefix)) return -1;
    const std::string rest = word.substr(std::string(prefix).size());
    if (rest.size() != 1 || std::string(digits).find(rest[0]) == std::string::npos) return -1;
    return rest[0] - '0';
  }
  // Returns success on purpose. An annotation that has been read out counts as handled, so no
  // later rule tries it again.
  int readOut() {
    readOutAnnotation(p, at, end);
    return kProcSuccess;
  }
};

bool isSpaceOrPunct(const RuleProgram& p, TokenNode* t) { return t && (keyOf(p, t) == kSpace || isPunct(p, t)); }

// --- the voice --------------------------------------------------------------------------------------

struct Preset {
  // The order matters: both initializers in presetOf fill the fields by position.
  std::int16_t vocalTract, headSize, midline, range, breathiness, diplophonia, gain, stretch;
};

// Voice 9 has its values here; voices 1 to 8 get theirs from the program's preset table.
Preset presetOf(RuleProgram& p, int d) {
  if (d == 9) return {0, 50, 69, 34, 0, 0, 92, 50};
  auto v = [&](VoicePresetField f) { return p.voicePreset(d, f).value; };
  return {v(kPresetVocalTract),  v(kPresetHeadSize),    v(kPresetMidline), v(kPresetRange),
          v(kPresetBreathiness), v(kPresetDiplophonia), v(kPresetGain),    v(kPresetStretch)};
}

// Sets the voice through the same setters as the single annotations, so the host hears of each
// value. The order of the calls is the order of the host's reports.
int applyVoicePreset(Annotation& an) {
  const int d = an.oneDigit("v", "123456789");
  if (d < 0) return kProcFailure;
  const Preset c = presetOf(an.p, d);
  ShortCell c1(c.vocalTract), c2(c.headSize), c3(c.midline), c4(c.range), c5(c.breathiness), c6(c.diplophonia),
      c7(c.gain), c8(c.stretch);
  setVocalTract(an.p, c1);
  setHeadSize(an.p, c2);
  setMidline(an.p, c3);
  setPitchRange(an.p, c4);
  setDiplophonia(an.p, c6);
  setBreathiness(an.p, c5);
  setGain(an.p, c7);
  setStretch(an.p, c8);
  // Comes after the setters because the marker is inserted only if the new template differs from
  // the voice in force before the annotation. Its result is ignored, as having no marker is no
  // error.
  insertVoiceChangeMarker(an.p, an.a, an.end);
  return kProcSuccess;
}

// Writes the vocal tract only. A "vg" with another ending is read out here and does not reach the
// parameter rule.
int applyVoiceGender(Annotation& an) {
  if (!startsWith(an.word, "vg")) return kProcFailure;
  const int d = an.oneDigit("vg", "01");
  if (d < 0) return an.readOut();
  ShortCell v(static_cast<std::int16_t>(d));
  setVocalTract(an.p, v);
  insertVoiceChangeMarker(an.p, an.a, an.end);
  return kProcSuccess;
}

int applyVoiceParameter(Annotation& an) {
  // The length test protects the access to the second letter. "w" is not in the list, so "vwpm"
  // words pass on to applyRateAnnotation.
  if (an.word.size() < 2 || std::string("hrbfyvs").find(an.word[1]) == std::string::npos) return kProcFailure;
  const char which = an.word[1];
  const std::string digits = an.word.substr(2);
  if (!allDigits(digits)) return an.readOut();
  std::int32_t n = digitValue(an.p, an.end, digits.size());
  if (n < 0) return kProcSuccess;
  // Too large a number is capped, not refused: "`vh120" sets 100 and "`vs400" sets 250.
  n = std::min<std::int32_t>(n, which == 's' ? 250 : 100);
  ShortCell v(static_cast<std::int16_t>(n));
  switch (which) {
    case 'h': setHeadSize(an.p, v); break;
    case 'b': setMidline(an.p, v); break;
    case 'f': setPitchRange(an.p, v); break;
    case 'r': setDiplophonia(an.p, v); break;
    case 'y': setBreathiness(an.p, v); break;
    case 'v': setGain(an.p, v); break;
    // Only "s" is left for the default, since the list above admits no other letter.
    default: setStretch(an.p, v); break;
  }
  // These three are among the fields insertVoiceChangeMarker compares. The other letters change
  // none of those, so a marker could not result from them.
  if (which == 'h' || which == 'b' || which == 'f') insertVoiceChangeMarker(an.p, an.a, an.end);
  return kProcSuccess;
}

int applyRateAnnotation(Annotation& an) {
  if (!startsWith(an.word, "vwpm")) return kProcFailure;
  const std::string digits = an.word.substr(4);
  if (!allDigits(digits)) return an.readOut();
  const std::int32_t words = digitValue(an.p, an.end, digits.size());
  // No rate of 0 words a minute; the annotation is read out like any the rules do not take.
  if (words <= 0) return an.readOut();
  // A percentage of the default duration: with a default of 180, "`vwpm90" gives 200 and
  // "`vwpm360" gives 50. The division drops the fraction.
  const std::int32_t factor = 100 * an.p.defaultWordsPerMinute.value / words;
  // Both places need the factor: applyPauseAnnotation scales pauses by rateFactor, and the
  // template carries it for the voice. Unlike setStretch, this goes through no lookup and sends no
  // report.
  assignVariable(an.p, an.p.rateFactor, factor);
  setKlattTemplateField(an.p, fStretch, factor);
  return kProcSuccess;
}

// --- the pause --------------------------------------------------------------------------------------

// One "#" phone of manner AP at n, timed by an Ms token of `ms` over the same span.
void insertTimedPause(RuleProgram& p, SyncNode* n, std::int32_t ms) {
  static constexpr std::uint8_t kPause[] = {keys::kTypedBytes, kPauseKey};
  MarkCell m = markAt(p, n);
  setSpanEnd(p, m);
  insertKeysAtEnd(p, kStreamPhone, 2, kPause, false);
  setEnumFieldInSpan(p, kStreamPhone, kPhoneManner, kMannerAp, 0);
  // The ends of the span are kept and bound into the Ms stream so that the time token can cover
  // the same stretch as the phone.
  MarkCell s, e;
  storeSpanStart(p, s);
  storeSpanEnd(p, e);
  bindInto(p, s, kStreamMs);
  bindInto(p, e, kStreamMs);
  // Callers must keep ms within 16 bits; applyPauseAnnotation does so by cutting long pauses into
  // chunks.
  ShortCell value(static_cast<std::int16_t>(ms));
  setSpan(p, s, e);
  insertValueToken(p, kStreamMs, value, 0);
}

}  // namespace

// --- the setters ------------------------------------------------------------------------------------

int setVocalTract(RuleProgram& p, ShortCell& v) {
  // Like the other setters, it tells the host the value as given and then writes the voice
  // template.
  return textProcedure(p, [&](RuleFrame&) {
    report(p, 5, v.value);
    setKlattTemplateField(p, kKlattVocalTract, v.value);
    return kProcSuccess;
  });
}

int setHeadSize(RuleProgram& p, ShortCell& v) {
  return textProcedure(p, [&](RuleFrame&) {
    report(p, 6, v.value);
    setKlattTemplateField(p, kKlattHeadSize, v.value);
    return kProcSuccess;
  });
}

int setMidline(RuleProgram& p, ShortCell& v) {
  return textProcedure(p, [&](RuleFrame&) {
    report(p, 7, v.value);
    // The template gets the looked-up value, while the host has been told the unconverted one.
    LongCell x(v.value), r;
    extLookup100(p, x, r);
    setKlattTemplateField(p, kKlattMidline, r.value);
    return kProcSuccess;
  });
}

int setPitchRange(RuleProgram& p, ShortCell& v) {
  return textProcedure(p, [&](RuleFrame&) {
    report(p, 8, v.value);
    setKlattTemplateField(p, kKlattRange, v.value);
    return kProcSuccess;
  });
}

int setDiplophonia(RuleProgram& p, ShortCell& v) {
  return textProcedure(p, [&](RuleFrame&) {
    report(p, 9, v.value);
    // Scales 0 .. 100 down to 0 .. 40, dropping the fraction: 50 gives 20 and 7 gives 2.
    setKlattTemplateField(p, kKlattDiplophonia, v.value * 4 / 10);
    return kProcSuccess;
  });
}

int setBreathiness(RuleProgram& p, ShortCell& v) {
  return textProcedure(p, [&](RuleFrame&) {
    report(p, 10, v.value);
    setKlattTemplateField(p, kKlattBreathiness, v.value);
    return kProcSuccess;
  });
}

int setStretch(RuleProgram& p, ShortCell& v) {
  return textProcedure(p, [&](RuleFrame&) {
    report(p, 11, v.value);
    // Halves the distance from 50 before the lookup: 0 gives 25, 50 stays 50 and 250 gives 150.
    // Integer division makes 49 and 51 come out as 50 too.
    LongCell x((v.value - 50) / 2 + 50), r;
    extLookup150(p, x, r);
    assignVariable(p, p.rateFactor, r.value);
    setKlattTemplateField(p, fStretch, r.value);
    return kProcSuccess;
  });
}

int setGain(RuleProgram& p, ShortCell& v) {
  return textProcedure(p, [&](RuleFrame&) {
    report(p, 12, v.value);
    // Up to 80 the gain factor alone rises, reaching 100 at 80. Above that it stays at 100 and the
    // subglottal gain climbs from 100 to the ceiling: with a ceiling of 200, a value of 90 gives
    // 150.
    if (v.value <= 80) {
      setKlattTemplateField(p, kKlattGainFac, v.value * 10 / 8);
      // Written in this branch too, so that a return from a loud setting does not keep the raised
      // value.
      setKlattTemplateField(p, kKlattSubglottalGain, 100);
    } else {
      setKlattTemplateField(p, kKlattGainFac, 100);
      setKlattTemplateField(p, kKlattSubglottalGain, 100 + (p.gainCeiling.value - 100) * (v.value - 80) / 20);
    }
    return kProcSuccess;
  });
}

// Call it after the template has its new values. Failure only means that no marker was needed, and
// the setting itself remains in force.
int insertVoiceChangeMarker(RuleProgram& p, MarkCell& a, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    // The mark a stands after the backquote, so one token back is where the annotation starts. At
    // the start of the chart no speech comes before it that a marker could separate.
    SyncNode* start = beforeToken(at(p, a));
    if (!start || joinedBySyncLinks(start, at(p, p.chartStartMark), kStreamInp)) return kProcFailure;
    SyncNode* inputEnd = at(p, p.inputEndMark);
    SyncNode* e = at(p, end);
    // With nothing left to say after the annotation, or only a final punctuation mark, no marker
    // is inserted.
    if (joinedBySyncLinks(e, inputEnd, kStreamInp)) return kProcFailure;
    if (TokenNode* t = tokenRight(e, kStreamInp); isPunct(p, t) && joinedBySyncLinks(t->end, inputEnd, kStreamInp))
      return kProcFailure;
    // A pause right before the annotation: no phone node between it and the annotation starts a word.
    SyncNode* onPhone = alignedLeft(p, at(p, a), kStreamPhone);
    TokenNode* phone = tokenLeft(onPhone, kStreamPhone);
    if (phone && keyOf(p, phone) == kPauseKey) {
      bool wordBetween = false;
      // Walks from the end of the pause to the annotation over sync nodes of the phone stream. If
      // a word takes part at one of them, the earlier pause does not belong to this place and a
      // marker may still be needed.
      for (SyncNode* n = phone->end; n;
           n = n->fwd[kStreamPhone] && n->fwd[kStreamPhone]->isSync ? asSync(n->fwd[kStreamPhone]) : nullptr) {
        wordBetween = wordBetween || n->takesPart(kStreamWord);
        if (n == onPhone) break;
      }
      if (!wordBetween) return kProcFailure;
    }
    // The Klatt token to the left holds the voice used so far. Without one, the new values are
    // compared with 0.
    TokenNode* voice = tokenLeft(alignedLeft(p, at(p, a), kStreamKlatt), kStreamKlatt);
    bool changed = false;
    for (int f : {kKlattHeadSize, kKlattVocalTract, kKlattMidline, kKlattRange})
      changed = changed || klattTemplateField(p, f) != (voice ? fieldOf(p, voice, f) : 0);
    if (!changed) return kProcFailure;
    static constexpr std::uint8_t kPause[] = {keys::kTypedBytes, kPauseKey};
    // Places the "#" after the backquote, then marks it VC so that it differs from the AP of a
    // timed pause.
    setSpanEnd(p, a);
    insertKeysAtEnd(p, kStreamPhone, 2, kPause, false);
    setEnumFieldInSpan(p, kStreamPhone, kPhoneManner, kMannerVc, 0);
    return kProcSuccess;
  });
}

// --- the annotation rules ---------------------------------------------------------------------------

int applyStressDigits(RuleProgram& p, MarkCell& a, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, a);
    const int d = digitRight(p, n);
    if (d < 0) return kProcFailure;
    SyncNode* after = afterToken(n);
    bool set = true;
    std::int32_t level = 0;
    // One digit before a space: 0 to 4 give levels 0, 3, 5, 6 and 7. The digits 5 to 9 are
    // accepted but leave the level in the template as it was.
    if (keyRight(p, after) == kSpace) {
      static constexpr std::int32_t kLevels[] = {0, 3, 5, 6, 7};
      set = d <= 4;
      // "00" before a space is the one two-digit form, and it gives level -1.
      if (set) level = kLevels[d];
    } else if (d == 0 && digitRight(p, after) == 0 && keyRight(p, afterToken(after)) == kSpace) {
      after = afterToken(after);
      level = -1;
    } else {
      return kProcFailure;
    }
    putMark(p, end, after);
    if (set) setWordTemplateField(p, kWordStressLevel, level);
    // Looks at the template, not at the digit, so a level kept by digits 5 to 9 counts here as
    // well. Digits 3 and 4 give 6 and 7 and bring a down step.
    if (wordTemplateField(p, kWordStressLevel) > 5) {
      setWordTemplateField(p, fDStep, kDown);
      // Level 7 also brings a pitch accent, except in modules 3 and 7. The annot field is then
      // final, so the merging below is skipped.
      if (!moduleIs(p, {3, 7}) && wordTemplateField(p, kWordStressLevel) > 6) {
        setWordTemplateField(p, kWordAccValu, names::value<"word", "acc_valu", "lhs">);
        setWordTemplateField(p, kWordAnnot, kAnnotStrAcc);
        return kProcSuccess;
      }
    }
    const std::int32_t annot = wordTemplateField(p, kWordAnnot);
    if (annot == kAnnotNone) setWordTemplateField(p, kWordAnnot, kAnnotStr);
    else if (annot == kAnnotAcc) setWordTemplateField(p, kWordAnnot, kAnnotStrAcc);
    return kProcSuccess;
  });
}

int applyIntonationMark(RuleProgram& p, MarkCell&, MarkCell& a, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, a);
    int percents = 0;
    while (percents < 3 && keyRight(p, n) == key('%')) {
      n = afterToken(n);
      ++percents;
    }
    if (percents > 0) {
      putMark(p, end, n);
      // The override is not the number of signs: one gives 1, two give 3 and three give 2. It is
      // set only before punctuation; elsewhere the signs are passed over without effect.
      if (isPunct(p, tokenRight(n, kStreamInp)))
        putShort(p, p.intonationOverride, percents == 3 ? 2 : percents == 2 ? 3 : 1);
      return kProcSuccess;
    }
    if (keyRight(p, n) != kSlash) return kProcFailure;
    n = afterToken(n);
    putMark(p, end, n);
    // The slash shares the override with the percent signs, as value 4 and under the same
    // condition.
    if (isPunct(p, tokenRight(n, kStreamInp))) putShort(p, p.intonationOverride, 4);
    return kProcSuccess;
  });
}

int applyPhrasingAnnotation(RuleProgram& p, MarkCell& at_, MarkCell& a, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    Annotation an(p, at_, a, end);
    // Must be tried before applyPauseAnnotation, whose "p" prefix would also match "pp0" and have
    // it read out.
    if (!startsWith(an.word, "pp")) return kProcFailure;
    const int d = an.oneDigit("pp", "01");
    if (d < 0) return an.readOut();
    putShort(p, p.phrasingFlag, d);
    report(p, 13, d);
    return kProcSuccess;
  });
}

int applyPauseAnnotation(RuleProgram& p, MarkCell& at_, MarkCell& a, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    Annotation an(p, at_, a, end);
    if (!startsWith(an.word, "p")) return kProcFailure;
    const std::string digits = an.word.substr(1);
    if (!allDigits(digits)) return an.readOut();
    std::int64_t n = digitValue(p, end, digits.size());
    // A pause of 0 is accepted silently: nothing is inserted and nothing is read out.
    if (n <= 0) return kProcSuccess;
    // The product is taken in 64 bits, after the cap.
    n = std::min<std::int64_t>(n, kMaxPauseMs);
    // Pauses follow the speaking rate: 500 with a factor of 150 becomes 750. A very short one can
    // shrink to 0, and then the loop inserts nothing.
    if (p.rateFactor.value != 100) n = n * p.rateFactor.value / 100;
    SyncNode* place = at(p, at_);
    while (n > 0) {
      // 70000 is split into 32767, 32767 and 4466. A remainder below the minimum is raised to 3,
      // which takes n below zero and ends the loop.
      const std::int64_t chunk = std::max<std::int64_t>(std::min<std::int64_t>(n, kPauseChunkMs), kMinPauseMs);
      insertTimedPause(p, place, static_cast<std::int32_t>(chunk));
      n -= chunk;
    }
    return kProcSuccess;
  });
}

int dispatchVoiceAnnotation(RuleProgram& p, MarkCell& at_, MarkCell& a, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    Annotation an(p, at_, a, end);
    if (!startsWith(an.word, "v")) return kProcFailure;
    // Each rule fails only when the word is not of its kind, so the next one gets it. A matching
    // word with a bad number has been read out and counts as success, which stops the chain.
    if (applyVoicePreset(an) == kProcSuccess || applyVoiceGender(an) == kProcSuccess ||
        applyVoiceParameter(an) == kProcSuccess || applyRateAnnotation(an) == kProcSuccess)
      return kProcSuccess;
    return an.readOut();
  });
}

int applyEngineAnnotation(RuleProgram& p, MarkCell& at_, MarkCell& a, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    Annotation an(p, at_, a, end);
    if (!startsWith(an.word, "e")) return kProcFailure;
    // "espr" has to be tested before "esp", or "espr1" would match the shorter prefix, fail its
    // digit test and be read out.
    if (startsWith(an.word, "espr")) {
      const int d = an.oneDigit("espr", "01");
      if (d < 0) return an.readOut();
      putShort(p, p.pronunciationTextFlag, d);
    } else if (startsWith(an.word, "esp")) {
      const int d = an.oneDigit("esp", "012");
      if (d < 0) return an.readOut();
      // Speech goes on or off only before the chunk's first word.
      if (wordTemplateField(p, 0) == 1 && d < 2)
        putShort(p, p.speechOutputFlag, d == 0 ? p.speechOffCode.value : p.speechOnCode.value);
    } else if (startsWith(an.word, "esr")) {
      const int d = an.oneDigit("esr", "01");
      if (d < 0) return an.readOut();
      setKlattTemplateField(p, kKlattSampleRate, d == 0 ? 8000 : 11025);
    } else if (startsWith(an.word, "einp")) {
      // Both values are recognised so that they are not spoken, but neither changes a setting.
      if (an.oneDigit("einp", "01") < 0) return an.readOut();
    } else {
      return an.readOut();
    }
    return kProcSuccess;
  });
}

int dispatchTextAnnotation(RuleProgram& p, MarkCell& at_, MarkCell& a, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    Annotation an(p, at_, a, end);
    if (!startsWith(an.word, "t")) return kProcFailure;
    // A digit outside the list, as in "`ts7", falls through both tests to the readout at the end.
    if (int d = an.oneDigit("ts", "0123"); startsWith(an.word, "ts") && d >= 0) {
      putShort(p, p.spellMode, d);
      report(p, 0, d);
      return kProcSuccess;
    }
    if (int d = an.oneDigit("ty", "01"); startsWith(an.word, "ty") && d >= 0) {
      putShort(p, p.yearReadingFlag, d);
      report(p, 1, d);
      return kProcSuccess;
    }
    return an.readOut();
  });
}

int applyAccentAnnotation(RuleProgram& p, MarkCell& at_, MarkCell& a, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    Annotation an(p, at_, a, end);
    if (an.word.empty() || (an.word[0] != 'a' && an.word[0] != 'A')) return kProcFailure;
    // Needs exactly two characters and a space after them. "`al." and "`al1" are therefore read
    // out.
    if (an.word.size() != 2 || keyRight(p, at(p, end)) != kSpace) return an.readOut();
    // Setting this bit folds capitals to small letters, so "`AH" and "`ah" are the same. A digit
    // is unchanged by it and ends in the default branch.
    switch (an.word[1] | 0x20) {
      case 'l': setWordTemplateField(p, kWordAccValu, names::value<"word", "acc_valu", "l">); break;
      case 'h': setWordTemplateField(p, kWordAccValu, names::value<"word", "acc_valu", "h">); break;
      case 's':
        setWordTemplateField(p, kWordAccValu, names::value<"word", "acc_valu", "lsh">);
        setWordTemplateField(p, fDStep, kDown);
        break;
      case 'r':
        setWordTemplateField(p, kWordAccValu, names::value<"word", "acc_valu", "lhs">);
        setWordTemplateField(p, fDStep, kDown);
        break;
      case 'f':
        setWordTemplateField(p, kWordAccValu, names::value<"word", "acc_valu", "hls">);
        setWordTemplateField(p, fDStep, kDown);
        break;
      case 'd': setWordTemplateField(p, fDStep, kDown); break;
      default: return an.readOut();
    }
    // Adds the accent to what a stress digit may have recorded before, the counterpart of the
    // merging in applyStressDigits.
    const std::int32_t annot = wordTemplateField(p, kWordAnnot);
    if (annot == kAnnotNone) setWordTemplateField(p, kWordAnnot, kAnnotAcc);
    else if (annot == kAnnotStr) setWordTemplateField(p, kWordAnnot, kAnnotStrAcc);
    return kProcSuccess;
  });
}

int applyDictionaryAnnotation(RuleProgram& p, MarkCell& at_, MarkCell& a, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    Annotation an(p, at_, a, end);
    if (!startsWith(an.word, "d")) return kProcFailure;
    if (int d = an.oneDigit("da", "01"); startsWith(an.word, "da") && d >= 0) {
      putShort(p, p.abbreviationFlag, d);
      report(p, 3, d);
      return kProcSuccess;
    }
    if (int d = an.oneDigit("du", "01"); startsWith(an.word, "du") && d >= 0) {
      putShort(p, p.userDictionaryFlag, d);
      report(p, 14, d);
      return kProcSuccess;
    }
    return an.readOut();
  });
}

// The end of the input is checked first, since there may be no token to the right there.
int testAnnotationEnd(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, m);
    if (joinedBySyncLinks(n, at(p, p.inputEndMark), kStreamInp)) return kProcSuccess;
    return isSpaceOrPunct(p, tokenRight(n, kStreamInp)) ? kProcSuccess : kProcFailure;
  });
}

int readOutAnnotation(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    // Mode 0 is raised to 2 for the readout only, while another mode is kept. The old value is put
    // back afterwards, so a faulty annotation does not change how later text is read.
    const std::int16_t mode = p.spellMode.value;
    if (mode == 0) putShort(p, p.spellMode, 2);
    speakCharacterNames(p, at_, end);
    putShort(p, p.spellMode, mode);
    return kProcSuccess;
  });
}

int processInlineAnnotation(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    TokenNode* quote = tokenRight(at(p, at_), kStreamInp);
    if (!quote || keyOf(p, quote) != kBacktick) return kProcFailure;
    MarkCell a = markAt(p, quote->end);
    const int next = keyRight(p, quote->end);
    // A bracket or a second backquote after the first is not an annotation word, so the rule fails
    // with end untouched.
    if (next == kOpenBracket || next == kBacktick) return kProcFailure;
    MarkCell e = a;
    // The first rule that succeeds ends the chain, and it has then set e to the end of what it
    // consumed. Stress digits and intonation marks come before the word scan because they do not
    // begin with a letter.
    bool handled = (fieldOf(p, quote, kInpAfterslash) == kEscaped && testEscapedBacktick(p, at_, e) == kProcSuccess) ||
                   applyStressDigits(p, a, e) == kProcSuccess || applyIntonationMark(p, at_, a, e) == kProcSuccess;
    if (!handled) {
      // The annotation word: letters, then digits.
      SyncNode* n = quote->end;
      while (isLetter(p, tokenRight(n, kStreamInp))) n = afterToken(n);
      n = overDigits(p, n);
      setMarkNode(p, e, n);
      // Neither a letter nor a digit follows, so the backquote stands alone and its name is spoken
      // in the current spell mode.
      if (joinedBySyncLinks(n, quote->end, kStreamInp)) {
        speakCharacterNames(p, at_, e);
      } else {
        using Rule = int (*)(RuleProgram&, MarkCell&, MarkCell&, MarkCell&);
        // The order counts for the first two rules, which share the letter "p". The others start
        // with different letters and exclude each other.
        static constexpr Rule kRules[] = {applyPhrasingAnnotation,  applyPauseAnnotation,   dispatchVoiceAnnotation,
                                          applyEngineAnnotation,    dispatchTextAnnotation, applyAccentAnnotation,
                                          applyDictionaryAnnotation};
        bool taken = false;
        for (Rule rule : kRules)
          if (!taken) taken = rule(p, at_, a, e) == kProcSuccess;
        // Reached when the word starts with a letter that none of the rules claims, or with digits
        // that applyStressDigits refused.
        if (!taken) readOutAnnotation(p, at_, e);
      }
    }
    // Text written right against the annotation must not join it: in "`ts1hello" the annotation
    // ends after "ts1", and a space is inserted before "hello" so that it starts as a word of its
    // own.
    if (testAnnotationEnd(p, e) != kProcSuccess) {
      static constexpr std::uint8_t kSpaceGap[] = {keys::kTypedBytes, kSpace, kGap};
      setSpanEnd(p, e);
      insertKeysAtEnd(p, kStreamInp, 3, kSpaceGap, false);
    }
    end = e;
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
