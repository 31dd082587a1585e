// The text front between the synthesis thread and the language engine: client text held, rewritten
// for the rule language and handed out, and the text filter.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace miravel::tts {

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
