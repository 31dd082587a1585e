#include "compat/handheld/sim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/base/lockholder.h"
#include "compat/base/options.h"
#include "compat/base/savefile.h"
#include "compat/base/tool.h"
#include "compat/base/winname.h"
#include "compat/base/wtext.h"
#include "compat/handheld/wire.h"

namespace fs = std::filesystem;

namespace orv::handheld {

namespace {

constexpr char kGreeting[] = "Tolvanexor Windows Plugin 1.0~";
constexpr char kSendStorages[] = "SendStorages~";
constexpr char kStayReady[] = "StayReady   ~";
constexpr char kEndTransfers[] = "EndTransfers~";
constexpr char kGoodbye[] = "Goodbye!    ~";
constexpr char kPartialPrefix[] = ".partial-";
// The name a renamed card keeps in its own folder, as a handheld keeps it on the card: a file no track can
// be (a name beginning with a dot is no track), saved whole or not at all.
constexpr char kCardNameFile[] = ".card-name";

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t get32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void putText(Bytes& b, const std::string& t) { b.insert(b.end(), t.begin(), t.end()); }

// Word, then the total of the whole message, then the body.
Bytes frame(const char* word, const Bytes& body) {
  Bytes out(word, word + std::strlen(word));
  put16(out, static_cast<std::uint32_t>(out.size() + 2 + body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bool isWord(const std::uint8_t* p, std::size_t avail, const char* word) {
  std::size_t n = std::strlen(word);
  return avail >= n && std::memcmp(p, word, n) == 0;
}

// The file a write under way goes into, renamed to the track's name when the write ends: ".partial-" and
// the simulator's numbers, a name no track can have (isSafeTrackName). Only the names simulators write
// there: the process and its count of partial files in decimal ("-" between them), or the request's
// number in eight hexadecimal digits, as earlier simulators named it; ".partial-old" is a file of the
// user's.
bool isPartialName(const std::string& name) {
  const std::size_t prefix = sizeof kPartialPrefix - 1;
  if (name.size() <= prefix || name.compare(0, prefix, kPartialPrefix) != 0) return false;
  const std::string numbers = name.substr(prefix);
  const std::size_t dash = numbers.find('-');
  if (dash == std::string::npos)
    return numbers.size() == 8 && numbers.find_first_not_of("0123456789abcdef") == std::string::npos;
  const std::string process = numbers.substr(0, dash), count = numbers.substr(dash + 1);
  auto decimal = [](const std::string& n) {
    return !n.empty() && n.size() <= 20 && n.find_first_not_of("0123456789") == std::string::npos;
  };
  return decimal(process) && decimal(count);
}

// A file of the handheld's own on a card (a write's partial file, the card's name and a save of it under
// way), which no track is and no write or delete names.
bool isOwnName(const std::string& name) {
  return name.rfind(kPartialPrefix, 0) == 0 || name == kCardNameFile || orv::base::isSavePartOf(name, kCardNameFile);
}

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The question who is served, asked on the handheld's socket: no command of the plug-in begins with '?'.
constexpr char kServedQuestion[] = "?Serving~";
constexpr char kServedAnswer[] = "Serving ";

// The handheld's text is Windows-1252; its files are kept under UTF-8 names.
fs::path fileOf(const fs::path& folder, const std::string& wireName) {
  return folder / orv::base::wideToUtf8(orv::base::codePageToWide(wireName));
}
std::string wireNameOf(const fs::path& file) {
  return orv::base::wideToCodePage(orv::base::utf8ToWide(file.filename().string()));
}

// The size field (tag 1) of a write reply that calls the write done, changed as `how` says: left out
// ("nosize", the reply's total shrinking with it), 0 ("zerosize") or one byte less than it says
// ("othersize"). The reply stays well formed.
void spoilSizeField(Bytes& reply, const std::string& how) {
  constexpr std::size_t kFields = 20, kTotal = 13;  // after "WriteResponse", total, request id, type
  if (reply.size() <= kFields || reply[kFields - 1] != 0) return;
  for (std::size_t at = kFields; at < reply.size();) {
    const std::uint8_t tag = reply[at];
    if (tag == 1 && at + 5 <= reply.size()) {
      if (how == "zerosize" || how == "othersize") {
        const std::uint32_t size = how == "zerosize" ? 0 : get32(reply.data() + at + 1) - 1;
        for (int i = 0; i < 4; ++i) reply[at + 1 + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
        return;
      }
      reply.erase(reply.begin() + static_cast<std::ptrdiff_t>(at), reply.begin() + static_cast<std::ptrdiff_t>(at + 5));
      const std::uint32_t total = get16(reply.data() + kTotal) - 5u;
      reply[kTotal] = static_cast<std::uint8_t>(total >> 8);
      reply[kTotal + 1] = static_cast<std::uint8_t>(total);
      return;
    }
    if (tag == 1 || tag == 2) at += 5;
    else if (tag == 3) at += 3;
    else if ((tag == 4 || tag == 5) && at + 3 <= reply.size()) at += 3 + get16(reply.data() + at + 1);
    else return;
  }
}

// A file of a card that no name of the handheld can name, told once on standard error.
void notTrack(const fs::path& file) {
  static std::mutex lock;
  static std::set<std::string> told;
  std::lock_guard<std::mutex> hold(lock);
  if (told.insert(file.string()).second)
    tell("\"" + file.string() + "\" is no track: the handheld's text cannot hold its name");
}

// A card folder that cannot be read, told once for each folder and cause.
void unreadableCard(const fs::path& folder, const std::string& cause) {
  static std::mutex lock;
  static std::set<std::string> told;
  std::lock_guard<std::mutex> hold(lock);
  if (told.insert(folder.string() + '\0' + cause).second)
    tell("the card folder " + folder.string() + " cannot be read: " + cause +
         "; its tracks and room are not known, so its listing ends the connection and a write or delete on it is "
         "refused");
}

// The refusal of a write that the card's folder failed: a full one has no room, any other failed.
WriteRefusal storageRefusal(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG ? kRefusedNoRoom : kRefusedStorage;
}

// A file name in a card's folder, in UTF-8 (each card keeps its tracks under UTF-8 names, as a card's
// Windows file system keeps them to 255 characters).
constexpr std::size_t kMostFolderNameBytes = 255;

std::size_t folderBytes(const std::string& wireName) {
  return orv::base::wideToUtf8(orv::base::codePageToWide(wireName)).size();
}

// Why no file of the card can have the name, whatever its length: "" when one of fewer bytes could.
std::string nameFaultBesidesLength(const std::string& name) {
  if (name.empty()) return "it has no name";
  if (name.rfind(kPartialPrefix, 0) == 0)
    return std::string("a name beginning with \"") + kPartialPrefix + "\" is the handheld's own";
  if (isOwnName(name)) return "the name is one of the handheld's own files";
  if (std::string fault = orv::base::windowsNameFormFault(orv::base::codePageToWide(name)); !fault.empty())
    return "a file name on the card " + fault;
  if (name == "." || name == "..") return "a file name on the card cannot end in a dot";
  return "";
}

// A track's name as the card tells names apart: regardless of the case of its letters.
std::u16string nameKey(const std::string& wireName) {
  std::u16string key = orv::base::codePageToWide(wireName);
  for (char16_t& c : key) c = orv::base::wcharLower(c);
  return key;
}

std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

}  // namespace

void tell(const std::string& message) {
  std::fprintf(stderr, "handheld-sim: %s\n", orv::base::shownText(message).c_str());
}

std::string wireTextOf(const std::string& utf8) { return orv::base::wideToCodePage(orv::base::utf8ToWide(utf8)); }

bool isSizeSpoil(const std::string& how) { return how == "nosize" || how == "zerosize" || how == "othersize"; }

std::string refusalText(unsigned type, const std::string& card) {
  const std::string named = "\"" + card + "\"";
  switch (type) {
    case kRefusedNameTaken: return named + " holds a track of that name";
    case kRefusedStorage: return "the storage of " + named + " could not keep it";
    case kRefusedNoRoom: return named + " has no room for it";
    case kRefusedName: return "no file on " + named + " can have its name";
    case kRefusedRequest: return "the handheld has no such card, or the track is empty";
    case kRefusedSameTrack: return named + " already holds a track with this title and artist";
    default: return "";
  }
}

std::string trackNameFault(const std::string& name) {
  if (std::string fault = nameFaultBesidesLength(name); !fault.empty()) return fault;
  if (const std::size_t bytes = folderBytes(name); bytes > kMostFolderNameBytes)
    return "it takes " + std::to_string(bytes) + " bytes in the card's folder, more than the " +
           std::to_string(kMostFolderNameBytes) + " a file name there holds";
  return "";
}

std::string fittedTrackName(const std::string& name, unsigned copy) {
  const std::u16string text = orv::base::codePageToWide(name);
  const std::u16string number = copy > 1 ? orv::base::utf8ToWide(" (" + std::to_string(copy) + ")") : u"";
  std::u16string stem = text, extension;
  if (const std::size_t dot = text.rfind(u'.'); dot != std::u16string::npos && dot > 0) {
    stem = text.substr(0, dot);
    extension = text.substr(dot);
  }
  auto bytesOf = [](std::u16string_view part) { return orv::base::wideToUtf8(part).size(); };
  // An extension that leaves no room for a character before it is no extension: the name is cut as one.
  if (bytesOf(number + extension) >= kMostFolderNameBytes) {
    stem = text;
    extension.clear();
  }
  std::size_t bytes = bytesOf(number + extension), kept = 0;
  for (; kept < stem.size(); ++kept) {
    const std::size_t more = bytesOf(std::u16string_view(stem).substr(kept, 1));
    if (bytes + more > kMostFolderNameBytes) break;
    bytes += more;
  }
  stem.resize(kept);
  // A Windows name ends in neither a blank nor a dot: a cut that leaves one at the end takes it off too.
  if (number.empty() && extension.empty())
    while (!stem.empty() && (stem.back() == u' ' || stem.back() == u'.')) stem.pop_back();
  if (stem.empty()) return "";
  const std::string fitted = orv::base::wideToCodePage(stem + number + extension);
  return trackNameFault(fitted).empty() ? fitted : "";
}

bool isSafeTrackName(const std::string& name) {
  if (name.empty() || name.size() > wire::kMostText || name == "." || name == "..") return false;
  if (isOwnName(name)) return false;
  // A control character is one of a name (a file put on the card by hand may have one, and is a track listed
  // and deleted as any); a separator, or the NUL that would end the name early, would name another file.
  for (unsigned char c : name)
    if (c == 0 || c == '/' || c == '\\') return false;
  return true;
}

HandheldSim::HandheldSim(SimOptions options) : options_(std::move(options)) {
  for (const CardConfig& c : options_.cards) {
    // Card N (in the order the handheld reports its cards, from 1) keeps its tracks in the folder cardN.
    Card card{c, options_.folder / ("card" + std::to_string(cards_.size() + 1)), -1, {}};
    fs::create_directories(card.folder, card.notMade);
    cards_.push_back(card);
  }
  claimCards();
}

HandheldSim::~HandheldSim() {
  stop();
  for (Card& card : cards_)
    if (card.lock >= 0) ::close(card.lock);
}

void HandheldSim::claimCards() {
  for (Card& card : cards_) {
    card.lock = ::open(card.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (card.lock < 0) {
      refusal_ = "the card folder " + card.folder.string() +
                 (errno == ENOENT && card.notMade ? " cannot be made: " + card.notMade.message()
                                                  : " cannot be opened: " + std::string(std::strerror(errno)));
      return;
    }
    int taken;
    while ((taken = ::flock(card.lock, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (taken != 0 && errno == EWOULDBLOCK) {
      refusal_ = "another handheld-sim serves the card folder " + card.folder.string() +
                 " (stop that one first, or give this one another --folder)";
      return;
    }
    if (taken != 0) {
      // A folder whose file system keeps no locks is served all the same; what is there is not known to be
      // left by a simulator that has gone, so it stays.
      tell("the card folder " + card.folder.string() + " cannot be locked (" + std::strerror(errno) +
           "): a second simulator on it would not be refused, and no partial file of a broken-off write is removed "
           "from it");
      readCardName(card);
      continue;
    }
    // Held by no other simulator: a partial file there is one a simulator stopped in the middle of a write
    // left (it is no track). Only regular files of that name go, never through a link.
    std::vector<std::string> stale;
    orv::base::forEachInFolder(card.lock, [&](const char* name) {
      if (isPartialName(name)) stale.emplace_back(name);
    });
    for (const std::string& name : stale) {
      struct stat st;
      if (::fstatat(card.lock, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        ::unlinkat(card.lock, name.c_str(), 0);
    }
    orv::base::clearSaveParts(card.lock, {kCardNameFile});  // a renaming killed before it took the name
    readCardName(card);
  }
}

void HandheldSim::readCardName(Card& card) {
  const orv::base::DeviceFile file = orv::base::openFileAt(card.lock, kCardNameFile, O_RDONLY);
  if (!file && file.status == orv::base::DevicePathStatus::Failed && file.err == ENOENT) return;  // never renamed
  // A name takes at most three bytes of UTF-8 a character of the handheld's text.
  constexpr std::size_t kMostNameBytes = 3 * wire::kMostText;
  std::string name, why;
  if (file.status == orv::base::DevicePathStatus::SymbolicLink) why = "it is a symbolic link, which is not followed";
  else if (file.status == orv::base::DevicePathStatus::NotAFile) why = "it is no file";
  else if (!file) why = std::strerror(file.err);
  char buffer[kMostNameBytes + 1];
  for (std::size_t got = 0; file && why.empty() && got < sizeof buffer;) {
    const ssize_t n = ::read(file.fd.get(), buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    name.assign(buffer, got);
  }
  if (why.empty() && (name.size() > kMostNameBytes || wireTextOf(name).size() > wire::kMostText))
    why = "it holds more than a card's name";
  if (why.empty() &&
      (name.empty() || !orv::base::isUtf8(name) || !orv::base::codePageMissing(orv::base::utf8ToWide(name)).empty()))
    why = "it holds no name of the handheld's text (Windows-1252)";
  if (why.empty()) {
    card.config.name = name;
    return;
  }
  tell("the name kept in " + (card.folder / kCardNameFile).string() + " cannot be read: " + why +
       "; the card is named \"" + card.config.name + "\"");
}

HandheldSim::Card* HandheldSim::findCard(std::uint16_t id) {
  for (Card& c : cards_)
    if (c.config.id == id) return &c;
  return nullptr;
}

bool HandheldSim::entriesOf(const Card& card, std::vector<Entry>* entries) const {
  entries->clear();
  std::error_code ec;
  fs::directory_iterator it(card.folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // An entry that went meanwhile is passed over; one that cannot be looked at fails the reading.
    std::error_code looked;
    const fs::file_type type = it->symlink_status(looked).type();
    const std::uintmax_t size = !looked && type == fs::file_type::regular ? it->file_size(looked) : 0;
    if (looked == std::errc::no_such_file_or_directory) continue;
    if (looked) {
      ec = looked;
      break;
    }
    entries->push_back({it->path(), type, size});
  }
  if (!ec) return true;
  unreadableCard(card.folder, ec.message());
  entries->clear();
  return false;
}

bool HandheldSim::trackNames(const Card& card, std::set<std::u16string>* names) const {
  names->clear();
  std::vector<Entry> entries;
  if (!entriesOf(card, &entries)) return false;
  for (const Entry& entry : entries) {
    const std::string name = wireNameOf(entry.path);
    if (fileOf(card.folder, name) == entry.path) names->insert(nameKey(name));  // else no track (listItems)
  }
  return true;
}

bool HandheldSim::usedBytes(const Card& card, std::uint32_t* used) const {
  std::vector<Entry> entries;
  if (!entriesOf(card, &entries)) return false;
  std::uint64_t sum = 0;
  for (const Entry& entry : entries)
    if (entry.type == fs::file_type::regular && !isOwnName(entry.path.filename().string())) sum += entry.size;
  *used = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFFu));
  return true;
}

void HandheldSim::violation(std::string what) {
  if (violations_.size() < kMostRecorded) violations_.push_back(std::move(what));
  else ++violationsDropped_;
}

void HandheldSim::took(std::string command) {
  constexpr std::size_t kMostCommandText = 300;  // a word and a name a track could have, with room to spare
  if (command.size() > kMostCommandText) command.resize(kMostCommandText);
  if (commands_.size() >= kMostRecorded)
    commands_.erase(commands_.begin(), commands_.begin() + static_cast<std::ptrdiff_t>(kMostRecorded / 2));
  commands_.push_back(std::move(command));
  ++commandsTaken_;
}

bool HandheldSim::store(const std::uint8_t* data, std::size_t n) {
  // Never through a link at the partial file's name, nor into anything but a regular file.
  const orv::base::DeviceFile out = orv::base::openFileAt(AT_FDCWD, write_.partial.string(), O_WRONLY | O_APPEND);
  if (!out) {
    errno = out.err != 0 ? out.err : EINVAL;
    return false;
  }
  return orv::base::writeAll(out.fd.get(), std::string_view(reinterpret_cast<const char*>(data), n));
}

Bytes HandheldSim::refuseWrite(std::uint32_t requestId, const std::string& name, std::uint16_t storage,
                               WriteRefusal type, const std::string& why) {
  const Card* card = findCard(storage);
  const std::string where = card ? "\"" + card->config.name + "\"" : "card " + std::to_string(storage);
  tell("the write of \"" + orv::base::wideToUtf8(orv::base::codePageToWide(name)) + "\" to " + where +
       " is refused: " + why);
  Bytes body;
  put32(body, requestId);
  body.push_back(type);
  return frame("WriteResponse", body);
}

bool HandheldSim::makePartial(const fs::path& folder) {
  // Numbered by this process and its count of partial files: no other write, of this simulator or of one
  // before it, has the name; a file that has it all the same is left alone and the next number taken.
  constexpr int kMostTries = 1000;
  for (int i = 0; i < kMostTries; ++i) {
    const fs::path partial = folder / (kPartialPrefix + std::to_string(::getpid()) + "-" + std::to_string(++partials_));
    const orv::base::DeviceFile made = orv::base::openFileAt(AT_FDCWD, partial.string(), O_WRONLY | O_CREAT | O_EXCL);
    if (made) {
      write_.partial = partial;
      return true;
    }
    if (made.err != EEXIST && made.status != orv::base::DevicePathStatus::SymbolicLink &&
        made.status != orv::base::DevicePathStatus::NotAFile) {
      errno = made.err != 0 ? made.err : EINVAL;
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

void HandheldSim::anotherProgramWrites(std::uint16_t storage) {
  Card* card = findCard(storage);
  if (!card || options_.anotherWrites.empty() || anotherWrote_) return;
  anotherWrote_ = true;
  std::ofstream(fileOf(card->folder, options_.anotherWrites), std::ios::binary) << "another program's file";
}

void HandheldSim::spoilReplies(std::vector<Bytes>& out) {
  for (Bytes& reply : out) {
    std::string first;
    for (const char* word : {"StorageList", "ItemList~", "Deleted", "WriteResponse", "Renamed", "Tolvanexor"})
      if (reply.size() >= std::strlen(word) && std::memcmp(reply.data(), word, std::strlen(word)) == 0) first = word;
    if (first.empty() && !reply.empty() && reply[0] == 'i') first = "i";
    if (first.empty()) continue;
    unsigned n = ++repliesSent_[first];
    for (const Spoil& s : options_.spoil) {
      if (s.word != first || (s.reply != 0 && s.reply != n)) continue;
      const bool framed = first != "ItemList~" && first != "Tolvanexor";
      const std::size_t at = first.size();  // the total follows the word
      if (s.how == "junk") {
        for (std::uint8_t& b : reply) b ^= 0x80;
      } else if (isSizeSpoil(s.how) && first == "WriteResponse") {
        spoilSizeField(reply, s.how);
      } else if (framed && reply.size() >= at + 2 && (s.how == "short" || s.how == "long")) {
        std::uint16_t total = s.how == "short" ? static_cast<std::uint16_t>(at + 1) : 0xFFFF;
        reply[at] = static_cast<std::uint8_t>(total >> 8);
        reply[at + 1] = static_cast<std::uint8_t>(total);
      }
    }
  }
}

void HandheldSim::abandonWrite() {
  if (write_.active && !write_.partial.empty()) {  // the partial file this write made, and only that
    std::error_code ec;
    fs::remove(write_.partial, ec);
  }
  write_ = Write{};
}

void HandheldSim::resetConnection() {
  std::lock_guard lock(mutex_);
  pending_.clear();
  abandonWrite();
  failedWrite_ = 0;
  silent_ = false;
}

std::vector<Bytes> HandheldSim::receive(const std::uint8_t* data, std::size_t length, bool* close) {
  std::lock_guard lock(mutex_);
  *close = false;
  if (silent_) return {};  // a handheld that has stopped answering takes nothing more
  pending_.insert(pending_.end(), data, data + length);
  std::vector<Bytes> out;
  std::size_t at = 0;
  while (at < pending_.size() && !*close && !silent_ && !dieOnceAnswered_) {
    const std::uint64_t told = commandsTaken_;
    const std::size_t replies = out.size();
    std::size_t used = handle(pending_.data() + at, pending_.size() - at, out, close);
    if (used == 0) break;
    at += used;
    const std::string answered =
        commandsTaken_ > told ? commands_.back().substr(0, commands_.back().find(' ')) : std::string();
    if (!answered.empty() && answered == options_.hangUpAfter) *close = true;
    // Dies as a handheld whose battery gives out: with nothing closed or answered further.
    if (!answered.empty() && answered == options_.dieBeforeAnswering) ::kill(::getpid(), SIGKILL);
    if (!answered.empty() && answered == options_.dieAfter) dieOnceAnswered_ = true;
    if (!answered.empty() && answered == options_.silentAfter) {
      silent_ = true;
      // Falls silent partway through its answer: the replies after the first few never go out.
      if (options_.silentAfterReplies != 0 && out.size() - replies > options_.silentAfterReplies)
        out.resize(replies + options_.silentAfterReplies);
    }
  }
  pending_.erase(pending_.begin(), silent_ ? pending_.end() : pending_.begin() + static_cast<std::ptrdiff_t>(at));
  if (!options_.unanswered.empty()) {
    std::vector<Bytes> kept;
    for (Bytes& reply : out) {
      bool silent = false;
      for (const std::string& word : options_.unanswered) {
        // Replies carry the past form of the command word; match on the command that caused them.
        static const std::map<std::string, std::string> kReplyOf = {
            {"RenameCard", "Renamed"}, {"DeleteItem", "Deleted"}, {"WriteItem", "WriteResponse"}};
        auto it = kReplyOf.find(word);
        const std::string& r = it != kReplyOf.end() ? it->second : word;
        silent = silent || (reply.size() >= r.size() && std::memcmp(reply.data(), r.data(), r.size()) == 0);
      }
      if (!silent) kept.push_back(std::move(reply));
    }
    out.swap(kept);
  }
  if (!options_.spoil.empty()) spoilReplies(out);
  if (options_.fillers)
    for (Bytes& reply : out) reply.insert(reply.begin(), 0x03);
  return out;
}

std::string HandheldSim::trackNameOf(const Card& card, const Entry& entry, bool report) const {
  const std::string name = wireNameOf(entry.path);
  // A track is a regular file of the card's own: a link is none.
  if (entry.type != fs::file_type::regular || name.empty() || name[0] == '.') return "";
  // A file put on the card by hand whose name the handheld's text cannot hold (bytes that are no UTF-8,
  // characters past its code page) would be listed under a name that leads to no file, or to another's: it
  // is no track, and is told.
  if (fileOf(card.folder, name) != entry.path) {
    if (report) notTrack(entry.path);
    return "";
  }
  return name;
}

bool HandheldSim::sameTrack(const Card& card, const fs::path& file, std::string* same) const {
  same->clear();
  int error = 0;
  const TrackTags tags = trackTags(file, &error);
  if (!tags.any()) return true;  // known by its name alone
  std::vector<Entry> entries;
  if (!entriesOf(card, &entries)) return false;
  for (const Entry& entry : entries) {
    const std::string name = trackNameOf(card, entry, false);
    if (name.empty() || entry.path == file) continue;
    if (int unread = 0; trackTags(entry.path, &unread) == tags) {
      *same = orv::base::wideToUtf8(orv::base::codePageToWide(name));
      return true;
    }
  }
  return true;
}

bool HandheldSim::listItems(std::uint16_t id, std::vector<Bytes>& out) {
  Card* card = findCard(id);
  std::map<std::string, std::uint32_t> files;
  if (card) {
    std::vector<Entry> entries;
    if (!entriesOf(*card, &entries)) return false;
    for (const Entry& entry : entries)
      if (const std::string name = trackNameOf(*card, entry, true); !name.empty())
        files[name] = static_cast<std::uint32_t>(entry.size);
  }
  out.push_back(Bytes{'I', 't', 'e', 'm', 'L', 'i', 's', 't', '~'});
  for (const auto& [name, size] : files) {
    Bytes body;
    put16(body, id);
    put32(body, size);
    const std::string title = trackTitle(fileOf(card->folder, name));
    put32(body, 1);
    put16(body, static_cast<std::uint32_t>(name.size()));
    putText(body, name);
    put16(body, static_cast<std::uint32_t>(title.size()));
    putText(body, title);
    out.push_back(frame("i", body));
  }
  Bytes end;
  put16(end, id);
  end.resize(end.size() + 12, 0);
  out.push_back(frame("i", end));
  return true;
}

// ---- the commands, one function each ----

void HandheldSim::greet(const std::uint8_t*, std::size_t, std::vector<Bytes>& out, bool*) {
  took("Greeting");
  std::string reply = "Tolvanexor for Palm 1.0~";
  out.emplace_back(reply.begin(), reply.end());
}

// A card whose folder cannot be read has no room the handheld knows: it does not report its cards, and
// ends the connection (as it does for every listing it cannot give).
void HandheldSim::sendStorages(const std::uint8_t*, std::size_t, std::vector<Bytes>& out, bool* close) {
  took("SendStorages");
  Bytes body;
  for (const Card& c : cards_) {
    std::uint32_t used = 0;
    if (!usedBytes(c, &used)) {
      *close = true;
      return;
    }
    put16(body, c.config.id);
    put32(body, used);
    put32(body, c.config.totalBytes);
    std::string name = wireTextOf(c.config.name);
    put16(body, static_cast<std::uint32_t>(name.size()));
    putText(body, name);
  }
  out.push_back(frame("StorageList", body));
}

void HandheldSim::stayReady(const std::uint8_t*, std::size_t, std::vector<Bytes>&, bool*) { took("StayReady"); }

void HandheldSim::endTransfers(const std::uint8_t*, std::size_t, std::vector<Bytes>&, bool*) { took("EndTransfers"); }

void HandheldSim::goodbye(const std::uint8_t*, std::size_t, std::vector<Bytes>&, bool* close) {
  took("Goodbye");
  *close = true;
}

// The protocol has no answer for a listing that cannot be given: the connection ends, with none of the
// listing sent, so that a card is never shown empty for a folder that cannot be read.
void HandheldSim::sendItems(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool* close) {
  took("SendItems");
  std::size_t k = (total - 11) / 2;
  if ((total - 11) % 2 != 0 || k > 20) violation("SendItems: total " + std::to_string(total));
  const std::size_t before = out.size();
  for (std::size_t i = 0; i < k; ++i) {
    std::uint16_t id = get16(p + 11 + 2 * i);
    if (!findCard(id)) violation("SendItems: unknown storage " + std::to_string(id));
    if (!listItems(id, out)) {
      out.resize(before);
      *close = true;
      return;
    }
  }
}

void HandheldSim::deleteItem(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool*) {
  std::uint32_t id = get32(p + 12);
  std::uint16_t storage = get16(p + 16);
  std::string name(reinterpret_cast<const char*>(p + 18), total - 18);
  took("DeleteItem " + name);
  std::uint8_t status = 0;
  Card* card = findCard(storage);
  if (!card) violation("DeleteItem: unknown storage " + std::to_string(storage));
  if (id == 0) violation("DeleteItem: request id 0");
  // The room the card has after it: a card whose folder cannot be read deletes nothing (told as such).
  std::uint32_t used = 0;
  std::string why;
  if (!card) why = "the handheld has no card of that id";
  else if (!isSafeTrackName(name)) why = "no track can have that name";
  else if (options_.refuseDeletes) why = "it refuses every delete";
  if (card && usedBytes(*card, &used) && why.empty()) {
    // A track is a regular file of the card's own (listItems): a folder or a link there is none, and stays.
    const fs::path track = fileOf(card->folder, name);
    struct stat st;
    if (::lstat(track.c_str(), &st) != 0)
      why = "the card holds no track of that name: " + std::string(std::strerror(errno));
    else if (!S_ISREG(st.st_mode)) why = "what the card holds under that name is no track";
    else if (::unlink(track.c_str()) != 0)
      why = "the card's folder " + card->folder.string() + " cannot let it go: " + std::strerror(errno);
    if (why.empty()) {
      status = 1;
      used -= static_cast<std::uint32_t>(std::min<std::uint64_t>(used, static_cast<std::uint64_t>(st.st_size)));
    }
  }
  if (!why.empty()) {
    const std::string where = card ? "\"" + card->config.name + "\"" : "card " + std::to_string(storage);
    tell("\"" + orv::base::wideToUtf8(orv::base::codePageToWide(name)) + "\" on " + where + " is not deleted: " + why);
  }
  Bytes body;
  put32(body, id);
  body.push_back(status);
  put32(body, used);
  put16(body, storage);
  // The name is echoed when it could be a track's: a longer one would not fit the reply's total.
  if (isSafeTrackName(name)) putText(body, name);
  out.push_back(frame("Deleted", body));
}

void HandheldSim::writeItem(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool*) {
  std::uint32_t id = get32(p + 11);
  std::uint32_t size = get32(p + 15);
  std::uint16_t storage = get16(p + 19);
  std::string name(reinterpret_cast<const char*>(p + 21), total - 21);
  took("WriteItem " + name + " " + std::to_string(size));
  if (write_.active) violation("WriteItem: another write is under way");
  abandonWrite();
  Card* card = findCard(storage);
  if (!card) violation("WriteItem: unknown storage " + std::to_string(storage));
  if (size == 0) violation("WriteItem: size 0");
  if (options_.anotherWritesAfter == 0) anotherProgramWrites(storage);
  // Refused: a name no file of the card can have, an empty track, a track the card has no room for, and
  // a name a track on the card already has (a track is never replaced). A card whose folder cannot be read
  // has no room it knows of, nor knows the names it holds: the write is refused as its storage failing.
  auto refuse = [&](WriteRefusal type, const std::string& why) {
    out.push_back(refuseWrite(id, name, storage, type, why));
  };
  if (!card) return refuse(kRefusedRequest, "the handheld has no card of that id");
  if (size == 0) return refuse(kRefusedRequest, "the track is empty");
  const std::string fault = trackNameFault(name);
  // A name longer than the card's folder holds, and only that, is kept shortened (the write's answer
  // names it); any other fault refuses the write.
  const bool tooLong = !fault.empty() && nameFaultBesidesLength(name).empty();
  if (!fault.empty() && !tooLong) return refuse(kRefusedName, fault);
  std::uint32_t used = 0;
  std::set<std::u16string> names;
  if (!usedBytes(*card, &used) || !trackNames(*card, &names))
    return refuse(kRefusedStorage, "the card's folder " + card->folder.string() + " cannot be read");
  std::string kept = name;
  if (tooLong) {
    // Where the card holds a track of the shortened name, the first free numbered one, as for names that
    // say nothing of the track.
    if (fittedTrackName(name, 1).empty())
      return refuse(kRefusedName, fault + ", and none shortened from it is one a file there can have");
    kept.clear();
    for (unsigned copy = 1; copy <= wire::kMostCopies && kept.empty(); ++copy)
      if (std::string fitted = fittedTrackName(name, copy); !fitted.empty() && !names.count(nameKey(fitted)))
        kept = std::move(fitted);
    if (kept.empty())
      return refuse(kRefusedNameTaken, "the card holds a track of its name shortened, and of every numbered one to (" +
                                           std::to_string(wire::kMostCopies) + ")");
  } else if (names.count(nameKey(name))) {
    return refuse(kRefusedNameTaken, "the card holds a track of that name");
  }
  const std::uint32_t free = card->config.totalBytes - std::min(card->config.totalBytes, used);
  if (size > free)
    return refuse(kRefusedNoRoom,
                  "the card has " + std::to_string(free) + " bytes free and the track takes " + std::to_string(size));
  write_.active = true;
  write_.requestId = id;
  write_.size = size;
  write_.storageId = storage;
  write_.name = kept;
  write_.sent = name;
  // Made new, never through a link; a folder that takes no new file refuses the write.
  if (!makePartial(card->folder)) {
    const int err = errno;
    abandonWrite();
    return refuse(storageRefusal(err),
                  "the card's folder " + card->folder.string() + " takes no new file: " + std::strerror(err));
  }
  Bytes body;
  put32(body, id);
  body.push_back(4);  // accepted, go on
  out.push_back(frame("WriteResponse", body));
}

void HandheldSim::writeData(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool* close) {
  std::uint32_t id = get32(p + 11);
  std::uint32_t offset = get32(p + 15);
  std::size_t n = get16(p + 19);
  took("WriteData " + std::to_string(offset) + " " + std::to_string(n));
  if (n == 0 || n > wire::kMostBlockData) violation("WriteData: length " + std::to_string(n));
  if (total != 23 + n) {
    violation("WriteData: total " + std::to_string(total) + " for " + std::to_string(n) + " bytes");
    return;
  }
  if (p[21 + n] != 0 || p[22 + n] != 0) violation("WriteData: trailing bytes are not zero");
  if (!write_.active && id == failedWrite_ && id != 0) return;  // sent before the refusal arrived
  if (!write_.active || id != write_.requestId) {
    violation("WriteData: no write under way for request " + hex(id));
    return;
  }
  if (offset != write_.received)
    violation("WriteData: offset " + std::to_string(offset) + " expected " + std::to_string(write_.received));
  // The card took the write for the size announced and no more: bytes beyond it are never stored, so that
  // a write never fills the card past the room it was given.
  const bool beyond = n > write_.size - write_.received;
  if (beyond) violation("WriteData: more bytes than announced");
  std::string why;
  WriteRefusal type = kRefusedNoRoom;
  if (beyond) {
    why = "more bytes came than the " + std::to_string(write_.size) + " announced, the room the card gave it";
  } else if (!store(p + 21, n) && !options_.uncheckedWrites) {
    const int err = errno;
    type = storageRefusal(err);
    why = "the card's folder " + findCard(write_.storageId)->folder.string() + " cannot take all of its " +
          std::to_string(write_.size) + " bytes: " + std::strerror(err);
  }
  if (!why.empty()) {  // the card is full or its folder fails: refused
    failedWrite_ = id;
    const Write failed = write_;
    abandonWrite();
    out.push_back(refuseWrite(id, failed.name, failed.storageId, type, why));
    return;
  }
  write_.received += static_cast<std::uint32_t>(n);
  if (options_.anotherWritesAfter != 0 && write_.received >= options_.anotherWritesAfter)
    anotherProgramWrites(write_.storageId);
  if (options_.dropAfterDataBytes != 0 && write_.received >= options_.dropAfterDataBytes) *close = true;
  if (options_.dieAfterDataBytes != 0 && write_.received >= options_.dieAfterDataBytes) ::kill(::getpid(), SIGKILL);
  if (options_.stopAfterDataBytes != 0 && write_.received >= options_.stopAfterDataBytes && !stoppedOnce_) {
    stoppedOnce_ = true;
    ::kill(::getpid(), SIGSTOP);
  }
}

void HandheldSim::writeEnd(const std::uint8_t* p, std::size_t, std::vector<Bytes>& out, bool*) {
  std::uint32_t id = get32(p + 9);
  took("WriteEnd");
  if (!write_.active && id == failedWrite_ && id != 0) return;  // already answered as refused
  if (!write_.active || id != write_.requestId) {
    violation("WriteEnd: no write under way for request " + hex(id));
    return;
  }
  if (write_.received < write_.size) {  // the plug-in cancelled the write
    commands_.back() = "WriteEnd cancel";
    abandonWrite();
    return;
  }
  Card* card = findCard(write_.storageId);
  const Write ending = write_;
  auto refuse = [&](WriteRefusal type, const std::string& why) {
    abandonWrite();
    out.push_back(refuseWrite(id, ending.name, ending.storageId, type, why));
  };
  const std::string folder = "the card's folder " + card->folder.string();
  std::error_code ec;
  // The track is kept only when the folder holds every byte of it.
  const std::uintmax_t stored = fs::file_size(write_.partial, ec);
  // On the card's storage before it takes the track's name: a power cut never leaves the name on a short file.
  const orv::base::DeviceFile synced = orv::base::openFileAt(AT_FDCWD, write_.partial.string(), O_WRONLY);
  const int syncError = !synced ? synced.err : ::fsync(synced.fd.get()) == 0 ? 0 : errno;
  if (!options_.uncheckedWrites) {
    if (ec) return refuse(storageRefusal(ec.value()), folder + " cannot tell what it took of it: " + ec.message());
    if (stored != write_.size)
      return refuse(kRefusedStorage,
                    folder + " holds " + std::to_string(stored) + " of its " + std::to_string(write_.size) + " bytes");
    if (syncError != 0)
      return refuse(storageRefusal(syncError),
                    folder + " cannot bring it to the card's storage: " + std::strerror(syncError));
  }
  // The track takes its name only where no track has it (in any case of its letters): one another program
  // put there while the write ran is kept, and the write refused.
  // The same title and artist, as the tags give them, is the same track whatever name either was given (a
  // title the handheld's text cannot hold, or one shortened to fit a name): the card keeps the one it holds.
  std::string same;
  if (!sameTrack(*card, write_.partial, &same)) return refuse(kRefusedStorage, folder + " cannot be read");
  if (!same.empty()) return refuse(kRefusedSameTrack, "\"" + same + "\" on the card has its title and artist");
  std::set<std::u16string> names;
  if (!trackNames(*card, &names)) return refuse(kRefusedStorage, folder + " cannot be read");
  if (names.count(nameKey(write_.name)))
    return refuse(kRefusedNameTaken, "another program put a track of that name on the card meanwhile");
  const fs::path track = fileOf(card->folder, write_.name);
  if (!orv::base::renameNoReplace(AT_FDCWD, write_.partial.string(), AT_FDCWD, track.string())) {
    const int err = errno;
    if (err == EEXIST)
      return refuse(kRefusedNameTaken, "another program put a track of that name on the card meanwhile");
    return refuse(err == ENAMETOOLONG ? kRefusedName : storageRefusal(err),
                  folder + " cannot give it its name: " + std::strerror(err));
  }
  Bytes body;
  put32(body, id);
  body.push_back(0);
  body.push_back(1);
  put32(body, static_cast<std::uint32_t>(stored));
  body.push_back(3);
  put16(body, write_.storageId);
  body.push_back(4);
  put16(body, static_cast<std::uint32_t>(write_.name.size()));
  putText(body, write_.name);
  if (const std::string title = trackTitle(fileOf(card->folder, write_.name)); !title.empty()) {
    body.push_back(5);
    put16(body, static_cast<std::uint32_t>(title.size()));
    putText(body, title);
  }
  out.push_back(frame("WriteResponse", body));
  if (write_.name != write_.sent)
    tell("the name \"" + orv::base::wideToUtf8(orv::base::codePageToWide(write_.sent)) + "\" takes " +
         std::to_string(folderBytes(write_.sent)) + " bytes in the card's folder, more than the " +
         std::to_string(kMostFolderNameBytes) + " a file name there holds: the track is kept on \"" +
         card->config.name + "\" as \"" + orv::base::wideToUtf8(orv::base::codePageToWide(write_.name)) + "\"");
  write_ = Write{};
}

void HandheldSim::renameCard(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool*) {
  std::uint32_t id = get32(p + 12);
  std::uint16_t storage = get16(p + 16);
  std::string name(reinterpret_cast<const char*>(p + 18), total - 18);
  took("RenameCard " + name);
  Card* card = findCard(storage);
  std::uint8_t status = 0;
  if (card && !name.empty() && name.size() <= wire::kMostText) {
    // Kept on the card, as a handheld keeps it: the card takes the name only once its folder holds it.
    const std::string utf8 = orv::base::wideToUtf8(orv::base::codePageToWide(name));
    std::string error;
    if (orv::base::saveFileAt(card->lock, kCardNameFile, utf8, &error)) {
      card->config.name = utf8;
      status = 1;
    } else {
      tell("\"" + card->config.name + "\" is not renamed \"" + utf8 + "\": its folder " + card->folder.string() +
           " cannot keep the name: " + error);
    }
  }
  Bytes body;
  put32(body, id);
  body.push_back(status);
  put16(body, 0);
  if (status == 1) putText(body, name);
  out.push_back(frame("Renamed", body));
}

// The commands the handheld takes: a fixed one is `size` bytes long; a framed one carries its 16-bit
// total after its word, at least `size`.
struct HandheldSim::Command {
  const char* word;
  bool framed;
  std::size_t size;
  void (HandheldSim::*take)(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool* close);
};

const HandheldSim::Command HandheldSim::kCommands[] = {
    {kGreeting, false, sizeof kGreeting - 1, &HandheldSim::greet},
    {kSendStorages, false, sizeof kSendStorages - 1, &HandheldSim::sendStorages},
    {kStayReady, false, sizeof kStayReady - 1, &HandheldSim::stayReady},
    {kEndTransfers, false, sizeof kEndTransfers - 1, &HandheldSim::endTransfers},
    {kGoodbye, false, sizeof kGoodbye - 1, &HandheldSim::goodbye},
    {"SendItems", true, 11, &HandheldSim::sendItems},
    {"DeleteItem", true, 18, &HandheldSim::deleteItem},
    {"WriteItem", true, 21, &HandheldSim::writeItem},
    {"WriteData", true, 23, &HandheldSim::writeData},
    {"WriteEnd~", false, 13, &HandheldSim::writeEnd},
    {"RenameCard", true, 18, &HandheldSim::renameCard},
};

// Handles the message at the head of the waiting bytes; answers the bytes it used, 0 while it is incomplete.
std::size_t HandheldSim::handle(const std::uint8_t* p, std::size_t avail, std::vector<Bytes>& out, bool* close) {
  for (const Command& c : kCommands) {
    const std::size_t w = std::strlen(c.word);
    if (!isWord(p, avail, c.word)) continue;
    std::size_t total = c.size;
    if (c.framed) {
      if (avail < w + 2) return 0;
      total = get16(p + w);
      // A total below the least possible one: the rest of the stream can no longer be trusted.
      if (total < c.size) {
        violation(std::string(c.word) + ": total " + std::to_string(total) + " below " + std::to_string(c.size));
        return avail;
      }
    }
    if (avail < total) return 0;
    (this->*c.take)(p, total, out, close);
    return total;
  }
  // Wait while the bytes could still become a command; otherwise the stream is out of step.
  for (const Command& c : kCommands)
    if (avail < std::strlen(c.word) && std::memcmp(p, c.word, avail) == 0) return 0;
  violation("unrecognised bytes starting with 0x" + hex(p[0]).substr(6));
  return avail;
}

// ---- serving on a socket ----

namespace {

// A Unix socket's address for a path; false when the path is too long for one.
bool socketAddress(const std::string& path, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  if (path.size() >= sizeof addr->sun_path) return false;
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The process at the other end of a connection (0 when the system does not say).
long peerProcess(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 ? static_cast<long>(cred.pid) : 0;
}

}  // namespace

std::string socketTaken(const std::string& socketPath) {
  struct stat st;
  if (::lstat(socketPath.c_str(), &st) != 0) return "";
  if (!S_ISSOCK(st.st_mode)) return "it exists and is not a socket";
  sockaddr_un addr;
  if (!socketAddress(socketPath, &addr)) return "socket path too long";
  return connectRefusal(socketPath) == 0
             ? "another handheld is listening on it (stop that one first, or give this one another --socket)"
             : "";
}

int connectRefusal(const std::string& socketPath) {
  sockaddr_un addr;
  if (!socketAddress(socketPath, &addr)) return ENAMETOOLONG;
  const orv::base::FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe) return errno;
  if (::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN) return 0;
  return errno;
}

Served servedProcess(const std::string& socketPath, int waitMs) {
  Served served;
  sockaddr_un addr;
  if (!socketAddress(socketPath, &addr)) return served;
  const orv::base::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return served;
  const std::size_t asked = sizeof kServedQuestion - 1;
  if (::send(fd.get(), kServedQuestion, asked, MSG_NOSIGNAL) != static_cast<ssize_t>(asked)) return served;
  std::string answer;
  const std::int64_t until = steadyMs() + waitMs;
  while (answer.find('\n') == std::string::npos) {
    const std::int64_t left = until - steadyMs();
    if (left <= 0 || answer.size() > 256) return served;
    pollfd p{fd.get(), POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
    if (r < 0 && errno != EINTR) return served;
    if (r <= 0) continue;
    char buffer[256];
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return served;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t prefix = sizeof kServedAnswer - 1;
  if (answer.compare(0, prefix, kServedAnswer) != 0) return served;
  const std::string said = answer.substr(prefix, answer.find('\n') - prefix);
  if (said == "none" || said == "you") {
    served.kind = said == "none" ? Served::Kind::None : Served::Kind::Asker;
    return served;
  }
  constexpr char kSpace[] = " namespace ";
  const std::size_t space = said.find(kSpace);
  const std::optional<std::int64_t> pid = orv::base::parseWholeNumber(said.substr(0, space), 0, 0x7FFFFFFF);
  if (!pid || space == std::string::npos) return served;
  served.kind = Served::Kind::Another;
  // A number of another namespace names an unrelated process here, or none.
  const std::string here = orv::base::pidSpace();
  if (!here.empty() && said.substr(space + sizeof kSpace - 1) == here) served.pid = static_cast<long>(*pid);
  return served;
}

bool HandheldSim::listen(const std::string& socketPath, std::string* error) {
  sockaddr_un addr;
  if (!socketAddress(socketPath, &addr)) {
    *error = "socket path too long";
    return false;
  }
  if (!refusal_.empty()) {
    *error = refusal_;
    return false;
  }
  // Not blocking: a connection that goes between the call that finds it waiting and its taking never
  // holds the serving up.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (std::string taken = socketTaken(socketPath); !taken.empty()) {
    *error = taken;
    ::close(fd);
    return false;
  }
  ::unlink(socketPath.c_str());  // left behind by a handheld that has gone
  // The queue of connections is as long as the system allows: a program that connects while many others
  // wait never waits in its connect.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    *error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  struct stat st;
  if (::lstat(socketPath.c_str(), &st) == 0) {
    socketDevice_ = st.st_dev;
    socketInode_ = st.st_ino;
  }
  socketPath_ = socketPath;
  listenFd_ = fd;
  stop_ = false;
  return true;
}

bool HandheldSim::start(std::string* error) {
  std::string refused;
  thread_ = orv::base::startThread([this] { serve(nullptr); }, &refused);
  if (!thread_.joinable()) *error = "cannot start the thread that serves the socket: " + refused;
  return thread_.joinable();
}

void HandheldSim::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (const Waiting& w : waiting_) ::close(w.fd);
  waiting_.clear();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    // Its own socket file, and no other that took the name since.
    struct stat st;
    if (::lstat(socketPath_.c_str(), &st) == 0 && st.st_dev == socketDevice_ && st.st_ino == socketInode_)
      ::unlink(socketPath_.c_str());
  }
}

void HandheldSim::dropConnection() { dropRequested_ = true; }

void HandheldSim::deleteOnHandheld(std::uint16_t cardId, const std::string& name) {
  std::lock_guard lock(mutex_);
  Card* card = findCard(cardId);
  if (!card || !isSafeTrackName(name)) return;
  std::error_code ec;
  fs::remove(fileOf(card->folder, name), ec);
  // Without the room the card has now, the plug-in is not told: the connection ends instead.
  std::uint32_t used = 0;
  if (!usedBytes(*card, &used)) {
    dropRequested_ = true;
    return;
  }
  Bytes body;
  put32(body, 0);  // no request: the handheld tells of it by itself
  body.push_back(1);
  put32(body, used);
  put16(body, cardId);
  putText(body, name);
  unsolicited_.push_back(frame("Deleted", body));
}

bool HandheldSim::sendPieces(int fd, const Bytes& reply) {
  std::vector<std::pair<std::size_t, std::size_t>> pieces;  // offset, length
  if (options_.chunk != 0) {
    for (std::size_t at = 0; at < reply.size(); at += options_.chunk)
      pieces.emplace_back(at, std::min(options_.chunk, reply.size() - at));
  } else if (options_.splitAt != 0 && options_.splitAt < reply.size()) {
    pieces = {{0, options_.splitAt}, {options_.splitAt, reply.size() - options_.splitAt}};
  } else {
    pieces = {{0, reply.size()}};
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) ::usleep(2000);  // let the reader see the piece on its own
    std::size_t at = pieces[i].first, left = pieces[i].second;
    std::int64_t lastTaken = steadyMs();
    while (left > 0) {
      // A reader that takes nothing (a stopped program) is waited for while the simulator runs, up to
      // kMostSendWaitMs.
      const ssize_t n = ::send(fd, reply.data() + at, left, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        at += static_cast<std::size_t>(n);
        left -= static_cast<std::size_t>(n);
        lastTaken = steadyMs();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // A moment without the system's buffers passes, as a full connection does, within the same bound.
      const bool noBuffers = n < 0 && errno == ENOBUFS;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && !noBuffers) || stopping()) return false;
      if (steadyMs() - lastTaken >= kMostSendWaitMs) {
        tell("the connection took nothing of a reply for " + std::to_string(kMostSendWaitMs) + " ms; it is closed");
        return false;
      }
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, noBuffers ? 0 : 1, 20);
    }
  }
  return true;
}

void HandheldSim::acceptOne() {
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) return;
    // Told once, then tried again now and then (and as soon as a connection it served ends): the
    // connection waits in the socket's queue meanwhile.
    if (!acceptRefused_) {
      const bool noDescriptor = errno == EMFILE || errno == ENFILE;
      tell("cannot take a connection on " + socketPath_ + ": " + std::strerror(errno) +
           (noDescriptor ? " (its descriptors are used up)" : "") + "; it tries again every " +
           std::to_string(kRetryAcceptMs) + " ms");
    }
    acceptRefused_ = true;
    retryAcceptAt_ = steadyMs() + kRetryAcceptMs;
    return;
  }
  if (acceptRefused_) tell("takes connections on " + socketPath_ + " again");
  acceptRefused_ = false;
  Waiting w;
  w.fd = fd;
  waiting_.push_back(w);
}

bool HandheldSim::sortWaiting(Waiting& w, short events, bool serving, long served) {
  if (w.known) return (events & (POLLRDHUP | POLLHUP | POLLERR)) == 0;  // its program has gone, or still waits
  char first = 0;
  const ssize_t n = ::recv(w.fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) return false;  // gone before it said anything
  if (first != kServedQuestion[0]) {
    w.known = true;  // a program's connection: it waits for its turn, what it sent kept for then
    return true;
  }
  // The question who is served: taken whole (it is short), answered, and closed.
  char buffer[64];
  const ssize_t got = ::recv(w.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (got <= 0) return false;
  w.asked.append(buffer, static_cast<std::size_t>(got));
  if (w.asked.size() < sizeof kServedQuestion - 1) return true;  // the rest is on its way
  // The number of the process served is this namespace's: the asker is told which namespace that is, and
  // whether it is the asker itself, where both are seen from here.
  const long asker = peerProcess(w.fd);
  const std::string answer =
      kServedAnswer +
      (!serving                        ? std::string("none")
       : served > 0 && asker == served ? std::string("you")
                                       : std::to_string(served) + " namespace " + orv::base::pidSpace()) +
      "\n";
  if (w.asked.compare(0, sizeof kServedQuestion - 1, kServedQuestion) == 0)
    (void)::send(w.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return false;
}

void HandheldSim::serve(const std::atomic<bool>* externalStop) {
  externalStop_ = externalStop;
  int fd = -1;  // the connection served
  long servedPid = 0;
  auto endConnection = [&] {
    connectionFd_ = -1;
    // The broken-off write is gone before the host can see the link close, as on a handheld that drops
    // its partial file when the cable goes.
    resetConnection();
    ::close(fd);
    fd = -1;
    servedPid = 0;
    retryAcceptAt_ = 0;  // a descriptor has come free
  };
  std::uint8_t buffer[8192];
  while (!stopping()) {
    if (fd < 0) {  // the next program in turn
      auto next = std::find_if(waiting_.begin(), waiting_.end(), [](const Waiting& w) { return w.known; });
      if (next != waiting_.end()) {
        fd = next->fd;
        waiting_.erase(next);
        resetConnection();
        {
          std::lock_guard lock(mutex_);
          ++connections_;
        }
        connectionFd_ = fd;
        dropRequested_ = false;
        servedPid = peerProcess(fd);
      }
    }
    if (fd >= 0 && dropRequested_) endConnection();
    if (fd >= 0) {
      std::vector<Bytes> told;
      {
        std::lock_guard lock(mutex_);
        told.swap(unsolicited_);
      }
      for (const Bytes& reply : told)
        if (!sendPieces(fd, reply)) {
          endConnection();
          break;
        }
    }
    std::vector<pollfd> polled;
    if (fd >= 0) polled.push_back({fd, POLLIN, 0});
    for (const Waiting& w : waiting_)
      polled.push_back({w.fd, static_cast<short>(w.known ? POLLRDHUP : POLLIN | POLLRDHUP), 0});
    const bool takes =
        listenFd_ >= 0 && waiting_.size() < kMostWaiting && (!acceptRefused_ || steadyMs() >= retryAcceptAt_);
    if (takes) polled.push_back({listenFd_, POLLIN, 0});
    const int r = ::poll(polled.data(), polled.size(), 20);
    if (r < 0 && errno != EINTR) ::usleep(20000);  // no busy loop, whatever the system answers
    if (r <= 0) continue;
    std::size_t at = 0;
    if (fd >= 0) {
      if (polled[at++].revents != 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
          endConnection();
        } else if (n > 0) {
          bool close = false;
          std::vector<Bytes> replies = receive(buffer, static_cast<std::size_t>(n), &close);
          for (const Bytes& reply : replies)
            if (!sendPieces(fd, reply)) {
              close = true;
              break;
            }
          if (dieOnceAnswered_) ::kill(::getpid(), SIGKILL);
          if (close) endConnection();
        }
      }
    }
    std::vector<Waiting> kept;
    for (Waiting& w : waiting_) {
      const short events = polled[at++].revents;
      if (events == 0 || sortWaiting(w, events, fd >= 0, servedPid)) kept.push_back(w);
      else ::close(w.fd);
    }
    waiting_.swap(kept);
    if (takes && polled[at].revents != 0) acceptOne();
  }
  if (fd >= 0) endConnection();
}

std::vector<std::string> HandheldSim::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<std::string> HandheldSim::violations() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> found = violations_;
  if (violationsDropped_ != 0) found.push_back(std::to_string(violationsDropped_) + " more faults, not kept");
  return found;
}

int HandheldSim::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

fs::path HandheldSim::cardFolder(std::uint16_t id) const {
  for (const Card& c : cards_)
    if (c.config.id == id) return c.folder;
  return {};
}

std::string HandheldSim::cardName(std::uint16_t id) const {
  std::lock_guard lock(mutex_);
  for (const Card& c : cards_)
    if (c.config.id == id) return c.config.name;
  return {};
}

}  // namespace orv::handheld
