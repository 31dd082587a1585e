// The stress tests' fixture: words with lined-up letters, phones, morphs and syllables.
#include "stress_fixture.h"

#include <sstream>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "miravel/tts/program/pronunciation/pronunciation.h"
#include "miravel/tts/runtime/chart_text.h"
#include "miravel/tts/runtime/lfile.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {
namespace {

// A phone's key is its index in kPhoneNames. The match is case-sensitive, since "E" and "e" are
// different phones. An unknown name gives -1, which drawWords turns into a test failure before the
// key is used.
int phoneKey(const std::string& name) {
  for (int k = 0; k < 53; ++k)
    if (keys::kPhoneNames[k] == name) return k;
  return -1;
}

}  // namespace

void StressFixture::SetUp() {
  ProgramFixture::SetUp();
  installPronunciationRules();
}

// Reads each layout into pieces over letter indices, writes those as one text line per stream,
// builds the chart, then fills in letter and phone keys. In a layout "|root" opens a morph, ".1" a
// syllable with stress 1, and "b=bb" lays phone b over two letters. An ASSERT here leaves only
// this function: the calling test runs on, and with `words` still empty its next onWord or onRoot
// throws from at().
void StressFixture::drawWords(const std::vector<std::string>& layouts) {
  ASSERT_EQ(ruleResetSentence(p), 1);
  words.clear();
  struct Piece {
    int from, to;
    std::string key;
  };
  struct Drawn {
    int from, to;
    std::vector<Piece> morphs, syllables;
  };
  // Positions are indices into this list across all words, so position k is the boundary before
  // letter k and becomes the chart node named "c" plus k.
  std::vector<int> letters;  // inp keys
  std::vector<Piece> phonePieces;
  std::vector<Drawn> drawn;
  std::vector<int> phraseEnds;
  std::vector<std::pair<int, std::string>> morphTypes;
  for (const std::string& layout : layouts) {
    if (layout == "||") {
      phraseEnds.push_back(static_cast<int>(letters.size()) - 1);  // before the blank
      continue;
    }
    // The blank between two words is a letter but lies in no word, morph, syllable or phone.
    // "heart's" covers 0 to 7, the blank is letter 7, and "content" starts at 8.
    if (!letters.empty()) letters.push_back(keys::inpKey(' '));
    Drawn w{static_cast<int>(letters.size()), 0, {}, {}};
    std::istringstream in(layout);
    for (std::string item; in >> item;) {
      const int at = static_cast<int>(letters.size());
      if (item[0] == '|') {
        // "|suf:ing" gives key "suf" and type "ing". A part after a slash keeps the slash in
        // front, which later tells a phonesAssigned value from a type.
        std::string name = item.substr(1), type;
        if (name.find(':') != std::string::npos) {
          type = name.substr(name.find(':') + 1);
          name = name.substr(0, name.find(':'));
        }
        if (name.find('/') != std::string::npos) {
          type = "/" + name.substr(name.find('/') + 1);
          name = name.substr(0, name.find('/'));
        }
        // The end is not known until the next morph opens or the word is over, so it stays 0 until
        // the loop after the items sets it. Syllables are handled the same way.
        w.morphs.push_back({at, 0, name});
        if (!type.empty()) morphTypes.push_back({at, type});
      } else if (item[0] == '.') {
        w.syllables.push_back({at, 0, item.substr(1)});
      } else {
        const std::size_t eq = item.find('=');
        ASSERT_NE(eq, std::string::npos) << item;
        ASSERT_GE(phoneKey(item.substr(0, eq)), 0) << "no phone " << item;
        for (char c : item.substr(eq + 1)) letters.push_back(keys::inpKey(static_cast<unsigned char>(c)));
        phonePieces.push_back({at, static_cast<int>(letters.size()), item.substr(0, eq)});
      }
    }
    w.to = static_cast<int>(letters.size());
    // Morphs and syllables each run up to the next of their kind, the last one to the word's end.
    // In "|root .0 r=r @=a .0 b=bb I=i t=t" the syllables cover 0 to 2 and 2 to 6.
    for (auto* pieces : {&w.morphs, &w.syllables})
      for (std::size_t k = 0; k < pieces->size(); ++k)
        (*pieces)[k].to = k + 1 < pieces->size() ? (*pieces)[k + 1].from : w.to;
    drawn.push_back(w);
  }
  auto name = [](int k) { return "c" + std::to_string(k); };
  // Writes one stream from "^" to "$", with "()" wherever a piece does not start at the node where
  // the one before it ended. The syllables of "rabbit" become "^ () c0 0 c2 0 c6 () $".
  auto line = [&](const std::vector<Piece>& pieces) {
    std::string out = "^", last = "^";
    for (const Piece& piece : pieces) {
      if (last != name(piece.from)) out += " () " + name(piece.from);
      last = name(piece.to);
      out += " " + piece.key + " " + last;
    }
    return out + " () $";
  };
  std::vector<Piece> inp, morphs, syllables, wordPieces, phrases;
  for (int k = 0; k < static_cast<int>(letters.size()); ++k) inp.push_back({k, k + 1, "GAP"});
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    morphs.insert(morphs.end(), drawn[i].morphs.begin(), drawn[i].morphs.end());
    syllables.insert(syllables.end(), drawn[i].syllables.begin(), drawn[i].syllables.end());
    // The word token's key counts from 1, while the index passed to onWord, stress and the other
    // helpers counts from 0.
    wordPieces.push_back({drawn[i].from, drawn[i].to, std::to_string(i + 1)});
  }
  int phraseFrom = 0;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const bool last = i + 1 == drawn.size();
    bool ends = last;
    for (int e : phraseEnds) ends = ends || e == drawn[i].to;
    if (ends) {
      phrases.push_back({phraseFrom, drawn[i].to, std::to_string(phrases.size() + 1)});
      if (!last) phraseFrom = drawn[i + 1].from;
    }
  }
  // Only the copy gets the GAP keys. phonePieces keeps the phone names, which are needed once the
  // tokens exist.
  std::vector<Piece> phones = phonePieces;
  for (Piece& ph : phones) ph.key = "GAP";
  ChartBuilder b(p);
  b.add("inp", line(inp))
      .add("phone", line(phones))
      .add("morph", line(morphs))
      .add("syllable", line(syllables))
      .add("word", line(wordPieces))
      .add("inton_phr", line(phrases));
  for (const auto& [at, type] : morphTypes) {
    if (type[0] == '/') b.set("morph", name(at), "phonesAssigned", type.substr(1));
    else b.set("morph", name(at), "type", type);
  }
  ASSERT_TRUE(b.build()) << b.error();
  // The inp tokens were built as GAP and take their real letter here. Capitals are passed on as
  // drawn, which the letter-case tests for "August" rely on.
  for (int k = 0; k < static_cast<int>(letters.size()); ++k)
    chartInitTokenData(p, kStreamInp, b.token("inp", name(k))->record, letters[static_cast<std::size_t>(k)]);
  for (const Piece& ph : phonePieces)
    chartInitTokenData(p, kStreamPhone, b.token("phone", name(ph.from))->record, phoneKey(ph.key));
  int vowels = 0;
  for (const Drawn& w : drawn) {
    DrawnWord out{b.node(name(w.from)), b.node(name(w.to)), {}};
    for (const Piece& m : w.morphs)
      if (m.key == "root") {
        // Start and end go in as a pair, so root k sits at 2k and 2k + 1. Other morphs, such as
        // suffixes, are left out and do not shift k.
        out.roots.push_back(b.node(name(m.from)));
        out.roots.push_back(b.node(name(m.to)));
      }
    words.push_back(out);
    // Starting again for each word means that syllableCount below ends up with the vowel phones of
    // the last word drawn, not of the whole sentence. onWord does not change it.
    vowels = 0;
    for (const Piece& ph : phonePieces)
      if (ph.from >= w.from && ph.to <= w.to) {
        TokenNode* t = b.token("phone", name(ph.from));
        // The class is read from the token, so this has to follow the loop that replaces the
        // phones' GAP keys.
        vowels += fieldGet(p.stream(kStreamPhone), names::field<"phone", "class">, t->record) ==
                  names::value<"phone", "class", "vow">;
      }
  }
  p.syllableCount.value = static_cast<std::int16_t>(vowels);
}

void StressFixture::onWord(int i) {
  p.wordStartMark = mark(words.at(static_cast<std::size_t>(i)).start);
  p.wordEndMark = mark(words.at(static_cast<std::size_t>(i)).end);
}

// k picks among the word's roots only. Call this again after every drawWords, because the marks
// and root counts belong to the chart drawn before.
void StressFixture::onRoot(int i, int k) {
  onWord(i);
  const DrawnWord& w = words.at(static_cast<std::size_t>(i));
  p.morphStartMark = mark(w.roots.at(static_cast<std::size_t>(2 * k)));
  p.morphEndMark = mark(w.roots.at(static_cast<std::size_t>(2 * k + 1)));
  // The count gets copies, so a change made through its mark parameters would not move the
  // program's own morph marks off the root.
  MarkCell a = p.morphStartMark, b = p.morphEndMark;
  ASSERT_EQ(countRootSyllables(p, a, b, p.rootSyllableCount, p.rootSyllableEnd), kProcSuccess);
}

std::string StressFixture::stress(int i) {
  const DrawnWord& w = words.at(static_cast<std::size_t>(i));
  std::string out;
  // Not every node belongs to every stream: c3, inside the "bb" of "rabbit", is named only in the
  // inp line. A node's right neighbour may also be another sync instead of a token. Both are
  // passed over, so each syllable is read once, at its start.
  for (SyncNode* n = w.start; n && n != w.end; n = n->chainNext)
    if (n->takesPart(kStreamSyllable) && n->fwd[kStreamSyllable] && !n->fwd[kStreamSyllable]->isSync) {
      TokenNode* t = asToken(n->fwd[kStreamSyllable]);
      out += (out.empty() ? "" : " ") + std::to_string(fieldGet(p.stream(kStreamSyllable), 0, t->record));
    }
  return out;
}

// Walks the chart as it now stands, not the layout, so phones a rule has inserted, changed or
// deleted show up. "k=c u=u" reads "k y u" after the yod rule.
std::string StressFixture::phones(int i) {
  const DrawnWord& w = words.at(static_cast<std::size_t>(i));
  std::string out;
  for (SyncNode* n = w.start; n && n != w.end; n = n->chainNext)
    if (n->takesPart(kStreamPhone) && n->fwd[kStreamPhone] && !n->fwd[kStreamPhone]->isSync) {
      TokenNode* t = asToken(n->fwd[kStreamPhone]);
      out += (out.empty() ? "" : " ") + std::string(keys::kPhoneNames[fieldGet(p.stream(kStreamPhone), 0, t->record)]);
    }
  return out;
}

// The value may be a name the field defines, such as "adj", or a number in text. Text that is
// neither makes std::stoi throw.
void StressFixture::setWordField(int i, const std::string& field, const std::string& value) {
  TokenNode* t = chart::tokenRight(words.at(static_cast<std::size_t>(i)).start, kStreamWord);
  ASSERT_NE(t, nullptr);
  const StreamDesc& sd = p.stream(kStreamWord);
  for (int f = 0; f < sd.fieldCount; ++f)
    if (sd.fields[f].name == field) {
      const int v = findValueName(sd.fields[f], value);
      fieldSet(sd, f, t->record, v >= 0 ? v : std::stoi(value));
      return;
    }
  FAIL() << "no word field " << field;
}

}  // namespace miravel::tts::test

namespace miravel::tts::test {

void StressFixture::setPhoneStress(int i, int k, int value) {
  const DrawnWord& w = words.at(static_cast<std::size_t>(i));
  // k-- comes last in the condition, so it counts down only at nodes where a phone starts. With k
  // = 2 the first two phones lower it to 0 and the third matches.
  for (SyncNode* n = w.start; n && n != w.end; n = n->chainNext)
    if (n->takesPart(kStreamPhone) && n->fwd[kStreamPhone] && !n->fwd[kStreamPhone]->isSync && k-- == 0) {
      TokenNode* t = asToken(n->fwd[kStreamPhone]);
      fieldSet(p.stream(kStreamPhone), names::field<"phone", "stress">, t->record, value);
      return;
    }
  FAIL() << "no phone";
}

}  // namespace miravel::tts::test

namespace miravel::tts::test {

std::string StressFixture::syllables(int i) {
  const DrawnWord& w = words.at(static_cast<std::size_t>(i));
  std::string out;
  for (TokenNode* s : chart::tokensStartingFrom(w.start, w.end, kStreamSyllable)) {
    out += (out.empty() ? "" : " ") + std::to_string(fieldGet(p.stream(kStreamSyllable), 0, s->record)) + "[";
    std::string inner;
    for (TokenNode* t : chart::tokensStartingFrom(s->start, s->end, kStreamPhone))
      inner +=
          (inner.empty() ? "" : " ") + std::string(keys::kPhoneNames[fieldGet(p.stream(kStreamPhone), 0, t->record)]);
    out += inner + "]";
  }
  return out;
}

// Gives the field as text, or "?" both when the word has too few phones and when no field has that
// name. In the second case k is already below 0, so no later phone can match.
std::string StressFixture::phoneField(int i, int k, const std::string& field) {
  const DrawnWord& w = words.at(static_cast<std::size_t>(i));
  const StreamDesc& sd = p.stream(kStreamPhone);
  for (SyncNode* n = w.start; n && n != w.end; n = n->chainNext)
    if (n->takesPart(kStreamPhone) && n->fwd[kStreamPhone] && !n->fwd[kStreamPhone]->isSync && k-- == 0) {
      TokenNode* t = asToken(n->fwd[kStreamPhone]);
      for (int f = 0; f < sd.fieldCount; ++f)
        if (sd.fields[f].name == field) return formatFieldValue(sd.fields[f], fieldGet(sd, f, t->record));
    }
  return "?";
}

}  // namespace miravel::tts::test
