// Recognition interface: the recognition context, listening, result delivery and the result
// queries.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "decoder/decoder.h"
#include "engine/engine_api.h"
#include "esr_internal.h"
#include "iftrace.h"
#include "image.h"
#include "listening.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/reco.h"
#include "vmgr_internal.h"
#include "vocab/vocab.h"

namespace {

constexpr int kTr = miravel::recognizer::os::kTraceInterface;
const char* const kIn = "      ";
constexpr std::uint32_t kWordTextBytes = 128;  // room for one word's text

using Trace = miravel::recognizer::os::InterfaceTrace;
bool at(int level) { return miravel::recognizer::os::interfaceTraceAt(level); }
void internalError(const char* fmt, int code) {
  if (at(4)) miravel::recognizer::os::trace(kTr, fmt, "ERROR-", code);
}

// Service states (attribute 6).
enum : std::int32_t { kServiceOn = 0, kServicePaused = 2 };

// One installed vocabulary and the callback its results go to.
struct VocabNode {
  // The set and the vocabulary together are the key: registration refuses a second node with the
  // same pair.
  EsrVocabSetHandle set;
  std::uint32_t vocab;
  EsrRecoResultCB fn;
  void* user;
  VocabNode* next;
};

std::int32_t recoErrorListener(std::int32_t service, std::int32_t code);
void recoResultListener(std::int32_t service, std::int32_t status, std::int32_t set, std::int32_t vocab,
                        const void* words, std::int32_t count);
void recoEndListener(std::int32_t service);
void recoStateListener(std::int32_t service, std::int32_t s);
// Declared ahead because the RecoContext constructor names it, while its definition needs the
// complete class and the listeners above.
extern const EsrListeningKind kReco;

class RecoContext : public EsrListeningContext {
 public:
  RecoContext(EsrEngineInstance* e, std::uint32_t h) : EsrListeningContext(kReco, e, h) {}
  ~RecoContext() override;

  std::uint32_t applyAttrs(std::uint32_t* stored) override;
  std::uint32_t stopListening() override;
  std::uint32_t ownListsInUse() const override;

  void deliver(std::int32_t status, std::int32_t set, std::int32_t vocab, const void* words, std::int32_t count);

  // An N-best callback: no function fills this list.
  EsrCbNode<EsrErrorCB>* nbestCbs = nullptr;
  // The installed vocabularies, under the result lock.
  VocabNode* vocabs = nullptr;
  // Follows attribute 8 through applyAttrs; deliver refuses to hand out results while it is above
  // 1 and no N-best callback exists.
  std::atomic<std::uint32_t> nbest{1};
  // Points at a result on deliver's stack while the application's callback runs, and is null at
  // other times. The query functions accept a phrase handle by comparing it with this address.
  std::atomic<const EsrResult*> current{nullptr};
  // 0 none; 1 a stop for the engine task; 2 the same, the audio already switched off.
  std::atomic<int> stopPending{0};

 private:
  void atPause() override;
  void recover() override;
  void afterError(std::uint32_t code) override;
  void finishStop() override;

  // The listening mode read at the start of the engine task's pause (engine task only).
  std::uint32_t pauseMode_ = 0;
};

RecoContext::~RecoContext() {
  while (vocabs) {
    VocabNode* n = vocabs;
    vocabs = n->next;
    delete n;
  }
}

// Names the first list that still has entries, the N-best callbacks before the vocabularies; 0
// when both are empty.
std::uint32_t RecoContext::ownListsInUse() const {
  if (nbestCbs) return ESR_NBEST_CB_REGISTERED;
  if (vocabs) return ESR_VOCAB_INSTALLED;
  return 0;
}

// stored[0] is a bit mask of the attributes that have been set, and stored[n] holds the value of
// attribute n. Attribute 5 counts as mode 0 until its bit is set.
std::uint32_t listeningMode(const EsrEngineInstance* e) { return (e->stored[0] & (1u << 5)) ? e->stored[5] : 0; }

// The service against the instance's PCM attributes.
std::uint32_t checkPcm(EsrEngineInstance* e, std::int32_t svc) {
  std::int32_t rate = 0;
  // A rate that cannot be read is reported like one that differs.
  if (serviceQuery(svc, 10, &rate) < 0 || static_cast<std::uint32_t>(rate) != e->pcm.ulSampleRate) return ESR_BAD_RATE;
  if (e->pcm.ulBitsPerSample != 16) return ESR_BAD_BITS;
  if (e->pcm.ulChannels != 1) return ESR_BAD_CHANNELS;
  return 0;
}

// The recognition section (without the pitch tracker) and the audio section.
constexpr std::uint32_t kNeeded =
    (1u << miravel::recognizer::layout::kResDSP) | (1u << miravel::recognizer::layout::kResSD) |
    (1u << miravel::recognizer::layout::kResLBL) | (1u << miravel::recognizer::layout::kResDCD) |
    (1u << miravel::recognizer::layout::kResMN) | (1u << miravel::recognizer::layout::kResPQ) |
    (1u << miravel::recognizer::layout::kResCQ) | (1u << miravel::recognizer::layout::kResRQ) |
    (1u << miravel::recognizer::layout::kResTR);

// The entries are matched to EsrListeningKind by position, so their order must follow that type.
// constinit makes the compiler insist on constant initialization, so the table is ready before any
// dynamic initialization could use it.
constinit const EsrListeningKind kReco{
    &EsrEngineInstance::reco,
    kNeeded,
    [](EsrEngineInstance* e, std::uint32_t h) -> std::shared_ptr<EsrListeningContext> {
      return std::make_shared<RecoContext>(e, h);
    },
    eseInstallRecognitionService,
    "%s Internal Error: eseInstallRecognitionService() Err=%d.\n",
    checkPcm,
    recoErrorListener,
    recoEndListener,
    recoStateListener,
    [](std::int32_t svc) { return recognitionRegisterResultListener(svc, recoResultListener); },
    [](std::int32_t svc) { return recognitionUnregisterResultListener(svc, recoResultListener); },
    "%s ESERecoErrorListener Called hService=%d Err=%d\n",
    "%s ESERecoErrorListener Called hService=%d Err=%d, IntErr=%d\n",
    "%s Internal Error: esrRecoInstallListeners() Err=%d.\n",
    "%s Internal Error: esrRecoRemoveListeners() Err=%d.\n",
    true,  // the state shows listening before the audio is asked for
};

// The recognition context of an engine handle (null when none).
std::shared_ptr<RecoContext> contextOf(EsrEngineInstance* e) { return esrContextOf<RecoContext>(kReco, e); }

// The context whose service has the handle (engine lock held).
std::shared_ptr<RecoContext> contextOfService(std::int32_t service) {
  // The cast holds because the factory in kReco makes every context of this kind a RecoContext.
  return std::static_pointer_cast<RecoContext>(esrContextOfService(kReco, service));
}

// ---------------------------------------------------------------------------------------------
// Listeners given to the service (engine task, engine lock held)

std::int32_t recoErrorListener(std::int32_t service, std::int32_t code) {
  return esrListeningError(kReco, service, code);
}

void recoResultListener(std::int32_t service, std::int32_t status, std::int32_t set, std::int32_t vocab,
                        const void* words, std::int32_t count) {
  // The shared pointer keeps the context alive through deliver, which lets go of the engine lock
  // while the application's callbacks run.
  if (std::shared_ptr<RecoContext> c = contextOfService(service)) c->deliver(status, set, vocab, words, count);
}

void recoEndListener(std::int32_t service) { esrListeningEnd(kReco, service); }

void recoStateListener(std::int32_t service, std::int32_t s) { esrListeningState(kReco, service, s); }

// ---------------------------------------------------------------------------------------------
// Result delivery

// Called by the decoder's step with the engine lock held; the lock is released around the
// application's callbacks.
void RecoContext::deliver(std::int32_t status, std::int32_t set, std::int32_t vocab, const void* words,
                          std::int32_t count) {
  // An N-best list would go to an N-best callback, and this interface registers none: the error is
  // told, like every error raised on the engine task, at its next pause, and nothing is delivered.
  if (nbest.load() > 1 && !nbestCbs) {
    // If the error cannot be queued it is dropped: an exception must not travel up into the
    // decoder's step.
    try {
      pendingErrors.push_back(ESR_ERR_NO_NBEST_CB);
    } catch (const std::bad_alloc&) {
    }
    return;
  }
  // Read once, so that the steps before and after the callback follow the same mode even if the
  // attribute is changed in between.
  const std::uint32_t mode = listeningMode(e_);
  std::vector<EsrResultEntry> entries;
  bool ok = true;
  try {
    // The entry points at the decoder's words without copying them, so the result can be used no
    // longer than this call lasts.
    entries.push_back({static_cast<std::uint32_t>(status), set, static_cast<std::uint32_t>(vocab),
                       static_cast<const std::uint32_t*>(words), static_cast<std::uint32_t>(count), 0});
  } catch (const std::bad_alloc&) {
    ok = false;
  }

  // Released before the state change and the result callback: the query functions an application
  // calls from there take the engine lock themselves.
  esrUnlock(e_);
  setState(ESR_RECO_DELIVERING);
  // The tag is what findEntry checks, and entries holds one element, so entry 1 is the one a query
  // can ask for.
  EsrResult result{{'P', 'H', '0', '0'}, h_, entries.data(), static_cast<std::uint32_t>(entries.size())};
  EsrRecoResultCB fn = nullptr;
  void* user = nullptr;
  // The callback and its user pointer are copied out and the lock is given back before the call,
  // so the callback can itself register or unregister a vocabulary. When the lock is not obtained
  // in time, fn stays null and the application gets no result.
  if (ok && esrSemTest(resultLock, kEsrListLockMs) == 0) {
    for (VocabNode* n = vocabs; n; n = n->next)
      if (n->set == entries[0].set && n->vocab == entries[0].vocabId) {
        fn = n->fn;
        user = n->user;
      }
    esrSemSig(resultLock);
  }
  // Mode 2 ends listening with one result: the audio goes off before the application hears of it,
  // and the pending value 2 below keeps finishStop from switching it off again.
  if (mode == 2) esrAudioState(h_, 1);
  current = &result;
  // The second argument tells a rejection: status 1 passes 0, status 0 passes 1, and any other
  // status calls nothing. A non-null fn implies that entries has its element.
  if (fn && (entries[0].status == 0 || entries[0].status == 1))
    fn(h_, entries[0].status == 1 ? 0 : 1, entries[0].set, entries[0].vocabId, &result, user);
  // Cleared before result goes out of scope. A handle the application has kept is refused from
  // here on.
  current = nullptr;
  // In mode 2 the state stays at delivering until finishStop has cancelled the service at the next
  // pause; other modes go back to listening work at once.
  if (mode == 2) stopPending = 2;
  else resumeState();
  // The decoder's step called with the lock held and expects it held on return.
  esrLock(e_);
}

// ---------------------------------------------------------------------------------------------
// Work at the engine task's pauses (engine lock released)

void RecoContext::atPause() { pauseMode_ = listeningMode(e_); }

// A stop made pending is finished.
void RecoContext::finishStop() {
  if (const int stop = stopPending.load()) {
    // The audio is switched off without the engine lock, and skipped for value 2, where deliver
    // has done it already.
    if (stop != 2) esrAudioState(h_, 1);
    esrLock(e_);
    // A failed cancel is traced and nothing more: the context still becomes ready and the pending
    // stop is still cleared.
    if (std::int32_t rc = serviceCancel(service); rc < 0)
      internalError("%s Internal Error: serviceCancel() Err=%d.\n", rc);
    esrUnlock(e_);
    setState(ESR_RECO_READY);
    stopPending = 0;
    utteranceEnd = false;
    esrWake(e_);
  }
}

// Restarts the service after errors 100 to 102.
void RecoContext::recover() {
  // Uses the mode noted by atPause, so that recover and afterError act on the same one within a
  // pause.
  const std::uint32_t mode = pauseMode_;
  std::int32_t was = 0;
  esrLock(e_);
  // The service's state has to be read before serviceCancel, since the choice to restart rests on
  // what it was doing when the error came.
  std::int32_t rc = serviceQuery(service, 6, &was);
  esrUnlock(e_);
  if (rc < 0) {
    internalError("%s Internal Error in serviceQuery() Err=%d\n", rc);
    return;
  }
  // In mode 2 listening ends here; the audio callbacks run without the engine lock, as on every
  // other path.
  if (mode == 2) esrAudioState(h_, 1);
  // The cancel that follows does the work of a stop already asked for, so finishStop has nothing
  // left to do.
  stopPending = 0;
  esrLock(e_);
  rc = serviceCancel(service);
  const char* failed = rc < 0 ? "%s Internal Error: serviceCancel() Err=%d.\n" : nullptr;
  // Outside mode 2 the service is restarted if it was on or paused. In mode 2 listening is over,
  // so an active service stays cancelled and a paused one alone is brought back.
  const bool restart = mode != 2 ? (was == kServiceOn || was == kServicePaused) : was == kServicePaused;
  if (!failed && restart && (rc = serviceOn(service)) < 0) failed = "%s Internal Error: serviceOn() Err=%d.\n";
  // A paused service goes through cancel, on and pause, in that order. The first failure skips the
  // later calls, and rc then still holds its code for the trace.
  if (!failed && was == kServicePaused && (rc = servicePause(service)) < 0)
    failed = "%s Internal Error: servicePause() Err=%d.\n";
  esrUnlock(e_);
  if (failed) {
    internalError(failed, rc);
    return;
  }
  // Other modes get their state from resumeState in afterError. In mode 2 a service put back into
  // pause shows as delivering, a cancelled one as ready.
  if (mode == 2) setState(was == kServicePaused ? ESR_RECO_DELIVERING : ESR_RECO_READY);
}

void RecoContext::afterError(std::uint32_t code) {
  const std::uint32_t mode = pauseMode_;
  // Modes 0 and 1 carry on after an error. Mode 2 ends listening instead, except for codes from
  // ESR_ERR_QUEUE_FULL to ESR_ERR_PASS, for which no stop is asked here.
  if (mode != 2) {
    resumeState();
  } else if (code < ESR_ERR_QUEUE_FULL || code > ESR_ERR_PASS) {
    int none = 0;
    // Sets 1 only if nothing is pending. Overwriting a 2 would make finishStop switch the audio
    // off a second time.
    stopPending.compare_exchange_strong(none, 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Attributes (engine lock held)

std::uint32_t RecoContext::applyAttrs(std::uint32_t* stored) {
  // One result is handed through all the calls, and none of them ends the function early, so the
  // remaining attributes are still tried after one has failed.
  std::uint32_t result = 0;
  auto value = [&](int bit) { return static_cast<std::int32_t>(stored[bit]); };
  applyAttr(stored, 4, 9, value(4), -101, &result);
  // Any nonzero mode reaches the service as 1; the difference between modes 1 and 2 is handled in
  // this file.
  applyAttr(stored, 5, 22, value(5) == 0 ? 0 : 1, -99, &result);
  applyAttr(stored, 6, 21, value(6), -48, &result);
  applyAttr(stored, 7, 23, value(7), -102, &result);
  // The service gets 0 for a single best result and 1 for more, while nbest keeps the full number
  // for deliver. It changes only when applyAttr reports true.
  if (applyAttr(stored, 8, 24, value(8) == 1 ? 0 : 1, -110, &result)) nbest = stored[8];
  // These three attributes are times in milliseconds and the service counts frames, so the frame
  // geometry is fetched once, and only if one of them is set.
  if (stored[0] & ((1u << 9) | (1u << 10) | (1u << 11))) {
    std::int32_t rate = 0, shift = 0;
    frameGeometry(&rate, &shift);
    applyAttr(stored, 9, 20, esrMsToFrames(value(9), rate, shift), -122, &result);
    applyAttr(stored, 10, 16, esrMsToFrames(value(10), rate, shift), -121, &result);
    applyAttr(stored, 11, 25, esrMsToFrames(value(11), rate, shift), -120, &result);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Result queries

// The entry of a delivered result: 0, 55, 2, 24 or 73.
std::uint32_t findEntry(std::uint32_t hEngine, EsrPhraseHandle hPhrase, std::uint32_t entry,
                        const EsrResultEntry** out) {
  EsrEngineInstance* e = esrInstance(hEngine);
  if (!e) return ESR_BAD_HANDLE;
  esrLock(e);
  const bool initialized = e->reco != nullptr;
  esrUnlock(e);
  if (!initialized) return ESR_NOT_INITIALIZED;
  // The address is checked before the tag is read, so a stale or invented handle is turned away
  // without being dereferenced.
  const EsrResult* r = esrRecoDeliveredResult(hPhrase);
  if (!r || std::memcmp(r->tag, "PH00", 4) != 0) return ESR_BAD_PHRASE;
  // Entries are counted from 1: with a count of 1, both 0 and 2 are refused.
  if (entry < 1 || entry > r->count) return ESR_BAD_ENTRY;
  *out = &r->entries[entry - 1];
  return 0;
}

// Three service codes have a counterpart in the interface. Anything else is traced with the name
// of the failing call and becomes ESR_INTERNAL.
std::uint32_t mapQueryCode(std::int32_t rc, const char* call) {
  if (rc == ESE_BAD_WORD) return ESR_BAD_PHRASE;
  if (rc == ESE_NO_SET) return ESR_NO_VOCAB_SET;
  if (rc == ESE_NO_MEMORY) return ESR_NO_MEMORY;
  if (at(4)) miravel::recognizer::os::trace(kTr, "%s Internal Error: %s() Err=%d.\n", "ERROR-", call, rc);
  return ESR_INTERNAL;
}

// Size of a word's homonym group; 0 or an interface code.
std::uint32_t homonyms(std::int32_t set, std::uint32_t word, std::int32_t* n) {
  const std::int32_t rc = vocabMngrGetHomonyms(set, &word, 1, n);
  return rc < 0 ? mapQueryCode(rc, "vocabMngrGetHomonyms") : 0;
}

// Characters of a text in a string type (1: 16-bit, else 8-bit).
struct Text {
  std::vector<std::uint8_t> bytes;  // without terminator
  // Bytes per character, 1 or 2. Lengths and indexes are in characters, while bytes.size() is in
  // bytes.
  std::uint32_t unit = 1;
  std::uint32_t length() const { return static_cast<std::uint32_t>(bytes.size()) / unit; }
  // 16-bit characters are stored low byte first: the bytes 0x41 0x30 give 0x3041.
  std::uint32_t at(std::uint32_t i) const { return unit == 2 ? bytes[2 * i] | (bytes[2 * i + 1] << 8) : bytes[i]; }
  static Text of(const std::uint8_t* p, std::size_t room, std::uint32_t unit) {
    Text t{{}, unit};
    // Stops at the terminator or at the end of the room, whichever comes first. Half a character
    // at the end is not read: with 5 bytes and a unit of 2, at most two characters are taken.
    for (std::size_t i = 0; i + unit <= room; i += unit) {
      // In 16-bit text both bytes must be 0 to end it; a zero low byte alone can belong to a
      // character such as 0x0100.
      if (p[i] == 0 && (unit == 1 || p[i + 1] == 0)) break;
      t.bytes.insert(t.bytes.end(), p + i, p + i + unit);
    }
    return t;
  }
};

// Text of one word as the set stores it: at most 128 bytes, its terminator included.
std::uint32_t wordText(const EsrResultEntry& en, std::uint32_t word, std::uint32_t unit, Text* out) {
  std::int32_t group = 1;
  // The size of the homonym group decides the path: a word on its own is read directly, while a
  // larger group is represented by its first text.
  if (std::uint32_t rc = homonyms(en.set, word, &group)) return rc;
  std::vector<std::uint8_t> raw(kWordTextBytes, 0);
  std::uint32_t size = kWordTextBytes;
  if (group <= 1) {
    const std::int32_t rc = imp_get_phrase(en.set, static_cast<std::int32_t>(en.vocabId), &word, 1, raw.data(), &size);
    if (rc == IMP_BAD_WORD) return ESR_BAD_PHRASE;
    if (rc != 0) {
      internalError("%s Internal Error: imp_get_phrase() Err=%d.\n", rc);
      return ESR_INTERNAL;
    }
    *out = Text::of(raw.data(), raw.size(), unit);
    return 0;
  }
  // The first text of the group.
  std::uint32_t need = 0;
  // The first call passes no buffer and asks for the size in bytes; the second fills a buffer of
  // that size.
  std::int32_t rc = imp_get_homonym_words(en.set, static_cast<std::int32_t>(en.vocabId), word, nullptr, &need);
  std::vector<std::uint8_t> texts;
  if (rc == 0) {
    try {
      texts.assign(need, 0);
    } catch (const std::bad_alloc&) {
      return ESR_NO_MEMORY;
    }
    rc = imp_get_homonym_words(en.set, static_cast<std::int32_t>(en.vocabId), word, texts.data(), &need);
  }
  if (rc == IMP_BAD_WORD) return ESR_BAD_PHRASE;
  if (rc == IMP_NO_VOCAB) return ESR_UNKNOWN_VOCAB;
  // The buffer starts with pointers to the texts, so anything shorter than one pointer cannot hold
  // a first text.
  if (rc != 0 || need < sizeof(void*)) {
    internalError("%s Internal Error: imp_get_homonym_words() Err=%d.\n", rc);
    return ESR_INTERNAL;
  }
  const std::uint8_t* first = nullptr;
  // The pointer is copied out by bytes because a byte buffer is not typed storage for pointers. It
  // points into texts itself, so the room for the text is what remains up to the end of that
  // buffer.
  std::memcpy(&first, texts.data(), sizeof first);
  *out = Text::of(first, static_cast<std::size_t>(texts.data() + texts.size() - first), unit);
  // The terminator counts towards the 128 bytes: in 16-bit text, 126 bytes of characters just fit
  // and 128 do not.
  if (out->bytes.size() + unit > kWordTextBytes) return ESR_INTERNAL;
  return 0;
}

// The text of one entry; 0 or an interface code.
std::uint32_t entryText(const EsrResultEntry& en, std::uint32_t charset, std::vector<std::uint8_t>* out) {
  const std::uint32_t unit = charset == 1 ? 2 : 1;
  // The first character of the last word that had text. A space is put between two words only if
  // both begin below 128, so "call" and "home" become "call home", while a neighbour that begins
  // with a higher character is joined directly.
  std::uint32_t lastFirst = 0;
  bool any = false;
  for (std::uint32_t i = 0; i < en.count; ++i) {
    const std::uint32_t word = en.words[i];
    Text t;
    if (std::uint32_t rc = wordText(en, word, unit, &t)) return rc;
    // Such a word holds a reference instead of text: "\A12" stands for baseform 12 of the word's
    // list.
    if (t.length() >= 2 && t.at(0) == '\\' && t.at(1) == 'A') {
      // An extension-list word: the text given with its baseform.
      std::int32_t id = 0;
      for (std::uint32_t k = 2; k < t.length() && t.at(k) >= '0' && t.at(k) <= '9'; ++k)
        id = id * 10 + static_cast<std::int32_t>(t.at(k) - '0');
      const EsrVmgrBaseform* b = nullptr;
      // The upper 16 bits of a word number are its list: 0x00030005 belongs to list 3.
      const std::uint32_t list = word >> 16;
      if (esrVmgrFindBaseform(en.set, list, id, &b) != 0) return ESR_INTERNAL;
      // The text is copied before the baseform is released, as b must not be used after that.
      t = Text::of(b->text.data(), b->text.size(), unit);
      esrVmgrReleaseBaseform(en.set, list);
    }
    // A word without text adds no space and leaves lastFirst as it was, so its neighbours are
    // joined as if it were not there.
    if (t.length() == 0) continue;
    if (any && t.at(0) < 128 && lastFirst < 128) {
      out->push_back(' ');
      // The high byte of a 16-bit space.
      if (unit == 2) out->push_back(0);
    }
    out->insert(out->end(), t.bytes.begin(), t.bytes.end());
    lastFirst = t.at(0);
    any = true;
  }
  // The terminator is one character wide and is part of the size: "hi" takes 3 bytes in 8-bit text
  // and 6 in 16-bit text. An entry without words gives the terminator alone.
  out->insert(out->end(), unit, 0);
  return 0;
}

// The annotations of one entry; 0 or an interface code.
std::uint32_t entryAnnotations(const EsrResultEntry& en, std::vector<EsrAnnotation>* out) {
  for (std::uint32_t i = 0; i < en.count; ++i) {
    std::uint32_t word = en.words[i];
    std::int32_t group = 1;
    if (std::uint32_t rc = homonyms(en.set, word, &group)) return rc;
    std::int32_t value = 0;
    bool annotated = false;
    if (group <= 1) {
      // Goes in as the room for values and comes back as the number found; anything but 1 means
      // the word has no annotation.
      std::int32_t n = 1;
      const std::int32_t rc = vocabMngrGetIntegerAnnotation(en.set, &word, 1, &value, &n);
      if (rc < 0) return mapQueryCode(rc, "vocabMngrGetIntegerAnnotation");
      annotated = n == 1;
    } else {
      std::int32_t n = 0;
      std::int32_t rc = vocabMngrGetHomonymAnnotations(en.set, word, nullptr, &n);
      // At least one element, so that values[0] below exists even for a group without annotations.
      std::vector<std::int32_t> values(static_cast<std::size_t>(std::max(n, 1)));
      if (rc >= 0) rc = vocabMngrGetHomonymAnnotations(en.set, word, values.data(), &n);
      if (rc < 0) return mapQueryCode(rc, "vocabMngrGetHomonymAnnotations");
      // A homonym group counts as one word here and gives its first annotation.
      value = values[0];
      annotated = n > 0;
    }
    // Words without an annotation are left out, so the list can be shorter than the entry's word
    // count, and its positions do not match those of the words.
    if (!annotated) continue;
    const EsrVmgrBaseform* b = nullptr;
    const std::uint32_t list = word >> 16;
    // The integer may be the number of a baseform in the word's list. If there is no such list it
    // is itself the annotation, given as type 0; if the baseform is found, its stored value is
    // given as type 2.
    const int rc = esrVmgrFindBaseform(en.set, list, value, &b);
    if (rc == ESR_NO_LIST) {
      out->push_back({0, value, 0});
    } else if (rc == 0) {
      out->push_back({2, 0, static_cast<std::int32_t>(b->value)});
      esrVmgrReleaseBaseform(en.set, list);
    } else {
      return ESR_INTERNAL;
    }
  }
  return 0;
}

// Outputs passed as null are skipped. The rejection flag matches the one given to the result
// callback: 0 for status 1, otherwise 1.
void storeEntry(const EsrResultEntry& en, EsrVocabSetHandle* phVocabSet, std::uint32_t* pVocabId,
                std::uint32_t* pRejected, std::int32_t* pScore) {
  if (phVocabSet) *phVocabSet = en.set;
  if (pVocabId) *pVocabId = en.vocabId;
  if (pRejected) *pRejected = en.status == 1 ? 0 : 1;
  if (pScore) *pScore = en.score;
}

}  // namespace

const EsrResult* esrRecoDeliveredResult(const EsrResult* phrase) {
  EsrEngineInstance* e = esrInstance(0);
  if (!phrase || !e) return nullptr;
  esrLock(e);
  // The shared pointer keeps the context valid for the comparison after the engine lock is gone.
  std::shared_ptr<RecoContext> c = contextOf(e);
  esrUnlock(e);
  // Only the address is compared: a handle that is not the current result is never read.
  return c && c->current.load() == phrase ? phrase : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Interface

namespace {

// The instance and its context for a function that needs one: 0, 55 or 2.
std::uint32_t reach(std::uint32_t hEngine, EsrEngineInstance** e, std::shared_ptr<RecoContext>* c) {
  return esrReach(kReco, hEngine, e, c);
}

}  // namespace

// This and the entry points that follow hand over to the listening code, which kReco supplies with
// what is particular to recognition: its context, listeners and messages.
std::uint32_t esrRecoInitialize(std::uint32_t hEngine) {
  return esrListeningInitialize(kReco, "esrRecoInitialize", hEngine);
}

std::uint32_t esrRecoUninitialize(std::uint32_t hEngine) {
  return esrListeningUninitialize(kReco, "esrRecoUninitialize", hEngine);
}

std::uint32_t esrRecoRegisterErrorCB(std::uint32_t hEngine, EsrErrorCB pfnCB, void* pUserData) {
  return esrListeningAddErrorCB(kReco, "esrRecoRegisterErrorCB", hEngine, pfnCB, pUserData);
}

std::uint32_t esrRecoUnregisterErrorCB(std::uint32_t hEngine, EsrErrorCB pFpfnCB, void** ppUserData) {
  return esrListeningRemoveErrorCB(kReco, "esrRecoUnregisterErrorCB", hEngine, pFpfnCB, ppUserData);
}

std::uint32_t esrRecoRegisterStateChangeCB(std::uint32_t hEngine, EsrRecoStateCB pfnCB, void* pUserData) {
  return esrListeningAddStateCB(kReco, "esrRecoRegisterStateChangeCB", hEngine, pfnCB, pUserData);
}

std::uint32_t esrRecoUnregisterStateChangeCB(std::uint32_t hEngine, EsrRecoStateCB pfnCB, void** pData) {
  return esrListeningRemoveStateCB(kReco, "esrRecoUnregisterStateChangeCB", hEngine, pfnCB, pData);
}

// Adds the node first and then installs the vocabulary in the service, taking the node out again
// if that fails. The engine lock is held from the state check to the end, so the two steps appear
// as one to other holders of that lock.
std::uint32_t esrRecoRegisterVocab(std::uint32_t hEngine, EsrVocabSetHandle hVocabSet, std::uint32_t VocabId,
                                   EsrRecoResultCB RecoCB, void* pUserData) {
  Trace t("esrRecoRegisterVocab");
  if (at(5))
    miravel::recognizer::os::trace(kTr, "%sInput: hEngine=%d hVocabSet=%d VocabId=%d RecoCB=(%p) pUserData=(%p)\n", kIn,
                                   static_cast<int>(hEngine), hVocabSet, static_cast<int>(VocabId),
                                   reinterpret_cast<void*>(RecoCB), pUserData);
  EsrEngineInstance* e = nullptr;
  std::shared_ptr<RecoContext> c;
  if (std::uint32_t rc = reach(hEngine, &e, &c)) return t.rc(rc);
  if (!RecoCB) return t.rc(ESR_NO_CALLBACK);
  esrLock(e);
  // Each return after esrLock has to go through done, which releases the engine lock and traces
  // the code.
  auto done = [&](std::uint32_t rc) {
    esrUnlock(e);
    return t.rc(rc);
  };
  if (c->state == ESR_RECO_LISTENING) return done(ESR_WRONG_STATE);
  if (esrSemTest(c->resultLock, kEsrListLockMs) != 0) return done(ESR_LOCK_BUSY);
  std::uint32_t rc = 0;
  // Walks the list under the result lock, so that the test for a duplicate and the insertion below
  // cannot be separated by another registration.
  for (VocabNode* n = c->vocabs; n; n = n->next)
    if (n->set == hVocabSet && n->vocab == VocabId) rc = ESR_ALREADY_REGISTERED;
  VocabNode* node = nullptr;
  if (rc == 0) {
    // New nodes go to the front of the list; when memory runs out the list is left as it was.
    node = new (std::nothrow) VocabNode{hVocabSet, VocabId, RecoCB, pUserData, c->vocabs};
    if (node) c->vocabs = node;
    else rc = ESR_NO_MEMORY;
  }
  // The result lock covers the list alone and is given back before the service is called.
  esrSemSig(c->resultLock);
  if (rc != 0) return done(rc);
  const std::int32_t erc = recognitionInstallVocab(c->service, hVocabSet, static_cast<std::int32_t>(VocabId));
  if (erc >= 0) return done(0);
  // Service codes with a counterpart are translated; the two list codes share one, and the rest
  // are traced as internal errors.
  switch (erc) {
    case ESE_NO_SET: rc = ESR_NO_VOCAB_SET; break;
    case ESE_NO_VOCAB: rc = ESR_UNKNOWN_VOCAB; break;
    case ESE_LIST_RECORD:
    case ESE_LIST_WOULD_EMPTY: rc = ESR_LIST_WOULD_EMPTY; break;
    case ESE_ALREADY_INSTALLED: rc = ESR_ALREADY_REGISTERED; break;
    case ESE_NO_MEMORY: rc = ESR_NO_MEMORY; break;
    default: internalError("%s Internal Error: recognitionInstallVocab() failed = %d.\n", erc); rc = ESR_INTERNAL;
  }
  // The node goes again (the lock is waited for without limit: the node must not stay).
  esrSemTest(c->resultLock, miravel::recognizer::os::kForever);
  // p points at the link leading to the current node, so the first node is unlinked like any
  // other. The search is by address, which finds exactly the node added above.
  for (VocabNode** p = &c->vocabs; *p; p = &(*p)->next)
    if (*p == node) {
      *p = node->next;
      delete node;
      break;
    }
  esrSemSig(c->resultLock);
  return done(rc);
}

// Works in the opposite order to registration: the service lets go of the vocabulary first, and
// the node with its callback is removed after that.
std::uint32_t esrRecoUnregisterVocab(std::uint32_t hEngine, EsrVocabSetHandle hVocabSet, std::uint32_t VocabId,
                                     void** ppUserData) {
  Trace t("esrRecoUnregisterVocab");
  if (at(5))
    miravel::recognizer::os::trace(kTr, "%sInput: hEngine = %d hVocabSet=%d VocabId=%d ppUserData=(%p)\n", kIn,
                                   static_cast<int>(hEngine), hVocabSet, static_cast<int>(VocabId),
                                   static_cast<void*>(ppUserData));
  EsrEngineInstance* e = nullptr;
  std::shared_ptr<RecoContext> c;
  if (std::uint32_t rc = reach(hEngine, &e, &c)) return t.rc(rc);
  esrLock(e);
  auto done = [&](std::uint32_t rc) {
    esrUnlock(e);
    return t.rc(rc);
  };
  if (c->state == ESR_RECO_LISTENING) return done(ESR_WRONG_STATE);
  const std::int32_t erc = recognitionUninstallVocab(c->service, hVocabSet, static_cast<std::int32_t>(VocabId));
  if (erc < 0) {
    if (erc == ESE_NO_VOCAB) return done(ESR_UNKNOWN_VOCAB);
    if (erc == ESE_NO_SET) return done(ESR_NO_VOCAB_SET);
    if (erc == ESE_NOT_INSTALLED) return done(ESR_NOT_REGISTERED);
    internalError("%s Internal Error: recognitionUninstallVocab() failed = %d.\n", erc);
    return done(ESR_INTERNAL);
  }
  if (esrSemTest(c->resultLock, kEsrListLockMs) != 0) return done(ESR_LOCK_BUSY);
  // Stands unless the loop finds the pair.
  std::uint32_t rc = ESR_NOT_REGISTERED;
  for (VocabNode** p = &c->vocabs; *p; p = &(*p)->next)
    if ((*p)->set == hVocabSet && (*p)->vocab == VocabId) {
      VocabNode* n = *p;
      *p = n->next;
      // The user pointer is handed back before the node holding it is freed, so the application
      // can release what it registered.
      if (ppUserData) *ppUserData = n->user;
      delete n;
      rc = 0;
      break;
    }
  esrSemSig(c->resultLock);
  // The output is written to the trace only after a node was found, since *ppUserData is not set
  // otherwise.
  if (rc == 0 && at(5)) {
    if (ppUserData && *ppUserData)
      miravel::recognizer::os::trace(kTr, "%sOutput: *ppUserData=%d\n", kIn,
                                     static_cast<int>(reinterpret_cast<std::intptr_t>(*ppUserData)));
    else miravel::recognizer::os::trace(kTr, "%sOutput: *ppUserData=(NULL)\n", kIn);
  }
  return done(rc);
}

namespace {
// Enabling and disabling share the same checks and codes and differ in the service call. Both are
// refused while listening.
std::uint32_t switchVocab(const char* name, std::uint32_t hEngine, EsrVocabSetHandle hVocabSet, std::uint32_t VocabId,
                          bool enable) {
  Trace t(name);
  if (at(5))
    miravel::recognizer::os::trace(
        kTr,
        enable ? "%sInput: hEngine=%d, hVocabSet=%d VocabId=%d\n" : "%sInput: hEngine=%d hVocabSet=%d VocabId=%d\n",
        kIn, static_cast<int>(hEngine), hVocabSet, static_cast<int>(VocabId));
  EsrEngineInstance* e = nullptr;
  std::shared_ptr<RecoContext> c;
  if (std::uint32_t rc = reach(hEngine, &e, &c)) return t.rc(rc);
  esrLock(e);
  std::uint32_t rc = 0;
  if (c->state == ESR_RECO_LISTENING) {
    rc = ESR_WRONG_STATE;
  } else {
    const std::int32_t erc = enable
                                 ? recognitionEnableVocab(c->service, hVocabSet, static_cast<std::int32_t>(VocabId))
                                 : recognitionDisableVocab(c->service, hVocabSet, static_cast<std::int32_t>(VocabId));
    // Enabling what is enabled, or disabling what is not, counts as success, so a caller can
    // repeat either call.
    if (erc >= 0 || erc == ESE_ALREADY_ENABLED || erc == ESE_NOT_ENABLED) {
      rc = 0;
    } else if (erc == ESE_NOT_INSTALLED) {
      rc = ESR_NOT_INSTALLED;
    } else if (erc == ESE_NO_VOCAB) {
      rc = ESR_UNKNOWN_VOCAB;
    } else if (erc == ESE_NO_SET) {
      rc = ESR_NO_VOCAB_SET;
    } else {
      if (at(4))
        miravel::recognizer::os::trace(kTr, "%s Internal Error: %s() failed = %d.\n", "ERROR-",
                                       enable ? "recognitionEnableVocab" : "recognitionDisableVocab", erc);
      rc = ESR_INTERNAL;
    }
  }
  esrUnlock(e);
  return t.rc(rc);
}
}  // namespace

std::uint32_t esrRecoEnableVocab(std::uint32_t hEngine, EsrVocabSetHandle hVocabSet, std::uint32_t VocabId) {
  return switchVocab("esrRecoEnableVocab", hEngine, hVocabSet, VocabId, true);
}

std::uint32_t esrRecoDisableVocab(std::uint32_t hEngine, EsrVocabSetHandle hVocabSet, std::uint32_t VocabId) {
  return switchVocab("esrRecoDisableVocab", hEngine, hVocabSet, VocabId, false);
}

std::uint32_t esrRecoStartListening(std::uint32_t hEngine, std::uint32_t audioMode) {
  return esrListeningStart(kReco, "esrRecoStartListening", hEngine, audioMode);
}

std::uint32_t esrRecoStopListening(std::uint32_t hEngine) {
  return esrListeningStop(kReco, "esrRecoStopListening", hEngine);
}

// Modes 1 and 2 leave the stop to the engine task; mode 0 switches the service off here.
std::uint32_t RecoContext::stopListening() {
  esrLock(e_);
  const std::uint32_t mode = listeningMode(e_);
  esrUnlock(e_);
  // Copied once, so that both tests below judge the same state while the engine task may be
  // changing it.
  const std::uint32_t s = state;
  // Mode 2 ends by itself after a result, so a stop that comes after that finds the work done and
  // succeeds.
  if (mode == 2 && s == ESR_RECO_READY) return 0;
  if (s != ESR_RECO_LISTENING && s != ESR_RECO_DELIVERING) return ESR_WRONG_STATE;
  if (mode != 0) {
    // The engine task cancels the service at its next pause.
    int none = 0;
    // Leaves a pending 2 from deliver as it is. The call returns before the stop has taken place:
    // finishStop carries it out and then sets the state to ready.
    stopPending.compare_exchange_strong(none, 1);
    esrWake(e_);
    return 0;
  }
  // Mode 0 returns the outcome of switching off itself, with no help from the engine task.
  return switchOff();
}

// Works while the result callback runs, as the handle is refused afterwards. *piLen is in bytes,
// terminator included: room on the way in, size on the way out. A null pszPhrase asks for the size
// alone.
std::uint32_t esrRecoQueryResultText(std::uint32_t hEngine, EsrPhraseHandle hPhrase, std::uint32_t entry,
                                     EsrVocabSetHandle* phVocabSet, std::uint32_t* pVocabId, void* pszPhrase,
                                     std::uint32_t* piLen, std::uint32_t* pStrType, std::uint32_t* pRejected,
                                     std::int32_t* pScore) {
  Trace t("esrRecoQueryResultText");
  if (at(5))
    miravel::recognizer::os::trace(
        kTr, "%sInput: hEngine=%d phVocabSet=%p pVocabId=%p hPhrase=%d pszPhrase=(%p) piLen=(%p)%d pStrType=(%p)%d\n",
        kIn, static_cast<int>(hEngine), static_cast<void*>(phVocabSet), static_cast<void*>(pVocabId),
        static_cast<int>(reinterpret_cast<std::intptr_t>(hPhrase)), pszPhrase, static_cast<void*>(piLen),
        piLen ? static_cast<int>(*piLen) : 0, static_cast<void*>(pStrType), pStrType ? static_cast<int>(*pStrType) : 0);
  const EsrResultEntry* en = nullptr;
  if (std::uint32_t rc = findEntry(hEngine, hPhrase, entry, &en)) return t.rc(rc);
  if (!piLen) return t.rc(ESR_BAD_VALUE);
  // Filled before the text is fetched, so the caller has these values even when the call then
  // fails, for example because the buffer is too small.
  storeEntry(*en, phVocabSet, pVocabId, pRejected, pScore);
  std::uint32_t charset = 0;
  // The string type belongs to the vocabulary set and decides the width of the characters: type 1
  // has two bytes each, others one.
  if (imp_charset(en->set, &charset) != 0) return t.rc(static_cast<std::uint32_t>(ESR_NO_VOCAB_SET));
  if (pStrType) *pStrType = charset;
  std::vector<std::uint8_t> text;
  if (std::uint32_t rc = entryText(*en, charset, &text)) return t.rc(rc);
  const auto need = static_cast<std::uint32_t>(text.size());
  if (pszPhrase) {
    // For "call home" in 8-bit text need is 10. With less room nothing is copied and *piLen
    // becomes 0, not the size needed; a call with a null pszPhrase gives that.
    if (*piLen < need) {
      *piLen = 0;
      return t.rc(static_cast<std::uint32_t>(ESR_ARRAY_SMALL));
    }
    std::memcpy(pszPhrase, text.data(), need);
  }
  *piLen = need;
  if (at(5)) {
    std::string shown;
    // The trace shows one byte per character: of 16-bit text the low bytes are taken, and zero
    // bytes, the terminator among them, are left out.
    for (std::size_t i = 0; i < text.size(); i += charset == 1 ? 2 : 1)
      if (text[i]) shown.push_back(static_cast<char>(text[i]));
    miravel::recognizer::os::trace(kTr, "%sOutput: *phVocabSet=%d *pVocabId=%d *piLen=%d *pStrType=%d pszPhrase=<%s>\n",
                                   kIn, en->set, static_cast<int>(en->vocabId), static_cast<int>(need),
                                   static_cast<int>(charset), shown.c_str());
  }
  return t.rc(0);
}

// Here *piLen counts annotations, not bytes. A null pAnnots asks for the number alone.
std::uint32_t esrRecoQueryResultAnnotations(std::uint32_t hEngine, EsrPhraseHandle hPhrase, std::uint32_t entry,
                                            EsrVocabSetHandle* phVocabSet, std::uint32_t* pVocabId,
                                            EsrAnnotation* pAnnots, std::uint32_t* piLen, std::uint32_t* pRejected,
                                            std::int32_t* pScore) {
  Trace t("esrRecoQueryResultAnnotations");
  if (at(5))
    miravel::recognizer::os::trace(
        kTr, "%sInput: hEngine=%d phVocabSet=%p pVocabId=%p hPhrase=%d pAnnots=(%p) piLen=(%p)%d\n", kIn,
        static_cast<int>(hEngine), static_cast<void*>(phVocabSet), static_cast<void*>(pVocabId),
        static_cast<int>(reinterpret_cast<std::intptr_t>(hPhrase)), static_cast<void*>(pAnnots),
        static_cast<void*>(piLen), piLen ? static_cast<int>(*piLen) : 0);
  const EsrResultEntry* en = nullptr;
  if (std::uint32_t rc = findEntry(hEngine, hPhrase, entry, &en)) return t.rc(rc);
  if (!piLen) return t.rc(ESR_BAD_VALUE);
  storeEntry(*en, phVocabSet, pVocabId, pRejected, pScore);
  std::vector<EsrAnnotation> found;
  try {
    if (std::uint32_t rc = entryAnnotations(*en, &found)) return t.rc(rc);
  } catch (const std::bad_alloc&) {
    // Running out of memory while the list is collected becomes a code, so no exception crosses
    // the interface.
    return t.rc(ESR_NO_MEMORY);
  }
  if (pAnnots) {
    // Unlike the text query, *piLen keeps the caller's value when the array is too small, and no
    // element is written.
    if (found.size() > *piLen) return t.rc(static_cast<std::uint32_t>(ESR_ARRAY_SMALL));
    for (std::size_t i = 0; i < found.size(); ++i) {
      pAnnots[i].type = found[i].type;
      // Only the field that goes with the type is written: value for type 0, extValue for the
      // others.
      if (found[i].type == 0) pAnnots[i].value = found[i].value;
      else pAnnots[i].extValue = found[i].extValue;
    }
  }
  *piLen = static_cast<std::uint32_t>(found.size());
  if (at(5)) {
    if (pAnnots && !found.empty())
      miravel::recognizer::os::trace(kTr, "%sOutput: *phVocabSet=%d *pVocabId=%d pAnnots[0]=%d *piLen=%d\n", kIn,
                                     en->set, static_cast<int>(en->vocabId), static_cast<int>(found[0].type),
                                     static_cast<int>(*piLen));
    else miravel::recognizer::os::trace(kTr, "%sOutput: *piLen=%d\n", kIn, static_cast<int>(*piLen));
  }
  return t.rc(0);
}
