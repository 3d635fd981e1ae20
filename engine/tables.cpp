// Placeholder: the table files module is being written.
#include "engine/tables.h"
#include "engine/codes.h"
namespace vq9 {
TableStatus parse_table(std::span<const std::uint8_t>, std::size_t, bool, TableImage&) { return TableStatus::corrupt; }
bool check_integrity(std::span<const std::uint8_t>, std::uint32_t, std::uint64_t, std::uint32_t) { return false; }
std::uint16_t diagnosis_suffix_key(std::string_view) { return 0; }
TableStatus TableSet::open(const std::string&) { return TableStatus::missing; }
void TableSet::close_tables() {}
void TableSet::close_all() {}
bool TableSet::is_open() const { return false; }
std::string_view TableSet::version() const { return "  "; }
std::size_t TableSet::act_row_width() const { return 0; }
std::size_t TableSet::diag_row_width() const { return 0; }
std::size_t TableSet::check_row_width() const { return 0; }
std::size_t TableSet::exclusion_width() const { return 0; }
DiagLookup TableSet::lookup_diagnosis(std::string_view, char) const { return {}; }
ActLookup TableSet::lookup_ccam_act(std::string_view) const { return {}; }
std::optional<ActLookup> TableSet::lookup_cdam_act(std::string_view) const { return std::nullopt; }
std::size_t TableSet::tree_node_count() const { return 0; }
std::optional<TreeNode> TableSet::read_tree_node(std::uint32_t) const { return std::nullopt; }
std::span<const std::uint8_t> TableSet::read_exclusion_row(std::uint32_t) const { return {}; }
GhsAnswer TableSet::find_ghs_record(int, std::uint16_t, CodeLists&) const { return {}; }
}  // namespace vq9
