// A track written to the card with each of the card's write calls (the partial file made, each block's
// open, write and close, the rename that makes it a track) failing in turn (a full card, a failing one)
// and the handheld killed at each: the card then holds the whole track or none, a write that failed is
// refused, and a partial file a kill left is no track and goes when the handheld starts again.
#include <cerrno>
#include <random>

#include "sim_fixture.h"
#include "testsupport/write_fault.h"

namespace orv::handheld {
namespace {

using namespace orv::handheld::test;
namespace ts = orv::testsupport;

TEST_F(SimTest, ATrackWriteFailingOrKilledAtAnyCallLeavesTheWholeTrackOrNone) {
  Bytes data(10000);
  std::mt19937 rng(11);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  const std::string whole(data.begin(), data.end());
  // The write as the plug-in sends it; whether the handheld answered it written.
  auto write = [&] {
    send(framed("WriteItem", withName({0x42, 10000}, 1, "Song-Band.mp3")));
    for (std::size_t at = 0; at < data.size(); at += 4072) {
      Bytes part(data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + 4072, data.size())));
      send(block(0x42, static_cast<std::uint32_t>(at), part));
    }
    const auto replies = send(endBlock(0x42));
    return replies.size() == 1 && replies[0].size() > 19 && replies[0][19] == 0;
  };
  const fs::path card = fs::canonical(sim->cardFolder(1));
  ts::WriteFault clean;
  clean.root = card.string();
  const auto calls = ts::forkWithWriteFault(clean, [&] { return write() ? 0 : 1; }).calls;
  ASSERT_GE(calls.size(), 5u);
  ts::forEachWriteFault(clean, calls, [&](const ts::WriteFault& fault, const std::string& where) {
    fs::remove_all(card);
    SimOptions o;
    o.folder = folder;
    sim.reset();  // one simulator a card folder
    sim = std::make_unique<HandheldSim>(o);
    bool written = false;
    if (fault.kill) {
      EXPECT_TRUE(ts::forkWithWriteFault(fault, [&] { return write() ? 0 : 1; }).killed()) << where;
      sim.reset();
      sim = std::make_unique<HandheldSim>(o);  // the handheld starts again
    } else {
      ts::ArmedWriteFault armed(fault);
      written = write();
    }
    for (const auto& entry : fs::directory_iterator(card)) {
      EXPECT_EQ(entry.path().filename(), "Song-Band.mp3") << where << ": " << entry.path();
      EXPECT_TRUE(contents(entry.path()) == whole) << where << ": the track is short";
    }
    if (!fault.kill) {
      EXPECT_EQ(fs::exists(card / "Song-Band.mp3"), written) << where;
    }
  });
}

}  // namespace
}  // namespace orv::handheld
