// A chart builder for tests and a canonical text dump of the chart.
//
//     ChartBuilder b(rt);                       // on a freshly reset chart
//     b.add("word", "^ 1 B 2 $");                // node, token, node, token, node ...
//     b.add("phone", "^ d A a B t $");           // shared node names are shared boundaries
//     b.add("syllable", "^ 1 A () $");           // () is an empty stretch
//     ASSERT_TRUE(b.build());
//
// "^" is the chart start and "$" the chart end; a line that does not start at "^" or end at "$" is
// joined to them by empty stretches. A key is a value name for an enumerated key (a key of several
// characters or with a blank may be written in single quotes) or a number for a numeric key. Nodes are
// placed in the order in which they first appear; a new node goes after the node before it on its line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "miravel/tts/runtime/runtime.h"

namespace miravel::tts {

class ChartBuilder {
 public:
  explicit ChartBuilder(RuleRuntime& rt) : rt_(rt) {}
  ChartBuilder& add(std::string_view stream, std::string_view line);
  // Sets a field of the token of `stream` that starts at `node` (a value name or a number).
  ChartBuilder& set(std::string_view stream, std::string_view node, std::string_view field, std::string_view value);
  bool build();
  SyncNode* node(std::string_view name) const;
  TokenNode* token(std::string_view stream, std::string_view startNode) const;
  const std::string& error() const { return error_; }

 private:
  struct Line {
    int stream;
    std::vector<std::string> nodes;
    std::vector<std::string> keys;  // empty string: no token
  };
  struct FieldSet {
    int stream;
    std::string node, field, value;
  };
  int nodeIndex(std::string_view name) const;
  RuleRuntime& rt_;
  std::vector<std::string> order_{"^", "$"};
  std::vector<SyncNode*> nodes_;
  std::vector<Line> lines_;
  std::vector<FieldSet> fields_;
  std::string error_;
};

// One line per token, streams in number order and tokens in stream order:
//     <stream> <from>-<to> <key> <field>=<value> ...
// Sync nodes are numbered in chain order (0 is the chart start); nodes outside the chain follow in the
// order the dump meets them. Enumerated values print as their names, keys of enumerated streams inside
// the stream's quotes.
std::string chartDump(RuleRuntime& rt);

// Checks the links of every stream, forward from the chart start to the chart end (each sync node a
// boundary of the stream, each token between the nodes that link to it, no node met twice), and that the
// streams agree on the order of their nodes (in sync-chain mode: the sync chain lists every stream's
// nodes in stream order). Empty when the chart is sound, else what is wrong first.
std::string chartCheckLinks(RuleRuntime& rt);

// Parses a value of a field: a value name or a number. False when it is neither.
bool parseFieldValue(const FieldDesc& f, std::string_view text, std::int32_t& out);
std::string formatFieldValue(const FieldDesc& f, std::int32_t value);

}  // namespace miravel::tts
