// Reading the text chart next to a position, and the small edits every text rule makes the same way.
#include "text_chart.h"

namespace miravel::tts::textchart {

bool textRight(const RuleProgram& p, SyncNode* n, const char* text, SyncNode** end)
{
    for (const char* c = text; *c; ++c) {
        TokenNode* t = tokenRight(n, kStreamInp);
        if (!t || keyOf(p, t) != key(*c))
            return false;
        n = t->end;
    }
    if (end)
        *end = n;
    return true;
}

int tokensBetween(SyncNode* a, SyncNode* b, int s)
{
    if (!a || !b || !a->takesPart(s))
        return 0;
    int count = 0;
    for (SyncNode* n = a; n != b;) {
        ChartNode* link = n->fwd[s];
        if (!link)
            return 0;
        if (link->isSync) {
            n = asSync(link);
        } else {
            ++count;
            n = asToken(link)->end;
        }
    }
    return count;
}

void bindInto(RuleProgram& p, const MarkCell& m, int s)
{
    setSpanStart(p, m);
    bindSpanStartToStream(p, s);
}

SyncNode* freshNodeBefore(RuleProgram& p, SyncNode* n, int s)
{
    MarkCell m;
    setMarkNode(p, m, n);
    setSpanEnd(p, m);
    static constexpr std::uint8_t kNothing[] = {keys::kTypedBytes};
    insertKeysAtEnd(p, s, 1, kNothing, false);
    return spanMarkNode(p, p.spanStart);
}

}  // namespace miravel::tts::textchart
