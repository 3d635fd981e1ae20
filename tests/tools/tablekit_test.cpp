// Tests of the table kit: the bytes it writes, the way it reads them back,
// its messages for faulty sources, and the two table tools.
#include "tools/tablekit/tablekit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/dates.h"
#include "engine/codes.h"
#include "engine/tables.h"
#include "tests/support/temp_dir.h"

namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// Reads four bytes, highest first. Each byte is widened to 32 unsigned bits before its shift, so a
// first byte of 128 or more does not land in the sign bit of an int. The index is not checked: the
// image must hold at + 4 bytes.
std::uint32_t get32(const Bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
           b[at + 3];
}
// Two bytes, highest first: 0x04 0xD2 gives 1234. The result is 32 bits wide so that callers can
// add it or join it to a third byte without overflow.
std::uint32_t get16(const Bytes& b, std::size_t at) { return std::uint32_t{b[at]} << 8 | b[at + 1]; }
// Copies n bytes from at on. Nothing checks the range, and going past the end is undefined, which
// is why the tests mostly assert a section's length before they slice it.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}
// Spells a full table row from its few non-zero columns, as the JSON "row" objects do. Columns not
// named stay 0; a column must be below width, as it is not checked.
Bytes row_of(std::size_t width, std::initializer_list<std::pair<std::size_t, std::uint8_t>> columns) {
    Bytes row(width, 0);
    for (const auto& [c, v] : columns) row[c] = v;
    return row;
}

// A source that uses every kind of entry.
json full_source() {
    // The tests below count on these exact values and on their disorder. The widths all differ
    // from the defaults (32, 8, 16, 8, 6, 2), so a builder that ignored them would show. K483
    // stands before A001 with an equal row, to test slot order and row sharing; Z999 and Z99 have
    // no row at all; "excludes" gives 23 twice, to set one bit; and the third GHS record uses raw
    // numbers, as cmd 200 has no two-digit spelling. An exclusion list of 3 bytes holds bits 0 to
    // 23.
    return json::parse(R"({
      "version": "11",
      "widths": {"act_row": 28, "diag_row": 6, "check_row": 10, "exclusion": 3,
                 "tree_node": 7, "cdam_slot": 3},
      "ghs": [ {"ghm": "05C02Z", "ghs": 1234, "high": 15, "low": 3},
               {"ghm": "90Z04Z", "ghs": 9999, "high": 0, "low": 0},
               {"cmd": 200, "ghm_number": 5000, "ghs": 1} ],
      "tree": [ {"op": 5, "p1": 5, "p2": 1, "max": 1, "child": 1},
                {"op": 12, "p1": 0, "p2": 5, "child": 1028} ],
      "cdam": [ {"code": "K483", "row": {"16": 1, "27": 4}},
                {"code": "A001", "row": {"16": 1, "27": 4}},
                {"code": "Z999"} ],
      "ccam": [ {"code": "HLFA0160", "first": "01011990", "last": "31122099",
                 "row": {"0": 128, "16": 1}},
                {"code": "AAAA0000", "first": 0, "last": 65535},
                {"code": "HLFB0160", "row": {"0": 128, "16": 1}} ],
      "diagnoses": [ {"code": "K358", "row": {"5": 1}, "row_female": {"5": 2},
                      "check": {"7": 1}, "exclusion_bit": 12, "excludes": [3, 12]},
                     {"code": "K35+ ", "row": {"0": 7}},
                     {"code": "A00 1", "excludes": [23, 0, 23]},
                     {"code": "Z99"} ],
      "geography": [ {"postal": "75012", "code": "75C12"},
                     {"postal": "2A004", "code": "2A004"},
                     {"postal": "13001", "code": "13055"} ]
    })");
}

// ---------------------------------------------------------------------------
// Encodings.

TEST(GhmNumber, EncodesTheFourCharacters) {
    // The number is letter × 1000 + two digits × 10 + last character. The cases show the letters
    // C, H, K, M, Z as 0 to 4, and the last characters A as 0, S as 5, W as 7, Z as 8 and a blank
    // as 9. So H02Z is 1000 + 20 + 8 = 1028 and "M10 " is 3000 + 100 + 9 = 3109.
    const struct {
        const char* four;
        std::uint16_t want;
    } cases[] = {{"H02Z", 1028}, {"H03Z", 1038}, {"C02Z", 28},   {"Z04Z", 4048}, {"Z03Z", 4038},
                 {"C01Z", 18},   {"K99A", 2990}, {"M10S", 3105}, {"M10 ", 3109}, {"H00W", 1007}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.four);
        EXPECT_EQ(tablekit::ghm_number_of(c.four), c.want);
    }
}

TEST(GhmNumber, RefusesWhatTheNumberCannotHold) {
    // One fault each: a first letter outside the set, a blank in its place, a letter among the
    // digits, an unknown last character, then lengths of three, five and zero.
    for (const char* four : {"X02Z", " 02Z", "H0AZ", "H02Q", "H02", "H02ZZ", ""}) {
        SCOPED_TRACE(four);
        EXPECT_THROW(tablekit::ghm_number_of(four), std::invalid_argument);
    }
}

TEST(GeoCode, PacksFiveCharacters) {
    const struct {
        std::uint32_t value;
        const char* code;
    } cases[] = {
        {0, "00000"},
        {25289 + 3 * 1331 + 10 * 121 + 10 * 11 + 10, "13CAA"},
        {9 * 25289 + 18 * 1331 + 10 * 121 + 10 * 11 + 10, "9JCAA"},  // the largest
        {7 * 25289 + 5 * 1331 + 10 * 121 + 1 * 11 + 2, "75C12"},
        {17 * 1331, "0H000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(tablekit::pack_geo_code(c.code), c.value);
        EXPECT_EQ(tablekit::unpack_geo_code(c.value), c.code);
    }
}

TEST(GeoCode, RefusesCharactersOutsideTheAlphabets) {
    // The alphabets differ by position, so a letter valid in one place is refused in another: A is
    // accepted fourth but not third, C third but not fourth. Wrong lengths and lower case are
    // refused too.
    for (const char* code : {"A0000", "0I000", "0K000", "00A00", "000C0", "0000B", "0000", "000000", "75c12"}) {
        SCOPED_TRACE(code);
        EXPECT_THROW(tablekit::pack_geo_code(code), std::invalid_argument);
    }
    // 252890 is the first value past 9JCAA (252889), so this line and the next pin both sides of
    // the limit.
    EXPECT_THROW(tablekit::unpack_geo_code(10 * 25289), std::invalid_argument);
    EXPECT_NO_THROW(tablekit::unpack_geo_code(10 * 25289 - 1));
}

TEST(GeoCode, UnpackThenPackGivesTheValueBack) {
    // The step 97 shares no factor with the radices 10, 19 and 11, so the samples do not stay on a
    // few characters in any position, and some 2600 values stand for all 252890. Starting from
    // values rather than codes also shows that two sampled values never share a code.
    for (std::uint32_t v = 0; v < 10 * 25289; v += 97) {
        const std::string code = tablekit::unpack_geo_code(v);
        ASSERT_EQ(tablekit::pack_geo_code(code), v) << code;
    }
}

// ---------------------------------------------------------------------------
// The bytes written.

TEST(BuildImages, WritesTheFiveFilesAndCodegeogOnlyWithGeography) {
    json source = full_source();
    auto images = tablekit::build_images(source);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : images) names.push_back(name);
    // The names are compared in order, so the images must also come out sorted by file name.
    EXPECT_EQ(names, (std::vector<std::string>{"actecara.tab", "arbredec.tab", "ccamcara.tab", "codegeog.tab",
                                               "diag10cr.tab", "ghsinfo.tab"}));
    source.erase("geography");
    EXPECT_FALSE(tablekit::build_images(source).contains("codegeog.tab"));
}

TEST(BuildImages, HeadersAndDescriptors) {
    json source = full_source();
    // One file gets a version of its own; the others must keep the general "11".
    source["versions"] = {{"diag10cr.tab", "A7"}};
    const auto images = tablekit::build_images(source);
    // For each file: its number of sections, whether a trailer of check sums follows them, the
    // width each descriptor must state, and the version in header bytes 8 and 9. The 12 for
    // diag10cr.tab is twice the diag_row of 6, as its rows are stored in pairs.
    const struct {
        const char* name;
        std::size_t sections;
        bool guarded;
        std::vector<std::uint8_t> widths;
        const char* version;
    } cases[] = {{"ghsinfo.tab", 1, true, {15}, "11"},
                 {"arbredec.tab", 1, true, {7}, "11"},
                 {"actecara.tab", 2, true, {3, 28}, "11"},
                 {"ccamcara.tab", 2, false, {6, 28}, "11"},
                 {"diag10cr.tab", 4, true, {7, 12, 10, 3}, "A7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& image = images.at(c.name);
        EXPECT_EQ(std::string(image.begin() + 8, image.begin() + 10), c.version);
        const auto sections = tablekit::sections_of(image);
        ASSERT_EQ(sections.size(), c.sections);
        // The data start right after a 32-byte header and one 32-byte descriptor per section: at
        // 64 for one section, at 160 for four. From there next follows the end of each section, so
        // a gap or an overlap fails.
        std::uint32_t next = static_cast<std::uint32_t>(32 + 32 * c.sections);
        std::uint32_t sum = 0;
        for (std::size_t k = 0; k < sections.size(); ++k) {
            EXPECT_EQ(sections[k].descriptor_offset, 32 + 32 * k);
            EXPECT_EQ(sections[k].offset, next) << "sections follow each other";
            EXPECT_EQ(sections[k].width, c.widths[k]);
            // The sum covers the bytes of the sections alone, not the header, the descriptors or
            // the trailer.
            for (std::uint32_t i = 0; i < sections[k].length; ++i) sum += image[sections[k].offset + i];
            next = sections[k].offset + sections[k].length;
        }
        EXPECT_EQ(get32(image, 28), sum) << "integrity sum";
        // After the loop n is the whole square root of the data length, and the extra step makes n
        // × n strictly larger than that length, even for a perfect square. The 45 bytes of
        // ghsinfo.tab give 6, then 7, and so a trailer of 56 bytes.
        std::size_t n = 0;
        while ((n + 1) * (n + 1) <= next - sections[0].offset) ++n;
        ++n;
        // The trailer holds n row sums and n column sums of 4 bytes each, hence 8 × n. An
        // unguarded file ends with its last section.
        EXPECT_EQ(image.size(), next + (c.guarded ? 8 * n : 0));
        // The engine's own parser must accept the image as well, so that the kit and the engine
        // cannot drift apart while the checks above still pass.
        vq9::TableImage parsed;
        EXPECT_EQ(vq9::parse_table(image, c.sections, c.guarded, parsed), vq9::TableStatus::ok);
    }
}

TEST(BuildImages, TrailerOfAnEmptySpan) {
    json source = full_source();
    // With no data the square root is 0 and n becomes 1, so a trailer is still written: one row
    // sum and one column sum.
    source["tree"] = json::array();
    const Bytes tree = tablekit::build_images(source).at("arbredec.tab");
    ASSERT_EQ(tree.size(), 64u + 8u);  // n = 1: two zero sums
    EXPECT_EQ(get32(tree, 28), 0u);
    EXPECT_EQ(get32(tree, 64), 0u);
    EXPECT_EQ(get32(tree, 68), 0u);
}

TEST(BuildImages, TrailerOfATwelveByteSpan) {
    json source = full_source();
    // A node is 6 bytes: op, p1, p2, max and the child number in two. The full source's width of 7
    // would add a padding byte to each node and spoil the run from 1 to 12. The child numbers are
    // chosen for their bytes: 1286 is 5 × 256 + 6 and 2828 is 11 × 256 + 12.
    source["widths"]["tree_node"] = 6;
    source["tree"] = json::parse(R"([{"op": 1, "p1": 2, "p2": 3, "max": 4, "child": 1286},
                                     {"op": 7, "p1": 8, "p2": 9, "max": 10, "child": 2828}])");
    const Bytes tree = tablekit::build_images(source).at("arbredec.tab");
    // Bytes 1 to 12; n = 4: three chunks of four, the fourth row sum is 0.
    ASSERT_EQ(slice(tree, 64, 12), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    ASSERT_EQ(tree.size(), 64u + 12u + 32u);
    EXPECT_EQ(get32(tree, 28), 78u);
    // First the row sums, 1+2+3+4 = 10, then 26, 42 and the empty row's 0. Then the column sums,
    // each taking every fourth byte: 1+5+9 = 15, then 18, 21 and 24. Each half adds up to the
    // integrity sum of 78.
    const std::uint32_t want[8] = {10, 26, 42, 0, 15, 18, 21, 24};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(get32(tree, 76 + 4 * i), want[i]) << "sum " << i;
}

TEST(BuildImages, GhsRecords) {
    const Bytes ghs = tablekit::build_images(full_source()).at("ghsinfo.tab");
    const auto s = tablekit::sections_of(ghs).front();
    ASSERT_EQ(s.length, 45u);
    // In order: cmd 5, GHM number 28 (C02Z) in two bytes, GHS 1234 as 0x04D2, the high bound 15
    // and the low bound 3 in two bytes each, then zeros up to the width of 15.
    EXPECT_EQ(slice(ghs, s.offset, 15), (Bytes{5, 0, 28, 0x04, 0xD2, 0, 15, 0, 3, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ghs[s.offset + 15], 90);
    EXPECT_EQ(get16(ghs, s.offset + 16), 4048u);
    EXPECT_EQ(ghs[s.offset + 30], 200);
    EXPECT_EQ(get16(ghs, s.offset + 31), 5000u);
}

TEST(BuildImages, CdamSlotsAndSharedRows) {
    const Bytes cdam = tablekit::build_images(full_source()).at("actecara.tab");
    const auto s = tablekit::sections_of(cdam);
    // A slot is the letter's place × 1000 plus the three digits, so K483 is 10 × 1000 + 483 =
    // 10483 and Z999 is 25999. A slot starts with the two-byte row number.
    ASSERT_EQ(s[0].length, 26000u * 3) << "slots up to Z999, three bytes each";
    // Rows in slot order: A001 and K483 share row 1; Z999's all-zero row is
    // row 2, not row 0, so that its slot shows the code is there.
    EXPECT_EQ(get16(cdam, s[0].offset + 3 * 1), 1u);
    EXPECT_EQ(get16(cdam, s[0].offset + 3 * 10483), 1u);
    EXPECT_EQ(get16(cdam, s[0].offset + 3 * 25999), 2u);
    // The slot after K483 belongs to no code and holds 0, which is how an absent code is told from
    // one with an all-zero row.
    EXPECT_EQ(get16(cdam, s[0].offset + 3 * 10484), 0u);
    ASSERT_EQ(s[1].length, 3u * 28);
    EXPECT_EQ(slice(cdam, s[1].offset, 28), Bytes(28, 0)) << "row 0";
    EXPECT_EQ(slice(cdam, s[1].offset + 28, 28), row_of(28, {{16, 1}, {27, 4}}));
    EXPECT_EQ(slice(cdam, s[1].offset + 56, 28), Bytes(28, 0));
}

TEST(BuildImages, CcamIndexAndRecords) {
    const Bytes ccam = tablekit::build_images(full_source()).at("ccamcara.tab");
    const auto s = tablekit::sections_of(ccam);
    // The section opens with an index of 26 × 26 × 26 = 17576 two-byte entries, 35152 bytes, one
    // for each group of three letters; three records of 9 bytes follow.
    ASSERT_EQ(s[0].length, 35152u + 3 * 9);
    // HLF has H = 7, L = 11 and F = 5, so its entry is 4732 + 286 + 5 = 5023.
    const std::uint32_t hlf = 7 * 676 + 11 * 26 + 5;
    // An entry counts the records up to and including its own letters. The records of HLF thus run
    // from the count before it, 1, to its own, 3, and the last entry holds the total.
    EXPECT_EQ(get16(ccam, s[0].offset), 1u) << "E(0): AAAA0000";
    EXPECT_EQ(get16(ccam, s[0].offset + 2 * (hlf - 1)), 1u);
    EXPECT_EQ(get16(ccam, s[0].offset + 2 * hlf), 3u);
    EXPECT_EQ(get16(ccam, s[0].offset + 2 * 17575), 3u);
    const std::size_t records = s[0].offset + 35152;
    // AAAA0000: key 0, 0; row 1 (zero, of its own); days 0 and 65535.
    EXPECT_EQ(slice(ccam, records, 9), (Bytes{0, 0, 0, 0, 1, 0, 0, 0xFF, 0xFF}));
    // HLFA0160 and HLFB0160: keys 0 and 1, then 160; both on row 2.
    const auto from = static_cast<std::uint32_t>(common::day_number("01011990"));
    const auto to = static_cast<std::uint32_t>(common::day_number("31122099"));
    // A record is three key bytes (the fourth letter, then the four digits as a 16-bit number),
    // the row number, the first day and the last day, two bytes each.
    EXPECT_EQ(slice(ccam, records + 9, 3), (Bytes{0, 0, 160}));
    EXPECT_EQ(get16(ccam, records + 12), 2u);
    EXPECT_EQ(get16(ccam, records + 14), from);
    EXPECT_EQ(get16(ccam, records + 16), to);
    EXPECT_EQ(slice(ccam, records + 18, 5), (Bytes{1, 0, 160, 0, 2}));
    EXPECT_EQ(get16(ccam, records + 23), 1u) << "default first day";
    EXPECT_EQ(get16(ccam, records + 25), 32500u) << "default last day";
    ASSERT_EQ(s[1].length, 3u * 28);
    EXPECT_EQ(slice(ccam, s[1].offset + 56, 28), row_of(28, {{0, 128}, {16, 1}}));
}

TEST(BuildImages, DiagnosisRecordsPairsAndBitmaps) {
    const Bytes diag = tablekit::build_images(full_source()).at("diag10cr.tab");
    const auto s = tablekit::sections_of(diag);
    // The index has 26 × 100 entries of two bytes, 5200 bytes, one for each letter and two digits:
    // K35 is 10 × 100 + 35 = 1035. As in the CCAM index, each entry counts the records up to and
    // including its own.
    ASSERT_EQ(s[0].length, 5200u + 4 * 9);
    // Records by index value, then key: A00 1 (0), K358 (1035), K35+ (1035), Z99 (2599).
    EXPECT_EQ(get16(diag, s[0].offset), 1u);
    EXPECT_EQ(get16(diag, s[0].offset + 2 * 1034), 1u);
    EXPECT_EQ(get16(diag, s[0].offset + 2 * 1035), 3u);
    EXPECT_EQ(get16(diag, s[0].offset + 2 * 2599), 4u);
    // A record is the key (2 bytes), the pair number (2), the check row (1), the exclusion bit (2)
    // and the exclusion list (2). The key is fourth character × 132 + fifth × 11 + sixth, with a
    // blank as 0, a digit as itself plus 1 and "+" as 11. K358 gives 9 × 132 = 1188, or 0x04A4,
    // and sorts before K35+ with 11 × 132 = 1452.
    const std::size_t r = s[0].offset + 5200;
    // A00 1: key 11 × 2; pair 1; check row 1; bit 0; list 1 (bits 0 and 23).
    EXPECT_EQ(slice(diag, r, 9), (Bytes{0, 22, 0, 1, 1, 0, 0, 0, 1}));
    // K358: key 9 × 132; pair 2; check row 2; bit 12; list 2 (bits 3 and 12).
    EXPECT_EQ(slice(diag, r + 9, 9), (Bytes{0x04, 0xA4, 0, 2, 2, 0, 12, 0, 2}));
    // K35+: key 11 × 132, no list.
    EXPECT_EQ(get16(diag, r + 18), 1452u);
    EXPECT_EQ(get16(diag, r + 25), 0u);
    // Pairs: the row for every sex but "2", then the row for "2".
    EXPECT_EQ(s[1].width, 12);
    EXPECT_EQ(slice(diag, s[1].offset + 2 * 12, 12), (Bytes{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(slice(diag, s[1].offset + 3 * 12, 12), (Bytes{7, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0}))
        << "row_female defaults to row";
    // Bitmaps, most significant bit first: bits 0 and 23; bits 3 and 12.
    EXPECT_EQ(slice(diag, s[3].offset, 3), Bytes(3, 0));
    EXPECT_EQ(slice(diag, s[3].offset + 3, 3), (Bytes{128, 0, 1}));
    EXPECT_EQ(slice(diag, s[3].offset + 6, 3), (Bytes{16, 8, 0}));
    EXPECT_EQ(slice(diag, s[2].offset + 2 * 10, 10), row_of(10, {{7, 1}}));
}

// The slot and key of a postal code as codegeog.tab stores them.
struct GeoCase {
    const char* postal;
    std::size_t slot;
    std::uint8_t key;
};

TEST(BuildImages, CodegeogSlots) {
    const GeoCase cases[] = {{"2A004", 300, 4},  {"2B123", 311, 23}, {"75012", 770, 12}, {"13001", 130, 1},
                             {"97411", 994, 11}, {"98800", 1008, 0}, {"00000", 0, 0},    {"29999", 299, 99},
                             {"30000", 320, 0},  {"99999", 1019, 99}};
    for (const GeoCase& c : cases) {
        SCOPED_TRACE(c.postal);
        json source = full_source();
        // The inner braces list string-keyed pairs and become an object; the outer ones make an
        // array with that object as its one element.
        source["geography"] = {{{"postal", c.postal}, {"code", "12345"}}};
        const Bytes geo = tablekit::build_images(source).at("codegeog.tab");
        // 62 bytes of header and 1021 two-byte index entries make 2104; the single record adds 4.
        ASSERT_EQ(geo.size(), 2104u + 4);
        EXPECT_EQ(std::string(geo.begin(), geo.begin() + 8), "codegeog");
        // Here an entry counts the records in the slots before it, unlike the CCAM and diagnosis
        // indexes, which count their own too. A slot's records therefore lie between its entry and
        // the next, and 1020 slots need 1021 entries.
        for (std::size_t k = 0; k < 1021; ++k)
            ASSERT_EQ(get16(geo, 62 + 2 * k), k <= c.slot ? 0u : 1u) << "index entry " << k;
        EXPECT_EQ(geo[2104], c.key);
        // The record is the key byte, then the packed code in three bytes, highest first. Two
        // bytes would not do, as codes reach 252889.
        EXPECT_EQ(std::uint32_t{geo[2105]} << 16 | get16(geo, 2106), tablekit::pack_geo_code("12345"));
    }
}

TEST(BuildImages, CodegeogKeepsSlotOrder) {
    // The source lists 75012 first, so the records must be sorted by slot for the counts and the
    // keys 1, 4 and 12 below to hold.
    const Bytes geo = tablekit::build_images(full_source()).at("codegeog.tab");
    ASSERT_EQ(geo.size(), 2104u + 3 * 4);
    // 13001 (slot 130), 2A004 (slot 300), 75012 (slot 770).
    EXPECT_EQ(get16(geo, 62 + 2 * 130), 0u);
    EXPECT_EQ(get16(geo, 62 + 2 * 131), 1u);
    EXPECT_EQ(get16(geo, 62 + 2 * 300), 1u);
    EXPECT_EQ(get16(geo, 62 + 2 * 301), 2u);
    EXPECT_EQ(get16(geo, 62 + 2 * 770), 2u);
    EXPECT_EQ(get16(geo, 62 + 2 * 771), 3u);
    EXPECT_EQ(get16(geo, 62 + 2 * 1020), 3u);
    EXPECT_EQ(geo[2104], 1);
    EXPECT_EQ(geo[2108], 4);
    EXPECT_EQ(geo[2112], 12);
}

// ---------------------------------------------------------------------------
// Round trips.

TEST(RoundTrip, DumpOfABuildIsTheCanonicalSource) {
    testsupport::TempDir dir;
    const json source = full_source();
    // Goes through real files, so writing and reading are both covered. The dump cannot equal the
    // source as given, since defaults, order and spelling differ; the canonical form is the common
    // ground, and it must neither change when taken again nor lead to other bytes.
    tablekit::build_table_set(source, dir.path());
    const json dumped = tablekit::dump_table_set(dir.path());
    EXPECT_EQ(dumped, tablekit::canonical(source)) << dumped.dump(1);
    EXPECT_EQ(tablekit::canonical(dumped), dumped) << "canonical form is stable";
    EXPECT_EQ(tablekit::build_images(dumped), tablekit::build_images(source)) << "same bytes";
}

TEST(RoundTrip, CanonicalFormSpellsEveryDefault) {
    // Each entry leaves out something to fill in or tidy: column "05" becomes "5", a column set to
    // 0 is dropped, trailing blanks go from the code, row_female copies row, and cmd 5 with number
    // 28 is spelled 05C02Z. A missing list turns into an empty array, save geography, whose
    // absence is kept because no codegeog.tab is written then.
    const json c = tablekit::canonical(json::parse(R"({"version": "11",
        "ccam": [{"code": "HLFA0160"}], "diagnoses": [{"code": "K35  ", "row": {"05": 3, "1": 0}}],
        "tree": [{}], "ghs": [{"cmd": 5, "ghm_number": 28, "ghs": 7}]})"));
    EXPECT_EQ(c.at("widths"), json::parse(R"({"act_row": 32, "diag_row": 8, "check_row": 16,
        "exclusion": 8, "tree_node": 6, "cdam_slot": 2})"));
    EXPECT_EQ(c.at("versions"), json::object());
    EXPECT_EQ(c.at("ccam")[0], json::parse(R"({"code": "HLFA0160", "first": "01011980",
        "last": ")" + [] {
            // The default last day is day 32500, which comes out as 23122068 when 01011980 is day
            // 1.
            const common::Date d = common::date_of_day_number(32500);
            char t[16];
            std::snprintf(t, sizeof t, "%02d%02d%04d", d.day, d.month, d.year);
            return std::string(t);
        }() + R"(", "row": {}})"));
    EXPECT_EQ(c.at("diagnoses")[0], json::parse(R"({"code": "K35", "row": {"5": 3}, "row_female": {"5": 3},
        "check": {}, "exclusion_bit": 0, "excludes": []})"));
    EXPECT_EQ(c.at("tree")[0], json::parse(R"({"op": 0, "p1": 0, "p2": 0, "max": 0, "child": 0})"));
    EXPECT_EQ(c.at("ghs")[0], json::parse(R"({"ghm": "05C02Z", "ghs": 7, "high": 0, "low": 0})"));
    EXPECT_FALSE(c.contains("geography"));
    EXPECT_EQ(c.at("cdam"), json::array());
}

TEST(RoundTrip, OrderOfEntriesDoesNotChangeTheBytes) {
    json source = full_source();
    const auto want = tablekit::build_images(source);
    // A fixed seed, so a failure comes back on the next run; the message of the assertion gives
    // the order that failed.
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        // The tree is left alone because a node is known by its position, which the child numbers
        // of other nodes refer to. Each round shuffles the lists as the round before left them.
        for (const char* key : {"cdam", "ccam", "diagnoses", "geography"}) {
            auto& list = source[key];
            std::vector<json> items(list.begin(), list.end());
            std::shuffle(items.begin(), items.end(), random);
            list = items;
        }
        ASSERT_EQ(tablekit::build_images(source), want) << source.dump();
    }
}

TEST(RoundTrip, VersionOverrideOfTheTreeTable) {
    testsupport::TempDir dir;
    json source = full_source();
    source["versions"] = {{"arbredec.tab", "12"}};
    const json c = tablekit::canonical(source);
    // The canonical form takes its general version from the tree table. Overriding that one file
    // therefore turns things round: "12" becomes the version and the other four files are listed
    // with their "11".
    EXPECT_EQ(c.at("version"), "12");
    EXPECT_EQ(c.at("versions"), json::parse(R"({"ghsinfo.tab": "11", "actecara.tab": "11",
        "ccamcara.tab": "11", "diag10cr.tab": "11"})"));
    tablekit::build_table_set(source, dir.path());
    EXPECT_EQ(tablekit::dump_table_set(dir.path()), c);
}

TEST(RoundTrip, EmptySource) {
    testsupport::TempDir dir;
    const json source = {{"version", "11"}, {"geography", json::array()}};
    tablekit::build_table_set(source, dir.path() / "a" / "b");  // directories are created
    EXPECT_EQ(tablekit::dump_table_set(dir.path() / "a" / "b"), tablekit::canonical(source));
    vq9::TableSet tables;
    // The engine must open a set without a single entry, too. The path it gets ends in a slash,
    // which fs::path does not add by itself.
    EXPECT_EQ(tables.open((dir.path() / "a" / "b").string() + "/"), vq9::TableStatus::ok);
}

TEST(RoundTrip, BuiltSetAnswersItsSource) {
    testsupport::TempDir dir;
    tablekit::build_table_set(full_source(), dir.path());
    vq9::TableSet tables;
    ASSERT_EQ(tables.open(dir.prefix()), vq9::TableStatus::ok);
    // Sex '2' reads the second row of the pair, where column 5 is 2; the row for the others has 1
    // there.
    EXPECT_EQ(tables.lookup_diagnosis("K358  ", '2').row[5], 2);
    EXPECT_EQ(tables.lookup_diagnosis("A00 1 ", '1').exclusion_list, 1);
    EXPECT_EQ(tables.lookup_ccam_act("HLFB0160").row[0], 128);
    EXPECT_EQ(tables.lookup_ccam_act("AAAA0000").last_day, 65535);
    EXPECT_EQ(tables.lookup_cdam_act("K483")->row[27], 4);
    // Z999 has nothing but zeros in its row, yet must be found: its slot points to row 2 and not
    // to row 0.
    ASSERT_TRUE(tables.lookup_cdam_act("Z999"));
    // Nodes count from 0, so this is the second entry of the tree.
    EXPECT_EQ(tables.read_tree_node(1)->first_child, 1028);
    vq9::CodeLists codes;
    codes.reset(1);
    // The numbers are those of 90Z04Z: cmd 90 and Z04Z as 4048. The engine hands the GHS back as
    // text.
    EXPECT_STREQ(tables.find_ghs_record(90, 4048, codes).ghs.data(), "9999");
    EXPECT_STREQ(tables.find_ghs_record(5, 28, codes).ghs.data(), "1234");
}

// ---------------------------------------------------------------------------
// Faulty sources: the message names the entry.

struct BadSource {
    const char* what;
    const char* patch;    // merged into the full source
    const char* message;  // a part of the message
};

TEST(SourceErrors, NameTheFaultyEntry) {
    // Many cases sit just past a limit of the full source: column 28 of a row of 28, exclusion bit
    // 24 of 24 bits, GHS 10000, opcode 256, day 65536. Others repeat a thing under another
    // spelling: columns "1" and "01", K35 with and without blanks, or 05C02Z and cmd 5 with number
    // 28, which are the same GHM.
    const BadSource cases[] = {
        {"no version", R"({"version": null})", "\"version\""},
        {"long version", R"({"version": "111"})", "\"version\""},
        {"unknown key", R"({"diagnosis": []})", "unknown key \"diagnosis\""},
        {"unknown file version", R"({"versions": {"codegeog.tab": "11"}})", "codegeog.tab"},
        {"wide tree", R"({"widths": {"tree_node": 9}})", "\"widths\" \"tree_node\""},
        {"unknown width", R"({"widths": {"act": 9}})", "unknown key \"act\""},
        {"diag row too wide", R"({"widths": {"diag_row": 128}})", "diag_row"},
        {"bad ghm", R"({"ghs": [{"ghm": "05X02Z", "ghs": 1}]})", "ghs[0]"},
        {"ghs too big", R"({"ghs": [{"ghm": "05C02Z", "ghs": 10000}]})", "ghs[0] \"ghs\""},
        {"ghm twice", R"({"ghs": [{"ghm": "05C02Z", "ghs": 1}, {"cmd": 5, "ghm_number": 28, "ghs": 2}]})",
         "ghs[1]"},
        {"both ghm forms", R"({"ghs": [{"ghm": "05C02Z", "cmd": 5, "ghs": 1}]})", "ghs[0]"},
        {"opcode too big", R"({"tree": [{"op": 256}]})", "tree[0] \"op\""},
        {"negative child", R"({"tree": [{"child": -1}]})", "tree[0] \"child\""},
        {"tree misspelt", R"({"tree": [{"opcode": 1}]})", "tree[0]: unknown key \"opcode\""},
        {"cdam slot 0", R"({"cdam": [{"code": "A000"}]})", "cdam[0] \"A000\""},
        {"cdam lower case", R"({"cdam": [{"code": "k483"}]})", "cdam[0] \"k483\""},
        {"cdam twice", R"({"cdam": [{"code": "K483"}, {"code": "K483"}]})", "\"K483\" and \"K483\""},
        {"row column outside", R"({"cdam": [{"code": "K483", "row": {"28": 1}}]})", "column 28"},
        {"row column not a number", R"({"cdam": [{"code": "K483", "row": {"x": 1}}]})", "column \"x\""},
        {"row column twice", R"({"cdam": [{"code": "K483", "row": {"1": 1, "01": 2}}]})", "given twice"},
        {"row value", R"({"cdam": [{"code": "K483", "row": {"1": 256}}]})", "cdam[0] \"K483\" \"row\" column 1"},
        {"ccam short", R"({"ccam": [{"code": "HLFA016"}]})", "ccam[0] \"HLFA016\""},
        {"ccam date", R"({"ccam": [{"code": "HLFA0160", "first": "31021990"}]})", "\"first\""},
        {"ccam before 1980", R"({"ccam": [{"code": "HLFA0160", "last": "31121979"}]})", "\"last\""},
        {"ccam day", R"({"ccam": [{"code": "HLFA0160", "last": 65536}]})", "\"last\""},
        {"diag plus sixth", R"({"diagnoses": [{"code": "K3511+"}]})", "sixth"},
        {"diag letter", R"({"diagnoses": [{"code": "K35A"}]})", "diagnoses[0] \"K35A\""},
        {"diag same key", R"({"diagnoses": [{"code": "K35"}, {"code": "K35  "}]})", "same key"},
        {"exclusion bit outside", R"({"diagnoses": [{"code": "K35", "excludes": [24]}]})", "\"excludes\""},
        {"postal", R"({"geography": [{"postal": "2C004", "code": "00000"}]})", "geography[0]"},
        {"geo code", R"({"geography": [{"postal": "75012", "code": "75I12"}]})", "geography[0]"},
        {"postal twice", R"({"geography": [{"postal": "75012", "code": "75012"},
                                          {"postal": "75012", "code": "75012"}]})", "\"75012\" and \"75012\""},
        {"not an array", R"({"ccam": {"code": "HLFA0160"}})", "\"ccam\""},
    };
    for (const BadSource& c : cases) {
        SCOPED_TRACE(c.what);
        json source = full_source();
        // A merge patch removes a key whose value is null, merges objects and replaces arrays
        // whole. So {"tree_node": 9} leaves the other widths alone, while a patched list holds
        // just the entries shown, which makes index 0 in the messages the patch's own entry.
        source.merge_patch(json::parse(c.patch));
        try {
            (void)tablekit::build_images(source);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // The canonical form must refuse the same sources, so that a fault cannot pass unseen by a
        // caller who builds no tables.
        EXPECT_THROW((void)tablekit::canonical(source), std::invalid_argument);
    }
}

TEST(SourceErrors, TreeBeyondSixteenBitChildNumbers) {
    json source = {{"version", "11"}, {"tree", json::array()}};
    // Child numbers have 16 bits and reach node 65535. With 65537 nodes the last one, 65536, could
    // not be named; taking one away brings the tree to the largest size accepted.
    for (int i = 0; i < 65'537; ++i) source["tree"].push_back(json::object());
    EXPECT_THROW((void)tablekit::build_images(source), std::invalid_argument);
    source["tree"].erase(source["tree"].size() - 1);
    EXPECT_NO_THROW((void)tablekit::build_images(source));
}

// CdAM codes from A001 on, each with a row of its own of 255 bytes.
json cdam_source(int codes) {
    // At 255 bytes a row, few codes are needed to pass a million bytes.
    json source = {{"version", "11"}, {"widths", {{"act_row", 255}}}, {"cdam", json::array()}};
    // Starts at 1 because A000 would be slot 0, which is refused. Number 3900 becomes D900.
    // Columns 0 and 1 hold the number's low and high byte (3900 is 60 and 15), so no two rows are
    // equal and none is shared, which would make the table smaller.
    for (int i = 1; i <= codes; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "%c%03d", 'A' + i / 1000, i % 1000);
        source["cdam"].push_back({{"code", code}, {"row", {{"0", i % 256}, {"1", i / 256}}}});
    }
    return source;
}

TEST(SourceErrors, GuardedTableOfAMillionBytes) {
    // 3801 slots of 2 bytes and 3801 rows of 255 bytes: 976,857 bytes.
    EXPECT_NO_THROW((void)tablekit::build_images(cdam_source(3800)));
    // 3901 of each: 1,002,557 bytes, past what the integrity check accepts.
    try {
        (void)tablekit::build_images(cdam_source(3900));
        // Here the message has to name the file, as the size comes from all the entries together
        // and no single one is at fault.
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("actecara.tab"), std::string::npos) << e.what();
    }
}

// ---------------------------------------------------------------------------
// Dumping damaged or absent files.

TEST(DumpErrors, DamagedOrAbsentTables) {
    testsupport::TempDir dir;
    // Dumping reports trouble with files as runtime_error, while a faulty source raises
    // invalid_argument. Neither type derives from the other, so the two cannot be mistaken in
    // these tests.
    EXPECT_THROW((void)tablekit::dump_table_set(dir.path()), std::runtime_error) << "empty directory";
    EXPECT_THROW((void)tablekit::dump_table_set(dir.path() / "absent"), std::runtime_error);
    tablekit::build_table_set(full_source(), dir.path());
    Bytes diag = tablekit::build_images(full_source()).at("diag10cr.tab");
    // The header and four descriptors end at byte 160, so byte 200 lies in the index of the first
    // section. Flipping its lowest bit changes the byte sum by one, and the dump must name this
    // file although the others are intact.
    diag[200] ^= 1;
    testsupport::write_file(dir.file("diag10cr.tab"), std::string(diag.begin(), diag.end()));
    try {
        (void)tablekit::dump_table_set(dir.path());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("diag10cr.tab"), std::string::npos) << e.what();
    }
}

TEST(DumpErrors, AbsentFilesAreLeftOut) {
    testsupport::TempDir dir;
    tablekit::build_table_set(full_source(), dir.path());
    // The two absences show differently: no ccamcara.tab gives an empty "ccam" list, no
    // codegeog.tab gives no "geography" key. What the remaining files hold must not suffer.
    std::filesystem::remove(dir.file("ccamcara.tab"));
    std::filesystem::remove(dir.file("codegeog.tab"));
    const json dumped = tablekit::dump_table_set(dir.path());
    EXPECT_EQ(dumped.at("ccam"), json::array());
    EXPECT_FALSE(dumped.contains("geography"));
    EXPECT_EQ(dumped.at("diagnoses"), tablekit::canonical(full_source()).at("diagnoses"));
}

// ---------------------------------------------------------------------------
// The tools.

std::string tool(const char* name) { return std::string(VQ_BUILD_DIR) + "/bin/" + name; }

// Runs a shell command and gives its exit status.
int run(const std::string& command) {
    // The result of system is a wait status, not an exit code. A shell that did not end normally
    // gives -1, which no test expects.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the built programs through the shell, each test in a folder of its own. The output of a
// command goes to files there by quiet(), and out() and err() read them back.
class ToolsTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a program that was not
        // built is reported once and plainly.
        for (const char* name : {"tablebuild", "tabledump"})
            ASSERT_TRUE(std::filesystem::exists(tool(name))) << "build the " << name << " target first";
        // The leading comment line is not standard JSON and a plain json::parse would refuse it;
        // tablebuild has to accept it.
        testsupport::write_file(dir_.file("source.json"), "// a comment\n" + full_source().dump(2));
    }
    std::string path(const char* name) const { return dir_.file(name).string(); }
    // Goes at the end of a command. Each run overwrites both files, so out() and err() speak of
    // the latest command. The paths are not quoted, and a blank in the folder's name would split
    // them.
    std::string quiet() const { return " >" + path("out.txt") + " 2>" + path("err.txt"); }
    std::string err() const { return testsupport::read_file(dir_.file("err.txt")); }
    std::string out() const { return testsupport::read_file(dir_.file("out.txt")); }

    testsupport::TempDir dir_;
};

TEST_F(ToolsTest, BuildThenDump) {
    ASSERT_EQ(run(tool("tablebuild") + " " + path("source.json") + " " + path("tables") + quiet()), 0) << err();
    EXPECT_EQ(tablekit::dump_table_set(dir_.file("tables")), tablekit::canonical(full_source()));
    // With the folder alone the dump goes to standard output; with a second argument it goes to
    // that file and standard output stays empty, as the last check shows.
    ASSERT_EQ(run(tool("tabledump") + " " + path("tables") + quiet()), 0) << err();
    EXPECT_EQ(json::parse(out()), tablekit::canonical(full_source()));
    ASSERT_EQ(run(tool("tabledump") + " " + path("tables") + " " + path("dump.json") + quiet()), 0) << err();
    EXPECT_EQ(json::parse(testsupport::read_file(dir_.file("dump.json"))), tablekit::canonical(full_source()));
    EXPECT_EQ(out(), "");
}

TEST_F(ToolsTest, HelpAndUsage) {
    // 64: the exit status of every tool used wrongly.
    const struct {
        std::string command;
        int status;
    } cases[] = {
        {tool("tablebuild") + " --help", 0},
        {tool("tabledump") + " --help", 0},
        {tool("tablebuild"), 64},
        {tool("tablebuild") + " " + path("source.json"), 64},
        {tool("tabledump"), 64},
        {tool("tabledump") + " " + path("tables") + " b c", 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(run(c.command + quiet()), c.status);
        // Help that was asked for belongs on standard output; after wrong use, standard error must
        // point to --help.
        const std::string text = c.status == 0 ? out() : err();
        EXPECT_NE(text.find(c.status == 0 ? "Usage:" : "--help"), std::string::npos) << text;
    }
}

TEST_F(ToolsTest, FaultsSayWhatToFix) {
    // A000 is well-formed JSON with a fault in the content, while broken.json stops before its
    // value, so the two reach different checks of tablebuild.
    testsupport::write_file(dir_.file("bad.json"), R"({"version": "11", "cdam": [{"code": "A000"}]})");
    testsupport::write_file(dir_.file("broken.json"), R"({"version": )");
    // An existing folder without tables is told apart from a missing one by both message and
    // status.
    std::filesystem::create_directory(dir_.file("empty"));
    // A path that does not exist is wrong use (64); a file at fault, 1.
    const struct {
        std::string command;
        const char* message;
        int status;
    } cases[] = {
        {tool("tablebuild") + " " + path("bad.json") + " " + path("t"), "cdam[0] \"A000\"", 1},
        {tool("tablebuild") + " " + path("broken.json") + " " + path("t"), "not valid JSON", 1},
        {tool("tablebuild") + " " + path("absent.json") + " " + path("t"), "no such file", 64},
        {tool("tabledump") + " " + path("absent"), "no such folder", 64},
        {tool("tabledump") + " " + path("empty"), "holds none of the table files", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(run(c.command + quiet()), c.status);
        EXPECT_NE(err().find(c.message), std::string::npos) << err();
    }
}

}  // namespace
