// The GHS step: the look-up key, the fixed exceptions (23Z02Z, 27Z03Z, the
// one-day Z410/Z411 stays), the values derived from the bounds, the unit days
// of CMD 15, and when each build fills the unit entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/dates.h"
#include "engine/codes.h"
#include "engine/engine.h"
#include "engine/ghs.h"
#include "engine/stay.h"
#include "engine/tables.h"
#include "engine/tree.h"
#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"
#include "tools/tablekit/tablekit.h"

namespace {

using testsupport::CcamAct;
using testsupport::Rum;
using testsupport::TempDir;
using vq9::UnitEntries;

// The date `days` days after 1 January 2024, as DDMMYYYY.
std::string day_text(std::int32_t days) {
    // Day 0 is 1 January itself, so day 1 is "02012024" and day 31 is "01022024". Acts dated
    // 02012024 in the tests below therefore fall on day 1.
    const common::Date d = common::date_of_day_number(common::day_number("01012024") + days);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%04d", d.day, d.month, d.year);
    return buf;
}

// A RUM from day `from` to day `to` of the stay, in a unit of type `type`.
Rum unit(std::int32_t from, std::int32_t to, const std::string& type = "  ") {
    Rum r;
    // Units that follow each other share a day: unit(0, 2) and unit(2, 4) leave and enter on the
    // same date, so their lengths add up to 4 days with no gap.
    r.entry_date = day_text(from);
    r.exit_date = day_text(to);
    r.unit_type = type;
    return r;
}

// A one-RUM stay of `days` days.
std::vector<Rum> one_unit(std::int32_t days, const std::string& type = "  ") {
    return {unit(0, days, type)};
}

// The bounds are in days. A stay shorter than `low` is a short stay, and days beyond `high` count
// as high days.
nlohmann::json ghs_entry(const std::string& ghm, int ghs, int high, int low) {
    return {{"ghm", ghm}, {"ghs", ghs}, {"high", high}, {"low", low}};
}

// Bits of the act rows that the GHS step reaches through the supplements.
constexpr int kDialysisColumn = 27;
// HLFA0160 has a bit in the same column 27 (16, not 64), so an act is told apart as dialysis by
// this bit and not by the column being non-zero.
constexpr int kDialysisBit = 64;

// The classification used by most tests: GHS records for the GHMs they group
// into, and one dialysis act.
nlohmann::json classification() {
    // GHMs 05C03Z and 15M02A are left out on purpose: tests use them as GHMs with no record, and
    // adding either would break them. run() never walks the tree given here, as it takes the leaf
    // from Grouping.
    return nlohmann::json{
        {"version", "11"},
        {"ghs",
         {ghs_entry("05C02Z", 1234, 15, 3), ghs_entry("90H02Z", 9011, 999, 0),
          ghs_entry("90H03Z", 9012, 999, 0), ghs_entry("90C01Z", 9013, 999, 0),
          ghs_entry("90Z04Z", 9014, 999, 0), ghs_entry("23Z02Z", 2302, 30, 2),
          ghs_entry("27Z03Z", 2703, 30, 20), ghs_entry("27Z02Z", 2702, 30, 0),
          ghs_entry("15M01A", 1501, 40, 0), ghs_entry("15Z05A", 1505, 40, 0),
          ghs_entry("24Z01Z", 2401, 10, 0)}},
        {"tree", {{{"op", 12}, {"p1", 0}, {"p2", 5}, {"max", 0}, {"child", 28}}}},
        {"diagnoses", {{{"code", "K358"}, {"row", {{"5", 1}}}}}},
        {"ccam",
         {{{"code", "JVJF0080"}, {"row", {{std::to_string(kDialysisColumn), kDialysisBit}}}},
          {{"code", "HLFA0160"}, {"row", {{"27", 16}}}}}},
        {"cdam", {{{"code", "K483"}, {"row", {{"16", 1}}}}}},
    };
}

// How the tree grouped the stay, and how the step is built and called.
struct Grouping {
    // Two characters of CMD, then four of GHM. run() copies them with memcpy and no length check,
    // so the text must have all six.
    std::string ghm6 = "05C02Z";
    // The leaf's ghm_number when it differs from the text (the walk's
    // replacement of 90C01Z); by default the number of the text.
    std::optional<std::uint16_t> leaf_ghm;
    // Variant 1 is the one in which a long 27Z03Z stay is expected to get high days; with 0 or 2
    // they stay 0.
    std::int32_t variant = 1;
    vq9::BuildBehaviour build{};
    // An adult by default. The test that wants a qualified unit entry sets 10.
    std::int32_t age_years = 40;
};

// What one GHS step gave.
struct Outcome {
    vq9::GhsOutcome ghs;
    vq9::CodeLists codes;
};

// Runs the GHS step alone on a stay built from RUM texts, without a tree walk. Each test gets its
// own directory and table set; a test that needs other tables calls open() again with a changed
// classification.
class GhsStep : public testing::Test {
protected:
    void SetUp() override { open(classification()); }

    // Must return void, because ASSERT_EQ leaves the function with a plain return. The tables are
    // closed before the files are rewritten, so that the open that follows reads the new set.
    void open(const nlohmann::json& source) {
        tables_.close_all();
        tablekit::build_table_set(source, dir_.path());
        ASSERT_EQ(tables_.open(dir_.prefix()), vq9::TableStatus::ok);
    }

    // Assembles the stay of `rums` as grp does up to the tree walk, takes
    // `g` as the walk's leaf, and runs the GHS step.
    Outcome run(const std::vector<Rum>& rums, const Grouping& g = {}) {
        // The texts of the previous run are dropped only here, so they outlive that call. A deque
        // does not move its elements as it grows, which keeps references to earlier texts valid.
        texts_.clear();
        for (const Rum& r : rums) texts_.push_back(r.text());

        vq9::Stay stay;
        stay.rum_count = static_cast<int>(texts_.size());
        // The act kind comes from the three characters at offset 9 of the first RUM, and the
        // format from that same text. So `rums` must not be empty, and its RUMs should share one
        // format version.
        stay.kind = vq9::act_kind(texts_.front().substr(9, 3));
        stay.format = vq9::format_of(vq9::kFormats9, texts_.front());
        // Depends on `stay.kind`, so it has to come after it.
        stay.lgacte = vq9::act_code_length(stay.kind);
        // Texts and records are pushed together, so one index means the same RUM in both.
        for (const std::string& t : texts_) {
            stay.texts.push_back(t);
            stay.records.push_back(vq9::convert_rum(t));
        }
        vq9::build_stay_arrays(stay);
        vq9::look_up_codes(stay, tables_);
        // The age is set from Grouping and not worked out here from the RUM, so a test chooses
        // adult or child directly.
        stay.age_years = g.age_years;
        // The main RUM has to be chosen before the retained diagnoses are built, since its index
        // is passed to that call.
        stay.main_rum = vq9::choose_main_rum(stay);
        vq9::build_retained_diags(stay, stay.main_rum);
        vq9::build_act_list(stay);
        const vq9::StayFacts facts = vq9::derive_facts(stay);

        vq9::GroupOutcome res{};
        // For "05C02Z" this puts "05" in `cmd`, and the next line puts "C02Z" in `ghm`. These
        // texts can differ from the leaf numbers set below, which is what the look-up key tests
        // rely on.
        std::memcpy(res.cmd.data(), g.ghm6.data(), res.cmd.size());
        std::memcpy(res.ghm.data(), g.ghm6.data() + 2, res.ghm.size());
        res.main_rum = stay.main_rum;
        vq9::TreeOutcome leaf;
        leaf.cmd_number = std::stoi(g.ghm6.substr(0, 2));
        // value_or evaluates its argument in any case, so the text must be one that ghm_number_of
        // accepts even when `leaf_ghm` is set.
        leaf.ghm_number = g.leaf_ghm.value_or(tablekit::ghm_number_of(g.ghm6.substr(2, 4)));

        vq9::StayValues info{};
        // Only the length handed to the stay info is capped here; `facts` goes on to the GHS step
        // with its own value.
        vq9::fill_stay_info(stay, std::min(facts.length_of_stay, vq9::kMaxDuration), info);

        Outcome out;
        out.codes.reset(stay.rum_count);
        // Clears the outcome before the step, since the struct is declared without an initialiser
        // and tests also read the fields of stays that get no GHS.
        vq9::clear_ghs(out.ghs);
        vq9::determine_ghs(
            vq9::GhsInputs{stay, tables_, leaf, facts, res, info, g.variant, g.build}, out.codes,
            out.ghs);
        // The two lists belong to the caller and are released with free, not delete. This waits
        // until determine_ghs has returned, because `info` is one of its inputs.
        std::free(info.diag_list);
        std::free(info.act_list);
        return out;
    }

    // Members are destroyed in reverse order, so `tables_` goes before the directory holding its
    // files. Keep `dir_` declared first.
    TempDir dir_;
    vq9::TableSet tables_;
    std::deque<std::string> texts_;
};

// Returns a copy, so that it can be called on the temporary that run() returns and still be
// compared afterwards.
std::string ghs_text(const Outcome& o) { return std::string(vq9::ghs_text(o.ghs)); }

bool unit_zero(const vq9::UnitEntry& u) {
    // Compares field by field, so padding bytes do not matter. A zero type is two NUL characters:
    // an entry whose type is two blanks counts as filled.
    return u.igs_qualified == 0 && u.unit_days == 0 && u.unit_type[0] == '\0' && u.unit_type[1] == '\0';
}

bool units_zero(const vq9::GhsOutcome& g) {
    for (const vq9::UnitEntry& u : g.units)
        if (!unit_zero(u)) return false;
    return true;
}

// The two characters of a unit entry's type code.
std::string type_of(const vq9::UnitEntry& u) { return std::string(u.unit_type.data(), u.unit_type.size()); }

// ---------------------------------------------------------------------------
// The look-up key.

TEST_F(GhsStep, LookUpKeyFollowsTheReplacedErrorGhm) {
    // When the text was replaced by 90H02Z or 90H03Z, the key must follow the text. Taken from the
    // leaf, which still says C01Z, both cases would give 9013 instead of 9011 and 9012. "9999" is
    // the text of a stay without a GHS.
    struct Case {
        const char* name;
        std::string ghm6;
        std::optional<std::uint16_t> leaf;
        std::string want;
    };
    const std::uint16_t c01z = tablekit::ghm_number_of("C01Z");
    const Case cases[] = {
        {"90H02Z from a 90C01Z leaf", "90H02Z", c01z, "9011"},
        {"90H03Z from a 90C01Z leaf", "90H03Z", c01z, "9012"},
        {"90C01Z as the leaf gave it", "90C01Z", std::nullopt, "9013"},
        {"tree failure 90Z04Z", "90Z04Z", std::nullopt, "9014"},
        {"ordinary GHM", "05C02Z", std::nullopt, "1234"},
        {"GHM absent from the table", "05C03Z", std::nullopt, "9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grouping g;
        g.ghm6 = c.ghm6;
        g.leaf_ghm = c.leaf;
        const Outcome out = run(one_unit(5), g);
        EXPECT_EQ(ghs_text(out), c.want);
    }
}

TEST_F(GhsStep, KeyIsTheLeafNumberForOtherGhms) {
    // A leaf number whose text is not a GHM of the table still finds its
    // record: the key is the number the walk kept.
    nlohmann::json source = classification();
    // The text 05C02Z has its own record with GHS 1234, so getting 4242 shows that the leaf number
    // was used and not the text.
    source["ghs"].push_back(ghs_entry("05C02A", 4242, 10, 0));
    open(source);
    Grouping g;
    g.ghm6 = "05C02Z";
    g.leaf_ghm = tablekit::ghm_number_of("C02A");
    EXPECT_EQ(ghs_text(run(one_unit(5), g)), "4242");
}

TEST_F(GhsStep, AbsentGhmHasNoGhsAndNoSupplements) {
    // Z7580, a dialysis act and a type 05 unit in CMD 15 each give a non-zero value in other
    // tests, where the GHM has a record. Here they must all stay 0.
    Rum r = unit(0, 30, "05");
    r.entry_mode = "0";
    r.exit_mode = "9";
    r.das = {"Z7580"};
    r.ccam_acts = {CcamAct{"02012024", "JVJF0080", "1", "       ", "03"}};
    Grouping g;
    g.ghm6 = "15M02A";  // CMD 15, but no GHS record
    const Outcome out = run({r}, g);
    EXPECT_EQ(ghs_text(out), "9999");
    EXPECT_EQ(out.ghs.high_days, 0);
    EXPECT_EQ(out.ghs.short_stay, 0);
    EXPECT_EQ(out.ghs.has_z7580, 0);
    EXPECT_EQ(out.ghs.entry_exit_zero, 0);
    EXPECT_EQ(out.ghs.unit_days_05, 0);
    EXPECT_EQ(out.ghs.dialysis_acts, 0);
    // A GHM without a record is an ordinary result and records no code, unlike the unusable
    // section in the next test.
    EXPECT_EQ(out.codes.choose_return_code(), 0);
}

TEST_F(GhsStep, GhsSectionOfWidthZeroRecordsCodeThree) {
    tablekit::TableImages images = tablekit::build_images(classification());
    // A reference into `images`, so the byte changed below is in the image that the loop writes
    // out.
    std::vector<std::uint8_t>& ghs = images.at(std::string(vq9::kGhsFile));
    ghs[tablekit::sections_of(ghs).at(0).descriptor_offset + 20] = 0;
    for (const auto& [name, bytes] : images)
        testsupport::write_file(dir_.file(name),
                                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The files were overwritten while the set from SetUp was open, so it is closed and opened
    // again to read them. The open still succeeds: the zero width shows only when the GHS step
    // looks up a key.
    tables_.close_all();
    ASSERT_EQ(tables_.open(dir_.prefix()), vq9::TableStatus::ok);

    const Outcome out = run(one_unit(5));
    EXPECT_EQ(ghs_text(out), "9999");
    EXPECT_EQ(out.ghs.high_days, 0);
    EXPECT_EQ(out.codes.general()[0], vq9::kCodeNoStorage);
    EXPECT_EQ(out.codes.choose_return_code(), vq9::kCodeNoStorage);
}

// ---------------------------------------------------------------------------
// The fixed exceptions.

TEST_F(GhsStep, Ghm23Z02ZByUnitTypes) {
    // A unit type of 08 in any RUM gives 7957; failing that, a second type of 08 in any RUM gives
    // 7958; otherwise the GHS is 7956. In "unit type wins", RUM 0 has second type 08 and RUM 1 has
    // unit type 08, so the unit types of all RUMs must be checked before any second type. The last
    // case has 0 and 8 in the wrong places, and must not match. The table's own 2302 is not
    // expected in any case.
    struct Case {
        const char* name;
        std::string type0, second0, type1, second1;
        std::string want;
    };
    const Case cases[] = {
        {"second RUM in a unit of type 08", "03", "  ", "08", "  ", "7957"},
        {"first RUM with second type 08", "03", "08", "03", "  ", "7958"},
        {"second RUM with second type 08", "  ", "  ", "  ", "08", "7958"},
        {"unit type wins over second type", "03", "08", "08", "  ", "7957"},
        {"no 08 anywhere", "03", "  ", "01", "  ", "7956"},
        {"08 in other columns only", "80", " 8", "0 ", "80", "7956"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rum a = unit(0, 2, c.type0);
        a.second_type = c.second0;
        Rum b = unit(2, 4, c.type1);
        b.second_type = c.second1;
        Grouping g;
        g.ghm6 = "23Z02Z";
        EXPECT_EQ(ghs_text(run({a, b}, g)), c.want);
    }
}

TEST_F(GhsStep, Ghm23Z02ZAbsentFromTheTableStillGetsItsGhs) {
    nlohmann::json source = classification();
    source["ghs"] = {ghs_entry("05C02Z", 1234, 15, 3)};
    open(source);
    Grouping g;
    g.ghm6 = "23Z02Z";
    // The exception does not need a record: the type 08 unit alone gives 7957.
    const Outcome out = run(one_unit(3, "08"), g);
    EXPECT_EQ(ghs_text(out), "7957");
    EXPECT_EQ(out.ghs.short_stay, 0);
    EXPECT_EQ(out.ghs.high_days, 0);  // the bounds of a GHM not found: 999 and 0
}

TEST_F(GhsStep, Ghm27Z03ZLongStaysInBothVariants) {
    // From 12 days the GHS is 9052 with bounds 53 and 0 instead of the table's. In variant 1, 60
    // days give 60 - 53 = 7 high days, and death adds one to make 8. With the table's bounds, 40
    // days would give 10 high days and 12 days would be a short stay. At 11 days the record
    // applies: 11 is below 20, so the stay is short. 27Z02Z keeps its own bound: 60 - 30 = 30.
    struct Case {
        const char* name;
        std::string ghm6;
        std::int32_t days;
        std::string exit_mode;
        std::int32_t variant;
        std::string want;
        std::int32_t high_days, short_stay;
    };
    // The table gives 27Z03Z the GHS 2703 with bounds 30 and 20.
    const Case cases[] = {
        {"60 days, variant 1", "27Z03Z", 60, "8", 1, "9052", 7, 0},
        {"60 days, variant 2", "27Z03Z", 60, "8", 2, "9052", 0, 0},
        {"60 days, variant 0", "27Z03Z", 60, "8", 0, "9052", 0, 0},
        {"60 days and death, variant 1", "27Z03Z", 60, "9", 1, "9052", 8, 0},
        {"40 days: the high bound is 53", "27Z03Z", 40, "8", 1, "9052", 0, 0},
        {"12 days: the low bound is 0", "27Z03Z", 12, "8", 1, "9052", 0, 0},
        {"11 days: the table's GHS", "27Z03Z", 11, "8", 1, "2703", 0, 1},
        {"other GHM of CMD 27", "27Z02Z", 60, "8", 1, "2702", 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rum r = unit(0, c.days);
        r.exit_mode = c.exit_mode;
        Grouping g;
        g.ghm6 = c.ghm6;
        g.variant = c.variant;
        const Outcome out = run({r}, g);
        EXPECT_EQ(ghs_text(out), c.want);
        EXPECT_EQ(out.ghs.high_days, c.high_days);
        EXPECT_EQ(out.ghs.short_stay, c.short_stay);
    }
}

TEST_F(GhsStep, OneDayStaysForZ410AndZ411HaveNoGhs) {
    // Stays of 0 or 1 day lose their GHS when the principal diagnosis of the main RUM begins with
    // Z410 or Z411. Z4101 matches as a longer code, while Z41 is too short. The GHM is 05C02Z,
    // which has a record, so 9999 here overrides a successful look-up.
    struct Case {
        const char* name;
        std::vector<Rum> rums;
        std::string want;
    };
    // Takes the RUM by value, so a temporary from unit() can be changed and returned inside the
    // table.
    auto with_dp = [](Rum r, const std::string& dp) {
        r.dp = dp;
        return r;
    };
    const Case cases[] = {
        {"Z410, one day", {with_dp(unit(0, 1), "Z410")}, "9999"},
        {"Z411, same day", {with_dp(unit(0, 0), "Z411")}, "9999"},
        {"Z4101, one day", {with_dp(unit(0, 1), "Z4101")}, "9999"},
        {"Z410, two days", {with_dp(unit(0, 2), "Z410")}, "1234"},
        {"Z412, one day", {with_dp(unit(0, 1), "Z412")}, "1234"},
        {"Z41, one day", {with_dp(unit(0, 1), "Z41")}, "1234"},
        // RUM 1 (K358, not a Z diagnosis) is the main RUM.
        {"Z410 on a RUM that is not the main one",
         {with_dp(unit(0, 0), "Z410"), with_dp(unit(0, 1), "K358")}, "1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ghs_text(run(c.rums)), c.want);
    }
}

// ---------------------------------------------------------------------------
// Values derived from the bounds.

TEST_F(GhsStep, ShortStayAndHighDaysWithDeath) {
    // A stay is short when its length is below the low bound, except after a death. High days are
    // the length minus the high bound, plus one for a death: 20 - 15 = 5, or 6 with death, and 15
    // days with death already give 1. The length is that of the whole stay, so 12 + 8 days over
    // two units also give 5. Beyond the cap, 1200 days count as 999, and 999 - 15 = 984.
    struct Case {
        const char* name;
        std::vector<Rum> rums;
        std::string exit_mode;  // of the last RUM
        std::int32_t short_stay, high_days;
    };
    // 05C02Z: low bound 3, high bound 15.
    const Case cases[] = {
        {"1 day", one_unit(1), "8", 1, 0},
        {"1 day, death", one_unit(1), "9", 0, 0},
        {"2 days", one_unit(2), "8", 1, 0},
        {"3 days", one_unit(3), "8", 0, 0},
        {"15 days", one_unit(15), "8", 0, 0},
        {"15 days, death", one_unit(15), "9", 0, 1},
        {"16 days", one_unit(16), "8", 0, 1},
        {"20 days", one_unit(20), "8", 0, 5},
        {"20 days, death", one_unit(20), "9", 0, 6},
        {"20 days over two units", {unit(0, 12), unit(12, 20)}, "8", 0, 5},
        {"1200 days count as 999", {unit(0, 600), unit(600, 1200)}, "8", 0, 984},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rum> rums = c.rums;
        // Death is read from the exit mode of the last RUM, so only that one is set. The vector is
        // a copy because the cases are const.
        rums.back().exit_mode = c.exit_mode;
        const Outcome out = run(rums);
        EXPECT_EQ(ghs_text(out), "1234");
        EXPECT_EQ(out.ghs.short_stay, c.short_stay);
        EXPECT_EQ(out.ghs.high_days, c.high_days);
    }
}

TEST_F(GhsStep, EntryAndExitModesBothZero) {
    // What counts is the entry mode of the first RUM and the exit mode of the last. Both must be
    // 0, a blank counts as 0, and the modes between the two RUMs are ignored.
    struct Case {
        const char* name;
        std::string entry0, exit0, entry1, exit1;
        std::int32_t want;
    };
    const Case cases[] = {
        {"both 0", "0", "6", "6", "0", 1},
        {"both blank", " ", "6", "6", " ", 1},
        {"entry 0, exit 8", "0", "6", "6", "8", 0},
        {"entry 8, exit 0", "8", "6", "6", "0", 0},
        {"only the middle modes 0", "8", "0", "0", "8", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rum a = unit(0, 3);
        a.entry_mode = c.entry0;
        a.exit_mode = c.exit0;
        Rum b = unit(3, 5);
        b.entry_mode = c.entry1;
        b.exit_mode = c.exit1;
        EXPECT_EQ(run({a, b}).ghs.entry_exit_zero, c.want);
    }
}

TEST_F(GhsStep, Z7580InTheDiagnosisList) {
    // The principal diagnosis counts as well as the associated ones. The match is on the first
    // five characters, so Z75801 is found, but Z758 is not.
    struct Case {
        const char* name;
        std::string dp;
        std::vector<std::string> das;
        std::int32_t want;
    };
    const Case cases[] = {
        {"associated diagnosis", "K358", {"I10", "Z7580"}, 1},
        {"principal diagnosis", "Z7580", {}, 1},
        {"longer code", "K358", {"Z75801"}, 1},
        {"shorter code", "K358", {"Z758"}, 0},
        {"no diagnosis but the DP", "K358", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rum r = unit(0, 5);
        r.dp = c.dp;
        r.das = c.das;
        EXPECT_EQ(run({r}).ghs.has_z7580, c.want);
    }
}

// ---------------------------------------------------------------------------
// Days in units of types 04, 05 and 06.

TEST_F(GhsStep, UnitDaysOfCmd15) {
    // Days are summed by unit type, and a death adds one to the type of the last unit: 3 days of
    // type 05 become 4. A lone 0-day unit counts as 1, yet 0-day and 2-day units of type 04 give 2
    // and not 3, so the minimum of one day applies to the type's total. 15Z05A and GHMs outside
    // CMD 15 get no unit days.
    struct Case {
        const char* name;
        std::string ghm6;
        std::vector<Rum> rums;
        std::string exit_mode;  // of the last RUM
        std::int32_t d04, d05, d06;
    };
    const Case cases[] = {
        {"0-day unit of type 05", "15M01A", one_unit(0, "05"), "8", 0, 1, 0},
        {"3-day unit of type 05 with death", "15M01A", one_unit(3, "05"), "9", 0, 4, 0},
        {"3-day unit of type 05", "15M01A", one_unit(3, "05"), "8", 0, 3, 0},
        {"the three types, death in the last",
         "15M01A",
         {unit(0, 2, "04"), unit(2, 2, "05"), unit(2, 5, "06")},
         "9",
         2,
         1,
         4},
        {"two units of type 04", "15M01A", {unit(0, 1, "04"), unit(1, 3, "04")}, "8", 3, 0, 0},
        {"0-day and 2-day units of type 04", "15M01A", {unit(0, 0, "04"), unit(0, 2, "04")}, "8", 2, 0,
         0},
        {"other unit types", "15M01A", {unit(0, 2, "07"), unit(2, 4, "  ")}, "8", 0, 0, 0},
        {"15Z05A", "15Z05A", {unit(0, 2, "04"), unit(2, 4, "05")}, "9", 0, 0, 0},
        {"other CMD", "05C02Z", {unit(0, 2, "04"), unit(2, 4, "05")}, "9", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rum> rums = c.rums;
        rums.back().exit_mode = c.exit_mode;
        Grouping g;
        g.ghm6 = c.ghm6;
        const Outcome out = run(rums, g);
        // Makes sure that a GHS was found, so that the expected zeros come from the rule on unit
        // days and not from a missing record.
        EXPECT_NE(ghs_text(out), "9999");
        EXPECT_EQ(out.ghs.unit_days_04, c.d04);
        EXPECT_EQ(out.ghs.unit_days_05, c.d05);
        EXPECT_EQ(out.ghs.unit_days_06, c.d06);
    }
}

// ---------------------------------------------------------------------------
// The act supplements, computed with the GHM texts.

TEST_F(GhsStep, DialysisActsDependOnTheGhm) {
    Rum r = unit(0, 3);
    // The last field is the number of times the act was done, so the two entries give 1 + 2 = 3,
    // not 2.
    r.ccam_acts = {CcamAct{"02012024", "JVJF0080", "1", "       ", "01"},
                   CcamAct{"02012024", "JVJF0080", "1", "       ", "02"}};
    EXPECT_EQ(run({r}).ghs.dialysis_acts, 3);
    Grouping g;
    g.ghm6 = "24Z01Z";
    const Outcome out = run({r}, g);
    // The GHS is found, so the 0 below is due to the GHM 24Z01Z itself.
    EXPECT_EQ(ghs_text(out), "2401");
    EXPECT_EQ(out.ghs.dialysis_acts, 0);
}

// ---------------------------------------------------------------------------
// When each build fills the unit entries.

struct BuildCase {
    const char* name;
    vq9::BuildBehaviour build;
    std::int32_t variant;
    // Whether the entries are expected to be filled when the stay ends up with GHS 9999. With a
    // GHS, every build fills them.
    bool units_of_a_stay_without_ghs;
};

// always_in_variant_1 behaves like `always` in variant 1 and like only_with_ghs in variant 2,
// hence both variants for each setting.
const BuildCase kBuildCases[] = {
    {"always, variant 1", {.unit_entries = UnitEntries::always}, 1, true},
    {"always, variant 2", {.unit_entries = UnitEntries::always}, 2, true},
    {"only with a GHS, variant 1", {.unit_entries = UnitEntries::only_with_ghs}, 1, false},
    {"only with a GHS, variant 2", {.unit_entries = UnitEntries::only_with_ghs}, 2, false},
    {"always in variant 1, variant 1", {.unit_entries = UnitEntries::always_in_variant_1}, 1, true},
    {"always in variant 1, variant 2", {.unit_entries = UnitEntries::always_in_variant_1}, 2, false},
};

// A two-RUM stay: a qualifying 2-day unit of type 05, then a 3-day unit of
// type 04.
std::vector<Rum> two_typed_units(const std::string& dp) {
    Rum a = unit(0, 2, "05");
    // Both RUMs get the same diagnosis, so it is `dp` whichever of them is chosen as the main RUM.
    a.dp = dp;
    a.ccam_acts = {CcamAct{"02012024", "HLFA0160", "1", "       ", "01"}};
    Rum b = unit(2, 5, "04");
    b.dp = dp;
    return {a, b};
}

void expect_units_filled(const vq9::GhsOutcome& g) {
    // The first unit has a qualifying act, but the age of 40 from Grouping keeps the entry at 0.
    // The one-day Z410 test uses a similar act with age 10 and expects 1.
    EXPECT_EQ(g.units[0].igs_qualified, 0);  // adult with IGS 0
    EXPECT_EQ(type_of(g.units[0]), "05");
    EXPECT_EQ(g.units[0].unit_days, 2);
    EXPECT_EQ(type_of(g.units[1]), "04");
    EXPECT_EQ(g.units[1].unit_days, 3);
}

TEST_F(GhsStep, UnitEntriesOfAStayWithoutGhsByBuild) {
    for (const BuildCase& c : kBuildCases) {
        SCOPED_TRACE(c.name);
        Grouping g;
        g.ghm6 = "05C03Z";  // no GHS record
        g.build = c.build;
        g.variant = c.variant;
        const Outcome out = run(two_typed_units("K358"), g);
        EXPECT_EQ(ghs_text(out), "9999");
        if (c.units_of_a_stay_without_ghs)
            expect_units_filled(out.ghs);
        else
            EXPECT_TRUE(units_zero(out.ghs));
    }
}

TEST_F(GhsStep, UnitEntriesOfAOneDayZ410StayByBuild) {
    for (const BuildCase& c : kBuildCases) {
        SCOPED_TRACE(c.name);
        // The GHM is the default 05C02Z, which has a record: the stay loses its GHS through the
        // exception and not through the look-up. Both ways must leave the unit entries in the same
        // state for a given build.
        Rum r = unit(0, 1, "06");
        r.dp = "Z410";
        Grouping g;
        g.build = c.build;
        g.variant = c.variant;
        g.age_years = 10;
        // The act is dated 2 January, day 1, which is the exit day of this unit.
        r.ccam_acts = {CcamAct{"02012024", "HLFA0160", "1", "       ", "01"}};
        const Outcome out = run({r}, g);
        EXPECT_EQ(ghs_text(out), "9999");
        if (c.units_of_a_stay_without_ghs) {
            EXPECT_EQ(out.ghs.units[0].igs_qualified, 1);  // a child with a qualifying act
            EXPECT_EQ(type_of(out.ghs.units[0]), "06");
            EXPECT_EQ(out.ghs.units[0].unit_days, 1);
        } else {
            EXPECT_TRUE(units_zero(out.ghs));
        }
    }
}

TEST_F(GhsStep, UnitEntriesOfAStayWithGhsInEveryBuild) {
    for (const BuildCase& c : kBuildCases) {
        SCOPED_TRACE(c.name);
        Grouping g;
        g.build = c.build;
        g.variant = c.variant;
        const Outcome out = run(two_typed_units("K358"), g);
        EXPECT_EQ(ghs_text(out), "1234");
        expect_units_filled(out.ghs);
        // The stay has two RUMs, so the entries from index 2 on must remain zero. The index is
        // printed when one is not.
        for (std::size_t i = 2; i < out.ghs.units.size(); ++i) EXPECT_TRUE(unit_zero(out.ghs.units[i])) << i;
    }
}

}  // namespace
