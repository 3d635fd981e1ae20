// The version-8.9 stays of the synthetic RSS generator against libvq89 on
// the version-8.9 demo tables: the grouping, the RUM count after the merging
// of units and the whole ghs_result of both variants that the generator's
// model promises; and that model's supplements on the stays written by hand
// for the version-8.9 demo. (libvq89's records share their names with
// libvq9's, so these tests live apart from rssgen_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/fixed_field.h"
#include "tests/support/demo89_stays.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vq89_library.h"
#include "tools/rssgen/rssgen.h"
#include "tools/tablekit/tablekit.h"

namespace {

using rssgen::Fault;
using rssgen::Options;

// Runs the generator until next() returns false. The one Stay is filled again on each turn, so the
// vector keeps copies.
std::vector<rssgen::Stay> stays_of(const Options& o) {
    std::vector<rssgen::Stay> stays;
    rssgen::Generator g(o);
    rssgen::Stay s;
    while (g.next(s)) stays.push_back(s);
    return stays;
}

// Replaces the whole list of forms with those of version 8.9. The first argument counts RUMs, not
// stays; callers set the other options on the result.
Options forms89(std::uint64_t rums, std::uint64_t seed) {
    Options o;
    o.rum_count = rums;
    o.seed = seed;
    o.forms.assign(rssgen::kForms89.begin(), rssgen::kForms89.end());
    return o;
}

// The ghs_result of version 8.9 from the supplements the model computes and
// the GHS table of the version-8.9 demo source, field by field as
// stays.json writes it.
nlohmann::json ghs_result89(const rssgen::Supplements89& s, const std::string& ghm, int variant) {
    // Static, so the file is parsed once and not for each stay compared.
    static const nlohmann::json source = testsupport::demo89_file("classification.json");
    // These values stand when the table has no row for the GHM: 9999 means no GHS, and a low bound
    // of 0 can never make a short stay.
    int ghs = 9999, high = 999, low = 0;
    for (const auto& g : source["ghs"])
        if (g["ghm"] == ghm) ghs = g["ghs"], high = g["high"], low = g["low"];
    // A stay of less than two days with z410 loses its GHS even if its GHM has a row in the table.
    if (s.stay_length < 2 && s.z410) ghs = 9999;
    const bool v1 = variant == 1;
    // Variant 2 reports no rea days, so they are not taken off the days above the high bound
    // either.
    const int rea = v1 ? s.rea_days : 0;
    char text[8];
    std::snprintf(text, sizeof text, "%04d", ghs);
    // The whole stay is compared with the high bound before the rea days come off. With 30 days, a
    // bound of 20 and 4 rea days, variant 1 gives 6 high days and variant 2 gives 10; with 15 rea
    // days variant 1 would reach -5 and is held at 0.
    nlohmann::json r = {{"ghs", text},
                        {"high_days", s.stay_length > high ? std::max(s.stay_length - rea - high, 0) : 0},
                        {"short_stay", s.stay_length < low && !s.died ? 1 : 0},
                        {"rea_days", rea},
                        {"dialysis_acts", s.dialysis_acts},
                        {"act_count_1", v1 ? s.act_count_1 : 0},
                        {"act_count_2", v1 ? s.act_count_2 : 0},
                        {"act_count_3", v1 ? s.act_count_3 : 0},
                        {"act_group_type", 0},
                        {"has_z7580", v1 && s.has_z7580 ? 1 : 0},
                        {"entry_exit_zero", v1 && s.entry_exit_zero ? 1 : 0}};
    // Without a GHS everything else is zero, the dialysis acts included, although they are
    // otherwise kept in both variants.
    if (ghs == 9999)
        for (auto& [key, value] : r.items())
            if (key != "ghs") value = 0;
    return r;
}

TEST(RssgenModel, Version89DemoStaysGetTheirSupplementsInTheModelAsTheirFileSays) {
    // Count the demo stays that really have supplements; if nearly all were zero, the comparisons
    // would prove little.
    int with_rea = 0, with_counts = 0;
    for (const testsupport::DemoStay89& s : testsupport::demo89_stays()) {
        SCOPED_TRACE(s.name);
        const rssgen::Supplements89 sup = rssgen::supplements89_of(s.texts);
        EXPECT_EQ(sup.stay_length, s.stay_length);
        EXPECT_EQ(ghs_result89(sup, s.ghm, 1), s.ghs);
        if (!s.ghs_variant2.is_null()) {
            EXPECT_EQ(ghs_result89(sup, s.ghm, 2), s.ghs_variant2);
        }
        // The comparison binds tighter than +=, so each stay adds 0 or 1, not its number of days.
        with_rea += sup.rea_days > 0;
        with_counts += sup.dialysis_acts + sup.act_count_1 + sup.act_count_2 + sup.act_count_3 > 0;
    }
    EXPECT_GT(with_rea, 5);
    EXPECT_GT(with_counts, 3);
}

// ---------------------------------------------------------------------------
// Version 8.9: the groupings and supplements the generator promises, against
// libvq89 on the version-8.9 demo tables.

class RssgenAgainstEngine89 : public testing::Test {
protected:
    // Runs once for the whole suite. The tables must be written before the first call of group(),
    // which passes their directory to the library.
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir();
        tablekit::build_table_set(testsupport::demo89_file("classification.json"), dir_->path());
        lib_ = new testsupport::Vq89Library();
    }
    // The pointers go back to null so that a repeated run of the suite does not start with deleted
    // objects.
    static void TearDownTestSuite() {
        delete lib_;
        delete dir_;
        lib_ = nullptr;
        dir_ = nullptr;
    }

    // What one call gives, in the form the tests compare: the GHM with its CMD in front, the
    // return value of the call, the library's own RUM count and the ghs_result as JSON.
    struct Result {
        std::string ghm;
        int code;
        int rum_count;
        nlohmann::json ghs;
    };
    // Groups one stay with the library. The input holds bare pointers into texts, so that vector
    // is filled completely before the first pointer is taken and lives until the call is over.
    static Result group(const rssgen::Stay& s, int variant) {
        std::vector<std::string> texts;
        for (const rssgen::Record& r : s.records) texts.emplace_back(rssgen::rum_text_of(r.line));
        grp_input in{};
        // At most VQ_MAX_RUMS pointers are set; the slots after the last RUM stay null from the
        // initialisation.
        for (std::size_t i = 0; i < texts.size() && i < VQ_MAX_RUMS; ++i) in.rum[i] = texts[i].data();
        std::snprintf(in.table_dir, sizeof in.table_dir, "%s", dir_->prefix().c_str());
        in.rum_count = static_cast<int32_t>(texts.size());
        in.variant = variant;
        grp_result res{};
        ghs_result ghs{};
        stay_info info{};
        *lib_->igs = 0;
        // The library's igs is set to zero just before, so each call starts from the same value
        // whatever the previous stay left there.
        const int32_t rc = lib_->grp(in, &res, &ghs, &info);
        // The keys must be those of ghs_result89, since the tests compare the two objects as a
        // whole.
        const nlohmann::json g = {{"ghs", ghs.ghs},
                                  {"high_days", ghs.high_days},
                                  {"short_stay", ghs.short_stay},
                                  {"rea_days", ghs.rea_days},
                                  {"dialysis_acts", ghs.dialysis_acts},
                                  {"act_count_1", ghs.act_count_1},
                                  {"act_count_2", ghs.act_count_2},
                                  {"act_count_3", ghs.act_count_3},
                                  {"act_group_type", ghs.act_group_type},
                                  {"has_z7580", ghs.has_z7580},
                                  {"entry_exit_zero", ghs.entry_exit_zero}};
        return Result{std::string(res.cmd) + res.ghm, rc, res.rum_count, g};
    }
    // The RUM count after the merging of consecutive RUMs of one unit.
    static int merged_count(const rssgen::Stay& s) {
        // Counts the changes of unit along the stay. The empty starting unit makes the first RUM
        // count; units A, A, B, A give 3, because only neighbours merge and the later A is a new
        // group.
        int groups = 0;
        std::string_view unit;
        for (const rssgen::Record& r : s.records) {
            const std::string_view u = common::field(rssgen::rum_text_of(r.line), 28, 4);
            groups += u != unit;
            unit = u;
        }
        return groups;
    }

    // Static because SetUpTestSuite runs before any object of the fixture exists.
    static testsupport::TempDir* dir_;
    static testsupport::Vq89Library* lib_;
};

testsupport::TempDir* RssgenAgainstEngine89::dir_ = nullptr;
testsupport::Vq89Library* RssgenAgainstEngine89::lib_ = nullptr;

TEST_F(RssgenAgainstEngine89, CleanStaysGroupAsTheGeneratorSays) {
    Options o = forms89(8000, 77);
    o.max_rums = 5;
    std::set<std::string> ghms;
    int stays = 0, merged = 0;
    for (const rssgen::Stay& s : stays_of(o)) {
        // The options ask for no faulty stay; one appearing here would make the expected values
        // below meaningless.
        ASSERT_TRUE(s.clean());
        SCOPED_TRACE(testing::Message() << "RSS " << s.rss << "\n" << s.records.front().line);
        const Result got = group(s, 1);
        EXPECT_EQ(got.ghm, s.expected.ghm);
        EXPECT_EQ(got.code, s.expected.return_code) << got.ghm;
        EXPECT_EQ(got.rum_count, merged_count(s));
        EXPECT_EQ(got.ghs, ghs_result89(s.supplements89, s.expected.ghm, 1));
        // The second variant is grouped separately and only its ghs_result compared, as the
        // supplements are where the model makes the variants differ.
        const Result second = group(s, 2);
        EXPECT_EQ(second.ghs, ghs_result89(s.supplements89, s.expected.ghm, 2));
        ghms.insert(got.ghm);
        // A count below the number of records written means that the library merged at least two
        // of them.
        merged += got.rum_count < static_cast<int>(s.records.size());
        ++stays;
    }
    // Lower bounds on what was covered: enough stays, enough merged ones and enough different GHMs
    // for the comparisons to mean something.
    EXPECT_GT(stays, 1000);
    EXPECT_GT(merged, 100);
    EXPECT_GE(ghms.size(), 55u);
}

TEST_F(RssgenAgainstEngine89, FaultyStaysFailAsTheGeneratorSays) {
    Options o = forms89(6000, 78);
    // The stays without a fault remain in the run and are checked as well, in the else branch
    // below.
    o.faulty_share = 0.1;
    int field_faults = 0, line_faults = 0;
    for (const rssgen::Stay& s : stays_of(o)) {
        SCOPED_TRACE(testing::Message() << "RSS " << s.rss << "\n" << s.records.front().line);
        const Result got = group(s, 1);
        if (s.has_line_fault()) {
            ++line_faults;
            EXPECT_EQ(got.ghm, "90Z00Z");
            // A RUM whose version differs from the one before it gives 2, an
            // unknown version or a wrong length 59, for the first such RUM.
            int want = 0;
            // Stops at the first RUM that sets a code. A version fault on the first RUM gives 59;
            // on the second, after a good one, it gives 2, and later faults no longer matter.
            for (std::size_t i = 0; i < s.records.size() && want == 0; ++i) {
                if (s.records[i].fault == Fault::version) want = i > 0 ? 2 : 59;
                if (s.records[i].fault == Fault::length) want = 59;
            }
            EXPECT_EQ(got.code, want);
        } else {
            // Clean stays come through here too and add 0, so the counter holds only stays whose
            // faults leave the line itself readable.
            field_faults += !s.clean();
            EXPECT_EQ(got.ghm, s.expected.ghm);
            EXPECT_EQ(got.code, s.expected.return_code);
        }
    }
    // Both kinds of fault must occur often enough, or one of the branches could go almost
    // untested.
    EXPECT_GT(field_faults, 50);
    EXPECT_GT(line_faults, 50);
}

}  // namespace
