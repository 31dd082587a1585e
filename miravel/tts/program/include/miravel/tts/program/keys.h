// Key literals of the English program, checked at compile time:
//
//     constexpr auto dat = keys::phones("d a t");      // phone keys 3 44 4
//     replaceKeys(p, kStreamPhone, dat.count, dat.data(), 0);
//     constexpr auto qu = keys::letters("qu");         // inp keys of the letters q and u
//     constexpr auto typed = keys::typedPhones("A g n i");   // with the leading type byte
//     constexpr auto nums = keys::numbers("1 -5");     // numeric keys 00 01 80 05
//     constexpr auto word = keys::streams("word");     // a list of stream numbers: 4
//
// A name that is not a value of the stream's key does not compile. key_pool.h turns a literal into the
// program's shared constant with the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace miravel::tts::keys {

inline constexpr std::string_view kPhoneNames[53] = {
    "GAP", "b", "p", "d", "t",  "F",  "?",  "k",  "g", "D", "T", "v", "f", "z", "s", "Z", "S",  "J",
    "C",   "h", "m", "n", "G",  "Q",  "r",  "l",  "y", "w", "i", "I", "e", "E", "A", "X", "Xx", "H",
    "x",   "R", "L", "@", "c@", "a@", "Aa", "H@", "a", "u", "U", "o", "c", "Y", "W", "O", "#"};

inline constexpr std::string_view kMorphNames[4] = {"GAP", "pre", "root", "suf"};

inline constexpr std::string_view kStreamNames[9] = {"char_count", "inp",   "phone",    "morph", "word",
                                                     "inton_phr",  "klatt", "syllable", "Ms"};

#include "miravel/tts/program/inp_codes.inc"

namespace detail {
// The inp key of every character, made by the compiler: the rules look keys of characters up at run
// time too, and a search of the code list took a couple of hundred steps each.
inline constexpr auto kInpKeyOfCode = [] {
  struct Table {
    std::int16_t key[256];
  } t{};
  for (std::int16_t& k : t.key) k = -1;
  for (int k = 205; k >= 0; --k) t.key[kInpCodes[k]] = static_cast<std::int16_t>(k + 1);
  return t;
}();
}  // namespace detail

// The inp key of a character (the first index that names it), or -1 when no key stands for it.
constexpr int inpKey(unsigned char c) { return detail::kInpKeyOfCode.key[c]; }

// Kind bytes that open a typed sequence (the sequences that insertion steps take).
inline constexpr std::uint8_t kTypedBytes = 199;   // one byte per value
inline constexpr std::uint8_t kTypedShorts = 202;  // 16-bit numbers, two bytes each

// Room for the keys of a literal of N characters: at most one key per character plus a kind byte, or
// two bytes per numeric key, which takes at least one character and a blank.
template <std::size_t N>
struct KeyList {
  std::uint8_t bytes[N + 1] = {};
  int count = 0;
  constexpr const std::uint8_t* data() const { return bytes; }
};

namespace detail {

// Not constexpr: reaching it while evaluating a key literal stops the compilation.
inline void unknownKey() {}

template <std::size_t M>
consteval std::uint8_t indexOf(const std::string_view (&names)[M], std::string_view name) {
  for (std::size_t i = 0; i < M; ++i)
    if (names[i] == name) return static_cast<std::uint8_t>(i);
  unknownKey();
  return 0;
}

template <std::size_t N, std::size_t M>
consteval KeyList<N> names(const char (&text)[N], const std::string_view (&table)[M], bool typed) {
  KeyList<N> out;
  if (typed) out.bytes[out.count++] = kTypedBytes;
  std::string_view s(text, N - 1);
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    out.bytes[out.count++] = indexOf(table, s.substr(i, j - i));
    i = j;
  }
  return out;
}

// A numeric key in two bytes, sign and magnitude, the high byte first: -1 is 80 01.
consteval void putNumber(std::uint8_t* out, long v) {
  if (v < -32767 || v > 32767) unknownKey();
  unsigned m = v < 0 ? 0x8000u | static_cast<unsigned>(-v) : static_cast<unsigned>(v);
  out[0] = static_cast<std::uint8_t>(m >> 8);
  out[1] = static_cast<std::uint8_t>(m & 0xffu);
}

template <std::size_t N>
consteval KeyList<N> numbers(const char (&text)[N], bool typed) {
  KeyList<N> out;
  if (typed) out.bytes[out.count++] = kTypedShorts;
  std::size_t i = 0;
  while (i + 1 < N) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bool negative = text[i] == '-';
    if (negative) ++i;
    long v = 0;
    std::size_t digits = 0;
    for (; i + 1 < N && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) v = v * 10 + (text[i] - '0');
    if (digits == 0 || (i + 1 < N && text[i] != ' ')) unknownKey();
    putNumber(out.bytes + out.count, negative ? -v : v);
    out.count += 2;
  }
  return out;
}

}  // namespace detail

template <std::size_t N>
consteval KeyList<N> phones(const char (&text)[N]) {
  return detail::names(text, kPhoneNames, false);
}

template <std::size_t N>
consteval KeyList<N> typedPhones(const char (&text)[N]) {
  return detail::names(text, kPhoneNames, true);
}

template <std::size_t N>
consteval KeyList<N> morphs(const char (&text)[N]) {
  return detail::names(text, kMorphNames, false);
}

consteval std::uint8_t phone(std::string_view name) { return detail::indexOf(kPhoneNames, name); }

// Stream numbers by name, in the order given: streams("word") is 4; streams("") the empty list;
// streams("all") the nine streams in order.
template <std::size_t N>
consteval KeyList<(N < 10 ? 10 : N)> streams(const char (&text)[N]) {
  KeyList<(N < 10 ? 10 : N)> out;
  if (std::string_view(text, N - 1) == "all") {
    for (std::uint8_t s = 0; s < 9; ++s) out.bytes[out.count++] = s;
    return out;
  }
  auto named = detail::names(text, kStreamNames, false);
  for (int i = 0; i < named.count; ++i) out.bytes[out.count++] = named.bytes[i];
  return out;
}

// Numeric keys (the syllable stream's and the other 16-bit keys), blank-separated decimals; the typed
// form leads with the kind byte of 16-bit numbers.
template <std::size_t N>
consteval KeyList<N> numbers(const char (&text)[N]) {
  return detail::numbers(text, false);
}

template <std::size_t N>
consteval KeyList<N> typedShorts(const char (&text)[N]) {
  return detail::numbers(text, true);
}

namespace detail {

template <std::size_t N>
consteval KeyList<N> letters(const char (&text)[N], bool typed) {
  KeyList<N> out;
  if (typed) out.bytes[out.count++] = kTypedBytes;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    int k = inpKey(static_cast<unsigned char>(text[i]));
    if (k < 0) detail::unknownKey();
    out.bytes[out.count++] = static_cast<std::uint8_t>(k);
  }
  return out;
}

}  // namespace detail

// The inp keys of the characters of `text`, one per character (the first index that names it).
template <std::size_t N>
consteval KeyList<N> letters(const char (&text)[N]) {
  return detail::letters(text, false);
}

template <std::size_t N>
consteval KeyList<N> typedLetters(const char (&text)[N]) {
  return detail::letters(text, true);
}

}  // namespace miravel::tts::keys
