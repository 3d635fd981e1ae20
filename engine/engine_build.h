// Which deliverable the engine sources are built into. The differences are few
// and chosen once per deliverable, when its module object is made.
#pragma once

namespace vq9 {

enum class EngineBuild {
    // libvq9: grp clears and remembers the stay_info lists, free_ptr frees them.
    library,
    // Built into the current generator: the caller frees the lists; the unit
    // entries of the GHS record are filled only for stays with a GHS.
    generator_current,
    // Built into the second generator configuration: the caller frees the
    // lists; the unit entries are filled as by the library for variant 1 and
    // only for stays with a GHS for the other variants.
    generator_second,
};

}  // namespace vq9
