// The vocabulary manager: registered vocabulary sets, their records, extension lists with their
// pronunciations and homonyms, and the queries on recognised phrases.
#include <algorithm>
#include <cstring>
#include <new>

#include "image.h"
#include "miravel/recognizer/layout.h"
#include "vocab/vocab.h"

using miravel::recognizer::layout::kExtensionWordBase;
using miravel::recognizer::layout::kMostListWords;

namespace {

// Holds the single vocabulary manager behind the flat functions at the end, which take the
// vocabulary lock and create it on first use while the engine is open. Registering a set turns its
// image into records, with an extension list's record directly after the one of its base
// vocabulary, and the lists themselves are kept apart. Editing needs beginAddBaseform first;
// adding and removing words only changes the chains and marks them pending, and commit rebuilds
// the networks with every recognition service off. Queries split a word number into vocabulary and
// node and answer from the records.
EseVocabManager* gManager = nullptr;

// A recognised word packs the vocabulary id in its high half and the word number in its low half,
// both signed: 0x00030005 is word 5 of vocabulary 3, and a low half of 0xFFFF reads as -1.
std::int32_t wordNumber(std::uint32_t w) { return static_cast<std::int16_t>(w & 0xFFFF); }
std::int32_t wordVocab(std::uint32_t w) { return static_cast<std::int16_t>(w >> 16); }

// The hooks the image readers use to ask about annotations and homonyms.
std::int32_t qAnnotation(std::int32_t set, std::uint32_t word, std::int32_t* value, int* has) {
  // The hooks use existing(), so a reader's question never creates a manager. They also take no
  // lock of their own.
  EseVocabManager* m = EseVocabManager::existing();
  if (!m) return ESE_NOT_OPEN;
  std::int32_t n = 0;
  // The first call has no output buffer and only counts. The second runs only when there is an
  // annotation, with n == 1 then serving as the buffer size; without one, *value stays untouched.
  std::int32_t rc = m->integerAnnotation(set, &word, 1, nullptr, &n);
  if (rc < 0) return rc;
  *has = n == 1;
  if (n == 1) {
    rc = m->integerAnnotation(set, &word, 1, value, &n);
    if (rc < 0) return rc;
  }
  return 0;
}
std::int32_t qKeeps(std::int32_t set, std::int32_t id, int* keeps) {
  EseVocabManager* m = EseVocabManager::existing();
  if (!m) return ESE_NOT_OPEN;
  // The block's third member receives the answer, so it starts at 0 and is read only after the
  // query has succeeded.
  EseVocabManager::QueryBlock b{set, id, 0};
  std::int32_t rc = m->query(kEseQueryHomonymVocab, &b);
  if (rc < 0) return rc;
  *keeps = b.value != 0;
  return 0;
}
std::int32_t qCount(std::int32_t set, std::uint32_t word, std::int32_t* count) {
  EseVocabManager* m = EseVocabManager::existing();
  if (!m) return ESE_NOT_OPEN;
  return m->getHomonyms(set, &word, 1, count);
}
std::int32_t qAnnotations(std::int32_t set, std::uint32_t word, std::int32_t* out, std::int32_t* count) {
  EseVocabManager* m = EseVocabManager::existing();
  if (!m) return ESE_NOT_OPEN;
  return m->getHomonymAnnotations(set, word, out, count);
}
const ImpVocabQueries kQueries = {qAnnotation, qKeeps, qCount, qAnnotations};

}  // namespace

EseVocabManager* EseVocabManager::instance() {
  if (!gManager) {
    gManager = new (std::nothrow) EseVocabManager();
    // The hooks are installed only once a manager exists. A failed allocation leaves gManager
    // null, so the next call tries again.
    if (gManager) imp_set_vocab_queries(&kQueries);
  }
  return gManager;
}

// Unlike instance(), this never creates the manager, so callers must be ready for null.
EseVocabManager* EseVocabManager::existing() { return gManager; }

void EseVocabManager::destroyInstance() {
  std::lock_guard<std::recursive_mutex> g(impVocabGuard());
  if (!gManager) return;
  // The hooks are withdrawn before the manager is deleted, so the image readers hold no hooks into
  // it while it goes away.
  imp_set_vocab_queries(nullptr);
  delete gManager;
  gManager = nullptr;
}

EseVocabManager::~EseVocabManager() = default;

// ---------------------------------------------------------------------------------------------
// Lookups

std::int32_t EseVocabManager::findSet(std::int32_t set) const {
  // Gives the index of the set's first record. unregisterSet relies on this being the first,
  // because it walks forward from here to find the end of the set.
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (records_[i].set == set) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t EseVocabManager::findVocab(std::int32_t set, std::int32_t vocabId) const {
  // Ids are unique only within one set, so both the set and the id must match. The index returned
  // is good only until records_ next gains or loses entries.
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (records_[i].set == set && records_[i].vocabId == vocabId) return static_cast<std::int32_t>(i);
  return -1;
}

const ExtensionList* EseVocabManager::list(std::int32_t set, std::int32_t listId) const {
  for (const SetLists& s : sets_)
    if (s.set == set)
      for (const auto& l : s.lists)
        if (l->listId == listId) return l.get();
  return nullptr;
}

// Finds both halves of an editable list: the chain in sets_ and its record in records_. A set that
// declares no lists has no entry in sets_, so it gives ESE_NO_SET even when it is registered. *rec
// points into records_ and must not be kept across a registration or removal.
ExtensionList* EseVocabManager::findList(std::int32_t set, std::int32_t listId, VocabRecord** rec, std::int32_t* rc) {
  SetLists* s = nullptr;
  for (SetLists& e : sets_)
    if (e.set == set) s = &e;
  if (!s || s->lists.empty()) {
    *rc = ESE_NO_SET;
    return nullptr;
  }
  ExtensionList* l = nullptr;
  for (auto& e : s->lists)
    if (e->listId == listId) l = e.get();
  std::int32_t idx = findVocab(set, listId);
  // An image vocabulary is refused here: only records made for an extension list can be edited.
  if (!l || idx < 0 || records_[static_cast<std::size_t>(idx)].imageFlag) {
    *rc = ESE_NO_VOCAB;
    return nullptr;
  }
  *rec = &records_[static_cast<std::size_t>(idx)];
  *rc = 0;
  return l;
}

// Calls f on the decoder of every recognition service; stops at the first negative *rc.
void EseVocabManager::forEachDecoder(void (*f)(EseRecoDecoderBase*, std::int32_t, std::int32_t, std::int32_t*),
                                     std::int32_t a, std::int32_t b, std::int32_t* rc) const {
  // Without a registry there are no decoders to call, and *rc keeps the value the caller gave it.
  // Callers therefore set it to 0 beforehand.
  EseRegistry* reg = EseRegistry::existing();
  if (!reg) return;
  // The decoders are gathered before the first call to f, because the registry has one cursor,
  // moved by rewind and next, and f should not run in the middle of that walk.
  std::vector<EseRecoDecoderBase*> decoders;
  reg->rewind();
  while (EseRegistryObject* o = reg->next())
    if (o->type() == ESE_TYPE_RECO)
      if (EseRecoDecoderBase* d = static_cast<EseRecoService*>(o)->decoder()) decoders.push_back(d);
  for (EseRecoDecoderBase* d : decoders) {
    f(d, a, b, rc);
    // A null rc means that failures are not reported and every decoder is visited, as
    // unregisterSet wants when it removes slots.
    if (rc && *rc < 0) return;
  }
}

// ---------------------------------------------------------------------------------------------
// Registration

std::int32_t EseVocabManager::registerSet(const void* data, std::uint32_t size) {
  if (!data) return ESE_NULL;
  // The same image is recognised by its address, not by its contents. The records keep this
  // pointer for as long as the set is registered.
  for (const VocabRecord& r : records_)
    if (r.image == data) return ESE_IMAGE_REGISTERED;
  // The handle is taken before the image is read, so a failed registration uses up a number and
  // handles are not necessarily consecutive.
  const std::int32_t handle = nextSet_++;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  NetSetInfo info;
  std::vector<std::int32_t> ids;
  std::int32_t rc = eseReadSetInfo(bytes, size, &info, &ids);
  if (rc < 0) return rc;
  // The whole set is read aside first, so that a malformed section leaves nothing behind.
  std::vector<VocabRecord> added;
  std::vector<std::int32_t> listIds;
  try {
    std::uint32_t pos = 12;
    for (std::uint32_t i = 0; i < info.vocabCount; ++i) {
      VocabRecord r;
      rc = eseReadNetwork(bytes, info.tableOffset, &pos, &r);
      if (rc < 0) return rc;
      r.imageFlag = 1;
      r.vocabId = ids[i];
      r.set = handle;
      r.image = data;
      r.homonymFlag = static_cast<std::int32_t>(info.homonymFlag);
      // The descriptor is copied out before r is moved away. Base record and list record then
      // share one descriptor, so a chain or pending mark set through either is seen through both.
      std::shared_ptr<ExtensionDescriptor> ext = r.ext;
      added.push_back(std::move(r));
      if (ext) {
        listIds.push_back(ext->listId);
        // The list gets a record of its own directly after its base. imageFlag is not set on it,
        // and that is how the rest of the code tells a list from a vocabulary read from the image.
        VocabRecord l;
        l.vocabId = ext->listId;
        l.baseVocabId = ids[i];
        l.set = handle;
        l.image = data;
        l.ext = ext;
        l.homonymFlag = static_cast<std::int32_t>(info.homonymFlag);
        added.push_back(std::move(l));
      }
    }
    // A vocabulary id or list id given twice (a list named as a vocabulary of the set, or as another
    // list) cannot be told apart: every one must be unique, found in one sort.
    std::vector<std::int32_t> named(ids.begin(), ids.begin() + info.vocabCount);
    // Vocabulary ids and list ids share one number space, since findVocab looks up both in the
    // same records. Vocabularies 1 and 2 with a list 2 are therefore refused.
    named.insert(named.end(), listIds.begin(), listIds.end());
    std::sort(named.begin(), named.end());
    if (std::adjacent_find(named.begin(), named.end()) != named.end()) return ESE_BAD_VOCAB_DATA;
    // Enter the records and the lists.
    records_.reserve(records_.size() + added.size());
    SetLists lists;
    lists.set = handle;
    for (std::int32_t id : listIds) {
      auto l = std::make_unique<ExtensionList>();
      l->listId = id;
      lists.lists.push_back(std::move(l));
    }
    if (!lists.lists.empty()) sets_.reserve(sets_.size() + 1);
    const std::int32_t first = static_cast<std::int32_t>(records_.size());
    for (std::size_t i = 0; i < added.size(); ++i) {
      VocabRecord& r = added[i];
      std::int32_t at = first + static_cast<std::int32_t>(i);
      if (!r.imageFlag) {
        // Partners are indexes into records_, worked out before the records are entered. With
        // first = 4 and added holding a base, its list and another base, the list lands at 5 with
        // partner 4, and the base at 4 gets partner and extension 5.
        r.partner = at - 1;
        added[i - 1].partner = at;
        added[i - 1].extension = at;
      }
    }
    for (VocabRecord& r : added) records_.push_back(std::move(r));
    if (!lists.lists.empty()) {
      // The lists were made in the order of the records that declare them.
      std::size_t next = 0;
      for (std::int32_t i = first; i < static_cast<std::int32_t>(records_.size()); ++i) {
        VocabRecord& r = records_[static_cast<std::size_t>(i)];
        // next advances only on base records that have a descriptor, the same records that added
        // an id to listIds, so the two orders match. The pointer stays good when the lists move
        // into sets_, because each list is held by its own unique_ptr.
        if (r.imageFlag && r.ext) r.ext->chain = lists.lists[next++].get();
      }
      sets_.push_back(std::move(lists));
    }
    const std::int32_t last = static_cast<std::int32_t>(records_.size()) - 1;
    // Decoders keep slots that follow the indexes of records_, so the new range is announced once
    // the records are in place. The first decoder that fails ends the walk and the registration is
    // undone.
    if (last >= first) {
      std::int32_t src = 0;
      forEachDecoder(
          [](EseRecoDecoderBase* d, std::int32_t a, std::int32_t b, std::int32_t* r) {
            std::int32_t x = d->insertVocabSlots(a, b);
            if (x < 0) *r = x;
          },
          first, last, &src);
      if (src < 0) {
        unregisterSet(handle);
        return src;
      }
    }
  } catch (const std::bad_alloc&) {
    // If memory ran out before any record was entered, this finds no such set and changes nothing.
    unregisterSet(handle);
    return ESE_NO_MEMORY;
  }
  return handle;
}

void EseVocabManager::removeRange(std::int32_t first, std::int32_t last) {
  // Records behind the gap move down, so indexes pointing past it must follow: removing 4 to 5
  // turns partner 7 into 5. Partners always lie in the same set, so when a whole set goes, no
  // remaining record points into the gap.
  const std::int32_t removed = last - first + 1;
  records_.erase(records_.begin() + first, records_.begin() + last + 1);
  for (VocabRecord& r : records_) {
    if (r.partner > last) r.partner -= removed;
    if (r.extension > last) r.extension -= removed;
  }
}

std::int32_t EseVocabManager::unregisterSet(std::int32_t set) {
  const std::int32_t first = findSet(set);
  if (first < 0) return ESE_NO_SET;
  // A set's records are contiguous, since they are entered in one go and removed as one range. The
  // scan can stop at the first record of another set.
  std::int32_t last = first;
  while (last + 1 < static_cast<std::int32_t>(records_.size()) &&
         records_[static_cast<std::size_t>(last + 1)].set == set)
    ++last;
  // Refused while any vocabulary of the set is installed in a recognition service.
  std::int32_t rc = 0;
  // Nothing is changed until every record of the set has passed this test, so a refusal leaves the
  // set as it was.
  for (std::int32_t i = first; i <= last && rc == 0; ++i) {
    forEachDecoder(
        [](EseRecoDecoderBase* d, std::int32_t s, std::int32_t v, std::int32_t* r) {
          std::int32_t x = d->isVocabEnabled(s, v);
          if (x < 0) *r = x;
          else if (x > 0) *r = ESE_VOCAB_INSTALLED;
        },
        set, records_[static_cast<std::size_t>(i)].vocabId, &rc);
  }
  if (rc < 0) return rc;
  // The decoders drop their slots while first and last still name these records; removeRange
  // shifts the later indexes only afterwards.
  forEachDecoder(
      [](EseRecoDecoderBase* d, std::int32_t a, std::int32_t b, std::int32_t*) { d->removeVocabSlots(a, b); }, first,
      last, nullptr);
  // This frees the chains that the set's descriptors point to. The records holding those
  // descriptors must go too, which removeRange does below.
  sets_.erase(std::remove_if(sets_.begin(), sets_.end(), [&](const SetLists& s) { return s.set == set; }), sets_.end());
  // A remembered pronunciation of this set would otherwise outlive the list it refers to.
  if (pending_.present && pending_.set == set) pending_ = Pending{};
  removeRange(first, last);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Baseform editing

std::int32_t EseVocabManager::beginAddBaseform(const void* table) {
  if (!table) return ESE_NULL;
  // Editing is opened once. Later calls succeed without looking at their table, so the first model
  // stays in use.
  if (view_) return 0;
  EseBlock block = eseFindResource(table, ESE_TYPE_ACBF, kEseModelBlockId);
  if (!block) block = eseFindResource(table, ESE_TYPE_RECO, kEseModelBlockId);
  if (!block) return ESE_NO_RESOURCE;
  // Both objects are built in locals and handed over only when both are ready. A failure leaves
  // editing closed and a later call can try again. The converter is set up on the view's address,
  // which moving the unique_ptr does not change.
  std::unique_ptr<EseModelView> view(new (std::nothrow) EseModelView());
  std::unique_ptr<EsePhoneConverter> conv(new (std::nothrow) EsePhoneConverter());
  if (!view || !conv) return ESE_NO_MEMORY;
  std::int32_t rc = view->attach(block);
  if (rc < 0) return rc;
  rc = conv->init(view.get());
  if (rc < 0) return rc;
  view_ = std::move(view);
  converter_ = std::move(conv);
  return 0;
}

std::int32_t EseVocabManager::translatePhones(const char* text, std::int32_t* count, std::uint16_t* out) {
  if (!view_) return ESE_NO_EDITING;
  // Either output may be null, but not both. A caller can ask for the count first and then pass an
  // array of that size, since the number of entries is not checked against the array.
  if (!text || (!count && !out)) return ESE_NULL;
  std::int32_t names = 0;
  const char* p = text;
  while (*p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    std::int32_t phone = view_->findName(start, static_cast<std::size_t>(p - start));
    if (phone < 0) return ESE_BAD_PHONE_NAME;
    if (out) out[names] = static_cast<std::uint16_t>(phone);
    ++names;
  }
  // Text that is empty or only blanks is an error rather than an empty sequence.
  if (names == 0) return ESE_BAD_PHONE_NAME;
  if (out) out[names] = 0xFFFF;
  // The count includes the closing 0xFFFF: two names give 3, with the end mark in out[2]. This is
  // the form addBaseform expects.
  if (count) *count = names + 1;
  return 0;
}

std::int32_t EseVocabManager::nextFreeWord(const ExtensionList& l, const VocabRecord& r) const {
  // One pass over the words in use: a list of n words has a free index at n or below.
  std::vector<bool> used(l.chain.size() + r.homonyms.size() + 1, false);
  auto mark = [&](std::int32_t w) {
    if (w >= 0 && static_cast<std::size_t>(w) < used.size()) used[static_cast<std::size_t>(w)] = true;
  };
  for (const BaseformEntry& e : l.chain) mark(e.word);
  for (const HomonymEntry& h : r.homonyms)
    if (!h.deleted) mark(h.word);
  return static_cast<std::int32_t>(std::find(used.begin(), used.end(), false) - used.begin());
}

namespace {
void markChanged(VocabRecord& r) {
  // Only records of extension lists are marked; commit looks for this mark to decide what to
  // rebuild.
  if (!r.imageFlag && r.ext) r.ext->pending = 1;
}
// Stores a homonym entry, reusing a deleted one first.
void putHomonym(std::vector<HomonymEntry>& table, std::int32_t key, std::int32_t word) {
  // Reusing a deleted entry keeps the table from growing with every edit, but it means that table
  // order is not the order in which words were added.
  for (HomonymEntry& h : table)
    if (h.deleted) {
      h = {key, word, 0};
      return;
    }
  table.push_back({key, word, 0});
}
}  // namespace

// With homonyms on, adding a pronunciation the list already has takes two calls. The first returns
// ESE_PRONUNCIATION_KNOWN with the existing word and remembers the request; the same call repeated
// adds a homonym under a new word number. Otherwise the pronunciation goes to the end of the
// chain. On success the word number is both returned and stored in *word, which is -1 after other
// failures.
std::int32_t EseVocabManager::addBaseform(std::int32_t set, std::int32_t listId, const std::uint16_t* phones,
                                          std::int32_t* word) {
  if (word) *word = -1;
  if (!view_) return ESE_NO_EDITING;
  if (!phones) return ESE_NULL;
  // The scan reads at most kEseMaxPhones + 1 entries, so the longest sequence allowed still needs
  // its 0xFFFF directly after the last phone. Anything longer is refused.
  std::int32_t n = 0;
  while (n <= kEseMaxPhones && phones[n] != 0xFFFF) ++n;
  if (n == 0 || n > kEseMaxPhones) return ESE_BAD_PHONES;
  // Phones are kept one byte each: a number beyond a byte could not be stored.
  for (std::int32_t i = 0; i < n; ++i)
    if (phones[i] >= view_->phoneCount() || phones[i] > 0xFF) return ESE_BAD_PHONE_NAME;
  VocabRecord* rec = nullptr;
  std::int32_t rc = 0;
  ExtensionList* l = findList(set, listId, &rec, &rc);
  if (!l) return rc;
  try {
    std::vector<std::uint8_t> seq(phones, phones + n);
    // Finds the chain position of this exact phone sequence, or -1. The position matters as well
    // as the word, because homonym groups are keyed by it.
    auto owner = [&]() -> std::int32_t {
      for (std::size_t i = 0; i < l->chain.size(); ++i)
        if (l->chain[i].phones == seq) return static_cast<std::int32_t>(i);
      return -1;
    };
    if (rec->homonymFlag) {
      if (!pending_.present) {
        std::int32_t at = owner();
        if (at >= 0) {
          pending_ = Pending{true, set, listId, seq};
          if (word) *word = l->chain[static_cast<std::size_t>(at)].word;
          return ESE_PRONUNCIATION_KNOWN;
        }
      } else {
        bool same = pending_.set == set && pending_.list == listId && pending_.phones == seq;
        // The request is cleared whether or not it matches, so a confirmation counts only when it
        // is the next such call to reach this point.
        pending_ = Pending{};
        std::int32_t at = same ? owner() : -1;
        if (at >= 0) {
          std::int32_t w = nextFreeWord(*l, *rec);
          // A homonym key is the network node of the chain entry, 2 + its position: the entry at
          // position 3 has key 5. The queries compare this key directly with the node of a word.
          const std::int32_t key = 2 + at;
          // Up to two entries follow. Making room for both first means that memory cannot run out
          // between them and leave a group of one.
          rec->homonyms.reserve(rec->homonyms.size() + 2);
          bool grouped = std::any_of(rec->homonyms.begin(), rec->homonyms.end(),
                                     [&](const HomonymEntry& h) { return !h.deleted && h.key == key; });
          // A group lists all its words, including the one in the chain. For the first homonym the
          // chain's own word is entered too: if position 0 holds word 0 and the new word is 1, the
          // table gets {2, 0} and {2, 1}.
          if (!grouped) putHomonym(rec->homonyms, key, l->chain[static_cast<std::size_t>(at)].word);
          putHomonym(rec->homonyms, key, w);
          markChanged(*rec);
          if (word) *word = w;
          return w;
        }
      }
    }
    // A list holds no more words than a recognised phrase can name (the commit would refuse the whole
    // list), and each new word is compared with the ones before it.
    if (l->chain.size() >= kMostListWords) return ESE_NO_MEMORY;
    std::int32_t w = nextFreeWord(*l, *rec);
    l->chain.push_back(BaseformEntry{std::move(seq), w});
    markChanged(*rec);
    if (word) *word = w;
    return w;
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
}

// The chain holds one entry per pronunciation and the homonym table holds the other words that
// share it. Removing a word may therefore drop a chain entry, pass it on to another word of its
// group, or touch the table alone. The change reaches the network at the next commit.
std::int32_t EseVocabManager::removeBaseform(std::int32_t set, std::int32_t listId, std::int32_t word) {
  VocabRecord* rec = nullptr;
  std::int32_t rc = 0;
  ExtensionList* l = findList(set, listId, &rec, &rc);
  if (!l) return rc;
  auto entry = std::find_if(l->chain.begin(), l->chain.end(), [&](const BaseformEntry& e) { return e.word == word; });
  auto& table = rec->homonyms;
  // The pointers lead into the table and hold because nothing here adds to it. Entries are only
  // marked deleted, not erased.
  auto members = [&](std::int32_t key) {
    std::vector<HomonymEntry*> out;
    for (HomonymEntry& h : table)
      if (!h.deleted && h.key == key) out.push_back(&h);
    return out;
  };
  if (!rec->homonymFlag) {
    if (entry == l->chain.end()) return ESE_WORD_NOT_IN_LIST;
    l->chain.erase(entry);
  } else if (entry != l->chain.end()) {
    const std::int32_t key = 2 + static_cast<std::int32_t>(entry - l->chain.begin());
    HomonymEntry* heir = nullptr;
    std::int32_t others = 0;
    for (HomonymEntry* h : members(key)) {
      if (h->word == word) {
        h->deleted = 1;
      } else {
        if (!heir) heir = h;
        ++others;
      }
    }
    if (heir) {
      // The pronunciation stays while another word uses it, and the first remaining word takes
      // over the chain entry. With words 4, 6 and 7 in a group, removing 4 puts 6 in the chain and
      // leaves 6 and 7 grouped; with only 4 and 6, the chain gets 6 and the group ends.
      entry->word = heir->word;
      if (others == 1) heir->deleted = 1;  // a group of one is no group
    } else {
      l->chain.erase(entry);
      // Erasing a chain entry moves the later ones down a position, and their keys must follow or
      // groups would belong to the wrong pronunciation. If position 1 goes, key 3 disappears and
      // key 6 becomes 5.
      for (HomonymEntry& h : table)
        if (!h.deleted && h.key > key) --h.key;
    }
  } else {
    auto h =
        std::find_if(table.begin(), table.end(), [&](const HomonymEntry& e) { return !e.deleted && e.word == word; });
    if (h == table.end()) return ESE_WORD_NOT_IN_LIST;
    h->deleted = 1;
    std::vector<HomonymEntry*> rest = members(h->key);
    // The one left is the word already in the chain, so it stands alone and needs no entry in the
    // table.
    if (rest.size() == 1) rest[0]->deleted = 1;
  }
  markChanged(*rec);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Commit

std::int32_t EseVocabManager::commit() {
  if (!view_) return ESE_NO_EDITING;
  // Every recognition service must be off, so that no search runs over a network that changes.
  std::vector<EseRecoService*> services;
  if (EseRegistry* reg = EseRegistry::existing()) {
    // The services are gathered once, because the registry's cursor cannot serve the nested loops
    // below.
    reg->rewind();
    while (EseRegistryObject* o = reg->next())
      if (o->type() == ESE_TYPE_RECO) services.push_back(static_cast<EseRecoService*>(o));
  }
  // A list that becomes empty is committed too: its base vocabulary is reinstalled alone.
  for (const VocabRecord& r : records_) {
    if (r.imageFlag || !r.ext || !r.ext->pending) continue;
    if (r.partner < 0 || r.partner >= static_cast<std::int32_t>(records_.size())) return ESE_LISTENING;
    for (EseRecoService* s : services)
      if (s->state() != ESE_OFF) return ESE_LISTENING;
  }
  for (std::size_t i = 0; i < records_.size(); ++i) {
    VocabRecord& r = records_[i];
    if (r.imageFlag || !r.ext || !r.ext->pending) continue;
    if (r.ext->chain && r.ext->chain->chain.size() > kMostListWords) return ESE_NO_MEMORY;
    // Lists are rebuilt one by one. If one fails, those before it stay rebuilt and the failed one
    // keeps its pending mark for the next commit.
    std::int32_t rc = eseRebuildList(r, records_[static_cast<std::size_t>(r.partner)], *view_, *converter_);
    if (rc < 0) return rc;
    r.ext->pending = 0;
    for (EseRecoService* s : services)
      if (EseRecoDecoderBase* d = s->decoder())
        if (d->reinstallVocab(r.partner) < 0) return ESE_LISTENING;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Queries

const VocabRecord* EseVocabManager::recordOfWord(std::int32_t set, std::uint32_t word, std::int32_t* node,
                                                 std::int32_t* rc) const {
  std::int32_t idx = findVocab(set, wordVocab(word));
  if (idx < 0) {
    *rc = ESE_NO_VOCAB;
    return nullptr;
  }
  const VocabRecord& r = records_[static_cast<std::size_t>(idx)];
  std::int32_t n = wordNumber(word);
  // Words of an extension list are numbered from kExtensionWordBase, so this brings them back to
  // node numbers. The node may come out negative or too large, and callers have to check its
  // range.
  if (!r.imageFlag) n -= static_cast<std::int32_t>(kExtensionWordBase);
  *node = n;
  *rc = 0;
  return &r;
}

namespace {
// Word numbers a record answers for: its network's nodes; for an extension list also the word
// nodes of its chain (node 2 + position), which the next rebuild will lay out the same way.
std::int32_t nodeLimit(const VocabRecord& r) {
  if (r.imageFlag || !r.ext || !r.ext->chain) return r.nodeCount;
  // A word just added can thus be asked about before the commit. With 5 nodes built and 4 words in
  // the chain the limit is 6, covering nodes 2 to 5 for the words.
  return std::max(r.nodeCount, 2 + static_cast<std::int32_t>(r.ext->chain->chain.size()));
}
}  // namespace

// The annotation of a node: 1 and *value when it has one, 0 when not, -92 out of range. A list
// without a built network answers from its chain: a word's annotation is its word index.
std::int32_t EseVocabManager::annotationOf(const VocabRecord& r, std::int32_t node, std::int32_t* value) const {
  if (!r.imageFlag && r.annotations.empty()) {
    if (node < 0 || node >= nodeLimit(r)) return ESE_BAD_WORD;
    // Nodes 0 and 1 come before the first word node and carry no annotation. Node 2 is the chain's
    // first entry.
    if (node < 2) return 0;
    *value = r.ext->chain->chain[static_cast<std::size_t>(node - 2)].word;
    return 1;
  }
  // An image vocabulary without annotations answers 0 before the range is checked, so here even an
  // unknown node counts as having none.
  if (r.annotations.empty()) return 0;
  if (node < 0 || node >= r.nodeCount) return ESE_BAD_WORD;
  std::int32_t a = r.annotations[static_cast<std::size_t>(node)];
  // A negative entry marks a node without an annotation.
  if (a < 0) return 0;
  *value = a;
  return 1;
}

std::int32_t EseVocabManager::integerAnnotation(std::int32_t set, const std::uint32_t* words, std::int32_t count,
                                                std::int32_t* out, std::int32_t* annotations) {
  if (!words || !annotations) return ESE_NULL;
  if (findSet(set) < 0) return ESE_NO_SET;
  if (count < 0) return ESE_NEGATIVE_COUNT;
  std::int32_t found = 0;
  // The first pass checks every word and counts, the second writes, so nothing reaches out when a
  // word is bad or the buffer is short. With a null out only the count is wanted. If two of three
  // words have annotations and *annotations is 1 on entry, it becomes 2 and the call fails.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      if (!out) break;
      if (*annotations < found) {
        *annotations = found;
        return ESE_ANNOT_BUFFER_SMALL;
      }
      found = 0;
    }
    for (std::int32_t i = 0; i < count; ++i) {
      std::int32_t node = 0, rc = 0, value = 0;
      const VocabRecord* r = recordOfWord(set, words[i], &node, &rc);
      if (!r) return rc;
      rc = annotationOf(*r, node, &value);
      if (rc < 0) return rc;
      if (rc == 1) {
        // Words without an annotation are skipped, so out is packed and its positions need not
        // match those of words.
        if (pass == 1) out[found] = value;
        ++found;
      }
    }
  }
  *annotations = found;
  return 0;
}

std::int32_t EseVocabManager::getHomonyms(std::int32_t set, const std::uint32_t* words, std::int32_t count,
                                          std::int32_t* out) {
  if (findSet(set) < 0) return ESE_NO_SET;
  if (!words || !out) return ESE_NULL;
  if (count < 0) return ESE_NEGATIVE_COUNT;
  // Checked in full before anything is written.
  std::vector<std::int32_t> sizes;
  try {
    for (std::int32_t i = 0; i < count; ++i) {
      std::int32_t node = 0, rc = 0;
      const VocabRecord* r = recordOfWord(set, words[i], &node, &rc);
      if (!r) return rc;
      if (node < 0 || node >= nodeLimit(*r)) return ESE_BAD_WORD;
      // A word without homonyms counts as 1, itself. The same holds for every word when homonyms
      // are off.
      std::int32_t n = 1;
      if (r->homonymFlag) {
        if (r->imageFlag) {
          // Image vocabularies list their groups as sets of nodes, while extension lists keep
          // keyed entries, hence the two ways of counting.
          for (const auto& g : r->groups)
            if (std::find(g.begin(), g.end(), node) != g.end()) {
              n = static_cast<std::int32_t>(g.size());
              break;
            }
        } else {
          std::int32_t k = static_cast<std::int32_t>(
              std::count_if(r->homonyms.begin(), r->homonyms.end(),
                            [&](const HomonymEntry& h) { return !h.deleted && h.key == node; }));
          // The table includes the chain's own word, so k is already the size of the whole group;
          // 0 means that the pronunciation has a single word.
          if (k > 0) n = k;
        }
      }
      sizes.push_back(n);
    }
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
  std::copy(sizes.begin(), sizes.end(), out);
  return 0;
}

std::int32_t EseVocabManager::getHomonymAnnotations(std::int32_t set, std::uint32_t word, std::int32_t* out,
                                                    std::int32_t* count) {
  if (findSet(set) < 0) return ESE_NO_SET;
  if (!count) return ESE_NULL;
  std::int32_t node = 0, rc = 0;
  const VocabRecord* r = recordOfWord(set, word, &node, &rc);
  if (!r) return rc;
  if (node < 0 || node >= nodeLimit(*r)) return ESE_BAD_WORD;
  // This query is stricter than getHomonyms: with homonyms off, or for a word in no group, it
  // returns an error instead of treating the word as its own group.
  if (!r->homonymFlag) return ESE_HOMONYMS_OFF;
  std::vector<std::int32_t> values;
  try {
    if (r->imageFlag) {
      const std::vector<std::int32_t>* group = nullptr;
      for (const auto& g : r->groups)
        if (std::find(g.begin(), g.end(), node) != g.end()) {
          group = &g;
          break;
        }
      if (!group) return ESE_NO_HOMONYMS;
      for (std::int32_t member : *group) {
        std::int32_t value = 0;
        // Members without an annotation are left out, so the result can be shorter than the size
        // getHomonyms gives for the same word.
        if (annotationOf(*r, member, &value) == 1) values.push_back(value);
      }
    } else {
      for (const HomonymEntry& h : r->homonyms)
        if (!h.deleted && h.key == node) values.push_back(h.word);
      if (values.empty()) return ESE_NO_HOMONYMS;
    }
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
  const std::int32_t n = static_cast<std::int32_t>(values.size());
  if (out) {
    // With a buffer, *count is its size on entry. If that is too small, *count receives the size
    // needed and nothing is copied.
    if (*count < n) {
      *count = n;
      return ESE_HOMONYM_BUFFER_SMALL;
    }
    std::copy(values.begin(), values.end(), out);
  }
  *count = n;
  return 0;
}

std::int32_t EseVocabManager::numExtLists(std::int32_t set) const {
  if (findSet(set) < 0) return ESE_NO_SET;
  for (const SetLists& s : sets_)
    if (s.set == set) return static_cast<std::int32_t>(s.lists.size());
  // A registered set without extension lists has no entry in sets_, which is an answer of 0 rather
  // than an error.
  return 0;
}

std::int32_t EseVocabManager::getExtLists(std::int32_t set, std::int32_t* out) const {
  if (findSet(set) < 0) return ESE_NO_SET;
  if (!out) return ESE_NULL;
  std::int32_t n = 0;
  for (const SetLists& s : sets_)
    if (s.set == set)
      for (const auto& l : s.lists) out[n++] = l->listId;
  return n;
}

std::int32_t EseVocabManager::query(std::int32_t id, QueryBlock* block) const {
  if (!block) return ESE_NULL;
  if (id != kEseQueryHomonymSet && id != kEseQueryHomonymVocab) return ESE_BAD_ATTR;
  // For a whole set the first record is enough, because registerSet gives the same homonym flag to
  // every record of a set.
  std::int32_t idx = id == kEseQueryHomonymSet ? findSet(block->set) : findVocab(block->set, block->vocabId);
  // An unknown set is reported as such for both queries; ESE_NO_VOCAB means that the set exists
  // but has no such id.
  if (idx < 0) return id == kEseQueryHomonymSet || findSet(block->set) < 0 ? ESE_NO_SET : ESE_NO_VOCAB;
  block->value = records_[static_cast<std::size_t>(idx)].homonymFlag;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Flat functions

namespace {
EseVocabManager* openManager() { return EseEngine::get().isOpen() ? EseVocabManager::instance() : nullptr; }
}  // namespace

// The body shared by the flat functions: it takes the lock before the manager is fetched or
// created, and holds it until the call has returned. openManager gives null for two reasons, so
// the engine is asked again to tell a closed engine from a failed allocation.
#define ESE_VOCAB_CALL(expr)                                               \
  std::lock_guard<std::recursive_mutex> guard(impVocabGuard());            \
  EseVocabManager* m = openManager();                                      \
  if (!m) return EseEngine::get().isOpen() ? ESE_NO_MEMORY : ESE_NOT_OPEN; \
  return m->expr

std::int32_t vocabMngrRegisterSet(const void* data, std::uint32_t size) { ESE_VOCAB_CALL(registerSet(data, size)); }
std::int32_t vocabMngrUnregisterSet(std::int32_t set) { ESE_VOCAB_CALL(unregisterSet(set)); }
std::int32_t vocabMngrInitializeAddBaseform(const void* table) { ESE_VOCAB_CALL(beginAddBaseform(table)); }
std::int32_t vocabMngrTrStrToIndxs(const char* text, std::int32_t* count, std::uint16_t* out) {
  ESE_VOCAB_CALL(translatePhones(text, count, out));
}
std::int32_t vocabMngrAddBaseform(std::int32_t set, std::int32_t list, const std::uint16_t* phones,
                                  std::int32_t* word) {
  ESE_VOCAB_CALL(addBaseform(set, list, phones, word));
}
std::int32_t vocabMngrRemoveBaseform(std::int32_t set, std::int32_t list, std::int32_t word) {
  ESE_VOCAB_CALL(removeBaseform(set, list, word));
}
std::int32_t vocabMngrCommit() { ESE_VOCAB_CALL(commit()); }
std::int32_t vocabMngrGetIntegerAnnotation(std::int32_t set, const std::uint32_t* words, std::int32_t count,
                                           std::int32_t* out, std::int32_t* annotations) {
  ESE_VOCAB_CALL(integerAnnotation(set, words, count, out, annotations));
}
std::int32_t vocabMngrGetHomonyms(std::int32_t set, const std::uint32_t* words, std::int32_t count, std::int32_t* out) {
  ESE_VOCAB_CALL(getHomonyms(set, words, count, out));
}
std::int32_t vocabMngrGetHomonymAnnotations(std::int32_t set, std::uint32_t word, std::int32_t* out,
                                            std::int32_t* count) {
  ESE_VOCAB_CALL(getHomonymAnnotations(set, word, out, count));
}
std::int32_t vocabMngrGetNumOfExtListInRegisteredSet(std::int32_t set) { ESE_VOCAB_CALL(numExtLists(set)); }
std::int32_t vocabMngrGetExtListInRegisteredSet(std::int32_t set, std::int32_t* out) {
  ESE_VOCAB_CALL(getExtLists(set, out));
}
std::int32_t vocabMngrQuery(std::int32_t id, EseVocabManager::QueryBlock* block) { ESE_VOCAB_CALL(query(id, block)); }
