// libvq9 loaded the way a host loads it: privately, by path, its entries and
// variables looked up by name. Unloaded when the object goes.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "engine/vq9.h"

namespace testsupport {

class Vq9Library {
public:
    explicit Vq9Library(const std::string& path = std::string(VQ_BUILD_DIR) + "/lib/libvq9.so") {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        grp = reinterpret_cast<decltype(grp)>(symbol("grp"));
        free_ptr = reinterpret_cast<decltype(free_ptr)>(symbol("free_ptr"));
        rumin = reinterpret_cast<char (*)[VQ9_RUM_RECORD_WIDTH]>(symbol("rumin"));
        lgacte = static_cast<int32_t*>(symbol("lgacte"));
        igs = static_cast<int32_t*>(symbol("_igs"));
    }
    ~Vq9Library() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    Vq9Library(const Vq9Library&) = delete;
    Vq9Library& operator=(const Vq9Library&) = delete;

    int32_t (*grp)(grp_input, grp_result*, ghs_result*, stay_info*) = nullptr;
    void (*free_ptr)() = nullptr;
    char (*rumin)[VQ9_RUM_RECORD_WIDTH] = nullptr;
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
