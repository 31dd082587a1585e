// Decoding utterances through the recognizer's public interface as the player does it: an engine
// with its task, the recognition context with the command vocabulary, samples queued unasked
// (audio mode 1) in capture-buffer chunks, and the result (or none) of each utterance, with the
// costs its rejection was decided on (read from the engine's decoder, which the interface does
// not show). Also the corpus manifest that the evaluation reads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace recogeval {

using Bytes = std::vector<std::uint8_t>;

struct Heard {
  bool result = false;    // a result callback came
  bool rejected = false;  // and it said the phrase was rejected
  std::string text;       // the phrase's text
  std::int32_t code = 0;  // its first annotation (the command code)
  // What decided the rejection, when a result came: the cost of the search's best state at the
  // utterance's end, the garbage loop's lowest cost / 100 (the threshold's base) and the factor
  // the threshold was made with. The result is accepted when best <= base x factor + factor / 2.
  std::uint32_t best = 0, base = 0, factor = 0;
};

// Whether a result with these costs is accepted at another rejection factor (the decoder's rule).
bool acceptedAt(const Heard& heard, std::uint32_t factor);
// The factor from which the result would be accepted, as text ("-" without a result or its costs).
std::string criticalFactor(const Heard& heard);

// One recognition session on engine 0 (one at a time in a process).
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // "engdata.bin" and "vocabs.bin" collections (kept in memory while the session lives). False
  // with a message naming the call that failed.
  bool open(const Bytes& engdata, const Bytes& vocabs, std::string* error);
  // Adds names to extension list 1000 with their recognizer phones and commits them; `language` is
  // the first letter of the acoustic model's name, as baseform records carry it.
  bool addNames(const std::vector<std::pair<std::string, std::string>>& names, char language, std::string* error);
  // Adds names with their baseform records (as createBaseform makes them) and commits them.
  bool addRecords(const std::vector<std::pair<std::string, Bytes>>& records, std::string* error);
  // Listens to the samples (16-bit mono at the front end's rate, sampleRate) and answers what was heard.
  Heard decode(const std::vector<std::int16_t>& samples);

  struct State;

 private:
  void rejectionCosts(Heard* h) const;
  std::unique_ptr<State> s_;
};

struct ManifestRow {
  std::string file, text, voice, noise, split, kind;
  std::int32_t code = 0;
  // The synthesizer that said it and the channel it went through (empty in older manifests).
  std::string synth, channel;
  long first = -1;  // the speech's first sample (-1 in older manifests)
};
// The sample rate of the front end of an "engdata.bin" collection (0 when it cannot be read): the
// microphone's rate, at which a session hears its samples.
std::uint32_t sampleRate(const Bytes& engdata);

// A "vocabs.bin" collection for the model of `engdata` whose one phrase is extension list 1000
// alone: a name said by itself, recognised among the names added to the list. The
// network's states carry the model's own duration costs. False with a message when the model's
// acoustic-model block cannot be read.
bool nameListSet(const Bytes& engdata, Bytes* vocabs, std::string* error);

// DIR's "engdata.bin" and "vocabs.bin", the two collections a session opens; false with a
// message naming the file that cannot be read.
bool readModel(const std::string& dir, Bytes* engdata, Bytes* vocabs, std::string* error);

// Reads CORPUS/manifest.tsv; false with a message.
bool readManifest(const std::string& corpus, std::vector<ManifestRow>* out, std::string* error);

// A lexicon file (CORPUS/lexicon.txt, miravel/app/data/lexicon.txt): each word with its recognizer
// phones, blank-separated; lines starting with '#' are comments. Empty when the file cannot be read.
std::map<std::string, std::string> readLexicon(const std::string& path);

// Which utterances an evaluation decodes: those of one split (the held-out voices: "test"), or,
// with `synth` set, every utterance of that synthesizer whatever its split (for a model trained
// without its voices): its commands said alone and its outside words ("load"/"open" + a song need
// the songs in list 1000, and song words said alone are words training heard from other voices).
// "load NAME" utterances only with `names`.
struct Selection {
  std::string split = "test", synth;
  bool names = false;
};
bool selected(const ManifestRow& row, const Selection& s);

// Figures of decoded utterances: commands heard as their command, outside words turned down,
// "load" + name heard as a phrase of its code with the name (the player loads the song of either).
struct Figures {
  std::size_t commands = 0, commandsRight = 0, oov = 0, oovRejected = 0, names = 0, namesRight = 0;
  double commandShare() const { return commands ? double(commandsRight) / double(commands) : 0; }
  double oovShare() const { return oov ? double(oovRejected) / double(oov) : 0; }
  double nameShare() const { return names ? double(namesRight) / double(names) : 0; }
};
// Counts one utterance; answers whether it was heard as it should be. Outside words ("oov") and
// song words said alone ("word") count as outside words.
bool score(const ManifestRow& row, const Heard& heard, Figures* f);

// What a rejection gives whose threshold moves with each group of utterances (with a voice, or a
// voice in one noise), as a score made independent of the voice at best would: each group judged
// at the factor (100 to 200) whose weaker figure against its goal (shares, e.g. 0.9) is best for
// that group, chosen in hindsight, the groups' counts added up.
using Decoded = std::pair<const ManifestRow*, Heard>;
Figures hindsight(const std::vector<Decoded>& decoded, std::string (*group)(const ManifestRow&), double commandGoal,
                  double oovGoal);

}  // namespace recogeval
