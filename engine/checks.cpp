// The field checks of the RUMs of a stay. Each RUM goes through the numbered
// checks below in a fixed order; every fault becomes a RUM-level code recorded
// for that RUM, so the order of the codes in the error area is the order of
// the checks. Nothing here stops early: every RUM is checked completely and
// grp decides afterwards from the recorded codes.
//
// Within one check the conditions are tried in order and the first that holds
// gives the code. A check that goes on with a further test after its first
// chain runs that test whatever the chain gave (the RSS number against the
// first RUM's, the birth date against the first RUM's, the value of the
// number of sessions).
#include "engine/checks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "common/dates.h"
#include "common/fixed_field.h"
#include "engine/diagnosis_ranges.h"
#include "engine/rum.h"
#include "engine/rum_codes.h"
#include "engine/tables.h"
#include "engine/trace.h"
#include "engine/version_rules.h"

namespace vq9 {

namespace {

using common::char_at;
using common::field;
using common::is_blank;
using common::is_blank_field;
using common::leading_number;
using common::mask_check;
using common::MaskMode;
using common::MaskResult;

// Dates: day and month tens may be blank, leading blanks are skipped, and at
// least seven characters must follow them.
constexpr common::FixedMask kDateMask{"Z9Z99999"};
constexpr std::size_t kDateMinLength = 7;
// A letter, two digits, then the optional suffix characters.
constexpr common::FixedMask kDiagMask{"X99++Z"};
constexpr std::size_t kDiagMinLength = 3;
constexpr common::FixedMask kCdamMask{"X999"};
constexpr common::FixedMask kCcamMask{"XXXX9999"};
constexpr common::FixedMask kTwoDigits{"99"};
// Unit type codes: 01 to 08, 11 and 12.
constexpr std::string_view kUnitTypes = "01020304050607081112";
// Entry years up to this one (compared as text) are suspicious.
constexpr std::int32_t kOldestPlausibleYear = 1984;
// A birth year more than this many years before the entry year is refused.
constexpr std::int32_t kMaxAgeYears = 120;
// Days between two units linked by mode "0" (a short outside stay).
constexpr std::int32_t kMaxLinkDays = 1;
constexpr std::int32_t kMaxSessions = 40;
constexpr std::int32_t kMaxAgeDays = 999;
constexpr std::int32_t kDaysOfFirstYear = 366;
constexpr std::int32_t kNewbornDays = 29;

// check_row columns.
constexpr std::size_t kCheckByte0 = 0;
constexpr std::size_t kCheckByte2 = 2;
constexpr std::size_t kCheckByte9 = 9;
constexpr std::size_t kCheckByte10 = 10;
constexpr std::size_t kCheckFemale = 11;  // set: not for sex "2"
constexpr std::size_t kCheckMale = 12;    // set: not for sex "1"
// diag_row column and its bits.
constexpr std::size_t kDiagValidity = 5;
constexpr std::uint8_t kDiagAllowed = 1;
constexpr std::uint8_t kDiagDoubtful = 2;
// act_row column and its bits.
constexpr std::size_t kActValidity = 16;
constexpr std::uint8_t kActAllowed = 1;
constexpr std::uint8_t kActDoubtful = 2;

// True when `c` is one of the characters Set (a test of constants the
// compiler folds into one or two comparisons).
template <char... Set>
constexpr bool is_one_of(char c) {
    return ((c == Set) || ...);
}

// The mask check of a date field (from the first non-blank character).
MaskResult date_form(std::string_view date) {
    return mask_check<kDateMask>(date, MaskMode::from_first, kDateMinLength);
}

// Eight characters as one number whose order is the characters' order as
// text (byte by byte, unsigned): the first character is the most significant.
std::uint64_t text_order_of(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}
// True when the date, rewritten as YYYYMMDD, comes after today as text.
bool is_after_today(std::string_view date, std::string_view today) {
    // Both texts whole (every date checked here is, and so is today's): the
    // comparison of two numbers, the date rewritten in place.
    if (date.size() >= 8 && today.size() == 8) {
        const char yyyymmdd[8] = {date[4], date[5], date[6], date[7], date[2], date[3], date[0], date[1]};
        return text_order_of(yyyymmdd) > text_order_of(today.data());
    }
    return common::yyyymmdd_of(date).view() > today;
}

// The year characters of a DDMMYYYY date.
std::string_view year_text(std::string_view date) { return field(date, 4, 4); }

// True when two dates name the same day: their day, month and year values are
// equal, so " 1012024" equals "01012024".
bool same_day(const common::Date& x, const common::Date& y) {
    return x.day == y.day && x.month == y.month && x.year == y.year;
}

// Days since a fixed origin, right for every year. The day numbers of the
// records count only the days within the year before 1980, which would make
// a child born in December 1979 and admitted in January 1980 appear to be
// born after the admission; the age uses this count instead.
std::int64_t civil_day(const common::Date& d) {
    const std::int64_t y = std::int64_t{d.year} - (d.month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t month_from_march = (d.month + 9) % 12;
    const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + d.day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era;
}

struct Age {
    std::int32_t years = 0;
    std::int32_t days = 0;
};

// The age at `e` of a patient born on `b` (both valid dates): whole years
// from the second year on, else days, capped at 999, while under 366.
Age compute_age(const common::Date& e, const common::Date& b) {
    Age age;
    age.years = e.year - b.year;
    if (age.years > 1) {
        if (e.month < b.month || (e.month == b.month && e.day < b.day)) --age.years;
        return age;
    }
    const std::int64_t days = std::min<std::int64_t>(civil_day(e) - civil_day(b), kMaxAgeDays);
    if (days < kDaysOfFirstYear) {
        age.years = 0;
        age.days = static_cast<std::int32_t>(days);
    }
    return age;
}

// The check_row column of the patient's age class; none for a negative age.
std::optional<std::size_t> age_class_column(const Age& age) {
    if (age.years < 0) return std::nullopt;
    if (age.years == 0) return age.days < kNewbornDays ? 3 : 4;
    if (age.years <= 9) return 5;
    if (age.years <= 19) return 6;
    if (age.years <= 64) return 7;
    return 8;
}

// The check_row columns the diagnosis checks read: 0 and 2 to 12.
constexpr std::size_t kCheckColumns = 13;
static_assert(kCheckByte0 == 0 && kCheckByte2 == 2 && kCheckByte9 < kCheckColumns && kCheckByte10 < kCheckColumns &&
              kCheckFemale < kCheckColumns && kCheckMale < kCheckColumns);

// True when the check_row sets none of the columns the diagnosis checks read,
// so that none of their codes is raised: nearly every row, tested as two
// words. A row too short to hold them all goes through the column tests.
bool check_columns_clear(std::span<const std::uint8_t> check) {
    if (check.empty()) return true;
    if (check.size() < kCheckColumns) return false;
    std::uint64_t from2 = 0, from5 = 0;
    std::memcpy(&from2, check.data() + 2, sizeof from2);  // columns 2 to 9
    std::memcpy(&from5, check.data() + 5, sizeof from5);  // columns 5 to 12
    return (check[0] | from2 | from5) == 0;
}

// True when the check_row forbids the code for the sex character.
bool sex_forbidden(std::span<const std::uint8_t> check, char sex) {
    return (sex == '1' && row_byte(check, kCheckMale) != 0) ||
           (sex == '2' && row_byte(check, kCheckFemale) != 0);
}

// The codes of the related diagnosis and of an associated diagnosis.
struct SecondaryDiagCodes {
    std::int32_t bad_form;
    std::int32_t not_allowed;
    std::int32_t doubtful;
    std::int32_t check_byte0;
    std::int32_t check_byte10;
    std::int32_t age;
    std::int32_t sex;
};
constexpr SecondaryDiagCodes kRelatedCodes{kCodeDrForm,        kCodeDrNotAllowed, kCodeDrDoubtful, kCodeDrCheckByte0,
                                          kCodeDrCheckByte10, kCodeDrAge,        kCodeDrSex};
constexpr SecondaryDiagCodes kAssociatedCodes{kCodeDaForm,       kCodeDaNotAllowed, kCodeDaDoubtful, kCodeDaCheckByte0,
                                             kCodeDaCheckByte10, kCodeDaAge,        kCodeDaSex};

// What the checks of one stay share while they go from RUM to RUM, for
// records of layout R.
template <const RecordLayout& R>
class StayChecker {
public:
    // A stay has at most kMaxRums RUMs (grp never passes more), which
    // bounds the dates kept for each RUM.
    StayChecker(Stay& stay, CodeLists& codes, std::string_view today)
        : stay_(stay), rules_(*stay.rules), codes_(codes), today_(today),
          n_(std::clamp(std::min(stay.rum_count, static_cast<int>(stay.records.size())), 0,
                        static_cast<int>(kMaxRums))) {
        for (int r = 0; r < n_; ++r) fixed_[static_cast<std::size_t>(r)] = fixed_part(r);
    }

    void check_all() {
        stay_.age_years = 0;
        stay_.age_days = 0;
        for (i_ = 0; i_ < n_; ++i_) {
            previous_ = current_;
            current_ = unit_dates(i_);
            if (i_ == 0) first_entry_ = current_.entry;
            check_rum();
        }
    }

private:
    // Records `code` for the RUM being checked.
    void raise(std::int32_t code) { raise_on(code, CheckSubject::rum, {}); }
    // The same for a code about one diagnosis, act or act zone of the RUM,
    // whose text a trace notes beside the code.
    // Out of line: a call per code raised, as recording the code alone is.
    [[gnu::noinline]] void raise_on(std::int32_t code, CheckSubject subject, std::string_view value,
                                    std::int32_t index = 0) {
        codes_.record_rum(code, i_);
        if (stay_.trace != nullptr) [[unlikely]]
            note_check(*stay_.trace, RaisedCode{code, i_, subject, index, {}}, value);
    }
    // Records `code` when it is not 0 and returns it.
    std::int32_t raise_if(std::int32_t code) {
        if (code != 0) raise(code);
        return code;
    }

    // The fixed part of record `rum`, R.width characters: the record itself,
    // or for a record cut short (the conversion never makes one) a copy
    // padded with blanks, so that the checks read every field in place.
    // The record is read in place when it holds the bytes CharClasses reads
    // (a record is a string: the character after its last, its terminator,
    // may be read too); the copy holds them all.
    const char* fixed_part(int rum) {
        const std::string_view rec = stay_.record(rum);
        if (rec.size() + 1 >= kClassified) return rec.data();
        std::array<char, kClassified>& copy = padded_[static_cast<std::size_t>(rum)];
        copy.fill(' ');
        std::copy_n(rec.begin(), std::min(rec.size(), R.width), copy.begin());
        return copy.data();
    }
    // A field of record `rum`; the field's width is part of its type. A field
    // the layout does not hold reads as empty (or as '\0', one character).
    template <std::size_t W>
    std::string_view field_of(int rum, common::SizedField<W> f) const {
        if (f.pos >= R.width) return {};
        return std::string_view(fixed_[static_cast<std::size_t>(rum)] + f.pos, W);
    }
    template <std::size_t W>
    char char_of(int rum, common::SizedField<W> f) const {
        return f.pos < R.width ? fixed_[static_cast<std::size_t>(rum)][f.pos] : '\0';
    }
    // The fields of the RUM being checked and of the first RUM.
    template <std::size_t W>
    std::string_view here(common::SizedField<W> f) const { return field_of(i_, f); }
    template <std::size_t W>
    char here_char(common::SizedField<W> f) const { return char_of(i_, f); }
    template <std::size_t W>
    std::string_view first(common::SizedField<W> f) const { return field_of(0, f); }

    // True when every character of the field of the RUM being checked is a
    // digit (a blank): a field the layout does not hold reads as empty, so
    // blank but not digits.
    template <std::size_t W>
    bool digits_here(common::SizedField<W> f) const { return f.pos < R.width && classes_.digits(f); }
    template <std::size_t W>
    bool blank_here(common::SizedField<W> f) const { return f.pos >= R.width || classes_.blanks(f); }
    // The mask check of a field of the RUM being checked: a field of digits
    // only, nearly every field, is valid for every mask M accepting digits
    // in every mode (its span is the whole field, its first character not a
    // blank); anything else goes through mask_check.
    template <common::FixedMask M, std::size_t W>
    [[gnu::always_inline]] MaskResult form_here(common::SizedField<W> f, MaskMode mode, std::size_t min_length) const {
        static_assert(M.size() == W && M.accepts_digits());
        if (W >= min_length && digits_here(f)) [[likely]]
            return MaskResult::valid;
        // Blanks only are blank in every mode (as is a field not held).
        if (blank_here(f)) return MaskResult::blank;
        return form_of<M>(here(f), mode, min_length);
    }
    // The mask check of a field that is not digits only (rare: out of line).
    template <common::FixedMask M>
    [[gnu::noinline]] static MaskResult form_of(std::string_view text, MaskMode mode, std::size_t min_length) {
        return mask_check<M>(text, mode, min_length);
    }

    // True when the date, rewritten as YYYYMMDD, comes after today as text
    // (is_after_today, today's order read once).
    bool after_today(std::string_view date) const {
        if (date.size() >= 8 && today_whole_) {
            const char yyyymmdd[8] = {date[4], date[5], date[6], date[7], date[2], date[3], date[0], date[1]};
            return text_order_of(yyyymmdd) > today_order_;
        }
        return is_after_today(date, today_);
    }

    // The entry and exit dates of a RUM are read by several checks of the RUM
    // and of the next one: they are taken, split and as day numbers, from the
    // stay arrays.
    struct UnitDates {
        common::Date entry;
        common::Date exit;
        std::int32_t entry_day = 0;
        std::int32_t exit_day = 0;
    };
    UnitDates unit_dates(int rum) const {
        const auto r = static_cast<std::size_t>(rum);
        return UnitDates{stay_.entry_date[r], stay_.exit_date[r], stay_.entry_day[r], stay_.exit_day[r]};
    }

    void check_rum() {
        // The three flags describe the RUM being checked only.
        entry_faulty_ = birth_faulty_ = exit_faulty_ = false;
        classes_ = common::CharClasses::of<R.width>(fixed_[static_cast<std::size_t>(i_)]);
        check_finess();
        check_rss();
        check_entry_date();
        check_birth_date();
        check_sex();
        check_unit();
        check_entry_mode();
        raise_if(entry_pair_code());
        check_exit_date();
        check_exit_mode();
        raise_if(exit_pair_code());
        check_postal_code();
        if (i_ == 0) check_weight();
        check_sessions();
        check_count(rec_.da_count, kCodeDaCountBlank, kCodeDaCountCharacter);
        check_count(rec_.act_count, kCodeActCountBlank, kCodeActCountCharacter);
        if (i_ == 0) {
            check_age();
            // The age class the diagnosis checks read, the same for every RUM.
            age_column_ = age_class_column(Age{stay_.age_years, stay_.age_days});
        }
        check_diagnoses();
        check_acts();
        if (rules_.checks_unit_types) {
            check_unit_type();
            check_second_type();
            if (stay_.format != nullptr && stay_.format->act_date.len != 0) check_ccam_zones();
        }
    }

    // 1. FINESS: nine characters, the second a letter or a digit.
    [[gnu::always_inline]] void check_finess() {
        switch (form_here<"9A9999999">(rec_.finess, MaskMode::whole, 9)) {
            case MaskResult::blank:
            case MaskResult::too_short: raise(kCodeFinessBlank); break;
            case MaskResult::bad_character: raise(kCodeFinessCharacter); break;
            case MaskResult::valid: break;
        }
    }

    // 2. RSS number: digits, and the same in every RUM of the stay.
    [[gnu::always_inline]] void check_rss() {
        const std::string_view rss = here(rec_.rss);
        switch (form_here<"9999999">(rec_.rss, MaskMode::from_first, 0)) {
            case MaskResult::blank: raise(kCodeRssBlank); break;
            case MaskResult::bad_character: raise(kCodeRssCharacter); break;
            default: break;
        }
        if (n_ > 1 && rss != first(rec_.rss)) raise(kCodeRssDiffers);
    }

    // 3. Entry date.
    [[gnu::always_inline]] void check_entry_date() {
        const std::string_view date = here(rec_.entry_date);
        const std::int32_t code = raise_if(entry_date_code(date));
        entry_faulty_ = code != 0 && code < kFirstWarning;
        if (i_ == 0) first_entry_faulty_ = entry_faulty_;
    }
    [[gnu::always_inline]] std::int32_t entry_date_code(std::string_view date) const {
        switch (form_here<kDateMask>(rec_.entry_date, MaskMode::from_first, kDateMinLength)) {
            case MaskResult::blank:
            case MaskResult::too_short: return kCodeEntryDateBlank;
            case MaskResult::bad_character: return kCodeEntryDateCharacter;
            case MaskResult::valid: break;
        }
        if (!common::is_valid_date(current_.entry)) return kCodeEntryDateInvalid;
        if (after_today(date)) return kCodeEntryAfterToday;
        // A valid form has digits at the year's places, whose text order is
        // that of the year split from them.
        if (current_.entry.year <= kOldestPlausibleYear) return kCodeEntryYearOld;
        return 0;
    }

    // 4. Birth date: its form, its year against the first RUM's entry year,
    // and the same date in every RUM.
    [[gnu::always_inline]] void check_birth_date() {
        const std::string_view birth = here(rec_.birth_date);
        birth_ = common::split_date(birth);
        bool faulty = raise_if(birth_form_code(
                          form_here<kDateMask>(rec_.birth_date, MaskMode::from_first, kDateMinLength), birth_)) != 0;
        // The year is compared with the first RUM's entry year, so it is the
        // first RUM's entry date that must be sound for the comparison.
        if (!first_entry_faulty_) {
            const std::int32_t birth_year = birth_.year;
            const std::int32_t entry_year = first_entry_.year;
            if (birth_year > entry_year || entry_year - birth_year > kMaxAgeYears) {
                raise(kCodeAgeImplausible);
                faulty = true;
            }
        }
        if (n_ > 1 && !same_birth_date(birth, first(rec_.birth_date))) {
            raise(kCodeBirthDateDiffers);
            faulty = true;
        }
        birth_faulty_ = faulty;
    }
    static std::int32_t birth_form_code(MaskResult form, const common::Date& split) {
        switch (form) {
            case MaskResult::blank: return kCodeBirthDateBlank;
            case MaskResult::too_short:
            case MaskResult::bad_character: return kCodeBirthDateForm;
            case MaskResult::valid: break;
        }
        return common::is_valid_date(split) ? 0 : kCodeBirthDateInvalid;
    }
    // A birth date beginning with "0101" stands for a birth date known only
    // by its year: then only the years must agree.
    static bool same_birth_date(std::string_view a, std::string_view b) {
        if (a.starts_with("0101") || b.starts_with("0101")) return year_text(a) == year_text(b);
        return a == b;
    }

    // 5. Sex: "1" or "2", the same in every RUM.
    [[gnu::always_inline]] void check_sex() {
        const std::string_view sex = here(rec_.sex);
        if (form_here<"9">(rec_.sex, MaskMode::whole, 1) != MaskResult::valid)
            raise(kCodeSexNotDigit);
        else if (sex != "1" && sex != "2")
            raise(kCodeSexUnknown);
        else if (n_ > 1 && sex != first(rec_.sex))
            raise(kCodeSexDiffers);
    }

    // 6. Medical unit: only its presence is checked.
    [[gnu::always_inline]] void check_unit() {
        // Blank exactly when its four characters are.
        if (blank_here(rec_.unit)) raise(kCodeUnitBlank);
    }

    // 7. Mode of entry present. A character that is not a digit is left to
    // the pair check.
    [[gnu::always_inline]] void check_entry_mode() {
        if (form_here<"9">(rec_.entry_mode, MaskMode::whole, 1) == MaskResult::blank) raise(kCodeEntryModeBlank);
    }

    // 8. Mode of entry and provenance, and the links between units they imply.
    [[gnu::always_inline]] std::int32_t entry_pair_code() const {
        const char mode = here_char(rec_.entry_mode);
        const char from = here_char(rec_.provenance);
        if (is_one_of<'0', '6', '7'>(mode) && from == ' ') return kCodeEntryWithoutProvenance;
        const bool allowed = (is_one_of<'0', '6', '7'>(mode) && is_one_of<'1', '2', '3', '4'>(from)) ||
                             (mode == '8' && (from == ' ' || is_one_of<'5', '6', '7'>(from)));
        if (!allowed) return kCodeEntryPair;
        if (i_ == 0) {
            if (mode == '6' && from == '1') return kCodeFirstEntryMode;
            // A stay that starts by coming back from a short outside stay
            // ("0") must also end by leaving for one, and only then.
            const char last_exit = char_of(n_ - 1, rec_.exit_mode);
            return (mode == '0') != (last_exit == '0') ? kCodeFirstEntryMode : 0;
        }
        const char previous_exit = char_of(i_ - 1, rec_.exit_mode);
        if (mode == '6' && from == '1' && previous_exit != '0') return 0;
        if (mode == '0' && previous_exit == '0') {
            const std::int32_t gap = current_.entry_day - previous_.exit_day;
            return gap > kMaxLinkDays ? kCodeShortOutsideStayTooLong : 0;
        }
        return kCodeLaterEntryMode;
    }

    // 9. Exit date: its form, its order with the entry date, the link with
    // the previous unit, and today.
    [[gnu::always_inline]] void check_exit_date() {
        const std::string_view date = here(rec_.exit_date);
        const std::int32_t code = raise_if(exit_date_code());
        exit_faulty_ = code != 0 && code < kFirstWarning;
        // Also when the entry date is faulty or the dates disagree.
        if (after_today(date)) raise(kCodeExitAfterToday);
    }
    [[gnu::always_inline]] std::int32_t exit_date_code() const {
        switch (form_here<kDateMask>(rec_.exit_date, MaskMode::from_first, kDateMinLength)) {
            case MaskResult::blank: return kCodeExitDateBlank;
            case MaskResult::too_short:
            case MaskResult::bad_character: return kCodeExitDateForm;
            case MaskResult::valid: break;
        }
        if (!common::is_valid_date(current_.exit)) return kCodeExitDateInvalid;
        if (entry_faulty_) return 0;
        if (current_.exit_day < current_.entry_day) return kCodeExitBeforeEntry;
        if (i_ > 0) {
            const bool linked_by_zero = char_of(i_ - 1, rec_.exit_mode) == '0' &&
                                        here_char(rec_.entry_mode) == '0';
            if (!linked_by_zero && !same_day(previous_.exit, current_.entry)) return kCodeEntryNotPreviousExit;
        }
        return 0;
    }

    // 10. Mode of exit present.
    [[gnu::always_inline]] void check_exit_mode() {
        if (form_here<"9">(rec_.exit_mode, MaskMode::whole, 1) == MaskResult::blank) raise(kCodeExitModeBlank);
    }

    // 11. Mode of exit and destination, and the links they imply.
    [[gnu::always_inline]] std::int32_t exit_pair_code() const {
        const char mode = here_char(rec_.exit_mode);
        const char to = here_char(rec_.destination);
        if (is_one_of<'0', '6', '7'>(mode) && to == ' ') return kCodeExitWithoutDestination;
        const bool allowed = (is_one_of<'0', '6', '7'>(mode) && is_one_of<'1', '2', '3', '4'>(to)) ||
                             (mode == '8' && (to == ' ' || is_one_of<'5', '6', '7'>(to))) ||
                             (mode == '9' && to == ' ');
        if (!allowed) return kCodeExitPair;
        if (i_ == n_ - 1) {
            if (mode == '6' && to == '1') return kCodeLastExitMode;
            const char first_entry = char_of(0, rec_.entry_mode);
            if (mode != '0') return first_entry == '0' ? kCodeLastExitMode : 0;
            if (first_entry != '0') return kCodeLastExitMode;
            const std::int32_t days = current_.exit_day - stay_.entry_day[0];
            return days > kMaxLinkDays ? kCodeShortOutsideStayTooLong : 0;
        }
        const char next_entry = char_of(i_ + 1, rec_.entry_mode);
        if (mode == '6' && to == '1' && next_entry != '0') return 0;
        if (mode == '0' && next_entry == '0') return 0;
        return kCodeExitModeNextEntry;
    }

    // 12. Postal code: five digits.
    [[gnu::always_inline]] void check_postal_code() {
        switch (form_here<"99999">(rec_.postal_code, MaskMode::whole, 5)) {
            case MaskResult::blank:
            case MaskResult::too_short: raise(kCodePostalCodeBlank); break;
            case MaskResult::bad_character: raise(kCodePostalCodeCharacter); break;
            case MaskResult::valid: break;
        }
    }

    // 13. Weight at entry, first RUM only: digits when given; a blank or short
    // weight is accepted.
    [[gnu::always_inline]] void check_weight() {
        if (form_here<"9999">(rec_.weight, MaskMode::from_first, 3) == MaskResult::bad_character)
            raise(kCodeWeightCharacter);
    }

    // 14. Number of sessions: digits, none in a stay of several units, at most 40.
    [[gnu::always_inline]] void check_sessions() {
        const std::string_view sessions = here(rec_.sessions);
        std::int32_t value = 0;
        if (digits_here(rec_.sessions)) {  // the usual case
            value = (sessions[0] - '0') * 10 + (sessions[1] - '0');
        } else {
            if (mask_check<kTwoDigits>(sessions, MaskMode::trimmed, 0) == MaskResult::bad_character)
                raise(kCodeSessionsCharacter);
            value = leading_number(sessions);
        }
        if (n_ > 1 && value != 0)
            raise(kCodeSessionsInSeveralUnits);
        else if (value < 0 || value > kMaxSessions)
            raise(kCodeSessionsOutOfRange);
    }

    // 15, 16. A count of the variable part: present and digits.
    [[gnu::always_inline]] void check_count(common::SizedField<2> f, std::int32_t blank_code, std::int32_t bad_code) {
        switch (form_here<kTwoDigits>(f, MaskMode::from_first, 0)) {
            case MaskResult::blank: raise(blank_code); break;
            case MaskResult::bad_character: raise(bad_code); break;
            default: break;
        }
    }

    // 17. The age, from the first RUM's dates when both are sound.
    [[gnu::always_inline]] void check_age() {
        if (birth_faulty_ || entry_faulty_) return;
        const Age age = compute_age(current_.entry, birth_);
        stay_.age_years = age.years;
        stay_.age_days = age.days;
        if (age.days < 0) raise(kCodeAgeImplausible);
    }

    // The range [begin, end) of the stay array entries of RUM i, clipped to
    // `size` so that inconsistent index arrays never reach past the arrays.
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    Range range_of(const std::vector<std::int32_t>& firsts, std::size_t size) const {
        const auto at = [&](int k) -> std::size_t {
            const auto index = static_cast<std::size_t>(k);
            if (index >= firsts.size() || firsts[index] < 0) return size;
            return std::min(static_cast<std::size_t>(firsts[index]), size);
        };
        const std::size_t begin = at(i_);
        return Range{begin, std::max(begin, at(i_ + 1))};
    }
    const DiagLookup& diag_lookup(std::size_t k) const {
        static constexpr DiagLookup kNotLooked{};
        return k < stay_.diag_info.size() ? stay_.diag_info[k] : kNotLooked;
    }
    const ActLookup& act_lookup(std::size_t k) const {
        static constexpr ActLookup kNotLooked{};
        return k < stay_.act_info.size() ? stay_.act_info[k] : kNotLooked;
    }

    // 18. The diagnoses of the RUM: its DP, its DR, then its DAs.
    void check_diagnoses() {
        const Range r = range_of(stay_.first_diag, stay_.diag_count());
        if (r.begin == r.end) return;
        const char sex = here_char(rec_.sex);
        // Within the range, which diag_count() bounds.
        const auto code_at = [this](std::size_t k) {
            return std::string_view(stay_.diags.data() + k * kDiagWidth, kDiagWidth);
        };
        check_principal(code_at(r.begin), diag_lookup(r.begin), sex);
        if (r.begin + 1 < r.end)
            check_secondary(code_at(r.begin + 1), diag_lookup(r.begin + 1), sex, kRelatedCodes, false);
        for (std::size_t k = r.begin + 2; k < r.end; ++k)
            check_secondary(code_at(k), diag_lookup(k), sex, kAssociatedCodes, true);
    }

    [[gnu::always_inline]] void check_principal(std::string_view code, const DiagLookup& look, char sex) {
        const std::uint8_t validity = row_byte(look.row, kDiagValidity);
        if (is_blank_field<kDiagWidth>(code) || is_u_to_y_code(code)) {
            raise_on(kCodeDpRefused, CheckSubject::diagnosis, code);
        } else if (mask_check<kDiagMask>(code, MaskMode::whole, kDiagMinLength) !=
                   MaskResult::valid) {
            raise_on(kCodeDpForm, CheckSubject::diagnosis, code);
        } else if ((validity & kDiagAllowed) == 0) {
            // A code the classification does not take as a principal
            // diagnosis: the warning, and the blocking code with it.
            raise_on(kCodeDpNotAllowed, CheckSubject::diagnosis, code);
            raise_on(kCodeDpRefused, CheckSubject::diagnosis, code);
        } else if ((validity & kDiagDoubtful) != 0) {
            raise_on(kCodeDpDoubtful, CheckSubject::diagnosis, code);
        }
        if (!check_columns_clear(look.check)) principal_check_row_codes(code, look, sex);
    }
    // The codes of the check_row of a principal diagnosis that sets a column
    // the checks read (rare: out of line).
    [[gnu::noinline]] void principal_check_row_codes(std::string_view code, const DiagLookup& look, char sex) {
        const auto set = [&](std::size_t column) { return row_byte(look.check, column) != 0; };
        if (set(kCheckByte9)) raise_on(kCodeDpCheckByte9, CheckSubject::diagnosis, code);
        if (set(kCheckByte2)) raise_on(kCodeDpCheckByte2, CheckSubject::diagnosis, code);
        if (set(kCheckByte0)) raise_on(kCodeDpCheckByte0, CheckSubject::diagnosis, code);
        if (set(kCheckByte10)) raise_on(kCodeDpCheckByte10, CheckSubject::diagnosis, code);
        if (age_column_ && set(*age_column_)) raise_on(kCodeDpAge, CheckSubject::diagnosis, code);
        if (sex_forbidden(look.check, sex)) raise_on(kCodeDpSex, CheckSubject::diagnosis, code);
    }

    // The related diagnosis and the associated diagnoses. The check_row tests
    // of a blank related diagnosis are skipped; those of a blank associated
    // diagnosis run on the rows of a code that was not found.
    [[gnu::always_inline]] void check_secondary(std::string_view code, const DiagLookup& look, char sex,
                                                const SecondaryDiagCodes& c, bool check_rows_when_blank) {
        const bool blank = is_blank_field<kDiagWidth>(code);
        if (!blank) {
            const std::uint8_t validity = row_byte(look.row, kDiagValidity);
            if (mask_check<kDiagMask>(code, MaskMode::whole, kDiagMinLength) != MaskResult::valid)
                raise_on(c.bad_form, CheckSubject::diagnosis, code);
            else if ((validity & kDiagAllowed) == 0 && !is_u_to_y_code(code))
                raise_on(c.not_allowed, CheckSubject::diagnosis, code);
            else if ((validity & kDiagDoubtful) != 0)
                raise_on(c.doubtful, CheckSubject::diagnosis, code);
        }
        if (blank && !check_rows_when_blank) return;
        if (!check_columns_clear(look.check)) secondary_check_row_codes(code, look, sex, c);
    }
    // The same for a related or associated diagnosis.
    [[gnu::noinline]] void secondary_check_row_codes(std::string_view code, const DiagLookup& look, char sex,
                                                     const SecondaryDiagCodes& c) {
        const auto set = [&](std::size_t column) { return row_byte(look.check, column) != 0; };
        if (set(kCheckByte0)) raise_on(c.check_byte0, CheckSubject::diagnosis, code);
        if (set(kCheckByte10)) raise_on(c.check_byte10, CheckSubject::diagnosis, code);
        if (age_column_ && set(*age_column_)) raise_on(c.age, CheckSubject::diagnosis, code);
        if (sex_forbidden(look.check, sex)) raise_on(c.sex, CheckSubject::diagnosis, code);
    }

    // 19. The acts of the RUM: the code's form, what the act row says of it,
    // the validity of a CCAM act over the unit's dates, the realisation count.
    void check_acts() {
        if (stay_.lgacte == 8)
            check_acts_of<8>();
        else if (stay_.lgacte == 4)
            check_acts_of<4>();
        else
            check_acts_of<0>();
    }
    // The same for act codes of W characters, 8 (CCAM) or 4 (CdAM) known at
    // compile time, or 0 for any other width of lgacte (no format has one).
    template <std::size_t W>
    void check_acts_of() {
        const Range r = range_of(stay_.first_act, stay_.act_count());
        const bool ccam = W == 8 || (W == 0 && stay_.lgacte == 8);
        const std::size_t width = W != 0 ? W : static_cast<std::size_t>(std::max(stay_.lgacte, 0));
        for (std::size_t k = r.begin; k < r.end; ++k) {
            const std::string_view code = field(stay_.acts, k * width, width);
            const bool blank = W != 0 ? is_blank_field<W>(code) : is_blank(code);
            if (!blank)
                if (const std::int32_t c = act_code_code<W>(code, act_lookup(k), ccam); c != 0)
                    raise_on(c, CheckSubject::act, code);
            if (realisation_count_faulty(field(stay_.act_counts, k * 2, 2)))
                raise_on(kCodeRealisationCount, CheckSubject::act, code);
        }
    }
    // A realisation count neither blank nor 1 to 99. Two digits, nearly every
    // count, are faulty only as "00".
    static bool realisation_count_faulty(std::string_view count) {
        if (count.size() == 2 && common::all_digits_at<2>(count.data())) return count[0] == '0' && count[1] == '0';
        return !is_blank(count) && (mask_check<kTwoDigits>(count, MaskMode::from_first, 0) != MaskResult::valid ||
                                    leading_number(count) == 0);
    }
    template <std::size_t W>
    std::int32_t act_code_code(std::string_view code, const ActLookup& look, bool ccam) const {
        MaskResult form;
        if constexpr (W == 8)
            form = mask_check<kCcamMask>(code, MaskMode::whole, kCcamMask.size());
        else if constexpr (W == 4)
            form = mask_check<kCdamMask>(code, MaskMode::whole, kCdamMask.size());
        else
            form = ccam ? mask_check<kCcamMask>(code, MaskMode::whole, kCcamMask.size())
                        : mask_check<kCdamMask>(code, MaskMode::whole, kCdamMask.size());
        if (form != MaskResult::valid) return kCodeActForm;
        const std::uint8_t validity = row_byte(look.row, kActValidity);
        if ((validity & kActAllowed) == 0) return kCodeActNotAllowed;
        if ((validity & kActDoubtful) != 0) return kCodeActDoubtful;
        if (!ccam) return 0;
        if (rules_.act_validity_as_one_code) {
            const bool outside = look.last_day < current_.entry_day || current_.exit_day < look.first_day;
            return outside ? kCodeActDoubtful : 0;
        }
        if (look.last_day < current_.entry_day) return kCodeActNoLongerValid;
        if (!is_blank_field<8>(here(rec_.exit_date)) && current_.exit_day < look.first_day) return kCodeActNotYetValid;
        return 0;
    }

    // 20. Unit type code: blank, or one of the listed types.
    [[gnu::always_inline]] void check_unit_type() {
        const std::string_view type = here(rec_.unit_type);
        const MaskResult form = form_here<kTwoDigits>(rec_.unit_type, MaskMode::whole, 2);
        if (form == MaskResult::blank) return;
        if (form != MaskResult::valid || !common::in_list(type, kUnitTypes, 2)) raise(kCodeUnitType);
    }

    // 21. Second type code: blank or "08".
    [[gnu::always_inline]] void check_second_type() {
        const std::string_view type = here(rec_.second_type);
        const MaskResult form = form_here<kTwoDigits>(rec_.second_type, MaskMode::whole, 2);
        if (form == MaskResult::blank) return;
        if (form != MaskResult::valid || type != "08") raise(kCodeSecondType);
    }

    // 22. The CCAM act zones of the RUM text, after its DA and DAD zones: the
    // date of each act, when given, lies within the unit's dates, and zone
    // character 17 is not blank.
    void check_ccam_zones() {
        if (static_cast<std::size_t>(i_) >= stay_.texts.size()) return;
        const std::string_view text = stay_.texts[static_cast<std::size_t>(i_)];
        const TextLayout& format = *stay_.format;
        // The counts read with the text, or read here for a stay built without them.
        const auto rum = static_cast<std::size_t>(i_);
        const RumCounts counts =
            rum < stay_.text_counts.size() ? stay_.text_counts[rum] : read_counts(format, text);
        auto at = static_cast<std::size_t>(act_zone_start(format, counts));
        for (std::int32_t k = 0; k < counts.acts; ++k, at += format.act_zone) {
            const std::string_view zone = field(text, at, format.act_zone);
            const std::string_view date = field(zone, format.act_date);
            if (!is_blank_field<8>(date) && act_date_faulty(date))
                raise_on(kCodeActDate, CheckSubject::act_zone, zone, k);
            // A zone cut short by the text counts as blank there.
            const char mark = char_at(zone, format.act_check_char);
            if (mark == ' ' || mark == '\0') raise_on(kCodeActZoneMark, CheckSubject::act_zone, zone, k);
        }
    }
    bool act_date_faulty(std::string_view date) const {
        const common::Date split = common::split_date(date);
        // Eight digits, nearly every date, have a valid form.
        const bool digits = date.size() == 8 && common::all_digits_at<8>(date.data());
        if ((!digits && date_form(date) != MaskResult::valid) || !common::is_valid_date(split)) return true;
        const std::int32_t day = common::day_number(split);
        if (!entry_faulty_ && day < current_.entry_day) return true;
        if (!exit_faulty_ && day > current_.exit_day) return true;
        return false;
    }

    Stay& stay_;
    static constexpr const RecordLayout& rec_ = R;  // the layout of the stay's records
    std::array<const char*, kMaxRums> fixed_;  // the fixed part of each record, the first n_ set
    // Padded copies of records cut short; only the entries used are written.
    static constexpr std::size_t kClassified = common::CharClasses::readable_for(R.width);
    std::array<std::array<char, kClassified>, kMaxRums> padded_;
    // The digits and blanks of the fixed part of the RUM being checked.
    common::CharClasses classes_;
    const VersionRules& rules_;
    CodeLists& codes_;
    std::string_view today_;
    // Today as a number in text order (is_after_today), when it is eight characters.
    const bool today_whole_ = today_.size() == 8;
    const std::uint64_t today_order_ = today_whole_ ? text_order_of(today_.data()) : 0;
    int n_;
    int i_ = 0;
    bool entry_faulty_ = false;
    bool birth_faulty_ = false;
    bool exit_faulty_ = false;
    bool first_entry_faulty_ = false;  // the first RUM's entry date
    UnitDates current_;         // the dates of the RUM being checked
    UnitDates previous_;        // those of the RUM before it
    common::Date first_entry_;  // the first RUM's entry date
    common::Date birth_;  // the birth date of the RUM being checked, split
    // The check_row column of the patient's age class, set with the age.
    std::optional<std::size_t> age_column_;
    // What the codes being raised are about, for a trace.
    const bool tracing_ = stay_.trace != nullptr;
    CheckSubject subject_ = CheckSubject::rum;
    std::int32_t subject_index_ = 0;
    std::string_view subject_value_;
};

}  // namespace

void check_stay(Stay& stay, CodeLists& codes, std::string_view today) {
    with_record_layout(stay.rec(), [&](auto layout) {
        StayChecker<decltype(layout)::value>(stay, codes, today).check_all();
    });
}

}  // namespace vq9
