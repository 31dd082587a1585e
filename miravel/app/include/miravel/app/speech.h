// The speech dialogue: the recognizer engine, the speech output instance and the data they read,
// brought up at start-up and torn down at close; the song-name word list; spoken replies; and the
// dialogue's log of failures.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "compat/mfc/cstring.h"
#include "miravel/app/audioglue.h"
#include "miravel/app/recognition.h"
#include "miravel/app/voice_commands.h"
#include "miravel/baseform/baseform.h"
#include "miravel/recognizer/acbf.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/reco.h"
#include "miravel/recognizer/vmgr.h"
#include "miravel/tts/qvi/qvi.h"

class CSpeechContext {
 public:
  virtual ~CSpeechContext();

  // Start-up and close; each returns 0 on success and 1 at the first failing step.
  int AppInitialize();
  int AppRecoInitialize();
  int AppRecoUninitialize();  // ends a listening still going on first
  int AppUninitialize();
  int AppInitializeMainContext();
  int AppUninitializeMainContext();

  void SetSongList(const CStringArray& names) { songList_.Copy(names); }
  // A name already in the song-name list is accepted as present and not added again (the recognizer
  // would keep a second copy, which one removal leaves behind); a name that is not in the list is not
  // removed. So the list holds each name once, and exactly the names added and not removed since.
  //
  // Every name's record is made by createBaseform once, when it is added, and kept while the name is in
  // the list: taking the name out hands that record back and makes none. A name whose record cannot be
  // made is logged and passed over, and the names after it go on.
  //
  // A walk over the names ends at the next name once `closing` says the player closes: the close waits
  // for the interface thread, which makes the names. What was added or removed by then stays so in the
  // list. AddSongNamesToVocabulary says false when a close cut its walk short.
  bool AddSongNamesToVocabulary();
  void RemoveSongNamesFromVocabulary();
  std::function<bool()> closing;

  // Says the voice annotation, a blank and the text (at most 199 characters in all) through the speech
  // output instance and waits until it has been spoken; 1 when the instance refuses the text (logged).
  // `onSay` hears each text first (the player writes it to its trace as "say: ..."). A character the
  // voice cannot say (outside the code page) is left out of what it says, told once on standard error.
  int SayText(const CString& text);
  std::function<void(const CString& text)> onSay;

  // Listening. StartUserInput starts it (hold-to-talk), FinishUserInput stops it and waits up to
  // kResultWaitMs for the result; ProcessUserInputTimed listens for the given milliseconds (decimal text)
  // or until the recognizer stops by itself, then does the same. Each maps the result to the
  // command word; FinishUserInput and ProcessUserInputTimed return 1 when it was mapped, else 0.
  bool StartUserInput();
  int FinishUserInput();
  int ProcessUserInputTimed(const CString& milliseconds);
  // How long the end of a listening waits for the recognizer's result.
  static constexpr DWORD kResultWaitMs = 5000;
  // Whether the last listening's result did not come within the kResultWaitMs waited for it (the
  // recognizer's search of a long list on a slow or busy processor): nothing was heard then.
  bool ResultCameLate() const { return resultLate_; }
  // The result record's phrase text and command word into `heard`.
  void MapCommandCode(const RecoResult& result);
  const RecoResult& Result() const { return result_; }
  // What the acoustic-baseform callbacks last left: the result record and the event record.
  const BaseformResult& Baseform() const { return baseformResult_; }
  const InputEvent& BaseformEvent() const { return baseformEvent_; }

  std::string Log() const;
  void AppLogPrintf(const char* format, ...);

  // The last utterance: the command word it mapped to and the phrase (the player carries it out).
  Utterance heard;
  CString voiceAnnotation;
  CString dataDirectory;  // ends in '\'
  // What kept AppInitialize from starting when a speech data file is missing or unreadable (naming
  // the file, and the system's cause when it refused the file's open or read); empty otherwise.
  CString startProblem;
  // Message boxes of the speech dialogue (set by the main dialog).
  void (*messageBox)(LPCTSTR text) = nullptr;

 private:
  bool LoadCollection(const char16_t* name, std::vector<unsigned char>& buffer);
  // `cause`: the errno value of a refused open or read, 0 for a file whose bytes are no such data.
  void NoteDataProblem(const CString& devicePath, const std::string& hostPath, int cause = 0);
  bool GetBlock(const std::vector<unsigned char>& collection, std::uint32_t id, const void** block,
                std::uint32_t* size);
  bool GetRecoInitBlock();
  int AppAcbfInit();
  int AppAcbfUninit();
  // Makes the baseform record of each of the words in turn and hands it to `take`; a word whose record
  // cannot be made, or that is longer than a path, is logged and skipped, and the walk stops when `take`
  // refuses or at the next word once `closing` says so.
  enum class Walk { kNoLabeler, kWalked, kClosing };
  Walk ForEachBaseform(const std::vector<std::string>& words,
                       const std::function<bool(const std::string&, const void*, std::uint32_t)>& take);
  // The song list's words, each once, in list order: those in the song-name list (`listed` true) or
  // those not in it.
  std::vector<std::string> SongListWords(bool listed) const;
  // The single-byte word a song or playlist name becomes in the word list; false for a name with a
  // character the voice can neither say nor hear (outside the code page), which has no word: told once on
  // standard error.
  bool VocabularyWord(const CString& name, std::string& word) const;
  // What was told on standard error, each once: a name left out of the words, a text the voice said in part.
  mutable std::set<std::u16string> told_;
  bool resultLate_ = false;

  CStringArray songList_;
  std::map<std::string, std::vector<unsigned char>> listed_;  // each word in the list, with its record
  std::vector<unsigned char> engineData_, vocabularies_, prompts_, userVocabulary_;
  EsrInitData initData_{};
  std::uint32_t engine_ = 0;
  EsrVocabSetHandle vocabSet_ = -1;
  miravel::tts::qviHandle tts_ = nullptr;
  AudioGlueRecord audioGlue_;  // no capture buffer: the samples only go to the recognizer
  bool audioUp_ = false;
  bool listening_ = false;  // listening was started and not yet stopped
  void NewResult();
  // Plays block 1000 of the prompt collection and returns when it has been heard, so that it is not
  // recorded (listening starts after it); a failure is logged and listening starts anyway.
  void PlayReadyPrompt();
  bool WaitForResult();
  RecoResult result_;
  CurrentResult currentResult_{nullptr, this};
  InputEvent inputEvent_;
  // The acoustic-baseform context's records: its state callback signals the event, its result and
  // error callbacks fill the result.
  InputEvent baseformEvent_;
  BaseformResult baseformResult_{0, nullptr, 0, this};
  mutable std::mutex logLock_;
  std::string log_;
};
