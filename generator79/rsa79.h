// The RSA record of version 7.9, with the stay's sequence-number line and
// the comparison with the grouping read.
#pragma once

#include "generator/rsa.h"
#include "generator/run_types.h"

namespace korvalquenta79 {

// Builds the lines of a grouped stay into `out`, as korval::write_stay()
// does for the current record: adds 1 to counters.rsa_written, which the
// sequence line carries while the record shows "XXXXXXXXXX", and updates the
// conformity counters (none for a stay read as "107" or "108").
void write_stay(const korval::StayInputs& in, korval::Counters& counters, korval::StayLines& out);

}  // namespace korvalquenta79
