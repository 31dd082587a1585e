// Reading the "ARG:" argument of a relaunched instance.
#include "velodrift/game/arguments.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "compat/base/wtext.h"

namespace velodrift::game {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

void skipBlanks(LPCWSTR* at) {
  while (isBlank(**at)) ++*at;
}

// The last field, a name: the rest of the argument, blanks inside it kept (a rider "Ann Lee", a track
// "Sand Hills"), at most `limit` characters, without the blanks around it.
std::u16string readRest(LPCWSTR at, int limit) {
  skipBlanks(&at);
  std::u16string rest;
  for (; *at && static_cast<int>(rest.size()) < limit; ++at) rest += *at;
  while (!rest.empty() && isBlank(rest.back())) rest.pop_back();
  return rest;
}

bool expect(LPCWSTR* at, char16_t c) {
  if (**at != c) return false;
  ++*at;
  return true;
}

// A "%f" field of at most 32 characters (no infinities or NaN).
bool readFloat(LPCWSTR* at, float* value) {
  skipBlanks(at);
  std::string text;
  LPCWSTR p = *at;
  while (*p && text.size() < 32 && orv::base::wstrChr(u"0123456789+-.eE", *p)) text += static_cast<char>(*p++);
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(static_cast<float>(v))) return false;
  *at += end - text.c_str();
  *value = static_cast<float>(v);
  return true;
}

bool contains(LPCWSTR text, LPCWSTR part) { return orv::base::wstrStr(text, part) != nullptr; }

// A page name the GUI folder can hold: no folder step, drive, parent step or control character.
bool isPlainName(const std::u16string& name) {
  if (name.empty() || name.find(u"..") != std::u16string::npos) return false;
  for (char16_t c : name)
    if (c < 0x20 || c == u'\\' || c == u'/' || c == u':') return false;
  return true;
}

}  // namespace

bool readNumber(LPCWSTR* at, int* value) {
  LPCWSTR p = *at;
  skipBlanks(&p);
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  int digits = 0;
  long long v = 0;
  while (*p >= u'0' && *p <= u'9') {
    if (++digits > 9) return false;
    v = v * 10 + (*p++ - u'0');
  }
  if (digits == 0) return false;
  *value = static_cast<int>(negative ? -v : v);
  *at = p;
  return true;
}

GameArgument parseArgument(LPCWSTR argument) {
  GameArgument a;
  if (!argument || !argument[0]) return a;
  LPCWSTR fields = orv::base::wstrChr(argument, u'/');
  if (contains(argument, u"goNow") || contains(argument, u"exerciseNow")) {
    a.exercise = contains(argument, u"exerciseNow");
    a.request = Request::Intro;
    if (!fields) return a;
    LPCWSTR at = fields + 1;
    int kind, vehicle, track, music;
    if (!readNumber(&at, &kind) || !expect(&at, u',') || !readNumber(&at, &vehicle) || !expect(&at, u',') ||
        !readNumber(&at, &track) || !expect(&at, u',') || !readNumber(&at, &music) || !expect(&at, u','))
      return a;
    if (kind != 0 && kind != 1) return a;
    a.request = Request::Race;
    a.kind = kind;
    a.vehicle = vehicle;
    a.track = track;
    a.music = music != 0 ? 1 : 0;
    a.name = readRest(at, kMaxPlayerName);
    return a;
  }
  if (contains(argument, u"scoreboard")) {
    a.request = Request::Scoreboard;
    if (!fields) return a;
    LPCWSTR at = fields + 1;
    float fps;
    if (!readFloat(&at, &fps) || !expect(&at, u',')) return a;
    a.fps = fps;
    a.scoreTrack = readRest(at, kMaxTrackName);
    return a;
  }
  a.page = argument;
  a.request = isPlainName(a.page) ? Request::Page : Request::Cover;
  if (a.request == Request::Cover) a.page.clear();
  return a;
}

}  // namespace velodrift::game
