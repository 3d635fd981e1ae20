// libvq9i loaded the way a host loads it, its entries looked up by name.
// Unloaded when the object goes.
#pragma once

#include <string>

#include "engine/vq9i.h"
#include "tests/support/loaded_library.h"

namespace testsupport {

class Vq9iLibrary {
public:
    explicit Vq9iLibrary(const std::string& path = std::string(VQ_BUILD_DIR) + "/lib/libvq9i.so") : lib_(path) {
        open = lib_.entry<decltype(open)>("vq9i_open");
        group = lib_.entry<decltype(group)>("vq9i_group");
        rumin = lib_.entry<decltype(rumin)>("vq9i_rumin");
        lgacte = lib_.entry<decltype(lgacte)>("vq9i_lgacte");
        igs = lib_.entry<decltype(igs)>("vq9i_igs");
        free_lists = lib_.entry<decltype(free_lists)>("vq9i_free_lists");
        close = lib_.entry<decltype(close)>("vq9i_close");
    }

    decltype(&vq9i_open) open = nullptr;
    decltype(&vq9i_group) group = nullptr;
    decltype(&vq9i_rumin) rumin = nullptr;
    decltype(&vq9i_lgacte) lgacte = nullptr;
    decltype(&vq9i_igs) igs = nullptr;
    decltype(&vq9i_free_lists) free_lists = nullptr;
    decltype(&vq9i_close) close = nullptr;

private:
    LoadedLibrary lib_;
};

}  // namespace testsupport
