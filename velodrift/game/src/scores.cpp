// The score records and their file "racescore.properties": the newest result under "-1" and the five
// fastest of every track under "0", "1", ...
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/base/wtext.h"
#include "compat/kernel/kernel.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/properties.h"
#include "velodrift/engine/strings.h"
#include "velodrift/game/game_frame.h"

using namespace velodrift::engine;

namespace velodrift::game {

namespace {

constexpr int kKeptPerTrack = 5;

LPWSTR cleanCopy(LPCWSTR text) { return newString(plainText(text).c_str()); }

std::u16string ascii(const char* text) {
  std::u16string s;
  for (const char* p = text; *p; ++p) s += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return s;
}

ScoreRecord* recordFrom(Properties& file, LPCWSTR key) {
  LPWSTR track = file.getAttribute(key, u"track");
  LPWSTR racer = file.getAttribute(key, u"racer");
  LPWSTR vehicle = file.getAttribute(key, u"vehicle");
  LPWSTR date = file.getAttribute(key, u"date");
  auto* record = new ScoreRecord(track, racer, vehicle, date, file.getAttributeFloat(key, u"time"),
                                 file.getAttributeInt(key, u"speed"));
  freeString(track);
  freeString(racer);
  freeString(vehicle);
  freeString(date);
  return record;
}

// What the store said of a call that failed, as the rest of a sentence.
std::u16string lastErrorText() {
  const DWORD error = GetLastError();
  WCHAR text[256] = {};
  if (FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0, text, 256, nullptr) == 0)
    return orv::base::wstrPrintf(u"error %u", static_cast<unsigned>(error));
  std::u16string said = text;
  while (!said.empty() && said.back() == u'.') said.pop_back();
  if (!said.empty() && said[0] >= u'A' && said[0] <= u'Z') said[0] = static_cast<char16_t>(said[0] + 32);
  return said;
}

// Whether a box of this run has said that the score file could not be taken.
bool g_scoreFileTold = false;

// The damaged score file moved to the first free one of its aside names (never over one: the move makes
// its target exclusively), said on standard error; false with why in *said when none could take it.
bool keepDamagedScoresAside(const std::u16string& damage, std::u16string* said) {
  const std::u16string folder = guiFolder();
  const std::u16string path = folder + kScoreFile;
  for (int n = 1; n <= kMostBadScoreFiles; ++n) {
    const std::u16string name = n == 1 ? std::u16string(kBadScoreFile)
                                       : std::u16string(kBadScoreFile) + u"-" + ascii(std::to_string(n).c_str());
    if (MoveFile(path.c_str(), (folder + name).c_str())) {
      std::fprintf(stderr, "velodrift: %s; it is kept as \"%s\" and a new score file begun\n",
                   orv::base::shownText(damage).c_str(), orv::base::wideToUtf8(name).c_str());
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      *said = damage + u", and it cannot be kept aside as \"" + name + u"\": " + lastErrorText();
      return false;
    }
  }
  *said = damage + u", and it cannot be kept aside: \"" + std::u16string(kBadScoreFile) + u"\" to \"" +
          std::u16string(kBadScoreFile) + u"-" + ascii(std::to_string(kMostBadScoreFiles).c_str()) +
          u"\" are all taken";
  return false;
}

}  // namespace

ScoreRecord::ScoreRecord(LPCWSTR track_, LPCWSTR racer_, LPCWSTR vehicle_, LPCWSTR date_, float time_, int speed_)
    : track(cleanCopy(track_)), racer(cleanCopy(racer_)), vehicle(cleanCopy(vehicle_)), time(time_), speed(speed_) {
  LPWSTR d = cleanCopy(date_);
  orv::base::wstrCopyN(date, 12, d, 11);
  freeString(d);
}

ScoreRecord::~ScoreRecord() {
  freeString(track);
  freeString(racer);
  freeString(vehicle);
}

void freeScores(PtrVector* list) {
  for (int i = 0; i < list->count(); ++i) delete static_cast<ScoreRecord*>(list->at(i));
  list->clear();
}

std::u16string scoreLine(int key, const ScoreRecord& r) {
  char time[64];
  std::snprintf(time, sizeof time, "%8.3f", static_cast<double>(r.time));
  return ascii(std::to_string(key).c_str()) + u" = track:" + r.track + u", racer:" + r.racer + u", vehicle:" +
         r.vehicle + u", date:" + r.date + u", time:" + ascii(time) + u", speed:" +
         ascii(std::to_string(r.speed).c_str());
}

std::u16string plainText(LPCWSTR text) {
  std::u16string s = text ? text : u"";
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u',' || c == u':' || c == u'{' || c == u'}' || c < 0x20 || c == 0x7F) s[i] = u' ';
    if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'/') s[i] = s[i + 1] = u' ';
  }
  return s;
}

std::u16string todaysDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return ascii(text);
}

bool GameFrame::loadScores(PtrVector* list, ScoreRecord** newest, bool* refused, std::u16string* why) {
  *newest = nullptr;
  Properties file;
  if (!file.load(guiFolder(), kScoreFile)) {
    // A missing file is an empty list; one that is there and cannot be taken is reported.
    if (file.lastFailure() == Properties::Failure::Absent) return true;
    if (refused) *refused = file.lastFailure() != Properties::Failure::Damaged;
    if (why) *why = file.lastError();
    return false;
  }
  const int entries = file.size();
  for (int i = 0; i < entries; ++i) {
    std::u16string key = ascii(std::to_string(i).c_str());
    if (file.getString(key.c_str())) list->add(recordFrom(file, key.c_str()));
  }
  if (file.getString(u"-1")) *newest = recordFrom(file, u"-1");
  return true;
}

void GameFrame::addScore(ScoreRecord* record) {
  PtrVector list;
  ScoreRecord* oldNewest = nullptr;
  bool refused = false;
  std::u16string why;
  if (!loadScores(&list, &oldNewest, &refused, &why)) {
    // A file refused (no access, no descriptor left) may hold every score: it stays as it is. A damaged
    // one is kept aside, not lost, before the new file takes its place.
    std::u16string aside;
    if (refused || !keepDamagedScoresAside(why, &aside)) {
      const std::u16string text = refused ? why : aside;
      MessageBox(nullptr, (u"The race's score could not be saved: " + text + u"; the file is unchanged.").c_str(),
                 u"Velodrift", MB_OK | MB_ICONSTOP);
      g_scoreFileTold = true;
      freeScores(&list);
      delete oldNewest;
      delete record;
      return;
    }
  }
  delete oldNewest;
  list.add(record);
  // The track's records take its places in ascending time; ties keep their order; other tracks stay.
  std::vector<int> places;
  std::vector<ScoreRecord*> ofTrack;
  for (int i = 0; i < list.count(); ++i) {
    auto* r = static_cast<ScoreRecord*>(list.at(i));
    if (orv::base::wstrCmp(r->track, record->track) != 0) continue;
    places.push_back(i);
    ofTrack.push_back(r);
  }
  std::stable_sort(ofTrack.begin(), ofTrack.end(),
                   [](const ScoreRecord* a, const ScoreRecord* b) { return a->time < b->time; });
  for (size_t k = 0; k < places.size(); ++k) list.data()[places[k]] = ofTrack[k];
  // The slowest go, from the end; the newest is kept as the newest even when it went from the list.
  int excess = static_cast<int>(places.size()) - kKeptPerTrack;
  bool recordKept = true;
  for (int i = list.count() - 1; i >= 0 && excess > 0; --i) {
    auto* r = static_cast<ScoreRecord*>(list.at(i));
    if (orv::base::wstrCmp(r->track, record->track) != 0) continue;
    list.removeAt(i);
    if (r == record) recordKept = false;
    else delete r;
    --excess;
  }
  // A score file that cannot be written (a full or read-only device) keeps the old one: said, as the
  // race's result is then not on the scoreboard (on a root the start found taking no file, the first
  // time alone).
  why.clear();
  if (!saveScores(&list, record, &why) && orv::base::boxForFailedSave())
    MessageBox(nullptr, (u"The race's score could not be saved: " + why + u".").c_str(), u"Velodrift",
               MB_OK | MB_ICONSTOP);
  freeScores(&list);
  if (!recordKept) delete record;
}

void GameFrame::sayScoresUnreadable(const std::u16string& why) {
  if (std::exchange(g_scoreFileTold, true)) return;
  MessageBox(getHandle(),
             orv::base::wstrPrintf(u"The scores \"%s\" cannot be read: %s. The scoreboard shows none of them.",
                                   kScoreFile, why.c_str())
                 .c_str(),
             u"Velodrift", MB_OK | MB_ICONEXCLAMATION);
}

bool GameFrame::saveScores(PtrVector* list, ScoreRecord* newest, std::u16string* why) {
  Properties file;
  file.setFile(guiFolder(), kScoreFile);
  for (int i = -1; i < list->count(); ++i) {
    ScoreRecord* r = i < 0 ? newest : static_cast<ScoreRecord*>(list->at(i));
    if (!r) continue;
    std::u16string line = scoreLine(i, *r);
    std::vector<char16_t> text(line.begin(), line.end());
    text.push_back(0);
    LPWSTR key = nullptr;
    LPWSTR value = nullptr;
    splitKeyValue(text.data(), u'=', &key, &value);
    if (!key || !value) {
      freeString(key);
      freeString(value);
      continue;
    }
    freeString(file.put(key, value));
  }
  if (file.save()) return true;
  if (why) *why = file.lastError();
  return false;
}

}  // namespace velodrift::game
