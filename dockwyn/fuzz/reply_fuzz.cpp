// libFuzzer target for the reply parser: the input is cut into reads of varying size and parsed the
// way a poll does, with listings starting and ending as the replies say. Run by tools/dockwyn-fuzz.sh.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "protocol.h"

namespace {

using namespace dockwyn::protocol;

// Follows the listing state as the device does and touches every field it is given.
class Sink : public ReplySink {
 public:
  bool inListing = false;
  std::size_t seen = 0;

  bool listing() const override { return inListing; }
  void onItem(const WireItem& item) override {
    seen += item.name.size() + item.text.size();
    if (item.endOfListing) inListing = false;
  }
  void onDeleted(const DeletedReply& r) override { seen += r.name.size(); }
  void onGreetingReply() override { ++seen; }
  void onStorageList(const std::vector<WireStorage>& list) override {
    for (const WireStorage& s : list) seen += s.name.size();
  }
  void onItemListStart() override { inListing = true; }
  void onWriteReply(const WriteReply& r) override { seen += r.fields.name.size() + r.fields.text.size(); }
  void onRenamed(const RenamedReply& r) override { seen += r.name.size(); }
  void onUnreadable(const std::string& what) override { seen += what.size(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the size of the reads and a small receive buffer, so that replies are cut
  // at every place and over-long ones are skipped.
  const std::size_t read = 1 + data[0] % 64;
  const std::size_t limit = 256 + (data[0] & 0xC0) * 8;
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
