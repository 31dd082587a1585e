// Typed strings of the speech side: one code path serves 8-bit and 16-bit text. A typed string is
// an untyped address with its StrType; lengths are in characters unless a routine says bytes.
#pragma once

#include <cstddef>
#include <cstdint>

using StrType = std::uint32_t;

// 1 is UCS-2 text (16-bit characters ending in a 16-bit zero); every other value is 8-bit text
// (in practice 0 and 2). The routines test only whether the type is 1.
constexpr StrType kStrTypeNarrow = 0;
constexpr StrType kStrTypeWide = 1;
constexpr StrType kStrTypeNarrowAlt = 2;

// Copies up to and including the terminator. Returns dst.
void* strTypeCopy(StrType type, void* dst, const void* src);
// Copies at most n characters, filling up with zeros when src is shorter; adds no terminator when
// src is longer. Returns dst.
void* strTypeCopyN(StrType type, void* dst, const void* src, std::size_t n);
void* strTypeCat(StrType type, void* dst, const void* src);
// Compares at most n characters as unsigned values: negative, 0 or positive.
int strTypeCompareN(StrType type, const void* a, const void* b, std::size_t n);
// The last occurrence of the character (its low 8 bits for narrow text), or null.
const void* strTypeFindLast(StrType type, const void* s, std::uint32_t c);
std::size_t strTypeLength(StrType type, const void* s);
// Bytes before the terminator (twice the length for wide text).
std::size_t strTypeByteLength(StrType type, const void* s);
std::size_t strTypeCharSize(StrType type);
// 1 when the first character is below 128, else 0.
int strTypeIsAscii(StrType type, const void* s);
std::uint32_t strTypeCharAt(StrType type, const void* s);
// Decimal text to integer: leading blanks, an optional sign, digits up to the first non-digit.
// Values beyond the 32-bit range are held at its limits.
std::int32_t strTypeToInt(StrType type, const void* s);
// Writes the value in the radix (2 to 36, lower-case digits; a minus sign only for radix 10, other
// radixes show the value as unsigned 32-bit). An invalid radix writes "". Returns buf, which must
// hold 34 characters.
void* strTypeFromInt(StrType type, std::int32_t value, void* buf, int radix);
// Stores the character (its low 8 bits for narrow text) at the address.
void strTypeSetChar(StrType type, void* at, std::uint32_t c);
// A new heap string of the type from 8-bit text; bytes are widened through the device code page
// (Windows-1252). Null when memory runs out. Free with std::free.
void* strTypeDupNarrow(StrType type, const char* src);
// A new heap 8-bit string from a string of the type; wide characters go through the device code
// page ('?' for those it cannot hold). Null when memory runs out. Free with std::free.
char* strTypeToNarrow(StrType type, const void* src);
// Formats into buf, which holds capacity characters; 8-bit text for narrow types, UCS-2 format and
// string arguments for the wide type (%s %d %i %u %x %X %c %% with widths and precision). Returns
// the characters written; negative on a format error or when the output had to be cut (it is then
// cut and terminated within the buffer).
int strTypePrintf(StrType type, void* buf, std::size_t capacity, const void* format, ...);

// Small utilities of 8-bit text.
// A new heap copy (free with std::free); null for null or when memory runs out.
char* dupString(const char* s);
// Compares ignoring case (code page lower case): 0 equal, -1 when a sorts first, 1 otherwise. A
// prefix sorts first; null sorts before any string; two nulls are equal.
int compareNoCase(const char* a, const char* b);
// The device has no environment: always null.
const char* getEnvVariable(const char* name);
// Opens the file (device path in the code page) for reading and stores its size. 0, or -1 when it
// cannot be opened (size not written) or its size cannot be read (size holds 0xFFFFFFFF).
int getFileSizeByPath(const char* path, std::uint32_t* size);
