/*
 * Formats the program's text output: printRow sends the line that row builds to standard output,
 * while say writes to standard error.
 */
#include "output.h"

#include <cstdio>

#include "compat/base/hosttext.h"

namespace orv::mediahost::cli {

void say(const std::string& message) {
  std::fprintf(stderr, "media-host: %s\n", orv::base::shownText(message).c_str());
}

// The separator starts empty, so {"a", "b"} gives "a\tb\n" and no fields give just "\n".
std::string row(std::initializer_list<std::string_view> fields) {
  std::string line;
  const char* between = "";
  for (std::string_view field : fields) {
    line += between + orv::base::shownText(field);
    between = "\t";
  }
  return line + "\n";
}

void printRow(std::initializer_list<std::string_view> fields) { std::fputs(row(fields).c_str(), stdout); }

}  // namespace orv::mediahost::cli
