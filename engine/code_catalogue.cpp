/*
 * Turns the numeric codes of a grouping into text: what a code means, which kind of check raised
 * it, and what a return code says about the stay. The meanings sit in one constant table, and an
 * index built from it at compile time makes each lookup a direct array access. A bare return code
 * doesn't say where it came from, so its kind is worked out from the code lists of the same call,
 * and only then is its meaning looked up. A short second table explains the error GHMs. The data
 * here is constant, so the functions share no changing state and can be called in any order.
 */
#include "engine/code_catalogue.h"

#include <algorithm>
#include <array>

#include "engine/codes.h"

namespace vq9 {

namespace {

// The conditions under which each code is recorded, in the words of the
// code tables of this classification. RUM-level codes below 60 block the
// stay; from 60 on they are warnings.
constexpr CodeEntry kCatalogue[] = {
    {CodeKind::rum, 2, "format version differs from the previous RUM's"},
    {CodeKind::rum, 10, "RSS number differs from the first RUM's"},
    {CodeKind::rum, 11, "RSS number blank"},
    {CodeKind::rum, 13, "birth date blank"},
    {CodeKind::rum, 14, "birth date too short or with a bad character"},
    {CodeKind::rum, 15, "year of birth above the year of entry or more than 120 below it; or negative age in days"},
    {CodeKind::rum, 16, "sex blank or not a digit"},
    {CodeKind::rum, 17, "sex neither \"1\" nor \"2\""},
    {CodeKind::rum, 19, "entry date blank or too short"},
    {CodeKind::rum, 20, "entry date with a bad character"},
    {CodeKind::rum, 21, "entry date not a valid date"},
    {CodeKind::rum, 23, "entry date of a later RUM not equal to the previous RUM's exit date"},
    {CodeKind::rum, 24, "mode of entry blank"},
    {CodeKind::rum, 25, "mode of entry and provenance not an allowed pair"},
    {CodeKind::rum, 26, "first RUM: mode of entry \"6\" with provenance \"1\", or mode of entry \"0\" and last mode of exit inconsistent"},
    {CodeKind::rum, 27, "later RUM: mode of entry inconsistent with the previous RUM"},
    {CodeKind::rum, 28, "exit date blank"},
    {CodeKind::rum, 29, "exit date too short or with a bad character"},
    {CodeKind::rum, 30, "exit date not a valid date"},
    {CodeKind::rum, 32, "exit date before entry date"},
    {CodeKind::rum, 33, "mode of exit blank"},
    {CodeKind::rum, 34, "mode of exit and destination not an allowed pair"},
    {CodeKind::rum, 35, "last RUM: mode of exit \"6\" with destination \"1\", or mode of exit \"0\" and first mode of entry inconsistent"},
    {CodeKind::rum, 36, "number of sessions with a bad character"},
    {CodeKind::rum, 37, "sessions in a stay of more than one RUM"},
    {CodeKind::rum, 39, "birth date not a valid date"},
    {CodeKind::rum, 40, "principal diagnosis blank or beginning with U to Y; also raised with 67"},
    {CodeKind::rum, 41, "principal diagnosis of a wrong form"},
    {CodeKind::rum, 42, "associated diagnosis of a wrong form"},
    {CodeKind::rum, 43, "act code of a wrong form"},
    {CodeKind::rum, 45, "birth date differs from the first RUM's"},
    {CodeKind::rum, 46, "sex differs from the first RUM's"},
    {CodeKind::rum, 49, "mode of exit inconsistent with the next RUM's mode of entry"},
    {CodeKind::rum, 50, "more than one day between units linked by mode \"0\""},
    {CodeKind::rum, 51, "related diagnosis of a wrong form"},
    {CodeKind::rum, 52, "realisation count not blank and not a number from 1 to 99"},
    {CodeKind::rum, 53, "mode of entry \"0\", \"6\" or \"7\" without provenance"},
    {CodeKind::rum, 54, "mode of exit \"0\", \"6\" or \"7\" without destination"},
    {CodeKind::rum, 55, "number of associated diagnoses blank"},
    {CodeKind::rum, 56, "number of associated diagnoses with a bad character"},
    {CodeKind::rum, 57, "number of acts blank"},
    {CodeKind::rum, 58, "number of acts with a bad character"},
    {CodeKind::rum, 59, "format version not accepted, or line length not the one its counts imply"},
    {CodeKind::rum, 61, "RSS number with a bad character"},
    {CodeKind::rum, 62, "medical unit blank"},
    {CodeKind::rum, 64, "entry date later than today"},
    {CodeKind::rum, 65, "exit date later than today"},
    {CodeKind::rum, 66, "number of sessions above 40 or below 0"},
    {CodeKind::rum, 67, "principal diagnosis: diag_row byte 5 bit 1 clear"},
    {CodeKind::rum, 68, "principal diagnosis: diag_row byte 5 bit 2 set"},
    {CodeKind::rum, 70, "associated diagnosis: diag_row byte 5 bit 1 clear"},
    {CodeKind::rum, 71, "associated diagnosis: diag_row byte 5 bit 2 set"},
    {CodeKind::rum, 73, "act: act_row byte 16 bit 1 clear"},
    {CodeKind::rum, 74, "act: act_row byte 16 bit 2 set"},
    {CodeKind::rum, 75, "FINESS blank"},
    {CodeKind::rum, 76, "FINESS with a bad character"},
    {CodeKind::rum, 77, "entry year 1984 or earlier"},
    {CodeKind::rum, 78, "CCAM act no longer valid at the entry date"},
    {CodeKind::rum, 79, "CCAM act not yet valid at the exit date"},
    {CodeKind::rum, 80, "postal code blank or too short"},
    {CodeKind::rum, 81, "postal code with a bad character"},
    {CodeKind::rum, 82, "weight at entry with a bad character (first RUM)"},
    {CodeKind::rum, 84, "principal diagnosis: check_row byte 0 set"},
    {CodeKind::rum, 85, "principal diagnosis: check_row age byte set"},
    {CodeKind::rum, 86, "principal diagnosis: check_row sex byte set"},
    {CodeKind::rum, 87, "principal diagnosis: check_row byte 10 set"},
    {CodeKind::rum, 88, "principal diagnosis: check_row byte 9 set"},
    {CodeKind::rum, 89, "principal diagnosis: check_row byte 2 set"},
    {CodeKind::rum, 90, "associated diagnosis: check_row byte 0 set"},
    {CodeKind::rum, 91, "associated diagnosis: check_row age byte set"},
    {CodeKind::rum, 92, "associated diagnosis: check_row sex byte set"},
    {CodeKind::rum, 93, "associated diagnosis: check_row byte 10 set"},
    {CodeKind::rum, 94, "related diagnosis: diag_row byte 5 bit 1 clear"},
    {CodeKind::rum, 95, "related diagnosis: diag_row byte 5 bit 2 set"},
    {CodeKind::rum, 96, "related diagnosis: check_row byte 0 set"},
    {CodeKind::rum, 97, "related diagnosis: check_row age byte set"},
    {CodeKind::rum, 98, "related diagnosis: check_row sex byte set"},
    {CodeKind::rum, 99, "related diagnosis: check_row byte 10 set"},
    {CodeKind::rum, 100, "unit type code not blank and not one of 01-08, 11, 12"},
    {CodeKind::rum, 101, "second type code not blank and not 08"},
    {CodeKind::rum, 102, "date of a CCAM act missing its form, invalid, or outside the unit's dates"},
    {CodeKind::rum, 103, "character 17 of a CCAM act zone blank"},
    {CodeKind::general, kCodeNoStorage, "storage ran out"},
    {CodeKind::general, kCodeTreeFailure, "the decision tree walk failed"},
    {CodeKind::general, kCodeCorruptTable, "a table file failed its integrity check"},
    {CodeKind::general, kCodeMissingTable,
     "a table file is missing, or its version differs from the decision tree table's"},
};

// Searched from first to last by error_ghm_meaning, which suits so few entries; unlike the codes,
// these have no index to keep in step.
constexpr ErrorGhm kErrorGhms[] = {
    {"90Z00Z", "stay in error: rejected by the RUM checks, or by an error leaf of the decision tree"},
    {"90Z03Z", "stay whose processing failed: storage ran out, or a table file is missing or damaged"},
    {"90Z04Z", "stay on which the decision tree walk failed"},
};

// The lists of a call keep their unfilled slots at 0.
bool holds(std::span<const std::int32_t> list, std::int32_t code) {
    // Because free slots are 0, a search for code 0 succeeds on any list with room left.
    // return_code_meaning therefore deals with 0 before the lists are consulted.
    return std::find(list.begin(), list.end(), code) != list.end();
}

// Whether every slot of a list holds a code.
bool full(std::span<const std::int32_t> list) {
    // An empty list counts as not full, so a list that was not supplied is never taken for the
    // source of an overflow.
    return !list.empty() && std::find(list.begin(), list.end(), 0) == list.end();
}

// The RUM-level codes of the error area: after the count and the per-RUM
// counters.
std::span<const std::int32_t> area_codes(std::span<const std::int32_t> rum_errors) {
    // Reading the count in slot 0 needs at least one element.
    if (rum_errors.empty()) return {};
    // The count is bounded by the length of the area, so a negative or oversized value can't push
    // the subspan below out of range. At worst the offset equals the size and the result is empty.
    const std::int32_t n = std::clamp<std::int32_t>(rum_errors[0], 0, static_cast<std::int32_t>(rum_errors.size()) - 1);
    // The extra 1 skips the count itself. With a count of 2, slot 0 is the count, slots 1 and 2
    // are the counters, and the codes start at slot 3.
    return rum_errors.subspan(static_cast<std::size_t>(n) + 1);
}

}  // namespace

std::span<const CodeEntry> code_catalogue() { return kCatalogue; }

namespace {

// Every code is below this; the index below finds an entry without a search,
// as a tool that counts millions of stays by code looks one up per stay.
constexpr std::int32_t kCodeLimit = 128;
// The numeric value of a kind is used as the row number of the index, so the listed kinds must
// have the values 0 and 1.
constexpr std::size_t kKinds = 2;  // rum and general: tree codes are not listed

using CatalogueIndex = std::array<std::array<std::uint8_t, kCodeLimit>, kKinds>;

// Entry number + 1 of each (kind, code), 0 for none.
constexpr CatalogueIndex make_index() {
    // Value initialisation sets every cell to 0, which is what marks a code without an entry.
    CatalogueIndex index{};
    // If two entries had the same kind and code, the later one would silently replace the earlier
    // in the index.
    for (std::size_t i = 0; i < std::size(kCatalogue); ++i)
        index[static_cast<std::size_t>(kCatalogue[i].kind)][static_cast<std::size_t>(kCatalogue[i].code)] =
            static_cast<std::uint8_t>(i + 1);
    return index;
}
// Being constexpr, this forces the table to be checked by the compiler: an entry whose kind or
// code lies outside the array bounds stops the build.
constexpr CatalogueIndex kIndex = make_index();
// The cells are 8 bits wide and hold the entry number plus 1, so a longer table would wrap round
// and point to wrong entries.
static_assert(std::size(kCatalogue) < 255, "entry numbers fit the index");

}  // namespace

// Returns a pointer into the constant table, valid for the whole run, or null for a code that is
// not listed. RUM code 2 is the first entry, so its cell holds 1 and the result is &kCatalogue[0];
// RUM code 12 has no entry, its cell holds 0 and the result is null.
const CodeEntry* find_code(CodeKind kind, std::int32_t code) {
    const auto k = static_cast<std::size_t>(kind);
    // These tests must come before the array access. They also turn away tree codes, whose kind
    // has no row.
    if (k >= kKinds || code < 0 || code >= kCodeLimit) return nullptr;
    const std::uint8_t entry = kIndex[k][static_cast<std::size_t>(code)];
    return entry == 0 ? nullptr : &kCatalogue[entry - 1];
}

std::string_view code_meaning(CodeKind kind, std::int32_t code) {
    // Tree codes share one text whatever their number. Without this test they would fall through
    // to the last line, as find_code has no entry for them.
    if (kind == CodeKind::tree) return kTreeCodeMeaning;
    if (const CodeEntry* e = find_code(kind, code)) return e->meaning;
    return "a code this engine does not record";
}

std::string_view kind_name(CodeKind kind) {
    switch (kind) {
        case CodeKind::rum: return "RUM-level";
        case CodeKind::general: return "general";
        case CodeKind::tree: return "tree";
    }
    // Reached only by a value that is none of the enumerators, for instance one made by a cast.
    return "unknown";
}

// Sorts by range alone, without looking the code up, so an unlisted positive number still gets an
// outcome. kFirstWarning itself counts as a warning, and negative numbers are not return codes.
std::string_view return_code_outcome(std::int32_t return_code) {
    if (return_code == 0) return "grouped, no code";
    if (return_code > 0 && return_code < kFirstWarning) return "in error";
    if (return_code >= kFirstWarning) return "grouped with a warning";
    return "not a return code";
}

// Finds the source of a code by trying the lists in a fixed order, which matters because the same
// number can stand in several. A blocking code found in both the RUM area and the tree list is put
// down to the RUM checks, whereas a warning found in both is put down to the tree. Changing the
// order of the tests changes the meaning reported for such codes.
CodeKind return_code_kind(std::int32_t return_code, const CodeListsView& lists) {
    const bool stay_level = find_code(CodeKind::general, return_code) != nullptr;
    const std::span<const std::int32_t> area = area_codes(lists.rum_errors);
    if (stay_level && holds(lists.general_codes, return_code)) return CodeKind::general;
    if (return_code < kFirstWarning && holds(area, return_code)) return CodeKind::rum;
    if (holds(lists.tree_codes, return_code)) return CodeKind::tree;
    if (holds(area, return_code)) return CodeKind::rum;
    // The code is in none of the lists but is listed as a general one, so the catalogue alone
    // decides.
    if (stay_level) return CodeKind::general;
    // A code that overflowed into the general list came from the list that
    // is full; when both are, from the RUM-level checks if they raise it.
    if (holds(lists.general_codes, return_code)) {
        // With only the tree list full, the code is a tree code. With both full, 63 goes to the
        // tree because the catalogue has no RUM entry for it, while 62 has one and goes to the RUM
        // checks.
        const bool area_full = full(area);
        const bool tree_full = full(lists.tree_codes);
        if (tree_full && !area_full) return CodeKind::tree;
        if (tree_full && find_code(CodeKind::rum, return_code) == nullptr) return CodeKind::tree;
    }
    // The fallback for what is left, including a code found in no list at all; code_meaning still
    // copes if the catalogue doesn't have it.
    return CodeKind::rum;
}

std::string_view return_code_meaning(std::int32_t return_code, const CodeListsView& lists) {
    // Has to come first: 0 is also the value of a free slot, so return_code_kind could find it in
    // a list and name a kind for it.
    if (return_code == 0) return "grouped without a code: the stay reached its group with nothing to report";
    return code_meaning(return_code_kind(return_code, lists), return_code);
}

std::span<const ErrorGhm> error_ghms() { return kErrorGhms; }

// Needs the exact GHM, all six characters in the same case; anything else, an ordinary group
// included, gives an empty view, which callers can use to tell error groups apart.
std::string_view error_ghm_meaning(std::string_view ghm) {
    for (const ErrorGhm& e : kErrorGhms)
        if (e.ghm == ghm) return e.meaning;
    return {};
}

}  // namespace vq9
