/*
 * Checks how collection files are sized, loaded and searched by block id, and which damaged ones
 * are refused with which code. Collections are built in memory by the writer, put into a temporary
 * file and read back through eduLoadCollection, first without a buffer to learn the size and then
 * with one. The tests of bad headers and tables change a small two-block collection and expect the
 * file loader and the lookup in memory to give the same code. Outputs are often preset to marker
 * values, so that a call that must not write to them can be told from one that does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine_data.h"
#include "image.h"
#include "miravel/recognizer/edu.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/toneset/tone_set.h"
#include "miravel/recognizer/writer/writer.h"

namespace toneset = miravel::recognizer::toneset;
namespace writer = miravel::recognizer::writer;

using writer::Bytes;

namespace {

// Owns one file on disk for as long as it lives. The counter keeps several files of one process
// apart and the process id keeps parallel test runs apart.
class TempFile {
 public:
  explicit TempFile(const Bytes& b) {
    path_ = std::filesystem::temp_directory_path() /
            ("recog_" + std::to_string(counter_++) + "_" + std::to_string(::getpid()) + ".bin");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it,
    // so the file is complete before a loader opens it.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  ~TempFile() { std::filesystem::remove(path_); }
  const char* path() const { return path_.c_str(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// Loads with the two-call pattern; returns the loader code of the second call.
std::uint32_t loadTwice(const Bytes& file, std::vector<std::uint8_t>& buffer) {
  TempFile f(file);
  std::uint32_t size = 0;
  std::uint32_t rc = eduLoadCollection(f.path(), nullptr, &size);
  // A file refused by the size query returns here with the buffer untouched, so a code from this
  // function can come from either call.
  if (rc != EDU_RC_OK) return rc;
  buffer.assign(size, 0);
  return eduLoadCollection(f.path(), buffer.data(), &size);
}

// Takes 48 bytes: a 16-byte header, two table entries of 8 bytes, 5 bytes of block 7 padded to 8,
// and 8 bytes of block 9.
Bytes twoBlocks() {
  return writer::collection(1, {{7, Bytes{1, 2, 3, 4, 5}}, {9, Bytes{10, 11, 12, 13, 14, 15, 16, 17}}});
}

}  // namespace

TEST(Loader, GeneratedEngdataLoadsAndEveryResourceBlockIsFound) {
  Bytes out;
  std::string err;
  ASSERT_TRUE(writer::fromDescription("collection 1\nengdata m1\n", out, err)) << err;
  std::vector<std::uint8_t> buf;
  ASSERT_EQ(loadTwice(out, buf), EDU_RC_OK);
  EXPECT_EQ(buf.size(), out.size());
  for (std::uint32_t id = 200; id <= 209; ++id) {
    std::uint32_t size = 0;
    void* block = nullptr;
    ASSERT_EQ(eduGetBlockByID(buf.data(), id, &size, &block), EDU_RC_OK) << id;
    // The length is given because the block is binary and need not hold a terminating zero; the
    // block must have at least 20 bytes.
    std::string head(static_cast<const char*>(block), 20);
    EXPECT_NE(head.find(miravel::recognizer::layout::kResourceTypes[id - 200]), std::string::npos) << head;
  }
}

TEST(Loader, EveryBlockOfTheToneSetLoads) {
  const toneset::ToneSet& set = toneset::ToneSet::standard();
  std::vector<std::uint8_t> engdata, vocabs, prompts;
  ASSERT_EQ(loadTwice(set.engdata(), engdata), EDU_RC_OK);
  ASSERT_EQ(loadTwice(set.vocabs(), vocabs), EDU_RC_OK);
  ASSERT_EQ(loadTwice(set.prompts(), prompts), EDU_RC_OK);
  // The ten resource images, each of its bit's type and the set's model; together they make a
  // resource table.
  EngineData engine(engdata);
  for (std::size_t i = 0; i < 10; ++i) {
    const writer::Bytes& image = engine.images[i].data;
    const std::string head(image.begin(),
                           image.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(40, image.size())));
    EXPECT_NE(head.find(std::string(miravel::recognizer::layout::kResourceTypes[i]) + " " + set.modelName()),
              std::string::npos)
        << head;
  }
  engine.table();
  ASSERT_NE(engine.keptModel(), nullptr);
  EXPECT_EQ(std::string(engine.keptModel()), set.modelName());
  // The vocabulary set made for that model, and the ready prompt of a fifth of a second.
  char* kept = strdup(engine.keptModel());
  std::uint32_t size = 0;
  void* block = nullptr;
  ASSERT_EQ(eduGetBlockByID(vocabs.data(), miravel::recognizer::layout::kVocabSetBlock, &size, &block), EDU_RC_OK);
  const std::uint8_t* data = nullptr;
  // The check takes the model name by address, so it gets a copy that the test owns and frees, not
  // the engine's own pointer.
  EXPECT_EQ(imp_check_image_header(block, size, miravel::recognizer::layout::kVocabSetType, &kept, &data), 0);
  std::free(kept);
  ASSERT_EQ(eduGetBlockByID(prompts.data(), miravel::recognizer::layout::kPromptBlock, &size, &block), EDU_RC_OK);
  // 2205 samples of two bytes; at 11025 Hz that is 0.2 seconds.
  EXPECT_EQ(size, 2205u * 2);
}

TEST(Loader, BlocksArePlacedOnFourByteBoundariesAndFirstIdWins) {
  Bytes file = writer::collection(3, {{7, Bytes{1, 2, 3, 4, 5}}, {9, Bytes(8, 0xAA)}, {7, Bytes{9}}});
  std::vector<std::uint8_t> buf;
  ASSERT_EQ(loadTwice(file, buf), EDU_RC_OK);
  void *first = nullptr, *second = nullptr;
  std::uint32_t s1 = 0, s2 = 0;
  ASSERT_EQ(eduGetBlockByID(buf.data(), 7, &s1, &first), EDU_RC_OK);
  ASSERT_EQ(eduGetBlockByID(buf.data(), 9, &s2, &second), EDU_RC_OK);
  // A length of 5 shows that the first entry with id 7 was found, as the later one has a single
  // byte.
  EXPECT_EQ(s1, 5u);
  EXPECT_EQ(s2, 8u);
  // The 5 bytes of the first block are rounded up to 8 before the next one starts.
  EXPECT_EQ(static_cast<std::uint8_t*>(second) - static_cast<std::uint8_t*>(first), 8);
  EXPECT_EQ(static_cast<std::uint8_t*>(first) - buf.data(), 16 + 8 * 3);
}

TEST(Loader, MissingBlockLeavesNullAndSizeUntouched) {
  std::vector<std::uint8_t> buf;
  ASSERT_EQ(loadTwice(twoBlocks(), buf), EDU_RC_OK);
  std::uint32_t size = 1234;
  // Starts as a non-null pointer, so the null expected below must have been written by the lookup.
  void* block = &size;
  EXPECT_EQ(eduGetBlockByID(buf.data(), 8, &size, &block), EDU_RC_NO_BLOCK);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(size, 1234u);
  EXPECT_EQ(eduGetBlockByID(nullptr, 8, &size, &block), EDU_RC_BAD_HEADER);
}

// One byte of a good collection is overwritten at offset, and rc is what both the loader and the
// lookup must then return.
struct HeaderCase {
  const char* name;
  int offset;
  std::uint8_t value;
  std::uint32_t rc;
};

TEST(Loader, HeaderEdgeCases) {
  const HeaderCase cases[] = {
      {"signature ZY", 1, 'Y', EDU_RC_BAD_HEADER}, {"version 1.1", 3, 1, EDU_RC_BAD_VERSION},
      {"version 2.0", 2, 2, EDU_RC_BAD_VERSION},   {"type 0", 8, 0, EDU_RC_BAD_TYPE},
      {"type 5", 8, 5, EDU_RC_BAD_TYPE},           {"type 4", 8, 4, EDU_RC_OK},
  };
  for (const auto& c : cases) {
    Bytes file = twoBlocks();
    file[c.offset] = c.value;
    std::vector<std::uint8_t> buf;
    EXPECT_EQ(loadTwice(file, buf), c.rc) << c.name;
    EXPECT_EQ(eduGetBlockByIDInBuffer(file.data(), static_cast<std::uint32_t>(file.size()), 9, nullptr, nullptr),
              c.rc == EDU_RC_OK ? EDU_RC_OK : c.rc)
        << c.name;
  }
}

TEST(Loader, ShortFilesSmallBuffersAndMissingFiles) {
  Bytes file = twoBlocks();
  // 25 bytes end inside the block table, which runs from 16 to 32. That counts as a bad header,
  // whereas a file cut in its last block is a bad table.
  file.resize(25);
  TempFile f(file);
  std::uint32_t size = 0;
  EXPECT_EQ(eduLoadCollection(f.path(), nullptr, &size), EDU_RC_OK);  // the size query still works
  EXPECT_EQ(size, 25u);
  // Larger than the file, so the refusal cannot come from a lack of room.
  std::vector<std::uint8_t> buf(64);
  size = 64;
  EXPECT_EQ(eduLoadCollection(f.path(), buf.data(), &size), EDU_RC_BAD_HEADER);

  Bytes good = twoBlocks();
  TempFile g(good);
  buf.assign(good.size(), 0x77);
  // One byte short, 47 for a file of 48. A read would have replaced the first 0x77 with the start
  // of the signature.
  size = static_cast<std::uint32_t>(good.size() - 1);
  EXPECT_EQ(eduLoadCollection(g.path(), buf.data(), &size), EDU_RC_BUFFER_SMALL);
  EXPECT_EQ(buf[0], 0x77);  // nothing read

  EXPECT_EQ(eduLoadCollection("/nonexistent/engdata.bin", nullptr, &size), EDU_RC_OPEN);
}

// A collection is held whole by its reader: a file longer than any collection of ours (here a sparse one of
// 3 GiB, which takes no disk) is refused by the size query and the load alike, as a size that is no valid
// size, before the caller makes room for it; one at the limit is still sized.
TEST(Loader, AFileLongerThanTheLimitIsRefusedBeforeItIsHeld) {
  const auto limit = miravel::recognizer::layout::kCollectionMaxFileSize;
  // The lengths are the first one past the limit and 3221225472, which fits 32 unsigned bits but
  // would be negative as a signed 32-bit number.
  for (const std::uint64_t length : {std::uint64_t(limit) + 1, std::uint64_t(3) << 30}) {
    SCOPED_TRACE(length);
    Bytes head = twoBlocks();
    TempFile f(head);
    // Growing the file keeps its valid header and table in front, so only the length can be the
    // reason for the refusal.
    std::filesystem::resize_file(f.path(), length);
    std::uint32_t size = 7;
    EXPECT_EQ(eduLoadCollection(f.path(), nullptr, &size), EDU_RC_IO);
    EXPECT_EQ(size, 7u);
    std::vector<std::uint8_t> buf(64, 0x77);
    // 64 bytes are far too few, yet the expected code is EDU_RC_IO and not EDU_RC_BUFFER_SMALL:
    // the limit is tested before the room.
    size = 64;
    EXPECT_EQ(eduLoadCollection(f.path(), buf.data(), &size), EDU_RC_IO);
    EXPECT_EQ(buf[0], 0x77);  // nothing read
  }
  TempFile atLimit(twoBlocks());
  // Only the size is asked for here, so the test never allocates a buffer as long as the limit.
  std::filesystem::resize_file(atLimit.path(), limit);
  std::uint32_t size = 0;
  EXPECT_EQ(eduLoadCollection(atLimit.path(), nullptr, &size), EDU_RC_OK);
  EXPECT_EQ(size, limit);
}

TEST(Loader, TablesThatRunPastTheFileAreRefused) {
  struct Case {
    const char* name;
    void (*spoil)(Bytes&);
  };
  // Two values are chosen to overflow 32-bit sums: 0x40000000 entries of 8 bytes come to 0 modulo
  // 2^32, and 0xFFFFFFFD rounded up to a multiple of four also wraps to 0. A check done on the
  // wrapped result would let them through.
  const Case cases[] = {
      {"huge count", [](Bytes& b) { miravel::recognizer::layout::wrU32(b.data() + 4, 0x40000000); }},
      {"block size past end", [](Bytes& b) { miravel::recognizer::layout::wrU32(b.data() + 20, 1000); }},
      {"size that wraps", [](Bytes& b) { miravel::recognizer::layout::wrU32(b.data() + 16, 0xFFFFFFFD); }},
      {"truncated last block", [](Bytes& b) { b.resize(b.size() - 1); }},
  };
  for (const auto& c : cases) {
    Bytes file = twoBlocks();
    c.spoil(file);
    std::vector<std::uint8_t> buf;
    // The size query does not look at the table, so the code expected here comes from the second
    // call.
    EXPECT_EQ(loadTwice(file, buf), EDU_RC_BAD_TABLE) << c.name;
    void* block = nullptr;
    EXPECT_EQ(eduGetBlockByIDInBuffer(file.data(), static_cast<std::uint32_t>(file.size()), 9, nullptr, &block),
              EDU_RC_BAD_TABLE)
        << c.name;
    EXPECT_EQ(block, nullptr);
  }
}

TEST(Loader, RecogGenReportsBadDescriptions) {
  Bytes out;
  std::string err;
  // This block is never closed by "end"; the last description below is closed and is accepted.
  EXPECT_FALSE(writer::fromDescription("block 1 raw\nu32 1\n", out, err));
  EXPECT_NE(err.find("line"), std::string::npos);
  EXPECT_FALSE(writer::fromDescription("bogus\n", out, err));
  EXPECT_FALSE(writer::fromDescription("block 1 resource RESDSP m1\nu32 1\nend\n", out, err));
  EXPECT_TRUE(writer::fromDescription("block 1 raw\ntone 100 440\nend\n", out, err)) << err;
}
