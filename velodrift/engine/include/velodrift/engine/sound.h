// Sounds: WAV files held in memory and played once or looped on the wave-out device, the table that
// keeps a page's sounds by file name, the process-wide switch that turns sound effects off and the
// record of whether the device can play at all. The device reports the end of a sound to a window
// as MM_WOM_DONE; the window procedure hands it to WaveSound::deviceDone.
#pragma once

#include <functional>
#include <string>

#include "compat/base/types.h"
#include "compat/wave/wave.h"
#include "velodrift/engine/containers.h"

namespace velodrift::engine {

class Window;

// The most a sound may be, so that a page's sounds keep to a bound of memory: one file's bytes, and the
// bytes of the sounds one table (a page's) holds together. The game's sounds are at most 53 kB, 130 kB
// on one page; 16 MiB is six minutes of its 22050 Hz 16-bit sound.
inline constexpr long long kMaxSoundBytes = 16LL << 20;
inline constexpr long long kMaxPageSoundBytes = 32LL << 20;

class WaveSound {
 public:
  enum State : BYTE { kStopped = 0, kPaused = 1, kPlaying = 2 };

  // Reads the file at path (up-level steps folded) as a resource file: a 44-byte header, then the
  // samples to the end of the file. A file that cannot be opened, is shorter than its header or is
  // not 8- or 16-bit PCM shows a message box and leaves the sound empty (it plays nothing). A file of
  // more than kMaxSoundBytes, or more than `room` bytes (what its table has left), is not read: it is
  // refused (refuseFile; beyond the room, `overRoom` says so when given, with the file's path and size)
  // and the sound is empty.
  using RoomRefusal = std::function<void(LPCWSTR path, long long bytes)>;
  explicit WaveSound(LPCWSTR path, long long room = kMaxSoundBytes, const RoomRefusal& overRoom = {});
  ~WaveSound();
  WaveSound(const WaveSound&) = delete;
  WaveSound& operator=(const WaveSound&) = delete;

  // Nothing unless the device has sound and sounds are enabled; a playing sound starts again from
  // its beginning. MM_WOM_DONE goes to the window.
  void play(Window* window);
  // loops 1 plays once; any other count repeats the whole buffer that often (-1: until stopped).
  void playLooped(Window* window, int loops);
  // Only a playing sound is stopped (a paused one stays paused).
  void stop();
  void pause();
  void resume();

  // The device returned the header of this sound's device: a sound still marked playing is stopped
  // and its device closed. A message for a sound that no longer exists, or from a device the sound
  // has since closed, is ignored.
  static void deviceDone(HWAVEOUT device, const WAVEHDR* header);

  bool isEmpty() const { return data == nullptr; }
  State getState() const { return state; }
  const BYTE* getData() const { return data; }
  DWORD getLength() const { return length; }
  const WAVEFORMATEX& getFormat() const { return format; }

 private:
  void start(Window* window, int loops);
  void closeDevice();

  // The header comes first: its address is the sound's address.
  WAVEHDR header{};
  WAVEFORMATEX format{};
  HWAVEOUT device = nullptr;
  BYTE* data = nullptr;
  DWORD length = 0;
  State state = kStopped;
};

// What the wave mapper reports, read once when the program starts.
struct WaveDeviceInfo {
  WAVEOUTCAPS caps{};
  bool hasSound = false;  // the capabilities could be read and name at least one format
  bool stereo = false;    // the capabilities could be read and name two channels
};
WaveDeviceInfo& waveDeviceInfo();
// Reads the capabilities again (tests change the device set).
void refreshWaveDeviceInfo();

void setSoundEnabled(bool enabled);
bool isSoundEnabled();

// A page's sounds by file name (whatever the folder); each file is read once. The table owns its
// sounds and their name copies.
class SoundTable {
 public:
  SoundTable() = default;
  ~SoundTable();
  SoundTable(const SoundTable&) = delete;
  SoundTable& operator=(const SoundTable&) = delete;

  // folder + "\" (unless it ends with one) + fileName; the sound already held under fileName when
  // there is one. The sounds of one table hold at most kMaxPageSoundBytes together: a file that would
  // take them past it is refused and its sound is empty; its one box names the sound held of the most
  // bytes when that has more than the file (what the user must change), else the file.
  WaveSound* loadSound(LPCWSTR folder, LPCWSTR fileName);
  void pauseAll();
  void resumeAll();
  void stopAll();
  // Deletes every sound.
  void clear();
  int count() const { return sounds_.count(); }

 private:
  template <typename F>
  void forEach(F f);
  Hashtable sounds_;
  long long bytes_ = 0;         // the samples of the sounds held
  std::u16string largestPath_;  // the sound held of the most bytes
  long long largestBytes_ = 0;
};

}  // namespace velodrift::engine
