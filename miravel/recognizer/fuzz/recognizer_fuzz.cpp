// libFuzzer target for everything that reads recognizer data: the data-collection loader's
// block tables, image headers, vocabulary-set tables and phrase texts, resource-table lookups,
// queue configuration blocks and the decoder's and acoustic model's blocks. Run by
// tools/recog-fuzz.sh.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decoder/decoder.h"
#include "engine/engine.h"
#include "image.h"
#include "miravel/recognizer/edu.h"
#include "miravel/recognizer/layout.h"

namespace {

// A vocabulary manager stand-in that claims homonyms everywhere, so the homonym reader runs.
const ImpVocabQueries kQueries{[](std::int32_t, std::uint32_t w, std::int32_t* v, int* has) -> std::int32_t {
                                 *v = static_cast<std::int32_t>(w & 3);
                                 *has = (w & 4) != 0;
                                 return 0;
                               },
                               [](std::int32_t, std::int32_t, int* keeps) -> std::int32_t {
                                 *keeps = 1;
                                 return 0;
                               },
                               [](std::int32_t, std::uint32_t w, std::int32_t* count) -> std::int32_t {
                                 *count = 2 + static_cast<std::int32_t>(w & 1);
                                 return 0;
                               },
                               [](std::int32_t, std::uint32_t, std::int32_t* out, std::int32_t* count) -> std::int32_t {
                                 for (std::int32_t i = 0; out && i < *count; ++i) out[i] = i;
                                 return 0;
                               }};

// The decoder's block (3) and the acoustic model's (11) of the table's recognition section: a
// decoder made from them searches one frame.
void readDecoderBlocks(const EseResourceTable& t) {
  const EseBlock model = eseFindResource(&t, 3, miravel::recognizer::layout::kBlkAcousticModel);
  const EseBlock config = eseFindResource(&t, 3, miravel::recognizer::layout::kBlkRecoDecoder);
  if (!model && !config) return;
  EseRecoDecoder d(ESE_RECO_DECODER, 1);
  const bool modelOk = model && d.attachModel(model) == 0;
  if (config && d.init(config) == 0 && modelOk) {
    const std::int32_t labels[8] = {0, 1, 2, 555, -1, 40000, 7, 3};
    std::vector<std::int32_t> frame(static_cast<std::size_t>(d.frameSize()), 0);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = labels[i % 8];
    d.searchFrame(frame.data(), 1);
  }
}

void readImage(const std::uint8_t* p, std::uint32_t n) {
  char* kept = nullptr;
  for (const char* type : miravel::recognizer::layout::kResourceTypes) {
    const std::uint8_t* data = nullptr;
    if (imp_check_image_header(p, n, type, &kept, &data) == 0) {
      std::uint32_t rest = n - static_cast<std::uint32_t>(data - p);
      // The image as the only image of a pointer-form table.
      EseResourceTable t;
      t.sections[1].type = 3;
      t.sections[1].count = 1;
      t.sections[1].refs[0] = {data, rest};
      for (std::uint32_t id = 0; id < 14; ++id) {
        EseBlock b = eseFindResource(&t, 3, id);
        if (b) {
          EseDataQueue q(ESE_AUDIO_QUEUE, 1);
          q.init(b);
        }
      }
      readDecoderBlocks(t);
    }
  }
  std::uint32_t charset = 0;
  imp_get_image_charset(p, n, "FSG", &charset);
  const std::uint8_t* data = nullptr;
  if (kept == nullptr) kept = strdup("m1");
  if (imp_check_image_header(p, n, "FSG", &kept, &data) == 0) {
    std::uint32_t rest = n - static_cast<std::uint32_t>(data - p);
    if (imp_register_set(data, rest, 1, charset) == 0) {
      std::uint32_t words[4] = {0x00010000, 0x00010001, 0x00020003, 0x00047FFF};
      std::vector<std::uint8_t> text(4096);
      for (std::int32_t vocab : {1, 2, 4}) {
        std::uint32_t size = 0;
        if (imp_get_phrase(1, vocab, words, 4, nullptr, &size) == 0 && size <= text.size())
          imp_get_phrase(1, vocab, words, 4, text.data(), &size);
      }
      for (std::uint32_t w : words) {
        std::uint32_t size = 0;
        if (imp_get_homonym_words(1, static_cast<std::int16_t>(w >> 16), w, nullptr, &size) == 0 && size <= text.size())
          imp_get_homonym_words(1, static_cast<std::int16_t>(w >> 16), w, text.data(), &size);
      }
      imp_unregister_set(1);
    }
  }
  std::free(kept);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  imp_set_vocab_queries(&kQueries);
  const auto n = static_cast<std::uint32_t>(size);
  // The input as a data collection: every block found is read as an image.
  for (std::uint32_t id : {200u, 201u, 202u, 1000u, 7u}) {
    std::uint32_t bs = 0;
    void* block = nullptr;
    if (eduGetBlockByIDInBuffer(data, n, id, &bs, &block) == EDU_RC_OK)
      readImage(static_cast<std::uint8_t*>(block), bs);
  }
  // The input as engine data: its resource images 200 to 209 in one recognition section.
  {
    EseResourceTable t;
    t.sections[1].type = 3;
    char* kept = nullptr;
    for (std::uint32_t i = 0; i < 10; ++i) {
      std::uint32_t bs = 0;
      void* block = nullptr;
      const std::uint8_t* start = nullptr;
      if (eduGetBlockByIDInBuffer(data, n, 200 + i, &bs, &block) != EDU_RC_OK ||
          imp_check_image_header(block, bs, miravel::recognizer::layout::kResourceTypes[i], &kept, &start) != 0)
        continue;
      auto& s = t.sections[1];
      s.refs[s.count++] = {start, bs - static_cast<std::uint32_t>(start - static_cast<const std::uint8_t*>(block))};
      if (s.count == 9) break;
    }
    std::free(kept);
    readDecoderBlocks(t);
  }
  // The input as one image.
  readImage(data, n);
  // The input as an inline resource table.
  std::vector<std::uint8_t> table(8 + size);
  miravel::recognizer::layout::wrU32(table.data(), kResTableInlineMagic);
  miravel::recognizer::layout::wrU32(table.data() + 4, static_cast<std::uint32_t>(table.size()));
  if (size) std::memcpy(table.data() + 8, data, size);
  for (std::uint32_t type : {3u, 5u, 9u})
    for (std::uint32_t id = 0; id < 14; ++id)
      eseFindResource(table.data(), type, id, static_cast<std::uint32_t>(table.size()));
  EseVocabManager::destroyInstance();
  EseChainManager::destroyInstance();
  EseRegistry::destroyInstance();
  return 0;
}
