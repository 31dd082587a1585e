// The recognizer's vocabulary side: the model-block view and the phone-to-unit converter, the
// search networks of vocabulary-set images and the vocabulary manager that owns every
// registered vocabulary and extension list.
//
// Every operation returns 0 or a non-negative value on success and a negative engine code on
// failure. Nothing here locks (see engine.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.h"

// Engine codes of the vocabulary manager.
enum : std::int32_t {
  ESE_BAD_VOCAB_DATA = -20,  // a vocabulary set or model block whose tables do not fit or do not agree
  ESE_VOCAB_INSTALLED = -33,
  ESE_ANNOT_BUFFER_SMALL = -40,
  ESE_NO_SET = -67,
  ESE_NO_VOCAB = -68,
  ESE_LISTENING = -81,
  ESE_BAD_PHONES = -89,
  ESE_LIST_WOULD_EMPTY = -91,
  ESE_BAD_WORD = -92,
  ESE_NO_EDITING = -93,
  ESE_NEGATIVE_COUNT = -95,
  ESE_WORD_NOT_IN_LIST = -104,
  ESE_IMAGE_REGISTERED = -106,
  ESE_BAD_PHONE_NAME = -108,
  ESE_NO_HOMONYMS = -112,
  ESE_HOMONYM_BUFFER_SMALL = -113,
  ESE_PRONUNCIATION_KNOWN = -114,
  ESE_HOMONYMS_OFF = -115,
};

constexpr std::int32_t kEseMaxPhones = 500;         // longest pronunciation accepted
constexpr std::int32_t kEseModelBlockId = 11;       // the acoustic model's block
constexpr std::int32_t kEseQueryHomonymSet = 29;    // query: the set's homonym flag
constexpr std::int32_t kEseQueryHomonymVocab = 30;  // query: the vocabulary's homonym flag

// ---------------------------------------------------------------------------------------------
// Read-only view of a model block (block 11): phone names, unit list, decision trees.
class EseModelView {
 public:
  // Resolves the tables against the block; 0, or -71 (no block) or -20 when a table offset or
  // count runs past the block.
  std::int32_t attach(const EseBlock& block);
  bool attached() const { return block_.payload != nullptr; }
  // Index of the name (exact comparison), -1 when absent.
  std::int32_t findName(const char* name, std::size_t length) const;
  // The name of phone i (attach checked that it ends inside the block); null outside the table.
  const char* phoneName(std::int32_t i) const;
  void contextExtents(std::int32_t* left, std::int32_t* right) const;
  // Converts count phones into units. The trees may ask for phones[-before .. count+after-1];
  // a question beyond that, or beyond the tables, fails with -20, as does a unit list that
  // produces more than outRoom units. Answers the number of units written.
  std::int32_t convert(std::int32_t count, const std::uint16_t* phones, std::uint16_t* out, std::int32_t outRoom,
                       std::int32_t before = 0, std::int32_t after = 0) const;

  // Self-loop and forward cost of a label through its transition class (the label's 16-bit
  // class in the table at 0x68, which has count0c() entries; two 32-bit costs per class in the
  // table at 0x6c); 0, or -20 when the label or its class lies outside the tables.
  std::int32_t transitionCosts(std::int32_t label, std::int32_t* self, std::int32_t* forward) const;

  std::int32_t phoneCount() const { return names_; }  // entries of the name table
  std::int32_t stateCount() const { return states_; }
  std::int32_t count0c() const { return count0c_; }
  std::int32_t value1c() const { return value1c_; }
  std::int32_t silencePhone() const { return silence_; }
  std::int32_t boundaryPhone() const { return boundary_; }
  std::int32_t count24() const { return count24_; }
  bool wide() const { return wide_ != 0; }
  const std::uint8_t* table68() const { return table68_; }
  const std::uint8_t* table6c() const { return table6c_; }
  const std::uint8_t* labelToState() const { return labelToState_; }
  const std::uint8_t* stateToPhone() const { return stateToPhone_; }

 private:
  std::int32_t rootOf(std::int32_t entry) const;
  EseBlock block_;
  std::int32_t names_ = 0, states_ = 0, count0c_ = 0, value1c_ = 0, silence_ = 0, boundary_ = 0, count24_ = 0,
               wide_ = 0;
  const std::uint8_t* nameStrings_ = nullptr;
  const std::uint8_t* units_ = nullptr;
  std::int32_t unitCount_ = 0;
  const std::uint8_t* labelToState_ = nullptr;
  const std::uint8_t* stateToPhone_ = nullptr;
  const std::uint8_t* nameOffsets_ = nullptr;
  const std::uint8_t* answers_ = nullptr;
  const std::uint8_t* nodes_ = nullptr;
  std::int32_t nodeCount_ = 0;
  const std::uint8_t* roots_ = nullptr;
  const std::uint8_t* ranges_ = nullptr;
  const std::uint8_t* table68_ = nullptr;
  const std::uint8_t* table6c_ = nullptr;
};

// Phones to acoustic units with left and right context, over a model view.
class EsePhoneConverter {
 public:
  ~EsePhoneConverter() { free(); }
  // -10 without a model view or memory; 0 (also when already initialised).
  std::int32_t init(const EseModelView* view);
  // side 0 clears both contexts; a negative side writes the boundary phone there and the phones
  // backwards below it (wide models: each phone with a 0 unit below it); side -1 also clears
  // the rest. Answers the lowest index not written, or 0 when the context is full.
  std::int32_t setContext(std::int32_t side, const std::uint8_t* phones, std::int32_t count);
  // Answers the number of units written to out (room for outRoom), or a negative code.
  std::int32_t convert(const std::uint8_t* phones, std::int32_t count, std::uint16_t* out, std::int32_t outRoom);
  void free();

  std::int32_t left() const { return left_; }
  std::int32_t right() const { return right_; }
  // Unit at a context index (negative: left context; positive: right context).
  std::uint16_t contextAt(std::int32_t index) const;

 private:
  const EseModelView* view_ = nullptr;
  std::vector<std::uint16_t> buf_;
  std::int32_t left_ = 0, right_ = 0, rightBase_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Search networks.

struct NetNode {
  std::int32_t first, join, end, arcList;
};
struct NetState {
  std::int32_t label, selfCost, forwardCost;
};
struct NetArcList {
  std::int32_t count, first;
};
struct NetArc {
  std::int16_t target, offset;
  std::int32_t cost;
};
constexpr std::uint8_t kNetWordNode = 4;  // node flag of a word node

struct BaseformEntry {
  std::vector<std::uint8_t> phones;
  std::int32_t word = 0;
};
struct HomonymEntry {
  std::int32_t key = 0;  // 2 + position of the chain entry that owns the pronunciation
  std::int32_t word = 0;
  std::int32_t deleted = 0;
};
struct ExtensionList {
  std::int32_t listId = 0;
  std::vector<BaseformEntry> chain;  // in order of addition
};

struct ExtensionDescriptor {
  std::int32_t pending = 0;
  std::int32_t listId = 0;
  std::int32_t connections = 0;                // Q
  std::vector<std::int32_t> table;             // Q x 4 words, filled by the rebuild
  std::vector<std::int32_t> imageConnections;  // Q x 4 words as the image gives them
  std::vector<std::uint8_t> contexts;          // Q x 4 bytes
  ExtensionList* chain = nullptr;
  std::int32_t firstEntry = 0, firstExit = 0;
  std::int32_t exits() const;  // X: records whose word 0 is the list id
};

struct VocabRecord {
  std::int32_t nodeCount = 0;
  std::vector<NetNode> nodes;
  std::int32_t stateCount = 0;
  std::vector<NetState> states;
  std::int32_t arcListCount = 0;
  std::vector<NetArcList> arcLists;
  std::int32_t arcCount = 0;
  std::vector<NetArc> arcs;
  std::vector<std::int32_t> annotations;  // empty: none
  std::int32_t set = 0;
  std::int32_t vocabId = 0;
  std::int32_t baseVocabId = 0;  // extension list: the vocabulary it extends
  std::int32_t partner = -1;
  std::int32_t extension = -1;
  std::int32_t imageFlag = 0;
  const void* image = nullptr;
  std::shared_ptr<ExtensionDescriptor> ext;
  std::vector<std::uint8_t> nodeFlags;
  std::vector<std::vector<std::int32_t>> groups;  // image vocabulary: homonym groups of node indices
  std::vector<HomonymEntry> homonyms;             // extension list
  std::int32_t homonymFlag = 0;
};

// The set data after an image's header: vocabulary count, homonym flag and one section per
// vocabulary, read up to the vocabulary table (data + its offset).
struct NetSetInfo {
  std::uint32_t tableOffset = 0;
  std::uint32_t vocabCount = 0;
  std::uint32_t homonymFlag = 0;
};
// Checks the set data and reads its vocabulary ids (only up to the table and what it names);
// 0 or -20.
std::int32_t eseReadSetInfo(const std::uint8_t* data, std::uint32_t size, NetSetInfo* info,
                            std::vector<std::int32_t>* ids);
// Reads the section at *pos (bytes from data start) into rec and moves *pos to the next
// section. Checks every count, index and offset against `limit` (the vocabulary table's
// offset); -20 when anything does not fit, -10 out of memory. rec is changed only on success.
std::int32_t eseReadNetwork(const std::uint8_t* data, std::uint32_t limit, std::uint32_t* pos, VocabRecord* rec);

// Rebuilds an extension list's network (list: the list's record, base: its base vocabulary's)
// from its chain and its descriptor's connections, with the model's phone-to-state converter.
// An empty list gets no network. 0, -10, or -20 when the model or the connections do not give
// what the network needs (three states per phone, base nodes that exist); on failure the list
// is left without a network.
std::int32_t eseRebuildList(VocabRecord& list, const VocabRecord& base, const EseModelView& view,
                            EsePhoneConverter& conv);

// ---------------------------------------------------------------------------------------------
// The vocabulary manager (process-wide, made with the engine).
class EseVocabManager {
 public:
  static EseVocabManager* instance();  // made on first use
  static EseVocabManager* existing();
  static void destroyInstance();

  // The set data (after the image's header) of `size` bytes.
  std::int32_t registerSet(const void* data, std::uint32_t size);
  std::int32_t unregisterSet(std::int32_t set);
  std::int32_t beginAddBaseform(const void* table);
  // Phone names (blanks or tabs between them) to phone numbers ended by 0xFFFF. With a null
  // buffer only *count (names + 1) is given; a buffer must hold that many numbers.
  std::int32_t translatePhones(const char* text, std::int32_t* count, std::uint16_t* out);
  // Adds a pronunciation (phone numbers ended by 0xFFFF, at most 500) to a list; answers and
  // stores the new word index, or -114 and the word that already has it (homonyms on: the
  // identical next call adds a homonym).
  std::int32_t addBaseform(std::int32_t set, std::int32_t list, const std::uint16_t* phones, std::int32_t* word);
  std::int32_t removeBaseform(std::int32_t set, std::int32_t list, std::int32_t word);
  std::int32_t commit();
  std::int32_t integerAnnotation(std::int32_t set, const std::uint32_t* words, std::int32_t count, std::int32_t* out,
                                 std::int32_t* annotations);
  std::int32_t getHomonyms(std::int32_t set, const std::uint32_t* words, std::int32_t count, std::int32_t* out);
  std::int32_t getHomonymAnnotations(std::int32_t set, std::uint32_t word, std::int32_t* out, std::int32_t* count);
  std::int32_t numExtLists(std::int32_t set) const;
  std::int32_t getExtLists(std::int32_t set, std::int32_t* out) const;
  struct QueryBlock {
    std::int32_t set, vocabId, value;
  };
  std::int32_t query(std::int32_t id, QueryBlock* block) const;
  std::int32_t findSet(std::int32_t set) const;
  std::int32_t findVocab(std::int32_t set, std::int32_t vocabId) const;

  const std::vector<VocabRecord>& records() const { return records_; }
  // The chain of an extension list (null when the set has no such list).
  const ExtensionList* list(std::int32_t set, std::int32_t listId) const;
  bool editing() const { return view_ != nullptr; }

 private:
  struct SetLists {
    std::int32_t set = 0;
    std::vector<std::unique_ptr<ExtensionList>> lists;
  };
  struct Pending {
    bool present = false;
    std::int32_t set = 0, list = 0;
    std::vector<std::uint8_t> phones;
  };
  ~EseVocabManager();
  ExtensionList* findList(std::int32_t set, std::int32_t listId, VocabRecord** rec, std::int32_t* rc);
  void removeRange(std::int32_t first, std::int32_t last);
  std::int32_t nextFreeWord(const ExtensionList& l, const VocabRecord& r) const;
  std::int32_t annotationOf(const VocabRecord& r, std::int32_t word, std::int32_t* value) const;
  const VocabRecord* recordOfWord(std::int32_t set, std::uint32_t word, std::int32_t* node, std::int32_t* rc) const;
  void forEachDecoder(void (*f)(EseRecoDecoderBase*, std::int32_t, std::int32_t, std::int32_t*), std::int32_t a,
                      std::int32_t b, std::int32_t* rc) const;

  std::vector<SetLists> sets_;
  std::vector<VocabRecord> records_;
  std::unique_ptr<EseModelView> view_;
  std::unique_ptr<EsePhoneConverter> converter_;
  Pending pending_;
  std::int32_t nextSet_ = 0;
};

// Flat functions of the vocabulary manager: -27 while the engine is not open.
std::int32_t vocabMngrRegisterSet(const void* data, std::uint32_t size);
std::int32_t vocabMngrUnregisterSet(std::int32_t set);
std::int32_t vocabMngrInitializeAddBaseform(const void* table);
std::int32_t vocabMngrTrStrToIndxs(const char* text, std::int32_t* count, std::uint16_t* out);
std::int32_t vocabMngrAddBaseform(std::int32_t set, std::int32_t list, const std::uint16_t* phones, std::int32_t* word);
std::int32_t vocabMngrRemoveBaseform(std::int32_t set, std::int32_t list, std::int32_t word);
std::int32_t vocabMngrCommit();
std::int32_t vocabMngrGetIntegerAnnotation(std::int32_t set, const std::uint32_t* words, std::int32_t count,
                                           std::int32_t* out, std::int32_t* annotations);
std::int32_t vocabMngrGetHomonyms(std::int32_t set, const std::uint32_t* words, std::int32_t count, std::int32_t* out);
std::int32_t vocabMngrGetHomonymAnnotations(std::int32_t set, std::uint32_t word, std::int32_t* out,
                                            std::int32_t* count);
std::int32_t vocabMngrGetNumOfExtListInRegisteredSet(std::int32_t set);
std::int32_t vocabMngrGetExtListInRegisteredSet(std::int32_t set, std::int32_t* out);
std::int32_t vocabMngrQuery(std::int32_t id, EseVocabManager::QueryBlock* block);
