// A help page laid out in lines of a fixed number of character columns (the viewer's font has one
// width): words wrapped, list items indented under their markers, a blank line between blocks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "document.h"

namespace orv::helpviewer {

// Text of one kind on a line, from a column on: plain text, or a link with the anchor it leads to.
struct Segment {
  int column = 0;
  std::u16string text;
  int link = -1;  // the anchor's name in the layout's links, -1 for plain text
};

struct Line {
  BlockKind kind = BlockKind::Paragraph;
  int level = 0;  // the block's
  std::vector<Segment> segments;
  std::u16string text() const;  // the line as shown, blanks between its segments
};

struct Layout {
  std::vector<Line> lines;
  std::map<std::u16string, int> anchors;  // each name's first line
  std::vector<std::u16string> links;      // the page's, which segments name by their place
};

// At least one column. A word longer than a line is cut at the line's end.
Layout layOut(const Document& doc, int columns);

}  // namespace orv::helpviewer
