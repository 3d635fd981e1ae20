#include "common/fixed_field.h"

namespace common {

void write_fixed(char* out, std::size_t width, std::uint32_t value) {
    char digits[10];
    std::size_t len = 0;
    do {
        digits[len++] = static_cast<char>('0' + value % 10u);
        value /= 10u;
    } while (value != 0 && len < sizeof digits);
    std::size_t at = 0;
    for (; at + len < width; ++at) out[at] = '0';
    for (std::size_t k = 0; at < width; ++at, ++k) out[at] = digits[len - 1 - k];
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
