/*
 * Turns decision tree nodes and their answers into short English text, and describes the table
 * columns the nodes test. It evaluates nothing: each function works from a node's opcode, p1, p2
 * and first_child alone, without a stay or tables. The meaning of those fields is repeated here
 * from the tests in engine/tree.cpp, so a change to a test there needs the same change in
 * node_words, and in kNames, answers_yes_or_no and tested_column where they cover it. Nothing is
 * kept between calls; the only lasting data are constant tables.
 */
#include "engine/tree_words.h"

#include <array>
#include <cstdio>

namespace vq9 {

namespace {

// Indexed by opcode, so the order is the contract and a new test goes at its own number. Names
// repeat (0 and 1; 11, 23 and 24), so a name can't be turned back into one opcode.
constexpr std::array<std::string_view, kOpcodeTotal> kNames = {
    "dp_byte",              // 0
    "dp_byte",              // 1
    "act_bit",              // 2
    "age_above",            // 3
    "old_or_associated",    // 4
    "dp_bit",               // 5
    "associated_bit",       // 6
    "diagnosis_bit",        // 7
    "every_diagnosis_bit",  // 8
    "operating_acts_bit",   // 9
    "two_acts_bit",         // 10
    "zero",                 // 11
    "leaf",                 // 12
    "dp_byte_is",           // 13
    "sex_is",               // 14
    "stay_kind",            // 15
    "weight_above",         // 16
    "position58_is",        // 17
    "two_diagnoses_bit",    // 18
    "mode_is",              // 19
    "go_to",                // 20
    "igs_above",            // 21
    "shorter_than",         // 22
    "zero",                 // 23
    "zero",                 // 24
    "dr_byte",              // 25
    "dr_bit",               // 26
    "dr_byte_is",           // 27
    "record_code",          // 28
    "length_is",            // 29
    "sessions_are",         // 30
    "diagnosis_lacks_bit",  // 31
    "act_lacks_bit",        // 32
};

std::string str(std::int64_t v) { return std::to_string(v); }
// Two parameter bytes as one number, high byte first, as the walk reads them: p1 = 1 and p2 = 44
// give 300.
std::int32_t value_of(const TreeNode& n) { return n.p1 * 256 + n.p2; }

std::string diag_bits(std::size_t column, std::uint8_t mask) {
    return "diag_row byte " + str(static_cast<std::int64_t>(column)) + " & " + str(mask);
}
std::string act_bits(const TreeNode& n) { return "act_row byte " + str(n.p1) + " & " + str(n.p2); }

// Opcode 6 (and the second half of opcode 4).
std::string associated_words(const TreeNode& n) {
    // Above 128, p1 carries a flag for the exclusion lists on top of the column: 130 means column
    // 2 with exclusions, while 128 itself is plain column 128. The walk drops the exclusions when
    // the DP has no exclusion bit, which depends on the stay and so can't be told from the node.
    if (n.p1 > 128)
        return "an associated diagnosis with " + diag_bits(n.p1 - 128u, n.p2) +
               ", unless excluded by the DP or the DR";
    return "an associated diagnosis with " + diag_bits(n.p1, n.p2);
}

// The flags are a mask over the four stay kinds, and the test says yes when the stay's kind is
// among them. Flags of 5 (1 + 4) give "a stay of several days without sessions or one day without
// sessions". Higher bits match no kind, so flags of 16 alone can never be met.
std::string stay_kind_words(std::uint8_t flags) {
    static constexpr std::array<std::pair<std::uint8_t, std::string_view>, 4> kKinds = {{
        {1, "several days without sessions"},
        {2, "several days with sessions"},
        {4, "one day without sessions"},
        {8, "one day with sessions"},
    }};
    std::string out;
    for (const auto& [bit, words] : kKinds) {
        if ((flags & bit) == 0) continue;
        if (!out.empty()) out += " or ";
        out += words;
    }
    return out.empty() ? "a stay of no kind (always no)" : "a stay of " + out;
}

std::string character_words(std::uint8_t c) {
    // Only printable ASCII is quoted; control characters and bytes from 127 up are given by number
    // so that the text stays readable.
    if (c >= 32 && c < 127) return std::string("'") + static_cast<char>(c) + "'";
    return "character " + str(c);
}

// True for the tests that answer 1 or 0.
bool answers_yes_or_no(std::uint8_t op) {
    // These answer with a number: 0, 1 and 25 a row byte, 20 its own value, 27 its p2 on a match.
    // The leaf, 12, is never evaluated.
    switch (op) {
        case 0: case 1: case 20: case 25: case 27: case 12: return false;
        default: return op < kOpcodeTotal;
    }
}

}  // namespace

std::string_view opcode_name(std::uint8_t op) { return op < kOpcodeTotal ? kNames[op] : "unknown"; }

// In a leaf the fields change meaning: p2 is the major category, first_child the GHM number and p1
// the return code. A category of 5 is padded to "05". This is the GHM as the tree holds it: the
// split of 90C01Z by length of stay happens in walk_tree and isn't seen here.
std::string leaf_ghm(const TreeNode& leaf) {
    char four[4];
    ghm_text(leaf.first_child, four);
    char cmd[16];
    std::snprintf(cmd, sizeof cmd, "%02u", static_cast<unsigned>(leaf.p2));
    // The four characters are taken by explicit length, so no terminating null is relied on.
    return std::string(cmd) + std::string(four, 4);
}

std::string node_words(const TreeNode& n) {
    switch (n.opcode) {
        case 0:
        // The walk reads the byte as signed, so a stored 200 gives the answer -56.
        case 1: return "the value of the DP's diag_row byte " + str(n.p1);
        case 2: return "a retained act with " + act_bits(n);
        case 3:
            if (n.p2 == 0) return "older than " + str(n.p1) + " years";
            if (n.p2 == 1) return "older than " + str(n.p1) + " days (or one year or more)";
            return "an age test of unknown kind " + str(n.p2) + " (a tree failure)";
        case 4: return "older than 69 years, or " + associated_words(n);
        case 5: return "the DP has " + diag_bits(n.p1, n.p2);
        case 6: return associated_words(n);
        case 7: return "a retained diagnosis with " + diag_bits(n.p1, n.p2);
        // Diagnoses whose row is all zero are passed over, so the answer is also yes when no other
        // diagnosis is left. Opcode 31 is the exact opposite.
        case 8: return "every retained diagnosis found in the tables has " + diag_bits(n.p1, n.p2);
        // Operating means byte 0 & 128 of the act's row. Without any such act the answer is no,
        // unlike opcode 8, which says yes on an empty set.
        case 9: return "an operating act retained, and every one with " + act_bits(n);
        case 10: return "two retained acts or more with " + act_bits(n);
        case 11:
        case 23:
        case 24: return "no test (always 0)";
        case 12: return "leaf: GHM " + leaf_ghm(n) + ", return code " + str(n.p1);
        case 13: return "the DP's diag_row byte " + str(n.p1) + " is " + str(n.p2);
        case 14: return "the sex is " + character_words(n.p1);
        case 15: return stay_kind_words(n.p1);
        case 16: return "a weight above " + str(value_of(n)) + " g";
        case 17: return "position 58 holds " + character_words(n.p1);
        case 18: return "two diagnoses with " + diag_bits(n.p1, n.p2) + " (the DP and the DR count once)";
        case 19:
            switch (n.p2) {
                case 0: return "the exit mode is " + str(n.p1);
                case 1: return "the exit destination is " + str(n.p1);
                case 2: return "the entry mode is " + str(n.p1);
                case 3: return "the first destination is " + str(n.p1);
                default: return "a mode test of unknown kind " + str(n.p2) + " (always no)";
            }
        // The answer is added to first_child to pick the next node, and this opcode alone is
        // exempt from the max_answer check.
        case 20: return "go on with answer " + str(value_of(n));
        case 21: return "an IGS score above " + str(value_of(n));
        // For a single-day stay of two days or more the walk compares a length of 1 here and in
        // opcode 29, not the real length.
        case 22: return "a length of stay below " + str(value_of(n)) + " days";
        case 25: return "the value of the DR's diag_row byte " + str(n.p1);
        case 26: return "the DR has " + diag_bits(n.p1, n.p2);
        // A match answers p2 itself, not 1: with p2 = 3 the next node is first_child + 3,
        // otherwise first_child.
        case 27: return "the DR's diag_row byte " + str(n.p1) + " is " + str(n.p2) + " (answer " + str(n.p2) + ")";
        case 28: return "record the tree code " + str(n.p1) + ", then answer 0";
        case 29: return "a length of stay of " + str(value_of(n)) + " days";
        case 30: return str(value_of(n)) + " sessions";
        case 31: return "a retained diagnosis found in the tables without " + diag_bits(n.p1, n.p2);
        case 32: return "a retained act without " + act_bits(n);
        default: return "opcode " + str(n.opcode) + ", which names no test (a tree failure)";
    }
}

std::string answer_words(const TreeNode& node, std::int32_t answer) {
    // Any other answer stays a number even for a yes-or-no test: an age test of unknown kind
    // answers 9999, which would be misleading as yes or no.
    if (answers_yes_or_no(node.opcode) && (answer == 0 || answer == 1)) return answer == 1 ? "yes" : "no";
    return str(answer);
}

// The row column that the node's parameters name, or nothing when the test reads the stay facts, a
// constant or no data at all. The value tests use the whole byte and get mask 0; the bit tests
// carry p2 as their mask.
std::optional<TestedColumn> tested_column(const TreeNode& n) {
    switch (n.opcode) {
        case 0: case 1: case 13: case 25: case 27: return TestedColumn{RowKind::diag_row, n.p1, 0};
        case 5: case 7: case 8: case 18: case 26: case 31: return TestedColumn{RowKind::diag_row, n.p1, n.p2};
        case 4:
        // The exclusion flag is taken off as in associated_words, so 130 and 2 both report column
        // 2.
        case 6: return TestedColumn{RowKind::diag_row, n.p1 > 128 ? n.p1 - 128u : n.p1, n.p2};
        // Opcode 9 also reads byte 0 & 128 to find the operating acts; only the column named by
        // the node is reported.
        case 2: case 9: case 10: case 32: return TestedColumn{RowKind::act_row, n.p1, n.p2};
        default: return std::nullopt;
    }
}

std::span<const KnownColumn> known_columns() {
    // Static storage keeps the returned span valid after the call. One byte can hold several
    // meanings, such as masks 1 and 2 of diag_row byte 5, so an entry is identified by row, column
    // and mask together.
    static constexpr KnownColumn kColumns[] = {
        {RowKind::diag_row, 5, 1, "allowed as a diagnosis (clear: codes 67, 70, 94)"},
        {RowKind::diag_row, 5, 2, "imprecise (codes 68, 71, 95)"},
        {RowKind::act_row, 0, 128, "operating act (its unit is an operated unit; opcode 9 reads it)"},
        {RowKind::act_row, 16, 1, "allowed act (clear: code 73)"},
        {RowKind::act_row, 16, 2, "doubtful act (code 74)"},
        {RowKind::act_row, 22, 4, "first supplement count (act_count_1)"},
        {RowKind::act_row, 22, 2, "second supplement count (act_count_2)"},
        {RowKind::act_row, 23, 128, "operating act that does not make an operated unit"},
        {RowKind::act_row, 24, 64, "third supplement count (act_count_3)"},
        {RowKind::act_row, 27, 64, "dialysis act (dialysis_acts)"},
        {RowKind::act_row, 27, 16, "qualifies its unit by itself (igs_qualified)"},
        {RowKind::act_row, 27, 8, "qualifies its unit beyond two realisations"},
        {RowKind::act_row, 27, 4, "act of an organ-removal group (act_group_type)"},
    };
    return kColumns;
}

// Unlike known_columns, these entries are told apart by column number alone, with no row kind or
// mask.
std::span<const KnownCheckColumn> known_check_columns() {
    static constexpr KnownCheckColumn kColumns[] = {
        {0, "refused (codes 84, 90, 96)"},
        {2, "refused as principal diagnosis (code 89)"},
        {3, "age class: under 29 days (codes 85, 91, 97 when set)"},
        {4, "age class: 29 days to one year"},
        {5, "age class: 1 to 9 years"},
        {6, "age class: 10 to 19 years"},
        {7, "age class: 20 to 64 years"},
        {8, "age class: 65 years and over"},
        {9, "refused as principal diagnosis (code 88)"},
        {10, "to review (codes 87, 93, 99)"},
        {11, "not for a woman (sex 2; codes 86, 92, 98)"},
        {12, "not for a man (sex 1)"},
    };
    return kColumns;
}

std::string_view row_name(RowKind row) { return row == RowKind::diag_row ? "diag_row" : "act_row"; }

}  // namespace vq9
