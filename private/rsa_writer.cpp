#include "private/rsa_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/dates.h"
#include "common/fixed_field.h"
#include "engine/rum_layout.h"
#include "private/texts.h"

namespace korvalp {

namespace {

using common::Field;
using common::field;

// Fields of the RSA record's fixed part (0-based start, width).
namespace rsa {
inline constexpr Field kFiness{0, 9};
inline constexpr Field kFormat{9, 3};
inline constexpr Field kNumber{12, 10};
inline constexpr Field kReadForm{22, 3};
inline constexpr Field kGeneratorVersion{25, 3};
inline constexpr Field kReadClassif{28, 2};
inline constexpr Field kReadCmd{30, 2};
inline constexpr Field kReadGhm{32, 4};
inline constexpr Field kReadRc{36, 3};
inline constexpr Field kClassif{39, 2};
inline constexpr Field kCmd{41, 2};
inline constexpr Field kGhm{43, 4};
inline constexpr Field kRc{47, 3};
inline constexpr Field kRumCount{50, 2};
inline constexpr Field kAgeYears{52, 3};
inline constexpr Field kAgeDays{55, 3};
inline constexpr Field kSex{58, 1};
inline constexpr Field kEntryMode{59, 1};
inline constexpr Field kProvenance{60, 1};
inline constexpr Field kExitMonth{61, 2};
inline constexpr Field kExitYear{63, 4};
inline constexpr Field kExitMode{67, 1};
inline constexpr Field kDestination{68, 1};
inline constexpr Field kStayMark{69, 1};
inline constexpr Field kStayLength{70, 4};
inline constexpr Field kGeoCode{74, 5};
inline constexpr Field kWeight{79, 4};
inline constexpr Field kSessions{83, 2};
inline constexpr Field kIgs{85, 3};
inline constexpr Field kGhs{88, 4};
inline constexpr Field kHighDays{92, 4};
inline constexpr Field kShortStay{96, 1};
inline constexpr Field kDialysis{97, 3};
inline constexpr Field kActCount1{100, 3};
inline constexpr Field kActCount2{103, 3};
inline constexpr Field kActCount3{106, 3};
inline constexpr Field kActGroupType{109, 1};
inline constexpr Field kReaDays{110, 3};            // libvq89 stays
inline constexpr std::size_t kSupplementDays = 110;  // libvq9 stays: seven sums of three digits
inline constexpr Field kIs7958{131, 1};
inline constexpr Field kDp{132, 6};
inline constexpr Field kDr{138, 6};
inline constexpr Field kDaCount{144, 2};
inline constexpr Field kActCount{146, 4};
inline constexpr std::size_t kFixedWidth = 150;

inline constexpr std::size_t kUnitWidth = 10;
inline constexpr Field kUnitType{0, 2};
inline constexpr Field kUnitDays{2, 3};
inline constexpr Field kUnitIgs{5, 1};
inline constexpr Field kUnitRole{8, 2};

inline constexpr std::size_t kCcamActWidth = 21;
inline constexpr std::size_t kCdamActWidth = 6;
inline constexpr std::size_t kMaxDas = 99;
inline constexpr std::size_t kMaxActs = 9999;
}  // namespace rsa

using vq9::kDiagWidth;
inline constexpr std::size_t kCcamZone9 = vq9::kText011.act_zone;  // act_list entries of libvq9 CCAM stays
inline constexpr std::size_t kCcamEntry89 = 10;                    // act_list entries of libvq89 CCAM stays
inline constexpr std::int32_t kCcamCodeLength = vq9::act_code_length(vq9::ActKind::ccam);

void put(std::string& r, std::size_t base, Field f, std::string_view text) {
    std::copy_n(text.data(), std::min(text.size(), f.len), r.data() + base + f.pos);
}
void put(std::string& r, Field f, std::string_view text) { put(r, 0, f, text); }

// `value` with as many digits as the field is wide; a value too large for
// the field is its largest value (999 days, not the leading digits of 1234),
// a negative one 0.
void put_digits(std::string& r, std::size_t base, Field f, std::int64_t value) {
    std::int64_t largest = 1;
    for (std::size_t i = 0; i < f.len; ++i) largest *= 10;
    value = std::clamp<std::int64_t>(value, 0, largest - 1);
    char* const start = r.data() + base + f.pos;
    std::memset(start, '0', f.len);
    for (std::size_t i = f.len; value > 0; value /= 10) start[--i] = static_cast<char>('0' + value % 10);
}
void put_digits(std::string& r, Field f, std::int64_t value) { put_digits(r, 0, f, value); }

template <std::size_t N>
std::string_view text_of(const std::array<char, N>& a) {
    const void* nul = std::memchr(a.data(), '\0', N);
    return {a.data(), nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - a.data()) : N};
}

std::string padded(std::string_view s, std::size_t n) {
    std::string t(s.substr(0, std::min(s.size(), n)));
    t.resize(n, ' ');
    return t;
}

// The entries of a list of stay_info: `count` of `width`, no further than
// its NUL.
std::string_view list_entries(const char* list, std::int32_t count, std::size_t width) {
    if (list == nullptr || count <= 0) return {};
    const std::size_t want = static_cast<std::size_t>(count) * width;
    const void* nul = std::memchr(list, '\0', want);
    const std::size_t n = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - list) : want;
    return {list, n - n % width};
}

// A diagnosis zone of eight characters shortened to six: a "+" in the sixth
// place, and every "+" just before it, become blanks.
std::string shortened(std::string_view zone) {
    std::string d = padded(zone, kDiagWidth);
    if (d[kDiagWidth - 1] == '+')
        for (std::size_t i = kDiagWidth; i > 0 && d[i - 1] == '+'; --i) d[i - 1] = ' ';
    return d;
}

struct Stay {
    const StayFacts& f;
    const vq9::RecordLayout& rec;
    const vq9::Grouping& g;
    std::string_view first, last;
    std::string cmd, ghm, rc;

    explicit Stay(const StayFacts& facts)
        : f(facts),
          rec(facts.engine == Engine::v9 ? vq9::kRecord9 : vq9::kRecord89),
          g(*facts.out.grouping),
          cmd(padded(text_of(g.result.cmd), 2)),
          ghm(padded(text_of(g.result.ghm), 4)),
          rc(return_code_text(g.result.return_code)) {
        const auto& records = facts.out.records;
        if (!records.empty()) {
            first = records.front();
            // A libvq89 stay's last RUM is the last after its units were merged.
            std::size_t last_index = records.size() - 1;
            if (facts.engine == Engine::v89)
                last_index = static_cast<std::size_t>(
                    std::clamp<std::int64_t>(std::int64_t{g.result.rum_count} - 1, 0, std::int64_t(records.size()) - 1));
            last = records[last_index];
        }
    }
    std::size_t rums() const { return f.rum_texts.size(); }
};

void put_ages(std::string& r, const vq9::StayValues& info) {
    if (info.age_days != 0) put_digits(r, rsa::kAgeDays, info.age_days);
    else if (info.age_years != 0) put_digits(r, rsa::kAgeYears, info.age_years);
    else put(r, rsa::kAgeDays, "000");
}

char stay_mark(const vq9::GhsOutcome& ghs) {
    if (ghs.has_z7580 == 1) return 'A';
    if (ghs.entry_exit_zero == 1) return 'B';
    return ' ';
}

void put_sessions_and_length(std::string& r, const Stay& s) {
    const std::string_view sessions = field(s.first, s.rec.sessions);
    const std::int32_t count = common::leading_number(sessions);
    const bool session_ghm = s.cmd == "24" && s.ghm[0] == 'Z' && s.ghm[3] == 'Z';
    const std::int32_t number = common::leading_number(std::string_view(s.ghm).substr(1, 2));
    put(r, rsa::kSessions, sessions);
    if (session_ghm && number < 9 && count == 0) {
        put(r, rsa::kSessions, "01");
        return;
    }
    if (count == 0) put_digits(r, rsa::kStayLength, s.g.stay.stay_length);
}

// A sum of supplement days that some RUM fed but that sums to 0 shows 1.
struct DaySum {
    std::int64_t days = 0;
    bool fed = false;
    void add(std::int64_t d) {
        days += d;
        fed = true;
    }
    std::int64_t shown() const { return fed && days == 0 ? 1 : days; }
};

// DDMMYYYY as YYYYMMDD, to compare dates as texts.
std::string sortable(std::string_view ddmmyyyy) {
    const std::string d = padded(ddmmyyyy, 8);
    return d.substr(4, 4) + d.substr(2, 2) + d.substr(0, 2);
}

// Positions 111-131 of a libvq9 stay: S01, S01x, S01x + S02, S03, S04, S05,
// S06. A unit of type 01 counts in S01 when it ended before 2006 or
// qualified by its acts and IGS, in S01x otherwise.
void put_supplement_days9(std::string& r, const Stay& s) {
    DaySum s01, s01x, s02, s03, s04, s05, s06;
    const bool cmd15 = s.cmd == "15" && s.ghm != "Z05A";
    static const std::string kLimit = sortable("01012006");
    const std::size_t n = std::min<std::size_t>(s.rums(), s.f.out.records.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(n, vq9::kMaxRums); ++i) {
        const std::string_view record = s.f.out.records[i];
        const std::string_view t = field(record, s.rec.unit_type);
        const vq9::UnitEntry& u = s.g.ghs.units[i];
        const std::int64_t d = std::int64_t{u.unit_days} + (field(record, s.rec.exit_mode) == "9" ? 1 : 0);
        const bool early = sortable(field(record, s.rec.exit_date)) < kLimit;
        const bool q = u.igs_qualified != 0;
        if (t == "01" && (early || q)) s01.add(d);
        if (t == "03") s03.add(d);
        if (t == "02") s02.add(d);
        if (t == "01" && !early && !q) s01x.add(d);
        if (t == "06") {
            if (s.cmd != "15" && q && s.g.stay.age_years < 1) s01.add(d);
            if (cmd15) s06.add(d);
        }
        if (cmd15 && t == "04") s04.add(d);
        if (cmd15 && t == "05") s05.add(d);
    }
    const std::array<std::int64_t, 7> sums{s01.shown(), s01x.shown(), s01x.shown() + s02.shown(), s03.shown(),
                                           s04.shown(), s05.shown(),  s06.shown()};
    for (std::size_t k = 0; k < sums.size(); ++k) put_digits(r, Field{rsa::kSupplementDays + 3 * k, 3}, sums[k]);
}

// The GHS of a stay grouped in 23Z02Z.
std::string_view ghs_of_23z02z(const Stay& s) {
    if (s.f.engine == Engine::v89) {
        static constexpr std::array<std::string_view, 3> kBySpMode{"7956", "7957", "7958"};
        return kBySpMode[static_cast<std::size_t>(std::clamp(s.f.sp_mode, 0, 2))];
    }
    for (std::string_view record : s.f.out.records)
        if (field(record, s.rec.unit_type) == "08") return "7957";
    for (const std::string& text : s.f.rum_texts)
        if (field(text, vq9::kText011.second_type) == "08") return "7958";
    return "7956";
}

void put_role(std::string& r, std::size_t base, std::string_view own_dp, std::string_view dp, std::string_view dr,
              std::string_view das) {
    if (own_dp == dp) {
        put(r, base, rsa::kUnitRole, "DP");
    } else if (own_dp == dr) {
        put(r, base, rsa::kUnitRole, "DR");
    } else {
        for (std::size_t k = 0; k * kDiagWidth < das.size(); ++k) {
            if (das.substr(k * kDiagWidth, kDiagWidth) == own_dp) {
                put_digits(r, base, rsa::kUnitRole, static_cast<std::int64_t>(k + 1));
                return;
            }
        }
    }
}

// The RUM's length in days from the dates of its text (libvq89 stays):
// three blanks when the dates are not valid or reversed.
void put_rum_days89(std::string& r, std::size_t base, std::string_view text) {
    const std::string_view entry = field(text, vq9::kText008.entry_date);
    const std::string_view exit = field(text, vq9::kText008.exit_date);
    if (!common::is_valid_date(entry) || !common::is_valid_date(exit)) return;
    const std::int64_t days = std::int64_t{common::day_number(exit)} - common::day_number(entry);
    if (days < 0) return;
    put_digits(r, base, rsa::kUnitDays, days);
}

void append_unit_summary(std::string& r, const Stay& s, std::size_t i, std::string_view dp, std::string_view dr,
                         std::string_view das) {
    const std::size_t base = r.size();
    r.append(rsa::kUnitWidth, ' ');
    if (s.f.engine == Engine::v89) {
        put_rum_days89(r, base, s.f.rum_texts[i]);
        put_role(r, base, shortened(field(s.f.rum_texts[i], vq9::kText008.dp)), dp, dr, das);
        return;
    }
    if (i >= vq9::kMaxRums) return;
    const vq9::UnitEntry& unit = s.g.ghs.units[i];
    put(r, base, rsa::kUnitType, text_of(unit.unit_type));
    put_digits(r, base, rsa::kUnitDays, unit.unit_days);
    put(r, base, rsa::kUnitIgs, unit.igs_qualified != 0 ? "1" : "2");
    const std::string_view record = i < s.f.out.records.size() ? s.f.out.records[i] : std::string_view{};
    put_role(r, base, padded(field(record, s.rec.dp), kDiagWidth), dp, dr, das);
}

void append_acts(std::string& r, const Stay& s, std::string_view acts, std::size_t count, std::size_t width) {
    if (s.f.out.act_code_length != kCcamCodeLength) {
        r.append(acts.substr(0, count * rsa::kCdamActWidth));
        return;
    }
    const std::int32_t entry_day = common::day_number(field(s.first, s.rec.entry_date));
    const bool entry_valid = common::is_valid_date(field(s.first, s.rec.entry_date));
    for (std::size_t k = 0; k < count; ++k) {
        const std::string_view entry = acts.substr(k * width, width);
        const std::size_t base = r.size();
        r.append(rsa::kCcamActWidth, ' ');
        if (s.f.engine == Engine::v89) {
            // Three blanks, the code, eight blanks, the count.
            put(r, base, Field{3, 8}, field(entry, 0, 8));
            put(r, base, Field{19, 2}, field(entry, 8, 2));
            continue;
        }
        const std::string_view date = field(entry, 0, 8);
        if (entry_valid && common::is_valid_date(date)) {
            const std::int64_t delay = std::int64_t{common::day_number(date)} - entry_day;
            if (delay >= 0) put_digits(r, base, Field{0, 3}, delay);
        }
        put(r, base, Field{3, 18}, field(entry, 8, 18));
    }
}

void put_diagnoses_and_acts(std::string& r, const Stay& s) {
    if (s.cmd == "90" && s.ghm != "H02Z" && s.ghm != "H03Z") {
        put(r, rsa::kDaCount, "00");
        put(r, rsa::kActCount, "0000");
        r.append(s.rums() * rsa::kUnitWidth, ' ');
        return;
    }
    const vq9::StayValues& info = s.g.stay;
    const std::string_view diags = list_entries(info.diag_list, info.diag_count, kDiagWidth);
    const std::string dp = padded(field(diags, 0, kDiagWidth), kDiagWidth);
    const std::string dr = padded(field(diags, kDiagWidth, kDiagWidth), kDiagWidth);
    const std::string_view all_das = field(diags, 2 * kDiagWidth, std::string_view::npos);
    const std::size_t da_count = std::min(all_das.size() / kDiagWidth, rsa::kMaxDas);
    const std::string_view das = all_das.substr(0, da_count * kDiagWidth);

    const bool ccam = s.f.out.act_code_length == kCcamCodeLength;
    const std::size_t width = !ccam ? rsa::kCdamActWidth : s.f.engine == Engine::v9 ? kCcamZone9 : kCcamEntry89;
    const std::string_view acts = list_entries(info.act_list, info.act_count, width);
    const std::size_t act_count = std::min(acts.size() / width, rsa::kMaxActs);

    if (!diags.empty()) put(r, rsa::kDp, dp);
    if (diags.size() > kDiagWidth) put(r, rsa::kDr, dr);
    put_digits(r, rsa::kDaCount, static_cast<std::int64_t>(da_count));
    put_digits(r, rsa::kActCount, static_cast<std::int64_t>(act_count));
    for (std::size_t i = 0; i < s.rums(); ++i) append_unit_summary(r, s, i, dp, dr, das);
    r.append(das);
    append_acts(r, s, acts, act_count, width);
}

void put_fixed_part(std::string& r, const Stay& s) {
    const vq9::Grouping& g = s.g;
    const vq9::RecordLayout& rec = s.rec;
    const ReadGrouping& read = s.f.read;
    put(r, rsa::kFiness, field(s.first, rec.finess));
    const std::string_view own_version = s.f.engine == Engine::v9 ? "11" : "08";
    put(r, rsa::kFormat, field(s.first, rec.version.pos + 1, 2) == own_version ? "211" : "212");
    put_digits(r, rsa::kNumber, s.f.rsa_number);
    put(r, rsa::kReadForm, read.form);
    put(r, rsa::kGeneratorVersion, texts::kVersion);
    put(r, rsa::kReadClassif, read.classif);
    put(r, rsa::kReadCmd, read.cmd);
    put(r, rsa::kReadGhm, read.ghm);
    put(r, rsa::kReadRc, read.rc);
    if (g.result.classif_version_set) put(r, rsa::kClassif, text_of(g.result.classif_version));
    put(r, rsa::kCmd, s.cmd);
    put(r, rsa::kGhm, s.ghm);
    put(r, rsa::kRc, s.rc);
    put_digits(r, rsa::kRumCount, static_cast<std::int64_t>(s.rums()));
    put_ages(r, g.stay);
    put(r, rsa::kSex, field(s.first, rec.sex));
    put(r, rsa::kEntryMode, field(s.first, rec.entry_mode));
    put(r, rsa::kProvenance, field(s.first, rec.provenance));
    const std::string_view exit_date = field(s.last, rec.exit_date);
    put(r, rsa::kExitMonth, field(exit_date, 2, 2));
    put(r, rsa::kExitYear, field(exit_date, 4, 4));
    put(r, rsa::kExitMode, field(s.last, rec.exit_mode));
    put(r, rsa::kDestination, field(s.last, rec.destination));
    r[rsa::kStayMark.pos] = stay_mark(g.ghs);
    put(r, rsa::kGeoCode, private_geo_code(field(s.first, rec.postal_code), s.f.geo));
    put(r, rsa::kWeight, field(s.first, rec.weight));
    put_sessions_and_length(r, s);
    put_digits(r, rsa::kIgs, s.f.out.highest_igs);

    const std::string ghs = padded(s.cmd == "23" && s.ghm == "Z02Z" ? ghs_of_23z02z(s) : text_of(g.ghs.ghs), 4);
    put(r, rsa::kGhs, ghs);
    put_digits(r, rsa::kHighDays, g.ghs.high_days);
    put_digits(r, rsa::kShortStay, g.ghs.short_stay);
    put_digits(r, rsa::kDialysis, g.ghs.dialysis_acts);
    put_digits(r, rsa::kActCount1, g.ghs.act_count_1);
    put_digits(r, rsa::kActCount2, g.ghs.act_count_2);
    put_digits(r, rsa::kActCount3, g.ghs.act_count_3);
    put_digits(r, rsa::kActGroupType, g.ghs.act_group_type);
    if (s.f.engine == Engine::v9) put_supplement_days9(r, s);
    else put_digits(r, rsa::kReaDays, g.ghs.rea_days);
    put(r, rsa::kIs7958, ghs == "7958" ? "1" : "2");
}

}  // namespace

std::string return_code_text(std::int32_t code) {
    std::string t(3, '0');
    const std::int32_t c = std::clamp(code, 0, 999);
    t[0] = static_cast<char>('0' + c / 100);
    t[1] = static_cast<char>('0' + c / 10 % 10);
    t[2] = static_cast<char>('0' + c % 10);
    return t;
}

std::string private_geo_code(std::string_view postal_code, const korval::GeoTable& geo) {
    if (!korval::geo_key(postal_code)) return "99999";
    const std::string_view head = postal_code.substr(0, 2);
    if (head == "96" || head == "99") return "99999";
    // The second configuration's rule of korval, once the codes above are out.
    return geo.code(postal_code, korval::Config::second);
}

std::string rsa_record(const StayFacts& facts) {
    const Stay s(facts);
    std::string r(rsa::kFixedWidth, ' ');
    put_fixed_part(r, s);
    put_diagnoses_and_acts(r, s);
    r += '\n';
    return r;
}

std::string keys_line(const StayFacts& facts) {
    const Stay s(facts);
    std::string number(10, '0');
    put_digits(number, Field{0, 10}, facts.rsa_number);
    std::string line;
    korval::append_sequence_line(line, number, field(s.first, s.rec.rss),
                                 static_cast<std::int32_t>(std::min<std::int64_t>(facts.first_record, INT32_MAX)));
    return line;
}

}  // namespace korvalp
