// What the player writes one line a thing (its trace, its lines on standard error and standard output)
// stays one line a thing whatever the names and texts it shows hold: a control character of a song's
// file name, a playlist's name or entry, the device root's name or a script's name and words is shown
// escaped, never as a line or field break.
#include "user_run.h"

namespace {

// Whether the output holds a control character (the line feeds that end its lines aside).
bool holdsControlCharacters(const std::string& output) {
  for (unsigned char c : output)
    if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
  return false;
}

}  // namespace

TEST_F(UserRun, NamesAndTextsFromOutsideStayOnTheirOneLine) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  // Songs whose file names hold a tab, a line feed, a carriage return and a bell, and one past the code
  // page with a control character.
  for (const char* name : {"Tab\there.mp3", "New\nTrack.mp3", "Car\rriage.mp3", "Bell\x07ring.mp3", "東\x01.mp3"})
    ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / name).string(), 440, 0.5)) << name;
  // A playlist whose name holds control characters, with an entry that names no file.
  touch("Music/Odd\x01\tList.asx",
        "<asx version=\"3.0\"><entry><ref href=\"\\Music\\&#55356;\x02\x1b.mp3\"/></entry>\n"
        "<entry><ref href=\"\\Music\\Alpha.mp3\"/></entry></asx>\n");
  const std::string quit = writeScript("start.txt", "wait 300\nquit\n");
  const struct Case {
    const char* name;
    std::function<std::string()> run;
    std::vector<std::string> lines;  // each a whole line of the output
  } cases[] = {
      {"the songs' file names in the trace's list, and a name the voice cannot say",
       [&] { return runHeadless(quit); },
       {"list: Alpha.mp3|Bell\\x07ring.mp3|Beta.mp3|Car\\rriage.mp3|New\\nTrack.mp3|Tab\\there.mp3|東\\x01.mp3|"
        "Gamma.mp3",
        "miravel: \"東\\x01\" is left out of the voice's words: the voice can neither say nor hear its \"東\" (only "
        "the characters of the code page, Windows-1252); choose it from the list"}},
      {"a playlist's name and entry, the last playlist the settings name",
       [&] {
         orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", u"odd\x01\tlist");
         return runHeadless(quit);
       },
       {"list: Alpha.mp3",
        "miravel: the playlist \\Music\\Odd\\x01\\tList.asx leaves out an entry that names no file: \"&#55356;\" names "
        "half of a character, without the other half after it"}},
      {"the device root's name, where a first run makes the demo device",
       [&] {
         ProgramRun run({MIRAVEL_BINARY, "--root", (root_ / "New\troot\x01").string(), "--script", quit},
                        kHeadlessTraced);
         run.Wait();
         return run.output();
       },
       {"demo: device created in " + root_.string() + "/New\\troot\\x01"}},
      {"a script's name and a word of it",
       [&] {
         const std::string script = writeScript("Odd\x01\tscript.txt", "wait 300\nkey F\x02\x1b\nquit\n");
         ProgramRun run(playerLines(script), kHeadlessTraced);
         run.Wait();
         return run.output();
       },
       {"miravel: " + root_.string() + "/Odd\\x01\\tscript.txt: line 2: unknown key 'F\\x02\\x1B'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = c.run();
    EXPECT_FALSE(holdsControlCharacters(out)) << out;
    for (const std::string& line : c.lines) EXPECT_TRUE(has("\n" + out, "\n" + line + "\n")) << line << "\n" << out;
  }
}
