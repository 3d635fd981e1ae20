// A shared library loaded the way a host loads it: privately, by path, its
// entries and variables looked up by name. Unloaded when the object goes,
// or kept loaded to the end of the program, like a host that keeps it.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace testsupport {

class LoadedLibrary {
public:
    enum class Unload { when_destroyed, never };

    explicit LoadedLibrary(const std::string& path, Unload unload = Unload::when_destroyed) : unload_(unload) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    }
    ~LoadedLibrary() {
        if (unload_ == Unload::when_destroyed) dlclose(handle_);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // The address of the export `name`; throws when there is none.
    void* symbol(const char* name) const {
        void* p = find(name);
        if (p == nullptr) throw std::runtime_error(std::string("missing export ") + name);
        return p;
    }
    // The entry `name` as a function pointer of type F; throws when there is none.
    template <class F>
    F entry(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }
    // The address of the export `name`, or null when there is none.
    void* find(const char* name) const { return dlsym(handle_, name); }
    // Whether the library exports `name`.
    bool exports(const char* name) const { return find(name) != nullptr; }

private:
    void* handle_ = nullptr;
    Unload unload_;
};

}  // namespace testsupport
