// One run of the version 7.9 generator: the CCAM transcoding of the input
// into its copy, then the generator's run over the copy with the version 7.9
// records, RSA and report, grouped by a version 8.9 engine.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "generator/engine_port.h"
#include "generator/run.h"

namespace korvalquenta79 {

// The arguments of the entry, in its order; the run has no unit file.
struct Paths79 {
    std::string rss;
    std::string rsa;
    std::string table_dir;
    std::string sequence;
    std::string log;
    std::string differences;
};

// The version 7.9 generator's parameters of the run.
const korval::RunVariant& run_variant79();

// Runs the generator with the port of a version 8.9 engine (the one built
// in, engine79.h, through korval::BuiltInEngine). Returns the results of
// korval::run_korval(); never throws.
std::int32_t run_korval79(const Paths79& paths, korval::EnginePort& engine,
                          const korval::ProgressCallback& progress = {});
// The same run on several engines at once, one worker thread each (see
// korval::run_korval()); the outputs are those of the run on one engine.
std::int32_t run_korval79(const Paths79& paths, std::span<korval::EnginePort* const> engines,
                          const korval::ProgressCallback& progress = {});

}  // namespace korvalquenta79
