// libFuzzer target for the vocabulary side: the input is read as the set data of a vocabulary-set
// image (registered, queried, edited over the tests' model and committed) and as a model block
// (attached, converted).
#include <cstdint>
#include <cstring>
#include <vector>

#include "../tests/vocab_fixture.h"
#include "engine/engine_api.h"
#include "vocab/vocab.h"

// Feeds one input to two independent readers that share a single private copy of the bytes; the
// set reading follows whether or not the model reading attached. The set path needs its calls in
// order: open a task, register the copy, query, edit and commit, then unregister before closing.
// Return codes only decide which later steps run, and no answer is compared with an expected one.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<std::uint8_t> copy(data, data + size);
  const auto n = static_cast<std::uint32_t>(size);

  // As a model block.
  EseModelView view;
  if (view.attach({copy.data(), n}) == 0) {
    std::vector<std::uint16_t> phones;
    for (std::size_t i = 0; i < size && i < 16; ++i) phones.push_back(copy[i] % 8);
    std::uint16_t out[256];
    view.convert(static_cast<std::int32_t>(phones.size()), phones.data(), out, 256);
    EsePhoneConverter conv;
    if (conv.init(&view) == 0) {
      conv.setContext(-1, copy.data(), static_cast<std::int32_t>(size < 4 ? size : 4));
      std::vector<std::uint8_t> p8(phones.begin(), phones.end());
      conv.convert(p8.data(), static_cast<std::int32_t>(p8.size()), out, 256);
    }
    std::int32_t self = 0, fwd = 0;
    view.transitionCosts(copy[0], &self, &fwd);
  }

  // As set data.
  std::int32_t task = eseOpen(nullptr);
  if (task <= 0) return 0;
  std::int32_t set = vocabMngrRegisterSet(copy.data(), n);
  if (set >= 0) {
    EseVocabManager* m = EseVocabManager::existing();
    for (const VocabRecord& r : m->records()) {
      // Runs from -1 to nodeCount inclusive, so the indices just outside the network are asked for
      // too: 5 nodes give -1 to 5.
      for (std::int32_t node = -1; node <= r.nodeCount && node < 64; ++node) {
        // The vocabulary id fills the high half; the 16-bit cast stops a negative node from
        // spreading into it. Node 2 of vocabulary 3 without imageFlag gives 20002, so 0x00034E22.
        std::uint32_t w = (static_cast<std::uint32_t>(r.vocabId) << 16) |
                          static_cast<std::uint16_t>(r.imageFlag ? node : 20000 + node);
        std::int32_t count = 0, out[64];
        vocabMngrGetIntegerAnnotation(set, &w, 1, out, &count);
        vocabMngrGetHomonyms(set, &w, 1, out);
        count = 64;
        vocabMngrGetHomonymAnnotations(set, w, out, &count);
      }
    }
    std::int32_t lists[64];
    std::int32_t nLists = vocabMngrGetNumOfExtListInRegisteredSet(set);
    // The list call takes no capacity, so the count must be known to fit the array first.
    if (nLists > 0 && nLists <= 64) {
      vocabMngrGetExtListInRegisteredSet(set, lists);
      // Words made of the input's last bytes, added to every list, one removed, then committed.
      static const miravel::recognizer::vocabfixture::Bytes model = miravel::recognizer::vocabfixture::modelBlock();
      EseResourceTable table = miravel::recognizer::vocabfixture::tableWith(model, ESE_TYPE_RECO);
      if (vocabMngrInitializeAddBaseform(&table) == 0) {
        for (std::int32_t k = 0; k < nLists; ++k) {
          // The bound keeps size - 3 - i from wrapping: 7 bytes give two triples, at i = 0 and 3.
          for (std::size_t i = 0; i + 2 < size && i < 12; i += 3) {
            std::uint16_t phones[4] = {static_cast<std::uint16_t>(copy[size - 1 - i] % 3 == 0 ? 0 : 1),
                                       static_cast<std::uint16_t>(copy[size - 2 - i] % 2), 0xFFFF, 0xFFFF};
            if (copy[size - 3 - i] & 1) phones[1] = 0xFFFF;
            std::int32_t w = 0;
            if (vocabMngrAddBaseform(set, lists[k], phones, &w) == ESE_PRONUNCIATION_KNOWN)
              vocabMngrAddBaseform(set, lists[k], phones, &w);
          }
          vocabMngrRemoveBaseform(set, lists[k], copy[0] % 4);
        }
        vocabMngrCommit();
      }
    }
    vocabMngrUnregisterSet(set);
  }
  eseClose(task);
  return 0;
}
