// The version 8.9 engine built into korvalquenta79 and its tool: the same
// sources as libvq89, with the two GHS rules that this generator's copy does
// not have left out, its stay storage reused from stay to stay, and the
// stay_info lists left to the caller, which frees them after each stay
// before it calls the engine's release routine.
#pragma once

#include "engine/engine.h"

namespace korvalquenta79 {

// The engine of this module and the variables it publishes (rumin, lgacte,
// _igs), module state hidden from a libvq89 loaded in the same process.
vq9::Engine& built_in_engine();
const vq9::Published& built_in_engine_variables();

}  // namespace korvalquenta79
