// Tests of the classification table files: loading, validation of damaged
// files, the table set's life cycle and every look-up. Each test builds its
// table set from a JSON source with the table kit.
#include "engine/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/dates.h"
#include "engine/codes.h"
#include "engine/vq9.h"
#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vq9_library.h"
#include "tools/tablekit/tablekit.h"

namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
using vq9::TableSet;
using vq9::TableStatus;

// A small table set that every look-up test can use.
json base_source() {
    // The six widths all differ, so a look-up using another section's width returns a row of the
    // wrong size. K358, K35 and K35+ share one index value and differ only in their suffix.
    // AAAA0000 and ZZZZ9999, like A00 and Z99, sit at the two ends of their index, where a range
    // has no predecessor or no successor.
    return json::parse(R"({
      "version": "11",
      "widths": {"act_row": 30, "diag_row": 8, "check_row": 12, "exclusion": 4,
                 "tree_node": 6, "cdam_slot": 2},
      "ghs": [ {"ghm": "05C02Z", "ghs": 1234, "high": 15, "low": 3},
               {"ghm": "90Z00Z", "ghs": 42, "high": 1, "low": 0},
               {"ghm": "05H02Z", "ghs": 7, "high": 300, "low": 2} ],
      "tree": [ {"op": 5, "p1": 5, "p2": 1, "max": 1, "child": 1},
                {"op": 12, "p1": 0, "p2": 5, "max": 0, "child": 1028},
                {"op": 12, "p1": 21, "p2": 90, "max": 0, "child": 4038} ],
      "cdam": [ {"code": "B101", "row": {"0": 128, "16": 1}},
                {"code": "B250", "row": {"16": 2, "29": 9}} ],
      "ccam": [ {"code": "HLFA0160", "first": "01011990", "last": "31122050",
                 "row": {"0": 128, "22": 4}},
                {"code": "HLFA0170", "row": {"24": 64}},
                {"code": "AAAA0000", "first": 5, "last": 6, "row": {"29": 1}},
                {"code": "ZZZZ9999", "row": {"1": 2}} ],
      "diagnoses": [ {"code": "K358", "row": {"5": 1, "7": 3}, "row_female": {"5": 2},
                      "check": {"11": 5}, "exclusion_bit": 12, "excludes": [3, 31]},
                     {"code": "K35", "row": {"0": 1}},
                     {"code": "K35+", "row": {"0": 2}},
                     {"code": "L549", "row": {"1": 9}, "check": {"0": 4}},
                     {"code": "A00", "row": {"2": 1}},
                     {"code": "Z99", "row": {"3": 1}} ]
    })");
}

// These four carry an integrity sum and trailer that open() checks. ccamcara.tab has none, so
// damage to it shows only when its structure no longer fits.
const std::vector<std::string> kGuardedFiles = {"ghsinfo.tab", "arbredec.tab", "actecara.tab",
                                                "diag10cr.tab"};
const std::vector<std::string> kAllFiles = {"ghsinfo.tab", "arbredec.tab", "actecara.tab",
                                            "ccamcara.tab", "diag10cr.tab"};

void write_bytes(const std::filesystem::path& p, const Bytes& b) {
    // Truncating matters when a shortened image replaces a longer one: without it the old tail
    // would stay in the file.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

void write_images(const std::filesystem::path& dir, const tablekit::TableImages& images) {
    // Creates parent directories too, which the test with the very long path relies on; a
    // directory that already exists is no error.
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : images) write_bytes(dir / name, bytes);
}

// Bytes of a row as given column by column.
Bytes row_of(std::size_t width, std::initializer_list<std::pair<std::size_t, std::uint8_t>> columns) {
    // Columns that are not listed are 0, as in a row of the JSON source.
    Bytes row(width, 0);
    for (const auto& [c, v] : columns) row[c] = v;
    return row;
}

// Copies the bytes because std::span has no equality operator, while vectors can be compared and
// printed by the test macros.
Bytes bytes_of(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }

Bytes bytes_of_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A directory with the base table set written into it.
class TablesTest : public testing::Test {
protected:
    void SetUp() override {
        // The images stay unchanged in memory. A test damages a copy, writes it, and puts the file
        // right again by writing the image from here.
        images_ = tablekit::build_images(base_source());
        write_images(dir_.path(), images_);
    }
    // open() takes a prefix that ends in a slash and puts the file names behind it.
    std::string dir() const { return dir_.prefix(); }
    void rewrite(const std::string& name, const Bytes& bytes) { write_bytes(dir_.file(name), bytes); }

    testsupport::TempDir dir_;
    tablekit::TableImages images_;
};

TEST_F(TablesTest, OpensTheBuiltSet) {
    TableSet tables;
    ASSERT_EQ(tables.open(dir()), TableStatus::ok);
    EXPECT_TRUE(tables.is_open());
    EXPECT_EQ(tables.version(), "11");
    EXPECT_EQ(tables.act_row_width(), 30u);
    EXPECT_EQ(tables.diag_row_width(), 8u);
    EXPECT_EQ(tables.check_row_width(), 12u);
    EXPECT_EQ(tables.exclusion_width(), 4u);
    // The tree section has 18 bytes, and 18 / 6 = 3 nodes.
    EXPECT_EQ(tables.tree_node_count(), 3u);
}


// ---------------------------------------------------------------------------
// Helpers for damaged files.

std::uint32_t get32(const Bytes& b, std::size_t at) {
    // The files store numbers with the most significant byte first. Each byte is widened to an
    // unsigned 32-bit value before the shift, since a byte of 128 or more moved up by 24 bits
    // would not fit a signed int.
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
           b[at + 3];
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    // The shifts run 24, 16, 8, 0, which writes the most significant byte first and mirrors
    // get32().
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    // The second cast keeps the low 8 bits, so values above 65535 lose their upper part.
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
std::uint32_t get16(const Bytes& b, std::size_t at) { return std::uint32_t{b[at]} << 8 | b[at + 1]; }

// Rewrites the integrity sum and trailer of a guarded image after a test has
// changed bytes inside its sections, so that the change reaches the look-ups.
void reseal(Bytes& image) {
    // Assumes that the sections lie one after another without gaps, because the sums run from the
    // first section's offset over the total of the lengths. At least one section is required.
    const auto sections = tablekit::sections_of(image);
    const std::size_t first = sections.front().offset;
    std::size_t length = 0;
    for (const auto& s : sections) length += s.length;
    // After the loop n is the whole part of the square root of the length, and the step below adds
    // 1. For 10 bytes the loop stops at 3 and n becomes 4; for 0 bytes n is 1. So n × n always
    // exceeds the length and k / n stays below n.
    std::size_t n = 0;
    while ((n + 1) * (n + 1) <= length) ++n;
    ++n;
    std::vector<std::uint32_t> rows(n), columns(n);
    std::uint32_t sum = 0;
    for (std::size_t k = 0; k < length; ++k) {
        // The bytes are treated as a table n wide: k / n is the row and k % n the column. Each
        // byte enters one row sum, one column sum and the total.
        rows[k / n] += image[first + k];
        columns[k % n] += image[first + k];
        sum += image[first + k];
    }
    // Bytes 28 to 31 of the header hold the total over all sections.
    put32(image, 28, sum);
    for (std::size_t i = 0; i < n; ++i) {
        // The trailer starts right behind the last section, with all n row sums first and the n
        // column sums after them.
        put32(image, first + length + 4 * i, rows[i]);
        put32(image, first + length + 4 * (n + i), columns[i]);
    }
}

// Runs every kind of look-up over a table set that opened, so that the
// sanitizers see any read outside the files.
void exercise(const TableSet& t) {
    // The code lists are passed on to find_ghs_record() below, which can record a code in them.
    vq9::CodeLists codes;
    codes.reset(1);
    // Besides known codes, this tries first characters just outside the letters: "[" comes
    // directly after "Z" in ASCII, and a blank lies far before "A". "K35+++" has a suffix in all
    // three places.
    for (const char* code : {"K358  ", "K35   ", "L549  ", "A00   ", "Z99   ", "[00   ", " 00   ", "K35+++"})
        for (const char sex : {'1', '2'}) {
            const vq9::DiagLookup d = t.lookup_diagnosis(code, sex);
            // Rows and check rows have their full width even for a code that is not found, so
            // callers can index them without asking first.
            EXPECT_EQ(d.row.size(), t.diag_row_width());
            EXPECT_EQ(d.check.size(), t.check_row_width());
            for (const std::uint8_t b : d.row) (void)b;
            for (const std::uint8_t b : d.check) (void)b;
            // The list number found by the diagnosis look-up is handed straight on, so a damaged
            // number reaches the exclusion rows as well.
            const auto bitmap = t.read_exclusion_row(d.exclusion_list);
            EXPECT_EQ(bitmap.size(), t.exclusion_width());
            for (const std::uint8_t b : bitmap) (void)b;
        }
    for (const char* code : {"HLFA0160", "hlfa0170", "AAAA0000", "ZZZZ9999", "[ZZZ0000", "A"}) {
        const vq9::ActLookup a = t.lookup_ccam_act(code);
        for (const std::uint8_t b : a.row) (void)b;
    }
    for (const char* code : {"B101", "B250", "A000", "A001", "Z999", "B251", "1000"}) {
        // An act without a usable slot gives no value at all, so the width is checked for found
        // acts only.
        if (const auto a = t.lookup_cdam_act(code)) {
            EXPECT_EQ(a->row.size(), t.act_row_width());
            for (const std::uint8_t b : a->row) (void)b;
        }
    }
    // Nodes count from 0, so the last two numbers of this loop already lie behind the tree.
    for (std::uint32_t n = 0; n <= t.tree_node_count() + 1; ++n) (void)t.read_tree_node(n);
    (void)t.read_tree_node(0xFFFFFFFFu);
    // The first two pairs exist in the base source, the third does not, so both outcomes of the
    // search are run.
    for (const auto& [cmd, ghm] : {std::pair{5, 28}, std::pair{90, 4008}, std::pair{7, 7}})
        (void)t.find_ghs_record(cmd, static_cast<std::uint16_t>(ghm), codes);
}

// ---------------------------------------------------------------------------
// The integrity check.

// The 8 × n byte trailer of the given row and column sums.
Bytes trailer(const std::vector<std::uint32_t>& rows, const std::vector<std::uint32_t>& columns) {
    // Four bytes per sum, row sums before column sums, in the same byte order as put32().
    Bytes out(4 * (rows.size() + columns.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) put32(out, 4 * i, rows[i]);
    for (std::size_t i = 0; i < columns.size(); ++i) put32(out, 4 * (rows.size() + i), columns[i]);
    return out;
}

TEST(CheckIntegrity, EmptySpanHasOneEmptyChunkAndTwoZeroSums) {
    const Bytes file(8, 0);  // n = 1: one row sum and one column sum, both 0
    EXPECT_TRUE(vq9::check_integrity(file, 0, 0, 0));
    EXPECT_FALSE(vq9::check_integrity(file, 0, 0, 1)) << "the header sum must be 0";
    // With n = 1 the trailer needs 8 bytes, so 7 are too few even though all of them are 0.
    EXPECT_FALSE(vq9::check_integrity(Bytes(7, 0), 0, 0, 0)) << "trailer cut short";
    // Any of the 8 bytes set to 1 makes one stored sum differ from the real sum of 0, whichever
    // byte of the number it is.
    for (std::size_t i = 0; i < file.size(); ++i) {
        Bytes changed = file;
        changed[i] = 1;
        SCOPED_TRACE(i);
        EXPECT_FALSE(vq9::check_integrity(changed, 0, 0, 0));
    }
}

// L = 10: n = 4, chunks of 4, 4 and 2 bytes; the fourth row sum is 0.
TEST(CheckIntegrity, TenByteSpanHasFourRowAndFourColumnSums) {
    const Bytes span = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Bytes file = {0xEE, 0xEE, 0xEE};  // the span starts at offset 3
    file.insert(file.end(), span.begin(), span.end());
    // Row sums: 1 + 2 + 3 + 4 = 10, 5 + 6 + 7 + 8 = 26, 9 + 10 = 19, and 0 for the empty row.
    // Column sums: 1 + 5 + 9 = 15, 2 + 6 + 10 = 18, 3 + 7 = 10, 4 + 8 = 12. Both sets add up to
    // 55, the header sum.
    const Bytes sums = trailer({10, 26, 19, 0}, {15, 18, 10, 12});
    file.insert(file.end(), sums.begin(), sums.end());
    EXPECT_TRUE(vq9::check_integrity(file, 3, 10, 55));
    EXPECT_FALSE(vq9::check_integrity(file, 3, 10, 56));
    // One byte short of the full trailer, with the span itself whole.
    EXPECT_FALSE(vq9::check_integrity(Bytes(file.begin(), file.end() - 1), 3, 10, 55));
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(testing::Message() << "stored sum " << i);
        Bytes changed = file;
        // The trailer starts at 3 + 10 = 13, and the added 3 picks the lowest byte of each
        // four-byte sum, so the stored sum is wrong by exactly 1.
        changed[13 + 4 * i + 3] += 1;
        EXPECT_FALSE(vq9::check_integrity(changed, 3, 10, 55));
    }
    // Swapping two bytes keeps the total but not the row and column sums.
    Bytes swapped = file;
    // Exchanges the values 1 and 6. The total stays 55, but the first two row sums become 15 and
    // 21 and the first two column sums 20 and 13.
    std::swap(swapped[3 + 0], swapped[3 + 5]);
    EXPECT_FALSE(vq9::check_integrity(swapped, 3, 10, 55));
}

TEST(CheckIntegrity, SpanOfAMillionBytesIsRefused) {
    // 999,999 zero bytes: n = 1000, a trailer of 8000 zero bytes passes.
    EXPECT_TRUE(vq9::check_integrity(Bytes(999'999 + 8000, 0), 0, 999'999, 0));
    // 1,000,000 bytes: n = 1001; the trailer would match, the span is too long.
    EXPECT_FALSE(vq9::check_integrity(Bytes(1'000'000 + 8008, 0), 0, 1'000'000, 0));
}

// n = ⌊√L⌋ + 1 around perfect squares, where a rounded root would be off by one.
TEST(CheckIntegrity, TrailerSumCountIsTheRootPlusOne) {
    const struct {
        std::uint64_t length;
        std::size_t n;
    } cases[] = {{0, 1},        {1, 2},         {3, 2},           {4, 3},          {10, 4},
                 {15, 4},       {16, 5},        {999'999, 1000},  {1'000'000, 1001},
                 {4'294'967'295ull, 65536},     {4'294'967'296ull, 65537},
                 {0xFFFFFFFFFFFFFFFFull, 4'294'967'296ull}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(vq9::trailer_sum_count(c.length), c.n);
        EXPECT_EQ(vq9::trailer_size(c.length), 8 * c.n);
    }
}

TEST(CheckIntegrity, SpanOrTrailerOutsideTheFileFails) {
    const Bytes file(64, 0);
    // Offset 60 plus 10 bytes ends at 70, beyond the 64 bytes of the file.
    EXPECT_FALSE(vq9::check_integrity(file, 60, 10, 0));
    EXPECT_FALSE(vq9::check_integrity(file, 0xFFFFFFFFu, 1, 0));
    // Adding a trailer to a length this large would wrap round to a small number, so the bounds
    // must hold without trusting such a sum.
    EXPECT_FALSE(vq9::check_integrity(file, 0, 0xFFFFFFFFFFFFFFFFull, 0));
}

// ---------------------------------------------------------------------------
// Damaged files.

TEST_F(TablesTest, OneChangedByteInAnySectionOfAGuardedFileIsCorrupt) {
    for (const std::string& name : kGuardedFiles) {
        const Bytes& image = images_.at(name);
        std::vector<std::size_t> offsets;
        std::size_t end = 0;
        for (const auto& s : tablekit::sections_of(image)) {
            // An empty section would make the last-byte offset below fall before the section, or
            // wrap for an offset of 0.
            ASSERT_GT(s.length, 0u) << name;
            // First, middle and last byte of the section.
            offsets.insert(offsets.end(), {s.offset, s.offset + s.length / 2, s.offset + s.length - 1});
            // Ends up as the end of the last section, which is where the trailer begins.
            end = s.offset + s.length;
        }
        offsets.insert(offsets.end(), {end, image.size() - 1, 28, 31});  // trailer, header sum
        for (const std::size_t at : offsets) {
            SCOPED_TRACE(testing::Message() << name << " byte " << at);
            Bytes changed = image;
            // XOR with a value other than 0 changes the byte whatever it held, so no case writes
            // the image back unchanged.
            changed[at] ^= 0x5A;
            rewrite(name, changed);
            TableSet tables;
            EXPECT_EQ(tables.open(dir()), TableStatus::corrupt);
            EXPECT_FALSE(tables.is_open());
        }
        // The good file goes back before the next name, so that each failure comes from one
        // damaged file only.
        rewrite(name, image);
    }
}

TEST_F(TablesTest, ChangedBytesInCcamcaraGoUnnoticed) {
    const Bytes& image = images_.at("ccamcara.tab");
    for (const auto& s : tablekit::sections_of(image))
        for (const std::size_t at : {s.offset, s.offset + s.length / 2, s.offset + s.length - 1}) {
            SCOPED_TRACE(at);
            Bytes changed = image;
            // The changed byte may fall in the index, where it can make a range run backwards or
            // past the records. exercise() then checks that the look-ups stay within the file.
            changed[at] ^= 0x5A;
            rewrite("ccamcara.tab", changed);
            TableSet tables;
            EXPECT_EQ(tables.open(dir()), TableStatus::ok);
            exercise(tables);
        }
}

// Points at which a file can be cut: inside the header, the descriptors,
// each section and the trailer.
std::vector<std::size_t> cut_points(const Bytes& image) {
    // 32 is the end of the header and 64 the end of the first descriptor; the values next to them
    // cut just before or just after the boundary.
    std::vector<std::size_t> cuts = {0, 1, 8, 31, 32, 33, 63, 64};
    for (const auto& s : tablekit::sections_of(image))
        cuts.insert(cuts.end(), {s.offset, s.offset + 1, s.offset + s.length / 2, s.offset + s.length - 1,
                                 s.offset + s.length});
    cuts.push_back(image.size() - 1);
    // A cut at or behind the end of the image would leave the whole file, which opens normally.
    std::erase_if(cuts, [&](std::size_t c) { return c >= image.size(); });
    return cuts;
}

TEST_F(TablesTest, EveryTruncationFailsToParse) {
    // For each file, the number of sections parse_table() has to find and whether the integrity
    // check applies.
    const std::map<std::string, std::pair<std::size_t, bool>> layout = {
        {"ghsinfo.tab", {1, true}},  {"arbredec.tab", {1, true}}, {"actecara.tab", {2, true}},
        {"ccamcara.tab", {2, false}}, {"diag10cr.tab", {4, true}}};
    for (const auto& [name, shape] : layout) {
        const Bytes& image = images_.at(name);
        vq9::TableImage parsed;
        // The whole image must parse first; otherwise the failures below would prove nothing about
        // the cut.
        ASSERT_EQ(vq9::parse_table(image, shape.first, shape.second, parsed), TableStatus::ok) << name;
        for (std::size_t size = 0; size < image.size(); ++size) {
            // A copy of exactly `size` bytes, so that the sanitizers catch a
            // read past its end.
            const Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
            // parse_table() answers corrupt for ccamcara.tab too. It is open() that reports a bad
            // ccamcara.tab as missing, as the next test shows.
            if (vq9::parse_table(cut, shape.first, shape.second, parsed) != TableStatus::corrupt)
                ADD_FAILURE() << name << " cut to " << size << " bytes parses";
        }
    }
}

TEST_F(TablesTest, TruncatedFilesAreCorruptOrMissing) {
    for (const std::string& name : kAllFiles) {
        const Bytes& image = images_.at(name);
        // open() reports an unusable ccamcara.tab as if it were absent, whereas damage to one of
        // the other four files is reported as corrupt.
        const TableStatus want = name == "ccamcara.tab" ? TableStatus::missing : TableStatus::corrupt;
        for (const std::size_t size : cut_points(image)) {
            SCOPED_TRACE(testing::Message() << name << " cut to " << size);
            rewrite(name, Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size)));
            TableSet tables;
            EXPECT_EQ(tables.open(dir()), want);
        }
        rewrite(name, image);
    }
}

// The status that a change of header or descriptor byte `at` gives, when
// the byte is inverted.
TableStatus status_after_inverting(const std::string& name, const Bytes& changed, std::size_t at) {
    // The expected status depends on three things: whether the engine reads the byte, whether the
    // file is guarded, and, for ccamcara.tab, whether its sections still fit.
    const bool guarded = name != "ccamcara.tab";
    if (at < 32) {
        // Bytes 8 and 9 hold the version. That of ghsinfo.tab is not compared; a change in any of
        // the others no longer matches the tree table and gives missing.
        if (at == 8 || at == 9) return name == "ghsinfo.tab" ? TableStatus::ok : TableStatus::missing;
        // Bytes 28 to 31 are the stored sum, which has a meaning in the guarded files only.
        if (at >= 28) return guarded ? TableStatus::corrupt : TableStatus::ok;
        return TableStatus::ok;  // bytes the engine does not read
    }
    // Position inside a 32-byte descriptor: the width is at 20, the length at 21 to 24 and the
    // offset at 25 to 28. Byte 53 of a file, for example, is (53 - 32) % 32 = 21, the top byte of
    // the first section's length.
    const std::size_t field = (at - 32) % 32;
    if (field < 20 || field >= 29) return TableStatus::ok;  // not read
    if (field == 20) return TableStatus::ok;                // an inverted width is never 0 or 1
    // A changed length or offset shifts the summed span or takes it out of the file, so the
    // integrity check fails.
    if (guarded) return TableStatus::corrupt;               // length or offset
    // ccamcara.tab: usable while its sections stay inside the file and the
    // index stays whole.
    for (std::size_t k = 0; k < 2; ++k) {
        const std::uint32_t d = 32 + 32 * static_cast<std::uint32_t>(k);
        // Held in 64 bits, because two inverted 32-bit values can add up to more than 32 bits
        // hold.
        const std::uint64_t offset = get32(changed, d + 25);
        const std::uint64_t length = get32(changed, d + 21);
        if (offset + length > changed.size()) return TableStatus::missing;
        // The index has one two-byte entry for each of the 26 × 26 × 26 = 17576 three-letter
        // beginnings, which makes 35152 bytes. A shorter index would leave some codes without an
        // entry.
        if (k == 0 && length < 35152) return TableStatus::missing;
    }
    return TableStatus::ok;
}

TEST_F(TablesTest, EveryHeaderAndDescriptorByteGivesADefinedStatus) {
    for (const std::string& name : kAllFiles) {
        const Bytes& image = images_.at(name);
        // The header takes 32 bytes and each section's descriptor another 32, so this is the
        // number of bytes before the section data.
        const std::size_t directory = 32 + 32 * tablekit::sections_of(image).size();
        for (std::size_t at = 0; at < directory; ++at) {
            SCOPED_TRACE(testing::Message() << name << " byte " << at);
            Bytes changed = image;
            changed[at] ^= 0xFF;
            rewrite(name, changed);
            TableSet tables;
            const TableStatus got = tables.open(dir());
            EXPECT_EQ(got, status_after_inverting(name, changed, at));
            // A set that opens in spite of the change has to survive the look-ups too, for
            // instance with an inverted row width.
            if (got == TableStatus::ok) exercise(tables);
        }
        rewrite(name, image);
    }
}

TEST_F(TablesTest, DescriptorPointingOutsideTheFile) {
    for (const std::string& name : kAllFiles) {
        const Bytes& image = images_.at(name);
        const TableStatus want = name == "ccamcara.tab" ? TableStatus::missing : TableStatus::corrupt;
        const auto sections = tablekit::sections_of(image);
        for (const auto& s : sections) {
            const auto size = static_cast<std::uint32_t>(image.size());
            struct Change {
                const char* what;
                std::size_t at;
                std::uint32_t value;
            };
            // The first two changes make the section end at size + 1, one byte too far. The other
            // two use the largest 32-bit value, for which a sum of offset and length in 32 bits
            // would wrap round and seem to fit.
            const Change changes[] = {
                {"offset one past", s.descriptor_offset + 25u, size - s.length + 1},
                {"length one past", s.descriptor_offset + 21u, size - s.offset + 1},
                {"offset at the top", s.descriptor_offset + 25u, 0xFFFFFFFFu},
                {"length at the top", s.descriptor_offset + 21u, 0xFFFFFFFFu},
            };
            for (const Change& c : changes) {
                SCOPED_TRACE(testing::Message() << name << " section at " << s.offset << ": " << c.what);
                Bytes changed = image;
                put32(changed, c.at, c.value);
                rewrite(name, changed);
                TableSet tables;
                EXPECT_EQ(tables.open(dir()), want);
            }
        }
        rewrite(name, image);
    }
}

struct WidthCase {
    const char* file;
    std::size_t section;  // from 0
    std::uint8_t width;
    TableStatus want;
};

TEST_F(TablesTest, WidthsThatRowsAreReadWithMayNotBeZero) {
    // Zero is refused for the tree nodes, the act rows, and the diagnosis, check and exclusion
    // rows. For the diagnosis rows 1 is refused as well, while 2 opens. A width of 0 is accepted
    // for ghsinfo.tab, the CdAM slots and both sections of ccamcara.tab, so their look-ups must
    // cope with it.
    const WidthCase cases[] = {
        {"arbredec.tab", 0, 0, TableStatus::corrupt},  {"actecara.tab", 1, 0, TableStatus::corrupt},
        {"diag10cr.tab", 1, 0, TableStatus::corrupt},  {"diag10cr.tab", 1, 1, TableStatus::corrupt},
        {"diag10cr.tab", 1, 2, TableStatus::ok},       {"diag10cr.tab", 2, 0, TableStatus::corrupt},
        {"diag10cr.tab", 3, 0, TableStatus::corrupt},  {"ghsinfo.tab", 0, 0, TableStatus::ok},
        {"actecara.tab", 0, 0, TableStatus::ok},       {"ccamcara.tab", 0, 0, TableStatus::ok},
        {"ccamcara.tab", 1, 0, TableStatus::ok},       {"arbredec.tab", 0, 1, TableStatus::ok},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " section " << c.section + 1 << " width " << int{c.width});
        Bytes changed = images_.at(c.file);
        // The width lies in the descriptor, outside the summed sections, so no reseal() is needed
        // and a corrupt status comes from the width check itself.
        changed[32 + 32 * c.section + 20] = c.width;
        rewrite(c.file, changed);
        TableSet tables;
        EXPECT_EQ(tables.open(dir()), c.want);
        if (tables.is_open()) exercise(tables);
        rewrite(c.file, images_.at(c.file));
    }
}

// ---------------------------------------------------------------------------
// Life cycle of the table set.

TEST_F(TablesTest, MissingTableIsReportedAndOpenedLater) {
    for (const std::string& name : kAllFiles) {
        SCOPED_TRACE(name);
        std::filesystem::remove(dir_.file(name));
        TableSet tables;
        EXPECT_EQ(tables.open(dir()), TableStatus::missing);
        EXPECT_FALSE(tables.is_open());
        rewrite(name, images_.at(name));
        // The same object is used again: a failed open() must leave it in a state from which a
        // later call succeeds.
        EXPECT_EQ(tables.open(dir()), TableStatus::ok);
        EXPECT_TRUE(tables.is_open());
    }
}

TEST_F(TablesTest, MissingDirectory) {
    TableSet tables;
    EXPECT_EQ(tables.open(dir() + "absent/"), TableStatus::missing);
}

TEST_F(TablesTest, VersionsOfTheComparedFilesMustMatchTheTreeTable) {
    const struct {
        // Each case gives this one file version 12 while the other four stay at 11. For
        // arbredec.tab it is the reference itself that moves away from the rest.
        const char* file;
        TableStatus want;
    } cases[] = {{"actecara.tab", TableStatus::missing}, {"ccamcara.tab", TableStatus::missing},
                 {"diag10cr.tab", TableStatus::missing}, {"arbredec.tab", TableStatus::missing},
                 {"ghsinfo.tab", TableStatus::ok}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        json source = base_source();
        // Overrides the common version for the named file only.
        source["versions"] = {{c.file, "12"}};
        write_images(dir_.path(), tablekit::build_images(source));
        TableSet tables;
        EXPECT_EQ(tables.open(dir()), c.want);
        EXPECT_EQ(tables.is_open(), c.want == TableStatus::ok);
        if (c.want == TableStatus::ok) {
            // The version still comes out as 11 although ghsinfo.tab says 12, so it is not taken
            // from that file.
            EXPECT_EQ(tables.version(), "11");
        }
    }
}

TEST_F(TablesTest, CcamcaraOfAnotherVersionFailsOnEveryCall) {
    TableSet tables;
    ASSERT_EQ(tables.open(dir()), TableStatus::ok);
    // The directory moves to version 12 while ccamcara.tab, kept open, and
    // its file on disk stay at 11.
    tables.close_tables();
    json source = base_source();
    source["version"] = "12";
    source["versions"] = {{"ccamcara.tab", "11"}};
    write_images(dir_.path(), tablekit::build_images(source));
    EXPECT_EQ(tables.open(dir()), TableStatus::missing);
    // A first failure must not leave the set half open, or the next call could take the tables for
    // ready and skip the version check.
    EXPECT_EQ(tables.open(dir()), TableStatus::missing) << "the second call must fail too";
    EXPECT_EQ(tables.open(dir()), TableStatus::missing);
    // Once the file is right, the next call opens it.
    source["versions"] = json::object();
    write_images(dir_.path(), tablekit::build_images(source));
    // The same TableSet recovers without being closed by hand first.
    EXPECT_EQ(tables.open(dir()), TableStatus::ok);
    EXPECT_EQ(tables.version(), "12");
}

TEST_F(TablesTest, CloseTablesKeepsCcamcaraOpen) {
    TableSet tables;
    ASSERT_EQ(tables.open(dir()), TableStatus::ok);
    tables.close_tables();
    // The set counts as closed although one of its five files is still held.
    EXPECT_FALSE(tables.is_open());
    std::filesystem::remove(dir_.file("ccamcara.tab"));
    // The file is gone from the directory, so this can succeed only with the copy kept from the
    // first open().
    EXPECT_EQ(tables.open(dir()), TableStatus::ok) << "ccamcara.tab stayed open";
    EXPECT_EQ(tables.lookup_ccam_act("HLFA0160").row[0], 128);
    // Releases ccamcara.tab as well, so the next open() needs the file on disk and fails.
    tables.close_all();
    EXPECT_EQ(tables.open(dir()), TableStatus::missing);
}

TEST_F(TablesTest, AnotherDirectoryReplacesAllFiveTables) {
    testsupport::TempDir other;
    json source = base_source();
    source["version"] = "12";
    // Neither directory has the other's CCAM codes, so a look-up tells which ccamcara.tab is in
    // use.
    source["ccam"] = json::parse(R"([{"code": "YYYY0001", "row": {"3": 33}}])");
    source["tree"] = json::parse(R"([{"op": 12, "child": 28}])");
    write_images(other.path(), tablekit::build_images(source));

    TableSet tables;
    ASSERT_EQ(tables.open(dir()), TableStatus::ok);
    ASSERT_EQ(tables.lookup_ccam_act("HLFA0160").row[0], 128);
    ASSERT_EQ(tables.open(other.prefix()), TableStatus::ok);
    EXPECT_EQ(tables.version(), "12");
    EXPECT_EQ(tables.tree_node_count(), 1u);
    EXPECT_EQ(tables.lookup_ccam_act("YYYY0001").row[3], 33);
    // A last day of 0 means that the code was not found; codes that are found here have a later
    // one.
    EXPECT_EQ(tables.lookup_ccam_act("HLFA0160").last_day, 0) << "ccamcara.tab of the first directory";
    // And back.
    ASSERT_EQ(tables.open(dir()), TableStatus::ok);
    // Going back must reload all tables too, including the ccamcara.tab that a plain close would
    // keep.
    EXPECT_EQ(tables.version(), "11");
    EXPECT_EQ(tables.lookup_ccam_act("YYYY0001").last_day, 0);
}

// The mappings and open descriptors of this process that belong to files of
// `dir`.
int holds_of(const std::filesystem::path& dir) {
    const std::string prefix = dir.string() + "/";
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find(prefix) != std::string::npos) ++count;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec && target.string().find(prefix) != std::string::npos) ++count;
    }
    return count;
}

// The tables live in memory the set owns: through its whole life cycle no
// file of the directory stays mapped or open, while close_tables keeps
// ccamcara.tab loaded and close_all drops it.
TEST_F(TablesTest, LoadedTablesHoldNoFileOfTheDirectory) {
    const std::int32_t first_day = common::day_number("01011990");
    {
        TableSet tables;
        ASSERT_EQ(tables.open(dir()), TableStatus::ok);
        EXPECT_EQ(holds_of(dir_.path()), 0);
        tables.close_tables();
        EXPECT_EQ(holds_of(dir_.path()), 0);
        EXPECT_EQ(tables.lookup_ccam_act("HLFA0160").first_day, first_day) << "ccamcara.tab stays loaded";
        ASSERT_EQ(tables.open(dir()), TableStatus::ok);
        tables.close_all();
        EXPECT_EQ(tables.lookup_ccam_act("HLFA0160").first_day, 0);
        EXPECT_EQ(holds_of(dir_.path()), 0);
        ASSERT_EQ(tables.open(dir()), TableStatus::ok);
    }
    EXPECT_EQ(holds_of(dir_.path()), 0);
}

TEST_F(TablesTest, FailedOpenHoldsNoFile) {
    rewrite("diag10cr.tab", Bytes(10, 0));
    TableSet tables;
    EXPECT_EQ(tables.open(dir()), TableStatus::corrupt);
    EXPECT_EQ(holds_of(dir_.path()), 0);
    EXPECT_FALSE(tables.is_open());
    EXPECT_EQ(tables.lookup_ccam_act("HLFA0160").first_day, common::day_number("01011990"))
        << "only ccamcara.tab, which close_tables keeps";
}

TEST_F(TablesTest, DirectoryPathOfAnyLength) {
    // Grows the path by whole components until it is longer than 640 characters. Each component
    // has 28 characters, well within the limit for a single name, so only the total length is
    // unusual.
    std::filesystem::path deep = dir_.path();
    while (deep.string().size() <= 640) deep /= "a-rather-long-directory-name";
    write_images(deep, images_);
    const std::string prefix = deep.string() + "/";
    ASSERT_GT(prefix.size(), 600u);
    TableSet tables;
    // A path buffer of fixed size would cut the prefix or overflow here.
    EXPECT_EQ(tables.open(prefix), TableStatus::ok);
    EXPECT_EQ(tables.lookup_ccam_act("HLFA0160").row[0], 128);
}

// ---------------------------------------------------------------------------
// Look-ups.

TEST(DiagnosisSuffixKey, WeighsTheLastThreeCharacters) {
    // Characters four to six weigh 132, 11 and 1. A blank counts 0, a digit its value plus 1 and
    // "+" counts 11. "K358" gives 9 × 132 = 1188, and "A0012" gives 2 × 132 + 3 × 11 = 297. Since
    // the digit 0 counts 1, "A00" and "A000" get different keys.
    const struct {
        const char* code;
        std::uint16_t want;
    } cases[] = {
        {"L549  ", 1320},  // "9" is 10, times 132
        {"K35+  ", 1452},  // "+" is 11, times 132
        {"K358  ", 1188},  {"K35   ", 0},      {"A00 1 ", 22},    {"A00009", 132 + 11 + 10},
        {"A00+++", 1452 + 121},  // a "+" in sixth place ends the sum
        {"A00X12", 0},           // any other character ends it at once
        {"A001X2", 264},         {"A0012", 264 + 33},  {"L54", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(vq9::diagnosis_suffix_key(c.code), c.want);
    }
}

// Every number that has a GHM text reads back from it, and every text the
// number-to-text conversion gives for the others is refused or reads back to
// another number: the kit's GHM texts and the engine's GHMs meet.
TEST(GhmNumber, TextAndNumberAgree) {
    std::size_t with_text = 0;
    for (std::uint32_t n = 0; n <= 0xFFFF; ++n) {
        const auto number = static_cast<std::uint16_t>(n);
        char four[4];
        vq9::ghm_text(number, four);
        const std::optional<std::uint16_t> back = vq9::ghm_number_of(std::string_view(four, 4));
        if (vq9::ghm_has_text(number)) {
            ++with_text;
            ASSERT_EQ(back, std::optional<std::uint16_t>(number)) << std::string(four, 4);
        } else {
            ASSERT_NE(back, std::optional<std::uint16_t>(number)) << std::string(four, 4);
        }
    }
    EXPECT_EQ(with_text, 5000u) << "five type letters, 100 numbers, ten severities (9: blank)";
    for (const char* refused : {"X02Z", "c02Z", "H0AZ", "H02Q", "H02z", "H02", "H02ZZ", ""}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(vq9::ghm_number_of(refused));
    }
}

class LookupTest : public TablesTest {
protected:
    void SetUp() override {
        // The base class has to write the files before they can be opened. If the assertion below
        // fails, GoogleTest does not run the test body.
        TablesTest::SetUp();
        ASSERT_EQ(tables_.open(dir()), TableStatus::ok);
    }
    TableSet tables_;
};

struct DiagCase {
    const char* code;
    char sex;
    Bytes row;
    Bytes check;
    // The code's own bit number in an exclusion row; 0 if the source gives none.
    std::uint16_t bit;
    // Number of the exclusion row, counted from 1; 0 means that the code has no list.
    std::uint16_t list;
};

TEST_F(LookupTest, Diagnoses) {
    const Bytes none8(8, 0);
    const Bytes none12(12, 0);
    const DiagCase cases[] = {
        {"K358  ", '1', row_of(8, {{5, 1}, {7, 3}}), row_of(12, {{11, 5}}), 12, 1},
        {"K358  ", '2', row_of(8, {{5, 2}}), row_of(12, {{11, 5}}), 12, 1},
        {"K358  ", ' ', row_of(8, {{5, 1}, {7, 3}}), row_of(12, {{11, 5}}), 12, 1},
        {"K358  ", 'F', row_of(8, {{5, 1}, {7, 3}}), row_of(12, {{11, 5}}), 12, 1},
        {"K35   ", '1', row_of(8, {{0, 1}}), none12, 0, 0},
        {"K35+  ", '1', row_of(8, {{0, 2}}), none12, 0, 0},
        {"K35+", '1', row_of(8, {{0, 2}}), none12, 0, 0},  // no padding: same key
        {"L549  ", '2', row_of(8, {{1, 9}}), row_of(12, {{0, 4}}), 0, 0},
        {"l549  ", '1', row_of(8, {{1, 9}}), row_of(12, {{0, 4}}), 0, 0},  // first letter upper-cased
        // Other spellings of the same index value and key find the record too.
        {"K358X ", '1', row_of(8, {{5, 1}, {7, 3}}), row_of(12, {{11, 5}}), 12, 1},  // "X" ends the key
        {"A 0   ", '1', row_of(8, {{2, 1}}), none12, 0, 0},  // " 0" reads as 0: index value 0
        {"K35+ +", '1', row_of(8, {{0, 2}}), none12, 0, 0},  // a last "+" is not counted
        {"k35+  ", '1', row_of(8, {{0, 2}}), none12, 0, 0},
        {"A00   ", '1', row_of(8, {{2, 1}}), none12, 0, 0},                  // index value 0
        {"Z99   ", '1', row_of(8, {{3, 1}}), none12, 0, 0},                  // index value 2599
        {"z99   ", '1', row_of(8, {{3, 1}}), none12, 0, 0},
        {"K351  ", '1', none8, none12, 0, 0},  // same index, no such key
        {"K36   ", '1', none8, none12, 0, 0},  // empty index range
        {" 549  ", '1', none8, none12, 0, 0},  // starts with a blank
        {"[00   ", '1', none8, none12, 0, 0},  // index value 2600
        {"K3", '1', none8, none12, 0, 0},
        {"", '1', none8, none12, 0, 0},
    };
    for (const DiagCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.code << "\" sex '" << c.sex << "'");
        const vq9::DiagLookup d = tables_.lookup_diagnosis(c.code, c.sex);
        EXPECT_EQ(bytes_of(d.row), c.row);
        EXPECT_EQ(bytes_of(d.check), c.check);
        EXPECT_EQ(d.exclusion_bit, c.bit);
        EXPECT_EQ(d.exclusion_list, c.list);
    }
}

TEST_F(LookupTest, ExclusionRows) {
    // Bits 3 and 31, most significant bit first in each byte.
    EXPECT_EQ(bytes_of(tables_.read_exclusion_row(1)), (Bytes{16, 0, 0, 1}));
    // Row 0 stands for a code without an exclusion list, so it reads as all zeros and excludes
    // nothing.
    EXPECT_EQ(bytes_of(tables_.read_exclusion_row(0)), Bytes(4, 0));
    EXPECT_EQ(bytes_of(tables_.read_exclusion_row(2)), Bytes(4, 0)) << "beyond the section";
    EXPECT_EQ(bytes_of(tables_.read_exclusion_row(0xFFFFFFFFu)), Bytes(4, 0));
}

struct CcamCase {
    const char* code;
    Bytes row;
    std::int32_t first;
    std::int32_t last;
};

TEST_F(LookupTest, CcamActs) {
    const Bytes none(30, 0);
    const std::int32_t from = common::day_number("01011990");
    const std::int32_t to = common::day_number("31122050");
    const CcamCase cases[] = {
        {"HLFA0160", row_of(30, {{0, 128}, {22, 4}}), from, to},
        {"hlfA0160", row_of(30, {{0, 128}, {22, 4}}), from, to},  // first three upper-cased
        {"HLFA 160", row_of(30, {{0, 128}, {22, 4}}), from, to},  // the number after a blank
        {"HLFA016 ", none, 0, 0},                                  // reads the number 16, not 160
        {"HLFa0160", none, 0, 0},                                 // fourth letter is not
        {"HLFA0170", row_of(30, {{24, 64}}), 1, 32500},
        {"HLFA0180", none, 0, 0},
        {"AAAA0000", row_of(30, {{29, 1}}), 5, 6},    // index value 0
        {"ZZZZ9999", row_of(30, {{1, 2}}), 1, 32500},  // the last index value
        {"[ZZZ9999", none, 0, 0},                      // index value 17576
        {"1LFA0160", none, 0, 0},                      // negative index value
        {"HLF", none, 0, 0},
        {"", none, 0, 0},
    };
    for (const CcamCase& c : cases) {
        SCOPED_TRACE(c.code);
        const vq9::ActLookup a = tables_.lookup_ccam_act(c.code);
        EXPECT_EQ(bytes_of(a.row), c.row);
        EXPECT_EQ(a.first_day, c.first);
        EXPECT_EQ(a.last_day, c.last);
    }
}

struct CdamCase {
    const char* code;
    // Distinguishes a usable slot from no slot at all; a found act can still have a row of zeros.
    bool found;
    Bytes row;
};

TEST_F(LookupTest, CdamActs) {
    const Bytes none(30, 0);
    // The slot number is the letter's position times 1000 plus the three digits: B101 is slot
    // 1101. The base set has 2502 bytes of two-byte slots, numbers 0 to 1250, so B250 is the last
    // usable one. Letters are not upper-cased here, unlike in the CCAM look-up.
    const CdamCase cases[] = {
        {"B101", true, row_of(30, {{0, 128}, {16, 1}})},
        {"B250", true, row_of(30, {{16, 2}, {29, 9}})},
        {"B102", true, none},   // a usable slot that names row 0
        {"A001", true, none},   // the first usable slot
        {"A000", false, none},  // slot 0 is never read
        {"B251", false, none},  // the slot starts where the rows do
        {"Z999", false, none},
        {"b101", false, none},  // lower case: far beyond the slots
        {" 101", false, none},
        {"1101", false, none},  // negative slot
    };
    for (const CdamCase& c : cases) {
        SCOPED_TRACE(c.code);
        const std::optional<vq9::ActLookup> a = tables_.lookup_cdam_act(c.code);
        ASSERT_EQ(a.has_value(), c.found);
        if (!a) continue;
        EXPECT_EQ(bytes_of(a->row), c.row);
        // CdAM acts have no dates in the source, and the look-up gives the fixed range from 0 to
        // 32500.
        EXPECT_EQ(a->first_day, 0);
        EXPECT_EQ(a->last_day, 32500);
    }
}

TEST_F(LookupTest, GhsRecords) {
    const struct {
        int cmd;
        std::uint16_t ghm;
        const char* ghs;
        std::int32_t high;
        std::int32_t low;
    } cases[] = {
        {5, 28, "1234", 15, 3},    // 05C02Z
        {90, 4008, "0042", 1, 0},  // 90Z00Z, four digits with leading zeros
        {5, 1028, "0007", 300, 2},
        {6, 28, "9999", 999, 0},  // another CMD
        {5, 29, "9999", 999, 0},
        {5 + 256, 28, "9999", 999, 0},  // a CMD number that no byte holds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cmd << " " << c.ghm);
        vq9::CodeLists codes;
        // Fresh lists in each round, so the check for a recorded code below sees this search only.
        codes.reset(1);
        const vq9::GhsAnswer a = tables_.find_ghs_record(c.cmd, c.ghm, codes);
        EXPECT_STREQ(a.ghs.data(), c.ghs);
        EXPECT_EQ(a.high, c.high);
        EXPECT_EQ(a.low, c.low);
        EXPECT_EQ(codes.general()[0], 0) << "no code recorded";
    }
}

TEST_F(LookupTest, TreeNodes) {
    ASSERT_EQ(tables_.tree_node_count(), 3u);
    // Nodes are numbered from 0 and the root is node 0.
    const auto root = tables_.read_tree_node(0);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->opcode, 5);
    EXPECT_EQ(root->p1, 5);
    EXPECT_EQ(root->p2, 1);
    EXPECT_EQ(root->max_answer, 1);
    EXPECT_EQ(root->first_child, 1);
    const auto leaf = tables_.read_tree_node(2);
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->opcode, 12);
    EXPECT_EQ(leaf->p1, 21);
    EXPECT_EQ(leaf->p2, 90);
    // Larger than 255, so this also checks that both bytes of the child number are read, in the
    // right order.
    EXPECT_EQ(leaf->first_child, 4038);
    // The last valid number is 2; a number equal to the count is already outside.
    EXPECT_FALSE(tables_.read_tree_node(3));
    EXPECT_FALSE(tables_.read_tree_node(0xFFFFFFFFu));
}

TEST_F(TablesTest, TreeNodesOfEightBytes) {
    json source = base_source();
    // The nodes keep their values and only the distance between them grows, so node 1 starts at
    // byte 8. Node 0 would read correctly with any width, which is why the checks use nodes 1 and
    // 2.
    source["widths"]["tree_node"] = 8;
    write_images(dir_.path(), tablekit::build_images(source));
    TableSet tables;
    ASSERT_EQ(tables.open(dir()), TableStatus::ok);
    ASSERT_EQ(tables.tree_node_count(), 3u);
    EXPECT_EQ(tables.read_tree_node(1)->first_child, 1028);
    EXPECT_EQ(tables.read_tree_node(2)->p1, 21);
}

TEST_F(TablesTest, NarrowTreeNodesReadZeroForTheBytesTheyLack) {
    // 18 bytes of three 6-byte nodes read as four nodes of 4 bytes: bytes 4-5
    // of each node are not in it and read as 0, never from the next node.
    Bytes changed = images_.at("arbredec.tab");
    // Changes the width of the only section. The node bytes stay as they are and the width is not
    // part of the sum, so no reseal() is needed.
    changed[32 + 20] = 4;
    rewrite("arbredec.tab", changed);
    TableSet tables;
    ASSERT_EQ(tables.open(dir()), TableStatus::ok);
    // 18 / 4 = 4 whole nodes; the 2 bytes left over form none.
    ASSERT_EQ(tables.tree_node_count(), 4u);
    const auto n0 = tables.read_tree_node(0);
    EXPECT_EQ(n0->opcode, 5);
    // The real child number 1 lies in bytes 4 and 5, which now belong to node 1.
    EXPECT_EQ(n0->first_child, 0);
    const auto n1 = tables.read_tree_node(1);
    // The first two six-byte nodes are 5, 5, 1, 1, 0, 1 and 12, 0, 5, 0, 4, 4. Node 1 of width 4
    // covers bytes 4 to 7, that is 0, 1, 12, 0.
    EXPECT_EQ(n1->opcode, 0);  // bytes 4-5 of the first node ...
    EXPECT_EQ(n1->p1, 1);
    EXPECT_EQ(n1->p2, 12);  // ... then bytes 0-1 of the second
    EXPECT_EQ(n1->first_child, 0);
    EXPECT_FALSE(tables.read_tree_node(4));
}

TEST_F(TablesTest, GhsSectionOfWidthZeroRecordsCodeThree) {
    Bytes changed = images_.at("ghsinfo.tab");
    // A width of 0 does not stop ghsinfo.tab from opening, so the look-up must handle it and not
    // divide the section length by it.
    changed[32 + 20] = 0;
    rewrite("ghsinfo.tab", changed);
    TableSet tables;
    ASSERT_EQ(tables.open(dir()), TableStatus::ok);
    vq9::CodeLists codes;
    codes.reset(1);
    const vq9::GhsAnswer a = tables.find_ghs_record(5, 28, codes);
    EXPECT_STREQ(a.ghs.data(), "9999");
    EXPECT_EQ(a.high, 999);
    EXPECT_EQ(a.low, 0);
    // Unlike a GHM that is simply not in the table, this case is also recorded in the code lists.
    EXPECT_EQ(codes.general()[0], vq9::kCodeNoStorage);
}

TEST_F(TablesTest, GhsRecordsAreReadAsFifteenBytesWhateverTheWidth) {
    const struct {
        std::uint8_t width;
        std::vector<bool> found;  // 05C02Z, 90Z00Z, 05H02Z
    } cases[] = {
        {15, {true, true, true}},
        {30, {true, false, false}},  // 45 / 30: one record counted
        {22, {true, true, false}},   // 45 / 22: two
        {5, {true, true, true}},     // nine counted, three whole records read
        {1, {true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int{c.width});
        Bytes changed = images_.at("ghsinfo.tab");
        changed[32 + 20] = c.width;
        rewrite("ghsinfo.tab", changed);
        TableSet tables;
        ASSERT_EQ(tables.open(dir()), TableStatus::ok);
        vq9::CodeLists codes;
        codes.reset(1);
        // The three GHS numbers are "1234", "0042" and "0007", and a failed search gives "9999".
        // The first character decides the first case and the second character the other two.
        EXPECT_EQ(tables.find_ghs_record(5, 28, codes).ghs[0] != '9', c.found[0]);
        EXPECT_EQ(tables.find_ghs_record(90, 4008, codes).ghs[1] == '0', c.found[1]);
        EXPECT_EQ(tables.find_ghs_record(5, 1028, codes).ghs[1] == '0', c.found[2]);
        EXPECT_EQ(codes.general()[0], 0);
    }
}

TEST_F(TablesTest, GhsNumberOfMoreThanFourDigitsIsNoGhs) {
    Bytes changed = images_.at("ghsinfo.tab");
    const auto s = tablekit::sections_of(changed).front();
    // The GHS number starts at byte 3 of a record. 10000 is the smallest value that needs five
    // digits.
    put16(changed, s.offset + 3, 10000);  // first record: 05C02Z
    // The changed bytes are part of the summed sections; without new sums open() would stop with
    // corrupt before the look-up could be tested.
    reseal(changed);
    rewrite("ghsinfo.tab", changed);
    TableSet tables;
    ASSERT_EQ(tables.open(dir()), TableStatus::ok);
    vq9::CodeLists codes;
    codes.reset(1);
    const vq9::GhsAnswer a = tables.find_ghs_record(5, 28, codes);
    EXPECT_STREQ(a.ghs.data(), "9999");
    // The limits of the record, 15 and 3, are not used either: the answer is the same as for a GHM
    // that is not found.
    EXPECT_EQ(a.high, 999);
    EXPECT_EQ(a.low, 0);
    put16(changed, s.offset + 3, 9999);
    reseal(changed);
    rewrite("ghsinfo.tab", changed);
    ASSERT_EQ(tables.open(dir() + "./"), TableStatus::ok);  // another path: reopened
    EXPECT_STREQ(tables.find_ghs_record(5, 28, codes).ghs.data(), "9999");
    // The number 9999 looks like the answer for an unknown GHM, so the limit of 15 instead of 999
    // is what proves that the record was found.
    EXPECT_EQ(tables.find_ghs_record(5, 28, codes).high, 15);
}

TEST_F(TablesTest, CdamSlotWidthChangesWhichSlotsAreUsable) {
    Bytes changed = images_.at("actecara.tab");
    // The first section of actecara.tab holds the CdAM slots; its width byte is changed to 0 here
    // and to 4 further down.
    changed[32 + 20] = 0;
    rewrite("actecara.tab", changed);
    {
        TableSet tables;
        ASSERT_EQ(tables.open(dir()), TableStatus::ok);
        EXPECT_FALSE(tables.lookup_cdam_act("B101")) << "width 0: no slot is usable";
        EXPECT_FALSE(tables.lookup_cdam_act("A001"));
    }
    // 2502 bytes of slots: with 4-byte slots, slot s is usable while 4 × s
    // stays below 2502, up to slot 625.
    changed[32 + 20] = 4;
    rewrite("actecara.tab", changed);
    TableSet tables;
    ASSERT_EQ(tables.open(dir()), TableStatus::ok);
    EXPECT_FALSE(tables.lookup_cdam_act("B101"));
    // 4 × 625 = 2500 lies inside the 2502 bytes and 4 × 626 = 2504 does not. B101, slot 1101,
    // worked with two-byte slots and now lies far outside.
    EXPECT_TRUE(tables.lookup_cdam_act("A625"));
    EXPECT_FALSE(tables.lookup_cdam_act("A626"));
}

// Index ranges that go backwards or past the records find nothing and read
// nothing outside the section.
TEST_F(TablesTest, BrokenCcamIndexRangesFindNothing) {
    const Bytes& image = images_.at("ccamcara.tab");
    const std::uint32_t index = tablekit::sections_of(image).front().offset;
    // The index value treats the three letters as digits in base 26: 7 × 676 + 11 × 26 + 5 = 5023.
    const std::uint32_t hlf = ('H' - 'A') * 676 + ('L' - 'A') * 26 + ('F' - 'A');
    const std::uint32_t zzz = 26 * 26 * 26 - 1;
    ASSERT_EQ(get16(image, index + 2 * (hlf - 1)), 1u);  // AAAA0000 comes before
    // Each entry holds the number of records up to and including its own value, so the range of a
    // value runs from the previous entry to its own. For HLF that is 1 to 3: records 1 and 2, the
    // two HLFA codes.
    ASSERT_EQ(get16(image, index + 2 * hlf), 3u);
    const struct {
        const char* what;
        std::uint32_t entry;
        std::uint32_t value;
        const char* lost;
    } cases[] = {
        {"reversed", hlf - 1, 4, "HLFA0160"},
        {"empty", hlf - 1, 3, "HLFA0170"},
        {"past the records", hlf, 200, "HLFA0160"},
        {"last entry past the records", zzz, 60000, "ZZZZ9999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes changed = image;
        // ccamcara.tab has no integrity sum, so the changed entry reaches the look-up without a
        // reseal().
        put16(changed, index + 2 * c.entry, c.value);
        rewrite("ccamcara.tab", changed);
        TableSet tables;
        ASSERT_EQ(tables.open(dir()), TableStatus::ok);
        EXPECT_EQ(tables.lookup_ccam_act(c.lost).last_day, 0);
        // The range of AAA is set by entry 0 alone, which none of the cases changes.
        EXPECT_EQ(tables.lookup_ccam_act("AAAA0000").last_day, 6) << "other ranges still work";
        exercise(tables);
    }
}

TEST_F(TablesTest, BrokenDiagnosisIndexRangesAndRowNumbers) {
    const Bytes& image = images_.at("diag10cr.tab");
    const auto sections = tablekit::sections_of(image);
    const std::uint32_t index = sections[0].offset;
    // The index has 26 × 100 = 2600 entries of two bytes, 5200 bytes in all, and the records
    // follow in the same section.
    const std::uint32_t records = index + 5200;
    // Index value of K35: letter position 10 times 100, plus 35.
    const std::uint32_t k35 = 10 * 100 + 35;
    ASSERT_EQ(get16(image, index + 2 * (k35 - 1)), 1u);  // A00 comes before
    // Records in order: A00, K35, K358, K35+, L549, Z99.
    ASSERT_EQ(get16(image, records + 9 * 2), 1188u);
    const struct {
        const char* what;
        std::uint32_t at;
        std::uint32_t value;
        // True if the value is one byte, false if it is a two-byte number.
        bool byte;
        const char* code;
        Bytes row;
        Bytes check;
    } cases[] = {
        {"reversed range", index + 2 * (k35 - 1), 5, false, "K358  ", Bytes(8, 0), Bytes(12, 0)},
        {"range past the records", index + 2 * 2599, 60000, false, "Z99   ", Bytes(8, 0), Bytes(12, 0)},
        {"pair past the rows", records + 9 * 2 + 2, 5000, false, "K358  ", Bytes(8, 0),
         row_of(12, {{11, 5}})},
        {"check row past the rows", records + 9 * 2 + 4, 200, true, "K358  ", row_of(8, {{5, 1}, {7, 3}}),
         Bytes(12, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes changed = image;
        if (c.byte)
            changed[c.at] = static_cast<std::uint8_t>(c.value);
        else
            put16(changed, c.at, c.value);
        // Without new sums the file would be refused as corrupt and the broken numbers would never
        // reach the look-up.
        reseal(changed);
        rewrite("diag10cr.tab", changed);
        TableSet tables;
        ASSERT_EQ(tables.open(dir()), TableStatus::ok);
        const vq9::DiagLookup d = tables.lookup_diagnosis(c.code, '1');
        EXPECT_EQ(bytes_of(d.row), c.row);
        EXPECT_EQ(bytes_of(d.check), c.check);
        // L549 has its own index range and row numbers, which no case touches, so damage to one
        // entry must not spread to it.
        EXPECT_EQ(bytes_of(tables.lookup_diagnosis("L549  ", '1').row), row_of(8, {{1, 9}}));
        exercise(tables);
    }
}

TEST_F(TablesTest, LookupsOnAClosedSetFindNothing) {
    TableSet tables;
    EXPECT_FALSE(tables.is_open());
    // Two blanks stand for the version while nothing is open.
    EXPECT_EQ(tables.version(), "  ");
    EXPECT_EQ(tables.act_row_width(), 0u);
    // With no file open the row width is 0, so rows are empty here, whereas an open set answers an
    // unknown code with a full row of zeros.
    EXPECT_TRUE(tables.lookup_diagnosis("K358  ", '1').row.empty());
    EXPECT_TRUE(tables.lookup_ccam_act("HLFA0160").row.empty());
    EXPECT_FALSE(tables.lookup_cdam_act("B101"));
    EXPECT_FALSE(tables.read_tree_node(0));
    EXPECT_EQ(tables.tree_node_count(), 0u);
    vq9::CodeLists codes;
    codes.reset(1);
    // The GHS search still gives its usual answer for an unknown GHM, so callers need no separate
    // case for a closed set.
    EXPECT_STREQ(tables.find_ghs_record(5, 28, codes).ghs.data(), "9999");
}

// ---------------------------------------------------------------------------
// Changes on disk while a set is loaded.

// The base set moved to version 12: other answers, and every file of another
// size, so that a file rewritten in place shows in its size whatever the
// resolution of the file clock.
json newer_source() {
    json source = base_source();
    source["version"] = "12";
    source["ghs"][0]["ghs"] = 4321;
    source["ghs"].push_back({{"ghm", "06C02Z"}, {"ghs", 5}, {"high", 1}, {"low", 0}});
    source["tree"].push_back({{"op", 12}, {"p1", 0}, {"p2", 6}, {"max", 0}, {"child", 28}});
    source["cdam"][0]["row"] = {{"0", 1}};
    source["cdam"].push_back({{"code", "B300"}, {"row", {{"1", 1}}}});
    source["ccam"][0]["row"] = {{"0", 64}};
    source["ccam"].push_back({{"code", "HLFA0180"}, {"row", {{"2", 2}}}});
    source["diagnoses"][0]["row"] = {{"5", 2}};
    source["diagnoses"].push_back({{"code", "K359"}, {"row", {{"5", 3}}}});
    return source;
}

// What a loaded set answers, one value of each file.
struct Answers {
    std::string version;
    std::string ghs;       // ghsinfo.tab: the GHS of 05C02Z
    std::size_t nodes;     // arbredec.tab
    std::uint8_t cdam;     // actecara.tab: byte 0 of B101's row
    std::uint8_t ccam;     // ccamcara.tab: byte 0 of HLFA0160's row
    std::uint8_t diag;     // diag10cr.tab: byte 5 of K358's row
    bool operator==(const Answers&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Answers& a) {
    return os << a.version << " ghs " << a.ghs << " nodes " << a.nodes << " cdam " << int{a.cdam} << " ccam "
              << int{a.ccam} << " diag " << int{a.diag};
}
Answers answers_of(const TableSet& t) {
    vq9::CodeLists codes;
    codes.reset(1);
    const auto cdam = t.lookup_cdam_act("B101");
    return Answers{std::string(t.version()),
                   t.find_ghs_record(5, 28, codes).ghs.data(),
                   t.tree_node_count(),
                   cdam ? vq9::row_byte(cdam->row, 0) : std::uint8_t{0},
                   vq9::row_byte(t.lookup_ccam_act("HLFA0160").row, 0),
                   vq9::row_byte(t.lookup_diagnosis("K358  ", '1').row, 5)};
}
const Answers kBaseAnswers{"11", "1234", 3, 128, 128, 1};
const Answers kNewerAnswers{"12", "4321", 4, 1, 64, 2};

// The ways a file on disk changes under a loaded set.
enum class Change { rewritten, overwritten_same_size, truncated_to_zero, truncated_to_half, renamed_over, deleted };
const Change kChanges[] = {Change::rewritten,         Change::overwritten_same_size, Change::truncated_to_zero,
                           Change::truncated_to_half, Change::renamed_over,          Change::deleted};
const char* name_of(Change c) {
    switch (c) {
        case Change::rewritten: return "rewritten in place (cp)";
        case Change::overwritten_same_size: return "overwritten in place, same size";
        case Change::truncated_to_zero: return "truncated to 0 bytes";
        case Change::truncated_to_half: return "truncated to half";
        case Change::renamed_over: return "replaced by rename";
        case Change::deleted: return "deleted";
    }
    return "";
}

// Sets the modification time of `p` well past the one it has. File clocks
// tick coarsely: a same-size rewrite made right after the first write could
// keep its time, which no rewrite made by people ever does.
void touch_later(const std::filesystem::path& p) {
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(2));
}

// Applies `change` to the file `name` of `dir`; `newer` is the new contents.
void change_file(const std::filesystem::path& dir, const std::string& name, Change change, const Bytes& newer) {
    const std::filesystem::path p = dir / name;
    switch (change) {
        case Change::rewritten:
            write_bytes(p, newer);  // truncates, then writes: the same inode
            break;
        case Change::overwritten_same_size: {
            // Every byte flipped, without truncating: same inode, same size.
            Bytes flipped = bytes_of_file(p);
            for (auto& b : flipped) b = static_cast<std::uint8_t>(~b);
            std::fstream out(p, std::ios::binary | std::ios::in | std::ios::out);
            out.write(reinterpret_cast<const char*>(flipped.data()), static_cast<std::streamsize>(flipped.size()));
            out.close();
            touch_later(p);
            break;
        }
        case Change::truncated_to_zero:
            std::filesystem::resize_file(p, 0);
            break;
        case Change::truncated_to_half:
            std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
            break;
        case Change::renamed_over: {
            const std::filesystem::path tmp = dir / (name + ".new");
            write_bytes(tmp, newer);
            std::filesystem::rename(tmp, p);
            break;
        }
        case Change::deleted:
            std::filesystem::remove(p);
            break;
    }
}

// Whatever happens to a file on disk, the loaded set goes on answering from
// what it read: no crash (a mapped file truncated would raise SIGBUS), and no
// answer of the new file under the old version.
TEST_F(TablesTest, SetInUseIsUntouchedByEveryChangeOnDisk) {
    const tablekit::TableImages newer = tablekit::build_images(newer_source());
    for (const std::string& name : kAllFiles) {
        for (const Change change : kChanges) {
            SCOPED_TRACE(testing::Message() << name << " " << name_of(change));
            write_images(dir_.path(), images_);
            TableSet tables;
            ASSERT_EQ(tables.open(dir()), TableStatus::ok);
            ASSERT_EQ(answers_of(tables), kBaseAnswers);
            change_file(dir_.path(), name, change, newer.at(name));
            EXPECT_EQ(answers_of(tables), kBaseAnswers);
            // grp calls open() on every call: with all five loaded, it reads
            // nothing on disk.
            EXPECT_EQ(tables.open(dir()), TableStatus::ok);
            EXPECT_EQ(answers_of(tables), kBaseAnswers);
        }
    }
}

// The check at the start of a generator run: any change but a deletion drops
// the set, and the next open loads the one on disk.
TEST_F(TablesTest, ChangedFileOnDiskClosesTheSetForTheNextOpen) {
    const tablekit::TableImages newer = tablekit::build_images(newer_source());
    for (const std::string& name : kAllFiles) {
        for (const Change change : {Change::rewritten, Change::overwritten_same_size, Change::truncated_to_half,
                                    Change::renamed_over}) {
            SCOPED_TRACE(testing::Message() << name << " " << name_of(change));
            write_images(dir_.path(), images_);
            TableSet tables;
            ASSERT_EQ(tables.open(dir()), TableStatus::ok);
            EXPECT_FALSE(tables.close_if_changed_on_disk()) << "nothing changed yet";
            EXPECT_TRUE(tables.is_open());
            change_file(dir_.path(), name, change, newer.at(name));
            EXPECT_TRUE(tables.close_if_changed_on_disk());
            EXPECT_FALSE(tables.is_open());
            // The whole new set on disk is loaded, never the new file with
            // the old others.
            write_images(dir_.path(), newer);
            ASSERT_EQ(tables.open(dir()), TableStatus::ok);
            EXPECT_EQ(answers_of(tables), kNewerAnswers);
            EXPECT_FALSE(tables.close_if_changed_on_disk());
        }
    }
}

TEST_F(TablesTest, FileGoneFromDiskKeepsTheSetInUse) {
    const tablekit::TableImages newer = tablekit::build_images(newer_source());
    for (const std::string& name : kAllFiles) {
        SCOPED_TRACE(name);
        write_images(dir_.path(), images_);
        TableSet tables;
        ASSERT_EQ(tables.open(dir()), TableStatus::ok);
        std::filesystem::remove(dir_.file(name));
        EXPECT_FALSE(tables.close_if_changed_on_disk());
        EXPECT_TRUE(tables.is_open());
        EXPECT_EQ(answers_of(tables), kBaseAnswers);
        // Another file changed beside the one gone: loading again would fail
        // on the missing file, so the whole loaded set stays.
        const std::string other = name == "ghsinfo.tab" ? "arbredec.tab" : "ghsinfo.tab";
        change_file(dir_.path(), other, Change::renamed_over, newer.at(other));
        EXPECT_FALSE(tables.close_if_changed_on_disk());
        EXPECT_EQ(answers_of(tables), kBaseAnswers);
    }
}

// After close_tables only ccamcara.tab is loaded; its own change is seen.
TEST_F(TablesTest, CheckOnDiskCoversCcamcaraKeptAlone) {
    TableSet tables;
    ASSERT_EQ(tables.open(dir()), TableStatus::ok);
    tables.close_tables();
    EXPECT_FALSE(tables.close_if_changed_on_disk());
    write_images(dir_.path(), tablekit::build_images(newer_source()));
    EXPECT_TRUE(tables.close_if_changed_on_disk());
    ASSERT_EQ(tables.open(dir()), TableStatus::ok);
    EXPECT_EQ(answers_of(tables), kNewerAnswers);
}

TEST_F(TablesTest, CheckOnDiskOfAClosedSetDoesNothing) {
    TableSet tables;
    EXPECT_FALSE(tables.close_if_changed_on_disk());
    std::filesystem::remove(dir_.file("diag10cr.tab"));
    EXPECT_FALSE(tables.close_if_changed_on_disk());
    EXPECT_EQ(tables.open(dir()), TableStatus::missing);
}

// Loading while another thread replaces the set again and again, by rename
// and by rewriting in place: each open either fails or gives files whose
// versions agree with the tree table's, read whole. ghsinfo.tab's version is
// not compared with the others', so a set caught half replaced on disk may
// pair it with the other four of the other set; its answer is still one of
// the two files', never a torn read.
TEST_F(TablesTest, LoadWhileTheSetIsReplacedGivesFilesOfOneVersion) {
    const tablekit::TableImages sets[2] = {images_, tablekit::build_images(newer_source())};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (unsigned round = 0; !stop.load(); ++round) {
            for (const auto& [name, bytes] : sets[round % 2]) {
                if (round % 4 < 2) {
                    const std::filesystem::path tmp = dir_.file(name + ".new");
                    write_bytes(tmp, bytes);
                    std::filesystem::rename(tmp, dir_.file(name));
                } else {
                    write_bytes(dir_.file(name), bytes);
                }
            }
        }
    });
    int loaded[2] = {0, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        TableSet tables;
        if (tables.open(dir()) != TableStatus::ok) continue;  // caught half written or of two versions
        Answers a = answers_of(tables);
        ASSERT_TRUE(a.ghs == kBaseAnswers.ghs || a.ghs == kNewerAnswers.ghs) << a;
        const bool newer = a.version == kNewerAnswers.version;
        a.ghs = newer ? kNewerAnswers.ghs : kBaseAnswers.ghs;
        ASSERT_EQ(a, newer ? kNewerAnswers : kBaseAnswers);
        ++loaded[newer ? 1 : 0];
    }
    stop = true;
    writer.join();
    EXPECT_GT(loaded[0] + loaded[1], 0) << "no open succeeded while the set was replaced";
}

// The library keeps grouping with the set it loaded whatever happens on disk,
// until the release call, after which it loads the set on disk.
TEST_F(TablesTest, GrpGroupsWithTheLoadedSetUntilTheReleaseCall) {
    const tablekit::TableImages newer = tablekit::build_images(newer_source());
    testsupport::Vq9Library lib;
    grp_input in{};
    std::snprintf(in.table_dir, sizeof in.table_dir, "%s", dir().c_str());
    in.variant = 1;
    const std::string rum = testsupport::Rum{}.text();
    in.rum[0] = const_cast<char*>(rum.c_str());
    const auto version_of_call = [&] {
        in.rum_count = 1;
        grp_result res{};
        ghs_result ghs{};
        stay_info info{};
        lib.grp(in, &res, &ghs, &info);
        lib.free_ptr();
        return std::string(res.classif_version, 2) + " general " + std::to_string(res.general_codes[0]);
    };
    for (const Change change : kChanges) {
        SCOPED_TRACE(name_of(change));
        write_images(dir_.path(), images_);
        in.rum_count = 0;
        lib.grp(in, nullptr, nullptr, nullptr);  // the release call: the next call loads the set
        ASSERT_EQ(version_of_call(), "11 general 0");
        for (const std::string& name : kAllFiles) change_file(dir_.path(), name, change, newer.at(name));
        EXPECT_EQ(version_of_call(), "11 general 0");
        EXPECT_EQ(version_of_call(), "11 general 0");
    }
    write_images(dir_.path(), newer);
    in.rum_count = 0;
    lib.grp(in, nullptr, nullptr, nullptr);
    EXPECT_EQ(version_of_call(), "12 general 0");
}

}  // namespace

namespace {

// The flat table of packed keys that the look-ups probe first.
TEST(PackedIndex, FindsWhatWasInsertedAndKeepsTheFirstRecordOfAKey) {
    vq9::PackedIndex index;
    EXPECT_FALSE(index.find(5)) << "an empty table holds nothing";
    constexpr std::uint32_t kKeys = 1000;
    index.reset(kKeys);
    // Keys that differ in their high bytes only, like packed codes of one letter.
    for (std::uint32_t i = 1; i <= kKeys; ++i) EXPECT_TRUE(index.insert(std::uint64_t{i} << 40 | 'K', i * 3));
    EXPECT_FALSE(index.insert(std::uint64_t{7} << 40 | 'K', 99)) << "a key already there";
    EXPECT_FALSE(index.insert(0, 1)) << "0 marks a free slot";
    EXPECT_EQ(index.size(), kKeys);
    for (std::uint32_t i = 1; i <= kKeys; ++i) ASSERT_EQ(index.find(std::uint64_t{i} << 40 | 'K'), i * 3) << i;
    EXPECT_FALSE(index.find(std::uint64_t{kKeys + 1} << 40 | 'K'));
    EXPECT_FALSE(index.find('K'));
    EXPECT_FALSE(index.find(0));
    index.clear();
    EXPECT_FALSE(index.find(std::uint64_t{1} << 40 | 'K'));
    EXPECT_EQ(index.size(), 0u);
}

// More keys than the table was made for (a damaged table file whose index
// ranges overlap gives more spellings than records): the table refuses them
// past its count, and a look-up of a key it does not hold still ends.
TEST(PackedIndex, MoreKeysThanItWasMadeForAreRefusedAndLookUpsStillEnd) {
    vq9::PackedIndex index;
    index.reset(4);  // the smallest table: 16 slots
    std::uint32_t accepted = 0;
    for (std::uint64_t i = 1; i <= 100; ++i) accepted += index.insert(i << 40 | 'K', static_cast<std::uint32_t>(i));
    EXPECT_GE(accepted, 4u) << "the keys it was made for";
    EXPECT_LE(accepted, 8u) << "half the slots stay free";
    EXPECT_EQ(index.size(), accepted);
    for (std::uint64_t i = 1; i <= accepted; ++i) EXPECT_EQ(index.find(i << 40 | 'K'), i) << i;
    for (std::uint64_t i = accepted + 1; i <= 100; ++i) EXPECT_FALSE(index.find(i << 40 | 'K')) << i;
    EXPECT_FALSE(index.find(0x123456789));
}

TEST(PackedIndex, PackedCharactersDifferWhereTheTextsDo) {
    EXPECT_EQ(vq9::pack_characters<6>("K358  "), vq9::pack_characters<6>("K358  xx"));
    EXPECT_NE(vq9::pack_characters<6>("K358  "), vq9::pack_characters<6>("K358 +"));
    EXPECT_NE(vq9::pack_characters<6>("K358  "), vq9::pack_characters<6>("k358  "));
    EXPECT_NE(vq9::pack_characters<8>("HLFA0160"), vq9::pack_characters<8>("HLFA0161"));
    EXPECT_NE(vq9::pack_characters<8>("HLFA0160"), 0u);
}

}  // namespace
