// What the handheld's tests share: the messages a plug-in sends, framed, and a handheld on a card
// folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "compat/handheld/sim.h"

namespace orv::handheld::test {

namespace fs = std::filesystem;

// Builds the byte messages that tests feed to a simulated handheld: integers go in high byte
// first, and bodies are assembled before a word and length are put in front. The fixture gives
// each test its own card folder and simulator, passes the messages in and hands back the replies.
inline Bytes bytesOf(std::string_view t) { return Bytes(t.begin(), t.end()); }
// Only the low 16 bits are kept, so a larger length or size wraps.
inline void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
inline Bytes framed(std::string_view word, const Bytes& body) {
  Bytes out = bytesOf(word);
  // The length counts the word, these two bytes and the body: "WriteData" with a 4084-byte body
  // gives 9 + 2 + 4084 = 4095.
  put16(out, static_cast<std::uint32_t>(word.size() + 2 + body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
inline Bytes withName(std::initializer_list<std::uint32_t> fields32, std::uint16_t storage, std::string_view name) {
  Bytes b;
  for (std::uint32_t f : fields32) put32(b, f);
  put16(b, storage);
  // The name has no terminator or length of its own; it runs to the end of the body.
  b.insert(b.end(), name.begin(), name.end());
  return b;
}
inline Bytes block(std::uint32_t id, std::uint32_t offset, const Bytes& data) {
  Bytes body;
  put32(body, id);
  put32(body, offset);
  put16(body, static_cast<std::uint32_t>(data.size()));
  body.insert(body.end(), data.begin(), data.end());
  put16(body, 0);
  return framed("WriteData", body);
}
// Unlike the other messages, this one carries no length: nine bytes of word, then the id.
inline Bytes endBlock(std::uint32_t id) {
  Bytes b = bytesOf("WriteEnd~");
  put32(b, id);
  return b;
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes running at once out of each other's folders.
    folder = fs::temp_directory_path() / ("handheld-sim-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    SimOptions o;
    o.folder = folder;
    sim = std::make_unique<HandheldSim>(o);
  }
  void TearDown() override {
    // The simulator goes first, so it is no longer alive when its folder is deleted.
    sim.reset();
    fs::remove_all(folder);
  }
  std::vector<Bytes> send(const Bytes& b) {
    bool close = false;
    return sim->receive(b.data(), b.size(), &close);
  }
  // A file that cannot be opened reads as an empty string, just like an empty one.
  std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path folder;
  std::unique_ptr<HandheldSim> sim;
};

}  // namespace orv::handheld::test
