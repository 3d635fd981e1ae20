// The version 8.9 engine built into korvalquenta79 and its tool: the same
// sources as libvq89, with the two GHS rules that this generator's copy does
// not have left out, its stay storage reused from stay to stay, and the
// stay_info lists left to the caller, which frees them after each stay
// before it calls the engine's release routine.
#pragma once

#include <cstddef>
#include <memory>

#include "engine/engine.h"

namespace korvalquenta79 {

// The engine of this module and the variables it publishes (rumin, lgacte,
// _igs), module state hidden from a libvq89 loaded in the same process.
vq9::Engine& built_in_engine();
const vq9::Published& built_in_engine_variables();

// Engines of the same build for a command that groups on several threads:
// each with variables of its own, their table sets sharing the bytes of the
// table files.
class EngineSet79 {
public:
    explicit EngineSet79(std::size_t count);
    EngineSet79(const EngineSet79&) = delete;
    EngineSet79& operator=(const EngineSet79&) = delete;
    ~EngineSet79();

    vq9::Engine& engine(std::size_t i);
    const vq9::Published& published(std::size_t i) const;

private:
    struct Engines;
    std::unique_ptr<Engines> engines_;
};

}  // namespace korvalquenta79
