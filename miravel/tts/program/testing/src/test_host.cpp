// The test host's user dictionary: keys and replacements as inp text.
#include "miravel/tts/program/testing/test_host.h"

#include <cstring>
#include <vector>

#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/program.h"
#include "miravel/tts/runtime/kit.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {

// Returns false before touching out when a mark stands on no node. Otherwise out is emptied and
// filled token by token, so letters found before a failing token stay in it.
bool inpText(RuleProgram& p, const MarkCell& start, const MarkCell& end, std::string& out) {
  SyncNode* from = markNode(p, start);
  SyncNode* to = markNode(p, end);
  if (!from || !to) return false;
  out.clear();
  const StreamDesc& inp = p.stream(kStreamInp);
  bool reached = kit::forEachToken(p, kStreamInp, from, to, [&](TokenNode* t) {
    std::int32_t key = fieldGet(inp, 0, t->record);
    // Key 0 and keys outside the table read as an empty name, which fails the length test below,
    // so valueNames is indexed only within its bounds.
    const char* name = key > 0 && key < inp.fields[0].valueCount ? inp.fields[0].valueNames[key] : "";
    if (std::strlen(name) != 1) return false;
    out += name[0];
    return true;
  });
  return reached;
}

// The whole text is turned into keys before the chart is touched: one character without an inp key
// returns false with the span as it was.
bool replaceInpText(RuleProgram& p, const MarkCell& start, const MarkCell& end, std::string_view text) {
  std::vector<std::uint8_t> inpKeys;
  for (char ch : text) {
    // The cast keeps a byte above 127 from reaching inpKey as a negative number.
    int k = keys::inpKey(static_cast<unsigned char>(ch));
    if (k < 0) return false;
    inpKeys.push_back(static_cast<std::uint8_t>(k));
  }
  return runProcedure(p, [&](RuleFrame&) {
           setSpan(p, start, end);
           return replaceKeys(p, kStreamInp, static_cast<int>(inpKeys.size()), inpKeys.data(), 0) == 0 ? kProcSuccess
                                                                                                       : kProcFailure;
         }) == kProcSuccess;
}

void TestHost::addEntry(std::int16_t volume, std::string key, std::string text) {
  entries_[{volume, std::move(key)}] = std::move(text);
}

// Answers 0 for a replacement and 1 for anything else. The key is remembered only after the
// replacement succeeded, one per volume, so a later replacement in that volume overwrites it.
int TestHost::applyUserDictionary(RuleProgram& p, std::int16_t volume, MarkCell& start, MarkCell& end) {
  std::string key;
  if (!inpText(p, start, end, key) || key.size() > kMaxKeyLength) return 1;
  auto it = entries_.find({volume, key});
  if (it == entries_.end() || !replaceInpText(p, start, end, it->second)) return 1;
  lastKey_[volume] = key;
  return 0;
}

// The remembered key is not erased, and it goes over whatever span the marks now hold.
int TestHost::restoreDictionaryKey(RuleProgram& p, std::int16_t volume, MarkCell& start, MarkCell& end) {
  auto it = lastKey_.find(volume);
  if (it == lastKey_.end() || !replaceInpText(p, start, end, it->second)) return 1;
  return 0;
}

}  // namespace miravel::tts::test
