/*
 * Makes sound files from code and measures sound that is read back. Tones are built in memory as
 * WAV bytes, stored by writeBytes and, for an MP3, handed to a spawned lame process; modules are
 * built whole in memory and stored the same way. readWav and estimateFrequency go the other way,
 * from a WAV file to samples to a pitch that can be compared with the one asked for.
 */
#include "compat/soundlib/fixtures.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string_view>

#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/base/savefile.h"

namespace orv::soundlib::fixtures {
namespace {

// Low byte first: 44100 (0xAC44) in four bytes is 44 AC 00 00.
void putLe(std::vector<std::uint8_t>& v, std::uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back((x >> (8 * i)) & 0xff);
}
void putBe16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back((x >> 8) & 0xff);
  v.push_back(x & 0xff);
}
// Returns false so that callers can write return fail(...). The error text is touched only on
// failure.
bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Writes the bytes into the file; `opened` (when given) tells whether the file was opened, so that a
// caller removes only a file of its own.
bool writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string* error = nullptr,
                Create create = Create::kReplace, bool* opened = nullptr) {
  if (opened) *opened = false;
  // O_EXCL makes the open fail when the name exists, even as a dangling link; the replacing flags
  // empty the old file instead.
  const int flags = create == Create::kNew ? O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC
                                           : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  const int fd = ::open(path.c_str(), flags, create == Create::kNew ? 0600 : orv::base::kNewFileMode);
  if (fd < 0) return fail(error, path + ": " + std::strerror(errno));
  if (opened) *opened = true;
  if (!orv::base::writeAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return fail(error, path + ": " + std::strerror(err));
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return fail(error, path + ": " + std::strerror(errno));
  return true;
}
// The caller must have checked that the bytes are there. The cast comes before the shift because a
// byte shifted by 24 could overflow an int.
std::uint32_t getLe(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}

}  // namespace

namespace {

// A 44-byte header, then the samples. Half a second at 44100 gives 22050 samples, 44100 data bytes
// and a RIFF size of 44136.
std::vector<std::uint8_t> toneWav(double frequency, double seconds, int rate) {
  std::size_t n = static_cast<std::size_t>(seconds * rate);
  std::vector<std::uint8_t> v;
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  // 36 is what follows this field before the samples: 4 for WAVE, 24 for the format chunk and 8
  // for the data chunk's header.
  putLe(v, static_cast<std::uint32_t>(36 + 2 * n), 4);
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  putLe(v, 16, 4);
  putLe(v, 1, 2);
  putLe(v, 1, 2);
  putLe(v, static_cast<std::uint32_t>(rate), 4);
  putLe(v, static_cast<std::uint32_t>(rate * 2), 4);
  putLe(v, 2, 2);
  putLe(v, 16, 2);
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  putLe(v, static_cast<std::uint32_t>(2 * n), 4);
  for (std::size_t i = 0; i < n; ++i) {
    // A peak of 12000 stays well inside the 16-bit range, so rounding cannot overflow it.
    double s = std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate) * 12000.0;
    putLe(v, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s))), 2);
  }
  return v;
}

}  // namespace

bool writeToneWav(const std::string& path, double frequency, double seconds, int rate, std::string* error,
                  Create create) {
  return writeBytes(path, toneWav(frequency, seconds, rate), error, create);
}

bool encodeMp3(const std::string& wavPath, const std::string& mp3Path, std::string* error,
               const std::function<bool()>& stop) {
  // Spawned, not forked by hand: the player makes its demo songs with threads running, and a child that
  // lingers between fork and exec would hold every descriptor the player has open (its instance lock
  // among them) after the player itself has ended.
  posix_spawn_file_actions_t actions;
  if (int err = posix_spawn_file_actions_init(&actions); err != 0)
    return fail(error, std::string("lame cannot be started: ") + std::strerror(err));
  // The order matters: standard output is opened on /dev/null first, then copied onto standard
  // error, which silences both.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const char* argv[] = {"lame", "--quiet", "-b", "64", wavPath.c_str(), mp3Path.c_str(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno.
  const int failed = posix_spawnp(&pid, "lame", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0)
    return fail(error, failed == ENOENT ? std::string(kNoMp3Encoder)
                                        : std::string("lame cannot be started: ") + std::strerror(failed));
  // With a `stop` to ask, lame's end is looked for every 10 ms, so that a stop ends it at once; an encoding
  // that lasts (lame stopped in a debugger, a machine far too busy) is said once on standard error.
  int status = 0;
  pid_t waited;
  constexpr int kToldAfterLooks = 300;  // 3 s
  for (int looks = 0;; ++looks) {
    if (looks == kToldAfterLooks)
      std::fprintf(stderr, "%s: waiting for lame (process %d), which has been encoding %s for 3 s; Ctrl-C stops it\n",
                   program_invocation_short_name, static_cast<int>(pid), orv::base::shownText(mp3Path).c_str());
    // With WNOHANG the result is 0 while lame still runs. Without a stop the wait blocks and never
    // gives 0, so the empty function below is not called.
    waited = waitpid(pid, &status, stop ? WNOHANG : 0);
    if (waited < 0 && errno == EINTR) continue;
    if (waited != 0) break;
    if (stop()) {
      ::kill(pid, SIGKILL);
      // The killed process still has to be waited for, or it would stay behind as a zombie.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return fail(error, kEncodingStopped);
    }
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  // Only a normal exit with status 0 is success. A lame ended by a signal has no exit status, so
  // the reason then leaves it out.
  if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail(
        error,
        "lame could not encode " + wavPath + " into " + mp3Path +
            (waited == pid && WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")" : ""));
  return true;
}

bool writeToneMp3(const std::string& path, double frequency, double seconds, std::string* error, Create create,
                  const std::function<bool()>& stop) {
  const std::string wav = path + ".tone.wav";
  bool wavOpened = false;
  // Made new, the MP3 is there empty and ours before lame writes into it by its name.
  const bool ok = writeBytes(wav, toneWav(frequency, seconds, 44100), error, create, &wavOpened) &&
                  (create == Create::kReplace || writeBytes(path, {}, error, create)) &&
                  encodeMp3(wav, path, error, stop);
  // A new WAV whose name was taken was never opened here, so that file belongs to someone else and
  // stays.
  if (wavOpened || create == Create::kReplace) std::remove(wav.c_str());
  return ok;
}

// The layout is fixed, whatever the row count: 20 title bytes, 31 sample headers of 30, 134 bytes
// of order table and tag, 1024 of pattern and 32 of sample, 2140 in all. Row counts outside 1 to
// 64 are clamped.
std::vector<std::uint8_t> makeModule(int rows) {
  if (rows < 1) rows = 1;
  if (rows > 64) rows = 64;
  const char title[20] = "orvane test tone";
  std::vector<std::uint8_t> v(title, title + 20);
  v.reserve(2048);
  const int sampleWords = 16;  // 32 bytes: one cycle of a square wave
  for (int s = 0; s < 31; ++s) {
    char name[22] = {};
    if (s == 0) std::strcpy(name, "square");
    v.insert(v.end(), name, name + 22);
    // Lengths are counted in two-byte words, high byte first.
    putBe16(v, s == 0 ? sampleWords : 0);
    v.push_back(0);                        // finetune
    v.push_back(s == 0 ? 64 : 0);          // volume
    putBe16(v, 0);                         // repeat start
    putBe16(v, s == 0 ? sampleWords : 1);  // repeat length: the whole sample loops
  }
  v.push_back(1);  // one position in the order table
  v.push_back(127);
  // Every position names pattern 0, the only one stored.
  for (int i = 0; i < 128; ++i) v.push_back(0);
  v.insert(v.end(), {'M', '.', 'K', '.'});
  for (int row = 0; row < 64; ++row) {
    for (int ch = 0; ch < 4; ++ch) {
      std::uint8_t cell[4] = {0, 0, 0, 0};
      if (row == 0 && ch == 0) {
        const int period = 428;
        // 428 is 0x1AC, so the cell starts 01 AC. The sample number's low four bits go in the
        // upper half of the third byte.
        cell[0] = static_cast<std::uint8_t>(period >> 8);
        cell[1] = period & 0xff;
        cell[2] = 1 << 4;  // sample 1
      }
      // On channel 1 so that with rows = 1 it does not overwrite the note's sample number in
      // channel 0. For rows = 10 it sits in row 9; at 64 the pattern ends by itself.
      if (row == rows - 1 && ch == 1 && rows < 64) cell[2] = 0x0D;  // pattern break: the song ends
      v.insert(v.end(), cell, cell + 4);
    }
  }
  for (int i = 0; i < sampleWords * 2; ++i) v.push_back(i < sampleWords ? 100 : static_cast<std::uint8_t>(-100));
  return v;
}

bool writeModule(const std::string& path, int rows) { return writeBytes(path, makeModule(rows)); }

// Walks the chunks until it meets the samples; the format chunk must come before them. A file that
// cannot be opened reads as empty and fails the size check. On failure the samples are untouched,
// though rate and channels may already be set.
bool readWav(const std::string& path, std::vector<std::int16_t>& samples, int& rate, int& channels) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return false;
  std::size_t at = 12;
  bool haveFormat = false;
  while (at + 8 <= b.size()) {
    std::uint32_t size = getLe(b, at + 4, 4);
    std::size_t body = at + 8;
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && body + 16 <= b.size()) {
      if (getLe(b, body, 2) != 1 || getLe(b, body + 14, 2) != 16) return false;
      channels = static_cast<int>(getLe(b, body + 2, 2));
      rate = static_cast<int>(getLe(b, body + 4, 4));
      haveFormat = true;
    } else if (std::memcmp(&b[at], "data", 4) == 0 && haveFormat) {
      // A data size larger than the file is cut to what is there, and an odd last byte is dropped.
      std::size_t end = std::min<std::size_t>(b.size(), body + size);
      samples.clear();
      for (std::size_t i = body; i + 1 < end; i += 2) samples.push_back(static_cast<std::int16_t>(getLe(b, i, 2)));
      return true;
    }
    // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
    at = body + size + (size & 1);
  }
  return false;
}

// Looks at the first channel only and counts its upward crossings; channels must be at least 1.
// Fewer than two crossings, as in silence, give 0.
double estimateFrequency(const std::vector<std::int16_t>& samples, int channels, int rate) {
  std::size_t frames = samples.size() / channels;
  std::size_t crossings = 0, first = 0, last = 0;
  for (std::size_t i = 1; i < frames; ++i) {
    bool up = samples[(i - 1) * channels] < 0 && samples[i * channels] >= 0;
    if (!up) continue;
    if (crossings == 0) first = i;
    last = i;
    ++crossings;
  }
  if (crossings < 2) return 0;
  // Crossings enclose one period fewer than their number: five of them 100 frames apart span 400
  // frames, and 4 * 44100 / 400 = 441 Hz.
  return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

}  // namespace orv::soundlib::fixtures
