// A recognition session through the public interface, the corpus manifest and the figures.
#include "tools/recog-eval/session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include "miravel/recognizer/edu.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/inspect.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/reco.h"
#include "miravel/recognizer/toneset/grammar.h"
#include "miravel/recognizer/vmgr.h"

namespace recogeval {

namespace {
// The vocabulary that open() registers and enables; the destructor unregisters the same number.
constexpr std::uint32_t kCommands = 1;
// The list that the grammar of nameListSet() refers to and addRecords() fills; both must use the
// same number, or the added names are not in the list the phrase draws on.
constexpr std::uint32_t kNames = 1000;
constexpr std::uint32_t kChunk = 1102;  // samples of one capture buffer, as the player sends them

// The payload of the block of resource image `image` (a slot of "engdata.bin"'s blocks 200 to
// 209) and its size; null when the collection or the image cannot be read.
const std::uint8_t* imagePayload(const Bytes& engdata, std::uint32_t image, std::size_t* size) {
  namespace layout = miravel::recognizer::layout;
  void* block = nullptr;
  std::uint32_t length = 0;
  if (eduGetBlockByIDInBuffer(engdata.data(), static_cast<std::uint32_t>(engdata.size()), 200 + image, &length,
                              &block) != EDU_RC_OK)
    return nullptr;
  const auto* p = static_cast<const std::uint8_t*>(block);
  // The image header starts with its own length in text.
  const std::size_t head = static_cast<std::size_t>(std::atoi(reinterpret_cast<const char*>(p)));
  // atoi gives 0 for text that starts with no number, so a zero length means no usable header. The
  // resource block's own head must fit as well, before its size is read from it.
  if (head == 0 || head + layout::kBlockHeadSize > length) return nullptr;
  const std::uint32_t blockSize = layout::rdU32(p + head + 4);
  // The stored size counts the block's head too, so the payload is what remains after taking the
  // head away.
  if (blockSize < layout::kBlockHeadSize || head + blockSize > length) return nullptr;
  *size = blockSize - layout::kBlockHeadSize;
  return p + head + layout::kBlockHeadSize;
}

}  // namespace

// The rate is the first four bytes of the DSP image's payload. 0 stands for an image that is
// missing or too short, and open() turns it into an error.
std::uint32_t sampleRate(const Bytes& engdata) {
  std::size_t size = 0;
  const std::uint8_t* p = imagePayload(engdata, miravel::recognizer::layout::kResDSP, &size);
  return p && size >= 4 ? miravel::recognizer::layout::rdU32(p) : 0;
}

// Builds a collection whose grammar has a single phrase, tied to the list kNames and without names
// yet: addNames() or addRecords() supplies them once a session is open. The set goes in as block
// 1000 because open() looks it up by that number. `vocabs` is written only on success.
bool nameListSet(const Bytes& engdata, Bytes* vocabs, std::string* error) {
  namespace toneset = miravel::recognizer::toneset;
  toneset::WrittenModel model;
  if (!toneset::readWrittenModel(engdata, nullptr, &model, error)) return false;
  toneset::Grammar g;
  g.phrases.push_back({2000, {}, static_cast<std::int32_t>(kNames)});
  Bytes set;
  if (!toneset::commandVocabularySet(g, model.network(), model.name, &set, error)) return false;
  *vocabs = miravel::recognizer::writer::collection(2, {{1000, set}});
  return true;
}

// What the callbacks and the session share. Its address is the user pointer given to the
// recognizer, so it must stay in place until the destructor has unregistered the callbacks. The
// mutex guards state, changes and heard.
struct Session::State {
  // The session's own copies: init.pImages points into engdata, and the registered set is a block
  // inside vocabs, so neither may be resized or reassigned while the session is open.
  Bytes engdata, vocabs;
  EsrInitData init{};
  // -1 until a set is registered; the destructor unregisters only a handle of 0 or more.
  EsrVocabSetHandle set = -1;
  // How far open() came, so that the destructor undoes only the steps that succeeded.
  bool created = false, reco = false;
  std::mutex m;
  std::condition_variable cv;
  std::uint32_t state = ESR_RECO_SETUP;
  // Grows with each state notification, which lets decode() tell a READY that follows its own
  // start from the one left by the utterance before.
  std::size_t changes = 0;
  Heard heard;

  static void onState(std::uint32_t, std::uint32_t, std::uint32_t now, void* user) {
    auto* s = static_cast<State*>(user);
    std::lock_guard<std::mutex> l(s->m);
    s->state = now;
    ++s->changes;
    s->cv.notify_all();
  }
  static int onError(std::uint32_t, std::uint32_t, void*) { return 1; }
  // Queries the text and the code first and takes the lock only to store the finished answer, so
  // decode() never sees half of one. A later result in the same utterance replaces the earlier
  // one.
  static int onResult(std::uint32_t, std::uint32_t rejected, EsrVocabSetHandle set, std::uint32_t vocab,
                      EsrPhraseHandle phrase, void* user) {
    auto* s = static_cast<State*>(user);
    Heard h;
    h.result = true;
    h.rejected = rejected != 0;
    char text[512] = {};
    std::uint32_t len = sizeof text, type = 0;
    if (esrVmgrQueryPhraseText(set, vocab, phrase, text, &len, &type) == 0) h.text = text;
    EsrAnnotation a[8] = {};
    std::uint32_t n = 8;
    // `n` goes in as the room in the array and comes back as the number filled in. The first
    // annotation is the command code; without one the code keeps its default.
    if (esrVmgrQueryPhraseAnnotations(set, phrase, a, &n) == 0 && n > 0) h.code = a[0].value;
    std::lock_guard<std::mutex> l(s->m);
    s->heard = h;
    return 0;
  }
};

Session::Session() : s_(std::make_unique<State>()) {}

// Takes the session down in the reverse order of open(): the recognition service before the
// vocabulary set it used, and the engine task before the engine itself. It also serves a session
// whose open() failed half way.
Session::~Session() {
  if (s_->reco) {
    esrRecoUnregisterVocab(0, s_->set, kCommands, nullptr);
    esrRecoUnregisterStateChangeCB(0, State::onState, nullptr);
    esrRecoUnregisterErrorCB(0, State::onError, nullptr);
    esrRecoUninitialize(0);
  }
  if (s_->set >= 0) esrVmgrUnregisterVocabSet(s_->set, nullptr);
  if (s_->created) {
    esrStopEngineTask(0);
    esrDestroy(0, nullptr);
  }
}

// Stops at the first call that fails and leaves what was set up to the destructor. The order
// matters: the engine needs the images and the rate, the task needs the engine, and the vocabulary
// needs both the recognition service and a registered set.
bool Session::open(const Bytes& engdata, const Bytes& vocabs, std::string* error) {
  State& s = *s_;
  s.engdata = engdata;
  s.vocabs = vocabs;
  auto failed = [&](const std::string& call, std::uint32_t rc) {
    if (error) *error = call + " answered " + std::to_string(rc);
    return false;
  };
  // 1023 has its ten lowest bits set, as many as the image slots the loop fills.
  s.init.ulMask = 1023;
  for (std::uint32_t i = 0; i < 10; ++i) {
    void* block = nullptr;
    const std::uint32_t rc = eduGetBlockByIDInBuffer(s.engdata.data(), static_cast<std::uint32_t>(s.engdata.size()),
                                                     200 + i, &s.init.ulSizes[i], &block);
    if (rc != EDU_RC_OK) return failed("reading block " + std::to_string(200 + i) + " of engdata", rc);
    s.init.pImages[i] = block;
  }
  // The microphone's rate is the front end's.
  const EsrPcmAttrs pcm{sampleRate(s.engdata), 16, 1};
  if (pcm.ulSampleRate == 0) return failed("reading the front end's sample rate", 0);
  std::uint32_t h = 0;
  if (std::uint32_t rc = esrCreate(&h, &s.init, &pcm, nullptr)) return failed("esrCreate", rc);
  s.created = true;
  EsrTaskInfo info{};
  if (std::uint32_t rc = esrStartEngineTask(0, &info, 1024)) return failed("esrStartEngineTask", rc);
  if (std::uint32_t rc = esrRecoInitialize(0)) return failed("esrRecoInitialize", rc);
  s.reco = true;
  esrRecoRegisterErrorCB(0, State::onError, &s);
  esrRecoRegisterStateChangeCB(0, State::onState, &s);
  void* block = nullptr;
  std::uint32_t size = 0;
  if (std::uint32_t rc =
          eduGetBlockByIDInBuffer(s.vocabs.data(), static_cast<std::uint32_t>(s.vocabs.size()), 1000, &size, &block))
    return failed("reading block 1000 of vocabs", rc);
  if (int rc = esrVmgrRegisterVocabSet(block, size, &s.set)) return failed("esrVmgrRegisterVocabSet", rc);
  if (std::uint32_t rc = esrRecoRegisterVocab(0, s.set, kCommands, State::onResult, &s))
    return failed("esrRecoRegisterVocab", rc);
  if (std::uint32_t rc = esrRecoEnableVocab(0, s.set, kCommands)) return failed("esrRecoEnableVocab", rc);
  return true;
}

bool Session::addNames(const std::vector<std::pair<std::string, std::string>>& names, char language,
                       std::string* error) {
  std::vector<std::pair<std::string, Bytes>> records;
  for (const auto& [name, phones] : names) {
    // A form-1 record: one phone text.
    Bytes r(kBaseformHeadSize + phones.size() + 1, 0);
    const std::uint16_t magic = kBaseformMagic;
    std::memcpy(&r[0], &magic, 2);
    r[2] = static_cast<std::uint8_t>(language);
    r[3] = 1;
    r[4] = 1;
    // The size counts the closing zero: a phone text of 5 characters gives 6.
    const auto payload = static_cast<std::uint32_t>(phones.size() + 1);
    std::memcpy(&r[8], &payload, 4);
    // The text follows the size field directly, and the record's zero fill supplies its closing
    // zero.
    std::memcpy(&r[12], phones.data(), phones.size());
    records.emplace_back(name, std::move(r));
  }
  return addRecords(records, error);
}

// Adds the records one by one and commits them together at the end; a record that is refused ends
// the call before the commit. The session must be open, since the list belongs to its registered
// set.
bool Session::addRecords(const std::vector<std::pair<std::string, Bytes>>& records, std::string* error) {
  for (const auto& [name, r] : records) {
    const EsrBaseformInfo info{name.c_str(), 0, 0};
    if (int rc = esrVmgrAddBaseformToList(s_->set, kNames, &info, r.data(), static_cast<std::uint32_t>(r.size()))) {
      if (error) *error = "esrVmgrAddBaseformToList answered " + std::to_string(rc) + " for '" + name + "'";
      return false;
    }
  }
  if (int rc = esrVmgrCommitBaseformChanges()) {
    if (error) *error = "esrVmgrCommitBaseformChanges answered " + std::to_string(rc);
    return false;
  }
  return true;
}

// Feeds one utterance through the engine and waits for its answer. An empty Heard means that
// listening could not start or that no result came, a wait that ran out included.
Heard Session::decode(const std::vector<std::int16_t>& samples) {
  State& s = *s_;
  std::size_t seen;
  {
    std::lock_guard<std::mutex> l(s.m);
    s.heard = Heard{};
    // Taken before listening starts, so that no state change of this utterance is missed.
    seen = s.changes;
  }
  if (esrRecoStartListening(0, 1) != 0) return {};
  for (std::size_t at = 0; at < samples.size();) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kChunk, samples.size() - at));
    std::uint32_t used = 0;
    const std::uint32_t rc = esrEnqueuePCM(0, samples.data() + at, 2 * n, &used);
    if (rc != 0 && rc != ESR_QUEUE_FULL) break;
    // The engine may take part of a buffer and counts in bytes: with 1000 of 2204 bytes used, `at`
    // moves on by 500 samples and the rest is offered again.
    at += used / 2;
    // A full queue is no failure: the pause gives the engine time to drain it.
    if (rc == ESR_QUEUE_FULL) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  esrRecoStopListening(0);
  std::unique_lock<std::mutex> l(s.m);
  // READY alone is not enough, as the state may still be READY from before the start; at least one
  // change since `seen` is needed too. After 60 seconds the wait gives up and whatever came is
  // used.
  s.cv.wait_for(l, std::chrono::seconds(60), [&] { return s.changes > seen && s.state == ESR_RECO_READY; });
  Heard h = s.heard;
  l.unlock();
  if (h.result) rejectionCosts(&h);
  return h;
}

// The recognition service's decoder keeps the threshold and the best cost of its last result
// until the next utterance's first speech frame: read between utterances.
void Session::rejectionCosts(Heard* h) const {
  EsrRejectionCosts c{};
  // Without rejection (level 0), or with a threshold clamped to the costs' infinity, no base can
  // be told: the result keeps the decision it came with.
  if (esrInspectRejectionCosts(0, &c) != 0 || c.threshold >= 0x7FFFFFFFu) return;
  h->factor = c.factor;
  h->best = c.best;
  // Undoes threshold = base * factor + factor / 2, with whole-number halves: a threshold of 3075
  // at factor 150 gives (3075 - 75) / 150 = 20.
  h->base = h->factor ? (c.threshold - h->factor / 2) / h->factor : 0;
}

// Repeats the rejection decision for another factor without decoding again. With base 20, factor
// 150 puts the limit at 3075, so a best cost of 3075 passes and 3076 does not. The sum is made in
// 64 bits because the product can exceed 32.
bool acceptedAt(const Heard& heard, std::uint32_t factor) {
  if (!heard.result) return false;
  // Without costs to work from, the decision the result came with holds at every factor.
  if (heard.factor == 0) return !heard.rejected;
  return std::uint64_t(heard.best) <= std::uint64_t(heard.base) * factor + factor / 2;
}

// The factor around which the answer turns from rejected to accepted, from best = factor * (base +
// 0.5): a best cost of 3075 with base 20 gives 150.0. "-" when there is no result or no costs.
std::string criticalFactor(const Heard& heard) {
  if (!heard.result || heard.factor == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", heard.best / (heard.base + 0.5));
  return text;
}

// Appends to `out` without clearing it; when a line is too short, the rows read before it stay
// there.
bool readManifest(const std::string& corpus, std::vector<ManifestRow>* out, std::string* error) {
  std::ifstream in(corpus + "/manifest.tsv");
  if (!in) {
    if (error) *error = corpus + "/manifest.tsv cannot be read: " + std::strerror(errno);
    return false;
  }
  std::string line;
  // The heading line is dropped, so the count below starts at 2 to match the file's own line
  // numbers.
  std::getline(in, line);
  for (int n = 2; std::getline(in, line); ++n) {
    std::vector<std::string> c;
    std::istringstream cols(line);
    for (std::string item; std::getline(cols, item, '\t');) c.push_back(item);
    // An empty last column is not counted, because getline yields nothing after a closing tab; a
    // blank line has no columns and fails here too.
    if (c.size() < 9) {
      if (error) *error = "manifest line " + std::to_string(n) + ": fewer than nine columns";
      return false;
    }
    ManifestRow row{corpus + "/" + c[0], c[1], c[2], c[5], c[6], c[7], std::atoi(c[8].c_str()), "", ""};
    // The later columns are optional: `first` needs eleven, `synth` and `channel` need thirteen.
    if (c.size() >= 13) row.synth = c[11], row.channel = c[12];
    if (c.size() >= 11) row.first = std::atol(c[9].c_str());
    out->push_back(std::move(row));
  }
  return true;
}

bool readModel(const std::string& dir, Bytes* engdata, Bytes* vocabs, std::string* error) {
  for (auto [name, out] : {std::pair{"/engdata.bin", engdata}, std::pair{"/vocabs.bin", vocabs}}) {
    std::ifstream in(dir + name, std::ios::binary);
    if (!in) {
      if (error) *error = "cannot read " + dir + name + ": " + std::strerror(errno);
      return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return true;
}

// Joins each word's phones with single spaces, whatever blanks the file has. A word given twice
// keeps its last line, and a file that cannot be opened gives an empty map.
std::map<std::string, std::string> readLexicon(const std::string& path) {
  std::map<std::string, std::string> lexicon;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string word, phone, phones;
    w >> word;
    while (w >> phone) phones += (phones.empty() ? "" : " ") + phone;
    if (!word.empty() && word[0] != '#') lexicon[word] = phones;
  }
  return lexicon;
}

// Picks by split when no synthesizer or source is named; otherwise the split is ignored, names are
// left out, and so are commands that begin with "load " or "open ".
bool selected(const ManifestRow& row, const Selection& s) {
  if (s.synth.empty()) return row.split == s.split && (row.kind != "name" || s.names);
  if (row.synth != s.synth) return false;
  const bool listed = row.text.rfind("load ", 0) == 0 || row.text.rfind("open ", 0) == 0;
  return row.kind == "oov" || (row.kind == "command" && !listed);
}

// Adds the row to the tally of its kind and tells whether the answer was right. For outside words,
// no result at all is as right as a rejection. A kind not handled here counts nowhere and returns
// true.
bool score(const ManifestRow& row, const Heard& heard, Figures* f) {
  const bool accepted = heard.result && !heard.rejected;
  // A song word said alone is no command either: the training voices' words tune the rejection.
  // People's recordings of other words ("realword", "realoov") and lines of dialogue are outside
  // words too.
  if (row.kind == "oov" || row.kind == "word" || row.kind.rfind("real", 0) == 0 || row.kind == "dialogue") {
    ++f->oov;
    f->oovRejected += !accepted;
    return !accepted;
  }
  if (row.kind == "name") {
    // The player loads the song of any phrase of the name's code ("load", "open") with the name.
    auto name = [](const std::string& t) { return t.substr(t.find(' ') + 1); };
    // Only the first word is cut off, so "open blue sky" matches "load blue sky". A text without a
    // space is compared whole, as npos + 1 wraps to 0.
    const bool right = accepted && heard.code == row.code && name(heard.text) == name(row.text);
    ++f->names;
    f->namesRight += right;
    return right;
  }
  if (row.kind == "command") {
    // The code alone decides, so another wording of the same command is right as well.
    const bool right = accepted && heard.code == row.code;
    ++f->commands;
    f->commandsRight += right;
    return right;
  }
  return true;
}

// Shows what the best factor for each group would have given, chosen on the very utterances it is
// scored on. It scores the stored costs again at each factor from 100 to 200 and adds up the
// counts of the groups' best ones.
Figures hindsight(const std::vector<Decoded>& decoded, std::string (*group)(const ManifestRow&), double commandGoal,
                  double oovGoal) {
  std::map<std::string, std::vector<const Decoded*>> groups;
  for (const Decoded& d : decoded) groups[group(*d.first)].push_back(&d);
  Figures sum;
  for (const auto& [name, members] : groups) {
    Figures best;
    double bestScore = 0;
    for (std::uint32_t factor = 100; factor <= 200; ++factor) {
      Figures f;
      for (const Decoded* d : members) {
        Heard at = d->second;
        at.rejected = !acceptedAt(at, factor);
        score(*d->first, at, &f);
      }
      // The smaller of the two margins over the goals, so neither figure can make up for the
      // other: shares of 0.95 and 0.85 against goals of 0.9 score -0.05. A side without rows gives
      // 1.0 and does not hold the other back.
      const double s =
          std::min(f.commands ? f.commandShare() - commandGoal : 1.0, f.oov ? f.oovShare() - oovGoal : 1.0);
      // Scores can be negative, so the first factor is taken whatever it scores. On a tie the
      // lower factor stays.
      if (factor == 100 || s > bestScore) best = f, bestScore = s;
    }
    sum.commands += best.commands, sum.commandsRight += best.commandsRight;
    sum.oov += best.oov, sum.oovRejected += best.oovRejected;
    sum.names += best.names, sum.namesRight += best.namesRight;
  }
  return sum;
}

}  // namespace recogeval
