// The trained recognizer data's bytes, generated at build time from the files in miravel/app/data.
#include "trained_data.h"

namespace miravel::app::demo {
namespace {

const unsigned char kEngdata[] = {
#include "engdata_bin.inc"
};
const unsigned char kVocabs[] = {
#include "vocabs_bin.inc"
};
const unsigned char kPrompts[] = {
#include "audprmts_bin.inc"
};

}  // namespace

DataFile TrainedEngdata() { return {kEngdata, sizeof kEngdata}; }
DataFile TrainedVocabs() { return {kVocabs, sizeof kVocabs}; }
DataFile TrainedPrompts() { return {kPrompts, sizeof kPrompts}; }

}  // namespace miravel::app::demo
