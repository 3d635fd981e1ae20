// Stay supplements: the dialysis and act counts of the retained acts, the act
// group type, and the per-unit entries (qualification, unit type, days) of the
// GHS record.
#include "engine/supplements.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "common/fixed_field.h"
#include "engine/rum.h"
#include "engine/tables.h"

namespace vq9 {

namespace {

using common::field;
using common::add_capped;
using common::has_bit;
using common::leading_number;

// GHMs whose dialysis acts are part of the GHM itself and are not counted apart.
constexpr std::string_view kDialysisGhms = "24Z01Z";
// GHMs for which the three other act counts are not kept.
constexpr std::string_view kSecondGhms = "24Z03Z*24Z04Z*24Z05Z*24Z06Z*24Z07Z";

// True when `list` is entries of six characters other than "*", one "*"
// between two entries, each entry in major category 24, as in_ghm_list reads
// them.
constexpr bool six_character_entries_of_24(std::string_view list) {
    if ((list.size() + 1) % 7 != 0) return false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if ((list[i] == '*') != (i % 7 == 6)) return false;
        if (i % 7 == 0 && (list[i] != '2' || list[i + 1] != '4')) return false;
    }
    return true;
}
static_assert(six_character_entries_of_24(kDialysisGhms) && six_character_entries_of_24(kSecondGhms));

// True when `ghm6` is found in `list`, one of the two lists above. Their
// entries have six characters, are separated by one "*" and are all in major
// category 24, so a six-character GHM without "*" can only be found as a
// whole entry, and only when it is in category 24: it is compared with each,
// character by character (this runs for every stay with a GHS). Any other
// text is searched for.
bool in_ghm_list(std::string_view list, std::string_view ghm6) {
    constexpr std::size_t kGhmLength = 6;
    if (ghm6.size() != kGhmLength || std::any_of(ghm6.begin(), ghm6.end(), [](char c) { return c == '*'; }))
        return common::list_search(list, ghm6).has_value();
    if (ghm6[0] != '2' || ghm6[1] != '4') return false;
    for (std::size_t at = 0; at + kGhmLength <= list.size(); at += kGhmLength + 1)
        if (std::equal(ghm6.begin(), ghm6.end(), list.begin() + static_cast<std::ptrdiff_t>(at))) return true;
    return false;
}

// Bits of the act row that this module reads.
constexpr std::size_t kCountColumn = 22;
constexpr std::uint8_t kCount1Bit = 4;
constexpr std::uint8_t kCount2Bit = 2;
constexpr std::size_t kCount3Column = 24;
constexpr std::uint8_t kCount3Bit = 64;
constexpr std::size_t kSupplementColumn = 27;
constexpr std::uint8_t kDialysisBit = 64;
constexpr std::uint8_t kQualifyingActBit = 16;  // one such act qualifies the unit
constexpr std::uint8_t kCountedActBit = 8;      // more than two realisations qualify
constexpr std::uint8_t kGroupedActBit = 4;      // the act may belong to an act group

// The qualification rule: an adult's unit never qualifies below this IGS score.
constexpr std::int32_t kAdultAge = 16;
constexpr std::int32_t kMinAdultIgs = 15;
// More realisations than this of the counted acts qualify the unit.
constexpr std::int32_t kCountedRealisationsNeeded = 2;

constexpr int kGroupCount = 6;

// The codes of one act group, as CdAM (four characters) and CCAM (the first
// seven characters) codes.
struct ActGroup {
    std::array<std::string_view, 2> cdam;
    std::array<std::string_view, 3> ccam;
};

constexpr std::array<ActGroup, kGroupCount> kActGroups{{
    {{"L553", "L554"}, {"HLFA016", "HLFA008", "HLFA001"}},
    {{"N128", ""}, {"JAFA018", "JAFA017", "JAFA020"}},
    {{"K483", ""}, {"DZFA001", "DZFA002", "DZFA003"}},
    {{"K164", ""}, {"DZFA003", "GFFA020", ""}},
    {{"", ""}, {"HGFA002", "", ""}},
    {{"L548", "L549"}, {"HNFA009", "", ""}},
}};

// True when `code` (already cut to the length that the groups compare) is
// one of `codes`; the empty slots of a group never match.
template <std::size_t N>
bool holds(const std::array<std::string_view, N>& codes, std::string_view code) {
    return std::any_of(codes.begin(), codes.end(),
                       [code](std::string_view c) { return !c.empty() && c == code; });
}

// The act group type from the six group marks (index 0 is group 1).
std::int32_t group_type(const std::array<bool, kGroupCount>& m) {
    if (std::none_of(m.begin(), m.end(), [](bool b) { return b; })) return 0;
    if (m[0] && m[1] && m[2] && m[3] && (m[4] || m[5])) return 3;
    if (!m[0] && !m[1]) return 2;
    if (m[2] || m[3] || m[4] || m[5]) return 2;
    return 1;
}

// The row that the look-up gave act `i`, empty (all zero) when there is none.
std::span<const std::uint8_t> act_row(const Stay& stay, std::size_t i) {
    return i < stay.act_info.size() ? stay.act_info[i].row : std::span<const std::uint8_t>{};
}

// The realisation count of act `k` of a RUM as written in the RUM text (the
// count zone of its k-th act zone, the text's counts being `counts`); 0 when
// the text does not hold it.
std::int32_t text_realisations(const TextLayout* format, std::string_view text, const RumCounts& counts,
                               std::size_t k) {
    if (format == nullptr) return 0;
    // Counts are two-digit fields, so these products stay small.
    const auto start = static_cast<std::size_t>(act_zone_start(*format, counts)) + format->act_zone * k;
    return leading_number(field(field(text, start, format->act_zone), format->act_realisations));
}

// The field `f` of `record`: read in place from a record that holds it
// whole (every record the conversion makes), else cut where it ends.
template <std::size_t W>
[[gnu::always_inline]] inline std::string_view record_field(std::string_view record, common::SizedField<W> f) {
    if (f.pos <= record.size() && W <= record.size() - f.pos) return {record.data() + f.pos, W};
    return field(record, f);
}

// The leading-digits reading of field `f` of `record`; a whole field is
// read at its fixed width, so that the reading is unrolled.
template <std::size_t W>
[[gnu::always_inline]] inline std::int32_t record_number(std::string_view record, common::SizedField<W> f) {
    if (f.pos <= record.size() && W <= record.size() - f.pos)
        return leading_number(std::string_view(record.data() + f.pos, W));
    return leading_number(field(record, f));
}

// Whether RUM `rum` qualifies through its acts and IGS score. The score
// matters only for an adult.
std::int32_t igs_qualified(const Stay& stay, int rum) {
    const auto r = static_cast<std::size_t>(rum);
    if (stay.age_years >= kAdultAge && record_number(stay.record(rum), stay.rec().igs) < kMinAdultIgs) return 0;

    bool marked = false;
    std::int32_t realisations = 0;
    if (r + 1 < stay.first_act.size()) {
        const std::string_view text = r < stay.texts.size() ? stay.texts[r] : std::string_view{};
        const auto first = static_cast<std::size_t>(std::max(stay.first_act[r], 0));
        const auto end = static_cast<std::size_t>(std::max(stay.first_act[r + 1], 0));
        // The text's counts, as read with it (read here for a stay built
        // without them), once they are needed.
        std::optional<RumCounts> counts;
        for (std::size_t i = first; i < end; ++i) {
            const std::span<const std::uint8_t> row = act_row(stay, i);
            if (has_bit(row, kSupplementColumn, kQualifyingActBit)) marked = true;
            if (!has_bit(row, kSupplementColumn, kCountedActBit) || stay.format == nullptr) continue;
            if (!counts)
                counts = r < stay.text_counts.size() ? stay.text_counts[r] : read_counts(*stay.format, text);
            realisations = add_capped(realisations, text_realisations(stay.format, text, *counts, i - first));
        }
    }
    return (marked || realisations > kCountedRealisationsNeeded) ? 1 : 0;
}

}  // namespace

void count_act_supplements(const Stay& stay, std::string_view cmd, std::string_view ghm,
                           GhsOutcome& ghs) {
    // The six characters of the GHM (fewer when a text was cut short).
    char ghm6_chars[6];
    const std::string_view cmd2 = cmd.substr(0, 2);
    const std::string_view ghm4 = ghm.substr(0, 4);
    if (cmd2.size() == 2 && ghm4.size() == 4) {  // the GHM of every walk: copied at once
        std::memcpy(ghm6_chars, cmd2.data(), 2);
        std::memcpy(ghm6_chars + 2, ghm4.data(), 4);
    } else {
        std::copy(cmd2.begin(), cmd2.end(), ghm6_chars);
        std::copy(ghm4.begin(), ghm4.end(), ghm6_chars + cmd2.size());
    }
    const std::string_view ghm6(ghm6_chars, cmd2.size() + ghm4.size());
    // Both lists are of major category 24: a GHM of two digits of another
    // category, as the walk writes every one, is in neither.
    const bool other_category = cmd2.size() == 2 && ghm4.size() == 4 && common::is_digit(cmd2[0]) &&
                                common::is_digit(cmd2[1]) &&
                                (cmd2[0] != '2' || cmd2[1] != '4') &&
                                std::none_of(ghm4.begin(), ghm4.end(), [](char c) { return c == '*'; });
    const bool dialysis_ghm = !other_category && in_ghm_list(kDialysisGhms, ghm6);
    const bool second_ghm = !other_category && in_ghm_list(kSecondGhms, ghm6);

    ghs.dialysis_acts = 0;
    ghs.act_count_1 = 0;
    ghs.act_count_2 = 0;
    ghs.act_count_3 = 0;
    std::array<bool, kGroupCount> marks{};

    // CCAM codes are compared on their seven characters (the eighth of the
    // stay's act code is not part of the CCAM code), CdAM codes on all four.
    const bool ccam = stay.lgacte == 8;
    const std::size_t code_length = ccam ? 7 : 4;
    for (const std::int32_t x : stay.retained_acts) {
        if (x < 0 || static_cast<std::size_t>(x) >= stay.act_count()) continue;
        const auto i = static_cast<std::size_t>(x);
        const std::int32_t c = leading_number(stay.act_count_text(i));
        const std::span<const std::uint8_t> r = act_row(stay, i);
        if (!dialysis_ghm && has_bit(r, kSupplementColumn, kDialysisBit))
            ghs.dialysis_acts = add_capped(ghs.dialysis_acts, c);
        if (!second_ghm) {
            if (has_bit(r, kCountColumn, kCount1Bit)) ghs.act_count_1 = add_capped(ghs.act_count_1, c);
            if (has_bit(r, kCountColumn, kCount2Bit)) ghs.act_count_2 = add_capped(ghs.act_count_2, c);
            if (has_bit(r, kCount3Column, kCount3Bit)) ghs.act_count_3 = add_capped(ghs.act_count_3, c);
        }
        if (has_bit(r, kSupplementColumn, kGroupedActBit)) {
            const auto width = static_cast<std::size_t>(stay.lgacte);
            const std::string_view code = field(stay.acts, i * width, std::min(width, code_length));
            for (int g = 0; g < kGroupCount; ++g) {
                const ActGroup& group = kActGroups[static_cast<std::size_t>(g)];
                if (ccam ? holds(group.ccam, code) : holds(group.cdam, code))
                    marks[static_cast<std::size_t>(g)] = true;
            }
        }
    }
    ghs.act_group_type = group_type(marks);
}

void fill_unit_entries(const Stay& stay, GhsOutcome& ghs) {
    const int n = std::min({stay.rum_count, kMaxRums, static_cast<int>(stay.records.size())});
    for (int i = 0; i < n; ++i) {
        const auto r = static_cast<std::size_t>(i);
        UnitEntry& unit = ghs.units[r];
        const std::string_view type = record_field(stay.record(i), stay.rec().unit_type);
        if (type.size() == unit.unit_type.size()) {
            unit.unit_type = {type[0], type[1]};
        } else {
            unit.unit_type = {};
            std::copy_n(type.data(), std::min(type.size(), unit.unit_type.size()), unit.unit_type.data());
        }
        unit.unit_days = r < stay.unit_days.size() ? stay.unit_days[r] : 0;
        unit.igs_qualified = igs_qualified(stay, i);
    }
    ghs.units_filled = std::max(ghs.units_filled, n);
}

}  // namespace vq9
