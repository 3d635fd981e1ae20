// The module object of every holder of a version-9 engine: the engine, the
// variables it publishes (rumin, lgacte, _igs) wired to it once, and the grp
// entry over the version-9 C records (vq9.h).
//
// libvq9 publishes its variables under exported names and gives their
// addresses. An engine built into a generator library keeps them as its own
// module state, hidden from a libvq9 loaded in the same process; tools and
// tests that make an engine do the same. Both are the same object.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/engine.h"
#include "engine/result.h"
#include "engine/version_rules.h"
#include "engine/vq9.h"

namespace vq9 {

// The version-9 C records written from the engine's own result: grp_result
// with a "%03d" return code, the GHS record with its unit entries (stay_info by write_stay_info).
// main_rum and classif_version are written only when the result holds them.
void write_grp_result(const GroupOutcome& from, grp_result& to);
void write_ghs_result(const GhsOutcome& from, ghs_result& to);

// Storage of the variables of an engine that does not export them.
struct PublishedVariables {
    char rumin[VQ_MAX_RUMS][VQ9_RUM_RECORD_WIDTH] = {};
    std::int32_t lgacte = 0;
    std::int32_t igs = 0;
};

class ModuleEngine {
public:
    // An engine that publishes into the caller's variables (libvq9's exports).
    ModuleEngine(const BuildBehaviour& build, Published where)
        : published_(where), engine_(kVersion9Rules, build, where) {}
    // An engine that keeps its variables in this object.
    explicit ModuleEngine(const BuildBehaviour& build)
        : own_(std::in_place),
          published_{&own_->rumin[0][0], &own_->lgacte, &own_->igs},
          engine_(kVersion9Rules, build, published_) {}
    // The engine and the published pointers point into this object: it never moves.
    ModuleEngine(const ModuleEngine&) = delete;
    ModuleEngine& operator=(const ModuleEngine&) = delete;

    // The grp entry: a rum_count of 0 (or below) closes the tables and
    // touches no record; otherwise the stay is grouped and the records
    // written. A null record is not written (its lists, when stay_info is
    // null, are dropped at once). A lack of storage fills the records as
    // general code 3 does, so that no exception leaves a call. The stay_info
    // lists are the caller's, or the engine's until the stay ends where the
    // build keeps them (BuildBehaviour::keeps_lists).
    std::int32_t group(const grp_input& in, grp_result* res, ghs_result* ghs, stay_info* info) noexcept;
    // Ends the stay (the engine part of free_ptr).
    void free_ptr() { engine_.release_stay(); }

    Engine& engine() { return engine_; }
    // The result of the last call, in the engine's terms.
    const Grouping& grouping() const { return grouping_; }
    // Where the variables are, for the callers that read them after a call.
    const Published& published() const { return published_; }
    // The internal record of RUM `i` (0 to 24) as published in rumin.
    const char* rumin(int i) const { return published_.rumin + static_cast<std::size_t>(i) * VQ9_RUM_RECORD_WIDTH; }

private:
    std::optional<PublishedVariables> own_;  // empty when the caller holds the variables
    Published published_;
    Engine engine_;
    Grouping grouping_;
};

}  // namespace vq9
