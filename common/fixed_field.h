// Helpers on fixed-width character fields, shared by the engines and the
// generators. Every function takes views and never reads outside them: a field
// that a short record does not hold is read as empty.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace common {

// A field of a fixed-width record: 0-based start and width.
struct Field {
    std::size_t pos;
    std::size_t len;
};

// A field whose width is part of its type: layouts that place the same field
// at other positions share its width, so that the code reading it knows the
// width at compile time whatever the layout.
template <std::size_t W>
struct SizedField {
    std::size_t pos;
    static constexpr std::size_t len = W;
    constexpr operator Field() const { return Field{pos, W}; }
};

// The `len` characters at `pos` of a fixed-width line; fewer, or none, when it is short.
constexpr std::string_view field(std::string_view line, std::size_t pos, std::size_t len) {
    return pos < line.size() ? line.substr(pos, len) : std::string_view{};
}
constexpr std::string_view field(std::string_view line, Field f) { return field(line, f.pos, f.len); }
template <std::size_t W>
constexpr std::string_view field(std::string_view line, SizedField<W> f) {
    return field(line, f.pos, W);
}

// The character at `pos`, or '\0' when the line is shorter.
constexpr char char_at(std::string_view line, std::size_t pos) {
    return pos < line.size() ? line[pos] : '\0';
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// True when every character of `text` is a blank (an empty text is blank).
constexpr bool is_blank(std::string_view text) {
    for (char c : text)
        if (c != ' ') return false;
    return true;
}

// The leading-digits reading of a number: leading blanks are skipped, digits
// are read up to the first other character or the end of the field, 0 when
// there is no digit. The value saturates instead of overflowing: fields are at
// most a few characters wide, so only hostile input reaches the cap.
constexpr std::int32_t leading_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    // Nine digits or fewer stay below the int32 maximum: no cap to watch.
    constexpr std::size_t kSafeDigits = 9;
    if (text.size() - i <= kSafeDigits) {
        std::int32_t small = 0;
        for (; i < text.size() && is_digit(text[i]); ++i) small = small * 10 + (text[i] - '0');
        return small;
    }
    std::int64_t value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<std::int32_t>(value);
}

// Results of the mask check.
enum class MaskResult : std::uint8_t { valid = 0, blank = 1, too_short = 2, bad_character = 3 };

// Which part of the field the mask check looks at.
enum class MaskMode : std::uint8_t {
    whole = 0,           // the whole field
    from_first = 1,      // from the first non-blank character to the end
    to_last = 2,         // from the start to the last non-blank character
    trimmed = 3,         // from the first to the last non-blank character
};

// How the mask check reads characters.
namespace mask_detail {

// Character classes of the mask check, one bit each, so that a mask character
// is the set of classes it accepts and a check is one table look-up and an AND.
inline constexpr std::uint8_t kDigitClass = 1;
inline constexpr std::uint8_t kLetterClass = 2;
inline constexpr std::uint8_t kBlankClass = 4;
inline constexpr std::uint8_t kPlusClass = 8;
inline constexpr std::uint8_t kOtherClass = 16;
inline constexpr std::uint8_t kEveryClass = kDigitClass | kLetterClass | kBlankClass | kPlusClass | kOtherClass;

constexpr std::uint8_t class_of(char c) {
    if (is_digit(c)) return kDigitClass;
    if (is_letter(c)) return kLetterClass;
    if (c == ' ') return kBlankClass;
    if (c == '+') return kPlusClass;
    return kOtherClass;
}

// The classes that mask character `m` accepts.
constexpr std::uint8_t classes_accepted(char m) {
    switch (m) {
        case '9': return kDigitClass;
        case 'A': return kLetterClass | kDigitClass;
        case 'X': return kLetterClass;
        case 'Y': return kLetterClass | kDigitClass | kBlankClass;
        case 'Z': return kDigitClass | kBlankClass;
        case '+': return kDigitClass | kBlankClass | kPlusClass;
        default: return kEveryClass;
    }
}

// Both functions above as tables over the 256 byte values.
struct MaskTables {
    std::array<std::uint8_t, 256> class_of_byte{};
    std::array<std::uint8_t, 256> accepted_by_byte{};
};
constexpr MaskTables make_mask_tables() {
    MaskTables t;
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(static_cast<unsigned char>(b));
        t.class_of_byte[static_cast<std::size_t>(b)] = class_of(c);
        t.accepted_by_byte[static_cast<std::size_t>(b)] = classes_accepted(c);
    }
    return t;
}
inline constexpr MaskTables kMaskTables = make_mask_tables();

// True when character `c` is accepted by mask character `m`.
inline bool mask_accepts(char m, char c) {
    return (kMaskTables.accepted_by_byte[static_cast<unsigned char>(m)] &
            kMaskTables.class_of_byte[static_cast<unsigned char>(c)]) != 0;
}

}  // namespace mask_detail

// Checks `text` against `mask`; the field's width is the mask's length (a
// shorter text is padded with blanks). Mask characters: 9 digit, A letter or
// digit, X letter, Y letter/digit/blank, Z digit/blank, + digit/blank/'+',
// anything else accepts any character. Defined here so that the checks, which
// call it with constant masks many times per record, get it inlined.
inline MaskResult mask_check(std::string_view text, std::string_view mask, MaskMode mode,
                             std::size_t min_length) {
    const std::size_t n = mask.size();
    // Characters beyond the text are blanks: a short record holds a blank
    // field. Only the `held` characters the text has need to be looked at.
    const std::size_t held = std::min(n, text.size());
    std::size_t first = 0;
    while (first < held && text[first] == ' ') ++first;
    if (first == held) return MaskResult::blank;

    std::size_t begin = 0, end = n;  // the span [begin, end)
    if (mode == MaskMode::from_first || mode == MaskMode::trimmed) begin = first;
    if (mode == MaskMode::to_last || mode == MaskMode::trimmed) {
        // One past the last non-blank character; text[first] is one, so the
        // scan stops at or after first + 1.
        end = held;
        while (text[end - 1] == ' ') --end;
    }
    if (end - begin < min_length) return MaskResult::too_short;
    const std::size_t text_end = std::min(end, held);
    // Every character of the span is looked at, without stopping at the first
    // refused one: fields are a few characters long, and a loop whose length
    // does not depend on the characters is cheaper than one branch per
    // character that the processor cannot foresee.
    bool accepted = true;
    for (std::size_t i = begin; i < text_end; ++i)
        accepted &= mask_detail::mask_accepts(mask[i], text[i]);
    for (std::size_t i = std::max(begin, text_end); i < end; ++i)
        accepted &= mask_detail::mask_accepts(mask[i], ' ');
    return accepted ? MaskResult::valid : MaskResult::bad_character;
}

// The first W characters at `p` are digits. W is known at compile time, so
// that a field is tested as one or two whole words instead of character by
// character: a byte is a digit when its high half is 3 and its low half plus
// 6 stays below 16. The bytes of the word beyond the W read are '0'.
template <std::size_t W>
inline bool all_digits_at(const char* p) {
    if constexpr (W > 8) {
        return all_digits_at<8>(p) && all_digits_at<W - 8>(p + 8);
    } else {
        std::uint64_t v = 0x3030303030303030u;
        std::memcpy(&v, p, W);
        constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u;
        constexpr std::uint64_t kLow = 0x0F0F0F0F0F0F0F0Fu;
        return (((v & kHigh) ^ 0x3030303030303030u) | (((v & kLow) + 0x0606060606060606u) & kHigh)) == 0;
    }
}

// The first W characters at `p` are blanks, tested as whole words.
template <std::size_t W>
inline bool all_blank_at(const char* p) {
    if constexpr (W > 8) {
        return all_blank_at<8>(p) && all_blank_at<W - 8>(p + 8);
    } else {
        std::uint64_t v = 0x2020202020202020u;
        std::memcpy(&v, p, W);
        return v == 0x2020202020202020u;
    }
}

// is_blank for a field of W characters (a view of another length is read
// character by character).
template <std::size_t W>
inline bool is_blank_field(std::string_view text) {
    return text.size() == W ? all_blank_at<W>(text.data()) : is_blank(text);
}

// mask_check as a call, for the fields the fast paths below leave to it.
MaskResult mask_check_out_of_line(std::string_view text, std::string_view mask, MaskMode mode,
                                  std::size_t min_length);

// A mask known at compile time, for mask_check<M>.
template <std::size_t N>
struct FixedMask {
    char chars[N]{};
    consteval FixedMask(const char (&text)[N + 1]) {
        for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
    }
    static constexpr std::size_t size() { return N; }
    constexpr std::string_view view() const { return {chars, N}; }
    // True when every mask character accepts a digit.
    constexpr bool accepts_digits() const {
        for (const char m : chars)
            if ((mask_detail::classes_accepted(m) & mask_detail::kDigitClass) == 0) return false;
        return true;
    }
};
template <std::size_t N>
FixedMask(const char (&)[N]) -> FixedMask<N - 1>;

namespace mask_detail {

// Nonzero when one of the characters at `p` from the I-th on is refused by
// the mask character at its place: one table look-up and a test against a
// constant per character, unrolled.
template <FixedMask M, std::size_t I>
inline unsigned refused_from(const char* p) {
    constexpr std::uint8_t kAccepted = classes_accepted(M.chars[I]);
    unsigned refused = 0;
    if constexpr (kAccepted != kEveryClass)
        refused = (kMaskTables.class_of_byte[static_cast<unsigned char>(p[I])] & kAccepted) == 0 ? 1u : 0u;
    if constexpr (I + 1 < M.size())
        return refused | refused_from<M, I + 1>(p);
    else
        return refused;
}

// True when each of the first N characters at `p` is accepted by the mask
// character at its place.
template <FixedMask M>
inline bool accepted_at(const char* p) {
    if constexpr (M.accepts_digits()) {
        if (all_digits_at<M.size()>(p)) return true;
    }
    return refused_from<M, 0>(p) == 0;
}

}  // namespace mask_detail

// mask_check with a mask known at compile time: the same results. A field
// that holds the mask's width, neither begins with a blank nor, where the
// mode looks for the last non-blank character, ends with one, spans the whole
// mask: it is valid when each of its characters is accepted, which is tested
// at once; one of blanks only is blank. Anything else goes through the
// general check.
template <FixedMask M>
[[gnu::always_inline]] inline MaskResult mask_check(std::string_view text, MaskMode mode, std::size_t min_length) {
    constexpr std::size_t n = M.size();
    if (text.size() >= n) {
        if (text[0] != ' ') {
            if (n >= min_length && (mode == MaskMode::whole || mode == MaskMode::from_first || text[n - 1] != ' ') &&
                mask_detail::accepted_at<M>(text.data()))
                return MaskResult::valid;
        } else if (all_blank_at<n>(text.data())) {
            return MaskResult::blank;
        }
    }
    return mask_check_out_of_line(text, M.view(), mode, min_length);
}

// The digits and the blanks among the first 128 characters of a record, one
// bit per character (bit i of word i / 64 for character i), worked out once
// so that each field of the record is then tested for "all digits" or "all
// blank" by a test of its bits against a mask: the field checks read a dozen
// fields of every record, at places known at compile time.
class CharClasses {
public:
    static constexpr std::size_t kMaxChars = 128;

    // How many bytes from the first character of() reads for N characters:
    // they are read 16 at a time.
    static constexpr std::size_t readable_for(std::size_t n) { return (n + 15) / 16 * 16; }
    // The classes of the N characters at `p` (N at most kMaxChars), of
    // which readable_for(N) bytes must be readable; the places from N on are
    // neither digits nor blanks.
    template <std::size_t N>
    static CharClasses of(const char* p);

    // True when the `w` characters from `pos` are all digits (all blanks);
    // false for a field reaching past kMaxChars. Inline, so that a field at
    // a constant place is two tests of constant masks.
    constexpr bool digits(std::size_t pos, std::size_t w) const { return covers(digits_, pos, w); }
    constexpr bool blanks(std::size_t pos, std::size_t w) const { return covers(blanks_, pos, w); }
    template <std::size_t W>
    constexpr bool digits(SizedField<W> f) const { return covers(digits_, f.pos, W); }
    template <std::size_t W>
    constexpr bool blanks(SizedField<W> f) const { return covers(blanks_, f.pos, W); }

    // The same classes worked out one character at a time (of() and this
    // give the same bits).
    static CharClasses of_each(const char* p, std::size_t len);
    constexpr bool operator==(const CharClasses&) const = default;

private:
    using Words = std::array<std::uint64_t, 2>;
    // The bits of the `w` places from `pos`, in each word.
    // The bits a to b - 1 of a word (0 <= a <= b <= 64).
    static constexpr std::uint64_t bits_between(std::size_t a, std::size_t b) {
        if (a >= b) return 0;
        const std::uint64_t upto_b = b == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << b) - 1;
        return upto_b & ~((std::uint64_t{1} << a) - 1);
    }
    // pos + w <= kMaxChars.
    static constexpr Words mask_of(std::size_t pos, std::size_t w) {
        const std::size_t end = pos + w;
        return Words{bits_between(std::min<std::size_t>(pos, 64), std::min<std::size_t>(end, 64)),
                     bits_between(std::max<std::size_t>(pos, 64) - 64, std::max<std::size_t>(end, 64) - 64)};
    }
    static constexpr bool covers(const Words& bits, std::size_t pos, std::size_t w) {
        if (pos > kMaxChars || w > kMaxChars - pos) return false;
        const Words m = mask_of(pos, w);
        return (bits[0] & m[0]) == m[0] && (bits[1] & m[1]) == m[1];
    }

    Words digits_{};
    Words blanks_{};
};

template <std::size_t N>
[[gnu::always_inline]] inline CharClasses CharClasses::of(const char* p) {
    static_assert(N <= kMaxChars);
    CharClasses c;
#if defined(__SSE2__)
    // Sixteen characters at a time: a digit is a byte whose distance above
    // '0', taken unsigned, is at most 9.
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i blank = _mm_set1_epi8(' ');
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        const auto chunk = [&](std::size_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
            const __m128i above = _mm_sub_epi8(v, zero);
            const auto digit = static_cast<std::uint64_t>(
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(above, nine), above))));
            const auto space = static_cast<std::uint64_t>(
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank))));
            c.digits_[at / 64] |= digit << (at % 64);
            c.blanks_[at / 64] |= space << (at % 64);
        };
        (chunk(K * 16), ...);
    }(std::make_index_sequence<readable_for(N) / 16>{});
    // Nothing from N on: the last chunk read past it.
    constexpr Words kept = mask_of(0, N);
    c.digits_[0] &= kept[0];
    c.digits_[1] &= kept[1];
    c.blanks_[0] &= kept[0];
    c.blanks_[1] &= kept[1];
    return c;
#else
    return of_each(p, N);
#endif
}

inline CharClasses CharClasses::of_each(const char* p, std::size_t len) {
    CharClasses c;
    for (std::size_t i = 0; i < std::min(len, kMaxChars); ++i) {
        if (is_digit(p[i])) c.digits_[i / 64] |= std::uint64_t{1} << (i % 64);
        if (p[i] == ' ') c.blanks_[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    return c;
}

// a + b for counts (both >= 0), held at the int32 maximum instead of
// overflowing: only hostile input gets there.
constexpr std::int32_t add_capped(std::int32_t a, std::int64_t b) {
    const std::int64_t sum = std::int64_t{a} + b;
    return static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

// The same added to a counter in place.
constexpr void add_capped_to(std::int32_t& counter, std::int64_t b) { counter = add_capped(counter, b); }

// Byte `column` of a property row, 0 beyond its width.
constexpr std::uint8_t row_byte(std::span<const std::uint8_t> row, std::size_t column) {
    return column < row.size() ? row[column] : 0;
}

// True when byte `column` of the row has one of the bits of `bit` set.
constexpr bool has_bit(std::span<const std::uint8_t> row, std::size_t column, std::uint8_t bit) {
    return (row_byte(row, column) & bit) != 0;
}

// Writes `value` (not negative) as "%0<width>d" cut to `width` characters, the
// way a fixed-width field keeps the start of a longer number. No NUL.
// Inline: the steps write two- and three-digit fields with it on every call.
inline void write_fixed(char* out, std::size_t width, std::uint32_t value) {
    std::size_t len = 1;
    for (std::uint32_t rest = value / 10u; rest != 0; rest /= 10u) ++len;
    for (; len > width; --len) value /= 10u;  // the low digits do not fit
    for (std::size_t at = width; at > 0; --at) {
        out[at - 1] = static_cast<char>('0' + value % 10u);
        value /= 10u;
    }
}

// True when the first `width` characters of `value` equal one item of `list`,
// the items written one after the other.
bool in_list(std::string_view value, std::string_view list, std::size_t width);

// Position (from 0) of the n-th occurrence (n from 1) of `item` in `text`, or
// nothing when there are fewer.
std::optional<std::size_t> list_search(std::string_view text, std::string_view item, int n = 1);

}  // namespace common
