// The one interface through which a generator run talks to a grouping
// engine: group a stay, read what the engine published for it, release it.
//
// The engine built into the generator library provides it (built_in_engine.h);
// an engine library loaded at run time, or another classification version's
// engine built in, provides the same calls, so that the run, the RSA writer
// and the side files never ask which engine they were given.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/result.h"

namespace korval {

// What the engine left for the stay it grouped last, valid until release().
struct EngineOutput {
    // The engine's value for the stay: 0, or its return code as a number.
    std::int32_t returned = 0;
    // The engine's own result of the stay, whatever records its library
    // writes; the lists of its stay values stay the port's.
    const vq9::Grouping* grouping = nullptr;
    // The internal record of each RUM of the stay, in stay order.
    std::span<const std::string_view> records;
    // Length of an act code of the stay (lgacte): 8 for CCAM, 4 for CdAM.
    std::int32_t act_code_length = 0;
    // Highest IGS score of the stay (_igs).
    std::int32_t highest_igs = 0;
};

class EnginePort {
public:
    virtual ~EnginePort() = default;

    // Takes the table directory of the run, which ends with '/', for every
    // later stay; false when the engine cannot take a directory that long.
    virtual bool use_tables(std::string_view table_dir) = 0;

    // Groups one stay of 1 to 25 RUM texts, each NUL-terminated and without
    // its line end; the texts stay the caller's and must live until
    // release(). A lack of storage inside the engine is its general code 3,
    // like any other failure of the stay; std::bad_alloc comes out only when
    // the port's own copies of the results cannot be made.
    virtual const EngineOutput& group(std::span<const char* const> rums) = 0;

    // Ends the stay: whatever the engine kept of it is freed, and nothing of
    // the last EngineOutput may be read afterwards. Calling it again, or without
    // a stay, does nothing.
    virtual void release() noexcept = 0;
};

}  // namespace korval
