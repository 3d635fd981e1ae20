// libvq9 loaded the way a host loads it, its entries and variables looked
// up by name. Unloaded when the object goes.
#pragma once

#include <string>

#include "engine/vq9.h"
#include "tests/support/loaded_library.h"

namespace testsupport {

class Vq9Library {
public:
    explicit Vq9Library(const std::string& path = std::string(VQ_BUILD_DIR) + "/lib/libvq9.so") : lib_(path) {
        grp = reinterpret_cast<decltype(grp)>(lib_.symbol("grp"));
        free_ptr = reinterpret_cast<decltype(free_ptr)>(lib_.symbol("free_ptr"));
        rumin = reinterpret_cast<char (*)[VQ9_RUM_RECORD_WIDTH]>(lib_.symbol("rumin"));
        lgacte = static_cast<int32_t*>(lib_.symbol("lgacte"));
        igs = static_cast<int32_t*>(lib_.symbol("_igs"));
    }

    int32_t (*grp)(grp_input, grp_result*, ghs_result*, stay_info*) = nullptr;
    void (*free_ptr)() = nullptr;
    char (*rumin)[VQ9_RUM_RECORD_WIDTH] = nullptr;
    int32_t* lgacte = nullptr;
    int32_t* igs = nullptr;

private:
    LoadedLibrary lib_;
};

}  // namespace testsupport
