// The words-and-phrases view of the chart.
#include "miravel/tts/program/inspect.h"

#include <cstring>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/chart_text.h"
#include "miravel/tts/runtime/kit.h"

namespace miravel::tts {
namespace {

// Gives one field as " name=value" with the space in front, so that calls can be strung together
// on a line. The name has to be a field of stream s, because the index found goes straight into
// the stream's field table.
std::string field(RuleProgram& p, int s, const TokenNode* t, const char* name) {
  const StreamDesc& sd = p.stream(s);
  int f = findField(sd, name);
  return std::string(" ") + name + "=" + formatFieldValue(sd.fields[f], fieldGet(sd, f, t->record));
}

// Every token of stream s that starts at a sync node from `from` up to (not including) `to`, in chart
// order; the nodes need not take part in s.
template <class Body>
void tokensWithin(SyncNode* from, const SyncNode* to, int s, Body&& body) {
  for (TokenNode* t : chart::tokensStartingFrom(from, to, s)) body(t);
}

std::string letters(RuleProgram& p, SyncNode* from, SyncNode* to) { return inpLetters(p, from, to); }

}  // namespace

std::string wordsDump(RuleProgram& p) {
  std::string out;
  SyncNode* start = p.work->chartStart;
  SyncNode* end = p.work->chartEnd;
  const StreamDesc& morph = p.stream(kStreamMorph);
  kit::forEachToken(p, kStreamWord, start, end, [&](TokenNode* w) {
    out += "word " + std::to_string(fieldGet(p.stream(kStreamWord), 0, w->record)) + " \"" +
           letters(p, w->start, w->end) + "\"";
    for (const char* f : {"category", "subcat", "number", "contrac", "stress_level", "brk_priority", "acc_valu"})
      out += field(p, kStreamWord, w, f);
    out += " morphs=";
    // Tells the first morph from later ones: it puts the comma between morphs, and if it is still
    // false after the walk the word gets "morphs=-".
    bool any = false;
    tokensWithin(w->start, w->end, kStreamMorph, [&](TokenNode* m) {
      out += any ? "," : "";
      out += formatFieldValue(morph.fields[0], fieldGet(morph, 0, m->record));
      // A type of 0 is left out, so a morph prints as name:type"letters" or just name"letters".
      std::int32_t type = fieldGet(morph, 1, m->record);
      if (type != 0) out += ":" + formatFieldValue(morph.fields[1], type);
      out += "\"" + letters(p, m->start, m->end) + "\"";
      any = true;
    });
    out += any ? "\n" : "-\n";
    return true;
  });
  const StreamDesc& phone = p.stream(kStreamPhone);
  const std::int32_t pauseKey = findValueName(phone.fields[0], "#");
  const int duration = findField(phone, "duration");
  kit::forEachToken(p, kStreamIntonPhr, start, end, [&](TokenNode* ph) {
    out += "phrase " + std::to_string(fieldGet(p.stream(kStreamIntonPhr), 0, ph->record));
    for (const char* f : {"type", "nuc_tone", "phr_tone", "bound_tone", "bk_index"})
      out += field(p, kStreamIntonPhr, ph, f);
    // The pause that closes the phrase stands at or after its end, before the next phrase starts.
    SyncNode* next = ph->end;
    // Follows the phrase stream's forward links across sync nodes until one leads to a token, the
    // next phrase, or until the links run out. The phrase's own end may lie before the pause, so
    // it can't serve as the limit.
    while (next && next->fwd[kStreamIntonPhr] && next->fwd[kStreamIntonPhr]->isSync)
      next = asSync(next->fwd[kStreamIntonPhr]);
    std::string pause = "-";
    // With no further phrase the search runs to the chart end. Each pause found replaces the one
    // before, so the last in the stretch is printed, and "-" stays when there is none.
    tokensWithin(ph->start, next && next->fwd[kStreamIntonPhr] ? next : end, kStreamPhone, [&](TokenNode* t) {
      if (fieldGet(phone, 0, t->record) == pauseKey)
        pause = std::to_string(fieldGet(phone, duration, t->record)) + "ms";
    });
    out += " pause=" + pause + "\n";
    return true;
  });
  return out;
}

}  // namespace miravel::tts
