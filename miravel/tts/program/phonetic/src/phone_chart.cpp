// Reading the chart around a phone for the phonetic rules.
#include "phone_chart.h"

#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::phones {

// Answers questions about the chart around a phone by first moving a node onto the phone stream
// and then following links from there. A place between two phones can be a chain of several sync
// nodes, so boundary tests search the chain rather than one node. Around gathers these answers for
// the phone between phoneStartMark and phoneEndMark, which must be set before it is built. A
// missing phone is an empty Phone, which callers test before use.
Phone phoneAfter(const RuleProgram& p, SyncNode* n) {
  TokenNode* t = tokenRight(onStream(n, kStreamPhone, true), kStreamPhone);
  return t ? Phone(p, t) : Phone();
}

Phone phoneBefore(const RuleProgram& p, SyncNode* n) {
  TokenNode* t = tokenLeft(onStream(n, kStreamPhone, false), kStreamPhone);
  return t ? Phone(p, t) : Phone();
}

std::vector<TokenNode*> phonesFrom(SyncNode* from, SyncNode* to, int boundary) {
  std::vector<TokenNode*> out;
  SyncNode* end = onStream(to, kStreamPhone, true);
  // Both ends are moved onto the phone stream, because the walk follows only phone links and would
  // never meet an end node lying off it.
  for (SyncNode* n = onStream(from, kStreamPhone, true); n && n != end;) {
    ChartNode* link = n->fwd[kStreamPhone];
    if (!link) break;
    n = link->isSync ? asSync(link) : asToken(link)->end;
    if (!link->isSync) out.push_back(asToken(link));
    // The test waits for the first token, so a boundary at the starting place does not end the
    // walk before it has collected anything.
    if (boundary >= 0 && !out.empty() && n->takesPart(boundary)) break;
  }
  return out;
}

namespace {

// A node of stream s among the chain's nodes from a to b, both included.
bool boundaryInChain(SyncNode* a, SyncNode* b, int s) {
  for (SyncNode* x = a; x; x = x->chainNext) {
    if (x->takesPart(s)) return true;
    if (x == b) break;
  }
  return false;
}

}  // namespace

bool boundaryAt(SyncNode* n, int s) { return n && boundaryInChain(phonePlaceFirst(n), phonePlaceLast(n), s); }

bool boundaryBetween(const Phone& a, const Phone& b, int s) { return a && b && boundaryInChain(a.end(), b.start(), s); }

std::int32_t msBetween(RuleProgram& p, const MarkCell& a, const MarkCell& b) {
  // An unset mark gives 0, the same result as two marks with no time between them, so a caller
  // cannot tell the two cases apart.
  if (!at(p, a) || !at(p, b)) return 0;
  LongCell sum;
  setSpan(p, a, b);
  ruleSumSpanKeys(p, kStreamMs, sum);
  return sum.value;
}

Around::Around(RuleProgram& prog) : p(prog) {
  SyncNode* start = at(p, p.phoneStartMark);
  SyncNode* end = at(p, p.phoneEndMark);
  cur = phoneAfter(p, start);
  // Once cur is emptied, the four neighbours below come out empty as well, since next and prev of
  // an empty phone are empty.
  if (cur && cur.end() != end && end) cur = Phone();  // the marks do not enclose one phone
  prev = phones::prev(p, cur);
  prev2 = phones::prev(p, prev);
  next = phones::next(p, cur);
  next2 = phones::next(p, next);
  wordInitial = boundaryAt(cur.start(), kStreamWord);
  wordFinal = boundaryAt(cur.end(), kStreamWord);
  syllableInitial = boundaryAt(cur.start(), kStreamSyllable);
  syllableFinal = boundaryAt(cur.end(), kStreamSyllable);
  phraseInitial = boundaryAt(cur.start(), kStreamIntonPhr);
  phraseFinal = boundaryAt(cur.end(), kStreamIntonPhr);
  chartInitial = cur && samePhonePlace(at(p, p.chartStartMark), cur.start());
  level = p.wordStressLevel.value;
  negative = level < p.stressFloor.value;
  key = p.syllableStress.value;
  weak = p.unstressedSyllable.value == 1;
}

bool Around::sameSyllable(const Phone& a, const Phone& b) const {
  return a && b && !boundaryBetween(a, b, kStreamSyllable);
}

bool Around::sameWord(const Phone& a, const Phone& b) const { return a && b && !boundaryBetween(a, b, kStreamWord); }

std::int32_t voiceField(const RuleProgram& p, const RecordCell& voice, int field) {
  return fieldGet(p.stream(kStreamKlatt), field, voice.rec);
}

void setVoiceField(RuleProgram& p, RecordCell& voice, int field, std::int32_t value) {
  fieldSet(p.stream(kStreamKlatt), field, voice.rec, value);
}

}  // namespace miravel::tts::phones
