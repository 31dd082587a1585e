// Text between the host and the handheld: the host speaks UTF-8, the handheld's text is Windows-1252.
// Names and texts are kept as the handheld sends them and turned into host text where the host reads
// them; device file names are made from the host's titles and artists.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dockwyn {

// The handheld's Windows-1252 text as UTF-8, cut (at a character) to at most limit bytes.
std::string hostText(std::string_view wire, std::size_t limit = std::string::npos);
// UTF-8 from the host as the handheld's Windows-1252 text; a character it cannot hold becomes "?".
std::string wireText(std::string_view host);
// Whether the handheld's text holds every character of the host's text, so that wireText keeps it whole.
bool wireHolds(std::string_view host);
// Copies the handheld's text as host text into a buffer of size bytes, terminated (nothing when size
// is 0).
void copyHostText(char* to, std::size_t size, std::string_view wire);
// Whether two names of the handheld are the same file: letters compare without regard to case.
bool sameWireName(std::string_view a, std::string_view b);
// A name of the handheld in the form in which the names of one file are equal.
std::u16string wireNameKey(std::string_view name);

// Host text as it may stand in a device file name: letters, digits, the characters "$%'-_@~" and
// "!()^#&+,;=[] " and every character of Windows-1252 beyond its control characters are kept; a
// character Windows-1252 cannot hold becomes "_"; other ASCII characters are dropped. Answers the
// handheld's text.
std::string deviceFileText(std::string_view host);
// The device file name for a track before its extension: title, "-", artist; a title (artist) that is
// not UTF-8, or that keeps nothing but blanks (empty, dots, control characters), is "Unknown Title"
// ("Unknown Artist").
std::string deviceFileStem(std::string_view title, std::string_view artist);

}  // namespace dockwyn
