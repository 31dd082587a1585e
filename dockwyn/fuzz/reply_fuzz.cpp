// libFuzzer target for the reply parser and the cards' item lists that listings fill: the input is cut
// into reads of varying size and parsed the way a poll does, with listings starting and ending as the
// replies say, and every reply taken as the device takes it (items added to the list of their card,
// items the handheld deleted removed by name, the lists emptied by a new storage list), so that what the
// handheld's replies make the plug-in keep is bounded as the device's is. Run by tools/dockwyn-fuzz.sh.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "items.h"
#include "protocol.h"

namespace {

using namespace dockwyn;
using namespace dockwyn::protocol;

// Follows the listing state as the device does, keeps each card's items and touches every field given.
class Sink : public ReplySink {
 public:
  bool inListing = false;
  std::size_t seen = 0;
  std::size_t together = 0;                        // the items of every card
  std::map<std::uint16_t, std::size_t> firstOfId;  // the first card of each id, as the device finds it
  std::vector<std::unique_ptr<ItemList>> cards;

  ~Sink() override {
    cards.clear();
    if (together != 0) std::abort();  // the lists' shared count went astray
  }
  ItemList* card(std::uint16_t id) {
    auto it = firstOfId.find(id);
    return it == firstOfId.end() ? nullptr : cards[it->second].get();
  }
  bool listing() const override { return inListing; }
  void onItem(const WireItem& item) override {
    seen += item.name.size() + item.text.size();
    if (item.endOfListing) {
      inListing = false;
      return;
    }
    ItemList* list = card(item.storageId);
    StorageItem* record = StorageItem::make(item.storageId, item.sizeBytes, item.attribute, item.name.data(),
                                            item.name.size(), item.text.data(), item.text.size());
    if (!list || !record) {
      StorageItem::free(record);
      return;
    }
    list->append(record);
    if (together > ItemList::kMostItems) std::abort();
    // The host walks the list as it grows.
    if (StorageItem* last = list->at(list->size() - 1)) seen += last->nameLength;
  }
  void onDeleted(const DeletedReply& r) override {
    seen += r.name.size();
    if (r.requestId != 0 || r.name.empty()) return;
    if (ItemList* list = card(r.storageId))
      if (StorageItem* item = list->firstNamed(r.name)) list->remove(item);
  }
  void onGreetingReply() override { ++seen; }
  void onStorageList(const std::vector<WireStorage>& list) override {
    cards.clear();
    firstOfId.clear();
    for (const WireStorage& s : list) {
      seen += s.name.size();
      firstOfId.emplace(s.storageId, cards.size());
      cards.push_back(std::make_unique<ItemList>(&together));
    }
  }
  void onItemListStart() override { inListing = true; }
  void onWriteReply(const WriteReply& r) override { seen += r.fields.name.size() + r.fields.text.size(); }
  void onRenamed(const RenamedReply& r) override { seen += r.name.size(); }
  void onUnreadable(const std::string& what) override { seen += what.size(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the size of the reads and the receive buffer: small ones cut replies at every
  // place and skip over-long ones; the device's own (2048 a read, 18432 in all) takes long listings as
  // the device does.
  const bool device = (data[0] & 0xC0) == 0xC0;
  const std::size_t read = device ? kReceiveChunk : 1 + data[0] % 64;
  const std::size_t limit = device ? kReceiveMax : 256 + (data[0] & 0xC0) * 8;
  ++data;
  --size;
  ReplyParser parser(limit);
  Sink sink;
  std::vector<std::uint8_t> pending;
  std::size_t at = 0;
  while (at < size) {
    std::size_t room = std::min({read, limit - pending.size(), size - at});
    if (room == 0) std::abort();  // a full buffer the parser no longer empties: the link would stall
    pending.insert(pending.end(), data + at, data + at + room);
    at += room;
    for (;;) {
      unsigned next = kMsgNone;
      std::size_t used = parser.parse(pending.data(), pending.size(), sink, &next);
      if (used > pending.size()) std::abort();
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
      if (used == 0 || pending.empty()) break;
    }
  }
  return 0;
}
