// The merging of consecutive RUMs of one unit (version 8.9).
#pragma once

#include "engine/stay.h"

namespace vq89 {

// For a stay of more than one RUM, after the checks: every run of
// consecutive records of one medical unit becomes one record, a copy of the
// run's main member (the main-RUM rule over the run) with the entry of its
// first member, the exit of its last and the counts of all (DA counts plus 2
// per member other than the main one, act counts summed). The stay arrays
// follow (the first member's DP and DR change places with the main
// member's, look-ups with them), group_of says which record each RUM given
// went into, and rum_count becomes the number of records. The RUM texts stay
// as given.
void merge_units(vq9::Stay& stay);

}  // namespace vq89
