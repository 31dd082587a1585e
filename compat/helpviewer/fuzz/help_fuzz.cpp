// libFuzzer target for help pages as the help viewer reads them: the input is read as HTML and laid out
// at a few widths; every segment lies within its line and names a link the page has, and every anchor
// leads to a line. Run by tools/reader-fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "document.h"
#include "layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const orv::helpviewer::Document doc =
      orv::helpviewer::readHtml(std::string_view(reinterpret_cast<const char*>(data), size));
  for (int columns : {1, 7, 37}) {
    const orv::helpviewer::Layout layout = orv::helpviewer::layOut(doc, columns);
    for (const auto& line : layout.lines)
      for (const auto& segment : line.segments)
        if (segment.text.empty() || segment.column < 0 ||
            segment.column + static_cast<int>(segment.text.size()) > columns ||
            segment.link >= static_cast<int>(layout.links.size()))
          std::abort();
    for (const auto& [name, line] : layout.anchors)
      if (line < 0 || line >= static_cast<int>(layout.lines.size())) std::abort();
  }
  return 0;
}
