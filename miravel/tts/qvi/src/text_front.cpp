// The text front: client text held for the synthesis thread and rewritten for the language engine.
#include "miravel/tts/qvi/text_front.h"

#include <new>

namespace miravel::tts {

namespace {

bool isLibraryLanguage(unsigned major, unsigned minor) {
  return (major == 6 && minor <= 1) || (major == 8 && minor == 0) || (major == 10 && minor == 0);
}

}  // namespace

unsigned char mapTextByte(unsigned char byte) {
  if ((byte >= 1 && byte <= 9) || (byte >= 11 && byte <= 31) || byte == 127 || (byte >= 129 && byte <= 132) ||
      (byte >= 134 && byte <= 137) || byte == 139 || (byte >= 141 && byte <= 144) || byte == 155 ||
      (byte >= 157 && byte <= 159))
    return ' ';
  if (byte == 145 || byte == 146) return '\'';
  return byte;
}

std::vector<char> rewriteText(char* text, std::size_t length, std::uint32_t mode,
                              const std::atomic<std::uint32_t>* stopped) {
  for (std::size_t i = 0; i < length; ++i)
    text[i] = static_cast<char>(mapTextByte(static_cast<unsigned char>(text[i])));

  std::vector<char> out;
  out.reserve(length + length / 4 + 8);
  auto put = [&out](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
  auto at = [&](std::size_t i) { return i < length ? text[i] : '\0'; };

  int previous = -1;  // the last character kept, -1 at the start
  for (std::size_t i = 0; i < length; ++i) {
    if (stopped && stopped->load(std::memory_order_relaxed)) return std::vector<char>(1, '\0');
    char c = text[i];
    if (c == '\n') {
      if (previous == ' ') continue;  // a line break after a blank is dropped
      text[i] = c = ' ';
    }
    switch (c) {
      case '|': put("\\|"); break;
      case '^': put("\\\\^"); break;
      case '`': {
        // In annotated text only the front end's own annotations (g, i, ui) are kept from the client.
        const bool reserved = at(i + 1) == 'g' || at(i + 1) == 'i' || (at(i + 1) == 'u' && at(i + 2) == 'i');
        if (mode == 0 || reserved) put("\\\\`");
        else out.push_back(c);
        break;
      }
      case '\\':
        put("\\\\\\\\ ");
        // The backslash carries the next character along; a backslash at the very end has none.
        if (i + 1 < length) {
          c = text[++i];
          if (c == '`') put("\\\\`");
          else out.push_back(c);
        }
        break;
      default: out.push_back(c); break;
    }
    previous = static_cast<unsigned char>(c);
  }
  out.push_back('\0');
  return out;
}

// ---------------------------------------------------------------------------------------------------
// TextFront

TextFront::TextFront(TextFrontHost& host) : host_(host) {}

int TextFront::addText(char* text, std::size_t length, std::uint32_t mode) {
  if (mode != heldMode_) {
    const char* piece = nullptr;
    const long n = takeText(&piece, true);
    if (n > 0) host_.addTextToEngine(std::string_view(piece, static_cast<std::size_t>(n)));
  }
  held_ = text;
  heldLength_ = length;
  heldMode_ = mode;
  return 1;
}

long TextFront::takeText(const char** out, bool) {
  *out = nullptr;
  if (stopped_.load()) return 0;
  char* text = held_.exchange(nullptr);
  if (!text) return 0;
  const std::size_t length = heldLength_;
  try {
    output_ = rewriteText(text, length, heldMode_, &stopped_);
  } catch (const std::bad_alloc&) {
    // Without memory for the rewritten text the text goes on as the client gave it.
    *out = text;
    return static_cast<long>(length);
  }
  *out = output_.data();
  return static_cast<long>(output_.size() - 1);
}

int TextFront::addAnnotationText(std::string_view text) {
  host_.addTextToEngine(text);
  return 1;
}

int TextFront::addIndexAnnotation() {
  host_.addTextToEngine("`ui");
  return 1;
}

int TextFront::setParam(int id, std::int32_t value) {
  // Without a library engine every setting's current value counts as 0.
  if (value != 0) host_.flushPendingText();
  switch (id) {
    case kTextFrontMode: heldMode_ = static_cast<std::uint32_t>(value); return 0;
    case kTextFrontLanguage: {
      const unsigned major = (static_cast<std::uint32_t>(value) >> 16) & 0xFF;
      const unsigned minor = static_cast<std::uint32_t>(value) & 0xFF;
      void* engine = nullptr;
      if (findEngine(major, minor, &engine) != 0) return -1;
      const int previous = static_cast<int>(boundMajor_ * 65536 + boundMinor_);
      boundMajor_ = major;
      boundMinor_ = minor;
      return previous;
    }
    default: return 0;
  }
}

int TextFront::findEngine(unsigned major, unsigned minor, void** outEngine) const {
  *outEngine = nullptr;
  // Library languages would need an engine library, and none can be loaded.
  return isLibraryLanguage(major, minor) ? -1 : 0;
}

int TextFront::convertText(std::uint32_t languageWord, const char* text, const char** out, int) const {
  *out = text;
  void* engine = nullptr;
  if (findEngine((languageWord >> 16) & 0xFF, languageWord & 0xFF, &engine) != 0 || !engine) return -1;
  return 0;
}

void TextFront::stop() {
  stopped_.store(1);
  held_.store(nullptr);
}

void TextFront::restart() { stopped_.store(0); }

}  // namespace miravel::tts
