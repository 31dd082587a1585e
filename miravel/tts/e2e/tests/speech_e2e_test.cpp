// Speech end to end: texts of several sentences through the whole speech output, the language engine with
// the rule program and the synthesizer, and the synthesis thread with an output device. The sound of a whole
// text is the sound of its sentences said one by one, each sentence is heard to its end, the sentence-end
// reports and the client's index markers come once per sentence and in order, and two instances speaking at
// the same time make the same samples.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "miravel/tts/engine/language_engine.h"
#include "synth_fixture.h"
#include "testsupport/speech_spans.h"

namespace miravel::tts::test {
namespace {

using orv::testsupport::hasVoicedSound;
using orv::testsupport::levelDb;
using orv::testsupport::msOf;
using orv::testsupport::Samples;
using orv::testsupport::samplesOf;

constexpr int kRate = 11025;
// How far a boundary may move between a sentence said alone and said within a text: each utterance ends on
// a whole frame.
constexpr double kBoundaryMs = 5;

struct Text {
  const char* name;
  std::vector<std::string> sentences;
  std::string whole() const {
    std::string out;
    for (const std::string& s : sentences) out += (out.empty() ? "" : " ") + s;
    return out;
  }
};

const std::vector<Text>& texts() {
  static const std::vector<Text> kTexts = {
      {"counting", {"One.", "Two.", "Three."}},
      {"reply", {"Hello world.", "Volume up."}},
      {"paragraph",
       {"The player listens when the button is pressed.", "It can play a song by its name.",
        "It can also turn the volume up or down.", "When it does not understand, it asks you to try again.",
        "Each reply is read one sentence at a time."}},
      {"question", {"Is it raining?", "Yes, it is."}},
  };
  return kTexts;
}

// What the language engine said: its samples, and each phoneme event with the samples delivered before it.
struct Said {
  Samples samples;
  struct Event {
    std::string name;
    std::size_t at;
  };
  std::vector<Event> events;

  // The events up to each sentence-end report (0xA4), one list per sentence; what follows the last report
  // is a list of its own.
  std::vector<std::vector<Event>> sentences() const {
    std::vector<std::vector<Event>> out(1);
    for (const Event& e : events) {
      out.back().push_back(e);
      if (e.name == "\xA4") out.emplace_back();
    }
    return out;
  }
};

void collectSamples(std::int32_t count, const std::int32_t* samples, void* data) {
  Said& said = *static_cast<Said*>(data);
  for (std::int32_t i = 0; i < count; ++i) said.samples.push_back(static_cast<std::int16_t>(samples[i]));
}

void collectPhoneme(std::uint32_t phoneme, std::uint32_t, void* data) {
  Said& said = *static_cast<Said*>(data);
  std::string name;
  for (int i = 0; i < 4 && (phoneme >> (8 * i) & 0xff) != 0; ++i) name.push_back(static_cast<char>(phoneme >> (8 * i)));
  said.events.push_back({name, said.samples.size()});
}

// The text through a language engine of its own: added, then flushed.
Said speak(const std::string& text) {
  Said said;
  void* object = nullptr;
  EXPECT_EQ(getRomObject(2, &object), 1);
  auto* engine = static_cast<LanguageEngine*>(object);
  if (!engine) return said;
  EXPECT_EQ(engine->open(), 0);
  EXPECT_EQ(engine->setSampleCallback(collectSamples, &said), 0);
  EXPECT_EQ(engine->setPhonemeCallback(collectPhoneme, &said), 0);
  EXPECT_EQ(engine->setPhonemeEvents(1), 0);
  EXPECT_EQ(engine->addText(text.c_str()), 0);
  EXPECT_EQ(engine->addAnnotation(""), 0);
  engine->terminate();
  engine->release();
  return said;
}

// Where each sentence's sound ends in the whole text, from the sentences said one by one.
std::vector<std::size_t> boundaries(const Text& text) {
  std::vector<std::size_t> ends;
  std::size_t end = 0;
  for (const std::string& s : text.sentences) ends.push_back(end += speak(s).samples.size());
  return ends;
}

std::size_t tolerance(std::size_t boundariesBefore) { return samplesOf(kBoundaryMs, kRate) * (boundariesBefore + 1); }

// Each sentence's stretch of the whole text is its sound said alone, heard: voiced, and closed by its
// pause, so that neither the text nor a sentence ends on a click.
TEST(SpeechEndToEnd, AWholeTextSoundsAsItsSentencesSaidOneByOne) {
  for (const Text& text : texts()) {
    SCOPED_TRACE(text.name);
    const Said whole = speak(text.whole());
    const std::vector<std::size_t> ends = boundaries(text);
    ASSERT_EQ(ends.size(), text.sentences.size());
    EXPECT_NEAR(static_cast<double>(whole.samples.size()), static_cast<double>(ends.back()),
                static_cast<double>(tolerance(ends.size() - 1)))
        << msOf(whole.samples.size(), kRate) << " ms said whole, " << msOf(ends.back(), kRate) << " ms one by one";
    std::size_t start = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      SCOPED_TRACE(text.sentences[i]);
      EXPECT_TRUE(hasVoicedSound(whole.samples, start, ends[i], kRate));
      const std::size_t pause = samplesOf(50, kRate);
      EXPECT_LT(levelDb(whole.samples, ends[i] - pause, ends[i]), -60) << "the closing pause is not heard";
      start = ends[i];
    }
    EXPECT_LT(levelDb(whole.samples, whole.samples.size() - samplesOf(50, kRate), whole.samples.size()), -60);
  }
}

// Every sentence's phones are reported, then its sentence-end report (0xA4), while its closing pause is
// still to be heard; nothing is reported after the last one.
TEST(SpeechEndToEnd, EachSentenceEndsWithOneSentenceEndReport) {
  for (const Text& text : texts()) {
    SCOPED_TRACE(text.name);
    const Said whole = speak(text.whole());
    const std::vector<std::size_t> ends = boundaries(text);
    const std::vector<std::vector<Said::Event>> sentences = whole.sentences();
    ASSERT_EQ(sentences.size(), text.sentences.size() + 1) << "one report per sentence";
    EXPECT_TRUE(sentences.back().empty()) << sentences.back().front().name << " after the last report";
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.sentences.size(); ++i) {
      SCOPED_TRACE(text.sentences[i]);
      const std::vector<Said::Event>& events = sentences[i];
      ASSERT_GE(events.size(), 3u) << "phones, the closing pause, the report";
      EXPECT_EQ(events[events.size() - 2].name, "#");
      const std::size_t at = events.back().at;
      EXPECT_GE(at + tolerance(i), start);
      EXPECT_LT(at, ends[i]);
      EXPECT_GE(msOf(ends[i] - at, kRate), 300) << "the closing pause follows the report";
      start = ends[i];
    }
  }
}

// Two engines speaking the texts at the same time, each on a thread of its own, make the same samples as one
// engine alone.
TEST(SpeechEndToEnd, TwoInstancesMakeTheSameSamples) {
  std::vector<Said> alone;
  for (const Text& text : texts()) alone.push_back(speak(text.whole()));
  std::vector<Said> first, second;
  auto speakAll = [](std::vector<Said>& out) {
    for (const Text& text : texts()) out.push_back(speak(text.whole()));
  };
  std::thread a(speakAll, std::ref(first)), b(speakAll, std::ref(second));
  a.join();
  b.join();
  ASSERT_EQ(first.size(), alone.size());
  ASSERT_EQ(second.size(), alone.size());
  for (std::size_t i = 0; i < alone.size(); ++i) {
    SCOPED_TRACE(texts()[i].name);
    EXPECT_FALSE(alone[i].samples.empty());
    EXPECT_TRUE(first[i].samples == alone[i].samples);
    EXPECT_TRUE(second[i].samples == alone[i].samples);
  }
}

// The synthesis thread with an output device: a client's index marker posted after each sentence is told
// once, in order, and stands in the device's samples where the sentence's sound ends.
class SpeechThreadEndToEnd : public SynthFixture {};

TEST_F(SpeechThreadEndToEnd, AnIndexMarkerAfterEachSentenceIsToldOnceAtItsEnd) {
  for (const Text& text : texts()) {
    SCOPED_TRACE(text.name);
    TestDevice::get().clear();
    log.clear();
    thread = std::make_unique<tts::SynthThread>(notifier, parameters, kBuiltinLanguageWord);
    ASSERT_EQ(thread->constructionStatus(), 0);
    ASSERT_EQ(thread->registerCallback(nullptr, ClientLog::record, log.data(), 0, nullptr), 0);
    ASSERT_EQ(thread->bindLanguage(makeLanguageRecord(kBuiltinLanguageWord)), 0);
    useDevice("x.synthfake");
    std::vector<ClientLog::Note> expected;
    for (std::size_t i = 0; i < text.sentences.size(); ++i) {
      ASSERT_EQ(say(text.sentences[i].c_str()), 0);
      ASSERT_EQ(thread->insertIndexCommand(static_cast<std::uint32_t>(i + 1)), 0);
      expected.push_back({kNotifyIndex, i + 1});
    }
    ASSERT_EQ(finish(), 4);
    EXPECT_EQ(log.seenOf(kNotifyIndex), expected);
    const std::vector<std::size_t> ends = boundaries(text);
    const std::vector<std::size_t> marks = TestDevice::get().marks();
    ASSERT_GE(marks.size(), ends.size());
    for (std::size_t i = 0; i < ends.size(); ++i)
      EXPECT_NEAR(static_cast<double>(marks[i]), static_cast<double>(ends[i]), static_cast<double>(tolerance(i)))
          << text.sentences[i];
    EXPECT_NEAR(static_cast<double>(TestDevice::get().samples().size()), static_cast<double>(ends.back()),
                static_cast<double>(tolerance(ends.size())));
    thread.reset();
  }
}

}  // namespace
}  // namespace miravel::tts::test
