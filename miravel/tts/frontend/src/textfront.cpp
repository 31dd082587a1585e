// The text front, the language-word texts, the version readers and the parameter conversions.
#include "miravel/tts/frontend/textfront.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace miravel::tts {

const ParamRange kPublicParamRanges[kPublicParamCount] = {
    {0, 1},   {0, 1}, {0, 3}, {0, 1}, {0, 100}, {0, 1},          {0, 100}, {0, 1},          {0, 1},
    {0, 2147483647}, {0, 1}, {0, 1}, {0, 1}, {2, 2147483647}, {220, 2147483647}, {0, 2147483647}, {220, 2147483647}};

// convertParamValue clamps with these before it indexes its tables, so the entries for parameters
// 2 and 7 must stay within 0..100, the index range of the 101-element tables. Parameter 6 is
// worked out by a formula and may run to 250.
const ParamRange kVoiceParamRanges[kVoiceParamCount] = {{0, 1},   {0, 100}, {0, 100}, {0, 100},
                                                        {0, 100}, {0, 100}, {0, 250}, {0, 100}};

namespace {

// Voice parameter 2 (vb) in physical units, for 0..100.
const std::int32_t kBaseTable[101] = {
    40,  40,  40,  40,  40,  41,  41,  41,  42,  42,  42,  43,  43,  43,  44,  44,  44,  45,  45,  46,  46,
    47,  47,  48,  49,  49,  50,  51,  51,  52,  53,  54,  54,  55,  56,  57,  58,  59,  60,  62,  63,  64,
    65,  67,  68,  70,  71,  73,  74,  76,  78,  80,  82,  84,  86,  89,  91,  94,  96,  99,  102, 105, 108,
    111, 115, 118, 122, 126, 130, 134, 139, 144, 148, 154, 159, 164, 170, 176, 183, 189, 196, 203, 211, 219,
    227, 236, 244, 254, 264, 274, 285, 296, 307, 320, 332, 346, 360, 374, 389, 405, 422};

// Voice parameter 7 (vv) in physical units, for 0..100.
const std::int32_t kVolumeTable[101] = {
    1,     1,     1,     1,     1,     1,     1,     2,     2,     2,     3,     3,     3,     4,     4,
    5,     5,     6,     7,     8,     9,     10,    11,    12,    14,    15,    17,    19,    22,    24,
    27,    31,    34,    38,    43,    48,    54,    60,    67,    75,    84,    94,    105,   117,   131,
    147,   164,   183,   205,   229,   255,   286,   319,   357,   398,   445,   497,   556,   621,   694,
    776,   867,   968,   1082,  1209,  1351,  1509,  1686,  1884,  2105,  2352,  2628,  2936,  3281,  3665,
    4095,  4576,  5113,  5712,  6382,  7131,  7967,  8902,  9946,  11113, 12416, 13872, 15500, 17317, 19349,
    21618, 24154, 26987, 30152, 33688, 37640, 42054, 46987, 52498, 58655, 65535};

std::int32_t clampTo(const ParamRange& range, std::int32_t x) { return std::clamp(x, range.min, range.max); }

// True for 6.0, 6.1, 8.0 and 10.0; findEngine turns these down and lets other pairs through.
bool isLibraryLanguage(unsigned major, unsigned minor)
{
    return (major == 6 && minor <= 1) || (major == 8 && minor == 0) || (major == 10 && minor == 0);
}

}  // namespace

std::int32_t convertParamValue(int mode, int parameter, std::int32_t x)
{
    if (mode != 1 || parameter < 0 || parameter >= kVoiceParamCount)
        return x;
    // The clamp must come before the switch, as X then serves as a table index: for parameter 2,
    // -5 reads entry 0 and 400 reads entry 100.
    x = clampTo(kVoiceParamRanges[parameter], x);
    switch (parameter) {
    case 2:
        return kBaseTable[x];
    case 6:
        // Integer quadratic, cut to whole units by the division: 0 gives 70, 100 gives 351 and 250
        // gives 1297. At 250 the numerator is 1297250, far inside 32 bits.
        return ((14 * x + 1406) * x + 70750) / 1000;
    case 7:
        return kVolumeTable[x];
    default:
        return x;
    }
}

// Bisects on convertParamValue, which works only while the tables and the formula never fall as
// the scale value rises. For parameter 2, target 100 and bounds 0..100, the walk tries 50, 75, 62,
// 56, 59 and 60 and ends between 59 (99) and 60 (102); 99 is nearer, so the answer is 59.
std::int32_t findParamValue(int mode, int parameter, std::int32_t target, std::int32_t low, std::int32_t high)
{
    if (parameter >= 0 && parameter < kVoiceParamCount) {
        low = clampTo(kVoiceParamRanges[parameter], low);
        high = clampTo(kVoiceParamRanges[parameter], high);
    }
    if (mode != 1 || (parameter != 2 && parameter != 6 && parameter != 7))
        return target;
    // Bounds given the wrong way round would never close in.
    if (low > high)
        std::swap(low, high);
    for (;;) {
        if (low == high)
            return low;
        // A tie goes to the lower value. Targets beyond the bounds need no case of their own, as
        // one difference turns negative and settles the choice: 500 for parameter 2 ends at 99 and
        // 100 and answers 100.
        if (high - low == 1)
            return convertParamValue(1, parameter, high) - target < target - convertParamValue(1, parameter, low) ? high
                                                                                                                  : low;
        // The bounds are at least 2 apart here, so the middle lies strictly between them and each
        // pass narrows the gap.
        const std::int32_t mid = (low + high) / 2;
        if (target < convertParamValue(1, parameter, mid))
            high = mid;
        else
            low = mid;
    }
}

void formatVersion(LanguageRecord& record)
{
    std::snprintf(record.text, sizeof record.text, "%u.%u", record.major(), record.minor());
}

LanguageRecord makeLanguageRecord(std::uint32_t word)
{
    LanguageRecord record;
    record.word = word;
    formatVersion(record);
    return record;
}

LanguageRecord languageRecordFromSection(std::string_view name)
{
    LanguageRecord record;
    std::memcpy(record.text, name.data(), std::min(name.size(), sizeof record.text - 1));
    parseVersion(record);
    return record;
}

std::size_t readVersionTriple(std::string_view text, std::uint8_t& major, std::uint8_t& minor, std::uint8_t& third)
{
    major = minor = third = 0;
    std::size_t pos = 0;
    auto digits = [&](std::uint8_t& value) {
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Kept to 8 bits after each digit, so a number above 255 wraps: "300" reads as 44.
            value = static_cast<std::uint8_t>(value * 10 + (text[pos] - '0'));
            ++pos;
        }
    };
    digits(major);
    // A dot counts as used even when no digit follows: "6." answers 2 and "8.2.5" answers 5.
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        digits(minor);
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            digits(third);
        }
    }
    return pos;
}

void parseVersion(LanguageRecord& record)
{
    std::uint8_t major = 0, minor = 0, third = 0;
    readVersionTriple(record.name(), major, minor, third);
    // "8.2.5" becomes 8 * 65536 + 2 = 524290.
    record.word = static_cast<std::uint32_t>(major) * 65536 + minor;  // the third number is not kept
}

void traceHook(const char*, ...) {}

// ---------------------------------------------------------------------------------------------------
// Rewriting client text

unsigned char mapTextByte(unsigned char byte)
{
    // Byte 10 is spared because rewriteText handles line breaks itself after this map has run. A
    // carriage return (13) becomes a blank, so "\r\n" turns into a blank and a line break, and the
    // break is then dropped.
    if ((byte >= 1 && byte <= 9) || (byte >= 11 && byte <= 31) || byte == 127 || (byte >= 129 && byte <= 132) ||
        (byte >= 134 && byte <= 137) || byte == 139 || (byte >= 141 && byte <= 144) || byte == 155 ||
        (byte >= 157 && byte <= 159))
        return ' ';
    if (byte == 145 || byte == 146)
        return '\'';
    return byte;
}

std::vector<char> rewriteText(char* text, std::size_t length, std::uint32_t mode,
                              const std::atomic<std::uint32_t>* stopped)
{
    // Runs over the whole text before the walk, so the lookahead and the blank test below see
    // mapped bytes. It writes into the caller's buffer, which must therefore be writable.
    for (std::size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(mapTextByte(static_cast<unsigned char>(text[i])));

    std::vector<char> out;
    out.reserve(length + length / 4 + 8);
    auto put = [&out](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
    auto at = [&](std::size_t i) { return i < length ? text[i] : '\0'; };

    int previous = -1;  // the last character kept, -1 at the start
    for (std::size_t i = 0; i < length; ++i) {
        // The lone terminator makes takeText answer 0.
        if (stopped && stopped->load(std::memory_order_relaxed))
            return std::vector<char>(1, '\0');
        char c = text[i];
        if (c == '\n') {
            if (previous == ' ')
                continue;  // a line break after a blank is dropped
            // The blank is remembered as the previous character, so a run of line breaks gives one
            // blank: "a\n\nb" becomes "a b".
            text[i] = c = ' ';
        }
        switch (c) {
        case '|':
            put("\\|");
            break;
        case '^':
            put("\\\\^");
            break;
        case '`': {
            // In annotated text only the front end's own annotations (g, i, ui) are kept from the client.
            const bool reserved = at(i + 1) == 'g' || at(i + 1) == 'i' || (at(i + 1) == 'u' && at(i + 2) == 'i');
            // The test looks only at the start of the annotation, so whatever begins with g or i
            // after the backtick is escaped as well; in annotated mode "`v" passes unchanged.
            if (mode == 0 || reserved)
                put("\\\\`");
            else
                out.push_back(c);
            break;
        }
        case '\\':
            put("\\\\\\\\ ");
            // The backslash carries the next character along; a backslash at the very end has none.
            if (i + 1 < length) {
                c = text[++i];
                // This character skips the switch, so the backtick is escaped here, in both modes;
                // otherwise an annotation could start right behind a backslash.
                if (c == '`')
                    put("\\\\`");
                else
                    out.push_back(c);
            }
            break;
        default:
            out.push_back(c);
            break;
        }
        previous = static_cast<unsigned char>(c);
    }
    out.push_back('\0');
    return out;
}

// ---------------------------------------------------------------------------------------------------
// TextFront

TextFront::TextFront(TextFrontHost& host) : host_(host) {}

int TextFront::addText(char* text, std::size_t length, std::uint32_t mode)
{
    // The old text must be taken before heldMode_ changes, since takeText rewrites with that
    // field. In the same mode a text still held is replaced.
    if (mode != heldMode_) {
        const char* piece = nullptr;
        const long n = takeText(&piece, true);
        if (n > 0)
            host_.addTextToEngine(std::string_view(piece, static_cast<std::size_t>(n)));
    }
    held_ = text;
    heldLength_ = length;
    heldMode_ = mode;
    return 1;
}

long TextFront::takeText(const char** out, bool)
{
    *out = nullptr;
    // Checked before the exchange, so a text added while the front is stopped stays held and can
    // be taken after restart.
    if (stopped_.load())
        return 0;
    // Emptying the slot in one step gives a text out once at most, even when stop clears it at the
    // same moment.
    char* text = held_.exchange(nullptr);
    if (!text)
        return 0;
    const std::size_t length = heldLength_;
    try {
        output_ = rewriteText(text, length, heldMode_, &stopped_);
    } catch (const std::bad_alloc&) {
        // Without memory for the rewritten text the text goes on as the client gave it.
        *out = text;
        return static_cast<long>(length);
    }
    *out = output_.data();
    // rewriteText ends its answer with a terminator, which is not counted; the size is therefore
    // at least 1.
    return static_cast<long>(output_.size() - 1);
}

int TextFront::addAnnotationText(std::string_view text)
{
    // Goes to the host directly, past the held text and without the escaping, so a backtick in it
    // stays as it is.
    host_.addTextToEngine(text);
    return 1;
}

int TextFront::addIndexAnnotation()
{
    // This is a sequence rewriteText escapes in client text, so rewritten text cannot pass for it.
    host_.addTextToEngine("`ui");
    return 1;
}

int TextFront::setParam(int id, std::int32_t value)
{
    // Without a library engine every setting's current value counts as 0.
    if (value != 0)
        host_.flushPendingText();
    switch (id) {
    case kTextFrontMode:
        heldMode_ = static_cast<std::uint32_t>(value);
        return 0;
    // The value is a language word: major in bits 16 to 23, minor in bits 0 to 7. On success the
    // answer is the former pair packed likewise, 0 if none was bound; a refused pair leaves the
    // binding as it was.
    case kTextFrontLanguage: {
        const unsigned major = (static_cast<std::uint32_t>(value) >> 16) & 0xFF;
        const unsigned minor = static_cast<std::uint32_t>(value) & 0xFF;
        void* engine = nullptr;
        if (findEngine(major, minor, &engine) != 0)
            return -1;
        const int previous = static_cast<int>(boundMajor_ * 65536 + boundMinor_);
        boundMajor_ = major;
        boundMinor_ = minor;
        return previous;
    }
    default:
        return 0;
    }
}

// An answer of 0 says only that the pair needs no library; outEngine is null either way. setParam
// therefore goes by the answer alone.
int TextFront::findEngine(unsigned major, unsigned minor, void** outEngine) const
{
    *outEngine = nullptr;
    // Library languages would need an engine library, and none can be loaded.
    return isLibraryLanguage(major, minor) ? -1 : 0;
}

// As findEngine gives no engine, this answers -1 and leaves OUT at the caller's own text, neither
// copied nor changed.
int TextFront::convertText(std::uint32_t languageWord, const char* text, const char** out, int) const
{
    *out = text;
    void* engine = nullptr;
    if (findEngine((languageWord >> 16) & 0xFF, languageWord & 0xFF, &engine) != 0 || !engine)
        return -1;
    return 0;
}

// The flag cuts short a rewrite already under way, and clearing the slot drops a text not yet
// taken. The text is not freed here, as the front only borrows it.
void TextFront::stop()
{
    stopped_.store(1);
    held_.store(nullptr);
}

void TextFront::restart() { stopped_.store(0); }

}  // namespace miravel::tts
