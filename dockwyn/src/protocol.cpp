#include "protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace dockwyn::protocol {

namespace {

constexpr char kGreeting[] = "Tolvanexor Windows Plugin 1.0~SendStorages~";
constexpr char kGreetingReply[] = "Tolvanexor for Palm ";  // the first 20 bytes of the handheld's greeting
constexpr std::size_t kGreetingReplyPrefix = 20;
// The handheld's version text after its greeting prefix is short; a tail longer than this without its
// closing "~" is taken as malformed so that it cannot hold up the replies behind it.
constexpr std::size_t kGreetingTailLimit = 64;
constexpr std::uint8_t kFiller = 0x03;

// The words that begin the handheld's replies (an item begins with "i" and is known only while a
// listing is arriving).
constexpr const char* kReplyWords[] = {"StorageList",   "ItemList~", "Deleted",
                                       "WriteResponse", "Renamed",   kGreetingReply};

void putWord(Bytes& out, const char* word) { out.insert(out.end(), word, word + std::strlen(word)); }

void putText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Sets the 16-bit total right after the command word once the message is complete.
void setTotal(Bytes& out, std::size_t wordLength) {
  std::size_t total = std::min<std::size_t>(out.size(), 0xFFFF);
  out[wordLength] = static_cast<std::uint8_t>(total >> 8);
  out[wordLength + 1] = static_cast<std::uint8_t>(total & 0xFF);
}

Bytes fixed(const char* text) {
  Bytes out;
  putWord(out, text);
  return out;
}

// Texts in a message are bounded by the 16-bit total; names never come near it, but a caller's text
// is cut rather than allowed to make the total lie.
std::string_view bounded(std::string_view text, std::size_t fixedPart) {
  return text.substr(0, std::min(text.size(), std::size_t{0xFFFF} - fixedPart));
}

// A request naming something on a storage (delete an item, rename the card): a ten-letter word, total,
// request id, storage id, name.
Bytes namedOnStorage(const char* word, std::uint32_t requestId, std::uint16_t storageId, std::string_view name) {
  Bytes out = fixed(word);
  put16(out, 0);
  put32(out, requestId);
  put16(out, storageId);
  putText(out, bounded(name, 18));
  setTotal(out, 10);
  return out;
}

bool startsWith(const std::uint8_t* p, std::size_t avail, const char* word) {
  std::size_t n = std::strlen(word);
  return avail >= n && std::memcmp(p, word, n) == 0;
}

std::string textAt(const std::uint8_t* p, std::size_t n, std::size_t limit = orv::handheld::wire::kMostText) {
  return std::string(reinterpret_cast<const char*>(p), std::min(n, limit));
}

// Where the greeting reply ends: just past its "~", or where another reply begins; 0 while it has not
// fully arrived.
std::size_t greetingEnd(const std::uint8_t* p, std::size_t avail) {
  std::size_t limit = kGreetingReplyPrefix + kGreetingTailLimit;
  for (std::size_t i = kGreetingReplyPrefix; i < avail && i < limit; ++i) {
    if (p[i] == '~') return i + 1;
    for (const char* word : kReplyWords) {
      std::size_t n = std::strlen(word);
      if (avail - i >= n && std::memcmp(p + i, word, n) == 0) return i;
    }
  }
  return avail >= limit ? limit : 0;
}

// Whether a reply could begin at p: a filler, an item while a listing arrives, or bytes that agree
// with the start of a reply word as far as they go.
bool couldBeginReply(const std::uint8_t* p, std::size_t avail, bool listing) {
  if (p[0] == kFiller || (listing && p[0] == 'i')) return true;
  for (const char* word : kReplyWords)
    if (std::memcmp(p, word, std::min(avail, std::strlen(word))) == 0) return true;
  return false;
}

// The bytes at the head that cannot begin any reply: they are dropped up to the next place where
// one could begin.
std::size_t unusable(const std::uint8_t* p, std::size_t avail, bool listing) {
  std::size_t n = 0;
  while (n < avail && !couldBeginReply(p + n, avail - n, listing)) ++n;
  return n;
}

// Up to eight bytes in hexadecimal, as a report of unreadable bytes shows them.
std::string showBytes(const std::uint8_t* p, std::size_t n) {
  std::string out;
  char hex[8];
  for (std::size_t i = 0; i < n && i < 8; ++i) {
    std::snprintf(hex, sizeof hex, "%s0x%02X", i ? " " : "", p[i]);
    out += hex;
  }
  return n > 8 ? out + " ..." : out;
}

std::string quoted(const char* word) { return std::string("\"") + word + "\""; }

// Reads the tagged fields of a write reply. A tag it does not know ends the reading (a later handheld
// may add fields); *whole is false only when a field's value runs past the end of the reply.
WriteFields parseWriteFields(const std::uint8_t* p, std::size_t length, bool* whole) {
  WriteFields f;
  *whole = false;
  std::size_t at = 0;
  while (at < length) {
    std::uint8_t tag = p[at++];
    std::size_t left = length - at;
    if (tag == 1 || tag == 2) {
      if (left < 4) break;
      std::uint32_t v = get32(p + at);
      at += 4;
      if (tag == 1) {
        f.hasSize = true;
        f.sizeBytes = v;
      } else {
        f.hasAttribute = true;
        f.attribute = v;
      }
    } else if (tag == 3) {
      if (left < 2) break;
      f.hasStorageId = true;
      f.storageId = get16(p + at);
      at += 2;
    } else if (tag == 4 || tag == 5) {
      if (left < 2) break;
      std::size_t n = get16(p + at);
      at += 2;
      if (n > length - at) break;
      if (n != 0) (tag == 4 ? f.name : f.text) = textAt(p + at, n);
      at += n;
    } else {
      *whole = true;
      return f;
    }
  }
  *whole = at == length;
  return f;
}

// ---- the framed replies: how each is taken once its total has arrived ----

void takeItem(const std::uint8_t* p, std::size_t total, ReplySink& sink, unsigned*) {
  WireItem item;
  item.storageId = get16(p + 3);
  item.sizeBytes = get32(p + 5);
  item.attribute = get32(p + 9);
  std::size_t nameLength = get16(p + 13);
  std::size_t textLength = 15 + nameLength + 2 <= total ? get16(p + 15 + nameLength) : 0;
  if (17 + nameLength + textLength > total) {
    sink.onUnreadable("an item of " + std::to_string(total) + " bytes whose name or text runs past its end");
    return;
  }
  item.name = textAt(p + 15, nameLength, nameLength);
  item.text = textAt(p + 17 + nameLength, textLength, textLength);
  item.endOfListing = item.sizeBytes == 0 && item.attribute == 0 && nameLength == 0 && textLength == 0 && total == 17;
  if (!item.endOfListing && nameLength == 0) {
    // Every track has a name: a nameless item is a damaged one, never a track to list.
    sink.onUnreadable("an item of " + std::to_string(item.sizeBytes) + " bytes without a name");
    return;
  }
  sink.onItem(item);
}

void takeDeleted(const std::uint8_t* p, std::size_t total, ReplySink& sink, unsigned*) {
  DeletedReply r;
  r.requestId = get32(p + 9);
  r.status = p[13];
  r.usedBytes = get32(p + 14);
  r.storageId = get16(p + 18);
  r.name = textAt(p + 20, total - 20, total - 20);
  sink.onDeleted(r);
}

void takeStorageList(const std::uint8_t* p, std::size_t total, ReplySink& sink, unsigned* next) {
  std::vector<WireStorage> storages;
  std::size_t at = 13;
  while (at + 12 <= total) {
    WireStorage s;
    s.storageId = get16(p + at);
    s.usedBytes = get32(p + at + 2);
    s.totalBytes = get32(p + at + 6);
    std::size_t nameLength = get16(p + at + 10);
    if (at + 12 + nameLength > total) break;
    s.name = textAt(p + at + 12, nameLength);
    storages.push_back(std::move(s));
    at += 12 + nameLength;
  }
  if (at != total) {
    // Records that do not fill the list exactly: what they say of the cards cannot be trusted.
    sink.onUnreadable("a storage list of " + std::to_string(total) + " bytes whose records do not fill it");
    return;
  }
  sink.onStorageList(storages);
  if (!storages.empty()) *next = kMsgPoll;
}

void takeWriteReply(const std::uint8_t* p, std::size_t total, ReplySink& sink, unsigned*) {
  WriteReply r;
  r.requestId = get32(p + 15);
  r.type = p[19];
  bool whole = false;
  r.fields = parseWriteFields(p + 20, total - 20, &whole);
  if (!whole) {
    sink.onUnreadable("a write reply of " + std::to_string(total) + " bytes whose fields do not fit it");
    return;
  }
  sink.onWriteReply(r);
}

void takeRenamed(const std::uint8_t* p, std::size_t total, ReplySink& sink, unsigned*) {
  RenamedReply r;
  r.requestId = get32(p + 9);
  r.status = p[13];
  if (r.status == 1 && total > 16) r.name = textAt(p + 16, total - 16);
  sink.onRenamed(r);
}

struct FramedReply {
  const char* word;
  bool whileListing;      // recognised only while a listing arrives
  std::size_t least;      // bytes waiting before it is recognised
  std::size_t fixedPart;  // least total that carries its fields; a smaller one is consumed unread
  void (*take)(const std::uint8_t* p, std::size_t total, ReplySink& sink, unsigned* next);
};

constexpr FramedReply kFramedReplies[] = {
    {"i", true, 17, 17, takeItem},
    {"Deleted", false, 9, 20, takeDeleted},
    {"StorageList", false, 13, 13, takeStorageList},
    {"WriteResponse", false, 15, 20, takeWriteReply},
    {"Renamed", false, 9, 14, takeRenamed},
};

}  // namespace

void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

Bytes greeting() { return fixed(kGreeting); }
Bytes keepAlive() { return fixed("StayReady   ~"); }
Bytes endTransfers() { return fixed("EndTransfers~"); }
Bytes goodbye() { return fixed("Goodbye!    ~"); }

Bytes sendItems(const std::vector<std::uint16_t>& storageIds) {
  Bytes out = fixed("SendItems");
  put16(out, 0);
  std::size_t n = std::min(storageIds.size(), kMaxListedStorages);
  for (std::size_t i = 0; i < n; ++i) put16(out, storageIds[i]);
  setTotal(out, 9);
  return out;
}

Bytes deleteItem(std::uint32_t requestId, std::uint16_t storageId, std::string_view name) {
  return namedOnStorage("DeleteItem", requestId, storageId, name);
}

Bytes writeItem(std::uint32_t requestId, std::uint32_t fileSize, std::uint16_t storageId, std::string_view name) {
  Bytes out = fixed("WriteItem");
  put16(out, 0);
  put32(out, requestId);
  put32(out, fileSize);
  put16(out, storageId);
  putText(out, bounded(name, 21));
  setTotal(out, 9);
  return out;
}

Bytes writeData(std::uint32_t requestId, std::uint32_t offset, const std::uint8_t* data, std::size_t length) {
  length = std::min(length, orv::handheld::wire::kMostBlockData);
  Bytes out = fixed("WriteData");
  out.reserve(23 + length);
  put16(out, 0);
  put32(out, requestId);
  put32(out, offset);
  put16(out, static_cast<std::uint16_t>(length));
  out.insert(out.end(), data, data + length);
  put16(out, 0);
  setTotal(out, 9);
  return out;
}

Bytes writeEnd(std::uint32_t requestId) {
  Bytes out = fixed("WriteEnd~");
  put32(out, requestId);
  return out;
}

Bytes renameCard(std::uint32_t requestId, std::uint16_t storageId, std::string_view name) {
  return namedOnStorage("RenameCard", requestId, storageId, name);
}

std::size_t ReplyParser::parse(const std::uint8_t* data, std::size_t length, ReplySink& sink, unsigned* next) {
  *next = kMsgNone;
  std::size_t pos = 0;
  if (skipping_ != 0) {
    std::size_t n = std::min(skipping_, length);
    skipping_ -= n;
    pos = n;
    if (skipping_ != 0) return pos;
  }

  // A framed reply: its 16-bit total follows the word. Answers how many bytes it needs (never fewer
  // than the bytes it took to recognise it, so a bad total cannot stall the parser), or 0 when it is
  // longer than the receive buffer can hold and is being skipped.
  enum class Frame { kWait, kSkipped, kReady };
  auto frame = [&](const std::uint8_t* p, std::size_t avail, const FramedReply& reply, std::size_t* total,
                   std::size_t* need) {
    *total = get16(p + std::strlen(reply.word));
    *need = std::max(*total, reply.least);
    if (*need > bufferLimit_) {
      std::size_t used = std::min(*need, avail);
      skipping_ = *need - used;
      *need = used;
      return Frame::kSkipped;
    }
    return avail < *need ? Frame::kWait : Frame::kReady;
  };

  bool consumed = true;
  while (pos < length && consumed && *next == kMsgNone) {
    const std::uint8_t* p = data + pos;
    const std::size_t avail = length - pos;
    std::size_t used = 0;
    const FramedReply* framed = nullptr;
    for (const FramedReply& reply : kFramedReplies)
      if (avail >= reply.least && startsWith(p, avail, reply.word) && (!reply.whileListing || sink.listing())) {
        framed = &reply;
        break;
      }

    if (p[0] == kFiller) {
      used = 1;
    } else if (framed) {
      std::size_t total = 0, need = 0;
      Frame f = frame(p, avail, *framed, &total, &need);
      if (f == Frame::kWait) break;
      used = need;
      const std::string what = (framed->word[1] ? "a " + quoted(framed->word) + " reply" : std::string("an item")) +
                               " of " + std::to_string(total) + " bytes, ";
      if (f == Frame::kSkipped) sink.onUnreadable(what + "longer than any reply can be");
      else if (total < framed->fixedPart) sink.onUnreadable(what + "too short for its fields");
      else framed->take(p, total, sink, next);
    } else if (avail >= kGreetingReplyPrefix && startsWith(p, avail, kGreetingReply)) {
      std::size_t end = greetingEnd(p, avail);
      if (end == 0) break;
      used = end;
      if (p[end - 1] == '~' || end < kGreetingReplyPrefix + kGreetingTailLimit) sink.onGreetingReply();
      else sink.onUnreadable("a greeting without its closing \"~\"");
    } else if (startsWith(p, avail, "ItemList~")) {
      used = 9;
      sink.onItemListStart();
      *next = kMsgPollListing;
    } else {
      // Unrecognised data: what cannot begin a reply goes; the start of a reply still arriving waits.
      used = unusable(p, avail, sink.listing());
      if (used != 0)
        sink.onUnreadable(std::to_string(used) + (used == 1 ? " byte" : " bytes") + " that begin no reply (" +
                          showBytes(p, used) + ")");
    }
    pos += used;
    consumed = used != 0;
  }
  return pos;
}

}  // namespace dockwyn::protocol
