// The engine's own result of grouping one stay: what the steps fill, in the
// engine's terms, apart from the C records of any library. Each library's
// exports write it into its own records (version 9: "%03d" return codes and
// a GHS record with unit entries; version 8.9: "%02d" and another field
// order); a generator's engine port carries it as it is.
//
// Texts are fixed-width characters without a NUL; numbers are plain integers
// that the writers format and cut to their fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/rum_layout.h"

namespace vq9 {

// Sizes of the three code lists.
inline constexpr int kRumAreaSize = 100;
inline constexpr int kTreeListSize = 5;
inline constexpr int kGeneralListSize = 20;

// The grouping result proper.
struct GroupOutcome {
    // RUMs used, after the cap at 25 (version 8.9: after the merging).
    std::int32_t rum_count = 0;
    // Index (from 0) of the main RUM; meaningful only when main_rum_set,
    // since a call that fails before the choice leaves the caller's value.
    std::int32_t main_rum = 0;
    bool main_rum_set = false;
    // Two-character version of the tables; meaningful only when
    // classif_version_set (every table open and of one version).
    std::array<char, 2> classif_version{};
    bool classif_version_set = false;
    // The major category, two digits ("90" for every error GHM).
    std::array<char, 2> cmd{};
    // The four characters after the category ("Z00Z", "Z03Z", "Z04Z" for the
    // error GHMs).
    std::array<char, 4> ghm{};
    // The return code as a number: the leaf's, or the code chosen from the
    // lists, or the code of the failing step. Written "%03d" (version 9) or
    // "%02d" (version 8.9), cut to the field.
    std::int32_t return_code = 0;
    // The RUM error area: [0] the RUM count n, [1..n] the codes raised per
    // RUM, then the RUM-level codes in the order raised; 0 where unfilled.
    std::array<std::int32_t, kRumAreaSize> rum_errors{};
    // Codes raised by the decision tree, in the order raised.
    std::array<std::int32_t, kTreeListSize> tree_codes{};
    // Stay-level codes (storage, tree failure, tables) and overflowed codes.
    std::array<std::int32_t, kGeneralListSize> general_codes{};
};

// One unit of the stay in the version-9 GHS record.
struct UnitEntry {
    // 1 when the unit stay qualifies by its acts and IGS score.
    std::int32_t igs_qualified = 0;
    // The unit type code of the RUM (two characters, blanks as read).
    std::array<char, 2> unit_type{};
    // Always zero: the type code is followed by two zero bytes wherever an
    // entry is written out, so that the entries go out whole.
    std::array<char, 2> after_type{};
    // The unit's length of stay in days.
    std::int32_t unit_days = 0;
};

// The tariff group of the stay and its supplements. Fields that one version
// does not have stay 0 in the other's result.
struct GhsOutcome {
    // The GHS number, four characters; "9999" when no GHS applies.
    std::array<char, 4> ghs{'9', '9', '9', '9'};
    // Always zero. The fields are in the order of the version-9 GHS record,
    // whose text is followed by its NUL and padding, so that the version-9
    // exports write the record in one copy.
    std::array<char, 4> after_ghs{};
    // Days of stay beyond the high bound.
    std::int32_t high_days = 0;
    // 1 when the stay is shorter than the low bound and did not end by death.
    std::int32_t short_stay = 0;
    // Realisations of the three kinds of supplement acts.
    std::int32_t act_count_1 = 0;
    std::int32_t act_count_2 = 0;
    std::int32_t act_count_3 = 0;
    // Version 9: 0 to 3 by the act table; version 8.9: always 0.
    std::int32_t act_group_type = 0;
    // 1 when Z7580 is in the stay's diagnosis list.
    std::int32_t has_z7580 = 0;
    // 1 when the stay's entry mode and exit mode are both 0.
    std::int32_t entry_exit_zero = 0;
    // Version 9: days in units of type 04, 05 and 06 (CMD 15 stays).
    std::int32_t unit_days_04 = 0;
    std::int32_t unit_days_05 = 0;
    std::int32_t unit_days_06 = 0;
    // Realisations of dialysis acts.
    std::int32_t dialysis_acts = 0;
    // Version 9: one entry per RUM of the stay, zero beyond it.
    std::array<UnitEntry, kMaxRums> units{};
    // Version 8.9: intensive-care supplement days.
    std::int32_t rea_days = 0;
    // The entries of units from the first that may hold other than zeros:
    // those the engine filled since the record was last cleared, every entry
    // beyond being zero. The engine's clearing for the next stay then zeroes
    // only those. Not part of the C record. Code that fills entries itself
    // into a record it then hands to the engine raises it to match.
    std::int32_t units_filled = 0;
};

// The stay information: ages, length of stay and the two code lists.
struct StayValues {
    // Age in whole years at the entry date of the first RUM.
    std::int32_t age_years = 0;
    // Age in days when under one year, else 0.
    std::int32_t age_days = 0;
    // Length of stay in days, at most 999; 0 on a failed call.
    std::int32_t stay_length = 0;
    // The retained diagnoses, kDiagWidth characters each and a NUL, or null
    // (on a failed call). Kept by the engine until the stay ends where the
    // build keeps the lists; otherwise allocated with malloc, since the list
    // crosses the C interface, and freed by whoever takes it.
    char* diag_list = nullptr;
    std::int32_t diag_count = 0;
    // The acts of the stay and a NUL, or null; entry width by version and
    // format (version 9 CCAM: the 26-character zones; otherwise code and
    // count). Allocated like diag_list.
    char* act_list = nullptr;
    std::int32_t act_count = 0;
};

// The buffer of one stay_info list where the engine keeps the lists itself
// (BuildBehaviour::keeps_lists): the list of each stay is built into the
// same storage, which grows to the longest list seen and is handed back by
// release().
class ListBuffer {
public:
    // Room for a list of `bytes` bytes, valid until clear(); std::bad_alloc
    // when storage runs out.
    char* take(std::size_t bytes) {
        if (bytes_.size() < bytes) bytes_.resize(bytes);
        used_ = bytes;
        return bytes_.data();
    }
    // Zeroes what the last list wrote: nothing of it can be read afterwards.
    void clear() {
        if (used_ != 0) std::memset(bytes_.data(), 0, used_);
        used_ = 0;
    }
    void release() {
        bytes_ = std::vector<char>();
        used_ = 0;
    }

private:
    std::vector<char> bytes_;
    std::size_t used_ = 0;
};

// The two lists of stay_info kept by the engine.
struct KeptLists {
    ListBuffer diags;
    ListBuffer acts;

    void clear() {
        diags.clear();
        acts.clear();
    }
    void release() {
        diags.release();
        acts.release();
    }
};

// Everything one grouping call gives.
struct Grouping {
    GroupOutcome result;
    GhsOutcome ghs;
    StayValues stay;
    // True when the call ended in a failure fill (a RUM or general failure):
    // the engine has already released what the stay held.
    bool failed = false;
};

// Copies the characters of `from` and a NUL into a text field of a C record,
// one character longer.
template <std::size_t N, std::size_t M>
void put_text(char (&to)[M], const std::array<char, N>& from) {
    static_assert(M == N + 1);
    std::memcpy(to, from.data(), N);
    to[N] = '\0';
}

// Writes the stay values into the stay_info record of either engine's C
// interface (the two headers declare records of the same name and fields).
// The lists are handed over as they are: the record's owner frees them.
template <class Info>
void write_stay_info(const StayValues& from, Info& to) {
    to.age_years = from.age_years;
    to.age_days = from.age_days;
    to.stay_length = from.stay_length;
    to.diag_count = from.diag_count;
    to.diag_list = from.diag_list;
    to.act_count = from.act_count;
    to.act_list = from.act_list;
}

}  // namespace vq9
