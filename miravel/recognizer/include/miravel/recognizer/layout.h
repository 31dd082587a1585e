// Byte layouts of the recognizer's data: data collections, the image header, resource images,
// vocabulary-set images and queue configuration blocks.
//
// This header is the one description of these layouts. The readers in miravel/recognizer and the
// writer in miravel/recognizer/writer (behind tools/recog-gen) both include it; change a layout
// here and both follow.
//
// All integers in files and images are little-endian. Readers never cast file bytes to structs:
// they read fields with the helpers below and check every offset, count and length against the
// bytes they were given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace miravel::recognizer::layout {

// ---------------------------------------------------------------------------------------------
// Little-endian field access.
inline std::uint32_t rdU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::int32_t rdI32(const std::uint8_t* p) { return static_cast<std::int32_t>(rdU32(p)); }
inline std::uint16_t rdU16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline void wrU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}
inline void wrU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
// Rounds a byte count up to the next multiple of 4.
constexpr std::uint64_t pad4(std::uint64_t n) { return (n + 3) & ~std::uint64_t(3); }

// ---------------------------------------------------------------------------------------------
// Data collection ("engdata.bin", "vocabs.bin", "audprmts.bin").
//
//   offset  width      field
//   0       u8 u8      signature 0x5A 0x5A ("ZZ")
//   2       u8 u8      version major 1, minor 0
//   4       u32        block count N
//   8       u8         collection type, 1 to 4
//   9       7 bytes    reserved (written as zero, never read)
//   16      N x u32    block sizes in bytes
//   16+4N   N x u32    block ids (not necessarily unique; the first match wins)
//   16+8N   blocks     block i starts at the block area + the sum of the earlier sizes, each
//                      rounded up to a multiple of 4; filler bytes are zero
//
// A loaded collection is accepted only when its tables and every block lie inside the file, and
// only up to kCollectionMaxFileSize bytes: its reader holds it whole, and the player's largest,
// "engdata.bin", is under half a mebibyte. A longer file is no collection of ours.
constexpr std::uint8_t kCollectionSignature = 0x5A;
constexpr std::uint8_t kCollectionMajor = 1;
constexpr std::uint8_t kCollectionMinor = 0;
constexpr std::size_t kCollectionHeaderSize = 16;
constexpr std::size_t kCollectionMinFileSize = 26;
constexpr std::uint32_t kCollectionMaxFileSize = 32u << 20;
constexpr std::uint8_t kCollectionTypeMin = 1;
constexpr std::uint8_t kCollectionTypeMax = 4;
constexpr std::size_t kCollOffCount = 4;
constexpr std::size_t kCollOffType = 8;

// Block ids of the application's files.
constexpr std::uint32_t kEngdataFirstBlock = 200;  // 200..209: resource images in bit order 0..9
constexpr std::uint32_t kVocabSetBlock = 1000;     // "vocabs.bin": the command vocabulary set
constexpr std::uint32_t kPromptBlock = 1000;       // "audprmts.bin": the ready prompt, 16-bit PCM

// ---------------------------------------------------------------------------------------------
// Image header: ASCII text at the start of every resource and vocabulary-set image. At most the
// first 100 bytes are read, and never beyond the image. Tokens are separated by blanks and tabs:
//   1 header length L (decimal, 0..100); the image's data starts L bytes after its start
//   2 image type (kResourceTypes below, or "FSG" for a vocabulary set)
//   3 acoustic-model name
//   4 format version, exactly "1.4"
//   5 a token nobody interprets (the generator writes "x")
//   6 charset: first letter 'M' string type 2, 'U' string type 1 (UCS-2), anything else 0
// The generator pads the header with blanks up to L and ends it with one NUL when room allows.
constexpr std::size_t kHeaderMaxChars = 100;
constexpr const char* kHeaderVersion = "1.4";
constexpr const char* kVocabSetType = "FSG";

// Resource image types in EsrInitData bit order.
constexpr int kResourceTypeCount = 11;
constexpr const char* kResourceTypes[kResourceTypeCount] = {"RESDSP", "RESSD_", "RESLBL", "RESDCD", "RESABS", "RESMN_",
                                                            "RESPQ_", "RESCQ_", "RESRQ_", "RESTR_", "RESPCH"};
enum ResourceBit : int {
  kResDSP = 0,
  kResSD = 1,
  kResLBL = 2,
  kResDCD = 3,
  kResABS = 4,
  kResMN = 5,
  kResPQ = 6,
  kResCQ = 7,
  kResRQ = 8,
  kResTR = 9,
  kResPCH = 10,
};

// ---------------------------------------------------------------------------------------------
// Resource image: header, then at data start one resource block:
//   u32 block id, u32 block size in bytes (head included: 12 + payload), u32 referenced section
//   type (read only in the inline table form), then the payload.
// The block size must fit inside the image; readers refuse a block that runs past it.
constexpr std::size_t kBlockHeadSize = 12;

// Block ids the engine asks for.
enum BlockId : std::uint32_t {
  kBlkFrontEnd = 1,
  kBlkFeatureStage = 2,
  kBlkRecoDecoder = 3,
  kBlkBaseformDecoder = 4,
  kBlkInputQueue = 6,
  kBlkFrameQueue = 7,
  kBlkFeatureQueue = 8,
  kBlkSpeechDetector = 9,
  kBlkNormalizer = 10,
  kBlkAcousticModel = 11,
  kBlkPitch = 13,
};

// The block id each resource image carries in the collections this project generates. The
// engine does not rely on it: it finds blocks by id, whatever image holds them.
constexpr std::uint32_t kDefaultBlockOfImage[kResourceTypeCount] = {
    kBlkFrontEnd,         // RESDSP front-end configuration
    kBlkSpeechDetector,   // RESSD_ speech detector
    kBlkAcousticModel,    // RESLBL acoustic model (labeler)
    kBlkRecoDecoder,      // RESDCD recognition decoder
    kBlkBaseformDecoder,  // RESABS acoustic-baseform decoder
    kBlkNormalizer,       // RESMN_ feature normalizer
    kBlkInputQueue,       // RESPQ_ input sample queue
    kBlkFrameQueue,       // RESCQ_ front-end frame queue
    kBlkFeatureQueue,     // RESRQ_ feature queue
    kBlkFeatureStage,     // RESTR_ feature stage
    kBlkPitch,            // RESPCH pitch tracker
};

// Queue configuration payload (blocks 6, 7, 8): u32 element count, u32 element type (2 or 3:
// 16-bit elements, 4: 32-bit elements), u32 a word stored unchanged.
constexpr std::size_t kQueueConfigSize = 12;

// ---------------------------------------------------------------------------------------------
// Recognition-decoder block (block 3), u32 words:
//   0 automatic end after trailing non-speech frames (0 off)   1 beam width
//   2 not read                                                  3 kept with the level
//   4 level 0..10                                               5 rejection factor at level 0
//   6 factor decrease per level                                 7 trailing non-speech frame limit
//   8 R: ranked labels per frame (the feature frames' size)     9 L: number of acoustic labels
//   10 byte offset, from the payload, of the rank-score table: 501 i32 costs; entry r + 1 is the
//      cost of the label at rank r (0 best), entry 500 that of every label not ranked.
constexpr std::size_t kDecoderWords = 11;
constexpr std::uint32_t kRankScoreEntries = 501;
constexpr std::uint32_t kUnrankedEntry = 500;
enum DecoderWord : std::uint32_t {
  kDcAutoEnd = 0,
  kDcBeam = 1,
  kDcWord3 = 3,
  kDcLevel = 4,
  kDcFactor = 5,
  kDcFactorStep = 6,
  kDcFrameLimit = 7,
  kDcRanks = 8,
  kDcLabels = 9,
  kDcRankTable = 10,
};

// ---------------------------------------------------------------------------------------------
// Acoustic-baseform decoder block (block 4 of the baseform section), u32 words at payload offsets:
//   0x08 K extra passes (0..9; the decoder runs K + 1)
//   0x0c offset of K arc penalties (passes 1..K)   0x10 offset of K frame offsets (passes 1..K)
//   0x14 offset of the state table: per model state {self-loop cost, entry cost from the previous
//        state of its phone, incoming arcs, first arc}; a phone is three consecutive states
//   0x18 offset of the arcs: {source state, arc cost}
// The states are those of the model block (0x08), the phone of each at 0x4c, a label's state at
// 0x48. Offsets are from the payload; every table must lie inside the block, and the states
// together name no more arcs than the block holds (each arc is one state's).
constexpr std::size_t kBaseformHeaderSize = 0x1c;
constexpr std::uint32_t kBaseformMaxPasses = 10;  // the result holds one string per pass
enum BaseformField : std::uint32_t {
  kBfExtraPasses = 0x08,
  kBfPenalties = 0x0c,
  kBfOffsets = 0x10,
  kBfStates = 0x14,
  kBfArcs = 0x18,
};
constexpr std::size_t kBaseformStateSize = 16;
constexpr std::size_t kBaseformArcSize = 8;

// ---------------------------------------------------------------------------------------------
// Acoustic-model block (block 11), fields at payload offsets (u32 unless marked u16):
//   0x04 phone names            0x08 C: states, three per phone (the acoustic-baseform phone
//        loop's), and the recognition decoder's label classes numbered among them (a multiple
//        of three: one garbage phone per three); a class that no label has never scores
//   0x0c labels in the class table at 0x68 (also the labels of the label-to-state table)
//   0x14 N: ranked labels per frame the acoustic-baseform decoder reads
//   0x1c u16 absent-phone value 0x1e u16 lead-in (silence) phone   0x20 u16 boundary phone
//   0x24 context flag (non-zero: conversions without a left context)
//   0x28 wide flag (a 0 unit after every phone unit)
//   offsets of the tables, from the payload:
//   0x40 name strings (NUL-terminated)          0x44 unit list (u16 per entry)
//   0x48 label-to-state (u16; -1 none)          0x4c state-to-phone (u16)
//   0x50 name offsets (u16 per phone, into 0x40)
//   0x54 the acoustic-baseform decoder's rank-cost table: 501 i32 costs as in block 3 (0: none)
//   0x58 question answers (bytes)
//   0x5c tree nodes, 16 bytes each {no child, yes child, question or -1 for a leaf, context
//        offset of an inner node / unit of a leaf}; node 0 holds minus the left and the right
//        context extent
//   0x60 tree roots (u32 per unit-list entry, 0 none)   0x64 phone ranges (u16, phones + 1)
//   0x68 the class of each label (u16)          0x6c per class: u32 self-loop cost, u32 forward cost
// The header is 0x70 bytes. A unit is the acoustic label of one state.
constexpr std::size_t kModelHeaderSize = 0x70;
enum ModelField : std::uint32_t {
  kMbNames = 0x04,
  kMbClasses = 0x08,
  kMbClassLabels = 0x0c,
  kMbAbsent = 0x1c,
  kMbLeadIn = 0x1e,
  kMbBoundary = 0x20,
  kMbContextFlag = 0x24,
  kMbWide = 0x28,
  kMbNameText = 0x40,
  kMbUnits = 0x44,
  kMbLabelState = 0x48,
  kMbStatePhone = 0x4c,
  kMbNameOffsets = 0x50,
  kMbAnswers = 0x58,
  kMbNodes = 0x5c,
  kMbRoots = 0x60,
  kMbRanges = 0x64,
  kMbClassTable = 0x68,
  kMbClassCosts = 0x6c,
  kMbFrameLabels = 0x14,
  kMbRankCosts = 0x54,
};
constexpr std::size_t kTreeNodeSize = 16;

// ---------------------------------------------------------------------------------------------
// Vocabulary-set image: header of type FSG, then at data start:
//   u32 offset T0 of the vocabulary table, from data start (>= 4). Bytes 4..T0 belong to the
//       vocabulary manager.
//   vocabulary table at data start + T0, u32 words:
//     n; n vocabulary ids; m (0 or n); m name offsets into the name text;
//     if m > 0: u32 T (name text bytes), T bytes of names (NUL-terminated in the set's string
//       type), filled to a multiple of 4;
//     k (vocabulary records, k <= n, in id order); k records.
//   vocabulary record:
//     u32 c homonym groups, each u32 g and g u32 word indices;
//     u32 p words; p i32 offsets into the word text (negative: no text);
//     u32 W word text bytes, W bytes (each text NUL-terminated in the set's string type),
//       filled to a multiple of 4.
// Every count, offset and length is checked against the image when a set is registered; a name
// or word offset must leave room for its terminator inside its text block. A set names at most
// kMaxVocabularies vocabularies (the player's has one): every one of them is a record of the
// vocabulary manager and a slot of each decoder, made whatever the image holds for it.
constexpr std::uint32_t kExtensionWordBase = 20000;
constexpr std::uint32_t kMaxVocabularies = 1024;
// A recognised word of an extension list is named by kExtensionWordBase + its node number in a signed
// 16-bit number, and the list's words are its nodes from 2 on: a list holds no more words than the last
// of them can be named, 12,766.
constexpr std::uint32_t kLastWordNumber = 0x7FFF;
constexpr std::uint32_t kMostListWords = kLastWordNumber - kExtensionWordBase - 1;

// ---------------------------------------------------------------------------------------------
// Vocabulary-manager bytes of a vocabulary-set image (data start + 4 up to the table):
//   u32 V sections (V <= n, one per vocabulary in the order of the table's ids); u32 homonym
//   flag of the set; V network sections back to back.
// Network section (integers little-endian; i16 arc fields, all else 32-bit):
//   u32 size (bytes after this word; the next section starts at this word + 4 + size)
//   u32 A (0 or N), A i32 node annotations (-1: none)
//   u32 N (>= 2; node 0 start, node 1 end), N nodes {first state, join state, end state,
//       arc list or -1}; a node whose first and end state are equal is a null node whose
//       score slot (numbered after the states) is its first-state field
//   u32 S, S states {label, self-loop cost, forward cost}
//   u32 L, L arc lists {count, first arc}
//   u32 R, R arcs {i16 target node (-2 - k: connection k of the partner network), i16 entry
//       offset into the target's states, i32 cost}
//   u32 F (>= N, written as a multiple of 4), F node flag bytes (4: a word node)
//   u32 H spare words; when H > 0: H words, u32 T, T bytes (never read)
//   u32 G homonym groups, each u32 k and k node indices
//   u32 connection flag; when non-zero: u32 Q, Q connection records of four i32, u32 Q again,
//       Q context records of four bytes
// Readers check every count, index and offset against the section and the set data. The nodes
// together have no more states and arcs than the section (each state and arc is one node's), a
// section has at most N homonym groups of at most N nodes, and at most kMaxConnections
// connections (the player's grammar has two): an extension list's network holds two arcs and an
// alternative for each word and entry.
constexpr std::uint32_t kMaxConnections = 64;

}  // namespace miravel::recognizer::layout
