// recog-train's last stage: the trained states written as the player's recognizer data.
#pragma once

#include "tools/recog-train/corpus.h"
#include "tools/recog-train/options.h"
#include "tools/recog-train/training.h"

namespace recogtrain {

// The labeler, the rank costs, the states' costs, the detector, the decoder and the command
// vocabulary into OUTDIR's three collections; false when one cannot be written.
bool writeData(const Options& o, Corpus& c, Trained& t);

}  // namespace recogtrain
