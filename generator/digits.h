// Writing numbers as fixed-width digit fields, for the lines the generators
// build stay after stay: two digits at a time from a small table, the width
// known at compile time so that the loop unrolls into a few multiplications.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korval {

// "00" to "99", for writing numbers two digits at a time.
inline constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// "000" to "999", four characters apart, for writing three digits at once.
inline constexpr std::array<char, 4000> kDigitTriples = [] {
    std::array<char, 4000> triples{};
    for (std::size_t i = 0; i < 1000; ++i) {
        triples[4 * i] = static_cast<char>('0' + i / 100);
        triples[4 * i + 1] = static_cast<char>('0' + i / 10 % 10);
        triples[4 * i + 2] = static_cast<char>('0' + i % 10);
    }
    return triples;
}();

// The widest number field the generators write: ten digits.
inline constexpr std::size_t kMaxDigits = 10;

// Writes `value`, below 10^W, as W digits at `out`, zero-padded, without a
// NUL. The width is known at compile time: a field of up to four digits is
// one or two look-ups in the tables above, a wider one is cut into such
// parts, so that no loop runs over the digits. Values of up to nine digits
// are worked on in 32 bits, whose division by a constant is a cheap
// multiplication.
template <std::size_t W>
inline void write_digits(char* out, std::uint64_t value) {
    static_assert(W >= 1 && W <= kMaxDigits);
    if constexpr (W > 9) {
        constexpr std::uint64_t kLow = 100000000;  // eight digits
        write_digits<W - 8>(out, value / kLow);
        write_digits<8>(out + W - 8, value % kLow);
    } else {
        const auto v = static_cast<std::uint32_t>(value);
        if constexpr (W == 1) {
            out[0] = static_cast<char>('0' + v);
        } else if constexpr (W == 2) {
            std::memcpy(out, &kDigitPairs[2 * v], 2);
        } else if constexpr (W == 3) {
            std::memcpy(out, &kDigitTriples[4 * v], 3);
        } else if constexpr (W == 4) {
            std::memcpy(out, &kDigitPairs[2 * (v / 100)], 2);
            std::memcpy(out + 2, &kDigitPairs[2 * (v % 100)], 2);
        } else {
            constexpr std::uint32_t kLow = 10000;  // four digits
            write_digits<W - 4>(out, v / kLow);
            write_digits<4>(out + W - 4, v % kLow);
        }
    }
}

}  // namespace korval
