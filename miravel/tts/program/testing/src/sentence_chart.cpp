// The sentence chart: the text parsed into characters, words and phrases, drawn with a ChartBuilder.
#include "miravel/tts/program/testing/sentence_chart.h"

#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/program.h"

namespace miravel::tts::test {
namespace {

bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool inWord(unsigned char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '\''; }

}  // namespace

// Parses the text and queues the builder's lines, but draws nothing. An error leaves the
// constructor early with error_ set and the lines unqueued, and build() then refuses to run.
SentenceChart::SentenceChart(RuleRuntime& rt, std::string_view text) : rt_(rt), builder_(rt) {
  struct Fields {
    int word;
    std::string field, value;
  };
  std::vector<Fields> fields;
  // Grows by one placeholder token and one node per character: "hi" becomes "^ () c0 GAP c1 GAP c2
  // () $". The real keys replace the placeholders in build().
  std::string inp = "^ () c0";
  bool afterWordCharacter = false;
  int phraseFrom = 0;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '|') {
      // A bar with no character since the last break adds no phrase, so a leading or doubled bar
      // is harmless.
      if (length_ > phraseFrom) phrases_.push_back({phraseFrom, length_});
      phraseFrom = length_;
      // The bar takes up no character, so without this reset "ab|cd" would run together as one
      // word.
      afterWordCharacter = false;
      ++i;
      continue;
    }
    if (c == '{') {
      std::size_t close = text.find('}', i);
      // The last word must end exactly here: in "dog {" the word ends at 3 but the blank has moved
      // length_ to 4, so the fields are refused.
      if (close == std::string_view::npos || words_.empty() || words_.back().to != length_) {
        error_ = "fields must follow a word: " + std::string(text.substr(i));
        return;
      }
      std::string_view list = text.substr(i + 1, close - i - 1);
      // Takes one item per turn up to the next comma. Empty braces and a trailing comma are
      // accepted, but an empty item before a comma has no equals sign and is an error.
      while (!list.empty()) {
        std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
          error_ = "no value in " + std::string(item);
          return;
        }
        fields.push_back({wordCount() - 1, std::string(item.substr(0, eq)), std::string(item.substr(eq + 1))});
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      }
      // afterWordCharacter stays as it was, so letters directly after the closing brace extend the
      // same word.
      i = close + 1;
      continue;
    }
    unsigned char lower = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    int key = keys::inpKey(lower);
    if (key < 0) {
      error_ = "no inp key for character " + std::to_string(c);
      return;
    }
    if (isLetter(c) && c != lower) capitals_.push_back(length_);
    if (inWord(c)) {
      // A word opens at its first character and its end moves along with each further one: "The
      // dog" gives 0 to 3 and 4 to 7.
      if (!afterWordCharacter) words_.push_back({length_, length_});
      words_.back().to = length_ + 1;
    }
    afterWordCharacter = inWord(c);
    inp += " GAP " + nodeName(length_ + 1);
    keys_.push_back(key);
    ++length_;
    ++i;
  }
  // Closes the phrase that no bar ended. "Oh | my" gives 0 to 3 and 3 to 6, the blank after the
  // bar belonging to the second phrase.
  if (length_ > phraseFrom) phrases_.push_back({phraseFrom, length_});
  builder_.add("inp", inp + " () $");

  // Lines of stretches: a token from one node to another, an empty stretch where they do not meet.
  auto line = [](const std::vector<Span>& spans, auto keyOf) {
    // For words at 0 to 3 and 4 to 7 this gives "^ () c0 1 c3 () c4 2 c7 () $". Phrases that
    // touch, such as 0 to 3 and 3 to 6, get no empty stretch between them.
    std::string out = "^", last = "^";
    for (std::size_t k = 0; k < spans.size(); ++k) {
      if (last != nodeName(spans[k].from)) out += " () " + nodeName(spans[k].from);
      last = nodeName(spans[k].to);
      out += " " + keyOf(k) + " " + last;
    }
    return out + " () $";
  };
  auto number = [](std::size_t k) { return std::to_string(k + 1); };
  builder_.add("word", line(words_, number))
      .add("morph", line(words_, [](std::size_t) { return std::string("root"); }))
      .add("inton_phr", line(phrases_, number));
  // Each field finds its word token by the name of the node it starts from, so this waits until
  // the word line has been added.
  for (const Fields& f : fields) builder_.set("word", nodeName(words_[f.word].from), f.field, f.value);
}

bool SentenceChart::build() {
  if (!error_.empty()) return false;
  if (!builder_.build()) {
    error_ = builder_.error();
    return false;
  }
  // The characters' keys are set here rather than written in the line, where a digit's name would read
  // as a number and a blank or an apostrophe could not be written.
  const StreamDesc& inp = rt_.stream(kStreamInp);
  const int letcase = findField(inp, "letcase");
  for (int i = 0; i < length_; ++i)
    chartInitTokenData(rt_, kStreamInp, builder_.token("inp", nodeName(i))->record, keys_[i]);
  // Runs after the key loop, so that initialising a token's record cannot undo its upper-case
  // setting.
  for (int i : capitals_)
    fieldSet(inp, letcase, builder_.token("inp", nodeName(i))->record, findValueName(inp.fields[letcase], "upper"));
  return true;
}

// The nodes and tokens exist only once build() has succeeded. The word and phrase accessors below
// count from 0, though the tokens' keys count from 1, and throw std::out_of_range for an index
// that does not exist.
SyncNode* SentenceChart::node(int i) const { return builder_.node(nodeName(i)); }
SyncNode* SentenceChart::wordStart(int i) const { return node(words_.at(i).from); }
SyncNode* SentenceChart::wordEnd(int i) const { return node(words_.at(i).to); }
TokenNode* SentenceChart::word(int i) const { return builder_.token("word", nodeName(words_.at(i).from)); }
SyncNode* SentenceChart::phraseStart(int i) const { return node(phrases_.at(i).from); }
SyncNode* SentenceChart::phraseEnd(int i) const { return node(phrases_.at(i).to); }
TokenNode* SentenceChart::phrase(int i) const { return builder_.token("inton_phr", nodeName(phrases_.at(i).from)); }

MarkCell SentenceChart::mark(SyncNode* n) const {
  MarkCell m;
  setMarkNode(rt_, m, n);
  return m;
}

}  // namespace miravel::tts::test
