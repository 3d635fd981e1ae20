// What the korval command shows after a run: the report with its columns
// kept aligned on large runs, the rejected records by error line and the
// stays by the code of their return code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "generator/report.h"
#include "generator/texts.h"
#include "tools/korval_summary.h"

namespace {

using tools::aligned_report;
using tools::split_lines;

// Integer division truncates: 2000 records give 40 rejected, 666 identical stays and 666 * 2 =
// 1332 RSA written. The fixed counts (7, 12, 41, 49, 52, 5) stay short whatever the size, so a
// large run mixes one- and two-digit numbers with seven-digit ones.
korval::Counters counters_of_size(std::int32_t records) {
    korval::Counters c;
    c.records_read = records;
    c.rejected = records / 50;
    c.ccam_ungrouped = records / 4;
    c.cdam_ungrouped = records / 4;
    c.ccam_grouped = records / 4;
    c.cdam_grouped = 12;
    c.rsa_written = records / 3 * 2;
    c.dialysis_total = 7;
    c.identical_stays = records / 3;
    c.identical_rums = records / 2;
    c.cm90_stays = 41;
    c.cm90_rums = 49;
    c.ghm_different = records / 2;
    c.ghm_to_cm90 = 52;
    c.cm90_to_ghm = 5;
    return c;
}

// The facts are the same for every size, so two reports differ through their counts alone.
std::vector<std::string> report_lines(std::int32_t records) {
    const korval::ReportFacts facts{.finess = "750100042", .version = "991", .rss_path = "in.rss",
                                    .rsa_path = "in.rsa", .classif_version = "09"};
    return split_lines(korval::report_text(facts, counters_of_size(records)));
}

// Works on its own copy, so the caller's line is untouched. Only the blank character goes: a tab
// that was added, lost or moved still shows up in the comparison.
std::string without_blanks(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

// Where the text after a line's leading count starts.
std::size_t after_leading_count(const std::string& line) {
    // For "  2000 Enregistrements" this gives 2, and the loop moves past the four digits to 6. On
    // an empty or all-blank line it is npos, which fails the bound test at once and is returned as
    // it is.
    std::size_t i = line.find_first_not_of(' ');
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    return i;
}

// At 2000 records no count has more than four digits, and the aligned report must equal the
// written one exactly, blanks included.
TEST(KorvalSummary, ReportOfAnOrdinaryRunIsShownAsItIs) {
    const std::vector<std::string> lines = report_lines(2000);
    EXPECT_EQ(aligned_report(lines), lines);
}

TEST(KorvalSummary, CountsOfAMillionRecordsKeepTheColumnsAligned) {
    const std::vector<std::string> lines = report_lines(2000000);
    const std::vector<std::string> shown = aligned_report(lines);
    // The loop below uses one index for both vectors, so a difference in size has to stop the test
    // here.
    ASSERT_EQ(shown.size(), lines.size());
    EXPECT_EQ(shown.front(), lines.front()) << "the FINESS and title line";
    // Only blanks were added.
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(without_blanks(shown[i]), without_blanks(lines[i])) << i;

    // The lines that start with a count have their text in one column...
    std::vector<std::size_t> text_columns;
    // Lines are picked by their text, not their position. "RSA  " has two blanks, so a line where
    // a single blank follows RSA is not picked by that test.
    for (const std::string& line : shown)
        if (line.find("Enregistrements") != std::string::npos || line.find("RSA  ") != std::string::npos ||
            line.find("actes de dialyse") != std::string::npos)
            text_columns.push_back(after_leading_count(line));
    // An empty vector has no front(), and too few lines would make the comparison below pass
    // without proving much.
    ASSERT_GE(text_columns.size(), 5u);
    // All columns are equal exactly when the first one occurs as often as there are entries.
    // std::count returns a signed type, hence the cast.
    EXPECT_EQ(std::count(text_columns.begin(), text_columns.end(), text_columns.front()),
              static_cast<std::ptrdiff_t>(text_columns.size()));
    // ... and the table of differences its numbers ending in one column.
    std::vector<std::size_t> ends;
    // These lines start with a tab and end with their number, so the length of the line is the
    // column where the number ends, a tab counting as one character.
    for (const std::string& line : shown)
        if (!line.empty() && line[0] == '\t' && line.back() >= '0' && line.back() <= '9') ends.push_back(line.size());
    ASSERT_GE(ends.size(), 5u);
    EXPECT_EQ(std::count(ends.begin(), ends.end(), ends.front()), static_cast<std::ptrdiff_t>(ends.size()));
    // As it is written, the report's columns do not line up.
    std::vector<std::size_t> written_ends;
    // The same choice of lines on the unaligned report. If their ends already agreed, the check
    // above would also pass with an aligned_report that changes nothing.
    for (const std::string& line : lines)
        if (!line.empty() && line[0] == '\t' && line.back() >= '0' && line.back() <= '9')
            written_ends.push_back(line.size());
    EXPECT_NE(std::count(written_ends.begin(), written_ends.end(), written_ends.front()),
              static_cast<std::ptrdiff_t>(written_ends.size()));
}

TEST(KorvalSummary, ErrorLinesCountedByNumberAndText) {
    // Three 209 lines and two 211 lines, then a title line that must count for nothing.
    std::string log = korval::error_line_209(5, korval::texts::kWrongVersionOrLength) +
                      korval::error_line_211(9, 3) +
                      korval::error_line_209(12, korval::texts::kWrongVersionOrLength) +
                      korval::error_line_209(40, korval::texts::kTooManyRums) + korval::error_line_211(60, 1) +
                      "FINESS n\xB0 750100042      Rapport\n";
    const tools::RejectedLines r = tools::count_error_lines(split_lines(log));
    // Two records of 209, the 3 and 1 RUMs of the two 211 lines; a stay of
    // more than 25 RUMs is left out, not counted as rejected.
    EXPECT_EQ(r.records, 2 + 3 + 1);
    // by_text counts lines, not records: the two 211 lines give 2 here although they stand for 3 +
    // 1 records above.
    EXPECT_EQ(r.by_text.at("211"), 2);
    // A 209 line is keyed by its number and its text, so its different causes stay apart, while
    // 211 is keyed by the number alone.
    EXPECT_EQ(r.by_text.at("209 " + std::string(korval::texts::kWrongVersionOrLength)), 2);
    EXPECT_EQ(r.by_text.at("209 " + std::string(korval::texts::kTooManyRums)), 1);
    EXPECT_EQ(r.by_text.size(), 3u);
    for (const auto& [key, n] : r.by_text) EXPECT_FALSE(tools::error_line_meaning(key).empty()) << key;
}

// The error area holds 1, then the number of codes, then the codes: {21, 62} becomes 1, 2, 21, 62.
// The lists are copied without a bound, so they must fit the arrays of grp_result.
grp_result result_with(const char* return_code, std::vector<std::int32_t> area, std::vector<std::int32_t> tree) {
    grp_result res{};
    res.rum_errors[0] = 1;
    res.rum_errors[1] = static_cast<std::int32_t>(area.size());
    std::copy(area.begin(), area.end(), res.rum_errors + 2);
    std::copy(tree.begin(), tree.end(), res.tree_codes);
    // Copies one byte less than the field holds; the last byte keeps the zero from res{} and ends
    // the string.
    std::strncpy(res.return_code, return_code, sizeof res.return_code - 1);
    return res;
}

// The same return code 021 counts as a RUM code when 21 is in the error area and as a tree code
// when it is only among the tree codes.
TEST(KorvalSummary, StaysCountedByTheCodeOfTheirReturnCode) {
    tools::StayCounts counts;
    counts.add(result_with("021", {21, 62}, {}));   // an invalid entry date
    counts.add(result_with("021", {62}, {21}));     // an error leaf of the tree
    counts.add(result_with("021", {21}, {}));
    counts.add(result_with("087", {87, 73}, {}));
    counts.add(result_with("000", {}, {}));
    // Every stay added counts as grouped, whether it ends in an error, a warning or 000.
    EXPECT_EQ(counts.grouped, 5);
    const tools::CodeCount rum21{vq9::CodeKind::rum, 21};
    const tools::CodeCount tree21{vq9::CodeKind::tree, 21};
    EXPECT_EQ(counts.in_error.at(rum21), 2);
    EXPECT_EQ(counts.in_error.at(tree21), 1);
    // The 62 that accompanies 021 in the first two stays gets no entry: only the code of the
    // return code is counted.
    EXPECT_EQ(counts.in_error.size(), 2u);
    EXPECT_EQ(counts.with_warning.at(tools::CodeCount{vq9::CodeKind::rum, 87}), 1);

    std::ostringstream out;
    tools::show_codes(out, tools::RejectedLines{}, counts);
    const std::string text = out.str();
    EXPECT_NE(text.find("Rejected: 0 records"), std::string::npos) << text;
    // The 3 is the two RUM errors plus the tree error; the stay with 087 is a warning and stays
    // out of it.
    EXPECT_NE(text.find("in error (return code 001 to 058, an RSA in CMD 90): 3"), std::string::npos) << text;
    for (const auto& [kind, code] : {std::pair{vq9::CodeKind::rum, 21}, {vq9::CodeKind::tree, 21},
                                     {vq9::CodeKind::rum, 87}})
        EXPECT_NE(text.find(std::string(vq9::code_meaning(kind, code))), std::string::npos) << code;
}

TEST(KorvalSummary, Windows1252ShownAsUtf8) {
    // The literals are split after \xE9 and \xA9 because the c of "cution" is a hexadecimal digit
    // and would be read as part of the escape.
    EXPECT_EQ(tools::utf8_of("Rapport d'ex\xE9" "cution N\xB0 \x80"), "Rapport d'ex\xC3\xA9" "cution N\xC2\xB0 \xE2\x82\xAC");
    // Byte 0x81 has no character in Windows-1252, so it becomes U+FFFD, the replacement character.
    EXPECT_EQ(tools::utf8_of("\x81"), "\xEF\xBF\xBD");
}

}  // namespace
