// The grouping engine as one object: the open tables and everything one
// grouping call builds for its stay, with the rules of its classification
// version and the behaviours of its build. Each deliverable holds one module
// object of this class; its exported entries turn their C records into a
// StayInput and write the Grouping into their C records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/dates.h"
#include "engine/codes.h"
#include "engine/result.h"
#include "engine/stay.h"
#include "engine/tables.h"
#include "engine/version_rules.h"

namespace vq9 {

// Where the engine publishes the variables that callers read after a call.
struct Published {
    // kMaxRums records of the version's record width, one after the other.
    char* rumin = nullptr;
    std::int32_t* lgacte = nullptr;
    std::int32_t* igs = nullptr;
};

// One stay to group.
struct StayInput {
    // The RUM texts, 1 to 25, NUL-terminated (a null pointer reads as the
    // empty text).
    std::span<const char* const> rums;
    // The prefix of the table file names.
    std::string_view table_dir;
    // 1 selects the first variant of the GHS step, any other value the second.
    std::int32_t variant = 1;
    // When set, the steps note what they do there (engine/trace.h).
    Trace* trace = nullptr;
};

class Engine {
public:
    Engine(const VersionRules& rules, const BuildBehaviour& build, Published out)
        : rules_(rules), build_(build), out_(out) {
        stay_.rules = &rules_;
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Groups a stay into `out`, every field of which it writes but
    // main_rum and classif_version, which it writes only when the stay gets
    // that far (their *_set flags say so). Returns the value grp returns.
    // Never throws but std::bad_alloc.
    std::int32_t group(const StayInput& in, Grouping& out);
    // Fills `out` for a call that ran out of storage (general code 3).
    std::int32_t fail_out_of_memory(Grouping& out);
    // The release request (a call with no RUM): closes the table files and
    // hands back the storage kept between stays.
    void close();
    // Ends the stay: its storage is handed back, or emptied for the next stay
    // where the build reuses it. Lists the engine keeps are zeroed; lists
    // allocated for the caller are not touched: whoever took them frees them.
    void release_stay();
    // Drops the stay_info lists of `out` when no record took them: frees
    // them unless the engine keeps them, and clears the fields.
    void drop_lists(Grouping& out);

    const VersionRules& rules() const { return rules_; }
    const BuildBehaviour& build() const { return build_; }
    const Published& published() const { return out_; }
    TableSet& tables() { return tables_; }
    const Stay& stay() const { return stay_; }
    const CodeLists& codes() const { return codes_; }

private:
    std::int32_t group_stay(const StayInput& in, Grouping& out);
    std::int32_t rum_failure(std::int32_t code, Grouping& out);
    std::int32_t general_failure(std::int32_t code, Grouping& out);
    std::int32_t fail(std::int32_t code, const char (&ghm)[5], Grouping& out);
    // Publishes the records of the stay in rumin.
    void publish_records();

    const VersionRules& rules_;
    BuildBehaviour build_;
    Published out_;
    TableSet tables_;
    CodeLists codes_;
    Stay stay_;
    // True while stay_ holds nothing (emptied or released since its last
    // call), so that a call after release_stay does not empty it again.
    bool stay_empty_ = true;
    KeptLists lists_;  // the stay_info lists, where the build keeps them
    common::TodayClock clock_;  // today's date for the date checks
};

// The work of a library's grp entry before it writes its C records, the same
// in every library: a RUM count of 0 or below is the release request (the
// tables are closed and nothing is to be written: nullopt); otherwise the
// first 1 to 25 texts are grouped into `out`, a lack of storage being the
// general failure 3, and the value grp returns is given.
std::optional<std::int32_t> group_entry(Engine& engine, Grouping& out, const char* const* rums,
                                        std::int32_t rum_count, std::string_view table_dir,
                                        std::int32_t variant) noexcept;
// Sets the GHS text to "9999" and every other field to zero.
void clear_ghs(GhsOutcome& ghs);

}  // namespace vq9
