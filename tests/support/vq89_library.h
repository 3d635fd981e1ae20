// libvq89 loaded the way a host loads it, its entries and variables looked
// up by name. Unloaded when the object goes.
#pragma once

#include <string>

#include "engine89/vq89.h"
#include "tests/support/loaded_library.h"

namespace testsupport {

class Vq89Library {
public:
    explicit Vq89Library(const std::string& path = std::string(VQ_BUILD_DIR) + "/lib/libvq89.so") : lib_(path) {
        grp = reinterpret_cast<decltype(grp)>(lib_.symbol("grp"));
        rumin = reinterpret_cast<char (*)[VQ89_RUM_RECORD_WIDTH]>(lib_.symbol("rumin"));
        lgacte = static_cast<int32_t*>(lib_.symbol("lgacte"));
        igs = static_cast<int32_t*>(lib_.symbol("_igs"));
    }

    // Whether the library exports `name`.
    bool exports(const char* name) const { return lib_.exports(name); }
    // The address of the export `name`, or null when there is none (libvq9's
    // free_ptr, loaded through the same names).
    void* find(const char* name) const { return lib_.find(name); }

    int32_t (*grp)(grp_input, grp_result*, ghs_result*, stay_info*) = nullptr;
    char (*rumin)[VQ89_RUM_RECORD_WIDTH] = nullptr;
    int32_t* lgacte = nullptr;
    int32_t* igs = nullptr;

private:
    LoadedLibrary lib_;
};

}  // namespace testsupport
