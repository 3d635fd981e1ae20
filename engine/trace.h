// What one grouping did, step by step, for a caller that asks to see it: the
// codes each check raised and on what, the main RUM and the rule that chose
// it, the retained lists, the stay facts, the path through the decision tree
// and the GHS look-up with its fixed rules.
//
// The steps fill it as they run, through a pointer in the stay that is null
// unless a caller set it (StayInput::trace): nothing is walked a second time,
// and a call that asks for nothing pays one test of a null pointer per step.
// It is an interface of the engine core for the tools; no delivered library
// exports it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table_format.h"
#include "engine/tree.h"

namespace vq9 {

// What a RUM-level code was raised on, besides the RUM's fixed fields.
enum class CheckSubject : std::uint8_t {
    rum,        // a field of the RUM, named by the code
    diagnosis,  // one diagnosis of the stay arrays (index into Stay::diags)
    act,        // one act of the stay arrays (index into Stay::acts)
    act_zone,   // one act zone of the RUM text (its rank in the RUM, from 0)
};

struct RaisedCode {
    std::int32_t code = 0;
    int rum = 0;  // the RUM checked, from 0 (as given to grp)
    CheckSubject subject = CheckSubject::rum;
    std::int32_t index = 0;  // for the subjects other than rum
    std::string value;       // the diagnosis, act code or act zone checked
};

// How the walk ended.
enum class TreeEnd : std::uint8_t {
    not_walked,      // the stay stopped before the tree
    leaf,            // a leaf gave the GHM
    answer_too_high, // the last node's answer is above its highest allowed answer
    unknown_opcode,  // the last node names no test
    child_outside,   // the child to visit lies outside the tree
    cycle,           // more steps than the tree has nodes
};

// One node of the path: its number, its fields and the answer of its test
// (for the leaf, the answer is 0 and nothing follows).
struct TreeStep {
    std::uint32_t node = 0;
    TreeNode fields;
    std::int32_t answer = 0;
};

// The rule of the GHS step that replaced the GHS of the table, if any.
enum class GhsRule : std::uint8_t {
    none,
    unit_type_23z02z,  // 23Z02Z: by the unit type codes
    long_27z03z,       // 27Z03Z of 12 days or more: 9052 with fixed bounds
    one_day_z41,       // a stay of less than 2 days for Z410/Z411: no GHS
};

struct GhsTrace {
    bool ran = false;
    std::int32_t key_cmd = 0;
    std::uint16_t key_ghm = 0;
    // The record found in the GHS table ("9999", 0 and 999 when none is).
    std::array<char, 4> table_ghs{'9', '9', '9', '9'};
    std::int32_t table_low = 0;
    std::int32_t table_high = 999;
    // The bounds the step used (those of the record, or of a fixed rule).
    std::int32_t low = 0;
    std::int32_t high = 999;
    // The last fixed rule that set the GHS; each rule that applied is a bit
    // of `rules_applied` (1 << GhsRule).
    GhsRule rule = GhsRule::none;
    std::uint8_t rules_applied = 0;
};

struct Trace {
    std::vector<RaisedCode> checks;

    // The main RUM and its group in the choice (1 operated with a DP outside
    // chapter Z, 2 operated with a Z DP, 3 not operated outside Z, 4 not
    // operated with a Z DP); 0 when the stay stopped before.
    int main_rum = -1;
    int main_group = 0;
    // Per record: its unit duration and whether it is an operated unit.
    std::vector<std::int32_t> unit_days;
    std::vector<std::uint8_t> operated;
    // The retained diagnoses (six characters each) and the retained acts
    // (the code, then its two-character count), in list order.
    std::vector<std::string> retained_diags;
    std::vector<std::string> retained_acts;

    // The facts the tests read (the length of stay as the tests saw it) and
    // the single-day marker.
    bool facts_set = false;
    StayFacts facts;
    bool single_day = false;

    std::vector<TreeStep> path;
    TreeEnd end = TreeEnd::not_walked;

    GhsTrace ghs;

    // Empties the trace for the next stay, keeping its storage.
    void clear() {
        checks.clear();
        main_rum = -1;
        main_group = 0;
        unit_days.clear();
        operated.clear();
        retained_diags.clear();
        retained_acts.clear();
        facts_set = false;
        facts = StayFacts{};
        single_day = false;
        path.clear();
        end = TreeEnd::not_walked;
        ghs = GhsTrace{};
    }
};

struct Stay;

// Notes a code raised by the checks, with the text it was raised on. Out of
// line, so that the checks carry one call where they raise a code.
void note_check(Trace& trace, RaisedCode code, std::string_view value);

// Notes what the tree will read: the main RUM, the unit durations and
// operated units, the retained lists and the stay facts.
void note_stay(Trace& trace, const Stay& stay, const StayFacts& facts, bool single_day);

}  // namespace vq9
