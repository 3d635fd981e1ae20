// The synthetic RSS generator: determinism, record forms, faulty share, line
// lengths, stay structure, prefixes, its copy of the demo classification, and
// the groupings it promises, checked against the engine on the demo tables.
#include "tools/rssgen/rssgen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/fixed_field.h"
#include "engine/module_engine.h"
#include "engine/rum.h"
#include "engine/rum_layout.h"
#include "tests/support/demo89_stays.h"
#include "tests/support/temp_dir.h"
#include "tools/tablekit/tablekit.h"

namespace {

using rssgen::Fault;
using rssgen::Form;
using rssgen::Options;

// Runs a whole generation into memory. Each call starts again from the options alone, so two calls
// with equal options are two independent runs, which is what the determinism tests compare.
std::string file_of(const Options& o) {
    std::ostringstream out;
    rssgen::write_rss(o, out);
    return out.str();
}

// Drains a generator until next() returns false. The single Stay is refilled on each turn and
// copied into the vector, so the entries stay independent. With the same options it must yield the
// stays that file_of() writes, and tests that count from one and compare with the other rest on
// that.
std::vector<rssgen::Stay> stays_of(const Options& o) {
    std::vector<rssgen::Stay> stays;
    rssgen::Generator g(o);
    rssgen::Stay s;
    while (g.next(s)) stays.push_back(s);
    return stays;
}

// The size is a number of RUMs, that is of lines, not of stays: a stay of three RUMs uses up
// three. The other options keep their defaults, and several tests count on these drawing no
// faults.
Options sized(std::uint64_t rums, std::uint64_t seed = 1) {
    Options o;
    o.rum_count = rums;
    o.seed = seed;
    return o;
}

// Reads the JSON source the demo tables are built from. Parsing is set to throw on bad input, so a
// missing file, which leaves the text empty, stops the test with an exception instead of comparing
// the model with nothing.
nlohmann::json demo_source(const char* dir = "demo") {
    std::ifstream in(std::string(VQ_SOURCE_DIR) + "/data/" + dir + "/classification.json");
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, true, /*ignore_comments=*/true);
}

TEST(Rssgen, HeaderLineComesFirstAndLeavesTheRestAsItWas) {
    Options o;
    // Both versions' grouped forms are used, so the header has to leave prefixed lines of either
    // kind untouched. Comparing whole files also shows that writing the header takes nothing from
    // the random draws.
    o.rum_count = 50;
    o.forms = {Form::cdam89_grouped, Form::ccam_grouped};
    const std::string plain = file_of(o);
    o.header = "750100042123  0101202431122024";
    EXPECT_EQ(file_of(o), o.header + "\n" + plain);
    EXPECT_NO_THROW(rssgen::validate(o));
    // A header of 65 characters is too long, and one with a line break inside would become two
    // lines of the file. The one accepted above has 30 characters.
    for (const std::string& bad : {std::string(65, 'h'), std::string("750100042\n123")}) {
        o.header = bad;
        EXPECT_THROW(rssgen::validate(o), std::invalid_argument) << bad;
    }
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
        // Adds one when the lines at the same place in both files are equal.
        same += la == lb;
    }
    // With 500 lines in each file the bound is 50: at most 49 places may hold the same line under
    // both seeds.
    EXPECT_LT(same, lines / 10);
}

TEST(RssgenFile, HasExactlyTheLinesAsked) {
    // The small sizes are the hard ones: a stay of several RUMs must not run past a total of 1, 2
    // or 7, and zero must give an empty file, not a lone line break.
    for (const std::uint64_t n : {0ull, 1ull, 2ull, 7ull, 1000ull}) {
        SCOPED_TRACE(testing::Message() << n << " RUMs");
        const std::string f = file_of(sized(n, 5));
        std::size_t lines = 0;
        // Counting line feeds instead of reading lines means the last line has to end with one
        // too. A file of 7 RUMs holds 7 line feeds, with no blank line at its end.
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
    // The same options are generated a second time and counted by hand, so the summary is checked
    // against the stays themselves. Faults are counted per record: a stay with two faulty RUMs
    // adds two.
    for (const rssgen::Stay& st : stays_of(o)) {
        ++stays;
        for (const rssgen::Record& r : st.records) faulty += r.fault != Fault::none;
    }
    EXPECT_EQ(s.stays, stays);
    EXPECT_EQ(s.faulty, faulty);
    // The default forms fill four slots of per_form, which count records and not stays, so
    // together they must give the total.
    EXPECT_EQ(s.per_form[0] + s.per_form[1] + s.per_form[2] + s.per_form[3], s.records);
}

TEST(RssgenForms, EveryFormIsPresentAndSaysWhatItIs) {
    const std::vector<rssgen::Stay> stays = stays_of(sized(2000, 3));
    std::map<std::string, int> seen;
    for (const rssgen::Stay& s : stays) {
        for (const rssgen::Record& r : s.records) {
            // Offset 9 holds the form code in prefixed and bare lines alike. A grouped prefix
            // starts with two version characters, six of GHM and a blank, which makes nine; a bare
            // line has its RUM version in that place.
            const std::string_view code = common::field(r.line, 9, 3);
            ++seen[std::string(code)];
            EXPECT_EQ(code, rssgen::form_code(s.form)) << r.line;
            const std::string_view rum = rssgen::rum_text_of(r.line);
            // The RUM keeps its own version behind the prefix, so a 111 line carries an 011 text
            // and a 112 line an 012 one. The version field is read through the 011 layout for
            // both.
            EXPECT_EQ(common::field(rum, vq9::kText011.version), rssgen::is_ccam(s.form) ? "011" : "012");
        }
    }
    // A form that was never drawn reads as zero from the map and fails here, so absence cannot go
    // unnoticed.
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
        // Comparing sets catches both errors at once: a form that was not asked for, and a chosen
        // form that never came up.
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
        // The share is measured over records. Even at 1.0 the result stays a little below one,
        // because the first stay is kept free of faults; the tolerance of 0.02 absorbs that over
        // 20000 records.
        EXPECT_NEAR(measured, share, 0.02);
        // The tolerance alone would let up to 2 percent of faulty records pass at share zero, so
        // that case is held to exactly none.
        if (share == 0.0) {
            EXPECT_EQ(faulty, 0u);
        }
        if (share >= 0.1) {
            // Six is the number of fault kinds without none: length, version, blank_dp, bad_sex,
            // bad_entry and bad_entry_mode. A kind added to the generator changes this number and
            // the seven in the version-8.9 fault test.
            EXPECT_EQ(kinds.size(), 6u) << "every kind of fault is drawn";
        }
    }
}

TEST(RssgenFaults, FirstStayIsAlwaysClean) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        Options o = sized(50, seed);
        // With every later stay due to be faulty, a first stay without faults can only come from
        // the rule and not from luck. The second stay is checked as well, to show that the
        // exception ends there.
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
            // The layout follows the form of the stay, not the version written in the text. A
            // record whose version was spoilt to 013 is therefore still measured against the
            // layout it was built with, and its length must be right.
            const vq9::TextLayout& layout = rssgen::is_ccam(s.form) ? vq9::kText011 : vq9::kText012;
            const std::int64_t want = vq9::expected_length(layout, rum);
            if (r.fault == Fault::length) {
                ++length_faults;
                EXPECT_NE(static_cast<std::int64_t>(rum.size()), want) << r.line;
            } else {
                EXPECT_EQ(static_cast<std::int64_t>(rum.size()), want) << r.line;
            }
            if (r.fault == Fault::version) {
                EXPECT_EQ(common::field(rum, vq9::kText011.version), "013");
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
        // Stay numbers rise strictly from one stay to the next, starting above zero, so no two
        // stays of a file share one.
        EXPECT_GT(s.rss, previous);
        previous = s.rss;
        ++sizes[s.records.size()];
        EXPECT_LE(s.records.size(), 6u);
        for (std::size_t i = 0; i < s.records.size(); ++i) {
            const std::string_view rum = rssgen::rum_text_of(s.records[i].line);
            char rss[8];
            // Seven digits padded with zeros, as the field holds them: stay 42 is compared as
            // 0000042. The buffer has room for those seven and the terminator.
            std::snprintf(rss, sizeof rss, "%07u", s.rss);
            EXPECT_EQ(common::field(rum, vq9::kText011.rss), rss);
            // The checks below compare a RUM with the one before it, which the first RUM of a stay
            // does not have.
            if (i == 0) continue;
            const std::string_view before = rssgen::rum_text_of(s.records[i - 1].line);
            // The RUMs follow each other without a gap: each enters on the day the one before it
            // left. The birth date must not change within a stay, and both sides of the join carry
            // mode 6.
            EXPECT_EQ(common::field(before, vq9::kText011.exit_date), common::field(rum, vq9::kText011.entry_date));
            EXPECT_EQ(common::field(before, vq9::kText011.birth_date), common::field(rum, vq9::kText011.birth_date));
            EXPECT_EQ(common::field(before, vq9::kText011.exit_mode), "6");
            if (s.records[i].fault != Fault::bad_entry_mode) {
                EXPECT_EQ(common::field(rum, vq9::kText011.entry_mode), "6");
            }
        }
    }
    EXPECT_GT(sizes[1], 0);
    // Reading a size that never occurred gives zero, so the sum is safe to write out. It shows
    // that the date checks above really met stays of several RUMs.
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
        // The expected prefix has 15 characters: two of version, six of GHM, a blank, three of
        // form code and the return code padded to three digits. The RUMs of a stay all carry the
        // same one.
        std::snprintf(rc, sizeof rc, "%03d", s.prefix.return_code);
        const std::string want = std::string(rssgen::kClassificationVersion) + s.prefix.ghm + " " +
                                 std::string(rssgen::form_code(s.form)) + rc;
        for (const rssgen::Record& r : s.records) EXPECT_EQ(r.line.substr(0, 15), want);
        if (s.regrouped) {
            // A regrouped stay carries a different GHM in its prefix than the one expected. The
            // first two characters, the CMD, are left out of the comparison, so the difference has
            // to lie in the rest, as between 05C06V and 05C06W.
            EXPECT_NE(s.prefix.ghm.substr(2), s.expected.ghm.substr(2));
        } else {
            EXPECT_EQ(s.prefix.ghm, s.expected.ghm);
        }
    }
    ASSERT_GT(grouped, 0);
    // The share is taken over stays with a prefix. Stays of the bare forms have nowhere to carry
    // another grouping, and the check above requires that they are never marked as regrouped.
    EXPECT_NEAR(static_cast<double>(regrouped) / grouped, 0.2, 0.05);
}

TEST(RssgenOptions, OutOfRangeValuesAreRefused) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing. Each case
        // changes one value of otherwise default options, so a refusal can only be due to that
        // value.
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
        // The constructor must refuse the same values as validate(). The braces matter: with
        // parentheses the statement would declare a new variable named o and would test nothing of
        // the options.
        EXPECT_THROW(rssgen::Generator{o}, std::invalid_argument);
    }
    // The unchanged defaults must be accepted; without this a validate() that refused everything
    // would pass the cases above.
    EXPECT_NO_THROW(rssgen::validate(Options{}));
}

// ---------------------------------------------------------------------------
// Version 8.9: the forms "007", "008" and "107" to "110".

Options forms89(std::uint64_t rums, std::uint64_t seed) {
    Options o = sized(rums, seed);
    // Replaces the default forms instead of adding to them, so the stays drawn are of version 8.9
    // only.
    o.forms.assign(rssgen::kForms89.begin(), rssgen::kForms89.end());
    return o;
}

// Fields of a version-8.9 RUM text, the same in "007" and "008".
constexpr common::Field kRss89 = vq9::kText008.rss;
constexpr common::Field kBirth89 = vq9::kText008.birth_date;
constexpr common::Field kSex89 = vq9::kText008.sex;
constexpr common::Field kUnit89 = vq9::kText008.unit;
constexpr common::Field kEntry89 = vq9::kText008.entry_date;
constexpr common::Field kEntryMode89 = vq9::kText008.entry_mode;
constexpr common::Field kExit89 = vq9::kText008.exit_date;
constexpr common::Field kExitMode89 = vq9::kText008.exit_mode;
constexpr common::Field kDp89 = vq9::kText008.dp;

int count_at(std::string_view rum, std::size_t pos) {
    return static_cast<int>(common::leading_number(common::field(rum, pos, 2)));
}

// The length rule of version 8.9, as its record description states it: 103
// characters, 8 per DA and DAD, 6 per CdAM act ("007") or 10 per CCAM act
// ("008"), the counts at positions 64-65, 66-67 and 68-69.
std::size_t length89(std::string_view rum, bool ccam) {
    // Offsets here count from zero, so position 64 of the description is offset 63. A text with
    // one DA, one DAD and two acts has 103 + 16 + 20 = 139 characters as "008" and 103 + 16 + 12 =
    // 131 as "007".
    const int da = count_at(rum, 63), dad = count_at(rum, 65), acts = count_at(rum, 67);
    return 103 + 8 * static_cast<std::size_t>(da + dad) + (ccam ? 10u : 6u) * static_cast<std::size_t>(acts);
}

TEST(Rssgen89, SameSeedSameBytesAndAnotherSeedOthers) {
    Options o = forms89(3000, 42);
    o.faulty_share = 0.1;
    const std::string a = file_of(o);
    EXPECT_EQ(a, file_of(o));
    o.seed = 43;
    EXPECT_NE(a, file_of(o));
}

TEST(Rssgen89, EveryFormSaysWhatItIsAndCarriesItsRumVersion) {
    struct Case {
        Form form;
        const char* code;
        std::size_t prefix;
        const char* rum_version;
    };
    // The prefix column gives the characters in front of the RUM text. The short prefix ends with
    // the form code and the long one has three digits of return code after it, hence 12 and 15. In
    // all six forms the code itself starts at offset 9.
    const Case cases[] = {
        {Form::cdam89, "007", 0, "007"},          {Form::ccam89, "008", 0, "008"},
        {Form::cdam89_short, "107", 12, "007"},   {Form::ccam89_short, "108", 12, "008"},
        {Form::cdam89_grouped, "109", 15, "007"}, {Form::ccam89_grouped, "110", 15, "008"},
    };
    std::map<std::string, int> seen;
    for (const rssgen::Stay& s : stays_of(forms89(3000, 3))) {
        ++seen[std::string(rssgen::form_code(s.form))];
        for (const Case& c : cases) {
            if (c.form != s.form) continue;
            for (const rssgen::Record& r : s.records) {
                EXPECT_EQ(common::field(r.line, 9, 3), c.code) << r.line;
                EXPECT_EQ(rssgen::prefix_length(s.form), c.prefix);
                // rum_text_of() is given the line alone, so it has to tell from the form code how
                // much to cut. The table says independently where the cut must fall.
                EXPECT_EQ(rssgen::rum_text_of(r.line), std::string_view(r.line).substr(c.prefix));
                EXPECT_EQ(common::field(r.line, c.prefix + 9, 3), c.rum_version) << r.line;
            }
        }
    }
    for (const Case& c : cases) EXPECT_GT(seen[c.code], 50) << c.code;
}

TEST(Rssgen89, LengthsFollowTheCountsOfVersion89ExceptFaultyOnes) {
    Options o = forms89(6000, 21);
    o.faulty_share = 0.1;
    int length_faults = 0, with_acts = 0;
    for (const rssgen::Stay& s : stays_of(o)) {
        for (const rssgen::Record& r : s.records) {
            const std::string_view rum = rssgen::rum_text_of(r.line);
            EXPECT_EQ(r.line.size(), rum.size() + rssgen::prefix_length(s.form));
            const std::size_t want = length89(rum, rssgen::is_ccam(s.form));
            // Counts the records that have acts. Without enough of them the part of the length
            // rule that differs between "007" and "008" would hardly be tried.
            with_acts += count_at(rum, 67) > 0;
            if (r.fault == Fault::length) {
                ++length_faults;
                // A length fault makes the text one character too long while its counts stay as
                // they were, so the counts still give the right length to compare with.
                EXPECT_EQ(rum.size(), want + 1) << r.line;
            } else {
                EXPECT_EQ(rum.size(), want) << r.line;
            }
            if (r.fault == Fault::version) {
                EXPECT_EQ(common::field(rum, 9, 3), "013");
            }
        }
    }
    EXPECT_GT(length_faults, 0);
    EXPECT_GT(with_acts, 1000);
}

TEST(Rssgen89, ActsAreCodeAndCountOnly) {
    // "008": an eight-character CCAM code then the count; "007": four and two.
    for (const rssgen::Stay& s : stays_of(forms89(2000, 5))) {
        const bool ccam = rssgen::is_ccam(s.form);
        for (const rssgen::Record& r : s.records) {
            const std::string_view rum = rssgen::rum_text_of(r.line);
            // The acts come after the fixed part and the diagnoses. With one DA and no DAD they
            // start at offset 111, and the second act is at 121 in "008" and at 117 in "007".
            const std::size_t start = 103 + 8 * static_cast<std::size_t>(count_at(rum, 63) + count_at(rum, 65));
            for (int a = 0; a < count_at(rum, 67); ++a) {
                const std::string_view zone = rum.substr(start + static_cast<std::size_t>(a) * (ccam ? 10 : 6), ccam ? 10 : 6);
                const std::string_view code = zone.substr(0, ccam ? 8 : 4);
                bool known = false;
                // The form decides which of an act's two codes may appear. An act that exists in
                // one nomenclature only has an empty code for the other, which cannot equal a code
                // of four or eight characters.
                for (const rssgen::ActDef& d : rssgen::demo_acts(rssgen::Classification::v89))
                    known = known || (ccam ? d.ccam : d.cdam) == code;
                EXPECT_TRUE(known) << zone;
                EXPECT_GE(common::leading_number(zone.substr(ccam ? 8 : 4)), 1) << zone;
            }
        }
    }
}

TEST(Rssgen89, PrefixesCarryTheGroupingInTheirForm) {
    Options o = forms89(6000, 13);
    o.regrouped_share = 0.2;
    int short_prefixes = 0, long_prefixes = 0, regrouped = 0, grouped = 0;
    for (const rssgen::Stay& s : stays_of(o)) {
        if (!rssgen::is_grouped(s.form)) continue;
        ++grouped;
        regrouped += s.regrouped;
        const std::string& g = s.prefix.ghm;
        std::string want;
        if (rssgen::prefix_length(s.form) == 12) {
            // Version, CMD, type digit and number of the GHM, two-digit return code, form.
            ++short_prefixes;
            // The place of the letter in this string is its digit in the short prefix: C is 0, H
            // 1, K 2, M 3 and Z 4. So 05M14Z is written 05314. The last letter of the GHM is
            // dropped, which makes 05C06V and 05C06W look the same there.
            const std::string types = "CHKMZ";
            char rc[4];
            std::snprintf(rc, sizeof rc, "%02d", s.prefix.return_code);
            want = "89" + g.substr(0, 2) + std::to_string(types.find(g[2])) + g.substr(3, 2) + rc +
                   std::string(rssgen::form_code(s.form));
        } else {
            ++long_prefixes;
            char rc[4];
            std::snprintf(rc, sizeof rc, "%03d", s.prefix.return_code);
            want = "89" + g + " " + std::string(rssgen::form_code(s.form)) + rc;
        }
        for (const rssgen::Record& r : s.records) EXPECT_EQ(r.line.substr(0, want.size()), want) << r.line;
        if (s.regrouped) {
            EXPECT_NE(s.prefix.ghm.substr(2), s.expected.ghm.substr(2));
        } else {
            EXPECT_EQ(s.prefix.ghm, s.expected.ghm);
        }
    }
    EXPECT_GT(short_prefixes, 500);
    EXPECT_GT(long_prefixes, 500);
    EXPECT_NEAR(static_cast<double>(regrouped) / grouped, 0.2, 0.05);
}

TEST(Rssgen89, ShortPrefixOfAKnownGrouping) {
    // 27Z03Z with return code 0 in a "107" line: "89", "27", "403", "00", "107".
    for (const rssgen::Stay& s : stays_of(forms89(20000, 31))) {
        if (s.form != Form::cdam89_short || s.prefix.ghm != "27Z03Z" || s.prefix.return_code != 0) continue;
        // Only the first matching stay is looked at, and the test ends with it. The two literals
        // join into one text of twelve characters.
        EXPECT_EQ(s.records.front().line.substr(0, 12), "8927403001" "07");
        return;
    }
    // Reached when no such stay was drawn, so a change in the draw cannot turn this into a test
    // that checks nothing.
    FAIL() << "no stay of 27Z03Z in a 107 line";
}

TEST(Rssgen89, StaysChainTheirDatesAndOftenStayInOneUnit) {
    Options o = forms89(4000, 8);
    o.max_rums = 6;
    o.multi_rum_share = 0.6;
    int multi = 0, with_run = 0;
    for (const rssgen::Stay& s : stays_of(o)) {
        char rss[8];
        std::snprintf(rss, sizeof rss, "%07u", s.rss);
        bool run = false;
        for (std::size_t i = 0; i < s.records.size(); ++i) {
            const std::string_view rum = rssgen::rum_text_of(s.records[i].line);
            EXPECT_EQ(common::field(rum, kRss89), rss);
            if (i == 0) continue;
            const std::string_view before = rssgen::rum_text_of(s.records[i - 1].line);
            EXPECT_EQ(common::field(before, kExit89), common::field(rum, kEntry89));
            EXPECT_EQ(common::field(before, kBirth89), common::field(rum, kBirth89));
            EXPECT_EQ(common::field(before, kExitMode89), "6");
            if (s.records[i].fault != Fault::bad_entry_mode) {
                EXPECT_EQ(common::field(rum, kEntryMode89), "6");
            }
            // Stays true once any two neighbouring RUMs share a unit. A stay with several such
            // pairs is thus counted once, which keeps with_run comparable with multi.
            run = run || common::field(before, kUnit89) == common::field(rum, kUnit89);
        }
        multi += s.records.size() > 1;
        with_run += run;
    }
    EXPECT_GT(multi, 300);
    // Consecutive RUMs in one unit, which the engine of version 8.9 merges.
    EXPECT_GT(with_run, multi / 4);
    EXPECT_LT(with_run, multi);
}

TEST(Rssgen89, NoRunOfOneUnitWhenTheShareIsZero) {
    Options o = forms89(3000, 8);
    o.same_unit_share = 0.0;
    o.multi_rum_share = 0.8;
    int runs = 0;
    for (const rssgen::Stay& s : stays_of(o))
        for (std::size_t i = 1; i < s.records.size(); ++i)
            runs += common::field(rssgen::rum_text_of(s.records[i - 1].line), kUnit89) ==
                    common::field(rssgen::rum_text_of(s.records[i].line), kUnit89);
    // Units are drawn among 40, so a few runs happen by chance only.
    EXPECT_LT(runs, 100);
}

TEST(Rssgen89, FieldFaultsSitAtTheFieldsOfVersion89) {
    Options o = forms89(8000, 17);
    o.faulty_share = 0.2;
    std::map<Fault, int> seen;
    for (const rssgen::Stay& s : stays_of(o)) {
        for (const rssgen::Record& r : s.records) {
            const std::string_view rum = rssgen::rum_text_of(r.line);
            ++seen[r.fault];
            // Each field fault must show in its own field at the place version 8.9 gives it: a DP
            // of eight blanks, sex 3, an entry date on 31 February or entry mode 5. A fault
            // written at the version-9 offsets would leave these fields unspoilt.
            switch (r.fault) {
                case Fault::blank_dp: EXPECT_EQ(common::field(rum, kDp89), "        "); break;
                case Fault::bad_sex: EXPECT_EQ(common::field(rum, kSex89), "3"); break;
                case Fault::bad_entry: EXPECT_EQ(common::field(rum, kEntry89).substr(0, 4), "3102"); break;
                case Fault::bad_entry_mode: EXPECT_EQ(common::field(rum, kEntryMode89), "5"); break;
                // Records without a fault are the counterpart: a filled DP and sex 1 or 2. Without
                // this check, spoiling every record would pass.
                case Fault::none:
                    EXPECT_NE(common::field(rum, kDp89), "        ");
                    EXPECT_TRUE(common::field(rum, kSex89) == "1" || common::field(rum, kSex89) == "2");
                    break;
                // Length and version faults leave these fields alone; the length test above covers
                // them.
                default: break;
            }
        }
    }
    EXPECT_EQ(seen.size(), 7u) << "every kind of fault, and clean records";
}

TEST(Rssgen89, VersionsOfOneFileMayBeMixed) {
    // A private-sector file: the grouped forms of both versions.
    Options o = sized(3000, 19);
    o.forms = {Form::cdam89_grouped, Form::ccam89_grouped, Form::ccam_grouped, Form::cdam_grouped};
    std::set<std::string> versions;
    for (const rssgen::Stay& s : stays_of(o)) {
        // The version follows from the form of each stay, so it can change from one stay to the
        // next in the same file. It decides the first two characters of the prefix and which
        // length rule holds.
        const bool v89 = rssgen::classification_of(s.form) == rssgen::Classification::v89;
        for (const rssgen::Record& r : s.records) {
            EXPECT_EQ(r.line.substr(0, 2), v89 ? "89" : "09");
            const std::string_view rum = rssgen::rum_text_of(r.line);
            EXPECT_EQ(common::field(rum, 9, 3), rssgen::rum_version(s.form));
            versions.insert(std::string(common::field(rum, 9, 3)));
            const std::size_t want = v89 ? length89(rum, rssgen::is_ccam(s.form))
                                         : static_cast<std::size_t>(vq9::expected_length(
                                               rssgen::is_ccam(s.form) ? vq9::kText011 : vq9::kText012, rum));
            EXPECT_EQ(rum.size(), want);
        }
    }
    // All four RUM versions must have come up, otherwise one of the two length rules or layouts
    // would not have been tried.
    EXPECT_EQ(versions, (std::set<std::string>{"007", "008", "011", "012"}));
}

// The stays that only the version-8.9 tree classifies are drawn, and only in
// stays of that version.
TEST(Rssgen89, Version89StaysReachTheBranchesOnlyItsTreeHas) {
    std::set<std::string> ghms89;
    for (const rssgen::Stay& s : stays_of(forms89(20000, 23))) ghms89.insert(s.expected.ghm);
    for (const char* ghm : {"05C02Z", "11M05V", "11M05W", "11M06Z", "17K03Z", "17K04Z", "17M05Z"})
        EXPECT_EQ(ghms89.count(ghm), 1u) << ghm;
    // The same seed and size with the default forms. Finding none of the seven GHMs here shows
    // that the stays leading to them are kept out of version 9, not just rare in it.
    std::set<std::string> ghms9;
    for (const rssgen::Stay& s : stays_of(sized(20000, 23))) ghms9.insert(s.expected.ghm);
    for (const char* ghm : {"05C02Z", "11M05V", "11M05W", "11M06Z", "17K03Z", "17K04Z", "17M05Z"})
        EXPECT_EQ(ghms9.count(ghm), 0u) << ghm;
}

// ---------------------------------------------------------------------------
// The generator's copy of the demo classification against its source.

std::map<int, int> row_map(const nlohmann::json& row) {
    std::map<int, int> m;
    // Turns a JSON object with column numbers as keys into a map that can be compared. Null gives
    // an empty map and zero values are dropped, so {"0": 5, "3": 0} equals a row that has only
    // column 0. Callers must leave out zeros on the model side too.
    if (row.is_null()) return m;
    for (const auto& [k, v] : row.items())
        if (v.get<int>() != 0) m[std::stoi(k)] = v.get<int>();
    return m;
}

// Looks up each diagnosis of the model in the source and compares it in full; the size check at
// the end covers the other direction, a source entry the model lacks. A failed ASSERT leaves this
// helper only, and needs it to return void.
void expect_diagnoses_match(const char* dir, rssgen::Classification c) {
    const nlohmann::json source = demo_source(dir);
    std::map<std::string, nlohmann::json> by_code;
    for (const auto& d : source["diagnoses"]) by_code[d["code"].get<std::string>()] = d;
    for (const rssgen::DiagDef& d : rssgen::demo_diagnoses(c)) {
        SCOPED_TRACE(std::string(d.code));
        ASSERT_EQ(by_code.count(std::string(d.code)), 1u);
        const nlohmann::json& e = by_code[std::string(d.code)];
        std::map<int, int> row;
        for (const auto& [col, v] :
             {std::pair{0, d.category}, {1, d.severity}, {2, d.subcategory}, {3, d.group89}, {5, d.validity}})
            if (v != 0) row[col] = v;
        EXPECT_EQ(row_map(e["row"]), row);
        EXPECT_EQ(e.value("exclusion_bit", 0), d.exclusion_bit);
        std::vector<int> excl;
        // The exclusions sit in a fixed array in which zero means no entry. The zeros are skipped
        // and the order is kept, so the source has to list its numbers in the same order.
        for (std::uint8_t b : d.excludes)
            if (b != 0) excl.push_back(b);
        EXPECT_EQ(e.value("excludes", std::vector<int>{}), excl);
        // Rebuilds the check columns from the model's flags: male sets column 11, female column
        // 12, newborn_only columns 5 to 8 and review column 10. A female newborn diagnosis, for
        // instance, needs columns 5, 6, 7, 8 and 12 set to 1 in the source.
        std::map<int, int> check;
        if (d.sex == rssgen::SexOnly::male) check[11] = 1;
        if (d.sex == rssgen::SexOnly::female) check[12] = 1;
        if (d.newborn_only) check[5] = check[6] = check[7] = check[8] = 1;
        if (d.review) check[10] = 1;
        EXPECT_EQ(row_map(e.value("check", nlohmann::json())), check);
    }
    EXPECT_EQ(by_code.size(), rssgen::demo_diagnoses(c).size()) << "every diagnosis of the source is known";
}

TEST(RssgenModel, DiagnosesMatchTheClassificationSource) {
    expect_diagnoses_match("demo", rssgen::Classification::v9);
}

TEST(RssgenModel, DiagnosesMatchTheVersion89ClassificationSource) {
    expect_diagnoses_match("demo89", rssgen::Classification::v89);
}

void expect_acts_match(const char* dir, rssgen::Classification c) {
    const nlohmann::json source = demo_source(dir);
    std::map<std::string, nlohmann::json> ccam, cdam;
    for (const auto& a : source["ccam"]) ccam[a["code"].get<std::string>()] = a;
    for (const auto& a : source["cdam"]) cdam[a["code"].get<std::string>()] = a;
    // Counted apart because an act may have a code in one nomenclature only. Each count must reach
    // the size of its source list, so a source act unknown to the model fails at the end.
    std::size_t ccam_known = 0, cdam_known = 0;
    for (const rssgen::ActDef& a : rssgen::demo_acts(c)) {
        SCOPED_TRACE(std::string(a.ccam) + " " + std::string(a.cdam));
        std::map<int, int> row;
        // The model has one row per act, and both its CCAM and its CdAM entry in the source must
        // match it. Only the columns named here may be filled in the source; a value in any other
        // column makes the comparison fail.
        for (const auto& [col, v] : {std::pair{0, a.row.b0}, {1, a.row.b1}, {2, a.row.b2}, {3, a.row.b3},
                                     {16, a.row.b16}, {22, a.row.b22}, {24, a.row.b24}, {27, a.row.b27}})
            if (v != 0) row[col] = v;
        if (!a.ccam.empty()) {
            ++ccam_known;
            ASSERT_EQ(ccam.count(std::string(a.ccam)), 1u);
            const nlohmann::json& e = ccam[std::string(a.ccam)];
            EXPECT_EQ(row_map(e["row"]), row);
            // An act counts as retired only if its last day is exactly kRetiredLastDay. The test
            // for the key comes first because reading a missing key of a constant JSON object is
            // not allowed.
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

TEST(RssgenModel, ActsMatchTheClassificationSource) { expect_acts_match("demo", rssgen::Classification::v9); }

TEST(RssgenModel, ActsMatchTheVersion89ClassificationSource) {
    expect_acts_match("demo89", rssgen::Classification::v89);
}

// Builds the GHM name from the numbers in a leaf. With p2 = 5 and child = 3148, the thousands
// digit 3 picks M, the middle two digits give 14 and the last digit 8 picks Z: 05M14Z. Thousands
// must lie in 0 to 4 and units in 0 to 8, the ranges of the two letter strings.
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

void expect_ghms_are_the_leaves(const char* dir, rssgen::Classification c) {
    const nlohmann::json source = demo_source(dir);
    std::set<std::string> leaves;
    // Nodes with op 12 are the leaves. Several of them may lead to the same GHM; the set keeps it
    // once.
    for (const auto& node : source["tree"])
        if (node["op"] == 12) leaves.insert(ghm_of_leaf(node));
    // The leaf 90C01Z is not a GHM of the model, which has 90H02Z and 90H03Z in its place. The
    // ASSERT makes the test fail if that leaf disappears from the source, so this exception cannot
    // outlive its reason.
    ASSERT_EQ(leaves.erase("90C01Z"), 1u);
    leaves.insert("90H02Z");
    leaves.insert("90H03Z");
    const std::set<std::string> model(rssgen::demo_ghms(c).begin(), rssgen::demo_ghms(c).end());
    EXPECT_EQ(model, leaves);
    // The set has already dropped repeats, so a list that is longer than the set holds some GHM
    // twice.
    EXPECT_EQ(model.size(), rssgen::demo_ghms(c).size()) << "no GHM listed twice";
    std::set<std::string> with_ghs;
    for (const auto& g : source["ghs"]) with_ghs.insert(g["ghm"].get<std::string>());
    // Equality works both ways: no GHM without a GHS record and no record for an unknown GHM.
    // Several records for one GHM are allowed.
    EXPECT_EQ(with_ghs, leaves);
}

TEST(RssgenModel, GhmsAreTheLeavesOfTheTreeAndEachHasAGhsRecord) {
    expect_ghms_are_the_leaves("demo", rssgen::Classification::v9);
}

TEST(RssgenModel, Version89GhmsAreTheLeavesOfItsTreeAndEachHasAGhsRecord) {
    expect_ghms_are_the_leaves("demo89", rssgen::Classification::v89);
}

// The version-8.9 demo reaches the fixed lists of that version's GHS step:
// GHMs of each list, and acts of each list of both kinds.
TEST(RssgenModel, Version89DemoReachesTheFixedListsOfItsGhsStep) {
    const auto ghms = rssgen::demo_ghms(rssgen::Classification::v89);
    const std::set<std::string> model(ghms.begin(), ghms.end());
    for (const char* ghm : {"11M05V", "11M05W", "24Z01Z",            // dialysis GHMs
                            "17K03Z", "17K04Z", "17M05Z", "24Z03Z",  // radiotherapy GHMs
                            "27Z03Z", "05C02Z", "05C06V", "05C06W", "05M14Z"})  // intensive-care GHMs
        EXPECT_EQ(model.count(ghm), 1u) << ghm;
    // Pairs an act of the model with the list that should hold its code in each nomenclature. A
    // null list means that side is not checked for the act.
    struct ListAct {
        rssgen::Act act;
        const char* cdam_list;
        const char* ccam_list;
        bool seven = false;  // the list holds seven-character CCAM codes
    };
    // Parts of the fixed lists, as that engine searches them.
    const ListAct listed[] = {
        {rssgen::Act::listed_haemodialysis, "N122N123N163N164N185", "JVJF0010JVJF0030JVJF0040JVJF0080"},
        {rssgen::Act::peritoneal_dialysis, "N122N123N163N164N185", "JVJF0010JVJF0030JVJF0040JVJF0080"},
        {rssgen::Act::radiotherapy_1, "C060C062C064C066C069C071", "AANL0010AANL0020AZNL0010QZNL0010"},
        {rssgen::Act::radiotherapy_2, "C022C023C025C026", "ZZNL0230ZZNL0240"},
        {rssgen::Act::radiotherapy_3, "C021C024C027C030", "ZZNL0200ZZNL0210"},
        {rssgen::Act::mechanical_ventilation, "D170D171", "GLLD015*", true},
        {rssgen::Act::cardioversion, "D101D106D108", "DCJB002*DERP004*DERP005*", true},
        {rssgen::Act::echocardiography, "D101D106D108", nullptr},        // qualifying in CdAM only
        {rssgen::Act::monitoring, nullptr, "ABQP001*EQQP004*", true},    // qualifying in CCAM only
    };
    for (const ListAct& l : listed) {
        const rssgen::ActDef& def = rssgen::act_def(l.act);
        SCOPED_TRACE(std::string(def.ccam) + " " + std::string(def.cdam));
        if (l.cdam_list != nullptr) {
            // The lists are codes run together without separators, four characters each for CdAM
            // and eight for CCAM, where a star fills the eighth place of a seven-character code. A
            // code belongs to a list if it is found in the text, as D171 is at offset 4 of
            // D170D171.
            EXPECT_NE(std::string_view(l.cdam_list).find(def.cdam), std::string_view::npos);
        }
        if (l.ccam_list != nullptr) {
            // The qualification looks at the first seven characters of a CCAM code.
            const std::string_view code = l.seven ? def.ccam.substr(0, 7) : def.ccam;
            EXPECT_NE(std::string_view(l.ccam_list).find(code), std::string_view::npos);
        }
    }
    // The dialysis acts of the version-9 demo: JVJF0040 is listed, N401 is not.
    const rssgen::ActDef& v9_dialysis = rssgen::act_def(rssgen::Act::haemodialysis);
    EXPECT_NE(std::string_view("JVJF0010JVJF0030JVJF0040JVJF0080").find(v9_dialysis.ccam), std::string_view::npos);
    EXPECT_EQ(std::string_view("N122N123N163N164N185").find(v9_dialysis.cdam), std::string_view::npos);
}

// The stays written by hand for the version-8.9 demo (its README and
// stays.json) group in the generator's model as that file says: the two
// tell the same tree.
TEST(RssgenModel, Version89DemoStaysGroupInTheModelAsTheirFileSays) {
    std::set<std::string> ghms;
    for (const testsupport::DemoStay89& s : testsupport::demo89_stays()) {
        SCOPED_TRACE(s.name);
        const rssgen::StayGrouping g = rssgen::expected_grouping_of(s.texts, rssgen::Classification::v89);
        EXPECT_EQ(g.ghm, s.ghm);
        EXPECT_EQ(g.return_code, s.return_code);
        ghms.insert(g.ghm);
    }
    const auto all = rssgen::demo_ghms(rssgen::Classification::v89);
    // The hand-written stays together must reach exactly the GHMs of the model, so a GHM added to
    // the model also needs a stay of its own in that file.
    EXPECT_EQ(ghms, std::set<std::string>(all.begin(), all.end()));
}

// Drawn version-8.9 stays reach every supplement: intensive-care days,
// dialysis and the three radiotherapy counts.
TEST(Rssgen89, DrawnStaysReachEverySupplement) {
    // Each counter takes a stay once, however many days or acts it has. The values come from the
    // generator's own model; the engine is not run here.
    int rea = 0, dialysis = 0, r1 = 0, r2 = 0, r3 = 0, z7580 = 0;
    for (const rssgen::Stay& s : stays_of(forms89(20000, 29))) {
        rea += s.supplements89.rea_days > 0;
        dialysis += s.supplements89.dialysis_acts > 0;
        r1 += s.supplements89.act_count_1 > 0;
        r2 += s.supplements89.act_count_2 > 0;
        r3 += s.supplements89.act_count_3 > 0;
        z7580 += s.supplements89.has_z7580;
    }
    const std::pair<const char*, int> reached[] = {{"rea_days", rea},         {"dialysis_acts", dialysis},
                                                   {"act_count_1", r1},       {"act_count_2", r2},
                                                   {"act_count_3", r3},       {"has_z7580", z7580}};
    for (const auto& [name, n] : reached) EXPECT_GT(n, 10) << name;
}

// ---------------------------------------------------------------------------
// The groupings the generator promises, against the engine.

class RssgenAgainstEngine : public testing::Test {
protected:
    // The tables are built once and shared by the tests of the suite, which only read them. The
    // directory is held by a static pointer and not by a fixture member, because each test gets a
    // new fixture object.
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
    // Runs one stay through the engine. The input holds bare pointers into the strings of the
    // caller, so these must live until the call returns. Slots of in.rum beyond the last text stay
    // null from the zeroed structure.
    Result group(const std::vector<std::string>& texts) {
        grp_input in{};
        for (std::size_t i = 0; i < texts.size() && i < VQ_MAX_RUMS; ++i)
            in.rum[i] = const_cast<char*>(texts[i].c_str());
        std::snprintf(in.table_dir, sizeof in.table_dir, "%s", dir_->prefix().c_str());
        in.rum_count = static_cast<int32_t>(texts.size());
        in.variant = 1;
        grp_result res{};
        ghs_result ghs{};
        // One engine object serves all stays of a test, so its published igs is set back to zero
        // before each call instead of keeping the value of the stay before.
        stay_info info{};
        *engine_.published().igs = 0;
        const int32_t rc = engine_.group(in, &res, &ghs, &info);
        // Clean-up follows every call, also one that ended in an error code. The two lists in info
        // belong to the caller and are freed here; info starts zeroed, so a list that was not
        // allocated is null and free() ignores it.
        engine_.free_ptr();
        std::free(info.diag_list);
        std::free(info.act_list);
        // The engine gives the GHM in two parts, cmd and ghm, while the generator keeps it as one
        // text such as 05M14Z. They are joined for the comparison.
        return Result{std::string(res.cmd) + res.ghm, rc};
    }

    // The code the engine stops at for a stay with a line fault: a RUM whose
    // version differs from the one before it gives 2, an unknown version or a
    // wrong length 59, for the first such RUM.
    static int line_fault_code(const rssgen::Stay& s) {
        // Records are taken in order and the first line fault decides; field faults are passed
        // over. A length fault in the first RUM followed by a wrong version in the second gives
        // 59, while a wrong version in the second RUM alone gives 2.
        for (std::size_t i = 0; i < s.records.size(); ++i) {
            if (s.records[i].fault == Fault::version) return i > 0 ? 2 : 59;
            if (s.records[i].fault == Fault::length) return 59;
        }
        return 0;
    }

    static testsupport::TempDir* dir_;
    // Built anew for each test along with the fixture, so no engine state passes from one test to
    // the next.
    vq9::ModuleEngine engine_{vq9::BuildBehaviour{}};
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
        // The engine takes the RUM text alone, so the prefix of the grouped forms is cut off. Its
        // grouping can then be compared with the generator's for all forms alike.
        for (const rssgen::Record& r : s.records) texts.emplace_back(rssgen::rum_text_of(r.line));
        const Result got = group(texts);
        EXPECT_EQ(got.ghm, s.expected.ghm) << "RSS " << s.rss << "\n" << texts.front();
        EXPECT_EQ(got.code, s.expected.return_code) << "RSS " << s.rss << " " << got.ghm << "\n" << texts.front();
        ghms.insert(got.ghm);
        ++stays;
    }
    // 8000 RUMs at five or fewer per stay make at least 1600 stays, so this holds as long as the
    // generator gives what was asked.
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
        // A line fault takes precedence over field faults in the same stay: the engine gives up
        // with 90Z00Z and the code of the first bad line, and the stay's expected grouping is not
        // consulted.
        if (s.has_line_fault()) {
            ++line_faults;
            EXPECT_EQ(got.ghm, "90Z00Z");
            EXPECT_EQ(got.code, line_fault_code(s));
        } else {
            // Stays without faults come through here as well and are not counted. For a stay with
            // field faults the expected grouping already allows for them, so the engine must agree
            // on both the GHM and the return code.
            field_faults += !s.clean();
            EXPECT_EQ(got.ghm, s.expected.ghm);
            EXPECT_EQ(got.code, s.expected.return_code);
        }
    }
    // Both kinds must occur often enough, or one of the two branches above would have been checked
    // on a handful of stays or on none.
    EXPECT_GT(field_faults, 50);
    EXPECT_GT(line_faults, 50);
}

}  // namespace
