// A table set for people, from its canonical source: the tree with opcodes by
// name and operands in words, the row columns with what the engine makes of
// them and the nodes that test them, the GHS records, and everything the
// tables say of one code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tools {

// The whole set as labelled text.
std::string table_set_view(const nlohmann::json& source);

// Every row and flag of one diagnosis, CCAM or CdAM code, labelled; nothing
// when the tables do not hold the code.
std::optional<std::string> code_view(const nlohmann::json& source, std::string_view code);

}  // namespace tools
