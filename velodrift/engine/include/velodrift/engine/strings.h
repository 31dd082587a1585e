// Wide-string routines of the engine: trimming, splitting and rewriting NUL-terminated 16-bit text
// in place or into new heap strings (made with new[], freed with freeString / delete[]).
#pragma once

#include "compat/base/types.h"

namespace velodrift::engine {

// A new heap copy of s (null for null), and its release.
LPWSTR newString(LPCWSTR s);
LPWSTR newString(LPCWSTR s, size_t length);
void freeString(LPWSTR s);
// Frees every string of an array made by splitString, then the array.
void freeStrings(LPWSTR* strings, int count);

bool isOneOf(WCHAR c, LPCWSTR set);
// In place: remove every character of the set from the end, from the start, or both (end first).
void trimRight(LPWSTR s, LPCWSTR set);
void trimLeft(LPWSTR s, LPCWSTR set);
void trimChars(LPWSTR s, LPCWSTR set);

// In place: folds every "\..\" together with the folder before it ("a\b\..\c" -> "a\c"; with no
// folder separator before it everything up to it goes: "ab\..\c" -> "\c").
void normalizePath(LPWSTR path);
// In place: every doubled occurrence of c becomes one ("a\\b" -> "a\b").
void collapseDoubled(LPWSTR s, WCHAR c);
void replaceChar(LPWSTR s, WCHAR from, WCHAR to);
// In place, every occurrence; only when both texts have the same length (else nothing).
void replaceString(LPWSTR s, LPCWSTR from, LPCWSTR to);
// The first c among the first n - 1 characters of s (the whole of s when n >= its length); null
// when absent or n < 1.
LPCWSTR findCharWithin(LPCWSTR s, int n, WCHAR c);

// Cuts s at every character of the separator set into new strings (an empty segment gives an empty
// string; a separator at the very end gives no further item). When required is not 0, a segment
// that does not hold it is appended, with the separator before it, to the previous item (and dropped
// when there is none). *out receives a new array (free with freeStrings); returns the item count.
int splitString(LPCWSTR s, LPCWSTR separators, WCHAR required, LPWSTR** out);
// Trims spaces and tabs from both ends of s in place; then the key is a new string of the text before
// the first separator (trailing blanks removed) and the value a new string of the text after it
// (leading blanks removed). Both null when there is no separator.
void splitKeyValue(LPWSTR s, WCHAR separator, LPWSTR* key, LPWSTR* value);
// "(r; g; b)" -> 0x00RRGGBB. Missing parts count as 0; each part is held to 0..255.
DWORD parseColor(LPCWSTR s);
// Reads a decimal integer: leading white space skipped, optional sign, stops at the first other
// character; 0 when there are no digits.
int parseInt(LPCWSTR s);
// Reads a decimal floating-point number (leading white space skipped, stops at the first other
// character); 0 when there is no number.
float parseFloat(LPCWSTR s);

}  // namespace velodrift::engine
