// A simulated handheld: the player application's side of the USB command protocol. It keeps each card's
// tracks in a folder (under UTF-8 names; its text on the wire is Windows-1252), answers every command,
// refuses writes that would replace a track or overfill a card, keeps a track whose name is longer than a
// card's folder holds under that name shortened (its answer names it), checks every write to its folders (one
// the folder cannot take is answered as a refused write and leaves nothing behind; every refusal is told
// with its cause on standard error, and its type says the cause to the plug-in), checks every
// message it receives and records what it finds wrong, and can deliver its replies split at any byte
// or spoiled.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orv::handheld {

using Bytes = std::vector<std::uint8_t>;

// The types of write reply by which the handheld refuses a write, each for its cause. The protocol
// leaves their meaning to the handheld: a plug-in takes every type but 0 (written), 3 and 4 as a refusal.
enum WriteRefusal : std::uint8_t {
  kRefusedNameTaken = 1,  // the card holds a track of that name (in any case of its letters)
  kRefusedStorage = 2,    // the card's storage could not keep it (its folder cannot be read or written)
  kRefusedNoRoom = 5,     // the card has no room for it
  kRefusedName = 6,       // no file of the card can have that name
  kRefusedRequest = 7,    // no card of that id, or an empty track
  kRefusedSameTrack = 8,  // the card holds this track: one of the same title and artist, whatever its name
};
// What a refusal of that type says, in words that follow "the handheld refused the track: ", the card
// named `card`; "" for a type the handheld does not give.
std::string refusalText(unsigned type, const std::string& card);

struct CardConfig {
  std::uint16_t id = 1;
  std::string name = "SD Card";
  std::uint32_t totalBytes = 64u * 1024 * 1024;
};

// A kind of reply sent spoiled, the way a damaged link or a broken handheld would: "junk" turns every
// byte into one that begins no reply, "short" gives the reply a total too small even for its word and total, "long"
// one larger than any reply (framed replies only); the size a write reply that calls the write done
// gives is left out ("nosize"), given as 0 ("zerosize") or as one byte less ("othersize"), the reply
// staying well formed. Only the reply-th reply of its kind, or every one when reply is 0.
struct Spoil {
  std::string word;  // the reply's first word: "StorageList", "ItemList~", "i" (an item), "Tolvanexor" ...
  std::string how;
  unsigned reply = 0;
};

struct SimOptions {
  std::filesystem::path folder;  // card N (the N-th of cards, from 1) keeps its tracks in folder/cardN
  std::vector<CardConfig> cards = {CardConfig{}};
  std::size_t splitAt = 0;               // deliver each reply in two pieces cut after this many bytes (0: whole)
  std::size_t chunk = 0;                 // deliver each reply in pieces of this many bytes (0: whole)
  bool fillers = false;                  // send a filler byte before each reply
  bool refuseDeletes = false;            // answer every delete with status 0
  std::uint64_t dropAfterDataBytes = 0;  // close the connection once a write has brought this many bytes (0: never)
  std::uint64_t dieAfterDataBytes = 0;   // the process dies at once, as if killed, at that point (0: never)
  std::string dieAfter;                  // the process dies at once, as if killed, once its answer to this command
                                         // (as commands() names it) has gone out ("" never)
  std::string dieBeforeAnswering;        // ... once it has done what this command asks, before its answer goes out
  std::uint64_t stopAfterDataBytes = 0;  // the process stops (SIGSTOP, as a program paused) at that point, once,
                                         // and goes on when it is continued (0: never)
  std::vector<std::string> unanswered;   // command words taken but never answered (e.g. "RenameCard")
  std::vector<Spoil> spoil;              // replies sent spoiled
  bool uncheckedWrites = false;          // keeps what its folder took of a write and calls it done, with that size
                                         // (a handheld that never checks its writes)
  std::string hangUpAfter;               // closes the connection once it has answered this command (as
                                         // commands() names it: "Greeting", "SendStorages", ...)
  std::string silentAfter;               // answers nothing more once it has answered this command, and
                                         // keeps the connection open (a handheld that has stopped answering)
  unsigned silentAfterReplies = 0;       // of that command's replies, only this many go out (0: all of them)
  std::string anotherWrites;             // just before it takes the first write, another program of the handheld
                                         // puts a file of this name on the write's card ("" none)
  std::uint64_t anotherWritesAfter = 0;  // ... or, when not 0, once the first write has brought this many bytes
};

// One simulator serves a card folder: each card's folder is locked while it is served (a lock on the
// folder itself, which makes no file), and a second simulator on one of them is refused (see refusal()),
// as is one whose card folder cannot be made or opened. A card folder that cannot be read while it is
// served (its descriptors used up, say) is told once for each cause on standard error, and what asks for
// its tracks or its room is refused (a listing ends the connection, a write is refused, a delete is not
// done), never answered as an empty card.
// A write goes into a partial file of the card's own (".partial-" and numbers of this simulator's: a name
// no track can have), made exclusively, that takes the track's name only when no track holds it (never
// replacing one, on every file system a card folder may sit on: see orv::base::renameNoReplace); the
// partial files a simulator stopped in the middle of a write left are removed when the next one starts on
// the folder, and no other file.
class HandheldSim {
 public:
  explicit HandheldSim(SimOptions options);
  ~HandheldSim();
  HandheldSim(const HandheldSim&) = delete;
  HandheldSim& operator=(const HandheldSim&) = delete;

  // Why it cannot serve its cards: another simulator serves the folder of one of them, or one cannot be
  // made or opened, named with the cause ("" when it can). Such a simulator takes nothing on its cards.
  const std::string& refusal() const { return refusal_; }

  // Protocol without a transport: takes the bytes the plug-in sent, answers the replies (each one a
  // separate piece, before any splitting). Sets *close when the connection should be closed.
  std::vector<Bytes> receive(const std::uint8_t* data, std::size_t length, bool* close);
  // Forgets a half-received message and any write under way (a new connection starts clean).
  void resetConnection();

  // Serving on a Unix stream socket, one connection at a time, on a thread of its own; false, with the
  // system's reason in *error, when that thread cannot be started (nothing serves then). Connections that
  // come while it serves one wait, taken in turn as each ends (at most kMostWaiting are taken at once, the
  // rest wait in the socket's queue); a program that asks who is served (servedProcess) is answered at
  // once. When a connection cannot be taken (its descriptors are used up), standard error says so once,
  // and it tries again every kRetryAcceptMs without keeping a processor busy, and says when it takes
  // connections again. A connection that takes none of a reply for kMostSendWaitMs is closed.
  static constexpr std::size_t kMostWaiting = 16;
  static constexpr int kRetryAcceptMs = 500;
  static constexpr int kMostSendWaitMs = 30000;
  bool listen(const std::string& socketPath, std::string* error);
  bool start(std::string* error);
  void stop();  // closes the connection and the socket and removes the socket file
  // Closes the current connection (the plug-in sees the connection lost) and keeps listening.
  void dropConnection();
  // The handheld's own user deletes a track: the file goes and the plug-in is told without being asked.
  void deleteOnHandheld(std::uint16_t cardId, const std::string& name);
  // Runs the serving loop on the calling thread until stop() or a signal sets *externalStop.
  void serve(const std::atomic<bool>* externalStop);

  // What the handheld saw: the command words in order, and every fault found in a message (the latest
  // kMostRecorded of each: what a long run brings is not kept without end).
  static constexpr std::size_t kMostRecorded = 100000;
  std::vector<std::string> commands() const;
  std::vector<std::string> violations() const;
  int connections() const;
  std::filesystem::path cardFolder(std::uint16_t id) const;
  std::string cardName(std::uint16_t id) const;

 private:
  struct Write {
    bool active = false;
    std::uint32_t requestId = 0;
    std::uint32_t size = 0;
    std::uint32_t received = 0;
    std::uint16_t storageId = 0;
    std::string name;  // the track's name on the card: the one sent, or that shortened to what the card holds
    std::string sent;  // the name the write was sent with
    std::filesystem::path partial;  // made by this write ("" until then)
  };
  // Appends a block of a write to its partial file; false (errno set) when the folder cannot take it.
  bool store(const std::uint8_t* data, std::size_t n);
  // Makes the write's partial file on the card, exclusively, under a name no other write has; false
  // (errno set) when the folder takes no new file.
  bool makePartial(const std::filesystem::path& folder);
  // Another program of the handheld puts its file on the card (SimOptions::anotherWrites), once.
  void anotherProgramWrites(std::uint16_t storage);
  // The answer to a write the card does not take: a write reply of the refusal's type; standard error says
  // why, naming the track and the card.
  Bytes refuseWrite(std::uint32_t requestId, const std::string& name, std::uint16_t storage, WriteRefusal type,
                    const std::string& why);
  void spoilReplies(std::vector<Bytes>& out);
  struct Card {
    CardConfig config;
    std::filesystem::path folder;
    int lock = -1;            // the folder, open and locked while this simulator serves it
    std::error_code notMade;  // why the folder could not be made, when it could not
  };
  // Locks each card's folder, removes the partial files a simulator stopped in the middle of a write left
  // there, and takes the name the card keeps there; a folder another simulator serves, or one that cannot
  // be made or opened, sets refusal_.
  void claimCards();
  // The name a card renamed keeps in its folder, in place of the one it was given (told on standard error,
  // the given one kept, when it cannot be read or is no card's name).
  void readCardName(Card& card);

  Card* findCard(std::uint16_t id);
  // What a card's folder holds: every entry, with its type (not following a link) and, for a regular file,
  // its size. False when the folder cannot be read (told once for each folder and cause).
  struct Entry {
    std::filesystem::path path;
    std::filesystem::file_type type;
    std::uintmax_t size;
  };
  bool entriesOf(const Card& card, std::vector<Entry>* entries) const;
  // The name of the track an entry of the card's folder is, "" when it is none (told, with `report`, for a
  // file whose name the handheld's text cannot hold).
  std::string trackNameOf(const Card& card, const Entry& entry, bool report) const;
  // The name of the track of the card (in UTF-8) whose tags give it the title and artist that the tags of
  // `file` give it, in *same ("" when there is none, or `file` has neither); false when the folder cannot be
  // read.
  bool sameTrack(const Card& card, const std::filesystem::path& file, std::string* same) const;
  // The bytes the card's tracks take; false when the folder cannot be read.
  bool usedBytes(const Card& card, std::uint32_t* used) const;
  // The names of the card's files (each as the card tells names apart, its letters in lower case); false
  // when the folder cannot be read.
  bool trackNames(const Card& card, std::set<std::u16string>* names) const;
  void violation(std::string what);
  void took(std::string command);  // records a command taken
  std::size_t handle(const std::uint8_t* p, std::size_t avail, std::vector<Bytes>& out, bool* close);
  // One function a command (p: the whole command, total bytes long), over a table.
  struct Command;
  static const Command kCommands[];
  void greet(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool* close);
  void sendStorages(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool* close);
  void stayReady(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool* close);
  void endTransfers(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool* close);
  void goodbye(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool* close);
  void sendItems(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool* close);
  void deleteItem(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool* close);
  void writeItem(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool* close);
  void writeData(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool* close);
  void writeEnd(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool* close);
  void renameCard(const std::uint8_t* p, std::size_t total, std::vector<Bytes>& out, bool* close);
  // The listing of a card; false, with nothing added to `out`, when its folder cannot be read.
  bool listItems(std::uint16_t id, std::vector<Bytes>& out);
  void abandonWrite();
  // Sends a reply as SimOptions cuts it; false when the connection has gone, took none of it for
  // kMostSendWaitMs, or the simulator is stopping.
  bool sendPieces(int fd, const Bytes& reply);
  bool stopping() const { return stop_ || (externalStop_ && *externalStop_); }
  // A connection taken while another is served: whether it is the question who is served (answered and
  // closed), a program's connection waiting for its turn, or not known yet (nothing has come on it).
  struct Waiting {
    int fd = -1;
    bool known = false;
    std::string asked;  // what came of the question who is served
  };
  // Takes a connection from the socket's queue; tells once that it cannot (and when it can again).
  void acceptOne();
  // Looks at what came first on a waiting connection (`events` from poll); false when it is done with:
  // the question who is served answered (`serving` whether a connection is served, `served` the process at
  // its other end, 0 when the system does not say), or its program gone.
  bool sortWaiting(Waiting& w, short events, bool serving, long served);

  SimOptions options_;
  std::vector<Card> cards_;
  mutable std::mutex mutex_;
  Bytes pending_;
  std::vector<Bytes> unsolicited_;  // replies to send on the connection without a command
  Write write_;
  std::uint32_t failedWrite_ = 0;  // a write the card could not take: its blocks still in flight are passed over
  bool anotherWrote_ = false;      // SimOptions::anotherWrites has put its file there
  bool stoppedOnce_ = false;       // SimOptions::stopAfterDataBytes has stopped it
  bool silent_ = false;            // it has stopped answering on this connection (SimOptions::silentAfter)
  bool dieOnceAnswered_ = false;   // the answer to SimOptions::dieAfter is being sent: it dies once it has gone
  std::map<std::string, unsigned> repliesSent_;  // by first word, for spoiling the n-th
  std::vector<std::string> commands_;
  std::uint64_t commandsTaken_ = 0;  // every command taken, the ones no longer kept too
  std::vector<std::string> violations_;
  std::size_t violationsDropped_ = 0;  // faults found beyond the ones kept
  int connections_ = 0;

  std::string refusal_;
  unsigned partials_ = 0;  // partial files made so far, which number the next one

  std::string socketPath_;
  dev_t socketDevice_ = 0;  // the socket file it made, which only it removes
  ino_t socketInode_ = 0;
  int listenFd_ = -1;
  std::vector<Waiting> waiting_;
  bool acceptRefused_ = false;      // taking a connection failed, and has not succeeded since
  std::int64_t retryAcceptAt_ = 0;  // milliseconds of the steady clock
  const std::atomic<bool>* externalStop_ = nullptr;
  std::atomic<int> connectionFd_{-1};
  std::atomic<bool> stop_{false};
  std::atomic<bool> dropRequested_{false};
  std::thread thread_;
};

// Who a handheld on the socket serves, as the program that asks may name it. The handheld numbers the
// process it serves in its own pid namespace, and says which namespace that is: the number is the asker's
// to name only where the two share one (a handheld in a sandbox, or an asker in one, numbers processes
// apart, and may see none of the other's).
struct Served {
  enum class Kind {
    NoAnswer,  // it did not answer within the wait (nothing listens there, or it takes no connection now:
               // its descriptors are used up, it is stopped)
    None,      // it serves no connection
    Asker,     // it serves the asker's own
    Another,   // it serves another process's
  };
  Kind kind = Kind::NoAnswer;
  long pid = 0;  // Another: its number in the asker's pid namespace; 0 when it cannot be named there
};
// Asks a handheld on the socket whom it serves, waiting at most `waitMs`. The question is a connection of
// its own, answered at once whatever else the handheld is doing.
Served servedProcess(const std::string& socketPath, int waitMs);

// Why a handheld cannot listen on the socket: another one answers on it, or the path holds a file that
// is no socket (neither is ever taken over); "" when it is free or left behind by a handheld that has gone.
std::string socketTaken(const std::string& socketPath);

// Whether a handheld listens on the socket now: 0 when it took a connection into its queue (or its queue
// is full), else the system's refusal: ECONNREFUSED where nothing listens (a handheld's socket is there
// from the moment it is named, a moment before the handheld listens on it, and stays after one that was
// killed), ENOENT where there is no socket, EACCES where the user may not reach it. Asked without
// waiting; the connection is closed at once.
int connectRefusal(const std::string& socketPath);

// The title and artist a track's own tags give it (ID3v2 frames, else ID3v1's), whole: the handheld knows a
// track by them, whatever its name (one whose tags give neither is known by its name alone). A read that
// fails sets *error (the first failure's errno) and is told once on standard error.
struct TrackTags {
  std::u16string title, artist;
  bool any() const { return !title.empty() || !artist.empty(); }
  bool operator==(const TrackTags&) const = default;
};
TrackTags trackTags(const std::filesystem::path& file, int* error);
// The title, as the handheld's text: what its player shows beside the file name and reports as the track's
// display text. "" when the file has none, or one with a character the handheld's text cannot hold (told
// once on standard error).
std::string trackTitle(const std::filesystem::path& file);

// A line of the handheld's own on standard error: "handheld-sim: " and the message, every text from outside it
// holds (a name, a title, a path) shown as orv::base::shownText shows it, so that it never breaks the line.
void tell(const std::string& message);

// Whether a spoil's HOW changes the size of a write reply ("nosize", "zerosize", "othersize").
bool isSizeSpoil(const std::string& how);

// The handheld's Windows-1252 text of a UTF-8 text (a card's name as it goes on the wire).
std::string wireTextOf(const std::string& utf8);

// Safe as a file name on the handheld: not empty, no path separators or NUL, not "." or "..", none of the
// handheld's own.
bool isSafeTrackName(const std::string& name);
// Why no track of the card can have this name (its Windows-1252 text): "" when one can. Its cards' file
// names are Windows names (as on FAT) of at most 255 bytes in the card's folder, and the partial files'
// names are the handheld's own.
std::string trackNameFault(const std::string& name);
// The name a track whose name the card's folder cannot hold for its length is kept under: as many whole
// characters of it before its extension as fit with the extension, " (copy)" after them when copy is above
// 1 (for a shortened name the card holds already). "" when no part of it makes a name a file there can have.
std::string fittedTrackName(const std::string& name, unsigned copy);

}  // namespace orv::handheld
