// The shared fixture of the pronunciation rule tests: drawing words with phones, morphs and syllables,
// drawing raw input text, and reading the chart back in one line.
#include "pronunciation_fixture.h"

#include <sstream>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/pronunciation/pronunciation.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/chart_text.h"
#include "miravel/tts/runtime/lfile.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {
namespace {

std::string valueText(RuleProgram& p, int s, const TokenNode* t, int f) {
  const StreamDesc& sd = p.stream(s);
  return formatFieldValue(sd.fields[f], fieldGet(sd, f, t->record));
}

// Runs chart edits inside a frame of their own, as the rules make them.
template <class F>
void edit(RuleProgram& p, F&& f) {
  // ASSERT_EQ returns from edit alone, so after a failed edit the caller records the failure and
  // goes on with its remaining edits.
  ASSERT_EQ(runProcedure(p, [&](RuleFrame&) { return f() ? kProcSuccess : kProcFailure; }), kProcSuccess);
}

}  // namespace

// The base fixture is set up first, because the rules are installed on top of what it prepares.
void PronunciationFixture::SetUp() {
  ProgramFixture::SetUp();
  installPronunciationRules();
}

// Word ends are copied into words_ before any phones are given, since givePhones finds its word
// through them. Layouts beyond the last word are ignored, and charNode has no nodes to return
// after this kind of drawing.
SentenceChart& PronunciationFixture::draw(std::string_view text, const std::vector<std::string>& layouts) {
  chart = &sentence(text);
  words_.clear();
  chars_.clear();
  for (int i = 0; i < chart->wordCount(); ++i) words_.push_back({chart->wordStart(i), chart->wordEnd(i)});
  for (std::size_t i = 0; i < layouts.size() && i < words_.size(); ++i) givePhones(static_cast<int>(i), layouts[i]);
  return *chart;
}

void PronunciationFixture::givePhones(int w, const std::string& layout) {
  // The layout is read completely before the chart changes. A mark stores the number of phones
  // read so far, which is the index of the phone it stands before: "|root .1 k A t |root .0 b c t"
  // gives morph marks at 0 and 3 and syllable marks at 0 and 3.
  std::vector<std::uint8_t> keys;
  std::vector<std::pair<std::size_t, std::string>> morphMarks, syllableMarks;
  std::istringstream in(layout);
  for (std::string item; in >> item;) {
    if (item[0] == '|') morphMarks.push_back({keys.size(), item.substr(1)});
    else if (item[0] == '.' && item.size() > 1) syllableMarks.push_back({keys.size(), item.substr(1)});
    else {
      const auto* names = keys::kPhoneNames;
      int k = 0;
      while (k < 53 && names[k] != item) ++k;
      // An unknown name ends givePhones here, before its first edit, so the word's chart is left
      // as it was.
      ASSERT_LT(k, 53) << "no phone " << item;
      keys.push_back(static_cast<std::uint8_t>(k));
    }
  }
  // The phones must go in before the morphs and syllables, whose boundaries phoneNode finds by
  // walking over the phone tokens.
  if (!keys.empty())
    edit(p, [&] {
      setSpanFromMarks(p, wordStart(w), wordEnd(w));
      return replaceKeys(p, kStreamPhone, static_cast<int>(keys.size()), keys.data(), 0) == 0;
    });
  // Each mark's piece runs to the next mark of its kind or to the word's end.
  auto pieces = [&](const std::vector<std::pair<std::size_t, std::string>>& marks, int s, auto&& fill) {
    for (std::size_t m = 0; m < marks.size(); ++m) {
      SyncNode* a = phoneNode(w, static_cast<int>(marks[m].first));
      // With marks at 0 and 3, the first piece runs from the node before phone 0 to the node
      // before phone 3, and the second from there to the word's end.
      SyncNode* b = m + 1 < marks.size() ? phoneNode(w, static_cast<int>(marks[m + 1].first)) : words_.at(w).end;
      edit(p, [&] {
        setSpanFromMarks(p, mark(a), mark(b));
        return fill(s, marks[m].second);
      });
    }
  };
  pieces(morphMarks, kStreamMorph, [&](int s, const std::string& what) {
    // Without a colon find gives npos and substr keeps the whole text; "suf:clitic" splits into
    // the key "suf" and the type "clitic".
    std::string key = what.substr(0, what.find(':'));
    ShortCell k(static_cast<std::int16_t>(findValueName(p.stream(s).fields[0], key)));
    if (k.value < 0 || insertValueToken(p, s, k, 0) != 0) return false;
    if (what.find(':') == std::string::npos) return true;
    const FieldDesc& type = p.stream(s).fields[1];
    // The type is set over the same span as the token just inserted, so the insertion has to come
    // first.
    return setEnumFieldInSpan(p, s, 1, findValueName(type, what.substr(what.find(':') + 1)), 0) == 0;
  });
  pieces(syllableMarks, kStreamSyllable, [&](int s, const std::string& what) {
    ShortCell k(static_cast<std::int16_t>(std::stoi(what)));
    return insertValueToken(p, s, k, 0) == 0;
  });
}

// Works in two passes: the characters are first sorted into word and phrase ranges, then those
// ranges are written out in the chart builder's notation and built. A failed assertion on the way
// leaves words_ empty, so wordStart then throws from at().
void PronunciationFixture::drawText(std::string_view text) {
  EXPECT_EQ(ruleResetSentence(p), 1);
  chart = nullptr;
  words_.clear();
  chars_.clear();
  struct Range {
    int from, to;
  };
  std::vector<Range> words, phrases;
  std::vector<int> keys;
  int phraseFrom = 0;
  bool inWord = false, afterGroup = false, inAnnotation = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Positions count the characters that get a token, not those of the text, because "|" gets
    // none: in "ab|c" the c is character 2. Ranges exclude their end.
    const int at = static_cast<int>(keys.size());
    if (c == '|') {
      phrases.push_back({phraseFrom, at});
      phraseFrom = at;
      inWord = false;
      continue;
    }
    const bool punctuation = std::string_view(",.!?;:").find(static_cast<char>(c)) != std::string_view::npos;
    // A "`" that opens no group begins an annotation, which is no word.
    if (c == '`' && !inWord && (i + 1 >= text.size() || text[i + 1] != '[')) inAnnotation = true;
    if (c == ' ') {
      inWord = inAnnotation = false;
    } else if (inAnnotation || (afterGroup && punctuation)) {
      inWord = false;
    } else if (!inWord) {
      words.push_back({at, at + 1});
      inWord = true;
    } else {
      words.back().to = at + 1;
    }
    // After a word's "]" a whole run of punctuation stays outside the words, and the first other
    // character clears the flag. In "`[bIg],x" the group is the word 0 to 6, the comma belongs to
    // none, and x begins a new word at 7.
    afterGroup = (inWord && c == ']') || (afterGroup && punctuation);
    keys.push_back(keys::inpKey(c));
    ASSERT_GT(keys.back(), 0) << "no inp key for " << c;
  }
  phrases.push_back({phraseFrom, static_cast<int>(keys.size())});
  auto name = [](int k) { return "c" + std::to_string(k); };
  // Writes one stream's spans, with "()" wherever a span does not begin at the node where the last
  // one ended. The words of "ab cd" become "^ () c0 1 c2 () c3 2 c5 () $", while adjoining phrases
  // share their node.
  auto line = [&](const std::vector<Range>& spans, auto&& key) {
    std::string out = "^", last = "^";
    for (std::size_t k = 0; k < spans.size(); ++k) {
      if (last != name(spans[k].from)) out += " () " + name(spans[k].from);
      last = name(spans[k].to);
      out += " " + key(k) + " " + last;
    }
    return out + " () $";
  };
  std::string inp = "^ () c0";
  for (std::size_t k = 0; k < keys.size(); ++k) inp += " GAP " + name(static_cast<int>(k) + 1);
  ChartBuilder b(p);
  b.add("inp", inp + " () $")
      .add("word", line(words, [](std::size_t k) { return std::to_string(k + 1); }))
      .add("morph", line(words, [](std::size_t) { return std::string("root"); }))
      .add("inton_phr", line(phrases, [](std::size_t k) { return std::to_string(k + 1); }));
  ASSERT_TRUE(b.build()) << b.error();
  // Every character was built as a GAP token; its record is now initialised again with the
  // character's own key.
  for (std::size_t k = 0; k < keys.size(); ++k)
    chartInitTokenData(p, kStreamInp, b.token("inp", name(static_cast<int>(k)))->record, keys[k]);
  // There is one node more than there are characters, so charNode also accepts the text's length
  // and gives the node after the last character.
  for (std::size_t k = 0; k <= keys.size(); ++k) chars_.push_back(b.node(name(static_cast<int>(k))));
  for (const Range& r : words) words_.push_back({chars_[r.from], chars_[r.to]});
}

void PronunciationFixture::onWord(int i) {
  p.wordStartMark = wordStart(i);
  p.wordEndMark = wordEnd(i);
}

MarkCell PronunciationFixture::wordStart(int i) { return mark(words_.at(i).start); }
MarkCell PronunciationFixture::wordEnd(int i) { return mark(words_.at(i).end); }

SyncNode* PronunciationFixture::phoneNode(int i, int k) {
  SyncNode* n = lastSyncRight(words_.at(i).start, kStreamPhone);
  for (int step = 0; step < k; ++step) {
    TokenNode* t = tokenStartingAt(n, kStreamPhone);
    if (!t) return nullptr;
    n = step + 1 < k ? lastSyncRight(t->end, kStreamPhone) : t->end;
  }
  return n;
}

TokenNode* PronunciationFixture::phoneToken(int i, int k) { return tokenStartingAt(phoneNode(i, k), kStreamPhone); }

SyncNode* PronunciationFixture::charNode(int k) { return chars_.at(k); }

std::string PronunciationFixture::phones(int i, std::string_view field, bool always) {
  const StreamDesc& sd = p.stream(kStreamPhone);
  const int f = field.empty() ? -1 : findField(sd, field);
  std::string out;
  for (TokenNode* t : tokensStartingFrom(words_.at(i).start, words_.at(i).end, kStreamPhone)) {
    if (!out.empty()) out += ' ';
    const std::int32_t key = fieldGet(sd, 0, t->record);
    out += keys::kPhoneNames[key];
    if (f < 0) continue;
    // The predefined value depends on the phone, so the comparison uses a blank record initialised
    // with the same key. A syllabic n thus reads "n(vow)" while an ordinary one reads "n".
    std::uint8_t fresh[kMaxRecordSize] = {};
    chartInitTokenData(p, kStreamPhone, fresh, key);
    if (always || fieldGet(sd, f, t->record) != fieldGet(sd, f, fresh))
      out += "(" + valueText(p, kStreamPhone, t, f) + ")";
  }
  return out;
}

std::string PronunciationFixture::syllables(int i) {
  std::string out;
  const std::vector<TokenNode*> syllables = tokensStartingFrom(words_.at(i).start, words_.at(i).end, kStreamSyllable);
  for (TokenNode* s : syllables) {
    if (!out.empty()) out += ' ';
    out += valueText(p, kStreamSyllable, s, 0) + "[";
    std::string inner;
    for (TokenNode* t : tokensStartingFrom(s->start, s->end, kStreamPhone))
      inner +=
          (inner.empty() ? "" : " ") + std::string(keys::kPhoneNames[fieldGet(p.stream(kStreamPhone), 0, t->record)]);
    out += inner + "]";
  }
  return out;
}

std::string PronunciationFixture::morphs(int i) {
  std::string out;
  const StreamDesc& sd = p.stream(kStreamMorph);
  // Value 0 is undef in both optional fields and is not printed, so a root with only its phones
  // assigned by spr reads "root/spr".
  for (TokenNode* t : tokensStartingFrom(words_.at(i).start, words_.at(i).end, kStreamMorph)) {
    if (!out.empty()) out += ' ';
    out += valueText(p, kStreamMorph, t, 0);
    if (fieldGet(sd, 1, t->record) != 0) out += ":" + valueText(p, kStreamMorph, t, 1);
    if (fieldGet(sd, 2, t->record) != 0) out += "/" + valueText(p, kStreamMorph, t, 2);
  }
  return out;
}

std::string PronunciationFixture::allPhones() {
  std::string out;
  // Walks the whole chart and not the words, so phones outside every word, such as pauses, are
  // listed too.
  for (TokenNode* t : tokensStartingFrom(p.work->chartStart, p.work->chartEnd, kStreamPhone))
    out += (out.empty() ? "" : " ") + std::string(keys::kPhoneNames[fieldGet(p.stream(kStreamPhone), 0, t->record)]);
  return out;
}

std::string PronunciationFixture::sproutText() { return takeSproutText(p); }

// Taking the text also removes it, so a test can call this once to drop earlier output and again
// to read only what was written since. Longer texts arrive in pieces, which are joined by their
// reported length.
std::string takeSproutText(RuleProgram& p) {
  std::string out;
  char buf[256];
  std::int32_t n = 0;
  // The runtime puts a NUL behind the characters it copies: room for one more than it is asked for.
  while (ruleTakeOutputText(p.engineIo->textPair, buf, sizeof buf - 1, &n) == 1 && n > 0)
    out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// Gives -1 when no word token starts there; a field such as stress_level can hold -1 as well, so
// the result alone does not tell the two apart.
std::int32_t PronunciationFixture::wordField(int i, std::string_view field) {
  const StreamDesc& sd = p.stream(kStreamWord);
  TokenNode* w = tokenStartingAt(words_.at(i).start, kStreamWord);
  return w ? fieldGet(sd, findField(sd, field), w->record) : -1;
}

// The field's own description parses the value, so names and numbers are both given as text. A
// value it cannot parse fails the test before the record is touched.
void PronunciationFixture::setWordField(int i, std::string_view field, std::string_view value) {
  const StreamDesc& sd = p.stream(kStreamWord);
  const int f = findField(sd, field);
  std::int32_t v = 0;
  ASSERT_TRUE(parseFieldValue(sd.fields[f], value, v)) << value;
  fieldSet(sd, f, tokenStartingAt(words_.at(i).start, kStreamWord)->record, v);
}

// Phone k must already exist, as its record is written directly; call this after draw or
// givePhones, because new phones begin with their predefined values.
void PronunciationFixture::setPhoneField(int i, int k, std::string_view field, std::string_view value) {
  const StreamDesc& sd = p.stream(kStreamPhone);
  const int f = findField(sd, field);
  std::int32_t v = 0;
  ASSERT_TRUE(parseFieldValue(sd.fields[f], value, v)) << value;
  fieldSet(sd, f, phoneToken(i, k)->record, v);
}

}  // namespace miravel::tts::test
