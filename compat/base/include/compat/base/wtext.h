// 16-bit wide text (char16_t) helpers: length, copy, compare, case, trim, find and a bounded
// printf-style formatter. All functions accept nullptr where a string is read and treat it as "".
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "compat/base/types.h"

namespace orv::base {

// Number of characters before the terminating zero.
size_t wstrLen(LPCWSTR s);
// Copies src into dst (capacity cap characters including the terminator), always terminating when
// cap > 0. Returns the number of characters copied; a result shorter than wstrLen(src) means truncated.
size_t wstrCopy(LPWSTR dst, size_t cap, LPCWSTR src);
// Copies at most n characters of src (bounded by cap as wstrCopy).
size_t wstrCopyN(LPWSTR dst, size_t cap, LPCWSTR src, size_t n);
// Appends src to the text in dst, bounded by cap. Returns the new length of dst.
size_t wstrCat(LPWSTR dst, size_t cap, LPCWSTR src);

// Comparisons return <0, 0 or >0 by code unit order (after case folding for the I variants).
int wstrCmp(LPCWSTR a, LPCWSTR b);
int wstrNCmp(LPCWSTR a, LPCWSTR b, size_t n);
int wstrCmpI(LPCWSTR a, LPCWSTR b);
int wstrNCmpI(LPCWSTR a, LPCWSTR b, size_t n);

// Case mapping for ASCII, Latin-1, Latin Extended-A, basic Greek and Cyrillic.
WCHAR wcharLower(WCHAR c);
WCHAR wcharUpper(WCHAR c);
LPWSTR wstrLower(LPWSTR s);  // in place, returns s
LPWSTR wstrUpper(LPWSTR s);  // in place, returns s
bool wcharIsSpace(WCHAR c);

// Removes leading and trailing white space in place; returns s.
LPWSTR wstrTrim(LPWSTR s);

// First occurrence of c / needle, or nullptr. An empty needle is found at the start.
LPCWSTR wstrChr(LPCWSTR s, WCHAR c);
LPCWSTR wstrRChr(LPCWSTR s, WCHAR c);
LPCWSTR wstrStr(LPCWSTR hay, LPCWSTR needle);

// Bounded formatter. Conversions: %s (wide text), %d %i %u %x %X %c %% with flags '-', '0', '+',
// ' ', a width and a precision (either may be '*'), and the length modifiers h, l (32-bit, the
// platform's long) and ll (64-bit). The output always ends with a zero when cap > 0;
// the return value is the length the full output would have had (so result >= cap means truncated),
// or -1 for a malformed format.
int wstrFormat(LPWSTR buf, size_t cap, LPCWSTR fmt, ...);
int wstrFormatV(LPWSTR buf, size_t cap, LPCWSTR fmt, va_list args);
// The same, producing a std::u16string.
std::u16string wstrPrintf(LPCWSTR fmt, ...);

}  // namespace orv::base
