// Helpers for the synthesizer tests: a synthesizer that records what it delivers, and vowel-like frames.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "klatt_internal.h"
#include "miravel/tts/klatt/klatt.h"

namespace miravel::tts::klatt::testutil {

// Records everything a synthesizer delivers, so that tests can compare exact samples. Synth hands
// the address of its Capture to KlattCreate, and the two callbacks get that address back as owner
// and append to it. Samples pile up over the life of a Synth, while frame returns just the part
// its own call added.
struct Capture {
  std::vector<std::int32_t> samples;
  std::vector<int> blocks;          // sizes of the delivered blocks
  std::vector<std::string> errors;  // "title|text"
};

inline int captureOutput(void* owner, const KlattSampleBlock* block) {
  auto* c = static_cast<Capture*>(owner);
  c->blocks.push_back(block->count);
  c->samples.insert(c->samples.end(), block->samples, block->samples + block->count);
  return 1;
}

inline int captureError(void* owner, const char* title, const char* text) {
  static_cast<Capture*>(owner)->errors.push_back(std::string(title) + "|" + text);
  return 0;
}

inline KlattConstParms parmsFor(int rate) {
  KlattConstParms cp;
  cp.sampleRate = rate;
  cp.errorCallback = captureError;
  cp.outputCallback = captureOutput;
  return cp;
}

// An open synthesizer at the given rate, volume 100, delivering into capture.
struct Synth {
  Capture capture;
  KlattSynth* s = nullptr;

  // The rate argument overrides cp.sampleRate, but the callbacks come from cp: start from parmsFor
  // and change single fields, or nothing reaches capture.
  explicit Synth(int rate, KlattConstParms cp) {
    s = KlattCreate(&capture);
    cp.sampleRate = rate;
    KlattSetConstParms(s, cp);
    EXPECT_EQ(KlattOpen(s), 1);
    KlattSetVolume(s, 100);
  }
  explicit Synth(int rate) : Synth(rate, parmsFor(rate)) {}
  ~Synth() { KlattDestroy(s); }
  // The synthesizer keeps a pointer to this object's capture and is destroyed with it, so a copy
  // would deliver into the wrong Capture and destroy s twice.
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  std::vector<std::int32_t> frame(const KlattFrame& f) {
    // An index, not an iterator, because the insert in captureOutput may reallocate the vector.
    const std::size_t before = capture.samples.size();
    EXPECT_EQ(KlattSynthFrame(s, &f), 1);
    return {capture.samples.begin() + static_cast<std::ptrdiff_t>(before), capture.samples.end()};
  }
};

// The front end's default frame: a neutral voiced vowel at 100 Hz.
inline KlattFrame defaultFrame() {
  // Zeroes every parameter, so those not set below, such as KP_AH and KP_AF, stay 0.
  KlattFrame f{};
  auto set = [&](int i, std::int32_t v) { f.p[i] = v; };
  set(KP_UI, 5);
  set(KP_F0, 1000);
  set(KP_AV, 60);
  set(KP_OQ, 50);
  // Pairs of frequency and bandwidth in Hz; the bandwidth goes into the parameter right after the
  // frequency.
  const std::int32_t formants[8][2] = {{500, 60},   {1500, 90},  {2500, 150}, {3250, 200},
                                       {3700, 200}, {5000, 500}, {6300, 500}, {7500, 600}};
  for (int k = 0; k < 8; ++k) {
    set(klattFormantParam(k + 1), formants[k][0]);
    set(klattFormantParam(k + 1) + 1, formants[k][1]);
  }
  set(KP_FNP, 280);
  set(KP_BNP, 90);
  set(KP_FNZ, 280);
  set(KP_BNZ, 90);
  set(KP_FTP, 250);
  set(KP_BTP, 90);
  set(KP_FTZ, 250);
  set(KP_BTZ, 90);
  const std::int32_t parallelBw[8] = {80, 200, 350, 1000, 800, 1000, 1500, 1500};
  for (int k = 0; k < 8; ++k) set(KP_B1F + k, parallelBw[k]);
  return f;
}

}  // namespace miravel::tts::klatt::testutil
