// recog-train's last stage: the trained states written as the player's recognizer data.
#pragma once

#include <string>

#include "tools/recog-train/corpus.h"
#include "tools/recog-train/options.h"
#include "tools/recog-train/training.h"

namespace recogtrain {

// Whether o's command grammar (its --grammar file, else the player's own) can be read; false with
// a message naming the file or its line. Training checks it before the hours it takes.
bool checkGrammar(const Options& o, std::string* error);

// The labeler, the rank costs, the states' costs, the detector, the decoder and the command
// vocabulary into OUTDIR's three collections; false when one cannot be written.
bool writeData(const Options& o, const Corpus& c, const Trained& t);

// recog-train --vocabulary: OUTDIR/vocabs.bin written again from the data in o.corpus, with o's
// grammar, by the same writer as training's, over the same acoustic model and the same costs of
// each state: engdata.bin's phones and labels, and the costs vocabs.bin's command network gives
// them (kept nowhere else). With the grammar the data were trained with, the same bytes; another
// one may say only phones that the grammar before said. False with a message: data that cannot be
// read, a grammar that cannot be read or needs a phone whose costs are not known, an OUTDIR that
// cannot be written.
bool rewriteVocabulary(const Options& o, std::string* error);

}  // namespace recogtrain
