/*
 * Keeps a table of output device types and runs one speech output over whichever type its device
 * name selects. Configuring picks the type and settles the format, opening hands over to the
 * type's operations, and samples then go straight to them. A type is a table of function pointers,
 * and null entries are tested before use. Format and type change only while the output is closed,
 * so an open output has a type. There is no locking of an output here; callers on several threads
 * must bring their own.
 */
#include "miravel/tts/output/audio_output.h"

#include <fcntl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compat/base/devpath.h"
#include "miravel/tts/output/file_device.h"
#include "miravel/tts/output/sound_device.h"

namespace miravel::tts {

namespace {

struct TypeRegistry {
  const AudioDeviceDesc* types[kMaxAudioDeviceTypes] = {};
  int count = 0;
  bool registered = false;

  // Stores the pointer, not a copy, so the description must outlive the registry. Answers 0 for
  // null or a full table.
  int add(const AudioDeviceDesc* type) {
    if (!type || count >= kMaxAudioDeviceTypes) return 0;
    types[count++] = type;
    return 1;
  }
  int registerBuiltins() {
    if (registered) return 1;
    registered = true;
    // The order matters: "dev" goes in first and so becomes the type that configure falls back to.
    return add(&kSoundDeviceType) && add(&kFileDeviceType) ? 1 : 0;
  }
};

// The registry is made, with its built-in types, by whichever use comes first.
TypeRegistry& typeRegistry() {
  static TypeRegistry r = [] {
    TypeRegistry made;
    made.registerBuiltins();
    return made;
  }();
  return r;
}

bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // True only if both strings ended together: "pcm" against "pcmx" stops with a terminator against
  // 'x'.
  return *a == *b;
}

// Also true for an empty string, which configure then reads as device number 0.
bool allDigits(const char* s) {
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// The text after the name's last '.', at most 256 characters; empty without a '.'.
std::string extensionOf(const char* name) {
  std::string ext;
  bool collecting = false;
  for (const char* p = name; *p; ++p) {
    if (*p == '.') {
      // Each further '.' starts over, so "a.b.pcm" gives "pcm".
      ext.clear();
      collecting = true;
    } else if (collecting && ext.size() < 256) {
      ext.push_back(*p);
    }
  }
  return ext;
}

// The output file at a device path, opened for update (made when missing): never through a link,
// and only a regular file.
std::FILE* openOutputFile(const char* name) {
  std::u16string wide;
  // Widens byte by byte; without the cast a signed char such as 0xE9 would become 0xFFE9 instead
  // of 0x00E9.
  for (const char* p = name; *p; ++p) wide.push_back(static_cast<unsigned char>(*p));
  orv::base::DeviceFile opened = orv::base::openDeviceFile(wide, O_RDWR | O_CREAT);
  if (!opened) return nullptr;
  std::FILE* file = fdopen(opened.fd.get(), "r+b");
  if (file) opened.fd.release();  // the stream's now
  return file;
}

}  // namespace

int audioDeviceRegisterBuiltins() { return typeRegistry().registerBuiltins(); }

int audioDeviceAdd(const AudioDeviceDesc* type) { return typeRegistry().add(type); }

const AudioDeviceDesc* audioDeviceFind(const char* name) {
  TypeRegistry& r = typeRegistry();
  if (!name) return nullptr;
  for (int i = 0; i < r.count; ++i)
    if (equalsIgnoringCase(r.types[i]->name, name)) return r.types[i];
  return nullptr;
}

const AudioDeviceDesc* audioDeviceFirst() {
  TypeRegistry& r = typeRegistry();
  return r.count > 0 ? r.types[0] : nullptr;
}

int audioDeviceCount() { return typeRegistry().count; }

void deviceSetIndexCallback(AudioOutput* out, AudioIndexCallback callback, std::uintptr_t data) {
  out->indexCallback = callback;
  out->indexData = data;
}

// Runs the callback on the calling thread; having none still counts as success.
int deviceSignalIndexNow(AudioOutput* out, std::uint32_t mark) {
  if (out->indexCallback) out->indexCallback(mark, out->indexData);
  return 1;
}

// ---- AudioOutput ----

AudioOutput::~AudioOutput() {
  // The type's own close is not called here, so close() must come first when the type holds
  // resources.
  if (file) std::fclose(file);
  std::free(fileName);
}

// A type with checkFormat decides alone; otherwise a rate or width of 0 means "use the type's
// default".
int AudioOutput::check() {
  if (!type) return 0;
  if (type->checkFormat) return type->checkFormat(this);
  if (sampleRate == 0) sampleRate = type->defaultRate;
  if (bitsPerSample == 0) bitsPerSample = type->defaultBits;
  return 1;
}

int AudioOutput::store(std::uint32_t& field, std::uint32_t value) {
  if (statusWord != kClosed) return 0;
  field = value;
  if (type) check();
  return 1;
}

int AudioOutput::configure(const char* deviceName, std::uint32_t* rate, std::uint32_t* bits, std::uint32_t* format,
                           std::uint32_t buffers, std::uint32_t bufferBytes, std::uint32_t preRolls,
                           std::uint32_t preRollBytes) {
  if (statusWord != kClosed) return 0;
  store(sampleRate, rate ? *rate : 0);
  store(bitsPerSample, bits ? *bits : 0);
  store(bufferCount, buffers);
  store(bufferSize, bufferBytes);
  store(preRollCount, preRolls);
  store(preRollSize, preRollBytes);

  const char* recordName = nullptr;
  // "2" selects sound device 2, while "out.pcm" selects the type "pcm" and is kept as the file
  // name.
  if (!deviceName || allDigits(deviceName)) {
    deviceNumber = deviceName ? static_cast<std::uint32_t>(std::strtoul(deviceName, nullptr, 10)) : 0;
    type = audioDeviceFind("dev");
    std::free(fileName);
    fileName = nullptr;
  } else {
    type = audioDeviceFind(extensionOf(deviceName).c_str());
    recordName = deviceName;
  }
  // An unknown type name, or no "dev" type at all, falls back to the first registered type.
  if (!type) type = audioDeviceFirst();
  if (!type) return 0;
  formatCode = format ? *format : 0;
  int accepted = check();
  if (accepted && recordName) {
    // The copy is complete before the old name is freed, so failing memory leaves the old name in
    // place and deviceName may even be the stored name itself.
    char* copy = static_cast<char*>(std::malloc(std::strlen(recordName) + 1));
    if (!copy) return 0;
    std::strcpy(copy, recordName);
    std::free(fileName);
    fileName = copy;
  }
  // Written back after a refused check too; the result tells the two apart.
  if (format) *format = formatCode;
  if (rate) *rate = sampleRate;
  if (bits) *bits = bitsPerSample;
  return accepted ? 1 : 0;
}

int AudioOutput::open() {
  if (statusWord != kClosed || !type) return 0;
  if (type->fileFlag) {
    if (!fileName) return 0;
    file = openOutputFile(fileName);
    if (!file) return 0;
    std::fseek(file, 0, SEEK_SET);
  }
  // Set before the type's open so that it sees an open output; put back to closed if that fails.
  statusWord = kOpenUpdate;
  int rc = type->open ? type->open(this) : 1;
  if (rc == 1) {
    // Asks for the largest signed 32-bit position, so that new samples follow those already there.
    if (type->seek) type->seek(this, 2147483647);
    return 1;
  }
  if (file) {
    std::fclose(file);
    file = nullptr;
  }
  statusWord = kClosed;
  return rc;
}

int AudioOutput::close() {
  if (statusWord == kClosed) return 1;
  int rc = 1;
  // A failed flush, or one answering "try again", only turns the result to 0; closing goes on, and
  // the type closes while the file is still open.
  if ((statusWord == kOpenOutput || statusWord == kOpenUpdate) && type->flush && type->flush(this) != 1) rc = 0;
  if (type->close && type->close(this) != 1) rc = 0;
  if (file) {
    std::fclose(file);
    file = nullptr;
  }
  statusWord = kClosed;
  return rc;
}

int AudioOutput::write(const std::uint32_t* samples, std::uint32_t count) {
  // A closed output opens on its first samples; one that cannot open takes none.
  if (statusWord == kClosed && open() != 1) return 0;
  if (!type->addSamples) return 0;
  SampleLimits limits{0, 32767};
  return type->addSamples(this, &limits, samples, count);
}

int AudioOutput::flush() { return statusWord != kClosed && type->flush ? type->flush(this) : 0; }

int AudioOutput::reset() { return type && type->reset ? type->reset(this) : 0; }

}  // namespace miravel::tts
