/*
 * Turns a table set held as JSON into plain text, either as a whole (table_set_view) or for a
 * single code (code_view). Both first run nodes_by_column over the tree, which maps a tested row,
 * column and mask to node numbers, so a byte can be shown with the nodes that read it. The
 * meanings of bits come from the engine's lists of known columns and are joined to that map by
 * column and mask. Keys absent from the JSON take defaults (0, empty text, empty list). Nothing is
 * kept between calls; the helpers hand back strings that the two views append in order.
 */
#include "tools/table_view.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "engine/table_format.h"
#include "engine/tree_words.h"

namespace tools {

namespace {

using nlohmann::json;
using vq9::RowKind;

// A key missing from the JSON node becomes 0, but a value of the wrong type makes the JSON library
// throw.
vq9::TreeNode node_of(const json& n) {
    vq9::TreeNode t;
    t.opcode = n.value("op", 0);
    t.p1 = n.value("p1", 0);
    t.p2 = n.value("p2", 0);
    t.max_answer = n.value("max", 0);
    t.first_child = n.value("child", 0);
    return t;
}

// The nodes that test each (row, column, mask); mask 0 for a whole byte.
using ColumnKey = std::tuple<RowKind, std::size_t, std::uint8_t>;
// A node's number is its index in the JSON array, the same number tree_lines prints in brackets.
// Indexes are pushed in rising order, so each list is already sorted; nodes that test no column
// are left out.
std::map<ColumnKey, std::vector<std::size_t>> nodes_by_column(const json& tree) {
    std::map<ColumnKey, std::vector<std::size_t>> out;
    for (std::size_t i = 0; i < tree.size(); ++i)
        if (const auto c = vq9::tested_column(node_of(tree[i]))) out[{c->row, c->column, c->mask}].push_back(i);
    return out;
}

std::string node_list(const std::vector<std::size_t>& nodes) {
    std::string out;
    for (const std::size_t n : nodes) out += (out.empty() ? "" : ", ") + std::to_string(n);
    return out;
}

// The mask must be equal, not merely overlap, so callers ask one bit at a time. An empty result
// means the engine's list has no entry.
std::string_view known_meaning(RowKind row, std::size_t column, std::uint8_t mask) {
    for (const vq9::KnownColumn& k : vq9::known_columns())
        if (k.row == row && k.column == column && k.mask == mask) return k.meaning;
    return {};
}

std::string_view check_meaning(std::size_t column) {
    for (const vq9::KnownCheckColumn& k : vq9::known_check_columns())
        if (k.column == column) return k.meaning;
    return {};
}

// Highest bit first: 37 gives "32+4+1" and 0 gives an empty text. Bits above 128 are not looked
// at.
std::string bits_of(unsigned value) {
    std::string out;
    for (unsigned bit = 128; bit != 0; bit >>= 1)
        if ((value & bit) != 0) out += (out.empty() ? "" : "+") + std::to_string(bit);
    return out;
}

// The lines of one row: each byte that is not 0, with its bits, what the
// engine makes of them and which nodes test them.
std::string row_lines(const json& row, RowKind kind, const std::map<ColumnKey, std::vector<std::size_t>>& tested,
                      const char* indent) {
    std::string out;
    // JSON keys are text, where "10" comes before "2"; converting them to numbers and sorting puts
    // the bytes in column order. A key that does not start with a number makes std::stoul throw.
    std::vector<std::pair<std::size_t, unsigned>> bytes;
    for (const auto& [k, v] : row.items()) bytes.emplace_back(std::stoul(k), v.get<unsigned>());
    std::sort(bytes.begin(), bytes.end());
    for (const auto& [column, value] : bytes) {
        // With a four-space indent, a three-digit column and value 255 the text takes 46
        // characters, so it fits; snprintf would cut a longer one.
        char head[64];
        std::snprintf(head, sizeof head, "%sbyte %zu = %u (bits %s)", indent, column, value, bits_of(value).c_str());
        out += head;
        // Notes gather in a fixed order: nodes reading the whole byte (mask 0), then known
        // meanings of the set bits, then nodes whose mask meets the value.
        std::string notes;
        if (const auto it = tested.find({kind, column, 0}); it != tested.end())
            notes += "; its value read by nodes " + node_list(it->second);
        for (unsigned bit = 1; bit <= 128; bit <<= 1) {
            if ((value & bit) == 0) continue;
            const std::string_view meaning = known_meaning(kind, column, static_cast<std::uint8_t>(bit));
            if (!meaning.empty()) notes += "; bit " + std::to_string(bit) + ": " + std::string(meaning);
        }
        // One shared bit is enough: a node with mask 6 is listed for value 2, although bit 4 is
        // not set.
        for (const auto& [key, nodes] : tested) {
            const auto& [r, c, mask] = key;
            if (r == kind && c == column && mask != 0 && (mask & value) != 0)
                notes += "; tested (& " + std::to_string(mask) + ") by nodes " + node_list(nodes);
        }
        out += notes + "\n";
    }
    if (bytes.empty()) out += std::string(indent) + "all bytes 0\n";
    return out;
}

// Unlike row_lines, this keeps the key order of the JSON object and looks up a meaning for the
// whole byte, not for each bit.
std::string check_lines(const json& check, const char* indent) {
    std::string out;
    for (const auto& [k, v] : check.items()) {
        const std::size_t column = std::stoul(k);
        out += std::string(indent) + "check byte " + k + " = " + std::to_string(v.get<unsigned>());
        if (const std::string_view m = check_meaning(column); !m.empty()) out += ": " + std::string(m);
        out += "\n";
    }
    return out;
}

// Leaves get no arrow. Other nodes list where each answer leads, so the tree can be followed by
// hand from one bracketed number to the next.
std::string tree_lines(const json& tree) {
    std::string out;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const vq9::TreeNode n = node_of(tree[i]);
        char head[96];
        std::snprintf(head, sizeof head, "  [%zu] op %u %s (%u, %u): ", i, static_cast<unsigned>(n.opcode),
                      std::string(vq9::opcode_name(n.opcode)).c_str(), static_cast<unsigned>(n.p1),
                      static_cast<unsigned>(n.p2));
        out += head + vq9::node_words(n);
        if (n.opcode != vq9::kLeafOpcode) {
            // Opcode 20 has a single target, with p1 and p2 as the high and low parts of an
            // offset: first_child 10, p1 1 and p2 4 lead to node 270.
            if (n.opcode == 20) {
                out += " -> node " + std::to_string(n.first_child + n.p1 * 256 + n.p2);
            } else {
                out += " ->";
                // Answers run from 0 to max_answer inclusive and the children are consecutive:
                // first_child 12 with max_answer 2 gives nodes 12, 13 and 14.
                for (unsigned a = 0; a <= n.max_answer; ++a)
                    out += " " + vq9::answer_words(n, static_cast<std::int32_t>(a)) + ": " +
                           std::to_string(n.first_child + a);
            }
        }
        out += "\n";
    }
    return out;
}

// Makes codes comparable whatever their case or trailing padding; leading spaces stay. The cast to
// unsigned char is needed because std::toupper is undefined for negative values.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

std::string table_set_view(const json& source) {
    std::string out = "Classification version " + source.value("version", std::string()) + "\n";
    out += "Widths: " + source.value("widths", json::object()).dump() + "\n";
    const json tree = source.value("tree", json::array());
    const auto tested = nodes_by_column(tree);

    out += "\nTree (" + std::to_string(tree.size()) + " nodes; answer: child)\n" + tree_lines(tree);

    out += "\nRow columns the tree tests (and what the engine reads of them)\n";
    // The union of columns the tree tests and columns the engine knows, so one found in just one
    // of the two still appears. The set drops duplicates and orders by row, then column.
    std::set<std::pair<RowKind, std::size_t>> columns;
    for (const auto& [key, nodes] : tested) columns.insert({std::get<0>(key), std::get<1>(key)});
    for (const vq9::KnownColumn& k : vq9::known_columns()) columns.insert({k.row, k.column});
    for (const auto& [row, column] : columns) {
        out += "  " + std::string(vq9::row_name(row)) + " byte " + std::to_string(column) + "\n";
        if (const auto it = tested.find({row, column, 0}); it != tested.end())
            out += "    its value: nodes " + node_list(it->second) + "\n";
        for (unsigned bit = 1; bit <= 128; bit <<= 1) {
            const auto b = static_cast<std::uint8_t>(bit);
            const std::string_view meaning = known_meaning(row, column, b);
            // Nodes are collected from every mask holding this bit, so a node with mask 6 shows
            // under both bit 2 and bit 4. Mask 0 never matches here; those nodes are on the "its
            // value" line.
            std::vector<std::size_t> nodes;
            for (const auto& [key, ns] : tested)
                if (std::get<0>(key) == row && std::get<1>(key) == column && (std::get<2>(key) & b) != 0)
                    nodes.insert(nodes.end(), ns.begin(), ns.end());
            // Lists from different masks are joined end to end, so the result must be sorted
            // again.
            std::sort(nodes.begin(), nodes.end());
            if (meaning.empty() && nodes.empty()) continue;
            out += "    bit " + std::to_string(bit) + ":";
            if (!meaning.empty()) out += " " + std::string(meaning) + ";";
            if (!nodes.empty()) out += " nodes " + node_list(nodes);
            out += "\n";
        }
    }
    out += "  check_row bytes (they raise codes of the checks)\n";
    for (const vq9::KnownCheckColumn& k : vq9::known_check_columns())
        out += "    byte " + std::to_string(k.column) + ": " + std::string(k.meaning) + "\n";

    out += "\nGHS records (GHM, GHS, low and high bounds of the length of stay)\n";
    for (const json& g : source.value("ghs", json::array())) {
        // The contains test must come first: operator[] on a const JSON object requires the key to
        // exist. Records without a "ghm" are named by their CMD and number.
        const std::string ghm = g.contains("ghm") ? g["ghm"].get<std::string>()
                                                  : "CMD " + std::to_string(g.value("cmd", 0)) + " number " +
                                                        std::to_string(g.value("ghm_number", 0));
        char line[128];
        // The name is padded to eight characters but not cut to eight, and the GHS is zero-filled:
        // 123 prints as 0123.
        std::snprintf(line, sizeof line, "  %-8s %04d  %d-%d\n", ghm.c_str(), g.value("ghs", 0), g.value("low", 0),
                      g.value("high", 0));
        out += line;
    }

    out += "\nDiagnoses (" + std::to_string(source.value("diagnoses", json::array()).size()) +
           "), CCAM acts (" + std::to_string(source.value("ccam", json::array()).size()) + "), CdAM acts (" +
           std::to_string(source.value("cdam", json::array()).size()) + "): tabledump DIR --code CODE shows one\n";
    return out;
}

// All three lists are searched, and every match is appended, so a code present in several of them
// yields several blocks.
std::optional<std::string> code_view(const json& source, std::string_view code) {
    const std::string wanted = upper(code);
    const auto tested = nodes_by_column(source.value("tree", json::array()));
    std::string out;
    for (const json& d : source.value("diagnoses", json::array())) {
        if (upper(d.value("code", std::string())) != wanted) continue;
        out += "Diagnosis " + wanted + "\n";
        out += "  diag_row (sex 1):\n" + row_lines(d.value("row", json::object()), RowKind::diag_row, tested, "    ");
        // Compares the two rows as JSON, so an absent row equals an empty one; the second is
        // printed only when it differs.
        if (d.value("row_female", json::object()) != d.value("row", json::object()))
            out += "  diag_row (sex 2):\n" +
                   row_lines(d.value("row_female", json::object()), RowKind::diag_row, tested, "    ");
        else
            out += "  diag_row (sex 2): the same\n";
        const json check = d.value("check", json::object());
        out += check.empty() ? "  check_row: all bytes 0\n" : "  check_row:\n" + check_lines(check, "    ");
        const int bit = d.value("exclusion_bit", 0);
        out += "  exclusion bit: " + (bit == 0 ? std::string("none") : std::to_string(bit)) + "\n";
        std::string excludes;
        for (const json& b : d.value("excludes", json::array()))
            excludes += (excludes.empty() ? "" : ", ") + std::to_string(b.get<int>());
        out += "  as an associated diagnosis, ignored next to a DP or DR of bit: " +
               (excludes.empty() ? std::string("none") : excludes) + "\n";
        // The reverse of the line above: the other diagnoses whose "excludes" list holds this
        // one's bit. With bit 5, a diagnosis excluding [2, 5] is listed. Bit 0 means no exclusion
        // bit, so nothing is gathered.
        std::string shares;
        for (const json& o : source.value("diagnoses", json::array()))
            if (bit != 0 && o.value("code", std::string()) != d.value("code", std::string()))
                for (const json& b : o.value("excludes", json::array()))
                    if (b.get<int>() == bit) shares += (shares.empty() ? "" : ", ") + o.value("code", std::string());
        if (!shares.empty()) out += "  associated diagnoses it excludes: " + shares + "\n";
    }
    for (const json& a : source.value("ccam", json::array())) {
        const std::string c = upper(a.value("code", std::string()));
        // A CCAM code may be given without its final "0": "ABCD123" finds both "ABCD123" and
        // "ABCD1230", while "ABCD1231" finds only itself.
        if (c != wanted && c != wanted + "0") continue;
        out += "CCAM act " + c + ", valid from " + a.value("first", std::string()) + " to " +
               a.value("last", std::string()) + "\n";
        out += "  act_row:\n" + row_lines(a.value("row", json::object()), RowKind::act_row, tested, "    ");
    }
    for (const json& a : source.value("cdam", json::array())) {
        if (upper(a.value("code", std::string())) != wanted) continue;
        out += "CdAM act " + wanted + "\n";
        out += "  act_row:\n" + row_lines(a.value("row", json::object()), RowKind::act_row, tested, "    ");
    }
    // Every match writes at least a heading, so empty text means that no list holds the code.
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace tools
