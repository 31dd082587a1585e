// End to end: the media-host program drives the dockwyn plug-in against the handheld-sim program.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

pid_t Spawn(const std::vector<std::string>& args, int outFd, int errFd = -1) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs a program to its end; standard error goes to a file so that neither pipe can fill up.
Result RunProgram(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  FILE* err = std::tmpfile();
  pid_t pid = Spawn(args, fds[1], err ? fileno(err) : -1);
  close(fds[1]);
  Result r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
  if (err) {
    std::rewind(err);
    while (std::size_t k = std::fread(buf, 1, sizeof buf, err)) r.err.append(buf, k);
    std::fclose(err);
  }
  return r;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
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
    StopHandheld();
    fs::remove_all(folder);
  }
  void StartHandheld(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {HANDHELD_SIM, "--folder", (folder / "handheld").string(), "--socket", socket};
    if (extra.empty() || extra[0] != "--card")
      args.insert(args.end(), {"--card", "1:SD Card:64000000"});  // the first card, unless the test gives its own
    args.insert(args.end(), extra.begin(), extra.end());
    fs::remove(socket);
    sim = Spawn(args, -1);
    ASSERT_GT(sim, 0);
    for (int i = 0; i < 1000 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(socket));
  }
  // Stops the handheld; answers its exit code (0 when it found nothing wrong in any message).
  int StopHandheld() {
    if (sim <= 0) return -1;
    kill(sim, SIGTERM);
    int status = 0;
    waitpid(sim, &status, 0);
    sim = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  Result Host(std::vector<std::string> args) {
    args.insert(args.begin(), {MEDIA_HOST, "--socket", socket});
    return RunProgram(args);
  }
  fs::path Card() { return folder / "handheld" / "card1"; }

  fs::path folder;
  std::string socket;
  pid_t sim = -1;
};

TEST_F(MediaHostEndToEnd, WriteListRenameDelete) {
  std::ofstream(Card() / "old.mp3", std::ios::binary) << "old bytes";
  StartHandheld({"--split", "7"});
  std::string bytes(10000, '\0');
  std::mt19937 rng(5);
  for (char& c : bytes) c = static_cast<char>(rng());
  std::ofstream(folder / "source.mp3", std::ios::binary) << bytes;

  Result r = Host({"write", (folder / "source.mp3").string(), "--title", "AC/DC: Live?", "--artist", "Band",
                   "--progress"});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("wrote\tACDC Live-Band.mp3\t10000\n"), std::string::npos) << r.out;
  EXPECT_EQ(Read(Card() / "ACDC Live-Band.mp3"), bytes);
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

  r = Host({"tracks"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "ACDC Live-Band.mp3\t10000\tACDC Live-Band.mp3\nold.mp3\t9\told.mp3\n");

  r = Host({"rename-card", "Music"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "renamed\tMusic\n");
  r = Host({"storages"});
  EXPECT_EQ(r.out, "0\tMusic\tused=10009\tfree=63989991\ttotal=64000000\titems=2\n");

  r = Host({"delete", "ACDC Live-Band.mp3"});
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(fs::exists(Card() / "ACDC Live-Band.mp3"));
  r = Host({"tracks"});
  EXPECT_EQ(r.out, "old.mp3\t9\told.mp3\n");
  r = Host({"delete", "ACDC Live-Band.mp3"});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(StopHandheld(), 0) << "the handheld found a fault in a message";
}

TEST_F(MediaHostEndToEnd, DetachDuringAWriteFailsItAndLosesNothingElse) {
  std::ofstream(Card() / "old.mp3", std::ios::binary) << "old bytes";
  StartHandheld({"--drop-after", "8000"});
  std::ofstream(folder / "big.mp3", std::ios::binary) << std::string(300000, 'b');
  Result r = Host({"write", (folder / "big.mp3").string(), "--title", "Big", "--artist", "One"});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(Card() / "Big-One.mp3"));
  EXPECT_EQ(StopHandheld(), 0);

  StartHandheld();
  r = Host({"tracks"});
  EXPECT_EQ(r.out, "old.mp3\t9\told.mp3\n");
  EXPECT_EQ(Read(Card() / "old.mp3"), "old bytes");
}

TEST_F(MediaHostEndToEnd, WithoutAHandheldTheHostSaysSo) {
  Result r = Host({"--wait", "200", "devices"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Palm Handheld\tno handheld\n");
  for (std::vector<std::string> command : {std::vector<std::string>{"storages"}, {"tracks"}, {"write", "/etc/hostname"},
                                           {"delete", "x.mp3"}, {"rename-card", "X"}}) {
    command.insert(command.begin(), {"--wait", "200"});
    r = Host(command);
    EXPECT_EQ(r.code, 1) << command[2];
    EXPECT_EQ(r.out, "") << command[2];
    EXPECT_NE(r.err.find("no handheld attached (nothing answers on " + socket + ")"), std::string::npos) << r.err;
  }
}

TEST_F(MediaHostEndToEnd, ShowsTheHandheldsRealStoragesAndKeepsTitlesLetters) {
  fs::create_directories(folder / "handheld" / "card2");
  StartHandheld({"--card", "1:SD Card:64000000", "--card", "2:M\u00fasica:5000000"});
  std::ofstream(folder / "s.mp3", std::ios::binary) << "song";
  Result r = Host({"write", (folder / "s.mp3").string(), "--title", "J\u00f3ga \u65e5\u672c", "--artist", "Bj\u00f6rk"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "wrote\tJ\u00f3ga __-Bj\u00f6rk.mp3\t4\n");
  EXPECT_EQ(Read(Card() / "J\u00f3ga __-Bj\u00f6rk.mp3"), "song");
  r = Host({"storages"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "0\tSD Card\tused=4\tfree=63999996\ttotal=64000000\titems=1\n1\tM\u00fasica\tused=0\tfree=5000000\ttotal=5000000\titems=0\n");
  EXPECT_EQ(StopHandheld(), 0);
}

// Every way a write can fail says what went wrong, exits non-zero and leaves the card as it was: no
// partial file, no track replaced.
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
  } cases[] = {
      {"missing file", {}, (folder / "missing.mp3").string(), "New",
       "no such file: " + (folder / "missing.mp3").string()},
      {"empty file", {}, (folder / "empty.mp3").string(), "New",
       (folder / "empty.mp3").string() + " is empty; nothing was sent"},
      {"handheld killed mid-transfer", {"--die-after", "8144"}, (folder / "big.mp3").string(), "New",
       "the handheld went away during the transfer; the track was not written"},
      {"card full", {"--card", "1:SD Card:200000"}, (folder / "big.mp3").string(), "New",
       "not enough space on \"SD Card\": the track needs 300000 bytes, 199991 are free"},
      {"two tracks with one name", {}, (folder / "other.mp3").string(), "Song",
       "\"SD Card\" already holds a track with this title and artist; it was kept and nothing was written"},
  };
  for (const Case& c : cases) {
    fs::remove_all(Card());
    fs::create_directories(Card());
    std::ofstream(Card() / "Song-Band.mp3", std::ios::binary) << "old bytes";
    StartHandheld(c.simArgs);
    Result r = Host({"write", c.file, "--title", c.title, "--artist", "Band"});
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_EQ(r.err, "media-host: " + c.message + "\n") << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    StopHandheld();
    StartHandheld();  // a handheld that was killed starts again
    r = Host({"tracks"});
    EXPECT_EQ(r.out, "Song-Band.mp3\t9\tSong-Band.mp3\n") << c.what;
    EXPECT_EQ(StopHandheld(), 0) << c.what;
    EXPECT_EQ(Read(Card() / "Song-Band.mp3"), "old bytes") << c.what;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(Card())) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"Song-Band.mp3"}) << c.what;
  }
}

}  // namespace
