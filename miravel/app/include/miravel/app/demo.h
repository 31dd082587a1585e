// A demo device for a first run: the skin's bitmaps drawn by our own code, the speech data, the help
// page, a few generated songs and a playlist, and the settings key naming the install directory.
#pragma once

#include <cstdint>
#include <string>

#include "compat/mfc/cstring.h"

namespace miravel::app::demo {

// The colour each skin bitmap is filled with (for tests that look at painted pixels).
std::uint32_t skinColour(LPCTSTR file);
// Writes every skin bitmap into the device folder `directory` (ending in '\').
bool writeSkin(const CString& directory);
// Which recognizer data a device root carries: the data trained on speech (miravel/app/data), or the
// tone-phone set (miravel/recognizer/toneset), which hears only utterances said in its tones.
enum class SpeechData { kTrained, kTones };
// Writes the speech side's data into the device folder `directory` (ending in '\'): the three
// recognizer data collections "engdata.bin", "vocabs.bin" and "audprmts.bin" of `data`, and the user
// vocabulary file "EAK01AG7.voc".
bool writeSpeechData(const CString& directory, SpeechData data = SpeechData::kTrained);
// The player's help page, which the help viewer shows from the install directory.
inline constexpr const char16_t* kHelpFile = u"Miravelhelp.htm";
// Writes the help page kHelpFile into the device folder `directory` (ending in '\').
bool writeHelp(const CString& directory);
// Fills the current device root when it holds no settings key yet: the install directory
// "\Program Files\Miravel\" with the skin, the trained speech data and the help page, songs in
// "\My Documents\Music" and "\Storage Card", and the playlist "\My Documents\Favourites.asx". Returns
// false when the root already had one.
bool createDemoRoot();

}  // namespace miravel::app::demo
