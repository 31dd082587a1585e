/*
 * Keeps a growable, null-terminated text with an edit cursor, and decodes backslash escapes in
 * plain character arrays. Edits happen at the cursor, which stays between 0 and the length, and
 * the capacity stays above the length so that the terminator fits. Growth can move the data, so a
 * pointer obtained from strbufData should be fetched again after an edit. Functions that may need
 * memory report failure through their result.
 */
#include "miravel/tts/runtime/strbuf.h"

#include <cstdlib>
#include <cstring>

namespace miravel::tts {
namespace {

// Room for n characters and the terminator, in steps of 16: 15 gives 16, 16 gives 32.
std::int32_t capacityFor(std::int32_t n) { return ((n + 1) + 15) / 16 * 16; }

bool ensure(StrBuf* b, std::int32_t n) {
  if (b->capacity >= n + 1) return true;
  std::int32_t cap = capacityFor(n);
  char* grown = static_cast<char*>(std::realloc(b->data, static_cast<std::size_t>(cap)));
  // realloc leaves the old block valid when it fails, so the buffer keeps its text and the caller
  // just reports the failure.
  if (!grown) return false;
  b->data = grown;
  b->capacity = cap;
  return true;
}

}  // namespace

StrBuf* strbufCreate(std::int32_t hint) {
  auto* b = static_cast<StrBuf*>(std::malloc(sizeof(StrBuf)));
  if (!b) return nullptr;
  std::int32_t cap = capacityFor(hint < 0 ? 0 : hint);
  b->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(cap)));
  if (!b->data) {
    std::free(b);
    return nullptr;
  }
  b->data[0] = '\0';
  b->capacity = cap;
  b->length = 0;
  b->cursor = 0;
  return b;
}

int strbufFree(StrBuf* b) {
  if (b) {
    std::free(b->data);
    std::free(b);
  }
  return 0;
}

void strbufClear(StrBuf* b) {
  b->length = 0;
  b->cursor = 0;
  b->data[0] = '\0';
}

int strbufPutChar(StrBuf* b, char c, bool insert) {
  // Overwriting needs no room. At the end of the text there is nothing to replace, so the
  // character is appended by the code below.
  if (!insert && b->cursor < b->length) {
    b->data[b->cursor++] = c;
    return 1;
  }
  if (!ensure(b, b->length + 1)) return 0;
  // The extra byte carries the terminator along with the tail.
  std::memmove(b->data + b->cursor + 1, b->data + b->cursor, static_cast<std::size_t>(b->length - b->cursor + 1));
  b->data[b->cursor++] = c;
  ++b->length;
  return 1;
}

// Stops at the first character that finds no memory; those before it stay in the buffer.
int strbufPutString(StrBuf* b, const char* text, bool insert) {
  for (; *text; ++text)
    if (!strbufPutChar(b, *text, insert)) return 0;
  return 1;
}

void strbufDelete(StrBuf* b, std::int32_t n) {
  if (n <= 0) return;
  std::int32_t after = b->length - b->cursor;
  // Deletes no further than the end. With length 5, cursor 2 and n 10, three characters go and
  // only the terminator is moved.
  if (n > after) n = after;
  std::memmove(b->data + b->cursor, b->data + b->cursor + n, static_cast<std::size_t>(after - n + 1));
  b->length -= n;
}

std::int32_t strbufLength(const StrBuf* b) { return b->length; }
const char* strbufData(const StrBuf* b) { return b->data; }

std::int32_t strbufMoveCursor(StrBuf* b, std::int32_t n) {
  // Added in 64 bits, so a large step cannot overflow before it is clamped to the text.
  std::int64_t c = static_cast<std::int64_t>(b->cursor) + n;
  b->cursor = c < 0 ? 0 : (c > b->length ? b->length : static_cast<std::int32_t>(c));
  return b->cursor;
}

void strbufSetCursor(StrBuf* b, std::int32_t position) {
  // A negative position goes to the end, not to the start as in strbufMoveCursor.
  b->cursor = (position < 0 || position > b->length) ? b->length : position;
}

int strbufAtEnd(const StrBuf* b) { return b->cursor == b->length ? 1 : 0; }

char strbufCharAt(const StrBuf* b, std::int32_t i) { return (i >= 0 && i <= b->length) ? b->data[i] : '\0'; }

char strbufGetChar(StrBuf* b, bool advance) {
  char c = b->data[b->cursor];
  if (advance && b->cursor < b->length) ++b->cursor;
  return c;
}

// out needs room for n characters plus the terminator. Fewer are copied when the text ends first;
// a start outside the text gives null and leaves out untouched.
char* strbufSubstring(const StrBuf* b, std::int32_t from, char* out, std::int32_t n) {
  if (from < 0 || from > b->length) return nullptr;
  std::int32_t count = b->length - from < n ? b->length - from : n;
  std::memcpy(out, b->data + from, static_cast<std::size_t>(count));
  out[count] = '\0';
  return out;
}

// Sets the length exactly: a longer text is padded with spaces, a shorter one is cut and the
// cursor pulled back.
int strbufReserve(StrBuf* b, std::int32_t length) {
  if (!ensure(b, length)) return 0;
  if (length > b->length) std::memset(b->data + b->length, ' ', static_cast<std::size_t>(length - b->length));
  b->length = length;
  b->data[length] = '\0';
  if (b->cursor > length) b->cursor = length;
  return 1;
}

// A backslash followed by: a character below '0' gives that character; '0' to '7' the octal value of
// up to three octal digits; b f n r t the control characters; any other character that character.
int unescapeString(char* text, char opening, char terminator) {
  const char* in = text;
  if (opening) {
    if (*in != opening) return -1;
    ++in;
  }
  // Decoding in place works because an escape yields one character from at least two, so out does
  // not overtake in.
  char* out = text;
  while (*in && *in != terminator) {
    // A backslash that ends the text is kept as it is.
    if (*in != '\\' || !in[1]) {
      *out++ = *in++;
      continue;
    }
    ++in;
    char c = *in;
    if (c >= '0' && c <= '7') {
      int value = 0;
      // Advances in itself, hence the continue below. The digits 101 give 1 * 64 + 0 * 8 + 1 = 65.
      for (int digits = 0; digits < 3 && *in >= '0' && *in <= '7'; ++digits) value = value * 8 + (*in++ - '0');
      *out++ = static_cast<char>(value);
      continue;
    }
    switch (c) {
      case 'b': *out++ = '\b'; break;
      case 'f': *out++ = '\f'; break;
      case 'n': *out++ = '\n'; break;
      case 'r': *out++ = '\r'; break;
      case 't': *out++ = '\t'; break;
      default: *out++ = c; break;
    }
    ++in;
  }
  *out = '\0';
  return static_cast<int>(out - text);
}

}  // namespace miravel::tts
