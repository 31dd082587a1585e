// A rule program with the front end's synthesis state, named parameter tracks, and a client that writes
// down what reaches it: sample pieces and markers in order.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "miravel/tts/engine/synthesis_host.h"
#include "miravel/tts/program/program.h"

namespace miravel::tts::test {

struct Client {
  std::vector<std::string> events;    // "samples N", "marker V", "phoneme W D", "duration P Q"
  std::vector<std::int32_t> samples;  // every sample delivered

  static void onSamples(std::int32_t n, const std::int32_t* s, void* data) {
    auto* c = static_cast<Client*>(data);
    c->events.push_back("samples " + std::to_string(n));
    c->samples.insert(c->samples.end(), s, s + n);
  }
  static void onMarker(std::uint32_t v, void* data) {
    static_cast<Client*>(data)->events.push_back("marker " + std::to_string(v));
  }
  static void onPhoneme(std::uint32_t w, std::uint32_t d, void* data) {
    static_cast<Client*>(data)->events.push_back("phoneme " + std::to_string(w) + " " + std::to_string(d));
  }
  static void onDuration(std::uint32_t pending, std::uint32_t position, void* data) {
    static_cast<Client*>(data)->events.push_back("duration " + std::to_string(pending) + " " +
                                                 std::to_string(position));
  }
};

class SynthesisFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    p = progCreate(Allocator::heap(), kSynthesisHooks);
    ASSERT_NE(p, nullptr);
    st = synthesisState(*p);
    ASSERT_NE(st, nullptr);
    host = std::make_unique<SynthesisHost>(*p);
    p->host = host.get();
    setSampleCallback(*p, Client::onSamples, &client);
    setIndexCallback(*p, Client::onMarker, &client);
  }
  void TearDown() override {
    p->host = &p->defaultHost;
    progDestroy(p);
  }

  // Declares tracks with these names, in order.
  void declareTracks(std::initializer_list<const char*> names) {
    ASSERT_EQ(paramTracksCreate(st->driver.tracks, static_cast<std::int16_t>(names.size())), 1);
    std::int16_t i = 0;
    for (const char* n : names) ASSERT_EQ(paramTrackDeclare(st->driver.tracks, i++, n), 1);
  }
  // A level stretch of one track from a to b ms.
  void hold(const char* track, std::int16_t value, std::int32_t a, std::int32_t b) {
    const int k = paramTrackFind(st->driver.tracks, track);
    ASSERT_GE(k, 0) << track;
    ASSERT_EQ(paramTrackAddSegment(st->driver.tracks, static_cast<std::int16_t>(k), value, a, b), 0);
  }
  // A synthesis request of the rule program; the (number, value) pairs set frame parameters.
  int request(std::int32_t start, std::int32_t end, std::int32_t remaining,
              std::vector<SynthesisRequest::Parameter> parameters = {}, std::int32_t position = 10000) {
    SynthesisRequest r;
    r.startMs = start;
    r.endMs = end;
    r.holdMs = remaining;
    r.holdReference = position;
    r.sampleRate = sampleRate;
    r.frameMs = 5;
    r.cascadeFormants = 5;
    r.aspirationGain = aspirationGain;
    r.volume = volume;
    r.parameters = std::move(parameters);
    return p->host->synthesizeWithParameters(*p, r);
  }

  RuleProgram* p = nullptr;
  SynthesisState* st = nullptr;
  std::unique_ptr<SynthesisHost> host;
  Client client;
  std::int16_t sampleRate = 11025;
  std::int16_t aspirationGain = 0;
  std::int16_t volume = 100;
};

}  // namespace miravel::tts::test
