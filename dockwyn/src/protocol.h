// The command protocol spoken with the player application on the handheld: the commands the plug-in
// sends and the parser of the replies it receives. Numbers on the wire are unsigned and big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compat/handheld/wire.h"

namespace dockwyn::protocol {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kMaxListedStorages = 20;  // storage ids in one SendItems
inline constexpr std::size_t kReceiveChunk = 2048;     // bytes read per receive
inline constexpr std::size_t kReceiveMax = 18432;      // most bytes the receive buffer ever holds

// Private messages the parser may choose as the next step of the poll.
inline constexpr unsigned kMsgPoll = 2028;
inline constexpr unsigned kMsgPollListing = 2029;
inline constexpr unsigned kMsgNone = 2033;

// ---- commands ----
Bytes greeting();
Bytes keepAlive();
Bytes endTransfers();
Bytes goodbye();
Bytes sendItems(const std::vector<std::uint16_t>& storageIds);  // at most the first 20 are listed
Bytes deleteItem(std::uint32_t requestId, std::uint16_t storageId, std::string_view name);
Bytes writeItem(std::uint32_t requestId, std::uint32_t fileSize, std::uint16_t storageId, std::string_view name);
Bytes writeData(std::uint32_t requestId, std::uint32_t offset, const std::uint8_t* data, std::size_t length);
Bytes writeEnd(std::uint32_t requestId);
Bytes renameCard(std::uint32_t requestId, std::uint16_t storageId, std::string_view name);

// ---- replies ----
struct WireItem {
  std::uint16_t storageId = 0;
  std::uint32_t sizeBytes = 0;
  std::uint32_t attribute = 0;
  std::string name;
  std::string text;
  bool endOfListing = false;  // the empty item that closes one storage's listing
};

struct WireStorage {
  std::uint16_t storageId = 0;
  std::uint32_t usedBytes = 0;
  std::uint32_t totalBytes = 0;
  std::string name;  // at most 255 bytes
};

struct DeletedReply {
  std::uint32_t requestId = 0;
  std::uint8_t status = 0;
  std::uint32_t usedBytes = 0;
  std::uint16_t storageId = 0;
  std::string name;
};

// Fields of a write reply; a field the reply does not carry keeps its "has" flag false.
struct WriteFields {
  bool hasSize = false, hasAttribute = false, hasStorageId = false;
  std::uint32_t sizeBytes = 0;
  std::uint32_t attribute = 0;
  std::uint16_t storageId = 0;
  std::string name;  // empty when none; at most 255 bytes
  std::string text;  // empty when none; at most 255 bytes
};

struct WriteReply {
  std::uint32_t requestId = 0;
  std::uint8_t type = 0;
  WriteFields fields;
};

struct RenamedReply {
  std::uint32_t requestId = 0;
  std::uint8_t status = 0;
  std::string name;  // the confirmed card name (status 1 only), at most 255 bytes
};

// Receives the replies the parser recognises, in order.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // Items are recognised only while a listing of items is arriving. The listing is kept apart from a
  // write under way, so that a write started during a listing neither loses the rest of the listing
  // nor has its own replies mistaken for it.
  virtual bool listing() const = 0;
  virtual void onItem(const WireItem& item) = 0;
  virtual void onDeleted(const DeletedReply& reply) = 0;
  virtual void onGreetingReply() = 0;
  virtual void onStorageList(const std::vector<WireStorage>& storages) = 0;
  virtual void onItemListStart() = 0;
  virtual void onWriteReply(const WriteReply& reply) = 0;
  virtual void onRenamed(const RenamedReply& reply) = 0;
  // Bytes that fail the checks a reply must pass (they begin no reply, a total that cannot hold the
  // reply's fields, lengths that run past the reply's end, an item without a name): they are never
  // taken as data. what says what was found, in words.
  virtual void onUnreadable(const std::string& what) = 0;
};

// Parses the bytes waiting in the receive buffer. A reply that has not fully arrived stays waiting;
// a reply longer than the receive buffer could ever hold is skipped as its bytes arrive. Bytes that
// cannot begin any reply are dropped up to the next place where one could begin, so that stray bytes
// never hold back the replies behind them. Whatever is dropped or skipped, and every reply whose
// fields do not fit it, is reported to the sink as unreadable.
class ReplyParser {
 public:
  explicit ReplyParser(std::size_t bufferLimit = kReceiveMax) : bufferLimit_(bufferLimit) {}

  // Parses data[0, length); answers the number of bytes consumed (dropped bytes included) and sets
  // *next to the poll message chosen by the replies, or kMsgNone.
  std::size_t parse(const std::uint8_t* data, std::size_t length, ReplySink& sink, unsigned* next);

  // Forgets a reply being skipped (the link was closed).
  void reset() { skipping_ = 0; }

 private:
  std::size_t bufferLimit_;
  std::size_t skipping_ = 0;  // bytes of an over-long reply still to be dropped
};

// Big-endian helpers, also used by the tests to build replies.
inline std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t get32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
void put16(Bytes& out, std::uint16_t v);
void put32(Bytes& out, std::uint32_t v);

}  // namespace dockwyn::protocol
