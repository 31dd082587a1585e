/*
 * Lets the program read and write through named logical files, each with a queue of inputs and a
 * list of outputs behind it. A device is a DeviceOps table plus its data, so disk files, the null
 * device and the engine's text buffers are handled alike. lfileCreateTable comes first; then a
 * name is defined, gets its devices and is opened. Reading fills the entry's line buffer, from
 * which single characters are taken, and writing goes to every output of the entry. Outputs are
 * shared between logical files and counted, so one closes when its last open user leaves.
 */
#include "miravel/tts/runtime/lfile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {

namespace {

LfileTable* tableOf(const RuleRuntime& rt) { return rt.lfiles ? rt.lfiles->files : nullptr; }

// The callback's answer becomes the result, and callers return it as their own. With the silent
// callback that is 0, a failure. The text is cut to fit the buffer.
int report(RuleRuntime& rt, const char* context, const char* format, const char* a, const char* b = "") {
  char text[512];
  std::snprintf(text, sizeof text, format, a, b);
  LfileTable* t = tableOf(rt);
  return t && t->callback ? t->callback(rt, context, text) : 0;
}

// The record keeps a pointer to the ops table, so the table must outlive it.
DeviceRecord makeDevice(RuleRuntime& rt, const DeviceOps& ops, const char* name, void* data) {
  DeviceRecord d;
  d.ops = &ops;
  d.owner = &rt;
  d.name = name ? name : "";
  d.data = data;
  return d;
}

// --- file device ------------------------------------------------------------------------------------

int fileOpen(DeviceRecord& d, int mode) {
  // A stream already in data is kept, so a caller can hand over an open one, and a repeated open
  // neither opens the file again nor empties it.
  if (!d.data) {
    const char* how = mode == 0 ? "r" : (mode == 1 ? "w" : "a");
    d.data = std::fopen(d.name.c_str(), how);
  }
  return d.data ? 1 : 0;
}

int fileReadLine(DeviceRecord& d, StrBuf* line, const char*) {
  auto* f = static_cast<std::FILE*>(d.data);
  if (!f || std::feof(f)) return 0;
  char piece[64];
  bool newline = false;
  // A line longer than 63 characters arrives in several pieces, which are joined until one ends in
  // a newline or the file ends.
  while (!newline) {
    if (!std::fgets(piece, sizeof piece, f)) break;
    std::size_t n = std::strlen(piece);
    newline = n > 0 && piece[n - 1] == '\n';
    if (!strbufPutString(line, piece, true)) return 0;
  }
  if (std::ferror(f)) return 0;
  std::int32_t len = strbufLength(line);
  // Puts a space before a newline that has none, the same ending textReadLine gives its lines. For
  // ab and a newline, len is 3 and the space goes to position 2. A last line without a newline is
  // left alone.
  if (len > 0 && strbufCharAt(line, len - 1) == '\n' && (len < 2 || strbufCharAt(line, len - 2) != ' ')) {
    strbufSetCursor(line, len - 1);
    strbufPutChar(line, ' ', true);
    strbufSetCursor(line, -1);
  }
  return 1;
}

int fileWrite(DeviceRecord& d, const char* text, bool flush) {
  auto* f = static_cast<std::FILE*>(d.data);
  if (!f || std::fputs(text, f) < 0) return 0;
  if (flush) std::fflush(f);
  return 1;
}

int fileAtEnd(DeviceRecord& d) {
  if (d.owner && ruleIsStopRequested(*d.owner)) {
    ruleSetStopRequest(*d.owner, 0);  // a stop ends file input once
    return 1;
  }
  auto* f = static_cast<std::FILE*>(d.data);
  if (!f) return 1;
  // The end of a file shows only after a read has failed, so one character is read ahead and put
  // back. Without this, a file read to its last newline would seem to hold one more line.
  int c = std::fgetc(f);
  if (c == EOF) return 1;
  std::ungetc(c, f);
  return 0;
}

int fileClose(DeviceRecord& d) {
  if (d.data) std::fclose(static_cast<std::FILE*>(d.data));
  d.data = nullptr;
  return 1;
}

// --- null device ----------------------------------------------------------------------------------------

int nullOpen(DeviceRecord&, int) { return 1; }
int nullReadLine(DeviceRecord&, StrBuf* line, const char*) { return strbufPutChar(line, '\n', true); }
int nullWrite(DeviceRecord&, const char*, bool) { return 1; }
// The null device has no end and gives one empty line after another, so an input queued behind it
// is not reached.
int nullAtEnd(DeviceRecord&) { return 0; }
int nullClose(DeviceRecord&) { return 1; }

// --- engine text device -----------------------------------------------------------------------------------

int textOpen(DeviceRecord& d, int mode) {
  auto* pair = static_cast<TextBufferPair*>(d.data);
  if (!pair) return 0;
  // Opening for input empties the buffer, so the text has to be set after the open, not before it.
  if (mode == 0) strbufClear(pair->input);
  else if (mode == 1 || mode == 2) strbufClear(pair->output);
  return 1;
}

int textReadLine(DeviceRecord& d, StrBuf* line, const char*) {
  auto* pair = static_cast<TextBufferPair*>(d.data);
  if (!pair) return 0;
  StrBuf* in = pair->input;
  if (strbufCharAt(in, in->cursor) == '\0') return 0;
  std::int32_t start = in->cursor;
  std::int32_t i = start;
  while (i < in->length && in->data[i] != '\n') {
    if (!strbufPutChar(line, in->data[i], true)) return 0;
    ++i;
  }
  // The last line may lack its newline; it still gets the space and newline that follow.
  bool reachedEnd = i >= in->length;
  std::int32_t len = strbufLength(line);
  if (len == 0 || strbufCharAt(line, len - 1) != ' ')
    if (!strbufPutChar(line, ' ', true)) return 0;
  if (!strbufPutChar(line, '\n', true)) return 0;
  if (reachedEnd) {
    strbufClear(in);
  } else {
    strbufSetCursor(in, start);
    // The line is removed together with its newline. With ab, a newline and cd waiting, i - start
    // is 2, three characters go and cd stays for the next read.
    strbufDelete(in, i - start + 1);
  }
  return 1;
}

int textWrite(DeviceRecord& d, const char* text, bool) {
  if (!*text) return 1;
  auto* pair = static_cast<TextBufferPair*>(d.data);
  if (!pair) return 0;
  // Output goes to the end of the buffer wherever the cursor stands, since ruleTakeOutputText
  // moves it to the front.
  strbufSetCursor(pair->output, -1);
  return strbufPutString(pair->output, text, true);
}

int textAtEnd(DeviceRecord& d) {
  auto* pair = static_cast<TextBufferPair*>(d.data);
  return (!pair || strbufCharAt(pair->input, pair->input->cursor) == '\0') ? 1 : 0;
}

// The buffer pair stays alive: its owner frees it with textBufferPairFree, unlike the stream that
// fileClose closes itself.
int textClose(DeviceRecord&) { return 1; }

bool openInput(InputFile& f) { return f.device.ops->open(f.device, 0) != 0; }

}  // namespace

const DeviceOps kFileDevice = {fileOpen, fileReadLine, fileWrite, fileAtEnd, fileClose};
const DeviceOps kNullDevice = {nullOpen, nullReadLine, nullWrite, nullAtEnd, nullClose};
const DeviceOps kEngineTextDevice = {textOpen, textReadLine, textWrite, textAtEnd, textClose};

int lfileSilentError(RuleRuntime&, const char*, const std::string&) { return 0; }

LfileTable::~LfileTable() {
  for (LogicalFile& e : entries) {
    for (auto& in : e.inputs) in->device.ops->close(in->device);
    strbufFree(e.line);
  }
  for (auto& out : outputs)
    if (out->openCount > 0) out->device.ops->close(out->device);
}

int lfileCreateTable(RuleRuntime& rt, int size, LfileErrorCallback callback) {
  // The six standard files below each need an entry.
  if (!rt.lfiles || size < 6) return 0;
  delete rt.lfiles->files;
  auto* t = new LfileTable;
  t->entries.resize(static_cast<std::size_t>(size));
  t->callback = callback ? callback : lfileSilentError;
  // Must be set before the loop, because lfileDefine finds the table through rt.
  rt.lfiles->files = t;
  static const char* const kStandard[6] = {"pgmin", "pgmout", "cmdin", "cmdout", "prompt", "prmout"};
  for (int i = 0; i < 6; ++i) {
    int index = lfileDefine(rt, kStandard[i]);
    if (index < 0) return 0;
    rt.lfiles->standardFiles[i] = static_cast<std::uint8_t>(index);
  }
  t->firstProgramIndex = 6;
  return 1;
}

int lfileDefine(RuleRuntime& rt, const char* name) {
  LfileTable* t = tableOf(rt);
  if (!t || !name) return -1;
  if (lfileFind(rt, name) >= 0) {
    report(rt, "LFILE", "%s is already defined", name);
    return -1;
  }
  for (std::size_t i = 0; i < t->entries.size(); ++i) {
    LogicalFile& e = t->entries[i];
    // An empty name marks a free entry, which is how an entry given up by lfileClose is used again
    // under the same index.
    if (e.name[0]) continue;
    std::strncpy(e.name, name, kLfileNameMax);
    e.name[kLfileNameMax] = '\0';
    e.state = kLfileClosed;
    e.inputs.clear();
    e.current = -1;
    e.outputs.clear();
    if (e.line) strbufClear(e.line);
    else e.line = strbufCreate(0);
    // Gives the index, or -1 for a missing table, a name already taken, a full table or a failed
    // line buffer. lfileEntry turns -1 into null, so callers can pass the index on unchecked.
    e.errorReported = false;
    return e.line ? static_cast<int>(i) : -1;
  }
  report(rt, "LOGIO",
         "There are too many interactive lfiles; use a bigger -lfiles argument on the QuillTools command line%s", "");
  return -1;
}

int lfileFind(const RuleRuntime& rt, const char* name) {
  LfileTable* t = tableOf(rt);
  if (!t || !name || !*name) return -1;
  for (std::size_t i = 0; i < t->entries.size(); ++i)
    if (t->entries[i].name[0] && std::strncmp(t->entries[i].name, name, kLfileNameMax) == 0) return static_cast<int>(i);
  return -1;
}

LogicalFile* lfileEntry(RuleRuntime& rt, int index) {
  LfileTable* t = tableOf(rt);
  if (!t || index < 0 || index >= static_cast<int>(t->entries.size())) return nullptr;
  return &t->entries[static_cast<std::size_t>(index)];
}

int lfileAssign(RuleRuntime& rt, int index, const char* name, const DeviceOps& device, void* data, int mode) {
  if (mode == 0) return lfileAssignInput(rt, name, index, device, data);
  // Mode 1 starts the output afresh, and any other mode but 0 appends.
  return lfileAssignOutput(rt, name, index, device, data, mode != 1);
}

int lfileAssignInput(RuleRuntime& rt, const char* name, int index, const DeviceOps& device, void* data) {
  LogicalFile* e = lfileEntry(rt, index);
  if (!e || !name) return 0;
  auto f = std::make_unique<InputFile>();
  f->name = name;
  f->device = makeDevice(rt, device, name, data);
  e->inputs.push_back(std::move(f));
  // A logical file already open for input but without a current device starts on the new one at
  // once; otherwise the input waits its turn in the queue.
  if (e->state == kLfileInput && e->current < 0) {
    if (!openInput(*e->inputs.back())) return report(rt, "LFILE ASSIGN", "Can't open assigned input file %s", name);
    e->current = static_cast<int>(e->inputs.size()) - 1;
  }
  return 1;
}

int lfileAssignOutput(RuleRuntime& rt, const char* name, int index, const DeviceOps& device, void* data, bool append) {
  LogicalFile* e = lfileEntry(rt, index);
  LfileTable* t = tableOf(rt);
  if (!e || !name) return 0;
  OutputFile* file = nullptr;
  // A physical file is known by its name. A second logical file that assigns the same name shares
  // the existing device, and the device and data passed in this time are not used.
  for (auto& o : t->outputs)
    if (o->name == name) file = o.get();
  if (!file) {
    auto o = std::make_unique<OutputFile>();
    o->name = name;
    o->device = makeDevice(rt, device, name, data);
    file = o.get();
    t->outputs.insert(t->outputs.begin(), std::move(o));
  }
  for (const OutputLink& l : e->outputs)
    if (l.file == file) return 1;
  e->outputs.insert(e->outputs.begin(), OutputLink{append, file});
  ++file->linkCount;
  // An entry that is already open needs the new output open as well, or the next write would meet
  // a closed device. openCount counts the open logical files, linkCount all that refer to the
  // file.
  if (e->state != kLfileClosed) {
    if (!file->device.ops->open(file->device, append ? 2 : 1))
      return report(rt, "LFILE OPEN", "Can't open %s for output", name);
    ++file->openCount;
  }
  return 1;
}

int lfileOpen(RuleRuntime& rt, const char* name, int mode) {
  int index = lfileFind(rt, name);
  if (index < 0) index = lfileDefine(rt, name);
  LogicalFile* e = lfileEntry(rt, index);
  if (!e) return 0;
  e->errorReported = false;
  if (e->state == kLfileClosed) {
    if (mode == 0) {
      // With no device assigned, the logical name itself is tried as a file name, for input here
      // and for output below.
      if (e->inputs.empty()) {
        if (nameIsValidFile(e->name)) lfileAssignInput(rt, e->name, index, kFileDevice, nullptr);
        else report(rt, "LFILE OPEN", "Opening file %s with no input file attached", e->name);
      }
      if (e->inputs.empty() || !openInput(*e->inputs.front())) return 0;
      e->current = 0;
    } else {
      if (e->outputs.empty() && !lfileAssignOutput(rt, e->name, index, kFileDevice, nullptr, mode == 2))
        return report(rt, "LFILE OPEN", "Can't open logical file %s with physical file %s", e->name, e->name);
    }
    // Outputs are opened in input mode too, because lfileReadLine echoes each line to them.
    for (OutputLink& l : e->outputs) {
      // Mode 2 appends to all outputs; otherwise each link's own setting decides.
      int how = mode == 2 ? 2 : (l.append ? 2 : 1);
      if (!l.file->device.ops->open(l.file->device, how)) return 0;
      ++l.file->openCount;
    }
    if (mode != 0) {
      e->state = kLfileOutput;
    } else {
      e->state = kLfileInput;
      strbufClear(e->line);
    }
    return 1;
  }
  // Opening again in the same direction succeeds and leaves devices and buffered text as they are.
  if (e->state == kLfileOutput && mode == 0)
    return report(rt, "LFILE OPEN", "The file %s is currently opened for OUTPUT", e->name);
  if (e->state == kLfileInput && mode == 1)
    return report(rt, "LFILE OPEN", "The file %s is currently opened for INPUT", e->name);
  return 1;
}

int lfileReadLine(RuleRuntime& rt, int index, const char* prompt) {
  LogicalFile* e = lfileEntry(rt, index);
  if (!e) return 0;
  if (e->state != kLfileInput) return report(rt, "LOGIO", "Logical file %s is not open for input", e->name);
  if (e->inputs.empty()) return report(rt, "LOGIO", "No input files are assigned to logical file %s", e->name);
  if (e->current < 0) return report(rt, "LOGIO", "No input file is open for logical file %s", e->name);
  strbufClear(e->line);
  // Runs until a line has arrived, moving on to the next input whenever the current one is at its
  // end, so the queue reads like one long text.
  while (strbufLength(e->line) == 0) {
    InputFile& f = *e->inputs[static_cast<std::size_t>(e->current)];
    if (f.device.ops->atEnd(f.device)) {
      f.device.ops->close(f.device);
      // After the last input, current stays on it. An input assigned later, or new text put into
      // an engine text buffer, is therefore found by the next call.
      if (e->current + 1 >= static_cast<int>(e->inputs.size())) return 0;
      ++e->current;
      if (!openInput(*e->inputs[static_cast<std::size_t>(e->current)])) return 0;
      continue;
    }
    if (!f.device.ops->readLine(f.device, e->line, prompt)) return 0;
  }
  strbufSetCursor(e->line, 0);
  if (!e->outputs.empty() && !lfileWrite(rt, index, strbufData(e->line), true))
    report(rt, "LOGIO", "Can't echo input to file %s", e->name);
  // The cursor goes back to the front so that lfileGetChar starts with the line's first character.
  strbufSetCursor(e->line, 0);
  return 1;
}

int lfileGetChar(RuleRuntime& rt, int index) {
  LogicalFile* e = lfileEntry(rt, index);
  if (!e) return -1;
  // A new line is fetched only when the buffered one is used up.
  if (strbufAtEnd(e->line) && !lfileReadLine(rt, index, nullptr)) return -1;
  // 0..255 for a character (byte 0xFF included), -1 only at the end of the input
  return static_cast<unsigned char>(strbufGetChar(e->line, true));
}

int lfileUngetChar(RuleRuntime& rt, int index) {
  LogicalFile* e = lfileEntry(rt, index);
  // Going back stops at the start of the buffered line, as the line before it is already gone.
  if (!e || e->line->cursor == 0) return 0;
  strbufMoveCursor(e->line, -1);
  return 1;
}

void lfileDiscardInput(RuleRuntime& rt, int index) {
  if (LogicalFile* e = lfileEntry(rt, index)) strbufClear(e->line);
}

// Counts the rest of the buffered line and, for an engine text device, the text still waiting in
// its buffer. Text left in a disk file is not counted. With ab, a newline and cd as input, the
// first line becomes ab, space, newline, so 4 + 2 = 6 are unread right after it was read.
std::int32_t lfileUnreadLength(RuleRuntime& rt, int index) {
  LogicalFile* e = lfileEntry(rt, index);
  if (!e) return 0;
  std::int32_t n = strbufLength(e->line) - e->line->cursor;
  if (e->current >= 0 && e->current < static_cast<int>(e->inputs.size())) {
    const DeviceRecord& d = e->inputs[static_cast<std::size_t>(e->current)]->device;
    if (d.ops == &kEngineTextDevice && d.data) {
      const StrBuf* in = static_cast<TextBufferPair*>(d.data)->input;
      n += strbufLength(in) - in->cursor;
    }
  }
  return n;
}

StrBuf* lfileLineBuffer(RuleRuntime& rt, int index) {
  LogicalFile* e = lfileEntry(rt, index);
  return e ? e->line : nullptr;
}

int lfileWrite(RuleRuntime& rt, int index, const char* text, bool flush) {
  LogicalFile* e = lfileEntry(rt, index);
  if (!e) return 0;
  if (e->state == kLfileClosed && !e->errorReported) {
    e->errorReported = true;
    return report(rt, "LOGIO", "Logical file %s is not open for output", e->name);
  }
  for (OutputLink& l : e->outputs)
    if (!l.file->device.ops->write(l.file->device, text, flush)) return 0;
  return 1;
}

int logioPrintf(RuleRuntime& rt, int index, bool flush, const char* format, ...) {
  LogicalFile* e = lfileEntry(rt, index);
  if (!e) return 0;
  if (e->state == kLfileClosed && !e->errorReported) {
    e->errorReported = true;
    return report(rt, "LFILE", "Logical file %s is not open for output", e->name);
  }
  if (!format) return 1;
  // Formatted into a buffer sized for the text, so a long text is never cut or written past its end.
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures. It works on a copy because a va_list that has been used up
  // cannot be read again for the second pass.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  for (OutputLink& l : e->outputs)
    if (!l.file->device.ops->write(l.file->device, text.c_str(), flush)) return 0;
  return 1;
}

int lfileHasPhysical(RuleRuntime& rt, int index, const char* name, bool input, bool current) {
  LogicalFile* e = lfileEntry(rt, index);
  if (!e || !name) return 0;
  if (input) {
    // For inputs the first one with this name decides, and current asks whether it is the one
    // being read. For outputs current has no effect.
    for (std::size_t i = 0; i < e->inputs.size(); ++i)
      if (e->inputs[i]->name == name) return (!current || static_cast<int>(i) == e->current) ? 1 : 0;
    return 0;
  }
  for (const OutputLink& l : e->outputs)
    if (l.file->name == name) return 1;
  return 0;
}

// After a return of 1 the file may have been freed, so the caller must not use its pointer again
// unless another logical file is known to hold it.
int lfileRemoveOutput(RuleRuntime& rt, OutputFile* file, int index) {
  LogicalFile* e = lfileEntry(rt, index);
  LfileTable* t = tableOf(rt);
  if (!e || !file) return 0;
  auto it = std::find_if(e->outputs.begin(), e->outputs.end(), [&](const OutputLink& l) { return l.file == file; });
  if (it == e->outputs.end())
    return report(rt, "LFILE REMOVE", "The output file %s is not assigned to the logical file %s", file->name.c_str(),
                  e->name);
  e->outputs.erase(it);
  // A closed entry has no share in openCount, so the count is left alone for it. With two open
  // users, the first removal lowers it from 2 to 1 and the device stays open; the second closes
  // it, and the link count then frees the file.
  if (e->state != kLfileClosed && --file->openCount == 0) file->device.ops->close(file->device);
  if (--file->linkCount == 0)
    t->outputs.erase(std::find_if(t->outputs.begin(), t->outputs.end(),
                                  [&](const std::unique_ptr<OutputFile>& o) { return o.get() == file; }));
  return 1;
}

void lfileClose(RuleRuntime& rt, int index) {
  LogicalFile* e = lfileEntry(rt, index);
  if (!e) return;
  while (!e->outputs.empty()) lfileRemoveOutput(rt, e->outputs.front().file, index);
  for (auto& in : e->inputs) in->device.ops->close(in->device);
  e->inputs.clear();
  e->current = -1;
  // Clearing the name frees the entry, so its index can soon belong to another logical file.
  e->name[0] = '\0';
  // The state changes only after the outputs are gone: lfileRemoveOutput lowers openCount just for
  // an entry that is not closed, so an earlier change would leave devices open.
  e->state = kLfileClosed;
  strbufFree(e->line);
  e->line = nullptr;
}

void lfileCloseAll(RuleRuntime& rt) {
  LfileTable* t = tableOf(rt);
  if (!t) return;
  for (std::size_t i = 0; i < t->entries.size(); ++i)
    if (t->entries[i].name[0]) lfileClose(rt, static_cast<int>(i));
  delete t;
  // With the pointer cleared, tableOf gives null and later calls fail instead of reaching the
  // deleted table.
  rt.lfiles->files = nullptr;
}

// --- engine text buffers ----------------------------------------------------------------------------------

TextBufferPair* textBufferPairCreate() {
  auto* pair = new TextBufferPair{strbufCreate(0), strbufCreate(0)};
  // The caller gets both buffers or none; the one that was made is freed with the pair.
  if (!pair->input || !pair->output) {
    textBufferPairFree(pair);
    return nullptr;
  }
  return pair;
}

void textBufferPairFree(TextBufferPair* pair) {
  if (!pair) return;
  strbufFree(pair->input);
  strbufFree(pair->output);
  delete pair;
}

int ruleSetInputText(TextBufferPair* pair, const char* text) {
  if (!pair || !text) return 1;
  strbufClear(pair->input);
  if (!strbufPutString(pair->input, text, true)) return 0;
  // textReadLine reads from the cursor, which stands behind the text after it was put in.
  strbufSetCursor(pair->input, 0);
  return 1;
}

// The buffer needs n + 1 bytes, for the closing zero. What does not fit stays for the next call:
// with 10 characters waiting and n = 8, the first call takes 8 and the second 2.
int ruleTakeOutputText(TextBufferPair* pair, char* buffer, std::int32_t n, std::int32_t* count) {
  if (!pair || !pair->output) return 0;
  StrBuf* out = pair->output;
  std::int32_t c = std::min(strbufLength(out), n);
  std::memcpy(buffer, strbufData(out), static_cast<std::size_t>(c));
  buffer[c] = '\0';
  strbufSetCursor(out, 0);
  strbufDelete(out, c);
  if (count) *count = c;
  return 1;
}

int ruleFreeTextBuffers(RuleRuntime& rt) {
  ruleReleaseTextBuffers(rt);
  return 0;
}

void ruleReleaseTextBuffers(RuleRuntime& rt) {
  if (!rt.engineIo) return;
  textBufferPairFree(rt.engineIo->textPair);
  textBufferPairFree(rt.engineIo->errorPair);
  // Clearing both pointers makes a second call do nothing. Devices still holding a pair as their
  // data must not be used after this.
  rt.engineIo->textPair = rt.engineIo->errorPair = nullptr;
}

}  // namespace miravel::tts
