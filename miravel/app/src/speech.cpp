#include "miravel/app/speech.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/kernel/sync.h"
#include "compat/ui/script.h"
#include "miravel/app/audioglue.h"
#include "miravel/app/device.h"
#include "miravel/recognizer/edu.h"
#include "miravel/recognizer/layout.h"

namespace {

using miravel::tts::qviAddText;
using miravel::tts::qviDelete;
using miravel::tts::qviNew;
using miravel::tts::qviSetParam;
using miravel::tts::qviSynchronize;
using miravel::tts::qviSynthesize;

constexpr std::size_t kLogCapacity = 10240;
constexpr std::uint32_t kCommandVocabulary = 1;
constexpr std::uint32_t kSongNameList = 1000;
constexpr std::uint32_t kLabelerBlock = 202;

// The ready prompt is played whole, and waited for, at every press of the talk key: ten seconds of 16-bit
// samples at 11025 Hz is more than any prompt is (the player's lasts a fifth of a second).
constexpr std::uint32_t kPromptBlock = 1000;
constexpr std::uint32_t kPromptMaxBytes = 10 * 11025 * 2;

// An engine error goes to the dialogue's log; 0 ends the engine's walk over its error callbacks.
int AppEsrErrorCB(std::uint32_t, std::uint32_t code, void* userData) {
  if (auto* context = static_cast<CSpeechContext*>(userData))
    context->AppLogPrintf("AppEsrErrorCB(): %ld\n", static_cast<long>(code));
  return 0;
}

}  // namespace

CSpeechContext::~CSpeechContext() {
  if (tts_) qviDelete(tts_);  // the instance goes with the context even without a close
  if (inputEvent_.event) ::CloseHandle(inputEvent_.event);
  if (baseformEvent_.event) ::CloseHandle(baseformEvent_.event);
  std::free(baseformResult_.data);
  if (audioUp_) {
    AudioUninit();
    AudioSetLog(nullptr);
  }
}

void CSpeechContext::AppLogPrintf(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(logLock_);
  std::string text(line);
  if (log_.size() + text.size() < kLogCapacity) log_ += text;  // what does not fit is dropped
}

std::string CSpeechContext::Log() const {
  std::lock_guard<std::mutex> hold(logLock_);
  return log_;
}

void CSpeechContext::NoteDataProblem(const CString& devicePath, const std::string& hostPath, int cause) {
  if (!startProblem.IsEmpty()) return;
  std::error_code error;
  bool present = !hostPath.empty() && std::filesystem::exists(hostPath, error);
  startProblem = u"The speech data file " + devicePath;
  if (!present) startProblem += u" is missing.";
  else if (cause != 0)
    startProblem += u" cannot be read (" + CString(miravel::app::device::fromUtf8(std::strerror(cause))) + u").";
  else startProblem += u" cannot be read.";
}

namespace {

// The user vocabulary file whole, up to the bound of a data collection: it is held for the life of the
// speech dialogue, and a file past that is no data of ours (false, as for one that cannot be read; `cause`
// is the errno value of an open or read the system refused, else 0).
bool ReadUserVocabulary(const CString& path, std::string& bytes, int& cause) {
  cause = 0;
  const orv::base::DeviceFile file = orv::base::openDeviceFile(path.Str(), O_RDONLY);
  if (!file) {
    cause = file.err;
    return false;
  }
  bytes.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(file.fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cause = errno;
    if (n <= 0) return n == 0;
    if (static_cast<std::size_t>(n) > miravel::recognizer::layout::kCollectionMaxFileSize - bytes.size()) return false;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

bool CSpeechContext::LoadCollection(const char16_t* name, std::vector<unsigned char>& buffer) {
  // The loader reads host files by name: it is given the name of a file already open, reached without
  // following a link and only when it is a regular file, so that both of its reads see that file.
  std::string path;
  if (!miravel::app::device::toHostPath((dataDirectory + name).Str(), path)) path.clear();
  const orv::base::DeviceFile file = orv::base::openDeviceFile((dataDirectory + name).Str(), O_RDONLY);
  const std::string opened = file ? "/proc/self/fd/" + std::to_string(file.fd.get()) : std::string();
  // Why the system refused the file: its open here, or the loader's own open of it (a descriptor more).
  int cause = file ? 0 : file.err;
  std::uint32_t size = 0;
  std::uint32_t rc = eduLoadCollection(file ? opened.c_str() : nullptr, nullptr, &size);
  if (file && rc == EDU_RC_OPEN) cause = errno;
  if (rc == 0 && size > 0) {
    buffer.assign(size, 0);
    rc = eduLoadCollection(opened.c_str(), buffer.data(), &size);
    if (rc == EDU_RC_OPEN) cause = errno;
    if (rc == 0) return true;
  }
  AppLogPrintf("eduLoadCollection(%s) = %u in LoadCollections().\n", path.c_str(), rc);
  NoteDataProblem(dataDirectory + name, path, cause);
  return false;
}

bool CSpeechContext::GetBlock(const std::vector<unsigned char>& collection, std::uint32_t id, const void** block,
                              std::uint32_t* size) {
  void* found = nullptr;
  std::uint32_t rc = collection.empty() ? 1u : eduGetBlockByID(collection.data(), id, size, &found);
  *block = found;
  if (rc != 0)
    AppLogPrintf("eduGetBlockByID(%d) = %ld in GetRecoInitBlock().\n", static_cast<int>(id), static_cast<long>(rc));
  return rc == 0;
}

bool CSpeechContext::GetRecoInitBlock() {
  initData_ = EsrInitData{};
  for (std::uint32_t i = 0; i < 10; ++i)
    if (!GetBlock(engineData_, 200 + i, &initData_.pImages[i], &initData_.ulSizes[i])) return false;
  initData_.ulMask = 1023;
  return true;
}

int CSpeechContext::AppInitialize() {
  if (!LoadCollection(u"engdata.bin", engineData_) || !LoadCollection(u"vocabs.bin", vocabularies_) ||
      !LoadCollection(u"audprmts.bin", prompts_))
    return 1;
  void* prompt = nullptr;
  std::uint32_t promptSize = 0;
  if (eduGetBlockByID(prompts_.data(), kPromptBlock, &promptSize, &prompt) == 0 && promptSize > kPromptMaxBytes) {
    AppLogPrintf("The ready prompt of %lu bytes is longer than ten seconds in LoadCollections().\n",
                 static_cast<unsigned long>(promptSize));
    std::string host;
    if (!miravel::app::device::toHostPath((dataDirectory + u"audprmts.bin").Str(), host)) host.clear();
    NoteDataProblem(dataDirectory + u"audprmts.bin", host);
    return 1;
  }
  std::string uvoc;
  if (int cause = 0; !ReadUserVocabulary(dataDirectory + u"EAK01AG7.voc", uvoc, cause) || uvoc.empty()) {
    AppLogPrintf("LoadUVocabData(): Unable to open file %s.\n",
                 miravel::app::device::toCodePage((dataDirectory + u"EAK01AG7.voc").Str()).c_str());
    std::string host;
    if (!miravel::app::device::toHostPath((dataDirectory + u"EAK01AG7.voc").Str(), host)) host.clear();
    NoteDataProblem(dataDirectory + u"EAK01AG7.voc", host, cause);
    return 1;
  }
  userVocabulary_.assign(uvoc.begin(), uvoc.end());
  if (!GetRecoInitBlock()) return 1;
  EsrPcmAttrs pcm{11025, 16, 1};
  EsrAttrs attrs{};
  attrs.Valid = 1u << 5;  // end-of-listening mode
  attrs.ulValue[4] = 0;   // word 5: the input mode
  std::uint32_t rc;
  if ((rc = esrCreate(&engine_, &initData_, &pcm, &attrs)) != 0) {
    AppLogPrintf("esrCreate() = %ld in AppInitialize().\n", static_cast<long>(rc));
    return 1;
  }
  if ((rc = esrRegisterErrorCB(engine_, AppEsrErrorCB, this)) != 0 ||
      (rc = esrRegisterAudioCB(engine_, AppEsrAudioCB, &audioGlue_)) != 0) {
    AppLogPrintf("esrRegister...CB() = %ld in AppInitialize().\n", static_cast<long>(rc));
    return 1;
  }
  EsrTaskInfo task{};
  if ((rc = esrStartEngineTask(engine_, &task, 1024)) != 0) {
    AppLogPrintf("esrStartEngineTask() = %ld in AppInitialize().\n", static_cast<long>(rc));
    return 1;
  }
  AudioSetLog([this](const char* line) { AppLogPrintf("%s", line); });
  if (AudioInit(engine_) != kAudioOk) return 1;
  audioUp_ = true;
  tts_ = qviNew();
  if (!tts_) {
    AppLogPrintf("qviNew() = 0 in AppInitialize().\n");
    return 1;
  }
  qviSetParam(tts_, 1, 1);  // replies carry annotations
  return 0;
}

int CSpeechContext::AppRecoInitialize() {
  GetRecoInitBlock();
  if (!inputEvent_.event) inputEvent_.event = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  int rc;
  if ((rc = esrRecoInitialize(engine_)) != 0 ||
      (rc = esrRecoRegisterErrorCB(engine_, AppEsrRecoErrorCB, &currentResult_)) != 0 ||
      (rc = esrRecoRegisterStateChangeCB(engine_, AppEsrRecoStateCB, &inputEvent_)) != 0) {
    AppLogPrintf("esrReco...() = %ld in AppRecoInitialize().\n", static_cast<long>(rc));
    return 1;
  }
  const void* set = nullptr;
  std::uint32_t size = 0;
  if (!GetBlock(vocabularies_, 1000, &set, &size)) return 1;
  if ((rc = esrVmgrRegisterVocabSet(set, size, &vocabSet_)) != 0) {
    AppLogPrintf("esrVmgrRegisterVocabSet() = %ld in AppRecoInitialize().\n", static_cast<long>(rc));
    return 1;
  }
  return 0;
}

int CSpeechContext::AppInitializeMainContext() {
  int rc = esrRecoRegisterVocab(engine_, vocabSet_, kCommandVocabulary, AppRecoResultMain, &currentResult_);
  if (rc != 0 && rc != 21)
    AppLogPrintf("esrRecoRegisterVocab() = %ld in AppInitializeMainContext().\n", static_cast<long>(rc));
  rc = esrRecoEnableVocab(engine_, vocabSet_, kCommandVocabulary);
  if (rc != 0) AppLogPrintf("esrRecoEnableVocab() = %ld in AppInitializeMainContext().\n", static_cast<long>(rc));
  return 1;
}

int CSpeechContext::AppUninitializeMainContext() {
  int rc = esrRecoDisableVocab(engine_, vocabSet_, kCommandVocabulary);
  if (rc != 0) AppLogPrintf("esrRecoDisableVocab() = %ld in AppUninitializeMainContext().\n", static_cast<long>(rc));
  return AppAcbfUninit() == 0 && rc == 0 ? 0 : 1;
}

int CSpeechContext::AppAcbfInit() {
  if (!baseformEvent_.event) baseformEvent_.event = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  int rc;
  if ((rc = esrAcbfInitialize(engine_)) != 0 ||
      (rc = esrAcbfRegisterErrorCB(engine_, AppEsrAcbfErrorCB, &baseformResult_)) != 0 ||
      (rc = esrAcbfRegisterStateChangeCB(engine_, AppEsrAcbfStateChange, &baseformEvent_)) != 0 ||
      (rc = esrAcbfRegisterResultCB(engine_, AppEsrAcbfResult, &baseformResult_)) != 0) {
    AppLogPrintf("esrAcbf...() = %ld in AppAcbfInit().\n", static_cast<long>(rc));
    return 1;
  }
  return 0;
}

int CSpeechContext::AppAcbfUninit() {
  int rc;
  if ((rc = esrAcbfUnregisterResultCB(engine_, AppEsrAcbfResult, nullptr)) != 0 ||
      (rc = esrAcbfUnregisterStateChangeCB(engine_, AppEsrAcbfStateChange, nullptr)) != 0 ||
      (rc = esrAcbfUnregisterErrorCB(engine_, AppEsrAcbfErrorCB, nullptr)) != 0 ||
      (rc = esrAcbfUninitialize(engine_)) != 0) {
    AppLogPrintf("esrAcbf...() = %ld in AppAcbfUninit().\n", static_cast<long>(rc));
    return 1;
  }
  if (baseformEvent_.event) ::CloseHandle(baseformEvent_.event);
  baseformEvent_.event = nullptr;
  return 0;
}

namespace {

// Text for the voice, the speech output's and the recognizer's: single-byte text in the code page, where a
// name's byte that is no UTF-8 is the code page's character it is (an older disk's Latin-1). What the code
// page cannot hold the voice can neither say nor hear: it is left out (a blank in its place, so that the
// words beside it stay apart), and the first such character (both units of a pair) is in `missed` ("" when
// there is none).
std::string voiceText(const std::u16string& text, std::u16string& missed) {
  std::u16string readable = orv::base::readableText(text);
  missed = orv::base::codePageMissing(readable);
  for (char16_t& c : readable)
    if (!orv::base::codePageHolds(c)) c = u' ';
  return miravel::app::device::toCodePage(readable);
}

}  // namespace

bool CSpeechContext::VocabularyWord(const CString& name, std::string& word) const {
  CString text = name.Mid(name.ReverseFind(u'\\') + 1);
  text.MakeLower();
  text.Replace(u".mp3", u"");
  text.Trim();
  std::u16string missed;
  word = voiceText(text.Str(), missed);
  if (missed.empty()) return true;
  // A word of what is left, or of question marks, would be another name's word, or one that names none.
  if (told_.insert(u"word " + text.Str()).second)
    std::fprintf(stderr,
                 "miravel: \"%s\" is left out of the voice's words: the voice can neither say nor hear its \"%s\" "
                 "(only the characters of the code page, Windows-1252); choose it from the list\n",
                 orv::base::shownText(text.Str()).c_str(), orv::base::shownText(missed).c_str());
  return false;
}

std::vector<std::string> CSpeechContext::SongListWords(bool listed) const {
  std::vector<std::string> words;
  std::set<std::string> seen;
  for (const CString& name : songList_) {
    std::string word;
    if (!VocabularyWord(name, word)) continue;
    if ((listed_.count(word) != 0) == listed && seen.insert(word).second) words.push_back(word);
  }
  return words;
}

CSpeechContext::Walk CSpeechContext::ForEachBaseform(
    const std::vector<std::string>& words,
    const std::function<bool(const std::string&, const void*, std::uint32_t)>& take) {
  const void* labeler = nullptr;
  std::uint32_t size = 0;
  if (!GetBlock(engineData_, kLabelerBlock, &labeler, &size)) return Walk::kNoLabeler;
  for (const std::string& word : words) {
    if (closing && closing()) {
      AppLogPrintf("createBaseform() not asked for the names left: the player closes.\n");
      return Walk::kClosing;
    }
    // No file has a name longer than a path: such a name is no song's, and the speech output is not asked
    // to pronounce it.
    if (word.size() > MAX_PATH) {
      AppLogPrintf("createBaseform() not asked for a name of %zu bytes.\n", word.size());
      continue;
    }
    miravel::baseform::BaseformRequest request{};
    request.word = word.c_str();
    request.labelerImage = labeler;
    request.stringType = kStrTypeNarrow;
    // One title that cannot be pronounced must not keep the later ones out of the vocabulary.
    if (std::int32_t rc = miravel::baseform::createBaseform(&request); rc != 0) {
      AppLogPrintf("createBaseform() = %ld for \"%s\".\n", static_cast<long>(rc), word.c_str());
      continue;
    }
    bool more = take(word, request.record, request.recordSize);
    std::free(request.record);
    if (!more) break;
  }
  return Walk::kWalked;
}

bool CSpeechContext::AddSongNamesToVocabulary() {
  if (AppAcbfInit() != 0) return true;
  int added = 0;
  auto add = [this, &added](const std::string& word, const void* record, std::uint32_t length) {
    EsrBaseformInfo info{word.c_str(), 0, 0};
    if (esrVmgrAddBaseformToList(vocabSet_, kSongNameList, &info, record, length) != 0) return false;
    const auto* bytes = static_cast<const unsigned char*>(record);
    listed_[word].assign(bytes, bytes + length);
    ++added;
    return true;
  };
  const Walk walk = ForEachBaseform(SongListWords(false), add);
  const bool walked = walk != Walk::kNoLabeler;
  // With no name added (a root without songs, or no name with a pronunciation) the recognizer has nothing
  // to commit and refuses the commit; the song-name list is empty and the commands are heard all the same.
  int committed = walked ? esrVmgrCommitBaseformChanges() : 1;
  if (committed == 0 || (walked && added == 0)) AppInitializeMainContext();
  // The baseform context opened above ends on every path: one left open refuses the next list's start and
  // keeps the engine from being destroyed at close.
  if (AppAcbfUninit() != 0 && messageBox) messageBox(u"error UN Initializing AppAcb) ");
  return walk != Walk::kClosing;
}

// Each name goes out with the record it was added with: taking a name out runs no rule program.
void CSpeechContext::RemoveSongNamesFromVocabulary() {
  AppUninitializeMainContext();
  for (const std::string& word : SongListWords(true)) {
    if (closing && closing()) {
      AppLogPrintf("esrVmgrRemoveBaseformFromList() not asked for the names left: the player closes.\n");
      break;
    }
    const auto listed = listed_.find(word);
    esrVmgrRemoveBaseformFromList(vocabSet_, kSongNameList, listed->second.data(),
                                  static_cast<std::uint32_t>(listed->second.size()));
    listed_.erase(listed);
  }
  esrVmgrCommitBaseformChanges();
  AppInitializeMainContext();
}

int CSpeechContext::AppRecoUninitialize() {
  // A close while the talk key is held: the recognizer is listening, and refuses to let its vocabulary
  // go and the record device to close until that ends. The utterance is ended, its result waited for as
  // at a key-up, and dropped.
  if (listening_) {
    if (inputEvent_.event) ::ResetEvent(inputEvent_.event);
    inputEvent_.awaitedState = 1;
    const int stopped = esrRecoStopListening(engine_);
    listening_ = false;
    if (stopped != 0)
      AppLogPrintf("esrRecoStopListening() = %ld in AppRecoUninitialize().\n", static_cast<long>(stopped));
    else if (!WaitForResult()) AppLogPrintf("osWaitOnEventSem() timed out in AppRecoUninitialize().\n");
  }
  int rc;
  if ((rc = esrRecoUnregisterVocab(engine_, vocabSet_, kCommandVocabulary, nullptr)) != 0 ||
      (rc = esrVmgrUnregisterVocabSet(vocabSet_, nullptr)) != 0 ||
      (rc = esrRecoUnregisterStateChangeCB(engine_, AppEsrRecoStateCB, nullptr)) != 0 ||
      (rc = esrRecoUnregisterErrorCB(engine_, AppEsrRecoErrorCB, nullptr)) != 0 ||
      (rc = esrRecoUninitialize(engine_)) != 0) {
    AppLogPrintf("esrReco...() = %ld in AppRecoUninitialize().\n", static_cast<long>(rc));
    return 1;
  }
  if (inputEvent_.event) ::CloseHandle(inputEvent_.event);
  inputEvent_.event = nullptr;
  listed_.clear();  // the song-name list went with the vocabulary set
  return 0;
}

int CSpeechContext::AppUninitialize() {
  if (audioUp_ && AudioUninit() != kAudioOk) return 1;
  audioUp_ = false;
  tts_ = qviDelete(tts_);
  int rc;
  if ((rc = esrUnregisterAudioCB(engine_, AppEsrAudioCB, nullptr)) != 0 ||
      (rc = esrUnregisterErrorCB(engine_, AppEsrErrorCB, nullptr)) != 0 || (rc = esrStopEngineTask(engine_)) != 0 ||
      (rc = esrDestroy(engine_, nullptr)) != 0) {
    AppLogPrintf("esr...() = %ld in AppUninitialize().\n", static_cast<long>(rc));
    return 1;
  }
  engineData_.clear();
  vocabularies_.clear();
  prompts_.clear();
  userVocabulary_.clear();
  return 0;
}

int CSpeechContext::SayText(const CString& text) {
  if (onSay) onSay(text);
  CString reply = voiceAnnotation + text;
  // An annotation that ends in a digit ("`v1") and a text that begins with one ("100 songs") would run
  // into one number, no voice the speech output has, and it would spell the whole annotation out.
  const std::u16string& a = voiceAnnotation.Str();
  const std::u16string& t = text.Str();
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  if (!a.empty() && !t.empty() && digit(a.back()) && digit(t.front())) reply = voiceAnnotation + u" " + text;
  if (reply.GetLength() > 199) reply = reply.Left(199);
  std::u16string missed;
  std::string bytes = voiceText(reply.Str(), missed) + "\n";
  if (!missed.empty() && told_.insert(u"say " + text.Str()).second)
    std::fprintf(stderr,
                 "miravel: the voice leaves \"%s\" out of \"%s\" as it says it: it says only the characters of "
                 "the code page, Windows-1252\n",
                 orv::base::shownText(missed).c_str(), orv::base::shownText(text.Str()).c_str());
  if (!qviAddText(tts_, bytes.c_str())) {
    AppLogPrintf("qviAddText() = 0 in TTSPrompt().\n");
    return 1;
  }
  if (!qviSynthesize(tts_)) {
    AppLogPrintf("qviSynthesize() = 0 in TTSPrompt().\n");
    return 1;
  }
  qviSynchronize(tts_);
  return 0;
}

// ---- Listening ----

void CSpeechContext::NewResult() {
  result_ = RecoResult{};
  resultLate_ = false;
  currentResult_.record = &result_;
}

bool CSpeechContext::WaitForResult() {
  const bool came = inputEvent_.event && ::WaitForSingleObject(inputEvent_.event, kResultWaitMs) == WAIT_OBJECT_0;
  resultLate_ = inputEvent_.event && !came;
  return came;
}

void CSpeechContext::PlayReadyPrompt() {
  int rc = AudioOpenPlay();
  if (rc != kAudioOk) {
    AppLogPrintf("AudioOpenPlay() = %ld in PlayReadyPrompt()\n", static_cast<long>(rc));
    return;
  }
  void* block = nullptr;
  std::uint32_t size = 0;
  std::uint32_t found = prompts_.empty() ? 1u : eduGetBlockByID(prompts_.data(), kPromptBlock, &size, &block);
  if (found != 0) {
    AppLogPrintf("eduGetBlockByID(%d) = %ld in PlayReadyPrompt().\n", 1000, static_cast<long>(found));
    return;
  }
  if ((rc = AudioPlay(block, size)) != kAudioOk) {
    AppLogPrintf("AudioPlay() = %ld in PlayReadyPrompt().\n", static_cast<long>(rc));
    return;
  }
  if ((rc = AudioClosePlay()) != kAudioOk)
    AppLogPrintf("AudioClosePlay() = %ld in PlayReadyPrompt().\n", static_cast<long>(rc));
}

bool CSpeechContext::StartUserInput() {
  NewResult();
  PlayReadyPrompt();
  int rc = esrRecoStartListening(engine_, 0);
  if (rc != 0) {
    AppLogPrintf("esrRecoStartListening() = %ld in StartUserInput().\n", static_cast<long>(rc));
    return false;
  }
  listening_ = true;
  return true;
}

int CSpeechContext::FinishUserInput() {
  if (inputEvent_.event) ::ResetEvent(inputEvent_.event);
  inputEvent_.awaitedState = 1;
  int rc = esrRecoStopListening(engine_);
  listening_ = false;
  if (rc != 0) {
    AppLogPrintf("esrRecoStopListening() = %ld in FinishUserInput().\n", static_cast<long>(rc));
    return 0;
  }
  if (!WaitForResult()) {
    AppLogPrintf("osWaitOnEventSem() timed out in FinishUserInput().\n");
    return 0;
  }
  MapCommandCode(result_);
  return 1;
}

int CSpeechContext::ProcessUserInputTimed(const CString& milliseconds) {
  if (inputEvent_.event) ::ResetEvent(inputEvent_.event);
  inputEvent_.awaitedState = 1;
  NewResult();
  auto box = [this](LPCTSTR text) {
    if (messageBox) messageBox(text);
    return 0;
  };
  PlayReadyPrompt();
  if (esrRecoStartListening(engine_, 0) != 0) return box(u"esrRecoStartListening() ");
  listening_ = true;
  long ms = std::strtol(miravel::app::device::toCodePage(milliseconds.Str()).c_str(), nullptr, 10);
  // A person speaks while the player listens; a script's microphone and waits go on the same way.
  if (inputEvent_.event) orv::ui::waitWhileScriptGoesOn(inputEvent_.event, static_cast<DWORD>(ms < 0 ? 0 : ms));
  if (inputEvent_.event) ::ResetEvent(inputEvent_.event);
  inputEvent_.awaitedState = 1;
  if (!listening_) return 0;  // the player closed meanwhile, and ended the listening
  listening_ = false;
  if (esrRecoStopListening(engine_) != 0) return box(u"esrRecoStopListening() ");
  if (!WaitForResult()) return box(u"osWaitOnEventSem()");
  MapCommandCode(result_);
  return 1;
}

void CSpeechContext::MapCommandCode(const RecoResult& result) {
  heard.phraseText = CString(miravel::app::device::fromCodePage(result.phraseText).c_str());
  if (const char16_t* word = CommandWordForCode(result.code)) heard.commandWord = word;
}
