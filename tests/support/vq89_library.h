// libvq89 loaded the way a host loads it: privately, by path, its entries and
// variables looked up by name. Unloaded when the object goes.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "engine89/vq89.h"

namespace testsupport {

class Vq89Library {
public:
    explicit Vq89Library(const std::string& path = std::string(VQ_BUILD_DIR) + "/lib/libvq89.so") {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        grp = reinterpret_cast<decltype(grp)>(symbol("grp"));
        rumin = reinterpret_cast<char (*)[VQ89_RUM_RECORD_WIDTH]>(symbol("rumin"));
        lgacte = static_cast<int32_t*>(symbol("lgacte"));
        igs = static_cast<int32_t*>(symbol("_igs"));
    }
    ~Vq89Library() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    Vq89Library(const Vq89Library&) = delete;
    Vq89Library& operator=(const Vq89Library&) = delete;

    // Whether the library exports `name`.
    bool exports(const char* name) const { return dlsym(handle_, name) != nullptr; }

    int32_t (*grp)(grp_input, grp_result*, ghs_result*, stay_info*) = nullptr;
    char (*rumin)[VQ89_RUM_RECORD_WIDTH] = nullptr;
    int32_t* lgacte = nullptr;
    int32_t* igs = nullptr;

private:
    void* symbol(const char* name) {
        void* p = dlsym(handle_, name);
        if (p == nullptr) throw std::runtime_error(std::string("missing export ") + name);
        return p;
    }
    void* handle_ = nullptr;
};

}  // namespace testsupport
