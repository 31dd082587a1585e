// handheld-sim: a simulated handheld for dockwyn, serving the player application's side of the USB
// command protocol on a Unix socket that the USB port stand-in connects to.
//
//   handheld-sim --folder DIR --socket PATH [--card ID:NAME:TOTALBYTES]... [--split N] [--chunk N]
//                [--fillers] [--refuse-deletes] [--drop-after BYTES] [--die-after BYTES|COMMAND]
//                [--die-before-answering COMMAND] [--stop-after BYTES] [--no-cards]
//                [--file-limit BYTES] [--unchecked-writes] [--spoil WORD:HOW[:N]]... [--hang-up-after COMMAND]
//                [--silent-after COMMAND[:N]] [--another-writes NAME [--another-writes-after BYTES]]
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/hosttext.h"
#include "compat/base/options.h"
#include "compat/base/tool.h"
#include "compat/handheld/sim.h"
#include "compat/handheld/wire.h"

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

constexpr char kUsage[] =
    "usage: handheld-sim --folder DIR --socket PATH [--card ID:NAME:TOTALBYTES]... [--split N]\n"
    "                    [--chunk N] [--fillers] [--refuse-deletes] [--drop-after BYTES]\n"
    "                    [--die-after BYTES|COMMAND] [--die-before-answering COMMAND]\n"
    "                    [--stop-after BYTES] [--no-cards] [--file-limit BYTES]\n"
    "                    [--unchecked-writes] [--spoil WORD:HOW[:N]]... [--hang-up-after COMMAND]\n"
    "                    [--silent-after COMMAND[:N]] [--another-writes NAME [--another-writes-after BYTES]]\n"
    "  --card ID:NAME:TOTALBYTES  a memory card: ID its id on the wire (0 to 65535), NAME at most 255\n"
    "                      bytes, TOTALBYTES at most 4294967295; the N-th card keeps its tracks in the\n"
    "                      folder cardN under --folder\n"
    "  --no-cards          a handheld without any memory card\n"
    "  --drop-after BYTES  close the connection once a write has brought this many bytes\n"
    "  --die-after BYTES   stop dead, as if killed, once a write has brought this many bytes\n"
    "  --die-after COMMAND  ... once its answer to COMMAND has gone out (COMMAND as for --hang-up-after)\n"
    "  --die-before-answering COMMAND  ... once it has done what COMMAND asks, before it answers\n"
    "  --stop-after BYTES  stop (SIGSTOP, as a program paused) once a write has brought this many bytes;\n"
    "                      SIGCONT goes on\n"
    "  --file-limit BYTES  no file in the card folders grows beyond BYTES, as on a full card\n"
    "  --unchecked-writes  keep what the folder took of a write and call it done, as a handheld\n"
    "                      that never checks its writes\n"
    "  --spoil WORD:HOW[:N] send the replies beginning with WORD (StorageList, ItemList~, i, Deleted,\n"
    "                      WriteResponse, Renamed, Tolvanexor) spoiled: HOW is junk, short, long, or\n"
    "                      (WriteResponse only) the size a write's last reply gives left out (nosize),\n"
    "                      given as 0 (zerosize) or as one byte less (othersize); only the N-th such\n"
    "                      reply when N is given\n"
    "  --hang-up-after COMMAND  close the connection once it has answered COMMAND (Greeting,\n"
    "                      SendStorages, SendItems, DeleteItem, WriteItem, WriteEnd, RenameCard)\n"
    "  --silent-after COMMAND[:N]  answer nothing more once it has answered COMMAND (as above), keeping\n"
    "                      the connection open; with N, only the first N replies of that answer go out\n"
    "                      (SendItems:3: the start of the listing and two items)\n"
    "  --another-writes NAME  just before it takes the first write, another program of the handheld\n"
    "                      puts a file of that name on the write's card\n"
    "  --another-writes-after BYTES  ... once the first write has brought this many bytes instead\n"
    "One handheld-sim serves a --folder's cards: a second one on them is refused.\n";

// A count of bytes any option takes at most: past what a file or a connection ever carries here.
constexpr std::int64_t kMostBytes = std::int64_t(1) << 48;

int usage(const std::string& problem) {
  orv::handheld::tell(problem);
  std::fputs(kUsage, stderr);
  return 2;
}

// The command an option names, as the handheld's record of commands names it; false, with what is wrong in
// *wrong, for another word.
bool commandNamed(const std::string& option, const std::string& word, std::string* command, std::string* wrong) {
  static const char* const kCommandNames[] = {"Greeting",  "SendStorages", "SendItems", "DeleteItem",
                                              "WriteItem", "WriteEnd",     "RenameCard"};
  if (std::find(std::begin(kCommandNames), std::end(kCommandNames), word) == std::end(kCommandNames)) {
    *wrong =
        option + " takes Greeting, SendStorages, SendItems, DeleteItem, WriteItem, WriteEnd or RenameCard, not " + word;
    return false;
  }
  *command = word;
  return true;
}

// A decimal number of at most `most`, written with digits only.
bool number(const std::string& text, std::uint64_t most, std::uint64_t* value) {
  const std::optional<std::int64_t> v = orv::base::parseWholeNumber(text, 0, static_cast<std::int64_t>(most));
  if (v) *value = static_cast<std::uint64_t>(*v);
  return v.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  // Its product is the socket: a reader of its output that goes away costs only the lines written there.
  orv::base::startTool();
  orv::handheld::SimOptions options;
  std::string socketPath;
  bool cardsGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    std::string wrong;
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--fillers") {
      options.fillers = true;
    } else if (arg == "--unchecked-writes") {
      options.uncheckedWrites = true;
    } else if (arg == "--refuse-deletes") {
      options.refuseDeletes = true;
    } else if (arg == "--no-cards") {
      options.cards.clear();
      cardsGiven = true;
    } else if (arg.rfind("--", 0) != 0) {
      return usage("unexpected argument " + arg);
    } else if (std::string(" --folder --socket --split --chunk --drop-after --die-after --die-before-answering "
                           "--stop-after --card --file-limit --spoil "
                           "--hang-up-after --silent-after --another-writes --another-writes-after ")
                   .find(" " + arg + " ") == std::string::npos) {
      return usage("unknown option " + arg);
    } else if (!(v = value())) {
      return usage(arg + " needs a value");
    } else if (arg == "--folder") {
      options.folder = v;
    } else if (arg == "--socket") {
      socketPath = v;
    } else if (arg == "--split" || arg == "--chunk") {
      if (!orv::base::readNumberOption(arg, "a number of bytes", v, 0, kMostBytes,
                                       arg == "--split" ? &options.splitAt : &options.chunk, &wrong))
        return usage(wrong);
    } else if (arg == "--die-after" && !std::string(v).empty() && !std::isdigit(static_cast<unsigned char>(v[0]))) {
      if (!commandNamed(arg, v, &options.dieAfter, &wrong)) return usage(wrong);
    } else if (arg == "--die-before-answering") {
      if (!commandNamed(arg, v, &options.dieBeforeAnswering, &wrong)) return usage(wrong);
    } else if (arg == "--drop-after" || arg == "--die-after" || arg == "--stop-after") {
      std::uint64_t* bytes = arg == "--drop-after"  ? &options.dropAfterDataBytes
                             : arg == "--die-after" ? &options.dieAfterDataBytes
                                                    : &options.stopAfterDataBytes;
      if (!orv::base::readNumberOption(arg, "a number of bytes", v, 0, kMostBytes, bytes, &wrong)) return usage(wrong);
    } else if (arg == "--file-limit") {
      // The kernel stops every file of this process at that size; the write fails instead of the
      // process being signalled (SIGXFSZ is ignored from the start), as a write to a full card does.
      rlim_t limit = 0;
      if (!orv::base::readNumberOption(arg, "a number of bytes", v, 0, kMostBytes, &limit, &wrong)) return usage(wrong);
      rlimit r{limit, limit};
      if (::setrlimit(RLIMIT_FSIZE, &r) != 0)
        return usage(std::string("--file-limit cannot be set: ") + std::strerror(errno));
    } else if (arg == "--another-writes") {
      options.anotherWrites = v;
    } else if (arg == "--another-writes-after") {
      if (!orv::base::readNumberOption(arg, "a number of bytes", v, 1, kMostBytes, &options.anotherWritesAfter, &wrong))
        return usage(wrong);
    } else if (arg == "--spoil") {
      std::string desc = v;
      std::size_t a = desc.find(':'), b = a == std::string::npos ? a : desc.find(':', a + 1);
      orv::handheld::Spoil spoil;
      spoil.word = desc.substr(0, a);
      spoil.how = a == std::string::npos ? "" : desc.substr(a + 1, b == std::string::npos ? b : b - a - 1);
      std::uint64_t nth = 0;
      if (b != std::string::npos && (!number(desc.substr(b + 1), 0xFFFFFFFFu, &nth) || nth == 0))
        return usage("--spoil takes WORD:HOW:N with N a number of such replies from 1, not " + desc);
      spoil.reply = static_cast<unsigned>(nth);
      if (spoil.how != "junk" && spoil.how != "short" && spoil.how != "long" &&
          !(orv::handheld::isSizeSpoil(spoil.how) && spoil.word == "WriteResponse"))
        return usage(
            "--spoil takes WORD:HOW[:N] with HOW junk, short, long (or nosize, zerosize, othersize for "
            "WriteResponse), not " +
            desc);
      options.spoil.push_back(spoil);
    } else if (arg == "--hang-up-after" || arg == "--silent-after") {
      std::string command = v;
      std::uint64_t replies = 0;
      const std::size_t colon = command.find(':');
      if (arg == "--silent-after" && colon != std::string::npos) {
        if (!number(command.substr(colon + 1), 0xFFFFFFFFu, &replies) || replies == 0)
          return usage("--silent-after takes COMMAND or COMMAND:N with N a number of replies from 1, not " + command);
        command.resize(colon);
      }
      if (!commandNamed(arg, command, arg == "--hang-up-after" ? &options.hangUpAfter : &options.silentAfter, &wrong))
        return usage(wrong);
      if (arg == "--silent-after") options.silentAfterReplies = static_cast<unsigned>(replies);
    } else if (arg == "--card") {
      std::string desc = v;
      std::size_t a = desc.find(':'), b = desc.rfind(':');
      if (a == std::string::npos || b == a) return usage("--card takes ID:NAME:TOTALBYTES, not " + desc);
      if (!cardsGiven) options.cards.clear();
      cardsGiven = true;
      orv::handheld::CardConfig card;
      std::uint64_t id = 0, total = 0;
      // The protocol gives a card's id 16 bits and its size 32: a number beyond them is refused, never cut.
      if (!number(desc.substr(0, a), 0xFFFF, &id))
        return usage("--card takes an ID from 0 to 65535, not " + desc.substr(0, a));
      if (!number(desc.substr(b + 1), 0xFFFFFFFFu, &total))
        return usage("--card takes TOTALBYTES from 0 to 4294967295 (what the protocol can carry), not " +
                     desc.substr(b + 1));
      card.id = static_cast<std::uint16_t>(id);
      card.name = desc.substr(a + 1, b - a - 1);
      // A name its text cannot hold would go as another's ("??????" for every six Cyrillic letters).
      if (const std::u16string missing = orv::base::codePageMissing(orv::base::utf8ToWide(card.name)); !missing.empty())
        return usage("--card takes a NAME the handheld's text (Windows-1252) holds, not one with \"" +
                     orv::base::wideToUtf8(missing) + "\"");
      // The handheld's storage list gives a name as many bytes of its text as a name on the wire holds.
      if (orv::handheld::wireTextOf(card.name).size() > orv::handheld::wire::kMostText)
        return usage("--card takes a NAME of at most " + std::to_string(orv::handheld::wire::kMostText) +
                     " bytes, not one of " + std::to_string(card.name.size()));
      card.totalBytes = static_cast<std::uint32_t>(total);
      options.cards.push_back(card);
    } else {
      return usage("unknown option " + arg);
    }
  }
  if (options.folder.empty() || socketPath.empty()) return usage("--folder and --socket are needed");
  // Every card is a record of the one storage list, whose total has 16 bits, with a name of the most bytes
  // a name on the wire holds (a rename may give it one).
  constexpr std::size_t kMostCards = (0xFFFF - 13) / (12 + orv::handheld::wire::kMostText);
  if (options.cards.size() > kMostCards)
    return usage("at most " + std::to_string(kMostCards) + " cards fit in the handheld's storage list, not " +
                 std::to_string(options.cards.size()));

  // Checked before the cards are touched: a handheld already serving them keeps its write under way.
  if (std::string taken = orv::handheld::socketTaken(socketPath); !taken.empty()) {
    orv::handheld::tell("cannot listen on " + socketPath + ": " + taken);
    return 1;
  }
  // SIGINT and SIGTERM end the serving; without a thread to take them, a handler on the serving thread does.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  std::string refused;
  if (!orv::base::takeSignals(ending, onSignal, &refused)) {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
  }
  orv::handheld::HandheldSim sim(options);
  if (!sim.refusal().empty()) {
    orv::handheld::tell(sim.refusal());
    return 1;
  }
  std::string error;
  if (!sim.listen(socketPath, &error)) {
    orv::handheld::tell("cannot listen on " + socketPath + ": " + error);
    return 1;
  }
  std::printf("handheld-sim: listening on %s\n", orv::base::shownText(socketPath).c_str());
  std::fflush(stdout);
  sim.serve(&g_stop);
  sim.stop();
  auto violations = sim.violations();
  for (const std::string& v : violations) orv::handheld::tell("protocol fault: " + v);
  return violations.empty() ? 0 : 1;
}
