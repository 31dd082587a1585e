// The English rule program's definition: nine streams, their fields, value names, record layouts,
// default records and predefined record heads.
#include <array>
#include <cstring>

#include "miravel/tts/program/program.h"

namespace miravel::tts {
namespace {

#include "english_tables.inc"

using Names = const char* const[];

Names kInpLetcase = {"undefined", "lower", "upper"};
Names kInpAfterslash = {"yes", "~yes"};
Names kInpCharType = {"undefined", "letter", "digit", "fraction", "punct"};
Names kInpLetterType = {"undefined", "vow", "con", "glid", "acute_acc"};
Names kPhoneNames = {"GAP", "b", "p", "d", "t", "F", "?", "k", "g", "D", "T", "v", "f", "z", "s", "Z", "S", "J",
                     "C", "h", "m", "n", "G", "Q", "r", "l", "y", "w", "i", "I", "e", "E", "A", "X", "Xx", "H",
                     "x", "R", "L", "@", "c@", "a@", "Aa", "H@", "a", "u", "U", "o", "c", "Y", "W", "O", "#"};
Names kPhoneClass = {"undefined", "vow", "con", "glide"};
Names kPhoneVoicing = {"voic", "~voic"};
Names kPhoneSonority = {"son", "~son"};
Names kPhoneManner = {"stop", "fric", "affr", "liq", "nas", "glid", "tense", "red", "AP", "VC", "undefined"};
Names kPhonePlace = {"lab", "intd", "alv", "pal", "vel", "high", "mid", "low", "undefined"};
Names kPhoneBackness = {"front", "cent", "back", "undefined"};
Names kPhoneTransition = {"undefined", "asp", "tvoic"};
Names kPhoneDiaphGhost = {"undefined", "+t", "+d", "epen"};
Names kPhoneAfter = {"undefined", "h", "glot"};
Names kMorphNames = {"GAP", "pre", "root", "suf"};
Names kMorphType = {"undef", "clitic", "ed", "ing", "s", "final"};
Names kMorphPhones = {"undef", "no", "dict", "spr", "worddict", "rootdict", "userdict"};
Names kWordCategory = {"undef", "adj", "adv", "aux", "comp", "conj", "dem", "det", "interj", "not", "noun",
                       "other", "postpos", "prep", "pro", "pro2", "quant", "there", "verb", "wh", "disambigDict",
                       "adj_adv", "noun_verb", "noun_adj", "verb_adj"};
Names kWordSubcat = {"non", "any", "as", "be", "coord", "def", "does", "ed", "hav", "foreign", "get", "indef",
                     "inf", "ing", "lik", "ly", "of", "modal", "neg", "nomposs", "num", "obj", "one", "only",
                     "ord", "poss", "proper", "quantif", "refl", "so", "some", "subj", "subord", "such", "than",
                     "that", "tim", "too", "very", "hav_modal", "be_poss", "be_poss_nom", "obj_poss",
                     "poss_nom", "subj_obj", "letname"};
Names kWordContrac = {"no", "contr", "auxil", "negat", "test"};
Names kWordOrigin = {"undfn", "spnsh", "frnch", "grk", "latin"};
Names kWordNumber = {"nonapp", "sg", "pl", "ambig"};
Names kWordPlural = {"sing", "s", "es"};
Names kWordAccValu = {"h", "l", "lsh", "lhs", "hsl", "hls", "undefined"};
Names kWordDStep = {"~down", "down"};
Names kWordAnnot = {"none", "str", "acc", "str_acc"};
Names kPhrType = {".", ",", ";", "?", "??", "!", "!!", "alt?", "wh?"};
Names kPhrNucTone = {"H", "L", "LSH", "LHS", "HSL", "HLS", "smH", "none", "noneZero"};
Names kPhrPhrTone = {"l", "h"};
Names kPhrBoundTone = {"lb", "hb"};

template <std::size_t N>
constexpr std::int16_t count(const char* const (&)[N]) { return static_cast<std::int16_t>(N); }

constexpr const char* kD = "%d";

#define ENUM(name, table, offset) {name, kD, table, count(table), kKindEnum8, 0, offset}
#define KEYENUM(name, table, offset) {name, kD, table, count(table), kKindEnum8, 1, offset}
#define N16(name, offset) {name, kD, nullptr, 0, kKindShort, 0, offset}
#define KEY16(name, offset) {name, kD, nullptr, 0, kKindShort, 1, offset}

const FieldDesc kCharCountFields[] = {KEY16("name", 0)};
const FieldDesc kInpFields[] = {
    {"name", kD, kInpNames, 207, kKindEnum8, 1, 3}, ENUM("letcase", kInpLetcase, 0),
    ENUM("afterslash", kInpAfterslash, 4), ENUM("character_type", kInpCharType, 1),
    ENUM("letter_type", kInpLetterType, 2)};
const FieldDesc kPhoneFields[] = {
    KEYENUM("name", kPhoneNames, 8), ENUM("class", kPhoneClass, 0), ENUM("voicing", kPhoneVoicing, 1),
    ENUM("sonority", kPhoneSonority, 2), ENUM("manner_of_artic", kPhoneManner, 3),
    ENUM("place_of_artic", kPhonePlace, 4), ENUM("backness", kPhoneBackness, 5), N16("stress", 6),
    ENUM("transition", kPhoneTransition, 9), ENUM("diaph_ghost", kPhoneDiaphGhost, 10),
    ENUM("after", kPhoneAfter, 11), N16("duration", 12)};
const FieldDesc kMorphFields[] = {KEYENUM("name", kMorphNames, 0), ENUM("type", kMorphType, 1),
                                  ENUM("phonesAssigned", kMorphPhones, 2)};
const FieldDesc kWordFields[] = {
    KEY16("name", 0), ENUM("category", kWordCategory, 2), ENUM("subcat", kWordSubcat, 3),
    ENUM("contrac", kWordContrac, 4), ENUM("origin", kWordOrigin, 5), ENUM("number", kWordNumber, 6),
    ENUM("plural", kWordPlural, 7), N16("stress_level", 8), ENUM("acc_valu", kWordAccValu, 10),
    ENUM("d_step", kWordDStep, 11), ENUM("annot", kWordAnnot, 12), N16("brk_priority", 14)};
const FieldDesc kIntonFields[] = {
    KEY16("name", 0), ENUM("type", kPhrType, 2), ENUM("nuc_tone", kPhrNucTone, 3),
    ENUM("phr_tone", kPhrPhrTone, 4), ENUM("bound_tone", kPhrBoundTone, 5), N16("bk_index", 6),
    N16("wind_size", 8)};
const FieldDesc kKlattFields[] = {
    KEY16("name", 0), N16("gain_fac", 2), N16("stretch_fac", 4), N16("sr", 6), N16("vocal_tract", 8),
    N16("hed_size", 10), N16("breathi", 12), N16("diplo", 14), N16("PSgain", 16), N16("Rangeval", 18),
    {"Midline", "%ld", nullptr, 0, kKindLong, 0, 20}, N16("BDeclnLevel", 24), N16("BDeclnScale", 26),
    N16("ADeclnLevel", 28), N16("ADeclnScale", 30)};
const FieldDesc kSyllableFields[] = {KEY16("name", 0)};
const FieldDesc kMsFields[] = {KEY16("name", 0)};

#undef ENUM
#undef KEYENUM
#undef N16
#undef KEY16

// Default records: the value of each field, by field number, laid out into the record bytes below.
struct Defaults {
    std::array<std::uint8_t, kMaxRecordSize> bytes{};
    Defaults(const FieldDesc* fields, int n, std::initializer_list<std::pair<int, std::int32_t>> values)
    {
        StreamDesc probe{};
        probe.fields = fields;
        probe.fieldCount = n;
        for (auto [field, value] : values)
            fieldSet(probe, field, bytes.data(), value);
    }
};

struct EnglishProgram {
    Defaults zero{kCharCountFields, 1, {}};
    Defaults inp{kInpFields, 5, {{2, 1}}};
    Defaults phone{kPhoneFields, 12, {{2, 1}, {3, 1}, {4, 10}, {5, 8}, {6, 3}}};
    Defaults word{kWordFields, 12, {{9, 1}}};
    Defaults klatt{kKlattFields, 15, {{1, 100}, {2, 100}, {3, 11025}, {5, 50}, {8, 202}, {9, 30}, {10, 1189},
                                       {11, -9999}, {12, -9999}, {13, -9999}, {14, -9999}}};
    StreamDesc streams[kEnglishStreamCount];
    ProgramDef def{streams, kEnglishStreamCount};

    EnglishProgram()
        : streams{
              {"char_count", kCharCountFields, 1, 2, zero.bytes.data(), nullptr, 0, 0, 0, false, false, '\'', '\'', false, false},
              {"inp", kInpFields, 5, 5, inp.bytes.data(), kInpHeads, 207, 3, 3, false, true, '|', '|', false, false},
              {"phone", kPhoneFields, 12, 14, phone.bytes.data(), kPhoneHeads, 53, 8, 8, false, true, '\'', '\'', false, false},
              {"morph", kMorphFields, 3, 3, zero.bytes.data(), nullptr, 0, 0, 0, false, false, '\'', '\'', false, false},
              {"word", kWordFields, 12, 16, word.bytes.data(), nullptr, 0, 0, 0, false, false, '\'', '\'', false, false},
              {"inton_phr", kIntonFields, 7, 10, zero.bytes.data(), nullptr, 0, 0, 0, false, false, '\'', '\'', false, false},
              {"klatt", kKlattFields, 15, 32, klatt.bytes.data(), nullptr, 0, 0, 0, false, false, '\'', '\'', false, false},
              {"syllable", kSyllableFields, 1, 2, zero.bytes.data(), nullptr, 0, 0, 0, false, false, '\'', '\'', false, true},
              {"Ms", kMsFields, 1, 2, zero.bytes.data(), nullptr, 0, 0, 0, false, false, '\'', '\'', true, true},
          }
    {
    }
};

}  // namespace

const ProgramDef& englishProgramDef()
{
    static const EnglishProgram program;
    return program.def;
}

}  // namespace miravel::tts
