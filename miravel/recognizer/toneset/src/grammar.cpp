// The command grammar: reading it, and compiling its phrases into one search network.
#include "miravel/recognizer/toneset/grammar.h"

#include <algorithm>
#include <sstream>

namespace miravel::recognizer::toneset {

namespace {

// Its value is the caller's own failure result, so a check can refuse a line in one return
// statement; a null error only drops the message.
bool fail(std::string* error, int line, const std::string& what) {
  if (error) *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

// Digits only, so a sign or a blank is refused, and at most nine of them, so that the largest,
// 999999999, fits the result and std::stoi cannot throw. The result is left alone on failure.
bool number(const std::string& s, std::int32_t* out) {
  if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  *out = std::stoi(s);
  return true;
}

// The list id of an item "<N>", or 0.
std::int32_t listItem(const std::string& s) {
  std::int32_t id = 0;
  // More than two characters means at least one between the brackets. "<1000>" gives 1000; "<0>"
  // gives 0 and so counts as an ordinary word.
  if (s.size() > 2 && s.front() == '<' && s.back() == '>' && number(s.substr(1, s.size() - 2), &id)) return id;
  return 0;
}

constexpr std::int32_t kVocabId = 1;
constexpr std::uint8_t kWordNode = 4;
constexpr std::uint8_t kAbsentPhone = 0xFF;
constexpr std::int16_t kAlternative = 6;  // entry offset of a word's first phone without lead-in

}  // namespace

// Reads into a local grammar that is moved out at the end, so a refused text leaves the caller's
// grammar as it was.
bool parseGrammar(std::string_view text, Grammar* out, std::string* error) {
  Grammar g;
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const std::vector<std::string> t = writer::lineWords(line);
    if (t.empty()) continue;
    // The first pronunciation of a word goes to the lexicon and further ones to a list of their
    // own, so the lexicon holds each word once. An "also" line must come after its "word" line.
    if (t[0] == "word" || t[0] == "also") {
      if (t.size() < 3) return fail(error, lineNo, "a word needs at least one phone");
      const bool known =
          std::any_of(g.lexicon.begin(), g.lexicon.end(), [&](const auto& w) { return w.first == t[1]; });
      if (t[0] == "word" && known) return fail(error, lineNo, "word '" + t[1] + "' given twice");
      if (t[0] == "also" && !known)
        return fail(error, lineNo, "'also' gives another pronunciation of a word given before: '" + t[1] + "' is not");
      std::string phones;
      for (std::size_t i = 2; i < t.size(); ++i) phones += (i > 2 ? " " : "") + t[i];
      (t[0] == "word" ? g.lexicon : g.also).emplace_back(t[1], phones);
    } else if (t[0] == "phrase") {
      Phrase p;
      // The size is tested first, because t[1] exists only in a line of two or more words.
      if (t.size() < 3 || !number(t[1], &p.code)) return fail(error, lineNo, "a phrase needs a code and words");
      for (std::size_t i = 2; i < t.size(); ++i) {
        if (std::int32_t list = listItem(t[i])) {
          // At i == 2 the list would be the first item. Refusing that guarantees each phrase at
          // least one word, which is the node that carries its code.
          if (i + 1 != t.size() || i == 2)
            return fail(error, lineNo, "an extension list may only follow the words of a phrase");
          p.list = list;
        } else {
          p.words.push_back(t[i]);
        }
      }
      g.phrases.push_back(std::move(p));
    } else {
      return fail(error, lineNo, "unknown line '" + t[0] + "'");
    }
  }
  // The line reported here is the last one read, or 0 for an empty text.
  if (g.phrases.empty()) return fail(error, lineNo, "no phrase");
  *out = std::move(g);
  return true;
}

// Lays all states out in one row and gives each node a range of them. The labels and, when given,
// the state costs are indexed by a phone's place in the model's phone list, where phone 0 is the
// silence. The output is written only on success.
bool commandVocabularySet(const Grammar& g, const NetworkModel& m, const std::string& modelName, writer::Bytes* out,
                          std::string* error) {
  const auto& names = *m.phones;
  auto phoneIndex = [&](const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
  };
  // A negative cost marks a state whose costs are not known. Without a cost table the model's two
  // common costs serve all states, so there is nothing to check.
  auto costsKnown = [&](int p) {
    if (!m.stateCosts) return true;
    const StateCosts& c = (*m.stateCosts)[static_cast<std::size_t>(p)];
    return std::all_of(c.begin(), c.end(), [](const auto& k) { return k.first >= 0 && k.second >= 0; });
  };
  // Checked before anything is built, since every node made below contains phone 0.
  if (!costsKnown(0)) {
    if (error) *error = "the costs of the lead-in silence's states are not known";
    return false;
  }
  writer::Network n;
  std::vector<std::string> texts;
  std::vector<std::vector<writer::Network::Arc>> arcs;
  auto addPhone = [&](int p) {
    for (int k = 0; k < 3; ++k) {
      const auto pk = static_cast<std::size_t>(p), kk = static_cast<std::size_t>(k);
      const auto costs = m.stateCosts ? (*m.stateCosts)[pk][kk] : std::make_pair(m.selfCost, m.forwardCost);
      n.states.push_back({(*m.labels)[pk][kk], costs.first, costs.second});
    }
  };
  // Opens a node at the present end of the states, so the order is addNode, its addPhone calls,
  // then close, before the next node is opened. Texts, flags, annotations and arcs grow with the
  // nodes and share their index. The -1 stands until the node is given an arc list.
  auto addNode = [&](const std::string& text, std::uint8_t flag) {
    n.nodes.push_back({static_cast<std::int32_t>(n.states.size()), 0, 0, -1});
    texts.push_back(text);
    n.flags.push_back(flag);
    n.annotations.push_back(-1);
    arcs.emplace_back();
    return static_cast<std::int16_t>(n.nodes.size() - 1);
  };
  // A node's join state lies `joinAfter` states after its first; its end is the states so far.
  auto close = [&](std::int16_t node, std::int32_t joinAfter) {
    auto& x = n.nodes[static_cast<std::size_t>(node)];
    x[1] = x[0] + joinAfter;
    x[2] = static_cast<std::int32_t>(n.states.size());
  };
  // Node 0, the start, is the lead-in of six silence states in which the search begins; node 1,
  // the end, is silence as well (a start chain and one alternative), so that the silence the
  // speech detector still passes on after the words is absorbed there.
  addNode("-", 0);
  // Node 0 takes states 0 to 5, with join and end both 6; node 1 takes states 6 to 14, with join
  // and end both 15.
  addPhone(0);
  addPhone(0);
  close(0, 6);
  addNode("-", 0);
  for (int k = 0; k < 3; ++k) addPhone(0);
  close(1, 9);

  std::int32_t list = 0;
  // Phrases share only nodes 0 and 1. A word used in two phrases gets nodes in each, because the
  // first node's annotation belongs to one phrase's code.
  for (const Phrase& p : g.phrases) {
    // The nodes the phrase has reached: one for each pronunciation of its last word so far.
    std::vector<std::int16_t> prevs = {0};
    for (std::size_t w = 0; w < p.words.size(); ++w) {
      std::vector<std::string> pronunciations;
      for (const auto* entries : {&g.lexicon, &g.also})
        for (const auto& [word, phones] : *entries)
          if (word == p.words[w]) pronunciations.push_back(phones);
      if (pronunciations.empty()) {
        if (error) *error = "word '" + p.words[w] + "' has no pronunciation";
        return false;
      }
      std::vector<std::int16_t> nodes;
      for (const std::string& pronunciation : pronunciations) {
        std::vector<int> phones;
        std::istringstream ps(pronunciation);
        for (std::string name; ps >> name;) {
          const int i = phoneIndex(name);
          // Index -1 is an unknown name and 0 the silence, which a word may not name as a phone;
          // the test also keeps both from indexing the labels. A negative first label marks a
          // phone the model lacks.
          if (i <= 0 || (*m.labels)[static_cast<std::size_t>(i)][0] < 0) {
            if (error) *error = "word '" + p.words[w] + "' has phone '" + name + "' the model does not have";
            return false;
          }
          if (!costsKnown(i)) {
            if (error) *error = "word '" + p.words[w] + "' has phone '" + name + "', whose states' costs are not known";
            return false;
          }
          phones.push_back(i);
        }
        // The start chain (lead-in and first phone), the first phone alone as the one alternative,
        // then the rest of the word.
        const std::int16_t node = addNode(p.words[w], kWordNode);
        // phones[0] needs a pronunciation that is not empty, which parseGrammar ensures. A word of
        // four phones takes 3 + 3 + 3 + 9 = 18 states and joins after the ninth; in a word of one
        // phone the join is also the end.
        addPhone(0);
        addPhone(phones[0]);
        addPhone(phones[0]);
        for (std::size_t k = 1; k < phones.size(); ++k) addPhone(phones[k]);
        close(node, 9);
        if (w == 0) n.annotations[static_cast<std::size_t>(node)] = p.code;
        // Two arcs for each pair of nodes: offset 0 enters through the silence, offset 6 skips it
        // and the first copy of the phone and enters the second copy. Two pronunciations followed
        // by three thus make 12 arcs.
        for (const std::int16_t prev : prevs) {
          arcs[static_cast<std::size_t>(prev)].push_back({node, 0, 0});
          arcs[static_cast<std::size_t>(prev)].push_back({node, kAlternative, 0});
        }
        nodes.push_back(node);
      }
      prevs = std::move(nodes);
    }
    if (p.list) {
      // The list is kept across phrases: several may end in the same one, but a second list is
      // refused.
      if (list && list != p.list) {
        if (error)
          *error = "one vocabulary can hold one extension list, not " + std::to_string(list) + " and " +
                   std::to_string(p.list);
        return false;
      }
      list = p.list;
      for (const std::int16_t prev : prevs)
        arcs[static_cast<std::size_t>(prev)].push_back({-2, 0, 0});  // connection 0: into the list
    } else {
      for (const std::int16_t prev : prevs) {
        // Both entries of the end node are silence: offset 0 passes through nine states, offset 6
        // through the last three.
        arcs[static_cast<std::size_t>(prev)].push_back({1, 0, 0});
        arcs[static_cast<std::size_t>(prev)].push_back({1, kAlternative, 0});
      }
    }
  }
  // Arcs were gathered per node because node 0 gains some with every phrase, while the network
  // wants each node's arcs side by side. A list is a count and a start: after four arcs of the
  // first node, a node with two gets {2, 4}. Node 1 has none and keeps its -1.
  for (std::size_t i = 0; i < arcs.size(); ++i) {
    if (arcs[i].empty()) continue;
    n.nodes[i][3] = static_cast<std::int32_t>(n.arcLists.size());
    n.arcLists.push_back({static_cast<std::int32_t>(arcs[i].size()), static_cast<std::int32_t>(n.arcs.size())});
    n.arcs.insert(n.arcs.end(), arcs[i].begin(), arcs[i].end());
  }
  if (list) {
    // One entry from the words before the list, one exit from the list to the end node.
    n.connected = true;
    n.connections = {{0, 0, list, 0}, {list, 0, 0, 1}};
    n.contexts = {{0, kAbsentPhone, 0, 0}, {0, kAbsentPhone, 0, 0}};
  }
  writer::Vocab v;
  v.id = kVocabId;
  v.name = "commands";
  // The word texts go by node index, so a word stands here once for each of its nodes, and "-" for
  // the start and the end.
  v.words = texts;
  *out = writer::vocabSetImage(modelName, 'A', {v}, writer::networkSetBytes(1, {writer::networkSection(n)}));
  return true;
}

}  // namespace miravel::recognizer::toneset
