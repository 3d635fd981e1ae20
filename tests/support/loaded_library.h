// A shared library loaded the way a host loads it: privately, by path, its
// entries and variables looked up by name. Unloaded when the object goes.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace testsupport {

class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& path) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    }
    ~LoadedLibrary() { dlclose(handle_); }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // The address of the export `name`; throws when there is none.
    void* symbol(const char* name) const {
        void* p = dlsym(handle_, name);
        if (p == nullptr) throw std::runtime_error(std::string("missing export ") + name);
        return p;
    }
    // Whether the library exports `name`.
    bool exports(const char* name) const { return dlsym(handle_, name) != nullptr; }

private:
    void* handle_ = nullptr;
};

}  // namespace testsupport
