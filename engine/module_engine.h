// The module object of every holder of an engine: the engine and the
// variables it publishes (rumin, lgacte, _igs), wired together once.
//
// libvq9 publishes its variables under exported names and gives their
// addresses. An engine built into a generator library keeps them as its own
// module state, hidden from a libvq9 loaded in the same process; tools and
// tests that make an engine do the same. Both are the same object.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/engine.h"
#include "engine/vq9.h"

namespace vq9 {

// Storage of the variables of an engine that does not export them.
struct PublishedVariables {
    char rumin[VQ_MAX_RUMS][VQ9_RUM_RECORD_WIDTH] = {};
    std::int32_t lgacte = 0;
    std::int32_t igs = 0;
};

class ModuleEngine {
public:
    // An engine that publishes into the caller's variables (libvq9's exports).
    ModuleEngine(EngineBuild build, Published where) : published_(where), engine_(build, where) {}
    // An engine that keeps its variables in this object.
    explicit ModuleEngine(EngineBuild build)
        : own_(std::in_place), published_{own_->rumin, &own_->lgacte, &own_->igs}, engine_(build, published_) {}
    // The engine and the published pointers point into this object: it never moves.
    ModuleEngine(const ModuleEngine&) = delete;
    ModuleEngine& operator=(const ModuleEngine&) = delete;

    // The grp entry. A lack of storage fills the records as general code 3
    // does, so that no exception leaves a call.
    std::int32_t group(const grp_input& in, grp_result* res, ghs_result* ghs, stay_info* info) noexcept {
        try {
            return engine_.group(in, res, ghs, info);
        } catch (...) {  // only std::bad_alloc is expected
            return engine_.fail_out_of_memory(res, ghs, info);
        }
    }
    // The free_ptr entry.
    void free_ptr() { engine_.free_ptr(); }

    Engine& engine() { return engine_; }
    // Where the variables are, for the callers that read them after a call.
    const Published& published() const { return published_; }

private:
    std::optional<PublishedVariables> own_;  // empty when the caller holds the variables
    Published published_;
    Engine engine_;
};

}  // namespace vq9
