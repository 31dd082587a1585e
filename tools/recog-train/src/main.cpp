// recog-train: trains the player's recognizer data on a spoken corpus (tools/recog-corpus).
//
//   recog-train CORPUS OUTDIR [--iterations N] [--mixture-iterations N] [--mixtures M] [--threads T]
//               [--mean-rate R] [--own-variances] [--factor F] [--frame-cost C] [--garbage-penalty P]
//               [--silence-cost S] [--speech-ranks] [--scaled-detector] [--detector-centres K] [--limit N]
//               [--clusters K] [--groups N] [--nodes G] [--leaves L] [--beam B] [--leave-out SYNTH]
//               [--sphinx-model DIR] [--gain G] [--draws N] [--sphinx-top K] [--with-corpus]
//               [--real DIR] [--real-copies N] [--class-durations S] [--narrow-corpus DIR]
//               [--narrow-real DIR] [--low-hz F] [--high-hz F] [--levels N] [--mismatch Z] [--dialogue DIR]
//               [--dialogue-copies N] [--pauses] [--grammar FILE] [--variant "NAME OPTION VALUE..."]...
//   recog-train --vocabulary DATA OUTDIR [--grammar FILE]
//
// Reads CORPUS/manifest.tsv and CORPUS/lexicon.txt and trains on the utterances of the "train"
// split but its outside words (kind "oov", on which the rejection factor is judged), and with
// --leave-out none of a synthesizer's (the manifest's "synth" column; several: comma-separated),
// so that its voices can judge how the model hears a synthesizer it never trained on. Their feature vectors come from
// the engine's own front end and normaliser; each phone of the US-English phone mapper (and silence) is three states.
// An utterance's phones are the manifest's "phones" column where it has one (the voice's own pronunciation), else its
// words' from the lexicon. Flat start (the states of an utterance spread evenly over its speech region, silence around
// it), then Viterbi realignment with a diagonal Gaussian a state until the alignment settles, then a few realignments
// with each state's Gaussian mixture. Where the manifest gives the speech's first and last sample (measured before the
// corpus added its noise), the speech region is that, and alignment moves only frames within a few frames of it: the
// rest stay silence, however loud the noise. From the aligned frames come the frame labeler's
// prototypes and tree (up to M Gaussians a state, each with its state's label), the rank-cost table
// (how often a frame's own state ranks at each place, through the engine's own labeler), the
// states' duration costs, the speech detector's models and the normaliser's initial means. The
// command grammar (--grammar FILE; default: the player's own, miravel/recognizer/toneset/data/commands.grammar)
// goes into the vocabulary set with the trained states and their own duration costs. Writes OUTDIR/engdata.bin,
// OUTDIR/vocabs.bin and OUTDIR/audprmts.bin.
//
// --vocabulary writes OUTDIR/vocabs.bin alone again, without a corpus or training, from the data in DATA (the
// player's: miravel/app/data) and the grammar: the same acoustic model and the same costs of each state (DATA's
// engdata.bin's phones and labels, and the costs its vocabs.bin's command network gives them, which the data keep
// nowhere else), the grammar's words and their other pronunciations, by the same writer as training's. With the
// grammar DATA was trained with it gives DATA's vocabs.bin to the byte; so a grammar's change (another
// pronunciation, a phrase) reaches the player without training again, as long as it says no phone the grammar
// before did not (those have no costs in DATA). Data it cannot read, a grammar it cannot read or one with such a
// phone are refused with the reason; OUTDIR may be DATA.
//
// --iterations caps the realignments with one Gaussian a state (default 12); --mixture-iterations
// sets the realignments with the mixtures (default 2); --mixtures sets the Gaussians a state may
// have (default 48); --threads the threads that realign (default 2); --mean-rate the weight with
// which the normaliser's running cepstral means keep their value each frame (default 0.99, about
// a second: the means follow the voice and the channel within an utterance; 1 turns mean
// subtraction off); --own-variances gives each Gaussian its own variances in the
// labeler (default: the pooled variance of each value). --factor sets the decoder's rejection
// factor at level 5 (percent of the garbage loop's cost a result may reach; default 118);
// --frame-cost adds a cost to every rank (default 3000: every path pays it once a frame, so the
// search is unchanged and the rejection compares the costs per frame more than their ratio);
// --garbage-penalty adds a cost to every state change of the garbage loop (and of song names,
// whose states take the same class costs); --silence-cost adds a cost to every frame the command
// network spends in silence; --speech-ranks measures the rank costs on speech frames alone;
// --scaled-detector weighs the detector's values by their inverse variances (default: all but the
// first alike); --detector-centres sets its speech and silence rows (default 6 each); --limit
// trains on the first N training utterances. The labeler's tree: --clusters sets its first-level
// clusters of Gaussians (default 128; 1 is the flat labeler, every Gaussian scored every frame),
// --groups the Gaussians a second-level node groups (default 8; 1: each Gaussian is one), --nodes
// how many second-level nodes of the best clusters a frame scores (default 250) and --leaves how
// many Gaussians of the best nodes give labels (default 350); --beam sets the decoder's beam
// (default 50000).
//
// --sphinx-model takes the states from a pocketsphinx model (DIR: Debian's
// /usr/share/pocketsphinx/model/en-us/en-us) instead of training them: the front end's numbers give
// that model's features (its sample rate, window, band, filter bank and lifted cepstra, our cepstra
// --gain times its own, default 16), so the corpus must be spoken at its rate (recog-corpus --rate
// 16000); each of our phones takes the states of the model's phone that stands for it, each state's
// labeler Gaussians are the combinations of the --sphinx-top (default 6) densities of highest
// weight of each of its streams, with their weights, and its duration costs come from the model's
// transitions. The corpus is aligned to Gaussians drawn from those states (--draws vectors a state,
// default 3000) for the rank costs, the detector and the normaliser's means; our differences'
// factors against the model's are measured on it. --with-corpus trains the corpus's own states
// from that alignment and puts them beside the model's.
//
// --real adds people's recordings (DIR from recog-corpus --real) to the training utterances: the
// words of its training split, with the phones its manifest gives them; the held-out speakers and
// the recordings in other languages are never heard. --real-copies N hears each of them N times,
// so that a few hundred recordings weigh against thousands of synthetic ones. --narrow-corpus and
// --narrow-real add CORPUS's and DIR's copies through the narrow band (recog-corpus --narrow-band;
// the same lines, each heard as often as its full-band line), so that a voice heard through a
// telephone-like band, with nothing above 4 kHz, is one the model knows. --low-hz and --high-hz
// move the filter bank's first and last centre (default 100 and 5000 Hz): within 300 to 3400 Hz no
// channel of it is empty in a narrow band.
//
// --class-durations S keeps S times the states' duration costs in the acoustic model's class costs
// (default 1), which the garbage loop and the song names' networks take; the command network keeps
// them whole. At 0 a name and the garbage loop are matched on the frames' ranks alone, while an
// outside word still pays for bending a command's timing: people, whose timing the training voices
// do not teach, have their names heard at the factor the commands choose.
//
// --levels N hears every training line (the corpus's, people's, the dialogue's and their
// narrow-band copies) N times more, and people's and the dialogue's copies past the first likewise,
// each at a level drawn from -24 to +6 dB around its own, with a lead-in of 0.1 to 1.0 s of its own
// background (the samples before its speech, played back and forth) and after an utterance of
// another drawn level, whose loudest frame sets the energy reference it starts from as the engine
// carries it between utterances: so that no answer depends on how loud or how early a person
// speaks. Each draw comes from a seed of the file and the hearing: the same every training.
// --mismatch Z drops, after the realignments with one Gaussian a state, the hearings of people's
// and dialogue lines (sources "real-..." and "dialogue-...") whose mean aligned score lies more than
// Z median distances below their source's median: lines whose text and audio do not match; how
// many each source lost is printed. --dialogue DIR trains on a folder of sentences in the
// manifest's form too (its training split), each heard --dialogue-copies times (default 1); with
// --pauses each has a short pause between two words (where its phones column marks a word's end
// with "|") that alignment may skip.
//
// --variant "NAME OPTION VALUE..." (as one argument; any number of them) also writes the same trained
// states into OUTDIR/NAME with other costs of the written data: --frame-cost, --silence-cost,
// --class-durations, --garbage-penalty and --factor, which training does not read. Each variant
// then has the same alignment, labeler and rank measurements as OUTDIR's data (the same bytes as a
// training of its own with those options), and takes under a minute where that training aligns
// the whole corpus again (about 40 s against 6 minutes for the player's data).
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "compat/base/hosttext.h"
#include "compat/base/tool.h"
#include "tools/recog-train/corpus.h"
#include "tools/recog-train/options.h"
#include "tools/recog-train/training.h"
#include "tools/recog-train/writing.h"

namespace {

int run(int argc, char** argv) {
  recogtrain::Options o;
  if (std::string problem; !recogtrain::parseOptions(std::vector<std::string>(argv + 1, argv + argc), &o, &problem)) {
    if (!problem.empty()) std::fprintf(stderr, "recog-train: %s\n", orv::base::shownText(problem).c_str());
    std::fprintf(stderr, "%s\n", recogtrain::kUsage);
    return 2;
  }
  if (o.vocabularyOnly) {
    std::string error;
    if (recogtrain::rewriteVocabulary(o, &error)) return 0;
    std::fprintf(stderr, "recog-train: %s\n", orv::base::shownText(error).c_str());
    return 1;
  }
  if (std::string error; !recogtrain::checkGrammar(o, &error)) {
    std::fprintf(stderr, "recog-train: %s\n", orv::base::shownText(error).c_str());
    return 1;
  }
  recogtrain::Corpus corpus = recogtrain::readCorpus(o);
  recogtrain::Trained trained = recogtrain::train(o, corpus);
  if (!recogtrain::writeData(o, corpus, trained)) return 1;
  for (const auto& line : o.variants) {
    recogtrain::Options v;
    recogtrain::variantOf(o, line, &v);  // checked with the command line
    std::error_code error;
    std::filesystem::create_directories(v.outdir, error);
    std::fprintf(stderr, "recog-train: the variant \"%s\" into %s\n", orv::base::shownText(line).c_str(),
                 orv::base::shownText(v.outdir).c_str());
    if (!recogtrain::writeData(v, corpus, trained)) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  orv::base::startTool();
  return orv::base::endTool(run(argc, argv));
}
