// Writer of recognizer data collections and images.
#include "miravel/recognizer/writer/writer.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/writer/model_blocks.h"

using namespace miravel::recognizer::layout;

namespace miravel::recognizer::writer {

// The two must be different vectors, since a vector may not insert its own range into itself.
void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes u32s(const std::vector<std::uint32_t>& words) {
  Bytes b(words.size() * 4);
  for (std::size_t i = 0; i < words.size(); ++i) wrU32(b.data() + 4 * i, words[i]);
  return b;
}

Bytes i16s(const std::vector<std::int16_t>& halves) {
  Bytes b(halves.size() * 2);
  for (std::size_t i = 0; i < halves.size(); ++i) wrU16(b.data() + 2 * i, static_cast<std::uint16_t>(halves[i]));
  return b;
}

// After the header come all sizes, then all ids, then the data. No block offsets are stored, so a
// reader has to add up the sizes, each rounded up to a multiple of 4: with blocks of 5 and 8 bytes
// the sizes say 5 and 8, and the second block starts 8 bytes after the first. The last block is
// not padded.
Bytes collection(std::uint8_t type, const std::vector<Block>& blocks) {
  Bytes out(kCollectionHeaderSize, 0);
  out[0] = out[1] = kCollectionSignature;
  out[2] = kCollectionMajor;
  out[3] = kCollectionMinor;
  wrU32(out.data() + kCollOffCount, static_cast<std::uint32_t>(blocks.size()));
  out[kCollOffType] = type;
  std::vector<std::uint32_t> sizes, ids;
  for (const auto& b : blocks) {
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
    if (length == 0) throw std::invalid_argument("image header too long");
  }
  std::string text = std::to_string(length) + tail;
  Bytes out(text.begin(), text.end());
  if (out.size() < length) {
    // The filling is done with blanks, so the NUL has to be set afterwards, directly behind the
    // text. The strict comparison above makes sure that this byte exists.
    out.resize(length, ' ');
    out[text.size()] = 0;
  }
  return out;
}

Bytes resourceImage(const std::string& type, const std::string& model, std::uint32_t blockId, std::uint32_t sectionType,
                    const Bytes& payload, char charset) {
  Bytes out = imageHeader(type, model, charset);
  // The size word covers the block head and the payload but not the text header in front of them.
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
    // Charset 'U' gives each char a zero high byte and ends in two zero bytes: "ab" becomes 61 00
    // 62 00 00 00.
    if (charset == 'U') b.push_back(0);
  }
  b.push_back(0);
  if (charset == 'U') b.push_back(0);
  return b;
}

void padTo4(Bytes& b) { b.resize(pad4(b.size()), 0); }

}  // namespace

Bytes vocabSetImage(const std::string& model, char charset, const std::vector<Vocab>& vocabs,
                    const Bytes& managerBytes) {
  // The first word is the table's offset within the data and counts itself. With 10 manager bytes
  // it is 4 + 12 = 16, which is where padTo4 leaves the end of the data; the two roundings must
  // stay in step.
  Bytes data = u32s({static_cast<std::uint32_t>(4 + pad4(managerBytes.size()))});
  append(data, managerBytes);
  padTo4(data);
  bool names = false;
  // Names are written for all vocabularies or for none. Once one has a name, a vocabulary without
  // one gets an empty text, so that the name offsets stay parallel to the ids.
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
    // The size is taken before the padding, so a reader must round it up to find the next field.
    append(data, u32s({static_cast<std::uint32_t>(text.size())}));
    padTo4(text);
    append(data, text);
  } else {
    append(data, u32s({0}));
  }
  // The count is written again here, in front of the per-vocabulary part: homonym groups first,
  // then the words.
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
        // A word without text adds nothing to the text area but keeps its place in the list,
        // because word indices must match the network's node indices.
        offs.push_back(0xFFFFFFFFu);
        continue;
      }
      offs.push_back(static_cast<std::uint32_t>(text.size()));
      append(text, encode(w, charset));
    }
    append(data, u32s({static_cast<std::uint32_t>(v.words.size())}));
    append(data, u32s(offs));
    // As with the names, this is the unpadded size, although the text that follows is padded.
    append(data, u32s({static_cast<std::uint32_t>(text.size())}));
    padTo4(text);
    append(data, text);
  }
  Bytes out = imageHeader(kVocabSetType, model, charset);
  append(out, data);
  return out;
}

// Writes the fields in a fixed order, each list preceded by its count. Nothing in the section
// names a field or gives its position, so a reader can only walk it from the front, and a field
// moved or left out shifts everything behind it.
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
    // Target and offset share one word, so an arc takes 8 bytes.
    append(b, i16s({a.target, a.offset}));
    i32(a.cost);
  }
  Bytes flags(n.flags.begin(), n.flags.end());
  flags.resize(pad4(flags.size()), 0);
  // This count is the padded number of bytes, not the number of nodes: 6 nodes give 8.
  word(static_cast<std::uint32_t>(flags.size()));
  append(b, flags);
  word(static_cast<std::uint32_t>(n.spare.size()));
  // The length of the spare bytes is present only when there are spare words. Without spare words,
  // spareBytes is not written at all.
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
  // The word is always written; the connections and contexts follow only when it is 1.
  word(n.connected ? 1 : 0);
  if (n.connected) {
    word(static_cast<std::uint32_t>(n.connections.size()));
    for (const auto& c : n.connections)
      for (std::int32_t v : c) i32(v);
    word(static_cast<std::uint32_t>(n.contexts.size()));
    for (const auto& c : n.contexts) b.insert(b.end(), c.begin(), c.end());
  }
  // Trailing bytes come after the last field but are still counted by the size word.
  append(b, n.trailing);
  // The size leaves out its own 4 bytes, so the next section starts at size + 4 from this one.
  Bytes out = u32s({static_cast<std::uint32_t>(b.size())});
  append(out, b);
  return out;
}

Network wordNetwork(const Vocab& v) {
  Network n;
  // Words 0 and 1 stand for the start and end nodes, so a vocabulary with fewer than two words
  // still gets both nodes and simply has no word nodes.
  const std::int32_t nodes = static_cast<std::int32_t>(std::max<std::size_t>(v.words.size(), 2));
  const std::int32_t words = nodes - 2;
  const std::int32_t lead = v.leadIn ? 6 : 0;  // the start node's states
  const std::int32_t states = lead + 9 * words;
  bool annotated = false;
  for (std::int32_t a : v.annotations) annotated = annotated || a >= 0;
  // The end node is a null node whose score slot follows the states; so is the start node
  // unless it models the lead-in.
  if (v.leadIn) n.nodes.push_back({0, lead, lead, 0});
  else n.nodes.push_back({states, states, states, 0});
  // The end node takes the first slot behind the states that the start node has not taken. With
  // one word and no lead-in there are 9 states, the start node sits at 9 and the end node at 10.
  // With a lead-in there are 15 states, the start node spans 0 to 6 and the end node sits at 15.
  n.nodes.push_back({states + (v.leadIn ? 0 : 1), states + (v.leadIn ? 0 : 1), states + (v.leadIn ? 0 : 1), -1});
  // The six states run through labels 0, 1, 2 twice.
  for (std::int32_t s = 0; s < lead; ++s) n.states.push_back({s % 3, 10, 20});
  n.flags = {0, 0};
  // The annotation list is either empty or has one entry per node, so the start and end nodes need
  // their -1 as soon as any word is annotated.
  if (annotated) n.annotations = {-1, -1};
  std::int32_t startArcs = words + (v.extensionList ? 1 : 0);
  // List 0 belongs to the start node, and its arcs must come first in the arc table. With two
  // words and no extension list, arcs 0 and 1 leave the start node, arcs 2 and 3 lead from the
  // words to the end node, and the lists are {2, 0}, {1, 2} and {1, 3}.
  n.arcLists.push_back({startArcs, 0});
  for (std::int32_t i = 0; i < words; ++i) n.arcs.push_back({static_cast<std::int16_t>(2 + i), 0, 0});
  if (v.extensionList) n.arcs.push_back({-2, 0, 0});  // into the list's entry
  for (std::int32_t i = 0; i < words; ++i) {
    // The join state is the first state of the third phone, and the end is one past the last
    // state. With a lead-in, the second word (i = 1) gets 15, 21 and 24, and arc list 2.
    n.nodes.push_back({lead + 9 * i, lead + 9 * i + 6, lead + 9 * i + 9, 1 + i});
    // Labels stay within 0 to 63 and overlap between neighbours: the first word has 0 to 8, the
    // second 3 to 11.
    for (std::int32_t s = 0; s < 9; ++s) n.states.push_back({(3 * i + s) % 64, 10, 20});
    // The arc index is read before the arc is added in the next step, so the list points at
    // exactly that arc.
    n.arcLists.push_back({1, static_cast<std::int32_t>(n.arcs.size())});
    n.arcs.push_back({1, 0, 5});
    n.flags.push_back(4);
    if (annotated) {
      std::size_t w = static_cast<std::size_t>(2 + i);
      // Annotations are indexed like the words, with the start and end nodes included. A list that
      // is too short leaves the remaining words without annotation.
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

Bytes vocabSetWithNetworks(const std::string& model, char charset, const std::vector<Vocab>& vocabs,
                           std::uint32_t homonymFlag) {
  std::vector<Bytes> sections;
  // The sections are built in the order of the vocabularies, and vocabSetImage writes its table
  // from the same list, so section n belongs to table entry n.
  for (const auto& v : vocabs) sections.push_back(networkSection(wordNetwork(v)));
  return vocabSetImage(model, charset, vocabs, networkSetBytes(homonymFlag, sections));
}

std::vector<Block> engineImages(const std::string& model, std::uint32_t frameSize, std::uint32_t queueElements) {
  std::vector<Block> out;
  // The bit is the position in the result as well as the distance from the first block id.
  // replaceImage and fromDescription rely on this order.
  for (int bit = 0; bit < 10; ++bit) {
    std::uint32_t id = kDefaultBlockOfImage[bit];
    Bytes payload;
    std::uint32_t section = 3;
    switch (id) {
      case kBlkInputQueue:
        payload = u32s({queueElements, 2, 0});
        section = 5;
        break;
      case kBlkFrameQueue:
      case kBlkFeatureQueue: payload = u32s({queueElements, 2, 0}); break;
      case kBlkBaseformDecoder:
        payload = u32s({frameSize});
        section = 9;
        break;
      // The remaining modules get just the one word; replaceImage can later put a real
      // configuration in its place.
      default: payload = u32s({frameSize}); break;
    }
    out.push_back({kEngdataFirstBlock + static_cast<std::uint32_t>(bit),
                   resourceImage(kResourceTypes[bit], model, id, section, payload)});
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Front end, pitch, normalizer and speech detector blocks

namespace {
constexpr double kPi = 3.14159265358979323846;
// Rounds to the nearest integer and goes through a signed word, so a negative value keeps its
// two's-complement bits: -1 becomes 0xFFFFFFFF. The value must fit 32 signed bits.
std::uint32_t q(double v) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v))); }
double melOf(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double hzOf(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }
}  // namespace

Bytes frontEndPayload(const FrontEndConfig& c) {
  // The pitch slot counts as one of the cepstra but is not computed by the matrix, which therefore
  // has one row fewer. With pitch set, cepstra must be at least 1, or the unsigned row count
  // wraps.
  const std::uint32_t n = c.fftSize, h = n / 2, ch = c.channels, k = c.cepstra, rows = k - (c.pitch ? 1 : 0);
  std::vector<std::uint32_t> head(36, 0);
  std::vector<std::uint32_t> window, matrix, binChannel, binWeight, sine, cosine, third, logTable;
  // Hamming window in Q15: the ends are 0.08 x 32767, about 2621, and the middle is close to
  // 32767. The divisor is frameLength - 1, so a frame needs at least two samples.
  for (std::uint32_t i = 0; i < c.frameLength; ++i)
    window.push_back(q(32767.0 * (0.54 - 0.46 * std::cos(2 * kPi * i / (c.frameLength - 1.0)))));
  // The caller's matrix is used only if it has exactly rows x channels values; any other size
  // gives the cosine transform. For 20 channels, every value of row 0 is 32767 x sqrt(0.1), about
  // 10362.
  for (std::uint32_t j = 0; j < rows; ++j)
    for (std::uint32_t m = 0; m < ch; ++m)
      matrix.push_back(c.matrix.size() == std::size_t(rows) * ch
                           ? q(32767.0 * c.matrix[j * ch + m])
                           : q(32767.0 * std::sqrt(2.0 / ch) * std::cos(kPi * j * (m + 0.5) / ch)));
  std::vector<double> centre(ch);
  const double lowMel = melOf(c.lowHz), highMel = melOf(c.highHz);
  // Centres are equally spaced in mel. Without band edges the first and last lie on lowHz and
  // highHz, so 20 channels make 19 steps; with them both limits lie outside, which makes 21 steps.
  // The test for a single channel avoids a division by zero.
  for (std::uint32_t m = 0; m < ch; ++m)
    centre[m] = c.bandEdges ? hzOf(lowMel + (highMel - lowMel) * (m + 1) / (ch + 1.0))
                            : hzOf(lowMel + (highMel - lowMel) * m / (ch > 1 ? ch - 1.0 : 1.0));
  for (std::uint32_t b = 0; b < h; ++b) {
    double f = double(b) * c.rate / n;
    // Becomes the last channel whose centre is not above the bin, or -1 for a bin below the first
    // centre. The centres must rise for this search to work.
    std::int32_t lower = -1;
    while (lower + 1 < std::int32_t(ch) && centre[lower + 1] <= f) ++lower;
    double share;  // of the bin's magnitude given to the lower channel
    // Below the first centre there is no lower channel, so the share is what the first channel
    // does not get. By default bin 1 lies at 43.07 Hz and the first centre at 100 Hz: the share is
    // 0.569, stored as 583 of 1024. Above the last centre the share falls to 0, at highHz with
    // band edges, otherwise at the distance between the last two centres.
    if (lower < 0)
      share = c.bandEdges ? std::clamp(1.0 - (f - c.lowHz) / (centre[0] - c.lowHz), 0.0, 1.0) : 1.0 - f / centre[0];
    else if (lower + 1 < std::int32_t(ch)) share = (centre[lower + 1] - f) / (centre[lower + 1] - centre[lower]);
    else if (c.bandEdges) share = std::max(0.0, (c.highHz - f) / (c.highHz - centre[ch - 1]));
    else share = ch > 1 ? std::max(0.0, 1.0 - (f - centre[ch - 1]) / (centre[ch - 1] - centre[ch - 2])) : 1.0;
    // The -1 of the lowest bins is stored as 0xFFFFFFFF.
    binChannel.push_back(static_cast<std::uint32_t>(lower));
    binWeight.push_back(q(1024.0 * share));
  }
  // Half the FFT size is enough for the twiddles: the angles cover half a turn.
  for (std::uint32_t t = 0; t < h; ++t) {
    sine.push_back(q(32767.0 * std::sin(2 * kPi * t / n)));
    cosine.push_back(q(32767.0 * std::cos(2 * kPi * t / n)));
    third.push_back(0);
  }
  // 52 pairs: bounds 1, 2, then half-octave steps up to 2^26; values 6 per octave.
  for (std::uint32_t i = 0; i < 52; ++i) {
    // The first two bounds are set by hand because the half-octave formula starts at i = 2 with
    // 2^1.5, rounded to 3. Then i = 3 gives bound 4 with value 12, and i = 51 gives 2^26 with
    // value 156.
    double bound = i == 0 ? 1.0 : i == 1 ? 2.0 : std::round(std::pow(2.0, (i + 1) / 2.0));
    logTable.push_back(q(bound));
    logTable.push_back(i == 0 ? 0 : 3 * (i + 1));
  }
  head[0x00 / 4] = c.rate;
  head[0x04 / 4] = 1;
  head[0x08 / 4] = c.shift;
  head[0x1c / 4] = c.frameLength;
  head[0x28 / 4] = n;
  head[0x2c / 4] = h;
  head[0x3c / 4] = ch;
  head[0x44 / 4] = k;
  head[0x48 / 4] = ch;
  head[0x4c / 4] = c.pitch ? 1 : 0;
  head[0x54 / 4] = 1;
  // The output vector is one longer than the cepstra because the log energy follows them.
  head[0x5c / 4] = k + 1;
  head[0x64 / 4] = static_cast<std::uint32_t>(c.dcGain);
  head[0x68 / 4] = static_cast<std::uint32_t>(c.dcFeedback);
  head[0x6c / 4] = static_cast<std::uint32_t>(c.preEmphasis);
  std::vector<std::uint32_t> body;
  auto put = [&](std::size_t field, const std::vector<std::uint32_t>& table) {
    // The offset relies on the header keeping its 36 words until all tables are placed. The window
    // starts at byte 144 and, with 256 samples, the matrix at 144 + 1024 = 1168.
    head[field / 4] = static_cast<std::uint32_t>(4 * (head.size() + body.size()));
    body.insert(body.end(), table.begin(), table.end());
  };
  put(0x70, window);
  put(0x74, matrix);
  put(0x78, binChannel);
  put(0x7c, binWeight);
  put(0x80, sine);
  put(0x84, cosine);
  put(0x88, third);
  put(0x8c, logTable);
  // Joined only now, because put needs header and body to be counted separately.
  head.insert(head.end(), body.begin(), body.end());
  return u32s(head);
}

Bytes pitchPayload(std::uint32_t rate) {
  std::vector<std::uint32_t> w(21, 0);
  const std::uint32_t first = 50, length = 400;
  w[0x00 / 4] = rate;
  w[0x04 / 4] = 100000;  // voicing energy threshold
  w[0x08 / 4] = 700;     // T1
  w[0x0c / 4] = 300;     // T2
  w[0x10 / 4] = 400;     // T3
  w[0x14 / 4] = 60;      // Z2
  w[0x18 / 4] = 20;      // Z1
  w[0x1c / 4] = 150 - first;
  w[0x20 / 4] = 100;   // D
  w[0x24 / 4] = 1000;  // R
  w[0x28 / 4] = 4;     // W
  w[0x2c / 4] = 5000;  // S
  w[0x30 / 4] = 9000;  // G
  w[0x34 / 4] = 9000;  // Y
  // Lags are in samples, so the highest pitch gives the shortest lag. At 11025 Hz the whole
  // divisions give 27 for 400 Hz and 183 for 60 Hz.
  w[0x3c / 4] = rate / 400;
  w[0x40 / 4] = rate / 60;
  w[0x48 / 4] = first;
  w[0x4c / 4] = length;
  // The table follows the 21 header words directly, at byte 84. Its entries are halves and so
  // cannot be part of w.
  w[0x50 / 4] = static_cast<std::uint32_t>(w.size() * 4);
  Bytes out = u32s(w);
  std::vector<std::int16_t> table;
  // One entry per Hz, so a frequency f is found at index f - 50: 50 Hz gives 0 and 100 Hz gives
  // 693. The last entry, for 449 Hz, is about 2195 and fits a signed half.
  for (std::uint32_t f = first; f < first + length; ++f)
    table.push_back(static_cast<std::int16_t>(std::lround(1000.0 * std::log(double(f) / first))));
  append(out, i16s(table));
  return out;
}

Bytes normalizerPayload(std::uint32_t dim, std::int32_t initialEnergy) {
  std::vector<std::uint32_t> w(0xb8 / 4, 0);
  w[0x00 / 4] = 1;
  w[0x04 / 4] = 1;  // energy normalization
  w[0x08 / 4] = 1;  // mean subtraction
  w[0x0c / 4] = 1;
  w[0x10 / 4] = 1;
  w[0x14 / 4] = 2;  // delta half-width
  w[0x1c / 4] = dim;
  w[0x20 / 4] = 0;
  w[0x30 / 4] = 500;  // energy floor
  const std::uint32_t thresholds[5] = {200, 400, 600, 800, 1000};
  for (int i = 0; i < 5; ++i) w[0x84 / 4 + i] = thresholds[i];
  const double rates[6] = {1.0, 0.99, 0.98, 0.97, 0.96, 0.95};
  // Rates are in Q30, and a rate of 1.0 is held one step below 2^30. A rate of 0.99 becomes
  // 1063004406.
  for (int i = 0; i < 6; ++i) w[0x98 / 4 + i] = rates[i] >= 1.0 ? 1073741823u : q(rates[i] * 1073741824.0);
  w[0xb0 / 4] = 50;
  // The initial means start right behind the 46 header words, at byte 184, so this must be set
  // before the first of them is added.
  w[0xb4 / 4] = static_cast<std::uint32_t>(w.size() * 4);
  // Written as i + 1 < dim so that dim 0 does not wrap. For 14 values, 13 zeros are followed by
  // the initial energy, which has to come last.
  for (std::uint32_t i = 0; i + 1 < dim; ++i) w.push_back(0);
  w.push_back(static_cast<std::uint32_t>(initialEnergy));
  return u32s(w);
}

Bytes speechDetectorPayload(const DetectorConfig& c) {
  auto energyModel = [&](std::int32_t mean) {
    DetectorModelRow r;
    r.means.assign(c.dim, 0);
    r.weights.assign(c.dim, 0);
    // Without this test, dim - 1 would wrap for an empty vector and index far outside the rows.
    if (c.dim > 0) {
      r.means[c.dim - 1] = mean;
      r.weights[c.dim - 1] = 1;
    }
    return std::vector<DetectorModelRow>{r};
  };
  // Silence and speech fall back to their defaults separately, so a caller may replace just one of
  // them.
  const auto silence = c.silence.empty() ? energyModel(-60) : c.silence;
  const auto speech = c.speech.empty() ? energyModel(0) : c.speech;
  std::vector<std::uint32_t> w(0x34 / 4, 0);
  w[0x00 / 4] = c.enabled;
  w[0x08 / 4] = c.window;
  w[0x0c / 4] = c.low;
  w[0x10 / 4] = c.high;
  w[0x14 / 4] = c.leadIn;
  w[0x1c / 4] = c.dim;
  w[0x20 / 4] = static_cast<std::uint32_t>(silence.size());
  w[0x24 / 4] = static_cast<std::uint32_t>(speech.size());
  w[0x30 / 4] = c.ringSize;
  auto model = [&](std::size_t field, const std::vector<DetectorModelRow>& rows) {
    // The offset is read before anything is added. All means come first, then all weights, then
    // the constants. Short rows are filled with zeros and long ones cut, so each row takes dim
    // words. With the default models, silence starts at byte 52 and takes 14 + 14 + 1 words, which
    // puts speech at 168.
    w[field / 4] = static_cast<std::uint32_t>(w.size() * 4);
    for (const auto& r : rows)
      for (std::uint32_t i = 0; i < c.dim; ++i)
        w.push_back(static_cast<std::uint32_t>(i < r.means.size() ? r.means[i] : 0));
    for (const auto& r : rows)
      for (std::uint32_t i = 0; i < c.dim; ++i)
        w.push_back(static_cast<std::uint32_t>(i < r.weights.size() ? r.weights[i] : 0));
    for (const auto& r : rows) w.push_back(static_cast<std::uint32_t>(r.constant));
  };
  model(0x28, silence);
  model(0x2c, speech);
  return u32s(w);
}

void replaceImage(std::vector<Block>& images, int bit, const std::string& model, std::uint32_t blockId,
                  const Bytes& payload) {
  // A bit without an image leaves the list as it is, with no error.
  if (bit < 0 || static_cast<std::size_t>(bit) >= images.size()) return;
  // Only the data is exchanged; the block keeps its id and its place in the list. The new image
  // has section type 3.
  images[static_cast<std::size_t>(bit)].data = resourceImage(kResourceTypes[bit], model, blockId, 3, payload);
}

// ---------------------------------------------------------------------------------------------
// Description

namespace {

std::uint32_t number(const std::string& s) {
  std::size_t used = 0;
  // Base 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal, so "010" is 8. Text that
  // does not start with a number makes stoll itself throw.
  long long v = std::stoll(s, &used, 0);
  // The range takes in both signed and unsigned words, so -1 and 4294967295 give the same result.
  // Comparing the length rejects trailing characters, as in "12ab".
  if (used != s.size() || v < -2147483648LL || v > 4294967295LL) throw std::invalid_argument("bad number " + s);
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::vector<std::string> lineWords(std::string line) {
  // The comment starts at any '#', even inside a word, so no word of a description can contain
  // one.
  if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
  std::istringstream ls(line);
  std::vector<std::string> t;
  for (std::string w; ls >> w;) t.push_back(w);
  return t;
}

// Reads line by line in three nested states: outside a block, inside a block, and inside a
// vocabulary of a vocabulary set. Helpers report mistakes by throwing, and the one handler below
// adds the line number. The output is assigned only after the last line has been accepted, so it
// keeps its old value on failure.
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
  std::string engdataModel;
  std::uint32_t modelLabels = 96, perFrame = 8;  // the labels of the model line, per frame of the feature stage
  try {
    while (std::getline(in, line)) {
      // Counted before blank and comment lines are skipped, so that messages give the line of the
      // text.
      ++lineNo;
      const std::vector<std::string> t = lineWords(line);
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
          // Kept for the configuration lines that follow, whose new images must carry the same
          // model name.
          engdataModel = t[1];
        } else if (((k == "frontend" || k == "speechdetector" || k == "normalizer" || k == "model" || k == "decoder") &&
                    t.size() <= 2) ||
                   (k == "featurestage" && t.size() <= 3)) {
          // Real configurations in place of the engdata line's placeholder images.
          std::size_t first = blocks.size() >= 10 ? blocks.size() - 10 : blocks.size();
          // The ten engine images must be the last blocks in the list. Once a "block" section has
          // been added after them, the tenth block from the end is no longer the first image and
          // these lines are refused.
          if (blocks.size() < 10 || blocks[first].id != kEngdataFirstBlock)
            throw std::invalid_argument(k + " needs an engdata line before it");
          // Works on a copy because replaceImage expects image 0 at index 0, while the list may
          // have other blocks in front.
          std::vector<Block> images(blocks.begin() + static_cast<std::ptrdiff_t>(first), blocks.end());
          std::string m = engdataModel;
          if (k == "frontend") {
            FrontEndConfig c;
            if (t.size() == 2) c.cepstra = number(t[1]);
            replaceImage(images, kResDSP, m, kBlkFrontEnd, frontEndPayload(c));
          } else if (k == "speechdetector") {
            DetectorConfig c;
            if (t.size() == 2) c.dim = number(t[1]);
            replaceImage(images, kResSD, m, kBlkSpeechDetector, speechDetectorPayload(c));
          } else if (k == "normalizer") {
            replaceImage(images, kResMN, m, kBlkNormalizer, normalizerPayload(t.size() == 2 ? number(t[1]) : 14));
          } else if (k == "model") {
            const std::uint32_t phones = t.size() == 2 ? number(t[1]) : 32;
            if (phones < 1 || phones > 1000) throw std::invalid_argument("model phones outside 1..1000");
            // The "featurestage" and "decoder" lines read this value, so "model" has to come
            // before them. "model 40" makes 120 labels; without the line the 96 of the default 32
            // phones hold.
            modelLabels = 3 * phones;
            replaceImage(images, kResLBL, m, kBlkAcousticModel, modelPayload(phoneModel(phones)));
          } else if (k == "featurestage") {
            const std::uint32_t dim = t.size() > 1 ? number(t[1]) : 14;
            // Also the default number of ranks of a later "decoder" line.
            perFrame = t.size() > 2 ? number(t[2]) : 8;
            // Checked here because the tables of exampleLabeler grow with dim: 256 already means
            // 768 streams.
            if (dim < 1 || dim > 256 || perFrame < 1 || perFrame > 400)
              throw std::invalid_argument("feature stage size outside its range");
            replaceImage(images, kResTR, m, kBlkFeatureStage,
                         featureStageBlock(exampleLabeler(dim, modelLabels, perFrame)));
          } else {
            DecoderConfig c;
            c.labels = modelLabels;
            c.ranks = t.size() == 2 ? number(t[1]) : perFrame;
            replaceImage(images, kResDCD, m, kBlkRecoDecoder, decoderPayload(c));
          }
          std::copy(images.begin(), images.end(), blocks.begin() + static_cast<std::ptrdiff_t>(first));
        } else if (k == "block" && t.size() >= 3) {
          blockId = number(t[1]);
          // Clears what the previous block left behind. All these variables live outside the loop,
          // because a block is spread over several lines.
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
      // Handled before the block's own lines so that the first "end" closes the vocabulary. The
      // block then needs an "end" of its own.
      if (mode == VocabSet && inVocab) {
        if (k == "words") {
          // Several "words" lines add to the same list, so a long vocabulary can be split over
          // lines.
          for (std::size_t i = 1; i < t.size(); ++i) vocabs.back().words.push_back(t[i]);
        } else if (k == "homonyms") {
          vocabs.back().homonyms.push_back(words(1));
        } else if (k == "annotations" && networks) {
          // One per word of the "words" lines; the start and end nodes have none.
          auto& a = vocabs.back().annotations;
          // The first annotations line puts in the two entries of the start and end nodes, so that
          // positions match the word list. "annotations 7 -" gives {-1, -1, 7, -1}.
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
          // A resource image needs the ids of its head, which have no default.
          if (!haveHead) throw std::invalid_argument("resource block without head");
          blocks.push_back({blockId, resourceImage(imageType, model, headId, headSection, payload, charset)});
        } else if (networks) {
          blocks.push_back({blockId, vocabSetWithNetworks(model, charset, vocabs, homonymFlag)});
        } else {
          blocks.push_back({blockId, vocabSetImage(model, charset, vocabs, manager)});
        }
        mode = None;
      } else if (k == "u32") {
        // In a vocabulary set the words are the bytes that go in front of the table; in the other
        // kinds of block they are the payload.
        append(mode == VocabSet ? manager : payload, u32s(words(1)));
      } else if (k == "i16") {
        std::vector<std::int16_t> h;
        // A negative number arrives as a large unsigned word, and its low half is again the same
        // negative value: -5 stays -5.
        for (std::uint32_t w : words(1)) h.push_back(static_cast<std::int16_t>(w));
        append(payload, i16s(h));
      } else if (k == "text" && t.size() == 2 && mode == Raw) {
        // Adds the characters alone, without a NUL or padding.
        payload.insert(payload.end(), t[1].begin(), t[1].end());
      } else if (k == "tone" && t.size() == 3 && mode == Raw) {
        // tone SAMPLES HZ: a sine at 11025 Hz, amplitude 8000.
        std::uint32_t n = number(t[1]), hz = number(t[2]);
        std::vector<std::int16_t> s(n);
        for (std::uint32_t i = 0; i < n; ++i)
          s[i] = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265358979 * hz * i / 11025.0));
        append(payload, i16s(s));
      } else if (k == "head" && t.size() == 3 && mode == Resource) {
        headId = number(t[1]);
        headSection = number(t[2]);
        haveHead = true;
      } else if (k == "networks" && t.size() <= 2 && mode == VocabSet && vocabs.empty() && manager.empty()) {
        // Accepted only before the first vocabulary and the first manager word, because "vocab"
        // looks at this flag to decide whether to add the start and end words.
        networks = true;
        homonymFlag = t.size() == 2 ? number(t[1]) : 0;
      } else if (k == "vocab" && t.size() >= 2 && mode == VocabSet) {
        Vocab v;
        if (networks) {
          // With these two in place, the first word of a "words" line has index 2, which is its
          // node in wordNetwork.
          v.words = {"-", "-"};  // the start and end nodes
          v.leadIn = true;
        }
        v.id = static_cast<std::int32_t>(number(t[1]));
        if (t.size() > 2) v.name = t[2];
        vocabs.push_back(v);
        inVocab = true;
      } else {
        throw std::invalid_argument("unknown line in block");
      }
    }
    // Also catches a vocabulary that was never closed, since the block around it is then still
    // open. The message carries the number of the last line.
    if (mode != None) throw std::invalid_argument("block without end");
  } catch (const std::exception& e) {
    // The std::exception handler covers the errors of stoll as well as those thrown here and in
    // imageHeader.
    error = "line " + std::to_string(lineNo) + ": " + e.what();
    return false;
  }
  out = collection(type, blocks);
  return true;
}

}  // namespace miravel::recognizer::writer
