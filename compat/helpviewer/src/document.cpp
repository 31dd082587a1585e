// Reading a help page's HTML into headings, paragraphs and list items, with its anchors and links.
#include "document.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>

#include "compat/base/codepage.h"

namespace orv::helpviewer {
namespace {

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || (n == 2 && b < 0xC2) || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

std::u16string decode(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return validUtf8(bytes) ? orv::base::utf8ToWide(bytes) : orv::base::codePageToWide(bytes);
}

char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string lower(std::u16string s) {
  for (char16_t& c : s) c = lowerAscii(c);
  return s;
}

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

bool isNameChar(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }

std::u16string ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// A character reference without its '&' and ';' ("amp", "#233", "#xE9"); nothing when unknown. The
// typographic marks become their plain forms, which the viewer's font has.
std::optional<std::u16string> reference(const std::u16string& name) {
  if (name.size() > 1 && name[0] == u'#') {
    bool hex = name[1] == u'x' || name[1] == u'X';
    std::uint32_t code = 0;
    std::size_t digits = 0;
    for (std::size_t i = hex ? 2 : 1; i < name.size(); ++i, ++digits) {
      char16_t c = lowerAscii(name[i]);
      int v = c >= u'0' && c <= u'9' ? c - u'0' : hex && c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
      if (v < 0 || code > 0x10FFFF) return std::nullopt;
      code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
    }
    if (digits == 0 || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    if (code < 0x10000) return std::u16string(1, static_cast<char16_t>(code));
    code -= 0x10000;
    return std::u16string{static_cast<char16_t>(0xD800 + (code >> 10)), static_cast<char16_t>(0xDC00 + (code & 0x3FF))};
  }
  static const struct {
    const char* name;
    const char* text;
  } kNamed[] = {{"amp", "&"},    {"lt", "<"},     {"gt", ">"},       {"quot", "\""},   {"apos", "'"},  {"nbsp", " "},
                {"ndash", "-"},  {"mdash", "--"}, {"hellip", "..."}, {"lsquo", "'"},   {"rsquo", "'"}, {"ldquo", "\""},
                {"rdquo", "\""}, {"copy", "(c)"}, {"reg", "(R)"},    {"trade", "(TM)"}};
  for (const auto& n : kNamed)
    if (name == ascii(n.name)) return ascii(n.text);
  return std::nullopt;
}

struct Tag {
  std::u16string name;  // lower case
  bool closing = false;
  std::vector<std::pair<std::u16string, std::u16string>> attributes;  // names in lower case
  std::u16string attribute(const char* name) const {
    for (const auto& [n, v] : attributes)
      if (n == ascii(name)) return v;
    return {};
  }
};

class Reader {
 public:
  explicit Reader(std::u16string text) : s_(std::move(text)) {}

  Document read() {
    while (at_ < s_.size()) {
      if (s_[at_] == u'<' && readMarkup()) continue;
      if (s_[at_] == u'&') {
        text(entity());
        continue;
      }
      text(std::u16string(1, s_[at_++]));
    }
    finishBlock();
    doc_.title = trimmed(doc_.title);
    return std::move(doc_);
  }

 private:
  // A comment, declaration or tag at `at_`; false when the '<' is only text.
  bool readMarkup() {
    if (s_.compare(at_, 4, u"<!--") == 0) {
      std::size_t end = s_.find(u"-->", at_ + 4);
      at_ = end == std::u16string::npos ? s_.size() : end + 3;
      return true;
    }
    if (at_ + 1 < s_.size() && (s_[at_ + 1] == u'!' || s_[at_ + 1] == u'?')) {
      std::size_t end = s_.find(u'>', at_);
      at_ = end == std::u16string::npos ? s_.size() : end + 1;
      return true;
    }
    std::size_t i = at_ + 1;
    Tag tag;
    if (i < s_.size() && s_[i] == u'/') {
      tag.closing = true;
      ++i;
    }
    while (i < s_.size() && isNameChar(s_[i])) tag.name += lowerAscii(s_[i++]);
    if (tag.name.empty()) return false;
    // Attributes up to the tag's end: name, name=value, name="value" or name='value'.
    while (i < s_.size() && s_[i] != u'>') {
      if (isSpace(s_[i]) || s_[i] == u'/') {
        ++i;
        continue;
      }
      const std::size_t start = i;
      std::u16string name, value;
      while (i < s_.size() && !isSpace(s_[i]) && s_[i] != u'=' && s_[i] != u'>' && s_[i] != u'/')
        name += lowerAscii(s_[i++]);
      while (i < s_.size() && isSpace(s_[i])) ++i;
      if (i < s_.size() && s_[i] == u'=') {
        ++i;
        while (i < s_.size() && isSpace(s_[i])) ++i;
        if (i < s_.size() && (s_[i] == u'"' || s_[i] == u'\'')) {
          char16_t quote = s_[i++];
          while (i < s_.size() && s_[i] != quote) value += s_[i++];
          if (i < s_.size()) ++i;
        } else {
          while (i < s_.size() && !isSpace(s_[i]) && s_[i] != u'>') value += s_[i++];
        }
      }
      if (!name.empty()) tag.attributes.emplace_back(std::move(name), decodeReferences(value));
      if (i == start) ++i;
    }
    at_ = i < s_.size() ? i + 1 : s_.size();
    handle(tag);
    return true;
  }

  std::u16string entity() {
    std::size_t end = at_ + 1;
    while (end < s_.size() && end - at_ < 12 && (isNameChar(s_[end]) || s_[end] == u'#')) ++end;
    if (end < s_.size() && s_[end] == u';') {
      if (auto r = reference(s_.substr(at_ + 1, end - at_ - 1))) {
        at_ = end + 1;
        return *r;
      }
    }
    ++at_;
    return u"&";
  }

  static std::u16string decodeReferences(const std::u16string& value) {
    Reader r(value);
    std::u16string out;
    while (r.at_ < value.size()) out += value[r.at_] == u'&' ? r.entity() : std::u16string(1, value[r.at_++]);
    return out;
  }

  // The raw text of a script or style is passed over up to its end tag.
  void skipRaw(const std::u16string& name) {
    for (std::size_t end = s_.find(u"</", at_); end != std::u16string::npos; end = s_.find(u"</", end + 2)) {
      if (lower(s_.substr(end + 2, name.size())) != name) continue;
      const std::size_t close = s_.find(u'>', end);
      at_ = close == std::u16string::npos ? s_.size() : close + 1;
      return;
    }
    at_ = s_.size();
  }

  // An element's id leads to the block it opens, or to the next one.
  void handle(const Tag& tag) {
    element(tag);
    std::u16string id = tag.closing ? std::u16string() : tag.attribute("id");
    if (!id.empty()) anchor(id);
  }

  void element(const Tag& tag) {
    const std::u16string& n = tag.name;
    if (n == u"script" || n == u"style") {
      if (!tag.closing) skipRaw(n);
    } else if (n == u"title") {
      inTitle_ = !tag.closing;
    } else if (n.size() == 2 && n[0] == u'h' && n[1] >= u'1' && n[1] <= u'6') {
      if (tag.closing) finishBlock();
      else startBlock(BlockKind::Heading, std::min(n[1] - u'0', 3), {});
    } else if (n == u"ul" || n == u"ol" || n == u"dl") {
      finishBlock();
      if (!tag.closing) lists_.push_back(List{n == u"ol", 0});
      else if (!lists_.empty()) lists_.pop_back();
    } else if (n == u"li") {
      if (tag.closing) {
        finishBlock();
        return;
      }
      if (lists_.empty()) lists_.push_back(List{false, 0});
      List& list = lists_.back();
      ++list.count;
      startBlock(BlockKind::ListItem, static_cast<int>(lists_.size()),
                 list.ordered ? ascii(std::to_string(list.count)) + u"." : u"-");
    } else if (n == u"br") {
      if (!tag.closing) lineBreak();
    } else if (n == u"a") {
      if (tag.closing) {
        link_ = -1;
        return;
      }
      std::u16string name = tag.attribute("name");
      if (!name.empty()) anchor(name);
      std::u16string href = tag.attribute("href");
      link_ = href.size() > 1 && href[0] == u'#' ? linkTo(href.substr(1)) : -1;
    } else if (n == u"td" || n == u"th") {
      text(u" ");
    } else if (n == u"p" || n == u"div" || n == u"blockquote" || n == u"dt" || n == u"dd" || n == u"tr" ||
               n == u"table" || n == u"pre" || n == u"hr" || n == u"center" || n == u"address" || n == u"body" ||
               n == u"caption") {
      finishBlock();
    }
  }

  // The place of a link's anchor name in the page's links, the name put there when it is new.
  int linkTo(std::u16string name) {
    const auto [at, added] = linkIndex_.try_emplace(std::move(name), static_cast<int>(doc_.links.size()));
    if (added) doc_.links.push_back(at->first);
    return at->second;
  }

  void startBlock(BlockKind kind, int level, std::u16string marker) {
    finishBlock();
    block_ = Block{kind, level, std::move(marker), {}, {}};
    length_ = 0;
    block_->anchors = std::move(pendingAnchors_);
    pendingAnchors_.clear();
    inherited_ = block_->anchors.size();
  }

  // The block ends; anchors that no text of it follows lead to the next block.
  void finishBlock() {
    if (!block_) return;
    while (!block_->runs.empty()) {
      std::u16string& last = block_->runs.back().text;
      while (!last.empty() && (last.back() == u' ' || last.back() == u'\n')) {
        last.pop_back();
        --length_;
      }
      if (!last.empty()) break;
      block_->runs.pop_back();
    }
    // While a block is open no anchor waits outside it, so the ones it hands on are all that wait. Those
    // it took over at its start are handed on whole only when it has no text: a page of many empty items
    // with an anchor each costs no more than one pass.
    auto& anchors = block_->anchors;
    std::size_t from = inherited_;  // those before lead to its start already
    if (block_->runs.empty()) {
      pendingAnchors_ = std::move(anchors);
    } else {
      const auto after = std::stable_partition(anchors.begin() + static_cast<std::ptrdiff_t>(inherited_), anchors.end(),
                                               [&](const Anchor& a) { return a.offset < length_; });
      from = pendingAnchors_.size();
      pendingAnchors_.insert(pendingAnchors_.end(), std::make_move_iterator(after),
                             std::make_move_iterator(anchors.end()));
      anchors.erase(after, anchors.end());
      doc_.blocks.push_back(std::move(*block_));
    }
    // They lead to the start of the next block.
    for (std::size_t i = from; i < pendingAnchors_.size(); ++i) pendingAnchors_[i].offset = 0;
    block_.reset();
  }

  // An anchor leads to the text that follows it: in the block it stands in, else the next one.
  void anchor(const std::u16string& name) {
    if (block_) block_->anchors.push_back(Anchor{name, length_});
    else pendingAnchors_.push_back(Anchor{name, 0});
  }

  // Text in the current block (a paragraph is begun for text outside any), blanks folded into one.
  void text(const std::u16string& t) {
    if (inTitle_) {
      for (char16_t c : t)
        if (!isSpace(c) || (!doc_.title.empty() && doc_.title.back() != u' ')) doc_.title += isSpace(c) ? u' ' : c;
      return;
    }
    for (char16_t c : t) {
      bool blank = isSpace(c);
      if (blank && (!block_ || lastChar() == u' ' || lastChar() == u'\n' || lastChar() == 0)) continue;
      if (!block_) startBlock(BlockKind::Paragraph, 0, {});
      append(blank ? u' ' : c);
    }
  }

  // A line break takes the blank before it.
  void lineBreak() {
    if (!block_) startBlock(BlockKind::Paragraph, 0, {});
    if (!block_->runs.empty() && !block_->runs.back().text.empty() && block_->runs.back().text.back() == u' ') {
      block_->runs.back().text.pop_back();
      --length_;
    }
    append(u'\n');
  }

  void append(char16_t c) {
    if (block_->runs.empty() || block_->runs.back().link != link_) block_->runs.push_back(Run{{}, link_});
    block_->runs.back().text += c;
    ++length_;
  }

  char16_t lastChar() const {
    for (auto r = block_->runs.rbegin(); r != block_->runs.rend(); ++r)
      if (!r->text.empty()) return r->text.back();
    return 0;
  }

  static std::u16string trimmed(std::u16string s) {
    while (!s.empty() && s.back() == u' ') s.pop_back();
    return s;
  }

  struct List {
    bool ordered;
    int count;
  };

  std::u16string s_;
  std::size_t at_ = 0;
  Document doc_;
  std::optional<Block> block_;
  std::size_t length_ = 0;              // of the block's text, kept as it grows (a page may hold many anchors)
  std::vector<Anchor> pendingAnchors_;  // anchors outside a block, at the start of the next
  std::size_t inherited_ = 0;           // the open block's anchors that it took over at its start
  std::vector<List> lists_;
  int link_ = -1;                            // the link the text now read is under
  std::map<std::u16string, int> linkIndex_;  // each link's place in doc_.links
  bool inTitle_ = false;
};

}  // namespace

Document readHtml(std::string_view bytes) { return Reader(decode(bytes)).read(); }

}  // namespace orv::helpviewer
