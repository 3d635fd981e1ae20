// The field checks: each code's condition, the order of the codes within a
// RUM, the links between the RUMs of a stay, the ages, and the table rows the
// diagnosis and act checks read.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/dates.h"
#include "engine/checks.h"
#include "engine/codes.h"
#include "engine/rum.h"
#include "engine/stay.h"
#include "tests/support/rum_builder.h"

namespace {

using testsupport::CcamAct;
using testsupport::CdamAct;
using testsupport::Rum;
using Codes = std::vector<std::int32_t>;

// A fixed "today", so that no test depends on the clock.
constexpr std::string_view kToday = "20240601";

// Wide enough for byte 5, the one diagnosis row byte these tests set.
constexpr std::size_t kDiagRowWidth = 8;
// Columns 0 to 12. Column 12, the sex check against men, is the last one read, so a narrower row
// would read it as zero.
constexpr std::size_t kCheckRowWidth = 13;
// Wide enough for byte 16, which holds the two validity bits of an act.
constexpr std::size_t kActRowWidth = 32;
// A day number later than the unit dates used here, so an act valid from 1 to kForever raises
// neither 78 nor 79.
constexpr std::int32_t kForever = 32500;

using DiagRow = std::array<std::uint8_t, kDiagRowWidth>;
using CheckRow = std::array<std::uint8_t, kCheckRowWidth>;
using ActRow = std::array<std::uint8_t, kActRowWidth>;

// A stay built from RUM texts the way grp builds it, with table rows the test
// owns instead of table files. By default every diagnosis is allowed as a
// principal diagnosis (diag_row byte 5 bit 1), its check_row is empty, and
// every act is allowed (act_row byte 16 bit 1) and valid at every date.
class StayUnderTest {
public:
    // Needs at least one RUM. The kind, format and act code length are taken from the first RUM's
    // version, so the RUMs of one stay must share a version. The texts are gathered in full before
    // the stay receives them, so texts_ no longer grows once they are in use.
    explicit StayUnderTest(const std::vector<Rum>& rums) {
        for (const Rum& r : rums) texts_.push_back(r.text());
        const vq9::ActKind kind = vq9::act_kind(rums.front().version);
        stay.rum_count = static_cast<int>(rums.size());
        stay.kind = kind;
        stay.format = vq9::find_format(vq9::kFormats9, rums.front().version);
        stay.lgacte = vq9::act_code_length(kind);
        for (const std::string& t : texts_) {
            stay.texts.push_back(t);
            stay.records.push_back(vq9::convert_rum(t));
        }
        // Has to run before the row stores are sized: they get one row for each entry of diag_info
        // and act_info, and those entries follow from the converted records.
        vq9::build_stay_arrays(stay);
        diag_rows_.assign(stay.diag_info.size(), DiagRow{});
        check_rows_.assign(stay.diag_info.size(), CheckRow{});
        act_rows_.assign(stay.act_info.size(), ActRow{});
        // Value 1 is the allowed bit without the doubtful bit. With the zero that DiagRow{}
        // leaves, a principal diagnosis would raise 67 and 40.
        for (DiagRow& row : diag_rows_) row[5] = 1;
        for (ActRow& row : act_rows_) row[16] = 1;
        // First and last day both zero mean an act that was not found and would give 78 on a CCAM
        // stay, so a clean act needs a real range.
        for (vq9::ActLookup& a : stay.act_info) {
            a.first_day = 1;
            a.last_day = kForever;
        }
    }
    // Not copyable, so the stay and the texts and rows handed to it remain together in one object.
    StayUnderTest(const StayUnderTest&) = delete;
    StayUnderTest& operator=(const StayUnderTest&) = delete;

    // The index counts places in the whole stay: for each RUM the DP, then the DR even when it is
    // blank, then its DAs. In a two-RUM stay without DAs, 0 and 1 belong to RUM 0 and 2 is the DP
    // of RUM 1. Edits take effect at the next run().
    DiagRow& diag_row(std::size_t k) { return diag_rows_.at(k); }
    CheckRow& check_row(std::size_t k) { return check_rows_.at(k); }
    // Acts are numbered through the stay too: after two acts in RUM 0, the first act of RUM 1 has
    // index 2.
    ActRow& act_row(std::size_t k) { return act_rows_.at(k); }
    // Both bounds are day numbers as given by common::day_number, and both days count as valid.
    // They matter for CCAM acts; the CdAM checks do not read them.
    void set_validity(std::size_t k, std::int32_t first_day, std::int32_t last_day) {
        stay.act_info.at(k).first_day = first_day;
        stay.act_info.at(k).last_day = last_day;
    }
    // Leaves the look-up results of diagnosis `k` empty, as for a row that
    // the tables do not hold.
    void drop_rows(std::size_t k) { dropped_.push_back(k); }
    // Gives diagnosis `k` a check_row of `bytes`, of another width than the
    // tables' usual one.
    void set_check_row_bytes(std::size_t k, std::vector<std::uint8_t> bytes) {
        other_rows_.emplace_back(k, std::move(bytes));
    }

    // Runs the checks and returns the code lists.
    vq9::CodeLists run(std::string_view today = kToday) {
        // The rows are attached here and not in the constructor, so a test can edit them up to the
        // moment of the run.
        for (std::size_t k = 0; k < stay.diag_info.size(); ++k) {
            stay.diag_info[k].row = diag_rows_[k];
            stay.diag_info[k].check = check_rows_[k];
        }
        // Must follow the loop above, which would otherwise put the usual 13-byte row back in
        // place of the special one.
        for (const auto& [k, bytes] : other_rows_) stay.diag_info.at(k).check = bytes;
        // Resets the whole entry, both row and check, and so has to come after the two steps that
        // fill them.
        for (std::size_t k : dropped_) stay.diag_info.at(k) = vq9::DiagLookup{};
        for (std::size_t k = 0; k < stay.act_info.size(); ++k) stay.act_info[k].row = act_rows_[k];
        vq9::CodeLists codes;
        // Sets up one counter per RUM before any code is raised. codes_of relies on rum_count() to
        // find where the codes begin.
        codes.reset(stay.rum_count);
        vq9::check_stay(stay, codes, today);
        return codes;
    }

    // Public so that tests can plant values before run() and read age_years and age_days after it.
    vq9::Stay stay;

private:
    std::vector<std::string> texts_;
    std::vector<DiagRow> diag_rows_;
    std::vector<CheckRow> check_rows_;
    std::vector<ActRow> act_rows_;
    std::vector<std::size_t> dropped_;
    // Pairs of diagnosis index and row bytes. The bytes are kept here so that they outlive the
    // call that set them.
    std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> other_rows_;
};

// The codes recorded for RUM `rum`, in the order raised: the RUMs' codes
// follow each other in the area, each RUM's counter telling how many it has.
Codes codes_of(const vq9::CodeLists& codes, int rum) {
    const auto& area = codes.area();
    // The counters sit at places 1 to rum_count and the codes start right after them. With two
    // RUMs holding 1 and 2 codes, the codes start at 3; RUM 0 owns place 3, and RUM 1 starts at 3
    // + 1 = 4.
    int at = codes.rum_count() + 1;
    for (int r = 0; r < rum; ++r) at += area[static_cast<std::size_t>(1 + r)];
    Codes out;
    const int count = area[static_cast<std::size_t>(1 + rum)];
    // A counter can be larger than the number of codes that found room, as when 99 are raised for
    // 97 places, so the loop also stops at the end of the area.
    for (int k = 0; k < count && at + k < vq9::kRumAreaSize; ++k)
        out.push_back(area[static_cast<std::size_t>(at + k)]);
    return out;
}

// The codes of a one-RUM stay.
Codes check_one(const Rum& rum) {
    // Uses the default rows and the fixed today, so whatever is raised comes from the RUM text.
    StayUnderTest s({rum});
    return codes_of(s.run(), 0);
}

// A RUM that raises nothing. Its entry and exit days are 1 and 3 January 2024.
Rum clean_rum() { return Rum{}; }

// Leaves the version as the builder sets it, which gives a CCAM stay; the act zone checks apply to
// it.
Rum with_ccam_act(CcamAct act = CcamAct{}) {
    Rum r = clean_rum();
    r.ccam_acts.push_back(act);
    return r;
}

Rum with_cdam_act(CdamAct act = CdamAct{}) {
    Rum r = clean_rum();
    // The version decides the act kind through act_kind. It must change along with the act list,
    // or the stay would be handled as a CCAM one.
    r.version = "012";
    r.cdam_acts.push_back(act);
    return r;
}

// Two RUMs of one stay, linked by a transfer ("6" and "1") on 3 January.
std::vector<Rum> transfer_pair() {
    // The exit date stays at the clean 3 January, which is what the second RUM's entry date must
    // match to avoid 23. Exit "6" to "1" and entry "6" from "1" belong together: on the last RUM
    // such an exit gives 35, and on the first RUM such an entry gives 26.
    Rum a = clean_rum();
    a.exit_mode = "6";
    a.destination = "1";
    Rum b = clean_rum();
    b.entry_date = "03012024";
    b.entry_mode = "6";
    b.provenance = "1";
    b.exit_date = "05012024";
    return {a, b};
}

// The baseline for the other tests. They change one thing in these RUMs and expect exactly the
// codes of that change, so a code raised here would turn up in their lists as well.
TEST(Checks, CleanRumRaisesNothing) {
    EXPECT_EQ(check_one(clean_rum()), Codes{});
    EXPECT_EQ(check_one(with_ccam_act()), Codes{});
    EXPECT_EQ(check_one(with_cdam_act()), Codes{});
    StayUnderTest s(transfer_pair());
    const vq9::CodeLists codes = s.run();
    EXPECT_EQ(codes_of(codes, 0), Codes{});
    EXPECT_EQ(codes_of(codes, 1), Codes{});
}

// One change of a clean one-RUM stay and the codes it gives, in order.
struct FieldCase {
    const char* name;
    // A plain function pointer, so the lambdas in the tables cannot capture anything; each change
    // has to be complete in itself.
    void (*change)(Rum&);
    // Compared as a sequence, so both the codes and the order in which they are raised must match.
    Codes want;
};

void run_field_cases(const std::vector<FieldCase>& cases) {
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh RUM for every case keeps one change from leaking into the next.
        Rum r = clean_rum();
        c.change(r);
        EXPECT_EQ(check_one(r), c.want);
    }
}

// FINESS, RSS and postal code have one code for blank and another for a wrong form, while a blank
// sex and a letter share 16 and a digit out of range gives 17. FINESS accepts a letter in second
// place but not in third. Leading blanks pass in RSS and weight; a blank after a digit does not,
// so "  12" is a good weight and "35 0" gives 82. The unit needs one character that is not blank.
TEST(Checks, IdentityFields) {
    run_field_cases({
        {"FINESS blank", [](Rum& r) { r.finess = ""; }, {75}},
        {"FINESS letter second", [](Rum& r) { r.finess = "1A3456789"; }, {}},
        {"FINESS letter third", [](Rum& r) { r.finess = "12B456789"; }, {76}},
        {"FINESS eight digits", [](Rum& r) { r.finess = "12345678"; }, {76}},
        {"RSS blank", [](Rum& r) { r.rss = ""; }, {11}},
        {"RSS leading blanks", [](Rum& r) { r.rss = "  12345"; }, {}},
        {"RSS trailing blanks", [](Rum& r) { r.rss = "12345"; }, {61}},
        {"RSS letter", [](Rum& r) { r.rss = "12A4567"; }, {61}},
        {"sex blank", [](Rum& r) { r.sex = ""; }, {16}},
        {"sex letter", [](Rum& r) { r.sex = "M"; }, {16}},
        {"sex 3", [](Rum& r) { r.sex = "3"; }, {17}},
        {"sex 2", [](Rum& r) { r.sex = "2"; }, {}},
        {"unit blank", [](Rum& r) { r.unit = ""; }, {62}},
        {"unit one character", [](Rum& r) { r.unit = "  A "; }, {}},
        {"postal code blank", [](Rum& r) { r.postal_code = ""; }, {80}},
        {"postal code four digits", [](Rum& r) { r.postal_code = "7501"; }, {81}},
        {"postal code letter", [](Rum& r) { r.postal_code = "2A004"; }, {81}},
        {"weight digits", [](Rum& r) { r.weight = "3500"; }, {}},
        {"weight short", [](Rum& r) { r.weight = "  12"; }, {}},
        {"weight letter", [](Rum& r) { r.weight = "12A "; }, {82}},
        {"weight inner blank", [](Rum& r) { r.weight = "35 0"; }, {82}},
    });
}

// An entry date is tested in steps: blank or too short gives 19, a character that is no digit 20,
// a day outside the calendar 21. One leading blank stands for a zero, so " 1012024" is 1 January,
// but two blanks leave the date too short. A sound date is then held against today (64) and
// against 1985 (77).
TEST(Checks, EntryAndBirthDates) {
    // Code 15 compares birth with entry. By calendar year, 2024 - 1904 = 120 passes and 2024 -
    // 1903 = 121 does not; within one year the full date counts, so 15 January is after an entry
    // on 1 January. A blank birth date has year 0, which makes the gap 2024 years and adds 15 to
    // 13.
    run_field_cases({
        {"entry blank", [](Rum& r) { r.entry_date = ""; }, {19}},
        {"entry too short", [](Rum& r) { r.entry_date = "  101202"; }, {19}},
        {"entry blank day tens", [](Rum& r) { r.entry_date = " 1012024"; }, {}},
        {"entry seven digits", [](Rum& r) { r.entry_date = "0101202"; }, {20}},
        {"entry letter", [](Rum& r) { r.entry_date = "01A12024"; }, {20}},
        {"entry day 32", [](Rum& r) { r.entry_date = "32012024"; }, {21}},
        {"entry 29 February 2023", [](Rum& r) { r.entry_date = "29022023"; }, {21}},
        {"entry month 13", [](Rum& r) { r.entry_date = "01132024"; }, {21}},
        {"entry and exit today", [](Rum& r) { r.entry_date = r.exit_date = "01062024"; }, {}},
        {"entry and exit after today",
         [](Rum& r) { r.entry_date = r.exit_date = "02062024"; }, {64, 65}},
        {"entry in 1984",
         [](Rum& r) { r.entry_date = "01011984"; r.exit_date = "03011984"; }, {77}},
        {"entry in 1985",
         [](Rum& r) { r.entry_date = "01011985"; r.exit_date = "03011985"; }, {}},
        {"birth blank", [](Rum& r) { r.birth_date = ""; }, {13, 15}},  // year 0
        {"birth too short", [](Rum& r) { r.birth_date = "  061970"; }, {14}},
        {"birth letter", [](Rum& r) { r.birth_date = "15O61970"; }, {14}},
        {"birth 31 April", [](Rum& r) { r.birth_date = "31041970"; }, {39}},
        // A faulty birth date is still compared with the entry year.
        {"birth 31 April after entry", [](Rum& r) { r.birth_date = "31042030"; }, {39, 15}},
        {"birth year after entry", [](Rum& r) { r.birth_date = "15062025"; }, {15}},
        {"birth 121 years before", [](Rum& r) { r.birth_date = "01011903"; }, {15}},
        {"birth 120 years before", [](Rum& r) { r.birth_date = "01011904"; }, {}},
        {"birth after entry, same year", [](Rum& r) { r.birth_date = "15012024"; }, {15}},
        // The entry date is faulty: the birth year is not compared with it.
        {"birth in future, entry blank",
         [](Rum& r) { r.entry_date = ""; r.birth_date = "15062025"; }, {19}},
    });
}

// Entry and exit mirror each other: a blank mode gives 24 and 25 or 33 and 34, a mode or origin
// that does not fit gives 25 or 34, and a missing place gives 53 or 54 where the mode needs one.
// Codes 26 and 35 concern the ends of the stay: a first RUM cannot come from a transfer "6" from
// "1", nor a last RUM leave by one, and mode "0" at one end needs mode "0" at the other.
TEST(Checks, ModesOfEntryAndExitOfOneRum) {
    run_field_cases({
        {"entry mode blank", [](Rum& r) { r.entry_mode = ""; }, {24, 25}},
        {"entry mode letter", [](Rum& r) { r.entry_mode = "A"; }, {25}},
        // The stay then also ends without leaving for a short outside stay.
        {"entry 0 without provenance", [](Rum& r) { r.entry_mode = "0"; }, {53, 35}},
        {"entry 6 without provenance", [](Rum& r) { r.entry_mode = "6"; }, {53}},
        {"entry 7 without provenance", [](Rum& r) { r.entry_mode = "7"; }, {53}},
        {"entry 7 from 2", [](Rum& r) { r.entry_mode = "7"; r.provenance = "2"; }, {}},
        {"entry 7 from 4", [](Rum& r) { r.entry_mode = "7"; r.provenance = "4"; }, {}},
        {"entry 7 from 5", [](Rum& r) { r.entry_mode = "7"; r.provenance = "5"; }, {25}},
        {"entry 8 from 1", [](Rum& r) { r.provenance = "1"; }, {25}},
        {"entry 8 from 5", [](Rum& r) { r.provenance = "5"; }, {}},
        {"entry 8 from 7", [](Rum& r) { r.provenance = "7"; }, {}},
        {"entry 8 from 8", [](Rum& r) { r.provenance = "8"; }, {25}},
        {"entry 9", [](Rum& r) { r.entry_mode = "9"; }, {25}},
        {"entry 6 from 1 on first RUM",
         [](Rum& r) { r.entry_mode = "6"; r.provenance = "1"; }, {26}},
        {"entry 6 from 2 on first RUM",
         [](Rum& r) { r.entry_mode = "6"; r.provenance = "2"; }, {}},
        // Coming back from a short outside stay requires leaving for one.
        {"entry 0 and exit 8", [](Rum& r) { r.entry_mode = "0"; r.provenance = "1"; }, {26, 35}},
        {"entry 8 and exit 0",
         [](Rum& r) { r.exit_mode = "0"; r.destination = "1"; }, {26, 35}},
        {"entry 0 and exit 0 within a day",
         [](Rum& r) {
             // Both ends carry mode "0", so the pairing rule behind 26 and 35 is met. Leaving on 2
             // January, one day after the entry, also stays within the one day allowed.
             r.entry_mode = "0"; r.provenance = "1";
             r.exit_mode = "0"; r.destination = "1"; r.exit_date = "02012024";
         },
         {}},
        {"entry 0 and exit 0 two days apart",
         [](Rum& r) {
             // The exit date stays at 3 January, two days after the entry, which is one day too
             // many and gives 50.
             r.entry_mode = "0"; r.provenance = "1";
             r.exit_mode = "0"; r.destination = "1";
         },
         {50}},
        {"exit mode blank", [](Rum& r) { r.exit_mode = ""; }, {33, 34}},
        {"exit 6 without destination", [](Rum& r) { r.exit_mode = "6"; }, {54}},
        {"exit 0 without destination", [](Rum& r) { r.exit_mode = "0"; }, {26, 54}},
        {"exit 7 to 3", [](Rum& r) { r.exit_mode = "7"; r.destination = "3"; }, {}},
        {"exit 7 to 5", [](Rum& r) { r.exit_mode = "7"; r.destination = "5"; }, {34}},
        {"exit 8 to 6", [](Rum& r) { r.destination = "6"; }, {}},
        {"exit 8 to 1", [](Rum& r) { r.destination = "1"; }, {34}},
        {"exit 9 without destination", [](Rum& r) { r.exit_mode = "9"; }, {}},
        {"exit 9 to 1", [](Rum& r) { r.exit_mode = "9"; r.destination = "1"; }, {34}},
        {"exit 6 to 1 on last RUM", [](Rum& r) { r.exit_mode = "6"; r.destination = "1"; }, {35}},
        {"exit 6 to 2 on last RUM", [](Rum& r) { r.exit_mode = "6"; r.destination = "2"; }, {}},
    });
}

// Code 65 is decided on the characters of the date, year first, even when the date already has 29
// or 30; the year "202X" therefore counts as later than 2024. Characters must be compared as
// unsigned bytes, or \xE9 could sort before the digits and lose its 65. Code 32 needs a sound
// entry date, while 65 does not.
TEST(Checks, ExitDateAndCounts) {
    // Sessions may be blank or go up to 40; 41 gives 66 and a letter 36. The DA and act counts
    // differ in that blank is an error there, 55 and 57, apart from 56 and 58 for a wrong form.
    // Unit types are matched as two digits, so " 1" is refused though "01" passes, and the same
    // holds for a second type of "8" against "08".
    run_field_cases({
        {"exit blank", [](Rum& r) { r.exit_date = ""; }, {28}},
        {"exit too short", [](Rum& r) { r.exit_date = "  301202"; }, {29}},
        {"exit letter", [](Rum& r) { r.exit_date = "0301202X"; }, {29, 65}},  // "202X" sorts after today
        {"exit not valid, after today", [](Rum& r) { r.exit_date = "30022025"; }, {30, 65}},
        {"exit 30 February", [](Rum& r) { r.exit_date = "30022024"; }, {30}},
        {"exit before entry", [](Rum& r) { r.exit_date = "31122023"; }, {32}},
        {"exit on entry day", [](Rum& r) { r.exit_date = "01012024"; }, {}},
        {"exit after today", [](Rum& r) { r.exit_date = "03072024"; }, {65}},
        // The date is compared year first, then month, then day.
        {"exit later day of an earlier month", [](Rum& r) { r.exit_date = "31052024"; }, {}},
        {"exit earlier month of a later year", [](Rum& r) { r.exit_date = "01012025"; }, {65}},
        {"exit byte above 127", [](Rum& r) { r.exit_date = "0301202\xE9"; }, {29, 65}},  // sorts after digits
        {"exit before entry, both after today",
         [](Rum& r) { r.entry_date = "02072024"; r.exit_date = "01072024"; }, {64, 32, 65}},
        // The entry date is faulty: the order of the dates is not known.
        {"exit before faulty entry",
         [](Rum& r) { r.entry_date = "32012024"; r.exit_date = "31122023"; }, {21}},
        {"exit after today, entry faulty",
         [](Rum& r) { r.entry_date = "32012024"; r.exit_date = "03072024"; }, {21, 65}},
        {"sessions blank", [](Rum& r) { r.sessions = ""; }, {}},
        {"sessions 40", [](Rum& r) { r.sessions = "40"; }, {}},
        {"sessions 41", [](Rum& r) { r.sessions = "41"; }, {66}},
        {"sessions one digit", [](Rum& r) { r.sessions = " 4"; }, {}},
        {"sessions letter", [](Rum& r) { r.sessions = "4A"; }, {36}},
        {"DA count blank", [](Rum& r) { r.da_count = "  "; }, {55}},
        {"DA count letter", [](Rum& r) { r.da_count = "A0"; }, {56}},
        {"DA count one digit", [](Rum& r) { r.da_count = " 0"; }, {}},
        {"act count blank", [](Rum& r) { r.act_count = "  "; }, {57}},
        {"act count letter", [](Rum& r) { r.act_count = "0A"; }, {58}},
        {"unit type 01", [](Rum& r) { r.unit_type = "01"; }, {}},
        {"unit type 08", [](Rum& r) { r.unit_type = "08"; }, {}},
        {"unit type 09", [](Rum& r) { r.unit_type = "09"; }, {100}},
        {"unit type 11", [](Rum& r) { r.unit_type = "11"; }, {}},
        {"unit type 12", [](Rum& r) { r.unit_type = "12"; }, {}},
        {"unit type 13", [](Rum& r) { r.unit_type = "13"; }, {100}},
        {"unit type one digit", [](Rum& r) { r.unit_type = " 1"; }, {100}},
        {"unit type letters", [](Rum& r) { r.unit_type = "AB"; }, {100}},
        {"second type 08", [](Rum& r) { r.second_type = "08"; }, {}},
        {"second type 07", [](Rum& r) { r.second_type = "07"; }, {101}},
        {"second type 8", [](Rum& r) { r.second_type = "8"; }, {101}},
    });
}

// One RUM with a fault in most groups of checks, so that a group moved to another place shows up
// even when its own codes are still right.
TEST(Checks, CodesFollowTheOrderOfTheChecks) {
    Rum r = clean_rum();
    r.finess = "";             // 75
    r.rss = "12A4567";         // 61
    r.entry_date = "01011984"; // 77
    // Moved together with the entry, so the stay keeps its length of two days and lies wholly in
    // the past.
    r.exit_date = "03011984";
    // About 13 years before the entry, well inside the limits, so 15 does not join the list.
    r.birth_date = "15061970";
    r.unit = "";               // 62
    r.postal_code = "";        // 80
    r.weight = "ABCD";         // 82
    r.sessions = "41";         // 66
    r.das = {"K3A"};           // 42
    r.unit_type = "99";        // 100
    r.second_type = "07";      // 101
    CcamAct act;
    act.date = "01011990";     // 102: after the exit
    act.check = " ";           // 103
    act.count = "00";          // 52
    r.ccam_acts = {act};
    StayUnderTest s({r});
    s.act_row(0)[16] = 0;      // 73
    // The order is not numeric. The fields come first, then the diagnosis form (42), the act's row
    // and count (73, 52), the unit types (100, 101), and last the act zones (102, 103). The act
    // therefore appears in two separate places.
    EXPECT_EQ(codes_of(s.run(), 0), (Codes{75, 61, 77, 62, 80, 82, 66, 42, 73, 52, 100, 101, 102, 103}));
}

// The same RUM, dated 2 June, is in the future when today is 1 June and raises nothing when today
// is 2 June. A date equal to today is accepted.
TEST(Checks, TodayIsTheOneGiven) {
    Rum r = clean_rum();
    r.entry_date = r.exit_date = "02062024";
    EXPECT_EQ(check_one(r), (Codes{64, 65}));
    StayUnderTest s({r});
    EXPECT_EQ(codes_of(s.run("20240602"), 0), Codes{});
}

// A stay of several RUMs and the codes of each RUM.
struct StayCase {
    const char* name;
    std::vector<Rum> rums;
    // One list for each RUM, in order. The comparison loop runs over this vector, so a case has to
    // give an empty list for a RUM that should raise nothing.
    std::vector<Codes> want;
};

void run_stay_cases(const std::vector<StayCase>& cases) {
    for (const StayCase& c : cases) {
        SCOPED_TRACE(c.name);
        StayUnderTest s(c.rums);
        const vq9::CodeLists codes = s.run();
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            // Adds the RUM's number to the failure text, since the case name alone does not tell
            // which list differed.
            SCOPED_TRACE(testing::Message() << "RUM " << i);
            EXPECT_EQ(codes_of(codes, static_cast<int>(i)), c.want[i]);
        }
    }
}

// Gives the change both RUMs of a fresh transfer pair by reference, so a case can alter either
// side of the link or both.
template <typename F>
std::vector<Rum> transfer_pair_with(F change) {
    std::vector<Rum> rums = transfer_pair();
    change(rums[0], rums[1]);
    return rums;
}

// A disagreement is reported on the later RUM: 10 for the RSS, 46 for the sex, 45 for the birth
// date, 23 for an entry that is not the previous exit, 27 for an entry mode that does not continue
// the stay. An exit that does not lead on to another RUM is reported on the RUM that leaves (49).
// A broken link can thus give one code on each side, as with exit "0" followed by entry "6".
TEST(Checks, RumsOfOneStayAgree) {
    run_stay_cases({
        {"transfer chain", transfer_pair(), {{}, {}}},
        {"RSS differs",
         transfer_pair_with([](Rum&, Rum& b) { b.rss = "0000002"; }), {{}, {10}}},
        {"RSS with a letter that differs",
         transfer_pair_with([](Rum&, Rum& b) { b.rss = "000000A"; }), {{}, {61, 10}}},
        {"sex differs", transfer_pair_with([](Rum&, Rum& b) { b.sex = "2"; }), {{}, {46}}},
        {"birth years with 0101",
         transfer_pair_with([](Rum& a, Rum& b) {
             // A birth date of 1 January agrees with 15 June of the same year. The next case shows
             // that it does not matter which RUM holds it.
             a.birth_date = "01011950";
             b.birth_date = "15061950";
         }),
         {{}, {}}},
        {"birth 0101 on the later RUM",
         transfer_pair_with([](Rum& a, Rum& b) {
             a.birth_date = "15061950";
             b.birth_date = "01011950";
         }),
         {{}, {}}},
        {"birth dates a day apart",
         transfer_pair_with([](Rum& a, Rum& b) {
             // Neither date is 1 January, so the full dates must match and one day of difference
             // is enough for 45.
             a.birth_date = "14061950";
             b.birth_date = "15061950";
         }),
         {{}, {45}}},
        {"birth years differ with 0101",
         transfer_pair_with([](Rum& a, Rum& b) {
             // The tolerance for 1 January covers the day and month but not the year: 1950 against
             // 1951 still gives 45.
             a.birth_date = "01011950";
             b.birth_date = "01011951";
         }),
         {{}, {45}}},
        {"sessions in a stay of two RUMs",
         transfer_pair_with([](Rum& a, Rum&) { a.sessions = "02"; }), {{37}, {}}},
        {"weight checked on the first RUM only",
         transfer_pair_with([](Rum&, Rum& b) { b.weight = "ABCD"; }), {{}, {}}},
        {"entry of the later RUM not the previous exit",
         transfer_pair_with([](Rum&, Rum& b) { b.entry_date = "04012024"; }), {{}, {23}}},
        {"same day written another way",
         transfer_pair_with([](Rum& a, Rum& b) {
             // The link compares the days meant and not the characters. The leading blank reads as
             // zero, so both sides are 3 January and 23 is not raised.
             a.exit_date = " 3012024";
             b.entry_date = "03012024";
         }),
         {{}, {}}},
        {"later RUM entered from home",
         transfer_pair_with([](Rum&, Rum& b) { b.entry_mode = "8"; b.provenance = " "; }),
         {{}, {27}}},
        {"transfer from another kind of unit",
         transfer_pair_with([](Rum&, Rum& b) { b.provenance = "2"; }), {{}, {27}}},
        {"first RUM leaves home",
         transfer_pair_with([](Rum& a, Rum&) { a.exit_mode = "8"; a.destination = " "; }),
         {{49}, {}}},
        {"first RUM leaves to another kind of unit",
         transfer_pair_with([](Rum& a, Rum&) { a.destination = "2"; }), {{49}, {}}},
        {"transfer after a short outside stay",
         transfer_pair_with([](Rum& a, Rum&) { a.exit_mode = "0"; a.destination = "1"; }),
         {{49}, {27}}},
    });
}

// RUM 0 leaves for a short outside stay ("0") and RUM 1 comes back from it.
std::vector<Rum> outside_stay(const std::string& back_on) {
    // RUM 0 keeps its exit on 3 January, so the absence runs from that day to back_on: 0 days for
    // the 3rd, 1 for the 4th, 2 for the 5th. Up to one day is accepted; two give 50 on the RUM
    // that comes back.
    Rum a = clean_rum();
    a.exit_mode = "0";
    a.destination = "1";
    Rum b = clean_rum();
    b.entry_date = back_on;
    b.entry_mode = "0";
    b.provenance = "1";
    // Later than each return date used, so the second RUM does not raise 32.
    b.exit_date = "09012024";
    return {a, b};
}

TEST(Checks, UnitsLinkedByModeZero) {
    // The edge case of the stay: mode "0" on the first entry and the last
    // exit, two days apart.
    Rum a = clean_rum();
    a.entry_mode = "0";
    a.provenance = "1";
    // RUM 0 enters and leaves on 1 January and hands over the same day, so the length of the stay
    // depends on the last exit date alone.
    a.exit_date = "01012024";
    a.exit_mode = "6";
    a.destination = "1";
    Rum b = clean_rum();
    b.entry_date = "01012024";
    b.entry_mode = "6";
    b.provenance = "1";
    // The exit date is still the clean 3 January. Counted from the first entry on 1 January that
    // is two days, and 50 falls on the last RUM.
    b.exit_mode = "0";
    b.destination = "1";
    // The same RUM leaving on 2 January, which brings the distance down to the one day that is
    // accepted.
    Rum b_next_day = b;
    b_next_day.exit_date = "02012024";
    run_stay_cases({
        {"back the next day", outside_stay("04012024"), {{}, {}}},
        {"back the same day", outside_stay("03012024"), {{}, {}}},
        {"back two days later", outside_stay("05012024"), {{}, {50}}},
        {"first entry and last exit two days apart", {a, b}, {{}, {50}}},
        {"first entry and last exit a day apart", {a, b_next_day}, {{}, {}}},
    });
}

TEST(Checks, DateFlagsBelongToTheirRum) {
    // RUM 0's entry date is faulty; RUM 1's exit precedes its entry, and
    // RUM 1's birth date is not compared with the faulty first entry year.
    run_stay_cases({
        {"entry faulty on the first RUM",
         transfer_pair_with([](Rum& a, Rum& b) {
             // RUM 0 gets 19 for its blank entry. RUM 1 has a sound entry of 3 January and an exit
             // on the 2nd, so it must still get its own 32; a flag carried over from RUM 0 would
             // suppress it.
             a.entry_date = "";
             b.exit_date = "02012024";
         }),
         {{19}, {32}}},
        // RUM 0's exit precedes its entry (its exit date is faulty); RUM 1's
        // act dated after RUM 1's exit is still reported.
        {"exit faulty on the first RUM",
         transfer_pair_with([](Rum& a, Rum& b) {
             // Entry on the 4th and exit on the 3rd give RUM 0 its 32. RUM 1 leaves on 5 January,
             // so its act of the 6th must give 102; that is lost if RUM 0's faulty exit is still
             // remembered.
             a.entry_date = "04012024";
             CcamAct act;
             act.date = "06012024";
             b.ccam_acts = {act};
         }),
         {{32}, {102}}},
    });
}

TEST(Checks, BlockingCodeOverflowingTheAreaStillRejects) {
    // RUM 0 raises 99 warnings (one per associated diagnosis), more than the
    // 97 places of a two-RUM area; RUM 1's exit precedes its entry.
    std::vector<Rum> rums = transfer_pair();
    // These diagnoses take the places after the DP and DR of RUM 0, so they are indexes 2 to 100,
    // the range the loop below marks.
    rums[0].das.assign(99, "I10");
    // One day before RUM 1's entry on 3 January. Its 32 is raised when the area is already full.
    rums[1].exit_date = "02012024";
    StayUnderTest s(rums);
    for (std::size_t k = 2; k < 101; ++k) s.check_row(k)[0] = 1;  // 90 on every DA
    const vq9::CodeLists codes = s.run();
    // The counters tell how many codes were raised and not how many were stored: 99 for RUM 0,
    // although 97 fit, and 1 for RUM 1, whose code has no place at all.
    EXPECT_EQ(codes.area()[1], 99);
    EXPECT_EQ(codes.area()[2], 1);
    // Places 3 to the end hold nothing but RUM 0's warnings, so the area alone would not show the
    // 32.
    for (int k = 3; k < vq9::kRumAreaSize; ++k) EXPECT_EQ(codes.area()[static_cast<std::size_t>(k)], 90);
    EXPECT_EQ(codes.general()[0], 90);
    EXPECT_EQ(codes.general()[1], 90);
    // The blocking code still reaches the general list and smallest_blocking(), so the stay is
    // refused even though the area could not hold its reason.
    EXPECT_EQ(codes.general()[2], 32);
    EXPECT_EQ(codes.smallest_blocking(), 32);
}

struct AgeCase {
    const char* birth;
    const char* entry;
    std::int32_t years;
    // Used for the first 365 days of life, while years is 0. From then on it is 0 and years
    // carries the age.
    std::int32_t days;
};

// Years count birthdays reached, so a birth on 2 January 1970 gives 53 on 1 January 2024 and one
// on 1 January gives 54. The first year is measured in days up to and including 365: from 1
// January 2023 to 1 January 2024 the age is 0 years and 365 days, and one day later it is 1 year.
TEST(Checks, AgeInYearsAndDays) {
    const AgeCase cases[] = {
        {"15061970", "01012024", 53, 0},
        {"01011970", "01012024", 54, 0},
        {"02011970", "01012024", 53, 0},
        {"15062022", "01012024", 1, 0},  // two calendar years, one birthday
        {"22122023", "01012024", 0, 10},
        {"01012023", "01012024", 0, 365},
        {"01012023", "02012024", 1, 0},
        {"15062023", "14062024", 0, 365},
        {"01012024", "01012024", 0, 0},
        {"31121999", "01012000", 0, 1},
        // Across 1 January 1980 the days are counted over the calendar.
        {"15121979", "10011980", 0, 26},
    };
    for (const AgeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.birth << " at " << c.entry);
        Rum r = clean_rum();
        r.birth_date = c.birth;
        r.entry_date = c.entry;
        // Follows the entry date, so that the exit does not precede it.
        r.exit_date = c.entry;
        StayUnderTest s({r});
        const vq9::CodeLists codes = s.run();
        EXPECT_EQ(s.stay.age_years, c.years);
        EXPECT_EQ(s.stay.age_days, c.days);
        const Codes got = codes_of(codes, 0);
        // The test looks for the absence of 15 and not for an empty list, because some entries
        // raise other codes: 14 June 2024 is after the fixed today, and 1980 is before 1985.
        EXPECT_TRUE(std::find(got.begin(), got.end(), 15) == got.end());
    }
}

TEST(Checks, AgeStaysZeroWhenTheDatesAreFaulty) {
    // A missing, an impossible and a too late birth date: three different faults, each of which
    // must leave the age at zero.
    const char* const births[] = {"", "31041970", "15062025"};
    for (const char* birth : births) {
        SCOPED_TRACE(birth);
        Rum r = clean_rum();
        r.birth_date = birth;
        StayUnderTest s({r});
        // Planted before the run, so a check that merely skips the age calculation fails the test;
        // the age has to be set back to zero.
        s.stay.age_years = 7;  // left over from an earlier stay
        s.stay.age_days = 7;
        s.run();
        EXPECT_EQ(s.stay.age_years, 0);
        EXPECT_EQ(s.stay.age_days, 0);
    }
    Rum r = clean_rum();
    r.entry_date = "32012024";
    StayUnderTest s({r});
    s.run();
    EXPECT_EQ(s.stay.age_years, 0);
}

TEST(Checks, AgeIsTakenFromTheFirstRum) {
    // 73 on 1 January, the first RUM's entry; 74 on 3 January, the second's.
    std::vector<Rum> rums = transfer_pair();
    // Set on both RUMs, since they have to agree or 45 would be raised.
    rums[0].birth_date = rums[1].birth_date = "02011950";
    StayUnderTest s(rums);
    s.run();
    EXPECT_EQ(s.stay.age_years, 73);
}

// The check_row byte of an age class, raised on the DP, the DR and a DA.
struct AgeClassCase {
    const char* birth;
    std::size_t column;
};

// The age picks one column: 3 up to 28 days, 4 from 29 to 365 days, 5 up to 9 years, 6 from 10 to
// 19, 7 from 20 to 64, 8 from 65. The cases stand on both sides of each limit; a birth on 4
// December 2023 is 28 days before the entry and one on 3 December 29 days.
TEST(Checks, AgeClassesOfTheCheckRow) {
    // Entry 1 January 2024.
    const AgeClassCase cases[] = {
        {"22122023", 3},  // 10 days
        {"04122023", 3},  // 28 days
        {"03122023", 4},  // 29 days
        {"01012023", 4},  // 365 days
        {"31122022", 5},  // 1 year and a day
        {"01012022", 5},  // 2 years
        {"01012015", 5},  // 9
        {"01012014", 6},  // 10
        {"01012005", 6},  // 19
        {"01012004", 7},  // 20
        {"01011960", 7},  // 64
        {"01011959", 8},  // 65
        {"01011904", 8},  // 120
    };
    for (const AgeClassCase& c : cases) {
        // Each birth date is tried with each of the six columns set by itself, which shows that
        // its own column is read and that the other five are not.
        for (std::size_t column = 3; column <= 8; ++column) {
            SCOPED_TRACE(testing::Message() << c.birth << " byte " << column);
            Rum r = clean_rum();
            r.birth_date = c.birth;
            r.dr = "I10";
            r.das = {"E119"};
            StayUnderTest s({r});
            // Marks the DP, the DR and the first DA, at indexes 0, 1 and 2.
            for (std::size_t k = 0; k < 3; ++k) s.check_row(k)[column] = 1;
            // The same column has a code for each role: 85 on the DP, 97 on the DR, 91 on the DA,
            // in the order the diagnoses are checked.
            const Codes want = column == c.column ? Codes{85, 97, 91} : Codes{};
            EXPECT_EQ(codes_of(s.run(), 0), want);
        }
    }
}

// A change of the principal diagnosis, of its rows, and the codes given.
struct DiagCase {
    const char* name;
    const char* code;
    // Bit 1 means allowed and bit 2 doubtful. So 1 is clean, 3 is allowed but doubtful, and 0 and
    // 2 both count as not allowed.
    std::uint8_t validity;  // diag_row byte 5
    // Columns of the check_row to set to 1; the others stay zero.
    std::vector<std::size_t> check_bytes;
    const char* sex;
    Codes want;
};

// A blank code or an external cause gives 40, a wrong form 41, and a code not allowed as DP 67
// followed by 40. The doubtful bit gives 68 provided the code is allowed. None of this stops the
// check_row from being read: a blank DP with column 0 set gives 40 and 84. The column codes do not
// come in column order, since 88 from column 9 precedes 84 from column 0.
TEST(Checks, PrincipalDiagnosis) {
    const DiagCase cases[] = {
        {"clean", "K358", 1, {}, "1", {}},
        {"blank", "", 1, {}, "1", {40}},
        {"external cause V", "V0100", 1, {}, "1", {40}},
        {"external cause lower case u", "u071", 1, {}, "1", {40}},
        {"Z is no external cause", "Z380", 1, {}, "1", {}},
        {"digit first", "3K58", 1, {}, "1", {41}},
        {"letter third", "K3A", 1, {}, "1", {41}},
        {"suffix with +", "K35+1", 1, {}, "1", {}},
        {"not allowed as DP", "K358", 0, {}, "1", {67, 40}},
        {"not allowed, doubtful bit alone", "K358", 2, {}, "1", {67, 40}},
        {"doubtful", "K358", 3, {}, "1", {68}},
        {"blank DP keeps its row checks", "", 1, {0}, "1", {40, 84}},
        {"check bytes in their order", "K358", 1, {0, 2, 9, 10}, "1", {88, 89, 84, 87}},
        {"not allowed then check bytes", "K358", 0, {9}, "1", {67, 40, 88}},
        {"men only, female patient", "K358", 1, {11}, "2", {86}},
        {"men only, male patient", "K358", 1, {11}, "1", {}},
        {"women only, male patient", "K358", 1, {12}, "1", {86}},
        {"women only, female patient", "K358", 1, {12}, "2", {}},
        {"unused check bytes", "K358", 1, {1, 3, 4, 5, 6, 8}, "1", {}},
    };
    for (const DiagCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rum r = clean_rum();
        r.dp = c.code;
        r.sex = c.sex;
        StayUnderTest s({r});
        s.diag_row(0)[5] = c.validity;
        for (std::size_t b : c.check_bytes) s.check_row(0)[b] = 1;
        EXPECT_EQ(codes_of(s.run(), 0), c.want);
    }
}

TEST(Checks, CheckRowsOfOtherWidths) {
    // A row too short for a column reads it as zero; one longer than the
    // columns read is read up to column 12 only.
    struct RowCase {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* sex;
        Codes want;
    };
    // Twenty bytes with columns 13 and 19 set, both past the last column read, so by themselves
    // they must raise nothing.
    std::vector<std::uint8_t> longer(20, 0);
    longer[13] = longer[19] = 1;
    // Adds column 12, the last one read, to show that a longer row is still used up to there and
    // not set aside as a whole.
    std::vector<std::uint8_t> longer_not_for_men = longer;
    longer_not_for_men[12] = 1;
    const RowCase cases[] = {
        {"empty", {}, "1", {}},
        {"one byte", {1}, "1", {84}},
        {"up to byte 9", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "1", {88}},
        {"up to byte 11, not for women, a woman", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "2", {86}},
        {"up to byte 11, not for women, a man", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "1", {}},
        {"column 1 alone", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "1", {}},
        {"bytes beyond column 12", longer, "1", {}},
        {"not for men in a longer row, a man", longer_not_for_men, "1", {86}},
        {"not for men in a longer row, a woman", longer_not_for_men, "2", {}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rum r = clean_rum();
        r.sex = c.sex;
        StayUnderTest s({r});
        // Replaces the usual 13-byte row, including with an empty one, which must read as zero in
        // each column.
        s.set_check_row_bytes(0, c.bytes);
        EXPECT_EQ(codes_of(s.run(), 0), c.want);
    }
}

TEST(Checks, DiagnosisWithoutRowsReadsAsZero) {
    Rum r = clean_rum();
    // The DR has to be filled in, because a blank DR skips its row checks and would give nothing.
    r.dr = "I10";
    StayUnderTest s({r});
    s.drop_rows(0);
    s.drop_rows(1);
    // A missing row reads as validity 0, so the DP counts as not allowed (67, 40) and so does the
    // DR (94). The missing check_row adds nothing.
    EXPECT_EQ(codes_of(s.run(), 0), (Codes{67, 40, 94}));
}

TEST(Checks, RelatedAndAssociatedDiagnoses) {
    // The same conditions on the DR (index 1) and on a DA (index 2).
    struct Codeset {
        const char* role;
        // Place in diag_info. The DR keeps place 1 even when blank, which is why the first DA is
        // at 2 in either case.
        std::size_t index;
        // The codes this role raises for each condition; age is covered by the test of the age
        // classes.
        std::int32_t form, not_allowed, doubtful, byte0, byte10, age, sex;
    };
    const Codeset roles[] = {{"DR", 1, 51, 94, 95, 96, 99, 97, 98},
                             {"DA", 2, 42, 70, 71, 90, 93, 91, 92}};
    for (const Codeset& role : roles) {
        // Built inside the loop because the expected codes depend on the role. Unlike on the DP,
        // an external cause is fine here: V0100 with validity 0 raises nothing, and W19 with the
        // doubtful bit alone gives the doubtful code, where I10 with the same bits gives the not
        // allowed one. A wrong form does not stop the row checks, and columns 2 and 9 are ignored
        // for both roles.
        const DiagCase cases[] = {
            {"clean", "I10", 1, {}, "1", {}},
            {"wrong form", "I1A", 1, {}, "1", {role.form}},
            {"wrong form, row checks still run", "1I0", 1, {0}, "1", {role.form, role.byte0}},
            {"not allowed", "I10", 0, {}, "1", {role.not_allowed}},
            {"not allowed, external cause", "V0100", 0, {}, "1", {}},
            {"not allowed, external cause, doubtful", "W19", 2, {}, "1", {role.doubtful}},
            {"doubtful", "I10", 3, {}, "1", {role.doubtful}},
            {"not allowed and doubtful", "I10", 2, {}, "1", {role.not_allowed}},
            {"check bytes in their order", "I10", 1, {10, 0}, "1", {role.byte0, role.byte10}},
            {"check bytes read by the DP only", "I10", 1, {2, 9}, "1", {}},
            {"men only, female patient", "I10", 1, {11}, "2", {role.sex}},
            {"women only, male patient", "I10", 1, {12}, "1", {role.sex}},
            {"women only, female patient", "I10", 1, {12}, "2", {}},
        };
        for (const DiagCase& c : cases) {
            SCOPED_TRACE(testing::Message() << role.role << ": " << c.name);
            Rum r = clean_rum();
            r.sex = c.sex;
            if (role.index == 1)
                r.dr = c.code;
            else
                r.das = {c.code};
            StayUnderTest s({r});
            s.diag_row(role.index)[5] = c.validity;
            for (std::size_t b : c.check_bytes) s.check_row(role.index)[b] = 1;
            EXPECT_EQ(codes_of(s.run(), 0), c.want);
        }
    }
}

// Both diagnoses are blank, both are marked not allowed, and both have column 0 set. The DR raises
// nothing. The DA is spared its form and validity codes, 42 and 70, but its check_row is still
// read and gives 90.
TEST(Checks, BlankRelatedDiagnosisSkipsItsRowChecksButBlankDaDoesNot) {
    Rum r = clean_rum();
    r.dr = "";
    r.das = {""};
    StayUnderTest s({r});
    s.diag_row(1)[5] = 0;
    s.diag_row(2)[5] = 0;
    s.check_row(1)[0] = 1;
    s.check_row(2)[0] = 1;
    EXPECT_EQ(codes_of(s.run(), 0), Codes{90});
}

TEST(Checks, DiagnosesOfEachRumUseThatRumsSex) {
    // The sex check of a DP uses its own RUM's sex (here different, 46).
    std::vector<Rum> rums = transfer_pair();
    // RUM 1 now differs from RUM 0, which costs it 46 but lets the two DPs be checked against
    // different sexes.
    rums[1].sex = "2";
    StayUnderTest s(rums);
    s.check_row(0)[11] = 1;  // not for women: RUM 0 is a man
    // Index 2 is RUM 1's DP because RUM 0 takes two places, its DP and its blank DR. If the first
    // RUM's sex were used, 86 would be missing here.
    s.check_row(2)[11] = 1;  // RUM 1's DP: RUM 1 is a woman
    const vq9::CodeLists codes = s.run();
    EXPECT_EQ(codes_of(codes, 0), Codes{});
    EXPECT_EQ(codes_of(codes, 1), (Codes{46, 86}));
}

// Three DAs at indexes 2, 3 and 4, each with a different fault: 42 for the form of the first, 93
// for column 10 of the second, 70 for the third. The codes follow the diagnoses and are not
// grouped by kind of check.
TEST(Checks, AssociatedDiagnosesInTheirOrder) {
    Rum r = clean_rum();
    r.das = {"K3A", "I10", "E119"};
    StayUnderTest s({r});
    s.diag_row(4)[5] = 0;
    s.check_row(3)[10] = 1;
    EXPECT_EQ(codes_of(s.run(), 0), (Codes{42, 93, 70}));
}

// An act with its row byte 16 and its validity, and the codes it gives.
struct ActCase {
    const char* name;
    const char* code;
    const char* count;
    // The same two bits as for a diagnosis: 1 allowed, 3 allowed but doubtful, 0 and 2 not
    // allowed.
    std::uint8_t validity;  // act_row byte 16
    // Day numbers, with both ends included. A pair of zeros stands for an act that was not found.
    std::int32_t first_day;
    std::int32_t last_day;
    Codes want;
};

// The code must be a letter and three digits, else 43. A blank code skips the form and row checks,
// but its count is still read, so "00" gives 52 there too. The count may be blank or have a
// leading blank; "1 " with the blank behind is refused. A pair of zero days raises nothing, since
// CdAM acts have no validity check.
TEST(Checks, CdamActs) {
    const ActCase cases[] = {
        {"clean", "K483", "01", 1, 1, kForever, {}},
        {"lower-case letter", "k483", "01", 1, 1, kForever, {}},
        {"wrong form", "K48A", "01", 1, 1, kForever, {43}},
        {"digit first", "1483", "01", 1, 1, kForever, {43}},
        {"three characters", "K48", "01", 1, 1, kForever, {43}},
        {"blank code", "", "01", 0, 0, 0, {}},
        {"not allowed", "K483", "01", 0, 1, kForever, {73}},
        {"doubtful", "K483", "01", 3, 1, kForever, {74}},
        {"doubtful bit alone", "K483", "01", 2, 1, kForever, {73}},
        {"validity is not checked", "K483", "01", 1, 0, 0, {}},
        {"count 00", "K483", "00", 1, 1, kForever, {52}},
        {"count blank", "K483", "", 1, 1, kForever, {}},
        {"count one digit", "K483", " 1", 1, 1, kForever, {}},
        {"count trailing blank", "K483", "1 ", 1, 1, kForever, {52}},
        {"count letter", "K483", "0A", 1, 1, kForever, {52}},
        {"count 99", "K483", "99", 1, 1, kForever, {}},
        {"blank code, count 00", "", "00", 0, 0, 0, {52}},
        {"wrong form and count", "K48A", "00", 1, 1, kForever, {43, 52}},
    };
    for (const ActCase& c : cases) {
        SCOPED_TRACE(c.name);
        StayUnderTest s({with_cdam_act(CdamAct{c.code, c.count})});
        s.act_row(0)[16] = c.validity;
        s.set_validity(0, c.first_day, c.last_day);
        EXPECT_EQ(codes_of(s.run(), 0), c.want);
    }
}

TEST(Checks, CcamActs) {
    // The unit runs from 1 to 3 January 2024.
    const std::int32_t entry = common::day_number("01012024");
    const std::int32_t exit = common::day_number("03012024");
    // An act must still be valid on the entry day (else 78) and already valid on the exit day
    // (else 79); equality passes at both ends. If both fail, 78 alone is reported. A not found act
    // has last day 0, before the entry, and so gives 78 as well. Codes 73 and 74 take the place of
    // the validity check, while the count is checked in each case.
    const ActCase cases[] = {
        {"clean", "HLFA0160", "01", 1, 1, kForever, {}},
        {"digit in the letters", "HLF10160", "01", 1, 1, kForever, {43}},
        {"seven characters", "HLFA016", "01", 1, 1, kForever, {43}},
        {"blank code", "", "01", 0, 0, 0, {}},
        {"not allowed", "HLFA0160", "01", 0, 1, kForever, {73}},
        {"doubtful", "HLFA0160", "01", 3, 1, kForever, {74}},
        {"valid until the day before entry", "HLFA0160", "01", 1, 1, entry - 1, {78}},
        {"valid until the entry day", "HLFA0160", "01", 1, 1, entry, {}},
        {"valid from the day after exit", "HLFA0160", "01", 1, exit + 1, kForever, {79}},
        {"valid from the exit day", "HLFA0160", "01", 1, exit, kForever, {}},
        {"expired and not yet valid", "HLFA0160", "01", 1, exit + 1, entry - 1, {78}},
        {"not found", "HLFA0160", "01", 1, 0, 0, {78}},
        {"not allowed hides validity", "HLFA0160", "01", 0, 1, entry - 1, {73}},
        {"doubtful hides validity", "HLFA0160", "01", 3, exit + 1, kForever, {74}},
        {"count 00", "HLFA0160", "00", 1, 1, kForever, {52}},
        {"count blank", "HLFA0160", "", 1, 1, kForever, {}},
        {"expired and count 00", "HLFA0160", "00", 1, 1, entry - 1, {78, 52}},
    };
    for (const ActCase& c : cases) {
        SCOPED_TRACE(c.name);
        CcamAct act;
        act.code = c.code;
        act.count = c.count;
        StayUnderTest s({with_ccam_act(act)});
        s.act_row(0)[16] = c.validity;
        s.set_validity(0, c.first_day, c.last_day);
        EXPECT_EQ(codes_of(s.run(), 0), c.want);
    }
}

TEST(Checks, CcamActWithBlankExitDateIsNotComparedWithIt) {
    Rum r = with_ccam_act();
    r.exit_date = "";
    // Blank as well, since a blank act date passes its zone check; the result then rests on the
    // validity alone.
    r.ccam_acts[0].date = "";
    StayUnderTest s({r});
    // Valid from 5 January, which would give 79 against the clean exit of the 3rd. With no exit
    // date there is nothing to compare, so 28 stands alone.
    s.set_validity(0, common::day_number("05012024"), kForever);
    EXPECT_EQ(codes_of(s.run(), 0), Codes{28});
}

TEST(Checks, ActsOfEachRumStayWithTheirRum) {
    std::vector<Rum> rums = transfer_pair();
    // They take act indexes 0 and 1, which puts RUM 1's act at index 2.
    rums[0].ccam_acts = {CcamAct{}, CcamAct{}};
    CcamAct later;
    // Inside RUM 1's dates, 3 to 5 January, so the act's zone raises no 102. Against RUM 0's dates
    // it would.
    later.date = "04012024";
    rums[1].ccam_acts = {later};
    StayUnderTest s(rums);
    s.act_row(1)[16] = 0;  // RUM 0's second act
    // RUM 1's act is valid from 4 January: after RUM 0's exit, before RUM 1's.
    s.set_validity(2, common::day_number("04012024"), kForever);
    const vq9::CodeLists codes = s.run();
    // The second act's 73 must land on RUM 0 and nothing on RUM 1. Comparing the third act with
    // RUM 0's exit would give 79.
    EXPECT_EQ(codes_of(codes, 0), Codes{73});
    EXPECT_EQ(codes_of(codes, 1), Codes{});
}

// The act date may be blank. Otherwise it must be a real date within the unit's stay, with the
// entry and exit days included, and each failure gives the same 102. One leading blank is
// accepted, as in the unit's own dates. Code 103 is independent of the date, so both can be raised
// for one act, 102 first.
TEST(Checks, CcamActZones) {
    struct ZoneCase {
        const char* name;
        const char* date;
        const char* check;
        Codes want;
    };
    const ZoneCase cases[] = {
        {"clean", "02012024", "1", {}},
        {"blank date", "", "1", {}},
        {"date on the entry day", "01012024", "1", {}},
        {"date on the exit day", "03012024", "1", {}},
        {"date before entry", "31122023", "1", {102}},
        {"date after exit", "04012024", "1", {102}},
        {"date seven digits", "0201202", "1", {102}},
        {"date too short", "  012024", "1", {102}},
        {"date not valid", "32012024", "1", {102}},
        {"date blank day tens", " 2012024", "1", {}},
        {"character 17 blank", "02012024", " ", {103}},
        {"both", "32012024", " ", {102, 103}},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.name);
        CcamAct act;
        act.date = c.date;
        act.check = c.check;
        EXPECT_EQ(check_one(with_ccam_act(act)), c.want);
    }
}

TEST(Checks, CcamZonesFollowTheDaAndDadZones) {
    // The DA and DAD zones hold text that fails as an act date: the zones
    // read must be those after them.
    Rum r = clean_rum();
    // Two DAs and one DAD move the act zones further along in the RUM. A start that leaves either
    // list out would read diagnosis text as a date and raise 102.
    r.das = {"I10", "E119"};
    r.dads = {"Z921"};
    CcamAct good, unmarked;
    // Just the middle act lacks its mark, so a single 103 shows that the acts on both sides were
    // read at their right places.
    unmarked.check = " ";
    r.ccam_acts = {good, unmarked, good};
    EXPECT_EQ(check_one(r), Codes{103});
}

// Each limit is used on its own condition. A faulty entry removes the lower limit, so an act of 31
// December raises no 102 beside the 20; a faulty exit removes the upper one. In the last case the
// exit of 31 December is a real date but precedes the entry, so the act of 2 January is not held
// against it and 32 stands alone.
TEST(Checks, ActDatesOutsideFaultyUnitDates) {
    // An act date is compared only with the unit's dates that are sound.
    struct Case {
        const char* name;
        const char* entry;
        const char* exit;
        const char* act_date;
        Codes want;
    };
    const Case cases[] = {
        {"entry sound, act before it", "01012024", "03012024", "31122023", {102}},
        {"entry faulty, act before the stated entry", "0A012024", "03012024", "31122023", {20}},
        {"exit sound, act after it", "01012024", "03012024", "05012024", {102}},
        {"exit faulty, act after the stated exit", "01012024", "0A012024", "05012024", {29}},
        // An exit before the entry makes the exit date faulty.
        {"exit before entry, act after the exit", "01012024", "31122023", "02012024", {32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rum r = clean_rum();
        r.entry_date = c.entry;
        r.exit_date = c.exit;
        CcamAct act;
        act.date = c.act_date;
        r.ccam_acts = {act};
        EXPECT_EQ(check_one(r), c.want);
    }
}

TEST(Checks, WarningsAloneDoNotBlock) {
    Rum old = clean_rum();
    old.entry_date = "01011984";
    old.exit_date = "03011984";
    StayUnderTest s({old});
    const vq9::CodeLists codes = s.run();
    EXPECT_EQ(codes_of(codes, 0), Codes{77});
    // Zero means that no blocking code was raised; 77 is recorded for the RUM without refusing the
    // stay.
    EXPECT_EQ(codes.smallest_blocking(), 0);

    StayUnderTest refused({clean_rum()});
    refused.diag_row(0)[5] = 0;
    const vq9::CodeLists refused_codes = refused.run();
    EXPECT_EQ(codes_of(refused_codes, 0), (Codes{67, 40}));
    // Both codes are recorded, and the refusal is reported as 40 although 67 was raised first.
    EXPECT_EQ(refused_codes.smallest_blocking(), 40);
}

TEST(Checks, CdamStaysHaveNoActZoneChecks) {
    // Read as 26-character zones, the 6-character CdAM act would fail both
    // zone checks.
    CdamAct act;
    // Version "012" makes this a CdAM stay, and the kind of the stay decides whether the zones are
    // looked at.
    Rum r = with_cdam_act(act);
    EXPECT_EQ(check_one(r), Codes{});
}

}  // namespace
