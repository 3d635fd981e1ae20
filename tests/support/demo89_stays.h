// The stays of the version-8.9 demo (data/demo89/stays.json) as RUM texts of
// format "007" or "008", with what the version-8.9 engine gives each of them
// on the version-8.9 demo tables.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testsupport {

struct DemoStay89 {
    std::string name;
    std::vector<std::string> texts;  // one RUM text per unit, RSS number `number`
    std::string ghm;                 // six characters
    int return_code = 0;
    int rum_count = 0;               // after the merging of units
    int stay_length = 0;
    nlohmann::json ghs;              // the ghs_result of variant 1, field by field
    nlohmann::json ghs_variant2;     // that of variant 2, or null when not given
};

// Every stay of the file, in its order; stay k (from 1) has the RSS number k.
std::vector<DemoStay89> demo89_stays();

// A RUM text of format "007" or "008" made of the file's defaults with the
// fields of `rum` (as a RUM of stays.json gives them) over them.
std::string demo89_rum_text(const nlohmann::json& rum, const std::string& rss = "0000001");

// A file of data/demo89/ read as JSON ("//" comments allowed).
nlohmann::json demo89_file(const char* name);

}  // namespace testsupport
