#include "common/fixed_field.h"

#include <algorithm>
#include <array>

namespace common {

namespace {

// Character classes of the mask check, one bit each, so that a mask character
// is the set of classes it accepts and a check is one table look-up and an AND.
constexpr std::uint8_t kDigitClass = 1;
constexpr std::uint8_t kLetterClass = 2;
constexpr std::uint8_t kBlankClass = 4;
constexpr std::uint8_t kPlusClass = 8;
constexpr std::uint8_t kOtherClass = 16;
constexpr std::uint8_t kEveryClass = kDigitClass | kLetterClass | kBlankClass | kPlusClass | kOtherClass;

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
constexpr MaskTables kMaskTables = make_mask_tables();

// True when character `c` is accepted by mask character `m`.
bool mask_accepts(char m, char c) {
    return (kMaskTables.accepted_by_byte[static_cast<unsigned char>(m)] &
            kMaskTables.class_of_byte[static_cast<unsigned char>(c)]) != 0;
}

}  // namespace

MaskResult mask_check(std::string_view text, std::string_view mask, MaskMode mode,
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
    for (std::size_t i = begin; i < text_end; ++i)
        if (!mask_accepts(mask[i], text[i])) return MaskResult::bad_character;
    for (std::size_t i = std::max(begin, text_end); i < end; ++i)
        if (!mask_accepts(mask[i], ' ')) return MaskResult::bad_character;
    return MaskResult::valid;
}

bool in_list(std::string_view value, std::string_view list, std::size_t width) {
    if (width == 0 || value.size() < width) return false;
    const std::string_view key = value.substr(0, width);
    for (std::size_t at = 0; at + width <= list.size(); at += width)
        if (list.substr(at, width) == key) return true;
    return false;
}

std::optional<std::size_t> list_search(std::string_view text, std::string_view item, int n) {
    if (item.empty() || n < 1) return std::nullopt;
    // find looks for the first character with memchr and compares from there,
    // rather than comparing at every position; occurrences may overlap.
    int seen = 0;
    for (std::size_t at = text.find(item); at != std::string_view::npos; at = text.find(item, at + 1))
        if (++seen == n) return at;
    return std::nullopt;
}

}  // namespace common
