/*
 * Turns rule values and stream tokens into text for logical files, and reads typed words back into
 * token records. On the way out, writeValueText and printSpanTokens get a field's text from
 * tokenFieldText, pass it through decoded and hand it to lfileWrite. On the way in, readTokenValue
 * takes a word from readTokenWord, which uses readEscape, looks it up as a key of the stream and
 * fills the record. The functions named after logical files wrap these two paths and release the
 * cell once it has been used, which clears its field selection.
 */
#include "miravel/tts/runtime/tokentext.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "miravel/tts/runtime/lfile.h"
#include "miravel/tts/runtime/strbuf.h"

namespace miravel::tts {
using namespace detail;

namespace {

// Only text that begins with a backslash is unescaped. This happens in place, so the string is
// then cut to the returned length; a negative result gives an empty string.
std::string decoded(std::string text) {
  if (!text.empty() && text[0] == '\\') {
    int n = unescapeString(text.data(), 0, 0);
    text.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

std::string tokenFieldText(const RuleRuntime& rt, const std::uint8_t* record, int s, int field) {
  const StreamDesc& sd = rt.stream(s);
  const FieldDesc& f = sd.fields[field];
  std::int32_t v = fieldGet(sd, field, record);
  std::string text;
  if (f.kind == kKindEnum8 || f.kind == kKindEnum16) {
    // An enum value outside the name table, or a field without names, is written as its number, so
    // a bad value still shows up in the output.
    text = (f.valueNames && v >= 0 && v < f.valueCount) ? f.valueNames[v] : std::to_string(v);
  } else {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(v));
    text = buf;
  }
  // The comparison is on the finished text, so any enum value whose name is "undefined" comes out
  // as three dashes.
  return text == "undefined" ? "---" : text;
}

// A mark is written as its token index, or NULL when markNode finds no node. Other negative kinds,
// and records with no field selected, write nothing. For a record cell, kind is the stream number,
// which is why it is passed on as the stream.
void writeValueText(RuleRuntime& rt, int index, RuleValue& cell) {
  std::string text;
  switch (cell.kind) {
    case kKindPosition: {
      SyncNode* n = markNode(rt, static_cast<MarkCell&>(cell));
      text = n ? std::to_string(chartTokenIndex(rt, n)) : "NULL";
      break;
    }
    case kKindShort: text = std::to_string(static_cast<ShortCell&>(cell).value); break;
    case kKindLong: text = std::to_string(static_cast<LongCell&>(cell).value); break;
    default: {
      if (cell.kind < 0) return;
      auto& r = static_cast<RecordCell&>(cell);
      if (r.field < 0) return;
      text = tokenFieldText(rt, r.rec, r.kind, r.field);
      break;
    }
  }
  lfileWrite(rt, index, decoded(text).c_str(), true);
}

// Follows the forward links of stream s from one sync node to the next and writes a field of each
// token between them. The walk ends at the target node, at the chart end or at a missing link, so
// a target that is not on this path does not make it run on.
void printSpanTokens(RuleRuntime& rt, int index, SyncNode* from, SyncNode* to, int s, int field,
                     const char* separator) {
  if (!from || from == rt.work->chartEnd) return;
  for (SyncNode* n = from; n && n != to && n != rt.work->chartEnd;) {
    ChartNode* link = n->fwd[s];
    if (!link) break;
    // A link can lead straight to another sync node with no token between; then there is nothing
    // to write and the walk just moves on.
    if (!link->isSync) {
      std::string text = decoded(tokenFieldText(rt, asToken(link)->record, s, field)) + separator;
      lfileWrite(rt, index, text.c_str(), false);
    }
    n = syncOf(link, true);
  }
  // Each token was followed by the separator, so the last one is blanked out on a terminal: for ",
  // " the tail is two backspaces and two spaces.
  std::size_t len = std::strlen(separator);
  std::string tail = std::string(len, '\b') + std::string(len, ' ');
  lfileWrite(rt, index, tail.c_str(), true);
}

// Expects the backslash to have been read already. Octal and hex escapes take digits until another
// character comes, put that one back and keep the low 8 bits: 101 in octal gives 1, 8, 65, which
// is 'A'. A character with no special meaning stands for itself, which is how a quote or backslash
// gets into a word.
int readEscape(RuleRuntime& rt, int index) {
  int c = lfileGetChar(rt, index);
  auto digitValue = [](int ch, int base) {
    if (ch >= '0' && ch <= '9' && ch - '0' < base) return ch - '0';
    if (base == 16 && std::isxdigit(ch)) return std::tolower(ch) - 'a' + 10;
    return -1;
  };
  if (c >= '0' && c <= '7') {
    int v = c - '0';
    for (;;) {
      int d = lfileGetChar(rt, index);
      if (digitValue(d, 8) < 0) {
        if (d >= 0) lfileUngetChar(rt, index);
        return v & 0xff;
      }
      v = v * 8 + digitValue(d, 8);
    }
  }
  if (c == 'x' || c == 'X') {
    int v = 0;
    for (;;) {
      int d = lfileGetChar(rt, index);
      if (digitValue(d, 16) < 0) {
        if (d >= 0) lfileUngetChar(rt, index);
        return v & 0xff;
      }
      v = v * 16 + digitValue(d, 16);
    }
  }
  switch (c) {
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return c;
  }
}

// Returns 0 for end of input or misplaced quotes, 10 for an empty line, and otherwise the
// character that ended the word. A text stream without a numeric key yields one character per call
// unless quoted; other streams read up to a space, a newline or the closing quote.
int readTokenWord(RuleRuntime& rt, int s, int index, std::string& out) {
  const StreamDesc& sd = rt.stream(s);
  bool text = sd.textStream;
  bool numericKey = sd.fields[0].kind == kKindShort || sd.fields[0].kind == kKindLong;
  bool quoted = false;
  out.clear();
  int last = 0;
  for (;;) {
    int c = lfileGetChar(rt, index);
    if (c == -1 || c == 0) return 0;
    bool escaped = false;
    if (c == '\\') {
      c = readEscape(rt, index);
      escaped = true;
    }
    if (!escaped && c == '\n') {
      if (!quoted) {
        if (out.empty()) return 10;
        // The newline goes back so that the next read sees it; readTokenValue then consumes it
        // after the word.
        lfileUngetChar(rt, index);
        return last;
      }
      if (!text) return 0;
      // In a text stream, an opening quote with no partner on its line counts as the quote
      // character itself, replacing whatever was gathered after it.
      out.assign(1, sd.openQuote);
      return sd.openQuote;
    }
    if (!escaped && !quoted && c == static_cast<unsigned char>(sd.openQuote)) {
      quoted = true;
      continue;
    }
    // The closing quote must be tested before the opening one: where a stream uses the same mark
    // for both, the second mark ends the word instead of being refused.
    if (!escaped && quoted && c == static_cast<unsigned char>(sd.closeQuote)) return c;
    if (!escaped && quoted && c == static_cast<unsigned char>(sd.openQuote)) return 0;
    if (!escaped && !quoted && c == static_cast<unsigned char>(sd.closeQuote)) return 0;
    if (!escaped && !quoted && c == ' ' && !text) {
      if (out.empty()) continue;
      return 32;
    }
    out.push_back(static_cast<char>(c));
    last = c;
    if (!quoted && text && !numericKey) return last;
  }
}

int isIntegerText(const std::string& t) {
  if (t.empty()) return 0;
  std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  for (; i < t.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return 0;
  return 1;
}

// Stops adding once fewer than 9 characters of size are left. The longest piece is 6 characters,
// so the result stays below size: with 75, the last piece is added at length 66 at most, giving
// 72.
std::string escapeForDisplay(const std::string& text, std::size_t size) {
  std::string out;
  static const char kLetters[] = "abtnvfr";
  for (unsigned char c : text) {
    if (out.size() + 8 >= size) break;
    if (c >= 32 && c <= 126) {
      out.push_back(static_cast<char>(c));
    } else if (c >= 7 && c <= 13) {
      out += "'\\";
      // kLetters follows the codes 7 to 13 in order; a tab, code 9, picks index 2, the 't'.
      out.push_back(kLetters[c - 7]);
      out += "'";
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "'\\x%2x'", c);
      out += buf;
    }
  }
  return out;
}

int ruleReportError(RuleRuntime& rt, int index, const char* context, const std::string& message) {
  int to = index == kLfileCmdin ? kLfileCmdout : kLfilePgmout;
  logioPrintf(rt, to, false, "Error: %s: ", context);
  logioPrintf(rt, to, true, "%s", message.c_str());
  return 0;
}

// Returns 0 when the record was filled and 1 on failure. The cell must be a record cell, its kind
// being a stream number; mark and plain number cells are refused. Empty lines are skipped until a
// word comes, input fails or a stop is requested.
int readTokenValue(RuleRuntime& rt, int index, RuleValue& cell) {
  int s = cell.kind;
  if (s < 0 || s >= rt.streamCount) return 1;
  const StreamDesc& sd = rt.stream(s);
  std::string word;
  int r;
  for (;;) {
    r = readTokenWord(rt, s, index, word);
    if (r == 0 || ruleIsStopRequested(rt)) return 1;
    if (r == 10) continue;
    break;
  }
  std::int32_t key = 0;
  bool ok;
  std::int16_t kind = sd.fields[0].kind;
  if (kind == kKindShort || kind == kKindLong) {
    ok = isIntegerText(word) != 0;
    if (ok) key = static_cast<std::int32_t>(std::strtol(word.c_str(), nullptr, 10));
  } else {
    key = findValueName(sd.fields[0], word);
    ok = key >= 0;
  }
  if (!ok) {
    ruleReportError(rt, index, "QUILIO",
                    "\"" + escapeForDisplay(word, 75) + "\" is not a token name in stream \"" + sd.name + "\"");
    return 1;
  }
  chartInitTokenData(rt, s, static_cast<RecordCell&>(cell).rec, key);
  if (r != 10) {
    // Takes the newline that ended the word, so the next read does not meet it as an empty line.
    // Any other character belongs to the next word and is put back.
    int c = lfileGetChar(rt, index);
    if (c != '\n' && c >= 0) lfileUngetChar(rt, index);
  }
  return 0;
}

void openLogicalFileForInput(RuleRuntime& rt, int n) {
  LogicalFile* e = lfileEntry(rt, n);
  if (!e || !lfileOpen(rt, e->name, 0)) ruleAbort(rt);
}

void openLogicalFileForOutput(RuleRuntime& rt, int n) {
  LogicalFile* e = lfileEntry(rt, n);
  if (!e || !lfileOpen(rt, e->name, 1)) ruleAbort(rt);
}

int readValueFromLogicalFile(RuleRuntime& rt, int n, RuleValue& v) {
  int r = readTokenValue(rt, n, v);
  ruleReleaseValue(rt, v);
  return r;
}

void writeToLogicalFile(RuleRuntime& rt, int n, const char* text) { lfileWrite(rt, n, text, true); }

// The release must come last, since writeValueText needs the field selection that it clears.
void writeValueToLogicalFile(RuleRuntime& rt, int n, RuleValue& v) {
  writeValueText(rt, n, v);
  ruleReleaseValue(rt, v);
}

void writeSpanToLogicalFile(RuleRuntime& rt, int n, int s, int f, const char* separator) {
  // The span has to be resolved before its two marks are turned into nodes; a span that cannot be
  // resolved aborts the rule.
  if (!resolveSpan(rt)) ruleAbort(rt);
  printSpanTokens(rt, n, spanMarkNode(rt, rt.spanStart), spanMarkNode(rt, rt.spanEnd), s, f, separator);
}

}  // namespace miravel::tts
