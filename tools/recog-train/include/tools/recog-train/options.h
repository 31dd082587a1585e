// recog-train's options: what the command line sets, with the defaults the player's data were made with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/recog-train/labeler_tree.h"

namespace recogtrain {

struct Options {
  // The corpus (with `vocabularyOnly`, the folder of the data written before) and the output folder.
  std::string corpus, outdir;
  // The command grammar's file (empty: the player's own, miravel/recognizer/toneset/data/commands.grammar).
  std::string grammar;
  // --vocabulary: no training, only OUTDIR/vocabs.bin written again from the data in `corpus`
  // (rewriteVocabulary); no other option but --grammar goes with it.
  bool vocabularyOnly = false;
  int iterations = 12, mixtureIterations = 2;
  std::uint32_t factor = 118, garbagePenalty = 0, frameCost = 3000, silenceCost = 0, beam = 50000;
  std::size_t limit = SIZE_MAX, mixtures = 48, detectorCentres = 6;
  double meanRate = 0.99;
  // The share of the states' duration costs that the class costs keep (the garbage loop's and
  // song names'); the command network keeps them whole.
  double classDurations = 1;
  bool scaledDetector = false, speechRanks = false, ownVariances = false;
  unsigned threads = 2;
  LabelerShape shape{128, 8, 250, 350};
  std::string leaveOut;
  // With a pocketsphinx model: its folder, our cepstra's units against its features, the vectors
  // drawn from each of its states to align the corpus, and the densities of each stream whose
  // combinations make a state's Gaussians.
  std::string sphinxDir;
  double gain = 16;
  std::size_t draws = 3000, top = 6;
  bool withCorpus = false;  // the corpus's own trained Gaussians beside the model's
  // People's recordings trained on beside the corpus (their training speakers' words), each heard
  // this many times.
  std::string real;
  std::size_t realCopies = 1;
  // Further hearings of every training line (the corpus's, people's and their narrow-band copies'),
  // each at another level and lead-in (levelDraw); people's copies past the first are such hearings too.
  std::size_t levels = 0;
  // People's and dialogue lines whose alignment scores lie more than this many median distances
  // below their source's median are dropped (0: none is).
  double mismatch = 0;
  // Acted dialogue (recog-corpus --dialogue): its training lines, each heard this many times, with
  // an optional short pause between two words.
  std::string dialogue;
  std::size_t dialogueCopies = 1;
  bool pauses = false;
  // The corpus and the people's recordings through the narrow band (recog-corpus --narrow-band),
  // trained on beside them as they are.
  std::string narrowCorpus, narrowReal;
  // The filter bank's first and last centre in Hz (0: the front end's own, 100 and 5000).
  double lowHz = 0, highHz = 0;
  // --variant "NAME OPTION VALUE...": the same training written again into OUTDIR/NAME with other
  // costs (see variantOf), so that settings of the written data are compared on one alignment.
  std::vector<std::string> variants;
};

// The options of a command line (without the program's name); false when it does not name the
// corpus (or data) and the output folder, an option lacks its value, or one goes with --vocabulary
// that training alone reads; a value that is not what its option takes is said in *problem.
bool parseOptions(const std::vector<std::string>& args, Options* out, std::string* problem = nullptr);

// The options of the variant `line` ("NAME OPTION VALUE...") of `base`: base's, written into
// base.outdir/NAME, with the costs it names (only --frame-cost, --silence-cost, --class-durations,
// --garbage-penalty and --factor, which training does not read). False for a NAME that is not a plain
// folder name, another option or a missing value.
bool variantOf(const Options& base, const std::string& line, Options* out);

// The command line's form, for the usage message.
extern const char* const kUsage;

}  // namespace recogtrain
