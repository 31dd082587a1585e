// The network model read back out of written data through the recognizer's own readers: the
// collection reader, the image headers, the acoustic model's view and the vocabulary set's networks.
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "engine/engine.h"
#include "image.h"
#include "miravel/recognizer/edu.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/toneset/grammar.h"
#include "vocab/vocab.h"

namespace miravel::recognizer::toneset {

namespace {

constexpr std::int32_t kCommandVocab = 1;  // the vocabulary commandVocabularySet writes
// Labels are filled from unsigned 16-bit units, so -1 never matches a real one; it also marks
// unknown costs.
constexpr std::int32_t kNotKnown = -1;

bool refuse(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Block `id` of a collection; null when the collection has none that can be read.
const void* blockOf(const writer::Bytes& collection, std::uint32_t id, std::uint32_t* size) {
  void* block = nullptr;
  if (eduGetBlockByIDInBuffer(collection.data(), static_cast<std::uint32_t>(collection.size()), id, size, &block) !=
      EDU_RC_OK)
    return nullptr;
  return block;
}

// The states of the command vocabulary's network in a "vocabs.bin" collection of model `model`.
bool commandStates(const writer::Bytes& vocabs, char* model, std::vector<NetState>* out, std::string* error) {
  std::uint32_t size = 0;
  const void* image = blockOf(vocabs, layout::kVocabSetBlock, &size);
  if (!image)
    return refuse(error, "vocabs.bin has no vocabulary set (block " + std::to_string(layout::kVocabSetBlock) + ")");
  const std::uint8_t* data = nullptr;
  const std::int32_t rc = imp_check_image_header(image, size, layout::kVocabSetType, &model, &data);
  // Tested before the general check below, so that a mismatch of models gets its own message.
  if (rc == IMP_OTHER_MODEL)
    return refuse(error, "vocabs.bin is the vocabulary set of another acoustic model than engdata.bin's '" +
                             std::string(model) + "'");
  if (rc != 0) return refuse(error, "vocabs.bin's vocabulary set has a header the recognizer refuses");
  // The readers get only what lies behind the header: the image's size less the header's length.
  const auto dataSize = static_cast<std::uint32_t>(size - (data - static_cast<const std::uint8_t*>(image)));
  NetSetInfo info;
  std::vector<std::int32_t> ids;
  if (eseReadSetInfo(data, dataSize, &info, &ids) != 0)
    return refuse(error, "vocabs.bin's vocabulary set cannot be read");
  std::uint32_t pos = 12;  // the sections follow the set's three words
  for (std::uint32_t i = 0; i < info.vocabCount; ++i) {
    VocabRecord network;
    // pos moves on from network to network, so those before the wanted one must be read too,
    // though their states are dropped.
    if (eseReadNetwork(data, info.tableOffset, &pos, &network) != 0)
      return refuse(error, "the network of vocabulary " + std::to_string(ids[i]) + " in vocabs.bin cannot be read");
    if (ids[i] == kCommandVocab) {
      *out = std::move(network.states);
      return true;
    }
  }
  return refuse(error, "vocabs.bin has no command vocabulary (" + std::to_string(kCommandVocab) + ")");
}

}  // namespace

// Takes labels from the acoustic model and costs from the command network, or from the model's own
// class costs when vocabs is null. The result is built aside, so *out changes only on success.
bool readWrittenModel(const writer::Bytes& engdata, const writer::Bytes* vocabs, WrittenModel* out,
                      std::string* error) {
  const void* images[11] = {};
  std::uint32_t sizes[11] = {};
  // Blocks 200 to 209 fill the first ten entries; the eleventh stays null with size 0.
  for (std::uint32_t i = 0; i < 10; ++i) {
    images[i] = blockOf(engdata, 200 + i, &sizes[i]);
    if (!images[i]) return refuse(error, "engdata.bin has no resource image " + std::to_string(200 + i));
  }
  char* kept = nullptr;
  EseResourceTable table{};
  const std::int32_t rc = eseBuildResourceTable(images, sizes, 1023, &table, &kept);
  // Takes over the name at once, before rc is looked at, so that every return below frees it.
  const std::unique_ptr<char, decltype(&std::free)> model(kept, &std::free);
  if (rc != 0 || !model) return refuse(error, "engdata.bin has a resource image whose header the recognizer refuses");
  EseModelView view;
  if (view.attach(eseFindResource(&table, ESE_TYPE_RECO, kEseModelBlockId)) != 0)
    return refuse(error, "engdata.bin's acoustic model cannot be read");

  WrittenModel m;
  m.name = model.get();
  std::set<int> stateLabels;  // the labels the phones' states convert into
  for (std::int32_t p = 0; p < view.phoneCount(); ++p) {
    m.phones.emplace_back(view.phoneName(p));
    std::array<int, 3> labels{kNotKnown, kNotKnown, kNotKnown};
    const auto phone = static_cast<std::uint16_t>(p);
    std::uint16_t units[3] = {};
    // A phone that does not convert into exactly three units keeps -1 in all three places; "#",
    // for which the tone set writes no units, is meant to end up so.
    if (view.convert(1, &phone, units, 3) == 3)
      for (std::size_t k = 0; k < 3; ++k) {
        labels[k] = units[k];
        stateLabels.insert(units[k]);
      }
    m.labels.push_back(labels);
  }

  std::map<int, std::pair<std::int32_t, std::int32_t>> costOf;
  if (vocabs) {
    std::vector<NetState> states;
    if (!commandStates(*vocabs, model.get(), &states, error)) return false;
    for (const NetState& s : states) {
      // A label that no phone converts into could not be given to any phone in the result, so such
      // a network does not fit this model.
      if (!stateLabels.count(s.label))
        return refuse(error, "vocabs.bin's command network has states of label " + std::to_string(s.label) +
                                 ", which no phone of engdata.bin's acoustic model has");
      // emplace leaves an earlier entry alone and returns it, so a repeated label is compared with
      // its first state: costs 1000 and 10000 seen twice pass, but 1000 and 9000 after them are
      // refused. Each label can thus carry one pair of costs.
      const auto [at, added] = costOf.emplace(s.label, std::pair{s.selfCost, s.forwardCost});
      if (!added && at->second != std::pair{s.selfCost, s.forwardCost})
        return refuse(error, "vocabs.bin's command network gives the states of label " + std::to_string(s.label) +
                                 " two different costs");
    }
  } else {
    // The set holds only labels of phones that converted, so -1 is never looked up in the model.
    for (const int label : stateLabels) {
      std::int32_t self = 0, forward = 0;
      if (view.transitionCosts(label, &self, &forward) != 0)
        return refuse(error, "engdata.bin's acoustic model has no class costs of label " + std::to_string(label));
      costOf[label] = {self, forward};
    }
  }
  for (const auto& labels : m.labels) {
    StateCosts c;
    for (std::size_t k = 0; k < 3; ++k) {
      const auto at = costOf.find(labels[k]);
      // Nothing is found for label -1, nor for a label the command network never uses; both get -1
      // as self and forward cost, and the read still succeeds.
      c[k] = at == costOf.end() ? std::pair{kNotKnown, kNotKnown} : at->second;
    }
    m.costs.push_back(c);
  }
  *out = std::move(m);
  return true;
}

}  // namespace miravel::recognizer::toneset
