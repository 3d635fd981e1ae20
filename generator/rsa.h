// The RSA record of a grouped stay, with the stay's sequence-number line, the
// comparison with the grouping read and the differences line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/result.h"
#include "generator/run_types.h"
#include "generator/side_files.h"

namespace korval {

struct StayInputs {
    Config config = Config::current;
    std::span<const StayRum> rums;                 // the stay buffer
    std::span<const std::string_view> records;     // internal records of the stay's RUMs
    const vq9::Grouping& grouping;                 // the engine's result of the stay
    std::int32_t lgacte = 8;
    std::int32_t igs = 0;
    const UnitTable& units;
    const GeoTable& geo;
    std::int32_t first_record = 1;  // number of the stay's first record in the input
};

// The lines one grouped stay gives, each with its line end. A stay without
// a differences line leaves `differences` empty.
struct StayLines {
    std::string sequence;
    std::string rsa;
    std::string differences;
};

// Builds the lines of a grouped stay into `out`: adds 1 to
// counters.rsa_written (the RSA number) and updates the conformity counters.
// The strings of `out` are overwritten and keep their storage, so that a run
// passing the same `out` for every stay builds its records without allocating.
void write_stay(const StayInputs& in, Counters& counters, StayLines& out);

// Gives the lines of `lines` the RSA number `rsa_number` instead of the one
// they were built with: a run that builds the lines of several stays at once
// knows a stay's number only when the stays before it are written.
void renumber_stay(StayLines& lines, std::int32_t rsa_number);

// The same, into new strings.
StayLines write_stay(const StayInputs& in, Counters& counters);

}  // namespace korval
