// Reading help pages (blocks, anchors, links, references, encodings) and laying them out in columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "document.h"
#include "layout.h"

using orv::helpviewer::Block;
using orv::helpviewer::BlockKind;
using orv::helpviewer::Document;
using orv::helpviewer::layOut;
using orv::helpviewer::readHtml;

namespace {

// Turns the reader's UTF-16 text into bytes, so that expected values can be plain string literals
// and a mismatch prints readably.
std::string utf8(const std::u16string& s) { return orv::base::wideToUtf8(s); }

// A block in one line: its kind and level ("h1", "p", "li2"), its marker, its text with each link as
// [text->anchor], and the anchors that lead to it as #name (#name@N: at its Nth character).
std::string describe(const Block& b, const std::vector<std::u16string>& links) {
  std::string d = b.kind == BlockKind::Heading    ? "h" + std::to_string(b.level)
                  : b.kind == BlockKind::ListItem ? "li" + std::to_string(b.level)
                                                  : "p";
  // An offset of 0 prints no suffix. In "x <a name=mid>y" the anchor comes after "x" and its
  // blank, which gives "#mid@2".
  for (const auto& a : b.anchors) d += " #" + utf8(a.name) + (a.offset ? "@" + std::to_string(a.offset) : "");
  d += ":";
  if (!b.marker.empty()) d += utf8(b.marker) + " ";
  // A negative link marks plain text; any other value is an index into the document's links. The
  // lookup uses at(), so an index out of range throws and fails the test.
  for (const auto& r : b.runs)
    d += r.link < 0 ? utf8(r.text) : "[" + utf8(r.text) + "->" + utf8(links.at(static_cast<std::size_t>(r.link))) + "]";
  return d;
}

// One string for each block, in page order, so a whole page compares with a list in a single
// EXPECT_EQ.
std::vector<std::string> describe(const Document& doc) {
  std::vector<std::string> out;
  for (const Block& b : doc.blocks) out.push_back(describe(b, doc.links));
  return out;
}

}  // namespace

TEST(HelpPage, BlocksAnchorsAndLinksAreReadFromTheHtml) {
  struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> blocks;
  };
  // Some expected values hold rules that the case names leave out. An h4 is read as level 3, and
  // an li outside any list becomes a level 1 item with a dash. &mdash; turns into two hyphens,
  // while an unknown name, a reference without its semicolon and &#0; stay as they were written.
  const Case cases[] = {
      {"headings and paragraphs, blanks folded",
       "<h1>Help</h1>\n<p>One  two\n three </p><h4>Deep</h4>",
       {"h1:Help", "p:One two three", "h3:Deep"}},
      {"unclosed paragraphs and text outside any block",
       "loose <b>bold</b> text<p>a<p>b<div>c</div>",
       {"p:loose bold text", "p:a", "p:b", "p:c"}},
      {"nested and ordered lists",
       "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul><ol><li>x<li>y</ol><li>stray",
       {"li1:- a", "li2:- b", "li1:- c", "li1:1. x", "li1:2. y", "li1:- stray"}},
      {"anchors by name and by id, before, inside or at the end of a block",
       "<a name=\"top\"></a><h1>T</h1><h2 id=more>M</h2><p id='p'>x <a name=mid>y</a>"
       "<p>z <a name=end></a><h2>N</h2>",
       {"h1 #top:T", "h2 #more:M", "p #p #mid@2:x y", "p:z", "h2 #end:N"}},
      {"anchors of items without text, or after a block's last text, lead to the next text in their order",
       "<ul><li id=a><li id=b></li><li><br><a name=c></a></li><li id=d>e <br><a name=f></a></ul><p>g",
       {"li1 #a #b #c #d:- e", "p #f:g"}},
      {"links within the page; others are text",
       "<p>See <a href=\"#more\">more</a>. <a href=\"other.htm#x\">Other</a> and <a href='#'>none</a></p>",
       {"p:See [more->more]. Other and none"}},
      {"line breaks", "<p>one <br>two<br/>three</p>", {"p:one\ntwo\nthree"}},
      {"character references",
       "<p>a &amp; b &lt;c&gt; &#65;&#x42; &mdash; &bogus; &amp &#0; caf&eacute;</p>",
       {"p:a & b <c> AB -- &bogus; &amp &#0; caf&eacute;"}},
      {"head, scripts, styles and comments leave only the body's text",
       "<!DOCTYPE html><html><head><title> My \n Help </title><style>p{color:red}</style>"
       "<script>if (a<b) x();</script></head><body><!-- <p>hidden</p> --><p>shown</p></body></html>",
       {"p:shown"}},
      {"a '<' that opens no tag is text", "<p>1 < 2 and 3 <= 4</p>", {"p:1 < 2 and 3 <= 4"}},
      {"attributes with a reference, without a name, and a script's end tag in capitals",
       "<p><a href=\"#a&amp;b\">x</a></p><p title =y>z</p><p =y>w<SCRIPT>a</b></ScRiPt> v</p>",
       {"p:[x->a&b]", "p:z", "p:w v"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(readHtml(c.html)), c.blocks);
  }
  // describe() leaves the title out, so it is checked here: its blanks are folded like those of
  // text, and it is found without a head around it.
  EXPECT_EQ(readHtml("<title> My \n Help </title>").title, u"My Help");
}

// A link's name is held once, however many blocks and lines its text runs over; links to the same anchor
// share it.
TEST(HelpPage, ALinkIsHeldOnceHoweverMuchTextItCovers) {
  // The link stays open over the 50 paragraphs that follow, since a new <p> does not end it. A
  // name of 1000 characters makes copies in each run costly.
  std::string html = "<a href=\"#" + std::string(1000, 'n') + "\">";
  for (int i = 0; i < 50; ++i) html += "<p>x y z";
  html += "</a><p><a href='#top'>up</a> and <a href='#top'>up again</a>";
  const Document doc = readHtml(html);
  EXPECT_EQ(doc.links, (std::vector<std::u16string>{std::u16string(1000, u'n'), u"top"}));
  // 50 paragraphs inside the long link and one that holds both links to "top".
  ASSERT_EQ(doc.blocks.size(), 51u);
  for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(doc.blocks[i].runs.at(0).link, 0) << i;
  // At three columns "x y z" wraps into "x y" and "z", so one link also runs over several lines.
  // The layout's links equal the document's, so a segment's index means the same in both.
  const auto layout = layOut(doc, 3);
  EXPECT_EQ(layout.links, doc.links);
  EXPECT_EQ(layout.lines.at(0).segments.at(0).link, 0);
  // The page ends inside "up again", the second link to "top", which shares index 1 with the
  // first.
  EXPECT_EQ(layout.lines.back().segments.back().link, 1);
}

TEST(HelpPage, TextIsUtf8OrTheDevicesCodePage) {
  EXPECT_EQ(readHtml("<p>caf\xc3\xa9</p>").blocks.at(0).runs.at(0).text, u"caf\u00e9");
  // The UTF-8 byte order mark is dropped and does not become text in front of the first block.
  EXPECT_EQ(readHtml("\xEF\xBB\xBF<p>caf\xc3\xa9</p>").blocks.at(0).runs.at(0).text, u"caf\u00e9");
  // 0xE9 before a blank is not valid UTF-8, so these bytes are read in the code page, where 0x80
  // is the euro sign.
  EXPECT_EQ(readHtml("<p>caf\xe9 \x80</p>").blocks.at(0).runs.at(0).text, u"caf\u00e9 \u20ac");
}

TEST(HelpPage, LinesWrapAtTheColumnsWithListsIndentedAndBlocksApart) {
  const Document doc = readHtml(
      "<h1 id=top>Help pages</h1><p>The quick brown fox jumps over the lazy dog.</p>"
      "<ul><li>first item wraps here<ul><li>inner</li></ul></li><li id=two>second</li></ul>"
      "<p>See <a href=#top>the top</a>. Abcdefghijklmnopqrstuvwxyz</p>");
  const auto layout = layOut(doc, 12);
  std::vector<std::string> lines;
  for (const auto& l : layout.lines) lines.push_back(utf8(l.text()));
  // "- first item" and "See the top." are exactly 12 characters and still fit. The 26 letters have
  // no blank to break at, so they are cut into 12, 12 and 2. Empty lines part the blocks, but not
  // the items of a list, and a wrapped item goes on under its text, not under its dash.
  EXPECT_EQ(lines, (std::vector<std::string>{"Help pages", "", "The quick", "brown fox", "jumps over", "the lazy",
                                             "dog.", "", "- first item", "  wraps here", "  - inner", "- second", "",
                                             "See the top.", "Abcdefghijkl", "mnopqrstuvwx", "yz"}));
  EXPECT_EQ(layout.anchors.at(u"top"), 0);
  // Anchors map to line numbers counted from 0, with the empty lines between blocks included.
  EXPECT_EQ(layout.anchors.at(u"two"), 11);
  // The link is a segment of its own, after the blank that parts it from "See".
  const auto& see = layout.lines.at(13).segments;
  // "See", the link and the full stop. The count is asserted because the checks below index into
  // the segments.
  ASSERT_EQ(see.size(), 3u);
  EXPECT_EQ(see[1].column, 4);
  EXPECT_EQ(see[1].text, u"the top");
  ASSERT_GE(see[1].link, 0);
  EXPECT_EQ(layout.links.at(static_cast<std::size_t>(see[1].link)), u"top");
  // The link starts at column 4 and is 7 characters long, so the full stop stands at 4 + 7 = 11.
  EXPECT_EQ(see[2].column, 11);
  EXPECT_EQ(see[2].text, u".");
  EXPECT_EQ(layout.lines.at(0).kind, BlockKind::Heading);
}

// A list too deep for its lines: the markers stay within the line and the text goes below them.
TEST(HelpPage, NarrowLinesKeepListMarkersAndTextApart) {
  const Document doc = readHtml("<ol><li>one<ol><li>two</ol></ol>");
  std::vector<std::string> lines;
  for (const auto& l : layOut(doc, 3).lines) lines.push_back(utf8(l.text()));
  // "1." and the blank after it would fill all three columns, so the text goes below, indented by
  // two, with one column left for each letter. The inner marker starts at that indent and is cut
  // from "1." to "1".
  EXPECT_EQ(lines, (std::vector<std::string>{"1.", "  o", "  n", "  e", "  1", "  t", "  w", "  o"}));
}

// Neither an empty file nor a paragraph of blanks may leave a line behind, not even an empty one.
TEST(HelpPage, AnEmptyPageHasNoLines) {
  EXPECT_TRUE(layOut(readHtml(""), 30).lines.empty());
  EXPECT_TRUE(layOut(readHtml("<html><body> <p> </p></body></html>"), 30).lines.empty());
}
