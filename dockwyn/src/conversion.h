// Conversion settings: the formats and bit rates the handheld's player takes, the user's choice of when
// to convert (kept in the registry), and the answer to the host's question whether a track must first
// be converted, and to what.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compat/base/types.h"

namespace dockwyn {

inline constexpr std::size_t kFormatText = 260;  // a format name or format text, terminator included
inline constexpr std::size_t kMaxRates = 20;     // accepted bit rates of one format; more are dropped
inline constexpr DWORD kMaxFormats = 64;         // "SupportedFormats" beyond this is taken as this

struct ConversionFormat {
  char name[kFormatText];
  std::int32_t defaultBitrate;
  std::int32_t rateCount;
  std::int32_t rates[kMaxRates];
};

// What a track is converted to.
struct ConversionTarget {
  std::string format;
  std::int32_t bitrate = 0;
  bool vbr = false;
  bool video = false;
};

// One format text: its name, ":", its default bit rate, then "," and the accepted bit rates. False for
// an empty text or one without a name.
bool parseFormatText(std::string_view text, ConversionFormat* format);
// Whether two format names are the same, in any case.
bool sameName(std::string_view a, const char* b);

class ConversionSettings {
 public:
  ConversionSettings() = default;
  ~ConversionSettings() { closeKey(); }
  ConversionSettings(const ConversionSettings&) = delete;
  ConversionSettings& operator=(const ConversionSettings&) = delete;

  // HKEY_CURRENT_USER\SOFTWARE\Vantrel\Tolvanexor\dockwyn, opened or created.
  void openKey();
  void closeKey();

  // Fills the format table once; whether at least one format is known. Host threads may ask at once.
  bool LoadFormats();
  // The table as loaded (read only once LoadFormats has answered yes).
  const std::vector<ConversionFormat>& formats() const { return formats_; }
  bool IsSupported(std::string_view format, std::int32_t bitrate) const;
  // Whether the track must be converted; the target is filled in every case.
  bool NeedsConversion(std::string_view format, std::int32_t bitrate, bool vbr, bool hasVideo,
                       ConversionTarget* target) const;

  // The user's choice. A value that cannot be read takes its default; one of another type is read as
  // it comes, within its size.
  DWORD alwaysConvert() const;
  std::string convertToFormat() const;
  DWORD convertToBitrate() const;
  // The three values as they are stored now; none where a value is missing or cannot be read.
  struct Stored {
    std::optional<DWORD> always;
    std::optional<std::string> format;
    std::optional<DWORD> bitrate;
  };
  Stored stored() const;
  // Writes what the settings dialog's OK chose (null: not written): always or only if necessary, and the
  // format and bit rate. All of them or none: false with why in *why.
  bool save(const bool* always, const char* format, const std::int32_t* bitrate, std::string* why = nullptr);

  int lastFormatSelection = -1;  // the dialog's format choice when its list was opened
  Stored opened;                 // the values stored when the dialog opened

 private:
  std::optional<DWORD> readNumber(const char* name) const;
  std::optional<std::string> readText(const char* name) const;

  HKEY key_ = nullptr;
  std::string keyProblem_;  // why the key could not be opened or made, as the registry said it
  mutable std::mutex formatsMutex_;
  bool formatsLoaded_ = false;
  std::vector<ConversionFormat> formats_;
};

}  // namespace dockwyn
