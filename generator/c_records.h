// The version-9 C records of a grouping (vq9.h) read into the engine's own
// result, for an engine that gives its results through them.
#pragma once

#include "engine/result.h"
#include "engine/vq9.h"

namespace korval {

// Fills `out` from the three records. Texts are taken up to their NUL and
// the rest of each field is NUL, as the records hold it; the return code is
// read as the number it writes ("%03d"). The lists are handed over as they
// are: they stay owned as the records' were.
void read_c_records(const grp_result& res, const ghs_result& ghs, const stay_info& info, vq9::Grouping& out);
// The same without the GHS record, for an engine whose GHS record has a
// layout of its own: `out.ghs` is left as it is.
void read_c_records(const grp_result& res, const stay_info& info, vq9::Grouping& out);

}  // namespace korval
