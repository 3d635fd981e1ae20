// The code catalogue: a meaning for every code the engine can record, the
// list a return code came from, and the codes page of the documentation made
// from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/code_catalogue.h"
#include "engine/codes.h"
#include "engine/module_engine.h"
#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vq9::CodeKind;

// Tree codes are left out on purpose of the lookup: the catalogue holds no entry of that kind. One
// hit in either list is enough, so a number used by both passes as well.
bool known(std::int32_t code) {
    return vq9::find_code(CodeKind::rum, code) != nullptr || vq9::find_code(CodeKind::general, code) != nullptr;
}

// Every named code constant of the engine's sources: `kCode<Name> = <number>`,
// as the engine declares the codes it records. Read from the sources so
// that a code named later is held to the catalogue without touching this test.
std::vector<std::pair<std::string, int>> engine_code_constants() {
    // The value must be a plain decimal followed by a semicolon or comma: `kCodeX = 3;` gives
    // kCodeX and 3, while a constant set from another name or written in hexadecimal is not
    // matched.
    const std::regex constant(R"(\b(kCode\w*)\s*=\s*(\d+)\s*[;,])");
    std::vector<std::pair<std::string, int>> found;
    // The iterator does not descend, so only files directly in engine/ are read.
    for (const auto& entry : fs::directory_iterator(fs::path(VQ_SOURCE_DIR) / "engine")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        // rfind with position 0 can match only at the start of the name, which makes this a prefix
        // test. It leaves the catalogue's own sources out of the set that is held against the
        // catalogue.
        if (entry.path().filename().string().rfind("code_catalogue", 0) == 0) continue;
        const std::string text = testsupport::read_file(entry.path());
        // The iterator points into text and at the regex, so both must be named objects that
        // outlive the loop. A default-constructed iterator marks the end.
        for (std::sregex_iterator it(text.begin(), text.end(), constant), end; it != end; ++it)
            found.emplace_back((*it)[1].str() + " (" + entry.path().filename().string() + ")",
                               std::stoi((*it)[2].str()));
    }
    return found;
}

// Codes a source text records by number: raise(N), record_rum(N, ...),
// record_general(N), the codes a check is given (check_count(field, N, M))
// and the code sets of the secondary diagnoses (SecondaryDiagCodes kName{N,
// ...}).
std::vector<int> code_literals_in(const std::string& text) {
    // Only digits directly after the parenthesis count, so raise(75) matches and raise(blank_code)
    // does not. The patterns are static because this function runs once per source file and
    // compiling a regex is slow.
    static const std::regex call(R"(\b(?:raise|record_rum|record_general)\((\d+)\s*[,)])");
    // The first argument may hold neither a comma nor a parenthesis; the two numbers after it are
    // captured as separate groups.
    static const std::regex given(R"(\bcheck_count\([^,()]+,\s*(\d+),\s*(\d+)\))");
    // The whole brace content is captured as one group, for instance "51, 94, 95", since a
    // repeated group would keep only its last number. The number pattern splits it afterwards.
    static const std::regex code_set(R"(\bSecondaryDiagCodes\s+\w+\s*\{([\d,\s]+)\})");
    static const std::regex number(R"(\d+)");
    std::vector<int> found;
    // Results come grouped by pattern, not by position in the text, which matters to a caller that
    // compares the vector as a whole.
    for (const std::regex* pattern : {&call, &given, &code_set}) {
        for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it) {
            // Group 0 is the entire match, so counting starts at 1. There is one group for the
            // call and code set patterns and two for check_count.
            for (std::size_t group = 1; group < it->size(); ++group) {
                // The inner iterator keeps positions in this string, so the group is copied into a
                // named variable rather than passed as a temporary.
                const std::string numbers = (*it)[group].str();
                for (std::sregex_iterator n(numbers.begin(), numbers.end(), number); n != end; ++n)
                    found.push_back(std::stoi(n->str()));
            }
        }
    }
    return found;
}

// The codes the engine's sources record by number, with the file of each.
std::vector<std::pair<std::string, int>> engine_code_literals() {
    std::vector<std::pair<std::string, int>> found;
    for (const auto& entry : fs::directory_iterator(fs::path(VQ_SOURCE_DIR) / "engine")) {
        // Headers are not read here, and unlike the reader of named constants this one does not
        // skip the catalogue's own source.
        if (entry.path().extension() != ".cpp") continue;
        for (const int code : code_literals_in(testsupport::read_file(entry.path())))
            found.emplace_back(entry.path().filename().string(), code);
    }
    return found;
}

// The sample mixes calls that must be found with ones that must not: a named constant, a member, a
// variable and the unrelated f(12). The expected order is 75, 59, 9 from the calls, then 55, 56
// from check_count, then the code set.
TEST(CodeCatalogue, SourceReaderFindsEveryWayOfGivingACode) {
    const std::string sample =
        "raise(75); codes_.record_rum(59, i); record_general(kCodeNoStorage); record_general(9);\n"
        "check_count(rec::kDaCount, 55, 56);\n"
        "constexpr SecondaryDiagCodes kRelatedCodes{51, 94, 95};\n"
        "raise(c.bad_form); raise(blank_code); int x = f(12);\n";
    EXPECT_EQ(code_literals_in(sample), (std::vector<int>{75, 59, 9, 55, 56, 51, 94, 95}));
}

TEST(CodeCatalogue, EveryNamedCodeOfTheEngineHasAMeaning) {
    const auto constants = engine_code_constants();
    // The reader must see the stay-level codes that codes.h names, or it
    // reads nothing at all.
    std::set<int> values;
    // Several files may give the same number; the set only answers whether a value was seen, while
    // the vector keeps the names for the failure messages.
    for (const auto& [name, value] : constants) values.insert(value);
    for (const std::int32_t c : {vq9::kCodeNoStorage, vq9::kCodeTreeFailure, vq9::kCodeCorruptTable,
                                 vq9::kCodeMissingTable})
        EXPECT_TRUE(values.count(c)) << "the source reader missed the constant of " << c;
    for (const auto& [name, value] : constants) EXPECT_TRUE(known(value)) << name << " = " << value;
    const auto literals = engine_code_literals();
    for (const auto& [file, value] : literals) EXPECT_TRUE(known(value)) << value << " in " << file;
}

TEST(CodeCatalogue, EntriesAreOrderedUniqueAndReadable) {
    // The loop below compares addresses, so this must be a view of the storage that find_code
    // points into, not a copy of the entries.
    const auto all = vq9::code_catalogue();
    ASSERT_FALSE(all.empty());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const vq9::CodeEntry& e = all[i];
        SCOPED_TRACE(e.code);
        EXPECT_NE(e.kind, CodeKind::tree) << "tree codes are defined by the tables";
        EXPECT_GT(e.code, 0);
        EXPECT_FALSE(e.meaning.empty());
        EXPECT_NE(e.meaning.back(), '.');
        EXPECT_EQ(e.meaning.find('`'), std::string_view::npos);
        EXPECT_EQ(e.meaning.find("Part"), std::string_view::npos);
        // codes_page puts each meaning in one row of a Markdown table, and a line break would
        // split that row.
        EXPECT_EQ(e.meaning.find('\n'), std::string_view::npos);
        // Looking an entry up by its own kind and code must lead back to that very entry, which
        // ties the lookup to the list.
        EXPECT_EQ(vq9::find_code(e.kind, e.code), &e);
        if (i > 0) {
            const vq9::CodeEntry& p = all[i - 1];
            // The order is strict, first by kind and then by code. Two neighbours with the same
            // kind and code fail, so duplicates are caught here, while the numbers may start low
            // again when the kind changes.
            EXPECT_TRUE(p.kind < e.kind || (p.kind == e.kind && p.code < e.code)) << "after " << p.code;
        }
    }
}

TEST(CodeCatalogue, EveryWarningOfAClassIsARumLevelWarning) {
    for (std::int32_t code = 0; code < 256; ++code) {
        // Class 0 means no class. The check runs one way only: a warning without a class, such as
        // 62, is skipped and is no failure.
        if (vq9::warning_class(code) == 0) continue;
        SCOPED_TRACE(code);
        EXPECT_GE(code, vq9::kFirstWarning);
        EXPECT_NE(vq9::find_code(CodeKind::rum, code), nullptr);
    }
}

TEST(CodeCatalogue, MeaningsOfKnownUnknownAndTreeCodes) {
    EXPECT_EQ(vq9::code_meaning(CodeKind::rum, 17), "sex neither \"1\" nor \"2\"");
    EXPECT_EQ(vq9::code_meaning(CodeKind::general, 9),
              "a table file is missing, or its version differs from the decision tree table's");
    // 21 is an invalid entry date in a RUM, and whatever the tables say in the tree.
    EXPECT_EQ(vq9::code_meaning(CodeKind::tree, 21), vq9::kTreeCodeMeaning);
    // The return code 21 alone is ambiguous, so the text has to depend on the kind too.
    EXPECT_NE(vq9::code_meaning(CodeKind::rum, 21), vq9::code_meaning(CodeKind::tree, 21));
    // None of these pairs has an entry, yet code_meaning must still give some text instead of an
    // empty one. The first element spells out std::pair so that the type of the whole list can be
    // deduced.
    for (const auto& [kind, code] : {std::pair{CodeKind::rum, 1}, {CodeKind::rum, 104}, {CodeKind::general, 5},
                                     {CodeKind::general, 40}, {CodeKind::rum, 3}}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(vq9::find_code(kind, code), nullptr);
        EXPECT_FALSE(vq9::code_meaning(kind, code).empty());
    }
}

// The cases sit on both sides of each edge: -1 and 0, 0 and 1, 59 and 60.
TEST(CodeCatalogue, ReturnCodeOutcomeByRange) {
    const struct {
        std::int32_t code;
        const char* outcome;
    } cases[] = {{0, "grouped, no code"}, {1, "in error"}, {59, "in error"},
                 {60, "grouped with a warning"}, {103, "grouped with a warning"}, {-1, "not a return code"}};
    for (const auto& c : cases) EXPECT_EQ(vq9::return_code_outcome(c.code), c.outcome) << c.code;
}

TEST(CodeCatalogue, ErrorGhms) {
    for (const char* ghm : {"90Z00Z", "90Z03Z", "90Z04Z"})
        EXPECT_FALSE(vq9::error_ghm_meaning(ghm).empty()) << ghm;
    // An empty meaning is the answer for a GHM that is not an error. 90H02Z shares only its first
    // digits with the error GHMs and 90Z00 lacks the last letter, so the whole GHM has to match.
    for (const char* ghm : {"90H02Z", "06C09W", "", "90Z00"}) EXPECT_TRUE(vq9::error_ghm_meaning(ghm).empty()) << ghm;
}

// One code recorded into the lists of a call.
struct Recorded {
    // The kind selects which record function of CodeLists is called; rum is the zero-based index
    // of the RUM and is read for RUM-level codes only.
    CodeKind kind;
    std::int32_t code;
    int rum = 0;
};

// The list the return code comes from, worked out from the copied lists, is
// the list the engine recorded the chosen code in.
TEST(CodeCatalogue, ReturnCodeKindIsTheListTheChosenCodeWasRecordedIn) {
    // rums is the count given to reset, and codes are recorded in the order listed, which decides
    // which of them finds a list full.
    struct Case {
        const char* what;
        int rums;
        std::vector<Recorded> codes;
        CodeKind expected;
        bool fill_area = false;  // warnings 62 fill the area before the codes
    };
    // The last two cases are the hard ones, because the chosen code 25 then stands in the general
    // list. In the first, 30 to 34 take the five tree slots and 25 overflows, so a full tree list
    // points to a tree code. In the second, the tree list holds only 30 while the RUM area is
    // full, so the same 25 must be read as RUM-level.
    const Case cases[] = {
        {"a blocking RUM-level code", 2, {{CodeKind::rum, 21, 1}, {CodeKind::rum, 62, 0}}, CodeKind::rum},
        {"a tree code of the same number as a warning", 1,
         {{CodeKind::rum, 74, 0}, {CodeKind::tree, 74}}, CodeKind::tree},
        {"a tree code before a warning of class 1", 1, {{CodeKind::rum, 67, 0}, {CodeKind::tree, 7}},
         CodeKind::tree},
        {"a tree code 21 beside warnings only", 1, {{CodeKind::rum, 77, 0}, {CodeKind::tree, 21}},
         CodeKind::tree},
        {"a blocking RUM-level 21 before a tree code 21", 1, {{CodeKind::tree, 21}, {CodeKind::rum, 21, 0}},
         CodeKind::rum},
        {"a table fault", 1, {{CodeKind::rum, 62, 0}, {CodeKind::general, 9}}, CodeKind::general},
        {"a warning chosen by its class", 3, {{CodeKind::rum, 73, 2}, {CodeKind::rum, 87, 1}},
         CodeKind::rum},
        {"a tree code that found the tree list full", 1,
         {{CodeKind::tree, 30}, {CodeKind::tree, 31}, {CodeKind::tree, 32}, {CodeKind::tree, 33},
          {CodeKind::tree, 34}, {CodeKind::tree, 25}},
         CodeKind::tree},
        {"a RUM-level code that found the area full", 1,
         {{CodeKind::tree, 30}, {CodeKind::rum, 25, 0}}, CodeKind::rum, /*fill_area=*/true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vq9::CodeLists lists;
        lists.reset(c.rums);
        // Element 0 of the area is the RUM count and the next ones hold a count per RUM, so codes
        // start at rums + 1. With one RUM the loop records warnings into elements 2 to 99, and the
        // next RUM-level code has no room.
        if (c.fill_area)
            for (int i = c.rums + 1; i < vq9::kRumAreaSize; ++i) lists.record_rum(62, 0);
        for (const Recorded& r : c.codes) {
            if (r.kind == CodeKind::rum) lists.record_rum(r.code, r.rum);
            else if (r.kind == CodeKind::tree) lists.record_tree(r.code);
            else lists.record_general(r.code);
        }
        vq9::GroupOutcome res{};
        // The copy comes after the last recorded code, as a general code recorded later would not
        // show in the result that the view reads.
        lists.copy_to(res);
        const std::int32_t rc = lists.choose_return_code();
        // With 0 no code was chosen, so there would be no list to name and the checks below would
        // mean nothing.
        ASSERT_NE(rc, 0);
        const vq9::CodeListsView view{res.rum_errors, res.tree_codes, res.general_codes};
        EXPECT_EQ(vq9::return_code_kind(rc, view), c.expected) << "return code " << rc;
        EXPECT_EQ(vq9::return_code_meaning(rc, view), vq9::code_meaning(c.expected, rc));
    }
}

TEST(CodeCatalogue, StorageFaultOfTheGhsStepIsGeneralThoughNotInTheList) {
    grp_result res{};
    // This makes the lists those of a stay with one RUM and no code at all, so the fault below can
    // be found in none of them and its kind must come from the code itself.
    res.rum_errors[0] = 1;
    const vq9::CodeListsView view{res.rum_errors, res.tree_codes, res.general_codes};
    EXPECT_EQ(vq9::return_code_kind(vq9::kCodeNoStorage, view), CodeKind::general);
    EXPECT_NE(vq9::return_code_meaning(0, view).find("grouped"), std::string_view::npos);
}

// Stays of the demo classification grouped by the engine: every code in the
// lists of the result has a meaning, and the return code's meaning is the one
// of the code that decided it.
TEST(CodeCatalogue, CodesTheEngineRecordsForDemoStays) {
    const fs::path tables = fs::path(VQ_BUILD_DIR) / "data/demo/tables";
    ASSERT_TRUE(fs::exists(tables / "arbredec.tab")) << "the demo tables are built with the project";
    using testsupport::Rum;
    struct Case {
        const char* what;
        std::vector<Rum> rums;
        CodeKind kind;
        std::int32_t code;
    };
    // Each of these changes one field of a default Rum, so the expected code can be put down to
    // that field. 31022024 is 31 February. The bad date and the DP R69 both return 21, once from
    // the RUM area and once from the tree, and only the kind tells them apart.
    Rum blank_sex;
    blank_sex.sex = " ";
    Rum bad_entry;
    bad_entry.entry_date = "31022024";
    Rum no_category;
    no_category.dp = "R69";
    Rum second = Rum{};
    second.rss = "0000002";
    const Case cases[] = {
        {"a blank sex", {blank_sex}, CodeKind::rum, 16},
        {"an invalid entry date", {bad_entry}, CodeKind::rum, 21},
        {"a DP the tree sends to an error leaf", {no_category}, CodeKind::tree, 21},
        {"an RSS number that changes within the stay", {Rum{}, second}, CodeKind::rum, 10},
    };
    // One engine groups all the stays in turn, so a code left over from one stay would show up in
    // the next.
    vq9::ModuleEngine engine{vq9::BuildBehaviour{}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The input stores pointers into these strings, so they must live until group returns. All
        // are added before any pointer is taken, since a growing vector may move its strings.
        std::vector<std::string> texts;
        for (const Rum& r : c.rums) texts.push_back(r.text());
        grp_input in{};
        for (std::size_t i = 0; i < texts.size(); ++i) in.rum[i] = texts[i].data();
        const std::string dir = tables.string() + "/";
        // The extra byte copies the terminating zero along with the path.
        std::memcpy(in.table_dir, dir.c_str(), dir.size() + 1);
        in.rum_count = static_cast<std::int32_t>(texts.size());
        in.variant = 1;
        grp_result res{};
        ghs_result ghs{};
        stay_info info{};
        const std::int32_t rc = engine.group(in, &res, &ghs, &info);
        EXPECT_EQ(rc, c.code);
        const vq9::CodeListsView view{res.rum_errors, res.tree_codes, res.general_codes};
        EXPECT_EQ(vq9::return_code_kind(rc, view), c.kind);
        // Elements 0 to the RUM count are counts, not codes: with two RUMs the codes start at
        // element 3. Reading a count as a code would fail, as a count of 1 has no RUM-level
        // meaning.
        for (int i = res.rum_errors[0] + 1; i < vq9::kRumAreaSize; ++i) {
            if (res.rum_errors[i] == 0) continue;
            EXPECT_NE(vq9::find_code(CodeKind::rum, res.rum_errors[i]), nullptr) << res.rum_errors[i];
        }
        for (const std::int32_t g : res.general_codes) {
            if (g == 0) continue;
            // The general list also takes RUM-level codes that overflowed the area, so a meaning
            // in either list is accepted.
            EXPECT_TRUE(known(g)) << g;
        }
        engine.free_ptr();
        // The caller owns the two lists of info and frees them for each stay. They start as null,
        // which std::free accepts.
        std::free(info.diag_list);
        std::free(info.act_list);
    }
}

// The codes page of the documentation, made from the catalogue.
std::string codes_page() {
    std::ostringstream out;
    // The outcome words come from the catalogue through one sample code per range, but the limits
    // 059 and 060 are typed here and have to be changed by hand if the ranges move.
    out << "# Codes of the grouping engine\n\n"
           "This page is made from the engine's code catalogue (engine/code_catalogue.cpp)\n"
           "by the test that checks it: after a change of the catalogue, run\n"
           "`VQ_UPDATE_DOCS=1 ctest --test-dir build -R CodeCatalogue` and commit the page.\n\n"
           "A grouping call records the faults of a stay as numbered codes in three lists\n"
           "of its result: the RUM error area (`rum_errors`, RUM-level codes), the tree codes\n"
           "(`tree_codes`) and the general codes (`general_codes`). One of them becomes the\n"
           "stay's return code: "
        << "000 " << vq9::return_code_outcome(0) << "; 001 to 059 " << vq9::return_code_outcome(1)
        << ";\n060 and above " << vq9::return_code_outcome(60)
        << ".\nThe same number can mean two things in two lists (a tree code 021 is not an\n"
           "invalid entry date), so a code is read with the list it was found in.\n"
           "The version-8.9 engine records the same codes but 78, 79 and 100 to 103 (an act\n"
           "outside its validity is 74 there) and writes its return code with two digits.\n\n"
           "## RUM-level codes\n\n"
           "Below 60 a code blocks the stay (GHM 90Z00Z); from 60 on it is a warning, and\n"
           "the class decides which warning becomes the return code (1 principal diagnosis,\n"
           "2 acts, 3 associated diagnoses, 4 related diagnosis, 5 unit type codes).\n\n"
           "| Code | Kind | Class | Recorded when |\n|---|---|---|---|\n";
    for (const vq9::CodeEntry& e : vq9::code_catalogue()) {
        if (e.kind != CodeKind::rum) continue;
        const int cls = vq9::warning_class(e.code);
        char code[8];
        // Pads to three digits, so 17 becomes 017.
        std::snprintf(code, sizeof code, "%03d", static_cast<int>(e.code));
        // Code 17 gives the row: 017, blocking, a dash for no class, then its meaning. Rows keep
        // the catalogue's order, so codes ascend.
        out << "| " << code << " | " << (e.code < vq9::kFirstWarning ? "blocking" : "warning") << " | "
            << (cls == 0 ? std::string("-") : std::to_string(cls)) << " | " << e.meaning << " |\n";
    }
    out << "\n## General codes\n\nStay-level faults; a stay with one of them is in error.\n\n"
           "| Code | Recorded when |\n|---|---|\n";
    // A second pass over the same entries; general codes get two columns, since warning and class
    // apply to RUM-level codes only.
    for (const vq9::CodeEntry& e : vq9::code_catalogue()) {
        if (e.kind != CodeKind::general) continue;
        char code[8];
        std::snprintf(code, sizeof code, "%03d", static_cast<int>(e.code));
        out << "| " << code << " | " << e.meaning << " |\n";
    }
    out << "\n## Tree codes\n\nEvery tree code is " << vq9::kTreeCodeMeaning
        << ". The demo classification's are listed in data/demo/README.md.\n\n"
           "## Error GHMs\n\n| GHM | Meaning |\n|---|---|\n";
    for (const vq9::ErrorGhm& g : vq9::error_ghms()) out << "| " << g.ghm << " | " << g.meaning << " |\n";
    return out.str();
}

TEST(CodeCatalogue, DocumentationPageIsMadeFromTheCatalogue) {
    const fs::path page = fs::path(VQ_SOURCE_DIR) / "docs/codes.md";
    const std::string expected = codes_page();
    // Only the exact value 1 writes the page; otherwise the source tree is left alone. The
    // comparison below runs in both cases, so an update also checks what was written.
    if (const char* update = std::getenv("VQ_UPDATE_DOCS"); update != nullptr && std::strcmp(update, "1") == 0) {
        fs::create_directories(page.parent_path());
        testsupport::write_file(page, expected);
    }
    ASSERT_TRUE(fs::exists(page)) << "run with VQ_UPDATE_DOCS=1 to write docs/codes.md";
    // The whole text is compared, so an edit made by hand in the page fails here; wording is
    // changed in codes_page or in the catalogue.
    EXPECT_EQ(testsupport::read_file(page), expected)
        << "docs/codes.md differs from the catalogue; run with VQ_UPDATE_DOCS=1 to write it again";
    // Every code of the catalogue is on the page.
    for (const vq9::CodeEntry& e : vq9::code_catalogue())
        EXPECT_NE(expected.find(std::string(e.meaning)), std::string::npos) << e.code;
}

}  // namespace
