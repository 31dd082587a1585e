// The text front between the synthesis thread and the language engine, with the small shared helpers
// of the speech output: language-word texts, version readers, parameter ranges and conversions.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "miravel/tts/frontend/config.h"

namespace miravel::tts {

struct ParamRange {
    std::int32_t min;
    std::int32_t max;
};

inline constexpr int kPublicParamCount = 17;
inline constexpr int kVoiceParamCount = 8;
extern const ParamRange kPublicParamRanges[kPublicParamCount];
extern const ParamRange kVoiceParamRanges[kVoiceParamCount];  // vg vh vb vf vr vy vs vv

// Mode 1 turns voice parameter 2 (vb), 6 (vs) or 7 (vv) into its physical value; every other
// parameter is clamped to its range; any other mode answers X unchanged.
std::int32_t convertParamValue(int mode, int parameter, std::int32_t x);
// The scale value in [LOW, HIGH] whose converted value is nearest TARGET (bisection).
std::int32_t findParamValue(int mode, int parameter, std::int32_t target, std::int32_t low, std::int32_t high);

// Writes "major.minor" of the record's word into its text.
void formatVersion(LanguageRecord& record);
// Reads the record's text (major, optionally "." minor) into its word; the third number is 0.
void parseVersion(LanguageRecord& record);
// Reads "major[.minor[.third]]" as 8-bit numbers; answers the characters used, dots included.
std::size_t readVersionTriple(std::string_view text, std::uint8_t& major, std::uint8_t& minor, std::uint8_t& third);
LanguageRecord makeLanguageRecord(std::uint32_t word);
// The record of a configuration section named NAME (brackets removed, at most 12 characters kept).
LanguageRecord languageRecordFromSection(std::string_view name);

inline int bitTest(std::uint32_t mask, std::uint32_t value) { return static_cast<std::int32_t>(mask & value) > 0; }
// The trace hook: accepts a line and does nothing.
void traceHook(const char* format, ...);

// What the text front needs of the synthesis thread it serves.
class TextFrontHost {
public:
    virtual ~TextFrontHost() = default;
    // Hands a prepared piece of text to the engine.
    virtual void addTextToEngine(std::string_view text) = 0;
    // Flushes the text still pending before a setting changes.
    virtual void flushPendingText() = 0;
};

// Setting ids of TextFront::setParam.
inline constexpr int kTextFrontMode = 0;
inline constexpr int kTextFrontLanguage = 2;

class TextFront {
public:
    explicit TextFront(TextFrontHost& host);

    // Holds TEXT (not copied: it must stay valid until taken); a text held in another mode is handed
    // to the engine first. Answers 1.
    int addText(char* text, std::size_t length, std::uint32_t mode);
    // The held text rewritten for the engine: its length with OUT pointing at it (valid until the
    // next call), or 0 with OUT null when nothing is held or the front is stopped.
    long takeText(const char** out, bool flush);
    int addAnnotationText(std::string_view text);
    int addIndexAnnotation();
    int setParam(int id, std::int32_t value);
    int findEngine(unsigned major, unsigned minor, void** outEngine) const;
    int convertText(std::uint32_t languageWord, const char* text, const char** out, int flag) const;
    void stop();
    void restart();

    std::uint32_t heldMode() const { return heldMode_; }
    unsigned boundMajor() const { return boundMajor_; }
    unsigned boundMinor() const { return boundMinor_; }
    bool holdsText() const { return held_.load() != nullptr; }

private:
    TextFrontHost& host_;
    unsigned boundMajor_ = 0;
    unsigned boundMinor_ = 0;
    std::uint32_t heldMode_ = 0;
    std::atomic<std::uint32_t> stopped_{0};
    // Taken by the synthesis thread, dropped by a stop from the client's thread.
    std::atomic<char*> held_{nullptr};
    std::size_t heldLength_ = 0;
    std::vector<char> output_;
};

// Rewrites TEXT for the rule language (mode 0 plain, otherwise annotated): applies the character map
// in place, turns line breaks into blanks and escapes the special characters. STOPPED, when given and
// set during the walk, makes the answer empty.
std::vector<char> rewriteText(char* text, std::size_t length, std::uint32_t mode,
                              const std::atomic<std::uint32_t>* stopped = nullptr);
// The character map applied to every held text.
unsigned char mapTextByte(unsigned char byte);

// The text filter of a synthesis thread: no filter engine is ever installed, so text passes unchanged.
class TextFilter {
public:
    const char* filter(const char* text) const { return text; }
};

}  // namespace miravel::tts
