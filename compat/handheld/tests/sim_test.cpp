#include "compat/handheld/sim.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "compat/base/codepage.h"
#include "sim_fixture.h"
#include "testsupport/at_open.h"
#include "testsupport/program_run.h"

#include <fstream>
#include <random>
#include <sstream>

namespace orv::handheld {
namespace {

using namespace orv::handheld::test;

TEST_F(SimTest, GreetingIsAnsweredWithTheReplyAndTheStorageList) {
  auto replies = send(bytesOf("Tolvanexor Windows Plugin 1.0~SendStorages~"));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0], bytesOf("Tolvanexor for Palm 1.0~"));
  Bytes expected = bytesOf("StorageList");
  put16(expected, 13 + 12 + 7);
  put16(expected, 1);
  put32(expected, 0);
  put32(expected, 64u * 1024 * 1024);
  put16(expected, 7);
  for (char c : std::string("SD Card")) expected.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(replies[1], expected);
  EXPECT_TRUE(sim->violations().empty());
}

TEST_F(SimTest, WriteInBlocksArrivesWithExactlyTheWrittenBytes) {
  Bytes data(10000);
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  auto replies = send(framed("WriteItem", withName({0x42, 10000}, 1, "Song-Band.mp3")));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0][19], 4) << "accepted, go on";
  for (std::size_t at = 0; at < data.size(); at += 4072) {
    Bytes part(data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + 4072, data.size())));
    EXPECT_TRUE(send(block(0x42, static_cast<std::uint32_t>(at), part)).empty());
  }
  replies = send(endBlock(0x42));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0][19], 0) << "written";
  EXPECT_EQ(contents(sim->cardFolder(1) / "Song-Band.mp3"), std::string(data.begin(), data.end()));
  EXPECT_TRUE(sim->violations().empty());
}

// The size a done write's last reply gives, spoiled as asked: left out, 0, or one byte less; the reply
// stays well formed (its total counts its bytes) and the track is kept whole.
TEST_F(SimTest, TheSizeOfADoneWriteIsSpoiledAsAsked) {
  struct Case {
    const char* how;
    std::size_t length;     // of the whole reply
    std::uint8_t firstTag;  // of its fields
    std::uint32_t size;     // given, when it is
  } cases[] = {{"", 44, 1, 10}, {"nosize", 39, 3, 0}, {"zerosize", 44, 1, 0}, {"othersize", 44, 1, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.how ? c.how : "as stored");
    sim.reset();
    fs::remove_all(folder);
    SimOptions o;
    o.folder = folder;
    if (*c.how) o.spoil = {{"WriteResponse", c.how, 0}};
    sim = std::make_unique<HandheldSim>(o);
    ASSERT_EQ(send(framed("WriteItem", withName({0x42, 10}, 1, "Song-Band.mp3"))).size(), 1u);
    send(block(0x42, 0, bytesOf("0123456789")));
    auto replies = send(endBlock(0x42));
    ASSERT_EQ(replies.size(), 1u);
    const Bytes& r = replies[0];
    ASSERT_EQ(r.size(), c.length);
    EXPECT_EQ((r[13] << 8) | r[14], static_cast<int>(c.length)) << "the total";
    EXPECT_EQ(r[19], 0) << "done";
    EXPECT_EQ(r[20], c.firstTag);
    if (c.firstTag == 1) {
      EXPECT_EQ((std::uint32_t{r[21]} << 24) | (r[22] << 16) | (r[23] << 8) | r[24], c.size);
    }
    EXPECT_EQ(contents(sim->cardFolder(1) / "Song-Band.mp3"), "0123456789");
    EXPECT_TRUE(sim->violations().empty());
  }
}

// A handheld that falls silent answers the command named and then nothing, until a new connection.
TEST_F(SimTest, AHandheldThatFallsSilentAnswersNothingMore) {
  SimOptions o;
  o.folder = folder;
  o.silentAfter = "Greeting";
  sim = std::make_unique<HandheldSim>(o);
  const Bytes greeting = bytesOf("Tolvanexor Windows Plugin 1.0~SendStorages~");
  for (int connection = 0; connection < 2; ++connection) {
    auto replies = send(greeting);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], bytesOf("Tolvanexor for Palm 1.0~"));
    EXPECT_TRUE(send(greeting).empty());
    EXPECT_TRUE(send(framed("RenameCard", withName({0x42}, 1, "Music"))).empty());
    sim->resetConnection();
  }
  EXPECT_EQ(sim->cardName(1), "SD Card");
}

// A handheld may fall silent partway through its answer: only the first replies of it go out.
TEST_F(SimTest, AHandheldFallsSilentPartwayThroughItsListing) {
  SimOptions o;
  o.folder = folder;
  o.silentAfter = "SendItems";
  o.silentAfterReplies = 3;
  sim = std::make_unique<HandheldSim>(o);
  for (const char* track : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) std::ofstream(sim->cardFolder(1) / track) << track;
  Bytes listing = bytesOf("SendItems");
  put16(listing, 13);
  put16(listing, 1);
  auto replies = send(listing);
  ASSERT_EQ(replies.size(), 3u) << "the start of the listing and two of its four items";
  EXPECT_EQ(replies[0], bytesOf("ItemList~"));
  EXPECT_EQ(replies[1][0], 'i');
  EXPECT_EQ(replies[2][0], 'i');
  EXPECT_TRUE(send(listing).empty());
  sim->resetConnection();
  EXPECT_EQ(send(listing).size(), 3u) << "a new connection answers again, and falls silent again";
}

// What the plug-in sends is read within its own bounds: a write takes no more bytes than it announced
// (the card gave it room for that many), and a delete of a name no track could have is answered with a
// reply whose total still counts its bytes.
TEST_F(SimTest, CommandsBeyondTheirBoundsAreRefusedAndAnsweredWellFormed) {
  auto replies = send(framed("WriteItem", withName({0x42, 10}, 1, "Song-Band.mp3")));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0][19], 4);
  replies = send(block(0x42, 0, Bytes(4000, 'x')));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0][19], kRefusedNoRoom) << "refused: the card gave it room for 10 bytes";
  EXPECT_TRUE(fs::is_empty(sim->cardFolder(1))) << "nothing of it is stored";
  ASSERT_EQ(sim->violations().size(), 1u);
  EXPECT_EQ(sim->violations()[0], "WriteData: more bytes than announced");

  const std::string longName(0xFFFF - 18, 'n');
  replies = send(framed("DeleteItem", withName({7}, 1, longName)));
  ASSERT_EQ(replies.size(), 1u);
  const Bytes& r = replies[0];
  EXPECT_EQ(static_cast<std::size_t>((r[7] << 8) | r[8]), r.size()) << "the total counts the reply's bytes";
  EXPECT_EQ(r[13], 0) << "not deleted";
  EXPECT_LE(sim->commands().back().size(), 300u) << "what is recorded of a command is bounded";
}

TEST_F(SimTest, FaultyMessagesAreRecorded) {
  send(framed("WriteItem", withName({1, 10}, 1, "a.mp3")));
  Bytes bad = block(1, 4, Bytes(3, 'x'));  // wrong offset
  send(bad);
  Bytes noZeros = block(1, 3, Bytes(2, 'y'));
  noZeros[noZeros.size() - 1] = 1;
  send(noZeros);
  send(block(9, 5, Bytes(1, 'z')));  // unknown request
  auto v = sim->violations();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_NE(v[0].find("offset"), std::string::npos);
  EXPECT_NE(v[1].find("trailing"), std::string::npos);
  EXPECT_NE(v[2].find("no write"), std::string::npos);
}

// A delete takes a track, a regular file of the card of exactly that name, and nothing else: no folder and
// no link of the user's (no track, and never listed as one), whose delete is refused.
TEST_F(SimTest, DeleteMatchesExactNamesAndRefusesUnsafeOnes) {
  const fs::path card = sim->cardFolder(1);
  std::ofstream(card / "one.mp3") << "1";
  std::ofstream(card / "one.mp3.bak") << "22";
  fs::create_directory(card / "folder.mp3");
  fs::create_symlink("one.mp3.bak", card / "link.mp3");
  for (const char* name : {"one", "../one.mp3", "one.mp3"}) send(framed("DeleteItem", withName({5}, 1, name)));
  EXPECT_FALSE(fs::exists(card / "one.mp3"));
  EXPECT_TRUE(fs::exists(card / "one.mp3.bak"));
  for (const char* name : {"folder.mp3", "link.mp3"}) {
    const auto replies = send(framed("DeleteItem", withName({6}, 1, name)));
    ASSERT_EQ(replies.size(), 1u) << name;
    EXPECT_EQ(replies[0][13], 0) << name << ": refused";
  }
  EXPECT_TRUE(fs::is_directory(card / "folder.mp3"));
  EXPECT_TRUE(fs::is_symlink(card / "link.mp3"));
  EXPECT_FALSE(isSafeTrackName("a/b"));
  EXPECT_FALSE(isSafeTrackName(".."));
  EXPECT_TRUE(isSafeTrackName("ACDC Live-Band.mp3"));
}

TEST_F(SimTest, CancelledWriteLeavesNothingBehind) {
  send(framed("WriteItem", withName({3, 5000}, 1, "c.mp3")));
  send(block(3, 0, Bytes(100, 'c')));
  EXPECT_TRUE(send(endBlock(3)).empty());
  EXPECT_TRUE(fs::is_empty(sim->cardFolder(1)));
  EXPECT_EQ(sim->commands().back(), "WriteEnd cancel");
}

// Only what a simulator's broken-off write left goes: regular files of the partial files' names; tracks, a
// file of another name and a link stay.
TEST_F(SimTest, StalePartialFilesGoAtStartUpAndTracksStay) {
  const fs::path card = sim->cardFolder(1);
  std::ofstream(card / ".partial-0000abcd", std::ios::binary) << std::string(5000, 'p');
  std::ofstream(card / ".partial-4242-7", std::ios::binary) << std::string(5000, 'p');
  std::ofstream(card / "kept.mp3", std::ios::binary) << "kept";
  std::ofstream(card / ".partial-notes.txt", std::ios::binary) << "the user's";
  fs::create_symlink("kept.mp3", card / ".partial-0000beef");
  SimOptions o;
  o.folder = folder;
  sim.reset();
  sim = std::make_unique<HandheldSim>(o);  // the handheld starts again after a broken write
  EXPECT_EQ(sim->refusal(), "");
  EXPECT_FALSE(fs::exists(card / ".partial-0000abcd"));
  EXPECT_FALSE(fs::exists(card / ".partial-4242-7"));
  EXPECT_EQ(contents(card / "kept.mp3"), "kept");
  EXPECT_EQ(contents(card / ".partial-notes.txt"), "the user's");
  EXPECT_TRUE(fs::is_symlink(card / ".partial-0000beef"));
}

// A second simulator on a card folder one serves is refused, naming the folder, and takes nothing there:
// the first's partial file stays.
TEST_F(SimTest, ASecondSimulatorOnTheCardsIsRefused) {
  send(framed("WriteItem", withName({3, 5000}, 1, "c.mp3")));
  send(block(3, 0, Bytes(100, 'c')));
  std::vector<fs::path> partials;
  for (const auto& e : fs::directory_iterator(sim->cardFolder(1))) partials.push_back(e.path());
  ASSERT_EQ(partials.size(), 1u);
  SimOptions o;
  o.folder = folder;
  HandheldSim second(o);
  EXPECT_EQ(second.refusal(), "another handheld-sim serves the card folder " + sim->cardFolder(1).string() +
                                  " (stop that one first, or give this one another --folder)");
  std::string error;
  EXPECT_FALSE(second.listen((folder / "second.sock").string(), &error));
  EXPECT_EQ(error, second.refusal());
  EXPECT_EQ(contents(partials[0]), std::string(100, 'c'));
}

TEST_F(SimTest, APartialFileIsNeverUsedSpace) {
  std::ofstream(sim->cardFolder(1) / "kept.mp3", std::ios::binary) << "kept";
  auto usedBytes = [&] {
    auto replies = send(bytesOf("SendStorages~"));
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? 0u
                           : (std::uint32_t{replies[0][15]} << 24) | (std::uint32_t{replies[0][16]} << 16) |
                                 (std::uint32_t{replies[0][17]} << 8) | replies[0][18];
  };
  EXPECT_EQ(usedBytes(), 4u);
  send(framed("WriteItem", withName({6, 5000}, 1, "w.mp3")));
  send(block(6, 0, Bytes(3000, 'w')));
  EXPECT_EQ(usedBytes(), 4u) << "a write under way";
  bool close = false;
  Bytes goodbye = bytesOf("Goodbye!    ~");
  sim->receive(goodbye.data(), goodbye.size(), &close);  // the plug-in leaves in the middle of the write
  EXPECT_EQ(usedBytes(), 4u) << "a write broken off";
}

TEST_F(SimTest, WritesThatWouldOverfillTheCardOrReplaceATrackAreRefused) {
  SimOptions o;
  o.folder = folder;
  o.cards = {{1, "Small", 1000}};
  sim = std::make_unique<HandheldSim>(o);
  std::ofstream(sim->cardFolder(1) / "old.mp3", std::ios::binary) << std::string(600, 'o');
  struct Case {
    const char* name;
    std::uint32_t size;
    int type;  // of the reply: 4 accepted, or the refusal's
  } cases[] = {{"new.mp3", 401, kRefusedNoRoom},
               {"old.mp3", 10, kRefusedNameTaken},
               {"OLD.mp3", 10, kRefusedNameTaken},
               {"new.mp3", 400, 4}};
  std::uint32_t id = 20;
  for (const Case& c : cases) {
    auto replies = send(framed("WriteItem", withName({++id, c.size}, 1, c.name)));
    ASSERT_EQ(replies.size(), 1u) << c.name;
    EXPECT_EQ(replies[0][19], c.type) << c.name << " " << c.size;
    if (c.type == 4) send(endBlock(id));  // cancelled
  }
  EXPECT_EQ(contents(sim->cardFolder(1) / "old.mp3"), std::string(600, 'o'));
  EXPECT_TRUE(sim->violations().empty());
}

// A write of a name no file of the card can have is refused as such at its start, whatever the card
// folder's own file system would take: the cards' names are Windows names. A name that is too long as well
// keeps its refusal (a shorter one would not mend it).
TEST_F(SimTest, NamesNoFileOfTheCardCanHaveAreRefusedAsSuch) {
  const std::string quotes(90, '\x91');  // three bytes each in the card's folder
  for (const std::string& name : {std::string("Rock: 80s?.mp3"), std::string("a\\b.mp3"), std::string("CON.mp3"),
                                  std::string("Song.mp3 "), std::string("Song."), std::string(".partial-1"),
                                  "Rock: " + quotes + ".mp3", ".partial-" + quotes, std::string(300, '.')}) {
    const auto replies = send(framed("WriteItem", withName({0x51, 10}, 1, name)));
    ASSERT_EQ(replies.size(), 1u) << name;
    EXPECT_EQ(replies[0][19], kRefusedName) << name;
  }
  const auto replies = send(framed("WriteItem", withName({0x52, 10}, 1, "Rock 80s (Live) [1].mp3")));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0][19], 4) << "accepted";
  EXPECT_EQ(trackNameFault(quotes + ".mp3"),
            "it takes 274 bytes in the card's folder, more than the 255 a file name there holds");
  EXPECT_EQ(trackNameFault("Rock: 80s?.mp3"), "a file name on the card cannot hold : or ?");
}

// A name longer than the card's folder holds (255 bytes of UTF-8) is kept shortened to the whole characters
// that fit before its extension, and the write's answer names it so; where the card holds a track of that
// shortened name (in any case of its letters) the first free numbered one is taken. The track is listed
// and deleted by the name it is kept under.
TEST_F(SimTest, ANameLongerThanTheCardHoldsIsKeptShortenedAndNamedSo) {
  const std::string quotes(90, '\x91'), accents(130, '\xe9');  // three and two bytes each in the card's folder
  const struct {
    std::string sent, kept;  // on the wire (Windows-1252)
  } cases[] = {
      {quotes + ".mp3", std::string(83, '\x91') + ".mp3"},
      {accents + "-Band.mp3", std::string(125, '\xe9') + ".mp3"},
      {quotes + ".mp3", std::string(82, '\x91') + " (2).mp3"},  // the card holds the shortened name
      {std::string(256, 'n'), std::string(255, 'n')},
      {std::string(256, 'N'), std::string(251, 'N') + " (2)"},       // in another case it is the same name
      {std::string(254, 'b') + "  bb", std::string(254, 'b')},       // a name ends in no blank
      {"a." + std::string(300, 'x'), "a." + std::string(253, 'x')},  // no room for a character before it
  };
  auto onCard = [&](const std::string& wire) {
    return sim->cardFolder(1) / orv::base::wideToUtf8(orv::base::codePageToWide(wire));
  };
  std::uint32_t id = 0x60;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    ++id;
    auto replies = send(framed("WriteItem", withName({id, 2}, 1, c.sent)));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0][19], 4) << "accepted, go on";
    send(block(id, 0, Bytes{'h', 'i'}));
    replies = send(endBlock(id));
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0][19], 0) << "written";
    // Its fields: the size (tag 1), the card (tag 3), then the name it is kept under (tag 4).
    ASSERT_GE(replies[0].size(), 31u + c.kept.size());
    EXPECT_EQ(replies[0][28], 4);
    EXPECT_EQ(std::string(replies[0].begin() + 31, replies[0].begin() + 31 + (replies[0][29] << 8 | replies[0][30])),
              c.kept);
    const fs::path file = onCard(c.kept);
    EXPECT_LE(file.filename().string().size(), 255u);
    EXPECT_EQ(contents(file), "hi");
  }
  EXPECT_EQ(fittedTrackName(accents + "-Band.mp3", 1), std::string(125, '\xe9') + ".mp3");
  EXPECT_EQ(fittedTrackName("Song.mp3", 1), "Song.mp3") << "a name that fits stays";
  EXPECT_EQ(fittedTrackName(std::string(300, '.'), 1), "") << "no part of it makes a name";
  const auto listing = send(framed("SendItems", Bytes{0, 1}));
  EXPECT_EQ(listing.size(), 2u + std::size(cases));  // "ItemList~", the items, the end
  send(framed("DeleteItem", withName({0x70}, 1, cases[1].kept)));
  EXPECT_FALSE(fs::exists(onCard(cases[1].kept)));
  EXPECT_TRUE(sim->violations().empty());
}

TEST_F(SimTest, NamesOnTheWireAreWindows1252AndOnTheCardUtf8) {
  std::ofstream(sim->cardFolder(1) / "Caf\u00e9.mp3", std::ios::binary) << "c";
  auto listing = send(framed("SendItems", Bytes{0, 1}));
  ASSERT_EQ(listing.size(), 3u);  // "ItemList~", the item, the end
  EXPECT_EQ(std::string(listing[1].begin() + 15, listing[1].begin() + 23), "Caf\xe9.mp3");
  send(framed("WriteItem", withName({7, 2}, 1, "Bj\xf6rk.mp3")));
  send(block(7, 0, Bytes{'h', 'i'}));
  auto replies = send(endBlock(7));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0][19], 0);
  EXPECT_EQ(contents(sim->cardFolder(1) / "Bj\u00f6rk.mp3"), "hi");
  send(framed("DeleteItem", withName({8}, 1, "caf\xe9.mp3")));  // another case: not the same file here
  EXPECT_TRUE(fs::exists(sim->cardFolder(1) / "Caf\u00e9.mp3"));
  send(framed("DeleteItem", withName({9}, 1, "Caf\xe9.mp3")));
  EXPECT_FALSE(fs::exists(sim->cardFolder(1) / "Caf\u00e9.mp3"));
}

// The card's folder is the user's: a link there is no track. A link made at a write's partial file's name
// the moment before its open is never written through nor removed (the write takes a name of its own),
// and a link among the tracks is neither listed nor counted as used room; the files the links lead to keep
// their bytes.
TEST_F(SimTest, ALinkOnTheCardIsNeverWrittenThroughNorTakenForATrack) {
  const fs::path victim = folder / "victim";
  std::ofstream(victim, std::ios::binary) << "the user's own bytes";
  const std::string firstPartial = ".partial-" + std::to_string(::getpid()) + "-1";
  {
    orv::testsupport::AtOpen hook(
        {orv::testsupport::AtOpenChange::Kind::Link, firstPartial, victim.string(), "", false});
    auto replies = send(framed("WriteItem", withName({0x42, 10}, 1, "new.mp3")));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0][19], 4) << "accepted";
    send(block(0x42, 0, Bytes(10, 'n')));
    replies = send(endBlock(0x42));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0][19], 0) << "written";
    EXPECT_GE(hook.times(), 1u);
  }
  EXPECT_EQ(contents(victim), "the user's own bytes");
  EXPECT_EQ(contents(sim->cardFolder(1) / "new.mp3"), std::string(10, 'n'));
  EXPECT_TRUE(fs::is_symlink(sim->cardFolder(1) / firstPartial));
  fs::remove(sim->cardFolder(1) / firstPartial);
  fs::remove(sim->cardFolder(1) / "new.mp3");
  fs::create_symlink(victim, sim->cardFolder(1) / "linked.mp3");
  std::ofstream(sim->cardFolder(1) / "kept.mp3", std::ios::binary) << "kept";
  auto listing = send(framed("SendItems", Bytes{0, 1}));
  ASSERT_EQ(listing.size(), 3u);  // "ItemList~", the one track, the end
  EXPECT_EQ(std::string(listing[1].begin() + 15, listing[1].begin() + 23), "kept.mp3");
  auto storages = send(bytesOf("SendStorages~"));
  ASSERT_EQ(storages.size(), 1u);
  EXPECT_EQ(storages[0][18], 4u) << "the used room is kept.mp3's four bytes";
  EXPECT_EQ(contents(victim), "the user's own bytes");
}

TEST_F(SimTest, MessagesSplitAnywhereAreTakenWhole) {
  Bytes all = bytesOf("Tolvanexor Windows Plugin 1.0~SendStorages~");
  Bytes rename = framed("RenameCard", withName({8}, 1, "Mine"));
  all.insert(all.end(), rename.begin(), rename.end());
  for (std::size_t cut = 1; cut < all.size(); ++cut) {
    bool close;
    auto first = sim->receive(all.data(), cut, &close);
    auto second = sim->receive(all.data() + cut, all.size() - cut, &close);
    ASSERT_EQ(first.size() + second.size(), 3u) << cut;
  }
  EXPECT_TRUE(sim->violations().empty());
  EXPECT_EQ(sim->cardName(1), "Mine");
}

// The title a track's tags give it, as the handheld's text; damaged tags give none and are never read
// past their end.
TEST_F(SimTest, TrackTitlesComeFromTheTracksTags) {
  // An ID3v2 tag of the given version holding one frame (id, body); sizes as the version writes them.
  auto id3v2 = [](int version, const std::string& id, const std::string& body, std::uint32_t frameSize) {
    auto size = [&](std::uint32_t n, bool syncSafe, int bytes) {
      std::string out;
      for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>(syncSafe ? (n >> (7 * i)) & 0x7F : n >> (8 * i)));
      return out;
    };
    std::string frame =
        id + size(frameSize, version == 4, version == 2 ? 3 : 4) + (version == 2 ? "" : std::string(2, '\0')) + body;
    return "ID3" + std::string{static_cast<char>(version), 0, 0} +
           size(static_cast<std::uint32_t>(frame.size()), true, 4) + frame;
  };
  auto id3v1 = [](const std::string& title) {
    std::string tag = "TAG" + title;
    tag.resize(128, '\0');
    return std::string(200, 'x') + tag;
  };
  const std::string utf16 = std::string("\x01\xff\xfe", 3) + std::string("M\0\xfa\0s\0\0\0", 8);
  struct Case {
    const char* what;
    std::string bytes;
    std::string title;
  } cases[] = {
      {"2.3, ISO-8859-1", id3v2(3, "TIT2", std::string("\0AC/DC: Live?", 13), 13), "AC/DC: Live?"},
      {"2.3, UTF-16 with its mark", id3v2(3, "TIT2", utf16, 11), "M\xfas"},
      {"2.4, UTF-8",
       id3v2(4, "TIT2",
             "\x03"
             "Caf\xc3\xa9 \xe2\x82\xac",
             10),
       "Caf\xe9 \x80"},
      {"2.2", id3v2(2, "TT2", std::string("\0Old", 4), 4), "Old"},
      {"ID3v1", id3v1("Tagged at the end  "), "Tagged at the end"},
      {"no tag", std::string(300, 's'), ""},
      {"a frame longer than its tag", id3v2(3, "TIT2", std::string("\0Cut", 4), 4000), ""},
      {"a tag cut short", id3v2(3, "TIT2", std::string("\0Whole", 6), 6).substr(0, 14), ""},
      {"no title frame", id3v2(3, "TPE1", std::string("\0Artist", 7), 7), ""},
  };
  for (const Case& c : cases) {
    const fs::path file = folder / "track.mp3";
    std::ofstream(file, std::ios::binary) << c.bytes;
    EXPECT_EQ(trackTitle(file), c.title) << c.what;
  }
  EXPECT_EQ(trackTitle(folder / "missing.mp3"), "");
}

// A thread the system refuses (the user may run no more) is told by start() as that, and nothing serves:
// the program that asked goes on, never ended by an uncaught error.
TEST(SimThread, AServingThreadTheSystemRefusesIsToldAndNothingAborts) {
  if (orv::testsupport::kUnderSanitizer) GTEST_SKIP() << "a sanitizer's runtime needs threads of its own";
  const std::function<void()> asUser = orv::testsupport::AsUserWithThreads(1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // One task in all for this user: the child itself, and no thread beside it.
    asUser();
    char dir[] = "/tmp/handheld-thread-XXXXXX";
    if (!mkdtemp(dir)) _exit(3);
    SimOptions o;
    o.folder = fs::path(dir) / "cards";
    std::string error;
    int code = 0;
    {
      HandheldSim sim(o);
      if (!sim.listen(std::string(dir) + "/hh.sock", &error)) {
        code = 4;
      } else if (sim.start(&error)) {
        code = 5;  // started after all
      } else if (error.find("cannot start the thread that serves the socket: Resource temporarily unavailable") ==
                 std::string::npos) {
        code = 6;
      }
      sim.stop();
    }
    fs::remove_all(dir);
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by " << strsignal(WTERMSIG(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "4: no socket, 5: the thread started, 6: another message";
}

}  // namespace
}  // namespace orv::handheld
