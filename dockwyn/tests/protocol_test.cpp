/*
 * Checks both directions of the wire protocol byte by byte. Commands built by the protocol
 * functions are compared with literal bytes, and replies built by small helpers here are parsed
 * and compared as lines of text. Feed stands in for the receive loop: it adds bytes to a buffer,
 * runs the parser, removes what was consumed and keeps the rest for the next round. Recorder is
 * the sink the parser reports to, and its listing flag also steers the parser, since item replies
 * are recognised only while a listing is open. Many tests put a good "Renamed" reply behind
 * damaged bytes to show that parsing finds its place again.
 */
#include "protocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace dockwyn::protocol {
namespace {

Bytes raw(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}
Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- commands: golden wire bytes ----

TEST(WireCommands, FixedCommandsAreTheirExactTexts) {
  // The three short commands are padded with spaces before the "~" to 13 bytes, so the padding is
  // part of the text and must not be trimmed.
  EXPECT_EQ(greeting(), ascii("Tolvanexor Windows Plugin 1.0~SendStorages~"));
  EXPECT_EQ(greeting().size(), 43u);
  EXPECT_EQ(keepAlive(), ascii("StayReady   ~"));
  EXPECT_EQ(endTransfers(), ascii("EndTransfers~"));
  EXPECT_EQ(goodbye(), ascii("Goodbye!    ~"));
  for (const Bytes& b : {keepAlive(), endTransfers(), goodbye()}) EXPECT_EQ(b.size(), 13u);
}

TEST(WireCommands, FramedCommandsCarryBigEndianTotalsAndFields) {
  // The total counts the whole command, including the word and the total itself: 9 + 2 + two ids
  // of 2 bytes = 15, or 0x0F.
  EXPECT_EQ(sendItems({0x0102, 0x0A0B}), cat({ascii("SendItems"), raw({0x00, 0x0F, 0x01, 0x02, 0x0A, 0x0B})}));
  // One command carries at most 20 ids. Of these 25 the last five are left out, giving 11 + 40 =
  // 51 bytes, and the total must state the shortened length.
  std::vector<std::uint16_t> many(25);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<std::uint16_t>(i);
  Bytes listed = sendItems(many);
  EXPECT_EQ(listed.size(), 11u + 2 * 20);
  EXPECT_EQ(get16(listed.data() + 9), 51);

  // The name has no length of its own and runs to the end of the total: 10 + 2 + 4 + 2 + 5 = 23,
  // or 0x17.
  EXPECT_EQ(deleteItem(0x01020304, 0x0A0B, "x.mp3"),
            cat({ascii("DeleteItem"), raw({0x00, 0x17, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B}), ascii("x.mp3")}));
  EXPECT_EQ(writeItem(0x11223344, 10000, 7, "ACDC Live-Band.mp3"),
            cat({ascii("WriteItem"), raw({0x00, 0x27, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x27, 0x10, 0x00, 0x07}),
                 ascii("ACDC Live-Band.mp3")}));
  // Unlike its neighbours, this command has no total; the four bytes after the "~" are the request
  // id.
  EXPECT_EQ(writeEnd(0xA1B2C3D4), cat({ascii("WriteEnd~"), raw({0xA1, 0xB2, 0xC3, 0xD4})}));
  EXPECT_EQ(renameCard(5, 0x0102, "Mine"),
            cat({ascii("RenameCard"), raw({0x00, 0x16, 0x00, 0x00, 0x00, 0x05, 0x01, 0x02}), ascii("Mine")}));
}

TEST(WireCommands, DataBlocksCountTheirTrailingZerosInTheTotal) {
  const std::uint8_t data[3] = {0xAA, 0xBB, 0xCC};
  // Around the data stand 9 bytes of word, 2 of total, 4 of id, 4 of offset, 2 of length and 2
  // closing zeros, 23 in all. With 3 data bytes the total is 26, or 0x1A.
  EXPECT_EQ(writeData(0x01020304, 0x00001FD0, data, 3),
            cat({ascii("WriteData"), raw({0x00, 0x1A, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x1F, 0xD0, 0x00, 0x03, 0xAA,
                                          0xBB, 0xCC, 0x00, 0x00})}));
  // A 10000-byte file: full blocks of 4072 bytes and a last one of 1856.
  std::vector<std::uint8_t> file(10000, 0x5A);
  // With 23 bytes around the data, 4072 makes a block of 4095 and 1856 one of 1879.
  const std::size_t lengths[] = {4072, 4072, 1856};
  const std::size_t totals[] = {4095, 4095, 1879};
  std::size_t offset = 0;
  for (int i = 0; i < 3; ++i) {
    Bytes block = writeData(9, static_cast<std::uint32_t>(offset), file.data() + offset, lengths[i]);
    EXPECT_EQ(block.size(), totals[i]);
    // In a block the total is at byte 9, the offset in the file at 15 and the data length at 19.
    // The length counts the data alone, without the two closing zeros.
    EXPECT_EQ(get16(block.data() + 9), totals[i]);
    EXPECT_EQ(get32(block.data() + 15), offset);
    EXPECT_EQ(get16(block.data() + 19), lengths[i]);
    offset += lengths[i];
  }
  // The block is cut without an error, so a caller must advance by at most 4072 bytes itself or it
  // would skip part of the file.
  EXPECT_EQ(writeData(9, 0, file.data(), file.size()).size(), 4095u) << "a block never carries more than 4072 bytes";
}

// ---- replies ----

Bytes framed(std::string_view word, const Bytes& body) {
  // The total covers word, total field and body, as in the commands. It is held in 16 bits, so a
  // body that pushes it past 65535 would wrap.
  Bytes out = ascii(word);
  put16(out, static_cast<std::uint16_t>(word.size() + 2 + body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
// The fixed part takes 17 bytes: the letter, a 2-byte total, storage (2), size (4), attribute (4)
// and the two text lengths (2 each). The name length is at bytes 13 and 14, which a later test
// overwrites.
Bytes itemReply(std::uint16_t storage, std::uint32_t size, std::uint32_t attribute, std::string_view name,
                std::string_view text) {
  Bytes body;
  put16(body, storage);
  put32(body, size);
  put32(body, attribute);
  put16(body, static_cast<std::uint16_t>(name.size()));
  body.insert(body.end(), name.begin(), name.end());
  put16(body, static_cast<std::uint16_t>(text.size()));
  body.insert(body.end(), text.begin(), text.end());
  return framed("i", body);
}
// A listing ends with an item of size zero without name or text. A nameless item with a size is
// not an end but a damaged reply.
Bytes endItemReply(std::uint16_t storage) { return itemReply(storage, 0, 0, "", ""); }
// Each record takes 12 bytes plus its name, one straight after the other. No count is sent, so the
// records have to fill the total exactly.
Bytes storageListReply(const std::vector<WireStorage>& storages) {
  Bytes body;
  for (const WireStorage& s : storages) {
    put16(body, s.storageId);
    put32(body, s.usedBytes);
    put32(body, s.totalBytes);
    put16(body, static_cast<std::uint16_t>(s.name.size()));
    body.insert(body.end(), s.name.begin(), s.name.end());
  }
  return framed("StorageList", body);
}
// The fixed part is 7 + 2 + 4 + 1 + 4 + 2 = 20 bytes; the name has no length and takes what is
// left of the total.
Bytes deletedReplyBytes(std::uint32_t id, std::uint8_t status, std::uint32_t used, std::uint16_t storage,
                        std::string_view name) {
  Bytes body;
  put32(body, id);
  body.push_back(status);
  put32(body, used);
  put16(body, storage);
  body.insert(body.end(), name.begin(), name.end());
  return framed("Deleted", body);
}
// The fields follow 20 fixed bytes: the 13-letter word, the total, the id and the type. Replies
// without fields pass an empty list.
Bytes writeResponseBytes(std::uint32_t id, std::uint8_t type, const Bytes& fields) {
  Bytes body;
  put32(body, id);
  body.push_back(type);
  body.insert(body.end(), fields.begin(), fields.end());
  return framed("WriteResponse", body);
}
// Two zero bytes stand between the status and the name. They are not part of the name, which takes
// the rest of the total.
Bytes renamedBytes(std::uint32_t id, std::uint8_t status, std::string_view name) {
  Bytes body;
  put32(body, id);
  body.push_back(status);
  put16(body, 0);
  body.insert(body.end(), name.begin(), name.end());
  return framed("Renamed", body);
}

// Records every reply as a line and keeps the exchange state the way the device does.
class Recorder : public ReplySink {
 public:
  bool inListing = false;
  std::vector<std::string> events;
  std::vector<WireItem> items;
  std::vector<WriteReply> writes;

  // The parser asks this to decide whether an "i" begins an item. The flag is raised by
  // onItemListStart and lowered by the end item, so both handlers must keep it right for the
  // following bytes to be read correctly.
  bool listing() const override { return inListing; }
  void onItem(const WireItem& item) override {
    items.push_back(item);
    if (item.endOfListing) {
      inListing = false;
      events.push_back("end " + std::to_string(item.storageId));
    } else {
      events.push_back("item " + std::to_string(item.storageId) + " " + item.name + " " +
                       std::to_string(item.sizeBytes) + " " + std::to_string(item.attribute) + " [" + item.text + "]");
    }
  }
  void onDeleted(const DeletedReply& r) override {
    events.push_back("deleted " + std::to_string(r.requestId) + " " + std::to_string(r.status) + " " +
                     std::to_string(r.usedBytes) + " " + std::to_string(r.storageId) + " " + r.name);
  }
  void onGreetingReply() override { events.push_back("greeting"); }
  void onStorageList(const std::vector<WireStorage>& list) override {
    std::string e = "storages";
    for (const WireStorage& s : list)
      e += " " + std::to_string(s.storageId) + ":" + std::to_string(s.usedBytes) + "/" + std::to_string(s.totalBytes) +
           ":" + s.name;
    events.push_back(e);
  }
  void onItemListStart() override {
    inListing = true;
    events.push_back("itemlist");
  }
  void onWriteReply(const WriteReply& r) override {
    writes.push_back(r);
    events.push_back("write " + std::to_string(r.requestId) + " " + std::to_string(r.type) + " " + r.fields.name +
                     " [" + r.fields.text + "]");
  }
  void onRenamed(const RenamedReply& r) override {
    events.push_back("renamed " + std::to_string(r.requestId) + " " + std::to_string(r.status) + " " + r.name);
  }
  // One line for a run of unreadable bytes, however they arrived (whole or a byte at a time); the
  // reports themselves are kept apart.
  void onUnreadable(const std::string& what) override {
    // How a bad run is split into reports depends on how the bytes arrived, so the event line is
    // merged with the one before it. That lets whole and bytewise deliveries be compared for
    // equality.
    unreadable.push_back(what);
    if (events.empty() || events.back() != "unreadable") events.push_back("unreadable");
  }
  std::vector<std::string> unreadable;
};

// Delivers the bytes in the given pieces the way the poll does: read into the buffer (never beyond its
// limit), parse, keep what was not consumed. Fails when the parser stops making progress on a full buffer.
struct Feed {
  // Parser, sink and pending bytes belong to one stream and must be kept together. The tests that
  // set a smaller limit must give the parser the same one.
  ReplyParser parser;
  Recorder sink;
  Bytes pending;
  std::size_t limit = kReceiveMax;
  std::vector<unsigned> nexts;
  bool stalled = false;

  void drain() {
    // One call may leave further replies in the buffer, so parsing repeats until nothing is
    // consumed or nothing is left. What stays in pending is the start of a reply still arriving.
    for (;;) {
      unsigned next = kMsgNone;
      std::size_t used = parser.parse(pending.data(), pending.size(), sink, &next);
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
      if (next != kMsgNone) nexts.push_back(next);
      if (used == 0 || pending.empty()) break;
    }
  }
  void push(const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
      // One round takes no more than the free space, one read's worth and what is left of the
      // data. As n is above zero, room is zero when the buffer is full and the parser took nothing
      // from it, which would otherwise loop forever.
      std::size_t room = std::min({limit - pending.size(), kReceiveChunk, n});
      if (room == 0) {
        stalled = true;
        return;
      }
      pending.insert(pending.end(), data, data + room);
      data += room;
      n -= room;
      drain();
    }
  }
  void push(const Bytes& b) { push(b.data(), b.size()); }
};

// The fields of a write reply are a tag byte and a value: 3 is the storage (2 bytes), 1 the size
// (4 bytes), 4 the name and 5 the text, both with a 2-byte length in front.
Bytes transcript() {
  Bytes fields;
  fields.push_back(3);
  put16(fields, 2);
  fields.push_back(1);
  put32(fields, 10000);
  fields.push_back(4);
  put16(fields, 18);
  for (char c : std::string("ACDC Live-Band.mp3")) fields.push_back(static_cast<std::uint8_t>(c));
  fields.push_back(5);
  put16(fields, 4);
  for (char c : std::string("Live")) fields.push_back(static_cast<std::uint8_t>(c));
  // The mix is deliberate: a storage without a name, a filler byte between two items, an empty
  // listing, and write replies with and without fields.
  return cat({ascii("Tolvanexor for Palm 1.0~"), storageListReply({{1, 100, 5000, "Internal"}, {2, 0, 64000, ""}}),
              ascii("ItemList~"), itemReply(1, 4000, 7, "Music/one.mp3", ""), raw({0x03}),
              itemReply(1, 5000, 8, "two.mp3", "Two"), endItemReply(1), ascii("ItemList~"), endItemReply(2),
              deletedReplyBytes(77, 1, 1000, 1, "two.mp3"), writeResponseBytes(78, 4, {}),
              writeResponseBytes(78, 0, fields), renamedBytes(79, 1, "Mine")});
}

TEST(ReplyParser, TranscriptParsesToEveryReplyInOrder) {
  Feed f;
  f.push(transcript());
  EXPECT_FALSE(f.stalled);
  EXPECT_TRUE(f.pending.empty());
  const std::vector<std::string> expected = {
      "greeting",
      "storages 1:100/5000:Internal 2:0/64000:",
      "itemlist",
      "item 1 Music/one.mp3 4000 7 []",
      "item 1 two.mp3 5000 8 [Two]",
      "end 1",
      "itemlist",
      "end 2",
      "deleted 77 1 1000 1 two.mp3",
      "write 78 4  []",
      "write 78 0 ACDC Live-Band.mp3 [Live]",
      "renamed 79 1 Mine",
  };
  EXPECT_EQ(f.sink.events, expected);
  // The greeting and storage list together ask for one ordinary poll, and the two listings for one
  // listing poll each. Calls that leave next at kMsgNone are not recorded.
  EXPECT_EQ(f.nexts, (std::vector<unsigned>{kMsgPoll, kMsgPollListing, kMsgPollListing}));
  ASSERT_EQ(f.sink.writes.size(), 2u);
  const WriteFields& w = f.sink.writes[1].fields;
  // The transcript sends no attribute tag, so its flag must stay false; a zero value alone could
  // not tell "absent" from "zero".
  EXPECT_TRUE(w.hasSize && w.hasStorageId && !w.hasAttribute);
  EXPECT_EQ(w.sizeBytes, 10000u);
  EXPECT_EQ(w.storageId, 2);
}

TEST(ReplyParser, EveryTwoWaySplitParsesToTheSameState) {
  Bytes all = transcript();
  Feed whole;
  whole.push(all);
  // The cuts run from 1 to size - 1, so both parts hold at least one byte and each boundary inside
  // the transcript is tried, including those within words, totals and numbers.
  for (std::size_t cut = 1; cut < all.size(); ++cut) {
    Feed f;
    f.push(all.data(), cut);
    f.push(all.data() + cut, all.size() - cut);
    ASSERT_EQ(f.sink.events, whole.sink.events) << "split at " << cut;
    ASSERT_TRUE(f.pending.empty()) << "split at " << cut;
    ASSERT_EQ(f.sink.inListing, whole.sink.inListing);
  }
}

TEST(ReplyParser, ListingLongerThanOneReadKeepsEveryItem) {
  Bytes listing = ascii("ItemList~");
  for (int i = 0; i < 70; ++i)
    listing =
        cat({listing, itemReply(1, static_cast<std::uint32_t>(1000 + i), 0,
                                "Some Fairly Long Track Title Number " + std::to_string(i) + " - Artist.mp3", "")});
  listing = cat({listing, endItemReply(1)});
  // The items take 67 or 68 bytes each, about 4.7 KB together. This check keeps the test
  // meaningful: if the read size grew past half of that, the listing would no longer need three
  // reads.
  ASSERT_GT(listing.size(), 2 * kReceiveChunk);
  Feed f;
  f.push(listing);
  // The 70 items and the one that ends the listing. The sizes count up from 1000, so a lost,
  // doubled or swapped item shows.
  ASSERT_EQ(f.sink.items.size(), 71u);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(f.sink.items[i].sizeBytes, 1000u + i);
  EXPECT_TRUE(f.sink.items.back().endOfListing);
  EXPECT_FALSE(f.sink.inListing);
}

TEST(ReplyParser, FillerBytesAreSkippedOneByOne) {
  Feed f;
  f.push(cat({raw({0x03, 0x03, 0x03}), deletedReplyBytes(5, 1, 9, 1, "a.mp3")}));
  // Filler leaves no "unreadable" event, unlike other bytes that begin no reply.
  EXPECT_EQ(f.sink.events, (std::vector<std::string>{"deleted 5 1 9 1 a.mp3"}));
}

TEST(ReplyParser, BytesThatCannotBeginAReplyNeverHoldBackTheOnesBehind) {
  struct Case {
    const char* what;
    Bytes junk;
  } cases[] = {
      {"one stray byte", raw({0x7F})},
      {"sixty bytes", Bytes(60, 'z')},
      {"sixty-one bytes", Bytes(61, 'z')},
      {"a reply word gone wrong", ascii("Deleteq")},
      {"an item outside a listing", itemReply(1, 2, 3, "x", "")},
  };
  for (const Case& c : cases) {
    ReplyParser parser;
    Recorder sink;
    Bytes input = cat({c.junk, renamedBytes(8, 1, "Card")});
    unsigned next;
    // A single call must take both the junk and the reply behind it. If it stopped after the junk,
    // the result would be smaller than the input.
    EXPECT_EQ(parser.parse(input.data(), input.size(), sink, &next), input.size()) << c.what;
    EXPECT_EQ(sink.events, (std::vector<std::string>{"unreadable", "renamed 8 1 Card"})) << c.what;
  }
}

TEST(ReplyParser, TheStartOfAReplyStillArrivingWaits) {
  // Zero consumed tells the caller to keep the bytes and call again with more. "Deleted" is a
  // complete word but its total has not come, and a lone "W" may still become "WriteResponse".
  for (const Bytes& head : {ascii("Del"), ascii("StorageLi"), ascii("Deleted"), ascii("Tolvanexor for"), raw({'W'})}) {
    ReplyParser parser;
    Recorder sink;
    unsigned next;
    EXPECT_EQ(parser.parse(head.data(), head.size(), sink, &next), 0u) << std::string(head.begin(), head.end());
  }
  ReplyParser parser;  // an item's first bytes wait only while a listing arrives
  Recorder sink;
  sink.inListing = true;
  Bytes part = itemReply(1, 2, 3, "x", "");
  // Ten of the 18 bytes: the total has arrived, but not the fields it promises.
  part.resize(10);
  unsigned next;
  EXPECT_EQ(parser.parse(part.data(), part.size(), sink, &next), 0u);
}

// Damaged replies kept as files: each arrives whole and one byte at a time, and gives its events.
TEST(ReplyParser, DamagedReplyFixtures) {
  namespace fs = std::filesystem;
  int cases = 0;
  // Each .bin file is paired with an .events file of the same name, one expected event a line. If
  // that file is missing, the expected list is empty.
  for (const auto& entry : fs::directory_iterator(DOCKWYN_REPLY_FIXTURES)) {
    if (entry.path().extension() != ".bin") continue;
    ++cases;
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::path eventsPath = entry.path();
    eventsPath.replace_extension(".events");
    std::ifstream ev(eventsPath);
    std::vector<std::string> expected;
    for (std::string line; std::getline(ev, line);) expected.push_back(line);
    const std::string name = entry.path().filename().string();

    Feed whole;
    whole.push(input);
    EXPECT_EQ(whole.sink.events, expected) << name;
    EXPECT_TRUE(whole.pending.empty()) << name;
    Feed bytewise;
    // Parsing runs after each byte, so the parser meets each unfinished state of the damaged
    // reply. The events match the whole delivery because Recorder merges neighbouring unreadable
    // reports.
    for (std::uint8_t b : input) bytewise.push(&b, 1);
    EXPECT_EQ(bytewise.sink.events, expected) << name << ", one byte at a time";
    EXPECT_TRUE(bytewise.pending.empty()) << name << ", one byte at a time";
  }
  // Without this, a directory holding no .bin files would pass with nothing tested.
  EXPECT_GT(cases, 0);
}

TEST(ReplyParser, ItemsAreRecognisedOnlyWhileListing) {
  ReplyParser parser;
  Recorder sink;
  Bytes item = itemReply(1, 10, 0, "x", "");
  unsigned next;
  // The same bytes go through the same parser twice, and the sink's flag alone decides between
  // dropping them and taking an item. They are consumed either way.
  EXPECT_EQ(parser.parse(item.data(), item.size(), sink, &next), item.size()) << "dropped";
  EXPECT_TRUE(sink.items.empty());
  sink.inListing = true;
  EXPECT_EQ(parser.parse(item.data(), item.size(), sink, &next), item.size());
  EXPECT_EQ(sink.items.size(), 1u);
}

TEST(ReplyParser, ItemNameLongerThanTheStoredFieldArrivesWhole) {
  std::string longName(400, 'n');
  Feed f;
  f.push(cat({ascii("ItemList~"), itemReply(1, 10, 0, longName, "t"), endItemReply(1)}));
  ASSERT_EQ(f.sink.items.size(), 2u);
  // The parser does not shorten names; cutting to the stored field is left to StorageItem::make.
  EXPECT_EQ(f.sink.items[0].name, longName);
  EXPECT_EQ(f.sink.items[0].text, "t");
}

TEST(ReplyParser, ReplyLongerThanTheReceiveBufferIsSkippedAndTheNextOneTaken) {
  Bytes huge = ascii("StorageList");
  // The total includes the word and itself, so resizing to 60000 puts the rename exactly where the
  // skip has to end. Skipping one byte too many or too few would lose it or add a wrong report.
  put16(huge, 60000);
  huge.resize(60000, 0x41);
  Feed f;
  f.push(cat({huge, renamedBytes(3, 1, "Card A")}));
  EXPECT_FALSE(f.stalled);
  EXPECT_EQ(f.sink.events, (std::vector<std::string>{"unreadable", "renamed 3 1 Card A"}));
  EXPECT_EQ(f.sink.unreadable.front(), "a \"StorageList\" reply of 60000 bytes, longer than any reply can be");
  EXPECT_TRUE(f.pending.empty());
}

TEST(ReplyParser, GreetingReplyWithoutTildeDoesNotHoldUpTheStorageList) {
  Feed f;
  // With no "~", the greeting has to end where the word "StorageList" begins, or the list would be
  // swallowed as part of its text.
  f.push(cat({ascii("Tolvanexor for Palm 1.0"), storageListReply({{4, 1, 2, "C"}})}));
  EXPECT_EQ(f.sink.events, (std::vector<std::string>{"greeting", "storages 4:1/2:C"}));
  EXPECT_EQ(f.nexts, std::vector<unsigned>{kMsgPoll});

  Feed g;  // a tail that never ends is cut at its limit and parsing goes on
  g.push(cat({ascii("Tolvanexor for Palm "), Bytes(200, 'v'), renamedBytes(1, 0, "")}));
  EXPECT_FALSE(g.stalled);
  // Just the first event and report are checked, not how the rest of the long tail is divided up.
  EXPECT_EQ(g.sink.events.front(), "unreadable");
  EXPECT_EQ(g.sink.unreadable.front(), "a greeting without its closing \"~\"");
}

TEST(ReplyParser, GreetingReplyWaitsForItsTilde) {
  ReplyParser parser;
  Recorder sink;
  Bytes partial = ascii("Tolvanexor for Palm 1.");
  unsigned next;
  // Nothing is consumed or remembered for the caller, so the next call gets the greeting from its
  // first byte again.
  EXPECT_EQ(parser.parse(partial.data(), partial.size(), sink, &next), 0u);
  Bytes whole = ascii("Tolvanexor for Palm 1.0~");
  EXPECT_EQ(parser.parse(whole.data(), whole.size(), sink, &next), whole.size());
  EXPECT_EQ(sink.events, std::vector<std::string>{"greeting"});
}

TEST(ReplyParser, TotalsSmallerThanTheFixedPartAreConsumedWithoutReadingBeyond) {
  // The column least is the word plus its 2-byte total, for example 7 + 2 = 9 for "Deleted". That
  // much is consumed even when the total says 0, since stepping by the stated total would make no
  // progress.
  struct Case {
    const char* word;
    std::size_t least;
    std::size_t fields;  // the least total that holds the reply's fields
  } cases[] = {{"Deleted", 9, 20}, {"StorageList", 13, 13}, {"WriteResponse", 15, 20}, {"Renamed", 9, 14}};
  for (const Case& c : cases) {
    for (std::uint16_t total : {0, 1, 5, 12, 14}) {
      // A total that covers the fields is no error of this kind: 14 is skipped for "Renamed" and
      // "StorageList" but tried for the other two.
      if (total >= c.fields) continue;
      Bytes bad = ascii(c.word);
      put16(bad, total);
      while (bad.size() < std::max<std::size_t>(total, c.least)) bad.push_back(0);
      Feed f;
      f.push(cat({bad, renamedBytes(42, 1, "Ok")}));
      ASSERT_FALSE(f.stalled);
      ASSERT_FALSE(f.sink.events.empty()) << c.word << " " << total;
      EXPECT_EQ(f.sink.events, (std::vector<std::string>{"unreadable", "renamed 42 1 Ok"})) << c.word << " " << total;
      EXPECT_EQ(f.sink.unreadable.front(), std::string("a \"") + c.word + "\" reply of " + std::to_string(total) +
                                               " bytes, too short for its fields");
    }
  }
  Feed items;  // an item whose lengths overrun its total is consumed and not taken
  Bytes item = itemReply(1, 5, 0, "abc", "");
  // Byte 14 is the low half of the name length, so the name claims 200 bytes in an item of 17 + 3
  // = 20. The stated total still holds, which is why the end item behind it is found.
  item[14] = 200;  // name length beyond the total
  items.sink.inListing = true;
  items.push(cat({item, endItemReply(1)}));
  EXPECT_EQ(items.sink.events, (std::vector<std::string>{"unreadable", "end 1"}));
  EXPECT_EQ(items.sink.unreadable,
            std::vector<std::string>{"an item of 20 bytes whose name or text runs past its end"});
}

TEST(ReplyParser, WriteReplyFieldsComeInAnyOrderAndStopAtTheFirstBadOne) {
  // Checks for each input that one write reply came through and nothing was reported, so an
  // unknown tag does not make the reply unreadable.
  auto parse = [](const Bytes& fields) {
    Feed f;
    f.push(writeResponseBytes(1, 0, fields));
    EXPECT_EQ(f.sink.writes.size(), 1u);
    EXPECT_TRUE(f.sink.unreadable.empty());
    return f.sink.writes.empty() ? WriteFields{} : f.sink.writes[0].fields;
  };
  // Read as text (tag 5, length 2) "hi", attribute (tag 2) 9, and name (tag 4, length 1) "n". The
  // size tag is absent.
  Bytes reordered = raw({5, 0, 2, 'h', 'i', 2, 0, 0, 0, 9, 4, 0, 1, 'n'});
  WriteFields w = parse(reordered);
  EXPECT_EQ(w.text, "hi");
  EXPECT_EQ(w.attribute, 9u);
  EXPECT_EQ(w.name, "n");
  EXPECT_FALSE(w.hasSize);

  // The size bytes 0, 0, 1, 0 give 256. A tag of unknown meaning has an unknown length, so the
  // attribute behind it cannot be located and stays unset.
  w = parse(raw({1, 0, 0, 1, 0, 9, 2, 0, 0, 0, 1}));  // unknown tag 9 ends the reading
  EXPECT_EQ(w.sizeBytes, 256u);
  EXPECT_FALSE(w.hasAttribute);

  // The length 0x012C is 300 and all 300 bytes are present, so the field is valid and its name is
  // cut to 255.
  Bytes longName = raw({4, 0x01, 0x2C});
  longName.resize(3 + 300, 'q');
  w = parse(longName);
  EXPECT_EQ(w.name.size(), 255u);
}

// A reply whose fields run past its end, or that says what no track can be, is reported and never
// taken as data; the reply behind it is taken.
TEST(ReplyParser, RepliesThatFailTheirChecksAreReportedNotTaken) {
  Bytes nameless = itemReply(1, 15073280, 0, "", "");
  // One record makes 13 + 12 + 2 = 27 bytes, and the extra "x" makes 28. Byte 12 is the low half
  // of the total and is raised to match, so the fault lies in the records and not in the frame.
  Bytes listRecords = storageListReply({{1, 0, 100, "SD"}});
  listRecords.push_back('x');  // a byte no record fills
  listRecords[12] = static_cast<std::uint8_t>(listRecords.size());
  struct Case {
    const char* what;
    Bytes reply;
    bool listing;
    std::string report;
  } cases[] = {
      {"a name past the end of a write reply", writeResponseBytes(1, 0, raw({4, 0, 9, 'a', 'b'})), false,
       "a write reply of 25 bytes whose fields do not fit it"},
      {"a size cut short in a write reply", writeResponseBytes(1, 0, raw({1, 0, 0})), false,
       "a write reply of 23 bytes whose fields do not fit it"},
      {"an item without a name", nameless, true, "an item of 15073280 bytes without a name"},
      {"a storage list its records do not fill", listRecords, false,
       "a storage list of 28 bytes whose records do not fill it"},
  };
  for (const Case& c : cases) {
    Feed f;
    // Set before the push, since the nameless item is recognised as an item only during a listing.
    // The rename behind it is taken in both modes.
    f.sink.inListing = c.listing;
    f.push(cat({c.reply, renamedBytes(42, 1, "Ok")}));
    EXPECT_EQ(f.sink.events, (std::vector<std::string>{"unreadable", "renamed 42 1 Ok"})) << c.what;
    EXPECT_EQ(f.sink.unreadable, std::vector<std::string>{c.report}) << c.what;
    EXPECT_TRUE(f.sink.items.empty() && f.sink.writes.empty()) << c.what;
  }
  Feed junk;
  junk.push(cat({raw({0xD3, 0xF4, 0x01}), renamedBytes(42, 1, "Ok")}));
  // The report gives the count and the bytes in hex, and the three bytes come as one report.
  EXPECT_EQ(junk.sink.unreadable, std::vector<std::string>{"3 bytes that begin no reply (0xD3 0xF4 0x01)"});
}

TEST(ReplyParser, RandomBytesNeverCrashOrStall) {
  // The seed is fixed, so a failing round number leads to the same input on the next run.
  std::mt19937 rng(1234);
  const Bytes pieces[] = {
      transcript(),           ascii("ItemList~"), itemReply(1, 2, 3, "x", "y"),  ascii("Deleted"), ascii("StorageList"),
      ascii("WriteResponse"), ascii("Renamed"),   ascii("Tolvanexor for Palm "), raw({0x03})};
  for (int round = 0; round < 3000; ++round) {
    Bytes input;
    int parts = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < parts; ++i) {
      if (rng() % 2) {
        const Bytes& p = pieces[rng() % std::size(pieces)];
        // Takes a random slice, possibly empty, of a valid piece. Replies thus begin or break off
        // in the middle, which pure noise would seldom produce.
        std::size_t from = rng() % p.size(), to = from + rng() % (p.size() - from + 1);
        input.insert(input.end(), p.begin() + static_cast<std::ptrdiff_t>(from),
                     p.begin() + static_cast<std::ptrdiff_t>(to));
      } else {
        std::size_t n = rng() % 300;
        // About a quarter of the bytes are forced to 0xFF, which makes very large totals and
        // lengths common.
        for (std::size_t k = 0; k < n; ++k) input.push_back(static_cast<std::uint8_t>(rng() % 4 == 0 ? 0xFF : rng()));
      }
    }
    Feed f;
    f.limit = 4096;
    // Parser and buffer need the same limit: a parser that waits for a reply larger than the
    // buffer can hold would stall the feed.
    f.parser = ReplyParser(f.limit);
    f.sink.inListing = rng() % 2 != 0;
    std::size_t at = 0;
    while (at < input.size()) {
      std::size_t n = std::min<std::size_t>(1 + rng() % 700, input.size() - at);
      f.push(input.data() + at, n);
      at += n;
    }
    // Stalling means a full buffer from which nothing was consumed. Bytes may be left over at the
    // end, as the input can break off inside a reply, but no more than the limit.
    ASSERT_FALSE(f.stalled) << "round " << round;
    ASSERT_LE(f.pending.size(), f.limit);
  }
}

}  // namespace
}  // namespace dockwyn::protocol
