// The "pcm" output device type: raw 16-bit little-endian samples in the file AudioOutput opened.
#include "miravel/tts/output/file_device.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace miravel::tts {
namespace {

// One open "pcm" output, kept in the AudioOutput's type data.
struct PcmFileInfo {
  std::int32_t sampleCount;  // the highest sample position written so far
  std::uint32_t sampleRate;
  std::uint32_t bitsPerSample;
  std::int32_t position;  // the current sample position
  // Set at open; pcmAddSamples refuses samples that come with different limits.
  SampleLimits limits;
};

PcmFileInfo* infoOf(const AudioOutput* out) { return static_cast<PcmFileInfo*>(out->typeData); }

// Moves to the end of the file and answers the position there.
long fileLength(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  long length = std::ftell(file);
  return length < 0 ? 0 : length;
}

// The low byte goes first whatever the host's byte order: 0x1234 is written as 34 12.
int pcmWriteWord(std::uint32_t value, std::FILE* file) {
  const auto v = static_cast<std::uint16_t>(saturatedSample(value));
  const unsigned char bytes[2] = {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>(v >> 8)};
  return std::fwrite(bytes, 2, 1, file) == 1 ? 1 : 0;
}

// Zero fields are replaced by defaults in out itself, and stay replaced even when the format is
// then refused.
int pcmCheckFormat(AudioOutput* out) {
  if (out->sampleRate == 0) out->sampleRate = kFileDeviceType.defaultRate;
  if (out->bitsPerSample == 0) out->bitsPerSample = kFileDeviceType.defaultBits;
  if (out->formatCode == 0) out->formatCode = 2;
  if (out->formatCode != 2) return 0;
  return (out->sampleRate == 11025 || out->sampleRate == 8000) && out->bitsPerSample == 16 ? 1 : 0;
}

int pcmOpen(AudioOutput* out) {
  if (!out->file || out->statusWord == AudioOutput::kClosed) return 0;
  auto* info = new (std::nothrow) PcmFileInfo{0, out->sampleRate, out->bitsPerSample, 0, {0, 32767}};
  if (!info) return 0;
  if (out->statusWord == AudioOutput::kOpenUpdate) {
    const long length = fileLength(out->file);
    if (length > 0) {
      // Two bytes make one sample, so 1000 bytes count as 500; the cap comes before the narrowing
      // cast so that the cast cannot overflow.
      info->sampleCount = static_cast<std::int32_t>(std::min<long>(length / 2, 2147483647));
      if (info->sampleRate == 0) info->sampleRate = kFileDeviceType.defaultRate;
      if (info->bitsPerSample == 0) info->bitsPerSample = kFileDeviceType.defaultBits;
    }
  }
  // The old record goes only once the new one is ready, so a failed open leaves typeData as it
  // was.
  delete infoOf(out);
  out->typeData = info;
  return 1;
}

// Frees the record but leaves out->file open. With typeData null, pcmAddSamples, pcmFlush and
// pcmSeek return 0.
int pcmClose(AudioOutput* out) {
  delete infoOf(out);
  out->typeData = nullptr;
  return 1;
}

void pcmGetSampleLimits(AudioOutput*, SampleLimits* limits) { *limits = SampleLimits{0, 32767}; }

int pcmAddSamples(AudioOutput* out, const SampleLimits* limits, const std::uint32_t* samples, std::uint32_t count) {
  PcmFileInfo* info = infoOf(out);
  if (!info || !out->file) return 0;
  // The sum is taken in 64 bits so that it can be capped: 2147483000 + 1000 becomes 2147483647
  // instead of overflowing.
  const std::int64_t reached = static_cast<std::int64_t>(info->position) + count;
  info->position = static_cast<std::int32_t>(std::min<std::int64_t>(reached, 2147483647));
  // Writing after a seek back does not shrink the count: with 500 samples, adding 50 at position
  // 100 gives position 150 and count 500.
  info->sampleCount = std::max(info->sampleCount, info->position);
  if (out->formatCode != 0 && out->formatCode != 2) return 0;
  if (info->bitsPerSample != 16) return 1;
  if (!limits || limits->offset != info->limits.offset || limits->maximum != info->limits.maximum) return 0;
  for (std::uint32_t i = 0; i < count; ++i)
    if (!pcmWriteWord(samples[i], out->file)) return 0;
  return 1;
}

int pcmFlush(AudioOutput* out) {
  PcmFileInfo* info = infoOf(out);
  if (!out->file || !info) return 0;
  info->position = 0;
  return 1;
}

std::int32_t pcmSeek(AudioOutput* out, std::int32_t position) {
  PcmFileInfo* info = infoOf(out);
  if (!info || !out->file) return 0;
  // With 500 samples, a request for 800 goes to 500 and one for -5 goes to 0.
  const std::int32_t to = std::max(0, std::min(position, info->sampleCount));
  // The offset is in bytes, so sample 300 at 16 bits is byte 600; the product with the bit width
  // can exceed 32 bits, hence the wider type.
  std::fseek(out->file, static_cast<long>(static_cast<std::int64_t>(to) * info->bitsPerSample / 8), SEEK_SET);
  info->position = to;
  return to;
}

std::int32_t pcmSampleCount(AudioOutput* out) {
  const PcmFileInfo* info = infoOf(out);
  return info ? info->sampleCount : 0;
}

int noOperation(AudioOutput*) { return 0; }
std::intptr_t passThrough(AudioOutput*, std::intptr_t value) { return value; }
int alwaysDone(AudioOutput*) { return 1; }
int pauseDone(AudioOutput*, int) { return 1; }

}  // namespace

// The initialisers are positional, so their order must follow the fields of AudioDeviceDesc.
// pcmCheckFormat and pcmOpen read their default rate and width from here.
const AudioDeviceDesc kFileDeviceType = {
    "pcm",
    1,
    11025,
    16,
    pcmCheckFormat,
    pcmOpen,
    pcmClose,
    pcmGetSampleLimits,
    pcmAddSamples,
    noOperation,
    pcmFlush,
    pcmSeek,
    passThrough,
    pcmSampleCount,
    pauseDone,
    alwaysDone,
    noOperation,
    deviceSetIndexCallback,
    deviceSignalIndexNow,
    alwaysDone,
};

}  // namespace miravel::tts
