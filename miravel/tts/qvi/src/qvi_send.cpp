// Keeping the server layer's values in step with the client's: the parameter send, the manual queue
// with its snapshots, and the scan that follows the annotations of a client's text.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "miravel/tts/config/version.h"
#include "miravel/tts/qvi/trace_hook.h"
#include "qvi_instance.h"

namespace miravel::tts {

// Brings the server layer up to date with the client's values before a text goes to it, and works
// off the queue of manual mode. Values are compared with a record of what was last sent, and the
// differences go out unless a resend is forced. A queued element carries a snapshot of parameters
// and voice that is sent ahead of it, so later changes don't touch it. Annotations inside a text
// change values too, so scanAnnotations() follows them into the same records before the text is
// handed over.
int sendChangedParameters(QviInstance& h, const std::int32_t* q, bool forced) {
  std::int32_t* s = h.sent;
  const std::int32_t* p = h.params;
  bool formatChanged = forced || q[kQviSampleRate] != s[kQviSampleRate];
  for (int id = 13; id <= 16; ++id) formatChanged = formatChanged || q[id] != s[id];
  if (formatChanged) {
    // A format that cannot be set now is tried again with the next send.
    if (h.outputMode == kQviToDevice) {
      if (setOutputToDevice(h, p[kQviSampleRate], p[13], p[14], p[15], p[16])) {
        for (int id = 13; id <= 16; ++id) s[id] = q[id];
        s[kQviSampleRate] = q[kQviSampleRate];
      }
    } else if (h.outputMode == kQviToSamples) {
      if (setOutputToSampleCallback(h, q[kQviSampleRate])) s[kQviSampleRate] = q[kQviSampleRate];
    }
  }
  // qviNewEx() fills the sent record with defaults that were not passed to the server, so a
  // comparison would miss them. These six go out once regardless, and a refusal is recorded
  // without ending the send.
  if (h.firstSend) {
    const int pairs[6][2] = {{kQviTsLevel, 0}, {kQviDaOff, 3},   {kQviMouthEvents, 4},
                             {kQviTyMode, 1},  {kQviPpMode, 13}, {kQviExtraEvents, 14}};
    for (const auto& pair : pairs) recordServerAnswer(h, qviSetParam2(h.server, 0, pair[1], p[pair[0]]));
    h.firstSend = false;
  }
  // The record changes once the server has accepted the value, so a refused one still differs and
  // is tried with the next send. A value that needs no sending answers true to keep the chain
  // going.
  auto send = [&](int publicId, int serverId, bool when) {
    if (!when) return true;
    if (recordServerAnswer(h, qviSetParam2(h.server, 0, serverId, q[publicId])) != 0) return false;
    s[publicId] = q[publicId];
    return true;
  };
  const bool languageDiffers = q[kQviLanguageWord] != s[kQviLanguageWord];
  // Must be worked out before the chain, whose first step overwrites the recorded language word. A
  // new major number makes the extra events go out again even if unchanged.
  const bool majorChanged = ((q[kQviLanguageWord] >> 16) & 0xFF) != ((s[kQviLanguageWord] >> 16) & 0xFF);
  const bool ok =
      send(kQviLanguageWord, ParameterSet::kLanguageWord, forced || languageDiffers) &&
      send(kQviTsLevel, 0, forced || q[kQviTsLevel] != s[kQviTsLevel]) &&
      send(kQviDaOff, 3, forced || q[kQviDaOff] != s[kQviDaOff]) &&
      send(kQviPpMode, 13, forced || q[kQviPpMode] != s[kQviPpMode]) &&
      send(kQviMouthEvents, ParameterSet::kPhonemeEvents, forced || q[kQviMouthEvents] != s[kQviMouthEvents]) &&
      send(kQviLanguageWord, ParameterSet::kLanguageWord, forced) &&
      send(kQviTyMode, 1, forced || q[kQviTyMode] != s[kQviTyMode]) &&
      send(kQviExtraEvents, 14, forced || majorChanged || q[kQviExtraEvents] != s[kQviExtraEvents]);
  return ok ? 1 : 0;
}

int activeVoice(QviInstance& h, const VoicePreset& w, bool forced) {
  for (int k = 0; k < kVoiceParamCount; ++k) {
    // Voice parameter k is server word 5 + k. Since the record below changes even on a refusal, a
    // refused value isn't sent again until it changes or a resend is forced.
    if (!forced && w.params[k] == h.sentVoice.params[k]) continue;
    const int answer = recordServerAnswer(h, qviSetParam2(h.server, 1, 5 + k, w.params[k]));
    h.sentVoice.params[k] = w.params[k];  // whatever the answer
    if (answer != 0) return 0;
  }
  return 1;
}

namespace {

// Sends Q and W, forced (and the flag cleared when both succeed) after a stop.
int sendSnapshot(QviInstance& h, const std::int32_t* q, const VoicePreset& w) {
  const bool forced = h.forceResend;
  if (!sendChangedParameters(h, q, forced) || !activeVoice(h, w, forced)) {
    traceHook(forced ? "RETURN ERROR sendParameters: sendChangedParameters or activeVoice failed"
                     : "RETURN ERROR sendParameters: SendChangedParameters or activeVoice failed");
    return 0;
  }
  // Cleared after both parts succeeded; a forced send that broke off halfway is forced again next
  // time.
  if (forced) h.forceResend = false;
  return 1;
}

void freeElement(ManualQueueElement* e) {
  delete[] e->text;
  delete e;
}

}  // namespace

int sendParameters(QviInstance& h) { return sendSnapshot(h, h.params, h.voice); }

// The queue owns the new element and its text copy; the pointer returned is for the caller to
// test. Null means memory ran out and nothing was queued.
ManualQueueElement* createTextElement(QviInstance& h, const char* text, std::uint32_t length, std::int32_t annotated) {
  auto* e = new (std::nothrow) ManualQueueElement();
  if (!e) return nullptr;
  e->text = new (std::nothrow) char[length + 1];
  if (!e->text) {
    delete e;
    return nullptr;
  }
  std::memcpy(e->text, text, length);
  e->text[length] = '\0';
  e->kind = 0;
  // The snapshot is taken before the scan below changes the client's values.
  std::memcpy(e->params, h.params, sizeof e->params);
  e->voice = h.voice;
  // Later texts start from what this one's annotations leave; its snapshot keeps the state before.
  if (annotated == 1) scanAnnotations(h.voice, h.params, nullptr, nullptr, e->params[kQviConvertedUnits], e->text);
  if (h.tail) h.tail->next = e;
  else h.head = e;
  h.tail = e;
  return e;
}

void freeManualQueue(QviInstance& h) {
  for (ManualQueueElement* e = h.head; e;) {
    ManualQueueElement* next = e->next;
    freeElement(e);
    e = next;
  }
  h.head = h.tail = nullptr;
}

// Sends the queued elements in order while the server is blocked, each after its own snapshot. An
// empty queue succeeds without touching the server; if the block is refused the whole queue is
// dropped.
int processManualQueue(QviInstance& h) {
  if (!h.head) return 1;
  if (recordServerAnswer(h, qviBlock2(h.server)) != 0) {
    freeManualQueue(h);
    return 0;
  }
  int result = 1;
  while (h.head) {
    ManualQueueElement* e = h.head;
    bool ok = sendSnapshot(h, e->params, e->voice) != 0;
    if (ok && e->kind == 0) {
      const bool annotated = e->params[kQviAnnotatedInput] == 1;
      // The server will obey the annotations in this text, so the sent records follow them and the
      // next snapshot is compared with what really holds. createTextElement() has already scanned
      // the text with the client's units, hence 0 here.
      if (annotated) scanAnnotations(h.sentVoice, h.sent, nullptr, nullptr, 0, e->text);
      const int answer = recordServerAnswer(
          h, qviAddText2(h.server, e->text, static_cast<std::uint32_t>(std::strlen(e->text)), 0, annotated ? 1 : 0, 0));
      ok = answer == 0 || answer == kServerNoLanguage;
    } else if (ok) {
      ok = recordServerAnswer(h, qviInsertIndex2(h.server, e->indexValue)) == 0;
    }
    if (!ok) {
      freeManualQueue(h);  // the failing element and every later one are lost
      result = 0;
      break;
    }
    // The head moves on before the element is freed, so a later failure can't free it a second
    // time.
    h.head = e->next;
    freeElement(e);
  }
  // The tail still points at a freed element after the loop. The unblock that follows is reached
  // after success and failure alike.
  h.head = h.tail = nullptr;
  recordServerAnswer(h, qviUnBlock2(h.server));
  return result;
}

namespace {

// Reads an integer as "%i%n" does at TEXT: true with N and the characters used.
bool readInteger(const char* text, std::int32_t& n, int& used) {
  int value = 0;
  used = 0;
  // With %i the prefix sets the base: "010" reads as 8 with 3 characters used, "0x10" as 16 with
  // 4. Leading blanks are skipped and counted as used.
  if (std::sscanf(text, "%i%n", &value, &used) != 1) return false;
  n = value;
  return true;
}

int digitsOf(std::int32_t m) { return static_cast<int>(std::to_string(m).size()); }

}  // namespace

void scanAnnotations(VoicePreset& v, std::int32_t* q, VoicePreset* u, std::int32_t* r, std::int32_t units, char* text) {
  auto storeQ = [&](int id, std::int32_t value) {
    q[id] = value;
    if (r) r[id] = value;
  };
  auto storeV = [&](int k, std::int32_t value) {
    v.params[k] = value;
    if (u) u->params[k] = value;
  };
  auto inRange = [](const ParamRange& range, std::int32_t n) { return n >= range.min && n <= range.max; };
  for (char* at = std::strchr(text, '`'); at; at = std::strchr(at, '`')) {
    char* p = at + 1;
    std::int32_t n = 0;
    int used = 0;
    // Already past the accent, so a continue below can't find the same one again.
    at = p;
    auto code = [&](const char* c) { return std::strncmp(p, c, 2) == 0; };
    if (code("da") || code("pp") || code("ts") || code("ty")) {
      if (!readInteger(p + 2, n, used)) continue;
      at = p + 2 + used;
      // The number is stored as it stands in the inverted word: da1 stores 1, which qviGetParam()
      // reports as 0.
      if (code("da") && inRange({0, 1}, n)) storeQ(kQviDaOff, n);
      if (code("pp") && inRange({0, 1}, n)) storeQ(kQviPpMode, n);
      if (code("ts") && inRange(kPublicParamRanges[kQviTsLevel], n)) storeQ(kQviTsLevel, n);
      if (code("ty") && inRange(kPublicParamRanges[kQviTyMode], n)) storeQ(kQviTyMode, n);
    } else if (*p == 'l') {
      std::uint8_t a = 0, b = 0, c = 0;
      const std::size_t usedChars = readVersionTriple(p + 1, a, b, c);
      at = p + 1 + usedChars;
      if (usedChars > 0 && a >= 1 && a <= 10 && b <= 1) {
        const VoiceSlot* slot = voiceTable().slot(a, b);
        // Major 1, minor 1 and third number 0 give 65537. A language without a configured slot
        // leaves the word alone.
        if (slot && slot->configured) storeQ(kQviLanguageWord, a * 65536 + c * 256 + b);
      }
    } else if (code("vg") || code("vh") || code("vf") || code("vr") || code("vy")) {
      if (!readInteger(p + 2, n, used)) continue;
      at = p + 2 + used;
      const int k = code("vg") ? 0 : code("vh") ? 1 : code("vf") ? 3 : code("vr") ? 4 : 5;
      const ParamRange& range = kVoiceParamRanges[k];
      // vg outside its range is ignored. The others are ignored below their minimum but held to
      // the maximum above it.
      if (k == 0) {
        if (inRange(range, n)) storeV(0, n);
      } else if (n >= range.min) {
        storeV(k, n > range.max ? range.max : n);
      }
    } else if (code("vb") || code("vs") || code("vv")) {
      char* number = p + 2;
      if (!readInteger(number, n, used)) continue;
      at = number + used;
      if (n < 0) continue;
      const int k = code("vb") ? 2 : code("vs") ? 6 : 7;
      std::int32_t m = findParamValue(units, k, n, 0, 250);
      if (m > kVoiceParamRanges[k].max) m = kVoiceParamRanges[k].max;
      // The new number may not be longer than the old, so the text never grows in its buffer: 120
      // in place of a two-digit number becomes 99.
      if (digitsOf(m) > used) m = std::stoi(std::string(static_cast<std::size_t>(used), '9'));
      storeV(k, m);
      // Write m over the number; a shorter m shortens the text.
      const std::string written = std::to_string(m);
      const char* rest = number + used;
      // Source and target overlap, hence memmove; the extra byte carries the terminator along.
      std::memmove(number + written.size(), rest, std::strlen(rest) + 1);
      std::memcpy(number, written.data(), written.size());
      at = number + written.size();
    } else if (*p == 'v') {
      if (!readInteger(p + 1, n, used)) continue;
      at = p + 1 + used;
      // The language is read from Q, so a language annotation earlier in the same text decides
      // which presets count. A defined preset replaces the whole voice, including values set by
      // annotations before it.
      const auto word = static_cast<std::uint32_t>(q[kQviLanguageWord]);
      const VoiceSlot* slot = voiceTable().slot((word >> 16) & 0xFF, word & 0xFF);
      if (n >= 1 && n <= 8 && slot && slot->presets[n - 1].defined) {
        v = slot->presets[n - 1];
        if (u) *u = v;
      }
    }
  }
}

}  // namespace miravel::tts
