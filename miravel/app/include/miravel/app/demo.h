// A demo device for a first run: the skin's bitmaps drawn by our own code, the speech data, the help
// page, a few generated songs and a playlist, and the settings key naming the install directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "compat/mfc/cstring.h"

namespace miravel::app::demo {

// The colour each skin bitmap is filled with (for tests that look at painted pixels).
std::uint32_t skinColour(LPCTSTR file);
// Writes every skin bitmap into the device folder `directory` (ending in '\'). False when one cannot be
// saved, with the first reason in `error` (when given).
bool writeSkin(const CString& directory, std::string* error = nullptr);
// Which recognizer data a device root carries: the data trained on speech (miravel/app/data), or the
// tone-phone set (miravel/recognizer/toneset), which hears only utterances said in its tones.
enum class SpeechData { kTrained, kTones };
// Writes the speech side's data into the device folder `directory` (ending in '\'): the three
// recognizer data collections "engdata.bin", "vocabs.bin" and "audprmts.bin" of `data`, and the user
// vocabulary file "EAK01AG7.voc". False when one cannot be saved, with the first reason in `error`.
bool writeSpeechData(const CString& directory, SpeechData data = SpeechData::kTrained, std::string* error = nullptr);
// The player's help page, which the help viewer shows from the install directory.
inline constexpr const char16_t* kHelpFile = u"Miravelhelp.htm";
// Writes the help page kHelpFile into the device folder `directory` (ending in '\'). False when it cannot
// be saved, with the reason in `error`.
bool writeHelp(const CString& directory, std::string* error = nullptr);
// Fills the current device root when its settings key does not name the install directory yet: first
// the root's folder and the settings key (which marks the root as the player's), then the install
// directory "\Program Files\Miravel\" with the skin, the trained speech data and the help page, songs in
// "\My Documents\Music" and "\Storage Card", and the playlist "\My Documents\Favourites.asx"; last the
// key's `InstallDir`. A file the root already holds is kept (a root cut short, or one whose settings were
// lost). Every file is saved whole, so a run killed at any moment leaves a root that holds nothing of the
// player's or one that the next run finishes. The songs are encoded in a folder of this run's own in the
// temporary folder, removed once they are made. True when it was made; false when the root was already
// made (or its registry cannot be read), and false with the reason in `error` when a folder, a song or a
// save failed, or when `stop` (asked before each song and while one is encoded) held: then the rest is
// left to the next start. Without an MP3 encoder (lame) there are no songs, which `notice` (when given)
// tells.
bool createDemoRoot(std::string* error = nullptr, const std::function<bool()>& stop = {},
                    std::string* notice = nullptr);

// Makes again, in the install directory "\Program Files\Miravel\", each file the player makes from its
// own data (the skin's bitmaps, the speech data of the kind made there, the help page) that an earlier
// version made: the record ".made" there keeps a hash of the bytes each was made with (writeSkin,
// writeSpeechData and writeHelp keep it), so a start knows at little cost. A demo root made before the
// record was kept gets the whole install directory's made files of this version. A file the user took
// away, the user vocabulary, the songs and the playlists are never touched. False with the first reason in
// `error` when a save failed.
bool refreshMadeFiles(std::string* error = nullptr);

// Clears, in the temporary folder, the folders in which first runs that were killed meanwhile encoded
// their songs: only real folders (never a link) of this user, named as first runs name them, that no
// running player holds; in each only its own entries are removed, and a link there is removed, never
// followed.
void clearLeftEncodingFolders();

}  // namespace miravel::app::demo
