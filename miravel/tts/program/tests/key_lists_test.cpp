/*
 * Checks the numbered key lists of the English lookup tables, first by their sizes and then by
 * looking up spelled words. For each word a fresh program gets a chart of inp letters, two marks
 * are set around them, and the lookup runs inside a procedure.
 */
#include "miravel/tts/program/key_lists.h"

#include <gtest/gtest.h>

#include <memory>

#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/chart_text.h"

namespace miravel::tts {
namespace {

struct ProgDeleter {
    void operator()(RuleProgram* p) const { progDestroy(p); }
};

TEST(KeyListsTest, ListsHoldTheirDeclaredKeys)
{
    const LookupTables& t = englishLookupTables();
    // With 509 lists the last valid index is 508, which is read below.
    ASSERT_EQ(t.keyListCount, 509);
    EXPECT_EQ(t.keyLists[44].count, 82);
    EXPECT_EQ(t.keyLists[407].count, 33);
    EXPECT_EQ(t.keyLists[290].count, 1870);
    EXPECT_EQ(t.keyLists[400].count, 9);
    EXPECT_EQ(t.keyLists[508].stream, kStreamInp);
}

// A span of inp letters is looked up in a numbered list.
TEST(KeyListsTest, SpanLettersAreFoundInTheirList)
{
    // Near misses matter here: "after all" is in list 401 but its beginning "after" is not, and
    // "dad" is in 407 but not in 400.
    struct Case {
        const char* letters;
        int list;
        int expected;   // 0 found
    } cases[] = {
        {"d a d", 407, 0}, {"d a d d y", 407, 0}, {"d a b", 407, 1}, {"n o w", 400, 0},
        {"a f t e r ' ' a l l", 401, 0}, {"a f t e r", 401, 1}, {"d a d", 400, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        std::unique_ptr<RuleProgram, ProgDeleter> prog{progCreate()};
        RuleProgram& p = *prog;
        ASSERT_EQ(ruleStart(p, 0, nullptr), 1);
        std::string line = "^";
        int n = 0;
        std::string text = c.letters;
        std::size_t i = 0;
        while (i < text.size()) {
            // A quoted key may itself be a space, so it ends after its closing quote and not at
            // the next blank.
            std::size_t j = text[i] == '\'' ? text.find('\'', i + 1) + 1 : text.find(' ', i);
            if (j == std::string::npos)
                j = text.size();
            // Each letter is followed by a named node: "d a d" becomes "^ d N0 a N1 d N2".
            line += " " + text.substr(i, j - i) + " N" + std::to_string(n++);
            i = j + 1;
        }
        ChartBuilder b(p);
        b.add("inp", line);
        ASSERT_TRUE(b.build()) << b.error();
        MarkCell from, to;
        setMarkNode(p, from, p.work->chartStart);
        // The last named node ends the span, N2 for "d a d", so the whole word is looked up.
        setMarkNode(p, to, b.node("N" + std::to_string(n - 1)));
        int result = -1;
        runProcedure(p, [&](RuleFrame&) {
            result = spanInKeyList(p, kStreamInp, from, to, c.list);
            return kProcSuccess;
        });
        EXPECT_EQ(result, c.expected);
    }
}

}  // namespace
}  // namespace miravel::tts
