// End to end: the media-host program drives the dockwyn plug-in against the handheld-sim program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/kernel/registry_test.h"
#include "compat/ui/host.h"
#include "testsupport/missing_calls.h"
#include "testsupport/program_run.h"
#include "testsupport/read_fault.h"
#include "testsupport/write_fault.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// Starts a program; `ownGroup`: in a process group of its own, for one that is stopped while it runs
// (see orv::testsupport::InOwnProcessGroup).
pid_t spawn(const std::vector<std::string>& args, int outFd, int errFd = -1, bool ownGroup = false) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// All a file made by std::tmpfile holds, read from its start; the file is closed.
std::string readAndClose(FILE* file) {
  std::string text;
  char buf[4096];
  std::rewind(file);
  while (std::size_t k = std::fread(buf, 1, sizeof buf, file)) text.append(buf, k);
  std::fclose(file);
  return text;
}

// Runs a program to its end; standard error goes to a file so that neither pipe can fill up.
Result runProgram(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  FILE* err = std::tmpfile();
  pid_t pid = spawn(args, fds[1], err ? fileno(err) : -1);
  close(fds[1]);
  Result r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  if (err) r.err = readAndClose(err);
  return r;
}

// What a program writes on the pipe `fd` up to and with `line`, or up to its end (the program gone or
// the pipe closed); a minute without it is taken as a program that hangs.
std::string readUntilLine(int fd, const std::string& line) {
  std::string got;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (got.find(line) == std::string::npos && std::chrono::steady_clock::now() < limit) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const std::u16string kPilotDesktopCore = u"HKEY_CURRENT_USER\\SOFTWARE\\U.S. Robotics\\Pilot Desktop\\Core";

// The folder of the USB port library the registry of the test's device root keeps, as a host path.
std::string storedDesktopPath() {
  orv::kernel::registryReload();
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!orv::kernel::registryPeekValue(kPilotDesktopCore, u"DesktopPath", &type, &data) || type != REG_SZ)
    return "(none)";
  std::u16string text;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return orv::base::wideToUtf8(text);
}

class MediaHostEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder = fs::temp_directory_path() / ("media-host-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder / "handheld" / "card1");
    socket = (folder / "hh.sock").string();
    fs::create_directories(folder / "root");
    setenv("DEVICE_ROOT", (folder / "root").c_str(), 1);
  }
  void TearDown() override {
    stopHandheld();
    fs::remove_all(folder);
  }
  // `errFd`: where the handheld's standard error goes (-1: the test's own).
  void startHandheld(std::vector<std::string> extra = {}, int errFd = -1) {
    std::vector<std::string> args = {HANDHELD_SIM, "--folder", (folder / "handheld").string(), "--socket", socket};
    if (extra.empty() || extra[0] != "--card")
      args.insert(args.end(), {"--card", "1:SD Card:64000000"});  // the first card, unless the test gives its own
    args.insert(args.end(), extra.begin(), extra.end());
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    sim = spawn(args, out[1], errFd, true);  // stopped by some tests, or by itself (--stop-after)
    close(out[1]);
    ASSERT_GT(sim, 0);
    // Its socket is there from the moment it is named, before the handheld listens on it (a connection
    // then is refused), and one that a handheld killed left stays until the next takes it over: the
    // handheld says when it listens.
    const std::string said = readUntilLine(out[0], "handheld-sim: listening on " + socket + "\n");
    close(out[0]);
    ASSERT_EQ(said, "handheld-sim: listening on " + socket + "\n");
  }
  // The handheld on card folders whose file system lacks `calls` (testsupport/missing_calls.h).
  void startHandheldLacking(const std::string& calls, std::vector<std::string> extra = {}, int errFd = -1) {
    std::vector<std::string> env = orv::testsupport::preloading(ORV_MISSING_CALLS_PRELOAD);
    const auto lacking =
        orv::testsupport::missingCallsEnvironment({fs::canonical(folder / "handheld").string(), calls});
    env.insert(env.end(), lacking.begin(), lacking.end());
    startHandheldWith(env, std::move(extra), errFd);
  }
  // The handheld with the fault of its writes under its card folders armed (testsupport/write_fault.h).
  void startHandheldFaulted(const orv::testsupport::WriteFault& fault, std::vector<std::string> extra = {},
                            int errFd = -1) {
    std::vector<std::string> env = orv::testsupport::preloading(ORV_WRITE_FAULT_PRELOAD);
    const auto faulted = orv::testsupport::writeFaultEnvironment(fault);
    env.insert(env.end(), faulted.begin(), faulted.end());
    startHandheldWith(env, std::move(extra), errFd);
  }
  // The handheld with the entries `env` ("NAME=VALUE") added to its environment.
  void startHandheldWith(const std::vector<std::string>& env, std::vector<std::string> extra = {}, int errFd = -1) {
    std::vector<std::pair<std::string, std::string>> saved;
    for (const std::string& e : env) {
      const std::string name = e.substr(0, e.find('='));
      const char* was = std::getenv(name.c_str());
      saved.emplace_back(name, was ? was : "\x01");
      setenv(name.c_str(), e.substr(name.size() + 1).c_str(), 1);
    }
    startHandheld(std::move(extra), errFd);
    for (const auto& [name, was] : saved)
      if (was == "\x01") unsetenv(name.c_str());
      else setenv(name.c_str(), was.c_str(), 1);
  }
  // Stops the handheld; answers its exit code (0 when it found nothing wrong in any message).
  int stopHandheld() {
    if (sim <= 0) return -1;
    kill(sim, SIGTERM);
    int status = 0;
    waitpid(sim, &status, 0);
    sim = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  Result host(std::vector<std::string> args) {
    args.insert(args.begin(), {MEDIA_HOST, "--socket", socket});
    return runProgram(args);
  }
  fs::path card() { return folder / "handheld" / "card1"; }

  fs::path folder;
  std::string socket;
  pid_t sim = -1;
};

TEST_F(MediaHostEndToEnd, WriteListRenameDelete) {
  std::ofstream(card() / "old.mp3", std::ios::binary) << "old bytes";
  startHandheld({"--split", "7"});
  std::string bytes(10000, '\0');
  std::mt19937 rng(5);
  for (char& c : bytes) c = static_cast<char>(rng());
  std::ofstream(folder / "source.mp3", std::ios::binary) << bytes;

  Result r =
      host({"write", (folder / "source.mp3").string(), "--title", "AC/DC: Live?", "--artist", "Band", "--progress"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("wrote\tACDC Live-Band.mp3\t10000\n"), std::string::npos) << r.out;
  EXPECT_EQ(read(card() / "ACDC Live-Band.mp3"), bytes);
  // Progress reported to the host only grows.
  std::istringstream lines(r.out);
  std::string word;
  long last = -1, reports = 0;
  while (lines >> word)
    if (word == "progress") {
      long done = 0, total = 0;
      lines >> done >> total;
      EXPECT_GE(done, last);
      EXPECT_EQ(total, 10000);
      last = done;
      ++reports;
    }
  EXPECT_GT(reports, 0);

  r = host({"tracks"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "name\tbytes\ttitle\nACDC Live-Band.mp3\t10000\nold.mp3\t9\n");

  r = host({"rename-card", "Music"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "renamed\tMusic\n");
  r = host({"storages"});
  EXPECT_EQ(r.out, "1\tMusic\tused=10009\tfree=63989991\ttotal=64000000\titems=2\n");

  r = host({"delete", "ACDC Live-Band.mp3"});
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(fs::exists(card() / "ACDC Live-Band.mp3"));
  r = host({"tracks"});
  EXPECT_EQ(r.out, "name\tbytes\ttitle\nold.mp3\t9\n");
  r = host({"delete", "ACDC Live-Band.mp3"});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(stopHandheld(), 0) << "the handheld found a fault in a message";
}

// A reader of the progress that has gone away (`media-host write ... --progress | head -1`, once head has
// ended) ends nothing: the write goes on to its end, the track is whole on the card and the run ends with 0.
TEST_F(MediaHostEndToEnd, AReaderOfTheProgressThatGoesAwayEndsNothing) {
  startHandheld({"--split", "7"});
  const std::string bytes(30000, 'x');
  std::ofstream(folder / "source.mp3", std::ios::binary) << bytes;
  orv::testsupport::ProgramRun run({MEDIA_HOST, "--socket", socket, "write", (folder / "source.mp3").string(),
                                    "--title", "Gone", "--artist", "Reader", "--progress"},
                                   {}, [] {
                                     // Standard output is a pipe nobody reads any more; standard error stays
                                     // the test's.
                                     int gone[2];
                                     if (pipe(gone) != 0) _exit(126);
                                     dup2(gone[1], 1);
                                     close(gone[0]);
                                     close(gone[1]);
                                     signal(SIGPIPE, SIG_DFL);
                                   });
  const int status = run.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.output();
  EXPECT_EQ(read(card() / "Gone-Reader.mp3"), bytes);
  EXPECT_EQ(stopHandheld(), 0) << "the handheld found a fault in a message";
}

// Run by a user allowed one thread, the host cannot start the thread that takes the signals: it says so,
// and what it was asked does not depend on it.
TEST_F(MediaHostEndToEnd, AThreadThatCannotStartIsToldAndTheRunGoesOn) {
  if (orv::testsupport::kUnderSanitizer) GTEST_SKIP() << "the sanitizer's runtime needs threads of its own";
  fs::permissions(folder / "root", fs::perms::all);  // the program's user keeps its settings there
  orv::testsupport::ProgramRun run({MEDIA_HOST, "--socket", socket, "devices"}, {},
                                   orv::testsupport::AsUserWithThreads(1));
  const int status = run.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.output();
  EXPECT_NE(run.output().find("media-host: cannot start a thread to take signals (Resource temporarily unavailable): "
                              "a signal ends the run at once"),
            std::string::npos)
      << run.output();
  EXPECT_NE(run.output().find("no handheld"), std::string::npos) << run.output();
}

TEST_F(MediaHostEndToEnd, DetachDuringAWriteFailsItAndLosesNothingElse) {
  std::ofstream(card() / "old.mp3", std::ios::binary) << "old bytes";
  startHandheld({"--drop-after", "8000"});
  std::ofstream(folder / "big.mp3", std::ios::binary) << std::string(300000, 'b');
  Result r = host({"write", (folder / "big.mp3").string(), "--title", "Big", "--artist", "One"});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(card() / "Big-One.mp3"));
  EXPECT_EQ(stopHandheld(), 0);

  startHandheld();
  r = host({"tracks"});
  EXPECT_EQ(r.out, "name\tbytes\ttitle\nold.mp3\t9\n");
  EXPECT_EQ(read(card() / "old.mp3"), "old bytes");
}

// A handheld that answered is never said to be absent, and what it reported is listed as it said it: a
// card of no bytes at all is a card of 0 bytes, a handheld without a card has none; a handheld that hangs
// up is said to have closed the connection (at once, without waiting for it), and one that falls silent
// to have stopped answering, by every command: before it reports its cards, after it reported them and
// before it listed their tracks, and in the middle of that listing. Nothing on its card changes.
TEST_F(MediaHostEndToEnd, AHandheldThatAnsweredIsNeverSaidToBeAbsent) {
  std::ofstream(folder / "s.mp3", std::ios::binary) << "song";
  const std::string song = (folder / "s.mp3").string();
  const std::string closed = "media-host: the handheld on " + socket + " answered and then closed the connection\n";
  const std::string silent = "media-host: the handheld on " + socket +
                             " answered and then stopped answering (it did not report its cards within 1000 ms)\n";
  const std::string unlisted = "media-host: the handheld on " + socket +
                               " answered and then stopped answering (it did not list all the tracks on its cards: "
                               "nothing more came within 1000 ms)\n";
  const std::string noCard = "media-host: the handheld has no memory card\n";
  struct Case {
    std::vector<std::string> simArgs;
    std::vector<std::string> args;
    int code;
    std::string out, err;
    int tracks = 0;  // on the card before, and after
  } cases[] = {
      {{"--card", "1:Zero:0"}, {"storages"}, 0, "1\tZero\tused=0\tfree=0\ttotal=0\titems=0\n", ""},
      {{"--card", "1:One:1"}, {"storages"}, 0, "1\tOne\tused=0\tfree=1\ttotal=1\titems=0\n", ""},
      {{"--card", "1:Zero:0"}, {"tracks"}, 0, "name\tbytes\ttitle\n", ""},
      {{"--no-cards"}, {"devices"}, 0, "Palm Handheld\tconnected\n", ""},
      {{"--no-cards"}, {"storages"}, 0, "", noCard},
      {{"--no-cards"}, {"tracks"}, 1, "", noCard},
      {{"--no-cards"}, {"write", song, "--title", "T", "--artist", "A"}, 1, "", noCard},
      {{"--hang-up-after", "Greeting"}, {"devices"}, 1, "", closed},
      {{"--hang-up-after", "Greeting"}, {"storages"}, 1, "", closed},
      {{"--hang-up-after", "Greeting"}, {"tracks"}, 1, "", closed},
      {{"--hang-up-after", "SendStorages"}, {"devices"}, 1, "", closed},
      {{"--hang-up-after", "SendStorages"}, {"storages"}, 1, "", closed},
      {{"--hang-up-after", "SendItems"}, {"devices"}, 1, "", closed},
      {{"--hang-up-after", "SendItems"}, {"tracks"}, 1, "", closed},
      {{"--silent-after", "Greeting"}, {"devices"}, 1, "", silent},
      {{"--silent-after", "Greeting"}, {"storages"}, 1, "", silent},
      {{"--silent-after", "Greeting"}, {"tracks"}, 1, "", silent},
      {{"--silent-after", "Greeting"}, {"write", song}, 1, "", silent},
      {{"--silent-after", "SendStorages"}, {"devices"}, 1, "", unlisted, 5},
      {{"--silent-after", "SendStorages"}, {"storages"}, 1, "", unlisted, 5},
      {{"--silent-after", "SendStorages"}, {"tracks"}, 1, "", unlisted, 5},
      {{"--silent-after", "SendStorages"}, {"delete", "Track 3"}, 1, "", unlisted, 5},
      {{"--silent-after", "SendStorages"}, {"write", song, "--title", "T", "--artist", "A"}, 1, "", unlisted, 5},
      {{"--silent-after", "SendItems:3"}, {"storages"}, 1, "", unlisted, 5},  // the start and two items
      {{"--silent-after", "SendItems:3"}, {"tracks"}, 1, "", unlisted, 5},
      {{"--silent-after", "SendItems:3"}, {"delete", "Track 1"}, 1, "", unlisted, 5},
      {{"--silent-after", "SendItems:3"}, {"write", song, "--title", "T", "--artist", "A"}, 1, "", unlisted, 5},
      {{"--silent-after", "SendItems:6"}, {"tracks"}, 1, "", unlisted, 5},  // every item, not the end of the list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.simArgs[0] + " " + (c.simArgs.size() > 1 ? c.simArgs[1] : "") + ": " + c.args[0]);
    fs::remove_all(card());
    fs::create_directories(card());
    std::set<std::string> tracks;
    for (int i = 1; i <= c.tracks; ++i) {
      tracks.insert("Track " + std::to_string(i) + ".mp3");
      std::ofstream(card() / ("Track " + std::to_string(i) + ".mp3"), std::ios::binary) << "track " << i;
    }
    startHandheld(c.simArgs);
    // A hang-up is said before the wait ends; silence is what the wait ends in.
    std::vector<std::string> args = {"--wait", c.simArgs[0] == "--silent-after" ? "1000" : "60000"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = host(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(stopHandheld(), 0);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(card())) left.insert(e.path().filename().string());
    EXPECT_EQ(left, tracks);
  }
}

// A handheld that listed its tracks and then leaves a request unanswered has stopped answering: the
// plug-in waits its twenty seconds for the answer, and the write is judged by the card read back.
TEST_F(MediaHostEndToEnd, AHandheldThatLeavesARequestUnansweredHasStoppedAnswering) {
  std::ofstream(folder / "s.mp3", std::ios::binary) << "song";
  const std::string stopped = "media-host: the handheld on " + socket + " answered and then stopped answering (it ";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"delete", "Track 1"},
       stopped + "did not answer the delete within 20000 ms); \"Track 1.mp3\" may not be deleted\n"},
      {{"write", (folder / "s.mp3").string(), "--title", "T", "--artist", "A"},
       stopped + "did not answer the write within 20000 ms); the card read back does not hold the track\n"},
      {{"rename-card", "Music"},
       stopped + "did not answer the renaming of the card within 20000 ms); the card may not "
                 "be renamed\n"},
  };
  std::ofstream(card() / "Track 1.mp3", std::ios::binary) << "track 1";
  startHandheld({"--silent-after", "SendItems"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Result r = host(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(stopHandheld(), 0);
  EXPECT_EQ(read(card() / "Track 1.mp3"), "track 1");
  EXPECT_EQ(std::distance(fs::directory_iterator(card()), fs::directory_iterator()), 1);
}

// A card's listing is taken at a cost that grows with it: 100,000 tracks, what the plug-in keeps of the
// handheld's cards together, are listed whole. A write that would pass them is refused with the bound
// named; a card past it (filled by another program) is listed as far as the bound goes, with a word, and
// can be emptied from there.
TEST_F(MediaHostEndToEnd, AHundredThousandTracksAreListedAndAListingPastThemIsTold) {
  constexpr int kTracks = 100000;
  auto name = [](int i) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "T%06d.mp3", i);
    return std::string(buffer);
  };
  for (int i = 0; i < kTracks; ++i) std::ofstream(card() / name(i), std::ios::binary) << "x";
  startHandheld();
  // The handheld reads every one of its files before it answers the listing: it is given the time.
  const std::string wait = "60000";
  Result r = host({"--wait", wait, "tracks"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), kTracks + 1);
  EXPECT_EQ(r.out.substr(0, 31), "name\tbytes\ttitle\nT000000.mp3\t1\n");
  EXPECT_EQ(r.out.substr(r.out.size() - 14), "T099999.mp3\t1\n");
  r = host({"--wait", wait, "storages"});
  EXPECT_EQ(r.out, "1\tSD Card\tused=100000\tfree=63900000\ttotal=64000000\titems=100000\n");

  std::ofstream(folder / "one more.mp3", std::ios::binary) << std::string(1000, 'm');
  r = host({"--wait", wait, "write", (folder / "one more.mp3").string(), "--title", "One", "--artist", "More"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "media-host: the handheld's cards hold at least 100000 tracks together, as many as are listed here: "
            "delete one before writing another; nothing was written\n");
  EXPECT_FALSE(fs::exists(card() / "One-More.mp3"));

  const std::string leftOut =
      "media-host: the handheld's cards hold more tracks together than are listed here: the first 100000; the "
      "tracks past them are left out; delete some to reach the rest\n";
  std::ofstream(card() / name(kTracks), std::ios::binary) << "x";  // another program's
  r = host({"--wait", wait, "tracks"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, leftOut);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), kTracks + 1);
  EXPECT_EQ(r.out.substr(r.out.size() - 14), "T099999.mp3\t1\n");
  r = host({"--wait", wait, "delete", name(0)});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "deleted\t" + name(0) + "\n");
  EXPECT_EQ(r.err, leftOut);
  r = host({"--wait", wait, "tracks"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), kTracks + 1);
  EXPECT_EQ(r.out.substr(r.out.size() - 14), name(kTracks) + "\t1\n");
  EXPECT_EQ(stopHandheld(), 0);
}

// A socket nothing listens on (left by a handheld that was killed, or named by one that does not listen
// on it yet) is waited on as long as --wait gives: a handheld that takes it over meanwhile is found.
TEST_F(MediaHostEndToEnd, ASocketNothingListensOnYetIsWaitedOn) {
  std::ofstream(card() / "old.mp3", std::ios::binary) << "old bytes";
  startHandheld();
  ASSERT_FALSE(HasFatalFailure());
  kill(sim, SIGKILL);
  waitpid(sim, nullptr, 0);
  sim = -1;
  ASSERT_TRUE(fs::is_socket(socket));
  orv::testsupport::ProgramRun waiting({MEDIA_HOST, "--socket", socket, "--wait", "30000", "tracks"});
  // The handheld comes after media-host has first looked (on a busy machine it may come sooner: the case
  // is then only weaker).
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  startHandheld();
  const int status = waiting.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << waiting.output();
  EXPECT_EQ(waiting.output(), "name\tbytes\ttitle\nold.mp3\t9\n");
  EXPECT_EQ(stopHandheld(), 0);
}

TEST_F(MediaHostEndToEnd, WithoutAHandheldTheHostSaysSo) {
  Result r = host({"--wait", "200", "devices"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Palm Handheld\tno handheld\n");
  for (std::vector<std::string> command : {std::vector<std::string>{"storages"},
                                           {"tracks"},
                                           {"write", "/etc/hostname"},
                                           {"delete", "x.mp3"},
                                           {"rename-card", "X"}}) {
    command.insert(command.begin(), {"--wait", "200"});
    r = host(command);
    EXPECT_EQ(r.code, 1) << command[2];
    EXPECT_EQ(r.out, "") << command[2];
    EXPECT_NE(r.err.find("no handheld attached (nothing answers on " + socket + ")"), std::string::npos) << r.err;
  }
}

// A handheld whose socket the user may not reach (another user's, or in a folder closed to the user) is
// never said to be absent: every command says that its socket cannot be reached, and why.
TEST_F(MediaHostEndToEnd, AHandheldSocketTheUserMayNotReachIsToldAsSuch) {
  fs::permissions(folder / "root", fs::perms::all);  // the program's user keeps its settings there
  // Root reaches any socket: the program runs as another user then.
  const bool root = ::geteuid() == 0;
  const struct Case {
    const char* what;
    fs::path socket;
    fs::path closed;  // made mode 0 once the handheld listens
  } cases[] = {
      {"a socket closed to the user", folder / "hh.sock", folder / "hh.sock"},
      {"a folder closed to the user", folder / "closed" / "hh.sock", folder / "closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(c.socket.parent_path());
    socket = c.socket.string();
    startHandheld();
    ASSERT_FALSE(HasFatalFailure());
    fs::permissions(c.closed, fs::perms::none);
    for (const char* command : {"devices", "tracks"}) {
      const uid_t uid = orv::testsupport::FreeUid();
      orv::testsupport::ProgramRun run({MEDIA_HOST, "--socket", socket, command}, {}, [uid, root] {
        if (root) orv::testsupport::BecomeUserWithThreads(uid, 4096);
      });
      const int status = run.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << command << ": " << status << run.output();
      EXPECT_EQ(run.output(), "media-host: the handheld's socket " + socket + " cannot be reached: Permission denied\n")
          << command;
    }
    fs::permissions(c.closed, fs::perms::owner_all);
    EXPECT_EQ(stopHandheld(), 0);
  }
}

// A track the user may not read (closed to them, or in a folder closed to them) is said to be so, with
// nothing sent, where the handheld was said to have refused it; with a title to tag it with or without.
TEST_F(MediaHostEndToEnd, ATrackTheUserMayNotReadIsToldAndNothingIsSent) {
  fs::permissions(folder / "root", fs::perms::all);  // the program's user keeps its settings there
  // Root reads any file: the program runs as another user then.
  const bool root = ::geteuid() == 0;
  fs::create_directories(folder / "songs");
  std::ofstream(folder / "songs" / "closed.mp3", std::ios::binary) << "closed song";
  startHandheld();
  ASSERT_FALSE(HasFatalFailure());
  fs::permissions(socket, fs::perms::all);
  const struct Case {
    const char* what;
    fs::path closed;  // made mode 0 for the runs
  } cases[] = {
      {"a file closed to the user", folder / "songs" / "closed.mp3"},
      {"a folder closed to the user", folder / "songs"},
  };
  const std::string song = (folder / "songs" / "closed.mp3").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::permissions(c.closed, fs::perms::none);
    for (const std::vector<std::string>& tags : {std::vector<std::string>{}, {"--title", "Shut", "--artist", "Out"}}) {
      std::vector<std::string> args = {MEDIA_HOST, "--socket", socket, "write", song};
      args.insert(args.end(), tags.begin(), tags.end());
      const uid_t uid = orv::testsupport::FreeUid();
      orv::testsupport::ProgramRun run(args, {}, [uid, root] {
        if (root) orv::testsupport::BecomeUserWithThreads(uid, 4096);
      });
      const int status = run.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << run.output();
      EXPECT_EQ(run.output(), "media-host: cannot read " + song + ": Permission denied; nothing was sent\n");
    }
    fs::permissions(c.closed, fs::perms::owner_all);
  }
  EXPECT_TRUE(fs::is_empty(card()));
  EXPECT_EQ(stopHandheld(), 0);
}

// Writes without a title take names of their own; a track is deleted by what the listing shows of it
// (its name, its name without the extension) or by the title it was written with, when that tells it apart.
TEST_F(MediaHostEndToEnd, UntitledWritesKeepApartAndTracksAreDeletedByTitle) {
  startHandheld();
  for (const char* song : {"a", "b", "c", "d", "e"})
    std::ofstream(folder / (std::string(song) + ".mp3")) << song << " bytes";
  struct Write {
    std::vector<std::string> args;
    std::string stored;
  } writes[] = {
      {{"a.mp3"}, "Unknown Title-Unknown Artist.mp3"},
      {{"b.mp3"}, "Unknown Title-Unknown Artist (2).mp3"},
      {{"c.mp3", "--title", "Second", "--artist", "Me"}, "Second-Me.mp3"},
      {{"d.mp3", "--title", "Second", "--artist", "You"}, "Second-You.mp3"},
      // A title that is no UTF-8 is read as the handheld's Windows-1252.
      {{"e.mp3", "--title", "\xff\xfe", "--artist", "Them"}, "\u00ff\u00fe-Them.mp3"},
  };
  for (Write& w : writes) {
    w.args[0] = (folder / w.args[0]).string();
    w.args.insert(w.args.begin(), "write");
    Result r = host(w.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "wrote\t" + w.stored + "\t7\n");
    EXPECT_EQ(read(card() / w.stored), w.args[1].substr(w.args[1].size() - 5, 1) + " bytes");
  }
  struct Delete {
    std::string name;
    int code;
    std::string said;  // on standard output when deleted, else on standard error
  } deletes[] = {
      {"Second", 1,
       "media-host: \"Second\" could be any of 2 tracks on \"SD Card\" (\"Second-Me.mp3\", \"Second-You.mp3\"); "
       "nothing was deleted: name one of them\n"},
      {"Second-Me", 0, "deleted\tSecond-Me.mp3\n"},
      {"Second", 0, "deleted\tSecond-You.mp3\n"},
      {"Unknown Title-Unknown Artist (2).mp3", 0, "deleted\tUnknown Title-Unknown Artist (2).mp3\n"},
      {"Third", 1, "media-host: no track named \"Third\" on \"SD Card\"\n"},
  };
  for (const Delete& d : deletes) {
    Result r = host({"delete", d.name});
    EXPECT_EQ(r.code, d.code) << d.name;
    EXPECT_EQ(d.code == 0 ? r.out : r.err, d.said) << d.name;
  }
  Result r = host({"tracks"});
  EXPECT_EQ(r.out, "name\tbytes\ttitle\nUnknown Title-Unknown Artist.mp3\t7\n\u00ff\u00fe-Them.mp3\t7\n");
  EXPECT_EQ(stopHandheld(), 0);
}

// Files put on the card by hand whose names the handheld's text cannot hold (Latin-1 bytes from an older
// disk, "Caf\xE9.mp3" and "Caf\xE8.mp3") are no tracks: they are not listed under a name that leads to
// neither ("Caf?.mp3"), nothing deletes them by such a name, and the card's tracks are listed and
// deleted as before.
TEST_F(MediaHostEndToEnd, CardFilesWhoseNamesTheHandheldCannotHoldAreNoTracks) {
  std::ofstream(card() / "Caf\xe9.mp3", std::ios::binary) << "acute";
  std::ofstream(card() / "Caf\xe8.mp3", std::ios::binary) << "grave";
  std::ofstream(card() / "Caf\xc3\xa9.mp3", std::ios::binary) << "utf-8";
  startHandheld();
  Result r = host({"tracks"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "name\tbytes\ttitle\nCaf\xc3\xa9.mp3\t5\n");
  r = host({"delete", "Caf?.mp3"});
  EXPECT_NE(r.code, 0) << r.out;
  EXPECT_EQ(read(card() / "Caf\xe9.mp3"), "acute");
  EXPECT_EQ(read(card() / "Caf\xe8.mp3"), "grave");
  r = host({"delete", "Caf\xc3\xa9.mp3"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(fs::exists(card() / "Caf\xc3\xa9.mp3"));
  EXPECT_TRUE(fs::exists(card() / "Caf\xe9.mp3"));
  EXPECT_EQ(stopHandheld(), 0);
}

// The card tells names apart regardless of case: a track another program put there under a name that
// differs from a write's only in case holds that name, for the write that is refused as for a delete of
// the name, which takes that track.
TEST_F(MediaHostEndToEnd, ANameInAnotherCaseIsOneNameForAWriteAndADelete) {
  std::ofstream(card() / "song-band.mp3", std::ios::binary) << "theirs";
  startHandheld();
  std::ofstream(folder / "mine.mp3", std::ios::binary) << "mine bytes";
  const std::vector<std::string> write = {"write", (folder / "mine.mp3").string(), "--title", "Song", "--artist",
                                          "Band"};
  Result r = host(write);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(r.err,
            "media-host: \"SD Card\" already holds a track with this title and artist; it was kept and nothing was "
            "written\n");
  EXPECT_EQ(read(card() / "song-band.mp3"), "theirs");
  r = host({"delete", "Song-Band.mp3"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "deleted\tsong-band.mp3\n");
  r = host(write);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote\tSong-Band.mp3\t10\n");
  EXPECT_EQ(read(card() / "Song-Band.mp3"), "mine bytes");
  EXPECT_EQ(stopHandheld(), 0);
}

// A track that another program of the handheld puts on the card under the name of a write, after the card
// was listed, makes the handheld refuse the write, whether it comes before the write or while the write
// runs (the write's last step never replaces a file): it is told as that program's (kept, and never
// offered for deletion as a part of this write), and nothing was written.
TEST_F(MediaHostEndToEnd, ATrackAnotherProgramMadeMeanwhileIsNotTakenForAPartOfTheWrite) {
  std::ofstream(folder / "mine.mp3", std::ios::binary) << std::string(50000, 'm');
  for (const std::vector<std::string>& when :
       {std::vector<std::string>{}, {"--another-writes-after", "4072"}, {"--another-writes-after", "50000"}}) {
    SCOPED_TRACE(when.empty() ? "before the write" : "after " + when[1] + " bytes");
    fs::remove_all(card());
    fs::create_directories(card());
    std::vector<std::string> simArgs = {"--another-writes", "Song-Band.mp3"};
    simArgs.insert(simArgs.end(), when.begin(), when.end());
    startHandheld(simArgs);
    Result r = host({"write", (folder / "mine.mp3").string(), "--title", "Song", "--artist", "Band"});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "media-host: the handheld refused the track: \"SD Card\" holds \"Song-Band.mp3\", which another "
              "program put there meanwhile; it was kept and nothing was written\n");
    EXPECT_EQ(stopHandheld(), 0);
    EXPECT_EQ(read(card() / "Song-Band.mp3"), "another program's file");
    EXPECT_EQ(std::distance(fs::directory_iterator(card()), fs::directory_iterator()), 1) << "a partial file stayed";
  }
}

// A command line that cannot be run names what is wrong with it before the usage, and exits 2.
TEST_F(MediaHostEndToEnd, ABadCommandLineSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"--bogus", "tracks"}, "unknown option --bogus"},
      {{"tracks", "--title"}, "--title needs a value"},
      {{}, "no command given"},
      {{"frob"}, "unknown command frob"},
      {{"write"}, "write takes one FILE"},
      {{"delete", "a", "b"}, "delete takes one NAME, not b"},
      {{"convert-query", "MP3"}, "convert-query takes FORMAT and BITRATE, not MP3"},
      {{"pane"}, "pane needs --png FILE"},
      {{"tracks", "--script", "s.txt"}, "--script is for configure only"},
  };
  for (const Case& c : cases) {
    Result r = host(c.args);
    EXPECT_EQ(r.code, 2) << c.problem;
    EXPECT_EQ(r.out, "") << c.problem;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "media-host: " + c.problem);
    EXPECT_NE(r.err.find("\nusage: media-host "), std::string::npos) << c.problem;
  }
}

// --help is no mistake: the usage goes to standard output, and the exit code is 0.
TEST_F(MediaHostEndToEnd, HelpShowsTheUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{MEDIA_HOST, "--help"}, {MEDIA_HOST, "tracks", "--help"}, {HANDHELD_SIM, "--help"}}) {
    const std::string program = fs::path(args[0]).filename().string();
    Result r = runProgram(args);
    EXPECT_EQ(r.code, 0) << program;
    EXPECT_EQ(r.err, "") << program;
    EXPECT_EQ(r.out.rfind("usage: " + program + " ", 0), 0u) << r.out;
  }
}

TEST_F(MediaHostEndToEnd, ShowsTheHandheldsRealStoragesAndKeepsTitlesLetters) {
  fs::create_directories(folder / "handheld" / "card2");
  startHandheld({"--card", "1:SD Card:64000000", "--card", "2:M\u00fasica:5000000"});
  std::ofstream(folder / "s.mp3", std::ios::binary) << "song";
  Result r =
      host({"write", (folder / "s.mp3").string(), "--title", "J\u00f3ga \u65e5\u672c", "--artist", "Bj\u00f6rk"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote\tJ\u00f3ga __-Bj\u00f6rk.mp3\t4\n");
  EXPECT_EQ(read(card() / "J\u00f3ga __-Bj\u00f6rk.mp3"), "song");
  r = host({"storages"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "1\tSD "
            "Card\tused=4\tfree=63999996\ttotal=64000000\titems=1\n2\tM\u00fasica\tused=0\tfree=5000000\ttotal="
            "5000000\titems=0\n");
  EXPECT_EQ(stopHandheld(), 0);
}

// A track whose path is longer than the plug-in takes of it (260 bytes: here a deep folder named past ASCII,
// whose characters take two bytes each) is written as any other, its extension kept; the run leaves
// nothing of its own in TMPDIR.
TEST_F(MediaHostEndToEnd, ATrackWhosePathIsLongerThanThePluginTakesIsWritten) {
  std::string accents, umlauts;
  for (int i = 0; i < 80; ++i) accents += "\u00e9";
  for (int i = 0; i < 60; ++i) umlauts += "\u00fc";
  const fs::path deep = folder / accents / umlauts, tmp = folder / "tmp";
  fs::create_directories(deep);
  fs::create_directories(tmp);
  std::ofstream(deep / "song.mp3", std::ios::binary) << "song bytes";
  ASSERT_GT((deep / "song.mp3").string().size(), 260u);
  startHandheld();
  setenv("TMPDIR", tmp.c_str(), 1);
  Result r = host({"write", (deep / "song.mp3").string(), "--title", "Deep", "--artist", "Folder"});
  unsetenv("TMPDIR");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote\tDeep-Folder.mp3\t10\n");
  EXPECT_EQ(read(card() / "Deep-Folder.mp3"), "song bytes");
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_EQ(stopHandheld(), 0);
}

// A card is renamed to a name the handheld's text (Windows-1252) holds, its letters kept; a name it cannot
// hold is refused with the character, and the card keeps its name (it was renamed "??????", as every other
// such name of six letters). The handheld is not started with a card of such a name either.
TEST_F(MediaHostEndToEnd, ACardNameTheHandheldsTextCannotHoldIsRefused) {
  startHandheld();
  Result r = host({"rename-card", "\u041c\u043e\u0441\u043a\u0432\u0430"});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(r.err,
            "media-host: the handheld's text (Windows-1252) cannot hold \"\u041c\" of "
            "\"\u041c\u043e\u0441\u043a\u0432\u0430\"; the card keeps its name \"SD Card\"\n");
  r = host({"storages"});
  EXPECT_EQ(r.out, "1\tSD Card\tused=0\tfree=64000000\ttotal=64000000\titems=0\n");
  r = host({"rename-card", "M\u00fasica \u20ac"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "renamed\tM\u00fasica \u20ac\n");
  EXPECT_EQ(stopHandheld(), 0);
  // Nor does the handheld start with a card of such a name.
  r = runProgram({HANDHELD_SIM, "--folder", (folder / "handheld").string(), "--socket", socket, "--card",
                  "1:\u041c\u043e\u0441\u043a\u0432\u0430:1000"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "handheld-sim: --card takes a NAME the handheld's text (Windows-1252) holds, not one with \"\u041c\"");
  EXPECT_FALSE(fs::exists(socket));
}

// A card keeps the name it is renamed to on itself, as a handheld does: a handheld started again on it shows
// that name (it showed the one it was started with), and so does a second card of its own. The name is kept
// whole or not at all: with each write of the renaming failing or killed, the card shows either name and
// keeps nothing else of it, and a renaming that failed is answered as not done, its cause on the handheld's
// standard error. A link at the name's file is never written through, nor is a name taken from it.
TEST_F(MediaHostEndToEnd, ACardKeepsTheNameItIsRenamedToThroughARestart) {
  namespace ts = orv::testsupport;
  const std::vector<std::string> cards = {"--card", "1:SD Card:64000000", "--card", "2:Other:1000"};
  fs::create_directories(folder / "handheld" / "card2");
  const std::string original =
      "1\tSD Card\tused=0\tfree=64000000\ttotal=64000000\titems=0\n2\tOther\tused=0\tfree=1000\t"
      "total=1000\titems=0\n";
  const std::string renamed =
      "1\tM\u00fasica \u20ac\tused=0\tfree=64000000\ttotal=64000000\titems=0\n2\tSecond\tused=0\tfree="
      "1000\ttotal=1000\titems=0\n";
  auto storages = [&] {
    startHandheld(cards);
    const std::string listed = host({"storages"}).out;
    EXPECT_EQ(stopHandheld(), 0);
    return listed;
  };
  startHandheld(cards);
  EXPECT_EQ(host({"rename-card", "M\u00fasica \u20ac"}).out, "renamed\tM\u00fasica \u20ac\n");
  EXPECT_EQ(host({"rename-card", "Second", "--storage", "2"}).out, "renamed\tSecond\n");
  EXPECT_EQ(stopHandheld(), 0);
  EXPECT_EQ(storages(), renamed);

  // Each write of a renaming failing, or the handheld killed there.
  fs::remove(folder / "handheld" / "card2" / ".card-name");
  auto onlyTheName = [&] {
    std::string files;
    for (const auto& e : fs::directory_iterator(card())) files += e.path().filename().string() + " ";
    EXPECT_TRUE(files.empty() || files == ".card-name ") << files;
  };
  const std::string root = fs::canonical(card()).string();
  ts::WriteFault counted;
  counted.root = root;
  ts::writefault::Log log;
  counted.log = log.path();
  fs::remove_all(card());
  fs::create_directories(card());
  startHandheldFaulted(counted, cards);
  EXPECT_EQ(host({"rename-card", "Music"}).out, "renamed\tMusic\n");
  EXPECT_EQ(stopHandheld(), 0);
  const std::vector<std::string> calls = ts::writeFaultCalls(log.path());
  ASSERT_FALSE(calls.empty());
  ts::WriteFault clean;
  clean.root = root;
  ts::forEachWriteFault(ts::writeFaultsButSizeLimit(), clean, calls,
                        [&](const ts::WriteFault& fault, const std::string& where) {
                          SCOPED_TRACE(where);
                          fs::remove_all(card());
                          fs::create_directories(card());
                          FILE* simErr = std::tmpfile();
                          ASSERT_NE(simErr, nullptr);
                          startHandheldFaulted(fault, cards, fileno(simErr));
                          const Result r = host({"rename-card", "Music"});
                          const std::string music = "1\tMusic" + original.substr(original.find("\tused"));
                          if (fault.kill) {
                            int status = 0;
                            ASSERT_EQ(waitpid(sim, &status, 0), sim);
                            sim = -1;
                            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
                            EXPECT_EQ(r.code, 1) << r.out;
                            std::fclose(simErr);
                            const std::string after = storages();
                            EXPECT_TRUE(after == original || after == music) << after;
                          } else if (r.code == 0) {  // the save found another way to the disk
                            EXPECT_EQ(r.out, "renamed\tMusic\n");
                            EXPECT_EQ(stopHandheld(), 0);
                            std::fclose(simErr);
                            EXPECT_EQ(storages(), music);
                          } else {
                            EXPECT_EQ(r.code, 1) << r.out;
                            EXPECT_EQ(r.err, "media-host: the handheld did not rename the card (0x80004005)\n");
                            EXPECT_EQ(stopHandheld(), 0);
                            const std::string said = readAndClose(simErr);
                            EXPECT_EQ(said.rfind("handheld-sim: \"SD Card\" is not renamed \"Music\": its folder " +
                                                     card().string() + " cannot keep the name: ",
                                                 0),
                                      0u)
                                << said;
                            EXPECT_EQ(storages(), original);
                          }
                          onlyTheName();
                        });

  // A link at the name's file: neither followed for the name nor written through.
  fs::remove_all(card());
  fs::create_directories(card());
  std::ofstream(folder / "elsewhere") << "Elsewhere";
  fs::create_symlink(folder / "elsewhere", card() / ".card-name");
  FILE* simErr = std::tmpfile();
  ASSERT_NE(simErr, nullptr);
  startHandheld(cards, fileno(simErr));
  EXPECT_EQ(host({"storages"}).out, original);
  EXPECT_EQ(host({"rename-card", "Music"}).out, "renamed\tMusic\n");
  EXPECT_EQ(stopHandheld(), 0);
  EXPECT_EQ(readAndClose(simErr), "handheld-sim: the name kept in " + (card() / ".card-name").string() +
                                      " cannot be read: it is a symbolic link, which is not followed; the card is "
                                      "named \"SD Card\"\n");
  EXPECT_EQ(read(folder / "elsewhere"), "Elsewhere");
  EXPECT_FALSE(fs::is_symlink(card() / ".card-name"));
  EXPECT_EQ(storages().substr(0, 7), "1\tMusic");
}

// Every way a write can fail says what went wrong, exits non-zero and leaves the card as it was: no
// partial file, no track replaced (a handheld that keeps part of a track is found out, and the part goes
// as the message says).
TEST_F(MediaHostEndToEnd, FailedWritesSayWhyAndLeaveTheCardAsItWas) {
  std::ofstream(folder / "big.mp3", std::ios::binary) << std::string(300000, 'b');
  std::ofstream(folder / "empty.mp3", std::ios::binary);
  std::ofstream(folder / "other.mp3", std::ios::binary) << "a different song";
  struct Case {
    const char* what;
    std::vector<std::string> simArgs;
    std::string file;
    std::string title;
    std::string message;
    std::string leftBehind = "";  // a damaged track the handheld keeps, named by the message
    std::string lacks = "";       // calls the card folders' file system lacks (testsupport/missing_calls.h)
    std::string simSays = "";     // the handheld's standard error
  } cases[] = {
      {"missing file",
       {},
       (folder / "missing.mp3").string(),
       "New",
       "no such file: " + (folder / "missing.mp3").string()},
      {"empty file",
       {},
       (folder / "empty.mp3").string(),
       "New",
       (folder / "empty.mp3").string() + " is empty; nothing was sent"},
      {"handheld killed mid-transfer",
       {"--die-after", "8144"},
       (folder / "big.mp3").string(),
       "New",
       "the handheld went away during the transfer; the track was not written"},
      {"card full",
       {"--card", "1:SD Card:200000"},
       (folder / "big.mp3").string(),
       "New",
       "not enough space on \"SD Card\": the track needs 300000 bytes, 199991 are free"},
      {"card folder that cannot take the track",
       {"--file-limit", "100000"},
       (folder / "big.mp3").string(),
       "New",
       "the handheld refused the track: \"SD Card\" has no room for it; nothing was written",
       "",
       "",
       "handheld-sim: the write of \"New-Band.mp3\" to \"SD Card\" is refused: the card's folder " + card().string() +
           " cannot take all of its 300000 bytes: File too large\n"},
      {"handheld that keeps part of a track and calls it done",
       {"--file-limit", "100000", "--unchecked-writes"},
       (folder / "big.mp3").string(),
       "New",
       "the handheld holds only 100000 of the 300000 bytes of \"New-Band.mp3\": the track is not whole (delete it "
       "with: delete \"New-Band.mp3\")",
       "New-Band.mp3"},
      {"full card that says it has room",
       {"--file-limit", "0"},
       (folder / "big.mp3").string(),
       "New",
       "the handheld refused the track: \"SD Card\" has no room for it; nothing was written"},
      {"card folder whose file system fails the track's naming",
       {},
       (folder / "other.mp3").string(),
       "New",
       "the handheld refused the track: the storage of \"SD Card\" could not keep it; nothing was written",
       "",
       "rename2,link=5",
       "handheld-sim: the write of \"New-Band.mp3\" to \"SD Card\" is refused: the card's folder " + card().string() +
           " cannot give it its name: Input/output error\n"},
      {"two tracks with one name",
       {},
       (folder / "other.mp3").string(),
       "Song",
       "\"SD Card\" already holds a track with this title and artist; it was kept and nothing was written"},
  };
  for (const Case& c : cases) {
    fs::remove_all(card());
    fs::create_directories(card());
    std::ofstream(card() / "Song-Band.mp3", std::ios::binary) << "old bytes";
    FILE* simErr = std::tmpfile();
    ASSERT_NE(simErr, nullptr);
    if (c.lacks.empty()) startHandheld(c.simArgs, fileno(simErr));
    else startHandheldLacking(c.lacks, c.simArgs, fileno(simErr));
    Result r = host({"write", c.file, "--title", c.title, "--artist", "Band"});
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_EQ(r.err, "media-host: " + c.message + "\n") << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    stopHandheld();
    if (!c.simSays.empty()) EXPECT_EQ(readAndClose(simErr), c.simSays) << c.what;
    else std::fclose(simErr);
    if (!c.leftBehind.empty()) {  // the damaged track goes as the message says
      startHandheld();
      EXPECT_EQ(host({"delete", c.leftBehind}).out, "deleted\t" + c.leftBehind + "\n") << c.what;
      stopHandheld();
    }
    startHandheld();  // a handheld that was killed starts again
    r = host({"tracks"});
    EXPECT_EQ(r.out, "name\tbytes\ttitle\nSong-Band.mp3\t9\n") << c.what;
    EXPECT_EQ(stopHandheld(), 0) << c.what;
    EXPECT_EQ(read(card() / "Song-Band.mp3"), "old bytes") << c.what;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(card())) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"Song-Band.mp3"}) << c.what;
  }
}

// A handheld that goes away (killed, as one whose battery gives out) is told as gone at whatever point it
// goes, never as a card without room, a refused track or a card of another name: before it answered, once it
// listed its cards, in the middle of a write, and once it has done what a write, a delete or a renaming asks
// but before it answered, when what it did is not known (the card read once it is back tells); once it has
// answered, the answer stands. Nothing on the card changes but what the handheld did.
TEST_F(MediaHostEndToEnd, AHandheldThatGoesAwayIsToldAsGoneAtEachPoint) {
  std::ofstream(folder / "big.mp3", std::ios::binary) << std::string(300000, 'b');
  const std::vector<std::string> write = {"write", (folder / "big.mp3").string(), "--title", "New", "--artist", "Band"};
  const std::string closed = "media-host: the handheld on " + socket + " answered and then closed the connection\n";
  const std::string old = "old.mp3\t9\n", written = "New-Band.mp3\t300000\n";
  const struct Case {
    std::vector<std::string> simArgs;
    std::vector<std::string> args;
    int code;
    std::string out, err;
    std::string tracksAfter;  // the card's tracks once a handheld is back
  } cases[] = {
      {{"--die-before-answering", "SendStorages"},
       {"tracks"},
       1,
       "",
       "media-host: the handheld on " + socket + " closed the connection before it answered\n",
       old},
      {{"--die-after", "SendItems"}, {"storages"}, 1, "", closed, old},
      {{"--die-after", "SendItems"}, {"devices"}, 1, "", closed, old},
      {{"--die-after", "SendItems"}, write, 1, "", closed, old},
      {{"--die-after", "WriteItem"},
       write,
       1,
       "",
       "media-host: the handheld went away during the transfer; the track was not written\n",
       old},
      {{"--die-before-answering", "WriteEnd"},
       write,
       1,
       "",
       "media-host: the handheld went away before it answered the write, all of which had gone to it: whether it "
       "holds the track is not known (`tracks` tells once it is back)\n",
       written + old},
      {{"--die-after", "WriteEnd"}, write, 0, "wrote\tNew-Band.mp3\t300000\n", "", written + old},
      {{"--die-before-answering", "DeleteItem"},
       {"delete", "old.mp3"},
       1,
       "",
       "media-host: the handheld went away before it answered the delete: whether \"old.mp3\" was deleted is not "
       "known (`tracks` tells once it is back)\n",
       ""},
      {{"--die-after", "DeleteItem"}, {"delete", "old.mp3"}, 0, "deleted\told.mp3\n", "", ""},
      {{"--die-before-answering", "RenameCard"},
       {"rename-card", "Music"},
       1,
       "",
       "media-host: the handheld went away before it answered the renaming of the card: whether the card took the "
       "name is not known (`storages` tells once it is back)\n",
       old},
      {{"--die-after", "RenameCard"}, {"rename-card", "Music"}, 0, "renamed\tMusic\n", "", old},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.simArgs[0] + " " + c.simArgs[1] + ", " + c.args[0]);
    fs::remove_all(card());
    fs::create_directories(card());
    std::ofstream(card() / "old.mp3", std::ios::binary) << "old bytes";
    startHandheld(c.simArgs);
    Result r = host(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    int status = 0;
    ASSERT_EQ(waitpid(sim, &status, 0), sim);
    sim = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the handheld lived on: " << status;
    startHandheld();
    EXPECT_EQ(host({"tracks"}).out, "name\tbytes\ttitle\n" + c.tracksAfter);
    EXPECT_EQ(stopHandheld(), 0);
    if (c.tracksAfter.find("New-Band") != std::string::npos) {
      EXPECT_EQ(read(card() / "New-Band.mp3"), std::string(300000, 'b'));
    }
    for (const auto& e : fs::directory_iterator(card()))
      EXPECT_NE(e.path().filename().string().rfind(".partial-", 0), 0u) << e.path();
  }
}

// A card folder on a file system without the exclusive rename (FUSE's, that pass a folder through or reach
// one over the network), without links too (FAT and exFAT through FUSE), and without unnamed files, locks,
// permissions or a sync of a folder: the track is written there as anywhere, whole, and a track of the card
// stays as it was. The handheld says only that it cannot lock its card folder.
TEST_F(MediaHostEndToEnd, TracksAreWrittenToCardFoldersOnFileSystemsThatLackCalls) {
  std::string bytes(9000, '\0');
  std::mt19937 rng(3);
  for (char& c : bytes) c = static_cast<char>(rng());
  std::ofstream(folder / "new.mp3", std::ios::binary) << bytes;
  const std::string noLock = "handheld-sim: the card folder " + card().string() +
                             " cannot be locked (No locks available): a second simulator on it would not be "
                             "refused, and no partial file of a broken-off write is removed from it\n";
  const struct Case {
    const char* lacks;
    std::string simSays;
  } cases[] = {{"rename2", ""}, {"rename2,link", ""}, {"rename2,link,tmpfile,flock,chmod,chown,dirsync", noLock}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lacks);
    fs::remove_all(card());
    fs::create_directories(card());
    std::ofstream(card() / "Song-Band.mp3", std::ios::binary) << "old bytes";
    FILE* simErr = std::tmpfile();
    ASSERT_NE(simErr, nullptr);
    startHandheldLacking(c.lacks, {}, fileno(simErr));
    Result r = host({"write", (folder / "new.mp3").string(), "--title", "New", "--artist", "Band"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "wrote\tNew-Band.mp3\t9000\n");
    r = host({"tracks"});
    EXPECT_EQ(r.out, "name\tbytes\ttitle\nNew-Band.mp3\t9000\nSong-Band.mp3\t9\n");
    EXPECT_EQ(stopHandheld(), 0);
    EXPECT_EQ(readAndClose(simErr), c.simSays);
    EXPECT_EQ(read(card() / "New-Band.mp3"), bytes);
    EXPECT_EQ(read(card() / "Song-Band.mp3"), "old bytes");
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(card())) files.insert(e.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"New-Band.mp3", "Song-Band.mp3"}));
  }
}

// A write reply that calls a write done gives the size the handheld holds; none, or 0, is the file's
// size. A size other than the one sent is a damaged copy by the handheld's word: the card read back
// tells. (A card that cannot take the track refuses it: FailedWritesSayWhyAndLeaveTheCardAsItWas.)
TEST_F(MediaHostEndToEnd, AWriteIsDoneAsTheHandheldsSizeRuleSays) {
  std::ofstream(folder / "s.mp3", std::ios::binary) << std::string(5000, 's');
  struct Case {
    const char* size;
    std::vector<std::string> simArgs;
    std::string err;
  } cases[] = {
      {"absent", {"--spoil", "WriteResponse:nosize"}, ""},
      {"0", {"--spoil", "WriteResponse:zerosize"}, ""},
      {"equal", {}, ""},
      {"other",
       {"--spoil", "WriteResponse:othersize"},
       "media-host: the handheld called the write done holding 4999 of the 5000 bytes sent; the card read back holds "
       "the track whole\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("size ") + c.size);
    fs::remove_all(card());
    fs::create_directories(card());
    startHandheld(c.simArgs);
    Result r = host({"write", (folder / "s.mp3").string(), "--title", "A", "--artist", "B"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "wrote\tA-B.mp3\t5000\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(host({"tracks"}).out, "name\tbytes\ttitle\nA-B.mp3\t5000\n");
    EXPECT_EQ(stopHandheld(), 0);
    EXPECT_EQ(read(card() / "A-B.mp3"), std::string(5000, 's'));
  }
}

// A handheld whose replies fail their checks is reported as such: never as no handheld, never as
// tracks or cards.
TEST_F(MediaHostEndToEnd, RepliesThatCannotBeReadAreSaidToBeSo) {
  std::ofstream(card() / "old.mp3", std::ios::binary) << "old bytes";
  struct Case {
    std::string spoil;
    std::string command;
    std::string found;  // in what is said (how many bytes arrive together is the link's affair)
  } cases[] = {
      {"StorageList:short", "tracks", "a \"StorageList\" reply of 12 bytes, too short for its fields"},
      {"StorageList:long", "storages", "a \"StorageList\" reply of 65535 bytes, longer than any reply can be"},
      {"Tolvanexor:junk", "devices", "bytes that begin no reply (0xD4 0xEF 0xEC 0xF6 0xE1 0xEE 0xE5 0xF8 ...)"},
      {"ItemList~:junk", "tracks", "bytes that begin no reply (0xC9 0xF4 0xE5 0xED 0xCC 0xE9 0xF3 0xF4 ...)"},
      {"i:short", "tracks", "an item of 2 bytes, too short for its fields"},
  };
  for (const Case& c : cases) {
    startHandheld({"--spoil", c.spoil});
    Result r = host({c.command});
    EXPECT_EQ(r.code, 1) << c.spoil;
    EXPECT_EQ(r.out, "") << c.spoil;
    const std::string said = "media-host: the handheld answered something this program cannot read: ";
    EXPECT_EQ(r.err.substr(0, said.size()), said) << c.spoil;
    EXPECT_NE(r.err.find(c.found), std::string::npos) << c.spoil << ": " << r.err;
    stopHandheld();
  }
  EXPECT_EQ(read(card() / "old.mp3"), "old bytes");
}

// A write whose answers cannot be read is judged by what the card holds when it is read back (the
// plug-in waits its twenty seconds for an answer first).
class UnreadableWrite : public MediaHostEndToEnd {
 protected:
  Result write(const std::string& spoil) {
    std::ofstream(folder / "s.mp3", std::ios::binary) << std::string(5000, 's');
    startHandheld({"--spoil", spoil});
    return host({"write", (folder / "s.mp3").string(), "--title", "A", "--artist", "B"});
  }
  const std::string said = "media-host: the handheld answered something this program cannot read: ";
};

TEST_F(UnreadableWrite, StoredWholeIsWritten) {
  Result r = write("WriteResponse:short:2");  // the answer that says the track is stored
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote\tA-B.mp3\t5000\n");
  EXPECT_EQ(r.err.substr(0, said.size()), said);
  EXPECT_NE(r.err.find("; the card read back holds the track whole\n"), std::string::npos) << r.err;
  EXPECT_EQ(read(card() / "A-B.mp3"), std::string(5000, 's'));
}

TEST_F(UnreadableWrite, NotStoredIsAFailure) {
  Result r = write("WriteResponse:junk:1");  // the answer that lets the blocks go out
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, said +
                       "20 bytes that begin no reply (0xD7 0xF2 0xE9 0xF4 0xE5 0xD2 0xE5 0xF3 ...); the card read "
                       "back does not hold the track\n");
  EXPECT_TRUE(fs::is_empty(card()));
}

// media-host keeps where the USB port library lies in its registry: a registry it cannot write is said
// to be the fault, with its cause, not taken for a handheld that is not there.
TEST_F(MediaHostEndToEnd, SettingsThatCannotBeKeptAreTheFaultSaid) {
  startHandheld();
  // No file of media-host's may grow at all (the shell's file-size limit, its signal ignored from the
  // start so that a write past it fails); what it says goes to a pipe, which the limit does not touch.
  Result r = runProgram({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\" 2>&1", MEDIA_HOST, "--socket",
                         socket, "tracks"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "media-host: cannot keep its settings, so the plug-in cannot find the USB port library: registry "
            "file \"" +
                (folder / "root" / ".registry").string() +
                "\" cannot be saved: cannot write the new content: File too large\n");
}

// After an update (or a move of the program to another build), the folder of the USB port library kept
// in the registry is this build's wherever it led to a library of ours that is not this build's, or to
// none: an earlier build's folder, gone or still there, is replaced at the start, and the handheld is
// found. A folder holding another maker's library is the user's and stays.
TEST_F(MediaHostEndToEnd, TheStoredUsbPortFolderIsThisBuildsAfterAnUpdate) {
  const std::string current = USBPORT_DIR;
  const fs::path earlier = folder / "earlier build";
  fs::create_directories(earlier);
  fs::copy_file(fs::path(current) / "USBPort.dll", earlier / "USBPort.dll");
  // Other makers' libraries, one in a folder named past ASCII and one in a folder whose name is Latin-1
  // bytes (no UTF-8): each is the user's and stays, its name as it is.
  const fs::path maker = folder / "maker", accented = folder / "Handheld Suite \u00e9t\u00e9",
                 latin1 = folder / "maker-\xe9";
  for (const fs::path& m : {maker, accented, latin1}) {
    fs::create_directories(m);
    std::ofstream(m / "USBPort.dll", std::ios::binary) << "\x7f"
                                                          "ELF another maker's library";
  }
  struct Case {
    const char* what;
    std::string stored;  // empty: none
    std::string after;
  } cases[] = {
      {"none", "", current},
      {"this build's", current, current},
      {"an earlier build's, gone", (folder / "gone build").string(), current},
      {"an earlier build's, still there", earlier.string(), current},
      {"another maker's", maker.string(), maker.string()},
      {"another maker's, in a folder named past ASCII", accented.string(), accented.string()},
      {"another maker's, in a folder named in Latin-1", latin1.string(), latin1.string()},
  };
  startHandheld();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orv::base::setDeviceRoot((folder / "root").string());
    fs::remove(folder / "root" / ".registry");
    orv::kernel::registryReload();
    if (!c.stored.empty()) {
      ASSERT_EQ(orv::kernel::registrySeedString(kPilotDesktopCore, u"DesktopPath", orv::base::utf8ToWide(c.stored)),
                ERROR_SUCCESS);
    }
    Result r = host({"devices"});
    if (c.after == current) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, "Palm Handheld\tconnected\n") << r.err;
    }
    EXPECT_EQ(storedDesktopPath(), c.after);
  }
  EXPECT_EQ(stopHandheld(), 0);
}

// A build in a folder whose name holds characters past ASCII ("/home/josé/..."): the folder of its USB
// port library is kept in the registry and loaded from as it is, never through the code page, and the
// handheld is found. Moved back and forth between that build and another, each finds its own library.
TEST_F(MediaHostEndToEnd, ABuildInAFolderNamedPastAsciiFindsTheHandheld) {
  std::ofstream(card() / "old.mp3", std::ios::binary) << "old bytes";
  startHandheld();
  orv::base::setDeviceRoot((folder / "root").string());
  for (const auto& [program, library] : {std::pair<std::string, std::string>{MEDIA_HOST_ELSEWHERE, USBPORT_ELSEWHERE},
                                         {MEDIA_HOST, USBPORT_DIR},
                                         {MEDIA_HOST_ELSEWHERE, USBPORT_ELSEWHERE}}) {
    SCOPED_TRACE(program);
    Result r = runProgram({program, "--socket", socket, "tracks"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "name\tbytes\ttitle\nold.mp3\t9\n") << r.err;
    EXPECT_EQ(storedDesktopPath(), library);
  }
  EXPECT_EQ(stopHandheld(), 0);
}

// A registry that holds a key or value past what a registry may be is damaged, the fault said as any
// damaged registry's: the file, the line and what is wrong, exit 1, the file kept, and reading it costs
// little (a key line 10,000 levels deep once took 640 MB).
TEST_F(MediaHostEndToEnd, ARegistryPastItsLimitsIsTheFaultSaid) {
  startHandheld();
  std::string deep = "key HKEY_LOCAL_MACHINE";
  for (int i = 0; i < 20000; ++i) deep += "\\a";
  const struct {
    const char* name;
    std::string lines;
    const char* fault;
  } cases[] = {
      {"a key 20,000 levels deep", deep + "\n", "line 2: a key path deeper than 512 levels"},
      {"a key name of 256 characters",
       "key HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\Tolvanexor\\" + std::string(256, 'd') + "\n",
       "line 2: a key name longer than 255 characters"},
      {"value data of an odd number of hex digits",
       "key HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\Tolvanexor\\dockwyn\nvalue 4 010 SupportedFormats\n",
       "line 3: odd number of hex digits"},
  };
  const fs::path registry = folder / "root" / ".registry";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "orvane registry 1\n" + c.lines + "end\n";
    std::ofstream(registry, std::ios::binary) << text;
    Result r = host({"tracks"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("media-host: cannot keep its settings, so the plug-in cannot find the USB port library: "
                         "registry file \"" +
                         registry.string() + "\" is corrupt at " + c.fault + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(read(registry), text);
    rusage runs{};
    getrusage(RUSAGE_CHILDREN, &runs);
    EXPECT_LT(runs.ru_maxrss, 300 * 1024 * orv::testsupport::ProgramRun::kPeakPerByte);
  }
}

// ---- conversion, the settings dialog and the pane ----

// The first MPEG-1 Layer III frame after any ID3 tag: its bit rate, and the length of the stream from
// its frame count (lame's first frame is its information frame and holds no sound).
struct Mp3Stream {
  int kbps = 0;
  double seconds = 0;
};
// An MP3's bytes after its ID3v2 tag.
std::string audioOf(const std::string& mp3) {
  const auto* p = reinterpret_cast<const unsigned char*>(mp3.data());
  if (mp3.size() < 10 || mp3.compare(0, 3, "ID3") != 0) return mp3;
  return mp3.substr(10 + ((p[6] & 0x7F) << 21 | (p[7] & 0x7F) << 14 | (p[8] & 0x7F) << 7 | (p[9] & 0x7F)));
}

Mp3Stream readMp3(const std::string& bytes) {
  static const int kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  static const int kRates[] = {44100, 48000, 32000, 0};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0, n = bytes.size();
  if (n > 10 && bytes.compare(0, 3, "ID3") == 0)
    at = 10 + ((p[6] & 0x7F) << 21 | (p[7] & 0x7F) << 14 | (p[8] & 0x7F) << 7 | (p[9] & 0x7F));
  Mp3Stream s;
  int frames = 0, rate = 0;
  while (at + 4 <= n && p[at] == 0xFF && (p[at + 1] & 0xFE) == 0xFA) {  // MPEG-1, Layer III
    int kbps = kKbps[p[at + 2] >> 4];
    rate = kRates[(p[at + 2] >> 2) & 3];
    if (kbps == 0 || rate == 0) break;
    if (frames == 0) s.kbps = kbps;
    at += 144 * kbps * 1000 / rate + ((p[at + 2] >> 1) & 1);
    ++frames;
  }
  if (frames > 1 && rate) s.seconds = (frames - 1) * 1152.0 / rate;
  return s;
}

class MediaHostConversion : public MediaHostEndToEnd {
 protected:
  void SetUp() override {
    MediaHostEndToEnd::SetUp();
    fs::path tone = folder / "tone.wav";
    ASSERT_EQ(runProgram({"/usr/bin/sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone.string(), "synth", "3",
                          "sine", "440"})
                  .code,
              0);
    for (int kbps : {320, 192}) {
      std::string out = (folder / ("tone" + std::to_string(kbps) + ".mp3")).string();
      ASSERT_EQ(runProgram({"/usr/bin/lame", "--quiet", "--cbr", "-b", std::to_string(kbps), tone.string(), out}).code,
                0);
    }
  }
  // Registry values for media-host's device root, as the settings would hold them.
  void setRegistry(const std::u16string& name, const std::u16string& text) {
    orv::base::setDeviceRoot((folder / "root").string());
    orv::kernel::registryReload();
    ASSERT_EQ(orv::kernel::registrySeedString(kSettings, name, text), ERROR_SUCCESS);
  }
  void setRegistry(const std::u16string& name, DWORD value) {
    orv::base::setDeviceRoot((folder / "root").string());
    orv::kernel::registryReload();
    ASSERT_EQ(orv::kernel::registrySeedDword(kSettings, name, value), ERROR_SUCCESS);
  }
  std::pair<DWORD, std::vector<BYTE>> stored(const char16_t* name) {
    orv::base::setDeviceRoot((folder / "root").string());
    orv::kernel::registryReload();
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!orv::kernel::registryPeekValue(kSettings, name, &type, &data)) return {0, {}};
    return {type, data};
  }
  // A script of the settings dialog that chooses "Always" and the rate 192000, and OK. The dialog (364 x 180
  // pixels) is centred on the 800 x 600 screen: its top-left is at 218, 210. The radio button "Always" is at
  // dialog units 14, 64 and the rate list at 165, 96 (6/4 and 10/8 pixels).
  void writeAlwaysAt192(const fs::path& script) {
    const int x = 218, y = 210;
    std::ofstream(script) << "tap " << x + 21 + 4 << " " << y + 80 + 6 << "\n"                       // Always
                          << "tap " << x + 247 + 40 << " " << y + 120 + 6 << "\n"                    // open the rates
                          << "tap " << x + 247 + 40 << " " << y + 120 + 14 + 1 + 3 * 12 + 6 << "\n"  // 192
                          << "command 1\n";
  }
  // The three settings as writeAlwaysAt192's OK saves them: always converted, to MP3 at 192000.
  void expectAlwaysAt192Saved() {
    EXPECT_EQ(stored(u"AlwaysConvert"), (std::pair<DWORD, std::vector<BYTE>>{REG_DWORD, {1, 0, 0, 0}}));
    EXPECT_EQ(stored(u"ConvertToFormat"),
              (std::pair<DWORD, std::vector<BYTE>>{REG_SZ, {'M', 0, 'P', 0, '3', 0, 0, 0}}));
    EXPECT_EQ(stored(u"ConvertToBitrate"), (std::pair<DWORD, std::vector<BYTE>>{REG_DWORD, {0x00, 0xEE, 0x02, 0x00}}));
  }
  const std::u16string kSettings = u"HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\Tolvanexor\\dockwyn";
};

// A handheld whose player takes MP3 up to 256 kbps: a 320 kbps MP3 arrives at the target 128 kbps, a
// 192 kbps one as it was, a WAV as MP3.
TEST_F(MediaHostConversion, TracksTheHandheldDoesNotTakeArriveConverted) {
  fs::create_directories(folder / "tmp");
  setenv("TMPDIR", (folder / "tmp").c_str(), 1);
  setRegistry(u"SupportedFormats", DWORD{1});
  setRegistry(u"SupportedFormat0", u"MP3:128000, 256000, 224000, 192000, 160000, 128000, 96000, 64000, 32000");
  startHandheld();
  Result r = host({"write", (folder / "tone320.mp3").string(), "--title", "Tone", "--artist", "Sine"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("converted\tMP3 320000\tMP3 128000\n"), std::string::npos) << r.out;
  Mp3Stream sent = readMp3(read(card() / "Tone-Sine.mp3"));
  Mp3Stream source = readMp3(read(folder / "tone320.mp3"));
  EXPECT_EQ(source.kbps, 320);
  EXPECT_EQ(sent.kbps, 128);
  EXPECT_NEAR(sent.seconds, source.seconds, 0.1);
  EXPECT_NEAR(sent.seconds, 3.0, 0.1);

  r = host({"write", (folder / "tone192.mp3").string(), "--title", "Kept", "--artist", "Sine"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("converted"), std::string::npos) << r.out;
  EXPECT_EQ(audioOf(read(card() / "Kept-Sine.mp3")), read(folder / "tone192.mp3")) << "byte for byte";

  r = host({"write", (folder / "tone.wav").string(), "--title", "Wave", "--artist", "Sine"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("converted\tWAV 1411200\tMP3 128000\n"), std::string::npos) << r.out;
  EXPECT_EQ(readMp3(read(card() / "Wave-Sine.mp3")).kbps, 128);

  r = host({"write", (folder / "tone192.mp3").string()});  // no title, no artist: no track list
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "wrote\tUnknown Title-Unknown Artist.mp3\t" + std::to_string(fs::file_size(folder / "tone192.mp3")) + "\n");
  EXPECT_TRUE(fs::is_empty(folder / "tmp")) << "the converted files are removed";
  unsetenv("TMPDIR");
  EXPECT_EQ(stopHandheld(), 0);
}

// A signal that ends a write while its track is converted ends the encoder with it, and leaves nothing
// of the run in TMPDIR.
TEST_F(MediaHostConversion, ASignalDuringAConversionEndsTheEncoderAndLeavesNothing) {
  const fs::path tmp = folder / "tmp", bin = folder / "bin", pidFile = folder / "lame.pid";
  fs::create_directories(tmp);
  fs::create_directories(bin);
  // An encoder that takes its time: it says it runs, then waits (the shell gives its number to the wait).
  std::ofstream(bin / "lame") << "#!/bin/sh\necho $$ > '" << pidFile.string() << ".part'\nmv '" << pidFile.string()
                              << ".part' '" << pidFile.string() << "'\nexec sleep 60\n";
  fs::permissions(bin / "lame", fs::perms::owner_all);
  startHandheld();
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    fs::remove(pidFile);
    setenv("PATH", (bin.string() + ":" + saved).c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    FILE* said = std::tmpfile();
    pid_t hostPid = spawn({MEDIA_HOST, "--socket", socket, "write", (folder / "tone.wav").string(), "--title", "Wave",
                           "--artist", "Sine"},
                          quiet, fileno(said));
    ::close(quiet);
    setenv("PATH", saved.c_str(), 1);
    unsetenv("TMPDIR");
    ASSERT_GT(hostPid, 0);
    for (int i = 0; i < 3000 && !fs::exists(pidFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(pidFile)) << "the encoder never started";
    pid_t encoder = 0;
    std::ifstream(pidFile) >> encoder;
    ASSERT_GT(encoder, 0);
    // A conversion that lasts is told while it lasts, with the encoder's number and how to end it.
    const std::string told = "media-host: lame is converting " + (folder / "tone.wav").string() + " to MP3 (process " +
                             std::to_string(encoder) + "); SIGTERM or Ctrl-C ends the run and it\n";
    std::string text;
    for (int i = 0; i < 6000 && text != told; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      text.clear();
      std::rewind(said);
      char buffer[512];
      while (std::size_t n = std::fread(buffer, 1, sizeof buffer, said)) text.append(buffer, n);
    }
    std::fclose(said);
    EXPECT_EQ(text, told);
    ASSERT_EQ(kill(hostPid, number), 0);
    int status = 0;
    ASSERT_EQ(waitpid(hostPid, &status, 0), hostPid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << "status " << status;
    // Ended with the run and waited for by it: no such process is left.
    EXPECT_NE(kill(encoder, 0), 0) << "the encoder runs on";
    if (kill(encoder, 0) == 0) kill(encoder, SIGKILL);
    EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
    fs::remove_all(tmp);
    fs::create_directories(tmp);
  }
  EXPECT_EQ(stopHandheld(), 0);
  EXPECT_TRUE(fs::is_empty(card()));
}

TEST_F(MediaHostConversion, WithoutLameNothingIsSent) {
  startHandheld();
  const char* path = std::getenv("PATH");
  std::string saved = path ? path : "";
  setenv("PATH", (folder / "nowhere").c_str(), 1);
  Result r = host({"write", (folder / "tone.wav").string(), "--title", "Wave", "--artist", "Sine"});
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "media-host: no MP3 encoder: lame is not installed (scripts/setup installs it); nothing was sent\n");
  EXPECT_TRUE(fs::is_empty(card()));
}

TEST_F(MediaHostConversion, ConvertQueryAnswersAsTheSettingsSay) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"convert-query", "MP3", "192000"}, "keep\tMP3\t192000\n"},
      {{"convert-query", "MP3", "400000"}, "convert\tMP3\t128000\n"},
      {{"convert-query", "Sonvex", "96000"}, "keep\tSonvex\t96000\n"},
      {{"convert-query", "MP3", "128000", "--video"}, "convert\tMP3\t128000\n"},
  };
  for (const Case& c : cases) {
    Result r = host(c.args);
    EXPECT_EQ(r.code, 0) << c.out;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(MediaHostConversion, TheSettingsDialogSavesOnOkOnly) {
  const std::string shot = (folder / "configure.png").string();
  setRegistry(u"ConvertToBitrate", DWORD{100000});
  std::ofstream(folder / "cancel.txt") << "screenshot " << shot << "\ncommand 2\n";
  Result r = host({"--script", (folder / "cancel.txt").string(), "configure"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "configure\tcancelled\t0x80040088\n");
  EXPECT_TRUE(fs::exists(shot));
  EXPECT_EQ(stored(u"AlwaysConvert").first, 0u) << "Cancel writes nothing";

  writeAlwaysAt192(folder / "ok.txt");
  r = host({"--script", (folder / "ok.txt").string(), "configure"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "configure\tOK\n");
  expectAlwaysAt192Saved();

  r = host({"configure"});  // headless, nobody to answer it
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "media-host: the settings dialog needs a window (a display) or a --script to drive it\n");
}

// The dialog's OK saves its three settings together: when the registry cannot take them (here a file-size
// limit the size the registry has, as a disk full to that point) none of them is saved, the command says
// why and fails; with room the same OK saves all three.
TEST_F(MediaHostConversion, TheSettingsDialogSavesAllItsSettingsOrNoneAndSaysSo) {
  std::ofstream(folder / "cancel.txt") << "command 2\n";
  ASSERT_EQ(host({"--script", (folder / "cancel.txt").string(), "configure"}).code, 0);  // the host's own value
  setRegistry(u"AlwaysConvert", DWORD{0});
  orv::base::setDeviceRoot((folder / "root").string());
  ASSERT_EQ(
      orv::kernel::registrySeedValue(u"HKCU\\Software\\Filler", u"bytes", REG_BINARY, std::vector<BYTE>(400, 0x5a)),
      ERROR_SUCCESS);
  writeAlwaysAt192(folder / "ok.txt");
  const fs::path registry = folder / "root" / ".registry";
  const std::string before = read(registry);
  // A write past the limit fails (the signal it would raise is ignored, as a full disk raises none).
  Result r =
      runProgram({"/bin/sh", "-c", "trap '' XFSZ; exec /usr/bin/prlimit --fsize=$0 \"$@\"",
                  std::to_string(before.size()), MEDIA_HOST, "--script", (folder / "ok.txt").string(), "configure"});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "media-host: the settings were not saved: registry file \"" + registry.string() +
                       "\" cannot be saved: cannot write the new content: File too large\n");
  EXPECT_EQ(read(registry), before);
  EXPECT_EQ(stored(u"AlwaysConvert"), (std::pair<DWORD, std::vector<BYTE>>{REG_DWORD, {0, 0, 0, 0}}));
  EXPECT_EQ(stored(u"ConvertToFormat").first, 0u);
  EXPECT_EQ(stored(u"ConvertToBitrate").first, 0u);

  r = host({"--script", (folder / "ok.txt").string(), "configure"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "configure\tOK\n");
  expectAlwaysAt192Saved();
}

// The dialog's OK with each of its save's calls that write failing in turn (a full or failing disk), and
// media-host killed at each: the registry holds the three old settings or the three new ones, whole; a
// save that failed is said and the command fails; one that worked is OK.
TEST_F(MediaHostConversion, TheSettingsDialogsSaveWithEachWriteCallFailingOrKilledKeepsAllOrNone) {
  namespace ts = orv::testsupport;
  std::ofstream(folder / "cancel.txt") << "command 2\n";
  ASSERT_EQ(host({"--script", (folder / "cancel.txt").string(), "configure"}).code, 0);  // the host's own value
  setRegistry(u"AlwaysConvert", DWORD{0});
  writeAlwaysAt192(folder / "ok.txt");
  const std::string root = fs::canonical(folder / "root").string();
  const fs::path registry = folder / "root" / ".registry";
  const std::string before = read(registry);
  const std::vector<std::string> argv = {MEDIA_HOST, "--script", (folder / "ok.txt").string(), "configure"};
  const std::vector<std::string> env = {"DEVICE_ROOT=" + root, "ORV_HEADLESS=1"};
  const std::vector<std::string> calls = ts::writeCallsOf(ORV_WRITE_FAULT_PRELOAD, argv, env, root);
  ASSERT_FALSE(calls.empty());
  ts::WriteFault clean;
  clean.root = root;
  ts::forEachWriteFault(
      ts::writeFaultsButSizeLimit(), clean, calls, [&](const ts::WriteFault& fault, const std::string& where) {
        SCOPED_TRACE(where);
        std::ofstream(registry, std::ios::trunc) << before;
        const ts::FaultedRun run = ts::runWithWriteFault(ORV_WRITE_FAULT_PRELOAD, argv, env, fault);
        const auto always = stored(u"AlwaysConvert");
        const bool saved = always == std::pair<DWORD, std::vector<BYTE>>{REG_DWORD, {1, 0, 0, 0}};
        EXPECT_TRUE(saved || always == (std::pair<DWORD, std::vector<BYTE>>{REG_DWORD, {0, 0, 0, 0}})) << run.output;
        EXPECT_EQ(stored(u"ConvertToFormat").first, saved ? REG_SZ : 0u);
        EXPECT_EQ(stored(u"ConvertToBitrate").first, saved ? REG_DWORD : 0u);
        if (fault.kill) {
          EXPECT_TRUE(run.killed()) << run.output;
        } else if (saved) {
          EXPECT_EQ(run.exitCode(), 0) << run.output;
          EXPECT_EQ(run.output, "configure\tOK\n");
        } else {
          EXPECT_EQ(run.exitCode(), 1) << run.output;
          EXPECT_EQ(run.output.rfind("media-host: the settings were not saved: registry file \"", 0), 0u) << run.output;
        }
      });
}

// The settings dialog's labels mark the keys of the lists beside them ("&Format:", "Max &Quality:"): the
// mark is not drawn, so each label ends where its text without the "&" ends. The dialog (364 x 180 pixels)
// is centred on the 800 x 600 screen at 218, 210; the labels are at dialog units 13, 98 and 111, 98.
TEST_F(MediaHostEndToEnd, TheSettingsDialogsLabelsShowTheirTextsWithoutTheKeyMarks) {
  const std::string shot = (folder / "configure.png").string();
  std::ofstream(folder / "look.txt") << "screenshot " << shot << "\ncommand 2\n";
  Result r = host({"--script", (folder / "look.txt").string(), "configure"});
  ASSERT_EQ(r.code, 0) << r.err;
  int w = 0, h = 0;
  std::vector<std::uint32_t> rgb;
  std::string error;
  ASSERT_TRUE(orv::ui::readPng(shot, &w, &h, &rgb, &error)) << error;
  ASSERT_EQ(w, 800);
  // The last column with black ink in a label's row of text, from its left edge.
  auto lastInk = [&](int left, int top, int width) {
    int last = -1;
    for (int x = 0; x < width; ++x)
      for (int y = top; y < top + 10; ++y)
        if (rgb[static_cast<std::size_t>(y) * w + left + x] == 0) last = x;
    return last;
  };
  const int x = 218, y = 210 + 98 * 10 / 8;
  const struct {
    int left, width;
    std::string shown;
  } labels[] = {{x + 13 * 6 / 4, 32 * 6 / 4, "Format:"}, {x + 111 * 6 / 4, 52 * 6 / 4, "Max Quality:"}};
  for (const auto& label : labels) {
    SCOPED_TRACE(label.shown);
    // The colon, the last character, lies in the last of the shown text's 6-pixel cells.
    const int end = 6 * static_cast<int>(label.shown.size());
    const int last = lastInk(label.left, y, label.width);
    EXPECT_GE(last, end - 6);
    EXPECT_LT(last, end);
  }
}

// The pane's strip: the icon's colour and where its last text ends tell its state.
struct PaneShot {
  std::uint32_t icon = 0;
  int lastInk = -1;
};
PaneShot readPane(const std::string& png) {
  int w = 0, h = 0;
  std::vector<std::uint32_t> rgb;
  std::string error;
  PaneShot s;
  if (!orv::ui::readPng(png, &w, &h, &rgb, &error) || h != 40) return s;
  s.icon = rgb[static_cast<std::size_t>(19) * w + 13];  // inside the 16-pixel icon at 10, 12, off its mark
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y)
      if (rgb[static_cast<std::size_t>(y) * w + x] != 0xF8FCF8) s.lastInk = x;
  return s;
}

// Where a hint of the built-in font (6 pixels a character) ends: its left edge in dialog units.
int hintEnd(int leftUnits, const std::string& text) { return leftUnits * 6 / 4 + 6 * static_cast<int>(text.size()); }

TEST_F(MediaHostConversion, ThePaneShowsTheHandheldsState) {
  const std::string png = (folder / "pane.png").string();
  constexpr std::uint32_t kRed = 0xC82828, kGreen = 0x28A03C & 0xF8FCF8;
  Result r = host({"--wait", "300", "pane", "--png", png});
  ASSERT_EQ(r.code, 0) << r.err;
  PaneShot shot = readPane(png);
  EXPECT_EQ(shot.icon, kRed) << "disconnected";
  EXPECT_NEAR(shot.lastInk, hintEnd(74, "Connect handheld and verify Onvex is running on the device"), 6);

  startHandheld();
  r = host({"pane", "--png", png});
  ASSERT_EQ(r.code, 0) << r.err;
  shot = readPane(png);
  EXPECT_EQ(shot.icon, kGreen) << "connected";
  EXPECT_NEAR(shot.lastInk,
              hintEnd(62, "Choose 'Add Clips' to add songs, then 'Transfer' to move files to your handheld"), 6);
  stopHandheld();

  startHandheld({"--no-cards"});
  r = host({"--wait", "1000", "pane", "--png", png});
  ASSERT_EQ(r.code, 0) << r.err;
  shot = readPane(png);
  EXPECT_EQ(shot.icon, kGreen);
  EXPECT_NEAR(shot.lastInk, hintEnd(122, "Insert memory card"), 6);
}

// Cards are numbered from 1 everywhere: in what storages lists, in --storage, and in the handheld's
// folders (card N's tracks in cardN).
TEST_F(MediaHostEndToEnd, CardsHaveOneNumbering) {
  startHandheld({"--card", "7:First:1000000", "--card", "3:Second:2000000"});
  std::ofstream(folder / "s.mp3", std::ios::binary) << "song";
  Result r = host({"write", (folder / "s.mp3").string(), "--title", "T", "--artist", "A", "--storage", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read(folder / "handheld" / "card2" / "T-A.mp3"), "song");
  r = host({"storages"});
  EXPECT_EQ(r.out,
            "1\tFirst\tused=0\tfree=1000000\ttotal=1000000\titems=0\n"
            "2\tSecond\tused=4\tfree=1999996\ttotal=2000000\titems=1\n");
  EXPECT_EQ(host({"tracks", "--storage", "2"}).out, "name\tbytes\ttitle\nT-A.mp3\t4\n");
  EXPECT_EQ(host({"tracks", "--storage", "3"}).err, "media-host: the handheld has no card 3\n");
  r = host({"tracks", "--storage", "0"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "media-host: --storage takes a card's number from 1 to 65535, not \"0\"");
  EXPECT_EQ(stopHandheld(), 0);
}

// A second handheld on a socket another one answers on refuses, and the first goes on answering; a file
// that is no socket is never taken for one.
TEST_F(MediaHostEndToEnd, ASecondHandheldOnTheSameSocketRefuses) {
  std::ofstream(card() / "old.mp3", std::ios::binary) << "old bytes";
  startHandheld();
  const std::vector<std::string> second = {HANDHELD_SIM, "--folder", (folder / "other").string(), "--socket", socket};
  Result r = runProgram(second);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "handheld-sim: cannot listen on " + socket +
                       ": another handheld is listening on it (stop that one first, or give this one another "
                       "--socket)\n");
  EXPECT_EQ(host({"tracks"}).out, "name\tbytes\ttitle\nold.mp3\t9\n");
  EXPECT_EQ(stopHandheld(), 0);

  std::ofstream(socket) << "not a socket";
  r = runProgram(second);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "handheld-sim: cannot listen on " + socket + ": it exists and is not a socket\n");
  EXPECT_EQ(read(socket), "not a socket");
}

// One handheld serves a card folder. A second started on it by mistake (on a socket of its own) is refused
// in one line that names the folder, and touches nothing there: the first's write under way (its
// partial file, here while the first is stopped in the middle of it) goes on to its end. A write's partial
// file is its own: a file already at a name a partial file once had (every first write of a run took
// ".partial-00001000") is neither emptied nor taken for the track.
TEST_F(MediaHostEndToEnd, ASecondHandheldOnTheSameCardsIsRefusedAndTheFirstsWriteGoesOn) {
  startHandheld({"--stop-after", "8144"});
  std::ofstream(card() / ".partial-00001000", std::ios::binary) << "not this write's";
  std::string bytes(300000, '\0');
  std::mt19937 rng(7);
  for (char& c : bytes) c = static_cast<char>(rng());
  std::ofstream(folder / "big.mp3", std::ios::binary) << bytes;
  orv::testsupport::ProgramRun write(
      {MEDIA_HOST, "--socket", socket, "write", (folder / "big.mp3").string(), "--title", "Big", "--artist", "One"});
  int status = 0;
  ASSERT_EQ(waitpid(sim, &status, WUNTRACED), sim);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the handheld ended before its write: " << status;
  auto partials = [&] {
    std::map<std::string, std::string> found;
    for (const auto& e : fs::directory_iterator(card()))
      if (e.path().filename().string().rfind(".partial-", 0) == 0) found[e.path().filename().string()] = read(e.path());
    return found;
  };
  const std::map<std::string, std::string> during = partials();
  ASSERT_EQ(during.size(), 2u);
  for (const auto& [name, held] : during) {
    if (name != ".partial-00001000") {
      EXPECT_EQ(held, bytes.substr(0, 8144)) << name;
    }
  }

  const std::string other = (folder / "second.sock").string();
  Result r = runProgram({HANDHELD_SIM, "--folder", (folder / "handheld").string(), "--socket", other});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "handheld-sim: another handheld-sim serves the card folder " + card().string() +
                       " (stop that one first, or give this one another --folder)\n");
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(partials(), during);

  kill(sim, SIGCONT);
  status = write.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << write.output();
  EXPECT_EQ(write.output(), "wrote\tBig-One.mp3\t300000\n");
  EXPECT_EQ(read(card() / "Big-One.mp3"), bytes);
  EXPECT_EQ(read(card() / ".partial-00001000"), "not this write's");
  EXPECT_EQ(stopHandheld(), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(card()), fs::directory_iterator()), 2);
}

// A handheld killed in the middle of a write leaves its partial file in the card's folder; the next
// handheld on that folder takes it away as it starts, and only names a handheld gives its partial files:
// the user's files named like them (a word, letters where a handheld writes decimal numbers, too few
// digits) stay with their bytes.
TEST_F(MediaHostEndToEnd, TheNextHandheldClearsAKilledWritesPartialFileAndTheUsersFilesStay) {
  startHandheld({"--stop-after", "8144"});
  std::ofstream(folder / "big.mp3", std::ios::binary) << std::string(300000, 'b');
  orv::testsupport::ProgramRun write(
      {MEDIA_HOST, "--socket", socket, "write", (folder / "big.mp3").string(), "--title", "Big", "--artist", "One"});
  int status = 0;
  ASSERT_EQ(waitpid(sim, &status, WUNTRACED), sim);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the handheld ended before its write: " << status;
  kill(sim, SIGKILL);
  waitpid(sim, &status, 0);
  sim = -1;
  write.Wait();
  std::set<std::string> killed;
  for (const auto& e : fs::directory_iterator(card())) killed.insert(e.path().filename().string());
  ASSERT_EQ(killed.size(), 1u) << "the killed write's partial file";
  ASSERT_EQ(killed.begin()->rfind(".partial-", 0), 0u) << *killed.begin();
  const std::vector<std::string> users = {".partial-old", ".partial-cafe-1", ".partial-12",
                                          ".partial-bad", ".partial-12-",    ".partial-notes.txt"};
  for (const std::string& name : users) std::ofstream(card() / name) << "the user's " << name;

  startHandheld();
  EXPECT_EQ(stopHandheld(), 0);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(card())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>(users.begin(), users.end()));
  for (const std::string& name : users) EXPECT_EQ(read(card() / name), "the user's " + name) << name;
}

// A handheld that stops taking anything in the middle of a write (its program paused) holds the write up
// no longer than the plug-in gives a request without progress: the link then counts as lost, the run says
// so and ends, and the handheld, continued, keeps nothing of the write.
TEST_F(MediaHostEndToEnd, AHandheldThatStopsTakingAWriteHoldsItUpForALimitedTime) {
  startHandheld({"--stop-after", "8144"});
  std::ofstream(folder / "big.mp3", std::ios::binary) << std::string(3000000, 'b');
  orv::testsupport::ProgramRun write(
      {MEDIA_HOST, "--socket", socket, "write", (folder / "big.mp3").string(), "--title", "Big", "--artist", "One"});
  const int status = write.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << write.output();
  EXPECT_EQ(write.output(), "media-host: the handheld went away during the transfer; the track was not written\n");
  kill(sim, SIGCONT);
  EXPECT_EQ(stopHandheld(), 0);
  EXPECT_TRUE(fs::is_empty(card()));
}

// A track whose file becomes shorter or longer while it is written (a tag editor rewrites it, a download
// starts again) is told at once as changed, and the card keeps nothing of it. The plug-in sent the end of one
// that became shorter with fewer bytes than it announced, the handheld waited for the rest, and 20 s later the
// handheld was said to have stopped answering; it sent the bytes of one that grew past what it announced, and
// the handheld refused them as a card without room. The handheld stops once the write has brought its first
// two blocks, and the file is changed while it is stopped: the plug-in, held up by the connection, has read no
// more of the file than the connection holds (at most the system's buffer of a socket), far short of its end.
TEST_F(MediaHostEndToEnd, ATrackThatChangesWhileItIsWrittenIsToldAtOnceAndNothingIsKept) {
  std::size_t socketBuffer = 212992;
  std::ifstream("/proc/sys/net/core/wmem_default") >> socketBuffer;
  const std::size_t size = 4 * socketBuffer + (8u << 20);
  const fs::path track = folder / "changing.mp3";
  const struct Case {
    const char* what;
    std::size_t becomes;
  } cases[] = {{"shorter", size / 2}, {"longer", size + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(card());
    fs::create_directories(card());
    std::ofstream(card() / "old.mp3", std::ios::binary) << "old bytes";
    std::ofstream(track, std::ios::binary | std::ios::trunc) << std::string(size, 'c');
    startHandheld({"--stop-after", "8144"});
    orv::testsupport::ProgramRun write(
        {MEDIA_HOST, "--socket", socket, "write", track.string(), "--title", "Changing", "--artist", "File"});
    bool stopped = false;  // the handheld is this test's own child
    for (int i = 0; i < 6000 && !stopped && write.running(); ++i) {
      int status = 0;
      stopped = waitpid(sim, &status, WUNTRACED | WNOHANG) == sim && WIFSTOPPED(status);
      if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(stopped) << write.output();
    fs::resize_file(track, c.becomes);
    kill(sim, SIGCONT);
    const int status = write.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(write.output(), "media-host: " + track.string() + " changed while it was written; nothing was kept\n");
    EXPECT_EQ(stopHandheld(), 0) << "the handheld found a fault in a message";
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(card())) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"old.mp3"});
  }
}

// A connection made to the handheld on `socket` by another program (the test), with the greeting of a
// plug-in, once the handheld has answered it (it is then the one served); closed when it goes.
class OtherConnection {
 public:
  explicit OtherConnection(const std::string& socket) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    const std::string greeting = "Tolvanexor Windows Plugin 1.0~SendStorages~";
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(fd_, greeting.data(), greeting.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(greeting.size()))
      return;
    std::string got;
    char buffer[512];
    ssize_t n;
    while (got.find("StorageList") == std::string::npos && (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0)
      got.append(buffer, static_cast<std::size_t>(n));
    served_ = got.find("StorageList") != std::string::npos;
  }
  ~OtherConnection() { close(); }
  bool served() const { return served_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  bool served_ = false;
};

// Whether a process holds a connected Unix socket (its port to the handheld, say): one it has only made
// is not connected yet.
bool holdsAConnection(pid_t pid) {
  std::set<std::string> held;  // the inode numbers of its sockets
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (target.rfind("socket:[", 0) == 0) held.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream sockets("/proc/net/unix");
  std::string line;
  std::getline(sockets, line);  // the heading: Num RefCount Protocol Flags Type St Inode Path
  while (std::getline(sockets, line)) {
    std::istringstream fields(line);
    std::string num, refCount, protocol, flags, type, state, inode;
    if (fields >> num >> refCount >> protocol >> flags >> type >> state >> inode && state == "03" && held.count(inode))
      return true;
  }
  return false;
}

// A handheld busy with another connection (another host's, with a write under way, say) is said to be
// busy, naming the process it serves, once the time waited for it has passed; within --wait it is waited
// for, and served once the other connection ends. Nothing is said to have answered that did not.
TEST_F(MediaHostEndToEnd, AHandheldBusyWithAnotherConnectionIsWaitedForOrSaidToBeBusy) {
  std::ofstream(card() / "old.mp3", std::ios::binary) << "old bytes";
  startHandheld();
  OtherConnection other(socket);
  ASSERT_TRUE(other.served());
  Result r = host({"--wait", "1000", "tracks"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "media-host: the handheld on " + socket + " is busy with another connection (process " +
                       std::to_string(getpid()) +
                       "): it did not take this one within 1000 ms; try again once that one has ended, or wait "
                       "longer with --wait\n");

  orv::testsupport::ProgramRun waiting({MEDIA_HOST, "--socket", socket, "--wait", "600000", "tracks"});
  const auto connected = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waiting.running() && !holdsAConnection(waiting.pid()) && std::chrono::steady_clock::now() < connected)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  other.close();
  const int status = waiting.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << waiting.output();
  EXPECT_EQ(waiting.output(), "name\tbytes\ttitle\nold.mp3\t9\n");
  EXPECT_EQ(stopHandheld(), 0);
}

// A handheld busy with a connection of a process of another pid namespace than media-host's (media-host in a
// sandbox, where the handheld's numbers name other processes or none; the handheld in one, which sees no
// process outside it): it is said to be busy, and no number is named that media-host has no process by.
TEST_F(MediaHostEndToEnd, AHandheldBusyWithAProcessOfAnotherPidNamespaceNamesNoNumberOfIt) {
  if (geteuid() != 0 || runProgram({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/bin/true"}).code != 0)
    GTEST_SKIP() << "needs pid namespaces (unshare, as root)";
  const std::vector<std::string> sandbox = {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "--kill-child"};
  const std::string busy = "media-host: the handheld on " + socket +
                           " is busy with another connection (a process of another pid namespace): it did not take "
                           "this one within 1000 ms; try again once that one has ended, or wait longer with --wait\n";
  {
    SCOPED_TRACE("media-host in a sandbox");
    startHandheld();
    OtherConnection other(socket);
    ASSERT_TRUE(other.served());
    std::vector<std::string> line = sandbox;
    line.insert(line.end(), {MEDIA_HOST, "--socket", socket, "--wait", "1000", "tracks"});
    const Result r = runProgram(line);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, busy);
    EXPECT_EQ(stopHandheld(), 0);
  }
  {
    SCOPED_TRACE("the handheld in a sandbox");
    std::vector<std::string> line = sandbox;
    line.insert(line.end(), {HANDHELD_SIM, "--folder", (folder / "handheld").string(), "--socket", socket, "--card",
                             "1:SD Card:64000000"});
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t sandboxed = spawn(line, out[1], -1, true);
    close(out[1]);
    ASSERT_GT(sandboxed, 0);
    EXPECT_EQ(readUntilLine(out[0], "handheld-sim: listening on " + socket + "\n"),
              "handheld-sim: listening on " + socket + "\n");
    close(out[0]);
    {
      OtherConnection other(socket);
      EXPECT_TRUE(other.served());
      const Result r = host({"--wait", "1000", "tracks"});
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, busy);
    }
    kill(sandboxed, SIGKILL);  // the sandbox ends with it
    waitpid(sandboxed, nullptr, 0);
  }
}

// The processor time a process has used so far, in seconds.
double processorSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)  // fields 14 and 15: utime, stime
    if (i >= 14) ticks += std::strtoull(field.c_str(), nullptr, 10);
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A handheld that cannot take a connection (its descriptors used up) says so once, keeps no processor busy
// while connections wait for it, nor once the programs that made them have gone, and takes connections
// again as soon as it can. A host meanwhile is told that the handheld takes no connection, never that it
// answered.
TEST_F(MediaHostEndToEnd, AHandheldOutOfDescriptorsSaysSoOnceWaitsIdleAndServesAgain) {
  std::ofstream(card() / "old.mp3", std::ios::binary) << "old bytes";
  FILE* simErr = std::tmpfile();
  ASSERT_NE(simErr, nullptr);
  startHandheld({}, fileno(simErr));
  // No descriptor is left to the handheld: its limit becomes the lowest number it has free.
  std::set<int> open;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(sim) + "/fd"))
    open.insert(std::stoi(e.path().filename().string()));
  int lowestFree = 0;
  while (open.count(lowestFree)) ++lowestFree;
  rlimit previous{};
  ASSERT_EQ(prlimit(sim, RLIMIT_NOFILE, nullptr, &previous), 0);
  const rlimit none{static_cast<rlim_t>(lowestFree), previous.rlim_max};
  ASSERT_EQ(prlimit(sim, RLIMIT_NOFILE, &none, nullptr), 0);

  const double before = processorSeconds(sim);
  const auto started = std::chrono::steady_clock::now();
  // The second run while the first's connections still wait, their program gone.
  for (int run = 1; run <= 2; ++run) {
    Result r = host({"--wait", "200", "tracks"});
    EXPECT_EQ(r.code, 1) << run;
    EXPECT_EQ(r.out, "") << run;
    EXPECT_EQ(r.err, "media-host: the handheld on " + socket +
                         " takes no connection: it did not take this one within 200 ms, nor answer within 5000 ms who "
                         "it serves\n")
        << run;
  }
  // A handheld that keeps trying without a pause spends the time the runs took on a processor; one that
  // waits spends next to nothing, however busy the machine.
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(processorSeconds(sim) - before, 0.2 + took / 4)
      << "the handheld kept a processor busy for " << took << " s";

  ASSERT_EQ(prlimit(sim, RLIMIT_NOFILE, &previous, nullptr), 0);
  Result r = host({"tracks"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "name\tbytes\ttitle\nold.mp3\t9\n");
  EXPECT_EQ(stopHandheld(), 0);
  const std::string said = readAndClose(simErr);
  EXPECT_EQ(said, "handheld-sim: cannot take a connection on " + socket +
                      ": Too many open files (its descriptors are used up); it tries again every 500 ms\n"
                      "handheld-sim: takes connections on " +
                      socket + " again\n");
}

// A card folder the handheld cannot read while it serves (its descriptors used up, the folder gone) is
// never shown as an empty card: the handheld says why on its standard error, once for each cause, and ends
// the connection, which media-host says; once the folder can be read again its tracks are listed.
TEST_F(MediaHostEndToEnd, ACardFolderTheHandheldCannotReadIsNeverShownEmpty) {
  std::ofstream(card() / "old.mp3", std::ios::binary) << "old bytes";
  const fs::path gone = folder / "handheld" / "card1-gone";
  rlimit previous{};
  const struct Case {
    const char* what;
    std::function<void()> take, giveBack;
    std::string cause;
  } cases[] = {
      {"its descriptors used up",
       [&] {
         // One descriptor is left to the handheld, which the connection takes.
         std::set<int> open;
         for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(sim) + "/fd"))
           open.insert(std::stoi(e.path().filename().string()));
         int lowestFree = 0;
         while (open.count(lowestFree)) ++lowestFree;
         ASSERT_EQ(prlimit(sim, RLIMIT_NOFILE, nullptr, &previous), 0);
         const rlimit one{static_cast<rlim_t>(lowestFree + 1), previous.rlim_max};
         ASSERT_EQ(prlimit(sim, RLIMIT_NOFILE, &one, nullptr), 0);
       },
       [&] { ASSERT_EQ(prlimit(sim, RLIMIT_NOFILE, &previous, nullptr), 0); }, "Too many open files"},
      {"its folder gone", [&] { fs::rename(card(), gone); }, [&] { fs::rename(gone, card()); },
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FILE* simErr = std::tmpfile();
    ASSERT_NE(simErr, nullptr);
    startHandheld({}, fileno(simErr));
    ASSERT_FALSE(HasFatalFailure());
    c.take();
    ASSERT_FALSE(HasFatalFailure());
    for (int run = 1; run <= 2; ++run) {
      Result r = host({"tracks"});
      EXPECT_EQ(r.code, 1) << run;
      EXPECT_EQ(r.out, "") << run;
      EXPECT_EQ(r.err, "media-host: the handheld on " + socket + " answered and then closed the connection\n") << run;
    }
    c.giveBack();
    ASSERT_FALSE(HasFatalFailure());
    Result r = host({"tracks"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "name\tbytes\ttitle\nold.mp3\t9\n");
    EXPECT_EQ(stopHandheld(), 0);
    const std::string said = readAndClose(simErr);
    EXPECT_EQ(said, "handheld-sim: the card folder " + card().string() + " cannot be read: " + c.cause +
                        "; its tracks and room are not known, so its listing ends the connection and a write or "
                        "delete on it is refused\n");
  }
}

// A card folder the handheld cannot make or open is an error of its start, in one line that names the
// folder and the cause, where it served the card and refused every write to it without a word.
TEST_F(MediaHostEndToEnd, ACardFolderTheHandheldCannotOpenIsAnErrorOfItsStart) {
  // Root opens any folder: the handheld runs as another user then.
  const bool root = ::geteuid() == 0;
  const fs::path cards = folder / "handheld", readOnly = folder / "read-only";
  const struct Case {
    const char* what;
    fs::path cards;  // the handheld's --folder
    std::function<void()> plant, clear;
    std::string said;
  } cases[] = {
      {"a file where the folder is", cards,
       [&] {
         fs::remove(cards / "card1");
         std::ofstream(cards / "card1") << "no folder";
       },
       [&] {
         fs::remove(cards / "card1");
         fs::create_directory(cards / "card1");
       },
       "cannot be opened: Not a directory"},
      {"a folder closed to the user", cards, [&] { fs::permissions(cards / "card1", fs::perms::none); },
       [&] { fs::permissions(cards / "card1", fs::perms::owner_all); }, "cannot be opened: Permission denied"},
      {"a folder that cannot be made", readOnly,
       [&] {
         fs::create_directories(readOnly);
         fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
       },
       [&] { fs::permissions(readOnly, fs::perms::owner_all); }, "cannot be made: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    const uid_t uid = orv::testsupport::FreeUid();
    orv::testsupport::ProgramRun run(
        {HANDHELD_SIM, "--folder", c.cards.string(), "--socket", socket, "--card", "1:SD Card:64000000"}, {},
        [uid, root] {
          if (root) orv::testsupport::BecomeUserWithThreads(uid, 4096);
        });
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << run.output();
    EXPECT_EQ(run.output(), "handheld-sim: the card folder " + (c.cards / "card1").string() + " " + c.said + "\n");
    EXPECT_FALSE(fs::exists(socket));
    c.clear();
  }
}

// Cards of 2 GiB and more are ordinary cards: their sizes are the handheld's unsigned 32-bit numbers.
TEST_F(MediaHostEndToEnd, CardsOfTwoGigabytesAndMoreAreOrdinaryCards) {
  std::ofstream(folder / "s.mp3", std::ios::binary) << std::string(5000, 's');
  for (const char* total : {"2147483648", "3000000000", "4294967295"}) {
    fs::remove_all(card());
    startHandheld({"--card", std::string("1:Big:") + total});
    Result r = host({"write", (folder / "s.mp3").string(), "--title", "A", "--artist", "B"});
    EXPECT_EQ(r.code, 0) << total << ": " << r.err;
    EXPECT_EQ(r.out, "wrote\tA-B.mp3\t5000\n") << total;
    r = host({"storages"});
    const std::string free = std::to_string(std::stoull(total) - 5000);
    EXPECT_EQ(r.out, std::string("1\tBig\tused=5000\tfree=") + free + "\ttotal=" + total + "\titems=1\n") << total;
    EXPECT_EQ(stopHandheld(), 0) << total;
  }
  // A size the protocol cannot carry is refused, not cut to what fits.
  Result r = runProgram(
      {HANDHELD_SIM, "--folder", (folder / "handheld").string(), "--socket", socket, "--card", "1:Huge:5000000000"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "handheld-sim: --card takes TOTALBYTES from 0 to 4294967295 (what the protocol can carry), not 5000000000");
  EXPECT_FALSE(fs::exists(socket));
}

// A handheld that goes away after it listed its cards, while the track is converted and given its title in
// TMPDIR, is told as gone: never as a card named "Card" without room, which is the empty card the plug-in
// shows for no handheld, on the first card or another.
TEST_F(MediaHostConversion, AHandheldGoneWhileTheTrackIsMadeReadyIsToldAsGone) {
  const fs::path tmp = folder / "tmp", bin = folder / "bin", started = folder / "started", go = folder / "go";
  fs::create_directories(tmp);
  fs::create_directories(bin);
  // The encoder, once it has said that it runs, waits for the test to let it go on.
  std::ofstream(bin / "lame") << "#!/bin/sh\ntouch '" << started.string() << "'\nwhile [ ! -e '" << go.string()
                              << "' ]; do sleep 0.01; done\nexec /usr/bin/lame \"$@\"\n";
  fs::permissions(bin / "lame", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  for (const std::string storage : {"1", "2"}) {
    SCOPED_TRACE("card " + storage);
    fs::remove(started);
    fs::remove(go);
    startHandheld({"--card", "1:SD Card:1000000000", "--card", "2:Music:2000000000"});
    orv::testsupport::ProgramRun run({MEDIA_HOST, "--socket", socket, "write", (folder / "tone.wav").string(),
                                      "--title", "Wave", "--artist", "Sine", "--storage", storage},
                                     {"PATH=" + bin.string() + ":" + (path ? path : ""), "TMPDIR=" + tmp.string()});
    for (int i = 0; i < 6000 && !fs::exists(started) && run.running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(started)) << run.output();
    kill(sim, SIGKILL);
    waitpid(sim, nullptr, 0);
    sim = -1;
    // Once the plug-in has seen the handheld go (its connection closed), the track is made and sent.
    for (int i = 0; i < 6000 && holdsAConnection(run.pid()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ofstream{go};
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << run.output();
    // A conversion that lasts a second is told too.
    std::string said = run.output();
    if (said.rfind("media-host: lame is converting", 0) == 0) said.erase(0, said.find('\n') + 1);
    EXPECT_EQ(said,
              "media-host: the handheld went away before the transfer; the track was not written\n"
              "converted\tWAV 1411200\tMP3 128000\n");
    EXPECT_TRUE(fs::is_empty(tmp)) << "the run's files are removed";
  }
  EXPECT_TRUE(fs::is_empty(card()));
}

// A track whose file cannot be read partway (a bad block, a pulled USB stick: every read that reaches a
// place fails) is said to be so with its cause, wherever it is read: by the plug-in as it sends the track
// (a WAV the handheld takes as it is), by the host as it reads its format, by lame as it converts it. The
// card is left as it was. The plug-in's failed read was said to be a track the handheld refused, one that
// "may have no room for it or already hold a track of that name"; lame converted what came before the bad
// place, and the track was written short, as if whole.
TEST_F(MediaHostConversion, ATrackThatCannotBeReadIsToldWithItsCauseAndTheCardIsLeftAsItWas) {
  std::string noise(30000, '\0');
  std::mt19937 rng(7);
  for (char& c : noise) c = static_cast<char>(rng());
  std::ofstream(folder / "noise.mp3", std::ios::binary) << noise;
  const std::string sent = "; nothing was written\n", unsent = "; nothing was sent\n";
  const struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> args;  // after the file
    bool takesWav;                  // the handheld takes a WAV as it is
    unsigned long long offset;
    int error;
    std::string end;  // of what is said
  } cases[] = {
      {"a WAV sent as it is", "tone.wav", {"--title", "W", "--artist", "A"}, true, 100000, EIO, sent},
      {"a WAV sent as it is, on a disk gone", "tone.wav", {}, true, 300000, ENOTCONN, sent},
      {"a WAV whose format cannot be read", "tone.wav", {}, true, 0, EIO, unsent},
      {"an MP3 whose format cannot be read", "noise.mp3", {"--title", "N", "--artist", "A"}, false, 10000, EIO, unsent},
      {"an MP3 given its title", "tone192.mp3", {"--title", "T", "--artist", "A"}, false, 20000, EIO, unsent},
      {"a WAV converted to MP3", "tone.wav", {"--title", "W", "--artist", "A"}, false, 100000, EIO, unsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setRegistry(u"SupportedFormats", DWORD{c.takesWav ? 2u : 0u});
    setRegistry(u"SupportedFormat0", u"MP3:128000, 320000, 256000, 192000, 128000");
    setRegistry(u"SupportedFormat1", u"WAV:1411200, 1411200");
    fs::remove_all(card());
    fs::create_directories(card());
    std::ofstream(card() / "old.mp3", std::ios::binary) << "old bytes";
    startHandheld();
    const std::string file = (folder / c.file).string();
    std::vector<std::string> argv = {MEDIA_HOST, "--socket", socket, "write", file};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::vector<std::string> env = orv::testsupport::preloading(ORV_READ_FAULT_PRELOAD);
    for (const std::string& e : orv::testsupport::readFaultEnvironment({file, c.offset, c.error})) env.push_back(e);
    orv::testsupport::ProgramRun run(argv, env);
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(run.output(), "media-host: " + file + " could not be read: " + std::strerror(c.error) + c.end);
    EXPECT_EQ(stopHandheld(), 0) << "the handheld found a fault in a message";
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(card())) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"old.mp3"});
    EXPECT_EQ(read(card() / "old.mp3"), "old bytes");
  }
}

// The title column shows the title the handheld shows for a track (the one its tags give it) where that
// is not its name. An MP3 goes with the title and artist it is written with in its tag (the file written
// stays as it was, and so does its audio on the card), so the title written is the title shown; such a
// track is deleted by that title too.
TEST_F(MediaHostConversion, TracksShowTheTitleTheyWereWrittenWith) {
  ASSERT_EQ(runProgram({"/usr/bin/lame", "--quiet", "--tt", "Old Title", "--ta", "Old Band",
                        (folder / "tone.wav").string(), (folder / "tagged.mp3").string()})
                .code,
            0);
  const std::string untagged = read(folder / "tone192.mp3"), tagged = read(folder / "tagged.mp3");
  startHandheld();
  struct Case {
    std::vector<std::string> args;
    std::string name, title;
  } cases[] = {
      {{"tone192.mp3", "--title", "AC/DC: Live?", "--artist", "Band"}, "ACDC Live-Band.mp3", "AC/DC: Live?"},
      {{"tagged.mp3", "--title", "M\u00fasica", "--artist", "Band"}, "M\u00fasica-Band.mp3", "M\u00fasica"},
      {{"tagged.mp3", "--artist", "New Band"}, "Unknown Title-New Band.mp3", "Old Title"},  // its own title
      {{"tone192.mp3"}, "Unknown Title-Unknown Artist.mp3", ""},  // no track described: sent as it is
  };
  std::string listed = "name\tbytes\ttitle\n";
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = read(folder / c.args[0]);
    c.args[0] = (folder / c.args[0]).string();
    c.args.insert(c.args.begin(), "write");
    Result r = host(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string stored = read(card() / c.name);
    EXPECT_EQ(r.out, "wrote\t" + c.name + "\t" + std::to_string(stored.size()) + "\n");
    EXPECT_EQ(audioOf(stored), audioOf(source));
    if (c.title.empty()) {
      EXPECT_EQ(stored, source);
    }
    listed += c.name + "\t" + std::to_string(stored.size()) + (c.title.empty() ? "" : "\t" + c.title) + "\n";
  }
  EXPECT_EQ(read(folder / "tone192.mp3"), untagged);
  EXPECT_EQ(read(folder / "tagged.mp3"), tagged);
  EXPECT_EQ(host({"tracks"}).out, listed);
  stopHandheld();
  startHandheld();  // read from the card afresh, as listed
  EXPECT_EQ(host({"tracks"}).out, listed);
  EXPECT_EQ(host({"delete", "AC/DC: Live?"}).out, "deleted\tACDC Live-Band.mp3\n");
  EXPECT_EQ(stopHandheld(), 0);
}

// A title or artist that is no UTF-8 (typed in a terminal of another code page, taken from an older tag) is
// read as Windows-1252, the handheld's text, and said so once on standard error with the bytes it was given:
// the track is named, tagged and shown with it, where it became "Unknown Title" without a word.
TEST_F(MediaHostConversion, ATitleOrArtistThatIsNoUtf8IsReadAsWindows1252AndSaidSo) {
  startHandheld();
  const struct {
    std::vector<std::string> given;  // after the file
    std::string name, title, said;
  } cases[] = {
      {{"--title", "Caf\xe9", "--artist", "Band"},
       "Caf\u00e9-Band.mp3",
       "Caf\u00e9",
       "media-host: the title \"Caf\\xE9\" is no UTF-8: it is read as Windows-1252, \"Caf\u00e9\"\n"},
      {{"--title", "Song", "--artist",
        "\x93"
        "Die \xc4rzte\x94"},
       "Song-\u201cDie \u00c4rzte\u201d.mp3",
       "Song",
       "media-host: the artist \"\\x93Die \\xC4rzte\\x94\" is no UTF-8: it is read as Windows-1252, "
       "\"\u201cDie \u00c4rzte\u201d\"\n"},
      // UTF-8 and Latin-1 in one title.
      {{"--title", "Na\xefve \u00e9t\u00e9", "--artist",
        "\xc9"
        "cole"},
       "Na\u00efve \u00e9t\u00e9-\u00c9cole.mp3",
       "Na\u00efve \u00e9t\u00e9",
       "media-host: the title \"Na\\xEFve \u00e9t\u00e9\" is no UTF-8: it is read as Windows-1252, \"Na\u00efve "
       "\u00e9t\u00e9\"\nmedia-host: the artist \"\\xC9cole\" is no UTF-8: it is read as Windows-1252, "
       "\"\u00c9cole\"\n"},
  };
  std::vector<std::string> lines;  // of the listing
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"write", (folder / "tone192.mp3").string()};
    args.insert(args.end(), c.given.begin(), c.given.end());
    Result r = host(args);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string stored = read(card() / c.name);
    EXPECT_EQ(r.out, "wrote\t" + c.name + "\t" + std::to_string(stored.size()) + "\n");
    EXPECT_EQ(r.err, c.said);
    lines.push_back(c.name + "\t" + std::to_string(stored.size()) + "\t" + c.title + "\n");
  }
  const std::string tracks = host({"tracks"}).out;
  for (const std::string& line : lines) EXPECT_NE(tracks.find(line), std::string::npos) << line << tracks;
  EXPECT_EQ(stopHandheld(), 0);
}

// A title longer than the plug-in takes of it (259 bytes of UTF-8) names the track by as much of it as the
// plug-in takes, whole characters, and that is said; the track's tag keeps it whole, and the handheld shows
// the track by it (which the host's record of the track holds as far as its 259 bytes go). Where the title had a
// character cut in two at that length, the track was written as "Unknown Title" without a word. A name longer than
// the card's folder holds (130 "é" give one of 267 bytes there, as 129 "é" always did, where it was refused) is
// kept under that name shortened to the whole characters that fit before its extension, numbered where the card
// holds a track of it: the track is written, "wrote" names it as the card holds it, and the shortening is said.
// Such a track is deleted by the name the card shows, and stays through a renaming of the card. A title that the
// plug-in takes whole can give such a name too (84 "‘", three bytes each in the card's folder), which was refused
// as a name no file of the card can have, and before that at its end as if the card had no room.
TEST_F(MediaHostConversion, ATitleLongerThanThePluginTakesNamesTheTrackByWhatItTakesAndIsSaid) {
  FILE* simErr = std::tmpfile();
  ASSERT_NE(simErr, nullptr);
  startHandheld({}, fileno(simErr));
  auto times = [](int n, const std::string& what) {
    std::string out;
    for (int i = 0; i < n; ++i) out += what;
    return out;
  };
  const std::string accents = times(130, "\u00e9");
  const std::string marks = times(65, "?O\u00f9");  // the "?" a name does not keep; cut in the last "ù"
  const std::string markedName = times(64, "O\u00f9") + "O-Band.mp3";
  const std::string sentName = times(129, "\u00e9") + "-Band.mp3";
  const std::string quotes = times(84, "\u2018");  // U+2018, the handheld's 0x91: a name keeps it
  // What is said of a title longer than the plug-in takes, whose first `characters` it takes.
  auto cutSaid = [](const std::string& title, int characters) {
    return "media-host: the title \"" + title + "\" takes " + std::to_string(title.size()) +
           " bytes, more than the 259 the plug-in takes of it: the track's name is made from its first " +
           std::to_string(characters) + " characters (its tag keeps it whole)\n";
  };
  const std::string titleSaid = cutSaid(accents, 129);
  const std::string shortened = "media-host: the name \"" + sentName +
                                "\" is longer than a name on \"SD Card\" holds: the card holds the track as \"";
  const struct {
    std::string title, name, said;
  } cases[] = {
      {accents, times(125, "\u00e9") + ".mp3",
       titleSaid + shortened + times(125, "\u00e9") + ".mp3\", its first 125 characters and its extension\n"},
      {marks, markedName, cutSaid(marks, 194)},
      // Another title whose name is shortened to the same: the card holds a track of that name. (The same title
      // again is the same track, refused: ASyncRunAgainWritesNoTrackTwice.)
      {accents + "x", times(123, "\u00e9") + " (2).mp3",
       cutSaid(accents + "x", 129) + shortened + times(123, "\u00e9") +
           " (2).mp3\", its first 123 characters, numbered as the card holds a track of them, and its extension\n"},
      {quotes, quotes.substr(0, 83 * 3) + ".mp3",
       "media-host: the name \"" + quotes +
           "-Band.mp3\" is longer than a name on \"SD Card\" holds: the card holds "
           "the track as \"" +
           quotes.substr(0, 83 * 3) + ".mp3\", its first 83 characters and its extension\n"},
  };
  std::set<std::string> listed;  // the card lists its tracks by name
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = host({"write", (folder / "tone192.mp3").string(), "--title", c.title, "--artist", "Band"});
    EXPECT_EQ(r.err, c.said);
    EXPECT_EQ(r.code, 0);
    EXPECT_LE(c.name.size(), 255u) << "a name the card's folder holds";
    const std::string stored = read(card() / c.name);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(r.out, "wrote\t" + c.name + "\t" + std::to_string(stored.size()) + "\n");
    // The host's record of a track holds 259 bytes of its title: whole characters.
    std::size_t shown = std::min<std::size_t>(259, c.title.size());
    while (shown < c.title.size() && (static_cast<unsigned char>(c.title[shown]) & 0xC0) == 0x80) --shown;
    listed.insert(c.name + "\t" + std::to_string(stored.size()) + "\t" + c.title.substr(0, shown) + "\n");
  }
  auto tracks = [&] {
    std::istringstream out(host({"tracks"}).out);
    std::set<std::string> lines;
    for (std::string line; std::getline(out, line);)
      if (line != "name\tbytes\ttitle") lines.insert(line + "\n");
    return lines;
  };
  EXPECT_EQ(tracks(), listed);
  EXPECT_EQ(host({"rename-card", "Music"}).out, "renamed\tMusic\n");
  EXPECT_EQ(tracks(), listed);
  // By its name, and by its name without its extension, as the card shows them.
  EXPECT_EQ(host({"delete", cases[0].name}).out, "deleted\t" + cases[0].name + "\n");
  EXPECT_EQ(host({"delete", times(123, "\u00e9") + " (2)"}).out, "deleted\t" + cases[2].name + "\n");
  EXPECT_FALSE(fs::exists(card() / cases[0].name));
  EXPECT_FALSE(fs::exists(card() / cases[2].name));
  std::erase_if(listed, [&](const std::string& line) {
    return line.rfind(cases[0].name + "\t", 0) == 0 || line.rfind(cases[2].name + "\t", 0) == 0;
  });
  EXPECT_EQ(tracks(), listed);
  EXPECT_EQ(stopHandheld(), 0);
  // The handheld says so too, naming what the card's folder holds.
  const std::string kept =
      "\" takes 267 bytes in the card's folder, more than the 255 a file name there holds: the "
      "track is kept on \"SD Card\" as \"";
  EXPECT_EQ(readAndClose(simErr), "handheld-sim: the name \"" + sentName + kept + cases[0].name + "\"\n" +
                                      "handheld-sim: the name \"" + sentName + kept + cases[2].name + "\"\n" +
                                      "handheld-sim: the name \"" + quotes +
                                      "-Band.mp3\" takes 261 bytes in the card's folder, more than the 255 a file "
                                      "name there holds: the track is kept on \"SD Card\" as \"" +
                                      cases[3].name + "\"\n");
}

// Two tracks whose titles the handheld's text (Windows-1252) cannot hold, Cyrillic titles of six letters each:
// both are written, each under a name of its own ("_" for each letter, the second numbered), where the second
// was refused as a track "with this title and artist" the card already held; the handheld shows each by its
// name, never by the title "??????" both shared. Each is told, and a delete by such a title says why no track
// has it.
TEST_F(MediaHostConversion, TitlesTheHandheldCannotHoldAreWrittenApartAndTold) {
  startHandheld();
  const std::string moscow = "\u041c\u043e\u0441\u043a\u0432\u0430", berlin = "\u0411\u0435\u0440\u043b\u0438\u043d";
  const struct {
    std::string title, name, missing;
  } cases[] = {{moscow, "______-A.mp3", "\u041c"}, {berlin, "______-A (2).mp3", "\u0411"}};
  std::set<std::string> lines;  // the card lists its tracks by name
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = host({"write", (folder / "tone192.mp3").string(), "--title", c.title, "--artist", "A"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string stored = read(card() / c.name);
    EXPECT_EQ(r.out, "wrote\t" + c.name + "\t" + std::to_string(stored.size()) + "\n");
    EXPECT_EQ(r.err, "media-host: the handheld's text (Windows-1252) cannot hold \"" + c.missing +
                         "\" of the title \"" + c.title +
                         "\": the track's name has \"_\" for it (numbered where the card has that name), and the "
                         "handheld shows the track by its name\n");
    lines.insert(c.name + "\t" + std::to_string(stored.size()) + "\n");
  }
  std::string listed = "name\tbytes\ttitle\n";
  for (const std::string& line : lines) listed += line;
  EXPECT_EQ(host({"tracks"}).out, listed);
  Result r = host({"delete", moscow});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "media-host: no track named \"" + moscow +
                       "\" on \"SD Card\": the handheld's text (Windows-1252) cannot hold \"\u041c\", so no name or "
                       "title on it holds it; name the track as `tracks` lists it\n");
  EXPECT_EQ(host({"delete", "______-A (2).mp3"}).out, "deleted\t______-A (2).mp3\n");
  EXPECT_EQ(stopHandheld(), 0);
}

// Every row of a listing holds one thing, whatever the texts from outside in it hold: a title from a track's tag,
// a file's name on the card, a card's name and the name it is renamed to, a path, a title and an artist given on
// the command line, an option the handheld does not know. Each control character is shown escaped where it broke the
// line or the row's fields (a title "Real\nFake-Track.mp3\t999999" listed a second track of 999999 bytes that no card
// holds); a track is deleted by its name as the listing shows it. What the programs say of them on standard error is a
// line each too.
TEST_F(MediaHostConversion, EveryRowOfAListingHoldsOneThingWhateverItsTextsHold) {
  const struct {
    std::string raw, shown;
  } controls[] = {{"\n", "\\n"}, {"\r", "\\r"}, {"\t", "\\t"}, {"\x01", "\\x01"}, {"\x1b", "\\x1B"}, {"\x7f", "\\x7F"}};
  const std::string tone = (folder / "tone192.mp3").string();
  auto eachLine = [](const std::string& text, const std::string& prefix) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  };
  for (const auto& [c, e] : controls) {
    SCOPED_TRACE(e);
    fs::remove_all(folder / "handheld");
    fs::create_directories(card());
    std::ofstream(card() / ("by" + c + "hand.mp3"), std::ios::binary) << "by hand";
    FILE* simErr = std::tmpfile();
    ASSERT_NE(simErr, nullptr);
    startHandheld({"--card", "1:SD" + c + "Card:64000000"}, fileno(simErr));
    Result r = host({"write", tone, "--title", "Real" + c + "Fake-Track.mp3\t999999", "--artist", "Band"});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string name = "RealFake-Trackmp3999999-Band.mp3", bytes = std::to_string(fs::file_size(card() / name));
    EXPECT_EQ(r.out, "wrote\t" + name + "\t" + bytes + "\n");
    r = host({"tracks"});
    EXPECT_EQ(r.out, "name\tbytes\ttitle\n" + name + "\t" + bytes + "\tReal" + e + "Fake-Track.mp3\\t999999\nby" + e +
                         "hand.mp3\t7\n");
    r = host({"storages"});
    EXPECT_EQ(r.out, "1\tSD" + e + "Card\tused=" + std::to_string(7 + std::stoul(bytes)) +
                         "\tfree=" + std::to_string(64000000 - 7 - std::stoul(bytes)) + "\ttotal=64000000\titems=2\n");
    r = host({"rename-card", "Mu" + c + "sic"});
    EXPECT_EQ(r.out, "renamed\tMu" + e + "sic\n");
    EXPECT_EQ(host({"delete", "by" + e + "hand.mp3"}).out, "deleted\tby" + e + "hand.mp3\n");
    // Lines of its own naming them.
    const std::string nowhere = (folder / ("no" + c + "where.mp3")).string();
    r = host({"write", nowhere});
    EXPECT_EQ(r.err, "media-host: no such file: " + (folder / ("no" + e + "where.mp3")).string() + "\n");
    r = host({"write", tone, "--title", "\u0411" + c, "--artist", "Band"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "media-host: the handheld's text (Windows-1252) cannot hold \"\u0411\" of the title \"\u0411" + e +
                         "\": the track's name has \"_\" for it (numbered where the card has that name), and the "
                         "handheld shows the track by its name\n");
    r = host({"write", tone, "--title", "Song", "--artist", "B" + c + "\u0411"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "wrote\tSong-B_.mp3\t" + std::to_string(fs::file_size(card() / "Song-B_.mp3")) + "\n");
    EXPECT_EQ(r.err, "media-host: the handheld's text (Windows-1252) cannot hold \"\u0411\" of the artist \"B" + e +
                         "\u0411\": the track's name has \"_\" for it (numbered where the card has that name)\n");
    EXPECT_EQ(host({"--socket", socket + c, "--wait", "0", "tracks"}).err,
              "media-host: no handheld attached (nothing answers on " + socket + e + ")\n");
    r = runProgram({HANDHELD_SIM, "--folder", (folder / "other").string(), "--socket", socket, "--bogus" + c});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find("\nusage: ")), "handheld-sim: unknown option --bogus" + e);
    EXPECT_EQ(stopHandheld(), 0);
    const std::string said = readAndClose(simErr);
    eachLine(said, "handheld-sim: ");
    EXPECT_NE(said.find("handheld-sim: the title \"\u0411" + e + "\" of \"_-Band.mp3\" has \"\u0411\""),
              std::string::npos)
        << said;
  }
}

// A sync run again writes nothing twice: a track of the same title and artist as one the card holds (as the
// handheld knows them from the tags) is refused as the same track, however its name was made: a title the
// handheld's text cannot hold ("Москва", "東京"), or one too long for a card's name, whose cut leaves out what
// told the titles apart (each was written again under a numbered name, a copy each run). Titles that differ
// are tracks of their own, those whose names come out alike too ("ACDC Live" beside "AC/DC: Live?", refused
// as the same), and a delete by its title finds the one.
TEST_F(MediaHostConversion, ASyncRunAgainWritesNoTrackTwice) {
  startHandheld();
  std::vector<std::pair<std::string, std::string>> tracks = {{"\u041c\u043e\u0441\u043a\u0432\u0430", "A"},
                                                             {"\u0411\u0435\u0440\u043b\u0438\u043d", "A"},
                                                             {"\u6771\u4eac", "A"},
                                                             {"Song", "Band"},
                                                             {"AC/DC: Live?", "Band"},
                                                             {"ACDC Live", "Band"}};
  std::string accents;
  for (int i = 0; i < 125; ++i) accents += "\u00e9";
  for (int i = 1; i <= 8; ++i) tracks.emplace_back(accents + " 0" + std::to_string(i), "Band");  // 253 bytes
  auto cardFiles = [&] {
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(card())) files.insert(e.path().filename().string());
    return files;
  };
  std::map<std::string, std::string> named;  // title -> the name written
  for (const auto& [title, artist] : tracks) {
    SCOPED_TRACE(title);
    const Result r =
        host({"--settle", "0", "write", (folder / "tone192.mp3").string(), "--title", title, "--artist", artist});
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(r.out.rfind("wrote\t", 0), 0u) << r.out;
    named[title] = r.out.substr(6, r.out.find('\t', 6) - 6);
  }
  const std::set<std::string> written = cardFiles();
  EXPECT_EQ(written.size(), tracks.size());
  for (int run = 2; run <= 3; ++run)
    for (const auto& [title, artist] : tracks) {
      SCOPED_TRACE("run " + std::to_string(run) + ": " + title);
      const Result r =
          host({"--settle", "0", "write", (folder / "tone192.mp3").string(), "--title", title, "--artist", artist});
      EXPECT_EQ(r.code, 1) << r.out;
      EXPECT_EQ(r.out, "");
      // (after what is said of a title the handheld's text cannot hold, as for its first write)
      const std::string refused =
          "media-host: \"SD Card\" already holds a track with this title and artist; it was kept and nothing was "
          "written\n";
      EXPECT_TRUE(r.err.ends_with("\n" + refused) || r.err == refused) << r.err;
    }
  EXPECT_EQ(cardFiles(), written);
  const std::string fifth = tracks[10].first;
  const Result r = host({"delete", fifth});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "deleted\t" + named[fifth] + "\n");
  std::set<std::string> left = written;
  left.erase(named[fifth]);
  EXPECT_EQ(cardFiles(), left);
  EXPECT_EQ(stopHandheld(), 0);
}

// dockwyn's README shows how to try it: its example, pasted as it stands into a shell in a fresh clone,
// works. It runs here through stand-ins of scripts/setup and scripts/run that run the programs built for
// this test; as on a fresh clone, a program's first run builds it first, which takes a while, and a build
// started while another one runs in the same build folder fails.
TEST_F(MediaHostConversion, TheReadmesExampleWorksAsPasted) {
  std::ifstream readme(DOCKWYN_README);
  std::string line, example;
  bool inSection = false;
  while (std::getline(readme, line)) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Trying it";
    else if (inSection && line.rfind("    ", 0) == 0) example += line.substr(4) + "\n";
    else if (inSection && !line.empty() && !example.empty()) break;
  }
  ASSERT_NE(example.find("scripts/run dockwyn"), std::string::npos) << example;

  const fs::path clone = folder / "clone";
  fs::create_directories(clone / "scripts");
  fs::create_directories(folder / "tmp");
  std::ofstream(clone / "scripts" / "setup")
      << "#!/bin/sh\n"
         "[ \"$1\" = --only ] || exit 2\n"
         "cd \"$(dirname \"$0\")/..\"\n"
         "[ -e \"built-$2\" ] && exit 0\n"
         "mkdir building 2>/dev/null || { echo \"setup: $2 is built while another build runs\" >&2; exit 3; }\n"
         "sleep 1\n"
         "touch \"built-$2\"\n"
         "rmdir building\n";
  std::ofstream(clone / "scripts" / "run") << "#!/bin/sh\n"
                                              "case $1 in\n"
                                              "  dockwyn | media-host) target=media-host exe=" MEDIA_HOST
                                              " ;;\n"
                                              "  handheld-sim) target=handheld-sim exe=" HANDHELD_SIM
                                              " ;;\n"
                                              "  *) exit 2 ;;\n"
                                              "esac\n"
                                              "shift\n"
                                              "\"$(dirname \"$0\")/setup\" --only $target || exit 1\n"
                                              "exec \"$exe\" \"$@\"\n";
  fs::permissions(clone / "scripts" / "setup", fs::perms::owner_all, fs::perm_options::add);
  fs::permissions(clone / "scripts" / "run", fs::perms::owner_all, fs::perm_options::add);
  fs::copy_file(folder / "tone192.mp3", clone / "song.mp3");
  std::ofstream(clone / "S.txt") << "command 1\n";  // the settings dialog's OK
  // The handheld put in the background goes when the example ends, whether it fails or not.
  std::ofstream(clone / "example.sh") << "set -e\n"
                                         "trap 'kill $(jobs -p) 2>/dev/null || true' EXIT\n"
                                      << example
                                      << "kill $!\n"
                                         "wait $! || { echo \"the handheld found a fault in a message\"; exit 1; }\n"
                                         "rm -r \"$HH\"\n";
  Result r = runProgram({"/bin/sh", "-c", "cd \"$0\" && TMPDIR=\"$1\" ORV_HEADLESS=1 exec /bin/bash example.sh",
                         clone.string(), (folder / "tmp").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  // What the commands said, beside the handheld's line that it listens; the track is as large as the
  // copy written with its title in its tag.
  std::string said = r.out;
  const std::size_t listening = said.find("handheld-sim: listening on ");
  ASSERT_NE(listening, std::string::npos) << r.out;
  said.erase(listening, said.find('\n', listening) + 1 - listening);
  const std::string wrote = said.substr(0, said.find('\n'));
  const std::string bytes = wrote.substr(wrote.rfind('\t') + 1);
  EXPECT_EQ(said, "wrote\tACDC Live-Band.mp3\t" + bytes +
                      "\n"
                      "name\tbytes\ttitle\nACDC Live-Band.mp3\t" +
                      bytes +
                      "\tAC/DC: Live?\n"
                      "deleted\tACDC Live-Band.mp3\n"
                      "renamed\tMusic\n"
                      "1\tMusic\tused=0\tfree=67108864\ttotal=67108864\titems=0\n"
                      "configure\tOK\n"
                      "pane\tpane.png\n");
  EXPECT_GT(std::stoul(bytes), fs::file_size(clone / "song.mp3"));
  EXPECT_TRUE(fs::exists(clone / "pane.png"));
  EXPECT_TRUE(fs::is_empty(folder / "tmp")) << "the example's handheld folder is removed at its end";
}

TEST_F(MediaHostConversion, FreeSpaceNeverShowsBelowZero) {
  std::ofstream(card() / "big.mp3", std::ios::binary) << std::string(150, 'b');
  startHandheld({"--card", "1:Tiny:100"});
  Result r = host({"storages"});
  EXPECT_EQ(r.out, "1\tTiny\tused=150\tfree=0\ttotal=100\titems=1\n");
}

}  // namespace
