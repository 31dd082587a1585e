// media-host: a command-line media player host for the dockwyn plug-in. It loads the plug-in, asks it
// for its device, storages and tracks, and writes, deletes and renames tracks on the handheld.
//
//   media-host [--plugin PATH] [--socket PATH] [--device-root DIR] [--wait MS] [--settle MS] COMMAND [ARGS]
//     devices                                     the plug-in's devices and whether a handheld is attached
//     storages                                    every card: its number, name, used, free and total bytes, items
//     tracks [--storage N]                        the tracks of a card: name, bytes, title (when not the name)
//     write FILE [--title T] [--artist A] [--storage N] [--progress]
//                                                 asks the plug-in whether the track must be converted first
//                                                 (and converts it to MP3 with lame when it must); an MP3
//                                                 goes with the title and artist in its tag
//     delete NAME [--storage N]                   by its name, its name without the extension, or its title
//     rename-card NAME [--storage N]
//     configure [--script FILE]                   the plug-in's settings dialog (a script drives it headless)
//     convert-query FORMAT BITRATE [--video]      the plug-in's answer for such a track
//     pane --png FILE [--storage N]               a storage's status pane, drawn into a PNG file
//
// The handheld is reached through the USB port stand-in, which connects to the socket given by --socket
// (or ORV_HANDHELD_SOCKET) where tools/handheld-sim listens. Cards are numbered from 1 in the order the
// handheld reports them (--storage N, default 1; handheld-sim keeps card N's tracks in the folder
// cardN). --device-root names the folder that holds the registry (default: DEVICE_ROOT, else a folder
// under ~/.local/share). --wait MS is how long a handheld is waited for: to listen on its socket, to take
// the connection (it serves one at a time: one busy with another is said to be) and report its cards, and
// for each next reply of its listing of their tracks (5000; --wait and --settle
// take 0 to 600000, anything else is a bad command line). A write without
// --title and --artist gives the plug-in no track list. The screen is 800x600. Exit codes: 0 done, 1
// failed (with a message saying why), 2 a bad command line. SIGTERM, SIGINT and SIGHUP end it at once,
// the encoder of a conversion with it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/base/options.h"
#include "compat/base/savefile.h"
#include "compat/base/ticks.h"
#include "compat/base/tool.h"
#include "compat/base/wtext.h"
#include "compat/handheld/sim.h"
#include "compat/handheld/wire.h"
#include "compat/kernel/debug.h"
#include "compat/kernel/registry.h"
#include "compat/mediahost/host.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"
#include "compat/usbport/usbport.h"
#include "convert.h"
#include "output.h"
#include "tags.h"

namespace {

using orv::mediahost::cli::printRow;
using orv::mediahost::cli::row;
using orv::mediahost::cli::say;

constexpr char kUsage[] =
    "usage: media-host [--plugin PATH] [--socket PATH] [--device-root DIR] [--wait MS] [--settle MS] COMMAND [ARGS]\n"
    "  devices                                 whether a handheld is attached\n"
    "  storages                                every card: number, name, used, free and total bytes, items\n"
    "  tracks [--storage N]                    a card's tracks: name, bytes, title (where it is not the name)\n"
    "  write FILE [--title T] [--artist A] [--storage N] [--progress]\n"
    "                                          converted to MP3 first when the plug-in asks for it\n"
    "  delete NAME [--storage N]               by its name, its name without the extension, or its title\n"
    "  rename-card NAME [--storage N]\n"
    "  configure [--script FILE]               the plug-in's settings dialog (a script drives it headless)\n"
    "  convert-query FORMAT BITRATE [--video]  the plug-in's answer for such a track\n"
    "  pane --png FILE [--storage N]           a card's status pane, drawn into a PNG file\n"
    "The handheld answers on the socket --socket names (handheld-sim listens there); cards count from 1.\n"
    "Exit codes: 0 done, 1 failed (with a message saying why), 2 a bad command line.\n";

// A command line that cannot be run: says what is wrong with it, then how to call the program.
int usage(const std::string& problem) {
  say(problem);
  std::fputs(kUsage, stderr);
  return 2;
}

int fail(const std::string& message) {
  say(message);
  return 1;
}

std::string hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

// Why the registry could not be kept: the registry's own word when it has one (a file that cannot be
// read, a save that failed and why: its lock held or refused, a full disk), else what the folder that
// holds its file says.
std::string registryFault() {
  std::string fault = orv::kernel::registryError();
  if (fault.empty()) fault = orv::kernel::registrySaveError();
  if (!fault.empty()) return fault;
  std::string file = orv::kernel::registryFilePath();
  std::string folder = file.substr(0, file.find_last_of('/') + 1);
  struct statvfs fs;
  if (::statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0) return file + " cannot be written: its disk is full";
  return file + " cannot be written";
}

// Whether the folder holds a USB port library of ours (of this build or another): its file names the
// stand-in's own control calls, which no other maker's library has. Read without loading it.
bool holdsOurUsbPortLibrary(const std::string& folder) {
  static constexpr char kOwnMark[] = "UsbPortCtlSetSocket";
  constexpr std::size_t kMarkBytes = sizeof kOwnMark - 1;
  constexpr long long kMostRead = 64LL << 20;  // far more than the library, so that a large file costs no more
  const orv::base::DeviceFile file = orv::base::openFileAt(AT_FDCWD, folder + "/USBPort.dll", O_RDONLY);
  if (!file) return false;
  std::string window;
  char chunk[65536];
  long long read = 0;
  while (read < kMostRead) {
    const ssize_t n = ::read(file.fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    read += n;
    window.append(chunk, static_cast<std::size_t>(n));
    if (window.find(kOwnMark) != std::string::npos) return true;
    window.erase(0, window.size() > kMarkBytes ? window.size() - kMarkBytes : 0);
  }
  return false;
}

// Where the stand-in USB port library lies, for the plug-in to load it: this build's folder. It is written
// where no folder is stored, and in place of one that leads to no library (an earlier build's, gone) or to
// one of ours that is not this build's (an earlier build's, or one the program was moved from), so that an
// update is never left loading what it replaced; a folder that holds another maker's library is the user's
// choice and stays. The folder is a host path: it is kept and read as the registry's 16-bit text, every
// character of the folder's name as it is (never through the code page). Answers "" or what failed.
std::string installDesktopPath() {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\U.S. Robotics\\Pilot Desktop\\Core", 0, nullptr, 0, KEY_ALL_ACCESS,
                     nullptr, &key, nullptr) != ERROR_SUCCESS)
    return registryFault();
  const std::string folder = USBPORT_DIR;
  const std::u16string wideFolder = orv::base::utf8ToWide(folder);
  WCHAR stored[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH * sizeof(WCHAR);
  DWORD type = 0;
  bool keep = false;
  if (RegQueryValueEx(key, u"DesktopPath", nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    const std::string path =
        orv::base::wideToUtf8(std::u16string_view(stored, std::char_traits<char16_t>::length(stored)));
    keep = path == folder ||
           (orv::base::openFileAt(AT_FDCWD, path + "/USBPort.dll", O_RDONLY) && !holdsOurUsbPortLibrary(path));
  }
  LONG saved = ERROR_SUCCESS;
  if (!keep)
    saved = RegSetValueEx(key, u"DesktopPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(wideFolder.c_str()),
                          static_cast<DWORD>((wideFolder.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return saved == ERROR_SUCCESS ? "" : registryFault();
}

// The longest a handheld (or the quiet that ends its listing) is waited for: ten minutes.
constexpr std::int64_t kLongestWaitMs = 600000;
// How long a handheld that has not taken the connection is given to say whom it serves: it answers at
// once whatever it is doing, unless it takes no connection at all.
constexpr int kServedQuestionWaitMs = 5000;

struct Options {
  std::string plugin = DOCKWYN_PLUGIN;
  std::string root;       // --device-root
  unsigned settle = 300;  // quiet time that ends the listing
  unsigned wait = 5000;   // how long to wait for a handheld
  std::string command;
  std::vector<std::string> args;
  unsigned storage = 0;  // the index of the card --storage N names (N counts from 1)
  std::string title, artist;
  bool progress = false;
  bool video = false;
  LONG bitrate = 0;  // convert-query's BITRATE
  bool help = false;
  std::string script, png;
  std::string scriptText;  // the script, read before anything is made
};

// Reads the command line into *o; answers what is wrong with it ("" when nothing is).
std::string parse(int argc, char** argv, Options* o) {
  static const char* const kValued[] = {"--plugin",  "--device-root", "--socket", "--wait",   "--settle",
                                        "--storage", "--title",       "--artist", "--script", "--png"};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      o->help = true;
      return "";
    }
    if (a == "--progress") {
      o->progress = true;
    } else if (a == "--video") {
      o->video = true;
    } else if (a.rfind("--", 0) == 0) {
      if (std::find(std::begin(kValued), std::end(kValued), a) == std::end(kValued)) return "unknown option " + a;
      if (i + 1 >= argc) return a + " needs a value";
      const char* v = argv[++i];
      if (a == "--plugin") o->plugin = v;
      else if (a == "--device-root") o->root = v;
      else if (a == "--socket") ::setenv("ORV_HANDHELD_SOCKET", v, 1);
      else if (a == "--wait" || a == "--settle") {
        std::string wrong;
        if (!orv::base::readNumberOption(a, "a number of milliseconds", v, 0, kLongestWaitMs,
                                         a == "--wait" ? &o->wait : &o->settle, &wrong))
          return wrong;
      } else if (a == "--storage") {
        std::string wrong;
        if (!orv::base::readNumberOption(a, "a card's number", v, 1, 0xFFFF, &o->storage, &wrong)) return wrong;
        --o->storage;
      } else if (a == "--title") o->title = v;
      else if (a == "--artist") o->artist = v;
      else if (a == "--script") o->script = v;
      else o->png = v;
    } else if (o->command.empty()) {
      o->command = a;
    } else {
      o->args.push_back(a);
    }
  }
  return o->command.empty() ? "no command given" : "";
}

// What the plug-in said on its debugger output of the handheld's answers, tallied for each session: of
// answers it did not take as the handheld gave them (orv::mediahost::kUnreadableReply, kWriteNotWhole)
// and of requests the handheld left unanswered (kNoAnswer), the first line of each kind and how many
// came. A handheld that keeps answering what cannot be read costs a count, not a line kept for each.
class PluginReports {
 public:
  struct Tally {
    std::string unreadable;  // the first line of an answer not taken as given
    std::size_t unreadables = 0;
    std::string unanswered;  // what the first unanswered request asked, and how long it was waited for
    std::size_t unanswereds = 0;
    std::string notSaved;         // why the settings dialog's OK could not save the settings
    std::string leftOut;          // that the cards hold more tracks than are listed (the listing stands)
    std::string refused;          // why the USB port library could not open a port to the handheld's socket
    long writeRefusal = -1;       // the type of the handheld's latest refusal of a write (-1: none)
    std::string lostAnswer;       // what the link took with it unanswered after all of it had gone ("the write")
    std::string sentAs;           // the name the latest write was sent with, where the handheld keeps it under another
    bool unheard = false;         // the link closed before the handheld said anything on it
    std::string unreadableTrack;  // why the file of the latest write could not be read, which called it off
    std::string changedTrack;     // how the file of the latest write changed while it was sent, which called it off
  };
  static PluginReports& instance() {
    static PluginReports watch;
    return watch;
  }
  // Starts the tally of a session (the ones before it are kept); answers its number.
  std::size_t open() {
    std::lock_guard lock(mutex_);
    tallies_.emplace_back();
    return tallies_.size() - 1;
  }
  Tally tally(std::size_t session) const {
    std::lock_guard lock(mutex_);
    return session < tallies_.size() ? tallies_[session] : Tally{};
  }

 private:
  PluginReports() {
    orv::kernel::setDebugListener([this](const char* text) {
      std::string line = text;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (line.rfind(orv::mediahost::kSettingsNotSavedText, 0) == 0) {
        std::lock_guard lock(mutex_);
        if (!tallies_.empty())
          tallies_.back().notSaved = line.substr(std::strlen(orv::mediahost::kSettingsNotSavedText));
        return;
      }
      if (line.rfind(kUsbPortNotOpened, 0) == 0) {
        std::lock_guard lock(mutex_);
        if (!tallies_.empty()) tallies_.back().refused = line.substr(std::strlen(kUsbPortNotOpened));
        return;
      }
      if (line.rfind(orv::mediahost::kLinkClosedUnanswered, 0) == 0 || line == orv::mediahost::kLinkClosedUnheard) {
        std::lock_guard lock(mutex_);
        if (tallies_.empty()) return;
        if (line == orv::mediahost::kLinkClosedUnheard) tallies_.back().unheard = true;
        else tallies_.back().lostAnswer = line.substr(std::strlen(orv::mediahost::kLinkClosedUnanswered));
        return;
      }
      for (const auto& [text, field] : {std::pair{orv::mediahost::kWriteKeptAs, &Tally::sentAs},
                                        {orv::mediahost::kTrackUnreadable, &Tally::unreadableTrack},
                                        {orv::mediahost::kTrackChanged, &Tally::changedTrack}})
        if (line.rfind(text, 0) == 0) {
          std::lock_guard lock(mutex_);
          if (!tallies_.empty()) tallies_.back().*field = line.substr(std::strlen(text));
          return;
        }
      if (line.rfind(orv::mediahost::kWriteRefused, 0) == 0) {
        const std::optional<std::int64_t> type =
            orv::base::parseWholeNumber(line.substr(std::strlen(orv::mediahost::kWriteRefused)), 0, 255);
        std::lock_guard lock(mutex_);
        if (!tallies_.empty() && type) tallies_.back().writeRefusal = static_cast<long>(*type);
        return;
      }
      const bool unanswered = line.rfind(orv::mediahost::kNoAnswer, 0) == 0;
      if (line.rfind(orv::mediahost::kTracksLeftOut, 0) == 0) {
        std::lock_guard lock(mutex_);
        if (!tallies_.empty() && tallies_.back().leftOut.empty()) tallies_.back().leftOut = line;
        return;
      }
      if (!unanswered && line.rfind(orv::mediahost::kUnreadableReply, 0) != 0 &&
          line.rfind(orv::mediahost::kWriteNotWhole, 0) != 0)
        return;
      std::lock_guard lock(mutex_);
      if (tallies_.empty()) return;
      Tally& t = tallies_.back();
      if (unanswered && t.unanswereds++ == 0) t.unanswered = line.substr(std::strlen(orv::mediahost::kNoAnswer));
      if (!unanswered && t.unreadables++ == 0) t.unreadable = line;
    });
  }
  ~PluginReports() { orv::kernel::setDebugListener({}); }
  mutable std::mutex mutex_;
  std::vector<Tally> tallies_;
};

// The socket the handheld is looked for on, as the user gave it ("" when none was given).
std::string handheldSocket() {
  const char* socket = std::getenv("ORV_HANDHELD_SOCKET");
  return socket ? socket : "";
}

// What became of the handheld looked for.
enum class Handheld {
  Connected,  // it answered and reported its cards
  Absent,     // nothing answers on its socket
  Refused,    // its socket is there and refuses this user (closed to them, say): the session's refused() says why
  Closed,     // it answered and then closed the connection
  Silent,     // it answered and then stopped answering: its cards were not reported in the time waited
  Untaken,    // its socket took the connection, but the handheld did not in the time waited (it is busy with
              // another, or takes none)
};

// The handheld as the user named it.
std::string handheldName() {
  const std::string socket = handheldSocket();
  return socket.empty() ? "the handheld" : "the handheld on " + socket;
}

// Why no handheld can be used, as said to the user (a handheld that answered is never said to be absent);
// for a silent one, `silence` says what it left undone, for one that did not take the connection or whose
// socket refused it why, for one that closed the connection what it said before ("" when it answered).
std::string notThere(Handheld state, const std::string& silence) {
  const std::string socket = handheldSocket();
  if (state == Handheld::Refused) return silence;
  if (state == Handheld::Closed)
    return handheldName() + (silence.empty() ? " answered and then closed the connection" : " " + silence);
  if (state == Handheld::Silent) return handheldName() + " answered and then " + silence;
  if (state == Handheld::Untaken) return handheldName() + " " + silence;
  return socket.empty() ? "no handheld attached (name its socket with --socket)"
                        : "no handheld attached (nothing answers on " + socket + ")";
}

// A handheld started just before this program (in the background, say) may not listen yet: its socket
// may be missing, or there already and not yet listened on (a port that finds it so does not open, and is
// not looked for again); it is waited for as long as a handheld is. Answers whether a handheld listens
// there, or may: a socket the user may not reach (its folder closed to them) is left to the port, which
// says why it does not open.
bool waitForSocket(unsigned waitMs) {
  const std::string socket = handheldSocket();
  auto there = [&] {
    if (socket.empty()) return false;
    const int refusal = orv::handheld::connectRefusal(socket);
    return refusal != ECONNREFUSED && refusal != ENOENT && refusal != ENOTDIR;
  };
  const DWORD start = GetTickCount();
  while (!there()) {
    if (socket.empty() || GetTickCount() - start >= waitMs) return false;
    ::usleep(20000);
  }
  return true;
}

// The host's own window: the screen's background, parent of the settings dialog and the pane (shown, or
// kept out of sight).
HWND hostWindow(bool shown = true) {
  static const char16_t kClass[] = u"MediaHost";
  WNDCLASS wc{};
  wc.lpfnWndProc = [](HWND w, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_ERASEBKGND) {
      RECT r;
      GetClientRect(w, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      return 1;
    }
    return DefWindowProc(w, msg, wParam, lParam);
  };
  wc.lpszClassName = kClass;
  RegisterClass(&wc);
  HWND window = CreateWindowEx(0, kClass, u"Media Host", WS_POPUP | (shown ? WS_VISIBLE : 0), 0, 0,
                               orv::ui::screenWidth(), orv::ui::screenHeight(), nullptr, nullptr, nullptr, nullptr);
  if (shown) UpdateWindow(window);
  return window;
}

// Whether the handheld said it has no memory card. The plug-in shows such a handheld to a host as one
// empty card, so that a host always has a storage to show, and says in that card's pane that no memory
// card is detected: the pane, made behind the host's window and read, tells.
bool reportsNoCard(IZebStorage* storage) {
  IZebStoragePane* pane = nullptr;
  if (!storage || FAILED(storage->QueryInterface(IID_IZebStoragePane, reinterpret_cast<void**>(&pane)))) return false;
  HWND host = hostWindow(false);
  orv::mediahost::PaneOwner owner;
  bool none = false;
  if (HWND window = pane->CreatePane(host, &owner)) {
    none = (GetWindowLong(GetDlgItem(window, orv::mediahost::kPaneNoCardText), GWL_STYLE) & WS_VISIBLE) != 0;
    pane->DestroyPane();
  }
  pane->Release();
  DestroyWindow(host);
  return none;
}

// A storage the host holds a reference on. The device hands its storages out without one and lets go of
// its own as the handheld goes (every card but the first): the host, still reading it, keeps it.
class HeldStorage {
 public:
  HeldStorage() = default;
  explicit HeldStorage(IZebStorage* storage) : storage_(storage) {
    if (storage_) storage_->AddRef();
  }
  HeldStorage(HeldStorage&& other) noexcept : storage_(std::exchange(other.storage_, nullptr)) {}
  HeldStorage& operator=(HeldStorage&& other) noexcept {
    std::swap(storage_, other.storage_);
    return *this;
  }
  ~HeldStorage() {
    if (storage_) storage_->Release();
  }
  IZebStorage* get() const { return storage_; }
  IZebStorage* operator->() const { return storage_; }
  explicit operator bool() const { return storage_ != nullptr; }

 private:
  IZebStorage* storage_ = nullptr;
};

// The plug-in loaded, with its device component and what the host sees of it.
class Session {
 public:
  ~Session() { close(); }

  // Lets the handheld go (the plug-in says goodbye); what the host saw stays readable.
  void close() {
    if (device_) {
      device_->Close();
      device_->Release();
    }
    if (factory_) factory_->Release();
    device_ = nullptr;
    factory_ = nullptr;
  }

  bool open(const Options& o, std::string* error) {
    reports_ = PluginReports::instance().open();
    factory_ = library_.load(o.plugin, error);
    if (!factory_) {
      *error = "cannot load " + o.plugin + ": " + *error;
      return false;
    }
    factory_->SetHostContext(host_.context());
    void* out = nullptr;
    HRESULT hr = factory_->CreateInstance(&CLSID_ZebPalmDevice, &out);
    if (FAILED(hr)) {
      *error = "creating the device failed (" + hex(hr) + ")";
      return false;
    }
    device_ = static_cast<IZebDevice*>(out);
    // The device names itself in the notifications it sends of its own (storages name themselves).
    void* named = nullptr;
    if (SUCCEEDED(device_->QueryInterface(IID_IZebNamedQuery, &named))) {
      self_ = static_cast<IZebNamedQuery*>(named);
      static_cast<IZebNamedQuery*>(named)->Release();
    }
    device_->Init(host_.sink(), host_.trackInfoProvider(), 1);
    return true;
  }

  // A handheld is there once its port is open and it has reported its cards: the device tells the host
  // then, and not before (whatever the cards hold, none or an empty one too). It asks at once for the
  // tracks of the first twenty cards, and tells the host again as the listing of each ends: the listing
  // is whole when every card asked for has ended. A handheld that goes quiet before then, for as long as
  // it is waited for, has stopped answering. Waiting ends early when the handheld closes the connection
  // (the device tells the host as the link closes too), or when the plug-in could not read what came.
  Handheld waitForHandheld(const Options& o, unsigned waitMs) {
    silence_.clear();
    noCard_ = false;
    // One that closes the connection before it said anything on it did not answer.
    auto closed = [&] {
      if (PluginReports::instance().tally(reports_).unheard) silence_ = "closed the connection before it answered";
      return Handheld::Closed;
    };
    bool seen = host_.waitSettled([&] { return host_.refreshesFrom(self_) > 0 || !refused().empty(); }, 0, waitMs);
    if (!seen || host_.refreshesFrom(self_) == 0) {
      if (!attached()) {
        silence_ = refused();
        return silence_.empty() ? Handheld::Absent : Handheld::Refused;
      }
      // The port opened, which the handheld's socket does while the handheld serves another connection
      // (or takes none): the handheld is asked whom it serves.
      const orv::handheld::Served served = orv::handheld::servedProcess(handheldSocket(), kServedQuestionWaitMs);
      if (served.kind == orv::handheld::Served::Kind::Another) {
        silence_ = "is busy with another connection (" +
                   (served.pid > 0 ? "process " + std::to_string(served.pid) : "a process of another pid namespace") +
                   "): it did not take this one within " + std::to_string(waitMs) +
                   " ms; try again once that one has ended, or wait longer with --wait";
        return Handheld::Untaken;
      }
      if (served.kind == orv::handheld::Served::Kind::NoAnswer) {
        silence_ = "takes no connection: it did not take this one within " + std::to_string(waitMs) +
                   " ms, nor answer within " + std::to_string(kServedQuestionWaitMs) + " ms who it serves";
        return Handheld::Untaken;
      }
      silence_ = "stopped answering (it did not report its cards within " + std::to_string(waitMs) + " ms)";
      return Handheld::Silent;
    }
    if (!attached()) return closed();
    noCard_ = reportsNoCard(storage(0).get());
    constexpr unsigned kListedCards = 20;  // the cards whose tracks the device asks for
    const int whole = 1 + static_cast<int>(noCard_ ? 0 : std::min(device_->StorageCount(), kListedCards));
    const unsigned kListingLimit = 120000;  // a listing that never ends is given up after this
    std::vector<unsigned> last = signature();
    int lastRefreshes = host_.refreshes();
    const DWORD start = GetTickCount();
    DWORD changed = start;
    for (;;) {
      if (!attached()) return closed();
      const DWORD now = GetTickCount();
      std::vector<unsigned> sig = signature();
      const int refreshes = host_.refreshes();
      if (sig != last || refreshes != lastRefreshes) {
        last = sig;
        lastRefreshes = refreshes;
        changed = now;
      }
      const bool listed = host_.refreshesFrom(self_) >= whole;
      const bool unreadable = PluginReports::instance().tally(reports_).unreadables != 0;
      if ((listed || unreadable) && now - changed >= o.settle) return Handheld::Connected;
      if (!listed && now - changed >= waitMs) {
        silence_ = "stopped answering (it did not list all the tracks on its cards: nothing more came within " +
                   std::to_string(waitMs) + " ms)";
        return Handheld::Silent;
      }
      if (now - start >= kListingLimit) {
        silence_ = "did not finish listing the tracks on its cards within " + std::to_string(kListingLimit) + " ms";
        return Handheld::Silent;
      }
      ::usleep(10000);
    }
  }

  // What a silent handheld left undone, as notThere says it.
  const std::string& silence() const { return silence_; }
  // Whether the handheld said it has no memory card (known once it has reported its cards).
  bool noCard() const { return noCard_; }

  // The device answers "no device connected" for a storage beyond the first only while no handheld is
  // connected; the port closes before a write broken by the link is answered, so this tells at once.
  bool attached() { return device_->PrepareStorage(1) != orv::mediahost::kNoDeviceConnected; }

  HeldStorage storage(unsigned index) {
    IZebStorage* s = nullptr;
    return HeldStorage(SUCCEEDED(device_->GetStorage(index, &s)) ? s : nullptr);
  }

  IZebDevice* device() { return device_; }
  orv::mediahost::Host& host() { return host_; }

  // That the handheld's cards hold more tracks than the plug-in lists, as a message ("" when they do not).
  std::string leftOut() const { return PluginReports::instance().tally(reports_).leftOut; }

  // Why the settings dialog's OK could not save the settings, as the plug-in said it.
  std::string notSaved() const { return PluginReports::instance().tally(reports_).notSaved; }

  // What of a request the link took with it after all of it had gone to the handheld ("the write", "the
  // delete", "the renaming of the card"), which the handheld may have done; "" when there was none.
  std::string lostAnswer() const { return PluginReports::instance().tally(reports_).lostAnswer; }

  // The name the latest write was sent with, where the handheld answered that it keeps the track under
  // another ("" when it keeps the name sent).
  std::string sentAs() const { return PluginReports::instance().tally(reports_).sentAs; }

  // Why the plug-in called off the latest write for its track's file, as said to the user of the file
  // `shown` ("" when it did not).
  std::string trackFault(const std::string& shown) const {
    const PluginReports::Tally t = PluginReports::instance().tally(reports_);
    if (!t.unreadableTrack.empty()) return shown + " could not be read: " + t.unreadableTrack + "; nothing was written";
    if (!t.changedTrack.empty()) return shown + " changed while it was written; nothing was kept";
    return "";
  }

  // Why the USB port library could not reach the handheld's socket ("" when it did not say).
  std::string refused() const { return PluginReports::instance().tally(reports_).refused; }

  // Why the handheld refused the latest write, in its words for that type of refusal (the card named
  // `card`); "" when it refused none, or gave a type it gives no words for.
  std::string writeRefusal(const std::string& card) const {
    const long type = writeRefusalType();
    return type < 0 ? "" : orv::handheld::refusalText(static_cast<unsigned>(type), card);
  }
  // The type of that refusal, -1 when there was none.
  long writeRefusalType() const { return PluginReports::instance().tally(reports_).writeRefusal; }

  // What the plug-in did not take of the handheld's answers since this session opened, as a message, or
  // failing that the request the handheld left unanswered ("" when there is neither).
  std::string reported() const {
    const PluginReports::Tally t = PluginReports::instance().tally(reports_);
    if (t.unreadables != 0)
      return t.unreadable + (t.unreadables > 1 ? " (and " + std::to_string(t.unreadables - 1) + " more)" : "");
    if (t.unanswereds != 0)
      return notThere(Handheld::Silent, "stopped answering (it did not answer " + t.unanswered + ")");
    return "";
  }

 private:
  std::vector<unsigned> signature() {
    std::vector<unsigned> sig;
    for (unsigned i = 0, n = device_->StorageCount(); i < n; ++i)
      if (HeldStorage s = storage(i)) sig.push_back(s->ItemCount());
    return sig;
  }

  orv::mediahost::Host host_;
  orv::mediahost::PluginLibrary library_;
  IZebComponentFactory* factory_ = nullptr;
  IZebDevice* device_ = nullptr;
  const IUnknown* self_ = nullptr;  // the device, as it names itself in its notifications
  std::size_t reports_ = 0;         // this session's tally of the plug-in's reports
  std::string silence_;
  bool noCard_ = false;
};

std::string storageName(IZebStorage* s) {
  char name[260] = {};
  s->GetName(name, sizeof name);
  return name;
}

// What the host reads of the handheld's cards is the handheld's only while it is still there: the device
// forgets the cards of one that went away, and shows one empty card, "Card", in their place (the port
// closes before they are forgotten, so that what was read before the handheld is found there is its own).
// Answers what is said of a handheld that went away since it answered, or "" while it is there.
std::string goneSince(Session& session) { return session.attached() ? "" : notThere(Handheld::Closed, ""); }

// Output read from the cards, shown only when the handheld was still there once it was read.
int shownIfThere(Session& session, const std::string& lines) {
  if (const std::string gone = goneSince(session); !gone.empty()) return fail(gone);
  std::fputs(lines.c_str(), stdout);
  return 0;
}

int storages(Session& session) {
  std::string lines;
  for (unsigned i = 0, n = session.device()->StorageCount(); i < n; ++i) {
    HeldStorage s = session.storage(i);
    if (!s) continue;
    DWORD used = 0, free = 0, total = 0;
    s->GetSpace(&used, &free, &total);
    // The plug-in answers a total of 1 for a card that reports none; such a card has no byte free, where a
    // card of 1 byte with nothing on it has one. What the handheld reported, 0, is listed.
    if (total == 1 && used == 0 && free == 0) total = 0;
    lines += row({std::to_string(i + 1), storageName(s.get()), "used=" + std::to_string(used),
                  "free=" + std::to_string(free), "total=" + std::to_string(total),
                  "items=" + std::to_string(s->ItemCount())});
  }
  return shownIfThere(session, lines);
}

// One line a track under a line of column names: its name on the card, its size, and the title the
// handheld shows for it where that is not simply its name.
int tracks(Session& session, IZebStorage* storage) {
  std::string lines = "name\tbytes\ttitle\n";
  for (unsigned i = 0; i < storage->ItemCount(); ++i) {
    HostItemInfo info;
    if (FAILED(storage->GetItem(i, 0, &info))) continue;
    lines += std::strcmp(info.title, info.name) != 0 ? row({info.name, std::to_string(info.sizeBytes), info.title})
                                                     : row({info.name, std::to_string(info.sizeBytes)});
  }
  return shownIfThere(session, lines);
}

// Describes a track to the plug-in and asks whether it must be converted; when it must, the set holds
// the format and bit rate to convert to.
HRESULT askConversion(Session& session, const orv::mediahost::cli::TrackFormat& track, orv::mediahost::PropertySet* set,
                      bool* converted) {
  set->setString("Format", track.format);
  set->setNumber("Bitrate", track.bitrate);
  set->setNumber("VBR", track.vbr ? 1 : 0);
  set->setNumber("HasVideo", track.video ? 1 : 0);
  IZebConversion* conversion = nullptr;
  HRESULT hr = session.device()->QueryInterface(IID_IZebConversion, reinterpret_cast<void**>(&conversion));
  if (FAILED(hr)) return hr;
  hr = conversion->ConvertTrackFormat(0, 0, converted, set);
  conversion->Release();
  return hr;
}

// Asks the plug-in whether the track must be converted first; on a conversion to MP3 the converted
// file is made in the run's folder and named in *sent. Answers 0 or the failure's exit code.
int convert(Session& session, const std::string& path, std::string* sent) {
  using orv::mediahost::cli::TrackFormat;
  *sent = path;
  std::string why;
  TrackFormat from = orv::mediahost::cli::readTrackFormat(path, &why);
  if (!why.empty()) return fail(path + " could not be read: " + why + "; nothing was sent");
  orv::mediahost::PropertySet track;
  bool converted = false;
  HRESULT hr = askConversion(session, from, &track, &converted);
  if (FAILED(hr)) {
    say("the plug-in could not say whether to convert the track (" + hex(hr) + "); it is sent as it is");
    return 0;
  }
  if (!converted) return 0;
  TrackFormat to;
  LONG rate = 0;
  track.string("Format", &to.format);
  track.number("Bitrate", &rate);
  to.bitrate = rate;
  if (to.format != "MP3")
    return fail("the track must be converted to " + to.format + ", which this host cannot encode; nothing was sent");
  std::string error;
  if (!orv::mediahost::cli::encodeMp3(path, from, to.bitrate, sent, &error)) return fail(error + "; nothing was sent");
  printRow(
      {"converted", from.format + " " + std::to_string(from.bitrate), to.format + " " + std::to_string(to.bitrate)});
  return 0;
}

struct Track {
  std::string name;
  unsigned bytes = 0;
};

std::vector<Track> tracksOf(IZebStorage* storage) {
  std::vector<Track> list;
  for (unsigned i = 0; i < storage->ItemCount(); ++i) {
    HostItemInfo info;
    if (SUCCEEDED(storage->GetItem(i, 0, &info))) list.push_back({info.name, info.sizeBytes});
  }
  return list;
}

// After a write that did not end as done: the first session lets the handheld go and a new one reads
// the card back; the tracks it holds that were not there before are what the write left. Answers
// false, with *why saying why, when the card cannot be read back.
bool readBack(Session& session, const Options& o, const std::vector<Track>& before, std::vector<Track>* left,
              std::string* why) {
  session.close();
  const bool socketThere = waitForSocket(o.wait);
  Session again;
  std::string error;
  if (!again.open(o, &error)) {
    *why = error;
    return false;
  }
  const Handheld state = again.waitForHandheld(o, socketThere ? o.wait : 0);
  *why = again.reported();
  if (state != Handheld::Connected && why->empty()) *why = notThere(state, again.silence());
  HeldStorage storage = state == Handheld::Connected ? again.storage(o.storage) : HeldStorage();
  const std::vector<Track> now = storage ? tracksOf(storage.get()) : std::vector<Track>();
  if (why->empty()) *why = goneSince(again);
  if (!storage && why->empty()) *why = "the handheld has no card " + std::to_string(o.storage + 1);
  if (!why->empty()) return false;
  std::set<std::string> old;
  for (const Track& b : before) old.insert(b.name);
  for (const Track& t : now)
    if (!old.count(t.name)) left->push_back(t);
  return true;
}

// The first character of host text that the handheld's text (Windows-1252) cannot hold, as host text (a
// byte that is no UTF-8 as itself); "" when it holds them all.
std::string notOnTheHandheld(const std::string& text) {
  return orv::base::wideToUtf8(orv::base::codePageMissing(orv::base::utf8ToWide(text)));
}

// Says, on standard error, the name the handheld keeps a written track under where it is not the one the
// plug-in sent: a name shortened to what its card holds (the whole characters before the extension that fit,
// numbered where the card held a track of them), or another.
void sayKeptName(const std::string& sent, const std::string& kept, const std::string& cardName) {
  if (sent.empty() || kept == sent) return;
  const std::size_t dot = sent.rfind('.');
  const std::string extension = dot == std::string::npos || dot == 0 ? "" : sent.substr(dot);
  const bool keepsExtension = !extension.empty() && kept.size() > extension.size() && kept.ends_with(extension);
  std::string stem = keepsExtension ? kept.substr(0, kept.size() - extension.size()) : kept;
  const std::string sentStem = keepsExtension ? sent.substr(0, dot) : sent;
  // The number the handheld adds to tell it from a track of the same shortened name.
  std::string number;
  if (const std::size_t open = stem.rfind(" (");
      open != std::string::npos && stem.ends_with(")") &&
      orv::base::parseWholeNumber(stem.substr(open + 2, stem.size() - open - 3), 2, orv::handheld::wire::kMostCopies)) {
    number = stem.substr(open);
    stem.resize(open);
  }
  if (stem.empty() || stem.size() >= sentStem.size() || !sentStem.starts_with(stem)) {
    say("the handheld keeps the track as \"" + kept + "\", not as \"" + sent + "\" it was sent as");
    return;
  }
  std::string made = "its first " + std::to_string(orv::base::utf8ToWide(stem).size()) + " characters";
  if (!number.empty()) made += ", numbered as the card holds a track of them" + std::string(keepsExtension ? "," : "");
  if (keepsExtension) made += " and its extension";
  say("the name \"" + sent + "\" is longer than a name on \"" + cardName + "\" holds: the card holds the track as \"" +
      kept + "\", " + made);
}

// `tagged`: the track goes with its title and artist in its tag; `shown`: the file named where its reading fails
// (the track named, where it goes as it is or through a link to it, else the file made of it).
int send(Session& session, IZebStorage* storage, const Options& o, const std::string& path, const std::string& shown,
         bool tagged) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return fail(errno == ENOENT ? "no such file: " + path
                                : "cannot read " + path + ": " + std::strerror(errno) + "; nothing was sent");
  DWORD used = 0, free = 0, total = 0;
  storage->GetSpace(&used, &free, &total);
  const std::string cardName = storageName(storage);
  const std::vector<Track> before = tracksOf(storage);
  // A handheld gone since it listed its cards (while the track was converted or given its title) has left
  // the device's empty card in their place: its room and name are no card's.
  if (!session.attached()) return fail("the handheld went away before the transfer; the track was not written");
  if (st.st_size > free)
    return fail("not enough space on \"" + cardName + "\": the track needs " + std::to_string(st.st_size) + " bytes, " +
                std::to_string(free) + " are free");

  // What of the title and artist the handheld cannot hold is said before it is sent.
  for (const auto& [what, text] : {std::pair<const char*, const std::string&>{"title", o.title}, {"artist", o.artist}})
    if (const std::string missing = notOnTheHandheld(text); !missing.empty())
      say("the handheld's text (Windows-1252) cannot hold \"" + missing + "\" of the " + what + " \"" + text +
          "\": the track's name has \"_\" for it (numbered where the card has that name)" +
          (std::string(what) == "title" ? ", and the handheld shows the track by its name" : ""));
  // The plug-in asks the host for each into a buffer of its own: of a longer text it takes what the buffer
  // holds, whole characters.
  constexpr std::size_t kTaken = orv::mediahost::kAttributeTextSize - 1;
  for (const auto& [what, text] : {std::pair<const char*, const std::string&>{"title", o.title}, {"artist", o.artist}})
    if (text.size() > kTaken) {
      const std::size_t characters =
          orv::base::utf8ToWide(orv::base::wholeCharacters(std::string_view(text).substr(0, kTaken))).size();
      say("the " + std::string(what) + " \"" + text + "\" takes " + std::to_string(text.size()) +
          " bytes, more than the " + std::to_string(kTaken) +
          " the plug-in takes of it: the track's name is made from its first " + std::to_string(characters) +
          " characters" + (tagged ? " (its tag keeps it whole)" : ""));
    }
  orv::mediahost::Host& host = session.host();
  DWORD ids[1] = {1};
  const bool listed = !o.title.empty() || !o.artist.empty();  // without either the host has no track list
  host.setTrack(1, o.title, o.artist);
  IZebNamedQuery* named = nullptr;
  storage->QueryInterface(IID_IZebNamedQuery, reinterpret_cast<void**>(&named));
  if (named) named->AnswerQuery("EnterPDTranferState", listed ? reinterpret_cast<LONG_PTR>(ids) : 0, listed ? 1 : 0, 0);
  // The card's tracks as the write is reported done, before the plug-in goes on: a handheld that goes away
  // right after it answered takes them with it.
  std::vector<Track> written;
  host.onTransferComplete([&](const orv::mediahost::Host::Completion& done) {
    if (SUCCEEDED(done.result)) written = tracksOf(storage);
  });
  HRESULT hr = session.device()->TransferTrack(o.storage, 0, path.c_str(), 0, 0);
  host.onTransferComplete({});
  if (named) {
    named->AnswerQuery("ExitPDTranferState", 0, 0, 0);
    named->Release();
  }
  if (o.progress)
    for (const auto& p : host.progressReports()) std::printf("progress\t%u\t%u\n", p.done, p.total);
  if (hr == orv::mediahost::kTooManyTracks)
    return fail("the handheld's cards hold at least " + std::to_string(orv::mediahost::kMostTracks) +
                " tracks together, as many as are listed here: delete one before writing another; nothing was "
                "written");
  // The card holds this track (the same title and artist), as the plug-in found from its listing or the
  // handheld from the tracks' tags.
  const std::string holdsIt =
      "\"" + cardName + "\" already holds a track with this title and artist; it was kept and nothing was written";
  if (hr == orv::mediahost::kTrackExists) return fail(holdsIt);
  if (FAILED(hr)) {
    // A file that could not be read, or changed, called the write off: the handheld keeps nothing of it.
    if (const std::string fault = session.trackFault(shown); !fault.empty()) return fail(fault);
    // Gone once all of the track had gone to it, the handheld may have kept it: only its answer is missing.
    if (!session.attached() && session.lostAnswer() == "the write")
      return fail(
          "the handheld went away before it answered the write, all of which had gone to it: whether it holds the "
          "track is not known (`tracks` tells once it is back)");
    if (!session.attached()) return fail("the handheld went away during the transfer; the track was not written");
    // What the handheld answered may not be what it did: the card read back tells.
    const std::string answered = session.reported();
    std::vector<Track> left;
    std::string why;
    if (!readBack(session, o, before, &left, &why))
      return fail((answered.empty() ? why : answered) +
                  "; the card could not be read back, so whether it holds the track is not known");
    const unsigned bytes = static_cast<unsigned>(st.st_size);
    // A write the handheld refused (in so many words, or before any of its bytes went) left nothing: a
    // track that came meanwhile is another program's, never a part of this one, even under the write's
    // name (the handheld never gives a track's name to a write while another file holds it).
    bool anySent = false;
    for (const auto& p : host.progressReports()) anySent = anySent || p.done > 0;
    if ((!anySent || answered.empty()) && !left.empty())
      return fail("the handheld refused the track: \"" + cardName + "\" holds \"" + left[0].name +
                  "\", which another program put there meanwhile; it was kept and nothing was written");
    for (const Track& t : left) {
      if (t.bytes == bytes) {
        if (!answered.empty()) say(answered + "; the card read back holds the track whole");
        printRow({"wrote", t.name, std::to_string(t.bytes)});
        return 0;
      }
      return fail("the handheld holds only " + std::to_string(t.bytes) + " of the " + std::to_string(bytes) +
                  " bytes of \"" + t.name + "\": the track is not whole (delete it with: delete \"" + t.name + "\")");
    }
    if (!answered.empty()) return fail(answered + "; the card read back does not hold the track");
    if (session.writeRefusalType() == orv::handheld::kRefusedSameTrack) return fail(holdsIt);
    if (const std::string why = session.writeRefusal(cardName); !why.empty())
      return fail("the handheld refused the track: " + why + "; nothing was written");
    return fail("the handheld refused the track (" + hex(hr) +
                "): it may have no room for it or already hold a track of that name");
  }
  if (written.size() > before.size()) {
    sayKeptName(session.sentAs(), written.back().name, cardName);
    printRow({"wrote", written.back().name, std::to_string(written.back().bytes)});
  }
  return 0;
}

// The handheld shows a track by the title its tags give it: an MP3 goes with the title and artist it is
// written with in its tag (in a copy of the run's; the user's file stays as it was). Other tracks, and a
// write that gives neither, go as they are. Answers 0 or the failure's exit code.
int tagTrack(const Options& o, std::string* sent) {
  using namespace orv::mediahost::cli;
  if (!taggable(o.title) && !taggable(o.artist)) return 0;
  std::string bytes, why;
  const TrackFormat format = readTrackFormat(*sent, &why);
  if (why.empty() && (format.format != "MP3" || format.bitrate == 0)) return 0;  // no MP3 audio to tag
  if (!why.empty() || !readTrackFile(*sent, &bytes, &why))
    return fail(*sent + " could not be read: " + why + "; nothing was sent");
  std::string copy, error;
  const int fd = scratchFile("tagged.mp3", &copy, &error);
  if (fd < 0) return fail("cannot make the copy of the track that carries its title: " + error + "; nothing was sent");
  const bool written = orv::base::writeAll(fd, withTitleAndArtist(bytes, o.title, o.artist));
  const int writeError = errno;
  if (::close(fd) != 0 || !written)
    return fail("cannot make the copy of the track that carries its title: " + copy + ": " +
                std::strerror(written ? errno : writeError) + "; nothing was sent");
  *sent = copy;
  return 0;
}

// The plug-in takes the path of the file it sends in MAX_PATH bytes (the host's bytes, as they are): a longer
// one (a deep folder, a name of many characters past ASCII) is handed over as a link of the run's folder,
// with the file's extension, that leads to it. Answers 0 or the failure's exit code.
int shortPath(std::string* sent) {
  if (sent->size() < MAX_PATH) return 0;
  const std::size_t slash = sent->rfind('/'), dot = sent->rfind('.');
  const std::string extension =
      dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : sent->substr(dot);
  std::string link, error;
  if (!orv::mediahost::cli::scratchLink("track" + extension, *sent, &link, &error) || link.size() >= MAX_PATH)
    return fail("the path of " + *sent + " is longer than the plug-in takes (" + std::to_string(MAX_PATH - 1) +
                " bytes), and a shorter way to it cannot be made" + (error.empty() ? "" : ": " + error) +
                "; nothing was sent");
  *sent = link;
  return 0;
}

// Why the track's file cannot be sent, or "": a file the user may not read (or that lies in a folder closed
// to them) is said as such before anything is asked of the handheld, where the plug-in would see only a
// transfer that failed.
std::string unreadableTrack(const std::string& path) {
  auto refused = [&] { return "cannot read " + path + ": " + std::strerror(errno) + "; nothing was sent"; };
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "no such file: " + path : refused();
  if (!S_ISREG(st.st_mode)) return "not a file: " + path;
  const orv::base::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return refused();
  if (st.st_size == 0) return path + " is empty; nothing was sent";
  return "";
}

// A title or artist that is no UTF-8 (given in a terminal of the handheld's own code page, or taken from
// an older tag, which is Latin-1) is read as Windows-1252, the handheld's text, where a byte that is no
// UTF-8 stands: each byte is a character the handheld shows. Said once for each, with what it was read as.
void readAsCodePage(const char* what, std::string* text) {
  if (orv::base::isUtf8(*text)) return;
  const std::string read = orv::base::wideToUtf8(orv::base::readableText(orv::base::utf8ToWide(*text)));
  // Said as given: a byte that is no UTF-8 is shown as \xHH.
  say("the " + std::string(what) + " \"" + *text + "\" is no UTF-8: it is read as Windows-1252, \"" + read + "\"");
  *text = read;
}

int writeTrack(Session& session, IZebStorage* storage, const Options& given) {
  const std::string& path = given.args[0];
  if (const std::string why = unreadableTrack(path); !why.empty()) return fail(why);
  Options o = given;
  readAsCodePage("title", &o.title);
  readAsCodePage("artist", &o.artist);
  std::string sent;
  int rc = convert(session, path, &sent);
  const std::string untagged = sent;
  if (rc == 0) rc = tagTrack(o, &sent);
  const bool tagged = sent != untagged;
  const std::string made = sent;  // the track, or the file made of it
  if (rc == 0) rc = shortPath(&sent);
  if (rc == 0) rc = send(session, storage, o, sent, made, tagged);
  orv::mediahost::cli::removeScratch();  // the conversion and the copy with its title
  return rc;
}

// Whether two track names are one name on the card, whose names are told apart regardless of case (as
// a write that would come out under a name the card has in another case is refused).
bool sameTrackName(const std::string& a, const std::string& b) {
  const std::u16string wa = orv::base::utf8ToWide(a), wb = orv::base::utf8ToWide(b);
  return wa.size() == wb.size() && orv::base::wstrCmpI(wa.c_str(), wb.c_str()) == 0;
}

// The track a user means by NAME: the one of that name, else the one of that name in another case; else
// the one whose shown title is NAME, whose name without its extension is NAME, or whose title (the part of
// a "Title-Artist" name before the artist) is NAME. Answers how many tracks NAME could mean (several when
// it does not tell them apart) and the first of them, at most kNamedMatches.
constexpr std::size_t kNamedMatches = 10;
// A name or title is NAME as it is, or as the listing shows it (its control characters escaped, as `tracks`
// lists it).
std::size_t tracksNamed(IZebStorage* storage, const std::string& name, std::vector<HostItemInfo>* matches) {
  const unsigned count = storage->ItemCount();
  HostItemInfo info{};
  auto first = [&](auto&& names) {
    for (unsigned i = 0; i < count; ++i)
      if (SUCCEEDED(storage->GetItem(i, 0, &info)) && names(std::string(info.name))) {
        matches->push_back(info);
        return true;
      }
    return false;
  };
  if (first([&](const std::string& n) { return name == n; }) ||
      first([&](const std::string& n) { return name == orv::base::shownText(n); }) ||
      first([&](const std::string& n) { return sameTrackName(name, n); }))
    return 1;
  std::size_t found = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (FAILED(storage->GetItem(i, 0, &info))) continue;
    std::string full = info.name;
    std::size_t dot = full.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? full : full.substr(0, dot);
    bool named = false;
    for (const std::string& form : {stem, orv::base::shownText(stem)})
      named = named || name == form || form.rfind(name + "-", 0) == 0;
    if (!named && name != info.title && name != orv::base::shownText(info.title)) continue;
    if (++found <= kNamedMatches) matches->push_back(info);
  }
  return found;
}

int deleteTrack(Session& session, IZebStorage* storage, const std::string& name) {
  std::vector<HostItemInfo> matches;
  const std::size_t found = tracksNamed(storage, name, &matches);
  const std::string cardName = storageName(storage);
  // The tracks looked through, and the card's name, are a handheld's only while it is there.
  if (!session.attached()) return fail("the handheld went away; \"" + name + "\" was not deleted");
  if (found == 0) {
    const std::string missing = notOnTheHandheld(name);
    return fail("no track named \"" + name + "\" on \"" + cardName + "\"" +
                (missing.empty() ? ""
                                 : ": the handheld's text (Windows-1252) cannot hold \"" + missing +
                                       "\", so no name or title on it holds it; name the track as `tracks` lists it"));
  }
  if (found > 1) {
    std::string names;
    for (const HostItemInfo& m : matches) names += std::string(names.empty() ? "" : ", ") + "\"" + m.name + "\"";
    if (found > matches.size()) names += " and " + std::to_string(found - matches.size()) + " more";
    return fail("\"" + name + "\" could be any of " + std::to_string(found) + " tracks on \"" + cardName + "\" (" +
                names + "); nothing was deleted: name one of them");
  }
  HostItemInfo info = matches[0];
  const std::string deleted = info.name;
  HRESULT hr = storage->QueueDelete(&info);
  if (FAILED(hr)) {
    if (!session.attached() && session.lostAnswer() == "the delete")
      return fail("the handheld went away before it answered the delete: whether \"" + deleted +
                  "\" was deleted is not known (`tracks` tells once it is back)");
    if (!session.attached()) return fail("the handheld went away; \"" + deleted + "\" was not deleted");
    if (!session.reported().empty()) return fail(session.reported() + "; \"" + deleted + "\" may not be deleted");
    return fail("the handheld did not delete \"" + deleted + "\"");
  }
  printRow({"deleted", deleted});
  return 0;
}

int renameCard(Session& session, IZebStorage* storage, const std::string& name) {
  HRESULT hr = storage->QueueRename(name.c_str());
  if (hr == E_INVALIDARG)
    return fail("the handheld's text (Windows-1252) cannot hold \"" + notOnTheHandheld(name) + "\" of \"" + name +
                "\"; the card keeps its name \"" + storageName(storage) + "\"");
  if (FAILED(hr)) {
    if (!session.attached() && session.lostAnswer() == "the renaming of the card")
      return fail(
          "the handheld went away before it answered the renaming of the card: whether the card took the name is "
          "not known (`storages` tells once it is back)");
    if (!session.attached()) return fail("the handheld went away; the card was not renamed");
    if (!session.reported().empty()) return fail(session.reported() + "; the card may not be renamed");
    return fail("the handheld did not rename the card (" + hex(hr) + ")");
  }
  // The name the handheld confirmed, as the card shows it; of a handheld that went away as soon as it had
  // confirmed it, the name it was asked to take (the device shows the empty card of no handheld).
  const std::string renamed = storageName(storage);
  printRow({"renamed", session.attached() ? renamed : name});
  return 0;
}

void pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

int configure(Session& session, const Options& o) {
  if (!o.script.empty()) {
    std::string error;
    if (!orv::ui::startScriptText(o.scriptText, o.script, &error)) {
      say(error);
      return 2;
    }
  } else if (orv::ui::currentFace() == orv::ui::Face::Headless) {
    return fail("the settings dialog needs a window (a display) or a --script to drive it");
  }
  HWND host = hostWindow();
  HRESULT hr = session.device()->Configure(host);
  DestroyWindow(host);
  // None of the settings was saved: said with the plug-in's reason, and the command fails.
  if (hr == orv::mediahost::kSettingsNotSaved) {
    const std::string why = session.notSaved();
    return fail("the settings were not saved: " + (why.empty() ? registryFault() : why));
  }
  if (hr == S_OK) std::printf("configure\tOK\n");
  else printRow({"configure", "cancelled", hex(hr)});
  return 0;
}

int convertQuery(Session& session, const Options& o) {
  orv::mediahost::cli::TrackFormat asked;
  asked.format = o.args[0];
  asked.bitrate = o.bitrate;
  asked.video = o.video;
  orv::mediahost::PropertySet track;
  bool converted = false;
  HRESULT hr = askConversion(session, asked, &track, &converted);
  if (FAILED(hr)) return fail("the plug-in could not answer (" + hex(hr) + ")");
  std::string format;
  LONG bitrate = 0;
  track.string("Format", &format);
  track.number("Bitrate", &bitrate);
  printRow({converted ? "convert" : "keep", format, std::to_string(bitrate)});
  return 0;
}

// The storage's pane as the host shows it: a strip across the top of the host's window, as high as the
// storage asks for; the strip is written into the PNG file.
int pane(IZebStorage* storage, const Options& o) {
  IZebStoragePane* pane = nullptr;
  IZebNamedQuery* named = nullptr;
  if (FAILED(storage->QueryInterface(IID_IZebStoragePane, reinterpret_cast<void**>(&pane))))
    return fail("the storage has no pane");
  int shown = 0, height = 40;
  if (SUCCEEDED(storage->QueryInterface(IID_IZebNamedQuery, reinterpret_cast<void**>(&named)))) {
    named->AnswerQuery("GetZebWindowPaneSize2", reinterpret_cast<LONG_PTR>(&shown), reinterpret_cast<LONG_PTR>(&height),
                       0);
    named->Release();
  }
  HWND host = hostWindow();
  orv::mediahost::PaneOwner owner;
  int rc = 0;
  if (!pane->CreatePane(host, &owner)) {
    rc = fail("the storage could not make its pane");
  } else {
    RECT strip{0, 0, orv::ui::screenWidth(), height};
    pane->MovePane(&strip);
    pane->ShowPane(1);
    pump();
    UpdateWindow(host);
    pump();
    std::vector<std::uint32_t> screen = orv::ui::rgbFromScreen(orv::ui::screenPixels());
    std::vector<std::uint32_t> rgb(screen.begin(), screen.begin() + static_cast<std::ptrdiff_t>(strip.right) * height);
    std::string error;
    if (!orv::ui::writePng(o.png, strip.right, height, rgb, &error)) rc = fail("cannot write " + o.png + ": " + error);
    else printRow({"pane", o.png});
    pane->DestroyPane();
  }
  pane->Release();
  DestroyWindow(host);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard stream gets the null device, before anything of ours takes its number; a file that
  // reaches the size limit fails its write, said as such, and a reader of the output that goes away fails
  // only the lines written to it: neither ends the run.
  orv::base::startTool();
  // Before any thread starts: a signal that ends the run takes the encoder and the run's files with it.
  orv::mediahost::cli::endRunOnSignals();
  orv::base::setProgramName("media-host");
  Options o;
  std::string problem = parse(argc, argv, &o);
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!problem.empty()) return usage(problem);
  if (const std::string wrong = orv::base::environmentRefusal(); !wrong.empty()) return usage(wrong);
  const std::string& c = o.command;
  struct Command {
    const char* name;
    std::size_t args;
    bool needsHandheld;
    const char* takes;  // what its arguments are, for a command line that gives the wrong number
  };
  static const Command kCommands[] = {
      {"devices", 0, false, "no argument"},   {"storages", 0, true, "no argument"},
      {"tracks", 0, true, "no argument"},     {"write", 1, true, "one FILE"},
      {"delete", 1, true, "one NAME"},        {"rename-card", 1, true, "one NAME"},
      {"configure", 0, false, "no argument"}, {"convert-query", 2, false, "FORMAT and BITRATE"},
      {"pane", 0, false, "no argument"}};
  const Command* command = nullptr;
  for (const Command& k : kCommands)
    if (c == k.name) command = &k;
  if (!command) return usage("unknown command " + c);
  if (o.args.size() != command->args)
    return usage(c + " takes " + command->takes + (o.args.empty() ? "" : ", not " + o.args.back()));
  if ((c == "pane") != !o.png.empty()) return usage(c == "pane" ? "pane needs --png FILE" : "--png is for pane only");
  if (!o.script.empty() && c != "configure") return usage("--script is for configure only");
  // The desktop host's screen; the plug-in's dialog and pane are wider than a handheld's (a script's points
  // are checked against it).
  orv::ui::setScreenSize(800, 600);
  if (std::string wrong; !o.script.empty() && !orv::ui::readScript(o.script, &o.scriptText, &wrong))
    return usage(wrong);
  if (c == "convert-query") {
    std::string wrong;
    if (!orv::base::readNumberOption("convert-query's BITRATE", "a number of bits a second", o.args[1], 0, 0x7FFFFFFF,
                                     &o.bitrate, &wrong))
      return usage(wrong);
  }
  if (!o.root.empty()) orv::base::setDeviceRoot(o.root);
  if (const std::string refused = orv::base::deviceRootRefusal(); !refused.empty()) return fail(refused);
  // A root the user may only read (a live image, a shared folder mounted read-only) serves as it is, said
  // once: the settings written in this run (the library's folder among them) hold until it ends.
  if (const int refusal = orv::base::rootWriteRefusal(); orv::base::isWriteRefusal(refusal)) {
    say("the device root " + orv::base::deviceRoot() + " takes no file (" + std::strerror(refusal) +
        "): the settings changed in this run are not kept");
    orv::kernel::holdRegistryChanges();
  }
  orv::ui::setWindowTitle("dockwyn");
  if (c == "configure" || c == "pane") orv::ui::startFace();
  // The handheld maker's desktop software names the folder of its USB port library; where it has not
  // been installed, the stand-in library built beside this program serves.
  const std::string settingsFault = installDesktopPath();
  if (!settingsFault.empty() && c != "configure" && c != "convert-query")
    return fail("cannot keep its settings, so the plug-in cannot find the USB port library: " + settingsFault);

  const bool lookedFor = c != "configure" && c != "convert-query";
  const bool socketThere = lookedFor && waitForSocket(o.wait);
  Session session;
  std::string error;
  if (!session.open(o, &error)) return fail(error);
  if (c == "configure") return configure(session, o);
  if (c == "convert-query") return convertQuery(session, o);
  const Handheld state = session.waitForHandheld(o, socketThere ? o.wait : 0);
  // A handheld that answers what cannot be read is neither absent nor to be believed.
  const std::string unreadable = session.reported();
  if (!unreadable.empty()) return fail(unreadable);
  // Cards past what is listed are still listed as far as that goes, and emptied by deletes.
  if (!session.leftOut().empty()) say(session.leftOut() + "; delete some to reach the rest");

  // A handheld that answered and then went, or whose socket refused this user, is said so by every command,
  // devices too.
  const bool answered = state == Handheld::Closed || state == Handheld::Silent || state == Handheld::Untaken ||
                        state == Handheld::Refused;
  if (state != Handheld::Connected && (command->needsHandheld || (c == "devices" && answered)))
    return fail(notThere(state, session.silence()));
  if (c == "devices") {
    char name[64] = {};
    session.device()->GetName(name, sizeof name - 1);
    if (state == Handheld::Connected) return shownIfThere(session, row({name, "connected"}));
    printRow({name, "no handheld"});
    return 0;
  }
  HeldStorage storage = session.storage(o.storage);
  // No card of that number is a handheld's answer only while it is there.
  std::string noSuchCard = goneSince(session);
  if (noSuchCard.empty()) noSuchCard = "the handheld has no card " + std::to_string(o.storage + 1);
  if (c == "pane") {
    if (!storage) return fail(noSuchCard);
    return pane(storage.get(), o);
  }
  // The plug-in shows a handheld without a memory card as one empty card; what the handheld said is listed.
  if (state == Handheld::Connected && session.noCard()) {
    if (c != "storages") return fail("the handheld has no memory card");
    say("the handheld has no memory card");
    return 0;
  }
  if (!storage) return fail(noSuchCard);
  if (c == "storages") return storages(session);
  if (c == "tracks") return tracks(session, storage.get());
  if (c == "write") return writeTrack(session, storage.get(), o);
  if (c == "delete") return deleteTrack(session, storage.get(), o.args[0]);
  return renameCard(session, storage.get(), o.args[0]);
}
