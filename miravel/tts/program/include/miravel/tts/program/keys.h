// Key literals of the English program, checked at compile time:
//
//     constexpr auto dat = keys::phones("d a t");      // phone keys 3 44 4
//     replaceKeys(p, kStreamPhone, dat.count, dat.data(), 0);
//     constexpr auto qu = keys::letters("qu");         // inp keys of the letters q and u
//     constexpr auto typed = keys::typedPhones("A g n i");   // with the leading type byte
//
// A name that is not a value of the stream's key does not compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace miravel::tts::keys {

inline constexpr std::string_view kPhoneNames[53] = {
    "GAP", "b", "p", "d", "t", "F", "?", "k", "g", "D", "T", "v", "f", "z", "s", "Z", "S", "J",
    "C", "h", "m", "n", "G", "Q", "r", "l", "y", "w", "i", "I", "e", "E", "A", "X", "Xx", "H",
    "x", "R", "L", "@", "c@", "a@", "Aa", "H@", "a", "u", "U", "o", "c", "Y", "W", "O", "#"};

inline constexpr std::string_view kMorphNames[4] = {"GAP", "pre", "root", "suf"};

#include "miravel/tts/program/inp_codes.inc"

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
consteval std::uint8_t indexOf(const std::string_view (&names)[M], std::string_view name)
{
    for (std::size_t i = 0; i < M; ++i)
        if (names[i] == name)
            return static_cast<std::uint8_t>(i);
    unknownKey();
    return 0;
}

template <std::size_t N, std::size_t M>
consteval KeyList<N> names(const char (&text)[N], const std::string_view (&table)[M], bool typed)
{
    KeyList<N> out;
    if (typed)
        out.bytes[out.count++] = 199;
    std::string_view s(text, N - 1);
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ')
            ++j;
        out.bytes[out.count++] = indexOf(table, s.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace detail

template <std::size_t N>
consteval KeyList<N> phones(const char (&text)[N])
{
    return detail::names(text, kPhoneNames, false);
}

template <std::size_t N>
consteval KeyList<N> typedPhones(const char (&text)[N])
{
    return detail::names(text, kPhoneNames, true);
}

template <std::size_t N>
consteval KeyList<N> morphs(const char (&text)[N])
{
    return detail::names(text, kMorphNames, false);
}

consteval std::uint8_t phone(std::string_view name) { return detail::indexOf(kPhoneNames, name); }

// The inp keys of the characters of `text`, one per character (the first index that names it).
template <std::size_t N>
consteval KeyList<N> letters(const char (&text)[N])
{
    KeyList<N> out;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t k = 0;
        while (k < 206 && kInpCodes[k] != c)
            ++k;
        if (k == 206)
            detail::unknownKey();
        out.bytes[out.count++] = static_cast<std::uint8_t>(k + 1);
    }
    return out;
}

}  // namespace miravel::tts::keys
