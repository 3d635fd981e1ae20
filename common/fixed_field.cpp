#include "common/fixed_field.h"

namespace common {

MaskResult mask_check_out_of_line(std::string_view text, std::string_view mask, MaskMode mode,
                                  std::size_t min_length) {
    return mask_check(text, mask, mode, min_length);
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
