#include "common/fixed_field.h"

namespace common {

namespace {

// True when character `c` is accepted by mask character `m`.
bool mask_accepts(char m, char c) {
    switch (m) {
        case '9': return is_digit(c);
        case 'A': return is_letter(c) || is_digit(c);
        case 'X': return is_letter(c);
        case 'Y': return is_letter(c) || is_digit(c) || c == ' ';
        case 'Z': return is_digit(c) || c == ' ';
        case '+': return is_digit(c) || c == ' ' || c == '+';
        default: return true;
    }
}

}  // namespace

MaskResult mask_check(std::string_view text, std::string_view mask, MaskMode mode,
                      std::size_t min_length) {
    const std::size_t n = mask.size();
    // Characters beyond the text are blanks: a short record holds a blank field.
    auto at = [&](std::size_t i) { return i < text.size() ? text[i] : ' '; };
    std::size_t first = n, last = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (at(i) != ' ') {
            if (first == n) first = i;
            last = i;
        }
    }
    if (first == n) return MaskResult::blank;

    std::size_t begin = 0, end = n;  // the span [begin, end)
    switch (mode) {
        case MaskMode::from_first: begin = first; break;
        case MaskMode::to_last: end = last + 1; break;
        case MaskMode::trimmed: begin = first; end = last + 1; break;
        default: break;
    }
    if (end - begin < min_length) return MaskResult::too_short;
    for (std::size_t i = begin; i < end; ++i)
        if (!mask_accepts(mask[i], at(i))) return MaskResult::bad_character;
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
    int seen = 0;
    for (std::size_t at = 0; at + item.size() <= text.size(); ++at) {
        if (text.compare(at, item.size(), item) == 0 && ++seen == n) return at;
    }
    return std::nullopt;
}

}  // namespace common
