// The device and its storages against a simulated handheld: listing, writing, deleting, renaming, the link coming and
// going.
#include "compat/kernel/debug.h"
#include "handheld_fixture.h"

namespace dockwyn {
namespace {

using namespace tests;

// Checks the plug-in's device from several sides at once: the HRESULT returned, the completions
// the host collected, the storage's item list and space figures, the files in the card folder and
// the commands the simulator logged. A test that needs a link sets options and fills the card
// folder first, then calls startHandheld, createDevice and connected in that order, because the
// listing runs in the background and its results can be checked only once it has settled. Tests of
// a lost or changed link go on to detach, drop or replace the handheld and wait again. This first
// case has no link at all.
TEST_F(DockwynTest, WithoutTheUsbLibraryTheHostSeesOneEmptyCard) {
  setDesktopPath((folder / "nowhere").string());
  createDevice();
  unsigned count = 0;
  EXPECT_EQ(device->GetStorageCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  IZebStorage* s = storage();
  char name[32];
  EXPECT_EQ(s->GetName(name, sizeof name), S_OK);
  EXPECT_STREQ(name, "Card");
  DWORD used = 0, free = 0, total = 0;
  EXPECT_EQ(s->GetSpace(&used, &free, &total), S_OK);
  EXPECT_EQ(used, 0u);
  // The empty card has a total of 1, not 0. The fixture's connected() depends on that to tell it
  // from a real card.
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(device->PrepareStorage(1), orv::mediahost::kNoDeviceConnected);
  EXPECT_EQ(device->PrepareStorage(0), S_OK);
  EXPECT_EQ(device->GetStorage(5, nullptr), E_INVALIDARG);
  EXPECT_EQ(s->QueueWrite("/etc/hostname", 0, 0), E_FAIL);
}

TEST_F(DockwynTest, ListsCardsAndEveryItemOfALongListing) {
  // Each card is given as id, name and capacity. The id names the card's folder (card1, card2),
  // while storage() takes an index from 0, so card 2 is storage(1).
  options.cards = {{1, "Internal", 8000000}, {2, "SD Card", 64000000}};
  fs::create_directories(card(1));
  fs::create_directories(card(2));
  // Each name is 54 bytes long, so forty of them make 2160 bytes of names alone. File i holds i +
  // 1 bytes, which gives every item its own size from 1 to 40.
  for (int i = 0; i < 40; ++i)
    writeFile(card(1) / ("A rather long track title number " + std::to_string(100 + i) + " - Some Artist.mp3"),
              std::string(static_cast<std::size_t>(i + 1), 'x'));
  writeFile(card(2) / "one.mp3", "12345");
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(40));
  EXPECT_EQ(device->StorageCount(), 2u);
  IZebStorage* first = storage(0);
  IZebStorage* second = storage(1);
  // connected(40) looks at storage 0 only, so the second card's listing needs a wait of its own.
  ASSERT_TRUE(host.waitSettled([&] { return first->ItemCount() == 40 && second->ItemCount() == 1; }, 100, 20000));
  char name[64];
  second->GetName(name, sizeof name);
  EXPECT_STREQ(name, "SD Card");
  HostItemInfo info;
  ASSERT_EQ(second->GetItem(0, 0, &info), S_OK);
  EXPECT_STREQ(info.name, "one.mp3");
  EXPECT_STREQ(info.title, "one.mp3");
  EXPECT_EQ(info.sizeBytes, 5u);
  // The second field of storageId holds the handheld's card id, 2, and not the storage index, 1.
  EXPECT_EQ(info.storageId[1], 2);
  // With 40 items the last valid index is 39, so an index equal to the count is already refused.
  EXPECT_EQ(first->GetItem(40, 0, &info), E_FAIL);
  DWORD used = 0, free = 0, total = 0;
  first->GetSpace(&used, &free, &total);
  EXPECT_EQ(total, 8000000u);
  // Used space is the sum of the item sizes: 1 + 2 + ... + 40 = 820 bytes.
  EXPECT_EQ(used, 40u * 41 / 2);
  EXPECT_TRUE(sim->violations().empty());
}

TEST_F(DockwynTest, WritesATrackInBlocksUnderItsDeviceName) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  std::string bytes = randomBytes(10000, 3);
  writeFile(folder / "source.mp3", bytes);
  // The slash, colon and question mark cannot stay in the file name. They are dropped, not
  // replaced, and the artist follows after a hyphen: "ACDC Live-Band", with the extension of the
  // source file.
  host.setTrack(42, "AC/DC: Live?", "Band");
  IZebStorage* s = storage();
  EXPECT_EQ(writeTrack(s, 42, folder / "source.mp3"), S_OK);

  EXPECT_EQ(readFile(card() / "ACDC Live-Band.mp3"), bytes);
  auto commands = sim->commands();
  std::vector<std::string> writes;
  // Only the commands of the write itself are compared, so the commands used for connecting and
  // listing do not matter here.
  for (const std::string& c : commands)
    if (c.rfind("Write", 0) == 0) writes.push_back(c);
  // WriteItem announces the full size, then each WriteData gives offset and length. The 10000
  // bytes go out as 4072 + 4072 + 1856, at offsets 0, 4072 and 8144, and WriteEnd closes the
  // write.
  EXPECT_EQ(writes, (std::vector<std::string>{"WriteItem ACDC Live-Band.mp3 10000", "WriteData 0 4072",
                                              "WriteData 4072 4072", "WriteData 8144 1856", "WriteEnd"}));
  auto completions = host.completions();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].result, S_OK);
  // 7 is the number createDevice passes to plugin.open; completions carry it back to the host.
  EXPECT_EQ(completions[0].deviceId, 7u);
  auto progress = host.progressReports();
  ASSERT_FALSE(progress.empty());
  // Two reports in a row may give the same figure, but progress must not go backwards.
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].done, progress[i - 1].done);
  EXPECT_EQ(progress.back().done, 10000u);
  EXPECT_EQ(progress.back().total, 10000u);

  HostItemInfo info = itemInfo(s, "ACDC Live-Band.mp3");
  EXPECT_EQ(info.sizeBytes, 10000u);
  DWORD used = 0, free = 0, total = 0;
  s->GetSpace(&used, &free, &total);
  EXPECT_EQ(used, 10000u);
  EXPECT_TRUE(sim->violations().empty());
}

// A handheld that keeps a track under another name than it was sent with (one its card holds: the name
// shortened) names it in its answer: the item bears that name, and the debugger output says the name sent.
TEST_F(DockwynTest, AWrittenTrackBearsTheNameTheHandheldKeepsItUnder) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  std::vector<std::string> said;
  orv::kernel::setDebugListener([&](const char* line) {
    if (std::string(line).rfind(orv::mediahost::kWriteKeptAs, 0) == 0) said.push_back(line);
  });
  std::string title, kept;
  for (int i = 0; i < 129; ++i) title += "\u00e9";  // 267 bytes in the card's folder with "-Band.mp3"
  // The name sent takes 129 * 2 + 9 = 267 bytes, over the 255 that common Linux file systems allow
  // for one name. The kept name takes 125 * 2 = 250 bytes, or 254 with ".mp3".
  for (int i = 0; i < 125; ++i) kept += "\u00e9";
  writeFile(folder / "source.mp3", randomBytes(5000, 4));
  host.setTrack(42, title, "Band");
  IZebStorage* s = storage();
  EXPECT_EQ(writeTrack(s, 42, folder / "source.mp3"), S_OK);
  // The listener refers to the local vector said, so it is taken out before that vector goes away.
  orv::kernel::setDebugListener({});
  EXPECT_EQ(readFile(card() / (kept + ".mp3")), readFile(folder / "source.mp3"));
  ASSERT_EQ(s->ItemCount(), 1u);
  EXPECT_EQ(itemInfo(s, kept + ".mp3").sizeBytes, 5000u);
  // The line gives the name that was sent, in full, and not the shortened one; the shortened one
  // is seen in the item list.
  EXPECT_EQ(said, std::vector<std::string>{orv::mediahost::kWriteKeptAs + title + "-Band.mp3\n"});
  EXPECT_TRUE(sim->violations().empty());
}

// The item a write adds bears the size the handheld's last write reply gives, or the file's size when the
// reply gives none or 0; a handheld that says it holds another size holds a damaged copy, and the write
// fails with a line on the debugger output saying so (a host can read the card back).
TEST_F(DockwynTest, AWriteIsDoneWithTheSizeTheHandheldGivesOrTheFileSize) {
  struct Case {
    const char* spoil;  // how the write's last reply gives the size ("" as the handheld stored it)
    HRESULT result;
    std::vector<std::string> said;
  } cases[] = {
      {"nosize", S_OK, {}},
      {"zerosize", S_OK, {}},
      {"", S_OK, {}},
      {"othersize", E_FAIL, {"the handheld called the write done holding 9999 of the 10000 bytes sent\n"}},
  };
  std::vector<std::string> said;
  orv::kernel::setDebugListener([&](const char* line) {
    if (std::string(line).rfind(orv::mediahost::kWriteNotWhole, 0) == 0) said.push_back(line);
  });
  writeFile(folder / "source.mp3", randomBytes(10000, 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("size ") + (*c.spoil ? c.spoil : "as stored"));
    // Each case is a whole new session. The plug-in closes before its handheld stops, and the card
    // is emptied, because a Song-Band.mp3 left from the case before would make the next write fail
    // with kTrackExists.
    plugin.close();
    if (sim) sim->stop();
    fs::remove_all(card());
    said.clear();
    options.spoil.clear();
    // For the "" case the list stays empty, so the simulator gives the size it really stored.
    if (*c.spoil) options.spoil = {{"WriteResponse", c.spoil, 0}};
    startHandheld();
    createDevice();
    ASSERT_TRUE(connected());
    host.setTrack(42, "Song", "Band");
    IZebStorage* s = storage();
    // host lives through all the cases and keeps their completions, so each case counts from where
    // the last one ended.
    const std::size_t reported = host.completions().size();
    EXPECT_EQ(writeTrack(s, 42, folder / "source.mp3"), c.result);
    EXPECT_EQ(said, c.said);
    ASSERT_EQ(host.completions().size(), reported + 1);
    EXPECT_EQ(host.completions().back().result, c.result);
    EXPECT_EQ(readFile(card() / "Song-Band.mp3"), readFile(folder / "source.mp3")) << "stored whole in every case";
    DWORD used = 0, free = 0, total = 0;
    s->GetSpace(&used, &free, &total);
    if (c.result == S_OK) {
      EXPECT_EQ(itemInfo(s, "Song-Band.mp3").sizeBytes, 10000u);
      EXPECT_EQ(used, 10000u);
    } else {
      // The file does lie on the card in this case, yet the failed write adds neither an item nor
      // used space to what the host is shown.
      EXPECT_EQ(s->ItemCount(), 0u);
      EXPECT_EQ(used, 0u);
    }
    EXPECT_TRUE(sim->violations().empty());
  }
  orv::kernel::setDebugListener({});
}

TEST_F(DockwynTest, ATrackThatWouldTakeTheNameOfAnotherIsRefusedAndTheOldOneKept) {
  // The old track is put in place before the handheld starts, so that it is part of the first
  // listing and connected(1) can wait for it.
  fs::create_directories(card());
  writeFile(card() / "Song-Band.mp3", "old track");
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(1));
  writeFile(folder / "other.mp3", "a different track");
  IZebStorage* s = storage();
  for (const char* title : {"Song", "SONG"}) {  // the handheld's file names ignore case
    host.setTrack(5, title, "Band");
    EXPECT_EQ(writeTrack(s, 5, folder / "other.mp3"), orv::mediahost::kTrackExists) << title;
  }
  EXPECT_EQ(readFile(card() / "Song-Band.mp3"), "old track");
  // The refusal comes before anything is sent. Once WriteItem reached the handheld, the old file
  // could already be at risk.
  for (const std::string& c : sim->commands()) EXPECT_EQ(c.rfind("WriteItem", 0), std::string::npos) << c;
  auto completions = host.completions();
  // A refused write still reports a completion to the host, one for each of the two attempts.
  ASSERT_EQ(completions.size(), 2u);
  EXPECT_EQ(completions[0].result, orv::mediahost::kTrackExists);
  EXPECT_EQ(names(s), std::vector<std::string>{"Song-Band.mp3"});
}

TEST_F(DockwynTest, TitlesKeepTheirLettersOnTheCardAndInTheHostsList) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  writeFile(folder / "t.mp3", "bytes");
  host.setTrack(3, "J\u00f3ga \u65e5", "Bj\u00f6rk");
  IZebStorage* s = storage();
  ASSERT_EQ(writeTrack(s, 3, folder / "t.mp3"), S_OK);
  EXPECT_EQ(readFile(card() / "J\u00f3ga _-Bj\u00f6rk.mp3"), "bytes");
  EXPECT_EQ(names(s), std::vector<std::string>{"J\u00f3ga _-Bj\u00f6rk.mp3"});
  HostItemInfo info = itemInfo(s, "J\u00f3ga _-Bj\u00f6rk.mp3");
  EXPECT_EQ(s->QueueDelete(&info), S_OK) << "the host deletes by the name it was shown";
  EXPECT_FALSE(fs::exists(card() / "J\u00f3ga _-Bj\u00f6rk.mp3"));
  EXPECT_EQ(s->QueueRename("M\u00fasica"), S_OK);
  char name[32];
  s->GetName(name, sizeof name);
  EXPECT_STREQ(name, "M\u00fasica");
  // This is the simulator's own record for card id 1, so it shows that the new name reached the
  // handheld and was not just stored on the plug-in's side.
  EXPECT_EQ(sim->cardName(1), "M\u00fasica");
  EXPECT_TRUE(sim->violations().empty());
}

TEST_F(DockwynTest, TwoWritesAtOnceAreSerialised) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  // At 4072 bytes a block these take 8 and 5 blocks, which leaves time for the two writes to meet.
  // The different seeds make a block that strayed into the wrong file show up.
  std::string a = randomBytes(30000, 1), b = randomBytes(20000, 2);
  writeFile(folder / "a.mp3", a);
  writeFile(folder / "b.ogg", b);
  IZebStorage* s = storage();
  HRESULT ha = E_FAIL, hb = E_FAIL;
  // QueueWrite returns only when its track is done, as the file checks after the joins rely on, so
  // overlapping writes need two threads.
  std::thread t1([&] { ha = s->QueueWrite((folder / "a.mp3").c_str(), 0, 0); });
  std::thread t2([&] { hb = s->QueueWrite((folder / "b.ogg").c_str(), 0, 0); });
  t1.join();
  t2.join();
  EXPECT_EQ(ha, S_OK);
  EXPECT_EQ(hb, S_OK);
  // Without a track list a track has no title and no artist.
  EXPECT_EQ(readFile(card() / "Unknown Title-Unknown Artist.mp3"), a);
  // The extension counts as part of the name: the same title and artist as .mp3 and as .ogg do not
  // clash, and neither write is refused or numbered.
  EXPECT_EQ(readFile(card() / "Unknown Title-Unknown Artist.ogg"), b);
  EXPECT_EQ(s->ItemCount(), 2u);
  EXPECT_TRUE(sim->violations().empty());
}

TEST_F(DockwynTest, DeleteMatchesExactNamesAndReportsRefusals) {
  fs::create_directories(card());
  writeFile(card() / "one.mp3", "1");
  // This name begins with the whole of "one.mp3", so a match by prefix could hit it. Its 2 bytes
  // against the other's 1 let the used total show which file went.
  writeFile(card() / "one.mp3.bak", "22");
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(2));
  IZebStorage* s = storage();
  // No item is called "one", so itemInfo makes up an entry with that name. The delete must not
  // take it for the start of "one.mp3", and it fails without sending any DeleteItem.
  HostItemInfo missing = itemInfo(s, "one");
  EXPECT_EQ(s->QueueDelete(&missing), E_FAIL);
  for (const std::string& c : sim->commands()) EXPECT_EQ(c.rfind("DeleteItem", 0), std::string::npos);

  HostItemInfo one = itemInfo(s, "one.mp3");
  EXPECT_EQ(s->QueueDelete(&one), S_OK);
  EXPECT_FALSE(fs::exists(card() / "one.mp3"));
  EXPECT_TRUE(fs::exists(card() / "one.mp3.bak"));
  EXPECT_EQ(names(s), std::vector<std::string>{"one.mp3.bak"});
  DWORD used = 0, free = 0, total = 0;
  s->GetSpace(&used, &free, &total);
  EXPECT_EQ(used, 2u);
  EXPECT_TRUE(sim->violations().empty());
}

TEST_F(DockwynTest, RefusedDeleteIsAFailureAndKeepsTheItem) {
  options.refuseDeletes = true;
  fs::create_directories(card());
  writeFile(card() / "keep.mp3", "k");
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(1));
  IZebStorage* s = storage();
  HostItemInfo keep = itemInfo(s, "keep.mp3");
  EXPECT_EQ(s->QueueDelete(&keep), E_FAIL);
  // An item leaves the list only after the handheld has agreed to the delete; otherwise the host
  // would lose sight of a file still on the card.
  EXPECT_EQ(names(s), std::vector<std::string>{"keep.mp3"});
}

TEST_F(DockwynTest, RenameShowsTheConfirmedName) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  IZebStorage* s = storage();
  EXPECT_EQ(s->QueueRename("Mine"), S_OK);
  char name[32];
  s->GetName(name, sizeof name);
  EXPECT_STREQ(name, "Mine");
  EXPECT_EQ(sim->cardName(1), "Mine");
  // A null name is answered with a failure.
  EXPECT_EQ(s->QueueRename(nullptr), E_FAIL);
}

TEST_F(DockwynTest, RepliesSplitAtAnyByteAndFillersChangeNothing) {
  // Pieces of 3 bytes cut the replies in the middle of their fields, so a reader that took one
  // receive for one whole reply would fail here.
  options.chunk = 3;
  options.fillers = true;
  fs::create_directories(card());
  writeFile(card() / "x.mp3", "xyz");
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(1));
  std::string bytes = randomBytes(5000, 9);
  writeFile(folder / "t.mp3", bytes);
  host.setTrack(1, "T", "A");
  EXPECT_EQ(writeTrack(storage(), 1, folder / "t.mp3"), S_OK);
  EXPECT_EQ(readFile(card() / "T-A.mp3"), bytes);
  // A written track is appended after the listed ones: x.mp3 stays first, though sorting by name
  // would put T-A.mp3 ahead of it.
  EXPECT_EQ(names(storage()), (std::vector<std::string>{"x.mp3", "T-A.mp3"}));
  EXPECT_TRUE(sim->violations().empty());
}

TEST_F(DockwynTest, LinkLostDuringAWriteFailsTheWriteAndLosesNothingElse) {
  // 4072 is the size of one full data block, so the link goes after the first of the 50 blocks
  // that 200000 bytes need.
  options.dropAfterDataBytes = 4072;
  fs::create_directories(card());
  writeFile(card() / "old.mp3", "old");
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(1));
  writeFile(folder / "big.mp3", randomBytes(200000, 4));
  IZebStorage* s = storage();
  EXPECT_EQ(s->QueueWrite((folder / "big.mp3").c_str(), 0, 0), E_FAIL);
  // Whether a receive or a send found the connection gone, the link is closed before the host hears.
  EXPECT_EQ(device->PrepareStorage(1), orv::mediahost::kNoDeviceConnected);
  auto completions = host.completions();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_TRUE(FAILED(completions[0].result));
  EXPECT_EQ(readFile(card() / "old.mp3"), "old");
  EXPECT_FALSE(fs::exists(card() / "big.mp3"));
  // Counting the folder's entries catches a partial file whatever its name; old.mp3 must be the
  // only one left.
  EXPECT_EQ(std::distance(fs::directory_iterator(card()), fs::directory_iterator()), 1);
  // The host sees one empty card until the handheld comes back.
  EXPECT_TRUE(host.waitSettled([&] { return device->StorageCount() == 1 && s->ItemCount() == 0; }, 50, 20000));
}

TEST_F(DockwynTest, DetachEmptiesTheCardAndAttachReconnects) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  // RTLD_NOLOAD yields the library only if the plug-in has already loaded it, so the control
  // functions act on the plug-in's own ports. The handle is one more reference, given back by
  // dlclose.
  void* usb = dlopen(USBPORT_DIR "/USBPort.dll", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(usb, nullptr);
  reinterpret_cast<void (*)()>(dlsym(usb, "UsbPortCtlDetach"))();
  // The port closes on the connection thread before the card is emptied and renamed: wait for both.
  char name[32] = "";
  ASSERT_TRUE(host.waitSettled(
      [&] {
        storage()->GetName(name, sizeof name);
        return reinterpret_cast<int (*)()>(dlsym(usb, "UsbPortCtlOpenPorts"))() == 0 && std::string(name) == "Card";
      },
      50, 20000));
  EXPECT_STREQ(name, "Card");
  EXPECT_EQ(storage()->QueueWrite("/etc/hostname", 0, 0), E_FAIL);
  // The arrival notice reopens the port: greeting, storages and items again.
  reinterpret_cast<void (*)()>(dlsym(usb, "UsbPortCtlAttach"))();
  // This says something only because the card was seen empty above. Without that wait, the totals
  // from before the detach could satisfy connected() at once.
  EXPECT_TRUE(connected());
  EXPECT_EQ(reinterpret_cast<int (*)()>(dlsym(usb, "UsbPortCtlOpenPorts"))(), 1);
  storage()->GetName(name, sizeof name);
  EXPECT_STREQ(name, "SD Card");
  // One connection from the start and one after the arrival notice.
  EXPECT_EQ(sim->connections(), 2);
  dlclose(usb);
}

TEST_F(DockwynTest, TrackDeletedOnTheHandheldLeavesTheList) {
  fs::create_directories(card());
  writeFile(card() / "a.mp3", "aaaa");
  // The name goes on where "a.mp3" ends, so the removal has to match the whole name. The sizes of
  // 4 and 2 bytes make the used total show which item is left.
  writeFile(card() / "a.mp3x", "bb");
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(2));
  IZebStorage* s = storage();
  // Taken before the delete, so that the last check can see the host being told to refresh. How
  // many refreshes there are is left open.
  int refreshes = host.refreshes();
  sim->deleteOnHandheld(1, "a.mp3");
  ASSERT_TRUE(host.waitSettled([&] { return s->ItemCount() == 1; }, 0, 20000));
  EXPECT_EQ(names(s), std::vector<std::string>{"a.mp3x"});
  DWORD used = 0, free = 0, total = 0;
  s->GetSpace(&used, &free, &total);
  EXPECT_EQ(used, 2u);
  EXPECT_GT(host.refreshes(), refreshes);
}

TEST_F(DockwynTest, FewerCardsReleaseTheStoragesBeyondThem) {
  options.cards = {{1, "A", 1000}, {2, "B", 1000}, {3, "C", 1000}};
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  // connected() is satisfied by the first card, so the full count of three is waited for
  // separately.
  ASSERT_TRUE(host.waitSettled([&] { return device->StorageCount() == 3; }, 50, 20000));
  IZebStorage* first = storage(0);
  IZebStorage* third = storage(2);
  third->AddRef();  // kept to see the table let it go
  void* usb = dlopen(USBPORT_DIR "/USBPort.dll", RTLD_NOW | RTLD_NOLOAD);
  reinterpret_cast<void (*)()>(dlsym(usb, "UsbPortCtlDetach"))();
  ASSERT_TRUE(host.waitSettled([&] { return reinterpret_cast<int (*)()>(dlsym(usb, "UsbPortCtlOpenPorts"))() == 0; },
                               50, 20000));
  // The port is closed by now, so when the library reports the arrival, the plug-in meets a
  // handheld that has only two cards.
  sim->stop();
  options.cards = {{1, "A", 1000}, {2, "B", 1000}};
  startHandheld();
  reinterpret_cast<void (*)()>(dlsym(usb, "UsbPortCtlAttach"))();
  dlclose(usb);
  ASSERT_TRUE(host.waitSettled([&] { return device->StorageCount() == 2 && connected(); }, 50, 20000));
  EXPECT_EQ(storage(0), first) << "the first storages keep their objects";
  EXPECT_EQ(device->GetStorage(2, nullptr), E_INVALIDARG);
  // GetStorage adds no reference for the caller. The table's reference and the AddRef above make
  // 2; the table's release leaves 1, and this one brings it to 0. A table that still held the
  // storage would give 1.
  EXPECT_EQ(third->Release(), 0u) << "the table no longer holds the third storage";
}

TEST_F(DockwynTest, FreeSpaceNeverShowsBelowZero) {
  options.cards = {{1, "Tiny", 100}};
  fs::create_directories(card());
  writeFile(card() / "big.mp3", std::string(150, 'b'));  // put there by other means than a write
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected(1));
  DWORD used = 0, free = 0, total = 0;
  ASSERT_EQ(storage()->GetSpace(&used, &free, &total), S_OK);
  EXPECT_EQ(used, 150u);
  // 100 - 150 is -50, which in an unsigned DWORD would read as 4294967246 bytes free, so the
  // figure stops at 0.
  EXPECT_EQ(free, 0u);
  EXPECT_EQ(total, 100u);
}

TEST_F(DockwynTest, TheDeviceAndItsCardsHaveSixteenPixelPicturesOfEightBits) {
  // No handheld is started: the pictures must be there for the empty card as well.
  createDevice();
  HBITMAP device16 = nullptr, card16 = nullptr;
  ASSERT_EQ(device->GetBitmap(&device16), S_OK);
  ASSERT_EQ(storage()->GetBitmap(&card16), S_OK);
  for (HBITMAP picture : {device16, card16}) {
    BITMAP bm{};
    ASSERT_TRUE(GetObject(picture, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 16);
    EXPECT_EQ(bm.bmHeight, 16);
    EXPECT_EQ(bm.bmBitsPixel, 8);
    DeleteObject(picture);
  }
  // Each call hands over a bitmap that the caller deletes, so the device and the card must not
  // share one handle; the loop above would delete it twice.
  EXPECT_NE(device16, card16);
}

TEST_F(DockwynTest, TrackListIsReadWithinItsCount) {
  startHandheld();
  createDevice();
  ASSERT_TRUE(connected());
  writeFile(folder / "first.mp3", "11111");
  writeFile(folder / "second.mp3", "22222");
  host.setTrack(9, "Title", "Artist");
  IZebStorage* s = storage();
  IZebNamedQuery* named = nullptr;
  s->QueryInterface(IID_IZebNamedQuery, reinterpret_cast<void**>(&named));
  DWORD ids[1] = {9};
  // The ids are used up in the order of the writes. With a list of one, the first QueueWrite is
  // track 9 and the second finds no id left, so it has neither title nor artist.
  named->AnswerQuery("EnterPDTranferState", reinterpret_cast<LONG_PTR>(ids), 1, 0);
  EXPECT_EQ(s->QueueWrite((folder / "first.mp3").c_str(), 0, 0), S_OK);
  EXPECT_EQ(s->QueueWrite((folder / "second.mp3").c_str(), 0, 0), S_OK);  // beyond the list
  // Going by the count of 3 would mean reading through a null pointer, so this must be taken as no
  // list at all.
  named->AnswerQuery("EnterPDTranferState", 0, 3, 0);                     // a count without ids
  // A titled track whose name is taken is refused with kTrackExists. One without a title is
  // numbered instead, because unrelated tracks would otherwise all share a single name.
  EXPECT_EQ(s->QueueWrite((folder / "first.mp3").c_str(), 0, 0), S_OK)
      << "a second track without a title takes a numbered name of its own";
  named->Release();
  EXPECT_EQ(names(s), (std::vector<std::string>{"Title-Artist.mp3", "Unknown Title-Unknown Artist.mp3",
                                                "Unknown Title-Unknown Artist (2).mp3"}));
  // The contents show the order: second.mp3 was the first without a title and got the plain name,
  // and the later write of first.mp3 got the number.
  EXPECT_EQ(readFile(card() / "Unknown Title-Unknown Artist.mp3"), "22222");
  EXPECT_EQ(readFile(card() / "Unknown Title-Unknown Artist (2).mp3"), "11111");
  EXPECT_TRUE(sim->violations().empty());
}

}  // namespace
}  // namespace dockwyn
