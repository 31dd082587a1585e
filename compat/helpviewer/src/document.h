// A help page as the viewer shows it: the page's title and its blocks of text (headings, paragraphs and
// list items), read from simple HTML, with the page's anchors and its links to them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv::helpviewer {

enum class BlockKind { Heading, Paragraph, ListItem };

// A stretch of text; a link's text carries the anchor a tap on it goes to.
struct Run {
  std::u16string text;  // blanks folded into one; "\n" breaks the line
  int link = -1;        // the anchor's name in the page's links, -1 when the text is no link
};

// A name that leads into a block, at a character of its text (counted over its runs).
struct Anchor {
  std::u16string name;
  std::size_t offset = 0;
};

struct Block {
  BlockKind kind = BlockKind::Paragraph;
  int level = 0;          // a heading's level (1 to 3), a list item's depth (1 for the outermost list)
  std::u16string marker;  // a list item's bullet or number
  std::vector<Run> runs;
  std::vector<Anchor> anchors;  // in the order of their offsets
};

struct Document {
  std::u16string title;
  std::vector<Block> blocks;
  // The names the page's links lead to, each once: a run or line names its link by its place here, so
  // that text under one link costs no copy of the name for each piece of it.
  std::vector<std::u16string> links;
};

// Reads a page: UTF-8 (with or without its byte-order mark), else the device's code page. Headings h1
// to h6 (levels past 3 as 3), paragraphs and the blocks that break lines like them, line breaks,
// ordered and unordered lists at any depth, anchors (<a name>, any element's id), links within the page
// (<a href="#name">), the title and character references. Other links show as plain text; the text of
// scripts, styles and comments is left out, and any other tag is passed over with its text kept.
Document readHtml(std::string_view bytes);

}  // namespace orv::helpviewer
