// Compiled by a CTest check, never built: with NAMES_CASE 0 every name is right and it compiles; each
// other case misspells one name and must not compile.
#include "miravel/tts/program/names.h"

#ifndef NAMES_CASE
#define NAMES_CASE 0
#endif

int main() {
#if NAMES_CASE == 0
  return miravel::tts::names::value<"word", "category", "noun">;
#elif NAMES_CASE == 1
  return miravel::tts::names::value<"word", "catgeory", "noun">;  // field
#elif NAMES_CASE == 2
  return miravel::tts::names::value<"word", "category", "nuon">;  // value
#elif NAMES_CASE == 3
  return miravel::tts::names::value<"wrod", "category", "noun">;  // stream
#else
  return miravel::tts::names::value<"inp", "name", "ab">;  // an inp key is one character
#endif
}
