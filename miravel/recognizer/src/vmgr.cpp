// Vocabulary interface: registered sets, their extension lists and the baseforms added to them.
#include <cstring>
#include <memory>
#include <new>

#include "esr_internal.h"
#include "iftrace.h"
#include "image.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/reco.h"
#include "vmgr_internal.h"
#include "vocab/vocab.h"

namespace {

using miravel::recognizer::layout::rdU16;
using miravel::recognizer::layout::rdU32;

constexpr int kTr = miravel::recognizer::os::kTraceInterface;
// Upper bound on one wait for a semaphore in this file. A wait that runs out is a failure, not a
// retry, and usually reaches the caller as kInternal.
constexpr std::uint32_t kLockMs = 10;
const char* const kIn = "      ";

// The engine interface's codes, as ints like the rest of this interface's.
constexpr int kNoMemory = ESR_NO_MEMORY;
constexpr int kInternal = ESR_INTERNAL;
constexpr int kBadResources = ESR_BAD_RESOURCES;
constexpr int kAlreadyRegistered = ESR_ALREADY_REGISTERED;
constexpr int kBadValue = ESR_BAD_VALUE;
constexpr int kWrongState = ESR_WRONG_STATE;
constexpr int kLockBusy = ESR_LOCK_BUSY;

using Trace = miravel::recognizer::os::InterfaceTrace;
bool at(int level) { return miravel::recognizer::os::interfaceTraceAt(level); }

// fmt must hold a %s and then a %d, in that order: the first is filled with "ERROR-" and the
// second with the code of the call that failed.
void internalError(const char* fmt, int code) {
  if (at(4)) miravel::recognizer::os::trace(kTr, fmt, "ERROR-", code);
}

// A semaphore owned by one record.
struct Lock {
  // Null until create() is called, which must succeed before take() or give() is used. Records
  // live behind unique_ptr, so a Lock is not copied; a copy would delete the same semaphore twice.
  miravel::recognizer::os::Semaphore* sem = nullptr;
  bool create() { return miravel::recognizer::os::semCreate(&sem, 1) == 0; }
  ~Lock() {
    if (sem) miravel::recognizer::os::semDelete(sem);
  }
  // False when the wait runs out or fails. Call give() only after a true answer, otherwise the
  // semaphore is signalled for a holder that does not exist.
  bool take(std::uint32_t ms = kLockMs) {
    return miravel::recognizer::os::semTest(sem, ms) == miravel::recognizer::os::kTaken;
  }
  void give() { miravel::recognizer::os::semSignal(sem); }
};

// The baseforms added to one extension list. Adding, removing and finding an entry all happen with
// this list's own lock held, not the global one.
struct ListRecord {
  std::uint32_t listID = 0;
  // Held by pointer so that inserting at the front moves only the pointers: the address
  // esrVmgrFindBaseform hands out stays the same while the entry lives.
  std::vector<std::unique_ptr<EsrVmgrBaseform>> entries;  // newest first
  Lock lock;
};

struct SetRecord {
  EsrVocabSetHandle handle = -1;
  // The caller's pointer as passed to esrVmgrRegisterVocabSet, image header included. It is not
  // owned here; unregistering hands it back.
  const void* image = nullptr;
  std::vector<std::unique_ptr<ListRecord>> lists;  // newest first
  Lock lock;
};

// Guards gSets. It is made on first use by ensureLock(), so functions that need it call that
// before takeLock().
miravel::recognizer::os::Semaphore* gLock = nullptr;
// Sets registered through this interface. It goes up as the last step of a registration and down
// once the manager has let the set go; esrVmgrRelease does nothing while it is not zero.
int gSetCount = 0;
bool gEditing = false;
std::vector<std::unique_ptr<SetRecord>> gSets;  // newest first

bool ensureLock() { return gLock || miravel::recognizer::os::semCreate(&gLock, 1) == 0; }
bool takeLock() { return miravel::recognizer::os::semTest(gLock, kLockMs) == miravel::recognizer::os::kTaken; }
void giveLock() { miravel::recognizer::os::semSignal(gLock); }

// Runs f under the engine lock of the last engine made (without one, the manager answers that
// the engine is closed).
template <class F>
std::int32_t underEngineLock(F f) {
  // The code from f is passed through unchanged. f should report failure by its return value,
  // because an exception leaving it would skip esrUnlock.
  EsrEngineInstance* e = esrLastEngine();
  if (!e) return f();
  esrLock(e);
  std::int32_t rc = f();
  esrUnlock(e);
  return rc;
}

// Starts the manager's baseform editing once.
int startEditing() {
  // The flag is set only on success, so a failed start is tried again by the next call that needs
  // editing. esrVmgrRelease clears it.
  if (gEditing) return 0;
  std::int32_t rc = vocabMngrInitializeAddBaseform(esrCurrentResourceTable());
  if (rc == 0) {
    gEditing = true;
    return 0;
  }
  if (rc == ESE_NO_MEMORY || rc == -117) return kNoMemory;
  if (rc == ESE_NO_RESOURCE || rc == ESE_NULL) return kBadResources;
  internalError("%s Internal Error: vocabMngrInitializeAddBaseform Err=%d.\n", rc);
  return kInternal;
}

// Walks gSets, so the caller must hold gLock. Null means that no record has this handle.
SetRecord* findSet(EsrVocabSetHandle h) {
  for (auto& s : gSets)
    if (s->handle == h) return s.get();
  return nullptr;
}
// s must not be null. The lists vector is filled before the record enters gSets and is not resized
// afterwards, so the search sees a complete set of lists.
ListRecord* findList(SetRecord* s, std::uint32_t id) {
  for (auto& l : s->lists)
    if (l->listID == id) return l.get();
  return nullptr;
}

// The list ids of a set as the manager gives them; 0, 18 or 4.
int managerListIds(EsrVocabSetHandle h, std::vector<std::int32_t>* ids) {
  // Asks twice: first for the number of lists, to size the vector, then for the ids themselves. A
  // set without lists is a success with an empty vector, and the second call is left out.
  std::int32_t n = vocabMngrGetNumOfExtListInRegisteredSet(h);
  if (n < 0) return n == ESE_NO_SET ? ESR_NO_VOCAB_SET : kInternal;
  ids->assign(static_cast<std::size_t>(n), 0);
  if (n == 0) return 0;
  std::int32_t rc = vocabMngrGetExtListInRegisteredSet(h, ids->data());
  if (rc < 0) return rc == ESE_NO_SET ? ESR_NO_VOCAB_SET : kInternal;
  return 0;
}

// Makes the set record with one list record per extension list; 0 or a code.
int makeSetRecord(EsrVocabSetHandle h, const void* image) {
  // The record is built completely before it enters gSets, all under gLock, so a lookup never
  // meets a half-made set. On failure the unique_ptrs free what was built and gSets is unchanged.
  if (!takeLock()) return kInternal;
  int rc = 0;
  try {
    auto s = std::make_unique<SetRecord>();
    s->handle = h;
    s->image = image;
    std::vector<std::int32_t> ids;
    if (!s->lock.create()) rc = kInternal;
    else rc = managerListIds(h, &ids);
    // The rc test skips the loop when the lock or the id query failed. Inserting at the front
    // reverses the manager's order: ids 5, 7, 9 are stored as 9, 7, 5.
    for (std::size_t i = 0; rc == 0 && i < ids.size(); ++i) {
      auto l = std::make_unique<ListRecord>();
      l->listID = static_cast<std::uint32_t>(ids[i]);
      if (!l->lock.create()) {
        rc = kInternal;
        break;
      }
      s->lists.insert(s->lists.begin(), std::move(l));
    }
    if (rc == 0) gSets.insert(gSets.begin(), std::move(s));
  } catch (const std::bad_alloc&) {
    // Caught here rather than passed on, so that control still reaches giveLock() below.
    rc = kNoMemory;
  }
  giveLock();
  return rc;
}

// Unlinks and frees a set record (every list and baseform with it); 18 when there is none.
int removeSetRecord(EsrVocabSetHandle h, const void** image) {
  // The record is moved out of gSets under gLock, so later lookups no longer find it. It is then
  // emptied outside that lock and destroyed when s goes out of scope. image may be null if the
  // caller has no use for the pointer.
  if (!takeLock()) return kInternal;
  std::unique_ptr<SetRecord> s;
  for (auto it = gSets.begin(); it != gSets.end(); ++it)
    if ((*it)->handle == h) {
      // Moved out before the erase, which would otherwise destroy the record along with its slot.
      s = std::move(*it);
      gSets.erase(it);
      break;
    }
  giveLock();
  if (!s) return ESR_NO_VOCAB_SET;
  if (image) *image = s->image;
  // Someone still reading an entry holds the set or list lock for a moment: wait for it.
  bool setTaken = s->lock.take();
  for (auto& l : s->lists) {
    bool listTaken = l->lock.take();
    l->entries.clear();
    if (listTaken) l->lock.give();
  }
  if (setTaken) s->lock.give();
  return 0;
}

// A record of iLen bytes checked for its head and its payload; the form-1 text or form-0
// pronunciation runs must lie inside it.
bool recordFits(const std::uint8_t* r, std::uint32_t len) {
  // Head fields used here: form in byte 3, count at 4, payload size at 8. Testing len against the
  // head size first keeps the subtraction below from wrapping.
  if (!r || len < kBaseformHeadSize) return false;
  const std::uint32_t payload = rdU32(r + 8);
  // The record may be shorter than len; bytes after the payload are accepted here and dropped by
  // normalizedRecord.
  if (payload > len - kBaseformHeadSize) return false;
  const std::uint8_t form = r[3];
  const std::uint32_t count = rdU32(r + 4);
  const std::uint8_t* p = r + kBaseformHeadSize;
  // The zero byte must lie inside the payload, because the text is later read as a C string with
  // no length.
  if (form == 1) return count == 1 && payload > 0 && std::memchr(p, 0, payload) != nullptr;
  if (form != 0) return false;
  // Dividing the payload avoids overflow in count * 4 and proves that the offset table fits. With
  // a payload of 10, a count of 2 passes and a count of 3 is refused.
  if (count > payload / 4) return false;
  const std::uint32_t runsAt = count * 4;
  // Each table entry is a byte offset counted from the end of the table. With count 2 the runs
  // start at 8, so an entry of 6 means payload byte 14, and a payload of at least 16 is needed to
  // hold even the end mark. A count of 0 passes.
  for (std::uint32_t i = 0; i < count; ++i) {
    // Summed in 64 bits: an offset near the 32-bit limit would otherwise wrap round and appear to
    // lie inside the payload.
    std::uint64_t off = std::uint64_t(runsAt) + rdU32(p + 4 * i);
    bool ended = false;
    for (; off + 2 <= payload; off += 2)
      if (rdU16(p + off) == 0xFFFF) {
        ended = true;
        break;
      }
    if (!ended) return false;
  }
  return true;
}

// Copies the record, translating a form-1 record into a form-0 one; 0, 1, 4 or 71.
int normalizedRecord(const void* baseform, std::uint32_t iLen, std::vector<std::uint8_t>* out) {
  // Adding and removing both pass their input through here, so a baseform given as text and later
  // compared for removal yields the same bytes. Nothing of the input is read before recordFits has
  // accepted it.
  const auto* r = static_cast<const std::uint8_t*>(baseform);
  if (!recordFits(r, iLen)) return ESR_BAD_BASEFORM;
  // The record's own length, not iLen: trailing bytes would make two equal baseforms compare as
  // different in esrVmgrRemoveBaseformFromList.
  const std::uint32_t size = kBaseformHeadSize + rdU32(r + 8);
  try {
    if (r[3] != 1) {
      out->assign(r, r + size);
      return 0;
    }
    const char* text = reinterpret_cast<const char*>(r + kBaseformHeadSize);
    std::int32_t n = 0;
    // Called with a null buffer to learn the number of phones; the second call below fills a
    // buffer of that size. A bad phone name is the caller's error and is not traced as an internal
    // one.
    std::int32_t rc = vocabMngrTrStrToIndxs(text, &n, nullptr);
    if (rc < 0 || n <= 0) {
      if (rc == ESE_BAD_PHONE_NAME) return ESR_BAD_BASEFORM;
      internalError("%s Internal Error: vocabMngrTrStrToIndxs Err=%d.\n", rc);
      return kInternal;
    }
    std::vector<std::uint16_t> phones(static_cast<std::size_t>(n));
    rc = vocabMngrTrStrToIndxs(text, &n, phones.data());
    if (rc < 0) {
      if (rc == ESE_BAD_PHONE_NAME) return ESR_BAD_BASEFORM;
      internalError("%s Internal Error: vocabMngrTrStrToIndxs Err=%d.\n", rc);
      return kInternal;
    }
    // 16 bytes are the 12-byte head and a table of one 4-byte offset. Three phones give 22 bytes
    // in all and a payload of 10, which is 4 for the table and 6 for the phones.
    out->assign(16 + 2 * phones.size(), 0);
    std::uint8_t* o = out->data();
    // These three bytes are carried over unchanged, so esrVmgrAddBaseformToList can still check
    // the caller's magic and model letter after the translation.
    o[0] = r[0];
    o[1] = r[1];
    o[2] = r[2];
    o[3] = 0;
    miravel::recognizer::layout::wrU32(o + 4, 1);
    miravel::recognizer::layout::wrU32(o + 8, static_cast<std::uint32_t>(2 * phones.size() + 4));
    // The single offset is 0 because the only run starts directly after the table.
    miravel::recognizer::layout::wrU32(o + 12, 0);
    for (std::size_t i = 0; i < phones.size(); ++i) miravel::recognizer::layout::wrU16(o + 16 + 2 * i, phones[i]);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  return 0;
}

// Pronunciation i of a form-0 record as phone numbers ended by 0xFFFF.
std::vector<std::uint16_t> pronunciation(const std::vector<std::uint8_t>& rec, std::uint32_t i) {
  // rec must come from normalizedRecord and i must be below its count; the reads of the table rely
  // on that. With count 2 and a table entry of 6, reading starts at payload byte 8 + 6 = 14. The
  // end mark is part of the result.
  const std::uint8_t* p = rec.data() + kBaseformHeadSize;
  const std::uint32_t payload = rdU32(rec.data() + 8);
  std::uint64_t off = std::uint64_t(rdU32(rec.data() + 4)) * 4 + rdU32(p + 4 * i);
  std::vector<std::uint16_t> out;
  for (; off + 2 <= payload; off += 2) {
    out.push_back(rdU16(p + off));
    if (out.back() == 0xFFFF) break;
  }
  return out;
}

// Bytes of a text of a string type, its terminator included.
std::vector<std::uint8_t> textCopy(const char* text, std::uint32_t stringType) {
  std::size_t n = 0;
  // Type 1 is text in two-byte units, ended by a unit whose bytes are both zero; a single zero
  // byte is ordinary there. Two characters therefore give 6 bytes. Other types are copied as plain
  // C strings.
  if (stringType == 1) {
    const auto* w = reinterpret_cast<const std::uint8_t*>(text);
    while (w[2 * n] || w[2 * n + 1]) ++n;
    return std::vector<std::uint8_t>(w, w + 2 * n + 2);
  }
  n = std::strlen(text);
  return std::vector<std::uint8_t>(text, text + n + 1);
}

// Turns a failed vocabMngrAddBaseform into this interface's code. Codes not listed become
// kInternal, so the result is meant for failures only.
int mapListCode(std::int32_t rc) {
  if (rc == ESE_NO_VOCAB) return ESR_NO_LIST;
  if (rc == ESE_NO_SET) return ESR_NO_VOCAB_SET;
  if (rc == ESE_NO_MEMORY) return kNoMemory;
  return kInternal;
}

// Finds and locks a list of a set for the extension-list functions; 0, 18, 68 or 4.
int lockList(EsrVocabSetHandle h, std::uint32_t listID, ListRecord** out) {
  // On 0 the list's lock is held and the caller must give it back. On the other codes no lock is
  // held and *out is not written. A wait that runs out on either lock answers kInternal.
  if (!takeLock()) return kInternal;
  SetRecord* s = findSet(h);
  ListRecord* l = s ? findList(s, listID) : nullptr;
  giveLock();
  if (!s) return ESR_NO_VOCAB_SET;
  if (!l) return ESR_NO_LIST;
  if (!l->lock.take()) return kInternal;
  *out = l;
  return 0;
}

void traceListInput(EsrVocabSetHandle h, std::uint32_t listID, const void* info, const void* baseform,
                    std::uint32_t iLen) {
  if (at(5))
    miravel::recognizer::os::trace(kTr, "%sInput: hVocabSet=%d listID=%d pInfo=(%p) baseform=(%p) iLen=%d\n", kIn, h,
                                   static_cast<int>(listID), info, baseform, static_cast<int>(iLen));
}

}  // namespace

int esrVmgrSetCount() { return gSetCount; }

// Returns without effect while a set is still registered. Otherwise it resets the state so that a
// later call makes a new lock and starts the manager's editing again.
void esrVmgrRelease() {
  if (gSetCount != 0) return;
  gSets.clear();
  if (gLock) miravel::recognizer::os::semDelete(gLock);
  gLock = nullptr;
  gEditing = false;
}

// Registers in three places in turn: the manager, the image side with the set's charset, and the
// records here. When a later step fails the earlier ones are undone, so an error leaves the set
// registered nowhere. The kept model name must exist first, because the image is checked against
// it.
int esrVmgrRegisterVocabSet(const void* pVocabSet, std::uint32_t ulSize, EsrVocabSetHandle* phVocabSet) {
  Trace t("esrVmgrRegisterVocabSet");
  if (at(5))
    miravel::recognizer::os::trace(kTr, "%sInput: pVocabSet=(%p) phVocabSet=(%p)\n", kIn, pVocabSet,
                                   static_cast<void*>(phVocabSet));
  if (!phVocabSet) return t.rc(kBadValue);
  *phVocabSet = -1;
  if (!ensureLock()) return t.rc(kInternal);
  if (!esrKeptModelName()) return t.rc(ESR_NO_MODEL);
  if (!pVocabSet) return t.rc(ESR_BAD_VOCAB_SET);

  char* model = const_cast<char*>(esrKeptModelName());  // read only for a set's image type
  const std::uint8_t* data = nullptr;
  // Besides checking the header, this sets data to the start of the vocabulary data, which the
  // manager gets in place of the whole image.
  std::int32_t rc =
      imp_check_image_header(pVocabSet, ulSize, miravel::recognizer::layout::kVocabSetType, &model, &data);
  std::uint32_t charset = 0;
  if (rc == 0) {
    rc = imp_get_image_charset(pVocabSet, ulSize, miravel::recognizer::layout::kVocabSetType, &charset);
    // The three excluded codes describe the caller's image and have their own answers below, so
    // only the remaining ones are traced as internal errors.
    if (rc != 0 && rc != IMP_BAD_VERSION && rc != IMP_BAD_HEADER && rc != IMP_OTHER_MODEL)
      internalError("%s Internal Error: imp_get_image_charset() Err=%d\n", rc);
  } else if (rc != IMP_BAD_VERSION && rc != IMP_BAD_HEADER && rc != IMP_OTHER_MODEL) {
    internalError("%s Internal Error: imp_check_image_header() Err=%d\n", rc);
  }
  if (rc == IMP_BAD_VERSION || rc == IMP_BAD_HEADER) return t.rc(ESR_BAD_VOCAB_SET);
  if (rc == IMP_OTHER_MODEL) return t.rc(ESR_OTHER_MODEL);
  if (rc != 0) return t.rc(kInternal);

  // The length left after the header: for an image of 1000 bytes whose data starts at byte 40,
  // this is 960.
  const auto dataSize = static_cast<std::uint32_t>(ulSize - (data - static_cast<const std::uint8_t*>(pVocabSet)));
  std::int32_t h = underEngineLock([&] { return vocabMngrRegisterSet(data, dataSize); });
  if (h < 0) {
    if (h == ESE_BAD_VOCAB_DATA || h == ESE_NULL) return t.rc(ESR_BAD_VOCAB_SET);
    if (h == ESE_IMAGE_REGISTERED) return t.rc(kAlreadyRegistered);
    if (h == ESE_NO_MEMORY) return t.rc(kNoMemory);
    internalError("%s Internal Error: vocabMngrRegisterSet() Err=%d\n", h);
    return t.rc(kInternal);
  }
  // Its result is not looked at, since the caller is told about the failure that led to the
  // undoing.
  auto dropFromManager = [&] { underEngineLock([&] { return vocabMngrUnregisterSet(h); }); };
  // Stores the charset under the new handle. imp_charset reads it back when a baseform with text
  // is added to this set.
  rc = imp_register_set(data, dataSize, h, charset);
  if (rc != 0) {
    dropFromManager();
    if (rc == IMP_NO_MEMORY) return t.rc(kNoMemory);
    if (rc != IMP_OTHER_MODEL && rc != IMP_BAD_HEADER)
      internalError("%s Internal Error: imp_register_set() Err=%d\n", rc);
    return t.rc(kInternal);
  }
  int made = makeSetRecord(h, pVocabSet);
  if (made != 0) {
    dropFromManager();
    imp_unregister_set(h);
    return t.rc(made);
  }
  *phVocabSet = h;
  ++gSetCount;
  if (at(5)) miravel::recognizer::os::trace(kTr, "%sOutput: *phVocabSet=%d\n", kIn, h);
  return t.rc(0);
}

// The record here goes first and the manager is asked second, because the manager may refuse, for
// instance while the vocabulary is installed. In that case the record is made again and the set
// count stays as it was.
int esrVmgrUnregisterVocabSet(EsrVocabSetHandle hVocabSet, const void** ppVocabSet) {
  Trace t("esrVmgrUnregisterVocabSet");
  if (at(5))
    miravel::recognizer::os::trace(kTr, "%sInput: hVocabSet=%d ppVocabSet=(%p)\n", kIn, hVocabSet,
                                   static_cast<void*>(ppVocabSet));
  // Cleared first, so that a call that fails before the manager lets go leaves null rather than an
  // old value.
  if (ppVocabSet) *ppVocabSet = nullptr;
  if (!ensureLock()) return t.rc(kInternal);
  const void* image = nullptr;
  int rc = removeSetRecord(hVocabSet, &image);
  if (rc != 0) return t.rc(rc);
  std::int32_t m = underEngineLock([&] { return vocabMngrUnregisterSet(hVocabSet); });
  if (m != 0) {
    int code = m == ESE_NO_SET            ? ESR_NO_VOCAB_SET
               : m == ESE_VOCAB_INSTALLED ? ESR_VOCAB_INSTALLED
               : m == ESE_NO_MEMORY       ? kNoMemory
                                          : kInternal;
    if (code == kInternal) internalError("%s Internal Error: vocabMngrUnregisterSet() Err=%d\n", m);
    // The set stays registered: its lists come back, without the baseforms they held.
    makeSetRecord(hVocabSet, image);
    return t.rc(code);
  }
  if (ppVocabSet) *ppVocabSet = image;
  // The manager has let the set go at this point, so the count drops and the image pointer is
  // handed back even if imp_unregister_set then fails.
  --gSetCount;
  rc = imp_unregister_set(hVocabSet);
  if (rc != 0) {
    if (rc == IMP_NO_MEMORY) return t.rc(kNoMemory);
    if (rc == IMP_NO_SET) return t.rc(ESR_NO_VOCAB_SET);
    internalError("%s Internal Error: imp_unregister_set() Err=%d\n", rc);
    return t.rc(kInternal);
  }
  if (at(5)) miravel::recognizer::os::trace(kTr, "%sOutput: *ppVocabSet=%p\n", kIn, image);
  return t.rc(0);
}

// Meant to be called twice: with a null pListIds it gives only the number of lists, and with an
// array it fills in the ids in the manager's order. *piNumElements is the array's capacity on
// entry and the number of lists on success.
int esrVmgrQueryListIds(EsrVocabSetHandle hVocabSet, std::uint32_t* pListIds, std::uint32_t* piNumElements) {
  Trace t("esrVmgrQueryListIds");
  if (at(5))
    miravel::recognizer::os::trace(kTr, "%sInput: hVocabSet=%d pListIds=(%p) piNumElements=(%p)%d\n", kIn, hVocabSet,
                                   static_cast<void*>(pListIds), static_cast<void*>(piNumElements),
                                   piNumElements ? static_cast<int>(*piNumElements) : 0);
  if (!ensureLock()) return t.rc(kInternal);
  if (!piNumElements) return t.rc(kBadValue);
  if (int rc = startEditing()) return t.rc(rc);
  std::vector<std::int32_t> ids;
  std::int32_t n = vocabMngrGetNumOfExtListInRegisteredSet(hVocabSet);
  if (n < 0) return t.rc(n == ESE_NO_SET ? ESR_NO_VOCAB_SET : kInternal);
  if (pListIds) {
    // Returns before anything is written, so neither the array nor *piNumElements changes.
    if (*piNumElements < static_cast<std::uint32_t>(n)) return t.rc(ESR_ARRAY_SMALL);
    if (int rc = managerListIds(hVocabSet, &ids)) return t.rc(rc);
    for (std::size_t i = 0; i < ids.size(); ++i) pListIds[i] = static_cast<std::uint32_t>(ids[i]);
  }
  *piNumElements = static_cast<std::uint32_t>(n);
  if (at(5)) miravel::recognizer::os::trace(kTr, "%sOutput: *piNumElements=%d\n", kIn, n);
  return t.rc(0);
}

// Normalizes the baseform, checks it against the kept model, gives each pronunciation to the
// manager and keeps an entry with the ids it got back. Those ids are what removal and
// esrVmgrFindBaseform work from. pInfo is optional.
int esrVmgrAddBaseformToList(EsrVocabSetHandle hVocabSet, std::uint32_t listID, const EsrBaseformInfo* pInfo,
                             const void* baseform, std::uint32_t iLen) {
  Trace t("esrVmgrAddBaseformToList");
  traceListInput(hVocabSet, listID, pInfo, baseform, iLen);
  // This function answers kNoMemory when the lock cannot be made, where the others answer
  // kInternal, so the line is traced by hand.
  if (!ensureLock()) {
    if (at(2)) miravel::recognizer::os::trace(kTr, "%s rc=%d\n", "ERROR-", kNoMemory);
    return kNoMemory;
  }
  if (!baseform) return t.rc(kBadValue);
  if (int rc = startEditing()) return t.rc(rc);
  ListRecord* l = nullptr;
  if (int rc = lockList(hVocabSet, listID, &l)) return t.rc(rc);

  // The work sits in a lambda so that its many early returns all come back to the one place that
  // gives the list's lock back.
  auto run = [&]() -> int {
    const bool hasText = pInfo && pInfo->text;
    if (hasText) {
      std::uint32_t charset = 0;
      std::int32_t rc = imp_charset(hVocabSet, &charset);
      if (rc != 0) return rc == IMP_NO_SET ? ESR_NO_VOCAB_SET : kInternal;
      // The text must be of the set's own string type. Without a text the type is stored
      // unchecked.
      if (charset != pInfo->stringType) return ESR_STRTYPE_DIFFERS;
    }
    std::unique_ptr<EsrVmgrBaseform> entry;
    try {
      entry = std::make_unique<EsrVmgrBaseform>();
      if (int rc = normalizedRecord(baseform, iLen, &entry->record)) return rc;
      if (hasText) entry->text = textCopy(pInfo->text, pInfo->stringType);
      if (pInfo) {
        entry->stringType = pInfo->stringType;
        entry->value = pInfo->value;
      }
    } catch (const std::bad_alloc&) {
      return kNoMemory;
    }
    const std::uint8_t* r = entry->record.data();
    const char* model = esrKeptModelName();
    const char letter =
        model ? static_cast<char>(model[0] >= 'A' && model[0] <= 'Z' ? model[0] - 'A' + 'a' : model[0]) : 0;
    // Byte 2 of the record must equal the first letter of the kept model name in lower case: a
    // name starting with 'E' needs 'e'. Only the model's letter is folded, so a capital in the
    // record is refused.
    if (rdU16(r) != kBaseformMagic || !model || static_cast<char>(r[2]) != letter) return ESR_BAD_BASEFORM;

    const std::uint32_t count = rdU32(r + 4);
    int result = 0;
    try {
      // Slot i belongs to pronunciation i. Sizing the vector first means that storing an id after
      // the manager has accepted it cannot run out of memory.
      entry->ids.assign(count, -1);
      for (std::uint32_t i = 0; i < count; ++i) {
        std::vector<std::uint16_t> phones = pronunciation(entry->record, i);
        std::int32_t word = 0;
        std::int32_t rc = vocabMngrAddBaseform(hVocabSet, static_cast<std::int32_t>(listID), phones.data(), &word);
        if (rc == ESE_PRONUNCIATION_KNOWN)
          rc = vocabMngrAddBaseform(hVocabSet, static_cast<std::int32_t>(listID), phones.data(), &word);
        if (rc >= 0) {
          // A result of zero or more is the id the manager gave this pronunciation, needed later
          // to remove it.
          entry->ids[i] = rc;
          continue;
        }
        internalError("%s Internal Error: vocabMngrAddBaseform Err=%d.\n", rc);
        result = mapListCode(rc);
      }
      // An entry is kept only when each of its pronunciations got an id, so no -1 is left in a
      // stored entry.
      if (result == 0) l->entries.insert(l->entries.begin(), std::move(entry));
    } catch (const std::bad_alloc&) {
      result = kNoMemory;
    }
    return result;
  };
  int rc = run();
  l->lock.give();
  return t.rc(rc);
}

// Finds the entry by comparing normalized records byte for byte, so text and phone numbers that
// translate alike match. Where the same baseform was added twice, one call takes out the newer
// entry and leaves the other.
int esrVmgrRemoveBaseformFromList(EsrVocabSetHandle hVocabSet, std::uint32_t listID, const void* baseform,
                                  std::uint32_t iLen) {
  Trace t("esrVmgrRemoveBaseformFromList");
  traceListInput(hVocabSet, listID, nullptr, baseform, iLen);
  if (!ensureLock()) return t.rc(kInternal);
  if (!baseform) return t.rc(kBadValue);
  if (int rc = startEditing()) return t.rc(rc);
  ListRecord* l = nullptr;
  if (int rc = lockList(hVocabSet, listID, &l)) return t.rc(rc);
  auto run = [&]() -> int {
    std::vector<std::uint8_t> rec;
    if (int rc = normalizedRecord(baseform, iLen, &rec)) return rc;
    auto it = l->entries.begin();
    while (it != l->entries.end() && (*it)->record != rec) ++it;
    if (it == l->entries.end()) return ESR_NO_BASEFORM;
    int result = 0;
    const std::uint32_t count = rdU32(rec.data() + 4);
    for (std::uint32_t i = 0; i < count && i < (*it)->ids.size(); ++i) {
      std::int32_t rc = vocabMngrRemoveBaseform(hVocabSet, static_cast<std::int32_t>(listID), (*it)->ids[i]);
      if (rc >= 0) continue;
      internalError("%s Internal Error: vocabMngrRemoveBaseform Err=%d.\n", rc);
      result = rc == ESE_NO_VOCAB ? ESR_NO_LIST : rc == ESE_NO_SET ? ESR_NO_VOCAB_SET : kInternal;
    }
    // The entry goes even if the manager refused one of its ids; the last such failure is what the
    // caller gets.
    l->entries.erase(it);
    return result;
  };
  int rc = run();
  l->lock.give();
  return t.rc(rc);
}

// Works on the manager as a whole and takes no set handle. It runs under the engine lock, unlike
// the single additions and removals. A list that would become empty and an engine that is
// listening are answers to the caller and are not traced as internal errors.
int esrVmgrCommitBaseformChanges() {
  Trace t("esrVmgrCommitBaseformChanges");
  if (!ensureLock()) return t.rc(kInternal);
  std::int32_t rc = underEngineLock([] { return vocabMngrCommit(); });
  if (rc >= 0) return t.rc(0);
  if (rc == ESE_LIST_WOULD_EMPTY) return t.rc(ESR_LIST_WOULD_EMPTY);
  if (rc == ESE_LISTENING) return t.rc(kWrongState);
  if (rc == ESE_NO_MEMORY) return t.rc(kNoMemory);
  internalError("%s Internal Error: vocabMngrCommit Err=%d.\n", rc);
  return t.rc(kInternal);
}

// hPhrase must name a delivered result with at least one entry. Set and vocabulary are compared
// with its first entry before the text is fetched, so a handle from another set is refused without
// touching the caller's buffer.
int esrVmgrQueryPhraseText(EsrVocabSetHandle hVocabSet, std::uint32_t VocabId, EsrPhraseHandle hPhrase, void* pszPhrase,
                           std::uint32_t* piLen, std::uint32_t* pStrType) {
  Trace t("esrVmgrQueryPhraseText");
  if (at(5))
    miravel::recognizer::os::trace(
        kTr, "%sInput: hVocabSet=%d VocabId=%d hPhrase=%d pszPhrase=(%p) piLen=(%p)%d pStrType=(%p)%d\n", kIn,
        hVocabSet, static_cast<int>(VocabId), static_cast<int>(reinterpret_cast<std::intptr_t>(hPhrase)), pszPhrase,
        static_cast<void*>(piLen), piLen ? static_cast<int>(*piLen) : 0, static_cast<void*>(pStrType),
        pStrType ? static_cast<int>(*pStrType) : 0);
  if (!ensureLock()) return t.rc(kInternal);
  const EsrResult* r = esrRecoDeliveredResult(hPhrase);
  if (!r || r->count == 0) return t.rc(ESR_BAD_PHRASE);
  if (r->entries[0].set != hVocabSet) return t.rc(ESR_NO_VOCAB_SET);
  if (r->entries[0].vocabId != VocabId) return t.rc(static_cast<int>(ESR_UNKNOWN_VOCAB));
  const std::uint32_t rc =
      esrRecoQueryResultText(r->engine, hPhrase, 1, nullptr, nullptr, pszPhrase, piLen, pStrType, nullptr, nullptr);
  // The text is printed with %s, which suits one-byte strings only, so text of type 1 is traced as
  // empty.
  if (rc == 0 && at(5) && pszPhrase && piLen)
    miravel::recognizer::os::trace(kTr, "%sOutput: *piLen=%d *pStrType=%d pszPhrase=<%s>\n", kIn,
                                   static_cast<int>(*piLen), pStrType ? static_cast<int>(*pStrType) : 0,
                                   pStrType && *pStrType == 1 ? "" : static_cast<const char*>(pszPhrase));
  return t.rc(static_cast<int>(rc));
}

// Makes the same checks as esrVmgrQueryPhraseText except for the vocabulary id, which it does not
// take.
int esrVmgrQueryPhraseAnnotations(EsrVocabSetHandle hVocabSet, EsrPhraseHandle hPhrase, EsrAnnotation* pAnnots,
                                  std::uint32_t* piLen) {
  Trace t("esrVmgrQueryPhraseAnnotations");
  if (at(5))
    miravel::recognizer::os::trace(kTr, "%sInput: hVocabSet=%d hPhrase=%d pAnnots=(%p) piLen=(%p)%d\n", kIn, hVocabSet,
                                   static_cast<int>(reinterpret_cast<std::intptr_t>(hPhrase)),
                                   static_cast<void*>(pAnnots), static_cast<void*>(piLen),
                                   piLen ? static_cast<int>(*piLen) : 0);
  if (!ensureLock()) return t.rc(kInternal);
  const EsrResult* r = esrRecoDeliveredResult(hPhrase);
  if (!r || r->count == 0) return t.rc(ESR_BAD_PHRASE);
  if (r->entries[0].set != hVocabSet) return t.rc(ESR_NO_VOCAB_SET);
  return t.rc(static_cast<int>(
      esrRecoQueryResultAnnotations(r->engine, hPhrase, 1, nullptr, nullptr, pAnnots, piLen, nullptr, nullptr)));
}

// On 0 the list's lock stays held, so the entry cannot be removed from the list while the caller
// reads it; esrVmgrReleaseBaseform must follow with the same set and list. On other codes no lock
// is left held. The entry still belongs to the list.
int esrVmgrFindBaseform(EsrVocabSetHandle hVocabSet, std::uint32_t listID, std::int32_t id,
                        const EsrVmgrBaseform** out) {
  if (!out || !ensureLock()) return kInternal;
  *out = nullptr;
  if (!takeLock()) return kInternal;
  SetRecord* s = findSet(hVocabSet);
  if (!s) {
    giveLock();
    return ESR_NO_VOCAB_SET;
  }
  // Locks are taken in the order global, set, list. New code should keep this order, or two
  // threads could each wait for the lock the other holds.
  if (!s->lock.take()) {
    giveLock();
    return kInternal;
  }
  ListRecord* l = findList(s, listID);
  s->lock.give();
  giveLock();
  if (!l) return ESR_NO_LIST;
  // A busy list has its own code, so the caller can tell it from an internal error and try again.
  if (!l->lock.take()) return kLockBusy;
  for (auto& e : l->entries)
    for (std::int32_t i : e->ids)
      if (i == id) {
        *out = e.get();
        return 0;
      }
  // Reached only when no entry has the id; the successful return above skips it on purpose.
  l->lock.give();
  return ESR_NO_BASEFORM;
}

// Looks the list up again by its ids and gives its lock back. It does not check who holds the
// lock, so call it once for each successful esrVmgrFindBaseform and not after a failed one.
void esrVmgrReleaseBaseform(EsrVocabSetHandle hVocabSet, std::uint32_t listID) {
  if (!gLock || !takeLock()) return;
  SetRecord* s = findSet(hVocabSet);
  ListRecord* l = s ? findList(s, listID) : nullptr;
  giveLock();
  if (l) l->lock.give();
}
