// The CCAM transcoding: the look-up of one code in the compiled-in
// correspondence, one line transcoded in place for each of its three forms,
// and a whole file copied with its report, its error file and its failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "generator79/correspondence.h"
#include "generator79/transcode.h"
#include "tests/support/temp_dir.h"

namespace {

using korvalquenta79::CodeFate;
using korvalquenta79::TranscodeCounters;
using korvalquenta79::TranscodeStatus;

// A RUM text of format "008": 103 characters of fixed part with the RSS
// number at 13-19, the unit at 29-32 and the counts at 64-69, then the
// diagnoses (8 characters each) and the act zones (10 characters each).
std::string rum008(const std::string& rss, const std::string& unit, int da, const std::vector<std::string>& acts,
                   const std::string& version = "008") {
    std::string t(103, ' ');
    t.replace(0, 9, "123456789");
    t.replace(9, 3, version);
    t.replace(12, 7, rss);
    t.replace(28, 4, unit);
    char counts[7];
    std::snprintf(counts, sizeof counts, "%02d%02d%02zu", da, 0, acts.size());
    t.replace(63, 6, counts);
    for (int i = 0; i < da; ++i) t += "Z380    ";
    for (const std::string& a : acts) t += a;
    return t;
}

// A 12-character prefix (form "108"/"107") or a 15-character one ("110"/"109").
std::string prefix12(const std::string& form) { return "8906C02" "00" + form; }
std::string prefix15(const std::string& form) { return "8906C021 " + form + "000"; }

TEST(CodeLookup, WithdrawnFirstThenOldCodesElseUnchanged) {
    struct Case {
        const char* code;
        CodeFate fate;
        const char* gives;
    } cases[] = {
        {"ABLF0010", CodeFate::withdrawn, "        "},
        {"QZKA0030", CodeFate::withdrawn, "        "},  // the last withdrawn act
        {"AAMP0010", CodeFate::replaced, "AZMP0020"},
        {"ACFA0300", CodeFate::replaced, "ABFA0080"},  // the last pair of the file
        {"AAMP0011", CodeFate::unchanged, "AAMP0011"},  // eighth character not "0"
        {"AZMP0020", CodeFate::unchanged, "AZMP0020"},  // a new code is no old code
        {"HLFA0160", CodeFate::unchanged, "HLFA0160"},
        {"AAMP001", CodeFate::unchanged, "AAMP001"},     // not 8 characters
    };
    for (const Case& c : cases) {
        const korvalquenta79::CodeLookup r = korvalquenta79::look_up_code(c.code);
        EXPECT_EQ(r.fate, c.fate) << c.code;
        EXPECT_EQ(r.code, c.gives) << c.code;
    }
}

TEST(CodeLookup, TheCompiledFileHoldsEachWithdrawnActOnceAndTheKnownPairs) {
    EXPECT_EQ(korvalquenta79::withdrawn_codes().size(), 31u);
    ASSERT_GE(korvalquenta79::replacement_pairs().size(), 5u);
    EXPECT_EQ(korvalquenta79::replacement_pairs()[1].old_code.view(), "ABQB0020");
    EXPECT_EQ(korvalquenta79::replacement_pairs()[1].new_code.view(), "ABQP0010");
}

struct LineCase {
    const char* name;
    std::string line;
    std::string want;       // the line after transcoding
    std::string want_log;   // the withdrawal lines
    TranscodeCounters want_counters;
};

std::vector<LineCase> line_cases() {
    const std::string replaced_then_withdrawn = rum008("0000042", "3001", 1, {"AAMP001001", "ABLF001002"});
    const std::string after = rum008("0000042", "3001", 1, {"AZMP002001", "ABLF001002"});
    const std::string withdrawal =
        "N\xB0 de ligne 7 - N\xB0 de RSS : 0000042 - N\xB0 UM : 3001 - Code CCAM supprim\xE9 : ABLF0010 \n";
    return {
        {"ungrouped 008", replaced_then_withdrawn, after, withdrawal, {0, 1, 2, 1, 1}},
        {"108 finds its fields 12 places further", prefix12("108") + replaced_then_withdrawn,
         prefix12("108") + after, withdrawal, {0, 1, 2, 1, 1}},
        {"110 finds its fields 15 places further", prefix15("110") + replaced_then_withdrawn,
         prefix15("110") + after, withdrawal, {0, 1, 2, 1, 1}},
        {"the count and the eighth character stay", rum008("0000001", "1001", 0, {"ABQL001005"}),
         rum008("0000001", "1001", 0, {"ABML001005"}), "", {0, 1, 1, 1, 0}},
        {"an eighth character other than 0 matches nothing", rum008("0000001", "1001", 0, {"AAMP001101"}),
         rum008("0000001", "1001", 0, {"AAMP001101"}), "", {0, 1, 1, 0, 0}},
        {"no act: concerned, unchanged", rum008("0000001", "1001", 2, {}), rum008("0000001", "1001", 2, {}), "",
         {0, 1, 0, 0, 0}},
        {"007 is not concerned", rum008("0000001", "1001", 0, {"AAMP00", "ABLF00"}, "007"),
         rum008("0000001", "1001", 0, {"AAMP00", "ABLF00"}, "007"), "", {}},
        {"109 is not concerned", prefix15("109") + rum008("0000001", "1001", 0, {"AAMP001001"}, "007"),
         prefix15("109") + rum008("0000001", "1001", 0, {"AAMP001001"}, "007"), "", {}},
        {"111 is not concerned, whatever its text",
         prefix15("111") + rum008("0000001", "1001", 0, {"AAMP001001"}),
         prefix15("111") + rum008("0000001", "1001", 0, {"AAMP001001"}), "", {}},
        {"a short line of the form", "123456789008", "123456789008", "", {0, 1, 0, 0, 0}},
    };
}

TEST(TranscodeLine, EachFormAndFate) {
    for (LineCase c : line_cases()) {
        TranscodeCounters counters;
        std::string log;
        korvalquenta79::transcode_line(c.line, 7, counters, log);
        EXPECT_EQ(c.line, c.want) << c.name;
        EXPECT_EQ(log, c.want_log) << c.name;
        EXPECT_EQ(counters.lines_concerned, c.want_counters.lines_concerned) << c.name;
        EXPECT_EQ(counters.acts_handled, c.want_counters.acts_handled) << c.name;
        EXPECT_EQ(counters.acts_replaced, c.want_counters.acts_replaced) << c.name;
        EXPECT_EQ(counters.acts_withdrawn, c.want_counters.acts_withdrawn) << c.name;
    }
}

// Counts that promise more acts than the line holds: the zones inside the
// line are transcoded, a zone cut by the line's end is neither looked up nor
// written, and nothing is read or written past the end.
TEST(TranscodeLine, ActZonesPastTheEndAreLeftAlone) {
    std::string full = rum008("0000001", "1001", 0, {"AAMP001001", "ABQB002001", "ABSC001001"});
    std::string cut = full.substr(0, full.size() - 4);  // the third zone has 6 characters left
    full.replace(63, 6, "009940");                        // 99 DA, 40 acts: every zone past the end
    struct Case {
        std::string line;
        std::string want;
        int replaced;
    } cases[] = {
        {cut, rum008("0000001", "1001", 0, {"AZMP002001", "ABQP001001", "ABSC001001"}).substr(0, cut.size()), 2},
        {full, full, 0},
    };
    for (Case& c : cases) {
        TranscodeCounters counters;
        std::string log;
        korvalquenta79::transcode_line(c.line, 1, counters, log);
        EXPECT_EQ(c.line, c.want);
        EXPECT_EQ(counters.acts_replaced, c.replaced);
    }
}

struct FileRun {
    TranscodeStatus status;
    std::string log;
    TranscodeCounters counters;
};

FileRun transcode(const std::string& input, const std::string& copy, const std::string& err) {
    FileRun r{};
    r.status = korvalquenta79::transcode_file(input, copy, err, [&r](std::string_view b) {
        r.log.append(b);
        return true;
    }, r.counters);
    return r;
}

const std::string kReportStart =
    "-----------------------------------------------------------\n"
    "\n\n R\xE9sultat du transcodage CCAM V0 - CCAM V0bis\n";
const std::string kReportEnd =
    "\n\nLe transcodage est r\xE9" "alis\xE9 sur tous les fichiers. \n"
    "Il n'est effectif que sur les fichiers de RUMs utilsant des actes CCAM V0\n";

TEST(TranscodeFile, CopiesEveryLineAndReportsInTheLog) {
    testsupport::TempDir dir;
    const std::string input = dir.file("in.rss").string();
    const std::string first = prefix12("108") + rum008("0000001", "1001", 0, {"AAMP001001", "ABLF002001"});
    const std::string other = "not a RUM at all";
    const std::string third = rum008("0000002", "2002", 0, {"AGQP003001"});
    testsupport::write_file(input, first + "\r\n" + other + "\n" + third);  // the last line without its end
    const FileRun r = transcode(input, korvalquenta79::copy_path_of(input), dir.file("transcod.err").string());
    ASSERT_EQ(r.status, TranscodeStatus::done);
    EXPECT_EQ(testsupport::read_file(input + ".recod"),
              prefix12("108") + rum008("0000001", "1001", 0, {"AZMP002001", "ABLF002001"}) + "\r\n" + other + "\n" +
                  third);
    EXPECT_EQ(r.log, kReportStart +
                         "N\xB0 de ligne 1 - N\xB0 de RSS : 0000001 - N\xB0 UM : 1001 - Code CCAM supprim\xE9 : ABLF0020 \n"
                         "N\xB0 de ligne 3 - N\xB0 de RSS : 0000002 - N\xB0 UM : 2002 - Code CCAM supprim\xE9 : AGQP0030 \n" +
                         kReportEnd +
                         "Nombre d'enregistrements concern\xE9s (RUM format 108 ou 110): 2\n"
                         "Nb d'actes trait\xE9s :3\n"
                         "Nb d'actes transcod\xE9s :1\n"
                         "Nb d'actes supprim\xE9s :2\n");
    EXPECT_EQ(r.counters.lines_read, 3);
    // The error file is created and stays empty.
    EXPECT_EQ(testsupport::read_file(dir.file("transcod.err")), "");
}

TEST(TranscodeFile, WithoutConcernedLinesTheActLinesAreLeftOut) {
    testsupport::TempDir dir;
    const std::string input = dir.file("in.rss").string();
    const std::string bytes = rum008("0000001", "1001", 0, {"AAMP00"}, "007") + "\n" + prefix15("109") +
                              rum008("0000001", "1001", 0, {}, "007") + "\n";
    for (const std::string& content : {bytes, std::string()}) {
        testsupport::write_file(input, content);
        const FileRun r = transcode(input, input + ".recod", dir.file("transcod.err").string());
        ASSERT_EQ(r.status, TranscodeStatus::done);
        EXPECT_EQ(testsupport::read_file(input + ".recod"), content);
        EXPECT_EQ(r.log, kReportStart + kReportEnd + "Nombre d'enregistrements concern\xE9s (RUM format 108 ou 110): 0\n");
    }
}

// A line longer than a read comes in pieces, each taken as a line; the copy
// is still the file byte for byte, and a piece is transcoded by its own form.
TEST(TranscodeFile, LongLinesComeInPiecesAndCopyWhole) {
    testsupport::TempDir dir;
    const std::string input = dir.file("in.rss").string();
    std::string piece2 = rum008("0000003", "1001", 0, {"AAMP001001"});
    const std::string bytes = std::string(korvalquenta79::kTranscodeReadLimit, 'x') + piece2 + "\n" + std::string(5000, 'y');
    testsupport::write_file(input, bytes);
    const FileRun r = transcode(input, input + ".recod", dir.file("transcod.err").string());
    ASSERT_EQ(r.status, TranscodeStatus::done);
    EXPECT_EQ(r.counters.lines_read, 1 + 1 + 3);  // 1999 x, the RUM, then 5000 y in three reads
    EXPECT_EQ(r.counters.acts_replaced, 1);
    std::string want = bytes;
    want.replace(korvalquenta79::kTranscodeReadLimit + 103, 7, "AZMP002");
    EXPECT_EQ(testsupport::read_file(input + ".recod"), want);
}

// A file of several read blocks: lines that straddle a block's end are
// transcoded whole, and the copy is the file with every act replaced.
TEST(TranscodeFile, LinesAcrossBlocks) {
    testsupport::TempDir dir;
    const std::string input = dir.file("in.rss").string();
    std::string bytes, want;
    for (int i = 0; i < 12000; ++i) {
        const std::string rss = std::to_string(1000000 + i);
        const std::string end = i % 3 == 0 ? "\r\n" : "\n";
        bytes += prefix15("110") + rum008(rss, "1001", i % 4, {"AAMP001001", "ABSC001002"}) + end;
        want += prefix15("110") + rum008(rss, "1001", i % 4, {"AZMP002001", "ABSE001002"}) + end;
    }
    testsupport::write_file(input, bytes);
    const FileRun r = transcode(input, input + ".recod", dir.file("transcod.err").string());
    ASSERT_EQ(r.status, TranscodeStatus::done);
    EXPECT_EQ(r.counters.lines_read, 12000);
    EXPECT_EQ(r.counters.acts_replaced, 24000);
    EXPECT_TRUE(testsupport::read_file(input + ".recod") == want);
}

TEST(TranscodeFile, OpeningFailuresStopWithTheirMessage) {
    testsupport::TempDir dir;
    const std::string input = dir.file("in.rss").string();
    testsupport::write_file(input, rum008("0000001", "1001", 0, {"AAMP001001"}) + "\n");
    const std::string nowhere = dir.file("no/such/dir/").string();
    struct Case {
        std::string input, copy, err;
        TranscodeStatus want;
        std::string want_log;
        std::string want_stdout;
    } cases[] = {
        {nowhere + "in.rss", input + ".recod", dir.file("transcod.err").string(), TranscodeStatus::input_not_opened,
         "Pb d'ouverture fichier d'entr\xE9" "e : " + nowhere + "in.rss\n", ""},
        {input, nowhere + "in.rss.recod", dir.file("transcod.err").string(), TranscodeStatus::copy_not_created,
         "Pb d'ouverture fichier de sortie : " + nowhere + "in.rss.recod\n", ""},
        {input, input + ".recod", nowhere + "transcod.err", TranscodeStatus::err_not_created, "",
         "Pb d'ouverture fichier d'entr\xE9" "e : transcod.err\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        const FileRun r = transcode(c.input, c.copy, c.err);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want_stdout);
        EXPECT_EQ(r.status, c.want);
        EXPECT_EQ(r.log, c.want_log);
    }
}

TEST(TranscodeFile, AFailedLogWriteEndsTheTranscoding) {
    testsupport::TempDir dir;
    const std::string input = dir.file("in.rss").string();
    testsupport::write_file(input, rum008("0000001", "1001", 0, {"AAMP001001"}) + "\n");
    TranscodeCounters counters;
    const TranscodeStatus s = korvalquenta79::transcode_file(input, input + ".recod", dir.file("transcod.err").string(),
                                                       [](std::string_view) { return false; }, counters);
    EXPECT_EQ(s, TranscodeStatus::write_failed);
}

}  // namespace
