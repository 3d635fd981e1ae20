// Stay supplements: dialysis and act counts of the retained acts, the act
// group type, and the unit entries with their qualification rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "common/fixed_field.h"
#include "engine/rum.h"
#include "engine/stay.h"
#include "engine/supplements.h"
#include "tests/support/rum_builder.h"

namespace {

using testsupport::CcamAct;
using testsupport::CdamAct;
using testsupport::Rum;

// Checks the two supplement calculations on stays built in memory, with no table files involved.
// StayMaker turns RUM texts and hand-written act rows into a Stay; a test may then edit that Stay
// before passing it, with a zeroed GhsOutcome, to count_act_supplements or fill_unit_entries. The
// first works from the retained acts and their merged counts and depends on the GHM, while the
// second goes back to the acts and counts written in the RUM texts. The Stay refers to storage
// inside its StayMaker, so the maker has to outlive it. A few cases also cover the list search
// used for GHM lists.
constexpr std::size_t kRowWidth = 32;

// One act of a test RUM: its code, its realisation count as written in the
// RUM text, and the bytes of its act row (column, value).
struct TestAct {
    std::string code;
    // Kept as text rather than a number so that a test can write a blank count "  " or a
    // space-padded " 2".
    std::string count = "01";
    std::vector<std::pair<std::size_t, std::uint8_t>> row;
};

// Row bytes of the supplement bits.
const std::pair<std::size_t, std::uint8_t> kDialysis{27, 64};
// The four masks of column 27 are separate bits, so an act may list several of them: kDialysis,
// kQualifying and kCounted together give 64 + 16 + 8 = 88 in that byte.
const std::pair<std::size_t, std::uint8_t> kQualifying{27, 16};
const std::pair<std::size_t, std::uint8_t> kCounted{27, 8};
const std::pair<std::size_t, std::uint8_t> kGrouped{27, 4};
const std::pair<std::size_t, std::uint8_t> kCount1{22, 4};
const std::pair<std::size_t, std::uint8_t> kCount2{22, 2};
const std::pair<std::size_t, std::uint8_t> kCount3{24, 64};

// Builds a Stay from RUM texts the way the stay assembly lays it out: the
// internal records, the act arrays with their first-act indices, one act row
// per act, and every act retained. Owns the texts and rows the stay points to.
class StayMaker {
public:
    StayMaker() = default;
    // A copied maker would carry a Stay whose rows still refer to the deque of the source object,
    // so copying is ruled out.
    StayMaker(const StayMaker&) = delete;
    StayMaker& operator=(const StayMaker&) = delete;

    // Adds a RUM whose acts are `acts` (CCAM or CdAM by the RUM's version).
    StayMaker& add(Rum rum, const std::vector<TestAct>& acts = {}, std::int32_t days = 0) {
        // Acts already in the RUM would appear in its text without a matching entry in rows_, and
        // build() would then pair later acts with the wrong rows.
        rum.ccam_acts.clear();
        rum.cdam_acts.clear();
        for (const TestAct& a : acts) {
            if (rum.version == "012") {
                rum.cdam_acts.push_back(CdamAct{a.code, a.count});
            } else {
                CcamAct z;
                z.code = a.code;
                z.count = a.count;
                rum.ccam_acts.push_back(z);
            }
            std::vector<std::uint8_t> row(kRowWidth, 0);
            // OR rather than assignment, because several pairs may name the same column. The
            // column must be below kRowWidth, as the index is not checked.
            for (const auto& [column, value] : a.row) row[column] |= value;
            rows_.push_back(std::move(row));
        }
        texts_.push_back(rum.text());
        days_.push_back(days);
        return *this;
    }

    // Needs at least one add() before it, since it reads the first text. It returns the maker's
    // own Stay, so a second call resets the object that an earlier reference names.
    vq9::Stay& build(std::int32_t age_years) {
        vq9::Stay& s = stay_;
        s = vq9::Stay{};
        s.rum_count = static_cast<int>(texts_.size());
        // The act kind comes from the first RUM and sets one code length for the whole stay, so
        // RUMs of one maker must share a version; mixing CCAM and CdAM would cut the later acts at
        // wrong positions.
        s.kind = vq9::act_kind(common::field(texts_.front(), vq9::kText011.version));
        s.format = vq9::format_of(vq9::kFormats9, texts_.front());
        s.lgacte = vq9::act_code_length(s.kind);
        // An act takes its code plus two count characters. A four-character CdAM code therefore
        // takes 6 characters, with its count at positions 5-6.
        const auto width = static_cast<std::size_t>(s.lgacte) + 2;
        for (const std::string& t : texts_) {
            s.texts.push_back(t);
            s.records.push_back(vq9::convert_rum(t));
            const std::string& rec = s.records.back();
            const vq9::RumCounts counts = vq9::read_counts(t);
            // Taken before this RUM's acts are appended, so it is the stay-wide number of the
            // RUM's first act. RUMs with 1, 2 and 1 acts give 0, 1, 3, and the closing entry after
            // the loop adds 4. The acts of RUM r run from first_act[r] up to, but not including,
            // first_act[r + 1], which also covers a RUM without acts.
            s.first_act.push_back(static_cast<std::int32_t>(s.act_count()));
            // Skips the diagnoses that precede the acts, six characters apiece: with counts.da at
            // 2 the first act starts 12 characters after the fixed part of the record.
            std::size_t at = vq9::kRecord9.width + 6 * static_cast<std::size_t>(counts.da);
            for (std::int32_t k = 0; k < counts.acts; ++k, at += width) {
                // Codes and counts go into two parallel strings. The count of act i sits at
                // act_counts[2 * i], which is why tests change act 0 with replace(0, 2, ...).
                s.acts += rec.substr(at, static_cast<std::size_t>(s.lgacte));
                s.act_counts += rec.substr(at + static_cast<std::size_t>(s.lgacte), 2);
            }
        }
        s.first_act.push_back(static_cast<std::int32_t>(s.act_count()));
        for (std::size_t i = 0; i < s.act_count(); ++i) {
            vq9::ActLookup look;
            // Relies on rows_ having been filled in the same order as the acts are read here: RUM
            // by RUM, then act by act.
            look.row = rows_[i];
            look.last_day = 32500;
            s.act_info.push_back(look);
            s.retained_acts.push_back(static_cast<std::int32_t>(i));
        }
        s.unit_days.assign(days_.size(), 0);
        for (std::size_t i = 0; i < days_.size(); ++i) s.unit_days[i] = days_[i];
        s.operated.assign(texts_.size(), 0);
        s.age_years = age_years;
        return s;
    }

private:
    // A deque keeps its elements in place when more are appended, so references into the texts and
    // rows survive a later add(); a vector could move them.
    std::deque<std::string> texts_;
    std::deque<std::vector<std::uint8_t>> rows_;
    std::vector<std::int32_t> days_;
    vq9::Stay stay_;
};

Rum ccam_rum() { return Rum{}; }

Rum cdam_rum() {
    Rum r;
    // This is the value add() compares with to write acts as CdamAct; any other version gets
    // CcamAct.
    r.version = "012";
    return r;
}

// Starting from zero matters for the entries beyond the stay's RUMs, which
// TwoRumStayFillsTwoEntriesOnly expects to hold zeros and NUL characters afterwards.
vq9::GhsOutcome zeroed() { return vq9::GhsOutcome{}; }

// The two characters of a unit entry's type code.
std::string type_of(const vq9::UnitEntry& u) { return std::string(u.unit_type.data(), u.unit_type.size()); }

// ---------------------------------------------------------------------------
// The list search of the GHM lists and of the diagnosis list.

struct SearchCase {
    std::string_view text, item;
    // Occurrences are numbered from 1, whereas the expected offset counts from 0.
    int n;
    std::optional<std::size_t> want;
};

// Offsets are in characters. In the starred list an item and its separator take 7, so the fifth
// item starts at 4 * 7 = 28; in the six-character diagnosis slots the second Z7580 is in the third
// slot, at 12.
TEST(ListSearch, FindsTheNthOccurrence) {
    const SearchCase cases[] = {
        {"24Z01Z", "24Z01Z", 1, 0},
        {"24Z03Z*24Z04Z*24Z05Z*24Z06Z*24Z07Z", "24Z07Z", 1, 28},
        {"24Z03Z*24Z04Z*24Z05Z*24Z06Z*24Z07Z", "24Z08Z", 1, std::nullopt},
        {"", "24Z01Z", 1, std::nullopt},
        {"Z7580 K358  Z7580 ", "Z7580", 2, 12},
        {"Z7580 ", "Z7580", 2, std::nullopt},
        {"24Z01", "24Z01Z", 1, std::nullopt},  // the item runs past the text
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.item << "\" #" << c.n << " in \"" << c.text << '"');
        EXPECT_EQ(common::list_search(c.text, c.item, c.n), c.want);
    }
}

// ---------------------------------------------------------------------------
// Dialysis and act counts.

struct CountCase {
    const char* name;
    std::string cmd, ghm;
    std::int32_t dialysis, count1, count2, count3;
};

// The counts 1, 2 and 4 add up to 7, and no other subset gives the same sum, so a missing act
// would show in the result. 24Z01Z clears the dialysis count alone, while the list from 24Z03Z to
// 24Z07Z clears the other three and keeps dialysis. 24Z08Z and 25Z01Z check that neither a
// neighbouring number nor another CMD matches.
TEST(ActSupplements, DialysisAndActCountsDependOnTheGhmLists) {
    // Each act carries every count bit: counts "01", "02" and "04".
    const std::vector<std::pair<std::size_t, std::uint8_t>> all = {kDialysis, kCount1, kCount2, kCount3};
    const CountCase cases[] = {
        {"grouped elsewhere", "05", "C02Z", 7, 7, 7, 7},
        {"dialysis GHM", "24", "Z01Z", 0, 7, 7, 7},
        {"first of the second list", "24", "Z03Z", 7, 0, 0, 0},
        {"last of the second list", "24", "Z07Z", 7, 0, 0, 0},
        {"next to the second list", "24", "Z08Z", 7, 7, 7, 7},
        {"same digits, other CMD", "25", "Z01Z", 7, 7, 7, 7},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        StayMaker m;
        m.add(ccam_rum(), {{"HLFA0160", "01", all}, {"JAFA0170", "02", all}, {"DZFA0010", "04", all}});
        vq9::Stay& stay = m.build(40);
        vq9::GhsOutcome g = zeroed();
        vq9::count_act_supplements(stay, c.cmd, c.ghm, g);
        EXPECT_EQ(g.dialysis_acts, c.dialysis);
        EXPECT_EQ(g.act_count_1, c.count1);
        EXPECT_EQ(g.act_count_2, c.count2);
        EXPECT_EQ(g.act_count_3, c.count3);
    }
}

// Counts are powers of two, so a count fed by a wrong act reveals which one. The act with 16 has
// only bits next to the real ones and must add to no total.
TEST(ActSupplements, EachBitFeedsItsOwnCount) {
    StayMaker m;
    m.add(ccam_rum(), {{"HLFA0160", "01", {kCount1}},
                       {"JAFA0170", "02", {kCount2}},
                       {"DZFA0010", "04", {kCount3}},
                       {"HGFA0020", "08", {kDialysis}},
                       {"GFFA0200", "16", {{22, 1}, {24, 128}, {27, 128}}}});  // neighbouring bits
    vq9::Stay& stay = m.build(40);
    vq9::GhsOutcome g = zeroed();
    vq9::count_act_supplements(stay, "05", "C02Z", g);
    EXPECT_EQ(g.act_count_1, 1);
    EXPECT_EQ(g.act_count_2, 2);
    EXPECT_EQ(g.act_count_3, 4);
    EXPECT_EQ(g.dialysis_acts, 8);
}

TEST(ActSupplements, CountsComeFromTheRetainedActsOnly) {
    StayMaker m;
    m.add(ccam_rum(), {{"HLFA0160", "01", {kDialysis}}, {"HLFA0160", "02", {kDialysis}}});
    m.add(ccam_rum(), {{"JAFA0170", "05", {kDialysis}}});
    vq9::Stay& stay = m.build(40);
    // The retained list merged the two HLFA0160 into the first (count "03")
    // and left the JAFA0170 out.
    stay.retained_acts = {0};
    // Act 1 keeps its "02" in the string but is no longer retained. Reading every act would give 3
    // + 2 + 5 = 10, and reading the RUM text of act 0 would give 1; 3 is right only for the merged
    // count of the retained act.
    stay.act_counts.replace(0, 2, "03");
    vq9::GhsOutcome g = zeroed();
    vq9::count_act_supplements(stay, "05", "C02Z", g);
    EXPECT_EQ(g.dialysis_acts, 3);
}

// A blank count is worth 0 even when the act's bits are set, and a leading space is accepted, so
// dialysis totals 0 + 2.
TEST(ActSupplements, BlankCountAddsNothing) {
    StayMaker m;
    m.add(ccam_rum(), {{"HLFA0160", "  ", {kDialysis, kCount1}}, {"JAFA0170", " 2", {kDialysis}}});
    vq9::Stay& stay = m.build(40);
    vq9::GhsOutcome g = zeroed();
    vq9::count_act_supplements(stay, "05", "C02Z", g);
    EXPECT_EQ(g.dialysis_acts, 2);
    EXPECT_EQ(g.act_count_1, 0);
}

TEST(ActSupplements, OldValuesAreCleared) {
    StayMaker m;
    m.add(ccam_rum(), {{"HLFA0160", "01", {}}});
    vq9::Stay& stay = m.build(40);
    vq9::GhsOutcome g = zeroed();
    // The non-zero start shows that the function sets these fields instead of adding to what an
    // earlier call left.
    g.dialysis_acts = g.act_count_1 = g.act_count_2 = g.act_count_3 = g.act_group_type = 77;
    vq9::count_act_supplements(stay, "05", "C02Z", g);
    EXPECT_EQ(g.dialysis_acts, 0);
    EXPECT_EQ(g.act_count_1, 0);
    EXPECT_EQ(g.act_count_2, 0);
    EXPECT_EQ(g.act_count_3, 0);
    EXPECT_EQ(g.act_group_type, 0);
}

TEST(ActSupplements, StayWithoutActsHasNoSupplements) {
    StayMaker m;
    m.add(ccam_rum());
    vq9::Stay& stay = m.build(40);
    vq9::GhsOutcome g = zeroed();
    vq9::count_act_supplements(stay, "05", "C02Z", g);
    EXPECT_EQ(g.dialysis_acts, 0);
    EXPECT_EQ(g.act_group_type, 0);
}

// ---------------------------------------------------------------------------
// The act group type.

struct GroupCase {
    const char* name;
    std::string version;
    std::vector<std::string> codes;  // every one with the group bit
    std::int32_t want;
};

// The cases fix the rule for the result: 0 when no group is marked, 1 for groups 1 or 2 alone, 2
// as soon as a group from 3 to 6 is present, and 3 when groups 1 to 4 are complete and joined by 5
// or 6. One code may mark two groups: DZFA0030 covers 3 and 4, so three codes are enough for
// groups 1 to 4. CCAM codes are compared on seven characters, in upper case.
TEST(ActGroupType, FromTheMarkedGroups) {
    const GroupCase cases[] = {
        {"CCAM groups 1, 2, 3, 4 and 6", "011", {"HLFA0010", "JAFA0170", "DZFA0030", "HNFA0090"}, 3},
        {"CCAM groups 1, 2, 3, 4 and 5", "011", {"HLFA0160", "JAFA0180", "DZFA0030", "HGFA0020"}, 3},
        {"CCAM groups 1 to 4 without 5 or 6", "011", {"HLFA0010", "JAFA0170", "DZFA0030"}, 2},
        {"CCAM group 1 alone", "011", {"HLFA0010"}, 1},
        {"CCAM groups 1 and 2 alone", "011", {"HLFA0080", "JAFA0200"}, 1},
        {"CCAM groups 1 and 4", "011", {"HLFA0010", "GFFA0200"}, 2},
        {"CCAM group 4 alone", "011", {"GFFA0200"}, 2},
        {"CCAM group 5 alone", "011", {"HGFA0020"}, 2},
        {"CCAM DZFA003 marks groups 3 and 4", "011", {"DZFA0030"}, 2},
        {"CCAM group 2 with group 6", "011", {"JAFA0170", "HNFA0090"}, 2},
        {"CCAM eighth character is not compared", "011", {"HLFA001X"}, 1},
        {"CCAM code of no group", "011", {"HLFA0020"}, 0},
        {"CCAM lower-case code", "011", {"hlfa0010"}, 0},
        {"CdAM groups 1, 2, 3, 4 and 6", "012", {"L553", "N128", "K483", "K164", "L549"}, 3},
        {"CdAM groups 1 to 4 without 5 or 6", "012", {"L554", "N128", "K483", "K164"}, 2},
        {"CdAM group 1 alone", "012", {"L554"}, 1},
        {"CdAM group 2 alone", "012", {"N128"}, 1},
        {"CdAM group 3 alone", "012", {"K483"}, 2},
        {"CdAM group 6 alone", "012", {"L548"}, 2},
        {"CdAM code of no group", "012", {"K484"}, 0},
        {"CCAM code in a CdAM stay", "012", {"HLFA"}, 0},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TestAct> acts;
        // Setting the group bit on every act leaves the code lists alone to decide the result; the
        // next test varies the bit instead.
        for (const std::string& code : c.codes) acts.push_back({code, "01", {kGrouped}});
        StayMaker m;
        m.add(c.version == "012" ? cdam_rum() : ccam_rum(), acts);
        vq9::Stay& stay = m.build(40);
        vq9::GhsOutcome g = zeroed();
        vq9::count_act_supplements(stay, "05", "C02Z", g);
        EXPECT_EQ(g.act_group_type, c.want);
    }
}

// An act needs both a listed code and bit 4 of column 27. In the second case GFFA0200 would raise
// the type from 1 to 2 if its code were enough by itself.
TEST(ActGroupType, ListedCodeWithoutTheGroupBitMarksNoGroup) {
    struct Case {
        const char* name;
        std::vector<TestAct> acts;
        std::int32_t want;
    };
    const Case cases[] = {
        {"alone, other bits set", {{"HLFA0010", "01", {kDialysis, kQualifying, kCounted}}}, 0},
        {"next to a marked group 1", {{"HLFA0010", "01", {kGrouped}}, {"GFFA0200", "01", {}}}, 1},
        {"bit 4 of another column", {{"GFFA0200", "01", {{26, 4}, {28, 4}}}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StayMaker m;
        m.add(ccam_rum(), c.acts);
        vq9::Stay& stay = m.build(40);
        vq9::GhsOutcome g = zeroed();
        vq9::count_act_supplements(stay, "05", "C02Z", g);
        EXPECT_EQ(g.act_group_type, c.want);
    }
}

// GFFA0200 marks group 4, so the type would be 2 if the act dropped from the retained list still
// counted.
TEST(ActGroupType, OnlyRetainedActsMarkGroups) {
    StayMaker m;
    m.add(ccam_rum(), {{"HLFA0010", "01", {kGrouped}}, {"GFFA0200", "01", {kGrouped}}});
    vq9::Stay& stay = m.build(40);
    stay.retained_acts = {0};
    vq9::GhsOutcome g = zeroed();
    vq9::count_act_supplements(stay, "05", "C02Z", g);
    EXPECT_EQ(g.act_group_type, 1);
}

// ---------------------------------------------------------------------------
// Unit entries and their qualification.

struct QualifyCase {
    const char* name;
    std::string version;
    std::int32_t age;
    std::string igs;
    std::vector<TestAct> acts;
    std::int32_t want;
};

// From age 16 an IGS of at least 15 is required; below 16 the IGS plays no part, even when blank.
// After that, either one act with the qualifying bit or counted acts totalling at least 3
// realisations are needed. So 1 + 2 passes, 1 + 1 fails, and a single act with "03" passes.
// Realisations of an act without the counted bit stay out of the sum: 2 counted and 5 uncounted
// still make 2.
TEST(UnitEntries, QualificationByAgeIgsAndActs) {
    const QualifyCase cases[] = {
        {"adult IGS 14 with a qualifying act", "011", 40, "014", {{"HLFA0160", "01", {kQualifying}}}, 0},
        {"adult IGS 15, counted acts 1 + 2", "011", 40, "015",
         {{"HLFA0160", "01", {kCounted}}, {"JAFA0170", "02", {kCounted}}}, 1},
        {"adult IGS 15, counted acts 1 + 1", "011", 40, "015",
         {{"HLFA0160", "01", {kCounted}}, {"JAFA0170", "01", {kCounted}}}, 0},
        {"adult IGS 15, one act counted 3 times", "011", 40, "015", {{"HLFA0160", "03", {kCounted}}}, 1},
        {"adult IGS 15, no qualifying act", "011", 40, "015", {{"HLFA0160", "09", {kDialysis}}}, 0},
        {"adult IGS 15, qualifying act", "011", 40, "015", {{"HLFA0160", "01", {kQualifying}}}, 1},
        {"age 16 is adult", "011", 16, "014", {{"HLFA0160", "01", {kQualifying}}}, 0},
        {"age 15 is a child", "011", 15, "000", {{"HLFA0160", "01", {kQualifying}}}, 1},
        {"child IGS 0, qualifying act", "011", 10, "000", {{"HLFA0160", "01", {kQualifying}}}, 1},
        {"child IGS 0, blank IGS", "011", 10, "   ", {{"HLFA0160", "01", {kQualifying}}}, 1},
        {"child without acts", "011", 10, "000", {}, 0},
        {"blank counts add nothing", "011", 10, "000",
         {{"HLFA0160", "  ", {kCounted}}, {"JAFA0170", "  ", {kCounted}}, {"DZFA0010", "  ", {kCounted}}},
         0},
        {"counts of uncounted acts add nothing", "011", 10, "000",
         {{"HLFA0160", "02", {kCounted}}, {"JAFA0170", "05", {}}}, 0},
        {"CdAM counts at act positions 5-6", "012", 40, "020",
         {{"K483", "02", {kCounted}}, {"N128", "01", {kCounted}}}, 1},
        {"CdAM counts 1 + 1", "012", 40, "020", {{"K483", "01", {kCounted}}, {"N128", "01", {kCounted}}}, 0},
    };
    for (const QualifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rum r = c.version == "012" ? cdam_rum() : ccam_rum();
        r.igs = c.igs;
        r.das = {"I10", "E119"};  // the act zones start after the diagnoses
        r.dads = {"Z921"};
        StayMaker m;
        m.add(r, c.acts);
        vq9::Stay& stay = m.build(c.age);
        vq9::GhsOutcome g = zeroed();
        vq9::fill_unit_entries(stay, g);
        EXPECT_EQ(g.units[0].igs_qualified, c.want);
    }
}

// Age 10 removes the IGS condition, so the sum of counted realisations decides. Using the merged
// counts would give 2 + 1 = 3 and qualify the unit.
TEST(UnitEntries, CountsAreReadFromTheRumTextNotTheMergedCounts) {
    StayMaker m;
    m.add(ccam_rum(), {{"HLFA0160", "01", {kCounted}}, {"HLFA0160", "01", {kCounted}}});
    vq9::Stay& stay = m.build(10);
    // The retained list merged both acts into the first, whose count became "02".
    stay.act_counts.replace(0, 2, "02");
    stay.retained_acts = {0};
    vq9::GhsOutcome g = zeroed();
    vq9::fill_unit_entries(stay, g);
    EXPECT_EQ(g.units[0].igs_qualified, 0);  // 1 + 1 as written, not 2 + 1

    // A merged "09" would pass the threshold of 3 by itself, so a result of 0 confirms that
    // act_counts is not consulted.
    stay.act_counts.replace(0, 2, "09");
    vq9::fill_unit_entries(stay, g);
    EXPECT_EQ(g.units[0].igs_qualified, 0);
}

// Unlike count_act_supplements, the qualification looks at the RUM's acts whether or not they are
// retained, so emptying the list must not change the answer.
TEST(UnitEntries, ActsLeftOutOfTheRetainedListStillQualify) {
    StayMaker m;
    m.add(ccam_rum(), {{"HLFA0160", "01", {kQualifying}}});
    vq9::Stay& stay = m.build(10);
    stay.retained_acts.clear();  // e.g. an act not valid at the unit's dates
    vq9::GhsOutcome g = zeroed();
    vq9::fill_unit_entries(stay, g);
    EXPECT_EQ(g.units[0].igs_qualified, 1);
}

TEST(UnitEntries, EachRumIsQualifiedByItsOwnActsAndIgs) {
    Rum first = ccam_rum();
    first.igs = "020";
    first.unit_type = "03";
    Rum second = ccam_rum();
    second.igs = "030";
    second.unit_type = "04";
    Rum third = ccam_rum();
    third.igs = "010";
    StayMaker m;
    m.add(first, {{"HLFA0160", "02", {kCounted}}}, 4)
        .add(second, {{"JAFA0170", "01", {kCounted}}, {"DZFA0010", "01", {kQualifying}}}, 0)
        .add(third, {{"HLFA0160", "01", {kQualifying}}}, 7);
    vq9::Stay& stay = m.build(50);
    vq9::GhsOutcome g = zeroed();
    vq9::fill_unit_entries(stay, g);
    // RUM 0: 2 realisations only, the counted act of RUM 1 is not its own.
    EXPECT_EQ(g.units[0].igs_qualified, 0);
    // Qualifies through the DZFA0010 bit with IGS 30; the RUM's counted act adds just 1, which
    // would not be enough.
    EXPECT_EQ(g.units[1].igs_qualified, 1);
    EXPECT_EQ(g.units[2].igs_qualified, 0);  // IGS 10 for an adult
    EXPECT_EQ(g.units[0].unit_days, 4);
    EXPECT_EQ(g.units[1].unit_days, 0);
    EXPECT_EQ(g.units[2].unit_days, 7);
    EXPECT_EQ(type_of(g.units[0]), "03");
    EXPECT_EQ(type_of(g.units[1]), "04");
    // The third RUM sets no unit type, and its entry then holds two blanks, not the NUL characters
    // of an unused entry.
    EXPECT_EQ(type_of(g.units[2]), "  ");
}

TEST(UnitEntries, TwoRumStayFillsTwoEntriesOnly) {
    Rum a = ccam_rum();
    a.unit_type = "05";
    Rum b = ccam_rum();
    b.unit_type = "12";
    StayMaker m;
    m.add(a, {}, 3).add(b, {{"HLFA0160", "01", {kQualifying}}}, 2);
    // Age 8 takes the IGS out of play, so the two units differ only by their acts: none in the
    // first, a qualifying one in the second.
    vq9::Stay& stay = m.build(8);
    vq9::GhsOutcome g = zeroed();
    vq9::fill_unit_entries(stay, g);
    EXPECT_EQ(type_of(g.units[0]), "05");
    EXPECT_EQ(g.units[0].unit_days, 3);
    EXPECT_EQ(g.units[0].igs_qualified, 0);
    EXPECT_EQ(type_of(g.units[1]), "12");
    EXPECT_EQ(g.units[1].unit_days, 2);
    EXPECT_EQ(g.units[1].igs_qualified, 1);
    for (int i = 2; i < vq9::kMaxRums; ++i) {
        SCOPED_TRACE(i);
        const vq9::UnitEntry& u = g.units[static_cast<std::size_t>(i)];
        EXPECT_EQ(u.igs_qualified, 0);
        EXPECT_EQ(u.unit_days, 0);
        // NUL characters tell an entry that no RUM filled from a unit whose type is blank.
        EXPECT_EQ(u.unit_type[0], '\0');
        EXPECT_EQ(u.unit_type[1], '\0');
    }
}

// Uses the full capacity of the units array. The day count equals the RUM's index, so an entry
// that is shifted, skipped or overwritten shows at once, and the alternating type codes check that
// the type follows the same RUM.
TEST(UnitEntries, TwentyFiveRumsFillEveryEntry) {
    StayMaker m;
    for (int i = 0; i < vq9::kMaxRums; ++i) {
        Rum r = ccam_rum();
        r.unit_type = i % 2 == 0 ? "01" : "02";
        m.add(r, {{"HLFA0160", "01", {kQualifying}}}, i);
    }
    vq9::Stay& stay = m.build(5);
    vq9::GhsOutcome g = zeroed();
    vq9::fill_unit_entries(stay, g);
    for (int i = 0; i < vq9::kMaxRums; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g.units[static_cast<std::size_t>(i)].unit_days, i);
        EXPECT_EQ(g.units[static_cast<std::size_t>(i)].igs_qualified, 1);
        EXPECT_EQ(g.units[static_cast<std::size_t>(i)].unit_type[0], '0');
        EXPECT_EQ(g.units[static_cast<std::size_t>(i)].unit_type[1], i % 2 == 0 ? '1' : '2');
    }
}

}  // namespace
