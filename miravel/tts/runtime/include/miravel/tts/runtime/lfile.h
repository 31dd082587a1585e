// Logical files: named channels of the rule program (wordsin, sprout, errorout ...) connected to
// physical files on devices (the file device, the null device and the engine text device over the
// language engine's text buffers), with line input and formatted output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "miravel/tts/runtime/runtime.h"
#include "miravel/tts/runtime/strbuf.h"

namespace miravel::tts {

struct DeviceRecord;

// The operations of a device; each returns 1 for success (atEnd: 1 = at the end) and 0 for failure.
struct DeviceOps {
  int (*open)(DeviceRecord& d, int mode);  // 0 input, 1 output, 2 append
  int (*readLine)(DeviceRecord& d, StrBuf* line, const char* prompt);
  int (*write)(DeviceRecord& d, const char* text, bool flush);
  int (*atEnd)(DeviceRecord& d);
  int (*close)(DeviceRecord& d);
};

struct DeviceRecord {
  const DeviceOps* ops = nullptr;
  RuleRuntime* owner = nullptr;
  std::string name;
  void* data = nullptr;  // FILE* for the file device, TextBufferPair* for the engine text device
};

extern const DeviceOps kFileDevice;
extern const DeviceOps kNullDevice;
extern const DeviceOps kEngineTextDevice;

// The language engine's two text buffers: input text first, output text second.
struct TextBufferPair {
  StrBuf* input;
  StrBuf* output;
};

struct InputFile {
  std::string name;
  DeviceRecord device;
};

struct OutputFile {
  std::string name;
  int openCount = 0;
  int linkCount = 0;
  DeviceRecord device;
};

struct OutputLink {
  bool append;
  OutputFile* file;
};

constexpr int kLfileNameMax = 20;
enum LfileState : std::int32_t { kLfileClosed = 0, kLfileInput = 1, kLfileOutput = 2 };

struct LogicalFile {
  char name[kLfileNameMax + 1] = {};
  std::int32_t state = kLfileClosed;
  std::vector<std::unique_ptr<InputFile>> inputs;
  int current = -1;                 // index of the current input file
  std::vector<OutputLink> outputs;  // newest link first
  StrBuf* line = nullptr;
  bool errorReported = false;
};

// Receives every logical-file error; its result becomes the failing operation's result.
using LfileErrorCallback = int (*)(RuleRuntime& rt, const char* context, const std::string& message);
int lfileSilentError(RuleRuntime& rt, const char* context, const std::string& message);

struct LfileTable {
  std::vector<LogicalFile> entries;
  std::vector<std::unique_ptr<OutputFile>> outputs;  // shared by name, newest first
  LfileErrorCallback callback = lfileSilentError;
  int firstProgramIndex = 0;
  ~LfileTable();
};

int lfileCreateTable(RuleRuntime& rt, int size, LfileErrorCallback callback);
int lfileDefine(RuleRuntime& rt, const char* name);
int lfileFind(const RuleRuntime& rt, const char* name);
LogicalFile* lfileEntry(RuleRuntime& rt, int index);
int lfileAssign(RuleRuntime& rt, int index, const char* name, const DeviceOps& device, void* data, int mode);
int lfileAssignInput(RuleRuntime& rt, const char* name, int index, const DeviceOps& device, void* data);
int lfileAssignOutput(RuleRuntime& rt, const char* name, int index, const DeviceOps& device, void* data, bool append);
int lfileOpen(RuleRuntime& rt, const char* name, int mode);
int lfileReadLine(RuleRuntime& rt, int index, const char* prompt);
int lfileGetChar(RuleRuntime& rt, int index);
int lfileUngetChar(RuleRuntime& rt, int index);
void lfileDiscardInput(RuleRuntime& rt, int index);
StrBuf* lfileLineBuffer(RuleRuntime& rt, int index);
// The characters of the input not yet read: the rest of the current line and, on the engine text
// device, the rest of its input text.
std::int32_t lfileUnreadLength(RuleRuntime& rt, int index);
int lfileWrite(RuleRuntime& rt, int index, const char* text, bool flush);
int logioPrintf(RuleRuntime& rt, int index, bool flush, const char* format, ...) __attribute__((format(printf, 4, 5)));
int lfileHasPhysical(RuleRuntime& rt, int index, const char* name, bool input, bool current);
int lfileRemoveOutput(RuleRuntime& rt, OutputFile* file, int index);
void lfileClose(RuleRuntime& rt, int index);
void lfileCloseAll(RuleRuntime& rt);

// Engine text buffers (the first pair carries wordsin and sprout, the second errorout).
TextBufferPair* textBufferPairCreate();
void textBufferPairFree(TextBufferPair* pair);
int ruleSetInputText(TextBufferPair* pair, const char* text);
int ruleTakeOutputText(TextBufferPair* pair, char* buffer, std::int32_t n, std::int32_t* count);
int ruleFreeTextBuffers(RuleRuntime& rt);
void ruleReleaseTextBuffers(RuleRuntime& rt);

// Logical-file numbers of the English program's standard and own files.
enum LfileNumber : int {
  kLfilePgmin = 0,
  kLfilePgmout,
  kLfileCmdin,
  kLfileCmdout,
  kLfilePrompt,
  kLfilePrmout,
  kLfileWordsin,
  kLfileCmdfile,
  kLfileSprout,
  kLfileConsprout,
  kLfileExecfile,
  kLfileErrorout,
};

}  // namespace miravel::tts
