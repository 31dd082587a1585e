// libFuzzer target for the pocketsphinx model files the trainer reads: the input is the six files of a
// model folder (mdef, means, variances, sendump, transition_matrices, feat.params) one after another,
// each ended by the line "@@file@@". A model read must hold every state and value it claims. Run by
// tools/reader-fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "testsupport/fuzz_root.h"
#include "tools/recog-train/sphinx_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const files[] = {"mdef", "means", "variances", "sendump", "transition_matrices", "feat.params"};
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string end = "@@file@@\n";
  std::size_t at = 0;
  for (const char* name : files) {
    std::size_t next = input.find(end, at);
    if (next == std::string::npos) next = input.size();
    const std::string part = input.substr(at, next - at);
    orv::testsupport::writeFuzzFile(std::string("model/") + name, part.data(), part.size());
    at = next == input.size() ? next : next + end.size();
  }

  recogtrain::SphinxModel m;
  std::string error;
  if (!recogtrain::readSphinxModel(orv::testsupport::fuzzDeviceRoot() + "/model", &m, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::size_t phones = m.phones.size();
  if (phones == 0 || m.silence >= phones || m.width.size() != m.streams || m.means.size() != phones ||
      m.vars.size() != phones || m.weights.size() != 3 * phones || m.stay.size() != phones)
    std::abort();
  for (const auto* codebooks : {&m.means, &m.vars})
    for (const auto& phone : *codebooks) {
      if (phone.size() != m.streams) std::abort();
      for (std::size_t s = 0; s < m.streams; ++s) {
        if (phone[s].size() != m.densities) std::abort();
        for (const auto& density : phone[s])
          if (density.size() != m.width[s]) std::abort();
      }
    }
  for (const auto& state : m.weights) {
    if (state.size() != m.streams) std::abort();
    for (const auto& stream : state)
      if (stream.size() != m.densities) std::abort();
  }
  return 0;
}
