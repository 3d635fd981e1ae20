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
          rc(rc_digits.data(), rc_digits.size()) {
        // The day counts, the unit summaries and the GHS of 23Z02Z all ask
        // whether a RUM's unit type is in force: it is worked out once here.
        for (std::size_t i = 0; i < rums; ++i)
            unit_in_force[i] = in.units.in_force(in.rums[i].unit_index, field(record(i), rec.exit_date));
    }

    const StayInputs& in;
    std::size_t rums;  // RUMs with a stay buffer entry, an internal record and a units entry
    std::string_view first, last;  // internal records of the first and last RUM
    const vq9::GhsOutcome& ghs;
    const vq9::StayValues& info;
    std::string_view cmd, ghm;  // the new grouping
    std::array<char, 3> rc_digits;
    std::string_view rc;  // of rc_digits
    std::array<bool, kMaxUnits> unit_in_force{};

    std::string_view record(std::size_t i) const { return in.records[i]; }
    bool in_force(std::size_t i) const { return unit_in_force[i]; }
    const vq9::UnitEntry& unit(std::size_t i) const { return ghs.units[i]; }
};

// Days in units of special types, over the RUMs in stay order.
DayCounts count_days(const Stay& s) {
    DayCounts c;
    // Types 04 to 06 count their own days under the engine's rule (CMD 15
    // except 15Z05A). The engine counts them too (unit_days_04 to _06), but
    // without the unit table: the RSA counts a unit only while its type is
    // in force, so the writer counts the days itself.
    const bool cmd15 = vq9::counts_unit_type_days(s.cmd, s.ghm);
    for (std::size_t i = 0; i < s.rums; ++i) {
        const std::string_view t = field(s.record(i), rec.unit_type);
        const bool q = s.unit(i).igs_qualified == 1;
        const std::int64_t d = vq9::counted_unit_days(s.unit(i).unit_days, field(s.record(i), rec.exit_mode));
        const bool v = s.in_force(i);
        if (t == "01") {
            if (q) c.intensive.add(d);
            else if (v) c.type01.add(d);
        } else if (t == "02" || t == "03") {
            DayCount& own = t == "02" ? c.type02 : c.type03;
            if (v) own.add(d);
            else if (q) c.intensive.add(d);
        } else if (t == "04" || t == "05") {
            if (v && cmd15) (t == "04" ? c.type04 : c.type05).add(d);
        } else if (t == "06") {
            if (v && s.cmd != "15" && s.unit(i).igs_qualified != 0 && s.info.age_years < 1)
                c.intensive.add(d);
            if (v && cmd15) c.type06.add(d);
        }
    }
    return c;
}

// The GHS of a stay grouped in 23Z02Z, by the engine's rule, except that a
// unit of type "08" counts only while its type is in force, which only the
// unit table can tell.
std::string_view ghs_of_23z02z(const Stay& s) {
    bool unit_08 = false;
    for (std::size_t i = 0; i < s.rums && !unit_08; ++i)
        unit_08 = field(s.record(i), rec.unit_type) == "08" && s.in_force(i);
    bool second_08 = false;
    for (std::size_t i = 0; i < s.in.rums.size() && !unit_08 && !second_08; ++i)
        second_08 = field(s.in.rums[i].text, kStayText.second_type) == "08";
    return vq9::ghs_of_23z02z(unit_08, second_08);
}


// Sessions and length of stay: a session GHM of CMD 24 (24Z..Z numbered below
// 9) whose first RUM gives no session shows one session; otherwise the length
// of stay shows only when the first RUM gives no session.
void put_sessions_and_length(std::string& r, const Stay& s) {
    const std::string_view sessions = field(s.first, rec.sessions);
    const std::int32_t count = common::leading_number(sessions);
    const FixedText<4> ghm(s.ghm);
    const bool session_ghm = FixedText<2>(s.cmd).view() == "24" && ghm[0] == 'Z' && ghm[3] == 'Z';
    const std::int32_t number = common::leading_number(ghm.view().substr(1, 2));
    put<rsa::kSessions>(r, sessions);
    if (session_ghm && number < 9 && count == 0) {
        put<rsa::kSessions>(r, "01");
        return;
    }
    if (count == 0) put_digits<rsa::kStayLength>(r, s.info.stay_length);
}

void put_day_counts(std::string& r, const DayCounts& c) {
    put_digits<rsa::kIntensiveDays>(r, c.intensive.shown());
    put_digits<rsa::kType01Days>(r, c.type01.shown());
    put_digits<rsa::kType0102Days>(r, c.type01.shown() + c.type02.shown());
    put_digits<rsa::kType03Days>(r, c.type03.shown());
    put_digits<rsa::kType04Days>(r, c.type04.shown());
    put_digits<rsa::kType05Days>(r, c.type05.shown());
    put_digits<rsa::kType06Days>(r, c.type06.shown());
}

using Diagnosis = FixedText<kDiagWidth>;

// Appends the unit summary of RUM i.
void append_unit_summary(std::string& r, const Stay& s, std::size_t i, std::string_view dp, std::string_view dr,
                         std::string_view das) {
    const std::size_t base = r.size();
    r.append(rsa::kUnitWidth, ' ');
    const vq9::UnitEntry& unit = s.unit(i);
    put<rsa::kUnitType>(r, base, text_of(unit.unit_type));
    put_digits<rsa::kUnitDays>(r, base, unit.unit_days);
    put<rsa::kUnitIgs>(r, base, unit.igs_qualified != 0 ? "1" : "2");
    put<rsa::kUnitInForce>(r, base, s.in_force(i) ? "1" : "2");
    put<rsa::kUnitReplaced>(r, base, s.in.rums[i].type_replaced ? "1" : "2");
    put_diagnosis_role(r, base, Diagnosis(field(s.record(i), rec.dp)).view(), dp, dr, das);
}

// Writes the delay of a CCAM act at `base`: days since the first RUM's date
// of entry, three digits up to 999; blanks (left as they are) for a date that
// is not valid or lies before the entry.
void put_act_delay(std::string& r, std::size_t base, std::string_view act_date, std::int32_t entry_day) {
    if (!common::is_valid_date(act_date)) return;
    const std::int64_t delay = std::int64_t{common::day_number(act_date)} - entry_day;
    if (delay < 0) return;
    put_digits<rsa::kActDelay>(r, base, delay);
}

void append_acts(std::string& r, const Stay& s, std::string_view acts, std::size_t count) {
    if (s.in.lgacte != kCcamCodeLength) {
        r.append(acts.substr(0, count * rsa::kCdamActWidth));
        return;
    }
    const std::int32_t entry_day = common::day_number(field(s.first, rec.entry_date));
    for (std::size_t k = 0; k < count; ++k) {
        const std::string_view zone = acts.substr(k * kCcamZoneWidth, kCcamZoneWidth);
        const std::size_t base = r.size();
        r.append(rsa::kCcamActWidth, ' ');
        put_act_delay(r, base, field(zone, kZoneDate), entry_day);
        put<rsa::kActRest>(r, base, field(zone, kZoneRest));
    }
}

// Positions 133-150 and the variable part. Stays of CMD 90 other than 90H02Z
// and 90H03Z carry no diagnosis, no act and blank unit summaries.
void put_diagnoses_and_acts(std::string& r, const Stay& s) {
    if (s.cmd == "90" && s.ghm != "H02Z" && s.ghm != "H03Z") {
        put<rsa::kDaCount>(r, "00");
        put<rsa::kActCount>(r, "0000");
        r.append(s.rums * rsa::kUnitWidth, ' ');
        return;
    }
    const std::string_view diags = list_entries(s.info.diag_list, s.info.diag_count, kDiagWidth);
    const Diagnosis dp(diags.substr(0, std::min(diags.size(), kDiagWidth)));
    const Diagnosis dr(field(diags, kDiagWidth, kDiagWidth));
    const std::string_view all_das = field(diags, 2 * kDiagWidth, std::string_view::npos);
    const std::size_t da_count = std::min(all_das.size() / kDiagWidth, rsa::kMaxDas);
    const std::string_view das = all_das.substr(0, da_count * kDiagWidth);

    const std::size_t act_width = s.in.lgacte == kCcamCodeLength ? kCcamZoneWidth : rsa::kCdamActWidth;
    const std::string_view acts = list_entries(s.info.act_list, s.info.act_count, act_width);
    const std::size_t act_count = std::min(acts.size() / act_width, rsa::kMaxActs);

    if (!diags.empty()) put<rsa::kDp>(r, dp.view());
    if (diags.size() > kDiagWidth) put<rsa::kDr>(r, dr.view());
    put_digits<rsa::kDaCount>(r, static_cast<std::int64_t>(da_count));
    put_digits<rsa::kActCount>(r, static_cast<std::int64_t>(act_count));

    // One growth of the record at most, however long the stay.
    const std::size_t act_chars = act_count * (s.in.lgacte == kCcamCodeLength ? rsa::kCcamActWidth : rsa::kCdamActWidth);
    r.reserve(r.size() + s.rums * rsa::kUnitWidth + das.size() + act_chars + 1);
    for (std::size_t i = 0; i < s.rums; ++i) append_unit_summary(r, s, i, dp.view(), dr.view(), das);
    r.append(das);
    append_acts(r, s, acts, act_count);
}


// The fixed part of the record, up to the diagnoses.
void put_fixed_part(std::string& r, const Stay& s, const ReadGrouping& read, std::int32_t rsa_number) {
    const StayInputs& in = s.in;
    put<rsa::kFiness>(r, field(s.first, rec.finess));
    put<rsa::kFormat>(r, field(s.first, rec.version) == vq9::kText011.code ? "211" : "212");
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
    put_modes(r, s.first, s.last, rec);
    r[rsa::kStayMark.pos] = stay_mark(s.ghs);
    put<rsa::kGeoCode>(r, in.geo.code(field(s.first, rec.postal_code), in.config));
    put<rsa::kWeight>(r, field(s.first, rec.weight));
    put_sessions_and_length(r, s);
    put_digits<rsa::kIgs>(r, in.igs);

    const FixedText<rsa::kGhs.len> ghs(s.cmd == "23" && s.ghm == "Z02Z" ? ghs_of_23z02z(s) : text_of(s.ghs.ghs));
    put<rsa::kGhs>(r, ghs.view());
    put_ghs_counts(r, s.ghs);
    put_day_counts(r, count_days(s));
    put<rsa::kIs7958>(r, ghs.view() == "7958" ? "1" : "2");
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

    // The record is built in a string that grows to its size: the fixed part,
    // then up to 25 unit summaries, 99 diagnoses and every act of the stay
    // (some thousands at most), so no record is ever cut short. The string
    // keeps its storage from one stay to the next.
    std::string& r = out.rsa;
    r.assign(rsa::kFixedWidth, ' ');
    put_fixed_part(r, s, read, counters.rsa_written);
    put_diagnoses_and_acts(r, s);
    r += '\n';

    out.sequence.clear();
    append_sequence_line(out.sequence, field(r, rsa::kNumber), field(s.first, rec.rss), in.first_record);
    out.differences = compare_groupings(r, field(s.first, rec.rss), s.cmd, s.ghm, s.rc,
                                        static_cast<std::int64_t>(in.rums.size()), counters);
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
