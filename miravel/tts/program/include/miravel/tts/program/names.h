// The English program's streams, fields and value names as constants, and their numbers looked up at
// compile time by name:
//
//     names::stream<"word">                      // 4
//     names::field<"word", "category">           // 1
//     names::value<"word", "category", "noun">   // 10
//     names::value<"inp", "name", "a">           // 1: an inp key is named by its character ("GAP" is 0)
//
// A stream, field or value name that the definition does not have does not compile. The definition
// (program_def.cpp) is built from these same tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "miravel/tts/program/keys.h"
#include "miravel/tts/runtime/definition.h"

namespace miravel::tts::names {

// These tables give each enumerated value its number by its position, the field rows below point
// at them, and kStreams gathers the rows by stream. The lookups at the end walk the same path by
// text: stream name to row array, field name to row, value name to position. Inserting, removing
// or reordering a string therefore renumbers the values after it; a new value that must leave the
// others alone goes at the end.
inline constexpr const char* const kInpLetcase[] = {"undefined", "lower", "upper"};
// Number 0 is not a neutral value in every table: here it means yes, in kPhoneVoicing voic and in
// kPhoneManner stop. Code that clears a field to 0 sets that value.
inline constexpr const char* const kInpAfterslash[] = {"yes", "~yes"};
inline constexpr const char* const kInpCharType[] = {"undefined", "letter", "digit", "fraction", "punct"};
inline constexpr const char* const kInpLetterType[] = {"undefined", "vow", "con", "glid", "acute_acc"};
// Matching is case-sensitive and takes the whole string, so "d" is 3 and "D" is 9, and "c", "c@"
// and "C" are three different phones. GAP is 0 and # is 52.
inline constexpr const char* const kPhoneNames[] = {
    "GAP", "b", "p", "d", "t",  "F",  "?",  "k",  "g", "D", "T", "v", "f", "z", "s", "Z", "S",  "J",
    "C",   "h", "m", "n", "G",  "Q",  "r",  "l",  "y", "w", "i", "I", "e", "E", "A", "X", "Xx", "H",
    "x",   "R", "L", "@", "c@", "a@", "Aa", "H@", "a", "u", "U", "o", "c", "Y", "W", "O", "#"};
// Spelling differs between tables: the class here is "glide", while kInpLetterType and
// kPhoneManner have "glid". The wrong one does not compile.
inline constexpr const char* const kPhoneClass[] = {"undefined", "vow", "con", "glide"};
inline constexpr const char* const kPhoneVoicing[] = {"voic", "~voic"};
inline constexpr const char* const kPhoneSonority[] = {"son", "~son"};
// The undefined value stands last here, at 10, as it does in kPhonePlace (8) and kPhoneBackness
// (3), so a test against 0 does not find it.
inline constexpr const char* const kPhoneManner[] = {"stop",  "fric", "affr", "liq", "nas",      "glid",
                                                     "tense", "red",  "AP",   "VC",  "undefined"};
inline constexpr const char* const kPhonePlace[] = {"lab",  "intd", "alv", "pal",      "vel",
                                                    "high", "mid",  "low", "undefined"};
inline constexpr const char* const kPhoneBackness[] = {"front", "cent", "back", "undefined"};
inline constexpr const char* const kPhoneTransition[] = {"undefined", "asp", "tvoic"};
inline constexpr const char* const kPhoneDiaphGhost[] = {"undefined", "+t", "+d", "epen"};
inline constexpr const char* const kPhoneAfter[] = {"undefined", "h", "glot"};
inline constexpr const char* const kMorphNames[] = {"GAP", "pre", "root", "suf"};
inline constexpr const char* const kMorphType[] = {"undef", "clitic", "ed", "ing", "s", "final"};
inline constexpr const char* const kMorphPhones[] = {"undef", "no", "dict", "spr", "worddict", "rootdict", "userdict"};
// Combined categories are numbers of their own, not bit sets: noun is 10, verb is 18 and noun_verb
// is 22. A test for noun alone misses a noun_verb word.
inline constexpr const char* const kWordCategory[] = {
    "undef", "adj",  "adv",          "aux",     "comp",      "conj",     "dem",     "det",   "interj",
    "not",   "noun", "other",        "postpos", "prep",      "pro",      "pro2",    "quant", "there",
    "verb",  "wh",   "disambigDict", "adj_adv", "noun_verb", "noun_adj", "verb_adj"};
inline constexpr const char* const kWordSubcat[] = {
    "non",     "any",         "as",       "be",       "coord",    "def",    "does",   "ed",      "hav",  "foreign",
    "get",     "indef",       "inf",      "ing",      "lik",      "ly",     "of",     "modal",   "neg",  "nomposs",
    "num",     "obj",         "one",      "only",     "ord",      "poss",   "proper", "quantif", "refl", "so",
    "some",    "subj",        "subord",   "such",     "than",     "that",   "tim",    "too",     "very", "hav_modal",
    "be_poss", "be_poss_nom", "obj_poss", "poss_nom", "subj_obj", "letname"};
inline constexpr const char* const kWordContrac[] = {"no", "contr", "auxil", "negat", "test"};
inline constexpr const char* const kWordOrigin[] = {"undfn", "spnsh", "frnch", "grk", "latin"};
inline constexpr const char* const kWordNumber[] = {"nonapp", "sg", "pl", "ambig"};
inline constexpr const char* const kWordPlural[] = {"sing", "s", "es"};
inline constexpr const char* const kWordAccValu[] = {"h", "l", "lsh", "lhs", "hsl", "hls", "undefined"};
inline constexpr const char* const kWordDStep[] = {"~down", "down"};
// str and str_acc are separate values (1 and 3), so a rule that asks whether the text marked
// stress must test both, as setWordStressLevelStandIn does.
inline constexpr const char* const kWordAnnot[] = {"none", "str", "acc", "str_acc"};
inline constexpr const char* const kPhrType[] = {".", ",", ";", "?", "??", "!", "!!", "alt?", "wh?"};
// The first six tones run in the same order as kWordAccValu but in capitals. The value none is 7,
// not 0, because 0 is H.
inline constexpr const char* const kPhrNucTone[] = {"H", "L", "LSH", "LHS", "HSL", "HLS", "smH", "none", "noneZero"};
inline constexpr const char* const kPhrPhrTone[] = {"l", "h"};
inline constexpr const char* const kPhrBoundTone[] = {"lb", "hb"};

// Taking the array by reference lets the compiler supply its length, so a row's value count
// follows its table when strings are added. A plain pointer does not compile here.
template <std::size_t N>
constexpr std::int16_t count(const char* const (&)[N]) {
  return static_cast<std::int16_t>(N);
}

inline constexpr const char* kD = "%d";

// The table is passed twice, once as the pointer and once through count(), because the pointer
// kept in the row no longer knows its length.
#define NAMES_ENUM(name, table, offset) \
  { name, kD, table, count(table), kKindEnum8, 0, offset }
// The 1 in the sixth column marks the stream's key field; the other columns are as in NAMES_ENUM.
#define NAMES_KEYENUM(name, table, offset) \
  { name, kD, table, count(table), kKindEnum8, 1, offset }
// A numeric field has no value names, so its table is null and its count 0; names::value for such
// a field does not compile.
#define NAMES_N16(name, offset) \
  { name, kD, nullptr, 0, kKindShort, 0, offset }
#define NAMES_KEY16(name, offset) \
  { name, kD, nullptr, 0, kKindShort, 1, offset }

inline constexpr FieldDesc kCharCountFields[] = {NAMES_KEY16("name", 0)};
// The key row is written out because it is an 8-bit enum without a table: its count of 0 keeps the
// generic search away from the null pointer, and valueNumber handles its names itself. It must
// stay first, since valueNumber recognises it as field 0.
inline constexpr FieldDesc kInpFields[] = {{"name", kD, nullptr, 0, kKindEnum8, 1, 3},
                                           NAMES_ENUM("letcase", kInpLetcase, 0),
                                           NAMES_ENUM("afterslash", kInpAfterslash, 4),
                                           NAMES_ENUM("character_type", kInpCharType, 1),
                                           NAMES_ENUM("letter_type", kInpLetterType, 2)};
// A field's number is its place in this list, not its offset: name is field 0 at offset 8, and
// class is field 1 at offset 0. The 16-bit stress takes offsets 6 and 7, which is why name follows
// at 8.
inline constexpr FieldDesc kPhoneFields[] = {
    NAMES_KEYENUM("name", kPhoneNames, 8),          NAMES_ENUM("class", kPhoneClass, 0),
    NAMES_ENUM("voicing", kPhoneVoicing, 1),        NAMES_ENUM("sonority", kPhoneSonority, 2),
    NAMES_ENUM("manner_of_artic", kPhoneManner, 3), NAMES_ENUM("place_of_artic", kPhonePlace, 4),
    NAMES_ENUM("backness", kPhoneBackness, 5),      NAMES_N16("stress", 6),
    NAMES_ENUM("transition", kPhoneTransition, 9),  NAMES_ENUM("diaph_ghost", kPhoneDiaphGhost, 10),
    NAMES_ENUM("after", kPhoneAfter, 11),           NAMES_N16("duration", 12)};
inline constexpr FieldDesc kMorphFields[] = {NAMES_KEYENUM("name", kMorphNames, 0), NAMES_ENUM("type", kMorphType, 1),
                                             NAMES_ENUM("phonesAssigned", kMorphPhones, 2)};
// Offset 13 is left free after the one-byte annot at 12, so that the 16-bit brk_priority starts on
// an even offset.
inline constexpr FieldDesc kWordFields[] = {NAMES_KEY16("name", 0),
                                            NAMES_ENUM("category", kWordCategory, 2),
                                            NAMES_ENUM("subcat", kWordSubcat, 3),
                                            NAMES_ENUM("contrac", kWordContrac, 4),
                                            NAMES_ENUM("origin", kWordOrigin, 5),
                                            NAMES_ENUM("number", kWordNumber, 6),
                                            NAMES_ENUM("plural", kWordPlural, 7),
                                            NAMES_N16("stress_level", 8),
                                            NAMES_ENUM("acc_valu", kWordAccValu, 10),
                                            NAMES_ENUM("d_step", kWordDStep, 11),
                                            NAMES_ENUM("annot", kWordAnnot, 12),
                                            NAMES_N16("brk_priority", 14)};
inline constexpr FieldDesc kIntonFields[] = {NAMES_KEY16("name", 0),
                                             NAMES_ENUM("type", kPhrType, 2),
                                             NAMES_ENUM("nuc_tone", kPhrNucTone, 3),
                                             NAMES_ENUM("phr_tone", kPhrPhrTone, 4),
                                             NAMES_ENUM("bound_tone", kPhrBoundTone, 5),
                                             NAMES_N16("bk_index", 6),
                                             NAMES_N16("wind_size", 8)};
// Midline is the one long field, so its row is written out with its own format. It takes offsets
// 20 to 23, and BDeclnLevel follows at 24.
inline constexpr FieldDesc kKlattFields[] = {NAMES_KEY16("name", 0),
                                             NAMES_N16("gain_fac", 2),
                                             NAMES_N16("stretch_fac", 4),
                                             NAMES_N16("sr", 6),
                                             NAMES_N16("vocal_tract", 8),
                                             NAMES_N16("hed_size", 10),
                                             NAMES_N16("breathi", 12),
                                             NAMES_N16("diplo", 14),
                                             NAMES_N16("PSgain", 16),
                                             NAMES_N16("Rangeval", 18),
                                             {"Midline", "%ld", nullptr, 0, kKindLong, 0, 20},
                                             NAMES_N16("BDeclnLevel", 24),
                                             NAMES_N16("BDeclnScale", 26),
                                             NAMES_N16("ADeclnLevel", 28),
                                             NAMES_N16("ADeclnScale", 30)};
inline constexpr FieldDesc kSyllableFields[] = {NAMES_KEY16("name", 0)};
inline constexpr FieldDesc kMsFields[] = {NAMES_KEY16("name", 0)};

#undef NAMES_ENUM
#undef NAMES_KEYENUM
#undef NAMES_N16
#undef NAMES_KEY16

// Streams in number order with their fields. The inp key's value names are its characters (kInpCodes).
struct StreamFields {
  std::string_view name;
  const FieldDesc* fields;
  // The number of rows behind fields, written by hand in kStreams. It must change with the array:
  // a smaller count hides the last fields from lookup, a larger one lets a search run past the
  // end.
  int count;
};
// The position is the stream number and must agree with EnglishStream in program.h, where word is
// 4 and Ms is 8.
inline constexpr StreamFields kStreams[] = {
    {"char_count", kCharCountFields, 1}, {"inp", kInpFields, 5},           {"phone", kPhoneFields, 12},
    {"morph", kMorphFields, 3},          {"word", kWordFields, 12},        {"inton_phr", kIntonFields, 7},
    {"klatt", kKlattFields, 15},         {"syllable", kSyllableFields, 1}, {"Ms", kMsFields, 1}};

// A name as a template argument.
template <std::size_t N>
struct Name {
  // Public, because a class type used as a template argument may have no private members. It keeps
  // the literal's closing null, so "word" has N = 5.
  char text[N];
  consteval Name(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  // Drops the closing null; with it in the view, no comparison with a table name would succeed.
  constexpr std::string_view view() const { return {text, N - 1}; }
};

namespace detail {

// Not constexpr: reaching it while evaluating a name stops the compilation.
inline void unknownName() {}

// The bound 9 is the number of rows in kStreams and must grow with it, or a new stream's name is
// not found.
consteval int streamNumber(std::string_view s) {
  for (int i = 0; i < 9; ++i)
    if (kStreams[i].name == s) return i;
  unknownName();
  return -1;
}

// An unknown stream already stops compilation inside streamNumber, so sf is a real row. For "word"
// and "annot" the search passes ten rows and returns 10, though the field's offset is 12.
consteval int fieldNumber(std::string_view s, std::string_view f) {
  const StreamFields& sf = kStreams[streamNumber(s)];
  for (int i = 0; i < sf.count; ++i)
    if (std::string_view(sf.fields[i].name) == f) return i;
  unknownName();
  return -1;
}

// For "word", "annot", "str_acc" the field is 10, its table is kWordAnnot, and the match at
// position 3 is the result.
consteval std::int32_t valueNumber(std::string_view s, std::string_view f, std::string_view v) {
  int n = fieldNumber(s, f);
  if (s == "inp" && n == 0) {
    // Tested before the single-character rule, which a three-letter name could not pass.
    if (v == "GAP") return 0;
    // The cast keeps a character above 127 from becoming negative where char is signed. A key of 0
    // or less counts as no key, so such a character stops the compilation.
    if (v.size() == 1 && keys::inpKey(static_cast<unsigned char>(v[0])) > 0)
      return keys::inpKey(static_cast<unsigned char>(v[0]));
    unknownName();
  }
  const FieldDesc& fd = kStreams[streamNumber(s)].fields[n];
  for (int i = 0; i < fd.valueCount; ++i)
    if (std::string_view(fd.valueNames[i]) == v) return i;
  unknownName();
  return -1;
}

// The numbers as constants, each computed inside detail: clang 14 (the fuzz build's compiler) refuses a
// qualified call of an immediate function in a variable template's initializer.
template <Name S>
inline constexpr int streamOf = streamNumber(S.view());
template <Name S, Name F>
inline constexpr int fieldOf = fieldNumber(S.view(), F.view());
template <Name S, Name F, Name V>
inline constexpr std::int32_t valueOf = valueNumber(S.view(), F.view(), V.view());

}  // namespace detail

// The literal's length is deduced at the point of use, so callers write stream<"word"> without
// naming a size.
template <Name S>
inline constexpr int stream = detail::streamOf<S>;
template <Name S, Name F>
inline constexpr int field = detail::fieldOf<S, F>;
// Being a constant, the result can serve as a case label or initialise a constexpr, and no string
// search is left at run time.
template <Name S, Name F, Name V>
inline constexpr std::int32_t value = detail::valueOf<S, F, V>;

}  // namespace miravel::tts::names
