// The constant key sequences of the English rule program: the keys its rules match, write and insert,
// the numeric keys of the syllable stream and the stream lists of stream selection and sync search.
// The build compiles them from data/key_pool.txt; each distinct byte string is kept once and shared by
// every use, whatever stream or step reads it (the byte 3 is the inp key i, the phone key d and the
// stream list of morph).
//
// Rule code takes a constant through a key literal that is checked against the pool when it compiles:
//     matchKeys(p, kStreamInp, pool::letters("tnem"));            // "ment" matched leftwards
//     spanReplaceKeys(p, kStreamPhone, a, b, pool::phones("d a t"));
//     findSync(p, 261, pool::streams("word"));
// A literal whose bytes the pool does not hold does not compile (add it to key_pool.txt).
// keyPool() finds a constant by the key part of a step name ("washington", "b_e_r_i", "Space").
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "miravel/tts/program/keys.h"

namespace miravel::tts {

// A key sequence or stream list as a step passes it: its bytes and their count.
struct KeySeq {
  const std::uint8_t* data = nullptr;  // null: no such constant
  int length = 0;
  constexpr bool found() const { return data != nullptr; }
};

// The forms of the pool's entries: stream lists, numeric keys, typed insertion sequences (a kind byte
// and the values), byte keys of inp, phone and morph.
enum class KeyForm : std::uint8_t { Streams, Numeric, Typed, Keys };

struct KeyPoolConstant {
  std::uint16_t offset;
  std::uint8_t length;
};

struct KeyPoolEntry {
  KeyForm form;
  std::int8_t stream;        // -1 for stream lists
  std::string_view written;  // the key part of the step name
  std::uint16_t constant;    // index into kKeyPoolConstants
};

#include "miravel/tts/program/key_pool_data.inc"

inline constexpr int kKeyPoolSize = static_cast<int>(std::size(kKeyPoolConstants));

constexpr KeySeq keyPoolConstant(int i) {
  return {kKeyPoolBytes + kKeyPoolConstants[i].offset, kKeyPoolConstants[i].length};
}

// The constant of an entry by its form, stream (ignored for stream lists) and key part; not found()
// when there is none.
constexpr KeySeq keyPool(KeyForm form, int stream, std::string_view written) {
  for (const KeyPoolEntry& e : kKeyPoolEntries)
    if (e.form == form && (form == KeyForm::Streams || e.stream == stream) && e.written == written)
      return keyPoolConstant(e.constant);
  return {};
}

namespace pool {
namespace detail {
// Not constexpr: reaching it while a literal is looked up stops the compilation.
inline void notInKeyPool() {}
}  // namespace detail

// The pool's constant with the bytes of a key literal.
template <std::size_t N>
consteval KeySeq of(const keys::KeyList<N>& k) {
  for (int i = 0; i < kKeyPoolSize; ++i) {
    KeySeq c = keyPoolConstant(i);
    if (c.length != k.count) continue;
    int j = 0;
    while (j < c.length && c.data[j] == k.bytes[j]) ++j;
    if (j == c.length) return c;
  }
  detail::notInKeyPool();
  return {};
}

template <std::size_t N>
consteval KeySeq letters(const char (&text)[N]) {
  return of(keys::letters(text));
}
template <std::size_t N>
consteval KeySeq typedLetters(const char (&text)[N]) {
  return of(keys::typedLetters(text));
}
template <std::size_t N>
consteval KeySeq phones(const char (&text)[N]) {
  return of(keys::phones(text));
}
template <std::size_t N>
consteval KeySeq typedPhones(const char (&text)[N]) {
  return of(keys::typedPhones(text));
}
template <std::size_t N>
consteval KeySeq morphs(const char (&text)[N]) {
  return of(keys::morphs(text));
}
template <std::size_t N>
consteval KeySeq numbers(const char (&text)[N]) {
  return of(keys::numbers(text));
}
template <std::size_t N>
consteval KeySeq typedShorts(const char (&text)[N]) {
  return of(keys::typedShorts(text));
}
template <std::size_t N>
consteval KeySeq streams(const char (&text)[N]) {
  return of(keys::streams(text));
}

}  // namespace pool
}  // namespace miravel::tts
