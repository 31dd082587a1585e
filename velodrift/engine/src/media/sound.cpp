/*
 * Loads PCM wave files into memory, plays them through waveOut, and caches a page's sounds by file
 * name within a total byte bound. A sound reads its whole file when constructed, opens a device
 * when started and closes it again on stop, on a finished buffer or on destruction. The set of
 * live sounds links the two ends: constructor and destructor keep it current, and deviceDone
 * consults it before touching the sound behind a reported header. Starting, stopping, pausing and
 * resuming all depend on the same two conditions, a usable device and the global sound switch.
 */
#include "velodrift/engine/sound.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "compat/base/wtext.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/strings.h"
#include "velodrift/engine/window.h"

namespace velodrift::engine {

namespace {

constexpr size_t kWaveHeaderSize = 44;
constexpr LPCWSTR kFileErrorTitle = u"File I/O Error";

bool g_soundEnabled = true;

// Sounds that exist: a finished buffer reported after its sound was deleted must not reach it.
std::unordered_set<const WaveSound*>& liveSounds() {
  static std::unordered_set<const WaveSound*> sounds;
  return sounds;
}

// The low byte comes first: 0x44 0xAC gives 0xAC44, which is 44100.
WORD le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

// A format with a single %s uses only the path, so callers without a reason can leave the last
// argument out.
void fileError(LPCWSTR format, LPCWSTR path, LPCWSTR reason = nullptr) {
  MessageBox(nullptr, orv::base::wstrPrintf(format, path, reason).c_str(), kFileErrorTitle, MB_OK | MB_ICONEXCLAMATION);
}

bool playable() { return waveDeviceInfo().hasSound && g_soundEnabled; }

// A sound of `size` bytes refused because with it the sounds of its page would pass their bound.
void refusePageRoom(LPCWSTR file, long long size) {
  refuseFile(file,
             orv::base::wstrPrintf(u"with its %lld bytes the sounds of the page would take more than the game plays "
                                   u"on one page (%lld bytes at most)",
                                   size, kMaxPageSoundBytes),
             false);
}

// Read before the program's own code runs.
const bool g_deviceInfoRead = (waveDeviceInfo(), true);

}  // namespace

// The device is asked once, on the first call. Callers get a reference to the shared record, so a
// later refresh shows through references they already hold.
WaveDeviceInfo& waveDeviceInfo() {
  static WaveDeviceInfo info = [] {
    WaveDeviceInfo i;
    if (waveOutGetDevCaps(WAVE_MAPPER, &i.caps, sizeof(i.caps)) == MMSYSERR_NOERROR) {
      i.hasSound = i.caps.dwFormats != 0;
      i.stereo = i.caps.wChannels == 2;
    }
    return i;
  }();
  (void)g_deviceInfoRead;
  return info;
}

void refreshWaveDeviceInfo() {
  WaveDeviceInfo& i = waveDeviceInfo();
  // Reset first, so that a failed query leaves the default values and not the answers of the
  // previous device.
  i = WaveDeviceInfo{};
  if (waveOutGetDevCaps(WAVE_MAPPER, &i.caps, sizeof(i.caps)) == MMSYSERR_NOERROR) {
    i.hasSound = i.caps.dwFormats != 0;
    i.stereo = i.caps.wChannels == 2;
  }
}

void setSoundEnabled(bool enabled) { g_soundEnabled = enabled; }
bool isSoundEnabled() { return g_soundEnabled; }

WaveSound::WaveSound(LPCWSTR path, long long room, const RoomRefusal& overRoom) {
  // Registered before the first early return, so a sound whose file failed to load is in the set
  // too; the destructor takes it out again.
  liveSounds().insert(this);
  WCHAR folded[MAX_PATH + 1];
  orv::base::wstrCopy(folded, MAX_PATH + 1, path);
  normalizePath(folded);
  std::FILE* f = openResourceFile(folded, u"rb");
  if (!f) {
    // Something there that is no file the game reads is said as what it is.
    if (sayStoreRefusal()) return;
    if (resourceAbsent()) fileError(u"Unable to open wave file: \"%s\".", folded);
    else fileError(u"Unable to open wave file: \"%s\": %s.", folded, resourceErrorText());
    return;
  }
  const long long size = resourceFileSize(f);
  if (size < 0) {
    closeResourceFile(f);
    fileError(u"Unable to read wave file: \"%s\".", folded);
    return;
  }
  // The room is compared with the whole file, header included, while the table later adds up
  // sample bytes only. A file of 1044 bytes thus needs 1044 bytes of room but uses up 1000.
  if (size > kMaxSoundBytes || size > room) {
    closeResourceFile(f);
    if (size > kMaxSoundBytes)
      refuseFile(folded,
                 orv::base::wstrPrintf(u"its sound of %lld bytes is larger than the game plays (%lld bytes at most)",
                                       size, kMaxSoundBytes),
                 true);
    else if (overRoom) overRoom(folded, size);
    else refusePageRoom(folded, size);
    return;
  }
  // The header, then the samples straight into the sound's buffer, as far as the size found (a file that
  // grew since is read no further).
  BYTE h[kWaveHeaderSize];
  std::u16string failure;
  const size_t head = readResource(f, h, sizeof h, &failure);
  if (!failure.empty()) {
    closeResourceFile(f);
    fileError(u"Unable to read wave file: \"%s\": %s.", folded, failure.c_str());
    return;
  }
  // The length is tested first because a short read leaves the rest of h unset. A RIFF file has
  // its form type, here WAVE, at byte 8, after the tag and the size.
  if (head < kWaveHeaderSize || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0) {
    closeResourceFile(f);
    fileError(u"Not a wave file, or cut short before its samples: \"%s\".", folded);
    return;
  }
  // The fields are taken from fixed offsets, which expects the format chunk directly after the
  // 12-byte RIFF header and the samples from byte 44.
  WAVEFORMATEX fmt{};
  fmt.wFormatTag = le16(h + 20);
  fmt.nChannels = le16(h + 22);
  fmt.nSamplesPerSec = le32(h + 24);
  fmt.nAvgBytesPerSec = le32(h + 28);
  fmt.nBlockAlign = le16(h + 32);
  fmt.wBitsPerSample = le16(h + 34);
  fmt.cbSize = 0;
  if (fmt.wFormatTag != WAVE_FORMAT_PCM || (fmt.wBitsPerSample != 8 && fmt.wBitsPerSample != 16) ||
      fmt.nChannels == 0) {
    closeResourceFile(f);
    fileError(u"Wave file is not 8- or 16-bit PCM: \"%s\".", folded);
    return;
  }
  // A file of 1044 bytes gives 1000 sample bytes. One of exactly 44 gives none, and the buffer is
  // then a single byte, so data is set but length stays 0 and start() plays nothing.
  const size_t samples = static_cast<size_t>(size) > kWaveHeaderSize ? static_cast<size_t>(size) - kWaveHeaderSize : 0;
  auto* buffer = new BYTE[samples > 0 ? samples : 1];
  const size_t got = readResource(f, buffer, samples, &failure);
  closeResourceFile(f);
  if (!failure.empty()) {
    delete[] buffer;
    fileError(u"Unable to read wave file: \"%s\": %s.", folded, failure.c_str());
    return;
  }
  // The fields are set only once everything has succeeded; each failure above returns before them
  // and frees the buffer if there is one. The length is what was really read, so a file that
  // shrank meanwhile plays only the bytes that arrived.
  format = fmt;
  length = static_cast<DWORD>(got);
  data = buffer;
}

WaveSound::~WaveSound() {
  // The device must give the header back before the samples go.
  if (device) closeDevice();
  liveSounds().erase(this);
  delete[] data;
}

// The order matters: the reset ends playback and returns the buffer, and only then can the header
// be unprepared and the device closed, since both calls fail while a buffer is still queued. The
// device must be open.
void WaveSound::closeDevice() {
  waveOutReset(device);
  waveOutUnprepareHeader(device, &header, sizeof header);
  waveOutClose(device);
  device = nullptr;
}

void WaveSound::play(Window* window) { playLooped(window, 1); }

void WaveSound::playLooped(Window* window, int loops) {
  if (!playable()) return;
  stop();
  start(window, loops);
}

void WaveSound::start(Window* window, int loops) {
  if (!data || length == 0) return;
  HWND target = window ? window->getHandle() : nullptr;
  UINT devices = waveOutGetNumDevs();
  HWAVEOUT opened = nullptr;
  // Devices are tried in turn until one accepts the sound's format; if none does, the sound stays
  // silent without a message.
  for (UINT id = 0; id < devices && !opened; ++id) {
    HWAVEOUT candidate = nullptr;
    if (waveOutOpen(&candidate, id, &format, reinterpret_cast<DWORD_PTR>(target), reinterpret_cast<DWORD_PTR>(this),
                    CALLBACK_WINDOW) == MMSYSERR_NOERROR)
      opened = candidate;
  }
  if (!opened) return;
  device = opened;
  // Cleared on each start, because the flags left from the last playback would otherwise still
  // mark the header as prepared or done.
  header = WAVEHDR{};
  header.lpData = reinterpret_cast<LPSTR>(data);
  header.dwBufferLength = length;
  header.dwUser = reinterpret_cast<DWORD_PTR>(this);
  // Both flags on one block make the driver repeat that block: loops of 3 plays it three times. A
  // negative count wraps in the cast, so -1 becomes 4294967295.
  if (loops != 1) {
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = static_cast<DWORD>(loops);
  }
  waveOutPrepareHeader(device, &header, sizeof header);
  waveOutWrite(device, &header, sizeof header);
  state = kPlaying;
}

void WaveSound::stop() {
  if (!playable() || state != kPlaying) return;
  // Set before closing, as the reset makes the device report the buffer as done, and deviceDone
  // ignores a sound that is already stopped.
  state = kStopped;
  closeDevice();
}

void WaveSound::pause() {
  if (!playable() || state != kPlaying) return;
  waveOutPause(device);
  state = kPaused;
}

void WaveSound::resume() {
  if (!playable() || state != kPaused) return;
  waveOutRestart(device);
  state = kPlaying;
}

void WaveSound::deviceDone(HWAVEOUT doneDevice, const WAVEHDR* doneHeader) {
  // The header is the first field, so its address is the sound's.
  auto* sound = reinterpret_cast<const WaveSound*>(doneHeader);
  // Only the pointer's value is used until the set confirms it, so a header whose sound is gone is
  // never read.
  if (!sound || !liveSounds().count(sound)) return;
  auto* self = const_cast<WaveSound*>(sound);
  // A report can arrive late, after the sound was stopped or started again on another handle; it
  // must not close the newer playback.
  if (self->state == kStopped || !self->device || self->device != doneDevice) return;
  self->state = kStopped;
  self->closeDevice();
}

// --- SoundTable ---

SoundTable::~SoundTable() { clear(); }

WaveSound* SoundTable::loadSound(LPCWSTR folder, LPCWSTR fileName) {
  // The key is the file name alone: the folder counts only for the first load of a name.
  if (auto* known = static_cast<WaveSound*>(sounds_.get(fileName))) return known;
  std::u16string path = folder ? folder : u"";
  if (path.empty() || path.back() != u'\\') path += u'\\';
  path += fileName;
  auto* sound = new WaveSound(path.c_str(), kMaxPageSoundBytes - bytes_, [this](LPCWSTR file, long long size) {
    // Blames the bigger of the two. If a kept sound has 5000000 bytes and the refused file
    // 2000000, the message names the kept one; otherwise it names the new file.
    if (largestBytes_ > size)
      refuseFile(largestPath_.c_str(),
                 orv::base::wstrPrintf(u"its %lld bytes of sound leave too little room for the other sounds of its "
                                       u"page (%lld bytes at most together)",
                                       largestBytes_, kMaxPageSoundBytes),
                 false);
    else refusePageRoom(file, size);
  });
  bytes_ += sound->getLength();
  if (static_cast<long long>(sound->getLength()) > largestBytes_) {
    largestBytes_ = sound->getLength();
    std::vector<WCHAR> folded(path.begin(), path.end());
    folded.push_back(0);
    normalizePath(folded.data());
    largestPath_ = folded.data();
  }
  // Stored even when loading failed, so the same name does not open the file or show its message
  // again until clear(). The table holds its own copy of the name, which clear() frees.
  sounds_.put(newString(fileName), sound);
  return sound;
}

template <typename F>
void SoundTable::forEach(F f) {
  const PtrVector& keys = sounds_.keys();
  for (int i = 0; i < keys.count(); ++i) f(static_cast<WaveSound*>(sounds_.get(keys.at(i))));
}

// Only playing sounds become paused, and resumeAll wakes only paused ones, so sounds that had
// ended stay silent.
void SoundTable::pauseAll() {
  forEach([](WaveSound* s) { s->pause(); });
}
void SoundTable::resumeAll() {
  forEach([](WaveSound* s) { s->resume(); });
}
void SoundTable::stopAll() {
  forEach([](WaveSound* s) { s->stop(); });
}

// The key strings are gathered first and freed last, since the lookups and the table itself use
// them until sounds_.clear().
void SoundTable::clear() {
  const PtrVector& keys = sounds_.keys();
  std::vector<LPWSTR> names;
  for (int i = 0; i < keys.count(); ++i) {
    names.push_back(static_cast<LPWSTR>(const_cast<void*>(keys.at(i))));
    delete static_cast<WaveSound*>(sounds_.get(keys.at(i)));
  }
  sounds_.clear();
  bytes_ = 0;
  largestPath_.clear();
  largestBytes_ = 0;
  for (LPWSTR n : names) freeString(n);
}

}  // namespace velodrift::engine
