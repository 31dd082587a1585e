// A growable text buffer with an edit cursor, and the in-place decoder of backslash escapes.
#pragma once

#include <cstdint>

namespace miravel::tts {

struct StrBuf {
  char* data;
  std::int32_t capacity;  // bytes allocated, a multiple of 16
  std::int32_t length;
  std::int32_t cursor;  // 0 to length
};

StrBuf* strbufCreate(std::int32_t hint);
int strbufFree(StrBuf* b);
void strbufClear(StrBuf* b);
int strbufPutChar(StrBuf* b, char c, bool insert);
int strbufPutString(StrBuf* b, const char* text, bool insert);
void strbufDelete(StrBuf* b, std::int32_t n);
std::int32_t strbufLength(const StrBuf* b);
const char* strbufData(const StrBuf* b);
std::int32_t strbufMoveCursor(StrBuf* b, std::int32_t n);
void strbufSetCursor(StrBuf* b, std::int32_t position);  // negative: the end; past the end: clamped
int strbufAtEnd(const StrBuf* b);
char strbufCharAt(const StrBuf* b, std::int32_t i);
char strbufGetChar(StrBuf* b, bool advance);
char* strbufSubstring(const StrBuf* b, std::int32_t from, char* out, std::int32_t n);
int strbufReserve(StrBuf* b, std::int32_t length);

// Decodes backslash escapes in place (see the implementation for the sequences). With an opening
// character the text must begin with it. Returns the number of characters written, or -1.
int unescapeString(char* text, char opening, char terminator);

}  // namespace miravel::tts
