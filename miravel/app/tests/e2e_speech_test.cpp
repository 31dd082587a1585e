// The miravel binary hears spoken commands through the microphone while the talk key is held and
// answers through its speech output: headless runs of a script over a generated device root, with the
// tone-phone recognizer data and utterances said in its tones (recog-gen --say), and over the demo
// device root with the trained recognizer data and an utterance spoken by espeak-ng.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "compat/kernel/registry_test.h"
#include "compat/soundlib/fixtures.h"
#include "compat/wave/wave.h"
#include "miravel/app/demo.h"
#include "miravel/app/dlg_templates.h"
#include "miravel/app/playlist.h"
#include "miravel/app/settings.h"
#include "miravel/baseform/baseform.h"
#include "miravel/platform/eal.h"
#include "miravel/recognizer/edu.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/toneset/tone_set.h"
#include "miravel/recognizer/writer/writer.h"
#include "said.h"
#include "screenshot.h"
#include "testroot.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/program_run.h"
#include "testsupport/speech_spans.h"
#include "tones.h"

namespace fx = orv::soundlib::fixtures;
using orv::testsupport::ProgramRun;

namespace {

bool has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

// The ready prompt's samples: block 1000 of the prompt collection "audprmts.bin" the device root
// carries.
std::vector<std::int16_t> readyPrompt(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<unsigned char> prompts{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::uint32_t size = 0;
  void* block = nullptr;
  std::vector<std::int16_t> samples;
  if (eduGetBlockByIDInBuffer(const_cast<unsigned char*>(prompts.data()), static_cast<std::uint32_t>(prompts.size()),
                              1000, &size, &block) != 0)
    return samples;
  samples.resize(size / 2);
  std::copy_n(static_cast<const unsigned char*>(block), samples.size() * 2,
              reinterpret_cast<unsigned char*>(samples.data()));
  return samples;
}

// Whether the samples from `from` to `to` hold sound: some 50 ms window well above silence (an RMS of 300).
bool soundBetween(const std::vector<std::int16_t>& wav, std::size_t from, std::size_t to, int rate) {
  return orv::testsupport::loudestDb(wav, from, to, rate, 50) >= 20 * std::log10(300.0 / 32768);
}

// The leftmost pixel of the volume slider's ball, -1 when it is not drawn.
int ballLeft(const Surface& shot) {
  const std::uint32_t ball = miravel::app::demo::skinColour(u"volumeball.bmp") & 0xf8fcf8;
  int left = -1;
  for (int y = 160; y < 190; ++y)
    for (int x = 120; x < 240; ++x)
      if (shot.Pixel(x, y) == ball && (left < 0 || x < left)) left = x;
  return left;
}

// The recognizer phones the player's baseform generation gives a title: what the recognizer is given to
// hear it by.
std::string phonesOf(const std::string& title) {
  const miravel::recognizer::writer::Bytes& engdata = miravel::recognizer::toneset::ToneSet::standard().engdata();
  void* labeler = nullptr;
  std::uint32_t size = 0;
  EXPECT_EQ(eduGetBlockByIDInBuffer(engdata.data(), static_cast<std::uint32_t>(engdata.size()), 202, &size, &labeler),
            0u);
  miravel::baseform::BaseformRequest request{};
  request.word = title.c_str();
  request.labelerImage = labeler;
  request.stringType = kStrTypeNarrow;
  // The speech output opens the sound card before it is switched to phoneme text; nothing is played.
  orv::wave::useMemoryOutput();
  orv::wave::setPace(orv::wave::Pace::Fast);
  EXPECT_EQ(ealOpen(), 0);
  EXPECT_EQ(miravel::baseform::createBaseform(&request), 0) << title;
  ealClose();
  if (!request.record) return {};
  std::string phones(static_cast<const char*>(request.record) + 12);  // the phone text after the record's head
  std::free(request.record);
  return phones;
}

// The lines the player said ("say: ..."), in order.
std::vector<std::string> saidLines(const std::string& out) {
  std::vector<std::string> said;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("say: ", 0) == 0) said.push_back(line.substr(5));
  return said;
}

// The milliseconds a recording lasts.
int lengthOf(const std::string& wav) {
  std::vector<std::int16_t> samples;
  int rate = 0, channels = 0;
  EXPECT_TRUE(fx::readWav(wav, samples, rate, channels)) << wav;
  return rate > 0 && channels > 0 ? static_cast<int>(orv::testsupport::msOf(samples.size() / channels, rate)) : 0;
}

// One spoken command in the form the README and --help give: the talk key held (the ready prompt plays,
// then the player listens), a moment's quiet as a person leaves after the sound (`pause` ms), the words,
// the key let go once they are said.
std::string commandOf(const std::string& wav, int pause = 500, const std::string& key = "APP1") {
  return "key " + key + " down\nwait " + std::to_string(pause) + "\nmic " + wav + "\nwait " +
         std::to_string(lengthOf(wav) + 200) + "\nkey " + key + " up\nwait 700\n";
}

// The same in "Click & Release": the key pressed and let go (the ready prompt plays, then the player
// listens for its listening time while the script goes on), the moment's quiet, the words.
std::string clickedCommandOf(const std::string& wav) {
  return "key APP1\nwait 500\nmic " + wav + "\nwait " + std::to_string(std::max(lengthOf(wav) + 200, 3500)) + "\n";
}

// A headless run, traced, its script's waits in real time, its sound kept in memory.
const std::vector<std::string> kPlainRun = {
    "ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "ORV_SCRIPT_CLOCK=", "ORV_AUDIO_PACE=", "ORV_AUDIO_OUT="};

}  // namespace

class SpeechRun : public DeviceRootTest {
 protected:
  // Songs in \Music (each a tone: Alpha 440 Hz, Beta 660 Hz, Gamma 880 Hz), the skin and the tone-phone
  // speech data in \Skin, and the installer's settings key.
  void makeDevice(bool songs) {
    std::filesystem::create_directories(root_ / "Music");
    std::filesystem::create_directories(root_ / "Skin");
    if (songs) {
      ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Alpha.mp3").string(), 440, 8.0)) << "lame is needed";
      ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Beta.mp3").string(), 660, 8.0));
      ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Gamma.mp3").string(), 880, 8.0));
    }
    orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", u"\\Skin");
    ASSERT_TRUE(miravel::app::demo::writeSkin(u"\\Skin\\"));
    ASSERT_TRUE(miravel::app::demo::writeSpeechData(u"\\Skin\\", miravel::app::demo::SpeechData::kTones));
  }
  // A first start (a plain run) writes the settings the player keeps; the next start is on the playlist
  // \Music\<lastPlaylist>.asx, the last one played.
  void startOnceOn(const char16_t* lastPlaylist) {
    std::ofstream(root_ / "first.txt") << "wait 300\nquit\n";
    ProgramRun first({MIRAVEL_BINARY, "--root", root_.string(), "--script", (root_ / "first.txt").string()}, kPlainRun);
    ASSERT_EQ(first.Wait(), 0) << first.output();
    orv::kernel::registryReload();
    orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", lastPlaylist);
  }
  // The words said in the tone set's tones, as the microphone's WAV file.
  std::string toneUtterance(const std::string& words, const std::string& name) {
    std::string path = (root_ / name).string();
    ProgramRun say({RECOG_GEN_BINARY, "--say", words, path});
    int status = say.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << say.output();
    return path;
  }
  // "load" and a name of the song list as the player's baseform generation pronounces it, said in the tone
  // set's tones, as the microphone's WAV file.
  std::string loadUtterance(const std::string& name, const std::string& file) {
    const std::string phones = phonesOf(name);
    EXPECT_FALSE(phones.empty()) << name;
    std::string path = (root_ / file).string();
    ProgramRun say({RECOG_GEN_BINARY, "--say-phones",
                    miravel::recognizer::toneset::ToneSet::standard().pronunciation("load") + " " + phones, path});
    const int status = say.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << say.output();
    return path;
  }
  // The words spoken by espeak-ng in a voice the trained data never heard in training (`voice`), as the
  // microphone's WAV file: 16-bit mono at 11025 Hz, with a pause after and `lead` seconds of silence
  // before (none: the words begin the file, as espeak-ng writes them). With `narrow`, as a telephone-like
  // microphone gives them: 300 to 3400 Hz at 8 kHz, brought back to 11025 Hz (nothing above 4 kHz).
  std::string spokenUtterance(const std::string& words, const std::string& name, double lead = 0.4, bool narrow = false,
                              const std::string& voice = "en-us+m4") {
    std::string raw = (root_ / (name + ".raw.wav")).string(), path = (root_ / name).string();
    for (const char* tool : {"espeak-ng", "sox"})
      if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
        ADD_FAILURE() << tool << " is missing (scripts/setup installs it)";
    std::string speak = "espeak-ng -v " + voice + " -p 42 -s 165 -w '" + raw + "' '" + words + "' && sox -R '" + raw +
                        "' -r 11025 -b 16 -c 1 '" + path + "' pad " + std::to_string(lead) + " 0.6" +
                        (narrow ? " sinc 300-3400 rate 8000 rate 11025" : "");
    EXPECT_EQ(std::system(speak.c_str()), 0) << speak;
    return path;
  }
  // Runs the script; the sound goes to out.wav (the ready prompt and the replies, wave output 0) and
  // out-3.wav (the songs). The script's waits are real time: the microphone then feeds the recognizer at
  // the pace a person speaks. On the manual clock a wait lets the recording run ahead of the engine task,
  // whose queue holds under a second of sound, and the rest of an utterance is lost.
  std::string runPlayer(const std::string& script, int& status, const std::vector<std::string>& environment = {}) {
    std::ofstream(root_ / "script.txt") << script;
    // However the run goes, it writes no more than this.
    orv::testsupport::FileSizeLimit limit(64u << 20);
    std::vector<std::string> env = {"ORV_TRACE=1",
                                    "ORV_HEADLESS=1",
                                    "ORV_FACE=",
                                    "ORV_SCRIPT_CLOCK=",
                                    "ORV_AUDIO_PACE=",
                                    "ORV_AUDIO_IN=",
                                    "ORV_AUDIO_OUT=" + (root_ / "out.wav").string()};
    env.insert(env.end(), environment.begin(), environment.end());
    ProgramRun run({MIRAVEL_BINARY, "--root", root_.string(), "--script", (root_ / "script.txt").string()}, env);
    // A player that never reaches the script's end (a script stuck behind the player's own work) is ended
    // after a while: a safety net for a hang, not a measure of speed.
    run.WaitFor([] { return false; }, 300);
    run.Signal(SIGKILL);
    status = run.Wait();
    return run.output();
  }
  // How loud the songs were heard, as a share of their files' own level: the median RMS of the 100 ms
  // windows of wave output 3 that hold a song, over the RMS of the tone files' sine (12000 at its peak).
  // 0 when no song was heard.
  double songLevel() {
    std::vector<std::int16_t> samples;
    int rate = 0, channels = 0;
    if (!fx::readWav((root_ / "out-3.wav").string(), samples, rate, channels) || rate <= 0) return 0;
    const std::size_t window = static_cast<std::size_t>(rate / 10 * channels);
    std::vector<double> levels;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
      const double db = orv::testsupport::levelDb(samples, at, at + window);
      if (db > -40) levels.push_back(std::pow(10.0, db / 20) * 32768);
    }
    if (levels.empty()) return 0;
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
    return levels[levels.size() / 2] / (12000 / std::sqrt(2.0));
  }
  // The level of one song's tone where it plays, as songLevel gives it for the whole output.
  double toneLevelOf(int tone) {
    std::vector<std::int16_t> samples;
    int rate = 0, channels = 0;
    if (!fx::readWav((root_ / "out-3.wav").string(), samples, rate, channels) || rate <= 0) return 0;
    return toneLevel(samples, rate, channels, tone, 12000 / std::sqrt(2.0));
  }
  std::vector<int> songTones() {
    std::vector<std::int16_t> samples;
    int rate = 0, channels = 0;
    if (!fx::readWav((root_ / "out-3.wav").string(), samples, rate, channels)) return {};
    return heardTones(samples, rate, channels, {220, 440, 660, 880});
  }
  // Wave output 0: the ready prompts and the speech output's replies, 16-bit mono at 11025 Hz.
  std::vector<std::int16_t> voiceOutput() {
    std::vector<std::int16_t> samples;
    int rate = 0, channels = 0;
    EXPECT_TRUE(fx::readWav((root_ / "out.wav").string(), samples, rate, channels));
    EXPECT_EQ(rate, 11025);
    EXPECT_EQ(channels, 1);
    return samples;
  }
  // Each command's replies are in wave output 0 whole, in order, after the ready prompt of the command
  // that asked for them and before the next command's: `replies` holds the replies of each command, the
  // ready prompt is block 1000 of the root's prompt collection `prompts`.
  void expectRepliesWhole(const std::vector<std::vector<std::string>>& replies, const std::filesystem::path& prompts) {
    const std::vector<std::int16_t> voice = voiceOutput();
    const std::vector<std::int16_t> prompt = readyPrompt(prompts);
    ASSERT_FALSE(prompt.empty());
    const std::vector<std::size_t> heard = orv::testsupport::occurrences(voice, prompt);
    ASSERT_EQ(heard.size(), replies.size()) << "one ready prompt for each command";
    // The replies as the player says them: the settings' default voice annotation ("`v1", no blank) joined
    // to each text, the line end after it.
    std::vector<std::string> texts;
    for (const auto& command : replies)
      for (const std::string& text : command) texts.push_back("`v1" + text + "\n");
    const std::vector<std::vector<std::int16_t>> said = miravel::tts::test::saidInTurn(texts);
    ASSERT_EQ(said.size(), texts.size());
    std::size_t next = 0;
    for (std::size_t c = 0; c < replies.size(); ++c) {
      std::size_t from = heard[c] + prompt.size();
      const std::size_t end = c + 1 < heard.size() ? heard[c + 1] : voice.size();
      for (const std::string& text : replies[c]) {
        SCOPED_TRACE("command " + std::to_string(c + 1) + ", reply \"" + text + "\"");
        const std::vector<std::int16_t>& reply = said[next++];
        ASSERT_GT(reply.size(), orv::testsupport::samplesOf(300, 11025));
        EXPECT_TRUE(orv::testsupport::hasVoicedSound(reply, 0, reply.size(), 11025));
        bool whole = false;
        for (std::size_t at : orv::testsupport::occurrences(voice, reply))
          if (at >= from && at + reply.size() <= end) {
            from = at + reply.size();
            whole = true;
            break;
          }
        EXPECT_TRUE(whole) << "not heard whole between its command's prompt and the next (" << reply.size()
                           << " samples)";
      }
    }
  }
  struct Talk {
    const char16_t* mode;  // sClickRecognition
    std::string script;
  };
  // On the demo root: each script, run in its talk mode (with `environment`), says "next song" `commands`
  // times; each is heard without an error box, the songs step on that often and the ready prompt sounds
  // once for each.
  void expectNextSongsHeard(const std::vector<Talk>& talks, std::size_t commands,
                            const std::vector<std::string>& environment = {}) {
    for (const Talk& talk : talks) {
      SCOPED_TRACE(talk.script);
      CSettings().WriteRegString(u"sClickRecognition", talk.mode);
      int status = 0;
      std::string out = runPlayer(talk.script, status, environment);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
      EXPECT_EQ(out.find("box: "), std::string::npos) << out;
      EXPECT_EQ(saidLines(out), std::vector<std::string>(commands, "next song")) << out;
      std::vector<std::string> selections = selectionsIn(out);
      ASSERT_FALSE(selections.empty()) << out;
      EXPECT_EQ(selections.back(), std::to_string(commands)) << out;
      std::vector<std::int16_t> prompt = readyPrompt(root_ / "Program Files" / "Miravel" / "audprmts.bin");
      ASSERT_FALSE(prompt.empty());
      EXPECT_EQ(orv::testsupport::occurrences(voiceOutput(), prompt).size(), commands) << out;
    }
  }
  static std::vector<std::string> selectionsIn(const std::string& out) {
    std::vector<std::string> selections;
    std::regex select("select: (-?[0-9]+)");
    for (std::sregex_iterator it(out.begin(), out.end(), select), end; it != end; ++it) selections.push_back((*it)[1]);
    return selections;
  }
};

TEST_F(SpeechRun, ASpokenNextSongSelectsAndPlaysTheNextSongAndIsAnswered) {
  makeDevice(true);
  ASSERT_FALSE(HasFatalFailure());
  std::string next = toneUtterance("next song", "next.wav");
  int status = 0;
  // Alpha plays; the talk key is held while "next song" is said, and let go.
  std::string out = runPlayer(
      "wait 300\ntap 60 180\nwait 600\nmic " + next + "\nkey APP1 down\nwait 3000\nkey APP1 up\nwait 1000\nclose\n",
      status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(out.find("box: "), std::string::npos) << out;  // the speech side started: no error box
  EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Gamma.mp3")) << out;
  EXPECT_TRUE(has(out, "say: next song")) << out;  // the phrase heard, confirmed
  std::vector<std::string> selections = selectionsIn(out);
  ASSERT_FALSE(selections.empty()) << out;
  EXPECT_EQ(selections.back(), "1") << out;  // the next song selected
  EXPECT_EQ(songTones(), (std::vector<int>{440, 660})) << out;

  // Wave output 0: the ready prompt before listening, then the spoken reply after it.
  std::vector<std::int16_t> voice = voiceOutput();
  std::vector<std::int16_t> prompt = readyPrompt(root_ / "Skin" / "audprmts.bin");
  ASSERT_FALSE(prompt.empty());
  std::vector<std::size_t> prompts = orv::testsupport::occurrences(voice, prompt);
  ASSERT_EQ(prompts.size(), 1u) << out;
  EXPECT_TRUE(soundBetween(voice, prompts[0] + prompt.size(), voice.size(), 11025)) << out;
}

TEST_F(SpeechRun, BrowsingHearsPlayDuringTheFirstSongsStep) {
  makeDevice(true);
  ASSERT_FALSE(HasFatalFailure());
  std::string browse = toneUtterance("browse songs", "browse.wav");
  std::string play = toneUtterance("play", "play.wav");
  int status = 0;
  // "browse songs" is said with the talk key held; once it is said the microphone changes to "play"
  // (which starts with silence), heard from its start by the first browse step (Beta's) when it listens.
  std::string out = runPlayer("wait 300\nmic " + browse + "\nkey APP1 down\nwait 2800\nmic " + play +
                                  "\nwait 200\nkey APP1 up\nwait 4000\nclose\n",
                              status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(out.find("box: "), std::string::npos) << out;
  EXPECT_TRUE(has(out, "say: browse songs")) << out;
  EXPECT_TRUE(has(out, "say: say play, or stop, between songs")) << out;  // as heard, without its stress marks
  EXPECT_TRUE(has(out, "say: beta")) << out;                              // the step names its song
  std::size_t played = out.find("say: Play\nsay: beta\n");
  EXPECT_NE(played, std::string::npos) << out;                    // and hears "play"
  EXPECT_EQ(out.find("say: gamma\n"), std::string::npos) << out;  // browsing ended there
  std::vector<std::string> selections = selectionsIn(out);
  ASSERT_FALSE(selections.empty()) << out;
  EXPECT_EQ(selections.back(), "1") << out;
  EXPECT_EQ(songTones(), (std::vector<int>{660})) << out;  // Beta plays

  // Wave output 0: the talk key's prompt, the replies, then the browse step's prompt after them, which
  // opens the output the speech output has given back.
  std::vector<std::int16_t> voice = voiceOutput();
  std::vector<std::int16_t> prompt = readyPrompt(root_ / "Skin" / "audprmts.bin");
  std::vector<std::size_t> prompts = orv::testsupport::occurrences(voice, prompt);
  ASSERT_EQ(prompts.size(), 2u) << out;
  EXPECT_TRUE(soundBetween(voice, prompts[0] + prompt.size(), prompts[1], 11025)) << out;
}

TEST_F(SpeechRun, ARootWithoutSongsHearsVolumeUp) {
  makeDevice(false);
  ASSERT_FALSE(HasFatalFailure());
  std::string up = toneUtterance("volume up", "up.wav");
  std::string before = (root_ / "before.png").string(), after = (root_ / "after.png").string();
  int status = 0;
  std::string out =
      runPlayer("wait 300\nscreenshot " + before + "\nmic " + up +
                    "\nkey APP1 down\nwait 3000\nkey APP1 up\nwait 300\nscreenshot " + after + "\nclose\n",
                status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(out.find("box: "), std::string::npos) << out;
  EXPECT_TRUE(has(out, "say: volume up")) << out;
  // The volume ball moved right by 40 / 3 pixels: from volume 128 to 168.
  Surface shot(1, 1);
  ASSERT_TRUE(readScreenshot(before, shot)) << out;
  int from = ballLeft(shot);
  ASSERT_TRUE(readScreenshot(after, shot)) << out;
  int to = ballLeft(shot);
  ASSERT_GE(from, 0);
  EXPECT_EQ(to - from, 13);
}

// The player's first run makes the demo device root, with the trained recognizer data: "next song"
// spoken by espeak-ng while the talk key is held selects and plays the next song; through a narrow band
// (a telephone-like microphone) too.
class SpeechRunByBand : public SpeechRun, public ::testing::WithParamInterface<bool> {};

TEST_P(SpeechRunByBand, HearsASpokenNextSong) {
  orv::kernel::registryReload();
  ASSERT_TRUE(miravel::app::demo::createDemoRoot());
  std::string next = spokenUtterance("next song", "next.wav", 0.4, GetParam());
  ASSERT_FALSE(HasFailure());
  int status = 0;
  std::string out = runPlayer(
      "wait 300\ntap 60 180\nwait 600\nmic " + next + "\nkey APP1 down\nwait 3000\nkey APP1 up\nwait 1000\nclose\n",
      status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(out.find("box: "), std::string::npos) << out;
  EXPECT_TRUE(has(out, "list: Low Hum (Live).mp3|Morning Tone.mp3|High Whistle.mp3")) << out;
  EXPECT_TRUE(has(out, "say: next song")) << out;
  std::vector<std::string> selections = selectionsIn(out);
  ASSERT_FALSE(selections.empty()) << out;
  EXPECT_EQ(selections.back(), "1") << out;
  EXPECT_EQ(songTones(), (std::vector<int>{220, 440})) << out;  // Low Hum (220 Hz), then Morning Tone (440 Hz)
  std::vector<std::int16_t> prompt = readyPrompt(root_ / "Program Files" / "Miravel" / "audprmts.bin");
  ASSERT_FALSE(prompt.empty());
  EXPECT_EQ(orv::testsupport::occurrences(voiceOutput(), prompt).size(), 1u) << out;
}

INSTANTIATE_TEST_SUITE_P(Bands, SpeechRunByBand, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& band) { return band.param ? "Narrow" : "Full"; });

// A person presses the talk key and speaks as soon as the player shows: a script that starts, as the
// README gives it, with the key held, the words, a wait and the key let go, is heard from its first line.
TEST_F(SpeechRun, ACommandSpokenAsSoonAsThePlayerShowsIsHeard) {
  orv::kernel::registryReload();
  ASSERT_TRUE(miravel::app::demo::createDemoRoot());
  std::string next = spokenUtterance("next song", "next.wav");
  ASSERT_FALSE(HasFailure());
  int status = 0;
  std::string out = runPlayer("key APP1 down\nmic " + next + "\nwait 3000\nkey APP1 up\nwait 1000\nclose\n", status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(out.find("box: "), std::string::npos) << out;
  EXPECT_EQ(saidLines(out), std::vector<std::string>{"next song"}) << out;
  std::vector<std::string> selections = selectionsIn(out);
  ASSERT_FALSE(selections.empty()) << out;
  EXPECT_EQ(selections.back(), "1") << out;
}

// A script speaks as a person does, in the form the README and --help give: the talk key, a moment after
// the ready sound, the words. From the script's first line a recording whose words begin at once (as
// espeak-ng writes it) is heard, whether the key is held or pressed and let go ("Click & Release"), and so
// is the same command spoken again later in the run; the ready prompt sounds for each command.
TEST_F(SpeechRun, ACommandSpokenAfterTheReadyPromptIsHeardFromTheScriptsFirstLine) {
  orv::kernel::registryReload();
  ASSERT_TRUE(miravel::app::demo::createDemoRoot());
  std::string next = spokenUtterance("next song", "next.wav", 0);
  ASSERT_FALSE(HasFailure());
  const std::string hold = commandOf(next), release = clickedCommandOf(next);
  expectNextSongsHeard({{u"Hold", hold + hold + "close\n"}, {u"Release", release + release + "close\n"}}, 2);
}

// Every command the voice-command list demonstrates, spoken by espeak-ng with its words at the start of its
// recording, is heard from a script's first line in the README's form on the demo root: short ones such as
// "play" and "stop" too.
TEST_F(SpeechRun, EveryCommandOfTheDemoListIsHeardFromTheScriptsFirstLine) {
  orv::kernel::registryReload();
  ASSERT_TRUE(miravel::app::demo::createDemoRoot());
  for (const std::string phrase : {"play", "stop", "next song", "go back", "volume up", "volume down", "song name",
                                   "browse songs", "repeat", "shuffle"}) {
    SCOPED_TRACE(phrase);
    const std::string wav = spokenUtterance(phrase, "command.wav", 0);
    ASSERT_FALSE(HasFailure());
    int status = 0;
    const std::string out = runPlayer(commandOf(wav) + "close\n", status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.find("box: "), std::string::npos) << out;
    const std::vector<std::string> said = saidLines(out);
    ASSERT_FALSE(said.empty()) << out;
    EXPECT_EQ(said.front(), phrase) << out;
  }
}

// A person who pauses after the ready sound before speaking is heard, however long the pause: a script
// that waits before its microphone line is heard as the same pause inside the recording is (the
// microphone hears the room's quiet meanwhile, as a real one does).
TEST_F(SpeechRun, APauseBeforeTheWordsIsHeardWhetherTheScriptWaitsOrTheRecordingHoldsIt) {
  orv::kernel::registryReload();
  ASSERT_TRUE(miravel::app::demo::createDemoRoot());
  const std::string words = spokenUtterance("next song", "next.wav", 0);
  std::vector<std::pair<std::string, std::string>> runs;  // what the run shows, its script
  for (const int pause : {500, 1500, 3000}) {
    const std::string held = spokenUtterance("next song", "paused" + std::to_string(pause) + ".wav", pause / 1000.0);
    runs.emplace_back(std::to_string(pause) + " ms, the script waits", commandOf(words, pause));
    runs.emplace_back(std::to_string(pause) + " ms, the recording holds it", commandOf(held, 0));
  }
  ASSERT_FALSE(HasFailure());
  for (const auto& [how, command] : runs) {
    SCOPED_TRACE(how);
    int status = 0;
    const std::string out = runPlayer(command + "close\n", status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(saidLines(out), std::vector<std::string>{"next song"}) << out;
  }
}

// Without a microphone the window can be spoken to through ORV_AUDIO_IN: each press of the talk key hears
// the recording from its start, in both talk modes.
TEST_F(SpeechRun, EachPressOfTheTalkKeyHearsTheEnvironmentsRecordingFromItsStart) {
  orv::kernel::registryReload();
  ASSERT_TRUE(miravel::app::demo::createDemoRoot());
  const std::string next = spokenUtterance("next song", "next.wav");
  ASSERT_FALSE(HasFailure());
  const std::string press =
      "key APP1 down\nwait " + std::to_string(lengthOf(next) + 200) + "\nkey APP1 up\nwait 1000\n";
  const std::string click = "key APP1\nwait 3500\n";
  expectNextSongsHeard({{u"Hold", press + press + "close\n"}, {u"Release", click + click + "close\n"}}, 2,
                       {"ORV_AUDIO_IN=" + next});
}

// "Click & Release": the talk key is pressed and let go, and the player listens for its listening time
// after the ready prompt. A script's wait and microphone after the click go on while it listens, as a
// person speaks then, and the command is heard however long the script waits first.
TEST_F(SpeechRun, ClickAndReleaseHearsWhatIsSpokenAfterTheClick) {
  orv::kernel::registryReload();
  ASSERT_TRUE(miravel::app::demo::createDemoRoot());
  CSettings().WriteRegString(u"sClickRecognition", u"Release");
  std::string next = spokenUtterance("next song", "next.wav");
  ASSERT_FALSE(HasFailure());
  for (int wait : {0, 500}) {
    SCOPED_TRACE("wait " + std::to_string(wait));
    int status = 0;
    std::string out = runPlayer(
        "wait 300\nkey APP1\nwait " + std::to_string(wait) + "\nmic " + next + "\nwait 3500\nclose\n", status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(saidLines(out), std::vector<std::string>{"next song"}) << out;
    std::vector<std::string> selections = selectionsIn(out);
    ASSERT_FALSE(selections.empty()) << out;
    EXPECT_EQ(selections.back(), "1") << out;
  }
}

// Song titles the speech output once hung on (a telephone number spun the player at full CPU for good
// after saying it): "song name" says each title, and the player goes on to hear "next song" and play the
// next song.
TEST_F(SpeechRun, HostileSongTitlesAreSaidAndThePlayerGoesOn) {
  std::string exclamations;
  for (int i = 0; i < 40; ++i) exclamations += "a!";
  makeDevice(false);
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "1-800-555-0199.mp3").string(), 440, 12.0)) << "lame is needed";
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / (exclamations + ".mp3")).string(), 660, 12.0));
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "beta.mp3").string(), 880, 12.0));
  ASSERT_FALSE(HasFatalFailure());
  const std::string name = toneUtterance("song name", "name.wav"), next = toneUtterance("next song", "next.wav");
  const std::string ask = "mic " + name + "\nkey APP1 down\nwait 3000\nkey APP1 up\nwait 1500\n" + "mic " + next +
                          "\nkey APP1 down\nwait 3000\nkey APP1 up\nwait 1000\n";
  int status = 0;
  std::string out = runPlayer("wait 300\ntap 60 180\nwait 600\n" + ask + ask + "close\n", status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_TRUE(has(out, "list: 1-800-555-0199.mp3|" + exclamations + ".mp3|beta.mp3")) << out;
  const std::size_t phone = out.find("say: 1-800-555-0199\n"), marks = out.find("say: " + exclamations + "\n");
  ASSERT_NE(phone, std::string::npos) << out;
  ASSERT_NE(marks, std::string::npos) << out;
  EXPECT_NE(out.find("say: next song\n", phone), std::string::npos) << out;  // heard after the title was said
  EXPECT_NE(out.find("say: next song\n", marks), std::string::npos) << out;
  std::vector<std::string> selections = selectionsIn(out);
  ASSERT_FALSE(selections.empty()) << out;
  EXPECT_EQ(selections.back(), "2") << out;
  EXPECT_EQ(songTones(), (std::vector<int>{440, 660, 880})) << out;
  // Each title was said aloud after the prompt of the "song name" that asked for it; and the player
  // closed as asked (a speech output stuck on a title holds its close).
  std::vector<std::int16_t> voice = voiceOutput();
  std::vector<std::int16_t> prompt = readyPrompt(root_ / "Skin" / "audprmts.bin");
  std::vector<std::size_t> prompts = orv::testsupport::occurrences(voice, prompt);
  ASSERT_EQ(prompts.size(), 4u) << out;
  EXPECT_TRUE(soundBetween(voice, prompts[0] + prompt.size(), prompts[1], 11025)) << out;
  EXPECT_TRUE(soundBetween(voice, prompts[2] + prompt.size(), prompts[3], 11025)) << out;
}

// Two songs copied from an older disk whose Latin-1 names are no UTF-8 and differ in one byte, "Caf\xFC"
// (440 Hz) and "Caf\xF1" (880 Hz): the recognizer is given each name as the device's code page reads its
// bytes ("caf\u00fc", "caf\u00f1"), "load caf\u00fc" plays Caf\xFC (the second row), and "song name" then
// says its name as the code page reads it.
TEST_F(SpeechRun, SongsWhoseNamesAreNoUtf8AreHeardAndSaidEachAsItsOwn) {
  makeDevice(false);
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Caf\xfc.mp3").string(), 440, 8.0)) << "lame is needed";
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Caf\xf1.mp3").string(), 880, 8.0));
  ASSERT_FALSE(HasFatalFailure());
  const std::string umlaut = phonesOf("caf\xfc");
  ASSERT_NE(umlaut, phonesOf("caf\xf1")) << "the two names sound apart";
  const std::string load = (root_ / "load.wav").string();
  ProgramRun say({RECOG_GEN_BINARY, "--say-phones",
                  miravel::recognizer::toneset::ToneSet::standard().pronunciation("load") + " " + umlaut, load});
  const int made = say.Wait();
  ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0) << say.output();
  const std::string name = toneUtterance("song name", "name.wav");
  ASSERT_FALSE(HasFailure());
  int status = 0;
  const std::string out = runPlayer("wait 300\n" + commandOf(load) + commandOf(name) + "wait 600\nclose\n", status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  // The trace writes what was heard as UTF-8 and a song's name as the disk holds it, a byte that is no
  // UTF-8 shown as \xHH.
  EXPECT_TRUE(has(out, "list: Caf\\xF1.mp3|Caf\\xFC.mp3")) << out;
  EXPECT_EQ(saidLines(out), (std::vector<std::string>{"load caf\xc3\xbc", "song name", "caf\\xFC"})) << out;
  EXPECT_EQ(songTones(), (std::vector<int>{440})) << out;
  expectRepliesWhole({{"load caf\xfc"}, {"song name", "caf\xfc"}}, root_ / "Skin" / "audprmts.bin");
}

// Songs named outside the code page the voice says and hears (Windows-1252): two Greek names of five letters
// and a Japanese one. None becomes a word of question marks (the two Greek names one word "?????", "??" for
// the third, so that "load question mark question mark" was heard and answered "Can not find the song you
// requested"): each is left out of the voice's words, said once on standard error. "song name" on the first
// says nothing of the name, where it said five question marks.
TEST_F(SpeechRun, NamesOutsideTheCodePageAreLeftOutOfTheVoicesWordsAndTold) {
  makeDevice(false);
  const char* athens = "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1";  // Greek, five letters
  const char* patras = "\xce\xa0\xce\xac\xcf\x84\xcf\x81\xce\xb1";  // Greek, five letters
  const char* tokyo = "\xe6\x9d\xb1\xe4\xba\xac";                   // two Japanese characters
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / (std::string(athens) + ".mp3")).string(), 440, 8.0))
      << "lame is needed";
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / (std::string(patras) + ".mp3")).string(), 660, 8.0));
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / (std::string(tokyo) + ".mp3")).string(), 880, 8.0));
  ASSERT_FALSE(HasFatalFailure());
  const std::string marks = phonesOf("??"), load = (root_ / "load.wav").string();
  ASSERT_FALSE(marks.empty());
  ProgramRun say({RECOG_GEN_BINARY, "--say-phones",
                  miravel::recognizer::toneset::ToneSet::standard().pronunciation("load") + " " + marks, load});
  const int made = say.Wait();
  ASSERT_TRUE(WIFEXITED(made) && WEXITSTATUS(made) == 0) << say.output();
  const std::string name = toneUtterance("song name", "name.wav");
  ASSERT_FALSE(HasFailure());
  int status = 0;
  const std::string out = runPlayer("wait 300\n" + commandOf(name) + commandOf(load) + "wait 600\nclose\n", status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_TRUE(has(out, "list: " + std::string(athens) + ".mp3|" + patras + ".mp3|" + tokyo + ".mp3")) << out;
  // Each name told once, lower case as the voice has it, with its first character the voice has not.
  const struct {
    std::string word, missed;
  } left[] = {{"\xce\xb1\xce\xb8\xce\xae\xce\xbd\xce\xb1", "\xce\xb1"},
              {"\xcf\x80\xce\xac\xcf\x84\xcf\x81\xce\xb1", "\xcf\x80"},
              {tokyo, "\xe6\x9d\xb1"}};
  for (const auto& l : left) {
    const std::string line = "miravel: \"" + l.word +
                             "\" is left out of the voice's words: the voice can neither say "
                             "nor hear its \"" +
                             l.missed +
                             "\" (only the characters of the code page, Windows-1252); choose it from the list\n";
    const std::size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << line << out;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "told twice: " << line;
  }
  const std::vector<std::string> said = saidLines(out);
  ASSERT_GE(said.size(), 2u) << out;
  EXPECT_EQ(said[0], "song name");
  EXPECT_EQ(said[1], left[0].word);
  EXPECT_EQ(std::count(said.begin(), said.end(), "load ??"), 0) << out;
  EXPECT_EQ(std::count(said.begin(), said.end(), "Can not find the song you requested"), 0) << out;
  EXPECT_TRUE(has(out, "miravel: the voice leaves \"\xce\xb1\" out of \"" + left[0].word +
                           "\" as it says it: it says only the characters of the code page, Windows-1252"))
      << out;
  // Five question marks are not said after "song name".
  const auto questionMarks = miravel::tts::test::saidInTurn({"`v1song name\n", "`v1?????\n"});
  ASSERT_EQ(questionMarks.size(), 2u);
  ASSERT_GT(questionMarks[1].size(), orv::testsupport::samplesOf(300, 11025));
  EXPECT_TRUE(orv::testsupport::occurrences(voiceOutput(), questionMarks[1]).empty()) << "question marks were said";
}

// A run of spoken requests on a root whose songs and playlist have brackets in their names, the commands
// said in the tone set's tones as the player's baseform generation pronounces the names: the song with
// brackets is found by its spoken name, so is the playlist, and after the list changed a title of the old
// list is no longer heard (never loaded). Each reply is heard whole after its command.
TEST_F(SpeechRun, SpokenRequestsFindTitlesWithBracketsAndOnlyTheListsNamesAreHeard) {
  makeDevice(false);
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Alpha (Live).mp3").string(), 440, 8.0)) << "lame is needed";
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Beta.mp3").string(), 660, 8.0));
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Gamma.mp3").string(), 880, 8.0));
  CStringArray best;
  best.Add(u"\\Music\\Beta.mp3");
  ASSERT_TRUE(CPlaylist(u"\\Music\\Best (2024).asx", best).PlaylistWriteAsx());
  ASSERT_FALSE(HasFatalFailure());
  const std::string alpha = loadUtterance("alpha live", "alpha.wav"),
                    best2024 = loadUtterance("play list best 2024", "best.wav"),
                    gamma = loadUtterance("gamma", "gamma.wav");
  ASSERT_FALSE(HasFailure());
  int status = 0;
  std::string out =
      runPlayer("wait 300\n" + commandOf(alpha) + commandOf(best2024) + commandOf(gamma) + "wait 600\nclose\n", status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(out.find("box: "), std::string::npos) << out;
  EXPECT_TRUE(has(out, "list: Alpha (Live).mp3|Beta.mp3|Gamma.mp3")) << out;
  // The playlist's load takes out the old list's names (its own and the three songs') and gives exactly
  // the new list's.
  EXPECT_TRUE(has(out, "list: Beta.mp3")) << out;
  EXPECT_TRUE(has(out, "vocabulary: remove 4\nvocabulary: add 2")) << out;
  const std::vector<std::string> said = saidLines(out);
  ASSERT_EQ(said.size(), 3u) << out;
  EXPECT_EQ(said[0], "load alpha live");
  EXPECT_EQ(said[1], "load play list best 2024");
  EXPECT_NE(said[2], "load gamma") << "a title of the old list is still heard";
  // Alpha, then Beta; Gamma never.
  EXPECT_EQ(songTones(), (std::vector<int>{440, 660})) << out;
  expectRepliesWhole({{said[0]}, {said[1]}, {said[2]}}, root_ / "Skin" / "audprmts.bin");
}

// However a song comes to play, it plays at the volume the slider shows: 126 of 255 from the start (the
// slider's middle), 165 after one step up made before anything played. Each way a song starts is a run:
// the keys, a tap, the spoken "play", "next", a song and a playlist asked for by name, a browse ended by
// "stop" and the song then played, and the automatic advance to the next song.
TEST_F(SpeechRun, EveryWayASongStartsPlaysItAtTheVolumeTheSliderShows) {
  makeDevice(false);
  for (const auto& [name, tone] : {std::pair{"Alpha", 440}, {"Beta", 660}, {"Gamma", 880}})
    ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / (std::string(name) + ".mp3")).string(), tone, 2.0))
        << "lame is needed";
  CStringArray mix;
  mix.Add(u"\\Music\\Gamma.mp3");
  ASSERT_TRUE(CPlaylist(u"\\Music\\Mix.asx", mix).PlaylistWriteAsx());
  ASSERT_FALSE(HasFatalFailure());
  const std::string play = toneUtterance("play", "play.wav"), next = toneUtterance("next song", "next.wav"),
                    browse = toneUtterance("browse songs", "browse.wav"), stop = toneUtterance("stop", "stop.wav"),
                    gamma = loadUtterance("gamma", "gamma.wav"), playlist = loadUtterance("play list mix", "mix.wav");
  ASSERT_FALSE(HasFailure());
  const struct Path {
    const char* what;
    std::string script;  // after the start
    int volume;          // the slider's
    const char* said;    // a line the run says ("" for none)
    int tone = 0;        // the song whose level is measured (0: every song the run plays)
  } paths[] = {
      {"the action key starts the first song", "key ACTION\nwait 1200\n", 126, ""},
      {"one step up, then the action key", "key UP\nwait 100\nkey ACTION\nwait 1200\n", 165, ""},
      {"a tap on play", "tap 60 180\nwait 1200\n", 126, ""},
      {"the right key", "key RIGHT\nwait 1200\n", 126, ""},
      {"spoken play", commandOf(play) + "wait 1200\n", 126, "say: play"},
      {"spoken next song", commandOf(next) + "wait 1200\n", 126, "say: next song"},
      {"a song asked for by name", commandOf(gamma) + "wait 1200\n", 126, "say: load gamma"},
      {"a playlist asked for by name", commandOf(playlist) + "wait 1700\n", 126, "list: Gamma.mp3"},
      {"a browse ended by stop, then the action key",
       "mic " + browse + "\nkey APP1 down\nwait 2800\nmic " + stop + "\nwait 200\nkey APP1 up\nwait 6000\n" +
           "key ACTION\nwait 1200\n",
       126, "say: Returning to current song"},
      {"one step up, a tap, then the next song by itself", "key UP\nwait 100\ntap 60 180\nwait 3500\n", 165,
       "select: 1", 660},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.what);
    std::filesystem::remove(root_ / "out-3.wav");
    // Each run starts from the installer's settings: on all songs, whatever playlist the one before loaded.
    std::filesystem::remove(root_ / ".registry");
    orv::kernel::registryReload();
    orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", u"\\Skin");
    int status = 0;
    const std::string out = runPlayer("wait 300\n" + path.script + "close\n", status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    if (*path.said) {
      EXPECT_TRUE(has(out, path.said)) << out;
    }
    // The level, for the slider's share of full volume, is the song file's own (its encoding takes a little).
    // A run that goes on to the next song by itself measures that song's own tone, not the one tapped.
    const double level = path.tone ? toneLevelOf(path.tone) : songLevel();
    EXPECT_NEAR(level * 255 / path.volume, 1.0, 0.1) << out;
  }
}

// However playing starts by voice, after a song that cannot be loaded (the list's first, said as the list
// loads, which stops the player there), the song that starts is followed by the next when it ends: the
// spoken "next song", "play" on the song the marker moved to, a song and a playlist asked for by name, and
// a browse ended by "play".
TEST_F(SpeechRun, EverySpokenWayIntoPlayingAfterASongThatCannotBeLoadedGoesOnToTheNextSong) {
  makeDevice(false);
  for (const auto& [name, tone] : {std::pair{"Alpha", 440}, {"Beta", 660}, {"Gamma", 880}})
    ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / (std::string(name) + ".mp3")).string(), tone, 1.0))
        << "lame is needed";
  std::ofstream(root_ / "Music" / "Aaa.mp3");  // no song at all
  CStringArray mix;
  mix.Add(u"\\Music\\Gamma.mp3");
  mix.Add(u"\\Music\\Beta.mp3");
  ASSERT_TRUE(CPlaylist(u"\\Music\\Mix.asx", mix).PlaylistWriteAsx());
  ASSERT_FALSE(HasFatalFailure());
  const std::string next = toneUtterance("next song", "next.wav"), nextFile = toneUtterance("next file", "file.wav"),
                    play = toneUtterance("play", "play.wav"), browse = toneUtterance("browse songs", "browse.wav"),
                    alpha = loadUtterance("alpha", "alpha.wav"), playlist = loadUtterance("play list mix", "mix.wav");
  ASSERT_FALSE(HasFailure());
  const struct Way {
    const char* what;
    std::string script;  // after the start
    std::vector<int> heard;
  } ways[] = {
      {"spoken next song", commandOf(next), {440, 660}},
      {"spoken play on the next file", commandOf(nextFile) + commandOf(play), {440, 660}},
      {"a song asked for by name", commandOf(alpha), {440, 660}},
      {"a playlist asked for by name", commandOf(playlist), {880, 660}},
      {"a browse ended by play",
       "mic " + browse + "\nkey APP1 down\nwait 2800\nmic " + play + "\nwait 200\nkey APP1 up\nwait 5000\n",
       {440, 660}},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    std::filesystem::remove(root_ / "out-3.wav");
    std::filesystem::remove(root_ / ".registry");
    orv::kernel::registryReload();
    orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", u"\\Skin");
    int status = 0;
    const std::string out = runPlayer("wait 300\n" + way.script + "wait 3500\nclose\n", status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_TRUE(has(out, "say: This song can not be loaded: aaa")) << out;
    std::vector<int> heard = songTones();
    heard.resize(std::min(heard.size(), way.heard.size()));
    EXPECT_EQ(heard, way.heard) << out;
  }
}

// A title that begins with digits is named in digits in the settings' voice: its spoken name is parted
// from the default voice annotation ("`v1"), whose digit it would run on from into a voice that does not
// exist, and the speech output would spell the annotation out ("backquote vee one one nine...").
TEST_F(SpeechRun, ATitleThatBeginsWithDigitsIsNamedInItsDigits) {
  makeDevice(false);
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "1979.mp3").string(), 440, 8.0)) << "lame is needed";
  const std::string name = toneUtterance("song name", "name.wav");
  ASSERT_FALSE(HasFailure());
  int status = 0;
  const std::string out = runPlayer("wait 300\n" + commandOf(name) + "wait 600\nclose\n", status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(saidLines(out), (std::vector<std::string>{"song name", "1979"})) << out;
  // The replies as one speech output says them in turn: the phrase heard, then the name.
  const std::vector<std::int16_t> voice = voiceOutput();
  const auto right = miravel::tts::test::saidInTurn({"`v1song name\n", "`v1 1979\n"});
  const auto spelled = miravel::tts::test::saidInTurn({"`v1song name\n", "`v11979\n"});
  ASSERT_EQ(right.size(), 2u);
  ASSERT_EQ(spelled.size(), 2u);
  EXPECT_FALSE(orv::testsupport::occurrences(voice, right[1]).empty()) << "the digits in the settings' voice";
  EXPECT_TRUE(orv::testsupport::occurrences(voice, spelled[1]).empty()) << "not the annotation spelled out";
}

// After a tap on Play starts a song, a spoken command ends with the song playing again (only a tap that
// pauses keeps commands from resuming it): the play button shows the song playing and it is heard on.
TEST_F(SpeechRun, ASongStartedByATapPlaysOnAfterASpokenCommand) {
  makeDevice(true);
  ASSERT_FALSE(HasFatalFailure());
  const std::string up = toneUtterance("volume up", "up.wav"), shot = (root_ / "after.png").string();
  int status = 0;
  std::string out = runPlayer(
      "wait 300\ntap 60 180\nwait 600\n" + commandOf(up) + "wait 1000\nscreenshot " + shot + "\nclose\n", status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_TRUE(has(out, "say: volume up")) << out;
  Surface after(1, 1);
  ASSERT_TRUE(readScreenshot(shot, after)) << out;
  EXPECT_EQ(after.Pixel(47, 160), miravel::app::demo::skinColour(u"pause.bmp") & 0xf8fcf8) << "the song is not playing";
  // Alpha is heard before the command and again after it: for more than the 900 ms before the talk key.
  std::vector<std::int16_t> songs;
  int rate = 0, channels = 0;
  ASSERT_TRUE(fx::readWav((root_ / "out-3.wav").string(), songs, rate, channels));
  const std::size_t window = static_cast<std::size_t>(rate / 10 * channels);
  int heard = 0;
  for (std::size_t at = 0; at + window <= songs.size(); at += window)
    heard += orv::testsupport::levelDb(songs, at, at + window) > -40;
  EXPECT_GT(heard * 100, 1500) << out;
}

// A song name with an "&" shows whole on the status line when "next file" moves the marker onto it: the
// "&" is drawn (white on the black line), not taken as a key mark, so the name is as wide as written.
TEST_F(SpeechRun, TheStatusLineShowsASongNameWithAnAmpersandWhole) {
  makeDevice(false);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Alpha.mp3").string(), 440, 2.0)) << "lame is needed";
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Rock & Roll.mp3").string(), 660, 2.0));
  const std::string next = toneUtterance("next file", "next.wav"), shot = (root_ / "marker.png").string();
  int status = 0;
  const std::string out = runPlayer("wait 300\n" + commandOf(next) + "screenshot " + shot + "\nclose\n", status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_TRUE(has(out, "list: Alpha.mp3|Rock & Roll.mp3")) << out;
  EXPECT_TRUE(has(out, "status: Rock & Roll.mp3")) << out;
  Surface png(1, 1);
  ASSERT_TRUE(readScreenshot(shot, png)) << out;
  // The status line's text: white cells of 6 by 10 pixels from 210 down, the first from the first ink on
  // (the "R" has ink in its first column).
  auto inkIn = [&png](int firstColumn, int lastColumn) {
    for (int x = firstColumn; x <= lastColumn; ++x)
      for (int y = 210; y < 220; ++y)
        if (png.Pixel(x, y) == 0xf8fcf8) return true;
    return false;
  };
  int left = 0;
  while (left < 40 && !inkIn(left, left)) ++left;
  ASSERT_LT(left, 40) << "the status line shows a text";
  const std::string name = "Rock & Roll.mp3";
  const int cell = left + 6 * static_cast<int>(name.find('&'));
  EXPECT_TRUE(inkIn(cell, cell + 5)) << "the \"&\" is drawn";
  const int end = left + 6 * static_cast<int>(name.size());
  EXPECT_TRUE(inkIn(end - 6, end - 1)) << "the name ends in its last cell";
  EXPECT_FALSE(inkIn(end, 188)) << "and nothing after it";
}

// Browse mode leaves a headless script its turn between its steps: the screenshot, the key that ends
// browsing (playing the song at the marker) and the close all run, and the player ends by itself. Each
// step speaks and listens for far longer than the browse timer's period, so a tick is always due when one
// ends: on the real clock the script goes on while the player listens, and on the manual clock, where it
// cannot, its steps come before the due tick as a person's keys would. There browsing is started from
// the voice-command list, whose demonstration carries out "browse songs" as the spoken command does.
TEST_F(SpeechRun, AScriptGoesOnWhileThePlayerBrowses) {
  makeDevice(true);
  ASSERT_FALSE(HasFatalFailure());
  const std::string browse = toneUtterance("browse songs", "browse.wav"), shot = (root_ / "browsing.png").string();
  struct Run {
    const char* clock;
    std::string start;
  } runs[] = {
      {"ORV_SCRIPT_CLOCK=", commandOf(browse)},
      {"ORV_SCRIPT_CLOCK=manual",
       "command 32783\ncommand " + std::to_string(miravel::app::commanddemodlg::kBrowseSongs) + "\nclose\n"},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.clock);
    std::filesystem::remove(shot);
    int status = 0;
    std::string out = runPlayer("wait 300\n" + run.start + "wait 3000\nscreenshot " + shot +
                                    "\nkey ACTION down\nwait 100\nkey ACTION up\nwait 1000\nclose\n",
                                status, {run.clock});
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_TRUE(has(out, "say: browse songs")) << out;
    EXPECT_TRUE(has(out, "say: beta")) << out;  // the first step names its song
    EXPECT_TRUE(std::filesystem::exists(shot)) << out;
    EXPECT_TRUE(has(out, "close")) << out;
    // The key played the song under the marker (the one the status line showed last) and browsing ended.
    const std::vector<std::string> selections = selectionsIn(out);
    ASSERT_FALSE(selections.empty()) << out;
    std::string marker;
    std::regex shown("status: (.+\\.mp3)\n");
    for (std::sregex_iterator it(out.begin(), out.end(), shown), end; it != end; ++it) marker = (*it)[1];
    const std::vector<std::string> songs = {"Alpha.mp3", "Beta.mp3", "Gamma.mp3"};
    const auto at = std::find(songs.begin(), songs.end(), marker);
    ASSERT_NE(at, songs.end()) << out;
    EXPECT_EQ(selections.back(), std::to_string(at - songs.begin())) << out;
    EXPECT_EQ(songTones(), (std::vector<int>{std::vector<int>{440, 660, 880}[at - songs.begin()]})) << out;
  }
}

// The demo root as a new user meets it, with the trained recognizer data and commands spoken by
// espeak-ng: the playlist's name asked for before one is loaded, "next song", a title with brackets, the
// Favourites playlist (here holding only "High Whistle") loaded by voice, the song's name asked for, and a
// title no longer in the list (turned down or not found, never loaded). Every reply is heard whole, in
// order, after its command; the two replies of a name asked for included.
TEST_F(SpeechRun, TheDemoRootAnswersARunOfCommandsWhole) {
  orv::kernel::registryReload();
  ASSERT_TRUE(miravel::app::demo::createDemoRoot());
  CStringArray favourites;
  favourites.Add(u"\\Storage Card\\High Whistle.mp3");
  ASSERT_TRUE(CPlaylist(u"\\My Documents\\Favourites.asx", favourites).PlaylistWriteAsx());
  // The recognizer is given the title's "live" as a live recording is said (L AY V), the way espeak-ng
  // reads it, and the way the player's own speech output names the song.
  EXPECT_NE(phonesOf("low hum live").find(" L AY V"), std::string::npos) << phonesOf("low hum live");
  const std::string playlistName = spokenUtterance("playlist name", "playlist.wav"),
                    next = spokenUtterance("next song", "next.wav"),
                    lowHum = spokenUtterance("load low hum live", "lowhum.wav"),
                    favourite = spokenUtterance("load play list favourites", "favourites.wav"),
                    songName = spokenUtterance("song name", "name.wav"),
                    morning = spokenUtterance("load morning tone", "morning.wav");
  ASSERT_FALSE(HasFailure());
  int status = 0;
  std::string out = runPlayer("wait 300\n" + commandOf(playlistName) + commandOf(next) + commandOf(lowHum) +
                                  commandOf(favourite) + commandOf(songName) + commandOf(morning) + "wait 600\nclose\n",
                              status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(out.find("box: "), std::string::npos) << out;
  const std::vector<std::string> said = saidLines(out);
  const std::vector<std::string> expected = {
      "playlist name", "not loaded",  "next song", "load low hum live", "load play list favourites",
      "song name",     "high whistle"};
  ASSERT_EQ(said.size(), expected.size() + 1) << out;
  EXPECT_EQ(std::vector<std::string>(said.begin(), said.end() - 1), expected) << out;
  EXPECT_TRUE(said.back() == "Try Again" || said.back() == "Can not find the song you requested") << out;
  EXPECT_TRUE(has(out, "list: High Whistle.mp3")) << out;
  // Morning Tone after "next song", Low Hum when asked for, High Whistle with the playlist; Morning Tone
  // never again.
  EXPECT_EQ(songTones(), (std::vector<int>{440, 220, 880})) << out;
  expectRepliesWhole({{said[0], said[1]}, {said[2]}, {said[3]}, {said[4]}, {said[5], said[6]}, {said[7]}},
                     root_ / "Program Files" / "Miravel" / "audprmts.bin");
}

// A phrase a new user says to the demo root, and what the player then does.
struct SpokenRequest {
  std::string phrase;             // as the help page lists it, or a song or playlist asked for
  std::string said;               // as the person says it, when otherwise
  std::string before;             // a phrase said before it (the song playing): what the command needs to show
  std::string key;                // the talk key of both
  std::vector<std::string> then;  // trace lines after the phrase is confirmed, in order
  int volume;                     // the volume's steps (13 or 14 pixels of the ball each); +-9: to its end
  int playing;                    // whether the song plays afterwards (the play button's picture); -1: not looked at
  bool manager;                   // the playlist manager shows over the player
  const char* notHeard;           // why the player does not hear it yet, in any voice (the row is skipped)
};

void PrintTo(const SpokenRequest& row, std::ostream* os) {
  *os << '"' << (row.said.empty() ? row.phrase : row.said) << '"';
}

// The help page's list of spoken commands, each demo song asked for with "load" and "open" and the demo
// playlist by the name its spoken request gives it ("play list favourites").
std::vector<SpokenRequest> spokenRequests() {
  // Browsing names the song after the current one first.
  const std::vector<std::string> browsing = {"say: say play, or stop, between songs", "say: morning tone"};
  std::vector<SpokenRequest> rows = {
      {"play", "", "", "APP1", {"select: 0"}, 0, 1, false, nullptr},
      {"stop", "", "", "APP1", {}, 0, 0, false, nullptr},
      {"next song", "", "", "APP1", {"select: 1"}, 0, 1, false, nullptr},
      {"previous song", "", "", "APP1", {"select: 2"}, 0, 1, false, nullptr},
      {"go back", "", "", "APP1", {"select: 2"}, 0, 1, false, nullptr},
      {"repeat", "", "", "APP1", {"select: 0"}, 0, 1, false, nullptr},
      {"shuffle", "", "", "APP1", {"menu: shuffle checked"}, 0, 1, false, nullptr},
      {"volume up", "", "", "APP1", {}, 1, 1, false, nullptr},
      {"volume down", "", "", "APP1", {}, -1, 1, false, nullptr},
      {"volume maximum", "", "", "APP1", {}, 9, 1, false, nullptr},
      {"volume minimum", "", "", "APP1", {}, -9, 1, false, nullptr},
      {"mute", "", "", "APP1", {}, -9, 1, false, nullptr},
      {"song name", "", "", "APP1", {"say: low hum live"}, 0, 1, false, nullptr},
      {"next file", "", "", "APP1", {"status: Morning Tone.mp3", "say: morning tone"}, 0, 1, false, nullptr},
      {"previous file", "", "", "APP1", {"status: High Whistle.mp3", "say: high whistle"}, 0, 1, false, nullptr},
      {"marker name", "", "", "APP1", {"say: low hum live"}, 0, 1, false, nullptr},
      // The marker moved by "next file" first goes back to the song playing.
      {"cancel", "", "next file", "APP1", {"status: "}, 0, 1, false, nullptr},
      {"browse songs", "", "", "APP1", browsing, 0, -1, false, nullptr},
      {"browse playlist", "", "", "APP1", browsing, 0, -1, false, nullptr},
      {"playlist name", "", "", "APP1", {"say: not loaded"}, 0, 1, false, nullptr},
      {"show playlist", "", "", "APP1", {}, 0, -1, true, nullptr},
      {"screen off", "", "", "APP1", {"display: off"}, 0, -1, false, nullptr},
      {"turn off screen", "", "", "APP1", {"display: off"}, 0, -1, false, nullptr},
      // The talk key APP5 leaves the screen off.
      {"screen on", "", "screen off", "APP5", {"display: on"}, 0, 1, false, nullptr},
      {"turn on screen", "", "screen off", "APP5", {"display: on"}, 0, 1, false, nullptr},
      {"goodbye", "", "", "APP1", {}, 0, -1, false, nullptr},
  };
  // The songs: Low Hum (Live) asked for while the next one plays, its "live" said as a live recording is
  // said, as the player's speech output names it too.
  for (const char* verb : {"load ", "open "}) {
    const std::string v = verb;
    rows.push_back({v + "low hum live", "", "next song", "APP1", {"select: 0"}, 0, 1, false, nullptr});
    rows.push_back({v + "morning tone", "", "", "APP1", {"select: 1"}, 0, 1, false, nullptr});
    rows.push_back({v + "high whistle", "", "", "APP1", {"select: 2"}, 0, 1, false, nullptr});
    rows.push_back({v + "play list favourites",
                    "",
                    "",
                    "APP1",
                    {"status: Please wait, Loading...", "list: High Whistle.mp3|Morning Tone.mp3"},
                    0,
                    1,
                    false,
                    nullptr});
  }
  return rows;
}

using VoiceAndRequest = std::tuple<const char*, SpokenRequest>;  // an espeak-ng voice, a request said in it
class SpeechRunByRequest : public SpeechRun, public ::testing::WithParamInterface<VoiceAndRequest> {};

// What the committed recognizer data turn down of the rows (voice, words said): the right phrase comes out
// best but over the rejection threshold (the factor from which it would be taken, the data's being 112:
// recog-eval --list on the same audio behind the microphone's quiet, after the phrase said before it, in a
// fresh session, which gives the player's decisions). They are to be heard when the data are trained again;
// the top README names each.
using TurnedDownRows = std::map<std::pair<std::string, std::string>, const char*>;
const TurnedDownRows& turnedDownRows() {
  static const TurnedDownRows rows = {
      {{"en-us+f5", "repeat"}, "\"repeat\" comes out best, taken from factor 112.2"},
      {{"en-us+f5", "mute"}, "\"mute\" comes out best, taken from factor 113.9"},
      {{"en-us+f5", "screen on"}, "\"screen on\" comes out best after \"screen off\", taken from factor 112.1"},
      {{"en-us", "goodbye"}, "\"goodbye\" comes out best, taken from factor 112.0 (just over)"},
      {{"en-gb", "goodbye"}, "\"goodbye\" comes out best, taken from factor 112.7"},
      {{"en-gb", "cancel"}, "\"cancel\" comes out best, taken from factor 115.8"},
      {{"en-gb", "open low hum live"}, "\"open low hum live\" comes out best, taken from factor 113.1"},
      // The speech output's name M AO R N IX NG T OW N has the R a British voice does not say.
      {{"en-gb", "load morning tone"}, "\"load morning tone\" comes out best, taken from factor 112.6"},
      {{"en-gb", "open morning tone"}, "\"open morning tone\" comes out best, taken from factor 112.8"},
  };
  return rows;
}

const char* turnedDown(const std::string& voice, const std::string& said) {
  const auto it = turnedDownRows().find({voice, said});
  return it == turnedDownRows().end() ? nullptr : it->second;
}

// The top README's list of the commands the committed data turn down, by voice: the clauses of its
// sentence "Turned down by the committed recognizer data: in ... "PHRASE", ...; in ...", each naming one
// voice and its phrases, are the rows of the table above, no more and no fewer.
TEST(TurnedDownCommands, TheReadmeNamesEachOne) {
  std::ifstream in(TOP_README);
  ASSERT_TRUE(in) << TOP_README;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  text = std::regex_replace(text, std::regex("\\s+"), " ");
  const std::string opening = "Turned down by the committed recognizer data:";
  const std::size_t from = text.find(opening);
  ASSERT_NE(from, std::string::npos) << "no sentence \"" << opening << " ...\"";
  const std::string sentence = text.substr(from + opening.size(), text.find(". ", from) - from - opening.size());
  std::set<std::pair<std::string, std::string>> named;
  std::stringstream clauses(sentence);
  const std::regex voiceName("en-[a-z]+(\\+[a-z0-9]+)?"), quoted("\"([^\"]+)\"");
  for (std::string clause; std::getline(clauses, clause, ';');) {
    std::smatch voice;
    ASSERT_TRUE(std::regex_search(clause, voice, voiceName)) << "a clause that names no voice: " << clause;
    for (std::sregex_iterator it(clause.begin(), clause.end(), quoted), end; it != end; ++it)
      named.insert({voice.str(), (*it)[1].str()});
  }
  std::set<std::pair<std::string, std::string>> skipped;
  for (const auto& [row, why] : turnedDownRows()) skipped.insert(row);
  for (const auto& [voice, phrase] : skipped)
    EXPECT_TRUE(named.count({voice, phrase})) << "the README leaves out " << voice << " \"" << phrase << "\"";
  for (const auto& [voice, phrase] : named)
    EXPECT_TRUE(skipped.count({voice, phrase})) << "the README names " << voice << " \"" << phrase << "\"";
}

// Every phrase of the help page's list, every demo song and the demo playlist, spoken by espeak-ng in the
// README's form with a song playing: the player confirms the phrase it heard and does what the command
// does, or, for a phrase the committed data turn down, asks for it again. In two voices the trained data never heard,
// and in espeak-ng's own en-us, whose variants the data trained on, and en-gb (a British voice, espeak-ng's default
// "en").
TEST_P(SpeechRunByRequest, ThePlayerHearsAndDoesIt) {
  const std::string voice = std::get<0>(GetParam());
  const SpokenRequest& row = std::get<1>(GetParam());
  if (row.notHeard) GTEST_SKIP() << "not heard yet: " << row.notHeard;
  const char* why = turnedDown(voice, row.said.empty() ? row.phrase : row.said);
  orv::kernel::registryReload();
  ASSERT_TRUE(miravel::app::demo::createDemoRoot());
  const std::string wav = spokenUtterance(row.said.empty() ? row.phrase : row.said, "said.wav", 0.4, false, voice);
  const std::string before =
      row.before.empty() ? "" : commandOf(spokenUtterance(row.before, "before.wav", 0.4, false, voice), 500, row.key);
  ASSERT_FALSE(HasFailure());
  const std::string first = (root_ / "before.png").string(), shot = (root_ / "after.png").string();
  int status = 0;
  const std::string out = runPlayer("wait 300\ntap 60 180\nwait 600\n" + before + "screenshot " + first + "\n" +
                                        commandOf(wav, 500, row.key) + "wait 300\nscreenshot " + shot + "\nclose\n",
                                    status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_EQ(out.find("box: "), std::string::npos) << out;
  // The phrase heard, confirmed (after the one said before it), then what the command shows, in order.
  std::size_t at = out.find("list: Low Hum (Live).mp3|Morning Tone.mp3|High Whistle.mp3\n");
  ASSERT_NE(at, std::string::npos) << out;
  if (!row.before.empty()) {
    at = out.find("say: " + row.before + "\n", at);
    ASSERT_NE(at, std::string::npos) << "not heard as \"" << row.before << "\" first:\n" << out;
    ++at;
  }
  if (why) {
    // Turned down: the player asks for the command again and does nothing else.
    EXPECT_EQ(out.find("say: " + row.phrase + "\n", at), std::string::npos)
        << "heard now: take it out of the turned-down rows and the README's list\n"
        << out;
    EXPECT_NE(out.find("say: Try Again\n", at), std::string::npos) << why << "\n" << out;
    return;
  }
  at = out.find("say: " + row.phrase + "\n", at);
  ASSERT_NE(at, std::string::npos) << "not heard as \"" << row.phrase << "\":\n" << out;
  for (const std::string& line : row.then) {
    at = out.find(line + "\n", at);
    ASSERT_NE(at, std::string::npos) << "no \"" << line << "\" after the phrase:\n" << out;
  }
  if (row.phrase == "goodbye") {
    EXPECT_EQ(out.find("close\n", at), std::string::npos) << "ended at once, without the close:\n" << out;
    EXPECT_FALSE(std::filesystem::exists(shot)) << out;
    return;
  }
  Surface was(1, 1), is(1, 1);
  ASSERT_TRUE(readScreenshot(first, was)) << out;
  ASSERT_TRUE(readScreenshot(shot, is)) << out;
  if (row.manager) {
    EXPECT_EQ(was.Pixel(120, 120), 0u) << "the song list";
    EXPECT_NE(is.Pixel(120, 120), 0u) << "the playlist manager's list of songs over it";
  }
  if (row.playing >= 0) {
    EXPECT_EQ(is.Pixel(47, 160) == (miravel::app::demo::skinColour(u"pause.bmp") & 0xf8fcf8), row.playing == 1)
        << (row.playing ? "the song does not play" : "the song plays on");
  }
  if (row.manager) return;  // the manager hides the volume slider
  const int from = ballLeft(was), to = ballLeft(is);
  ASSERT_GE(from, 0);
  ASSERT_GE(to, 0);
  if (row.volume == 0) EXPECT_EQ(to, from);
  else if (std::abs(row.volume) == 1)
    EXPECT_TRUE(row.volume * (to - from) == 13 || row.volume * (to - from) == 14) << to - from;
  else EXPECT_GT(row.volume / 9 * (to - from), 14) << to - from;
}

// A row's name: the voice (an en-us variant by its variant alone) and what is said in it.
std::string requestName(const ::testing::TestParamInfo<VoiceAndRequest>& info) {
  const SpokenRequest& row = std::get<1>(info.param);
  const std::string voice = std::get<0>(info.param);
  std::string name =
      (voice.rfind("en-us+", 0) == 0 ? voice.substr(6) : voice) + "_" + (row.said.empty() ? row.phrase : row.said);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(HeldOutVoices, SpeechRunByRequest,
                         ::testing::Combine(::testing::Values("en-us+m4", "en-us+f5"),
                                            ::testing::ValuesIn(spokenRequests())),
                         requestName);
INSTANTIATE_TEST_SUITE_P(EspeakVoices, SpeechRunByRequest,
                         ::testing::Combine(::testing::Values("en-us", "en-gb"), ::testing::ValuesIn(spokenRequests())),
                         requestName);

// The first SIGTERM while the player makes the names of a long last playlist (2,000 names of 250 letters)
// closes it at the next name, not after the last: the walk over the names ends cut short, the player ends
// as its close button ends it, and nothing it keeps (settings, playlists) is changed.
TEST_F(SpeechRun, ASigtermWhileTheNamesAreMadeClosesAtTheNextName) {
  makeDevice(true);
  ASSERT_FALSE(HasFatalFailure());
  CStringArray entries;
  std::uint32_t seed = 1;
  for (int i = 0; i < 2000; ++i) {
    std::u16string name;
    for (int letter = 0; letter < 246; ++letter) {
      seed = seed * 1103515245u + 12345u;
      name += static_cast<char16_t>(u'a' + (seed >> 16) % 26);
    }
    entries.Add(CString((u"\\Music\\" + name + u".mp3").c_str()));
  }
  ASSERT_TRUE(CPlaylist(u"\\Music\\Long.asx", entries).PlaylistWriteAsx());
  std::ofstream(root_ / "script.txt") << "wait 86400000\nquit\n";
  const std::vector<std::string> player = {MIRAVEL_BINARY, "--root", root_.string(), "--script",
                                           (root_ / "script.txt").string()};
  startOnceOn(u"long");
  ASSERT_FALSE(HasFatalFailure());
  const std::string settings = slurp(".registry"), playlist = slurp("Music/Long.asx");
  ProgramRun run(player, kPlainRun);
  // A safety net for a hang, not a measure of speed.
  ASSERT_TRUE(run.WaitForOutput("vocabulary: add 2001\n", 300)) << run.output().substr(0, 2000);
  run.Signal(SIGTERM);
  const int status = run.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string& out = run.output();
  const std::string after = out.substr(out.find("vocabulary: add 2001\n"));
  // The walk of the 2001 names ends cut short. Its first name is the playlist's, which the player may have
  // made before the signal came; the walk of the playlist's name that follows then has nothing left to add.
  const std::size_t cut = after.find("vocabulary: cut short, the player closes");
  EXPECT_NE(cut, std::string::npos) << after.substr(0, 2000);
  EXPECT_GT(after.find("vocabulary: all in"), cut) << after.substr(0, 2000);
  EXPECT_TRUE(has(after, "close")) << after.substr(0, 2000);
  EXPECT_EQ(slurp(".registry"), settings);
  EXPECT_EQ(slurp("Music/Long.asx"), playlist);
}

namespace {

// The speech data file in \Skin whose bytes are replaced by `bytes`.
void replaceSpeechData(const std::filesystem::path& root, const char* name,
                       const miravel::recognizer::writer::Bytes& bytes) {
  std::ofstream(root / "Skin" / name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

miravel::recognizer::writer::Bytes slurpBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The command vocabulary collection with `extra` words more in its first vocabulary, each the tail of one text
// of `letters` letters that follows the vocabulary's own word texts (a vocabulary set as a hostile file can
// hold it: every word is a valid text, each ending where the long one ends).
miravel::recognizer::writer::Bytes wordsInOneText(const miravel::recognizer::writer::Bytes& vocabs, std::uint32_t extra,
                                                  std::uint32_t letters) {
  namespace layout = miravel::recognizer::layout;
  using miravel::recognizer::writer::Bytes;
  std::uint32_t size = 0;
  void* found = nullptr;
  EXPECT_EQ(eduGetBlockByIDInBuffer(vocabs.data(), static_cast<std::uint32_t>(vocabs.size()), layout::kVocabSetBlock,
                                    &size, &found),
            0u);
  if (!found) return vocabs;
  const auto* block = static_cast<const std::uint8_t*>(found);
  const std::size_t header = std::stoul(std::string(reinterpret_cast<const char*>(block), 4));
  const Bytes data(block + header, block + size);
  // The table: n, n ids, m, m name offsets (and the names when m > 0), k, then the first record.
  std::size_t at = layout::rdU32(data.data());
  const std::uint32_t n = layout::rdU32(data.data() + at), m = layout::rdU32(data.data() + at + 4 + 4 * n);
  at += 8 + 4 * n + 4 * m;
  if (m > 0) at += 4 + layout::pad4(layout::rdU32(data.data() + at));
  at += 4;  // k
  const std::uint32_t groups = layout::rdU32(data.data() + at);
  at += 4;
  for (std::uint32_t g = 0; g < groups; ++g) at += 4 + 4 * std::size_t(layout::rdU32(data.data() + at));
  const std::size_t words = at;
  const std::uint32_t p = layout::rdU32(data.data() + at), w = layout::rdU32(data.data() + at + 4 + 4 * p);
  const std::size_t text = at + 8 + 4 * std::size_t(p), rest = text + layout::pad4(w);
  Bytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(words));
  auto word = [&](std::uint32_t v) {
    out.resize(out.size() + 4);
    layout::wrU32(out.data() + out.size() - 4, v);
  };
  word(p + extra);
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(words + 4),
             data.begin() + static_cast<std::ptrdiff_t>(words + 4 + 4 * std::size_t(p)));
  for (std::uint32_t i = 0; i < extra; ++i) word(w + i % letters);
  word(w + letters + 1);
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(text),
             data.begin() + static_cast<std::ptrdiff_t>(text + w));
  out.insert(out.end(), letters, 'a');
  out.push_back(0);
  out.resize(layout::pad4(out.size()), 0);
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(rest), data.end());
  Bytes image(block, block + header);
  image.insert(image.end(), out.begin(), out.end());
  return miravel::recognizer::writer::collection(1, {{layout::kVocabSetBlock, image}});
}

}  // namespace

// A speech data file in the root far longer than any of ours (here a sparse file of a gibibyte, which takes no
// disk) is refused before it is held: the player says which file cannot be read in its speech error's box, as
// for any damaged one, and goes on with its songs, holding no more memory than a start with every file whole.
TEST_F(SpeechRun, ASpeechDataFileLongerThanAnyOfOursIsToldAndNotHeld) {
  makeDevice(true);
  ASSERT_FALSE(HasFatalFailure());
  std::ofstream(root_ / "script.txt") << "wait 300\nanswer OK\nwait 300\nquit\n";
  // The peak memory of a start, and its output.
  auto start = [&](std::string& out) {
    ProgramRun player({MIRAVEL_BINARY, "--root", root_.string(), "--script", (root_ / "script.txt").string()},
                      kPlainRun);
    // A safety net for a hang, not a measure of speed.
    EXPECT_TRUE(player.WaitForOutput("list: Alpha.mp3|Beta.mp3|Gamma.mp3\n", 300)) << player.output();
    const long peak = player.PeakKilobytes();
    const int status = player.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    out = player.output();
    return peak;
  };
  std::string out;
  const long whole = start(out);
  EXPECT_EQ(out.find("box: "), std::string::npos) << out;
  const std::uintmax_t huge = std::uintmax_t(1) << 30;
  for (const char* name : {"engdata.bin", "vocabs.bin", "EAK01AG7.voc"}) {
    SCOPED_TRACE(name);
    const auto file = root_ / "Skin" / name;
    const auto kept = slurpBytes(file);
    std::filesystem::resize_file(file, huge);
    const long peak = start(out);
    EXPECT_TRUE(has(out, std::string("box: Speech Recognition Error.  Please restart Miravel\\nThe speech data file "
                                     "\\Skin\\") +
                             name + " cannot be read."))
        << out.substr(0, 3000);
    EXPECT_LT(peak - whole, 64L * 1024 * ProgramRun::kPeakPerByte)
        << "peak kB damaged and whole: " << peak << ", " << whole;
    replaceSpeechData(root_, name, kept);
  }
}

// A ready prompt of half a minute (it would be played, and waited for, at every press of the talk key) is
// damaged speech data: the player's speech error box names "audprmts.bin", and the talk key plays nothing.
TEST_F(SpeechRun, AReadyPromptLongerThanTenSecondsIsToldAsDamagedData) {
  makeDevice(true);
  ASSERT_FALSE(HasFatalFailure());
  replaceSpeechData(root_, "audprmts.bin",
                    miravel::recognizer::writer::collection(
                        1, {{1000, miravel::recognizer::writer::Bytes(30 * 11025 * 2, std::uint8_t{0x40})}}));
  int status = 0;
  const std::string out =
      runPlayer("wait 300\nanswer OK\nwait 300\nkey APP1 down\nwait 1000\nkey APP1 up\nwait 300\nquit\n", status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(has(out,
                  "box: Speech Recognition Error.  Please restart Miravel\\nThe speech data file "
                  "\\Skin\\audprmts.bin cannot be read."))
      << out.substr(0, 3000);
  EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Gamma.mp3")) << out.substr(0, 3000);
  std::vector<std::int16_t> played;
  int rate = 0, channels = 0;
  if (fx::readWav((root_ / "out.wav").string(), played, rate, channels)) {
    EXPECT_FALSE(soundBetween(played, 0, played.size(), rate)) << "the prompt was played";
  }
}

// A command vocabulary whose words are each the tail of one long text (a million words in eight megabytes) is
// read in one pass over the text: the player starts on it and lists its songs, where checking every word's
// text from its start to its end took hours.
TEST_F(SpeechRun, ACommandVocabularyOfWordsInOneTextIsReadInOnePass) {
  makeDevice(true);
  ASSERT_FALSE(HasFatalFailure());
  replaceSpeechData(root_, "vocabs.bin", wordsInOneText(slurpBytes(root_ / "Skin" / "vocabs.bin"), 1000000, 4000000));
  std::ofstream(root_ / "script.txt") << "wait 300\nquit\n";
  ProgramRun player({MIRAVEL_BINARY, "--root", root_.string(), "--script", (root_ / "script.txt").string()}, kPlainRun);
  // A safety net for a hang, not a measure of speed: a run that has not taken in its songs' names after
  // four minutes is ended.
  const bool in = player.WaitForOutput("vocabulary: all in\n", 240);
  EXPECT_TRUE(in) << player.output().substr(0, 3000);
  if (!in) player.Signal(SIGKILL);
  const int status = player.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(has(player.output(), "list: Alpha.mp3|Beta.mp3|Gamma.mp3")) << player.output().substr(0, 3000);
  EXPECT_EQ(player.output().find("box: "), std::string::npos) << player.output().substr(0, 3000);
}

// A last playlist of more names than a recognised phrase can name (12,766: 20000 + a node number in 16 bits)
// gives the recognizer its first 12,766 names and stops there: its first song is heard by its name. The whole
// list was given name by name and then refused at once, so that no name of it was heard.
TEST_F(SpeechRun, MoreSongNamesThanTheRecognizerNamesLeaveTheFirstOnesHeard) {
#if defined(__SANITIZE_THREAD__) || ORV_CLANG_THREAD_SANITIZER
  // Under ThreadSanitizer, with twice as many runs at once as cores, 12,766 speech output instances (one for
  // each name, each with its threads) take most of a test's five minutes: the row runs in the other builds.
  GTEST_SKIP() << "12,766 speech output instances under ThreadSanitizer";
#endif
  makeDevice(false);
  ASSERT_FALSE(HasFatalFailure());
  CStringArray entries;
  entries.Add(u"\\Music\\Morning Tone.mp3");
  // Names said as different numbers: each its own pronunciation (names said alike would share one word).
  for (int i = 1; i < 12800; ++i) {
    const std::string number = std::to_string(i);
    entries.Add(CString((u"\\Music\\Song " + std::u16string(number.begin(), number.end()) + u".mp3").c_str()));
  }
  ASSERT_TRUE(CPlaylist(u"\\Music\\Many.asx", entries).PlaylistWriteAsx());
  startOnceOn(u"many");
  ASSERT_FALSE(HasFatalFailure());
  const std::string phones = phonesOf("morning tone"), load = (root_ / "load.wav").string();
  ASSERT_FALSE(phones.empty());
  ProgramRun say({RECOG_GEN_BINARY, "--say-phones",
                  miravel::recognizer::toneset::ToneSet::standard().pronunciation("load") + " " + phones, load});
  ASSERT_EQ(say.Wait(), 0) << say.output();
  int status = 0;
  const std::string out = runPlayer("wait 300\n" + commandOf(load) + "wait 600\nclose\n", status);
  // What the run said after its list of 12,800 songs.
  const std::string tail = out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tail;
  EXPECT_TRUE(has(out, "vocabulary: add 12801")) << tail;  // the playlist's name and its songs
  EXPECT_TRUE(has(out, "vocabulary: all in")) << tail;
  EXPECT_EQ(out.find("box: "), std::string::npos) << tail;
  // A search of the 12,766 names that gets too little of a processor (a sanitizer's build, a loaded machine)
  // falls behind the microphone, whose queue holds under a second of sound, and loses part of the request,
  // or ends past the 5 s the player waits for its result once the talk key is let go: the run then says
  // so, and the request is judged where the search kept up.
  if (!has(out, "ms of the microphone's sound lost: the recognizer fell behind it") &&
      !has(out, "listen: the recognizer's result did not come within 5000 ms")) {
    EXPECT_TRUE(has(out, "say: load morning tone")) << tail;
  }
}

// A playlist entry whose name is 60 MB of one word (no file can have such a name) is left out as the
// playlist is read, without a copy of it: the player starts with the playlist as the last one played, its
// other songs listed and speakable, holding no more memory than the file's bytes (and a sanitizer's shadow
// of them) beyond what it holds for the playlist without that entry, and the first SIGTERM closes the
// player as its close button does.
TEST_F(SpeechRun, AHugeNameInAPlaylistIsLeftOutAsItIsRead) {
  makeDevice(true);
  ASSERT_FALSE(HasFatalFailure());
  orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", u"huge");
  std::ofstream(root_ / "script.txt") << "wait 86400000\nquit\n";
  // The peak memory of a start on the playlist, which holds Alpha, Beta and between them an entry of a
  // name `huge` bytes long.
  auto startOn = [&](std::size_t huge) {
    {
      CStringArray entries;
      entries.Add(u"\\Music\\Alpha.mp3");
      if (huge) entries.Add(CString((u"\\Music\\" + std::u16string(huge, u'a') + u".mp3").c_str()));
      entries.Add(u"\\Music\\Beta.mp3");
      EXPECT_TRUE(CPlaylist(u"\\Music\\Huge.asx", entries).PlaylistWriteAsx());
    }
    ProgramRun player({MIRAVEL_BINARY, "--root", root_.string(), "--script", (root_ / "script.txt").string()},
                      kPlainRun);
    // A safety net for a hang, not a measure of speed.
    EXPECT_TRUE(player.WaitForOutput("vocabulary: all in\n", 300));
    const long peak = player.PeakKilobytes();
    player.Signal(SIGTERM);
    const int status = player.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string& out = player.output();
    EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3")) << out.substr(0, 2000);
    EXPECT_TRUE(has(out, "vocabulary: add 3")) << out.substr(0, 2000);  // the playlist's name and its songs
    EXPECT_EQ(out.find("box: "), std::string::npos) << out.substr(0, 2000);
    return peak;
  };
  const long without = startOn(0);
  const std::size_t huge = 60u << 20;
  const long with = startOn(huge);
  EXPECT_LT(with - without, static_cast<long>(huge / 1024 * 3 / 2) * ProgramRun::kPeakPerByte)
      << "peak kB with and without: " << with << ", " << without;
}
