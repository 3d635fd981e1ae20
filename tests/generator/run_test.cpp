// Whole runs of the stay-summary generator through its exported entry, loaded
// the way a host loads it: result codes and their messages, the cutting of
// the input into stays, the record forms, the log's error lines and report,
// write failures, long lines, and the second configuration.
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "generator/korval.h"
#include "tests/support/loaded_library.h"
#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"
#include "tools/tablekit/tablekit.h"

namespace {

namespace fs = std::filesystem;
using testsupport::grouped;
using testsupport::read_file;
using testsupport::read_lines;
using testsupport::Rum;
using testsupport::TempDir;
using testsupport::write_file;

// --- The libraries ------------------------------------------------------------

// A configuration of korvalquenta, loaded privately by path. Loaded once for
// the whole program and never unloaded, like a host that keeps it: the
// engine's tables then stay open from one run to the next, which the tests
// rely on not to matter.
class KorvalLibrary {
public:
    explicit KorvalLibrary(const std::string& path)
        : lib_(path, testsupport::LoadedLibrary::Unload::never), entry_(lib_.symbol("korval")) {}

    // current() and second() return the same address under two signatures. The second takes one
    // more argument, the version text. A caller must pair each with its own library, as run() and
    // run_second() do: nothing checks the match, and a call through the wrong type is undefined
    // behaviour.
    korval_entry current() const { return reinterpret_cast<korval_entry>(entry_); }
    korval_second_entry second() const { return reinterpret_cast<korval_second_entry>(entry_); }

private:
    testsupport::LoadedLibrary lib_;
    void* entry_ = nullptr;
};

// The function-local static loads the library on the first call, so a selection of tests that
// needs one configuration does not need the other to be built. If the constructor throws, the
// static stays uninitialised and the next call tries again.
const KorvalLibrary& current_library() {
    static const KorvalLibrary lib(std::string(VQ_BUILD_DIR) + "/lib/libkorvalquenta.so");
    return lib;
}

const KorvalLibrary& second_library() {
    static const KorvalLibrary lib(std::string(VQ_BUILD_DIR) + "/lib/992/libkorvalquenta.so");
    return lib;
}

// --- The classification -----------------------------------------------------------

// A tree that branches on byte 6 of the principal diagnosis' row, so that a
// test chooses the stay's grouping by its diagnosis.
constexpr const char* kDpGhm05C02Z = "K358";  // 05C02Z, return code 0
constexpr const char* kDpGhm90Z02Z = "J189";  // 90Z02Z, return code 0
constexpr const char* kDpCode21 = "A099";     // 05C03Z with the blocking return code 21
constexpr const char* kDpCode70 = "I10";      // 05K02Z with the warning return code 70
constexpr const char* kDpUnknown = "Z999";    // not in the table: rejected by the checks

// An end node of the tree: the major category goes to p2, the return code to p1, and the number of
// the four-character rest to child. leaf(5, "C02Z", 0) thus stands for the grouping that the RSA
// record shows as 05C02Z000.
nlohmann::json leaf(int cmd, const std::string& four, int return_code) {
    return {{"op", 12}, {"p1", return_code}, {"p2", cmd}, {"max", 0},
            {"child", tablekit::ghm_number_of(four)}};
}

// The first tree node reads byte 6 of the diagnosis row and goes to node 1 plus its value, with 3
// as the greatest value. I10 has 3 there, so it reaches node 4, the leaf 05K02Z with code 70. K358
// has no byte 6 set, which reads as 0 and leads to node 1, 05C02Z. The order of the leaves must
// therefore follow the values in the rows.
nlohmann::json classification() {
    return nlohmann::json{
        {"version", "11"},
        {"ghs",
         {{{"ghm", "05C02Z"}, {"ghs", 1234}, {"high", 15}, {"low", 1}},
          {{"ghm", "05K02Z"}, {"ghs", 2345}, {"high", 15}, {"low", 1}}}},
        {"tree",
         {{{"op", 0}, {"p1", 6}, {"p2", 0}, {"max", 3}, {"child", 1}}, leaf(5, "C02Z", 0),
          leaf(90, "Z02Z", 0), leaf(5, "C03Z", 21), leaf(5, "K02Z", 70)}},
        {"diagnoses",
         {{{"code", kDpGhm05C02Z}, {"row", {{"5", 1}}}},
          {{"code", kDpGhm90Z02Z}, {"row", {{"5", 1}, {"6", 1}}}},
          {{"code", kDpCode21}, {"row", {{"5", 1}, {"6", 2}}}},
          {{"code", kDpCode70}, {"row", {{"5", 1}, {"6", 3}}}}}},
        {"ccam", {{{"code", "HLFA0160"}, {"row", {{"16", 1}}}}}},
        {"cdam", {{{"code", "K483"}, {"row", {{"16", 1}}}}}},
    };
}

// --- RSS files ------------------------------------------------------------

// A valid single-RUM stay.
Rum rum(const std::string& rss, const char* dp = kDpGhm05C02Z) {
    // Fields other than the stay number and the diagnosis keep the builder's defaults. Expected
    // texts rest on them, such as the FINESS 123456789 in the RSA record and the report.
    Rum r;
    r.rss = rss;
    r.dp = dp;
    return r;
}

// The RUMs of a stay of `n` units whose dates and modes link up.
std::vector<Rum> chain(const std::string& rss, int n) {
    std::vector<Rum> out;
    for (int i = 0; i < n; ++i) {
        Rum r = rum(rss);
        char date[24];  // room for any int the compiler sees
        std::snprintf(date, sizeof date, "%02d012024", i + 1);
        r.entry_date = date;
        std::snprintf(date, sizeof date, "%02d012024", i + 2);
        r.exit_date = date;
        r.entry_mode = i == 0 ? "8" : "6";
        r.provenance = i == 0 ? " " : "1";
        r.exit_mode = i == n - 1 ? "8" : "6";
        r.destination = i == n - 1 ? " " : "1";
        out.push_back(r);
    }
    return out;
}

std::vector<std::string> texts(const std::vector<Rum>& rums) {
    std::vector<std::string> out;
    for (const Rum& r : rums) out.push_back(r.text());
    return out;
}

// The line end follows the last line too. Tests that need a file without a final line end cut it
// off the result.
std::string joined(const std::vector<std::string>& lines, const std::string& end = "\n") {
    std::string out;
    for (const std::string& l : lines) out += l + end;
    return out;
}

// A field of a record, positions counted from 1.
std::string at(const std::string& record, std::size_t pos, std::size_t len) {
    // substr throws when its start lies past the end, so a record that is too short gives an empty
    // string here and the comparison fails with a readable message. A field that runs over the end
    // comes back shortened.
    return pos - 1 < record.size() ? record.substr(pos - 1, len) : std::string();
}

// Windows-1252 shown as UTF-8 for readable failures.
std::string shown(const std::string& bytes) {
    std::string out;
    for (const char ch : bytes) {
        // Plain char may be signed, in which case an accented byte would be negative and pass the
        // test for ASCII below.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // Bytes from 0xA0 up have the same number as their Unicode code point, and the
            // accented letters of the messages lie there. Two bytes are then enough: 0xE9 gives
            // 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9, the UTF-8 form of é.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The error lines carry this text whatever the stay, so the tests tell them apart by record number
// and message.
const std::string kHidden = "XXXXXXXXXX";

// The line for a single record or for a stay with too many RUMs; line_211 is the one for a stay
// with a RUM of the wrong length. Both end in their line feed because error_lines() keeps it.
std::string line_209(int record, const std::string& text) {
    // The literal is split after \xE9 because a hexadecimal escape takes in as many hex digits as
    // follow, and the next letter, e, is one. The other split literals in these tests have the
    // same reason where an escape meets a letter from a to f.
    return "         209" + kHidden + " Enregistrement N\xB0 " + std::to_string(record) +
           " du fichier d'entr\xE9" "e : " + text + " \n";
}

// The record number is that of the stay's last record, since the line is written when the stay
// closes. For records 2 and 3 of one stay the call is line_211(3, 2).
std::string line_211(int record, int rums) {
    return "         211" + kHidden + " Enregistrement no " + std::to_string(record) +
           " du fichier d'entr\xE9" "e :" + std::string(23, ' ') +
           "Format de RUM non conforme : RSS de " + std::to_string(rums) + " RUMs en erreur\n";
}

const std::string kWrongVersion = "RSS RUM version incorrecte ou longueur incorrecte";
const std::string kTooMany = "Nb de RUMs sup\xE9rieur \xE0 25";
// The first words of the report, by which error_lines() and report() cut the log in two. No error
// line may contain them.
const std::string kReportStart = "FINESS n\xB0 ";

// --- The fixture ------------------------------------------------------------

// The paths of a run; tests change the ones they are about.
struct Paths {
    std::string rss, rsa, tables, units, sequence, log, differences;
};

class KorvalRun : public testing::Test {
protected:
    // Building the tables per test lets a test delete a table or build another set in the same
    // place without harm to the others.
    void SetUp() override { tablekit::build_table_set(classification(), tables()); }

    fs::path tables() const { return dir_.path() / "tables"; }

    // Each call builds a new value, so a test may change its copy and later calls still give the
    // defaults. An empty unit path means a run without a unit file.
    Paths paths() const {
        return Paths{.rss = (dir_.path() / "in.rss").string(),
                     .rsa = (dir_.path() / "out.rsa").string(),
                     .tables = tables().string() + "/",
                     .units = "",
                     .sequence = (dir_.path() / "out.seq").string(),
                     .log = (dir_.path() / "out.log").string(),
                     .differences = (dir_.path() / "out.diff").string()};
    }

    int32_t run(const Paths& p) const {
        return current_library().current()(p.rss.c_str(), p.rsa.c_str(), p.tables.c_str(),
                                           p.units.c_str(), p.sequence.c_str(), p.log.c_str(),
                                           p.differences.c_str());
    }
    int32_t run_second(const Paths& p, const char* version_text) const {
        return second_library().second()(p.rss.c_str(), p.rsa.c_str(), p.tables.c_str(),
                                         p.units.c_str(), p.sequence.c_str(), p.log.c_str(),
                                         p.differences.c_str(), version_text);
    }
    // Runs with `p` and gives in `said` what the run wrote to the standard
    // error stream.
    int32_t run_telling(const Paths& p, std::string& said) const;
    // Writes the input, one line per record, and runs.
    int32_t run_lines(const std::vector<std::string>& lines) const {
        write_file(paths().rss, joined(lines));
        return run(paths());
    }

    std::string log() const { return read_file(paths().log); }
    // The log's lines before the report.
    std::vector<std::string> error_lines() const {
        // Without a report the whole log counts as error lines, which keeps the messages of a run
        // that broke off visible to the test.
        const std::string all = log();
        const std::size_t report = all.find(kReportStart);
        std::vector<std::string> out;
        std::size_t from = 0;
        const std::size_t stop = report == std::string::npos ? all.size() : report;
        while (from < stop) {
            const std::size_t nl = all.find('\n', from);
            // A line feed at or after `stop` belongs to the report, so the piece ends at `stop`
            // instead. That also returns a last line without a line feed rather than losing it.
            const std::size_t end = nl == std::string::npos || nl >= stop ? stop : nl + 1;
            out.push_back(all.substr(from, end - from));
            from = end;
        }
        return out;
    }
    // Empty when the run wrote no report, so a test for a part of it then fails instead of
    // matching text from an error line.
    std::string report() const {
        const std::string all = log();
        const std::size_t report = all.find(kReportStart);
        return report == std::string::npos ? std::string() : all.substr(report);
    }
    std::vector<std::string> rsa() const { return read_lines(paths().rsa); }
    std::vector<std::string> sequence() const { return read_lines(paths().sequence); }
    std::vector<std::string> differences() const { return read_lines(paths().differences); }

    TempDir dir_;
};

// --- Stays -------------------------------------------------------------------

TEST_F(KorvalRun, OneAcceptableRecordGivesOneStay) {
    EXPECT_EQ(run_lines({rum("0001234").text()}), KORVAL_DONE) << shown(log());
    ASSERT_EQ(rsa().size(), 1u);
    EXPECT_EQ(at(rsa()[0], 1, 9), "123456789");
    EXPECT_EQ(at(rsa()[0], 13, 10), "0000000001");
    EXPECT_EQ(at(rsa()[0], 51, 2), "01");
    // A sequence line holds the stay's running number in ten digits, its RSS number in seven and,
    // in ten, the input record it starts at. Adjacent literals keep the three fields apart for the
    // reader.
    EXPECT_EQ(sequence(), std::vector<std::string>{"0000000001" "0001234" "0000000001"});
    EXPECT_TRUE(differences().empty());
    // rfind with position 0 can match only at the start of the text. The report header thus being
    // first also proves that no error line came before it.
    EXPECT_EQ(log().rfind("FINESS n\xB0 123456789      Rapport d'ex\xE9" "cution de KORVAL  Version 991 \n", 0),
              0u)
        << shown(log());
}

TEST_F(KorvalRun, StaysAreCutWhereTheRssNumberChanges) {
    std::vector<std::string> lines = texts(chain("0000001", 2));
    lines.push_back(rum("0000002").text());
    run_lines(lines);
    const auto records = rsa();
    ASSERT_EQ(records.size(), 2u) << shown(log());
    EXPECT_EQ(at(records[0], 51, 2), "02");
    EXPECT_EQ(at(records[1], 51, 2), "01");
    // The second stay starts at record 3, since the first took records 1 and 2. The last field
    // counts input records, the first counts stays written.
    EXPECT_EQ(sequence(), (std::vector<std::string>{"0000000001" "0000001" "0000000001",
                                                    "0000000002" "0000002" "0000000003"}));
}

// No record with another number follows, so the end of the input has to close the stay and write
// it.
TEST_F(KorvalRun, TheLastStayEndsWithTheFileWhateverItsNumber) {
    std::vector<std::string> lines = texts(chain("0000007", 3));
    EXPECT_EQ(run_lines(lines), KORVAL_DONE) << shown(log());
    ASSERT_EQ(rsa().size(), 1u);
    EXPECT_EQ(at(rsa()[0], 51, 2), "03");
}

// A2 has the right version but a wrong length: A1 is a stay of its own, A2
// and A3 are rejected together.
TEST_F(KorvalRun, AWrongLengthEndsTheStayBeforeAndRejectsItsOwn) {
    const std::vector<std::string> lines = {rum("0000001").text(), rum("0000002").text() + " ",
                                            rum("0000002").text()};
    EXPECT_EQ(run_lines(lines), KORVAL_REJECTED);
    // Records 2 and 3 share an RSS number and stay together although only record 2 has the extra
    // blank. One bad length therefore costs both, and the report counts two rejected records for
    // one error line.
    EXPECT_EQ(error_lines(), std::vector<std::string>{line_211(3, 2)}) << shown(log());
    ASSERT_EQ(rsa().size(), 1u);
    EXPECT_EQ(sequence(), std::vector<std::string>{"0000000001" "0000001" "0000000001"});
    EXPECT_TRUE(contains(report(), "     2 Enregistrements rejet\xE9s - Format Non Conforme - \n"))
        << shown(report());
}

// A2 has the version "013": A1 is dropped without a message, A2 is rejected,
// A3 is a stay of its own.
TEST_F(KorvalRun, AWrongVersionDropsWhatWasGatheredOfItsStay) {
    Rum a2 = rum("0000001");
    a2.version = "013";
    const std::vector<std::string> lines = {rum("0000001").text(), a2.text(), rum("0000001").text()};
    EXPECT_EQ(run_lines(lines), KORVAL_REJECTED);
    EXPECT_EQ(error_lines(), std::vector<std::string>{line_209(2, kWrongVersion)}) << shown(log());
    ASSERT_EQ(rsa().size(), 1u);
    EXPECT_EQ(at(rsa()[0], 51, 2), "01");
    EXPECT_EQ(sequence(), std::vector<std::string>{"0000000001" "0000001" "0000000003"});
    // The count is 1 although two records give no RSA output: the dropped first record is not
    // counted as rejected.
    EXPECT_TRUE(contains(report(), "     1 Enregistrements rejet\xE9s - Format Non Conforme - \n"));
}

TEST_F(KorvalRun, ShortRecordsAndOtherVersionsAreRejected) {
    Rum grouped_other = rum("0000003");
    grouped_other.version = "013";
    const std::vector<std::string> lines = {
        rum("0000001").text(),
        rum("0000002").text().substr(0, 79),  // shorter than 80 characters
        grouped("11", "05C02Z", "000", grouped_other),
        "",  // an empty line is a record too
        rum("0000004").text(),
    };
    EXPECT_EQ(run_lines(lines), KORVAL_REJECTED);
    EXPECT_EQ(error_lines(), (std::vector<std::string>{line_209(2, kWrongVersion), line_209(3, kWrongVersion),
                                                       line_209(4, kWrongVersion)}))
        << shown(log());
    // The stay of record 1 survives here, unlike in the test above, because the rejected record 2
    // carries another RSS number. It closes the stay rather than spoiling it. Record 5 makes the
    // second stay.
    EXPECT_EQ(rsa().size(), 2u);
    EXPECT_TRUE(contains(report(), "     5 Enregistrements lus dans le fichier : "));
    EXPECT_TRUE(contains(report(), "     3 Enregistrements rejet\xE9s"));
}

TEST_F(KorvalRun, TwentyFiveRumsMakeOneStay) {
    // The limit is what is tested, so any result but a stay that is too long will do. The record
    // count of 25 in the RSA record shows that none of the RUMs was cut off.
    EXPECT_NE(run_lines(texts(chain("0000001", 25))), KORVAL_STAY_TOO_LONG) << shown(log());
    ASSERT_EQ(rsa().size(), 1u);
    EXPECT_EQ(at(rsa()[0], 51, 2), "25");
}

TEST_F(KorvalRun, TwentySixRumsAreRefusedAsOneStay) {
    // Identical records are enough, with no linked dates, because the stay is refused for its
    // length and nothing of it reaches the outputs.
    std::vector<std::string> lines(26, rum("0000001").text());
    EXPECT_EQ(run_lines(lines), KORVAL_STAY_TOO_LONG);
    EXPECT_EQ(error_lines(), std::vector<std::string>{line_209(26, kTooMany)}) << shown(log());
    EXPECT_TRUE(rsa().empty());
    EXPECT_TRUE(sequence().empty());
    EXPECT_TRUE(contains(report(), "    26 Enregistrements lus dans le fichier : "));
    // Records of a stay that is too long count as read but not as rejected, so the report has no
    // line about rejections.
    EXPECT_FALSE(contains(report(), "rejet\xE9s"));
}

TEST_F(KorvalRun, OnlyTheStayWithTooManyRumsIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> after;  // records after the 26 of stay 1
        std::vector<std::string> want_errors;
        int32_t want_result;
        std::string want_sequence;
    };
    // Two records of the wrong version, alike but for their RSS number. With another number the
    // record closes the long stay, which is then reported; with the same number it belongs to the
    // long stay and makes it vanish without a message.
    Rum other_version = rum("0000002");
    other_version.version = "013";
    Rum other_version_same_rss = rum("0000001");
    other_version_same_rss.version = "013";
    // A rejection outranks a stay that is too long in the result, whichever comes first. The
    // refused stay uses up no running number, so the following one is number 1 in each case. Its
    // start is 26 plus the records in between plus 1: 27, 28 or 29.
    const Case cases[] = {
        {"next stay right after", {rum("0000002").text()}, {line_209(26, kTooMany)}, KORVAL_STAY_TOO_LONG,
         "0000000001" "0000002" "0000000027"},
        // The refused stay is followed by a rejected record: the buffer is
        // emptied there, and the next stay is still grouped.
        {"rejected record in between", {other_version.text(), rum("0000003").text()},
         {line_209(26, kTooMany), line_209(27, kWrongVersion)}, KORVAL_REJECTED,
         "0000000001" "0000003" "0000000028"},
        // A rejected record inside the long stay drops it unreported; the
        // stay after it is not taken for a long one.
        {"rejected record inside the long stay", {other_version_same_rss.text(), rum("0000002").text()},
         {line_209(27, kWrongVersion)}, KORVAL_REJECTED, "0000000001" "0000002" "0000000028"},
        {"two rejected records in between",
         {other_version.text(), other_version.text(), rum("0000003").text()},
         {line_209(26, kTooMany), line_209(27, kWrongVersion), line_209(28, kWrongVersion)},
         KORVAL_REJECTED, "0000000001" "0000003" "0000000029"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lines are built anew for each case, so one case's extra records do not run into the
        // next.
        std::vector<std::string> lines(26, rum("0000001").text());
        lines.insert(lines.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(run_lines(lines), c.want_result);
        EXPECT_EQ(error_lines(), c.want_errors) << shown(log());
        EXPECT_EQ(sequence(), std::vector<std::string>{c.want_sequence});
        EXPECT_EQ(rsa().size(), 1u);
    }
}

TEST_F(KorvalRun, AStayTooLongWithRejectionsGivesSeven) {
    std::vector<std::string> lines(26, rum("0000001").text());
    // Two extra blanks keep the form but spoil the length, so this gives the other kind of error
    // line. The result must still be the rejection, as with a wrong version.
    lines.push_back(rum("0000002").text() + "  ");
    EXPECT_EQ(run_lines(lines), KORVAL_REJECTED);
    EXPECT_EQ(error_lines(), (std::vector<std::string>{line_209(26, kTooMany), line_211(27, 1)}));
}

// --- Line ends and long lines --------------------------------------------------------

TEST_F(KorvalRun, LineEndsDoNotChangeTheOutputs) {
    std::vector<std::string> lines = texts(chain("0000001", 2));
    lines.push_back(rum("0000002").text());
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string lf = joined(lines);
    const Case cases[] = {
        {"LF", lf},
        {"CRLF", joined(lines, "\r\n")},
        {"no line end at the end", lf.substr(0, lf.size() - 1)},
        {"CRLF, none at the end", joined(lines, "\r\n").substr(0, joined(lines, "\r\n").size() - 2)},
    };
    // The first case, plain LF, fills these and serves as the reference for the rest. The log can
    // be compared whole because its text names the same input path in each case.
    std::string want_rsa, want_sequence, want_log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(paths().rss, c.bytes);
        EXPECT_EQ(run(paths()), KORVAL_DONE) << shown(log());
        if (want_rsa.empty()) {
            want_rsa = read_file(paths().rsa);
            want_sequence = read_file(paths().sequence);
            want_log = log();
            EXPECT_EQ(rsa().size(), 2u);
            continue;
        }
        EXPECT_EQ(read_file(paths().rsa), want_rsa);
        EXPECT_EQ(read_file(paths().sequence), want_sequence);
        EXPECT_EQ(log(), want_log);
    }
}

TEST_F(KorvalRun, EmptyFileIsNotAccepted) {
    write_file(paths().rss, "");
    EXPECT_EQ(run(paths()), KORVAL_BAD_FIRST_RECORD);
    // The log holds this single line and no report: a run refused at its first record stops before
    // there is anything to count.
    EXPECT_EQ(log(), "Format de fichier non accept\xE9\n");
    EXPECT_TRUE(read_file(paths().rsa).empty());
}

TEST_F(KorvalRun, FirstRecordOfNoKnownFormIsNotAccepted) {
    // The version that merely rejects one record later in a file stops the whole run when it
    // stands first, even though a good record follows.
    Rum r = rum("0000001");
    r.version = "013";
    EXPECT_EQ(run_lines({r.text(), rum("0000001").text()}), KORVAL_BAD_FIRST_RECORD);
    EXPECT_EQ(log(), "Format de fichier non accept\xE9\n");
}

TEST_F(KorvalRun, FirstRecordWithAWrongLengthStartsTheRun) {
    // A wrong length is no reason to refuse the file, since the form of the record is known. The
    // record is rejected as a stay of its own and the next is grouped.
    EXPECT_EQ(run_lines({rum("0000001").text() + " ", rum("0000002").text()}), KORVAL_REJECTED);
    EXPECT_EQ(error_lines(), std::vector<std::string>{line_211(1, 1)});
    EXPECT_EQ(rsa().size(), 1u);
}

TEST_F(KorvalRun, FirstLineOfSixtyThousandCharacters) {
    const std::string start = rum("0000001").text();
    // The padding keeps the start of a valid RUM, so a line that is taken at all fails on its
    // length and not on its form. `n` must not be below the length of a RUM, as the unsigned
    // subtraction would wrap round.
    auto padded_to = [&](std::size_t n) { return start + std::string(n - start.size(), 'x'); };
    const std::string too_long = "\nFichier au format incorrect\nEnregistrement sans CR+LF pour un fichier DOS\n";
    struct Case {
        const char* name;
        std::string bytes;
        int32_t want;
    };
    // For the first line the line end counts towards the limit, and 59,999 bytes in all still
    // pass. Hence 59,998 with its line feed is read, 59,999 with one is refused, and 59,999 at the
    // end of the file is read again.
    const Case cases[] = {
        {"59,998 and its line end", padded_to(59998) + "\n", KORVAL_REJECTED},
        {"59,999 and its line end", padded_to(59999) + "\n", KORVAL_BAD_FIRST_RECORD},
        {"59,999 and CRLF", padded_to(59999) + "\r\n", KORVAL_BAD_FIRST_RECORD},
        {"59,999 without line end", padded_to(59999), KORVAL_REJECTED},
        {"60,000 without line end", padded_to(60000), KORVAL_BAD_FIRST_RECORD},
        {"100,000 and its line end", padded_to(100000) + "\n", KORVAL_BAD_FIRST_RECORD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(paths().rss, c.bytes);
        EXPECT_EQ(run(paths()), c.want);
        if (c.want == KORVAL_BAD_FIRST_RECORD)
            EXPECT_EQ(log(), too_long);
        else
            EXPECT_EQ(error_lines(), std::vector<std::string>{line_211(1, 1)}) << shown(log());
    }
}

// A later line takes at most 59,999 characters per record; the rest of the
// line makes more records.
TEST_F(KorvalRun, LaterLongLinesComeInPieces) {
    const std::string second = rum("0000002").text();
    // 70,000 characters split into 59,999 and 10,001. With the records before and after it, the
    // three lines of input count as four records.
    const std::string long_line = second + std::string(70000 - second.size(), 'x');
    EXPECT_EQ(run_lines({rum("0000001").text(), long_line, rum("0000003").text()}), KORVAL_REJECTED);
    // Piece 1 (59,999 characters) has the form of a RUM but not its length;
    // piece 2 (10,001 characters of 'x') has no known form.
    EXPECT_EQ(error_lines(), (std::vector<std::string>{line_211(2, 1), line_209(3, kWrongVersion)}))
        << shown(log());
    EXPECT_EQ(rsa().size(), 2u);
    EXPECT_TRUE(contains(report(), "     4 Enregistrements lus dans le fichier : ")) << shown(report());
}

TEST_F(KorvalRun, ALineEndLeftOverByALongLineIsAnEmptyRecord) {
    const std::string second = rum("0000002").text();
    // The characters fill a piece exactly and leave the line feed unread. The next read finds it
    // alone and makes an empty record of it, number 3, so three lines count as four records here
    // as well. As a first line the same text would end the run.
    const std::string exact = second + std::string(59999 - second.size(), 'x');
    EXPECT_EQ(run_lines({rum("0000001").text(), exact, rum("0000003").text()}), KORVAL_REJECTED);
    EXPECT_EQ(error_lines(), (std::vector<std::string>{line_211(2, 1), line_209(3, kWrongVersion)}))
        << shown(log());
    EXPECT_TRUE(contains(report(), "     4 Enregistrements lus dans le fichier : "));
}

// --- Record forms, FINESS and the report ---------------------------------------------

TEST_F(KorvalRun, ReportOfAnUngroupedFile) {
    std::vector<std::string> lines = texts(chain("0000001", 2));
    lines.push_back(rum("0000002").text());
    const Paths p = paths();
    EXPECT_EQ(run_lines(lines), KORVAL_DONE);
    // The whole log is compared, so spacing, blank lines and order are fixed along with the
    // numbers. Three records make two stays, and the 11 is the version set in classification().
    const std::string want =
        "FINESS n\xB0 123456789      Rapport d'ex\xE9" "cution de KORVAL  Version 991 \n"
        "\n"
        "     3 Enregistrements lus dans le fichier : " + p.rss + " \n"
        "     3 Enregistrements au format CCAM non group\xE9 \n"
        "     2  RSA  \xE9" "crits  dans  le  fichier : " + p.rsa + " (V. Classif : 11)\n"
        "\n"
        "     0 actes de dialyse pr\xE9sents dans le fichier\n"
        "Fichier d'entr\xE9" "e " + p.rss + " : RSS non group\xE9s\n\n"
        "Nombre de s\xE9jours group\xE9s sans erreur :      2\n"
        "Nombre de s\xE9jours en erreur           :      0\n\n";
    EXPECT_EQ(log(), want) << shown(log());
}

TEST_F(KorvalRun, ReportOfAGroupedFile) {
    // These records carry an earlier grouping in front of the RUM. It equals what the tree gives
    // for the default diagnosis, so both stays count as unchanged, 2 of 2 RUMs or 100.00%, and the
    // file of differences stays empty.
    const std::vector<std::string> lines = {
        grouped("11", "05C02Z", "000", rum("0000001")),
        grouped("11", "05C02Z", "000", rum("0000002")),
    };
    EXPECT_EQ(run_lines(lines), KORVAL_DONE) << shown(log());
    const std::string r = report();
    EXPECT_TRUE(contains(r, "     2 Enregistrements au format CCAM group\xE9 \n")) << shown(r);
    EXPECT_TRUE(contains(r, "          2 RUM (100.00%) pour      2 s\xE9jours group\xE9s \xE0 l'identique\n"))
        << shown(r);
    EXPECT_TRUE(contains(r, "dont      0 RUM (  0.00%) pour      0 s\xE9jours en CM 90\n\n"));
    EXPECT_FALSE(contains(r, "RSS non group\xE9s"));
    EXPECT_TRUE(differences().empty());
    ASSERT_EQ(rsa().size(), 2u);
    EXPECT_EQ(at(rsa()[0], 23, 3), "111");
}

TEST_F(KorvalRun, AGroupingThatDiffersIsListed) {
    // Only the first record's earlier grouping, 05C03Z, departs from the 05C02Z that the tree
    // gives. The list holds the RSS number, then category, rest and return code as they were and
    // as they are now.
    const std::vector<std::string> lines = {grouped("11", "05C03Z", "000", rum("0000001")),
                                            grouped("11", "05C02Z", "000", rum("0000002"))};
    run_lines(lines);
    EXPECT_EQ(differences(), std::vector<std::string>{"0000001" "05" "C03Z" "000" "05" "C02Z" "000"})
        << shown(log());
    EXPECT_TRUE(contains(report(), "\t GHM xxx            GHM yyy diff\xE9rent               1\n"));
}

TEST_F(KorvalRun, FinessComesFromTheFirstRecordThatHasOne) {
    Rum first = rum("0000001");
    // Nine zeros count as no FINESS. The run skips this one, takes the second record's number, and
    // the third cannot replace it.
    first.finess = "000000000";
    Rum second = rum("0000002");
    second.finess = "987654321";
    Rum third = rum("0000003");
    third.finess = "111111111";
    run_lines({first.text(), second.text(), third.text()});
    EXPECT_EQ(report().rfind("FINESS n\xB0 987654321      Rapport", 0), 0u) << shown(report());
}

TEST_F(KorvalRun, DialysisLineIsAlwaysWritten) {
    run_lines({rum("0000001").text()});
    EXPECT_TRUE(contains(report(), "\n     0 actes de dialyse pr\xE9sents dans le fichier\n"));
}

// --- What the engine says ---------------------------------------------------------------

TEST_F(KorvalRun, EngineResultsAndTheRunResult) {
    struct Case {
        const char* name;
        const char* dp;
        std::string want_grouping;  // RSA positions 42-50
        int32_t want_result;
    };
    // A return code of 70 leaves the run's result untouched, while 21 and a diagnosis that fails
    // the checks turn it into a rejection. Category 90 alone is no error. All five stays get an
    // RSA record, and none causes an error line: the code shows in the record itself.
    const Case cases[] = {
        {"grouped", kDpGhm05C02Z, "05C02Z000", KORVAL_DONE},
        {"major category 90 from the tree", kDpGhm90Z02Z, "90Z02Z000", KORVAL_DONE},
        {"warning code", kDpCode70, "05K02Z070", KORVAL_DONE},
        {"blocking code from the tree", kDpCode21, "05C03Z021", KORVAL_REJECTED},
        {"rejected by the checks", kDpUnknown, "90Z00Z040", KORVAL_REJECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_lines({rum("0000001", c.dp).text()}), c.want_result) << shown(log());
        ASSERT_EQ(rsa().size(), 1u);
        EXPECT_EQ(at(rsa()[0], 42, 9), c.want_grouping);
        EXPECT_EQ(at(rsa()[0], 40, 2), "11");
        EXPECT_TRUE(error_lines().empty()) << shown(log());
    }
}

// Mixed format versions stop the engine before it publishes the stay's
// internal records: the RSA record must still show this stay's RUMs, not
// those of the stay before.
TEST_F(KorvalRun, AStayStoppedEarlyShowsItsOwnRums) {
    // The two stays differ in FINESS, sex, dates and exit mode, so a value left over from the
    // first would show up in the second's record.
    Rum first = rum("0000001");
    first.finess = "111111111";
    Rum second_a = rum("0000002");
    second_a.finess = "222222222";
    second_a.sex = "2";
    second_a.entry_date = "01022023";
    second_a.exit_date = "03052023";
    second_a.exit_mode = "9";
    Rum second_b = second_a;
    // The second RUM of the same stay gets another version, and this mixture is what stops the
    // engine, with return code 002.
    second_b.version = "012";
    EXPECT_EQ(run_lines({first.text(), second_a.text(), second_b.text()}), KORVAL_REJECTED);
    const auto records = rsa();
    ASSERT_EQ(records.size(), 2u) << shown(log());
    EXPECT_EQ(at(records[1], 1, 9), "222222222");
    EXPECT_EQ(at(records[1], 40, 2), "  ");  // no classification version was read
    EXPECT_EQ(at(records[1], 42, 9), "90Z00Z002");
    EXPECT_EQ(at(records[1], 59, 1), "2");
    // Month and year of the exit date 03052023.
    EXPECT_EQ(at(records[1], 62, 6), "052023");
    EXPECT_EQ(at(records[1], 68, 1), "9");
    // The report still names version 11, although the last stay left that field of its RSA record
    // blank.
    EXPECT_TRUE(contains(report(), "(V. Classif : 11)"));
}

TEST_F(KorvalRun, TablesTheEngineCannotOpenEndTheRun) {
    // This table is not one of those looked for at the start, so the run gets as far as the engine
    // before it fails. The message differs from the one in MissingTablesCheckedAtStart for that
    // reason, and neither stay leaves any output.
    fs::remove(tables() / "ghsinfo.tab");
    EXPECT_EQ(run_lines({rum("0000001").text(), rum("0000002").text()}), KORVAL_FILE_ERROR);
    EXPECT_EQ(log(), "Probleme d'ouverture des tables\n");
    EXPECT_TRUE(read_file(paths().rsa).empty());
    EXPECT_TRUE(read_file(paths().sequence).empty());
}

// --- Start of the run ---------------------------------------------------------------

TEST_F(KorvalRun, FilesThatCannotBeOpened) {
    write_file(paths().rss, joined({rum("0000001").text()}));
    // The parent directory does not exist, so the path can be neither read nor created and serves
    // for inputs and outputs alike.
    const std::string missing = (dir_.path() / "no" / "such").string();
    struct Case {
        const char* name;
        Paths paths;
        std::string want_log;
        std::vector<std::string> created;      // outputs that exist after the run
        std::vector<std::string> not_created;  // outputs that do not
    };
    const Paths good = paths();
    // Copies the good paths and spoils the one that the member pointer names, so each case has a
    // single cause of failure.
    auto with = [&](auto member, const std::string& value) {
        Paths p = good;
        p.*member = value;
        return p;
    };
    // The lists of created files fix the order of opening: input, RSA, differences, sequence
    // numbers, unit file. Failing at one leaves the earlier outputs in place and the later ones
    // uncreated. A change of that order breaks these cases.
    const Case cases[] = {
        {"input", with(&Paths::rss, missing), "Erreur ouverture fichier en entree " + missing + "\n",
         {}, {good.rsa, good.differences, good.sequence}},
        {"RSA", with(&Paths::rsa, missing), "Erreur ouverture fichier en sortie " + missing + "\n",
         {}, {good.differences, good.sequence}},
        {"differences", with(&Paths::differences, missing),
         "Pb d'ouverture du fichier des diff\xE9rences de groupage " + missing + "\n", {good.rsa},
         {good.sequence}},
        {"sequence numbers", with(&Paths::sequence, missing),
         "Pb d'ouverture du fichier des num\xE9ros s\xE9quentiels de s\xE9jours : " + missing + "\n",
         {good.rsa, good.differences}, {}},
        {"unit file", with(&Paths::units, missing), "Erreur ouverture fichier UM " + missing + "\n",
         {good.rsa, good.differences, good.sequence}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Outputs of the case before would otherwise be taken for files created by this run.
        for (const std::string& f : {good.rsa, good.differences, good.sequence}) fs::remove(f);
        EXPECT_EQ(run(c.paths), KORVAL_FILE_ERROR);
        EXPECT_EQ(read_file(c.paths.log), c.want_log);
        for (const std::string& f : c.created) EXPECT_TRUE(fs::exists(f)) << f;
        for (const std::string& f : c.not_created) EXPECT_FALSE(fs::exists(f)) << f;
    }
}

TEST_F(KorvalRun, MissingTablesCheckedAtStart) {
    write_file(paths().rss, joined({rum("0000001").text()}));
    for (const char* name : {"arbredec.tab", "diag10cr.tab", "actecara.tab"}) {
        SCOPED_TRACE(name);
        // A directory per table, since the removal would otherwise carry over and the next round
        // would complain about the wrong table.
        TempDir other;
        tablekit::build_table_set(classification(), other.path());
        fs::remove(other.path() / name);
        Paths p = paths();
        p.tables = other.prefix();
        fs::remove(p.sequence);
        EXPECT_EQ(run(p), KORVAL_FILE_ERROR);
        EXPECT_EQ(log(), "La table " + other.prefix() + name + " n'a pas ete trouvee\n");
        // The tables are looked for before the sequence file is opened, so a missing one must
        // leave it uncreated.
        EXPECT_FALSE(fs::exists(p.sequence));
    }
}

TEST_F(KorvalRun, TableDirectoryGetsItsSlash) {
    write_file(paths().rss, joined({rum("0000001").text()}));
    Paths p = paths();
    p.tables = tables().string();  // without the final '/'
    EXPECT_EQ(run(p), KORVAL_DONE) << shown(log());
    EXPECT_EQ(rsa().size(), 1u);

    // An empty directory gets its slash too and becomes the root, as the path in the message
    // shows.
    p.tables = "";
    EXPECT_EQ(run(p), KORVAL_FILE_ERROR);
    EXPECT_EQ(log(), "La table /arbredec.tab n'a pas ete trouvee\n");
}

// The engine takes the table directory in a field of 511 characters and its
// NUL: a longer directory is refused rather than cut into another one.
TEST_F(KorvalRun, TableDirectoryUpTo511Characters) {
    write_file(paths().rss, joined({rum("0000001").text()}));
    for (const std::size_t length : {std::size_t{511}, std::size_t{512}}) {
        SCOPED_TRACE(length);
        TempDir base;
        // Directories of at most 100 characters down to `length` - 1
        // characters, then the '/' the run adds.
        std::string dir = base.path().string();
        while (dir.size() + 1 < length - 1) {
            // Each round adds a slash and a name of up to 100 characters. With room for 102, a
            // full name would leave one character, enough for a slash but not for a name, so 99 is
            // taken and the last round adds a slash and one letter. With room for 101 or less, the
            // name fills the rest.
            const std::size_t room = length - 1 - dir.size();  // for "/" and a name
            // Never leave room for a '/' alone.
            const std::size_t name = room <= 101 ? room - 1 : (room == 102 ? 99 : 100);
            dir += "/" + std::string(name, 'd');
        }
        // Also fails if the temporary directory's own path is already too long for the loop to
        // reach the wanted length.
        ASSERT_EQ(dir.size(), length - 1);
        fs::create_directories(dir);
        tablekit::build_table_set(classification(), dir);
        Paths p = paths();
        p.tables = dir;
        // The slash counts: 510 characters plus the slash fit, 511 plus the slash do not. The
        // message quotes the directory with the slash added.
        if (length == 511) {
            EXPECT_EQ(run(p), KORVAL_DONE) << shown(log());
            EXPECT_EQ(rsa().size(), 1u);
        } else {
            EXPECT_EQ(run(p), KORVAL_FILE_ERROR);
            EXPECT_EQ(log(), "Le r\xE9pertoire des tables d\xE9passe 511 caract\xE8res : " + dir + "/\n");
        }
    }
}

TEST_F(KorvalRun, UnitFileOfMoreThan2000Lines) {
    write_file(paths().rss, joined({rum("0000001").text()}));
    const std::string unit_line = std::string(17, ' ') + "9999" + "01" + "        " + "   ";
    // Both sides of the limit. The lines are all alike, so repeated units are not what the larger
    // file is refused for.
    for (const int lines : {2000, 2001}) {
        SCOPED_TRACE(lines);
        Paths p = paths();
        p.units = (dir_.path() / "units.txt").string();
        write_file(p.units, joined(std::vector<std::string>(static_cast<std::size_t>(lines), unit_line)));
        const int32_t r = run(p);
        if (lines == 2000) {
            EXPECT_EQ(r, KORVAL_DONE) << shown(log());
        } else {
            EXPECT_EQ(r, KORVAL_TOO_MANY_UNITS);
            EXPECT_EQ(log(), "Nombre maximum d'unit\xE9s m\xE9" "dicales d\xE9pass\xE9 dans le fichier " +
                                 p.units + "\n");
            EXPECT_TRUE(read_file(p.rsa).empty());
        }
    }
}

// Redirects the standard error stream of the process into a file while it lives.
class StderrCapture {
public:
    explicit StderrCapture(fs::path file) : file_(std::move(file)) {
        // Text still buffered belongs to the time before the capture and must go to the old stream
        // first.
        std::fflush(stderr);
        // The copy of descriptor 2 is the way back. The switch is made on the descriptor rather
        // than on the stream object, so it catches what the library writes as well.
        saved_ = dup(2);
        const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    std::string text() {
        std::fflush(stderr);
        return read_file(file_);
    }
    ~StderrCapture() {
        // Flushes while the file is still in place, so that late text does not spill onto the
        // restored stream. Then the old target returns to descriptor 2 and the copy is closed.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }

private:
    fs::path file_;
    int saved_ = -1;
};

int32_t KorvalRun::run_telling(const Paths& p, std::string& said) const {
    StderrCapture capture(dir_.path() / "stderr.txt");
    const int32_t r = run(p);
    said = capture.text();
    return r;
}

TEST_F(KorvalRun, LogThatCannotBeCreated) {
    write_file(paths().rss, joined({rum("0000001").text()}));
    Paths p = paths();
    p.log = (dir_.path() / "no" / "such.log").string();
    std::string said;
    const int32_t r = run_telling(p, said);
    EXPECT_EQ(r, KORVAL_FILE_ERROR);
    EXPECT_EQ(said, "Erreur ouverture fichier de LOG " + p.log + " \n");
    EXPECT_FALSE(fs::exists(p.rsa));
}

TEST_F(KorvalRun, NullPathsReadAsEmpty) {
    write_file(paths().rss, joined({rum("0000001").text()}));
    const Paths p = paths();
    // Calls the entry directly because run() passes strings, which can't be null. A null unit path
    // means no unit file; a null input path fails like an empty one, and the message ends with an
    // empty name.
    EXPECT_EQ(current_library().current()(p.rss.c_str(), p.rsa.c_str(), p.tables.c_str(), nullptr,
                                          p.sequence.c_str(), p.log.c_str(), p.differences.c_str()),
              KORVAL_DONE)
        << shown(log());
    EXPECT_EQ(current_library().current()(nullptr, p.rsa.c_str(), p.tables.c_str(), nullptr,
                                          p.sequence.c_str(), p.log.c_str(), p.differences.c_str()),
              KORVAL_FILE_ERROR);
    EXPECT_EQ(log(), "Erreur ouverture fichier en entree \n");
}

// --- Write failures ------------------------------------------------------------------

TEST_F(KorvalRun, WriteFailuresEndTheRunWithoutReport) {
    const std::vector<std::string> lines = {rum("0000001").text(), rum("0000002").text()};
    write_file(paths().rss, joined(lines));
    struct Case {
        const char* name;
        std::string Paths::*member;
    };
    const Case cases[] = {{"RSA", &Paths::rsa}, {"sequence numbers", &Paths::sequence}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Paths p = paths();
        // This Linux device opens normally but refuses each write for lack of space, so the
        // failure comes after the opening checks have passed.
        p.*(c.member) = "/dev/full";
        EXPECT_EQ(run(p), KORVAL_FILE_ERROR);
        // The log holds the message alone: there is no report that could make an incomplete output
        // look finished.
        EXPECT_EQ(log(), "Erreur d'\xE9" "criture dans le fichier /dev/full\n") << shown(log());
    }
}

TEST_F(KorvalRun, LogWriteFailureIsToldOnStandardError) {
    write_file(paths().rss, joined({rum("0000001").text()}));
    Paths p = paths();
    p.log = "/dev/full";
    std::string said;
    const int32_t r = run_telling(p, said);
    EXPECT_EQ(r, KORVAL_FILE_ERROR);
    EXPECT_EQ(said, "Erreur d'\xE9" "criture dans le fichier /dev/full\n");
}

// A file-size limit makes the second RSA record fail halfway: the RSA file
// keeps the first record whole and nothing of the second, and the stay's
// sequence line goes with it.
TEST_F(KorvalRun, RsaFileEndsWithAWholeRecord) {
    const std::vector<std::string> lines = {rum("0000001").text(), rum("0000002").text(),
                                            rum("0000003").text()};
    // A first run without a limit gives the full text, from which the limit and the expected
    // remainder are worked out.
    ASSERT_EQ(run_lines(lines), KORVAL_DONE) << shown(log());
    const std::string all = read_file(paths().rsa);
    const std::size_t first_end = all.find('\n') + 1;
    const std::size_t second_end = all.find('\n', first_end) + 1;
    // Without a second line feed find returns npos, which plus 1 wraps to 0, and the test stops
    // here instead of computing a senseless limit.
    ASSERT_GT(second_end, first_end);
    // With records of equal length this is one and a half records: the first fits and the second
    // is cut in its middle.
    const rlim_t limit = static_cast<rlim_t>(first_end + (second_end - first_end) / 2);

    // The limit and the ignored signal apply to the whole process, and a lowered hard limit cannot
    // be raised again without privileges. A child takes both with it when it ends.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills the process that exceeds the limit. When it is ignored, the
        // write returns an error, which is what the run has to handle.
        signal(SIGXFSZ, SIG_IGN);
        // The limit holds for each file the child writes, so the log and the sequence file must
        // stay below it too.
        const rlimit lim{limit, limit};
        setrlimit(RLIMIT_FSIZE, &lim);
        // _exit skips the exit handlers and the flushing of buffers copied from the parent, so
        // test output is not printed twice. The result travels as the exit status, which carries
        // just its low eight bits.
        _exit(run(paths()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), KORVAL_FILE_ERROR);
    EXPECT_EQ(read_file(paths().rsa), all.substr(0, first_end));
    EXPECT_EQ(sequence(), std::vector<std::string>{"0000000001" "0000001" "0000000001"});
    EXPECT_EQ(log(), "Erreur d'\xE9" "criture dans le fichier " + paths().rsa + "\n");
}

// --- Runs one after the other ---------------------------------------------------------

TEST_F(KorvalRun, NothingOfARunLeaksIntoTheNext) {
    // This run leaves as much behind as it can: a stay that is too long, a rejected stay and
    // counters above zero. The next run uses the same loaded library, so any state kept there
    // would show in its errors, counts or running number.
    std::vector<std::string> first(26, rum("0000001").text());
    first.push_back(rum("0000002", kDpUnknown).text());
    EXPECT_EQ(run_lines(first), KORVAL_REJECTED);

    EXPECT_EQ(run_lines({rum("0000005").text()}), KORVAL_DONE) << shown(log());
    EXPECT_TRUE(error_lines().empty());
    EXPECT_TRUE(contains(report(), "     1 Enregistrements lus dans le fichier : "));
    EXPECT_TRUE(contains(report(), "     1  RSA  \xE9" "crits"));
    EXPECT_EQ(sequence(), std::vector<std::string>{"0000000001" "0000005" "0000000001"});
}

// --- The second configuration -----------------------------------------------------------

TEST_F(KorvalRun, SecondConfigurationTakesAVersionText) {
    // The version text goes into the report header and nowhere else that is checked here: the RSA
    // record shows 992 although the text is V2. A null text reads as empty and leaves two blanks
    // after the word Version.
    write_file(paths().rss, joined({rum("0000001").text()}));
    EXPECT_EQ(run_second(paths(), "V2"), KORVAL_DONE) << shown(log());
    EXPECT_EQ(report().rfind("FINESS n\xB0 123456789      Rapport d'ex\xE9" "cution de KORVAL  Version V2 \n", 0),
              0u)
        << shown(report());
    ASSERT_EQ(rsa().size(), 1u);
    EXPECT_EQ(at(rsa()[0], 26, 3), "992");

    EXPECT_EQ(run_second(paths(), nullptr), KORVAL_DONE);
    EXPECT_EQ(report().rfind("FINESS n\xB0 123456789      Rapport d'ex\xE9" "cution de KORVAL  Version  \n", 0),
              0u);

    // The first configuration runs after the second in the same process and still writes its own
    // 991, so the two loaded libraries keep their values apart.
    EXPECT_EQ(run(paths()), KORVAL_DONE);
    EXPECT_EQ(at(rsa()[0], 26, 3), "991");
}

// The configurations differ in their geographic code rules: the entry must
// pass its own on to the RSA writer.
TEST_F(KorvalRun, EachConfigurationHasItsGeographicRules) {
    nlohmann::json source = classification();
    source["geography"] = {{{"postal", "75012"}, {"code", "75C12"}}};
    // Replaces the set that SetUp() built, since classification() has no geography entries.
    tablekit::build_table_set(source, tables());
    struct Case {
        const char* postal;
        const char* want_current;
        const char* want_second;
    };
    // A postal code in the table gives the same result in both. For the others, the first
    // configuration keeps 99000 and turns 96123 into 96999, where the second gives 99999. A code
    // with a letter gives 99999 in both.
    const Case cases[] = {
        {"75012", "75C12", "75C12"},
        {"99000", "99000", "99999"},
        {"96123", "96999", "99999"},
        {"7501A", "99999", "99999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.postal);
        Rum r = rum("0000001");
        r.postal_code = c.postal;
        write_file(paths().rss, joined({r.text()}));
        // Both runs read the same file and tables, so a difference in positions 75 to 79 can come
        // only from the configuration. The second run overwrites the RSA file, which is why the
        // first is checked before it starts.
        run(paths());
        ASSERT_EQ(rsa().size(), 1u) << shown(log());
        EXPECT_EQ(at(rsa()[0], 75, 5), c.want_current);
        run_second(paths(), "992");
        ASSERT_EQ(rsa().size(), 1u) << shown(log());
        EXPECT_EQ(at(rsa()[0], 75, 5), c.want_second);
    }
}

TEST_F(KorvalRun, SecondConfigurationStartsLikeTheFirst) {
    write_file(paths().rss, "");
    // Both the refusal of an empty file and the limit of 25 RUMs must hold through the longer
    // signature too, with the same message and result codes as in the first configuration.
    EXPECT_EQ(run_second(paths(), "992"), KORVAL_BAD_FIRST_RECORD);
    EXPECT_EQ(log(), "Format de fichier non accept\xE9\n");
    std::vector<std::string> lines(26, rum("0000001").text());
    write_file(paths().rss, joined(lines));
    EXPECT_EQ(run_second(paths(), "992"), KORVAL_STAY_TOO_LONG);
}

// --- Outputs whole and in step --------------------------------------------------------

// A file of `stays` one-RUM stays whose read grouping differs from the new
// one (a differences line each); every tenth stay follows a record of
// another format version (an error line in the log).
std::vector<std::string> busy_file(int stays) {
    std::vector<std::string> lines;
    for (int i = 1; i <= stays; ++i) {
        char rss[16];
        std::snprintf(rss, sizeof rss, "%07d", i);
        if (i % 10 == 0) {
            Rum other = rum(rss);
            other.version = "013";
            lines.push_back(other.text());
        }
        lines.push_back(grouped("11", "05C03Z", "000", rum(rss)));
    }
    return lines;
}

bool ends_whole(const std::string& bytes) { return bytes.empty() || bytes.back() == '\n'; }

// What a run cut short (a full disk, a signal) must leave: every file ends
// with a whole line; the RSA, sequence and differences files hold the same
// stays in the same order (every stay of busy_file() has a differences
// line); the report is whole or absent.
void expect_whole_and_in_step(const Paths& p, const std::string& full_report) {
    for (const std::string* path : {&p.rsa, &p.sequence, &p.differences, &p.log}) {
        if (*path == "/dev/null") continue;
        EXPECT_TRUE(ends_whole(read_file(*path))) << *path;
    }
    const bool all_real = p.rsa != "/dev/null" && p.sequence != "/dev/null" && p.differences != "/dev/null";
    if (all_real) {
        const std::vector<std::string> rsa = read_lines(p.rsa);
        const std::vector<std::string> seq = read_lines(p.sequence);
        const std::vector<std::string> diff = read_lines(p.differences);
        ASSERT_EQ(rsa.size(), seq.size());
        ASSERT_EQ(diff.size(), seq.size());
        for (std::size_t i = 0; i < rsa.size(); ++i) {
            char number[24];
            std::snprintf(number, sizeof number, "%010zu", i + 1);
            ASSERT_EQ(at(rsa[i], 13, 10), number);
            ASSERT_EQ(at(seq[i], 1, 10), number);
            ASSERT_EQ(at(seq[i], 11, 7), at(diff[i], 1, 7));
        }
    }
    const std::string log = read_file(p.log);
    const std::size_t report = log.find(kReportStart);
    if (report != std::string::npos) {
        EXPECT_EQ(log.substr(report), full_report);
    }
}

// Runs `run` in a child process in which the folder `small` is a filesystem
// of `bytes` bytes, seen by the child alone: before it ends, the child copies
// the file `keep` of it to `copy`. Gives the run's result, or -1 when no
// filesystem can be mounted here (no mount namespace for this user).
int32_t run_on_small_filesystem(const std::function<int32_t()>& run, const fs::path& small, std::size_t bytes,
                                const fs::path& keep, const fs::path& copy) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The child never returns into the test: whatever fails ends it.
        try {
            const uid_t uid = getuid();
            const gid_t gid = getgid();
            if (unshare(CLONE_NEWNS) != 0) {
                if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(100);
                write_file("/proc/self/setgroups", "deny");
                write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
                write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
            }
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(100);
            const std::string size = "size=" + std::to_string(bytes);
            if (mount("tmpfs", small.c_str(), "tmpfs", 0, size.c_str()) != 0) _exit(100);
        } catch (...) {
            _exit(100);  // no small filesystem here
        }
        try {
            const int32_t r = run();
            write_file(copy, read_file(keep));
            _exit(r);
        } catch (...) {
            _exit(101);
        }
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

// The same with a file-size limit of `bytes` for every file of the child.
int32_t run_with_file_size_limit(const std::function<int32_t()>& run, std::size_t bytes) {
    const pid_t child = fork();
    if (child < 0) return -2;
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG, like a full disk
        const rlimit lim{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(run());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status);
}

// Each output in turn on a full disk: the run ends with 2 and says which
// file failed; every file ends with a whole line, the RSA, sequence and
// differences files hold the same stays, and the log holds no report, or
// all of it. The full output lives on a small filesystem of its own where
// one can be mounted, the other outputs where they are; elsewhere a
// file-size limit fills it, with the other outputs thrown away.
TEST_F(KorvalRun, EachOutputOnAFullDisk) {
    struct Case {
        const char* name;
        std::string Paths::*member;
        int stays;
        std::size_t bytes;  // room for the full output
    };
    const Case cases[] = {
        {"RSA", &Paths::rsa, 2000, 16384},
        {"sequence numbers", &Paths::sequence, 2000, 16384},
        {"differences", &Paths::differences, 2000, 16384},
        {"log during the run", &Paths::log, 2000, 8192},
        {"log at the report", &Paths::log, 300, 4096},
        {"RSA in the first group", &Paths::rsa, 30, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(paths().rss, joined(busy_file(c.stays)));
        ASSERT_EQ(run(paths()), KORVAL_REJECTED);
        const std::string full_report = report();
        ASSERT_FALSE(full_report.empty());

        const fs::path small = dir_.path() / "small";
        fs::create_directories(small);
        Paths p = paths();
        const std::string full = (small / fs::path(p.*(c.member)).filename()).string();
        p.*(c.member) = full;
        std::string said;
        int32_t r = 0;
        bool small_filesystem = true;
        {
            StderrCapture capture(dir_.path() / "stderr.txt");
            const fs::path copy = dir_.path() / "full-copy";
            r = run_on_small_filesystem([&] { return run(p); }, small, c.bytes, full, copy);
            if (r != -1) {
                // What the parent reads of that output is the copy.
                fs::copy_file(copy, full, fs::copy_options::overwrite_existing);
            } else {
                small_filesystem = false;
                for (std::string Paths::*m : {&Paths::rsa, &Paths::sequence, &Paths::differences, &Paths::log})
                    if (m != c.member) p.*m = "/dev/null";
                r = run_with_file_size_limit([&] { return run(p); }, c.bytes);
            }
            said = capture.text();
        }
        EXPECT_EQ(r, KORVAL_FILE_ERROR);
        const std::string told = "Erreur d'\xE9" "criture dans le fichier " + full + "\n";
        if (c.member == &Paths::log) {
            EXPECT_EQ(said, told);
        } else if (small_filesystem) {
            EXPECT_TRUE(contains(read_file(p.log), told)) << shown(read_file(p.log));
            EXPECT_TRUE(report().empty());
        }
        const std::string bytes = read_file(full);
        EXPECT_LE(bytes.size(), c.bytes);
        EXPECT_GT(bytes.size() + 2048, c.bytes) << "the file was not filled";
        expect_whole_and_in_step(p, full_report);
        if (c.member == &Paths::log) {
            EXPECT_EQ(bytes.find(kReportStart), std::string::npos);
        }
        if (fs::exists(small)) {
            std::error_code ec;
            fs::remove_all(small, ec);
        }
    }
}

// Runs killed by a signal from their parent at points spread over a run:
// whatever the point, every file ends with a whole line, the RSA, sequence
// and differences files hold the same stays, the report is whole or absent.
TEST_F(KorvalRun, RunsKilledAtAnyPoint) {
    write_file(paths().rss, joined(busy_file(20000)));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run(paths()), KORVAL_REJECTED);
    const auto whole_run = std::chrono::steady_clock::now() - start;
    const std::string full_report = report();

    std::mt19937 random(20240101);
    int cut_short = 0;
    for (int k = 0; k < 16; ++k) {
        const int sig = k % 2 == 0 ? SIGTERM : SIGINT;
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
            whole_run * std::uniform_real_distribution<double>(0.0, 0.7)(random));
        SCOPED_TRACE(testing::Message() << "signal " << sig << " after " << delay.count() << " us");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(run(paths()));
        std::this_thread::sleep_for(delay);
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) ++cut_short;
        expect_whole_and_in_step(paths(), full_report);
    }
    // The points fall inside the run but for a slow start of some child; a
    // run that ended first checks nothing.
    EXPECT_GT(cut_short, 4);
}

// --- Outputs that name the input ------------------------------------------------------

TEST_F(KorvalRun, OutputsThatNameTheInputOrEachOther) {
    const std::string input = joined({rum("0000001").text(), rum("0000002").text()});
    const fs::path link = dir_.path() / "link.rss";
    const fs::path hard = dir_.path() / "hard.rss";
    struct Case {
        const char* name;
        std::string Paths::*member;
        std::string path;  // given for that output
        std::string other;  // the path the message names beside it
    };
    const Paths base = paths();
    const std::string spelled = (dir_.path() / "." / "sub" / ".." / "in.rss").string();
    const std::string units = (dir_.path() / "units.txt").string();
    const Case cases[] = {
        {"RSA is the input", &Paths::rsa, base.rss, base.rss},
        {"log is the input spelled otherwise", &Paths::log, spelled, base.rss},
        {"sequence numbers through a symbolic link", &Paths::sequence, link.string(), base.rss},
        {"differences through a hard link", &Paths::differences, hard.string(), base.rss},
        {"RSA is the log", &Paths::rsa, base.log, base.log},
        {"log is the unit file", &Paths::log, units, units},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& out : {base.rsa, base.sequence, base.log, base.differences}) fs::remove(out);
        fs::remove_all(dir_.path() / "sub");
        fs::create_directories(dir_.path() / "sub");
        write_file(base.rss, input);
        write_file(units, std::string(17, ' ') + "U001" + "01\n");
        fs::remove(link);
        fs::remove(hard);
        fs::create_symlink(base.rss, link);
        fs::create_hard_link(base.rss, hard);
        Paths p = paths();
        p.units = units;
        p.*(c.member) = c.path;
        std::string said;
        const int32_t r = run_telling(p, said);
        EXPECT_EQ(r, KORVAL_FILE_ERROR);
        EXPECT_EQ(said, "Le fichier de sortie " + c.path + " est le m\xEAme fichier que " + c.other + "\n");
        EXPECT_EQ(read_file(base.rss), input);
        EXPECT_EQ(read_file(units), std::string(17, ' ') + "U001" + "01\n");
        for (const std::string& out : {base.rsa, base.sequence, base.log, base.differences})
            if (out != c.path && out != c.other) {
                EXPECT_FALSE(fs::exists(out)) << out;
            }
    }
}

TEST_F(KorvalRun, NullDeviceMayTakeSeveralOutputs) {
    write_file(paths().rss, joined({rum("0000001").text()}));
    Paths p = paths();
    p.rsa = p.sequence = p.differences = "/dev/null";
    EXPECT_EQ(run(p), KORVAL_DONE) << shown(log());
    EXPECT_TRUE(contains(report(), "     1  RSA  \xE9" "crits  dans  le  fichier : /dev/null"));
}

// A run reading a pipe writes what it holds before it waits for more input:
// a host watching the RSA file sees the stays its writer has ended.
TEST_F(KorvalRun, StaysReadFromAPipeReachTheFilesWhileTheRunWaits) {
    Paths p = paths();
    p.rss = (dir_.path() / "in.fifo").string();
    ASSERT_EQ(mkfifo(p.rss.c_str(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(run(p));
    const int fd = open(p.rss.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Three stays: the third stays open until a record of another stay, or
    // the end, shows that it ended.
    const std::string first = joined({rum("0000001").text(), rum("0000002").text(), rum("0000003").text()});
    ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::vector<std::string> seen;
    for (int i = 0; i < 100 && seen.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = rsa();
    }
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(sequence().size(), 2u);
    close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), KORVAL_DONE) << shown(log());
    EXPECT_EQ(rsa().size(), 3u);
}

}  // namespace
