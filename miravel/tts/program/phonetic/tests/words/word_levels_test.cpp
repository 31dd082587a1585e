// Words heard through the whole program (text through the English rules, the track writers and the formant
// synthesizer): the bursts, frication and aspiration of each word against its vowel, the voicelessness of
// voiceless consonants after a vowel, the band balance of nasal murmurs and the voice bar of /v/, at the
// levels the phonetic rules' amplitudes give through the synthesizer's gains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "spoken.h"

namespace miravel::tts::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Level (dB re 16-bit full scale) of x[from, from + n), all of it or the part between two frequencies.
double levelDb(const std::vector<double>& x, std::size_t from, std::size_t n) {
  double sum = 0;
  for (std::size_t i = from; i < from + n && i < x.size(); ++i) sum += x[i] * x[i];
  return 10 * std::log10(sum / static_cast<double>(std::max<std::size_t>(n, 1)) / (32768.0 * 32768.0) + 1e-20);
}

double bandDb(const std::vector<double>& x, std::size_t from, std::size_t n, double loHz, double hiHz) {
  n = std::min(n, x.size() > from ? x.size() - from : 0);
  if (n < 32) return -200;
  double inBand = 0, all = 0;
  for (std::size_t k = 1; k < n / 2; ++k) {
    std::complex<double> bin = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double window = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n - 1));
      bin += window * x[from + i] * std::polar(1.0, -2 * kPi * static_cast<double>(k * i) / static_cast<double>(n));
    }
    const double power = std::norm(bin), hz = static_cast<double>(k) * kRate / static_cast<double>(n);
    all += power;
    if (hz >= loHz && hz < hiHz) inBand += power;
  }
  return levelDb(x, from, n) + 10 * std::log10(inBand / (all + 1e-30) + 1e-20);
}

// The loudest window of `ms` in [from, to).
double loudest(const std::vector<double>& x, std::size_t from, std::size_t to, std::size_t ms) {
  const std::size_t n = ms * kSamplesPerMs, hop = n / 2;
  double best = -200;
  for (std::size_t i = from; i + n <= std::min(to, x.size()); i += hop) best = std::max(best, levelDb(x, i, n));
  return best;
}

// The loudest 10 ms of noise from `from` until the voice starts (the first window within 20 dB of `voice`
// that is no noise): a burst, frication or aspiration. A window is noise when little of it lies below
// 300 Hz, where a voice has its first harmonics and noise through the vocal tract little.
double onsetNoise(const std::vector<double>& x, std::size_t from, double voice) {
  const std::size_t n = 10 * kSamplesPerMs;
  double best = -200;
  for (std::size_t i = from; i + n <= x.size(); i += n / 2) {
    const double level = levelDb(x, i, n);
    const bool noise = bandDb(x, i, n, 0, 300) <= level - 15;
    if (noise) best = std::max(best, level);
    else if (level > voice - 20) break;
  }
  return best;
}

// The loudest 20 ms of the vowel: its own stretch and the next, into which its voicing runs on.
double vowelPeak(const Spoken& s, const Stretch& vowel) {
  const auto next = std::find_if(s.stretches.begin(), s.stretches.end(),
                                 [&](const Stretch& t) { return t.from >= vowel.to && &t != &vowel; });
  return loudest(s.samples, vowel.from, next == s.stretches.end() ? vowel.to : next->to, 20);
}

struct Onset {
  const char* word;
  const char* consonant;  // its first phone; the word's aspirated h is no phone of its own but part of the vowel's
  const char* vowel;
  double low, high;  // the loudest 10 ms of noise before the vowel, dB against the vowel's loudest 20 ms
};

// A word alone (said twice, so that the first is heard whole): the burst, frication or aspiration that starts
// it, against its vowel (av 55 to 59, or 49 for A; the voice's offsets add 4 dB to every amplitude, 6 more to
// aspiration and -5 to voicing). Each range is the level the rules' amplitudes give through the synthesizer's
// gains, 5 or 6 dB either way for the vowel's length and formants: aspiration (an h 15 dB above its table,
// through the vowel's formants) at 0 to 10 dB below the vowel, a burst through one parallel
// formant at 4 to 17 dB below it, a fricative (10 dB above its table, a palatal one 16, an affricate's 10)
// through one or two parallel formants about as loud as the vowel, an affricate's no more than 2 dB over it,
// an /f/ through the bypass at 12 to 23 dB below it.
TEST(WordLevels, TheNoiseThatStartsAWordSitsBelowItsVowelAsTheRulesAmplitudesSay) {
  const Onset cases[] = {
      {"tea", "t", "i", -20, -9},    // alveolar burst: af 65, a5f 50; aspiration 47
      {"tune", "t", "u", -22, -11},  //
      {"keen", "k", "i", -14, -3},   // velar burst: af 67, a3f 60
      {"cat", "k", "A", -17, -6},    // af 64, a2f 70
      {"go", "g", "o", -18, -7},     // af 62, a2f 70
      {"chin", "t", "I", -8, 2},     // the S after the burst: af 53 to 63 and 10, a3f 62, a4f 59
      {"cheap", "t", "i", -8, 2},    // (at 16 like a lone S, 4 and 6 dB over the vowel)
      {"chew", "t", "u", -8, 2},     //
      {"cheat", "t", "i", -8, 2},    //
      {"see", "s", "i", -6, 5},      // sibilant: af 60 to 70 and 10, a5f 50
      {"she", "S", "i", -5, 6},      // af 58 and 16, a3f 62, a4f 59
      {"feel", "f", "i", -22, -11},  // af 55 and 10 through the bypass (ab 65) and F1, F2 (55)
      {"fit", "f", "I", -23, -12},   //
      {"pea", "p", "i", -26, -14},   // labial burst: af 60, ab 70; aspiration 49
      {"he", "i", "i", -10, 1},      // aspiration 42 and 15 before i
      {"hat", "A", "A", -6, 5},      // aspiration 39 and 15 before A
  };
  for (const Onset& c : cases) {
    const Spoken s = speak(std::string(c.word) + ", " + c.word + ".");
    const Stretch& consonant = s.find(c.consonant);
    const Stretch& vowel = s.find(c.vowel, std::string(c.consonant) == c.vowel ? "" : c.consonant);
    const double vowelLevel = vowelPeak(s, vowel);
    const double noise = onsetNoise(s.samples, consonant.from, vowelLevel) - vowelLevel;
    EXPECT_GT(vowelLevel, -30) << c.word;
    EXPECT_GE(noise, c.low) << c.word << ": the vowel at " << vowelLevel << " dB";
    EXPECT_LE(noise, c.high) << c.word << ": the vowel at " << vowelLevel << " dB";
  }
}

// After a vowel, the consonant's own source ends the vowel's voicing: the second half of a voiceless
// consonant holds no voice below 500 Hz; /v/ keeps the voice bar of its av 30, 20 to 30 dB under the vowel.
TEST(WordLevels, AConsonantAfterAVowelHasItsOwnVoicing) {
  struct Case {
    const char* word;
    const char* consonant;
    const char* vowel;
    double low, high;  // the consonant's second half below 500 Hz, dB against the next vowel's loudest 20 ms
  } cases[] = {
      {"see", "s", "i", -80, -25},  {"sit", "s", "I", -80, -25}, {"she", "S", "i", -80, -25},
      {"feel", "f", "i", -80, -25}, {"fit", "f", "I", -80, -25}, {"tea", "t", "i", -80, -20},
      {"keen", "k", "i", -80, -20}, {"van", "v", "A", -30, -15}, {"vine", "v", "a", -30, -15},
  };
  for (const Case& c : cases) {
    const Spoken s = speak(std::string("Say ") + c.word + " again.");
    const Stretch& consonant = s.find(c.consonant, "e");
    const Stretch& vowel = s.find(c.vowel, c.consonant);
    const std::size_t middle = (consonant.from + consonant.to) / 2;
    const double voice = bandDb(s.samples, middle, consonant.to - middle, 0, 500);
    const double vowelLevel = vowelPeak(s, vowel);
    EXPECT_GE(voice - vowelLevel, c.low) << c.word;
    EXPECT_LE(voice - vowelLevel, c.high) << c.word;
  }
}

// A voiced fricative's hiss lies under its voice: over the second half of v, D and z, the hiss from 1.5 to 5 kHz
// against the voice below 500 Hz and against the vowel's loudest 20 ms. Lifted as a voiceless fricative's is,
// the hiss of v and D stood as loud as their voice, z's 10 dB over it, and "vault", "vast", "van" were heard as
// their f.
TEST(WordLevels, AVoicedFricativesHissLiesUnderItsVoice) {
  struct Case {
    const char* text;
    const char* consonant;
    const char* after;  // the phone before it ("" for the first)
    const char* vowel;
    double underVoice;  // at least this far under the voice (dB)
    double low, high;   // the hiss against the vowel (dB)
  } cases[] = {
      {"Vault, vault.", "v", "", "c", 10, -48, -30},   {"Vast, vast.", "v", "", "A", 10, -48, -30},
      {"Say van again.", "v", "e", "A", 10, -48, -30}, {"Say vine again.", "v", "e", "a", 10, -48, -30},
      {"Then, then.", "D", "n", "E", 10, -48, -30},    {"Zoo, zoo.", "z", "", "u", 0, -25, -10},
      {"Say zip again.", "z", "e", "I", 0, -25, -10},
  };
  for (const Case& c : cases) {
    const Spoken s = speak(c.text);
    const Stretch& consonant = s.find(c.consonant, c.after);
    const Stretch& vowel = s.find(c.vowel, c.consonant);
    const std::size_t from = (consonant.from + consonant.to) / 2, n = consonant.to - from;
    const double voice = bandDb(s.samples, from, n, 0, 500), hiss = bandDb(s.samples, from, n, 1500, 5000);
    const double vowelLevel = vowelPeak(s, vowel);
    EXPECT_LE(hiss - voice, -c.underVoice) << c.text << ": the hiss against the voice";
    EXPECT_GE(hiss - vowelLevel, c.low) << c.text << ": the hiss against the vowel";
    EXPECT_LE(hiss - vowelLevel, c.high) << c.text << ": the hiss against the vowel";
  }
}

// A nasal murmur (nasal pole 200 Hz, zero 350 Hz, F1 250 to 300 Hz, av 49 against the vowel's 49 to 57) is
// about as strong as its vowel below 400 Hz and 15 to 45 dB weaker than the vowel between 0.4 and 1.5 kHz,
// where the low pole and F1 fall off and the zero cuts.
TEST(WordLevels, ANasalMurmurIsStrongBelow400HzAndCutAbove) {
  struct Case {
    const char* word;
    const char* nasal;
    const char* vowel;
  } cases[] = {{"mad", "m", "A"}, {"moan", "m", "o"}, {"neck", "n", "E"}, {"nip", "n", "I"}};
  for (const Case& c : cases) {
    const Spoken s = speak(std::string(c.word) + ", " + c.word + ".");
    const Stretch& nasal = s.find(c.nasal);
    const Stretch& vowel = s.find(c.vowel, c.nasal);
    // The murmur's middle, and the vowel's loudest stretch of the same length.
    const std::size_t n = std::min<std::size_t>(40 * kSamplesPerMs, (nasal.to - nasal.from) / 2);
    const std::size_t murmur = (nasal.from + nasal.to - n) / 2;
    std::size_t peak = vowel.from;
    for (std::size_t i = vowel.from; i + n <= vowel.to; i += n / 4)
      if (levelDb(s.samples, i, n) > levelDb(s.samples, peak, n)) peak = i;
    const double vowelLevel = levelDb(s.samples, peak, n);
    const double low = bandDb(s.samples, murmur, n, 0, 400) - vowelLevel;
    const double mid = bandDb(s.samples, murmur, n, 400, 1500) - bandDb(s.samples, peak, n, 400, 1500);
    EXPECT_GE(low, -10) << c.word;
    EXPECT_LE(low, 3) << c.word;
    EXPECT_GE(mid, -45) << c.word << ": 0.4 to 1.5 kHz against the vowel's";
    EXPECT_LE(mid, -15) << c.word << ": 0.4 to 1.5 kHz against the vowel's";
  }
}

// A final nasal's murmur keeps its upper formants: from 1.5 to 5 kHz it lies 25 to 28 dB under its band below
// 400 Hz (its first formant at 300 Hz). With the first formant at a voiced stop's 200 Hz it lay 33 to 36 dB
// under it, a voice bar, and man, ban, sun were heard as mad, bad, sud.
TEST(WordLevels, AFinalNasalsMurmurKeepsItsUpperFormants) {
  struct Case {
    const char* word;
    const char* before;  // the phone before the nasal
  } cases[] = {{"man", "A"}, {"sun", "H"}, {"ten", "E"}, {"seen", "i"}};
  for (const Case& c : cases) {
    const Spoken s = speak(std::string("Please select the word ") + c.word + ".");
    const Stretch& nasal = s.find("n", c.before);
    const std::size_t n = std::min<std::size_t>(40 * kSamplesPerMs, (nasal.to - nasal.from) / 2);
    const std::size_t middle = (nasal.from + nasal.to - n) / 2;
    const double balance = bandDb(s.samples, middle, n, 1500, 5000) - bandDb(s.samples, middle, n, 0, 400);
    EXPECT_GE(balance, -31) << c.word;
    EXPECT_LE(balance, -20) << c.word;
  }
}

// An m's murmur lies under its vowel as an n's does: its loudest 10 ms 1.5 to 9 dB under the vowel's loudest
// 20 ms, within 3 dB of an n's before the same vowel. At the table's voicing the m was as loud as its vowel
// (me +0.3 dB, knee -4.1) and m before a vowel was heard as b.
TEST(WordLevels, AnMsMurmurLiesUnderItsVowelAsAnNsDoes) {
  struct Case {
    const char* m;
    const char* n;
    const char* vowel;
  } cases[] = {{"me", "knee", "i"}, {"moo", "new", "u"}, {"map", "nap", "A"}};
  auto murmur = [](const char* word, const char* nasal, const char* vowel) {
    const Spoken s = speak(std::string(word) + ", " + word + ".");
    const Stretch& consonant = s.find(nasal);
    return loudest(s.samples, consonant.from, consonant.to, 10) - vowelPeak(s, s.find(vowel, nasal));
  };
  for (const Case& c : cases) {
    const double m = murmur(c.m, "m", c.vowel), n = murmur(c.n, "n", c.vowel);
    EXPECT_LE(m, -1.5) << c.m;
    EXPECT_GE(m, -9) << c.m;
    EXPECT_NEAR(m, n, 3) << c.m << " against " << c.n;
  }
}

}  // namespace
}  // namespace miravel::tts::test
