// The steps of the program's families, run on small charts.
#include "miravel/tts/program/steps.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "miravel/tts/runtime/chart_text.h"

namespace miravel::tts {
namespace {

// Runs single rule steps on hand-written charts and checks their result codes, the cursor and the
// chart dump. A test builds its streams with chart(), turns node names into marks with at() or
// put(), and performs the step through run(), which supplies the procedure frame. Node names
// resolve through the builder of the current chart, so marks have to be set after chart() and set
// again after the next one. Steps that work from the cursor place it inside the same run() call.
// Program, builder and chart are shared fixture state, rebuilt by GoogleTest for each test.
class StubsTest : public ::testing::Test {
 protected:
  // Declared before the reference and the builder that depend on it: members are initialised in
  // this order and destroyed in reverse, so the builder goes before the program.
  RuleProgramPtr prog{progCreate()};
  RuleProgram& p = *prog;
  std::unique_ptr<ChartBuilder> b;

  void SetUp() override {
    // The two calls have different success codes, 1 here and 0 for attaching the engine files.
    ASSERT_EQ(ruleStart(p, 0, nullptr), 1);
    ASSERT_EQ(ruleAttachEngineFiles(p), 0);
  }
  // Builds a chart of (stream, line) pairs on a fresh chart.
  void chart(std::initializer_list<std::pair<const char*, const char*>> lines) {
    // A failed ASSERT leaves only this helper, not the calling test, which then carries on with
    // whatever chart there is.
    ASSERT_EQ(chartReset(p), 1);
    b = std::make_unique<ChartBuilder>(p);
    for (auto [stream, line] : lines) b->add(stream, line);
    ASSERT_TRUE(b->build()) << b->error();
  }
  MarkCell at(const char* node) {
    MarkCell m;
    setMarkNode(p, m, b->node(node));
    return m;
  }
  void put(MarkCell& m, const char* node) { setMarkNode(p, m, b->node(node)); }
  // Runs a step inside a procedure frame and gives its result.
  int run(const std::function<int()>& step) {
    // Starts at -1 so that a step that never ran is not mistaken for one that answered 0 or 1.
    int r = -1;
    EXPECT_EQ(runProcedure(p,
                           [&](RuleFrame&) {
                             // The step's answer is kept apart from the frame's: the procedure
                             // reports success even when the step fails, so failing steps can be
                             // tested without failing the procedure.
                             r = step();
                             return kProcSuccess;
                           }),
              kProcSuccess);
    return r;
  }
  // The keys of one stream's tokens in chart order, as the dump writes them: "|a| | | |b|".
  std::string keysOf(const char* stream) {
    // A dump line begins with the stream name, a nodes column and the key, separated by single
    // spaces; the two finds locate the nodes column and then the first character of the key.
    std::istringstream dump(chartDump(p));
    std::string line, out;
    while (std::getline(dump, line)) {
      std::size_t nodes = line.find(' ');
      std::size_t key = line.find(' ', nodes + 1) + 1;
      if (line.compare(0, nodes, stream) != 0) continue;
      char q = line[key];
      // A quoted key runs to its closing quote, because the key may itself be a space: "| |" would
      // be cut after its first bar if the search were for the next space. Unquoted keys, such as
      // the number 50, end at the next space.
      std::size_t end = q == '|' || q == '\'' ? line.find(q, key + 1) + 1 : line.find(' ', key);
      out += (out.empty() ? "" : " ") + line.substr(key, end - key);
    }
    return out;
  }
};

// Going left from "$" over "ment" the first letter met is t, so the keys must be given as "tnem"
// to match, and "ment" fails. The last case runs out of letters after w and h and must answer 1.
TEST_F(StubsTest, KeyMatchesFollowTheCursorsDirection) {
  struct Case {
    const char* name;
    const char* line;
    const char* from;
    bool right;
    KeySeq keys;
    int result;
  };
  const Case cases[] = {
      {"tnem leftwards", "^ m A e B n C t $", "$", false, pool::letters("tnem"), 0},
      {"ment leftwards", "^ m A e B n C t $", "$", false, pool::letters("ment"), 1},
      {"ment rightwards", "^ m A e B n C t $", "^", true, pool::letters("ment"), 0},
      {"which", "^ w A h B i C c D h $", "^", true, pool::letters("which"), 0},
      {"which over too few letters", "^ w A h $", "^", true, pool::letters("which"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chart({{"inp", c.line}});
    MarkCell from = at(c.from);
    EXPECT_EQ(run([&] {
                // The cursor is placed in the same frame as the match, which takes its starting
                // point and direction from it.
                EXPECT_EQ(markGotoStream(p, from, kStreamInp, c.right ? Goto::Right : Goto::Left), 0);
                return matchKeys(p, kStreamInp, c.keys);
              }),
              c.result);
  }
}

TEST_F(StubsTest, SpanChainsWithPassedMarksReportExactlyOneOnFailure) {
  chart({{"inp", "^ x A y B z $"}, {"word", "^ 1 B 2 $"}});
  // A to B covers only the y of inp, while A to A and B to B are empty spans.
  MarkCell a = at("A"), bm = at("B");
  // spanReplaceKeys_inp_to over an empty span: the span cannot be prepared.
  EXPECT_EQ(run([&] { return spanReplaceKeys(p, kStreamInp, a, a, pool::letters("to")); }), 1);
  EXPECT_EQ(run([&] { return spanSetEnumField(p, kStreamWord, 1, 10, bm, bm); }), 1);
  // Neither failed call may have touched the chart: y is still there and nothing was inserted.
  EXPECT_EQ(keysOf("inp"), "|x| |y| |z|");
  // The replacement may be longer than what it replaces: one token y becomes the two tokens t and
  // o.
  EXPECT_EQ(run([&] { return spanReplaceKeys(p, kStreamInp, a, bm, pool::letters("to")); }), 0);
  EXPECT_EQ(keysOf("inp"), "|x| |t| |o| |z|");
  MarkCell start = at("^");
  // From the start to B the word stream has the single token 1; field 1 with value 10 shows in the
  // dump as category=noun.
  EXPECT_EQ(run([&] { return spanSetEnumField(p, kStreamWord, 1, 10, start, bm); }), 0);
  EXPECT_NE(chartDump(p).find("category=noun"), std::string::npos) << chartDump(p);
}

TEST_F(StubsTest, SpanChainsWithNamedMarksPassTheResultOn) {
  // spanReplaceKeys_mark13_mark14_inp_one: setSpan(mark13, mark14), then replaceKeys(inp, 3, 4 21 2, 0).
  chart({{"inp", "^ x A y B z $"}});
  put(p.matchStartMark, "A");
  put(p.matchEndMark, "A");
  // The chain spelled out by hand gives the reference result. The answer of setSpan is dropped, so
  // what is compared is the code of replaceKeys on an empty span, whatever non-zero number that
  // is.
  int direct = run([&] {
    setSpan(p, p.matchStartMark, p.matchEndMark);
    return replaceKeys(p, kStreamInp, 3, keyPool(KeyForm::Keys, kStreamInp, "one").data, 0);
  });
  EXPECT_NE(direct, 0);
  // Compared with the direct result and not with 1: unlike the form with passed marks, this one
  // hands the inner code on unchanged.
  EXPECT_EQ(run([&] {
              return spanReplaceKeys<&Vars::matchStartMark, &Vars::matchEndMark>(p, kStreamInp, pool::letters("one"));
            }),
            direct);
  // Moving the end mark to B makes the span cover y, so the same call now succeeds. The template
  // arguments name the marks, and their contents are read at the call.
  put(p.matchEndMark, "B");
  EXPECT_EQ(run([&] {
              return spanReplaceKeys<&Vars::matchStartMark, &Vars::matchEndMark>(p, kStreamInp, pool::letters("one"));
            }),
            0);
  EXPECT_EQ(keysOf("inp"), "|x| |o| |n| |e| |z|");
  EXPECT_EQ(pool::letters("one").length, 3);

  chart({{"word", "^ 1 A 2 $"}});
  // The span from A to "$" holds the second word token; field 5 with value 3 appears as
  // number=ambig.
  put(p.wordStartMark, "A");
  put(p.wordEndMark, "$");
  EXPECT_EQ(run([&] { return spanSetEnumField<&Vars::wordStartMark, &Vars::wordEndMark>(p, kStreamWord, 5, 3); }), 0);
  EXPECT_NE(chartDump(p).find("number=ambig"), std::string::npos) << chartDump(p);
}

TEST_F(StubsTest, KeyListTestsTakeTheLowSixteenBitsOfTheListNumber) {
  chart({{"inp", "^ n A o B w C"}});
  MarkCell start = at("^"), end = at("C");
  p.wordStartMark = start;
  p.wordEndMark = end;
  // List 400 holds "now", list 401 does not.
  struct Case {
    int list;
    int expected;
  };
  // 400 + 65536 = 65936, whose low sixteen bits are 400, so it finds the same list; 401 + 65536 is
  // cut to 401 and fails. Both the passed and the named marks must agree.
  for (Case c : {Case{400, 0}, Case{400 + 65536, 0}, Case{401 + 65536, 1}}) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(run([&] { return spanInKeyList(p, kStreamInp, start, end, c.list); }), c.expected);
    EXPECT_EQ(run([&] { return spanInKeyList<&Vars::wordStartMark, &Vars::wordEndMark>(p, kStreamInp, c.list); }),
              c.expected);
  }
}

TEST_F(StubsTest, CompareMarksForms) {
  chart({{"phone", "^ a A b $"}});
  MarkCell a = at("A"), z = at("$");
  struct Case {
    MarkCell* first;
    MarkCell* second;
    int differs;
  };
  // The pair is tried in both orders and gives 1 each time: the flag tells that the marks differ,
  // not which comes first.
  const Case cases[] = {{&a, &z, 1}, {&a, &a, 0}, {&z, &a, 1}};
  for (const Case& c : cases) {
    int differs = -1;
    EXPECT_EQ(run([&] {
                int r = compareMarks(p, *c.first, *c.second);
                // The step itself answers 0 for equal and unequal marks alike; the outcome has to
                // be fetched separately, right after the comparison.
                differs = lastCompareDiffers(p);
                return r;
              }),
              0);
    EXPECT_EQ(differs, c.differs);
    // compareMarks_mark13_mark17 passes compareSpanMarks's result on.
    p.matchStartMark = *c.first;
    p.matchWordStartMark = *c.second;
    EXPECT_EQ(run([&] {
                int r = compareMarks<&Vars::matchStartMark, &Vars::matchWordStartMark>(p);
                differs = lastCompareDiffers(p);
                return r;
              }),
              0);
    EXPECT_EQ(differs, c.differs);
  }
}

// The key sequence carries a leading kind byte that must not be inserted as a key. With no letters
// after it the chart stays as it was.
TEST_F(StubsTest, TypedInsertionsInsertTheKeysAfterTheKindByte) {
  struct Case {
    const char* name;
    int stream;
    KeySeq keys;
    bool atEnd;
    const char* after;
  };
  const Case cases[] = {
      {"insertKeysAtEnd_inp_e", kStreamInp, pool::typedLetters("e"), true, "|a| |e| |b|"},
      {"insertKeysAtEnd_inp_Space", kStreamInp, pool::typedLetters(" "), true, "|a| | | |b|"},
      {"insertKeysAtEnd_inp_none", kStreamInp, pool::typedLetters(""), true, "|a| |b|"},
      {"insertKeysAtStart_inp_none", kStreamInp, pool::typedLetters(""), false, "|a| |b|"},
      {"insertKeysAtStart_phone_y", kStreamPhone, pool::typedPhones("y"), false, "'y'"},
      {"insertKeysAtEnd_phone_y", kStreamPhone, pool::typedPhones("y"), true, "'y'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The phone stream has no tokens on either side of A, so its dump shows just what was
    // inserted.
    chart({{"inp", "^ a A b $"}, {"phone", "^ () A () $"}});
    MarkCell a = at("A");
    run([&] {
      // An empty span at A makes both the start and the end insertion land between a and b.
      setSpan(p, a, a);
      if (c.atEnd) insertKeysAtEnd(p, c.stream, c.keys);
      else insertKeysAtStart(p, c.stream, c.keys);
      return 0;
    });
    EXPECT_EQ(keysOf(c.stream == kStreamInp ? "inp" : "phone"), c.after);
  }
  // The lengths include the kind byte: 2 for one letter, 1 for none.
  EXPECT_EQ(pool::typedLetters("e").length, 2);
  EXPECT_EQ(pool::typedLetters("").length, 1);
}

TEST_F(StubsTest, ReplaceNumericKeysInMode205RemovesTheSpansTokens) {
  // replaceNumericKeys_Ms_none_f205: length 0, mode 205. From a start between zero-length tokens the
  // span takes in the zero tokens on either side, and they are removed; none is inserted.
  chart({{"Ms", "^ 50 A 0 B 0 C 30 $"}});
  MarkCell bm = at("B"), z = at("$");
  EXPECT_EQ(run([&] {
              setSpan(p, bm, z);
              return replaceNumericKeys(p, kStreamMs, pool::numbers(""), 205);
            }),
            0);
  // Both zero tokens are gone, the one left of the start mark included, while the 30 stays
  // although the end mark stands at "$".
  EXPECT_EQ(keysOf("Ms"), "50 30");
  // spanReplaceNumericKeys_syllable_1 writes the key 1 over the span.
  chart({{"syllable", "^ 0 A 2 B 0 $"}});
  MarkCell a = at("A"), bb = at("B");
  EXPECT_EQ(run([&] { return spanReplaceNumericKeys(p, kStreamSyllable, a, bb, pool::numbers("1")); }), 0);
  // Only the 2 between A and B is replaced; the neighbouring zeros are kept.
  EXPECT_EQ(keysOf("syllable"), "0 1 0");
}

TEST_F(StubsTest, CursorChains) {
  chart({{"phone", "^ a A b $"}, {"word", "^ 1 A"}});
  MarkCell start = at("^"), a = at("A"), z = at("$");
  // skipThreeTokens with two tokens ahead passes both and fails on the third; skipTwoTokens succeeds.
  SyncNode* where = nullptr;
  EXPECT_EQ(run([&] {
              markGotoStream(p, start, kStreamPhone, Goto::Right);
              int r = skipThreeTokens(p);
              where = p.cursorBlock->cursor.node;
              return r;
            }),
            1);
  // The failing skip does not put the cursor back: it stays at the chart end, after the two tokens
  // it did pass.
  EXPECT_EQ(where, p.work->chartEnd);
  EXPECT_EQ(run([&] {
              markGotoStream(p, start, kStreamPhone, Goto::Right);
              return skipTwoTokens(p);
            }),
            0);
  // markToLastSyncRight_word stores the span start even when there is nothing to move over.
  MarkCell out = z;
  // The output mark starts at "$", so finding it on A afterwards proves that it was written.
  run([&] {
    markToLastSync(p, a, kStreamPhone, true, out);
    return 0;
  });
  EXPECT_EQ(markNode(p, out), b->node("A"));
  // markReturnToSpanStart: back over a token is refused.
  EXPECT_EQ(run([&] {
              // After one advance the cursor stands on A, and going back to the start would cross
              // the token a, hence the 1.
              markGotoStream(p, start, kStreamPhone, Goto::Right);
              advanceToken(p);
              return markReturnToSpanStart(p, start);
            }),
            1);
}

TEST_F(StubsTest, ParametersAreBoundEvenAfterAFailedPair) {
  chart({{"phone", "^ a A b $"}});
  MarkCell node = at("A");
  ShortCell number;
  number.value = 7;
  MarkCell first, second;
  // bindParams_mark_mark: the first argument is no position, the second pair is bound all the same.
  EXPECT_EQ(run([&] { return bindParams(p, first, number, second, node); }), 0);
  EXPECT_EQ(first.kind, kKindPosition);
  EXPECT_EQ(markNode(p, second), b->node("A"));
  // The result is the last pair's.
  EXPECT_EQ(run([&] { return bindParams(p, first, node, second, number); }), 1);
  EXPECT_EQ(markNode(p, first), b->node("A"));
  ShortCell s;
  LongCell l;
  // One short source fills both a short and a long target with 7.
  EXPECT_EQ(run([&] { return bindParams(p, s, number, l, number); }), 0);
  EXPECT_EQ(s.value, 7);
  EXPECT_EQ(l.value, 7);
  MarkCell x = node, y = node, w = node;
  // The marks held A before; declaring them clears them, and the step answers 1 even so.
  EXPECT_EQ(run([&] { return declareLocalMarks(p, x, y, w); }), 1);
  EXPECT_EQ(markNode(p, x), nullptr);
  EXPECT_EQ(markNode(p, w), nullptr);
}

TEST_F(StubsTest, LoopStepsCutLabelAndStreamToEightBits) {
  chart({{"phone", "^ a A b $"}});
  MarkCell loop = at("^"), limit = at("$");
  // scanStepRightUntil_1_2 with label 300 on stream 2 + 256: the step is taken on phone, label 44.
  EXPECT_EQ(run([&] {
              // 300 - 256 = 44 is the label left pending, and the stream number loses its 256 in
              // the same way.
              int r = scanStepRightUntil(p, 1, 2, 300, kStreamPhone + 256, loop, limit);
              EXPECT_EQ(p.pendingLabel, 44);
              // Cleared inside the step so that no label is still pending when the procedure frame
              // ends.
              p.pendingLabel = 0;
              return r;
            }),
            kStepTaken);
  EXPECT_EQ(markNode(p, loop), b->node("A"));
  // The previous step moved the loop mark to A, so it is set back before the next one, where label
  // 257 is cut to 1.
  loop = at("^");
  EXPECT_EQ(run([&] {
              int r = scanStepRightTokenUntil(p, 7, 8, 257, kStreamPhone, loop, limit);
              EXPECT_EQ(p.pendingLabel, 1);
              p.pendingLabel = 0;
              return r;
            }),
            kStepTaken);
  ShortCell target, source;
  source.value = 5;
  EXPECT_EQ(run([&] { return assignAndCommitStep(p, 42, 43, 300, target, source); }), kStepTaken);
  EXPECT_EQ(target.value, 5);
}

TEST_F(StubsTest, StreamListsAndWorkedSteps) {
  chart({{"phone", "^ a A () B b C c $"}, {"word", "^ 1 B 2 $"}});
  MarkCell start = at("^");
  // findSync_261_word: findSync(261, 1, byte 4) after the first phone passes A, which word does not
  // share, and stops on B.
  SyncNode* found = nullptr;
  EXPECT_EQ(run([&] {
              markGotoStream(p, start, kStreamPhone, Goto::Right);
              // Leaves the cursor on A, from where the search goes on to the right.
              advanceToken(p);
              int r = findSync(p, 261, pool::streams("word"));
              found = p.cursorBlock->cursor.node;
              return r;
            }),
            0);
  EXPECT_EQ(found, b->node("B"));
  // selectStreams_word and selectStreams_none.
  int sizes[2] = {-1, -1};
  run([&] {
    // The second selection replaces the first: an empty list brings the size from 1 down to 0.
    selectStreams(p, pool::streams("word"));
    sizes[0] = p.cursorBlock->setSize;
    selectStreams(p, pool::streams(""));
    sizes[1] = p.cursorBlock->setSize;
    return 0;
  });
  EXPECT_EQ(sizes[0], 1);
  EXPECT_EQ(sizes[1], 0);
  // setFieldInSpan_word_stress_level_short219: setFieldInSpan(4, 7, short219, 0).
  p.reducedStress.value = -2;
  MarkCell bm = at("B"), z = at("$");
  EXPECT_EQ(run([&] {
              setSpan(p, bm, z);
              // The value comes from a cell and is negative; it must reach the dump with its sign.
              // From B to "$" the word stream has one token, the 2.
              return setFieldInSpan(p, kStreamWord, 7, p.reducedStress, 0);
            }),
            0);
  EXPECT_NE(chartDump(p).find("stress_level=-2"), std::string::npos) << chartDump(p);
  // testField_phone_class_vow: testField(2, 1, 1) on a vowel.
  EXPECT_EQ(run([&] {
              markGotoStream(p, start, kStreamPhone, Goto::Right);
              return testField(p, kStreamPhone, 1, 1);
            }),
            0);
  // resetSpanStreams_all: the chart is back to its start and end.
  run([&] {
    // Kept to the end of the test because it empties the chart that the steps above rely on.
    resetSpanStreams(p, pool::streams("all"));
    return 0;
  });
  EXPECT_EQ(chartDump(p), "");
}

}  // namespace
}  // namespace miravel::tts
