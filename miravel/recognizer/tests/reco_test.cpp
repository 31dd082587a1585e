// The recognition interface on the tone-phone data set: listening, results through the callbacks
// with their text and annotations, the interface's codes, extension-list words, rejection,
// listening modes, recovery after engine errors, and listening cycles against a feeding thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "esr_internal.h"
#include "listening_rig.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/reco.h"
#include "miravel/recognizer/toneset/tone_set.h"
#include "miravel/recognizer/vmgr.h"

namespace toneset = miravel::recognizer::toneset;

namespace {

using toneset::ToneSet;

constexpr std::uint32_t kCommands = 1;
constexpr std::uint32_t kNames = 1000;

std::vector<std::int16_t> said(const std::string& words) {
  std::vector<std::int16_t> s;
  std::string error;
  EXPECT_TRUE(ToneSet::standard().sayWords(words, &s, &error)) << error;
  return s;
}
std::vector<std::int16_t> saidPhones(const std::string& phones) {
  std::vector<std::int16_t> s;
  std::string error;
  EXPECT_TRUE(ToneSet::standard().sayPhones(phones, &s, &error)) << error;
  return s;
}

// A form-1 baseform record: one phone text.
std::vector<std::uint8_t> phoneRecord(const std::string& phones) {
  std::vector<std::uint8_t> r(kBaseformHeadSize + phones.size() + 1, 0);
  r[0] = 0x42;
  r[1] = 0x46;
  r[2] = static_cast<std::uint8_t>(ToneSet::standard().modelName()[0]);
  r[3] = 1;
  r[4] = 1;
  const auto payload = static_cast<std::uint32_t>(phones.size() + 1);
  std::memcpy(&r[8], &payload, 4);
  std::memcpy(&r[12], phones.data(), phones.size());
  return r;
}

struct Result {
  int textRc = -1;
  std::string text;
  std::vector<EsrAnnotation> annotations;
  std::uint32_t rejected = 9;
  std::uint32_t entries = 0;
};

// The application's side: its callbacks record what they see, and the test waits for it.
struct EsrReco : ListeningApp {
  bool recoUp = false, listening = false;

  std::vector<Result> results;
  EsrPhraseHandle lastPhrase = nullptr;
  // Run inside each result callback, with the phrase handle, before the result is recorded.
  std::function<void(EsrVocabSetHandle, std::uint32_t, EsrPhraseHandle)> duringResult;

  // What was seen, for the message of a wait that ran out.
  std::string history() {
    std::lock_guard<std::mutex> l(m);
    std::string h = "states";
    for (std::uint32_t x : states) h += " " + std::to_string(x);
    h += "; errors";
    for (std::uint32_t x : errors) h += " " + std::to_string(x);
    h += "; results";
    for (const Result& r : results) h += " '" + r.text + "'";
    return h;
  }
  std::size_t stateCount() {
    std::lock_guard<std::mutex> l(m);
    return states.size();
  }
  // Waits until the recognizer is ready again after the states seen so far.
  bool readyAfter(std::size_t from) {
    return waitFor([&] { return states.size() > from && states.back() == ESR_RECO_READY; });
  }

  static int onResult(std::uint32_t h, std::uint32_t rejected, EsrVocabSetHandle s, std::uint32_t vocab,
                      EsrPhraseHandle phrase, void* user) {
    auto* t = static_cast<EsrReco*>(user);
    if (t->duringResult) t->duringResult(s, vocab, phrase);
    Result r;
    r.rejected = rejected;
    char text[256] = {};
    std::uint32_t len = sizeof text, type = 9;
    r.textRc = esrVmgrQueryPhraseText(s, vocab, phrase, text, &len, &type);
    r.text = text;
    std::uint32_t n = 0;
    EXPECT_EQ(esrVmgrQueryPhraseAnnotations(s, phrase, nullptr, &n), 0);
    r.annotations.resize(n);
    EXPECT_EQ(esrVmgrQueryPhraseAnnotations(s, phrase, r.annotations.data(), &n), 0);
    for (std::uint32_t k = 1;; ++k) {
      std::uint32_t size = 0;
      if (esrRecoQueryResultText(h, phrase, k, nullptr, nullptr, nullptr, &size, nullptr, nullptr, nullptr) != 0) break;
      r.entries = k;
    }
    std::lock_guard<std::mutex> l(t->m);
    t->lastPhrase = phrase;
    t->results.push_back(r);
    t->cv.notify_all();
    return 0;
  }

  // Engine, engine task, recognition context with its callbacks, the command set registered and
  // its vocabulary 1 installed and enabled.
  void bringUp(EsrAttrs* attrs = nullptr) {
    ASSERT_NO_FATAL_FAILURE(startEngine(1023, attrs));
    ASSERT_EQ(esrRecoInitialize(0), 0u);
    recoUp = true;
    ASSERT_EQ(esrRecoRegisterErrorCB(0, onError, app()), 0u);
    ASSERT_EQ(esrRecoRegisterStateChangeCB(0, onState, app()), 0u);
    ASSERT_NO_FATAL_FAILURE(commandsUp(onResult, this));
  }

  // The same in a listening mode (attribute bit 5).
  void bringUpInMode(std::uint32_t mode) {
    EsrAttrs attrs{};
    attrs.Valid = 1u << 5;
    attrs.ulValue[4] = mode;
    bringUp(&attrs);
  }

  // Takes down what bringUp made, through the interface alone.
  void TearDown() override {
    if (recoUp) {
      const std::size_t seen = stateCount();
      if (listening && esrRecoStopListening(0) == 0) readyAfter(seen);
      esrRecoUnregisterVocab(0, vocabSet, kCommands, nullptr);
      esrRecoUnregisterStateChangeCB(0, onState, nullptr);
      esrRecoUnregisterErrorCB(0, onError, nullptr);
      EXPECT_EQ(esrRecoUninitialize(0), 0u);
    }
    if (vocabSet >= 0) esrVmgrUnregisterVocabSet(vocabSet, nullptr);
    if (created) endEngine();
    recoUp = listening = false;
    vocabSet = -1;
  }

  // Listens to `samples`, fed by the audio callback, then stops (listening mode 0) and waits until
  // the recognizer is ready again.
  void utterance(const std::vector<std::int16_t>& samples) {
    const std::size_t seen = stateCount();
    toFeed = samples;
    ASSERT_EQ(esrRecoStartListening(0, 0), 0u);
    ASSERT_TRUE(waitFor([&] { return captureDone.load(); })) << history();
    ASSERT_EQ(esrRecoStopListening(0), 0u);
    ASSERT_TRUE(readyAfter(seen)) << history();
  }
};

}  // namespace

TEST_F(EsrReco, NextSongThroughThePublicInterface) {
  bringUp();
  const std::size_t seen = stateCount();
  toFeed = said("next song");
  ASSERT_EQ(esrRecoStartListening(0, 0), 0u);
  ASSERT_TRUE(waitFor([&] { return captureDone.load(); })) << history();
  ASSERT_EQ(esrRecoStopListening(0), 0u);
  ASSERT_TRUE(readyAfter(seen)) << history();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].textRc, 0);
  EXPECT_EQ(results[0].text, "next song");
  EXPECT_EQ(results[0].rejected, 0u);
  ASSERT_EQ(results[0].annotations.size(), 1u);
  EXPECT_EQ(results[0].annotations[0].type, 0u);
  EXPECT_EQ(results[0].annotations[0].value, 1003);
  EXPECT_EQ(std::vector<std::uint32_t>(states.begin() + static_cast<std::ptrdiff_t>(seen), states.end()),
            (std::vector<std::uint32_t>{2, 3, 2, 1}));
  EXPECT_TRUE(errors.empty());
  // The audio was asked for and stopped on this thread, the one that listened.
  ASSERT_EQ(audioCalls.size(), 2u);
  EXPECT_EQ(audioCalls[0], std::make_pair(0u, std::this_thread::get_id()));
  EXPECT_EQ(audioCalls[1], std::make_pair(1u, std::this_thread::get_id()));
  // Listening shows state 2 before the audio is asked for.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "state 2");
  EXPECT_EQ(calls[1], "audio 0");
  // The phrase handle is dead once its callback has returned.
  std::uint32_t len = 0;
  EXPECT_EQ(esrRecoQueryResultText(0, lastPhrase, 1, nullptr, nullptr, nullptr, &len, nullptr, nullptr, nullptr),
            static_cast<std::uint32_t>(ESR_BAD_PHRASE));
  EXPECT_EQ(esrVmgrQueryPhraseText(vocabSet, kCommands, lastPhrase, nullptr, &len, nullptr), ESR_BAD_PHRASE);
}

TEST_F(EsrReco, InterfaceCodes) {
  bringUp();
  auto noResult = [](std::uint32_t, std::uint32_t, EsrVocabSetHandle, std::uint32_t, EsrPhraseHandle, void*) {
    return 0;
  };
  struct Step {
    const char* what;
    std::function<std::uint32_t()> call;
    std::uint32_t rc;
  };
  const Step steps[] = {
      {"initialising twice", [] { return esrRecoInitialize(0); }, ESR_ALREADY_INITIALIZED},
      {"registering a vocabulary twice", [&] { return esrRecoRegisterVocab(0, vocabSet, kCommands, onResult, this); },
       ESR_ALREADY_REGISTERED},
      {"without a callback", [&] { return esrRecoRegisterVocab(0, vocabSet, kCommands, nullptr, this); },
       ESR_NO_CALLBACK},
      {"a set nobody registered", [&] { return esrRecoRegisterVocab(0, vocabSet + 5, kCommands, noResult, this); },
       static_cast<std::uint32_t>(ESR_NO_VOCAB_SET)},
      {"a vocabulary the set lacks", [&] { return esrRecoRegisterVocab(0, vocabSet, 7, noResult, this); },
       ESR_UNKNOWN_VOCAB},
      {"enabling twice", [&] { return esrRecoEnableVocab(0, vocabSet, kCommands); }, 0},
      {"audio mode 2", [] { return esrRecoStartListening(0, 2); }, ESR_NOT_SUPPORTED},
      {"stopping when ready in mode 0", [] { return esrRecoStopListening(0); }, ESR_WRONG_STATE},
      {"uninitialising with callbacks", [] { return esrRecoUninitialize(0); }, ESR_ERROR_CBS_REGISTERED},
      {"a bad engine", [] { return esrRecoInitialize(3); }, ESR_BAD_HANDLE},
  };
  for (const Step& s : steps) EXPECT_EQ(s.call(), s.rc) << s.what;

  // A second registration left one node: the second removal finds none.
  void* user = nullptr;
  ASSERT_EQ(esrRecoUnregisterVocab(0, vocabSet, kCommands, &user), 0u);
  EXPECT_EQ(user, this);
  EXPECT_EQ(esrRecoUnregisterVocab(0, vocabSet, kCommands, nullptr), ESR_NOT_REGISTERED);
  ASSERT_EQ(esrRecoRegisterVocab(0, vocabSet, kCommands, onResult, this), 0u);
  EXPECT_EQ(esrRecoEnableVocab(0, vocabSet, kCommands), 0u);

  // In listening mode 2 a stop when ready has nothing to do.
  EsrAttrs mode{};
  mode.Valid = 1u << 5;
  mode.ulValue[4] = 2;
  ASSERT_EQ(esrSetAttrs(0, &mode), 0u);
  EXPECT_EQ(esrRecoStopListening(0), 0u);
  mode.Valid = 1u << 5;
  mode.ulValue[4] = 0;
  ASSERT_EQ(esrSetAttrs(0, &mode), 0u);

  // While listening: no vocabulary changes and no uninitialising.
  ASSERT_EQ(esrRecoStartListening(0, 1), 0u);
  listening = true;
  EXPECT_EQ(esrRecoRegisterVocab(0, vocabSet, kCommands, noResult, this), ESR_WRONG_STATE);
  EXPECT_EQ(esrRecoDisableVocab(0, vocabSet, kCommands), ESR_WRONG_STATE);
  EXPECT_EQ(esrRecoUninitialize(0), ESR_WRONG_STATE);
  const std::size_t seen = stateCount();
  ASSERT_EQ(esrRecoStopListening(0), 0u);
  listening = false;
  ASSERT_TRUE(readyAfter(seen)) << history();
  // Nothing was said: the utterance ends without words.
  EXPECT_EQ(errors, std::vector<std::uint32_t>{ESR_ERR_NO_RESULT});

  // Uninitialising: callbacks first, then installed vocabularies keep it.
  ASSERT_EQ(esrRecoUnregisterErrorCB(0, onError, nullptr), 0u);
  EXPECT_EQ(esrRecoUninitialize(0), ESR_STATE_CBS_REGISTERED);
  ASSERT_EQ(esrRecoUnregisterStateChangeCB(0, onState, nullptr), 0u);
  EXPECT_EQ(esrRecoUninitialize(0), static_cast<std::uint32_t>(ESR_VOCAB_INSTALLED));
  ASSERT_EQ(esrRecoUnregisterVocab(0, vocabSet, kCommands, nullptr), 0u);
  EXPECT_EQ(esrRecoUninitialize(0), 0u);
  recoUp = false;
  EXPECT_EQ(esrRecoUninitialize(0), ESR_NOT_INITIALIZED);
  EXPECT_EQ(esrRecoStartListening(0, 0), ESR_NOT_INITIALIZED);
}

// Each function's trace lines carry its name, its inputs and its code; the service's error
// listener names the recognition side.
TEST_F(EsrReco, TraceLinesNameTheRecognitionFunctions) {
  const std::vector<std::string> lines = traceOf([&] {
    EXPECT_EQ(esrRecoInitialize(0), 0u);
    EXPECT_EQ(esrRecoRegisterErrorCB(0, onError, app()), 0u);
    EXPECT_EQ(esrRecoRegisterStateChangeCB(0, onState, app()), 0u);
    EXPECT_EQ(esrRecoUninitialize(0), static_cast<std::uint32_t>(ESR_ERROR_CBS_REGISTERED));
    raiseServiceError(ESE_TYPE_RECO, -4);
    EXPECT_EQ(esrRecoUnregisterStateChangeCB(0, onState, nullptr), 0u);
    EXPECT_EQ(esrRecoUnregisterErrorCB(0, onError, nullptr), 0u);
    EXPECT_EQ(esrRecoUninitialize(0), 0u);
  });
  const std::vector<std::string> expected = {
      "Entry- esrRecoInitialize() ",
      "      Input: hEngine=0 ",
      " Exit- esrRecoInitialize() rc=0 ",
      "Entry- esrRecoRegisterErrorCB() ",
      "      Input: hEngine=0 pfnCB=(P) pUserData=(P) ",
      " Exit- esrRecoRegisterErrorCB() rc=0 ",
      "Entry- esrRecoRegisterStateChangeCB() ",
      "      Input: hEngine=0, pfnCB=(P) pUserData=(P) ",
      " Exit- esrRecoRegisterStateChangeCB() rc=0 ",
      "Entry- esrRecoUninitialize() ",
      "      Input: hEngine=0 ",
      "ERROR- esrRecoUninitialize() rc=28 ",
      "ERROR- ESERecoErrorListener Called hService=H Err=100 ",
      "ERROR- ESEErrorListener Called hEngine=H Err=100 ",
      "Entry- esrRecoUnregisterStateChangeCB() ",
      "      Input: hEngine=0 pfnCB=(P) pData=(P) ",
      " Exit- esrRecoUnregisterStateChangeCB() rc=0 ",
      "Entry- esrRecoUnregisterErrorCB() ",
      "      Input: hEngine=0 pFpfnCB=(P) ppUserData=(P) ",
      " Exit- esrRecoUnregisterErrorCB() rc=0 ",
      "Entry- esrRecoUninitialize() ",
      "      Input: hEngine=0 ",
      " Exit- esrRecoUninitialize() rc=0 ",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(EsrReco, AFailedInitializationLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::uint32_t mask, rate, rc;
  };
  const Case cases[] = {
      {"without the input queue image", 1023 & ~(1u << 6), 11025, ESR_BAD_RESOURCES},
      {"another sample rate than the front end's", 1023, 8000, ESR_BAD_RATE},
  };
  for (const Case& c : cases) {
    std::uint32_t h = 9;
    const EsrPcmAttrs pcm{c.rate, 16, 1};
    ASSERT_EQ(esrCreate(&h, data.init(c.mask), &pcm, nullptr), 0u) << c.what;
    EXPECT_EQ(esrRecoInitialize(0), c.rc) << c.what;
    EsrEngineInstance* e = esrInstance(0);
    EXPECT_EQ(e->reco, nullptr) << c.what;
    EXPECT_EQ(e->audioUsers, 0) << c.what;
    EXPECT_EQ(e->audioHandle, 0) << c.what;
    int services = 0;
    EseRegistry* r = EseEngine::get().registry();
    r->rewind();
    while (EseRegistryObject* o = r->next()) services += o->kind() == ESE_KIND_SERVICE;
    EXPECT_EQ(services, 0) << c.what;
    EXPECT_EQ(esrDestroy(0, nullptr), 0u) << c.what;
  }
}

TEST_F(EsrReco, BaseformsChangeWhileAResultIsQueried) {
  bringUp();
  const std::vector<std::uint8_t> zorby = phoneRecord("Z OW R B IY"), maks = phoneRecord("M AE K S");
  const EsrBaseformInfo zorbyInfo{"zorby", 0, 5}, maksInfo{"maks", 0, 6};
  ASSERT_EQ(
      esrVmgrAddBaseformToList(vocabSet, kNames, &zorbyInfo, zorby.data(), static_cast<std::uint32_t>(zorby.size())),
      0);
  ASSERT_EQ(esrVmgrCommitBaseformChanges(), 0);
  // The result callback keeps asking for the phrase's annotations while another thread adds and
  // removes a name of the same list. The list's lock is waited for 10 ms at most: a thread that the
  // other keeps waiting longer (on a busy machine) is answered ESR_INTERNAL and asks again.
  std::atomic<bool> inCallback{false}, editsDone{false}, abandon{false};
  std::atomic<int> queries{0};
  duringResult = [&](EsrVocabSetHandle s, std::uint32_t, EsrPhraseHandle phrase) {
    inCallback = true;
    while (!editsDone || queries < 10) {
      EsrAnnotation a[2];
      std::uint32_t n = 2;
      const int rc = esrVmgrQueryPhraseAnnotations(s, phrase, a, &n);
      if (rc == ESR_INTERNAL) continue;
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(n, 2u);
      EXPECT_EQ(a[1].extValue, 5);
      ++queries;
      std::this_thread::yield();
    }
  };
  std::thread editor([&] {
    while (!inCallback && !abandon) std::this_thread::yield();
    for (int i = 0; i < 100; ++i) {
      int rc;
      while ((rc = esrVmgrAddBaseformToList(vocabSet, kNames, &maksInfo, maks.data(),
                                            static_cast<std::uint32_t>(maks.size()))) == ESR_INTERNAL) {
      }
      EXPECT_EQ(rc, 0);
      while ((rc = esrVmgrRemoveBaseformFromList(vocabSet, kNames, maks.data(),
                                                 static_cast<std::uint32_t>(maks.size()))) == ESR_INTERNAL) {
      }
      EXPECT_EQ(rc, 0);
    }
    editsDone = true;
  });
  struct Join {
    std::thread& t;
    std::atomic<bool>& abandon;
    ~Join() {
      abandon = true;
      t.join();
    }
  } join{editor, abandon};
  utterance(saidPhones(set->pronunciation("load") + " Z OW R B IY"));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].text, "load zorby");
  ASSERT_EQ(results[0].annotations.size(), 2u);
  EXPECT_EQ(results[0].annotations[1].extValue, 5);
}

TEST_F(EsrReco, QueriesInsideAndOutsideTheDelivery) {
  bringUp();
  struct Seen {
    std::uint32_t entry0 = 0, entry2 = 0, exact = 99, short_ = 99, shortLen = 99, size = 0, noArray = 99, wrongSet = 0,
                  wrongVocab = 0, nullPhrase = 0, annotsSmall = 0, annotsWrongSet = 0;
    std::string text;
    std::uint32_t type = 99;
  } q;
  duringResult = [&](EsrVocabSetHandle s, std::uint32_t vocab, EsrPhraseHandle phrase) {
    std::uint32_t len = 0;
    q.entry0 = esrRecoQueryResultText(0, phrase, 0, nullptr, nullptr, nullptr, &len, nullptr, nullptr, nullptr);
    q.entry2 = esrRecoQueryResultText(0, phrase, 2, nullptr, nullptr, nullptr, &len, nullptr, nullptr, nullptr);
    q.noArray = esrRecoQueryResultText(0, phrase, 1, nullptr, nullptr, nullptr, &q.size, nullptr, nullptr, nullptr);
    std::vector<char> buf(q.size);
    len = q.size;
    q.exact = esrRecoQueryResultText(0, phrase, 1, nullptr, nullptr, buf.data(), &len, &q.type, nullptr, nullptr);
    q.text = buf.data();
    q.shortLen = q.size - 1;
    q.short_ =
        esrRecoQueryResultText(0, phrase, 1, nullptr, nullptr, buf.data(), &q.shortLen, nullptr, nullptr, nullptr);
    len = q.size;
    q.wrongSet = static_cast<std::uint32_t>(esrVmgrQueryPhraseText(s + 1, vocab, phrase, buf.data(), &len, nullptr));
    q.wrongVocab = static_cast<std::uint32_t>(esrVmgrQueryPhraseText(s, vocab + 1, phrase, buf.data(), &len, nullptr));
    q.nullPhrase = static_cast<std::uint32_t>(esrVmgrQueryPhraseText(s, vocab, nullptr, buf.data(), &len, nullptr));
    EsrAnnotation none[1];
    std::uint32_t room = 0;
    q.annotsSmall = static_cast<std::uint32_t>(esrVmgrQueryPhraseAnnotations(s, phrase, none, &room));
    q.annotsWrongSet = static_cast<std::uint32_t>(esrVmgrQueryPhraseAnnotations(s + 1, phrase, none, &room));
  };
  utterance(said("volume up"));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(q.entry0, ESR_BAD_ENTRY);
  EXPECT_EQ(q.entry2, ESR_BAD_ENTRY);
  EXPECT_EQ(q.noArray, 0u);
  EXPECT_EQ(q.size, sizeof "volume up");
  EXPECT_EQ(q.exact, 0u) << "a buffer of the size asked for";
  EXPECT_EQ(q.text, "volume up");
  EXPECT_EQ(q.type, 0u);
  EXPECT_EQ(q.short_, static_cast<std::uint32_t>(ESR_ARRAY_SMALL));
  EXPECT_EQ(q.shortLen, 0u);
  EXPECT_EQ(q.wrongSet, static_cast<std::uint32_t>(ESR_NO_VOCAB_SET));
  EXPECT_EQ(q.wrongVocab, ESR_UNKNOWN_VOCAB);
  EXPECT_EQ(q.nullPhrase, static_cast<std::uint32_t>(ESR_BAD_PHRASE));
  EXPECT_EQ(q.annotsSmall, static_cast<std::uint32_t>(ESR_ARRAY_SMALL));
  EXPECT_EQ(q.annotsWrongSet, static_cast<std::uint32_t>(ESR_NO_VOCAB_SET));
  ASSERT_EQ(results[0].annotations.size(), 1u);
  EXPECT_EQ(results[0].annotations[0].value, 1013);
}

TEST_F(EsrReco, AWordTextLongerThanItsRoomIsAnInternalError) {
  // A grammar whose one word has a text of 130 characters and the pronunciation of "next".
  const std::string longWord(130, 'w');
  static ToneSet withLongWord;
  std::string error;
  ASSERT_TRUE(
      ToneSet::build({}, "word " + longWord + " N EH K S TD\nphrase 1003 " + longWord + "\n", &withLongWord, &error))
      << error;
  set = &withLongWord;
  bringUp();
  std::uint32_t rc = 99;
  duringResult = [&](EsrVocabSetHandle, std::uint32_t, EsrPhraseHandle phrase) {
    std::uint32_t len = 0;
    rc = esrRecoQueryResultText(0, phrase, 1, nullptr, nullptr, nullptr, &len, nullptr, nullptr, nullptr);
  };
  std::vector<std::int16_t> s;
  ASSERT_TRUE(withLongWord.sayPhones("N EH K S TD", &s, &error)) << error;
  utterance(s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(rc, ESR_INTERNAL);
  EXPECT_EQ(results[0].textRc, ESR_INTERNAL);
}

TEST_F(EsrReco, ANameOfTheSongListIsRecognisedWithItsTextAndValue) {
  bringUp();
  // With the list empty the commands still work, and "load" alone leads nowhere.
  utterance(said("next song"));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].text, "next song");
  utterance(said("load"));
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(errors, std::vector<std::uint32_t>{ESR_ERR_NO_RESULT});

  // A made-up name in the set's phones, added as a form-1 record and committed.
  const std::vector<std::uint8_t> zorby = phoneRecord("Z OW R B IY");
  const EsrBaseformInfo info{"zorby", 0, 77};
  ASSERT_EQ(esrVmgrAddBaseformToList(vocabSet, kNames, &info, zorby.data(), static_cast<std::uint32_t>(zorby.size())),
            0);
  ASSERT_EQ(esrVmgrCommitBaseformChanges(), 0);
  utterance(saidPhones(set->pronunciation("load") + " Z OW R B IY"));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].text, "load zorby");
  EXPECT_EQ(results[1].rejected, 0u);
  ASSERT_EQ(results[1].annotations.size(), 2u);
  EXPECT_EQ(results[1].annotations[0].type, 0u);
  EXPECT_EQ(results[1].annotations[0].value, 2000);
  EXPECT_EQ(results[1].annotations[1].type, 2u);
  EXPECT_EQ(results[1].annotations[1].extValue, 77);
  utterance(said("next song"));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[2].text, "next song");

  // Removed and committed: the list is empty again, the commands still work.
  ASSERT_EQ(esrVmgrRemoveBaseformFromList(vocabSet, kNames, zorby.data(), static_cast<std::uint32_t>(zorby.size())), 0);
  ASSERT_EQ(esrVmgrCommitBaseformChanges(), 0);
  utterance(said("stop"));
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[3].text, "stop");
}

// A word of the grammar said in one of its other pronunciations (a British speaker's vowels) is heard as
// the word, in every phrase that says it and whichever word of the phrase it is.
TEST_F(EsrReco, AWordSaidInItsOtherPronunciationIsHeardAsTheWord) {
  bringUp();
  const struct {
    const char* phones;
    const char* text;
    std::int32_t code;
  } cases[] = {
      {"S T AO PD", "stop", 1002},
      {"G AX UW B AE KD", "go back", 1004},
      {"G OW B AA KD", "go back", 1004},
      {"G AX UW B AA KD", "go back", 1004},
      {"S K R IY N AO N", "screen on", 1009},
      {"T ER N AO N S K R IY N", "turn on screen", 1009},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phones);
    const std::size_t before = results.size();
    utterance(saidPhones(c.phones));
    ASSERT_EQ(results.size(), before + 1);
    EXPECT_EQ(results.back().text, c.text);
    EXPECT_EQ(results.back().rejected, 0u);
    ASSERT_EQ(results.back().annotations.size(), 1u);
    EXPECT_EQ(results.back().annotations[0].value, c.code);
  }
}

TEST_F(EsrReco, SilenceAndToneSequencesOutsideTheGrammar) {
  bringUp();
  // Silence: no words, error 109, and the recognizer ends ready.
  const std::size_t seen = stateCount();
  utterance(set->silence(1500));
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(errors, std::vector<std::uint32_t>{ESR_ERR_NO_RESULT});
  EXPECT_EQ(std::vector<std::uint32_t>(states.begin() + static_cast<std::ptrdiff_t>(seen), states.end()),
            (std::vector<std::uint32_t>{2, 3, 2, 1}));
  // Names nobody added: rejected, or no words at all.
  for (const char* phones : {"Z OW R B IY", "M AE K S", "N EH K S TD"}) {
    const std::size_t before = results.size(), errorsBefore = errors.size();
    utterance(saidPhones(phones));
    const bool rejected = results.size() > before && results.back().rejected == 1;
    const bool nothing = results.size() == before && errors.size() > errorsBefore && errors.back() == ESR_ERR_NO_RESULT;
    EXPECT_TRUE(rejected || nothing) << phones
                                     << (results.size() > before ? " was taken for " + results.back().text : "");
  }
}

// No function registers an N-best callback, so with an N-best size above 1 every result is told as
// error 111 and nothing is delivered; listening goes on.
TEST_F(EsrReco, AnNBestSizeAboveOneIsToldAsError111AndNothingIsDelivered) {
  EsrAttrs attrs{};
  attrs.Valid = 1u << 8;
  attrs.ulValue[7] = 3;
  bringUp(&attrs);
  utterance(said("next song"));
  EXPECT_TRUE(results.empty()) << results[0].text;
  EXPECT_EQ(errors, std::vector<std::uint32_t>{ESR_ERR_NO_NBEST_CB});
}

TEST_F(EsrReco, ListeningModesOneAndTwo) {
  std::vector<std::int16_t> two = said("next song");
  const std::vector<std::int16_t> play = said("play");
  two.insert(two.end(), play.begin(), play.end());
  {
    // Mode 1: every utterance ends by itself and listening goes on; a stop is carried out by the
    // engine task, which also asks for the audio to stop.
    bringUpInMode(1);
    toFeed = two;
    ASSERT_EQ(esrRecoStartListening(0, 0), 0u);
    listening = true;
    ASSERT_TRUE(waitFor([&] { return results.size() == 2 && states.back() == ESR_RECO_LISTENING; })) << history();
    EXPECT_EQ(results[0].text, "next song");
    EXPECT_EQ(results[1].text, "play");
    const std::size_t seen = stateCount();
    ASSERT_EQ(esrRecoStopListening(0), 0u);
    listening = false;
    ASSERT_TRUE(readyAfter(seen)) << history();
    ASSERT_EQ(audioCalls.size(), 2u);
    EXPECT_EQ(audioCalls[1].first, 1u);
    EXPECT_NE(audioCalls[1].second, std::this_thread::get_id());
    TearDown();
  }
  results.clear();
  audioCalls.clear();
  states.clear();
  {
    // Mode 2: the first result ends listening; the second utterance is not heard.
    bringUpInMode(2);
    toFeed = two;
    ASSERT_EQ(esrRecoStartListening(0, 0), 0u);
    ASSERT_TRUE(waitFor([&] { return !results.empty() && states.back() == ESR_RECO_READY; })) << history();
    EXPECT_EQ(results[0].text, "next song");
    EXPECT_EQ(std::vector<std::uint32_t>(states.end() - 3, states.end()), (std::vector<std::uint32_t>{2, 3, 1}));
    ASSERT_EQ(audioCalls.size(), 2u);
    EXPECT_EQ(audioCalls[1].first, 1u);
    EXPECT_NE(audioCalls[1].second, std::this_thread::get_id());
    EXPECT_EQ(esrRecoStopListening(0), 0u);  // ready: nothing to stop
    // The second utterance went unheard; listening again hears the next one.
    const std::size_t seen = stateCount();
    toFeed = said("stop");
    ASSERT_EQ(esrRecoStartListening(0, 0), 0u);
    ASSERT_TRUE(readyAfter(seen)) << history();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results.back().text, "stop");
  }
}

TEST_F(EsrReco, AQueueFullErrorKeepsListeningInModesZeroAndOne) {
  for (std::uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    bringUpInMode(mode);
    ASSERT_EQ(esrRecoStartListening(0, 1), 0u);  // the test feeds unasked
    listening = true;
    raiseServiceError(ESE_TYPE_RECO, -4);
    ASSERT_TRUE(waitFor([&] { return !errors.empty(); })) << history();
    EXPECT_EQ(errors, std::vector<std::uint32_t>{ESR_ERR_QUEUE_FULL});
    EXPECT_EQ(states.back(), ESR_RECO_LISTENING);
    // The service was started again: an utterance is still recognised.
    feedPcm(said("next song"));
    if (mode == 0) {
      const std::size_t seen = stateCount();
      ASSERT_EQ(esrRecoStopListening(0), 0u);
      listening = false;
      ASSERT_TRUE(readyAfter(seen)) << history();
    } else {
      ASSERT_TRUE(waitFor([&] { return !results.empty(); })) << history();
    }
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].text, "next song");
    TearDown();
    results.clear();
    errors.clear();
    states.clear();
  }
}

TEST_F(EsrReco, InModeTwoRecoveryAsksForTheAudioToStopWithoutTheEngineLock) {
  bringUpInMode(2);
  // The stop request reaches the application on the engine task; a function that takes the engine
  // lock works from there.
  static std::atomic<std::uint32_t> fromCallback{99};
  auto audio = [](std::uint32_t, std::uint32_t state, void*) {
    if (state != 1) return;
    std::int16_t pcm[2] = {};
    std::uint32_t used = 0;
    fromCallback = esrEnqueuePCM(0, pcm, sizeof pcm, &used);
  };
  ASSERT_EQ(esrUnregisterAudioCB(0, onAudio, nullptr), 0u);
  ASSERT_EQ(esrRegisterAudioCB(0, audio, nullptr), 0u);
  ASSERT_EQ(esrRecoStartListening(0, 0), 0u);
  raiseServiceError(ESE_TYPE_RECO, -5);
  ASSERT_TRUE(waitFor([&] { return !errors.empty() && states.back() == ESR_RECO_READY; })) << history();
  EXPECT_EQ(errors, std::vector<std::uint32_t>{ESR_ERR_PASS});
  EXPECT_EQ(fromCallback.load(), 0u);
  ASSERT_EQ(esrUnregisterAudioCB(0, audio, nullptr), 0u);
  ASSERT_EQ(esrRegisterAudioCB(0, onAudio, this), 0u);
}

TEST_F(EsrReco, ListeningCyclesWhileAnotherThreadFeedsPcm) {
  bringUp();
  const std::vector<std::int16_t> phrase = said("next song");
  const std::vector<std::int16_t> quiet = set->silence(100);
  std::atomic<bool> done{false}, wantPhrase{false}, phraseFed{false};
  std::atomic<int> enqueues{0};
  // The wave thread: capture buffers of silence all the time, and, when asked, one whole phrase.
  std::thread wave([&] {
    while (!done) {
      if (wantPhrase.exchange(false)) {
        feedPcm(phrase);
        phraseFed = true;
        std::lock_guard<std::mutex> l(m);
        cv.notify_all();
        continue;
      }
      std::uint32_t used = 0;
      const std::uint32_t rc = esrEnqueuePCM(0, quiet.data(), static_cast<std::uint32_t>(2 * quiet.size()), &used);
      EXPECT_TRUE(rc == 0 || rc == ESR_QUEUE_FULL || rc == ESR_WRONG_STATE) << rc;
      ++enqueues;
      std::this_thread::yield();
    }
  });
  int asked = 0;
  for (int cycle = 0; cycle < 200; ++cycle) {
    const std::size_t seen = stateCount();
    ASSERT_EQ(esrRecoStartListening(0, 1), 0u);
    if (cycle % 20 == 0) {
      phraseFed = false;
      wantPhrase = true;
      ++asked;
      ASSERT_TRUE(waitFor([&] { return phraseFed.load(); })) << history();
    }
    ASSERT_EQ(esrRecoStopListening(0), 0u);
    ASSERT_TRUE(readyAfter(seen)) << "cycle " << cycle;
  }
  done = true;
  wave.join();
  EXPECT_GT(enqueues.load(), 0);
  ASSERT_EQ(results.size(), static_cast<std::size_t>(asked));
  for (const Result& r : results) EXPECT_EQ(r.text, "next song");
  // Every other cycle heard silence only.
  for (std::uint32_t code : errors) EXPECT_EQ(code, ESR_ERR_NO_RESULT);
}
