// The lines one stay grouped by either engine gives: its keys line, its RSA
// record and its differences block, with the comparison counted.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "generator/engine_port.h"
#include "generator/run_types.h"
#include "generator/side_files.h"
#include "private/engines.h"

namespace korvalp {

struct StayFacts {
    Engine engine = Engine::v9;
    std::span<const korval::StayRum> rums;  // the kept RUMs, prefixes removed
    const korval::EngineOutput& out;
    const korval::GeoTable& geo;
    std::int32_t sp_mode = 0;
    std::int64_t first_record = 1;
};

struct StayLines {
    std::string keys;
    std::string rsa;
    std::string differences;  // empty when the stay shows no difference to write
};

// Builds the stay's lines into `out`: adds 1 to counters.rsa_written (the
// RSA number), counts the comparison (identical, CM 90, inconsistent,
// differing stays). The strings of `out` are overwritten and keep their
// storage, so that a run passing the same `out` for every stay builds its
// lines without allocating.
void write_stay(const StayFacts& stay, korval::Counters& counters, StayLines& out);

// Gives the lines write_stay built the RSA number `rsa_number` instead of
// theirs, in the record and in its keys line: a run grouping several stays
// at once builds a stay's lines before the stays ahead of it are known to
// give their records.
void renumber_stay(StayLines& lines, std::int32_t rsa_number);

// The geographic code of a postal code: "99999" for a code that is neither
// five digits nor "2A"/"2B" and three digits, or that begins with "96" or
// "99"; else the table's code, or the first two characters and "999" when
// the table is not open or does not hold the code.
korval::GeoCode private_geo_code(std::string_view postal_code, const korval::GeoTable& geo);

}  // namespace korvalp
