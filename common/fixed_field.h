// Helpers on fixed-width character fields, shared by the engines and the
// generators. Every function takes views and never reads outside them: a field
// that a short record does not hold is read as empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace common {

// A field of a fixed-width record: 0-based start and width.
struct Field {
    std::size_t pos;
    std::size_t len;
};

// The `len` characters at `pos` of a fixed-width line; fewer, or none, when it is short.
constexpr std::string_view field(std::string_view line, std::size_t pos, std::size_t len) {
    return pos < line.size() ? line.substr(pos, len) : std::string_view{};
}
constexpr std::string_view field(std::string_view line, Field f) { return field(line, f.pos, f.len); }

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

// Checks `text` against `mask`; the field's width is the mask's length (a
// shorter text is padded with blanks). Mask characters: 9 digit, A letter or
// digit, X letter, Y letter/digit/blank, Z digit/blank, + digit/blank/'+',
// anything else accepts any character.
MaskResult mask_check(std::string_view text, std::string_view mask, MaskMode mode,
                      std::size_t min_length);

// True when the first `width` characters of `value` equal one item of `list`,
// the items written one after the other.
bool in_list(std::string_view value, std::string_view list, std::size_t width);

// Position (from 0) of the n-th occurrence (n from 1) of `item` in `text`, or
// nothing when there are fewer.
std::optional<std::size_t> list_search(std::string_view text, std::string_view item, int n = 1);

}  // namespace common
