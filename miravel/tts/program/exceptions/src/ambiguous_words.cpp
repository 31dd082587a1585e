// Rule sets 0 and 1, the listed noun compounds, and rule set 3, the ambiguous words. The partner lists of
// sets 0 and 1 are data (data/modifier_nouns.txt, data/compound_nouns.txt); set 3's rules are code.
#include "miravel/tts/program/exceptions/ambiguous_words.h"

#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"
#include "rule_texts.h"
#include "set_chart.h"
#include "set_words.h"

namespace miravel::tts {

using ruletexts::SetCall;

namespace {

// Looks up a matched word in a rule set and runs the rule it names. In sets 0 and 1 the rule tests
// a partner word against word lists and sets the caller's number variable to 1 for a listed pair;
// in set 3 it chooses the word's category from its neighbours and its place in the phrase. The set
// 3 rules put their choice in the call's word record, and ambiguousWordRuleSet copies it to the
// word once the rule has succeeded. Rules find their word through the program's shared match
// marks, so these must be in place before a rule runs.
template <names::Name F, names::Name V>
constexpr int word = names::value<"word", F, V>;

bool inWords(const std::string& letters, std::span<const std::string_view> words) {
  for (std::string_view w : words)
    if (letters == w) return true;
  return false;
}

// Success only means that the key has a rule. The number variable is written only for a listed
// pair, so a caller has to look at it, not at the return value, to learn whether the pair is a
// compound.
int compound(RuleProgram& p, int set, const ruletexts::RuleTable& table, MarkCell& keyStart, MarkCell& keyEnd,
             MarkCell& partnerStart, MarkCell& partnerEnd, ShortCell& number) {
  return runProcedure(p, [&](RuleFrame&) {
    SetCall c{p, keyStart, keyEnd};
    c.rule = sets::lookupRule(p, set, keyStart, keyEnd);
    if (c.rule == 0) return kProcFailure;
    // The rules of both sets read the partner through the match marks, while the key stays
    // reachable through the call's own start and end.
    assignMark(p, p.matchStartMark, partnerStart);
    assignMark(p, p.matchEndMark, partnerEnd);
    c.number = &number;
    return sets::runRule(c, table);
  });
}

// Set 3's word record is written only when a rule decided it.
void decide(SetCall& c, int category, int subcat = 0, int number = 0) {
  c.word.present = true;
  c.word.category = category;
  c.word.subcat = subcat;
  c.word.number = number;
}

// Built afresh from the match marks on each call, so the result follows the marks if they move.
Word self(RuleProgram& p) { return Word(p, p.matchStartMark, p.matchEndMark); }
Word before(RuleProgram& p) { return sets::wordBefore(p, p.matchStartMark); }
Word after(RuleProgram& p) { return sets::wordAfter(p, p.matchEndMark); }

bool pass(const RuleProgram& p, int n) { return p.analysisPass.value == n; }

// The position right after the word is the phrase end.
bool endsPhrase(RuleProgram& p) {
  // Without a phrase end mark the word itself is asked; with one, the match end and the phrase end
  // must have the same input token to their right.
  if (!markNode(p, p.phraseEndMark)) return self(p).endsPhrase();
  return chart::sameTokenRight(markNode(p, p.matchEndMark), markNode(p, p.phraseEndMark), kStreamInp);
}

template <names::Name V>
bool is(const Word& w) {
  return w.is<"category", V>();
}
template <names::Name V>
bool sub(const Word& w) {
  return w.is<"subcat", V>();
}

// The match is followed by "-" and a letter.
bool beforeHyphenAndLetter(RuleProgram& p) {
  // The node returned lies after the hyphen, so the letter test looks at the first key of the
  // following part.
  SyncNode* n = sets::matchRight(p, markNode(p, p.matchEndMark), "-");
  return n && sets::isLetterKey(sets::keyRight(p, n));
}

// A noun with its number, unless it ends where the text read so far ends.
void makeNoun(RuleProgram& p, const Word& w) {
  if (chart::sameTokenRight(w.end(), markNode(p, p.chunkEndMark), kStreamInp)) return;
  w.set<"category", "noun">();
  MarkCell a = w.startMark(), b = w.endMark();
  wordclass::setWordNumber(p, a, b);
}

// The word class tests take only the program, so the word reaches them through the word marks.
// These marks are not restored and still point at the match afterwards.
int withWordMarks(RuleProgram& p, int (*test)(RuleProgram&)) {
  assignMark(p, p.wordStartMark, p.matchStartMark);
  assignMark(p, p.wordEndMark, p.matchEndMark);
  return test(p);
}

// A negative level is what the context word rules read as unstressed.
void unstressed(RuleProgram& p) { self(p).set<"stress_level">(-1); }

}  // namespace

// The left word is the key and the right word the partner.
int modifierNounRuleSet(RuleProgram& p, MarkCell& leftStart, MarkCell& leftEnd, MarkCell& rightStart,
                        MarkCell& rightEnd, ShortCell& number) {
  return compound(p, 0, ruletexts::kSet0, leftStart, leftEnd, rightStart, rightEnd, number);
}

// The right word is the key here, so the word pairs come in the opposite order to
// modifierNounRuleSet.
int compoundNounRuleSet(RuleProgram& p, MarkCell& rightStart, MarkCell& rightEnd, MarkCell& leftStart,
                        MarkCell& leftEnd, ShortCell& number) {
  return compound(p, 1, ruletexts::kSet1, rightStart, rightEnd, leftStart, leftEnd, number);
}

int ambiguousWordRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    SetCall c{p, start, end};
    if (!sets::matchKey(c, 3)) return kProcFailure;
    // In pass 0 a zero result from the set call ends the work with the word marked as ambiguous.
    // Any other result goes on to the rules, even in pass 0.
    if (pass(p, 0) && self(p).set<"category", "disambigDict">() == 0) return kProcSuccess;
    if (sets::runRule(c, ruletexts::kSet3) != kProcSuccess) return kProcFailure;
    if (!c.word.present) return kProcSuccess;  // left for a later pass
    Word w = self(p);
    w.set<"category">(c.word.category);
    // Zero stands for no choice, so the word keeps the subcat or number it already had.
    if (c.word.subcat != 0) w.set<"subcat">(c.word.subcat);
    if (c.word.number != 0) w.set<"number">(c.word.number);
    return kProcSuccess;
  });
}

namespace ruletexts {

// Set 0: the partner word (the head) in the key's list makes the pair a listed compound.
int partnerRule(SetCall& c) {
  // The rule number is also the index into the word lists, so the lists must stay in rule order.
  // Zero never arrives here, because compound rejects it.
  RuleProgram& p = c.p;
  Word partner(p, p.matchStartMark, p.matchEndMark);
  if (partner.exists() && inWords(partner.letters(), set0::kRuleWords[c.rule])) assignVariable(p, *c.number, 1);
  return kProcSuccess;
}

// Set 1: the partner word (the modifier) in one of the shared domain lists the key belongs to, or else in
// the key's own list.
int headRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word partner(p, p.matchStartMark, p.matchEndMark);
  if (!partner.exists()) return kProcSuccess;
  const std::string key = Word(p, c.start, c.end).letters();
  // Each pair joins a list number to the keys that may use that list. A key in both domain44 and
  // domain52 has its partner looked up in list 44 first, and in list 52 only if that fails.
  const std::pair<int, std::span<const std::string_view>> domains[] = {
      {44, set1::domain44}, {52, set1::domain52}, {48, set1::domain48}, {50, set1::domain50}, {64, set1::domain64}};
  bool listed = false;
  for (const auto& [list, keys] : domains)
    if (!listed && inWords(key, keys)) listed = partner.inList(list);
  if (!listed) listed = inWords(partner.letters(), set1::kRuleWords[c.rule]);
  if (listed) assignVariable(p, *c.number, 1);
  return kProcSuccess;
}

int backRule(SetCall& c) {
  RuleProgram& p = c.p;
  // The preceding verb is tested first, so it gives an adverb even where the context test would
  // have chosen a verb. The undef at the end is a written decision, not a postponement.
  if (is<"verb">(before(p))) decide(c, word<"category", "adv">);
  else if (withWordMarks(p, [](RuleProgram& q) { return wordclass::resolveWordClassByContext(q); }) == kProcSuccess)
    decide(c, word<"category", "verb">);
  else decide(c, word<"category", "undef">);
  return kProcSuccess;
}

int coRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word next = after(p);
  if (!beforeHyphenAndLetter(p)) return decide(c, word<"category", "undef">), kProcSuccess;
  if (is<"verb">(next) || is<"adv">(next)) return decide(c, word<"category", "adv">), kProcSuccess;
  SyncNode* afterHyphen = sets::matchRight(p, markNode(p, p.matchEndMark), "-");
  // Accepts op or ed with an optional s, provided no letter follows. "co-ops" matches op, steps
  // over the s and is accepted; in "co-operate" the e after op rejects it and the later tests
  // decide.
  for (const char* part : {"op", "ed"}) {
    SyncNode* n = sets::matchRight(p, afterHyphen, part);
    if (!n) continue;
    if (sets::keyRight(p, n) == sets::key('s')) n = sets::stepRight(n);
    if (!sets::isLetterKey(sets::keyRight(p, n))) {
      decide(c, word<"category", "adj">);
      makeNoun(p, Word(p, chart::markAt(p, afterHyphen), chart::markAt(p, n)));
      return kProcSuccess;
    }
  }
  if (is<"noun">(next) || is<"adj">(next)) {
    decide(c, word<"category", "adj">);
    // The next word may be an adjective here, and makeNoun then changes it to a noun too.
    makeNoun(p, next);
    return kProcSuccess;
  }
  if (withWordMarks(p, [](RuleProgram& q) { return wordclass::testVerbContext(q); }) == kProcSuccess ||
      wordclass::testDegreeWordBefore(p, p.matchStartMark) == kProcSuccess)
    return decide(c, word<"category", "adj">), kProcSuccess;
  if (sub<"ed">(next) || sub<"ing">(next)) {
    decide(c, word<"category", "adv">);
    next.set<"category", "verb">();
    return kProcSuccess;
  }
  // Pass 1 leaves the word open, so an undef neighbour is given a verb reading only in another
  // pass.
  if (pass(p, 1)) return kProcSuccess;
  if (is<"undef">(next)) {
    MarkCell a = next.startMark(), b = next.endMark();
    if (wordclass::setVerbReading(p, a, b) == kProcSuccess) return decide(c, word<"category", "adv">), kProcSuccess;
  }
  decide(c, word<"category", "undef">);
  return kProcSuccess;
}

int eitherRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word next = after(p);
  Word second = next.next();
  // A following or or nor blocks the adjective reading and leaves the word to the tests below.
  if ((is<"noun">(next) || sub<"one">(next)) && !second.beginsWith("or") && !second.beginsWith("nor"))
    return decide(c, word<"category", "adj">), kProcSuccess;
  if (is<"verb">(next) || is<"aux">(next)) {
    SyncNode* phraseEnd = markNode(p, p.phraseEndMark);
    MarkCell a = next.startMark(), b = next.endMark();
    // Walks from the verb to the phrase end. Reaching the end without a coord word makes this a
    // singular noun, as in "either works"; meeting one first, as in "either works or fails",
    // breaks off and leads to the adverb.
    for (;;) {
      Word w(p, a, b);
      if (!w.exists() || sub<"coord">(w)) break;
      if (phraseEnd ? chart::sameTokenRight(markNode(p, b), phraseEnd, kStreamInp) : w.endsPhrase())
        return decide(c, word<"category", "noun">, 0, word<"number", "sg">), kProcSuccess;
      Word following = w.next();
      a = following.startMark();
      b = following.endMark();
    }
  }
  // In pass 1 an undef neighbour may still get a category, so the choice waits; in other passes
  // the adverb stands.
  if (pass(p, 1) && is<"undef">(next)) return kProcSuccess;
  decide(c, word<"category", "adv">);
  return kProcSuccess;
}

int elseRule(SetCall& c) {
  decide(c, is<"pro2">(before(c.p)) ? word<"category", "adj"> : word<"category", "adv">);
  return kProcSuccess;
}

int enoughRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word prev = before(p), next = after(p);
  // The preceding adjective outranks a following noun: in "good enough reasons" the word becomes
  // an adverb without the noun being looked at.
  if (is<"adj">(prev)) decide(c, word<"category", "adv">);
  else if (is<"noun">(next) || sub<"be">(prev) || is<"not">(prev)) decide(c, word<"category", "adj">);
  else decide(c, word<"category", "adv">);
  return kProcSuccess;
}

int evenRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word prev = before(p), next = after(p);
  Word second = next.next();
  const bool detBefore = is<"det">(prev) && !sub<"foreign">(prev);
  // Covers "even the odds" and "even the score", and an infinitive at the phrase end. It must come
  // before the next test, which would make an adverb of the word before any following word that is
  // not a noun.
  if ((sub<"def">(next) && (second.beginsWith("odds") || second.beginsWith("score"))) ||
      (sub<"inf">(prev) && endsPhrase(p)))
    return decide(c, word<"category", "verb">, 0, word<"number", "ambig">), kProcSuccess;
  if (next.exists() && !is<"noun">(next)) return decide(c, word<"category", "adv">), kProcSuccess;
  if (detBefore && is<"noun">(next) && next.is<"number", "sg">())
    return decide(c, word<"category", "adj">), kProcSuccess;
  if ((sub<"be">(prev) || sub<"obj">(prev)) && endsPhrase(p)) return decide(c, word<"category", "adj">), kProcSuccess;
  for (const char* w : {"money", "steven", "stephen"})
    if (next.beginsWith(w)) return decide(c, word<"category", "adj">), kProcSuccess;
  if (pass(p, 1)) return kProcSuccess;
  if (detBefore && is<"undef">(next) && (!next.endsWith("s") || next.endsWith("ss")))
    return decide(c, word<"category", "adj">), kProcSuccess;
  decide(c, word<"category", "adv">);
  return kProcSuccess;
}

int justRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word prev = before(p), next = after(p);
  if (next.is("cause")) {
    // The neighbour is settled together with this word: after a modal, "cause" becomes a verb,
    // otherwise a singular noun with this word as its adjective.
    if (sub<"modal">(prev)) {
      decide(c, word<"category", "adv">);
      unstressed(p);
      next.set<"category", "verb">();
    } else {
      decide(c, word<"category", "adj">);
      next.set<"category", "noun">();
      next.set<"number", "sg">();
    }
    return kProcSuccess;
  }
  if (is<"det">(next) || is<"verb">(next) || is<"adj">(next) || is<"adv">(next) || is<"pro">(next) ||
      is<"pro2">(next) || is<"dem">(next) || is<"comp">(next) || is<"there">(next) || sub<"proper">(next)) {
    decide(c, word<"category", "adv">);
    unstressed(p);
    return kProcSuccess;
  }
  if (is<"det">(prev) || is<"dem">(prev) || is<"quant">(prev) || is<"wh">(prev) || is<"conj">(prev) ||
      is<"prep">(prev)) {
    Word second = next.next();
    // The second half looks past a coord word, so "a just and fair ruler" gives an adjective
    // although the noun is three words on.
    if (is<"noun">(next) || (sub<"coord">(next) && is<"adj">(second) && is<"noun">(second.next())))
      decide(c, word<"category", "adj">);
    else if (sub<"indef">(prev)) decide(c, word<"category", "adj">);
    else if (sub<"def">(prev)) decide(c, word<"category", "noun">, 0, word<"number", "sg">);
    else if (pass(p, 2)) {
      decide(c, word<"category", "adv">);
      unstressed(p);
    }
    // When no branch above applied, the record is still empty in passes other than 2, which leaves
    // the word undecided.
    return kProcSuccess;
  }
  if (sub<"be">(prev) && (endsPhrase(p) || is<"conj">(next))) return decide(c, word<"category", "adj">), kProcSuccess;
  if (pass(p, 1) && is<"undef">(next)) return kProcSuccess;
  decide(c, word<"category", "adv">);
  unstressed(p);
  return kProcSuccess;
}

int longRule(SetCall& c) {
  Word next = after(c.p);
  if (is<"postpos">(next)) {
    decide(c, word<"category", "adv">);
    next.set<"stress_level">(3);
  } else {
    decide(c, word<"category", "adj">);
  }
  return kProcSuccess;
}

int ownRule(SetCall& c) {
  Word prev = before(c.p);
  // "her" is accepted by its spelling, whatever subcat it carries.
  decide(c, sub<"poss">(prev) || prev.is("her") ? word<"category", "noun_adj"> : word<"category", "verb">);
  return kProcSuccess;
}

int pointRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word prev = before(p), next = after(p);
  // Needs a number on both sides, as in "three point five"; otherwise the word is written as
  // undef.
  bool number = is<"noun">(prev) && sub<"num">(prev) && (sub<"num">(next) || sub<"one">(next));
  decide(c, number ? word<"category", "noun"> : word<"category", "undef">);
  return kProcSuccess;
}

int veryRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word prev = before(p), next = after(p);
  const int very = word<"subcat", "very">;
  if (sub<"def">(prev) && (is<"noun">(next) || sub<"one">(next)))
    return decide(c, word<"category", "adj">, very), kProcSuccess;
  // Only a def word before and an undef word after leave doubt. That case is left open in pass 1
  // and becomes an adverb in another pass.
  if (!(sub<"def">(prev) && is<"undef">(next))) return decide(c, word<"category", "adv">, very), kProcSuccess;
  if (pass(p, 1)) return kProcSuccess;
  decide(c, word<"category", "adv">, very);
  return kProcSuccess;
}

int wellRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word prev = before(p), next = after(p);
  SyncNode* end = markNode(p, p.matchEndMark);
  // With no next word both ends of the tested stretch are the match end.
  bool boundary = phraseBoundaryBetween(end, next.exists() ? next.start() : end);
  if (beforeHyphenAndLetter(p) || is<"verb">(next) || sub<"does">(next)) decide(c, word<"category", "adv">);
  else if (sub<"be">(prev) && boundary) decide(c, word<"category", "adj">);
  else if (is<"aux">(prev) && sub<"modal">(prev)) decide(c, word<"category", "adv">);
  else if (pass(p, 1)) decide(c, word<"category", "adv">);
  else return kProcFailure;
  return kProcSuccess;
}

}  // namespace ruletexts

}  // namespace miravel::tts
