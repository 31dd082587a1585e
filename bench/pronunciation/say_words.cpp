// say_words: each line of standard input said on its own through the whole English rule program; prints
// the line, a tab, and the phones its words ended with, for the pronunciation yardstick
// (bench/pronunciation/run).
//
//     nation	n e1 S x0 n
//
// A vowel carries the stress value of its syllable (0, 1, 2); a syllabic consonant is written as a vowel
// ("n0"); an h folded into the phone after it is written before that phone; the off-glide the final
// rewrite adds to a diphthong is written "y~" or "w~"; the words of a line that the text rules made
// several of are joined by " | ". A line the program could not say prints "!".
#include <cstdio>
#include <iostream>
#include <string>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/english/english.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/runtime/lfile.h"

using namespace miravel::tts;

namespace {

using chart::fieldOf;

// The phones of the chunk in the order of the phone stream (the order the pronunciation text writes
// them, which need not be the order of their nodes along the chain), as the header says.
std::string chunkPhones(RuleProgram& p) {
  constexpr int kClass = names::field<"phone", "class">;
  constexpr int kAfter = names::field<"phone", "after">;
  std::string out;
  std::int32_t stress = 0;
  SyncNode* n = chart::lastSyncRight(chart::nodeAtOrAfter(p.work->chartStart, kStreamPhone), kStreamPhone);
  while (TokenNode* t = chart::tokenStartingAt(n, kStreamPhone)) {
    n = chart::lastSyncRight(t->end, kStreamPhone);
    const std::int32_t name = fieldOf(p, t, 0);
    if (name == names::value<"phone", "name", "#">) continue;
    if (chart::tokenStartingAt(t->start, kStreamWord) && !out.empty()) out += " |";
    if (TokenNode* s = chart::tokenStartingAt(t->start, kStreamSyllable)) stress = fieldOf(p, s, 0);
    // The h that the syllable rules folded into the phone after it.
    if (fieldOf(p, t, kAfter) == names::value<"phone", "after", "h">) out += " h";
    out += std::string(" ") + names::kPhoneNames[name];
    const std::int32_t cls = fieldOf(p, t, kClass);
    if (cls == names::value<"phone", "class", "vow">) out += std::to_string(stress);
    else if (cls == names::value<"phone", "class", "glide">) out += "~";
  }
  return out.empty() ? out : out.substr(1);
}

}  // namespace

int main() {
  installEnglishRules();
  RuleProgramPtr p(progCreate());
  if (!p || ruleStart(*p, 0, nullptr) != 1 || runProgramSetup(*p) != kProcSuccess) {
    std::fputs("say_words: cannot start the rule program\n", stderr);
    return 1;
  }
  std::string phones;
  p->inspectChunk = [&](RuleProgram& q) {
    std::string chunk = chunkPhones(q);
    if (!chunk.empty()) phones += (phones.empty() ? "" : " | ") + chunk;
  };
  std::string line;
  while (std::getline(std::cin, line)) {
    phones.clear();
    const bool said = ruleSetInputText(p->engineIo->textPair, line.c_str()) == 1 &&
                      processAllInput(*p) == kProcSuccess && !ruleHasError(*p);
    std::printf("%s\t%s\n", line.c_str(), said ? phones.c_str() : "!");
    std::fflush(stdout);  // the caller reads line by line and gives up on a word that takes too long
  }
  runProgramClose(*p);
  return 0;
}
