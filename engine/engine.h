// The grouping engine as one object: the open tables and everything one grp
// call builds for its stay. Each deliverable holds one module object of this
// class, which its exported entries use.
#pragma once

#include <cstdint>
#include <string>

#include "common/dates.h"
#include "engine/codes.h"
#include "engine/engine_build.h"
#include "engine/stay.h"
#include "engine/tables.h"
#include "engine/vq9.h"

namespace vq9 {

// Where the engine publishes the variables that callers read after a call.
struct Published {
    char (*rumin)[VQ9_RUM_RECORD_WIDTH] = nullptr;  // VQ_MAX_RUMS records
    std::int32_t* lgacte = nullptr;
    std::int32_t* igs = nullptr;
};

class Engine {
public:
    Engine(EngineBuild build, Published out) : build_(build), out_(out) {}
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The grp entry. Never throws but std::bad_alloc.
    std::int32_t group(const grp_input& in, grp_result* res, ghs_result* ghs, stay_info* info);
    // The free_ptr entry.
    void free_ptr();
    // Fills the outputs of a call that ran out of storage (general code 3).
    std::int32_t fail_out_of_memory(grp_result* res, ghs_result* ghs, stay_info* info);

    TableSet& tables() { return tables_; }
    const Stay& stay() const { return stay_; }
    const CodeLists& codes() const { return codes_; }

private:
    // Steps 2 to 12 for a stay of `n` RUMs (1 to 25), with the caller's records.
    std::int32_t group_stay(const grp_input& in, int n, grp_result& res, ghs_result& ghs,
                            stay_info* info);
    // group_stay with scratch records in place of the missing ones.
    std::int32_t group_with_scratch(const grp_input& in, int n, grp_result* res, ghs_result* ghs,
                                    stay_info* info);
    std::int32_t rum_failure(std::int32_t code, grp_result& res, ghs_result& ghs, stay_info* info);
    std::int32_t general_failure(std::int32_t code, grp_result& res, ghs_result& ghs, stay_info* info);
    std::int32_t fail(std::int32_t code, const char* ghm, grp_result& res, ghs_result& ghs,
                      stay_info* info);

    EngineBuild build_;
    Published out_;
    TableSet tables_;
    CodeLists codes_;
    Stay stay_;
    stay_info* last_info_ = nullptr;  // library build: the record free_ptr clears
    common::TodayClock clock_;        // today's date for the date checks
};

// Sets `ghs` to "9999" and every other byte to zero.
void clear_ghs(ghs_result& ghs);

}  // namespace vq9
