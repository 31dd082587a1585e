// The command protocol spoken with the player application on the handheld: the commands the plug-in
// sends and the parser of the replies it receives. Numbers on the wire are unsigned and big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dockwyn::wire {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kMaxBlockData = 4072;     // data bytes of one WriteData block
inline constexpr std::size_t kMaxListedStorages = 20;  // storage ids in one SendItems
inline constexpr std::size_t kReceiveChunk = 2048;     // bytes read per receive
inline constexpr std::size_t kReceiveMax = 18432;      // most bytes the receive buffer ever holds

// Private messages the parser may choose as the next step of the poll.
inline constexpr unsigned kMsgPoll = 2028;
inline constexpr unsigned kMsgPollListing = 2029;
inline constexpr unsigned kMsgNone = 2033;

// ---- commands ----
Bytes Greeting();
Bytes KeepAlive();
Bytes EndTransfers();
Bytes Goodbye();
Bytes SendItems(const std::vector<std::uint16_t>& storageIds);  // at most the first 20 are listed
Bytes DeleteItem(std::uint32_t requestId, std::uint16_t storageId, std::string_view name);
Bytes WriteItem(std::uint32_t requestId, std::uint32_t fileSize, std::uint16_t storageId, std::string_view name);
Bytes WriteData(std::uint32_t requestId, std::uint32_t offset, const std::uint8_t* data, std::size_t length);
Bytes WriteEnd(std::uint32_t requestId);
Bytes RenameCard(std::uint32_t requestId, std::uint16_t storageId, std::string_view name);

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
  virtual bool Listing() const = 0;
  virtual void OnItem(const WireItem& item) = 0;
  virtual void OnDeleted(const DeletedReply& reply) = 0;
  virtual void OnGreetingReply() = 0;
  virtual void OnStorageList(const std::vector<WireStorage>& storages) = 0;
  virtual void OnItemListStart() = 0;
  virtual void OnWriteReply(const WriteReply& reply) = 0;
  virtual void OnRenamed(const RenamedReply& reply) = 0;
};

// Parses the bytes waiting in the receive buffer. A reply that has not fully arrived stays waiting;
// a reply longer than the receive buffer could ever hold is skipped as its bytes arrive. Bytes that
// cannot begin any reply are dropped up to the next place where one could begin, so that stray bytes
// never hold back the replies behind them.
class ReplyParser {
 public:
  explicit ReplyParser(std::size_t bufferLimit = kReceiveMax) : bufferLimit_(bufferLimit) {}

  // Parses data[0, length); answers the number of bytes consumed (dropped bytes included) and sets
  // *next to the poll message chosen by the replies, or kMsgNone.
  std::size_t Parse(const std::uint8_t* data, std::size_t length, ReplySink& sink, unsigned* next);

  // Forgets a reply being skipped (the link was closed).
  void Reset() { skipping_ = 0; }

 private:
  std::size_t bufferLimit_;
  std::size_t skipping_ = 0;  // bytes of an over-long reply still to be dropped
};

// Big-endian helpers shared with tests and the simulated handheld.
inline std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t Get32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}
void Put16(Bytes& out, std::uint16_t v);
void Put32(Bytes& out, std::uint32_t v);

}  // namespace dockwyn::wire
