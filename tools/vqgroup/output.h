// The results of vqgroup in three forms: text for people, CSV with a header
// row for a spreadsheet, JSON lines for programs. Texts of the RSS file are
// Windows-1252; the CSV keeps its bytes as read, JSON carries them as UTF-8.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/vqgroup/grouping.h"

namespace vqgroup {

enum class Format { text, csv, jsonl };

// "RUM-level code 68 on RUM 1 (...)" and the like, for people.
std::string code_words(const CodeItem& c);

// One stay as a block of text lines: the result, then its codes.
std::string text_of(const StayResult& r);

// The CSV header row and one row per stay; fields quoted when they must be.
std::string csv_header();
std::string csv_row(const StayResult& r);
// A CSV field, quoted when it holds a comma, a quote or a line end.
std::string csv_field(std::string_view text);

// One stay as a JSON object (written on one line by the caller).
nlohmann::json json_of(const StayResult& r);

}  // namespace vqgroup
