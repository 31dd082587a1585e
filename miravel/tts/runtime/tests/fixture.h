// A started English program instance for runtime tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "miravel/tts/program/program.h"
#include "miravel/tts/runtime/chart_text.h"
#include "miravel/tts/runtime/runtime.h"

namespace miravel::tts::test {

// A program started and attached as the language engine does it, so the sync chain is kept.
inline RuleProgramPtr startedProgram(bool attach = true) {
  RuleProgramPtr p(progCreate());
  EXPECT_TRUE(p);
  EXPECT_EQ(ruleStart(*p, 0, nullptr), 1);
  if (attach) {
    EXPECT_EQ(ruleAttachEngineFiles(*p), 0);
  }
  return p;
}

class RuntimeTest : public ::testing::Test {
 protected:
  RuleProgramPtr prog = startedProgram();
  RuleProgram& p = *prog;

  SyncNode* start() { return p.work->chartStart; }
  SyncNode* end() { return p.work->chartEnd; }
  Cursor& cursor() { return p.cursorBlock->cursor; }
  std::int32_t key(TokenNode* t) { return fieldGet(p.stream(t->stream), 0, t->record); }
  TokenNode* tokenAfter(SyncNode* n, int s) { return n->fwd[s] && !n->fwd[s]->isSync ? asToken(n->fwd[s]) : nullptr; }
  MarkCell markAt(SyncNode* n) {
    MarkCell m;
    setMarkNode(p, m, n);
    return m;
  }
  // Keys of the tokens of stream s from the chart start, blank-separated ("()" for none).
  std::string keys(int s) {
    std::string out;
    for (SyncNode* n = start(); n && n != end();) {
      ChartNode* l = n->fwd[s];
      if (!l) return out + "<broken>";
      if (!l->isSync) {
        if (!out.empty()) out += ' ';
        out += formatFieldValue(p.stream(s).fields[0], key(asToken(l)));
        n = asToken(l)->end;
      } else {
        n = asSync(l);
      }
    }
    return out;
  }
  // Every stream is linked from the chart start to the chart end with mirrored back links.
  void expectLinked() { ASSERT_EQ(chartCheckLinks(p), ""); }
};

}  // namespace miravel::tts::test
