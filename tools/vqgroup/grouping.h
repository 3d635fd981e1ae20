// One result per stay, in the terms people read: the RSS number, the GHM, the
// return code with its meaning, the GHS and every code of the three lists
// with the RUM it belongs to. The stays are grouped by the engine core of the
// classification version their format version calls for, the same code that
// the engine libraries export, so that a trace can be asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/code_catalogue.h"
#include "engine/engine.h"
#include "engine/module_engine.h"
#include "engine/trace.h"
#include "tools/vqgroup/rss_input.h"

namespace vqgroup {

struct CodeItem {
    vq9::CodeKind kind;
    std::int32_t code;
    int rum;  // from 0, for a RUM-level code; -1 otherwise
};

struct StayResult {
    std::string rss;
    std::int64_t first_line = 0;
    int rum_count = 0;            // RUMs of the stay as read
    std::string engine;           // "9" or "8.9"
    std::string classification;   // the tables' version, empty when not read
    std::string cmd;              // two characters
    std::string ghm;              // six characters, CMD included
    std::int32_t return_code = 0;
    std::string return_text;      // "%03d" ("%02d" in version 8.9)
    vq9::CodeKind return_kind = vq9::CodeKind::rum;
    std::string return_meaning;
    std::string ghs;
    std::int32_t stay_length = 0;
    int main_rum = -1;
    std::vector<CodeItem> codes;
    std::string read_ghm;  // the GHM of a 15-character grouping prefix; empty otherwise
};

// The engines of a run and their table directories.
class Grouper {
public:
    // `tables9` and `tables89` are table directories (a separator is added
    // when missing); an empty `tables89` leaves version-8.9 stays ungrouped.
    Grouper(std::string tables9, std::string tables89, std::int32_t variant);
    Grouper(const Grouper&) = delete;
    Grouper& operator=(const Grouper&) = delete;

    // True when a stay of this format version (of its first RUM) can be
    // grouped by this build; `why` says otherwise.
    bool can_group(const InputStay& stay, std::string& why) const;

    // True when the stay's first RUM has a version-8.9 format (007, 008).
    static bool is_version_89(const InputStay& stay);

    // Groups the first 25 RUMs of `stay` and gives its result; the trace is
    // filled by the steps when given.
    StayResult group(const InputStay& stay, vq9::Trace* trace);

    // The number of nodes of the version-9 tree (0 when its tables cannot be
    // opened).
    std::size_t tree_nodes();

    // Closes the tables of both engines.
    void close();

private:
    struct Held {
        vq9::PublishedVariables variables;
        vq9::Engine engine;
        std::string tables;
        std::string name;
        Held(const vq9::VersionRules& rules, std::string dir, std::string engine_name);
    };
    Held* engine_for(const InputStay& stay) const;

    std::unique_ptr<Held> v9_;
    std::unique_ptr<Held> v89_;
    std::int32_t variant_;
    std::vector<const char*> texts_;
};

// True when a RUM text has a version-8.9 format (007, 008).
bool is_version_89(std::string_view rum);

// The codes of a result's lists, attributed to their RUMs.
std::vector<CodeItem> codes_of(const vq9::GroupOutcome& result);

}  // namespace vqgroup
