// Reading and setting fixed-width texts in the tests of the RSA writers.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>

namespace testsupport {

// Characters `from` to `to` of a record, positions counted from 1; fewer, or
// none, when the record is shorter.
inline std::string at(const std::string& record, std::size_t from, std::size_t to) {
    return from - 1 < record.size() ? record.substr(from - 1, to - from + 1) : std::string();
}

// Sets a text field of the engine's result: the text, then NULs.
template <std::size_t N>
void set_text(std::array<char, N>& field, const std::string& text) {
    field.fill('\0');
    std::memcpy(field.data(), text.data(), std::min(text.size(), N));
}

}  // namespace testsupport
