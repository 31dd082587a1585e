// The four figures of a model beside pocketsphinx's on the same audio.
#include "report.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "compat/base/hosttext.h"
#include "compat/base/savefile.h"
#include "compat/base/tool.h"
#include "miravel/recognizer/toneset/engine_features.h"
#include "miravel/recognizer/toneset/grammar.h"
#include "miravel/recognizer/toneset/tone_set.h"
#include "tools/recog-eval/session.h"
#include "tools/recog-eval/speech_names.h"

namespace recogeval {

namespace {

// Text of the corpus (its manifest's fields, the names heard) as a field of the listing shows it.
std::string shown(const std::string& text) { return orv::base::shownText(text); }

using Rows = std::vector<const ManifestRow*>;
using Records = std::vector<std::pair<std::string, Bytes>>;

struct Tally {
  std::size_t said = 0, right = 0;
  void add(bool ok) { ++said, right += ok; }
};

std::string share(const Tally& t) {
  if (t.said == 0) return "-";
  char text[48];
  std::snprintf(text, sizeof text, "%5.1f %% of %zu", 100.0 * double(t.right) / double(t.said), t.said);
  return text;
}

void line(const std::string& what, const std::string& ours, const std::string& theirs,
          const std::string& phoneLoop = "") {
  std::printf("  %-52s %-18s %-18s %s\n", shown(what).c_str(), ours.c_str(), theirs.c_str(), phoneLoop.c_str());
}

bool fail(const std::string& why) {
  std::fprintf(stderr, "recog-eval: %s\n", orv::base::shownText(why).c_str());
  return false;
}

// Every row decoded by a session of the model (with `names` in list 1000 when given), in order or in
// reverse order, each row's samples at `gainDb` and with `leadIn` seconds of its own background before
// its speech (negative: as recorded).
bool decodeAll(const Bytes& engdata, const Bytes& vocabs, const Rows& rows, const Records* names,
               std::vector<Heard>* out, double gainDb = 0, double leadIn = -1, bool reverse = false) {
  namespace toneset = miravel::recognizer::toneset;
  Session session;
  std::string error;
  if (!session.open(engdata, vocabs, &error)) return fail(error);
  if (names && !session.addRecords(*names, &error)) return fail(error);
  const std::uint32_t rate = sampleRate(engdata);
  out->assign(rows.size(), Heard{});
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::size_t i = reverse ? rows.size() - 1 - k : k;
    std::vector<std::int16_t> samples;
    if (!toneset::readWave(rows[i]->file, &samples, &error, rate)) return fail(error);
    const std::size_t first = rows[i]->first > 0 ? static_cast<std::size_t>(rows[i]->first) : 0;
    const std::size_t lead = leadIn < 0 ? first : static_cast<std::size_t>(leadIn * rate);
    (*out)[i] = session.decode(gainDb == 0 && leadIn < 0 ? samples : toneset::atLevel(samples, first, gainDb, lead));
  }
  return true;
}

// What a signal that ends the run takes away: the judge under way (its process group) and the run's
// scratch folder with the lists in it. The thread that takes the signal holds the lock to the end.
std::mutex g_runMutex;
pid_t g_judge = 0;
std::string g_scratch;               // "" when there is none
std::vector<std::string> g_written;  // the lists in it

void removeScratchLocked() {
  for (const std::string& name : g_written) ::unlink((g_scratch + "/" + name).c_str());
  g_written.clear();
  if (!g_scratch.empty()) ::rmdir(g_scratch.c_str());
  g_scratch.clear();
}

// A folder of the run's own for pocketsphinx's lists, made new in TMPDIR (else /tmp) and open to this user
// alone; the lists written in it and the folder go with the object (or with a signal that ends the run),
// and nothing else there.
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::lock_guard lock(g_runMutex);
    removeScratchLocked();
  }
  bool make() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string in = tmp && *tmp ? tmp : "/tmp";
    std::string made = in + "/recog-eval-XXXXXX";
    std::lock_guard lock(g_runMutex);
    if (!::mkdtemp(made.data()))
      return fail("no temporary folder for pocketsphinx in " + in + ": " + std::strerror(errno));
    g_scratch = made;
    return true;
  }
  // The lines written as the file `name` in it; its host path in `path`.
  bool write(const std::string& name, const std::string& lines, std::string* path) {
    {
      std::lock_guard lock(g_runMutex);
      g_written.push_back(name);
      *path = g_scratch + "/" + name;
    }
    std::string why;
    return orv::base::saveHostFile(*path, lines, &why) || fail("cannot write " + *path + ": " + why);
  }
};

// Runs the judge with `args` in a process group of its own (a signal for the run reaches it through the
// run); its standard output in *out; its exit status, -1 when it could not start.
int runJudge(const std::vector<std::string>& args, std::string* out) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    fail("cannot run sphinx-judge: " + std::string(std::strerror(errno)));
    return -1;
  }
  int started = 0;
  pid_t pid = -1;
  {
    std::lock_guard lock(g_runMutex);
    pid = orv::base::startProgram(args, orv::base::endingSignals(), true, pipeFds[1], &started);
    if (pid > 0) g_judge = pid;
  }
  ::close(pipeFds[1]);
  if (pid < 0) {
    ::close(pipeFds[0]);
    fail("cannot run sphinx-judge: " + std::string(std::strerror(started)));
    return -1;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) out->append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(pipeFds[0]);
  orv::base::waitUnreaped(pid);  // a signal's thread may still end its group
  int status = 0;
  std::lock_guard lock(g_runMutex);
  g_judge = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

// What pocketsphinx chose for each row among `phrases` (tools/recog-eval/sphinx-judge); with
// `garbage` (sphinx-judge's options, kFillerLoop or the phone loop) beside a garbage loop, which turns
// down what it takes ("").
bool sphinxHeard(const std::set<std::string>& phrases, const Rows& rows, const std::string& lexicon,
                 std::vector<std::string>* out, const std::string& garbage = "") {
  Scratch scratch;
  std::string phraseLines, fileLines, phrasesPath, filesPath;
  for (const auto& phrase : phrases) phraseLines += phrase + "\n";
  for (const ManifestRow* r : rows) fileLines += r->file + "\n";
  if (!scratch.make() || !scratch.write("phrases", phraseLines, &phrasesPath) ||
      !scratch.write("files", fileLines, &filesPath))
    return false;
  std::vector<std::string> args = {RECOG_EVAL_SPHINX_JUDGE, phrasesPath, filesPath};
  if (!lexicon.empty()) args.insert(args.end(), {"--lexicon", lexicon});
  std::istringstream options(garbage);
  for (std::string option; options >> option;) args.push_back(option);
  std::string said;
  const int status = runJudge(args, &said);
  if (status < 0) return false;
  std::istringstream lines(said);
  for (std::string s; std::getline(lines, s);) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    out->push_back(s);
  }
  if (status != 0 || out->size() != rows.size()) return fail("sphinx-judge failed");
  return true;
}

// The phone text of a form-1 baseform record (the form createBaseform writes), empty otherwise.
std::string recordPhones(const Bytes& r) {
  if (r.size() < 13 || r[3] != 1) return "";
  std::string phones(r.begin() + 12, r.end());
  return phones.substr(0, phones.find('\0'));
}

// The command grammar's phrases said without a name: what pocketsphinx chooses among.
std::set<std::string> commandPhrases() {
  namespace toneset = miravel::recognizer::toneset;
  toneset::Grammar g;
  std::string error;
  std::set<std::string> out;
  if (!toneset::parseGrammar(toneset::ToneSet::defaultGrammar(), &g, &error)) return out;
  for (const auto& p : g.phrases) {
    if (p.list) continue;
    std::string text;
    for (const auto& w : p.words) text += (text.empty() ? "" : " ") + w;
    out.insert(text);
  }
  return out;
}

bool isAccepted(const Heard& h) { return h.result && !h.rejected; }

// pocketsphinx's garbage loops and their weights against the phrases. The loop of the model's two
// fillers weighs 2e3, where the training espeak-ng voices' commands heard and outside words turned
// down meet (64 % and 62 %). The loop of its speech phones weighs the smallest power of ten that
// turns down 90 % of the held-out espeak-ng voices' outside words (choosePhoneLoop): the rejection
// the player's data are held to, so that both are compared at equal rejection, and never chosen on
// a set it judges.
constexpr const char* kFillerLoop = "--garbage 2e3";
std::string phoneLoop = "--garbage 1e-2 --phone-loop";
const char* garbageLoops[2] = {kFillerLoop, nullptr};

// Chooses the phone loop's weight on CORPUS's held-out espeak-ng outside words (kept in
// CORPUS/phone-loop-weight.txt, so that the narrow band and later reports take the same one).
bool choosePhoneLoop(const std::string& corpus, const std::vector<ManifestRow>& rows) {
  const std::string kept = corpus + "/phone-loop-weight.txt";
  std::string weight;
  if (std::FILE* f = std::fopen(kept.c_str(), "r")) {
    char text[32] = {};
    if (std::fgets(text, sizeof text, f)) weight = text;
    std::fclose(f);
    while (!weight.empty() && (weight.back() == '\n' || weight.back() == ' ')) weight.pop_back();
  }
  if (weight.empty()) {
    Rows outside;
    for (const auto& r : rows)
      if (r.split == "test" && r.kind == "oov" && r.synth == "espeak-ng") outside.push_back(&r);
    if (outside.empty()) return fail("no held-out espeak-ng outside words to choose pocketsphinx's phone loop on");
    for (const char* w : {"1e-2", "1e-1", "1", "1e1", "1e2", "1e3", "1e4"}) {
      std::vector<std::string> chosen;
      if (!sphinxHeard(commandPhrases(), outside, "", &chosen, std::string("--garbage ") + w + " --phone-loop"))
        return false;
      const auto down = std::count(chosen.begin(), chosen.end(), std::string());
      weight = w;
      std::printf("  pocketsphinx's phone loop at %s turns down %.1f %% of the held-out espeak-ng outside words\n", w,
                  100.0 * double(down) / double(chosen.size()));
      if (10 * down >= 9 * static_cast<long>(chosen.size())) break;
    }
    // Kept whole or not at all: a later report that finds it takes it as chosen.
    if (std::string why; !orv::base::saveHostFile(kept, weight + "\n", &why))
      std::fprintf(stderr, "recog-eval: cannot keep the phone loop's weight in %s: %s\n", shown(kept).c_str(),
                   shown(why).c_str());
  }
  phoneLoop = "--garbage " + weight + " --phone-loop";
  garbageLoops[1] = phoneLoop.c_str();
  std::printf("pocketsphinx's phone loop: weight %s\n", weight.c_str());
  return true;
}

// The median of `values` as text ("-" when there are none).
std::string median(std::vector<double> values) {
  if (values.empty()) return "-";
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  char text[24];
  std::snprintf(text, sizeof text, "%.1f", n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
  return text;
}

// (c) and (d): commands heard as their command and outside words turned down, by the model (the
// player's own decision: a result accepted with the command's code) and by pocketsphinx with each
// of its garbage loops; then the commands whose best path was right (the model's without rejection) beside
// pocketsphinx's forced choice among the phrases; then, for each voice, the factor from which the
// median right command and the median outside word would be accepted.
bool commandFigures(const std::string& what, const std::string& dir, const Rows& rows, bool pocketsphinx) {
  Bytes engdata, vocabs;
  std::string error;
  if (!readModel(dir, &engdata, &vocabs, &error)) return fail(error);
  std::vector<Heard> heard;
  if (!decodeAll(engdata, vocabs, rows, nullptr, &heard)) return false;
  Tally commands, best, oov, sphinxForced;
  Tally sphinx[2], sphinxOov[2];  // by garbage loop: fillers, phones
  Rows said;
  std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> factors;  // by voice
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool right = heard[i].result && heard[i].code == rows[i]->code && heard[i].text == rows[i]->text;
    // The factor from which the result would be accepted, when it has one.
    const std::string critical = criticalFactor(heard[i]);
    const bool known = critical != "-";
    const double factor = known ? std::atof(critical.c_str()) : 0;
    if (rows[i]->kind == "command") {
      commands.add(right && !heard[i].rejected);
      best.add(right);
      said.push_back(rows[i]);
      if (right && known) factors[rows[i]->voice].first.push_back(factor);
    } else {
      oov.add(!isAccepted(heard[i]));
      if (known) factors[rows[i]->voice].second.push_back(factor);
    }
  }
  if (pocketsphinx) {
    std::vector<std::string> forced;
    if (!sphinxHeard(commandPhrases(), said, "", &forced)) return false;
    for (std::size_t i = 0; i < said.size(); ++i) sphinxForced.add(forced[i] == said[i]->text);
    for (int loop = 0; loop < 2; ++loop) {
      std::vector<std::string> chosen;
      if (!sphinxHeard(commandPhrases(), rows, "", &chosen, garbageLoops[loop])) return false;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->kind == "command") sphinx[loop].add(chosen[i] == rows[i]->text);
        else sphinxOov[loop].add(chosen[i].empty());
      }
    }
  }
  line(what + ": commands heard", share(commands), pocketsphinx ? share(sphinx[0]) : "",
       pocketsphinx ? share(sphinx[1]) : "");
  line(what + ": outside words turned down", share(oov), pocketsphinx ? share(sphinxOov[0]) : "",
       pocketsphinx ? share(sphinxOov[1]) : "");
  line(what + ": best path / forced choice", share(best), pocketsphinx ? share(sphinxForced) : "");
  std::string margins;
  for (const auto& [voice, f] : factors) margins += " " + voice + " " + median(f.first) + "/" + median(f.second) + ",";
  if (!margins.empty())
    std::printf("      factor medians (right commands / outside words) by voice:%s\n",
                shown(margins.substr(0, margins.size() - 1)).c_str());
  return true;
}

// One line of (a): the model's best paths and pocketsphinx's forced choice in the label, then the
// words recognised by the model and by pocketsphinx with each garbage loop.
void aLine(const std::string& what, const Tally& best, const Tally& ours, const Tally* sphinx, bool pocketsphinx) {
  line("(a) " + what + "best path " + share(best) + (pocketsphinx ? "; forced choice " + share(sphinx[0]) : "") + ")",
       share(ours), pocketsphinx ? share(sphinx[1]) : "", pocketsphinx ? share(sphinx[2]) : "");
}

// (a) and (b) on the real-voice set.
bool realFigures(const ReportRequest& q) {
  std::vector<ManifestRow> rows;
  std::string error;
  if (!readManifest(q.real, &rows, &error)) return fail(error);
  Bytes engdata, vocabs, nameSet;
  if (!readModel(q.data, &engdata, &vocabs, &error) || !nameListSet(engdata, &nameSet, &error)) return fail(error);
  // (a) Each set's words as a name list, every recording of the set recognised among them.
  std::map<std::string, Rows> sets;
  for (const auto& r : rows)
    if (r.kind == "realword" && (q.source.empty() || r.synth == q.source)) sets[r.synth].push_back(&r);
  // pocketsphinx's figures by grammar: the words alone (its forced choice), beside its filler loop,
  // beside its phone loop.
  const char* const sphinxGarbage[3] = {"", kFillerLoop, garbageLoops[1]};
  Tally allOurs, allBest, allSphinx[3], heldOurs, heldBest, heldSphinx[3];
  for (const auto& [set, said] : sets) {
    std::set<std::string> texts;
    for (const ManifestRow* r : said) texts.insert(r->text);
    Records records;
    std::vector<std::string> refused;
    if (!speechBaseforms(engdata, {texts.begin(), texts.end()}, &records, &refused, &error)) return fail(error);
    for (const auto& name : refused)
      std::printf("  (the speech output gives no phones for '%s')\n", orv::base::shownText(name).c_str());
    std::vector<Heard> heard;
    if (!decodeAll(engdata, nameSet, said, &records, &heard)) return false;
    std::vector<std::string> chosen[3];
    if (q.pocketsphinx) {
      // Words the pronouncing dictionary lacks take the speech output's phones.
      std::set<std::string> words;
      for (const auto& text : texts) {
        std::istringstream in(text);
        for (std::string w; in >> w;) words.insert(w);
      }
      Records wordRecords;
      std::vector<std::string> none;
      if (!speechBaseforms(engdata, {words.begin(), words.end()}, &wordRecords, &none, &error)) return fail(error);
      const std::string lexicon = q.real + "/speech-lexicon-" + set + ".txt";
      std::string lines;
      for (const auto& [word, record] : wordRecords) lines += word + " " + recordPhones(record) + "\n";
      if (std::string why; !orv::base::saveHostFile(lexicon, lines, &why))
        return fail("cannot write " + lexicon + ": " + why);
      for (int g = 0; g < 3; ++g)
        if (!sphinxHeard(texts, said, lexicon, &chosen[g], sphinxGarbage[g])) return false;
    }
    Tally ours, best, sphinx[3];
    for (std::size_t i = 0; i < said.size(); ++i) {
      const bool right = heard[i].result && heard[i].text == said[i]->text;
      ours.add(right && !heard[i].rejected);
      best.add(right);
      for (int g = 0; q.pocketsphinx && g < 3; ++g) {
        sphinx[g].add(chosen[g][i] == said[i]->text);
        if (said[i]->split == "test") heldSphinx[g].add(chosen[g][i] == said[i]->text);
      }
      if (said[i]->split == "test") {
        heldOurs.add(right && !heard[i].rejected);
        heldBest.add(right);
      }
      if (q.list)
        std::printf(
            "    %s\t%s\t%s\t%s\t%s\t%s\n", shown(said[i]->file).c_str(), shown(said[i]->voice).c_str(),
            shown(said[i]->text).c_str(),
            heard[i].result
                ? (heard[i].rejected ? "(rejected: " + shown(heard[i].text) + ")" : shown(heard[i].text)).c_str()
                : "(nothing)",
            criticalFactor(heard[i]).c_str(), q.pocketsphinx ? shown(chosen[0][i]).c_str() : "");
    }
    allOurs.right += ours.right, allOurs.said += ours.said;
    allBest.right += best.right, allBest.said += best.said;
    for (int g = 0; g < 3; ++g) allSphinx[g].right += sphinx[g].right, allSphinx[g].said += sphinx[g].said;
    aLine(set + " (" + std::to_string(texts.size()) + " words; ", best, ours, sphinx, q.pocketsphinx);
  }
  aLine("real voices, words recognised (", allBest, allOurs, allSphinx, q.pocketsphinx);
  aLine("of them the held-out speakers (", heldBest, heldOurs, heldSphinx, q.pocketsphinx);
  // (b) The same recordings and other languages' against the command grammar.
  Rows all;
  for (const auto& r : rows) all.push_back(&r);
  std::vector<Heard> heard;
  if (!decodeAll(engdata, vocabs, all, nullptr, &heard)) return false;
  std::vector<std::string> chosen[2];  // by garbage loop: fillers, phones
  const bool sphinxAll = q.pocketsphinx && q.source.empty();
  for (int loop = 0; sphinxAll && loop < 2; ++loop)
    if (!sphinxHeard(commandPhrases(), all, "", &chosen[loop], garbageLoops[loop])) return false;
  Tally down, unheard, sphinxDown[2], sphinxUnheard[2];
  std::map<std::string, std::size_t> accepted;
  for (std::size_t i = 0; i < all.size(); ++i) {
    down.add(!isAccepted(heard[i]));
    for (int loop = 0; sphinxAll && loop < 2; ++loop) {
      sphinxDown[loop].add(chosen[loop][i].empty());
      if (all[i]->split == "test") sphinxUnheard[loop].add(chosen[loop][i].empty());
    }
    // Training on people's recordings (recog-train --real) hears the training speakers' English
    // words, and the remake chooses the rejection on their other languages: the held-out voices
    // are what neither touched.
    if (all[i]->split == "test") unheard.add(!isAccepted(heard[i]));
    if (isAccepted(heard[i])) ++accepted[heard[i].text];
    if (q.list)
      std::printf("    (b) %s\t%s\t%s\t%s\t%s\t%s\n", shown(all[i]->file).c_str(), shown(all[i]->voice).c_str(),
                  shown(all[i]->split).c_str(), shown(all[i]->text).c_str(),
                  heard[i].result ? shown(heard[i].text).c_str() : "(nothing)", criticalFactor(heard[i]).c_str());
  }
  line("(b) real voices, outside words turned down", share(down), sphinxAll ? share(sphinxDown[0]) : "",
       sphinxAll ? share(sphinxDown[1]) : "");
  line("(b) of them the held-out voices", share(unheard), sphinxAll ? share(sphinxUnheard[0]) : "",
       sphinxAll ? share(sphinxUnheard[1]) : "");
  std::string taken;
  for (const auto& [text, n] : accepted) taken += " " + text + " " + std::to_string(n) + ",";
  if (!taken.empty()) std::printf("      accepted as:%s\n", shown(taken.substr(0, taken.size() - 1)).c_str());
  return true;
}

}  // namespace

void endOnSignals() {
  auto take = [](int number) {
    g_runMutex.lock();  // held to the end: no judge is started and no list written from here on
    if (g_judge > 0) {
      // The judge takes its own files away on SIGTERM; it is given a few seconds before SIGKILL.
      ::kill(-g_judge, SIGTERM);
      int waited = 0;
      while (::waitpid(g_judge, nullptr, WNOHANG) == 0 && waited < 5000) {
        ::usleep(20000);
        waited += 20;
      }
      ::kill(-g_judge, SIGKILL);
      ::waitpid(g_judge, nullptr, 0);
    }
    removeScratchLocked();
    orv::base::endBySignal(number);
  };
  std::string refused;
  if (!orv::base::takeSignals(orv::base::endingSignals(), take, &refused))
    std::fprintf(stderr,
                 "recog-eval: cannot start a thread to take signals (%s): a signal ends the run at once, and "
                 "pocketsphinx's lists stay in TMPDIR\n",
                 refused.c_str());
}

bool printLevels(const LevelsRequest& q) {
  std::vector<ManifestRow> rows;
  std::string error;
  Bytes engdata, vocabs, nameSet;
  if (!readManifest(q.corpus, &rows, &error) || !readModel(q.data, &engdata, &vocabs, &error) ||
      !nameListSet(engdata, &nameSet, &error))
    return fail(error);
  // A synthesizer's commands and outside words against the command grammar; a people's source's
  // words as a name list of its words, its outside recordings against the command grammar.
  Rows words, commands;
  Selection pick;
  pick.synth = q.synth;
  for (const auto& r : rows) {
    if (!q.source.empty() ? r.synth != q.source : !selected(r, pick)) continue;
    (r.kind == "realword" ? words : commands).push_back(&r);
  }
  Records records;
  if (!words.empty()) {
    std::set<std::string> texts;
    for (const ManifestRow* r : words) texts.insert(r->text);
    std::vector<std::string> refused;
    if (!speechBaseforms(engdata, {texts.begin(), texts.end()}, &records, &refused, &error)) return fail(error);
  }
  struct Condition {
    const char* name;
    double gainDb, leadIn;
    bool reverse;
  };
  const Condition conditions[] = {{"as recorded", 0, -1, false},    {"-12 dB", -12, -1, false},
                                  {"+3 dB", 3, -1, false},          {"lead-in 0.1 s", 0, 0.1, false},
                                  {"lead-in 1.0 s", 0, 1.0, false}, {"as recorded, reverse order", 0, -1, true}};
  std::vector<std::vector<Heard>> heardWords, heardCommands;
  std::vector<double> heard;
  for (const Condition& c : conditions) {
    heardWords.emplace_back();
    heardCommands.emplace_back();
    if ((!words.empty() &&
         !decodeAll(engdata, nameSet, words, &records, &heardWords.back(), c.gainDb, c.leadIn, c.reverse)) ||
        (!commands.empty() &&
         !decodeAll(engdata, vocabs, commands, nullptr, &heardCommands.back(), c.gainDb, c.leadIn, c.reverse)))
      return false;
    Tally said, down;
    for (std::size_t i = 0; i < words.size(); ++i)
      said.add(isAccepted(heardWords.back()[i]) && heardWords.back()[i].text == words[i]->text);
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const Heard& h = heardCommands.back()[i];
      if (commands[i]->kind == "command")
        said.add(isAccepted(h) && h.code == commands[i]->code && h.text == commands[i]->text);
      else down.add(!isAccepted(h));
    }
    std::printf("  %-28s heard %-18s outside words turned down %s\n", c.name, share(said).c_str(), share(down).c_str());
    heard.push_back(said.said ? 100.0 * double(said.right) / double(said.said) : 0);
  }
  auto spread = [&](std::initializer_list<std::size_t> at) {
    double lo = 100, hi = 0;
    for (std::size_t i : at) lo = std::min(lo, heard[i]), hi = std::max(hi, heard[i]);
    return hi - lo;
  };
  std::printf("  spread of what is heard: levels (-12, 0, +3 dB) %.1f points, lead-ins (0.1, 1.0 s) %.1f points\n",
              spread({0, 1, 2}), spread({3, 4}));
  // Answers the order of decoding changed: the same files, the same session's kind, reversed.
  std::size_t changed = 0, total = 0;
  auto answer = [](const Heard& h) { return isAccepted(h) ? h.text : std::string(); };
  for (auto* set : {&heardWords, &heardCommands})
    for (std::size_t i = 0; i < set->front().size(); ++i, ++total)
      changed += answer((*set)[0][i]) != answer((*set)[5][i]);
  std::printf("  answers the reverse order changed: %zu of %zu\n", changed, total);
  return true;
}

bool printReport(const ReportRequest& q) {
  // pocketsphinx's figures with its filler loop, then with its phone loop; its forced choice in
  // (a)'s labels and on the best-path lines.
  std::printf("figure%*s recognizer%s\n", 49, "", q.pocketsphinx ? "         pocketsphinx       pocketsphinx" : "");
  if (q.pocketsphinx) std::printf("%*s filler loop        phone loop\n", 74, "");
  // The sets as they were spoken, then the same through the narrow band when given.
  struct Band {
    const char* name;
    std::string corpus, real;
  };
  std::vector<Band> bands = {{"full band", q.corpus, q.real}};
  if (q.pocketsphinx) {
    std::vector<ManifestRow> rows;
    std::string error;
    if (!readManifest(q.corpus, &rows, &error)) return fail(error);
    if (!choosePhoneLoop(q.corpus, rows)) return false;
  }
  if (!q.narrowCorpus.empty() || !q.narrowReal.empty()) bands.push_back({"narrow band", q.narrowCorpus, q.narrowReal});
  for (const Band& band : bands) {
    if (bands.size() > 1) std::printf("%s:\n", band.name);
    ReportRequest at = q;
    at.real = band.real;
    if (!at.real.empty() && !realFigures(at)) return false;
    std::vector<ManifestRow> rows;
    std::string error;
    if (!band.corpus.empty() && !readManifest(band.corpus, &rows, &error)) return fail(error);
    if (!q.source.empty()) continue;
    for (const auto& [synth, dir] : q.leftOut) {
      Rows picked;
      Selection s;
      s.synth = synth;
      for (const auto& r : rows)
        if (selected(r, s)) picked.push_back(&r);
      if (!commandFigures("(c) " + synth + " left out", dir, picked, q.pocketsphinx)) return false;
    }
    if (!band.corpus.empty()) {
      Rows picked;
      for (const auto& r : rows)
        if (selected(r, Selection{}) && (r.kind == "command" || r.kind == "oov")) picked.push_back(&r);
      if (!commandFigures("(d) held-out espeak-ng voices", q.data, picked, q.pocketsphinx)) return false;
    }
  }
  return true;
}

}  // namespace recogeval
