// The four figures of a model side by side with pocketsphinx's on the same audio: people's
// recordings of words recognised among their set's words (a) and turned down by the command
// grammar (b), the commands and outside words of synthesizers the model never trained on (c), and
// of the held-out espeak-ng voices (d); each also through the narrow band when its copy is given.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace recogeval {

struct ReportRequest {
  std::string corpus;  // the spoken corpus (tools/recog-corpus): its held-out voices give (d)
  std::string data;    // the model measured in (a), (b) and (d)
  std::string real;    // the real-voice set (recog-corpus --real), empty: no (a) and (b)
  // The same sets through the narrow band (recog-corpus --narrow-band), empty: not measured.
  std::string narrowCorpus, narrowReal;
  std::vector<std::pair<std::string, std::string>> leftOut;  // (c): synthesizer, model trained without it
  bool pocketsphinx = false;                                 // also hear the same audio with pocketsphinx
  bool list = false;                                         // one line a real-voice recording
  // One people's source alone (the manifest's "synth" column): its words in (a), every recording
  // in (b) (without pocketsphinx's, which no model changes), no (c) or (d).
  std::string source;
};

// What the level and the lead-in do to one set: its rows (a synthesizer's commands and outside
// words, or a people's source's words as a name list and its outside recordings) decoded as
// recorded, at -12 and +3 dB, with 0.1 and 1.0 s lead-ins of their own background, and as recorded
// in the reverse order.
struct LevelsRequest {
  std::string corpus, data;
  std::string synth;   // a synthesizer's rows of the corpus, whatever their split
  std::string source;  // or a people's source's (the manifest's "synth" column, e.g. "real-warzone")
};

// Prints the figures of each condition, their spread and how many answers the order changed;
// false with a message when the model or corpus cannot be read.
bool printLevels(const LevelsRequest& request);

// From here on SIGINT, SIGTERM and SIGHUP end the run at once and take away what it made: the judge under
// way (pocketsphinx), which ends with its own files, and the lists written for it in TMPDIR.
void endOnSignals();

// Prints the report; false with a message on standard error when a model or corpus cannot be read.
bool printReport(const ReportRequest& request);

}  // namespace recogeval
