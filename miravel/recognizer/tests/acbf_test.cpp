// The acoustic-baseform interface on the tone-phone data set: its codes, the form-0 records the
// result callback receives, the errors of pronunciations too long, a failed initialisation, and
// listening beside the recognition context while another thread feeds the audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "decoder/baseform.h"
#include "engine/engine.h"
#include "engine/engine_api.h"
#include "esr_internal.h"
#include "listening_rig.h"
#include "miravel/recognizer/acbf.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/reco.h"
#include "miravel/recognizer/toneset/tone_set.h"
#include "miravel/recognizer/vmgr.h"
#include "miravel/recognizer/writer/model_blocks.h"
#include "miravel/recognizer/writer/writer.h"

namespace toneset = miravel::recognizer::toneset;
namespace writer = miravel::recognizer::writer;

namespace {

using toneset::ToneSet;

const EsrPcmAttrs kPcm{11025, 16, 1};
constexpr std::uint32_t kAll = 1023;
constexpr std::uint32_t kNoBaseformImage = kAll & ~(1u << miravel::recognizer::layout::kResABS);

struct Record {
  std::vector<std::uint8_t> bytes;
  void* user;
};

struct AcbfFixture : ListeningApp {
  std::vector<Record> records, olderRecords;

  static int onRecord(std::uint32_t, const void* p, std::uint32_t size, void* user) {
    auto* t = static_cast<AcbfFixture*>(user);
    const auto* b = static_cast<const std::uint8_t*>(p);
    std::lock_guard<std::mutex> l(t->m);
    t->records.push_back({std::vector<std::uint8_t>(b, b + size), user});
    t->cv.notify_all();
    return 0;
  }
  // Registered with user data of its own: records into the fixture that is running.
  static AcbfFixture* running;
  static int onOlderRecord(std::uint32_t, const void* p, std::uint32_t size, void* user) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    std::lock_guard<std::mutex> l(running->m);
    running->olderRecords.push_back({std::vector<std::uint8_t>(b, b + size), user});
    return 0;
  }
  // The baseform context with the fixture's error, state and result callbacks, and its end.
  void contextUp() {
    ASSERT_EQ(esrAcbfInitialize(0), 0u);
    ASSERT_EQ(esrAcbfRegisterErrorCB(0, onError, app()), 0u);
    ASSERT_EQ(esrAcbfRegisterStateChangeCB(0, onState, app()), 0u);
    ASSERT_EQ(esrAcbfRegisterResultCB(0, onRecord, this), 0u);
  }
  void contextDown() {
    ASSERT_EQ(esrAcbfUnregisterResultCB(0, onRecord, nullptr), 0u);
    ASSERT_EQ(esrAcbfUnregisterStateChangeCB(0, onState, nullptr), 0u);
    ASSERT_EQ(esrAcbfUnregisterErrorCB(0, onError, nullptr), 0u);
    EXPECT_EQ(esrAcbfUninitialize(0), 0u);
  }
  // Listens in audio mode 1 while this thread feeds the phones said in tones, stops, and waits
  // until the context is ready again.
  void hear(const std::string& phones) {
    std::vector<std::int16_t> samples;
    std::string error;
    ASSERT_TRUE(set->sayPhones(phones, &samples, &error)) << error;
    std::size_t seen;
    {
      std::lock_guard<std::mutex> l(m);
      seen = states.size();
    }
    ASSERT_EQ(esrAcbfStartListening(0, 1), 0u);
    feedPcm(samples);
    ASSERT_EQ(esrAcbfStopListening(0), 0u);
    ASSERT_TRUE(waitFor([&] { return states.size() > seen && states.back() == ESR_RECO_READY; }));
  }

  // The recognition side: what the result callback of the command set's vocabulary 1 saw.
  std::vector<std::string> phrases;
  std::vector<std::vector<EsrAnnotation>> annotations;
  static int onPhrase(std::uint32_t, std::uint32_t rejected, EsrVocabSetHandle s, std::uint32_t vocab,
                      EsrPhraseHandle phrase, void* user) {
    auto* t = static_cast<AcbfFixture*>(user);
    char text[256] = {};
    std::uint32_t len = sizeof text, type = 0;
    esrVmgrQueryPhraseText(s, vocab, phrase, text, &len, &type);
    std::uint32_t n = 0;
    esrVmgrQueryPhraseAnnotations(s, phrase, nullptr, &n);
    std::vector<EsrAnnotation> a(n);
    esrVmgrQueryPhraseAnnotations(s, phrase, a.data(), &n);
    std::lock_guard<std::mutex> l(t->m);
    t->phrases.push_back(rejected ? std::string("(rejected) ") + text : std::string(text));
    t->annotations.push_back(a);
    t->cv.notify_all();
    return 0;
  }
  static void onRecoState(std::uint32_t, std::uint32_t, std::uint32_t now, void* user) {
    auto* t = static_cast<AcbfFixture*>(user);
    t->note(t->recoStates, now);
  }
  std::vector<std::uint32_t> recoStates;
  void recognitionUp() {
    ASSERT_EQ(esrRecoInitialize(0), 0u);
    ASSERT_EQ(esrRecoRegisterStateChangeCB(0, onRecoState, this), 0u);
    ASSERT_NO_FATAL_FAILURE(commandsUp(onPhrase, this));
  }
  void recognitionDown() {
    EXPECT_EQ(esrRecoUnregisterVocab(0, vocabSet, 1, nullptr), 0u);
    EXPECT_EQ(esrRecoUnregisterStateChangeCB(0, onRecoState, nullptr), 0u);
    EXPECT_EQ(esrRecoUninitialize(0), 0u);
    EXPECT_EQ(esrVmgrUnregisterVocabSet(vocabSet, nullptr), 0);
    vocabSet = -1;
  }
  // Recognises the phones said in tones (listening mode 0, fed by the capture thread).
  void recognise(const std::string& phones) {
    std::string error;
    toFeed.clear();
    ASSERT_TRUE(set->sayPhones(phones, &toFeed, &error)) << error;
    std::size_t seen;
    {
      std::lock_guard<std::mutex> l(m);
      seen = recoStates.size();
    }
    ASSERT_EQ(esrRecoStartListening(0, 0), 0u);
    ASSERT_TRUE(waitFor([&] { return captureDone.load(); }));
    ASSERT_EQ(esrRecoStopListening(0), 0u);
    ASSERT_TRUE(waitFor([&] { return recoStates.size() > seen && recoStates.back() == ESR_RECO_READY; }));
  }

  void create(std::uint32_t mask = kAll) { ASSERT_NO_FATAL_FAILURE(startEngine(mask)); }
  void TearDown() override {
    if (created) endEngine();
  }
  // Hands pronunciations to the context's result listener as the decoder does (engine lock held).
  void decoded(const std::vector<std::vector<std::uint16_t>>& phones) {
    std::vector<std::vector<std::uint16_t>> runs = phones;
    std::vector<const std::uint16_t*> strings;
    for (auto& r : runs) {
      r.push_back(kEseBaseformEnd);
      strings.push_back(r.data());
    }
    const EseBaseformResult result{static_cast<std::int32_t>(runs.size()), strings.data(),
                                   static_cast<std::int32_t>(runs.back().size()), 0};
    EsrEngineInstance* e = esrInstance(0);
    esrLock(e);
    esrAcbfResultListener(esrAcbfServiceOf(e), &result);
    esrUnlock(e);
  }
};

AcbfFixture* AcbfFixture::running = nullptr;

using Acbf = AcbfFixture;

int noRecord(std::uint32_t, const void*, std::uint32_t, void*) { return 0; }

std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return miravel::recognizer::layout::rdU32(b.data() + at);
}
std::uint16_t u16At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return miravel::recognizer::layout::rdU16(b.data() + at);
}

// The head of a form-0 record of the tone set: magic, language 'e' ("englishTones"), form 0, and a
// payload that fills the rest.
void expectFormZeroHead(const std::vector<std::uint8_t>& b) {
  ASSERT_GE(b.size(), 12u);
  EXPECT_EQ(u16At(b, 0), kBaseformMagic);
  EXPECT_EQ(b[2], static_cast<std::uint8_t>('e'));
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(b.size(), 12u + u32At(b, 8));
}

// The pronunciations of a form-0 record, as phone indices.
std::vector<std::vector<std::uint16_t>> pronunciations(const std::vector<std::uint8_t>& b) {
  std::vector<std::vector<std::uint16_t>> out;
  const std::uint32_t n = u32At(b, 4);
  const std::size_t base = 12 + 4 * static_cast<std::size_t>(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::vector<std::uint16_t> run;
    for (std::size_t at = base + u32At(b, 12 + 4 * i); at + 2 <= b.size() && u16At(b, at) != 0xFFFF; at += 2)
      run.push_back(u16At(b, at));
    out.push_back(run);
  }
  return out;
}

// The indices of blank-separated phone names of the set.
std::vector<std::uint16_t> phoneIndices(const ToneSet& set, const std::string& phones) {
  std::vector<std::uint16_t> out;
  std::size_t from = 0;
  while (from < phones.size()) {
    std::size_t to = phones.find(' ', from);
    if (to == std::string::npos) to = phones.size();
    const auto it = std::find(set.phones().begin(), set.phones().end(), phones.substr(from, to - from));
    out.push_back(static_cast<std::uint16_t>(it - set.phones().begin()));
    from = to + 1;
  }
  return out;
}

}  // namespace

TEST_F(Acbf, InterfaceCodes) {
  create(kNoBaseformImage);
  EXPECT_EQ(esrAcbfInitialize(0), static_cast<std::uint32_t>(ESR_BAD_RESOURCES));
  TearDown();
  create();
  struct Step {
    const char* what;
    std::function<std::uint32_t()> call;
    std::uint32_t rc;
  };
  const Step steps[] = {
      {"no context yet", [] { return esrAcbfStartListening(0, 0); }, ESR_NOT_INITIALIZED},
      {"a bad engine handle", [] { return esrAcbfInitialize(7); }, ESR_BAD_HANDLE},
      {"initialising", [] { return esrAcbfInitialize(0); }, 0},
      {"initialising twice", [] { return esrAcbfInitialize(0); }, ESR_ALREADY_INITIALIZED},
      {"audio mode 2", [] { return esrAcbfStartListening(0, 2); }, ESR_NOT_SUPPORTED},
      {"stopping while ready", [] { return esrAcbfStopListening(0); }, ESR_WRONG_STATE},
      {"a result callback", [&] { return esrAcbfRegisterResultCB(0, noRecord, this); }, 0},
      {"the same twice", [&] { return esrAcbfRegisterResultCB(0, noRecord, this); }, ESR_ALREADY_REGISTERED},
      {"no function", [&] { return esrAcbfRegisterResultCB(0, nullptr, this); }, ESR_NO_CALLBACK},
      {"uninitialising with a result callback", [] { return esrAcbfUninitialize(0); }, ESR_RESULT_CBS_REGISTERED},
      {"the result callback goes", [] { return esrAcbfUnregisterResultCB(0, noRecord, nullptr); }, 0},
      {"and is not there again", [] { return esrAcbfUnregisterResultCB(0, noRecord, nullptr); }, ESR_NOT_REGISTERED},
      {"an error callback", [&] { return esrAcbfRegisterErrorCB(0, onError, app()); }, 0},
      {"uninitialising with it", [] { return esrAcbfUninitialize(0); }, ESR_ERROR_CBS_REGISTERED},
      {"it goes", [] { return esrAcbfUnregisterErrorCB(0, onError, nullptr); }, 0},
      {"a state callback", [&] { return esrAcbfRegisterStateChangeCB(0, onState, app()); }, 0},
      {"uninitialising with it", [] { return esrAcbfUninitialize(0); }, ESR_STATE_CBS_REGISTERED},
      {"it goes", [] { return esrAcbfUnregisterStateChangeCB(0, onState, nullptr); }, 0},
      {"uninitialising", [] { return esrAcbfUninitialize(0); }, 0},
      {"uninitialising twice", [] { return esrAcbfUninitialize(0); }, ESR_NOT_INITIALIZED},
  };
  for (const Step& s : steps) EXPECT_EQ(s.call(), s.rc) << s.what;
}

// Each function's trace lines carry its name, its inputs and its code; the service's error
// listener names the acoustic-baseform side.
TEST_F(Acbf, TraceLinesNameTheBaseformFunctions) {
  const std::vector<std::string> lines = traceOf([&] {
    EXPECT_EQ(esrAcbfInitialize(0), 0u);
    EXPECT_EQ(esrAcbfRegisterErrorCB(0, onError, app()), 0u);
    EXPECT_EQ(esrAcbfRegisterStateChangeCB(0, onState, app()), 0u);
    EXPECT_EQ(esrAcbfRegisterResultCB(0, noRecord, nullptr), 0u);
    EXPECT_EQ(esrAcbfUnregisterErrorCB(0, onError, nullptr), 0u);
    EXPECT_EQ(esrAcbfUnregisterStateChangeCB(0, onState, nullptr), 0u);
    EXPECT_EQ(esrAcbfUninitialize(0), static_cast<std::uint32_t>(ESR_RESULT_CBS_REGISTERED));
    raiseServiceError(ESE_TYPE_ACBF, -7);
    EXPECT_EQ(esrAcbfUnregisterResultCB(0, noRecord, nullptr), 0u);
    EXPECT_EQ(esrAcbfStopListening(0), static_cast<std::uint32_t>(ESR_WRONG_STATE));
    EXPECT_EQ(esrAcbfUninitialize(0), 0u);
  });
  const std::vector<std::string> expected = {
      "Entry- esrAcbfInitialize() ",
      "      Input: hEngine=0 ",
      " Exit- esrAcbfInitialize() rc=0 ",
      "Entry- esrAcbfRegisterErrorCB() ",
      "      Input: hEngine=0 pfnCB=(P) pUserData=(P) ",
      " Exit- esrAcbfRegisterErrorCB() rc=0 ",
      "Entry- esrAcbfRegisterStateChangeCB() ",
      "      Input: hEngine=0, pfnCB=(P) pUserData=(P) ",
      " Exit- esrAcbfRegisterStateChangeCB() rc=0 ",
      "Entry- esrAcbfRegisterResultCB() ",
      "      Input: hEngine=0 pfnCB=(P) pUserData=(P) ",
      " Exit- esrAcbfRegisterResultCB() rc=0 ",
      "Entry- esrAcbfUnregisterErrorCB() ",
      "      Input: hEngine=0 pFpfnCB=(P) ppUserData=(P) ",
      " Exit- esrAcbfUnregisterErrorCB() rc=0 ",
      "Entry- esrAcbfUnregisterStateChangeCB() ",
      "      Input: hEngine=0 pfnCB=(P) pData=(P) ",
      " Exit- esrAcbfUnregisterStateChangeCB() rc=0 ",
      "Entry- esrAcbfUninitialize() ",
      "      Input: hEngine=0 ",
      "ERROR- esrAcbfUninitialize() rc=65 ",
      "ERROR- ESEAcbfErrorListener Called hService=H Err=4, IntErr=-7 ",
      "ERROR- ESEErrorListener Called hEngine=H Err=4, IntErr=-7 ",
      "Entry- esrAcbfUnregisterResultCB() ",
      "      Input: hEngine=0 pfnCB=(P) pData=(P) ",
      " Exit- esrAcbfUnregisterResultCB() rc=0 ",
      "Entry- esrAcbfStopListening() ",
      "      Input: hEngine=0 ",
      "ERROR- esrAcbfStopListening() rc=48 ",
      "Entry- esrAcbfUninitialize() ",
      "      Input: hEngine=0 ",
      " Exit- esrAcbfUninitialize() rc=0 ",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(Acbf, AFailedInitialisationLeavesNothingBehind) {
  // A decoder block with ten extra passes (the result holds ten strings): the service cannot be
  // built, and what the initialisation made goes again.
  writer::BaseformLoop loop;
  loop.states = 30;
  loop.penalties.assign(10, 0);
  data.images[miravel::recognizer::layout::kResABS].data = writer::resourceImage(
      miravel::recognizer::layout::kResourceTypes[miravel::recognizer::layout::kResABS], set->modelName(),
      miravel::recognizer::layout::kBlkBaseformDecoder, 9, writer::baseformPayload(loop));
  std::uint32_t h = 9;
  ASSERT_EQ(esrCreate(&h, data.init(kAll), &kPcm, nullptr), 0u);
  EXPECT_EQ(esrAcbfInitialize(0), static_cast<std::uint32_t>(ESR_BAD_RESOURCES));
  EsrEngineInstance* e = esrInstance(0);
  EXPECT_EQ(e->acbf, nullptr);
  EXPECT_EQ(e->audioUsers, 0);
  EXPECT_EQ(e->audioHandle, 0);
  int services = 0;
  EseRegistry* r = EseEngine::get().registry();
  r->rewind();
  while (EseRegistryObject* o = r->next()) services += o->kind() == ESE_KIND_SERVICE;
  EXPECT_EQ(services, 0);
  // The recognition context still comes up on the same images.
  EXPECT_EQ(esrRecoInitialize(0), 0u);
  EXPECT_EQ(esrRecoUninitialize(0), 0u);
  EXPECT_EQ(esrDestroy(0, nullptr), 0u);
}

TEST_F(Acbf, RecordsGoToTheNewestResultCallbackInFormZero) {
  create();
  ASSERT_EQ(esrAcbfInitialize(0), 0u);
  ASSERT_EQ(esrAcbfRegisterErrorCB(0, onError, app()), 0u);
  ASSERT_EQ(esrAcbfRegisterStateChangeCB(0, onState, app()), 0u);
  int older = 0;
  running = this;
  ASSERT_EQ(esrAcbfRegisterResultCB(0, onOlderRecord, &older), 0u);
  ASSERT_EQ(esrAcbfRegisterResultCB(0, onRecord, this), 0u);

  decoded({{5, 6, 7}, {8, 9}});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(olderRecords.empty());
  const std::vector<std::uint8_t>& b = records[0].bytes;
  ASSERT_EQ(b.size(), 34u);
  EXPECT_EQ(u16At(b, 0), kBaseformMagic);
  EXPECT_EQ(b[2], static_cast<std::uint8_t>('e'));  // "englishTones", lower-cased first letter
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(u32At(b, 4), 2u);
  EXPECT_EQ(u32At(b, 8), 22u);
  EXPECT_EQ(u32At(b, 12), 0u);
  EXPECT_EQ(u32At(b, 16), 8u);
  const std::vector<std::uint16_t> runs = {5, 6, 7, 0xFFFF, 8, 9, 0xFFFF};
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(u16At(b, 20 + 2 * i), runs[i]) << i;
  // Delivering, then back to set-up: nobody asked to listen.
  EXPECT_EQ(states, (std::vector<std::uint32_t>{ESR_RECO_DELIVERING, ESR_RECO_SETUP}));

  // Pronunciation lengths: 500 phones are delivered, 501 give error 110 and no record.
  decoded({std::vector<std::uint16_t>(500, 3)});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].bytes.size(), 12u + 4u + 2u * 501u);
  EXPECT_TRUE(errors.empty());
  decoded({{1}, std::vector<std::uint16_t>(501, 3)});
  EXPECT_EQ(records.size(), 2u);
  EXPECT_EQ(errors, std::vector<std::uint32_t>{ESR_ERR_BASEFORM_TOO_LONG});

  // With the newest gone, the older one is called.
  void* user = nullptr;
  ASSERT_EQ(esrAcbfUnregisterResultCB(0, onRecord, &user), 0u);
  EXPECT_EQ(user, this);
  decoded({{4}});
  ASSERT_EQ(olderRecords.size(), 1u);
  EXPECT_EQ(olderRecords[0].user, &older);
  EXPECT_EQ(olderRecords[0].bytes.size(), 12u + 4u + 4u);

  ASSERT_EQ(esrAcbfUnregisterResultCB(0, onOlderRecord, nullptr), 0u);
  ASSERT_EQ(esrAcbfUnregisterStateChangeCB(0, onState, nullptr), 0u);
  ASSERT_EQ(esrAcbfUnregisterErrorCB(0, onError, nullptr), 0u);
  EXPECT_EQ(esrAcbfUninitialize(0), 0u);
}

// Both services on one engine and one front end: the baseform service listens to a word that a
// capture thread feeds, and its utterance ends with a record or the no-result error.
TEST_F(Acbf, ListensBesideTheRecognitionContextWhileAnotherThreadFeeds) {
  create();
  ASSERT_EQ(esrRecoInitialize(0), 0u);
  contextUp();
  std::string error;
  ASSERT_TRUE(set->sayPhones("Z OW R B IY", &toFeed, &error)) << error;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::size_t seen = states.size(), recordsBefore = records.size(), errorsBefore = errors.size();
    const std::size_t callsBefore = calls.size();
    ASSERT_EQ(esrAcbfStartListening(0, 0), 0u);
    ASSERT_TRUE(waitFor([&] { return captureDone.load(); }));
    ASSERT_EQ(esrAcbfStopListening(0), 0u);
    ASSERT_TRUE(waitFor([&] { return states.size() > seen && states.back() == ESR_RECO_READY; }));
    std::lock_guard<std::mutex> l(m);
    EXPECT_EQ(states[seen], ESR_RECO_LISTENING);
    // Here the audio is asked for before the state shows listening.
    ASSERT_GE(calls.size(), callsBefore + 2);
    EXPECT_EQ(calls[callsBefore], "audio 0");
    EXPECT_EQ(calls[callsBefore + 1], "state 2");
    ASSERT_EQ(records.size() + errors.size(), recordsBefore + errorsBefore + 1);
    if (records.size() > recordsBefore) {
      expectFormZeroHead(records.back().bytes);
    }
  }
  contextDown();
  EXPECT_EQ(esrRecoUninitialize(0), 0u);
}

// The baseform service's attribute (engine lock taken).
std::int32_t serviceAttr(std::int32_t id) {
  EsrEngineInstance* e = esrInstance(0);
  std::int32_t v = -1;
  esrLock(e);
  const std::int32_t rc = serviceQuery(esrAcbfServiceOf(e), id, &v);
  esrUnlock(e);
  EXPECT_EQ(rc, 0) << "attribute " << id;
  return v;
}

// A word said in tones comes back as a form-0 record of its phones, silence left out; added to the
// song list, the record makes "load" and the word recognisable.
TEST_F(Acbf, ASpokenWordBecomesARecordThatTheRecognizerThenKnows) {
  create();
  contextUp();
  for (const char* word : {"Z OW R B IY", "M AE K S", "K W IH L T ER"}) {
    SCOPED_TRACE(word);
    const std::size_t before = records.size();
    hear(word);
    ASSERT_TRUE(errors.empty()) << errors[0];
    ASSERT_EQ(records.size(), before + 1);
    expectFormZeroHead(records.back().bytes);
    const auto runs = pronunciations(records.back().bytes);
    ASSERT_GE(runs.size(), 1u);
    for (const auto& run : runs) EXPECT_EQ(run, phoneIndices(*set, word));
  }

  recognitionUp();
  // Before the record is added, the word is nobody's name.
  recognise(set->pronunciation("load") + " Z OW R B IY");
  for (const std::string& p : phrases) EXPECT_EQ(p.rfind("(rejected)", 0), 0u) << p;
  const std::size_t heard = phrases.size();
  const EsrBaseformInfo info{"zorby", 0, 77};
  ASSERT_EQ(esrVmgrAddBaseformToList(vocabSet, 1000, &info, records[0].bytes.data(),
                                     static_cast<std::uint32_t>(records[0].bytes.size())),
            0);
  ASSERT_EQ(esrVmgrCommitBaseformChanges(), 0);
  recognise(set->pronunciation("load") + " Z OW R B IY");
  ASSERT_EQ(phrases.size(), heard + 1);
  EXPECT_EQ(phrases.back(), "load zorby");
  ASSERT_EQ(annotations.back().size(), 2u);
  EXPECT_EQ(annotations.back()[0].value, 2000);
  EXPECT_EQ(annotations.back()[1].type, 2u);
  EXPECT_EQ(annotations.back()[1].extValue, 77);
  recognitionDown();

  contextDown();
}

// Attribute bits 4, 9 and 10 reach the service at initialisation and through esrSetAttrs while
// it is off; while it listens they are refused with 48 and leave the stored mask.
TEST_F(Acbf, AttributesReachTheServiceWhileItIsOff) {
  EsrAttrs attrs{};
  attrs.Valid = (1u << 4) | (1u << 9) | (1u << 10);
  attrs.ulValue[3] = 1;    // bit 4: the normalizer flag
  attrs.ulValue[8] = 500;  // bit 9: frame history, ms
  attrs.ulValue[9] = 400;  // bit 10: speech-detector buffer, ms
  ASSERT_NO_FATAL_FAILURE(startEngine(kAll, &attrs));
  ASSERT_EQ(esrAcbfInitialize(0), 0u);
  // Frames of 110 samples at 11025 Hz: 500 ms are 50 frames, 400 ms 40.
  EXPECT_EQ(serviceAttr(9), 1);
  EXPECT_EQ(serviceAttr(20), 50);
  EXPECT_EQ(serviceAttr(16), 40);

  EsrAttrs change{};
  change.Valid = (1u << 4) | (1u << 9) | (1u << 10);
  change.ulValue[3] = 0;
  change.ulValue[8] = 1000;
  change.ulValue[9] = 300;
  EXPECT_EQ(esrSetAttrs(0, &change), 0u);
  EXPECT_EQ(serviceAttr(9), 0);
  EXPECT_EQ(serviceAttr(20), 100);
  EXPECT_EQ(serviceAttr(16), 30);

  ASSERT_EQ(esrAcbfRegisterStateChangeCB(0, onState, app()), 0u);
  ASSERT_EQ(esrAcbfStartListening(0, 1), 0u);
  struct Case {
    int bit, word;
    std::uint32_t value;
    std::int32_t attr, kept;
  };
  const Case cases[] = {{4, 3, 1, 9, 0}, {9, 8, 700, 20, 100}, {10, 9, 700, 16, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    EsrAttrs a{};
    a.Valid = 1u << c.bit;
    a.ulValue[c.word] = c.value;
    EXPECT_EQ(esrSetAttrs(0, &a), static_cast<std::uint32_t>(ESR_WRONG_STATE));
    EXPECT_EQ(serviceAttr(c.attr), c.kept);
    EXPECT_EQ(esrInstance(0)->stored[0] & (1u << c.bit), 0u);
  }
  ASSERT_EQ(esrAcbfStopListening(0), 0u);
  ASSERT_TRUE(waitFor([&] { return states.back() == ESR_RECO_READY; }));
  ASSERT_EQ(esrAcbfUnregisterStateChangeCB(0, onState, nullptr), 0u);
  EXPECT_EQ(esrAcbfUninitialize(0), 0u);
}

// Errors 100 to 102 reach the error callbacks after the service was cancelled and, when it was
// on, switched on again: a word said afterwards still comes back. A service that was off stays
// off.
TEST_F(Acbf, QueueDetectorAndPassErrorsRestartTheService) {
  create();
  contextUp();
  // Never asked to listen: the error is told, the service stays off, and the state goes back to
  // set-up.
  raiseServiceError(ESE_TYPE_ACBF, -4);
  ASSERT_TRUE(waitFor([&] { return !errors.empty() && !states.empty(); }));
  EXPECT_EQ(errors, std::vector<std::uint32_t>{ESR_ERR_QUEUE_FULL});
  EXPECT_EQ(states, std::vector<std::uint32_t>{ESR_RECO_SETUP});
  EXPECT_EQ(serviceAttr(6), ESE_OFF);

  ASSERT_EQ(esrAcbfStartListening(0, 1), 0u);
  const std::pair<std::int32_t, std::uint32_t> codes[] = {
      {-4, ESR_ERR_QUEUE_FULL}, {-3, ESR_ERR_DETECTOR}, {-5, ESR_ERR_PASS}};
  for (const auto& [engine, code] : codes) {
    SCOPED_TRACE(code);
    const std::size_t before = errors.size();
    raiseServiceError(ESE_TYPE_ACBF, engine);
    ASSERT_TRUE(waitFor([&] { return errors.size() > before; }));
    EXPECT_EQ(errors.back(), code);
    EXPECT_EQ(serviceAttr(6), ESE_ON);
  }
  EXPECT_EQ(states, (std::vector<std::uint32_t>{ESR_RECO_SETUP, ESR_RECO_LISTENING}));
  std::vector<std::int16_t> samples;
  std::string error;
  ASSERT_TRUE(set->sayPhones("M AE K S", &samples, &error)) << error;
  feedPcm(samples);
  const std::size_t seen = states.size();
  ASSERT_EQ(esrAcbfStopListening(0), 0u);
  ASSERT_TRUE(waitFor([&] { return states.size() > seen && states.back() == ESR_RECO_READY; }));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(pronunciations(records[0].bytes)[0], phoneIndices(*set, "M AE K S"));

  contextDown();
}
