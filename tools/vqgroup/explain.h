// A grouping explained from its trace: the codes of the checks with the field
// or code they were raised on, the main RUM and the rule that chose it, the
// retained lists, the stay facts, the path through the tree node by node, and
// the GHS look-up with its rules and supplements.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "engine/result.h"
#include "engine/trace.h"
#include "tools/vqgroup/grouping.h"
#include "tools/vqgroup/rss_input.h"

namespace vqgroup {

// The explanation as text lines, indented under the stay's result.
std::string explain_text(const StayResult& r, const InputStay& stay, const vq9::Trace& trace);

// The same as CSV rows, one per step (--explain --format csv): each check's
// code, each unit, the main RUM, each retained diagnosis and act, the stay
// facts, each node of the path, the end of the walk when it is no leaf, and
// the GHS step. Every row starts with the stay's RSS number and first line;
// the header names the columns. UTF-8.
std::string explain_csv_header();
std::string explain_csv(const StayResult& r, const InputStay& stay, const vq9::Trace& trace);

// The same as JSON, for --format jsonl.
nlohmann::json explain_json(const InputStay& stay, const vq9::Trace& trace);

// The field of the RUM text that a RUM-level code is about: its name and
// its value in `rum`; empty when the code names no field.
struct FieldOfCode {
    std::string name;
    std::string value;
    std::size_t position = 0;  // from 1
    std::size_t width = 0;
};
FieldOfCode field_of_code(std::int32_t code, std::string_view rum);

}  // namespace vqgroup
