#include "generator79/rsa79.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/fixed_field.h"
#include "engine/rum_layout.h"
#include "generator/report.h"
#include "generator/rsa_parts.h"
#include "generator/side_files.h"
#include "generator/texts.h"
#include "generator79/records79.h"
#include "generator79/texts79.h"

namespace korvalquenta79 {

namespace {

using common::Field;
using common::field;
using korval::StayInputs;
using namespace korval::rsa_parts;

// The internal records of the version 8.9 engine (rumin).
constexpr const vq9::RecordLayout& rec = vq9::kRecord89;

// Fields of the record (0-based start, width): 1 to 70 as every generator's.
namespace rsa {
using namespace korval::rsa_head;
// The read grouping of a "107"/"108" stay: GHM number at 33-35, return code
// at 36-37, blanks at 38-39.
inline constexpr Field kReadGhmNumber{32, 3};
inline constexpr Field kReadShortRc{35, 2};
inline constexpr Field kStayLength{70, 3};
inline constexpr Field kGeoCode{73, 5};
inline constexpr Field kWeight{78, 4};
inline constexpr Field kSessions{82, 2};
inline constexpr Field kIgs{84, 3};
inline constexpr Field kGhs{87, 4};
inline constexpr Field kReaDays{91, 3};
inline constexpr Field kHighDays{94, 3};
inline constexpr Field kShortStay{97, 1};
inline constexpr Field kDialysis{98, 2};
inline constexpr Field kActCount1{100, 2};
inline constexpr Field kActCount2{102, 2};
inline constexpr Field kActCount3{104, 2};
inline constexpr Field kActGroupType{106, 1};
inline constexpr Field kDp{107, 6};
inline constexpr Field kDr{113, 6};
inline constexpr Field kDaCount{119, 2};
inline constexpr Field kActCount{121, 2};
inline constexpr std::size_t kFixedWidth = 123;
static_assert(kActCount.pos + kActCount.len == kFixedWidth);
// A count above 99 is written 99 with the first 99 codes: a reader takes
// exactly as many codes as the field says.
inline constexpr std::size_t kMaxCodes = 99;
}  // namespace rsa

// The read grouping of a "107"/"108" record, re-laid out at reading: the GHM
// number at 5-7, the return code at 13-14.
constexpr ReadWidths kShortReadWidths{{4, 3}, {12, 2}, "ZZZ", "ZZ"};

using vq9::kDiagWidth;

// The return code as positions 48-50 show it: "0" and the engine's
// two-character code, its "%02d" text cut to two characters (a leaf's
// three-digit code shows its first two digits, as in the engine's record).
std::array<char, 3> return_code_79(std::int32_t code) {
    const std::int32_t c = std::clamp(code, 0, 999);
    const std::array<char, 3> three = return_code_text(c);
    if (c < 100) return three;  // "0" and the two digits
    return {'0', three[0], three[1]};
}

// An internal record, its fields read at their fixed places when it has
// its full width (every record of the engine), cut where it ends otherwise.
class RecordFields {
public:
    explicit RecordFields(std::string_view record) : view_(record), whole_(record.size() >= rec.width) {}
    // Field F of the record layout.
    template <auto F>
    std::string_view at() const {
        static_assert(F.pos + F.len <= rec.width);
        return whole_ ? std::string_view(view_.data() + F.pos, F.len) : field(view_, F);
    }
    std::string_view view() const { return view_; }

private:
    std::string_view view_;
    bool whole_;
};

// What the writer reads about the stay.
struct Stay {
    explicit Stay(const StayInputs& in)
        : first(in.records.empty() ? std::string_view{} : in.records.front()),
          last(in.records.empty() ? std::string_view{} : in.records.back()),
          cmd(text_of(in.grouping.result.cmd)),
          ghm(text_of(in.grouping.result.ghm)),
          rc_digits(return_code_79(in.grouping.result.return_code)),
          rc(rc_digits.data(), rc_digits.size()) {}
    RecordFields first, last;  // internal records of the first and the last (merged) RUM
    std::string_view cmd, ghm;
    std::array<char, 3> rc_digits;  // two digits preceded by "0"
    std::string_view rc;
};

// Sessions: a session GHM of CMD 24 (24Z..Z numbered below 9) whose first
// RUM gives no session shows one session.
void put_sessions(char* r, const Stay& s) {
    const std::string_view sessions = s.first.at<rec.sessions>();
    const bool session_ghm = s.cmd == "24" && s.ghm.size() == 4 && s.ghm[0] == 'Z' && s.ghm[3] == 'Z';
    if (session_ghm && common::leading_number(s.ghm.substr(1, 2)) < 9 && common::leading_number(sessions) == 0)
        put<rsa::kSessions>(r, "01");
    else
        put<rsa::kSessions>(r, sessions);
}

void put_fixed_part(char* r, const StayInputs& in, const Stay& s, const ReadGrouping& read, bool short_form) {
    const vq9::GhsOutcome& ghs = in.grouping.ghs;
    const vq9::StayValues& info = in.grouping.stay;
    put<rsa::kFiness>(r, s.first.at<rec.finess>());
    put<rsa::kFormat>(r, s.first.at<rec.version>() == vq9::kText008.code ? "210" : "209");
    put<rsa::kNumber>(r, korval::texts::kHiddenNumber);
    put<rsa::kReadForm>(r, read.form());
    put<rsa::kGeneratorVersion>(r, texts::kVersion79);
    put<rsa::kReadClassif>(r, read.classif());
    put<rsa::kReadCmd>(r, read.cmd());
    if (short_form) {
        put<rsa::kReadGhmNumber>(r, read.ghm());
        put<rsa::kReadShortRc>(r, read.rc());
    } else {
        put<rsa::kReadGhm>(r, read.ghm());
        put<rsa::kReadRc>(r, read.rc());
    }
    if (in.grouping.result.classif_version_set) put<rsa::kClassif>(r, text_of(in.grouping.result.classif_version));
    put<rsa::kCmd>(r, s.cmd);
    put<rsa::kGhm>(r, s.ghm);
    put<rsa::kRc>(r, s.rc);
    put_digits<rsa::kRumCount>(r, static_cast<std::int64_t>(in.rums.size()));
    put_ages(r, info);
    put_modes(r, s.first.view(), s.last.view(), rec);
    r[rsa::kStayMark.pos] = stay_mark(ghs);
    put_digits<rsa::kStayLength>(r, info.stay_length);
    put<rsa::kGeoCode>(r, in.geo.code(s.first.at<rec.postal_code>(), korval::Config::current));
    put<rsa::kWeight>(r, s.first.at<rec.weight>());
    put_sessions(r, s);
    put_digits<rsa::kIgs>(r, in.igs);
    put<rsa::kGhs>(r, text_of(ghs.ghs));
    put_digits<rsa::kReaDays>(r, ghs.rea_days);
    put_digits<rsa::kHighDays>(r, ghs.high_days);
    put_digits<rsa::kShortStay>(r, ghs.short_stay);
    put_digits<rsa::kDialysis>(r, ghs.dialysis_acts);
    put_digits<rsa::kActCount1>(r, ghs.act_count_1);
    put_digits<rsa::kActCount2>(r, ghs.act_count_2);
    put_digits<rsa::kActCount3>(r, ghs.act_count_3);
    put_digits<rsa::kActGroupType>(r, ghs.act_group_type);
}

// The diagnoses and acts that follow the fixed part: none for a stay of CMD
// 90 other than 90H02Z and 90H03Z.
struct Codes {
    bool shown = false;
    std::string_view diags;    // DP, DR and DAs of the stay's list
    std::string_view das;      // the DAs written, at most 99
    std::string_view acts;     // the acts written, at most 99, each code and count
    std::size_t act_count = 0;
};

Codes codes_of(const StayInputs& in, const Stay& s) {
    Codes c;
    if (s.cmd == "90" && s.ghm != "H02Z" && s.ghm != "H03Z") return c;
    c.shown = true;
    const vq9::StayValues& info = in.grouping.stay;
    c.diags = list_entries(info.diag_list, info.diag_count, kDiagWidth);
    const std::string_view all_das = field(c.diags, 2 * kDiagWidth, std::string_view::npos);
    c.das = all_das.substr(0, std::min(all_das.size() / kDiagWidth, rsa::kMaxCodes) * kDiagWidth);

    // Each act of the list: its code of lgacte characters and its count.
    const std::size_t act_width =
        static_cast<std::size_t>(std::clamp(in.lgacte, 0, 64)) + vq9::kActCountWidth;
    const std::string_view acts = list_entries(info.act_list, info.act_count, act_width);
    c.act_count = std::min(acts.size() / act_width, rsa::kMaxCodes);
    c.acts = acts.substr(0, c.act_count * act_width);
    return c;
}

// Positions 108-123, the diagnoses and acts after them and the line end,
// into a record sized for them.
void put_diagnoses_and_acts(char* r, const Codes& c) {
    if (!c.shown) {
        put<rsa::kDaCount>(r, "00");
        put<rsa::kActCount>(r, "00");
        r[rsa::kFixedWidth] = '\n';
        return;
    }
    if (!c.diags.empty()) put<rsa::kDp>(r, field(c.diags, 0, kDiagWidth));
    if (c.diags.size() > kDiagWidth) put<rsa::kDr>(r, field(c.diags, kDiagWidth, kDiagWidth));
    put_digits<rsa::kDaCount>(r, static_cast<std::int64_t>(c.das.size() / kDiagWidth));
    put_digits<rsa::kActCount>(r, static_cast<std::int64_t>(c.act_count));
    char* const out = r + rsa::kFixedWidth;
    std::copy_n(c.das.data(), c.das.size(), out);  // no memcpy: an empty list may have no storage
    std::copy_n(c.acts.data(), c.acts.size(), out + c.das.size());
    out[c.das.size() + c.acts.size()] = '\n';
}

// A stay read in a grouping of the earlier classification cannot be compared:
// when a grouping was read, the differences file says so. The three texts
// are put together by hand, one stay in two of a file of such stays taking
// this path.
void cannot_compare(std::string& lines, const std::string& r, std::string_view rss) {
    if (common::is_blank(field(r, rsa::kReadAll))) return;
    // "N° de RSS : %7.7s : \n": the number cut to 7 characters, blanks before it.
    constexpr std::size_t kRssWidth = 7;
    constexpr std::size_t kStart = texts::kCannotCompareRule.size() + texts::kCannotCompareRssStart.size();
    constexpr std::size_t kEnd = kStart + kRssWidth + texts::kCannotCompareRssEnd.size();
    constexpr std::size_t kTotal = kEnd + texts::kCannotCompare.size();
    // The three texts with the number's field blank, made once.
    static constexpr std::array<char, kTotal> kTemplate = [] {
        std::array<char, kTotal> t{};
        auto at = t.begin();
        for (const std::string_view part : {texts::kCannotCompareRule, texts::kCannotCompareRssStart,
                                            std::string_view("       "), texts::kCannotCompareRssEnd,
                                            texts::kCannotCompare})
            at = std::copy(part.begin(), part.end(), at);
        return t;
    }();
    static_assert(std::string_view("       ").size() == kRssWidth);
    const std::string_view number = rss.substr(0, std::min(rss.size(), kRssWidth));
    const std::size_t at = lines.size();
    lines.append(kTemplate.data(), kTotal);
    std::copy_n(number.data(), number.size(), lines.data() + at + kStart + (kRssWidth - number.size()));
}

}  // namespace

void write_stay(const StayInputs& in, korval::Counters& counters, korval::StayLines& out) {
    const Stay s(in);
    common::add_capped_to(counters.rsa_written, 1);

    const std::string_view first_form =
        in.rums.empty() ? std::string_view{} : field(in.rums.front().read_grouping, Field{9, 3});
    const bool short_form = is_short_prefix_form(first_form);
    const ReadGrouping read(in.rums, short_form ? kShortReadWidths : kCurrentReadWidths);
    const auto rum_count = static_cast<std::int64_t>(in.rums.size());
    if (read.ghm_inconsistent()) {
        common::add_capped_to(counters.inconsistent_stays, 1);
        common::add_capped_to(counters.inconsistent_rums, rum_count);
    }

    // The record sized once for its codes and line end, blank, then filled.
    const Codes codes = codes_of(in, s);
    std::string& r = out.rsa;
    r.assign(rsa::kFixedWidth + codes.das.size() + codes.acts.size() + 1, ' ');
    put_fixed_part(r.data(), in, s, read, short_form);
    put_diagnoses_and_acts(r.data(), codes);

    std::array<char, rsa::kNumber.len> number_digits;
    korval::write_digits<rsa::kNumber.len>(
        number_digits.data(), static_cast<std::uint64_t>(std::clamp<std::int64_t>(counters.rsa_written, 0, 9999999999)));
    const std::string_view number(number_digits.data(), number_digits.size());
    const std::string_view rss = s.first.at<rec.rss>();
    korval::put_sequence_line(out.sequence, number, rss, in.first_record);
    out.differences.clear();
    if (short_form) cannot_compare(out.differences, r, rss);
    else if (compare_groupings(r, s.cmd, rum_count, counters))
        append_differences(out.differences, r, rss, s.cmd, s.ghm, s.rc);
}

}  // namespace korvalquenta79
