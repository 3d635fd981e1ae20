// What a classification version decides, as one value per version, and what
// a build of the engine decides, as named behaviours.
//
// The engine's module object is made with one VersionRules value and one
// BuildBehaviour and keeps both for its life: libvq9 and the generator with
// the version-9 engine built in pass kVersion9Rules, libvq89 and the
// version-7.9 generator kVersion89Rules. The steps are written once and read
// the rules of their stay.
//
// A value rather than a compile-time traits type: the steps stay plain
// functions compiled once, one process can hold both engines (the tests of
// both libraries in one program, the private generator), and the generator
// pieces read either version's records without being built twice. Only the
// hottest steps (the checks, the stay arrays, the stay facts, the fixed part
// of the conversion) are compiled once per record layout through
// with_record_layout(), so that grp reads fixed positions as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/rum.h"
#include "engine/rum_layout.h"

namespace vq9 {

struct Stay;
class CodeLists;
struct GhsInputs;
struct GhsOutcome;

// The rules of one classification version.
struct VersionRules {
    // The accepted RUM formats, each with its layout; a RUM of another format
    // is refused with code 59.
    std::span<const TextLayout* const> formats;
    // The internal record every step reads, and that `rumin` publishes: one
    // of the layouts of rum_layout.h, which with_record_layout() knows.
    const RecordLayout& record;
    // The copy of the fixed part from a text of the version's formats (they
    // share their fixed part) into the record: kConversion9 or kConversion89.
    const Conversion& conversion;
    // Digits of the return code text: "%03d" in version 9, "%02d" in 8.9.
    std::size_t return_code_width;

    // The checks: version 9 checks the unit type codes and the CCAM act zones
    // of the RUM text after the acts (its records have both); version 8.9
    // has neither.
    bool checks_unit_types;
    // The validity of a CCAM act over the unit's dates: one code 74 for both
    // ends, the exit end tested also when the exit date is blank (8.9);
    // otherwise 78 and 79, the exit end only for a given exit date.
    bool act_validity_as_one_code;
    // Codes 100 and 101 (unit type codes) form the last warning class; in
    // 8.9 they belong to none and never become the return code by class.
    bool unit_type_warning_class;
    // The single-day stay marker of the tree walk (version 9 only).
    bool single_day_marker;
    // The act list of stay_info: the whole act zones of the RUM texts for a
    // version-9 CCAM stay; otherwise the retained acts, code and count.
    bool act_list_of_text_zones;

    // A step after the checks and before the main RUM, for stays of more
    // than one RUM (8.9: the merging of consecutive RUMs of one unit); null
    // when the version has none. May throw std::bad_alloc.
    void (*before_main_rum)(Stay& stay);
    // The GHS step, with its supplements.
    void (*ghs_step)(const GhsInputs& in, CodeLists& codes, GhsOutcome& ghs);
};

// A record layout as a compile-time constant: the hot steps (the checks,
// the stay arrays, the stay facts) are compiled once per layout, so that
// they read fixed positions as the code of one version would.
template <const RecordLayout& R>
struct LayoutConstant {
    static constexpr const RecordLayout& value = R;
};

// Calls `f` with the LayoutConstant of `r`, one of the layouts that
// rum_layout.h defines; a new layout is one more case here.
template <class Fn>
decltype(auto) with_record_layout(const RecordLayout& r, Fn&& f) {
    if (&r == &kRecord89) return f(LayoutConstant<kRecord89>{});
    return f(LayoutConstant<kRecord9>{});
}

// Version 9, RUM formats "011" and "012" (engine/rules9.cpp).
extern const VersionRules kVersion9Rules;

// When the version-9 GHS step fills the unit entries of the GHS record.
enum class UnitEntries : std::uint8_t {
    // For every stay, before the one-day Z410/Z411 rule.
    always,
    // Only for stays that keep a GHS, after the one-day rule.
    only_with_ghs,
    // As `always` in variant 1, as `only_with_ghs` in the other variants.
    always_in_variant_1,
};

// What differs between the builds of one version's engine: the library and
// the copies built into the generators.
struct BuildBehaviour {
    // Between stays the stay's storage is emptied and reused for the next
    // stay (one stay's worth at most) instead of handed back.
    bool reuses_stay_storage = false;
    // The two stay_info lists are built into storage the engine keeps from
    // stay to stay: valid until the stay ends (release_stay), zeroed then, and
    // never freed by anyone else. Otherwise each list is allocated with malloc
    // and whoever takes it frees it.
    bool keeps_lists = false;
    // Version 9: when the unit entries of the GHS record are filled.
    UnitEntries unit_entries = UnitEntries::always;
    // Version 8.9: a stay of less than two days whose main principal
    // diagnosis begins with Z410 or Z411 gets no GHS in variant 1.
    bool one_day_z41_rule_in_variant_1 = true;
    // Version 8.9: a stay without GHS ("9999") has every count set to 0.
    bool zeroes_counts_without_ghs = true;
};

}  // namespace vq9
