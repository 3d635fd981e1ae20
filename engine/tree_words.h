// The decision tree and the property rows in words, for people: the name of
// each opcode, what a node tests with its operands, and the columns of the
// rows whose meaning the engine itself gives (the others mean what the tables
// make them mean). Read by the tools that show a grouping or a table set.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/table_format.h"

namespace vq9 {

inline constexpr std::uint8_t kLeafOpcode = 12;
inline constexpr std::uint8_t kOpcodeTotal = 33;

// A short name for opcode `op` ("dp_byte", "associated_bit", "leaf", ...);
// "unknown" above 32.
std::string_view opcode_name(std::uint8_t op);

// What a node tests, in words, with its operands ("an associated diagnosis
// with diag_row byte 1 & 3, exclusions applied"); for a leaf, its GHM and
// return code.
std::string node_words(const TreeNode& node);

// The answer of a node in words: "yes"/"no" for the tests that answer 1 or 0,
// the value otherwise.
std::string answer_words(const TreeNode& node, std::int32_t answer);

// The GHM text of a leaf (two-digit CMD and four characters).
std::string leaf_ghm(const TreeNode& leaf);

// The rows a node may read.
enum class RowKind : std::uint8_t { diag_row, act_row };

struct TestedColumn {
    RowKind row;
    std::size_t column;
    // The bits tested; 0 when the node reads the whole byte.
    std::uint8_t mask;
};

// The row column a node tests, if it tests one.
std::optional<TestedColumn> tested_column(const TreeNode& node);

// A column of a row whose meaning the engine gives.
struct KnownColumn {
    RowKind row;
    std::size_t column;
    std::uint8_t mask;  // 0: the whole byte
    std::string_view meaning;
};
std::span<const KnownColumn> known_columns();

// Check-row columns whose meaning the engine gives (they raise codes).
struct KnownCheckColumn {
    std::size_t column;
    std::string_view meaning;
};
std::span<const KnownCheckColumn> known_check_columns();

// The name of a row kind: "diag_row", "act_row".
std::string_view row_name(RowKind row);

}  // namespace vq9
