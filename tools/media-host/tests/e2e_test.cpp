// End to end: the media-host program drives the dockwyn plug-in against the handheld-sim program.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
};

pid_t Spawn(const std::vector<std::string>& args, int outFd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

Result RunProgram(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = Spawn(args, fds[1]);
  close(fds[1]);
  Result r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.code = WEXITSTATUS(status);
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
    std::vector<std::string> args = {HANDHELD_SIM, "--folder", (folder / "handheld").string(), "--socket", socket,
                                     "--card", "1:SD Card:64000000"};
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
  EXPECT_EQ(r.out, "0\tMusic\tused=10009\ttotal=64000000\titems=2\n");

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

TEST_F(MediaHostEndToEnd, WithoutAHandheldTheHostSeesOneEmptyCard) {
  Result r = Host({"--wait", "200", "storages"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "0\tCard\tused=0\ttotal=1\titems=0\n");
  r = Host({"--wait", "200", "write", "/etc/hostname"});
  EXPECT_EQ(r.code, 1);
}

}  // namespace
