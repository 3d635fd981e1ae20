// The three code lists of a grouping call and the choice of the return code.
#pragma once

#include <array>
#include <cstdint>

#include "engine/result.h"

namespace vq9 {


// Codes below this are blocking; from it on they are warnings.
inline constexpr std::int32_t kFirstWarning = 60;

// Stay-level codes of the general list.
inline constexpr std::int32_t kCodeNoStorage = 3;
inline constexpr std::int32_t kCodeTreeFailure = 4;
inline constexpr std::int32_t kCodeCorruptTable = 8;
inline constexpr std::int32_t kCodeMissingTable = 9;

// Class of a warning for the choice of the return code (1 principal
// diagnosis, 2 acts, 3 associated diagnoses, 4 related diagnosis, 5 unit
// types where `unit_type_class` says the version has it), 0 for a code
// without a class.
int warning_class(std::int32_t code, bool unit_type_class = true);

// The RUM error area, the tree list and the general list of one call.
class CodeLists {
public:
    CodeLists() = default;
    // A copy holds the lists in its own storage.
    CodeLists(const CodeLists& other) { *this = other; }
    CodeLists& operator=(const CodeLists& other);

    // Empties the lists for a stay of `rum_count` RUMs (0 to 25). With
    // `result`, the RUM error area and the tree list are kept in the
    // result's own fields, where copy_to would put them: they do not change
    // after it (the GHS step records general codes only), so that the
    // result need not be copied into.
    void reset(int rum_count, GroupOutcome* result = nullptr);

    // Records a RUM-level code for RUM `rum`: into the area while it has room,
    // else into the general list. The RUM's counter grows in both cases.
    void record_rum(std::int32_t code, int rum);
    // Records a tree code: into the tree list while it has room, else into the
    // general list.
    void record_tree(std::int32_t code);
    // Records a stay-level code (3, 4, 8, 9). A full general list gives it its
    // last slot that holds an overflowed RUM-level or tree code, so that a
    // failed stay is never reported as a success.
    void record_general(std::int32_t code);

    // The smallest blocking code (1 to 59) among the RUM-level codes, those of
    // the area and those that overflowed into the general list; 0 when none.
    std::int32_t smallest_blocking() const;
    // The return code by the rules: smallest general code, smallest blocking
    // area code, smallest tree code, then the warning of the smallest class
    // (the unit type codes form a class where `unit_type_class`); 0 when no
    // rule gives a code.
    std::int32_t choose_return_code(bool unit_type_class = true) const;

    // Copies the lists into the result (those kept there already are).
    void copy_to(GroupOutcome& res) const;

    int rum_count() const { return rum_count_; }
    const std::array<std::int32_t, kRumAreaSize>& area() const { return *area_; }
    const std::array<std::int32_t, kTreeListSize>& tree() const { return *tree_; }
    const std::array<std::int32_t, kGeneralListSize>& general() const { return general_; }
    int area_end() const { return area_next_; }

private:
    void append_general(std::int32_t code, bool stay_level);

    int rum_count_ = 0;
    int area_next_ = 1;
    int tree_used_ = 0;
    int general_used_ = 0;
    // The area and the tree list: this object's own, or the fields of the
    // result given to reset().
    std::array<std::int32_t, kRumAreaSize> own_area_{};
    std::array<std::int32_t, kTreeListSize> own_tree_{};
    std::array<std::int32_t, kRumAreaSize>* area_ = &own_area_;
    std::array<std::int32_t, kTreeListSize>* tree_ = &own_tree_;
    std::array<std::int32_t, kGeneralListSize> general_{};
    // Which general slots hold a stay-level code rather than an overflowed one.
    std::array<bool, kGeneralListSize> stay_level_{};
    // Whether each general slot holds an overflowed RUM-level code.
    std::array<bool, kGeneralListSize> from_rum_{};
};

}  // namespace vq9
