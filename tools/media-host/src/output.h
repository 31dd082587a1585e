// What media-host writes: a line of its own on standard error, a row of what it lists on standard output.
// A text from outside (a file's name, a tag's title, a card's name, what the plug-in or the handheld said,
// what the user typed) is shown on its line as orv::base::shownText shows it, its control characters
// escaped, so that it never breaks a line or a row's fields.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orv::mediahost::cli {

// "media-host: ", the message shown, and the end of the line, on standard error.
void say(const std::string& message);
// The fields shown, tab between them, and the end of the line.
std::string row(std::initializer_list<std::string_view> fields);
// That row on standard output.
void printRow(std::initializer_list<std::string_view> fields);

}  // namespace orv::mediahost::cli
