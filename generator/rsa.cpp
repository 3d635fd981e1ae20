#include "generator/rsa.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "common/dates.h"
#include "common/fixed_field.h"
#include "engine/ghs_rules.h"
#include "engine/rum_layout.h"
#include "generator/records.h"
#include "generator/rsa_parts.h"

namespace korval {
namespace {

using namespace rsa_parts;

using common::Field;
using common::field;
// The internal records the writer reads (rumin).
constexpr const vq9::RecordLayout& rec = vq9::kRecord9;
// Length of a CCAM act code, the value of lgacte for a CCAM stay.
constexpr std::int32_t kCcamCodeLength = vq9::act_code_length(vq9::ActKind::ccam);

// Fields of the RSA record's fixed part (0-based start, width).
namespace rsa {
// Positions 1 to 70 are those of every generator's record (rsa_parts.h).
using namespace rsa_head;
// Positions 71 to 150, the unit summaries and the acts as korval and the
// private-sector generator lay them out (rsa_parts.h).
using namespace rsa_body;
inline constexpr Field kIntensiveDays{110, 3};
inline constexpr Field kType01Days{113, 3};
inline constexpr Field kType0102Days{116, 3};
inline constexpr Field kType03Days{119, 3};
inline constexpr Field kType04Days{122, 3};
inline constexpr Field kType05Days{125, 3};
inline constexpr Field kType06Days{128, 3};
inline constexpr Field kUnitInForce{6, 1};
inline constexpr Field kUnitReplaced{7, 1};
}  // namespace rsa

using vq9::kDiagWidth;
// A CCAM act zone of act_list: the date, then the code and the rest of the
// zone, which the RSA keeps.
inline constexpr std::size_t kCcamZoneWidth = kStayText.act_zone;
inline constexpr Field kZoneDate = kStayText.act_date;
inline constexpr Field kZoneRest{kStayText.act_code.pos, kStayText.act_zone - kStayText.act_code.pos};
inline constexpr std::size_t kMaxUnits = vq9::kMaxRums;  // entries of ghs_result.units

using Diagnosis = FixedText<kDiagWidth>;

using FullRecord = rsa_parts::FullRecord<vq9::kRecord9>;

// A day count of the RSA: a count that some RUM fed but that sums to 0 shows 1.
struct DayCount {
    std::int64_t days = 0;
    bool fed = false;
    void add(std::int64_t d) {
        days += d;
        fed = true;
    }
    std::int64_t shown() const { return fed && days == 0 ? 1 : days; }
};

struct DayCounts {
    DayCount intensive, type01, type02, type03, type04, type05, type06;
};

// Everything the writer reads about the stay, gathered once.
struct Stay {
    explicit Stay(const StayInputs& inputs)
        : in(inputs),
          rums(std::min({inputs.rums.size(), inputs.records.size(), kMaxUnits})),
          first(inputs.records.empty() ? std::string_view{} : inputs.records.front()),
          last(inputs.records.empty() ? std::string_view{} : inputs.records.back()),
          ghs(inputs.grouping.ghs),
          info(inputs.grouping.stay),
          cmd(text_of(inputs.grouping.result.cmd)),
          ghm(text_of(inputs.grouping.result.ghm)),
          rc_digits(return_code_text(inputs.grouping.result.return_code)),
          rc(rc_digits.data(), rc_digits.size()) {}

    const StayInputs& in;
    std::size_t rums;  // RUMs with a stay buffer entry, an internal record and a units entry
    FullRecord first, last;  // internal records of the first and last RUM
    const vq9::GhsOutcome& ghs;
    const vq9::StayValues& info;
    std::string_view cmd, ghm;  // the new grouping
    std::array<char, 3> rc_digits;
    std::string_view rc;  // of rc_digits

    std::string_view record(std::size_t i) const { return in.records[i]; }
    const vq9::UnitEntry& unit(std::size_t i) const { return ghs.units[i]; }
};

// What the writer reads of one RUM's internal record: its unit type, exit
// mode and principal diagnosis, and whether its unit type is in force at
// its exit date, which the day counts, the unit summaries and the GHS of
// 23Z02Z all ask.
struct RumFacts {
    std::array<char, 2> unit_type;
    char exit_mode;
    bool in_force;
    std::array<char, kDiagWidth> dp;
    std::string_view type() const { return {unit_type.data(), unit_type.size()}; }
    // Types "01" to "09" as their number, 0 for any other code.
    int type_number() const {
        return unit_type[0] == '0' && unit_type[1] >= '1' && unit_type[1] <= '9' ? unit_type[1] - '0' : 0;
    }
    // A unit of type "01" to "06", which feeds the day counts.
    bool counts_days() const { return static_cast<unsigned>(type_number() - 1) < 6; }
};

void gather_rum_facts(const Stay& s, std::span<RumFacts> facts) {
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const FullRecord r(s.record(i));
        RumFacts& f = facts[i];
        std::memcpy(f.unit_type.data(), r[rec.unit_type].data(), f.unit_type.size());
        f.exit_mode = r[rec.exit_mode][0];
        f.in_force = s.in.units.in_force(s.in.rums[i].unit_index, r[rec.exit_date]);
        std::memcpy(f.dp.data(), r[rec.dp].data(), f.dp.size());
    }
}

// Days in units of special types, over the RUMs in stay order.
DayCounts count_days(const Stay& s, std::span<const RumFacts> facts) {
    DayCounts c;
    // Types 04 to 06 count their own days under the engine's rule (CMD 15
    // except 15Z05A). The engine counts them too (unit_days_04 to _06), but
    // without the unit table: the RSA counts a unit only while its type is
    // in force, so the writer counts the days itself.
    const bool cmd15 = vq9::counts_unit_type_days(s.cmd, s.ghm);
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const RumFacts& f = facts[i];
        const int type = f.type_number();
        if (type < 1 || type > 6) continue;  // a unit of another type counts no day
        const bool q = s.unit(i).igs_qualified == 1;
        const std::int64_t d = vq9::counted_unit_days(s.unit(i).unit_days, std::string_view(&f.exit_mode, 1));
        const bool v = f.in_force;
        switch (type) {
            case 1:
                if (q) c.intensive.add(d);
                else if (v) c.type01.add(d);
                break;
            case 2:
            case 3:
                if (v) (type == 2 ? c.type02 : c.type03).add(d);
                else if (q) c.intensive.add(d);
                break;
            case 4:
            case 5:
                if (v && cmd15) (type == 4 ? c.type04 : c.type05).add(d);
                break;
            default:  // 6
                if (v && s.cmd != "15" && s.unit(i).igs_qualified != 0 && s.info.age_years < 1) c.intensive.add(d);
                if (v && cmd15) c.type06.add(d);
                break;
        }
    }
    return c;
}

// The GHS of a stay grouped in 23Z02Z, by the engine's rule, except that a
// unit of type "08" counts only while its type is in force, which only the
// unit table can tell.
std::string_view ghs_of_23z02z(const Stay& s, std::span<const RumFacts> facts) {
    bool unit_08 = false;
    for (std::size_t i = 0; i < facts.size() && !unit_08; ++i) unit_08 = facts[i].type() == "08" && facts[i].in_force;
    bool second_08 = false;
    for (std::size_t i = 0; i < s.in.rums.size() && !unit_08 && !second_08; ++i)
        second_08 = field(s.in.rums[i].text, kStayText.second_type) == "08";
    return vq9::ghs_of_23z02z(unit_08, second_08);
}

// Sessions and length of stay: a session GHM of CMD 24 (24Z..Z numbered below
// 9) whose first RUM gives no session shows one session; otherwise the length
// of stay shows only when the first RUM gives no session.
void put_sessions_and_length(char* r, const Stay& s) {
    const std::string_view sessions = s.first[rec.sessions];
    put<rsa::kSessions>(r, sessions);
    if (two_chars_nonzero(sessions.data())) return;
    const FixedText<4> ghm(s.ghm);
    const bool session_ghm = FixedText<2>(s.cmd).view() == "24" && ghm[0] == 'Z' && ghm[3] == 'Z';
    if (session_ghm && common::leading_number(ghm.view().substr(1, 2)) < 9) {
        put<rsa::kSessions>(r, "01");
        return;
    }
    put_digits<rsa::kStayLength>(r, s.info.stay_length);
}

// The seven day counts stand side by side, three digits each.
static_assert(rsa::kType01Days.pos == rsa::kIntensiveDays.pos + 3 && rsa::kType0102Days.pos == rsa::kType01Days.pos + 3 &&
              rsa::kType03Days.pos == rsa::kType0102Days.pos + 3 && rsa::kType04Days.pos == rsa::kType03Days.pos + 3 &&
              rsa::kType05Days.pos == rsa::kType04Days.pos + 3 && rsa::kType06Days.pos == rsa::kType05Days.pos + 3);

void put_day_counts(char* r, const Stay& s, std::span<const RumFacts> facts) {
    // Most stays have no unit of those types: every count then shows 0.
    if (std::none_of(facts.begin(), facts.end(), [](const RumFacts& f) { return f.counts_days(); })) {
        static constexpr char kZeros[] = "000000000000000000000";
        std::memcpy(r + rsa::kIntensiveDays.pos, kZeros, 7 * 3);
        return;
    }
    const DayCounts c = count_days(s, facts);
    put_digits<rsa::kIntensiveDays>(r, c.intensive.shown());
    put_digits<rsa::kType01Days>(r, c.type01.shown());
    put_digits<rsa::kType0102Days>(r, c.type01.shown() + c.type02.shown());
    put_digits<rsa::kType03Days>(r, c.type03.shown());
    put_digits<rsa::kType04Days>(r, c.type04.shown());
    put_digits<rsa::kType05Days>(r, c.type05.shown());
    put_digits<rsa::kType06Days>(r, c.type06.shown());
}

// Writes the unit summary of RUM i at `u`, whose characters are blanks.
void put_unit_summary(char* u, const Stay& s, std::size_t i, const RumFacts& f, std::string_view dp,
                      std::string_view dr, std::string_view das) {
    const vq9::UnitEntry& unit = s.unit(i);
    put<rsa::kUnitType>(u, text_of(unit.unit_type));
    put_digits<rsa::kUnitDays>(u, unit.unit_days);
    u[rsa::kUnitIgs.pos] = unit.igs_qualified != 0 ? '1' : '2';
    u[rsa::kUnitInForce.pos] = f.in_force ? '1' : '2';
    u[rsa::kUnitReplaced.pos] = s.in.rums[i].type_replaced ? '1' : '2';
    put_diagnosis_role(u, std::string_view(f.dp.data(), f.dp.size()), dp, dr, das);
}

// Writes the delay of a CCAM act at `act`: days since the first RUM's date
// of entry, three digits up to 999; blanks (left as they are) for a date that
// is not valid or lies before the entry.
void put_act_delay(char* act, std::string_view act_date, std::int32_t entry_day) {
    const common::Date date = common::split_date(act_date);
    if (!common::is_valid_date(date)) return;
    const std::int64_t delay = std::int64_t{common::day_number(date)} - entry_day;
    if (delay < 0) return;
    put_digits<rsa::kActDelay>(act, delay);
}

// Writes the acts at `at`, whose characters are blanks.
void put_acts(char* at, const Stay& s, std::string_view acts, std::size_t count) {
    if (s.in.lgacte != kCcamCodeLength) {
        std::copy_n(acts.data(), count * rsa::kCdamActWidth, at);
        return;
    }
    if (count == 0) return;
    const std::int32_t entry_day = common::day_number(s.first[rec.entry_date]);
    for (std::size_t k = 0; k < count; ++k, at += rsa::kCcamActWidth) {
        const char* const zone = acts.data() + k * kCcamZoneWidth;
        put_act_delay(at, {zone + kZoneDate.pos, kZoneDate.len}, entry_day);
        std::memcpy(at + rsa::kActRest.pos, zone + kZoneRest.pos, rsa::kActRest.len);
    }
}
static_assert(kZoneRest.len == rsa::kActRest.len);

// The variable part of the record: the retained diagnoses and the acts
// of the stay, as many as the counts of the record can tell.
struct VariablePart {
    bool blank = false;  // a stay of CMD 90 other than 90H02Z and 90H03Z
    std::string_view diags;  // every retained diagnosis
    std::string_view das;    // the associated ones the record holds
    std::string_view acts;   // the acts it holds
    std::size_t act_count = 0;
    std::size_t act_chars = 0;  // their width in the record
};

VariablePart variable_part(const Stay& s) {
    VariablePart v;
    // Stays of CMD 90 other than 90H02Z and 90H03Z carry no diagnosis, no
    // act and blank unit summaries.
    if (s.cmd == "90" && s.ghm != "H02Z" && s.ghm != "H03Z") {
        v.blank = true;
        return v;
    }
    v.diags = list_entries(s.info.diag_list, s.info.diag_count, kDiagWidth);
    const std::string_view all_das = field(v.diags, 2 * kDiagWidth, std::string_view::npos);
    v.das = all_das.substr(0, std::min(all_das.size() / kDiagWidth, rsa::kMaxDas) * kDiagWidth);
    // Each width a constant of its own branch.
    if (s.in.lgacte == kCcamCodeLength) {
        v.acts = list_entries(s.info.act_list, s.info.act_count, kCcamZoneWidth);
        v.act_count = std::min(v.acts.size() / kCcamZoneWidth, rsa::kMaxActs);
        v.act_chars = v.act_count * rsa::kCcamActWidth;
    } else {
        v.acts = list_entries(s.info.act_list, s.info.act_count, rsa::kCdamActWidth);
        v.act_count = std::min(v.acts.size() / rsa::kCdamActWidth, rsa::kMaxActs);
        v.act_chars = v.act_count * rsa::kCdamActWidth;
    }
    return v;
}

// Positions 133-150 and the variable part, which starts in blanks.
void put_diagnoses_and_acts(char* r, const Stay& s, const VariablePart& v, std::span<const RumFacts> facts) {
    if (v.blank) {
        put<rsa::kDaCount>(r, "00");
        put<rsa::kActCount>(r, "0000");
        return;
    }
    const Diagnosis dp(v.diags.substr(0, std::min(v.diags.size(), kDiagWidth)));
    const Diagnosis dr(field(v.diags, kDiagWidth, kDiagWidth));
    if (!v.diags.empty()) put<rsa::kDp>(r, dp.view());
    if (v.diags.size() > kDiagWidth) put<rsa::kDr>(r, dr.view());
    put_digits<rsa::kDaCount>(r, static_cast<std::int64_t>(v.das.size() / kDiagWidth));
    put_digits<rsa::kActCount>(r, static_cast<std::int64_t>(v.act_count));

    char* at = r + rsa::kFixedWidth;
    for (std::size_t i = 0; i < facts.size(); ++i, at += rsa::kUnitWidth)
        put_unit_summary(at, s, i, facts[i], dp.view(), dr.view(), v.das);
    if (!v.das.empty()) std::memcpy(at, v.das.data(), v.das.size());  // most stays have none
    put_acts(at + v.das.size(), s, v.acts, v.act_count);
}

// The fixed part of the record, up to the diagnoses.
void put_fixed_part(char* r, const Stay& s, const ReadGrouping& read, std::int32_t rsa_number,
                    std::span<const RumFacts> facts) {
    const StayInputs& in = s.in;
    put<rsa::kFiness>(r, s.first[rec.finess]);
    put<rsa::kFormat>(r, s.first[rec.version] == vq9::kText011.code ? "211" : "212");
    put_digits<rsa::kNumber>(r, rsa_number);
    put<rsa::kReadForm>(r, read.form());
    put<rsa::kGeneratorVersion>(r, in.config == Config::second ? "992" : "991");
    put<rsa::kReadClassif>(r, read.classif());
    put<rsa::kReadCmd>(r, read.cmd());
    put<rsa::kReadGhm>(r, read.ghm());
    put<rsa::kReadRc>(r, read.rc());
    if (in.grouping.result.classif_version_set) put<rsa::kClassif>(r, text_of(in.grouping.result.classif_version));
    put<rsa::kCmd>(r, s.cmd);
    put<rsa::kGhm>(r, s.ghm);
    put<rsa::kRc>(r, s.rc);
    put_digits<rsa::kRumCount>(r, static_cast<std::int64_t>(in.rums.size()));
    put_ages(r, s.info);
    put_modes(r, s.first.view(), s.last.view(), rec);
    r[rsa::kStayMark.pos] = stay_mark(s.ghs);
    put<rsa::kGeoCode>(r, in.geo.code(s.first[rec.postal_code], in.config));
    put<rsa::kWeight>(r, s.first[rec.weight]);
    put_sessions_and_length(r, s);
    put_digits<rsa::kIgs>(r, in.igs);

    const FixedText<rsa::kGhs.len> ghs(s.cmd == "23" && s.ghm == "Z02Z" ? ghs_of_23z02z(s, facts)
                                                                         : text_of(s.ghs.ghs));
    put<rsa::kGhs>(r, ghs.view());
    put_ghs_counts(r, s.ghs);
    put_day_counts(r, s, facts);
    r[rsa::kIs7958.pos] = ghs.view() == "7958" ? '1' : '2';
}

}  // namespace

void write_stay(const StayInputs& in, Counters& counters, StayLines& out) {
    const Stay s(in);

    common::add_capped_to(counters.rsa_written, 1);

    const ReadGrouping read(in.rums, kCurrentReadWidths);
    if (read.ghm_inconsistent()) {
        // Once per stay, however many of its records differ from the first.
        common::add_capped_to(counters.inconsistent_stays, 1);
        common::add_capped_to(counters.inconsistent_rums, static_cast<std::int64_t>(in.rums.size()));
    }

    // The record is built in place in a string of its whole size, worked
    // out first: the fixed part, then up to 25 unit summaries, 99 diagnoses
    // and every act of the stay (some thousands at most), so no record is
    // ever cut short and no field is written past its end. The string keeps
    // its storage (and, stay after stay, mostly its size) from one stay to
    // the next; every character starts as a blank.
    std::array<RumFacts, kMaxUnits> facts_storage;
    const std::span<RumFacts> facts(facts_storage.data(), s.rums);
    gather_rum_facts(s, facts);
    const VariablePart v = variable_part(s);
    const std::size_t length = rsa::kFixedWidth + s.rums * rsa::kUnitWidth + v.das.size() + v.act_chars + 1;
    std::string& record = out.rsa;
    record.resize(length);
    char* const r = record.data();
    std::memset(r, ' ', length - 1);
    put_fixed_part(r, s, read, counters.rsa_written, facts);
    put_diagnoses_and_acts(r, s, v, facts);
    r[length - 1] = '\n';

    const std::string_view rss = s.first[rec.rss];
    put_sequence_line(out.sequence, field(record, rsa::kNumber), rss, in.first_record);
    out.differences.clear();
    if (compare_groupings(r, s.cmd, static_cast<std::int64_t>(in.rums.size()), counters))
        append_differences(out.differences, record, rss, s.cmd, s.ghm, s.rc);
}

void renumber_stay(StayLines& lines, std::int32_t rsa_number) {
    put_digits<rsa::kNumber>(lines.rsa, rsa_number);
    // The sequence line starts with the number as the record holds it: ten
    // digits, in place.
    const std::string_view number = field(lines.rsa, rsa::kNumber);
    if (lines.sequence.size() >= number.size()) std::memcpy(lines.sequence.data(), number.data(), number.size());
}

StayLines write_stay(const StayInputs& in, Counters& counters) {
    StayLines out;
    write_stay(in, counters, out);
    return out;
}

}  // namespace korval
