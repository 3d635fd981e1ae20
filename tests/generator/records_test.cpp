// RSS records: reading lines of any length with their two line ends, the
// pieces of long lines, the four record forms with their format codes and
// counters, the grouping prefix, the acceptance test and the file's FINESS.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/files.h"
#include "generator/records.h"
#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using korval::Counters;
using korval::LineReader;
using korval::StayRum;
using testsupport::CcamAct;
using testsupport::CdamAct;
using testsupport::Rum;

// What one read gave.
struct Read {
    LineReader::Status status;
    std::string line;
    // Characters consumed by the read, with LF or CR LF counted as one. It can therefore be one
    // more than the length of `line`, as with "abcd" and its line end, which give 5.
    std::size_t taken;
};

// Reads `bytes` through a LineReader with the given buffer size and limit
// until the end, and gives every read.
std::vector<Read> read_all(const std::string& bytes, std::size_t buffer_size, std::size_t limit) {
    // Declared before the file handle, so it is destroyed after it: the handle is closed before
    // the directory object goes.
    testsupport::TempDir dir;
    const auto path = dir.file("input");
    testsupport::write_file(path, bytes);
    common::UniqueFile f = common::open_file(path.string(), "rb");
    // An ASSERT macro returns without a value and so does not compile in a function that gives a
    // vector; the weaker EXPECT is used here.
    EXPECT_NE(f, nullptr);
    LineReader reader(f.get(), buffer_size);
    std::vector<Read> reads;
    // The bound turns a reader that keeps returning lines into a failed comparison instead of a
    // test that hangs. The inputs here need a handful of reads each.
    for (int guard = 0; guard < 100000; ++guard) {
        Read r{};
        r.status = reader.read(r.line, limit, r.taken);
        // Both the end and an error stop the loop, and the status is dropped with the last read.
        // Tests about the final status call the reader themselves.
        if (r.status != LineReader::Status::line) break;
        reads.push_back(r);
    }
    return reads;
}

// Drops the counts, for tests that compare the text of the records alone.
std::vector<std::string> lines_of(const std::vector<Read>& reads) {
    std::vector<std::string> out;
    for (const Read& r : reads) out.push_back(r.line);
    return out;
}

struct LineCase {
    const char* name;
    // A std::string and not a C string, because one case holds a NUL inside its bytes.
    std::string bytes;
    std::vector<std::string> want;
};

// Every buffer size from the smallest on, so that a line end or a CR LF pair
// falls across the end of a block at each position.
TEST(LineReader, LineEndsAndLastLineWithoutEnd) {
    // The NUL case gives its length, 9, because a string built from the bare literal would stop
    // after "ab". The "cd" behind the NUL is lost from the record but still consumed up to its LF,
    // so the next record is "ef" and not "cd".
    const LineCase cases[] = {
        {"LF", "ab\ncd\n", {"ab", "cd"}},
        {"CRLF", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"mixed", "ab\r\ncd\nef\r\n", {"ab", "cd", "ef"}},
        {"no final line end", "ab\ncd", {"ab", "cd"}},
        {"no final line end after CRLF", "ab\r\ncd", {"ab", "cd"}},
        {"empty lines are records", "\n\r\n\n", {"", "", ""}},
        {"lone CR is a character", "a\rb\n", {"a\rb"}},
        {"CR at the end of the file", "ab\r", {"ab\r"}},
        {"CR CR LF keeps one CR", "ab\r\r\n", {"ab\r"}},
        {"empty file", "", {}},
        {"NUL cuts the line", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}},
    };
    for (const LineCase& c : cases) {
        // With a buffer of 3, "ab\r\n" is split into "ab\r" and "\n": the reader has to hold the
        // CR back until it sees whether an LF follows. The limit of 100 is beyond the longest
        // input, so no line is cut into pieces.
        for (std::size_t buffer = 2; buffer <= 9; ++buffer) {
            SCOPED_TRACE(testing::Message() << c.name << ", buffer " << buffer);
            EXPECT_EQ(lines_of(read_all(c.bytes, buffer, 100)), c.want);
        }
    }
}

// Both line ends must give the same count, or a test against a limit would depend on which one the
// file uses. The buffer of 3 puts the line end in a later block than the line's first characters.
TEST(LineReader, CountsTheLineEndAsOneTakenCharacter) {
    for (const std::string& bytes : {std::string("abcd\n"), std::string("abcd\r\n")}) {
        SCOPED_TRACE(testing::Message() << bytes.size() << " bytes");
        const auto reads = read_all(bytes, 3, 100);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].taken, 5u);
    }
    // Without a line end nothing is added to the count: 4 characters, 4 taken.
    const auto without_end = read_all("abcd", 3, 100);
    ASSERT_EQ(without_end.size(), 1u);
    EXPECT_EQ(without_end[0].taken, 4u);
}

// A line longer than a read comes in pieces; a line end that does not fit in
// the read that took the line's last characters makes one more, empty, record.
TEST(LineReader, LongLinesComeInPieces) {
    struct PieceCase {
        const char* name;
        std::string bytes;
        // The most characters one read may take, its line end included: at 5, "abcd" and its LF
        // fit in one read, while "abcde" uses up the limit and leaves its LF to the next.
        std::size_t limit;
        std::vector<std::string> want;
    };
    // The 13 letters of the three-piece case split as 5, 5 and 3, and the last read has room for
    // the LF, so no empty record follows. A CR LF left over gives one empty record, not two.
    const PieceCase cases[] = {
        {"fits with its line end", "abcd\nxy\n", 5, {"abcd", "xy"}},
        {"line end left over", "abcde\nxy\n", 5, {"abcde", "", "xy"}},
        {"CRLF left over", "abcde\r\nxy\n", 5, {"abcde", "", "xy"}},
        {"two pieces", "abcdefgh\n", 5, {"abcde", "fgh"}},
        {"three pieces", "abcdefghijklm\n", 5, {"abcde", "fghij", "klm"}},
        {"last line in pieces without end", "abcdefgh", 5, {"abcde", "fgh"}},
    };
    for (const PieceCase& c : cases) {
        // The buffer runs below, at and above the limit of 5, so the size of a piece has to come
        // from the limit and not from where a block ends.
        for (std::size_t buffer = 2; buffer <= 8; ++buffer) {
            SCOPED_TRACE(testing::Message() << c.name << ", buffer " << buffer);
            EXPECT_EQ(lines_of(read_all(c.bytes, buffer, c.limit)), c.want);
        }
    }
}

// The line and its LF need 49 blocks of 4,096 bytes. The limit of 1,000,000 is out of reach, so a
// line cut at a block's end would show as more than two reads.
TEST(LineReader, ReadsLinesLongerThanItsBuffer) {
    const std::string long_line(200000, 'x');
    const auto reads = read_all(long_line + "\nshort\n", 4096, 1000000);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].line, long_line);
    EXPECT_EQ(reads[1].line, "short");
}

TEST(LineReader, FirstReadLimitBoundary) {
    // The first read takes at most 60,000 characters, its line end counted:
    // a line that reaches the limit is recognised by the count taken.
    const std::string just_below(korval::kFirstReadLimit - 2, 'a');
    // One character short of the limit: its line end, if there is one, brings the count to exactly
    // 60,000. The same text without a line end stays at 59,999 and so below the limit.
    const std::string at_limit(korval::kFirstReadLimit - 1, 'a');
    struct LimitCase {
        const char* name;
        std::string bytes;
        std::size_t want_taken;
    };
    const LimitCase cases[] = {
        {"59,998 and LF", just_below + "\n", korval::kFirstReadLimit - 1},
        {"59,999 and LF", at_limit + "\n", korval::kFirstReadLimit},
        {"59,999 and CRLF", at_limit + "\r\n", korval::kFirstReadLimit},
        {"59,999 without end", at_limit, korval::kFirstReadLimit - 1},
        {"60,000 without end", at_limit + "a", korval::kFirstReadLimit},
        {"70,000 and LF", std::string(70000, 'a') + "\n", korval::kFirstReadLimit},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The 65,536-byte buffer is larger than the limit, so the 70,000-character line has to be
        // stopped by the limit. Its other characters come in a later read, which is not checked.
        const auto reads = read_all(c.bytes, 1 << 16, korval::kFirstReadLimit);
        ASSERT_FALSE(reads.empty());
        EXPECT_EQ(reads[0].taken, c.want_taken);
    }
}

TEST(LineReader, ReportsTheEndAndKeepsReportingIt) {
    testsupport::TempDir dir;
    testsupport::write_file(dir.file("in"), "a\n");
    common::UniqueFile f = common::open_file(dir.file("in").string(), "rb");
    LineReader reader(f.get());
    std::string line;
    std::size_t taken = 0;
    EXPECT_EQ(reader.read(line, 10, taken), LineReader::Status::line);
    // The end is asked for twice, since a caller may read again after it and must not get an empty
    // line or an error.
    EXPECT_EQ(reader.read(line, 10, taken), LineReader::Status::end);
    EXPECT_EQ(reader.read(line, 10, taken), LineReader::Status::end);
    // Counts the bytes of the file, "a" and LF, and the two reads at the end add nothing to it.
    EXPECT_EQ(reader.bytes_read(), 2u);
}

TEST(LineReader, AReadFailureIsNotTheEnd) {
    // A directory opens for reading but cannot be read.
    testsupport::TempDir dir;
    common::UniqueFile f = common::open_file(dir.path().string(), "rb");
    ASSERT_NE(f, nullptr);
    LineReader reader(f.get());
    std::string line;
    std::size_t taken = 0;
    // If this came back as the end, an input that cannot be read would pass for an empty file.
    EXPECT_EQ(reader.read(line, 10, taken), LineReader::Status::error);
}

// --- Classification -----------------------------------------------------------

Rum counted_rum(const std::string& version, int acts) {
    Rum r;
    r.version = version;
    r.das = {"I10", "E119"};
    r.dads = {"Z921"};
    for (int i = 0; i < acts; ++i) {
        if (version == "012")
            r.cdam_acts.push_back(CdamAct{});
        else
            r.ccam_acts.push_back(CcamAct{});
    }
    return r;
}

struct ClassifyCase {
    const char* name;
    std::string line;
    // 9 for CCAM and 10 for CdAM, grouped or not; 59 for a known form whose length does not fit
    // its counts; 0 for an unknown form.
    std::int16_t want_code;
    std::string want_text;      // the RUM text after classification
    std::string want_grouping;  // the read grouping
    // An accepted line moves one counter by one; a line with code 59 or 0 moves none.
    Counters want_counters;
};

// The two ungrouped counts come first, then the two grouped ones, CCAM before CdAM in each pair.
// The case table relies on this order.
Counters counted(int ccam_ungrouped, int cdam_ungrouped, int ccam_grouped, int cdam_grouped) {
    Counters c;
    c.ccam_ungrouped = ccam_ungrouped;
    c.cdam_ungrouped = cdam_ungrouped;
    c.ccam_grouped = ccam_grouped;
    c.cdam_grouped = cdam_grouped;
    return c;
}

TEST(Classify, FormsCodesCountersAndPrefix) {
    // As wide as the grouping prefix: a line without a prefix must leave blanks here and not an
    // empty string.
    const std::string blanks(15, ' ');
    const std::string ccam = counted_rum("011", 3).text();  // 230 characters
    const std::string cdam = counted_rum("012", 3).text();  // 170 characters
    // The cases below cut and extend these texts by one character, which tests the length rule
    // only if the builder gives exactly the expected length.
    ASSERT_EQ(ccam.size(), 230u);
    ASSERT_EQ(cdam.size(), 170u);
    const std::string ccam_grouped = testsupport::grouped("11", "05C02Z", "000", counted_rum("011", 3));
    const std::string cdam_grouped = testsupport::grouped("11", "05C02Z", "021", counted_rum("012", 3));
    ASSERT_EQ(ccam_grouped.size(), 245u);
    const std::string ccam_prefix = ccam_grouped.substr(0, 15);
    const std::string cdam_prefix = cdam_grouped.substr(0, 15);
    Rum other_version = counted_rum("011", 0);
    other_version.version = "013";
    // Forms that share two of the three characters of an accepted one.
    Rum other_middle = counted_rum("011", 0);
    other_middle.version = "021";
    Rum other_mark = counted_rum("011", 0);
    other_mark.version = "211";
    Rum three_cdam_acts = counted_rum("012", 0);
    three_cdam_acts.act_count = "03";
    // The count says 3 acts while none are listed, so the act area is added by hand. 78 blanks are
    // what three CCAM acts would take and 18 what three CdAM acts take; under version "012" only
    // the second length, 170, fits.
    const std::string cdam_wide = three_cdam_acts.text() + std::string(3 * 26, ' ');
    const std::string cdam_narrow = three_cdam_acts.text() + std::string(3 * 6, ' ');
    // The mark at positions 10-12 says grouped, but the line ends before its counts. The prefix
    // still leaves the text, which becomes empty, and the grouping read is filled with three
    // blanks to its 15 characters.
    const std::string twelve = "11" + std::string(7, ' ') + "111";
    Rum blank_counts;
    // Blank counts must read as 0 and give the bare length of 128, not make the line fail.
    blank_counts.da_count = "  ";
    blank_counts.dad_count = "  ";
    blank_counts.act_count = "  ";

    const ClassifyCase cases[] = {
        {"CCAM ungrouped", ccam, 9, ccam, blanks, counted(1, 0, 0, 0)},
        {"CCAM one character more", ccam + " ", 59, ccam + " ", blanks, counted(0, 0, 0, 0)},
        {"CCAM one character less", ccam.substr(0, 229), 59, ccam.substr(0, 229), blanks, {}},
        {"CdAM ungrouped", cdam, 10, cdam, blanks, counted(0, 1, 0, 0)},
        {"CdAM acts of CCAM width", cdam_wide, 59, cdam_wide, blanks, {}},
        {"CdAM acts of CdAM width", cdam_narrow, 10, cdam_narrow, blanks, counted(0, 1, 0, 0)},
        {"CCAM grouped", ccam_grouped, 9, ccam, ccam_prefix, counted(0, 0, 1, 0)},
        {"CCAM grouped too long", ccam_grouped + "x", 59, ccam + "x", ccam_prefix, {}},
        {"CdAM grouped", cdam_grouped, 10, cdam, cdam_prefix, counted(0, 0, 0, 1)},
        {"unknown form", other_version.text(), 0, other_version.text(), blanks, {}},
        {"unknown form, middle character", other_middle.text(), 0, other_middle.text(), blanks, {}},
        {"unknown form, first character", other_mark.text(), 0, other_mark.text(), blanks, {}},
        {"blank counts read as 0", blank_counts.text(), 9, blank_counts.text(), blanks,
         counted(1, 0, 0, 0)},
        {"short line", "123", 0, "123", blanks, {}},
        {"grouped form in a 12-character line", twelve, 59, "", twelve + "   ", {}},
    };
    for (const ClassifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        StayRum rum;
        rum.text = c.line;
        // Values left from an earlier line: classify has to put the index back to -1 and the mark
        // to false, or a reused buffer entry would carry another RUM's unit.
        rum.unit_index = 7;
        rum.type_replaced = true;
        Counters counters;
        EXPECT_EQ(korval::classify(rum, counters), c.want_code);
        EXPECT_EQ(rum.format_code, c.want_code);
        EXPECT_EQ(rum.text, c.want_text);
        EXPECT_EQ(rum.read_grouping, c.want_grouping);
        EXPECT_EQ(rum.unit_index, -1);
        EXPECT_FALSE(rum.type_replaced);
        EXPECT_EQ(counters.ccam_ungrouped, c.want_counters.ccam_ungrouped);
        EXPECT_EQ(counters.cdam_ungrouped, c.want_counters.cdam_ungrouped);
        EXPECT_EQ(counters.ccam_grouped, c.want_counters.ccam_grouped);
        EXPECT_EQ(counters.cdam_grouped, c.want_counters.cdam_grouped);
    }
}

// The prefix moves everything by 15, so the counts of a grouped line are at 104-109 and its fixed
// length is 128 + 15 = 143. Reading them at 89-94 would give a wrong length and refuse good lines.
TEST(Classify, GroupedLinesReadTheirCountsFifteenPlacesFurther) {
    // The counts of an ungrouped line sit at 89-94; in a grouped line the
    // same characters belong to the prefix's RUM text and must not be read.
    Rum r = counted_rum("011", 1);
    const std::string line = testsupport::grouped("11", "05C02Z", "000", r);
    EXPECT_EQ(korval::expected_line_length(line), 143 + 8 * 3 + 26);
    EXPECT_EQ(korval::expected_line_length(r.text()), 128 + 8 * 3 + 26);
    r.version = "012";
    r.ccam_acts.clear();
    r.cdam_acts = {CdamAct{}, CdamAct{}};
    EXPECT_EQ(korval::expected_line_length(testsupport::grouped("11", "05C02Z", "000", r)),
              143 + 8 * 3 + 12);
    // Nine characters and then "013" at positions 10-12: an unknown form has no expected length,
    // which is told by -1.
    EXPECT_EQ(korval::expected_line_length("nine char013"), -1);
}

// --- Acceptance and FINESS ----------------------------------------------------------

TEST(Acceptance, VersionAndLength) {
    const std::string ccam = Rum{}.text();
    Rum cdam;
    cdam.version = "012";
    Rum other;
    other.version = "013";
    Rum other_middle;
    other_middle.version = "021";
    // "111" marks a line that still has its prefix. Acceptance looks at the text after the prefix
    // has been taken off, where only "011" and "012" count.
    Rum grouped_form;
    grouped_form.version = "111";
    struct AcceptCase {
        const char* name;
        std::string text;
        bool want;
    };
    // 80 characters are enough although the counts at 89-94 are then cut off, so acceptance does
    // not depend on them. The 79 and 80 cases fix the boundary.
    const AcceptCase cases[] = {
        {"CCAM", ccam, true},
        {"CdAM", cdam.text(), true},
        {"80 characters", ccam.substr(0, 80), true},
        {"79 characters", ccam.substr(0, 79), false},
        {"other version", other.text(), false},
        {"other version, middle character", other_middle.text(), false},
        {"a grouped form as the version", grouped_form.text(), false},
        {"grouped form is not a RUM version", testsupport::grouped("11", "05C02Z", "000", Rum{}), false},
        {"empty", "", false},
    };
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(korval::is_acceptable(c.text), c.want);
    }
}

// The first nine characters of a line are taken as long as the stored value is all zeros. A line
// that itself starts with zeros leaves the value open for the next one; once "123456789" is in,
// "987654321" does not replace it.
TEST(Finess, TakenWhileStillZeros) {
    std::string finess(korval::kNoFiness);
    korval::take_finess(finess, "000000000011...");
    EXPECT_EQ(finess, "000000000");
    korval::take_finess(finess, "123456789011...");
    EXPECT_EQ(finess, "123456789");
    korval::take_finess(finess, "987654321011...");
    EXPECT_EQ(finess, "123456789");

    // A line shorter than nine characters gives what it has, without padding.
    std::string from_short(korval::kNoFiness);
    korval::take_finess(from_short, "1234");
    EXPECT_EQ(from_short, "1234");
}

TEST(RssNumber, PositionsThirteenToNineteen) {
    const std::string text = Rum{}.text();
    EXPECT_EQ(korval::rss_number(text), "0000001");
    // Only three characters lie from position 13 on, so the number is short; a text that ends
    // before position 13 gives an empty one. Neither case may read past the text.
    EXPECT_EQ(korval::rss_number("123456789011123"), "123");
    EXPECT_EQ(korval::rss_number("short"), "");
}

}  // namespace
