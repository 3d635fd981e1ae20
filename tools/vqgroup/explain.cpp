/*
 * Turns the trace of one grouped stay into an account of how its result came about, as indented
 * text, CSV rows or JSON. The text and CSV forms follow the steps in order, from the checks
 * through units, main RUM, diagnoses, acts and tree to the GHS, and share the helpers that word
 * them; both stop after the checks when no main RUM was chosen. The JSON form gives fewer steps
 * and mostly raw values. RUM, unit and act zone indexes count from 0 in the trace and from 1 in
 * what is written.
 */
#include "tools/vqgroup/explain.h"

#include <algorithm>
#include <cstdio>

#include "common/fixed_field.h"
#include "engine/code_catalogue.h"
#include "engine/rum_layout.h"
#include "engine/tree_words.h"
#include "tools/korval_summary.h"
#include "tools/vqgroup/output.h"

namespace vqgroup {

namespace {

using vq9::Field;
using vq9::TextLayout;

// The version is read from characters 10 to 12 of the text. The version 9 formats are searched
// first, then those of 8.9; a text under 12 characters is looked up with an empty version. The
// result is null when neither list has the version.
const TextLayout* layout_of(std::string_view rum) {
    const std::string_view version = rum.size() >= 12 ? rum.substr(9, 3) : std::string_view{};
    if (const TextLayout* l = vq9::find_format(vq9::kFormats9, version)) return l;
    return vq9::find_format(vq9::kFormats89, version);
}

}  // namespace

// Finds the place in the RUM text that a code speaks of, using the layout of the format version
// the text itself states. The result is empty when the layout is unknown, when the code belongs to
// no single field, or when that layout lacks the field.
FieldOfCode field_of_code(std::int32_t code, std::string_view rum) {
    const TextLayout* l = layout_of(rum);
    if (l == nullptr) return {};
    struct Named {
        const char* name;
        Field f;
    };
    // Takes anything with pos and len, so the layout's own members and the pairs built by hand
    // below go through the same conversion.
    const auto named = [](const char* name, auto f) { return Named{name, Field{f.pos, f.len}}; };
    Named n{nullptr, {}};
    // Several codes may point at one field. A code without a case returns at once, so the null
    // name in n never reaches the std::string of the result.
    switch (code) {
        case 2: case 59: n = named("format version", l->version); break;
        case 10: case 11: case 61: n = named("RSS number", l->rss); break;
        case 13: case 14: case 15: case 39: case 45: n = named("birth date", l->birth_date); break;
        case 16: case 17: case 46: n = named("sex", l->sex); break;
        case 19: case 20: case 21: case 23: case 50: case 64: case 77: n = named("entry date", l->entry_date); break;
        case 24: case 26: case 27: n = named("mode of entry", l->entry_mode); break;
        // Two characters from the mode of entry on, which takes the provenance to be the character
        // right after the mode. Codes 34 and 54 do the same for exit mode and destination.
        case 25: case 53: n = named("mode of entry and provenance", Field{l->entry_mode.pos, 2}); break;
        case 28: case 29: case 30: case 32: case 65: n = named("exit date", l->exit_date); break;
        case 33: case 35: case 49: n = named("mode of exit", l->exit_mode); break;
        case 34: case 54: n = named("mode of exit and destination", Field{l->exit_mode.pos, 2}); break;
        case 36: case 37: case 66: n = named("number of sessions", l->sessions); break;
        case 55: case 56: n = named("number of associated diagnoses", l->da_count); break;
        case 57: case 58: n = named("number of acts", l->act_count); break;
        case 62: n = named("medical unit", l->unit); break;
        case 75: case 76: n = named("FINESS", l->finess); break;
        case 80: case 81: n = named("postal code", l->postal_code); break;
        case 82: n = named("weight at entry", l->weight); break;
        case 100: n = named("unit type code", l->unit_type); break;
        case 101: n = named("second type code", l->second_type); break;
        default: return {};
    }
    // Length 0 or a position from 100000 up is treated as a field this layout does not have.
    if (n.f.len == 0 || n.f.pos >= 100000) return {};
    // Layout positions count from 0, the reported one from 1: a field at pos 12 is reported at
    // position 13.
    return FieldOfCode{n.name, std::string(common::field(rum, n.f)), n.f.pos + 1, n.f.len};
}

namespace {

std::string in_quotes(std::string_view text) { return "\"" + tools::utf8_of(text) + "\""; }

// Says what a code was raised on. Diagnoses, acts and act zones bring their own value; for a code
// on the RUM itself the field is looked up in the text. An empty result means the place is
// unknown, and check_words then ends after the meaning.
std::string subject_words(const vq9::RaisedCode& c, const InputStay& stay) {
    switch (c.subject) {
        case vq9::CheckSubject::diagnosis: return "on the diagnosis " + in_quotes(c.value);
        case vq9::CheckSubject::act: return "on the act " + in_quotes(c.value);
        case vq9::CheckSubject::act_zone:
            return "on act zone " + std::to_string(c.index + 1) + " " + in_quotes(c.value);
        case vq9::CheckSubject::rum: break;
    }
    // A negative index becomes a huge unsigned number here, so the one comparison below catches
    // both ends of the range.
    const auto r = static_cast<std::size_t>(c.rum);
    if (r >= stay.rums.size()) return {};
    const FieldOfCode f = field_of_code(c.code, stay.rums[r].text);
    if (f.name.empty()) return {};
    // A field at position 13 with width 7 gives "positions 13-19": the last position is 13 + 7 -
    // 1. A field of one character gives a single position.
    return "on the " + f.name + " (" +
           (f.width == 1 ? "position " + std::to_string(f.position)
                         : "positions " + std::to_string(f.position) + "-" + std::to_string(f.position + f.width - 1)) +
           ") " + in_quotes(f.value);
}

// Indexed directly by main_group; the empty entry 0 makes groups 1 to 4 fall on their own number.
// main_rum_words tests that range before it reads the array.
constexpr const char* kGroupWords[] = {
    "",
    "group 1, an operated unit whose principal diagnosis is outside chapter Z",
    "group 2, an operated unit whose principal diagnosis is in chapter Z",
    "group 3, a unit not operated whose principal diagnosis is outside chapter Z",
    "group 4, a unit not operated whose principal diagnosis is in chapter Z",
};

// The kinds are single values and not combined flags here: a 3 would give "none", not the words of
// 1 and 2.
std::string kind_words(std::int32_t kind) {
    switch (kind) {
        case 1: return "several days, no sessions";
        case 2: return "several days, sessions";
        case 4: return "one day, no sessions";
        case 8: return "one day, sessions";
        default: return "none";
    }
}

// Without a default case, a compiler that checks enum switches can point out an enumerator added
// later. The return after the switch serves values outside the enum.
std::string end_words(vq9::TreeEnd end) {
    switch (end) {
        case vq9::TreeEnd::not_walked: return "the stay did not reach the tree";
        case vq9::TreeEnd::leaf: return "a leaf";
        case vq9::TreeEnd::answer_too_high: return "the answer is above the node's highest allowed answer: tree failure";
        case vq9::TreeEnd::unknown_opcode: return "the node names no test: tree failure";
        case vq9::TreeEnd::child_outside: return "the child lies outside the tree: tree failure";
        case vq9::TreeEnd::cycle: return "more steps than the tree has nodes (a cycle): tree failure";
    }
    return {};
}

// Builds the six-character GHM from a GHS key: the CMD padded to two digits, then four characters
// made from the number. CMD 5 thus starts with "05".
std::string ghm_of_key(std::int32_t cmd, std::uint16_t number) {
    char four[4];
    vq9::ghm_text(number, four);
    char out[16];
    std::snprintf(out, sizeof out, "%02d", cmd);
    // The length is given because four has no room for a terminating zero.
    return std::string(out) + std::string(four, 4);
}

// The rule numbers found in rules_applied are cast to this enum by both callers, so the
// enumerators must keep the values 1 to 3. The figures in these words are plain text and have to
// be changed by hand along with the engine's rules.
std::string rule_words(vq9::GhsRule rule) {
    switch (rule) {
        case vq9::GhsRule::unit_type_23z02z: return "23Z02Z takes its GHS from the unit type codes (7957 type 08, 7958 second type 08, else 7956)";
        case vq9::GhsRule::long_27z03z: return "27Z03Z of 12 days or more: GHS 9052 with its own bounds";
        case vq9::GhsRule::one_day_z41: return "a stay of less than 2 days for Z410 or Z411: no GHS (9999)";
        case vq9::GhsRule::none: break;
    }
    return {};
}

std::string str(std::int64_t v) { return std::to_string(v); }

constexpr std::string_view kBeforeChecks = ", as the RUM text was read";

// Codes 2 and 59 are raised as the RUM texts are read, before the checks
// run: they are in the result's lists only, and stand for the checks when
// the trace has none.
std::vector<vq9::RaisedCode> codes_before_checks(const StayResult& r, const vq9::Trace& t) {
    std::vector<vq9::RaisedCode> before_checks;
    // Once the trace has checks, nothing is taken from the result's lists, so a code cannot be
    // written twice.
    if (t.checks.empty())
        for (const CodeItem& c : r.codes)
            if (c.kind == vq9::CodeKind::rum) {
                // Only code and rum are filled in. The subject has to start out as
                // CheckSubject::rum, since that is what sends the code to the field lookup.
                vq9::RaisedCode& raised = before_checks.emplace_back();
                raised.code = c.code;
                raised.rum = c.rum;
            }
    return before_checks;
}

// "code N meaning, on the field ..." of one check's code; `when` follows the
// meaning (", as the RUM text was read" for the codes raised before the checks).
std::string check_words(const vq9::RaisedCode& c, const InputStay& stay, std::string_view when = {}) {
    std::string out =
        "code " + str(c.code) + " " + std::string(vq9::code_meaning(vq9::CodeKind::rum, c.code)) + std::string(when);
    if (const std::string subject = subject_words(c, stay); !subject.empty()) out += ", " + subject;
    return out;
}

// The value a check's code was raised on: the field of the RUM text, or the
// diagnosis, act or act zone.
std::string check_value(const vq9::RaisedCode& c, const InputStay& stay) {
    // Unlike subject_words, this gives the bare value for a column of its own. An unknown field or
    // a RUM index out of range gives an empty string.
    if (c.subject != vq9::CheckSubject::rum) return c.value;
    const auto r = static_cast<std::size_t>(c.rum);
    return r < stay.rums.size() ? field_of_code(c.code, stay.rums[r].text).value : std::string();
}

// Gives 0 for an index outside the stay, negative ones included, as the cast makes them too large.
std::int64_t line_of_rum(const InputStay& stay, int rum) {
    return static_cast<std::size_t>(rum) < stay.rums.size() ? stay.rums[static_cast<std::size_t>(rum)].line : 0;
}

// Version 8.9 merges consecutive RUMs of one unit before the main RUM is
// chosen: the units are then the merged records.
bool units_merged(const InputStay& stay, const vq9::Trace& t) {
    // Four RUMs with three entries in unit_days mean that a merge took place. The RUM count is
    // capped first because a stay with more than kMaxRums RUMs would otherwise look merged. The
    // test makes sense only once unit_days is filled, so callers first return on a negative
    // main_rum.
    return t.unit_days.size() != std::min(stay.rums.size(), kMaxRums);
}

// operated may be shorter than unit_days; a unit beyond its end is shown without the word.
std::string unit_words(const vq9::Trace& t, std::size_t i) {
    std::string out = str(t.unit_days[i]) + " day" + (t.unit_days[i] == 1 ? "" : "s");
    if (i < t.operated.size() && t.operated[i] != 0) out += ", operated";
    return out;
}

// Empty for a main_group outside 1 to 4; the text form then names the main RUM without a reason.
std::string main_rum_words(const vq9::Trace& t) {
    if (t.main_group >= 1 && t.main_group <= 4)
        return "the longest unit of " + std::string(kGroupWords[t.main_group]) +
               " (among equal durations the last one with a related diagnosis, or the last one)";
    return {};
}

// The age in days is added only when the age in years is 0. A stay of 3 days marked single_day
// shows both figures, "3 days (one-day stay: the tests see 1)", because the tree tests work with a
// length that differs from the one in the facts.
std::string facts_words(const vq9::Trace& t) {
    const vq9::StayFacts& f = t.facts;
    return "age " + str(f.age_years) + " years" + (f.age_years == 0 ? " (" + str(f.age_days) + " days)" : std::string()) +
           ", sex " + in_quotes(std::string(1, static_cast<char>(f.sex))) + ", length of stay " +
           str(f.length_of_stay) + " days" +
           (t.single_day && f.length_of_stay >= 2 ? " (one-day stay: the tests see 1)" : std::string()) +
           ", sessions " + str(f.sessions) + ", entry mode " + str(f.entry_mode) + ", exit mode " + str(f.exit_mode) +
           ", exit destination " + str(f.exit_destination) + ", first destination " + str(f.first_destination) +
           ", weight " + str(f.weight) + " g, IGS " + str(f.igs) + ", stay kind " + str(f.stay_kind) + " (" +
           kind_words(f.stay_kind) + ")";
}

// Whether a step of the path shows the answer, and the child it leads to:
// the leaf that ends the walk has neither, a step that ends it in a tree
// failure has no child.
bool shows_answer(const vq9::TreeStep& s, const vq9::Trace& t) {
    // The last step is recognised by its address, so s must be a reference to the element inside
    // t.path. With a copy, the final leaf would be shown as if it had an answer. A leaf opcode
    // elsewhere, or in a walk that did not end on a leaf, still shows its answer.
    return s.fields.opcode != vq9::kLeafOpcode || &s != &t.path.back() || t.end != vq9::TreeEnd::leaf;
}
bool shows_child(const vq9::TreeStep& s, const vq9::Trace& t) {
    // In a failed walk only the last step lacks a child; the steps before it did lead on to
    // another node.
    return shows_answer(s, t) && (&s != &t.path.back() || t.end == vq9::TreeEnd::leaf);
}
// Answers count from 0 among the children, which lie side by side: first_child 120 and answer 2
// give node 122. The sum is made in 64 bits, so a large answer does not wrap.
std::int64_t child_of(const vq9::TreeStep& s) { return std::int64_t{s.fields.first_child} + s.answer; }

std::string opcode_words(const vq9::TreeNode& n) {
    return "op " + str(n.opcode) + " " + std::string(vq9::opcode_name(n.opcode)) + " (" + str(n.p1) + ", " +
           str(n.p2) + ")";
}

// The leaf's GHM when the length of stay changed it, else empty.
std::string leaf_changed(const StayResult& r, const vq9::Trace& t) {
    // The path is tested for emptiness because back() on an empty vector is undefined.
    if (t.end != vq9::TreeEnd::leaf || t.path.empty()) return {};
    const std::string leaf = vq9::leaf_ghm(t.path.back().fields);
    // leaf_ghm and r.ghm must be written in the same form, or an unchanged leaf would be reported
    // as changed.
    return leaf != r.ghm ? leaf : std::string();
}

// Shows the table's own GHS and bounds; ghs_bounds_words shows those in force at the end, which a
// rule may have made different. A table GHS of 9999 stands for a key without a record, so its
// bounds are not printed.
std::string ghs_key_words(const vq9::GhsTrace& g) {
    std::string out = "key CMD " + str(g.key_cmd) + ", GHM number " + str(g.key_ghm) + " (" +
                      ghm_of_key(g.key_cmd, g.key_ghm) + "); ";
    // table_ghs is a fixed array of characters, so its size gives the length and no terminator is
    // needed.
    const std::string table_ghs(g.table_ghs.data(), g.table_ghs.size());
    if (table_ghs == "9999")
        out += "no record in the GHS table (9999)";
    else
        out += "record GHS " + table_ghs + ", bounds " + str(g.table_low) + " to " + str(g.table_high) + " days";
    return out;
}

std::string ghs_bounds_words(const StayResult& r, const vq9::GhsTrace& g) {
    return "GHS " + r.ghs + ", bounds " + str(g.low) + " to " + str(g.high) + " days";
}

// A death adds one day against the high bound and rules out a short stay. With a high bound of 30,
// a stay of 30 days ending by death counts 31 and is 1 day beyond; without the death it is not
// beyond. The low bound is compared with the uncorrected length, and a stay equal to it is not
// short.
std::string ghs_stay_words(const StayResult& r, const vq9::Trace& t) {
    const vq9::GhsTrace& g = t.ghs;
    const bool died = t.facts.exit_mode == 9;
    const std::int32_t days = r.stay_length + (died ? 1 : 0);
    return "stay of " + str(r.stay_length) + " days" + (died ? " ending by death (one day more counted)" : "") + ": " +
           (days > g.high ? str(days - g.high) + " days beyond the high bound" : std::string("not beyond the high bound")) +
           "; " +
           (r.stay_length < g.low && !died ? std::string("shorter than the low bound (short stay)")
                                           : std::string("not a short stay"));
}

}  // namespace

// Writes one section per step, details indented below it. Facts and GHS appear only if the trace
// says they were set or run.
std::string explain_text(const StayResult& r, const InputStay& stay, const vq9::Trace& t) {
    std::string out;
    out += "  checks:\n";
    const std::vector<vq9::RaisedCode> before_checks = codes_before_checks(r, t);
    // Both lists must be empty: a code raised while the text was read leaves t.checks empty too.
    if (t.checks.empty() && before_checks.empty()) out += "    no code raised\n";
    for (const vq9::RaisedCode& c : before_checks)
        out += "    RUM " + str(c.rum + 1) + ": " + check_words(c, stay, kBeforeChecks) + "\n";
    for (const vq9::RaisedCode& c : t.checks)
        out += "    RUM " + str(c.rum + 1) + " (line " + str(line_of_rum(stay, c.rum)) + "): " + check_words(c, stay) + "\n";
    // A negative main_rum means the stay ended before the later steps, so their parts of the trace
    // are not read.
    if (t.main_rum < 0) {
        out += "  the stay stopped before the main RUM: " + r.return_meaning + "\n";
        return out;
    }
    const bool merged = units_merged(stay, t);
    // After a merge the numbers count merged units and no longer match the RUMs of the file, hence
    // the other word.
    const std::string unit_word = merged ? "unit " : "RUM ";
    out += merged ? "  units (consecutive RUMs of one unit merged):" : "  units:";
    for (std::size_t i = 0; i < t.unit_days.size(); ++i)
        out += (i == 0 ? " " : "; ") + unit_word + str(static_cast<std::int64_t>(i) + 1) + " " + unit_words(t, i);
    out += "\n";
    out += "  main " + unit_word + str(t.main_rum + 1);
    if (const std::string rule = main_rum_words(t); !rule.empty()) out += ", " + rule;
    out += "\n  retained diagnoses:";
    // The meaning lies in the position: first the DP, second the DR, then the associated
    // diagnoses. Even an empty second entry is written, as "" (DR), which keeps the order
    // readable.
    for (std::size_t i = 0; i < t.retained_diags.size(); ++i) {
        out += " " + in_quotes(t.retained_diags[i]);
        if (i == 0) out += " (DP)";
        if (i == 1) out += " (DR)";
    }
    out += "\n  retained acts:";
    if (t.retained_acts.empty()) out += " none";
    // The last two characters of an act are its count: "AAAA00102" is written as "AAAA001" x02.
    // Each entry needs at least two characters, since size() - 2 is unsigned and would wrap.
    for (const std::string& a : t.retained_acts)
        out += " " + in_quotes(a.substr(0, a.size() - 2)) + " x" + a.substr(a.size() - 2);
    out += "\n";
    if (t.facts_set) out += "  stay facts: " + facts_words(t) + "\n";
    out += "  tree:\n";
    // Iterates by reference because shows_answer and shows_child compare addresses with the path's
    // last element.
    for (const vq9::TreeStep& s : t.path) {
        out += "    node " + str(s.node) + "  " + opcode_words(s.fields) + ": " + vq9::node_words(s.fields);
        if (shows_answer(s, t)) {
            out += " -> " + vq9::answer_words(s.fields, s.answer);
            if (shows_child(s, t)) out += " -> node " + str(child_of(s));
        }
        out += "\n";
    }
    // A walk that reached a leaf needs no end line, as its last node already shows the leaf.
    if (t.end != vq9::TreeEnd::leaf) out += "    end: " + end_words(t.end) + "\n";
    if (const std::string leaf = leaf_changed(r, t); !leaf.empty())
        out += "    the leaf's " + leaf + " becomes " + r.ghm + " by the length of stay\n";
    const vq9::GhsTrace& g = t.ghs;
    if (g.ran) {
        out += "  GHS: " + ghs_key_words(g) + "\n";
        // Bit n of rules_applied stands for rule n and bit 0 is not read: the value 10 (2 + 8)
        // lists rules 1 and 3. A rule added to GhsRule needs a higher limit here and in
        // explain_csv.
        for (int rule = 1; rule <= 3; ++rule)
            if ((g.rules_applied & (1u << rule)) != 0)
                out += "    rule: " + rule_words(static_cast<vq9::GhsRule>(rule)) + "\n";
        // Tests the final GHS, not the table's: a rule can set 9999 although the key had a record.
        if (r.ghs == "9999") {
            out += "    GHS 9999: no supplements\n";
        } else {
            out += "    " + ghs_bounds_words(r, g) + "\n";
            out += "    " + ghs_stay_words(r, t) + "\n";
        }
    }
    return out;
}

// Kept apart from the rows so that the rows of many stays can follow one header. The names must
// stay in the order of the fields array in explain_csv.
std::string explain_csv_header() { return "rss_number,first_line,step,rum,line,node,code,value,answer,child,words\r\n"; }

// Gives the same steps as explain_text, a row for each item, without the header.
std::string explain_csv(const StayResult& r, const InputStay& stay, const vq9::Trace& t) {
    std::string out;
    // One row: the stay's key columns, the step and the columns it fills
    // (empty ones left empty).
    struct Row {
        // The designated initialisers below must name their columns in this order, as C++
        // requires.
        std::string step{}, rum{}, line{}, node{}, code{}, value{}, answer{}, child{}, words{};
    };
    // The texts of the RUMs (RSS number, values) are Windows-1252, turned
    // into UTF-8 as the words already are.
    const auto put = [&](const Row& row) {
        // Must match the header column for column. Converting words as well would encode its
        // accented letters twice.
        const std::string fields[] = {tools::utf8_of(r.rss), str(r.first_line), row.step, row.rum,
                                      row.line,              row.node,          row.code, tools::utf8_of(row.value),
                                      row.answer,            row.child,         row.words};
        std::string line;
        for (const std::string& f : fields) {
            if (!line.empty()) line += ',';
            line += csv_field(f);
        }
        out += line + "\r\n";
    };
    for (const vq9::RaisedCode& c : codes_before_checks(r, t))
        put({.step = "check", .rum = str(c.rum + 1), .line = str(line_of_rum(stay, c.rum)), .code = str(c.code),
             .value = check_value(c, stay), .words = check_words(c, stay, kBeforeChecks)});
    for (const vq9::RaisedCode& c : t.checks)
        put({.step = "check", .rum = str(c.rum + 1), .line = str(line_of_rum(stay, c.rum)), .code = str(c.code),
             .value = check_value(c, stay), .words = check_words(c, stay)});
    // The "stopped" row is the last one of such a stay.
    if (t.main_rum < 0) {
        put({.step = "stopped", .words = "the stay stopped before the main RUM: " + r.return_meaning});
        return out;
    }
    // Merged units (version 8.9) are numbered as units, not as RUMs.
    const bool merged = units_merged(stay, t);
    for (std::size_t i = 0; i < t.unit_days.size(); ++i) {
        const std::string number = str(static_cast<std::int64_t>(i) + 1);
        put({.step = "unit", .rum = merged ? std::string() : number, .line = merged ? std::string() : str(line_of_rum(stay, static_cast<int>(i))),
             .value = str(t.unit_days[i]), .words = (merged ? "unit " + number + " (RUMs of one unit merged): " : std::string()) + unit_words(t, i)});
    }
    // The code column holds the group number here, not a check's code. After a merge rum and line
    // are empty, and value alone tells which unit is the main one.
    put({.step = "main_rum", .rum = merged ? std::string() : str(t.main_rum + 1),
         .line = merged ? std::string() : str(line_of_rum(stay, t.main_rum)),
         .code = t.main_group >= 1 && t.main_group <= 4 ? str(t.main_group) : std::string(),
         .value = str(t.main_rum + 1), .words = main_rum_words(t)});
    for (std::size_t i = 0; i < t.retained_diags.size(); ++i)
        put({.step = "diagnosis", .value = t.retained_diags[i], .words = i == 0 ? "DP" : i == 1 ? "DR" : "associated"});
    for (const std::string& a : t.retained_acts)
        put({.step = "act", .value = a.substr(0, a.size() - 2), .words = "x" + a.substr(a.size() - 2)});
    if (t.facts_set) put({.step = "facts", .words = facts_words(t)});
    for (const vq9::TreeStep& s : t.path) {
        // The opcode by number and by name with its operands; the leaf that
        // ends the walk gives its GHM instead.
        const vq9::TreeNode& n = s.fields;
        // Here code is the opcode's number, and value its name with both operands.
        Row row{.step = "tree", .node = str(s.node), .code = str(n.opcode),
                .value = std::string(vq9::opcode_name(n.opcode)) + " (" + str(n.p1) + ", " + str(n.p2) + ")",
                .words = vq9::node_words(n)};
        if (shows_answer(s, t)) {
            row.answer = str(s.answer);
            row.words += " -> " + vq9::answer_words(n, s.answer);
        } else {
            // Replaces the opcode's name and operands, which say little about a final leaf, by the
            // GHM it stands for.
            row.value = vq9::leaf_ghm(n);
        }
        if (shows_child(s, t)) row.child = str(child_of(s));
        put(row);
    }
    // At most one of the two "tree_end" rows is written, since leaf_changed is empty unless the
    // walk ended on a leaf. A row with a value is a changed GHM, one without is a failure or a
    // tree not reached.
    if (t.end != vq9::TreeEnd::leaf) put({.step = "tree_end", .words = end_words(t.end)});
    if (const std::string leaf = leaf_changed(r, t); !leaf.empty())
        put({.step = "tree_end", .value = r.ghm, .words = "the leaf's " + leaf + " becomes " + r.ghm + " by the length of stay"});
    const vq9::GhsTrace& g = t.ghs;
    if (g.ran) {
        put({.step = "ghs_key", .value = ghm_of_key(g.key_cmd, g.key_ghm), .words = ghs_key_words(g)});
        for (int rule = 1; rule <= 3; ++rule)
            if ((g.rules_applied & (1u << rule)) != 0)
                put({.step = "ghs_rule", .code = str(rule), .words = rule_words(static_cast<vq9::GhsRule>(rule))});
        // No "ghs_stay" row follows a 9999, as there are no bounds in force to measure the stay
        // against.
        if (r.ghs == "9999") {
            put({.step = "ghs", .value = r.ghs, .words = "GHS 9999: no supplements"});
        } else {
            put({.step = "ghs", .value = r.ghs, .words = ghs_bounds_words(r, g)});
            // value is the plain length of stay; the day added for a death shows only in the
            // words.
            put({.step = "ghs_stay", .value = str(r.stay_length), .words = ghs_stay_words(r, t)});
        }
    }
    return out;
}

// Works from the trace alone, without the StayResult. Codes raised before the checks, a GHM
// changed by the length of stay and the final GHS are therefore absent from it. It does not return
// early for a stopped stay, whose main_rum becomes null.
nlohmann::json explain_json(const InputStay& stay, const vq9::Trace& t) {
    using tools::utf8_of;
    nlohmann::json checks = nlohmann::json::array();
    for (const vq9::RaisedCode& c : t.checks) {
        // nlohmann::json reads a brace list of pairs that begin with a string as an object, not as
        // an array.
        nlohmann::json one{{"rum", c.rum + 1}, {"code", c.code}};
        // When the field is unknown, "field" and "value" are left out rather than set to null, so
        // readers must test for them.
        if (c.subject != vq9::CheckSubject::rum) {
            one["value"] = utf8_of(c.value);
        } else if (static_cast<std::size_t>(c.rum) < stay.rums.size()) {
            const FieldOfCode f = field_of_code(c.code, stay.rums[static_cast<std::size_t>(c.rum)].text);
            if (!f.name.empty()) {
                one["field"] = f.name;
                one["value"] = utf8_of(f.value);
            }
        }
        checks.push_back(std::move(one));
    }
    nlohmann::json path = nlohmann::json::array();
    for (const vq9::TreeStep& s : t.path) {
        const vq9::TreeNode& n = s.fields;
        nlohmann::json one{{"node", s.node}, {"opcode", n.opcode}, {"name", std::string(vq9::opcode_name(n.opcode))},
                           {"p1", n.p1}, {"p2", n.p2}, {"words", vq9::node_words(n)}};
        // The same condition as in shows_answer, the other way round: an entry has either "ghm" or
        // "answer", not both.
        if (n.opcode == vq9::kLeafOpcode && &s == &t.path.back() && t.end == vq9::TreeEnd::leaf)
            one["ghm"] = vq9::leaf_ghm(n);
        else
            one["answer"] = s.answer;
        path.push_back(std::move(one));
    }
    nlohmann::json diags = nlohmann::json::array();
    // The conversion is needed because nlohmann::json by default throws when it writes out a
    // string that is not valid UTF-8.
    for (const std::string& d : t.retained_diags) diags.push_back(utf8_of(d));
    nlohmann::json acts = nlohmann::json::array();
    for (const std::string& a : t.retained_acts) acts.push_back(utf8_of(a));
    // main_rum and ghs_key are null when their step was not reached, while tree_end has words in
    // every case, "a leaf" after a normal walk.
    return nlohmann::json{
        {"checks", std::move(checks)},
        {"main_rum", t.main_rum < 0 ? nlohmann::json() : nlohmann::json(t.main_rum + 1)},
        {"main_group", t.main_group},
        {"retained_diagnoses", std::move(diags)},
        {"retained_acts", std::move(acts)},
        {"path", std::move(path)},
        {"tree_end", end_words(t.end)},
        {"ghs_key", t.ghs.ran ? nlohmann::json(ghm_of_key(t.ghs.key_cmd, t.ghs.key_ghm)) : nlohmann::json()},
    };
}

}  // namespace vqgroup
