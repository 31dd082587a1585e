// Image header checks and the registered-vocabulary table.
#include "image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "miravel/recognizer/layout.h"

using namespace miravel::recognizer::layout;

namespace {

// The tokens are read by position: header length, type, model and version come first, and the
// sixth gives the character set.
struct Header {
  std::vector<std::string> tokens;
};

// Splits the first min(100, imageSize) bytes, up to a NUL, into tokens at blanks and tabs.
bool readHeader(const void* image, std::uint32_t imageSize, Header& h) {
  if (!image) return false;
  const char* p = static_cast<const char*>(image);
  // The image need not hold a NUL, so the scan is bounded by the image size as well as the header
  // limit.
  std::size_t n = std::min<std::size_t>(kHeaderMaxChars, imageSize);
  std::size_t len = 0;
  while (len < n && p[len] != '\0') ++len;
  std::string text(p, len);
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) h.tokens.push_back(text.substr(i, j - i));
    i = j;
  }
  return true;
}

// Header length (token 1) as 0..100 and inside the image; -1 when it is not.
int headerLength(const Header& h, std::uint32_t imageSize) {
  if (h.tokens.empty()) return -1;
  const std::string& t = h.tokens[0];
  // At most three digits are accepted, which also keeps v far from overflow. "064" gives 64, while
  // "101" is refused below.
  if (t.empty() || t.size() > 3) return -1;
  int v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  if (v > 100 || static_cast<std::uint32_t>(v) > imageSize) return -1;
  return v;
}

// Matches by prefix, so an expected "RES" also accepts a longer token such as "RES1", while a
// token shorter than the expected type fails.
bool typeMatches(const std::string& token, const char* expected) {
  if (!expected) return false;
  std::size_t n = std::strlen(expected);
  return token.compare(0, n, expected) == 0 && token.size() >= n;
}

// Compares without regard to case for the letters A to Z only, so the result does not depend on
// the locale.
bool sameModel(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Ties a group of images to one model. A DATA or RES image stores its model name in *keptModel,
// and images of other types must then name the same model. *keptModel must be null or come from
// malloc, since it is released with free, and the caller owns the copy left there.
std::int32_t imp_check_image_header(const void* image, std::uint32_t imageSize, const char* expectedType,
                                    char** keptModel, const std::uint8_t** dataStart) {
  Header h;
  if (!readHeader(image, imageSize, h)) return IMP_BAD_HEADER;
  int len = headerLength(h, imageSize);
  if (len < 0 || h.tokens.size() < 2 || !typeMatches(h.tokens[1], expectedType)) return IMP_BAD_HEADER;
  const std::string& type = h.tokens[1];
  bool bearing = type == "DATA" || type.compare(0, 3, "RES") == 0;
  if (h.tokens.size() < 3) return IMP_BAD_HEADER;
  if (bearing) {
    if (keptModel) {
      // The pointer is cleared right after the free, so a failed malloc leaves null and not a
      // dangling pointer.
      std::free(*keptModel);
      *keptModel = nullptr;
      char* copy = static_cast<char*>(std::malloc(h.tokens[2].size() + 1));
      if (!copy) return IMP_NO_MEMORY;
      std::memcpy(copy, h.tokens[2].c_str(), h.tokens[2].size() + 1);
      *keptModel = copy;
    }
  } else {
    // Without a model kept from an earlier DATA or RES image there is nothing to compare with, so
    // the image is refused.
    if (!keptModel || !*keptModel) return IMP_BAD_HEADER;
    if (!sameModel(h.tokens[2], *keptModel)) return IMP_OTHER_MODEL;
  }
  if (h.tokens.size() < 4 || h.tokens[3] != kHeaderVersion) return IMP_BAD_VERSION;
  // The data begins at the length the header states itself, not where the last token ended.
  if (dataStart) *dataStart = static_cast<const std::uint8_t*>(image) + len;
  return 0;
}

// Makes the same length, type and version checks as imp_check_image_header but leaves the model
// alone, so it needs no kept name.
std::int32_t imp_get_image_charset(const void* image, std::uint32_t imageSize, const char* expectedType,
                                   std::uint32_t* strType) {
  Header h;
  if (!readHeader(image, imageSize, h)) return IMP_BAD_HEADER;
  if (headerLength(h, imageSize) < 0 || h.tokens.size() < 2 || !typeMatches(h.tokens[1], expectedType))
    return IMP_BAD_HEADER;
  if (h.tokens.size() < 4 || h.tokens[3] != kHeaderVersion) return IMP_BAD_VERSION;
  if (h.tokens.size() < 6) return IMP_BAD_HEADER;
  // Tokens are never empty, so the first character exists. A sixth token starting with U gives 1,
  // the value charSize treats as two bytes per character; M gives 2 and anything else 0.
  char c = h.tokens[5][0];
  if (strType) *strType = c == 'M' ? 2 : c == 'U' ? 1 : 0;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Registered-vocabulary table.

namespace {

// One vocabulary of a registered set. The pointers lead into the image data and nothing is copied,
// so that data must stay in place and unchanged until the set is unregistered.
struct VocabEntry {
  std::int32_t set = 0;
  std::int32_t vocabId = 0;
  const std::uint8_t* name = nullptr;
  std::uint32_t charset = 0;
  bool hasWords = false;
  // Stays 0 for a vocabulary without a word record, so every ordinary word index is then out of
  // range.
  std::uint32_t wordCount = 0;
  const std::uint8_t* offsets = nullptr;  // wordCount i32, or null
  const std::uint8_t* text = nullptr;
  std::uint32_t textSize = 0;
  const std::uint8_t* record = nullptr;
  const std::uint8_t* groups = nullptr;  // the record's homonym groups
  std::uint32_t groupCount = 0;
};

// Read and replaced only under impVocabGuard(). Changes are built in a second vector and swapped
// in, so a failed allocation leaves the table as it was.
std::vector<VocabEntry> gTable;
// Only the pointer is kept, so the caller's structure must outlive its use here.
const ImpVocabQueries* gQueries = nullptr;

// A bounded reader over one image's data.
struct Cursor {
  const std::uint8_t* base;
  std::uint64_t size;
  std::uint64_t pos;
  // Once false it stays false and later reads give 0, so a run of reads can be checked once at its
  // end.
  bool ok = true;
  std::uint32_t u32() {
    if (!ok || pos + 4 > size) {
      ok = false;
      return 0;
    }
    std::uint32_t v = rdU32(base + pos);
    pos += 4;
    return v;
  }
  // Skips `count` words; false (and not ok) when they run past the end.
  bool skipWords(std::uint64_t count) {
    // Dividing the remaining size avoids a multiplication that could overflow. It relies on pos
    // never passing size, which both methods keep true.
    if (!ok || count > (size - pos) / 4) return ok = false;
    pos += 4 * count;
    return true;
  }
};

// Which texts of one text block end inside it, found in one pass over the block: a text that starts at
// `off` ends there when a terminator lies at or after it, on a character boundary counted from `off`
// (every byte for 8-bit text, every other byte for UCS-2). So each of a block's many offsets is checked
// at once, however many of them point into one long text.
class Terminators {
 public:
  Terminators(const std::uint8_t* block, std::uint64_t size, std::uint32_t charset) : wide_(charset == 1) {
    const std::uint64_t cs = wide_ ? 2 : 1;
    // Wide text is tried at every byte, not every second one, because texts may start at odd
    // offsets; last_ keeps the two alignments apart.
    for (std::uint64_t i = 0; i + cs <= size; ++i)
      if (block[i] == 0 && (!wide_ || block[i + 1] == 0)) last_[wide_ ? i % 2 : 0] = i + 1;
  }
  // In the 8-bit block "ab", NUL, "c" the last terminator is at 2, so last_[0] is 3. Offset 1
  // passes, while offset 3 fails because "c" has no end.
  bool endsAfter(std::uint64_t off) const { return off < last_[wide_ ? off % 2 : 0]; }

 private:
  bool wide_;
  std::uint64_t last_[2] = {0, 0};  // 1 + the last terminator's place, per parity for UCS-2; 0: none
};

std::uint32_t charSize(std::uint32_t charset) { return charset == 1 ? 2 : 1; }

// Byte length of a terminated text (terminator not counted).
std::uint32_t textBytes(const std::uint8_t* p, std::uint32_t charset) {
  // The loop has no bound of its own and relies on imp_register_set having checked that the text
  // ends inside its block. The UCS-2 text "hi" gives 4.
  std::uint32_t cs = charSize(charset), n = 0;
  while (!(p[n] == 0 && (cs == 1 || p[n + 1] == 0))) n += cs;
  return n;
}

}  // namespace

// The mutex is recursive because imp_get_phrase calls imp_charset while holding it, and a query
// callback may enter these functions again on the same thread. The local static is built on first
// use, so it is ready even during static initialization.
std::recursive_mutex& impVocabGuard() {
  static std::recursive_mutex guard;
  return guard;
}

// Null removes the queries; phrases with extension words and homonym requests then answer
// IMP_QUERY_FAILED.
void imp_set_vocab_queries(const ImpVocabQueries* queries) {
  std::lock_guard<std::recursive_mutex> g(impVocabGuard());
  gQueries = queries;
}

// Checks the whole table before publishing any of it, because later lookups follow its offsets and
// counts without bounds checks. Entries reach gTable only in the final swap, so a refused image
// leaves no trace.
std::int32_t imp_register_set(const std::uint8_t* dataStart, std::uint32_t dataSize, std::int32_t setHandle,
                              std::uint32_t charset) {
  std::lock_guard<std::recursive_mutex> g(impVocabGuard());
  if (!dataStart) return IMP_BAD_HEADER;
  for (const auto& e : gTable)
    if (e.set == setHandle) return IMP_SET_REGISTERED;
  Cursor c{dataStart, dataSize, 0};
  std::uint32_t tableOff = c.u32();
  // The first word holds the table's offset, so a value below 4 would point back into that word.
  if (!c.ok || tableOff < 4 || tableOff > dataSize) return IMP_BAD_HEADER;
  c.pos = tableOff;
  std::uint32_t n = c.u32();
  std::uint64_t idsPos = c.pos;
  if (n > kMaxVocabularies || !c.skipWords(n)) return IMP_BAD_HEADER;
  std::uint32_t m = c.u32();
  // Names are given for all vocabularies or for none.
  if (!c.ok || (m != 0 && m != n)) return IMP_BAD_HEADER;
  std::uint64_t nameOffPos = c.pos;
  const std::uint8_t* names = nullptr;
  std::uint32_t namesSize = 0;
  if (!c.skipWords(m)) return IMP_BAD_HEADER;
  if (m > 0) {
    namesSize = c.u32();
    if (!c.ok || pad4(namesSize) > dataSize - c.pos) return IMP_BAD_HEADER;
    names = dataStart + c.pos;
    c.pos += pad4(namesSize);
    const Terminators ends(names, namesSize, charset);
    for (std::uint32_t i = 0; i < m; ++i) {
      std::uint32_t off = rdU32(dataStart + nameOffPos + 4ull * i);
      // A name must start inside the block and also reach a terminator there, or a reader would
      // run past it.
      if (off >= namesSize || !ends.endsAfter(off)) return IMP_BAD_HEADER;
    }
  }
  std::uint32_t k = c.u32();
  if (!c.ok) return IMP_BAD_HEADER;
  if (k > n) return IMP_SET_REGISTERED;

  std::vector<VocabEntry> added;
  try {
    added.resize(n);
  } catch (...) {
    return IMP_NO_MEMORY;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    VocabEntry& e = added[i];
    e.set = setHandle;
    e.vocabId = static_cast<std::int32_t>(rdU32(dataStart + idsPos + 4ull * i));
    e.name = m > 0 ? names + rdU32(dataStart + nameOffPos + 4ull * i) : nullptr;
    e.charset = charset;
  }
  // Records carry no id and belong to vocabularies by position: record 0 goes with the first id,
  // record 1 with the second. Vocabularies from k on keep their empty defaults.
  for (std::uint32_t j = 0; j < k; ++j) {
    VocabEntry& e = added[j];
    e.record = dataStart + c.pos;
    std::uint32_t groups = c.u32();
    e.groups = dataStart + c.pos;
    e.groupCount = groups;
    // Each group is a count followed by that many word indexes. They are only stepped over here;
    // imp_get_homonym_words checks the members when it uses them.
    for (std::uint32_t g = 0; c.ok && g < groups; ++g) c.skipWords(c.u32());
    std::uint32_t p = c.u32();
    std::uint64_t offPos = c.pos;
    c.skipWords(p);
    std::uint32_t w = c.u32();
    // This one test covers all reads of the record since the loop began. It must come before the
    // offsets are read, as they are fetched without the cursor.
    if (!c.ok || pad4(w) > dataSize - c.pos) return IMP_BAD_HEADER;
    const std::uint8_t* text = dataStart + c.pos;
    const Terminators ends(text, w, charset);
    for (std::uint32_t i = 0; i < p; ++i) {
      std::int32_t off = rdI32(dataStart + offPos + 4ull * i);
      // A negative offset is accepted and marks a word without text; imp_get_phrase leaves such a
      // word out.
      if (off >= 0 && (static_cast<std::uint32_t>(off) >= w || !ends.endsAfter(static_cast<std::uint32_t>(off))))
        return IMP_BAD_HEADER;
    }
    e.hasWords = true;
    e.wordCount = p;
    e.offsets = p > 0 ? dataStart + offPos : nullptr;
    e.text = text;
    e.textSize = w;
    c.pos += pad4(w);
  }
  try {
    std::vector<VocabEntry> next;
    next.reserve(gTable.size() + added.size());
    next = gTable;
    next.insert(next.end(), added.begin(), added.end());
    gTable.swap(next);
  } catch (...) {
    return IMP_NO_MEMORY;
  }
  return 0;
}

// After the swap the table holds no pointers into the set's image. The set is looked for first, so
// an unknown handle is told apart from a failed allocation.
std::int32_t imp_unregister_set(std::int32_t setHandle) {
  std::lock_guard<std::recursive_mutex> g(impVocabGuard());
  if (std::none_of(gTable.begin(), gTable.end(), [&](const VocabEntry& e) { return e.set == setHandle; }))
    return IMP_NO_SET;
  try {
    std::vector<VocabEntry> next;
    for (const auto& e : gTable)
      if (e.set != setHandle) next.push_back(e);
    gTable.swap(next);
  } catch (...) {
    return IMP_NO_MEMORY;
  }
  return 0;
}

std::int32_t imp_charset(std::int32_t setHandle, std::uint32_t* strType) {
  std::lock_guard<std::recursive_mutex> g(impVocabGuard());
  // Registration gives all entries of a set the same character set, so the first match is enough.
  for (const auto& e : gTable)
    if (e.set == setHandle) {
      if (strType) *strType = e.charset;
      return 0;
    }
  return IMP_NO_SET;
}

// Joins the texts of the words with blanks. A null text only asks for the size in bytes,
// terminator included; a buffer that is too small also gets the needed size back, with
// IMP_BUFFER_SMALL and nothing written.
std::int32_t imp_get_phrase(std::int32_t setHandle, std::int32_t vocabId, const std::uint32_t* words,
                            std::uint32_t count, void* text, std::uint32_t* size) {
  std::lock_guard<std::recursive_mutex> g(impVocabGuard());
  std::uint32_t charset = 0;
  if (imp_charset(setHandle, &charset) != 0) return IMP_NO_SET;
  const VocabEntry* v = nullptr;
  // v points into gTable, so the table must not be replaced before the function returns. The guard
  // keeps other threads out, but a query callback must not register or unregister sets.
  for (const auto& e : gTable)
    if (e.set == setHandle && e.vocabId == vocabId) v = &e;
  if (!v) return IMP_NO_VOCAB;
  if (count > 0 && !words) return IMP_BAD_WORD;
  const std::uint32_t cs = charSize(charset);

  // One piece per word: either a pointer to the word's text or an annotation value.
  struct Piece {
    const std::uint8_t* text;
    std::uint32_t bytes;
    std::string annotation;
  };
  std::vector<Piece> pieces;
  std::uint64_t need = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The low half is the word index, read as signed, so 0x8000 and above turn negative and are
    // refused below. Queries get the whole entry.
    auto index = static_cast<std::int16_t>(words[i] & 0xFFFF);
    if (index >= 0 && static_cast<std::uint32_t>(index) >= kExtensionWordBase) {
      std::int32_t value = 0;
      int has = 0;
      if (!gQueries || !gQueries->annotation || gQueries->annotation(setHandle, words[i], &value, &has) < 0)
        return IMP_QUERY_FAILED;
      if (has) {
        // A value of 12 becomes the four characters \A12, which take 8 bytes in UCS-2. An
        // extension word without an annotation adds nothing.
        std::string a = "\\A" + std::to_string(value);
        need += (a.size() + 1) * cs;
        pieces.push_back({nullptr, 0, a});
      }
      continue;
    }
    if (index < 0 || static_cast<std::uint32_t>(index) >= v->wordCount) return IMP_BAD_WORD;
    if (!v->offsets) return IMP_NO_WORD_OFFSETS;
    std::int32_t off = rdI32(v->offsets + 4 * index);
    if (off < 0) continue;
    std::uint32_t b = textBytes(v->text + off, charset);
    need += b + cs;
    pieces.push_back({v->text + off, b, {}});
  }
  // Each piece was counted with one blank, so the last one is taken off and the terminator added.
  // The 8-bit words "go" and "on" need 3 + 3 - 1 + 1 = 6 bytes; with no pieces only the terminator
  // remains.
  if (!pieces.empty()) need -= cs;
  need += cs;
  if (need > 0xFFFFFFFFu || !size) return IMP_QUERY_FAILED;
  if (!text) {
    *size = static_cast<std::uint32_t>(need);
    return 0;
  }
  if (*size < need) {
    *size = static_cast<std::uint32_t>(need);
    return IMP_BUFFER_SMALL;
  }
  auto* out = static_cast<std::uint8_t*>(text);
  std::uint64_t pos = 0;
  auto putChar = [&](std::uint16_t ch) {
    out[pos] = static_cast<std::uint8_t>(ch);
    // The low byte goes first, so wide characters are written in little-endian order.
    if (cs == 2) out[pos + 1] = static_cast<std::uint8_t>(ch >> 8);
    pos += cs;
  };
  for (const Piece& p : pieces) {
    if (pos > 0) putChar(' ');
    if (p.text) {
      std::memcpy(out + pos, p.text, p.bytes);
      pos += p.bytes;
    } else {
      for (char ch : p.annotation) putChar(static_cast<std::uint8_t>(ch));
    }
  }
  putChar(0);
  *size = static_cast<std::uint32_t>(need);
  return 0;
}

// Lists the words that sound like the given one. The result is an array of pointers followed by
// the texts they point to, all in the caller's buffer, so a byte copy of it elsewhere would still
// point into the original. Call first with a null out for the size, then with a buffer of exactly
// that size.
std::int32_t imp_get_homonym_words(std::int32_t setHandle, std::int32_t vocabId, std::uint32_t wordEntry, void* out,
                                   std::uint32_t* size) {
  std::lock_guard<std::recursive_mutex> g(impVocabGuard());
  const VocabEntry* v = nullptr;
  bool setKnown = false;
  for (const auto& e : gTable) {
    setKnown = setKnown || e.set == setHandle;
    if (e.set == setHandle && e.vocabId == vocabId) v = &e;
  }
  if (!setKnown) return IMP_NO_SET;
  if (!v) return IMP_NO_VOCAB;
  if (!size || !gQueries || !gQueries->keepsHomonyms || !gQueries->homonymCount || !gQueries->homonymAnnotations ||
      !gQueries->annotation)
    return IMP_QUERY_FAILED;
  int keeps = 0;
  if (gQueries->keepsHomonyms(setHandle, static_cast<std::int16_t>(wordEntry >> 16), &keeps) < 0)
    return IMP_QUERY_FAILED;
  if (!keeps) return IMP_NO_HOMONYM_DATA;
  std::int32_t count = 0;
  // The upper limit bounds the allocation below, whatever the query reports.
  if (gQueries->homonymCount(setHandle, wordEntry, &count) < 0 || count < 0 || count > 0x10000) return IMP_QUERY_FAILED;
  if (count < 2) return IMP_NO_HOMONYMS;
  std::vector<std::int32_t> annotations(static_cast<std::size_t>(count));
  // Passed in as the room available and read back as the number filled in.
  std::int32_t got = count;
  if (gQueries->homonymAnnotations(setHandle, wordEntry, annotations.data(), &got) < 0 || got < 0 || got > count)
    return IMP_QUERY_FAILED;
  annotations.resize(static_cast<std::size_t>(got));

  const std::uint32_t cs = charSize(v->charset);
  // The texts to write, as (pointer to a stored text, or an annotation text).
  struct Text {
    const std::uint8_t* stored;
    std::string made;
    std::uint32_t bytes;
  };
  std::vector<Text> texts;
  auto index = static_cast<std::int16_t>(wordEntry & 0xFFFF);
  if (index >= 0 && static_cast<std::uint32_t>(index) >= kExtensionWordBase) {
    for (std::int32_t a : annotations) {
      // An extension word has no stored text, so each annotation value becomes a text of its own.
      std::string t = "\\A" + std::to_string(a);
      texts.push_back({nullptr, t, static_cast<std::uint32_t>(t.size()) * cs});
    }
  } else {
    // The group that holds the word.
    const std::uint8_t* g = v->groups;
    const std::uint8_t* found = nullptr;
    std::uint32_t groupSize = 0;
    for (std::uint32_t i = 0; i < v->groupCount && !found; ++i) {
      std::uint32_t n = rdU32(g);
      for (std::uint32_t j = 0; j < n; ++j)
        if (rdI32(g + 4 + 4 * j) == index) found = g + 4, groupSize = n;
      // Steps over the count and its members. Registration checked that all groups lie inside the
      // image, so the walk needs no bounds check.
      g += 4 + 4ull * n;
    }
    // The image and the query must agree on the size of the group, or the annotations could not be
    // matched to its words.
    if (!found || groupSize != static_cast<std::uint32_t>(count)) return IMP_QUERY_FAILED;
    std::vector<std::int32_t> members(groupSize);
    std::vector<int> has(groupSize, 0);
    std::vector<std::int32_t> value(groupSize, 0);
    for (std::uint32_t j = 0; j < groupSize; ++j) {
      members[j] = rdI32(found + 4 * j);
      if (members[j] < 0 || static_cast<std::uint32_t>(members[j]) >= v->wordCount) return IMP_BAD_WORD;
      if (!v->offsets) return IMP_NO_WORD_OFFSETS;
      if (rdI32(v->offsets + 4 * members[j]) < 0) return IMP_BAD_WORD;
      // Keeps the upper half and swaps in the member's index: entry 0x00030007 with member 9 gives
      // 0x00030009.
      std::uint32_t entry = (wordEntry & 0xFFFF0000u) | static_cast<std::uint16_t>(members[j]);
      if (gQueries->annotation(setHandle, entry, &value[j], &has[j]) < 0) return IMP_QUERY_FAILED;
    }
    std::vector<bool> written(groupSize, false);
    auto add = [&](std::uint32_t j) {
      const std::uint8_t* p = v->text + rdI32(v->offsets + 4 * members[j]);
      texts.push_back({p, {}, textBytes(p, v->charset)});
      written[j] = true;
    };
    // Annotated words come first, in the order of the annotations, then the others in group order.
    // For members 4, 7, 9 where 4 has 20, 9 has 10 and 7 has none, annotations 10, 20 give 9, 4,
    // 7. The written flags let equal values pick different words.
    for (std::int32_t a : annotations)
      for (std::uint32_t j = 0; j < groupSize; ++j)
        if (!written[j] && has[j] && value[j] == a) {
          add(j);
          break;
        }
    for (std::uint32_t j = 0; j < groupSize; ++j)
      if (!written[j] && !has[j]) add(j);
    if (texts.size() != groupSize) {
      // Not every word of the group could be placed: report it, but keep the sizes honest.
      got = -1;
    }
  }
  std::uint64_t need = 0;
  // Each text takes one pointer plus its bytes and terminator, padded by pad4.
  for (const Text& t : texts) need += pad4(t.bytes + cs) + sizeof(void*);
  if (need > 0xFFFFFFFFu) return IMP_QUERY_FAILED;
  if (!out) {
    *size = static_cast<std::uint32_t>(need);
    return got < 0 ? IMP_QUERY_FAILED : 0;
  }
  // Unlike imp_get_phrase, a larger buffer is refused too.
  if (*size != need) return IMP_SIZE_DIFFERS;
  auto* base = static_cast<std::uint8_t*>(out);
  std::uint64_t pos = sizeof(void*) * texts.size();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::uint8_t* dst = base + pos;
    // Copied bytewise because the buffer need not be aligned for pointers.
    std::memcpy(base + sizeof(void*) * i, &dst, sizeof(void*));
    if (texts[i].stored) {
      std::memcpy(dst, texts[i].stored, texts[i].bytes);
    } else {
      for (std::size_t k = 0; k < texts[i].made.size(); ++k) {
        dst[k * cs] = static_cast<std::uint8_t>(texts[i].made[k]);
        if (cs == 2) dst[k * cs + 1] = 0;
      }
    }
    // Clears the terminator and the padding together, so no old buffer contents remain between
    // texts.
    std::memset(dst + texts[i].bytes, 0, pad4(texts[i].bytes + cs) - texts[i].bytes);
    pos += pad4(texts[i].bytes + cs);
  }
  return got < 0 ? IMP_QUERY_FAILED : 0;
}
