// The modes of what the programs and tools make: files asked 0666 and folders 0777, the user's umask
// deciding, so that a device root a family shares (a folder of their group whose set-group-ID bit passes
// the group on, each with a umask of 002) works for each of them in turn.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <map>
#include <tuple>

#include "compat/base/made_record.h"
#include "start_run.h"

namespace startup {
namespace {

// Each file, folder and socket below `top` (not `top`, and not what a link leads to), by its path below
// `top` (a folder's with a "/" after it).
std::map<std::string, struct stat> madeBelow(const fs::path& top) {
  std::map<std::string, struct stat> made;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(top, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
      made[fs::relative(it->path(), top).string() + (S_ISDIR(st.st_mode) ? "/" : "")] = st;
  }
  return made;
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Runs `argv` (a binary of the build) with the umask `mask`, headless, and its output when it ended
// other than with 0 (empty when it did).
std::string failureOf(const std::vector<std::string>& argv, const std::vector<std::string>& env, mode_t mask) {
  const Ended e = run(argv, headless(env), 300, [mask] { ::umask(mask); });
  return e.exited && e.code == 0 ? "" : "exit " + std::to_string(e.code) + ":\n" + e.output;
}

// Every program and tool, run with a umask of 002 and of 077 into a folder of its own: every file it made
// there is 0666 less the umask, every folder (and socket) 0777 less it: the device roots, their folders,
// the registry, the lock files, the settings, velodrift's resources and the folder of what a race unpacks,
// a playlist, a track the handheld took, a screenshot, the sound written into a WAV file, each tool's
// output.
TEST_F(Start, WhatEveryProgramAndToolMakesHasTheModesTheUmaskGives) {
  const std::string quit = write("quit.txt", "wait 100\nquit\n");
  const std::string configure = write("configure.txt", "command 1\n");
  const std::string ranqorQuit = write("ranqor.txt", "tap 60 215\nwait 300\n");
  const std::string frames = write("frames.txt", "frame av=55 f0=1100\n");
  const std::string song = write("song.mp3", std::string(5000, 'x'));
  // What the test gives each run: a script, a song, a frame list, the shot's folder; none of it is made
  // by the program.
  const struct Maker {
    const char* what;
    std::function<std::string(const fs::path& out, mode_t mask)> run;  // the failure, as failureOf says
  } makers[] = {
      {"miravel in its default root, its screenshot and its sound",
       [&](const fs::path& out, mode_t mask) {
         const std::string script =
             write("shot.txt", "wait 300\nscreenshot " + (out / "shot.png").string() + "\nquit\n");
         // No song encoder: the demo device comes without songs, at once.
         return failureOf(
             {MIRAVEL_BINARY, "--script", script},
             {"HOME=" + (out / "home").string(), "PATH=/nonexistent", "ORV_AUDIO_OUT=" + (out / "sound.wav").string()},
             mask);
       }},
      {"velodrift's race",
       [&](const fs::path& out, mode_t mask) {
         const std::string race = write("race.txt", "wait 3000\n");
         return failureOf(
             {VELODRIFT_BINARY, "--device-root", (out / "root").string(), "--script", race, "ARG:goNow/0,0,1,1,Alice"},
             {}, mask);
       }},
      {"ranqor's quit",
       [&](const fs::path& out, mode_t mask) {
         return failureOf({RANQOR_BINARY, "--device-root", (out / "root").string(), "--script", ranqorQuit}, {}, mask);
       }},
      {"media-host's settings",
       [&](const fs::path& out, mode_t mask) {
         return failureOf(
             {MEDIA_HOST_BINARY, "--device-root", (out / "root").string(), "--script", configure, "configure"}, {},
             mask);
       }},
      {"a track written to handheld-sim's card",
       [&](const fs::path& out, mode_t mask) {
         const std::string socket = (out / "hh.sock").string();
         orv::testsupport::ProgramRun sim({binary(HANDHELD_SIM_BINARY), "--folder", (out / "handheld").string(),
                                           "--socket", socket, "--card", "1:SD Card:64000000"},
                                          {}, [mask] { ::umask(mask); });
         if (!sim.WaitForOutput("handheld-sim: listening on ")) return "handheld-sim did not listen:\n" + sim.output();
         const std::string failed = failureOf({MEDIA_HOST_BINARY, "--socket", socket, "--device-root",
                                               (out / "root").string(), "write", song, "--title", "Tone"},
                                              {}, mask);
         sim.Signal(SIGTERM);
         sim.Wait();
         return failed;
       }},
      {"klatt-wav",
       [&](const fs::path& out, mode_t mask) {
         return failureOf({KLATT_WAV_BINARY, frames, (out / "k.wav").string()}, {}, mask);
       }},
      {"ttsrun --wav",
       [&](const fs::path& out, mode_t mask) {
         return failureOf({TTSRUN_BINARY, "--wav", (out / "t.wav").string(), "Hello."}, {}, mask);
       }},
      {"qvi-say",
       [&](const fs::path& out, mode_t mask) {
         return failureOf({QVI_SAY_BINARY, "Hello.", (out / "q.wav").string()}, {}, mask);
       }},
      {"recog-gen --say",
       [&](const fs::path& out, mode_t mask) {
         return failureOf({RECOG_GEN_BINARY, "--say", "play", (out / "say.wav").string()}, {}, mask);
       }},
      {"vdgen --out",
       [&](const fs::path& out, mode_t mask) {
         return failureOf({VDGEN_BINARY, "--out", (out / "tree").string()}, {}, mask);
       }},
  };
  for (const mode_t mask : {mode_t{002}, mode_t{077}}) {
    for (const Maker& m : makers) {
      SCOPED_TRACE(std::string(m.what) + " with a umask of " + octal(mask));
      const fs::path out = path("out");
      fs::create_directories(out);
      const std::string failed = m.run(out, mask);
      EXPECT_EQ(failed, "");
      const std::map<std::string, struct stat> made = madeBelow(out);
      EXPECT_FALSE(made.empty());
      std::string otherwise;  // what has other modes: a line each, its name and its mode
      for (const auto& [name, st] : made) {
        const mode_t asked = S_ISREG(st.st_mode) ? 0666 : 0777;
        if ((st.st_mode & 07777) != (asked & ~mask)) otherwise += name + " " + octal(st.st_mode) + "\n";
      }
      EXPECT_EQ(otherwise, "") << "asked 0666 a file, 0777 a folder, less the umask";
      fs::remove_all(out);
    }
  }
}

// Every file and folder in `root` is the group's, and the group may write it.
void expectTheGroups(const fs::path& root, gid_t group) {
  std::string otherwise;  // a line each: its name, group and mode
  for (const auto& [name, st] : madeBelow(root))
    if (st.st_gid != group || !(st.st_mode & S_IWGRP))
      otherwise += name + " " + std::to_string(st.st_gid) + " " + octal(st.st_mode) + "\n";
  EXPECT_EQ(otherwise, "") << "the group is " << group;
}

// Each program started by A, then by B, then by A again on the root they share: each start after the
// other's finds the program's lock and registry theirs to open and change (miravel and velodrift start,
// ranqor's quit saves its settings with the limit one up, media-host's settings dialog saves "Always
// convert" for B and "only if necessary" for A), and every file and folder either made is the group's
// to write.
TEST_F(SharedRoot, EachProgramStartsAndSavesForBothUsersInTurn) {
  const std::string quit = write("quit.txt", "wait 100\nquit\n");
  const std::string limitUp =
      write("ranqor.txt", "tap 60 165\ntap 80 130\ntap 55 130\ntap 225 10\ntap 60 215\nwait 300\n");
  const std::string onlyIfNecessary = write("necessary.txt", "tap 243 279\ncommand 1\n");
  const std::string always = write("always.txt", "tap 243 296\ncommand 1\n");
  const struct Program {
    const char* name;
    std::vector<std::string> a, b;  // A's command line, and B's
  } programs[] = {
      {"miravel", {MIRAVEL_BINARY, "--script", quit}, {MIRAVEL_BINARY, "--script", quit}},
      {"velodrift", {VELODRIFT_BINARY, "--script", quit}, {VELODRIFT_BINARY, "--script", quit}},
      {"ranqor", {RANQOR_BINARY, "--script", limitUp}, {RANQOR_BINARY, "--script", limitUp}},
      {"media-host",
       {MEDIA_HOST_BINARY, "--script", onlyIfNecessary, "configure"},
       {MEDIA_HOST_BINARY, "--script", always, "configure"}},
  };
  for (const Program& p : programs) {
    for (const char* who : {"A", "B", "A again"}) {
      SCOPED_TRACE(std::string(p.name) + " started by " + who);
      const bool isB = who[0] == 'B';
      const Ended e = as(isB ? b_ : a_, isB ? p.b : p.a);
      EXPECT_TRUE(e.exited && e.code == 0) << e.output;
      EXPECT_FALSE(has(e.output, "cannot")) << e.output;
    }
  }
  // What the last turns saved.
  const std::string registry = contentsOf(root_ / ".registry");
  EXPECT_TRUE(has(registry, "value 4 00000000 AlwaysConvert\n")) << registry;
  EXPECT_TRUE(has(registry, "value 4 0d000000 Blitz\n")) << registry;  // 10, and one up three times
  expectTheGroups(root_, group_);
}

// A race B rides unpacks its pictures into folders it makes (the roadside boards' "scenes/ads"); A's race
// after it unpacks into the same folders, and A's start after that clears nothing of B's it may not.
TEST_F(SharedRoot, WhatARaceUnpacksForOneIsUnpackedForTheOtherAfterIt) {
  const std::string quit = write("quit.txt", "wait 100\nquit\n");
  const std::string race = write("race.txt", "wait 3000\n");
  const fs::path ads = root_ / "Program Files/Velodrift/resources/scenes/ads";
  for (const auto& [who, user, script, argument] : {std::tuple{"A starts", a_, quit, ""},
                                                    {"B races", b_, race, "ARG:goNow/0,0,1,1,Alice"},
                                                    {"A races", a_, race, "ARG:goNow/0,0,1,1,Alice"},
                                                    {"A starts again", a_, quit, ""}}) {
    SCOPED_TRACE(who);
    std::vector<std::string> argv = {VELODRIFT_BINARY, "--script", script};
    if (*argument) argv.push_back(argument);
    const Ended e = as(user, argv);
    EXPECT_TRUE(e.exited && e.code == 0) << e.output;
    EXPECT_FALSE(has(e.output, "message box")) << e.output;
    if (user == b_) {
      struct stat st {};
      ASSERT_EQ(::stat(ads.c_str(), &st), 0) << "the race made no " << ads;
      EXPECT_EQ(st.st_uid, b_);
    }
  }
  expectTheGroups(root_, group_);
}

// An update over a root a family shares, where two of the game's made files still hold what an earlier
// version made: A's red paint is 0644 (made under a umask of 022: B may not write it, A may), A's blue
// paint A closed to writing (0444). B's start keeps both as they are; of the red paint it says once that
// it is another user's, and keeps its line in the record, so that A's start after it makes this version's;
// the blue paint is A's statement, left out of the record, and stays the earlier version's for both.
TEST_F(SharedRoot, AMadeFileAnotherUserMadeIsMadeAgainByItsOwner) {
  const std::string quit = write("quit.txt", "wait 100\nquit\n");
  const fs::path resources = root_ / "Program Files/Velodrift/resources";
  const Ended first = as(a_, {VELODRIFT_BINARY, "--script", quit});
  ASSERT_TRUE(first.exited && first.code == 0) << first.output;
  const std::string red = "vehicle/SBPaint_Red.jpg", blue = "vehicle/SBPaint_Blue.jpg";
  const std::string thisVersions = contentsOf(resources / red);
  ASSERT_FALSE(thisVersions.empty());
  // The earlier version's paints, and its record saying so.
  orv::base::MadeRecord record = orv::base::parseMadeRecord(contentsOf(resources / ".made"));
  ASSERT_TRUE(record.count(red) && record.count(blue));
  for (const auto& [paint, mode] : {std::pair{red, 0644}, {blue, 0444}}) {
    const std::string earlier = "the earlier version's " + paint;
    std::ofstream(resources / paint, std::ios::binary | std::ios::trunc) << earlier;
    ASSERT_EQ(::chmod((resources / paint).c_str(), static_cast<mode_t>(mode)), 0);
    record[paint] = orv::base::madeEntryOf(earlier);
  }
  std::ofstream(resources / ".made", std::ios::binary | std::ios::trunc) << orv::base::madeRecordText(record);

  const Ended b = as(b_, {VELODRIFT_BINARY, "--script", quit});
  EXPECT_TRUE(b.exited && b.code == 0) << b.output;
  const std::string said = "velodrift: " + (resources / red).string() +
                           " cannot be made again: it belongs to another user (user ID " + std::to_string(a_) +
                           "), and this one may not write it; it is kept as it is until a start can write it\n";
  EXPECT_EQ(orv::testsupport::occurrences(b.output, said), 1u) << b.output;
  EXPECT_TRUE(has(b.output, (resources / blue).string() + " may not be written (its permissions say so)")) << b.output;
  EXPECT_FALSE(has(b.output, "was changed since it was made")) << b.output;
  EXPECT_EQ(contentsOf(resources / red), "the earlier version's " + red);
  struct stat st {};
  ASSERT_EQ(::lstat((resources / red).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, a_);
  const orv::base::MadeRecord afterB = orv::base::parseMadeRecord(contentsOf(resources / ".made"));
  EXPECT_TRUE(afterB.count(red) && afterB.at(red) == record.at(red));
  EXPECT_FALSE(afterB.count(blue));

  const Ended a = as(a_, {VELODRIFT_BINARY, "--script", quit});
  EXPECT_TRUE(a.exited && a.code == 0) << a.output;
  EXPECT_FALSE(has(a.output, (resources / red).string())) << a.output;
  EXPECT_FALSE(has(a.output, (resources / blue).string())) << a.output;
  EXPECT_TRUE(contentsOf(resources / red) == thisVersions) << "A's start made this version's red paint";
  EXPECT_EQ(contentsOf(resources / blue), "the earlier version's " + blue);
  const orv::base::MadeRecord afterA = orv::base::parseMadeRecord(contentsOf(resources / ".made"));
  EXPECT_TRUE(afterA.count(red) && afterA.at(red) == orv::base::madeEntryOf(thisVersions));
}

// In a shared folder whose set-group-ID bit is not set (what is made there gets its maker's own group),
// a file the group was given once (`chgrp`) keeps that group through the saves of either user: media-host's
// settings, saved by A, then by B, then by A again, each a change.
TEST_F(SharedRoot, ASaveKeepsTheGroupOfTheFileItReplaces) {
  ASSERT_EQ(::chmod(root_.c_str(), 0775), 0);
  const std::string onlyIfNecessary = write("necessary.txt", "tap 243 279\ncommand 1\n");
  const std::string always = write("always.txt", "tap 243 296\ncommand 1\n");
  const fs::path registry = root_ / ".registry";
  struct stat st {};
  for (const auto& [who, user, script] :
       {std::tuple{"A", a_, onlyIfNecessary}, {"B", b_, always}, {"A again", a_, onlyIfNecessary}}) {
    SCOPED_TRACE(who);
    const Ended e = as(user, {MEDIA_HOST_BINARY, "--script", script, "configure"});
    EXPECT_TRUE(e.exited && e.code == 0) << e.output;
    EXPECT_EQ(e.output, "configure\tOK\n");
    // The administrator gives the group the file A's first save made.
    if (user == a_ && ::lstat(registry.c_str(), &st) == 0 && st.st_gid != group_) {
      ASSERT_EQ(::chown(registry.c_str(), static_cast<uid_t>(-1), group_), 0);
    }
  }
  ASSERT_EQ(::lstat(registry.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, a_);
  EXPECT_EQ(st.st_gid, group_);
  EXPECT_EQ(octal(st.st_mode), "0664");
  EXPECT_TRUE(has(contentsOf(registry), "value 4 00000000 AlwaysConvert\n"));
}

}  // namespace
}  // namespace startup
