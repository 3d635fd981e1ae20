// Resealing a table file image: the integrity sum of the header and the
// trailer of row and column sums recomputed for the guarded span that the
// section descriptors give, so that bytes changed inside the sections pass
// the integrity check.
#pragma once

#include <cstddef>
#include <string>

namespace fuzz {

// Rewrites the header sum and the trailer of `image`, a file of
// `section_count` sections, growing it with zero bytes when the span or the
// trailer ends past it. Leaves it as it is when its header or descriptors are
// cut off, or when the span is one the engine never accepts (1,000,000 bytes
// or more) or would grow the image by more than a little.
void reseal(std::string& image, std::size_t section_count);

}  // namespace fuzz
