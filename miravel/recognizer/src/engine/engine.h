// The recognizer engine: object model, registry, listener sets, processing chain elements
// (modules, data queues, frame queues), chain manager, module scheduler, audio objects and
// services. Reached from the interface through the engine flat functions (engine_api.h).
//
// All operations return a signed 32-bit result: 0 or a positive handle or count on success, a
// negative engine code on failure. Nothing here locks: the interface serialises every call with
// its engine lock, and the engine task holds that lock while the scheduler runs modules.
#pragma once

#include <cstdint>
#include <vector>

// Engine codes.
enum : std::int32_t {
  ESE_MISSING = -1,
  ESE_QUEUE_FULL = -4,
  ESE_PASS_FAILED = -5,
  ESE_NO_MEMORY = -10,
  ESE_NOT_OPEN = -27,
  ESE_NOT_AUDIO = -58,
  ESE_NOT_AUDIO_INPUT = -60,
  ESE_NOT_TASK = -61,
  ESE_NOT_SERVICE = -62,
  ESE_NOT_RECO = -63,
  ESE_NOT_ACBF = -64,
  ESE_SLOT_TAKEN = -69,
  ESE_NOT_REGISTERED = -70,
  ESE_NULL = -71,
  ESE_ALREADY_OPEN = -75,
  ESE_NO_RESOURCE = -78,
  ESE_IN_USE = -80,
  ESE_RUNNING = -82,
  ESE_AUDIO_CONNECTED = -83,
  ESE_NO_AUDIO = -84,
  ESE_OTHER_OWNER = -85,
  ESE_STATE = -87,
  ESE_BAD_ATTR = -88,
};

// Event codes carried by queue markers.
enum : std::int32_t {
  ESE_EV_NONE = -10000,
  ESE_EV_MIC_OFF = -10001,
  ESE_EV_MIC_ON = -10002,
  ESE_EV_SERVICE_OFF = -10003,
  ESE_EV_SERVICE_ON = -10004,
};

// Object types and kinds.
enum : std::int32_t {
  ESE_TYPE_TASK = 1,
  ESE_TYPE_SERVICE = 2,
  ESE_TYPE_RECO = 3,
  ESE_TYPE_AUDIO_INPUT = 5,
  ESE_TYPE_AUDIO6 = 6,
  ESE_TYPE_SERVICE8 = 8,
  ESE_TYPE_ACBF = 9,
  ESE_KIND_TASK = 0,
  ESE_KIND_SERVICE = 2,
  ESE_KIND_AUDIO = 4,
};
// Chain element kinds.
enum : std::int32_t {
  ESE_FRONT_END = 1,
  ESE_FEATURE_STAGE = 2,
  ESE_RECO_DECODER = 3,
  ESE_ACBF_DECODER = 4,
  ESE_DATA_QUEUE5 = 5,
  ESE_AUDIO_QUEUE = 6,
  ESE_FRAME_QUEUE = 7,
  ESE_FEATURE_QUEUE = 8,
};
// Service states.
enum : std::int32_t { ESE_ON = 0, ESE_OFF = 1, ESE_PAUSED = 2, ESE_STOPPING = 3 };

// ---------------------------------------------------------------------------------------------
// Resource table. The pointer form is built by the interface from the resource images: one
// section per object type, each with the data starts (and byte counts) of its images. The inline
// form (magic 0xF0AD) is a run of little-endian words whose sections hold their blocks inline.
constexpr std::uint32_t kResTableMagic = 0xF0AE;
constexpr std::uint32_t kResTableInlineMagic = 0xF0AD;

struct EseResourceRef {
  const std::uint8_t* data = nullptr;  // data start of a resource image (its resource block), or null
  std::uint32_t size = 0;              // bytes from data start to the image's end
};
struct EseResourceSection {
  std::uint32_t type = 0;   // 5 audio input, 3 recognition service, 9 acoustic-baseform service
  std::uint32_t count = 0;  // refs in use
  EseResourceRef refs[9];
};
struct EseResourceTable {
  std::uint32_t magic = kResTableMagic;
  std::uint32_t size = 108;
  EseResourceSection sections[3];
};

// A resource block found by id: its payload and payload size (checked against its image).
struct EseBlock {
  const std::uint8_t* payload = nullptr;
  std::uint32_t size = 0;
  explicit operator bool() const { return payload != nullptr; }
};

// Finds the block of `id` in the section of `type` (pointer or inline form). An inline table is
// read only up to its size word (and at most `inlineLimit` bytes).
EseBlock eseFindResource(const void* table, std::uint32_t type, std::uint32_t id,
                         std::uint32_t inlineLimit = 0xFFFFFFFFu);

// ---------------------------------------------------------------------------------------------
// Callbacks.
using EseResultFn = void (*)(std::int32_t service, std::int32_t status, std::int32_t set, std::int32_t vocab,
                             const void* words, std::int32_t count);
using EseErrorFn = std::int32_t (*)(std::int32_t owner, std::int32_t code);
using EseStateFn = void (*)(std::int32_t service, std::int32_t state);
using EseEndFn = void (*)(std::int32_t service);
using EseBaseformFn = void (*)(std::int32_t service, const void* result);
using EseTaskFn = void (*)(std::int32_t task);

class EseObject {
 public:
  virtual ~EseObject() = default;
  virtual std::int32_t reserved() { return 0; }
};

class EseRefCounted : public EseObject {
 public:
  std::int32_t addRef() { return ++refs_; }
  std::int32_t release() { return --refs_; }
  std::int32_t refCount() const { return refs_; }

 private:
  std::int32_t refs_ = 0;
};

class EseListenerSet : public EseObject {
 public:
  std::int32_t owner = 0;  // handle of the service or engine task that owns the set

  std::int32_t registerResult(EseResultFn f) { return put(result_, f); }
  std::int32_t registerError(EseErrorFn f) { return put(error_, f); }
  std::int32_t registerState(EseStateFn f) { return put(state_, f); }
  std::int32_t registerEnd(EseEndFn f) { return put(end_, f); }
  std::int32_t registerBaseformResult(EseBaseformFn f) { return put(baseform_, f); }
  std::int32_t registerBusy(EseTaskFn f) { return put(busy_, f); }
  std::int32_t registerIdle(EseTaskFn f) { return put(idle_, f); }
  std::int32_t unregisterResult(EseResultFn f) { return take(result_, f); }
  std::int32_t unregisterError(EseErrorFn f) { return take(error_, f); }
  std::int32_t unregisterState(EseStateFn f) { return take(state_, f); }
  std::int32_t unregisterEnd(EseEndFn f) { return take(end_, f); }
  std::int32_t unregisterBaseformResult(EseBaseformFn f) { return take(baseform_, f); }

  std::int32_t result(std::int32_t status, std::int32_t set, std::int32_t vocab, const void* words, std::int32_t count);
  std::int32_t error(std::int32_t code);
  std::int32_t state(std::int32_t s);
  std::int32_t end();
  std::int32_t baseformResult(const void* p);
  std::int32_t busy();
  std::int32_t idle();

 private:
  template <class F>
  static std::int32_t put(F& slot, F f) {
    if (!f) return ESE_NULL;
    if (slot) return ESE_SLOT_TAKEN;
    slot = f;
    return 0;
  }
  template <class F>
  static std::int32_t take(F& slot, F f) {
    if (!f || slot != f) return ESE_NOT_REGISTERED;
    slot = nullptr;
    return 0;
  }
  EseResultFn result_ = nullptr;
  EseErrorFn error_ = nullptr;
  EseStateFn state_ = nullptr;
  EseEndFn end_ = nullptr;
  EseBaseformFn baseform_ = nullptr;
  EseTaskFn busy_ = nullptr;
  EseTaskFn idle_ = nullptr;
};

// Slot array of the registry and of module listener lists. Handles are slot + 1.
class EsePtrArray {
 public:
  ~EsePtrArray() { free(); }
  std::int32_t init(std::int32_t n);
  std::int32_t add(void* p);  // slot + 1, or 0 when growing fails
  void* remove(void* p);
  void* at(std::int32_t h) const;
  std::int32_t find(void* p) const;
  void rewind() { cursor_ = -1; }
  void* next();
  void free();
  std::int32_t used() const { return used_; }
  std::int32_t capacity() const { return capacity_; }

 private:
  bool grow(std::int32_t n);
  std::int32_t used_ = 0;
  std::int32_t cursor_ = -1;
  std::int32_t capacity_ = 0;
  void** slots_ = nullptr;
};

// (key, value) list of the chain manager; key null marks a free entry. Grows by 50 entries.
class EsePairList : public EseObject {
 public:
  struct Entry {
    void* key = nullptr;
    void* value = nullptr;
  };
  std::int32_t add(void* key, void* value);
  void removeKey(void* key);
  void removeValue(void* value);
  void removePair(void* key, void* value);
  // Snapshots (the chain manager changes lists while it walks them).
  std::vector<void*> valuesOf(void* key) const;  // key null: every value
  std::vector<void*> keysOf(void* value) const;  // value null: every key
  std::vector<Entry> entries() const;
  // Calls f(entry) for every used entry in list order; allocates nothing.
  template <class F>
  void forEach(F f) const {
    for (const auto& e : entries_)
      if (e.key) f(e);
  }
  std::int32_t size() const { return static_cast<std::int32_t>(entries_.size()); }

 private:
  std::vector<Entry> entries_;
};

class EseEngineTask;

// Base of the registry objects (engine task, services, audio objects).
class EseRegistryObject : public EseObject {
 public:
  virtual std::int32_t kind() const = 0;
  virtual void setHandle(std::int32_t h) { handle_ = h; }
  virtual std::int32_t type() const = 0;
  std::int32_t handle() const { return handle_; }
  EseEngineTask* owner() const { return owner_; }
  void setOwner(EseEngineTask* t) { owner_ = t; }

 private:
  std::int32_t handle_ = 0;
  EseEngineTask* owner_ = nullptr;
};

class EseRegistry {
 public:
  static EseRegistry* instance();  // made on first use
  static EseRegistry* existing();  // null while not made
  static void destroyInstance();   // objects still registered are not destroyed
  std::int32_t createObject(std::int32_t type);
  EseRegistryObject* lookup(std::int32_t h) const;
  std::int32_t remove(std::int32_t h);
  void rewind() { slots_.rewind(); }
  EseRegistryObject* next() { return static_cast<EseRegistryObject*>(slots_.next()); }
  std::int32_t capacity() const { return slots_.capacity(); }

 private:
  EsePtrArray slots_;
};

// ---------------------------------------------------------------------------------------------
// Chain elements.

class EseModule;

class EseChainElement : public EseRefCounted {
 public:
  EseChainElement(std::int32_t kind, std::int32_t ownerHandle);
  std::int32_t kind() const { return kind_; }
  std::int32_t ownerHandle() const { return owner_; }
  const EseBlock& block() const { return block_; }
  void setBlock(const EseBlock& b) { block_ = b; }
  virtual std::int32_t init(const EseBlock& b) {
    block_ = b;
    return 0;
  }
  virtual std::int32_t releaseResources() { return 0; }
  // Whether the service of the handle uses this element (chain manager's link check).
  std::int32_t servesService(std::int32_t service) const;

 private:
  std::int32_t kind_;
  std::int32_t owner_;
  EseBlock block_;
};

class EseDataQueue : public EseChainElement {
 public:
  EseDataQueue(std::int32_t kind, std::int32_t ownerHandle) : EseChainElement(kind, ownerHandle) {}
  ~EseDataQueue() override { releaseResources(); }
  // Configuration block: element count, element type (2, 3: 16-bit; 4: 32-bit), a stored word.
  std::int32_t init(const EseBlock& b) override;
  std::int32_t releaseResources() override;

  std::int32_t attachReader(EseModule* m);  // reader slot, or -1
  std::int32_t detachReader(EseModule* m);
  virtual std::int32_t write(const void* elems, std::int32_t count);
  std::int32_t writeWithMarkerRoom(const void* elems, std::int32_t count);
  std::int32_t putMarker(std::int32_t code, std::int32_t value);
  virtual std::int32_t read(std::int32_t slot, void* dst, std::int32_t count, std::int32_t* value);
  virtual std::int32_t freeSpace() const;
  virtual std::int32_t pendingForReader(std::int32_t slot) const;
  std::int32_t slotsInUse() const { return slotsInUse_; }
  std::int32_t attachedReaders() const { return attached_; }
  std::int32_t wakeReaders();
  void reset();
  std::int32_t pendingForService(std::int32_t slot, std::int32_t service) const;
  std::int32_t capacityBytes() const { return static_cast<std::int32_t>(cap_); }
  std::int32_t elementBytes() const { return 1 << shift_; }
  std::int32_t thirdWord() const { return third_; }
  std::int32_t pendingBytes(std::int32_t slot) const;
  // Elements as they lie in this queue to and from 32-bit values: 16-bit elements are read
  // signed and written truncated, 32-bit ones copied.
  void unpack(const std::uint8_t* raw, std::int32_t n, std::int32_t* out) const;
  void pack(const std::int32_t* in, std::int32_t n, std::uint8_t* raw) const;

 protected:
  std::uint32_t freeBytes() const;
  void addPending(std::uint32_t bytes);
  void copyIn(std::uint32_t& pos, const std::uint8_t* src, std::uint32_t n);
  void copyOut(std::uint32_t& pos, std::uint8_t* dst, std::uint32_t n) const;
  // Takes the reader's next marker when `want` bytes would run into it; returns its code or 0.
  std::int32_t takeMarkerIfDue(std::int32_t slot, std::uint32_t want, std::int32_t* value);
  bool validSlot(std::int32_t slot) const;

  struct Marker {
    std::int32_t value, code, left, next;  // next: storage offset of the next marker, -1 none
  };
  Marker markerAt(std::int32_t off) const;
  void storeMarker(std::int32_t off, const Marker& m);

  std::vector<std::uint8_t> storage_;  // capacity + 16 bytes
  std::uint32_t cap_ = 0;
  std::uint32_t wpos_ = 0;
  std::int32_t shift_ = 1;
  std::int32_t third_ = 0;
  std::vector<std::uint32_t> rpos_;
  std::vector<std::int32_t> pending_;
  std::vector<EseModule*> readers_;
  std::vector<std::int32_t> nextMarker_;
  std::int32_t chainHead_ = -1;
  std::int32_t chainTail_ = -1;
  std::int32_t slotsInUse_ = 0;
  std::int32_t attached_ = 0;

 private:
  void recountSlots();
};

class EseFrameQueue : public EseDataQueue {
 public:
  EseFrameQueue(std::int32_t kind, std::int32_t ownerHandle) : EseDataQueue(kind, ownerHandle) {}
  std::int32_t write(const void* elems, std::int32_t count) override { return writeFrame(elems, count, 1); }
  std::int32_t writeFrame(const void* elems, std::int32_t count, std::int32_t flag);
  std::int32_t read(std::int32_t, void*, std::int32_t, std::int32_t*) override { return -1; }
  std::int32_t readFrame(std::int32_t slot, void* dst, std::int32_t count, std::int32_t* flag, std::int32_t* value);
  std::int32_t freeSpace() const override;
  std::int32_t pendingForReader(std::int32_t slot) const override;
};

class EseModule : public EseChainElement {
 public:
  EseModule(std::int32_t kind, std::int32_t ownerHandle) : EseChainElement(kind, ownerHandle) {}
  virtual std::int32_t clear(std::int32_t) { return 0; }
  // Input pending for this module in percent of its input queue's capacity.
  virtual std::int32_t load();
  // One step of work on the engine task.
  virtual std::int32_t process() = 0;

  // Elements of one output unit (frame) of this module; sizes the frame queues it writes.
  virtual std::int32_t frameSize() const { return 0; }
  // Service attributes that live in the module (front end, feature stage, decoder). The base
  // keeps the values of attribute ids 0..31 so that simple modules answer them.
  virtual std::int32_t setAttr(std::int32_t id, const std::int32_t* value);
  virtual std::int32_t queryAttr(std::int32_t id, std::int32_t* out);

  void connectInput(EseDataQueue* q) { input_ = q; }
  void connectOutput(EseDataQueue* q) {
    if (refCount() <= 1) output_ = q;
  }
  EseDataQueue* input() const { return input_; }
  EseDataQueue* output() const { return output_; }
  std::int32_t attach();
  std::int32_t detachOne();
  void utteranceStarted();
  void utteranceEnded();
  bool hasOpenUtterance() const { return started_ > ended_; }
  std::int32_t leaveInput();
  std::int32_t reset(std::int32_t arg);
  void pause() {
    paused_ = 1;
    ready_ = 0;
  }
  void resume() {
    paused_ = 0;
    ready_ = 1;
  }
  std::int32_t inputPending(std::int32_t service) const;
  std::int32_t utteranceDone(std::int32_t service);
  std::int32_t addListener(EseListenerSet* l) { return listeners_.add(l) > 0 ? 0 : ESE_NO_MEMORY; }
  std::int32_t removeListener(EseListenerSet* l) {
    listeners_.remove(l);
    return 0;
  }
  // Broadcasts to the listener sets of every service that uses the module.
  std::int32_t broadcastEnd();
  std::int32_t broadcastError(std::int32_t code);
  std::int32_t broadcastState(std::int32_t s);
  std::int32_t broadcastResult(std::int32_t status, std::int32_t set, std::int32_t vocab, const void* words,
                               std::int32_t count);
  std::int32_t broadcastBaseformResult(const void* p);

  std::int32_t ready() const { return ready_; }
  void setReady(std::int32_t r) { ready_ = r; }

 protected:
  // Reads one unit of n elements with the module's reader slot: a frame (with its flag) from a
  // frame queue, a block (flag 1) from a data queue. Answers a marker's code (its value in
  // *value), ESE_EV_NONE, or the number of elements, unpacked into `out`.
  std::int32_t readInput(std::int32_t n, std::vector<std::int32_t>& out, std::int32_t* flag, std::int32_t* value);
  // The events of what a read answered, in one place: true when `read` was an event (handled
  // here), false for data or a failed read, which the step goes on with. Nothing to read clears
  // the ready flag unless the module is paused. The start and end of a service's utterance reach
  // onServiceOn and onServiceOff only in a module that serves the service; every start reaches
  // onAnyServiceOn first. The microphone's on and off reach onMicOn and onMicOff.
  bool takeEvent(std::int32_t read, std::int32_t value);
  virtual void onAnyServiceOn(std::int32_t service) { (void)service; }
  // By default a module counts the utterances and passes the markers on. The last module of a
  // chain (no output queue) ends the utterance instead: at its service's end, and at the
  // microphone's when one is open.
  virtual void onServiceOn(std::int32_t service);
  virtual void onServiceOff(std::int32_t service);
  virtual void onMicOn();
  virtual void onMicOff();
  // The last module's end of an utterance: by its service's end (serviceOff), or by the
  // microphone's (service 0).
  virtual void endUtterance(std::int32_t service, bool serviceOff) {
    (void)service;
    (void)serviceOff;
  }
  // Puts a marker on the output queue and wakes its readers; one that does not fit is reported
  // to the listeners as -5. Nothing without an output queue.
  std::int32_t passMarker(std::int32_t code, std::int32_t value);

 public:
  std::int32_t paused() const { return paused_; }
  std::int32_t priority() const { return priority_; }
  void setPriority(std::int32_t p) { priority_ = p; }
  std::int32_t users() const { return users_; }
  std::int32_t started() const { return started_; }
  std::int32_t ended() const { return ended_; }
  std::int32_t readerSlot() const { return slot_; }

 protected:
  std::int32_t users_ = 0;
  std::int32_t started_ = 0;
  std::int32_t ended_ = 0;
  EsePtrArray listeners_;
  std::int32_t ready_ = 0;
  EseDataQueue* output_ = nullptr;
  EseDataQueue* input_ = nullptr;
  std::int32_t slot_ = -1;
  std::int32_t paused_ = 0;
  std::int32_t priority_ = 0;
  std::int32_t attrs_[32] = {};

 private:
  std::vector<std::uint8_t> inputBytes_;
};

// A module that follows the common step: read one unit (a block of samples from a data queue, or
// one frame from a frame queue), handle markers, and turn data of an open utterance into one
// output frame. The last module of a chain (no output queue) finishes utterances through
// finish(). Front end, feature stage and decoders build on it.
class EseStreamModule : public EseModule {
 public:
  EseStreamModule(std::int32_t kind, std::int32_t ownerHandle) : EseModule(kind, ownerHandle) {}
  std::int32_t process() override;

 protected:
  // finish(); at a service's end the listeners and the service are told as well.
  void endUtterance(std::int32_t service, bool serviceOff) override;
  // Elements read per step from the input.
  virtual std::int32_t inputUnit() const = 0;
  // Turns one unit into at most frameSize() output elements; returns the count or a negative code.
  virtual std::int32_t transform(const std::int32_t* in, std::int32_t n, std::int32_t flag, std::int32_t* out) = 0;
  // Last module only: the utterance of `service` ended (service off, or microphone off).
  virtual void finish(std::int32_t service, bool micOff) {
    (void)service;
    (void)micOff;
  }

 private:
  std::vector<std::int32_t> in_, out_;
  std::vector<std::uint8_t> raw_;  // one output unit as the output queue holds it
};

// What a recognition decoder (chain element kind 3) offers its service: the vocabulary slots
// of the decoder and the N-best list of its last result. Results are the decoder's own codes.
class EseRecoDecoderBase : public EseStreamModule {
 public:
  using EseStreamModule::EseStreamModule;
  virtual std::int32_t installVocab(std::int32_t set, std::int32_t vocab) = 0;
  virtual std::int32_t uninstallVocab(std::int32_t set, std::int32_t vocab) = 0;
  virtual std::int32_t enableVocab(std::int32_t set, std::int32_t vocab) = 0;
  virtual std::int32_t disableVocab(std::int32_t set, std::int32_t vocab) = 0;
  // Both answer the slot's installed flag.
  virtual std::int32_t isVocabEnabled(std::int32_t set, std::int32_t vocab) = 0;
  virtual std::int32_t isVocabSlotEnabled(std::int32_t slot) = 0;
  virtual std::int32_t insertVocabSlots(std::int32_t first, std::int32_t last) = 0;
  virtual std::int32_t removeVocabSlots(std::int32_t first, std::int32_t last) = 0;
  virtual std::int32_t reinstallVocab(std::int32_t slot) = 0;
  // With a null buffer *count receives the bytes needed; else *count is the buffer's size on
  // entry and the number of entries on return.
  virtual std::int32_t getNBest(std::int32_t size, void* buffer, std::int32_t* count) = 0;
};

// ---------------------------------------------------------------------------------------------
// Chain manager.

class EseService;
class EseAudioObject;

// Where module makers find the blocks of a user's section.
struct EseBlockFinder {
  const void* table;
  std::uint32_t type;
  EseBlock find(std::uint32_t id) const { return eseFindResource(table, type, id); }
};
// Makes and initialises the engine's own module of kind 1..4 for an owner from its block (and any
// further blocks through the finder): the front end, the feature stage, the recognition decoder or
// the acoustic-baseform decoder. Returns 0 and the module (reference count 0) or a code (-78 for a
// missing or bad block, -10).
std::int32_t eseMakeBuiltInModule(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                                  const EseBlockFinder& finder, EseModule** out);
// The module the chain manager makes, as eseMakeBuiltInModule answers. The engine's definition
// (engine/module_maker.cpp) makes the built-in one and stands alone in its file, so that a test
// program links its own definition in its place and chooses its modules.
std::int32_t eseMakeModule(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                           const EseBlockFinder& finder, EseModule** out);

class EseChainManager {
 public:
  static EseChainManager* instance();
  static EseChainManager* existing();
  static void destroyInstance();

  std::int32_t buildChain(EseRegistryObject* user, const void* table, bool makeNew);
  std::int32_t getElement(EseRegistryObject* user, std::int32_t kind, const void* table, bool makeNew,
                          EseChainElement** out);
  EseChainElement* findModule(EseRegistryObject* user, std::int32_t kind) const;
  std::int32_t linkCheck(const EseChainElement* e, std::int32_t service) const;
  std::int32_t connectAudio(EseAudioObject* audio, EseService* service);
  void disconnectAudio(EseService* service);
  std::int32_t connectionCount(EseAudioObject* audio) const;
  std::int32_t resetChain(EseRegistryObject* user);
  void releaseChain(EseRegistryObject* user);
  std::int32_t tearDownChain(EseRegistryObject* user);
  void closeOwned(EseEngineTask* task);
  // Modules in module-list order (a shared module once per user), for the scheduler.
  std::vector<EseModule*> modules() const;
  const EsePairList& moduleList() const { return modules_; }
  EseService* serviceOf(EseAudioObject* audio) const;

 private:
  EseChainElement* findShared(const EsePairList& list, std::int32_t kind, const std::uint8_t* block,
                              std::int32_t owner) const;
  EsePairList modules_, queues_, connections_, owned_;
};

// ---------------------------------------------------------------------------------------------
// Scheduler.

class EseScheduler {
 public:
  static EseScheduler* instance();
  static EseScheduler* existing();
  static void destroyInstance();
  void setModuleList(EseChainManager* cm) { chain_ = cm; }
  void setRegistry(EseRegistry* r) { registry_ = r; }
  std::int32_t run(std::int32_t task);
  std::int32_t stop(std::int32_t task);
  std::int32_t step(std::int32_t key);
  EseModule* choose(std::int32_t key) const;
  bool stopping() const { return stop_ != 0; }

 private:
  EseChainManager* chain_ = nullptr;
  EseRegistry* registry_ = nullptr;
  std::vector<std::int32_t> tasks_;
  std::int32_t stop_ = 1;
};

// ---------------------------------------------------------------------------------------------
// Registry objects.

class EseEngineTask : public EseRegistryObject {
 public:
  ~EseEngineTask() override { delete listeners_; }
  std::int32_t kind() const override { return ESE_KIND_TASK; }
  void setHandle(std::int32_t h) override;
  std::int32_t type() const override { return ESE_TYPE_TASK; }
  std::int32_t initialise();

  std::int32_t eseRequestInputAudio(const void* table);
  std::int32_t eseSetAttr(std::int32_t id, const std::int32_t* value);
  std::int32_t eseInstallService(std::int32_t type, const void* table);
  std::int32_t eseStart(std::int32_t handle);
  std::int32_t eseStop(std::int32_t handle);
  std::int32_t eseReleaseAudio(EseAudioObject* audio);
  std::int32_t eseUninstallService(EseService* service);

  EseListenerSet* listeners() const { return listeners_; }
  bool running() const { return running_ != 0; }
  std::int32_t attr(int i) const { return attrs_[i - 1]; }

 private:
  EseListenerSet* listeners_ = nullptr;
  std::int32_t running_ = 0;
  std::int32_t attrs_[3] = {};
};

class EseAudioObject : public EseRegistryObject {
 public:
  std::int32_t kind() const override { return ESE_KIND_AUDIO; }
  std::int32_t type() const override { return 0; }
  std::int32_t connect(const void* table);
  std::int32_t release();
  EseDataQueue* queue() const { return queue_; }
  std::int32_t queueKind() const { return queueKind_; }
  std::int32_t firstModuleKind() const { return firstKind_; }
  void setQueueKinds(std::int32_t q, std::int32_t first) {
    queueKind_ = q;
    firstKind_ = first;
  }

 protected:
  EseDataQueue* queue_ = nullptr;
  std::int32_t queueKind_ = 0;
  std::int32_t firstKind_ = 0;
};

class EseAudioInput : public EseAudioObject {
 public:
  std::int32_t type() const override { return ESE_TYPE_AUDIO_INPUT; }
  std::int32_t micOn();
  std::int32_t micOff();
  std::int32_t pcmReady();
  std::int32_t pcmPutDi(const std::int16_t* samples, std::int32_t count);
  bool on() const { return on_ != 0; }

 private:
  std::int32_t on_ = 0;
};

class EseAudioType6 : public EseAudioObject {
 public:
  std::int32_t type() const override { return ESE_TYPE_AUDIO6; }
};

class EseService : public EseRegistryObject {
 public:
  ~EseService() override { delete listeners_; }
  std::int32_t kind() const override { return ESE_KIND_SERVICE; }
  void setHandle(std::int32_t h) override;
  std::int32_t type() const override { return ESE_TYPE_SERVICE; }
  virtual std::int32_t clearResults();
  virtual std::int32_t connectAudio(EseAudioObject* a);
  virtual std::int32_t disconnectAudio(EseAudioObject* a);
  virtual std::int32_t on();
  virtual std::int32_t off();
  virtual std::int32_t cancel();
  virtual std::int32_t resume();
  virtual std::int32_t pause();
  virtual std::int32_t uninstall();
  virtual std::int32_t install(const void* table);
  void utteranceDone() {
    if (state_ == ESE_STOPPING) state_ = ESE_OFF;
  }
  std::int32_t setAttr(std::int32_t id, const std::int32_t* value);
  std::int32_t queryAttr(std::int32_t id, std::int32_t* out);

  EseListenerSet* listeners() const { return listeners_; }
  EseAudioObject* audio() const { return audio_; }
  std::int32_t state() const { return state_; }
  const void* resourceTable() const { return table_; }

 protected:
  std::int32_t decoderKind() const { return type() == ESE_TYPE_ACBF ? ESE_ACBF_DECODER : ESE_RECO_DECODER; }
  EseModule* module(std::int32_t kind) const;
  EseListenerSet* listeners_ = nullptr;
  EseAudioObject* audio_ = nullptr;
  std::int32_t state_ = ESE_OFF;
  const void* table_ = nullptr;
};

// Recognition (type 3) and acoustic-baseform (type 9) services share their chain behaviour.
class EseChainService : public EseService {
 public:
  std::int32_t clearResults() override;
  std::int32_t connectAudio(EseAudioObject* a) override;
  std::int32_t on() override;
  std::int32_t off() override;
  std::int32_t resume() override;
  std::int32_t pause() override;
};

class EseRecoService : public EseChainService {
 public:
  std::int32_t type() const override { return ESE_TYPE_RECO; }
  // Also gives the new decoder a record for every vocabulary the vocabulary manager holds.
  std::int32_t install(const void* table) override;
  // The service's recognition decoder, or null (operations on it then give -1).
  EseRecoDecoderBase* decoder() const;
};

class EseBaseformService : public EseChainService {
 public:
  std::int32_t type() const override { return ESE_TYPE_ACBF; }
};

// ---------------------------------------------------------------------------------------------
// The one engine object behind the flat functions.
class EseEngine : public EseRefCounted {
 public:
  static EseEngine& get();
  bool isOpen() const { return refCount() > 0; }
  EseRegistry* registry() const { return registry_; }
  EseChainManager* chainManager() const { return chain_; }
  EseScheduler* scheduler() const { return scheduler_; }

  std::int32_t eseOpen();
  std::int32_t eseClose(std::int32_t task);
  // Looks up a handle and checks its kind (kind >= 0) or type (type > 0); null when it fails.
  EseRegistryObject* find(std::int32_t h, std::int32_t kind, std::int32_t type) const;

 private:
  void destroySingletons();
  EseRegistry* registry_ = nullptr;
  EseChainManager* chain_ = nullptr;
  EseScheduler* scheduler_ = nullptr;
};

// Builds the pointer-form resource table from up to eleven resource images (EsrInitData bit
// order; bit i of mask set means images[i] of sizes[i] bytes is given). Each image's header is
// checked for its bit's type; the kept model name follows the last one. 0, or the header
// check's code (negative) of the first image that fails.
std::int32_t eseBuildResourceTable(const void* const images[11], const std::uint32_t sizes[11], std::uint32_t mask,
                                   EseResourceTable* out, char** keptModel);
