#include "private/rsa_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "common/dates.h"
#include "common/fixed_field.h"
#include "engine/rum_layout.h"
#include "generator/report.h"
#include "generator/rsa_parts.h"
#include "private/texts.h"

namespace korvalp {

namespace {

using common::Field;
using common::field;
using namespace korval::rsa_parts;

// Positions 1 to 70 are those every generator shares, 71 to 150 and the
// parts after them those of korval's record; what this generator fills its
// own way (0-based start, width).
namespace rsa {
using namespace korval::rsa_head;
using namespace korval::rsa_body;
// libvq89 stays: the intensive-care days, then blanks up to 131.
inline constexpr Field kReaDays{110, 3};
// libvq9 stays: S01, S01x, S01x + S02, S03, S04, S05, S06.
inline constexpr std::array<Field, 7> kSupplementDays{
    {{110, 3}, {113, 3}, {116, 3}, {119, 3}, {122, 3}, {125, 3}, {128, 3}}};
// A CCAM act of a libvq89 stay: three blanks, the code (8), eight blanks
// and the count (2).
inline constexpr Field kActCode89{3, 8};
inline constexpr Field kActCount89{19, 2};
}  // namespace rsa

using vq9::kDiagWidth;
inline constexpr std::size_t kCcamZone9 = vq9::kText011.act_zone;  // act_list entries of libvq9 CCAM stays
inline constexpr std::size_t kCcamEntry89 = vq9::kText008.act_zone;  // act_list entries of libvq89 CCAM stays
inline constexpr std::int32_t kCcamCodeLength = vq9::act_code_length(vq9::ActKind::ccam);

// Everything the writer reads about the stay, gathered once; Rec is the
// layout of the engine's internal records, so that their fields are read
// at fixed places.
template <const vq9::RecordLayout& Rec>
struct Stay {
    static constexpr const vq9::RecordLayout& rec = Rec;
    const StayFacts& f;
    const vq9::Grouping& g;
    FullRecord<Rec> first, last;  // internal records of the first and last RUM
    FixedText<2> cmd;
    FixedText<4> ghm;
    std::array<char, 3> rc_digits;

    explicit Stay(const StayFacts& facts)
        : f(facts),
          g(*facts.out.grouping),
          first(first_record(facts)),
          last(last_record(facts)),
          cmd(text_of(g.result.cmd)),
          ghm(text_of(g.result.ghm)),
          rc_digits(return_code_text(g.result.return_code)) {}
    std::size_t rums() const { return f.rums.size(); }
    std::string_view rc() const { return {rc_digits.data(), rc_digits.size()}; }
    std::string_view record(std::size_t i) const { return i < f.out.records.size() ? f.out.records[i] : std::string_view{}; }
    bool ccam() const { return f.out.act_code_length == kCcamCodeLength; }

private:
    static std::string_view first_record(const StayFacts& facts) {
        return facts.out.records.empty() ? std::string_view{} : facts.out.records.front();
    }
    // A libvq89 stay's last RUM is the last one after its units were merged.
    static std::string_view last_record(const StayFacts& facts) {
        const auto& records = facts.out.records;
        if (records.empty()) return {};
        std::int64_t last_index = static_cast<std::int64_t>(records.size()) - 1;
        if (facts.engine == Engine::v89)
            last_index = std::clamp<std::int64_t>(facts.out.grouping->result.rum_count - 1, 0, last_index);
        return records[static_cast<std::size_t>(last_index)];
    }
};

// Sessions and length of stay: a session GHM of CMD 24 (24Z..Z numbered below
// 9) whose first RUM gives no session shows one session; otherwise the length
// of stay shows only when the first RUM gives no session.
template <class S>
void put_sessions_and_length(std::string& r, const S& s) {
    const FixedText<2> sessions(s.first[s.rec.sessions]);
    put<rsa::kSessions>(r, sessions.view());
    if (two_chars_nonzero(sessions.view().data())) return;
    const bool session_ghm = s.cmd.view() == "24" && s.ghm[0] == 'Z' && s.ghm[3] == 'Z';
    if (session_ghm && common::leading_number(s.ghm.view().substr(1, 2)) < 9) {
        put<rsa::kSessions>(r, "01");
        return;
    }
    put_digits<rsa::kStayLength>(r, s.g.stay.stay_length);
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

// True when a DDMMYYYY date comes before 1 January 2006, both compared as
// YYYYMMDD texts.
bool before_2006(std::string_view ddmmyyyy) {
    const FixedText<8> d(ddmmyyyy);
    const std::string_view v = d.view();
    std::array<char, 8> sortable{};
    std::copy_n(v.data() + 4, 4, sortable.data());
    std::copy_n(v.data() + 2, 2, sortable.data() + 4);
    std::copy_n(v.data(), 2, sortable.data() + 6);
    return std::string_view(sortable.data(), sortable.size()) < std::string_view("20060101");
}

// Positions 111-131 of a libvq9 stay. A unit of type 01 counts in S01 when
// it ended before 2006 or qualified by its acts and IGS score, in S01x
// otherwise; no unit type is tested for being in force (no unit file).
template <class S>
void put_supplement_days9(std::string& r, const S& s) {
    DaySum s01, s01x, s02, s03, s04, s05, s06;
    bool any_fed = false;
    const bool cmd15 = s.cmd.view() == "15" && s.ghm.view() != "Z05A";
    const std::size_t n = std::min<std::size_t>(s.rums(), vq9::kMaxRums);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view record = s.record(i);
        const std::string_view t = field(record, s.rec.unit_type);
        // Units of a type other than 01 to 06 feed no sum.
        if (t.size() != 2 || t[0] != '0' || t[1] < '1' || t[1] > '6') continue;
        any_fed = true;
        const vq9::UnitEntry& u = s.g.ghs.units[i];
        const std::int64_t d = std::int64_t{u.unit_days} + (field(record, s.rec.exit_mode) == "9" ? 1 : 0);
        const bool q = u.igs_qualified != 0;
        switch (t[1]) {
            case '1':
                if (q || before_2006(field(record, s.rec.exit_date))) s01.add(d);
                else s01x.add(d);
                break;
            case '2': s02.add(d); break;
            case '3': s03.add(d); break;
            case '4':
                if (cmd15) s04.add(d);
                break;
            case '5':
                if (cmd15) s05.add(d);
                break;
            default:  // '6'
                if (s.cmd.view() != "15" && q && s.g.stay.age_years < 1) s01.add(d);
                if (cmd15) s06.add(d);
                break;
        }
    }
    if (!any_fed) {
        // Most stays: every sum is 0, the seven fields one run of zeros.
        static constexpr std::string_view kZeros = "000000000000000000000";
        static_assert(kZeros.size() == rsa::kSupplementDays.back().pos + rsa::kSupplementDays.back().len -
                                           rsa::kSupplementDays.front().pos);
        static_assert(rsa::kSupplementDays.back().pos + rsa::kSupplementDays.back().len <= rsa::kFixedWidth);
        std::memcpy(r.data() + rsa::kSupplementDays.front().pos, kZeros.data(), kZeros.size());
        return;
    }
    put_digits<rsa::kSupplementDays[0]>(r, s01.shown());
    put_digits<rsa::kSupplementDays[1]>(r, s01x.shown());
    put_digits<rsa::kSupplementDays[2]>(r, s01x.shown() + s02.shown());
    put_digits<rsa::kSupplementDays[3]>(r, s03.shown());
    put_digits<rsa::kSupplementDays[4]>(r, s04.shown());
    put_digits<rsa::kSupplementDays[5]>(r, s05.shown());
    put_digits<rsa::kSupplementDays[6]>(r, s06.shown());
}

// The GHS of a stay grouped in 23Z02Z: by the palliative-care mode for a
// libvq89 stay, by the unit types of its RUMs for a libvq9 stay.
template <class S>
std::string_view ghs_of_23z02z(const S& s) {
    if (s.f.engine == Engine::v89) {
        static constexpr std::array<std::string_view, 3> kBySpMode{"7956", "7957", "7958"};
        return kBySpMode[static_cast<std::size_t>(std::clamp(s.f.sp_mode, 0, 2))];
    }
    for (std::size_t i = 0; i < s.rums(); ++i)
        if (field(s.record(i), s.rec.unit_type) == "08") return "7957";
    for (const korval::StayRum& rum : s.f.rums)
        if (field(rum.text, vq9::kText011.second_type) == "08") return "7958";
    return "7956";
}

// A diagnosis zone of eight characters shortened to six: a "+" in the sixth
// place, and every "+" just before it, become blanks.
FixedText<kDiagWidth> shortened(std::string_view zone) {
    std::array<char, kDiagWidth> d{};
    const FixedText<kDiagWidth> six(zone);
    std::copy_n(six.view().data(), kDiagWidth, d.data());
    if (d[kDiagWidth - 1] == '+')
        for (std::size_t i = kDiagWidth; i > 0 && d[i - 1] == '+'; --i) d[i - 1] = ' ';
    return FixedText<kDiagWidth>(std::string_view(d.data(), d.size()));
}

// The day number of a DDMMYYYY date that is valid, each date split once;
// nothing for one that is not.
std::optional<std::int64_t> valid_day_number(std::string_view ddmmyyyy) {
    const common::Date d = common::split_date(ddmmyyyy);
    if (!common::is_valid_date(d)) return std::nullopt;
    return common::day_number(d);
}

// The RUM's length in days from the dates of its text (libvq89 stays);
// three blanks when a date is not valid or the dates are reversed.
void put_rum_days89(std::string& r, std::size_t base, std::string_view text) {
    const std::optional<std::int64_t> entry = valid_day_number(field(text, vq9::kText008.entry_date));
    if (!entry) return;
    const std::optional<std::int64_t> exit = valid_day_number(field(text, vq9::kText008.exit_date));
    if (!exit) return;
    const std::int64_t days = *exit - *entry;
    if (days >= 0) put_digits<rsa::kUnitDays>(r, base, days);
}

// The unit summary of RUM i, at `base` of the record (blanks); characters
// 7-8 stay blank, the private sector having no unit file.
template <class S>
void put_unit_summary(std::string& r, std::size_t base, const S& s, std::size_t i, std::string_view dp,
                      std::string_view dr, std::string_view das) {
    if (s.f.engine == Engine::v89) {
        // A libvq89 record may stand for several merged RUMs: the RUM's own
        // text says its dates and diagnosis.
        const std::string_view text = s.f.rums[i].text;
        put_rum_days89(r, base, text);
        put_diagnosis_role(r, base, shortened(field(text, vq9::kText008.dp)).view(), dp, dr, das);
        return;
    }
    if (i >= vq9::kMaxRums) return;
    const vq9::UnitEntry& unit = s.g.ghs.units[i];
    put<rsa::kUnitType>(r, base, text_of(unit.unit_type));
    put_digits<rsa::kUnitDays>(r, base, unit.unit_days);
    put<rsa::kUnitIgs>(r, base, unit.igs_qualified != 0 ? "1" : "2");
    put_diagnosis_role(r, base, FixedText<kDiagWidth>(field(s.record(i), s.rec.dp)).view(), dp, dr, das);
}

// The delay of a CCAM act in days since the first RUM's entry (its day
// number, nothing when that date is not valid): three digits up to 999,
// blanks for a date that is not valid or lies before the entry.
void put_act_delay(std::string& r, std::size_t base, std::string_view act_date, std::optional<std::int64_t> entry) {
    if (!entry) return;
    const std::optional<std::int64_t> act = valid_day_number(act_date);
    if (!act) return;
    const std::int64_t delay = *act - *entry;
    if (delay >= 0) put_digits<rsa::kActDelay>(r, base, delay);
}

// The stay's acts from `start` of the record (blanks).
template <class S>
void put_acts(std::string& r, std::size_t start, const S& s, std::string_view acts, std::size_t count,
              std::size_t width) {
    if (!s.ccam()) {
        const std::size_t n = count * rsa::kCdamActWidth;
        if (n > 0) std::memcpy(r.data() + start, acts.data(), n);
        return;
    }
    // The entry date of the stay, read once for all its acts (libvq9 stays).
    const std::optional<std::int64_t> entry_day =
        s.f.engine == Engine::v9 && count > 0 ? valid_day_number(s.first[s.rec.entry_date]) : std::nullopt;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string_view entry = acts.substr(k * width, width);
        const std::size_t base = start + k * rsa::kCcamActWidth;
        if (s.f.engine == Engine::v89) {
            put<rsa::kActCode89>(r, base, field(entry, 0, 8));
            put<rsa::kActCount89>(r, base, field(entry, 8, 2));
        } else {
            put_act_delay(r, base, field(entry, 0, 8), entry_day);
            put<rsa::kActRest>(r, base, field(entry, 8, 18));
        }
    }
}

// What follows the unit summaries: the diagnoses and acts the record
// shows, read from the stay values once, so that the record's whole length
// is known before anything is written into it. Stays of CMD 90 other than
// 90H02Z and 90H03Z carry no diagnosis, no act and blank unit summaries.
struct VariablePart {
    bool blank = false;  // such a CMD 90 stay
    std::string_view diags;
    FixedText<kDiagWidth> dp{std::string_view{}};
    FixedText<kDiagWidth> dr{std::string_view{}};
    std::string_view das;
    std::string_view acts;
    std::size_t act_count = 0;
    std::size_t width = 0;      // of an act in the stay values
    std::size_t act_chars = 0;  // of the acts in the record
};

template <class S>
VariablePart variable_part(const S& s) {
    VariablePart v;
    if (s.cmd.view() == "90" && s.ghm.view() != "H02Z" && s.ghm.view() != "H03Z") {
        v.blank = true;
        return v;
    }
    const vq9::StayValues& info = s.g.stay;
    v.diags = list_entries(info.diag_list, info.diag_count, kDiagWidth);
    v.dp = FixedText<kDiagWidth>(field(v.diags, 0, kDiagWidth));
    v.dr = FixedText<kDiagWidth>(field(v.diags, kDiagWidth, kDiagWidth));
    const std::string_view all_das = field(v.diags, 2 * kDiagWidth, std::string_view::npos);
    v.das = all_das.substr(0, std::min(all_das.size() / kDiagWidth, rsa::kMaxDas) * kDiagWidth);
    v.width = !s.ccam() ? rsa::kCdamActWidth : s.f.engine == Engine::v9 ? kCcamZone9 : kCcamEntry89;
    v.acts = list_entries(info.act_list, info.act_count, v.width);
    v.act_count = std::min(v.acts.size() / v.width, rsa::kMaxActs);
    v.act_chars = v.act_count * (s.ccam() ? rsa::kCcamActWidth : rsa::kCdamActWidth);
    return v;
}

// Positions 133-150 and the parts after the fixed part, into a record
// sized for them (blanks).
template <class S>
void put_diagnoses_and_acts(std::string& r, const S& s, const VariablePart& v) {
    if (v.blank) {
        put<rsa::kDaCount>(r, "00");
        put<rsa::kActCount>(r, "0000");
        return;
    }
    if (!v.diags.empty()) put<rsa::kDp>(r, v.dp.view());
    if (v.diags.size() > kDiagWidth) put<rsa::kDr>(r, v.dr.view());
    put_digits<rsa::kDaCount>(r, static_cast<std::int64_t>(v.das.size() / kDiagWidth));
    put_digits<rsa::kActCount>(r, static_cast<std::int64_t>(v.act_count));
    const std::size_t das_at = rsa::kFixedWidth + s.rums() * rsa::kUnitWidth;
    for (std::size_t i = 0; i < s.rums(); ++i)
        put_unit_summary(r, rsa::kFixedWidth + i * rsa::kUnitWidth, s, i, v.dp.view(), v.dr.view(), v.das);
    if (!v.das.empty()) std::memcpy(r.data() + das_at, v.das.data(), v.das.size());
    put_acts(r, das_at + v.das.size(), s, v.acts, v.act_count, v.width);
}

template <class S>
void put_fixed_part(std::string& r, const S& s, const ReadGrouping& read, std::int64_t rsa_number) {
    const vq9::Grouping& g = s.g;
    put<rsa::kFiness>(r, s.first[s.rec.finess]);
    // "211" for a first RUM of the engine's CCAM format ("011", "008").
    const std::string_view ccam_version = s.f.engine == Engine::v9 ? "11" : "08";
    put<rsa::kFormat>(r, s.first[s.rec.version].substr(1, 2) == ccam_version ? "211" : "212");
    put_digits<rsa::kNumber>(r, rsa_number);
    put<rsa::kReadForm>(r, read.form());
    put<rsa::kGeneratorVersion>(r, texts::kVersion);
    put<rsa::kReadClassif>(r, read.classif());
    put<rsa::kReadCmd>(r, read.cmd());
    put<rsa::kReadGhm>(r, read.ghm());
    put<rsa::kReadRc>(r, read.rc());
    if (g.result.classif_version_set) put<rsa::kClassif>(r, text_of(g.result.classif_version));
    put<rsa::kCmd>(r, s.cmd.view());
    put<rsa::kGhm>(r, s.ghm.view());
    put<rsa::kRc>(r, s.rc());
    put_digits<rsa::kRumCount>(r, static_cast<std::int64_t>(s.rums()));
    put_ages(r, g.stay);
    put_modes(r, s.first.view(), s.last.view(), s.rec);
    r[rsa::kStayMark.pos] = stay_mark(g.ghs);
    put<rsa::kGeoCode>(r, private_geo_code(s.first[s.rec.postal_code], s.f.geo));
    put<rsa::kWeight>(r, s.first[s.rec.weight]);
    put_sessions_and_length(r, s);
    put_digits<rsa::kIgs>(r, s.f.out.highest_igs);

    const bool is_23z02z = s.cmd.view() == "23" && s.ghm.view() == "Z02Z";
    const FixedText<rsa::kGhs.len> ghs(is_23z02z ? ghs_of_23z02z(s) : text_of(g.ghs.ghs));
    put<rsa::kGhs>(r, ghs.view());
    put_ghs_counts(r, g.ghs);
    if (s.f.engine == Engine::v9) put_supplement_days9(r, s);
    else put_digits<rsa::kReaDays>(r, g.ghs.rea_days);
    put<rsa::kIs7958>(r, ghs.view() == "7958" ? "1" : "2");
}

// A line of the differences block, its pattern read once: the texts
// between its conversions ("%s", "%W.Ws", "%0W.Ws"), and the width and the
// precision of each, as the report's format_text takes them. A block is
// written for every stay whose grouping read differs, many in a file.
struct BlockLine {
    struct Conversion {
        std::string_view before;  // the pattern's text before it
        std::int64_t width = -1;
        std::int64_t precision = -1;
    };
    static constexpr std::size_t kMostConversions = 4;
    std::array<Conversion, kMostConversions> conversions{};
    std::size_t count = 0;
    std::string_view after;  // the pattern's text after the last one

    static constexpr BlockLine of(std::string_view pattern) {
        BlockLine line;
        while (true) {
            const std::size_t percent = pattern.find('%');
            if (percent == std::string_view::npos || line.count == kMostConversions) {
                line.after = pattern;
                return line;
            }
            Conversion& c = line.conversions[line.count++];
            c.before = pattern.substr(0, percent);
            std::size_t i = percent + 1;
            while (i < pattern.size() && pattern[i] == '0') ++i;  // no effect on a text
            const auto number = [&pattern, &i]() -> std::int64_t {
                if (i >= pattern.size() || pattern[i] < '0' || pattern[i] > '9') return -1;
                std::int64_t n = 0;
                for (; i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9'; ++i) n = n * 10 + (pattern[i] - '0');
                return n;
            };
            c.width = number();
            if (i < pattern.size() && pattern[i] == '.') {
                ++i;
                c.precision = std::max<std::int64_t>(number(), 0);
            }
            ++i;  // the conversion letter: every conversion of the block is a text
            pattern.remove_prefix(std::min(i, pattern.size()));
        }
    }

    // Appends the line with `texts` in place of its conversions: each cut
    // to its precision, blanks put before it up to its width.
    void append(std::string& out, std::initializer_list<std::string_view> texts) const {
        const std::string_view* next = texts.begin();
        for (std::size_t k = 0; k < count; ++k) {
            const Conversion& c = conversions[k];
            out.append(c.before);
            if (next == texts.end()) continue;
            std::string_view text = *next++;
            if (c.precision >= 0) text = text.substr(0, static_cast<std::size_t>(c.precision));
            if (c.width > static_cast<std::int64_t>(text.size())) out.append(static_cast<std::size_t>(c.width) - text.size(), ' ');
            out.append(text);
        }
        out.append(after);
    }
};
inline constexpr BlockLine kBlockRss = BlockLine::of(texts::kBlockRss);
inline constexpr BlockLine kBlockRead = BlockLine::of(texts::kBlockRead);
inline constexpr BlockLine kBlockComputed = BlockLine::of(texts::kBlockComputed);
static_assert(kBlockRss.count == 1 && kBlockRead.count == 3 && kBlockComputed.count == 4);

// The differences block of a stay whose grouping read differs: the rule,
// the RSS number, the grouping read and the one computed.
template <class S>
void append_differences_block(std::string& out, std::string_view rss, const ReadGrouping& read, const S& s) {
    out.append(texts::kBlockRule);
    kBlockRss.append(out, {rss});
    kBlockRead.append(out, {read.cmd(), read.ghm(), read.rc()});
    kBlockComputed.append(out, {texts::kTimbeVersion, s.cmd.view(), s.ghm.view(), s.rc()});
}

}  // namespace

korval::GeoCode private_geo_code(std::string_view postal_code, const korval::GeoTable& geo) {
    // An open table gives "99999" for a code of no known form and one of
    // "96" or "99" in korval's second configuration, as here.
    if (geo.is_open()) return geo.code(postal_code, korval::Config::second);
    static constexpr korval::GeoCode kUnknown{{'9', '9', '9', '9', '9'}};
    if (!korval::geo_key(postal_code)) return kUnknown;
    const std::string_view head = postal_code.substr(0, 2);
    if (head == "96" || head == "99") return kUnknown;
    // Past those two rules the private sector's code is that of korval's
    // second configuration: no special value, the fallback without a table.
    return geo.code(postal_code, korval::Config::second);
}

void renumber_stay(StayLines& lines, std::int32_t rsa_number) {
    put_digits<rsa::kNumber>(lines.rsa, rsa_number);
    // The keys line starts with the number as the record holds it.
    const std::string_view number = field(lines.rsa, rsa::kNumber);
    if (lines.keys.size() >= number.size()) std::memcpy(lines.keys.data(), number.data(), number.size());
}

namespace {

template <const vq9::RecordLayout& Rec>
void write_stay_of(const StayFacts& facts, korval::Counters& counters, StayLines& out) {
    const Stay<Rec> s(facts);
    common::add_capped_to(counters.rsa_written, 1);
    const std::int64_t rsa_number = counters.rsa_written;
    const ReadGrouping read(facts.rums, kCurrentReadWidths);
    const auto rum_count = static_cast<std::int64_t>(facts.rums.size());
    if (read.ghm_inconsistent()) {
        common::add_capped_to(counters.inconsistent_stays, 1);
        common::add_capped_to(counters.inconsistent_rums, rum_count);
    }

    // The record is sized once, to its whole length, every character a
    // blank; each part is then written at its place. The string keeps its
    // storage from one stay to the next.
    const VariablePart v = variable_part(s);
    const std::size_t length = rsa::kFixedWidth + s.rums() * rsa::kUnitWidth + v.das.size() + v.act_chars + 1;
    std::string& r = out.rsa;
    r.resize(length);
    std::memset(r.data(), ' ', length - 1);
    r[length - 1] = '\n';
    put_fixed_part(r, s, read, rsa_number);
    put_diagnoses_and_acts(r, s, v);

    const std::string_view rss = s.first[s.rec.rss];
    out.differences.clear();
    korval::put_sequence_line(out.keys, field(r, rsa::kNumber), rss,
                              static_cast<std::int32_t>(std::clamp<std::int64_t>(facts.first_record, 0, INT32_MAX)));
    // The counts are those of every generator; the block is this generator's.
    if (compare_groupings(r, s.cmd.view(), rum_count, counters))
        append_differences_block(out.differences, rss, read, s);
}

}  // namespace

void write_stay(const StayFacts& facts, korval::Counters& counters, StayLines& out) {
    if (facts.engine == Engine::v9) write_stay_of<vq9::kRecord9>(facts, counters, out);
    else write_stay_of<vq9::kRecord89>(facts, counters, out);
}

}  // namespace korvalp
