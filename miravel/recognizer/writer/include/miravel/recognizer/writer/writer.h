// Writer of the recognizer's data collections and images (layouts: miravel/recognizer/layout.h).
// Used by tools/recog-gen, by the player's demo data and by every test that needs recognizer data.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace miravel::recognizer::writer {

using Bytes = std::vector<std::uint8_t>;

struct Block {
  std::uint32_t id;
  Bytes data;
};

// A data collection of the given type (1..4) holding the blocks in order.
Bytes collection(std::uint8_t type, const std::vector<Block>& blocks);

// Little-endian words and halves.
Bytes u32s(const std::vector<std::uint32_t>& words);
Bytes i16s(const std::vector<std::int16_t>& halves);
void append(Bytes& to, const Bytes& more);

// Image header text of `length` bytes (0: the shortest that holds the tokens and a NUL, rounded
// up to a multiple of 4). Tokens: length, type, model, version, "x", charset.
Bytes imageHeader(const std::string& type, const std::string& model, char charset = 'M', std::size_t length = 0,
                  const std::string& version = "1.4");

// Resource image: header, then the block head (id, size = 12 + payload, section type) and payload.
Bytes resourceImage(const std::string& type, const std::string& model, std::uint32_t blockId, std::uint32_t sectionType,
                    const Bytes& payload, char charset = 'M');

struct Vocab {
  std::int32_t id = 0;
  std::string name;                // empty: no name
  std::vector<std::string> words;  // "-" stands for a word without text
  std::vector<std::vector<std::uint32_t>> homonyms;
  // Used by vocabSetWithNetworks only: the integer annotation of each word (-1 or missing: none;
  // all missing: the network carries no annotations) and the id of the vocabulary's extension
  // list (0: none).
  std::vector<std::int32_t> annotations;
  std::int32_t extensionList = 0;
  // Used by wordNetwork: the start node models a lead-in of six states (labels 0, 1, 2 twice),
  // in which a search starts; otherwise it is a null node.
  bool leadIn = false;
};
// Vocabulary-set image (type FSG). `managerBytes` go between the table offset and the table.
// Names are written when any vocabulary has one. Charset 'U' writes UCS-2 texts.
Bytes vocabSetImage(const std::string& model, char charset, const std::vector<Vocab>& vocabs,
                    const Bytes& managerBytes = {});

// One vocabulary's search network, field by field, as a vocabulary-set image carries it.
struct Network {
  struct Arc {
    std::int16_t target, offset;
    std::int32_t cost;
  };
  std::vector<std::int32_t> annotations;              // empty, or one per node
  std::vector<std::array<std::int32_t, 4>> nodes;     // first state, join state, end state, arc list
  std::vector<std::array<std::int32_t, 3>> states;    // label, self-loop cost, forward cost
  std::vector<std::array<std::int32_t, 2>> arcLists;  // count, first arc
  std::vector<Arc> arcs;
  std::vector<std::uint8_t> flags;   // one per node; filled to a multiple of 4
  std::vector<std::uint32_t> spare;  // spare words and bytes (written, never read)
  Bytes spareBytes;
  std::vector<std::vector<std::uint32_t>> homonyms;  // groups of node indices
  bool connected = false;                            // an extension section follows
  std::vector<std::array<std::int32_t, 4>> connections;
  std::vector<std::array<std::uint8_t, 4>> contexts;
  Bytes trailing;  // bytes after the last field
};
// The section bytes: size word, then the fields.
Bytes networkSection(const Network& n);
// A network in which node 0 (start) leads to every word node i (i >= 2, word i of the
// vocabulary) and every word node to node 1 (end). Word nodes have three phones (nine states);
// node 1 is a null node, node 0 too unless the vocabulary asks for a lead-in. With an extension
// list, node 0 also enters the list and the list returns to node 1.
Network wordNetwork(const Vocab& v);
// The set data before the vocabulary table: vocabulary count, homonym flag, the sections.
Bytes networkSetBytes(std::uint32_t homonymFlag, const std::vector<Bytes>& sections);
// A vocabulary-set image whose vocabularies carry word networks (words 0 and 1 of each
// vocabulary stand for the start and end nodes and should be "-").
Bytes vocabSetWithNetworks(const std::string& model, char charset, const std::vector<Vocab>& vocabs,
                           std::uint32_t homonymFlag);

// The ten resource images of "engdata.bin" (blocks 200..209) with the configuration that the
// engine's chain needs: queue configurations and one word per module block (its unit size).
std::vector<Block> engineImages(const std::string& model, std::uint32_t frameSize = 160,
                                std::uint32_t queueElements = 8192);

// Front-end configuration (resource block 1) with its tables: Hamming window, mel-spaced
// triangular filter bank, cosine transform, FFT twiddles and the 52-pair log table (about 6 units
// per doubling). Output vectors hold `cepstra` values (the last one is the pitch slot when `pitch`
// is set) and the log energy.
struct FrontEndConfig {
  std::uint32_t rate = 11025, shift = 110, frameLength = 256, fftSize = 256, channels = 20, cepstra = 13;
  bool pitch = false;
  std::int32_t dcGain = 32767, dcFeedback = 32440, preEmphasis = 31785;  // Q15
  double lowHz = 100, highHz = 5000;                                     // filter-bank centres
  // With `bandEdges`, lowHz and highHz are the outer edges of the first and last channel (channels + 2
  // points equally spaced in mel, each channel a triangle from the point below its centre to the
  // point above), in place of the first and last centre.
  bool bandEdges = false;
  // The cepstral matrix (cepstra rows of channels values, in units of the log table's values);
  // empty: the cosine transform scaled by sqrt(2 / channels).
  std::vector<double> matrix;
};
Bytes frontEndPayload(const FrontEndConfig& c = {});

// Pitch tracker (resource block 13): lags for 60 to 400 Hz and a log-pitch table of
// 1000 x ln(f / 50) for 50 to 449 Hz.
Bytes pitchPayload(std::uint32_t rate = 11025);

// Feature normalizer (resource block 10) for vectors of `dim` values, the energy last.
Bytes normalizerPayload(std::uint32_t dim = 14, std::int32_t initialEnergy = 2000);

// Speech detector (resource block 9). Each model row: means and weights of `dim` values and a
// row constant. The default models tell frames apart by their normalized energy alone (the
// last static value of a `dim`-value vector): silence near -60, speech near 0.
struct DetectorModelRow {
  std::vector<std::int32_t> means, weights;
  std::int32_t constant = 0;
};
struct DetectorConfig {
  std::uint32_t enabled = 1, window = 10, low = 3, high = 7, leadIn = 5, dim = 14, ringSize = 20;
  std::vector<DetectorModelRow> silence, speech;  // empty: the default energy models
};
Bytes speechDetectorPayload(const DetectorConfig& c = {});

// Replaces the image of resource bit `bit` in `images` (from engineImages) by one carrying
// `payload` as block `blockId`.
void replaceImage(std::vector<Block>& images, int bit, const std::string& model, std::uint32_t blockId,
                  const Bytes& payload);

// The blank-separated words of a line of a description or grammar, without its comment ('#' to the
// end of the line).
std::vector<std::string> lineWords(std::string line);

// Parses a description (its lines are listed at the top of tools/recog-gen/src/main.cpp) into
// collection bytes. Returns false with a message naming the line on error.
bool fromDescription(const std::string& text, Bytes& out, std::string& error);

}  // namespace miravel::recognizer::writer
