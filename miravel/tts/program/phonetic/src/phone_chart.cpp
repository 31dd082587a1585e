// Reading the chart around a phone for the phonetic rules.
#include "phone_chart.h"

#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::phones {

std::int32_t Phone::field(int f) const { return t_ ? fieldGet(p_->stream(kStreamPhone), f, t_->record) : -1; }

bool Phone::isAny(std::initializer_list<std::int32_t> ks) const {
  for (std::int32_t k : ks)
    if (is(k)) return true;
  return false;
}

bool Phone::isVowel() const { return t_ && field(kClass) == names::value<"phone", "class", "vow">; }
bool Phone::isConsonant() const { return t_ && field(kClass) == names::value<"phone", "class", "con">; }
bool Phone::voiced() const { return t_ && field(kVoicing) == names::value<"phone", "voicing", "voic">; }
bool Phone::sonorant() const { return t_ && field(kSonority) == names::value<"phone", "sonority", "son">; }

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
  for (SyncNode* n = onStream(from, kStreamPhone, true); n && n != end;) {
    ChartNode* link = n->fwd[kStreamPhone];
    if (!link) break;
    n = link->isSync ? asSync(link) : asToken(link)->end;
    if (!link->isSync) out.push_back(asToken(link));
    if (boundary >= 0 && !out.empty() && n->takesPart(boundary)) break;
  }
  return out;
}

namespace {

// The node of the phone stream on the given side of n when the stretch of the phone stream around n holds
// no token; null when n lies inside a phone token.
SyncNode* phoneNodeBeside(SyncNode* n, bool right) {
  if (!n) return nullptr;
  if (n->takesPart(kStreamPhone)) return n;
  SyncNode* l = onStream(n, kStreamPhone, false);
  if (!l || !l->fwd[kStreamPhone] || !l->fwd[kStreamPhone]->isSync) return nullptr;
  return right ? asSync(l->fwd[kStreamPhone]) : l;
}

}  // namespace

SyncNode* placeFirst(SyncNode* n) {
  SyncNode* m = phoneNodeBeside(n, false);
  return m ? lastSyncLeft(m, kStreamPhone) : n;
}

SyncNode* placeLast(SyncNode* n) {
  SyncNode* m = phoneNodeBeside(n, true);
  return m ? lastSyncRight(m, kStreamPhone) : n;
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

bool boundaryAt(SyncNode* n, int s) { return n && boundaryInChain(placeFirst(n), placeLast(n), s); }

bool boundaryBetween(const Phone& a, const Phone& b, int s) { return a && b && boundaryInChain(a.end(), b.start(), s); }

bool samePlace(SyncNode* a, SyncNode* b) {
  if (!a || !b) return false;
  SyncNode* last = placeLast(a);
  for (SyncNode* x = placeFirst(a); x; x = x->chainNext) {
    if (x == b) return true;
    if (x == last) break;
  }
  return false;
}

std::int32_t msBetween(RuleProgram& p, const MarkCell& a, const MarkCell& b) {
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
  chartInitial = cur && samePlace(at(p, p.chartStartMark), cur.start());
  level = p.wordStressLevel.value;
  negative = level < p.stressFloor.value;
  key = p.syllableStress.value;
  weak = p.unstressedSyllable.value == 1;
}

bool Around::sameSyllable(const Phone& a, const Phone& b) const {
  return a && b && !boundaryBetween(a, b, kStreamSyllable);
}

bool Around::sameWord(const Phone& a, const Phone& b) const { return a && b && !boundaryBetween(a, b, kStreamWord); }

void setMark(RuleProgram& p, MarkCell& m, SyncNode* n) { assignMark(p, m, markOn(p, n)); }

MarkCell markOn(const RuleProgram& p, SyncNode* n) {
  MarkCell m;
  setMarkNode(p, m, n);
  return m;
}

std::int32_t voiceField(const RuleProgram& p, const RecordCell& voice, int field) {
  return fieldGet(p.stream(kStreamKlatt), field, voice.rec);
}

void setVoiceField(RuleProgram& p, RecordCell& voice, int field, std::int32_t value) {
  fieldSet(p.stream(kStreamKlatt), field, voice.rec, value);
}

}  // namespace miravel::tts::phones
