// What the rule-set tests share: sentences as written, their text and phones, doubles of unbuilt services.
#include "set_fixture.h"

#include <cctype>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/english/english.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/names.h"

namespace miravel::tts::test {

namespace {

// The inp tokens right (left) of n, over sync nodes.
TokenNode* inpRight(SyncNode* n) { return chart::tokenRight(n, kStreamInp); }
TokenNode* inpLeft(SyncNode* n) { return chart::tokenLeft(n, kStreamInp); }

// A missing token gives an empty name, which equals no character, so a caller can compare names at
// the edge of the stream without a null test.
std::string nameOf(RuleProgram& p, const TokenNode* t) {
  const StreamDesc& inp = p.stream(kStreamInp);
  return t ? inp.fields[0].valueNames[fieldGet(inp, 0, t->record)] : "";
}

// The word (letters and digits) before the blanks left of the mark.
std::string wordBefore(RuleProgram& p, const MarkCell& at) {
  SyncNode* n = markNode(p, at);
  while (nameOf(p, inpLeft(n)) == " ") n = inpLeft(n)->start;
  std::string out;
  for (TokenNode* t = inpLeft(n); t; t = inpLeft(t->start)) {
    std::string c = nameOf(p, t);
    // A name of several characters ends the word just as a blank or a sign does.
    if (c.size() != 1 || !std::isalnum(static_cast<unsigned char>(c[0]))) break;
    // The walk goes right to left, so each character goes in front: from the mark before cm in
    // "wun cm" it meets n, u, w and builds "wun".
    out = c + out;
  }
  return out;
}

// The whole word is compared, not its last character: "21" is not "1" and so counts as plural. The
// match is by exact case.
bool singularBefore(RuleProgram& p, const MarkCell& at) {
  std::string w = wordBefore(p, at);
  return w == "1" || w == "one" || w == "wun" || w == "a";
}

}  // namespace

void SetFixture::SetUp() {
  ProgramFixture::SetUp();
  installEnglishRules();
}

// Keeps characters_ in step with the chart: character i lies between nodes i and i + 1. The end
// marks here, and before() and after(), use an index into characters_ as a node number, so
// whatever is skipped here must be what takes no node in the chart.
SentenceChart& SetFixture::drawn(std::string_view drawn) {
  SentenceChart& s = sentence(drawn);
  chart_ = &s;
  characters_.clear();
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    if (drawn[i] == '{') {
      // Leaves i on the closing brace; the loop's own increment then steps past it.
      i = drawn.find('}', i);
      continue;
    }
    if (drawn[i] != '|') characters_ += drawn[i];
  }
  // The input ends where the sentence does; the sentence starts with the text.
  setMarkNode(p, p.inputEndMark, s.node(static_cast<int>(characters_.size())));
  setMarkNode(p, p.chunkEndMark, s.node(static_cast<int>(characters_.size())));
  setMarkNode(p, p.sentenceStartMark, s.node(0));
  return s;
}

SentenceChart& SetFixture::written(std::string_view text) {
  SentenceChart& s = drawn(text);
  // One character replaces one character, so the node numbers taken from characters_ still fit
  // after each replacement.
  for (std::size_t i = 0; i < characters_.size(); ++i) {
    if (std::isupper(static_cast<unsigned char>(characters_[i]))) {
      EXPECT_TRUE(replaceInpText(p, mark(s.node(static_cast<int>(i))), mark(s.node(static_cast<int>(i + 1))),
                                 std::string(1, characters_[i])));
    }
  }
  return s;
}

// In "7 am" the part "am" is found at index 2, so this gives node 2 and after() gives node 4. A
// part that does not occur gives null.
SyncNode* SetFixture::before(std::string_view part, std::size_t from) const {
  std::size_t i = characters_.find(part, from);
  return i == std::string::npos ? nullptr : chart().node(static_cast<int>(i));
}

SyncNode* SetFixture::after(std::string_view part, std::size_t from) const {
  std::size_t i = characters_.find(part, from);
  return i == std::string::npos ? nullptr : chart().node(static_cast<int>(i + part.size()));
}

// Walks the stream as it now stands, from node 0 to its last token, so text the rules inserted or
// replaced is included.
std::string SetFixture::text() {
  std::string out;
  const StreamDesc& inp = p.stream(kStreamInp);
  constexpr int kUpper = names::value<"inp", "letcase", "upper">;
  for (TokenNode* t = inpRight(chart().node(0)); t; t = inpRight(t->end)) {
    int k = fieldGet(inp, 0, t->record);
    // A token with key 0 adds nothing to the text.
    if (k == 0) continue;
    std::string name = inp.fields[0].valueNames[k];
    if (name.size() == 1 && std::islower(static_cast<unsigned char>(name[0])) &&
        fieldGet(inp, chart::kInpLetcase, t->record) == kUpper)
      name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    out += name;
  }
  return out;
}

std::string SetFixture::phones(const MarkCell& start, const MarkCell& end) {
  std::string out;
  SyncNode* n = markNode(p, start);
  SyncNode* stop = markNode(p, end);
  const StreamDesc& phone = p.stream(kStreamPhone);
  // A phone that starts at the end mark's node is left out.
  for (TokenNode* t : chart::tokensStartingFrom(n, stop, kStreamPhone)) {
    if (!out.empty()) out += ' ';
    out += keys::kPhoneNames[fieldGet(phone, 0, t->record)];
  }
  return out;
}

// Serves fields whose values have names; wordStress returns its field as the plain number. Word i
// must exist, since its record is read without a test.
std::string SetFixture::wordField(int i, int field) {
  const StreamDesc& word = p.stream(kStreamWord);
  return word.fields[field].valueNames[fieldGet(word, field, chart().word(i)->record)];
}

std::int32_t SetFixture::wordStress(int i) {
  return fieldGet(p.stream(kStreamWord), names::field<"word", "stress_level">, chart().word(i)->record);
}

NumberAndAddressDoubles::NumberAndAddressDoubles()
    : singular_(text::testSingularNumberWord,
                [](RuleProgram& p, MarkCell& at) { return singularBefore(p, at) ? kProcSuccess : kProcFailure; }),
      plural_(text::appendPluralS,
              [](RuleProgram& p, MarkCell& start, MarkCell& end) {
                // A singular unit needs no ending, which still counts as success: "wun" before the
                // unit leaves the text as it is, while "5" goes on to the insertion.
                if (singularBefore(p, start)) return kProcSuccess;
                static constexpr std::uint8_t kS[] = {keys::kTypedBytes, static_cast<std::uint8_t>(keys::inpKey('s'))};
                return runProcedure(p, [&](RuleFrame&) {
                  // The insertion works at the end of the span, so the span's end has to be put on
                  // the unit's end first.
                  setSpanEnd(p, end);
                  insertKeysAtEnd(p, kStreamInp, 2, kS, false);
                  return kProcSuccess;
                });
              }),
      postal_(text::testDigitGroupAfterComma, [](RuleProgram& p, MarkCell&, MarkCell& end, MarkCell& groupEnd) {
        SyncNode* n = markNode(p, end);
        if (nameOf(p, inpRight(n)) == ",") n = inpRight(n)->end;
        if (nameOf(p, inpRight(n)) == " ") n = inpRight(n)->end;
        // Neither a comma nor a blank was passed, so digits that follow the state directly are
        // refused.
        if (n == markNode(p, end)) return kProcFailure;
        int digits = 0;
        // Each pass moves n past one digit, so after ", 12" the count is 2 and n stands behind the
        // 2.
        for (TokenNode* t = inpRight(n);
             t && std::isdigit(static_cast<unsigned char>(nameOf(p, t)[0])) && nameOf(p, t).size() == 1;
             t = inpRight(n), ++digits)
          n = t->end;
        // Failing before the two assignments below leaves groupEnd and the period role as the
        // caller had them.
        if (digits == 0) return kProcFailure;
        setMarkNode(p, groupEnd, n);
        p.abbreviationPeriodRole.value = 2;
        return kProcSuccess;
      }) {}

}  // namespace miravel::tts::test
