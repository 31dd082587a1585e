// The user's files that fail a read (a bad block, a disk pulled out) as the player reads them: each is told
// as a file that cannot be read, with the system's cause, never as a file of another kind or a shorter one.
#include "testsupport/read_fault.h"
#include "user_run.h"

// Each row arms a bad place in one file that the run reads and names what the run says of it: the last
// playlist (passed over whole, never listed as the part before the bad place), a skin picture (left out
// as one that cannot be read, not as a damaged one) and the help page (the viewer says it cannot be read).
TEST_F(UserRun, AFileOfTheUsersThatFailsAReadIsToldAsOneThatCannotBeRead) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  // A playlist of the three songs, whose reads fail from inside its third entry on.
  CStringArray three;
  for (const char16_t* song : {u"\\Music\\Alpha.mp3", u"\\Music\\Beta.mp3", u"\\Storage Card\\Gamma.mp3"})
    three.Add(song);
  ASSERT_TRUE(CPlaylist(u"\\Music\\Three.asx", three).PlaylistWriteAsx());
  const fs::path install = root_ / "Program Files" / "Miravel";
  fs::create_directories(install);
  std::ofstream(install / "Miravelhelp.htm", std::ios::binary)
      << "<html><body><h1 id=Main_Contents>Miravel</h1><p>" << std::string(8000, 'a') << "</p></body></html>\n";
  const struct Row {
    const char* what;
    fs::path file;
    unsigned long long offset;  // the bad place
    const char16_t* lastPlaylist;
    std::string script;  // after the start
    std::string told;    // on standard error
    const char* notTold;
  } rows[] = {
      {"the last playlist", root_ / "Music" / "Three.asx", 330, u"three", "",
       "miravel: the playlist \\Music\\Three.asx is passed over: it cannot be read: Input/output error\n",
       "list: Alpha.mp3|Beta.mp3\n"},
      {"a skin picture", install / "side1.bmp", 200, u"", "",
       "miravel: the skin picture " + (install / "side1.bmp").string() +
           " cannot be read (Input/output error); the player is drawn without it\n",
       "is damaged"},
      {"the help page", install / "Miravelhelp.htm", 4000, u"", "command 32785\nwait 300\nkey ESCAPE\nwait 300\n",
       "help viewer: \\Program Files\\Miravel\\Miravelhelp.htm cannot be read", "is damaged"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    resetSettings();
    orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", row.lastPlaylist);
    std::vector<std::string> env = {"ORV_TRACE=1", "ORV_HEADLESS=1",
                                    "ORV_FACE=", "ORV_AUDIO_OUT=", "ORV_SCRIPT_CLOCK=manual"};
    for (const std::string& e : orv::testsupport::preloading(ORV_READ_FAULT_PRELOAD)) env.push_back(e);
    for (const std::string& e : orv::testsupport::readFaultEnvironment({row.file.string(), row.offset, EIO}))
      env.push_back(e);
    ProgramRun run(playerLines(writeScript("read.txt", "wait 300\n" + row.script + "quit\n")), env);
    const int status = run.Wait();
    const std::string out = run.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_TRUE(has(out, row.told)) << out;
    EXPECT_FALSE(has(out, row.notTold)) << out;
    EXPECT_FALSE(has(out, "lists no song")) << out;
  }
}
