#include "miravel/app/speech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "miravel/app/speechfake.h"
#include "testroot.h"

namespace {

std::vector<std::string> callsOf(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& c : miravel::app::speechfake::calls())
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

// The words the recognizer's song-name list holds (list 1000 of the vocabulary set).
std::set<std::string> songNames() { return miravel::app::speechfake::listWords(1000); }

// A data collection with 8-byte blocks of the given ids.
std::string collectionOf(const std::vector<std::uint32_t>& ids) {
  auto le32 = [](std::string& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  std::string b = "\x5A\x5A\x01";
  b += '\0';
  le32(b, static_cast<std::uint32_t>(ids.size()));
  b += '\x01';
  b += std::string(7, '\0');
  for (std::size_t i = 0; i < ids.size(); ++i) le32(b, 8);
  for (std::uint32_t id : ids) le32(b, id);
  for (std::uint32_t id : ids) b += "block" + std::to_string(id).substr(0, 3);
  return b;
}

class Speech : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    miravel::app::speechfake::reset();
    writeData();
    speech.dataDirectory = u"\\Program Files\\Miravel\\";
    speech.voiceAnnotation = u"`v1";
  }
  // The four speech data files, whole.
  void writeData() {
    touch("Program Files/Miravel/EAK01AG7.voc", "uvoc");
    std::vector<std::uint32_t> engine;
    for (std::uint32_t id = 200; id <= 209; ++id) engine.push_back(id);
    touch("Program Files/Miravel/engdata.bin", collectionOf(engine));
    touch("Program Files/Miravel/vocabs.bin", collectionOf({1000}));
    touch("Program Files/Miravel/audprmts.bin", collectionOf({1000}));
  }
  CSpeechContext speech;
};

}  // namespace

TEST_F(Speech, InitializeCreatesTheEngineAndTheSpeechOutputInOrder) {
  ASSERT_EQ(speech.AppInitialize(), 0) << speech.Log();
  std::vector<std::string> want = {
      "esrCreate(11025, 16, 1, mask=1023, sized=10, Valid=0x20) = 0",  // every image with its size
      "esrRegisterErrorCB(0) = 0",
      "esrRegisterAudioCB(0) = 0",
      "esrStartEngineTask(0, 1024) = 0",
      "qviNew() = 1",
      "qviSetParam(1, 1) = 0",
  };
  EXPECT_EQ(miravel::app::speechfake::calls(), want);
}

TEST_F(Speech, AFailingStepEndsTheStartAndIsLogged) {
  miravel::app::speechfake::failNext("esrCreate", 54);
  EXPECT_EQ(speech.AppInitialize(), 1);
  EXPECT_TRUE(callsOf("esrStartEngineTask").empty());
  EXPECT_TRUE(callsOf("qviNew").empty());
  EXPECT_NE(speech.Log().find("esrCreate() = 54 in AppInitialize()."), std::string::npos);

  std::filesystem::remove(root_ / "Program Files/Miravel/EAK01AG7.voc");
  miravel::app::speechfake::reset();
  EXPECT_EQ(speech.AppInitialize(), 1);
  EXPECT_TRUE(callsOf("esrCreate").empty());
  EXPECT_NE(speech.Log().find("LoadUVocabData(): Unable to open file"), std::string::npos);

  std::filesystem::remove(root_ / "Program Files/Miravel/vocabs.bin");
  CSpeechContext other;
  other.dataDirectory = speech.dataDirectory;
  EXPECT_EQ(other.AppInitialize(), 1);
  EXPECT_NE(other.Log().find("vocabs.bin) = 402 in LoadCollections()."), std::string::npos) << other.Log();

  touch("Program Files/Miravel/vocabs.bin", collectionOf({1000}));
  touch("Program Files/Miravel/EAK01AG7.voc", "uvoc");
  touch("Program Files/Miravel/engdata.bin", collectionOf({200, 201}));  // blocks 202 to 209 missing
  CSpeechContext third;
  third.dataDirectory = speech.dataDirectory;
  miravel::app::speechfake::reset();
  EXPECT_EQ(third.AppInitialize(), 1);
  EXPECT_TRUE(callsOf("esrCreate").empty());
  EXPECT_NE(third.Log().find("eduGetBlockByID(202) = 301 in GetRecoInitBlock()."), std::string::npos) << third.Log();
}

// A start that fails for want of a speech data file names that file (the first one that fails), and
// tells a missing file from one that is there but cannot be read.
TEST_F(Speech, AStartWithoutItsDataNamesTheFile) {
  struct Case {
    const char* file;
    bool remove;  // else the file holds bytes that are no data collection
    std::u16string problem;
  } cases[] = {
      {"engdata.bin", true, u"The speech data file \\Program Files\\Miravel\\engdata.bin is missing."},
      {"vocabs.bin", false, u"The speech data file \\Program Files\\Miravel\\vocabs.bin cannot be read."},
      {"audprmts.bin", true, u"The speech data file \\Program Files\\Miravel\\audprmts.bin is missing."},
      {"EAK01AG7.voc", true, u"The speech data file \\Program Files\\Miravel\\EAK01AG7.voc is missing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeData();
    const std::string path = std::string("Program Files/Miravel/") + c.file;
    if (c.remove) std::filesystem::remove(root_ / path);
    else touch(path, "not a collection");
    CSpeechContext context;
    context.dataDirectory = speech.dataDirectory;
    EXPECT_EQ(context.AppInitialize(), 1);
    EXPECT_EQ(context.startProblem, c.problem);
  }
  // A ready prompt longer than ten seconds (it is played and waited for at every press of the talk key) is
  // damaged speech data; one of ten seconds is not.
  for (const auto& [bytes, problem] :
       {std::pair<std::size_t, std::u16string>{
            220502, u"The speech data file \\Program Files\\Miravel\\audprmts.bin cannot be read."},
        {220500, u""}}) {
    SCOPED_TRACE(bytes);
    writeData();
    std::string prompts = collectionOf({1000});
    prompts.replace(16, 4,
                    std::string{static_cast<char>(bytes & 0xff), static_cast<char>((bytes >> 8) & 0xff),
                                static_cast<char>((bytes >> 16) & 0xff), '\0'});
    prompts.resize(24 + 4 * ((bytes + 3) / 4), '\0');
    touch("Program Files/Miravel/audprmts.bin", prompts);
    CSpeechContext context;
    context.dataDirectory = speech.dataDirectory;
    EXPECT_EQ(context.AppInitialize(), problem.empty() ? 0 : 1);
    EXPECT_EQ(context.startProblem, problem);
  }
  // A start that fails for another reason names no file.
  writeData();
  miravel::app::speechfake::failNext("esrCreate", 54);
  EXPECT_EQ(speech.AppInitialize(), 1);
  EXPECT_EQ(speech.startProblem, u"");
}

TEST_F(Speech, ATitleWithoutPronunciationIsSkippedAndTheOthersBecomeWords) {
  ASSERT_EQ(speech.AppInitialize(), 0);
  ASSERT_EQ(speech.AppRecoInitialize(), 0);
  miravel::app::speechfake::reset();
  CStringArray names;
  names.Add(u"\\Music\\Hits (Live).MP3");
  names.Add(u"bad");
  names.Add(u"  Second Song.mp3 ");
  miravel::app::speechfake::failBaseformFor("bad");
  speech.SetSongList(names);
  speech.AddSongNamesToVocabulary();
  std::vector<std::string> want = {"esrVmgrAddBaseformToList(7, 1000, hits (live), 11) = 0",
                                   "esrVmgrAddBaseformToList(7, 1000, second song, 11) = 0"};
  EXPECT_EQ(callsOf("esrVmgrAddBaseformToList"), want);
  EXPECT_EQ(callsOf("createBaseform").size(), 3u);
  EXPECT_EQ(callsOf("esrVmgrCommitBaseformChanges").size(), 1u);
  EXPECT_EQ(callsOf("esrRecoEnableVocab"), (std::vector<std::string>{"esrRecoEnableVocab(0, 7, 1) = 0"}));
  EXPECT_NE(speech.Log().find("createBaseform() = 1 for \"bad\"."), std::string::npos);

  // Removal walks the same list and skips the title never added: the records it hands over are the ones
  // added, made no second time.
  miravel::app::speechfake::reset();
  speech.RemoveSongNamesFromVocabulary();
  EXPECT_TRUE(callsOf("createBaseform").empty());
  EXPECT_EQ(callsOf("esrVmgrRemoveBaseformFromList"),
            (std::vector<std::string>{"esrVmgrRemoveBaseformFromList(7, 1000, hits (live)) = 0",
                                      "esrVmgrRemoveBaseformFromList(7, 1000, second song) = 0"}));
  EXPECT_EQ(callsOf("esrVmgrCommitBaseformChanges").size(), 1u);

  miravel::app::speechfake::reset();
  speech.SetSongList(CStringArray());
  speech.RemoveSongNamesFromVocabulary();
  // The command vocabulary is disabled while the list changes and enabled after the commit.
  std::vector<std::string> order;
  for (const std::string& c : miravel::app::speechfake::calls())
    if (c.find("Vocab(") != std::string::npos || c.find("Commit") != std::string::npos)
      order.push_back(c.substr(0, c.find('(')));
  EXPECT_EQ(order, (std::vector<std::string>{"esrRecoDisableVocab", "esrVmgrCommitBaseformChanges",
                                             "esrRecoRegisterVocab", "esrRecoEnableVocab"}));
}

// The song-name list holds each name once: a name already in it is accepted as present (the recognizer
// would keep a second copy, which one removal leaves behind, so an old title stayed recognisable), and a
// name that is not in it is not removed. After a list change exactly the new list's names are in it.
TEST_F(Speech, TheSongNameListHoldsEachNameOnceAndExactlyTheNamesGiven) {
  ASSERT_EQ(speech.AppInitialize(), 0);
  ASSERT_EQ(speech.AppRecoInitialize(), 0);
  auto give = [&](std::initializer_list<const char16_t*> titles, bool add) {
    miravel::app::speechfake::reset();
    CStringArray names;
    for (const char16_t* t : titles) names.Add(t);
    speech.SetSongList(names);
    if (add) speech.AddSongNamesToVocabulary();
    else speech.RemoveSongNamesFromVocabulary();
  };
  using Words = std::set<std::string>;
  // The list's load, then the playlists' names once more at start-up: "play list fav" is there already.
  give({u"play list fav", u"morning tone", u"high whistle", u"morning tone"}, true);
  EXPECT_EQ(callsOf("esrVmgrAddBaseformToList"),
            (std::vector<std::string>{"esrVmgrAddBaseformToList(7, 1000, play list fav, 13) = 0",
                                      "esrVmgrAddBaseformToList(7, 1000, morning tone, 12) = 0",
                                      "esrVmgrAddBaseformToList(7, 1000, high whistle, 12) = 0"}));
  give({u"play list fav"}, true);
  EXPECT_TRUE(callsOf("esrVmgrAddBaseformToList").empty());
  EXPECT_TRUE(callsOf("createBaseform").empty());       // nothing to pronounce
  EXPECT_EQ(callsOf("esrRecoEnableVocab").size(), 1u);  // the commands are heard all the same
  EXPECT_EQ(songNames(), (Words{"play list fav", "morning tone", "high whistle"}));

  // The playlist is loaded: the old names go (one that was never added is not looked for), the new come.
  give({u"play list fav", u"morning tone", u"high whistle", u"never added"}, false);
  EXPECT_EQ(callsOf("esrVmgrRemoveBaseformFromList"),
            (std::vector<std::string>{"esrVmgrRemoveBaseformFromList(7, 1000, play list fav) = 0",
                                      "esrVmgrRemoveBaseformFromList(7, 1000, morning tone) = 0",
                                      "esrVmgrRemoveBaseformFromList(7, 1000, high whistle) = 0"}));
  EXPECT_TRUE(callsOf("createBaseform").empty());  // each goes with the record it came with
  EXPECT_TRUE(songNames().empty());
  give({u"play list fav", u"high whistle"}, true);
  EXPECT_EQ(songNames(), (Words{"play list fav", "high whistle"}));

  // A name the recognizer refused is not in the list, and the list goes with the vocabulary set at close.
  miravel::app::speechfake::failNext("esrVmgrAddBaseformToList", 30);
  CStringArray more;
  more.Add(u"low hum live");
  speech.SetSongList(more);
  speech.AddSongNamesToVocabulary();
  EXPECT_EQ(songNames(), (Words{"play list fav", "high whistle"}));
  ASSERT_EQ(speech.AppRecoUninitialize(), 0);
  EXPECT_TRUE(songNames().empty());
}

// Every name of a list is made and added in the one call and committed once after the last. A name
// longer than a path is no file's: it is logged and never handed to baseform generation, and the names
// after it are added.
TEST_F(Speech, AListIsAddedInOnePassAndANameLongerThanAPathIsPassedOver) {
  ASSERT_EQ(speech.AppInitialize(), 0);
  ASSERT_EQ(speech.AppRecoInitialize(), 0);
  CStringArray names;
  for (int i = 0; i < 200; ++i)
    names.Add(CString(u"song ") + CString(miravel::app::device::fromUtf8(std::to_string(i))));
  names.InsertAt(100, CString(std::u16string(MAX_PATH + 1, u'a').c_str()));
  names.InsertAt(101, CString(std::u16string(MAX_PATH, u'b').c_str()));
  miravel::app::speechfake::reset();
  speech.SetSongList(names);
  speech.AddSongNamesToVocabulary();
  EXPECT_EQ(callsOf("createBaseform").size(), 201u);
  EXPECT_EQ(callsOf("esrVmgrAddBaseformToList").size(), 201u);
  EXPECT_EQ(callsOf("esrVmgrCommitBaseformChanges").size(), 1u);
  EXPECT_EQ(callsOf("esrRecoEnableVocab").size(), 1u);
  EXPECT_EQ(songNames().size(), 201u);
  EXPECT_EQ(songNames().count(std::string(MAX_PATH + 1, 'a')), 0u);
  EXPECT_NE(speech.Log().find("createBaseform() not asked for a name of 261 bytes."), std::string::npos);
  ASSERT_EQ(speech.AppRecoUninitialize(), 0);
  ASSERT_EQ(speech.AppUninitialize(), 0);
}

// A close asked for while the names are made ends the walk at the next name: the names made by then are
// in the list, committed as one, the commands are heard, and the call says the walk was cut short. A walk
// to take them out ends the same way.
TEST_F(Speech, AClosePendingEndsTheNamesAtTheNextName) {
  ASSERT_EQ(speech.AppInitialize(), 0);
  ASSERT_EQ(speech.AppRecoInitialize(), 0);
  CStringArray names;
  for (int i = 0; i < 200; ++i)
    names.Add(CString(u"song ") + CString(miravel::app::device::fromUtf8(std::to_string(i))));
  speech.SetSongList(names);
  miravel::app::speechfake::reset();
  EXPECT_TRUE(speech.AddSongNamesToVocabulary());
  EXPECT_EQ(songNames().size(), 200u);
  speech.RemoveSongNamesFromVocabulary();
  ASSERT_TRUE(songNames().empty());

  miravel::app::speechfake::reset();
  speech.closing = [&] { return callsOf("createBaseform").size() >= 50; };
  EXPECT_FALSE(speech.AddSongNamesToVocabulary());
  EXPECT_EQ(callsOf("createBaseform").size(), 50u);
  EXPECT_EQ(songNames().size(), 50u);
  EXPECT_EQ(callsOf("esrVmgrCommitBaseformChanges").size(), 1u);
  EXPECT_EQ(callsOf("esrRecoEnableVocab").size(), 1u);
  EXPECT_FALSE(miravel::app::speechfake::acbfRegistered());
  EXPECT_NE(speech.Log().find("createBaseform() not asked for the names left: the player closes."), std::string::npos);
  speech.RemoveSongNamesFromVocabulary();
  EXPECT_TRUE(callsOf("esrVmgrRemoveBaseformFromList").empty());
  EXPECT_EQ(songNames().size(), 50u);
  speech.closing = nullptr;
}

TEST_F(Speech, AFullVocabularyEndsTheAddLoop) {
  ASSERT_EQ(speech.AppInitialize(), 0);
  ASSERT_EQ(speech.AppRecoInitialize(), 0);
  miravel::app::speechfake::reset();
  CStringArray names;
  names.Add(u"one.mp3");
  names.Add(u"two.mp3");
  speech.SetSongList(names);
  miravel::app::speechfake::failNext("esrVmgrAddBaseformToList", 30);
  speech.AddSongNamesToVocabulary();
  EXPECT_EQ(callsOf("createBaseform").size(), 1u);
  EXPECT_EQ(callsOf("esrVmgrAddBaseformToList").size(), 1u);
}

TEST_F(Speech, TheBaseformContextOpensWithItsCallbacksAndClosesInOrder) {
  ASSERT_EQ(speech.AppInitialize(), 0);
  ASSERT_EQ(speech.AppRecoInitialize(), 0);
  miravel::app::speechfake::reset();
  CStringArray names;
  names.Add(u"one.mp3");
  speech.SetSongList(names);
  speech.AddSongNamesToVocabulary();
  std::vector<std::string> acbf;
  for (const std::string& c : miravel::app::speechfake::calls())
    if (c.rfind("esrAcbf", 0) == 0) acbf.push_back(c);
  EXPECT_EQ(acbf, (std::vector<std::string>{"esrAcbfInitialize(0) = 0", "esrAcbfRegisterErrorCB(0) = 0",
                                            "esrAcbfRegisterStateChangeCB(0) = 0", "esrAcbfRegisterResultCB(0) = 0",
                                            "esrAcbfUnregisterResultCB(0) = 0", "esrAcbfUnregisterStateChangeCB(0) = 0",
                                            "esrAcbfUnregisterErrorCB(0) = 0", "esrAcbfUninitialize(0) = 0"}));
  EXPECT_FALSE(miravel::app::speechfake::acbfRegistered());
  // The event was made for the context and closed with it.
  EXPECT_EQ(speech.BaseformEvent().event, nullptr);

  // The same set-up with the callbacks still registered: each reaches the record it was given.
  miravel::app::speechfake::reset();
  miravel::app::speechfake::failNext("esrAcbfUnregisterResultCB", 65);
  speech.AddSongNamesToVocabulary();
  ASSERT_TRUE(miravel::app::speechfake::acbfRegistered());
  EXPECT_NE(speech.BaseformEvent().event, nullptr);
  miravel::app::speechfake::acbfDeliver("BFrecord", 8);
  ASSERT_EQ(speech.Baseform().size, 8u);
  EXPECT_EQ(std::string(static_cast<const char*>(speech.Baseform().data), 8), "BFrecord");
  miravel::app::speechfake::acbfError(110);
  EXPECT_EQ(speech.Baseform().error, 110);
  EXPECT_EQ(speech.Baseform().data, nullptr);
  miravel::app::speechfake::acbfState(1, 2);
  EXPECT_EQ(speech.BaseformEvent().lastState, 2);
}

// A commit that fails: the baseform context still ends, so that the next list can start one and the
// engine can be destroyed. With no name added (an empty list, or no title with a pronunciation) the
// recognizer has nothing to commit and refuses; the commands are enabled all the same.
TEST_F(Speech, ACommitThatFailsStillEndsTheBaseformContext) {
  ASSERT_EQ(speech.AppInitialize(), 0);
  ASSERT_EQ(speech.AppRecoInitialize(), 0);
  struct Case {
    const char* name;
    std::vector<const char16_t*> titles;
    const char* failingWord;
    bool commandsEnabled;
  } cases[] = {{"empty list", {}, nullptr, true},
               {"no pronunciation", {u"one.mp3"}, "one", true},
               {"names added", {u"one.mp3", u"two.mp3"}, nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    miravel::app::speechfake::reset();
    if (c.failingWord) miravel::app::speechfake::failBaseformFor(c.failingWord);
    miravel::app::speechfake::failNext("esrVmgrCommitBaseformChanges", 4);
    CStringArray names;
    for (const char16_t* t : c.titles) names.Add(t);
    speech.SetSongList(names);
    speech.AddSongNamesToVocabulary();
    EXPECT_FALSE(miravel::app::speechfake::acbfRegistered());
    EXPECT_EQ(callsOf("esrAcbfUninitialize").size(), 1u);
    EXPECT_EQ(speech.BaseformEvent().event, nullptr);
    EXPECT_EQ(callsOf("esrRecoEnableVocab").size(), c.commandsEnabled ? 1u : 0u);
  }
}

TEST_F(Speech, AFailedBaseformInitialisationRegistersNothing) {
  ASSERT_EQ(speech.AppInitialize(), 0);
  ASSERT_EQ(speech.AppRecoInitialize(), 0);
  miravel::app::speechfake::reset();
  miravel::app::speechfake::failNext("esrAcbfInitialize", 10);
  CStringArray names;
  names.Add(u"one.mp3");
  speech.SetSongList(names);
  speech.AddSongNamesToVocabulary();
  EXPECT_FALSE(miravel::app::speechfake::acbfRegistered());
  EXPECT_TRUE(callsOf("esrAcbfRegister").empty());
  EXPECT_TRUE(callsOf("esrVmgrAddBaseformToList").empty());
  EXPECT_NE(speech.Log().find("= 10 in AppAcbfInit()."), std::string::npos);
}

// A reply is the voice annotation joined to the text as each is (the default "`v1" has no blank, the
// options' annotations end in one), cut at 199 characters; only where an annotation's last digit would
// run into the text's first one does a blank part them.
TEST_F(Speech, RepliesCarryTheVoiceAnnotationAndAreCutAt199) {
  ASSERT_EQ(speech.AppInitialize(), 0);
  struct Case {
    const char16_t* annotation;
    std::u16string text;
    std::string spoken;
  } cases[] = {
      {u"`v1", u"Could not find any music files", "`v1Could not find any music files"},
      {u"`v1", std::u16string(300, u'a'), "`v1" + std::string(196, 'a')},
      {u"`v8 `vy100 ", u"Play", "`v8 `vy100 Play"},
      {u"`v1 ", u"100 songs", "`v1 100 songs"},
      {u"`v1", u"100 songs", "`v1 100 songs"},
      {u"`v1 `vf0", u"7 seas", "`v1 `vf0 7 seas"},
      {u"", u"9 to 5", "9 to 5"},
  };
  for (const Case& c : cases) {
    speech.voiceAnnotation = c.annotation;
    EXPECT_EQ(speech.SayText(CString(c.text)), 0);
    ASSERT_FALSE(miravel::app::speechfake::spoken().empty());
    EXPECT_EQ(miravel::app::speechfake::spoken().back(), c.spoken + "\n");
  }
  EXPECT_EQ(miravel::app::speechfake::spoken().size(), std::size(cases));
  EXPECT_EQ(callsOf("qviSynchronize").size(), std::size(cases));
  miravel::app::speechfake::failNext("qviAddText", 0);
  EXPECT_EQ(speech.SayText(u"x"), 1);
  EXPECT_NE(speech.Log().find("qviAddText() = 0 in TTSPrompt()."), std::string::npos);
}

TEST_F(Speech, CloseUndoesEverythingOnceAndTheLogIsBounded) {
  ASSERT_EQ(speech.AppInitialize(), 0);
  ASSERT_EQ(speech.AppRecoInitialize(), 0);
  miravel::app::speechfake::reset();
  EXPECT_EQ(speech.AppRecoUninitialize(), 0);
  EXPECT_EQ(speech.AppUninitialize(), 0);
  std::vector<std::string> names;
  for (const std::string& c : miravel::app::speechfake::calls()) names.push_back(c.substr(0, c.find('(')));
  EXPECT_EQ(names, (std::vector<std::string>{"esrRecoUnregisterVocab", "esrVmgrUnregisterVocabSet",
                                             "esrRecoUnregisterStateChangeCB", "esrRecoUnregisterErrorCB",
                                             "esrRecoUninitialize", "qviDelete", "esrUnregisterAudioCB",
                                             "esrUnregisterErrorCB", "esrStopEngineTask", "esrDestroy"}));
  for (int i = 0; i < 2000; ++i) speech.AppLogPrintf("line %d of the log\n", i);
  EXPECT_LE(speech.Log().size(), 10240u);
  EXPECT_EQ(speech.Log().back(), '\n');  // whole lines only
}
