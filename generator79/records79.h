// The RSS records of the version 7.9 generator: four grouped forms, each a
// grouping prefix and then a RUM text of format "007" (CdAM acts) or "008"
// (CCAM acts), and shorter line limits than the current generator's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "generator/records.h"
#include "generator/run_types.h"

namespace korvalquenta79 {

// The first read takes at most 2,000 characters (a first line that reaches it
// is refused), every later read 1,999.
inline constexpr std::size_t kFirstReadLimit = 2000;
inline constexpr std::size_t kLaterReadLimit = 1999;

// Format codes of a record with the right length.
inline constexpr std::int16_t kFormatCdamGrouped = 7;  // "107" or "109"
inline constexpr std::int16_t kFormatCcamGrouped = 8;  // "108" or "110"

// The read form "107" or "108": a 12-character prefix with a three-character
// GHM number and a two-character return code.
inline bool is_short_prefix_form(std::string_view form) {
    return form.size() == 3 && form[0] == '1' && form[1] == '0' && (form[2] == '7' || form[2] == '8');
}

// The expected length of a line of one of the four forms from its own
// counts, or -1 for a line of another form.
std::int64_t expected_line_length(std::string_view line);

// Classifies a line as read, where it lies: its format code (7, 8, 59 or 0),
// counted in the grouped CdAM or CCAM counter for 7 and 8; for one of the
// four forms the length of its prefix and the read grouping from it, a
// 12-character prefix re-laid out into the 15 characters of a read grouping
// (return code at 13-14). A line of another form has no prefix and a blank
// grouping.
std::int16_t classify_line(std::string_view line, korval::LineForm& form, korval::Counters& counters);

// classify_line() on a RUM of the stay buffer: sets its format code and
// `rum.read_grouping`, and takes the prefix off `rum.text`.
std::int16_t classify(korval::StayRum& rum, korval::Counters& counters);

// True when a RUM text may join a stay: format "007" or "008" at positions 10
// to 12 and at least 80 characters.
bool is_acceptable(std::string_view rum_text);

}  // namespace korvalquenta79
