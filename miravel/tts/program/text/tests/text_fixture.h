// What the text rules' tests share: a program set up for input (its logical files and the input end), the
// text rules installed, text read into inp as the reader reads it, the characters of inp back as plain
// text, positions by character, and a stand-in of the symbol-name rule set that records what was said.
#pragma once

#include <string>
#include <vector>

#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/setup.h"
#include "miravel/tts/program/testing/fixture.h"
#include "miravel/tts/program/text/text.h"
#include "miravel/tts/program/text/text_phase.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/chart_text.h"
#include "miravel/tts/runtime/kit.h"
#include "miravel/tts/runtime/lfile.h"

namespace miravel::tts::test {

class TextFixture : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    installTextRules();
    ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  }

  // A fresh program state, as the language engine resets it.
  void reset() {
    ruleClearError(p);
    ruleResetVariables(p);
    ASSERT_EQ(chartReset(p, true), 1);
    ASSERT_EQ(ruleResetSentence(p), 1);
    lfileDiscardInput(p, kLfileWordsin);
    p.host->positions.clear();
    ASSERT_EQ(runProgramSetup(p), kProcSuccess);
  }

  // The keys of the char_count tokens, in order.
  std::string counts() const {
    std::string out;
    for (TokenNode* t : tokens(kStreamCharCount))
      out += (out.empty() ? "" : " ") + std::to_string(fieldGet(p.stream(kStreamCharCount), 0, t->record));
    return out;
  }

  // The engine's "set input text".
  void input(const char* text) { ASSERT_EQ(ruleSetInputText(p.engineIo->textPair, text), 1); }

  // Reads the whole text into inp, piece by piece, as processInput's first reads do (no text phase).
  void readAll(const char* text) {
    input(text);
    p.inputExhausted.value = 0;
    ASSERT_EQ(setupChunk(p), kProcSuccess);
    int pieces = 0;
    while (text::readInputCharacters(p) == kProcSuccess && ++pieces < 10000) {
    }
  }

  // Reads the text with word tokens over it, as the text phase has built them before a rule runs; the
  // per-position state starts empty.
  void readWithWords(const char* text) {
    reset();
    readAll(text);
    MarkCell a = at(0), b = at(inpTokens().size());
    ASSERT_EQ(buildRequestedWords(p, a, b), kProcSuccess);
    p.wordRequest.value = 0;
    p.punctClass.value = 0;
    p.numberReadingMode.value = 0;
  }

  // Reads the text and runs the text phase over all of it as one chunk (the input ended, or more to come).
  void phase(const char* text, bool exhausted = true) {
    readAll(text);
    p.inputExhausted.value = exhausted ? 1 : 0;
    MarkCell start = mark(p.work->chartStart), end = p.inputEndMark;
    assignMark(p, p.chunkStartMark, start);
    ASSERT_EQ(text::runTextPhase(p, p.chunkStartMark, end), kProcSuccess);
    EXPECT_FALSE(ruleHasError(p));
    EXPECT_TRUE(stackAtBase(p));
  }

  // The letters of each word token.
  std::vector<std::string> words() const {
    std::vector<std::string> out;
    for (TokenNode* w : tokens(kStreamWord)) out.push_back(inpLetters(p, w->start, w->end));
    return out;
  }

  // The inp tokens from the chart start to the input end as characters ('_' for GAP), upper case
  // where letcase says so.
  std::string inp() const {
    std::string out;
    for (TokenNode* t : inpTokens()) {
      const StreamDesc& sd = p.stream(kStreamInp);
      std::int32_t k = fieldGet(sd, 0, t->record);
      const char* name = k > 0 ? sd.fields[0].valueNames[k] : "_";
      char c = name[0];
      if (fieldGet(sd, 1, t->record) == 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      out += c;
    }
    return out;
  }

  // What inp says: its characters without the GAP keys, runs of blanks as one, no blank at either end
  // (capitals as written).
  std::string spoken() const {
    std::string out;
    for (char c : inp()) {
      if (c == '_' || (c == ' ' && (out.empty() || out.back() == ' '))) continue;
      out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  std::vector<TokenNode*> inpTokens() const {
    std::vector<TokenNode*> out;
    SyncNode* end = markNode(p, p.inputEndMark);
    for (SyncNode* n = p.work->chartStart; n && n != end;) {
      ChartNode* link = n->fwd[kStreamInp];
      if (!link) break;
      if (link->isSync) {
        n = asSync(link);
      } else {
        out.push_back(asToken(link));
        n = asToken(link)->end;
      }
    }
    return out;
  }

  // The node before the i-th inp token (0 the first); after the last one when i is their count.
  SyncNode* before(std::size_t i) const {
    std::vector<TokenNode*> t = inpTokens();
    if (i < t.size()) return t[i]->start;
    return t.empty() ? markNode(p, p.inputEndMark) : t.back()->end;
  }
  MarkCell at(std::size_t i) const { return mark(before(i)); }

  std::int32_t field(TokenNode* t, const char* name) const {
    const StreamDesc& sd = p.stream(t->stream);
    return fieldGet(sd, findField(sd, name), t->record);
  }
  std::int32_t value(int stream, const char* fieldName, const char* valueName) const {
    const StreamDesc& sd = p.stream(stream);
    return findValueName(sd.fields[findField(sd, fieldName)], valueName);
  }

  int reported() const {
    int n = 0;
    for (std::int16_t d : p.host->positions) n += d;
    return n;
  }

  // The tokens of a stream, in stream order, from the chart start.
  std::vector<TokenNode*> tokens(int s) const {
    std::vector<TokenNode*> out;
    kit::forEachToken(p, s, p.work->chartStart, nullptr, [&](TokenNode* t) {
      out.push_back(t);
      return true;
    });
    return out;
  }
};

// Rule set 20 stands in for itself: each character said by name is recorded and replaced by `name`
// (letters), as the set replaces a character by its spoken name.
class SpokenNames {
 public:
  explicit SpokenNames(std::string name = "nm")
      : name_(std::move(name)),
        double_(text::invokeSymbolNameRuleSet, [this](RuleProgram& p, MarkCell& a, MarkCell& b) {
          std::string c;
          if (!inpText(p, a, b, c)) return kProcFailure;
          said += c;
          return replaceInpText(p, a, b, name_) ? kProcSuccess : kProcFailure;
        }) {}
  std::string said;

 private:
  std::string name_;
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> double_;
};

}  // namespace miravel::tts::test
