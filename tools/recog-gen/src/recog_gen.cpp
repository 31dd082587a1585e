// Writer of recognizer data collections and images.
#include "recog_gen/recog_gen.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "miravel/recognizer/layout.h"

using namespace recog_layout;

namespace recog_gen {

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Each word takes four bytes through wrU32, so the result is 4 * n bytes long and an empty list
// gives no bytes. The image writers below build their tables from this.
Bytes u32s(const std::vector<std::uint32_t>& words) {
  Bytes b(words.size() * 4);
  for (std::size_t i = 0; i < words.size(); ++i) wrU32(b.data() + 4 * i, words[i]);
  return b;
}

Bytes i16s(const std::vector<std::int16_t>& halves) {
  Bytes b(halves.size() * 2);
  // The cast keeps the bit pattern, so -1 is written as 0xFFFF.
  for (std::size_t i = 0; i < halves.size(); ++i) wrU16(b.data() + 2 * i, static_cast<std::uint16_t>(halves[i]));
  return b;
}

// Lays out the header, then a table of all block sizes, a table of all block ids in the same
// order, and the data of the blocks. A block is found by adding up the sizes before it, so both
// tables and the data must keep the order of `blocks`.
Bytes collection(std::uint8_t type, const std::vector<Block>& blocks) {
  Bytes out(kCollectionHeaderSize, 0);
  out[0] = out[1] = kCollectionSignature;
  out[2] = kCollectionMajor;
  out[3] = kCollectionMinor;
  wrU32(out.data() + kCollOffCount, static_cast<std::uint32_t>(blocks.size()));
  out[kCollOffType] = type;
  std::vector<std::uint32_t> sizes, ids;
  for (const auto& b : blocks) {
    // The size is the data's own length. The zero bytes put between blocks below are not counted,
    // so a reader has to round up to a multiple of 4 to reach the next block: a block of 6 bytes
    // is listed as 6 and the next one starts 8 bytes on. Nothing follows the last block.
    sizes.push_back(static_cast<std::uint32_t>(b.data.size()));
    ids.push_back(b.id);
  }
  append(out, u32s(sizes));
  append(out, u32s(ids));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    append(out, blocks[i].data);
    if (i + 1 < blocks.size()) out.resize(pad4(out.size()), 0);  // the block area starts on a multiple of 4
  }
  return out;
}

// Builds the text header that opens an image. The text starts with the header's own length in
// decimal, which is why the length must be settled before the text can be made. A length of 0 asks
// for the shortest one that fits.
Bytes imageHeader(const std::string& type, const std::string& model, char charset, std::size_t length,
                  const std::string& version) {
  std::string tail = " " + type + " " + model + " " + version + " x " + std::string(1, charset);
  if (length == 0) {
    // Shortest length that holds "L" + tail + NUL, rounded to a multiple of 4.
    for (std::size_t L = 4; L <= kHeaderMaxChars; L += 4)
      if (std::to_string(L).size() + tail.size() + 1 <= L) {
        length = L;
        break;
      }
    // No multiple of 4 up to kHeaderMaxChars was enough. When the names come from a description,
    // fromDescription turns this exception into its error text.
    if (length == 0) throw std::invalid_argument("image header too long");
  }
  std::string text = std::to_string(length) + tail;
  Bytes out(text.begin(), text.end());
  // The NUL goes directly after the text and spaces fill the rest. For length 24 and a text of 22
  // characters, byte 22 is the NUL and byte 23 a space.
  if (out.size() < length) {
    out.resize(length, ' ');
    out[text.size()] = 0;
  }
  return out;
}

Bytes resourceImage(const std::string& type, const std::string& model, std::uint32_t blockId,
                    std::uint32_t sectionType, const Bytes& payload, char charset) {
  Bytes out = imageHeader(type, model, charset);
  // The second word of the head counts the head together with the payload, but not the text header
  // before them.
  append(out, u32s({blockId, static_cast<std::uint32_t>(kBlockHeadSize + payload.size()), sectionType}));
  append(out, payload);
  return out;
}

namespace {

// A text in the set's charset, NUL-terminated.
Bytes encode(const std::string& s, char charset) {
  Bytes b;
  for (char c : s) {
    b.push_back(static_cast<std::uint8_t>(c));
    if (charset == 'U') b.push_back(0);
  }
  b.push_back(0);
  if (charset == 'U') b.push_back(0);
  return b;
}

void padTo4(Bytes& b) { b.resize(pad4(b.size()), 0); }

}  // namespace

// Writes the manager bytes, then the vocabulary ids, the optional names, and for each vocabulary
// its homonym groups and words. Ids, names and word tables are matched by position alone, so all
// three loops must walk `vocabs` in the same order.
Bytes vocabSetImage(const std::string& model, char charset, const std::vector<Vocab>& vocabs, const Bytes& managerBytes) {
  // Offset from the start of the data to the vocabulary table, this word included. Six manager
  // bytes give 4 + 8 = 12, which is where padTo4 leaves the end of the data: 4 + 6 = 10, rounded
  // up to 12.
  Bytes data = u32s({static_cast<std::uint32_t>(4 + pad4(managerBytes.size()))});
  append(data, managerBytes);
  padTo4(data);
  bool names = false;
  // One named vocabulary is enough to write the name table for all. The unnamed ones then get an
  // empty string, so that the table still has one entry for each vocabulary.
  for (const auto& v : vocabs) names = names || !v.name.empty();
  std::vector<std::uint32_t> ids;
  for (const auto& v : vocabs) ids.push_back(static_cast<std::uint32_t>(v.id));
  append(data, u32s({static_cast<std::uint32_t>(vocabs.size())}));
  append(data, u32s(ids));
  if (names) {
    Bytes text;
    std::vector<std::uint32_t> offs;
    for (const auto& v : vocabs) {
      offs.push_back(static_cast<std::uint32_t>(text.size()));
      append(text, encode(v.name, charset));
    }
    append(data, u32s({static_cast<std::uint32_t>(vocabs.size())}));
    append(data, u32s(offs));
    // The text size is taken before padding, so it covers the strings and their terminators only.
    append(data, u32s({static_cast<std::uint32_t>(text.size())}));
    padTo4(text);
    append(data, text);
  } else {
    // A count of zero stands in place of the whole name table; no offsets or text size follow it.
    append(data, u32s({0}));
  }
  append(data, u32s({static_cast<std::uint32_t>(vocabs.size())}));
  for (const auto& v : vocabs) {
    append(data, u32s({static_cast<std::uint32_t>(v.homonyms.size())}));
    for (const auto& g : v.homonyms) {
      append(data, u32s({static_cast<std::uint32_t>(g.size())}));
      append(data, u32s(g));
    }
    Bytes text;
    std::vector<std::uint32_t> offs;
    for (const auto& w : v.words) {
      if (w == "-") {
        // A word without text keeps its place in the offset table, so the indices of later words
        // do not shift. For "-", "-", "next", "song" in a one-byte charset the offsets are
        // 0xFFFFFFFF, 0xFFFFFFFF, 0 and 5, the text size is 10 and the text is padded to 12 bytes.
        offs.push_back(0xFFFFFFFFu);
        continue;
      }
      offs.push_back(static_cast<std::uint32_t>(text.size()));
      append(text, encode(w, charset));
    }
    append(data, u32s({static_cast<std::uint32_t>(v.words.size())}));
    append(data, u32s(offs));
    append(data, u32s({static_cast<std::uint32_t>(text.size())}));
    padTo4(text);
    append(data, text);
  }
  Bytes out = imageHeader(kVocabSetType, model, charset);
  append(out, data);
  return out;
}

// Serializes a network as a run of tables, each after its count, with the byte length of the whole
// run in front. The body is collected in `b` first because that length is known only at the end;
// it does not count itself.
Bytes networkSection(const Network& n) {
  Bytes b;
  auto word = [&](std::uint32_t v) { append(b, u32s({v})); };
  auto i32 = [&](std::int32_t v) { word(static_cast<std::uint32_t>(v)); };
  word(static_cast<std::uint32_t>(n.annotations.size()));
  for (std::int32_t a : n.annotations) i32(a);
  word(static_cast<std::uint32_t>(n.nodes.size()));
  for (const auto& x : n.nodes)
    for (std::int32_t v : x) i32(v);
  word(static_cast<std::uint32_t>(n.states.size()));
  for (const auto& x : n.states)
    for (std::int32_t v : x) i32(v);
  word(static_cast<std::uint32_t>(n.arcLists.size()));
  for (const auto& x : n.arcLists)
    for (std::int32_t v : x) i32(v);
  word(static_cast<std::uint32_t>(n.arcs.size()));
  for (const auto& a : n.arcs) {
    // An arc takes eight bytes: target and offset as 16-bit halves, then a 32-bit cost.
    append(b, i16s({a.target, a.offset}));
    i32(a.cost);
  }
  Bytes flags(n.flags.begin(), n.flags.end());
  flags.resize(pad4(flags.size()), 0);
  // The count written is the padded one: five flags are stored as eight, the last three zero.
  word(static_cast<std::uint32_t>(flags.size()));
  append(b, flags);
  word(static_cast<std::uint32_t>(n.spare.size()));
  // The spare bytes have a count only when there are spare words. With none, the zero just written
  // is directly followed by the homonym groups.
  if (!n.spare.empty()) {
    append(b, u32s(n.spare));
    word(static_cast<std::uint32_t>(n.spareBytes.size()));
    append(b, n.spareBytes);
  }
  word(static_cast<std::uint32_t>(n.homonyms.size()));
  for (const auto& g : n.homonyms) {
    word(static_cast<std::uint32_t>(g.size()));
    append(b, u32s(g));
  }
  // This word says whether the connection and context tables follow. They are left out entirely
  // when it is 0, even their counts.
  word(n.connected ? 1 : 0);
  if (n.connected) {
    word(static_cast<std::uint32_t>(n.connections.size()));
    for (const auto& c : n.connections)
      for (std::int32_t v : c) i32(v);
    word(static_cast<std::uint32_t>(n.contexts.size()));
    for (const auto& c : n.contexts) b.insert(b.end(), c.begin(), c.end());
  }
  append(b, n.trailing);
  Bytes out = u32s({static_cast<std::uint32_t>(b.size())});
  append(out, b);
  return out;
}

// Builds a network in which every word is one node, entered from node 0 and left to node 1. The
// first two entries of v.words stand for those two nodes, so a word's index is also its node
// number. Two real words give 4 nodes and 18 states; with fewer than two entries only the start
// and end nodes remain.
Network wordNetwork(const Vocab& v) {
  Network n;
  const std::int32_t nodes = static_cast<std::int32_t>(std::max<std::size_t>(v.words.size(), 2));
  const std::int32_t words = nodes - 2;
  const std::int32_t states = 9 * words;
  bool annotated = false;
  // If no annotation is zero or above, the annotation table stays empty; otherwise it gets one
  // entry for each node, -1 where there is none.
  for (std::int32_t a : v.annotations) annotated = annotated || a >= 0;
  // Start and end are null nodes; their score slots follow the states.
  n.nodes.push_back({states, states, states, 0});
  // The end node has -1 where the other nodes have the index of their arc list, as no arcs leave
  // it.
  n.nodes.push_back({states + 1, states + 1, states + 1, -1});
  n.flags = {0, 0};
  if (annotated) n.annotations = {-1, -1};
  std::int32_t startArcs = words + (v.extensionList ? 1 : 0);
  // Arc list 0 belongs to the start node, and its arcs must be the first in n.arcs because its
  // offset is 0. The count includes the arc into the extension list when there is one.
  n.arcLists.push_back({startArcs, 0});
  for (std::int32_t i = 0; i < words; ++i) n.arcs.push_back({static_cast<std::int16_t>(2 + i), 0, 0});
  if (v.extensionList) n.arcs.push_back({-2, 0, 0});  // into the list's entry
  for (std::int32_t i = 0; i < words; ++i) {
    // The second word (i = 1) gets {9, 15, 18, 2}: its states run from 9 up to but not including
    // 18, and its arc list is number 2, after the start node's list 0 and the first word's list 1.
    n.nodes.push_back({9 * i, 9 * i + 6, 9 * i + 9, 1 + i});
    for (std::int32_t s = 0; s < 9; ++s) n.states.push_back({(3 * i + s) % 64, 10, 20});
    // The list must be added before its arc, since the current size of n.arcs is the index that
    // arc will get. With two words and no extension list, arcs 0 and 1 leave the start node and
    // the words' own arcs are 2 and 3.
    n.arcLists.push_back({1, static_cast<std::int32_t>(n.arcs.size())});
    n.arcs.push_back({1, 0, 5});
    n.flags.push_back(4);
    if (annotated) {
      std::size_t w = static_cast<std::size_t>(2 + i);
      n.annotations.push_back(w < v.annotations.size() ? v.annotations[w] : -1);
    }
  }
  n.homonyms = v.homonyms;
  if (v.extensionList) {
    n.connected = true;
    // One entry from the start node and one exit back to the end node.
    n.connections.push_back({0, 0, v.extensionList, 0});
    n.connections.push_back({v.extensionList, 0, 0, 1});
    n.contexts.push_back({1, 0xFF, 0, 0});
    n.contexts.push_back({2, 0xFF, 0, 0});
  }
  return n;
}

Bytes networkSetBytes(std::uint32_t homonymFlag, const std::vector<Bytes>& sections) {
  Bytes b = u32s({static_cast<std::uint32_t>(sections.size()), homonymFlag});
  for (const auto& s : sections) append(b, s);
  return b;
}

// The networks travel as the manager bytes, ahead of the vocabulary table. Both parts are made
// from the same `vocabs`, which keeps word indices and node numbers, and the order of sections and
// vocabularies, in step.
Bytes vocabSetWithNetworks(const std::string& model, char charset, const std::vector<Vocab>& vocabs,
                           std::uint32_t homonymFlag) {
  std::vector<Bytes> sections;
  for (const auto& v : vocabs) sections.push_back(networkSection(wordNetwork(v)));
  return vocabSetImage(model, charset, vocabs, networkSetBytes(homonymFlag, sections));
}

// Makes ten images in consecutive blocks from kEngdataFirstBlock. The loop index picks the block
// id, the resource type and the collection block together, so the two tables it reads must stay in
// the same order.
std::vector<Block> engineImages(const std::string& model, std::uint32_t frameSize, std::uint32_t queueElements) {
  std::vector<Block> out;
  for (int bit = 0; bit < 10; ++bit) {
    std::uint32_t id = kDefaultBlockOfImage[bit];
    Bytes payload;
    std::uint32_t section = 3;
    switch (id) {
      case kBlkInputQueue: payload = u32s({queueElements, 2, 0}); section = 5; break;
      case kBlkFrameQueue:
      case kBlkFeatureQueue: payload = u32s({queueElements, 2, 0}); break;
      case kBlkBaseformDecoder: payload = u32s({frameSize}); section = 9; break;
      default: payload = u32s({frameSize}); break;
    }
    out.push_back({kEngdataFirstBlock + static_cast<std::uint32_t>(bit),
                   resourceImage(kResourceTypes[bit], model, id, section, payload)});
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Description

namespace {

// Base 0 lets the prefix choose the base: "0x10" is 16 and "010" is 8. Negative values wrap, so
// "-1" becomes 0xFFFFFFFF, and callers that want a signed value cast it back. Trailing characters,
// as in "12x", are refused, and what stoll throws reaches the same handler in fromDescription.
std::uint32_t number(const std::string& s) {
  std::size_t used = 0;
  long long v = std::stoll(s, &used, 0);
  if (used != s.size() || v < -2147483648LL || v > 4294967295LL) throw std::invalid_argument("bad number " + s);
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// Reads the description line by line, with `mode` telling which kind of block is open and
// `inVocab` whether a vocabulary is open inside it. Finished blocks gather in `blocks` and the
// collection is built only after the last line, so on failure `out` is left as it was and `error`
// names the line.
bool fromDescription(const std::string& text, Bytes& out, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  std::uint8_t type = 1;
  std::vector<Block> blocks;
  // The block being described.
  enum { None, Raw, Resource, VocabSet } mode = None;
  std::uint32_t blockId = 0, headId = 0, headSection = 0;
  std::string imageType, model;
  char charset = 'M';
  Bytes payload, manager;
  std::vector<Vocab> vocabs;
  bool inVocab = false, haveHead = false, networks = false;
  std::uint32_t homonymFlag = 0;
  try {
    while (std::getline(in, line)) {
      ++lineNo;
      if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
      std::istringstream ls(line);
      std::vector<std::string> t;
      for (std::string w; ls >> w;) t.push_back(w);
      if (t.empty()) continue;
      const std::string& k = t[0];
      auto words = [&](std::size_t from) {
        std::vector<std::uint32_t> v;
        for (std::size_t i = from; i < t.size(); ++i) v.push_back(number(t[i]));
        return v;
      };
      if (mode == None) {
        if (k == "collection" && t.size() == 2) {
          type = static_cast<std::uint8_t>(number(t[1]));
        } else if (k == "engdata" && t.size() >= 2) {
          std::uint32_t frame = t.size() > 2 ? number(t[2]) : 160;
          std::uint32_t elems = t.size() > 3 ? number(t[3]) : 8192;
          for (auto& b : engineImages(t[1], frame, elems)) blocks.push_back(b);
        } else if (k == "block" && t.size() >= 3) {
          blockId = number(t[1]);
          // The state of the last block is dropped here, not at its "end" line. Clearing haveHead
          // matters most: headId and headSection keep their old values, and the flag stops a block
          // without a head from using them.
          payload.clear();
          manager.clear();
          vocabs.clear();
          haveHead = false;
          networks = false;
          homonymFlag = 0;
          charset = 'M';
          if (t[2] == "raw") {
            mode = Raw;
          } else if (t[2] == "resource" && t.size() >= 5) {
            mode = Resource;
            imageType = t[3];
            model = t[4];
            if (t.size() > 5) charset = t[5][0];
          } else if (t[2] == "vocabset" && t.size() >= 4) {
            mode = VocabSet;
            model = t[3];
            if (t.size() > 4) charset = t[4][0];
          } else {
            throw std::invalid_argument("unknown block kind");
          }
        } else {
          throw std::invalid_argument("unknown line");
        }
        continue;
      }
      // This test has to come before the general "end" below, so that an "end" inside a vocabulary
      // closes only the vocabulary. The block needs an "end" of its own.
      if (mode == VocabSet && inVocab) {
        if (k == "words") {
          for (std::size_t i = 1; i < t.size(); ++i) vocabs.back().words.push_back(t[i]);
        } else if (k == "homonyms") {
          vocabs.back().homonyms.push_back(words(1));
        } else if (k == "annotations" && networks) {
          // One per word of the "words" lines; the start and end nodes have none.
          auto& a = vocabs.back().annotations;
          // Only the first annotations line adds the two placeholders; later lines carry on after
          // the entries already there. "annotations 7 -" gives -1, -1, 7, -1, so node 2, the first
          // word, gets 7.
          if (a.empty()) a = {-1, -1};
          for (std::size_t i = 1; i < t.size(); ++i)
            a.push_back(t[i] == "-" ? -1 : static_cast<std::int32_t>(number(t[i])));
        } else if (k == "extension" && t.size() == 2 && networks) {
          vocabs.back().extensionList = static_cast<std::int32_t>(number(t[1]));
        } else if (k == "end") {
          inVocab = false;
        } else {
          throw std::invalid_argument("unknown vocabulary line");
        }
        continue;
      }
      if (k == "end") {
        if (mode == Raw) {
          blocks.push_back({blockId, payload});
        } else if (mode == Resource) {
          if (!haveHead) throw std::invalid_argument("resource block without head");
          blocks.push_back({blockId, resourceImage(imageType, model, headId, headSection, payload, charset)});
        } else if (networks) {
          blocks.push_back({blockId, vocabSetWithNetworks(model, charset, vocabs, homonymFlag)});
        } else {
          blocks.push_back({blockId, vocabSetImage(model, charset, vocabs, manager)});
        }
        mode = None;
      } else if (k == "u32") {
        // In a vocabulary set these words precede the vocabulary table; in the other kinds of
        // block they are payload.
        append(mode == VocabSet ? manager : payload, u32s(words(1)));
      } else if (k == "i16") {
        std::vector<std::int16_t> h;
        // A negative number survives the two casts: -5 comes back from number() as 0xFFFFFFFB, and
        // its low half 0xFFFB is -5 again.
        for (std::uint32_t w : words(1)) h.push_back(static_cast<std::int16_t>(w));
        append(payload, i16s(h));
      } else if (k == "text" && t.size() == 2 && mode == Raw) {
        // Only the characters are added, with no terminator or padding.
        payload.insert(payload.end(), t[1].begin(), t[1].end());
      } else if (k == "tone" && t.size() == 3 && mode == Raw) {
        // tone SAMPLES HZ: a sine at 11025 Hz, amplitude 8000.
        std::uint32_t n = number(t[1]), hz = number(t[2]);
        std::vector<std::int16_t> s(n);
        // The product is worked out from the left in floating point, so hz * i is never formed as
        // a 32-bit integer that could wrap. At 441 Hz one period is 25 samples.
        for (std::uint32_t i = 0; i < n; ++i)
          s[i] = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265358979 * hz * i / 11025.0));
        append(payload, i16s(s));
      } else if (k == "head" && t.size() == 3 && mode == Resource) {
        headId = number(t[1]);
        headSection = number(t[2]);
        haveHead = true;
      } else if (k == "networks" && t.size() <= 2 && mode == VocabSet && vocabs.empty() && manager.empty()) {
        networks = true;
        homonymFlag = t.size() == 2 ? number(t[1]) : 0;
      } else if (k == "vocab" && t.size() >= 2 && mode == VocabSet) {
        Vocab v;
        // They make the first real word index 2, so the indices on "homonyms" lines are node
        // numbers.
        if (networks) v.words = {"-", "-"};  // the start and end nodes
        v.id = static_cast<std::int32_t>(number(t[1]));
        if (t.size() > 2) v.name = t[2];
        vocabs.push_back(v);
        inVocab = true;
      } else {
        throw std::invalid_argument("unknown line in block");
      }
    }
    // Thrown after the last line was read, so the error carries that line's number and not that of
    // the block's opening.
    if (mode != None) throw std::invalid_argument("block without end");
  } catch (const std::exception& e) {
    error = "line " + std::to_string(lineNo) + ": " + e.what();
    return false;
  }
  out = collection(type, blocks);
  return true;
}

}  // namespace recog_gen
