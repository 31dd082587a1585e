// The conversion settings in the registry, the format table and the conversion decision.
#include "conversion.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compat/kernel/registry.h"

namespace dockwyn {

namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\Vantrel\\Tolvanexor\\dockwyn";
// Each entry reads as parseFormatText takes it: the name, a colon, the default bitrate, then the
// bitrates offered. MP3 therefore defaults to 128000 and its list starts at 320000. LoadFormats
// walks this table with a fixed count of 2, which must change along with the number of entries.
constexpr char kBuiltInFormats[][kFormatText] = {
    "MP3:128000, 320000, 256000, 224000, 192000, 160000, 128000, 112000, 96000, 64000, 56000, 32000",
    "Sonvex 8:132000, 352000, 264000, 176000, 132000, 105000, 96000, 64000, 44000, 32000",
};
// The one alias: a track of this format is taken as the other.
constexpr char kAliasFormat[] = "Sonvex";
constexpr char kAliasedFormat[] = "Sonvex 8";

// A decimal number after any leading blanks, as far as its digits go.
std::int32_t decimalNumber(std::string_view part) {
  // No digits gives 0, and anything after the digits is ignored, so " 96000x" gives 96000.
  std::size_t i = 0;
  while (i < part.size() && (part[i] == ' ' || part[i] == '\t')) ++i;
  bool negative = i < part.size() && part[i] == '-';
  if (i < part.size() && (part[i] == '-' || part[i] == '+')) ++i;
  std::int64_t v = 0;
  // Capping after each digit keeps v within 32 bits, so the next multiplication cannot overflow 64
  // bits however long the number is.
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i)
    v = std::min<std::int64_t>(v * 10 + (part[i] - '0'), 0x7FFFFFFF);
  return static_cast<std::int32_t>(negative ? -v : v);
}

}  // namespace

bool sameName(std::string_view a, const char* b) {
  // The lengths are compared first because the view need not end in a terminator, and so that
  // "Sonvex" does not match "Sonvex 8" as a prefix.
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// Returns false only for an empty name. A text without a colon still gives a format, but one
// without bitrates, which IsSupported never accepts.
bool parseFormatText(std::string_view text, ConversionFormat* format) {
  *format = ConversionFormat{};
  std::size_t colon = text.find(':');
  std::string_view name = text.substr(0, colon);
  if (name.empty()) return false;
  // A longer name is cut so that the last byte of the field remains as the terminator.
  name = name.substr(0, kFormatText - 1);
  std::memcpy(format->name, name.data(), name.size());
  if (colon == std::string_view::npos) return true;
  std::string_view rest = text.substr(colon + 1);
  // The first pass runs even on an empty rest, so "MP3:" gets a default of 0. A trailing comma
  // ends the loop without adding a bitrate of 0.
  for (bool first = true; !rest.empty() || first; first = false) {
    std::size_t comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    if (first) format->defaultBitrate = decimalNumber(part);
    else if (format->rateCount < static_cast<std::int32_t>(kMaxRates))
      format->rates[format->rateCount++] = decimalNumber(part);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return true;
}

// Does nothing while the key is open; after a failure another call tries again. Without a key the
// readers find no values and save refuses with the problem kept here.
void ConversionSettings::openKey() {
  if (key_) return;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE | KEY_CREATE_SUB_KEY,
                      nullptr, &key_, nullptr) != ERROR_SUCCESS) {
    key_ = nullptr;
    // A registry that cannot be read, or a key that could not be made (its save failed: the registry's
    // lock held or refused, a full disk).
    keyProblem_ = orv::kernel::registryError();
    if (keyProblem_.empty()) keyProblem_ = orv::kernel::registrySaveError();
  }
}

void ConversionSettings::closeKey() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

// The value's type is not asked for. A missing key, a missing value or a failed query all give
// nullopt, which lets callers choose their own default.
std::optional<DWORD> ConversionSettings::readNumber(const char* name) const {
  DWORD value = 0;  // a shorter value of another type fills only its first bytes
  DWORD size = sizeof value;
  if (!key_ || RegQueryValueExA(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

std::optional<std::string> ConversionSettings::readText(const char* name) const {
  char text[kFormatText + 1] = {};
  // One byte less than the buffer is offered, which leaves room for the terminator even when the
  // value fills the whole size.
  DWORD size = kFormatText;
  if (!key_ || RegQueryValueExA(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
    return std::nullopt;
  text[std::min<DWORD>(size, kFormatText)] = '\0';  // a value without its terminator ends here
  return std::string(text, strnlen(text, kFormatText));
}

DWORD ConversionSettings::alwaysConvert() const { return readNumber("AlwaysConvert").value_or(0); }
std::string ConversionSettings::convertToFormat() const { return readText("ConvertToFormat").value_or("MP3"); }
DWORD ConversionSettings::convertToBitrate() const { return readNumber("ConvertToBitrate").value_or(128000); }

// Unlike the three getters above, this keeps an absent value distinct from one that equals the
// default.
ConversionSettings::Stored ConversionSettings::stored() const {
  return {readNumber("AlwaysConvert"), readText("ConvertToFormat"), readNumber("ConvertToBitrate")};
}

// A null pointer leaves that value in the registry as it is.
bool ConversionSettings::save(const bool* always, const char* format, const std::int32_t* bitrate, std::string* why) {
  if (!key_) {
    if (why) *why = keyProblem_.empty() ? "the settings key cannot be opened" : keyProblem_;
    return false;
  }
  // The values reach the registry together, in one save, or none of them does.
  orv::kernel::RegistryBatch batch;
  LONG first = ERROR_SUCCESS;
  // Keeps the first error, so a later success cannot hide it.
  auto keep = [&first](LONG written) {
    if (first == ERROR_SUCCESS) first = written;
  };
  if (always) {
    DWORD flag = *always ? 1 : 0;
    keep(RegSetValueExA(key_, "AlwaysConvert", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flag), sizeof flag));
  }
  if (format)
    keep(RegSetValueExA(key_, "ConvertToFormat", 0, REG_SZ, reinterpret_cast<const BYTE*>(format),
                        static_cast<DWORD>(std::strlen(format) + 1)));
  if (bitrate) {
    DWORD rate = static_cast<DWORD>(*bitrate);
    keep(RegSetValueExA(key_, "ConvertToBitrate", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&rate), sizeof rate));
  }
  // The batch is ended first, so that it is closed even when one of the writes failed.
  const bool saved = batch.end() && first == ERROR_SUCCESS;
  if (!saved && why) {
    *why = orv::kernel::registrySaveError();
    if (why->empty()) *why = orv::kernel::registryError();
    if (why->empty()) *why = "registry error " + std::to_string(first);
  }
  return saved;
}

// Needs openKey first: without the key the count reads as 0, the built-in table is loaded, and
// later calls return early on formatsLoaded_.
bool ConversionSettings::LoadFormats() {
  std::lock_guard guard(formatsMutex_);
  if (formatsLoaded_) return true;
  DWORD n = std::min(readNumber("SupportedFormats").value_or(0), kMaxFormats);
  const bool builtIn = n == 0;
  if (builtIn) n = 2;
  formats_.clear();
  formats_.reserve(n);
  for (DWORD i = 0; i < n; ++i) {
    std::string text;
    if (builtIn) {
      text = kBuiltInFormats[i];
    } else {
      char name[32];
      std::snprintf(name, sizeof name, "SupportedFormat%u", static_cast<unsigned>(i));
      text = readText(name).value_or("");
    }
    ConversionFormat format;
    // The first missing or nameless entry ends the table: with a count of 3 and no
    // SupportedFormat1, only SupportedFormat0 is kept.
    if (!parseFormatText(text, &format)) break;
    formats_.push_back(format);
  }
  formatsLoaded_ = !formats_.empty();
  return formatsLoaded_;
}

bool ConversionSettings::IsSupported(std::string_view format, std::int32_t bitrate) const {
  std::unique_lock guard(formatsMutex_);
  for (const ConversionFormat& f : formats_) {
    if (!sameName(format, f.name)) continue;
    // The bitrate need not be listed, only be no higher than one that is: with the built-in table
    // MP3 at 200000 passes and at 330000 does not.
    for (std::int32_t i = 0; i < f.rateCount; ++i)
      if (bitrate <= f.rates[i]) return true;
  }
  // The nested call locks the same mutex, so it is released first. The aliased name differs from
  // the alias, so the recursion goes one level deep.
  guard.unlock();
  return sameName(format, kAliasFormat) && IsSupported(kAliasedFormat, bitrate);
}

bool ConversionSettings::NeedsConversion(std::string_view format, std::int32_t bitrate, bool, bool hasVideo,
                                         ConversionTarget* target) const {
  // The target is filled in before any decision, so it is set even when the answer is false.
  target->format = convertToFormat();
  target->bitrate = static_cast<std::int32_t>(convertToBitrate());
  target->vbr = false;
  target->video = false;
  if (hasVideo) return true;
  if (!IsSupported(format, bitrate)) return true;
  // A supported track is converted only if the setting asks for it and the result would differ in
  // format or be smaller: with a target of MP3 at 128000, an MP3 at 192000 is converted and one at
  // 96000 is left alone.
  return alwaysConvert() != 0 && (!sameName(format, target->format.c_str()) || target->bitrate < bitrate);
}

}  // namespace dockwyn
