// The synthetic RSS generator: determinism, record forms, faulty share, line
// lengths, stay structure, prefixes, its copy of the demo classification, and
// the groupings it promises, checked against the engine on the demo tables.
#include "tools/rssgen/rssgen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/fixed_field.h"
#include "engine/engine.h"
#include "engine/rum.h"
#include "tests/support/temp_dir.h"
#include "tools/tablekit/tablekit.h"

namespace {

using rssgen::Fault;
using rssgen::Form;
using rssgen::Options;

std::string file_of(const Options& o) {
    std::ostringstream out;
    rssgen::write_rss(o, out);
    return out.str();
}

std::vector<rssgen::Stay> stays_of(const Options& o) {
    std::vector<rssgen::Stay> stays;
    rssgen::Generator g(o);
    rssgen::Stay s;
    while (g.next(s)) stays.push_back(s);
    return stays;
}

Options sized(std::uint64_t rums, std::uint64_t seed = 1) {
    Options o;
    o.rum_count = rums;
    o.seed = seed;
    return o;
}

nlohmann::json demo_source() {
    std::ifstream in(std::string(VQ_SOURCE_DIR) + "/data/demo/classification.json");
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, true, /*ignore_comments=*/true);
}

TEST(RssgenDeterminism, SameSeedSameBytes) {
    Options o = sized(3000, 42);
    o.faulty_share = 0.1;
    const std::string a = file_of(o);
    EXPECT_EQ(a, file_of(o));
    EXPECT_FALSE(a.empty());
}

TEST(RssgenDeterminism, OtherSeedOtherBytes) {
    const std::string a = file_of(sized(500, 1));
    const std::string b = file_of(sized(500, 2));
    EXPECT_NE(a, b);
    // Not just one line changed: most lines differ.
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    int same = 0, lines = 0;
    while (std::getline(sa, la) && std::getline(sb, lb)) {
        ++lines;
        same += la == lb;
    }
    EXPECT_LT(same, lines / 10);
}

TEST(RssgenFile, HasExactlyTheLinesAsked) {
    for (const std::uint64_t n : {0ull, 1ull, 2ull, 7ull, 1000ull}) {
        SCOPED_TRACE(testing::Message() << n << " RUMs");
        const std::string f = file_of(sized(n, 5));
        std::size_t lines = 0;
        for (char c : f) lines += c == '\n';
        EXPECT_EQ(lines, n);
        EXPECT_TRUE(f.empty() || f.back() == '\n');
        EXPECT_EQ(f.find('\r'), std::string::npos);
    }
}

TEST(RssgenFile, SummaryCountsWhatWasWritten) {
    Options o = sized(4000, 9);
    o.faulty_share = 0.05;
    std::ostringstream out;
    const rssgen::Summary s = rssgen::write_rss(o, out);
    EXPECT_EQ(s.records, 4000u);
    std::uint64_t faulty = 0, stays = 0;
    for (const rssgen::Stay& st : stays_of(o)) {
        ++stays;
        for (const rssgen::Record& r : st.records) faulty += r.fault != Fault::none;
    }
    EXPECT_EQ(s.stays, stays);
    EXPECT_EQ(s.faulty, faulty);
    EXPECT_EQ(s.per_form[0] + s.per_form[1] + s.per_form[2] + s.per_form[3], s.records);
}

TEST(RssgenForms, EveryFormIsPresentAndSaysWhatItIs) {
    const std::vector<rssgen::Stay> stays = stays_of(sized(2000, 3));
    std::map<std::string, int> seen;
    for (const rssgen::Stay& s : stays) {
        for (const rssgen::Record& r : s.records) {
            const std::string_view code = common::field(r.line, 9, 3);
            ++seen[std::string(code)];
            EXPECT_EQ(code, rssgen::form_code(s.form)) << r.line;
            const std::string_view rum = rssgen::rum_text_of(r.line);
            EXPECT_EQ(common::field(rum, vq9::rum_text::kVersion), rssgen::is_ccam(s.form) ? "011" : "012");
        }
    }
    for (const Form f : rssgen::kAllForms) EXPECT_GT(seen[std::string(rssgen::form_code(f))], 100) << rssgen::form_code(f);
}

TEST(RssgenForms, OnlyTheChosenFormsAppear) {
    struct Case {
        const char* name;
        std::vector<Form> forms;
    };
    const Case cases[] = {
        {"111 only", {Form::ccam_grouped}},
        {"012 only", {Form::cdam}},
        {"011 and 112", {Form::ccam, Form::cdam_grouped}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options o = sized(600, 4);
        o.forms = c.forms;
        std::set<std::string> want, got;
        for (Form f : c.forms) want.insert(std::string(rssgen::form_code(f)));
        for (const rssgen::Stay& s : stays_of(o))
            for (const rssgen::Record& r : s.records) got.insert(std::string(common::field(r.line, 9, 3)));
        EXPECT_EQ(got, want);
    }
}

TEST(RssgenFaults, ShareIsRespectedRoughly) {
    for (const double share : {0.0, 0.02, 0.1, 0.3, 1.0}) {
        SCOPED_TRACE(testing::Message() << "share " << share);
        Options o = sized(20000, 11);
        o.faulty_share = share;
        std::uint64_t records = 0, faulty = 0;
        std::map<Fault, int> kinds;
        for (const rssgen::Stay& s : stays_of(o)) {
            for (const rssgen::Record& r : s.records) {
                ++records;
                if (r.fault != Fault::none) ++faulty, ++kinds[r.fault];
            }
        }
        const double measured = static_cast<double>(faulty) / static_cast<double>(records);
        EXPECT_NEAR(measured, share, 0.02);
        if (share == 0.0) {
            EXPECT_EQ(faulty, 0u);
        }
        if (share >= 0.1) {
            EXPECT_EQ(kinds.size(), 6u) << "every kind of fault is drawn";
        }
    }
}

TEST(RssgenFaults, FirstStayIsAlwaysClean) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        Options o = sized(50, seed);
        o.faulty_share = 1.0;
        const std::vector<rssgen::Stay> stays = stays_of(o);
        ASSERT_FALSE(stays.empty());
        EXPECT_TRUE(stays.front().clean()) << "seed " << seed;
        if (stays.size() > 1) {
            EXPECT_FALSE(stays[1].clean()) << "seed " << seed;
        }
    }
}

// Every line has the length its counts give (plus the prefix for the grouped
// forms), except the lines made faulty on purpose.
TEST(RssgenLines, LengthsFollowTheCountsExceptFaultyOnes) {
    Options o = sized(5000, 21);
    o.faulty_share = 0.1;
    int length_faults = 0;
    for (const rssgen::Stay& s : stays_of(o)) {
        for (const rssgen::Record& r : s.records) {
            const std::string_view rum = rssgen::rum_text_of(r.line);
            const std::size_t prefix = rssgen::is_grouped(s.form) ? rssgen::kPrefixLength : 0;
            EXPECT_EQ(r.line.size(), rum.size() + prefix);
            const vq9::ActKind kind = rssgen::is_ccam(s.form) ? vq9::ActKind::ccam : vq9::ActKind::cdam;
            const std::int64_t want = vq9::expected_length(kind, vq9::read_counts(rum));
            if (r.fault == Fault::length) {
                ++length_faults;
                EXPECT_NE(static_cast<std::int64_t>(rum.size()), want) << r.line;
            } else {
                EXPECT_EQ(static_cast<std::int64_t>(rum.size()), want) << r.line;
            }
            if (r.fault == Fault::version) {
                EXPECT_EQ(common::field(rum, vq9::rum_text::kVersion), "013");
            }
        }
    }
    EXPECT_GT(length_faults, 0);
}

TEST(RssgenStays, RumsOfAStayShareTheirNumberAndChainTheirDates) {
    Options o = sized(3000, 8);
    o.max_rums = 6;
    o.multi_rum_share = 0.6;
    std::uint32_t previous = 0;
    std::map<std::size_t, int> sizes;
    for (const rssgen::Stay& s : stays_of(o)) {
        EXPECT_GT(s.rss, previous);
        previous = s.rss;
        ++sizes[s.records.size()];
        EXPECT_LE(s.records.size(), 6u);
        for (std::size_t i = 0; i < s.records.size(); ++i) {
            const std::string_view rum = rssgen::rum_text_of(s.records[i].line);
            char rss[8];
            std::snprintf(rss, sizeof rss, "%07u", s.rss);
            EXPECT_EQ(common::field(rum, vq9::rum_text::kRss), rss);
            if (i == 0) continue;
            const std::string_view before = rssgen::rum_text_of(s.records[i - 1].line);
            EXPECT_EQ(common::field(before, vq9::rum_text::kExitDate), common::field(rum, vq9::rum_text::kEntryDate));
            EXPECT_EQ(common::field(before, vq9::rum_text::kBirthDate), common::field(rum, vq9::rum_text::kBirthDate));
            EXPECT_EQ(common::field(before, vq9::rum_text::kExitMode), "6");
            if (s.records[i].fault != Fault::bad_entry_mode) {
                EXPECT_EQ(common::field(rum, vq9::rum_text::kEntryMode), "6");
            }
        }
    }
    EXPECT_GT(sizes[1], 0);
    EXPECT_GT(sizes[2] + sizes[3] + sizes[4] + sizes[5] + sizes[6], 100);
}

TEST(RssgenStays, OneRumStaysOnlyWhenAskedSo) {
    Options o = sized(1000, 8);
    o.max_rums = 1;
    for (const rssgen::Stay& s : stays_of(o)) EXPECT_EQ(s.records.size(), 1u);
}

TEST(RssgenPrefix, GroupedLinesCarryTheExpectedGroupingMostly) {
    Options o = sized(6000, 13);
    o.regrouped_share = 0.2;
    int grouped = 0, regrouped = 0;
    for (const rssgen::Stay& s : stays_of(o)) {
        if (!rssgen::is_grouped(s.form)) {
            EXPECT_FALSE(s.regrouped);
            continue;
        }
        ++grouped;
        regrouped += s.regrouped;
        char rc[8];
        std::snprintf(rc, sizeof rc, "%03d", s.prefix.return_code);
        const std::string want = std::string(rssgen::kClassificationVersion) + s.prefix.ghm + " " +
                                 std::string(rssgen::form_code(s.form)) + rc;
        for (const rssgen::Record& r : s.records) EXPECT_EQ(r.line.substr(0, 15), want);
        if (s.regrouped) {
            EXPECT_NE(s.prefix.ghm.substr(2), s.expected.ghm.substr(2));
        } else {
            EXPECT_EQ(s.prefix.ghm, s.expected.ghm);
        }
    }
    ASSERT_GT(grouped, 0);
    EXPECT_NEAR(static_cast<double>(regrouped) / grouped, 0.2, 0.05);
}

TEST(RssgenOptions, OutOfRangeValuesAreRefused) {
    struct Case {
        const char* name;
        void (*change)(Options&);
    };
    const Case cases[] = {
        {"negative faulty share", [](Options& o) { o.faulty_share = -0.1; }},
        {"faulty share above 1", [](Options& o) { o.faulty_share = 1.5; }},
        {"no RUM per stay", [](Options& o) { o.max_rums = 0; }},
        {"26 RUMs per stay", [](Options& o) { o.max_rums = 26; }},
        {"no form", [](Options& o) { o.forms.clear(); }},
        {"short FINESS", [](Options& o) { o.finess = "1234"; }},
        {"multi share above 1", [](Options& o) { o.multi_rum_share = 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        c.change(o);
        EXPECT_THROW(rssgen::validate(o), std::invalid_argument);
        EXPECT_THROW(rssgen::Generator{o}, std::invalid_argument);
    }
    EXPECT_NO_THROW(rssgen::validate(Options{}));
}

// ---------------------------------------------------------------------------
// The generator's copy of the demo classification against its source.

std::map<int, int> row_map(const nlohmann::json& row) {
    std::map<int, int> m;
    if (row.is_null()) return m;
    for (const auto& [k, v] : row.items())
        if (v.get<int>() != 0) m[std::stoi(k)] = v.get<int>();
    return m;
}

TEST(RssgenModel, DiagnosesMatchTheClassificationSource) {
    const nlohmann::json source = demo_source();
    std::map<std::string, nlohmann::json> by_code;
    for (const auto& d : source["diagnoses"]) by_code[d["code"].get<std::string>()] = d;
    for (const rssgen::DiagDef& d : rssgen::demo_diagnoses()) {
        SCOPED_TRACE(std::string(d.code));
        ASSERT_EQ(by_code.count(std::string(d.code)), 1u);
        const nlohmann::json& e = by_code[std::string(d.code)];
        std::map<int, int> row;
        for (const auto& [col, v] : {std::pair{0, d.category}, {1, d.severity}, {2, d.subcategory}, {5, d.validity}})
            if (v != 0) row[col] = v;
        EXPECT_EQ(row_map(e["row"]), row);
        EXPECT_EQ(e.value("exclusion_bit", 0), d.exclusion_bit);
        std::vector<int> excl;
        for (std::uint8_t b : d.excludes)
            if (b != 0) excl.push_back(b);
        EXPECT_EQ(e.value("excludes", std::vector<int>{}), excl);
        std::map<int, int> check;
        if (d.sex == rssgen::SexOnly::male) check[11] = 1;
        if (d.sex == rssgen::SexOnly::female) check[12] = 1;
        if (d.newborn_only) check[5] = check[6] = check[7] = check[8] = 1;
        if (d.review) check[10] = 1;
        EXPECT_EQ(row_map(e.value("check", nlohmann::json())), check);
    }
    EXPECT_EQ(by_code.size(), rssgen::demo_diagnoses().size()) << "every diagnosis of the source is known";
}

TEST(RssgenModel, ActsMatchTheClassificationSource) {
    const nlohmann::json source = demo_source();
    std::map<std::string, nlohmann::json> ccam, cdam;
    for (const auto& a : source["ccam"]) ccam[a["code"].get<std::string>()] = a;
    for (const auto& a : source["cdam"]) cdam[a["code"].get<std::string>()] = a;
    std::size_t ccam_known = 0, cdam_known = 0;
    for (const rssgen::ActDef& a : rssgen::demo_acts()) {
        SCOPED_TRACE(std::string(a.ccam) + " " + std::string(a.cdam));
        std::map<int, int> row;
        for (const auto& [col, v] : {std::pair{0, a.row.b0}, {1, a.row.b1}, {2, a.row.b2}, {16, a.row.b16},
                                     {22, a.row.b22}, {24, a.row.b24}, {27, a.row.b27}})
            if (v != 0) row[col] = v;
        if (!a.ccam.empty()) {
            ++ccam_known;
            ASSERT_EQ(ccam.count(std::string(a.ccam)), 1u);
            const nlohmann::json& e = ccam[std::string(a.ccam)];
            EXPECT_EQ(row_map(e["row"]), row);
            EXPECT_EQ(e.contains("last") && e["last"] == std::string(rssgen::kRetiredLastDay), a.retired);
        }
        if (!a.cdam.empty()) {
            ++cdam_known;
            ASSERT_EQ(cdam.count(std::string(a.cdam)), 1u);
            EXPECT_EQ(row_map(cdam[std::string(a.cdam)]["row"]), row);
        }
    }
    EXPECT_EQ(ccam_known, ccam.size());
    EXPECT_EQ(cdam_known, cdam.size());
}

std::string ghm_of_leaf(const nlohmann::json& node) {
    char cmd[4];
    std::snprintf(cmd, sizeof cmd, "%02d", node["p2"].get<int>());
    const int n = node["child"].get<int>();
    const char first[] = "CHKMZ";
    const char last[] = "ABCDESVWZ";
    std::string g = cmd;
    g += first[n / 1000];
    char mid[4];
    std::snprintf(mid, sizeof mid, "%02d", n / 10 % 100);
    g += mid;
    g += last[n % 10];
    return g;
}

TEST(RssgenModel, GhmsAreTheLeavesOfTheTreeAndEachHasAGhsRecord) {
    const nlohmann::json source = demo_source();
    std::set<std::string> leaves;
    for (const auto& node : source["tree"])
        if (node["op"] == 12) leaves.insert(ghm_of_leaf(node));
    ASSERT_EQ(leaves.erase("90C01Z"), 1u);
    leaves.insert("90H02Z");
    leaves.insert("90H03Z");
    const std::set<std::string> model(rssgen::demo_ghms().begin(), rssgen::demo_ghms().end());
    EXPECT_EQ(model, leaves);
    std::set<std::string> with_ghs;
    for (const auto& g : source["ghs"]) with_ghs.insert(g["ghm"].get<std::string>());
    EXPECT_EQ(with_ghs, leaves);
}

// ---------------------------------------------------------------------------
// The groupings the generator promises, against the engine.

class RssgenAgainstEngine : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir();
        tablekit::build_table_set(demo_source(), dir_->path());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    struct Result {
        std::string ghm;
        int code;
    };
    Result group(const std::vector<std::string>& texts) {
        grp_input in{};
        for (std::size_t i = 0; i < texts.size() && i < VQ_MAX_RUMS; ++i)
            in.rum[i] = const_cast<char*>(texts[i].c_str());
        std::snprintf(in.table_dir, sizeof in.table_dir, "%s", dir_->prefix().c_str());
        in.rum_count = static_cast<int32_t>(texts.size());
        in.variant = 1;
        grp_result res{};
        ghs_result ghs{};
        stay_info info{};
        igs_ = 0;
        const int32_t rc = engine_.group(in, &res, &ghs, &info);
        engine_.free_ptr();
        return Result{std::string(res.cmd) + res.ghm, rc};
    }

    // The code the engine stops at for a stay with a line fault: a RUM whose
    // version differs from the one before it gives 2, an unknown version or a
    // wrong length 59, for the first such RUM.
    static int line_fault_code(const rssgen::Stay& s) {
        for (std::size_t i = 0; i < s.records.size(); ++i) {
            if (s.records[i].fault == Fault::version) return i > 0 ? 2 : 59;
            if (s.records[i].fault == Fault::length) return 59;
        }
        return 0;
    }

    static testsupport::TempDir* dir_;
    char rumin_[VQ_MAX_RUMS][VQ9_RUM_RECORD_WIDTH] = {};
    int32_t lgacte_ = 0;
    int32_t igs_ = 0;
    vq9::Engine engine_{vq9::EngineBuild::library, vq9::Published{rumin_, &lgacte_, &igs_}};
};

testsupport::TempDir* RssgenAgainstEngine::dir_ = nullptr;

TEST_F(RssgenAgainstEngine, CleanStaysGroupAsTheGeneratorSays) {
    Options o = sized(8000, 77);
    o.max_rums = 5;
    std::set<std::string> ghms;
    int stays = 0;
    for (const rssgen::Stay& s : stays_of(o)) {
        ASSERT_TRUE(s.clean());
        std::vector<std::string> texts;
        for (const rssgen::Record& r : s.records) texts.emplace_back(rssgen::rum_text_of(r.line));
        const Result got = group(texts);
        EXPECT_EQ(got.ghm, s.expected.ghm) << "RSS " << s.rss << "\n" << texts.front();
        EXPECT_EQ(got.code, s.expected.return_code) << "RSS " << s.rss << " " << got.ghm << "\n" << texts.front();
        ghms.insert(got.ghm);
        ++stays;
    }
    EXPECT_GT(stays, 1000);
    // The draw reaches most of the tree: at least 50 of its 61 GHMs.
    EXPECT_GE(ghms.size(), 50u);
}

TEST_F(RssgenAgainstEngine, FaultyStaysFailAsTheGeneratorSays) {
    Options o = sized(6000, 78);
    o.faulty_share = 0.1;
    int field_faults = 0, line_faults = 0;
    for (const rssgen::Stay& s : stays_of(o)) {
        std::vector<std::string> texts;
        for (const rssgen::Record& r : s.records) texts.emplace_back(rssgen::rum_text_of(r.line));
        const Result got = group(texts);
        SCOPED_TRACE(testing::Message() << "RSS " << s.rss << "\n" << texts.front());
        if (s.has_line_fault()) {
            ++line_faults;
            EXPECT_EQ(got.ghm, "90Z00Z");
            EXPECT_EQ(got.code, line_fault_code(s));
        } else {
            field_faults += !s.clean();
            EXPECT_EQ(got.ghm, s.expected.ghm);
            EXPECT_EQ(got.code, s.expected.return_code);
        }
    }
    EXPECT_GT(field_faults, 50);
    EXPECT_GT(line_faults, 50);
}

}  // namespace
