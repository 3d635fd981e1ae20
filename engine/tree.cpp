// The decision tree walk. Each node of the tree table names one of 33 tests
// by its opcode; the test's answer picks the child to visit next, until a leaf
// gives the major category, the GHM and the return code.
//
// The tree is outside input, so the walk guards against every fault a damaged
// table could hold: an opcode with no test, a child number beyond the tree
// section (or below node 0), and a cycle. Each of them ends the walk with the
// tree failure, so the walk always ends.
#include "engine/tree.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "common/fixed_field.h"
#include "engine/trace.h"

namespace vq9 {

using common::field;
using common::leading_number;
using common::write_fixed;

namespace {

// The two-character realisation count as the merge reads it: its numeric
// value, a count of 0 (or blank) standing for one realisation.
std::int32_t realisation_count(std::string_view text) {
    const std::int32_t v = leading_number(text);
    return v == 0 ? 1 : v;
}

// Adds act i of RUM `ru` to retained_acts when it is valid over the RUM's
// dates: an act already listed with the same code takes its realisations
// instead, and a blank code is left out.
void retain_act(Stay& stay, std::size_t i, std::size_t ru) {
    auto& list = stay.retained_acts;
    const ActLookup& info = stay.act_info[i];
    if (info.last_day < stay.entry_day[ru] || info.first_day > stay.exit_day[ru]) return;

    const std::string_view code = stay.act(i);
    bool merged = false;
    for (const std::int32_t listed : list) {
        const auto lu = static_cast<std::size_t>(listed);
        if (stay.act(lu) != code) continue;
        const std::int32_t sum = std::min<std::int32_t>(
            realisation_count(stay.act_count_text(lu)) + realisation_count(stay.act_count_text(i)),
            99);
        write_fixed(stay.act_counts.data() + lu * 2, 2, static_cast<std::uint32_t>(sum));
        merged = true;
        break;
    }
    if (merged || common::is_blank(code)) return;
    list.push_back(static_cast<std::int32_t>(i));
}

}  // namespace

void build_act_list(Stay& stay) {
    auto& list = stay.retained_acts;
    list.clear();
    const std::size_t total = std::min(stay.act_count(), stay.act_info.size());
    if (total == 0 || stay.first_act.size() < 2) return;
    list.reserve(total);

    // The acts RUM by RUM: first_act holds each RUM's first act, ascending,
    // then the total, so act i belongs to the RUM r with first_act[r] <= i <
    // first_act[r + 1] (rum_of_act), and acts from the total on to none.
    const std::size_t rums = std::min<std::size_t>(stay.first_act.size() - 1, kMaxRums);
    for (std::size_t ru = 0; ru < rums; ++ru) {
        const auto begin = static_cast<std::size_t>(std::max(stay.first_act[ru], 0));
        const std::size_t end = std::min(static_cast<std::size_t>(std::max(stay.first_act[ru + 1], 0)), total);
        for (std::size_t i = begin; i < end; ++i)
            retain_act(stay, i, ru);
    }
}

namespace {

// The number of a one-character field: its digit, else 0 (the
// leading-digits reading of one character).
constexpr std::int32_t digit_value(char c) { return common::is_digit(c) ? c - '0' : 0; }

// The leading-digits reading of the W characters at `p`; W digits, the
// usual field, are read at once.
template <std::size_t W>
[[gnu::always_inline]] inline std::int32_t number_at(const char* p) {
    static_assert(W <= 9);
    if (common::all_digits_at<W>(p)) {
        std::int32_t v = 0;
        for (std::size_t i = 0; i < W; ++i) v = v * 10 + (p[i] - '0');
        return v;
    }
    return leading_number(std::string_view(p, W));
}

// The stay kind (from the sessions and whether the stay begins and ends on
// one day) and the ages, the facts that both readings end with.
void set_kind_and_ages(StayFacts& f, bool same_day, const Stay& stay) {
    if (same_day)
        f.stay_kind = f.sessions == 0 ? 4 : 8;
    else
        f.stay_kind = f.sessions == 0 ? 1 : 2;
    f.age_years = stay.age_years;
    f.age_days = stay.age_days;
}

// derive_facts for records of layout L that all hold their fixed part (every
// record the conversion makes): every field read in place at its width.
template <const RecordLayout& L>
StayFacts facts_of_whole_records(const Stay& stay, int n) {
    static constexpr const RecordLayout& layout = L;
    StayFacts f;
    const char* first = stay.records[0].data();
    const char* last = stay.records[static_cast<std::size_t>(n - 1)].data();

    f.exit_mode = digit_value(last[layout.exit_mode.pos]);
    f.exit_destination = digit_value(last[layout.destination.pos]);
    f.entry_mode = digit_value(first[layout.entry_mode.pos]);
    f.first_destination = digit_value(first[layout.destination.pos]);
    f.position58 = static_cast<unsigned char>(first[layout.position58]);
    f.sex = static_cast<unsigned char>(first[layout.sex.pos]);
    const char* weight = first + layout.weight.pos;
    f.weight = common::all_blank_at<layout.weight.len>(weight) ? 0 : number_at<layout.weight.len>(weight);
    f.sessions = two_character_number(first[layout.sessions.pos], first[layout.sessions.pos + 1]);

    const bool have_days = stay.unit_days.size() >= static_cast<std::size_t>(n);
    for (int i = 0; i < n; ++i) {
        const char* rec = stay.records[static_cast<std::size_t>(i)].data();
        f.igs = std::max(f.igs, number_at<layout.igs.len>(rec + layout.igs.pos));
        f.length_of_stay += have_days ? stay.unit_days[static_cast<std::size_t>(i)]
                                      : unit_duration(layout, stay.record(i));
    }

    static_assert(layout.entry_date.len == 8 && layout.exit_date.len == 8);
    const bool same_day = std::memcmp(first + layout.entry_date.pos, last + layout.exit_date.pos, 8) == 0;
    set_kind_and_ages(f, same_day, stay);
    return f;
}

// derive_facts for records of layout L.
template <const RecordLayout& L>
StayFacts facts_of(const Stay& stay) {
    static constexpr const RecordLayout& layout = L;
    StayFacts f;
    const int n = std::min<int>(stay.rum_count, static_cast<int>(stay.records.size()));
    if (n <= 0) return f;
    bool whole = true;
    for (int i = 0; i < n; ++i) whole = whole && stay.records[static_cast<std::size_t>(i)].size() >= layout.width;
    if (whole) return facts_of_whole_records<L>(stay, n);
    const std::string_view first = stay.record(0);
    const std::string_view last = stay.record(n - 1);

    f.exit_mode = leading_number(field(last, layout.exit_mode));
    f.exit_destination = leading_number(field(last, layout.destination));
    f.entry_mode = leading_number(field(first, layout.entry_mode));
    f.first_destination = leading_number(field(first, layout.destination));
    f.position58 = static_cast<unsigned char>(common::char_at(first, layout.position58));
    f.sex = static_cast<unsigned char>(common::char_at(first, layout.sex.pos));
    const std::string_view weight = field(first, layout.weight);
    f.weight = common::is_blank(weight) ? 0 : leading_number(weight);
    f.sessions = leading_number(field(first, layout.sessions));

    const bool have_days = stay.unit_days.size() >= static_cast<std::size_t>(n);
    for (int i = 0; i < n; ++i) {
        const std::string_view rec = stay.record(i);
        f.igs = std::max(f.igs, leading_number(field(rec, layout.igs)));
        f.length_of_stay += have_days ? stay.unit_days[static_cast<std::size_t>(i)] : unit_duration(layout, rec);
    }

    const bool same_day = field(first, layout.entry_date) == field(last, layout.exit_date);
    set_kind_and_ages(f, same_day, stay);
    return f;
}

}  // namespace

StayFacts derive_facts(const Stay& stay) {
    return with_record_layout(stay.rec(), [&](auto layout) { return facts_of<decltype(layout)::value>(stay); });
}

namespace {

// What a test reads: the stay with its looked-up rows, the facts, and the
// tables (for the exclusion bitmaps). Opcode 28 records into `codes`.
using Row = std::span<const std::uint8_t>;

struct WalkContext {
    const Stay& stay;
    const TableSet& tables;
    const StayFacts& facts;
    CodeLists& codes;
    // The rows of the DP and the DR (entry_row of entries 0 and 1), which
    // most tests read: looked up once for the walk.
    Row dp_row;
    Row dr_row;
};

// Number of retained diagnoses; entry 0 is the DP, entry 1 the DR, entries
// from 2 on the associated ones.
std::size_t entry_count(const WalkContext& c) { return c.stay.retained_diags.size(); }

// The looked-up data of retained entry `e` (an empty row for a missing entry).
const DiagLookup* entry_lookup(const WalkContext& c, std::size_t e) {
    if (e >= entry_count(c)) return nullptr;
    const auto d = static_cast<std::size_t>(c.stay.retained_diags[e]);
    return d < c.stay.diag_info.size() ? &c.stay.diag_info[d] : nullptr;
}
Row entry_row(const WalkContext& c, std::size_t e) {
    const DiagLookup* l = entry_lookup(c, e);
    return l != nullptr ? l->row : Row{};
}
Row act_row(const WalkContext& c, std::int32_t x) {
    const auto xu = static_cast<std::size_t>(x);
    return xu < c.stay.act_info.size() ? c.stay.act_info[xu].row : Row{};
}

// Byte `column` of a row taken as a signed 8-bit value.
std::int32_t signed_byte(Row row, std::size_t column) {
    return static_cast<std::int8_t>(row_byte(row, column));
}
bool has_bit(Row row, std::size_t column, std::uint8_t mask) {
    return (row_byte(row, column) & mask) != 0;
}
bool all_zero(Row row) {
    return std::all_of(row.begin(), row.end(), [](std::uint8_t b) { return b == 0; });
}
std::int32_t value_of(const TreeNode& n) { return n.p1 * 256 + n.p2; }
std::int32_t answer(bool b) { return b ? 1 : 0; }

constexpr std::size_t kDp = 0;
constexpr std::size_t kDr = 1;
constexpr std::size_t kFirstAssociated = 2;

// Number of retained entries from `from` on whose row has the node's bit.
std::size_t entries_with_bit(const WalkContext& c, std::size_t from, std::size_t column,
                             std::uint8_t mask) {
    std::size_t count = 0;
    for (std::size_t e = from; e < entry_count(c); ++e)
        if (has_bit(entry_row(c, e), column, mask)) ++count;
    return count;
}

// Number of retained acts whose row has the bit.
std::size_t acts_with_bit(const WalkContext& c, std::size_t column, std::uint8_t mask) {
    std::size_t count = 0;
    for (const std::int32_t x : c.stay.retained_acts)
        if (has_bit(act_row(c, x), column, mask)) ++count;
    return count;
}

// True when bit `b` is set in an exclusion bitmap, the most significant bit of
// each byte first.
bool bitmap_has(Row bitmap, std::uint32_t b) {
    return has_bit(bitmap, b / 8u, static_cast<std::uint8_t>(128u >> (b % 8u)));
}

// The associated-diagnosis test that ignores an associated diagnosis whose
// exclusion list excludes it next to the DP or the DR.
std::int32_t associated_with_exclusions(const WalkContext& c, std::size_t column, std::uint8_t mask) {
    const DiagLookup* dp = entry_lookup(c, kDp);
    const DiagLookup* dr = entry_lookup(c, kDr);
    const std::uint32_t b1 = dp != nullptr ? dp->exclusion_bit : 0;
    const bool dr_written =
        dr != nullptr && !common::is_blank(c.stay.diag(static_cast<std::size_t>(c.stay.retained_diags[kDr])));
    const std::uint32_t b2 = dr_written ? dr->exclusion_bit : 0;
    for (std::size_t e = kFirstAssociated; e < entry_count(c); ++e) {
        const DiagLookup* l = entry_lookup(c, e);
        if (l == nullptr || !has_bit(l->row, column, mask)) continue;
        if (l->exclusion_list == 0) return 1;
        const Row bitmap = c.tables.read_exclusion_row(l->exclusion_list);
        // Without a DR, b2 is 0 and bit 0 of the bitmap is tested like any
        // other: tables that give no diagnosis bit 0 never set it in a list.
        const bool excluded = bitmap_has(bitmap, b1) || bitmap_has(bitmap, b2);
        if (!excluded) return 1;
    }
    return 0;
}

// Opcode 6.
std::int32_t associated_test(const WalkContext& c, const TreeNode& n) {
    std::size_t column = n.p1;
    if (n.p1 > 128) {
        column = n.p1 - 128u;
        const DiagLookup* dp = entry_lookup(c, kDp);
        if (dp != nullptr && dp->exclusion_bit != 0) return associated_with_exclusions(c, column, n.p2);
    }
    return answer(entries_with_bit(c, kFirstAssociated, column, n.p2) > 0);
}

std::int32_t op_dp_value(const WalkContext& c, const TreeNode& n) {
    return signed_byte(c.dp_row, n.p1);
}
std::int32_t op_act_has_bit(const WalkContext& c, const TreeNode& n) {
    return answer(acts_with_bit(c, n.p1, n.p2) > 0);
}
std::int32_t op_age(const WalkContext& c, const TreeNode& n) {
    switch (n.p2) {
        case 0: return answer(c.facts.age_years > n.p1);
        case 1: return answer(c.facts.age_years > 0 || c.facts.age_days > n.p1);
        default: return 9999;  // above any highest allowed answer: a tree failure
    }
}
std::int32_t op_old_or_associated(const WalkContext& c, const TreeNode& n) {
    return c.facts.age_years > 69 ? 1 : associated_test(c, n);
}
std::int32_t op_dp_has_bit(const WalkContext& c, const TreeNode& n) {
    return answer(has_bit(c.dp_row, n.p1, n.p2));
}
std::int32_t op_any_diag_has_bit(const WalkContext& c, const TreeNode& n) {
    return answer(entries_with_bit(c, kDp, n.p1, n.p2) > 0);
}
// True when some listed diagnosis with a non-zero row lacks the bit.
bool some_known_diag_lacks_bit(const WalkContext& c, const TreeNode& n) {
    for (std::size_t e = kDp; e < entry_count(c); ++e) {
        const Row row = entry_row(c, e);
        if (!all_zero(row) && !has_bit(row, n.p1, n.p2)) return true;
    }
    return false;
}
std::int32_t op_every_diag_has_bit(const WalkContext& c, const TreeNode& n) {
    return answer(!some_known_diag_lacks_bit(c, n));
}
std::int32_t op_operating_acts_have_bit(const WalkContext& c, const TreeNode& n) {
    bool any = false;
    for (const std::int32_t x : c.stay.retained_acts) {
        const Row row = act_row(c, x);
        if (!has_bit(row, 0, 128)) continue;
        if (!has_bit(row, n.p1, n.p2)) return 0;
        any = true;
    }
    return answer(any);
}
std::int32_t op_two_acts_have_bit(const WalkContext& c, const TreeNode& n) {
    return answer(acts_with_bit(c, n.p1, n.p2) >= 2);
}
std::int32_t op_zero(const WalkContext&, const TreeNode&) { return 0; }
std::int32_t op_dp_value_is(const WalkContext& c, const TreeNode& n) {
    return answer(signed_byte(c.dp_row, n.p1) == n.p2);
}
std::int32_t op_sex(const WalkContext& c, const TreeNode& n) { return answer(c.facts.sex == n.p1); }
std::int32_t op_stay_kind(const WalkContext& c, const TreeNode& n) {
    return answer((c.facts.stay_kind & n.p1) != 0);
}
std::int32_t op_weight(const WalkContext& c, const TreeNode& n) {
    return answer(c.facts.weight > value_of(n));
}
std::int32_t op_position58(const WalkContext& c, const TreeNode& n) {
    return answer(c.facts.position58 == n.p1);
}
std::int32_t op_two_diags_have_bit(const WalkContext& c, const TreeNode& n) {
    const bool main = has_bit(c.dp_row, n.p1, n.p2) || has_bit(c.dr_row, n.p1, n.p2);
    return answer((main ? 1u : 0u) + entries_with_bit(c, kFirstAssociated, n.p1, n.p2) >= 2);
}
std::int32_t op_modes(const WalkContext& c, const TreeNode& n) {
    switch (n.p2) {
        case 0: return answer(c.facts.exit_mode == n.p1);
        case 1: return answer(c.facts.exit_destination == n.p1);
        case 2: return answer(c.facts.entry_mode == n.p1);
        case 3: return answer(c.facts.first_destination == n.p1);
        default: return 0;
    }
}
std::int32_t op_value(const WalkContext&, const TreeNode& n) { return value_of(n); }
std::int32_t op_igs(const WalkContext& c, const TreeNode& n) {
    return answer(c.facts.igs != 0 && c.facts.igs > value_of(n));
}
std::int32_t op_shorter_than(const WalkContext& c, const TreeNode& n) {
    return answer(c.facts.length_of_stay < value_of(n));
}
std::int32_t op_dr_value(const WalkContext& c, const TreeNode& n) {
    return signed_byte(c.dr_row, n.p1);
}
std::int32_t op_dr_has_bit(const WalkContext& c, const TreeNode& n) {
    return answer(has_bit(c.dr_row, n.p1, n.p2));
}
std::int32_t op_dr_value_is(const WalkContext& c, const TreeNode& n) {
    return signed_byte(c.dr_row, n.p1) == n.p2 ? n.p2 : 0;
}
std::int32_t op_record_code(const WalkContext& c, const TreeNode& n) {
    c.codes.record_tree(n.p1);
    return 0;
}
std::int32_t op_length_is(const WalkContext& c, const TreeNode& n) {
    return answer(c.facts.length_of_stay == value_of(n));
}
std::int32_t op_sessions_are(const WalkContext& c, const TreeNode& n) {
    return answer(c.facts.sessions == value_of(n));
}
std::int32_t op_some_diag_lacks_bit(const WalkContext& c, const TreeNode& n) {
    return answer(some_known_diag_lacks_bit(c, n));
}
std::int32_t op_some_act_lacks_bit(const WalkContext& c, const TreeNode& n) {
    return answer(acts_with_bit(c, n.p1, n.p2) < c.stay.retained_acts.size());
}

constexpr std::uint8_t kLeaf = 12;
constexpr std::uint8_t kUnbounded = 20;

// The 33 tests by opcode, dispatched by a switch in the walk's loop so that
// the small ones are inlined there. Opcode 12 is the leaf, never evaluated.
constexpr std::size_t kOpcodeCount = 33;
[[gnu::always_inline]] inline std::int32_t evaluate(const WalkContext& c, const TreeNode& n) {
    switch (n.opcode) {
        case 0: return op_dp_value(c, n);
        case 1: return op_dp_value(c, n);
        case 2: return op_act_has_bit(c, n);
        case 3: return op_age(c, n);
        case 4: return op_old_or_associated(c, n);
        case 5: return op_dp_has_bit(c, n);
        case 6: return associated_test(c, n);
        case 7: return op_any_diag_has_bit(c, n);
        case 8: return op_every_diag_has_bit(c, n);
        case 9: return op_operating_acts_have_bit(c, n);
        case 10: return op_two_acts_have_bit(c, n);
        case 11: return op_zero(c, n);
        case 12: return op_zero(c, n);
        case 13: return op_dp_value_is(c, n);
        case 14: return op_sex(c, n);
        case 15: return op_stay_kind(c, n);
        case 16: return op_weight(c, n);
        case 17: return op_position58(c, n);
        case 18: return op_two_diags_have_bit(c, n);
        case 19: return op_modes(c, n);
        case 20: return op_value(c, n);
        case 21: return op_igs(c, n);
        case 22: return op_shorter_than(c, n);
        case 23: return op_zero(c, n);
        case 24: return op_zero(c, n);
        case 25: return op_dr_value(c, n);
        case 26: return op_dr_has_bit(c, n);
        case 27: return op_dr_value_is(c, n);
        case 28: return op_record_code(c, n);
        case 29: return op_length_is(c, n);
        case 30: return op_sessions_are(c, n);
        case 31: return op_some_diag_lacks_bit(c, n);
        case 32: return op_some_act_lacks_bit(c, n);
        default: return 0;  // no such test: the walk ends before asking
    }
}

void write_outputs(GroupOutcome& res, std::int32_t cmd_number, const char ghm[4], std::int32_t code) {
    write_fixed(res.cmd.data(), res.cmd.size(), static_cast<std::uint32_t>(cmd_number));
    std::memcpy(res.ghm.data(), ghm, res.ghm.size());
    res.return_code = code;
}

// The tree failure: 90Z04Z with return code 4 and the general code 4.
TreeOutcome tree_failure(CodeLists& codes, GroupOutcome& res) {
    constexpr std::int32_t kErrorCmd = 90;
    constexpr std::uint16_t kZ04Z = 4048;
    write_outputs(res, kErrorCmd, "Z04Z", kCodeTreeFailure);
    codes.record_general(kCodeTreeFailure);
    return TreeOutcome{kCodeTreeFailure, kErrorCmd, kZ04Z};
}

// The walk from the root to a leaf; nothing for the tree failure. Compiled
// twice: with kTraced each node is noted in the stay's trace, and without it
// the walk is the plain walk. The nodes are those the table set decoded at
// load; a child number outside them ends the walk.
template <bool kTraced>
std::optional<std::size_t> find_leaf(const WalkContext& c) {
    Trace* const trace = c.stay.trace;
    const auto note_step = [=](std::int64_t number, const TreeNode& node, std::int32_t ans) {
        if constexpr (kTraced) trace->path.push_back(TreeStep{static_cast<std::uint32_t>(number), node, ans});
    };
    const auto walk_ends = [=](TreeEnd end) -> std::optional<std::size_t> {
        if constexpr (kTraced) trace->end = end;
        return std::nullopt;
    };
    [[maybe_unused]] std::int64_t number = 0;
    const std::span<const TreeNode> nodes = c.tables.tree_nodes();
    if (nodes.empty()) return walk_ends(TreeEnd::child_outside);
    std::size_t at = 0;
    // A walk that takes more steps than the tree has nodes has visited some
    // node twice: the tree holds a cycle and the walk would never end.
    const std::size_t max_steps = nodes.size();
    for (std::size_t steps = 0; nodes[at].opcode != kLeaf; ++steps) {
        const TreeNode& node = nodes[at];
        if (steps >= max_steps) return walk_ends(TreeEnd::cycle);
        if (node.opcode >= kOpcodeCount) {  // no test for this opcode
            note_step(number, node, 0);
            return walk_ends(TreeEnd::unknown_opcode);
        }
        const std::int32_t ans = evaluate(c, node);
        note_step(number, node, ans);
        if (node.opcode != kUnbounded && ans > static_cast<std::int32_t>(node.max_answer))
            return walk_ends(TreeEnd::answer_too_high);
        const std::int64_t next = std::int64_t{node.first_child} + ans;
        if constexpr (kTraced) number = next;
        // An answer is at most 65535 (the unbounded test) and at least -128
        // (a signed byte): a negative child wraps to a huge number here.
        if (static_cast<std::uint64_t>(next) >= nodes.size())
            return walk_ends(TreeEnd::child_outside);
        at = static_cast<std::size_t>(next);
    }
    note_step(number, nodes[at], 0);
    if constexpr (kTraced) trace->end = TreeEnd::leaf;
    return at;
}

}  // namespace

TreeOutcome walk_tree(const Stay& stay, const TableSet& tables, StayFacts& facts,
                      bool single_day, CodeLists& codes, GroupOutcome& res, std::int32_t& igs) {
    igs = 0;
    igs = facts.igs;

    // A single-day stay of two days or more is seen as one day by the tests.
    const std::int32_t real_length = facts.length_of_stay;
    if (single_day && facts.length_of_stay >= 2) facts.length_of_stay = 1;

    WalkContext context{stay, tables, facts, codes, {}, {}};
    context.dp_row = entry_row(context, kDp);
    context.dr_row = entry_row(context, kDr);
    const std::optional<std::size_t> at = stay.trace != nullptr ? find_leaf<true>(context) : find_leaf<false>(context);
    facts.length_of_stay = real_length;
    if (!at) return tree_failure(codes, res);

    const TreeNode& leaf = tables.tree_nodes()[*at];
    TreeOutcome out{leaf.p1, leaf.p2, leaf.first_child};
    char ghm[4];
    std::memcpy(ghm, tables.tree_ghm_texts()[*at].data(), sizeof ghm);
    // The leaf 90C01Z is split by the length of stay into 90H02Z and 90H03Z.
    if (out.cmd_number == 90 && std::memcmp(ghm, "C01Z", 4) == 0)
        std::memcpy(ghm, facts.length_of_stay > 1 ? "H02Z" : "H03Z", 4);
    write_outputs(res, out.cmd_number, ghm, out.return_code);
    if (out.return_code != 0) codes.record_tree(out.return_code);
    return out;
}

}  // namespace vq9
