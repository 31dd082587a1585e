// recog-gen: writes a recognizer data collection from a description, or the tone-phone data set
// and utterances spoken in its tones.
//
//   recog-gen DESCRIPTION OUTPUT          (DESCRIPTION "-" reads standard input)
//   recog-gen --tone-set DIR              engdata.bin, vocabs.bin and audprmts.bin of the tone set
//   recog-gen --say "WORDS" OUT.wav       the words of the command grammar, said in tones
//   recog-gen --say-phones "PHONES" OUT.wav   recognizer phones (e.g. "L OW DD"), said in tones
//
// The WAV files are 16-bit mono at 11025 Hz with silence before and after the utterance.
//
// Description lines ('#' starts a comment):
//   collection TYPE                        collection type 1..4 (default 1)
//   engdata MODEL [FRAME [QUEUE]]          the ten engine resource images, blocks 200..209
//   frontend [K]                           after engdata: a real front-end block (K cepstra)
//   speechdetector [D]                     after engdata: a real speech detector (D compared values)
//   normalizer [D]                         after engdata: a real feature normalizer (vector size D)
//   model [PHONES]                         after engdata: an acoustic model of PHONES phones
//                                          (three labels each; default 32)
//   featurestage [D [N]]                   after engdata and model: a frame labeler over D-value
//                                          vectors giving N of the model's labels a frame (14, 8)
//   decoder [N]                            after engdata and model: the recognition decoder for
//                                          N ranked labels a frame (default: the feature stage's)
//   block ID raw                           a block of raw bytes, with lines:
//     u32 N...  |  i16 N...  |  text WORD  |  tone SAMPLES HZ
//   block ID resource TYPE MODEL [CHARSET] a resource image (TYPE e.g. RESDSP), with lines:
//     head BLOCKID SECTIONTYPE             the resource block head (required)
//     u32 N...  |  i16 N...                the block's payload
//   block ID vocabset MODEL [CHARSET]      a vocabulary-set image, with lines:
//     u32 N...                             vocabulary-manager bytes before the table
//     networks [HOMONYMFLAG]               instead of u32 lines: every vocabulary carries a word
//                                          network (words are nodes 2, 3, ...; node 0, a lead-in
//                                          of six states, is the start and node 1 the end)
//     vocab ID [NAME] ... end              a vocabulary, with lines:
//       words W1 W2 ...                    its words ("-": a word without text)
//       homonyms I1 I2 ...                 one homonym group of word indices (node numbers
//                                          with networks)
//       annotations A1 A2 ...              with networks: the words' integer annotations
//                                          ("-": none)
//       extension LISTID                   with networks: an extension list entered from the
//                                          start node and left to the end node
//   end                                    ends a block
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/base/savefile.h"
#include "compat/base/tool.h"
#include "miravel/recognizer/toneset/tone_set.h"
#include "miravel/recognizer/writer/writer.h"

namespace {

bool writeFile(const std::string& path, const miravel::recognizer::writer::Bytes& bytes) {
  std::string why;
  if (orv::base::saveHostFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why))
    return true;
  std::fprintf(stderr, "recog-gen: cannot write %s: %s\n", orv::base::shownText(path).c_str(),
               orv::base::shownText(why).c_str());
  return false;
}

int toneSet(const std::string& dir) {
  const miravel::recognizer::toneset::ToneSet& set = miravel::recognizer::toneset::ToneSet::standard();
  const bool ok = writeFile(dir + "/engdata.bin", set.engdata()) && writeFile(dir + "/vocabs.bin", set.vocabs()) &&
                  writeFile(dir + "/audprmts.bin", set.prompts());
  return ok ? 0 : 1;
}

int say(const std::string& option, const std::string& text, const std::string& out) {
  const miravel::recognizer::toneset::ToneSet& set = miravel::recognizer::toneset::ToneSet::standard();
  std::vector<std::int16_t> samples;
  std::string error;
  const bool ok = option == "--say" ? set.sayWords(text, &samples, &error) : set.sayPhones(text, &samples, &error);
  if (!ok) {
    std::fprintf(stderr, "recog-gen: %s\n", orv::base::shownText(error).c_str());
    return 1;
  }
  return writeFile(out, miravel::recognizer::toneset::waveFile(samples)) ? 0 : 1;
}

}  // namespace

namespace {

int run(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--tone-set" && argc == 3) return toneSet(argv[2]);
  if ((first == "--say" || first == "--say-phones") && argc == 4) return say(first, argv[2], argv[3]);
  if (argc != 3 || first.rfind("--", 0) == 0) {
    std::fprintf(stderr,
                 "usage: recog-gen DESCRIPTION OUTPUT\n"
                 "       recog-gen --tone-set DIR\n"
                 "       recog-gen --say \"WORDS\" OUT.wav\n"
                 "       recog-gen --say-phones \"PHONES\" OUT.wav\n");
    return 2;
  }
  std::string text;
  if (std::string(argv[1]) == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), {});
  } else {
    // Only a regular file: a named pipe nobody writes to would hold the tool up for ever.
    if (std::string why; !orv::base::readGivenFile(argv[1], orv::base::kLargestNamedInput, &text, &why)) {
      std::fprintf(stderr, "recog-gen: cannot read %s\n", orv::base::shownText(why).c_str());
      return 1;
    }
  }
  miravel::recognizer::writer::Bytes out;
  std::string error;
  if (!miravel::recognizer::writer::fromDescription(text, out, error)) {
    std::fprintf(stderr, "recog-gen: %s: %s\n", orv::base::shownText(argv[1]).c_str(),
                 orv::base::shownText(error).c_str());
    return 1;
  }
  return writeFile(argv[2], out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  orv::base::startTool();
  return orv::base::endTool(run(argc, argv));
}
