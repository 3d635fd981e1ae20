// The log lines of a run, byte for byte in Windows-1252: the error lines 209
// and 211, the execution report with and without grouped records, and the
// small formatter behind them.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "generator/report.h"
#include "generator/texts.h"

namespace {

using korval::Counters;
using korval::FormatArg;
using korval::ReportFacts;

// Windows-1252 text shown as UTF-8, for readable failures (the bytes the
// tests compare are in the range where both agree with Latin-1).
std::string shown(const std::string& bytes) {
    // Bytes below 0x80 are copied and the others become two UTF-8 bytes. 0xE9 gives 0xC0 | 3 =
    // 0xC3 and 0x80 | 0x29 = 0xA9, which is how UTF-8 writes e acute.
    std::string out;
    for (const char ch : bytes) {
        // Where char is signed, 0xE9 would be negative: it would pass the test below as ASCII, and
        // the shift would spread its sign bit.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Each argument is evaluated once, into a local string, although it is used twice. The do-while
// makes the macro a single statement, so it can stand in an unbraced if. A failure prints both
// texts in readable form beside the raw bytes.
#define EXPECT_BYTES(got, want)                                                            \
    do {                                                                                   \
        const std::string got_ = (got);                                                    \
        const std::string want_ = (want);                                                  \
        EXPECT_EQ(got_, want_) << "got:\n" << shown(got_) << "\nwant:\n" << shown(want_); \
    } while (0)

// Ten characters, the width of the RSA number whose place at positions 13-22 it takes in the error
// lines.
const std::string kHidden = "XXXXXXXXXX";

TEST(ErrorLine209, HidesTheRsaNumberAndEndsTheLine) {
    struct Case {
        std::int32_t record;
        std::string_view text;
        std::string want;
    };
    // The literals break after \xE9 because a hexadecimal escape takes in every hex digit that
    // follows, and the next letter, e, is one. The record numbers have one, two and ten digits and
    // are written without padding, so the text after them moves.
    const Case cases[] = {
        {12, korval::texts::kWrongVersionOrLength,
         "         209" + kHidden +
             " Enregistrement N\xB0 12 du fichier d'entr\xE9" "e : RSS RUM version incorrecte ou "
             "longueur incorrecte \n"},
        {26, korval::texts::kTooManyRums,
         "         209" + kHidden +
             " Enregistrement N\xB0 26 du fichier d'entr\xE9" "e : Nb de RUMs sup\xE9rieur \xE0 25 \n"},
        {1, korval::texts::kNoStorage,
         "         209" + kHidden +
             " Enregistrement N\xB0 1 du fichier d'entr\xE9" "e : Erreur VQM001 : Pb d'allocation "
             "m\xE9moire \n"},
        {1234567890, korval::texts::kWrongVersionOrLength,
         "         209" + kHidden +
             " Enregistrement N\xB0 1234567890 du fichier d'entr\xE9" "e : RSS RUM version incorrecte "
             "ou longueur incorrecte \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "record " << c.record);
        const std::string line = korval::error_line_209(c.record, c.text);
        EXPECT_BYTES(line, c.want);
        // Laid out like the head of an RSA record.
        EXPECT_EQ(line.substr(0, 9), std::string(9, ' '));
        // The three characters at positions 10-12 are where an RSA record carries its format, 211
        // or 212, so the number tells an error line by its place.
        EXPECT_EQ(line.substr(9, 3), "209");
        EXPECT_EQ(line.substr(12, 10), kHidden);
    }
}

TEST(ErrorLine211, CountsTheStaysRums) {
    const std::string want = "         211" + kHidden +
                             " Enregistrement no 3 du fichier d'entr\xE9" "e :" + std::string(23, ' ') +
                             "Format de RUM non conforme : RSS de 2 RUMs en erreur\n";
    // The first argument is the record number, the second the number of RUMs in the stay; both are
    // integers, and the different values 3 and 2 would show a swap.
    EXPECT_BYTES(korval::error_line_211(3, 2), want);
    // Only the head is compared, which is enough to see that a four-digit record number is written
    // whole.
    const std::string head = "         211" + kHidden + " Enregistrement no 1000 du";
    EXPECT_BYTES(korval::error_line_211(1000, 25).substr(0, head.size()), head);
}

TEST(FormatText, Conversions) {
    struct Case {
        const char* name;
        std::string_view pattern;
        // An initializer_list only refers to its values. They live as long as the array of cases
        // below, and copying a Case would not copy them.
        std::initializer_list<FormatArg> args;
        std::string want;
    };
    // Must be declared before the cases, because one of them holds a view into it and another long
    // string built from it.
    const std::string long_path(5000, 'p');
    // A width pads on the left and does not cut: 12345 in a width of 2 stays whole. For text,
    // "%7.7s" does both, cutting nine characters to seven and padding two to seven. Unlike printf,
    // a missing argument or one of the wrong kind writes nothing. Text put in for %s is not
    // searched for conversions again.
    const Case cases[] = {
        {"width", "%6ld|", {std::int64_t{42}}, "    42|"},
        {"wider than width", "%2d|", {std::int64_t{12345}}, "12345|"},
        {"negative", "%6d|", {std::int64_t{-7}}, "    -7|"},
        {"no width", "%d", {std::int64_t{0}}, "0"},
        {"fixed", "%6.2f", {100.0}, "100.00"},
        {"fixed rounds", "%6.2f", {200.0 / 3.0}, " 66.67"},
        {"fixed default precision", "%f", {0.5}, "0.500000"},
        {"percent sign", "%6.2f%%", {20.0}, " 20.00%"},
        {"text", "[%s]", {std::string_view("abc")}, "[abc]"},
        {"text with a percent sign is copied", "%s", {std::string_view("a%sb%d")}, "a%sb%d"},
        {"text cut by precision", "%7.7s", {std::string_view("123456789")}, "1234567"},
        {"text padded by width", "%7.7s", {std::string_view("12")}, "     12"},
        {"long text is whole", "%s!", {std::string_view(long_path)}, long_path + "!"},
        {"missing argument writes nothing", "a%sb", {}, "ab"},
        {"wrong kind writes nothing", "a%db", {std::string_view("x")}, "ab"},
        {"pattern without conversion", "plain\n", {}, "plain\n"},
        {"trailing percent", "x%", {}, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(korval::format_text(c.pattern, c.args), c.want);
    }
}

TEST(FormatText, IgnoresTheHostsLocale) {
    // Hosts name the same locale in different ways; any of them with a decimal comma will do.
    const char* names[] = {"fr_FR.UTF-8", "fr_FR.utf8", "de_DE.UTF-8", "de_DE.utf8"};
    const char* set = nullptr;
    // A successful call both finds the locale and makes it current, and the loop stops there. If
    // none is installed the process keeps its locale, so the skip below has nothing to restore.
    for (const char* n : names)
        if ((set = std::setlocale(LC_NUMERIC, n)) != nullptr) break;
    if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string got = korval::format_text("%6.2f", {12.5});
    // Restored before the check, so that later tests in this process do not run with the decimal
    // comma. A formatter that followed the locale would have given " 12,50".
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(got, " 12.50");
}

ReportFacts facts() {
    // The texts that do not come from the counters. Tests take a copy and change single members.
    return ReportFacts{.finess = "123456789",
                       .version = "991",
                       .rss_path = "in.rss",
                       .rsa_path = "out.rsa",
                       .classif_version = "11"};
}

// The literal is split before "cution" because c is a hex digit and would be taken into the
// escape. The two line ends leave an empty line after the title.
const std::string kHead = "FINESS n\xB0 123456789      Rapport d'ex\xE9" "cution de KORVAL  Version 991 \n\n";

// Three ungrouped CCAM records forming two stays, both grouped outside major
// category 90.
TEST(Report, WithoutGroupedRecords) {
    // With no grouped records the report closes with the two counts of stays instead of the
    // comparison with the grouping read. An ungrouped stay is counted by write_stay in
    // ghm_different, or in ghm_to_cm90 when it lands in category 90, and these supply the two
    // numbers, 2 and 0.
    Counters c;
    c.records_read = 3;
    c.ccam_ungrouped = 3;
    c.rsa_written = 2;
    c.ghm_different = 2;
    // The rejected and CdAM counters are 0 and have no line, while the dialysis count is written
    // even when it is 0.
    const std::string want =
        kHead +
        "     3 Enregistrements lus dans le fichier : in.rss \n"
        "     3 Enregistrements au format CCAM non group\xE9 \n"
        "     2  RSA  \xE9" "crits  dans  le  fichier : out.rsa (V. Classif : 11)\n"
        "\n"
        "     0 actes de dialyse pr\xE9sents dans le fichier\n"
        "Fichier d'entr\xE9" "e in.rss : RSS non group\xE9s\n\n"
        "Nombre de s\xE9jours group\xE9s sans erreur :      2\n"
        "Nombre de s\xE9jours en erreur           :      0\n\n";
    EXPECT_BYTES(korval::report_text(facts(), c), want);
}

// The same with a fourth record of another version, rejected, and counters
// of every form.
TEST(Report, RejectedAndEveryFormCounter) {
    // The form and rejection counters add up to 6, not to the 9 records read: the report prints
    // each number as it is given and does not reconcile them.
    Counters c;
    c.records_read = 9;
    c.rejected = 1;
    c.ccam_ungrouped = 3;
    c.cdam_ungrouped = 2;
    c.rsa_written = 3;
    c.dialysis_total = 14;
    c.ghm_different = 2;
    c.ghm_to_cm90 = 1;
    ReportFacts f = facts();
    // An empty version leaves nothing between the colon and the bracket, and the rest of the line
    // stays.
    f.classif_version = "";
    const std::string want =
        kHead +
        "     9 Enregistrements lus dans le fichier : in.rss \n"
        "     1 Enregistrements rejet\xE9s - Format Non Conforme - \n"
        "     3 Enregistrements au format CCAM non group\xE9 \n"
        "     2 Enregistrements au format CDAM non group\xE9 \n"
        "     3  RSA  \xE9" "crits  dans  le  fichier : out.rsa (V. Classif : )\n"
        "\n"
        "    14 actes de dialyse pr\xE9sents dans le fichier\n"
        "Fichier d'entr\xE9" "e in.rss : RSS non group\xE9s\n\n"
        "Nombre de s\xE9jours group\xE9s sans erreur :      2\n"
        "Nombre de s\xE9jours en erreur           :      1\n\n";
    EXPECT_BYTES(korval::report_text(f, c), want);
}

// Arguments follow the rows of the table, which is not the order of the members in the tests
// below. The row for an identical group in category 90 has no number and only heads the return
// code row beneath it.
std::string analysis_table(int ghm_different, int ghm_to_cm90, int cm90_to_ghm, int cm90_different,
                           int return_code_different) {
    // Right-aligns a number in six places. It needs at most six digits, since with more the
    // unsigned subtraction would wrap and the string constructor would throw.
    auto n6 = [](int v) {
        std::string s = std::to_string(v);
        return std::string(6 - s.size(), ' ') + s;
    };
    const std::string rule = "\t-----------------------------------------------------------\n";
    return "\n\tDiff\xE9rence entre groupage lu et groupage calcul\xE9 par KORVAL\n" + rule +
           "\tVotre groupeur         KORVAL                Nombre de RSA\n" + rule +
           "\t GHM xxx            GHM yyy diff\xE9rent          " + n6(ghm_different) + "\n" +
           "\t GHM xxx            CM 90                      " + n6(ghm_to_cm90) + "\n" +
           "\t  CM 90             GHM xxx                    " + n6(cm90_to_ghm) + "\n" +
           "\t  CM 90             CM 90, groupe diff\xE9rent    " + n6(cm90_different) + "\n" +
           "\t  CM 90             CM 90, groupe identique       \n" +
           "\t                    code retour diff\xE9rent      " + n6(return_code_different) + "\n" +
           rule;
}

// A grouped file of 10 records in 4 stays, all regrouped identically, one of
// them in major category 90 with 2 RUMs.
TEST(Report, WithGroupedRecords) {
    Counters c;
    c.records_read = 10;
    // A grouped counter above 0 switches the end of the report to the analysis of the grouping.
    c.ccam_grouped = 10;
    c.rsa_written = 4;
    c.identical_stays = 4;
    c.identical_rums = 10;
    // The stays in category 90 are part of the identical ones, not added to them. The percentages
    // are shares of the file's 10 RUMs: 10 give 100.00 and 2 give 20.00.
    c.cm90_stays = 1;
    c.cm90_rums = 2;
    const std::string want =
        kHead +
        "    10 Enregistrements lus dans le fichier : in.rss \n"
        "    10 Enregistrements au format CCAM group\xE9 \n"
        "     4  RSA  \xE9" "crits  dans  le  fichier : out.rsa (V. Classif : 11)\n"
        "\n"
        "     0 actes de dialyse pr\xE9sents dans le fichier\n"
        "                   Analyse de la conformit\xE9 du groupage\n"
        "\n"
        "         10 RUM (100.00%) pour      4 s\xE9jours group\xE9s \xE0 l'identique\n"
        "dont      2 RUM ( 20.00%) pour      1 s\xE9jours en CM 90\n\n" +
        analysis_table(0, 0, 0, 0, 0);
    EXPECT_BYTES(korval::report_text(facts(), c), want);
}

TEST(Report, InconsistentGroupingAndDifferences) {
    Counters c;
    c.records_read = 3;
    c.cdam_grouped = 3;
    c.rsa_written = 2;
    c.identical_stays = 1;
    c.identical_rums = 1;
    // Adds the line on inconsistent grouping, which the report of the test above, with this
    // counter at 0, does not have.
    c.inconsistent_stays = 1;
    c.inconsistent_rums = 2;
    // The five difference counters hold 1 to 5, all different, so a number printed in the wrong
    // row makes the test fail.
    c.ghm_different = 1;
    c.cm90_to_ghm = 2;
    c.cm90_group_different = 3;
    c.ghm_to_cm90 = 4;
    c.return_code_different = 5;
    const std::string want =
        kHead +
        "     3 Enregistrements lus dans le fichier : in.rss \n"
        "     3 Enregistrements au format CDAM group\xE9 \n"
        "     2  RSA  \xE9" "crits  dans  le  fichier : out.rsa (V. Classif : 11)\n"
        "\n"
        "     0 actes de dialyse pr\xE9sents dans le fichier\n"
        "                   Analyse de la conformit\xE9 du groupage\n"
        "\n"
        "          1 RUM ( 33.33%) pour      1 s\xE9jours group\xE9s \xE0 l'identique\n"
        "dont      0 RUM (  0.00%) pour      0 s\xE9jours en CM 90\n\n"
        "Groupage inconstant dans le fichier d'entr\xE9" "e :      2 RUM soit      1 RSA\n" +
        analysis_table(1, 4, 2, 3, 5);
    EXPECT_BYTES(korval::report_text(facts(), c), want);
}

TEST(Report, VersionTextAndLongPaths) {
    Counters c;
    c.records_read = 1;
    c.ccam_ungrouped = 1;
    // Over 3,000 characters, so a fixed line buffer would cut it; the path must come out whole in
    // both places that name the file.
    const std::string long_path = std::string(3000, 'd') + "/file.rss";
    ReportFacts f = facts();
    f.version = "V2024.1";
    f.rss_path = long_path;
    const std::string got = korval::report_text(f, c);
    // rfind with position 0 looks only at the start, so it returns 0 exactly when the report
    // begins with this line. A failure shows the first 80 bytes, not the long paths.
    EXPECT_EQ(got.rfind("FINESS n\xB0 123456789      Rapport d'ex\xE9" "cution de KORVAL  Version V2024.1 \n",
                        0),
              0u)
        << shown(got.substr(0, 80));
    EXPECT_NE(got.find("     1 Enregistrements lus dans le fichier : " + long_path + " \n"), std::string::npos);
    EXPECT_NE(got.find("Fichier d'entr\xE9" "e " + long_path + " : RSS non group\xE9s\n\n"), std::string::npos);
}

}  // namespace
