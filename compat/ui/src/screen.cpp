// The framebuffer, PNG files, the clock, records for tests and the display and process services.
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "compat/base/codepage.h"
#include "compat/base/hosttext.h"
#include "compat/base/savefile.h"
#include "compat/kernel/sync.h"
#include "internal.h"

namespace orv::ui {

namespace {

// Keeps the process-wide state behind the display and system services: the RGB565 framebuffer, a
// clock that is real or moved by hand, and records of message boxes, keys and program starts. Each
// of the three has its own mutex and is created on first use. Drawing code writes pixels between
// lockScreen and unlockScreen, which reports the change once the lock is free. The manual clock
// moves through advanceClock, called directly or by followClock while the moving thread waits; it
// then wakes the queues and runs the listeners without the clock lock.
struct ScreenState {
  std::mutex mutex;
  Surface surface;
  ScreenState() { surface.allocate(kScreenWidth, kScreenHeight, PixelFormat::Rgb565, true); }
};

// Never deleted, so threads still running while the process exits find the state intact.
ScreenState& screenState() {
  static ScreenState* s = new ScreenState;
  return *s;
}

// The mutex guards every field, including the display power flags. Answers are a queue: the first
// one put in is the first one taken.
struct Records {
  std::mutex mutex;
  std::vector<MessageBoxRecord> boxes;
  std::deque<int> answers;
  std::vector<KeyEventRecord> keys;
  std::vector<ProcessStartRecord> processes;
  bool powerSupported = true;
  bool displayOn = true;
  std::function<bool(const std::u16string&, const std::u16string&)> launcher;
};

Records& records() {
  static Records* r = new Records;
  return *r;
}

// Appends to a record of what a run did (boxes shown, keys sent, programs started), keeping its latest
// kMostRecorded entries: a run of hours (a keep-awake key every few seconds) holds no more than that.
constexpr std::size_t kMostRecorded = 4096;
template <typename T>
void record(std::vector<T>& kept, const T& entry) {
  // The older half goes in one move: at 4096 entries 2048 are erased and the new one makes 2049.
  // The shifting cost thus comes once in 2048 appends, not on each one.
  if (kept.size() >= kMostRecorded) kept.erase(kept.begin(), kept.begin() + kMostRecorded / 2);
  kept.push_back(entry);
}

struct ClockState {
  std::mutex mutex;
  bool manual = false;
  DWORD manualNow = 0;
  DWORD mover = 0;  // the thread that moves the manual clock
  std::vector<std::function<void()>> listeners;
  // Tells how many milliseconds the clock should move on; 0, or no function set, keeps it still.
  std::function<DWORD()> demand;
};

// What this thread's waits moved the clock by, and the real time the moves took.
thread_local FollowedTime t_followed;

ClockState& clockState() {
  static ClockState* c = new ClockState;
  return *c;
}

}  // namespace

// Gives out the surface without locking. Callers hold screenMutex() while they use it, because
// setScreenSize can reallocate the pixels.
Surface& screenSurface() { return screenState().surface; }

// The size is read without the screen lock: code that draws under the lock asks for it too.
namespace {
std::atomic<int> g_screenWidth{kScreenWidth};
std::atomic<int> g_screenHeight{kScreenHeight};
}  // namespace

int screenWidth() { return g_screenWidth; }
int screenHeight() { return g_screenHeight; }

void setScreenSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  std::lock_guard<std::mutex> lock(screenState().mutex);
  Surface& s = screenState().surface;
  // Setting the size the screen already has keeps its picture.
  if (s.width != width || s.height != height) s.allocate(width, height, PixelFormat::Rgb565, true);
  // Published before the lock is released, so code that holds the screen lock sees a size that
  // fits the buffer.
  g_screenWidth = width;
  g_screenHeight = height;
}
std::mutex& screenMutex() { return screenState().mutex; }

// Returns with the mutex still held; the same thread must call unlockScreen. Until then it must
// not call screenPixels, setScreenSize or lockScreen again, as the mutex is not recursive.
std::uint16_t* lockScreen() {
  screenState().mutex.lock();
  return reinterpret_cast<std::uint16_t*>(screenState().surface.bits);
}

void unlockScreen(bool changed) {
  screenState().mutex.unlock();
  // Reported after the unlock, so the notification does not run under the screen lock.
  if (changed) markScreenChanged();
}

std::vector<std::uint16_t> screenPixels() {
  std::lock_guard<std::mutex> lock(screenState().mutex);
  const Surface& s = screenState().surface;
  // The copy is packed, exactly width pixels to a row, whatever spacing the surface uses between
  // its rows.
  std::vector<std::uint16_t> out(static_cast<std::size_t>(s.width) * s.height);
  for (int y = 0; y < s.height; ++y)
    std::memcpy(&out[static_cast<std::size_t>(y) * s.width], s.row(y), static_cast<std::size_t>(s.width) * 2);
  return out;
}

void clearScreen(std::uint16_t pixel) {
  const std::size_t n = static_cast<std::size_t>(screenWidth()) * screenHeight();
  std::uint16_t* p = lockScreen();
  for (std::size_t i = 0; i < n; ++i) p[i] = pixel;
  unlockScreen(true);
}

std::vector<std::uint32_t> rgbFromScreen(const std::vector<std::uint16_t>& pixels) {
  std::vector<std::uint32_t> out(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) out[i] = rgbFromRgb565(pixels[i]);
  return out;
}

bool writePng(const std::string& path, int width, int height, const std::vector<std::uint32_t>& rgb,
              std::string* error) {
  // A longer vector is accepted and its tail ignored; a shorter one would be read past its end.
  if (width <= 0 || height <= 0 || rgb.size() < static_cast<std::size_t>(width) * height) {
    if (error) *error = "writePng: bad image size";
    return false;
  }
  std::vector<png_byte> pixels(static_cast<std::size_t>(width) * height * 3);
  // Each 0xRRGGBB value becomes three bytes in the order red, green, blue: 0x112233 is stored as
  // 11 22 33 in hex.
  for (std::size_t i = 0; i < pixels.size() / 3; ++i) {
    pixels[3 * i] = static_cast<png_byte>(rgb[i] >> 16);
    pixels[3 * i + 1] = static_cast<png_byte>(rgb[i] >> 8);
    pixels[3 * i + 2] = static_cast<png_byte>(rgb[i]);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  std::vector<char> png;
  // libpng is called twice: with no buffer it only works out the size, then it encodes into memory
  // of that size. A failure in either pass leaves the vector empty, which is the one test made
  // below.
  if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
    png.resize(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr)) png.clear();
  }
  if (png.empty()) {
    if (error) *error = "cannot encode " + path + ": " + image.message;
    return false;
  }
  // A screenshot saved over an older one leaves the old picture or the new one, whole.
  std::string why;
  if (!orv::base::saveHostFile(path, std::string_view(png.data(), size), &why)) {
    if (error) *error = "cannot write " + path + ": " + why;
    return false;
  }
  return true;
}

// Reads any PNG that libpng accepts as 0xRRGGBB values. On failure the size and pixel outputs are
// left as they were.
bool readPng(const std::string& path, int* width, int* height, std::vector<std::uint32_t>* rgb, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    if (error) *error = path + ": " + image.message;
    return false;
  }
  // Must be set after the header is read and before the buffer is sized: PNG_IMAGE_SIZE depends on
  // it, and libpng converts grey, palette or alpha images to it.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> buf(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) {
    if (error) *error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  rgb->resize(static_cast<std::size_t>(image.width) * image.height);
  for (std::size_t i = 0; i < rgb->size(); ++i)
    (*rgb)[i] = (static_cast<std::uint32_t>(buf[3 * i]) << 16) | (static_cast<std::uint32_t>(buf[3 * i + 1]) << 8) |
                buf[3 * i + 2];
  return true;
}

bool writeScreenPng(const std::string& path, std::string* error) {
  return writePng(path, screenWidth(), screenHeight(), rgbFromScreen(screenPixels()), error);
}

// --- Clock ---
DWORD clockNow() {
  ClockState& c = clockState();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.manual) return c.manualNow;
  }
  using namespace std::chrono;
  // Cut to 32 bits, the count wraps after about 49.7 days, so two times should be compared by
  // their difference and not by which is larger.
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {

// Declared early because setMover registers it, while its body needs advanceClock, which calls
// setMover.
DWORD followClock(DWORD most);

// Clock lock held. The manual clock is moved by the calling thread: its waits follow the clock.
void setMover(ClockState& c) {
  DWORD self = GetCurrentThreadId();
  // A thread that moves the clock again is already registered with the kernel. When another thread
  // moves it, that one takes over as follower.
  if (c.mover == self) return;
  c.mover = self;
  ::orv::kernel::setClockFollower(self, followClock);
}

}  // namespace

void useManualClock(DWORD start) {
  ClockState& c = clockState();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.manual = true;
  // Sets the time without waking queues or calling listeners; only advanceClock does that.
  c.manualNow = start;
  setMover(c);
}

void useRealClock() {
  ClockState& c = clockState();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.manual = false;
  // Forgetting the mover matters: otherwise the same thread going back to the manual clock would
  // leave setMover early and never be registered again.
  c.mover = 0;
  ::orv::kernel::setClockFollower(0, nullptr);
}

bool clockIsManual() {
  ClockState& c = clockState();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.manual;
}

void wakeAllQueues();

void advanceClock(DWORD ms) {
  ClockState& c = clockState();
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    // On the real clock the call does nothing.
    if (!c.manual) return;
    setMover(c);
    c.manualNow += ms;
    // Copied so that listeners run without the lock; they may then read the clock or add a
    // listener, which takes effect from the next advance.
    listeners = c.listeners;
  }
  wakeAllQueues();
  for (auto& l : listeners) l();
}

namespace {

// Called by the kernel on the mover's thread, in a wait, before it sleeps.
DWORD followClock(DWORD most) {
  ClockState& c = clockState();
  std::function<DWORD()> demand;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    // Another thread may have taken over the clock, or the real one may be back, since this
    // follower was registered; 0 tells the kernel that nothing moved.
    if (!c.manual || c.mover != GetCurrentThreadId()) return 0;
    demand = c.demand;
  }
  // Called without the lock, so the demand function may itself ask for the time.
  DWORD need = demand ? demand() : 0;
  if (need == 0) return 0;
  // The smallest of the three wins, so the clock passes neither the demand nor the limit given by
  // the wait: with a need of 30 and a most of 12 it moves by 12 at most.
  DWORD step = std::min({need, kClockFollowStepMs, most});
  auto start = std::chrono::steady_clock::now();
  advanceClock(step);
  t_followed.clockMs += step;
  // The real time counted here includes waking the queues and running the listeners.
  t_followed.spent += std::chrono::steady_clock::now() - start;
  return step;
}

}  // namespace

// The totals of the calling thread only grow, so the cost of one stretch is the difference between
// two calls.
FollowedTime followedByThisThread() { return t_followed; }

void setClockDemand(std::function<DWORD()> demand) {
  ClockState& c = clockState();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.demand = std::move(demand);
  }
  // Roused after the lock is released, because followClock takes that lock to fetch the new
  // demand.
  clockDemandChanged();
}

void clockDemandChanged() { ::orv::kernel::rouseClockFollower(); }

void onClockAdvance(std::function<void()> listener) {
  ClockState& c = clockState();
  std::lock_guard<std::mutex> lock(c.mutex);
  // Listeners stay registered for the life of the process; neither useRealClock nor resetRecords
  // removes them.
  c.listeners.push_back(std::move(listener));
}

// --- Records ---
std::vector<MessageBoxRecord> messageBoxLog() {
  std::lock_guard<std::mutex> lock(records().mutex);
  return records().boxes;
}
void clearMessageBoxLog() {
  std::lock_guard<std::mutex> lock(records().mutex);
  records().boxes.clear();
}
void queueMessageBoxAnswer(int answer) {
  {
    std::lock_guard<std::mutex> lock(records().mutex);
    records().answers.push_back(answer);
  }
  // Wakes the queues after the answer is stored and the lock released, so a thread that wakes can
  // take it at once.
  wakeAllQueues();
}
std::size_t pendingMessageBoxAnswers() {
  std::lock_guard<std::mutex> lock(records().mutex);
  return records().answers.size();
}
bool takeMessageBoxAnswer(int* answer) {
  std::lock_guard<std::mutex> lock(records().mutex);
  // With no answer queued the output is left untouched.
  if (records().answers.empty()) return false;
  *answer = records().answers.front();
  records().answers.pop_front();
  return true;
}
void logMessageBox(const MessageBoxRecord& r) {
  // Printed before the lock is taken, so a slow terminal does not hold up other users of the
  // records.
  std::fprintf(stderr, "message box \"%s\": %s -> %d\n", orv::base::shownText(r.caption).c_str(),
               orv::base::shownText(r.text).c_str(), r.answer);
  std::lock_guard<std::mutex> lock(records().mutex);
  record(records().boxes, r);
}

std::vector<KeyEventRecord> synthesizedKeyLog() {
  std::lock_guard<std::mutex> lock(records().mutex);
  return records().keys;
}

void setDisplayPowerSupported(bool supported) {
  std::lock_guard<std::mutex> lock(records().mutex);
  records().powerSupported = supported;
}
bool displayIsOn() {
  std::lock_guard<std::mutex> lock(records().mutex);
  return records().displayOn;
}

std::vector<ProcessStartRecord> processStartLog() {
  std::lock_guard<std::mutex> lock(records().mutex);
  return records().processes;
}
// Passing an empty function removes the launcher; CreateProcess then records the start and reports
// success.
void setProcessLauncher(std::function<bool(const std::u16string&, const std::u16string&)> launcher) {
  std::lock_guard<std::mutex> lock(records().mutex);
  records().launcher = std::move(launcher);
}

void resetRecords() {
  {
    std::lock_guard<std::mutex> lock(records().mutex);
    Records& r = records();
    r.boxes.clear();
    r.answers.clear();
    r.keys.clear();
    r.processes.clear();
    r.powerSupported = true;
    r.displayOn = true;
    r.launcher = nullptr;
  }
  // Called once the records lock is free, so the records and clock mutexes are not held together.
  // The clock's demand and listeners stay set.
  useRealClock();
}

// --- Text for logs ---
std::string utf8(const std::u16string& s) { return orv::base::wideToUtf8(s); }

std::u16string utf16(const std::string& s) { return orv::base::utf8ToWide(s); }

}  // namespace orv::ui

using namespace orv::ui;

int ExtEscape(HDC, int escape, int inSize, LPCSTR in, int outSize, LPSTR out) {
  Records& r = records();
  std::lock_guard<std::mutex> lock(r.mutex);
  // With power control switched off, a support query answers 0 and any other escape fails with -1.
  if (!r.powerSupported) return escape == QUERYESCSUPPORT ? 0 : -1;
  switch (escape) {
    case QUERYESCSUPPORT: {
      // The input of a query is the four-byte code being asked about; it is copied out because a
      // char pointer promises no alignment.
      if (!in || inSize < 4) return 0;
      DWORD code;
      std::memcpy(&code, in, 4);
      return (code == SETPOWERMANAGEMENT || code == GETPOWERMANAGEMENT || code == QUERYESCSUPPORT) ? 1 : 0;
    }
    case SETPOWERMANAGEMENT: {
      if (!in || inSize < static_cast<int>(sizeof(VIDEO_POWER_MANAGEMENT))) return -1;
      VIDEO_POWER_MANAGEMENT vpm;
      std::memcpy(&vpm, in, sizeof(vpm));
      // Just on or not on is kept, so every state other than VideoPowerOn reads back below as 4.
      r.displayOn = vpm.PowerState == VideoPowerOn;
      return 1;
    }
    case GETPOWERMANAGEMENT: {
      if (!out || outSize < static_cast<int>(sizeof(VIDEO_POWER_MANAGEMENT))) return -1;
      VIDEO_POWER_MANAGEMENT vpm{sizeof(VIDEO_POWER_MANAGEMENT), 1, r.displayOn ? 1u : 4u};
      std::memcpy(out, &vpm, sizeof(vpm));
      return 1;
    }
    default: return 0;
  }
}

// The key goes into the log and is not passed on to any window here.
void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR) {
  std::lock_guard<std::mutex> lock(records().mutex);
  record(records().keys, KeyEventRecord{vk, scan, flags});
}

BOOL CreateProcess(LPCWSTR program, LPCWSTR commandLine, void*, void*, BOOL, DWORD, LPVOID, LPCWSTR, STARTUPINFO*,
                   PROCESS_INFORMATION* info) {
  ProcessStartRecord rec{textOf(program, -1), textOf(commandLine, -1)};
  std::function<bool(const std::u16string&, const std::u16string&)> launcher;
  {
    std::lock_guard<std::mutex> lock(records().mutex);
    record(records().processes, rec);
    // Copied so the launcher runs without the lock and may itself use the records.
    launcher = records().launcher;
  }
  // Said on the terminal only when a trace is asked for (ORV_TRACE=1); the record above always keeps it.
  if (const char* trace = std::getenv("ORV_TRACE"); trace && std::strcmp(trace, "1") == 0)
    std::fprintf(stderr, "process start: %s %s\n", orv::base::shownText(rec.program).c_str(),
                 orv::base::shownText(rec.commandLine).c_str());
  // With no launcher set nothing is started, yet the call succeeds.
  bool ok = launcher ? launcher(rec.program, rec.commandLine) : true;
  // Handles and ids are zero even on success, so callers have no process handle to wait on or
  // close.
  if (info) *info = PROCESS_INFORMATION{nullptr, nullptr, 0, 0};
  return ok ? TRUE : FALSE;
}
