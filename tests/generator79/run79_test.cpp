// Runs of the version 7.9 generator on files the tests write, grouped with
// the version 8.9 demo tables: the transcoding before the run, the four
// record forms and the line limits, the engine's "09" and "59", the merging
// of units, the RSA record of version 7.9, the differences and the report.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "generator/built_in_engine.h"
#include "generator79/engine79.h"
#include "generator79/records79.h"
#include "generator79/run79.h"
#include "tests/support/demo89_stays.h"
#include "tests/support/record_text.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::at;
namespace fs = std::filesystem;
using korvalquenta79::Paths79;
using testsupport::demo89_rum_text;
using testsupport::read_file;
using testsupport::read_lines;
using nlohmann::json;


// Grouping prefixes: 12 characters ("107", "108": version, category, GHM
// number, two-digit return code, form) or 15 ("109", "110").
std::string p12(const std::string& form, const std::string& cmd_ghm3 = "06C09", const std::string& rc = "00") {
    return "89" + cmd_ghm3 + rc + form;
}
std::string p15(const std::string& form, const std::string& ghm6 = "06C09W", const std::string& rc = "000") {
    return "89" + ghm6 + " " + form + rc;
}

// An act list of one act.
json one_act(const char* code) { return json::array({json::array({code, "01"})}); }

// A RUM text of format "008" (or "007" with CdAM acts) of RSS `rss`.
std::string rum(const std::string& rss, json fields = json::object()) { return demo89_rum_text(fields, rss); }
// The demo's appendectomy (06C09W, GHS 2001), coded in CCAM or CdAM.
std::string appendectomy(const std::string& rss) { return rum(rss, {{"acts", one_act("HHFA0160")}}); }
std::string appendectomy_cdam(const std::string& rss) {
    return rum(rss, {{"version", "007"}, {"acts", one_act("H061")}});
}

class Run79 : public testing::Test {
protected:
    void SetUp() override {
        // transcod.err goes to the current directory: the test's own.
        before_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(before_); }

    std::string path(const std::string& name) const { return dir_.file(name).string(); }
    Paths79 paths(const std::string& tables = std::string(VQ_BUILD_DIR) + "/data/demo89/tables") const {
        return Paths79{.rss = path("in.rss"),
                       .rsa = path("out.rsa"),
                       .table_dir = tables,
                       .sequence = path("out.seq"),
                       .log = path("out.log"),
                       .differences = path("out.diff")};
    }
    // Runs on the lines given, each ended by "\n"; what the run said on the
    // standard output stream goes to `said`.
    std::int32_t run(const std::vector<std::string>& lines, const Paths79& p) {
        std::string bytes;
        for (const std::string& l : lines) bytes += l + "\n";
        testsupport::write_file(p.rss, bytes);
        return run_file(p);
    }
    std::int32_t run(const std::vector<std::string>& lines) { return run(lines, paths()); }
    std::int32_t run_file(const Paths79& p) {
        testing::internal::CaptureStdout();
        korval::BuiltInEngine port(korvalquenta79::built_in_engine(), korvalquenta79::built_in_engine_variables());
        const std::int32_t r = korvalquenta79::run_korval79(p, port);
        said = testing::internal::GetCapturedStdout();
        return r;
    }
    std::vector<std::string> rsa() const { return read_lines(dir_.file("out.rsa")); }
    std::string log() const { return read_file(dir_.file("out.log")); }

    testsupport::TempDir dir_;
    fs::path before_;
    std::string said;
};

// What follows the transcoding's report in the log of a file with `concerned`
// lines of forms 108 or 110 and `acts` acts in them, none replaced.
std::string transcoding_report(int concerned, int acts) {
    std::string r =
        "-----------------------------------------------------------\n"
        "\n\n R\xE9sultat du transcodage CCAM V0 - CCAM V0bis\n"
        "\n\nLe transcodage est r\xE9" "alis\xE9 sur tous les fichiers. \n"
        "Il n'est effectif que sur les fichiers de RUMs utilsant des actes CCAM V0\n"
        "Nombre d'enregistrements concern\xE9s (RUM format 108 ou 110): " + std::to_string(concerned) + "\n";
    if (concerned != 0)
        r += "Nb d'actes trait\xE9s :" + std::to_string(acts) + "\nNb d'actes transcod\xE9s :0\nNb d'actes supprim\xE9s :0\n";
    return r;
}

TEST(Records79, FormsCodesAndCounters) {
    const std::string ccam = appendectomy("0000001");
    const std::string cdam = appendectomy_cdam("0000001");
    struct Case {
        const char* name;
        std::string line;
        std::int16_t code;
        std::string text;      // after the prefix is taken off
        std::string grouping;  // the read grouping
        int ccam_grouped, cdam_grouped;
    } cases[] = {
        {"107", p12("107", "06C09", "05") + cdam, 7, cdam, "8906C09  10705 ", 0, 1},
        {"108 re-laid out", p12("108", "06C09", "05") + ccam, 8, ccam, "8906C09  10805 ", 1, 0},
        {"109", p15("109") + cdam, 7, cdam, p15("109"), 0, 1},
        {"110", p15("110") + ccam, 8, ccam, p15("110"), 1, 0},
        {"108 one character long", p12("108") + ccam + " ", 59, ccam + " ", "8906C09  10800 ", 0, 0},
        {"110 with the length of a 12-character prefix", p12("110") + ccam, 59, ccam.substr(3),
         p12("110") + ccam.substr(0, 3), 0, 0},
        {"108 ending before its counts", p12("108") + ccam.substr(0, 40), 59, ccam.substr(0, 40), "8906C09  10800 ",
         0, 0},
        {"110 cut inside its prefix", p15("110").substr(0, 13), 59, "", p15("110").substr(0, 13) + "  ", 0, 0},
        {"a line ending inside its form", "12345678910", 0, "12345678910", std::string(15, ' '), 0, 0},
        {"ungrouped 008", ccam, 0, ccam, std::string(15, ' '), 0, 0},
        {"a current form", p15("111") + ccam, 0, p15("111") + ccam, std::string(15, ' '), 0, 0},
    };
    for (const Case& c : cases) {
        korval::StayRum r;
        r.text = c.line;
        korval::Counters counters;
        EXPECT_EQ(korvalquenta79::classify(r, counters), c.code) << c.name;
        EXPECT_EQ(r.text, c.text) << c.name;
        EXPECT_EQ(r.read_grouping, c.grouping) << c.name;
        EXPECT_EQ(counters.ccam_grouped, c.ccam_grouped) << c.name;
        EXPECT_EQ(counters.cdam_grouped, c.cdam_grouped) << c.name;
        EXPECT_EQ(counters.ccam_ungrouped + counters.cdam_ungrouped, 0) << c.name;

        // The same where the line lies, as the run reads it.
        korval::LineForm form;
        korval::Counters line_counters;
        EXPECT_EQ(korvalquenta79::classify_line(c.line, form, line_counters), c.code) << c.name;
        EXPECT_EQ(c.line.substr(form.prefix), c.text) << c.name;
        EXPECT_EQ(std::string(form.read_grouping.data(), form.read_grouping.size()), c.grouping) << c.name;
        EXPECT_EQ(line_counters.ccam_grouped, c.ccam_grouped) << c.name;
        EXPECT_EQ(line_counters.cdam_grouped, c.cdam_grouped) << c.name;
    }
}

TEST(Records79, AcceptanceOnTheVersion89Formats) {
    const std::string ccam = appendectomy("0000001");
    EXPECT_TRUE(korvalquenta79::is_acceptable(ccam));
    EXPECT_TRUE(korvalquenta79::is_acceptable(appendectomy_cdam("0000001")));
    EXPECT_TRUE(korvalquenta79::is_acceptable(ccam.substr(0, 80)));
    EXPECT_FALSE(korvalquenta79::is_acceptable(ccam.substr(0, 79)));
    std::string v011 = ccam;
    v011.replace(9, 3, "011");
    EXPECT_FALSE(korvalquenta79::is_acceptable(v011));
}

// Three stays of forms 108, 110 and 107: the RSA fields of version 7.9, the
// hidden number with the sequence numbers 1, 2, 3, the differences file and
// the report byte for byte.
TEST_F(Run79, ThreeStaysOfThreeForms) {
    ASSERT_EQ(run({p12("108", "06C09", "00") + appendectomy("0000001"),
                   p15("110", "06C09V", "000") + appendectomy("0000002"),
                   p12("107", "06C10", "00") + appendectomy_cdam("0000003")}),
              0);
    const std::vector<std::string> records = rsa();
    ASSERT_EQ(records.size(), 3u);
    for (const std::string& r : records) {
        EXPECT_EQ(at(r, 1, 9), "750100042");
        EXPECT_EQ(at(r, 13, 22), "XXXXXXXXXX");
        EXPECT_EQ(at(r, 26, 28), "793");
        EXPECT_EQ(at(r, 40, 50), "8906C09W000");
        EXPECT_EQ(at(r, 51, 52), "01");
        EXPECT_EQ(at(r, 71, 73), "002");  // the length of stay, always written
        EXPECT_EQ(at(r, 88, 91), "2001");
        EXPECT_EQ(at(r, 108, 113), "K358  ");
        EXPECT_EQ(at(r, 120, 121), "00");
        EXPECT_EQ(at(r, 122, 123), "01");
    }
    EXPECT_EQ(at(records[0], 10, 12), "210");
    EXPECT_EQ(at(records[0], 23, 39), "10879389" "06C0900  ");
    EXPECT_EQ(at(records[1], 23, 39), "11079389" "06C09V000");
    EXPECT_EQ(at(records[2], 10, 12), "209");
    EXPECT_EQ(at(records[2], 23, 39), "10779389" "06C1000  ");
    // The acts as the engine lists them: code and count, lgacte + 2 characters.
    EXPECT_EQ(records[0].substr(123), "HHFA016001");
    EXPECT_EQ(records[2].substr(123), "H06101");
    EXPECT_EQ(read_file(dir_.file("out.seq")),
              "000000000100000010000000001\n000000000200000020000000002\n000000000300000030000000003\n");
    // 108 and 107 cannot be compared; 110 is, and differs in its GHM.
    EXPECT_EQ(read_file(dir_.file("out.diff")),
              "===================================================N\xB0 de RSS : 0000001 : \n"
              "Impossible de comparer les CMD et GHM, version de groupage different\n"
              "000000206C09V00006C09W000\n"
              "===================================================N\xB0 de RSS : 0000003 : \n"
              "Impossible de comparer les CMD et GHM, version de groupage different\n");
    const std::string report = log().substr(transcoding_report(2, 2).size());
    EXPECT_EQ(log().substr(0, transcoding_report(2, 2).size()), transcoding_report(2, 2));
    const std::string date_free = report.substr(report.find('\n') + 1);
    EXPECT_EQ(report.substr(0, report.find('\n') + 1),
              "FINESS n\xB0 750100042      Rapport d'ex\xE9" "cution de KORVAL  Version 793 \n");
    EXPECT_EQ(date_free,
              "\n"
              "     3 Enregistrements lus dans le fichier : " + path("in.rss") + " \n"
              "     1 Enregistrements au format CDAM group\xE9 \n"
              "     2 Enregistrements au format CCAM group\xE9 \n"
              "     3  RSA  \xE9" "crits  dans  le  fichier : " + path("out.rsa") + " (V. Classif : 89)\n"
              "\n"
              "                   Analyse de la conformit\xE9 du groupage\n"
              "\n"
              "          0 RUM (  0.00%) pour      0 s\xE9jours group\xE9s \xE0 l'identique\n"
              "dont      0 RUM (  0.00%) pour      0 s\xE9jours en CM 90\n\n"
              "\n\tDiff\xE9rence entre groupage lu et groupage calcul\xE9 par KORVAL\n"
              "\t-----------------------------------------------------------\n"
              "\tVotre groupeur         KORVAL                Nombre de RSA\n"
              "\t-----------------------------------------------------------\n"
              "\t GHM xxx            GHM yyy diff\xE9rent               1\n"
              "\t GHM xxx            CM 90                           0\n"
              "\t  CM 90             GHM xxx                         0\n"
              "\t  CM 90             CM 90, groupe diff\xE9rent         0\n"
              "\t  CM 90             CM 90, groupe identique       \n"
              "\t                    code retour diff\xE9rent           0\n"
              "\t-----------------------------------------------------------\n");
}

// The run has no unit file and makes no unit look-up: the RUM texts reach the
// engine unchanged, the postal code at 53-57 whole (where a version-9 text
// holds its unit type), and the RSA shows its geographic code.
TEST_F(Run79, ThePostalCodeReachesTheEngineWhole) {
    struct Case {
        const char* postal;
        const char* geo;  // positions 74-78 with the demo tables
    } cases[] = {{"13008", "13108"}, {"2A004", "2A004"}, {"     ", "99999"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.postal);
        ASSERT_EQ(run({p15("110") + rum("0000001", {{"acts", one_act("HHFA0160")}, {"postal", c.postal}})}), 0)
            << log();
        const std::vector<std::string> records = rsa();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(at(records[0], 74, 78), c.geo);
    }
}

// The first line must be of a grouped form; a later ungrouped line is taken
// as a record, in no counter.
TEST_F(Run79, FirstLineOfAGroupedFormOnly) {
    EXPECT_EQ(run({appendectomy("0000001")}), 4);
    EXPECT_EQ(log(), transcoding_report(1, 1) + "Format de fichier non accept\xE9\n");

    ASSERT_EQ(run({p15("110") + appendectomy("0000001"), appendectomy("0000002")}), 0);
    ASSERT_EQ(rsa().size(), 2u);
    EXPECT_EQ(at(rsa()[1], 23, 39), "   793" + std::string(11, ' '));
    EXPECT_NE(log().find("     1 Enregistrements au format CCAM group\xE9 \n"), std::string::npos);
}

TEST_F(Run79, LineLimits) {
    // A first line of 2,000 characters, its line end included.
    EXPECT_EQ(run({p15("110") + std::string(1984, ' ')}), 4);
    EXPECT_NE(log().find("\nFichier au format incorrect\nEnregistrement sans CR+LF pour un fichier DOS\n"),
              std::string::npos);
    EXPECT_EQ(run({p15("110") + std::string(1983, ' ')}), 7);  // 1,999: taken, then rejected (code 59)
    // A later line of 1,999 characters comes in two pieces, two records.
    EXPECT_EQ(run({p15("110") + appendectomy("0000001"), std::string(1999, 'x')}), 7);
    EXPECT_NE(log().find("     3 Enregistrements lus"), std::string::npos);
}

// A record of wrong length is a stay of its own, written off with the stay
// line 209 and its tabs; so is a stay the engine refuses by its format
// ("59"): an ungrouped line, taken as a record, of wrong length.
TEST_F(Run79, StayRefusedByItsFormat) {
    const std::string line209 =
        "         209XXXXXXXXXX Enregistrement no 2 du fichier d'entr\xE9" "e :\t\t\t\t\t\t\t"
        "   Format de RUM non conforme : RSS de 1 RUMs en erreur\n";
    const std::string good = p15("110") + appendectomy("0000001");
    for (const std::string& bad : {p15("110") + appendectomy("0000002") + "  ", appendectomy("0000002") + "  "}) {
        ASSERT_EQ(run({good, bad}), 7);
        EXPECT_NE(log().find(line209), std::string::npos) << log();
        EXPECT_EQ(rsa().size(), 1u);
    }
}

// Records 5, 6 and 7 form one stay whose first two RUMs share a unit (the
// demo's stay of units 1001, 1001, 2002): the engine merges them into two
// RUMs; the sequence line names record 5, the RSA counts three records and
// takes its exit from record 7.
TEST_F(Run79, MergedUnitsKeepTheStaysRecords) {
    const testsupport::DemoStay89 merged = testsupport::demo89_stays().at(113);
    ASSERT_EQ(merged.texts.size(), 3u);
    ASSERT_EQ(merged.rum_count, 2);
    std::vector<std::string> lines;
    for (int i = 1; i <= 4; ++i) lines.push_back(p15("110") + appendectomy("000000" + std::to_string(i)));
    for (const std::string& t : merged.texts) lines.push_back(p15("110", merged.ghm) + t);
    ASSERT_EQ(run(lines), 0) << log();
    ASSERT_EQ(rsa().size(), 5u);
    const std::string r = rsa()[4];
    EXPECT_EQ(at(r, 42, 47), merged.ghm);
    EXPECT_EQ(at(r, 51, 52), "03");
    const std::string& last = merged.texts[2];
    EXPECT_EQ(at(r, 62, 67), last.substr(44, 6));  // month and year of exit of record 7
    EXPECT_EQ(at(r, 68, 69), last.substr(50, 2));  // its mode of exit and destination
    EXPECT_EQ(read_lines(dir_.file("out.seq"))[4], "0000000005" + last.substr(12, 7) + "0000000005");
}

// The engine's two-digit return code is written after a "0".
TEST_F(Run79, ReturnCodeOfTwoDigits) {
    // A newborn without a weight: 90Z00Z with code 25.
    ASSERT_EQ(run({p15("110") + rum("0000001", {{"birth", "01012024"}, {"dp", "Z380"}, {"weight", "    "}})}), 7);
    ASSERT_EQ(rsa().size(), 1u);
    EXPECT_EQ(at(rsa()[0], 42, 50), "90Z00Z025");
    // CMD 90: no diagnosis, no act, nothing after the fixed part.
    EXPECT_EQ(rsa()[0].size(), 123u);
    EXPECT_EQ(at(rsa()[0], 108, 123), std::string(12, ' ') + "0000");
}

TEST_F(Run79, MissingTablesAndTablesThatCannotOpen) {
    const fs::path demo = fs::path(VQ_BUILD_DIR) / "data/demo89/tables";
    for (const char* missing : {"arbredec.tab", "ccamcara.tab"}) {
        const fs::path tables = dir_.path() / (std::string("tables-") + missing);
        fs::create_directories(tables);
        for (const auto& e : fs::directory_iterator(demo))
            if (e.path().filename() != missing) fs::copy_file(e.path(), tables / e.path().filename());
        const std::int32_t r = run({p15("110") + appendectomy("0000001")}, paths(tables.string()));
        EXPECT_EQ(r, 2) << missing;
        if (std::string(missing) == "arbredec.tab") {
            // Checked at the start: said on the standard output stream.
            EXPECT_EQ(said, "La table " + tables.string() + "/arbredec.tab n'a pas \xE9t\xE9 trouv\xE9" "e\n");
            EXPECT_EQ(log().find("La table"), std::string::npos);
        } else {
            // The engine's "09".
            EXPECT_EQ(said, "");
            EXPECT_NE(log().find("Probleme d'ouverture des tables\n"), std::string::npos);
        }
    }
}

// The run reads the transcoded copy; a transcoding that fails ends the run
// with 2 and the input message, whatever an older copy holds.
TEST_F(Run79, ReadsTheCopyAndNeverAnOldOne) {
    const std::string line = p15("110") + rum("0000001", {{"acts", one_act("AAMP0010")}});
    run({line});
    EXPECT_NE(read_file(path("in.rss.recod")).find("AZMP0020"), std::string::npos);
    EXPECT_NE(read_file(path("in.rss")).find("AAMP0010"), std::string::npos);  // the input stays as it was
    ASSERT_EQ(rsa().size(), 1u);

    // An old copy of good stays, and a transcoding that cannot create its
    // error file: nothing is grouped.
    testsupport::write_file(path("in.rss.recod"), p15("110") + appendectomy("0000009") + "\n");
    fs::remove(dir_.file("transcod.err"));
    fs::create_directory(dir_.file("transcod.err"));
    fs::remove(dir_.file("out.rsa"));
    EXPECT_EQ(run({p15("110") + appendectomy("0000001")}), 2);
    EXPECT_EQ(said, "Pb d'ouverture fichier d'entr\xE9" "e : transcod.err\n");
    EXPECT_EQ(log(), "Erreur ouverture fichier en entree " + path("in.rss") + "\n");
    EXPECT_FALSE(fs::exists(dir_.file("out.rsa")));
    EXPECT_EQ(read_file(path("in.rss.recod")), "");  // nothing of the old copy is left
}

// A copy written over a longer, older one keeps nothing of it.
TEST_F(Run79, ACopyOverALongerOneHoldsOnlyTheNewLines) {
    std::string old_copy;
    for (int i = 0; i < 50; ++i) old_copy += p15("110") + appendectomy(std::to_string(1000000 + i)) + "\n";
    testsupport::write_file(path("in.rss.recod"), old_copy);
    const std::string line = p15("110") + rum("0000001", {{"acts", one_act("AAMP0010")}});
    ASSERT_EQ(run({line}), 0) << log();
    std::string want = line;
    want.replace(want.find("AAMP001"), 7, "AZMP002");
    EXPECT_EQ(read_file(path("in.rss.recod")), want + "\n");
    EXPECT_EQ(rsa().size(), 1u);
}

// Runs `run` in a child process whose files cannot grow beyond `bytes` (a
// write past that fails, as on a full disk) and gives its result.
std::int32_t run_with_file_size_limit(const std::function<std::int32_t()>& run, std::size_t bytes) {
    const pid_t child = fork();
    if (child < 0) return -2;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
        const rlimit lim{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(run());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status);
}

// A write to the copy that fails halfway, in the copy's only write (a file
// smaller than the transcoder's block), in a later block, or in the write
// that ends the copy: the run ends with 2 and the input message, grouping
// neither the partial copy nor the older copy it replaced, and the copy holds
// only what was written of it.
TEST_F(Run79, FailedWriteToTheCopy) {
    // The limit as a share of the input: half of it, or all but its last few
    // bytes, which the copy's last write at the end holds.
    struct Case {
        const char* name;
        int lines;
        bool all_but_the_end;
    } cases[] = {{"in the last write", 300, false},
                 {"after a whole block", 15000, false},
                 {"in the write at the end", 300, true},
                 {"in the write at the end after whole blocks", 15000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        for (int i = 0; i < c.lines; ++i) bytes += p15("110") + appendectomy(std::to_string(1000000 + i)) + "\n";
        testsupport::write_file(path("in.rss"), bytes);
        // An older copy longer than this one: the failed copy keeps nothing of it.
        std::string old_copy;
        while (old_copy.size() <= bytes.size()) old_copy += p15("110") + appendectomy("0000009") + "\n";
        testsupport::write_file(path("in.rss.recod"), old_copy);
        fs::remove(dir_.file("out.rsa"));
        const Paths79 p = paths();
        const std::int32_t r = run_with_file_size_limit(
            [&p] {
                korval::BuiltInEngine port(korvalquenta79::built_in_engine(),
                                           korvalquenta79::built_in_engine_variables());
                return korvalquenta79::run_korval79(p, port);
            },
            c.all_but_the_end ? bytes.size() - 7 : bytes.size() / 2);
        EXPECT_EQ(r, 2);
        const std::string copy = read_file(dir_.file("in.rss.recod"));
        EXPECT_GT(copy.size(), 0u);
        EXPECT_LT(copy.size(), bytes.size()) << "the copy was written whole";
        EXPECT_TRUE(copy == bytes.substr(0, copy.size())) << "the copy is not the first " << copy.size()
                                                          << " bytes of the transcoded input";
        const std::string told = "Erreur ouverture fichier en entree " + path("in.rss") + "\n";
        ASSERT_GE(log().size(), told.size());
        EXPECT_EQ(log().substr(log().size() - told.size()), told);
        EXPECT_EQ(log().find("Le transcodage est r"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir_.file("out.rsa")));
    }
}

TEST_F(Run79, MissingInputAndACopyOverAnOutput) {
    Paths79 p = paths();
    EXPECT_EQ(run_file(p), 2);
    EXPECT_EQ(log(), "Pb d'ouverture fichier d'entr\xE9" "e : " + p.rss + "\n" +
                         "Erreur ouverture fichier en entree " + p.rss + "\n");
    // The copy's name given as the RSA file: refused before it is written.
    p.rsa = p.rss + ".recod";
    testsupport::write_file(p.rsa, "an RSA file of an earlier run\n");
    EXPECT_EQ(run({p15("110") + appendectomy("0000001")}, p), 2);
    EXPECT_EQ(read_file(p.rsa), "an RSA file of an earlier run\n");
}

}  // namespace

namespace {

// A stay the engine stops before it publishes its records (RUMs of two
// format versions), after a stay of other fields: its RSA shows its own
// records, not those the engine kept of the stay before.
TEST_F(Run79, FailedStayShowsItsOwnRecords) {
    const std::string first = p15("110") + rum("0000001", {{"acts", one_act("HHFA0160")}, {"sex", "2"}});
    const std::string mixed1 = p15("110") + rum("0000002", {{"exit", "09012024"}, {"exit_mode", "7"}});
    const std::string mixed2 = p15("109") + rum("0000002", {{"version", "007"}, {"entry", "09012024"},
                                                            {"exit", "12012024"}, {"exit_mode", "9"}});
    ASSERT_EQ(run({first, mixed1, mixed2}), 7);
    ASSERT_EQ(rsa().size(), 2u);
    const std::string r = rsa()[1];
    EXPECT_EQ(at(r, 42, 43), "90");
    EXPECT_EQ(at(r, 51, 52), "02");
    EXPECT_EQ(at(r, 59, 59), "1");        // the sex of its first record, not the earlier stay's 2
    EXPECT_EQ(at(r, 62, 68), "0120249");  // exit of its last record
}

// Files no generator should see: an empty one, bytes of every value, lines
// of every length; each ends with a result of the entry and whole records.
TEST_F(Run79, HostileFiles) {
    EXPECT_EQ(run(std::vector<std::string>{}), 4);
    EXPECT_NE(log().find("Format de fichier non accept\xE9\n"), std::string::npos);

    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const std::string good = p15("110") + appendectomy("0000001");
    for (int file = 0; file < 20; ++file) {
        std::vector<std::string> lines{good};
        for (int i = 0; i < 40; ++i) {
            std::string line = (next() % 2 == 0) ? p15(next() % 2 ? "110" : "108") + appendectomy("000000" + std::to_string(i % 10))
                                                 : std::string();
            const std::size_t length = next() % 2200;
            if (line.empty()) {
                for (std::size_t k = 0; k < length; ++k) line += static_cast<char>(next() % 256);
            } else {
                for (int k = 0; k < 4; ++k) line[next() % line.size()] = static_cast<char>(next() % 256);
                line.resize(std::min(line.size(), length + 12));
            }
            std::replace(line.begin(), line.end(), '\n', ' ');
            lines.push_back(line);
        }
        const std::int32_t r = run(lines);
        EXPECT_TRUE(r == 0 || r == 6 || r == 7) << r;
        for (const std::string& record : rsa()) EXPECT_GE(record.size(), 123u);
    }
}

// A copy that cannot be created (its name is a folder): the transcoding's
// message, then the input's, and 2.
TEST_F(Run79, CopyThatCannotBeCreated) {
    fs::create_directory(dir_.file("in.rss.recod"));
    EXPECT_EQ(run({p15("110") + appendectomy("0000001")}), 2);
    EXPECT_EQ(log(), "Pb d'ouverture fichier de sortie : " + path("in.rss.recod") + "\n" +
                         "Erreur ouverture fichier en entree " + path("in.rss") + "\n");
}

}  // namespace
