// The pieces of an RSA record that every generator's writer shares: positions
// 1 to 70 (the RSA and grouping fields, ages, modes and the stay mark), the
// fixed-width writing of texts and numbers, the lists of the stay values, the
// grouping read from the stay's records and its comparison with the new one.
// Each writer adds the rest of its own record.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/fixed_field.h"
#include "engine/result.h"
#include "engine/rum_layout.h"
#include "generator/digits.h"
#include "generator/run_types.h"

namespace korval {

// Fields of positions 1 to 70 of an RSA record (0-based start, width).
namespace rsa_head {
using common::Field;
inline constexpr Field kFiness{0, 9};
inline constexpr Field kFormat{9, 3};
inline constexpr Field kNumber{12, 10};
inline constexpr Field kReadForm{22, 3};
inline constexpr Field kGeneratorVersion{25, 3};
inline constexpr Field kReadClassif{28, 2};
inline constexpr Field kReadCmd{30, 2};
inline constexpr Field kReadGhm{32, 4};
inline constexpr Field kReadRc{36, 3};
inline constexpr Field kReadAll{30, 9};  // read category, GHM characters and return code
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
}  // namespace rsa_head

// Fields of positions 71 to 150, of the unit summaries and of the acts, as
// korval and the private-sector generator lay them out; positions 111 to 131
// and characters 7-8 of a unit summary each fills in its own way.
namespace rsa_body {
using common::Field;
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
inline constexpr Field kIs7958{131, 1};
inline constexpr Field kDp{132, 6};
inline constexpr Field kDr{138, 6};
inline constexpr Field kDaCount{144, 2};
inline constexpr Field kActCount{146, 4};
inline constexpr std::size_t kFixedWidth = 150;
static_assert(kActCount.pos + kActCount.len == kFixedWidth);

// Within a unit summary.
inline constexpr std::size_t kUnitWidth = 10;
inline constexpr Field kUnitType{0, 2};
inline constexpr Field kUnitDays{2, 3};
inline constexpr Field kUnitIgs{5, 1};
inline constexpr Field kUnitRole{8, 2};
static_assert(kUnitRole.pos + kUnitRole.len == kUnitWidth);

// Within an act: a CCAM act of 21 characters (a delay and characters 9-26
// of its zone in a version-9 stay), a CdAM act of its six characters.
inline constexpr std::size_t kCcamActWidth = 21;
inline constexpr Field kActDelay{0, 3};
inline constexpr Field kActRest{3, 18};
static_assert(kActRest.pos + kActRest.len == kCcamActWidth);
inline constexpr std::size_t kCdamActWidth = 6;

inline constexpr std::size_t kMaxDas = 99;
inline constexpr std::size_t kMaxActs = 9999;  // what the four-digit count can tell
}  // namespace rsa_body

namespace rsa_parts {

using common::Field;

// A text cut to N characters and padded with blanks to them, held in place
// so that building a record makes no string of its own.
template <std::size_t N>
class FixedText {
public:
    explicit FixedText(std::string_view text) {
        if (text.size() >= N) {
            std::memcpy(chars_.data(), text.data(), N);
            return;
        }
        chars_.fill(' ');
        std::copy_n(text.data(), text.size(), chars_.begin());
    }
    std::string_view view() const { return {chars_.data(), N}; }
    char operator[](std::size_t i) const { return chars_[i]; }

private:
    std::array<char, N> chars_;
};

// An internal record of the engine, of layout Rec, seen at its full width:
// the engine's records are, and a shorter one is read through a copy padded
// with blanks. A blank-padded field gives the record what the missing
// characters gave before (blanks, an invalid date or code, no digits), and
// the writer reads every field at its fixed place without measuring the
// record each time.
template <const vq9::RecordLayout& Rec>
class FullRecord {
public:
    explicit FullRecord(std::string_view record) {
        if (record.size() >= Rec.width) {
            text_ = record.data();
            return;
        }
        padded_.fill(' ');
        std::copy_n(record.data(), record.size(), padded_.data());
        text_ = padded_.data();
    }
    FullRecord(const FullRecord&) = delete;
    FullRecord& operator=(const FullRecord&) = delete;

    template <std::size_t W>
    std::string_view operator[](common::SizedField<W> f) const { return {text_ + f.pos, W}; }
    std::string_view view() const { return {text_, Rec.width}; }

private:
    const char* text_ = nullptr;
    std::array<char, Rec.width> padded_;
};

// The text of a fixed-width field of the engine's result, up to its first
// NUL: a field the engine left unwritten reads as the empty text. A field of
// up to eight characters is looked at as one word, the bytes beyond it set
// to non-zero, so that its first zero byte is found without a loop.
template <std::size_t N>
std::string_view text_of(const std::array<char, N>& a) {
    if constexpr (N <= 8 && std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101;
        constexpr std::uint64_t kHighs = kOnes * 0x80;
        std::uint64_t w = ~std::uint64_t{0};
        std::memcpy(&w, a.data(), N);
        // The lowest bit set marks the first zero byte: a borrow only moves
        // towards the bytes after it.
        const std::uint64_t zero_bytes = (w - kOnes) & ~w & kHighs;
        const auto n = zero_bytes == 0 ? N : static_cast<std::size_t>(std::countr_zero(zero_bytes) / 8);
        return {a.data(), n};
    } else {
        const void* const nul = std::memchr(a.data(), '\0', N);
        return {a.data(), nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - a.data()) : N};
    }
}

// The return code as the RSA writes it, "%03d".
inline std::array<char, 3> return_code_text(std::int32_t code) {
    std::array<char, 3> t;
    write_digits<3>(t.data(), static_cast<std::uint32_t>(std::clamp(code, 0, 999)));
    return t;
}

// Copies `text` into the record at `part` (the start of the part that field
// F belongs to), cut to the field's width; the rest of the field keeps what
// it held (blanks). The field is a template argument so that each copy is of
// a known width: a record takes some forty of them. The caller sizes the
// record before anything is written into it.
template <Field F>
void put(char* part, std::string_view text) {
    char* const start = part + F.pos;
    if (text.size() >= F.len)
        std::memcpy(start, text.data(), F.len);
    else
        std::copy_n(text.data(), text.size(), start);
}
template <Field F>
void put(std::string& record, std::size_t base, std::string_view text) {
    assert(base + F.pos + F.len <= record.size());  // positions are constants, not input
    put<F>(record.data() + base, text);
}
template <Field F>
void put(std::string& record, std::string_view text) {
    put<F>(record, 0, text);
}

// The largest value a field of n digits holds, for n up to kMaxDigits.
inline constexpr std::array<std::int64_t, kMaxDigits + 1> kLargestOfWidth = [] {
    std::array<std::int64_t, kMaxDigits + 1> largest{};
    std::int64_t power = 1;
    for (std::int64_t& l : largest) {
        l = power - 1;
        power *= 10;
    }
    return largest;
}();

// Writes `value` into `record` at field F of the part that starts at `base`
// with as many digits as the field is wide, zero-padded. A value too large
// for the field is written as the field's largest value (999 for three
// digits) rather than cut to its leading digits, which would turn 1234 days
// into 123; a negative value, which the engine never gives, is written as 0.
// (common::write_fixed keeps the leading digits instead, as the engine's
// records do; the RSA's counts read better capped.)
template <Field F>
void put_digits(char* part, std::int64_t value) {
    static_assert(F.len <= kMaxDigits);
    write_digits<F.len>(part + F.pos,
                        static_cast<std::uint64_t>(std::clamp<std::int64_t>(value, 0, kLargestOfWidth[F.len])));
}
template <Field F>
void put_digits(std::string& record, std::size_t base, std::int64_t value) {
    assert(base + F.pos + F.len <= record.size());
    put_digits<F>(record.data() + base, value);
}
template <Field F>
void put_digits(std::string& record, std::int64_t value) {
    put_digits<F>(record, 0, value);
}

// The entries of a list of `stay_info` (`count` entries of `width`
// characters, then a NUL). The NUL is looked for no further than the count
// says, so a count larger than the text cannot lead the reader past it.
// Inline, so that the width is a constant where it is called.
inline std::string_view list_entries(const char* list, std::int32_t count, std::size_t width) {
    if (list == nullptr || count <= 0) return {};
    const std::size_t want = static_cast<std::size_t>(count) * width;
    const void* const nul = std::memchr(list, '\0', want);
    const std::size_t n = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - list) : want;
    return {list, n - n % width};
}

// Whether a text of two characters reads as a number other than 0 (leading
// blanks skipped, digits up to the first other character), without the
// general number reading: a record's session count is tested every stay.
inline bool two_chars_nonzero(const char* t) {
    const char a = t[0];
    const char b = t[1];
    if (a == ' ') return b > '0' && b <= '9';
    if (a < '0' || a > '9') return false;
    return a != '0' || (b > '0' && b <= '9');
}

// Where the GHM part and the return code stand in a read grouping, and what
// the RSA shows for each when the stay's records disagree.
struct ReadWidths {
    Field ghm;
    Field rc;
    std::string_view ghm_disagrees;
    std::string_view rc_disagrees;
};
// The 15-character prefix of a grouped record: four GHM characters at 5-8,
// the return code at 13-15.
inline constexpr ReadWidths kCurrentReadWidths{{4, 4}, {12, 3}, "ZZZZ", "ZZZ"};

// The grouping read from the stay's records, as the RSA shows it: the first
// record's values, with "ZZ" and the disagreement texts where a later record
// disagrees.
class ReadGrouping {
public:
    // Inline always: one call per stay, which for a stay of one RUM is the
    // copy of its grouping.
    [[gnu::always_inline]] ReadGrouping(std::span<const StayRum> rums, const ReadWidths& widths)
        : first_(rums.empty() ? std::string_view{} : rums.front().read_grouping), widths_(&widths) {
        for (std::size_t i = 1; i < rums.size(); ++i) {
            const FixedText<kReadGroupingWidth> other(rums[i].read_grouping);
            cmd_differs_ |= common::field(other.view(), kCmd) != part(kCmd);
            ghm_inconsistent_ |= common::field(other.view(), widths.ghm) != part(widths.ghm);
            rc_differs_ |= common::field(other.view(), widths.rc) != part(widths.rc);
        }
    }
    std::string_view form() const { return part(kForm); }
    std::string_view classif() const { return part(kClassif); }
    std::string_view cmd() const { return cmd_differs_ ? "ZZ" : part(kCmd); }
    std::string_view ghm() const { return ghm_inconsistent_ ? widths_->ghm_disagrees : part(widths_->ghm); }
    std::string_view rc() const { return rc_differs_ ? widths_->rc_disagrees : part(widths_->rc); }
    bool ghm_inconsistent() const { return ghm_inconsistent_; }

private:
    // Within a read grouping (the 15-character prefix of a grouped record).
    static constexpr Field kClassif{0, 2};
    static constexpr Field kCmd{2, 2};
    static constexpr Field kForm{9, 3};

    std::string_view part(Field f) const { return common::field(first_.view(), f); }

    FixedText<kReadGroupingWidth> first_;
    const ReadWidths* widths_;
    bool cmd_differs_ = false;
    bool ghm_inconsistent_ = false;
    bool rc_differs_ = false;
};

// Writes the role of a RUM's own principal diagnosis in the stay into the
// unit summary at `base`: "DP", "DR", the rank (two digits, from 01) of the
// first equal associated diagnosis of `das`, or blanks (left as they are).
// Inline, so that codes whose width the caller knows are compared at it.
inline void put_diagnosis_role(char* unit_summary, std::string_view own_dp, std::string_view dp, std::string_view dr,
                               std::string_view das) {
    // Codes of the usual width are compared at that known width, without a call.
    const auto same_diagnosis = [](std::string_view a, std::string_view b) {
        if (a.size() == vq9::kDiagWidth && b.size() == vq9::kDiagWidth)
            return std::memcmp(a.data(), b.data(), vq9::kDiagWidth) == 0;
        return a == b;
    };
    if (same_diagnosis(own_dp, dp)) {
        put<rsa_body::kUnitRole>(unit_summary, "DP");
    } else if (same_diagnosis(own_dp, dr)) {
        put<rsa_body::kUnitRole>(unit_summary, "DR");
    } else {
        for (std::size_t k = 0; k * vq9::kDiagWidth < das.size(); ++k) {
            if (same_diagnosis(das.substr(k * vq9::kDiagWidth, vq9::kDiagWidth), own_dp)) {
                put_digits<rsa_body::kUnitRole>(unit_summary, static_cast<std::int64_t>(k + 1));
                return;
            }
        }
    }
}
inline void put_diagnosis_role(std::string& r, std::size_t base, std::string_view own_dp, std::string_view dp,
                               std::string_view dr, std::string_view das) {
    assert(base + rsa_body::kUnitWidth <= r.size());
    put_diagnosis_role(r.data() + base, own_dp, dp, dr, das);
}

// Positions 93 to 110 of korval's layout: the GHS outcome's extra high days,
// short-stay mark, dialysis and act counts and act group type.
void put_ghs_counts(char* r, const vq9::GhsOutcome& ghs);
inline void put_ghs_counts(std::string& r, const vq9::GhsOutcome& ghs) {
    assert(rsa_body::kActGroupType.pos + rsa_body::kActGroupType.len <= r.size());
    put_ghs_counts(r.data(), ghs);
}

// Ages at positions 53 to 58: days when under one year, else years, else "000".
void put_ages(char* r, const vq9::StayValues& info);
inline void put_ages(std::string& r, const vq9::StayValues& info) {
    assert(rsa_head::kAgeDays.pos + rsa_head::kAgeDays.len <= r.size());
    put_ages(r.data(), info);
}

// Positions 59 to 69: sex, entry mode and provenance from the stay's first
// internal record, exit month, year, mode and destination from its last;
// `rec` says where those stand in the records.
// Inline always, so that a writer passing a layout known at compile time
// and records of its full width reads the fields at fixed places.
[[gnu::always_inline]] inline void put_modes(char* r, std::string_view first, std::string_view last,
                                             const vq9::RecordLayout& rec) {
    using common::field;
    put<rsa_head::kSex>(r, field(first, rec.sex));
    put<rsa_head::kEntryMode>(r, field(first, rec.entry_mode));
    put<rsa_head::kProvenance>(r, field(first, rec.provenance));
    const std::string_view exit_date = field(last, rec.exit_date);
    put<rsa_head::kExitMonth>(r, field(exit_date, 2, 2));
    put<rsa_head::kExitYear>(r, field(exit_date, 4, 4));
    put<rsa_head::kExitMode>(r, field(last, rec.exit_mode));
    put<rsa_head::kDestination>(r, field(last, rec.destination));
}
[[gnu::always_inline]] inline void put_modes(std::string& r, std::string_view first, std::string_view last,
                                             const vq9::RecordLayout& rec) {
    assert(rsa_head::kDestination.pos + rsa_head::kDestination.len <= r.size());
    put_modes(r.data(), first, last, rec);
}

// The stay mark of position 70: "A" with Z7580, else "B" when the entry and
// exit modes are both 0, else a blank.
char stay_mark(const vq9::GhsOutcome& ghs);

// Compares the grouping read (RSA positions 31-39 of record `r`, which holds
// at least its first 50 characters) with the
// new one (category `cmd`, also at 42-50) and updates the conformity
// counters; `rum_count` is the number of the stay's records. True when the
// stay has a differences line: the GHMs differ and a grouping was read.
bool compare_groupings(const char* r, std::string_view cmd, std::int64_t rum_count, Counters& counters);
inline bool compare_groupings(const std::string& r, std::string_view cmd, std::int64_t rum_count, Counters& counters) {
    assert(rsa_head::kRc.pos + rsa_head::kRc.len <= r.size());
    return compare_groupings(r.data(), cmd, rum_count, counters);
}

// Appends the differences line of record `r` to `line`: `rss`, the stay's
// RSS number, the grouping read (positions 31-39) and the new one.
void append_differences(std::string& line, const std::string& r, std::string_view rss, std::string_view cmd,
                        std::string_view ghm, std::string_view rc);

}  // namespace rsa_parts
}  // namespace korval
