#include "miravel/tts/program/steps.h"

#include "miravel/tts/runtime/lookup.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {
namespace {

int failed(int r) { return r != 0 ? 1 : 0; }

}  // namespace

int spanReplaceKeys(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b, int n, const std::uint8_t* keys)
{
    setSpan(p, a, b);
    return failed(replaceKeys(p, s, n, keys, 0));
}

int spanReplaceNumericKeys(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b, int n,
                           const std::uint8_t* keys)
{
    setSpan(p, a, b);
    return failed(replaceNumericKeys(p, s, n, keys, 0));
}

int spanSetEnumField(RuleProgram& p, int s, int field, std::int32_t value, const MarkCell& a, const MarkCell& b)
{
    setSpan(p, a, b);
    return failed(setEnumFieldInSpan(p, s, field, value, 0));
}

int spanInKeyList(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b, int list)
{
    setSpan(p, a, b);
    return failed(ruleSpanInKeyList(p, s, list & 0xffff));
}

int spanDelete(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b)
{
    setSpan(p, a, b);
    return failed(deleteSpan(p, s, 0));
}

void compareMarks(RuleProgram& p, const MarkCell& a, const MarkCell& b)
{
    setSpan(p, a, b);
    compareSpanMarks(p);
}

int markGotoStream(RuleProgram& p, const MarkCell& a, int s, Goto how)
{
    setSpanStart(p, a);
    switch (how) {
    case Goto::Left: return gotoStreamLeft(p, s);
    case Goto::Right: return gotoStreamRight(p, s);
    case Goto::LeftStrict: return gotoStreamLeftStrict(p, s);
    case Goto::RightStrict: return gotoStreamRightStrict(p, s);
    }
    return 1;
}

void markToLastSync(RuleProgram& p, const MarkCell& a, int s, bool right, MarkCell& b)
{
    setSpanStart(p, a);
    if (right)
        spanStartToLastSyncRight(p, s);
    else
        spanStartToLastSyncLeft(p, s);
    storeSpanStart(p, b);
}

int markReturnToSpanStart(RuleProgram& p, const MarkCell& a)
{
    setSpanStart(p, a);
    return returnToSpanStart(p);
}

int skipTokens(RuleProgram& p, int n)
{
    for (int i = 0; i < n; ++i)
        if (advanceToken(p) != 0)
            return 1;
    return 0;
}

int declareLocalMarks(RuleProgram& p, std::initializer_list<MarkCell*> marks)
{
    int r = 0;
    for (MarkCell* m : marks)
        r = ruleDeclareLocalMark(p, *m);
    return r;
}

}  // namespace miravel::tts
