// Wrapping a help page's blocks into lines of character columns.
#include "layout.h"

#include <algorithm>
#include <cstddef>

namespace orv::helpviewer {
namespace {

// Text between blanks; its pieces differ in their links ("<a href="#x">play</a>." is two pieces).
struct Piece {
  std::u16string text;
  int link = -1;
};
struct Word {
  std::vector<Piece> pieces;
  bool breakBefore = false;  // a line break comes first
  std::size_t offset = 0;    // of its first character in the block's text
  int size() const {
    std::size_t n = 0;
    for (const Piece& p : pieces) n += p.text.size();
    return static_cast<int>(n);
  }
};

std::vector<Word> wordsOf(const Block& block) {
  std::vector<Word> words;
  bool fresh = true, breakNext = false;
  std::size_t offset = 0;
  for (const Run& run : block.runs)
    for (char16_t c : run.text) {
      const std::size_t at = offset++;
      if (c == u' ' || c == u'\n') {
        fresh = true;
        breakNext = breakNext || c == u'\n';
        continue;
      }
      if (fresh) words.push_back(Word{{}, breakNext, at});
      fresh = breakNext = false;
      std::vector<Piece>& pieces = words.back().pieces;
      if (pieces.empty() || pieces.back().link != run.link) pieces.push_back(Piece{{}, run.link});
      pieces.back().text += c;
    }
  return words;
}

class Writer {
 public:
  Writer(Layout& out, int columns) : out_(out), columns_(std::max(1, columns)) {}

  void block(const Block& b) {
    const bool listFollowsList =
        b.kind == BlockKind::ListItem && !out_.lines.empty() && out_.lines.back().kind == BlockKind::ListItem;
    if (!out_.lines.empty() && !listFollowsList) out_.lines.push_back(Line{b.kind, b.level, {}});
    indent_ = 0;
    if (b.kind == BlockKind::ListItem) {
      // The marker hangs to the left of the item's text.
      const int hang = std::min(2 * (std::max(b.level, 1) - 1), columns_ - 1);
      indent_ = std::min(hang + static_cast<int>(b.marker.size()) + 1, columns_ - 1);
      newLine(b, hang);
      put(b.marker.substr(0, static_cast<std::size_t>(columns_ - hang)), -1);
      // On a line too narrow for the marker and the text's indent the text starts below the marker.
      if (column_ >= indent_) newLine(b, indent_);
      column_ = indent_;
    } else {
      newLine(b, 0);
    }
    // An anchor leads to the line of the first word at or after it.
    auto anchor = b.anchors.begin();
    for (const Word& w : wordsOf(b)) {
      // Counted once: a word without blanks may hold a piece for each of many links.
      const int size = w.size();
      if (w.breakBefore) newLine(b, indent_);
      int gap = column_ == indent_ ? 0 : 1;
      if (column_ + gap + size > columns_ && column_ > indent_) {
        newLine(b, indent_);
        gap = 0;
      }
      column_ += gap;
      for (; anchor != b.anchors.end() && anchor->offset < w.offset + static_cast<std::size_t>(size); ++anchor)
        out_.anchors.emplace(anchor->name, static_cast<int>(out_.lines.size()) - 1);
      for (const Piece& p : w.pieces)
        for (std::size_t at = 0; at < p.text.size();) {
          // A word wider than the line is cut at its end.
          if (column_ >= columns_) newLine(b, indent_);
          const std::size_t room = static_cast<std::size_t>(columns_ - column_);
          put(p.text.substr(at, room), p.link);
          at += room;
        }
    }
    for (; anchor != b.anchors.end(); ++anchor)
      out_.anchors.emplace(anchor->name, static_cast<int>(out_.lines.size()) - 1);
  }

 private:
  void newLine(const Block& b, int column) {
    out_.lines.push_back(Line{b.kind, b.level, {}});
    column_ = column;
  }

  // Text at the current column; it joins the line's last segment when their links are the same.
  void put(const std::u16string& text, int link) {
    Line& line = out_.lines.back();
    if (!line.segments.empty() && line.segments.back().link == link &&
        line.segments.back().column + static_cast<int>(line.segments.back().text.size()) <= column_) {
      Segment& s = line.segments.back();
      s.text.append(static_cast<std::size_t>(column_ - s.column) - s.text.size(), u' ');
      s.text += text;
    } else {
      line.segments.push_back(Segment{column_, text, link});
    }
    column_ += static_cast<int>(text.size());
  }

  Layout& out_;
  int columns_;
  int column_ = 0;
  int indent_ = 0;
};

}  // namespace

std::u16string Line::text() const {
  std::u16string t;
  for (const Segment& s : segments) {
    t.append(static_cast<std::size_t>(std::max(0, s.column - static_cast<int>(t.size()))), u' ');
    t += s.text;
  }
  return t;
}

Layout layOut(const Document& doc, int columns) {
  Layout out;
  out.links = doc.links;
  Writer writer(out, columns);
  for (const Block& b : doc.blocks) writer.block(b);
  return out;
}

}  // namespace orv::helpviewer
