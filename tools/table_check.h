// The check of a table set before a tool groups with it: the five table
// files are there, whole and of one version. A tool that ran without it on
// damaged tables would put every stay in an error group and say nothing.
#pragma once

#include <optional>
#include <string>

namespace tools {

// What is wrong with the table set of `dir`, as one sentence naming the
// directory and the file at fault; nothing when the engine opens the set.
std::optional<std::string> table_set_problem(const std::string& dir);

}  // namespace tools
