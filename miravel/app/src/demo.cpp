#include "miravel/app/demo.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "compat/base/devpath.h"
#include "compat/base/made_record.h"
#include "compat/imgdecmp/imgdecmp.h"
#include "compat/kernel/file.h"
#include "compat/kernel/registry.h"
#include "compat/soundlib/fixtures.h"
#include "encoding_folder.h"
#include "help_page.h"
#include "miravel/app/device.h"
#include "miravel/app/playlist.h"
#include "miravel/app/settings.h"
#include "miravel/recognizer/toneset/tone_set.h"
#include "trained_data.h"

namespace miravel::app::demo {
namespace {

struct SkinFile {
  const char16_t* name;
  int width;
  int height;
  std::uint32_t colour;
  char glyph;  // 'p' play triangle, '=' pause bars, '<' previous, '>' next, 'o' ball, 'm' microphone, 0 none
};

const SkinFile kSkin[] = {
    {u"voiceready.bmp", 240, 35, 0x1f3a5f, 'm'}, {u"listening.bmp", 240, 35, 0x8f2020, 'm'},
    {u"side1.bmp", 11, 124, 0x2b2b2b, 0},        {u"side2.bmp", 11, 124, 0x2b2b2b, 0},
    {u"volume.bmp", 110, 40, 0x404040, '-'},     {u"volumeball.bmp", 16, 16, 0xe0c040, 'o'},
    {u"hiddenmarker.bmp", 240, 21, 0x303848, 0}, {u"mid.bmp", 193, 21, 0x385070, 0},
    {u"bottomleft.bmp", 240, 90, 0x202830, 0},   {u"marker.bmp", 47, 21, 0x60a0e0, '>'},
    {u"previous.bmp", 47, 40, 0x3050a0, '<'},    {u"previousd.bmp", 47, 40, 0x80a0f0, '<'},
    {u"play.bmp", 38, 40, 0x30a050, 'p'},        {u"pause.bmp", 38, 40, 0xa07030, '='},
    {u"playd.bmp", 38, 40, 0x80f0a0, 'p'},       {u"next.bmp", 45, 40, 0x3050a1, '>'},
    {u"nextd.bmp", 45, 40, 0x80a0f1, '>'},
};

orv::imgdecmp::Image draw(const SkinFile& f) {
  orv::imgdecmp::Image im;
  im.width = f.width;
  im.height = f.height;
  im.pixels.assign(static_cast<std::size_t>(f.width) * f.height, f.colour);
  const std::uint32_t ink = 0xf0f0f0;
  auto put = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < f.width && y < f.height) im.pixels[static_cast<std::size_t>(y) * f.width + x] = ink;
  };
  int cx = f.width / 2, cy = f.height / 2, r = std::min(f.width, f.height) / 4;
  // The glyphs leave the top left and bottom right pixels in the fill colour.
  switch (f.glyph) {
    case 'p':
      for (int y = -r; y <= r; ++y)
        for (int x = 0; x <= r - std::abs(y); ++x) put(cx - r / 2 + x, cy + y);
      break;
    case '=':
      for (int y = -r; y <= r; ++y)
        for (int x = 0; x < r / 2 + 1; ++x) {
          put(cx - r / 2 - x, cy + y);
          put(cx + r / 2 + x, cy + y);
        }
      break;
    case '<':
    case '>':
      for (int y = -r; y <= r; ++y)
        for (int x = 0; x <= r - std::abs(y); ++x) put(f.glyph == '>' ? cx - r / 2 + x : cx + r / 2 - x, cy + y);
      break;
    case 'o':
      for (int y = -r * 2; y <= r * 2; ++y)
        for (int x = -r * 2; x <= r * 2; ++x)
          if (x * x + y * y <= 4 * r * r) put(cx + x, cy + y);
      break;
    case '-':
      for (int x = 8; x < f.width - 8; ++x) put(x, cy);
      break;
    case 'm':
      for (int y = -r; y <= r; ++y)
        for (int x = -r / 3; x <= r / 3; ++x) put(cx + x, cy + y);
      break;
  }
  return im;
}

// What becomes of a file the device already holds: written over (a root's files written anew), or kept (a
// demo device made where some of it is, so that nothing the user changed is lost).
enum class Existing { kReplace, kKeep };

// Whether the device holds the file.
bool holds(const CString& path) {
  std::string host;
  std::error_code ignored;
  return device::toHostPath(path.Str(), host) && std::filesystem::is_regular_file(host, ignored);
}

// The first failure's reason goes to `error` (when given and still empty).
bool failed(std::string* error, const std::string& why) {
  if (error && error->empty()) *error = why;
  return false;
}

// Saves a whole file; the first failure's reason goes to `error` (when given and still empty).
bool writeFile(const CString& path, std::string_view bytes, Existing existing, std::string* error) {
  if (existing == Existing::kKeep && holds(path)) return true;
  std::string why;
  return orv::kernel::saveFile(path, bytes, &why) || failed(error, device::toUtf8(path.Str()) + ": " + why);
}

bool writeFile(const CString& path, const void* data, std::size_t size, Existing existing, std::string* error) {
  return writeFile(path, std::string_view(static_cast<const char*>(data), size), existing, error);
}

// Makes a device folder; the first failure's reason goes to `error` (when given and still empty).
bool makeFolder(const CString& path, std::string* error) {
  std::string why;
  return device::makeDirectory(path.Str(), &why) || failed(error, why);
}

// --- The record of the files made from the player's own data ---

// In each folder the player makes such files in: "KIND NAME" for each ("skin play.bmp", "trained
// engdata.bin", "tones engdata.bin", "help Miravelhelp.htm"); the user vocabulary, the songs and the
// playlists are the user's and never in it, nor is a made file the user changed since.
constexpr char kMadeRecord[] = ".made";

struct MadeFile {
  std::string kind;
  CString name;
  std::string bytes;  // as this version makes it
  std::string key() const { return kind + " " + device::toUtf8(name.Str()); }
  std::string fileName() const { return device::toUtf8(name.Str()); }
};

// The device folder `directory` (ending in '\'), open for the record's reading and writing.
orv::base::DeviceFile openFolder(const CString& directory) {
  std::u16string path(directory.Str());
  while (path.size() > 1 && path.back() == u'\\') path.pop_back();
  return orv::base::openDeviceFolder(path);
}

// Records the file as made with this version's bytes (and no longer as made of another kind). A line of
// another kind that holds the same bytes already (the two kinds' ready prompts are one) says as much: it
// stays, so that a start that finds the file as it was made writes no record.
void noteMade(orv::base::MadeFolder& made, const MadeFile& f) {
  const std::string name = " " + f.fileName();
  const orv::base::MadeEntry now = orv::base::madeEntryOf(f.bytes);
  std::vector<std::string> others;
  for (const auto& [key, entry] : made.record()) {
    if (key == f.key() || key.size() <= name.size() || key.compare(key.size() - name.size(), name.size(), name) != 0)
      continue;
    if (entry == now) {
      made.forget(f.key());  // a line of its own for other bytes says nothing more
      return;
    }
    others.push_back(key);
  }
  for (const std::string& key : others) made.forget(key);
  made.made(f.key(), now);
}

// What the folder holds at the made file's name against the record; the cause of a read that failed in
// `why`.
orv::base::MadeFinding findMade(const orv::base::MadeFolder& made, int folder, const MadeFile& f,
                                std::string* why = nullptr) {
  return made.findAt(folder, f.fileName(), f.key(), orv::base::madeEntryOf(f.bytes), {}, why);
}

// The host path of the file `name` in the open device folder, for what the player says of it on standard
// error.
std::string shownPath(const orv::base::DeviceFile& folder, const std::string& name) { return folder.path + "/" + name; }

// Writes the record back when it changed; the first failure's reason goes to `error`. A folder that takes
// no write keeps the record as it was, said on standard error: nothing of the user's is lost.
bool saveRecord(orv::base::MadeFolder& made, const CString& directory, const orv::base::DeviceFile& folder,
                std::string* error) {
  std::string why;
  return made.save(&why, "miravel", shownPath(folder, kMadeRecord)) ||
         failed(error, device::toUtf8(directory.Str()) + kMadeRecord + ": " + why);
}

// What a first run stopped by a close request gives as its reason.
constexpr char kStopped[] = "it was stopped as the player was asked to close";

// The songs of the demo device, encoded in a folder of this run's own (made at the first song that is
// not there yet, removed with what it holds once they are made) and saved whole into the device, so that
// a song is there complete or not at all.
class SongMaker {
 public:
  explicit SongMaker(const std::function<bool()>& stop) : stop_(stop) {}

  // Adds the song unless the device holds it. Without an encoder there is no song, and nothing failed to
  // be saved (`noEncoder` says so); an encoder that fails is a song that could not be made, and one that
  // `stop` ended makes the first run stop (kStopped).
  bool add(const CString& path, double frequency, double seconds, std::string* error) {
    if (holds(path) || noEncoder_) return true;
    if (stopped()) return failed(error, kStopped);
    const std::string song = device::toUtf8(path.Str());
    std::string why;
    if (!folder_.make(&why)) return failed(error, "the song " + song + " cannot be made: " + why);
    const std::string name = song.substr(song.rfind('\\') + 1);
    const std::string encoded = folder_.path() + "/" + name;
    const bool made = orv::soundlib::fixtures::writeToneMp3(encoded, frequency, seconds, &why,
                                                            orv::soundlib::fixtures::Create::kNew, stop_);
    std::ifstream in(encoded, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool read = made && !in.bad() && !bytes.empty();
    in.close();
    folder_.remove(name);
    if (!made && why == orv::soundlib::fixtures::kNoMp3Encoder) {
      noEncoder_ = true;
      return true;
    }
    if (stopped()) return failed(error, kStopped);
    if (made && !read) why = encoded + ": the song encoded there cannot be read";
    if (!read) return failed(error, "the song " + song + " cannot be made: " + why);
    return writeFile(path, bytes, Existing::kReplace, error);
  }
  bool noEncoder() const { return noEncoder_; }
  bool stopped() const { return stop_ && stop_(); }

 private:
  const std::function<bool()>& stop_;
  EncodingFolder folder_;
  bool noEncoder_ = false;
};

// Whether the settings key names the install directory: what a finished demo root (or an installer) leaves.
bool installed() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  bool named = RegQueryValueEx(key, u"InstallDir", nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return named;
}

}  // namespace

std::uint32_t skinColour(LPCTSTR file) {
  for (const SkinFile& f : kSkin)
    if (CString(f.name) == file) return f.colour;
  return 0;
}

namespace {

std::vector<MadeFile> skinFiles() {
  std::vector<MadeFile> files;
  for (const SkinFile& f : kSkin) {
    std::vector<BYTE> bmp = orv::imgdecmp::encodeBmp24(draw(f));
    files.push_back({"skin", f.name, std::string(bmp.begin(), bmp.end())});
  }
  return files;
}

std::vector<MadeFile> speechFiles(SpeechData data) {
  // The recognizer's engine images, the command vocabulary set and the ready prompt: trained on
  // speech, as committed in miravel/app/data, or the tone-phone set's (its prompt a short tone of
  // 16-bit samples at 11025 Hz).
  std::array<DataFile, 3> files;
  if (data == SpeechData::kTrained) {
    files = {TrainedEngdata(), TrainedVocabs(), TrainedPrompts()};
  } else {
    const miravel::recognizer::toneset::ToneSet& set = miravel::recognizer::toneset::ToneSet::standard();
    auto of = [](const miravel::recognizer::writer::Bytes& b) { return DataFile{b.data(), b.size()}; };
    files = {of(set.engdata()), of(set.vocabs()), of(set.prompts())};
  }
  const char16_t* const names[] = {u"engdata.bin", u"vocabs.bin", u"audprmts.bin"};
  std::vector<MadeFile> made;
  for (std::size_t i = 0; i < files.size(); ++i)
    made.push_back({data == SpeechData::kTrained ? "trained" : "tones", names[i],
                    std::string(reinterpret_cast<const char*>(files[i].bytes), files[i].size)});
  return made;
}

std::vector<MadeFile> helpFiles() { return {{"help", kHelpFile, std::string(helpPage())}}; }

// Writes the files into the device folder `directory` and records them there as made; with kKeep a
// file the folder holds stays (recorded only when it holds this version's bytes).
bool writeMade(const CString& directory, const std::vector<MadeFile>& files, Existing existing, std::string* error) {
  bool ok = makeFolder(directory, error);
  const orv::base::DeviceFile folder = openFolder(directory);
  if (!folder) return failed(error, device::toUtf8(directory.Str()) + ": " + folder.error);
  orv::base::MadeFolder made(folder.fd.get(), kMadeRecord);
  made.tellUnreadable("miravel", shownPath(folder, kMadeRecord));
  for (const MadeFile& f : files) {
    const CString path = directory + f.name;
    if (existing == Existing::kKeep && holds(path)) {
      if (findMade(made, folder.fd.get(), f) == orv::base::MadeFinding::kThisVersion) noteMade(made, f);
      continue;
    }
    if (writeFile(path, f.bytes, Existing::kReplace, error)) noteMade(made, f);
    else ok = false;
  }
  return saveRecord(made, directory, folder, error) && ok;
}

bool writeSkin(const CString& directory, Existing existing, std::string* error) {
  return writeMade(directory, skinFiles(), existing, error);
}

bool writeSpeechData(const CString& directory, SpeechData data, Existing existing, std::string* error) {
  bool ok = writeMade(directory, speechFiles(data), existing, error);
  // The user vocabulary is the user's: read whole and kept; its content is not looked at.
  static const char kUserVocabulary[] = "user vocabulary\n";
  ok &= writeFile(directory + u"EAK01AG7.voc", kUserVocabulary, sizeof kUserVocabulary - 1, existing, error);
  return ok;
}

bool writeHelp(const CString& directory, Existing existing, std::string* error) {
  return writeMade(directory, helpFiles(), existing, error);
}

}  // namespace

bool writeSkin(const CString& directory, std::string* error) { return writeSkin(directory, Existing::kReplace, error); }

bool writeSpeechData(const CString& directory, SpeechData data, std::string* error) {
  return writeSpeechData(directory, data, Existing::kReplace, error);
}

bool writeHelp(const CString& directory, std::string* error) { return writeHelp(directory, Existing::kReplace, error); }

bool createDemoRoot(std::string* error, const std::function<bool()>& stop, std::string* notice) {
  // The root's own folder first: one that cannot be made is told for what it is.
  std::error_code made;
  const std::string root = device::root();
  std::filesystem::create_directories(root, made);
  if (std::error_code ignored; !std::filesystem::is_directory(root, ignored))
    return failed(error, "the folder cannot be made: " + (made ? made.message() : std::string("a file has its name")));
  // A registry that cannot be read says nothing about what the root holds: nothing is written over it.
  if (!CSettings::StoreProblem().empty()) return false;
  // A root whose settings key names the install directory is finished. One with the key alone was cut
  // short while it was made, or lost its settings: it is finished now, what it holds kept.
  if (installed()) return false;
  // First, before anything else is written, the settings key alone: it marks the root as the player's,
  // so that a run cut short at any later moment leaves a root that the next start finishes, in a folder
  // of the user's choosing as in the default one. A key that cannot be made leaves nothing behind.
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition) !=
      ERROR_SUCCESS) {
    if (error)
      *error = orv::kernel::registrySaveError().empty() ? std::string("the settings key cannot be made")
                                                        : orv::kernel::registrySaveError();
    return false;
  }
  RegCloseKey(key);
  std::string why;
  const CString install = CString(kDefaultInstallDir) + u"\\";
  bool ok = writeSkin(install, Existing::kKeep, &why);
  ok &= writeSpeechData(install, SpeechData::kTrained, Existing::kKeep, &why);
  ok &= writeHelp(install, Existing::kKeep, &why);
  ok &= makeFolder(u"\\My Documents\\Music", &why);
  ok &= makeFolder(u"\\Storage Card", &why);
  {
    SongMaker songs(stop);
    ok &= songs.add(u"\\My Documents\\Music\\Morning Tone.mp3", 440.0, 4.0, &why);
    ok &= songs.add(u"\\My Documents\\Music\\Low Hum (Live).mp3", 220.0, 3.0, &why);
    ok &= songs.add(u"\\Storage Card\\High Whistle.mp3", 880.0, 3.0, &why);
    // A stop leaves the rest to the next start, which finishes the root.
    if (songs.stopped()) {
      if (error) *error = kStopped;
      return false;
    }
    if (songs.noEncoder() && notice)
      *notice = "The demo device has no songs: lame, the MP3 encoder that makes them, is not installed.";
  }
  CStringArray favourites;
  favourites.Add(u"\\Storage Card\\High Whistle.mp3");
  favourites.Add(u"\\My Documents\\Music\\Morning Tone.mp3");
  CPlaylist playlist(u"\\My Documents\\Favourites.asx", favourites);
  ok &= writeFile(playlist.Path(), AsxText(playlist.Entries()), Existing::kKeep, &why);
  // Last, as an installer would: the install directory, which says the root is finished; until then
  // the next start finishes it. The player adds its settings.
  if (ok) {
    ok = CSettings().WriteRegString(u"InstallDir", kDefaultInstallDir);
    if (!ok) why = orv::kernel::registrySaveError();
  }
  if (!ok && error) *error = why.empty() ? std::string("the install directory cannot be kept") : why;
  return ok;
}

bool refreshMadeFiles(std::string* error) {
  const CString install = CString(kDefaultInstallDir) + u"\\";
  const orv::base::DeviceFile folder = openFolder(install);
  if (!folder) return true;  // no install directory: nothing of the player's to make again
  orv::base::MadeFolder made(folder.fd.get(), kMadeRecord);
  // A record that is there and cannot be read says nothing of what the files hold: none is made again.
  if (!made.unreadable().empty()) {
    made.tellUnreadable("miravel", shownPath(folder, kMadeRecord));
    return true;
  }
  // A root made before the record was kept: the player's own demo device, whose install directory holds
  // what an earlier version made (the trained speech data); any other root is left as it is.
  const bool earlier = !made.found();
  if (earlier && !(CSettings().ReadRegString(u"InstallDir") == CString(kDefaultInstallDir))) return true;
  std::vector<MadeFile> files = skinFiles();
  for (std::vector<MadeFile> more : {speechFiles(SpeechData::kTrained), speechFiles(SpeechData::kTones), helpFiles()})
    files.insert(files.end(), more.begin(), more.end());
  std::string why;
  bool ok = true;
  for (const MadeFile& f : files) {
    const CString path = install + f.name;
    // A file the user took away stays away (its use tells it); one of another kind is not this one.
    if (!holds(path) || (earlier && f.kind == "tones")) continue;
    std::string cause;
    const orv::base::MadeFinding finding = findMade(made, folder.fd.get(), f, &cause);
    if (finding == orv::base::MadeFinding::kThisVersion) {
      noteMade(made, f);
      continue;
    }
    // Changed since it was made: the user's, kept and from now on left out of the record. One that cannot
    // be read is kept too: nothing is known of what it holds.
    if (finding == orv::base::MadeFinding::kChanged || finding == orv::base::MadeFinding::kUnreadable) {
      made.keep(f.key(),
                finding == orv::base::MadeFinding::kChanged ? orv::base::MadeKept::kChanged
                                                            : orv::base::MadeKept::kUnreadable,
                "miravel", shownPath(folder, f.fileName()), cause);
      continue;
    }
    // Not known as made here: another kind's name, or the user's (a root made before the record was
    // kept holds only what the player made there).
    if (finding == orv::base::MadeFinding::kUnknown && !earlier) continue;
    // An earlier version's: made again, unless the user keeps it from being written.
    std::string failure;
    switch (made.makeAgain(folder.fd.get(), f.fileName(), f.key(), f.bytes, "miravel", shownPath(folder, f.fileName()),
                           &failure)) {
      case orv::base::MadeAgain::kMade: noteMade(made, f); break;
      case orv::base::MadeAgain::kKept: break;
      case orv::base::MadeAgain::kFailed:
        failed(&why, device::toUtf8(path.Str()) + ": " + failure);
        ok = false;
        break;
    }
  }
  ok = saveRecord(made, install, folder, &why) && ok;
  if (!ok && error) *error = why;
  return ok;
}

}  // namespace miravel::app::demo
