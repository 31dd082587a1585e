// The fixture of the phonetic rules' tests: sentences drawn with phones, and the frame's word loop over them.
#include "speech_fixture.h"

#include <cctype>
#include <sstream>

#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/phonetic/phonetic.h"
#include "miravel/tts/program/services/phonetic.h"
#include "miravel/tts/program/setup.h"
#include "miravel/tts/runtime/kit.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {
namespace {

// Takes unsigned char because std::isalnum is undefined for a negative value, which a plain char
// above 127 can have. The apostrophe counts, so "don't" is one word.
bool inWord(unsigned char c) { return std::isalnum(c) || c == '\''; }

std::string cNode(int i) { return "c" + std::to_string(i); }

}  // namespace

// Turns the text into word spans, parses the phone lists, then writes them as three lines of chart
// notation and sets the tokens' fields. A constructor cannot return a failure, so a bad list
// leaves its message in error_ and returns before any line is added; build() then reports it.
Speech::Speech(RuleProgram& p, std::string_view text, const std::vector<std::string>& words,
               const std::vector<std::string>& pauses)
    : p_(p), chart_(p, text) {
  // The words as the sentence chart finds them (its own notation: "|" and "{...}" are no characters).
  int length = 0;
  bool inside = false;
  // Here i walks the raw text while length counts only the characters the chart keeps, so spans
  // are in chart positions: "hello world." gives 0-5 and 6-11. The two continues leave inside
  // alone, so a "|" or "{...}" in mid-word does not split the word.
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '|') continue;
    if (c == '{') {
      i = text.find('}', i);
      continue;
    }
    if (inWord(c) && !inside) wordSpans_.push_back({length, length});
    if (inWord(c)) wordSpans_.back().second = length + 1;
    inside = inWord(c);
    ++length;
  }
  if (wordSpans_.size() != words.size()) {
    error_ = "one phone list per word";
    return;
  }
  words_.resize(words.size());
  for (std::size_t w = 0; w < words.size(); ++w) {
    std::string wordPhones = words[w];
    if (w == 0) {
      // The first key: a digit at the start of an item.
      std::size_t key = std::string::npos;
      // Phones of the first list that stand before its first key belong to no syllable and go to
      // leading_: "x 1 k w a" leaves x there and "1 k w a" for the word. The space test keeps a
      // digit inside an item, as in "A{stress=1}", from passing for a key. With no key at all the
      // list stays whole and parse rejects it.
      for (std::size_t i = 0; i < wordPhones.size() && key == std::string::npos; ++i)
        if (std::isdigit(static_cast<unsigned char>(wordPhones[i])) && (i == 0 || wordPhones[i - 1] == ' ')) key = i;
      if (key != std::string::npos && !parse(wordPhones.substr(0, key), leading_, nullptr, nullptr)) return;
      wordPhones = key == std::string::npos ? wordPhones : wordPhones.substr(key);
    }
    if (!parse(wordPhones, words_[w].phones, &words_[w].syllableStarts, &words_[w].keys)) return;
    if (w < pauses.size() && !parse(pauses[w], words_[w].pauses, nullptr, nullptr)) return;
  }
  // The lines: phones with the pauses after each word, one syllable token per syllable, one voice token
  // from each word to the next.
  std::string phones = "^", syllables = "^", voices = "^";
  // The node the phone line has reached so far. The last leading phone ends on the first word's
  // start node, so x and y before a word at c0 read "^ () lead0 'x' lead1 'y' c0" and no empty
  // stretch follows them.
  std::string last = "^";
  for (std::size_t k = 0; k < leading_.size(); ++k) {
    phones += (k == 0 ? " () lead0 '" : " '") + leading_[k].name + "' " +
              (k + 1 == leading_.size() ? phoneName(0, 0) : "lead" + std::to_string(k + 1));
    last = k + 1 == leading_.size() ? phoneName(0, 0) : "lead" + std::to_string(k + 1);
  }
  // Fills the way to node with an empty stretch "()" when the line is not there yet, then records
  // the new place. Two tokens that meet at one node therefore get nothing between them.
  auto stretchTo = [&](std::string& line, std::string& from, const std::string& node) {
    if (from != node) line += " () " + node;
    from = node;
  };
  std::string lastSyllable = "^", lastVoice = "^";
  for (std::size_t w = 0; w < words_.size(); ++w) {
    const WordLayout& word = words_[w];
    const int n = static_cast<int>(word.phones.size());
    stretchTo(phones, last, phoneName(static_cast<int>(w), 0));
    for (int k = 0; k < n; ++k) {
      phones += " '" + word.phones[k].name + "' " + phoneName(static_cast<int>(w), k + 1);
      last = phoneName(static_cast<int>(w), k + 1);
    }
    // Pauses run on from the last phone's end, and the last of them ends at the next word's start.
    // Without pauses, the next word's stretchTo leaves that part of the phone stream empty.
    for (std::size_t k = 0; k < word.pauses.size(); ++k) {
      phones += " '" + word.pauses[k].name + "' " + pauseName(static_cast<int>(w), static_cast<int>(k) + 1);
      last = pauseName(static_cast<int>(w), static_cast<int>(k) + 1);
    }
    // A syllable ends where the next one starts, the last at the word's last phone: "1 d a 0 t a"
    // has starts 0 and 2 and four phones, so its tokens run 0-2 and 2-4. Pauses lie outside them.
    for (std::size_t k = 0; k < word.syllableStarts.size(); ++k) {
      int to = k + 1 < word.syllableStarts.size() ? word.syllableStarts[k + 1] : n;
      stretchTo(syllables, lastSyllable, phoneName(static_cast<int>(w), word.syllableStarts[k]));
      syllables += " " + std::to_string(word.keys[k]) + " " + phoneName(static_cast<int>(w), to);
      lastSyllable = phoneName(static_cast<int>(w), to);
    }
    stretchTo(voices, lastVoice, cNode(wordSpans_[w].first));
    std::string to = w + 1 < words_.size() ? cNode(wordSpans_[w + 1].first) : "$";
    voices += " 1 " + to;
    lastVoice = to;
  }
  chart_.builder().add("phone", phones + (last == "$" ? "" : " () $"));
  chart_.builder().add("syllable", syllables + " () $");
  // This line needs no closing stretch, since the last word's voice token already runs to "$".
  chart_.builder().add("klatt", voices);
  // Fields are set by the node where a token starts, so phone k goes by name k, and the first
  // pause goes by the node that ends the last phone.
  for (std::size_t k = 0; k < leading_.size(); ++k)
    for (auto& [field, value] : leading_[k].fields)
      chart_.builder().set("phone", "lead" + std::to_string(k), field, value);
  for (std::size_t w = 0; w < words_.size(); ++w) {
    for (std::size_t k = 0; k < words_[w].phones.size(); ++k)
      for (auto& [field, value] : words_[w].phones[k].fields)
        chart_.builder().set("phone", phoneName(static_cast<int>(w), static_cast<int>(k)), field, value);
    for (std::size_t k = 0; k < words_[w].pauses.size(); ++k)
      for (auto& [field, value] : words_[w].pauses[k].fields)
        chart_.builder().set("phone", pauseName(static_cast<int>(w), static_cast<int>(k)), field, value);
  }
}

// Splits a list at white space. An item that starts with a digit is a syllable key and records the
// index of the phone to come: "1 d a 0 t a" gives starts 0, 2 and keys 1, 0. Other items are
// phones with optional fields, which must hold no spaces. Passing null for starts forbids keys, as
// for pauses and leading phones.
bool Speech::parse(const std::string& line, std::vector<Phone>& phones, std::vector<int>* starts,
                   std::vector<int>* keys) {
  std::istringstream in(line);
  std::string item;
  while (in >> item) {
    if (std::isdigit(static_cast<unsigned char>(item[0]))) {
      if (!starts) {
        error_ = "no syllables among pauses: " + line;
        return false;
      }
      starts->push_back(static_cast<int>(phones.size()));
      keys->push_back(std::stoi(item));
      continue;
    }
    Phone ph;
    std::size_t brace = item.find('{');
    ph.name = item.substr(0, brace);
    if (brace != std::string::npos) {
      // The 2 takes off both braces: "#{duration=300}" has 15 characters and its brace at 1, which
      // leaves the 12 of "duration=300".
      std::string list = item.substr(brace + 1, item.size() - brace - 2);
      std::istringstream fields(list);
      std::string pair;
      while (std::getline(fields, pair, ',')) {
        std::size_t eq = pair.find('=');
        ph.fields.push_back({pair.substr(0, eq), pair.substr(eq + 1)});
      }
    }
    phones.push_back(ph);
  }
  // A front other than 0 means that phones came before the first key and would belong to no
  // syllable.
  if (starts && (starts->empty() || starts->front() != 0)) {
    error_ = "a word's phones start with the key of its first syllable: " + line;
    return false;
  }
  return true;
}

// An error from the constructor comes first, so the chart is not built from lines that were never
// added.
bool Speech::build() {
  if (!error_.empty()) return false;
  if (!chart_.build()) {
    error_ = chart_.error();
    return false;
  }
  return true;
}

// Names the boundary before phone k, with k = n for the word's end. The outer boundaries are the
// text's own character nodes, which ties the phones to their word; inner ones get names of their
// own. "dot" with "1 d a t" gives c0, w0p1, w0p2, c3.
std::string Speech::phoneName(int w, int k) const {
  const int n = static_cast<int>(words_.at(w).phones.size());
  if (k == 0) return cNode(wordSpans_.at(w).first);
  if (k == n) return cNode(wordSpans_.at(w).second);
  return "w" + std::to_string(w) + "p" + std::to_string(k);
}

// Boundary 0 is the last phone's end and the last boundary is the next word's start, so neither
// gets a second name. After the last word there is no next start, and the final pause ends at a
// node of its own, such as w1q1.
std::string Speech::pauseName(int w, int k) const {
  if (k == 0) return phoneName(w, static_cast<int>(words_.at(w).phones.size()));
  const int n = static_cast<int>(words_.at(w).pauses.size());
  if (k == n && w + 1 < static_cast<int>(words_.size())) return cNode(wordSpans_.at(w + 1).first);
  return "w" + std::to_string(w) + "q" + std::to_string(k);
}

// An index equal to the number of leading phones gives the node where they end, the first word's
// start.
SyncNode* Speech::leading(int k) const {
  return chart_.builder().node(k == static_cast<int>(leading_.size()) ? phoneName(0, 0) : "lead" + std::to_string(k));
}

SyncNode* Speech::phone(int w, int k) const { return chart_.builder().node(phoneName(w, k)); }
SyncNode* Speech::pause(int w, int k) const { return chart_.builder().node(pauseName(w, k)); }
SyncNode* Speech::syllable(int w, int k) const { return phone(w, words_.at(w).syllableStarts.at(k)); }

void SpeechFixture::SetUp() {
  ProgramFixture::SetUp();
  // A derived fixture may set tracks before calling this, as one does to share the synthesis
  // driver's table. Only a table allocated here is marked as owned, and TearDown frees no other.
  if (!tracks) {
    ASSERT_EQ(paramTrackTableAlloc(&tracks), 0);
    ownTracks_ = true;
  }
  host.tracks = tracks;
  ASSERT_EQ(setupOutputParameters(p, tracks), 0);
  ASSERT_EQ(resetSpeechState(p), kProcSuccess);  // the voice, the speech mode and b5f as set-up leaves them
  installPhoneticRules();
  // The rate as a word of the default voice sets it.
  p.stretchPct.value = p.stretchPctNext.value = 100;
}

void SpeechFixture::TearDown() {
  if (ownTracks_) paramTrackTableFree(&tracks);
}

// Resets the sentence and empties the tracks before drawing, so nothing of an earlier sentence in
// the same test mixes with this one. The edit callback runs between drawing and building, while
// the chart can still be added to. The returned reference holds until the next call replaces
// speech_.
Speech& SpeechFixture::speech(const std::string& text, const std::vector<std::string>& words,
                              const std::vector<std::string>& pauses, const std::function<void(Speech&)>& edit) {
  EXPECT_EQ(ruleResetSentence(p), 1);
  paramTrackClearAll(tracks);
  speech_ = std::make_unique<Speech>(p, text, words, pauses);
  if (edit) edit(*speech_);
  EXPECT_TRUE(speech_->build()) << speech_->error();
  return *speech_;
}

// Needs a sentence from speech() first. It runs once per sentence and not per word, so the times
// set to 0 here carry on from one word to the next. With the anchor at the first word an opening h
// is breathed; a test that puts the null mark there afterwards gets no aspiration.
void SpeechFixture::startChunk() {
  SyncNode* start = p.work->chartStart;
  for (MarkCell* m : {&p.chartStartMark, &p.timeOriginMark}) setMarkNode(p, *m, start);
  setMarkNode(p, p.unitAnchorMark, speech_->chart().wordStart(0));
  for (LongCell* t : {&p.gapStartMs, &p.phoneStartMs, &p.phoneEndMs, &p.tailEndMs, &p.syllableStartMs, &p.syllableEndMs,
                      &p.lastPointTime})
    t->value = 0;
  p.holdMs.value = 10000;
  p.noFinalWordFlag.value = 0;
  p.cascadeFormants.value = 0;
  p.hiatusCarry.value = 0;
}

void SpeechFixture::speakWord(int i) {
  setMarkNode(p, p.wordSpanStartMark, speech_->chart().wordStart(i));
  setMarkNode(p, p.wordSpanEndMark, speech_->chart().wordEnd(i));
  EXPECT_EQ(synthesizeWord(p), kProcSuccess);
  EXPECT_FALSE(ruleHasError(p));
}

// Tests that must change the state between the set-up and a word call startChunk and speakWord
// themselves.
void SpeechFixture::speakAll() {
  startChunk();
  for (int i = 0; i < speech_->chart().wordCount(); ++i) speakWord(i);
}

// Replaces the phone context rule with one that notes the node it was asked about and answers with
// a fixed amplitude. The vector is captured by reference and must outlive the returned double.
ScopedDouble<int(RuleProgram&, MarkCell&)> SpeechFixture::aspirationRules(std::vector<SyncNode*>& asked,
                                                                          std::int16_t amp) {
  return {phonetic::invokePhoneContextD, [&asked, amp](RuleProgram& prog, MarkCell& m) {
            asked.push_back(markNode(prog, m));
            prog.aspirationAmp.value = amp;
            return kProcSuccess;
          }};
}

std::int32_t SpeechFixture::ms(SyncNode* a, SyncNode* b) {
  LongCell sum;
  MarkCell ma = mark(a), mb = mark(b);
  runProcedure(p, [&](RuleFrame&) {
    setSpan(p, ma, mb);
    ruleSumSpanKeys(p, kStreamMs, sum);
    return kProcSuccess;
  });
  return sum.value;
}

// Prints the phones with their lengths and the time between them, as in "a:157 +30 h:3". Time
// before the first phone shows as a leading "+80", a gap of 0 is left out, and time after the last
// phone is not shown.
std::string SpeechFixture::timeline() {
  std::string out;
  const StreamDesc& phone = p.stream(kStreamPhone);
  SyncNode* from = p.work->chartStart;
  kit::forEachToken(p, kStreamPhone, from, nullptr, [&](TokenNode* t) {
    if (std::int32_t gap = ms(from, t->start); gap != 0) out += (out.empty() ? "+" : " +") + std::to_string(gap);
    std::int32_t key = fieldGet(phone, 0, t->record);
    out += (out.empty() ? "" : " ") + std::string(phone.fields[0].valueNames[key]) + ":" +
           std::to_string(ms(t->start, t->end));
    from = t->end;
    return true;
  });
  return out;
}

// Lists the tokens one by one where ms adds them up, so a test can tell one of 25 from a 10 and a
// 15.
std::string SpeechFixture::msTokens(SyncNode* a, SyncNode* b) {
  ms(a, b);  // both on the Ms stream
  std::string out;
  kit::forEachToken(p, kStreamMs, a, b, [&](TokenNode* t) {
    out += (out.empty() ? "" : " ") + std::to_string(fieldGet(p.stream(kStreamMs), 0, t->record));
    return true;
  });
  return out;
}

void SpeechFixture::atPhone(int w, int k) {
  // The token ending where phone k ends (a gap inserted before it does not move its end).
  SyncNode* end = speech_->phone(w, k + 1);
  // Going back from the end finds the phone itself. The node drawn as its start may by now begin a
  // gap inserted before it, which the marks would then take in.
  TokenNode* t = asToken(end->back[kStreamPhone]);
  setMarkNode(p, p.phoneStartMark, t->start);
  setMarkNode(p, p.phoneEndMark, end);
}

// Writes a track's points as time=value pairs in the order they are read. Any result but 1 ends
// the list, and a track without points gives an empty string.
std::string SpeechFixture::points(int track) {
  std::string out;
  std::uint32_t time = 0;
  std::int32_t value = 0;
  while (paramTrackReadPoint(tracks, track, &time, &value) == 1)
    out += (out.empty() ? "" : " ") + std::to_string(time) + "=" + std::to_string(value);
  return out;
}

}  // namespace miravel::tts::test
