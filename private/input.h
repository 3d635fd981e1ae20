// The input of the private-sector generator: the header line, the four
// grouped record forms with their length rule, the check a record passes
// before it joins a stay, and the comparison of the grouping read from the
// file with the one computed.
//
// Positions in comments count from 1, as the record layouts do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "generator/records.h"
#include "generator/run_types.h"

namespace korvalp {

// The grouping the establishment's software wrote in front of each RUM text.
inline constexpr std::size_t kPrefixWidth = 15;
// A first line shorter than this, once its trailing blanks are gone, is the
// header of the file.
inline constexpr std::size_t kHeaderLimit = 65;
// What stands for the header of a file that has none: the batch number and
// the period then print as question marks.
inline constexpr std::string_view kNoHeaderText = "??????????????????????????????????????????????????????????";
static_assert(kNoHeaderText.size() == 58);

// Format codes of a data record.
inline constexpr std::int16_t kFormatUnknown = 0;
inline constexpr std::int16_t kFormat109 = 7;
inline constexpr std::int16_t kFormat112 = 10;
inline constexpr std::int16_t kFormatBadLength = 59;

// Shortest RUM text that may join a stay.
inline constexpr std::size_t kMinimumRumLength = 80;

// The first line of a file as a header, or as its first data record.
struct FirstLine {
    bool is_header = false;
    // The header without its trailing blanks, or kNoHeaderText.
    std::string header_text;
};
FirstLine read_first_line(std::string_view line);

// Fields of the header text (fewer characters, or none, when it is short).
std::string_view batch_number(std::string_view header_text);
// Day, month and year of the first and of the last day of the period.
std::array<std::string_view, 6> period(std::string_view header_text);

// Records of right length per grouped form, "109" to "112".
using FormatCounts = std::array<std::int64_t, 4>;

// Classifies a data record held in `rum.text`: sets and gives its format
// code (7 to 10 for "109" to "112" of the right length, 59 for one of them
// of another length, 0 for a record of no grouped form), counts the right
// ones, and for a grouped record moves its first 15 characters into
// `rum.read_grouping` (blanks for code 0, padded with blanks when the record
// is shorter).
std::int16_t classify(korval::StayRum& rum, FormatCounts& counts);
// The same on a line where it lies: fills `form` (the format code, the
// prefix's width, which the RUM text starts after, and the prefix padded
// with blanks) and counts the line.
std::int16_t classify_line(std::string_view line, korval::LineForm& form, FormatCounts& counts);

// True when a RUM text may join a stay: format version "007", "008", "011"
// or "012" at positions 10 to 12, and at least 80 characters.
bool is_acceptable(std::string_view rum_text);

// True when the stay of a RUM text goes to the version-8.9 engine.
bool is_version_89(std::string_view rum_text);

}  // namespace korvalp
