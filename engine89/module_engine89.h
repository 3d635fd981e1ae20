// The module object of every holder of a version-8.9 engine: the engine, the
// variables it publishes (rumin, lgacte, _igs) wired to it once, and the grp
// entry over the version-8.9 C records (vq89.h). libvq89 and the copy built
// into the version-7.9 generator are both one of these.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/engine.h"
#include "engine/result.h"
#include "engine/version_rules.h"
#include "engine89/vq89.h"

namespace vq89 {

// The version-8.9 C records written from the engine's own result: grp_result
// with a "%02d" return code at its third and fourth characters, the shorter
// GHS record (stay_info by vq9::write_stay_info). main_rum and classif_version are written only when
// the result holds them.
void write_grp_result(const vq9::GroupOutcome& from, grp_result& to);
void write_ghs_result(const vq9::GhsOutcome& from, ghs_result& to);

// Storage of the variables of an engine that does not export them.
struct PublishedVariables {
    char rumin[VQ_MAX_RUMS][VQ89_RUM_RECORD_WIDTH] = {};
    std::int32_t lgacte = 0;
    std::int32_t igs = 0;
};

class ModuleEngine {
public:
    // An engine that publishes into the caller's variables (libvq89's exports).
    ModuleEngine(const vq9::BuildBehaviour& build, vq9::Published where);
    // An engine that keeps its variables in this object.
    explicit ModuleEngine(const vq9::BuildBehaviour& build);
    ModuleEngine(const ModuleEngine&) = delete;
    ModuleEngine& operator=(const ModuleEngine&) = delete;

    // The grp entry: a rum_count of 0 (or below) closes the tables and
    // touches no record; otherwise the stay is grouped and the records
    // written (a null record is not written, and lists nobody could own are
    // dropped at once). A lack of storage fills the records as general code 3
    // does. Who owns the stay_info lists is the build's choice
    // (BuildBehaviour::keeps_lists).
    std::int32_t group(const grp_input& in, grp_result* res, ghs_result* ghs, stay_info* info) noexcept;
    // Ends the stay: its arrays are handed back (or kept for the next stay
    // where the build reuses them).
    void release_stay() { engine_.release_stay(); }

    vq9::Engine& engine() { return engine_; }
    const vq9::Grouping& grouping() const { return grouping_; }
    const vq9::Published& published() const { return published_; }
    // The internal record of RUM `i` (0 to 24) as published in rumin.
    const char* rumin(int i) const {
        return published_.rumin + static_cast<std::size_t>(i) * VQ89_RUM_RECORD_WIDTH;
    }

private:
    std::optional<PublishedVariables> own_;
    vq9::Published published_;
    vq9::Engine engine_;
    vq9::Grouping grouping_;
};

}  // namespace vq89
