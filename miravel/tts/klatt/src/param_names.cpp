// The names of the 62 frame parameters, and looking one up.
#include <cctype>

#include "miravel/tts/klatt/klatt.h"

// Holds the parameter names in index order and turns a name back into its index by linear search.
// Only the caller's text is folded to lower case, so entries here must stay lower case to be
// found.
const char* const klattParamNames[KLATT_PARAM_COUNT] = {
    "ui",  "f0",  "av",  "oq",  "tl",  "fl",  "di",  "ah",  "af",  "f1",  "b1",  "df1", "db1", "f2",  "b2",  "f3",
    "b3",  "f4",  "b4",  "f5",  "b5",  "f6",  "b6",  "f7",  "b7",  "f8",  "b8",  "fnp", "bnp", "fnz", "bnz", "ftp",
    "btp", "ftz", "btz", "a1f", "a2f", "a3f", "a4f", "a5f", "a6f", "a7f", "a8f", "ab",  "b1f", "b2f", "b3f", "b4f",
    "b5f", "b6f", "b7f", "b8f", "anv", "a1v", "a2v", "a3v", "a4v", "a5v", "a6v", "a7v", "a8v", "atv"};

int klattParamIndex(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < KLATT_PARAM_COUNT; ++i) {
    const char* a = klattParamNames[i];
    const char* b = name;
    while (*a && std::tolower(static_cast<unsigned char>(*b)) == *a) {
      ++a;
      ++b;
    }
    // Both strings must end together: "a1" stops short of "a1f" and does not match.
    if (!*a && !*b) return i;
  }
  return -1;
}
