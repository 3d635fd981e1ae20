// The RSA record of a stay grouped by either engine, and its keys line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "generator/engine_port.h"
#include "generator/side_files.h"
#include "private/engines.h"
#include "private/input.h"

namespace korvalp {

struct StayFacts {
    Engine engine = Engine::v9;
    std::span<const std::string> rum_texts;  // the kept RUM texts, prefixes removed
    const ReadGrouping& read;
    const korval::EngineOutput& out;
    const korval::GeoTable& geo;
    std::int32_t sp_mode = 0;
    std::int64_t rsa_number = 1;
    std::int64_t first_record = 1;
};

// The RSA record with its line end.
std::string rsa_record(const StayFacts& stay);

// "%s%7.7s%010d\n": the RSA number, the RSS number of the first RUM as the
// engine holds it, the stay's first record number.
std::string keys_line(const StayFacts& stay);

// The geographic code of a postal code: "99999" for a code that is neither
// five digits nor "2A"/"2B" and three digits, or that begins with "96" or
// "99"; else the table's code, or the first two characters and "999" when
// the table is not open or does not hold the code.
std::string private_geo_code(std::string_view postal_code, const korval::GeoTable& geo);

// The three characters of a computed return code, "%03d".
std::string return_code_text(std::int32_t code);

}  // namespace korvalp
