// Rule set 4, the homographs whose reading takes a long context: bow, close, lead, live, minute, mobile,
// putting, read, use, wind and wound, each tried in its written order.
#include <string>
#include <vector>

#include "homograph_rules.h"
#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/text.h"
#include "set_chart.h"

namespace miravel::tts::ruletexts {

using namespace sets;

namespace {

bool isCategory(const Word& w, int value) { return w.holdsAnyOf<"category">({value}); }
bool isSubcat(const Word& w, int value) { return w.holdsAnyOf<"subcat">({value}); }
bool isBaseVerb(const Word& w) { return isCategory(w, category<"verb">) && isSubcat(w, subcat<"non">); }

// The next word of wind and wound: past a following "the" (a word of subcat def) when there is one.
Word nextPastArticle(RuleProgram& p) {
  Word next = nextWord(p);
  return isSubcat(next, subcat<"def">) ? next.next() : next;
}

bool isTakeForm(const Word& w) { return w.isAnyOf({"take", "took", "taking", "takes", "taken"}); }

// The node of the intonation-phrase boundary right before the word at n (no other word between), or null.
SyncNode* phraseBoundaryBefore(SyncNode* n) {
  for (SyncNode* at = n; at; at = at->chainPrev) {
    if (at->takesPart(kStreamIntonPhr)) return at;
    if (at != n && at->takesPart(kStreamWord) && at->back[kStreamWord] && !at->back[kStreamWord]->isSync)
      return nullptr;  // a word ends here first
  }
  return nullptr;
}

// The phrase boundary follows the word (no other word before it).
bool phraseBoundaryAfter(const Word& w) { return w.endsPhrase(); }

int typeOfPhraseBefore(RuleProgram& p, SyncNode* boundary) {
  TokenNode* phrase = tokenLeft(boundary, kStreamIntonPhr);
  return phrase ? chart::fieldOrZero(p, phrase, chart::kPhraseType) : -1;
}

// The words of the phrase that ends at the boundary, in text order.
std::vector<Word> wordsOfPhraseBefore(RuleProgram& p, SyncNode* boundary) {
  std::vector<Word> words;
  TokenNode* phrase = tokenLeft(boundary, kStreamIntonPhr);
  if (!phrase) return words;
  for (TokenNode* t : chart::tokensStartingFrom(phrase->start, boundary, kStreamWord))
    words.emplace_back(p, chart::markAt(p, t->start), chart::markAt(p, t->end));
  return words;
}

// The phones written from the match's start to the word's end.
std::string phonesFromMatch(RuleProgram& p) {
  std::string out;
  SyncNode* end = markNode(p, p.matchWordEndMark);
  for (TokenNode* t : chart::tokensStartingFrom(markNode(p, p.matchStartMark), end, kStreamPhone)) {
    if (!out.empty()) out += ' ';
    out += keys::kPhoneNames[chart::keyOrZero(p, t)];
  }
  return out;
}

// The word right before the noun phrase that ends with w: leftwards inside the phrase over determiners,
// quantifiers, other, adjectives, nouns and words the word rules left unclassed. No word when the phrase
// starts within it.
Word beforeNounPhrase(const Word& w) {
  if (w.startsPhrase()) return Word();
  Word b = w.previous();
  if (!b.holdsAnyOf<"category">({category<"det">, category<"quant">, category<"other">, category<"adj">,
                                 category<"noun">, category<"noun_adj">, category<"undef">}))
    return b;
  return beforeNounPhrase(b);
}

// "live" ending its phrase right after a word it cannot agree with as a verb names the recording, as a
// title written without its brackets does (low hum live, morning tone live): a singular noun, a word the
// word rules left unclassed (a name or a rare noun, with no plural ending that would make it a subject), or
// an adjective with no determiner before it (sounds good live; "the poor live" is a plural subject). A
// plural, a pronoun or an uncertain number (fish) may be the subject, and so may a noun phrase after an
// auxiliary (where does your brother live), after a wh word (how the other half live), after a coordinating
// word (Kim and Pat) or after let or make (let the cat live). The word classes give "men" and "women", and their
// compounds, the singular number: a noun ending in men stays a possible subject.
bool namesTheRecording(const Word& word, const Word& before) {
  if (!word.endsPhrase() || !before.exists()) return false;
  const bool singular =
      (isCategory(before, category<"noun">) && before.is<"number", "sg">() && !before.endsWith("men")) ||
      (isCategory(before, category<"undef">) && before.is<"number", "nonapp">());
  const bool adjective = isCategory(before, category<"adj">) && !isCategory(before.previous(), category<"det">);
  if (!singular && !adjective) return false;
  Word head = beforeNounPhrase(before);
  return !head.holdsAnyOf<"category">({category<"aux">, category<"wh">}) && !isSubcat(head, subcat<"coord">) &&
         !head.inList(lists::letMakeWords);
}

void setCategory(RuleProgram& p, int value) { setField(p, chart::kWordCategory, value); }
void setSubcat(RuleProgram& p, int value) { setField(p, chart::kWordSubcat, value); }
void setNumber(RuleProgram& p, int value) { setField(p, chart::kWordNumber, value); }

}  // namespace

int bowRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word before = precedingWord(p), next = nextWord(p);
  if (theWord(p).is<"category", "verb">() || verdictOf(p, wordclass::testPrecedingVerb) == kVerbReading ||
      next.beginsWith("to") || next.beginsWith("down") || isSubcat(before, subcat<"inf">))
    return sayAs(c, *c.alt, category<"verb">);
  if ((before.is("a") && isTakeForm(before.previous())) || before.is("low")) return sayAs(c, *c.alt, category<"noun">);
  if (next.is("low") || next.is("down")) return sayAs(c, *c.alt, category<"verb">);
  return say(c, *c.text);
}

int closeRule(SetCall& c) {
  RuleProgram& p = c.p;
  const Text& near = *c.alt;   // k l o s
  const Text& shut = *c.text;  // k l o z
  Word before = precedingWord(p), next = nextWord(p);
  if (followedBy(p, "er") || followedBy(p, "est") || followedBy(p, "ly") || followedBy(p, "ness") ||
      followedBy(p, " to "))
    return say(c, near);
  if (followedBy(p, "ed") || followedBy(p, "ing") || isSubcat(next, subcat<"of">) || next.isAnyOf({"rank", "ranks"}))
    return say(c, shut);
  if (isSubcat(before, subcat<"indef">) && before.previous().endsWith("to") &&
      (phraseBoundaryAfter(theWord(p)) || isCategory(next, category<"conj">) || isCategory(next, category<"adv">) ||
       isCategory(next, category<"prep">)))
    return say(c, shut);  // to a close
  if (isCategory(before, category<"verb">) || isSubcat(before, subcat<"ing">)) return say(c, near);
  if (next.isAnyOf({"by", "together", "behind", "beside", "friend", "friends", "call", "calls", "quarter", "quarters",
                    "encounter", "encounters"}) ||
      (next.is("at") && next.next().is("hand")))
    return say(c, near);
  return say(c, verdictOf(p, wordclass::testFollowingVerbOrNoun) == kAdjectiveReading ? near : shut);
}

int leadRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word word = theWord(p), before = precedingWord(p);
  Word next = withoutApostropheEnding(p, nextWord(p));
  Word beforeThat = before.previous();
  const std::string rest = restOfWord(p);
  // The readings with the word's fields.
  auto metal = [&] {
    if (say(c, *c.alt) != kProcSuccess) return kProcFailure;
    if (!word.is<"category", "adj">()) {
      setCategory(p, category<"noun">);
      setNumber(p, rest == "s" ? number<"pl"> : number<"sg">);
    }
    return kProcSuccess;
  };
  auto guide = [&] {
    if (say(c, *c.text) != kProcSuccess) return kProcFailure;
    if (!word.is<"category", "noun">()) {
      setCategory(p, category<"verb">);
      if (rest == "s") setNumber(p, number<"sg">);
      else if (matchEndsWord(p) && !isSubcat(before, subcat<"inf">)) setNumber(p, number<"ambig">);
    }
    return kProcSuccess;
  };
  TokenNode* morph = morphAfterMatch(p);
  int morphType = morph ? chart::fieldOrZero(p, morph, chart::kMorphType) : -1;
  if (morphType == names::value<"morph", "type", "ing">) return guide();
  if (morphType == names::value<"morph", "type", "ed">) return metal();
  if (next.inList(lists::leadRoleWords) || before.is("commanding")) return guide();
  if (isSubcat(before, subcat<"def">) &&
      (beforeThat.isAnyOf({"surrender", "play"}) || (isTakeForm(beforeThat) && next.is("in"))))
    return guide();
  if (word.beginsWith("lead-in")) return guide();
  if (word.is<"category", "adj">() || next.inList(lists::leadMetalWords)) return metal();
  if ((!word.is<"category", "noun">() || word.is<"category", "adj">()) &&
      (isCategory(next, category<"det">) || isSubcat(next, subcat<"poss">)))
    return guide();
  if (before.isAnyOf({"heavy", "heavier", "pencil"})) return metal();
  if (!matchStartsWord(p) || !matchEndsWord(p))
    return say(c, *c.text);  // a root inside a longer word (mislead): no field changes
  if ((isSubcat(before, subcat<"def">) || isSubcat(before, subcat<"poss">)) &&
      (beforeThat.beginsWith("follow") || beforeThat.beginsWith("grab") || beforeThat.beginsWith("get") ||
       beforeThat.beginsWith("got") || beforeThat.beginsWith("tak") || beforeThat.beginsWith("took")))
    return say(c, *c.text);
  if (isSubcat(before, subcat<"of">)) return metal();
  if (isSubcat(before, subcat<"than">)) {
    MarkCell a = beforeThat.startMark(), b = beforeThat.endMark();
    if (beforeThat.exists() &&
        (wordclass::testComparativeContext(p, a, b) == kProcSuccess || beforeThat.isAnyOf({"lighter", "more", "less"})))
      return say(c, *c.alt);
  }
  if (word.is<"category", "verb">()) return guide();
  if (word.is<"category", "noun">()) return metal();
  return verdictOf(p, wordclass::testPrecedingVerb) == kNounReading ? metal() : guide();
}

int liveRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word word = theWord(p), before = precedingWord(p), next = nextWord(p);
  const std::string rest = restOfWord(p);
  const Text& alive = *c.alt;   // l Y v
  const Text& dwell = *c.text;  // l I v
  auto withFields = [&](const Text& t) {
    if (say(c, t) != kProcSuccess) return kProcFailure;
    if (!rest.empty() && rest != "s") return kProcSuccess;
    const std::string phones = phonesFromMatch(p);
    if (phones == "l Y v z") {
      setCategory(p, category<"noun">);
      setNumber(p, number<"sg">);
    } else if (phones.rfind("l Y", 0) == 0) {
      setCategory(p, category<"adj">);
      setNumber(p, number<"nonapp">);
    } else if (word.endsWith("s")) {
      setCategory(p, category<"verb">);
      setNumber(p, number<"sg">);
    } else if (!isSubcat(before, subcat<"inf">)) {
      setCategory(p, category<"verb">);
      setNumber(p, number<"ambig">);
    }
    return kProcSuccess;
  };
  // alive: an a right before the match at the start of the word or of a morph.
  SyncNode* a = sets::matchLeft(p, markNode(p, p.matchStartMark), "a");
  if (a && (chart::sameTokenRight(a, markNode(p, p.matchWordStartMark), kStreamInp) ||
            (a->takesPart(kStreamMorph) && tokenRight(a, kStreamMorph) && tokenRight(a, kStreamMorph)->start == a)))
    return withFields(alive);
  if (!matchStartsWord(p)) return withFields(dwell);  // outlive, relive
  if (followedBy(p, "ly") || followedBy(p, "stock") || followedBy(p, "-stock")) return withFields(alive);
  if (rest == "s" && before.isAnyOf({"human", "save", "saves", "saved", "saving"})) return withFields(alive);
  const std::string whole = fromMatchOn(p);
  if (whole != "live" && whole != "lives") return withFields(dwell);
  // In brackets after a title (Low Hum (Live), a song (live version)) it names the recording: the adjective,
  // however the title is written.
  if (before.exists() && sets::matchLeft(p, markNode(p, p.matchWordStartMark), "(")) return withFields(alive);
  const bool atEnd = matchEndsWord(p);
  if (atEnd && (next.beginsWith("bait") || next.beginsWith("concert") || next.beginsWith("coverage")))
    return withFields(alive);
  if (atEnd && before.endsWith("let") && phraseBoundaryAfter(word)) return withFields(dwell);
  if (atEnd && next.is("from")) {
    Word then = next.next();
    TokenNode* first = then.exists() ? tokenRight(then.start(), kStreamInp) : nullptr;
    bool name = first && sets::isUpperLetter(p, first) && sets::isLowerLetter(p, tokenRight(first->end, kStreamInp));
    if (then.beginsWith("the") || name) return say(c, alive);  // live from the studio: no field changes
  }
  if (isSubcat(before, subcat<"be">) || ((isCategory(before, category<"not">) || isCategory(before, category<"adv">)) &&
                                         isSubcat(before.previous(), subcat<"be">)))
    return withFields(alive);
  if (atEnd && withoutApostropheEnding(p, next).inList(lists::animalWords)) return withFields(alive);
  if (atEnd && whole == "live") {
    if (before.is("long") && before.startsPhrase()) return withFields(dwell);  // long live the king
    if (namesTheRecording(word, before)) return withFields(alive);
    // The word alone, as a title or a label is written (Live), names the recording; exclaimed, or taken for
    // a verb by the word rules, it is the verb.
    if (!before.exists() && word.startsPhrase() && word.endsPhrase() && !word.is<"category", "verb">()) {
      const Phrase phrase = Phrase::holding(p, word.start());
      if (!phrase.isType(phraseTypeOf<"!">) && !phrase.isType(phraseTypeOf<"!!">)) return withFields(alive);
    }
  }
  if (word.is<"category", "verb">()) return withFields(dwell);
  if (word.is<"category", "noun">() || word.is<"category", "adj">()) return withFields(alive);
  if (rest == "s") return withFields(verdictOf(p, wordclass::testPrecedingVerb) == kNounReading ? alive : dwell);
  return withFields(verdictOf(p, wordclass::testFollowingVerbOrNoun) == kAdjectiveReading ? alive : dwell);
}

int minuteRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word word = theWord(p), before = precedingWord(p), next = nextWord(p);
  const int tested = verdictOf(p, wordclass::testNounUse);
  const int verdict = [&] {
    if (isSubcat(before, subcat<"very">) && isCategory(before.previous(), category<"dem">) && word.endsPhrase())
      return kNounReading;  // this very minute
    if (tested == kNounReading || tested == kAdjectiveReading) return tested;
    if (next.beginsWith("detail") || next.beginsWith("amount") || next.beginsWith("quantit") ||
        next.beginsWith("size") || next.beginsWith("particle"))
      return kAdjectiveReading;
    if (chart::sameTokenRight(markNode(p, p.matchWordStartMark), markNode(p, p.sentenceStartMark), kStreamInp) &&
        isCategory(next, category<"noun">))
      return kAdjectiveReading;
    return kNounReading;
  }();
  setVerdict(p, verdict);
  if (verdict != kAdjectiveReading) return say(c, *c.text);
  return say(c, p.pronunciationVariant.value == p.alternativeVariant.value ? set4::minuteVariantB : *c.alt);
}

int mobileRule(SetCall& c) {
  RuleProgram& p = c.p;
  if (p.dictLookupLevel.value > 1) {  // a root inside a longer word (automobile)
    Text bare = *c.text;
    bare.pattern = 0;
    return say(c, bare);
  }
  Word next = nextWord(p);
  MarkCell wordStart = p.matchWordStartMark;
  if (text::testCapitalizedWord(p, wordStart) == kProcSuccess || (matchBeginsUpper(p) && next.beginsWith("alabama")))
    setVerdict(p, kNounReading);
  else if (p.pronunciationVariant.value == p.defaultVariant.value)  // under another variant it stays
    setVerdict(p, wordBeginsBeforeMatch(p, "im") || next.beginsWith("phone") || next.beginsWith("telephon") ||
                          !theWord(p).is<"category", "noun">()
                      ? kAdjectiveReading
                      : kNounReading);
  return say(c, p.homographEvidence.value == kAdjectiveReading ? *c.alt : *c.text);
}

int puttingRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word word = theWord(p), before = precedingWord(p), next = nextWord(p);
  const Text& golf = *c.alt;    // p H t I G
  const Text& place = *c.text;  // p U t I G
  const bool noun = word.is<"category", "noun">();
  if (isCategory(before, category<"prep">) && noun && phraseBoundaryAfter(word)) return say(c, golf);
  if (next.exists() && Word(p, p.matchWordStartMark, next.endMark()).inList(203))  // putting green, putting iron
    return say(c, golf);
  MarkCell afterMatch = p.matchEndMark;
  if (noun && (isCategory(next, category<"prep">) || wordclass::testNounPhraseStart(p, afterMatch) == kProcSuccess))
    return say(c, place);
  if (noun && !isCategory(before, category<"prep">) && !word.startsPhrase()) return say(c, golf);
  return say(c, place);
}

namespace {

// The first of the candidates before the word that `trigger` accepts, with at most two words between:
// nearest the word an optional not or adverb, then an optional pronoun, undefined word, noun or not.
template <class Trigger>
bool standsBefore(const Word& nearest, Trigger&& trigger) {
  if (!nearest.exists()) return false;
  if (trigger(nearest)) return true;
  Word w = nearest;
  if (isCategory(w, category<"not">) || isCategory(w, category<"adv">)) {
    w = w.previous();
    if (w.exists() && trigger(w)) return true;
  }
  if (isSubcat(w, subcat<"subj">) || isSubcat(w, subcat<"subj_obj">) || isSubcat(w, subcat<"one">) ||
      isCategory(w, category<"undef">) || isCategory(w, category<"noun">) || isCategory(w, category<"not">)) {
    w = w.previous();
    if (w.exists() && trigger(w)) return true;
  }
  return false;
}

bool isPastAuxiliary(const Word& w) { return isCategory(w, category<"aux">) && w.inList(lists::pastAuxiliaries); }

bool isOtherAuxiliary(const Word& w) { return isCategory(w, category<"aux">) && !w.inList(lists::pastAuxiliaries); }

// Not preceded by a wh word (directly or one word further left) or by "being".
bool freeOfWhAndBeing(const Word& w) {
  Word b1 = w.previous(), b2 = b1.previous();
  return !isCategory(b1, category<"wh">) && !isCategory(b2, category<"wh">) && !b1.is("being");
}

// The phrase before the boundary reads as past: a past participle or a past auxiliary in it.
bool pastBeforeBoundary(RuleProgram& p, SyncNode* boundary) {
  int type = typeOfPhraseBefore(p, boundary);
  if (type != names::value<"inton_phr", "type", ","> && type != names::value<"inton_phr", "type", ";">) return false;
  const std::vector<Word> words = wordsOfPhraseBefore(p, boundary);
  for (auto w = words.rbegin(); w != words.rend(); ++w) {  // leftwards from the boundary
    if (isBaseVerb(*w)) break;
    if (isCategory(*w, category<"verb">) && isSubcat(*w, subcat<"ed">)) return freeOfWhAndBeing(*w);
  }
  for (auto w = words.rbegin(); w != words.rend(); ++w) {
    if (isCategory(*w, category<"verb">)) break;
    if (isPastAuxiliary(*w)) return freeOfWhAndBeing(*w);
  }
  return false;
}

}  // namespace

int readRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word word = theWord(p);
  const Word before = [&] {  // re-read: the word before "re" counts as the word before
    Word b = precedingWord(p);
    return b.is("re") || b.is("pre") ? b.previous() : b;
  }();
  const Text& past = *c.text;    // r E d
  const Text& present = *c.alt;  // r i d
  auto withFields = [&](const Text& t) {
    if (say(c, t) != kProcSuccess) return kProcFailure;
    if (theWord(p).is<"category", "undef">()) setCategory(p, category<"verb">);
    if (theWord(p).is<"category", "verb">() && phonesFromMatch(p).rfind("r E d", 0) == 0) setSubcat(p, subcat<"ed">);
    return kProcSuccess;
  };
  if (!matchEndsWord(p) || word.is<"category", "noun">()) return withFields(present);
  // (3) after to, need, do or a modal, over an optional not or adverb and an optional subject.
  if (standsBefore(before, [&](const Word& w) {
        return isSubcat(w, subcat<"inf">) || w.endsWith("need") || w.endsWith("needs") ||
               ((isSubcat(w, subcat<"does">) || isSubcat(w, subcat<"modal">)) &&
                w.field<"contrac">() != names::value<"word", "contrac", "auxil">);
      }))
    return say(c, present);
  if (before.isAnyOf({"please", "cannot", "let's"}) || before.endsWith("'ll")) return say(c, present);
  // (5) after have or be.
  auto havOrBe = [&](const Word& w) {
    return isCategory(w, category<"aux">) && (isSubcat(w, subcat<"hav">) || isSubcat(w, subcat<"be">));
  };
  int contrac = before.exists() ? before.field<"contrac">() : -1;
  if (havOrBe(before) || contrac == names::value<"word", "contrac", "auxil"> ||
      contrac == names::value<"word", "contrac", "contr"> || standsBefore(before, havOrBe)) {
    const Word you =
        isCategory(before, category<"not">) || isCategory(before, category<"adj">) ? before.previous() : before;
    Word have = you.previous(), modal = have.previous();
    if (you.is("you") && isSubcat(have, subcat<"hav">) &&
        (isSubcat(modal, subcat<"modal">) || isCategory(modal, category<"noun">) || isSubcat(modal, subcat<"subj">)) &&
        !phraseIsQuestion(p))
      return withFields(present);  // would have you read ... (not in a question)
    return withFields(past);
  }
  if (isCategory(before, category<"not">)) return withFields(present);
  int blanks = 0;
  SyncNode* afterBlanks = sets::skipBlanks(p, markNode(p, p.matchEndMark), &blanks);
  if (blanks > 0 && sets::matchRight(p, afterBlanks, "error")) return withFields(present);
  if ((isSubcat(before, subcat<"subj_obj">) && before.previous().inList(lists::letMakeWords)) ||
      isSubcat(before, subcat<"obj">) || matchBeginsUpper(p))
    return withFields(present);
  // (11) right after a phrase boundary, directly or after an adverb or conjunction.
  SyncNode* boundary = phraseBoundaryBefore(markNode(p, p.matchWordStartMark));
  if (!boundary && (isCategory(before, category<"adv">) || isSubcat(before, subcat<"coord">)))
    boundary = phraseBoundaryBefore(before.start());
  if (boundary) return pastBeforeBoundary(p, boundary) ? say(c, past) : withFields(present);
  // (12) leftwards over words that are not verbs to a coordinating word.
  for (Word w = before; w.exists() && !isCategory(w, category<"verb">); w = w.previous()) {
    if (!isSubcat(w, subcat<"coord">)) continue;
    bool base = false, other = false;
    for (Word v = w.previous(); v.exists(); v = v.previous()) {
      base = base || isBaseVerb(v);
      other = other || isOtherAuxiliary(v);
    }
    return withFields(base || other ? present : past);
  }
  // (13) rightwards over words that are not verbs to a coordinating word.
  for (Word w = nextWord(p); w.exists() && !isCategory(w, category<"verb">); w = w.next()) {
    if (!isSubcat(w, subcat<"coord">)) continue;
    for (Word v = w.next(); v.exists(); v = v.next()) {
      if (isCategory(v, category<"aux">)) break;
      if (isBaseVerb(v)) return say(c, present);
    }
    for (Word v = w.next(); v.exists(); v = v.next())
      if (isOtherAuxiliary(v)) return say(c, present);
    return withFields(past);
  }
  return withFields(past);
}

int useRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word word = theWord(p), before = precedingWord(p), next = nextWord(p);
  const Text& verb = *c.text;       // y u z
  const Text& noun = *c.alt;        // y u s
  if (word.is<"subcat", "ed">()) {  // used
    if (!matchStartsWord(p)) return say(c, verb);
    Word w = before;
    while (isCategory(w, category<"adv">) || isCategory(w, category<"not">)) w = w.previous();
    if (isSubcat(w, subcat<"be">) && isSubcat(next, subcat<"inf">)) return say(c, verb);  // is used to make
    return say(c, next.is("to") ? noun : verb);                                           // used to
  }
  TokenNode* morph = morphAfterMatch(p);
  const int kSuffix = names::value<"morph", "name", "suf">;
  const int kPlural = names::value<"morph", "type", "s">;
  bool onlyPlural = morph && chart::keyOrZero(p, morph) == kSuffix &&
                    chart::fieldOrZero(p, morph, chart::kMorphType) == kPlural &&
                    chart::sameTokenRight(morph->end, markNode(p, p.matchWordEndMark), kStreamInp);
  if ((matchEndsWord(p) || onlyPlural) &&
      (word.is<"category", "noun">() || word.is<"category", "adj">() || word.is<"category", "noun_adj">()))
    return say(c, noun);
  if (morph && chart::keyOrZero(p, morph) == kSuffix && chart::fieldOrZero(p, morph, chart::kMorphType) != kPlural) {
    if (followedBy(p, "age")) {  // usage: a noun unless its letters end the text read so far
      if (say(c, noun) != kProcSuccess) return kProcFailure;
      SyncNode* ageEnd = sets::matchRight(p, markNode(p, p.matchEndMark), "age");
      if (!chart::sameTokenRight(ageEnd, markNode(p, p.chunkEndMark), kStreamInp)) setCategory(p, category<"noun">);
      return kProcSuccess;
    }
    // useful, useless: adjectives, so no noun class is set.
    return say(c, followedBy(p, "ful") || followedBy(p, "less") ? noun : verb);
  }
  if (isCategory(next, category<"det">) && !isSubcat(next, subcat<"foreign">) && !isSubcat(next, subcat<"poss">))
    return sayAs(c, verb, category<"verb">);
  bool afterBoundary =
      word.startsPhrase() ||
      ((isCategory(before, category<"det">) || isCategory(before, category<"conj">)) && before.startsPhrase());
  if ((isCategory(next, category<"aux">) || isCategory(next, category<"verb">) || isSubcat(next, subcat<"of">)) &&
      !isSubcat(before, subcat<"inf">) && !isCategory(before, category<"noun">) && afterBoundary)
    return sayAs(c, noun, category<"noun">);
  if (verdictOf(p, wordclass::testPrecedingVerb) == kNounReading) return sayAs(c, noun, category<"noun">);
  return say(c, verb);
}

int windRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word word = theWord(p), before = precedingWord(p), next = nextPastArticle(p);
  const std::string rest = restOfWord(p);
  const Text& air = *c.text;  // w I n d
  const Text& turn = *c.alt;  // w Y n d
  if (word.is<"subcat", "ed">() || rest == "y" || rest == "ier" || rest == "iest" || rest == "swept")
    return say(c, air);
  if (wordBeginsBeforeMatch(p, "un") || wordBeginsBeforeMatch(p, "re")) return say(c, turn);
  if (rest == "ing" || rest == "ings" || rest == "er" || rest == "ers") return say(c, turn);
  if (before.endsWith("up") || before.endsWith("down") || wordBeginsBeforeMatch(p, "up") ||
      wordBeginsBeforeMatch(p, "down"))
    return say(c, air);
  if (before.inList(lists::windContextWords) || next.inList(lists::windContextWords)) return say(c, turn);
  if (word.is<"category", "noun">() || word.is<"category", "adj">()) return say(c, air);
  return say(c, verdictOf(p, wordclass::testPrecedingVerb) == kVerbReading ? turn : air);
}

int woundRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word word = theWord(p), before = precedingWord(p), next = nextPastArticle(p);
  const Text& injury = *c.text;  // w u n d
  const Text& turned = *c.alt;   // w W n d
  if (!matchEndsWord(p)) return say(c, injury);
  if (precededBy(p, "un") || precededBy(p, "re")) return say(c, turned);
  if (word.is<"category", "noun">()) return say(c, injury);
  bool singular = before.exists() && before.field<"number">() == number<"sg">;
  if ((isSubcat(before, subcat<"subj">) && singular && !before.is("i")) ||
      (isCategory(before, category<"noun">) && singular) || isSubcat(before, subcat<"hav">) ||
      isSubcat(before, subcat<"be">) ||
      (isSubcat(before, subcat<"modal">) && before.field<"contrac">() == names::value<"word", "contrac", "auxil">))
    return say(c, turned);
  if (before.inList(lists::windContextWords) || next.inList(lists::windContextWords)) return say(c, turned);
  // wound its (their, his) way: the past of wind, whoever the subject.
  if (next.is("way") || (isSubcat(next, subcat<"poss">) && next.next().is("way"))) return say(c, turned);
  return say(c, injury);
}

}  // namespace miravel::tts::ruletexts
