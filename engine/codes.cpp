/*
 * Collects the codes raised while one stay is grouped and picks the single return code from them.
 * A call starts with reset, which sizes the RUM area and binds the area and tree list to the
 * result or to the object's own arrays. The record methods then append codes, and what does not
 * fit spills into the general list, where two flag arrays remember its origin. The choice reads
 * only the filled slots, and copy_to comes last.
 */
#include "engine/codes.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace vq9 {

// A smaller class wins over a smaller code: 78 (class 2) is preferred to 70 (class 3). A code
// given class 0 can never be returned as a warning.
int warning_class(std::int32_t code, bool unit_type_class) {
    switch (code) {
        case 67: case 68: case 84: case 85: case 86: case 87: case 88: case 89: return 1;
        case 73: case 74: case 78: case 79: return 2;
        case 70: case 71: case 90: case 91: case 92: case 93: return 3;
        case 94: case 95: case 96: case 97: case 98: case 99: return 4;
        case 100: case 101: return unit_type_class ? 5 : 0;
        default: return 0;
    }
}

// The copy reads through the other object's pointers, which may lead into a result, but points its
// own at its own arrays, so it does not depend on that result's lifetime. Without the
// self-assignment check, lists bound to a result would be detached from it.
CodeLists& CodeLists::operator=(const CodeLists& other) {
    if (this == &other) return *this;
    rum_count_ = other.rum_count_;
    area_next_ = other.area_next_;
    tree_used_ = other.tree_used_;
    general_used_ = other.general_used_;
    own_area_ = *other.area_;
    own_tree_ = *other.tree_;
    area_ = &own_area_;
    tree_ = &own_tree_;
    general_ = other.general_;
    stay_level_ = other.stay_level_;
    from_rum_ = other.from_rum_;
    return *this;
}

void CodeLists::reset(int rum_count, GroupOutcome* result) {
    area_ = result != nullptr ? &result->rum_errors : &own_area_;
    tree_ = result != nullptr ? &result->tree_codes : &own_tree_;
    // Clamped because the count fixes where codes start in the area and bounds the counters.
    rum_count_ = std::clamp(rum_count, 0, kMaxRums);
    // Plain arrays of numbers and flags: zeroed as bytes, in a few wide stores.
    std::memset(area_->data(), 0, sizeof *area_);
    std::memset(tree_->data(), 0, sizeof *tree_);
    // The general list and its two flag arrays are only ever written before
    // general_used_, so they are all zeros already when it is 0, as after a
    // stay that recorded no general code.
    if (general_used_ != 0) {
        std::memset(general_.data(), 0, sizeof general_);
        std::memset(stay_level_.data(), 0, sizeof stay_level_);
        std::memset(from_rum_.data(), 0, sizeof from_rum_);
    }
    (*area_)[0] = rum_count_;
    // With 3 RUMs, element 0 holds 3, elements 1 to 3 are the counters and the first code goes to
    // element 4.
    area_next_ = rum_count_ + 1;
    tree_used_ = 0;
    general_used_ = 0;
}

void CodeLists::append_general(std::int32_t code, bool stay_level) {
    if (general_used_ < kGeneralListSize) {
        general_[general_used_] = code;
        stay_level_[general_used_] = stay_level;
        ++general_used_;
    }
}

void CodeLists::record_rum(std::int32_t code, int rum) {
    if (area_next_ < kRumAreaSize) {
        (*area_)[area_next_++] = code;
    } else {
        // The slot is flagged only if the append took place; a full general list drops the code.
        const int slot = general_used_;
        append_general(code, false);
        if (slot < general_used_) from_rum_[slot] = true;
    }
    // A RUM index out of range still has its code recorded, but no counter moves.
    if (rum >= 0 && rum < rum_count_) ++(*area_)[1 + rum];
}

void CodeLists::record_tree(std::int32_t code) {
    if (tree_used_ < kTreeListSize)
        (*tree_)[tree_used_++] = code;
    else
        append_general(code, false);
}

void CodeLists::record_general(std::int32_t code) {
    if (general_used_ < kGeneralListSize) {
        append_general(code, true);
        return;
    }
    // Searched from the end, so the latest overflowed code is given up first. If every slot is
    // stay-level, the new code is dropped.
    for (int slot = kGeneralListSize - 1; slot >= 0; --slot) {
        if (!stay_level_[slot]) {
            general_[slot] = code;
            stay_level_[slot] = true;
            from_rum_[slot] = false;
            return;
        }
    }
}

namespace {

// Smallest non-zero value of `values` that `keep` accepts; 0 when none.
template <typename Range, typename Keep>
std::int32_t smallest(const Range& values, Keep keep) {
    std::int32_t best = 0;
    for (std::int32_t v : values)
        if (v != 0 && keep(v) && (best == 0 || v < best)) best = v;
    return best;
}

bool is_blocking(std::int32_t v) { return v > 0 && v < kFirstWarning; }

}  // namespace

std::int32_t CodeLists::smallest_blocking() const {
    std::int32_t best = 0;
    for (int i = rum_count_ + 1; i < area_next_; ++i)
        if (is_blocking((*area_)[i]) && (best == 0 || (*area_)[i] < best)) best = (*area_)[i];
    // The flag keeps out stay-level codes and overflowed tree codes, whose numbers may also lie
    // below 60.
    for (int i = 0; i < general_used_; ++i)
        if (from_rum_[i] && is_blocking(general_[i]) && (best == 0 || general_[i] < best))
            best = general_[i];
    return best;
}

std::int32_t CodeLists::choose_return_code(bool unit_type_class) const {
    // Only the slots the lists have filled hold codes; the others are 0.
    const std::span<const std::int32_t> general(general_.data(), static_cast<std::size_t>(general_used_));
    const std::span<const std::int32_t> tree(tree_->data(), static_cast<std::size_t>(tree_used_));
    if (const auto c = smallest(general, [](std::int32_t) { return true; }); c != 0) return c;
    // Only the elements the area has filled hold codes.
    std::int32_t best = 0;
    for (int i = rum_count_ + 1; i < area_next_; ++i)
        if (is_blocking((*area_)[i]) && (best == 0 || (*area_)[i] < best)) best = (*area_)[i];
    if (best != 0) return best;
    if (const auto c = smallest(tree, [](std::int32_t) { return true; }); c != 0) return c;
    int best_class = 0;
    for (int i = rum_count_ + 1; i < area_next_; ++i) {
        const std::int32_t v = (*area_)[i];
        const int k = v != 0 ? warning_class(v, unit_type_class) : 0;
        if (k == 0) continue;
        // With 91, 78 and 74 recorded in that order, 91 (class 3) is taken first, 78 (class 2)
        // replaces it, then 74 wins within class 2.
        if (best_class == 0 || k < best_class || (k == best_class && v < best)) {
            best_class = k;
            best = v;
        }
    }
    return best;
}

void CodeLists::copy_to(GroupOutcome& res) const {
    // Lists bound to this same result by reset are already in place; any other result gets a full
    // copy.
    if (area_ != &res.rum_errors) res.rum_errors = *area_;
    if (tree_ != &res.tree_codes) res.tree_codes = *tree_;
    res.general_codes = general_;
}

}  // namespace vq9
