// The rule kit: small combinators that make rule procedures readable C++ while keeping the runtime's
// semantics (cursor, backtrack stack, undo of assignments).
//
// A goal is a callable `bool(RuleRuntime&, K&& k)`: it succeeds when it holds and then the rest of the
// rule, the continuation `k()`, succeeds. Goals compose:
//
//     seq(a, b, c)        a, then b, then c
//     alt(a, b)           ordered alternatives with chronological backtracking: when the rest of the rule
//                         fails after a, b is tried
//     first(a, b)         committed first match: the first alternative that holds is kept, even when the
//                         rest of the rule then fails
//     opt(a)              a or nothing (a preferred, with backtracking)
//     many(a)             a repeated as often as possible, giving back one repetition at a time
//     lazy(a)             a repeated as few times as possible: the rest is tried after 0, 1, 2 ... of a
//     not_(a)             holds when a does not; never moves the cursor
//     cond(f)             a plain test: f(rt) returns true when it holds
//     prim(f)             a runtime primitive with the 0-success protocol: f(rt) == 0
//
// Every alternative that fails is undone back to where it started: the cursor is put back and every
// assignment saved on the backtrack stack since then (the undo flag is set by a statement) is restored.
// Chart edits are not undone; do them last, after every test of the rule has held.
//
//     bool holds = kit::solve(rt, seq(prim(...), alt(...)));
//     int r = kit::statement(rt, 3, goal);    // runs a statement: 0 when it held, 1 when it failed
#pragma once

#include <cstdint>
#include <utility>

#include "miravel/tts/runtime/lookup.h"
#include "miravel/tts/runtime/primitives.h"
#include "miravel/tts/runtime/runtime.h"

namespace miravel::tts::kit {

// A point to come back to: the backtrack stack's top and the cursor.
struct Point {
  std::uint8_t* top;
  Cursor cursor;
  std::int8_t operandIndex;
};

Point here(RuleRuntime& rt);
// Pops every cell above the point, restoring saved values and positions, then puts the cursor back.
void undoTo(RuleRuntime& rt, const Point& p);

// --- leaves ----------------------------------------------------------------------------------------------

template <class F>
struct Cond {
  F f;
  template <class K>
  bool operator()(RuleRuntime& rt, K&& k) const {
    return f(rt) && k();
  }
};
template <class F>
Cond<F> cond(F f) {
  return {std::move(f)};
}

template <class F>
auto prim(F f) {
  return cond([f = std::move(f)](RuleRuntime& rt) { return f(rt) == 0; });
}

struct Succeed {
  template <class K>
  bool operator()(RuleRuntime&, K&& k) const {
    return k();
  }
};
inline constexpr Succeed succeed{};

struct Fail {
  template <class K>
  bool operator()(RuleRuntime&, K&&) const {
    return false;
  }
};
inline constexpr Fail fail{};

// --- combinators -----------------------------------------------------------------------------------------

template <class... G>
struct Seq;

template <>
struct Seq<> {
  template <class K>
  bool operator()(RuleRuntime&, K&& k) const {
    return k();
  }
};

template <class G, class... Rest>
struct Seq<G, Rest...> {
  G g;
  Seq<Rest...> rest;
  explicit Seq(G g0, Rest... r) : g(std::move(g0)), rest(std::move(r)...) {}
  template <class K>
  bool operator()(RuleRuntime& rt, K&& k) const {
    return g(rt, [&] { return rest(rt, k); });
  }
};

template <class... G>
Seq<G...> seq(G... g) {
  return Seq<G...>(std::move(g)...);
}

template <class... G>
struct Alt;

template <>
struct Alt<> {
  template <class K>
  bool operator()(RuleRuntime&, K&&) const {
    return false;
  }
};

template <class G, class... Rest>
struct Alt<G, Rest...> {
  G g;
  Alt<Rest...> rest;
  explicit Alt(G g0, Rest... r) : g(std::move(g0)), rest(std::move(r)...) {}
  template <class K>
  bool operator()(RuleRuntime& rt, K&& k) const {
    Point p = here(rt);
    if (g(rt, k)) return true;
    undoTo(rt, p);
    return rest(rt, k);
  }
};

template <class... G>
Alt<G...> alt(G... g) {
  return Alt<G...>(std::move(g)...);
}

// Committed choice: the first alternative that holds on its own is kept.
template <class... G>
struct First;

template <>
struct First<> {
  template <class K>
  bool operator()(RuleRuntime&, K&&) const {
    return false;
  }
};

template <class G, class... Rest>
struct First<G, Rest...> {
  G g;
  First<Rest...> rest;
  explicit First(G g0, Rest... r) : g(std::move(g0)), rest(std::move(r)...) {}
  template <class K>
  bool operator()(RuleRuntime& rt, K&& k) const {
    Point p = here(rt);
    if (g(rt, [] { return true; })) return k();
    undoTo(rt, p);
    return rest(rt, k);
  }
};

template <class... G>
First<G...> first(G... g) {
  return First<G...>(std::move(g)...);
}

template <class G>
auto opt(G g) {
  return alt(std::move(g), Succeed{});
}

template <class G>
struct Many {
  G g;
  template <class K>
  bool operator()(RuleRuntime& rt, K&& k) const {
    Point p = here(rt);
    Cursor before = rt.cursorBlock->cursor;
    bool more = g(rt, [&] {
      // a repetition that did not move the cursor would repeat for ever
      const Cursor& now = rt.cursorBlock->cursor;
      if (now.node == before.node) return false;
      return (*this)(rt, k);
    });
    if (more) return true;
    undoTo(rt, p);
    return k();
  }
};

template <class G>
Many<G> many(G g) {
  return {std::move(g)};
}

// Lazy repetition: the rest of the rule is tried first, then one more repetition, and so on; so the
// nearest position where the rest holds is found first.
template <class G>
struct Lazy {
  G g;
  template <class K>
  bool operator()(RuleRuntime& rt, K&& k) const {
    Point p = here(rt);
    if (k()) return true;
    undoTo(rt, p);
    SyncNode* before = rt.cursorBlock->cursor.node;
    bool held = g(rt, [&] {
      if (rt.cursorBlock->cursor.node == before) return false;
      return (*this)(rt, k);
    });
    if (!held) undoTo(rt, p);
    return held;
  }
};

template <class G>
Lazy<G> lazy(G g) {
  return {std::move(g)};
}

template <class G>
struct Not {
  G g;
  template <class K>
  bool operator()(RuleRuntime& rt, K&& k) const {
    Point p = here(rt);
    bool held = g(rt, [] { return true; });
    undoTo(rt, p);
    return !held && k();
  }
};

template <class G>
Not<G> not_(G g) {
  return {std::move(g)};
}

// Sync retries: holds at the cursor node when it takes part in every listed stream and the rest of the
// rule holds there; otherwise the cursor makes one guarded step onto the next sync node (never over a
// token) and tries again.
struct Syncs {
  const std::uint8_t* list;
  int count;
  template <class K>
  bool operator()(RuleRuntime& rt, K&& k) const {
    for (;;) {
      SyncNode* n = rt.cursorBlock->cursor.node;
      if (!n) return false;
      bool onAll = true;
      for (int i = 0; i < count; ++i) onAll = onAll && n->takesPart(list[i]);
      if (onAll) {
        Point p = here(rt);
        if (k()) return true;
        undoTo(rt, p);
      }
      if (!cursorStep(rt, false, true)) return false;
    }
  }
};
inline Syncs syncs(const std::uint8_t* list, int count) { return {list, count}; }

// Token loop: calls body(token) for every token of stream s from node `from` up to node `to` (or the
// chart end), in stream order. The body returns false to stop early; the result tells whether the loop
// ran to its end.
template <class Body>
bool forEachToken(RuleRuntime&, int s, SyncNode* from, const SyncNode* to, Body&& body) {
  for (SyncNode* n = from; n && n != to;) {
    ChartNode* link = n->fwd[s];
    if (!link) break;
    if (link->isSync) {
      n = asSync(link);
      continue;
    }
    TokenNode* t = asToken(link);
    SyncNode* next = t->end;  // the body may edit the token's fields but not unlink it
    if (!body(t)) return false;
    n = next;
  }
  return true;
}

// Indexed rule-set dispatch: looks the span's text up in index table `set` (setting m1 and m2 from the
// entry's positions) and runs the rule whose label it names: `rules(label)` returns true when the rule
// held. 0 when a rule was found and held, 1 otherwise (no entry, or the rule failed).
template <class Rules>
int dispatchIndexedRule(RuleRuntime& rt, int set, MarkCell* m1, MarkCell* m2, Rules&& rules);

// --- running goals -----------------------------------------------------------------------------------------

// Runs a goal to its first solution. On failure everything it did (but chart edits) is undone.
template <class G>
bool solve(RuleRuntime& rt, const G& g) {
  Point p = here(rt);
  if (g(rt, [] { return true; })) return true;
  undoTo(rt, p);
  return false;
}

// Runs a goal as rule statement n: the choice points of earlier statements are dropped, assignments are
// saved while it runs, and on failure they are restored. 0 when it held, 1 when it failed.
template <class G>
int statement(RuleRuntime& rt, std::int32_t n, const G& g) {
  beginStatement(rt, n);
  bool held = solve(rt, g);
  setStatement(rt, n);
  return held ? 0 : 1;
}

template <class Rules>
int dispatchIndexedRule(RuleRuntime& rt, int set, MarkCell* m1, MarkCell* m2, Rules&& rules) {
  if (ruleLookupIndexedSet(rt, set, m1, m2) != 0) return 1;
  return rules(static_cast<std::int32_t>(rt.cursorBlock->pendingRuleLabel)) ? 0 : 1;
}

}  // namespace miravel::tts::kit
