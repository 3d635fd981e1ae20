// The table kit: writes a complete table set (the five classification files
// and codegeog.tab) from a readable JSON source, and reads any table set back
// into that source. Used by the table tools, the tests and the demo data.
//
// Source format (every key but "version" is optional; widths have defaults):
//
// {
//   "version": "11",                  // classification version of every header
//   "versions": {"actecara.tab": "10"},  // per-file override (tests of mismatches)
//   "widths": {                       // record widths of the sections
//     "act_row": 32,                  // wA: actecara and ccamcara rows
//     "diag_row": 8,                  // h: one row of a diag10cr pair (pair = 2h)
//     "check_row": 16,                // w3
//     "exclusion": 8,                 // w4: bytes of an exclusion bitmap
//     "tree_node": 6,                 // 6 to 8
//     "cdam_slot": 2                  // w1, 2 to 8
//   },
//   "ghs": [ {"ghm": "05C02Z", "ghs": 1234, "high": 15, "low": 3} ],
//   "tree": [ {"op": 12, "p1": 0, "p2": 5, "max": 0, "child": 1028} ],   // node n = index n
//   "cdam": [ {"code": "K483", "row": {"16": 1, "27": 4}} ],
//   "ccam": [ {"code": "HLFA0160", "first": "01011990", "last": "31122099",
//              "row": {"0": 128, "16": 1}} ],
//   "diagnoses": [ {"code": "K358", "row": {"5": 1}, "row_female": {"5": 1},
//                   "check": {"7": 1}, "exclusion_bit": 12, "excludes": [3, 12]} ],
//   "geography": [ {"postal": "75012", "code": "75C12"} ]
// }
//
// - Rows ("row", "row_female", "check") are objects from byte column (as a
//   decimal string) to byte value; missing columns are 0. "row_female" (the
//   row read for sex "2") defaults to "row".
// - "first"/"last" are DDMMYYYY dates or day numbers (1 January 1980 is day 1);
//   they default to day 1 and day 32500.
// - "exclusion_bit" is the diagnosis' own bit number (0: none); "excludes" the
//   bits set in its exclusion bitmap (absent or empty: no list).
// - GHM texts are six characters: two-digit CMD and the four characters that
//   the ghm_number encodes.
// - Row 0 of every row section, exclusion list 0 and check row 0 are all zero:
//   a code that is not found reads them.
// - codegeog.tab is written only when "geography" is present.
// - A GHS entry may give "cmd" (0-255) and "ghm_number" (0-65535) instead of
//   "ghm", for keys that no six-character GHM spells; "ghs" is 0 to 9999.
// - Codes are checked: CdAM a capital letter and three digits (not A000,
//   whose slot 0 is never read); CCAM four capital letters and four digits;
//   diagnoses a capital letter, two digits, then up to three of digit, blank
//   or "+" ("+" not in sixth place); postal codes five digits or 2A/2B and
//   three digits. Two entries that the engine could not tell apart, unknown
//   keys, and values that do not fit their fields are refused.
//
// Dumping a built set gives back its source in canonical form: keys sorted,
// rows as written (identical rows may share one row of the file, which does not
// show in the source), dates as DDMMYYYY, defaults included.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tablekit {

// File name -> file bytes, for the files a source describes.
using TableImages = std::map<std::string, std::vector<std::uint8_t>>;

// Builds the images of a source. Throws std::invalid_argument with a message
// that names the faulty entry.
TableImages build_images(const nlohmann::json& source);

// Builds the images and writes them into `dir` (created when missing).
void build_table_set(const nlohmann::json& source, const std::filesystem::path& dir);

// Reads the table set of `dir` (files that are absent are left out) and gives
// back its source in canonical form. Throws std::runtime_error when a file
// cannot be read or is malformed.
nlohmann::json dump_table_set(const std::filesystem::path& dir);

// The canonical form of a source (what dump_table_set gives for its build).
nlohmann::json canonical(const nlohmann::json& source);

// Byte offsets inside a built image, for corruption tests.
struct SectionInfo {
    std::uint32_t descriptor_offset;  // 32 + 32 * k
    std::uint32_t offset;
    std::uint32_t length;
    std::uint8_t width;
};
std::vector<SectionInfo> sections_of(const std::vector<std::uint8_t>& image);

// The packed value of a five-character geographic code, and back.
std::uint32_t pack_geo_code(const std::string& code);
std::string unpack_geo_code(std::uint32_t value);

// The ghm_number of the four characters after the CMD ("H02Z" -> 1028).
std::uint16_t ghm_number_of(const std::string& four);

}  // namespace tablekit
