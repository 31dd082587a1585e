/*
 * Plays wave files into an output device held in memory and compares the bytes it took, the
 * sound's state and the message boxes shown for refused files. The end of a play reaches the sound
 * as a window message, so each test has an open frame and must drain the queue before the state
 * turns to stopped. At the fast pace a play ends without help; tests that pause, restart or delete
 * a sound in mid-play move the clock by hand instead. Sound files are written below a temporary
 * root, and the global sound settings are put back after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "compat/wave/keep_output.h"
#include "compat/wave/wave.h"
#include "fixtures.h"
#include "frame_fixture.h"
#include "testsupport/temp_folder.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/sound.h"

using namespace velodrift::engine;

namespace {

using orv::wave::memoryOutput;

// A WAV file as the game's tools write it: the 44-byte header, then the samples.
std::string wavFile(const std::vector<BYTE>& samples, WORD tag = WAVE_FORMAT_PCM, WORD channels = 1, DWORD rate = 11025,
                    WORD bits = 16) {
  std::string f;
  // Writes the low byte first, as WAV files require, whatever the byte order of the machine; u32
  // likewise sends its low half first.
  auto u16 = [&](unsigned v) { f += static_cast<char>(v & 0xFF), f += static_cast<char>((v >> 8) & 0xFF); };
  auto u32 = [&](DWORD v) { u16(v & 0xFFFF), u16(v >> 16); };
  WORD align = static_cast<WORD>(channels * bits / 8);
  f += "RIFF";
  // The RIFF size leaves out the tag and the size field itself: 44 header bytes - 8 = 36, plus the
  // samples.
  u32(static_cast<DWORD>(36 + samples.size()));
  f += "WAVEfmt ";
  // Length of the format block that follows: 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes.
  u32(16);
  u16(tag), u16(channels), u32(rate), u32(rate * align), u16(align), u16(bits);
  f += "data";
  u32(static_cast<DWORD>(samples.size()));
  f.append(reinterpret_cast<const char*>(samples.data()), samples.size());
  return f;
}

std::vector<BYTE> ramp(size_t n) {
  std::vector<BYTE> v(n);
  // Values wrap at 256, and since 7 is odd they repeat after 256 bytes and no sooner. Samples
  // lost, doubled or shifted by less than that therefore show up in a comparison.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 7 + 3);
  return v;
}

std::vector<BYTE> repeated(const std::vector<BYTE>& v, int times) {
  std::vector<BYTE> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), v.begin(), v.end());
  return out;
}

// The device's messages come from its own thread: wait (generously) for them to arrive.
template <typename Pred>
bool handleUntil(Pred done) {
  // Up to 5000 rounds of at least 1 ms. Messages are handled before the condition is tested,
  // because the state it asks for may change in their handlers, and a device that stays silent
  // ends in false instead of a hang.
  for (int i = 0; i < 5000; ++i) {
    drain();
    if (done()) return true;
    Sleep(1);
  }
  return false;
}

class SoundTest : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    // The clock, pace, sound switch and recorded output are global to the process, so they are set
    // here regardless of what an earlier test left behind.
    orv::ui::resetRecords();
    orv::ui::useRealClock();
    orv::wave::useMemoryOutput();
    orv::wave::keepMemoryOutput();
    orv::wave::setPace(orv::wave::Pace::Fast);
    // Recorded output is kept from one play to the next, so it has to be emptied for each test to
    // begin at byte 0.
    orv::wave::clearMemoryOutput();
    setSoundEnabled(true);
    mkdirs("Game/sounds");
    mkdirs("Game/other");
    frame_ = new Frame();
    ASSERT_TRUE(frame_->open());
  }
  void TearDown() override {
    // The frame's window is closed before its object is deleted, and the settings a test may have
    // changed are restored afterwards.
    frame_->close();
    delete frame_;
    orv::wave::setPace(orv::wave::Pace::Fast);
    orv::ui::useRealClock();
    setSoundEnabled(true);
    TempRootTest::TearDown();
  }
  // Plays on the manual clock: the device takes its samples only as the clock moves.
  void realTime() {
    orv::ui::useManualClock(1000);
    orv::wave::setPace(orv::wave::Pace::RealTime);
  }
  // Waits until the device has taken at least n bytes.
  bool played(size_t n) {
    // Waiting here also handles window messages, so a sound's end can be processed on the way.
    return handleUntil([&] { return memoryOutput(0).size() >= n; });
  }
  Frame* frame_ = nullptr;
};

TEST_F(SoundTest, AWavPlaysItsExactSamplesAndItsEndReachesTheWindow) {
  std::vector<BYTE> samples = ramp(1000);
  writeHost("Game/sounds/beep.wav", wavFile(samples));
  // The path goes through a second folder and back by "..", which has to be resolved; the length
  // reported below leaves out the 44 header bytes.
  WaveSound sound(u"\\Game\\other\\..\\sounds\\beep.wav");  // 1044 bytes on file
  ASSERT_FALSE(sound.isEmpty());
  EXPECT_EQ(sound.getLength(), 1000u);
  EXPECT_EQ(sound.getFormat().nSamplesPerSec, 11025u);
  EXPECT_EQ(sound.getFormat().wBitsPerSample, 16);
  EXPECT_EQ(sound.getState(), WaveSound::kStopped);
  sound.play(frame_);
  EXPECT_EQ(sound.getState(), WaveSound::kPlaying);
  // Nothing but the handled window message takes the sound out of the playing state here, since
  // the test doesn't call stop.
  ASSERT_TRUE(handleUntil([&] { return sound.getState() == WaveSound::kStopped; }));
  EXPECT_EQ(memoryOutput(0), samples);
  EXPECT_EQ(orv::wave::memoryOutputFormat(0).nChannels, 1);
  EXPECT_TRUE(orv::ui::messageBoxLog().empty());
  // The device was closed: the sound plays again from its start.
  sound.play(frame_);
  ASSERT_TRUE(handleUntil([&] { return sound.getState() == WaveSound::kStopped; }));
  // Output of both plays is collected one after the other, so a second play that did not begin at
  // the first sample would spoil the match.
  EXPECT_EQ(memoryOutput(0), repeated(samples, 2));
}

TEST_F(SoundTest, LoopedPlaysTheWholeBufferThatOften) {
  std::vector<BYTE> samples = ramp(400);
  writeHost("Game/sounds/engine.wav", wavFile(samples, WAVE_FORMAT_PCM, 2, 22050, 8));
  WaveSound sound(u"\\Game\\sounds\\engine.wav");
  sound.playLooped(frame_, 3);
  ASSERT_TRUE(handleUntil([&] { return sound.getState() == WaveSound::kStopped; }));
  EXPECT_EQ(memoryOutput(0), repeated(samples, 3));
  EXPECT_EQ(orv::wave::memoryOutputFormat(0).nChannels, 2);
}

TEST_F(SoundTest, UnreadableFilesAreRefusedWithAClearMessageAndStaySilent) {
  // The whole file is 144 bytes long. Its first 30 end inside the format block, while the 60
  // letters of text.wav are longer than a header and have to be refused for their content.
  std::string good = wavFile(ramp(100));
  struct Case {
    std::string file;
    std::string content;  // empty: no file at all
    std::string text;
  } cases[] = {
      {"missing.wav", "", "Unable to open wave file: \"\\Game\\sounds\\missing.wav\"."},
      {"short.wav", good.substr(0, 30),
       "Not a wave file, or cut short before its samples: \"\\Game\\sounds\\short.wav\"."},
      {"text.wav", std::string(60, 'x'),
       "Not a wave file, or cut short before its samples: \"\\Game\\sounds\\text.wav\"."},
      {"float.wav", wavFile(ramp(100), 3, 1, 11025, 32),
       "Wave file is not 8- or 16-bit PCM: \"\\Game\\sounds\\float.wav\"."},
      {"adpcm.wav", wavFile(ramp(100), 2, 1, 11025, 4),
       "Wave file is not 8- or 16-bit PCM: \"\\Game\\sounds\\adpcm.wav\"."},
  };
  for (const Case& c : cases) {
    if (!c.content.empty()) writeHost("Game/sounds/" + c.file, c.content);
    orv::ui::clearMessageBoxLog();
    WaveSound sound(orv::base::utf8ToWide("\\Game\\sounds\\" + c.file).c_str());
    EXPECT_TRUE(sound.isEmpty()) << c.file;
    auto boxes = orv::ui::messageBoxLog();
    ASSERT_EQ(boxes.size(), 1u) << c.file;
    EXPECT_EQ(orv::base::wideToUtf8(boxes[0].caption.c_str()), "File I/O Error");
    EXPECT_EQ(orv::base::wideToUtf8(boxes[0].text.c_str()), c.text);
    // Playing a refused sound must do nothing; the check at the end of the test confirms that no
    // byte reached the device.
    sound.play(frame_);
    EXPECT_EQ(sound.getState(), WaveSound::kStopped) << c.file;
  }
  // Something there that is no file the game reads (a link another user could redirect, into a folder
  // they may write) is said as what it is, not as missing.
  orv::testsupport::TempFolder shared;
  std::filesystem::permissions(shared.path(), std::filesystem::perms::all);
  // The link's target is a sound file in good order, so the link itself is the one reason for the
  // refusal.
  std::ofstream(shared.path() + "/real.wav", std::ios::binary) << good;
  std::filesystem::create_symlink(shared.path() + "/real.wav", host("Game/sounds/link.wav"));
  orv::ui::clearMessageBoxLog();
  WaveSound linked(u"\\Game\\sounds\\link.wav");
  EXPECT_TRUE(linked.isEmpty());
  auto boxes = orv::ui::messageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(orv::base::wideToUtf8(boxes[0].text.c_str()),
            "Unable to open wave file: \"\\Game\\sounds\\link.wav\": it is a symbolic link, which the game does not "
            "follow.");
  drain();
  EXPECT_TRUE(memoryOutput(0).empty());
}

TEST_F(SoundTest, PlayingAgainRestartsAndTheOldEndDoesNotStopTheNewPlay) {
  realTime();
  // At 11025 samples of 2 bytes a second, 4410 bytes last 0.2 seconds.
  std::vector<BYTE> samples = ramp(2205 * 2);  // 200 ms
  writeHost("Game/sounds/horn.wav", wavFile(samples));
  WaveSound sound(u"\\Game\\sounds\\horn.wav");
  sound.play(frame_);
  // Only a quarter of the sound is due by now, so the second play begins in the middle of the
  // first.
  orv::ui::advanceClock(50);
  ASSERT_TRUE(played(1));
  sound.play(frame_);  // the first play's buffer comes back to the window now
  drain();
  // Gives the device's thread time to post the first play's end, which the next drain then
  // handles; the sound must take it for an old one and go on playing.
  Sleep(20);
  drain();
  EXPECT_EQ(sound.getState(), WaveSound::kPlaying);
  orv::ui::advanceClock(250);
  ASSERT_TRUE(handleUntil([&] { return sound.getState() == WaveSound::kStopped; }));
  std::vector<BYTE> out = memoryOutput(0);
  // The output is the part of the first play that was heard, followed by the whole second play. It
  // is split by counting the sound's length back from the end: the rear must be the full sound,
  // the front its opening bytes.
  ASSERT_GT(out.size(), samples.size());
  EXPECT_EQ(std::vector<BYTE>(out.end() - static_cast<long>(samples.size()), out.end()), samples);
  EXPECT_EQ(std::vector<BYTE>(out.begin(), out.end() - static_cast<long>(samples.size())),
            std::vector<BYTE>(samples.begin(), samples.begin() + static_cast<long>(out.size() - samples.size())));
}

TEST_F(SoundTest, PauseHoldsTheSoundAndStopLeavesAPausedSound) {
  realTime();
  std::vector<BYTE> samples = ramp(2205 * 2);
  writeHost("Game/sounds/music.wav", wavFile(samples));
  WaveSound sound(u"\\Game\\sounds\\music.wav");
  // A count of -1 repeats the sound without end.
  sound.playLooped(frame_, -1);
  orv::ui::advanceClock(50);
  ASSERT_TRUE(played(1));
  sound.pause();
  EXPECT_EQ(sound.getState(), WaveSound::kPaused);
  // Stop acts on a playing sound; a paused one stays paused and can still be resumed.
  sound.stop();
  EXPECT_EQ(sound.getState(), WaveSound::kPaused);
  drain();
  // Measured after the pause has settled. Half a second of clock time, more than twice the sound's
  // length, must then add nothing to it.
  size_t held = memoryOutput(0).size();
  orv::ui::advanceClock(500);
  Sleep(20);
  drain();
  EXPECT_EQ(memoryOutput(0).size(), held);
  sound.resume();
  EXPECT_EQ(sound.getState(), WaveSound::kPlaying);
  orv::ui::advanceClock(500);  // endless: past the buffer's end it goes on
  // Waits for one whole buffer more than was held, so the play has to cross the buffer's end and
  // begin again.
  ASSERT_TRUE(played(held + samples.size()));
  drain();
  EXPECT_EQ(sound.getState(), WaveSound::kPlaying);
  sound.stop();
  EXPECT_EQ(sound.getState(), WaveSound::kStopped);
}

TEST_F(SoundTest, TheSwitchAndMissingHardwareSilenceEveryOperation) {
  realTime();
  writeHost("Game/sounds/a.wav", wavFile(ramp(4410)));
  WaveSound sound(u"\\Game\\sounds\\a.wav");
  sound.play(frame_);
  setSoundEnabled(false);
  EXPECT_FALSE(isSoundEnabled());
  sound.stop();  // started before the switch went off: it plays on
  EXPECT_EQ(sound.getState(), WaveSound::kPlaying);
  sound.pause();
  EXPECT_EQ(sound.getState(), WaveSound::kPlaying);
  // With the switch back on, the same play can be stopped as usual, which shows that the calls
  // made in between had no effect on it.
  setSoundEnabled(true);
  sound.stop();
  EXPECT_EQ(sound.getState(), WaveSound::kStopped);
  setSoundEnabled(false);
  sound.play(frame_);
  EXPECT_EQ(sound.getState(), WaveSound::kStopped);
  setSoundEnabled(true);

  WaveDeviceInfo& info = waveDeviceInfo();
  EXPECT_TRUE(info.hasSound);
  EXPECT_TRUE(info.stereo);
  // The reference leads to the record play consults, so clearing the flag acts as a device without
  // sound; the refresh asks the device again and sets the same record right.
  info.hasSound = false;
  sound.play(frame_);
  EXPECT_EQ(sound.getState(), WaveSound::kStopped);
  refreshWaveDeviceInfo();
  EXPECT_TRUE(info.hasSound);
}

TEST_F(SoundTest, ASoundDeletedBeforeItsEndArrivesIsLeftAlone) {
  realTime();
  writeHost("Game/sounds/a.wav", wavFile(ramp(4410)));
  auto* sound = new WaveSound(u"\\Game\\sounds\\a.wav");
  sound->play(frame_);
  orv::ui::advanceClock(20);
  ASSERT_TRUE(played(1));
  delete sound;  // the device gives the header back to the window after the sound went
  Sleep(20);
  drain();
  // A new sound may take the freed place; the stale message still does not stop it.
  auto* next = new WaveSound(u"\\Game\\sounds\\a.wav");
  next->play(frame_);
  // Time for a late message of the deleted sound to arrive. If the new one has the same address,
  // the pointer alone could not tell them apart.
  Sleep(20);
  drain();
  EXPECT_EQ(next->getState(), WaveSound::kPlaying);
  delete next;
  // Handles what the second deletion left in the queue while the frame is still open.
  drain();
}

TEST_F(SoundTest, ATableReadsEachFileNameOnce) {
  writeHost("Game/sounds/a.wav", wavFile(ramp(10)));
  writeHost("Game/other/a.wav", wavFile(ramp(20)));
  writeHost("Game/other/b.wav", wavFile(ramp(30)));
  SoundTable table;
  WaveSound* a = table.loadSound(u"\\Game\\sounds", u"a.wav");
  // The three files differ in length, so the length tells which one was read.
  EXPECT_EQ(a->getLength(), 10u);
  EXPECT_EQ(table.loadSound(u"\\Game\\other\\", u"a.wav"), a);  // found by its file name alone
  WaveSound* b = table.loadSound(u"\\Game\\other\\", u"b.wav");
  EXPECT_EQ(b->getLength(), 30u);
  EXPECT_EQ(table.count(), 2);
  table.clear();
  EXPECT_EQ(table.count(), 0);
  // After clear the name is free again, so the file is read anew, this time from the other folder
  // with its 20 bytes.
  EXPECT_NE(table.loadSound(u"\\Game\\other", u"a.wav")->getLength(), 10u);
}

// A sound file beyond what the game plays is refused unread, in one box that names it: one larger than a
// sound may be, or one that would take a page's sounds past what a page plays. At the bound it is read.
TEST_F(SoundTest, SoundsBeyondTheirBoundsAreRefusedUnreadInOneBox) {
  // Files of a header and then nothing on the store but their length (sparse).
  auto sized = [&](const std::string& name, long long bytes) {
    // The header still declares 4 bytes of samples after the file is stretched, so the length
    // checked for bound.wav, its size less 44, follows the file and not that field.
    writeHost("Game/sounds/" + name, wavFile(ramp(4)));
    std::filesystem::resize_file(host("Game/sounds/" + name), static_cast<std::uintmax_t>(bytes));
  };
  sized("huge.wav", 1LL << 30);
  sized("bound.wav", kMaxSoundBytes);
  // 12 MB each, which is below the limit of 16 MB for one sound. Two make 24 MB and fit the page's
  // 32 MB; a third would make 36.
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) sized(name, 12LL << 20);
  // A refused file is reported once and then remembered, so this forgets earlier reports that
  // could suppress the boxes expected here.
  resetFileRefusals();
  orv::ui::clearMessageBoxLog();
  {
    WaveSound huge(u"\\Game\\sounds\\huge.wav");
    EXPECT_TRUE(huge.isEmpty());
    WaveSound again(u"\\Game\\sounds\\huge.wav");  // said once
    EXPECT_TRUE(again.isEmpty());
    WaveSound bound(u"\\Game\\sounds\\bound.wav");
    EXPECT_EQ(bound.getLength(), static_cast<DWORD>(kMaxSoundBytes - 44));
  }
  auto boxes = orv::ui::messageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(orv::base::wideToUtf8(boxes[0].text.c_str()),
            "The file \"\\Game\\sounds\\huge.wav\" is damaged: its sound of 1073741824 bytes is larger than the "
            "game plays (16777216 bytes at most).");
  resetFileRefusals();
  orv::ui::clearMessageBoxLog();
  SoundTable table;
  EXPECT_FALSE(table.loadSound(u"\\Game\\sounds", u"a.wav")->isEmpty());
  EXPECT_FALSE(table.loadSound(u"\\Game\\sounds", u"b.wav")->isEmpty());
  EXPECT_TRUE(table.loadSound(u"\\Game\\sounds", u"c.wav")->isEmpty());
  boxes = orv::ui::messageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(orv::base::wideToUtf8(boxes[0].text.c_str()),
            "The file \"\\Game\\sounds\\c.wav\" cannot be used: with its 12582912 bytes the sounds of the page "
            "would take more than the game plays on one page (33554432 bytes at most).");
  table.clear();  // the room comes back with the sounds
  // By itself the file fits, and its earlier refusal must not stick to its name.
  EXPECT_FALSE(table.loadSound(u"\\Game\\sounds", u"c.wav")->isEmpty());
  resetFileRefusals();
}

TEST_F(SoundTest, DeactivatingTheFramePausesAPagesSoundsAndActivationResumesThem) {
  realTime();
  writeHost("Game/sounds/music.wav", wavFile(ramp(4410)));
  writeHost("Game/sounds/idle.wav", wavFile(ramp(4410)));
  auto* page = new Canvas(u"page", 1.0f);
  ASSERT_TRUE(frame_->addChild(page, 0, 0, 240, 320));
  drain();
  WaveSound* music = page->getSoundTable()->loadSound(u"\\Game\\sounds", u"music.wav");
  WaveSound* idle = page->getSoundTable()->loadSound(u"\\Game\\sounds", u"idle.wav");
  // Registers the sound under a name of the page's own choosing, which getSound looks up; the
  // sound table goes by file name.
  page->namedObjects.put(u"music", music);
  EXPECT_EQ(page->getSound(u"music"), music);
  music->playLooped(page, -1);
  page->startAnimation();
  // SendMessage returns once the frame has handled the message, so the states can be checked
  // without draining the queue.
  SendMessage(frame_->handle, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(music->getState(), WaveSound::kPaused);
  // This sound was loaded but not played, so deactivation must leave it stopped; marked as paused,
  // it would start to play on activation.
  EXPECT_EQ(idle->getState(), WaveSound::kStopped);
  EXPECT_FALSE(page->isAnimating());
  SendMessage(frame_->handle, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(music->getState(), WaveSound::kPlaying);
  EXPECT_EQ(idle->getState(), WaveSound::kStopped);  // only paused sounds come back
  EXPECT_TRUE(page->isAnimating());
  // Destroying the page stops and frees its sounds.
  page->destroy();
  // Messages still queued are handled while the page object exists; deleting it comes last.
  drain();
  delete page;
}

}  // namespace
