// The synthesis thread of a speech output instance: a command thread that owns the instance's
// language engine, takes texts, annotations, index markers, settings, a language switch, a block and
// the start of synthesis in the order the client posted them, feeds the engine, plays the samples on
// the instance's output device and tells the client (through its notifier) when each marker is heard
// and when the text is done. Phoneme strings come back through a client phoneme buffer.
//
// Threads: the client's thread calls the public operations; commands and the engine's callbacks run on
// the synthesis thread; marker slots handed to the output device fire on the device's threads. The
// thread's lock guards its counters, device and buffers; the marker slots have a lock of their own; one
// global lock guards the output device registry and mouth tables that all synthesis threads share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "miravel/tts/config/config.h"
#include "miravel/tts/config/mouth.h"
#include "miravel/tts/engine/index_marker_queue.h"
#include "miravel/tts/engine/language_engine.h"
#include "miravel/tts/output/audio_registry.h"
#include "miravel/tts/output/command.h"
#include "miravel/tts/output/containers.h"
#include "miravel/tts/output/sync.h"
#include "miravel/tts/qvi/parameter_set.h"
#include "miravel/tts/qvi/server_codes.h"
#include "miravel/tts/qvi/text_front.h"

namespace miravel::tts {

class LanguageEngine;

// The synthesis thread's commands.
constexpr std::int32_t kSynthText = 2000;
constexpr std::int32_t kSynthLanguage = 2001;
constexpr std::int32_t kSynthIndex = 2002;
constexpr std::int32_t kSynthPhonemeEvents = 2003;
constexpr std::int32_t kSynthBlock = 2004;
constexpr std::int32_t kSynthSynthesize = 2005;
constexpr std::int32_t kSynthAnnotation = 2006;
constexpr std::int32_t kSynthSetting = 2007;

// What the thread tells the client (the end marker, 7, is kNotifyEndMarker). Posted only while a
// client callback is registered with the notifier.
constexpr std::int32_t kNotifyIndex = 0;          // a client index marker was heard: its value
constexpr std::int32_t kNotifySampleBuffer = 1;   // the sample buffer holds this many bytes
constexpr std::int32_t kNotifyPhonemeBuffer = 2;  // the phoneme buffer holds this many characters
constexpr std::int32_t kNotifyMouth = 3;          // a phone was heard: its mouth row (const MouthRow*)
constexpr std::int32_t kNotifyEngineFailed =
    4;  // the first failure in the thread's life, and each text the engine skipped
constexpr std::int32_t kNotifyDeviceFailed = 5;
constexpr std::int32_t kNotifyNoMemory = 6;         // a marker or a text was lost
constexpr std::int32_t kNotifyExtraEvent = 8;       // the engine's value
constexpr std::int32_t kNotifyTextFrontFailed = 9;  // 9 and 10: only the first of them in the thread's life
constexpr std::int32_t kNotifyLanguageFailed = 10;

// A language's callback flags (its "CallbackFlag").
constexpr std::uint32_t kCallbackUsePosition = 1;
constexpr std::uint32_t kCallbackExtraEvents = 256;
constexpr std::uint32_t kCallbackAlternativePosition = 512;

// The kinds of marker slot, and what firing one does.
enum MarkerKind : std::uint32_t {
  kMarkerIndex = 0,       // notification 0 with the client's value
  kMarkerPhoneme = 1,     // notification 3 with the phone's mouth row, when it has one
  kMarkerSync = 2,        // the end of a text has been played: the waiting drain goes on
  kMarkerExtraEvent = 3,  // notification 8 with the engine's value
};

// The setting whose value 1 turns the engine's extra events on (for a language with kCallbackExtraEvents).
constexpr std::int32_t kSettingExtraEvents = 14;

// The format a client sample buffer is registered with; 0s stand for 2, 11025 and 16.
struct SampleFormat {
  std::uint32_t formatCode;
  std::uint32_t sampleRate;
  std::uint32_t sampleBits;
};

class SynthThread : public CommandThread, private TextFrontHost {
 public:
  static constexpr int kPriority = 3;
  static constexpr const char* kStartAnnotations = "`v1 `ts0 `da1 `ty1 `pp1";

  // Builds the thread, joins the output device registry and mouth tables shared by all synthesis
  // threads (the first thread makes them) and starts the thread; no language is bound yet. `reader` is
  // the configuration the thread's language registry reads, `binding` how it makes engines.
  SynthThread(ClientNotifier& notifier, ParameterSet& parameters, std::uint32_t languageWord,
              IniReader reader = IniReader(), const BuiltinEngineBinding* binding = builtinEngineBinding());
  // Stops as stop does, ends the thread, releases the held device and, as the last thread, the shared
  // registry and mouth tables.
  ~SynthThread() override;

  // 0, or -2 when a member could not be made or the thread not started.
  int constructionStatus() const { return status_; }

  // Binds a language on the calling thread, before any command: its engine (made and opened by the
  // registry on first use) gets the start annotations and the thread's callbacks, and is reset. 0; -14
  // no engine; -15 an engine operation failed (the engine is removed again); -21 the text front cannot
  // switch to it (the engine stays bound).
  int bindLanguage(const LanguageRecord& record);

  // Posting, on the client's thread. Each success makes the command's number the end marker the
  // notifier expects, adds to the pending work and makes the thread busy; a command refused by a
  // queue closed for a stop is dropped and answers 0. -2 when the command cannot be made or posted.
  // Texts and index markers first make sure a held output device is ready: -16 after a device
  // failure, -13 a device that cannot take text, -2 one that cannot be reached or opened.
  int addText(const char* text, std::uint32_t length, std::uint32_t annotations);
  int postAnnotation(const char* text, std::uint32_t length);
  int insertIndexCommand(std::uint32_t value);
  int setParameter(std::uint32_t phonemeEvents);
  int setSetting(std::int32_t id, std::int32_t value);
  int setLanguage(const LanguageRecord& record);
  int synthesize();
  // The thread stops at a block until unblock: the whole of a manual queue is posted before any of it
  // runs. block makes the output gate when missing (-2 when it cannot); unblock answers -2 without one.
  int block();
  int unblock();

  // Registration, refused with -9 while busy.
  int registerCallback(void* handle, ServerCallback callback, std::uintptr_t instanceData, UINT message, HWND window);
  // A null buffer unregisters. -10 device output held, -12 phoneme buffer registered, -3 size odd or
  // 0, -5 a format other than 16 bits at 8000 or 11025 Hz, -15 the engine refused the sample rate.
  int registerSampleBuffer(std::int16_t* buffer, std::uint32_t sizeBytes, const SampleFormat* format);
  // A null buffer unregisters. Chunks of size - 1 characters and a NUL. -10 device output held, -11
  // sample buffer registered, -3 size below 2, -15 the engine refused the pronunciation switch.
  int registerPhonemeBuffer(char* buffer, std::uint32_t size);
  // Opens an output device for the request (null: the default one), which receives the values the
  // device settled; the same request as the held device's changes nothing. 0, -9, -11, -12, -15 or the
  // registry's code.
  int newAudioFormat(AudioFormat* format);
  // Releases the held device and forgets its failure. 0 or -9.
  int deleteAudioFormat();

  // Stops speech now: queued commands, notifications and pending text are dropped, the device is reset
  // and closed, the engine stopped and reset, every count cleared. 0, -15 or -16.
  int stop();
  // The notifier's drain (blocking) and pump (not); an answer of 4 (the end marker came) clears busy.
  int synchronize();
  int poll();

  // What the thread holds, for the server layer and tests.
  bool busy() const { return busy_.load() != 0; }
  std::int32_t pendingWork();
  std::uint32_t charsInEngine();
  std::int32_t charsAtLastIndex();
  bool deviceFailed() const { return deviceFailed_.load(); }
  AudioDeviceEntry* device();
  LanguageEngine* engine() const { return engine_.load(); }
  LanguageRecord language();
  std::uint32_t callbackFlags();
  LanguageRegistry& registry() { return registry_; }
  TextFront& textFront() { return textFront_; }
  TextFilter& textFilter() { return filter_; }
  std::uint32_t markersWaiting();  // entries of the position list
  std::uint32_t markerSlotsInUse();

  // Shared by every synthesis thread while one exists (null otherwise).
  static AudioDeviceRegistry* sharedDeviceRegistry();
  static const MouthTableSet* sharedMouthTables();
  static int threadCount();

 private:
  friend class SynthCommand;
  struct MarkerSlot {
    std::uint32_t kind;
    std::uint32_t value;
  };

  // TextFrontHost.
  void addTextToEngine(std::string_view text) override;
  void flushPendingText() override;

  // Posting (thread lock held).
  int postCommand(class SynthCommand* command, std::int32_t pendingAdd);
  int postSimple(std::int32_t code, std::int32_t id, std::int32_t value, bool needsDevice);
  int postText(std::int32_t code, const char* text, std::uint32_t length, std::uint32_t annotations);
  int deviceReadiness(bool& opened);

  // Commands, on the synthesis thread.
  void execute(SynthCommand& command);
  void executeText(SynthCommand& command);
  void executeIndex(std::uint32_t value);
  void executeSetting(std::int32_t id, std::int32_t value);
  void endOfText(std::int32_t marker);
  void drainDevice();
  void changeLanguage(const LanguageRecord& record);
  void flushText();
  void reportSkippedText(LanguageEngine& engine);
  void lowerPending(std::int32_t n);

  // The engine's callbacks and the thread's side of them.
  bool registerEngineCallbacks(LanguageEngine& engine);
  void positionCallback(LanguageEngine& engine, bool on);
  bool sendRateAnnotation(LanguageEngine& engine, std::uint32_t rate);
  void insertIntoEngine(std::uint32_t slot, bool at = false, std::uint32_t duration = 0);
  void markerReached(std::uint32_t slot);
  void wordsProcessed(std::int32_t n);
  void samplesMade(std::int32_t count, const std::int32_t* samples);
  static void synthCallback(std::int32_t count, const std::int32_t* samples, void* data);
  static void wordCallback(std::int16_t processed, void* data);
  static void alternativePositionCallback(std::int32_t value, void* data);
  static void indexCallback(std::uint32_t slot, void* data);
  static void phonemeCallback(std::uint32_t phoneme, std::uint32_t duration, void* data);
  static void extraEventCallback(std::int32_t value, void* data);
  static void pairCallback(std::int16_t id, std::int16_t value, void* data);
  static void deviceMarkerCallback(std::uint32_t slot, std::uintptr_t data);

  // Marker slots.
  std::uint32_t takeSlot(std::uint32_t kind, std::uint32_t value);
  void freeSlot(std::uint32_t slot);
  void freeAllSlots();
  void fireSlot(std::uint32_t slot);

  // Client buffers.
  void appendSamples(std::int32_t count, const std::int32_t* samples);
  void flushSampleBuffer();
  void readPronunciation(bool toTheEnd);
  void deliverPhonemes();
  void flushPhonemeBuffer() { readPronunciation(true); }

  // Failures.
  void notify(std::int32_t code, std::uintptr_t parameter = 0);
  void notifyAndWait(std::int32_t code, std::uintptr_t parameter);
  void engineFailed();
  void textFrontFailed(std::int32_t code);
  void deviceFailure();
  void releaseDevice();

  ClientNotifier& notifier_;
  ParameterSet& parameters_;
  IniReader reader_;
  LanguageRegistry registry_;
  std::atomic<LanguageEngine*> engine_{nullptr};
  LanguageRecord language_;
  std::atomic<std::uint32_t> boundWord_{0};  // the bound language's word, for marker firing
  std::uint32_t callbackFlags_ = kDefaultCallbackFlags;
  Mutex lock_;
  std::atomic<std::uint32_t> busy_{0};
  std::uint32_t charsInEngine_ = 0;
  std::int32_t charsAtLastIndex_ = 0;
  std::int32_t pending_ = 0;
  std::int32_t nextMarker_ = 0;
  IndexMarkerQueue positions_;  // (slot, characters still to go); synthesis thread, and stop
  AudioDeviceEntry* device_ = nullptr;
  AudioDeviceRegistry* devices_ = nullptr;
  const MouthTableSet* mouths_ = nullptr;
  ElementPool slots_;
  Mutex slotLock_;
  TarnEvent syncEvent_{0};
  // Sample buffer.
  std::int16_t* samples_ = nullptr;
  std::uint32_t sampleBytes_ = 0;
  std::uint32_t sampleFill_ = 0;  // samples
  SampleFormat sampleFormat_{0, 0, 0};
  // Phoneme buffer.
  char* phonemes_ = nullptr;
  std::uint32_t phonemeSize_ = 0;
  std::vector<char> pronunciation_;  // characters read, not yet delivered
  std::uint32_t phonemeCapacity_ = 0;
  std::uint32_t phonemeFill_ = 0;
  bool engineFailureNotified_ = false;
  std::uint64_t skippedSeen_ = 0;  // the chunks the engine skipped, as far as the client was told
  bool fatalNotified_ = false;
  std::atomic<bool> deviceFailed_{false};
  std::atomic<bool> stopping_{false};
  std::unique_ptr<CountingGate> gate_;
  TextFront textFront_{*this};
  TextFilter filter_;
  TarnQueue indexValues_{512};
  int status_ = 0;
};

}  // namespace miravel::tts
